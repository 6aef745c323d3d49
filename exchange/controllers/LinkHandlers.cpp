/*
 * Answers two questions about the current record of a layer by putting results into the parameters
 * it was called with. One handler takes a single field and chooses by aggregation type, then field
 * type, between a located book record, a detail layer and no answer. The other scans the field
 * descriptions twice, first for the owner field and then for the fields linked to it, and opens
 * the owner layer on their values. Both report "nothing found" by leaving their answer unset,
 * except for a detail of aggregation 2, which is set even when null.
 */
#include "exchange/controllers/LinkHandlers.h"

#include "exchange/sync/LinkedDataWithNaturalKey.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Collections.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"

namespace {

bool IsDetail(int32_t type) {
  return type == 14 || type == 19;
}

Ref<ILayer> DetailOf(const Ref<ILayer>& layer, const std::string& name) {
  return layer->GetDetail(name, 0, false);
}

}  // namespace

void TGetLayerLinkData::Perform(const Ref<IParamValues>& params) {
  const Ulinkeddata::TAskedField asked = Ulinkeddata::AskedField(ClassName(), params);
  if (!asked) return;
  const Ref<ILayer>& layer = asked.Layer;
  const std::string& name = asked.Name;
  const int32_t aggregation = asked.Fields->AggregationType();
  const int32_t type = asked.Fields->FieldType();
  // Only field type 13 is looked up; when no record is located, "Ссылка" keeps whatever the
  // parameters already held.
  auto answerReference = [&] {
    if (type != 13) return;
    if (Ref<ILayer> book = Ulinkeddata::LocateReferencedRecord(layer, name))
      params->Set_Value("Ссылка", Variant(Ref<IInterface>(book)));
  };
  switch (aggregation) {
    case 1: {
      answerReference();
      if (!params->Exists("ГлубокаяВыгрузка") || !params->Get_AsBoolean("ГлубокаяВыгрузка")) break;
      Ref<IList> objects =
          params->Exists("Объекты") ? params->Get_AsItf<IList>("Объекты") : nullptr;
      // A list passed in is appended to, so one list can gather details over several calls. A new
      // one is stored before the field type is tested, so a type 13 field can leave it empty.
      if (!objects) {
        objects = MakeRef<TArrayList>();
        params->Set_Value("Объекты", Variant(Ref<IInterface>(objects)));
      }
      if (IsDetail(type))
        if (Ref<ILayer> detail = DetailOf(layer, name)) objects->Add(Ref<IInterface>(detail));
      break;
    }
    case 2:
      if (type == 13)
        answerReference();
      else if (IsDetail(type))
        params->Set_Value("Свойства", Variant(Ref<IInterface>(DetailOf(layer, name))));
      break;
    case 3:
      answerReference();
      break;
    default:
      break;
  }
}

void TGetLayerRecordParent::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Описание", "Слой"});
  Ref<ILayerDescription> description = params->Get_AsItf<ILayerDescription>("Описание");
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!description || !layer) return;
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  Ref<TStaticSet> rows = fields->Data();
  // The scans below move the cursor of the description's own rows, so the position is kept for
  // going back to.
  const TRecordHandle position = rows->GetBookmark();
  int32_t ownerField = 0;
  std::string ownerAlias;
  // The first field of aggregation 3 wins; an ID of 0 counts as no owner.
  for (fields->First(); !fields->Eof(); fields->Next())
    if (fields->AggregationType() == 3) {
      ownerField = fields->ID();
      ownerAlias = Text::Trim(fields->ClsName());
      break;
    }
  if (ownerField == 0) {
    rows->GotoBookmark(position);
    return;
  }
  TLayersManager* manager = GetLayersManager();
  if (!manager) throw EBaseException(ClassName(), "Менеджер слоёв не запущен", "Perform");
  Ref<ILayer> owner = manager->CreateLayer(Variant(ownerAlias));
  Ref<IVariables> context = CoVariables::Create();
  TStaticSet& data = *layer->GetData();
  // With owner field ID 7, a field "DOC_ID" whose linked field is 7 and linked name is "ID" gives
  // "$Layer.ID" the current value of "DOC_ID". A field missing from the data gives Null instead of
  // being skipped.
  for (fields->First(); !fields->Eof(); fields->Next()) {
    const Variant source = fields->LinkedField();
    if (source.IsNull() || source.AsInteger() != ownerField) continue;
    TField* value = data.FindField(fields->FieldName());
    context->SetValue("$Layer." + fields->LinkedName(), value ? value->Value() : Variant::Null());
  }
  rows->GotoBookmark(position);
  auto* object = dynamic_cast<TLayer*>(owner.get());
  if (!object) throw EBaseException(ClassName(), "Слой владельца не открывается", "Perform");
  object->Open(Ref<IInterface>(context), true);
  params->Set_Value("Заголовок", Variant(Ref<IInterface>(owner)));
}
