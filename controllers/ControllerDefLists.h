// Controller definitions as records of their system layers: controllers and their parameters,
// pipeline steps and their parameter passing. Each kind is a record class over one system layer,
// presented through an entity list registered under the layer's alias.
#pragma once

#include <string>

#include "controllers/ControllerDefs.h"
#include "layer-model/LayersEntityManager.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"
#include "platform/events/ControllerConnection.h"

namespace Ucontrollerdefs {
//! The stored controller definitions.
inline constexpr const char* kControllersAlias = "Платформа.Контроллеры.ОписаниеКонтроллеров";
//! The parameters of controllers.
inline constexpr const char* kParamsAlias = "Платформа.Контроллеры.ОписаниеПараметров";
//! The steps of pipelines.
inline constexpr const char* kPipelineStepsAlias =
    "Платформа.Контроллеры.Конвейеры.ОписаниеСтруктурыКонвейера";
//! The parameter passing of pipeline steps.
inline constexpr const char* kStepParamsAlias =
    "Платформа.Контроллеры.Конвейеры.ОписаниеПередачиПараметров";
//! Controller connections of components.
inline constexpr const char* kConnectionsAlias =
    "Платформа.Компоненты.ОписаниеПодключенийОбработчиков";
//! Parameter mappings of controller connections.
inline constexpr const char* kConnectionParamsAlias =
    "Платформа.Компоненты.ОписаниеПередачиПараметров";
//! Named formulas.
inline constexpr const char* kNamedFormulasAlias = "Платформа.ФормулыВычислений.ОписаниеФормул";
//! Formula calculation methods.
inline constexpr const char* kCalcMethodsAlias =
    "Платформа.ФормулыВычислений.СправочникМетодовВычислений";
//! Registers the list classes of the definition layers in "Layers.EntityListFactory".
void RegisterDefinitionLists();
//! What RegisterDefinitionLists registers.
TRegisteredNames DefinitionListNames();
}  // namespace Ucontrollerdefs

//! A script controller definition (the kind only).
class IABLControllerDef : public virtual IControllerDef {
 public:
  QUILLON_INTERFACE_ID("{E4A7C1D9-2B58-4F06-8D3E-61F9A0B7C52D}");
};

//! A stored named formula.
class INamedFormulaDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{6D0E2A95-B471-4C3F-8A62-F5C91E7D0B38}");
  virtual std::string Get_FormulaName() = 0;               //!< "ИмяФормулы"
  virtual void Set_FormulaName(const std::string& v) = 0;  //!< writes "ИмяФормулы"
  virtual std::string Get_MethodName() = 0;  //!< "ИмяМетодаВычисления"
  virtual void Set_MethodName(const std::string& v) = 0;   //!< writes it
  virtual std::string Get_FormulaText() = 0;               //!< "ТекстФормулы"
  virtual void Set_FormulaText(const std::string& v) = 0;  //!< writes it
};

//! A stored formula calculation method.
class IFormulaCalcMethodDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{B93C7F04-2E6A-4D81-95B7-0A4D3E8C1F62}");
  virtual std::string Get_MethodName() = 0;                   //!< "ИмяМетода"
  virtual void Set_MethodName(const std::string& v) = 0;      //!< writes it
  virtual std::string Get_CalculatorName() = 0;               //!< "ИмяВычислителя"
  virtual void Set_CalculatorName(const std::string& v) = 0;  //!< writes it
  //! "НастройкиВычислителя" as a new list of property-value pairs, in text order.
  virtual Ref<IList> Get_Settings() = 0;
};

//! A stored controller definition ("Вид" other than 1 and 2: a controller made in code).
class TControllerDef : public TRecordAdapter, public virtual IControllerDef {
 public:
  QUILLON_CLASS(TControllerDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  std::string Get_Name() override { return FieldAsString("Наименование"); }
  void Set_Name(const std::string& name) override { SetFieldValue("Наименование", Variant(name)); }
  //! The parameters, selected again after their list was refreshed.
  Ref<IList> Get_Params() override;
  int Get_Debug() override { return FieldAsInteger("Отладка"); }
  //! The kind: 1 pipeline, 2 script.
  int Kind() { return FieldAsInteger("Вид"); }
  //! The name and the key of the record, for messages.
  std::string ToString() override;

 protected:
  //! Kept lists go with the record.
  void DoFinalize() override;

 private:
  Ref<IList> params_;
};

//! A stored pipeline definition.
class TPipelineDef : public TControllerDef, public virtual IPipelineDef {
 public:
  QUILLON_CLASS(TPipelineDef, TControllerDef)
  using TControllerDef::TControllerDef;
  //! The steps, selected again after their list was refreshed.
  Ref<IList> Get_Structure() override;

 protected:
  void DoFinalize() override;

 private:
  Ref<IList> structure_;
};

//! A stored script controller definition.
class TABLControllerDef : public TControllerDef, public virtual IABLControllerDef {
 public:
  QUILLON_CLASS(TABLControllerDef, TControllerDef)
  using TControllerDef::TControllerDef;
};

//! A stored controller parameter.
class TControllerParamDef : public TRecordAdapter, public virtual IControllerParamDef {
 public:
  QUILLON_CLASS(TControllerParamDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  std::string Get_Name() override { return FieldAsString("Наименование"); }
  void Set_Name(const std::string& name) override { SetFieldValue("Наименование", Variant(name)); }
  //! 0, 1, or 2 for any other stored value.
  int Get_Direction() override { return NormalizeMappingDirection(FieldAsInteger("Направление")); }
  void Set_Direction(int direction) override { SetFieldValue("Направление", Variant(direction)); }
  bool Get_Required() override { return FieldAsInteger("Обязательный") != 0; }
  void Set_Required(bool required) override {
    SetFieldValue("Обязательный", Variant(required ? 1 : 0));
  }
  //! The type text.
  std::string Get_Type() { return FieldAsString("Тип"); }
  //! The default value text.
  std::string Get_DefaultValue() { return FieldAsString("ПоУмолчанию"); }
};

//! A stored pipeline step.
class TPipelineControllerDef : public TRecordAdapter, public virtual IPipelineControllerDef {
 public:
  QUILLON_CLASS(TPipelineControllerDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  //! The name of the controller "ИДКонтроллера" refers to; EUnresolvRef when it refers to none.
  std::string Get_ControllerName() override;
  //! Raises ENotImplemented.
  void Set_ControllerName(const std::string& name) override;
  std::string Get_Identifier() override { return FieldAsString("Идентификатор"); }
  void Set_Identifier(const std::string& v) override { SetFieldValue("Идентификатор", Variant(v)); }
  int Get_Priority() override { return FieldAsInteger("Приоритет"); }
  void Set_Priority(int v) override { SetFieldValue("Приоритет", Variant(v)); }
  //! The parameter passing, selected once.
  Ref<IList> Get_ParamsPassing() override;
  void Set_Condition(const std::string& v) override { SetFieldValue("Условие", Variant(v)); }
  std::string Get_Condition() override { return FieldAsString("Условие"); }

 protected:
  void DoFinalize() override;

 private:
  Ref<IList> passing_;
  Ref<IControllerDef> controller_;
};

//! A stored parameter passing of a pipeline step.
class TPipelineParamsPassDef : public TRecordAdapter, public virtual ICallerParamMappingDef {
 public:
  QUILLON_CLASS(TPipelineParamsPassDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  //! The name of the parameter "ИДПараметра" refers to; EUnresolvRef when it refers to none.
  std::string Get_ParamName() override;
  //! Raises ENotImplemented.
  void Set_ParamName(const std::string& name) override;
  std::string Get_SourceName() override { return FieldAsString("ИмяИсточника"); }
  void Set_SourceName(const std::string& v) override { SetFieldValue("ИмяИсточника", Variant(v)); }
  std::string Get_SourceString() override { return FieldAsString("СтрокаИсточника"); }
  void Set_SourceString(const std::string& v) override {
    SetFieldValue("СтрокаИсточника", Variant(v));
  }
  int Get_Direction() override { return NormalizeMappingDirection(FieldAsInteger("Направление")); }
  void Set_Direction(int v) override { SetFieldValue("Направление", Variant(v)); }
  std::string Get_ConverterName() override { return FieldAsString("ИмяКонвертера"); }
  void Set_ConverterName(const std::string& v) override {
    SetFieldValue("ИмяКонвертера", Variant(v));
  }

 protected:
  void DoFinalize() override;

 private:
  Ref<IControllerParamDef> param_;
};

//! A stored controller connection of a component; "Отключено", "ПриоритетПодключения" and
//! "Условие" may be missing from the layer.
class TControllerConnectionDef : public TRecordAdapter, public virtual IControllerConnectionDef {
 public:
  QUILLON_CLASS(TControllerConnectionDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  std::string Get_ObjectPath() override { return FieldAsString("ПутьКОбъекту"); }
  void Set_ObjectPath(const std::string& v) override { SetFieldValue("ПутьКОбъекту", Variant(v)); }
  std::string Get_ConnectionPointName() override { return FieldAsString("ИмяТочкиПодключения"); }
  void Set_ConnectionPointName(const std::string& v) override {
    SetFieldValue("ИмяТочкиПодключения", Variant(v));
  }
  //! The name of the referred controller; "" for none when the column is optional, else
  //! EUnresolvRef.
  std::string Get_ControllerName() override;
  //! Raises ENotImplemented.
  void Set_ControllerName(const std::string& name) override;
  //! The parameter mappings, selected again after their list was refreshed.
  Ref<IList> Get_ParamsMapping() override;
  bool Get_Disabled() override { return Optional("Отключено") > 0; }
  void Set_Disabled(bool v) override { SetOptional("Отключено", Variant(v ? 1 : 0)); }
  int Get_Priority() override { return Optional("ПриоритетПодключения"); }
  void Set_Priority(int v) override { SetOptional("ПриоритетПодключения", Variant(v)); }
  std::string Get_Condition() override {
    return HasField("Условие") ? FieldAsString("Условие") : std::string();
  }
  void Set_Condition(const std::string& v) override { SetOptional("Условие", Variant(v)); }

 protected:
  void DoFinalize() override;

 private:
  int Optional(const std::string& name) { return HasField(name) ? FieldAsInteger(name) : 0; }
  void SetOptional(const std::string& name, const Variant& v) {
    if (HasField(name)) SetFieldValue(name, v);
  }
  Ref<IList> mapping_;
  Ref<IControllerDef> controller_;
};

//! A stored parameter mapping of a controller connection.
class TCallerParamMappingDef : public TPipelineParamsPassDef {
 public:
  QUILLON_CLASS(TCallerParamMappingDef, TPipelineParamsPassDef)
  using TPipelineParamsPassDef::TPipelineParamsPassDef;
};

//! A stored named formula.
class TNamedFormulaDef : public TRecordAdapter, public virtual INamedFormulaDef {
 public:
  QUILLON_CLASS(TNamedFormulaDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  std::string Get_FormulaName() override { return FieldAsString("ИмяФормулы"); }
  void Set_FormulaName(const std::string& v) override { SetFieldValue("ИмяФормулы", Variant(v)); }
  std::string Get_MethodName() override { return FieldAsString("ИмяМетодаВычисления"); }
  void Set_MethodName(const std::string& v) override {
    SetFieldValue("ИмяМетодаВычисления", Variant(v));
  }
  std::string Get_FormulaText() override { return FieldAsString("ТекстФормулы"); }
  void Set_FormulaText(const std::string& v) override { SetFieldValue("ТекстФормулы", Variant(v)); }
};

//! A stored formula calculation method.
class TFormulaCalcMethodDef : public TRecordAdapter, public virtual IFormulaCalcMethodDef {
 public:
  QUILLON_CLASS(TFormulaCalcMethodDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  std::string Get_MethodName() override { return FieldAsString("ИмяМетода"); }
  void Set_MethodName(const std::string& v) override { SetFieldValue("ИмяМетода", Variant(v)); }
  std::string Get_CalculatorName() override { return FieldAsString("ИмяВычислителя"); }
  void Set_CalculatorName(const std::string& v) override {
    SetFieldValue("ИмяВычислителя", Variant(v));
  }
  Ref<IList> Get_Settings() override;
};

//! The list of stored controller definitions; the record class follows "Вид".
class TControllerDefList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TControllerDefList, TIDIndexedLayerEntityList)
  //! TControllerDef (pipelines and scripts derive from it).
  ClassRef GetRecordClass() const override { return TControllerDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override;
  void BindColumns(const std::string& alias) override;

 private:
  TSector* kind_ = nullptr;
};

//! The list of controller parameters.
class TControllerParamDefList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TControllerParamDefList, TIDIndexedLayerEntityList)
  //! TControllerParamDef.
  ClassRef GetRecordClass() const override { return TControllerParamDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TControllerParamDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

//! The list of controller connections, ordered by owner and then by priority, highest first.
class TControllerConnectionDefList : public TLayerEntityList {
 public:
  QUILLON_CLASS(TControllerConnectionDefList, TLayerEntityList)
  //! TControllerConnectionDef.
  ClassRef GetRecordClass() const override { return TControllerConnectionDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TControllerConnectionDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

//! The list of parameter mappings of controller connections.
class TCallerParamMappingDefList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TCallerParamMappingDefList, TIDIndexedLayerEntityList)
  //! TCallerParamMappingDef.
  ClassRef GetRecordClass() const override { return TCallerParamMappingDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TCallerParamMappingDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

//! The list of named formulas.
class TNamedFormulaDefList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TNamedFormulaDefList, TIDIndexedLayerEntityList)
  //! TNamedFormulaDef.
  ClassRef GetRecordClass() const override { return TNamedFormulaDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TNamedFormulaDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

//! The list of formula calculation methods, ordered by method name.
class TFormulaCalcMethodDefList : public TLayerEntityList {
 public:
  QUILLON_CLASS(TFormulaCalcMethodDefList, TLayerEntityList)
  //! TFormulaCalcMethodDef.
  ClassRef GetRecordClass() const override { return TFormulaCalcMethodDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TFormulaCalcMethodDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

//! The list of pipeline steps.
class TPipelineControllerDefList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TPipelineControllerDefList, TIDIndexedLayerEntityList)
  //! TPipelineControllerDef.
  ClassRef GetRecordClass() const override { return TPipelineControllerDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TPipelineControllerDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

//! The list of the parameter passing of pipeline steps.
class TPipelineParamsPassDefList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TPipelineParamsPassDefList, TIDIndexedLayerEntityList)
  //! TPipelineParamsPassDef.
  ClassRef GetRecordClass() const override { return TPipelineParamsPassDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TPipelineParamsPassDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};
