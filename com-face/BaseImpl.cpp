/*
 * Adapts a script library written as a C++ class to the IABL interfaces, and gives such libraries
 * helpers for declaring and dispatching their members. The public HRESULT methods check their
 * pointer, then pass the work inside SafeCall to virtual Do... hooks whose defaults declare
 * nothing and handle nothing. Members are addressed by a type id and a number. When a name is
 * needed for a message, TSearchTypeInfoForImpl poses as a type builder, has the library declare
 * its types again and picks out the matching names. TMemberTable maps the same pair of numbers to
 * handlers.
 */
#include "com-face/BaseImpl.h"

#include "platform/com/ComServer.h"
#include "platform/core/Text.h"

// Paired with the destructor: if a derived constructor throws, this base is still destroyed, so
// the two reports stay balanced.
TBaseImpl::TBaseImpl() {
  Ucomserver::ObjectCreated();
}

TBaseImpl::~TBaseImpl() {
  Ucomserver::ObjectDestroyed();
}

HRESULT TBaseImpl::GetLibraryId(uint16_t& id) {
  return SafeCall([&] { id = LibraryId(); });
}

HRESULT TBaseImpl::DeclareConstants(const Ref<IABLConstantsBuilder>& builder) {
  return SafeCall([&] {
    if (!builder) throw EOleException("IABLConstantsBuilder не задан", Ucomerr::E_POINTER);
    DoDeclareConstants(*builder);
  });
}

HRESULT TBaseImpl::DeclareTypes(const Ref<IABLTypeBuilder>& builder) {
  return SafeCall([&] {
    if (!builder) throw EOleException("IABLTypeBuilder не задан", Ucomerr::E_POINTER);
    DoDeclareTypes(*builder);
  });
}

HRESULT TBaseImpl::CallMember(const Ref<IABLCallContext>& context, int32_t number, uint16_t typeId,
                              uint16_t argCount, int16_t& handled) {
  // Cleared before SafeCall, so a throw from the checks or from the handler leaves the member
  // reported as not handled.
  handled = 0;
  return SafeCall([&] {
    if (!context) throw EOleException("IABLCallContext не задан", Ucomerr::E_POINTER);
    // Type id 0 skips the target check; a member of any other type needs an object to work on.
    if (typeId != 0) CheckTarget(*context, number, typeId);
    // -1 is the COM true value (all bits set), not 1.
    handled = DoCallMember(*context, number, typeId, argCount) ? -1 : 0;
  });
}

HRESULT TBaseImpl::AssignMember(const Ref<IABLCallContext>& context, int32_t number,
                                uint16_t typeId, uint16_t argCount, int16_t& handled) {
  handled = 0;
  return SafeCall([&] {
    if (!context) throw EOleException("IABLCallContext не задан", Ucomerr::E_POINTER);
    if (typeId != 0) CheckTarget(*context, number, typeId);
    handled = DoAssignMember(*context, number, typeId, argCount) ? -1 : 0;
  });
}

bool TBaseImpl::TargetAnswers(uint16_t typeId, const Ref<IInterface>& object) {
  // The default TypeInterface gives an empty query, so a type without one answers false and
  // Supported is not called.
  TInterfaceQuery query = TypeInterface(typeId);
  return query.Query && query.Supported(object);
}

void TBaseImpl::DoDeclareConstants(IABLConstantsBuilder&) {}

void TBaseImpl::DoDeclareTypes(IABLTypeBuilder&) {}

bool TBaseImpl::DoCallMember(IABLCallContext&, int32_t, uint16_t, uint16_t) {
  return false;
}

bool TBaseImpl::DoAssignMember(IABLCallContext&, int32_t, uint16_t, uint16_t) {
  return false;
}

void TBaseImpl::CheckTarget(IABLCallContext& context, int32_t number, uint16_t typeId) {
  if (context.GetTarget()) return;
  // The declarations are replayed only on this failing path; a call with a target returns above
  // and pays nothing for names.
  Ref<TSearchTypeInfoForImpl> search =
      MakeRef<TSearchTypeInfoForImpl>(Ref<IABLLibrary>(static_cast<IABLLibrary*>(this)));
  search->Search(typeId, number);
  throw EBaseException(
      Text::Format("АБЛ: попытка вызвать метод у несуществующего объекта [%s.%s]",
                   {Variant(search->GetTypeName()), Variant(search->GetMemberName())}));
}

TInterfaceQuery TBaseImpl::TypeInterface(uint16_t) {
  return {};
}

std::string TBaseImpl::DeclaredMember(uint16_t typeId, int32_t number) {
  Ref<TSearchTypeInfoForImpl> search =
      MakeRef<TSearchTypeInfoForImpl>(Ref<IABLLibrary>(static_cast<IABLLibrary*>(this)));
  search->Search(typeId, number);
  if (search->GetMemberName().empty()) return "";
  return typeId == 0 ? search->GetMemberName()
                     : search->GetTypeName() + "." + search->GetMemberName();
}

// ---- The search of declared names -------------------------------------------------------------

TSearchTypeInfoForImpl::TSearchTypeInfoForImpl(Ref<IABLLibrary> library)
    : library_(std::move(library)) {}

// Results of an earlier search are cleared first, so one object can search repeatedly. Parent ids
// are ignored: a member declared only on a parent type leaves the member name empty and the answer
// false.
bool TSearchTypeInfoForImpl::Search(uint16_t typeId, int32_t number) {
  typeName_.clear();
  memberName_.clear();
  typeId_ = typeId;
  number_ = number;
  inType_ = false;
  typeFound_ = false;
  Ucomerr::OleCheck(library_->DeclareTypes(Ref<IABLTypeBuilder>(this)));
  return !typeName_.empty() && !memberName_.empty();
}

HRESULT TSearchTypeInfoForImpl::AddType(const std::string& name, int32_t typeId, int32_t, int32_t) {
  // Members carry no type id of their own, so each belongs to the last type announced; this flag
  // says whether that is the wanted one.
  inType_ = typeId == typeId_;
  if (inType_ && !typeFound_) {
    typeName_ = name;
    typeFound_ = true;
  }
  return Ucomerr::S_OK;
}

void TSearchTypeInfoForImpl::Member(const std::string& name, int32_t number) {
  if (inType_ && typeFound_ && number == number_) memberName_ = name;
}

HRESULT TSearchTypeInfoForImpl::AddProperty(const std::string& name, int32_t number, int32_t,
                                            int32_t) {
  Member(name, number);
  return Ucomerr::S_OK;
}

HRESULT TSearchTypeInfoForImpl::AddMethod(const std::string& name, int32_t number, int32_t, int32_t,
                                          int32_t) {
  Member(name, number);
  return Ucomerr::S_OK;
}

HRESULT TSearchTypeInfoForImpl::AddNamedNumber(const std::string& name, int32_t number) {
  Member(name, number);
  return Ucomerr::S_OK;
}

namespace Uscriptlibrary {

void Method(IABLTypeBuilder& builder, const std::string& name, int32_t number, int32_t result,
            std::initializer_list<TParam> params, int32_t access) {
  int total = 0, required = 0;
  for (const TParam& p : params) {
    ++total;
    if (!p.Optional) ++required;
  }
  // The argument counts share one number: required in the high byte, total in the low. Three
  // parameters with one optional give 2 << 8 | 3 = 515. The total must stay below 256 or it would
  // spill into the required count.
  Ucomerr::OleCheck(builder.AddMethod(name, number, result, access, required << 8 | total));
  for (const TParam& p : params) Ucomerr::OleCheck(builder.AddParam(p.Name, p.Type));
}

void Type(IABLTypeBuilder& builder, const std::string& name, int32_t id, int32_t parent) {
  Ucomerr::OleCheck(builder.AddType(name, id, parent, -1));
}

void Property(IABLTypeBuilder& builder, const std::string& name, int32_t number, int32_t type,
              int32_t access) {
  Ucomerr::OleCheck(builder.AddProperty(name, number, type, access));
}

TMemberTable::TMemberTable(std::initializer_list<TMember> members,
                           std::initializer_list<std::pair<uint16_t, uint16_t>> parents)
    : parents_(parents.begin(), parents.end()) {
  for (const TMember& m : members) members_.emplace(std::pair(m.TypeId, m.Number), m.Run);
}

// Looks under the type itself first, then up its parents, so a type's own entry wins over an
// inherited one. With 5 a child of 2 and number 7 entered only for 2, (5, 7) misses and (2, 7)
// runs. True means a handler ran, whatever its result. The parent pairs must form no cycle, or an
// unknown number would loop forever.
bool TMemberTable::Call(IABLCallContext& context, uint16_t typeId, int32_t number,
                        uint16_t argCount) const {
  for (;;) {
    auto found = members_.find({typeId, number});
    if (found != members_.end()) {
      found->second(context, argCount);
      return true;
    }
    auto parent = parents_.find(typeId);
    if (parent == parents_.end()) return false;
    typeId = parent->second;
  }
}

void SetObject(IABLCallContext& context, const Ref<IInterface>& object) {
  context.SetResult(object ? Variant(object) : Variant::NilInterface());
}

void SetTruth(IABLCallContext& context, bool value) {
  // Truth goes to the script as 1 or 0, unlike the -1 used for `handled`.
  context.SetResultInteger(value ? 1 : 0);
}

void RaiseMissing(const std::string& member, const std::string& what) {
  throw EOleException(member + ": " + what + " в системе ещё не построено", Ucomerr::E_NOTIMPL);
}

}  // namespace Uscriptlibrary
