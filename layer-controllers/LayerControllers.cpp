#include "layer-controllers/LayerControllers.h"

#include "controllers/ControllerFactory.h"
#include "layer-controllers/HandbookControllers.h"
#include "layer-controllers/JoinedLayers.h"
#include "layer-controllers/LastNumberInLayer.h"
#include "layer-controllers/LayerChecks.h"
#include "layer-controllers/LayerDescriptionEditing.h"
#include "layer-controllers/RecordDefaults.h"
#include "layer-controllers/ReferenceIntegrity.h"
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
      // 1 "Платформа.Слои.СброситьКэш" TLayerManagerCacheThrowDownController

      Row<TLayerCalculateController>(),
      Row<TLayerDereferenceController>(),
      {TLayerDereferenceController::UpdatingName,
       [] {
         return Ref<IInterface>(Ref<IController>(MakeRef<TLayerDereferenceController>(true)));
       }},
      Row<TLayerScriptController>(),
      Row<TLayerFilterController>(),
      // 7 "…ВычислитьОбобщенныеКодыКлассификаторов" TLayerCalcClsLevelController

      // 8 "…ЗакачатьПоляХранимогоСправочника" TCalcHandbookController

      // 9 "Платформа.Слои.ВычислитьФормулу" TCalcFormulaInLayers (a named object)

      // 10 "Платформа.Слои.ВычислитьФормулуВиртуальногоПоля" TCalcFormulaCalcField

      // 11 "Платформа.Слои.СгруппироватьПоКлючам" TLayerInnerGroupDataController

      Row<TInitLayerRecordController>(),

      // 13 "Платформа.Слои.ДобавитьПараметрыВКонтекстСлоя" TAddContextParamsController
      // 14 "Платформа.Слои.СоздатьСлой" TLayerConstructorController
      // 15 "Платформа.Слои.ПроверитьТекущуюЗаписьПоФильтру" TLayerCheckRecordForFilterOnPost
      // 16 "…РасчетИтогов.ВычислитьСтрокиИтогов" TCalcTotalsByLayer
      // 17 "…РасчетИтогов.ОбновитьСтрокиИтоговНаИзменениеЗаписи" TRecalcTotalsByLayerOnPost
      // 18 "…РасчетИтогов.ПодготовитьСлойИтогов" TPrepareTotalsLayer
      // 19 "Платформа.Слои.ПолучитьАлиасыСлоевИсточников" TGetDependenciesForLayer
      // 20 "Платформа.Слои.ПолучитьДанныеИсточников" TGetLayerCalcSources
      // 21 "Платформа.Слои.ПолучитьАлгоритмВычисленияСлоя" TGetLayerCalcSolveInfo
      // 22 "…ПреобразоватьПараметрыОграниченийВФильтр" TConvertLayerParamsToConditionWithNull
      // 23 "…Детализации.ЗаполнитьПустыеЗначенияИзЗаголовка" TFillNullKeysInDetailFromCaption

      // 24 "Платформа.Слои.Права.РазрешитьРедактирование" TIsBlockedLayer
      // 25 "Платформа.Слои.Права.ПодключитьРазрешениеРедактирования" TAddLockRightToLayer
      // 26 "Платформа.Слои.Права.ДобавитьПараметрыДляСлоя" TGenerateRightParams
      // 27 "Платформа.Слои.Права.ПроверитьПраваГруппНаОперации" TCheckOperationRights

      // 28 "Платформа.Слои.УстановитьФильтрИсточникаДляСправочника"
      // TLayerLinkedFieldSetSourceFilter

      Row<TSetLastNumberInLayer>(),

      // 30 "Платформа.Слои.ПересчитатьВычислимыеПоля" TLayerRecalcFieldsController

      Row<TConnectAspectToLayerDetail>(),
      Row<TDeleteDetailsFromLayerDescription>(),
      // 33 "Платформа.Слои.ЗадатьОписаниеПоля" TSetFieldDescrForLayerField
      Row<TSetLayerDescr>(),
      Row<TReplaceDetailInCaptionDescription>(),

      // 36 "Платформа.Слои.ЛинкиКДокументу.НайтиЛинки" TFindLinksOnDocument
      // 37 "Платформа.Слои.ЛинкиКДокументу.ЗаписатьЛинкиВСлой" TFillLinksInLayer
      // 38 "Платформа.Слои.ЛинкиКДокументу.ПоказМодальногоОкна" TShowLinksModalController
      // 39 "Платформа.Слои.ЛинкиКДокументу.НайтиЗаголовкиДокументов" TFindDocumentsCaptions

      Row<TGetLinkedFieldsByDetailFieldName>(),
      // 41 "Платформа.ПоказатьСправочникМодально" THandbookFormShower

      // 42 "Платформа.Слои.Права.ПолучитьОграниченияПоПравам" TGetConditionsByRights

      Row<TRefreshLayerHBO>(),
      Row<TGetSourceLayerHBO>(),
      Row<TCheckConstrainController>(),
      Row<TSetCreateDateInNewRecord>(),

      // 47 "Платформа.УстановитьФильтрСлояПоОграничению" TSetLayerFilterByCondition

      Row<TLayerFixedLineLockCalcController>(),
      Row<TCheckHandbookValueController>(),
      Row<TConnectCheckHBValueController>(),
      Row<TCheckDateOpenCloseController>(),
      Row<TCheckDateInIntervalController>(),
      Row<TCheckUniqueOnAttributs>(),
      // 54 "Платформа.Слои.ВыполнитьКонтрольныеСоотношения" TRunCheckDataController
      Row<TLayerDescriptionBuildQueryController>(),

      // 56 "Платформа.Слои.СортировкаСлоевПоЗависимостям" TLayerSortByDependencyController

      // 57 "Платформа.ДескрипторыБлоков.ПрименитьРасширенияКСлою" TApplyExtensionsToLayerController

      Row<TAddLayerToJoinedController>(),
      Row<TRemoveLayerFromJoinedController>(),
      Row<TCommitJoinedLayersController>(),

      // 61 "Платформа.Отчеты.ПолучитьКонтекстИзПанелиОтчета" TGetCustomConditionFromSPLayer

      // 62 "Платформа.Системные.СкомпилироватьУсловиеВызова" TCompileControllerCondition

      // 63 "Платформа.ПолучитьЗначениеИзРеестра" TGetRegistryValue
      // 64 "Платформа.ВызватьОшибку" TThrowExceptionController

      // 65 "Платформа.Слои.КаскадноеОбновление_Включить" TEnableCascadeUpdates

      // 66 "Платформа.Слои.Регистры.ИмпортДанных" TLayerRegisterImportData
      // 67 "Платформа.Слои.Регистры.ПересчитатьИндексы" TLayerRegisterRecalcIndexes
      // 68 "Платформа.Слои.Регистры.СвернутьРегистр" TLayerRegisterCollapse
      // 69 "Платформа.ЗадатьПарольПользователю" TSetUserPassword

      // 70 "Платформа.ГенерироватьПозиционныйКод" TGenPositionKey
  };
  if (Uprojectutils::GetSystemType() == Uprojectutils::stWorkplaceServer) {
    rows.push_back(Row<TAssignParamsToFormController>());
  }
  rows.push_back(Row<TFillSystemFieldsForNewOper>());
  return rows;
}

}  // namespace

void RegisterLayerControllers() {
  Ucontrollerfactory::RegisterRows(CatalogueRows());
}

TRegisteredNames LayerControllersNames() {
  return Ucontrollerfactory::NamesOf(CatalogueRows());
}

}  // namespace Ulayercontrollers
