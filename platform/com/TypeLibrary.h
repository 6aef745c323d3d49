// Type libraries: a library (identifier and version) holds the dispatch tables of its
// interfaces. A server registers its libraries when it is loaded; automation objects and
// callers load them by identifier and version and take the type information of an interface.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/AutoObject.h"

//! A registered type library.
class TTypeLibrary : public TInterfacedObject {
 public:
  //! A library `name` with identifier `libID` and version major.minor holding `interfaces`.
  TTypeLibrary(std::string name, TGUID libID, int major, int minor,
               std::vector<std::shared_ptr<const TDispatchTable>> interfaces);
  //! The library name.
  const std::string& Name() const { return name_; }
  //! The library identifier.
  const TGUID& LibID() const { return libID_; }
  int MajorVersion() const { return major_; }
  int MinorVersion() const { return minor_; }
  //! The type information of an interface, or nil (TYPE_E_ELEMENTNOTFOUND at the boundary).
  std::shared_ptr<const TDispatchTable> FindTypeInfo(const TGUID& iid) const;
  //! The type information of an interface; raises EOleException TYPE_E_ELEMENTNOTFOUND.
  std::shared_ptr<const TDispatchTable> GetTypeInfoOfGuid(const TGUID& iid) const;
  //! The interfaces in the library's order.
  const std::vector<std::shared_ptr<const TDispatchTable>>& Interfaces() const {
    return interfaces_;
  }

 private:
  std::string name_;
  TGUID libID_;
  int major_, minor_;
  std::vector<std::shared_ptr<const TDispatchTable>> interfaces_;
};

namespace Ucomobj {
//! Registers a library (replacing one of the same identifier and version).
void RegisterTypeLib(const Ref<TTypeLibrary>& library);
//! Removes the library of an identifier and version; false when none was registered.
bool UnRegisterTypeLib(const TGUID& libID, int major, int minor);
//! The registered library of the identifier with the same major version and the highest minor
//! version not below `minor`: S_OK and the library, or TYPE_E_LIBNOTREGISTERED and nil.
HRESULT LoadRegTypeLib(const TGUID& libID, int major, int minor, Ref<TTypeLibrary>& library);
//! LoadRegTypeLib that raises EOleException "Библиотека типов не зарегистрирована: " + the
//! identifier as GUID text + " " + major.minor.
Ref<TTypeLibrary> LoadTypeLibrary(const TGUID& libID, int major, int minor);
}  // namespace Ucomobj
