/*
 * Gives objects run-time class information and access to properties by name. Each class has one
 * static class record and one static property table, both linked to those of its base, and lookups
 * walk these links from the derived class upwards. GetValue and SetValue first map the name, then
 * find its descriptor and call the getter or setter stored there. Equality and hashing go by
 * object identity.
 */
#include "platform/core/BaseObject.h"

#include <functional>

#include "platform/core/Collections.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"

// A class counts as inheriting from itself, and a null `other` gives false. Records are compared
// by address, so each class must have exactly one.
bool TBaseClass::InheritsFrom(const TBaseClass* other) const noexcept {
  for (const TBaseClass* c = this; c; c = c->base_)
    if (c == other) return true;
  return false;
}

Ref<IObject> TBaseClass::CreateInstance() const {
  // A class registered without a creator cannot be instantiated by its record.
  if (!creator_) throw ECreateObjectNotSupported(name_);
  return creator_();
}

std::string ParamTypeToStr(int type) {
  // The position is the type code, so the order must not change: 3 gives "String". Codes outside 1
  // to 14 give an empty text.
  static const char* const names[] = {"",       "Float",        "Integer",  "String",     "Boolean",
                                      "Object", "NativeObject", "Currency", "Date",       "Variant",
                                      "Field",  "Detail",       "List",     "Collection", "Events"};
  if (type < 1 || type > 14) return "";
  return names[type];
}

TPropertyTable::TPropertyTable(const TPropertyTable* base, std::vector<TPropDescriptor> own)
    : base_(base), own_(std::move(own)) {}

// The most derived table is searched first, so a redeclared property hides the base's. The pointer
// refers into the table's own list and is valid as long as that table lives.
const TPropDescriptor* TPropertyTable::Find(const std::string& name) const {
  for (const TPropertyTable* t = this; t; t = t->base_)
    for (const TPropDescriptor& d : t->own_)
      if (Text::SameText(d.Name, name)) return &d;
  return nullptr;
}

std::vector<const TPropDescriptor*> TPropertyTable::All() const {
  std::vector<const TPropDescriptor*> result;
  std::vector<const TPropertyTable*> chain;
  for (const TPropertyTable* t = this; t; t = t->base_) chain.push_back(t);
  // The chain was gathered from derived to base; walking it backwards puts base properties first.
  // With A and B in the base and b and C in the derived class, the result is A, b, C, where b is
  // the derived descriptor.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    for (const TPropDescriptor& d : (*it)->own_) {
      bool replaced = false;
      for (auto& existing : result)
        if (Text::SameText(existing->Name, d.Name)) {
          existing = &d;  // an override keeps the base's place in the list
          replaced = true;
          break;
        }
      if (!replaced) result.push_back(&d);
    }
  }
  return result;
}

const TBaseClass* TBaseObject::StaticClass() {
  static const TBaseClass cls("TBaseObject", nullptr, ::detail::CreatorOf<TBaseObject>());
  return &cls;
}

const TPropertyTable* TBaseObject::StaticPropertyTable() {
  // The root of every chain that ends here: no base and no properties.
  static const TPropertyTable table(nullptr, {});
  return &table;
}

const TPropertyTable* TBaseObject::GetPropertyTable() const {
  return StaticPropertyTable();
}

std::string TBaseObject::MapPropName(const std::string& name) {
  return name;
}

void TBaseObject::PropertyNotSupported(const std::string& name, const char* method) const {
  throw EBaseException(ClassName(), "Свойство не поддерживается: " + name, method);
}

Variant TBaseObject::Get_PropValue(const std::string& name) {
  const TPropDescriptor* d = GetPropertyTable()->Find(name);
  // PropertyNotSupported throws, so the descriptor is not null below. A property without a getter
  // is refused just like an unknown one.
  if (!d || !d->Get) PropertyNotSupported(name, "Get_PropValue");
  return d->Get(*this);
}

void TBaseObject::Set_PropValue(const std::string& name, const Variant& value) {
  const TPropDescriptor* d = GetPropertyTable()->Find(name);
  // A read-only property, one without a setter, ends here too.
  if (!d || !d->Set) PropertyNotSupported(name, "Set_PropValue");
  d->Set(*this, value);
}

Ref<IObjectPropsAccessor> TBaseObject::CheckOverridingAccessor(const std::string&) {
  return nullptr;
}

// Lists a record of name, type and value per property, inherited ones included. A property without
// a getter keeps its declared type and a default Variant as value.
Ref<IList> TBaseObject::EnumProps() {
  auto list = MakeRef<TArrayList>();
  for (const TPropDescriptor* d : GetPropertyTable()->All()) {
    Variant value;
    if (d->Get) {
      // One failing getter must not lose the whole list; only EBaseException is caught, other
      // exceptions leave the method.
      try {
        value = d->Get(*this);
      } catch (const EBaseException& e) {
        // A property that cannot be read is still listed, with its error as text (kind 3).
        list->Add(TParamValues::Create({{Ucorecollection::accPropParams[0], d->Name},
                                        {Ucorecollection::accPropParams[1], int(ptString)},
                                        {Ucorecollection::accPropParams[2], e.Message()}}));
        continue;
      }
    }
    list->Add(TParamValues::Create({{Ucorecollection::accPropParams[0], d->Name},
                                    {Ucorecollection::accPropParams[1], d->Type},
                                    {Ucorecollection::accPropParams[2], value}}));
  }
  return list;
}

Ref<IList> TBaseObject::GetPropNames() {
  // Returns the full records, so every getter runs even when only the names are wanted.
  return EnumProps();
}

bool TBaseObject::Equals(const Ref<IObject>& other) {
  if (!other) return false;
  // Casting to void pointer yields the start of the complete object. Two interface pointers to one
  // object may differ in address, and this makes them compare equal.
  return dynamic_cast<const void*>(static_cast<IObject*>(this)) ==
         dynamic_cast<const void*>(other.get());
}

std::string TBaseObject::ToString() {
  std::string name = ClassName();
  if (!internalName_.empty()) name += "(" + internalName_ + ")";
  return name;
}

void TBaseObject::Finalize() {
  if (finalized_) return;
  // Set before the call, so a Finalize reached again from within DoFinalize returns at once. If
  // DoFinalize throws, it is not run a second time.
  finalized_ = true;
  DoFinalize();
}

Ref<IObject> TBaseObject::Clone() {
  throw ENotImplemented(ClassName(), "", "Clone");
}

size_t TBaseObject::HashCode() {
  // Hashes the same address that Equals compares, so equal objects have equal hashes; change the
  // two together.
  return std::hash<const void*>()(dynamic_cast<const void*>(static_cast<IObject*>(this)));
}

Variant TBaseObject::GetValue(const std::string& name) {
  return Get_PropValue(MapPropName(name));
}

void TBaseObject::SetValue(const std::string& name, const Variant& value) {
  Set_PropValue(MapPropName(name), value);
}

bool TBaseObject::GetAccessor(const std::string& name, Ref<IObjectPropsAccessor>& accessor) {
  // The caller's reference is overwritten even when there is no accessor: it then becomes null and
  // the result is false.
  accessor = CheckOverridingAccessor(MapPropName(name));
  return static_cast<bool>(accessor);
}
