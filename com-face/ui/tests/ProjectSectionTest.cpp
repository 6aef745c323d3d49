// The forms the main window shows: the project-item protocol of a real form offscreen, the menu
// and panels a decorated form hands to a window that records what it is told, and the menu
// commands that come back.
#include "platform/ui/ProjectSection.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include "com-face/ui/tests/RecordingWindow.h"
#include "platform/com/ComError.h"

namespace {

using Uprojectsectiontest::TRecordingWindow;

//! A form whose events write what ran, with a window activation counter.
class TRecordingSection : public TDecoratedProjectSection {
 public:
  TRecordingSection() {
    // Each event appends one letter, and init and done add their parameter. RunSteps passes the
    // action code as that parameter, so "i2d3" reads as init with 2, then done with 3.
    OnInit = [this](QObject*, const Variant& p) { Log += "i" + VarToStr(p); };
    OnDone = [this](QObject*, const Variant& p) { Log += "d" + VarToStr(p); };
    OnActivate = [this](QObject*, const Variant&) { Log += "a"; };
    OnDeactivate = [this](QObject*, const Variant&) { Log += "x"; };
  }
  std::string Log;
  // These count Qt's window events apart from Log, so a test can tell the form's own activation
  // event from the window-level one.
  int Activations = 0, Deactivations = 0;

 protected:
  // It only observes: each event still goes on to the base class, whose answer is returned.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::WindowActivate) ++Activations;
    if (event->type() == QEvent::WindowDeactivate) ++Deactivations;
    return TDecoratedProjectSection::event(event);
  }
};

// One action and what must hold after it. Log is the whole log so far, not what the step added, so
// a step that fires no event repeats the previous text.
struct TStep {
  int Code;
  HRESULT Hr;
  Variant Result;
  std::string Log;
  // Left empty, the error description is not checked for that step.
  std::string Message = {};
};

// Plays the steps on a single form, so state carries over from one step to the next. With project
// false, Set_Project is never called.
void RunSteps(const char* name, bool project, const std::vector<TStep>& steps) {
  SCOPED_TRACE(name);
  auto* form = new TRecordingSection();
  Ref<TProjectSectionItem> face = TProjectSection::Face(form);
  if (project) {
    // A failed ASSERT leaves only this helper; the calling test goes on to its next run.
    ASSERT_EQ(face->Set_Project(Ref<IInterface>(MakeRef<TRecordingWindow>())), 0);
  }
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Code);
    Variant result;
    // Clears any earlier error, so the description read below can only come from this step.
    Ucomerr::ClearErrorInfo();
    EXPECT_EQ(face->ExecAction(step.Code, Variant(step.Code), result), step.Hr);
    EXPECT_EQ(result, step.Result);
    EXPECT_EQ(form->Log, step.Log);
    if (!step.Message.empty()) {
      auto info = Ucomerr::TakeErrorInfo();
      ASSERT_TRUE(info);
      EXPECT_EQ(info->Description, step.Message);
    }
  }
}

// The expected logs show 2 firing init, 3 done, 4 activate and 5 deactivate.
TEST(ProjectSection, RunsTheProtocolsCodesAsItsEvents) {
  const HRESULT fail = Ucomerr::E_FAIL;
  // The class name is the form class's own (the recording one adds no meta-object).
  const std::string notInit = "Объект \"TDecoratedProjectSection\" не был инициализирован";
  const std::string noProject = "Не установлена ссылка на project";
  // Without a project even init is refused, and no event runs.
  RunSteps("no project", false,
           {{1, fail, {}, "", noProject}, {2, fail, {}, "", noProject}, {3, fail, {}, ""}});
  // The missing initialisation is reported before the code is judged: the unknown 77 gets the same
  // message as 1 and 4.
  RunSteps("before initialisation", true,
           {{1, fail, {}, "", notInit}, {4, fail, {}, "", notInit}, {77, fail, {}, "", notInit}});
  // A repeated init succeeds without firing its event again, so the log stays "i2". Done returns
  // the form to the uninitialised state, where 1 fails but a new init runs the event once more.
  RunSteps("init twice, done, init again", true,
           {{2, 0, true, "i2"},
            {2, 0, true, "i2"},
            {3, 0, true, "i2d3"},
            {1, fail, {}, "i2d3", notInit},
            {2, 0, true, "i2d3i2"}});
  // Code 1 answers true without an event. The unknown 77 also succeeds but leaves the result
  // Empty, which is how it differs from a handled code.
  RunSteps("activation, primary, an unknown code", true,
           {{2, 0, true, "i2"},
            {4, 0, true, "i2a"},
            {5, 0, true, "i2ax"},
            {1, 0, true, "i2ax"},
            {77, 0, {}, "i2ax"}});
}

TEST(ProjectSection, AllowsOnlyInitAndDoneBeforeInitialisation) {
  auto* form = new TRecordingSection();
  Ref<TProjectSectionItem> face = TProjectSection::Face(form);
  auto allowed = [&](int code) {
    // Starts as true, so a refusal counts only if CanAction really writes false.
    bool answer = true;
    EXPECT_EQ(face->CanAction(code, Variant(), answer), 0);
    return answer;
  };
  for (int code : {1, 2, 3, 20}) EXPECT_FALSE(allowed(code)) << "no project " << code;
  face->Set_Project(Ref<IInterface>(MakeRef<TRecordingWindow>()));
  for (int code : {1, 4, 5, 20, 77}) EXPECT_FALSE(allowed(code)) << code;
  for (int code : {2, 3}) EXPECT_TRUE(allowed(code)) << code;
  Variant result;
  face->ExecAction(paInit, 0, result);
  // Once initialised, even the unknown 77 is allowed, in line with ExecAction accepting it with an
  // Empty result.
  for (int code : {1, 2, 3, 4, 5, 20, 77}) EXPECT_TRUE(allowed(code)) << code;
}

TEST(ProjectSection, ActivationReachesTheFormAsWindowActivation) {
  auto* form = new TRecordingSection();
  Ref<TProjectSectionItem> face = TProjectSection::Face(form);
  face->Set_Project(Ref<IInterface>(MakeRef<TRecordingWindow>()));
  Variant result;
  face->ExecAction(paInit, 0, result);
  face->ExecAction(paActivate, 0, result);
  EXPECT_TRUE(form->Active());
  // Exactly one window event per action: a second would mean activation was delivered twice.
  EXPECT_EQ(form->Activations, 1);
  face->ExecAction(paDeactivate, 0, result);
  EXPECT_FALSE(form->Active());
  EXPECT_EQ(form->Deactivations, 1);
}

TEST(ProjectSection, AFaceWhoseFormHasGoneFails) {
  auto* form = new TRecordingSection();
  Ref<TProjectSectionItem> face = TProjectSection::Face(form);
  // Asking again for a form's face gives the existing one, not a second face for the same form.
  EXPECT_EQ(TProjectSection::Face(form), face);
  // The form goes first while the face is still held, so the face must notice this and must not
  // free the form again when it is released.
  delete form;
  Variant result;
  EXPECT_NE(face->ExecAction(paInit, 0, result), 0);
  EXPECT_EQ(face->GetControl(), nullptr);
}

// ---- The menu and the panels -------------------------------------------------------------------

//! The elements of an item's array, as texts ("" for Empty, "[n]" for an array of n, "nil" for a
//! nil interface).
std::vector<std::string> Elements(const Variant& item) {
  std::vector<std::string> texts;
  // A nested array is reduced to its count, so its contents need checks of their own. The item
  // passed in must itself be an array.
  for (const Variant& element : item.Array().Items)
    texts.push_back(element.IsArray()       ? "[" + std::to_string(element.ArrayCount()) + "]"
                    : element.IsInterface() ? (element.AsInterface() ? "object" : "nil")
                                            : VarToStr(element));
  return texts;
}

TEST(MenuExport, DescribesEveryItemOfTheMenu) {
  TMainMenu menu;
  TImageList images;
  // Two images make 0 and 1 the valid indexes, so the index 2 used below is the first one outside
  // the list.
  images.Add(QIcon());
  images.Add(QIcon());
  menu.SetImagesAddress(reinterpret_cast<intptr_t>(&images));
  TMenuItem* top = menu.Items()->Add("Файл");
  TMenuItem* hidden = top->Add("Скрытый");
  // Hidden wins over checked: this item's state is expected as -1 although it is also checked.
  hidden->SetVisible(false);
  hidden->SetRadioItem(true);
  hidden->SetChecked(true);
  TMenuItem* grey = top->Add("Серый");
  grey->SetChecked(true);
  grey->SetEnabled(false);
  grey->SetImageIndex(1);
  TMenuItem* outside = top->Add("Вне списка");
  outside->SetImageIndex(2);

  // The nullptr and -1 passed here match the expected elements 7 and 8 of the nine-element root;
  // the top-level entries sit in element 6.
  Variant root = Umenuexport::MenuToVariant(&menu, nullptr, -1);
  ASSERT_TRUE(root.IsArray());
  EXPECT_EQ(root.ArrayLowBound(), 0);
  EXPECT_EQ(root.ArrayHighBound(), 8);
  EXPECT_EQ(Elements(root)[0], "");
  EXPECT_EQ(Elements(root)[8], "-1");
  EXPECT_EQ(Elements(root)[7], "nil");
  const Variant& entries = root.Array().Items[6];
  ASSERT_EQ(entries.ArrayCount(), 1);
  const Variant& file = entries.Array().Items[0];
  EXPECT_EQ(file.ArrayHighBound(), 6);
  const Variant& items = file.Array().Items[6];
  ASSERT_EQ(items.ArrayCount(), 3);
  const std::string handle = std::to_string(images.Handle());
  struct TCase {
    TMenuItem* Item;
    std::vector<std::string> Expected;
  };
  // Caption, radio flag, state, command, image handle, image index, sub-items.
  for (const TCase& c : {
           TCase{hidden,
                 {"Скрытый", "512", "-1", std::to_string(hidden->Command()), "0", "-1", ""}},
           TCase{grey, {"Серый", "0", "11", std::to_string(grey->Command()), handle, "1", ""}},
           TCase{outside,
                 {"Вне списка", "0", "0", std::to_string(outside->Command()), "0", "-1", ""}},
       }) {
    SCOPED_TRACE(c.Expected[0]);
    // The export keeps menu order and includes hidden items, so an item's position in the menu is
    // also its position in the array.
    int index = 0;
    while (index < top->Count() && top->Items(index) != c.Item) ++index;
    const Variant& item = items.Array().Items[static_cast<size_t>(index)];
    EXPECT_EQ(Elements(item), c.Expected);
    // Elements shows an empty string and Empty alike as "", so this makes sure that an item
    // without sub-items carries Empty.
    EXPECT_TRUE(item.Array().Items[6].IsEmpty());
  }
  // The exported handle leads back to the same list object.
  EXPECT_EQ(TImageList::FromHandle(images.Handle()), &images);
  EXPECT_TRUE(Umenuexport::MenuToVariant(nullptr, nullptr, -1).IsEmpty());
}

TEST(MenuExport, DescribesThePanels) {
  TStatusBarWrapper panels;
  panels.AddPanel({"Строк: 3", 80, TStatusPanelInfo::taRightJustify, TStatusPanelInfo::pbRaised,
                   TStatusPanelInfo::psText});
  // A default panel shows the defaults: no text, width 50, then 0, 1 and 0 for alignment, bevel
  // and style.
  panels.AddPanel({});
  Variant value = Umenuexport::StatusBarToVariant(&panels);
  ASSERT_EQ(value.ArrayCount(), 2);
  EXPECT_EQ(Elements(value.Array().Items[0]),
            (std::vector<std::string>{"Строк: 3", "80", "1", "2", "0"}));
  EXPECT_EQ(Elements(value.Array().Items[1]), (std::vector<std::string>{"", "50", "0", "1", "0"}));
  // No panels gives Null, whereas no menu gives Empty.
  EXPECT_TRUE(Umenuexport::StatusBarToVariant(nullptr).IsNull());
}

//! A decorated form with a menu, buttons and panels, initialised over a recording window.
struct TDecorated {
  TDecorated() {
    form = new TRecordingSection();
    face = TProjectSection::Face(form);
    window = MakeRef<TRecordingWindow>();
    menu = new TMainMenu(form);
    command = menu->Items()->Add("Слои")->Add("Сбросить");
    // The handler captures this fixture's address, so clicks are counted in the original object
    // even if the fixture were copied.
    command->OnClick = [this](QObject*) { ++clicks; };
    buttons = new TButtonList(form);
    buttons->Add("Бюджет");
    panels = new TStatusBarWrapper(form);
    panels->AddPanel({});
    form->SetMainMenu(menu);
    form->SetToolButtonList(buttons);
    form->SetStatusBarWrapper(panels);
    face->Set_Project(Ref<IInterface>(window));
  }
  Variant Exec(int code, const Variant& param = 0) {
    Variant result;
    EXPECT_EQ(face->ExecAction(code, param, result), 0) << code;
    return result;
  }
  // Not owned here: the pointer is good only while face keeps the form alive.
  TRecordingSection* form;
  Ref<TProjectSectionItem> face;
  Ref<TRecordingWindow> window;
  TMainMenu* menu;
  TMenuItem* command;
  TButtonList* buttons;
  TStatusBarWrapper* panels;
  int clicks = 0;
};

TEST(DecoratedProjectSection, HandsItsMenuButtonsAndPanelsToTheWindowWhileActive) {
  TDecorated d;
  d.Exec(paInit);
  EXPECT_EQ(d.form->ProjectManager(), Ref<IProjectManager>(d.window));
  d.Exec(paActivate);
  // A second activation updates the menu already set instead of setting it again, while buttons
  // and panels are sent anew.
  d.Exec(paActivate);
  EXPECT_EQ(d.form->MenuHandle(), 42);
  // The buttons know the form they belong to, without keeping it.
  EXPECT_EQ(d.window->ButtonsOwner, Ref<IInterface>(static_cast<IProjectItem*>(d.face.get())));
  d.Exec(paDeactivate);
  EXPECT_EQ(d.form->MenuHandle(), 0);
  // The first entry is SetMenu, so neither the set-up nor init sends anything to the window.
  // Deactivation takes the menu and buttons away and clears the panels with Null.
  EXPECT_EQ(d.window->Calls,
            (std::vector<std::string>{"SetMenu 42", "AddToolButtons", "SetStatusBar",
                                      "UpdateMenu 42", "AddToolButtons", "SetStatusBar",
                                      "RemoveMenu 42", "RemoveToolButtons", "SetStatusBar Null"}));
  // A panel changed while inactive is not sent; done forgets the window.
  d.window->Calls.clear();
  d.panels->SetPanelText(0, "x");
  d.Exec(paDone);
  EXPECT_FALSE(d.form->ProjectManager());
  EXPECT_TRUE(d.window->Calls.empty());
}

TEST(DecoratedProjectSection, RunsTheMenuCommandTheWindowSendsBack) {
  TDecorated d;
  d.Exec(paInit);
  // The item's Command number is the parameter the window sends back, and the form finds the item
  // to click by it.
  EXPECT_EQ(d.Exec(paMenuCommand, d.command->Command()), Variant(true));
  EXPECT_EQ(d.clicks, 1);
  // The root has a Command number too, but running it answers false, as an unknown number does.
  // Both calls still succeed, which Exec checks.
  EXPECT_EQ(d.Exec(paMenuCommand, d.menu->Items()->Command()), Variant(false));
  EXPECT_EQ(d.Exec(paMenuCommand, -5), Variant(false));
  // Read before the menu is deleted, since the item must not be used afterwards.
  const int command = d.command->Command();
  delete d.menu;
  EXPECT_EQ(d.form->MainMenu(), nullptr);
  EXPECT_EQ(d.Exec(paMenuCommand, command), Variant(false));
  EXPECT_EQ(d.clicks, 1);
}

TEST(DecoratedProjectSection, AFormFreedWhileShownTakesItsMenuAndButtonsAway) {
  TDecorated d;
  d.Exec(paInit);
  d.Exec(paActivate);
  d.window->Calls.clear();
  Ref<TRecordingWindow> window = d.window;
  // The recorded owner refers to the face and would keep it alive, so it is dropped before the
  // fixture's own reference.
  window->ButtonsOwner = nullptr;
  d.face = nullptr;  // the face frees the form
  // Unlike deactivation, freeing the form sends no Null for the panels.
  EXPECT_EQ(window->Calls, (std::vector<std::string>{"RemoveMenu 42", "RemoveToolButtons"}));
}

}  // namespace
