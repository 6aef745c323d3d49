/*
 * Answers run-time requests for an interface by identifier. A map shared by the whole process
 * links each identifier to a function that tests an object for that interface; QueryInterface
 * tries this function first and then asks the object itself if it is a provider. Interfaces
 * outside the built-in list should be registered before they are queried.
 */
#include "platform/com/InterfaceQuery.h"

#include <map>

#include "platform/com/ClassFactory.h"
#include "platform/com/ComponentWrapper.h"
#include "platform/com/ConnectionPoints.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Stream.h"

namespace Ucomobj {
namespace {
template <class I>
Ref<IInterface> Cast(IInterface* object) {
  return Ref<IInterface>(Supports<I>(object));
}

// Being a local static, the map is filled on first use, so registrations made during static
// initialization of other modules find it ready.
std::map<TGUID, TInterfaceCaster>& Casters() {
  // The interfaces of the mini-COM itself are known from the start.
  static std::map<TGUID, TInterfaceCaster> casters{
      {IDispatch::IID, &Cast<IDispatch>},
      {IClassFactory::IID, &Cast<IClassFactory>},
      {IStream::IID, &Cast<IStream>},
      {IPersistStream::IID, &Cast<IPersistStream>},
      {IConnectionPoint::IID, &Cast<IConnectionPoint>},
      {IConnectionPointContainer::IID, &Cast<IConnectionPointContainer>},
      {IVCLComObject::IID, &Cast<IVCLComObject>},
  };
  return casters;
}
}  // namespace

void RegisterInterfaceCaster(const TGUID& iid, TInterfaceCaster caster) {
  Casters()[iid] = caster;
}

bool IsInterfaceKnown(const TGUID& iid) {
  return Casters().count(iid) > 0;
}

HRESULT QueryInterface(const Ref<IInterface>& object, const TGUID& iid, Ref<IInterface>& out) {
  // Clearing comes first, so a failure leaves nil; `out` must not be the same variable as
  // `object`, which would be cleared too.
  out = nullptr;
  if (!object) return Ucomerr::E_POINTER;
  if (iid.IsNull()) {
    out = object;
    return Ucomerr::S_OK;
  }
  auto it = Casters().find(iid);
  if (it != Casters().end()) out = it->second(object.get());
  // Also reached when the identifier has no caster, so a provider can answer interfaces that were
  // never registered.
  if (!out) {
    // An object may answer an interface with another object (a project's services).
    if (auto* provider = dynamic_cast<IInterfaceProvider*>(object.get()))
      out = provider->ProvideInterface(iid);
  }
  return out ? Ucomerr::S_OK : Ucomerr::E_NOINTERFACE;
}
}  // namespace Ucomobj
