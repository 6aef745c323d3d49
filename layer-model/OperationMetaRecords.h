// The metadata of amendment operations as typed records: operation types, their bindings to
// layers and the parameters of the bindings, each a row of a system layer read in place through
// a plain entity list of "Layers.EntityListFactory".
#pragma once

#include <string>

#include "layer-model/LayerEntityList.h"
#include "layer-model/RecordAdapter.h"
#include "platform/core/ObjectFactory.h"

namespace Uoperationmeta {
//! Operation types.
inline constexpr const char* kTypesAlias = "Платформа.Поправки.Операции.Типы";
//! Bindings of operation types to layers.
inline constexpr const char* kBindingsAlias = "Платформа.Поправки.Операции.ПривязкаКСлоям";
//! Parameters of the bindings.
inline constexpr const char* kParamsAlias = "Платформа.Поправки.Операции.ПараметрыПоСлоям";
//! Registers the three list classes in "Layers.EntityListFactory", types first.
void RegisterOperationMetaLists();
//! What RegisterOperationMetaLists registers.
TRegisteredNames OperationMetaListNames();
}  // namespace Uoperationmeta

//! An operation type.
class IOperationTypesMetaRec : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{4E1B7D30-9C25-4A86-B3F2-61D8E05A7C19}");
  virtual int Code() = 0;             //!< "Код"
  virtual std::string Name() = 0;     //!< "Name"
  virtual std::string Handler() = 0;  //!< "Обработчик": the operation's controller
  virtual int Incremental() = 0;      //!< "Инкрементность"
  virtual int Informational() = 0;    //!< "ИнформационнаяОперация"
  virtual Ref<IList> Bindings() = 0;  //!< bindings whose "ТипОперации" is the code
  virtual void SetCode(int value) = 0;
  virtual void SetName(const std::string& value) = 0;
  virtual void SetHandler(const std::string& value) = 0;
  virtual void SetIncremental(int value) = 0;
  virtual void SetInformational(int value) = 0;
};

//! A binding of an operation type to a layer.
class IBindToLayerMetaRec : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{B83A51C6-2F07-4D9E-8A14-C76E0D29F5B2}");
  virtual int RecordCode() = 0;                //!< "КодЗаписи"
  virtual int OperationType() = 0;             //!< "ТипОперации"
  virtual std::string LayerAlias() = 0;        //!< "АлиасСлоя": the bound layer
  virtual std::string DescriptionLayer() = 0;  //!< "СлойОписания": the operation's own data
  virtual Ref<IList> Params() = 0;             //!< parameters whose binding is this record
  virtual void SetRecordCode(int value) = 0;
  virtual void SetOperationType(int value) = 0;
  virtual void SetLayerAlias(const std::string& value) = 0;
  virtual void SetDescriptionLayer(const std::string& value) = 0;
};

//! A parameter of a binding.
class IBindParamsMetaRec : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{0F69C2E4-7B1D-4C53-9E80-3A5D27B4E6C1}");
  virtual int BindingCode() = 0;                //!< "Привязка_КодЗаписи"
  virtual int BindingOperationType() = 0;       //!< "Привязка_ТипОперации"
  virtual std::string BindingLayerAlias() = 0;  //!< "Привязка_АлиасСлоя"
  virtual std::string Name() = 0;               //!< "ИмяПараметра"
  virtual std::string Value() = 0;              //!< "ЗначениеПараметра"
  virtual void SetBindingCode(int value) = 0;
  virtual void SetBindingOperationType(int value) = 0;
  virtual void SetBindingLayerAlias(const std::string& value) = 0;
  virtual void SetName(const std::string& value) = 0;
  virtual void SetValue(const std::string& value) = 0;
};

//! A row of the operation types.
class TOperationTypesMetaRec : public TRecordAdapter, public virtual IOperationTypesMetaRec {
 public:
  QUILLON_CLASS(TOperationTypesMetaRec, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  int Code() override { return FieldAsInteger("Код"); }
  std::string Name() override { return FieldAsString("Name"); }
  std::string Handler() override { return FieldAsString("Обработчик"); }
  int Incremental() override { return FieldAsInteger("Инкрементность"); }
  int Informational() override { return FieldAsInteger("ИнформационнаяОперация"); }
  Ref<IList> Bindings() override;
  void SetCode(int v) override { SetFieldValue("Код", Variant(v)); }
  void SetName(const std::string& v) override { SetFieldValue("Name", Variant(v)); }
  void SetHandler(const std::string& v) override { SetFieldValue("Обработчик", Variant(v)); }
  void SetIncremental(int v) override { SetFieldValue("Инкрементность", Variant(v)); }
  void SetInformational(int v) override { SetFieldValue("ИнформационнаяОперация", Variant(v)); }
};

//! A row of the bindings.
class TBindToLayerMetaRec : public TRecordAdapter, public virtual IBindToLayerMetaRec {
 public:
  QUILLON_CLASS(TBindToLayerMetaRec, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  int RecordCode() override { return FieldAsInteger("КодЗаписи"); }
  int OperationType() override { return FieldAsInteger("ТипОперации"); }
  std::string LayerAlias() override { return FieldAsString("АлиасСлоя"); }
  std::string DescriptionLayer() override { return FieldAsString("СлойОписания"); }
  Ref<IList> Params() override;
  void SetRecordCode(int v) override { SetFieldValue("КодЗаписи", Variant(v)); }
  void SetOperationType(int v) override { SetFieldValue("ТипОперации", Variant(v)); }
  void SetLayerAlias(const std::string& v) override { SetFieldValue("АлиасСлоя", Variant(v)); }
  void SetDescriptionLayer(const std::string& v) override {
    SetFieldValue("СлойОписания", Variant(v));
  }
};

//! A row of the binding parameters.
class TBindParamsMetaRec : public TRecordAdapter, public virtual IBindParamsMetaRec {
 public:
  QUILLON_CLASS(TBindParamsMetaRec, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  int BindingCode() override { return FieldAsInteger("Привязка_КодЗаписи"); }
  int BindingOperationType() override { return FieldAsInteger("Привязка_ТипОперации"); }
  std::string BindingLayerAlias() override { return FieldAsString("Привязка_АлиасСлоя"); }
  std::string Name() override { return FieldAsString("ИмяПараметра"); }
  std::string Value() override { return FieldAsString("ЗначениеПараметра"); }
  void SetBindingCode(int v) override { SetFieldValue("Привязка_КодЗаписи", Variant(v)); }
  void SetBindingOperationType(int v) override {
    SetFieldValue("Привязка_ТипОперации", Variant(v));
  }
  void SetBindingLayerAlias(const std::string& v) override {
    SetFieldValue("Привязка_АлиасСлоя", Variant(v));
  }
  void SetName(const std::string& v) override { SetFieldValue("ИмяПараметра", Variant(v)); }
  void SetValue(const std::string& v) override { SetFieldValue("ЗначениеПараметра", Variant(v)); }
};

// Plain lists (no key index) of the three kinds of records.
#define QUILLON_OPERATION_META_LIST(List, Record)                              \
  class List : public TLayerEntityList {                                       \
   public:                                                                     \
    QUILLON_CLASS(List, TLayerEntityList)                                      \
    ClassRef GetRecordClass() const override { return Record::StaticClass(); } \
                                                                               \
   protected:                                                                  \
    Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {      \
      return MakeRef<Record>(this, record);                                    \
    }                                                                          \
  };
QUILLON_OPERATION_META_LIST(TOperationTypesMetaRecList, TOperationTypesMetaRec)
QUILLON_OPERATION_META_LIST(TBindToLayerMetaRecList, TBindToLayerMetaRec)
QUILLON_OPERATION_META_LIST(TBindParamsMetaRecList, TBindParamsMetaRec)
#undef QUILLON_OPERATION_META_LIST
