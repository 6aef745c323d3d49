// Saving an accounting register: one delta row per changed total appended to the storage layer,
// the clearing of the stored rows that may precede it, the numbering of dimension combinations,
// and the maintenance of the stored rows (collapse of a period, index recalculation).
//
// Every write of the register is one unit of work on the storage layer's database: the clearing
// statement, the delta rows, a collapse's deletes and its collapsed rows commit together or not
// at all, and a failure leaves the edited totals pending. New index numbers are handed out under
// a guard row of the register, so two writers never number two combinations alike.
#include <cmath>
#include <set>

#include "layer-data/LayerDataAccess.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/registers/LayerRegister.h"
#include "layer-runtime/save/LayerSaveEnds.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/DateUtils.h"
#include "platform/dataset/Hooks.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/SaveGuards.h"

namespace {

bool Holds(const std::vector<std::string>& list, const std::string& name) {
  for (const std::string& item : list)
    if (Text::SameText(item, name)) return true;
  return false;
}

std::vector<std::string> Items(const std::string& commaList) {
  std::vector<std::string> items;
  for (const std::string& item : Text::CommaTextSplit(commaList)) {
    const std::string name = Text::Trim(item);
    if (!name.empty()) items.push_back(name);
  }
  return items;
}

std::string JoinWith(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

//! Keeps the register data set's view (filter, record filter, range) and its cursor handler
//! aside while the write walks every row; puts them back when it ends, also on failure.
class TWriteView {
 public:
  explicit TWriteView(TStaticSet& data) : data_(data) {
    data_.DisableControls();
    data_.PushView();
    data_.ResetView(0x02 | 0x04 | 0x08);
    afterScroll_ =
        Udatasethooks::ConnectAfterScroll(data_, {}, Udatasethooks::TOnRemove::RestorePrevious);
  }
  ~TWriteView() {
    afterScroll_.Remove();  // before the view comes back: its cursor move is the layer's to hear
    try {
      data_.PopView();
    } catch (...) {
      // A view that cannot come back leaves the rows all visible, which loses nothing.
    }
    data_.EnableControls();
  }
  TWriteView(const TWriteView&) = delete;
  TWriteView& operator=(const TWriteView&) = delete;

 private:
  TStaticSet& data_;
  THookHandle afterScroll_;  //!< switches the cursor handler off
};

//! The record handlers a layer's customizer puts on its data set besides the new-record one
//! (before and after every record operation: default values, the record events) taken off for
//! the life of the scope: delta rows are written as they are.
class TRecordHandlersOff {
 public:
  explicit TRecordHandlersOff(TStaticSet& data)
      : before_(Udatasethooks::ConnectBeforeOperation(data, {}, kBack)),
        after_(Udatasethooks::ConnectAfterOperation(data, {}, kBack)) {}
  TRecordHandlersOff(const TRecordHandlersOff&) = delete;
  TRecordHandlersOff& operator=(const TRecordHandlersOff&) = delete;

 private:
  static constexpr auto kBack = Udatasethooks::TOnRemove::RestorePrevious;
  THookHandle before_, after_;  //!< empty handlers in place of the set's while the scope lasts
};

//! The guard event of a storage layer switched off for the life of the scope.
class TGuardOff {
 public:
  explicit TGuardOff(ILayer& layer) : layer_(layer) {
    layer_.DisableEvents("ДоСохраненияИзменений");
  }
  ~TGuardOff() { layer_.EnableEvents("ДоСохраненияИзменений"); }
  TGuardOff(const TGuardOff&) = delete;
  TGuardOff& operator=(const TGuardOff&) = delete;

 private:
  ILayer& layer_;
};

//! An SQL comment that no text can end early.
std::string CommentText(const std::string& text) {
  std::string safe;
  for (char c : text)
    if (c != '*' && c != '/') safe += c;
  return safe;
}

}  // namespace

Ref<TQueryManager> TLayer_Register::StorageQueryManager() {
  Ref<TQueryManager> qm = Storage().Customizer()->GetQueryManager();
  if (!qm) throw EBaseException(ClassName(), "Слой не связан с базой данных", "Save");
  return qm;
}

// ---- Save ---------------------------------------------------------------------------------------

void TLayer_Register::Save() {
  if (flags_ & rfOpenedGrouped)
    throw EBaseException(
        "Регистр был открыт с дополнительной группировкой данных, сохранение невозможно");
  TStaticSet& data = *GetData();
  if (data.State() == dsEdit || data.State() == dsInsert) data.Post();
  if (!data.UpdatesPending() && !(flags_ & rfClearOnSave)) return;
  // Written deltas stay pending until the running save commits: a second write now would add
  // them once more.
  if (awaitingCommit_)
    throw EBaseException("Регистр " + definition_->Alias() +
                         ": изменения уже записаны в выполняемом сохранении");
  const Ref<TQueryManager> qm = StorageQueryManager();
  // Inside a running save (also one on another database) the register writes in its unit of
  // work and accepts its totals only when that save commits.
  Ulayer::TakePartInSave(qm);
  const bool nested = Ulayer::SaveRunsOn(qm);
  bool writing = false;
  try {
    Ulayer::SaveAsOne(qm, [&] {
      FireLayerEvent("ДоСохраненияИзменений");
      writing = true;
      TWriteView view(data);
      WriteRegisterChanges();
      FireLayerEvent("ПередЗакрытиемТранзакции");
    });
  } catch (const std::exception& e) {
    indexLayer_ = nullptr;
    indexSet_ = nullptr;
    if (!writing) throw;
    // Nothing of a failed write may commit, also when the running save goes on.
    if (nested) qm->SetUpdateError(true);
    try {
      FireLayerEvent("ОшибкаСохраненияИзменений");
    } catch (...) {
      // The failure of the write is what the caller must hear.
    }
    throw EBaseException(e.what());
  }
  if (nested) {
    awaitingCommit_ = true;
    const Ref<TLayer_Register> self(this);
    Ulayer::WhenSaveEnds(
        qm,
        [self] {
          self->awaitingCommit_ = false;
          self->Committed();
        },
        [self] {
          self->awaitingCommit_ = false;
          // The edited totals stay pending; the storage rows went with the rollback.
          self->FireLayerEvent("ОшибкаСохраненияИзменений");
        });
    return;
  }
  Committed();
}

void TLayer_Register::Committed() {
  FireLayerEvent("ДоПримененияИзмененийВСлое");
  CommitUpdates();
  FireLayerEvent("ПослеСохраненияИзменений");
}

void TLayer_Register::WriteRegisterChanges() {
  TLayer& storage = Storage();
  if (flags_ & rfClearOnSave) {
    const Ref<TQueryManager> qm = StorageQueryManager();
    TSqlParams params;
    params.SetParam("pLayer", storage.LayerID());
    std::string sql =
        "/*Очистка регистра " + CommentText(definition_->Alias()) + "*/\r\n" + "  DELETE FROM " +
        Ulayerdataaccess::LayerTableName(storage.GetDescription()) + "  WHERE LayerRef=@pLayer";
    const int budget =
        contextParams_->Exists("$BudgetRef") && !contextParams_->GetValue("$BudgetRef").IsClear()
            ? contextParams_->GetValue("$BudgetRef").AsInteger()
            : 0;
    if (budget != -1) {
      const std::string outerText = Text::Trim(
          Uglobalvars::SystemProperties()->Get("Платформа.ТекущийБюджетВнешнийИД", "-1"));
      const int outer = outerText.empty() ? -1 : static_cast<int>(Text::StrToInt(outerText));
      if (budget != 0 && budget != outer) {
        sql += " AND ((BudgetRef=@pBudget) or (BudgetRef=0))";
        params.SetParam("pBudget", budget);
      } else {
        sql += " AND ((BudgetRef is NULL) or (BudgetRef in (0,@pOuter)))";
        params.SetParam("pOuter", outer);
      }
    }
    qm->ExecQuery(sql, params);
  }
  // The storage rows of the last open were grouped; the write starts from an empty storage set
  // that only the delta rows will fill.
  storage.OpenEmpty();
  TStaticSet& target = *storage.GetData();
  TStaticSet& source = *GetData();
  const std::vector<std::string> sums = SumFields();
  TField* deltaField = source.FindField("_Register_Delta");
  // The storage columns each written row takes, found by name once for the whole write.
  std::vector<TWrittenColumn> columns;
  for (int i = 0; i < source.FieldCount(); ++i) {
    TField* field = source.Fields(i);
    const std::string& name = field->FieldName();
    if (Text::SameText(name, "ID") || Text::SameText(name, "_Register_Delta") ||
        Text::SameText(name, "LayerRef"))
      continue;
    if (TField* written = target.FindField(name))
      columns.push_back({field, written, Holds(sums, name)});
  }
  // What a record writes: nothing, its values, or its sums' change since the open.
  enum class TWrite { None, Values, Change };
  auto writeOf = [&](TUpdateStatus status, TRecordBuffer record) {
    if (status == usInserted) return TWrite::Values;
    if (status != usModified) return TWrite::None;
    const Variant delta =
        deltaField ? deltaField->Sector()->GetBufVariant(record) : Variant::Null();
    if (delta.IsClear() || delta.AsInteger() == 0) return TWrite::Change;
    return delta.AsInteger() == 1 ? TWrite::Values : TWrite::None;
  };
  // The written rows' IDs in one call of the generator instead of one a row (a row cancelled for
  // sums below 0.01 leaves its ID unused, as it did). Counted where the records lie: the cursor
  // walks them once, below.
  if (Ref<TLayerCustomizer> customizer = storage.Customizer()) {
    int written = 0;
    for (int r = 0; r < source.RecordCount(); ++r) {
      const TRecordBuffer record = source.VisibleRecord(r);
      if (writeOf(source.UpdateStatusOf(record), record) != TWrite::None) ++written;
    }
    customizer->ReserveIDs(written);
  }
  {
    // On again also when a row fails.
    TRecordHandlersOff handlersOff(target);
    for (source.First(); !source.Eof(); source.Next()) {
      const TWrite write = writeOf(source.UpdateStatus(), source.ActiveBuffer());
      if (write != TWrite::None)
        WriteDeltaRecord(source, target, write == TWrite::Change, columns, !sums.empty());
    }
  }
  storage.GetContextParams()->Delete("$GroupBy.Fields");
  SaveStorage(storage);
  indexLayer_ = nullptr;
  indexSet_ = nullptr;
}

void TLayer_Register::SaveStorage(TLayer& storage) {
  TGuardOff off(storage);
  storage.Save();
}

void TLayer_Register::WriteDeltaRecord(TStaticSet& source, TStaticSet& target, bool delta,
                                       const std::vector<TWrittenColumn>& columns, bool hasSums) {
  TRecordBuffer old = delta ? source.OldBuffer() : nullptr;
  target.Append();
  bool significant = false;
  for (const TWrittenColumn& column : columns) {
    const bool isSum = column.Sum;
    const Variant current = column.From->Value();
    Variant value = current;
    if (delta && isSum && !old) {
      value = Variant(0.0);
    } else if (delta && isSum) {
      const Variant previous = column.From->Sector()->GetBufVariant(old);
      value = Variant((current.IsClear() ? 0.0 : current.AsDouble()) -
                      (previous.IsClear() ? 0.0 : previous.AsDouble()));
    }
    column.To->SetValue(value);
    if (isSum && !value.IsClear() && Ulayerregister::Significant(value.AsDouble()))
      significant = true;
  }
  if (hasSums && !significant) {
    target.Cancel();
    return;
  }
  for (const Ref<ILayerRegisterDimension>& dimension : Dimensions()) {
    const std::string indexField = Text::Trim(dimension->IndexField());
    if (indexField.empty()) continue;
    TField* index = target.FindField(indexField);
    if (!index) {
      target.Cancel();
      throw EBaseException("Не найдено поле индекса " + indexField + " в слое " +
                           definition_->StorageLayer());
    }
    if (index->IsNull()) {
      const int value = GetDimensionIndex(source, dimension);
      index->SetAsInteger(value);
      if (value <= 0) {
        target.Cancel();
        throw EBaseException("Ошибка генерации/получения индекса по измерению регистра " +
                             indexField);
      }
    }
  }
  target.Post();
}

// ---- Dimension indexes --------------------------------------------------------------------------

void TLayer_Register::TakeIndexGuard() {
  Ref<TQueryManager> qm = StorageQueryManager();
  if (qm->UpdatesDepth() == 0) return;
  Usaveguards::TakeGuard(*qm, storageLayer_->LayerID(),
                         "RegisterIndex:" + std::to_string(definition_->ID()));
}

void TLayer_Register::OpenIndexLayer() {
  if (indexSet_) return;
  // Another writer numbering this register waits here until its unit of work ends; the numbers
  // read below then include the ones it handed out.
  TakeIndexGuard();
  Ref<ILayer> layer =
      Ulayerregister::RunningManager().CreateLayer(Variant(definition_->StorageLayer()), 0);
  Ref<IVariables> vars = CoVariables::Create();
  vars->SetValue("$GroupBy.Fields", Variant(definition_->DimensionFields("", false)));
  vars->SetValue("$BudgetRef", Variant(-1));
  vars->SetValue("$SelectDistinct", Variant(1));
  vars->SetValue("$Modification.ВыбратьПоправкиСОсновнымиДанными", Variant(1));
  auto* object = dynamic_cast<TLayer*>(layer.get());
  if (!object) throw EBaseException("TLayer_Register: нет слоя хранения");
  // Read in the write's own unit of work, after the guard.
  object->Customizer()->SetQueryManager(StorageQueryManager());
  object->Open(Ref<IInterface>(vars), false);
  indexSet_ = MakeRef<TStaticSet>();
  indexSet_->AssignFields(*layer->GetData());
  indexSet_->Open();
  indexSet_->PumpData(*layer->GetData());
  indexLayer_ = layer;
}

int TLayer_Register::GetDimensionIndex(TStaticSet& source,
                                       const Ref<ILayerRegisterDimension>& dimension) {
  OpenIndexLayer();
  const std::vector<std::string> fields = Items(dimension->Fields());
  if (fields.empty())
    throw EBaseException("Для измерения " + dimension->Name() + " не задано полей, в регистре " +
                         definition_->Alias());
  const std::string indexField = Text::Trim(dimension->IndexField());
  TStaticSet& index = *indexSet_;
  std::vector<Variant> values;
  for (const std::string& f : fields) values.push_back(source.FieldByName(f)->Value());
  if (index.Locate(JoinWith(fields, ";"), values.size() == 1 ? values[0] : Variant::ArrayOf(values),
                   0)) {
    TField* found = index.FieldByName(indexField);
    if (!found->IsNull() && found->AsInteger() > 0) return found->AsInteger();
  }
  int largest = 0;
  TField* column = index.FieldByName(indexField);
  for (index.First(); !index.Eof(); index.Next())
    if (!column->IsNull()) largest = std::max(largest, column->AsInteger());
  const int next = largest + 1;
  AppendRecordWithIndex(source, index, next, indexField);
  return next;
}

void TLayer_Register::AppendRecordWithIndex(TStaticSet& source, TStaticSet& target, int index,
                                            const std::string& indexField) {
  target.Append();
  for (int i = 0; i < source.FieldCount(); ++i) {
    TField* field = source.Fields(i);
    if (TField* written = target.FindField(field->FieldName())) written->SetValue(field->Value());
  }
  target.FieldByName(indexField)->SetAsInteger(index);
  target.Post();
}

// ---- Collapse -----------------------------------------------------------------------------------

int TLayer_Register::Collapse(int dateFrom, int dateTo) {
  const Ref<TQueryManager> qm = StorageQueryManager();
  const std::string grouping =
      definition_->DimensionFields("", false) + ",DocStateRef" + ",BudgetRef";
  // The working parameters: those of the last open, else every budget.
  Ref<IVariables> work = CoVariables::Create();
  const bool openedBefore = storageLayer_->GetData()->Active() && contextParams_->Count() > 0;
  if (openedBefore) {
    work->AddAll(contextParams_);
  } else {
    work->SetValue("$BudgetRef", Variant(-1));
  }
  if (dateFrom < 1)
    work->Delete("$Register.Date.From");
  else
    work->SetValue("$Register.Date.From", Variant(Vmdateutils::DateToStringEx(dateFrom)));
  work->SetValue("$Register.Date.To", Variant(Vmdateutils::DateToStringEx(dateTo)));
  work->SetValue("$GroupBy.Fields", Variant(grouping));

  int removed = 0;
  Ulayer::SaveAsOne(qm, [&] {
    Open(work, 1);
    TStaticSet& collapsed = *storageLayer_->GetData();
    if (collapsed.RecordCount() == 0) return;
    // The raw rows of the same range, read in the same unit of work: exactly these go.
    Ref<TLayer_Register> raw = Create(definition_, 0);
    raw->Storage().Customizer()->SetQueryManager(qm);
    Ref<IVariables> rawParams = CoVariables::Create();
    rawParams->AddAll(work);
    rawParams->Delete("$GroupBy.Fields");
    rawParams->SetValue("$Register.RawData", Variant(1));
    raw->Open(rawParams, 1);
    TStaticSet& rows = *raw->storageLayer_->GetData();
    if (rows.RecordCount() <= collapsed.RecordCount()) return;
    removed = rows.RecordCount() - collapsed.RecordCount();
    // The collapsed rows, dated the end of the range, become new rows with new IDs.
    Ref<TStaticSet> kept = MakeRef<TStaticSet>();
    kept->AssignFields(collapsed);
    kept->Open();
    kept->PumpData(collapsed);
    TLayer& storage = Storage();
    storage.OpenEmpty();
    TStaticSet& target = *storage.GetData();
    for (kept->First(); !kept->Eof(); kept->Next()) {
      target.Append();
      for (int i = 0; i < kept->FieldCount(); ++i) {
        TField* field = kept->Fields(i);
        if (Text::SameText(field->FieldName(), "ID") ||
            Text::SameText(field->FieldName(), "LayerRef"))
          continue;
        if (TField* written = target.FindField(field->FieldName()))
          written->SetValue(field->Value());
      }
      target.FieldByName("REG_DATE")->SetAsInteger(dateTo);
      target.Post();
    }
    // Delete exactly the rows read, by their IDs, in the same unit of work.
    TLayer& rawStorage = raw->Storage();
    TStaticSet& rawRows = *rawStorage.GetData();
    rawRows.SetUpdateRecordTypes(rtModified | rtInserted | rtUnmodified);
    rawRows.First();
    while (!rawRows.Eof()) rawRows.Delete();
    SaveStorage(rawStorage);
    SaveStorage(storage);
  });
  indexLayer_ = nullptr;
  indexSet_ = nullptr;
  return removed;
}

// ---- Index recalculation ------------------------------------------------------------------------

int TLayer_Register::RecalcIndexes() {
  const Ref<TQueryManager> qm = StorageQueryManager();
  int changed = 0;
  Ulayer::SaveAsOne(qm, [&] {
    Ref<ILayer> fresh =
        Ulayerregister::RunningManager().CreateLayer(Variant(definition_->StorageLayer()), 0);
    auto* storage = dynamic_cast<TLayer*>(fresh.get());
    if (!storage) throw EBaseException("TLayer_Register: нет слоя хранения");
    storage->Customizer()->SetQueryManager(qm);
    Ref<IVariables> vars = CoVariables::Create();
    vars->SetValue("$BudgetRef", Variant(-1));
    vars->SetValue("$Modification.ВыбратьПоправкиСОсновнымиДанными", Variant(1));
    storage->Open(Ref<IInterface>(vars), false);
    TStaticSet& rows = *storage->GetData();
    OpenIndexLayer();
    for (const Ref<ILayerRegisterDimension>& dimension : Dimensions()) {
      const std::string indexField = Text::Trim(dimension->IndexField());
      if (indexField.empty()) continue;
      const std::vector<std::string> fields = Items(dimension->Fields());
      if (fields.empty())
        throw EBaseException("Для измерения " + dimension->Name() +
                             " не задано полей, в регистре " + definition_->Alias());
      // Combination (folded values) to its index, and the indexes given in this run.
      std::map<std::string, int> seen;
      std::map<int, std::string> owners;
      rows.SetIndexFieldNames(JoinWith(fields, ";"));
      for (rows.First(); !rows.Eof(); rows.Next()) {
        std::string key;
        for (const std::string& f : fields) {
          const Variant v = rows.FieldByName(f)->Value();
          key += (v.IsClear() ? std::string("\x01") : Text::FoldCase(v.AsString())) + "\x02";
        }
        int index = 0;
        if (auto it = seen.find(key); it != seen.end()) {
          index = it->second;
        } else {
          index = GetDimensionIndex(rows, dimension);
          if (auto owner = owners.find(index); owner != owners.end() && owner->second != key) {
            int largest = index;
            TField* column = indexSet_->FieldByName(indexField);
            for (indexSet_->First(); !indexSet_->Eof(); indexSet_->Next())
              if (!column->IsNull()) largest = std::max(largest, column->AsInteger());
            for (const auto& [used, ignored] : owners) largest = std::max(largest, used);
            index = largest + 1;
            AppendRecordWithIndex(rows, *indexSet_, index, indexField);
          }
          seen[key] = index;
          owners[index] = key;
        }
        TField* field = rows.FieldByName(indexField);
        if (field->IsNull() || field->AsInteger() != index) {
          rows.Edit();
          field->SetAsInteger(index);
          rows.Post();
          ++changed;
        }
      }
      rows.SetIndexFieldNames("");
    }
    if (changed > 0) SaveStorage(*storage);
  });
  indexLayer_ = nullptr;
  indexSet_ = nullptr;
  return changed;
}
