/*
 * Turns the parameters of a model into rows of an inspector panel and makes parameters from code.
 * An announcing controller picks an event name from the parameter's value type and fires it on the
 * view; the row builder hung on that event checks the type in AddParam and passes its own settings
 * to BuildRow, which owns the common steps and the clean-up. View and parameter travel between
 * them in one parameter set, and a builder leaves its answer there under "Результат". The handlers
 * have to be connected to the view before its parameters are announced. The parameter carries
 * state from one builder to the next: its position and, through IParamRowLink, the handle of its
 * row decide where a second row goes.
 */
#include "params/ParamsPanelRows.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "controllers/ControllerConnections.h"
#include "controllers/ControllerDefLists.h"
#include "controllers/ControllerFactory.h"
#include "controllers/StdControllerCaller.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/ProjectUtils.h"
#include "params/ParamsPanelBinds.h"
#include "params/ParamsPanelLayerParams.h"
#include "params/ParamsPanelResults.h"
#include "platform/com/Dispatch.h"
#include "platform/core/Collections.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/events/LayerInterfaces.h"

namespace P = Uparamsinspector;
using Uparamspaneldefs::kTemplatesAssembly;

namespace {

//! The "$Layer" parameter itself gets no row of the kinds that test its name.
bool IsLayerItself(IParamBase& param) {
  return param.GetName() == "$Layer";
}

//! The editor buttons of the parameter's style; `fallback` (the row's default) without one.
uint32_t StyleButtons(IParamBase& param, uint32_t fallback) {
  // Callers pass the row's current edit style as the fallback, so a parameter without a style
  // leaves the row's buttons as they were.
  Ref<IParamBaseStyle> style = param.GetStyle();
  return style ? TParamStyle(style).EditStyle() : fallback;
}

//! The pick list of a comma text and the name of its first line (the row's value).
void FillPickList(IParamsPanelRow& row, const std::vector<std::string>& lines) {
  // An empty list still replaces the row's pick list but leaves its value text alone. Otherwise
  // the text comes from the first line, so the order of the lines decides what the row shows: with
  // "Содержит строку=containing" in front it shows "Содержит строку".
  row.SetPickList(lines);
  if (lines.empty()) return;
  std::string name, value;
  Text::SplitNameValue(lines.front(), name, value);
  row.SetValueText(name);
}

Ref<IParamsConstraint> TemplatesModel() {
  return Uparamspanelmodel::ModelOf(kTemplatesAssembly);
}

//! Ends a template model made for one use.
struct TModelRelease {
  Ref<IParamsConstraint> Model;
  ~TModelRelease() {
    // Runs on every way out of the scope, exceptions included, so callers need no Finalize of
    // their own. The model may be null, as both users allow for.
    if (Ref<IObject> object = Supports<IObject>(Model)) object->Finalize();
  }
};

// The two keys are the ones TAdditionParamController::Perform requires; renaming one here would
// make the builders fail their check.
Ref<IParamValues> RowEventParams(const Ref<IInterface>& view, const Ref<IParamBase>& param) {
  return TParamValues::Create(
      {{"Представление", Variant(view)}, {"МодельПараметра", Variant(Ref<IInterface>(param))}});
}

}  // namespace

namespace Uparamspanel {

const char* RowEventOf(int valueType, bool single) {
  switch (valueType) {
    case 0:
    case 6:
    case 22:
      return "ДобавлениеПараметраКлассификатор";
    case 1:
    case 9:
      return "ДобавлениеПараметраЦелое";
    case 2:
    case 4:
      return "ДобавлениеПараметраДробное";
    case 3:
      return "ДобавлениеПараметраСтрока";
    case 5:
      return "ДобавлениеПараметраДата";
    case 7:
      return "ДобавлениеПараметраФлаг";
    case 8:
      // Only this type depends on `single`. In a whole-model build an enumeration goes out under
      // the general event, while announced alone it gets the enumeration event.
      return single ? "ДобавлениеПараметраПеречисление" : "ДобавлениеПараметра";
    case 13:
      return "ДобавлениеПараметраПикЛистРасш";
    case 14:
      return "ДобавлениеПараметраФлагРасш";
    case 15:
      return "ДобавлениеПараметраСлой";
    default:
      // Types without a case of their own, 10 for example, are announced by the general event too.
      return "ДобавлениеПараметра";
  }
}

// Asks the host application for its enumeration store by late-bound calls, first EnumStore and
// then GetNames with the enumeration's number, and splits the comma text that comes back. A
// missing manager and a missing store raise the same exception, with the caller's message and
// method, so the error points at the operation that needed the lines.
std::vector<std::string> EnumerationLines(int enumeration, const char* message,
                                          const char* method) {
  Ref<ILayersMan> manager = Supports<ILayersMan>(Uprojectutils::GetHostApplication());
  if (!manager) throw EIllegalArgumentException("TLayersMan", message, method);
  Ref<IDispatch> store =
      Ucomobj::VarToDispatch(Ucomobj::CallMethod(Ref<IDispatch>(manager), "EnumStore"));
  if (!store) throw EIllegalArgumentException("TLayersMan", message, method);
  const Variant text = Ucomobj::CallMethod(store, "GetNames", {TDispArg(Variant(enumeration))});
  return Text::CommaTextSplit(VarToStr(text));
}

// Looks the assembly up by name, selects the connections whose "ИДЗаголовка" is the record's ID
// (ID 12 gives the filter "ИДЗаголовка=12") and connects them to the view.
Ref<IList> ConnectAssemblyHandlers(const std::string& assembly, const Ref<IInterface>& view) {
  Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager();
  Ref<IParamsAssemblyDef> record;
  manager->GetEntityList(Uparamspaneldefs::kAssembliesAlias)
      ->FindByKey("Название", Variant(assembly), record);
  Ref<IList> made;
  // An unknown assembly is no error: the answer is an empty list, so a caller can go through the
  // result without testing for null.
  if (!record) return MakeRef<TArrayList>();
  Ref<IList> defs = manager->GetEntityList(Ucontrollerdefs::kConnectionsAlias)
                        ->Select("ИДЗаголовка=" + std::to_string(record->GetID()));
  Ucontrollerconnections::ConnectControllers(
      view, Ref<IInterface>(Ref<IWeakContainer>(MakeRef<TWeakContainer>(view))), defs, false, "",
      made);
  // The list comes back through an out parameter; if that is still null, an empty list takes its
  // place, as for an unknown assembly.
  return made ? made : Ref<IList>(MakeRef<TArrayList>());
}

}  // namespace Uparamspanel

// ---- Announcing parameters to the view ---------------------------------------------------------

void TBuildParamsViewFromModel::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Модель", "Представление"});
  Ref<IParamsConstraint> model = params->Get_AsItf<IParamsConstraint>("Модель");
  const Ref<IInterface> view = params->Get_AsItf("Представление");
  Ref<IConnectionPoints> points = Supports<IConnectionPoints>(view);
  // A model or view without the needed interface ends the build silently; only a missing required
  // parameter is left to the check above.
  if (!model || !points) return;
  Ref<IList> list = model->GetParams();
  for (int i = 0; i < list->Size(); ++i) {
    Ref<IParamBase> param = Supports<IParamBase>(list->Get(i));
    if (!param) continue;
    // Each parameter gets a parameter set of its own, so nothing a handler writes for one is seen
    // by the handlers of the next.
    points->FireEvent(Uparamspanel::RowEventOf(param->GetValueType(), false),
                      RowEventParams(view, param));
  }
}

void TBuildParamViewFromModel::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Модель", "Представление"});
  Ref<IParamBase> param = params->Get_AsItf<IParamBase>("Модель");
  const Ref<IInterface> view = params->Get_AsItf("Представление");
  Ref<IConnectionPoints> points = Supports<IConnectionPoints>(view);
  if (!param || !points) return;
  // The set is kept in a variable because the answer is read back from it after the event; a
  // temporary passed straight to FireEvent would lose it.
  Ref<IParamValues> event = RowEventParams(view, param);
  points->FireEvent(Uparamspanel::RowEventOf(param->GetValueType(), true), event);
  params->Set_Value("ПараметрПредставления", event->Get_Value("ПараметрПредставления"));
}

// ---- The row builders --------------------------------------------------------------------------

void TAdditionParamController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Представление", "МодельПараметра"});
  Ref<IParamBase> param = params->Get_AsItf<IParamBase>("МодельПараметра");
  Ref<IInterface> answer = param ? AddParam(param, params->Get_AsItf("Представление")) : nullptr;
  // Null is stored when AddParam answers nil, which is how a builder declines a value type that is
  // not its own. The key is written either way, so an older answer in the same set does not
  // survive.
  params->Set_Value("Результат", answer ? Variant(answer) : Variant::Null());
}

Ref<IInterface> TAdditionParamController::AddParam(const Ref<IParamBase>&, const Ref<IInterface>&) {
  return nullptr;
}

Ref<IInterface> TAdditionParamController::BuildRow(const Ref<IParamBase>& param,
                                                   const Ref<IInterface>& view,
                                                   const TRowKind& kind) {
  // Tested before the try block, so a view of the wrong kind raises EInvalidCast itself and not
  // the kind's message.
  Ref<IParamsPanelView> panel = Supports<IParamsPanelView>(view);
  if (!panel) throw EInvalidCast();
  Ref<IParamsPanelRow> row;
  try {
    row = panel->AddRow();
    // A second row of a parameter goes right under the parameter's own row: at its position it
    // would push that row down and hang under the row above.
    Ref<IParamRowLink> link = Supports<IParamRowLink>(param);
    const bool under = !kind.Main && link && link->GetRowHandle() != 0;
    // With the parameter at position 4 and its own row already made, a second row goes to 5;
    // without a row handle it goes to 4. A negative position, as a parameter made in code has by
    // default, leaves the row where AddRow put it.
    if (param->GetPosition() >= 0) row->SetPosition(param->GetPosition() + (under ? 1 : 0));
    if (kind.Main) {
      row->SetTab(param->GetName());
      row->SetCaption(param->GetCaption());
      row->SetLevel(param->GetLevel());
      row->SetReadOnly(param->GetEditing());
    }
    // Runs after the common settings, so a kind can override them. For a second row nothing has
    // been set yet except perhaps the position, so its Setup has to give tab, caption, level and
    // read-only state itself.
    kind.Setup(*row, *param);
    // Read back from the row after Setup, so the parameter holds the place the row really has. A
    // second row must not do this, or the parameter would take the position of its companion.
    if (kind.Main) param->SetPosition(row->GetPosition());
    if (link) link->SetRowHandle(row->GetRowRef());
    Ref<IParamsInspectorItf> rows = Supports<IParamsInspectorItf>(view);
    if (!rows) return nullptr;
    Ref<IParamsPropertyItf> adapter;
    // The adapter is an out parameter filled by the view; it is what AddParam answers and what
    // ends up in "Результат".
    rows->AddParamtoList(row->GetRowRef(), Ref<IInterface>(param), adapter, view);
    return Ref<IInterface>(adapter);
  } catch (const std::exception&) {
    // Nothing half-built stays on the panel.
    if (row) {
      // A failure of Remove is swallowed here so that it cannot take the place of the kind's error
      // raised below.
      try {
        row->Remove();
      } catch (const std::exception&) {
        // The row went already.
      }
    }
    // Any std::exception from the steps above leaves in this one form. A value list that std::stoi
    // cannot read in the enumeration builder, for example, reaches the caller as "Не могу добавить
    // параметр на Панель".
    throw EIllegalArgumentException(ClassName(), kind.Message, "AddParam");
  }
}

namespace {
constexpr const char* kCannotAdd = "Не могу добавить параметр на Панель";
constexpr const char* kCannotAddFlag = "Не могу добавить параметр флаг на Панель";

bool TypeIn(IParamBase& param, std::initializer_list<int> types) {
  for (int type : types)
    if (param.GetValueType() == type) return true;
  return false;
}
}  // namespace

Ref<IInterface> TAdditionIntParamController::AddParam(const Ref<IParamBase>& param,
                                                      const Ref<IInterface>& view) {
  if (!TypeIn(*param, {1, 9}) || IsLayerItself(*param)) return nullptr;
  // A whole number takes its style's editor buttons too: the up-down style edits it in a spin box.
  return BuildRow(param, view, {kCannotAdd, [](IParamsPanelRow& row, IParamBase& p) {
                                  row.SetValueKind(P::ptInteger);
                                  row.SetEditStyle(StyleButtons(p, row.GetEditStyle()));
                                }});
}

Ref<IInterface> TAdditionFloatParamController::AddParam(const Ref<IParamBase>& param,
                                                        const Ref<IInterface>& view) {
  if (!TypeIn(*param, {2, 4})) return nullptr;
  return BuildRow(param, view, {kCannotAdd, [](IParamsPanelRow& row, IParamBase&) {
                                  row.SetValueKind(P::ptFloat);
                                }});
}

Ref<IInterface> TAdditionStringParamController::AddParam(const Ref<IParamBase>& param,
                                                         const Ref<IInterface>& view) {
  if (!TypeIn(*param, {3})) return nullptr;
  return BuildRow(param, view, {kCannotAdd, [](IParamsPanelRow& row, IParamBase&) {
                                  row.SetValueKind(P::ptString);
                                }});
}

Ref<IInterface> TAdditionDateParamController::AddParam(const Ref<IParamBase>& param,
                                                       const Ref<IInterface>& view) {
  if (!TypeIn(*param, {5})) return nullptr;
  return BuildRow(param, view,
                  {"Не могу добавить Дата на Панель", [](IParamsPanelRow& row, IParamBase& p) {
                     row.SetEditMask(p.GetMask());
                     row.SetValueKind(P::ptDate);
                     row.SetEditStyle(StyleButtons(p, row.GetEditStyle()));
                   }});
}

Ref<IInterface> TAdditionCLSParamController::AddParam(const Ref<IParamBase>& param,
                                                      const Ref<IInterface>& view) {
  if (!TypeIn(*param, {0, 6, 22})) return nullptr;
  return BuildRow(param, view, {kCannotAdd, [](IParamsPanelRow& row, IParamBase& p) {
                                  std::string mask = p.GetMask();
                                  // Works on a local copy of the mask: "00.00" in the parameter
                                  // becomes "99.99" on the row, and the parameter keeps its own
                                  // text.
                                  for (char& c : mask)
                                    if (c == '0') c = '9';
                                  row.SetEditMask(mask);
                                  row.SetEditStyle(StyleButtons(p, row.GetEditStyle()));
                                }});
}

Ref<IInterface> TAdditionFlagParamController::AddParam(const Ref<IParamBase>& param,
                                                       const Ref<IInterface>& view) {
  if (!TypeIn(*param, {7})) return nullptr;
  return BuildRow(param, view, {kCannotAddFlag, [](IParamsPanelRow& row, IParamBase& p) {
                                  row.SetValueKind(P::ptInteger);
                                  row.SetEnabled(p.GetEnabled());
                                  row.SetEditStyle(StyleButtons(p, row.GetEditStyle()));
                                }});
}

Ref<IInterface> TAdditionFlagParamControllerEx::AddParam(const Ref<IParamBase>& param,
                                                         const Ref<IInterface>& view) {
  if (!TypeIn(*param, {14})) return nullptr;
  return BuildRow(param, view, {kCannotAddFlag, [](IParamsPanelRow& row, IParamBase& p) {
                                  row.SetValueKind(P::ptInteger);
                                  row.SetEditStyle(StyleButtons(p, row.GetEditStyle()));
                                  // Replaces the row's options outright, whereas the builder for
                                  // type 13 adds this bit to those the row already has.
                                  row.SetOptions(P::Bit(P::poPickListNames));
                                  FillPickList(row, Text::CommaTextSplit(p.GetValueList()));
                                }});
}

Ref<IInterface> TAdditionPickListExParamController::AddParam(const Ref<IParamBase>& param,
                                                             const Ref<IInterface>& view) {
  if (!TypeIn(*param, {13})) return nullptr;
  return BuildRow(param, view, {kCannotAddFlag, [](IParamsPanelRow& row, IParamBase& p) {
                                  row.SetValueKind(P::ptInteger);
                                  row.SetEnabled(p.GetEnabled());
                                  row.SetEditStyle(StyleButtons(p, row.GetEditStyle()));
                                  row.SetOptions(row.GetOptions() | P::Bit(P::poPickListNames));
                                  FillPickList(row, Text::CommaTextSplit(p.GetValueList()));
                                }});
}

Ref<IInterface> TAdditionLayerParamController::AddParam(const Ref<IParamBase>& param,
                                                        const Ref<IInterface>& view) {
  if (!TypeIn(*param, {15})) return nullptr;
  return BuildRow(param, view, {kCannotAdd, [](IParamsPanelRow& row, IParamBase&) {
                                  // The buttons are fixed here and the parameter's style is not
                                  // asked. The pick list offers a single line, "Очистить=", which
                                  // has a name and an empty value.
                                  row.SetEditStyle(P::Bit(P::ebsPickList) | P::Bit(P::ebsEllipsis));
                                  row.SetNameStyle(1);
                                  row.SetOptions(P::Bit(P::poPickListNames));
                                  row.SetPickList({"Очистить="});
                                }});
}

Ref<IInterface> TAdditionEnumParamController::AddParam(const Ref<IParamBase>& param,
                                                       const Ref<IInterface>& view) {
  if (!TypeIn(*param, {8}) || IsLayerItself(*param)) return nullptr;
  return BuildRow(param, view, {kCannotAdd, [](IParamsPanelRow& row, IParamBase& p) {
                                  row.SetValueKind(P::ptInteger);
                                  row.SetOptions(P::Bit(P::poPickListNames));
                                  row.SetPickList({});
                                  // The parameter's value list holds the number of the enumeration
                                  // as text, not the lines themselves: "42" asks the store for
                                  // enumeration 42. The message is the kind's own, so a missing
                                  // store and an unreadable number look alike to the caller.
                                  row.SetPickList(Uparamspanel::EnumerationLines(
                                      std::stoi(p.GetValueList()), kCannotAdd, "AddParam"));
                                }});
}

Ref<IInterface> TAdditionPickListParamController::AddParam(const Ref<IParamBase>& param,
                                                           const Ref<IInterface>& view) {
  // Accepts numeric and text types together, since this row does not edit the value but shows how
  // it is compared; it comes in addition to the parameter's main row.
  if (!TypeIn(*param, {1, 2, 3, 4, 9}) || IsLayerItself(*param)) return nullptr;
  TRowKind kind{"не могу добавить параметр",
                [](IParamsPanelRow& row, IParamBase& p) {
                  // A parameter "Сумма" on level 0 gets a row with the tab "Сумма.Ограничение" on
                  // level 1, so the tab differs from that of the main row.
                  row.SetTab(p.GetName() + ".Ограничение");
                  row.SetCaption("Тип ограничения");
                  row.SetLevel(p.GetLevel() + 1);
                  row.SetEditStyle(P::Bit(P::ebsPickList));
                  row.SetOptions(row.GetOptions() | P::Bit(P::poPickListNames));
                  row.SetReadOnly(true);
                  // Types 3 and 9 count as text and get the substring operators; the other
                  // accepted types, 1, 2 and 4, get the comparisons.
                  const bool text = p.GetValueType() == 3 || p.GetValueType() == 9;
                  const std::vector<std::string> lines =
                      text ? std::vector<std::string>{"Содержит строку=containing",
                                                      "Начинается с=starting", "Равно=="}
                           : std::vector<std::string>{"Равно==",
                                                      "Больше=>",
                                                      "Меньше=<",
                                                      "Больше или равно=>=",
                                                      "Меньше или равно=<=",
                                                      "Не равно=<>"};
                  FillPickList(row, lines);
                  std::string name, value;
                  Text::SplitNameValue(lines.front(), name, value);
                  // The parameter takes the condition of the line the row has just shown, so both
                  // start out in agreement: "containing" for a text type. A condition set on the
                  // parameter before is overwritten, and reordering the lines changes this
                  // default.
                  p.SetConditionType(value);
                },
                false};
  // Main is false in this kind, so BuildRow skips the common settings and does not move the
  // parameter's position.
  return BuildRow(param, view, kind);
}

// ---- A parameter made in code ------------------------------------------------------------------

void TAdditionCustomParamController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"ТипПараметра", "КоллекцияПараметров", "Имя", "Подпись"});
  Ref<IParamsConstraint> model = params->Get_AsItf<IParamsConstraint>("КоллекцияПараметров");
  if (!model) return;
  // An optional key that is there but holds a cleared value counts as not given.
  auto present = [&](const char* name) {
    return params->Exists(name) && !params->Get_Value(name).IsClear();
  };
  const bool isHandbook = present("ЭтоСправочник") && params->Get_AsInteger("ЭтоСправочник") != 0;
  // The handbook flag wins over "ТипПараметра": with it set the type is 0, whatever was passed.
  const int type = isHandbook ? 0 : params->Get_AsInteger("ТипПараметра");
  const std::string name = params->Get_AsString("Имя");
  const std::string caption = params->Get_AsString("Подпись");
  Ref<IParamBase> param = model->FindParam(name);
  // Without "Перезаписать" a parameter already in the model under this name is reused: caption,
  // level, position and style from the call are ignored, and only "Значение" is applied at the
  // end. With it, the old one is removed first and a new one is built.
  if (param && present("Перезаписать") && params->Get_Value("Перезаписать").AsBoolean()) {
    model->RemoveParam(param);
    param = nullptr;
  }
  if (!param) {
    // The template of the type: string parameters of both kinds take the string template.
    const int templateType = type == 9 ? 3 : type;
    // Declared before the definitions taken from it, so it is destroyed after them; the template
    // stays available until the parameter has been made from it.
    TModelRelease templates{TemplatesModel()};
    Ref<IParamBaseDef> found;
    Ref<IList> defs = templates.Model ? templates.Model->GetParamDefs() : nullptr;
    // The first template of the type wins, as the loop stops once `found` is set.
    for (int i = 0; defs && i < defs->Size() && !found; ++i)
      if (Ref<IParamBaseDef> def = Supports<IParamBaseDef>(defs->Get(i));
          def && def->GetValueType() == templateType)
        found = def;
    std::string style;
    Ref<TParamBaseDefImpl> def;
    if (found) {
      // Written into an overlay: the cached template rows stay as stored.
      def = MakeRef<TParamBaseDefOverlay>(found);
      // The edit style text is read and written through this object below, so a template without a
      // style needs an empty one.
      if (!def->Get_fParamStyle())
        def->Set_ParamStyle(Ref<IParamBaseStyleDef>(MakeRef<TParamBaseStyleDefImpl>()));
      // Clears the template's position: a negative one makes BuildRow leave the row where the
      // panel adds it. "Позиция", if given, replaces it further down.
      def->SetPosition(-1);
      style = def->Get_fParamStyle()->GetEditStyleText();
      def->SetLevel(present("Уровень") ? params->Get_AsInteger("Уровень") : 0);
      if (type == 5) style += ",ebsCalendar";
    } else {
      // Without a template the definition starts empty, so type and style, which an overlay takes
      // from its template, have to be set here.
      def = MakeRef<TParamBaseDefImpl>();
      def->SetValueType(type);
      def->Set_ParamStyle(Ref<IParamBaseStyleDef>(MakeRef<TParamBaseStyleDefImpl>()));
      def->SetPosition(-1);
      if (present("Значение")) def->SetValue(params->Get_Value("Значение"));
      if (present("Уровень")) def->SetLevel(params->Get_AsInteger("Уровень"));
    }
    def->SetName(name);
    def->SetCaption(caption);
    def->SetEnabled(true);
    def->SetVisible(true);
    if (present("Позиция")) def->SetPosition(params->Get_AsInteger("Позиция"));
    // The names are joined by commas; a text ending in a comma would name an empty button.
    std::vector<std::string> buttons;
    // The check button is added only without a template, because a template brings its own style;
    // the calendar for type 5 was already appended above in that case.
    if (!found) {
      if (type == 7) buttons.push_back("ebsCheck");
      if (type == 5) buttons.push_back("ebsCalendar");
      if (present("ПикЛист")) buttons.push_back("ebsPickList");
      if (isHandbook) buttons.push_back("ebsEllipsis");
    } else {
      if (isHandbook) buttons.push_back("ebsEllipsis");
      if (present("ПикЛист")) buttons.push_back("ebsPickList");
    }
    if (present("ПикЛист")) def->SetValueList(params->Get_AsString("ПикЛист"));
    // Each name is added with a comma in front and one leading comma is then cut. Without a
    // template, type 5 with "ПикЛист" gives ",ebsCalendar,ebsPickList" and ends as
    // "ebsCalendar,ebsPickList".
    for (const std::string& button : buttons) style += "," + button;
    if (style.starts_with(",")) style.erase(0, 1);
    def->Get_fParamStyle()->SetEditStyleText(style);
    param = model->AddParamFromDef(Ref<IParamBaseDef>(def));
    if (found && param) {
      param->SetName(name);
      param->SetCaption(caption);
      param->SetEnabled(true);
    }
  }
  params->Set_Value("Результат", Variant(Ref<IInterface>(param)));
  // Applies to new and reused parameters alike, after the result is stored. AddParamFromDef may
  // have answered null, hence the test.
  if (param && present("Значение")) param->SetValue(params->Get_Value("Значение"));
}

// ---- The flag rows of an enumeration -----------------------------------------------------------

void TBuildParamsForEnum::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"МодельПараметра", "Представление"});
  Ref<IParamBase> param = params->Get_AsItf<IParamBase>("МодельПараметра");
  const Ref<IInterface> view = params->Get_AsItf("Представление");
  if (!param) return;
  // The style of the flag template: the last template of the flag type.
  Ref<IParamBaseStyle> flagStyle;
  {
    TModelRelease templates{TemplatesModel()};
    Ref<IList> defs = templates.Model ? templates.Model->GetParamDefs() : nullptr;
    Ref<IParamBaseDef> last;
    for (int i = 0; defs && i < defs->Size(); ++i)
      if (Ref<IParamBaseDef> def = Supports<IParamBaseDef>(defs->Get(i));
          def && def->GetValueType() == 7)
        last = def;
    if (last) {
      // A definition only offers a style definition, while the clones need the style of a
      // parameter, so a temporary parameter is made from the template, asked for its style and
      // ended.
      Ref<TParamBase> flag = TParamBase::Create(last, nullptr);
      flagStyle = flag->GetStyle();
      flag->Finalize();
    }
  }
  // Here std::atoi turns a value list that does not start with a number into 0 and raises nothing,
  // unlike the std::stoi of the enumeration row builder.
  const std::vector<std::string> lines = Uparamspanel::EnumerationLines(
      std::atoi(param->GetValueList().c_str()), "не могу получить менеждер слоев",
      "TBuildParamsForEnum.Perform");
  for (size_t i = 0; i < lines.size(); ++i) {
    Ref<IConnectionPoints> points = Supports<IConnectionPoints>(view);
    if (!points)
      throw EIllegalArgumentException(ClassName(), "Не могу получить интерфейс IConnectionPoints",
                                      "TBuildParamsForEnum.Perform");
    std::string name, value;
    Text::SplitNameValue(lines[i], name, value);
    Ref<IParamBase> clone = param->CloneParam();
    // Only the name part of a line is used: for a parameter "Вид" the line "Доход=1" gives a clone
    // "Вид.Доход" with the caption "Доход". The prefix keeps these names apart from those of other
    // enumerations.
    clone->SetName(param->GetName() + "." + name);
    clone->SetCaption(name);
    // The clone would otherwise keep the enumeration's type, and the flag row builder declines
    // everything but type 7.
    clone->SetValueType(7);
    clone->SetLevel(clone->GetLevel() + 1);
    clone->SetPosition(clone->GetPosition() + static_cast<int>(i) + 1);
    // The style is null if there is no flag template; the flag builder then keeps the row's
    // default buttons.
    clone->SetStyle(flagStyle);
    points->FireEvent("ДобавлениеПараметраФлаг", RowEventParams(view, clone));
    // Read only after the event, since the flag builder has by then written the real position of
    // the row into the clone.
    param->SetPosition(clone->GetPosition());
  }
}

// ---- Registration ------------------------------------------------------------------------------

namespace Uparamspanel {

namespace {
// The single list behind both registering and naming, built on the first call, so the two cannot
// drift apart. A new controller of this group is added here; the common base of the row builders
// has no RegisteredName and is not listed.
const std::vector<Ucontrollerfactory::TControllerRow>& Rows() {
  using Ucontrollerfactory::Row;
  static const std::vector<Ucontrollerfactory::TControllerRow> rows = {
      Row<TBuildParamsViewFromModel>(),
      Row<TBuildParamViewFromModel>(),
      Row<TAdditionLayerParamController>(),
      Row<TAdditionCLSParamController>(),
      Row<TAdditionIntParamController>(),
      Row<TAdditionFloatParamController>(),
      Row<TAdditionStringParamController>(),
      Row<TAdditionDateParamController>(),
      Row<TAdditionFlagParamController>(),
      Row<TAdditionFlagParamControllerEx>(),
      Row<TAdditionPickListParamController>(),
      Row<TAdditionEnumParamController>(),
      Row<TAdditionPickListExParamController>(),
      Row<TAdditionCustomParamController>(),
      Row<TBuildParamsForEnum>(),
  };
  return rows;
}
}  // namespace

void RegisterParamsPanelControllers() {
  Ucontrollerfactory::RegisterRows(Rows());
  Uparamspanelbinds::RegisterParamsPanelBinds();
  Uparamspanelresults::RegisterParamsPanelResults();
  Uparamspanellayers::RegisterParamsPanelLayerParams();
}

TRegisteredNames ParamsPanelControllersNames() {
  // Gathers the names in the order of registration: the own rows, then binds, results and layer
  // parameters. A further group has to be added both here and in RegisterParamsPanelControllers,
  // or the names no longer match what is registered.
  TRegisteredNames names = Ucontrollerfactory::NamesOf(Rows());
  for (const TRegisteredNames& more :
       {Uparamspanelbinds::ParamsPanelBindsNames(), Uparamspanelresults::ParamsPanelResultsNames(),
        Uparamspanellayers::ParamsPanelLayerParamsNames()})
    names.insert(names.end(), more.begin(), more.end());
  return names;
}

}  // namespace Uparamspanel
