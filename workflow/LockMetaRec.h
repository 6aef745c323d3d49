// Lock descriptions as records of their system layers: locks with their field and operation
// entries and handler connections, lock schemas and the locks in each schema.
#pragma once

#include <string>

#include "layer-model/LayersEntityManager.h"

namespace Ulocks {
//! Lock descriptions.
inline constexpr const char* kLocksAlias = "Платформа.Блокировки.ОписанияБлокировок";
//! Field entries of locks.
inline constexpr const char* kLockFieldsAlias = "Платформа.Блокировки.ОписаниеБлокировокПолей";
//! Operation entries of locks.
inline constexpr const char* kLockOperationsAlias =
    "Платформа.Блокировки.ОписаниеБлокировокОпераций";
//! Lock schemas.
inline constexpr const char* kLockSchemasAlias = "Платформа.Блокировки.Схемы";
//! Locks in schemas.
inline constexpr const char* kLocksInSchemaAlias = "Платформа.Блокировки.БлокировкиВСхеме";
//! Registers the five list classes in "Layers.EntityListFactory".
void RegisterLockMetaLists();
}  // namespace Ulocks

//! A stored field entry of a lock.
class ILockFieldMetaRec : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{9E3A0C57-1F84-4D26-B7A9-4C5D82E6F013}");
  virtual int Get_ID() = 0;             //!< "ИД"
  virtual int Get_LockID() = 0;         //!< "ИДБлокировки"
  virtual std::string Get_Field() = 0;  //!< "ПолеСлоя"
  virtual int Get_LockAction() = 0;     //!< "ДействиеБлокировки"
};

//! A stored operation entry of a lock.
class ILockLayerMetaRec : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{2F68D1B0-5A73-4E9C-8D24-B1E07F35A9C6}");
  virtual int Get_ID() = 0;            //!< "ИД"
  virtual int Get_LockID() = 0;        //!< "ИДБлокировки"
  virtual int Get_LayerAction() = 0;   //!< "ДействиеСлоя"
  virtual int Get_LockAction() = 0;    //!< "ДействиеБлокировки"
  virtual std::string Get_Path() = 0;  //!< "ПутьКСлою"
};

//! A stored lock description.
class ILockMetaRec : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{C75B2E48-0D96-4A31-9F6E-83A4D1C07B52}");
  virtual int Get_ID() = 0;                  //!< "ИД"
  virtual int Get_LayerRef() = 0;            //!< "СсылкаНаСлой"
  virtual std::string Get_Name() = 0;        //!< "НаименованиеБлокировки"
  virtual std::string Get_Note() = 0;        //!< "Примечание"
  virtual int Get_Order() = 0;               //!< "Порядок"
  virtual int Get_OwnerID() = 0;             //!< "ИДВладельца"
  virtual std::string Get_LayerAlias() = 0;  //!< "АлиасСлоя"
  //! Field entries (ILockFieldMetaRec) whose "ИДБлокировки" is ИД, in row order.
  virtual Ref<IList> Get_FieldLocks() = 0;
  //! Operation entries (ILockLayerMetaRec) whose "ИДБлокировки" is ИД, in row order.
  virtual Ref<IList> Get_LayerLocks() = 0;
  //! Handler connections (IControllerConnectionDef) whose "ИДЗаголовка" is ИД.
  virtual Ref<IList> Get_HandlerConnections() = 0;
};

//! A stored lock schema.
class ILockSchemaMetaRec : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{5A09F3C2-B86E-4D17-A4C0-E2396B7D8F41}");
  virtual int Get_ID() = 0;                  //!< "ИД"
  virtual std::string Get_SchemaName() = 0;  //!< "ИмяСхемы"
  //! The lock descriptions (ILockMetaRec) of the schema's rows in "Платформа.Блокировки.
  //! БлокировкиВСхеме", in row order.
  virtual Ref<IList> Get_Locks() = 0;
};

//! A stored membership of a lock in a schema.
class ILockInSchemaMetaRec : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{B4E21D7F-6C03-4A98-9E5B-0D17C8F2A364}");
  virtual int Get_LockID() = 0;    //!< "ИДБлокировки"
  virtual int Get_SchemaID() = 0;  //!< "ИДЗаголовка"
  //! The lock description whose ИД is ИДБлокировки; raises "Не удалось найти запись
  //! блокировки" unless exactly one record has it.
  virtual Ref<ILockMetaRec> GetLock() = 0;
  //! The schema whose ИД is ИДЗаголовка; raises "Не удалось найти запись схемы блокировок"
  //! unless exactly one record has it.
  virtual Ref<ILockSchemaMetaRec> GetSchema() = 0;
};

//! A stored field entry.
class TLockFieldMetaRec : public TRecordAdapter, public virtual ILockFieldMetaRec {
 public:
  QUILLON_CLASS(TLockFieldMetaRec, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  int Get_ID() override { return FieldAsInteger("ИД"); }
  int Get_LockID() override { return FieldAsInteger("ИДБлокировки"); }
  std::string Get_Field() override { return FieldAsString("ПолеСлоя"); }
  int Get_LockAction() override { return FieldAsInteger("ДействиеБлокировки"); }
};

//! A stored operation entry.
class TLockLayerMetaRec : public TRecordAdapter, public virtual ILockLayerMetaRec {
 public:
  QUILLON_CLASS(TLockLayerMetaRec, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  int Get_ID() override { return FieldAsInteger("ИД"); }
  int Get_LockID() override { return FieldAsInteger("ИДБлокировки"); }
  int Get_LayerAction() override { return FieldAsInteger("ДействиеСлоя"); }
  int Get_LockAction() override { return FieldAsInteger("ДействиеБлокировки"); }
  std::string Get_Path() override { return FieldAsString("ПутьКСлою"); }
};

//! A stored lock description.
class TLockMetaRec : public TRecordAdapter, public virtual ILockMetaRec {
 public:
  QUILLON_CLASS(TLockMetaRec, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  int Get_ID() override { return FieldAsInteger("ИД"); }
  int Get_LayerRef() override { return FieldAsInteger("СсылкаНаСлой"); }
  std::string Get_Name() override { return FieldAsString("НаименованиеБлокировки"); }
  std::string Get_Note() override { return FieldAsString("Примечание"); }
  int Get_Order() override { return FieldAsInteger("Порядок"); }
  int Get_OwnerID() override { return FieldAsInteger("ИДВладельца"); }
  std::string Get_LayerAlias() override { return FieldAsString("АлиасСлоя"); }
  Ref<IList> Get_FieldLocks() override;
  Ref<IList> Get_LayerLocks() override;
  Ref<IList> Get_HandlerConnections() override;
};

//! A stored lock schema.
class TLockSchemaMetaRec : public TRecordAdapter, public virtual ILockSchemaMetaRec {
 public:
  QUILLON_CLASS(TLockSchemaMetaRec, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  int Get_ID() override { return FieldAsInteger("ИД"); }
  std::string Get_SchemaName() override { return FieldAsString("ИмяСхемы"); }
  Ref<IList> Get_Locks() override;
};

//! A stored membership of a lock in a schema.
class TLockInSchemaMetaRec : public TRecordAdapter, public virtual ILockInSchemaMetaRec {
 public:
  QUILLON_CLASS(TLockInSchemaMetaRec, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  int Get_LockID() override { return FieldAsInteger("ИДБлокировки"); }
  int Get_SchemaID() override { return FieldAsInteger("ИДЗаголовка"); }
  Ref<ILockMetaRec> GetLock() override;
  Ref<ILockSchemaMetaRec> GetSchema() override;
};

//! The list of lock descriptions, ordered by "СсылкаНаСлой;Порядок".
class TLockMetaRecList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TLockMetaRecList, TIDIndexedLayerEntityList)
  //! TLockMetaRec.
  ClassRef GetRecordClass() const override { return TLockMetaRec::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TLockMetaRec>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

//! The list of field entries.
class TLockFieldMetaRecList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TLockFieldMetaRecList, TIDIndexedLayerEntityList)
  //! TLockFieldMetaRec.
  ClassRef GetRecordClass() const override { return TLockFieldMetaRec::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TLockFieldMetaRec>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

//! The list of operation entries.
class TLockLayerMetaRecList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TLockLayerMetaRecList, TIDIndexedLayerEntityList)
  //! TLockLayerMetaRec.
  ClassRef GetRecordClass() const override { return TLockLayerMetaRec::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TLockLayerMetaRec>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

//! The list of lock schemas.
class TLockSchemaMetaRecList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TLockSchemaMetaRecList, TIDIndexedLayerEntityList)
  //! TLockSchemaMetaRec.
  ClassRef GetRecordClass() const override { return TLockSchemaMetaRec::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TLockSchemaMetaRec>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

//! The list of locks in schemas.
class TLockInSchemaMetaRecList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TLockInSchemaMetaRecList, TIDIndexedLayerEntityList)
  //! TLockInSchemaMetaRec.
  ClassRef GetRecordClass() const override { return TLockInSchemaMetaRec::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TLockInSchemaMetaRec>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};
