#include "platform/core/ParamValues.h"

#include <typeinfo>

#include "platform/core/Collections.h"
#include "platform/core/Text.h"

int32_t IParamValues::Get_AsInteger(const std::string& name) {
  Variant v = Get_Value(name);
  return v.IsClear() ? 0 : v.AsInteger();
}

double IParamValues::Get_AsFloat(const std::string& name) {
  Variant v = Get_Value(name);
  return v.IsClear() ? 0.0 : v.AsDouble();
}

std::string IParamValues::Get_AsString(const std::string& name) {
  return VarToStr(Get_Value(name));
}

bool IParamValues::Get_AsBoolean(const std::string& name) {
  return VariantToBool(Get_Value(name));
}

intptr_t IParamValues::Get_AsObject(const std::string& name) {
  Variant v = Get_Value(name);
  return v.IsClear() ? 0 : v.AsPointer();
}

Ref<IInterface> IParamValues::Get_AsItf(const std::string& name) {
  Variant v = Get_Value(name);
  if (!v.IsInterface()) return nullptr;
  return v.AsInterface();
}

Ref<IParamValues> IParamValues::CloneParams() {
  Ref<IParamValues> copy = Supports<IParamValues>(Clone());
  if (!copy) throw EInvalidCast();
  return copy;
}

// ---- TAbstractParamValues --------------------------------------------------------------------

std::string TAbstractParamValues::Get_Name(int index) {
  std::vector<std::string> names = Text::CommaTextSplit(GetNames());
  if (index < 0 || index >= static_cast<int>(names.size()))
    throw EIndexOutOfBoundsException(ClassName(), index, "Get_Name");
  return names[index];
}

Variant TAbstractParamValues::Get_ValueByIndex(int index) {
  return Get_Value(Get_Name(index));
}

void TAbstractParamValues::Assign(const Ref<IParamValues>& other) {
  if (other.get() == static_cast<IParamValues*>(this)) return;
  // Read the other set first: it may be a view over this one.
  std::vector<std::pair<std::string, Variant>> entries;
  if (other) {
    int n = other->Count();
    for (int i = 0; i < n; ++i)
      entries.emplace_back(other->Get_Name(i), other->Get_ValueByIndex(i));
  }
  Clear();
  for (auto& [name, value] : entries) Set_Value(name, value);
}

Ref<IObject> TAbstractParamValues::Clone() {
  auto copy = MakeRef<TParamValues>();
  int n = Count();
  for (int i = 0; i < n; ++i) copy->Set_Value(Get_Name(i), Get_ValueByIndex(i));
  return copy;
}

Variant TAbstractParamValues::Get_PropValue(const std::string& name) {
  // Every name is a potential entry of a set: a missing one reads Empty, as Get_Value does.
  if (!Exists(name) && GetPropertyTable()->Find(name)) return TBaseObject::Get_PropValue(name);
  return Get_Value(name);
}

void TAbstractParamValues::Set_PropValue(const std::string& name, const Variant& value) {
  Set_Value(name, value);
}

Ref<IList> TAbstractParamValues::EnumProps() {
  Ref<IList> list = TBaseObject::EnumProps();
  int n = Count();
  for (int i = 0; i < n; ++i) {
    Variant value = Get_ValueByIndex(i);
    int type = value.IsInterface()                       ? ptObject
               : value.IsString()                        ? ptString
               : value.IsBoolean()                       ? ptBoolean
               : value.IsOrdinal()                       ? ptInteger
               : value.IsNumeric() && !value.IsOrdinal() ? ptFloat
               : value.IsDate()                          ? ptDate
                                                         : ptVariant;
    list->Add(TParamValues::Create({{Ucorecollection::accPropParams[0], Get_Name(i)},
                                    {Ucorecollection::accPropParams[1], type},
                                    {Ucorecollection::accPropParams[2], value}}));
  }
  return list;
}

// ---- TParamValues ----------------------------------------------------------------------------

TParamValues::TParamValues(const std::vector<std::string>& names,
                           const std::vector<Variant>& values) {
  if (names.size() != values.size())
    throw EIllegalArgumentException("TParamValues",
                                    "Число имен параметров (" + std::to_string(names.size()) +
                                        ") не совпадает с числом значений (" +
                                        std::to_string(values.size()) + ")",
                                    "Create");
  for (size_t i = 0; i < names.size(); ++i) Set_Value(names[i], values[i]);
}

Ref<TParamValues> TParamValues::Create(
    std::initializer_list<std::pair<std::string, Variant>> entries) {
  auto result = MakeRef<TParamValues>();
  result->entries_.reserve(entries.size());
  for (const auto& [name, value] : entries) result->Set_Value(name, value);
  return result;
}

int TParamValues::IndexOf(const std::string& name) const {
  if (!byFolded_.empty()) {
    const auto at = byFolded_.find(Text::FoldCase(name));
    return at == byFolded_.end() ? -1 : at->second;
  }
  // A name is most often asked as it was spelt when it was set: the same bytes are found before
  // any name is folded (sets asked record by record compare their names thousands of times).
  // An entry out of use with the same bytes differs from every entry in use ignoring case.
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].Name == name) return i < count_ ? static_cast<int>(i) : -1;
  for (size_t i = 0; i < count_; ++i)
    if (Text::SameText(entries_[i].Name, name)) return static_cast<int>(i);
  return -1;
}

Variant TParamValues::Get_Value(const std::string& name) {
  int i = IndexOf(name);
  return i < 0 ? Variant() : entries_[i].Value;
}

void TParamValues::Set_Value(const std::string& name, Variant value) {
  // Filled again in the order of an earlier filling: the next entry already holds this name,
  // which differs from every entry in use.
  if (count_ < entries_.size() && entries_[count_].Name == name) {
    entries_[count_].Value = std::move(value);
    TakeNext(name);
    return;
  }
  const int i = IndexOf(name);
  if (i >= 0)
    entries_[i].Value = std::move(value);
  else
    Append(name, std::move(value));
}

void TParamValues::Append(const std::string& name, Variant&& value) {
  if (count_ < entries_.size()) {
    Entry& entry = entries_[count_];
    if (entry.Name != name) {
      // The names after a renamed entry were told apart from the old name only.
      entry.Name = name;
      entries_.resize(count_ + 1);
    }
    entry.Value = std::move(value);
  } else {
    // Sets are mostly an event's few parameters: room for them at once instead of growing by
    // one, two and four.
    if (entries_.capacity() == 0) entries_.reserve(4);
    entries_.push_back({name, std::move(value)});
  }
  TakeNext(name);
}

void TParamValues::TakeNext(const std::string& name) {
  ++count_;
  if (!byFolded_.empty())
    byFolded_.emplace(Text::FoldCase(name), static_cast<int>(count_ - 1));
  else if (count_ > kWalkedEntries)
    BuildIndex();
}

void TParamValues::BuildIndex() {
  byFolded_.reserve(count_ * 2);
  for (size_t i = 0; i < count_; ++i)
    byFolded_.emplace(Text::FoldCase(entries_[i].Name), static_cast<int>(i));
}

bool TParamValues::Exists(const std::string& name) {
  return IndexOf(name) >= 0;
}

std::string TParamValues::GetNames() {
  std::vector<std::string> names;
  names.reserve(count_);
  for (size_t i = 0; i < count_; ++i) names.push_back(entries_[i].Name);
  return Text::CommaTextJoin(names);
}

void TParamValues::Clear() {
  // The values go (what they hold is released now); the names stay for the next filling.
  for (size_t i = 0; i < count_; ++i) entries_[i].Value = Variant();
  count_ = 0;
  byFolded_.clear();
}

void TParamValues::DoFinalize() {
  entries_.clear();
  count_ = 0;
  byFolded_.clear();
}

std::string TParamValues::Get_Name(int index) {
  if (index < 0 || index >= Count())
    throw EIndexOutOfBoundsException(ClassName(), index, "Get_Name");
  return entries_[index].Name;
}

Variant TParamValues::Get_ValueByIndex(int index) {
  if (index < 0 || index >= Count())
    throw EIndexOutOfBoundsException(ClassName(), index, "Get_ValueByIndex");
  return entries_[index].Value;
}

void TParamValues::Assign(const Ref<IParamValues>& other) {
  // Another set of this class: its names are already told apart, nothing is looked up again.
  const auto* same = dynamic_cast<const TParamValues*>(other.get());
  if (same && typeid(*same) == typeid(TParamValues)) {
    if (same != this) CopyFrom(*same);
    return;
  }
  TAbstractParamValues::Assign(other);
}

Ref<IObject> TParamValues::Clone() {
  auto copy = MakeRef<TParamValues>();
  copy->CopyFrom(*this);
  return copy;
}

void TParamValues::CopyFrom(const TParamValues& other) {
  entries_.assign(other.entries_.begin(),
                  other.entries_.begin() + static_cast<std::ptrdiff_t>(other.count_));
  count_ = other.count_;
  byFolded_.clear();
  if (count_ > kWalkedEntries) BuildIndex();
}
