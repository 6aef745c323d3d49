// The parameter model of a user interface from metadata: a parameter of a given type added to
// the interface's "МодельПараметров", the model initialised and tied to the interface's panel,
// and the folder and file buttons of such parameters.
#pragma once

#include "controllers/ControllerFactory.h"
#include "platform/events/Controller.h"

namespace Uparammodel {
//! The controllers of the parameter model, in order.
std::vector<Ucontrollerfactory::TControllerRow> ControllerRows();
}  // namespace Uparammodel

//! "Платформа.ПараметрыОграничений.Параметр.ДобавитьПараметрВМодель": a parameter "Идентификатор"
//! captioned "Имя" of the type "Тип" into the model of "Представление" (or under its "Владелец").
class TAddParamInModel : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAddParamInModel, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.ПараметрыОграничений.Параметр.ДобавитьПараметрВМодель";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.ПараметрыОграничений.ИнициализацияИСвязьМоделиИПредставленияПараметров": the model
//! of "Представление" initialised and tied to its panel "ПанельПараметров" through its link
//! "СвязьПараметров"; the panel is under the hidden form meanwhile and gets its parent back,
//! also on an error.
class TInitConnectViewToModelParam : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TInitConnectViewToModelParam, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.ПараметрыОграничений.ИнициализацияИСвязьМоделиИПредставленияПараметров";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.ПараметрыОграничений.Параметр.ВызватьДиалогВыбораПапок": "Значение" is the folder
//! chosen, "" when the dialog is cancelled.
class TEditButtonClickFolderController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TEditButtonClickFolderController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.ПараметрыОграничений.Параметр.ВызватьДиалогВыбораПапок";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.ПараметрыОграничений.Параметр.ВызватьДиалогВыбораФайла": "Значение" is the file
//! chosen with the filter of the parameter's "МаскаФайлов", "" when the dialog is cancelled.
class TEditButtonClickFileController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TEditButtonClickFileController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.ПараметрыОграничений.Параметр.ВызватьДиалогВыбораФайла";
  void Perform(const Ref<IParamValues>& params) override;
};
