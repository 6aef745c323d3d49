// In-process servers: the registration store that tells which library serves a class (our own
// file, no system registry), the loading of a registered library through its exported class
// objects, and the counts a server answers DllCanUnloadNow from.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/com/ClassFactory.h"

//! One class of a registered server.
struct TServerRegistration {
  //! The class identifier.
  TGUID ClassID;
  //! Its program identifier ("" for none).
  std::string ProgID;
  //! Its threading model ("Apartment", "Free", "Single", "Both").
  std::string ThreadingModel;
  //! The file of the library that serves it.
  std::string Library;
};

//! What a server library exports: its class object of a class asked for an interface.
using TDllGetClassObject = HRESULT (*)(const TGUID& classID, const TGUID& iid,
                                       Ref<IInterface>& object);

namespace Ucomserver {
//! The store file: $QUILLON_COM_STORE, else "quillon/com-servers" in $XDG_CONFIG_HOME (else
//! ~/.config).
std::string StoreFileName();
//! The entries of a store file, one per line: class identifier, program identifier, threading
//! model and library, separated by tabs; blank lines and lines starting with "#" are skipped.
//! A missing file holds nothing; a malformed line raises EBaseException "<file>:<line>: " + what
//! is wrong.
std::vector<TServerRegistration> ReadStore(const std::string& file);
//! Writes the entries to the store file atomically (a new file renamed over the old one).
void WriteStore(const std::string& file, const std::vector<TServerRegistration>& entries);
//! Adds the entries to the store, replacing entries of the same class identifiers; the other
//! servers' entries stay.
void RegisterServer(const std::string& file, const std::vector<TServerRegistration>& entries);
//! Removes the entries of the class identifiers; the other entries stay.
void UnregisterServer(const std::string& file, const std::vector<TGUID>& classIDs);
//! The registration of a class identifier in the store, or none.
std::optional<TServerRegistration> FindClass(const TGUID& classID);
//! The registration of a program identifier (letter case ignored) in the store, or none.
std::optional<TServerRegistration> FindProgID(const std::string& progID);
//! The class object of a class whose library the store names: the library is loaded (once) and
//! asked through its DllGetClassObject. CLASS_E_CLASSNOTAVAILABLE (object nil) for a class the
//! store does not name; E_FAIL with error information for a library that cannot be loaded or
//! exports no DllGetClassObject.
HRESULT GetStoredClassObject(const TGUID& classID, const TGUID& iid, Ref<IInterface>& object);

//! Counts an object of a server coming to life (the servers' objects call it).
void ObjectCreated();
//! Counts an object of a server ending.
void ObjectDestroyed();
//! Objects of servers alive now.
long ObjectCount();
//! Locks a server (IClassFactory.LockServer): +1 or -1.
void LockServer(bool lock);
//! S_OK when no object lives and no lock is held, else S_FALSE.
HRESULT CanUnloadNow();
}  // namespace Ucomserver
