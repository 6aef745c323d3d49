/*
 * Generates import controllers: for a scheme, a Python script that calls the controllers of its
 * parities inside one transaction; for a single parity, a description and a script element whose
 * text is not touched. Both Perform methods take the record name from a layer's current row, check
 * it, require exactly one stored record of that name and derive the controller name from it. They
 * then ensure the description with its parameter rows, and after that the script element.
 * ControllerName is used on both sides, so the names a scheme script calls match those generated
 * for parities.
 */
#include "exchange/imports/ImportGeneration.h"

#include <optional>
#include <utility>

#include "controllers/ControllerDefLists.h"
#include "controllers/ControllerFactory.h"
#include "exchange/imports/ImportSchemes.h"
#include "exchange/imports/LayerRecordImportControl.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/CoreBase.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/Variables.h"

namespace Uimportgeneration {

namespace {

constexpr const char* kControllersFolder = "%root%\\Объекты\\Контроллеры";

//! One parameter row of a generated description: its name and "Обязательный" (none: not set).
using TParamRow = std::pair<const char*, std::optional<bool>>;

//! "Название" of the layer's current record.
std::string CurrentName(const Ref<ILayer>& layer) {
  TStaticSet& data = *layer->GetData();
  // An empty data set has no current record to read; the empty name returned still has to pass the
  // callers' lookup.
  if (data.IsEmpty()) return {};
  return data.FieldByName("Название")->AsString();
}

//! A name holding a control character (a line break, a NUL) cannot name a controller.
void CheckName(const std::string& sender, const std::string& name, const std::string& what) {
  // The name is later written into a one-line Python comment, which a line break would end. Bytes
  // are compared unsigned, so UTF-8 letters, all of whose bytes are 0x80 or above, pass.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) throw EBaseException(sender, what + name, "Perform");
}

//! The one record of the system layer `alias` whose "Название" equals `name` (letter case
//! kept), or nil when none or several have it.
Ref<IEntity> SingleRecord(const char* alias, const std::string& name) {
  Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager();
  if (!manager) throw EBaseException("Менеджер системных слоёв не создан");
  Ref<TLayerEntityList> list = manager->GetEntityList(alias);
  Ref<IEntity> found;
  int count = 0;
  // The scan does not stop at the first match, because a second one has to turn the answer into
  // nil; callers then report a duplicate name just like a missing one.
  for (int i = 0; i < list->Size(); ++i) {
    Ref<IEntity> record = Supports<IEntity>(list->Get(i));
    Variant value;
    record->GetFieldValue("Название", value);
    // A record whose name is not set is skipped before its value is read as text.
    if (value.IsClear() || value.AsString() != name) continue;
    found = record;
    ++count;
  }
  return count == 1 ? found : nullptr;
}

//! The stored description row of a controller name (letter case kept), or nil.
Ref<IEntity> StoredDescription(const std::string& controllerName) {
  Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager();
  if (!manager) throw EBaseException("Менеджер системных слоёв не создан");
  Ref<TLayerEntityList> list = manager->GetEntityList(Ucontrollerdefs::kControllersAlias);
  for (int i = 0; i < list->Size(); ++i) {
    Ref<IEntity> record = Supports<IEntity>(list->Get(i));
    Variant value;
    record->GetFieldValue("Наименование", value);
    if (!value.IsClear() && value.AsString() == controllerName) return record;
  }
  return nullptr;
}

//! A system layer made by the layers manager and opened: with its rows, or empty.
Ref<ILayer> SystemLayer(const char* alias, bool withRows) {
  TLayersManager* manager = GetLayersManager();
  if (!manager) throw EBaseException("Менеджер слоёв не создан");
  Ref<ILayer> layer = manager->CreateLayer(Variant(alias), 1);
  if (!withRows) {
    layer->OpenEmpty();
    return layer;
  }
  // This form of Open belongs to the concrete class and not to the interface, hence the cast; a
  // layer of another class raises instead of being used unopened.
  auto* concrete = dynamic_cast<TLayer*>(layer.get());
  if (!concrete) throw EInvalidCast();
  concrete->Open(Ref<IInterface>(CoVariables::Create()), false);
  return layer;
}

//! The description row of a script controller (kind 2) with its parameter rows, added once: a
//! row of that name (letter case kept) stays as it is.
void EnsureControllerDescription(const std::string& controllerName,
                                 const std::vector<TParamRow>& rows) {
  Ref<ILayer> controllers = SystemLayer(Ucontrollerdefs::kControllersAlias, true);
  TStaticSet& data = *controllers->GetData();
  // An existing row ends the work here, parameter rows included, so generating again adds no
  // duplicates and a changed `rows` list does not reach a controller already described.
  if (data.Locate("Наименование", Variant(controllerName))) return;
  data.Append();
  data.FieldByName("Наименование")->SetAsString(controllerName);
  data.FieldByName("Вид")->SetAsInteger(2);
  // This field may be missing from the layer and is then passed over, while the fields set through
  // FieldByName are taken for granted.
  if (TField* debug = data.FindField("Отладка")) debug->SetAsInteger(0);
  data.Post();
  dynamic_cast<TLayer&>(*controllers).Save();
  // The parameter rows name the row as it is stored.
  Uentitymanager::ReloadSystemLayers({Ucontrollerdefs::kControllersAlias});
  Ref<IEntity> stored = StoredDescription(controllerName);
  // The row is looked up again by name because the parameter rows need its stored ID; if it did
  // not survive the save, the work stops before any of them is written.
  if (!stored) throw EBaseException("Описание контроллера " + controllerName + " не сохранено");
  Variant storedID;
  stored->GetFieldValue("ID", storedID);
  const int id = storedID.AsInteger();
  // Opened without rows, since parameters are only appended here and the existing ones are not
  // consulted.
  Ref<ILayer> params = SystemLayer(Ucontrollerdefs::kParamsAlias, false);
  TStaticSet& rowsData = *params->GetData();
  for (const auto& [name, required] : rows) {
    rowsData.Append();
    rowsData.FieldByName("ИДКонтроллера")->SetAsInteger(id);
    rowsData.FieldByName("Наименование")->SetAsString(name);
    rowsData.FieldByName("Тип")->SetAsString("Объект");
    rowsData.FieldByName("Направление")->SetAsInteger(0);
    // Three states: true stores 1, false stores 0, and no value leaves the field as Append made
    // it.
    if (required) rowsData.FieldByName("Обязательный")->SetAsInteger(*required ? 1 : 0);
    rowsData.Post();
  }
  dynamic_cast<TLayer&>(*params).Save();
  // The registry of this process finds the new controller by its stored description.
  Uentitymanager::ReloadSystemLayers(
      {Ucontrollerdefs::kControllersAlias, Ucontrollerdefs::kParamsAlias});
}

//! The script element of a controller, found or made (an empty script when made).
Ref<IRegistryEntry> EnsureScriptElement(const std::string& controllerName) {
  Ref<IRegistryEntry> entry;
  Uprojectutils::EnsureABLMacroElement(Uprojectutils::ExpandRootMacro(ScriptFolder(controllerName)),
                                       LastNameSegment(controllerName), nullptr, entry);
  if (!entry) throw EBaseException("Не удалось создать элемент скрипта " + controllerName);
  return entry;
}

}  // namespace

std::string ControllerName(const std::string& name) {
  return name + "Контроллер";
}

std::string LastNameSegment(const std::string& name) {
  const size_t point = name.rfind('.');
  return point == std::string::npos ? name : name.substr(point + 1);
}

// The dots before the last one become folders and the last segment names the element:
// "А.Б.ВКонтроллер" lives in the folder "А\Б" under the controllers folder, as the element
// "ВКонтроллер". A name without a dot sits directly in that folder.
std::string ScriptFolder(const std::string& controllerName) {
  const size_t point = controllerName.rfind('.');
  if (point == std::string::npos) return kControllersFolder;
  return std::string(kControllersFolder) + "\\" +
         Text::StringReplace(controllerName.substr(0, point), ".", "\\");
}

// Quotes and backslashes get a backslash, and control bytes become two hex digits, high half
// first: a line feed, 0x0A, gives 0 and 10, written \x0a. Bytes from 0x80 up pass unchanged, so
// UTF-8 letters stay readable in the script.
std::string PythonStringLiteral(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Every called controller receives a parameter set of its own but the same pool and user
// parameters, and the calls follow the order of `parityControllers`. The controller name goes into
// the first line unescaped, so it must hold no line break.
std::string BuildSchemeScript(const std::string& controllerName,
                              const std::vector<std::string>& parityControllers) {
  std::string s;
  auto line = [&](const std::string& text) { s += text + "\n"; };
  line("# " + LastNameSegment(controllerName) +
       "(Параметры): контроллер импорта по схеме, создан генератором");
  line("import quillon");
  line("");
  line("Параметры = args[1]");
  line("if \"ПользовательскиеПараметры\" in Параметры:");
  line("    ПользовательскиеПараметры = Параметры[\"ПользовательскиеПараметры\"]");
  line("else:");
  line("    ПользовательскиеПараметры = quillon.Variables()");
  line("ПулПриемников = CoreBase.СоздатьХэшКартуОбъектовПоСтрКлючам()");
  line("ОбъектСлойница = LayersDataFlow.ПолучитьСлойницу()");
  line("# Открываем транзакцию");
  line("ОбъектСлойница.НачатьИзменения()");
  line("try:");
  // Python requires a statement in the try block, so a scheme without parities gets a pass and
  // still yields a script that runs.
  if (parityControllers.empty()) line("    pass");
  for (const std::string& parity : parityControllers) {
    line("    ПараметрыВызова = quillon.Variables()");
    line("    ПараметрыВызова[\"ПулПриемников\"] = ПулПриемников");
    line("    ПараметрыВызова[\"ПользовательскиеПараметры\"] = ПользовательскиеПараметры");
    line("    CoreBase.ВызватьКонтроллер(" + PythonStringLiteral(parity) + ", ПараметрыВызова)");
  }
  line("except BaseException:");
  line("    # Ошибка: транзакция закрывается с отменой изменений.");
  // The error mark has to be set before the exception is raised again: the finally block runs on
  // success and failure alike, and its closing call is the same in both cases.
  line("    ОбъектСлойница.ЕстьОшибкиВТранзакции[\"\"] = 1");
  line("    raise");
  line("finally:");
  line("    # Закрываем транзакцию с применением изменений.");
  line("    ОбъектСлойница.ЗавершитьИзменения()");
  return s;
}

std::string BuildSchemeScript(const Ref<IImportSchemeDef>& scheme) {
  std::vector<std::string> parities;
  Ref<IList> list = scheme->GetParities();
  for (int i = 0; i < list->Size(); ++i) {
    Ref<IDocsParityDef> parity = Supports<IDocsParityDef>(list->Get(i));
    // An entry that is no parity definition stops the build, so no script with a call left out is
    // produced.
    if (!parity) throw EInvalidCast();
    parities.push_back(ControllerName(parity->Get_Name()));
  }
  return BuildSchemeScript(ControllerName(scheme->Get_Name()), parities);
}

namespace {
// Registration and the list of names both draw on this one list, so a controller added here
// appears in both.
std::vector<Ucontrollerfactory::TControllerRow> Rows() {
  return {Ucontrollerfactory::Row<TGenerateImport4Scheme>(),
          Ucontrollerfactory::Row<TGenerateImport4Parity>()};
}
}  // namespace

void RegisterImportControllers() {
  Ucontrollerfactory::RegisterRows(Rows());
}

TRegisteredNames ImportControllersNames() {
  return Ucontrollerfactory::NamesOf(Rows());
}

}  // namespace Uimportgeneration

using namespace Uimportgeneration;

void TGenerateImport4Scheme::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"СлойСхемИмпорта"});
  const std::string name = CurrentName(Ulayerrecordimport::LayerParam(params, "СлойСхемИмпорта"));
  CheckName(ClassName(), name, "Недопустимое имя схемы импорта: ");
  Ref<IImportSchemeDef> scheme =
      Supports<IImportSchemeDef>(SingleRecord(Uimportdefs::kSchemesAlias, name));
  if (!scheme)
    throw EBaseException(ClassName(), "Схема под названием " + name + " не найдена", "Perform");
  // The text first: a parity that cannot be found stops the generation before anything is
  // written.
  const std::string text = BuildSchemeScript(scheme);
  const std::string controller = ControllerName(name);
  // The description is added only once, but the script text is replaced on each run, so edits made
  // by hand to a scheme's script do not outlast the next generation.
  EnsureControllerDescription(controller, {{"ПользовательскиеПараметры", false}});
  EnsureScriptElement(controller)->SetText(text);
  params->Set_AsString("ТекстСкрипта", text);
}

void TGenerateImport4Parity::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"СлойСоответствий"});
  const std::string name = CurrentName(Ulayerrecordimport::LayerParam(params, "СлойСоответствий"));
  CheckName(ClassName(), name, "Недопустимое имя соответствия документов: ");
  // The record serves only as proof that the name exists exactly once; nothing else is read from
  // it.
  if (!SingleRecord(Uimportdefs::kDocsParityAlias, name))
    throw EBaseException(ClassName(), "Соотвествие под названием " + name + " не найденo",
                         "Perform");
  const std::string controller = ControllerName(name);
  EnsureControllerDescription(
      controller, {{"ПулПриемников", std::nullopt}, {"ПользовательскиеПараметры", false}});
  // The element is found or made, but its text is not set here, so a script already written for
  // this parity is kept.
  EnsureScriptElement(controller);
}
