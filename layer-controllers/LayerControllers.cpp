#include "layer-controllers/LayerControllers.h"

#include "controllers/ControllerFactory.h"
#include "layer-controllers/CalcFormulaInLayers.h"
#include "layer-controllers/CompileControllerCondition.h"
#include "layer-controllers/GenPositionKey.h"
#include "layer-controllers/LayerCalcSources.h"
#include "layer-controllers/LayerContextControllers.h"
#include "layer-controllers/LayerFormulaFields.h"
#include "layer-controllers/LayerGroupingControllers.h"
#include "layer-controllers/LayerParamConditions.h"
#include "layer-controllers/LayerRights.h"
#include "layer-controllers/LayerRightsProvider.h"
#include "layer-controllers/LayerTotals.h"
#include "layer-controllers/OperationRights.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/LayerCalcControllers.h"

namespace Ulayercontrollers {

namespace {

using Ucontrollerfactory::Row;
using Ucontrollerfactory::TControllerRow;

//! The catalogue in registration order. A row whose controller is not built yet is a comment
//! holding its place; the catalogue test lists those names as pending.
std::vector<TControllerRow> CatalogueRows() {
  std::vector<TControllerRow> rows = {
      Row<TLayerManagerCacheThrowDownController>(),

      Row<TLayerCalculateController>(),
      Row<TLayerDereferenceController>(),
      {TLayerDereferenceController::UpdatingName,
       [] {
         return Ref<IInterface>(Ref<IController>(MakeRef<TLayerDereferenceController>(true)));
       }},
      Row<TLayerScriptController>(),
      Row<TLayerFilterController>(),
      Row<TLayerCalcClsLevelController>(),

      // 8 "…ЗакачатьПоляХранимогоСправочника" TCalcHandbookController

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

      Row<TIsBlockedLayer>(),
      Row<TAddLockRightToLayer>(),
      Row<TGenerateRightParams>(),
      Row<TCheckOperationRights>(),

      Row<TLayerLinkedFieldSetSourceFilter>(),

      // 29 "Платформа.Слои.ПроставитьПоследнийНомерВЗаписиСлоя" TSetLastNumberInLayer

      Row<TLayerRecalcFieldsController>(),

      // 31 "Платформа.Слои.ПодключитьАспектКДетализацииПоИмени" TConnectAspectToLayerDetail
      // 32 "Платформа.Слои.УдалитьДетализацииИзОписанияСлоя" TDeleteDetailsFromLayerDescription
      // 33 "Платформа.Слои.ЗадатьОписаниеПоля" TSetFieldDescrForLayerField
      // 34 "Платформа.Слои.ЗадатьОписаниеСлоя" TSetLayerDescr
      // 35 "Платформа.Слои.ЗаменитьСлойДетализацииВОписанииСлоя" TReplaceDetailInCaptionDescription

      // 36 "Платформа.Слои.ЛинкиКДокументу.НайтиЛинки" TFindLinksOnDocument
      // 37 "Платформа.Слои.ЛинкиКДокументу.ЗаписатьЛинкиВСлой" TFillLinksInLayer
      // 38 "Платформа.Слои.ЛинкиКДокументу.ПоказМодальногоОкна" TShowLinksModalController
      // 39 "Платформа.Слои.ЛинкиКДокументу.НайтиЗаголовкиДокументов" TFindDocumentsCaptions

      // 40 "Платформа.Слои.ПолучитьСписокПолейОграниченияДетализации"
      // TGetLinkedFieldsByDetailFieldName
      // 41 "Платформа.ПоказатьСправочникМодально" THandbookFormShower

      Row<TGetConditionsByRights>(),

      // 43 "Платформа.Слои.ОбновитьДанныеСправочника" TRefreshLayerHBO
      // 44 "Платформа.Слои.ПолучитьСлойСправочника" TGetSourceLayerHBO
      // 45 "Платформа.Слои.ВыполнитьКонтрольСсылочнойЦелостности" TCheckConstrainController
      // 46 "Платформа.Слои.ПроставитьДатуСозданияВНовойЗаписи" TSetCreateDateInNewRecord

      Row<TSetLayerFilterByCondition>(),

      // 48 "Платформа.Слои.МногострочныеСлои.ЗапретитьВычисления" TLayerFixedLineLockCalcController
      // 49 "Платформа.Слои.ПроверитьАктуальностьЗначения" TCheckHandbookValueController
      // 50 "…ПодключитьКонтроллерПроверкиАктуальностиЗначения" TConnectCheckHBValueController
      // 51 "Платформа.Слои.ПроверитьДатуОткрытияИлиЗакрытия" TCheckDateOpenCloseController
      // 52 "Платформа.Слои.ПроверитьДатуНаВхождениеВДиапазон" TCheckDateInIntervalController
      // 53 "Платформа.Слои.ПроверкаУникальностиЗаписиПоАтрибутам" TCheckUniqueOnAttributs
      // 54 "Платформа.Слои.ВыполнитьКонтрольныеСоотношения" TRunCheckDataController
      // 55 "Платформа.Слои.ПостроитьЗапросОписанияСлоев" TLayerDescriptionBuildQueryController

      // 56 "Платформа.Слои.СортировкаСлоевПоЗависимостям" TLayerSortByDependencyController

      // 57 "Платформа.ДескрипторыБлоков.ПрименитьРасширенияКСлою" TApplyExtensionsToLayerController

      // 58 "Платформа.Слои.ДобавитьСлойВОбъединенные" TAddLayerToJoinedController
      // 59 "Платформа.Слои.УдалитьСлойИзОбъединенных" TRemoveLayerFromJoinedController
      // 60 "Платформа.Слои.СохранениеОбъединенныхСлоев" TCommitJoinedLayersController

      Row<TGetCustomConditionFromSPLayer>(),

      Row<TCompileControllerCondition>(),

      // 63 "Платформа.ПолучитьЗначениеИзРеестра" TGetRegistryValue
      // 64 "Платформа.ВызватьОшибку" TThrowExceptionController

      // 65 "Платформа.Слои.КаскадноеОбновление_Включить" TEnableCascadeUpdates

      // 66 "Платформа.Слои.Регистры.ИмпортДанных" TLayerRegisterImportData
      // 67 "Платформа.Слои.Регистры.ПересчитатьИндексы" TLayerRegisterRecalcIndexes
      // 68 "Платформа.Слои.Регистры.СвернутьРегистр" TLayerRegisterCollapse
      // 69 "Платформа.ЗадатьПарольПользователю" TSetUserPassword

      Row<TGenPositionKey>(),
  };
  if (Uprojectutils::GetSystemType() == Uprojectutils::stWorkplaceServer) {
    // 71 "РеестрПоправок.ПоправкиКЗакону.ПередачаПараметровФормам" TAssignParamsToFormController
  }
  // 72 "РеестрПоправок.ПоправкиКЗакону.ЗаполнитьСистемныеПоляНовойОперации"
  //    TFillSystemFieldsForNewOper
  return rows;
}

}  // namespace

void RegisterLayerControllers() {
  Ucontrollerfactory::RegisterRows(CatalogueRows());
  // Every name is registered before a missing rights service is reported.
  Ulayerrights::RegisterLayerRightsProvider();
}

TRegisteredNames LayerControllersNames() {
  return Ucontrollerfactory::NamesOf(CatalogueRows());
}

}  // namespace Ulayercontrollers
