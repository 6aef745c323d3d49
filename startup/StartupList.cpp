#include "startup/StartupList.h"

#include "amendments/ApplyModifications.h"
#include "amendments/ModificationModel.h"
#include "amendments/SplitTableControllers.h"
#include "amendments/tables/TruncBalanceRegistration.h"
#include "amendments/tables/TruncTable.h"
#include "controllers/BlockDescriptors.h"
#include "controllers/ComponentSetup.h"
#include "controllers/ControllerFactory.h"
#include "controllers/ObjectBinds.h"
#include "controllers/ObjectCache.h"
#include "controllers/StdControllers.h"
#include "controllers/VariablesObject.h"
#include "designer/checks/DeveloperInterfaceRegistration.h"
#include "designer/fields/LayersInterfaceRegistration.h"
#include "designer/ide/IdeControllers.h"
#include "exchange/MultiDb.h"
#include "exchange/controllers/ExportImportControllers.h"
#include "exchange/imports/ImportGeneration.h"
#include "exchange/imports/ImportSchemes.h"
#include "exchange/imports/LayerRecordImportControl.h"
#include "exchange/registry/CacheReset.h"
#include "exchange/registry/DocItemTypeDefs.h"
#include "exchange/registry/RegistryExport.h"
#include "exchange/registry/StoredProperties.h"
#include "exchange/sync/SynchronizationManager.h"
#include "handbooks/ClsTreeControllers.h"
#include "handbooks/HandbookRegistration.h"
#include "handbooks/requests/RequestModel.h"
#include "layer-controllers/FilterByDetail.h"
#include "layer-controllers/LayerControllers.h"
#include "layer-controllers/LongTermProgramme.h"
#include "layer-data/DetailSaveQueries.h"
#include "layer-data/NaturalKeys.h"
#include "layer-forms/AutoGroupOnGrid.h"
#include "layer-forms/CoolGridControllers.h"
#include "layer-forms/LayerViewsTable.h"
#include "layer-forms/MasterDlg.h"
#include "layer-forms/ToolBarDefs.h"
#include "layer-forms/UserInterfaceDefs.h"
#include "layer-forms/UserInterfaces.h"
#include "layer-forms/ViewDefLists.h"
#include "layer-forms/WorkplaceDefs.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerRegisterDef.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/OperationMetaRecords.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/conditions/LayerAssignParamsControllers.h"
#include "layer-runtime/conditions/LayerConditionControllers.h"
#include "layer-runtime/control/LayerChecker.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/EntityLayerFactory.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LayerSetUp.h"
#include "layer-runtime/layer/LayersFactory.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/manager/SystemLayerSource.h"
#include "layer-runtime/modifications/ModificationConditions.h"
#include "layer-runtime/natural-keys/NaturalKeyControllers.h"
#include "layer-runtime/references/LayerLinks.h"
#include "layer-runtime/references/LayerReferenceChecks.h"
#include "layer-runtime/references/LayerReferenceCorrect.h"
#include "layer-runtime/registers/LayerRegister.h"
#include "layer-runtime/save/DetailSystemFields.h"
#include "layer-runtime/save/LayerSavePipeline.h"
#include "layer-runtime/solver/LayerCalcControllers.h"
#include "layer-runtime/versions/VersionControllers.h"
#include "layer-runtime/versions/VersionDefs.h"
#include "layer-runtime/versions/VersionSelection.h"
#include "layer-runtime/versions/VersioningControllers.h"
#include "params/ConstraintParams.h"
#include "params/ConstraintParamsDefs.h"
#include "params/ConstraintParamsRegistration.h"
#include "params/ParamsPanelModel.h"
#include "params/ParamsPanelRows.h"
#include "views/ComponentsPanels.h"
#include "views/LayerEnums.h"
#include "views/LayoutDefs.h"
#include "views/MenuDefs.h"
#include "views/Painters.h"
#include "views/PictureColumns.h"
#include "views/PictureResources.h"
#include "views/ReportCopy.h"
#include "views/SidePictures.h"
#include "views/TreeModel.h"
#include "views/ValueStrings.h"
#include "views/ViewRegistries.h"
#include "workflow/AttachedFiles.h"
#include "workflow/FacialAccRights.h"
#include "workflow/LayerRightsControllers.h"
#include "workflow/LockControllers.h"
#include "workflow/LockSchemaFactory.h"
#include "workflow/RightSystemInfoManager.h"
#include "workflow/StateControllers.h"
#include "workflow/StateErrorsControllers.h"
#include "workflow/StateJumpControllers.h"
#include "workflow/StatefulDocuments.h"
#include "workflow/UserLocks.h"
#include "workflow/WorkflowDefs.h"

namespace Ustartup {

using namespace Ulayersmanager;

namespace {

TRegisteredNames Join(std::initializer_list<TRegisteredNames> parts) {
  TRegisteredNames names;
  for (const TRegisteredNames& part : parts) names.insert(names.end(), part.begin(), part.end());
  return names;
}

// The entity managers: while the manager runs they make real layers; before it starts (and in
// processes without one) system layers come from the system-layer source.
void RegisterLayersEntityManager() {
  // The managers hold the layers manager registered as "TLayersManager".
  Uentitymanager::RegisterLayersEntityManager(InstallEntityLayerFactory());
  if (!Uentitymanager::GetSystemLayerOpener())
    Uentitymanager::SetSystemLayerOpener(
        Uentitymanager::OpenerOverRows([](const std::string& alias) -> Ref<TStaticSet> {
          Ref<ISystemLayerSource> source = GetSystemLayerSource();
          return source ? source->OpenLayerData(alias) : nullptr;
        }));
}

// The layer unit's registrations: the condition constructor and the list classes of layer
// descriptions, registers and register import schemes, and the registers' layer kind; and the
// reference kinds the linked-field factory of every layer customizer learns (in every system
// type, as every customizer does).
void RegisterLayerDefs() {
  Ulayer::RegisterLayerDefs();
  Ulayerdefs::RegisterLayerModelDefLists();
  Ulayerregister::RegisterRegisterLayerKind();
  Uhandbookkinds::RegisterHandbookLinkedFieldKinds();
}
TRegisteredNames LayerDefsNames() {
  return Join({Ulayer::LayerDefsNames(), Ulayerdefs::LayerModelDefListNames(),
               Ulayerregister::RegisterLayerKindNames(),
               Uhandbookkinds::HandbookLinkedFieldKindsNames()});
}

// The view registration hub: the registries of views and layouts (filled by the libraries of
// windows as they load), the value-string parser and the hub's controllers that need no window,
// and the controllers of the first parameter panel (the rows of the presentation table that the
// panel's library holds), and last the registry of workplace descriptions.
void RegisterLayerViews() {
  Uviewregistries::RegisterLayerViews();
  Uvaluestrings::RegisterValueStringControllers();
  Ulayerviews::RegisterLayerViewControllers();
  Uparamspanel::RegisterParamsPanelControllers();
  Uworkplacedefs::RegisterWorkplaceDefs();
}
TRegisteredNames LayerViewsNames() {
  return Join({Uviewregistries::LayerViewsNames(), Uvaluestrings::ValueStringControllerNames(),
               Ulayerviews::LayerViewControllerNames(), Uparamspanel::ParamsPanelControllersNames(),
               Uworkplacedefs::WorkplaceDefsNames()});
}

// The layer helpers: the condition controllers of restriction events and the named controllers
// of unaccepted documents and enumeration dereference.
void RegisterLayerHelpersControllers() {
  Ulayer::RegisterLayerConditions();
  Ulayerhelpers::RegisterLayerHelpersControllers();
}
TRegisteredNames LayerHelpersControllersNames() {
  return Join({Ulayerconditions::LayerConditionControllerNames(),
               Ulayerhelpers::LayerHelpersControllerNames()});
}

// The catalogue of layer controllers with the rights controllers of layers and operations and
// the rights service through which every layer applies them.
void RegisterLayerControllers() {
  Ulayercontrollers::RegisterLayerControllers();
  Ulayerrights::RegisterLayerRightsControllers();
}
TRegisteredNames LayerControllersNames() {
  return Join(
      {Ulayercontrollers::LayerControllersNames(), Ulayerrights::LayerRightsControllersNames()});
}

// The lock unit, with the prototypes of the running layers manager as the source of the detail
// descriptions its natural-key lock follows.
void RegisterLockComponents() {
  Ulocks::RegisterLockComponents();
  Ulocks::SetPrototypeDescriptionSource([](const std::string& alias) -> Ref<ILayerDescription> {
    TLayersManager* manager = GetLayersManager();
    Ref<ILayer> prototype = manager ? manager->GetPrototype(Variant(alias)) : nullptr;
    return prototype ? prototype->GetDescription() : nullptr;
  });
}

// The user-lock controllers, with the layers' own databases as where a lock command stores the
// lock of a saved record.
void RegisterUserLocksControllers() {
  Uuserlocks::RegisterUserLocksControllers();
  Uuserlocks::SetLayerQueryManagerSource([](const Ref<ILayer>& layer) -> Ref<TQueryManager> {
    auto* runtime = dynamic_cast<TLayer*>(layer.get());
    Ref<TLayerCustomizer> customizer = runtime ? runtime->Customizer() : nullptr;
    return customizer ? customizer->GetQueryManager() : nullptr;
  });
}

// The named controllers of layer data access, the pool of further databases layers may name,
// and the hooks through which detail layers get
// their header check and headers carry their system fields to the details, and the
// referential-integrity checks of modify and delete queries, and the controllers that list the
// links and records referring to a layer.
const std::vector<Ucontrollerfactory::TControllerRow>& LayerDataAccessRows() {
  static const std::vector<Ucontrollerfactory::TControllerRow> rows = {
      Ucontrollerfactory::Row<TCalculateNaturalKeyOnPumpRecord>(),
      Ucontrollerfactory::Row<TConnectLongFieldsAspect>(),
      Ucontrollerfactory::Row<TRunCheckConstraintResetOptions>(),
      Ucontrollerfactory::Row<TEnumLayerLinksController>(),
      Ucontrollerfactory::Row<TFetchLinkedRecords>(),
  };
  return rows;
}
void RegisterLayerDataAccessControllers() {
  Ucontrollerfactory::RegisterRows(LayerDataAccessRows());
  GetDataBasePool();
  Udetailsystemfields::InstallDetailSaveHooks();
  Urefchecks::InstallReferenceChecks();
}
TRegisteredNames LayerDataAccessControllersNames() {
  return Ucontrollerfactory::NamesOf(LayerDataAccessRows());
}

// Rows whose procedure is nullptr belong to units not built yet; each gets its procedure and its
// names here when its unit lands.

std::vector<TRegistrationEntry> DefaultRegistrationProcedures() {
  return {
      {"RegisterLayersEntityManager", rrAlways, &RegisterLayersEntityManager,
       &Uentitymanager::LayersEntityManagerNames},
      {"RegisterCoreEntitiesDefs", rrAlways, &Ucomponentsetup::RegisterCoreEntitiesDefs,
       &Ucomponentsetup::CoreEntitiesDefsNames},
      {"RegisterControllersDefs", rrAlways, &Ucontrollerfactory::RegisterControllersDefs,
       &Ucontrollerfactory::ControllersDefsNames},
      {"RegisterStdControllers", rrAlways, &Ustdcontrollers::RegisterStdControllers,
       &Ustdcontrollers::StdControllerNames},
      {"RegisterBlockDescriptorsDefs", rrAlways, &Ublockdescriptors::RegisterBlockDescriptorsDefs,
       &Ublockdescriptors::BlockDescriptorsDefsNames},
      {"RegisterVersionControllers", rrAlways, &Uversioncontrollers::RegisterVersionControllers,
       &Uversioncontrollers::VersionControllersNames},
      {"RegisterVersionsDefs", rrAlways, &Uversionsdefs::RegisterVersionsDefs,
       &Uversionsdefs::VersionsDefsNames},
      {"RegisterLayerDefs", rrAlways, &RegisterLayerDefs, &LayerDefsNames},
      {"RegisterObjectsBindDefs", rrAlways, &Uobjectbinds::RegisterObjectsBindDefs,
       &Uobjectbinds::ObjectsBindDefsNames},
      {"RegisterObjectsBindControllers", rrAlways, &Uobjectbinds::RegisterObjectsBindControllers,
       &Uobjectbinds::ObjectsBindControllersNames},
      {"RegisterLayerHelpersControllers", rrAlways, &RegisterLayerHelpersControllers,
       &LayerHelpersControllersNames},
      {"RegisterObjectCacheControllers", rrAlways, &Uobjectcache::RegisterObjectCacheControllers,
       &Uobjectcache::ObjectCacheControllersNames},
      {"RegisterPropertiesStoredInLayer", rrAlways,
       &Ustoredproperties::RegisterPropertiesStoredInLayer,
       &Ustoredproperties::PropertiesStoredInLayerNames},
      {"RegisterRightSystemServices", rrAlways, &Urightsystem::RegisterRightSystemServices,
       &Urightsystem::RightSystemServicesNames},
      {"RegisterLayerControllers", rrAlways, &RegisterLayerControllers, &LayerControllersNames},
      {"RegisterAttachedFilesControllers", rrAlways,
       &Uattachedfiles::RegisterAttachedFilesControllers,
       &Uattachedfiles::AttachedFilesControllersNames},
      {"RegisterLayerDataAccessControllers", rrAlways, &RegisterLayerDataAccessControllers,
       &LayerDataAccessControllersNames},
      {"RegisterStateControllers", rrAlways, &Ustatecontrollers::RegisterStateControllers,
       &Ustatecontrollers::StateControllersNames},
      {"RegisterWorkflowDefLists", rrAlways, &Uworkflowdefs::RegisterWorkflowDefLists,
       &Uworkflowdefs::WorkflowDefListNames},
      {"RegisterWorkflowFactory", rrAlways, &Ustatefuldocuments::RegisterWorkflowFactory,
       &Ustatefuldocuments::WorkflowFactoryNames},
      {"RegisterSynchronizationManager", rrAlways,
       &Usynchronization::RegisterSynchronizationManager,
       &Usynchronization::SynchronizationManagerNames},
      {"RegisterExportImportControllers", rrAlways, &Uexportimport::RegisterExportImportControllers,
       &Uexportimport::ExportImportControllersNames},
      {"RegisterNaturalKeyControllers", rrAlways, &Unaturalkeys::RegisterNaturalKeyControllers,
       &Unaturalkeys::NaturalKeyControllerNames},
      {"RegisterAssignParamsEventFactory", rrAlways,
       &Uvariablesobject::RegisterAssignParamsEventFactory,
       &Uvariablesobject::AssignParamsEventFactoryNames},
      {"RegisterLayerRecordImportControlControllers", rrAlways,
       &Ulayerrecordimport::RegisterLayerRecordImportControlControllers,
       &Ulayerrecordimport::LayerRecordImportControlControllersNames},
      {"RegisterBalanceTableControllers", rrAlways,
       &Usplittablecontrollers::RegisterBalanceTableControllers,
       &Usplittablecontrollers::BalanceTableControllerNames},
      {"RegisterMasterDlg", rrAlways, &Umasterdlg::RegisterMasterDlg, &Umasterdlg::MasterDlgNames},
      {"RegisterRegistryExportControllers", rrAlways,
       &Uregistryexport::RegisterRegistryExportControllers,
       &Uregistryexport::RegistryExportControllersNames},
      {"RegisterLongTimePOPControllers", rrWorkplaceServerOnly,
       &Ulongtermprogramme::RegisterLongTimePOPControllers,
       &Ulongtermprogramme::LongTimePOPControllersNames},
      {"RegisterViewDefs", rrNotWorkplaceServer, &Uviewdefs::RegisterViewDefs,
       &Uviewdefs::ViewDefsNames},
      {"RegisterLayerViews", rrNotWorkplaceServer, &RegisterLayerViews, &LayerViewsNames},
      {"RegisterLayoutDefs", rrNotWorkplaceServer, &Ulayoutdefs::RegisterLayoutDefs,
       &Ulayoutdefs::LayoutDefsNames},
      {"RegisterUserInterfaceDefs", rrNotWorkplaceServer,
       &Uuserinterfacedefs::RegisterUserInterfaceDefs, &Uuserinterfacedefs::UserInterfaceDefsNames},
      {"RegisterUserInterfaceControllers", rrNotWorkplaceServer,
       &Uuserinterfaces::RegisterUserInterfaceControllers,
       &Uuserinterfaces::UserInterfaceControllersNames},
      {"RegisterModificationControllers", rrNotWorkplaceServer,
       &Uapplymodifications::RegisterModificationControllers,
       &Uapplymodifications::ModificationControllerNames},
      {"RegisterMenuDefs", rrNotWorkplaceServer, &Umenudefs::RegisterMenuDefs,
       &Umenudefs::MenuDefsNames},
      {"RegisterIDEControllers", rrNotWorkplaceServer, &Uidecontrollers::RegisterIDEControllers,
       &Uidecontrollers::IDEControllersNames},
      {"RegisterDocItemTypeDefs", rrNotWorkplaceServer, &Udocitemtypes::RegisterDocItemTypeDefs,
       &Udocitemtypes::DocItemTypeDefsNames},
      {"RegisterTruncTableControllers", rrNotWorkplaceServer,
       &Utrunctable::RegisterTruncTableControllers, &Utrunctable::TruncTableControllerNames},
      {"RegisterGridGroupingControllers", rrNotWorkplaceServer,
       &Uautogroup::RegisterGridGroupingControllers, &Uautogroup::GridGroupingControllersNames},
      {"RegisterCoolGridControllers", rrNotWorkplaceServer,
       &Ucoolgridcontrollers::RegisterCoolGridControllers,
       &Ucoolgridcontrollers::CoolGridControllersNames},
      {"RegisterVersioningControllers", rrNotWorkplaceServer,
       &Uversioningcontrollers::RegisterVersioningControllers,
       &Uversioningcontrollers::VersioningControllersNames},
      {"RegisterPictureColumnControllers", rrNotWorkplaceServer,
       &Upicturecolumns::RegisterPictureColumnControllers,
       &Upicturecolumns::PictureColumnControllerNames},
      {"RegisterPictureLists", rrNotWorkplaceServer, &Upictureresources::RegisterPictureLists,
       &Upictureresources::PictureListsNames},
      {"RegisterPainterControllers", rrNotWorkplaceServer, &Upainters::RegisterPainterControllers,
       &Upainters::PainterControllerNames},
      {"RegisterLockComponents", rrNotWorkplaceServer, &RegisterLockComponents,
       &Ulocks::LockComponentsNames},
      {"RegisterColumnContextMenu", rrNotWorkplaceServer,
       &Ucoolgridcontrollers::RegisterColumnContextMenu,
       &Ucoolgridcontrollers::ColumnContextMenuNames},
      {"RegisterToolBarDefs", rrNotWorkplaceServer, &Utoolbardefs::RegisterToolBarDefs,
       &Utoolbardefs::ToolBarDefsNames},
      // Takes "Платформа.Слои.СброситьКэш" over from the layer controllers' row (declared by
      // the controller's ReplacedClass); in the workplace server their class answers.
      {"RegisterLayerCacheResetController", rrNotWorkplaceServer,
       &Ucachereset::RegisterLayerCacheResetController,
       &Ucachereset::LayerCacheResetControllerNames},
      {"RegisterSidePictures", rrNotWorkplaceServer, &Usidepictureviews::RegisterSidePictures,
       &Usidepictureviews::SidePicturesNames},
      {"RegisterOperationMetaLists", rrNotWorkplaceServer,
       &Uoperationmeta::RegisterOperationMetaLists, &Uoperationmeta::OperationMetaListNames},
      {"RegisterOperationControllers", rrNotWorkplaceServer,
       &Umodificationmodel::RegisterOperationControllers,
       &Umodificationmodel::OperationControllerNames},
      {"RegisterDefaultTreeModel", rrNotWorkplaceServer, &Utreemodel::RegisterDefaultTreeModel,
       &Utreemodel::DefaultTreeModelNames},
      {"RegisterParamsConstraintFactory", rrNotWorkplaceServer,
       &Uparamspanelmodel::RegisterParamsConstraintFactory,
       &Uparamspanelmodel::ParamsConstraintFactoryNames},
      {"RegisterParamsPanelDefLists", rrNotWorkplaceServer,
       &Uparamspaneldefs::RegisterParamsPanelDefLists, &Uparamspaneldefs::ParamsPanelDefListsNames},
      {"RegisterComponentsPanels", rrNotWorkplaceServer,
       &Ucomponentspanels::RegisterComponentsPanels, &Ucomponentspanels::ComponentsPanelsNames},
      {"RegisterStateErrorsControllers", rrNotWorkplaceServer,
       &Ustateerrors::RegisterStateErrorsControllers, &Ustateerrors::StateErrorsControllersNames},
      {"RegisterStateJumpControllers", rrNotWorkplaceServer,
       &Ustatejumps::RegisterStateJumpControllers, &Ustatejumps::StateJumpControllersNames},
      {"RegisterSupportOutputReportControllers", rrNotWorkplaceServer,
       &Ureportcopy::RegisterSupportOutputReportControllers,
       &Ureportcopy::SupportOutputReportControllersNames},
      {"RegisterLayerEnums", rrNotWorkplaceServer, &Ulayerenums::RegisterLayerEnums,
       &Ulayerenums::LayerEnumsNames},
      {"RegisterSummaryLayers", rrNotWorkplaceServer, nullptr},
      {"RegisterTruncBalanceTable", rrNotWorkplaceServer,
       &Utruncbalancetable::RegisterTruncBalanceTable, &Utruncbalancetable::TruncBalanceTableNames},
      {"RegisterBalancePivotFormControllers", rrNotWorkplaceServer, nullptr},
      {"RegisterLayersInterfaceControllers", rrNotWorkplaceServer,
       &Ulayersinterface::RegisterLayersInterfaceControllers,
       &Ulayersinterface::LayersInterfaceControllerNames},
      {"RegisterImportControllers", rrNotWorkplaceServer,
       &Uimportgeneration::RegisterImportControllers, &Uimportgeneration::ImportControllersNames},
      {"RegisterImportDefs", rrNotWorkplaceServer, &Uimportdefs::RegisterImportDefs,
       &Uimportdefs::ImportDefsNames},
      {"RegisterConstraintParamsFactories", rrNotWorkplaceServer,
       &Uconstraintparamsdefs::RegisterConstraintParamsFactories,
       &Uconstraintparamsdefs::ConstraintParamsFactoriesNames},
      {"RegisterConstraintParamsControllers", rrNotWorkplaceServer,
       &Uconstraintparams::RegisterConstraintParamsControllers,
       &Uconstraintparams::ConstraintParamsControllersNames},
      {"RegisterNormativeReferenceControllers", rrNotWorkplaceServer,
       &Urequestmodel::RegisterNormativeReferenceControllers,
       &Urequestmodel::NormativeReferenceControllerNames},
      {"RegisterUserLocksControllers", rrNotWorkplaceServer, &RegisterUserLocksControllers,
       &Uuserlocks::UserLocksControllerNames},
      {"RegisterFacialAccRights", rrNotWorkplaceServer, &Ufacialaccrights::RegisterFacialAccRights,
       &Ufacialaccrights::FacialAccRightsNames},
      {"RegisterClsTreeControllers", rrNotWorkplaceServer, &Uclstree::RegisterClsTreeControllers,
       &Uclstree::ClsTreeControllerNames},
      {"RegisterDSignControllers", rrNotWorkplaceServer, nullptr},
      {"RegisterFilterByDetailControllers", rrNotWorkplaceServer,
       &Ufilterbydetail::RegisterFilterByDetailControllers,
       &Ufilterbydetail::FilterByDetailControllerNames},
      {"RegisterDeveloperInterfaceControllers", rrNotWorkplaceServer,
       &Udeveloperinterface::RegisterDeveloperInterfaceControllers,
       &Udeveloperinterface::DeveloperInterfaceControllerNames},
      {"RegisterNoActionController", rrAlways, &Ustdcontrollers::RegisterNoActionController,
       &Ustdcontrollers::NoActionControllerNames},
  };
}

}  // namespace

std::vector<TRegistrationEntry> StartupList() {
  return DefaultRegistrationProcedures();
}

void InstallStartupList() {
  Ulayersmanager::RegistrationProcedures() = StartupList();
}

namespace {
// The parts of the layer runtime that its lower folders reach through interfaces of theirs: what
// the manager reaches of the layer's floor (the layer factory's registration among it); the
// manager's checker of control rules and its solver with the solver's, the versions' and the
// amendment handlers' prototype connectors; the layer's data versions; the save's target resolver
// and the natural keys' reference-book resolver, which every layer installs as it is made; the
// detail reference corrector a layer with owned details connects.
void InstallLayerRuntimeParts() {
  Ulayersfactory::InstallManagerConnectors();
  Ulayersmanager::CheckerMaker() =
      [](TLayersManager& manager) -> std::unique_ptr<ILayersManagerPart> {
    return std::make_unique<TLayerChecker>(manager);
  };
  Ulayersetup::AddStep(&Ulayersavepipeline::InstallSaveTargetResolver);
  Ulayersetup::AddStep(&Unaturalkeys::InstallHandbookLayerResolver);
  Ulayercalc::InstallSolverParts();
  Uversionselection::InstallLayerVersions();
  // Every system type hides amendment rows, the workplace server too.
  Umodifications::InstallModificationHandlers();
  Ulayersetup::DetailReferenceCorrectorMaker() = [] {
    return Ref<IDetailReferenceCorrector>(MakeRef<TLayerReferenceCorrectController>());
  };
}

// libquillon.so carries the start-up whole: loading it gives the layers manager its list and its
// parts, before any manager of the process can start.
const bool kInstalled = (InstallStartupList(), InstallLayerRuntimeParts(), true);
}  // namespace

}  // namespace Ustartup
