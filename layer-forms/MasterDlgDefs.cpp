/*
 * Turns wizard descriptions kept as metadata rows into run-time wizards. The record classes read
 * and write their columns by name and fetch the rows that point back at them, keeping those lists
 * until finalization. The factory resolves a name to a registered child or to a description row,
 * then builds the wizard from the outside in: window settings, wizard handlers, steps with their
 * interfaces, described buttons and finally the standard buttons. A failure on the way raises, so
 * the caller gets a complete wizard or an exception.
 */
#include "layer-forms/MasterDlgDefs.h"

#include "controllers/ControllerConnections.h"
#include "controllers/ControllerDefLists.h"
#include "controllers/ObjectPath.h"
#include "layer-forms/MasterDlg.h"
#include "layer-forms/UserInterfaceDefs.h"
#include "layer-model/LayersEntityManager.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "views/LayoutInterfaces.h"

using namespace Umasterdlgdefs;

// ---- Records -----------------------------------------------------------------------------------

void TMasterDlgDef::Set_Name(const std::string& name) {
  SetFieldValue("Наименование", Variant(name));
}
void TMasterDlgDef::Set_Caption(const std::string& caption) {
  SetFieldValue("Надпись", Variant(caption));
}
void TMasterDlgDef::Set_Width(int width) {
  SetFieldValue("ШиринаОкнаМастера", Variant(width));
}
void TMasterDlgDef::Set_Height(int height) {
  SetFieldValue("ВысотаОкнаМастера", Variant(height));
}
// Stored as a number, not a flag: MakeObject makes the wizard resizable for exactly 1, so 0, 2 and
// -1 all give a fixed window.
void TMasterDlgDef::Set_Resizable(int resizable) {
  SetFieldValue("ИзменятьРазмерОкна", Variant(resizable));
}
// Looks up the step rows whose "ИДЗаголовка" points at this record; steps_ keeps the list until
// DoFinalize clears it.
Ref<IList> TMasterDlgDef::Get_Steps() {
  return steps_.Get(*this, kStepsAlias, "ИДЗаголовка");
}
Ref<IList> TMasterDlgDef::Get_ControllerConnections() {
  return handlers_.Get(*this, Ucontrollerdefs::kConnectionsAlias, "ИДЗаголовка");
}
// The kept lists are released before the base class finalizes the record they were fetched for.
void TMasterDlgDef::DoFinalize() {
  steps_.Clear();
  handlers_.Clear();
  TViewDefRecord::DoFinalize();
}

Ref<IList> TMasterDlgStepDef::Get_Buttons() {
  return buttons_.Get(*this, kButtonsAlias, "ИДЗаголовка");
}
// Follows "ИДИнтерфейса" into the interface descriptions, with interface_ holding the entity
// between calls. Nil also comes back when the entity found is not an interface description;
// MakeObject treats nil as an error.
Ref<IUserInterfaceDef> TMasterDlgStepDef::Get_UserItfStep() {
  Ref<IEntity> def = Reference(interface_, Uuserinterfacedefs::kInterfacesAlias, "ИДИнтерфейса",
                               false, "Get_UserItfStep");
  return def ? Supports<IUserInterfaceDef>(Ref<IInterface>(def)) : nullptr;
}
void TMasterDlgStepDef::Set_Number(int number) {
  SetFieldValue("НомерШага", Variant(number));
}
void TMasterDlgStepDef::Set_Name(const std::string& name) {
  SetFieldValue("ИмяШага", Variant(name));
}
void TMasterDlgStepDef::Set_Help(const std::string& help) {
  SetFieldValue("ПомощьШага", Variant(help));
}
// Besides the button list, the step drops its reference to the interface description, which would
// otherwise stay held by a finalized record.
void TMasterDlgStepDef::DoFinalize() {
  buttons_.Clear();
  interface_ = nullptr;
  TViewDefRecord::DoFinalize();
}

void TMasterDlgBtnDef::Set_Name(const std::string& name) {
  SetFieldValue("ИмяКнопки", Variant(name));
}
void TMasterDlgBtnDef::Set_Caption(const std::string& caption) {
  SetFieldValue("НадписьКнопки", Variant(caption));
}
void TMasterDlgBtnDef::Set_Width(int width) {
  SetFieldValue("ШиринаКнопки", Variant(width));
}
void TMasterDlgBtnDef::Set_Height(int height) {
  SetFieldValue("ВысотаКнопки", Variant(height));
}
void TMasterDlgBtnDef::Set_Left(int left) {
  SetFieldValue("ОтступКнопкиСлева", Variant(left));
}
void TMasterDlgBtnDef::Set_Top(int top) {
  SetFieldValue("ОтступКнопкиСверху", Variant(top));
}
Ref<IList> TMasterDlgBtnDef::Get_ControllerConnections() {
  return handlers_.Get(*this, Ucontrollerdefs::kConnectionsAlias, "ИДЗаголовка");
}
void TMasterDlgBtnDef::DoFinalize() {
  handlers_.Clear();
  TViewDefRecord::DoFinalize();
}

// The base class binds its own columns first. The names listed must match those the record's
// getters and setters use, so a column renamed in one place has to be renamed in both.
void TMasterDlgDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* column :
       {"Наименование", "Надпись", "ВысотаОкнаМастера", "ШиринаОкнаМастера", "ИзменятьРазмерОкна"})
    RequiredColumn(column);
}

// "ИДЗаголовка" has no getter on the step record but is needed all the same: Get_Steps of the
// wizard description selects steps by it.
void TMasterDlgStepDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* column : {"ИДЗаголовка", "ИДИнтерфейса", "НомерШага", "ИмяШага", "ПомощьШага"})
    RequiredColumn(column);
}

void TMasterDlgBtnDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* column : {"ИДЗаголовка", "ИмяКнопки", "НадписьКнопки", "ШиринаКнопки",
                             "ВысотаКнопки", "ОтступКнопкиСлева", "ОтступКнопкиСверху"})
    RequiredColumn(column);
}

// ---- The factory -------------------------------------------------------------------------------

namespace {

// Marked as not returning, so callers can use a record or description straight after the check
// that calls this.
[[noreturn]] void RaiseNoDescription() {
  throw EBaseException(kNoDescription);
}

//! A button view from the object factory named `name` with the caption; `sender` raises.
Ref<IView> CreateButton(const std::string& sender, const std::string& name,
                        const std::string& caption) {
  Ref<IView> button;
  bool made = false;
  // Three failures end in the same error below: an unregistered class, a false answer and a nil
  // button. Exceptions of other types pass through unchanged.
  try {
    made = Uglobalvars::ObjectFactory()->CreateObjectGetItf<IView>(Umasterdlg::kButtonViewName,
                                                                   button) &&
           button;
  } catch (const EClassNotSupported&) {
    made = false;
  }
  if (!made) throw EBaseException(sender, "Не удалось создать кнопку", "LayoutBtns");
  button->SetName(name);
  // The caption goes in through the property path "Подпись", so this code needs no concrete button
  // class.
  Uobjectpath::SetValueByPath(Variant(Ref<IInterface>(button)), "Подпись", Variant(caption));
  return button;
}

}  // namespace

namespace Umasterdlg {
// Gives the file-local CreateButton external linkage, so buttons made elsewhere get their name,
// caption and errors in the same way.
Ref<IView> NewButton(const std::string& sender, const std::string& name,
                     const std::string& caption) {
  return CreateButton(sender, name, caption);
}
}  // namespace Umasterdlg

Ref<IObjectFactory> TMasterDlgFactory::GetChild(const std::string& name) {
  if (Ref<IObjectFactory> registered = FindChild(name)) return registered;
  return Ref<IObjectFactory>(this);
}

void TMasterDlgFactory::NoRecord(const std::string&) {
  RaiseNoDescription();
}

// The order of lookup matters: a registered child wins over a description row of the same name,
// and the parameters are passed on to whichever builds the object.
Ref<IInterface> TMasterDlgFactory::CreateObject(const std::string& name,
                                                const Ref<IParamValues>& params) {
  if (name.empty()) RaiseNoDescription();
  if (Ref<IObjectFactory> registered = FindChild(name))
    return registered->CreateObject(name, params);
  Ref<IEntity> record = FindRecord(name);
  if (!record) RaiseNoDescription();
  return MakeObject(record, params);
}

// A missing description raises inside CreateObject, so false means only that the query for the
// requested interface gave nil.
bool TMasterDlgFactory::CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                                           Ref<IInterface>& object,
                                           const Ref<IParamValues>& params) {
  object = iid.Query(CreateObject(name, params));
  return static_cast<bool>(object);
}

// Builds the wizard in a local reference; when a step or button fails, the exception leaves and
// the unfinished wizard is not handed out.
Ref<IInterface> TMasterDlgFactory::MakeObject(const Ref<IEntity>& record,
                                              const Ref<IParamValues>& params) {
  Ref<IMasterDlgDef> def = Supports<IMasterDlgDef>(Ref<IInterface>(record));
  if (!def) RaiseNoDescription();
  const std::string sender = ClassName();
  // 3.
  auto wizard = MakeRef<TMasterDlg>();
  wizard->Set_Caption(def->Get_Caption());
  wizard->Set_Width(def->Get_Width());
  wizard->Set_Height(def->Get_Height());
  // The caller's values are in the wizard before its handlers are connected and its steps are
  // built.
  if (params) wizard->AddParams(params);
  wizard->Set_Resizable(def->Get_Resizable() == 1);
  // 4. The wizard's handlers; callers hold it weakly (it holds them through its events).
  const Ref<IInterface> self = Ref<IMasterDlg>(wizard);
  // Receives the connections just made. It is reused for every button, so each ConnectControllers
  // call is followed at once by AddConnections; otherwise the wizard could not disconnect them
  // later.
  Ref<IList> made;
  Ucontrollerconnections::ConnectControllers(self, wizard->WeakSelf(),
                                             def->Get_ControllerConnections(), false, "", made);
  wizard->AddConnections(made);
  // 5. The steps.
  Ref<IList> steps = def->Get_Steps();
  for (int i = 0; steps && i < steps->Size(); ++i) {
    Ref<IMasterDlgStepDef> stepDef = Supports<IMasterDlgStepDef>(steps->Get(i));
    // A row that is not a step description is skipped silently, unlike a step without an
    // interface, which raises.
    if (!stepDef) continue;
    auto step =
        MakeRef<TMasterDlgStep>(stepDef->Get_Name(), stepDef->Get_Number(), stepDef->Get_Help());
    Ref<IUserInterfaceDef> uiDef = stepDef->Get_UserItfStep();
    // A step that names no interface cannot be shown: the error names the step.
    if (!uiDef)
      throw EBaseException(sender,
                           Text::Format("Шаг \"%s\" мастера \"%s\" не ссылается на интерфейс",
                                        {stepDef->Get_Name(), def->Get_Name()}),
                           "LayoutUserItfStep");
    Ref<IUserInterface> ui;
    bool built = false;
    // Any EBaseException from building the interface is replaced by the message below, which names
    // the interface; the original text is lost.
    try {
      built =
          Uglobalvars::ObjectFactory()->CreateObjectGetItf<IUserInterface>(uiDef->Get_Name(), ui) &&
          ui;
    } catch (const EBaseException&) {
      built = false;
    }
    if (!built)
      throw EBaseException(
          sender, Text::Format("Интерфейс с именем \"%s\" не зарегистрирован", {uiDef->Get_Name()}),
          "LayoutUserItfStep");
    step->Set_Interface(ui);
    // Steps are keyed by name, not by number: two rows with the same name and the numbers 1 and 2
    // leave only the one read last.
    wizard->PutStep(Ref<IMasterDlgStep>(step));
    // Described buttons go in before AddSystemButtons runs, because it adds only what a step
    // lacks: a described "КнопкаОк" is therefore kept.
    Ref<IList> buttons = stepDef->Get_Buttons();
    for (int b = 0; buttons && b < buttons->Size(); ++b) {
      Ref<IMasterDlgBtnDef> btnDef = Supports<IMasterDlgBtnDef>(buttons->Get(b));
      if (!btnDef) continue;
      Ref<IView> button = CreateButton(sender, btnDef->Get_Name(), btnDef->Get_Caption());
      Ref<ILayoutControl> control = Supports<ILayoutControl>(button);
      // Position and size are set through ILayoutControl, so a button without it cannot be placed
      // as described and stops the build.
      if (!control)
        throw EBaseException(sender, "Не удалось получить интерфейс ILayoutControl от Btn",
                             "LayoutBtns");
      control->SetLeft(btnDef->Get_Left());
      control->SetTop(btnDef->Get_Top());
      control->SetHeight(btnDef->Get_Height());
      control->SetWidth(btnDef->Get_Width());
      // The step's cache keeps the button alive after this loop and must already exist in a new
      // step, as nothing here creates it.
      step->Get_Buttons()->Put(btnDef->Get_Name(), Variant(Ref<IInterface>(button)), true);
      Ucontrollerconnections::ConnectControllers(Ref<IInterface>(button), wizard->WeakSelf(),
                                                 btnDef->Get_ControllerConnections(), false, "",
                                                 made);
      wizard->AddConnections(made);
    }
  }
  // 6.
  wizard->AddSystemButtons();
  return self;
}
