#include "layer-model/GroupDataSet.h"

#include <vector>

#include "platform/core/Text.h"

// ---- TGenStaticSet --------------------------------------------------------------------------

TGenStaticSet::TGenStaticSet(IInterface* owner) : TStaticSet(owner) {
  OnNewRecord = {&TGenStaticSet::InitNewRecord, this};
}

void TGenStaticSet::InitNewRecord(void* self, TStaticSet& dataSet) {
  auto* set = static_cast<TGenStaticSet*>(self);
  TField* id = dataSet.FindField("ID");
  if (id && id->IsNull()) {
    --set->genID_;
    id->SetAsInteger(set->genID_);
  }
}

// ---- TGroupDataSet --------------------------------------------------------------------------

TGroupDataSet::TGroupDataSet(bool generatedIDs) {
  if (generatedIDs)
    data_ = MakeRef<TGenStaticSet>();
  else
    data_ = MakeRef<TStaticSet>();
  data_->SetCachedUpdates(true);
}

TGroupDataSet::~TGroupDataSet() = default;

void TGroupDataSet::BindFields() {
  bound_ = true;
}

void TGroupDataSet::OpenData() {
  bound_ = false;
  data_->Open();
  BindFields();
  DataEvent(deDataSetChange);
  DataEvent(deRefreshAll);
}

void TGroupDataSet::CloseData() {
  if (data_->Active()) DataEvent(deDataSetChange);
  bound_ = false;
  data_->Close();
}

void TGroupDataSet::ReopenData() {
  CloseData();
  OpenData();
}

void TGroupDataSet::ReplaceContentFrom(TStaticSet& source) {
  CloseData();
  data_->SetSQL({});
  data_->ClearFields();
  Ugroupdataset::CopyFieldDefs(source, *data_);
  OpenData();
  for (TRecordBuffer r : source.Relation().Records())
    if (TRelation::UpdateStatusOf(r) != usDeleted) Ugroupdataset::CopyRecord(source, r, *data_);
  data_->EndAppendRaw();
  data_->Refilter();
  DataEvent(deRefreshAll);
}

void TGroupDataSet::ResizeField(const std::string& fieldName, int newSize) {
  TStaticSet& data = *data_;
  const TDataSetState state = data.State();
  if (state == dsInsert) Post();
  TField* id = data.FindField("ID");
  const Variant idValue = id && data.ActiveBuffer() ? id->Value() : Variant::Null();

  auto temp = MakeRef<TStaticSet>();
  Ugroupdataset::CopyFieldDefs(data, *temp);
  temp->Open();
  // An edit in progress is carried over: its values are already in the record.
  for (TRecordBuffer r : data.Relation().Records())
    if (TRelation::UpdateStatusOf(r) != usDeleted) Ugroupdataset::CopyRecord(data, r, *temp);
  temp->EndAppendRaw();

  CloseData();
  data.SetSQL({});
  data.FieldByName(fieldName)->SetSize(newSize);
  OpenData();
  for (TRecordBuffer r : temp->Relation().Records()) Ugroupdataset::CopyRecord(*temp, r, data);
  data.EndAppendRaw();
  data.Refilter();
  DataEvent(deRefreshAll);
  temp = nullptr;

  if (!idValue.IsNull()) data.Locate("ID", idValue);
  if (state == dsEdit || state == dsInsert) Edit();
}

void TGroupDataSet::CheckBrowseMode() {
  if (data_->State() == dsEdit || data_->State() == dsInsert) Post();
}

bool TGroupDataSet::Eof() {
  return data_->Eof();
}

int TGroupDataSet::RecordCount() {
  return data_->RecordCount();
}

void TGroupDataSet::First() {
  CheckBrowseMode();
  data_->First();
}

void TGroupDataSet::Next() {
  CheckBrowseMode();
  data_->Next();
}

void TGroupDataSet::Prior() {
  CheckBrowseMode();
  data_->Prior();
}

void TGroupDataSet::Insert() {
  CheckBrowseMode();
  data_->Insert();
}

void TGroupDataSet::Edit() {
  if (data_->State() == dsEdit || data_->State() == dsInsert) return;
  data_->Edit();
}

void TGroupDataSet::Append() {
  CheckBrowseMode();
  data_->Append();
}

void TGroupDataSet::Delete() {
  TStaticSet& data = *data_;
  if (data.State() == dsInsert) {
    Cancel();
    return;
  }
  if (data.State() == dsEdit) data.Cancel();
  TRecordBuffer current = data.CurrentRecord();
  if (!current) throw EDataSetError("TGroupDataSet.Delete: нет текущей записи");
  // The record after the deleted one becomes current, as a cursor delete leaves it.
  data.Next();
  TRecordBuffer following = data.Eof() ? nullptr : data.CurrentRecord();
  if (following == current) following = nullptr;
  data.GotoRecord(current);
  DataEvent(deCheckBrowseMode);
  TRelation& relation = data.Relation();
  if (data.CachedUpdates() && TRelation::UpdateStatusOf(current) != usInserted) {
    // Kept as deleted for the change log; the update-record types hide it.
    current->Header.UpdateStatus = usDeleted;
  } else {
    const auto& records = relation.Records();
    for (size_t i = 0; i < records.size(); ++i)
      if (records[i] == current) {
        relation.DeleteRecord(static_cast<int>(i));
        break;
      }
  }
  data.Refilter();
  if (following) data.GotoRecord(following);
  DataEvent(deDataSetChange);
}

void TGroupDataSet::Post() {
  TStaticSet& data = *data_;
  if (data.State() != dsEdit && data.State() != dsInsert) return;
  DataEvent(deUpdateRecord);
  data.Post();
  DataEvent(deCheckBrowseMode);
}

void TGroupDataSet::Cancel() {
  if (data_->State() != dsEdit && data_->State() != dsInsert) return;
  data_->Cancel();
  DataEvent(deDataSetChange);
}

TField* TGroupDataSet::FieldByName(const std::string& name) {
  return data_->FieldByName(name);
}

void TGroupDataSet::GroupData(TStaticSet&, const std::string&) {
  throw ENotImplemented(ClassName(), "Слияние наборов данных по шаблону не поддерживается",
                        "GroupData");
}

TField* TGroupDataSet::FindField(const std::string& name) {
  return data_->FindField(name);
}

bool TGroupDataSet::Locate(const std::string& fields, const Variant& values,
                           TLocateOptions options) {
  CheckBrowseMode();
  return data_->Locate(fields, values, options);
}

// ---- Copies ---------------------------------------------------------------------------------

namespace Ugroupdataset {

void CopyFieldDefs(const TStaticSet& source, TStaticSet& target) {
  for (int i = 0; i < source.FieldCount(); ++i)
    target.AddField(source.Fields(i)->CloneDefinition());
}

TRecordBuffer CopyRecord(const TStaticSet& source, TRecordBuffer record, TStaticSet& target) {
  TRecordBuffer copy = target.AppendRecordRaw();
  const TRelation& from = source.Relation();
  const TRelation& to = target.Relation();
  for (int i = 0; i < from.SectorCount(); ++i) {
    const TSector* s = from.GetSector(i);
    if (s->BufIsNull(record)) continue;
    // Same layout: a straight slot copy; otherwise by name.
    const TSector* t = i < to.SectorCount() && Text::SameText(to.GetSector(i)->Name(), s->Name())
                           ? to.GetSector(i)
                           : to.FindSector(s->Name());
    if (t) t->SetBufVariant(copy, s->GetBufVariant(record));
  }
  return copy;
}

void CopyVisibleRecords(TStaticSet& source, TStaticSet& target) {
  const TRecordHandle saved = source.GetBookmark();
  source.First();
  while (!source.Eof()) {
    CopyRecord(source, source.CurrentRecord(), target);
    source.Next();
  }
  target.EndAppendRaw();
  if (saved && source.BookmarkValid(saved)) source.GotoBookmark(saved);
}

}  // namespace Ugroupdataset
