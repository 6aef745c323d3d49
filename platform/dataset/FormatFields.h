// Formatted field classes of the framework: sums with a further mask, dates kept as yyyymmdd
// integers, classifier codes shown through their masks, and string classifiers.
#pragma once

#include <string>

#include "platform/dataset/Field.h"

//! Sum field: a floating-point value with display and edit formats and a further mask (the
//! format without its optional trailing digits) that editors use to round what is typed.
class TExpressionField : public TFloatField {
 public:
  explicit TExpressionField(std::string name);
  const char* ClassName() const override { return "TExpressionField"; }
  Ref<TField> CloneDefinition() const override;
  //! The further mask.
  const std::string& Mask() const { return mask_; }
  //! Replaces the further mask.
  void SetMask(std::string mask) { mask_ = std::move(mask); }

 private:
  std::string mask_;
};

namespace Formatfields {

//! Date field: an integer yyyymmdd shown as "dd.mm.yyyy" ("" for null or 0).
class TNewDateField : public TIntegerField {
 public:
  explicit TNewDateField(std::string name);
  const char* ClassName() const override { return "TNewDateField"; }
  Ref<TField> CloneDefinition() const override;
  //! Check mode: 2 validates the dates typed; other values leave them unchecked.
  int CheckMode() const { return checkMode_; }
  //! Replaces the check mode.
  void SetCheckMode(int mode) { checkMode_ = mode; }
  bool IsYmdDate() const override { return true; }

 protected:
  std::string GetText(bool display) const override;
  void AssignText(const std::string& text) override;

 private:
  int checkMode_ = 0;
};

//! Integer classifier field: the code is shown formatted by the edit mask.
class TNamedClsField : public TIntegerField {
 public:
  explicit TNamedClsField(std::string name);
  const char* ClassName() const override { return "TNamedClsField"; }
  Ref<TField> CloneDefinition() const override;
  //! Name of the classifier the codes belong to.
  const std::string& ClsName() const { return clsName_; }
  //! Replaces the classifier name.
  void SetClsName(std::string name) { clsName_ = std::move(name); }

 protected:
  std::string GetText(bool display) const override;
  void AssignText(const std::string& text) override;

 private:
  std::string clsName_;
};

//! Classifier field for codes longer than an integer holds (kept as a float).
class TFltFormatedField : public TFloatField {
 public:
  explicit TFltFormatedField(std::string name);
  const char* ClassName() const override { return "TFltFormatedField"; }
  Ref<TField> CloneDefinition() const override;

 protected:
  std::string GetText(bool display) const override;
  void AssignText(const std::string& text) override;
};

//! String classifier field: the text is kept without the mask's literals and shown with them.
class TStrFormatedField : public TStringField {
 public:
  explicit TStrFormatedField(std::string name, int size = 255);
  const char* ClassName() const override { return "TStrFormatedField"; }
  Ref<TField> CloneDefinition() const override;
  //! The characters typing accepts before any the caller adds (digits, the blank, "_").
  static std::string BaseValidChars();

 protected:
  std::string GetText(bool display) const override;
  void AssignText(const std::string& text) override;
};

}  // namespace Formatfields
