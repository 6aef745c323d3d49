// Lock rules of interface views: when a cause field of the view's record, or of a master record,
// has a value (or a given value), fields of the view, inserting, deleting or the details become
// locked. `TLockInfo` is one rule, `TLocksControl` the rules of one view with an optional cache of
// field locks per record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include <vector>

#include "platform/dataset/StaticSet.h"

//! One rule.
class TLockInfo {
 public:
  //! The cause path: a field name after any number of "Caption." (one level up each) and "Root."
  //! (the caption's level) prefixes (letter case ignored); any other prefix is dropped.
  TLockInfo(int ownLevel, const std::string& causePath, std::string causeValue, bool hasCauseValue,
            bool lockAllFields, bool lockDelete, bool lockInsert, bool lockDetails,
            bool lockDetailsInsert, bool lockDetailsDelete);

  const std::string& CauseField() const { return causeField_; }
  int CauseLevel() const { return causeLevel_; }
  int OwnLevel() const { return ownLevel_; }
  //! The "ExceptField" names: the fields left unlocked (with lock all fields) or locked.
  std::vector<std::string>& FieldList() { return fieldList_; }
  const std::vector<std::string>& FieldList() const { return fieldList_; }
  bool LockAllFields() const { return lockAllFields_; }
  bool LockDelete() const { return lockDelete_; }
  //! Counts only when the cause is read from a higher level than the view's own.
  bool LockInsert() const { return lockInsert_; }
  bool LockDetails() const { return lockDetails_; }
  bool LockDetailsInsert() const { return lockDetailsInsert_; }
  bool LockDetailsDelete() const { return lockDetailsDelete_; }
  //! The last result of Evaluate.
  bool Applies() const { return applies_; }

  //! The data set the cause is read from: the view's own at its own level, else the master at the
  //! cause level; nullptr when there is none (a level below 0 or beyond the masters).
  TStaticSet* CauseDataSet(TStaticSet& view, const std::vector<Ref<TStaticSet>>& masters) const;
  //! The cause test on the current records: the cause field's text equals the cause value exactly,
  //! or without a value the field is not null. A rule whose cause data set or field is missing
  //! does not apply.
  bool Evaluate(TStaticSet& view, const std::vector<Ref<TStaticSet>>& masters);
  //! Whether the rule, as last evaluated, locks the field.
  bool LocksField(const std::string& name) const;
  //! The rule in words, for the log.
  std::string Describe() const;

 private:
  int ownLevel_;
  int causeLevel_;
  std::string causeField_;
  std::string causeValue_;
  bool hasCauseValue_;
  bool lockAllFields_;
  bool lockDelete_;
  bool lockInsert_;
  bool lockDetails_;
  bool lockDetailsInsert_;
  bool lockDetailsDelete_;
  std::vector<std::string> fieldList_;
  bool applies_ = false;
};

//! The rules of one view.
class TLocksControl {
 public:
  //! Over the view's data set and its masters by level (index 0 the caption's); `useCache` keeps
  //! the field locks per record ID until the record is refreshed or the cache cleared.
  TLocksControl(Ref<TStaticSet> view, std::vector<Ref<TStaticSet>> masters, bool useCache);
  TLocksControl(const TLocksControl&) = delete;
  TLocksControl& operator=(const TLocksControl&) = delete;

  void Add(std::unique_ptr<TLockInfo> rule);
  const std::vector<std::unique_ptr<TLockInfo>>& Rules() const { return rules_; }
  bool UseCache() const { return useCache_; }

  //! Whether some rule locks the field of the current record (with the cache: as cached for the
  //! record's ID; a name the view's data set has not is never locked then).
  bool IsFieldLocked(const std::string& name);
  bool IsInsertLocked();
  bool IsDeleteLocked();
  //! Whether the details are locked: a rule that applies with lock details, with flag 2 also with
  //! lock details insert, with flag 4 with lock details delete.
  bool IsDetailLocked(int flags);
  //! Empties the cache.
  void ClearCache();
  //! Computes the current record's cache row again.
  void RefreshCurrent();
  //! The rules that can never apply (a cause level below the caption's, beyond the masters, or a
  //! cause field its data set has not), one line each.
  std::vector<std::string> BrokenRules() const;

 private:
  //! The field locks of the current record, computed from every rule.
  std::vector<uint8_t> Compute();
  //! The cache row of the current record (computed when missing); nullptr without an ID.
  const std::vector<uint8_t>* CurrentRow();
  int FieldIndex(const std::string& name);
  //! The view's "ID" field, looked up again when the data sets' fields changed.
  TField* IdField();

  Ref<TStaticSet> view_;
  std::vector<Ref<TStaticSet>> masters_;
  bool useCache_;
  std::vector<std::unique_ptr<TLockInfo>> rules_;
  std::unordered_map<int64_t, std::vector<uint8_t>> cache_;
  //! The row asked last (the cells of one record are asked one after another).
  int64_t lastKey_ = 0;
  const std::vector<uint8_t>* lastRow_ = nullptr;
  //! Field positions by the names asked, and the "ID" field, for one generation of fields.
  uint64_t fieldsGeneration_ = 0;
  TField* idField_ = nullptr;
  //! The names in the order first asked, with their positions: a grid asks the cells of each
  //! record in the same order, so the entry after the last one found is tried first.
  std::vector<std::pair<std::string, int>> positions_;
  size_t guess_ = 0;
};
