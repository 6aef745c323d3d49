/*
 * Moves registry content between the host application and XML through the host's
 * IRegistryExchange. One controller writes the listed nodes into a single file, another writes
 * each named script controller to a file of its own, and the third loads a file or an XML
 * document. For a script controller the dotted name yields two paths: the registry key follows its
 * dots, while the disk folder depends on the longest prefix that is a known block. The name is
 * checked before either path is built.
 */
#include "exchange/registry/RegistryExport.h"

#include <system_error>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "layer-model/LayerUtils.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/manager/SystemLayerSource.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/ModalHost.h"
#include "platform/xml/XmlDocument.h"

namespace {

constexpr const char* kBlockDescriptors = "Платформа.ДескрипторыБлоков";
constexpr const char* kExportPathProperty = "Платформа.Разработка.ПутьЭкспортаОписанийКомпонентов";
constexpr const char* kExportErrorCaption = "Ошибка экспорта реестра";

Ref<IRegistryExchange> HostExchange() {
  return Supports<IRegistryExchange>(Uprojectutils::GetHostApplication());
}

// Empty parts are kept: "a..b" gives "a", "" and "b", and an empty text gives one empty part.
// IsSafePathText relies on this to refuse doubled, leading or trailing separators.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at = text.find(separator); at != std::string::npos;
       start = at + 1, at = text.find(separator, start))
    parts.push_back(text.substr(start, at - start));
  parts.push_back(text.substr(start));
  return parts;
}

std::string Replace(std::string text, char from, char to) {
  for (char& c : text)
    if (c == from) c = to;
  return text;
}

void ExportWarning(const std::string& text) {
  Umodalhost::MessageBox(text, kExportErrorCaption, mbOK, miWarning);
}

}  // namespace

// ---- Nodes to one file ----------------------------------------------------------------------

void TRegistryExportController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Узел"});
  const std::vector<std::string> nodes = Text::CommaTextSplit(params->Get_AsString("Узел"));
  std::string fileName;
  // A given file name skips the dialog; without one, a cancelled dialog ends the call with nothing
  // exported.
  if (params->Exists("Файл")) {
    fileName = params->Get_AsString("Файл");
  } else {
    // The dialog itself asks before a file is overwritten.
    TFileDialogOptions options;
    options.DefaultExt = "xml";
    if (!Umodalhost::FileDialog(TModalKind::SaveFile, "Export registry node to...",
                                "XML-files|*.xml", fileName, &options))
      return;
  }
  Ref<IRegistryExchange> exchange = HostExchange();
  if (!exchange) throw EBaseException("Не удалось получить интерфейс обмена данных с реестром");
  Uregistryexport::ExportNodes(exchange, nodes, fileName);
}

// ---- Script controllers, one file each ------------------------------------------------------

void TABLContrExportController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ИмяКонтроллера"});
  const std::vector<std::string> names =
      Text::CommaTextSplit(params->Get_AsString("ИмяКонтроллера"));
  std::string base = Uglobalvars::SystemProperties()->Get(kExportPathProperty, "");
  Ulayerutils::AdjustExportPath(base);
  // A name that ends in a warning is skipped and the loop goes on; an exception ends the whole
  // export, leaving the files already written.
  for (const std::string& name : names) ExportScriptController(name, base);
}

void TABLContrExportController::ExportScriptController(const std::string& name,
                                                       const std::string& base) {
  // Folder and file names come from metadata: nothing may leave the base folder.
  if (!Uregistryexport::IsSafePathText(name, '.')) {
    ExportWarning("Недопустимое имя контроллера для выгрузки: " + name);
    return;
  }
  const std::string folder = Uregistryexport::BlockFolder(name, Uregistryexport::ReadBlockScopes());
  const size_t dot = name.rfind('.');
  const std::string path = dot == std::string::npos ? "" : Replace(name.substr(0, dot), '.', '\\');
  // For "A.B.C" the path is "A\B" and the short name "C"; a name without dots is the short name as
  // a whole.
  const std::string shortName = dot == std::string::npos ? name : name.substr(dot + 1);
  const std::string keyPath =
      Uprojectutils::GetSystemRootName() + "\\Объекты\\Контроллеры\\" + path;
  Ref<IRegistry> registry = Supports<IRegistry>(Uprojectutils::GetHostApplication());
  if (!registry)
    throw EBaseException("uProjectUtils.EditABLMacros: Не могу получить интерфейс IRegistry");
  Ref<IRegistryNode> node = registry->GetRootNode()->GetNode(keyPath);
  if (!node || !node->Exists()) {
    ExportWarning("Не найден путь в реестре: " + keyPath);
    return;
  }
  // The path is a registry node, but the controller itself is a value in that node, so the two are
  // checked separately and only that one value is exported.
  if (!node->HasValue(shortName)) {
    ExportWarning("Макрос не найден в реестре: " + path + "\\" + shortName);
    return;
  }
  Ref<IRegistryExchange> exchange = HostExchange();
  if (!exchange) return;
  const std::filesystem::path target = Uregistryexport::FolderPath(base, folder);
  // Creates the missing levels and accepts a folder that exists already; a failure raises a
  // filesystem error.
  std::filesystem::create_directories(target);
  exchange->ExportToFile((target / (shortName + ".xml")).string(), 0, keyPath, shortName,
                         refOneValue, 0);
}

// ---- Loading ----------------------------------------------------------------------------------

void TRegFileImportController::Perform(const Ref<IParamValues>& params) {
  Ref<IRegistryExchange> exchange = HostExchange();
  if (!exchange) return;
  // The file wins when both parameters are given; with neither, nothing is loaded.
  if (params->Exists("ИмяФайла")) {
    exchange->ImportFromFile(params->Get_AsString("ИмяФайла"), "12", 0, 0, 1, 0);
  } else if (params->Exists("XMLDOM")) {
    Ref<TXmlDocument> document = TXmlDocument::Of(params->Get_AsItf("XMLDOM"));
    if (!document)
      throw EBaseException(ClassName(), "Параметр \"XMLDOM\" не является XML-документом",
                           "Perform");
    exchange->ImportFromStream(document->Xml(), 0, 0, 0, 0, 0);
  }
}

namespace Uregistryexport {

// Maps block names to their scope numbers. A missing source, layer, data set or name column gives
// an empty map, with which BlockFolder uses its common folder.
TBlockScopes ReadBlockScopes() {
  // Read as the layers manager reads the descriptors at its start: from the system layer source.
  TBlockScopes blocks;
  Ref<ISystemLayerSource> source = Ulayersmanager::GetSystemLayerSource();
  if (!source || !source->LayerExists(kBlockDescriptors)) return blocks;
  Ref<TStaticSet> data = source->OpenLayerData(kBlockDescriptors);
  if (!data) return blocks;
  TField* name = data->FindField("Имя");
  if (!name) return blocks;
  TField* scope = data->FindField("ОбластьПрименения");
  // A missing, null or non-numeric scope counts as 0; of rows with the same name the last one
  // stands.
  for (data->First(); !data->Eof(); data->Next())
    blocks[name->AsString()] =
        scope && !scope->IsNull() ? static_cast<int>(Text::StrToIntDef(scope->AsString(), 0)) : 0;
  return blocks;
}

// Example for "A.B.C.D": without a matching block the result is "АБЛ\A\B\C". With block "A.B" of
// scope 0 it is "A.B\АБЛ\Контроллеры\A.B\C", and with scope 1
// "_Клиенты\A\B\АБЛ\Контроллеры\A\B\C". The last part of the name is never in the folder, since it
// becomes the file name.
std::string BlockFolder(const std::string& controllerName, const TBlockScopes& blocks) {
  std::string folder = "АБЛ\\";
  std::string sub;
  const size_t last = controllerName.rfind('.');
  if (last != std::string::npos) sub = controllerName.substr(0, last);
  // The prefixes ending just before a ".", longest first.
  for (size_t end = last; end != std::string::npos && end > 0;
       end = controllerName.rfind('.', end - 1)) {
    // The loop's test for end > 0 keeps end - 1 from wrapping round when the name begins with a
    // dot.
    const std::string block = controllerName.substr(0, end);
    auto found = blocks.find(block);
    if (found == blocks.end()) continue;
    const std::string rest = controllerName.substr(end + 1);
    const size_t restLast = rest.rfind('.');
    // Only what lies between the block and the short name remains as subfolders, replacing the
    // full prefix set above.
    sub = restLast == std::string::npos ? "" : rest.substr(0, restLast);
    const size_t split = block.find('.');
    if (found->second != 1)
      folder = block + "\\АБЛ\\Контроллеры\\" + block + "\\";
    else if (split == std::string::npos)
      folder = "_Клиенты\\" + block + "\\АБЛ\\Контроллеры\\";
    else {
      // Only the first dot splits the block: "A.B.C" gives "A" and "B.C", whose dot stays in the
      // folder name.
      const std::string x = block.substr(0, split), y = block.substr(split + 1);
      folder = "_Клиенты\\" + x + "\\" + y + "\\АБЛ\\Контроллеры\\" + x + "\\" + y + "\\";
    }
    break;
  }
  return folder + Replace(sub, '.', '\\');
}

void ExportNodes(const Ref<IRegistryExchange>& exchange, const std::vector<std::string>& nodes,
                 const std::string& fileName) {
  bool first = true;
  for (const std::string& node : nodes) {
    // The first node starts the file anew and the others are appended to it; an empty list makes
    // no call, so no file is touched.
    exchange->ExportToFile(fileName, 0, node, "", first ? refNewFile : refAppend, 0);
    first = false;
  }
}

bool IsSafePathText(const std::string& text, char separator) {
  for (const std::string& segment : Split(text, separator)) {
    if (segment.empty() || segment == "." || segment == "..") return false;
    // Read as unsigned, so that the bytes of UTF-8 letters beyond ASCII lie above the control
    // range and pass.
    for (unsigned char c : segment)
      if (c < 0x20 || c == 0x7F ||
          std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos)
        return false;
  }
  return true;
}

std::filesystem::path FolderPath(const std::string& base, const std::string& settingsFolder) {
  std::filesystem::path path(base);
  // Splitting at the backslash lets the platform's own separator join the levels; the empty part
  // after a trailing backslash is skipped.
  for (const std::string& segment : Split(settingsFolder, '\\'))
    if (!segment.empty()) path /= segment;
  return path;
}

namespace {
// Both functions below take their rows from here, so the names reported are those registered.
std::vector<Ucontrollerfactory::TControllerRow> Rows() {
  using Ucontrollerfactory::Row;
  return {Row<TRegistryExportController>(), Row<TABLContrExportController>(),
          Row<TRegFileImportController>()};
}
}  // namespace

void RegisterRegistryExportControllers() {
  Ucontrollerfactory::RegisterRows(Rows());
}

TRegisteredNames RegistryExportControllersNames() {
  return Ucontrollerfactory::NamesOf(Rows());
}

}  // namespace Uregistryexport
