// Definitions of the layer model over system layers: layer descriptions with their handler and
// aspect connections, accounting registers with their dimensions, states and import schemes.
#pragma once

#include <string>

#include "layer-model/LayersEntityManager.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/ComponentDef.h"

namespace Ulayerdefs {
//! Layer descriptions.
inline constexpr const char* kLayerDescriptionsAlias = "Платформа.Слои.ОписанияСлоев";
//! Accounting registers.
inline constexpr const char* kRegistersAlias = "Платформа.Слои.Регистры.Регистры";
//! Import schemes of registers.
inline constexpr const char* kImportSchemesAlias = "Платформа.Слои.Регистры.СхемыИмпорта";
//! Dimensions of registers.
inline constexpr const char* kDimensionsAlias = "Платформа.Слои.Регистры.Измерения";
//! States of registers.
inline constexpr const char* kStatesAlias = "Платформа.Слои.Регистры.Состояния";
//! State maps of import schemes.
inline constexpr const char* kSchemeStatesAlias = "Платформа.Слои.Регистры.СхемыИмпортаСостояния";
//! Operations of import schemes.
inline constexpr const char* kSchemeDetailsAlias = "Платформа.Слои.Регистры.СхемыИмпортаГр";
//! Handler connections of components.
inline constexpr const char* kHandlerConnectionsAlias =
    "Платформа.Компоненты.ОписаниеПодключенийОбработчиков";
//! Aspect connections of components.
inline constexpr const char* kAspectConnectionsAlias =
    "Платформа.Компоненты.ОписаниеПодключенийАспектов";
//! Registers the three list classes in "Layers.EntityListFactory".
void RegisterLayerModelDefLists();
//! What RegisterLayerModelDefLists registers.
TRegisteredNames LayerModelDefListNames();
}  // namespace Ulayerdefs

//! A stored layer description.
class ILayersHandbookLCDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{3F6B0D82-9A14-4C57-B8E3-D21C7A0E5F49}");
  virtual int ID() = 0;                                      //!< "ID"
  virtual std::string Name() = 0;                            //!< "Наименование"
  virtual void SetName(const std::string& name) = 0;         //!< writes "Наименование"
  virtual std::string LayerAlias() = 0;                      //!< "АлиасСлоя"
  virtual void SetLayerAlias(const std::string& alias) = 0;  //!< writes "АлиасСлоя"
  //! Handler connections whose "ИДЗаголовка" is ID.
  virtual Ref<IList> HandlerConnections() = 0;
  //! Aspect connections whose "ИДЗаголовка" is ID.
  virtual Ref<IList> AspectConnections() = 0;
};

//! A dimension of a register.
class ILayerRegisterDimension : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{A02E5C71-4B3D-4F98-9C16-7E85D0B3A2F4}");
  virtual std::string Name() = 0;        //!< "Имя"
  virtual std::string IndexField() = 0;  //!< "ПолеИндекса"
  virtual bool IsDefault() = 0;          //!< "ПоУмолчанию" not null and not 0
  virtual std::string Fields() = 0;      //!< "Поля"
};

//! One operation of an import detail.
class ILayerRegisterImportOperations : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{5C8D1E37-02B6-4A49-8F7E-C39A14D6B085}");
  virtual std::string Mapping() = 0;  //!< mapping text
  virtual std::string Keys() = 0;     //!< key text
  virtual std::string Filter() = 0;   //!< filter text
  virtual int Number() = 0;           //!< order number
};

//! A detail of an import scheme with its operations in number order.
class ILayerRegisterImportDetail : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{D7A40B96-3E21-4C8F-A5D0-6B1F92E7C384}");
  virtual std::string Name() = 0;       //!< the detail's name
  virtual Ref<IList> Operations() = 0;  //!< ILayerRegisterImportOperations elements
  virtual int MinNumber() = 0;          //!< smallest number added; -1 before the first
  //! Adds an operation before the first one with a greater number.
  virtual void AddOperation(const std::string& mapping, const std::string& keys,
                            const std::string& filter, int number) = 0;
};

//! An import scheme of a register.
class ILayerRegisterImportDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{1E93C5A8-7D0F-4B26-B4E1-85F3A6C29D70}");
  virtual std::string LayerAlias() = 0;  //!< "АлиасСлоя" (empty: any layer)
  virtual std::string Mapping() = 0;     //!< "Маппинг"
  //! State name → TStringValue of the register state code; built once.
  virtual Ref<IStringKeyMap> StateMap() = 0;
  //! ILayerRegisterImportDetail elements; built once.
  virtual Ref<IList> Details() = 0;
};

//! An accounting register.
class ILayerRegisterDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{8B2F6A14-C95E-4D03-97B8-0A4E1D7C3F65}");
  virtual int ID() = 0;                    //!< "ИД" as an integer (Null raises)
  virtual std::string Alias() = 0;         //!< "Алиас"
  virtual std::string StorageLayer() = 0;  //!< "СлойХранения"
  virtual std::string SumFields() = 0;     //!< "ПоляСумм"
  //! "Код" of the first state named `name` (case ignored); 0 when none.
  virtual int StateCodeByName(const std::string& name) = 0;
  virtual Ref<IList> HandlerConnections() = 0;  //!< handler connections of the register
  virtual Ref<IList> Dimensions() = 0;          //!< ILayerRegisterDimension elements
  virtual Ref<IList> States() = 0;              //!< states by "Код" ascending
  //! The import schemes for a layer (all of them when `layerAlias` is empty).
  virtual Ref<IList> ImportSchemes(const std::string& layerAlias) = 0;
  //! "Название" of the first state with code `code`; empty for 0 or none.
  virtual std::string StateNameByCode(int code) = 0;
  //! The comma list of the fields of the named dimensions (all when `names` is empty).
  virtual std::string DimensionFields(const std::string& names, bool useIndexFields) = 0;
};

//! A stored layer description.
class TLayersHandbookLCDef : public TRecordAdapter, public virtual ILayersHandbookLCDef {
 public:
  QUILLON_CLASS(TLayersHandbookLCDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  int ID() override { return FieldAsInteger("ID"); }
  std::string Name() override { return FieldAsString("Наименование"); }
  void SetName(const std::string& v) override { SetFieldValue("Наименование", Variant(v)); }
  std::string LayerAlias() override { return FieldAsString("АлиасСлоя"); }
  void SetLayerAlias(const std::string& v) override { SetFieldValue("АлиасСлоя", Variant(v)); }
  Ref<IList> HandlerConnections() override;
  Ref<IList> AspectConnections() override;

 protected:
  void DoFinalize() override;

 private:
  Ref<IList> handlers_, aspects_;
};

//! A stored accounting register; as a component description it has its handler connections
//! and nothing else.
class TLayerRegisterDef : public TRecordAdapter,
                          public virtual ILayerRegisterDef,
                          public virtual IComponentDef {
 public:
  QUILLON_CLASS(TLayerRegisterDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  int ID() override;
  std::string Alias() override { return FieldAsString("Алиас"); }
  std::string StorageLayer() override { return FieldAsString("СлойХранения"); }
  std::string SumFields() override { return FieldAsString("ПоляСумм"); }
  int StateCodeByName(const std::string& name) override;
  Ref<IList> HandlerConnections() override;
  Ref<IList> Dimensions() override;
  Ref<IList> States() override;
  Ref<IList> ImportSchemes(const std::string& layerAlias) override;
  std::string StateNameByCode(int code) override;
  std::string DimensionFields(const std::string& names, bool useIndexFields) override;

  //! The handler connections.
  Ref<IList> ControllerConnections() override { return HandlerConnections(); }
  //! A new empty list.
  Ref<IList> PropertySettings() override { return MakeRef<TArrayList>(); }
  //! A new empty list.
  Ref<IList> AspectConnections() override { return MakeRef<TArrayList>(); }
  //! A new empty list.
  Ref<IList> Delegates() override { return MakeRef<TArrayList>(); }

 protected:
  void DoFinalize() override;

 private:
  Ref<IList> Select(const char* alias, const char* field);
  Ref<IList> handlers_, dimensions_, states_, schemes_;
};

//! A stored import scheme.
class TLayerRegisterImportDef : public TRecordAdapter, public virtual ILayerRegisterImportDef {
 public:
  QUILLON_CLASS(TLayerRegisterImportDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  std::string LayerAlias() override { return FieldAsString("АлиасСлоя"); }
  std::string Mapping() override { return FieldAsString("Маппинг"); }
  Ref<IStringKeyMap> StateMap() override;
  Ref<IList> Details() override;

 protected:
  void DoFinalize() override;

 private:
  Ref<IStringKeyMap> stateMap_;
  Ref<IList> details_;
};

//! The list of layer descriptions, indexed by their key fields.
class TLayersHandbookLCDefList : public TIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TLayersHandbookLCDefList, TIndexedLayerEntityList)
  //! TLayersHandbookLCDef.
  ClassRef GetRecordClass() const override { return TLayersHandbookLCDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TLayersHandbookLCDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

//! The list of accounting registers.
class TLayerRegisterDefList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TLayerRegisterDefList, TIDIndexedLayerEntityList)
  //! TLayerRegisterDef.
  ClassRef GetRecordClass() const override { return TLayerRegisterDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TLayerRegisterDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

//! The list of register import schemes.
class TLayerRegisterImportDefList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TLayerRegisterImportDefList, TIDIndexedLayerEntityList)
  //! TLayerRegisterImportDef.
  ClassRef GetRecordClass() const override { return TLayerRegisterImportDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TLayerRegisterImportDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};
