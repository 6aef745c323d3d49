/*
 * Converts the formatted fields between their stored values and the text shown or typed. GetText
 * renders the value and AssignText parses it back, and both must go by the same edit mask (or the
 * same date helpers) for a value to survive the round trip. Null reads as empty text in each
 * GetText here, and the display flag is ignored, so display and editing get the same string.
 * CloneDefinition builds a new field of the same class and name, without copying the value itself.
 */
#include "platform/dataset/FormatFields.h"

#include <cmath>

#include "platform/dataset/ClsMasks.h"
#include "platform/dataset/DateUtils.h"

TExpressionField::TExpressionField(std::string name) : TFloatField(std::move(name)) {}

Ref<TField> TExpressionField::CloneDefinition() const {
  auto f = MakeRef<TExpressionField>(FieldName());
  CopyAttributes(*f);
  f->SetMask(mask_);
  return f;
}

namespace Formatfields {

// --- TNewDateField ---

TNewDateField::TNewDateField(std::string name) : TIntegerField(std::move(name)) {}

Ref<TField> TNewDateField::CloneDefinition() const {
  auto f = MakeRef<TNewDateField>(FieldName());
  CopyAttributes(*f);
  f->SetCheckMode(checkMode_);
  return f;
}

std::string TNewDateField::GetText(bool) const {
  if (IsNull()) return {};
  int date = AsInteger();
  // Zero is the stored form of "no date" and reads as blank, like null.
  return date == 0 ? std::string() : Vmdateutils::DateToStringEx(date);
}

// There is no branch for empty text and checkMode_ is not consulted: whatever StringToDateEx
// returns is stored, and a 0 then reads back as blank.
void TNewDateField::AssignText(const std::string& text) {
  SetAsInteger(Vmdateutils::StringToDateEx(text));
}

// --- TNamedClsField ---

TNamedClsField::TNamedClsField(std::string name) : TIntegerField(std::move(name)) {}

Ref<TField> TNamedClsField::CloneDefinition() const {
  auto f = MakeRef<TNamedClsField>(FieldName());
  CopyAttributes(*f);
  f->SetClsName(clsName_);
  return f;
}

std::string TNamedClsField::GetText(bool) const {
  // Null is tested before the number is read, which keeps it apart from code 0: without a mask
  // null gives "" and 0 gives "0".
  if (IsNull()) return {};
  if (EditMask().empty()) return std::to_string(AsLargeInt());
  return Clsmasks::FormatCLS(AsLargeInt(), EditMask());
}

void TNamedClsField::AssignText(const std::string& text) {
  // Empty text means null, the reverse of what GetText does with null, so it never reaches the
  // mask parsing.
  if (text.empty()) {
    Clear();
    return;
  }
  // A code typed without its dots is the plain number it is, still within the mask's positions.
  if (text.find('.') == std::string::npos)
    SetAsLargeInt(Clsmasks::UnFormatPlainCLS(text, EditMask()));
  else
    SetAsLargeInt(Clsmasks::UnFormatCLS(text, EditMask()));
}

// --- TFltFormatedField ---

TFltFormatedField::TFltFormatedField(std::string name) : TFloatField(std::move(name)) {}

Ref<TField> TFltFormatedField::CloneDefinition() const {
  auto f = MakeRef<TFltFormatedField>(FieldName());
  CopyAttributes(*f);
  return f;
}

std::string TFltFormatedField::GetText(bool) const {
  if (IsNull()) return {};
  // Rounds instead of truncating, so a float held as 1234.9999999 gives code 1235, not 1234.
  auto code = static_cast<int64_t>(std::llround(AsFloat()));
  if (EditMask().empty()) return std::to_string(code);
  return Clsmasks::FormatCLS(code, EditMask());
}

void TFltFormatedField::AssignText(const std::string& text) {
  if (text.empty()) {
    Clear();
    return;
  }
  // "01.02" takes the dotted path and "0102" the plain one. The int64 result is then stored as a
  // double, which is exact for whole numbers up to 2^53.
  if (text.find('.') == std::string::npos)
    SetAsFloat(static_cast<double>(Clsmasks::UnFormatPlainCLS(text, EditMask())));
  else
    SetAsFloat(static_cast<double>(Clsmasks::UnFormatCLS(text, EditMask())));
}

// --- TStrFormatedField ---

TStrFormatedField::TStrFormatedField(std::string name, int size)
    : TStringField(std::move(name), size) {
  SetValidChars(BaseValidChars());
}

std::string TStrFormatedField::BaseValidChars() {
  // Digits, the blank and "_" for unfilled positions, and the letters that cannot be mistaken
  // for one another in either alphabet; code fields add the rest where they allow them.
  return "0123456789 _"
         "ABCEHKMOPTX"
         "aceopxy"
         "АБВГДЕЁЖИЙКЛМНПРСТУФХЦЧШЩЪЫЬЭЮЯ"
         "абвгдеёжийклмнпрстуфхцчшщъыьэюя";
}

Ref<TField> TStrFormatedField::CloneDefinition() const {
  // The size goes in through the constructor, which would otherwise use its default of 255.
  auto f = MakeRef<TStrFormatedField>(FieldName(), Size());
  CopyAttributes(*f);
  return f;
}

std::string TStrFormatedField::GetText(bool) const {
  if (IsNull()) return {};
  std::string stored = AsString();
  if (EditMask().empty()) return stored;
  return Clsmasks::FormatClsStr(stored, EditMask(), false);
}

void TStrFormatedField::AssignText(const std::string& text) {
  // Mirrors GetText: without a mask the text is stored as typed.
  SetAsString(EditMask().empty() ? text : Clsmasks::UnFormatClsStr(text, EditMask()));
}

}  // namespace Formatfields
