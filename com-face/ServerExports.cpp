// The entry points of libquillon.so as an in-process server: loading the library registers the
// type library "Layers" and the factories of LayersMan, LayersMan_AutoObject and the script
// library CoreBase; the exports hand out their class objects and write or remove the server's
// entries in the store.
#include <dlfcn.h>

#include "com-face/LayersMan.h"
#include "com-face/LayersTypeLibrary.h"
#include "platform/com/ComServer.h"

namespace {

//! The file this library was loaded from.
std::string ThisLibrary() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&ThisLibrary), &info) || !info.dli_fname)
    throw EBaseException("libquillon", "Не удалось определить файл библиотеки",
                         "DllRegisterServer");
  return info.dli_fname;
}

__attribute__((constructor)) void LoadServer() {
  Ulayersman::RegisterComServer();
}

}  // namespace

//! The class object of a class of this server asked for an interface: S_OK;
//! CLASS_E_CLASSNOTAVAILABLE for a class the server does not serve; E_NOINTERFACE for an
//! interface the class object does not answer. The out argument is cleared on failure.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(
    const TGUID& classID, const TGUID& iid, Ref<IInterface>& object) {
  object = nullptr;
  bool served = false;
  for (const TServerRegistration& entry : Ulayersman::ServerRegistrations(""))
    served = served || entry.ClassID == classID;
  if (!served) return Ucomerr::CLASS_E_CLASSNOTAVAILABLE;
  return Ucomobj::GetClassObject(classID, iid, object);
}

//! S_OK when no object of the server lives and no lock is held, else S_FALSE.
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return Ucomserver::CanUnloadNow();
}

//! Writes the server's classes into the store (other servers' entries stay): S_OK or E_FAIL.
extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  return SafeCall([] {
           Ucomserver::RegisterServer(Ucomserver::StoreFileName(),
                                      Ulayersman::ServerRegistrations(ThisLibrary()));
         }) == Ucomerr::S_OK
             ? Ucomerr::S_OK
             : Ucomerr::E_FAIL;
}

//! Removes the server's classes from the store: S_OK or E_FAIL.
extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  return SafeCall([] {
           std::vector<TGUID> classIDs;
           for (const TServerRegistration& entry : Ulayersman::ServerRegistrations(""))
             classIDs.push_back(entry.ClassID);
           Ucomserver::UnregisterServer(Ucomserver::StoreFileName(), classIDs);
         }) == Ucomerr::S_OK
             ? Ucomerr::S_OK
             : Ucomerr::E_FAIL;
}
