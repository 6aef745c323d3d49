// The controllers the layers manager connects once to every prototype: a layer made from a
// prototype copies them, so every working layer of that kind restricts, passes parameters,
// saves and checks its senders the same way. Also the summing fields of generalized layers and
// the controller that clears "SenderID_forCheck" of changed rows before a header saves.
#include "controllers/ABLController.h"
#include "controllers/ControllerConnections.h"
#include "layer-controllers/LayerAssignParamsControllers.h"
#include "layer-controllers/LayerConditionControllers.h"
#include "layer-data/LayerSaveQueries.h"
#include "layer-data/NaturalKeys.h"
#include "layer-model/DescriptionSeams.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerRegisterDef.h"
#include "layer-model/LayerUtils.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/Layer.h"
#include "layer-runtime/LayersManager.h"
#include "layer-runtime/VersionSelection.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"

namespace {

//! The restriction event of layers.
constexpr const char* kRestrictionsEvent = "ПолучениеОграниченийДляСлоя";
//! The parameter-passing event of layers.
constexpr const char* kAssignParamsEvent = "ПередачаПараметров";
//! The layer of constant restrictions: it never restricts itself.
constexpr const char* kConstantRestrictionsLayer = "Платформа.Слои.ОписаниеПостоянныхОграничений";
//! The rows connecting child layers to generalized ones.
constexpr const char* kChildLayersLayer = "Платформа.Слои.ОписаниеПодключенияСлоевПотомков";
//! The controller that creates and connects a component's aspects.
constexpr const char* kConnectAspectsController =
    "Платформа.Компоненты.Соединения.ПодключитьАспекты";
//! The field a header's rows carry their sender check in.
constexpr const char* kSenderCheckField = "SenderID_forCheck";

//! A new controller of class T as an IController.
template <class T>
Ref<IController> New() {
  return Ref<IController>(MakeRef<T>());
}

//! The system entity manager's list of a system layer; raises when there is no such manager.
Ref<TLayerEntityList> SystemList(const std::string& alias) {
  Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager();
  if (!manager) throw EBaseException("TLayersManager: нет менеджера системных слоев для " + alias);
  return manager->GetEntityList(alias);
}

//! The text of an entity's field ("" for null).
std::string EntityText(const Ref<IEntity>& entity, const std::string& field) {
  Variant value;
  entity->GetFieldValue(field, value);
  return value.IsClear() ? std::string() : value.AsString();
}

//! Clears a flag when the scope ends, also on failure.
class TFlagScope {
 public:
  explicit TFlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~TFlagScope() { flag_ = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

void TLayersManager::ConnectStandardLayerControllers(const Ref<ILayer>& Layer) {
  Ref<ILayerDescription> description = Layer->GetDescription();
  const std::string table = description ? description->TableName() : std::string();
  const bool calcData = Text::SameText(table, "CalcData");
  const bool layerData = !table.empty() && Ulayeritf::IsTableOfLayerDataClass(table);
  const uint8_t systemType = Uprojectutils::GetSystemType();

  // Not built yet, so not connected: the facial-account rights restriction and rights check,
  // the amendment handlers and the calculation-pipe description.
  if (layerData && !calcData) {
    // Every insert and modification computes the record's natural key before it is written.
    Layer->ConnectController("ФормированиеЗапросовНаВставку",
                             New<TCreateInsertQueryCreateNaturalKeyForLayer>());
    Layer->ConnectController("ФормированиеЗапросовНаИзменение",
                             New<TCreateInsertQueryCreateNaturalKeyForLayer>());
    Layer->ConnectController(kRestrictionsEvent, New<TStateConditionController>());
    Layer->ConnectController(kRestrictionsEvent, New<TStatesGetTaskCondition>());
    Layer->ConnectController(kRestrictionsEvent, New<TDateOpenConditionController>());
  }
  if (Ulayerutils::IsMultiBudgetEnabled() && !calcData) {
    Layer->ConnectController(kRestrictionsEvent, New<TBudgetConditionController>());
    Layer->ConnectController("НоваяЗапись", New<TBudgetInitController>());
  }
  Layer->ConnectController(kRestrictionsEvent, New<TLayerFieldsConditionController>());
  Layer->ConnectController(kRestrictionsEvent, New<TDummyDeleteConditionController>());
  Layer->ConnectController(kRestrictionsEvent, New<TUserConditionController>());
  Layer->ConnectController(kAssignParamsEvent, New<TLayerFieldsAssignParamsController>());
  Layer->ConnectController(kAssignParamsEvent, New<TDateAssignParamsController>());
  Layer->ConnectController(kAssignParamsEvent, New<TStateAssignParamsController>());
  Layer->ConnectController(kAssignParamsEvent, New<TRejectDocAssignParamsController>());
  Layer->ConnectController(kAssignParamsEvent, New<TTaskFacialAccClsAssignParamsController>());
  Layer->ConnectController(kAssignParamsEvent, New<TUserAssignParamsController>());
  Layer->ConnectController(kAssignParamsEvent, New<TStatesAssignParamsController>());
  Uversionselection::ConnectVersionListeners(Layer);
  if (!Uprojectutils::IsWorkplaceServer() && description)
    Uablcontroller::ConnectLayerScriptHandlers(project_, description->Alias(),
                                               Ref<IConnectionPoints>(Layer));
  Ulayersave::ConnectLayerSaveQueryControllers(Ref<IConnectionPoints>(Layer), description);
  if (GetLayerIDByAlias(kConstantRestrictionsLayer, true) != -1 &&
      !(description && Text::SameText(description->Alias(), kConstantRestrictionsLayer)))
    Layer->ConnectController(kRestrictionsEvent, New<TConstantConditionController>());
  if (systemType == Uprojectutils::stBudget)
    Layer->ConnectController("ДоСохраненияИзменений", New<TUpdateSenderIDController>());
}

void TLayersManager::ConnectComponentHandlers(const Ref<ILayer>& Layer) {
  if (connectingHandlers_ || !LayerExists(Ulayerdefs::kHandlerConnectionsAlias)) return;
  Ref<ILayerDescription> description = Layer->GetDescription();
  if (!description) return;
  const int kind = description->LayerType() / 10000;
  // The layers of the component metadata itself get no component handlers.
  if (kind >= 9900 && kind <= 9902) return;
  TFlagScope connecting(connectingHandlers_);

  const std::string alias = description->Alias();
  const Ref<IInterface> source(Layer);
  Ref<IList> made;
  // The object name is compared as the list's own filter would: ignoring case, as a whole.
  const std::string objectName = "Слои:" + alias;
  Ref<TLayerEntityList> handlers = SystemList(Ulayerdefs::kHandlerConnectionsAlias);
  Ref<TArrayList> selected = MakeRef<TArrayList>();
  for (int i = 0; i < handlers->Size(); ++i) {
    Ref<IEntity> entity = Supports<IEntity>(handlers->Get(i));
    if (entity && entity->HasField("ИмяОбъекта") &&
        Text::SameText(EntityText(entity, "ИмяОбъекта"), objectName))
      selected->Add(handlers->Get(i));
  }
  Ucontrollerconnections::ConnectControllers(source, nullptr, Ref<IList>(selected), false, "",
                                             made);

  Ref<ILayersHandbookLCDef> definition;
  if (!SystemList(Ulayerdefs::kLayerDescriptionsAlias)
           ->FindByKey("АлиасСлоя", Variant(alias), definition) ||
      !definition)
    return;
  Ucontrollerconnections::ConnectControllers(source, nullptr, definition->HandlerConnections(),
                                             false, "", made);
  Ref<IList> aspects = definition->AspectConnections();
  // Without aspect connections the aspect controller would make nothing.
  if (!aspects || aspects->Size() == 0) return;
  Ucontrollersitf::CreateController(kConnectAspectsController)
      ->Perform(TParamValues::Create({{"Аспекты", Variant(Ref<IInterface>(aspects))},
                                      {"Объект", Variant(source)},
                                      {"Владелец", Variant(source)}}));
}

void TLayersManager::ConnectChildLayers(const Ref<ILayerDescription>& Description,
                                        const std::string& Alias) {
  Ref<TLayerEntityList> list = SystemList(kChildLayersLayer);
  const std::string defaultKeys = "ID," + Description->GetFieldList();
  // The rows of the parent are picked by comparing the alias, not by a filter text made of it.
  struct TChildRow {
    std::string Child, Keys, Mapping, Filter;
  };
  std::vector<TChildRow> rows;
  for (int i = 0; i < list->Size(); ++i) {
    Ref<IEntity> entity = Supports<IEntity>(list->Get(i));
    if (!entity || !Text::SameText(EntityText(entity, "АлиасСлоя"), Alias)) continue;
    rows.push_back({EntityText(entity, "АлиасСлояПотомка"), Text::Trim(EntityText(entity, "Ключи")),
                    Text::Trim(EntityText(entity, "Маппинг")),
                    Text::Trim(EntityText(entity, "Фильтр"))});
  }
  for (const TChildRow& row : rows) {
    const bool plain = row.Keys.empty() && row.Mapping.empty();
    AddChildLayerField(Description->GetFieldsDescription(), row.Child,
                       row.Keys.empty() ? defaultKeys : row.Keys, plain, row.Filter, row.Mapping);
  }
}

void TLayersManager::AddChildLayerField(const Ref<ILayerFieldsDescription>& Fields,
                                        const std::string& Child, const std::string& Keys,
                                        bool Plain, const std::string& Filter,
                                        const std::string& Mapping) {
  const std::string n = std::to_string(GetLayerIDByAlias(Child, true));
  const std::string name = "LayerRef_" + n;
  const std::string mapping = Mapping + (Mapping.empty() ? "" : ";") + name + "=" + n;
  Fields->Append();
  Fields->SetFieldName(name);
  Fields->SetDisplayLabel(name);
  Fields->SetFieldType(4);
  Fields->SetFieldRole(3);
  Fields->SetAggregateFunc("sum");
  Fields->SetFormula(Text::Format("ВзятьИзСингл(\"%s\",\"%s\",\"%s\",1,\"%s\",-1)",
                                  {Child, mapping, Keys, Filter}));
  Fields->SetFieldPosition(990000000);
  Fields->SetWidth(90);
  if (!Plain) Fields->SetReadOnly(true);
  Fields->Post();
}

void TUpdateSenderIDController::Perform(const Ref<IParamValues>& Params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), Params, {"Слой"});
  Ref<ILayer> layer = Params->Get_AsItf<ILayer>("Слой");
  if (!layer) return;
  Ref<TStaticSet> data = layer->GetData();
  if (layer->GetCaptionLayer() || !data || !data->Active()) return;
  TField* check = data->FindField(kSenderCheckField);
  if (!check || data->RecordCount() == 0) return;

  const std::string filter = data->Filter();
  const TRecordHandle position = data->GetBookmark();
  data->BeginUpdate();
  data->DisableControls();
  data->DisableEvents({evOperations, evDataEvents, evFieldEvents});
  auto restore = [&] {
    data->EnableEvents({evOperations, evDataEvents, evFieldEvents});
    data->SetFilter(filter);
    if (position && data->BookmarkValid(position)) data->GotoBookmark(position);
    data->EnableControls();
    data->EndUpdate();
  };
  try {
    // Rows hidden by the filter may have changed too.
    data->SetFilter("");
    // Changes of a row's details are not seen here yet: details come with their own layer
    // support, and until then only the row's own changes count.
    for (data->First(); !data->Eof(); data->Next()) {
      if (check->IsNull() || check->AsString().empty()) continue;
      if (data->State() == dsEdit || data->State() == dsInsert) data->Post();
      if (data->UpdateStatus() != usModified) continue;
      data->Edit();
      check->Clear();
      data->Post();
    }
  } catch (...) {
    if (data->State() == dsEdit || data->State() == dsInsert) data->Cancel();
    restore();
    throw;
  }
  restore();
}
