// The entry points of liblayers.so, the library of the workplace's forms: loading it makes its
// server and registers its form classes (the table below keeps their order; forms are added to
// it as they are built); the four exports hand out the class objects of its forms, tell whether
// it may be unloaded, and write or remove its entries in the store of servers.
#include <dlfcn.h>

#include "interface-forms/ComServerPlug.h"
#include "interface-forms/handbooks/Enums.h"
#include "interface-forms/handbooks/LayerHandBook.h"
#include "interface-forms/hierarchical/Hierarchical.h"
#include "interface-forms/layers-linear/LayersLinear.h"
#include "interface-forms/layers/Layers.h"
#include "platform/com/ComServer.h"
#include "platform/com/InterfaceQuery.h"
#include "platform/core/Exceptions.h"
#include "platform/ui/UiStartup.h"

namespace {

//! The library's server (made once, at load).
Ref<Ulayerslib::TComServer>& Server() {
  static Ref<Ulayerslib::TComServer> server;
  return server;
}

//! The file this library was loaded from.
std::string ThisLibrary() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&ThisLibrary), &info) || !info.dli_fname) return {};
  return info.dli_fname;
}

//! Makes the server once, in plug mode.
void CreatePlugComServer() {
  if (Server()) return;
  Server() = MakeRef<Ulayerslib::TComServer>(ThisLibrary(), Ulayerslib::ProcessArguments());
  Server()->SetMode(Ulayerslib::svPlug);
}

//! The form classes of the library in registration order.
void RegisterForms() {
  CreatePlugComServer();
  Server()->SetServerFileName(ThisLibrary());
  Server()->SetServerName("velmar");
  const Ref<TaxComServerObject> server(Server().get());
  TaxBaseForm::Register<TaxLayers>(server, 0);
  TaxBaseForm::Register<TaxLayerHandBook>(server, 0);
  TaxBaseForm::Register<TaxEnums>(server, 0);
  TaxBaseForm::Register<TaxLayersLinear>(server, 0);
  // A control class, not a class of the server: made by name once the library is loaded.
  Uhierarchical::RegisterHierarchicalForm(server);
}

std::vector<std::string> FormNames() {
  return {TaxLayers::GetAxInfo().ClassName, TaxLayerHandBook::GetAxInfo().ClassName,
          TaxEnums::GetAxInfo().ClassName, TaxLayersLinear::GetAxInfo().ClassName,
          TaxHierarchical::GetAxInfo().ClassName};
}

//! The module start: a start-up row of the library, run when it is loaded.
const Uuistartup::TUiStartupRow kLayersRow{{"InitLayersLibrary", &RegisterForms, &FormNames}};

//! The store entries of the server's classes.
std::vector<TServerRegistration> Registrations() {
  std::vector<TServerRegistration> entries;
  for (const Ref<TComObjectFactory>& factory : Server()->Factories())
    entries.push_back({factory->ClassID(), factory->ProgID(),
                       Server()->ThreadingModelOf(factory->ClassID()), Server()->ServerFileName()});
  return entries;
}

}  // namespace

//! The class object of a form class of this library asked for an interface: S_OK;
//! CLASS_E_CLASSNOTAVAILABLE (object nil) for a class no factory of this library has;
//! E_NOINTERFACE for an interface the class object does not answer.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(
    const TGUID& classID, const TGUID& iid, Ref<IInterface>& object) {
  object = nullptr;
  Ref<TComObjectFactory> factory = Server() ? Server()->FindFactory(classID) : nullptr;
  if (!factory) return Ucomerr::CLASS_E_CLASSNOTAVAILABLE;
  return Ucomobj::QueryInterface(Ref<IInterface>(static_cast<IClassFactory*>(factory.get())), iid,
                                 object);
}

//! S_OK without a server or with no live form and no server lock, else S_FALSE.
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  if (!Server()) return Ucomerr::S_OK;
  return Server()->ObjectCount() == 0 && Server()->FactoryCount() == 0 ? Ucomerr::S_OK
                                                                       : Ucomerr::S_FALSE;
}

//! Writes the entries of every form class of the library into the store (the other servers'
//! entries stay): S_OK, or E_FAIL when anything raises.
extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  return SafeCall([] {
           if (!Server()) throw EBaseException("liblayers", "Сервер не создан", "Register");
           Ucomserver::RegisterServer(Ucomserver::StoreFileName(), Registrations());
         }) == Ucomerr::S_OK
             ? Ucomerr::S_OK
             : Ucomerr::E_FAIL;
}

//! Removes exactly the library's entries from the store: S_OK, or E_FAIL.
extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  return SafeCall([] {
           if (!Server()) throw EBaseException("liblayers", "Сервер не создан", "Unregister");
           std::vector<TGUID> classIDs;
           for (const Ref<TComObjectFactory>& factory : Server()->Factories())
             classIDs.push_back(factory->ClassID());
           Ucomserver::UnregisterServer(Ucomserver::StoreFileName(), classIDs);
         }) == Ucomerr::S_OK
             ? Ucomerr::S_OK
             : Ucomerr::E_FAIL;
}
