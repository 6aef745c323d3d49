#include "layer-controllers/LayerDescriptionEditing.h"

#include "controllers/ObjectBinds.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayersSelect.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/DataSetAdapter.h"
#include "platform/sql/QueryManager.h"

namespace {

Ref<ILayerDescription> DescriptionOf(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  return layer ? layer->GetDescription() : nullptr;
}

}  // namespace

void TSetLayerDescr::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayerDescription> description = DescriptionOf(params);
  Ref<TStaticSet> row = description ? description->GetDataSet() : nullptr;
  if (!row || !row->Active() || row->IsEmpty()) return;
  const std::pair<const char*, const char*> columns[] = {{"Наименование", "NAME"},
                                                         {"ТаблицаВБД", "TABLENAME"},
                                                         {"ТипСлоя", "LAYERTYPE"},
                                                         {"ТолькоЧтение", "READONLY"}};
  for (const auto& [param, column] : columns) {
    if (!params->Exists(param)) continue;
    if (row->State() == dsBrowse) row->Edit();
    const Variant value = params->Get_Value(param);
    if (std::string(param) == "ТипСлоя" || std::string(param) == "ТолькоЧтение")
      row->FieldByName(column)->SetAsInteger(params->Get_AsInteger(param));
    else
      row->FieldByName(column)->SetValue(value);
  }
  if (row->State() != dsBrowse) row->Post();
}

void TReplaceDetailInCaptionDescription::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Слой", "ИмяДетализации", "НовыйАлиасСлоя"});
  Ref<ILayerDescription> description = DescriptionOf(params);
  if (!description) return;
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  if (!fields->Find(params->Get_AsString("ИмяДетализации")) || fields->FieldType() != 14) return;
  fields->Edit();
  fields->SetClsName(params->Get_AsString("НовыйАлиасСлоя"));
  if (params->Exists("НовыйТипВключения"))
    fields->SetAggregationType(params->Get_AsInteger("НовыйТипВключения"));
  if (params->Exists("ТолькоЧтение"))
    fields->SetReadOnlyField(params->Get_AsBoolean("ТолькоЧтение"));
  fields->Post();
}

void TDeleteDetailsFromLayerDescription::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "ИменаДетализаций"});
  Ref<ILayerDescription> description = DescriptionOf(params);
  if (!description) return;
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  Ref<TStaticSet> data = fields->Data();
  for (const std::string& item : Text::CommaTextSplit(params->Get_AsString("ИменаДетализаций"))) {
    const std::string name = Text::Trim(item);
    if (!name.empty() && fields->Find(name) &&
        (fields->FieldType() == 14 || fields->FieldType() == 19))
      fields->Delete();
    if (data) data->CommitUpdates();
  }
}

void TConnectAspectToLayerDetail::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"ИмяДетализации", "ИмяТекущейДетализации"});
  if (!Text::SameText(params->Get_AsString("ИмяДетализации"),
                      params->Get_AsString("ИмяТекущейДетализации")))
    return;
  Ucontrollersitf::CreateController(TConnectAspectSimple::RegisteredName)->Perform(params);
}

void TLayerDescriptionBuildQueryController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Данные"});
  // The set comes as an adapter or as the object reference the host passes (used during the
  // call only).
  Ref<TStaticSet> held;
  TStaticSet* data = nullptr;
  const Variant value = params->Get_Value("Данные");
  if (value.IsInterface()) {
    if (Ref<IStaticSet> adapter = Supports<IStaticSet>(value.AsInterface()))
      data = (held = adapter->GetDataSet()).get();
  } else {
    data = reinterpret_cast<TStaticSet*>(params->Get_AsObject("Данные"));
  }
  if (!data) return;
  auto* manager = dynamic_cast<TQueryManager*>(data->QueryManager().get());
  Ulayersselect::PrepareLayersSelect(*data, params->Get_AsBoolean("AllDescr"), manager);
}
