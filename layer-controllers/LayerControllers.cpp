/*
 * Holds the one table of layer controllers and derives from it both their registration and the
 * list of their names. CatalogueRows builds the table anew on each call; RegisterLayerControllers
 * passes it to the controller factory, and LayerControllersNames turns it into names. Since both
 * read the same table, a controller added there appears in both. One row depends on the system
 * type at the time of the call, so the two agree only while that type stays the same.
 */
#include "layer-controllers/LayerControllers.h"

#include "controllers/ControllerFactory.h"
#include "layer-controllers/ApplyExtensionsToLayer.h"
#include "layer-controllers/CalcFormulaInLayers.h"
#include "layer-controllers/CascadeOptions.h"
#include "layer-controllers/CompileControllerCondition.h"
#include "layer-controllers/DocumentLinks.h"
#include "layer-controllers/GenPositionKey.h"
#include "layer-controllers/HandbookControllers.h"
#include "layer-controllers/JoinedLayers.h"
#include "layer-controllers/LastNumberInLayer.h"
#include "layer-controllers/LayerCalcSources.h"
#include "layer-controllers/LayerChecks.h"
#include "layer-controllers/LayerContextControllers.h"
#include "layer-controllers/LayerDescriptionEditing.h"
#include "layer-controllers/LayerFormulaFields.h"
#include "layer-controllers/LayerGroupingControllers.h"
#include "layer-controllers/LayerParamConditions.h"
#include "layer-controllers/LayerSortByDependency.h"
#include "layer-controllers/LayerTotals.h"
#include "layer-controllers/RecordDefaults.h"
#include "layer-controllers/ReferenceIntegrity.h"
#include "layer-controllers/RegisterControllers.h"
#include "layer-controllers/SystemControllers.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/solver/LayerCalcControllers.h"

namespace Ulayercontrollers {

namespace {

using Ucontrollerfactory::Row;
using Ucontrollerfactory::TControllerRow;

//! The catalogue in registration order. A row whose controller is not built yet is a comment
//! holding its place; the catalogue test lists those names as pending.
std::vector<TControllerRow> CatalogueRows() {
  // The order of the rows is the order of registration, so a new row goes where it should be
  // registered. Most rows need only the class. Two are written out: the second entry of
  // TLayerDereferenceController, which has a name and a constructor argument of its own, and
  // TCalcFormulaInLayers, which is handed out through IObject rather than IController and sets one
  // more member of the row.
  std::vector<TControllerRow> rows = {
      Row<TLayerManagerCacheThrowDownController>(),

      Row<TLayerCalculateController>(),
      Row<TLayerDereferenceController>(),
      {TLayerDereferenceController::UpdatingName,
       [] {
         // The same class stands behind two names, and only this true tells the instance apart
         // from the one of the plain row above. The lambda puts off the construction until the
         // factory asks for the object.
         return Ref<IInterface>(Ref<IController>(MakeRef<TLayerDereferenceController>(true)));
       }},
      Row<TLayerScriptController>(),
      Row<TLayerFilterController>(),
      Row<TLayerCalcClsLevelController>(),

      Row<TCalcHandbookController>(),

      {TCalcFormulaInLayers::RegisteredName,
       [] { return Ref<IInterface>(Ref<IObject>(MakeRef<TCalcFormulaInLayers>())); }, true},

      Row<TCalcFormulaCalcField>(),

      Row<TLayerInnerGroupDataController>(),

      Row<TInitLayerRecordController>(),

      Row<TAddContextParamsController>(),
      Row<TLayerConstructorController>(),
      Row<TLayerCheckRecordForFilterOnPost>(),
      Row<TCalcTotalsByLayer>(),
      Row<TRecalcTotalsByLayerOnPost>(),
      Row<TPrepareTotalsLayer>(),
      Row<TGetDependenciesForLayer>(),
      Row<TGetLayerCalcSources>(),
      Row<TGetLayerCalcSolveInfo>(),
      Row<TConvertLayerParamsToConditionWithNull>(),
      Row<TFillNullKeysInDetailFromCaption>(),

      Row<TLayerLinkedFieldSetSourceFilter>(),

      Row<TSetLastNumberInLayer>(),

      Row<TLayerRecalcFieldsController>(),

      Row<TConnectAspectToLayerDetail>(),
      Row<TDeleteDetailsFromLayerDescription>(),
      Row<TSetFieldDescrForLayerField>(),
      Row<TSetLayerDescr>(),
      Row<TReplaceDetailInCaptionDescription>(),

      Row<TFindLinksOnDocument>(),
      Row<TFillLinksInLayer>(),
      Row<TShowLinksModalController>(),
      Row<TFindDocumentsCaptions>(),

      Row<TGetLinkedFieldsByDetailFieldName>(),
      Row<THandbookFormShower>(),

      Row<TRefreshLayerHBO>(),
      Row<TGetSourceLayerHBO>(),
      Row<TCheckConstrainController>(),
      Row<TSetCreateDateInNewRecord>(),

      Row<TLayerFixedLineLockCalcController>(),
      Row<TCheckHandbookValueController>(),
      Row<TConnectCheckHBValueController>(),
      Row<TCheckDateOpenCloseController>(),
      Row<TCheckDateInIntervalController>(),
      Row<TCheckUniqueOnAttributs>(),
      Row<TRunCheckDataController>(),
      Row<TLayerDescriptionBuildQueryController>(),

      Row<TLayerSortByDependencyController>(),

      Row<TApplyExtensionsToLayerController>(),

      Row<TAddLayerToJoinedController>(),
      Row<TRemoveLayerFromJoinedController>(),
      Row<TCommitJoinedLayersController>(),

      Row<TCompileControllerCondition>(),

      Row<TGetRegistryValue>(),
      Row<TThrowExceptionController>(),

      Row<TEnableCascadeUpdates>(),

      Row<TLayerRegisterImportData>(),
      Row<TLayerRegisterRecalcIndexes>(),
      Row<TLayerRegisterCollapse>(),

      Row<TGenPositionKey>(),
  };
  // The form controller exists only in the workplace server; in another system type its name is
  // neither registered nor listed.
  if (Uprojectutils::GetSystemType() == Uprojectutils::stWorkplaceServer) {
    rows.push_back(Row<TAssignParamsToFormController>());
  }
  // Added after the conditional row so that it comes last in every system type. Moving it into the
  // list above would change the registration order in the workplace server.
  rows.push_back(Row<TFillSystemFieldsForNewOper>());
  return rows;
}

}  // namespace

// The system type must be settled before this call, because the conditional row is chosen here and
// is not looked at again later.
void RegisterLayerControllers() {
  Ucontrollerfactory::RegisterRows(CatalogueRows());
}

// Keeps no list of its own and registers nothing.
TRegisteredNames LayerControllersNames() {
  return Ucontrollerfactory::NamesOf(CatalogueRows());
}

}  // namespace Ulayercontrollers
