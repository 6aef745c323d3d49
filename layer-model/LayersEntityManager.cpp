/*
 * Serves the rows of system layers as entity lists, cached per alias and, within an alias, per
 * context. A manager merges the caller's context with its default one and passes the request to
 * the TLayerCache of the alias, which keeps only the variables that matter, makes a text key of
 * them and reuses, copies or opens a layer. Rows of layers users have open are merged into the
 * cached ones, and a controller on watched layers invalidates the cache after a save or cancel.
 * Layers come from the running factory, else from an installed opener. The registry at the end
 * picks the list class for an alias and registers the managers.
 */
#include "layer-model/LayersEntityManager.h"

#include <algorithm>
#include <unordered_map>

#include "layer-model/LayersManagerLink.h"
#include "layer-model/ProjectUtils.h"
#include "layer-model/RecordMatchObjectByFilter.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/events/ConditionController.h"
#include "platform/events/Controller.h"
#include "platform/events/ControllerNames.h"
#include "platform/host/Variables.h"

namespace {
constexpr const char* kAfterSave = "ПослеСохраненияИзменений";
constexpr const char* kAfterCancel = "ПослеОтменыИзменений";
constexpr const char* kLayerPrefix = "$Layer.";
constexpr const char* kDataVersion = "$Version.ВерсияДанных";
constexpr const char* kApplyExtensions = Ucontrollernames::kApplyExtensionsToLayer;

//! The key of an alias among the caches: its upper case, remembered per spelling. The system
//! lists are asked for by alias for every record read (a bind reads several per connection),
//! and upper-casing a long Cyrillic alias costs a decode per character.
const std::string& AliasKey(const std::string& alias) {
  // One map per thread, so no lock is needed. The returned reference survives later insertions but
  // not the clear below, so a caller that keeps the key across another AliasKey call must copy it.
  thread_local std::unordered_map<std::string, std::string> keys;
  if (auto it = keys.find(alias); it != keys.end()) return it->second;
  if (keys.size() >= 4096) keys.clear();  // aliases built from data do not pile up
  return keys.emplace(alias, Text::UpperCase(alias)).first->second;
}

// The named parameters outside "$Layer." that change a system layer's data.
const std::vector<std::string>& KeyParameters() {
  // FilterContext drops names that are neither here nor under "$Layer.", so two contexts that
  // differ only in such a name share one cached layer. A new variable that changes the rows has to
  // be added here, or callers get rows of the wrong context.
  static const std::vector<std::string> names = {"$Version.ВерсияДанных",
                                                 "$System.ИмяВнешнейБД",
                                                 "$System.АлиасХранимогоСправочника",
                                                 "ПоказыватьНеутвержденныеДокументыВСправочнике",
                                                 "$BudgetRef",
                                                 "$FacialAccRights.Disable"};
  return names;
}

bool IsKeyParameter(const std::string& name) {
  return std::any_of(KeyParameters().begin(), KeyParameters().end(),
                     [&](const std::string& n) { return Text::SameText(n, name); });
}

bool IsInterfaceValue(const Variant& value) {
  return value.IsInterface();
}

TSystemLayerOpener& Opener() {
  static TSystemLayerOpener opener;
  return opener;
}

// A manager copies this reference when it is constructed, so a factory installed later does not
// reach managers that already exist.
Ref<IEntityLayerFactory>& InstalledFactory() {
  static Ref<IEntityLayerFactory> factory;
  return factory;
}

constexpr const char* kApplyRestrictions = Ucontrollernames::kApplyRestrictionFilter;

// Columns copied when records of one layer are merged into another: those of both sets but the
// hidden service columns.
std::vector<std::pair<TSector*, TSector*>> PumpList(TStaticSet& source, TStaticSet& target) {
  // Columns are paired by name once per merge; copying a record then needs no name lookup. A
  // target field the source lacks gets no pair and is not written by AppendCopy.
  std::vector<std::pair<TSector*, TSector*>> pumps;
  for (int i = 0; i < target.FieldCount(); ++i) {
    TField* to = target.Fields(i);
    if (Text::StartsText("$", to->FieldName())) continue;
    if (TField* from = source.FindField(to->FieldName()))
      pumps.emplace_back(from->Sector(), to->Sector());
  }
  return pumps;
}

// Appends a copy of `record` to `target` as not modified.
void AppendCopy(TRecordBuffer record, TStaticSet& target,
                const std::vector<std::pair<TSector*, TSector*>>& pumps) {
  TRecordBuffer added = target.AppendRecordRaw();
  for (auto& [from, to] : pumps) to->SetBufVariant(added, from->GetBufVariant(record));
  target.EndAppendRaw();
}

// Appends copies of every live record of `source` to `target` as not modified.
void CopyRecords(TStaticSet& source, TStaticSet& target) {
  auto pumps = PumpList(source, target);
  // Goes through the relation's records and not through the cursor, which is why deleted records
  // still turn up and are skipped by their status.
  for (TRecordBuffer record : source.Relation().Records())
    if (source.UpdateStatusOf(record) != usDeleted) AppendCopy(record, target, pumps);
}

// Appends a copy of `record` to `target` unless a record with its "ID" is there; answers
// whether it did. The cursor of `target` may move.
bool AppendMissing(TStaticSet& source, TRecordBuffer record, TStaticSet& target,
                   const std::vector<std::pair<TSector*, TSector*>>& pumps) {
  TField* sourceID = source.FieldByName("ID");
  Variant id = sourceID->Sector()->GetBufVariant(record);
  // This makes merging repeatable: a second pass over the same rows adds nothing. A row already
  // present is left as it is, even when its other columns differ, and a row without an ID is not
  // taken because it could not be recognised next time.
  if (id.IsNull() || target.Locate("ID", id)) return false;
  AppendCopy(record, target, pumps);
  return true;
}
}  // namespace

// The condition a layer's restriction event answers for a context, or nil.
Ref<IDocCondition> AskRestriction(const Ref<IEntityLayer>& layer, const Ref<IVariables>& context) {
  Ref<TParamValues> params = TParamValues::Create();
  params->Set_Value("ОписаниеОграничений",
                    Variant(Ref<IInterface>(Ref<IConditionEvent>(
                        MakeRef<TConditionEvent>(Ref<IInterface>(layer), context, 0)))));
  params->Set_Value("Контекст", Variant(Ref<IInterface>(context)));
  layer->FireEvent("ПолучениеОграниченийДляСлоя", params);
  // The handlers answer through the same parameter set. Without a "Результат", or with one that is
  // no IDocCondition, the layer counts as unrestricted.
  if (!params->Exists("Результат")) return nullptr;
  Variant result = params->Get_Value("Результат");
  return result.IsInterface() ? Supports<IDocCondition>(result.AsInterface()) : nullptr;
}

// A data set filtered by a text for the length of a scope; the set's filter state is restored.
class TFilterProbe {
 public:
  TFilterProbe(TStaticSet& set, const std::string& filter)
      : set_(set), text_(set.Filter()), filtered_(set.Filtered()), mark_(set.GetBookmark()) {
    set_.SetFilter(filter);
    set_.SetFiltered(true);
  }
  ~TFilterProbe() {
    // An exception leaving a destructor would end the process, so a failed restore is swallowed.
    try {
      // The old filter comes back before the bookmark, since the marked record may be one that the
      // probe's filter hides.
      set_.SetFiltered(filtered_);
      set_.SetFilter(text_);
      set_.GotoBookmark(mark_);
    } catch (...) {
    }
  }

 private:
  TStaticSet& set_;
  std::string text_;
  bool filtered_;
  TRecordHandle mark_;
};

// ---- TLayerCache -------------------------------------------------------------------------------

TLayerCache::TLayerCache(TLayersEntityManagerImpl* manager, std::shared_ptr<TStubList> openLayers,
                         uint8_t options, std::string alias)
    : manager_(manager),
      openLayers_(std::move(openLayers)),
      options_(options),
      alias_(std::move(alias)) {}

TLayerCache::~TLayerCache() {
  if (!Finalized()) Finalize();
}

// Reduces a context to what the cache key may depend on. From "$Layer.LayerRef", "$Layer.Code"=5,
// "$BudgetRef"=1 and "Other"=2 it keeps "$Layer.Code" and "$BudgetRef", and with ignoreLayerParams
// only "$BudgetRef". Objects under "$Layer." names are dropped as well, while a key parameter is
// kept whatever its value. The answer is a new set, and a nil context gives an empty one.
Ref<IVariables> TLayerCache::FilterContext(const Ref<IVariables>& context, bool ignoreLayerParams) {
  Ref<IVariables> vars = CoVariables::Create();
  if (!context) return vars;
  for (int i = 0; i < context->Count(); ++i) {
    std::string name = context->GetName(i);
    Variant value = context->GetValueByIndex(i);
    if (Text::StartsText(kLayerPrefix, name)) {
      if (ignoreLayerParams || Text::SameText(name, "$Layer.LayerRef")) continue;
      if (!IsInterfaceValue(value)) vars->SetValue(name, value);
    } else if (IsKeyParameter(name)) {
      vars->SetValue(name, value);
    }
  }
  return vars;
}

// Refines the plain filter with the help of a running factory. The data version the factory
// resolves for the alias replaces the given one, and if resolving leaves no version, the key
// carries none. keyFlag reports whether at least one "$Layer." parameter names a key-role field;
// without a factory, without a context or with ignoreLayerParams it stays false.
Ref<IVariables> TLayerCache::FilterContext(const Ref<IVariables>& context, bool ignoreLayerParams,
                                           bool* keyFlag) {
  if (keyFlag) *keyFlag = false;
  Ref<IEntityLayerFactory> factory = manager_ ? manager_->RunningLayersManager() : nullptr;
  Ref<IVariables> vars = FilterContext(context, ignoreLayerParams);
  if (factory && context) {
    // The version is resolved into the key only: the caller's context stays as it was given.
    Ref<IVariables> resolved = CoVariables::Create();
    resolved->AddAll(context);
    factory->ResolveDataVersion(alias_, resolved);
    if (resolved->Exists(kDataVersion))
      vars->SetValue(kDataVersion, resolved->GetValue(kDataVersion));
    else
      vars->Delete(kDataVersion);
  }
  if (!keyFlag || !factory || ignoreLayerParams || !context) return vars;
  const std::string prefix = kLayerPrefix;
  // One key-role field is enough, so the scan ends at the first hit.
  for (int i = 0; i < context->Count() && !*keyFlag; ++i) {
    std::string name = context->GetName(i);
    if (!Text::StartsText(prefix, name) || Text::SameText(name, "$Layer.LayerRef")) continue;
    *keyFlag = factory->IsKeyRoleField(alias_, name.substr(prefix.size()));
  }
  return vars;
}

// Makes equal contexts give equal keys. Each variable contributes its name, type number and text,
// and sorting makes their order irrelevant. Names are case-folded but values are not. The type
// number keeps an integer 1 apart from the text "1", and the control characters keep neighbouring
// parts from running together.
std::string TLayerCache::KeyOf(const Ref<IVariables>& keyVars) {
  std::vector<std::string> parts;
  for (int i = 0; keyVars && i < keyVars->Count(); ++i) {
    Variant value = keyVars->GetValueByIndex(i);
    parts.push_back(Text::FoldCase(keyVars->GetName(i)) + "\x1F" +
                    std::to_string(static_cast<int>(value.VarType())) + "\x1F" +
                    (value.IsNull() || value.IsEmpty() ? std::string() : value.AsString()));
  }
  std::sort(parts.begin(), parts.end());
  // "#" tells a context with no key variable from the empty context ("").
  std::string key = "#";
  for (auto& p : parts) key += p + "\x1E";
  return key;
}

// Brings the rows of all open layers into the cached ones while the cache is marked stale. Stubs
// whose layer is gone are erased on the way, from the list this cache shares with the manager; the
// index then stays put because the next stub has moved into its place.
void TLayerCache::Revalidate() {
  if (valid_) return;
  auto& open = *openLayers_;
  for (size_t i = 0; i < open.size();) {
    Ref<IEntityLayer> layer = open[i]->GetEntityLayer();
    if (!layer) {
      open.erase(open.begin() + static_cast<long>(i));
      continue;
    }
    MergeOpenLayer(layer);
    ++i;
  }
  // Set only after the whole walk, so that an exception in a merge leaves the cache stale and the
  // next request tries again.
  valid_ = true;
}

TLayerCache::TCached TLayerCache::Open(const Ref<IVariables>& vars) {
  Ref<IVariables> openVars = CoVariables::Create();
  if (vars) openVars->AddAll(vars);
  // The switch goes into a copy, so neither the caller's context nor the variables the key is made
  // from are changed.
  openVars->SetValue("$Filter.ОтключитьПостФильтрацию", Variant(1));
  TCached cached;
  cached.Layer = manager_->OpenLayer(alias_, openVars);
  Ref<IEntityLayerFactory> factory = manager_->RunningLayersManager();
  cached.List = factory ? factory->EntityListOf(cached.Layer)
                        : Uentitymanager::CreateEntityList(cached.Layer);
  return cached;
}

// Makes a layer without reading rows, for callers that fill it themselves. It needs a running
// factory: MergeOpenLayer tests for one, and GetEntityList gets here only with keyFlag set, which
// takes one too.
TLayerCache::TCached TLayerCache::OpenEmpty(const Ref<IVariables>& vars, uint8_t options) {
  Ref<IEntityLayerFactory> factory = manager_->RunningLayersManager();
  TCached cached;
  cached.Layer = manager_->CreateLayer(alias_, options);
  factory->OpenLayerEmpty(cached.Layer);
  // The context is put in after the open but before the list is made, so the list is created over
  // a layer that already knows its context.
  if (vars) cached.Layer->GetEntityContext()->AddAll(vars);
  cached.List = factory->EntityListOf(cached.Layer);
  return cached;
}

TLayerCache::TCached TLayerCache::OpenFromSource(const TCached& source,
                                                 const Ref<IVariables>& context) {
  // Without the restriction filter the copy would hold rows the context excludes: the rows
  // are read for the context instead.
  Ref<IController> restrict;
  if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<IController>(kApplyRestrictions,
                                                                     restrict) ||
      !restrict) {
    Ref<IVariables> vars = FilterContext(context, false);
    return Open(vars);
  }
  TCached cached = OpenEmpty(context, manager_->GetOptions());
  Ref<TStaticSet> data = cached.Layer->GetEntityData();
  // The view is changed only for the copying and is popped on both paths, so a failed copy does
  // not leave the data set with the pushed view.
  data->PushView();
  try {
    data->ResetView(30);
    CopyRecords(*source.Layer->GetEntityData(), *data);
  } catch (...) {
    data->PopView();
    throw;
  }
  data->PopView();
  Ref<TParamValues> params = TParamValues::Create();
  params->Set_Value("Layer", Variant(Ref<IInterface>(cached.Layer)));
  // Up to here the copy holds every live row of the base layer. The controller is given only the
  // layer, whose context OpenEmpty has filled, and narrows the rows.
  restrict->Perform(params);
  return cached;
}

TLayerCache::TCached& TLayerCache::Lookup(const std::string& key, const Ref<IVariables>& vars) {
  auto it = layers_.find(key);
  if (it != layers_.end()) return it->second;
  // Nothing is stored when opening fails.
  return Keep(key, Open(vars));
}

TLayerCache::TCached& TLayerCache::Keep(const std::string& key, TCached cached) {
  // The clear count of a list opened anew starts at 0, which would tell records holding
  // selections of the dropped list that nothing changed.
  if (replacesDropped_ && cached.List) cached.List->CountReload();
  // An entry already stored under the key is not overwritten: emplace then answers the existing
  // one and the new layer is let go.
  return layers_.emplace(key, std::move(cached)).first->second;
}

// Finds the cached layer for a context, then adds what users have inserted but not saved. An empty
// context has the key "". A known key is reused, a new one with a key-role parameter is copied
// from a wider cached layer, and any other new one is opened. Callers share the returned list,
// cursor included.
Ref<TLayerEntityList> TLayerCache::GetEntityList(const Ref<IVariables>& context) {
  // Has to come first, because revalidating can itself create the entry that is looked up below.
  Revalidate();
  TCached* cached;
  if (!context || context->Count() == 0) {
    cached = &Lookup("", nullptr);
  } else {
    bool keyFlag = false;
    Ref<IVariables> vars = FilterContext(context, false, &keyFlag);
    const std::string key = KeyOf(vars);
    auto it = layers_.find(key);
    if (it != layers_.end()) {
      cached = &it->second;
    } else if (keyFlag) {
      // A context that only narrows the base rows by key-role fields is served from the base
      // layer of the context without those parameters.
      Ref<IVariables> reduced = FilterContext(context, true, nullptr);
      // If "$Layer.Code" is a key-role field, a context of "$Layer.Code"=5 and "$BudgetRef"=1
      // first gets the layer for "$BudgetRef"=1, and the rows for code 5 are then filtered out of
      // a copy. A later request for code 6 reuses the same base.
      const std::string reducedKey = KeyOf(reduced);
      TCached& base = Lookup(reducedKey, reduced);
      // The keys agree when the "$Layer." parameters held objects, which FilterContext leaves out
      // of both sets. The base layer is then the answer itself, and a copy would be stored under a
      // key already taken.
      if (reducedKey == key) {
        cached = &base;
      } else {
        cached = &Keep(key, OpenFromSource(base, context));
      }
    } else {
      cached = &Lookup(key, vars);
    }
  }
  for (size_t i = 0; i < watched_.size();) {
    Ref<IEntityLayer> layer = watched_[i]->GetEntityLayer();
    if (!layer) {
      watched_.erase(watched_.begin() + static_cast<long>(i));
      continue;
    }
    // A layer with unsaved changes stays watched, and its inserts are offered again on every
    // request, since each request may concern a different cached layer.
    if (layer->GetEntityData()->UpdatesPending()) {
      MergePendingInserts(*cached, layer);
      ++i;
    } else {
      // Nothing is pending any more, so the watch ends. Both controllers have to go together with
      // the stub: Watch connects them again for a stub it does not find in the list, and leftovers
      // would then fire twice.
      layer->DisconnectController(kAfterSave, refresher_);
      layer->DisconnectController(kAfterCancel, refresher_);
      watched_.erase(watched_.begin() + static_cast<long>(i));
    }
  }
  return cached->List;
}

// The filter text is remembered in the layer's own context, so the restriction event is fired once
// per layer. An empty text is stored too and means that the layer has no restriction, not that it
// is still to be asked.
std::string TLayerCache::GetContextFilterText(const Ref<IEntityLayer>& layer) {
  static const std::string kVariable = "$EntityManager.ФильтрПоКонтексту";
  Ref<IVariables> context = layer->GetEntityContext();
  if (context->Exists(kVariable)) {
    Variant text = context->GetValue(kVariable);
    return text.IsNull() || text.IsEmpty() ? std::string() : text.AsString();
  }
  Ref<IDocCondition> condition = AskRestriction(layer, context);
  std::string text = condition ? condition->Get_Text() : std::string();
  context->SetValue(kVariable, Variant(text));
  return text;
}

// Collects the entities of the cached list that pass the layer's restriction into a new list, so
// the caller can keep it without holding a filter on the shared data. The condition is asked for
// on each call and does not use the text GetContextFilterText remembers.
Ref<IList> TLayerCache::GetFilteredEntityList(const Ref<IVariables>& context) {
  Ref<TLayerEntityList> list = GetEntityList(context);
  Ref<IEntityLayer> layer = list->GetLayer();
  Ref<TArrayList> result = MakeRef<TArrayList>();
  Ref<TStaticSet> data = list->GetData();
  auto collect = [&] {
    TRecordHandle mark = data->GetBookmark();
    for (data->First(); !data->Eof(); data->Next()) result->Add(list->GetCurrentEntity());
    // The record that was current may not pass the restriction's filter (or there was none):
    // the walk has nothing to put back then.
    if (data->BookmarkValid(mark)) data->GotoBookmark(mark);
  };
  if (Ref<IDocCondition> condition = AskRestriction(layer, layer->GetEntityContext())) {
    // The filter lasts as long as this object, so the collecting must stay inside its scope;
    // afterwards other users of the cached data see their own filter and position again.
    TFilterProbe filter(*data, condition->Get_Text());
    collect();
  } else {
    collect();
  }
  return result;
}

void TLayerCache::MergeOpenLayer(const Ref<IEntityLayer>& layer) {
  Ref<IVariables> vars = FilterContext(layer->GetEntityContext(), false);
  std::vector<std::string> keys;
  if (vars->Count() == 0) {
    // No variable of the open layer's context changes its rows (a working layer carries only
    // "$Layer.LayerRef"): they are the rows of the empty context too.
    keys.push_back("");
    // KeyOf gives "#" here. That entry exists only if someone asked with a context that had no key
    // variable; it is updated along with "" but not created for the purpose.
    if (layer->GetEntityContext()->Count() > 0 && layers_.count(KeyOf(vars)))
      keys.push_back(KeyOf(vars));
  } else {
    keys.push_back(KeyOf(vars));
  }
  for (const std::string& key : keys) {
    auto it = layers_.find(key);
    // With a running factory an unknown key gets an empty layer, which the merge below fills with
    // the open layer's rows, so nothing is read for it. Without one, Lookup opens the layer with
    // its rows.
    if (it == layers_.end() && manager_->RunningLayersManager())
      it = layers_.emplace(key, OpenEmpty(vars, options_)).first;
    TCached& cached = it != layers_.end() ? it->second : Lookup(key, vars);
    MergeRecords(layer, cached);
  }
}

void TLayerCache::MergeRecords(const Ref<IEntityLayer>& layer, TCached& cached) {
  Ref<TStaticSet> source = layer->GetEntityData();
  Ref<TStaticSet> target = cached.List->GetData();
  // The cached list can lie over the very data set that is being merged; appending to it while
  // walking its records would disturb the walk, and there is nothing to add.
  if (source.get() == target.get()) return;
  auto pumps = PumpList(*source, *target);
  bool added = false;
  for (TRecordBuffer record : source->Relation().Records()) {
    if (source->UpdateStatusOf(record) == usDeleted) continue;
    // AppendMissing stands to the left of the ||, so it runs for each record. The other way round
    // the first added row would stop all further copying.
    added = AppendMissing(*source, record, *target, pumps) || added;
  }
  // Rows are appended without regard to the sort order, so the order is checked once after the
  // loop, and only for a set that has sort fields.
  if (added && !target->IndexFieldNames().empty()) target->CheckDataOrder();
}

// Copies unsaved inserts of a watched layer into a cached one, so that a list shows records a user
// has entered but not saved. Changes of other kinds are not carried over. The records are gathered
// before anything is appended, which lets the filter thin them out first.
void TLayerCache::MergePendingInserts(TCached& cached, const Ref<IEntityLayer>& watched) {
  Ref<TStaticSet> source = watched->GetEntityData();
  Ref<TStaticSet> target = cached.List->GetData();
  if (source.get() == target.get()) return;
  auto pumps = PumpList(*source, *target);
  // Only inserts that pass the cached layer's restriction belong to it.
  std::vector<TRecordBuffer> inserted;
  for (int i = 0; i < source->ChangeCount(); ++i)
    if (source->ChangeKind(i) == 2) inserted.push_back(source->ChangeRecord(i));
  std::string filter = GetContextFilterText(cached.Layer);
  if (!filter.empty()) {
    // The filter text belongs to the cached layer but is tested on the records of the watched one,
    // so a row is judged before it is copied.
    TRecordMatchObjectByFilter match(source, filter);
    std::erase_if(inserted, [&](TRecordBuffer record) { return !match.Matches(record); });
  }
  bool added = false;
  for (TRecordBuffer record : inserted)
    added = AppendMissing(*source, record, *target, pumps) || added;
  if (added && !target->IndexFieldNames().empty()) target->CheckDataOrder();
}

// Registers a user's layer whose unsaved inserts the lists should show. One refresher, made on the
// first call, serves all watched layers of this cache. A stub already watched is not connected a
// second time, but the cache is invalidated in either case.
void TLayerCache::Watch(const Ref<IEntityLayerStub>& stub) {
  if (!refresher_) refresher_ = MakeRef<TRefreshLayerCacheController>(this);
  Ref<IEntityLayer> layer = stub ? stub->GetEntityLayer() : nullptr;
  if (layer && !Watches(stub)) {
    watched_.push_back(stub);
    layer->ConnectController(kAfterSave, refresher_);
    layer->ConnectController(kAfterCancel, refresher_);
  }
  Invalidate();
}

bool TLayerCache::Watches(const Ref<IEntityLayerStub>& stub) {
  return std::any_of(watched_.begin(), watched_.end(),
                     [&](const Ref<IEntityLayerStub>& s) { return s.get() == stub.get(); });
}

// Disconnects the refresher from the layers that still exist; for a stub whose layer is gone there
// is nothing to undo. Both callers test refresher_ beforehand.
void TLayerCache::Unwatch() {
  for (auto& stub : watched_) {
    if (Ref<IEntityLayer> layer = stub->GetEntityLayer()) {
      layer->DisconnectController(kAfterSave, refresher_);
      layer->DisconnectController(kAfterCancel, refresher_);
    }
  }
  watched_.clear();
}

// Watched layers belong to their users and can outlive the cache, so the refresher is taken off
// them before anything is torn down. Each list is finalized ahead of the layer it reads from, and
// the base class comes last.
void TLayerCache::DoFinalize() {
  if (refresher_) {
    Unwatch();
    refresher_->Finalize();
  }
  for (auto& [key, cached] : layers_) {
    if (cached.List) cached.List->Finalize();
    if (cached.Layer) cached.Layer->Finalize();
  }
  layers_.clear();
  TBaseObject::DoFinalize();
}

// Lets go of the cached layers without finalizing them, unlike DoFinalize, because callers may
// still hold their lists. The next request on this cache starts from nothing and merges the open
// layers again.
void TLayerCache::Forget() {
  if (refresher_) Unwatch();
  layers_.clear();
  valid_ = false;
}

void TRefreshLayerCacheController::Perform(const Ref<IParamValues>&) {
  // The merging itself waits for Revalidate in the next GetEntityList, so a user's save or cancel
  // is not held up by it.
  if (cache_) cache_->Invalidate();
}

// ---- TLayersEntityManager ----------------------------------------------------------------------

TLayersEntityManager::TLayersEntityManager(Ref<IEntityLayerFactory> layersManager,
                                           Ref<IVariables> defaultContext)
    : layersManager_(layersManager ? std::move(layersManager) : InstalledFactory()),
      defaultContext_(std::move(defaultContext)) {}

// This base class has no caches to answer from; TLayersEntityManagerImpl supplies the lists.
Ref<TLayerEntityList> TLayersEntityManager::GetEntityList(const std::string&) {
  return nullptr;
}

// Readiness is tested on each call and not remembered, so a factory that gets ready later is
// picked up without rebuilding the manager. Until then callers see nil and take their path without
// a factory.
Ref<IEntityLayerFactory> TLayersEntityManager::RunningLayersManager() const {
  return layersManager_ && layersManager_->Ready() ? layersManager_ : nullptr;
}

Ref<IEntityLayer> TLayersEntityManager::CreateLayer(const std::string& alias) {
  return MakeLayer(alias, 0, false);
}

// Common path of the CreateLayer variants. Both a factory that is not ready and one that makes no
// layer end in an exception, so callers need not test for nil.
Ref<IEntityLayer> TLayersEntityManager::MakeLayer(const std::string& alias, uint8_t options,
                                                  bool system) {
  Ref<IEntityLayerFactory> factory = RunningLayersManager();
  Ref<IEntityLayer> layer = factory ? factory->NewLayer(alias, options, system) : nullptr;
  if (!layer)
    throw EBaseException("TSystemLayersEntityManager: не удалось создать системный слой " + alias);
  TieLayer(layer);
  return layer;
}

void TLayersEntityManager::TieLayer(const Ref<IEntityLayer>& layer) {
  layer->SetEntityManagerObject(Ref<IInterface>(static_cast<ILayersEntityManager*>(this)));
}

void TLayersEntityManager::DoFinalize() {
  layersManager_ = nullptr;
  defaultContext_ = nullptr;
  TBaseObject::DoFinalize();
}

// ---- TLayersEntityManagerImpl ------------------------------------------------------------------

TLayersEntityManagerImpl::TLayersEntityManagerImpl(Ref<IEntityLayerFactory> layersManager,
                                                   Ref<IVariables> defaultContext)
    : TLayersEntityManager(std::move(layersManager), std::move(defaultContext)) {}

TLayersEntityManagerImpl::~TLayersEntityManagerImpl() {
  if (!Finalized()) Finalize();
}

// Caches are made on first demand. One that follows a dropped cache is told so, which makes Keep
// raise the reload count of its lists; otherwise records holding selections from the old lists
// would take them for current.
Ref<TLayerCache> TLayersEntityManagerImpl::GetLayerCache(const std::string& alias) {
  if (auto it = caches_.find(AliasKey(alias)); it != caches_.end()) return it->second;
  const std::string key = AliasKey(alias);  // a copy: the next key asked for may clear them
  Ref<TLayerCache> cache = MakeRef<TLayerCache>(this, GetOpenLayers(alias), options_, alias);
  if (droppedCaches_.count(key)) cache->ReplacesDroppedCache();
  caches_.emplace(key, cache);
  return cache;
}

// The list is shared between the manager and the cache and outlives the cache, so a cache built
// after DropCache still finds the layers users had open.
std::shared_ptr<TLayerCache::TStubList> TLayersEntityManagerImpl::GetOpenLayers(
    const std::string& alias) {
  auto& list = openLayers_[AliasKey(alias)];
  if (!list) list = std::make_shared<TLayerCache::TStubList>();
  return list;
}

// Fills gaps in the caller's context from the default one: "$BudgetRef"=2 over a default of
// "$BudgetRef"=1 and "Other"=3 gives 2 and 3. Both inputs stay unchanged. When only one of them
// exists it is returned itself and not a copy, and when both are nil the answer is nil, which the
// cache treats as the empty context.
Ref<IVariables> TLayersEntityManagerImpl::MergeContext(const Ref<IVariables>& context) {
  if (context && defaultContext_) {
    Ref<IVariables> merged = CoVariables::Create();
    merged->AddAll(context);
    // Names the caller gave keep the caller's value.
    for (int i = 0; i < defaultContext_->Count(); ++i)
      if (!merged->Exists(defaultContext_->GetName(i)))
        merged->SetValue(defaultContext_->GetName(i), defaultContext_->GetValueByIndex(i));
    return merged;
  }
  return context ? context : defaultContext_;
}

Ref<TLayerEntityList> TLayersEntityManagerImpl::GetEntityList(const std::string& alias) {
  return GetLayerCache(alias)->GetEntityList(defaultContext_);
}

Ref<TLayerEntityList> TLayersEntityManagerImpl::GetEntityListInContext(
    const std::string& alias, const Ref<IVariables>& context) {
  return GetLayerCache(alias)->GetEntityList(MergeContext(context));
}

Ref<IList> TLayersEntityManagerImpl::GetFilteredEntityList(const std::string& alias,
                                                           const Ref<IVariables>& context) {
  return GetLayerCache(alias)->GetFilteredEntityList(MergeContext(context));
}

// Records a layer opened by a user so that its rows appear in cached lists. The same stub is
// listed only once.
void TLayersEntityManagerImpl::AddOpenLayer(const Ref<IEntityLayerStub>& stub) {
  Ref<IEntityLayer> layer = stub ? stub->GetEntityLayer() : nullptr;
  if (!layer) return;
  std::string alias = layer->GetEntityAlias();
  auto open = GetOpenLayers(alias);
  if (std::none_of(open->begin(), open->end(),
                   [&](const Ref<IEntityLayerStub>& s) { return s.get() == stub.get(); }))
    open->push_back(stub);
  auto it = caches_.find(AliasKey(alias));
  // A valid cache would skip Revalidate and miss the new layer, so it is merged at once. A stale
  // one reads the whole list of open layers later anyway.
  if (it != caches_.end() && it->second->IsValid()) it->second->MergeOpenLayer(layer);
}

Ref<ILayerCache> TLayersEntityManagerImpl::WatchLayer(const Ref<IEntityLayerStub>& stub) {
  Ref<IEntityLayer> layer = stub ? stub->GetEntityLayer() : nullptr;
  if (!layer) return nullptr;
  Ref<TLayerCache> cache = GetLayerCache(layer->GetEntityAlias());
  cache->Watch(stub);
  return cache;
}

// Cached layers stay in place, and revalidating only adds rows whose ID is missing. To have
// changed or deleted rows read anew, use DropCache.
void TLayersEntityManagerImpl::RefreshCache(const std::string& alias) {
  auto it = caches_.find(AliasKey(alias));
  if (it != caches_.end()) it->second->Invalidate();
}

void TLayersEntityManagerImpl::DropCache(const std::string& alias) {
  auto it = caches_.find(AliasKey(alias));
  if (it == caches_.end()) return;
  // The reference keeps the cache alive past the erase, so Forget still has an object to work on.
  // The key is likewise recorded before the erase destroys it.
  Ref<TLayerCache> dropped = it->second;
  droppedCaches_.insert(it->first);
  caches_.erase(it);
  dropped->Forget();
}

// Marks the caches stale but keeps their layers and lists; DropCaches is the one that gives them
// up.
void TLayersEntityManagerImpl::ClearCaches() {
  for (auto& [key, cache] : caches_) cache->Invalidate();
}

void TLayersEntityManagerImpl::DropCaches() {
  // The open layers of users stay listed: the new caches merge them again.
  std::unordered_map<std::string, Ref<TLayerCache>> dropped;
  // After the swap caches_ is already empty, so a cache requested while old ones are being
  // released goes into the new map and does not disturb this loop.
  dropped.swap(caches_);
  for (auto& [key, cache] : dropped) {
    droppedCaches_.insert(key);
    cache->Forget();
  }
}

Ref<IEntityLayer> TLayersEntityManagerImpl::CreateLayer(const std::string& alias) {
  return CreateLayer(alias, options_);
}

Ref<IEntityLayer> TLayersEntityManagerImpl::CreateLayer(const std::string& alias, uint8_t options) {
  return MakeLayer(alias, options, false);
}

// Differs from the inherited variant only in asking the factory for a system layer.
Ref<IEntityLayer> TSystemLayersEntityManager::CreateLayer(const std::string& alias,
                                                          uint8_t options) {
  return MakeLayer(alias, options, true);
}

// On the factory path this runs when the layer is created, before OpenLayer opens it, so the
// controller is connected in time for the event after opening. If none is registered, the layer
// simply goes without it.
void TLayersEntityManagerImpl::TieLayer(const Ref<IEntityLayer>& layer) {
  TLayersEntityManager::TieLayer(layer);
  if (customized_) {
    // The extensions of block descriptors apply when their controller is registered.
    Ref<IController> apply;
    if (Uglobalvars::ObjectFactory()->CreateObjectGetItf<IController>(kApplyExtensions, apply) &&
        apply)
      layer->ConnectController("ПослеОткрытияДанныхСлоя", apply);
  }
}

// Opens a layer in two steps when a factory is running: create and tie, then open. Otherwise the
// installed opener delivers the layer in a single call and it is tied afterwards. Having neither,
// or an opener that answers nil, raises.
Ref<IEntityLayer> TLayersEntityManagerImpl::OpenLayer(const std::string& alias,
                                                      const Ref<IVariables>& context) {
  if (Ref<IEntityLayerFactory> factory = RunningLayersManager()) {
    Ref<IEntityLayer> layer = CreateLayer(alias);
    factory->OpenLayer(layer, context);
    return layer;
  }
  const TSystemLayerOpener& opener = Opener();
  Ref<IEntityLayer> layer = opener ? opener(alias, context, options_) : nullptr;
  if (!layer)
    throw EBaseException("TSystemLayersEntityManager: не удалось создать системный слой " + alias);
  TieLayer(layer);
  return layer;
}

void TLayersEntityManagerImpl::DoFinalize() {
  // The caches point back to this manager, so they are finalized while its factory and default
  // context are still there; the base class releases those last.
  for (auto& [key, cache] : caches_) cache->Finalize();
  caches_.clear();
  openLayers_.clear();
  TLayersEntityManager::DoFinalize();
}

// ---- Entity-list registry ----------------------------------------------------------------------

namespace {
// The constructors of the registered list classes.
std::unordered_map<ClassRef, TEntityListClassFactory::TCreator>& ListConstructors() {
  static std::unordered_map<ClassRef, TEntityListClassFactory::TCreator> constructors;
  return constructors;
}
}  // namespace

TEntityListClassFactory::TEntityListClassFactory(Ref<ILayersEntityManager> entityManager,
                                                 ClassRef cls)
    : TClassFactory(cls), entityManager_(std::move(entityManager)) {}

// The new factory takes over this one's entity manager, so replacing the default factory decides
// which manager the later ones carry.
Ref<TEntityListClassFactory> TEntityListClassFactory::CreateForClass(ClassRef cls) {
  return MakeRef<TEntityListClassFactory>(entityManager_, cls);
}

Ref<TClassFactory> TEntityListClassFactory::CreateFactory(ClassRef cls) {
  return CreateForClass(cls);
}

ClassRef TEntityListClassFactory::BaseClass() const {
  return TLayerEntityList::StaticClass();
}

void TEntityListClassFactory::RegisterConstructor(ClassRef cls, TCreator creator) {
  ListConstructors()[cls] = std::move(creator);
}

// Builds a list over the layer passed as the parameter "Слой". The class must have been given a
// constructor through RegisterConstructor; being registered under an alias is not enough and
// raises. A missing layer raises as well.
Ref<IInterface> TEntityListClassFactory::CreateObject(const std::string& name,
                                                      const Ref<IParamValues>& params) {
  ClassRef cls = GetBaseClass();
  auto constructor = cls ? ListConstructors().find(cls) : ListConstructors().end();
  if (constructor == ListConstructors().end()) throw ECreateObjectNotSupported(name);
  Ref<IEntityLayer> layer =
      params ? Supports<IEntityLayer>(params->Get_Value("Слой").AsInterface()) : nullptr;
  if (!layer)
    throw EIllegalArgumentException(ClassName(), "Не задан слой списка " + name, "CreateObject");
  return Ref<IInterface>(static_cast<IList*>(constructor->second(layer).get()));
}

bool TEntityListClassFactory::CreateObjectGetItf(const std::string& name,
                                                 const TInterfaceQuery& iid,
                                                 Ref<IInterface>& object,
                                                 const Ref<IParamValues>& params) {
  // An object without the requested interface gives false, but failures inside CreateObject still
  // reach the caller as exceptions.
  object = iid.Query(CreateObject(name, params));
  return static_cast<bool>(object);
}

// Accepts an alias followed by the list suffix and looks up the alias alone. The suffix must end
// the name at its first occurrence. Failures raise here, whereas CreateEntityList calls FindChild
// with the bare alias and treats nil as not registered.
Ref<IObjectFactory> TEntityListFactory::GetChild(const std::string& name) {
  const std::string suffix = kListSuffix;
  size_t at = name.find(suffix);
  if (at == std::string::npos || at + suffix.size() != name.size()) throw EClassNotSupported(name);
  Ref<IObjectFactory> child = FindChild(name.substr(0, at));
  if (!child) throw EClassNotSupported(name);
  return child;
}

Ref<ISet> TEntityListFactory::GetSupportedClassNames() {
  Ref<TListToSetAdapter> set = MakeRef<TListToSetAdapter>();
  // The suffix is added back, so the names given out have the form GetChild expects.
  for (const std::string& alias : EntryNames())
    set->Add(Ref<IInterface>(MakeRef<TStringValue>(alias + kListSuffix)));
  return set;
}

namespace Uentitymanager {

// Hands back the opener it replaces, so a caller can put it back afterwards.
TSystemLayerOpener SetSystemLayerOpener(TSystemLayerOpener opener) {
  TSystemLayerOpener previous = std::move(Opener());
  Opener() = std::move(opener);
  return previous;
}

const TSystemLayerOpener& GetSystemLayerOpener() {
  return Opener();
}

Ref<IEntityLayerFactory> SetEntityLayerFactory(Ref<IEntityLayerFactory> factory) {
  Ref<IEntityLayerFactory> previous = std::move(InstalledFactory());
  InstalledFactory() = std::move(factory);
  return previous;
}

Ref<IEntityLayerFactory> GetEntityLayerFactory() {
  return InstalledFactory();
}

// Wraps a function that supplies rows by alias into an opener. Each call builds a data set of its
// own with the source's fields and rows, so merging or editing in the layer leaves the source
// untouched. When no rows are supplied it answers nil, which OpenLayer turns into an exception.
TSystemLayerOpener OpenerOverRows(TSystemLayerRows rows) {
  return [rows = std::move(rows)](const std::string& alias, const Ref<IVariables>& context,
                                  uint8_t) -> Ref<IEntityLayer> {
    Ref<TStaticSet> source = rows ? rows(alias) : nullptr;
    if (!source) return nullptr;
    Ref<TStaticSet> copy = MakeRef<TStaticSet>();
    for (int i = 0; i < source->FieldCount(); ++i) {
      TField* field = source->Fields(i);
      copy->CreateField(field->FieldName(), field->DataType(), field->Size())
          ->SetRequired(field->Required());
    }
    // The entity index field is added only where the source does not bring one, as a second field
    // of that name would clash.
    if (!copy->FindField(kEntityIndexField)) copy->CreateField(kEntityIndexField, ftInteger);
    copy->Open();
    copy->PumpData(*source);
    copy->First();
    Ref<IVariables> vars = CoVariables::Create();
    // The variables are copied too, so what the layer later writes into its context does not reach
    // the caller's.
    if (context) vars->AddAll(context);
    return MakeRef<TDataSetLayer>(alias, copy, vars);
  };
}

namespace {
// The registered registry, or nil.
Ref<IDynamicObjectFactory> FindListFactory() {
  return Supports<IDynamicObjectFactory>(
      Uglobalvars::ObjectFactory()->GetChild(kEntityListFactoryName));
}

// Answers the list registry and creates it on first use, so list classes can be registered before
// RegisterLayersEntityManager has run. A child that is no TEntityListFactory is not used; a new
// registry is registered under the name.
Ref<TEntityListFactory> ListFactory() {
  Ref<IDynamicObjectFactory> child = FindListFactory();
  if (Ref<TEntityListFactory> factory =
          Ref<TEntityListFactory>(dynamic_cast<TEntityListFactory*>(child.get())))
    return factory;
  Ref<TEntityListFactory> factory = MakeRef<TEntityListFactory>();
  // Until an entity manager is registered the list classes are served without one.
  factory->Registrator()->SetDefaultClassFactory(MakeRef<TEntityListClassFactory>());
  Uglobalvars::ObjectFactory()->RegisterChild(kEntityListFactoryName, Ref<IObjectFactory>(factory));
  return factory;
}
}  // namespace

void RegisterEntityListClass(const std::string& alias, ClassRef cls) {
  ListFactory()->Registrator()->RegisterClass(alias, cls);
}

void RegisterEntityLists(const std::vector<TEntityListRow>& rows) {
  for (const TEntityListRow& row : rows) row.Register(row.Alias);
}

TRegisteredNames NamesOf(const std::vector<TEntityListRow>& rows) {
  TRegisteredNames names;
  for (const TEntityListRow& row : rows) names.push_back({kEntityListFactoryName, row.Alias});
  return names;
}

// Chooses the list class by the layer's alias and falls back to the general TLayerEntityList when
// there is no registry or no entry for that alias.
Ref<TLayerEntityList> CreateEntityList(const Ref<IEntityLayer>& layer) {
  Ref<IDynamicObjectFactory> child = FindListFactory();
  if (child) {
    if (Ref<IObjectFactory> classFactory = child->FindChild(layer->GetEntityAlias())) {
      Ref<TParamValues> params = TParamValues::Create();
      params->Set_Value("Слой", Variant(Ref<IInterface>(layer)));
      Ref<IInterface> object = classFactory->CreateObject(layer->GetEntityAlias(), params);
      // The factory answers a plain interface, so the list class is recovered by a cast; an object
      // of another kind gives nil.
      return Ref<TLayerEntityList>(dynamic_cast<TLayerEntityList*>(object.get()));
    }
  }
  return TLayerEntityList::Create<TLayerEntityList>(layer);
}

namespace {
//! The registered names of the two entity managers.
constexpr const char* kPlainManagerName = "LayersEntityManager";
constexpr const char* kCustomizedManagerName = "LayersEntityManagerCustomized";
}  // namespace

// Sets up the plain and the customized manager over one layer factory and with equal options; only
// the customized one connects the extension controller to its layers. With nil the installed
// factory is taken, so that has to be set beforehand.
void RegisterLayersEntityManager(Ref<IEntityLayerFactory> layersManager) {
  if (!layersManager) layersManager = InstalledFactory();
  Ref<TLayersEntityManagerImpl> plain = MakeRef<TLayersEntityManagerImpl>(layersManager);
  plain->SetOptions(17);
  Ref<TLayersEntityManagerImpl> customized = MakeRef<TLayersEntityManagerImpl>(layersManager);
  customized->SetOptions(17);
  customized->SetCustomized(true);
  auto root = Uglobalvars::ObjectFactory();
  root->Registrator()->RegisterObject(kPlainManagerName,
                                      Ref<IInterface>(static_cast<IObject*>(plain.get())));
  root->Registrator()->RegisterObject(kCustomizedManagerName,
                                      Ref<IInterface>(static_cast<IObject*>(customized.get())));
  // Replaces the default that ListFactory set without a manager; classes already registered under
  // their aliases are not registered again here.
  ListFactory()->Registrator()->SetDefaultClassFactory(
      MakeRef<TEntityListClassFactory>(Ref<ILayersEntityManager>(plain)));
  // A system manager that is already set is kept, so a repeated call does not throw away its
  // caches.
  if (!Uprojectutils::SystemEntityManager())
    Uprojectutils::SetSystemEntityManager(Ref<IInterface>(
        static_cast<IObject*>(MakeRef<TSystemLayersEntityManager>(layersManager).get())));
}

TRegisteredNames LayersEntityManagerNames() {
  // The system entity manager is not among these names, since it is held by Uprojectutils and not
  // registered under a name.
  return {{"", kPlainManagerName}, {"", kCustomizedManagerName}, {"", kEntityListFactoryName}};
}

Ref<ILayersEntityManager> SystemEntityManager() {
  return Supports<ILayersEntityManager>(Uprojectutils::SystemEntityManager());
}

namespace {
// The system entity manager and the registered ones.
std::vector<Ref<TLayersEntityManager>> EntityManagers() {
  std::vector<Ref<IInterface>> found = {Uprojectutils::SystemEntityManager()};
  for (const char* name : {"LayersEntityManager", "LayersEntityManagerCustomized"}) {
    Ref<ILayersEntityManager> registered;
    if (Uglobalvars::ObjectFactory()->GetNamedObject<ILayersEntityManager>(name, registered))
      found.push_back(Ref<IInterface>(registered));
  }
  std::vector<Ref<TLayersEntityManager>> managers;
  // Managers that do not derive from TLayersEntityManager are left out, because the callers need
  // its cache methods.
  for (const Ref<IInterface>& manager : found)
    if (auto* entities = dynamic_cast<TLayersEntityManager*>(Supports<IObject>(manager).get()))
      managers.emplace_back(entities);
  return managers;
}
}  // namespace

void DropEntityManagerCaches() {
  for (const Ref<TLayersEntityManager>& entities : EntityManagers()) entities->DropCaches();
}

void ReloadSystemLayers(const std::vector<std::string>& aliases) {
  // The link's own cache goes first: a list requested after the caches below are dropped should
  // not be filled from layers the link still remembers.
  if (Ref<ILayersManagerLink> link =
          Uglobalvars::ObjectFactory()->GetSingletonAs<ILayersManagerLink>(kLayersManagerClassName))
    link->ResetSystemLayerCache();
  // Dropping by alias exists only in TLayersEntityManagerImpl, so other managers are passed over.
  // Caches of aliases that are not named stay as they are, and an alias without a cache is
  // ignored.
  for (const Ref<TLayersEntityManager>& entities : EntityManagers())
    if (auto* impl = dynamic_cast<TLayersEntityManagerImpl*>(entities.get()))
      for (const std::string& alias : aliases) impl->DropCache(alias);
}

}  // namespace Uentitymanager
