// Settings nodes and script controllers saved to XML files of the settings exchange and loaded
// back: one file for chosen nodes, one file per script controller in a folder tree that follows
// the system's blocks, and the loading of such a file or document.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"
#include "platform/host/HostInterfaces.h"

//! "Платформа.ВыгрузитьУзелРеестра": the nodes of "Узел" (comma text) to one file, "Файл" or
//! the one chosen in a save dialog (cancel ends without effect); the first node starts the file,
//! the later ones join it.
class TRegistryExportController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TRegistryExportController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.ВыгрузитьУзелРеестра";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Контроллеры.ВыгрузитьАБЛКонтроллеры": each script controller of "ИмяКонтроллера"
//! (comma text of dotted names) to its own file under the folder of the system property
//! "Платформа.Разработка.ПутьЭкспортаОписанийКомпонентов". A missing node, a missing script or a
//! name that cannot be a path is reported in a message box and the next name goes on.
class TABLContrExportController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TABLContrExportController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Контроллеры.ВыгрузитьАБЛКонтроллеры";
  void Perform(const Ref<IParamValues>& params) override;
  //! Writes one controller under `base` (a folder on disk).
  static void ExportScriptController(const std::string& name, const std::string& base);
};

//! "Платформа.ЗагрузитьФайлРеестра": merges the settings file "ИмяФайла", else the text of the
//! XML document "XMLDOM", into the settings; nothing without either or without the exchange.
class TRegFileImportController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TRegFileImportController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.ЗагрузитьФайлРеестра";
  void Perform(const Ref<IParamValues>& params) override;
};

namespace Uregistryexport {

//! Block name → its "ОбластьПрименения" (0 when the descriptors have no such column).
using TBlockScopes = std::map<std::string, int>;

//! The block descriptors of the system layer "Платформа.ДескрипторыБлоков" (empty without it).
TBlockScopes ReadBlockScopes();

//! The settings-style folder ("\"-joined, ending in "\") of a controller's file relative to the
//! export base: the longest block prefix of the name decides the block's part, the rest of the
//! name without its last segment follows.
std::string BlockFolder(const std::string& controllerName, const TBlockScopes& blocks);

//! Whether every segment of a "\"- or "."-separated text can be a folder or file name: none is
//! empty, "." or "..", nor holds "/", a control character or a character file systems refuse.
bool IsSafePathText(const std::string& text, char separator);

//! A settings-style relative folder turned into a path below `base`.
std::filesystem::path FolderPath(const std::string& base, const std::string& settingsFolder);

//! Writes the nodes (full "\"-separated paths) to one settings-exchange file: the first node
//! starts the file, the later ones join it. Raises naming a node the settings lack.
void ExportNodes(const Ref<IRegistryExchange>& exchange, const std::vector<std::string>& nodes,
                 const std::string& fileName);

//! Registers the three controllers in "System.Controllers".
void RegisterRegistryExportControllers();
//! What RegisterRegistryExportControllers registers.
TRegisteredNames RegistryExportControllersNames();

}  // namespace Uregistryexport
