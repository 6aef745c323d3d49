// Small system controllers that pipelines and scripts run by name: a value of the settings
// registry and an error with a given text.
#pragma once

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"
#include "platform/events/ControllerNames.h"

//! "Платформа.ПолучитьЗначениеИзРеестра": "Результат" = the value "Имя" of the settings node
//! "Ветвь" (its path macros expanded), Null when absent.
class TGetRegistryValue : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetRegistryValue, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.ПолучитьЗначениеИзРеестра";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.ВызватьОшибку": raises an error whose message is exactly "ТекстОшибки".
class TThrowExceptionController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TThrowExceptionController, TBaseObject)
  static constexpr const char* RegisteredName = Ucontrollernames::kRaiseError;
  void Perform(const Ref<IParamValues>& params) override;
};
