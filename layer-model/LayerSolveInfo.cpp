/*
 * Holds the working data for solving one layer: a table of formula operations, and the source
 * layers with their parameter mappings. TLayerSolveOperations converts between TFormulaOperation
 * values and dataset rows; its getters read the current row, so the cursor must stand on a row
 * first. TLayerSolveInfo finds sources by name or index, and AddLayerParams merges key lists into
 * ParamMappings, where LayerParams reads them back.
 */
#include "layer-model/LayerSolveInfo.h"

#include "layer-model/CommonUtils.h"
#include "layer-model/FormulaCompiler.h"
#include "platform/core/Text.h"
#include "platform/dataset/DataText.h"
#include "platform/dataset/Field.h"
#include "platform/events/LayerInterfaces.h"

// ---- TLayerSolveOperations -------------------------------------------------------------------

TLayerSolveOperations::TLayerSolveOperations() {
  CreateField("OperationID", ftInteger);
  CreateField("OperationType", ftInteger);
  CreateField("FieldName", ftString, 1024);
  CreateField("SourceLayerName", ftString, 255);
  CreateField("SourceFieldName", ftString, 1024);
  CreateField("Keys", ftString, 1024);
  CreateField("InsertFlag", ftInteger);
  CreateField("Operand1", ftString, 4512);
  CreateField("Operand2", ftString, 4512);
  CreateField("Operand3", ftString, 4512);
  CreateField("FieldsMapping", ftString, 16384);
  CreateField("Position", ftInteger);
  CreateField("GroupLevel", ftInteger);
  CreateField("CheckZeroFieldName", ftString, 255);
  // The handler is a static function paired with `this`, so the pointer stays tied to this very
  // object. It is set before the set is opened, so that rows appended later get their OperationID.
  OnNewRecord = {&TLayerSolveOperations::InitNewRecord, this};
  SetCachedUpdates(true);
  OpenEmpty();
}

void TLayerSolveOperations::InitNewRecord(void* self, TStaticSet& dataSet) {
  auto* set = static_cast<TLayerSolveOperations*>(self);
  // The row takes the current counter value and the counter then moves on, so successive new rows
  // get rising IDs.
  dataSet.FieldByName("OperationID")->SetAsInteger(set->counter_++);
}

// OperationID is not written here, since InitNewRecord supplies it. A field added to
// TFormulaOperation must be handled both here and in CurrentOperation, or it is lost in a pass
// through Rows and SetRows.
void TLayerSolveOperations::AppendOperation(const TFormulaOperation& op) {
  Append();
  FieldByName("OperationType")->SetAsInteger(op.OperationType);
  FieldByName("FieldName")->SetAsString(op.FieldName);
  FieldByName("SourceLayerName")->SetAsString(op.SourceLayerName);
  FieldByName("SourceFieldName")->SetAsString(op.SourceFieldName);
  FieldByName("Keys")->SetAsString(op.Keys);
  FieldByName("InsertFlag")->SetAsInteger(op.InsertFlag);
  FieldByName("Operand1")->SetAsString(op.Operand1);
  FieldByName("Operand2")->SetAsString(op.Operand2);
  FieldByName("FieldsMapping")->SetAsString(op.FieldsMapping);
  FieldByName("Position")->SetAsInteger(op.Position);
  FieldByName("CheckZeroFieldName")->SetAsString(op.CheckZeroFieldName);
  FieldByName("Operand3")->SetAsString(op.Operand3);
  // An unset GroupLevel leaves the field null, which keeps "no level" distinct from level 0;
  // CurrentOperation turns null back into unset.
  if (op.GroupLevel) FieldByName("GroupLevel")->SetAsInteger(*op.GroupLevel);
  Post();
}

// Walks the set with its own cursor and leaves it at the end, so a caller that was standing on a
// row must reposition afterwards.
std::vector<TFormulaOperation> TLayerSolveOperations::Rows() {
  std::vector<TFormulaOperation> out;
  for (First(); !Eof(); Next()) out.push_back(CurrentOperation());
  return out;
}

TFormulaOperation TLayerSolveOperations::CurrentOperation() const {
  TFormulaOperation op;
  op.OperationType = GetOperationType();
  op.FieldName = GetFieldName();
  op.SourceLayerName = GetSourceLayerName();
  op.SourceFieldName = GetSourceFieldName();
  op.Keys = GetKeys();
  op.InsertFlag = GetInsertFlag();
  op.Operand1 = GetOperand1();
  op.Operand2 = GetOperand2();
  op.Operand3 = FieldByName("Operand3")->AsString();
  op.FieldsMapping = GetFieldsMapping();
  op.Position = FieldByName("Position")->AsInteger();
  op.CheckZeroFieldName = FieldByName("CheckZeroFieldName")->AsString();
  if (!FieldByName("GroupLevel")->IsNull()) op.GroupLevel = FieldByName("GroupLevel")->AsInteger();
  return op;
}

// Replaces the contents and leaves the cursor on the first row. The operations carry no ID, so
// rows taken from Rows() and put back are numbered anew.
void TLayerSolveOperations::SetRows(const std::vector<TFormulaOperation>& rows) {
  Clear();
  for (const auto& r : rows) AppendOperation(r);
  First();
}

int TLayerSolveOperations::GetOperationID() const {
  return FieldByName("OperationID")->AsInteger();
}
int TLayerSolveOperations::GetOperationType() const {
  return FieldByName("OperationType")->AsInteger();
}
std::string TLayerSolveOperations::GetFieldName() const {
  return FieldByName("FieldName")->AsString();
}
std::string TLayerSolveOperations::GetSourceLayerName() const {
  return FieldByName("SourceLayerName")->AsString();
}
std::string TLayerSolveOperations::GetSourceFieldName() const {
  return FieldByName("SourceFieldName")->AsString();
}
std::string TLayerSolveOperations::GetKeys() const {
  return FieldByName("Keys")->AsString();
}
int TLayerSolveOperations::GetInsertFlag() const {
  return FieldByName("InsertFlag")->AsInteger();
}
std::string TLayerSolveOperations::GetOperand1() const {
  return FieldByName("Operand1")->AsString();
}
std::string TLayerSolveOperations::GetOperand2() const {
  return FieldByName("Operand2")->AsString();
}
std::string TLayerSolveOperations::GetFieldsMapping() const {
  return FieldByName("FieldsMapping")->AsString();
}

// ---- TLayerSolveInfo --------------------------------------------------------------------------

TLayerSolveInfo::TLayerSolveInfo(Ref<ILayer> layer)
    : Layer(std::move(layer)), sources_(MakeRef<TInterfaceMap>(true)) {
  ResultFields.SetCachedUpdates(true);
}

TLayerSolveInfo::~TLayerSolveInfo() {
  // Empties the map itself rather than just dropping the reference, so the source layers are let
  // go even if something else still holds the map.
  sources_->Clear();
}

void TLayerSolveInfo::AddSourceLayer(const Ref<ILayer>& source, const std::string& name) {
  // A name the map already knows keeps its first layer; the new one is ignored.
  if (sources_->ContainsKey(name)) return;
  sources_->Put(Datatext::Upper(name), source);
}

// An unknown name gives an empty Ref, so callers must test the result before using it.
Ref<ILayer> TLayerSolveInfo::FindLayer(const std::string& name) const {
  Ref<IInterface> found = sources_->Get(name);
  return found ? Supports<ILayer>(found) : Ref<ILayer>();
}

Ref<ILayer> TLayerSolveInfo::GetLayer(int index) const {
  Ref<IInterface> found = sources_->Get_Value(index);
  return found ? Supports<ILayer>(found) : Ref<ILayer>();
}

// Uses the same index as GetLayer, so the two calls together give the name and layer of one entry.
// The name comes back in upper case, as AddSourceLayer stored it.
std::string TLayerSolveInfo::SourceName(int index) const {
  return sources_->Get_Key(index);
}

// Returns "name=value" lines, or an empty vector for an unknown name. The lines are a copy;
// changes must be joined and written back, as AddLayerParams does.
std::vector<std::string> TLayerSolveInfo::LayerParams(const std::string& name) const {
  for (const auto& [n, v] : ParamMappings)
    if (Datatext::CompareFolded(n, name) == 0) return Text::CommaTextSplit(v);
  return {};
}

// Merges a key list into the mapping of one source. The right side of an item becomes the key and
// the left side the value: "ID,Src=Doc" gives "$Layer.ID=$Layer.ID" and "$Layer.Doc=$Layer.Src". A
// later "Alt=doc" replaces the second line with "$Layer.Doc=$Layer.Alt".
void TLayerSolveInfo::AddLayerParams(const std::string& name, const std::string& keyList) {
  std::vector<std::string> map = LayerParams(name);
  auto put = [&](const std::string& key, const std::string& value) {
    for (auto& line : map) {
      std::string n, v;
      Text::SplitNameValue(line, n, v);
      if (Datatext::CompareFolded(n, key) == 0) {
        line = n + "=" + value;  // the earlier spelling stays
        return;
      }
    }
    map.push_back(key + "=" + value);
  };
  std::vector<std::string> items;
  Ucommonutils::SplitQuotedList(items, keyList, ",");
  for (const auto& item : items) {
    size_t eq = item.find('=');
    // An item without "=" maps a field to itself; blank items, such as those left by a doubled
    // comma, are skipped.
    if (eq == std::string::npos) {
      std::string k = Text::Trim(item);
      if (k.empty()) continue;
      put("$Layer." + k, "$Layer." + k);
      continue;
    }
    std::string v = Text::Trim(item.substr(eq + 1));
    // A quoted right side, as in "Kind='5'", is a literal and not a field, so it needs no
    // parameter. The emptiness test must come first because front() on an empty string is
    // undefined.
    if (!v.empty() && (v.front() == '\'' || v.front() == '"')) continue;  // a constant key
    put("$Layer." + v, "$Layer." + Text::Trim(item.substr(0, eq)));
  }
  // Stored as one comma text, the form that LayerParams splits again on the next call.
  std::string text = Text::CommaTextJoin(map);
  for (auto& [n, v] : ParamMappings)
    if (Datatext::CompareFolded(n, name) == 0) {
      v = text;
      return;
    }
  // A new entry is made only if there is something to store; a list of nothing but constants
  // leaves ParamMappings unchanged for a new name.
  if (!map.empty()) ParamMappings.emplace_back(name, text);
}
