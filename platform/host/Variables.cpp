/*
 * Keeps named values in one vector, in the order they were first set, and finds a name by walking
 * it from the front, ignoring case. SetValue replaces the value of a name already there instead of
 * adding a second item. Pack turns the object and the variables objects nested in it into marked
 * arrays, and Unpack builds a new collection from such arrays before it replaces its own.
 */
#include "platform/host/Variables.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"

Ref<IVariables> CoVariables::Create() {
  return MakeRef<TVariables>();
}

int TVariables::IndexOf(const std::string& name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (Text::SameText(items_[i].name, name)) return static_cast<int>(i);
  return -1;
}

Variant TVariables::GetValue(const std::string& name) {
  int i = IndexOf(name);
  // An unknown name gives an empty Variant, so Exists is what tells it from a name set to an empty
  // value.
  return i < 0 ? Variant() : items_[i].value;
}

void TVariables::SetValue(const std::string& name, const Variant& value) {
  // An existing item keeps its place and its first spelling: setting "A" and then "a" leaves one
  // item named "A" with the second value.
  int i = IndexOf(name);
  if (i < 0) {
    // A context holds a few variables: room for them at once rather than growing 1, 2, 4.
    if (items_.capacity() == 0) items_.reserve(4);
    items_.push_back(Item{name, value});
  } else
    items_[i].value = value;
}

bool TVariables::Exists(const std::string& name) {
  return IndexOf(name) >= 0;
}

bool TVariables::Delete(const std::string& name) {
  int i = IndexOf(name);
  if (i < 0) return false;
  // Items behind the erased one move down by one, so indexes taken earlier no longer fit.
  items_.erase(items_.begin() + i);
  return true;
}

void TVariables::Clear() {
  items_.clear();
}

int TVariables::Count() {
  return static_cast<int>(items_.size());
}

std::string TVariables::GetName(int index) {
  if (index < 0 || index >= Count())
    throw EIndexOutOfBoundsException("TVariables", index, "GetName");
  return items_[index].name;
}

Variant TVariables::GetValueByIndex(int index) {
  if (index < 0 || index >= Count())
    throw EIndexOutOfBoundsException("TVariables", index, "GetValueByIndex");
  return items_[index].value;
}

void TVariables::AddAll(const Ref<IVariables>& source) {
  // A null source leaves the values as they are, unlike in Assign, where it empties them.
  if (!source || source.get() == static_cast<IVariables*>(this)) return;
  int n = source->Count();
  for (int i = 0; i < n; ++i) SetValue(source->GetName(i), source->GetValueByIndex(i));
}

void TVariables::Assign(const Ref<IVariables>& source) {
  if (source.get() == static_cast<IVariables*>(this)) return;
  // Read the source before clearing: it may share values with this object.
  std::vector<Item> copy;
  if (source) {
    int n = source->Count();
    for (int i = 0; i < n; ++i)
      copy.push_back(Item{source->GetName(i), source->GetValueByIndex(i)});
  }
  items_ = std::move(copy);
}

namespace {

// Goes down into nested variables objects and returns other values unchanged, plain arrays
// included. One variable A = 1 becomes ["$Variables", [["A", 1]]]. The outermost object has depth
// 0, so the throw comes at depth 65.
Variant PackValue(const Variant& value, int depth) {
  if (value.IsInterface()) {
    if (auto nested = Supports<IVariables>(value.AsInterface())) {
      // A variables object that holds itself (directly or deeper) cannot be packed.
      if (depth > 64) throw EBaseException("TVariables.Pack: слишком глубокая вложенность");
      std::vector<Variant> pairs;
      int n = nested->Count();
      for (int i = 0; i < n; ++i)
        pairs.push_back(Variant::ArrayOf(
            {Variant(nested->GetName(i)), PackValue(nested->GetValueByIndex(i), depth + 1)}));
      // A leading marker tells a packed variables object from a plain array value.
      return Variant::ArrayOf({Variant("$Variables"), Variant::ArrayOf(std::move(pairs))});
    }
  }
  return value;
}

bool IsPackedVariables(const Variant& v) {
  return v.IsArray() && v.ArrayCount() == 2 && v[v.ArrayLowBound()].IsString() &&
         v[v.ArrayLowBound()].AsString() == "$Variables" && v[v.ArrayLowBound() + 1].IsArray();
}

void UnpackInto(TVariables& target, const Variant& pairs) {
  target.Clear();
  for (int i = pairs.ArrayLowBound(); i <= pairs.ArrayHighBound(); ++i) {
    const Variant& pair = pairs[i];
    if (!pair.IsArray() || pair.ArrayCount() != 2)
      throw EIllegalArgumentException("TVariables", "Недопустимое значение параметра", "Unpack");
    Variant value = pair[pair.ArrayLowBound() + 1];
    // Nested objects come back as new TVariables, filled by the same walk.
    if (IsPackedVariables(value)) {
      auto nested = MakeRef<TVariables>();
      UnpackInto(*nested, value[value.ArrayLowBound() + 1]);
      value = Variant(Ref<IVariables>(nested));
    }
    target.SetValue(pair[pair.ArrayLowBound()].AsString(), value);
  }
}

}  // namespace

Variant TVariables::Pack() {
  return PackValue(Variant(Ref<IVariables>(this)), 0);
}

void TVariables::Unpack(const Variant& packed) {
  if (!IsPackedVariables(packed))
    throw EIllegalArgumentException("TVariables", "Недопустимое значение параметра", "Unpack");
  // A malformed pair throws while this temporary object is being filled, so items_ keeps its old
  // values until the whole array has been read.
  auto loaded = MakeRef<TVariables>();
  UnpackInto(*loaded, packed[packed.ArrayLowBound() + 1]);
  items_ = std::move(loaded->items_);
}
