/*
 * Builds the steps of a layer's wizard from the positions of its fields, and serves the wizard
 * while it is in use. TBuildLayerMaster checks its input, opens the layer if needed, and runs the
 * step controller and the adding controller in turn over one shared parameter set. TSplitFieldsDef
 * turns step positions into a list of field names, and TBuildViewByFields cuts a grid's columns
 * down to such a list. TSaveFieldsValue and TRestoreFieldsValue keep the record's texts in a
 * property of the wizard, so saving has to come before restoring. TShowMasterMenu puts the record
 * into insert or edit state before the wizard is shown.
 */
#include "layer-forms/LayerMasterControllers.h"

#include <algorithm>

#include "controllers/ObjectPath.h"
#include "layer-forms/MasterDlg.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "platform/controls/CoolGridFace.h"
#include "platform/controls/GridColumns.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ObjectHandles.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/core/Variant.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ControllerNames.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/events/ViewInterfaces.h"
#include "platform/host/ModalHost.h"

namespace {

constexpr const char* kMenuController = Ucontrollernames::kShowExtendedMenu;
// Saving and restoring meet only through this property name of the wizard.
constexpr const char* kSavedValues = "ЗначенияПолей";

// The result is not nil, so callers use it without a check. A value that is no interface and an
// object without the wanted one raise the same error, which names the controller and the
// parameter.
template <class I>
Ref<I> Required(const std::string& controller, const Ref<IParamValues>& params, const char* name,
                const char* face) {
  const Variant value = params->Get_Value(name);
  Ref<I> object = value.IsInterface() ? Supports<I>(value.AsInterface()) : nullptr;
  if (!object)
    throw EInvalidCast(controller + ": параметр \"" + name + "\" не поддерживает " + face);
  return object;
}

// Only the presence of the set is checked; it may still be closed.
Ref<TStaticSet> LayerData(const std::string& controller, const Ref<IParamValues>& params) {
  Ref<TStaticSet> data = Required<ILayer>(controller, params, "Слой", "ILayer")->GetData();
  if (!data) throw EBaseException(controller, "У слоя нет набора данных", "Perform");
  return data;
}

//! The wizard's saved values (nil when none are saved).
Ref<IParamValues> SavedValues(const Ref<IMasterDlg>& wizard) {
  Ref<IObjectPropsAccessor> props = Supports<IObjectPropsAccessor>(wizard);
  const Variant value = props ? props->GetValue(kSavedValues) : Variant::Null();
  return value.IsInterface() ? Supports<IParamValues>(value.AsInterface()) : nullptr;
}

//! A step position of the text: an integer (a position is spliced into a filter text).
int Position(const std::string& controller, const std::string& text) {
  int64_t position = 0;
  if (!TryStrToInt64(Text::Trim(text), position))
    throw EBaseException(controller, "Позиция шага не является целым числом: \"" + text + "\"",
                         "Perform");
  return static_cast<int>(position);
}

}  // namespace

void TSplitFieldsDef::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "Позиция"});
  Ref<ILayer> layer = Required<ILayer>(ClassName(), params, "Слой", "ILayer");
  std::vector<int> positions;
  for (const std::string& item : Text::CommaTextSplit(params->Get_AsString("Позиция")))
    positions.push_back(Position(ClassName(), item));
  Ref<ILayerDescription> description = layer->GetDescription();
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  Ref<TStaticSet> data = fields ? fields->Data() : nullptr;
  if (!data) throw EBaseException(ClassName(), "У слоя нет описания полей", "Perform");
  // The description is shared: its order and filter are given back afterwards.
  const std::string index = data->IndexFieldNames(), filter = data->Filter();
  const bool filtered = data->Filtered();
  std::vector<std::string> names;
  try {
    // The fields of one step come out by position, then by role and type. The index is set once,
    // before the loop, because it serves every position.
    data->SetIndexFieldNames("FieldPosition;FieldRole;FieldType");
    for (int position : positions) {
      // The whole part of the division is the step number: for step 2 the filter lets through
      // positions 20000000 to 29999999, so a field at 20000150 belongs to it.
      data->SetFilter("FieldPosition div 10000000=" + std::to_string(position));
      data->SetFiltered(true);
      for (data->First(); !data->Eof(); data->Next()) {
        const int role = data->FieldByName("FieldRole")->AsInteger();
        // Names follow the order of the requested positions: "3,1" lists the fields of step 3
        // first, and a repeated position repeats its fields. Roles 0 and -1 stay out.
        if (role != -1 && role != 0) names.push_back(data->FieldByName("FieldName")->AsString());
      }
      data->SetFiltered(false);
    }
  } catch (...) {
    // The failure may have come with a step's filter in force, so filtering is switched off before
    // the saved text goes back; the saved flag then decides whether that text applies.
    data->SetFiltered(false);
    data->SetFilter(filter);
    data->SetFiltered(filtered);
    data->SetIndexFieldNames(index);
    throw;
  }
  data->SetFilter(filter);
  data->SetFiltered(filtered);
  data->SetIndexFieldNames(index);
  // Written after the description has been restored, in the same comma text form that
  // TBuildViewByFields splits.
  params->Set_Value("СписокПолей", Variant(Text::CommaTextJoin(names)));
}

void TBuildViewByFields::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"СписокПолей", "Слой", "Представление"});
  const std::vector<std::string> names = Text::CommaTextSplit(params->Get_AsString("СписокПолей"));
  // An empty list leaves the view untouched: neither the layer nor the view is looked up.
  if (names.empty()) return;
  Ref<ILayer> layer = Required<ILayer>(ClassName(), params, "Слой", "ILayer");
  Ref<IUserInterface> ui =
      Required<IUserInterface>(ClassName(), params, "Представление", "IUserInterface");
  const Variant root = Variant(Ref<IInterface>(ui));
  Ref<IObjectPropsAccessor> uiProps = Supports<IObjectPropsAccessor>(ui);
  // 1.
  Ref<ILayerDescription> description = layer->GetDescription();
  Uobjectpath::SetValueByPath(root, "Представление.Элемент[ЗаголовокСлоя].Подпись",
                              Variant(description ? description->Name() : std::string()), uiProps);
  // 2. Without a grid the step has nothing to show its fields in: it ends here.
  const Variant gridValue =
      Uobjectpath::GetValueByPath(root, "Представление.Элемент[Грид]", uiProps);
  Ref<IInterface> gridView = gridValue.IsInterface() ? gridValue.AsInterface() : nullptr;
  // The element has to be a view control as well as a grid; anything else counts as no grid. The
  // caption set above stays even then.
  Ref<ICoolGrid> grid = Supports<IViewControl>(gridView) ? Supports<ICoolGrid>(gridView) : nullptr;
  Ref<IObjectPropsAccessor> gridProps = Supports<IObjectPropsAccessor>(gridView);
  if (!grid || !gridProps) {
    Umodalhost::ShowMessage("Нет грида!");
    return;
  }
  // 3–5.
  TObjectReference handle{Ref<IInterface>(layer->GetData())};
  // The set travels as a handle number, not as an interface. The reference object behind the
  // handle is local and lives until Perform ends.
  gridProps->SetValue("Dataset", Variant(static_cast<long long>(handle.GetHandle())));
  layer->GetCustomizer()->CustomizeGrid(Ref<IInterface>(grid));
  gridProps->SetValue("РазвернутыйВид", Variant(true));
  gridProps->SetValue("Размеры.ВысотаЗаголовков", Variant(0));
  // 6.
  Ref<TGridColumns> columns = grid->GetColumns();
  // Runs after CustomizeGrid, so the columns judged are those it left. Going backwards keeps the
  // remaining indexes right: removing column 3 of 0 to 4 does not move 0 to 2. Without columns the
  // loop starts at -1 and does nothing.
  for (int i = columns ? columns->Count() - 1 : -1; i >= 0; --i) {
    const TGridColumn& column = columns->Items(i);
    if (std::find(names.begin(), names.end(), column.FieldName()) == names.end())
      columns->Remove(&column);
  }
  grid->ColumnsChanged();
}

void TBuildLayerMaster::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ПозицииШагов", "Мастер", "Слой"});
  Ref<ILayer> layer = Required<ILayer>(ClassName(), params, "Слой", "ILayer");
  Ref<IMasterDlg> wizard = Required<IMasterDlg>(ClassName(), params, "Мастер", "IMasterDlg");
  // 2. Every position ends with ";": a text after the last one is not a position.
  std::vector<std::string> positions;
  const std::string text = params->Get_AsString("ПозицииШагов");
  // Each ";" closes one position: "1;3;" gives "1" and "3", but "1;3" gives only "1".
  for (size_t from = 0, at; (at = text.find(';', from)) != std::string::npos; from = at + 1)
    positions.push_back(text.substr(from, at - from));
  std::vector<std::string> names;
  // An absent or cleared name list selects the default names "Шаг1", "Шаг2" and so on. Names
  // beyond the number of positions are ignored.
  const bool named = params->Exists("ИменаШагов") && !params->Get_Value("ИменаШагов").IsClear();
  if (named) names = Text::CommaTextSplit(params->Get_AsString("ИменаШагов"));
  // A caller's error, told before any step is built.
  if (named && names.size() < positions.size())
    throw EBaseException(ClassName(),
                         "Имён шагов " + std::to_string(names.size()) + ", а позиций шагов " +
                             std::to_string(positions.size()),
                         "Perform");
  // Called for its exception alone. Without this pass a bad third position would be noticed only
  // after two steps had already been added to the wizard.
  for (const std::string& position : positions) Position(ClassName(), position);
  // 1.
  Ref<TStaticSet> data = layer->GetData();
  // Comes after the checks, so a rejected call does not open the layer. A set that is already open
  // keeps its records.
  if (!data || !data->Active()) layer->OpenEmpty();
  // 3. One set for every step: the step controller leaves "Интерфейс" in it.
  Ref<IParamValues> step = TParamValues::Create(
      {{"Слой", Variant(Ref<IInterface>(layer))}, {"Мастер", Variant(Ref<IInterface>(wizard))}});
  Ref<IController> build = Ucontrollersitf::CreateController(Ulayermaster::kBuildStepController);
  Ref<IController> add = Ucontrollersitf::CreateController(TMasterDlgAddStep::RegisteredName);
  for (size_t i = 0; i < positions.size(); ++i) {
    step->Set_Value("Позиция", Variant(positions[i]));
    step->Set_Value("Номер", Variant(static_cast<int>(i + 1)));
    step->Set_Value("Имя", Variant(named ? names[i] : "Шаг" + std::to_string(i + 1)));
    // The adding controller works on the set as the building one left it, so the two calls cannot
    // be swapped. Position, number and name are overwritten on each turn; the layer and the wizard
    // stay the same.
    build->Perform(step);
    add->Perform(step);
  }
}

void TSaveFieldsValue::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Мастер", "Слой"});
  Ref<IMasterDlg> wizard = Required<IMasterDlg>(ClassName(), params, "Мастер", "IMasterDlg");
  Ref<TStaticSet> data = LayerData(ClassName(), params);
  Ref<IParamValues> saved = SavedValues(wizard);
  if (!saved) {
    saved = MakeRef<TParamValues>();
    // Owned by the wizard's cache: it goes with the wizard.
    Supports<IObjectPropsAccessor>(wizard)->SetValue(kSavedValues, Variant(Ref<IInterface>(saved)));
  } else {
    // The set already held by the wizard is reused, and clearing it keeps values of an earlier
    // save from being restored later.
    saved->Clear();
  }
  for (int i = 0; i < data->FieldCount(); ++i) {
    TField* field = data->Fields(i);
    const std::string text = field->AsString();
    // Empty texts are not stored, since restoring reads an absent name as empty. If two fields
    // share a name, the first one with a text wins.
    if (text.empty() || saved->Exists(field->FieldName())) continue;
    saved->Set_Value(field->FieldName(), Variant(text));
  }
}

void TRestoreFieldsValue::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Мастер", "Слой"});
  Ref<IMasterDlg> wizard = Required<IMasterDlg>(ClassName(), params, "Мастер", "IMasterDlg");
  Ref<TStaticSet> data = LayerData(ClassName(), params);
  Ref<IParamValues> saved = SavedValues(wizard);
  // Restoring without an earlier save is an error; going on would empty every field of the record.
  if (!saved)
    throw EBaseException(ClassName(), "Нет списка сохраненных значений полей",
                         "TRestoreFieldsValue");
  for (int i = 0; i < data->FieldCount(); ++i) {
    TField* field = data->Fields(i);
    // A field with no saved text was empty at the time of saving, so anything entered since then
    // is cleared.
    const std::string text =
        saved->Exists(field->FieldName()) ? saved->Get_AsString(field->FieldName()) : "";
    // Equal texts are skipped, so untouched fields are not assigned again. Edit is not called
    // here: TShowMasterMenu has put the record into edit or insert state before showing the
    // wizard.
    if (text != field->AsString()) field->SetAsString(text);
  }
}

void TShowMasterMenu::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Мастер", "Слой"});
  Ref<IMasterDlg> wizard = Required<IMasterDlg>(ClassName(), params, "Мастер", "IMasterDlg");
  Ref<TStaticSet> data = LayerData(ClassName(), params);
  // The keys are the entry numbers: 0 edits and 1 adds, which is what "Индекс" is compared with
  // below.
  params->Set_Value("СписокИмен",
                    Variant(Ref<IInterface>(Ref<IParamValues>(TParamValues::Create(
                        {{"0", Variant("Редактировать")}, {"1", Variant("Добавить")}})))));
  // The menu runs on the caller's own parameter set, so "СписокИмен" has to be in it before this
  // call, and "Индекс" is read from it afterwards.
  Ucontrollersitf::CreateController(kMenuController)->Perform(params);
  const bool add = params->Exists("Индекс") && !params->Get_Value("Индекс").IsClear() &&
                   params->Get_AsInteger("Индекс") == 1;
  // An empty set has no record to edit, so it gets a new one whatever was chosen.
  if (add || data->IsEmpty())
    data->Insert();
  else
    data->Edit();
  // The record is already in insert or edit state when the wizard opens. Nothing is posted or
  // cancelled here once it closes.
  wizard->ShowMasterModal();
}

namespace Ulayermaster {

// A controller without a row in this list is not among those the function hands out for
// registration.
std::vector<Ucontrollerfactory::TControllerRow> ControllerRows() {
  using Ucontrollerfactory::Row;
  return {Row<TSplitFieldsDef>(),  Row<TBuildViewByFields>(),  Row<TBuildLayerMaster>(),
          Row<TSaveFieldsValue>(), Row<TRestoreFieldsValue>(), Row<TShowMasterMenu>()};
}

}  // namespace Ulayermaster
