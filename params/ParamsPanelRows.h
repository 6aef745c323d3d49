// The controllers that turn a model of the first parameter panel into rows of its inspector: the
// two that announce each parameter to the view by a row-adding event chosen by value type, the
// row builders hung on those events (one per kind of row), the builder of a parameter made in
// code, the builder of an enumeration's flag rows; and the registration of the panel's
// controllers. The builders reach the inspector through the panel view's row interface
// (IParamsPanelView), so they need no widget here.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "params/ParamsPanelModel.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"
#include "platform/events/ParamInterfaces.h"

namespace Uparamspanel {
//! The event of the view announcing a parameter of `valueType`: in a whole-model build
//! (`single` false) or for one parameter.
const char* RowEventOf(int valueType, bool single);
//! The lines "name=value" of an enumeration from the project's enumeration store; raises
//! EIllegalArgumentException `message` (method `method`) without a project offering one.
std::vector<std::string> EnumerationLines(int enumeration, const char* message, const char* method);
//! Connects the stored handler connections of an assembly (those whose owner is the assembly's
//! record) to `view`: the row-adding events of the panel view reach their builders. Answers the
//! made connections (to disconnect when the view ends).
Ref<IList> ConnectAssemblyHandlers(const std::string& assembly, const Ref<IInterface>& view);

//! Registers the panel's controllers in "System.Controllers" (the built ones, in order).
void RegisterParamsPanelControllers();
//! What RegisterParamsPanelControllers registers.
TRegisteredNames ParamsPanelControllersNames();
}  // namespace Uparamspanel

//! "Платформа.ПанельПараметров.ПредставлениеПостроитьПараметрыПоМодели": fires on the view
//! ("Представление") the row-adding event of each parameter of the model ("Модель").
class TBuildParamsViewFromModel : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TBuildParamsViewFromModel, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.ПанельПараметров.ПредставлениеПостроитьПараметрыПоМодели";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.ПанельПараметров.ПредставлениеПостроитьПараметрПоМодели": the same for one
//! parameter ("Модель"); answers the event's "ПараметрПредставления".
class TBuildParamViewFromModel : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TBuildParamViewFromModel, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.ПанельПараметров.ПредставлениеПостроитьПараметрПоМодели";
  void Perform(const Ref<IParamValues>& params) override;
};

//! The base of the row builders: "Представление" (the panel view) and "МодельПараметра" (the
//! parameter) in, the row adapter (or nil) out in "Результат".
class TAdditionParamController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAdditionParamController, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
  //! The row of the parameter; nil in the base.
  virtual Ref<IInterface> AddParam(const Ref<IParamBase>& param, const Ref<IInterface>& view);

 protected:
  //! How a kind sets its row up.
  struct TRowKind {
    const char* Message;
    //! The kind's own settings.
    std::function<void(IParamsPanelRow& row, IParamBase& param)> Setup;
    //! The main row: tab, caption, level and read-only from the parameter, and the parameter's
    //! position follows the row.
    bool Main = true;
  };
  //! The common frame: a new row set up, its handle stored in the parameter, its adapter made
  //! by the view. A failure takes the row out again and raises the kind's message.
  Ref<IInterface> BuildRow(const Ref<IParamBase>& param, const Ref<IInterface>& view,
                           const TRowKind& kind);
};

#define QUILLON_ROW_BUILDER(Class, Name)                                                          \
  class Class : public TAdditionParamController {                                                 \
   public:                                                                                        \
    QUILLON_CLASS(Class, TAdditionParamController)                                                \
    static constexpr const char* RegisteredName = "Платформа.ПанельПараметров." Name;             \
    Ref<IInterface> AddParam(const Ref<IParamBase>& param, const Ref<IInterface>& view) override; \
  };

QUILLON_ROW_BUILDER(TAdditionLayerParamController, "ДобавитьПараметрСлой")
QUILLON_ROW_BUILDER(TAdditionCLSParamController, "ДобавитьПараметрКлассификатор")
QUILLON_ROW_BUILDER(TAdditionIntParamController, "ДобавитьПараметрЦелое")
QUILLON_ROW_BUILDER(TAdditionFloatParamController, "ДобавитьПараметрДробное")
QUILLON_ROW_BUILDER(TAdditionStringParamController, "ДобавитьПараметрСтрока")
QUILLON_ROW_BUILDER(TAdditionDateParamController, "ДобавитьПараметрДата")
QUILLON_ROW_BUILDER(TAdditionFlagParamController, "ДобавитьПараметрФлаг")
QUILLON_ROW_BUILDER(TAdditionFlagParamControllerEx, "ДобавитьПараметрФлагРасш")
QUILLON_ROW_BUILDER(TAdditionPickListParamController, "ДобавитьПараметрОграничение")
QUILLON_ROW_BUILDER(TAdditionEnumParamController, "ДобавитьПараметрПеречисление")
QUILLON_ROW_BUILDER(TAdditionPickListExParamController, "ДобавитьПараметрСписок")
#undef QUILLON_ROW_BUILDER

//! "Платформа.ПанельПараметров.ДобавитьПараметр": a parameter made in code ("ТипПараметра",
//! "Имя", "Подпись") added to the model "КоллекцияПараметров" after a template of its type;
//! answers it in "Результат". The template rows are never written: the parameter is made from an
//! overlay of the template.
class TAdditionCustomParamController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAdditionCustomParamController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.ПанельПараметров.ДобавитьПараметр";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.ПанельПараметров.Параметр.Перечисление.ПостроитьПараметрыПеречисления": one flag
//! row per value of the enumeration parameter "МодельПараметра" on the view "Представление".
class TBuildParamsForEnum : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TBuildParamsForEnum, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.ПанельПараметров.Параметр.Перечисление.ПостроитьПараметрыПеречисления";
  void Perform(const Ref<IParamValues>& params) override;
};
