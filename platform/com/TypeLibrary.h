// Type libraries: a library (identifier and version) holds the dispatch tables of its
// interfaces. A server registers its libraries when it is loaded; automation objects and
// callers load them by identifier and version and take the type information of an interface.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/AutoObject.h"

//! Kinds of type descriptions a library holds.
enum class TTypeKind { Dispatch, CoClass, Enumeration };

//! Flags of a type description.
enum TTypeFlag : uint32_t {
  tfCanCreate = 0x2,       //!< a coclass that can be created
  tfDual = 0x40,           //!< a dual interface
  tfOleAutomation = 0x100  //!< an interface of automation types only
};

//! One type description of a library, in the library's order.
struct TTypeDescription {
  //! What it describes.
  TTypeKind Kind = TTypeKind::Dispatch;
  //! Its name.
  std::string Name;
  //! Its identifier.
  TGUID Guid;
  //! TTypeFlag bits.
  uint32_t Flags = 0;
  //! Its help string ("" for none).
  std::string HelpString;
  //! The members of a dispatch interface.
  std::shared_ptr<const TDispatchTable> Interface;
  //! The default interface of a coclass.
  TGUID DefaultInterface;
  //! The constants of an enumeration, in order.
  std::vector<std::pair<std::string, int32_t>> Constants;
};

//! A library another library imports.
struct TTypeLibImport {
  //! The imported library's identifier.
  TGUID LibID;
  //! Its version.
  int Major = 0, Minor = 0;
};

//! A registered type library.
class TTypeLibrary : public TInterfacedObject {
 public:
  //! A library `name` with identifier `libID` and version major.minor holding `interfaces`.
  TTypeLibrary(std::string name, TGUID libID, int major, int minor,
               std::vector<std::shared_ptr<const TDispatchTable>> interfaces);
  //! A library holding `types` in their order, with its locale, help string and imports.
  TTypeLibrary(std::string name, TGUID libID, int major, int minor, uint32_t lcid,
               std::string helpString, std::vector<TTypeLibImport> imports,
               std::vector<TTypeDescription> types);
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
  //! Every type description in the library's order.
  const std::vector<TTypeDescription>& Types() const { return types_; }
  //! The description of a name (letter case ignored), or nil.
  const TTypeDescription* FindType(const std::string& name) const;
  //! The locale identifier.
  uint32_t Lcid() const { return lcid_; }
  //! The help string.
  const std::string& HelpString() const { return helpString_; }
  //! The libraries it imports.
  const std::vector<TTypeLibImport>& Imports() const { return imports_; }
  //! The program identifier of a coclass of the library: the library name, a point and the
  //! coclass name ("Layers.LayersMan").
  std::string ProgID(const std::string& coclass) const { return name_ + "." + coclass; }

 private:
  std::string name_;
  TGUID libID_;
  int major_, minor_;
  uint32_t lcid_ = 0;
  std::string helpString_;
  std::vector<TTypeLibImport> imports_;
  std::vector<TTypeDescription> types_;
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
