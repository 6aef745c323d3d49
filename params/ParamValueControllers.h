// The controllers that carry values between a panel row and its filter parameter: the display
// text, the typed text, the pick list's captions and codes, the edit button, the drop-down list
// and the check state. Each turns the row's request into an event of the parameter (on a new
// parameter set), so that the parameter's own controllers can answer, and falls back on the
// parameter's plain properties when none does.
#pragma once

#include <string>

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"
#include "platform/events/ParamInterfaces.h"

namespace Uparamvalues {
//! The caption of the pick-list item whose code is `code` (the first such item); nil when none.
//! Items are comma text, each a caption, "=" and a code; a caption or code may hold "=", "," or
//! a quote.
bool CaptionOfCode(const std::string& pickList, const std::string& code, std::string& caption);
//! The code of the pick-list item whose caption is `caption` (the first such item).
bool CodeOfCaption(const std::string& pickList, const std::string& caption, std::string& code);
//! "Параметр" of a parameter set as a parameter; raises EInvalidCast for another object.
Ref<IParamDescription> ParamOf(const Ref<IParamValues>& params, const char* name = "Параметр");
//! Remembers what the parameter's row shows while its value is `value`: a record chosen from a
//! reference book by its identifier is shown by its code and name.
void SetShownText(const Ref<IParamDescription>& param, const std::string& value,
                  const std::string& text);
//! The text remembered for the parameter's current value; else, for a parameter grown from a
//! layer's reference field ("Layer" and "FieldName" in its context), the referenced record as
//! its book names it; false when neither answers (a value typed since a choice is shown as
//! typed).
bool ShownText(const Ref<IParamDescription>& param, std::string& text);
}  // namespace Uparamvalues

#define QUILLON_PARAM_CONTROLLER(Class, Name)                    \
  class Class : public TBaseObject, public virtual IController { \
   public:                                                       \
    QUILLON_CLASS(Class, TBaseObject)                            \
    static constexpr const char* RegisteredName = Name;          \
    void Perform(const Ref<IParamValues>& params) override;      \
  }

//! "Текст" := the value as text (the text remembered for a chosen value, see SetShownText);
//! "ПолучитьЗначение" of the parameter may answer another text.
QUILLON_PARAM_CONTROLLER(TGetValueParamController,
                         "Платформа.ПараметрыОграничений.Параметр.ПолучитьЗначение");
//! The typed "Текст" goes to the parameter: through "УстановитьЗначение", or as the value when
//! no handler answers "Результат" true; the row is told its value changed.
QUILLON_PARAM_CONTROLLER(TSetValueParamController,
                         "Платформа.ПараметрыОграничений.Параметр.УстановитьЗначение");
//! "ВызватьСправочник" of the parameter; an answered "Значение" becomes the row's value.
QUILLON_PARAM_CONTROLLER(TEditButtonClickParamController,
                         "Платформа.ПараметрыОграничений.Параметр.ВызватьСправочник");
//! Fills the row's drop-down list "Список": "РаскрытьСписок" may answer "СписокЗначений", else
//! the captions of the parameter's pick list.
QUILLON_PARAM_CONTROLLER(TDropDownListParamController,
                         "Платформа.ПараметрыОграничений.Параметр.РаскрытьВыпадающийСписок");
//! "Состояние" := the answer of "ПолучитьСостояниеЧек", else the parameter's "СостояниеЧек".
QUILLON_PARAM_CONTROLLER(TGetCheckStateParamController,
                         "Платформа.ПараметрыОграничений.Параметр.ПолучитьСостояниеЧек");
//! "СостояниеЧек" := "Состояние", then "УстановитьСостояниеЧек" of the parameter.
QUILLON_PARAM_CONTROLLER(TSetCheckStateParamController,
                         "Платформа.ПараметрыОграничений.Параметр.УстановитьСостояниеЧек");
//! The layer chosen in the host's layers reference book: its item ("NAME=ID") joins the pick list
//! once; "Значение" := its name ("" when nothing was chosen).
QUILLON_PARAM_CONTROLLER(TEditButtonClickLayerParamController,
                         "Платформа.ПараметрыОграничений.Параметр.ВызватьСправочникДляСлоя");
//! "Текст" := "" : a check-box row shows its box only.
QUILLON_PARAM_CONTROLLER(TGetValueFlagParamController,
                         "Платформа.ПараметрыОграничений.Параметр.ПолучитьЗначениеДляФлаг");

//! "Текст" := the caption of the parameter's value in its pick list (the value itself when no
//! item has that code). Registered as a class: a new object per use.
class TGetValueParamPickListController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetValueParamPickListController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.ПараметрыОграничений.Параметр.ПолучитьЗначениеПоВыпадющемуСписку";
  void Perform(const Ref<IParamValues>& params) override;
  Ref<IObject> Clone() override;
};

//! The parameter's value := the code of the caption "Текст" (the text itself when no item has
//! that caption); answers "Результат", false when the setting failed (logged with the
//! parameter's name, not raised). Registered as a class.
class TSetValueParamPickListController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetValueParamPickListController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.ПараметрыОграничений.Параметр.УстановитьЗначениеПоВыпадющемуСписку";
  void Perform(const Ref<IParamValues>& params) override;
  Ref<IObject> Clone() override;
};
