// Script libraries: the objects through which scripts reach the system. The script runtime
// creates each library by class identifier, asks for its id, lets it declare its constants and
// script types (numbered members with their parameters) and then calls members by type id and
// number; names exist only in the declarations, which the runtime binds script names to.
//
// This file holds the interfaces that cross between the runtime and a library (their slot
// orders are kept), the runtime's record of a library's declarations and the binding rules.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/com/ComError.h"
#include "platform/core/Guid.h"
#include "platform/core/Variant.h"

class IABLCallContext;

//! Receives a library's script types and their members, in declaration order (given by the
//! runtime; every call answers a result code, and a failed code ends the declaration).
class IABLTypeBuilder : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{F16EE00A-8259-41E0-ACD8-5E35F1A085E8}");
  //! Slot 3: a parameter of the member declared last, in order.
  virtual HRESULT AddParam(const std::string& name, int32_t typeRef) = 0;
  //! Slot 4: not used by the libraries.
  virtual HRESULT Reserved4() = 0;
  //! Slot 5: a type (`name` empty for the library root), its id and its parent type reference
  //! (-1 for none); `flags` is -1.
  virtual HRESULT AddType(const std::string& name, int32_t typeId, int32_t parentRef,
                          int32_t flags) = 0;
  //! Slot 6: a property of the type declared last: its number, type reference and access (-1
  //! read only, 0 assignable).
  virtual HRESULT AddProperty(const std::string& name, int32_t number, int32_t typeRef,
                              int32_t access) = 0;
  //! Slot 7: a method of the type declared last: its number, result type reference, access and
  //! parameter counts (required << 8 | total).
  virtual HRESULT AddMethod(const std::string& name, int32_t number, int32_t resultRef,
                            int32_t access, int32_t counts) = 0;
  //! Slot 8: a named number of the type declared last (not used by the libraries).
  virtual HRESULT AddNamedNumber(const std::string& name, int32_t number) = 0;
  //! Slots 9 to 11: not used by the libraries.
  virtual HRESULT Reserved9() = 0;
  virtual HRESULT Reserved10() = 0;
  virtual HRESULT Reserved11() = 0;
};

//! Receives a library's constants (given by the runtime).
class IABLConstantsBuilder : public virtual IInterface {
 public:
  //! Slot 3: not used by the libraries.
  virtual HRESULT Reserved3() = 0;
  //! Slot 4: a constant: its name, value and kind (1 in every declaration).
  virtual HRESULT AddConstant(const std::string& name, Variant& value, int32_t kind) = 0;
};

//! One call of a member as the library sees it: the object it is called on, the arguments
//! (numbered from 0 in declaration order), the value being assigned and the result. Plain
//! calls without result codes.
class IABLCallContext : public virtual IInterface {
 public:
  //! Slot 3: the object the member is called on (a counted reference; nil when none).
  virtual Ref<IInterface> GetTarget() = 0;
  virtual void Reserved4() = 0;
  virtual void Reserved5() = 0;
  virtual void Reserved6() = 0;
  //! Slot 7: the value cell as an integer.
  virtual int32_t GetValueAsInteger() = 0;
  //! Slot 8: the result as an integer.
  virtual void SetResultInteger(int32_t value) = 0;
  virtual void Reserved9() = 0;
  virtual void Reserved10() = 0;
  //! Slot 11: the value cell as text.
  virtual std::string GetValueAsString() = 0;
  //! Slot 12: the result as text.
  virtual void SetResultString(const std::string& value) = 0;
  virtual void Reserved13() = 0;
  //! Slot 14: the result as an object passed by its handle in the process's handle table (the
  //! context takes its own reference; 0 is no object).
  virtual void SetResultObject(int64_t handle) = 0;
  //! Slot 15: the value cell.
  virtual Variant GetValue() = 0;
  //! Slot 16: the result; afterwards the value cell answers it too.
  virtual void SetResult(const Variant& value) = 0;
  virtual void Reserved17() = 0;
  virtual void Reserved18() = 0;
  //! Slot 19: argument `index` as an integer.
  virtual int32_t GetArgInteger(int index) = 0;
  virtual void Reserved20() = 0;
  virtual void Reserved21() = 0;
  virtual void Reserved22() = 0;
  //! Slot 23: argument `index` as text.
  virtual std::string GetArgString(int index) = 0;
  virtual void Reserved24() = 0;
  //! Slot 25: argument `index` as an object (nil when it holds none).
  virtual Ref<IInterface> GetArgObject(int index) = 0;
  virtual void Reserved26() = 0;
  //! Slot 27: argument `index` as it was passed.
  virtual Variant GetArg(int index) = 0;
};

//! A script library.
class IABLLibrary : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{5256242D-FCC2-11D4-9654-008048C7055B}");
  //! Slot 3: the library id.
  virtual HRESULT GetLibraryId(uint16_t& id) = 0;
  //! Slot 4: declares the constants.
  virtual HRESULT DeclareConstants(const Ref<IABLConstantsBuilder>& builder) = 0;
  //! Slot 5: declares the script types.
  virtual HRESULT DeclareTypes(const Ref<IABLTypeBuilder>& builder) = 0;
  //! Slot 6: calls member `number` of type `typeId` (0: the library root) with `argCount`
  //! arguments; `handled` is -1 when the library handled it, 0 when not.
  virtual HRESULT CallMember(const Ref<IABLCallContext>& context, int32_t number, uint16_t typeId,
                             uint16_t argCount, int16_t& handled) = 0;
  //! Slot 7: assigns member `number` of type `typeId` (the value is in the context's cell).
  virtual HRESULT AssignMember(const Ref<IABLCallContext>& context, int32_t number, uint16_t typeId,
                               uint16_t argCount, int16_t& handled) = 0;
  //! Slots 8 to 10: succeed and do nothing.
  virtual HRESULT Reserved8() = 0;
  virtual HRESULT Reserved9() = 0;
  virtual HRESULT Reserved10(const Ref<IInterface>& unused) = 0;
};

//! What a library's handler of a script type asks of its target: the runtime gives an object
//! the most derived type whose interface it answers.
class IABLTypeInterfaces : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{7C41E2B6-3A58-4F0D-9B17-E6A2D4C09F85}");
  //! Whether `object` answers the interface the handler of `typeId` queries; false for a type
  //! the library does not declare.
  virtual bool TargetAnswers(uint16_t typeId, const Ref<IInterface>& object) = 0;
};

//! The runtime's call context: the target, the arguments in order, the value cell and the
//! result of one call.
class TScriptCallContext : public TInterfacedObject, public virtual IABLCallContext {
 public:
  //! A call on `target` (nil: none) with `args`; `value` is the value being assigned.
  TScriptCallContext(Ref<IInterface> target, std::vector<Variant> args, Variant value = {});

  Ref<IInterface> GetTarget() override { return target_; }
  void Reserved4() override {}
  void Reserved5() override {}
  void Reserved6() override {}
  int32_t GetValueAsInteger() override;
  void SetResultInteger(int32_t value) override { SetResult(Variant(value)); }
  void Reserved9() override {}
  void Reserved10() override {}
  std::string GetValueAsString() override;
  void SetResultString(const std::string& value) override { SetResult(Variant(value)); }
  void Reserved13() override {}
  //! Resolves the handle now (a stale handle raises the interface-cast error).
  void SetResultObject(int64_t handle) override;
  Variant GetValue() override { return value_; }
  void SetResult(const Variant& value) override;
  void Reserved17() override {}
  void Reserved18() override {}
  //! An argument beyond those passed reads as Empty (0, "", nil).
  int32_t GetArgInteger(int index) override;
  void Reserved20() override {}
  void Reserved21() override {}
  void Reserved22() override {}
  std::string GetArgString(int index) override;
  void Reserved24() override {}
  Ref<IInterface> GetArgObject(int index) override;
  void Reserved26() override {}
  Variant GetArg(int index) override;

  //! The result set (Empty when none was).
  const Variant& Result() const { return result_; }

 private:
  Ref<IInterface> target_;
  std::vector<Variant> args_;
  Variant value_;
  Variant result_;
};

// ---- The runtime's record of declarations ----------------------------------------------------

//! Type references of declarations.
namespace Uabltypes {
inline constexpr int32_t trNone = -1;    //!< no parent
inline constexpr int32_t trAny = 0;      //!< any value; nothing for a result
inline constexpr int32_t trInteger = 1;  //!< integer (truth values 0 and 1)
inline constexpr int32_t trFloat = 2;    //!< floating-point number
inline constexpr int32_t trString = 3;   //!< text
inline constexpr int32_t trObject4 = 4;  //!< object reference
inline constexpr int32_t trObject5 = 5;  //!< object reference
inline constexpr int32_t trObject6 = 6;  //!< object reference
//! The reference to type `typeId` of library `libraryId` ((LibraryId shl 16) or TypeId), kept
//! in 32 bits as the builder passes it.
constexpr int32_t TypeRef(uint16_t libraryId, uint16_t typeId) {
  return static_cast<int32_t>((static_cast<uint32_t>(libraryId) << 16) | typeId);
}
//! Whether a type reference is one of the plain kinds 0 to 6.
constexpr bool IsPlainKind(int32_t ref) {
  return ref >= 0 && ref <= 6;
}
//! Whether a plain kind is an object reference taking the most derived script type (0 counts:
//! "any value" may hold an object).
constexpr bool TakesDerivedType(int32_t ref) {
  return ref == trAny || ref == trObject4 || ref == trObject5 || ref == trObject6;
}
}  // namespace Uabltypes

//! A script type and library: the library id and the type id.
struct TScriptTypeKey {
  uint16_t Library = 0;
  uint16_t Type = 0;
  bool operator==(const TScriptTypeKey&) const = default;
};

//! One member of a script type as declared.
struct TScriptMember {
  std::string Name;
  int32_t Number = 0;
  //! The result type reference of a method, the type reference of a property.
  int32_t TypeRef = 0;
  //! -1 read only or callable, 0 assignable.
  int32_t Access = -1;
  //! required << 8 | total (a property: 0).
  int32_t Counts = 0;
  bool IsMethod = false;
  //! The declared parameters (name, type reference), in order.
  std::vector<std::pair<std::string, int32_t>> Params;
  //! The name as the binding compares it (set when the library is added to a set).
  std::string Key;
  //! Required parameters.
  int Required() const { return Counts >> 8; }
  //! All parameters.
  int Total() const { return Counts & 255; }
  //! Whether the member is written by assignment.
  bool Assignable() const { return Access == 0; }
};

//! One script type as declared.
struct TScriptType {
  //! "" for the library root.
  std::string Name;
  uint16_t Id = 0;
  //! The parent type reference (-1 none).
  int32_t ParentRef = -1;
  std::vector<TScriptMember> Members;
  //! The name as the binding compares it (set when the library is added to a set).
  std::string Key;
};

//! One constant as declared.
struct TScriptConstant {
  std::string Name;
  Variant Value;
  int32_t Kind = 0;
};

//! A library's declarations, as a builder captured them.
struct TScriptDeclarations {
  std::vector<TScriptType> Types;
  std::vector<TScriptConstant> Constants;
};

//! The runtime's builders: record what a library declares. AddParam without a member, or a
//! member without a type, fails the declaration with E_UNEXPECTED.
class TDeclarationRecorder : public TInterfacedObject,
                             public virtual IABLTypeBuilder,
                             public virtual IABLConstantsBuilder {
 public:
  HRESULT AddParam(const std::string& name, int32_t typeRef) override;
  HRESULT Reserved4() override { return Ucomerr::S_OK; }
  HRESULT AddType(const std::string& name, int32_t typeId, int32_t parentRef,
                  int32_t flags) override;
  HRESULT AddProperty(const std::string& name, int32_t number, int32_t typeRef,
                      int32_t access) override;
  HRESULT AddMethod(const std::string& name, int32_t number, int32_t resultRef, int32_t access,
                    int32_t counts) override;
  HRESULT AddNamedNumber(const std::string&, int32_t) override { return Ucomerr::S_OK; }
  HRESULT Reserved9() override { return Ucomerr::S_OK; }
  HRESULT Reserved10() override { return Ucomerr::S_OK; }
  HRESULT Reserved11() override { return Ucomerr::S_OK; }
  HRESULT Reserved3() override { return Ucomerr::S_OK; }
  HRESULT AddConstant(const std::string& name, Variant& value, int32_t kind) override;
  //! What was declared so far.
  const TScriptDeclarations& Declarations() const { return declarations_; }

 private:
  TScriptDeclarations declarations_;
};

//! A library the runtime made, with its declarations.
struct TLoadedScriptLibrary {
  //! The name scripts know it by ("CoreBase").
  std::string Name;
  uint16_t Id = 0;
  Ref<IABLLibrary> Library;
  //! The library's answer to which interface each handler queries (nil when it gives none).
  Ref<IABLTypeInterfaces> Interfaces;
  TScriptDeclarations Declarations;
};

//! A member found for a name: the library and type that declare it.
struct TBoundMember {
  const TLoadedScriptLibrary* Library = nullptr;
  const TScriptType* Type = nullptr;
  const TScriptMember* Member = nullptr;
  explicit operator bool() const { return Member != nullptr; }
};

//! The libraries of a runtime and the binding of names to their declarations.
class TScriptLibrarySet {
 public:
  //! Adds a made library (its declarations recorded).
  void Add(TLoadedScriptLibrary library);
  //! Releases every library object (at the program's end): the declarations stay readable for
  //! whoever still holds them, the objects answer no more calls (Library and Interfaces nil).
  void Unload();
  //! The libraries in the order they were added.
  const std::vector<std::unique_ptr<TLoadedScriptLibrary>>& Libraries() const { return libraries_; }
  //! The library of an id, or nil.
  const TLoadedScriptLibrary* FindLibrary(uint16_t id) const;
  //! The library of a name (NFKC, letter case ignored), or nil.
  const TLoadedScriptLibrary* FindLibrary(const std::string& name) const;
  //! The declared type of a key, or nil.
  const TScriptType* FindType(TScriptTypeKey key) const;
  //! The script type a type reference declared by library `declaring` names: (id shl 16) or
  //! type for another library's type (decoded as unsigned, so 39999 shl 16 does not overflow);
  //! a bare id the library declares is its own, any other bare id the core library's (20000).
  //! False for the plain kinds 0 to 6, -1 and references to no declared type.
  bool ResolveTypeRef(uint16_t declaring, int32_t ref, TScriptTypeKey& key) const;
  //! The parent of a type (false when it has none).
  bool ParentOf(TScriptTypeKey key, TScriptTypeKey& parent) const;
  //! The member of a name on the type and its parents, across libraries; an empty result when
  //! none. Names compare after NFKC normalisation, without letter case.
  TBoundMember FindMember(TScriptTypeKey key, const std::string& name) const;
  //! The root function of a library of a name (type id 0); empty when none.
  TBoundMember FindRootMember(const TLoadedScriptLibrary& library, const std::string& name) const;
  //! A type of a library by name (its cast); nil when none.
  const TScriptType* FindTypeByName(const TLoadedScriptLibrary& library,
                                    const std::string& name) const;
  //! The most derived type declared by any library that `object` answers, as the libraries say
  //! which interface each handler queries; false when none. Of two types that answer, the one
  //! deeper in its hierarchy wins, then the earlier library, then the earlier declaration.
  bool MostDerivedType(const Ref<IInterface>& object, TScriptTypeKey& key) const;
  //! Whether `type` is `ancestor` or derives from it.
  bool DerivesFrom(TScriptTypeKey type, TScriptTypeKey ancestor) const;
  //! The type name of a key as "Library.Type" ("Library" for the root).
  std::string QualifiedName(TScriptTypeKey key) const;

 private:
  int Depth(TScriptTypeKey key) const;
  std::vector<std::unique_ptr<TLoadedScriptLibrary>> libraries_;
  //! Members found before, by library, type and the name as the script spelt it.
  mutable std::unordered_map<uint32_t, std::unordered_map<std::string, TBoundMember>> found_;
};

namespace Uscriptlibs {
//! A name as the binding compares it: NFKC with case folding.
std::string BindingKey(const std::string& name);
//! The libraries a runtime makes by default: the nine of the system by name and class id.
const std::vector<std::pair<std::string, TGUID>>& DefaultLibraries();
//! Makes a library by class identifier and records its id, constants and types. Raises the
//! creation's error (class not registered, no IABLLibrary, a failed declaration).
TLoadedScriptLibrary LoadLibrary(const std::string& name, const TGUID& classID);
}  // namespace Uscriptlibs
