/*
 * Writes a modify query back into the in-memory rows of a layer. PrepareWriteBack supplies the
 * layer and two lists that pair its fields with value objects; ProcessQuery then works out the
 * values for one record, narrows the data set to the rows with that key, and appends, edits or
 * deletes there. The prepared objects stay in the query's parameter set, so a run for a further
 * record reuses them. The narrowed range is cancelled on success and on failure, since the layer's
 * data set is shared with later runs.
 */
#include "amendments/LayerModifyQuery.h"

#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/dataset/Field.h"
#include "platform/host/Variables.h"

namespace {

//! The text of a value object for a record: a query parameter's value text, else the object's
//! own text.
std::string ValueText(const Ref<IInterface>& value, const Variant& recordIndex) {
  if (Ref<IQueryParam> param = Supports<IQueryParam>(value))
    return param->GetValueText(Uqueryobjects::RecordOf(recordIndex));
  if (Ref<IObject> object = Supports<IObject>(value)) return object->ToString();
  return {};
}

//! The mappings of the entries of `map` to the fields of `data` of the same names.
Ref<IList> Mappings(const Ref<IInterfaceMap>& map, TStaticSet& data) {
  Ref<TArrayList> list = MakeRef<TArrayList>();
  for (int i = 0; map && i < map->Count(); ++i)
    list->Add(Ref<IInterface>(MakeRef<TSectorToValueMapping>(
        Ref<TField>(data.FieldByName(map->Get_Key(i))), map->Get_Value(i))));
  return list;
}

// Items that are not field mappings are passed over, and a null list gives an empty result.
std::vector<Ref<TSectorToValueMapping>> Items(const Ref<IList>& list) {
  std::vector<Ref<TSectorToValueMapping>> items;
  for (int i = 0; list && i < list->Size(); ++i)
    if (auto* item = dynamic_cast<TSectorToValueMapping*>(list->Get(i).get()))
      items.emplace_back(item);
  return items;
}

//! A key text as the key field holds its values (numbers as numbers), for the index range.
Variant KeyValue(TField& field, const std::string& text) {
  // An empty text becomes Null, in step with Write, which clears the field for the same text.
  if (text.empty()) return Variant::Null();
  // For an integer field the text "12" becomes the number 12; a text that does not parse leaves
  // the switch and is returned as text.
  switch (field.DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint:
    case ftAutoInc: {
      int64_t number = 0;
      if (TryStrToInt64(text, number)) return Variant(number);
      break;
    }
    case ftFloat:
    case ftCurrency: {
      double number = 0;
      if (TryStrToFloat(text, number)) return Variant(number);
      break;
    }
    default:
      break;
  }
  return Variant(text);
}

void Write(TField& field, const std::string& text) {
  if (text.empty())
    field.Clear();
  else
    field.SetAsString(text);
}

//! Whether the current row holds a value in one of the fields (those the set lacks hold none).
bool HoldsKeptValue(TStaticSet& data, const std::vector<std::string>& fields) {
  for (const std::string& name : fields)
    if (TField* field = data.FindField(name); field && !field->IsNull()) return true;
  return false;
}

}  // namespace

// The query must support ILayerModifyQuery: the cast result is used unchecked here, and
// ProcessQuery tests it beforehand.
void TCalcLayerToSourceQueryProcessor::PrepareWriteBack(const Ref<IUpdateQuery>& query,
                                                        Ref<IList>& keyMappings,
                                                        Ref<ILayer>& source,
                                                        Ref<IList>& copyMappings) {
  Ref<ILayerModifyQuery> modify = Supports<ILayerModifyQuery>(query);
  Ref<IParamValues> params = modify->GetParams();
  if (!params) {
    params = TParamValues::Create({});
    modify->SetParams(params);
  }
  source = params->Get_AsItf<ILayer>("Слой");
  Ref<IInterfaceMap> keys = modify->GetKeyParams();
  if (!source) {
    source = GetLayersManager()->CreateLayer(Variant(modify->GetTableName()));
    Ref<IVariables> vars;
    if (Ref<IDocCondition> condition = modify->GetCondition()) {
      vars = CoVariables::Create();
      vars->SetValue("Condition", Variant(Ref<IInterface>(condition)));
    }
    dynamic_cast<TLayer&>(*source).Open(Ref<IInterface>(vars));
    std::string index;
    // Keys "A" and "B" give the index "A;B". Mappings walks the same map in the same order, so the
    // scope values in ProcessQuery line up with the index fields. A layer put in by the caller
    // gets no index here and must already have a matching one.
    for (int i = 0; i < keys->Count(); ++i) index += (i ? ";" : "") + keys->Get_Key(i);
    source->GetData()->SetIndexFieldNames(index);
    params->Set_Value("Слой", Variant(Ref<IInterface>(source)));
  }
  TStaticSet& data = *source->GetData();
  keyMappings = params->Get_AsItf<IList>("КлючевыеПоля");
  if (!keyMappings) {
    keyMappings = Mappings(keys, data);
    params->Set_Value("КлючевыеПоля", Variant(Ref<IInterface>(keyMappings)));
  }
  copyMappings = params->Get_AsItf<IList>("КопируемыеПоля");
  if (!copyMappings) {
    copyMappings = Mappings(modify->GetFieldValues(), data);
    params->Set_Value("КопируемыеПоля", Variant(Ref<IInterface>(copyMappings)));
  }
}

bool TCalcLayerToSourceQueryProcessor::ProcessQuery(const Ref<IUpdateQuery>& query,
                                                    const Variant& recordIndex) {
  if (!Supports<ILayerModifyQuery>(query))
    throw EIllegalArgumentException(ClassName(), "Query not support ILayerModifyQuery",
                                    "ProcessQuery");
  Ref<IList> keyList, copyList;
  Ref<ILayer> source;
  PrepareWriteBack(query, keyList, source, copyList);
  const std::vector<Ref<TSectorToValueMapping>> keys = Items(keyList);
  const std::vector<Ref<TSectorToValueMapping>> copies = Items(copyList);
  TStaticSet& data = *source->GetData();
  const int expected = query->GetExpectedRows();
  bool answer = false;
  try {
    // Without key mappings no range is set on the data.
    if (!keys.empty()) {
      std::vector<Variant> values;
      for (const auto& key : keys) {
        values.push_back(KeyValue(key->Field(), ValueText(key->Value(), recordIndex)));
      }
      data.SetScope(values);
    }
    // Starts from the setting, so with DeleteWhenEmpty off no row is deleted and the emptied
    // values are written as cleared fields.
    bool allEmpty = DeleteWhenEmpty;
    for (size_t i = 0; allEmpty && i < copies.size(); ++i)
      allEmpty = ValueText(copies[i]->Value(), recordIndex).empty();
    // The records are gathered before the loop because deleting and posting change the set being
    // walked.
    const std::vector<TRecordBuffer> matching = data.RecordsInRange();
    if (matching.empty()) {
      // A key without rows is answered as one affected row: an expectation of -1 or 1 is met, 2 is
      // not. This holds too when the values are empty and nothing is appended.
      answer = expected == -1 || expected == 1;
      if (!allEmpty) {
        data.Append();
        for (const auto& key : keys) Write(key->Field(), ValueText(key->Value(), recordIndex));
        for (const auto& copy : copies) Write(copy->Field(), ValueText(copy->Value(), recordIndex));
        data.Post();
      }
    } else {
      // Counted before the loop, so a record that can no longer be reached still counts.
      answer = expected == -1 || expected == static_cast<int>(matching.size());
      for (TRecordBuffer record : matching) {
        if (!data.GotoRecord(record)) continue;
        if (allEmpty && !HoldsKeptValue(data, KeepWhileFilled)) {
          data.Delete();
          continue;
        }
        data.Edit();
        for (const auto& copy : copies) Write(copy->Field(), ValueText(copy->Value(), recordIndex));
        data.Post();
      }
    }
  } catch (...) {
    // A half-done edit or insert is dropped before the range goes, so the failed record leaves no
    // open edit; records posted earlier in the loop stay changed.
    if (data.State() == dsEdit || data.State() == dsInsert) data.Cancel();
    data.CancelRange();
    throw;
  }
  data.CancelRange();
  return answer;
}
