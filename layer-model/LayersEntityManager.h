// The entity manager: the records of system layers as entity lists by alias. Each system layer
// is opened once per distinct key context and kept in a per-alias cache; records that users add
// through open layers of the same alias are merged into the cached layer. The registry
// "Layers.EntityListFactory" decides which list class a layer of an alias gets.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "layer-model/LayerEntityList.h"
#include "platform/core/ObjectFactory.h"

class IVariables;
class ILayerDescription;
class ILayerCache;

//! The entity manager.
class ILayersEntityManager : public virtual IObject {
 public:
  QUILLON_INTERFACE_ID("{1B8E6F42-D07A-4C35-9A21-5E3F8B0C7D96}");
  //! A new list of the entities of the alias's layer in a context.
  virtual Ref<IList> GetFilteredEntityList(const std::string& alias,
                                           const Ref<IVariables>& context) = 0;
  //! The entity list of the alias's layer in the manager's default context.
  virtual Ref<TLayerEntityList> GetEntityList(const std::string& alias) = 0;
  //! Remembers an open layer whose added records the cache of its alias shows.
  virtual void AddOpenLayer(const Ref<IEntityLayerStub>& stub) = 0;
  //! The cache of the layer's alias is invalidated by the layer's saves and cancels, and now;
  //! answers that cache (nil when the manager keeps none).
  virtual Ref<ILayerCache> WatchLayer(const Ref<IEntityLayerStub>& stub) = 0;
  //! The entity list of the alias's layer in a context merged with the default one.
  virtual Ref<TLayerEntityList> GetEntityListInContext(const std::string& alias,
                                                       const Ref<IVariables>& context) = 0;
  //! Open layers of the alias are merged again on the next request.
  virtual void RefreshCache(const std::string& alias) = 0;
};

//! Opens a system layer for an entity manager: the layer of `alias` opened with `context`
//! (nil: the empty context) and the creation options. Nil when it cannot be made.
using TSystemLayerOpener = std::function<Ref<IEntityLayer>(
    const std::string& alias, const Ref<IVariables>& context, uint8_t options)>;

//! How entity managers make layers while a layers manager runs: real layers of an alias,
//! opened with a context or empty, and what the alias's prototype says about context keys.
class IEntityLayerFactory : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{9D3E5A21-7C84-4B1F-A6E0-4F2B8C71D953}");
  //! A new layer of the alias, not opened, with the creation options; `system`: straight from
  //! its description. Nil when there is no such layer.
  virtual Ref<IEntityLayer> NewLayer(const std::string& alias, uint8_t options, bool system) = 0;
  //! Fills the layer with its rows for the context variables.
  virtual void OpenLayer(const Ref<IEntityLayer>& layer, const Ref<IVariables>& vars) = 0;
  //! Opens the layer with no rows.
  virtual void OpenLayerEmpty(const Ref<IEntityLayer>& layer) = 0;
  //! Whether a "$Layer." parameter of `fieldName` only narrows the alias's rows by a key-role
  //! field: the prototype is not "CalcData" and has the field with role 3 or 4.
  virtual bool IsKeyRoleField(const std::string& alias, const std::string& fieldName) = 0;
  //! The layer's own entity list.
  virtual Ref<TLayerEntityList> EntityListOf(const Ref<IEntityLayer>& layer) = 0;
  //! When the alias's prototype keeps versions, makes sure `vars` names the data version its
  //! layer would show (the version selection of the running layers manager).
  virtual void ResolveDataVersion(const std::string& alias, const Ref<IVariables>& vars) = 0;
  //! Whether layers can be made now (a layers manager runs).
  virtual bool Ready() = 0;
};

class TLayersEntityManagerImpl;
class TRefreshLayerCacheController;

//! The cached layers of one alias of an entity manager, by key context.
class ILayerCache : public virtual IObject {
 public:
  QUILLON_INTERFACE_ID("{5C2E8A17-3B94-4D6F-8E21-A09F7B4C6D35}");
  //! The cached layer's list for a context (opened on first request of its key).
  virtual Ref<TLayerEntityList> GetEntityList(const Ref<IVariables>& context) = 0;
  //! The alias in the letter case of the first request.
  virtual std::string GetAlias() = 0;
  //! Adds the records of an open layer that the cached layer of its key lacks.
  virtual void MergeOpenLayer(const Ref<IEntityLayer>& layer) = 0;
  //! The entities of the cached layer for a context that pass the layer's restrictions.
  virtual Ref<IList> GetFilteredEntityList(const Ref<IVariables>& context) = 0;
  //! Saves and cancels of the stub's layer invalidate the cache.
  virtual void Watch(const Ref<IEntityLayerStub>& stub) = 0;
  //! Whether the cache watches the stub's layer (watched and not forgotten since).
  virtual bool Watches(const Ref<IEntityLayerStub>& stub) = 0;
  //! Sets the layer-creation options.
  virtual void SetOptions(uint8_t options) = 0;
  //! The layer-creation options.
  virtual uint8_t GetOptions() = 0;
  //! Open layers are merged again on the next request.
  virtual void Invalidate() = 0;
  //! Whether the open layers are merged.
  virtual bool IsValid() = 0;
};

//! The cached layers of one alias, by key context.
class TLayerCache : public TBaseObject, public virtual ILayerCache {
 public:
  QUILLON_CLASS(TLayerCache, TBaseObject)
  //! The open layers are the manager's list for the alias (shared).
  using TStubList = std::vector<Ref<IEntityLayerStub>>;
  TLayerCache(TLayersEntityManagerImpl* manager, std::shared_ptr<TStubList> openLayers,
              uint8_t options, std::string alias);
  ~TLayerCache() override;

  //! The cached layer's list for a context (opened on first request of its key).
  Ref<TLayerEntityList> GetEntityList(const Ref<IVariables>& context) override;
  //! The entities of the cached layer for a context.
  Ref<IList> GetFilteredEntityList(const Ref<IVariables>& context) override;
  //! Adds the records of an open layer that the cached layer of its key lacks (by "ID"); an
  //! open layer whose context has no key variable serves the empty context's layer.
  void MergeOpenLayer(const Ref<IEntityLayer>& layer) override;
  //! Saves and cancels of the stub's layer invalidate the cache; invalidates it now.
  void Watch(const Ref<IEntityLayerStub>& stub) override;
  bool Watches(const Ref<IEntityLayerStub>& stub) override;
  //! The alias in the letter case of the first request.
  std::string GetAlias() override { return alias_; }
  uint8_t GetOptions() override { return options_; }
  void SetOptions(uint8_t options) override { options_ = options; }
  //! Open layers are merged again on the next request.
  void Invalidate() override { valid_ = false; }
  bool IsValid() override { return valid_; }
  //! Number of layers opened and kept (one per distinct key).
  int CachedLayerCount() const { return static_cast<int>(layers_.size()); }
  //! Stops watching and forgets the cached layers (a layer nobody else holds ends, and its list
  //! with it); the next request opens the layer again.
  void Forget();
  //! The cache replaces one that was dropped: the lists it opens count as cleared once, so that
  //! records keeping selections from the lists they replace select again.
  void ReplacesDroppedCache() { replacesDropped_ = true; }

  //! The key variables of a context: "$Layer." parameters (not "$Layer.LayerRef", none when
  //! `ignoreLayerParams`, no interface values) and the six named parameters that change data.
  static Ref<IVariables> FilterContext(const Ref<IVariables>& context, bool ignoreLayerParams);
  //! FilterContext for this cache's alias; `keyFlag` (when given) tells whether a "$Layer."
  //! parameter only narrows the rows by a key-role field of the prototype. A context that does
  //! not name the data version of a versioned alias is keyed by the version resolved for it.
  Ref<IVariables> FilterContext(const Ref<IVariables>& context, bool ignoreLayerParams,
                                bool* keyFlag);
  //! The text key of key variables (order of names does not matter; names ignore case).
  static std::string KeyOf(const Ref<IVariables>& keyVars);
  //! The restriction text of a layer's context: "$EntityManager.ФильтрПоКонтексту" when set,
  //! else the text of the condition the layer's "ПолучениеОграниченийДляСлоя" answers (stored
  //! into that variable for the next time); empty without one.
  static std::string GetContextFilterText(const Ref<IEntityLayer>& layer);

 protected:
  void DoFinalize() override;

 private:
  struct TCached {
    Ref<IEntityLayer> Layer;
    Ref<TLayerEntityList> List;
  };
  void Revalidate();
  TCached& Lookup(const std::string& key, const Ref<IVariables>& vars);
  //! Stores a layer opened for `key`.
  TCached& Keep(const std::string& key, TCached cached);
  TCached Open(const Ref<IVariables>& vars);
  //! A layer under `key` filled with the rows of `source` that pass the layer's restrictions.
  TCached OpenFromSource(const TCached& source, const Ref<IVariables>& context);
  //! An empty layer holding `vars` in its context, made with the creation options (the
  //! manager's for a copy of a base layer, the cache's for a merge).
  TCached OpenEmpty(const Ref<IVariables>& vars, uint8_t options);
  void MergePendingInserts(TCached& cached, const Ref<IEntityLayer>& watched);
  //! Appends the live records of `layer` that the cached layer lacks (by "ID").
  void MergeRecords(const Ref<IEntityLayer>& layer, TCached& cached);
  void Unwatch();

  TLayersEntityManagerImpl* manager_;
  std::shared_ptr<TStubList> openLayers_;
  uint8_t options_;
  std::string alias_;
  std::map<std::string, TCached> layers_;  // "" for the empty context
  std::vector<Ref<IEntityLayerStub>> watched_;
  Ref<TRefreshLayerCacheController> refresher_;
  bool valid_ = false;
  bool replacesDropped_ = false;
};

//! Invalidates its cache (connected to watched layers' saves and cancels).
class TRefreshLayerCacheController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TRefreshLayerCacheController, TBaseObject)
  explicit TRefreshLayerCacheController(TLayerCache* cache) : cache_(cache) {}
  void Perform(const Ref<IParamValues>& params) override;

 protected:
  void DoFinalize() override { cache_ = nullptr; }

 private:
  TLayerCache* cache_;
};

//! The base of entity managers: the layers manager they make layers through (seen as the layer
//! factory bound to it) and the default context.
class TLayersEntityManager : public TBaseObject,
                             public virtual ILayersEntityManager,
                             public virtual IRefreshable {
 public:
  QUILLON_CLASS(TLayersEntityManager, TBaseObject)
  //! A manager over a layers manager (nil: the one installed when the manager is made) and a
  //! default context (nil: none).
  explicit TLayersEntityManager(Ref<IEntityLayerFactory> layersManager = nullptr,
                                Ref<IVariables> defaultContext = nullptr);

  //! Nil: the base keeps no lists.
  Ref<TLayerEntityList> GetEntityList(const std::string& alias) override;
  //! Invalidates every cache.
  void Refresh() override { ClearCaches(); }
  //! Nothing to clear in the base.
  virtual void ClearCaches() {}
  //! Forgets every cached list, so that the next request reads its layer again (nothing in the
  //! base).
  virtual void DropCaches() {}
  //! A new layer of the alias made by the layers manager, not opened, tied to this manager;
  //! raises "TSystemLayersEntityManager: не удалось создать системный слой " + alias when none
  //! is made.
  virtual Ref<IEntityLayer> CreateLayer(const std::string& alias);

  //! The layers manager the layers are made through (nil: none).
  const Ref<IEntityLayerFactory>& GetLayersManager() const { return layersManager_; }
  //! The layers manager while it can make layers, else nil.
  Ref<IEntityLayerFactory> RunningLayersManager() const;
  //! The default context (nil: none).
  const Ref<IVariables>& GetDefaultContext() const { return defaultContext_; }

 protected:
  //! Makes the layer through the layers manager with the creation options (`system`: straight
  //! from its description) and ties it to this manager; raises when none is made.
  Ref<IEntityLayer> MakeLayer(const std::string& alias, uint8_t options, bool system);
  //! Ties a layer to this manager.
  virtual void TieLayer(const Ref<IEntityLayer>& layer);
  void DoFinalize() override;

  Ref<IEntityLayerFactory> layersManager_;
  Ref<IVariables> defaultContext_;
};

//! The entity manager over per-alias caches.
class TLayersEntityManagerImpl : public TLayersEntityManager {
 public:
  QUILLON_CLASS(TLayersEntityManagerImpl, TLayersEntityManager)
  //! A manager over a layers manager (nil: the one installed when the manager is made) and a
  //! default context (nil: none).
  explicit TLayersEntityManagerImpl(Ref<IEntityLayerFactory> layersManager = nullptr,
                                    Ref<IVariables> defaultContext = nullptr);
  ~TLayersEntityManagerImpl() override;

  Ref<IList> GetFilteredEntityList(const std::string& alias,
                                   const Ref<IVariables>& context) override;
  Ref<TLayerEntityList> GetEntityList(const std::string& alias) override;
  void AddOpenLayer(const Ref<IEntityLayerStub>& stub) override;
  Ref<ILayerCache> WatchLayer(const Ref<IEntityLayerStub>& stub) override;
  Ref<TLayerEntityList> GetEntityListInContext(const std::string& alias,
                                               const Ref<IVariables>& context) override;
  void RefreshCache(const std::string& alias) override;
  //! Forgets the cache of the alias, so that the next request reads its layer again; the open
  //! layers of users stay listed for the new cache.
  void DropCache(const std::string& alias);
  //! Invalidates every cache.
  void ClearCaches() override;
  //! Forgets every cache; the open layers of users stay listed for the new caches.
  void DropCaches() override;

  //! A new layer of the alias with the manager's options, not opened, tied to this manager (the
  //! customized manager's get the block-descriptor extensions on opening).
  Ref<IEntityLayer> CreateLayer(const std::string& alias) override;
  //! The same with other creation options.
  virtual Ref<IEntityLayer> CreateLayer(const std::string& alias, uint8_t options);
  //! A layer of the alias opened in `context`, tied to this manager: made by the layers manager
  //! while one runs, else by the installed system-layer opener; raises
  //! "TSystemLayersEntityManager: не удалось создать системный слой " + alias when none is made.
  Ref<IEntityLayer> OpenLayer(const std::string& alias, const Ref<IVariables>& context);
  //! The cache of an alias, made on first use.
  Ref<TLayerCache> GetLayerCache(const std::string& alias);
  //! The open layers of an alias.
  std::shared_ptr<TLayerCache::TStubList> GetOpenLayers(const std::string& alias);
  //! The caller's context and the default one merged (the caller's values first).
  Ref<IVariables> MergeContext(const Ref<IVariables>& context);

  uint8_t GetOptions() const { return options_; }
  void SetOptions(uint8_t options) { options_ = options; }
  bool Customized() const { return customized_; }
  void SetCustomized(bool customized) { customized_ = customized; }

 protected:
  //! Ties a layer to this manager; the customized manager's get the extensions controller.
  void TieLayer(const Ref<IEntityLayer>& layer) override;
  void DoFinalize() override;

 private:
  std::unordered_map<std::string, Ref<TLayerCache>> caches_;  // upper-cased alias
  std::unordered_map<std::string, std::shared_ptr<TLayerCache::TStubList>> openLayers_;
  std::unordered_set<std::string> droppedCaches_;  // upper-cased aliases
  uint8_t options_ = 0;
  bool customized_ = false;
};

//! The layers manager's own entity manager (layers straight from their descriptions).
class TSystemLayersEntityManager : public TLayersEntityManagerImpl {
 public:
  QUILLON_CLASS(TSystemLayersEntityManager, TLayersEntityManagerImpl)
  using TLayersEntityManagerImpl::TLayersEntityManagerImpl;
  //! The system layer of the alias made from its description, tied to this manager; raises
  //! "TSystemLayersEntityManager: не удалось создать системный слой " + alias when none is made.
  Ref<IEntityLayer> CreateLayer(const std::string& alias, uint8_t options) override;
  using TLayersEntityManagerImpl::CreateLayer;
};

//! Creates entity lists of one registered class for layers (parameter "Слой", an IEntityLayer).
//! Installed with no class as the default class factory of "Layers.EntityListFactory", it makes
//! the factory of every list class registered there.
class TEntityListClassFactory : public TClassFactory {
 public:
  QUILLON_CLASS(TEntityListClassFactory, TClassFactory)
  //! How a list class is made over a layer (its constructor).
  using TCreator = std::function<Ref<TLayerEntityList>(const Ref<IEntityLayer>& layer)>;
  //! A factory of list class `cls` (nil: the registry's template) made with an entity manager.
  explicit TEntityListClassFactory(Ref<ILayersEntityManager> entityManager = nullptr,
                                   ClassRef cls = nullptr);
  //! A factory of `cls` with the same entity manager.
  Ref<TEntityListClassFactory> CreateForClass(ClassRef cls);
  //! CreateForClass.
  Ref<TClassFactory> CreateFactory(ClassRef cls) override;
  //! TLayerEntityList: the factory serves entity-list classes.
  ClassRef BaseClass() const override;
  //! The entity manager the factory was made with.
  const Ref<ILayersEntityManager>& GetEntityManager() const { return entityManager_; }
  //! A new list of the class over the layer "Слой"; ECreateObjectNotSupported(name) for a
  //! factory without a class or a class whose constructor is not registered.
  Ref<IInterface> CreateObject(const std::string& name,
                               const Ref<IParamValues>& params = nullptr) override;
  bool CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                          Ref<IInterface>& object,
                          const Ref<IParamValues>& params = nullptr) override;
  using IObjectFactory::CreateObjectGetItf;
  //! Registers how lists of `cls` are made over a layer.
  static void RegisterConstructor(ClassRef cls, TCreator creator);

 private:
  Ref<ILayersEntityManager> entityManager_;
};

//! "Layers.EntityListFactory": list classes by system-layer alias, asked as alias + "$Список".
class TEntityListFactory : public TDynamicObjectFactory {
 public:
  QUILLON_CLASS(TEntityListFactory, TDynamicObjectFactory)
  //! Suffix of the names asked.
  static constexpr const char* kListSuffix = "$Список";
  //! The class factory of alias + "$Список"; EClassNotSupported(name) otherwise.
  Ref<IObjectFactory> GetChild(const std::string& name) override;
  //! The registered aliases, each followed by "$Список".
  Ref<ISet> GetSupportedClassNames() override;
};

namespace Uentitymanager {
//! Name of the entity-list registry.
inline constexpr const char* kEntityListFactoryName = "Layers.EntityListFactory";
//! Installs how system layers are opened; answers the previous opener.
TSystemLayerOpener SetSystemLayerOpener(TSystemLayerOpener opener);
//! The installed opener (empty when none).
const TSystemLayerOpener& GetSystemLayerOpener();
//! Installs the layer factory of a running layers manager (nil: none); while one is installed
//! entity managers make real layers through it and the opener serves no more. Answers the
//! previous one.
Ref<IEntityLayerFactory> SetEntityLayerFactory(Ref<IEntityLayerFactory> factory);
//! The installed layer factory (nil when none).
Ref<IEntityLayerFactory> GetEntityLayerFactory();
//! The rows of a system layer by alias (nil when there is no such layer).
using TSystemLayerRows = std::function<Ref<TStaticSet>(const std::string& alias)>;
//! An opener that serves each request with a data-set layer over a copy of the rows (with
//! "$EntityIndex" added), so that every cached key owns its records.
TSystemLayerOpener OpenerOverRows(TSystemLayerRows rows);
//! Registers list class `cls` for an alias in "Layers.EntityListFactory" (its constructor must
//! be registered, see TEntityListClassFactory::RegisterConstructor).
void RegisterEntityListClass(const std::string& alias, ClassRef cls);
//! Registers list class L for an alias.
template <class L>
void RegisterEntityListClass(const std::string& alias) {
  TEntityListClassFactory::RegisterConstructor(
      L::StaticClass(), [](const Ref<IEntityLayer>& layer) -> Ref<TLayerEntityList> {
        return TLayerEntityList::Create<L>(layer);
      });
  RegisterEntityListClass(alias, L::StaticClass());
}
//! One list class registered for an alias: the alias and the registration of its class.
struct TEntityListRow {
  std::string Alias;
  void (*Register)(const std::string& alias);
};
//! The row of list class L for an alias.
template <class L>
TEntityListRow ListRow(const char* alias) {
  return {alias, &RegisterEntityListClass<L>};
}
//! Registers each row's list class in "Layers.EntityListFactory", in order.
void RegisterEntityLists(const std::vector<TEntityListRow>& rows);
//! The names the rows register.
TRegisteredNames NamesOf(const std::vector<TEntityListRow>& rows);
//! The list of a layer: the registered class of its alias, else a plain TLayerEntityList.
Ref<TLayerEntityList> CreateEntityList(const Ref<IEntityLayer>& layer);
//! Registers "LayersEntityManager", "LayersEntityManagerCustomized" (options 17) over the layers
//! manager (nil: the installed one) and "Layers.EntityListFactory" with its default class factory
//! bound to the first; makes the system entity manager when there is none.
void RegisterLayersEntityManager(Ref<IEntityLayerFactory> layersManager = nullptr);
//! What RegisterLayersEntityManager registers.
TRegisteredNames LayersEntityManagerNames();
//! The system entity manager (Uprojectutils::SystemEntityManager) as an entity manager.
Ref<ILayersEntityManager> SystemEntityManager();
//! Drops the cached lists of the registered entity managers and of the system one, so that
//! definitions saved since are read on the next request (the layers manager's cache reset).
void DropEntityManagerCaches();
//! Makes the next requests for the system layers `aliases` read them from the database again:
//! the running layers manager drops its process-wide rows of system layers, and the registered
//! entity managers and the system one forget their caches of those aliases.
void ReloadSystemLayers(const std::vector<std::string>& aliases);
}  // namespace Uentitymanager
