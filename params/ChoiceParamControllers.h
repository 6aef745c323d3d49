// The controllers of parameters whose value is chosen rather than typed: classifier codes shown
// through the parameter's mask, facial accounts within the current user's rights, records of a
// reference-book layer, and check-box rows. The edit-button controllers answer "Значение" (the
// edit-button controller of the panel writes it into the row) and give the row a check state:
// 4 for several codes, 0 for one, which the result controllers read as a list or a single code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "params/ParamValueControllers.h"

class ILayer;

namespace Uchoiceparams {
//! The service the facial-account choice narrows the accounts by.
inline constexpr const char* kFacialAccRightsService = "FacialAccsRightInfoProvider";
//! The classifier of facial accounts.
inline constexpr const char* kFacialAccClassifier = "FacialAccCls";
//! The error of a secondary link field whose main field is not one field.
inline constexpr const char* kBrokenLink = "Нарушение ссылочной целостности.";

//! What a choice gives the row: its text and its check state.
struct TChosenCodes {
  std::string Text;
  int CheckState = 0;
};

//! A classifier code typed into a row: with `complete` (Enter without Shift) every "_" and blank
//! becomes "0", else every blank becomes "_"; then every "." goes.
std::string TypedClsCode(const std::string& text, bool complete);
//! The stored comma text of codes as the row shows them: with a mask, each item of a numeric
//! parameter (`valueType` not 0) without "_" as an integer through the mask (a range of value
//! type 5 stays as it is), any other item placed into the mask as text. Raises the conversion
//! error for a numeric item that is no number.
std::string ShownClsCodes(const std::string& value, const std::string& mask, int valueType);
//! The codes chosen in a reference book or classifier: several are each placed into the mask (its
//! "0" read as "9") with check state 4; one likewise when `numeric`, else unchanged, state 0;
//! none give "" and 0.
TChosenCodes ChosenCodes(const std::vector<std::string>& codes, const std::string& mask,
                         bool numeric);
//! The facial accounts chosen (comma text, items may be ranges "low-high"): items without "-"
//! formatted as integers through the mask (its "0" read as "9"), ranges kept; several give check
//! state 4, one gives 0. Raises the conversion error for an item that is neither.
TChosenCodes ChosenFacialAccounts(const std::string& chosen, const std::string& mask);
//! The filter of the facial-account choice over the rights `accounts` (nil: no rights known):
//! "ID" between each account and the end of its range, joined by "or", built as condition nodes
//! of the condition constructor and given as its filter text. "" for no rights, none listed or a
//! listed 0 (no restriction).
std::string FacialAccountsFilter(const std::vector<int64_t>* accounts);
//! The fields of the scratch record of `layer` (its current record, being appended) filled from
//! the single values of `owner`'s children "$Layer." + field name: a value that is not Null, not
//! empty and holds neither "," nor "_", for a field whose role is not 5, assigned as a typed value
//! (a date field gets the text read as a date). Answers how many fields were filled.
int PrefillScratchRecord(const Ref<IParamDescription>& owner, const Ref<ILayer>& layer);
//! The choice of codes for the parameter `param` through the layer and field of its context (the
//! classifier of the field, or the reference book of its link).
TChosenCodes ChooseCodes(const Ref<IParamDescription>& param);
}  // namespace Uchoiceparams

//! "ВызватьСправочник" of a classifier or reference-book field's parameter: "Значение" := the
//! chosen codes as the row shows them; the row ("Объект") gets their check state.
QUILLON_PARAM_CONTROLLER(
    TEditButtonClickClsParamController,
    "Платформа.ПараметрыОграничений.Параметр.ВызватьСправочникДляКлассификатора");
//! "ВызватьСправочник" of a facial-account parameter: the host's classifier of facial accounts
//! narrowed to the current user's rights; "Значение" := the chosen accounts, the row gets their
//! check state.
QUILLON_PARAM_CONTROLLER(TEditButtonClickFacAccClsParamController,
                         "Платформа.ПараметрыОграничений.Параметр.ВызватьСправочникДляЛицСчета");
//! The layer "Алиас" shown as a reference book of single choice ("Выбор значения"); a confirmed
//! choice answers "Значение" := the text of its field "ИмяПоля" in the current record.
QUILLON_PARAM_CONTROLLER(TEditButtonClickShowHandbookController,
                         "Платформа.ПараметрыОграничений.Параметр.ПоказатьСправочникДляПараметра");
//! "УстановитьЗначение" of a classifier row: the typed "Текст" completed with zeros when Enter is
//! held without Shift (IKeyState), without its dots, becomes the value; "Текст" := it,
//! "Результат" := true.
QUILLON_PARAM_CONTROLLER(
    TSetValueClsParamController,
    "Платформа.ПараметрыОграничений.Параметр.УстановитьЗначениеДляКлассификатора");
//! "ПолучитьЗначение" of a classifier row: "Текст" := the stored codes through the mask.
QUILLON_PARAM_CONTROLLER(
    TGetValueClsParamController,
    "Платформа.ПараметрыОграничений.Параметр.ПолучитьЗначениеДляКлассификатора");
//! "УстановитьСостояниеЧек" of the current-user check box: ticked, the value is the position of
//! the current user's name in the pick list (-1 when absent) and the row is read-only; cleared,
//! the value is empty; the row builder shows the row again.
QUILLON_PARAM_CONTROLLER(
    TSetCheckStateParamUserController,
    "Платформа.ПараметрыОграничений.Параметр.ПользовательУстановитьСостояниеЧек");
//! The first row of the panel "Представление" shows its text again in its editor.
QUILLON_PARAM_CONTROLLER(TGetValuePropController,
                         "Платформа.ПараметрыОграничений.Параметр.ПредставлениеПолучитьЗначение");
