/*
 * Keeps the factories of the process by class id and makes objects through them. A program id is
 * first turned into a class id; CreateComObject then finds a factory in the registry or, failing
 * that, through the server store, and asks it for an object. A registered factory wins over the
 * store in both lookups. CreateComObject and CreateOleObject turn failure codes into EOleException
 * for their callers.
 */
#include "platform/com/ClassFactory.h"

#include <map>

#include "platform/com/ComServer.h"
#include "platform/com/InterfaceQuery.h"
#include "platform/core/Text.h"

TComObjectFactory::TComObjectFactory(TGUID classID, std::string progID, std::string description,
                                     TCreator creator)
    : classID_(classID),
      progID_(std::move(progID)),
      description_(std::move(description)),
      creator_(std::move(creator)) {}

HRESULT TComObjectFactory::CreateInstance(const TGUID& iid, Ref<IInterface>& object) {
  object = nullptr;
  Ref<IInterface> made;
  // An exception of the creator becomes its failure code here. A factory without a creator and a
  // creator that returns nil both end in E_FAIL below.
  HRESULT hr = SafeCall([&] { made = creator_ ? creator_() : nullptr; });
  if (Failed(hr)) return hr;
  if (!made) return Ucomerr::E_FAIL;
  return Ucomobj::QueryInterface(made, iid, object);
}

namespace Ucomobj {
namespace {
struct TRegistry {
  std::map<TGUID, Ref<TComObjectFactory>> byClass;
  std::map<std::string, TGUID> byProgID;  // folded program id
};
// The factories of the process; libplatform.so holds the one copy.
TRegistry& Registry() {
  // Built on first use, so a factory registered during static initialisation finds it ready.
  static TRegistry registry;
  return registry;
}
}  // namespace

void RegisterClassFactory(const Ref<TComObjectFactory>& factory) {
  if (!factory) return;
  TRegistry& r = Registry();
  // Revoking first also drops the old program id: a class registered again under a new one must
  // not stay reachable by the old.
  RevokeClassFactory(factory->ClassID());
  r.byClass[factory->ClassID()] = factory;
  if (!factory->ProgID().empty())
    r.byProgID[Text::FoldCase(factory->ProgID())] = factory->ClassID();
}

bool RevokeClassFactory(const TGUID& classID) {
  TRegistry& r = Registry();
  auto it = r.byClass.find(classID);
  if (it == r.byClass.end()) return false;
  if (!it->second->ProgID().empty()) {
    auto prog = r.byProgID.find(Text::FoldCase(it->second->ProgID()));
    // Another class may have taken the program id over since: if A and then B register the same
    // one, revoking A must leave it pointing to B.
    if (prog != r.byProgID.end() && prog->second == classID) r.byProgID.erase(prog);
  }
  r.byClass.erase(it);
  return true;
}

HRESULT GetClassObject(const TGUID& classID, const TGUID& iid, Ref<IInterface>& object) {
  object = nullptr;
  auto it = Registry().byClass.find(classID);
  if (it == Registry().byClass.end()) return Ucomerr::CLASS_E_CLASSNOTAVAILABLE;
  return QueryInterface(Ref<IInterface>(static_cast<IClassFactory*>(it->second.get())), iid,
                        object);
}

HRESULT CLSIDFromProgID(const std::string& progID, TGUID& classID) {
  auto it = Registry().byProgID.find(Text::FoldCase(progID));
  if (it != Registry().byProgID.end()) {
    classID = it->second;
    return Ucomerr::S_OK;
  }
  // A class of a server registered in the store but not loaded yet.
  if (auto entry = Ucomserver::FindProgID(progID)) {
    classID = entry->ClassID;
    return Ucomerr::S_OK;
  }
  return Ucomerr::REGDB_E_CLASSNOTREG;
}

Ref<IInterface> CreateComObject(const TGUID& classID) {
  Ref<IClassFactory> factory;
  auto it = Registry().byClass.find(classID);
  if (it != Registry().byClass.end()) {
    factory = Ref<IClassFactory>(it->second);  // the creator may revoke it
  } else {
    // The store names the library that serves the class: its class object makes the object.
    Ref<IInterface> classObject;
    // OleCheck uses stored information whose code equals hr, so a message left by an earlier
    // failure with the same code has to go first.
    Ucomerr::ClearErrorInfo();
    HRESULT hr = Ucomserver::GetStoredClassObject(classID, IClassFactory::IID, classObject);
    // Comes back both when the store has no entry and when the library itself answers that it
    // lacks the class.
    if (hr == Ucomerr::CLASS_E_CLASSNOTAVAILABLE)
      throw EOleException("Класс не зарегистрирован: " + classID.ToString(),
                          Ucomerr::REGDB_E_CLASSNOTREG);
    Ucomerr::OleCheck(hr);
    factory = Supports<IClassFactory>(classObject);
    if (!factory)
      throw EOleException(Ucomerr::CodeMessage(Ucomerr::E_NOINTERFACE), Ucomerr::E_NOINTERFACE);
  }
  Ref<IInterface> object;
  Ucomerr::ClearErrorInfo();
  Ucomerr::OleCheck(factory->CreateInstance(TGUID{}, object));
  return object;
}

Ref<IDispatch> CreateOleObject(const std::string& progID) {
  TGUID classID;
  if (Failed(CLSIDFromProgID(progID, classID)))
    throw EOleException("Неверная строка с указанием класса: " + progID,
                        Ucomerr::REGDB_E_CLASSNOTREG);
  Ref<IDispatch> dispatch = Supports<IDispatch>(CreateComObject(classID));
  if (!dispatch)
    throw EOleException(Ucomerr::CodeMessage(Ucomerr::E_NOINTERFACE), Ucomerr::E_NOINTERFACE);
  return dispatch;
}
}  // namespace Ucomobj
