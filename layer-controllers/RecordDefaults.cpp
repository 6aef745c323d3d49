/*
 * Four independent controllers that fill in values for a new record or for the variables around
 * it. Each takes its layer from the parameters and returns quietly when the layer is missing.
 * Field values go into the current record, which none of them posts, so that is left to the
 * caller.
 */
#include "layer-controllers/RecordDefaults.h"

#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/HostObjectInterfaces.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/DateUtils.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/HostInterfaces.h"

void TSetCreateDateInNewRecord::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer || !layer->GetData()) return;
  TField* created = layer->GetData()->FieldByName("ДатаСоздания");
  // A date that is already set is kept, so a second run on the same record changes nothing.
  if (created->AsInteger() == 0) created->SetAsInteger(Vmdateutils::DateEx());
}

void TLayerFixedLineLockCalcController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer) return;
  Ref<ILayer> header = layer->GetCaptionLayer();
  if (!header || !header->GetDescription()) return;
  const std::string alias = LayerAliasOf(layer);
  bool multiLine = false;
  // The callback answers true to go on and false to stop, so the first header field that names
  // this detail decides, and later ones are not looked at.
  Ulayerfieldsdescription::ForEachFieldRecord(header->GetDescription()->GetFieldsDescription(),
                                              [&](ILayerFieldsDescription& field) {
                                                if (field.RawClsName() != alias) return true;
                                                multiLine = field.AggregationType() == 2;
                                                return false;
                                              });
  // For other details the variable is left as it was.
  if (multiLine)
    if (Ref<IVariables> context = layer->GetContextParams())
      context->SetValue("СписокПолейДляВыборки", Variant(std::string()));
}

void TFillSystemFieldsForNewOper::Perform(const Ref<IParamValues>& params) {
  // Tested before the parameters, so on the workplace server a call without "СлойОпераций" passes
  // without an error.
  if (Uprojectutils::GetSystemType() == Uprojectutils::stWorkplaceServer) return;
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"СлойОпераций"});
  Ref<ILayer> operations = params->Get_AsItf<ILayer>("СлойОпераций");
  if (!operations || !operations->GetData()) return;
  TStaticSet& data = *operations->GetData();
  data.FieldByName("ТипОперации")->SetAsInteger(2);
  data.FieldByName("ТипОперации_Имя")->SetAsString("Поправки  (плюс/минус)");
  Ref<ILayer> header = operations->GetCaptionLayer();
  // The header's record is preferred; without a header, or when it has no data, the operation's
  // own record supplies the state.
  TStaticSet& stateSource = header && header->GetData() ? *header->GetData() : data;
  data.FieldByName("НачальноеСостояние")->SetValue(stateSource.FieldByName("DocStateRef")->Value());
  TLayersManager* manager = operations->GetLayersManager();
  Ref<IDataBaseConnect> connection =
      manager ? Supports<IDataBaseConnect>(manager->GetProject()) : nullptr;
  // A missing layers manager and a project without the connection interface both end here.
  if (!connection)
    throw EBaseException(
        "TFillSystemFieldsForNewOper: не могу получить интерфейс IDataBaseConnect");
  data.FieldByName("Автор")->SetAsString(connection->GetLogin());
}

void TAssignParamsToFormController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(
      ClassName(), params,
      {"ВариантПрисвоения", "ПараметрыИсточника", "ПараметрыПриемника", "Слой"});
  // Any other assignment kind leaves the receiver untouched.
  if (params->Get_AsInteger("ВариантПрисвоения") != 5) return;
  Ref<IVariables> receiver = params->Get_AsItf<IVariables>("ПараметрыПриемника");
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!receiver || !layer || !layer->GetData()) return;
  receiver->SetValue("$Version.Сборка",
                     Variant(layer->GetData()->FieldByName("Сборка_Код")->AsInteger()));
}
