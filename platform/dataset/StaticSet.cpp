#include "platform/dataset/StaticSet.h"
#include "platform/dataset/DataGeneration.h"
#include "platform/dataset/RecordBlocks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "platform/core/Text.h"
#include "platform/dataset/DataText.h"
#include "platform/dataset/Expr.h"

namespace {

constexpr uint32_t kRequiredCheck = 0x20;

//! Sets a variable for a scope and puts its value back when the scope ends, thrown out or not.
template <class T>
class TScopedValue {
 public:
  TScopedValue(T& target, T value) : target_(target), saved_(std::exchange(target, value)) {}
  ~TScopedValue() { target_ = saved_; }
  TScopedValue(const TScopedValue&) = delete;
  TScopedValue& operator=(const TScopedValue&) = delete;

 private:
  T& target_;
  T saved_;
};

uint8_t StatusBit(uint8_t status) {
  switch (status) {
    case usModified:
      return rtModified;
    case usInserted:
      return rtInserted;
    case usDeleted:
      return rtDeleted;
    default:
      return rtUnmodified;
  }
}

std::vector<std::string> SplitNames(const std::string& names) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= names.size()) {
    size_t end = names.find(';', start);
    if (end == std::string::npos) end = names.size();
    std::string item = names.substr(start, end - start);
    size_t b = item.find_first_not_of(" \t"), e = item.find_last_not_of(" \t");
    if (b != std::string::npos) out.push_back(item.substr(b, e - b + 1));
    start = end + 1;
  }
  return out;
}

bool IsCurrency(const TSector* s) {
  return s->Field() && (s->Field()->DataType() == ftCurrency || s->Field()->DataType() == ftBCD);
}

}  // namespace

TStaticSet::TStaticSet(IInterface* owner) : owner_(owner) {}

TStaticSet::~TStaticSet() {
  destroying_ = true;  // no handler sees a set being destroyed
  try {
    Close();
  } catch (...) {
  }
  for (auto& f : fields_) {
    f->dataSet_ = nullptr;
    f->sector_ = nullptr;
  }
  FieldsChanged();
  for (IDataLink* link : std::exchange(links_, {})) {
    try {
      link->DataSetDestroying(*this);
    } catch (...) {
    }
  }
}

[[noreturn]] void TStaticSet::Fail(const std::string& message) const {
  throw EDataSetError(name_, message);
}

void TStaticSet::CheckActive() const {
  if (!Active()) Fail("Набор данных закрыт");
}

void TStaticSet::CheckInactive(const char* operation) const {
  if (Active())
    throw EDataSetError(name_, "Операция невозможна на открытом наборе данных", operation);
}

// --- Field definitions ---

TField* TStaticSet::CreateField(const std::string& name, TFieldType type, int size) {
  return AddField(CreateFieldOfType(name, type, size));
}

void TStaticSet::CheckNewField(const Ref<TField>& field) const {
  if (!field) Fail("Пустое поле");
  if (FindField(field->FieldName())) Fail("Поле \"" + field->FieldName() + "\" уже существует");
  if (field->dataSet_ && field->dataSet_ != this)
    Fail("Поле \"" + field->FieldName() + "\" принадлежит другому набору данных");
}

bool TStaticSet::AddFieldInPlace(const Ref<TField>& field) {
  if (!Active()) return AddField(field) != nullptr;
  CheckNewField(field);
  if (state_ != dsBrowse || UpdatesPending()) return false;
  TSector column;
  column.name_ = field->fieldName_;
  column.kind_ = field->ColumnKind();
  column.dataType_ = field->DataType();
  column.dataSize_ = field->DataSize();
  column.field_ = field.get();
  if (!relation_.AppendColumn(std::move(column))) return false;
  field->dataSet_ = this;
  field->index_ = static_cast<int>(fields_.size());
  fields_.push_back(field);
  if (fieldIndexValid_ && (fieldIndexShared_ || !fieldIndex_->Add(field->index_, FieldNameAt())))
    fieldIndexValid_ = false;
  field->sector_ = &relation_.sectors_.back();
  FieldsChanged();
  return true;
}

TField* TStaticSet::AddField(const Ref<TField>& field) {
  CheckInactive("AddField");
  CheckNewField(field);
  field->dataSet_ = this;
  field->index_ = static_cast<int>(fields_.size());
  fields_.push_back(field);
  // A built name index takes the new field: its name is new (refused above), so adding field
  // after field does not rebuild the index for each one, until the index fills.
  if (fieldIndexValid_ && (fieldIndexShared_ || !fieldIndex_->Add(field->index_, FieldNameAt())))
    fieldIndexValid_ = false;
  FieldsChanged();
  return field.get();
}

void TStaticSet::ReserveFields(size_t count) {
  fields_.reserve(count);
  if (count >= kFieldIndexFrom) BuildFieldIndex(count);
}

void TStaticSet::BuildFieldIndex(size_t expected) const {
  if (!fieldIndex_ || fieldIndexShared_) fieldIndex_ = std::make_shared<TNameIndex>();
  fieldIndexShared_ = false;
  fieldIndex_->Build(fields_.size(), FieldNameAt(), expected);
  fieldIndexValid_ = true;
}

void TStaticSet::ShareFieldIndex() {
  if (fields_.size() < kFieldIndexFrom) return;
  // Names spelt alike are one copy: the copies' addresses in order name the list. The table
  // holds the names it is keyed by, so an address in it is never another name's.
  struct TShared {
    std::vector<TSharedText> Names;
    std::shared_ptr<TNameIndex> Index;
  };
  static std::mutex guard;
  static auto* shared = new std::map<std::vector<const void*>, TShared>;
  constexpr size_t kMaxShared = 4096;  // layouts are few; past this, sets keep their own
  std::vector<const void*> key(fields_.size());
  for (size_t i = 0; i < fields_.size(); ++i) key[i] = fields_[i]->fieldName_.Identity();
  std::lock_guard lock(guard);
  if (auto it = shared->find(key); it != shared->end()) {
    fieldIndex_ = it->second.Index;
    fieldIndexShared_ = fieldIndexValid_ = true;
    return;
  }
  if (shared->size() >= kMaxShared) return;
  if (!fieldIndexValid_ || fieldIndexShared_) BuildFieldIndex(0);
  TShared entry{{}, fieldIndex_};
  entry.Names.reserve(fields_.size());
  for (const auto& f : fields_) entry.Names.push_back(f->fieldName_);
  shared->emplace(std::move(key), std::move(entry));
  fieldIndexShared_ = true;
}

void TStaticSet::ClearFields() {
  CheckInactive("ClearFields");
  for (auto& f : fields_) {
    f->dataSet_ = nullptr;
    f->index_ = -1;
  }
  fields_.clear();
  // A field made later may stand where a cleared one stood: no order is left behind for it.
  valueOrders_.clear();
  fieldIndexValid_ = false;
  FieldsChanged();
}

Ref<TField> TStaticSet::DetachField(std::string_view name) {
  CheckInactive("DetachField");
  TField* f = FieldByName(name);
  Ref<TField> kept(f);
  fields_.erase(fields_.begin() + f->index_);
  valueOrders_.erase(f);
  fieldIndexValid_ = false;
  FieldsChanged();
  f->dataSet_ = nullptr;
  f->index_ = -1;
  for (size_t i = 0; i < fields_.size(); ++i) fields_[i]->index_ = static_cast<int>(i);
  return kept;
}

void TStaticSet::SetParam(const std::string& name, const Variant& value) {
  paramKinds_.erase(Datatext::Upper(name));
  for (auto& [key, v] : params_)
    if (Datatext::SameFolded(key, name)) {
      v = value;
      return;
    }
  params_[name] = value;
}

void TStaticSet::SetParamSQL(const std::string& name, const std::string& text) {
  SetParam(name, Variant(text));
  paramKinds_[Datatext::Upper(name)] = pkSqlText;
}

void TStaticSet::SetParamIdent(const std::string& name, const std::string& identifier) {
  SetParam(name, Variant(identifier));
  paramKinds_[Datatext::Upper(name)] = pkIdentifier;
}

TStaticSet::TParamKind TStaticSet::ParamKind(const std::string& name) const {
  const auto it = paramKinds_.find(Datatext::Upper(name));
  return it == paramKinds_.end() ? pkValue : it->second;
}

Variant TStaticSet::GetParam(const std::string& name) const {
  for (const auto& [key, v] : params_)
    if (Datatext::SameFolded(key, name)) return v;
  return Variant();
}

TField* TStaticSet::FindField(std::string_view name) const {
  if (fields_.size() < kFieldIndexFrom) {
    for (const auto& f : fields_)
      if (Datatext::SameFolded(f->FieldName(), name)) return f.get();
    return nullptr;
  }
  // The first field of a name wins, as the walk above finds it. Most look-ups spell a name as
  // its field does, and find it without folding it (folding a name cost a twentieth of a save's
  // time).
  if (!fieldIndexValid_) BuildFieldIndex(0);
  const int at = fieldIndex_->Find(name, FieldNameAt());
  return at < 0 ? nullptr : fields_[at].get();
}

TField* TStaticSet::FieldByName(std::string_view name) const {
  if (TField* f = FindField(name)) return f;
  throw EDataSetError(name_, "Поле \"" + std::string(name) + "\" не найдено", "FieldByName");
}

std::string TStaticSet::FieldText(std::string_view name) const {
  TField* field = FindField(name);
  return field && !field->IsNull() ? field->AsString() : std::string();
}

TField* TStaticSet::Fields(int index) const {
  if (index < 0 || index >= FieldCount()) throw EIndexOutOfBoundsException(name_, index, "Fields");
  return fields_[index].get();
}

// --- Open and close ---

void TStaticSet::BindFields() {
  std::vector<TSector> sectors(fields_.size());
  for (size_t i = 0; i < fields_.size(); ++i) {
    TField& f = *fields_[i];
    TSector& s = sectors[i];
    s.name_ = f.fieldName_;
    s.kind_ = f.ColumnKind();
    s.dataType_ = f.DataType();
    s.dataSize_ = f.DataSize();
    s.field_ = &f;
  }
  relation_.ownerName_ = name_;
  relation_.owner_ = this;
  relation_.Define(std::move(sectors));
  for (int i = 0; i < FieldCount(); ++i) fields_[i]->sector_ = &relation_.sectors_[i];
  ShareFieldIndex();
  FieldsChanged();
  MakeScratch();
}

void TStaticSet::MakeScratch() {
  scratch_ = relation_.NewBuffer(usUnmodified);
  // A value is converted and checked here before it goes to its record: no record moves.
  relation_.aside_ = scratch_;
}

void TStaticSet::FreeScratch() {
  if (!scratch_) return;
  relation_.aside_ = nullptr;
  relation_.FreeBuffer(std::exchange(scratch_, nullptr));
}

void TStaticSet::UnbindFields() {
  for (auto& f : fields_) f->sector_ = nullptr;
  FieldsChanged();
}

namespace Udataset {

namespace {
std::atomic<uint64_t> dataGeneration{1};
}

uint64_t DataGeneration() {
  return dataGeneration.load(std::memory_order_relaxed);
}

void DataChanged() {
  dataGeneration.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace Udataset

void TStaticSet::OpenEmpty() {
  if (Active()) return;
  BindFields();
  SetState(dsBrowse);
  viewIsLayout_ = true;
  view_.clear();
  synced_ = 0;
  cursor_ = -1;
  bof_ = eof_ = true;
  rangeActive_ = false;
}

const std::string& TStaticSet::GetSQLScript() const {
  static const std::string none;
  return sql_ ? *sql_ : none;
}

void TStaticSet::SetSQL(std::string script) {
  sql_ = script.empty() ? nullptr : std::make_shared<const std::string>(std::move(script));
}

void TStaticSet::Open() {
  if (Active()) return;
  Operation(false, 1);
  try {
    Ref<IDataSetLoader> loader = Supports<IDataSetLoader>(queryManager_);
    // Held while the loader reads it: the loader may set the set's script anew.
    const std::shared_ptr<const std::string> script = sql_;
    bool loaded = loader && script && !script->empty();
    if (loaded) loader->LoadDataSet(*this, *script, params_);
    OpenEmpty();
    if (loaded) {
      // The pump hook and the calculated fields, for every loaded record in load order.
      view_.clear();
      viewIsLayout_ = true;
      synced_ = 0;
      cursor_ = -1;
      std::vector<TRecordBuffer> loadedRows = relation_.records_;
      for (size_t i = 0; i < loadedRows.size(); ++i)
        PumpRecord(loadedRows[i], static_cast<int>(i), static_cast<int>(loadedRows.size()));
    }
    ResolveIndex();
    if (!filterText_.empty())
      filter_ = std::make_unique<Parsers::TCompiledFilter>(*this, filterText_);
    if (!index_.empty()) SortLayout();
    orderDirty_ = false;
    RebuildView(nullptr, true);
  } catch (...) {
    Close();
    throw;
  }
  DataEvent(9);
  DataEvent(2);
  Operation(true, 1);
  DoAfterScroll();
}

void TStaticSet::Close() {
  bool wasActive = Active();
  if (wasActive) Operation(false, 2);
  if (state_ == dsInsert || state_ == dsEdit) DropEdit();
  FreeLog();
  views_.clear();
  filter_.reset();
  view_.clear();
  viewIsLayout_ = true;
  cursor_ = -1;
  bof_ = eof_ = true;
  rangeActive_ = false;
  index_.clear();
  FreeScratch();
  const bool heldRecords = relation_.RecordCount() > 0;
  relation_.ClearRecords();
  relation_.records_.shrink_to_fit();
  // A set closing with records gives the memory back; a set cleared or destroyed leaves its
  // blocks for the next fills.
  if (heldRecords && !destroying_) Recordblocks::ReleaseKept();
  UnbindFields();
  partial_ = false;
  SetState(dsInactive);
  if (wasActive) {
    DataEvent(2);
    Operation(true, 2);
  }
}

void TStaticSet::Reopen() {
  Close();
  Open();
}

void TStaticSet::Clear() {
  CheckActive();
  Operation(false, 6);
  if (state_ == dsInsert || state_ == dsEdit) DropEdit();
  SetState(dsBrowse);
  SyncAppended();
  if (viewIsLayout_) {
    // Everything is visible: drop it all at once.
    view_.clear();
    FreeLog();
    // The value buffer is made again after the records are gone: with no buffer held besides
    // them the layout drops its pool whole, and the next fill gets rooms learnt afresh instead of
    // the freed records' (too small once a merge has added columns).
    FreeScratch();
    relation_.ClearRecords();
    MakeScratch();
    synced_ = 0;
  } else {
    RemoveRecords(std::vector<TRecordBuffer>(view_.begin(), view_.end()));
  }
  RebuildView(nullptr, true);
  DataEvent(2);
  Operation(true, 6);
  DoAfterScroll();
}

void TStaticSet::ClearHide() {
  CheckActive();
  if (state_ == dsInsert || state_ == dsEdit) DropEdit();
  SyncAppended();
  if (!viewIsLayout_) {
    std::unordered_map<TRecordBuffer, bool> shown;
    for (TRecordBuffer r : view_) shown.emplace(r, true);
    std::vector<TRecordBuffer> hidden;
    for (TRecordBuffer r : relation_.records_)
      if (!shown.count(r)) hidden.push_back(r);
    RemoveRecords(hidden);
  }
  RebuildView(CurrentRecord(), false);
  DataEvent(2);
}

void TStaticSet::RemoveRecords(const std::vector<TRecordBuffer>& records) {
  if (records.empty()) return;
  std::unordered_map<TRecordBuffer, bool> leaving;
  for (TRecordBuffer r : records) leaving.emplace(r, true);
  // Their pending changes go with them (no log entries are made).
  for (int i = ChangeCount() - 1; i >= 0; --i)
    if (leaving.count(log_[i].Record)) DropChange(i);
  auto& recs = relation_.records_;
  recs.erase(std::remove_if(recs.begin(), recs.end(),
                            [&](TRecordBuffer r) { return leaving.count(r) != 0; }),
             recs.end());
  for (TRecordBuffer r : records) relation_.FreeBuffer(r);
  synced_ = recs.size();
  view_.clear();
  viewIsLayout_ = true;
  cursor_ = -1;
}

// --- Loading ---

TRecordBuffer TStaticSet::AppendRecordRaw(TUpdateStatus status) {
  CheckActive();
  TRecordBuffer r = relation_.AppendRecord(status);
  if (!index_.empty()) orderDirty_ = true;
  return r;
}

void TStaticSet::EndAppendRaw() {
  CheckActive();
  Udataset::DataChanged();
  bool hadRecord = CurrentRecord() != nullptr;
  SyncAppended();
  if (!hadRecord) First();
}

void TStaticSet::ShowArrived() {
  CheckActive();
  Udataset::DataChanged();
  SyncAppended();
  NotifyLinks(11);
}

void TStaticSet::EndLoad(size_t from) {
  CheckActive();
  const auto& recs = relation_.records_;
  if (from > recs.size()) from = recs.size();
  if (OnPumpRecord || OnCalcFields) {
    // The hook may drop records: walk a copy of the loaded ones.
    const std::vector<TRecordBuffer> loaded(recs.begin() + from, recs.end());
    const int count = static_cast<int>(loaded.size());
    try {
      for (int i = 0; i < count; ++i) PumpRecord(loaded[i], i, count);
    } catch (...) {
      // A hook refused to go on: the records loaded so far stay, as with any other load.
      SyncAppended();
      RebuildView(CurrentRecord(), false);
      throw;
    }
  }
  relation_.keysChanged_ = true;  // records at the end need not be in index order
  if (!index_.empty()) orderDirty_ = true;
  // What the loaded records need is known now: the next data set of this layout (the detail of
  // the next header record) gives its records that room from the start.
  if (recs.size() > from) relation_.LearnRoom();
  SyncAppended();
  RebuildView(CurrentRecord(), false);
  DataEvent(2);
}

void TStaticSet::SyncAppended() {
  const auto& recs = relation_.records_;
  if (synced_ > recs.size()) synced_ = recs.size();
  if (synced_ == recs.size()) return;
  bool needView = !viewIsLayout_;
  if (!needView && (updateRecordTypes_ & 15) != 15)
    for (size_t i = synced_; i < recs.size(); ++i)
      if (!(StatusBit(recs[i]->Header.UpdateStatus) & updateRecordTypes_)) needView = true;
  if (needView && viewIsLayout_) {
    // A hidden status arrived: the view stops being the layout itself.
    view_.assign(recs.begin(), recs.begin() + synced_);
    viewIsLayout_ = false;
  }
  if (!viewIsLayout_) {
    std::vector<TRecordBuffer> added;
    for (size_t i = synced_; i < recs.size(); ++i)
      if (IsVisible(recs[i])) added.push_back(recs[i]);
    view_.insert(view_.end(), added.begin(), added.end());
  }
  synced_ = recs.size();
}

void TStaticSet::AppendCopies(const std::vector<std::pair<const TSector*, const TSector*>>& pairs,
                              const std::vector<TRecordBuffer>& rows, TUpdateStatus status) {
  // Same kinds copy their slots; others convert through Variant. When every column is paired
  // with the source's column in the same place and the source holds its values in the same
  // slots, a record's values are copied whole.
  bool logged = cachedUpdates_ && status != usUnmodified;
  bool whole = !rows.empty() && pairs.size() == relation_.sectors_.size();
  for (size_t i = 0; whole && i < pairs.size(); ++i)
    whole = pairs[i].first->Index() == static_cast<int>(i) &&
            pairs[i].second->Index() == static_cast<int>(i);
  const TRelation* source = whole && !pairs.empty() ? pairs[0].second->relation_ : nullptr;
  whole = source && relation_.SameSlots(*source);
  const std::vector<std::pair<const TSector*, const TSector*>> noPairs;
  const auto& copied = whole ? noPairs : pairs;
  const bool hooked = OnPumpRecord || OnCalcFields;  // only hooks hear the rows one by one
  relation_.ReserveRecords(rows.size());
  int index = 0;
  for (TRecordBuffer from : rows) {
    TRecordBuffer to = AppendRecordRaw(status);
    if (whole) relation_.CopyValues(to, *source, from);
    for (const auto& [dst, src] : copied) {
      if (src->BufIsNull(from)) continue;
      if (src->Kind() == dst->Kind() && src->dataType_ == dst->dataType_)
        dst->CopyFrom(to, *src, from);
      else
        dst->SetBufVariant(to, src->GetBufVariant(from));
    }
    if (logged) {
      TRecordBuffer old = relation_.NewBuffer(usUnmodified);
      if (status != usInserted) relation_.CopyValues(old, to);
      AddChange(to, old);
    }
    if (hooked) PumpRecord(to, index, static_cast<int>(rows.size()));
    ++index;
  }
  EndAppendRaw();
  DataEvent(2);
}

void TStaticSet::PumpData(TStaticSet& source, TUpdateStatus status) {
  CheckBrowseMode();
  if (&source == this) Fail("Набор данных не может быть источником для самого себя");
  source.CheckActive();
  // Column pairs by name; same kinds copy their slots, others convert through Variant.
  std::vector<std::pair<const TSector*, const TSector*>> pairs;
  for (const TSector& dst : relation_.sectors_)
    if (const TSector* src = source.relation_.FindSector(dst.Name())) pairs.emplace_back(&dst, src);
  source.SyncAppended();
  // Only this set's hooks could change the source's rows while they are copied: without them the
  // copy reads the source's view as it is.
  if (!OnPumpRecord && !OnCalcFields) return AppendCopies(pairs, source.view(), status);
  std::vector<TRecordBuffer> rows(source.view().begin(), source.view().end());
  AppendCopies(pairs, rows, status);
}

bool TStaticSet::CallPumpHook(TRecordBuffer record, int index, int count) {
  if (!OnPumpRecord || !EventsEnabled(evRecordHooks) || destroying_) return true;
  TScopedValue<TRecordBuffer> current(testing_, record);
  TScopedValue<bool> pumping(pumping_, true);
  return OnPumpRecord.Code(OnPumpRecord.Data, *this, relation_.HandleOf(record), index, count);
}

bool TStaticSet::PumpRecord(TRecordBuffer record, int index, int count) {
  if (CallPumpHook(record, index, count)) {
    CalcRecord(record);
    return true;
  }
  RemoveRecord(record);
  return false;
}

void TStaticSet::PumpMappedData(TStaticSet& source, const std::string& mapping, int count,
                                TUpdateStatus status) {
  CheckBrowseMode();
  if (&source == this) Fail("Набор данных не может быть источником для самого себя");
  source.CheckActive();
  std::vector<std::pair<const TSector*, const TSector*>> pairs;
  std::vector<const TSector*> named;
  bool othersToo = true;
  for (const std::string& raw : SplitNames([&] {
         std::string m = mapping;
         std::replace(m.begin(), m.end(), ',', ';');
         return m;
       }())) {
    size_t eq = raw.find('=');
    std::string dst = raw.substr(0, eq), src = eq == std::string::npos ? dst : raw.substr(eq + 1);
    auto trim = [](std::string t) {
      size_t b = t.find_first_not_of(' '), e = t.find_last_not_of(' ');
      return b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
    };
    dst = trim(dst);
    src = trim(src);
    if (dst == "*" && src == "-") {
      othersToo = false;  // "*=-" ends the list: nothing else is copied
      break;
    }
    TSector* d = relation_.SectorByName(dst);
    pairs.emplace_back(d, source.relation_.SectorByName(src));
    named.push_back(d);
  }
  if (othersToo)
    for (const TSector& d : relation_.sectors_)
      if (std::find(named.begin(), named.end(), &d) == named.end())
        if (const TSector* s = source.relation_.FindSector(d.Name())) pairs.emplace_back(&d, s);
  source.SyncAppended();
  std::vector<TRecordBuffer> rows(source.view().begin(), source.view().end());
  if (count >= 0 && static_cast<size_t>(count) < rows.size()) rows.resize(count);
  AppendCopies(pairs, rows, status);
}

void TStaticSet::AssignFields(const TStaticSet& source, const std::string& fieldList) {
  Close();
  std::vector<Ref<TField>> copies;
  if (fieldList.empty()) {
    for (const auto& f : source.fields_) copies.push_back(f->CloneDefinition());
  } else {
    std::string list = fieldList;
    std::replace(list.begin(), list.end(), ',', ';');
    for (const std::string& name : SplitNames(list))
      copies.push_back(source.FieldByName(name)->CloneDefinition());
  }
  ClearFields();
  for (const auto& f : copies) AddField(f);
}

void TStaticSet::Assign(TStaticSet& source) {
  if (&source == this) return;
  AssignFields(source);
  Open();
  PumpData(source, usUnmodified);
  First();
}

// --- Visibility ---

bool TStaticSet::FilterOn() const {
  return filtered_ && (filter_ || onFilterRecord_);
}

// A view is built by asking this of every record: the filter text is asked directly, the
// record-filter handler only when there is one.
bool TStaticSet::IsVisible(TRecordBuffer buf) {
  if (!(StatusBit(buf->Header.UpdateStatus) & updateRecordTypes_)) return false;
  if (rangeActive_ && !PassesRange(buf)) return false;
  if (!filtered_) return true;
  if (buf == posted_.Record) return posted_.Passes;
  if (filter_ && !filter_->Accepts(buf, caseSensitive_, compareValues_ ? &compareValues_ : nullptr))
    return false;
  return !onFilterRecord_ || AcceptedByFilter(buf, false, true);
}

bool TStaticSet::PassesFilter(TRecordBuffer buf) {
  return AcceptedByFilter(buf, true, true);
}

bool TStaticSet::AcceptedByFilter(TRecordBuffer buf, bool text, bool handler) {
  if (text && filter_ &&
      !filter_->Accepts(buf, caseSensitive_, compareValues_ ? &compareValues_ : nullptr))
    return false;
  if (handler && onFilterRecord_) {
    bool accept = true;
    TScopedValue<TRecordBuffer> current(testing_, buf);
    onFilterRecord_.Code(onFilterRecord_.Data, *this, accept);
    return accept;
  }
  return true;
}

bool TStaticSet::PassesRange(TRecordBuffer buf) const {
  if (rangeEmpty_) return false;
  for (size_t i = 0; i < rangeLow_.size(); ++i) {
    const IndexKey& k = index_[i];
    if (CompareIndexValue(k, buf, rangeLow_[i]) < 0) return false;
    if (CompareIndexValue(k, buf, rangeHigh_[i]) > 0) return false;
  }
  return true;
}

void TStaticSet::RebuildView(TRecordBuffer keep, bool toFirst) {
  const auto& recs = relation_.records_;
  synced_ = recs.size();
  std::vector<TRecordBuffer> fresh;
  bool asLayout = false;
  if (!rangeActive_ && !FilterOn()) {
    asLayout = true;
    if ((updateRecordTypes_ & 15) != 15)
      for (TRecordBuffer r : recs)
        if (!(StatusBit(r->Header.UpdateStatus) & updateRecordTypes_)) {
          asLayout = false;
          break;
        }
  }
  if (!asLayout) {
    size_t from = 0, to = recs.size();
    if (rangeActive_) RangeBounds(from, to);
    fresh.reserve(to - from);
    for (size_t i = from; i < to; ++i)
      if (IsVisible(recs[i])) fresh.push_back(recs[i]);
  }
  view_.swap(fresh);
  viewIsLayout_ = asLayout;
  if (asLayout) view_.clear();
  int pos = -1;
  if (keep && !toFirst) pos = PositionInView(keep);
  if (pos >= 0) {
    cursor_ = pos;
    bof_ = eof_ = false;
  } else {
    cursor_ = view().empty() ? -1 : 0;
    bof_ = true;
    eof_ = view().empty();
  }
}

int TStaticSet::PositionInView(TRecordBuffer buf) const {
  const auto& v = view();
  // The record at the cursor or the next one: whoever walks the records in their order (an
  // action moving every row of a layer) finds each at once instead of by a search from the top.
  // Asked first: in a long run of equal keys the search below walks the run to the record.
  for (int at : {cursor_, cursor_ + 1})
    if (at >= 0 && at < static_cast<int>(v.size()) && v[at] == buf) return at;
  if (buf && !index_.empty() && !OrderDirty() && synced_ == relation_.records_.size() &&
      relation_.IsLive(buf)) {
    // The view is in index order: search the run of equal keys, then the record in it.
    auto it = std::lower_bound(v.begin(), v.end(), buf, [this](TRecordBuffer a, TRecordBuffer b) {
      return CompareRecords(a, b) < 0;
    });
    for (; it != v.end() && CompareRecords(*it, buf) == 0; ++it)
      if (*it == buf) return static_cast<int>(it - v.begin());
  }
  auto it = std::find(v.begin(), v.end(), buf);
  return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

void TStaticSet::Refilter() {
  CheckActive();
  RebuildView(CurrentRecord(), false);
  NotifyLinks(2);
}

void TStaticSet::RefilterRange(int from, int to) {
  CheckActive();
  SyncAppended();
  const auto& recs = relation_.records_;
  const size_t end = std::min(static_cast<size_t>(std::max(to, 0)), recs.size());
  const size_t begin = std::min(static_cast<size_t>(std::max(from, 0)), end);
  // The view is a subsequence of the layout: while the layout is in index order, the part of the
  // view standing for the range is found by two binary searches and replaced alone.
  if (viewIsLayout_ || index_.empty() || OrderDirty()) return Refilter();
  TRecordBuffer keep = CurrentRecord();
  auto before = [this](TRecordBuffer a, TRecordBuffer b) { return LayoutBefore(a, b); };
  const auto first = begin < recs.size()
                         ? std::lower_bound(view_.begin(), view_.end(), recs[begin], before)
                         : view_.end();
  const auto last =
      end < recs.size() ? std::lower_bound(first, view_.end(), recs[end], before) : view_.end();
  std::vector<TRecordBuffer> fresh;
  for (size_t i = begin; i < end; ++i)
    if (IsVisible(recs[i])) fresh.push_back(recs[i]);
  view_.insert(view_.erase(first, last), fresh.begin(), fresh.end());
  const int pos = keep ? PositionInView(keep) : -1;
  if (pos >= 0) {
    cursor_ = pos;
    bof_ = eof_ = false;
  } else {
    cursor_ = view_.empty() ? -1 : 0;
    bof_ = true;
    eof_ = view_.empty();
  }
  NotifyLinks(2);
}

// --- Cursor ---

TUpdateStatus TStaticSet::UpdateStatus() const {
  TRecordBuffer r = ActiveBuffer();
  if (state_ == dsInsert) return usInserted;
  return r ? TRelation::UpdateStatusOf(r) : usUnmodified;
}

TRecordBuffer TStaticSet::OldBuffer() const {
  if (state_ == dsInsert) return nullptr;
  return OldImageOf(CurrentRecord());
}

void TStaticSet::CheckBrowseMode() {
  CheckActive();
  if (state_ == dsEdit || state_ == dsInsert) Post();
}

void TStaticSet::DoAfterScroll() {
  if (AfterScroll && !destroying_ && updateCount_ == 0 && EventsEnabled(evAfterScroll))
    AfterScroll.Code(AfterScroll.Data, *this);
}

void TStaticSet::Operation(bool after, int code) {
  // A filter, a range or a write to the database changes what the set shows or holds; the other
  // record changes are told as data events.
  if (after && (code == 10 || code == 13 || code == 14)) Udataset::DataChanged();
  const TOperationEvent& e = after ? AfterOperation : BeforeOperation;
  if (e && !destroying_ && EventsEnabled(evOperations)) e.Code(e.Data, *this, code);
}

void TStaticSet::DataEvent(int code) {
  Udataset::DataChanged();  // told or not, the records may have changed
  if (destroying_ || !EventsEnabled(evDataEvents)) return;
  // A hook may remove itself (or others) while being called: walk a copy.
  std::vector<TOperationEvent> hooks = dataHooks_;
  for (const TOperationEvent& h : hooks) h.Code(h.Data, *this, code);
  NotifyLinks(code);
}

void TStaticSet::SetState(TDataSetState state) {
  if (state == state_) return;
  state_ = state;
  if (state != dsEdit && state != dsInsert) {
    relation_.unplaced_ = nullptr;
    relation_.unplacedKeysChanged_ = false;
  }
  if (destroying_ || links_.empty()) return;
  std::vector<IDataLink*> links = links_;
  for (IDataLink* link : links)
    if (std::find(links_.begin(), links_.end(), link) != links_.end())
      link->DataSetStateChanged(*this);
}

void TStaticSet::NotifyLinks(int code) {
  if (destroying_ || links_.empty() || !EventsEnabled(evDataEvents) || updateCount_ > 0 ||
      controlsDisabled_ > 0)
    return;
  // A view may detach itself while being told: walk a copy, skipping views gone meanwhile.
  std::vector<IDataLink*> links = links_;
  for (IDataLink* link : links)
    if (std::find(links_.begin(), links_.end(), link) != links_.end())
      link->DataSetEvent(*this, code);
}

void TStaticSet::EndUpdate() {
  if (updateCount_ == 0) return;
  if (--updateCount_ == 0) NotifyLinks(2);
}

void TStaticSet::EnableControls() {
  if (controlsDisabled_ == 0) return;
  if (--controlsDisabled_ == 0) NotifyLinks(2);
}

void TStaticSet::AttachLink(IDataLink* link) {
  if (link && std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
}

void TStaticSet::DetachLink(IDataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

void TStaticSet::AddDataEventHook(TOperationEvent hook) {
  if (hook) dataHooks_.push_back(hook);
}

void TStaticSet::RemoveDataEventHook(TOperationEvent hook) {
  auto it = std::find(dataHooks_.begin(), dataHooks_.end(), hook);
  if (it != dataHooks_.end()) dataHooks_.erase(it);
}

void TStaticSet::DisableEvents(std::initializer_list<int> kinds) {
  for (int k : kinds)
    if (k >= 1 && k <= 5) ++disabled_[k];
}

void TStaticSet::EnableEvents(std::initializer_list<int> kinds) {
  for (int k : kinds)
    if (k >= 1 && k <= 5 && disabled_[k] > 0) --disabled_[k];
}

void TStaticSet::Navigate(int position, bool bof, bool eof) {
  Operation(false, 8);
  TRecordBuffer before = CurrentRecord();
  cursor_ = position;
  bof_ = bof;
  eof_ = eof;
  if (CurrentRecord() != before) CalcRecord(CurrentRecord());
  Operation(true, 8);
  DoAfterScroll();
}

void TStaticSet::CalcRecord(TRecordBuffer record) {
  if (!OnCalcFields || !record || destroying_ || calculating_) return;
  TScopedValue<TRecordBuffer> current(testing_, record);
  TScopedValue<bool> pumping(pumping_, true);  // writes go straight into the record
  TScopedValue<bool> calculating(calculating_, true);
  OnCalcFields.Code(OnCalcFields.Data, *this);
}

void TStaticSet::First() {
  CheckBrowseMode();
  Navigate(view().empty() ? -1 : 0, true, view().empty());
}

void TStaticSet::Last() {
  CheckBrowseMode();
  Navigate(static_cast<int>(view().size()) - 1, view().empty(), true);
}

int TStaticSet::MoveBy(int distance) {
  CheckBrowseMode();
  int n = static_cast<int>(view().size());
  if (n == 0) {
    bof_ = eof_ = true;
    return 0;
  }
  int target = cursor_ + distance;
  if (target >= n) {
    int moved = n - 1 - cursor_;
    if (moved == 0) {
      eof_ = true;  // already on the last record: only the end is reached
      return 0;
    }
    Navigate(n - 1, false, true);
    return moved;
  }
  if (target < 0) {
    int moved = -cursor_;
    if (moved == 0) {
      bof_ = true;
      return 0;
    }
    Navigate(0, true, false);
    return moved;
  }
  if (distance != 0) Navigate(target, false, false);
  return distance;
}

void TStaticSet::Next() {
  MoveBy(1);
}
void TStaticSet::Prior() {
  MoveBy(-1);
}

int TStaticSet::RecNo() const {
  if (state_ == dsInsert) return 0;
  return CurrentRecord() ? cursor_ + 1 : 0;
}

void TStaticSet::SetRecNo(int recNo) {
  CheckBrowseMode();
  int n = static_cast<int>(view().size());
  if (recNo < 1 || recNo > n) return;
  Navigate(recNo - 1, false, false);
}

// --- Bookmarks ---

TRecordHandle TStaticSet::GetBookmark() const {
  return relation_.HandleOf(CurrentRecord());
}

bool TStaticSet::BookmarkValid(TRecordHandle bookmark) const {
  TRecordBuffer r = relation_.FindByHandle(bookmark);
  return r && PositionInView(r) >= 0;
}

void TStaticSet::GotoBookmark(TRecordHandle bookmark) {
  CheckBrowseMode();
  TRecordBuffer r = relation_.FindByHandle(bookmark);
  int pos = r ? PositionInView(r) : -1;
  if (pos < 0) Fail("Запись не найдена");
  Navigate(pos, false, false);
}

bool TStaticSet::GotoRecord(TRecordBuffer buf) {
  CheckBrowseMode();
  if (!relation_.IsLive(buf)) return false;
  int pos = PositionInView(buf);
  if (pos < 0) return false;
  Navigate(pos, false, false);
  return true;
}

// --- Editing ---

void TStaticSet::StartNew() {
  CheckBrowseMode();
  if (readOnly_) Fail("Набор данных только для чтения");
  Operation(false, 3);
  ForgetPost();
  editBuffer_ = relation_.NewBuffer(usInserted);
  // Out of the layout until its post places it: filling it moves nothing.
  relation_.unplaced_ = editBuffer_;
  relation_.unplacedKeysChanged_ = false;
  SetState(dsInsert);
  try {
    for (auto& f : fields_)
      if (!f->DefaultExpression().empty()) {
        std::string d = f->DefaultExpression();
        if (d.size() >= 2 && (d.front() == '\'' || d.front() == '"') && d.back() == d.front())
          d = d.substr(1, d.size() - 2);
        f->sector_->SetBufString(editBuffer_, d);
      }
    if (OnNewRecord && EventsEnabled(evRecordHooks)) OnNewRecord.Code(OnNewRecord.Data, *this);
    CalcRecord(editBuffer_);
  } catch (...) {
    DropEdit();
    throw;
  }
  modified_ = false;
  Operation(true, 3);
  DoAfterScroll();
}

void TStaticSet::Append() {
  StartNew();
}

void TStaticSet::Insert() {
  StartNew();
}

void TStaticSet::Edit() {
  CheckActive();
  if (state_ == dsEdit || state_ == dsInsert) return;
  if (readOnly_) Fail("Набор данных только для чтения");
  TRecordBuffer cur = CurrentRecord();
  if (!cur) Fail("Нет текущей записи");
  if (cur->Header.UpdateStatus == usDeleted) Fail("Запись удалена");
  Operation(false, 4);
  ForgetPost();
  editBuffer_ = relation_.NewBuffer(usUnmodified);
  // The copy kept for the post is no record of the layout: writing it moves nothing.
  const bool keysChanged = relation_.keysChanged_;
  relation_.CopyValues(editBuffer_, cur);
  relation_.keysChanged_ = keysChanged;
  // Writes to the record's keys are judged by its post: keys written with the values they had
  // leave the order as it was.
  relation_.unplaced_ = cur;
  relation_.unplacedKeysChanged_ = false;
  SetState(dsEdit);
  modified_ = false;
  Operation(true, 4);
}

void TStaticSet::CheckRequired(TRecordBuffer buf) const {
  if (!(options_ & kRequiredCheck)) return;
  for (const auto& f : fields_)
    if (f->Required() && f->FieldKind() == fkData && f->sector_->BufIsNull(buf))
      Fail("Поле \"" + f->DisplayLabel() + "\" должно иметь значение");
}

void TStaticSet::Post() {
  CheckActive();
  if (state_ != dsInsert && state_ != dsEdit) return;
  Operation(false, 7);
  CheckRequired(ActiveBuffer());
  DataEvent(5);
  // Whether the filter shows the record is decided before anything is stored: a filter that
  // fails on the record fails the post, and the edit stays pending with nothing stored.
  SyncAppended();
  TRecordBuffer posted = ActiveBuffer();
  const TPostedVerdict verdict{posted, !filtered_ || PassesFilter(posted)};
  TScopedValue<TPostedVerdict> decided(posted_, verdict);
  ForgetPost();
  if (state_ == dsInsert) {
    TRecordBuffer rec = editBuffer_;
    TRecordBuffer old = cachedUpdates_ ? relation_.NewBuffer(usUnmodified) : nullptr;
    rec->Header.UpdateStatus = cachedUpdates_ ? usInserted : usUnmodified;
    // A layout in index order stays in order: the record goes to its place, after the records
    // of equal keys as a sort puts it, so that key searches after a post need no walk. Else it
    // is appended at the end and the order marked.
    auto& recs = relation_.records_;
    const bool place =
        !index_.empty() && !OrderDirty() && synced_ == recs.size() &&
        (!viewIsLayout_ || (StatusBit(rec->Header.UpdateStatus) & updateRecordTypes_) != 0);
    if (place) {
      auto before = [this](TRecordBuffer a, TRecordBuffer b) { return LayoutBefore(a, b); };
      recs.insert(std::upper_bound(recs.begin(), recs.end(), rec, before), rec);
      if (!viewIsLayout_ && IsVisible(rec))
        view_.insert(std::upper_bound(view_.begin(), view_.end(), rec, before), rec);
      synced_ = recs.size();
    } else {
      recs.push_back(rec);
    }
    editBuffer_ = nullptr;
    if (old) AddChange(rec, old);  // an inserted record's old image is all null
    postedRecord_ = relation_.HandleOf(rec);
    SetState(dsBrowse);
    modified_ = false;
    if (!place && !index_.empty()) orderDirty_ = true;
    SyncAppended();
    // Appended at the end of the layout: most often the last of the view too.
    const auto& v = view();
    const int pos =
        !v.empty() && v.back() == rec ? static_cast<int>(v.size()) - 1 : PositionInView(rec);
    if (pos >= 0) {
      cursor_ = pos;
      bof_ = eof_ = false;
    }
  } else {
    TRecordBuffer cur = CurrentRecord();
    TRecordBuffer backup = std::exchange(editBuffer_, nullptr);
    postedRecord_ = relation_.HandleOf(cur);
    if (cachedUpdates_ && modified_ && cur->Header.UpdateStatus == usUnmodified) {
      // The values before the edit become the record's old image, and a copy of them this post's.
      cur->Header.UpdateStatus = usModified;
      postedBefore_ = relation_.NewBuffer(usUnmodified);
      const bool keysChanged = relation_.keysChanged_;  // a copy aside moves nothing
      relation_.CopyValues(postedBefore_, backup);
      relation_.keysChanged_ = keysChanged;
      AddChange(cur, backup);
    } else {
      postedBefore_ = backup;
    }
    SetState(dsBrowse);
    modified_ = false;
    // A record whose keys compare as before keeps its place (writes to key columns mark the
    // order themselves).
    if (!index_.empty() && CompareRecords(cur, backup) != 0) orderDirty_ = true;
    AfterRecordChanged(cur);
  }
  posted_ = {};  // later notifications see the filter's own answers again
  DataEvent(7);
  if (TRecordBuffer cur = CurrentRecord()) CalcRecord(cur);
  Operation(true, 7);
}

void TStaticSet::DropEdit() {
  if (state_ == dsEdit && editBuffer_) {
    if (TRecordBuffer cur = CurrentRecord()) relation_.CopyValues(cur, editBuffer_);
  }
  if (editBuffer_) relation_.FreeBuffer(editBuffer_);
  editBuffer_ = nullptr;
  SetState(dsBrowse);
  modified_ = false;
}

void TStaticSet::Cancel() {
  CheckActive();
  if (state_ != dsEdit && state_ != dsInsert) return;
  bool inserting = state_ == dsInsert;
  Operation(false, 0);
  DropEdit();
  DataEvent(7);
  Operation(true, 0);
  if (inserting) DoAfterScroll();  // the current record is the one before the insert again
}

void TStaticSet::Delete() {
  CheckActive();
  if (state_ == dsInsert) {
    DropEdit();  // the new record was never stored
    return;
  }
  if (state_ == dsEdit) DropEdit();
  if (readOnly_) Fail("Набор данных только для чтения");
  TRecordBuffer cur = CurrentRecord();
  if (!cur) Fail("Нет текущей записи");
  if (cachedUpdates_ && cur->Header.UpdateStatus == usDeleted) return;
  Operation(false, 5);
  ForgetPost();
  if (!cachedUpdates_) {
    RemoveRecord(cur);
  } else {
    switch (cur->Header.UpdateStatus) {
      case usUnmodified: {
        TRecordBuffer old = relation_.NewBuffer(usUnmodified);
        // The old image is no record of the layout: copying into it moves nothing.
        const bool keysChanged = relation_.keysChanged_;
        relation_.CopyValues(old, cur);
        relation_.keysChanged_ = keysChanged;
        cur->Header.UpdateStatus = usDeleted;
        AddChange(cur, old);
        break;
      }
      case usModified:
        cur->Header.UpdateStatus = usDeleted;  // the old image stays
        break;
      case usInserted:
        RemoveRecord(cur);  // an inserted record vanishes with its log entry
        cur = nullptr;
        break;
      default:
        break;
    }
    if (cur) AfterRecordChanged(cur);
  }
  DataEvent(2);
  Operation(true, 5);
  DoAfterScroll();
}

// --- Cached updates ---

int TStaticSet::FindChange(TRecordBuffer record) const {
  auto it = logIndex_.find(record);
  return it == logIndex_.end() ? -1 : static_cast<int>(it->second);
}

void TStaticSet::AddChange(TRecordBuffer record, TRecordBuffer old) {
  int at = FindChange(record);
  if (at >= 0) {
    // A record keeps its place in the log; only its old image is replaced.
    relation_.FreeBuffer(log_[at].Old);
    log_[at].Old = old;
    return;
  }
  logIndex_.emplace(record, log_.size());
  try {
    log_.push_back(TChange{record, old});
  } catch (...) {
    logIndex_.erase(record);
    relation_.FreeBuffer(old);
    throw;
  }
}

void TStaticSet::DropChange(int index) {
  relation_.FreeBuffer(log_[index].Old);
  logIndex_.erase(log_[index].Record);
  log_.erase(log_.begin() + index);
  for (size_t i = index; i < log_.size(); ++i) logIndex_[log_[i].Record] = i;
}

void TStaticSet::ForgetPost() {
  if (postedBefore_) relation_.FreeBuffer(std::exchange(postedBefore_, nullptr));
  postedRecord_ = 0;
}

bool TStaticSet::PostedBefore(TRecordBuffer& before) const {
  if (postedRecord_ == 0 || relation_.HandleOf(CurrentRecord()) != postedRecord_) return false;
  before = postedBefore_;
  return true;
}

void TStaticSet::FreeLog() {
  ForgetPost();
  for (const TChange& c : log_) relation_.FreeBuffer(c.Old);
  log_.clear();
  logIndex_.clear();
}

TRecordBuffer TStaticSet::ChangeRecord(int index) const {
  if (index < 0 || index >= ChangeCount())
    throw EIndexOutOfBoundsException(name_, index, "ChangeRecord");
  return log_[index].Record;
}

int TStaticSet::ChangeKind(int index) const {
  switch (UpdateStatusOf(ChangeRecord(index))) {
    case usInserted:
      return 2;
    case usDeleted:
      return 8;
    default:
      return 4;
  }
}

TRecordBuffer TStaticSet::OldImageOf(TRecordBuffer record) const {
  int at = record ? FindChange(record) : -1;
  return at < 0 ? nullptr : log_[at].Old;
}

TUpdateStatus TStaticSet::UpdateStatusOf(TRecordBuffer record) const {
  return record ? TRelation::UpdateStatusOf(record) : usUnmodified;
}

void TStaticSet::LeaveView(int position) {
  if (viewIsLayout_) {
    view_.assign(relation_.records_.begin(), relation_.records_.end());
    viewIsLayout_ = false;
  }
  view_.erase(view_.begin() + position);
  // The cursor stays on its record; when that record left, it stands on the following one
  // (the previous one at the end).
  if (cursor_ > position) --cursor_;
  if (cursor_ >= static_cast<int>(view_.size())) cursor_ = static_cast<int>(view_.size()) - 1;
  bof_ = eof_ = view_.empty();
}

void TStaticSet::AfterRecordChanged(TRecordBuffer record) {
  SyncAppended();
  // The record changed is most often the current one: its place is known without a search.
  const auto& v = view();
  int pos = cursor_ >= 0 && cursor_ < static_cast<int>(v.size()) && v[cursor_] == record
                ? cursor_
                : PositionInView(record);
  bool visible = IsVisible(record);
  if (pos >= 0 && !visible) {
    LeaveView(pos);
  } else if (pos < 0 && visible) {
    RebuildView(CurrentRecord() ? CurrentRecord() : record, false);
  }
}

void TStaticSet::RemoveRecord(TRecordBuffer record) {
  auto& recs = relation_.records_;
  // Search from the end: records that leave right after being appended are the common case.
  auto rit = std::find(recs.rbegin(), recs.rend(), record);
  size_t at = rit == recs.rend() ? recs.size() : static_cast<size_t>(recs.rend() - rit) - 1;
  if (at < recs.size() && at >= synced_) {
    // Not yet in the view: only the layout knows it.
    recs.erase(recs.begin() + at);
  } else {
    SyncAppended();
    int pos = PositionInView(record);
    if (pos >= 0) LeaveView(pos);  // the view stops being the layout itself first
    if (at < recs.size()) recs.erase(recs.begin() + at);
    synced_ = recs.size();
  }
  int change = FindChange(record);
  if (change >= 0) DropChange(change);
  relation_.FreeBuffer(record);
}

int TStaticSet::RemoveLayoutRecords(size_t from, size_t to,
                                    const std::function<bool(TRecordBuffer)>& pick) {
  SyncAppended();
  auto& recs = relation_.records_;
  to = std::min(to, recs.size());
  if (from >= to) return 0;
  // The cursor stays on its record; when that record leaves, on the following one (the
  // previous one at the end): it moves back by the records leaving before it.
  const bool layoutView = viewIsLayout_;
  int before = 0;
  std::vector<TRecordBuffer> leaving;
  size_t kept = from;
  for (size_t i = from; i < to; ++i) {
    TRecordBuffer r = recs[i];
    if (pick(r)) {
      leaving.push_back(r);
      if (layoutView && static_cast<int>(i) < cursor_) ++before;
    } else {
      recs[kept++] = r;
    }
  }
  if (leaving.empty()) return 0;
  recs.erase(recs.begin() + static_cast<std::ptrdiff_t>(kept),
             recs.begin() + static_cast<std::ptrdiff_t>(to));
  synced_ = recs.size();
  const std::unordered_set<TRecordBuffer> gone(leaving.begin(), leaving.end());
  if (!layoutView) {
    size_t at = 0;
    for (size_t i = 0; i < view_.size(); ++i) {
      if (gone.count(view_[i])) {
        if (static_cast<int>(i) < cursor_) ++before;
        continue;
      }
      view_[at++] = view_[i];
    }
    view_.resize(at);
  }
  const int size = static_cast<int>(view().size());
  if (cursor_ >= 0) cursor_ = std::min(cursor_ - before, size - 1);
  bof_ = eof_ = size == 0;
  // Their pending changes go with them.
  bool logged = false;
  for (TRecordBuffer r : leaving) logged = logged || logIndex_.count(r) != 0;
  if (logged) {
    size_t at = 0;
    for (TChange& change : log_) {
      if (gone.count(change.Record))
        relation_.FreeBuffer(change.Old);
      else
        log_[at++] = change;
    }
    log_.resize(at);
    logIndex_.clear();
    for (size_t i = 0; i < log_.size(); ++i) logIndex_.emplace(log_[i].Record, i);
  }
  for (TRecordBuffer r : leaving) relation_.FreeBuffer(r);
  return static_cast<int>(leaving.size());
}

void TStaticSet::RevertOne(TRecordBuffer record) {
  ForgetPost();
  int change = FindChange(record);
  switch (record->Header.UpdateStatus) {
    case usModified:
    case usDeleted:
      if (change >= 0) relation_.CopyValues(record, log_[change].Old);
      record->Header.UpdateStatus = usUnmodified;
      if (change >= 0) DropChange(change);
      break;
    case usInserted:
      RemoveRecord(record);
      break;
    default:
      break;
  }
}

void TStaticSet::RevertRecord() {
  CheckBrowseMode();
  TRecordBuffer cur = CurrentRecord();
  if (!cur) return;
  Operation(false, 16);
  bool stays = cur->Header.UpdateStatus != usInserted;
  RevertOne(cur);
  if (stays) AfterRecordChanged(cur);
  DataEvent(2);
  Operation(true, 16);
}

std::vector<TRecordBuffer> TStaticSet::AllRecords() {
  CheckActive();
  SyncAppended();
  return relation_.records_;
}

std::vector<TRecordBuffer> TStaticSet::RecordsInRange(
    const std::function<bool(TRecordBuffer)>& accept) {
  CheckActive();
  SyncAppended();
  const auto& recs = relation_.records_;
  size_t from = 0, to = recs.size();
  if (rangeActive_) RangeBounds(from, to);
  std::vector<TRecordBuffer> rows;
  rows.reserve(to - from);
  for (size_t i = from; i < to; ++i) {
    TRecordBuffer r = recs[i];
    if (!(StatusBit(r->Header.UpdateStatus) & updateRecordTypes_)) continue;
    if (rangeActive_ && !PassesRange(r)) continue;
    if (accept && !accept(r)) continue;
    rows.push_back(r);
  }
  return rows;
}

std::vector<TRecordBuffer> TStaticSet::TakeRecords(TStaticSet& source,
                                                   const std::vector<TRecordBuffer>& records,
                                                   bool move) {
  CheckBrowseMode();
  if (&source == this) Fail("Набор данных не может быть источником для самого себя");
  source.CheckBrowseMode();
  source.SyncAppended();
  {
    const std::unordered_set<TRecordBuffer> held(source.relation_.records_.begin(),
                                                 source.relation_.records_.end());
    std::unordered_set<TRecordBuffer> seen;
    for (TRecordBuffer r : records)
      if (!held.count(r) || !seen.insert(r).second)
        Fail("Запись не принадлежит набору данных " + source.name_ + " или названа дважды");
  }
  // Column pairs by name; with the same slots a record's values are copied whole.
  std::vector<std::pair<const TSector*, const TSector*>> pairs;
  for (const TSector& dst : relation_.sectors_)
    if (const TSector* src = source.relation_.FindSector(dst.Name())) pairs.emplace_back(&dst, src);
  bool whole = pairs.size() == relation_.sectors_.size() && relation_.SameSlots(source.relation_);
  for (size_t i = 0; whole && i < pairs.size(); ++i)
    whole = pairs[i].first->Index() == static_cast<int>(i) &&
            pairs[i].second->Index() == static_cast<int>(i);
  auto copy = [&](TRecordBuffer to, TRecordBuffer from) {
    if (whole) {
      relation_.CopyValues(to, source.relation_, from);
      return;
    }
    for (const auto& [dst, src] : pairs) {
      if (src->BufIsNull(from)) continue;
      if (src->Kind() == dst->Kind() && src->dataType_ == dst->dataType_)
        dst->CopyFrom(to, *src, from);
      else
        dst->SetBufVariant(to, src->GetBufVariant(from));
    }
  };
  TRecordBuffer keep = CurrentRecord();
  SyncAppended();
  std::unordered_map<TRecordBuffer, TRecordBuffer> copyOf;
  std::vector<TRecordBuffer> copies;
  copies.reserve(records.size());
  relation_.ReserveRecords(records.size());
  for (TRecordBuffer from : records) {
    TRecordBuffer to = relation_.AppendRecord(TRelation::UpdateStatusOf(from));
    copy(to, from);
    copies.push_back(to);
    copyOf.emplace(from, to);
  }
  for (const TChange& change : source.log_) {
    auto it = copyOf.find(change.Record);
    if (it == copyOf.end()) continue;
    TRecordBuffer old = relation_.NewBuffer(usUnmodified);
    if (change.Old) copy(old, change.Old);
    AddChange(it->second, old);
  }
  relation_.keysChanged_ = true;
  if (!index_.empty()) orderDirty_ = true;
  SyncAppended();
  RebuildView(keep, keep == nullptr);
  DataEvent(2);
  if (move) {
    TRecordBuffer sourceKeep = source.CurrentRecord();
    if (copyOf.count(sourceKeep)) sourceKeep = nullptr;
    source.RemoveRecords(records);
    source.RebuildView(sourceKeep, sourceKeep == nullptr);
    source.DataEvent(2);
  }
  return copies;
}

void TStaticSet::CancelUpdates() {
  CheckBrowseMode();
  Operation(false, 11);
  TRecordBuffer keep = CurrentRecord();
  bool keepGoes = keep && keep->Header.UpdateStatus == usInserted;
  while (!log_.empty()) RevertOne(log_.back().Record);
  RebuildView(keepGoes ? nullptr : keep, keepGoes);
  DataEvent(2);
  Operation(true, 11);
  DoAfterScroll();
}

void TStaticSet::ApplyUpdates(bool commit) {
  CheckBrowseMode();
  Operation(false, 10);
  Ref<IDataSetUpdater> updater = Supports<IDataSetUpdater>(queryManager_);
  const std::shared_ptr<const std::string> script = sql_;  // held, as in Open
  if (updater && script && !script->empty() && updater->HasWriteStatements(*script)) {
    // A copy: the updater may read the set, and a failure must leave the log as it was.
    std::vector<std::pair<int, TChange>> entries;
    for (size_t i = 0; i < log_.size(); ++i)
      entries.emplace_back(ChangeKind(static_cast<int>(i)), log_[i]);
    // One unit for all entries: a failing entry undoes the ones written before it.
    updater->BeginApply();
    try {
      for (const auto& [kind, change] : entries) {
        applying_ = change;
        updater->ApplyChange(*this, *script, params_, kind, change.Record, change.Old);
      }
    } catch (...) {
      applying_ = {};
      updater->EndApply(false);
      throw;
    }
    applying_ = {};
    updater->EndApply(true);
  }
  if (commit) CommitUpdates();
  Operation(true, 10);
}

void TStaticSet::CommitUpdates() {
  CheckBrowseMode();
  if (log_.empty()) return;
  Udataset::DataChanged();  // the records' update statuses change
  SyncAppended();
  TRecordBuffer keep = CurrentRecord();
  std::unordered_map<TRecordBuffer, bool> leaving;
  for (const TChange& c : log_) {
    if (c.Record->Header.UpdateStatus == usDeleted)
      leaving.emplace(c.Record, true);
    else
      c.Record->Header.UpdateStatus = usUnmodified;
  }
  FreeLog();
  if (!leaving.empty()) {
    auto& recs = relation_.records_;
    recs.erase(std::remove_if(recs.begin(), recs.end(),
                              [&](TRecordBuffer r) { return leaving.count(r) != 0; }),
               recs.end());
    for (const auto& [r, _] : leaving) relation_.FreeBuffer(r);
    if (leaving.count(keep)) keep = nullptr;
  }
  RebuildView(keep, keep == nullptr);
  if (!leaving.empty()) DataEvent(2);
}

void TStaticSet::SetUpdateStatus(TUpdateStatus status) {
  CheckBrowseMode();
  TRecordBuffer cur = CurrentRecord();
  if (!cur) Fail("Нет текущей записи");
  if (SetRecordStatus(cur, status)) AfterRecordChanged(cur);
}

void TStaticSet::MarkRecordModified(TRecordBuffer record) {
  if (!record || !relation_.IsLive(record)) Fail("Запись не принадлежит набору данных");
  if (record->Header.UpdateStatus != usUnmodified) return;
  if (SetRecordStatus(record, usModified)) AfterRecordChanged(record);
}

bool TStaticSet::SetRecordStatus(TRecordBuffer rec, TUpdateStatus status) {
  uint8_t from = rec->Header.UpdateStatus;
  if (from == status) return true;
  int change = FindChange(rec);
  switch (status) {
    case usUnmodified:
      // Values kept; the record counts as loaded (a deleted one is alive again).
      rec->Header.UpdateStatus = usUnmodified;
      if (change >= 0) DropChange(change);
      break;
    case usModified:
      if (from == usUnmodified || from == usInserted) {
        TRecordBuffer old = relation_.NewBuffer(usUnmodified);
        // The old image is no record of the layout: copying into it moves nothing.
        const bool keysChanged = relation_.keysChanged_;
        relation_.CopyValues(old, rec);
        relation_.keysChanged_ = keysChanged;
        AddChange(rec, old);
      }
      rec->Header.UpdateStatus = usModified;
      break;
    case usInserted:
      AddChange(rec, relation_.NewBuffer(usUnmodified));  // old image all null
      rec->Header.UpdateStatus = usInserted;
      break;
    case usDeleted:
      if (from == usInserted) {
        RemoveRecord(rec);
        return false;
      }
      if (from == usUnmodified) {
        TRecordBuffer old = relation_.NewBuffer(usUnmodified);
        // The old image is no record of the layout: copying into it moves nothing.
        const bool keysChanged = relation_.keysChanged_;
        relation_.CopyValues(old, rec);
        relation_.keysChanged_ = keysChanged;
        AddChange(rec, old);
      }
      rec->Header.UpdateStatus = usDeleted;
      break;
  }
  return true;
}

// --- Views ---

void TStaticSet::PushView() {
  views_.push_back(TSavedView{filterText_, filtered_, onFilterRecord_, rangeActive_, rangeEmpty_,
                              rangeLow_, rangeHigh_, updateRecordTypes_, indexFieldNames_});
}

bool TStaticSet::RangeFits(const TSavedView& view) const {
  // The bounds were converted for the columns of the index in force when the view was saved
  // (closing the set drops saved views): against fewer or other columns they would be read
  // past the index or as values of another kind.
  return view.IndexFieldNames == indexFieldNames_ && view.RangeLow.size() <= index_.size() &&
         view.RangeHigh.size() <= index_.size();
}

void TStaticSet::PopView() {
  if (views_.empty()) Fail("Нет сохранённого представления набора данных");
  TSavedView v = std::move(views_.back());
  views_.pop_back();
  if (!Active()) {
    filterText_ = v.FilterText;
    filtered_ = v.Filtered;
    onFilterRecord_ = v.Callback;
    updateRecordTypes_ = v.UpdateRecordTypes;
    return;
  }
  CheckBrowseMode();
  std::unique_ptr<Parsers::TCompiledFilter> compiled;
  if (!v.FilterText.empty())
    compiled = std::make_unique<Parsers::TCompiledFilter>(*this, v.FilterText);
  filter_ = std::move(compiled);
  filterText_ = v.FilterText;
  filtered_ = v.Filtered;
  onFilterRecord_ = v.Callback;
  const bool keepRange = v.RangeActive && RangeFits(v);
  rangeActive_ = keepRange;
  rangeEmpty_ = keepRange && v.RangeEmpty;
  rangeLow_ = keepRange ? std::move(v.RangeLow) : std::vector<TKeyValue>();
  rangeHigh_ = keepRange ? std::move(v.RangeHigh) : std::vector<TKeyValue>();
  updateRecordTypes_ = v.UpdateRecordTypes;
  RebuildView(nullptr, true);
  DoAfterScroll();
}

void TStaticSet::ResetView(uint32_t flags) {
  if (flags & 0x01) {
    // The index goes (and with it a range over its fields): the natural order comes back.
    if (Active()) CheckBrowseMode();
    indexFieldNames_.clear();
    index_.clear();
    for (TSector& sector : relation_.sectors_) sector.indexed_ = false;
    rangeActive_ = false;
    rangeEmpty_ = false;
    rangeLow_.clear();
    rangeHigh_.clear();
    if (Active()) {
      SyncAppended();
      SortLayout();
    }
  }
  if (flags & 0x02) {
    filterText_.clear();
    filtered_ = false;
    filter_.reset();
  }
  if (flags & 0x04) onFilterRecord_ = {};
  if (flags & 0x08) {
    rangeActive_ = false;
    rangeEmpty_ = false;
    rangeLow_.clear();
    rangeHigh_.clear();
  }
  if (flags & 0x10) updateRecordTypes_ = rtModified | rtInserted | rtDeleted | rtUnmodified;
  if (!Active()) return;
  CheckBrowseMode();
  RebuildView(nullptr, true);
  DoAfterScroll();
}

// --- Comparison ---

int TStaticSet::CompareColumnValues(TColumnKind kind, const Variant& a, const Variant& b) const {
  if (compareValues_) {
    int r = 0;
    if (compareValues_(kind, a, b, r)) return r < 0 ? -1 : r > 0 ? 1 : 0;
  }
  if (a.IsClear() || b.IsClear()) return (a.IsClear() ? 0 : 1) - (b.IsClear() ? 0 : 1);
  if (IsTextKind(kind)) return Datatext::CompareText(VarToStr(a), VarToStr(b), caseSensitive_);
  return VarCompare(a, b);
}

int TStaticSet::CompareSlots(const TSector* s, TRecordBuffer a, TRecordBuffer b) const {
  bool na = s->BufIsNull(a), nb = s->BufIsNull(b);
  if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
  if (compareValues_)
    return CompareColumnValues(s->Kind(), s->GetBufVariant(a), s->GetBufVariant(b));
  switch (s->Kind()) {
    case ckInteger:
    case ckLargeInt:
    case ckBoolean: {
      int64_t x = s->RawInt(a), y = s->RawInt(b);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    case ckDouble:
    case ckDateTime: {
      double x = s->RawDouble(a), y = s->RawDouble(b);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    case ckShortString:
    case ckLongString:
    case ckBytes:
      return Datatext::CompareText(s->GetBufText(a), s->GetBufText(b), caseSensitive_);
    default:
      return 0;
  }
}

int TStaticSet::CompareInOrder(const TValueOrder& order, int64_t a, int64_t b) {
  const auto x = order.find(a), y = order.find(b);
  const bool inX = x != order.end(), inY = y != order.end();
  if (inX != inY) return inX ? -1 : 1;
  const int64_t p = inX ? x->second : a, q = inY ? y->second : b;
  return p < q ? -1 : p > q ? 1 : 0;
}

int64_t TStaticSet::LookupPlace(const IndexKey& k, TRecordBuffer record) {
  if (k.Sector->BufIsNull(record)) return -1;
  const auto found = k.Order->find(k.Sector->RawInt(record));
  return found == k.Order->end() ? -1 : found->second;
}

int TStaticSet::CompareRecords(TRecordBuffer a, TRecordBuffer b) const {
  for (const IndexKey& k : index_) {
    if (k.Lookup) {
      // A key that finds no text stands where a null text would.
      const int64_t x = LookupPlace(k, a), y = LookupPlace(k, b);
      if (x == y) continue;
      if (x < 0 || y < 0) return (x < 0) == (nullOrder_ == 0) ? 1 : -1;
      return (x < y) != k.Descending ? -1 : 1;
    }
    int r = k.Order && !k.Sector->BufIsNull(a) && !k.Sector->BufIsNull(b)
                ? CompareInOrder(*k.Order, k.Sector->RawInt(a), k.Sector->RawInt(b))
                : CompareSlots(k.Sector, a, b);
    if (r == 0) continue;
    bool nullInvolved = k.Sector->BufIsNull(a) || k.Sector->BufIsNull(b);
    if (nullInvolved) return nullOrder_ == 0 ? r : -r;  // null placement ignores direction
    return k.Descending ? -r : r;
  }
  return 0;
}

TStaticSet::TKeyValue TStaticSet::CoerceValue(const TSector* s, const Variant& v, bool& ok) const {
  TKeyValue k;
  ok = true;
  if (v.IsClear()) return k;
  k.Null = false;
  try {
    switch (s->Kind()) {
      case ckInteger:
      case ckBoolean:
        k.Int = v.IsBoolean() ? (v.AsBoolean() ? 1 : 0) : v.AsInt64();
        if (v.Raw().index() == 5 && std::trunc(v.AsDouble()) != v.AsDouble()) ok = false;
        break;
      case ckLargeInt:
        k.Int = IsCurrency(s) ? v.AsCurrency().Scaled : v.AsInt64();
        break;
      case ckDouble:
      case ckDateTime:
        k.Float = v.AsDouble();
        break;
      case ckShortString:
      case ckLongString:
      case ckBytes:
        k.Text = VarToStr(v);
        break;
      default:
        ok = false;
    }
  } catch (const EBaseException&) {
    ok = false;  // a value that does not convert matches nothing
  }
  if (ok && compareValues_) k.Original = v;
  return k;
}

int TStaticSet::CompareSlotValue(const TSector* s, TRecordBuffer rec, const TKeyValue& v) const {
  bool nr = s->BufIsNull(rec);
  if (nr || v.Null) return nr == v.Null ? 0 : (nr ? 1 : -1);
  if (compareValues_) return CompareColumnValues(s->Kind(), s->GetBufVariant(rec), v.Original);
  switch (s->Kind()) {
    case ckInteger:
    case ckLargeInt:
    case ckBoolean: {
      int64_t x = s->RawInt(rec);
      return x < v.Int ? -1 : x > v.Int ? 1 : 0;
    }
    case ckDouble:
    case ckDateTime: {
      double x = s->RawDouble(rec);
      return x < v.Float ? -1 : x > v.Float ? 1 : 0;
    }
    case ckShortString:
    case ckLongString:
    case ckBytes:
      return Datatext::CompareText(s->GetBufText(rec), v.Text, caseSensitive_);
    default:
      return 0;
  }
}

int TStaticSet::CompareIndexValue(const IndexKey& k, TRecordBuffer rec, const TKeyValue& v) const {
  if (k.Order && !v.Null && !k.Sector->BufIsNull(rec))
    return CompareInOrder(*k.Order, k.Sector->RawInt(rec), v.Int);
  return CompareSlotValue(k.Sector, rec, v);
}

// Record against a key prefix, in index order (direction and null order applied).
int TStaticSet::CompareKey(TRecordBuffer rec, const std::vector<TKeyValue>& key) const {
  for (size_t i = 0; i < key.size(); ++i) {
    const IndexKey& k = index_[i];
    int r = CompareIndexValue(k, rec, key[i]);
    if (r == 0) continue;
    bool nullInvolved = key[i].Null || k.Sector->BufIsNull(rec);
    if (nullInvolved) return nullOrder_ == 0 ? r : -r;
    return k.Descending ? -r : r;
  }
  return 0;
}

std::vector<TStaticSet::TKeyValue> TStaticSet::CoerceKey(const std::vector<Variant>& values,
                                                         bool& ok) const {
  if (index_.empty()) Fail("Не задан индекс набора данных");
  if (values.empty() || values.size() > index_.size())
    Fail("Неверное число значений ключа: " + std::to_string(values.size()));
  std::vector<TKeyValue> key;
  key.reserve(values.size());
  ok = true;
  for (size_t i = 0; i < values.size(); ++i) {
    bool one;
    key.push_back(CoerceValue(index_[i].Sector, values[i], one));
    ok = ok && one;
  }
  return key;
}

// --- Indexes ---

TStaticSet::TValueOrder TStaticSet::TextsOrder(const TLookupTexts& texts) const {
  std::vector<const TLookupTexts::value_type*> byText;
  byText.reserve(texts.size());
  for (const auto& entry : texts) byText.push_back(&entry);
  std::sort(byText.begin(), byText.end(), [this](const auto* a, const auto* b) {
    const int c = Datatext::CompareText(a->second, b->second, caseSensitive_);
    return c != 0 ? c < 0 : a->first < b->first;
  });
  // Equal texts share a place: their records keep the order they came in.
  TValueOrder places;
  int64_t place = 0;
  for (size_t i = 0; i < byText.size(); ++i) {
    if (i > 0 && Datatext::CompareText(byText[i - 1]->second, byText[i]->second, caseSensitive_))
      ++place;
    places.emplace(byText[i]->first, place);
  }
  return places;
}

void TStaticSet::ResolveIndex() {
  index_.clear();
  lookupOrders_.clear();
  for (TSector& sector : relation_.sectors_) sector.indexed_ = false;
  for (const std::string& item : SplitNames(indexFieldNames_)) {
    bool desc = !item.empty() && item[0] == '-';
    std::string name = desc ? item.substr(1) : item;
    size_t b = name.find_first_not_of(' ');
    name = b == std::string::npos ? std::string() : name.substr(b);
    TField* f = FieldByName(name);
    if (f->FieldKind() == fkLookup) {
      // Sorted by its texts: the key field's numbers in the order of the texts they find.
      const auto& lookup = static_cast<const TLookupField&>(*f);
      TField* key = FieldByName(lookup.KeyFieldName());
      if (key->sector_ && key->sector_->Kind() != ckInteger && key->sector_->Kind() != ckLargeInt)
        Fail("Поле \"" + f->FieldName() + "\" не упорядочивается: его ключ не целое поле");
      lookupOrders_.push_back(std::make_unique<TValueOrder>(TextsOrder(lookup.Texts())));
      index_.push_back(IndexKey{key->sector_, desc, lookupOrders_.back().get(), true});
      if (key->sector_) key->sector_->indexed_ = true;
      continue;
    }
    const auto order = valueOrders_.find(f);
    index_.push_back(
        IndexKey{f->sector_, desc, order == valueOrders_.end() ? nullptr : &order->second});
    if (f->sector_) f->sector_->indexed_ = true;
  }
}

bool TStaticSet::OrderDirty() const {
  if (relation_.keysChanged_) {
    relation_.keysChanged_ = false;
    orderDirty_ = true;
  }
  // The record being edited may stand out of its place until its post.
  return orderDirty_ || (state_ == dsEdit && relation_.unplacedKeysChanged_);
}

bool TStaticSet::LayoutBefore(TRecordBuffer a, TRecordBuffer b) const {
  // Equal keys stand in the order the records came into the set, whatever order an earlier
  // index left the layout in; without an index that order is the whole order.
  if (!index_.empty())
    if (const int c = CompareRecords(a, b); c != 0) return c < 0;
  return TRelation::LoadOrderOf(a) < TRelation::LoadOrderOf(b);
}

void TStaticSet::SortLayout() {
  auto& recs = relation_.records_;
  // Most sorts find the layout in order up to records appended at its end (or wholly in order):
  // the run in order is kept, the rest sorted and merged into it. Both steps are stable, so the
  // result is the one sorting everything gives, for a walk instead of n log n comparisons.
  auto before = [this](TRecordBuffer a, TRecordBuffer b) { return LayoutBefore(a, b); };
  const auto sorted = std::is_sorted_until(recs.begin(), recs.end(), before);
  if (sorted != recs.end()) {
    std::stable_sort(sorted, recs.end(), before);
    const size_t kept = static_cast<size_t>(sorted - recs.begin());
    const size_t moved = recs.size() - kept;
    if (moved * 32 > kept) {
      std::inplace_merge(recs.begin(), sorted, recs.end(), before);
    } else {
      // A few records out of place among many (headers or rows appended to a long layout): each
      // finds its place by a binary search instead of a merge comparing every record, and the
      // kept records move up once, from the end. Same result as the merge: a kept record goes
      // before a moved one that does not come before it.
      const std::vector<TRecordBuffer> tail(sorted, recs.end());
      std::vector<size_t> places(moved);
      size_t from = 0;
      for (size_t i = 0; i < moved; ++i) {
        from =
            static_cast<size_t>(std::upper_bound(recs.begin() + static_cast<std::ptrdiff_t>(from),
                                                 sorted, tail[i], before) -
                                recs.begin());
        places[i] = from;
      }
      size_t end = kept, to = recs.size();
      for (size_t i = moved; i-- > 0;) {
        std::move_backward(recs.begin() + static_cast<std::ptrdiff_t>(places[i]),
                           recs.begin() + static_cast<std::ptrdiff_t>(end),
                           recs.begin() + static_cast<std::ptrdiff_t>(to));
        to -= end - places[i];
        recs[--to] = tail[i];
        end = places[i];
      }
    }
  }
  orderDirty_ = false;
  relation_.keysChanged_ = false;
}

void TStaticSet::SetIndexFieldNames(const std::string& names) {
  if (!Active()) {
    for (const std::string& item : SplitNames(names)) {
      std::string name = item[0] == '-' ? item.substr(1) : item;
      size_t b = name.find_first_not_of(' ');
      FieldByName(b == std::string::npos ? std::string() : name.substr(b));
    }
    indexFieldNames_ = names;
    return;
  }
  CheckBrowseMode();
  std::string saved = indexFieldNames_;
  indexFieldNames_ = names;
  try {
    ResolveIndex();
  } catch (...) {
    indexFieldNames_ = saved;
    ResolveIndex();
    throw;
  }
  TRecordBuffer keep = CurrentRecord();
  SyncAppended();
  rangeActive_ = false;
  rangeLow_.clear();
  rangeHigh_.clear();
  SortLayout();
  RebuildView(keep, false);
}

void TStaticSet::SetNullOrder(int order) {
  nullOrder_ = order == 0 ? 0 : 1;
  if (!index_.empty()) orderDirty_ = true;
  if (Active() && !index_.empty()) CheckDataOrder();
}

void TStaticSet::CheckDataOrder() {
  CheckBrowseMode();
  TRecordBuffer keep = CurrentRecord();
  SyncAppended();
  // Every write to a key column, append and edit of a key marks the order: a layout not marked
  // since its last sort is in order.
  if (!index_.empty() && OrderDirty()) SortLayout();
  orderDirty_ = false;
  RebuildView(keep, false);
}

int TStaticSet::LayoutPosition(TRecordBuffer record) const {
  const auto& recs = relation_.records_;
  if (!record || !relation_.IsLive(record)) return -1;
  if (!index_.empty() && !OrderDirty()) {
    auto it =
        std::lower_bound(recs.begin(), recs.end(), record,
                         [this](TRecordBuffer a, TRecordBuffer b) { return LayoutBefore(a, b); });
    if (it != recs.end() && *it == record) return static_cast<int>(it - recs.begin());
  }
  auto it = std::find(recs.begin(), recs.end(), record);
  return it == recs.end() ? -1 : static_cast<int>(it - recs.begin());
}

void TStaticSet::SetCaseSensitive(bool v) {
  if (caseSensitive_ == v) return;
  caseSensitive_ = v;
  if (Active()) {
    if (!index_.empty()) orderDirty_ = true;
    if (FilterOn() || rangeActive_) RebuildView(CurrentRecord(), false);
  }
}

void TStaticSet::SetCompareValues(TCompareValuesHook hook) {
  compareValues_ = std::move(hook);
  if (Active() && !index_.empty()) orderDirty_ = true;
  if (Active() && (FilterOn() || rangeActive_)) RebuildView(CurrentRecord(), false);
}

void TStaticSet::SetValueOrder(const std::string& field, const std::vector<int64_t>& order) {
  const TField* f = FieldByName(field);
  if (f->DataType() != ftInteger && f->DataType() != ftSmallint && f->DataType() != ftLargeint)
    Fail("Порядок значений задаётся только целому полю: " + field);
  TValueOrder places;
  for (size_t i = 0; i < order.size(); ++i)
    places.emplace(order[i], static_cast<int64_t>(i));  // a repeated value keeps its first place
  const auto held = valueOrders_.find(f);
  if (held == valueOrders_.end() ? places.empty() : held->second == places) return;
  if (places.empty())
    valueOrders_.erase(held);
  else
    valueOrders_[f] = std::move(places);
  if (!Active()) return;  // the index is resolved when the set opens
  // The index keys point into the orders: they are looked up again, and an index using the
  // field is sorted by its new order.
  const bool used = std::any_of(index_.begin(), index_.end(),
                                [f](const IndexKey& k) { return k.Sector == f->sector_; });
  ResolveIndex();
  if (used) {
    orderDirty_ = true;
    CheckDataOrder();
  }
}

// --- Key search and ranges ---

int TStaticSet::LowerBound(const std::vector<TKeyValue>& key) const {
  const auto& v = view();
  auto it = std::lower_bound(v.begin(), v.end(), key, [this](TRecordBuffer r, const auto& k) {
    return CompareKey(r, k) < 0;
  });
  return static_cast<int>(it - v.begin());
}

bool TStaticSet::FindKey(std::initializer_list<Variant> values) {
  return FindKey(std::vector<Variant>(values));
}

bool TStaticSet::FindKey(const std::vector<Variant>& values) {
  CheckBrowseMode();
  bool ok;
  std::vector<TKeyValue> key = CoerceKey(values, ok);
  if (!ok) return false;
  SyncAppended();
  const auto& v = view();
  int pos = -1;
  if (OrderDirty()) {
    for (size_t i = 0; i < v.size(); ++i)
      if (CompareKey(v[i], key) == 0) {
        pos = static_cast<int>(i);
        break;
      }
  } else {
    int lb = LowerBound(key);
    if (lb < static_cast<int>(v.size()) && CompareKey(v[lb], key) == 0) pos = lb;
  }
  if (pos < 0) return false;
  Navigate(pos, false, false);
  return true;
}

void TStaticSet::RangeBounds(size_t& from, size_t& to) const {
  const auto& recs = relation_.records_;
  from = 0;
  to = recs.size();
  if (rangeEmpty_) {
    to = 0;
    return;
  }
  if (OrderDirty() || rangeLow_.empty()) return;
  // A binary search needs the range to be one run of the layout: equal bounds always are;
  // different bounds only when no bounded field descends.
  bool equal = true, anyDescending = false;
  for (size_t i = 0; i < rangeLow_.size(); ++i) {
    if (CompareKeyValues(index_[i].Sector, rangeLow_[i], rangeHigh_[i]) != 0) equal = false;
    if (index_[i].Descending) anyDescending = true;
  }
  if (!equal && anyDescending) return;
  auto lo =
      std::lower_bound(recs.begin(), recs.end(), rangeLow_,
                       [this](TRecordBuffer r, const auto& k) { return CompareKey(r, k) < 0; });
  // The end is looked for from the start by steps doubling in length, then by a binary search in
  // the last step: a scope is a short run of a long layout (one record's rows among thousands,
  // set once per record by a choice over every record), and a key comparison of texts is dear.
  // Every record before `lo` is below the low bound, so below the high one.
  auto below = lo;  // the last record known to be within the high bound, or `lo`
  size_t step = 1;
  while (static_cast<size_t>(recs.end() - below) > step &&
         CompareKey(below[static_cast<std::ptrdiff_t>(step)], rangeHigh_) <= 0) {
    below += static_cast<std::ptrdiff_t>(step);
    step *= 2;
  }
  const auto last = static_cast<size_t>(recs.end() - below) > step
                        ? below + static_cast<std::ptrdiff_t>(step)
                        : recs.end();
  auto hi = std::upper_bound(below, last, rangeHigh_, [this](const auto& k, TRecordBuffer r) {
    return CompareKey(r, k) > 0;
  });
  from = lo - recs.begin();
  to = std::max(from, static_cast<size_t>(hi - recs.begin()));
}

int TStaticSet::CompareKeyValues(const TSector* s, const TKeyValue& a, const TKeyValue& b) const {
  if (a.Null || b.Null) return a.Null == b.Null ? 0 : (a.Null ? 1 : -1);
  switch (s->Kind()) {
    case ckDouble:
    case ckDateTime:
      return a.Float < b.Float ? -1 : a.Float > b.Float ? 1 : 0;
    case ckShortString:
    case ckLongString:
    case ckBytes:
      return Datatext::CompareText(a.Text, b.Text, caseSensitive_);
    default:
      return a.Int < b.Int ? -1 : a.Int > b.Int ? 1 : 0;
  }
}

void TStaticSet::SetScope(const std::vector<Variant>& values) {
  SetRange(values, values);
}

void TStaticSet::SetRange(const std::vector<Variant>& low, const std::vector<Variant>& high) {
  CheckBrowseMode();
  if (low.size() != high.size()) Fail("Границы диапазона различной длины");
  bool okLow, okHigh;
  std::vector<TKeyValue> lo = CoerceKey(low, okLow), hi = CoerceKey(high, okHigh);
  SyncAppended();
  Operation(false, 14);
  auto savedLow = std::move(rangeLow_), savedHigh = std::move(rangeHigh_);
  bool savedActive = rangeActive_;
  rangeLow_ = std::move(lo);
  rangeHigh_ = std::move(hi);
  rangeActive_ = true;
  bool savedEmpty = rangeEmpty_;
  rangeEmpty_ = !okLow || !okHigh;  // a bound that does not convert matches nothing
  try {
    RebuildView(nullptr, true);
  } catch (...) {
    rangeEmpty_ = savedEmpty;
    rangeLow_ = std::move(savedLow);
    rangeHigh_ = std::move(savedHigh);
    rangeActive_ = savedActive;
    RebuildView(CurrentRecord(), false);
    throw;
  }
  Operation(true, 14);
  DoAfterScroll();
}

void TStaticSet::CancelRange() {
  CheckBrowseMode();
  if (!rangeActive_) return;
  Operation(false, 14);
  TRecordBuffer keep = CurrentRecord();
  rangeActive_ = false;
  rangeEmpty_ = false;
  rangeLow_.clear();
  rangeHigh_.clear();
  RebuildView(keep, false);
  Operation(true, 14);
  DoAfterScroll();
}

bool TStaticSet::Locate(const std::string& fields, const Variant& values, TLocateOptions options) {
  CheckBrowseMode();
  std::vector<const TSector*> sectors;
  for (const std::string& name : SplitNames(fields)) sectors.push_back(FieldByName(name)->sector_);
  std::vector<Variant> vals;
  if (values.IsArray()) {
    for (int i = values.ArrayLowBound(); i <= values.ArrayHighBound(); ++i)
      vals.push_back(values[i]);
  } else {
    vals.push_back(values);
  }
  if (sectors.empty() || vals.size() != sectors.size())
    Fail("Неверное число значений для поиска: " + std::to_string(vals.size()));
  std::vector<TKeyValue> key;
  for (size_t i = 0; i < sectors.size(); ++i) {
    bool ok;
    key.push_back(CoerceValue(sectors[i], vals[i], ok));
    if (!ok) return false;
  }
  bool ci = options & loCaseInsensitive, partial = options & loPartialKey;
  SyncAppended();
  const auto& v = view();
  for (size_t r = 0; r < v.size(); ++r) {
    bool match = true;
    for (size_t i = 0; i < sectors.size() && match; ++i) {
      const TSector* s = sectors[i];
      if (key[i].Null) {
        match = s->BufIsNull(v[r]);
      } else if (s->BufIsNull(v[r])) {
        match = false;
      } else if (IsTextKind(s->Kind())) {
        std::string_view t = s->GetBufText(v[r]);
        match = partial ? Datatext::StartsWith(t, key[i].Text, !ci)
                        : Datatext::CompareText(t, key[i].Text, !ci) == 0;
      } else {
        match = CompareSlotValue(s, v[r], key[i]) == 0;
      }
    }
    if (match) {
      Navigate(static_cast<int>(r), false, false);
      return true;
    }
  }
  return false;
}

// --- Filters ---

void TStaticSet::ApplyView(const std::string& text, bool filtered, TFilterRecordEvent callback) {
  std::unique_ptr<Parsers::TCompiledFilter> compiled;
  if (Active()) {
    if (!text.empty()) compiled = std::make_unique<Parsers::TCompiledFilter>(*this, text);
  } else if (!text.empty()) {
    // Closed: check the text against the field definitions now, compile at Open.
    Parsers::TParseOptions options;
    options.BareWordsAsText = true;
    Parsers::ParseExpression(
        text,
        [this](const std::string& name, int) -> Parsers::TNodePtr {
          if (FindField(name)) return Parsers::ParseExpression("null", nullptr, {});
          return nullptr;
        },
        options);
  }
  if (!Active()) {
    filterText_ = text;
    filtered_ = filtered;
    onFilterRecord_ = callback;
    return;
  }
  CheckBrowseMode();
  Operation(false, 13);
  std::string savedText = filterText_;
  bool savedFiltered = filtered_;
  TFilterRecordEvent savedCallback = onFilterRecord_;
  std::swap(filter_, compiled);
  filterText_ = text;
  filtered_ = filtered;
  onFilterRecord_ = callback;
  try {
    RebuildView(nullptr, true);
  } catch (...) {
    // The new view failed to evaluate: the previous one stays in force.
    std::swap(filter_, compiled);
    filterText_ = savedText;
    filtered_ = savedFiltered;
    onFilterRecord_ = savedCallback;
    RebuildView(CurrentRecord(), false);
    throw;
  }
  Operation(true, 13);
  // The attached views show the new set of rows.
  NotifyLinks(2);
  DoAfterScroll();
}

void TStaticSet::SetFilter(const std::string& text) {
  if (text == filterText_ && (!Active() || filter_ || text.empty())) return;
  ApplyView(text, filtered_, onFilterRecord_);
}

void TStaticSet::SetFiltered(bool on) {
  if (on == filtered_) return;
  ApplyView(filterText_, on, onFilterRecord_);
}

void TStaticSet::SetOnFilterRecord(TFilterRecordEvent e) {
  if (e == onFilterRecord_) return;
  ApplyView(filterText_, filtered_, e);
}

void TStaticSet::SetUpdateRecordTypes(uint8_t types) {
  types &= 15;
  if (types == updateRecordTypes_) return;
  updateRecordTypes_ = types;
  if (Active()) {
    CheckBrowseMode();
    RebuildView(nullptr, true);
  }
}
