/*
 * Wraps a TStaticSet for the layer model: TGroupDataSet owns data_, forwards navigation and
 * editing to it, and hooks its events to keep bound_ in step with opening and closing.
 * ReplaceContentFrom and ResizeField rebuild the set by closing it, changing its columns,
 * reopening it and copying rows back. The copy helpers in Ugroupdataset do this work: definitions
 * go first, then the target is opened, records are appended raw, and EndAppendRaw closes the
 * batch.
 */
#include "layer-model/GroupDataSet.h"

#include <vector>

#include "platform/core/Text.h"
#include "platform/dataset/Hooks.h"

// ---- TGenStaticSet --------------------------------------------------------------------------

TGenStaticSet::TGenStaticSet(IInterface* owner) : TStaticSet(owner) {
  OnNewRecord = {&TGenStaticSet::InitNewRecord, this};
}

void TGenStaticSet::InitNewRecord(void* self, TStaticSet& dataSet) {
  auto* set = static_cast<TGenStaticSet*>(self);
  TField* id = dataSet.FindField("ID");
  // An ID that is already set is kept, and a set without the column is left alone. The counter
  // goes down, so each generated ID is one less than the one before.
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
  // The hooks are connected before the set is first opened, so that opening already reaches
  // OnDataEvent.
  dataEventHook_ = Udatasethooks::ConnectDataEventHook(*data_, {&TGroupDataSet::OnDataEvent, this});
  beforeOperationHook_ =
      Udatasethooks::ConnectBeforeOperation(*data_, {&TGroupDataSet::OnBeforeOperation, this});
}

TGroupDataSet::~TGroupDataSet() = default;

void TGroupDataSet::OnDataEvent(void* self, TStaticSet&, int code) {
  auto* group = static_cast<TGroupDataSet*>(self);
  // Fields are bound before the event is passed on, so its receivers find them ready.
  if (code == deRefreshAll) group->BindFields();
  group->DataEvent(static_cast<TDescriptionDataEvent>(code));
}

void TGroupDataSet::OnBeforeOperation(void* self, TStaticSet&, int code) {
  static_cast<TGroupDataSet*>(self)->BeforeOperation(code);
}

void TGroupDataSet::BeforeOperation(int code) {
  // Runs on a close made directly on data_ as well, so the next open binds the fields again.
  if (code == 2) bound_ = false;  // close
}

void TGroupDataSet::CheckBrowseMode() {
  if (data_->State() == dsEdit || data_->State() == dsInsert) data_->Post();
}

void TGroupDataSet::BindFields() {
  bound_ = true;
}

void TGroupDataSet::OpenData() {
  try {
    data_->Open();
    // When the open has already sent deRefreshAll, OnDataEvent has done the binding and this is
    // skipped.
    if (!bound_) BindFields();  // data events may be held back
  } catch (...) {
    // A set whose columns cannot be bound is not left open half-usable.
    if (data_->Active()) data_->Close();
    throw;
  }
}

void TGroupDataSet::CloseData() {
  data_->Close();
  bound_ = false;
}

void TGroupDataSet::ReopenData() {
  CloseData();
  OpenData();
}

// The source must not be this object's own data set, whose columns are cleared before the source
// is read.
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
  // The event sent on opening came while the set was empty; this one announces the copied rows.
  DataEvent(deRefreshAll);
}

void TGroupDataSet::ResizeField(const std::string& fieldName, int newSize) {
  TStaticSet& data = *data_;
  const TDataSetState state = data.State();
  // A new record is posted first so that it is among the relation's records copied below.
  if (state == dsInsert) data.Post();
  TField* id = data.FindField("ID");
  // The ID is remembered by value, since the record itself does not survive the rebuild.
  const Variant idValue = id && data.ActiveBuffer() ? id->Value() : Variant::Null();

  auto temp = MakeRef<TStaticSet>();
  Ugroupdataset::CopyFieldDefs(data, *temp);
  temp->Open();
  // An edit in progress is carried over: its values are already in the record.
  for (TRecordBuffer r : data.Relation().Records())
    if (TRelation::UpdateStatusOf(r) != usDeleted) Ugroupdataset::CopyRecord(data, r, *temp);
  temp->EndAppendRaw();

  CloseData();
  // With no SQL the reopened set waits for the rows from temp. The size is changed between close
  // and open, while no records use the old layout.
  data.SetSQL({});
  data.FieldByName(fieldName)->SetSize(newSize);
  OpenData();
  for (TRecordBuffer r : temp->Relation().Records()) Ugroupdataset::CopyRecord(*temp, r, data);
  data.EndAppendRaw();
  data.Refilter();
  DataEvent(deRefreshAll);
  temp = nullptr;

  if (!idValue.IsNull()) data.Locate("ID", idValue);
  // An interrupted insert resumes as an edit, because its record was posted above.
  if (state == dsEdit || state == dsInsert) data.Edit();
}

bool TGroupDataSet::Eof() {
  return data_->Eof();
}

int TGroupDataSet::RecordCount() {
  return data_->RecordCount();
}

void TGroupDataSet::First() {
  data_->First();
}

void TGroupDataSet::Next() {
  data_->Next();
}

void TGroupDataSet::Prior() {
  data_->Prior();
}

void TGroupDataSet::Insert() {
  data_->Insert();
}

void TGroupDataSet::Edit() {
  data_->Edit();
}

void TGroupDataSet::Append() {
  data_->Append();
}

void TGroupDataSet::Delete() {
  data_->Delete();
}

void TGroupDataSet::Post() {
  data_->Post();
}

void TGroupDataSet::Cancel() {
  data_->Cancel();
}

TField* TGroupDataSet::FieldByName(const std::string& name) {
  return data_->FieldByName(name);
}

void TGroupDataSet::GroupData(TStaticSet& source, const std::string& mergeTemplate) {
  data_->GroupData(source, mergeTemplate);
}

TField* TGroupDataSet::FindField(const std::string& name) {
  return data_->FindField(name);
}

bool TGroupDataSet::Locate(const std::string& fields, const Variant& values,
                           TLocateOptions options) {
  return data_->Locate(fields, values, options);
}

// ---- Copies ---------------------------------------------------------------------------------

namespace Ugroupdataset {

// Adds to the columns the target already has, so a target being rebuilt is cleared first. Callers
// do this before opening it.
void CopyFieldDefs(const TStaticSet& source, TStaticSet& target) {
  for (int i = 0; i < source.FieldCount(); ++i)
    target.AddField(source.Fields(i)->CloneDefinition());
}

// Callers must finish a batch with EndAppendRaw on the target. Columns are matched by name, and
// those the target lacks are dropped.
TRecordBuffer CopyRecord(const TStaticSet& source, TRecordBuffer record, TStaticSet& target) {
  TRecordBuffer copy = target.AppendRecordRaw();
  const TRelation& from = source.Relation();
  const TRelation& to = target.Relation();
  for (int i = 0; i < from.SectorCount(); ++i) {
    const TSector* s = from.GetSector(i);
    // A null column is skipped and keeps the state of a newly appended record.
    if (s->BufIsNull(record)) continue;
    // Same layout: a straight slot copy; otherwise by name.
    const TSector* t = i < to.SectorCount() && Text::SameText(to.GetSector(i)->Name(), s->Name())
                           ? to.GetSector(i)
                           : to.FindSector(s->Name());
    if (t) t->SetBufVariant(copy, s->GetBufVariant(record));
  }
  return copy;
}

// Unlike a walk over the relation, this follows the cursor, so a range on the source limits what
// is copied.
void CopyVisibleRecords(TStaticSet& source, TStaticSet& target) {
  const TRecordHandle saved = source.GetBookmark();
  source.First();
  while (!source.Eof()) {
    CopyRecord(source, source.CurrentRecord(), target);
    source.Next();
  }
  target.EndAppendRaw();
  // The walk leaves the source at its end; the earlier position is restored when it still exists.
  if (saved && source.BookmarkValid(saved)) source.GotoBookmark(saved);
}

}  // namespace Ugroupdataset
