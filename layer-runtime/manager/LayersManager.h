// The one layers manager of the process: its start-up (system type, registrations, project,
// system properties, contextual property sources), its caches and its lifecycle.
//
// The manager is registered in the object registry as the singleton of the class name
// "TLayersManager" before the registration procedures run, so a procedure that asks for the
// manager gets the one under construction (without a project yet). It lives until the last
// holder's Release.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "layer-model/EnumStore.h"
#include "layer-model/LayersManagerLink.h"
#include "layer-model/MetadataCache.h"
#include "layer-runtime/manager/LayersManagerPart.h"
#include "layer-runtime/manager/LayersManagerServices.h"
#include "platform/core/Collections.h"
#include "platform/core/InitializationLibraries.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/Variant.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/host/IniFile.h"

class TQueryManager;
class TLayersManager;
class TLayersManagerHandle;
class ILayer;
class TLayerSolver;
class TLayerChecker;
class ILayerDescription;
class ILayerFieldsDescription;
class TLayerDataAccess;
class IABLScriptExecutor;

//! The layers manager of the process: the registered one, created (with `Project` bound) by the
//! first call. `Project` is not used when the manager exists already.
TLayersManager* GetLayersManager(const Ref<IInterface>& Project = nullptr);

//! The layers manager: owns the caches and services every layer needs and registers every
//! component of the system at its creation.
class TLayersManager {
 public:
  TLayersManager(const TLayersManager&) = delete;
  TLayersManager& operator=(const TLayersManager&) = delete;

  //! Binds the host project: builds and registers the query manager, takes the script executor
  //! and the log level. A nil project is kept and nothing else happens.
  virtual void SetProject(const Ref<IInterface>& Project);
  //! Counts a holder outside the registry; answers the new count.
  int AddRef();
  //! Drops a holder; the manager is destroyed when the count falls from 1 to 0. At 0 nothing
  //! happens. Answers the new count.
  int Release();
  //! The holders counted by AddRef.
  int UsageCount() const { return usageCount_; }

  //! Drops every cache; they are rebuilt on next use.
  void RefreshCache();
  //! The query manager of the main data access (nil before a project is bound).
  Ref<TQueryManager> GetQueryManager() const;
  //! Makes every data access of the manager use `QueryManager`.
  void SetQueryManager(const Ref<TQueryManager>& QueryManager);
  //! The host project (nil until bound).
  const Ref<IInterface>& GetProject() const { return project_; }
  //! The host's script executor taken from the project (nil in the workplace server or when the
  //! project offers none).
  const Ref<IInterface>& GetABLExecutor() const { return ablExecutor_; }
  //! The layer solver of the manager (created with the manager by the maker the start-up
  //! installs, owned by it): as TLayerSolver where the caller includes it, else as the part
  //! interface ILayerSolverPart.
  template <class Solver = TLayerSolver>
  Solver& GetSolver() {
    return static_cast<Solver&>(*solver_);
  }
  //! The checker of control rules (created with the manager by the maker the start-up installs,
  //! owned by it). The checker's class is known where the caller includes it.
  template <class Checker = TLayerChecker>
  Checker& GetChecker() {
    return static_cast<Checker&>(*checker_);
  }

  //! Copies the records of the system layer "Платформа.Свойства" into the system properties
  //! ("Ключ" → "Значение", later records overwriting earlier ones).
  void LoadSystemProperties();
  //! Publishes "Debug.SenderSaveXML" and forgets the debug switches read once.
  void PublishDebugOptions();
  //! A debug switch of the section "Layers" of the settings file by index (1..14); Null for
  //! other indexes and when there is no settings file.
  Variant GetDebugOption(int Index);
  //! The settings file (the host's ini file), opened on first use; nil when it cannot be made.
  TIniFile* SettingsIniFile();
  //! Replaces the settings file the debug switches are read from (nil: none); answers the
  //! previous one.
  std::unique_ptr<TIniFile> ReplaceSettingsIniFile(std::unique_ptr<TIniFile> ini) {
    SettingsIniFile();
    std::swap(ini, settingsIniFile_);
    return ini;
  }
  //! Whether a system layer exists.
  bool LayerExists(const std::string& Alias);

  // ---- Data accesses of databases (LayersManagerDataAccess.cpp) -------------------------------
  //! The data access of a database: the main one for an empty name, else the one the database
  //! pool hands out for the current user (raises when the project offers no IRightInfo or the
  //! user has no registration; nil when that database cannot be reached here).
  TLayerDataAccess* GetLayerAccess(const std::string& DataBaseName);
  //! The data access of a layer's database: "$System.ИмяВнешнейБД" of its context, else the
  //! prefix of its description's table name; the main one when neither names a database.
  TLayerDataAccess* GetLayerAccessForLayer(const Ref<ILayer>& Layer);
  //! The main data access (over the manager's query manager).
  TLayerDataAccess* MainDataAccess();
  //! The host's script executor; raises "Сервер АБЛ не доступен" when there is none.
  Ref<IABLScriptExecutor> GetABLServer();
  //! A copy of the layer rows of the description template; nil while there is no template.
  Ref<TStaticSet> GetLayersDescriptionsCopy();
  //! A copy of the field rows of the description template; nil while there is no template.
  Ref<TStaticSet> GetLayerFieldsDescriptionsCopy();
  //! The description template of every layer (loaded for identifier -1 on first use, dropped by
  //! RefreshCache).
  Ref<ILayerDescription> GetDescriptionTemplate();
  //! The description template while one is loaded (nil otherwise); it stays as loaded until
  //! RefreshCache drops it, so whatever is read from it holds while it lives.
  Ref<ILayerDescription> LoadedDescriptionTemplate() const;
  //! Marks the current budget in the cached budgets list (nothing before the list is built).
  void SetCurrentBudget(int BudgetID);
  //! The budgets the current user may choose, as a new layer of "Платформа.СправочникБюджетов"
  //! with the field "IDExt" (the real identifier; "ID" is 0 for the current budget and -1 for
  //! the level -1 one), filled from a list read once; nil when multi-budget mode is off.
  Ref<ILayer> GetBudgetsList();

  //! The kind of the main database: 0 the InterBase family, 1 the Oracle-like server (probed
  //! once per database); 0 before a project is bound.
  int GetDBType();
  //! The applied types and their details per context (dropped by RefreshCache).
  TAppliedTypesCache& AppliedTypes() { return *appliedTypes_; }

  // ---- Report dereference (LayersManagerDereference.cpp) ----------------------------------------
  //! The report engine's dereference object over the project's path resolver (its automation
  //! object 4), resolving layer references in the parameters `Layer` passes on (nil: none);
  //! raises "TLayersMan.Get_Derefernce: Не могу получить Pather" without a path resolver.
  Ref<class IDispatch> GetDereference(const Ref<ILayer>& Layer);
  //! New host variables filled by the controllers of the layer's "ПередачаПараметров" from its
  //! context parameters (assignment variant 1).
  Ref<class IVariables> MakeDereferenceParams(const Ref<ILayer>& Layer);

  //! The enumeration store.
  const Ref<TEnumStore>& GetEnumStore() const { return enumStore_; }
  //! The manager's metadata cache (nil outside database compatibility mode).
  const Ref<ILayersMetadataCache>& GetMetadataCache() const { return metadataCache_; }
  //! The layer prototypes.
  const Ref<TArrayList>& Prototypes() const { return prototypes_; }
  //! The alias table (cached updates on; closed until its first lookup).
  const Ref<TStaticSet>& AliasTable() const { return aliasTable_; }
  //! The extension-library loader created at the end of the registrations.
  const Ref<TInitializationLibraries>& ExtensionLibraries() const { return extensions_; }
  //! Whether component handlers are being connected (guards re-entry).
  bool ConnectingHandlers() const { return connectingHandlers_; }

  // ---- Layer identity, prototypes and creation (LayerPrototypes.cpp) -------------------------
  //! The identifier of an alias (letter case ignored); -1 when unknown. With Reload an unknown
  //! alias reloads the alias table, keeping the rows of run-time prototypes, unless the table of
  //! layers is as it was when the alias table was read (AliasTableStamp): an unknown name then
  //! costs one small select instead of the whole table.
  int GetLayerIDByAlias(const std::string& Alias, bool Reload);
  //! The stored aliases of every layer, as value objects.
  Ref<IList> GetLayerAliases();
  //! The listed prototype of an identifier or alias, or nil.
  Ref<ILayer> FindPrototype(const Variant& IdOrAlias);
  //! The prototype of an identifier or alias, created on first use.
  Ref<ILayer> GetPrototype(const Variant& IdOrAlias);
  //! Creates and lists the prototype of an alias; raises for an unknown alias.
  Ref<ILayer> AddPrototype(const std::string& Alias);
  //! Creates and lists the prototype of an identifier.
  Ref<ILayer> AddPrototypeByID(int ID);
  //! Lists a prototype made from a description built at run time; raises when one of its
  //! identifier or alias is listed, unless Replace.
  Ref<ILayer> RegisterPrototype(const Ref<ILayerDescription>& Description, bool Replace,
                                bool ConnectComponentHandlers);
  //! The description of a layer loaded through the main query manager.
  Ref<ILayerDescription> LoadLayerDescription(int ID, bool ApplyAppliedTypes);
  //! A working layer created by the registry through "System.Layers".
  Ref<ILayer> CreateLayer(const Variant& IdOrAlias, uint8_t Options = 0);
  //! A system layer created straight from its description; nil for an unknown alias.
  Ref<ILayer> CreateSystemLayer(const Variant& IdOrAlias);
  //! A layer over a copy of the description a source holds.
  Ref<ILayer> CreateLayerFromDescription(const Ref<IInterface>& Source);

  // ---- Standard controllers of prototypes (LayersManagerStandardControllers.cpp) -----------
  //! Connects to a prototype the restriction, parameter-passing, script, save-query and
  //! sender-check controllers that every layer of its kind needs.
  void ConnectStandardLayerControllers(const Ref<ILayer>& Layer);
  //! Connects the fixed-line controllers (and the record initialisation) to a layer whose lines
  //! come from a source, and the delete cascade of a positional-code hierarchy: the solver's
  //! connector does (Uprototypeconnector::kFixedLines).
  void ConnectFixedLineControllers(const Ref<ILayer>& Layer);
  //! Whether the constant-restrictions layer exists (looked up once per cache generation).
  bool ConstantRestrictionsLayerExists();
  //! Connects the handlers and aspects the component metadata describes for the layer; nothing
  //! while handlers are being connected already.
  void ConnectComponentHandlers(const Ref<ILayer>& Layer);
  //! Adds to the description of a generalized layer one summing field per connected child layer.
  void ConnectChildLayers(const Ref<ILayerDescription>& Description, const std::string& Alias);
  //! Appends the summing field "LayerRef_<child id>" of one child layer to a fields description.
  void AddChildLayerField(const Ref<ILayerFieldsDescription>& Fields, const std::string& Child,
                          const std::string& Keys, bool Plain, const std::string& Filter,
                          const std::string& Mapping);

 protected:
  //! Creates the manager's objects, registers it as the singleton "TLayersManager" and runs the
  //! registration procedures (only GetLayersManager creates a manager).
  TLayersManager();
  //! Releases the manager's objects, then the system entity manager and the core package's
  //! global variables.
  virtual ~TLayersManager();

 private:
  friend TLayersManager* GetLayersManager(const Ref<IInterface>& Project);

  //! Builds the query manager from the project's query-manager interface; raises when the
  //! project offers none.
  Ref<TQueryManager> CreateProjectQueryManager();
  //! Builds the query manager, registers it as the named object "TQueryManager" and makes the
  //! data access use it.
  void BindProjectQueryManager();
  //! In database compatibility mode, a fresh metadata cache published for the process.
  void CreateMetadataCache();
  //! Adds a contextual property source for each block descriptor with a settings layer.
  void InstallBlockDescriptorSources();
  //! Reads the budgets reference book, drops the budgets the user has no right to and codes
  //! the choice in "ID" (LayersManagerBudgets.cpp).
  Ref<ILayer> LoadBudgetsList();

  //! What the table of layers was like: the connection's writes into it
  //! (TQueryManager::WritesInto), which see a rename through this connection, and its row count and
  //! greatest identifier, which see a layer added or removed through any connection.
  struct TAliasTableStamp {
    uint64_t Writes = 0;
    int64_t Count = 0;
    int64_t MaxID = 0;
    bool operator==(const TAliasTableStamp&) const = default;
  };
  //! The stamp of the table of layers now (nothing without a query manager).
  std::optional<TAliasTableStamp> AliasTableStamp();

  Ref<TArrayList> prototypes_;
  Ref<TStaticSet> aliasTable_;
  //! The stamp taken just before the alias table was last read.
  std::optional<TAliasTableStamp> aliasTableStamp_;
  std::unique_ptr<TAppliedTypesCache> appliedTypes_;
  Ref<IInterface> project_;
  Ref<IInterface> queryManager_;  // a TQueryManager
  Ref<IInterface> ablExecutor_;
  std::unique_ptr<ILayersManagerPart> solver_;
  std::unique_ptr<ILayersManagerPart> checker_;
  Ref<TEnumStore> enumStore_;
  Ref<ILayersMetadataCache> metadataCache_;
  Ref<TInitializationLibraries> extensions_;
  Ref<TLayersManagerHandle> handle_;
  std::unique_ptr<TIniFile> settingsIniFile_;
  bool settingsIniRead_ = false;
  Ref<ILayer> budgetsList_;
  std::unique_ptr<TLayerDataAccess> mainDataAccess_;
  Ref<ILayerDescription> descriptionTemplate_;
  int usageCount_ = 0;
  bool connectingHandlers_ = false;
  int constantRestrictionsLayer_ = -1;
};

//! The manager's face in the object registry: the singleton "TLayersManager" answers it. It
//! does not keep the manager alive and reads nil once the manager is destroyed. Its properties
//! (read-only) show the manager to the developer's property view: "Проект",
//! "МенеджерЗапросов", "ХранилищеПеречислений", "Прототипы" (the layer prototypes),
//! "БиблиотекиРасширений", "ТипБазыДанных", "ЧислоИспользований".
class TLayersManagerHandle : public TBaseObject, public virtual ILayersManagerLink {
 public:
  QUILLON_CLASS(TLayersManagerHandle, TBaseObject)
  explicit TLayersManagerHandle(TLayersManager* manager = nullptr) : manager_(manager) {}
  const TPropertyTable* GetPropertyTable() const override;
  //! The manager, or nil once it is destroyed.
  TLayersManager* Manager() const { return manager_; }
  //! Forgets the manager (called by its destructor).
  void Detach() { manager_ = nullptr; }

  Ref<IInterface> GetProject() override;
  Ref<IInterface> GetQueryManagerObject() override;
  void SetCurrentBudget(int budgetID) override;
  Ref<IInterface> GetEnumStoreObject() override {
    return manager_ ? Ref<IInterface>(manager_->GetEnumStore()) : nullptr;
  }
  //! The system-layer rows of every database (nothing once the manager is destroyed).
  void ResetSystemLayerCache() override;

 private:
  TLayersManager* manager_;
};

//! The singleton factory of "TLayersManager": hands out the manager's handle; refreshing it
//! refreshes the manager's caches.
class TRefreshableSingletoneBasedLayersManagerFactory : public TSingletoneBasedFactory,
                                                        public virtual IRefreshable {
 public:
  QUILLON_CLASS(TRefreshableSingletoneBasedLayersManagerFactory, TSingletoneBasedFactory)
  //! A factory over the manager's handle.
  explicit TRefreshableSingletoneBasedLayersManagerFactory(
      Ref<TLayersManagerHandle> handle = nullptr);
  //! RefreshCache of the manager (nothing once it is destroyed).
  void Refresh() override;

 private:
  Ref<TLayersManagerHandle> handle_;
};

//! Before a header layer saves, clears "SenderID_forCheck" of every row that changed itself or
//! in its details, keeping the data's filter and position.
class TUpdateSenderIDController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TUpdateSenderIDController, TBaseObject)
  //! Requires "Слой".
  void Perform(const Ref<IParamValues>& Params) override;
};

namespace Ulayersmanager {
//! The kept value of a debug switch read once (GatherAllErrors, SolverStack): -1 until read.
int KeptDebugOption(int Index);
}  // namespace Ulayersmanager
