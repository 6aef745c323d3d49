// The base object of the model: identity, text, cloning, class objects and property access by
// name through one property table per class.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/core/Interface.h"
#include "platform/core/Variant.h"

class IList;
class IObject;

//! Class object of a TBaseObject subclass: its name, its base class and how to make an instance.
class TBaseClass {
 public:
  //! Makes a new instance of the class (nil-free; raises when the class cannot be created).
  using Creator = Ref<IObject> (*)();

  TBaseClass(std::string name, const TBaseClass* base, Creator creator)
      : name_(std::move(name)), base_(base), creator_(creator) {}
  TBaseClass(const TBaseClass&) = delete;
  TBaseClass& operator=(const TBaseClass&) = delete;

  //! The class name the system gives the class ("TLayersManager").
  const std::string& ClassName() const noexcept { return name_; }
  //! The base class, nil for the root class.
  const TBaseClass* BaseClass() const noexcept { return base_; }
  //! Whether this class is `other` or derives from it.
  bool InheritsFrom(const TBaseClass* other) const noexcept;
  //! Whether instances can be made from the class object alone (a public default constructor).
  bool CanCreate() const noexcept { return creator_ != nullptr; }
  //! A new instance; raises ECreateObjectNotSupported(class name) for an abstract class.
  Ref<IObject> CreateInstance() const;

 private:
  std::string name_;
  const TBaseClass* base_;
  Creator creator_;
};

//! A class reference, as registrations take them.
using ClassRef = const TBaseClass*;

//! Declares the class object of a TBaseObject subclass; put it in the public part of the class.
//! `Name` is the class's own name, `Base` its direct TBaseObject base.
#define QUILLON_CLASS(Name, Base)                                                         \
  static const TBaseClass* StaticClass() {                                                \
    static const TBaseClass cls(#Name, Base::StaticClass(), ::detail::CreatorOf<Name>()); \
    return &cls;                                                                          \
  }                                                                                       \
  const TBaseClass* GetClass() const override {                                           \
    return StaticClass();                                                                 \
  }

//! The core object interface.
class IObject : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{B7FF18C1-DABB-4E24-BACC-CAAA907C6439}");
  //! Whether `other` is the same object (by default: identity).
  virtual bool Equals(const Ref<IObject>& other) = 0;
  //! Text of the object (by default the class name, with the internal name in brackets).
  virtual std::string ToString() = 0;
  //! Drops held references; the object stays usable only for Finalized(). Idempotent.
  virtual void Finalize() = 0;
  //! A copy of the object; raises ENotImplemented where a class offers none.
  virtual Ref<IObject> Clone() = 0;
  //! Hash code consistent with Equals.
  virtual size_t HashCode() = 0;
  //! The class object.
  virtual const TBaseClass* GetClass() const = 0;
  //! The internal object name (empty by default).
  virtual std::string GetInternalObjectName() = 0;
  //! Sets the internal object name.
  virtual void SetInternalObjectName(const std::string& name) = 0;
};

//! Reads and writes the properties of an object by name.
class IObjectPropsAccessor : public virtual IInterface {
 public:
  //! Value of the property; raises for an unknown property.
  virtual Variant GetValue(const std::string& name) = 0;
  //! Writes the property; raises for an unknown or read-only property.
  virtual void SetValue(const std::string& name, const Variant& value) = 0;
  //! A ready accessor for the property's value into `accessor`; false when there is none.
  virtual bool GetAccessor(const std::string& name, Ref<IObjectPropsAccessor>& accessor) = 0;
  //! The property records (parameter sets "Name", "Type", "Object"), base class's first.
  virtual Ref<IList> GetPropNames() = 0;
};

//! Kind codes of properties (the "Type" of a property record).
enum TParamType : int {
  ptFloat = 1,
  ptInteger = 2,
  ptString = 3,
  ptBoolean = 4,
  ptObject = 5,
  ptNativeObject = 6,
  ptCurrency = 7,
  ptDate = 8,
  ptVariant = 9,
  ptField = 10,
  ptDetail = 11,
  ptList = 12,
  ptCollection = 13,
  ptEvents = 14,
};

//! Name of a property kind ("Float", "Integer", ...); "" for an unknown code.
std::string ParamTypeToStr(int type);

class TBaseObject;

//! One property of a class: its name, kind, and how it is read and written.
struct TPropDescriptor {
  //! Name as the system gives it (compared case-insensitively).
  std::string Name;
  //! Kind code (TParamType).
  int Type = ptVariant;
  //! Reads the value; empty for a write-only property.
  std::function<Variant(TBaseObject&)> Get;
  //! Writes the value; empty for a read-only property.
  std::function<void(TBaseObject&, const Variant&)> Set;
};

//! The property table of one class: its own descriptors plus its base class's table.
class TPropertyTable {
 public:
  TPropertyTable(const TPropertyTable* base, std::vector<TPropDescriptor> own);
  //! The descriptor of a name (own ones first, then the base's); nil when absent.
  const TPropDescriptor* Find(const std::string& name) const;
  //! Every descriptor, the base's first; an own one hides a base one of the same name.
  std::vector<const TPropDescriptor*> All() const;

 private:
  const TPropertyTable* base_;
  std::vector<TPropDescriptor> own_;
};

//! Builds a descriptor whose accessors take the subclass T.
template <class T>
TPropDescriptor PropOf(std::string name, int type, std::function<Variant(T&)> get,
                       std::function<void(T&, const Variant&)> set = {}) {
  TPropDescriptor d;
  d.Name = std::move(name);
  d.Type = type;
  if (get) d.Get = [get](TBaseObject& o) { return get(dynamic_cast<T&>(o)); };
  if (set) d.Set = [set](TBaseObject& o, const Variant& v) { set(dynamic_cast<T&>(o), v); };
  return d;
}

//! Base of the model objects: IObject with the defaults of the system, and property access by
//! name over a property table per class.
class TBaseObject : public TInterfacedObject,
                    public virtual IObject,
                    public virtual IObjectPropsAccessor {
 public:
  TBaseObject() = default;

  //! The class object of TBaseObject itself.
  static const TBaseClass* StaticClass();
  //! The class name ("TBaseObject" here; subclasses declare theirs with QUILLON_CLASS), held by
  //! the class object for the program's life: controllers name themselves at every check of
  //! their parameters.
  const std::string& ClassName() const { return GetClass()->ClassName(); }

  //! Whether Finalize has run.
  virtual bool Finalized() const { return finalized_; }
  //! Maps a property name as the system spells it to the internal name; unknown names pass
  //! unchanged.
  virtual std::string MapPropName(const std::string& name);
  //! Reads a property by its mapped name; raises "Свойство не поддерживается: " + name.
  virtual Variant Get_PropValue(const std::string& name);
  //! Writes a property by its mapped name; raises for an unknown or read-only property.
  virtual void Set_PropValue(const std::string& name, const Variant& value);
  //! A ready accessor for the value of a property, or nil.
  virtual Ref<IObjectPropsAccessor> CheckOverridingAccessor(const std::string& name);
  //! Property records: one parameter set {"Name", "Type", "Object"} per property, base first.
  virtual Ref<IList> EnumProps();

  // IObject
  bool Equals(const Ref<IObject>& other) override;
  std::string ToString() override;
  void Finalize() override;
  Ref<IObject> Clone() override;
  size_t HashCode() override;
  const TBaseClass* GetClass() const override { return StaticClass(); }
  std::string GetInternalObjectName() override { return internalName_; }
  void SetInternalObjectName(const std::string& name) override { internalName_ = name; }

  // IObjectPropsAccessor over the virtuals above.
  Variant GetValue(const std::string& name) override;
  void SetValue(const std::string& name, const Variant& value) override;
  bool GetAccessor(const std::string& name, Ref<IObjectPropsAccessor>& accessor) override;
  Ref<IList> GetPropNames() override;

  //! The property table of the class (TBaseObject has no properties).
  virtual const TPropertyTable* GetPropertyTable() const;
  //! The empty table of TBaseObject, base of every subclass table.
  static const TPropertyTable* StaticPropertyTable();

 protected:
  //! Releases held references; subclasses extend it and call the base. Called once by Finalize.
  virtual void DoFinalize() {}
  //! Raises the unknown-property error for `name` from `method`.
  [[noreturn]] void PropertyNotSupported(const std::string& name, const char* method) const;

 private:
  bool finalized_ = false;
  std::string internalName_;
};

namespace detail {
template <class T>
Ref<IObject> CreateInstanceOf() {
  return Ref<IObject>(MakeRef<T>());
}
//! The creator of a class: set only when T can be made with MakeRef<T>().
template <class T>
constexpr TBaseClass::Creator CreatorOf() {
  if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
    return &CreateInstanceOf<T>;
  else
    return nullptr;
}
}  // namespace detail

//! The property-record parameter names of the core collections unit.
namespace Ucorecollection {
//! "Name", "Type", "Object": the names of a property record's three entries.
inline constexpr const char* accPropParams[3] = {"Name", "Type", "Object"};
}  // namespace Ucorecollection
