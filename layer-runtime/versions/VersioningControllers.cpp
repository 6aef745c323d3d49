/*
 * Runs the controllers of a transition between assemblies; each takes its layers, lists and names
 * from the parameter set handed to Perform. Two of them pass a request on to the general
 * connecting controller when a layer's alias or detail level fits, one rewrites classifier codes,
 * one runs a copier step by step, and one prepares a correspondence table for editing. The last
 * also attaches the controller that later gives a reference book the old or the new assembly code.
 * Lookups work by moving data set cursors, so a transition row has to be located before its groups
 * are fetched and searched.
 */
#include "layer-runtime/versions/VersioningControllers.h"

#include <map>
#include <set>

#include "controllers/ControllerConnections.h"
#include "controllers/ControllerFactory.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/versions/VersionControllers.h"
#include "layer-runtime/versions/VersionDefs.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/DataSetAdapter.h"

namespace {

constexpr const char* kCopierName =
    "Платформа.Версионность.Формирование.КопироватьДанныеСПерекодировкой";

// Reads the field at its data set's current row. Null and empty text come out the same, so
// comparisons built on this treat them as equal.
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
  // The bounds go back to the caller, which compares them between two lists. The vector itself
  // counts from 0: an array with bounds 1 to 3 fills items[0] to items[2].
  low = value.ArrayLowBound();
  high = value.ArrayHighBound();
  std::vector<std::string> items;
  // A clear element becomes an empty text instead of being dropped, so two lists with equal bounds
  // stay aligned index by index.
  for (int i = low; i <= high; ++i)
    items.push_back(value[i].IsClear() ? std::string() : value[i].AsString());
  return items;
}

// The rows are built on the first call and kept, so registration and the list of names always
// agree. TLayerChangeHandBookVersionAssignParamsController is not among them, because
// TVersionningEditorController creates it directly.
const std::vector<Ucontrollerfactory::TControllerRow>& VersioningControllerRows() {
  static const std::vector<Ucontrollerfactory::TControllerRow> rows = {
      Ucontrollerfactory::Row<TConnectControllerToLayerController>(),
      Ucontrollerfactory::Row<TConnectControllerToDetailLevevNoController>(),
      Ucontrollerfactory::Row<TCopyVersionDataWithTransferTable>(),
      Ucontrollerfactory::Row<TVersionningEditorController>(),
      Ucontrollerfactory::Row<TExecuteConversionController>(),
  };
  return rows;
}

//! Moves the cursor of `layer` to the first row whose fields `names` hold the texts `values`
//! (compared exactly); raises naming what was looked for when there is none.
void LocateExactly(const Ref<ILayer>& layer, const std::vector<const char*>& names,
                   const std::vector<std::string>& values) {
  // `names` and `values` pair up by index and need the same length. The fields are resolved before
  // the walk, so a wrong field name shows up before the cursor moves.
  Ref<TStaticSet> data = layer->GetData();
  std::vector<TField*> fields;
  for (const char* name : names) fields.push_back(data->FieldByName(name));
  // The search starts at the first row, so the cursor's earlier position does not matter. On a
  // match the cursor stays there, which the callers rely on when they fetch details or read fields
  // next; among duplicates the first row in the current order wins.
  for (data->First(); !data->Eof(); data->Next()) {
    bool same = true;
    for (size_t i = 0; same && i < fields.size(); ++i) same = TextOf(fields[i]) == values[i];
    if (same) return;
  }
  std::string wanted;
  for (size_t i = 0; i < names.size(); ++i)
    wanted += std::string(wanted.empty() ? "" : ", ") + names[i] + " = " + values[i];
  throw EBaseException("Слой " + LayerAliasOf(layer) + " не содержит записи: " + wanted);
}

//! The detail `name` of the current row of `layer`.
Ref<ILayer> DetailOf(const Ref<ILayer>& layer, const char* name) {
  Ref<ILayer> detail = layer->GetDetail(name, 0, false);
  if (!detail)
    throw EBaseException("Слой " + LayerAliasOf(layer) + " не имеет детализации " + name);
  return detail;
}

// The result depends on the row the layer's cursor is on, so any positioning has to come first.
std::string FieldText(const Ref<ILayer>& layer, const char* name) {
  return TextOf(layer->GetData()->FieldByName(name));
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
  Ref<ILayer> layer = Uversioncontrollers::LayerParam(params, "Слой");
  // Another alias is no failure: the call ends without connecting anything.
  if (LayerAliasOf(layer) != params->Get_AsString("Алиас")) return;
  // The connecting controller takes its target under "Объект", while this one receives it under
  // "Слой", so a new set is built and the caller's stays as it was.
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
  // "Уровень" is not among the required parameters: when it is clear, nothing is connected and
  // nothing is raised. The clear test comes first so that AsInteger is not asked of a value that
  // is not there.
  const Variant level = params->Get_Value("Уровень");
  if (level.IsClear() ||
      level.AsInteger() != DetailLevel(Uversioncontrollers::LayerParam(params, "Объект")))
    return;
  MakeRef<TConnectToConnectionPointContoller>()->Perform(params);
}

// Counts the layer itself and each header above it: a top layer gives 1, its detail 2, a detail of
// that detail 3. A null layer gives 0.
int TConnectControllerToDetailLevevNoController::DetailLevel(const Ref<ILayer>& layer) {
  std::set<ILayer*> seen;
  int level = 0;
  for (Ref<ILayer> current = layer; current; current = current->GetCaptionLayer()) {
    // Meeting the same layer twice means the chain loops; without this test the walk would not
    // end.
    if (!seen.insert(current.get()).second)
      throw EBaseException("TConnectControllerToDetailLevevNoController",
                           "Цепочка заголовков слоя " + LayerAliasOf(layer) + " замкнута",
                           "DetailLevel");
    ++level;
  }
  return level;
}

// ---- Recoding classifier codes
// ---------------------------------------------------------------------

Variant TCopyVersionDataWithTransferTable::KeyValuesOfFields(const std::vector<TField*>& fields) {
  // The key is made of texts, as are the keys of the map in Perform, so a numeric field and a text
  // field holding the same code can match. The order of the elements follows `fields`.
  std::vector<Variant> values;
  for (TField* field : fields) values.emplace_back(TextOf(field));
  return Variant::ArrayOf(std::move(values));
}

std::string TCopyVersionDataWithTransferTable::KeyFieldNames(const std::vector<TField*>& fields) {
  std::string names;
  for (TField* field : fields) names += (names.empty() ? "" : ";") + field->FieldName();
  return names;
}

// Works in three phases: resolve the fields and their code columns, index the correspondence rows
// by old codes, then rewrite the destination rows whose key is found. All fields form one key:
// with two of them, a row holding ("01", "7") is recoded only if the table has a row with exactly
// that pair, and both new codes come from that row.
void TCopyVersionDataWithTransferTable::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> destination = Uversioncontrollers::LayerParam(params, "СлойПриемник");
  Ref<ILayer> table = Uversioncontrollers::LayerParam(params, "ТаблицаСоответствия");
  Ref<IStaticSet> metaAdapter = params->Get_AsItf<IStaticSet>("МетаданныеТаблицыСоответствия");
  Ref<TStaticSet> meta = metaAdapter ? metaAdapter->GetDataSet() : nullptr;
  if (!meta) throw EInvalidCast();
  int fieldsLow = 0, fieldsHigh = 0, aliasesLow = 0, aliasesHigh = 0;
  std::vector<std::string> names = ListParam(params, "СписокПолей", fieldsLow, fieldsHigh);
  std::vector<std::string> aliases = ListParam(params, "СписокАлиасов", aliasesLow, aliasesHigh);
  // Equal bounds let names[i] and aliases[i] be read together below. Bounds 0 to 2 against 1 to 3
  // raise, although both lists hold three elements.
  if (fieldsLow != aliasesLow || fieldsHigh != aliasesHigh)
    throw EBaseException(ClassName(),
                         "Списки \"СписокПолей\" и \"СписокАлиасов\" должны иметь одни границы",
                         "Perform");
  // Just one trailing pair is dropped, and only when both halves are empty. A name with an empty
  // alias stays and has to be found in the metadata like the others.
  if (!names.empty() && names.back().empty() && aliases.back().empty()) {
    names.pop_back();
    aliases.pop_back();
  }
  // Everything is resolved before a row changes: a missing field or classifier fails first.
  Ref<TStaticSet> data = destination->GetData();
  Ref<TStaticSet> codes = table->GetData();
  // These three grow together: element i of each describes the same field. They can be shorter
  // than `names`, since repeated names are skipped.
  std::vector<TField*> fields, sourceKeys, targetValues;
  std::set<std::string> held;
  for (size_t i = 0; i < names.size(); ++i) {
    // A repeated field name keeps the alias of its first occurrence, so it enters the key and gets
    // written once.
    if (!held.insert(names[i]).second) continue;
    fields.push_back(data->FieldByName(names[i]));
    bool found = false;
    // Reading through record buffers leaves the metadata's cursor where it was. The first record
    // with the alias decides.
    for (TRecordBuffer record : meta->Relation().Records()) {
      const Variant classifier =
          meta->FieldByName("Классификатор")->Sector()->GetBufVariant(record);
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
                               " не описан в метаданных таблицы соответствия " +
                               LayerAliasOf(table),
                           "Perform");
  }
  // With no fields the key would be empty and could not tell one row from another.
  if (fields.empty()) return;
  // The correspondence rows by their old codes, compared exactly.
  std::map<std::vector<std::string>, int> rows;
  for (int i = 0; i < codes->RecordCount(); ++i) {
    std::vector<std::string> key;
    for (TField* field : sourceKeys) {
      const Variant v = field->Sector()->GetBufVariant(codes->VisibleRecord(i));
      key.push_back(v.IsClear() ? std::string() : v.AsString());
    }
    // emplace does not overwrite, so of two correspondence rows with the same old codes the first
    // one counts. The stored number is a position among the visible rows and holds as long as the
    // table is not changed or reordered during the walk below.
    rows.emplace(std::move(key), i);
  }
  for (data->First(); !data->Eof(); data->Next()) {
    // One visit makes one lookup: with 1 to 2 and 2 to 3 in the table, a row holding 1 is written
    // as 2, not 3.
    const Variant key = KeyValuesOfFields(fields);
    std::vector<std::string> texts;
    for (int i = key.ArrayLowBound(); i <= key.ArrayHighBound(); ++i)
      texts.push_back(key[i].AsString());
    auto found = rows.find(texts);
    // Codes without a correspondence stay as they are, and the row is not put into edit.
    if (found == rows.end()) continue;
    TRecordBuffer record = codes->VisibleRecord(found->second);
    data->Edit();
    // The new code is handed over as a value, not as the text used for the key, so a null new code
    // arrives as null.
    for (size_t i = 0; i < fields.size(); ++i)
      fields[i]->SetValue(targetValues[i]->Sector()->GetBufVariant(record));
    data->Post();
  }
}

// ---- Running a transition
// ------------------------------------------------------------------------

void TExecuteConversionController::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> transition = Uversioncontrollers::LayerParam(params, "Переход");
  Ref<ILayer> order = transition->GetDetail("ПорядокПерехода", 0, false);
  if (!order)
    throw EBaseException(ClassName(), "У перехода нет детализации ПорядокПерехода", "Perform");
  Ref<TStaticSet> data = order->GetData();
  // One copier instance serves all the steps, so whatever state it keeps carries over from step to
  // step.
  Ref<IController> copier = Ucontrollersitf::CreateController(kCopierName);
  // The step order is only borrowed from the data set: the previous index is put back on success
  // and on failure alike.
  const std::string savedIndex = data->IndexFieldNames();
  data->SetIndexFieldNames("ИДДействия");
  // One parameter set for every step: what a step's copier leaves in it reaches the next one.
  Ref<IParamValues> values = TParamValues::Create();
  try {
    for (data->First(); !data->Eof(); data->Next()) {
      // Both values are set again for each step, because the set is shared and an earlier step may
      // have changed them.
      values->Set_Value("Переход", Variant(Ref<IInterface>(transition)));
      values->Set_Value("АлиасСлоя", Variant(TextOf(data->FieldByName("Алиас"))));
      copier->Perform(values);
    }
  } catch (...) {
    data->SetIndexFieldNames(savedIndex);
    throw;
  }
  data->SetIndexFieldNames(savedIndex);
}

// ---- Correspondence tables
// -----------------------------------------------------------------------

void TVersionningEditorController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"МетаДанные", "ТаблицаСоответсвия"});
  Ref<ILayer> table = Uversioncontrollers::LayerParam(params, "ТаблицаСоответсвия");
  Ref<ILayer> meta = Uversioncontrollers::LayerParam(params, "Метаданные");
  Ref<ILayer> header = Uversioncontrollers::LayerParam(params, "Заголовок");
  // A transition or group that is not described fails here instead of using whatever rows the
  // cursors were on.
  LocateExactly(meta, {"SourceAssembly", "DestAssembly"},
                {FieldText(header, "СтарыйКод"), FieldText(header, "НовыйКод")});
  // The groups belong to the transition row located just above, so this cannot move ahead of that
  // search.
  Ref<ILayer> groups = DetailOf(meta, "ГруппыКлассификаторов");
  LocateExactly(groups, {"TransferTable"}, {FieldText(header, "Алиас")});
  TField* lock = groups->GetData()->FieldByName("Блокировка");
  // The flag is turned around: 1 gives ReadOnly 0, while 0 or null gives ReadOnly 1.
  const int readOnly = 1 - (lock->IsNull() ? 0 : lock->AsInteger());
  Ref<ILayerDescription> description = table->GetDescription();
  description->Edit();
  description->FieldByName("ReadOnly")->SetValue(Variant(readOnly));
  description->Post();
  table->ConnectController(
      "ПередачаПараметров",
      Ref<IController>(MakeRef<TLayerChangeHandBookVersionAssignParamsController>()));
}

void TLayerChangeHandBookVersionAssignParamsController::Perform(const Ref<IParamValues>& params) {
  // Only the field name is kept: the parameter set carries the event and through it the table
  // this controller is connected to.
  hasFieldName_ = params->Exists("ИмяПоля");
  fieldName_ = hasFieldName_ ? params->Get_AsString("ИмяПоля") : std::string();
  if (!transitions_) {
    TLayersManager* manager = GetLayersManager();
    if (!manager) throw EBaseException(ClassName(), "Менеджер слоев не запущен", "Perform");
    Ref<ILayer> layer = manager->CreateLayer(Variant(Uversionsdefs::kTransitionsAlias));
    auto* object = dynamic_cast<TLayer*>(layer.get());
    if (!object) throw EInvalidCast();
    object->Open(nullptr);
    // Stored only after Open has succeeded, so a failed opening leaves the field null and the next
    // call tries again.
    transitions_ = layer;
  }
  // The field name and the transitions layer must be in place before the base class takes over,
  // since Handle works with both.
  TAssignParamsController::Perform(params);
}

bool TLayerChangeHandBookVersionAssignParamsController::Finalized() const {
  return TAssignParamsController::Finalized() && !transitions_ && !hasFieldName_;
}

void TLayerChangeHandBookVersionAssignParamsController::DoFinalize() {
  transitions_ = nullptr;
  hasFieldName_ = false;
  fieldName_.clear();
  TAssignParamsController::DoFinalize();
}

void TLayerChangeHandBookVersionAssignParamsController::Handle(
    const Ref<IAssignParamsEvent>& event) {
  switch (event->Get_Variant()) {
    case 1:
    case 3:
    case 5:
      SetHandbookAssembly(event);
      break;
    case 2:
    case 4:
      throw ENotImplemented(ClassName(), "Не реализовано", "AssignForSelf");
    default:
      break;
  }
}

void TLayerChangeHandBookVersionAssignParamsController::SetHandbookAssembly(
    const Ref<IAssignParamsEvent>& event) {
  if (!hasFieldName_) return;
  Ref<ILayer> source = Supports<ILayer>(event->Get_Object());
  Ref<IVariables> receiver = Supports<IVariables>(event->Get_Receiver());
  if (!source || !receiver) throw EInvalidCast();
  // The assembly codes stand on the header's current row, not in the correspondence table itself.
  Ref<ILayer> header = source->GetCaptionLayer();
  if (!header)
    throw EBaseException(ClassName(),
                         "У таблицы соответствия " + LayerAliasOf(source) + " нет заголовка",
                         "SetHandbookAssembly");
  const std::string oldCode = FieldText(header, "СтарыйКод");
  const std::string newCode = FieldText(header, "НовыйКод");
  // The layer is reused between calls and its cursor stays where the last one left it, so each
  // call searches again, from transition to group to "Состав".
  LocateExactly(transitions_, {"SourceAssembly", "DestAssembly"}, {oldCode, newCode});
  Ref<ILayer> groups = DetailOf(transitions_, "ГруппыКлассификаторов");
  LocateExactly(groups, {"TransferTable"}, {LayerAliasOf(source)});
  Ref<TStaticSet> content = DetailOf(groups, "Состав")->GetData();
  // All rows are checked for the source side before the destination side, so a name found on both
  // sides gets the old code. With codes 1001 and 1002, a field listed only under
  // "ИмяПоляПриемника" gets 1002.
  for (const char* side : {"ИмяПоляИсточника", "ИмяПоляПриемника"}) {
    TField* field = content->FieldByName(side);
    for (content->First(); !content->Eof(); content->Next()) {
      if (TextOf(field) != fieldName_) continue;
      receiver->SetValue("$Version.Сборка",
                         Variant(std::string(side) == "ИмяПоляИсточника" ? oldCode : newCode));
      return;
    }
  }
  throw EParamNotFoundException("Не верно описан слой метаданных для таблицы соответсвия: " +
                                LayerAliasOf(transitions_) + ", поле: " + fieldName_);
}
