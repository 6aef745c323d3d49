/*
 * Boxes plain values as core objects, so that they can be collection elements and map keys, and
 * unboxes them again. Equals asks the other object for the same value interface before comparing
 * contents, so a boxed integer 1 and a boxed float 1 differ. HashCode works from the same
 * contents, because a map with object keys needs equal keys to hash alike. PackValue picks the box
 * from the Variant's kind, and UnpackValue probes the value interfaces to get a Variant back.
 */
#include "platform/core/CoreBase.h"

#include <functional>

#include "platform/core/Text.h"

bool TStringValue::Equals(const Ref<IObject>& other) {
  Ref<IStringValue> s = Supports<IStringValue>(other);
  return s && s->GetValue() == value_;
}

size_t TStringValue::HashCode() {
  return std::hash<std::string>()(value_);
}

Ref<IObject> TStringValue::Clone() {
  return MakeRef<TStringValue>(value_);
}

bool TIntegerValue::Equals(const Ref<IObject>& other) {
  Ref<IIntegerValue> i = Supports<IIntegerValue>(other);
  return i && i->GetValue() == value_;
}

size_t TIntegerValue::HashCode() {
  return std::hash<int64_t>()(value_);
}

Ref<IObject> TIntegerValue::Clone() {
  return MakeRef<TIntegerValue>(value_);
}

bool TFloatValue::Equals(const Ref<IObject>& other) {
  Ref<IFloatValue> f = Supports<IFloatValue>(other);
  return f && f->GetValue() == value_;
}

size_t TFloatValue::HashCode() {
  return std::hash<double>()(value_);
}

std::string TFloatValue::ToString() {
  return FloatToStr(value_);
}

Ref<IObject> TFloatValue::Clone() {
  return MakeRef<TFloatValue>(value_);
}

bool TVarValue::Equals(const Ref<IObject>& other) {
  Ref<IVarValue> v = Supports<IVarValue>(other);
  return v && v->GetValue() == value_;
}

size_t TVarValue::HashCode() {
  // Equal Variants of different numeric kinds must hash alike: hash their text.
  if (value_.IsInterface()) {
    // The cast to void gives the address of the whole object, so two different interfaces of one
    // object hash alike.
    Ref<IInterface> itf = value_.AsInterface();
    return std::hash<const void*>()(itf ? dynamic_cast<const void*>(itf.get()) : nullptr);
  }
  // Arrays of equal length share a hash code; Equals has to tell them apart.
  if (value_.IsArray()) return static_cast<size_t>(value_.ArrayCount());
  return std::hash<std::string>()(VarToStr(value_));
}

Ref<IObject> TVarValue::Clone() {
  return MakeRef<TVarValue>(value_);
}

namespace Ucorebase {

Ref<IObject> PackValue(const Variant& value) {
  if (value.IsString()) return MakeRef<TStringValue>(value.AsString());
  if (value.IsOrdinal()) return MakeRef<TIntegerValue>(value.AsInt64());
  // Only a Variant of type varDouble becomes a float box; other non-ordinal numeric kinds stay in
  // a TVarValue, which keeps their type.
  if (value.IsNumeric() && !value.IsOrdinal() && value.VarType() == varDouble)
    return MakeRef<TFloatValue>(value.AsDouble());
  return MakeRef<TVarValue>(value);
}

Variant UnpackValue(const Ref<IInterface>& object) {
  if (!object) return Variant();
  if (auto s = Supports<IStringValue>(object)) return Variant(s->GetValue());
  if (auto i = Supports<IIntegerValue>(object)) {
    int64_t v = i->GetValue();
    // Numbers that fit 32 bits come back as int: 5 does, while 2147483648 comes back as long long.
    if (v >= INT32_MIN && v <= INT32_MAX) return Variant(static_cast<int>(v));
    return Variant(static_cast<long long>(v));
  }
  if (auto f = Supports<IFloatValue>(object)) return Variant(f->GetValue());
  if (auto v = Supports<IVarValue>(object)) return v->GetValue();
  return Variant(object);
}

int IndexOfString(const std::string& text, const std::vector<std::string>& table, int high) {
  // A `high` past the end is cut to the last index; an empty table gives -1, so the loop never
  // runs.
  int last = std::min(high, static_cast<int>(table.size()) - 1);
  for (int i = 0; i <= last; ++i)
    if (Text::SameText(text, table[i])) return i;
  return -1;
}

int IndexOfString(const std::string& text, const std::vector<std::string>& table) {
  return IndexOfString(text, table, static_cast<int>(table.size()) - 1);
}

}  // namespace Ucorebase
