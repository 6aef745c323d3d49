/*
 * Moves text, codes and check states between a panel row and its filter parameter. A controller
 * takes the parameter out of the set it is given with ParamOf; the general ones then call Fire,
 * which raises an event on the parameter with a fresh set and hands that set back with whatever
 * the handlers wrote. An entry missing from the answer means nobody answered, and the parameter's
 * own property is used instead. The pick-list and layer controllers fire nothing: they write their
 * answer into the set they receive. Text kept by SetShownText lives in the parameter's context
 * beside the value it belongs to, and ShownText uses it only while that value still holds.
 */
#include "params/ParamValueControllers.h"

#include <vector>

#include "layer-model/CommonUtils.h"
#include "layer-model/LayerHandbookLink.h"
#include "layer-model/ProjectUtils.h"
#include "layer-model/RecordCaption.h"
#include "platform/core/CoreBase.h"
#include "platform/core/Exceptions.h"
#include "platform/core/HostObjectInterfaces.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/EventedObject.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/events/Logging.h"
#include "platform/host/ModalFormX.h"

namespace Uparamvalues {

// The "=" in front of the code keeps a short code from matching the end of a longer one: code "5"
// gives the tail "=5", which "Склад=5" ends with and "Склад=15" does not. `caption` is written
// only on a match, so the caller's text survives a false answer.
bool CaptionOfCode(const std::string& pickList, const std::string& code, std::string& caption) {
  // Items are matched whole: the item ends with "=" and the code, the caption is the rest. So a
  // caption holding "=" (and any item holding a comma or a quote) finds its own item.
  const std::string tail = "=" + code;
  for (const std::string& item : Text::CommaTextSplit(pickList))
    if (item.size() >= tail.size() &&
        item.compare(item.size() - tail.size(), tail.size(), tail) == 0) {
      caption = item.substr(0, item.size() - tail.size());
      return true;
    }
  return false;
}

bool CodeOfCaption(const std::string& pickList, const std::string& caption, std::string& code) {
  // The "=" closes the caption, so a caption that merely begins another one does not match:
  // "Склад" gives "Склад=", which takes "12" from "Склад=12" and passes over "Склады=7".
  const std::string head = caption + "=";
  for (const std::string& item : Text::CommaTextSplit(pickList))
    if (item.compare(0, head.size(), head) == 0) {
      code = item.substr(head.size());
      return true;
    }
  return false;
}

Ref<IParamDescription> ParamOf(const Ref<IParamValues>& params, const char* name) {
  const Variant value = params->Get_Value(name);
  // A plain value and an object of another kind both end as nil here, so a caller gets either a
  // usable parameter or an exception and need not test the result.
  Ref<IParamDescription> param =
      value.IsInterface() ? Supports<IParamDescription>(value.AsInterface()) : nullptr;
  if (!param) throw EInvalidCast();
  return param;
}

namespace {
// Kept in the parameter's own context under its name: a child inherits its owner's context.
std::string ShownValueKey(const Ref<IParamDescription>& param) {
  return "$ПоказанноеЗначение." + param->GetName();
}
std::string ShownTextKey(const Ref<IParamDescription>& param) {
  return "$ПоказанныйТекст." + param->GetName();
}
}  // namespace

void SetShownText(const Ref<IParamDescription>& param, const std::string& value,
                  const std::string& text) {
  Ref<IVariables> context = param ? param->GetContext() : nullptr;
  if (!context) return;
  // Value and text are stored as a pair. Changing the parameter's value elsewhere needs no
  // clean-up here, because ShownText finds that the stored value differs and drops the text.
  context->SetValue(ShownValueKey(param), Variant(value));
  context->SetValue(ShownTextKey(param), Variant(text));
}

namespace {
//! The record the value of a parameter grown from a layer's reference field points to, named as
//! its reference book names it (a value set without a choice: restored, or handed over).
bool ReferencedRecordText(const Ref<IVariables>& context, const Variant& value, std::string& text) {
  // Without both entries the parameter did not grow from a layer field, so there is no reference
  // book to ask.
  if (!context->Exists("Layer") || !context->Exists("FieldName")) return false;
  const Variant held = context->GetValue("Layer");
  Ref<ILayer> layer = held.IsInterface() ? Supports<ILayer>(held.AsInterface()) : nullptr;
  Ref<ILayerCustomizer> customizer = layer ? layer->GetCustomizer() : nullptr;
  if (!customizer) return false;
  Ref<ILayerHandbookObject> book = Supports<ILayerHandbookObject>(
      customizer->GetLinkedFieldInfo(VarToStr(context->GetValue("FieldName"))));
  int64_t id = 0;
  // Only a whole number can be a record identifier; typed words stop here and are shown as they
  // are.
  if (!book || !TryStrToInt64(Text::Trim(VarToStr(value)), id)) return false;
  const std::string shown = Urecordcaption::ReferenceCaption(*book, id);
  if (shown.empty()) return false;
  text = shown;
  return true;
}
}  // namespace

bool ShownText(const Ref<IParamDescription>& param, std::string& text) {
  Ref<IVariables> context = param ? param->GetContext() : nullptr;
  if (!context) return false;
  const Variant value = param->GetValue();
  const std::string shown =
      context->Exists(ShownTextKey(param)) ? VarToStr(context->GetValue(ShownTextKey(param))) : "";
  // If "17" was remembered with a text and the value is now "18", the text is stale and the
  // reference book is asked instead. A cleared value skips the book, and `text` stays untouched
  // when the answer is false.
  if (shown.empty() || VarToStr(context->GetValue(ShownValueKey(param))) != VarToStr(value))
    return !value.IsClear() && ReferencedRecordText(context, value, text);
  text = shown;
  return true;
}

}  // namespace Uparamvalues

using Uparamvalues::ParamOf;

namespace {

Variant ItfOf(const Ref<IParamDescription>& param) {
  return Variant(Ref<IInterface>(param));
}

//! Fires an event of the parameter with a new set holding "Параметр" and `extra`; the set
//! comes back with the answers.
Ref<IParamValues> Fire(const Ref<IParamDescription>& param, const char* eventName,
                       std::initializer_list<std::pair<std::string, Variant>> extra = {}) {
  // The set is new for each event, so entries of the row's request cannot be mistaken for answers.
  // Without connection points it comes back holding just the inputs, which callers treat as no
  // answer.
  Ref<TParamValues> set = TParamValues::Create({{"Параметр", ItfOf(param)}});
  for (const auto& [name, value] : extra) set->Set_Value(name, value);
  if (Ref<IConnectionPoints> points = Supports<IConnectionPoints>(param))
    points->FireEvent(eventName, set);
  return set;
}

//! The row of "Объект" when it is a live panel row; nil otherwise (a row of another panel or
//! none at all: the value still reaches the parameter).
Ref<IParamsPanelRow> RowOf(const Ref<IParamValues>& params) {
  return Uparamspanel::RowOf(params->Get_AsObject("Объект"));
}

}  // namespace

void TGetValueParamController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Объект", "Параметр"});
  Ref<IParamDescription> param = ParamOf(params);
  std::string text = VarToStr(param->GetValue());
  // The result can be ignored: on false `text` still holds the plain value read above.
  Uparamvalues::ShownText(param, text);
  params->Set_Value("Текст", Variant(text));
  Ref<IParamValues> answer = Fire(param, "ПолучитьЗначение");
  // "Текст" is not among the inputs of this event, so its presence proves that a handler wrote it.
  if (answer->Exists("Текст")) params->Set_Value("Текст", Variant(answer->Get_AsString("Текст")));
}

void TSetValueParamController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Объект", "Текст", "Параметр"});
  Ref<IParamDescription> param = ParamOf(params);
  const std::string text = params->Get_AsString("Текст");
  Ref<IParamValues> answer =
      Fire(param, "УстановитьЗначение",
           {{"Текст", Variant(text)}, {"Объект", params->Get_Value("Объект")}});
  // A missing "Результат" and a false one both lead to the plain text being stored; only a handler
  // that answers true keeps the value it has set itself.
  if (!(answer->Exists("Результат") && answer->Get_AsBoolean("Результат")))
    param->SetValue(Variant(text));
  // The notification comes last, so that the row meets the parameter with its new value. A marked
  // row is not notified, and without a live row the value is still stored.
  if (Ref<IParamsPanelRow> row = RowOf(params); row && !row->GetMark()) row->NotifyChanged(2);
}

void TEditButtonClickParamController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр", "Объект"});
  Ref<IParamDescription> param = ParamOf(params);
  Ref<IParamValues> answer =
      Fire(param, "ВызватьСправочник", {{"Объект", params->Get_Value("Объект")}});
  if (!answer->Exists("Значение")) return;
  // The answer goes through the row rather than straight into the parameter.
  if (Ref<IParamsPanelRow> row = RowOf(params)) row->SetValueText(answer->Get_AsString("Значение"));
}

void TDropDownListParamController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр", "Список"});
  Ref<IParamDescription> param = ParamOf(params);
  Ref<IList> list = params->Get_AsItf<IList>("Список");
  if (!list) throw EInvalidCast();
  // The list is emptied before the event, so entries of an earlier opening do not pile up.
  list->Clear();
  Ref<IParamValues> answer = Fire(param, "РаскрытьСписок");
  std::vector<std::string> texts;
  // An answered list replaces the pick list altogether; the two are not merged.
  if (answer->Exists("СписокЗначений")) {
    texts = Text::CommaTextSplit(answer->Get_AsString("СписокЗначений"));
  } else {
    for (const std::string& item : Text::CommaTextSplit(param->GetValueList()))
      texts.push_back(Ucommonutils::ExtractNamePart(item));
  }
  for (const std::string& text : texts) list->Add(Ref<IInterface>(MakeRef<TStringValue>(text)));
}

void TGetCheckStateParamController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Объект", "Параметр", "Состояние"});
  Ref<IParamDescription> param = ParamOf(params);
  Ref<IParamValues> answer = Fire(param, "ПолучитьСостояниеЧек");
  // "Состояние" is not passed to the event, so finding it in the answer means a handler supplied
  // it.
  params->Set_Value("Состояние", answer->Exists("Состояние") ? answer->Get_Value("Состояние")
                                                             : Variant(param->GetCheckState()));
}

void TSetCheckStateParamController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Состояние", "Параметр"});
  Ref<IParamDescription> param = ParamOf(params);
  const Variant state = params->Get_Value("Состояние");
  // The state is stored before the event, so a handler that reads the parameter already sees the
  // new one. A null state is stored as 0, while the handler receives it as null.
  param->SetCheckState(state.IsClear() ? 0 : state.AsInteger());
  Fire(param, "УстановитьСостояниеЧек",
       {{"Состояние", state},
        {"Объект", params->Exists("Объект") ? params->Get_Value("Объект") : Variant::Null()}});
}

void TGetValueFlagParamController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр"});
  params->Set_Value("Текст", Variant(std::string()));
}

void TGetValueParamPickListController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр"});
  Ref<IParamDescription> param = ParamOf(params);
  const std::string value = VarToStr(param->GetValue());
  std::string caption;
  if (!Uparamvalues::CaptionOfCode(param->GetValueList(), value, caption)) caption = value;
  params->Set_Value("Текст", Variant(caption));
}

// The controller holds no fields, so a new object is a full copy.
Ref<IObject> TGetValueParamPickListController::Clone() {
  return Ref<IObject>(MakeRef<TGetValueParamPickListController>());
}

void TSetValueParamPickListController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр", "Текст"});
  params->Set_Value("Результат", Variant(true));
  // Declared outside the try block so that the log line can name the parameter; it stays empty
  // when the failure comes before the name is read.
  std::string name;
  try {
    Ref<IParamDescription> param = ParamOf(params);
    name = param->GetName();
    const std::string text = params->Get_AsString("Текст");
    std::string code;
    // A text that is no caption in the list is taken as the code itself, so a code typed by hand
    // is accepted.
    if (!Uparamvalues::CodeOfCaption(param->GetValueList(), text, code)) code = text;
    param->SetValue(Variant(code));
  } catch (const std::exception& error) {
    // The raw text is stored instead (by the value controller, which sees "Результат" false);
    // the failure is not lost: it goes to the log with the parameter's name.
    params->Set_Value("Результат", Variant(false));
    Ulogging::Log(std::string(ClassName()) + ": параметр \"" + name + "\": " + error.what());
  }
}

Ref<IObject> TSetValueParamPickListController::Clone() {
  return Ref<IObject>(MakeRef<TSetValueParamPickListController>());
}

void TEditButtonClickLayerParamController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр"});
  Ref<IParamDescription> param = ParamOf(params);
  Ref<IModalFormX> forms = Supports<IModalFormX>(Uprojectutils::GetHostApplication());
  if (!forms) throw EBaseException("Не удается получить интерфейс модальной формы IModalFormX");
  std::string value;
  if (Umodalformx::ShowLayerHandbook(*forms, "Справочник слоев")) {
    Ref<TStaticSet> data = Umodalformx::ComponentData(*forms, "ssDetail");
    // The detail data is read only when it is open and stands on a real record; otherwise the name
    // stays empty and the pick list is left alone.
    if (data && data->Active() && !data->IsEmpty() && data->RecNo() > 0) {
      const std::string name = data->FieldByName("NAME")->AsString();
      const std::string item = name + "=" + std::to_string(data->FieldByName("ID")->AsInteger());
      // Compared and written as a comma-text item: a name with a quote or a comma stays whole.
      bool listed = false;
      for (const std::string& existing : Text::CommaTextSplit(param->GetValueList()))
        listed = listed || existing == item;
      if (!listed) {
        std::string quoted;
        // Quotes are doubled and the whole item is quoted, as comma text requires: the name A"B
        // with ID 7 is added as "A""B=7" and splits back into the single item A"B=7.
        for (char c : item) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        param->AddValueListItems("\"" + quoted + "\"");
      }
      // The name is answered, not the identifier; a pick-list setter can turn it back into the ID
      // through the item added above.
      value = name;
    }
  }
  params->Set_Value("Значение", Variant(value));
}
