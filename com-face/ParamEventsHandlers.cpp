/*
 * Answers panel parameter events. A dispatch table unpacks each call, runs a virtual operation of
 * TParamEventsHandler and, where a value travels by reference, writes it back into the call.
 * Derived classes override only the operations where they differ, so one set of table entries
 * serves them all. State lives mostly in the parameter itself: its text, integer value, choices
 * and check items carry what a set event stores and a result event later reads. The script variant
 * needs InitPath before its events reach any script. At the end, one table of classes and makers
 * feeds both factory registration and the published class list.
 */
#include "com-face/ParamEventsHandlers.h"

#include <algorithm>

#include "com-face/LayersTypeLibrary.h"
#include "controllers/ABLController.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/manager/ProjectQueryManager.h"
#include "platform/com/ClassFactory.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/ClsMasks.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/DataSetAdapter.h"
#include "platform/host/ModalFormX.h"

namespace {

// Null and Empty both read as an empty string, so callers need only one test for a missing text.
std::string ParamText(const Variant& value) {
  return value.IsNull() || value.IsEmpty() ? std::string() : value.AsString();
}

//! The panel parameter an argument holds; raises for anything else.
Ref<IParam> ParamArg(TDispCall& call, int index) {
  // The interface is asked for only when the argument holds one; a number or a string goes
  // straight to the exception below.
  const Variant& arg = call.Arg(index);
  Ref<IParam> param = arg.IsInterface() ? Supports<IParam>(arg.AsInterface()) : nullptr;
  if (!param)
    throw EBaseException("TParamEventsHandler", "Ожидался параметр панели параметров", "");
  return param;
}

//! A handler of a member with the parameter and one argument passed by reference.
template <void (TParamEventsHandler::*Op)(const Ref<IParam>&, Variant&)>
TDispHandler ByRefMember() {
  // Op points to a virtual member of the base, so the call lands in the override of the object's
  // real class.
  return DispHandler<TParamEventsHandler>([](TParamEventsHandler& self, TDispCall& call) {
    Ref<IParam> param = ParamArg(call, 0);
    // The operation works on a copy. If it raises, SetArg is not reached and the caller's argument
    // keeps its old value.
    Variant value = call.Arg(1);
    (self.*Op)(param, value);
    call.SetArg(1, value);
  });
}

// Builds the member list for both interfaces; withInitPath adds the one member that only the
// script handler has.
std::vector<std::pair<std::string, TDispHandler>> ParamHandlerMembers(bool withInitPath) {
  std::vector<std::pair<std::string, TDispHandler>> handlers = {
      {"OnEditButtonClick",
       DispHandler<TParamEventsHandler>([](TParamEventsHandler& self, TDispCall& call) {
         self.OnEditButtonClick(ParamArg(call, 0));
       })},
      {"Init", DispHandler<TParamEventsHandler>(
                   [](TParamEventsHandler& self, TDispCall& call) { self.Init(call.Arg(0)); })},
      {"OnGetValue", ByRefMember<&TParamEventsHandler::OnGetValue>()},
      {"OnSetValue", ByRefMember<&TParamEventsHandler::OnSetValue>()},
      {"OnGetResult", ByRefMember<&TParamEventsHandler::OnGetResult>()},
      {"OnSetCheckState", ByRefMember<&TParamEventsHandler::OnSetCheckState>()},
  };
  // This entry casts the object to TAblParamEventsHandler, so a table built with it may be given
  // to that class alone.
  if (withInitPath)
    handlers.push_back({"InitPath", DispHandler<TAblParamEventsHandler>(
                                        [](TAblParamEventsHandler& self, TDispCall& call) {
                                          self.InitPath(call.Arg(0).AsString());
                                        })});
  return handlers;
}

std::shared_ptr<const TDispatchTable> ParamHandlerTable() {
  // Built on first use and then shared by every handler constructed without a table of its own.
  static const auto table = Ulayerstlb::TypeInfo(Ulayerstlb::IID_IParamEventsHandler)
                                ->Implement(ParamHandlerMembers(false));
  return table;
}

std::shared_ptr<const TDispatchTable> AblParamHandlerTable() {
  static const auto table = Ulayerstlb::TypeInfo(Ulayerstlb::IID_IAblParamEventsHandler)
                                ->Implement(ParamHandlerMembers(true));
  return table;
}

//! The "name=value" lines of a parameter's choices.
std::vector<std::string> ChoiceLines(IParam& param) {
  // The lines are copied out first, so callers can change the panel while they go through them.
  std::vector<std::string> lines;
  for (int i = 0; i < param.GetChoiceCount(); ++i) lines.push_back(param.GetChoice(i));
  return lines;
}

// Cuts at the first "=": "Red=1" gives "Red", and a line without "=" is a name as a whole.
std::string ChoiceName(const std::string& line) {
  const size_t eq = line.find('=');
  return eq == std::string::npos ? line : line.substr(0, eq);
}

}  // namespace

// ---- TParamEventsHandler ------------------------------------------------------------------------

TParamEventsHandler::TParamEventsHandler() : TAutoObject(ParamHandlerTable()) {}

TParamEventsHandler::TParamEventsHandler(std::shared_ptr<const TDispatchTable> table)
    : TAutoObject(std::move(table)) {}

void TParamEventsHandler::OnEditButtonClick(const Ref<IParam>&) {}

void TParamEventsHandler::OnSetValue(const Ref<IParam>&, Variant&) {}

void TParamEventsHandler::OnGetValue(const Ref<IParam>& prop, Variant& openText) {
  openText = Variant(prop->GetValueText());
}

void TParamEventsHandler::OnGetResult(const Ref<IParam>& sender, Variant& result) {
  result = Variant(sender->GetValueText());
}

void TParamEventsHandler::OnSetCheckState(const Ref<IParam>&, Variant&) {}

// The check comes before the assignment, so a refused project leaves the one kept earlier in
// place.
void TParamEventsHandler::Init(const Variant& project) {
  Ref<IInterface> given = project.IsInterface() ? project.AsInterface() : nullptr;
  // None of the handlers runs statements: the project's database access is only checked for.
  if (!Supports<IQueryManager>(given))
    throw EBaseException("TParamEventsHandler",
                         "TParamEventsHandler.Init: Не могу получить интерфейс IQueryManager", "");
  project_ = given;
}

// ---- TMaskParamEventsHandler --------------------------------------------------------------------

void TMaskParamEventsHandler::OnSetValue(const Ref<IParam>& prop, Variant& openText) {
  const std::string text = ParamText(openText);
  const std::string mask = prop->GetEditMask();
  // A text with a dot counts as already masked and stays as typed, as does any text when the
  // parameter has no mask.
  if (text.empty() || text.find('.') != std::string::npos || mask.empty()) return;
  // Text that is no number becomes code 0 and is still formatted through the mask.
  const int64_t code = Text::StrToIntDef(Text::Trim(text), 0);
  openText = Variant(Clsmasks::FormatCLS(code, mask));
}

void TMaskParamEventsHandler::OnGetResult(const Ref<IParam>& sender, Variant& result) {
  const std::string text = sender->GetValueText();
  // With no text the result keeps whatever the caller passed in; it is not set to 0.
  if (text.empty()) return;
  result = Variant(static_cast<long long>(Clsmasks::UnFormatCLS(text, sender->GetEditMask())));
}

// ---- TStrMaskParamEventsHandler -----------------------------------------------------------------

void TStrMaskParamEventsHandler::OnSetValue(const Ref<IParam>&, Variant& openText) {
  std::string text = ParamText(openText);
  // Each blank is replaced on its own, so "A  1" with two blanks becomes "A__1" and the length
  // stays the same.
  std::replace(text.begin(), text.end(), ' ', '_');
  openText = Variant(text);
}

// ---- TEnumParamEventsHandler --------------------------------------------------------------------

void TEnumParamEventsHandler::OnSetValue(const Ref<IParam>& prop, Variant& openText) {
  // Commas at both ends let a name match only as a whole: ",Red,Blue," contains ",Red," but not
  // ",Re,". The comparison is exact, blanks included.
  const std::string listed = "," + ParamText(openText) + ",";
  Ref<IParamsCollection> panel = prop->GetCollection();
  const std::string owner = prop->GetName();
  for (const std::string& line : ChoiceLines(*prop)) {
    const std::string name = ChoiceName(line);
    // A check item is found by the owner's name, a dot and the choice name. Choices without such
    // an item are skipped.
    Ref<IParam> item = panel ? panel->FindParam(owner + "." + name) : nullptr;
    // Every item found is set, so names missing from the text are switched off and the new text
    // replaces the former selection.
    if (item) item->SetChecked(listed.find("," + name + ",") != std::string::npos);
  }
  // The selection now lives in the check items, from which OnGetResult reads it, so the typed text
  // is emptied.
  openText = Variant(std::string());
}

void TEnumParamEventsHandler::OnGetResult(const Ref<IParam>& sender, Variant& result) {
  Ref<IParamsCollection> panel = sender->GetCollection();
  const std::string owner = sender->GetName();
  std::string values;
  for (const std::string& line : ChoiceLines(*sender)) {
    Ref<IParam> item = panel ? panel->FindParam(owner + "." + ChoiceName(line)) : nullptr;
    // Values are joined in the order of the choices: items with values 2 and 5 switched on give
    // "2,5". With none switched on the result is an empty string.
    if (item && item->GetChecked())
      values += (values.empty() ? "" : ",") + std::to_string(item->GetIntValue());
  }
  result = Variant(values);
}

// ---- TPickListValParamEventsHandler -------------------------------------------------------------

void TPickListValParamEventsHandler::OnSetValue(const Ref<IParam>& prop, Variant& openText) {
  choices_ = ChoiceLines(*prop);
  // The value is matched together with its "=" at the end of a line. For value "5" the tail is
  // "=5", so "Five=5" matches and "Five" is shown. It also works for a value that is itself "=":
  // the tail "==" fits a line such as "Equal==".
  const std::string tail = "=" + ParamText(openText);
  for (const std::string& line : choices_)
    if (line.size() >= tail.size() &&
        line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
      openText = Variant(line.substr(0, line.size() - tail.size()));
      // The first matching line wins; when none matches, the text stays as typed.
      return;
    }
}

void TPickListValParamEventsHandler::OnGetResult(const Ref<IParam>& sender, Variant& result) {
  const std::string shown = sender->GetValueText();
  for (const std::string& line : ChoiceLines(*sender)) {
    std::string name, value;
    // The reverse of OnSetValue: the shown text is compared with the names, and the first equal
    // one gives its value. Lines that do not split into a pair are passed over.
    if (Text::SplitNameValue(line, name, value) && name == shown) {
      result = Variant(value);
      return;
    }
  }
  // A shown text that is not among the choices gives an empty string, not the text itself.
  result = Variant(std::string());
}

// ---- TUserParamEventsHandler --------------------------------------------------------------------

void TUserParamEventsHandler::OnEditButtonClick(const Ref<IParam>& sender) {
  Ref<IModalFormX> forms = Supports<IModalFormX>(Project());
  if (!forms)
    throw EBaseException("TUserParamEventsHandler",
                         "TUserParamEventsHandler.EditButtonClick: Не могу получить IModalFormX",
                         "");
  // Selects both the form to load and, further down, the name of its organisation field; the two
  // must stay in step.
  const bool workplace = Uprojectutils::IsWorkplaceExecutable();
  forms->LoadForm(
      workplace ? Umodalformx::kUserHandbookWorkplace : Umodalformx::kUserHandbookBudget,
      "Выбор пользователя");
  Ref<IStaticSet> caption = Supports<IStaticSet>(forms->GetComponent("ssCaption"));
  // The primary action runs only if the form's user set is missing or not yet active; an active
  // set is shown as it is.
  if (!caption || !caption->GetDataSet() || !caption->GetDataSet()->Active())
    forms->ExecPrimaryAction();
  // Any answer but 1 leaves the parameter's text and user number untouched.
  if (forms->ShowModal() != 1) return;
  // The component is looked up afresh, because the first lookup may have found nothing before the
  // primary action and the dialog ran.
  caption = Supports<IStaticSet>(forms->GetComponent("ssCaption"));
  Ref<TStaticSet> users = caption ? caption->GetDataSet() : nullptr;
  if (!users || users->IsEmpty()) return;
  const char* org = workplace ? "OrganizationName" : "OrgName";
  sender->SetValueText(Text::Trim(users->FieldByName("FullName")->Text()) +
                       Text::Trim(users->FieldByName(org)->Text()));
  // The number is what OnGetResult answers; the text set above is only for display.
  sender->SetIntValue(users->FieldByName("ID")->AsInteger());
}

void TUserParamEventsHandler::OnSetValue(const Ref<IParam>& prop, Variant& openText) {
  // Only this exact word is acted on; any other text passes through and the chosen user stays.
  if (ParamText(openText) != "Очистить") return;
  // -1 marks "no user", which OnGetResult turns into an empty string. Both places must use the
  // same mark.
  prop->SetIntValue(-1);
  openText = Variant(std::string());
}

void TUserParamEventsHandler::OnGetResult(const Ref<IParam>& sender, Variant& result) {
  const int id = sender->GetIntValue();
  result = id == -1 ? Variant(std::string()) : Variant(id);
}

// ---- TAblParamEventsHandler ---------------------------------------------------------------------

TAblParamEventsHandler::TAblParamEventsHandler() : TParamEventsHandler(AblParamHandlerTable()) {}

void TAblParamEventsHandler::InitPath(const std::string& path) {
  // The event name doubles as the last folder: path "X" gives "X\УстановкаЗначения" for the set
  // event. The output name must equal the name its event method passes to Run, since the value is
  // read back under it.
  auto make = [&](const char* event, const char* output) {
    return Ref<IController>(MakeRef<TABLControllerDelegate>(event, output, path + "\\" + event));
  };
  // The button event carries no value, so its output name is empty.
  editButton_ = make("ВызовСправочника", "");
  setValue_ = make("УстановкаЗначения", "Текст");
  getValue_ = make("ПолучениеЗначения", "Текст");
  getResult_ = make("ПолучениеРезультата", "Результат");
  setCheck_ = make("УстановкаЗначенияЧек", "Результат");
}

void TAblParamEventsHandler::Run(const Ref<IController>& delegate, const Ref<IParam>& param,
                                 const std::string& name, Variant* value) {
  // Before InitPath there is no delegate, and the event ends with what the base class did.
  if (!delegate) return;
  Ref<IParamValues> params = MakeRef<TParamValues>();
  params->Set_Value("Параметр", Variant(Ref<IInterface>(param)));
  // The pointer decides whether a value takes part: with null nothing is stored under name and
  // nothing is read back.
  if (value) params->Set_Value(name, *value);
  delegate->Perform(params);
  // Read only after Perform returns, so a script that raises leaves the caller's value as it was.
  if (value) *value = params->Get_Value(name);
}

void TAblParamEventsHandler::OnEditButtonClick(const Ref<IParam>& sender) {
  Run(editButton_, sender, {}, nullptr);
}

void TAblParamEventsHandler::OnSetValue(const Ref<IParam>& prop, Variant& openText) {
  // The base runs first, here and in the methods below, so the scripts start from its value and
  // may replace it.
  TParamEventsHandler::OnSetValue(prop, openText);
  Run(setValue_, prop, "Текст", &openText);
}

void TAblParamEventsHandler::OnGetValue(const Ref<IParam>& prop, Variant& openText) {
  TParamEventsHandler::OnGetValue(prop, openText);
  Run(getValue_, prop, "Текст", &openText);
}

void TAblParamEventsHandler::OnGetResult(const Ref<IParam>& sender, Variant& result) {
  // The base puts the parameter's value text into result. That text is the scripts' input, and the
  // final answer when InitPath has not run.
  TParamEventsHandler::OnGetResult(sender, result);
  Run(getResult_, sender, "Результат", &result);
}

void TAblParamEventsHandler::OnSetCheckState(const Ref<IParam>& prop, Variant& result) {
  TParamEventsHandler::OnSetCheckState(prop, result);
  Run(setCheck_, prop, "Результат", &result);
}

// ---- Registration -------------------------------------------------------------------------------

namespace Uparamhandlers {

namespace {
// Creates a handler and hands it out through its IDispatch base. The temporary reference lasts to
// the end of the statement, so the object is already held by the returned one when it goes.
template <class T>
Ref<IInterface> Make() {
  return Ref<IInterface>(static_cast<IDispatch*>(MakeRef<T>().get()));
}

using TMaker = Ref<IInterface> (*)();
struct TMade {
  THandlerClass Class;
  TMaker Maker;
};

// The one list of handler classes. A new class is added here, and both functions below pick it up.
const std::vector<TMade>& Made() {
  static const std::vector<TMade> made = {
      {{"MaskParamEventsHandler", TGUID::Parse("{60569D69-D5E2-4D8B-BC8F-B7E0B334DCCE}")},
       &Make<TMaskParamEventsHandler>},
      {{"StrMaskParamEventsHandler", TGUID::Parse("{F8D80F51-F2C7-4FB9-AA35-1C24F52AB398}")},
       &Make<TStrMaskParamEventsHandler>},
      {{"EnumParamEventsHandler", TGUID::Parse("{A24D4D6E-ED72-4409-A2E7-F602E8726888}")},
       &Make<TEnumParamEventsHandler>},
      {{"PickListValParamEventsHandler", TGUID::Parse("{3791A520-2EFF-4F1F-BB2F-7DA665660F41}")},
       &Make<TPickListValParamEventsHandler>},
      {{"UserParamEventHandler", TGUID::Parse("{AF791C53-A9DD-4762-B230-8DB0E91C0735}")},
       &Make<TUserParamEventsHandler>},
      {{"AblParamEventsHandler", TGUID::Parse("{0425E741-D584-4B7D-9C1C-EDB3DD539719}")},
       &Make<TAblParamEventsHandler>},
  };
  return made;
}
}  // namespace

void RegisterHandlerClasses() {
  Ref<TTypeLibrary> library = Ulayerstlb::LayersTypeLibrary();
  // The program identifier is formed by the type library from the short class name, so a change of
  // Name changes it as well.
  for (const TMade& made : Made())
    Ucomobj::RegisterClassFactory(
        MakeRef<TComObjectFactory>(made.Class.ClassID, library->ProgID(made.Class.Name), "",
                                   TComObjectFactory::TCreator(made.Maker)));
}

const std::vector<THandlerClass>& HandlerClasses() {
  // Copied from Made() once, without the makers; the returned reference stays valid while the
  // program runs.
  static const std::vector<THandlerClass> classes = [] {
    std::vector<THandlerClass> list;
    for (const TMade& made : Made()) list.push_back(made.Class);
    return list;
  }();
  return classes;
}

}  // namespace Uparamhandlers
