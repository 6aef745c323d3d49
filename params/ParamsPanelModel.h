// The run-time model of the first parameter panel: a stored assembly becomes an evented
// collection (TParamsConstraint) of evented parameters (TParamBase), each a live copy of its
// definition with its own value, condition type, position and style, and its stored handler
// connections connected to it. The model draws nothing: the panel's controllers build and follow
// the rows through the named events. "System.ParamsConstraint" hands out a new model per
// request by assembly name.
#pragma once

#include <string>

#include "controllers/ObjectCache.h"
#include "params/ParamsPanelDefs.h"
#include "platform/events/EventedObject.h"
#include "platform/events/ParamInterfaces.h"
#include "workflow/DescriptionLayerFactory.h"

namespace Uparamspanelmodel {
//! The factory of models by assembly name.
inline constexpr const char* kFactoryName = "System.ParamsConstraint";
// The events of a model.
inline constexpr const char* kParamAdded = "ДобавлениеПараметраВМодель";
inline constexpr const char* kParamRemoved = "УдалениеПараметраИзМодели";
// The events a parameter fires itself.
inline constexpr const char* kEditByClick = "РедактироватьПоКлику";
inline constexpr const char* kStdSetValue = "УстановитьЗначение";
inline constexpr const char* kSetValue = "УстановитьЗначениеПараметра";
inline constexpr const char* kSetConditionType = "УстановитьТипОграниченияПараметра";
inline constexpr const char* kSetCaption = "УстановитьЗаголовокПараметра";
inline constexpr const char* kSetCheckState = "УстановитьСостояниеЧек";
inline constexpr const char* kSetPosition = "УстановитьПозицию";
inline constexpr const char* kGetValue = "ПолучитьЗначениеПараметра";
inline constexpr const char* kSetValueList = "УстановитьСписокЗначенийПараметра";
inline constexpr const char* kEnable = "Разблокировать";

//! Registers "System.ParamsConstraint" with its caption.
void RegisterParamsConstraintFactory();
//! What RegisterParamsConstraintFactory registers.
TRegisteredNames ParamsConstraintFactoryNames();
//! The model of an assembly name made through the registry; raises the factory's error for a
//! name no assembly has.
Ref<IParamsConstraint> ModelOf(const std::string& assembly);
}  // namespace Uparamspanelmodel

//! A style of the model: the texts of a stored style.
class TParamBaseStyle : public TEventedObject, public virtual IParamBaseStyle {
 public:
  QUILLON_CLASS(TParamBaseStyle, TEventedObject)
  explicit TParamBaseStyle(const Ref<IParamBaseStyleDef>& def);
  int GetID() override { return id_; }
  std::string GetName() override { return name_; }
  std::string GetEditStyleText() override { return editStyle_; }
  std::string GetOptionsText() override { return options_; }

 private:
  int id_ = 0;
  std::string name_, editStyle_, options_;
};

//! The model of an assembly: its parameters in position order.
class TParamsConstraint : public TEventedObject, public virtual IParamsConstraint {
 public:
  QUILLON_CLASS(TParamsConstraint, TEventedObject)
  TParamsConstraint();
  //! The model of a stored assembly: a parameter per definition, ordered by position (equal
  //! positions keep the definitions' order); no event is fired.
  static Ref<TParamsConstraint> Create(const Ref<IParamsAssemblyDef>& assembly);

  //! A parameter's name reads the parameter.
  Variant Get_PropValue(const std::string& name) override;
  //! The base's properties, then one per parameter (kind 5, the parameter).
  Ref<IList> EnumProps() override;
  Ref<IList> EnumConnectionPoints() override;

  Ref<IList> GetParams() override { return params_; }
  Ref<IList> GetParamDefs() override { return defs_; }
  Ref<IParamBase> AddParamFromDef(const Ref<IParamBaseDef>& def) override;
  void RemoveParam(const Ref<IParamBase>& param) override;
  Ref<IParamBase> FindParam(const std::string& name) override;

 protected:
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  //! Finalizes every parameter.
  void DoFinalize() override;

 private:
  Ref<TArrayList> params_;
  Ref<TArrayList> defs_;
};

//! One parameter of a model.
class TParamBase : public TEventedObject, public virtual IParamBase, public virtual IParamRowLink {
 public:
  QUILLON_CLASS(TParamBase, TEventedObject)
  //! A parameter of `def` (the condition type starts empty), its stored handler connections
  //! connected to it; `owner` may be nil.
  static Ref<TParamBase> Create(const Ref<IParamBaseDef>& def, const Ref<IParamsConstraint>& owner);

  std::string MapPropName(const std::string& name) override;
  //! "Кэш" (made on first read) and "Разблокировать" besides the base's.
  Variant Get_PropValue(const std::string& name) override;
  //! "Разблокировать" is SetEnabled.
  void Set_PropValue(const std::string& name, const Variant& value) override;
  Ref<IList> EnumProps() override;
  Ref<IList> EnumConnectionPoints() override;

  // IParamBase
  Ref<IParamsConstraint> GetOwner() override { return owner_.Lock(); }
  std::string GetCaption() override { return caption_; }
  void SetCaption(const std::string& caption) override;
  std::string GetName() override { return name_; }
  void SetName(const std::string& name) override { name_ = name; }
  Variant GetValue() override;
  void SetValue(const Variant& value) override;
  int GetValueType() override { return valueType_; }
  void SetValueType(int type) override { valueType_ = type; }
  int GetLevel() override { return level_; }
  void SetLevel(int level) override { level_ = level; }
  std::string GetMask() override { return mask_; }
  void SetMask(const std::string& mask) override { mask_ = mask; }
  bool GetEditing() override { return editing_; }
  int GetPosition() override { return position_; }
  void SetPosition(int position) override;
  bool GetEnabled() override { return enabled_; }
  void SetEnabled(bool enabled) override;
  bool GetVisible() override { return visible_; }
  int GetTag() override { return tag_; }
  void SetTag(int tag) override { tag_ = tag; }
  std::string GetValueList() override { return valueList_; }
  void SetValueList(const std::string& list) override;
  Ref<IParamBaseStyle> GetStyle() override { return style_; }
  void SetStyle(const Ref<IParamBaseStyle>& style) override { style_ = style; }
  Ref<IList> GetHandlerConnections() override { return handlerConnections_; }
  std::string GetConditionType() override { return conditionType_; }
  void SetConditionTypeSilent(const std::string& type) override { conditionType_ = type; }
  void SetConditionType(const std::string& type) override;
  void StdEditByClick(const Ref<IParamValues>& params) override;
  void StdGetResult(const Ref<IParamValues>&) override {}
  void StdGetValue(const Ref<IParamValues>&) override {}
  void StdSetValue(const Ref<IParamValues>& params) override;
  void StdGetCheckState(const Ref<IParamValues>&) override {}
  void StdSetCheckState(const Ref<IParamValues>& params) override;
  Ref<IStringKeyMap> GetChildren() override { return children_; }
  Ref<IList> GetChoices() override { return choices_; }
  void RemoveChildren() override;
  Ref<IParamBase> CloneParam() override;

  // IParamRowLink
  void SetRowHandle(intptr_t handle) override { rowHandle_ = handle; }
  intptr_t GetRowHandle() override { return rowHandle_; }

  //! The definition the parameter was made from.
  const Ref<IParamBaseDef>& Definition() const { return def_; }

 protected:
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  void DoFinalize() override;

 private:
  //! Stores through `store` and fires `eventName` with the parameter's own connections off;
  //! they are connected again whatever the handlers do.
  template <class Store>
  void Silently(Store store, const char* eventName, const Ref<IParamValues>& params);

  Ref<IParamBaseDef> def_;
  WeakRef<IParamsConstraint> owner_;
  std::string caption_, name_, mask_, valueList_, conditionType_;
  Variant value_;
  int valueType_ = 0, level_ = 0, position_ = 0, tag_ = 0;
  bool editing_ = false, enabled_ = false, visible_ = false;
  Ref<IParamBaseStyle> style_;
  Ref<IList> handlerConnections_;
  Ref<IList> connections_;
  Ref<TStringKeyMap> children_;
  Ref<TArrayList> choices_;
  intptr_t rowHandle_ = 0;
  Ref<TObjectCache> cache_;
};

//! "System.ParamsConstraint" ("ПараметрыОграничений"): a new model of the assembly of a name
//! ("Название") at every request.
class TParamsConstraintFactory : public TDescriptionLayerFactory {
 public:
  QUILLON_CLASS(TParamsConstraintFactory, TDescriptionLayerFactory)
  TParamsConstraintFactory();

 protected:
  Ref<IInterface> MakeObject(const Ref<IEntity>& record) override;
  //! EBaseException from "GetChild" naming the assembly.
  [[noreturn]] void NoRecord(const std::string& name) override;
};
