// Restriction events of layers and the base of the controllers that answer them with a
// condition.
#pragma once

#include <cstdint>

#include "platform/core/BaseObject.h"
#include "platform/core/HostObjectInterfaces.h"
#include "platform/events/Controller.h"
#include "platform/events/DocCondition.h"

//! A restriction event: the layer asking, its parameters and how the condition will be used.
class IConditionEvent : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{83222011-0878-4FFC-8874-6E48DBDCBEBE}");
  //! The layer's parameters.
  virtual Ref<IVariables> Get_Context() = 0;
  //! The layer that fires the event.
  virtual Ref<IInterface> Get_Sender() = 0;
  //! 1 when the condition joins the layer's query, 0 when it filters loaded records.
  virtual uint8_t Get_Flag() = 0;
};

//! The restriction event object.
class TConditionEvent : public TInterfacedObject, public virtual IConditionEvent {
 public:
  //! An event of `layer` with `context` and `flag`.
  TConditionEvent(Ref<IInterface> layer, Ref<IVariables> context, uint8_t flag)
      : layer_(std::move(layer)), context_(std::move(context)), flag_(flag) {}
  Ref<IVariables> Get_Context() override { return context_; }
  Ref<IInterface> Get_Sender() override { return layer_; }
  uint8_t Get_Flag() override { return flag_; }

 private:
  Ref<IInterface> layer_;
  Ref<IVariables> context_;
  uint8_t flag_;
};

//! Base of condition controllers: Perform takes the event from "ОписаниеОграничений" and stores
//! GetCondition's answer (nil when none) as "Результат".
class TConditionController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TConditionController, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
  //! The condition for an event; nil for none.
  virtual void GetCondition(const Ref<IConditionEvent>& event, Ref<IDocCondition>& condition) = 0;
};
