// The layers manager's alias table, prototypes and layer creation.
#include <atomic>
#include <tuple>

#include "layer-data/LayerSaveQueries.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/conditions/LayerConditionControllers.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LayersFactory.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/sql/QueryManager.h"

namespace {

//! The select of the alias table. "Alias" is upper-cased here, by the rule lookups and registered
//! prototypes use (and without the engine loading its Unicode library for Upper()).
constexpr const char* kAliasSql = "select ID, Alias, Alias as TextAlias from Layers";
//! What tells whether the table of layers gained or lost a row since the alias table was read.
constexpr const char* kAliasStampSql = "select count(*), max(ID) from Layers";

//! Reads the alias table, "Alias" upper-cased and indexed.
void ReadAliasTable(TStaticSet& table, const Ref<IInterface>& queryManager) {
  table.SetQueryManager(queryManager);
  table.SetSQL(kAliasSql);
  table.Open();
  TSector* upper = table.FieldByName("Alias")->Sector();
  for (TRecordBuffer record : table.Relation().Records())
    upper->SetBufString(record, Text::UpperCase(upper->GetBufText(record)));
  table.SetIndexFieldNames("Alias");
}

//! The process's counter of temporary layer identifiers.
std::atomic<int> temporaryLayerID{-10000};

//! The alias of a layer's description ("" without one).
}  // namespace

int NewTemporaryLayerID() {
  return --temporaryLayerID;
}

std::optional<TLayersManager::TAliasTableStamp> TLayersManager::AliasTableStamp() {
  const Ref<TQueryManager> queryManager = GetQueryManager();
  if (!queryManager || !queryManager->Connected()) return std::nullopt;
  TAliasTableStamp stamp;
  stamp.Writes = queryManager->WritesInto("Layers");
  Ref<TStaticSet> row = queryManager->OpenQuery(kAliasStampSql);
  if (row->IsEmpty()) return std::nullopt;
  row->First();
  stamp.Count = row->Fields(0)->IsNull() ? 0 : row->Fields(0)->AsInteger();
  stamp.MaxID = row->Fields(1)->IsNull() ? 0 : row->Fields(1)->AsInteger();
  return stamp;
}

int TLayersManager::GetLayerIDByAlias(const std::string& Alias, bool Reload) {
  TStaticSet& table = *aliasTable_;
  if (!table.Active()) {
    // Taken before the read: a change that comes between them only costs one more read.
    aliasTableStamp_ = AliasTableStamp();
    ReadAliasTable(table, queryManager_);
  }
  if (table.FindKey({Variant(Text::UpperCase(Alias))})) return table.FieldByName("ID")->AsInteger();
  if (!Reload) return -1;
  // Names that are no layer are asked for often (every class name the registry does not know
  // reaches the layers' factory): while the table of layers is unchanged, the read one answers.
  const std::optional<TAliasTableStamp> stamp = AliasTableStamp();
  if (stamp && stamp == aliasTableStamp_) return -1;
  // Rows of run-time prototypes are not in the database: they survive the reload.
  std::vector<std::tuple<int, std::string, std::string>> kept;
  for (table.First(); !table.Eof(); table.Next())
    if (table.FieldByName("ID")->AsInteger() < 0)
      kept.emplace_back(table.FieldByName("ID")->AsInteger(),
                        table.FieldByName("Alias")->AsString(),
                        table.FieldByName("TextAlias")->AsString());
  table.Close();
  ReadAliasTable(table, queryManager_);
  aliasTableStamp_ = stamp;
  const int id = table.FindKey({Variant(Text::UpperCase(Alias))})
                     ? static_cast<int>(table.FieldByName("ID")->AsInteger())
                     : -1;
  for (const auto& [keptID, upper, text] : kept) {
    if (table.FindKey({Variant(upper)})) continue;
    table.Append();
    table.FieldByName("ID")->SetAsInteger(keptID);
    table.FieldByName("Alias")->SetAsString(upper);
    table.FieldByName("TextAlias")->SetAsString(text);
    table.Post();
  }
  return id;
}

Ref<IList> TLayersManager::GetLayerAliases() {
  if (!aliasTable_->Active()) GetLayerIDByAlias("", false);
  Ref<TArrayList> list = MakeRef<TArrayList>();
  TStaticSet& table = *aliasTable_;
  for (table.First(); !table.Eof(); table.Next())
    list->Add(Ucorebase::PackValue(Variant(table.FieldByName("TextAlias")->AsString())));
  return list;
}

Ref<ILayer> TLayersManager::FindPrototype(const Variant& IdOrAlias) {
  const bool byAlias = IdOrAlias.IsString();
  for (int i = 0; i < prototypes_->Size(); ++i) {
    Ref<ILayer> prototype = Supports<ILayer>(prototypes_->Get(i));
    if (!prototype) continue;
    if (byAlias ? Text::SameText(LayerAliasOf(prototype), IdOrAlias.AsString())
                : prototype->LayerID() == IdOrAlias.AsInteger())
      return prototype;
  }
  return nullptr;
}

Ref<ILayer> TLayersManager::GetPrototype(const Variant& IdOrAlias) {
  if (Ref<ILayer> prototype = FindPrototype(IdOrAlias)) return prototype;
  if (IdOrAlias.IsString()) return AddPrototype(IdOrAlias.AsString());
  return AddPrototypeByID(IdOrAlias.AsInteger());
}

Ref<ILayer> TLayersManager::AddPrototype(const std::string& Alias) {
  const int id = GetLayerIDByAlias(Alias, true);
  if (id == -1)
    throw EBaseException(
        Text::Format("TLayersManager.AddPrototype: не найдено описание слоя \"%s\"", {Alias}));
  return AddPrototypeByID(id);
}

Ref<ILayer> TLayersManager::AddPrototypeByID(int ID) {
  Ref<ILayerDescription> description = LoadLayerDescription(ID, true);
  // A layer without a description row would stand as an empty prototype of no table at all.
  if (description->GetDataSet()->IsEmpty())
    throw EBaseException(Text::Format(
        "TLayersManager.AddPrototypeByID: не найдено описание слоя с идентификатором %s",
        {std::to_string(ID)}));
  Ref<ILayer> prototype(TLayer::Create(description, 0, 1).get());
  // Layers made from the prototype copy its connections, so they get these controllers too.
  if (description->IsGeneralized()) ConnectChildLayers(description, description->Alias());
  ConnectStandardLayerControllers(prototype);
  ConnectFixedLineControllers(prototype);
  ConnectComponentHandlers(prototype);
  prototypes_->Add(Ref<IInterface>(prototype));
  return prototype;
}

Ref<ILayerDescription> TLayersManager::LoadLayerDescription(int ID, bool ApplyAppliedTypes) {
  const Ref<TQueryManager> queryManager = GetQueryManager();
  // One read of all layers and fields per cache generation; each layer is copied out of it.
  Ref<TLayerDescription> description = TLayerDescription::CreateFrom(GetDescriptionTemplate(), ID);
  if (description->GetDataSet()->RecordCount() == 0) {
    // A layer stored after the template was read: its own read finds it without waiting for
    // RefreshCache.
    description = MakeRef<TLayerDescription>();
    description->SetQueryManager(queryManager);
    description->Open(ID);
  } else {
    description->SetQueryManager(queryManager);
    description->GetFieldsDescription()->SetQueryManager(queryManager);
  }
  if (ApplyAppliedTypes) appliedTypes_->ApplyAppliedTypes(*description, "-1");
  return Ref<ILayerDescription>(description);
}

Ref<ILayer> TLayersManager::RegisterPrototype(const Ref<ILayerDescription>& Description,
                                              bool Replace, bool ConnectComponentHandlers) {
  if (!Description)
    throw EBaseException("TLayersManager.RegisterPrototype: описание слоя не задано");
  const std::string alias = Description->Alias();
  for (const Variant& key : {Variant(Description->ID()), Variant(alias)}) {
    Ref<ILayer> listed = FindPrototype(key);
    if (!listed) continue;
    if (!Replace)
      throw EBaseException(Text::Format(
          "TLayersManager.RegisterPrototype: прототип с идентификатором %s уже зарегистрирован.",
          {VarToStr(key)}));
    prototypes_->Remove(Ref<IInterface>(listed));
    solver_->ForgetLayer(listed->LayerID());
  }
  Ref<ILayer> prototype(TLayer::Create(Description, 0, 1).get());
  ConnectStandardLayerControllers(prototype);
  ConnectFixedLineControllers(prototype);
  if (ConnectComponentHandlers) this->ConnectComponentHandlers(prototype);
  prototypes_->Add(Ref<IInterface>(prototype));

  GetLayerIDByAlias("", true);
  TStaticSet& table = *aliasTable_;
  // A replaced registration keeps one row per alias.
  if (table.FindKey({Variant(Text::UpperCase(alias))}))
    table.Edit();
  else
    table.Append();
  table.FieldByName("ID")->SetAsInteger(Description->ID());
  table.FieldByName("Alias")->SetAsString(Text::UpperCase(alias));
  table.FieldByName("TextAlias")->SetAsString(alias);
  table.Post();
  // A registered alias may be the constant-restrictions layer's: it is looked up again.
  constantRestrictionsLayer_ = -1;
  Uglobalvars::ObjectFactory()->RegisterRoute(alias, kLayersFactoryName);
  return prototype;
}

Ref<ILayer> TLayersManager::CreateLayer(const Variant& IdOrAlias, uint8_t Options) {
  const std::string name =
      IdOrAlias.IsString() ? IdOrAlias.AsString() : LayerAliasOf(GetPrototype(IdOrAlias));
  Ref<IParamValues> params = TParamValues::Create({{"Опции", Variant(int(Options))}});
  if (Options & loCustomizeComponent) params->Set_AsInteger("$CustomizeComponent", 6);
  Ref<ILayer> layer;
  if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<ILayer>(name, layer, params) || !layer)
    throw EBaseException("TLayersManager", "Не удалось создать слой: " + name, "CreateLayer");
  return layer;
}

Ref<ILayer> TLayersManager::CreateSystemLayer(const Variant& IdOrAlias) {
  const int id =
      IdOrAlias.IsString() ? GetLayerIDByAlias(IdOrAlias.AsString(), true) : IdOrAlias.AsInteger();
  if (id == -1) return nullptr;
  Ref<ILayerDescription> description = LoadLayerDescription(id, true);
  Ref<ILayer> layer(TLayer::Create(description, 1, 1).get());
  layer->ConnectController("ПолучениеОграниченийДляСлоя",
                           Ref<IController>(MakeRef<TLayerFieldsConditionController>()));
  layer->ConnectController("ПолучениеОграниченийДляСлоя",
                           Ref<IController>(MakeRef<TBudgetConditionController>()));
  // Without the query builders a save would find nothing to run and still accept the edits as
  // saved, so the changes would be lost while the layer reports success.
  Ulayersave::ConnectLayerSaveQueryControllers(Ref<IConnectionPoints>(layer), description);
  // System layers open from the process-wide cache: what was written must show in the next open.
  layer->ConnectController("ПослеСохраненияИзменений",
                           Ref<IController>(MakeRef<TFunctionController>(
                               [](const Ref<IParamValues>&) { TLayer::ResetSystemLayerCache(); })));
  return layer;
}

Ref<ILayer> TLayersManager::CreateLayerFromDescription(const Ref<IInterface>& Source) {
  Ref<ILayerDescription> description = Supports<ILayerDescription>(Source);
  if (!description)
    if (Ref<ILayer> layer = Supports<ILayer>(Source)) description = layer->GetDescription();
  if (!description)
    throw EBaseException("TLayersManager.CreateLayerFromDescription: нет описания слоя");
  Ref<ILayerDescription> copy = Supports<ILayerDescription>(description->Clone());
  Ref<ILayer> layer(TLayer::Create(copy, 0, 1).get());
  layer->ConnectController("ПолучениеОграниченийДляСлоя",
                           Ref<IController>(MakeRef<TLayerFieldsConditionController>()));
  return layer;
}
