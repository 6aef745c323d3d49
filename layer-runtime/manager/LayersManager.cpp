// The layers manager: start-up, lifecycle, system properties and debug switches. Its query
// manager is built in LayersManagerQuery.cpp.
#include "layer-runtime/manager/LayersManager.h"

#include "layer-data/DataBasePool.h"
#include "layer-data/LayerDataAccess.h"
#include "layer-model/LayerAppliedType.h"
#include "layer-model/LayerExtensions.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/manager/RegistrationList.h"
#include "layer-runtime/manager/SystemLayerSource.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/events/Logging.h"
#include "platform/sql/QueryManager.h"

namespace {

//! The system layer of the process's system properties.
constexpr const char* kPropertiesLayer = "Платформа.Свойства";
//! The system layer of the block descriptors.
constexpr const char* kBlockDescriptorsLayer = "Платформа.ДескрипторыБлоков";

//! GatherAllErrors and SolverStack as read once: -1 not read yet, 0 off, 1 on.
int gatherAllErrors = -1;
// Kept at file level, so KeptDebugOption can answer without a manager. PublishDebugOptions puts
// both switches back to -1.
int solverStack = -1;

//! The manager being destroyed: objects finalized by its destruction that ask for the manager
//! get it rather than starting a new one.
TLayersManager* dyingManager = nullptr;

//! Every layer forgets the system layers it caches.
void ResetSystemLayers() {
  // The connector is empty until the layer's floor installs it; nothing is reset then.
  if (const auto& reset = Ulayersmanager::SystemLayerCacheReset()) reset();
}

//! Refreshes the system entity manager when the registry is refreshed.
class TSystemEntityManagerRefresher : public TInterfacedObject, public virtual IRefreshable {
 public:
  void Refresh() override {
    // The entity manager is looked up at each refresh and not kept, so the one in force at that
    // moment is refreshed, and none is needed when the handler is added.
    if (Ref<IRefreshable> entityManager =
            Supports<IRefreshable>(Uprojectutils::SystemEntityManager()))
      entityManager->Refresh();
  }
};

//! Installs the component customization hook (when it can be made) and the refresher of the
//! system entity manager in a registry that supports customization.
void InstallComponentCustomization(const Ref<IDynamicObjectFactoryEx>& registry) {
  Ref<IComponentCustomizationSupport> support = Supports<IComponentCustomizationSupport>(registry);
  if (!support) return;
  // An installed creator wins over the standard one. With neither, the registry's customization is
  // left as it is, but the refresher below is still added.
  if (const auto& create = Ulayersmanager::ComponentCustomizationCreator())
    support->SetComponentCustomization(create());
  else if (const auto& standard = Ulayersmanager::StandardComponentCustomizationCreator())
    support->SetComponentCustomization(standard());
  support->AddNotificationHandler(Ref<IRefreshable>(MakeRef<TSystemEntityManagerRefresher>()));
}

//! A part of the manager made by the maker the start-up installs; raises naming the part in a
//! process without the start-up.
std::unique_ptr<ILayersManagerPart> MakePart(const TLayersManagerPartMaker& make,
                                             TLayersManager& manager, const char* part) {
  if (!make)
    throw EBaseException(std::string("TLayersManager: не установлено создание части ") + part);
  return make(manager);
}

}  // namespace

// ---- Start-up -------------------------------------------------------------------------------

TLayersManager* GetLayersManager(const Ref<IInterface>& Project) {
  // Tested before the registry, because the handle is already detached while the manager is being
  // destroyed and the code below would start a second manager.
  if (dyingManager) return dyingManager;
  Ref<TLayersManagerHandle> handle =
      Uglobalvars::ObjectFactory()->GetSingletonAs<TLayersManagerHandle>(kLayersManagerClassName);
  if (handle && handle->Manager()) return handle->Manager();

  // The system type comes from the program's configuration (its name is published as the
  // property "ТипСистемы").
  Uprojectutils::SetSystemType(Uprojectutils::GetSystemType() != 0 ? Uprojectutils::GetSystemType()
                               : Uprojectutils::IsWorkplaceProcess() ? Uprojectutils::stWorkplace
                                                                     : Uprojectutils::stBudget);
  // The system type has to be set before this line, since the constructor passes it to the
  // registration procedures. The constructor also registers the handle through which later calls
  // find this manager. No reference is added here: the caller counts its own use with AddRef, and
  // the last Release deletes the manager.
  TLayersManager* manager = new TLayersManager();
  manager->SetProject(Project);
  manager->LoadSystemProperties();
  // Runs after the stored properties are loaded, so "Debug.SenderSaveXML" ends up with the value
  // from the settings file even if the properties layer has a row of that key.
  manager->PublishDebugOptions();
  manager->InstallBlockDescriptorSources();
  return manager;
}

// The solver and the checker are made before the body runs, so their makers receive a manager
// whose tables, caches and registry handle do not exist yet. A missing maker raises here, before
// anything has been registered.
TLayersManager::TLayersManager()
    : solver_(MakePart(Ulayersmanager::SolverMaker(), *this, "TLayerSolver")),
      checker_(MakePart(Ulayersmanager::CheckerMaker(), *this, "TLayerChecker")) {
  aliasTable_ = MakeRef<TStaticSet>();
  aliasTable_->SetCachedUpdates(true);
  prototypes_ = MakeRef<TArrayList>();
  // The query manager is fetched when the cache needs it, because it is bound only later, in
  // SetProject.
  appliedTypes_ = std::make_unique<TAppliedTypesCache>([this] { return GetQueryManager(); });
  // The value check of applied types finds a type's own message through the manager; a type
  // that cannot be loaded leaves the check its generic message.
  Uappliedtypes::SetAppliedTypeDetailProvider(
      [this](int32_t typeID) -> Ref<ILayerAppliedTypeDetail> {
        try {
          return appliedTypes_->GetAppliedType(typeID);
        } catch (const std::exception&) {
          return nullptr;
        }
      });
  Ulayerextensions::RegisterLayerExtensions();
  enumStore_ = MakeRef<TEnumStore>();

  // The registry holds this handle and not the manager itself. After Detach, whoever still keeps
  // the handle gets no manager instead of a dangling pointer.
  handle_ = MakeRef<TLayersManagerHandle>(this);
  Ref<IDynamicObjectFactoryEx> registry = Uglobalvars::ObjectFactory();
  // Registered before the procedures below run, so that one of them asking for the layers manager
  // finds this one and does not start another.
  registry->RegisterSingletonFactory(
      kLayersManagerClassName,
      Ref<IObjectFactory>(MakeRef<TRefreshableSingletoneBasedLayersManagerFactory>(handle_)));
  try {
    // A process without the start-up would run with nothing registered and fail later, far
    // from the cause.
    if (Ulayersmanager::RegistrationProcedures().empty())
      throw EBaseException("TLayersManager: список регистраций при запуске не установлен");
    InstallComponentCustomization(registry);
    const uint8_t systemType = Uprojectutils::GetSystemType();
    // The procedures run by number in three stretches: up to kLastBeforeLayersFactory, then, after
    // "System.Layers" is registered, up to kLastRegistration - 1, and kLastRegistration alone once
    // the extension libraries exist. A new procedure's number therefore decides what it can
    // already rely on.
    Ulayersmanager::RunRegistrationProcedures(1, Ulayersmanager::kLastBeforeLayersFactory,
                                              systemType);
    if (TRegistrationProcedure registerLayers = Ulayersmanager::LayersFactoryRegistration())
      registerLayers();
    Ulayersmanager::RunRegistrationProcedures(Ulayersmanager::kLastBeforeLayersFactory + 1,
                                              Ulayersmanager::kLastRegistration - 1, systemType);
    extensions_ = MakeRef<TInitializationLibraries>("");
    connectingHandlers_ = false;
    Ulayersmanager::RunRegistrationProcedures(Ulayersmanager::kLastRegistration,
                                              Ulayersmanager::kLastRegistration, systemType);
  } catch (...) {
    // A manager that failed to start must not stay registered as a dangling singleton.
    handle_->Detach();
    // C++ does not run the destructor of an object whose constructor raised, so the registration
    // is undone here by hand.
    registry->UnregisterClass(kLayersManagerClassName);
    throw;
  }
}

TLayersManager::~TLayersManager() {
  // Set before the handle is detached, so that GetLayersManager has an answer during the whole
  // teardown. It is cleared on the last line, after the global objects have been finalized.
  dyingManager = this;
  handle_->Detach();
  budgetsList_ = nullptr;
  // The parts are emptied here but not destroyed; as members they go only after this body has
  // ended.
  solver_->Clear();
  checker_->Clear();
  prototypes_->Clear();
  mainDataAccess_.reset();
  descriptionTemplate_ = nullptr;
  enumStore_ = nullptr;
  queryManager_ = nullptr;
  project_ = nullptr;
  ablExecutor_ = nullptr;
  aliasTable_ = nullptr;
  // The provider captures this manager and reads appliedTypes_, so it has to be removed before the
  // cache is destroyed on the next line.
  Uappliedtypes::SetAppliedTypeDetailProvider(nullptr);
  appliedTypes_.reset();
  // The cache is also published outside the manager, so that reference is dropped together with
  // the member.
  Ulayerutils::SetMetadataCache(nullptr);
  metadataCache_ = nullptr;
  settingsIniFile_.reset();
  try {
    // Finalized while it is still the system entity manager; only then is the global reference
    // cleared.
    if (Ref<IObject> entityManager = Supports<IObject>(Uprojectutils::SystemEntityManager()))
      entityManager->Finalize();
    Uprojectutils::SetSystemEntityManager(nullptr);
    Uglobalvars::FreeGlobalVars();
  } catch (...) {
    // Destruction goes on whatever the registry's objects raise while they are finalized.
  }
  dyingManager = nullptr;
}

void TLayersManager::SetProject(const Ref<IInterface>& Project) {
  project_ = Project;
  // A nil project is only stored: the query manager, the script executor, the metadata cache and
  // the log settings stay as they were.
  if (!project_) return;
  BindProjectQueryManager();
  ablExecutor_ = nullptr;
  // The executor is the project itself seen through another interface. It stays nil on a workplace
  // server and for a project without that interface.
  if (!Uprojectutils::IsWorkplaceServer())
    ablExecutor_ = Ref<IInterface>(Supports<IABLScriptExecutor>(project_));
  CreateMetadataCache();
  bool showParams = false;
  const int level = Uprojectutils::GetLogLevel(showParams);
  Ulogitf::SetLayerLogLevel(level);
  Ulogitf::SetLayerLogShowParams(showParams);
}

int TLayersManager::AddRef() {
  return ++usageCount_;
}

int TLayersManager::Release() {
  // A Release without a matching AddRef is ignored and does not delete the manager. After two
  // AddRef calls the first Release returns 1, and the second deletes the manager and returns 0;
  // the pointer must not be used after that.
  if (usageCount_ == 0) return 0;
  if (--usageCount_ > 0) return usageCount_;
  delete this;
  return 0;
}

// ---- Caches ---------------------------------------------------------------------------------

void TLayersManager::RefreshCache() {
  solver_->Clear();
  checker_->Clear();
  prototypes_->Clear();
  constantRestrictionsLayer_ = -1;
  enumStore_->Refresh();
  if (Ref<IDataBasePool> pool = Udatabasepool::RegisteredPool()) pool->Clear();
  descriptionTemplate_ = nullptr;
  appliedTypes_->Clear();
  budgetsList_ = nullptr;
  ResetSystemLayers();
  // Definitions saved since are read again by the entity managers' next requests.
  Uentitymanager::DropEntityManagerCaches();
  aliasTable_->Close();
  Uglobalvars::ContextualProperties()->Refresh();
  // In compatibility mode this puts a new cache in place of the old one, both in the manager and
  // in Ulayerutils.
  if (project_) CreateMetadataCache();
  // The file and its flag are reset together: with the flag left on, SettingsIniFile would go on
  // returning nil. Both precede PublishDebugOptions, which reads the switch through
  // SettingsIniFile and has to see the reopened file.
  settingsIniFile_.reset();
  settingsIniRead_ = false;
  PublishDebugOptions();
}

void TLayersManager::CreateMetadataCache() {
  // Outside compatibility mode nothing is created, and metadata cache users are left with whatever
  // was set before.
  if (!Uprojectutils::IsDBCompatibilityMode()) return;
  metadataCache_ = MakeRef<TMetadataCache>();
  Ulayerutils::SetMetadataCache(metadataCache_);
}

void TLayersManager::LoadSystemProperties() {
  Ref<ISystemLayerSource> source = Ulayersmanager::GetSystemLayerSource();
  Ref<TStaticSet> data = source ? source->OpenLayerData(kPropertiesLayer) : nullptr;
  // Without a source or the layer's data the start-up goes on with no stored properties.
  if (!data) return;
  TField* key = data->FieldByName("Ключ");
  TField* value = data->FieldByName("Значение");
  Ref<ISystemProperties> properties = Uglobalvars::SystemProperties();
  for (data->First(); !data->Eof(); data->Next()) {
    // The system type is the program's configuration: a stored value does not change it.
    if (Text::SameText(Text::Trim(key->AsString()), "ТипСистемы")) {
      Ulogging::Log("Свойство \"ТипСистемы\" из \"" + std::string(kPropertiesLayer) +
                    "\" не применено: тип системы задается только при запуске программы");
      continue;
    }
    properties->Set(key->AsString(), value->AsString());
  }
}

void TLayersManager::InstallBlockDescriptorSources() {
  // A true answer also means that a system layer source exists, which is why the next statement
  // uses the source without testing it.
  if (!LayerExists(kBlockDescriptorsLayer)) return;
  Ref<TStaticSet> data =
      Ulayersmanager::GetSystemLayerSource()->OpenLayerData(kBlockDescriptorsLayer);
  if (!data) return;
  TField* settingsLayer = data->FindField("СлойНастроек");
  // A descriptors layer without this field is accepted and adds no sources.
  if (!settingsLayer) return;
  Ref<IContextualProperties> properties = Uglobalvars::ContextualProperties();
  for (data->First(); !data->Eof(); data->Next()) {
    const std::string alias = settingsLayer->AsString();
    // Rows without a settings layer are passed over. The others add one source each, in row order,
    // provided the layer's floor has installed the maker.
    if (!alias.empty())
      if (const auto& make = Ulayersmanager::LayerPropertiesSourceMaker())
        properties->AddSource(make(alias));
  }
}

bool TLayersManager::LayerExists(const std::string& Alias) {
  Ref<ISystemLayerSource> source = Ulayersmanager::GetSystemLayerSource();
  return source && source->LayerExists(Alias);
}

// ---- Debug switches -------------------------------------------------------------------------

TIniFile* TLayersManager::SettingsIniFile() {
  // The flag tells "not opened yet" from "opened and there is no file", so a missing file is not
  // looked for at every switch. The manager owns the result, and RefreshCache destroys it, so
  // callers should not keep the pointer.
  if (!settingsIniRead_) {
    settingsIniFile_ = Uprojectutils::OpenExeIniFile();
    settingsIniRead_ = true;
  }
  return settingsIniFile_.get();
}

Variant TLayersManager::GetDebugOption(int Index) {
  // The position in this table is the option's number, and the empty first entry makes the numbers
  // start at 1. A new key needs the upper bound below raised as well, and inserting one in the
  // middle would shift the cases of both switches.
  static const char* const keys[] = {
      "",
      "ShowDocStateRef",
      "ShowNaturalKey",
      "ShowAcceptDate",
      "ShowRejectDate",
      "ShowHiddenColumns",
      "ShowFacialAcc",
      "SenderSaveXML",
      "InterfaceProperties",
      "ShowUpdateGroupIndex",
      "ShowBudgetRef",
      "GatherAllErrors",
      "ShowRVersion",
      "EDSSaveXML",
      "SolverStack",
  };
  // Numbers outside the table, such as 0 or 15, give Null before the array is indexed.
  if (Index < 1 || Index > 14) return Variant::Null();
  const TIniFile* ini = SettingsIniFile();
  const char* key = keys[Index];
  switch (Index) {
    case 11:
      // Read on the first request and then kept, so an edit of the file is not seen until
      // PublishDebugOptions runs. Without a settings file the expression gives 0, and the option
      // answers false, not Null.
      if (gatherAllErrors < 0) gatherAllErrors = ini && ini->ReadSwitch(kIniLayersSection, key);
      return Variant(gatherAllErrors == 1);
    case 14:
      if (solverStack < 0) solverStack = ini && ini->ReadBool(kIniLayersSection, key, false);
      return Variant(solverStack == 1);
    default:
      break;
  }
  // Placed after the first switch, so options 11 and 14 still answer without a file, while the
  // others give Null.
  if (!ini) return Variant::Null();
  switch (Index) {
    case 7:
      // This option answers with text, "1" or empty, since PublishDebugOptions stores it as a
      // system property.
      return Variant(ini->ReadSwitch(kIniLayersSection, key) ? "1" : "");
    case 8:
    case 13:
      return Variant(ini->ReadSwitch(kIniLayersSection, key));
    default:
      return Variant(ini->ReadBool(kIniLayersSection, key, false));
  }
}

void TLayersManager::PublishDebugOptions() {
  Uglobalvars::SystemProperties()->Set("Debug.SenderSaveXML", VarToStr(GetDebugOption(7)));
  // Only forgets the kept values; the next GetDebugOption(11) or GetDebugOption(14) reads them
  // from the file again.
  gatherAllErrors = -1;
  solverStack = -1;
}

namespace Ulayersmanager {
// Returns the kept value without reading the file. -1 means either that the option has not been
// read yet or that Index is not one of the two kept options.
int KeptDebugOption(int Index) {
  if (Index == 11) return gatherAllErrors;
  if (Index == 14) return solverStack;
  return -1;
}
}  // namespace Ulayersmanager

// ---- Registry faces -------------------------------------------------------------------------

Ref<IInterface> TLayersManagerHandle::GetProject() {
  return manager_ ? manager_->GetProject() : nullptr;
}

void TLayersManagerHandle::ResetSystemLayerCache() {
  // With the manager gone this does nothing, even though the reset itself is process-wide.
  if (manager_) ResetSystemLayers();
}

void TLayersManagerHandle::SetCurrentBudget(int budgetID) {
  if (manager_) manager_->SetCurrentBudget(budgetID);
}

const TPropertyTable* TLayersManagerHandle::GetPropertyTable() const {
  using H = TLayersManagerHandle;
  // Wraps a getter so that a handle without a manager answers with a nil object reference. The two
  // integer properties below give an empty Variant in that case.
  auto object = [](std::function<Ref<IInterface>(TLayersManager&)> get) {
    return [get](H& h) {
      return h.manager_ ? Variant(get(*h.manager_)) : Variant(Ref<IInterface>());
    };
  };
  // Built once and shared by all handles, so the getters work on the handle passed to them and
  // must not capture this one.
  static const TPropertyTable table(
      TBaseObject::StaticPropertyTable(),
      {PropOf<H>("Проект", ptObject, object([](TLayersManager& m) { return m.GetProject(); })),
       PropOf<H>("МенеджерЗапросов", ptObject,
                 object([](TLayersManager& m) { return Ref<IInterface>(m.GetQueryManager()); })),
       PropOf<H>("ХранилищеПеречислений", ptObject,
                 object([](TLayersManager& m) { return Ref<IInterface>(m.GetEnumStore()); })),
       PropOf<H>("Прототипы", ptCollection,
                 object([](TLayersManager& m) { return Ref<IInterface>(m.Prototypes()); })),
       PropOf<H>("БиблиотекиРасширений", ptObject,
                 object([](TLayersManager& m) {
                   return Ref<IInterface>(m.ExtensionLibraries());
                 })),
       PropOf<H>("ТипБазыДанных", ptInteger,
                 [](H& h) { return h.manager_ ? Variant(h.manager_->GetDBType()) : Variant(); }),
       PropOf<H>("ЧислоИспользований", ptInteger, [](H& h) {
         return h.manager_ ? Variant(h.manager_->UsageCount()) : Variant();
       })});
  return &table;
}

// The base class is initialized before the member, so it gets its own reference before the
// parameter is moved into handle_.
TRefreshableSingletoneBasedLayersManagerFactory::TRefreshableSingletoneBasedLayersManagerFactory(
    Ref<TLayersManagerHandle> handle)
    : TSingletoneBasedFactory(Ref<IInterface>(handle)), handle_(std::move(handle)) {}

// A refresh of the registry reaches the manager's caches this way. Once the manager has detached
// its handle, the call does nothing.
void TRefreshableSingletoneBasedLayersManagerFactory::Refresh() {
  if (handle_ && handle_->Manager()) handle_->Manager()->RefreshCache();
}
