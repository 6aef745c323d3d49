// The controllers the layers manager connects once to every prototype: a layer made from a
// prototype copies them, so every working layer of that kind restricts, passes parameters,
// saves and checks its senders the same way. Also the summing fields of generalized layers and
// the controller that clears "SenderID_forCheck" of changed rows before a header saves.
#include "controllers/ABLController.h"
#include "controllers/ControllerConnections.h"
#include "controllers/ObjectBinds.h"
#include "layer-data/LayerSaveQueries.h"
#include "layer-data/NaturalKeys.h"
#include "layer-model/DescriptionSeams.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerRegisterDef.h"
#include "layer-model/LayerUtils.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/conditions/LayerAssignParamsControllers.h"
#include "layer-runtime/conditions/LayerConditionControllers.h"
#include "layer-runtime/conditions/LayerRightsService.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/manager/PrototypeConnector.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Logging.h"

#include <functional>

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
constexpr const char* kConnectAspectsController = TConnectAspectsController::RegisteredName;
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

namespace {

//! When a row of the standard controllers applies.
enum TStandardWhen {
  swLayerData,        //!< a table of layer data that is not CalcData
  swLayerDataRights,  //!< as swLayerData, in system types 1, 2 and 4
  swMultiBudget,      //!< several budgets and not CalcData
  swAlways,
  swNotWorkplaceServer,
  swConstantRestrictions,  //!< the constant-restrictions layer exists and this is another layer
  swBudgetSystem,          //!< system type 1
};

//! One row of the standard controllers: a controller connected to an event, or a connection
//! procedure of its own (Event empty).
struct TStandardRow {
  TStandardWhen When;
  const char* Event;
  std::function<Ref<IController>()> Make;
  std::function<void(TLayersManager&, const Ref<ILayer>&)> Connect;
};

template <class T>
TStandardRow On(TStandardWhen when, const char* event) {
  return {when, event, [] { return New<T>(); }, nullptr};
}

//! A row that hands the prototype to the connector installed or registered under `name`.
TStandardRow Connector(TStandardWhen when, const char* name) {
  return {when, "", nullptr, [name](TLayersManager&, const Ref<ILayer>& layer) {
            if (Ref<IPrototypeConnector> connector = Uprototypeconnector::Registered(name))
              connector->ConnectToPrototype(layer);
          }};
}

//! A row that hands the prototype to a connector every manager needs: a process without it
//! raises, naming it.
TStandardRow RequiredConnector(TStandardWhen when, const char* name) {
  return {when, "", nullptr, [name](TLayersManager&, const Ref<ILayer>& layer) {
            Ref<IPrototypeConnector> connector = Uprototypeconnector::Registered(name);
            if (!connector)
              throw EBaseException(std::string("TLayersManager.ConnectStandardLayerControllers: "
                                               "не зарегистрирован соединитель \"") +
                                   name + "\"");
            connector->ConnectToPrototype(layer);
          }};
}

const std::vector<TStandardRow>& StandardRows() {
  static const std::vector<TStandardRow> rows = {
      On<TStateConditionController>(swLayerData, kRestrictionsEvent),
      On<TStatesGetTaskCondition>(swLayerData, kRestrictionsEvent),
      // The rows of the facial accounts the user holds, and the check of the accounts a save
      // writes (the facial-account service connects them).
      Connector(swLayerData, Uprototypeconnector::kFacialAccRights),
      On<TDateOpenConditionController>(swLayerData, kRestrictionsEvent),
      // Every insert and modification computes the record's natural key before it is written.
      On<TCreateInsertQueryCreateNaturalKeyForLayer>(swLayerData, "ФормированиеЗапросовНаВставку"),
      On<TCreateInsertQueryCreateNaturalKeyForLayer>(swLayerData,
                                                     "ФормированиеЗапросовНаИзменение"),
      // (The check before a save that writes no record of another facial account, in system
      // types 1, 2 and 4, is connected with the restriction above, as the first of the checks
      // before a save.)
      On<TBudgetConditionController>(swMultiBudget, kRestrictionsEvent),
      On<TBudgetInitController>(swMultiBudget, "НоваяЗапись"),
      On<TLayerFieldsConditionController>(swAlways, kRestrictionsEvent),
      On<TDummyDeleteConditionController>(swAlways, kRestrictionsEvent),
      On<TUserConditionController>(swAlways, kRestrictionsEvent),
      On<TLayerFieldsAssignParamsController>(swAlways, kAssignParamsEvent),
      On<TDateAssignParamsController>(swAlways, kAssignParamsEvent),
      On<TStateAssignParamsController>(swAlways, kAssignParamsEvent),
      On<TRejectDocAssignParamsController>(swAlways, kAssignParamsEvent),
      On<TTaskFacialAccClsAssignParamsController>(swAlways, kAssignParamsEvent),
      On<TUserAssignParamsController>(swAlways, kAssignParamsEvent),
      On<TStatesAssignParamsController>(swAlways, kAssignParamsEvent),
      Connector(swAlways, Uprototypeconnector::kVersionListeners),
      {swNotWorkplaceServer, "", nullptr,
       [](TLayersManager& manager, const Ref<ILayer>& layer) {
         if (Ref<ILayerDescription> description = layer->GetDescription())
           Uablcontroller::ConnectLayerScriptHandlers(manager.GetProject(), description->Alias(),
                                                      Ref<IConnectionPoints>(layer));
       }},
      RequiredConnector(swAlways, Uprototypeconnector::kModificationHandlers),
      {swAlways, "", nullptr,
       [](TLayersManager&, const Ref<ILayer>& layer) {
         Ulayersave::ConnectLayerSaveQueryControllers(Ref<IConnectionPoints>(layer),
                                                      layer->GetDescription());
       }},
      // The rows a user may see by the rights on the layer, the saves of rows he may change,
      // and the rights layers saved by an administrator only (the rights service connects them).
      {swAlways, "", nullptr,
       [](TLayersManager&, const Ref<ILayer>& layer) {
         if (Ref<ILayerRightsService> rights = Ulayerrightsservice::Registered())
           rights->ConnectRightsControllers(layer);
       }},
      On<TConstantConditionController>(swConstantRestrictions, kRestrictionsEvent),
      Connector(swAlways, Uprototypeconnector::kCalcPipe),
      On<TUpdateSenderIDController>(swBudgetSystem, "ДоСохраненияИзменений"),
      // The saves of layers bound to a workflow scheme check the moves they write.
      Connector(swAlways, Uprototypeconnector::kTransitionSaveGuard),
  };
  return rows;
}

}  // namespace

void TLayersManager::ConnectStandardLayerControllers(const Ref<ILayer>& Layer) {
  Ref<ILayerDescription> description = Layer->GetDescription();
  const std::string table = description ? description->TableName() : std::string();
  const bool calcData = Text::SameText(table, "CalcData");
  const bool layerData = !table.empty() && Ulayeritf::IsTableOfLayerDataClass(table);
  const uint8_t systemType = Uprojectutils::GetSystemType();
  auto applies = [&](TStandardWhen when) {
    switch (when) {
      case swLayerData:
        return layerData && !calcData;
      case swLayerDataRights:
        return layerData && !calcData && (systemType == 1 || systemType == 2 || systemType == 4);
      case swMultiBudget:
        return Ulayerutils::IsMultiBudgetEnabled() && !calcData;
      case swAlways:
        return true;
      case swNotWorkplaceServer:
        return !Uprojectutils::IsWorkplaceServer();
      case swConstantRestrictions:
        return ConstantRestrictionsLayerExists() &&
               !(description && Text::SameText(description->Alias(), kConstantRestrictionsLayer));
      case swBudgetSystem:
        return systemType == Uprojectutils::stBudget;
    }
    return false;
  };
  for (const TStandardRow& row : StandardRows()) {
    if (!applies(row.When)) continue;
    if (row.Make) Layer->ConnectController(row.Event, row.Make());
    if (row.Connect) row.Connect(*this, Layer);
  }
}

bool TLayersManager::ConstantRestrictionsLayerExists() {
  // One look-up per cache generation: an absent layer does not reload the aliases for every
  // prototype.
  if (constantRestrictionsLayer_ < 0)
    constantRestrictionsLayer_ = GetLayerIDByAlias(kConstantRestrictionsLayer, true) != -1 ? 1 : 0;
  return constantRestrictionsLayer_ == 1;
}

void TLayersManager::ConnectFixedLineControllers(const Ref<ILayer>& Layer) {
  if (Ref<IPrototypeConnector> fixedLines =
          Uprototypeconnector::Registered(Uprototypeconnector::kFixedLines))
    fixedLines->ConnectToPrototype(Layer);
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
