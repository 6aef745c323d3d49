// Entity lists: the records of one open layer presented as a list of record adapters. A list
// makes the adapter of a record on first request and keeps it in the record's hidden column
// "$EntityIndex", so every request for one record answers one adapter until the record is
// changed, deleted or the list cleared; then the adapter is finalized.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "layer-model/RecordAdapter.h"
#include "platform/core/HookHandle.h"
#include "platform/events/EventedObject.h"
#include "platform/host/HostInterfaces.h"

class IVariables;
class IEntityLayerStub;

//! Name of the hidden column that holds a record's adapter.
inline constexpr const char* kEntityIndexField = "$EntityIndex";

//! What entity lists and the entity manager need of a layer: its rows, its events, its alias
//! and context, and the entity manager it belongs to. The run-time layer offers it; so does
//! TDataSetLayer over a plain data set.
class IEntityLayer : public virtual IConnectionPoints, public virtual IObject {
 public:
  QUILLON_INTERFACE_ID("{C34A8E1B-5F27-4D90-A6B3-91E0D7F2C458}");
  //! The layer's rows.
  virtual Ref<TStaticSet> GetEntityData() = 0;
  //! The alias of the layer's description.
  virtual std::string GetEntityAlias() = 0;
  //! The layer's context variables (never nil).
  virtual Ref<IVariables> GetEntityContext() = 0;
  //! The entity manager the layer belongs to (nil when none).
  virtual Ref<IInterface> GetEntityManagerObject() = 0;
  //! Ties the layer to the entity manager that created it (not kept alive by the layer).
  virtual void SetEntityManagerObject(const Ref<IInterface>& manager) = 0;
  //! Saves the pending changes of the rows.
  virtual void SaveEntityChanges() = 0;
  //! A weak stand-in of the layer for the entity manager.
  virtual Ref<IEntityLayerStub> GetEntityStub() = 0;
};

//! A weak reference to an entity layer.
class IEntityLayerStub : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{7E92B4D0-1A6C-4F38-8D57-E3C0A5B91F26}");
  //! The layer while it lives, else nil.
  virtual Ref<IEntityLayer> GetEntityLayer() = 0;
};

//! A layer over a data set with the events of saving and of changing records: before a record
//! is posted "ДоПринятияИзменений" fires, before one is deleted "ДоУдаленияЗаписи", before its
//! edit or insertion is cancelled "ДоОтменыРедактированияЗаписи"; Save commits
//! the cached updates and fires "ПослеСохраненияИзменений", CancelChanges undoes them and fires
//! "ПослеОтменыИзменений". Serves system layers until they are run-time layers.
class TDataSetLayer : public TEventedObject, public virtual IEntityLayer {
 public:
  QUILLON_CLASS(TDataSetLayer, TEventedObject)
  //! A layer of `alias` over `data` (opened by the caller) in `context` (nil: empty).
  TDataSetLayer(std::string alias, Ref<TStaticSet> data, Ref<IVariables> context = nullptr);
  ~TDataSetLayer() override;

  Ref<TStaticSet> GetEntityData() override { return data_; }
  std::string GetEntityAlias() override { return alias_; }
  Ref<IVariables> GetEntityContext() override { return context_; }
  Ref<IInterface> GetEntityManagerObject() override { return manager_.Lock(); }
  void SetEntityManagerObject(const Ref<IInterface>& manager) override { manager_ = manager; }
  void SaveEntityChanges() override;
  Ref<IEntityLayerStub> GetEntityStub() override;
  //! Undoes the pending changes and fires "ПослеОтменыИзменений".
  void CancelChanges();
  std::string GetInternalObjectName() override { return alias_; }

 protected:
  void DoFinalize() override;

 private:
  static void BeforeOperation(void* self, TStaticSet& dataSet, int code);
  std::string alias_;
  Ref<TStaticSet> data_;
  THookHandle beforeOperation_;  //!< the check before the set's record operations
  Ref<IVariables> context_;
  WeakRef<IInterface> manager_;
  Ref<IEntityLayerStub> stub_;
};

class TRefreshRecordInEntityList;

//! The entities of one layer as a list, with the look-ups by key and filter. Entity lists offer
//! it, and so does the run-time layer, which hands every call to its own list.
class ILayerEntityList : public virtual IList {
 public:
  QUILLON_INTERFACE_ID("{9B3E6D21-4A7C-4F15-8E90-C2D5A1F7B364}");
  //! The entity of the record whose index fields equal `values` (made current), or nil.
  virtual Ref<IEntity> FindByKey(const std::vector<Variant>& values) = 0;
  //! The entity of the first record whose `fields` equal `values` ignoring case, or nil.
  virtual Ref<IEntity> FindByKey(const std::string& fields, const Variant& values) = 0;
  //! The entities of the records that pass the filter text.
  virtual Ref<IList> Select(const std::string& filter) = 0;
  //! The entities in the index range of `values`, in index order.
  virtual Ref<IList> SelectByScope(const std::vector<Variant>& values) = 0;
  //! Clears and record refreshes since creation.
  virtual int GetClearCount() = 0;
  //! The layer of the entities.
  virtual Ref<IEntityLayer> GetLayer() = 0;
  //! A new entity for `record` (current when nil), not kept in the record.
  virtual Ref<IEntity> CreateEntity(TRecordBuffer record = nullptr) = 0;
  //! Makes current the record that keeps `entity`; false for nil or a foreign entity.
  virtual bool LocateEntity(const Ref<IInterface>& entity) = 0;
  //! The entity of the current record.
  virtual Ref<IEntity> GetCurrentEntity() = 0;
};

//! The extended identifier of the same operations.
class ILayerEntityListEx : public virtual ILayerEntityList {
 public:
  QUILLON_INTERFACE_ID("{E1A84C97-2D3B-4E6F-B05A-7F9C3D28A641}");
};

//! The list of the entities of one layer. Lists are made with Create<L>(layer), which binds
//! the columns once the object is complete.
class TLayerEntityList : public TAbstractList, public virtual ILayerEntityListEx {
 public:
  QUILLON_CLASS(TLayerEntityList, TAbstractList)
  TLayerEntityList() = default;
  ~TLayerEntityList() override;

  //! A list of class L over `layer`: takes the layer's rows and "$EntityIndex" (the data set's
  //! error when it lacks it), binds the columns of the class and watches the layer's record
  //! changes.
  template <class L>
  static Ref<L> Create(const Ref<IEntityLayer>& layer) {
    Ref<L> list = MakeRef<L>();
    list->Initialize(layer);
    return list;
  }

  bool Finalized() const override { return TBaseObject::Finalized(); }
  //! The list's name and alias.
  std::string ToString() override;

  // IList over the data set
  int Size() override;
  //! The entity of record `index` (0-based), made current; EIndexOutOfBoundsException outside.
  Ref<IInterface> Get(int index) override;
  //! Deletes record `index` from the data set; an invalid index does nothing; answers nil.
  Ref<IInterface> Delete(int index) override;
  //! Raises "TLayerEntityList.Insert: метод не реализован".
  void Insert(int index, const Ref<IInterface>& item) override;
  //! Raises "TLayerEntityList.Replace: метод не реализован".
  Ref<IInterface> Replace(int index, const Ref<IInterface>& item) override;
  //! Finalizes every record's entity, empties the data set and counts the clear.
  void Clear() override;

  //! The entity of the current record (made and kept in the record on first request).
  Ref<IEntity> GetCurrentEntity() override;
  //! A new entity of the record class for `record` (current when nil), not kept in the record.
  Ref<IEntity> CreateEntity(TRecordBuffer record = nullptr) override;
  //! Makes current the record that keeps `entity`; false for nil or a foreign entity.
  bool LocateEntity(const Ref<IInterface>& entity) override;
  //! The entity of the record whose index fields equal `values` (made current), or nil.
  Ref<IEntity> FindByKey(const std::vector<Variant>& values) override;
  //! The entity of the first record whose `fields` equal `values` ignoring case, or nil.
  Ref<IEntity> FindByKey(const std::string& fields, const Variant& values) override;
  //! FindByKey as interface I into `object` (untouched when not found); raises
  //! "TLayerEntityList.FindByKey: Запрашиваемый интерфейс не поддерживается объектом" when the
  //! found entity lacks I.
  template <class I>
  bool FindByKey(const std::string& fields, const Variant& values, Ref<I>& object) {
    return Cast(FindByKey(fields, values), object);
  }
  //! The same over the index fields.
  template <class I>
  bool FindByKey(const std::vector<Variant>& values, Ref<I>& object) {
    return Cast(FindByKey(values), object);
  }
  //! The entities of the records that pass the filter text; the data set is left unfiltered.
  Ref<IList> Select(const std::string& filter) override;
  //! The entities in the index range of `values`, in index order.
  Ref<IList> SelectByScope(const std::vector<Variant>& values) override;
  //! Clears and record refreshes since creation.
  int GetClearCount() override { return clearCount_; }
  //! The list was opened in place of a dropped one: counted as a clear.
  void CountReload() { ++clearCount_; }
  //! The layer (nil once a layer that owns the list is gone).
  Ref<IEntityLayer> GetLayer() override { return heldLayer_ ? heldLayer_ : ownerLayer_.Lock(); }
  //! The layer owns this list: the list keeps only a weak reference to it, so that neither
  //! keeps the other alive.
  void OwnedByLayer();
  //! The data set.
  Ref<TStaticSet> GetData() const { return data_; }
  //! The alias the columns were bound for.
  const std::string& Alias() const { return alias_; }
  //! The entity manager of the layer (nil when it has none).
  Ref<ILayersEntityManager> GetEntityManager();
  //! Whether a field must be filled: the "Required" flag of the layer's fields description
  //! (raises for a field the description lacks); without a description, the data set field's.
  bool IsFieldRequired(const std::string& fieldName);
  //! The names of the layer's key fields (role 1) in description order, ";"-separated; "" for
  //! a layer without a fields description.
  std::string KeyFieldNames();
  //! Finalizes the entity kept by the current record (not while inserting) and empties its
  //! column.
  void ReleaseCurrentEntity();
  //! A record was refreshed: its entity goes and the clear counter grows.
  void RecordRefreshed();
  //! The record being inserted is dropped (its insertion is cancelled): the entity taken from
  //! it is finalized and let go; the clear counter stays. Nothing happens outside an insertion.
  void ReleaseInsertedEntity();
  //! The class of the adapters the list makes: TRecordAdapter in the base, the definition class
  //! in definition lists (the common base where the class follows the record).
  virtual ClassRef GetRecordClass() const;

 protected:
  //! The adapter of a record (the record class): TRecordAdapter in the base.
  virtual Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record);
  //! Takes the columns the class needs; empty in the base.
  virtual void BindColumns(const std::string& alias);
  //! The column of a required field (the data set's error when it is missing).
  TSector* RequiredColumn(const std::string& name);
  void DoFinalize() override;

 private:
  void Initialize(const Ref<IEntityLayer>& layer);
  void ReleaseEntity(TRecordBuffer record);
  template <class I>
  static bool Cast(const Ref<IEntity>& entity, Ref<I>& object) {
    if (!entity) return false;
    Ref<I> itf = Supports<I>(entity);
    if (!itf) ThrowNotSupported();
    object = itf;
    return true;
  }
  [[noreturn]] static void ThrowNotSupported();

  Ref<IEntityLayer> heldLayer_;
  WeakRef<IEntityLayer> ownerLayer_;
  Ref<TStaticSet> data_;
  TSector* entityIndex_ = nullptr;
  std::string alias_;
  Ref<TRefreshRecordInEntityList> refresher_;
  Ref<TRefreshRecordInEntityList> canceller_;
  int clearCount_ = 0;
};

//! An entity list indexed by the key fields (role 1) of its layer's fields description, in
//! field order; a layer without a description or without key fields gets no index.
class TIndexedLayerEntityList : public TLayerEntityList {
 public:
  QUILLON_CLASS(TIndexedLayerEntityList, TLayerEntityList)

 protected:
  void BindColumns(const std::string& alias) override;
};

//! An entity list indexed by its column "ИД".
class TIDIndexedLayerEntityList : public TLayerEntityList {
 public:
  QUILLON_CLASS(TIDIndexedLayerEntityList, TLayerEntityList)

 protected:
  //! Takes "ИД" and indexes the data set by it.
  void BindColumns(const std::string& alias) override;
  //! The column "ИД".
  TSector* IDColumn() const { return id_; }

 private:
  TSector* id_ = nullptr;
};

//! Connected to the layer's "ДоПринятияИзменений" and "ДоУдаленияЗаписи": the entity of the
//! record about to change goes. With `cancelling`, connected to "ДоОтменыРедактированияЗаписи":
//! the entity of a record whose insertion is cancelled goes.
class TRefreshRecordInEntityList : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TRefreshRecordInEntityList, TBaseObject)
  explicit TRefreshRecordInEntityList(TLayerEntityList* list, bool cancelling = false)
      : list_(list), cancelling_(cancelling) {}
  void Perform(const Ref<IParamValues>& params) override;

 private:
  WeakRef<TLayerEntityList> list_;
  bool cancelling_;
};
