// The common base of the script libraries: the library protocol over virtual operations, the
// missing-object check and the search of declared names that its message uses.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <type_traits>
#include <utility>

#include "com-face/ScriptTypes.h"
#include "platform/com/ClassFactory.h"
#include "platform/core/ObjectFactory.h"
#include "platform/host/ScriptLibrary.h"

//! A script library. Holds no state: every piece of state a script works with lives in the
//! objects the library hands out.
class TBaseImpl : public TInterfacedObject,
                  public virtual IABLLibrary,
                  public virtual IABLTypeInterfaces {
 public:
  TBaseImpl();
  ~TBaseImpl() override;

  // ---- IABLLibrary: each exception becomes a failed code carrying its message --------------
  HRESULT GetLibraryId(uint16_t& id) override;
  HRESULT DeclareConstants(const Ref<IABLConstantsBuilder>& builder) override;
  HRESULT DeclareTypes(const Ref<IABLTypeBuilder>& builder) override;
  HRESULT CallMember(const Ref<IABLCallContext>& context, int32_t number, uint16_t typeId,
                     uint16_t argCount, int16_t& handled) override;
  HRESULT AssignMember(const Ref<IABLCallContext>& context, int32_t number, uint16_t typeId,
                       uint16_t argCount, int16_t& handled) override;
  HRESULT Reserved8() override { return Ucomerr::S_OK; }
  HRESULT Reserved9() override { return Ucomerr::S_OK; }
  HRESULT Reserved10(const Ref<IInterface>&) override { return Ucomerr::S_OK; }

  //! IABLTypeInterfaces: the interface the handler of a type queries (TypeInterface).
  bool TargetAnswers(uint16_t typeId, const Ref<IInterface>& object) override;

  // ---- What a library overrides -------------------------------------------------------------
  //! The library id.
  virtual uint16_t LibraryId() = 0;
  //! Declares the constants (nothing in the base).
  virtual void DoDeclareConstants(IABLConstantsBuilder& builder);
  //! Declares the types (nothing in the base).
  virtual void DoDeclareTypes(IABLTypeBuilder& builder);
  //! Calls a member; answers whether it was handled (not handled in the base).
  virtual bool DoCallMember(IABLCallContext& context, int32_t number, uint16_t typeId,
                            uint16_t argCount);
  //! Assigns a member; answers whether it was handled (not handled in the base).
  virtual bool DoAssignMember(IABLCallContext& context, int32_t number, uint16_t typeId,
                              uint16_t argCount);
  //! Raises "АБЛ: попытка вызвать метод у несуществующего объекта [Тип.Член]" when the context
  //! has no target, with the names the library declares for the type and number.
  virtual void CheckTarget(IABLCallContext& context, int32_t number, uint16_t typeId);
  //! The interface the handler of a type queries (an empty query for none).
  virtual TInterfaceQuery TypeInterface(uint16_t typeId);

 protected:
  //! "Type.Member" as the library declares them (the member alone at the root); "" when the
  //! library declares no such member.
  std::string DeclaredMember(uint16_t typeId, int32_t number);
};

//! Finds the declared names of a type id and member number by running a library's
//! declarations.
class ISearchTypeInfo : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{A4B7D264-F28E-4378-9B29-4B89752098F9}");
  //! Slot 3: true when both the type's name and the member's name were found.
  virtual bool Search(uint16_t typeId, int32_t number) = 0;
  //! Slot 4: the type name found ("" for none or the root).
  virtual std::string GetTypeName() = 0;
  //! Slot 5: the member name found ("" for none).
  virtual std::string GetMemberName() = 0;
};

//! The search over one library: it is the builder the library declares its types to.
class TSearchTypeInfoForImpl : public TInterfacedObject,
                               public virtual ISearchTypeInfo,
                               public virtual IABLTypeBuilder {
 public:
  explicit TSearchTypeInfoForImpl(Ref<IABLLibrary> library);

  bool Search(uint16_t typeId, int32_t number) override;
  std::string GetTypeName() override { return typeName_; }
  std::string GetMemberName() override { return memberName_; }

  HRESULT AddParam(const std::string&, int32_t) override { return Ucomerr::S_OK; }
  HRESULT Reserved4() override { return Ucomerr::S_OK; }
  HRESULT AddType(const std::string& name, int32_t typeId, int32_t parentRef,
                  int32_t flags) override;
  HRESULT AddProperty(const std::string& name, int32_t number, int32_t typeRef,
                      int32_t access) override;
  HRESULT AddMethod(const std::string& name, int32_t number, int32_t resultRef, int32_t access,
                    int32_t counts) override;
  HRESULT AddNamedNumber(const std::string& name, int32_t number) override;
  HRESULT Reserved9() override { return Ucomerr::S_OK; }
  HRESULT Reserved10() override { return Ucomerr::S_OK; }
  HRESULT Reserved11() override { return Ucomerr::S_OK; }

 private:
  void Member(const std::string& name, int32_t number);

  Ref<IABLLibrary> library_;
  uint16_t typeId_ = 0;
  int32_t number_ = 0;
  bool inType_ = false;  // the types declared since the matching AddType
  bool typeFound_ = false;
  std::string typeName_;
  std::string memberName_;
};

namespace Uscriptlibrary {
//! Declares a method with its parameters: (name, type reference, optional).
struct TParam {
  const char* Name;
  int32_t Type;
  bool Optional = false;
};
//! AddMethod with the counts of `params` and AddParam for each; a failed code raises.
void Method(IABLTypeBuilder& builder, const std::string& name, int32_t number, int32_t result,
            std::initializer_list<TParam> params, int32_t access = -1);
//! AddType; a failed code raises.
void Type(IABLTypeBuilder& builder, const std::string& name, int32_t id, int32_t parent = -1);
//! A property of the type declared last (access -1 read only, 0 assignable); a failed code
//! raises.
void Property(IABLTypeBuilder& builder, const std::string& name, int32_t number, int32_t type,
              int32_t access = -1);

//! The call's target as the interface a handler needs; the interface-cast error when it lacks
//! it.
template <class I>
Ref<I> Target(IABLCallContext& context) {
  Ref<I> target = Supports<I>(context.GetTarget());
  if (!target) throw EInvalidCast();
  return target;
}
//! An object argument as interface I; the interface-cast error when it is none or lacks it.
template <class I>
Ref<I> ArgAs(IABLCallContext& context, int index) {
  Ref<I> object = Supports<I>(context.GetArgObject(index));
  if (!object) throw EInvalidCast();
  return object;
}
//! What a member does with a call: the call context and its argument count.
using TMemberHandler = std::function<void(IABLCallContext& context, uint16_t argCount)>;

//! One member a library serves: its type id (0 for the library's root) and number.
struct TMember {
  uint16_t TypeId;
  int32_t Number;
  TMemberHandler Run;
};

//! A library's members by type id and number: a call runs the handler its type id and number
//! find, where a switch per type would repeat the dispatch in every library. A type that
//! extends another (a list extends a collection) also answers the members of its parent.
class TMemberTable {
 public:
  //! The members, and the parent of each type that extends another (child, parent).
  TMemberTable(std::initializer_list<TMember> members,
               std::initializer_list<std::pair<uint16_t, uint16_t>> parents = {});
  //! Runs the member numbered `number` of type `typeId` (or of a type it extends); false when
  //! there is none.
  bool Call(IABLCallContext& context, uint16_t typeId, int32_t number, uint16_t argCount) const;

 private:
  std::map<std::pair<uint16_t, int32_t>, TMemberHandler> members_;
  std::map<uint16_t, uint16_t> parents_;
};

//! A handler over the call's target as interface I (the interface-cast error when it lacks it):
//! body(target, context) or body(target, context, argCount).
template <class I, class F>
TMemberHandler On(F body) {
  return [body](IABLCallContext& context, uint16_t argCount) {
    Ref<I> target = Target<I>(context);
    if constexpr (std::is_invocable_v<F&, Ref<I>&, IABLCallContext&, uint16_t>)
      body(target, context, argCount);
    else
      body(target, context);
  };
}

//! Delivers an object (nil: an empty interface value).
void SetObject(IABLCallContext& context, const Ref<IInterface>& object);
//! Delivers a truth value as 1 or 0.
void SetTruth(IABLCallContext& context, bool value);
//! Raises the error of a member that needs a part of the system not built yet, naming the
//! library, type and member ("Library.Type.Member") and what is missing.
[[noreturn]] void RaiseMissing(const std::string& member, const std::string& what);

//! Registers the class factory of a library class L (made by its default constructor) under its
//! class identifier and `progID` (threading model single); repeating it replaces the factory.
template <class L>
void RegisterLibrary(const std::string& progID) {
  Ucomobj::RegisterClassFactory(MakeRef<TComObjectFactory>(
      L::CLSID, progID, "", TComObjectFactory::TCreator([] {
        return Ref<IInterface>(static_cast<IABLLibrary*>(MakeRef<L>().get()));
      })));
}
}  // namespace Uscriptlibrary
