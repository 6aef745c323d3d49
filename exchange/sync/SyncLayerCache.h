// The synchronization manager's layer cache: one open layer per opening context, so that an
// import writes each layer's records into one layer, finds the records it inserted itself and
// saves every touched layer once. A context is a set of host variables (always "#АлиасСлоя");
// two contexts are one key when they hold the same names (letter case ignored, as the variables
// object compares them) with values equal as text. A value with no text form (an object) is
// equal only to itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/HostInterfaces.h"

class TSynchronizationManager;

namespace Usynclayercache {

//! Context variables of an opening.
inline constexpr const char* kAliasVariable = "#АлиасСлоя";
inline constexpr const char* kAssemblyVariable = "$Version.Сборка";
inline constexpr const char* kDataVersionVariable = "$Version.ВерсияДанных";
inline constexpr const char* kBudgetVariable = "$BudgetRef";
inline constexpr const char* kUnapprovedVariable = "ПоказыватьНеутвержденныеДокументыВСправочнике";
//! The hidden import fields of every cached layer and of its details.
inline constexpr const char* kProcessedNumField = "$FieldProcessedNum";
inline constexpr const char* kProcessedField = "$FieldProcessed";
//! The layer-creation options of a cached layer, and with natural-key control off.
inline constexpr int kCachedLayerOptions = 33;
inline constexpr int kCachedLayerOptionsNoNaturalKey = 97;

//! One variable of a context as compared: its name as spelt (compared ignoring letter case, and
//! hashed so), and its text or, for an object, its identity.
struct TSyncContextEntry {
  std::string Name;
  size_t NameHash = 0;  // Text::FoldedHash(Name)
  std::string Text;
  const void* Object = nullptr;
};

//! A context as a key: the alias of the layer and the other variables (not copied: the key owns
//! them from now on), with a hash of their content that does not depend on their order.
class TSyncLayerKey {
 public:
  explicit TSyncLayerKey(Ref<IVariables> variables);
  const Ref<IVariables>& Variables() const { return variables_; }
  const std::string& Alias() const { return alias_; }
  const std::vector<TSyncContextEntry>& Entries() const { return entries_; }
  size_t Hash() const { return hash_; }
  bool operator==(const TSyncLayerKey& other) const;

 private:
  Ref<IVariables> variables_;
  std::string alias_;
  std::vector<TSyncContextEntry> entries_;
  size_t hash_ = 0;
};

//! The key an opening would make of `params` (copied, the alias set, the unapproved switch
//! removed), for finding a context already cached without making that copy: it holds views of
//! the alias and the caller's variables, not a new variables object. An opening whose params
//! hold an assembly cannot be looked up so (its resolution changes the context): `Valid` is
//! false then.
class TSyncLayerProbe {
 public:
  TSyncLayerProbe(const Ref<IVariables>& params, std::string_view alias);
  bool Valid() const { return valid_; }
  std::string_view Alias() const { return alias_; }
  const std::vector<TSyncContextEntry>& Entries() const { return entries_; }
  size_t Hash() const { return hash_; }

 private:
  std::string_view alias_;
  std::vector<TSyncContextEntry> entries_;
  size_t hash_ = 0;
  bool valid_ = true;
};

struct TSyncLayerKeyHash {
  using is_transparent = void;
  size_t operator()(const TSyncLayerKey& key) const { return key.Hash(); }
  size_t operator()(const TSyncLayerProbe& probe) const { return probe.Hash(); }
};

struct TSyncLayerKeyEqual {
  using is_transparent = void;
  bool operator()(const TSyncLayerKey& a, const TSyncLayerKey& b) const { return a == b; }
  bool operator()(const TSyncLayerProbe& a, const TSyncLayerKey& b) const;
  bool operator()(const TSyncLayerKey& a, const TSyncLayerProbe& b) const { return (*this)(b, a); }
};

//! The cache: layers held by counted reference until it is emptied.
class TSyncLayerCache {
 public:
  TSyncLayerCache() = default;
  TSyncLayerCache(const TSyncLayerCache&) = delete;
  TSyncLayerCache& operator=(const TSyncLayerCache&) = delete;
  ~TSyncLayerCache() { Clear(); }

  //! The layer of an equal context, or nil.
  Ref<ILayer> Find(const TSyncLayerKey& key) const;
  //! The layer of the context a valid probe stands for, or nil.
  Ref<ILayer> Find(const TSyncLayerProbe& probe) const;
  //! The context of an entry holding `layer` (nil: none).
  Ref<IVariables> ContextOf(const Ref<ILayer>& layer) const;
  //! Stores a layer under a context (an entry of an equal context is replaced).
  void Store(TSyncLayerKey key, Ref<ILayer> layer);
  //! Releases every layer.
  void Clear();
  size_t Size() const { return layers_.size(); }
  //! Every cached layer (in no particular order).
  std::vector<Ref<ILayer>> Layers() const;

 private:
  std::unordered_map<TSyncLayerKey, Ref<ILayer>, TSyncLayerKeyHash, TSyncLayerKeyEqual> layers_;
};

//! Whether a layer is filled by calculation (its rows need not stand for stored records).
bool IsCalculated(const Ref<ILayer>& layer);

//! Resolves "$Version.Сборка" of `variables` for the layer of `description`: when the context
//! names no data version and the layer keeps versions, the layer's data version in that assembly
//! is set; the assembly is removed in every case.
void ResolveAssembly(const Ref<IVariables>& variables, const Ref<ILayerDescription>& description);

//! Adds the two hidden import fields to a layer's data set (before it opens); a field already
//! there is kept.
void AddHiddenImportFields(const Ref<ILayer>& layer);

//! On "ОткрытиеДанныхДетализации" of a cached layer: the detail opened goes into its manager's
//! cache under its own context, and its own details follow. Holds the manager weakly: after the
//! manager ended it does nothing.
class TOnAfterOpenDetailController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TOnAfterOpenDetailController, TBaseObject)
  //! Raises "Объект не должен быть nil." (method "Конструктор") without a manager.
  explicit TOnAfterOpenDetailController(const Ref<TSynchronizationManager>& manager);
  void Perform(const Ref<IParamValues>& params) override;

 private:
  WeakRef<TSynchronizationManager> manager_;
};

//! On "ПолучениеИсточникаДляВычисления" of a calculated layer opened for import: its source comes
//! from the manager's cache, so a calculation reads the records as the import left them.
class TCachedLayersCalcSourceController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCachedLayersCalcSourceController, TBaseObject)
  explicit TCachedLayersCalcSourceController(const Ref<TSynchronizationManager>& manager);
  void Perform(const Ref<IParamValues>& params) override;

 private:
  WeakRef<TSynchronizationManager> manager_;
};

//! On "СозданиеДетализации" of a layer opened for import: the new detail gets the hidden import
//! fields, this controller on its own "СозданиеДетализации", and its calculated fields rebuilt.
// The workflow's locks have a detail-creation controller of the same name: this one lives in the
// cache's namespace.
class TOnCreateDetailController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TOnCreateDetailController, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
};

}  // namespace Usynclayercache
