/*
 * Turns the declarations a COM script library reports about itself into tables, and binds script
 * names to them. LoadLibrary creates the object and has it describe its constants and types to a
 * TDeclarationRecorder; TScriptLibrarySet::Add then computes the comparison keys the lookups rely
 * on. A lookup starts from a library and type id pair and climbs parent references, which may lead
 * into another library, with results remembered in found_. TScriptCallContext is the other half:
 * it carries the target, arguments and value of one call and takes back its result.
 */
#include "platform/host/ScriptLibrary.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "platform/com/ClassFactory.h"
#include "platform/core/ObjectHandles.h"

// ---- Recording declarations ------------------------------------------------------------------

HRESULT TDeclarationRecorder::AddParam(const std::string& name, int32_t typeRef) {
  // Parameters carry no owner, so they go to the member added last; with no member there yet the
  // call is refused.
  if (declarations_.Types.empty() || declarations_.Types.back().Members.empty())
    return Ucomerr::E_UNEXPECTED;
  declarations_.Types.back().Members.back().Params.emplace_back(name, typeRef);
  return Ucomerr::S_OK;
}

// Opens a type: the members that follow belong to it until the next AddType. The last argument is
// ignored.
HRESULT TDeclarationRecorder::AddType(const std::string& name, int32_t typeId, int32_t parentRef,
                                      int32_t) {
  // Type ids are kept in 16 bits. Without this check 65536 would be cut to 0, the id that root
  // member lookups use.
  if (typeId < 0 || typeId > 0xFFFF) return Ucomerr::E_INVALIDARG;
  TScriptType type;
  type.Name = name;
  type.Id = static_cast<uint16_t>(typeId);
  type.ParentRef = parentRef;
  declarations_.Types.push_back(std::move(type));
  return Ucomerr::S_OK;
}

// Needs an earlier AddType, since the property is appended to the type added last.
HRESULT TDeclarationRecorder::AddProperty(const std::string& name, int32_t number, int32_t typeRef,
                                          int32_t access) {
  if (declarations_.Types.empty()) return Ucomerr::E_UNEXPECTED;
  TScriptMember m;
  m.Name = name;
  m.Number = number;
  m.TypeRef = typeRef;
  m.Access = access;
  declarations_.Types.back().Members.push_back(std::move(m));
  return Ucomerr::S_OK;
}

// Same order rule as AddProperty; IsMethod is what marks the entry as a method, and later AddParam
// calls describe its parameters.
HRESULT TDeclarationRecorder::AddMethod(const std::string& name, int32_t number, int32_t resultRef,
                                        int32_t access, int32_t counts) {
  if (declarations_.Types.empty()) return Ucomerr::E_UNEXPECTED;
  TScriptMember m;
  m.Name = name;
  m.Number = number;
  m.TypeRef = resultRef;
  m.Access = access;
  m.Counts = counts;
  m.IsMethod = true;
  declarations_.Types.back().Members.push_back(std::move(m));
  return Ucomerr::S_OK;
}

// Constants belong to the library rather than to a type, so this works before any AddType, and
// LoadLibrary indeed asks for them first.
HRESULT TDeclarationRecorder::AddConstant(const std::string& name, Variant& value, int32_t kind) {
  declarations_.Constants.push_back(TScriptConstant{name, value, kind});
  return Ucomerr::S_OK;
}

// ---- The call context ------------------------------------------------------------------------

TScriptCallContext::TScriptCallContext(Ref<IInterface> target, std::vector<Variant> args,
                                       Variant value)
    : target_(std::move(target)), args_(std::move(args)), value_(std::move(value)) {}

// A clear value reads as 0 instead of going through the integer conversion.
int32_t TScriptCallContext::GetValueAsInteger() {
  return value_.IsClear() ? 0 : value_.AsInteger();
}

std::string TScriptCallContext::GetValueAsString() {
  return VarToStr(value_);
}

void TScriptCallContext::SetResultObject(int64_t handle) {
  SetResult(Variant(ObjectHandles::Resolve(handle)));
}

// Overwrites the value as well, so a read through GetValueAsInteger or GetValueAsString after this
// sees the result and no longer the value passed in.
void TScriptCallContext::SetResult(const Variant& value) {
  result_ = value;
  value_ = value;
}

// An index outside the arguments, negative included, gives an empty Variant, so the typed getters
// below need no range check of their own.
Variant TScriptCallContext::GetArg(int index) {
  return index >= 0 && static_cast<size_t>(index) < args_.size() ? args_[index] : Variant();
}

int32_t TScriptCallContext::GetArgInteger(int index) {
  Variant arg = GetArg(index);
  return arg.IsClear() ? 0 : arg.AsInteger();
}

std::string TScriptCallContext::GetArgString(int index) {
  return VarToStr(GetArg(index));
}

// An argument that is missing or holds no interface gives nil, not an error.
Ref<IInterface> TScriptCallContext::GetArgObject(int index) {
  Variant arg = GetArg(index);
  return arg.IsInterface() ? arg.AsInterface() : nullptr;
}

// ---- Binding ---------------------------------------------------------------------------------

namespace Uscriptlibs {

// Compatibility forms and letter case are folded together: "Список" and "СПИСОК" both give
// "список". Both sides of a comparison must pass through here. If ICU fails, the name is returned
// unchanged and matches only exactly.
std::string BindingKey(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCCasefoldInstance(status);
  if (U_FAILURE(status)) return name;
  icu::UnicodeString folded = nfkc->normalize(icu::UnicodeString::fromUTF8(name), status);
  if (U_FAILURE(status)) return name;
  std::string out;
  folded.toUTF8String(out);
  return out;
}

const std::vector<std::pair<std::string, TGUID>>& DefaultLibraries() {
  static const std::vector<std::pair<std::string, TGUID>> libraries = {
      {"CoreBase", TGUID::Parse("{D71BB1BE-B2D2-4DB8-9F93-7FE1EA339A08}")},
      {"Versions", TGUID::Parse("{632754A4-4030-4F8A-B7BD-760901BD70B0}")},
      {"Views", TGUID::Parse("{AD45BF6C-8A1A-49C3-B8DE-40A2F8C642A9}")},
      {"Locks", TGUID::Parse("{5C857EDE-D14B-4608-9B56-E68C1A142F90}")},
      {"States", TGUID::Parse("{F5DDB08E-8FBD-4082-8588-5E90620D60E4}")},
      {"LayersDataFlow", TGUID::Parse("{19AB1C42-6538-4791-98F6-A21905EBBA41}")},
      {"Import", TGUID::Parse("{E16929FF-683F-4643-835C-07E359F138BF}")},
      {"Encoding", TGUID::Parse("{2158BA57-6E2C-4846-ABA7-1BDA10A4C4C7}")},
      {"Ops", TGUID::Parse("{CB6C40B3-9E42-492D-A7C6-65FCE1BCFCD8}")},
  };
  return libraries;
}

// Raises if the object cannot serve as a library or any declaring step fails; the result is built
// locally, so the caller never receives a half-described library.
TLoadedScriptLibrary LoadLibrary(const std::string& name, const TGUID& classID) {
  Ref<IInterface> object = Ucomobj::CreateComObject(classID);
  TLoadedScriptLibrary loaded;
  loaded.Name = name;
  loaded.Library = Supports<IABLLibrary>(object);
  if (!loaded.Library)
    throw EOleException("Объект " + classID.ToString() + " не является библиотекой скриптов",
                        Ucomerr::E_NOINTERFACE);
  // Optional, unlike IABLLibrary: without it the library still binds names, but MostDerivedType
  // skips it.
  loaded.Interfaces = Supports<IABLTypeInterfaces>(object);
  Ref<TDeclarationRecorder> recorder = MakeRef<TDeclarationRecorder>();
  // Drops error information left by earlier calls, so that it is not taken for the description of
  // a failure below.
  Ucomerr::ClearErrorInfo();
  Ucomerr::OleCheck(loaded.Library->GetLibraryId(loaded.Id));
  Ucomerr::OleCheck(loaded.Library->DeclareConstants(Ref<IABLConstantsBuilder>(recorder)));
  Ucomerr::OleCheck(loaded.Library->DeclareTypes(Ref<IABLTypeBuilder>(recorder)));
  loaded.Declarations = recorder->Declarations();
  return loaded;
}

}  // namespace Uscriptlibs

// Keys are computed once here because FindMember and FindTypeByName compare only Key, never the
// raw name.
void TScriptLibrarySet::Add(TLoadedScriptLibrary library) {
  for (TScriptType& type : library.Declarations.Types) {
    type.Key = Uscriptlibs::BindingKey(type.Name);
    for (TScriptMember& member : type.Members) member.Key = Uscriptlibs::BindingKey(member.Name);
  }
  // Misses are remembered too, and a parent reference that led nowhere may resolve once this
  // library is present.
  found_.clear();
  // Each library has its own allocation, so pointers already handed out survive growth of the
  // vector.
  libraries_.push_back(std::make_unique<TLoadedScriptLibrary>(std::move(library)));
}

// Releases the COM objects but keeps the entries and declarations: bound pointers stay valid and
// names still resolve, while MostDerivedType no longer finds anything.
void TScriptLibrarySet::Unload() {
  for (const auto& library : libraries_) {
    library->Library = nullptr;
    library->Interfaces = nullptr;
  }
}

// Add does not reject a repeated id; the library added first wins.
const TLoadedScriptLibrary* TScriptLibrarySet::FindLibrary(uint16_t id) const {
  for (const auto& library : libraries_)
    if (library->Id == id) return library.get();
  return nullptr;
}

const TLoadedScriptLibrary* TScriptLibrarySet::FindLibrary(const std::string& name) const {
  const std::string key = Uscriptlibs::BindingKey(name);
  for (const auto& library : libraries_)
    if (Uscriptlibs::BindingKey(library->Name) == key) return library.get();
  return nullptr;
}

const TScriptType* TScriptLibrarySet::FindType(TScriptTypeKey key) const {
  const TLoadedScriptLibrary* library = FindLibrary(key.Library);
  if (!library) return nullptr;
  for (const TScriptType& type : library->Declarations.Types)
    if (type.Id == key.Type) return &type;
  return nullptr;
}

// Answers false for no type, a plain kind or a type that is not loaded. In the last case key has
// already been overwritten, so use it only on true.
bool TScriptLibrarySet::ResolveTypeRef(uint16_t declaring, int32_t ref, TScriptTypeKey& key) const {
  if (ref == Uabltypes::trNone || Uabltypes::IsPlainKind(ref)) return false;
  const uint32_t bits = static_cast<uint32_t>(ref);
  constexpr uint16_t kCoreLibrary = 20000;
  // A wide reference holds the library in its high half and the type in its low half: 0x4E200003
  // is type 3 of library 20000. A narrow one, such as 3, means the declaring library first and
  // library 20000 if that has no such type.
  if (bits > 0xFFFF) {
    key = {static_cast<uint16_t>(bits >> 16), static_cast<uint16_t>(bits & 0xFFFF)};
  } else {
    key = {declaring, static_cast<uint16_t>(bits)};
    if (!FindType(key)) key.Library = kCoreLibrary;
  }
  return FindType(key) != nullptr;
}

// Takes key by value, so callers may pass one variable as both key and parent to climb a step.
bool TScriptLibrarySet::ParentOf(TScriptTypeKey key, TScriptTypeKey& parent) const {
  const TScriptType* type = FindType(key);
  return type && ResolveTypeRef(key.Library, type->ParentRef, parent);
}

TBoundMember TScriptLibrarySet::FindMember(TScriptTypeKey key, const std::string& name) const {
  // Taken before the loop moves key upwards, so the answer is stored under the type asked about.
  // Library 2, type 3 gives slot 0x20003.
  auto& found = found_[static_cast<uint32_t>(key.Library) << 16 | key.Type];
  if (auto it = found.find(name); it != found.end()) return it->second;
  const std::string wanted = Uscriptlibs::BindingKey(name);
  TBoundMember bound;
  // A cycle of parents in a library's declarations must not hang the lookup.
  for (int depth = 0; depth < 64 && !bound; ++depth) {
    const TScriptType* type = FindType(key);
    if (!type) break;
    for (const TScriptMember& member : type->Members)
      if (member.Key == wanted) {
        // Records the library and type that declare the member, which may be an ancestor's rather
        // than those asked about. The nearest declaration wins.
        bound = {FindLibrary(key.Library), type, &member};
        break;
      }
    if (!bound && !ParentOf(key, key)) break;
  }
  // Stored under the spelling given, so a repeated lookup skips the folding; an unbound result is
  // stored as well.
  found.emplace(name, bound);
  return bound;
}

TBoundMember TScriptLibrarySet::FindRootMember(const TLoadedScriptLibrary& library,
                                               const std::string& name) const {
  return FindMember({library.Id, 0}, name);
}

// Searches this library alone. Type 0 is left out because its members are reached through
// FindRootMember.
const TScriptType* TScriptLibrarySet::FindTypeByName(const TLoadedScriptLibrary& library,
                                                     const std::string& name) const {
  const std::string wanted = Uscriptlibs::BindingKey(name);
  for (const TScriptType& type : library.Declarations.Types)
    if (type.Id != 0 && type.Key == wanted) return &type;
  return nullptr;
}

// Counts the steps to the topmost parent: 0 for a type without one, and at most 64 if the parents
// form a cycle.
int TScriptLibrarySet::Depth(TScriptTypeKey key) const {
  int depth = 0;
  while (depth < 64 && ParentOf(key, key)) ++depth;
  return depth;
}

// A type counts as deriving from itself.
bool TScriptLibrarySet::DerivesFrom(TScriptTypeKey type, TScriptTypeKey ancestor) const {
  for (int depth = 0; depth < 64; ++depth) {
    if (type == ancestor) return true;
    if (!ParentOf(type, type)) return false;
  }
  return false;
}

// Asks each library that can test objects which of its types the object answers and keeps the
// deepest. On equal depth the earlier one stays; if none answers, key is left untouched.
bool TScriptLibrarySet::MostDerivedType(const Ref<IInterface>& object, TScriptTypeKey& key) const {
  if (!object) return false;
  bool found = false;
  // Below any real depth, so a type without a parent, at depth 0, can still be chosen.
  int best = -1;
  for (const auto& library : libraries_) {
    if (!library->Interfaces) continue;
    for (const TScriptType& type : library->Declarations.Types) {
      if (type.Id == 0 || !library->Interfaces->TargetAnswers(type.Id, object)) continue;
      const TScriptTypeKey candidate{library->Id, type.Id};
      const int depth = Depth(candidate);
      if (depth > best) {
        best = depth;
        key = candidate;
        found = true;
      }
    }
  }
  return found;
}

// Always gives something printable: "CoreBase.Список" for a known type, the library name alone for
// an unknown or unnamed type, and the bare number, such as "7", for a library not in the set.
std::string TScriptLibrarySet::QualifiedName(TScriptTypeKey key) const {
  const TLoadedScriptLibrary* library = FindLibrary(key.Library);
  const TScriptType* type = FindType(key);
  std::string name = library ? library->Name : std::to_string(key.Library);
  if (type && !type->Name.empty()) name += "." + type->Name;
  return name;
}
