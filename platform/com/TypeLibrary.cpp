/*
 * Keeps type descriptions per library, and a process-wide map of libraries keyed by identifier,
 * major and minor version. Either constructor fills one list from the other, so lookup by name and
 * lookup by interface identifier see the same dispatch tables. Registering puts a library in the
 * map; loading picks a compatible version from it and hands out a counted reference. The map is
 * used without a lock here.
 */
#include "platform/com/TypeLibrary.h"

#include <tuple>

#include "platform/core/Text.h"

TTypeLibrary::TTypeLibrary(std::string name, TGUID libID, int major, int minor,
                           std::vector<std::shared_ptr<const TDispatchTable>> interfaces)
    : name_(std::move(name)),
      libID_(libID),
      major_(major),
      minor_(minor),
      interfaces_(std::move(interfaces)) {
  // The loop reads the member, since the parameter has been moved from. Nil tables stay in
  // interfaces_ but get no description.
  for (const auto& table : interfaces_)
    if (table)
      types_.push_back(TTypeDescription{
          TTypeKind::Dispatch, table->InterfaceName(), table->IID(), 0, {}, table, {}, {}});
}

TTypeLibrary::TTypeLibrary(std::string name, TGUID libID, int major, int minor, uint32_t lcid,
                           std::string helpString, std::vector<TTypeLibImport> imports,
                           std::vector<TTypeDescription> types)
    : name_(std::move(name)),
      libID_(libID),
      major_(major),
      minor_(minor),
      lcid_(lcid),
      helpString_(std::move(helpString)),
      imports_(std::move(imports)),
      types_(std::move(types)) {
  // Coclasses and enumerations stay in types_ only.
  for (const auto& type : types_)
    if (type.Kind == TTypeKind::Dispatch && type.Interface) interfaces_.push_back(type.Interface);
}

const TTypeDescription* TTypeLibrary::FindType(const std::string& name) const {
  const std::string folded = Text::FoldCase(name);
  // The first match wins. The pointer goes into types_, so it is valid only while the library
  // lives.
  for (const auto& type : types_)
    if (Text::FoldCase(type.Name) == folded) return &type;
  return nullptr;
}

std::shared_ptr<const TDispatchTable> TTypeLibrary::FindTypeInfo(const TGUID& iid) const {
  for (const auto& table : interfaces_)
    if (table && table->IID() == iid) return table;
  return nullptr;
}

std::shared_ptr<const TDispatchTable> TTypeLibrary::GetTypeInfoOfGuid(const TGUID& iid) const {
  if (auto table = FindTypeInfo(iid)) return table;
  throw EOleException(name_ + ": интерфейс " + iid.ToString() + " не описан в библиотеке типов",
                      Ucomerr::TYPE_E_ELEMENTNOTFOUND);
}

namespace Ucomobj {
namespace {
using TKey = std::tuple<TGUID, int, int>;
// The libraries of the process; libplatform.so holds the one copy.
std::map<TKey, Ref<TTypeLibrary>>& Libraries() {
  // Created on first use, so a registration made during static initialisation finds the map ready.
  static std::map<TKey, Ref<TTypeLibrary>> libraries;
  return libraries;
}
}  // namespace

void RegisterTypeLib(const Ref<TTypeLibrary>& library) {
  if (!library) return;
  Libraries()[{library->LibID(), library->MajorVersion(), library->MinorVersion()}] = library;
}

bool UnRegisterTypeLib(const TGUID& libID, int major, int minor) {
  // The version must match exactly, unlike in loading.
  return Libraries().erase({libID, major, minor}) > 0;
}

HRESULT LoadRegTypeLib(const TGUID& libID, int major, int minor, Ref<TTypeLibrary>& library) {
  // Cleared first, because the result code is taken from whether the loop set it.
  library = nullptr;
  for (const auto& [key, lib] : Libraries()) {
    const auto& [id, libMajor, libMinor] = key;
    // Keys ascend by minor version, so later matches overwrite earlier ones: with 1.0 and 1.2
    // registered, asking for 1.0 ends with 1.2.
    if (id == libID && libMajor == major && libMinor >= minor) library = lib;  // highest last
  }
  return library ? Ucomerr::S_OK : Ucomerr::TYPE_E_LIBNOTREGISTERED;
}

Ref<TTypeLibrary> LoadTypeLibrary(const TGUID& libID, int major, int minor) {
  Ref<TTypeLibrary> library;
  if (Failed(LoadRegTypeLib(libID, major, minor, library)))
    throw EOleException("Библиотека типов не зарегистрирована: " + libID.ToString() + " " +
                            std::to_string(major) + "." + std::to_string(minor),
                        Ucomerr::TYPE_E_LIBNOTREGISTERED);
  return library;
}
}  // namespace Ucomobj
