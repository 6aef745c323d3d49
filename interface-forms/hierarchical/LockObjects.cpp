/*
 * Decides whether fields, inserting, deleting or details are locked by testing each rule's cause
 * field on the current records. A rule must be evaluated before it is asked what it locks, because
 * Evaluate stores its result in `applies_` and LocksField reads it. Field locks can be cached as
 * one row of flags per record ID, indexed by field position; the insert, delete and detail
 * questions evaluate the rules afresh at each call. A cached row keeps its answer when a cause
 * value changes, until RefreshCurrent or ClearCache is called.
 */
#include "interface-forms/hierarchical/LockObjects.h"

#include "platform/core/Text.h"

// ---- TLockInfo ---------------------------------------------------------------------------------

TLockInfo::TLockInfo(int ownLevel, const std::string& causePath, std::string causeValue,
                     bool hasCauseValue, bool lockAllFields, bool lockDelete, bool lockInsert,
                     bool lockDetails, bool lockDetailsInsert, bool lockDetailsDelete)
    : ownLevel_(ownLevel),
      causeLevel_(ownLevel),
      causeValue_(std::move(causeValue)),
      hasCauseValue_(hasCauseValue),
      lockAllFields_(lockAllFields),
      lockDelete_(lockDelete),
      lockDetails_(lockDetails),
      lockDetailsInsert_(lockDetailsInsert),
      lockDetailsDelete_(lockDetailsDelete) {
  // Prefixes are taken from the left, so their order counts. At own level 2, "Caption.Sum" reads
  // Sum at level 1 and "Root.Sum" at level 0, while "Root.Caption.Sum" ends at -1, a level for
  // which CauseDataSet finds no set.
  std::string path = causePath;
  for (size_t dot = path.find('.'); dot != std::string::npos; dot = path.find('.')) {
    const std::string prefix = path.substr(0, dot);
    if (Text::SameText(prefix, "Caption"))
      --causeLevel_;
    else if (Text::SameText(prefix, "Root"))
      causeLevel_ = 0;
    path.erase(0, dot + 1);
  }
  causeField_ = path;
  lockInsert_ = lockInsert && causeLevel_ < ownLevel_;
}

TStaticSet* TLockInfo::CauseDataSet(TStaticSet& view,
                                    const std::vector<Ref<TStaticSet>>& masters) const {
  if (causeLevel_ == ownLevel_) return &view;
  if (causeLevel_ < 0 || causeLevel_ >= static_cast<int>(masters.size())) return nullptr;
  return masters[static_cast<size_t>(causeLevel_)].get();
}

bool TLockInfo::Evaluate(TStaticSet& view, const std::vector<Ref<TStaticSet>>& masters) {
  // Reset first, so that a missing data set or field does not leave the result of an earlier
  // record standing.
  applies_ = false;
  TStaticSet* set = CauseDataSet(view, masters);
  TField* field = set && set->Active() ? set->FindField(causeField_) : nullptr;
  if (!field) return false;
  applies_ = hasCauseValue_ ? field->AsString() == causeValue_ : !field->IsNull();
  return applies_;
}

bool TLockInfo::LocksField(const std::string& name) const {
  if (!applies_) return false;
  // The list reverses its meaning with `lockAllFields_`: an empty list then locks every field, and
  // without the flag it locks none.
  const bool listed = Text::IndexOfText(name, fieldList_) >= 0;
  return lockAllFields_ ? !listed : listed;
}

std::string TLockInfo::Describe() const {
  std::string text = "причина \"" + causeField_ + "\" на уровне " + std::to_string(causeLevel_);
  if (hasCauseValue_) text += " = \"" + causeValue_ + "\"";
  return text;
}

// ---- TLocksControl -----------------------------------------------------------------------------

TLocksControl::TLocksControl(Ref<TStaticSet> view, std::vector<Ref<TStaticSet>> masters,
                             bool useCache)
    : view_(std::move(view)), masters_(std::move(masters)), useCache_(useCache) {}

// Rows computed without the new rule are dropped. `lastRow_` points into the cache, so it has to
// be reset together with it.
void TLocksControl::Add(std::unique_ptr<TLockInfo> rule) {
  rules_.push_back(std::move(rule));
  cache_.clear();
  lastRow_ = nullptr;
}

TField* TLocksControl::IdField() {
  // A new generation of fields makes the kept field pointer and positions unusable, so they are
  // dropped together.
  if (fieldsGeneration_ != TStaticSet::FieldsGeneration() || !idField_) {
    fieldsGeneration_ = TStaticSet::FieldsGeneration();
    positions_.clear();
    guess_ = 0;
    idField_ = view_->FindField("ID");
  }
  return idField_;
}

int TLocksControl::FieldIndex(const std::string& name) {
  // The positions belong to the generation of fields IdField last saw (CurrentRow asks it first).
  const size_t count = positions_.size();
  for (size_t step = 0; step < count; ++step) {
    // Starts at the expected entry and wraps round: with three names known, a hit on the last sets
    // `guess_` to 3, and 3 % 3 tries the first one next.
    const size_t at = (guess_ + step) % count;
    if (positions_[at].first == name) {
      guess_ = at + 1;
      return positions_[at].second;
    }
  }
  TField* field = view_->FindField(name);
  // A name without a field is remembered as -1, so it is not looked up again.
  const int index = field ? field->Index() : -1;
  positions_.emplace_back(name, index);
  guess_ = positions_.size();
  return index;
}

std::vector<uint8_t> TLocksControl::Compute() {
  // Every rule is evaluated once for the record; the field loop then only reads the stored
  // results.
  for (const auto& rule : rules_) rule->Evaluate(*view_, masters_);
  std::vector<uint8_t> row(static_cast<size_t>(view_->FieldCount()), 0);
  for (int i = 0; i < view_->FieldCount(); ++i) {
    const std::string& name = view_->Fields(i)->FieldName();
    for (const auto& rule : rules_)
      if (rule->LocksField(name)) {
        row[static_cast<size_t>(i)] = 1;
        break;
      }
  }
  return row;
}

const std::vector<uint8_t>* TLocksControl::CurrentRow() {
  TField* id = IdField();
  if (!id || !view_->Active() || view_->IsEmpty() || id->IsNull()) return nullptr;
  const int64_t key = id->AsLargeInt();
  if (lastRow_ && key == lastKey_) return lastRow_;
  auto found = cache_.find(key);
  if (found == cache_.end()) found = cache_.emplace(key, Compute()).first;
  lastKey_ = key;
  lastRow_ = &found->second;  // the map's elements stay where they are while it grows
  return lastRow_;
}

bool TLocksControl::IsFieldLocked(const std::string& name) {
  if (useCache_) {
    // Without a row, as with an empty set or a null ID, the rules are evaluated directly below.
    if (const std::vector<uint8_t>* row = CurrentRow()) {
      const int index = FieldIndex(name);
      return index >= 0 && static_cast<size_t>(index) < row->size() &&
             (*row)[static_cast<size_t>(index)] == 1;
    }
  }
  bool locked = false;
  for (const auto& rule : rules_)
    if (rule->Evaluate(*view_, masters_) && rule->LocksField(name)) locked = true;
  return locked;
}

bool TLocksControl::IsInsertLocked() {
  for (const auto& rule : rules_)
    if (rule->Evaluate(*view_, masters_) && rule->LockInsert()) return true;
  return false;
}

bool TLocksControl::IsDeleteLocked() {
  for (const auto& rule : rules_)
    if (rule->Evaluate(*view_, masters_) && rule->LockDelete()) return true;
  return false;
}

bool TLocksControl::IsDetailLocked(int flags) {
  for (const auto& rule : rules_) {
    if (!rule->Evaluate(*view_, masters_)) continue;
    // Flags combine: 6 asks about both inserting and deleting, and 0 leaves only the general
    // details lock.
    if (rule->LockDetails() || ((flags & 2) && rule->LockDetailsInsert()) ||
        ((flags & 4) && rule->LockDetailsDelete()))
      return true;
  }
  return false;
}

void TLocksControl::ClearCache() {
  if (!useCache_) return;
  cache_.clear();
  lastRow_ = nullptr;
}

void TLocksControl::RefreshCurrent() {
  if (!useCache_) return;
  TField* id = IdField();
  if (!id || !view_->Active() || view_->IsEmpty() || id->IsNull()) return;
  // An existing row is overwritten in place, so a `lastRow_` that points to it sees the new locks.
  cache_[id->AsLargeInt()] = Compute();
}

std::vector<std::string> TLocksControl::BrokenRules() const {
  std::vector<std::string> lines;
  for (const auto& rule : rules_) {
    // Looks only at levels and field names, so neither Evaluate nor a current record is needed.
    TStaticSet* set = rule->CauseDataSet(*view_, masters_);
    if (!set)
      lines.push_back("Правило блокировки (" + rule->Describe() + ") не действует: нет уровня " +
                      std::to_string(rule->CauseLevel()));
    else if (!set->FindField(rule->CauseField()))
      lines.push_back("Правило блокировки (" + rule->Describe() + ") не действует: нет поля \"" +
                      rule->CauseField() + "\"");
  }
  return lines;
}
