// Opening a layer: the context the caller and the connected controllers prepare, the restriction
// events turned into a bound where-condition with the joins of dotted fields, the grouping the
// context asks for, and the select through the data access of the layer's database.
#include <algorithm>
#include <atomic>
#include <mutex>

#include "controllers/ObjectBinds.h"
#include "layer-data/JoinQueryManager.h"
#include "layer-data/LayerDataAccess.h"
#include "layer-data/NaturalKeys.h"
#include "layer-data/SystemLayerDataAccess.h"
#include "layer-model/DescriptionSeams.h"
#include "layer-model/LayerHandbookLink.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/MetadataCache.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/conditions/LayerConditionControllers.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LayerJoinLinks.h"
#include "layer-runtime/layer/SystemLayerGeneration.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/manager/LayersManagerServices.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/AdvancedConditionConstructor.h"
#include "platform/events/ConditionController.h"
#include "platform/events/ControllerNames.h"
#include "platform/host/Variables.h"
#include "platform/sql/QueryManager.h"

namespace {

Ref<IInterface> LayerItf(TLayer* layer) {
  return Ref<IInterface>(static_cast<ILayer*>(layer));
}

//! Whether a context variable exists and holds something other than Null, Empty or blanks.
bool VarIsSet(const Ref<IVariables>& vars, const std::string& name) {
  if (!vars || !vars->Exists(name)) return false;
  const Variant v = vars->GetValue(name);
  if (v.IsClear()) return false;
  if (v.IsInterface()) return true;
  return !Text::Trim(v.AsString()).empty();
}

//! Whether a context variable exists and its integer value equals `value`.
bool VarEquals(const Ref<IVariables>& vars, const std::string& name, int value) {
  if (!VarIsSet(vars, name)) return false;
  try {
    return vars->GetValue(name).AsInteger() == value;
  } catch (const std::exception&) {
    return false;
  }
}

//! Whether a context holds a name of the form "$Layer.<field>.Агрегат" or
//! "$Layer.<field>.Группировать" (letter case ignored): most contexts hold none, and asking for
//! both names of every field of the layer costs two look-ups and two texts a field at each open.
bool AsksFieldGrouping(IVariables& context) {
  static constexpr std::string_view kPrefix = "$Layer.";
  static constexpr std::string_view kSuffixes[] = {".Агрегат", ".Группировать"};
  for (int i = 0, n = context.Count(); i < n; ++i) {
    const std::string name = context.GetName(i);
    if (name.size() <= kPrefix.size() ||
        !Text::SameText(std::string_view(name).substr(0, kPrefix.size()), kPrefix))
      continue;
    for (std::string_view suffix : kSuffixes)
      if (name.size() >= kPrefix.size() + suffix.size() &&
          Text::SameText(std::string_view(name).substr(name.size() - suffix.size()), suffix))
        return true;
  }
  return false;
}

//! The first field of a description with a name (letter case ignored); positions the cursor.
bool LocateField(const Ref<ILayerDescription>& description, const std::string& name) {
  if (!description) return false;
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  for (fields->First(); !fields->Eof(); fields->Next())
    if (Text::SameText(fields->FieldName(), name)) return true;
  return false;
}

//! The plain names of a restriction's undotted field operands that are no fields of the layer:
//! they stand for columns of its table (the state and date columns).
std::vector<std::string> UndescribedColumns(const Ref<ILayerDescription>& description,
                                            const Ref<IDocCondition>& condition) {
  std::vector<std::string> names;
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  Uconditions::WalkOperands(condition, [&](const Ref<IConditionOperand>& op) {
    if (op->Get_Kind() != okField || !op->Get_TableAlias().empty()) return;
    const std::string name = op->Get_FieldName();
    if (name.find('.') != std::string::npos || fields->Find(name)) return;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  });
  return names;
}

//! Raises, naming the layer, for the first name that is no column of the layer's table. A
//! table that cannot be probed leaves the caller's own failure to pass.
void CheckTableColumns(const Ref<ILayerDescription>& description,
                       const std::vector<std::string>& names, TQueryManager& queryManager) {
  if (names.empty()) return;
  std::string table = description->TableName();
  if (const size_t dot = table.rfind('.'); dot != std::string::npos) table.erase(0, dot + 1);
  Ref<TMetadataCache> columns = MakeRef<TMetadataCache>();
  std::string missing;
  try {
    for (const std::string& name : names)
      if (!columns->FieldExists(table, name, queryManager)) {
        missing = name;
        break;
      }
  } catch (const std::exception&) {
    return;
  }
  if (!missing.empty())
    throw EBaseException({},
                         "Слой \"" + description->Alias() + "\" не содержит поля \"" + missing +
                             "\", указанного в ограничении",
                         "Open");
}

//! The data access of the further database a layer names (by its context or its table-name
//! prefix), or nullptr when it reads from the main database.
TLayerDataAccess* ExternalDataAccess(TLayersManager* manager, TLayer* layer) {
  if (!manager) return nullptr;
  TLayerDataAccess* access =
      manager->GetLayerAccessForLayer(Ref<ILayer>(static_cast<ILayer*>(layer)));
  if (access == manager->MainDataAccess()) return nullptr;
  if (!access || !access->QueryManager())
    throw EBaseException({}, "TLayer.Open: нет соединения с базой данных", "Open");
  return access;
}

//! The process-wide system-layer reader of each database (its cache lives as long as the
//! process or until the cache reset).
struct TSystemAccessRegistry {
  std::mutex Lock;
  std::map<TQueryManager*, std::pair<Ref<TQueryManager>, std::unique_ptr<TSystemLayerDataAccess>>>
      Items;
};

TSystemAccessRegistry& SystemAccesses() {
  static TSystemAccessRegistry registry;
  return registry;
}

}  // namespace

bool TLayer::IsCalcData() {
  return description_ && Text::SameText(description_->TableName(), "CalcData");
}

bool TLayer::IsLayerDataTable() {
  return description_ && Ulayeritf::IsTableOfLayerDataClass(description_->TableName());
}

void TLayer::SetInnerFilter(const std::string& filter) {
  innerFilter_ = filter;
  ApplyInnerFilter();
}

void TLayer::ApplyInnerFilter() {
  data_->SetFilter(innerFilter_);
  data_->SetFiltered(!innerFilter_.empty());
}

namespace {
std::atomic<uint64_t> systemLayerGeneration{0};
}  // namespace

uint64_t Ulayer::SystemLayerGeneration() {
  return systemLayerGeneration.load();
}

void TLayer::ResetSystemLayerCache() {
  ++systemLayerGeneration;
  TSystemAccessRegistry& registry = SystemAccesses();
  std::lock_guard<std::mutex> guard(registry.Lock);
  for (auto& item : registry.Items) item.second.second->ResetCache();
}

void TLayer::ApplyVersionContext() {
  const bool has = contextParams_->Exists("$Version.Контекст");
  if ((!has && !versionContextApplied_) || !GetLayersManager() || !description_) return;
  TAppliedTypesCache& types = GetLayersManager()->AppliedTypes();
  if (types.ResetAppliedTypes(*description_, description_->ID()) <= 0) return;
  types.ApplyAppliedTypes(*description_,
                          has ? contextParams_->GetValue("$Version.Контекст").AsString() : "-1");
  versionContextApplied_ = has;
  customizer_->RefreshFields(*data_, layerOptions_);
}

void TLayer::CheckCanSave() {
  const std::string alias = description_ ? description_->Alias() : std::string();
  auto text = [&](const std::string& name) {
    return contextParams_ && contextParams_->Exists(name)
               ? Text::Trim(contextParams_->GetValue(name).AsString())
               : std::string();
  };
  if (!text("$GroupClause").empty())
    throw EBaseException("Слой \"" + alias +
                         "\" открыт с группировкой данных, сохранение невозможно!");
  // Rows grouped or aggregated by the select stand for many stored rows: saving them back
  // would overwrite those rows with totals.
  if (!text("$GroupBy.Fields").empty() || openedGrouped_)
    throw EBaseException("Слой \"" + alias +
                         "\" открыт с SQL-группировкой, сохранение невозможно!");
}

void TLayer::BuildGroupBy(const Ref<IVariables>& context, std::string& groupBy,
                          std::map<std::string, std::string>& aggregates) {
  if (context && context->Exists("$GroupBy.Fields"))
    groupBy = Text::Trim(context->GetValue("$GroupBy.Fields").AsString());
  std::vector<std::string> list;
  for (const std::string& item : Text::CommaTextSplit(groupBy)) {
    const std::string name = Text::Trim(item);
    if (!name.empty()) list.push_back(name);
  }
  if (description_ && context && AsksFieldGrouping(*context)) {
    Ref<ILayerFieldsDescription> fields = description_->GetFieldsDescription();
    for (fields->First(); !fields->Eof(); fields->Next()) {
      if (fields->FieldRole() >= 3) continue;
      const std::string name = fields->FieldName();
      const std::string aggregate = "$Layer." + name + ".Агрегат";
      if (context->Exists(aggregate))
        aggregates[Text::FoldCase(name)] = Text::Trim(context->GetValue(aggregate).AsString());
      const std::string group = "$Layer." + name + ".Группировать";
      int grouped = 0;
      if (Ulayerhelpers::GetIntParam(context, group, grouped) && grouped != 0) {
        bool present = false;
        for (const std::string& f : list) present = present || Text::SameText(f, name);
        if (!present) list.push_back(name);
      }
    }
  }
  groupBy.clear();
  for (const std::string& f : list) groupBy += (groupBy.empty() ? "" : ",") + f;
}

void TLayer::BuildQueryFilter(const Ref<IVariables>& context, TSQLCondition& joins,
                              TSQLCondition& filter) {
  std::vector<std::string> tableColumns;
  BuildQueryFilter(context, joins, filter, tableColumns);
}

bool TLayer::BuildQueryFilter(const Ref<IVariables>& context, TSQLCondition& joins,
                              TSQLCondition& filter, std::vector<std::string>& tableColumns,
                              std::string* layerFilter) {
  Ref<IAdvancedConditionConstructor> constructor = GetConditionConstructor();
  auto fire = [&](const std::string& name) -> Ref<IDocCondition> {
    auto event = MakeRef<TConditionEvent>(LayerItf(this), context, 1);
    Ref<IParamValues> params = TParamValues::Create(
        {{"ОписаниеОграничений", Ref<IInterface>(static_cast<IConditionEvent*>(event.get()))},
         {"Контекст", Ref<IInterface>(context)}});
    FireEvent(name, params);
    if (!params->Exists("Результат")) return nullptr;
    return params->Get_AsItf<IDocCondition>("Результат");
  };
  Ref<IDocCondition> taskCondition = fire("ПолучениеОграниченийДляЗадачи");
  Ref<IDocCondition> layerCondition = fire("ПолучениеОграниченийДляСлоя");

  if (taskCondition) Uconditions::SetTableAlias(taskCondition, "lt");
  // Taken before the fields are bound to the table's columns.
  if (layerFilter) *layerFilter = layerCondition ? layerCondition->GetFilterText() : std::string();
  if (layerCondition) {
    // Dotted fields go through the joins of the reference books they name; the rest are the
    // layer's fields, or else columns of its table (the state and date columns).
    TJoinQueryManager joinBuilder(Ulayerjoins::MakeLayerJoinResolver(GetLayersManager()));
    joinBuilder.BuildJoins(description_, layerCondition, joins);
    tableColumns = UndescribedColumns(description_, layerCondition);
    Ulayerdata::BindConditionToLayer(description_, layerCondition);
  }
  if (taskCondition) {
    if (LocateField(description_, "TaskRef")) {
      Ref<IConditionOperand> taskRef =
          constructor->CreateColumnOperand(Ulayerdata::FieldColumn(description_, "TaskRef"));
      taskRef->Set_TableAlias("ld");
      Ref<IDocCondition> isNull = constructor->CreateCondition(11, {Ref<IInterface>(taskRef)});
      taskCondition = constructor->CreateCondition(
          13, {Ref<IInterface>(taskCondition), Ref<IInterface>(isNull)});
      if (Text::UpperCase(joins.Text).find("LAYERTASKS") == std::string::npos)
        joins.Text += " left join LayerTasks lt on (ld.TaskRef = lt.ID)";
    } else {
      taskCondition = nullptr;
    }
  }
  Ref<IDocCondition> combined;
  if (taskCondition && layerCondition)
    combined = constructor->CreateCondition(
        14, {Ref<IInterface>(taskCondition), Ref<IInterface>(layerCondition)});
  else
    combined = taskCondition ? taskCondition : layerCondition;
  // A table of layer data shared by many layers holds this layer's rows under its LayerRef: the
  // select keeps to them itself, whatever the restriction event answered (a script may switch
  // that event off).
  if (IsLayerDataTable() && LocateField(description_, "LayerRef")) {
    Ref<IConditionOperand> layerRef =
        constructor->CreateColumnOperand(Ulayerdata::FieldColumn(description_, "LayerRef"));
    layerRef->Set_TableAlias("ld");
    Ref<IDocCondition> own = constructor->CreateCondition(
        coEqual, {Ref<IInterface>(layerRef),
                  Ref<IInterface>(constructor->CreateConstOperand(Variant(description_->ID())))});
    combined = combined ? constructor->CreateCondition(
                              coAnd, {Ref<IInterface>(own), Ref<IInterface>(combined)})
                        : own;
  }
  filter = combined ? combined->GetSQL(skInterBase) : TSQLCondition{};
  return !Uconditions::NeverHolds(combined);
}

void TLayer::Open(const Ref<IInterface>& context, bool calculate) {
  if (!description_) throw EBaseException({}, "TLayer.Open: у слоя нет описания", "Open");
  // The details of the rows read before belong to those rows.
  CloseDetails();
  extendedContext_ = nullptr;
  if (entityList_) {
    entityList_->Finalize();
    entityList_ = nullptr;
  }
  contextParams_->Clear();
  openedGrouped_ = false;
  if (Ref<IVariables> vars = Supports<IVariables>(context)) {
    contextParams_->AddAll(vars);
    if (VarEquals(contextParams_, "$NSI.History", 1)) {
      Ref<IController> history;
      try {
        history = Ucontrollersitf::CreateController(Ucontrollernames::kHistoryDetailInit);
      } catch (const std::exception&) {
        history = nullptr;  // the history of reference data is optional
      }
      if (history)
        history->Perform(TParamValues::Create(
            {{"Слой", Ref<IInterface>(GetCaptionLayer())}, {"Детализация", LayerItf(this)}}));
    }
    if (VarEquals(contextParams_, "Поправки.ПодключитьАспект", 1)) {
      try {
        Ref<IController> aspect =
            Ucontrollersitf::CreateController(TConnectAspectSimple::RegisteredName);
        if (!aspect) throw EBaseException(TConnectAspectSimple::RegisteredName);
        aspect->Perform(TParamValues::Create(
            {{"ИмяАспекта", "РеестрПоправок.ПоправкиКЗакону.АспектПримененияПоправок"},
             {"Объект", LayerItf(this)}}));
        contextParams_->SetValue("Поправки.ПодключитьАспект", 2);
      } catch (const std::exception&) {
        contextParams_->SetValue("Поправки.ПодключитьАспект", 3);
      }
    }
  }
  FireEvent("ДобавлениеПараметровВКонтектСлоя", TParamValues::Create({{"Слой", LayerItf(this)}}));
  ApplyVersionContext();
  contextParams_->SetValue("$Layer.LayerRef", description_ ? description_->ID() : -1);

  TLayerDataAccess* externalAccess =
      IsCalcData() ? nullptr : ExternalDataAccess(GetLayersManager(), this);
  std::string appliedFilter;  // the filter text of the restriction the select applies
  // A calculation's records get their keys after it: room for them as the records are made.
  Unaturalkeys::ExpectKeys(description_, *data_);
  if (IsCalcData()) {
    data_->Close();
    data_->Open();
  } else if (!externalAccess && useSystemCache_ && description_ &&
             description_->LayerType() >= 99000000 && IsLayerDataTable() &&
             !Uprojectutils::IsWorkplaceServer()) {
    Ref<TQueryManager> qm = customizer_->GetQueryManager();
    if (!qm) throw EBaseException({}, "TLayer.Open: нет соединения с базой данных", "Open");
    TSystemAccessRegistry& registry = SystemAccesses();
    std::lock_guard<std::mutex> guard(registry.Lock);
    auto& item = registry.Items[qm.get()];
    if (!item.second) item = {qm, std::make_unique<TSystemLayerDataAccess>(qm.get())};
    item.second->OpenData(description_, *data_);
  } else {
    TLayerSelectRequest request;
    std::vector<std::string> tableColumns;
    try {
      request.NoRows = !BuildQueryFilter(contextParams_, request.Joins, request.Filter,
                                         tableColumns, &appliedFilter);
      BuildGroupBy(contextParams_, request.GroupFields, request.Aggregates);
    } catch (...) {
      // The messages of the restriction builders name the layer; rows of an earlier open must
      // not stay visible as if this restriction had selected them.
      data_->Close();
      throw;
    }
    if (VarEquals(contextParams_, "ГруппироватьДанные", 1)) {
      request.Grouping = true;
    } else if (contextParams_->Exists("СписокПолейДляВыборки")) {
      request.Fields = contextParams_->GetValue("СписокПолейДляВыборки").AsString();
    }
    openedGrouped_ =
        request.Grouping || !Text::Trim(request.GroupFields).empty() || !request.Aggregates.empty();
    Ref<TQueryManager> qm = customizer_->GetQueryManager();
    TLayerDataAccess access(qm.get());
    TLayerDataAccess& reader = externalAccess ? *externalAccess : access;
    try {
      reader.OpenData(description_, *data_, request);
    } catch (...) {
      data_->Close();
      // A restriction on a name that is neither a field nor a column of the table fails in the
      // server; the layer names it instead of the server's bare message.
      if (TQueryManager* server = reader.QueryManager())
        CheckTableColumns(description_, tableColumns, *server);
      throw;
    }

    Ref<IInterface> entityManager = GetEntityManager();
    Ref<ILayersEntityManager> manager = Supports<ILayersEntityManager>(entityManager);
    if (manager && ownerEntityManager_.Expired() &&
        !description_->GetFieldsDescription()->NamesChanged() &&
        !contextParams_->Exists("$Solver.НеРегистрироватьВнешнийСлой"))
      manager->AddOpenLayer(GetEntityStub());
  }
  calculated_ = false;
  if (privateEntityManager_)
    if (Ref<IRefreshable> refreshable = Supports<IRefreshable>(entityManager_))
      refreshable->Refresh();
  if (calculate && !contextParams_->Exists("СписокПолейДляВыборки")) {
    // Grouped rows hold aggregates, which the post-filter would read instead of the rows the
    // select restricted.
    selectRestriction_ = openedGrouped_ ? std::string() : appliedFilter;
    try {
      CalculateAll();
    } catch (...) {
      selectRestriction_.clear();
      throw;
    }
    selectRestriction_.clear();
  }
  // A layer of another entity manager keeps no solve context after its open.
  if (!ownerEntityManager_.Expired()) solveContext_ = nullptr;
  ApplyInnerFilter();
  // Handlers connected from metadata have no container: the layer reaches them as "Слой", as it
  // does when the solver fires the same event. The solver fires it itself for a source it
  // opens, after calculating it.
  if (suppressAfterOpen_ == 0)
    FireEvent("ПослеОткрытияДанныхСлоя", TParamValues::Create({{"Слой", LayerItf(this)}}));

  if (contextParams_->Exists("$GroupClause")) {
    const std::string clause = Text::Trim(contextParams_->GetValue("$GroupClause").AsString());
    if (!clause.empty()) {
      auto copy = MakeRef<TStaticSet>();
      copy->SetCachedUpdates(true);
      copy->AssignFields(*data_);
      copy->Open();
      copy->PumpData(*data_);
      data_->Clear();
      data_->GroupData(*copy, "insert=true;" + clause);
    }
  }
}

void TLayer::OpenEmpty() {
  if (entityList_) {
    entityList_->Finalize();
    entityList_ = nullptr;
  }
  contextParams_->Clear();
  openedGrouped_ = false;
  FireEvent("ДобавлениеПараметровВКонтектСлоя", TParamValues::Create({{"Слой", LayerItf(this)}}));
  contextParams_->SetValue("$Layer.LayerRef", description_ ? description_->ID() : -1);
  const Ref<IInterface> queryManager = data_->QueryManager();
  data_->SetQueryManager(nullptr);
  data_->Close();
  data_->Open();
  data_->SetQueryManager(queryManager);
  if (Ulayerutils::GetMetadataCache() && description_) {
    try {
      if (Ref<TQueryManager> qm = customizer_->GetQueryManager())
        Ulayerdataaccess::CheckLayerFieldsInDatabase(description_, *qm, true);
    } catch (const std::exception&) {
      // The check only marks missing columns; an empty layer is usable without it.
    }
  }
}

namespace Ulayer {

void RegisterLayerConditions() {
  Ulayerconditions::RegisterLayerConditionControllers();
  Ulayerconditions::SetReferencedLayerResolver([](const Ref<ILayer>& layer,
                                                  const std::string& fieldName, int fieldType,
                                                  const std::string& clsName) -> Ref<ILayer> {
    if (!layer) return nullptr;
    // A reference leads to the layer of its reference book; a field whose linked field is
    // no reference book leads nowhere.
    if (fieldType == 13) {
      Ref<ILayerCustomizer> customizer = layer->GetCustomizer();
      Ref<ILayerHandbookObject> book =
          customizer ? Supports<ILayerHandbookObject>(customizer->GetLinkedFieldInfo(fieldName))
                     : nullptr;
      return book ? book->GetHandbookLayer() : nullptr;
    }
    // A detail leads to the prototype of the layer its classifier name holds.
    TLayersManager* manager = layer->GetLayersManager();
    const std::string alias = Text::Trim(clsName);
    if (!manager || alias.empty()) return nullptr;
    try {
      return manager->GetPrototype(Variant(alias));
    } catch (const EBaseException&) {
      return nullptr;  // the nested restriction reports the missing layer as no sender
    }
  });
  Ulayerconditions::SetMultiVersionAliasesReader(
      [](const Ref<ILayer>& layer) -> std::vector<std::string> {
        std::vector<std::string> aliases;
        TLayersManager* manager = layer ? layer->GetLayersManager() : nullptr;
        if (!manager) return aliases;
        Ref<ILayer> descriptions = manager->CreateLayer(Variant("Платформа.Слои.ОписанияСлоев"));
        auto* object = dynamic_cast<TLayer*>(descriptions.get());
        if (!object) return aliases;
        object->Open();
        Ref<TStaticSet> data = object->GetData();
        data->SetFilter("(Многоверсионный<>0) AND ((Многобюдж=0) or (Многобюдж IS NULL))");
        data->SetFiltered(true);
        for (data->First(); !data->Eof(); data->Next())
          aliases.push_back(data->FieldByName("АлиасСлоя")->AsString());
        data->SetFiltered(false);
        return aliases;
      });
}

}  // namespace Ulayer
