// The common base of the metadata descriptions: a wrapper around one in-memory data set that
// re-binds its column objects whenever the data set is opened and offers the cursor operations
// every description interface begins with.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/BaseObject.h"
#include "platform/core/HookHandle.h"
#include "platform/dataset/StaticSet.h"

//! The cursor operations shared by every description interface.
class IGroupDataSet : public virtual IInterface {
 public:
  //! Whether the cursor is past the last record.
  virtual bool Eof() = 0;
  //! Number of visible records.
  virtual int RecordCount() = 0;
  //! Moves to the first record.
  virtual void First() = 0;
  //! Moves to the next record.
  virtual void Next() = 0;
  //! Moves to the previous record.
  virtual void Prior() = 0;
  //! Starts a new record.
  virtual void Insert() = 0;
  //! Starts editing the current record.
  virtual void Edit() = 0;
  //! Starts a new record at the end.
  virtual void Append() = 0;
  //! Deletes the current record.
  virtual void Delete() = 0;
  //! Stores the new or edited record.
  virtual void Post() = 0;
  //! Drops the pending new record or edit.
  virtual void Cancel() = 0;
  //! The field of a name; raises when there is none.
  virtual TField* FieldByName(const std::string& name) = 0;
  //! Merges a source data set into the description's data set by a merge template.
  virtual void GroupData(TStaticSet& source, const std::string& mergeTemplate) = 0;
  //! The field of a name, or nullptr.
  virtual TField* FindField(const std::string& name) = 0;
  //! Searches the visible records (field names joined by ";").
  virtual bool Locate(const std::string& fields, const Variant& values, TLocateOptions options) = 0;
};

//! Data events of the in-memory data set that the descriptions react to.
enum TDescriptionDataEvent : int {
  deDataSetChange = 2,    //!< the set's content changed as a whole
  deUpdateRecord = 5,     //!< a record is about to be stored by a post
  deCheckBrowseMode = 7,  //!< an edit or insertion ended
  deRefreshAll = 9,       //!< the field list changed (every open)
};

//! The data set of field descriptions: a new record without an "ID" gets the next negative one.
class TGenStaticSet : public TStaticSet {
 public:
  //! A closed set; the generated-ID counter starts at 0.
  explicit TGenStaticSet(IInterface* owner = nullptr);
  //! The last generated ID.
  int GenID() const { return genID_; }
  //! Sets the counter (the descriptions reset it to -1 after every load).
  void SetGenID(int value) { genID_ = value; }

 private:
  static void InitNewRecord(void* self, TStaticSet& dataSet);
  int genID_ = 0;
};

//! Base of the descriptions: owns the data set and keeps the column objects bound.
class TGroupDataSet : public TBaseObject, public virtual IGroupDataSet {
 public:
  QUILLON_CLASS(TGroupDataSet, TBaseObject)
  //! A closed data set with cached updates on; generatedIDs makes it a TGenStaticSet.
  explicit TGroupDataSet(bool generatedIDs = false);
  ~TGroupDataSet() override;

  //! The owned data set.
  const Ref<TStaticSet>& DataSet() const { return data_; }
  //! Whether the column objects are bound to the open data set.
  bool Bound() const { return bound_; }

  //! Opens the data set (its script through its query manager); the columns are bound when it
  //! reports its field list.
  void OpenData();
  //! Closes the data set (the columns become unbound).
  void CloseData();
  //! Close and open again.
  void ReopenData();
  //! Replaces the data set's content by the structure and rows of `source` (script and field
  //! definitions cleared, source columns taken, opened, all source rows copied).
  void ReplaceContentFrom(TStaticSet& source);
  //! Changes the size of a column of the loaded data set without losing its rows.
  void ResizeField(const std::string& fieldName, int newSize);

  // IGroupDataSet
  bool Eof() override;
  int RecordCount() override;
  void First() override;
  void Next() override;
  void Prior() override;
  void Insert() override;
  void Edit() override;
  void Append() override;
  void Delete() override;
  void Post() override;
  void Cancel() override;
  TField* FieldByName(const std::string& name) override;
  void GroupData(TStaticSet& source, const std::string& mergeTemplate) override;
  TField* FindField(const std::string& name) override;
  bool Locate(const std::string& fields, const Variant& values, TLocateOptions options) override;

 protected:
  //! Looks the subclass's column objects up; the base sets the bound flag.
  virtual void BindFields();
  //! Reacts to a data event of the data set (subclasses keep their caches with it).
  virtual void DataEvent(TDescriptionDataEvent) {}
  //! Runs before a record operation of the data set (operation codes of TOperationEvent); the
  //! base forgets the binding before a close.
  virtual void BeforeOperation(int code);
  //! Posts a pending edit or insertion.
  void CheckBrowseMode();

  Ref<TStaticSet> data_;
  bool bound_ = false;

 private:
  // The data set may outlive the description (Data hands it out): the hooks end with us.
  THookHandle dataEventHook_, beforeOperationHook_;

  static void OnDataEvent(void* self, TStaticSet& dataSet, int code);
  static void OnBeforeOperation(void* self, TStaticSet& dataSet, int code);
};

namespace Ugroupdataset {
//! Gives `target` (closed) the field definitions of `source`.
void CopyFieldDefs(const TStaticSet& source, TStaticSet& target);
//! Appends a copy of a record of `source` to the open `target` (columns matched by name; raw,
//! no events, unmodified). Call target.EndAppendRaw() after a batch.
TRecordBuffer CopyRecord(const TStaticSet& source, TRecordBuffer record, TStaticSet& target);
//! Appends every visible record of `source` to `target` (cursor of `source` unchanged).
void CopyVisibleRecords(TStaticSet& source, TStaticSet& target);
}  // namespace Ugroupdataset
