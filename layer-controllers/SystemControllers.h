// Small system controllers that pipelines and scripts run by name: a value of the settings
// registry, an error with a given text, and a user's password set from a record of a layer.
#pragma once

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"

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
  static constexpr const char* RegisteredName = "Платформа.ВызватьОшибку";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.ЗадатьПарольПользователю": shows the set-password form for the user named in the
//! field "ПолеПользователь" of the current record of "Документ"; when it is saved, the field
//! "ПолеПароль" gets the salted hash of the password (never the typed text) and the record is
//! posted. A cancelled form leaves the record alone.
class TSetUserPassword : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetUserPassword, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.ЗадатьПарольПользователю";
  void Perform(const Ref<IParamValues>& params) override;
};
