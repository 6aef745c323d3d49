/*
 * Merges extension rows kept in metadata layers into the rows of a layer that is already open.
 * Perform first loads system-data extensions, then picks a further merge by the layer's alias:
 * layer descriptions, field descriptions or component rows. The merges other than the system-data
 * one build a text rule of "name=value;" parts and hand it to GroupData together with the source
 * rows. Metadata layers and name lookups are opened on first need and kept in the controller's
 * members across calls, so later changes to them are noticed only after Refresh.
 */
#include "layer-controllers/ApplyExtensionsToLayer.h"

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "layer-controllers/DataSetFields.h"
#include "layer-controllers/LayerDescriptionEditing.h"
#include "layer-controllers/LayerParams.h"
#include "layer-data/NaturalKeys.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerExtensions.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/solver/LayerCalcControllers.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ControllerNames.h"
#include "platform/host/Variables.h"
#include "platform/sql/QueryManager.h"

namespace {

constexpr const char* kComponentExtensionsAlias =
    "Платформа.ДескрипторыБлоков.РасширенияКомпонентов";
// Serves both as the name of the detail holding the handler connections and as the kind that
// ApplyComponentRows tests to add "Тип=1;" and to renumber duplicate priorities.
constexpr const char* kHandlers = "ПодключениеОбработчиков";
constexpr const char* kLayerDescriptionsAlias = "Платформа.Слои.ОписанияСлоев";
constexpr const char* kFieldDescriptionsAlias = "Платформа.Слои.ОписанияПолей";
constexpr const char* kConnectionsAlias = "Платформа.Компоненты.ОписаниеПодключенийОбработчиков";
constexpr const char* kControllersAlias = "Платформа.Контроллеры.ОписаниеКонтроллеров";
constexpr const char* kWarning = Ucontrollernames::kShowWarning;
//! The controllers that change layer descriptions (kind 0) and field descriptions (kind 1).
const char* const kDescriptionControllers[2][2] = {
    {TSetLayerDescr::RegisteredName, "Платформа.Слои.ИзменитьПараметрыСлоя"},
    {TSetFieldDescrForLayerField::RegisteredName, "Платформа.Слои.ИзменитьАтрибутыКолонки"},
};
// Run on the target layer after rows were merged into it, or into its linked book, and not when
// nothing was merged.
constexpr const char* kDereference = TLayerDereferenceController::RegisteredName;
constexpr const char* kNaturalKeys = TCalculateNaturalKeyOnPumpRecord::RegisteredName;

//! A registry of named components: its alias, key field and name field.
struct TRegistry {
  const char* Alias;
  // Differs between registries: "ID" for the layer descriptions, "ИД" for the others. Its value
  // becomes "ИДЗаголовка" in the merge rule.
  const char* KeyField;
  const char* NameField;
};

//! The registries of components, in the order their names are looked for.
const TRegistry kRegistries[] = {
    {"Платформа.Слои.Регистры.Регистры", "ИД", "Алиас"},
    {"Платформа.Блокировки.Схемы", "ИД", "ИмяСхемы"},
    {"Платформа.Состояния.СхемыДокументооборота", "ИД", "Название"},
    {"Платформа.Интерфейсы.ОписаниеИнтерфейсов", "ИД", "Наименование"},
    {"Платформа.Компоненты.Соединения.ОписаниеСоединений", "ИД", "Имя"},
    {"Платформа.Контроллеры.ОписаниеКонтроллеров", "ИД", "Наименование"},
    {"Платформа.Слои.ОписанияСлоев", "ID", "АлиасСлоя"},
};

//! The layers whose rows are components of a kind, by the alias of the layer opened.
const std::pair<const char*, const char*> kComponentLayers[] = {
    {"Платформа.Компоненты.ОписаниеПодключенийОбработчиков", kHandlers},
    {"Платформа.Компоненты.ОписаниеПодключенийАспектов", "ПодключениеАспектов"},
    {"Платформа.Компоненты.ОписаниеНастроекСвойств", "ЗначенияСвойств"},
};

// Gives an empty string for a nil layer or one without a description, so callers can compare the
// result without a check of their own.
std::string AliasOf(const Ref<ILayer>& layer) {
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  return description ? description->Alias() : std::string();
}

TLayersManager& Manager() {
  TLayersManager* manager = GetLayersManager();
  if (!manager) throw EBaseException("TApplyExtensionsToLayerController: менеджер слоёв не создан");
  return *manager;
}

//! A layer created through the layers manager and opened (with the context given).
Ref<ILayer> OpenedLayer(const std::string& alias, uint8_t options,
                        const Ref<IVariables>& context = nullptr) {
  // Open is called on the concrete TLayer, so a nil result or another implementation of ILayer
  // ends in EInvalidCast here. A caller never gets nil back. Without a context the layer is opened
  // with a fresh, empty set of variables.
  Ref<ILayer> layer = Manager().CreateLayer(Variant(alias), options);
  auto* concrete = dynamic_cast<TLayer*>(layer.get());
  if (!concrete) throw EInvalidCast();
  concrete->Open(Ref<IInterface>(context ? context : CoVariables::Create()), false);
  return layer;
}

//! A field's value in a record (Empty when the set has no such field).
Variant ValueOf(TStaticSet& data, TRecordBuffer record, const char* field) {
  // The value is taken from the record passed in, not from the current row, so loops over
  // VisibleRecord can read rows without positioning the set first.
  TField* f = data.FindField(field);
  return f ? f->Sector()->GetBufVariant(record) : Variant();
}

//! The component name of a header record by the header's alias ("" for other headers).
std::string HeaderComponentName(const Ref<ILayer>& header) {
  static const std::pair<const char*, const char*> names[] = {
      {"Платформа.Слои.ОписанияСлоев", "АлиасСлоя"},
      {"Платформа.Контроллеры.ОписаниеКонтроллеров", "Наименование"},
      {"Платформа.Компоненты.Соединения.ОписаниеСоединений", "Имя"},
      {"Платформа.Интерфейсы.ОписаниеИнтерфейсов", "Наименование"},
      {"Платформа.Состояния.СхемыДокументооборота", "Название"},
      {"Платформа.Блокировки.Схемы", "ИмяСхемы"},
      {"Платформа.Слои.Регистры.Регистры", "Алиас"},
  };
  const std::string alias = AliasOf(header);
  // A non-empty marker keeps ApplyComponentRows in its branch for layers with a header. Only an
  // extension whose component name is this very text would match it, so the registries are not
  // walked for such a header.
  if (Text::SameText(alias, "Платформа.ДескрипторыБлоков")) return "[NO-ALIAS]";
  Ref<TStaticSet> data = header->GetData();
  for (const auto& [headerAlias, field] : names)
    if (Text::SameText(alias, headerAlias)) {
      TField* f = data ? data->FindField(field) : nullptr;
      // A header set without a current record gives "" just like an unknown header, and the caller
      // then treats the layer as one opened on its own.
      return f && data->CurrentRecord() ? f->AsString() : std::string();
    }
  return "";
}

//! The rows of the detail `kind` of the current record of a layer, nil when it has none.
Ref<TStaticSet> DetailRows(const Ref<ILayer>& layer, const std::string& kind) {
  // The detail follows the current record of the layer, so the caller must position the master
  // first. An inactive or empty set is turned into nil, which leaves callers a single check.
  Ref<ILayer> detail = layer->GetDetail(kind, 0, false);
  Ref<TStaticSet> rows = detail ? detail->GetData() : nullptr;
  return rows && rows->Active() && rows->RecordCount() > 0 ? rows : nullptr;
}

// The parameter name is an argument because the controllers expect different ones: the
// dereferencing one is given "Layer", the natural-key one "Слой".
void Run(const char* controller, const char* parameter, const Ref<ILayer>& layer) {
  Ucontrollersitf::CreateController(controller)
      ->Perform(TParamValues::Create({{parameter, Variant(Ref<IInterface>(layer))}}));
}

//! "FieldName=DBName;" for each field of the layer's own description of role 1 or 2 whose
//! column is a column of `source`.
std::string FieldMap(const Ref<ILayer>& layer, TStaticSet& source) {
  // For example, a field "АлиасСлоя" of role 1 with the column " Alias " adds "АлиасСлоя=Alias;"
  // if the source has a column "Alias". Fields with a blank column, or one the source lacks, are
  // left out of the rule. The walk leaves the description's cursor at its end.
  std::string map;
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  for (fields->First(); !fields->Eof(); fields->Next()) {
    const int role = fields->FieldRole();
    const std::string column = Text::Trim(fields->DBName());
    if ((role == 1 || role == 2) && !column.empty() && source.FindField(column))
      map += fields->FieldName() + "=" + column + ";";
  }
  return map;
}

//! The values of a field in the visible rows of a set, as texts.
std::set<std::string> ValuesOf(TStaticSet& data, const char* field) {
  // Ids are collected as text, so the membership tests of the callers do not depend on the variant
  // types of the two sets compared. A missing field gives an empty set, and then no description
  // matches.
  std::set<std::string> values;
  if (!data.FindField(field)) return values;
  for (int i = 0; i < data.RecordCount(); ++i)
    values.insert(VarToStr(ValueOf(data, data.VisibleRecord(i), field)));
  return values;
}

//! Shows the failure of one extended layer and lets the next one follow.
void WarnLayerFailure(const std::string& alias, const std::exception& e) {
  Ucontrollersitf::CreateController(kWarning)->Perform(TParamValues::Create(
      {{"Текст", Variant("Ошибка при создании слоя: " + alias + "\r\n" + e.what())}}));
}

}  // namespace

// The system-data step runs for whatever layer is passed and decides by itself whether the alias
// is registered. The later steps depend on the alias, and a layer matching none of them is left as
// the first step made it. A missing "ОтметитьИзменения" counts as false.
void TApplyExtensionsToLayerController::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = Ulayerparams::RequiredLayer(ClassName(), params);
  const bool mark =
      params->Exists("ОтметитьИзменения") && params->Get_AsBoolean("ОтметитьИзменения");
  ApplySystemDataExtensions(layer, mark);
  const std::string alias = AliasOf(layer);
  if (Text::SameText(alias, kLayerDescriptionsAlias)) ApplyLayerDescriptions(layer, mark);
  if (Text::SameText(alias, kFieldDescriptionsAlias)) ApplyFieldDescriptions(layer, mark);
  for (const auto& [componentAlias, kind] : kComponentLayers)
    if (Text::SameText(alias, componentAlias)) ApplyComponentRows(layer, kind, mark);
}

// Only drops what was kept; each source is opened again when a later call needs it. The members
// have to be cleared together, since the answers in exists_ and describedHeaders_ were derived
// from the same metadata as the layers.
void TApplyExtensionsToLayerController::Refresh() {
  componentExtensions_ = nullptr;
  layerDescriptions_ = nullptr;
  layerExtensions_ = nullptr;
  layerExtensionsRead_ = false;
  describedHeaders_[0].reset();
  describedHeaders_[1].reset();
  exists_.clear();
  systemDataAliases_.reset();
}

// Keys are case-folded, so spellings that differ in letter case share one answer. An id of -1
// means that the manager knows no such layer, and that negative answer is kept as well.
bool TApplyExtensionsToLayerController::Exists(const std::string& alias) {
  // Every system layer opened asks: the metadata is looked up once until Refresh.
  auto [at, added] = exists_.try_emplace(Text::FoldCase(alias), false);
  if (added) at->second = Manager().GetLayerIDByAlias(alias, false) != -1;
  return at->second;
}

// Returns nil when the database has no such layer, so each caller checks the result before using
// it.
Ref<ILayer> TApplyExtensionsToLayerController::ComponentExtensions() {
  if (!componentExtensions_ && Exists(kComponentExtensionsAlias))
    componentExtensions_ = OpenedLayer(kComponentExtensionsAlias, 1);
  return componentExtensions_;
}

void TApplyExtensionsToLayerController::ApplySystemDataExtensions(const Ref<ILayer>& layer,
                                                                  bool mark) {
  // A database without the registry has no system-data extensions.
  if (!Exists(Ulayerextensions::kSystemDataRegistryAlias)) return;
  // The registry is read once until Refresh, as the loader of the extension rows keeps it too.
  if (!systemDataAliases_) {
    // The aliases go into a local set first and reach the member only when complete, so a failure
    // while reading leaves the member unset and the next call reads the registry again.
    Ref<ILayer> registry = OpenedLayer(Ulayerextensions::kSystemDataRegistryAlias, 0);
    Ref<TStaticSet> entries = registry->GetData();
    std::set<std::string> aliases;
    for (int i = 0; i < entries->RecordCount(); ++i)
      aliases.insert(
          Text::FoldCase(VarToStr(ValueOf(*entries, entries->VisibleRecord(i), "АлиасСлоя"))));
    systemDataAliases_ = std::move(aliases);
  }
  const std::string alias = AliasOf(layer);
  const bool listed = systemDataAliases_->count(Text::FoldCase(alias)) > 0;
  // For an unlisted layer the method stops before it touches the layer's data: no mark column is
  // added and the query manager is not swapped.
  if (!listed) return;
  Ref<TStaticSet> data = layer->GetData();
  if (mark) Udatasetfields::AddIntegerField(*data, kMarkField);
  // The extension rows are read through the manager's query manager, lent for the load only.
  const Ref<IInterface> own = data->QueryManager();
  data->SetQueryManager(Ref<IInterface>(Manager().GetQueryManager()));
  try {
    Ulayerextensions::LoadLayerExtensions(-1, *data, alias, mark);
  } catch (...) {
    // The layer's own query manager has to come back on the failing path too, otherwise the set
    // would keep the borrowed one after the exception has left.
    data->SetQueryManager(own);
    throw;
  }
  data->SetQueryManager(own);
}

// Works in one of two ways. With a recognised header, the rows of the extensions naming that
// component are merged under its key and may be inserted. Without one, each registry is searched
// for the components that extensions name, and the rule then allows updates only.
void TApplyExtensionsToLayerController::ApplyComponentRows(const Ref<ILayer>& layer,
                                                           const std::string& kind, bool mark) {
  Ref<ILayer> extensions = ComponentExtensions();
  if (!extensions) return;
  Ref<TStaticSet> data = layer->GetData();
  TStaticSet& extensionRows = *extensions->GetData();
  const std::string markText = mark ? std::string(" ") + kMarkField + "=1;" : std::string();
  const std::string typeText = kind == kHandlers ? " Тип=1;" : "";
  bool merged = false;
  // Merges the detail rows of the current extension into the layer's rows.
  auto mergeDetail = [&](const std::string& rule) {
    Ref<TStaticSet> rows = DetailRows(extensions, kind);
    if (!rows) return;
    Udatasetfields::AddIntegerField(*data, kMarkField);
    data->GroupData(*rows, rule);
    merged = true;
  };
  // The extensions naming a component, compared as names are (letter case ignored).
  auto naming = [&](const std::string& name) {
    std::vector<TRecordBuffer> found;
    for (int i = 0; i < extensionRows.RecordCount(); ++i) {
      TRecordBuffer record = extensionRows.VisibleRecord(i);
      if (Text::SameText(VarToStr(ValueOf(extensionRows, record, "ИмяКомпонента")), name))
        found.push_back(record);
    }
    return found;
  };

  Ref<ILayer> header = layer->GetCaptionLayer();
  const std::string name = header ? HeaderComponentName(header) : std::string();
  if (!name.empty()) {
    Ref<TStaticSet> headerData = header->GetData();
    TRecordBuffer owner = headerData->CurrentRecord();
    Variant key = ValueOf(*headerData, owner, "ИД");
    // Header layers name their key either "ИД" or "ID"; the second is tried when the first is
    // absent or null.
    if (key.IsClear()) key = ValueOf(*headerData, owner, "ID");
    // With key 15, handler connections and no marking, the rule reads "keys=ID; default=true;
    // insert=true; update=true;ИДЗаголовка=15; Тип=1;". The "ИДЗаголовка" part ties the merged
    // rows to the current header.
    const std::string rule =
        "keys=ID; default=true; insert=true; update=true;ИДЗаголовка=" + VarToStr(key) + ";" +
        typeText + markText;
    for (TRecordBuffer extension : naming(name))
      if (extensionRows.GotoRecord(extension)) mergeDetail(rule);
  } else {
    // Opened on its own: the rows of every extension go to the component they name.
    for (const TRegistry& registry : kRegistries) {
      // A registry absent from the database is passed over without an attempt to open it.
      if (!Exists(registry.Alias)) continue;
      Ref<ILayer> components;
      try {
        components = OpenedLayer(registry.Alias, 1);
      } catch (const std::exception&) {
        continue;  // a registry that cannot be created is skipped
      }
      TStaticSet& componentRows = *components->GetData();
      for (int e = 0; e < extensionRows.RecordCount(); ++e) {
        TRecordBuffer extension = extensionRows.VisibleRecord(e);
        const std::string component = VarToStr(ValueOf(extensionRows, extension, "ИмяКомпонента"));
        Variant key;
        bool found = false;
        // The first component of that name wins within a registry. The search starts anew in the
        // next registry, so one extension can be merged for components in several of them.
        for (int c = 0; c < componentRows.RecordCount() && !found; ++c) {
          TRecordBuffer record = componentRows.VisibleRecord(c);
          if (Text::SameText(VarToStr(ValueOf(componentRows, record, registry.NameField)),
                             component)) {
            key = ValueOf(componentRows, record, registry.KeyField);
            found = true;
          }
        }
        if (!found || !extensionRows.GotoRecord(extension)) continue;
        // Here insert=false, unlike in the branch with a header: extension rows may change rows
        // already present, but add none.
        mergeDetail("keys=ID; update=true; insert=false; ИДЗаголовка=" + VarToStr(key) + ";" +
                    markText + typeText);
      }
    }
  }
  // Renumbering and dereferencing are needed only if some detail rows were really merged.
  // Priorities are settled first, so that dereferencing runs on the final rows.
  if (!merged) return;
  if (kind == kHandlers) RenumberDuplicatePriorities(layer);
  Run(kDereference, "Layer", layer);
}

// Makes priorities distinct within one natural key and header after a merge. The first row of each
// group keeps its value; each further one gets the owner's largest priority plus a running count.
// With 5, 5, 7 for one owner and 3, 3 for the next, the second 5 becomes 7+1=8 and the second 3
// becomes 3+2=5. Since the count only grows, new values collide neither with each other nor with
// old ones of the same owner.
void TApplyExtensionsToLayerController::RenumberDuplicatePriorities(const Ref<ILayer>& layer) {
  TStaticSet& data = *layer->GetData();
  TField* priority = data.FindField("ПриоритетПодключения");
  TField* key = data.FindField("NaturalKey");
  TField* header = data.FindField("ИДЗаголовка");
  // Without any one of the three columns duplicates cannot be determined, so the rows stay as they
  // are.
  if (!priority || !key || !header) return;
  // Groups of one priority, natural key and header, in the order they first appear; and the
  // largest priority of each natural key and header.
  using TOwner = std::pair<std::string, std::string>;
  struct TGroup {
    // Kept beside the rows to find the largest priority again, which belongs to the owner and not
    // to the single group.
    TOwner Owner;
    std::vector<TRecordBuffer> Rows;
  };
  std::vector<TGroup> groups;
  // Maps priority, natural key and header to an index in groups. The vector holds the order of
  // first appearance, which a map sorted by text would lose, and that order decides which row gets
  // which number.
  std::map<std::tuple<std::string, std::string, std::string>, size_t> groupOf;
  std::map<TOwner, Variant> largest;
  for (int i = 0; i < data.RecordCount(); ++i) {
    TRecordBuffer record = data.VisibleRecord(i);
    const Variant value = priority->Sector()->GetBufVariant(record);
    TOwner owner{VarToStr(key->Sector()->GetBufVariant(record)),
                 VarToStr(header->Sector()->GetBufVariant(record))};
    auto [at, added] =
        groupOf.try_emplace({VarToStr(value), owner.first, owner.second}, groups.size());
    if (added) groups.push_back({owner, {}});
    groups[at->second].Rows.push_back(record);
    auto [max, first] = largest.try_emplace(owner, value);
    // A null priority never replaces a known maximum, and any real value replaces a null one. If
    // all of an owner's priorities are null, the maximum counts as 0 below.
    if (!first && !value.IsClear() && (max->second.IsClear() || VarCompare(value, max->second) > 0))
      max->second = value;
  }
  // The count runs on across the groups of the call.
  int next = 1;
  for (const TGroup& group : groups)
    for (size_t i = 1; i < group.Rows.size(); ++i) {
      const Variant& max = largest[group.Owner];
      priority->Sector()->SetBufVariant(
          group.Rows[i], Variant(static_cast<int>(max.IsClear() ? 0 : max.AsInteger()) + next));
      ++next;
    }
  // The count still at 1 means that no row was changed, so neither the refilter nor the
  // recalculation of natural keys is needed.
  if (next == 1) return;
  // Priorities were written directly into the record buffers, so the set is refiltered before the
  // natural-key controller reads the layer.
  data.Refilter();
  Run(kNaturalKeys, "Слой", layer);
}

// Unlike ComponentExtensions, this does not ask Exists first and never returns nil: a failure to
// open the layer is thrown to the caller.
Ref<ILayer> TApplyExtensionsToLayerController::LayerDescriptions() {
  if (!layerDescriptions_) layerDescriptions_ = OpenedLayer(kLayerDescriptionsAlias, 1);
  return layerDescriptions_;
}

// Tells whether a layer has extensions of a kind, 0 for layer and 1 for field descriptions, so
// that only such layers are created by the callers. A layer counts if the layer extensions name
// it, whatever the kind, or if a component extension naming it owns a connection to one of the
// kind's description controllers.
bool TApplyExtensionsToLayerController::Extended(const std::string& alias, int kind) {
  if (!layerExtensionsRead_) {
    // The flag is separate from the pointer because nil is also a valid result: when the layer
    // does not exist, it is not looked for again until Refresh.
    layerExtensionsRead_ = true;
    if (Exists(Ulayerextensions::kLayersExtensionAlias))
      layerExtensions_ = OpenedLayer(Ulayerextensions::kLayersExtensionAlias, 1);
  }
  if (layerExtensions_) {
    TStaticSet& rows = *layerExtensions_->GetData();
    for (int i = 0; i < rows.RecordCount(); ++i)
      if (Text::SameText(VarToStr(ValueOf(rows, rows.VisibleRecord(i), "LAYERALIAS")), alias))
        return true;
  }
  std::optional<std::set<std::string>>& headers = describedHeaders_[kind];
  if (!headers) {
    // An engaged but empty set records that the search was made and found nothing, which differs
    // from not having searched yet. Each kind has its own set.
    headers.emplace();
    if (Exists(kControllersAlias) && Exists(kConnectionsAlias)) {
      // The definitions of the description controllers of the kind, then their connections.
      Ref<ILayer> definitions = OpenedLayer(kControllersAlias, 1);
      TStaticSet& rows = *definitions->GetData();
      std::set<std::string> controllers;
      for (int i = 0; i < rows.RecordCount(); ++i) {
        TRecordBuffer r = rows.VisibleRecord(i);
        const std::string name = VarToStr(ValueOf(rows, r, "Наименование"));
        if (Text::SameText(name, kDescriptionControllers[kind][0]) ||
            Text::SameText(name, kDescriptionControllers[kind][1])) {
          const Variant id = ValueOf(rows, r, "ИД");
          // The key is read from "ИД", or from "ID" when that is absent or null, and kept as text
          // to match "ИДКонтроллера" below.
          controllers.insert(VarToStr(id.IsClear() ? ValueOf(rows, r, "ID") : id));
        }
      }
      // With no controller of the kind defined, no connection could match, so the connections
      // layer is not opened.
      if (!controllers.empty()) {
        Ref<ILayer> connections = OpenedLayer(kConnectionsAlias, 1);
        TStaticSet& links = *connections->GetData();
        for (int i = 0; i < links.RecordCount(); ++i) {
          TRecordBuffer r = links.VisibleRecord(i);
          if (controllers.count(VarToStr(ValueOf(links, r, "ИДКонтроллера"))))
            headers->insert(VarToStr(ValueOf(links, r, "ИДЗаголовка")));
        }
      }
    }
  }
  // Answers before the component extensions are opened, as no extension could then own a matching
  // connection.
  if (headers->empty()) return false;
  Ref<ILayer> extensions = ComponentExtensions();
  if (!extensions) return false;
  TStaticSet& rows = *extensions->GetData();
  for (int i = 0; i < rows.RecordCount(); ++i) {
    TRecordBuffer r = rows.VisibleRecord(i);
    if (Text::SameText(VarToStr(ValueOf(rows, r, "ИмяКомпонента")), alias) &&
        headers->count(VarToStr(ValueOf(rows, r, "ИД"))))
      return true;
  }
  return false;
}

void TApplyExtensionsToLayerController::ApplyLayerDescriptions(const Ref<ILayer>& layer,
                                                               bool mark) {
  TStaticSet& opened = *layer->GetData();
  // Limits the work to descriptions present in the opened layer; the rest are skipped before
  // Extended is asked or a layer is created.
  const std::set<std::string> ids = ValuesOf(opened, "ID");
  TStaticSet& descriptions = *LayerDescriptions()->GetData();
  std::string map;
  bool mapBuilt = false;
  for (int i = 0; i < descriptions.RecordCount(); ++i) {
    TRecordBuffer record = descriptions.VisibleRecord(i);
    if (!ids.count(VarToStr(ValueOf(descriptions, record, "ID")))) continue;
    const std::string alias = VarToStr(ValueOf(descriptions, record, "АлиасСлоя"));
    if (!Extended(alias, 0)) continue;
    // The try block is inside the loop, so a layer that cannot be created or merged is reported by
    // a warning and the remaining ones are still handled.
    try {
      // The description carries what the connected controllers changed in its prototype.
      Ref<ILayer> created = Manager().CreateLayer(Variant(alias), 1);
      // If the layer created answers to another alias, its description must not be merged under
      // this one.
      if (!Text::SameText(AliasOf(created), alias)) continue;
      Ref<TStaticSet> source = created->GetDescription()->GetDataSet();
      // The map is built from the first usable source and reused for the following ones, so it
      // counts on their data sets having the same columns.
      if (!mapBuilt) {
        map = FieldMap(layer, *source) + " NaturalKey=Alias; ";
        mapBuilt = true;
      }
      // insert=false together with keys=ID means that only descriptions already in the opened
      // layer are updated.
      std::string rule = "keys=ID; insert=false; update=true; default=false; " + map;
      if (mark) {
        Udatasetfields::AddIntegerField(opened, kMarkField);
        rule += std::string(" ") + kMarkField + "=1;";
      }
      opened.GroupData(*source,
                       rule + " ID=ID; LayerRef=" + std::to_string(layer->LayerID()) + "; ");
    } catch (const std::exception& e) {
      WarnLayerFailure(alias, e);
    }
  }
}

// Differs from ApplyLayerDescriptions in that it can insert: a field which exists only through an
// extension becomes a new row. Rows are matched by field name and layer together, because the same
// field name can occur in many layers.
void TApplyExtensionsToLayerController::ApplyFieldDescriptions(const Ref<ILayer>& layer,
                                                               bool mark) {
  TStaticSet& opened = *layer->GetData();
  const std::set<std::string> ids = ValuesOf(opened, "СлойИД");
  TStaticSet& descriptions = *LayerDescriptions()->GetData();
  std::string map;
  bool mapBuilt = false;
  bool bookTaken = false;
  for (int i = 0; i < descriptions.RecordCount(); ++i) {
    TRecordBuffer record = descriptions.VisibleRecord(i);
    if (!ids.count(VarToStr(ValueOf(descriptions, record, "ID")))) continue;
    const std::string alias = VarToStr(ValueOf(descriptions, record, "АлиасСлоя"));
    if (!Extended(alias, 1)) continue;
    try {
      Ref<ILayer> created = Manager().CreateLayer(Variant(alias), 1);
      if (!Text::SameText(AliasOf(created), alias)) continue;
      const std::string createdId = std::to_string(created->LayerID());
      // A copy: the description is shared with the layer's prototype and stays as it is.
      // The rows name their layer in "RecordIndex", which the description keeps elsewhere.
      TStaticSet& described = *created->GetDescription()->GetFieldsDescription()->Data();
      Ref<TStaticSet> rows = MakeRef<TStaticSet>();
      rows->AssignFields(described);
      // The column has to be created before Open, while the structure is still being set up; the
      // data is pumped in after it.
      if (!rows->FindField("RecordIndex")) rows->CreateField("RecordIndex", ftInteger);
      rows->Open();
      rows->PumpData(described);
      TField* flags = rows->FindField("FieldFlags");
      TField* owner = rows->FindField("RecordIndex");
      TField* type = rows->FindField("FieldType");
      // Rows to remove are noted first and deleted after the loop, since deleting inside it would
      // shift the indexes that VisibleRecord is called with.
      std::vector<TRecordBuffer> dropped;
      for (int r = 0; r < rows->RecordCount(); ++r) {
        TRecordBuffer row = rows->VisibleRecord(r);
        // A field without flags (a system field the load added) carries none.
        const Variant flagValue = flags ? ValueOf(*rows, row, "FieldFlags") : Variant();
        const int64_t bits = flagValue.IsClear() ? 0 : flagValue.AsInt64();
        // Only fields an extension added or changed.
        if ((bits & 12) == 0) {
          dropped.push_back(row);
          continue;
        }
        if (owner) owner->Sector()->SetBufVariant(row, Variant(created->LayerID()));
        if (type && (bits & 1)) type->Sector()->SetBufVariant(row, Variant(21));
      }
      for (TRecordBuffer row : dropped)
        if (rows->GotoRecord(row)) rows->Delete();
      // When no field was added or changed by an extension there is nothing to merge, and the map
      // is left to be built from a later layer.
      if (rows->RecordCount() == 0) continue;
      if (!mapBuilt) {
        map = FieldMap(layer, *rows) + "Формула=FORMULA1+FORMULA2; NaturalKey=FieldName; ";
        mapBuilt = true;
      }
      // "СлойИД" is part of the key, which is why the owner column was filled with the created
      // layer's id above.
      std::string rule = "keys=ИмяПоля,СлойИД; insert=true; update=true; default=false; " + map;
      if (mark) {
        Udatasetfields::AddIntegerField(opened, kMarkField);
        rule += std::string(" ") + kMarkField + "=1;";
      }
      opened.GroupData(*rows, rule + " ID=ID; LayerRef=" + std::to_string(layer->LayerID()) + "; ");
      if (!(layer->GetLayerOptions() & 1)) {
        bool positioned = false;
        // The linked book receives the same rows, but with update=false: fields it already lists
        // stay untouched and only absent ones are added. It is skipped when the layer's options
        // have bit 1 set or when no such link is found.
        if (Ref<ILayer> book = layer->GetLinkedLayer("ГлавноеПоле", positioned)) {
          book->GetData()->GroupData(
              *rows,
              "keys=ИмяПоля,СлойИД; insert=true; update=false; default=false; "
              "ИмяПоля=FieldName; NaturalKey=FieldName; ID=ID; LayerRef=" +
                  std::to_string(book->LayerID()) + ";СлойИД=" + createdId +
                  ";ТипПоля=FieldType; ");
          bookTaken = true;
        }
      }
    } catch (const std::exception& e) {
      WarnLayerFailure(alias, e);
    }
  }
  // Dereferencing waits until all layers are done and runs once, and only if the linked book was
  // merged into, so that references to the new fields can be resolved.
  if (bookTaken) Run(kDereference, "Layer", layer);
}
