// The import of detail records: a record's detail travels inside its "Объект" as an element named
// after the detail field, holding the detail's whole content. Pass 0 matches the rows by natural
// key (and by the link to the header), inserts the new ones and deletes the rows the element no
// longer lists; pass 1 walks the rows in the element's order to set their references.
#include <algorithm>

#include "exchange/document/ExchangeDocument.h"
#include "exchange/sync/SynchronizationManager.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LayerDetailListeners.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Relation.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ControllerDelegate.h"
#include "platform/host/Variables.h"

using namespace Uexchangedocument;
using namespace Usynclayercache;

namespace {

// Stands in the part list for a header key field that no detail field is fed from. It keeps the
// list the same length and order as the header's natural key, so values can be paired with it by
// index.
constexpr const char* kNotFoundPart = "FIELD_NOT_FOUND";

// A missing field, a null buffer and a null value all read as 0, which the callers take as "not
// met" or as position 0. A detail whose data lacks the processed field would therefore look wholly
// unmet at the end of pass 0, and its rows would be deleted.
int64_t DetailHiddenOf(TStaticSet& data, TRecordBuffer record, const char* name) {
  TField* field = data.FindField(name);
  if (!field || !field->Sector() || !record || field->Sector()->BufIsNull(record)) return 0;
  return field->Sector()->GetBufInteger(record);
}

// Does nothing when the field or the record is absent, so a caller gets no sign that the mark was
// not stored.
void SetDetailHidden(TStaticSet& data, TRecordBuffer record, const char* name, int64_t value) {
  TField* field = data.FindField(name);
  if (field && field->Sector() && record) field->Sector()->SetBufInteger(record, value);
}

//! The fields of the header link of a detail: for a reference field of aggregation 3 or 4, its
//! own field fed from each natural-key field of the header, "FIELD_NOT_FOUND" where none is fed.
//! Empty for any other field, and when no key field is fed.
std::vector<std::string> HeaderLinkPartFields(const Ref<ILayerFieldsDescription>& fields) {
  if (fields->FieldType() != 13) return {};
  const int aggregation = fields->AggregationType();
  if (aggregation != 3 && aggregation != 4) return {};
  const int32_t id = fields->ID();
  const std::string target = Usynckeyindex::FinalComponentName(Text::Trim(fields->ClsName()));
  std::vector<std::string> keyFields;
  // Without a layers manager or a prototype the key list stays empty, so nothing is fed and the
  // result is empty. An exception gives the same answer, and the caller then matches by natural
  // key alone.
  if (TLayersManager* layers = GetLayersManager()) {
    try {
      if (Ref<ILayer> prototype = layers->GetPrototype(Variant(target))) {
        Ref<ILayerFieldsDescription> book = prototype->GetDescription()->GetFieldsDescription();
        std::vector<std::pair<int, std::string>> ordered;
        for (book->First(); !book->Eof(); book->Next())
          if (book->NaturalKey() > 0) ordered.emplace_back(book->NaturalKey(), book->FieldName());
        // Parts must follow the natural-key positions, not the order of the field descriptions,
        // because the caller pairs them by index with the values in the element's attribute.
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [position, name] : ordered) keyFields.push_back(name);
      }
    } catch (const EBaseException&) {
      return {};
    }
  }
  // The fields fed from the reference, read with a cursor of their own.
  std::vector<std::tuple<std::string, std::string, int>> linked;  // name, linked name, role
  const Ref<TStaticSet> rows = fields->Data();
  TField* linkedField = rows->FindField("LinkedField");
  TField* linkedName = rows->FindField("LinkedName");
  TField* fieldName = rows->FindField("FieldName");
  TField* role = rows->FindField("FieldRole");
  if (!linkedField || !linkedName || !fieldName || !role) return {};
  // Walking record buffers leaves the current row of the field description where it was.
  // IsNewDetailRow calls this from inside its own First/Next loop over the same object, so moving
  // that cursor here would upset the loop.
  for (TRecordBuffer record : rows->RecordsInRange()) {
    if (linkedField->Sector()->BufIsNull(record) ||
        linkedField->Sector()->GetBufInteger(record) != id)
      continue;
    linked.emplace_back(fieldName->Sector()->GetBufString(record),
                        linkedName->Sector()->GetBufString(record),
                        static_cast<int>(role->Sector()->GetBufInteger(record)));
  }
  std::vector<std::string> parts;
  bool any = false;
  // For example, with header keys Number (1) and Date (2), and one detail field DocNumber fed from
  // Number in role 1 or 2, the result is {"DocNumber", "FIELD_NOT_FOUND"}. The first matching
  // field wins.
  for (const std::string& store : keyFields) {
    std::string part = kNotFoundPart;
    for (const auto& [name, source, fieldRole] : linked)
      if ((fieldRole == 1 || fieldRole == 2) && Text::SameText(source, store)) {
        part = name;
        any = true;
        break;
      }
    parts.push_back(part);
  }
  if (!any) return {};
  return parts;
}

}  // namespace

void TSynchronizationManager::ImportDetail(const TXmlElement& owner, const Ref<ILayer>& layer,
                                           int pass, const std::string& name) {
  bool met = false;
  for (const TXmlElement& child : owner.ChildElements()) {
    if (!Text::SameText(child.NodeName(), name)) continue;
    met = true;
    Ref<ILayer> detail = layer->GetDetail(name, TDetailAccess::OwnObject);
    if (!detail) continue;
    // The requirement is lifted before any row is touched, as rows may be posted while some of
    // their fields are still unfilled.
    if (clearRequired_) {
      TStaticSet& data = *detail->GetData();
      for (int i = 0; i < data.FieldCount(); ++i) data.Fields(i)->SetRequired(false);
    }
    // The context has to be in place before the rows are walked, since pass 1 is the one that sets
    // references.
    if (pass == 1) PrepareDetailContext(layer, detail, name);
    ImportDetailRows(child, detail, pass);
  }
  if (pass != 0 || met) return;
  // A document carries a record's whole detail: without its element the detail has no rows.
  Ref<ILayer> detail = layer->GetDetail(name, TDetailAccess::OwnObject);
  if (!detail) return;
  TStaticSet& data = *detail->GetData();
  // The loop is bounded by the starting count as well as by IsEmpty, so a deletion that leaves its
  // row in place cannot make it run forever.
  for (int left = data.RecordCount(); left > 0 && !data.IsEmpty(); --left) {
    data.First();
    data.Delete();
  }
}

// Pass 0 leaves two marks on each row it meets: a flag that spares it from deletion and its
// position in the element. Pass 1 relies on those positions, so it must run after pass 0 on the
// same detail data.
void TSynchronizationManager::ImportDetailRows(const TXmlElement& detailElement,
                                               const Ref<ILayer>& detail, int pass) {
  TStaticSet& data = *detail->GetData();
  const std::string tag = detailElement.NodeName();
  const std::vector<TXmlElement> children = detailElement.ChildElements();
  if (pass == 0) {
    // Rows met by an earlier import of the same cached detail count as not met yet.
    for (TRecordBuffer record : data.AllRecords())
      SetDetailHidden(data, record, kProcessedField, 0);
    int position = 0;
    for (const TXmlElement& child : children) {
      try {
        const std::string key = CalcElementNaturalKey(child, detail);
        // When the row is not new, the Locate inside IsNewDetailRow has already made it current,
        // and ImportRecord then works on that row. An empty key cannot be matched, so it appends
        // without a search.
        if (key.empty() || IsNewDetailRow(detail, child, key)) data.Append();
        importStack_.push_back(
            Text::Format("Импорт детализации [%s]: %s", {Variant(tag), Variant(key)}));
        ImportRecord(child, detail, 0);
        importStack_.pop_back();
        TRecordBuffer record = data.CurrentRecord();
        // The marks are set only after ImportRecord returns, on whatever record is current then,
        // so the import must leave the cursor on its row.
        SetDetailHidden(data, record, kProcessedField, 1);
        SetDetailHidden(data, record, kProcessedNumField, position++);
      } catch (...) {
        // Only the first line recorded is kept: a nested import that fails sets it before the
        // exception gets here, so the innermost element is the one reported. The stack entry is
        // not popped on this path.
        if (failedLine_ == 0) failedLine_ = child.Line();
        throw;
      }
    }
    // Collected first: deleting during a walk must not skip the row after a deleted one.
    std::vector<TRecordBuffer> left;
    // Rows already marked deleted are passed over; of the rest, those whose flag is still 0 had no
    // element in the document.
    for (TRecordBuffer record : data.RecordsInRange())
      if (data.UpdateStatusOf(record) != usDeleted &&
          DetailHiddenOf(data, record, kProcessedField) == 0)
        left.push_back(record);
    for (TRecordBuffer record : left)
      if (data.GotoRecord(record)) data.Delete();
    return;
  }

  std::vector<TRecordBuffer> rows;
  for (TRecordBuffer record : data.RecordsInRange())
    if (data.UpdateStatusOf(record) != usDeleted) rows.push_back(record);
  // Restores the element's order, which the data's own order need not follow. Rows numbered 2, 0,
  // 1 come out as 0, 1, 2 and line up with children[0] to children[2].
  std::stable_sort(rows.begin(), rows.end(), [&](TRecordBuffer a, TRecordBuffer b) {
    return DetailHiddenOf(data, a, kProcessedNumField) <
           DetailHiddenOf(data, b, kProcessedNumField);
  });
  // Rows and elements are paired purely by index below, so unequal counts, say three elements and
  // two rows, stop the import before a reference can reach the wrong row. The check is waived when
  // duplicates are allowed.
  if (!allowDuplicateRecords_ && rows.size() != children.size())
    throw EBaseException(
        "Внутренняя ошибка синхронизатора: число элементов не совпадает с числом записей в "
        "детализации \"" +
        tag + "\"");
  TField* key = data.FindField("NaturalKey");
  for (size_t i = 0; i < children.size() && i < rows.size(); ++i) {
    const TXmlElement& child = children[i];
    // A skipped element still uses up its index, as pass 0 numbered every child whatever its name.
    // Filtering the children beforehand would shift the pairs.
    if (!Text::SameText(child.NodeName(), kObjectElement)) continue;
    try {
      if (!data.GotoRecord(rows[i])) continue;
      // Listeners run before ImportRecord, so the link fields they write are already set when the
      // row's references are resolved.
      NotifyDetailNewRecordListeners(detail);
      importStack_.push_back(Text::Format(
          "Импорт детализации [%s]: %s",
          {Variant(tag), Variant(key ? key->Sector()->GetBufString(rows[i]) : std::string())}));
      ImportRecord(child, detail, 1);
      importStack_.pop_back();
      // Posts only if the import left the row in an edit state; otherwise there is nothing
      // pending.
      if (data.State() == dsEdit || data.State() == dsInsert) data.Post();
    } catch (...) {
      if (failedLine_ == 0) failedLine_ = child.Line();
      throw;
    }
  }
}

// The answer comes with a side effect: when it is false, the cursor stands on the matching row,
// and ImportDetailRows depends on that. Do not move the cursor after the last Locate.
bool TSynchronizationManager::IsNewDetailRow(const Ref<ILayer>& detail, const TXmlElement& element,
                                             const std::string& key) {
  TStaticSet& data = *detail->GetData();
  bool isNew = !data.Locate("NaturalKey", Variant(key));
  Ref<ILayerDescription> description = detail->GetDescription();
  bool hasHeader = false;
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  // Only aggregation 3 with a class name counts as a header here, though the loop below also
  // accepts a link of aggregation 4. Without such a field the natural key alone decides.
  for (fields->First(); !fields->Eof(); fields->Next())
    if (fields->AggregationType() == 3 && !Text::Trim(fields->ClsName()).empty()) hasHeader = true;
  if (!hasHeader) return isNew;
  for (fields->First(); !fields->Eof(); fields->Next()) {
    std::vector<std::string> parts = HeaderLinkPartFields(fields);
    if (parts.empty()) continue;
    const std::vector<std::string> values =
        Text::CommaTextSplit(element.GetAttribute(fields->FieldName()));
    // If the attribute is missing or its value count differs from the parts, the result of the
    // first search stands. Otherwise, parts {"DocNumber", "FIELD_NOT_FOUND"} and values "15,X"
    // search "DocNumber;NaturalKey" for 15 and the key, so an equal key under another header does
    // not match.
    if (!values.empty() && values.size() == parts.size()) {
      std::string names;
      std::vector<Variant> wanted;
      for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i] == kNotFoundPart) continue;
        names += parts[i] + ";";
        wanted.emplace_back(values[i]);
      }
      names += "NaturalKey";
      wanted.emplace_back(key);
      isNew = !data.Locate(names, wanted.size() == 1 ? wanted[0] : Variant::ArrayOf(wanted));
    }
    // The first field that yields link parts settles the matter, even if its values could not be
    // used.
    break;
  }
  return isNew;
}

// Builds a fresh variable set from the detail's condition controller, fills it up from the context
// the detail was opened with, and stores the detail under the result. It quietly leaves things as
// they are if the owner is not a TLayer, or if no context or controller is found.
void TSynchronizationManager::PrepareDetailContext(const Ref<ILayer>& owner,
                                                   const Ref<ILayer>& detail,
                                                   const std::string& name) {
  auto* header = dynamic_cast<TLayer*>(owner.get());
  if (!header) return;
  Ref<IVariables> found = openedLayers_.ContextOf(detail);
  if (!found) return;
  Ref<IController> condition = header->GetDetailConditionController();
  if (!condition) return;
  Ref<IVariables> variables = CoVariables::Create();
  Ref<IList> binding = header->GetDetailLink(name);
  condition->Perform(TParamValues::Create({{"Слой", Variant(Ref<IInterface>(detail))},
                                           {"КонтекстСлоя", Variant(Ref<IInterface>(variables))},
                                           {"ОписаниеПривязки", Variant(Ref<IInterface>(binding))},
                                           {"ПоСтарымЗначениям", Variant(false)}}));
  // Values the controller has just set take precedence; the old context supplies only names that
  // are still absent.
  for (int i = 0; i < found->Count(); ++i)
    if (!variables->Exists(found->GetName(i)))
      variables->SetValue(found->GetName(i), found->GetValueByIndex(i));
  openedLayers_.Store(TSyncLayerKey(variables), detail);
}

void TSynchronizationManager::NotifyDetailNewRecordListeners(const Ref<ILayer>& detail) {
  if (!detail->GetCaptionLayer()) return;
  Ref<IControllerDelegate> delegate = detail->Get_Delegate("НоваяЗапись");
  if (!delegate) return;
  // Listeners are gathered before Edit, so a detail with none of the wanted type never has its row
  // put into edit state. Other listeners of the same delegate are not called.
  std::vector<Ref<IController>> listeners;
  for (int i = 0; i < delegate->Get_ListenerCount(); ++i)
    if (Ref<IController> listener = delegate->Get_Listener(i))
      if (dynamic_cast<TDetailNewRecordListener*>(listener.get())) listeners.push_back(listener);
  if (listeners.empty()) return;
  TStaticSet& data = *detail->GetData();
  // The listener writes the link fields only where they differ; a row it leaves alone stays
  // unchanged.
  data.Edit();
  for (const Ref<IController>& listener : listeners)
    listener->Perform(TParamValues::Create({{"Слой", Variant(Ref<IInterface>(detail))}}));
  data.Post();
}
