// Asking an object for an interface by identifier at run time, the way the boundary of the
// mini-COM asks: each interface that is asked for by identifier registers how an object is
// tested for it; an object that is a provider of interfaces is asked as well.
#pragma once

#include "platform/com/ComError.h"
#include "platform/core/Interface.h"

namespace Ucomobj {
//! Tests an object for one interface: the object when it offers it, else nil.
using TInterfaceCaster = Ref<IInterface> (*)(IInterface* object);
//! Makes interface `iid` known to QueryInterface (replacing an earlier caster of it).
void RegisterInterfaceCaster(const TGUID& iid, TInterfaceCaster caster);
//! Makes interface I known to QueryInterface.
template <class I>
void RegisterInterface() {
  RegisterInterfaceCaster(I::IID, [](IInterface* object) -> Ref<IInterface> {
    // The answer may be another object (a provider's); it is the one handed out.
    return Ref<IInterface>(Supports<I>(object));
  });
}
//! Whether an interface identifier is known to QueryInterface.
bool IsInterfaceKnown(const TGUID& iid);
//! Asks `object` for the interface `iid`: S_OK and the object (as the provider answers it);
//! E_NOINTERFACE (nil) when it does not offer it or the identifier is unknown; E_POINTER for a
//! nil object. The null identifier takes the object as it is.
HRESULT QueryInterface(const Ref<IInterface>& object, const TGUID& iid, Ref<IInterface>& out);
}  // namespace Ucomobj
