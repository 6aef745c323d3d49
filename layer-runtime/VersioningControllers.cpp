/*
 * Connects controllers to chosen layers, recodes classifier codes in a destination layer through a
 * correspondence table, and runs the actions of a transition. The two connecting controllers test
 * a layer's alias or its depth in the caption chain and hand a matching layer to
 * TConnectToConnectionPointContoller; a mismatch ends quietly. The recoding controller resolves
 * its fields first, maps the table's old codes to row numbers, then rewrites the matching rows.
 * The transition controller creates one copier by name and calls it for each action row. One list
 * of rows feeds both registration and the registered names, so the two stay in step.
 */
#include "layer-runtime/VersioningControllers.h"

#include <map>
#include <set>

#include "controllers/ControllerConnections.h"
#include "controllers/ControllerFactory.h"
#include "layer-model/LayerDescription.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/DataSetAdapter.h"

namespace {

constexpr const char* kCopierName =
    "Платформа.Версионность.Формирование.КопироватьДанныеСПерекодировкой";

// A missing layer or description yields the empty alias, so callers can compare or print the
// result without a null check.
std::string AliasOf(const Ref<ILayer>& layer) {
  Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
  return description ? description->Alias() : std::string();
}

// Turns a null interface into EInvalidCast, so callers use the returned layer without checking it.
Ref<ILayer> LayerParam(const Ref<IParamValues>& params, const char* name) {
  Ref<ILayer> layer = params->Get_AsItf<ILayer>(name);
  if (!layer) throw EInvalidCast();
  return layer;
}

// Null becomes empty text, which makes null and the empty string the same code when keys are
// compared.
std::string TextOf(TField* field) {
  return field->IsNull() ? std::string() : field->AsString();
}

//! The texts of an array parameter, every element from the low bound to the high one; an empty
//! last element is left out (lists written for a walk that never read the last one).
std::vector<std::string> ListParam(const Ref<IParamValues>& params, const char* name, int& low,
                                   int& high) {
  const Variant value = params->Get_Value(name);
  if (!value.IsArray())
    throw EBaseException("TCopyVersionDataWithTransferTable",
                         std::string("Параметр \"") + name + "\" должен быть массивом", "Perform");
  low = value.ArrayLowBound();
  high = value.ArrayHighBound();
  // A cleared element becomes an empty text rather than being skipped, so bounds 0 to 2 always
  // give three items. The bounds go back to the caller, which compares those of its two lists.
  std::vector<std::string> items;
  for (int i = low; i <= high; ++i)
    items.push_back(value[i].IsClear() ? std::string() : value[i].AsString());
  return items;
}

// Built once, on first use. A controller added to this list is both registered and named.
const std::vector<Ucontrollerfactory::TControllerRow>& VersioningControllerRows() {
  static const std::vector<Ucontrollerfactory::TControllerRow> rows = {
      Ucontrollerfactory::Row<TConnectControllerToLayerController>(),
      Ucontrollerfactory::Row<TConnectControllerToDetailLevevNoController>(),
      Ucontrollerfactory::Row<TCopyVersionDataWithTransferTable>(),
      Ucontrollerfactory::Row<TExecuteConversionController>(),
  };
  return rows;
}

}  // namespace

namespace Uversioningcontrollers {
void RegisterVersioningControllers() {
  Ucontrollerfactory::RegisterRows(VersioningControllerRows());
}
TRegisteredNames VersioningControllersNames() {
  return Ucontrollerfactory::NamesOf(VersioningControllerRows());
}
}  // namespace Uversioningcontrollers

// ---- Connecting controllers to details
// -----------------------------------------------------------

void TConnectControllerToLayerController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(
      ClassName(), params,
      {"Слой", "Алиас", "МаппингПараметров", "ТипКонтроллера", "ИмяТочкиПодключения"});
  Ref<ILayer> layer = LayerParam(params, "Слой");
  if (AliasOf(layer) != params->Get_AsString("Алиас")) return;
  // A fresh parameter set carries the layer on as "Объект"; the alias served only the test above,
  // and the caller's parameters stay unchanged.
  Ref<IParamValues> connect = TParamValues::Create({
      {"МаппингПараметров", Variant(params->Get_AsString("МаппингПараметров"))},
      {"ТипКонтроллера", Variant(params->Get_AsString("ТипКонтроллера"))},
      {"ИмяТочкиПодключения", Variant(params->Get_AsString("ИмяТочкиПодключения"))},
      {"Объект", Variant(Ref<IInterface>(layer))},
  });
  MakeRef<TConnectToConnectionPointContoller>()->Perform(connect);
}

void TConnectControllerToDetailLevevNoController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(
      ClassName(), params,
      {"Объект", "МаппингПараметров", "ТипКонтроллера", "ИмяТочкиПодключения"});
  // "Уровень" is not among the required parameters: without it nothing is connected. A level of 2
  // selects a layer with exactly one caption layer above it, because DetailLevel counts the layer
  // itself.
  const Variant level = params->Get_Value("Уровень");
  if (level.IsClear() || level.AsInteger() != DetailLevel(LayerParam(params, "Объект"))) return;
  MakeRef<TConnectToConnectionPointContoller>()->Perform(params);
}

// Counts the layers from the given one up through GetCaptionLayer: null gives 0, a layer with no
// caption layer gives 1, and a layer captioned by that one gives 2.
int TConnectControllerToDetailLevevNoController::DetailLevel(const Ref<ILayer>& layer) {
  // Remembers the layers already counted, since a chain that returns to one of them would
  // otherwise never end.
  std::set<ILayer*> seen;
  int level = 0;
  for (Ref<ILayer> current = layer; current; current = current->GetCaptionLayer()) {
    if (!seen.insert(current.get()).second)
      throw EBaseException("TConnectControllerToDetailLevevNoController",
                           "Цепочка заголовков слоя " + AliasOf(layer) + " замкнута",
                           "DetailLevel");
    ++level;
  }
  return level;
}

// ---- Recoding classifier codes
// ---------------------------------------------------------------------

Variant TCopyVersionDataWithTransferTable::KeyValuesOfFields(const std::vector<TField*>& fields) {
  // One text per field, in the order of the fields, so the key lines up with the sourceKeys
  // columns when Perform looks it up.
  std::vector<Variant> values;
  for (TField* field : fields) values.emplace_back(TextOf(field));
  return Variant::ArrayOf(std::move(values));
}

// Fields A and B give "A;B"; an empty list gives an empty string.
std::string TCopyVersionDataWithTransferTable::KeyFieldNames(const std::vector<TField*>& fields) {
  std::string names;
  for (TField* field : fields) names += (names.empty() ? "" : ";") + field->FieldName();
  return names;
}

// The listed fields together form the old key of a destination row; a correspondence row whose
// source codes all match supplies the new values.
void TCopyVersionDataWithTransferTable::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> destination = LayerParam(params, "СлойПриемник");
  Ref<ILayer> table = LayerParam(params, "ТаблицаСоответствия");
  Ref<IStaticSet> metaAdapter = params->Get_AsItf<IStaticSet>("МетаданныеТаблицыСоответствия");
  Ref<TStaticSet> meta = metaAdapter ? metaAdapter->GetDataSet() : nullptr;
  if (!meta) throw EInvalidCast();
  int fieldsLow = 0, fieldsHigh = 0, aliasesLow = 0, aliasesHigh = 0;
  std::vector<std::string> names = ListParam(params, "СписокПолей", fieldsLow, fieldsHigh);
  std::vector<std::string> aliases = ListParam(params, "СписокАлиасов", aliasesLow, aliasesHigh);
  // Name i pairs with alias i. Equal bounds also mean equal sizes, which is what makes
  // aliases.back() and aliases[i] valid below.
  if (fieldsLow != aliasesLow || fieldsHigh != aliasesHigh)
    throw EBaseException(ClassName(),
                         "Списки \"СписокПолей\" и \"СписокАлиасов\" должны иметь одни границы",
                         "Perform");
  // The last pair is dropped only if both halves are empty; an empty name beside a filled alias
  // still goes on to the field lookup.
  if (!names.empty() && names.back().empty() && aliases.back().empty()) {
    names.pop_back();
    aliases.pop_back();
  }
  // Everything is resolved before a row changes: a missing field or classifier fails first.
  Ref<TStaticSet> data = destination->GetData();
  Ref<TStaticSet> codes = table->GetData();
  // Parallel lists: position i holds the destination field, the table column of its old code and
  // the column of its new one. The loop must append to all three or to none.
  std::vector<TField*> fields, sourceKeys, targetValues;
  std::set<std::string> held;
  for (size_t i = 0; i < names.size(); ++i) {
    // A repeated field name is skipped along with its alias, so the first alias given for a field
    // decides its columns.
    if (!held.insert(names[i]).second) continue;
    fields.push_back(data->FieldByName(names[i]));
    bool found = false;
    for (TRecordBuffer record : meta->Relation().Records()) {
      const Variant classifier =
          meta->FieldByName("Классификатор")->Sector()->GetBufVariant(record);
      // The first metadata row with this alias wins; rows with a null classifier are passed over.
      if (classifier.IsClear() || classifier.AsString() != aliases[i]) continue;
      const Variant source = meta->FieldByName("ИмяПоляИсточника")->Sector()->GetBufVariant(record);
      const Variant target = meta->FieldByName("ИмяПоляПриемника")->Sector()->GetBufVariant(record);
      sourceKeys.push_back(codes->FieldByName(source.IsClear() ? "" : source.AsString()));
      targetValues.push_back(codes->FieldByName(target.IsClear() ? "" : target.AsString()));
      found = true;
      break;
    }
    if (!found)
      throw EBaseException(ClassName(),
                           "Классификатор " + aliases[i] +
                               " не описан в метаданных таблицы соответствия " + AliasOf(table),
                           "Perform");
  }
  if (fields.empty()) return;
  // The correspondence rows by their old codes, compared exactly.
  std::map<std::vector<std::string>, int> rows;
  for (int i = 0; i < codes->RecordCount(); ++i) {
    std::vector<std::string> key;
    for (TField* field : sourceKeys) {
      const Variant v = field->Sector()->GetBufVariant(codes->VisibleRecord(i));
      key.push_back(v.IsClear() ? std::string() : v.AsString());
    }
    // An existing key is left alone by emplace: if rows 2 and 5 share the same old codes, row 2
    // supplies the new ones.
    rows.emplace(std::move(key), i);
  }
  for (data->First(); !data->Eof(); data->Next()) {
    // All old codes are read before any is replaced, and each row is looked up once. With 01 to 02
    // and 02 to 03 in the table, 01 becomes 02 and not 03.
    const Variant key = KeyValuesOfFields(fields);
    std::vector<std::string> texts;
    for (int i = key.ArrayLowBound(); i <= key.ArrayHighBound(); ++i)
      texts.push_back(key[i].AsString());
    auto found = rows.find(texts);
    // Whole keys must match: a row with "01" and "02" needs one table row holding both. Without
    // one it keeps its codes.
    if (found == rows.end()) continue;
    // The map stores visible row numbers, so the correspondence table must not be re-sorted or
    // filtered between building the map and this read.
    TRecordBuffer record = codes->VisibleRecord(found->second);
    data->Edit();
    for (size_t i = 0; i < fields.size(); ++i)
      fields[i]->SetValue(targetValues[i]->Sector()->GetBufVariant(record));
    data->Post();
  }
}

// ---- Running a transition
// ------------------------------------------------------------------------

void TExecuteConversionController::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> transition = LayerParam(params, "Переход");
  Ref<ILayer> order = transition->GetDetail("ПорядокПерехода", 0, false);
  if (!order)
    throw EBaseException(ClassName(), "У перехода нет детализации ПорядокПерехода", "Perform");
  Ref<TStaticSet> data = order->GetData();
  // Created before the index is changed, so a failure here leaves the data set as it was.
  Ref<IController> copier = Ucontrollersitf::CreateController(kCopierName);
  const std::string savedIndex = data->IndexFieldNames();
  // The loop follows the current index, so this is what makes the actions run in ИДДействия order.
  data->SetIndexFieldNames("ИДДействия");
  try {
    for (data->First(); !data->Eof(); data->Next()) {
      Ref<IParamValues> values = TParamValues::Create({
          {"Переход", Variant(Ref<IInterface>(transition))},
          {"АлиасСлоя", Variant(TextOf(data->FieldByName("Алиас")))},
      });
      copier->Perform(values);
    }
  } catch (...) {
    // The index is put back on failure too, because the data set belongs to the detail layer and
    // outlives this call. The exception then goes on to the caller and the remaining actions do
    // not run.
    data->SetIndexFieldNames(savedIndex);
    throw;
  }
  data->SetIndexFieldNames(savedIndex);
}
