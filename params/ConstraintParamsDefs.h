// Stored descriptions of filter-parameter collections and of parameter kinds: the records of
// "Платформа.ПараметрыОграничений.ОписаниеПараметров" (one per collection) and of
// "Платформа.ПараметрыОграничений.Параметр.Описание" (one per parameter kind, created by its
// component name), their entity lists, and the two factories that make a live collection or a
// live parameter from a record: "System.ConstraintParams" and "System.ParamBase".
#pragma once

#include <string>

#include "layer-model/LayerEntityList.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/RecordAdapter.h"
#include "platform/events/ComponentDef.h"
#include "workflow/DescriptionLayerFactory.h"

namespace Uconstraintparamsdefs {
//! One record per parameter collection.
inline constexpr const char* kCollectionsAlias =
    "Платформа.ПараметрыОграничений.ОписаниеПараметров";
//! One record per parameter kind.
inline constexpr const char* kDescriptionsAlias =
    "Платформа.ПараметрыОграничений.Параметр.Описание";
//! The factory of collections by "Наименование".
inline constexpr const char* kCollectionsFactoryName = "System.ConstraintParams";
//! The factory of parameters by "НаименованиеКомпонента".
inline constexpr const char* kParamsFactoryName = "System.ParamBase";
//! The common beginning of the parameter kinds' component names.
inline constexpr const char* kKindPrefix = "Платформа.ПараметрыОграничений.Параметр.";

//! Registers the two entity lists and the two factories with their captions.
void RegisterConstraintParamsFactories();
//! What RegisterConstraintParamsFactories registers.
TRegisteredNames ConstraintParamsFactoriesNames();
}  // namespace Uconstraintparamsdefs

//! The stored description of a parameter collection.
class IConstraintParamsDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{708D42E4-C4D2-4F6D-9F3E-6BCDB58FE133}");
  virtual std::string GetName() = 0;
  virtual void SetName(const std::string& value) = 0;
  //! Always raises ENotImplemented ("Get_ConnectionPoints").
  virtual Ref<IInterface> Get_ConnectionPoints() = 0;
  //! The component structure (the collection's parameters), kept until its list is cleared.
  virtual Ref<IList> GetComponentStructure() = 0;
  //! The same record as the shared component description.
  virtual Ref<IComponentDef> GetComponentDescription() = 0;
  //! The steps of the pipeline run once at creation, kept until their list is cleared.
  virtual Ref<IList> GetPipelineStructure() = 0;
  //! The component structure selected afresh.
  virtual Ref<IList> SelectComponentStructure() = 0;
};

//! The stored description of a parameter kind.
class IParamDescriptionDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{39FE75E4-1D3F-4356-80BC-0F03F00BF6A2}");
  //! "Наименование".
  virtual std::string GetDefName() = 0;
  virtual void SetDefName(const std::string& value) = 0;
  //! The handler connections whose "ИДЗаголовка" is this record's "ИД", selected on every call.
  virtual Ref<IList> GetHandlerConnections() = 0;
  virtual std::string GetComponentName() = 0;
  virtual int GetID() = 0;
  //! "Наименование" as the parameter's name.
  virtual std::string GetName() = 0;
  virtual void SetName(const std::string& value) = 0;
  virtual std::string GetCaption() = 0;
  virtual void SetCaption(const std::string& value) = 0;
  virtual int GetValueType() = 0;
  virtual void SetValueType(int value) = 0;
  virtual std::string GetMask() = 0;
  virtual void SetMask(const std::string& value) = 0;
  //! The level is not stored in a description: 0, and writes change nothing.
  virtual int GetLevel() = 0;
  virtual void SetLevel(int value) = 0;
  //! The position is not stored in a description: 0, and writes change nothing.
  virtual int GetPosition() = 0;
  virtual void SetPosition(int value) = 0;
  virtual bool GetActive() = 0;
  virtual void SetActive(bool value) = 0;
  virtual bool GetReadOnly() = 0;
  virtual void SetReadOnly(bool value) = 0;
  virtual int GetCheckState() = 0;
  virtual void SetCheckState(int value) = 0;
  virtual std::string GetValueList() = 0;
  virtual void SetValueList(const std::string& value) = 0;
  virtual Variant GetValue() = 0;
  virtual void SetValue(const Variant& value) = 0;
  virtual bool GetIsHandbook() = 0;
  virtual bool GetIsList() = 0;
  //! The records of the same layer whose "ИДЗаголовка" is this record's "ИД".
  virtual Ref<IList> GetChildDescriptions() = 0;
};

//! A stored collection description.
class TConstraintParamsDef : public TRecordAdapter,
                             public virtual IConstraintParamsDef,
                             public virtual IComponentDef {
 public:
  QUILLON_CLASS(TConstraintParamsDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  std::string GetName() override { return FieldAsString("Наименование"); }
  void SetName(const std::string& value) override { SetFieldValue("Наименование", Variant(value)); }
  Ref<IInterface> Get_ConnectionPoints() override;
  Ref<IList> GetComponentStructure() override;
  Ref<IComponentDef> GetComponentDescription() override { return Ref<IComponentDef>(this); }
  Ref<IList> GetPipelineStructure() override;
  Ref<IList> SelectComponentStructure() override;

  Ref<IList> ControllerConnections() override;
  Ref<IList> PropertySettings() override;
  Ref<IList> AspectConnections() override;
  //! None.
  Ref<IList> Delegates() override { return nullptr; }

 protected:
  void DoFinalize() override;

 private:
  //! The kept list of `alias`, selected again when it is missing or its list was cleared.
  Ref<IList> Cached(Ref<IList>& kept, const std::string& alias);

  Ref<IList> structure_, pipeline_, connections_, settings_, aspects_;
};

//! A stored parameter-kind description.
class TParamDescriptionDef : public TRecordAdapter, public virtual IParamDescriptionDef {
 public:
  QUILLON_CLASS(TParamDescriptionDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  std::string GetDefName() override { return FieldAsString("Наименование"); }
  void SetDefName(const std::string& value) override {
    SetFieldValue("Наименование", Variant(value));
  }
  Ref<IList> GetHandlerConnections() override;
  std::string GetComponentName() override { return FieldAsString("НаименованиеКомпонента"); }
  int GetID() override { return FieldAsInteger("ИД"); }
  std::string GetName() override { return GetDefName(); }
  void SetName(const std::string& value) override { SetDefName(value); }
  std::string GetCaption() override { return FieldAsString("Название"); }
  void SetCaption(const std::string& value) override { SetFieldValue("Название", Variant(value)); }
  int GetValueType() override { return FieldAsInteger("ТипЗначения"); }
  void SetValueType(int value) override { SetFieldValue("ТипЗначения", Variant(value)); }
  std::string GetMask() override { return FieldAsString("Маска"); }
  void SetMask(const std::string& value) override { SetFieldValue("Маска", Variant(value)); }
  int GetLevel() override { return 0; }
  void SetLevel(int) override {}
  int GetPosition() override { return 0; }
  void SetPosition(int) override {}
  bool GetActive() override { return FieldAsInteger("Активность") != 0; }
  void SetActive(bool value) override { SetFieldValue("Активность", Variant(value ? 1 : 0)); }
  bool GetReadOnly() override { return FieldAsInteger("ТолькоЧтение") != 0; }
  void SetReadOnly(bool value) override { SetFieldValue("ТолькоЧтение", Variant(value ? 1 : 0)); }
  int GetCheckState() override { return FieldAsInteger("СостояниеЧек"); }
  void SetCheckState(int value) override { SetFieldValue("СостояниеЧек", Variant(value)); }
  std::string GetValueList() override { return FieldAsString("СписокЗначений"); }
  void SetValueList(const std::string& value) override {
    SetFieldValue("СписокЗначений", Variant(value));
  }
  Variant GetValue() override;
  void SetValue(const Variant& value) override { SetFieldValue("Значение", value); }
  bool GetIsHandbook() override { return FieldAsInteger("ЭтоСправочник") != 0; }
  bool GetIsList() override { return FieldAsInteger("ЭтоСписок") != 0; }
  Ref<IList> GetChildDescriptions() override;
};

//! The collection descriptions, keyed by "ИД".
class TConstraintParamsDefList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TConstraintParamsDefList, TIDIndexedLayerEntityList)
  ClassRef GetRecordClass() const override { return TConstraintParamsDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TConstraintParamsDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

//! The parameter-kind descriptions, keyed by "ИД".
class TParamDescriptionDefList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TParamDescriptionDefList, TIDIndexedLayerEntityList)
  ClassRef GetRecordClass() const override { return TParamDescriptionDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TParamDescriptionDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

//! "System.ConstraintParams" ("ПараметрыОграничений"): a new collection over the description of
//! a name ("Наименование") at every request; the creation parameters become entries of its
//! cache.
class TConstraintParamsFactory : public TDescriptionLayerFactory {
 public:
  QUILLON_CLASS(TConstraintParamsFactory, TDescriptionLayerFactory)
  TConstraintParamsFactory();

 protected:
  Ref<IInterface> MakeObject(const Ref<IEntity>& record) override;
  Ref<IInterface> MakeObject(const Ref<IEntity>& record, const Ref<IParamValues>& params) override;
};

//! "System.ParamBase" ("ОписаниеПараметраОграничений"): a new parameter over the kind of a
//! component name ("НаименованиеКомпонента") at every request.
class TParamDescriptionFactory : public TDescriptionLayerFactory {
 public:
  QUILLON_CLASS(TParamDescriptionFactory, TDescriptionLayerFactory)
  TParamDescriptionFactory();

 protected:
  Ref<IInterface> MakeObject(const Ref<IEntity>& record) override;
  Ref<IInterface> MakeObject(const Ref<IEntity>& record, const Ref<IParamValues>& params) override;
};
