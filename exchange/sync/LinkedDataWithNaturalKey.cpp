/*
 * Turns a reference field of a layer into the record it points at. One way is direct: the field's
 * reference book is positioned on the linked record, and a broken link raises. The other is an
 * event handler that gathers the values of the fields fed from the reference, opens the book
 * through the synchronization manager with them as context and puts the layer into the parameter
 * set. Both work on the layer's current record, so the caller must position it first.
 */
#include "exchange/sync/LinkedDataWithNaturalKey.h"

#include <vector>

#include "exchange/sync/SynchronizationItf.h"
#include "handbooks/HandbookFields.h"
#include "handbooks/LayerHandbookObject.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Collections.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"

namespace Ulinkeddata {

Ref<ILayer> LocateReferencedRecord(const Ref<ILayer>& layer, const std::string& fieldName) {
  Ref<ILayerCustomizer> customizer = layer->GetCustomizer();
  Ref<IObject> info = customizer ? customizer->GetLinkedFieldInfo(fieldName) : nullptr;
  // A missing customizer, a field without link info and info of another class all arrive here as a
  // null book and end in one error.
  auto* book = dynamic_cast<TLayerHandbookObject*>(info.get());
  if (!book)
    throw EBaseException("Не удалось получить справочник \"" + fieldName + "\" для слоя \"" +
                         LayerAliasOf(layer) + "\"");
  Ref<ILayer> records = book->GetHandbookLayer();
  // Tested before the search: an empty reference is a normal answer of nil and must not end in the
  // integrity error below.
  if (book->IsLinkEmpty()) return nullptr;
  if (book->LocateLinkedRecord(false)) return records;
  std::string message =
      "Нарушение ссылочной целостности: не найдена запись в слое [" + LayerAliasOf(records) + "]:";
  Ref<IList> links = book->GetHandbookFields();
  for (int i = 0; i < links->Size(); ++i) {
    auto* link = dynamic_cast<THandbookField*>(links->Get(i).get());
    if (!link || !link->GetIsKey()) continue;
    message += "\r\n" + link->GetHandbookFieldName() + " = " + VarToStr(link->HostValue());
  }
  throw EBaseException(message);
}

TAskedField AskedField(const std::string& sender, const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(sender, params, {"Слой", "Поле"});
  TAskedField asked;
  asked.Layer = params->Get_AsItf<ILayer>("Слой");
  if (!asked.Layer) return asked;
  asked.Name = params->Get_AsString("Поле");
  Ref<ILayerFieldsDescription> fields = asked.Layer->GetDescription()->GetFieldsDescription();
  // Find also positions the description on the field. For an unknown field Fields stays null,
  // which makes the result false.
  if (fields->Find(asked.Name)) asked.Fields = fields;
  return asked;
}

}  // namespace Ulinkeddata

void TGetLayerFieldLinkedDataWithNaturalKey::Perform(const Ref<IParamValues>& params) {
  const Ulinkeddata::TAskedField asked = Ulinkeddata::AskedField(ClassName(), params);
  if (!asked) return;
  const Ref<ILayer>& layer = asked.Layer;
  const Ref<ILayerFieldsDescription>& fields = asked.Fields;
  const int32_t id = fields->ID();
  const Variant linked = fields->LinkedField();
  // Goes on for type 13, or for a linked field number of 1 or more; null, 0 and negative numbers
  // end without an answer.
  if (fields->FieldType() != 13 && (linked.IsNull() || linked.AsInteger() < 1)) return;
  const std::string bookAlias = Text::Trim(fields->ClsName());
  // The fields fed from this one, read before the cursor moves on.
  std::vector<std::pair<std::string, std::string>> fed;  // field name, its name in the book
  for (fields->First(); !fields->Eof(); fields->Next()) {
    // With id 7, a field whose LinkedField is 7 and whose LinkedName is Code later sets
    // "$Layer.Code".
    const Variant source = fields->LinkedField();
    if (!source.IsNull() && source.AsInteger() == id)
      fed.emplace_back(fields->FieldName(), fields->LinkedName());
  }
  Ref<IVariables> context = CoVariables::Create();
  TStaticSet& data = *layer->GetData();
  for (const auto& [field, bookName] : fed)
    if (TField* value = data.FindField(field); value && !value->IsNull())
      context->SetValue("$Layer." + bookName, value->Value());
  // Tested before the manager is asked for, so a record with an empty reference passes even
  // without a manager.
  if (context->Count() == 0) return;
  Ref<ISynchronizationManager> manager = params->Get_AsItf<ISynchronizationManager>("Менеджер");
  if (!manager) throw EBaseException(ClassName(), "Не задан менеджер синхронизации", "Perform");
  // The book is opened through the manager's cache under its alias: the layers manager's shared
  // prototype is never opened with one record's values.
  std::string alias = bookAlias;
  if (TLayersManager* layers = GetLayersManager())
    if (Ref<ILayer> prototype = layers->GetPrototype(Variant(bookAlias)))
      alias = LayerAliasOf(prototype);
  Ref<ILayer> target;
  manager->OpenLayer(alias, context, target);
  if (target) params->Set_Value("Ссылка", Variant(Ref<IInterface>(target)));
}
