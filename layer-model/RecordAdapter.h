// Record adapters: one record of an in-memory data set presented as an object whose properties
// are the record's fields. The adapter reads and writes the record's own buffer, so it stays
// valid while the record stays in the set, whatever the set's current record is.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/core/Collections.h"
#include "platform/dataset/StaticSet.h"

class TLayerEntityList;
class ILayersEntityManager;
class ILayerDescription;

//! A record as an object: field access by name.
class IEntity : public virtual IObject {
 public:
  QUILLON_INTERFACE_ID("{6A1F3C28-94D7-4E25-B0C8-2D7E5A9F1B34}");
  //! The value of a field (Null when null); raises the data set's error for an unknown field.
  virtual void GetFieldValue(const std::string& name, Variant& value) = 0;
  //! Writes a field straight into the record; no event is fired.
  virtual void SetFieldValue(const std::string& name, const Variant& value) = 0;
  //! Always nil.
  virtual Ref<IInterface> GetMetadata() = 0;
  //! Whether a field is null; raises for an unknown field.
  virtual bool IsFieldNull(const std::string& name) = 0;
  //! Whether the data set has a field of that name (never raises).
  virtual bool HasField(const std::string& name) = 0;
  //! The buffer of the record presented.
  virtual TRecordBuffer GetRecordBuffer() = 0;
  //! Whether the adapter was finalized (its record left its list).
  virtual bool Finalized() const = 0;
};

//! An entity that belongs to an entity list over a layer.
class ILayerEntity : public virtual IObject {
 public:
  QUILLON_INTERFACE_ID("{0D5B7E19-3C62-4A8F-9E41-B7F2C08D6A53}");
  //! The list's layer positioned on this entity's record; nil for a stand-alone adapter.
  virtual Ref<IInterface> GetOwnerLayer() = 0;
};

//! What the record adapters of a list ask of their layer beyond its rows: the description
//! (when the layer is no ILayer), the linked values of reference fields, and the automation
//! object of a detail. A layer that does not offer it has no linked-field info and no details.
class IEntityLayerLinks : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{2F7C1A94-6B3E-4D58-A0E2-9C41D8B57E13}");
  //! The layer description (nil when none).
  virtual Ref<ILayerDescription> GetEntityDescription() = 0;
  //! The (parameter name, linked value) pairs of the linked-field info of reference field
  //! `fieldName` over the current record, in link order; false when the layer has no
  //! linked-field info of that kind for the field.
  virtual bool GetLinkedValues(const std::string& fieldName,
                               std::vector<std::pair<std::string, Variant>>& pairs) = 0;
  //! Whether the layer's table holds layer data.
  virtual bool IsLayerDataTable() = 0;
  //! The automation object of the detail layer `name` of the current record (nil when none).
  virtual Ref<IInterface> GetDetailImplementator(const std::string& name) = 0;
};

//! An adapter over a data set's record.
class TBaseRecordAdapter : public TBaseObject, public virtual IEntity {
 public:
  QUILLON_CLASS(TBaseRecordAdapter, TBaseObject)
  //! An adapter of `record` of `dataSet` (the current record when `record` is nil); the adapter
  //! keeps the data set alive.
  TBaseRecordAdapter(Ref<TStaticSet> dataSet, TRecordBuffer record = nullptr);

  //! Finalized, or its record is no longer held by its data set (deleted and committed, an
  //! insertion cancelled, the set cleared or gone with its layer): such an adapter never
  //! reads or writes again.
  bool Finalized() const override;
  //! A property of an adapter is a field of its record.
  Variant Get_PropValue(const std::string& name) override;
  void Set_PropValue(const std::string& name, const Variant& value) override;

  void GetFieldValue(const std::string& name, Variant& value) override;
  void SetFieldValue(const std::string& name, const Variant& value) override;
  Ref<IInterface> GetMetadata() override { return nullptr; }
  bool IsFieldNull(const std::string& name) override;
  bool HasField(const std::string& name) override;
  TRecordBuffer GetRecordBuffer() override { return record_; }

  //! Field value helpers for definition classes.
  std::string FieldAsString(const std::string& name);
  //! The integer value of a field (0 when null).
  int FieldAsInteger(const std::string& name);
  //! The data set (nil once it is gone).
  Ref<TStaticSet> DataSet() const { return dataSet_.Lock(); }
  //! Finalized answered over `data`, the adapter's data set the caller already holds (from
  //! DataSet): a caller that reads through the set anyway locks it once, not twice.
  bool FinalizedIn(TStaticSet& data) const;

 protected:
  //! An adapter over a data set held by someone else (an entity list).
  TBaseRecordAdapter(TStaticSet* dataSet, TRecordBuffer record);
  //! The column of a field name, resolved once per adapter; raises for an unknown name.
  TSector* GetSector(const std::string& name);
  void DoFinalize() override;

 private:
  //! The record to read or write through `name`'s column; raises "Объект записи завершён…"
  //! naming the field and `method` once the adapter is finalized or its record is gone.
  TRecordBuffer LiveRecord(const std::string& name, const char* method, TSector*& column);

  Ref<TStaticSet> heldSet_;  // only for stand-alone adapters
  WeakRef<TStaticSet> dataSet_;
  TRecordBuffer record_;
  TRecordHandle handle_ = 0;  // slot and generation: a reused slot answers another handle
  std::unordered_map<std::string, TSector*> columns_;  // folded name -> column
};

//! The adapter of the system's definition records: a record adapter that may belong to an
//! entity list and then reaches the list's layer and the related lists of its entity manager.
class TRecordAdapter : public TBaseRecordAdapter, public virtual ILayerEntity {
 public:
  QUILLON_CLASS(TRecordAdapter, TBaseRecordAdapter)
  //! A stand-alone adapter (no owning list).
  TRecordAdapter(Ref<TStaticSet> dataSet, TRecordBuffer record = nullptr);
  //! An adapter owned by `list` over `record` (the list's current record when nil).
  TRecordAdapter(TLayerEntityList* list, TRecordBuffer record);

  Ref<IInterface> GetOwnerLayer() override;
  //! With an owning list, the natural-key text of the record ("Код=01,Наименование=A"):
  //! display label "=" display text for plain key fields, the linked pairs of reference key
  //! fields; a stand-alone adapter answers the object text.
  std::string ToString() override;
  //! The field's value; a null Detail field of a layer kept in the layer-data table reads as
  //! the automation object of the record's detail layer.
  void GetFieldValue(const std::string& name, Variant& value) override;
  //! The owning list (nil for a stand-alone adapter or once the list is gone).
  Ref<TLayerEntityList> OwnerList() const { return list_.Lock(); }

  //! Whether the entity list of the system layer `alias` (from the owning list's entity
  //! manager) was cleared or had a record refreshed since it was created.
  bool IsRelatedListRefreshed(const std::string& alias);
  //! The entities of the list of `alias` whose `fieldName` equals `value` (inserted verbatim:
  //! meant for integer identifiers), or is null when `value` is empty.
  Ref<IList> SelectRelated(const std::string& alias, const std::string& fieldName,
                           const std::string& value);
  //! The entity manager of the owning list; raises when the adapter has none.
  Ref<ILayersEntityManager> EntityManager();

 private:
  //! "Name=value" pairs of a reference key field, joined by ",".
  std::string GetMappingKeysValuesDerefernce(const Ref<IInterface>& layer,
                                             const std::string& fieldName);
  WeakRef<TLayerEntityList> list_;
};

namespace Urecordadapter {
//! False for nil; for an entity, whether it is not finalized; true for any other object.
bool IsLiveReference(const Ref<IInterface>& object);
//! Whether an entity list's clear counter is above 0.
bool HasListBeenCleared(const Ref<TLayerEntityList>& list);
//! Marks the record of `entity` in the list of `alias` modified (when it was not) and saves the
//! list's layer; nothing happens when the entity is not in that list.
void MarkEntityModified(const Ref<IInterface>& entity, const Ref<ILayersEntityManager>& manager,
                        const std::string& alias);
//! Deletes the record of `entity` from the list of `alias` and saves the list's layer.
void DeleteEntity(const Ref<IInterface>& entity, const Ref<ILayersEntityManager>& manager,
                  const std::string& alias);
}  // namespace Urecordadapter
