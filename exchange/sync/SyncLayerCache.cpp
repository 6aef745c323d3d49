/*
 * Gives the synchronization manager one open layer per opening context. OpenLayer probes the cache
 * with the caller's own variables and, on a miss, copies them, resolves the assembly, looks again
 * by the full key, and only then creates, prepares, opens and stores a layer. Probe and key build
 * entries and hash with the same helpers, which is what lets one find the other. The controllers
 * connected to a layer lead back here: an opened detail is registered under its own context, and
 * the source of a calculation is fetched through OpenLayer.
 */
#include "exchange/sync/SyncLayerCache.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "exchange/sync/SynchronizationManager.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldTypes.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/versions/VersionsHelper.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"

namespace Usynclayercache {

bool IsCalculated(const Ref<ILayer>& layer) {
  // A layer without a description counts as not calculated, so OpenLayer caches it like a stored
  // one.
  Ref<ILayerDescription> description = layer->GetDescription();
  return description && Text::SameText(description->TableName(), "CalcData");
}

namespace {

// Opening with a context is a method of the concrete class, so another implementation of ILayer is
// refused with an exception here instead of being dereferenced as nil.
TLayer& LayerObject(const Ref<ILayer>& layer) {
  auto* object = dynamic_cast<TLayer*>(layer.get());
  if (!object) throw EIllegalArgumentException("Слой не поддерживает открытие с контекстом");
  return *object;
}

}  // namespace

namespace {

//! A variable's name known in advance, with its folded hash.
struct TKnownName {
  // Keeps the pointer, not a copy: the text must outlive the object, as the constants of the
  // header do.
  explicit TKnownName(const char* text) : Text(text), Hash(Text::FoldedHash(text)) {}
  bool Is(const std::string& name, size_t nameHash) const {
    // The hash turns away nearly every other name with one integer comparison; the text comparison
    // settles a collision.
    return nameHash == Hash && Text::SameText(name, Text);
  }
  const char* Text;
  size_t Hash;
};

const TKnownName& AliasName() {
  static const TKnownName name(kAliasVariable);
  return name;
}

//! Spreads the bits of a hash (the finaliser of SplitMix64), so that a sum of hashes stays one.
size_t Mix(uint64_t h) {
  h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
  h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
  return static_cast<size_t>(h ^ (h >> 31));
}

//! One variable as compared; its name hashed by the caller.
TSyncContextEntry EntryOf(std::string name, size_t nameHash, Variant value) {
  TSyncContextEntry entry;
  entry.Name = std::move(name);
  entry.NameHash = nameHash;
  // An object is compared by address and everything else by its text, so the number 5 and the
  // string "5" give equal entries. The address is not counted: whoever holds the variables keeps
  // the object alive.
  if (value.IsInterface())
    entry.Object = value.AsInterface().get();
  else if (std::string* text = value.TextIf())
    entry.Text = std::move(*text);
  else
    entry.Text = VarToStr(value);
  return entry;
}

//! The hash of a context: of its alias and of each variable, whatever their order.
size_t HashOf(std::string_view alias, const std::vector<TSyncContextEntry>& entries) {
  // The alias is hashed and compared exactly, letter case included, unlike the names of the
  // variables.
  size_t hash = std::hash<std::string_view>()(alias);
  for (const TSyncContextEntry& entry : entries) {
    const size_t value = entry.Object ? std::hash<const void*>()(entry.Object)
                                      : std::hash<std::string_view>()(entry.Text);
    // Addition makes the order irrelevant, and mixing the value into its name's hash first ties
    // the two together: {a=1, b=2} and {a=2, b=1} would have equal sums if names and values were
    // simply added up.
    hash += Mix(entry.NameHash ^ Mix(value));
  }
  return hash;
}

bool SameEntry(const TSyncContextEntry& a, const TSyncContextEntry& b) {
  return a.NameHash == b.NameHash && a.Object == b.Object && a.Text == b.Text &&
         Text::SameText(a.Name, b.Name);
}

//! Whether two contexts hold the same variables. The names of a context are distinct ignoring
//! case, so each variable of one finding its equal in the other makes them equal; contexts made
//! alike have them in the same order, which is tried first.
bool SameEntries(const std::vector<TSyncContextEntry>& a, const std::vector<TSyncContextEntry>& b) {
  // Needed for the one-way search below: with equal sizes and distinct names, finding every entry
  // of `a` in `b` leaves nothing over in `b`. For {x, y} against {y, x} both positions differ and
  // both entries are found by the inner search.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (SameEntry(a[i], b[i])) continue;
    if (std::none_of(b.begin(), b.end(),
                     [&](const TSyncContextEntry& other) { return SameEntry(a[i], other); }))
      return false;
  }
  return true;
}

}  // namespace

// `variables` must not be nil. Alias, entries and hash are a snapshot: changing the variables
// object later does not change what the key equals, but ContextOf would then return the changed
// object.
TSyncLayerKey::TSyncLayerKey(Ref<IVariables> variables) : variables_(std::move(variables)) {
  // Named and converted once, so that comparing two keys needs no look-up by name.
  const int count = variables_->Count();
  entries_.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    std::string name = variables_->GetName(i);
    const size_t nameHash = Text::FoldedHash(name);
    Variant value = variables_->GetValueByIndex(i);
    // The alias is kept apart from the entries, as the probe keeps it; otherwise the two could not
    // be equal. An alias holding an object stays an ordinary entry and leaves `alias_` empty.
    if (AliasName().Is(name, nameHash) && !value.IsInterface())
      alias_ = VarToStr(value);
    else
      entries_.push_back(EntryOf(std::move(name), nameHash, std::move(value)));
  }
  hash_ = HashOf(alias_, entries_);
}

bool TSyncLayerKey::operator==(const TSyncLayerKey& other) const {
  return hash_ == other.hash_ && alias_ == other.alias_ && SameEntries(entries_, other.entries_);
}

// Only a view of the alias is kept, so the caller's string must outlive the probe. Nil `params`
// stand for a context of the alias alone.
TSyncLayerProbe::TSyncLayerProbe(const Ref<IVariables>& params, std::string_view alias)
    : alias_(alias) {
  static const TKnownName unapproved(kUnapprovedVariable), assembly(kAssemblyVariable);
  const int count = params ? params->Count() : 0;
  entries_.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    std::string name = params->GetName(i);
    const size_t nameHash = Text::FoldedHash(name);
    if (assembly.Is(name, nameHash)) {
      // Entries and hash are left unfinished here, so Valid has to be checked before they are
      // used, as Find does.
      valid_ = false;
      return;
    }
    // The opening sets the alias and removes the switch.
    if (AliasName().Is(name, nameHash) || unapproved.Is(name, nameHash)) continue;
    entries_.push_back(EntryOf(std::move(name), nameHash, params->GetValueByIndex(i)));
  }
  // Must stay the same computation as in TSyncLayerKey. For alias "A" and params {$BudgetRef=5,
  // alias "B"}, the probe holds "A" and one entry, just as the key does after ContextCopy has
  // overwritten "B".
  hash_ = HashOf(alias_, entries_);
}

bool TSyncLayerKeyEqual::operator()(const TSyncLayerProbe& a, const TSyncLayerKey& b) const {
  return a.Hash() == b.Hash() && a.Alias() == b.Alias() && SameEntries(a.Entries(), b.Entries());
}

Ref<ILayer> TSyncLayerCache::Find(const TSyncLayerKey& key) const {
  auto it = layers_.find(key);
  return it == layers_.end() ? nullptr : it->second;
}

Ref<ILayer> TSyncLayerCache::Find(const TSyncLayerProbe& probe) const {
  if (!probe.Valid()) return nullptr;
  // Looking up by a probe without building a key works because both the hash and the equality
  // declare `is_transparent`.
  auto it = layers_.find(probe);
  return it == layers_.end() ? nullptr : it->second;
}

Ref<IVariables> TSyncLayerCache::ContextOf(const Ref<ILayer>& layer) const {
  // A walk over the whole cache, comparing layers by identity. A layer stored under several
  // contexts yields whichever comes first in the map's order, and the result is the key's own
  // variables object, not a copy.
  for (const auto& [key, cached] : layers_)
    if (cached == layer) return key.Variables();
  return nullptr;
}

void TSyncLayerCache::Store(TSyncLayerKey key, Ref<ILayer> layer) {
  // When an equal key exists, only the layer is replaced: the old key stays, and with it the
  // variables that ContextOf returns.
  layers_.insert_or_assign(std::move(key), std::move(layer));
}

std::vector<Ref<ILayer>> TSyncLayerCache::Layers() const {
  std::vector<Ref<ILayer>> layers;
  layers.reserve(layers_.size());
  for (const auto& [key, layer] : layers_) layers.push_back(layer);
  return layers;
}

void TSyncLayerCache::Clear() {
  // Taken out first: a layer released here may reach back into its manager.
  auto layers = std::move(layers_);
  // A moved-from map is valid but its content is unspecified; this makes it surely empty before
  // the layers are released.
  layers_.clear();
  layers.clear();
}

void ResolveAssembly(const Ref<IVariables>& variables, const Ref<ILayerDescription>& description) {
  if (!variables->Exists(kAssemblyVariable)) return;
  // A data version named by the caller wins over the assembly. If assembly 7 holds version 3 of
  // the layer, the context ends up with version 3 and no assembly, so it shares a cache entry with
  // an opening that asked for version 3 directly.
  if (!variables->Exists(kDataVersionVariable) && description && description->UseVersions()) {
    const int assembly = variables->GetValue(kAssemblyVariable).AsInteger();
    variables->SetValue(kDataVersionVariable,
                        Variant(MakeRef<TVersionsHelper>()->GetLayerVersionInAssembly(
                            description->Alias(), assembly)));
  }
  variables->Delete(kAssemblyVariable);
}

void AddHiddenImportFields(const Ref<ILayer>& layer) {
  TStaticSet& data = *layer->GetData();
  // Each field is checked by itself, so a set that already has one of them gets just the other.
  if (!data.FindField(kProcessedNumField))
    LayerFieldTypes().GetFieldType(1).CreateField(data, kProcessedNumField);
  if (!data.FindField(kProcessedField))
    LayerFieldTypes().GetFieldType(7).CreateField(data, kProcessedField);
}

}  // namespace Usynclayercache

using namespace Usynclayercache;

namespace {

//! The description of an alias from the layers manager's prototype (nil: none).
Ref<ILayerDescription> PrototypeDescription(const std::string& alias) {
  TLayersManager* layers = GetLayersManager();
  if (!layers) return nullptr;
  Ref<ILayer> prototype;
  try {
    prototype = layers->GetPrototype(Variant(alias));
  } catch (const EBaseException&) {
    // An alias the manager does not know: the layer's creation reports it.
    return nullptr;
  }
  return prototype ? prototype->GetDescription() : nullptr;
}

//! A copy of `source` (nil: empty) in new variables, with the alias set.
Ref<IVariables> ContextCopy(const Ref<IVariables>& source, const std::string& alias) {
  Ref<IVariables> variables = CoVariables::Create();
  if (source) variables->AddAll(source);
  // Set after the copy, so that it overrides an alias that came with `source`; the source itself
  // keeps its own.
  variables->SetValue(kAliasVariable, Variant(alias));
  return variables;
}

}  // namespace

// ---- TSynchronizationManager: the cache ------------------------------------------------------

void TSynchronizationManager::OpenLayer(const std::string& alias, const Ref<IVariables>& params,
                                        Ref<ILayer>& layer) {
  // Cleared first, so that an exception on the way leaves the caller with nil and not with a layer
  // from an earlier call.
  layer = nullptr;
  // An import asks again and again for the layers it has opened: a context already cached is
  // found without copying the caller's variables.
  if (Ref<ILayer> cached = openedLayers_.Find(TSyncLayerProbe(params, alias))) {
    layer = cached;
    return;
  }
  Ref<IVariables> variables = ContextCopy(params, alias);
  // The prototype is fetched only when its description will be used: with a data version already
  // in the context, ResolveAssembly merely removes the assembly.
  if (variables->Exists(kAssemblyVariable)) {
    ResolveAssembly(
        variables, variables->Exists(kDataVersionVariable) ? nullptr : PrototypeDescription(alias));
  }
  // Removed before the key is made, so openings with and without the switch share one layer. The
  // probe skips the same variable; the two places must change together.
  variables->Delete(kUnapprovedVariable);
  TSyncLayerKey key(variables);
  // The second look-up serves contexts with an assembly, which the probe cannot answer: once
  // resolved, they may equal a context opened earlier.
  if (Ref<ILayer> cached = openedLayers_.Find(key)) {
    layer = cached;
    return;
  }

  // Natural-key control and the required marks below are settled at creation. Neither flag is part
  // of the key, so a layer already cached keeps the settings it was made with.
  Ref<IParamValues> creation = TParamValues::Create(
      {{"Опции",
        Variant(naturalKeyControlOff_ ? kCachedLayerOptionsNoNaturalKey : kCachedLayerOptions)},
       {"МенеджерДанных", Variant(entityManager_)}});
  Ref<ILayer> created;
  if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<ILayer>(alias, created, creation) ||
      !created)
    throw EClassNotSupported(alias);
  // The controllers that receive this hold the manager weakly, so a cached layer does not keep its
  // own manager alive in a cycle.
  Ref<TSynchronizationManager> self(this);

  if (IsCalculated(created)) {
    // Made anew for every call and never cached: its sources come from the cache.
    created->ConnectController("ПолучениеИсточникаДляВычисления",
                               Ref<IController>(MakeRef<TCachedLayersCalcSourceController>(self)));
    // Opened only after the controller is connected, so that a source requested during the opening
    // already comes from the cache.
    LayerObject(created).Open(Ref<IInterface>(variables), true);
    layer = created;
    return;
  }

  AddHiddenImportFields(created);
  if (clearRequired_) {
    TStaticSet& data = *created->GetData();
    for (int i = 0; i < data.FieldCount(); ++i) data.Fields(i)->SetRequired(false);
  }
  LayerObject(created).Open(Ref<IInterface>(variables), true);
  // Connected once the layer is open, so these two act on details created or opened from then on.
  created->ConnectController("СозданиеДетализации",
                             Ref<IController>(MakeRef<TOnCreateDetailController>()));
  created->ConnectController("ОткрытиеДанныхДетализации",
                             Ref<IController>(MakeRef<TOnAfterOpenDetailController>(self)));
  if (Ref<ILayerCustomizer> customizer = created->GetCustomizer()) {
    std::vector<std::string> calculated;
    customizer->GetCalcFields(calculated);
    // Created only when the customizer reports none, so that existing calculated fields are not
    // made a second time.
    if (calculated.empty()) customizer->CreateCalcFields();
  }
  // Stored last: if creation or opening raises, no half-prepared layer stays in the cache.
  openedLayers_.Store(std::move(key), created);
  layer = created;
}

// With `params`, they alone make the context, and an assembly in them must be resolved beforehand:
// OpenLayer never looks up a context that still has one. Without them, the context is the alias
// plus the data version and budget of the layer's own context, each only if not empty.
void TSynchronizationManager::RegisterLayerInCache(const Ref<ILayer>& layer,
                                                   const Ref<IVariables>& params) {
  if (!layer) return;
  Ref<IVariables> variables = ContextCopy(params, LayerAliasOf(layer));
  if (!params)
    if (Ref<IVariables> context = layer->GetContextParams())
      for (const char* name : {kDataVersionVariable, kBudgetVariable})
        if (!VarToStr(context->GetValue(name)).empty())
          variables->SetValue(name, context->GetValue(name));
  openedLayers_.Store(TSyncLayerKey(std::move(variables)), layer);
}

void TSynchronizationManager::ClearLayerCache() {
  // Dropped while the layers are still cached: an index such as TNaturalKeyIndex keeps pointers to
  // the records of a data set.
  DropImportIndexes();
  openedLayers_.Clear();
}

// ---- The controllers -------------------------------------------------------------------------

namespace Usynclayercache {

TOnAfterOpenDetailController::TOnAfterOpenDetailController(
    const Ref<TSynchronizationManager>& manager)
    : manager_(manager) {
  if (!manager) throw EBaseException(ClassName(), "Объект не должен быть nil.", "Конструктор");
}

void TOnAfterOpenDetailController::Perform(const Ref<IParamValues>& params) {
  Ref<TSynchronizationManager> manager = manager_.Lock();
  if (!manager) return;
  Ucontrollersitf::CheckRequiredParams("Создание детализации", params,
                                       {"Детализация", "ИсходныйКонтекст"});
  Ref<ILayer> detail = params->Get_AsItf<ILayer>("Детализация");
  Ref<IVariables> context = params->Get_AsItf<IVariables>("ИсходныйКонтекст");
  if (!detail || !context) return;
  const std::string alias = LayerAliasOf(detail);
  // The alias is written into the caller's context itself, whereas the assembly is resolved in a
  // copy, so the original keeps its assembly.
  context->SetValue(kAliasVariable, Variant(alias));
  Ref<IVariables> variables = ContextCopy(context, alias);
  ResolveAssembly(variables, detail->GetDescription());
  // The same controller goes onto the detail, which carries the registration down to details of
  // details at whatever depth.
  detail->ConnectController("ОткрытиеДанныхДетализации", Ref<IController>(this));
  manager->RegisterLayerInCache(detail, variables);
}

// A nil manager is accepted here, unlike in the detail controller: Perform then finds nothing to
// lock and returns.
TCachedLayersCalcSourceController::TCachedLayersCalcSourceController(
    const Ref<TSynchronizationManager>& manager)
    : manager_(manager) {}

void TCachedLayersCalcSourceController::Perform(const Ref<IParamValues>& params) {
  Ref<TSynchronizationManager> manager = manager_.Lock();
  if (!manager) return;
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ТекущийИсточник", "Контекст"});
  Ref<ILayer> source = params->Get_AsItf<ILayer>("ТекущийИсточник");
  if (!source) return;
  // A calculated source is not replaced: "Источник" stays unset and this controller is passed on,
  // so that the stored layers further down are the ones taken from the cache.
  if (IsCalculated(source)) {
    source->ConnectController("ПолучениеИсточникаДляВычисления", Ref<IController>(this));
    return;
  }
  const std::string alias = LayerAliasOf(source);
  // A copy, because a variable is deleted from it next. Left in, that variable would be part of
  // the key and lead to another layer than the one the import writes to.
  Ref<IVariables> variables = ContextCopy(params->Get_AsItf<IVariables>("Контекст"), alias);
  // Spelt as the layers write it.
  variables->Delete("$Layer.Сотояние");
  Ref<ILayer> cached;
  manager->OpenLayer(alias, variables, cached);
  params->Set_Value("Источник", Variant(Ref<IInterface>(cached)));
}

void TOnCreateDetailController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams("Создание детализации", params, {"Детализация"});
  Ref<ILayer> detail = params->Get_AsItf<ILayer>("Детализация");
  if (!detail) return;
  // Done on creation, before the detail's data is opened; the manager is not needed for it, so
  // this controller holds none.
  AddHiddenImportFields(detail);
  detail->ConnectController("СозданиеДетализации", Ref<IController>(this));
  if (Ref<ILayerCustomizer> customizer = detail->GetCustomizer()) customizer->CreateCalcFields();
}

}  // namespace Usynclayercache
