/*
 * Ties the rows of a parameter panel to the parameters they show and carries changes between the
 * two. The row's name and its parameter's value type choose a kind of bind; the bind gets the row
 * and the parameter as its two roles, is connected, and is kept in the cache of a parent bind,
 * which therefore has to exist first. The controllers take their arguments by name from one
 * parameter set and check the required ones before anything else. Codes typed into a row are
 * converted by the parameter's mask on the way to the model, and values are written back to the
 * row with its events off. One static table lists the controllers both for registration and for
 * the list of names.
 */
#include "params/ParamsPanelBinds.h"

#include <algorithm>
#include <string>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "controllers/ObjectBinds.h"
#include "controllers/ObjectCache.h"
#include "controllers/ObjectPath.h"
#include "params/ParamsPanelModel.h"
#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/ClsMasks.h"
#include "platform/events/AbstractObjectsBind.h"
#include "platform/events/EventedObject.h"

namespace {

// Sets the condition row of a number apart from its main row: both show the same parameter, and
// for a parameter "Цена" the condition row is named "Цена.Ограничение".
constexpr const char* kConditionSuffix = ".Ограничение";

// The callers test the result for nil: CreateChildBind and TDisconnectBindParam raise an error,
// the other controllers do nothing.
Ref<IParamBase> ParamAt(const Ref<IParamValues>& params, const char* name) {
  return params->Get_AsItf<IParamBase>(name);
}

// A nil row makes CreateChildBind raise an error, while the setters and deleters leave without a
// change.
Ref<IParamsPropertyItf> RowAt(const Ref<IParamValues>& params, const char* name) {
  return params->Get_AsItf<IParamsPropertyItf>(name);
}

//! The rows of the view a row belongs to; nil when it offers none.
Ref<IParamsInspectorItf> RowsOf(IParamsPropertyItf& row) {
  // The row's view is asked for the list interface, so a nil result has to be handled by the
  // caller.
  return Supports<IParamsInspectorItf>(row.GetInspectorView());
}

//! A stored bind made by its name through the registry of binds.
Ref<IObjectsBind> MakeBind(const std::string& name) {
  return Uglobalvars::ObjectFactory()
      ->GetChild(Uobjectbinds::kFactoryName)
      ->CreateObjectAs<IObjectsBind>(name);
}

//! The bind of a row with its two roles set, connected; answers whether it connected.
bool BindRow(const Ref<IObjectsBind>& bind, const Ref<IParamsPropertyItf>& row,
             const Ref<IParamBase>& param) {
  // Both roles are set before Connect, since the bind has nothing to join until it knows its row
  // and its parameter.
  bind->Set_Obj("Представление", Ref<IObject>(row));
  bind->Set_Obj("Модель", Supports<IObject>(param));
  return bind->Connect();
}

//! The object cache of a bind ("Кэш").
Ref<IObjectCache> CacheOf(const Ref<IInterface>& owner) {
  // The cache is reached by path, so the owner needs no particular interface here. With nil,
  // TCreateChildBindsForParamsController ends the bind it made, and CreateChildBind skips only the
  // cache entry.
  return Supports<IObjectCache>(Uobjectpath::GetValueByPath(Variant(owner), "Кэш").AsInterface());
}

// A bind is ended through its IObject side. This is for binds that no cache has taken over, and
// for the panel bind when tying its rows fails.
void EndBind(const Ref<IObjectsBind>& bind) {
  if (Ref<IObject> object = Supports<IObject>(bind)) object->Finalize();
}

bool TypeIn(int type, std::initializer_list<int> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// Each blank becomes a zero in place, so the length stays the same: " 1 2" gives "0102".
std::string BlanksAsZeros(std::string text) {
  std::replace(text.begin(), text.end(), ' ', '0');
  return text;
}

//! A code typed into a classifier row, blanks as zeros. A text as long as the mask whose blank
//! stands where the mask has a separator ("01 2" under "99.9") has left the separator out: that
//! blank is the separator, not a digit, so the code keeps the mask's length.
std::string TypedCode(const std::string& text, const std::string& mask) {
  // The mask is parsed into positions, each either a data position or a separator with its
  // literal, so that typed characters can be compared with it one by one.
  const std::vector<Clsmasks::TMaskPosition> positions = Clsmasks::ParseMask(mask);
  std::vector<std::string> chars = Text::Characters(text);
  // Positions can be matched only when the lengths agree. "01 2" under "99.9" becomes "01.2", but
  // "1 2" is one character short, skips this step and ends as "102".
  if (chars.size() == positions.size())
    for (size_t i = 0; i < chars.size(); ++i)
      if (!positions[i].Data && chars[i] == " ") chars[i] = positions[i].Literal;
  // Blanks still left after the separators are restored stand for digits: " 1.2" under "99.9" ends
  // as "01.2".
  std::string joined;
  for (const std::string& c : chars) joined += c;
  return BlanksAsZeros(joined);
}

//! Writes into a row with the row's events off: what the model changed does not travel back.
template <class Change>
void Quietly(IParamsPropertyItf& row, Change change) {
  // The change runs inside the row's own Quietly, so whatever has to stay silent must be done
  // within the callable passed here.
  row.Quietly([&] { change(); });
}

}  // namespace

namespace Uparamspanelbinds {

// The row name is tested before the value type, because the condition row of a number has the same
// parameter, and so the same type, as the main row. With type 1, "Цена.Ограничение" gets the
// "Ограничение" bind and "Цена" the general one from the default branch; types 6 and 22 share the
// classifier bind.
std::string BindNameOf(const std::string& rowTab, int valueType) {
  const std::string prefix = "Платформа.ПанельПараметров.Параметр.";
  if (Text::PosText(kConditionSuffix, rowTab) > 0) return prefix + "Ограничение.СвязьСМоделью";
  switch (valueType) {
    case 6:
    case 22:
      return prefix + "Классификатор.СвязьСМоделью";
    case 15:
      return prefix + "Слой.СвязьСМоделью";
    case 8:
      return prefix + "Перечисление.СвязьСМоделью";
    case 14:
      return prefix + "ФлагРасш.СвязьСМоделью";
    case 7:
      return prefix + "Флаг.СвязьСМоделью";
    case 13:
      return prefix + "ПикЛистРасш.СвязьСМоделью";
    default:
      return prefix + "СвязьСМоделью";
  }
}

// Turns the caption of a condition into its operator: "Больше или равно" gives ">=". For an
// unknown caption the answer is false and op keeps its former value.
bool OperatorOfCaption(const std::string& caption, std::string& op) {
  static const std::vector<std::pair<std::string, std::string>> operators = {
      {"Равно", "="},
      {"Больше", ">"},
      {"Меньше", "<"},
      {"Больше или равно", ">="},
      {"Меньше или равно", "<="},
      {"Не равно", "<>"},
      {"Содержит строку", "containing"},
      {"Начинается с", "starting"},
  };
  // Whole captions are compared, so "Больше" does not catch "Больше или равно" and the order of
  // the table does not matter.
  for (const auto& [name, value] : operators)
    if (Text::SameText(name, caption)) {
      op = value;
      return true;
    }
  return false;
}

// Rewrites a parameter's mask into the form used for showing codes in a row: "00.0A" becomes
// "99.9a". Other characters, separators among them, stay as they are.
std::string ClsMask(const std::string& mask) {
  std::string result = mask;
  std::replace(result.begin(), result.end(), '0', '9');
  std::replace(result.begin(), result.end(), 'A', 'a');
  return result;
}

// Either sign is enough: the checked flag or check state 1. State 4, which stands for the "in"
// condition, does not count by itself.
bool MarkOn(IParamsPropertyItf& row) {
  return row.GetChecked() || row.GetCheckState() == 1;
}

// Makes the panel bind first and the row binds after it, because the controller that makes the row
// binds stores them in the cache of the panel bind passed as "Связь". The returned bind is thus
// the one handle to the whole set.
Ref<IObjectsBind> TieRows(const Ref<IParamsConstraint>& model, const Ref<IInterface>& view) {
  Ref<IObjectsBind> panel = MakeBind(kPanelBindName);
  try {
    panel->Set_Obj("Модель", Supports<IObject>(model));
    panel->Set_Obj("Представление", Supports<IObject>(view));
    panel->Connect();
    Ucontrollersitf::CreateController(TCreateChildBindsForParamsController::RegisteredName)
        ->Perform(TParamValues::Create({{"Модель", Variant(Ref<IInterface>(model))},
                                        {"Представление", Variant(view)},
                                        {"Связь", Variant(Ref<IInterface>(panel))}}));
  } catch (...) {
    // After an exception the caller never receives the panel bind, so it is ended here before the
    // error goes on.
    EndBind(panel);
    throw;
  }
  return panel;
}

}  // namespace Uparamspanelbinds

using Uparamspanelbinds::BindNameOf;

// ---- Binds -------------------------------------------------------------------------------------

void TCreateChildBindsForParamsController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Модель", "Представление", "Связь"});
  Ref<IParamsInspectorItf> view = params->Get_AsItf<IParamsInspectorItf>("Представление");
  if (!view)
    throw EIllegalArgumentException(ClassName(),
                                    "не могу получить интерфейс: IParamsPropertyListItf",
                                    "TCreateChildBindsForParamsController");
  // The parent bind is used only for its cache; the rows and their parameters come from the view.
  const Ref<IInterface> parent = params->Get_AsItf("Связь");
  Ref<IObjectCache> cache = CacheOf(parent);
  Ref<IList> rows = view->GetParamList();
  for (int i = 0; i < rows->Size(); ++i) {
    Ref<IParamsPropertyItf> row = Supports<IParamsPropertyItf>(rows->Get(i));
    Ref<IParamBase> param = row ? row->GetParam() : nullptr;
    // A list item that is not a row, or a row without a parameter, is passed over, and the
    // remaining rows are still bound.
    if (!param) continue;
    // The row name takes part in the choice, so the two rows of one number get binds of different
    // kinds.
    Ref<IObjectsBind> bind = MakeBind(BindNameOf(row->GetName(), param->GetValueType()));
    // A number's condition-type row has the parameter of its main row: under one key the second
    // bind would end the first.
    const std::string key = Text::SameText(row->GetName(), param->GetName() + kConditionSuffix)
                                ? row->GetName()
                                : param->GetName();
    // A bind stays alive only when it has connected and there is a cache to hold it. Otherwise
    // nothing would keep track of it, so it is ended at once.
    if (BindRow(bind, row, param) && cache)
      cache->Put(key, Variant(Ref<IInterface>(bind)), true);
    else
      EndBind(bind);
  }
}

// Binds one row that is added after the panel was tied. The same class is registered under a
// second name, ConnectName, so either name leads here.
void TCreateChildBindForParamController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Модель", "Представление", "Связь"});
  CreateChildBind(ParamAt(params, "Модель"), RowAt(params, "Представление"),
                  params->Get_AsItf("Связь"));
}

// Binds a row and, for a number, its condition row before it. Each bind is recorded twice in the
// parent's cache: by itself under a key made of bind name and parameter name, and in a map under
// the parameter's name that lists all its binds, which TDisconnectBindParam reads later.
void TCreateChildBindForParamController::CreateChildBind(const Ref<IParamBase>& param,
                                                         const Ref<IParamsPropertyItf>& row,
                                                         const Ref<IInterface>& parent) {
  // This check also serves the recursive call: if the view has no condition row for a number, the
  // error comes before the main row is bound.
  if (!row || !param)
    throw EIllegalArgumentException(ClassName(), "ParamAdapter", "CreateChildBind");
  const std::string tab = row->GetName();
  // A number's condition-type row is bound first.
  if (TypeIn(param->GetValueType(), {1, 2, 3, 4, 9}) &&
      !Text::SameText(tab, param->GetName() + kConditionSuffix)) {
    // The condition row is looked up in the same view as the main row. The recursion is one level
    // deep: for "Цена" it goes to "Цена.Ограничение", whose name fails the test above, so no
    // further row is sought.
    Ref<IParamsInspectorItf> rows = RowsOf(*row);
    if (!rows)
      throw EIllegalArgumentException(
          ClassName(), "Не могу получить список параметров представления", "CreateChildBind");
    CreateChildBind(param, rows->FindParam(tab + kConditionSuffix), parent);
  }
  const std::string bindName = BindNameOf(tab, param->GetValueType());
  // The bind name is part of the key, so the condition bind and the main bind of one parameter do
  // not replace each other in the cache.
  const std::string key = bindName + "." + param->GetName();
  Ref<IObjectsBind> bind = MakeBind(bindName);
  // Only a connected bind goes into the cache, but the map below records the bind in either case,
  // so it can still be found and ended by parameter name.
  if (BindRow(bind, row, param))
    if (Ref<IObjectCache> cache = CacheOf(parent))
      cache->Put(key, Variant(Ref<IInterface>(bind)), true);
  // Path of the parameter's map of binds. For a number, the condition row comes first and creates
  // the map, and the main row then finds it and adds the second entry.
  const std::string mapPath = "Кэш[" + param->GetName() + "]";
  const Variant mapped = Uobjectpath::GetValueByPath(Variant(parent), mapPath);
  Ref<IStringKeyMap> map;
  if (mapped.IsNull() || mapped.IsClear())
    map = MakeRef<TStringKeyMap>();
  else if (mapped.IsInterface())
    map = Supports<IStringKeyMap>(mapped.AsInterface());
  if (!map) return;
  // The map key is itself a path from the parent to the cached bind, so the disconnecting
  // controller can clear the entry without rebuilding the bind's name.
  map->Put("Кэш[" + key + "]", Ref<IInterface>(bind));
  // Storing the map back is what puts a newly made one into the parent's cache.
  Uobjectpath::SetValueByPath(Variant(parent), mapPath, Variant(Ref<IInterface>(map)));
}

// Undoes CreateChildBind for one parameter: finds the map under the parameter's name and
// disconnects and ends each bind listed in it. It relies on that map, so a parameter without one
// is an error.
void TDisconnectBindParam::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"СвязьПредставления", "МодельПараметра"});
  // One message for every failure here: a missing parent or parameter, a missing map, or a
  // standard exception raised while the binds are being ended.
  auto fail = [&] {
    throw EIllegalArgumentException(ClassName(), "Не могу освоюодить связь",
                                    "TDisconnectBindParam");
  };
  try {
    const Ref<IInterface> parent = params->Get_AsItf("СвязьПредставления");
    Ref<IParamBase> param = ParamAt(params, "МодельПараметра");
    if (!parent || !param) fail();
    const Variant mapped =
        Uobjectpath::GetValueByPath(Variant(parent), "Кэш[" + param->GetName() + "]");
    Ref<IStringKeyMap> map =
        mapped.IsInterface() ? Supports<IStringKeyMap>(mapped.AsInterface()) : nullptr;
    if (!map) fail();
    std::vector<std::string> keys;
    // The keys are copied out first, so that no iterator over the map is open while the binds are
    // being ended.
    for (Ref<IStringIterator> it = map->KeyIterator(); it->HasNext();) keys.push_back(it->Next());
    for (const std::string& key : keys) {
      Ref<IObjectsBind> bind = Supports<IObjectsBind>(map->Get(key));
      // The bind is disconnected while the cache entry still holds it, because clearing that entry
      // ends it.
      if (bind) bind->Disconnect();
      // Clearing the cache entry ends the bind it owned; a bind that was not cached ends here.
      Uobjectpath::SetValueByPath(Variant(parent), key, Variant::Null());
      EndBind(bind);
    }
  } catch (const EIllegalArgumentException&) {
    // An illegal-argument error, including the one raised by fail, goes on with its own text;
    // other standard exceptions are replaced by the common message.
    throw;
  } catch (const std::exception&) {
    fail();
  }
}

// Passes an event of the panel to the parameter. Six event names go to the parameter's own
// standard handlers, which get the same parameter set and so can answer through it; other names
// are fired at the parameter's connection points, if it has them.
void TRedirectionController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Модель", "Представление"});
  // Without an event name there is nothing to choose a handler by, so the call ends quietly.
  if (!params->Exists("ИмяСобытия")) return;
  Ref<IParamBase> param = ParamAt(params, "Модель");
  if (!param) return;
  const std::string event = params->Get_AsString("ИмяСобытия");
  if (Text::SameText(event, "ПолучитьРезультат"))
    param->StdGetResult(params);
  else if (Text::SameText(event, "ПолучитьСостояниеЧек"))
    param->StdGetCheckState(params);
  else if (Text::SameText(event, "УстановитьСостояниеЧек"))
    param->StdSetCheckState(params);
  else if (Text::SameText(event, "ПолучитьЗначение"))
    param->StdGetValue(params);
  else if (Text::SameText(event, "УстановитьЗначение"))
    param->StdSetValue(params);
  else if (Text::SameText(event, "РедактироватьПоКлику"))
    param->StdEditByClick(params);
  else if (Ref<IConnectionPoints> points = Supports<IConnectionPoints>(param)) {
    // Listeners find the parameter's name under "ТипОграничения" as well. It is written into the
    // caller's own set, so it is still there after the call.
    params->Set_Value("ТипОграничения", Variant(params->Get_AsString("ИмяПараметра")));
    points->FireEvent(event, params);
  }
}

// ---- Model setters -----------------------------------------------------------------------------

void TSetValueController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Модель", "Текст"});
  // The conversion is left to SetValue, so the classifier variant differs only in how it turns the
  // text into a value.
  if (Ref<IParamBase> param = ParamAt(params, "Модель"))
    SetValue(param, params->Get_AsString("Текст"));
}

// The text goes to the parameter as a string, without any conversion here.
void TSetValueController::SetValue(const Ref<IParamBase>& param, const std::string& text) {
  param->SetValue(Variant(text));
}

// Stores a typed classifier code without its mask formatting, after blanks and left-out separators
// have been put right.
void TSetValueCLSController::SetValue(const Ref<IParamBase>& param, const std::string& text) {
  // Empty text clears the value. It is handled apart so that no code is parsed from it and, for a
  // numeric classifier, the value does not turn into a number.
  if (text.empty()) {
    param->SetValue(Variant(std::string()));
    return;
  }
  const std::string code = TypedCode(text, param->GetMask());
  // Type 22 keeps its code as a string; other types store it as an integer, widened to long long
  // for the variant.
  if (param->GetValueType() == 22)
    param->SetValue(Variant(Clsmasks::UnFormatClsStr(code, param->GetMask())));
  else
    param->SetValue(Variant(static_cast<long long>(Clsmasks::UnFormatCLS(code, param->GetMask()))));
}

// Checks the arguments and reads the state as an integer; what a state means for the parameter is
// decided in SetCheckState.
void TSetCheckStateController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Модель", "Состояние"});
  if (Ref<IParamBase> param = ParamAt(params, "Модель"))
    SetCheckState(param, params->Get_AsInteger("Состояние"));
}

// The check state of a classifier row is its condition: 0 is none, 1 is "=", 4 is "in". Other
// states leave the condition as it was. TSetConditionTypeParamViewController maps the other way,
// so the two have to be changed together.
void TSetCheckStateCLSController::SetCheckState(const Ref<IParamBase>& param, int state) {
  switch (state) {
    case 0:
      param->SetConditionType("");
      break;
    case 1:
      param->SetConditionType("=");
      break;
    case 4:
      param->SetConditionType("in");
      break;
    default:
      break;
  }
}

void TSetConditionTypeController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Модель", "Текст"});
  const std::string caption = params->Get_AsString("Текст");
  std::string op;
  // The caption is translated before the parameter is fetched, so an unknown one raises an error
  // and leaves the model untouched.
  if (!Uparamspanelbinds::OperatorOfCaption(caption, op))
    throw EIllegalArgumentException(ClassName(), "операция не поддерживается:" + caption,
                                    "TSetConditionTypeController");
  if (Ref<IParamBase> param = ParamAt(params, "Модель")) param->SetConditionType(op);
}

// The answer replaces the input in the same "Текст" entry: " 5" comes back as "05". No mask is
// consulted here, so a blank in a separator's place also becomes a zero.
void TGetValueParamClsViewController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Текст"});
  params->Set_Value("Текст", Variant(BlanksAsZeros(params->Get_AsString("Текст"))));
}

// ---- View setters ------------------------------------------------------------------------------

void TSetValueParamViewController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Представление", "Текст"});
  Ref<IParamsPropertyItf> row = RowAt(params, "Представление");
  if (!row) return;
  const std::string text = params->Get_AsString("Текст");
  // With the row's events on, this write would be reported back to the model as if the user had
  // typed it.
  Quietly(*row, [&] { row->SetValue(text); });
}

void TSetValueParamClsViewController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Представление", "Модель", "Текст"});
  Ref<IParamsPropertyItf> row = RowAt(params, "Представление");
  Ref<IParamBase> param = ParamAt(params, "Модель");
  if (!row || !param) return;
  // The mask is converted once, before the loop, and applied to each code in the list.
  const std::string mask = Uparamspanelbinds::ClsMask(param->GetMask());
  std::vector<std::string> codes;
  // The value may hold several codes as comma text; each is formatted by itself and the results
  // are joined again in the same order.
  for (const std::string& item : Text::CommaTextSplit(params->Get_AsString("Текст"))) {
    // Type 22 items are formatted as strings. Items of other types go through std::stoll, so they
    // have to be decimal integers that fit a long long.
    if (param->GetValueType() == 22)
      codes.push_back(Clsmasks::FormatClsStr(item, mask, false));
    else
      codes.push_back(Clsmasks::FormatCLS(std::stoll(item), mask));
  }
  const std::string text = Text::CommaTextJoin(codes);
  Quietly(*row, [&] { row->SetValue(text); });
}

void TSetCaptionParamViewController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Представление", "Текст"});
  if (Ref<IParamsPropertyItf> row = RowAt(params, "Представление"))
    row->SetCaption(params->Get_AsString("Текст"));
}

void TSetConditionTypeParamViewController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Представление", "ТипОграничения"});
  Ref<IParamsPropertyItf> row = RowAt(params, "Представление");
  if (!row) return;
  const std::string type = params->Get_AsString("ТипОграничения");
  // Shows the parameter's condition as the row's check mark. An empty type and "between" clear it,
  // "=" sets it, "in" sets it with state 4, and other types leave the mark alone.
  Quietly(*row, [&] {
    if (type.empty() || Text::SameText(type, "between")) {
      row->SetChecked(false);
    } else if (type == "=") {
      row->SetChecked(true);
    } else if (Text::SameText(type, "in")) {
      row->SetChecked(true);
      // Set after SetChecked, so that state 4 is the last write and tells "in" from a plain "=".
      row->SetCheckState(Variant(4));
    }
  });
}

void TSetPositionParamViewController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр", "Позиция"});
  if (Ref<IParamsPropertyItf> row = RowAt(params, "Параметр"))
    row->SetPosition(params->Get_AsInteger("Позиция"));
}

void TSetPickListParamController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр", "СписокЗначений"});
  Ref<IParamsPropertyItf> row = RowAt(params, "Параметр");
  if (!row) return;
  const std::vector<std::string> items =
      Text::CommaTextSplit(params->Get_AsString("СписокЗначений"));
  // The row's existing list is emptied and refilled in place, so an empty set of items leaves an
  // empty list. The lines are string objects, the form in which TDeleteEnumParamsController reads
  // them back.
  Quietly(*row, [&] {
    Ref<IList> list = row->GetPickList();
    list->Clear();
    for (const std::string& item : items) list->Add(Ref<IInterface>(MakeRef<TStringValue>(item)));
  });
}

void TSetEnableParamViewController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр", "Значение"});
  Ref<IParamsPropertyItf> row = RowAt(params, "Параметр");
  // Only a row of a view that reaches its inspector.
  if (!row || !row->GetInspectorView()) return;
  // The value is read before the row's events are turned off, so only the write itself runs
  // silently.
  const bool enabled = params->Get_Value("Значение").AsBoolean();
  Quietly(*row, [&] { row->SetEnabled(enabled); });
}

// Copies the caption, level and position from the parameter to its row, in that direction only;
// the value and the condition have their own controllers.
void TSynchronizePropModelToViewController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Представление", "Модель"});
  Ref<IParamsPropertyItf> row = RowAt(params, "Представление");
  Ref<IParamBase> param = ParamAt(params, "Модель");
  if (!row || !param) return;
  row->SetCaption(param->GetCaption());
  row->SetLevel(param->GetLevel());
  row->SetPosition(param->GetPosition());
}

// ---- Deleting rows -----------------------------------------------------------------------------

void TDeleteParmaFromView::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Представление", "МодельПараметра"});
  Ref<IParamsInspectorItf> view = params->Get_AsItf<IParamsInspectorItf>("Представление");
  // A view of the wrong kind is an error, while a missing parameter just means that there is no
  // row to delete.
  if (!view)
    throw EIllegalArgumentException(
        ClassName(), "Не могу получить интерфейс IParamsPropertyListItf", "TDeleteParmaFromView");
  if (Ref<IParamBase> param = ParamAt(params, "МодельПараметра"))
    view->DeleteParam(param->GetName());
}

// Despite its name it deletes the condition row of a number, not a pick list; the main row stays.
void TDeletePickListParamController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Представление", "МодельПараметра"});
  Ref<IParamBase> param = ParamAt(params, "МодельПараметра");
  // These are the value types for which CreateChildBind expects a condition row. The parameter
  // "$Layer" is left out by name, whatever its type.
  if (!param || !TypeIn(param->GetValueType(), {1, 2, 3, 4, 9}) || param->GetName() == "$Layer")
    return;
  if (Ref<IParamsInspectorItf> view = params->Get_AsItf<IParamsInspectorItf>("Представление"))
    view->DeleteParam(param->GetName() + kConditionSuffix);
}

// Deletes the rows that belong to the single values of an enumeration (type 8), taking their names
// from the pick list of the enumeration's row.
void TDeleteEnumParamsController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр"});
  Ref<IParamsPropertyItf> row = RowAt(params, "Параметр");
  Ref<IParamBase> param = row ? row->GetParam() : nullptr;
  if (!param || param->GetValueType() != 8) return;
  Ref<IParamsInspectorItf> view = RowsOf(*row);
  if (!view) return;
  // The names are gathered before the first deletion, so the pick list is not being walked while
  // the view changes.
  std::vector<std::string> names;
  Ref<IList> list = row->GetPickList();
  for (int i = 0; i < list->Size(); ++i)
    if (Ref<IStringValue> line = Supports<IStringValue>(list->Get(i))) {
      std::string name, value;
      // Only the name part of a line is used. For the parameter "Цвет" and a line named "Красный",
      // the row deleted is "Цвет.Красный".
      Text::SplitNameValue(line->GetValue(), name, value);
      names.push_back(name);
    }
  for (const std::string& name : names) view->DeleteParam(param->GetName() + "." + name);
}

// ---- Registration ------------------------------------------------------------------------------

namespace Uparamspanelbinds {

namespace {
// Makes a table row with a name given by the caller, which lets one class be registered under a
// second name. Each call of the stored function makes a new controller.
template <class C>
Ucontrollerfactory::TControllerRow NamedRow(const char* name) {
  return {name, [] { return Ref<IInterface>(Ref<IController>(MakeRef<C>())); }};
}

// The table is built on first use and then shared by registration and the list of names, so a
// controller added here appears in both.
const std::vector<Ucontrollerfactory::TControllerRow>& Rows() {
  using Ucontrollerfactory::Row;
  static const std::vector<Ucontrollerfactory::TControllerRow> rows = {
      Row<TCreateChildBindsForParamsController>(),
      Row<TCreateChildBindForParamController>(),
      NamedRow<TCreateChildBindForParamController>(TCreateChildBindForParamController::ConnectName),
      Row<TDisconnectBindParam>(),
      Row<TRedirectionController>(),
      Row<TSetValueController>(),
      Row<TSetValueCLSController>(),
      Row<TSetCheckStateCLSController>(),
      Row<TSetConditionTypeController>(),
      Row<TGetValueParamClsViewController>(),
      Row<TSetValueParamViewController>(),
      Row<TSetValueParamClsViewController>(),
      Row<TSetCaptionParamViewController>(),
      Row<TSetConditionTypeParamViewController>(),
      Row<TSetPositionParamViewController>(),
      Row<TSetPickListParamController>(),
      Row<TSetEnableParamViewController>(),
      Row<TSynchronizePropModelToViewController>(),
      Row<TDeleteParmaFromView>(),
      Row<TDeletePickListParamController>(),
      Row<TDeleteEnumParamsController>(),
  };
  return rows;
}
}  // namespace

// The controllers can be created by name only after this has run; TieRows depends on it for the
// controller that binds the rows.
void RegisterParamsPanelBinds() {
  Ucontrollerfactory::RegisterRows(Rows());
}

// Gives the names from the same table without registering anything.
TRegisteredNames ParamsPanelBindsNames() {
  return Ucontrollerfactory::NamesOf(Rows());
}

}  // namespace Uparamspanelbinds
