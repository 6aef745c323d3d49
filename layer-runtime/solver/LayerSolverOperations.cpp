// The operations of a computed layer executed over the work data of its solve context: merges
// from sources and regroupings of the work data, divisor checks, positional codes, the control
// results of a control run, temporary identifiers and the rounding by number masks. Also the
// recalculation of one record by one operation, for the calculated fields of the customizer.
#include <algorithm>

#include "layer-model/CommonUtils.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerUtils.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/solver/LayerSolver.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/DataText.h"
#include "platform/dataset/Field.h"
#include "platform/events/Controller.h"
#include "platform/events/ControllerNames.h"
#include "platform/host/Variables.h"

namespace {

bool IsCalcDataLayer(const Ref<ILayer>& layer) {
  Ref<ILayerDescription> d = layer ? layer->GetDescription() : nullptr;
  return d && Text::SameText(d->TableName(), "CalcData");
}

//! The view of a source's data a merge changes, put back as it was also on failure.
class TSourceView {
 public:
  explicit TSourceView(TStaticSet& data)
      : data_(data), filter_(data.Filtered() ? data.Filter() : std::string()) {
    data_.SetFilter("");
  }
  ~TSourceView() {
    try {
      if (typesChanged_) data_.SetUpdateRecordTypes(types_);
      data_.SetFilter(filter_);
      data_.SetFiltered(!filter_.empty());
    } catch (...) {
      // the saved filter was accepted once: it parses again
    }
  }
  TSourceView(const TSourceView&) = delete;
  TSourceView& operator=(const TSourceView&) = delete;

  //! Shows modified, inserted and unmodified rows while the merge reads pending changes.
  void ShowUnsavedRows() {
    const uint8_t wanted = rtModified | rtInserted | rtUnmodified;
    if (!data_.UpdatesPending() || data_.GetUpdateRecordTypes() == wanted) return;
    types_ = data_.GetUpdateRecordTypes();
    typesChanged_ = true;
    data_.SetUpdateRecordTypes(wanted);
  }

 private:
  TStaticSet& data_;
  std::string filter_;
  uint8_t types_ = 0;
  bool typesChanged_ = false;
};

//! BeginUpdate and EndUpdate of a data set around a scope.
class TUpdateScope {
 public:
  explicit TUpdateScope(TStaticSet& data) : data_(data) { data_.BeginUpdate(); }
  ~TUpdateScope() { data_.EndUpdate(); }
  TUpdateScope(const TUpdateScope&) = delete;
  TUpdateScope& operator=(const TUpdateScope&) = delete;

 private:
  TStaticSet& data_;
};

std::string VarTextIfAny(const Ref<IVariables>& vars, const std::string& name, bool& found) {
  found = vars && vars->Exists(name);
  if (!found) return {};
  const Variant v = vars->GetValue(name);
  return v.IsClear() ? std::string() : VarToStr(v);
}

//! Whether moving the cursor of a data set reaches nobody (see TLayer::CursorMovesUnheard; a set
//! with hooks of no layer is taken as heard).
bool ScrollUnobserved(const Ref<ILayer>& layer, const TStaticSet& data) {
  if (auto* own = dynamic_cast<TLayer*>(layer.get())) return own->CursorMovesUnheard(data);
  return !data.OnCalcFields && !data.AfterScroll && !data.BeforeOperation && !data.AfterOperation;
}

//! Leaves the cursor of a data set on its visible row `at` (0-based) as First and Next would:
//! past the end (on the last row, at its end) when `at` is the row count.
void PlaceCursorAsWalked(TStaticSet& data, int at) {
  const int count = data.RecordCount();
  data.First();
  if (count == 0) return;
  if (at >= count) {
    if (count == 1)
      data.Next();
    else
      data.Last();
  } else if (at > 0) {
    data.MoveBy(at);
  }
}

//! Whether a regrouping of the work data by every row ("keys=*", rows appended) with the
//! assignments `mapping` gives what the same assignments give applied to each row where it
//! lies: true unless an item sets the merge's own options (keys, insert, update, default, the
//! status) or reads the destination row ("dest."), which a new row does not have yet.
bool RegroupsInPlace(const std::string& mapping) {
  if (Text::PosText("dest.", mapping) > 0) return false;
  std::vector<std::string> items;
  Ucommonutils::SplitQuotedList(items, mapping, ";");
  for (const std::string& item : items) {
    const std::string name = Text::Trim(item.substr(0, item.find('=')));
    for (const char* option : {"keys", "insert", "update", "default", "$UpdateStatus"})
      if (Text::SameText(name, option)) return false;
  }
  return true;
}

}  // namespace

std::string TLayerSolver::ExpandCalculateCalls(const Ref<ILayer>& layer, const std::string& text) {
  static const std::string kWord = "Вычислить";
  std::string result = text;
  Ref<IVariables> vars = layer ? layer->GetContextParams() : nullptr;
  // Each call is replaced once and the search goes on after the value put in, so a value that
  // itself holds a call is not expanded again.
  for (size_t at = result.find(kWord); at != std::string::npos; at = result.find(kWord, at)) {
    const size_t open = at + kWord.size();
    if (open >= result.size() || result[open] != '(')
      throw EBaseException("Не корректное выражение");
    const size_t close = result.find(')', open + 1);
    if (close == std::string::npos) throw EBaseException("Не корректное выражение");
    const std::string name = result.substr(open + 1, close - open - 1);
    bool found = false;
    std::string value = VarTextIfAny(vars, name, found);
    if (!found) value = VarTextIfAny(vars, "$Layer." + name, found);
    if (!found) value = VarTextIfAny(vars, "$SummaryLayer." + name, found);
    if (!found) value = name;
    result.replace(at, close + 1 - at, value);
    at += value.size();
  }
  return result;
}

std::string TLayerSolver::AddUpdateGroupKey(const Ref<ILayer>& layer, const std::string& keys,
                                            TStaticSet& source, TStaticSet& target) {
  Ref<IVariables> vars = layer ? layer->GetContextParams() : nullptr;
  if (vars && vars->Exists("Поправки.СохранятьПромежуточныеРезультаты") &&
      source.FindField("UpdateGroupIndex") && target.FindField("UpdateGroupIndex"))
    return "UpdateGroupIndex=UpdateGroupIndex," + keys;
  return keys;
}

void TLayerSolver::CheckZeroDivisor(TStaticSet& work, const TFormulaOperation& operation) {
  TField* field = work.FieldByName(operation.CheckZeroFieldName);
  auto refuse = [&] {
    return EBaseException("TLayerSolver.ExecOperations: деление на ноль в поле " +
                          operation.FieldName);
  };
  if (!ScrollUnobserved(nullptr, work) || work.State() != dsBrowse) {
    for (work.First(); !work.Eof(); work.Next())
      if (field->IsNull() || field->AsFloat() == 0) throw refuse();
    return;
  }
  // Each row's value read once where it lies; the cursor ends where the walk would have.
  const TSector* sector = field->Sector();
  const int count = work.RecordCount();
  for (int i = 0; i < count; ++i) {
    const TRecordBuffer record = work.VisibleRecord(i);
    if (sector->BufIsNull(record) || sector->GetBufFloat(record) == 0) {
      PlaceCursorAsWalked(work, i);
      throw refuse();
    }
  }
  PlaceCursorAsWalked(work, count);
}

void TLayerSolver::GeneratePositionalCode(const Ref<ILayer>& layer, const Ref<TStaticSet>& work,
                                          const TFormulaOperation& operation) {
  Ref<IParamValues> params =
      TParamValues::Create({{"Слой", Variant(Ref<IInterface>(layer))},
                            {"Данные", Variant(Ref<IInterface>(work))},
                            {"ПолеКод", Variant(operation.FieldName)},
                            {"ПолеСсылка", Variant(operation.SourceFieldName)},
                            {"ПолеКлассификатор", Variant(operation.Operand2)}});
  Ucontrollersitf::CreateController(Ucontrollernames::kGeneratePositionalCode)->Perform(params);
}

void TLayerSolver::RoundByMasks(const TLayerSolveInfo& info, TStaticSet& data) {
  std::vector<std::pair<TField*, int>> fields;
  for (const auto& [name, mask] : info.NumberMasks) {
    TField* field = data.FindField(name);
    if (!field) continue;
    const size_t point = mask.find('.');
    const int digits = static_cast<int>(
        point == std::string::npos ? Text::Length(mask)
                                   : Text::Length(mask) - Text::Length(mask.substr(0, point + 1)));
    fields.emplace_back(field, digits);
  }
  if (fields.empty()) return;
  // Written in place: a row keeps its update status (rounding a calculated value is no edit, and
  // pending edits of a layer's own rows stay pending).
  auto round = [&](TRecordBuffer record) {
    for (const auto& [field, digits] : fields) {
      TSector* sector = field->Sector();
      if (sector->BufIsNull(record)) continue;
      sector->SetBufFloat(record,
                          static_cast<double>(Ucommonutils::RoundHalfAwayFromZero(
                              static_cast<int8_t>(digits), sector->GetBufFloat(record), 1e-6)));
    }
  };
  if (!ScrollUnobserved(nullptr, data) || data.State() != dsBrowse) {
    for (data.First(); !data.Eof(); data.Next()) round(data.CurrentRecord());
    return;
  }
  // The rows where they lie; the cursor ends where the walk would have.
  const int count = data.RecordCount();
  for (int i = 0; i < count; ++i) round(data.VisibleRecord(i));
  PlaceCursorAsWalked(data, count);
}

void TLayerSolver::AssignTemporaryIDs(const Ref<ILayer>& layer, TStaticSet& data,
                                      ILayerSolveContext& context) {
  if (data.Active() && data.RecordCount() > 0) {
    Ref<ILayerDescription> d = layer->GetDescription();
    Ref<ILayerCustomizer> customizer = layer->GetCustomizer();
    const bool temporary = (d && d->ReadOnly()) || (customizer && !customizer->GetEditable()) ||
                           IsCalcDataLayer(layer);
    int n = temporary ? context.DecDepth() : 0;
    if (TField* id = data.FindField("ID")) {
      // Written in place: every row is accepted as unchanged below anyway.
      TSector* sector = id->Sector();
      if (n != 0 && data.State() == dsBrowse && ScrollUnobserved(layer, data)) {
        // The rows in view order, where they lie; the cursor ends where the walk would have.
        const int count = data.RecordCount();
        for (int i = 0; i < count && n != 0; ++i) {
          TRecordBuffer record = data.VisibleRecord(i);
          if (!sector->BufIsNull(record)) continue;
          sector->SetBufInteger(record, n);
          --n;
        }
        PlaceCursorAsWalked(data, count);
      } else {
        for (data.First(); !data.Eof() && n != 0; data.Next()) {
          TRecordBuffer record = data.CurrentRecord();
          if (!sector->BufIsNull(record)) continue;
          sector->SetBufInteger(record, n);
          --n;
        }
      }
    }
    if (n < 0) context.SetDepth(n);
  }
  // Accepted locally only: these rows were calculated, not read, and nothing of them is written.
  if (data.Active()) data.CommitUpdates();
}

void TLayerSolver::RecordControlResults(ILayerSolveContext& context, const Ref<ILayer>& source,
                                        TStaticSet& data, const std::string& sourceName,
                                        const std::string& keys) {
  Ref<TStaticSet> sourceData = source->GetData();
  auto work = MakeRef<TStaticSet>();
  work->SetCachedUpdates(true);
  work->AssignFields(*sourceData);
  work->CreateField("_CalcRecordID", ftInteger);
  work->Open();
  work->PumpData(*sourceData, usUnmodified);
  TField* id = data.FindField("ID");
  const bool negative = id && !data.Eof() && !id->IsNull() && id->AsInteger() < 0;
  const std::string tail = negative ? ";_CalcRecordID=min(ID)" : ";_CalcRecordID=max(ID)";
  work->SetKeyFields("");
  work->GroupData(
      data, "insert=false;default=false;keys=" + Ulayerutils::BuildKeysSpec(keys, true) + tail);
  const std::string flag = work->FindField("_ControlRecordFlag") ? "_ControlRecordFlag" : "0";
  work->SetFilter("_CalcRecordID is not null");
  work->SetFiltered(true);
  Ref<TStaticSet> results = context.GetControlResults();
  if (!results) return;
  results->SetKeyFields("");
  results->GroupData(*work, "keys=Source,SourceRecordID,CalcRecordID;Source=\"" + sourceName +
                                "\";SourceRecordID=ID;CalcRecordID=_CalcRecordID;"
                                "ControlRecordFlag=max(" +
                                flag + ")");
  results->CheckDataOrder();
  if (!context.ContainsLayer(source)) return;
  Ref<ILayerSolveContext> sourceContext = source->GetSolveContext();
  Ref<TStaticSet> own = sourceContext ? sourceContext->GetControlResults() : nullptr;
  if (!own) return;
  results->GroupData(*own, "insert=false;default=false;keys=Source,SourceRecordID;Source=\"" +
                               sourceName +
                               "\";SourceRecordID=CalcRecordID;ControlRecordFlag=max("
                               "ControlRecordFlag)");
}

void TLayerSolver::ExecMergeOperation(const Ref<ILayer>& layer, TLayerSolveInfo* info,
                                      ILayerSolveContext& context,
                                      const TFormulaOperation& operation, TStaticSet& target,
                                      TStaticSet* scratch, bool oneRecord) {
  const std::string alias = LayerAliasOf(layer);
  Ref<ILayer> source = operation.SourceLayerName.empty()
                           ? layer
                           : context.GetSourceLayer(Datatext::Upper(operation.SourceLayerName));
  if (!source)
    throw EBaseException("TLayerSolver.ExecOperations: слой-источник не определен: " +
                         operation.SourceLayerName);
  Ref<TStaticSet> sourceData = source->GetData();
  std::string keys = operation.Keys;
  if (keys != "*") {
    keys = SubstituteAndDecode(layer, keys);
    keys = AddUpdateGroupKey(layer, keys, *sourceData, target);
  }
  const std::string mapping = SubstituteAndDecode(layer, operation.FieldsMapping);
  const std::string filter = SubstituteAndDecode(layer, operation.Operand1);
  const std::string insertPart = oneRecord || operation.InsertFlag == 0 ? ";insert=false" : "";
  // Appended rows carry their source's natural key (both sets have it as a system field of
  // layer data; a set built without system fields has none to carry).
  const std::string naturalKeyPart =
      operation.InsertFlag != 0 && keys != "*" && IsCalcDataLayer(layer) && !oneRecord &&
              sourceData->FindField("NaturalKey") && target.FindField("NaturalKey")
          ? ";NaturalKey=NaturalKey"
          : "";
  const std::string rule = (keys == "*" ? "default=true" : "default=false") +
                           Ulayerutils::BuildKeysSpec(keys, false) + insertPart + ";" + mapping +
                           naturalKeyPart;
  if (keys != "*")
    SolverLog(alias + ": группировка данных из слоя " + LayerAliasOf(source) + ": " + rule);
  else
    SolverLog(alias + ": группировка внутренняя: " + rule);

  if (oneRecord) {
    // An aggregate in the mapping sums into the field: the current record starts it afresh.
    std::vector<std::string> items;
    Ucommonutils::SplitQuotedList(items, mapping, ";");
    for (const std::string& item : items) {
      const size_t eq = item.find('=');
      if (eq == std::string::npos || item.find('(', eq) == std::string::npos) continue;
      if (TField* field = target.FindField(Text::Trim(item.substr(0, eq)))) {
        if (target.State() != dsEdit && target.State() != dsInsert) target.Edit();
        field->Clear();
      }
    }
    if (target.State() == dsEdit || target.State() == dsInsert) target.Post();
  }

  target.SetKeyFields("");
  TSourceView view(*sourceData);
  if (!filter.empty()) {
    try {
      sourceData->SetFilter(ExpandCalculateCalls(layer, filter));
      sourceData->SetFiltered(true);
    } catch (const std::exception& e) {
      throw EBaseException(
          Text::Format("Ошибка установки фильтра при вычислении слоя %s: %s.%sФильтр: %s",
                       {alias, std::string(e.what()), "\r\n", filter}));
    }
  }
  // A failing merge names the layer and its rule.
  auto reported = [&](auto&& step) {
    try {
      step();
    } catch (const std::exception& e) {
      throw EBaseException(Text::Format("Ошибка вычисления слоя %s: %s.%sСтрока группировки: %s",
                                        {alias, std::string(e.what()), "\r\n", rule}));
    }
  };
  auto merge = [&](TStaticSet& into, TStaticSet& from) {
    reported([&] { into.GroupData(from, rule); });
  };
  if (!operation.SourceLayerName.empty()) {
    if (oneRecord) {
      merge(target, *sourceData);
    } else {
      view.ShowUnsavedRows();
      {
        TUpdateScope updating(*sourceData);
        merge(target, *sourceData);
      }
      if (context.GetControlMode()) {
        AssignTemporaryIDs(layer, target, context);
        RecordControlResults(context, source, target, operation.SourceLayerName, keys);
      }
    }
  } else if (!oneRecord && keys == "*" && operation.InsertFlag != 0 && RegroupsInPlace(mapping)) {
    // Every row is a group of its own and comes back in its place with the same values: the
    // assignments are applied to the rows where they lie, instead of copying them out and
    // appending them again. A failing assignment leaves every row as it was.
    reported([&] { target.GroupData(mapping); });
    if (info) RoundByMasks(*info, target);
  } else {
    Ref<TStaticSet> own;  // the copy the regrouping reads, when the caller lends none
    if (!scratch) {
      own = MakeRef<TStaticSet>();
      own->AssignFields(target);
      own->Open();
      scratch = own.get();
    }
    scratch->Clear();
    scratch->PumpData(target, usUnmodified);
    target.Clear();
    merge(target, *scratch);
    if (info) RoundByMasks(*info, target);
  }
  if (!oneRecord && context.ContainsLayer(source))
    context.GetControlSources()->Put(keys, Ref<IInterface>(source));
}

void TLayerSolver::ExecOperations(const Ref<ILayer>& layer, TLayerSolveInfo& info,
                                  ILayerSolveContext& context, int last) {
  Ref<TStaticSet> workData = context.GetWorkData();
  const std::vector<TFormulaOperation> operations = info.Operations.Rows();
  for (int i = 0; i <= last && i < static_cast<int>(operations.size()); ++i) {
    const TFormulaOperation& op = operations[i];
    switch (op.OperationType) {
      case 1:
      case 3:
        ExecMergeOperation(layer, &info, context, op, *workData, nullptr, false);
        break;
      case 2:
        CheckZeroDivisor(*workData, op);
        break;
      case 4:
        GeneratePositionalCode(layer, workData, op);
        break;
      default:
        break;
    }
  }
  // Only now the layer's rows are replaced: a failing operation leaves them as they were.
  Ref<TStaticSet> data = layer->GetData();
  data->Clear();
  data->SetKeyFields("");
  // Rows without an identifier get a temporary one afterwards: their room counts it.
  data->Relation().ExpectFilled("ID");
  data->GroupData(*workData, data->FindField("LayerRef")
                                 ? "keys=*;LayerRef=" + std::to_string(layer->LayerID())
                                 : std::string("keys=*"));
}

void TLayerSolver::ExecOperations(const Ref<ILayer>& layer, TStaticSet& data,
                                  bool currentRecordOnly, int operationID,
                                  TLayerSolveOperations* operations) {
  Ref<ILayerSolveContext> context = layer->GetSolveContext();
  if (!context) return;
  std::shared_ptr<TLayerSolveInfo> cached;
  if (!operations) {
    cached = GetSolveInfo(layer);
    operations = &cached->Operations;
  }
  if (operationID != 0 && !operations->Locate("OperationID", Variant(operationID)))
    throw EBaseException("Не найдена операция с OperationID " + std::to_string(operationID) +
                         " в слое " + LayerAliasOf(layer));
  const TFormulaOperation op = operations->CurrentOperation();
  Ref<TStaticSet> workData = context->GetWorkData();
  if (workData->FieldCount() != data.FieldCount()) {
    workData->Close();
    workData->ClearFields();
    workData->AssignFields(data);
    workData->Open();
  }
  TStaticSet* target = &data;
  if (currentRecordOnly) {
    for (int f = 0; f < workData->FieldCount(); ++f) workData->Fields(f)->SetRequired(false);
    workData->Clear();
    workData->Append();
    for (int f = 0; f < data.FieldCount(); ++f)
      if (TField* to = workData->FindField(data.Fields(f)->FieldName()))
        to->SetValue(data.Fields(f)->Value());
    workData->Post();
    target = workData.get();
  }
  if (op.OperationType == 1 || op.OperationType == 3) {
    Ref<TStaticSet> scratch;
    if (op.SourceLayerName.empty()) {
      scratch = MakeRef<TStaticSet>();
      scratch->AssignFields(data);
      scratch->Open();
    }
    std::shared_ptr<TLayerSolveInfo> info =
        op.SourceLayerName.empty() ? GetSolveInfo(layer) : nullptr;
    ExecMergeOperation(layer, info.get(), *context, op, *target, scratch.get(), true);
  }
  if (currentRecordOnly) {
    target->First();
    bool editing = false;
    for (int f = 0; f < data.FieldCount(); ++f) {
      TField* to = data.Fields(f);
      TField* from = target->FindField(to->FieldName());
      if (!from || from->Value() == to->Value()) continue;
      if (!editing && data.State() != dsEdit && data.State() != dsInsert) {
        data.Edit();
        editing = true;
      }
      to->SetValue(from->Value());
    }
    if (editing) data.Post();
  }
}
