// The document context of state operations: the document and the errors reported on it.
#pragma once

#include "workflow/StateInterfaces.h"

//! One error of a state operation.
class TStdStateError : public TBaseObject, public virtual IStateError {
 public:
  QUILLON_CLASS(TStdStateError, TBaseObject)
  TStdStateError(std::string text, bool canContinue, int code)
      : text_(std::move(text)), canContinue_(canContinue), code_(code) {}
  std::string GetText() override { return text_; }
  bool GetCanContinue() override { return canContinue_; }
  void SetCanContinue(bool value) override { canContinue_ = value; }
  int GetCode() override { return code_; }

 private:
  std::string text_;
  bool canContinue_;
  int code_;
};

//! A document with its errors.
class TStdDocContext : public TBaseObject, public virtual IStateDocContext {
 public:
  QUILLON_CLASS(TStdDocContext, TBaseObject)
  explicit TStdDocContext(Ref<IStatefulDocument> document);
  //! A context holding one error from the start.
  TStdDocContext(Ref<IStatefulDocument> document, const std::string& text, bool canContinue,
                 int code);
  Ref<IStatefulDocument> GetDocument() override { return document_; }
  Ref<IList> GetErrors() override;
  void AddError(const std::string& text, bool canContinue, int code) override;
  //! True when every error lets work go on (read now: a script may change a flag).
  bool CanContinue() override;

 private:
  Ref<IStatefulDocument> document_;
  Ref<TArrayList> errors_;
};
