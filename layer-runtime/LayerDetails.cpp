// The detail fields of a layer and the reference books of its fields, as far as the layer
// answers them today: detail names and counts come from the fields description.
#include <functional>

#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayerHandbookLink.h"
#include "layer-runtime/Layer.h"
#include "layer-runtime/LayerCustomizer.h"
#include "platform/dataset/StaticSet.h"

namespace {

// Types 14 and 19 are the ones treated as details; the count, the name list and GetDetail share
// this test, so they agree on what a detail is.
bool IsDetailType(int type) {
  return type == 14 || type == 19;
}

//! Calls `visit` for every record of the fields description, keeping its current record.
void ForEachField(const Ref<ILayerDescription>& description,
                  const std::function<void(ILayerFieldsDescription&)>& visit) {
  // A null description, null fields or an inactive data set means no visits at all, so
  // DetailsCount gives 0 and GetDetailNames an empty string.
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  Ref<TStaticSet> data = fields ? fields->Data() : nullptr;
  if (!data || !data->Active()) return;
  const TRecordHandle current = data->GetBookmark();
  for (data->First(); !data->Eof(); data->Next()) visit(*fields);
  // The walk moves the data set's own cursor, so the record that was current is made current
  // again, provided its bookmark still holds.
  if (current && data->BookmarkValid(current)) data->GotoBookmark(current);
}

}  // namespace

int TLayer::DetailsCount() {
  int count = 0;
  ForEachField(description_, [&](ILayerFieldsDescription& f) {
    if (IsDetailType(f.FieldType())) ++count;
  });
  return count;
}

std::string TLayer::GetDetailNames(uint32_t kinds) {
  std::string names;
  ForEachField(description_, [&](ILayerFieldsDescription& f) {
    if (!IsDetailType(f.FieldType())) return;
    const int kind = f.AggregationType();
    // Bit n of `kinds` selects aggregation type n: 10 (bits 1 and 3) picks types 1 and 3. The
    // range test comes first and keeps the shift within the mask's width.
    const bool inSet = kind >= 1 && kind <= 8 && (kinds & (1u << kind)) != 0;
    // A zero mask turns the filter off; only then are details with a type outside 1 to 8 listed.
    if (kinds != 0 && !inSet) return;
    if (!names.empty()) names += ",";
    names += f.FieldName();
  });
  return names;
}

Ref<ILayer> TLayer::GetDetail(const std::string& name, int, bool) {
  if (!data_->Active() || data_->IsEmpty())
    throw EBaseException(
        "TLayer.GetDetail: слой не содержит записей, поэтому детализация слоя не может быть "
        "получена");
  Ref<ILayerFieldsDescription> fields =
      description_ ? description_->GetFieldsDescription() : nullptr;
  // Find must run before FieldType, which then answers for the field just found.
  if (!fields || !fields->Find(name) || !IsDetailType(fields->FieldType()))
    throw EBaseException("Слой \"" + GetInternalObjectName() +
                         "\" не имеет детализации с именем \"" + name + "\"");
  throw ENotImplemented(ClassName(), "Создание детализаций слоя не поддерживается", "GetDetail");
}

Ref<ILayer> TLayer::GetLinkedLayer(const std::string& fieldName, bool& positioned) {
  // Cleared first, so every early return below leaves it false.
  positioned = false;
  if (layerOptions_ & loNoLinkedFields) return nullptr;
  Ref<ILayerFieldsDescription> fields =
      description_ ? description_->GetFieldsDescription() : nullptr;
  if (!fields || !fields->Find(fieldName)) return nullptr;
  Ref<TLayerCustomizer> customizer = Customizer();
  if (!customizer) return nullptr;
  // The field's own reference book, else the one of its master field.
  const Variant master = fields->LinkedField();
  Ref<ILayerHandbookObject> book =
      Supports<ILayerHandbookObject>(customizer->CreateLinkedFields(fieldName));
  if (!book && !master.IsNull()) {
    // A master value of 12 selects with "ID = 12", and the first match supplies the field name for
    // the second attempt.
    Ref<IList> all = fields->SelectFields("ID = " + master.AsString());
    Ref<ILayerFieldDescription> field =
        all && all->Size() > 0 ? Supports<ILayerFieldDescription>(all->Get(0)) : nullptr;
    if (field)
      book = Supports<ILayerHandbookObject>(customizer->CreateLinkedFields(field->FieldName()));
  }
  if (!book) return nullptr;
  Ref<ILayer> layer = book->GetHandbookLayer();
  // A layer can be returned with `positioned` false, when the book did not locate the linked
  // record.
  if (layer) positioned = book->LocateLinkedRecord(false);
  return layer;
}
