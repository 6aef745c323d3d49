/*
 * Builds comma lists of field names for document exchange; each controller takes its input from a
 * parameter set and writes the list back into it. The natural-key list is a filtered walk over the
 * fields description, and the system list appends fixed names by the kind of layer. The list of
 * travelling fields first copies the description into plain rows, so that lookups do not move the
 * description's cursor. It then gathers the identifiers of references, picks the names that go out
 * and keeps the answer per layer and header.
 */
#include "exchange/controllers/FieldListControllers.h"

#include <set>
#include <unordered_map>
#include <vector>

#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"

void TLayerDescriptionKey::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Описание"});
  Ref<ILayerDescription> description = params->Get_AsItf<ILayerDescription>("Описание");
  if (!description) throw EInvalidCast();
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  Ref<TStaticSet> data = fields->Data();
  // The walk moves the cursor of the description's own data set, so the bookmark is restored on
  // both ways out: after a full walk and before an exception is passed on.
  const TRecordHandle position = data->GetBookmark();
  std::vector<std::string> names;
  try {
    for (fields->First(); !fields->Eof(); fields->Next())
      if (fields->NaturalKey() != 0) names.push_back(fields->FieldName());
  } catch (...) {
    data->GotoBookmark(position);
    throw;
  }
  data->GotoBookmark(position);
  // Tested after the position is restored, so this error too leaves the description where it was.
  if (names.empty())
    throw EBaseException(ClassName(),
                         "Для слоя: " + description->Alias() + " не определенн натуральный ключ.",
                         "Perform");
  params->Set_AsString("Ключ", Text::CommaTextJoin(names));
}

// An absent "Поля" starts as an empty list, and a null "Слой" takes the branch of a layer that is
// not a detail. With "Name" in "Поля", mode 0 and a detail of a single budget, the result is
// "Name,ID,FUID".
void TAppendSystemFieldsForExport::Perform(const Ref<IParamValues>& params) {
  std::string list = params->Exists("Поля") ? params->Get_AsString("Поля") : std::string();
  auto append = [&list](const std::string& name) {
    if (list.empty())
      list = name;
    else if (!name.empty())
      list += "," + name;
  };
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  if (layer && layer->GetCaptionLayer()) {
    append("ID");
    append("FUID");
  } else {
    for (const char* name :
         {"ID", "FacialAccCls", "DocStateRef", "AcceptDate", "RejectDate", "RejectCause",
          "LockStatus", "LockInfo", "FUID", "DateOpen", "DateClose"})
      append(name);
    if (description && description->UseVersions()) append("LayerVersion");
  }
  if (description && description->IsMultiBudget()) append("BudgetRef");
  if (mode_ & 1) append("NaturalKey");
  params->Set_AsString("Поля", list);
}

namespace {

//! One field of a description as the field lists read it.
struct TFieldRow {
  int32_t ID = 0;
  std::string Name;
  int32_t Type = 0;
  int32_t Role = 0;
  // Identifier of the field of the same description through which this one is filled; 0 means no
  // link, and a null link is stored as 0.
  int32_t LinkedField = 0;
  std::string LinkedName;
  std::string ClsName;
  int32_t Aggregation = 0;
  int32_t NaturalKey = 0;
};

// Returns copies of the rows in description order and puts the cursor back, so callers can search
// one description while walking another.
std::vector<TFieldRow> FieldRows(const Ref<ILayerDescription>& description) {
  std::vector<TFieldRow> rows;
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  Ref<TStaticSet> data = fields->Data();
  const TRecordHandle position = data->GetBookmark();
  for (fields->First(); !fields->Eof(); fields->Next()) {
    const Variant linked = fields->LinkedField();
    rows.push_back({fields->ID(), fields->FieldName(), fields->FieldType(), fields->FieldRole(),
                    linked.IsNull() ? 0 : linked.AsInteger(), fields->LinkedName(),
                    Text::Trim(fields->ClsName()), fields->AggregationType(),
                    fields->NaturalKey()});
  }
  data->GotoBookmark(position);
  return rows;
}

// The pointer goes into the caller's vector and holds only while that vector is unchanged; null
// when no row has the identifier.
const TFieldRow* RowOfID(const std::vector<TFieldRow>& rows, int32_t id) {
  for (const TFieldRow& row : rows)
    if (row.ID == id) return &row;
  return nullptr;
}

const TFieldRow* RowNamed(const std::vector<TFieldRow>& rows, const std::string& name) {
  for (const TFieldRow& row : rows)
    if (Text::SameText(row.Name, name)) return &row;
  return nullptr;
}

bool IsKeyOrData(const TFieldRow& f) {
  return (f.Role == 1 || f.Role == 2) && f.Type != 13 && f.Type != 15;
}

}  // namespace

Ref<IObject> TGetLayerRecordProperty::Clone() {
  return Ref<IObject>(MakeRef<TGetLayerRecordProperty>());
}

void TGetLayerRecordProperty::Perform(const Ref<IParamValues>& params) {
  Ref<ILayerDescription> description = params->Get_AsItf<ILayerDescription>("Описание");
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!description && layer) description = layer->GetDescription();
  if (!description) throw EInvalidCast();
  Ref<ILayer> header = layer ? layer->GetCaptionLayer() : nullptr;
  const std::string headerAlias = header ? LayerAliasOf(header) : std::string();
  // Aggregation 3 with the header's alias as class marks the link from a detail to its header;
  // alsoFour admits aggregation 4 as well.
  auto isHeaderLink = [&](const TFieldRow& f, bool alsoFour) {
    return (f.Aggregation == 3 || (alsoFour && f.Aggregation == 4)) &&
           Text::SameText(f.ClsName, headerAlias);
  };
  // Keyed by the header too: a layer met as a detail and later on its own (or the other way
  // round) gets the list of each, whatever the order of the calls.
  const auto key =
      std::make_pair(Text::UpperCase(description->Alias()), Text::UpperCase(headerAlias));
  if (auto cached = cache_.find(key); cached != cache_.end()) {
    params->Set_AsString("Поля", cached->second);
    return;
  }

  const std::vector<TFieldRow> rows = FieldRows(description);
  std::vector<std::string> names;
  std::set<int32_t> referenceIDs;
  // References travel as references, the link to the header of a detail excepted.
  for (const TFieldRow& f : rows)
    if (f.Type == 13) {
      if (!isHeaderLink(f, false)) names.push_back(f.Name);
      // The link to the header is recorded although its name is not listed, so that fields copied
      // through it are recognised as copies below.
      referenceIDs.insert(f.ID);
    }
  // A field copied from a reference book through a link that is not part of the book's natural
  // key, and leads on to a further reference, travels itself.
  std::unordered_map<std::string, std::vector<TFieldRow>> referenced;
  for (const TFieldRow& f : rows) {
    if (!IsKeyOrData(f) || f.LinkedField == 0) continue;
    const TFieldRow* source = RowOfID(rows, f.LinkedField);
    if (!source || source->Type != 13 || source->ClsName.empty() || isHeaderLink(*source, true))
      continue;
    // Each book is created and read once per call, however many fields are copied from it; the
    // upper-case key makes aliases differing in case share one entry.
    auto [entry, made] = referenced.try_emplace(Text::UpperCase(source->ClsName));
    if (made) {
      TLayersManager* manager = GetLayersManager();
      if (!manager) throw EBaseException(ClassName(), "Менеджер слоёв не запущен", "Perform");
      Ref<ILayer> book = manager->CreateLayer(Variant(source->ClsName));
      entry->second = FieldRows(book->GetDescription());
    }
    const std::vector<TFieldRow>& bookRows = entry->second;
    const TFieldRow* linked = RowNamed(bookRows, f.LinkedName);
    if (!linked || linked->NaturalKey > 0) continue;
    // The book's field may itself be a copy; one step back to the field it is filled through shows
    // whether a further reference lies behind it.
    if (linked->LinkedField != 0) linked = RowOfID(bookRows, linked->LinkedField);
    if (linked && linked->Type == 13 && (f.Aggregation == 3 || f.Aggregation == 4))
      referenceIDs.insert(f.ID);
  }
  for (const TFieldRow& f : rows) {
    bool added = false;
    if (IsKeyOrData(f)) {
      // Say field 5 is a reference and field 6, a data field, has LinkedField 5. Field 6 is then a
      // copy and is left out, since the reference already travels. If the loop above put 6 into
      // the set as well, it is listed itself, provided its aggregation is not 4.
      const bool copiedFromBook =
          f.LinkedField != 0 && referenceIDs.count(f.LinkedField) && !referenceIDs.count(f.ID);
      if (!copiedFromBook && f.Aggregation != 4 && !isHeaderLink(f, false)) {
        names.push_back(f.Name);
        added = true;
      }
    }
    if (!added && (f.Type == 14 || f.Type == 19)) names.push_back(f.Name);
  }
  const std::string list = Text::CommaTextJoin(names);
  // Stored only once the list is complete: an exception above leaves no entry, and the next call
  // computes it again.
  cache_.emplace(key, list);
  params->Set_AsString("Поля", list);
}
