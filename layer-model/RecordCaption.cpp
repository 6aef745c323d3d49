#include "layer-model/RecordCaption.h"

#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayerHandbookLink.h"
#include "layer-model/SystemFieldNames.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/events/LayerInterfaces.h"

namespace Urecordcaption {

namespace {

constexpr int kKeyRole = 1;
constexpr int kTextType = 3;
constexpr int kReferenceType = 13;

}  // namespace

std::string RecordCaption(TStaticSet& data, TRecordBuffer row,
                          const Ref<ILayerFieldsDescription>& fields, bool withCaptions) {
  if (!row || !fields) return {};
  const TRecordReadScope read(data, row);
  std::string keys;
  std::string name;
  bool nameSeen = false;
  for (int i = 0; i < data.FieldCount(); ++i) {
    TField* field = data.Fields(i);
    const std::string& fieldName = field->FieldName();
    if (fieldName.find('$') != std::string::npos || IsSystemFieldName(fieldName)) continue;
    if (!fields->Find(fieldName) || fields->Hidden() || fields->HiddenInGrid()) continue;
    // A reference shown by its linked fields (the book's code beside it) is named by them.
    if (fields->FieldType() == kReferenceType && fields->GetLinkedFieldList(fieldName)->Size() > 0)
      continue;
    const bool key = fields->FieldRole() == kKeyRole;
    if (!key && (nameSeen || fields->FieldType() != kTextType)) continue;
    const std::string text = Text::Trim(field->DisplayText());
    if (!key) {
      // The first text field is the name, empty or not: a later text (a note, a message) is
      // no name of the record.
      nameSeen = true;
      if (!text.empty()) name = "«" + text + "»";
      continue;
    }
    if (text.empty()) continue;
    if (!keys.empty()) keys += ' ';
    const std::string caption = Text::Trim(fields->DisplayLabel());
    if (withCaptions) keys += (caption.empty() ? fieldName : caption) + ' ';
    keys += text;
  }
  if (keys.empty() || name.empty()) return keys + name;
  return keys + ' ' + name;
}

std::string RecordCaptionOfID(TStaticSet& data, int64_t id,
                              const Ref<ILayerFieldsDescription>& fields) {
  const TSector* key = data.Active() ? data.Relation().FindSector("ID") : nullptr;
  if (!key) return {};
  for (int i = 0; i < data.RecordCount(); ++i) {
    TRecordBuffer row = data.VisibleRecord(i);
    if (!key->BufIsNull(row) && key->GetBufInteger(row) == id)
      return RecordCaption(data, row, fields, false);
  }
  return {};
}

std::string ReferenceCaption(ILayerHandbookObject& book, int64_t id) {
  try {
    Ref<ILayer> layer = book.GetHandbookLayer();
    Ref<TStaticSet> rows = layer ? layer->GetData() : nullptr;
    Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
    if (!rows || !description) return {};
    return RecordCaptionOfID(*rows, id, description->GetFieldsDescription());
  } catch (const std::exception&) {
    // A book that cannot be read names nothing: the caller shows the stored value.
    return {};
  }
}

}  // namespace Urecordcaption
