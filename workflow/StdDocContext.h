// The document context of state operations: the document and the errors reported on it.
#pragma once

#include "workflow/StateInterfaces.h"

//! One error of a state operation.
class TStdStateError : public TBaseObject, public virtual IStateError {
 public:
  QUILLON_CLASS(TStdStateError, TBaseObject)
  TStdStateError(std::string text, bool ignore, int level)
      : text_(std::move(text)), ignore_(ignore), level_(level) {}
  std::string GetText() override { return text_; }
  bool GetIgnore() override { return ignore_; }
  void SetIgnore(bool value) override { ignore_ = value; }
  int GetLevel() override { return level_; }

 private:
  std::string text_;
  bool ignore_;
  int level_;
};

//! A document with its errors.
class TStdDocContext : public TBaseObject, public virtual IStateDocContext {
 public:
  QUILLON_CLASS(TStdDocContext, TBaseObject)
  explicit TStdDocContext(Ref<IStatefulDocument> document);
  Ref<IStatefulDocument> GetDocument() override { return document_; }
  Ref<IList> GetErrors() override;
  void AddError(const std::string& text, bool ignore, int level) override;
  //! True when every error's ignore flag is set (read now: a script may change a flag).
  bool CanContinue() override;

 private:
  Ref<IStatefulDocument> document_;
  Ref<TArrayList> errors_;
};
