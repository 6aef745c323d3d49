// The run-time model of filter parameters: a collection (TConstraintParams) that keeps its
// parameters in its object cache "Кэш" under their names, and a parameter (TParamDescription)
// with its typed properties under Russian names, its events, its owner and children, and the
// variables it hands to a filter. What makes a parameter a string, a date range or a reference is
// done by controllers connected to the events.
#pragma once

#include <string>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "controllers/ObjectCache.h"
#include "platform/events/EventedObject.h"
#include "platform/events/ParamInterfaces.h"

class IConstraintParamsDef;
class IParamDescriptionDef;

namespace Uconstraintparams {
// The events of a collection.
inline constexpr const char* kBeforeInit = "ДоИнициализации";
inline constexpr const char* kAfterInit = "ПослеИнициализации";
inline constexpr const char* kParamAdded = "ДобавлениеПараметра";
inline constexpr const char* kParamDeleted = "УдалениеПараметра";
// The events of a parameter, in their order ("ПолучитьВладелца" is spelled so).
inline constexpr const char* kSetValue = "УстановитьЗначение";
inline constexpr const char* kGetValue = "ПолучитьЗначение";
inline constexpr const char* kShowHandbook = "ВызватьСправочник";
inline constexpr const char* kGetOwner = "ПолучитьВладелца";
inline constexpr const char* kGetCheckState = "ПолучитьСостояниеЧек";
inline constexpr const char* kSetCheckState = "УстановитьСостояниеЧек";
inline constexpr const char* kGetResult = "ПолучитьРезультат";
inline constexpr const char* kCollapse = "СвернутьРазвернутьПараметры";
inline constexpr const char* kChildAdded = "ДобавлениеПодчиненногоПараметра";
inline constexpr const char* kChildRemoved = "УдалениеПодчиненногоПараметра";
inline constexpr const char* kDropDown = "РаскрытьСписок";
inline constexpr const char* kBeforeChildAdded = "ПередДобавлениемПодчиненногоПараметра";
//! The events of the layer a fill switches off while it appends records.
inline constexpr const char* kLayerFillEvents = "ДоПринятияИзменений,ПослеПринятияИзменений";

//! The parameter made from the kind described under `componentName` (through the object path
//! "Объект[" + name + "]" on the registry) and added to the collection; nil, and nothing added,
//! when no kind has that name or nothing was made.
Ref<IParamDescription> CreateParamByDescription(const Ref<IConstraintParams>& collection,
                                                const std::string& componentName);
//! Splits a dotted name: `last` the last segment, `prefix` the segment before it followed by
//! "." (left as it was for a name without a point).
void SplitLastNameSegment(const std::string& name, std::string& prefix, std::string& last);
}  // namespace Uconstraintparams

//! A collection of filter parameters.
class TConstraintParams : public TEventedObject, public virtual IConstraintParams {
 public:
  QUILLON_CLASS(TConstraintParams, TEventedObject)
  //! An empty collection with a new cache.
  TConstraintParams();
  //! A collection from its description: the creation parameters go into the cache, the
  //! component structure makes the parameters, the description sets the collection up, and the
  //! description's pipeline runs once.
  static Ref<TConstraintParams> Create(const Ref<IConstraintParamsDef>& description,
                                       const Ref<IParamValues>& creationParams);

  //! "Кэш" is the cache; any other name reads the cache's entry.
  Variant Get_PropValue(const std::string& name) override;
  //! Any name (also "Кэш") stores the value in the cache, not owned.
  void Set_PropValue(const std::string& name, const Variant& value) override;
  const TPropertyTable* GetPropertyTable() const override;
  Ref<IList> EnumConnectionPoints() override;

  //! The property of the name (also the property accessor's read).
  Variant GetValue(const std::string& name) override { return Get_PropValue(name); }
  //! The property write of the name (also the property accessor's write).
  void SetValue(const std::string& name, const Variant& value) override {
    Set_PropValue(name, value);
  }
  void AddParam(const Ref<IParamDescription>& param) override;
  void DeleteParam(const std::string& name) override;
  void Initialize(const Variant& context) override;
  Ref<IVariables> GetResult() override;

  //! The cache.
  const Ref<TObjectCache>& Cache() const { return cache_; }
  //! The parameters of the cache in the order of its names.
  std::vector<Ref<IParamDescription>> Params();

 protected:
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  //! Disconnects what the creation connected, then finalizes the parameters with the cache.
  void DoFinalize() override;

 private:
  Ref<TObjectCache> cache_;
  Ref<IList> connections_;
};

class TParamDescription;

//! Answers "Владелец" on the "ПолучитьВладелца" of its owner's children. It holds the owner
//! without keeping it alive, and the owner detaches it when it is finalized.
class TGetOwnerParamListener : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetOwnerParamListener, TBaseObject)
  explicit TGetOwnerParamListener(const Ref<IParamDescription>& owner) : owner_(owner) {}
  void Perform(const Ref<IParamValues>& params) override;
  //! From now on answers no owner.
  void Detach() { owner_ = WeakRef<IParamDescription>(); }

 private:
  WeakRef<IParamDescription> owner_;
};

//! One filter parameter.
class TParamDescription : public TEventedObject, public virtual IParamDescription {
 public:
  QUILLON_CLASS(TParamDescription, TEventedObject)
  //! A plain parameter: the defaults of every property (active, nothing else set).
  TParamDescription();
  //! A parameter of a stored kind, its handler connections connected to it.
  static Ref<TParamDescription> Create(const Ref<IParamDescriptionDef>& definition);

  const TPropertyTable* GetPropertyTable() const override;
  //! "СкрытьНаУРМ" besides the properties of the table.
  void Set_PropValue(const std::string& name, const Variant& value) override;
  Ref<IList> EnumConnectionPoints() override;

  std::string GetName() override { return name_; }
  void SetName(const std::string& value) override { name_ = value; }
  std::string GetCaption() override { return caption_; }
  void SetCaption(const std::string& value) override { caption_ = value; }
  int GetValueType() override { return valueType_; }
  void SetValueType(int value) override { valueType_ = value; }
  std::string GetMask() override { return mask_; }
  void SetMask(const std::string& value) override { mask_ = value; }
  int GetLevel() override { return level_; }
  void SetLevel(int value) override { level_ = value; }
  int GetPosition() override { return position_; }
  void SetPosition(int value) override { position_ = value; }
  bool GetActive() override { return active_; }
  void SetActive(bool value) override { active_ = value; }
  bool GetReadOnly() override { return readOnly_; }
  void SetReadOnly(bool value) override { readOnly_ = value; }
  std::string GetValueList() override { return valueList_; }
  void AddValueListItems(const std::string& items) override;
  Variant GetValue() override { return value_; }
  void SetValue(const Variant& value) override;
  bool GetIsHandbook() override { return isHandbook_; }
  bool GetIsList() override { return isList_; }
  Ref<IVariables> GetContext() override;
  Ref<IStringKeyMap> GetChildMap() override { return childMap_; }
  Ref<IList> GetChildList() override { return childList_; }
  int GetCheckState() override { return checkState_; }
  void SetCheckState(int value) override { checkState_ = value; }
  Variant GetProp(const std::string& name) override { return Get_PropValue(name); }
  void SetProp(const std::string& name, const Variant& value) override {
    Set_PropValue(name, value);
  }
  bool GetHasSubParams() override { return hasSubParams_; }
  void SetHasSubParams(bool value) override { hasSubParams_ = value; }
  Ref<IParamDescription> AddChildByName(const std::string& name) override;
  Ref<IParamDescription> AddChild(const Ref<IParamDescription>& child) override;
  void RemoveChild(const Ref<IParamDescription>& child) override;
  Ref<IParamDescription> GetOwner() override;
  void ClearChildren() override;
  void Initialize(const Variant& context) override;
  Ref<IVariables> GetResult() override;
  bool GetBusy() override { return busy_; }
  void SetBusy(bool value) override { busy_ = value; }
  Ref<IVariables> GetParamSet() override;
  void SetParamSetValue(const std::string& name, const Variant& value) override;

 protected:
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  void DoFinalize() override;

 private:
  //! The owner listener of this parameter (made on first need), connected to the child.
  void ListenOwnerOf(const Ref<IParamDescription>& child);
  //! Fires an event of this parameter with "Параметр" = `child`, "Владелец" = this parameter.
  void FireChildEvent(const char* eventName, const Ref<IParamDescription>& child);
  //! The fill of the context's layer by a new value (under the owner's busy flag).
  void FillLayer(const Ref<IParamDescription>& owner, const std::vector<std::string>& items);

  std::string name_, caption_, mask_, valueList_;
  int valueType_ = 0, level_ = 0, position_ = 0, checkState_ = 0;
  Variant value_;
  bool isHandbook_ = false, active_ = true, readOnly_ = false, isList_ = false;
  bool hasSubParams_ = false, busy_ = false;
  Ref<IVariables> context_, paramSet_;
  Ref<IStringKeyMap> childMap_;
  Ref<IList> childList_;
  Ref<TGetOwnerParamListener> ownerListener_;
  Ref<IList> connections_;
};

//! "Платформа.ПараметрыОграничений.УдалитьПараметрПоИмени": removes the parameter
//! "ИмяПараметра" from the collection "Параметры".
class TDelParamFromPCController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TDelParamFromPCController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.ПараметрыОграничений.УдалитьПараметрПоИмени";
  void Perform(const Ref<IParamValues>& params) override;
};
