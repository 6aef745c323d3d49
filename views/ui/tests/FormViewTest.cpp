// The form view and the controllers of forms, interfaces and dialogs as the running system
// registers them, offscreen on real forms: the border layout of a new form view, the embedded
// control, screen positions, modal results by name, aspects, hints by view names, the modal
// form of a user interface, captions, and the folder and file dialogs through a scripted host.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QScreen>

#include "controllers/ObjectBinds.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/StdControls.h"
#include "views/ui/BorderLayout.h"
#include "views/ui/FormView.h"
#include "views/ui/LayoutControl.h"
#include "views/ui/PlacementControllers.h"
#include "views/ui/ViewResources.h"

namespace {

using Ucontrolclasses::GetControlProperty;

// Builds the named-value record that controllers read from and write into. Every call gives a new
// record, so a test that checks a controller's answer keeps the returned reference, while one that
// passes the call straight into Perform gives the answer up.
Ref<IParamValues> Params(std::initializer_list<std::pair<const char*, Variant>> values) {
  Ref<IParamValues> params = MakeRef<TParamValues>();
  for (const auto& [name, value] : values) params->Set_Value(name, value);
  return params;
}

// Asks for the controller by its registered name instead of constructing its class, so each test
// covers the registration too. An exception thrown by the controller passes through, which the
// tests of failures rely on.
void Perform(const char* name, const Ref<IParamValues>& params) {
  Ucontrollersitf::CreateController(name)->Perform(params);
}

//! A user interface over a view (what the user-interface registry hands out).
class TTestInterface : public TBaseObject, public virtual IUserInterface {
 public:
  QUILLON_CLASS(TTestInterface, TBaseObject)
  explicit TTestInterface(Ref<IView> view) : view_(std::move(view)) {}
  // The one method with an answer of its own: a controller that is given only the interface has to
  // come through here to reach the form.
  Ref<IView> GetView() override { return view_; }
  Variant GetProperty(const std::string&) override { return Variant::Null(); }
  void SetProperty(const std::string&, const Variant&) override {}
  void InstallToForm(const Ref<IInterface>&, int) override {}
  void Install(const Ref<IInterface>&, const std::string&) override {}
  void Uninstall(const Ref<IInterface>&) override {}
  // The answer is a fixed 0, so the mrYes read back in the modal test comes from the scripted host
  // and not from this stub.
  int ShowModal(const std::string&) override { return 0; }
  void NotifyChanged() override {}
  void AddObjects(const Ref<IParamValues>&) override {}

 private:
  Ref<IView> view_;
};

// The base fixture provides the running system, with the Database and Builder used further down.
// The helpers here make views by their registered names and unwrap them to the form, so that the
// tests can compare what a controller did through the view with the state of the real widget.
class FormViewTest : public TLayersManagerFixture {
 protected:
  //! A view made by name through the running system.
  static Ref<TControlView> NewView(const char* name) {
    // A function that returns a value cannot use ASSERT, so a failed creation is recorded with the
    // view's name and the function goes on.
    Ref<IView> view;
    EXPECT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<IView>(name, view)) << name;
    // The cast yields null for an object that is not a TControlView, and the caller then gets an
    // empty reference.
    return Ref<TControlView>(dynamic_cast<TControlView*>(view.get()));
  }
  // Goes through the registered name like any other view and then narrows the type; an object of
  // another class comes back as an empty reference.
  static Ref<TFormView> NewForm() {
    Ref<TControlView> view = NewView(Uformview::kFormViewName);
    return Ref<TFormView>(dynamic_cast<TFormView*>(view.get()));
  }
  // The pointer is borrowed from the view and may be used only while the view's control exists. It
  // is null if the control is not a TForm.
  static TForm* FormOf(const Ref<TFormView>& view) { return qobject_cast<TForm*>(view->Control()); }
  // The callback turns a message of the scripted host into a recorded failure and does not throw,
  // so the test body still reaches its own checks.
  Ref<TScriptedModalHost> Host() {
    return MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  }
};

// The test never sets a layout on the form itself. The two panels are placed by controller, and
// the sizes then follow from the 300 by 200 form.
TEST_F(FormViewTest, ANewFormViewLaysItsViewsOutByBorders) {
  Ref<TFormView> form = NewForm();
  ASSERT_TRUE(form);
  FormOf(form)->resize(300, 200);
  Ref<TControlView> bar = NewView("TPanel");
  Ref<TControlView> body = NewView("TPanel");
  Perform(TPlaceViewToCompositeView::RegisteredName,
          Params({{"Представление", Variant(Ref<IView>(bar))},
                  {"Подложка", Variant(Ref<IView>(form))},
                  {"СвойстваРаскладки", Variant("NORTH")}}));
  Perform(TPlaceViewToCompositeView::RegisteredName,
          Params({{"Представление", Variant(Ref<IView>(body))},
                  {"Подложка", Variant(Ref<IView>(form))},
                  {"СвойстваРаскладки", Variant("CENTER")}}));
  // Only the height is given. A view on the north border takes its width from the form, so 30 is
  // the one number needed from the bar.
  bar->GetPreferredSize()->Set_Height(30);
  Ref<ILayoutContainer> container =
      Supports<ILayoutContainer>(Ulayoutcontrol::LayoutItemOf(form->Control(), true));
  ASSERT_TRUE(container);
  EXPECT_TRUE(dynamic_cast<TBorderLayout*>(container->GetLayout().get()));
  // The layout is run by hand, so the geometry can be checked without showing the window or
  // processing events.
  container->DoLayout();
  EXPECT_EQ(bar->Control()->geometry().top(), 0);
  EXPECT_EQ(bar->Control()->width(), 300);
  EXPECT_EQ(bar->Control()->height(), 30);
  // The centre gets what the bar leaves: it starts at y = 30, keeps the full width of 300 and has
  // a height of 200 - 30 = 170.
  EXPECT_EQ(body->Control()->geometry(), QRect(0, 30, 300, 170));
}

TEST_F(FormViewTest, TheEmbeddedControlIsFoundByItsMark) {
  Ref<TFormView> form = NewForm();
  // With nothing embedded yet the property reads as a null pointer and does not fail.
  EXPECT_EQ(form->Get_PropValue("Представление").AsPointer(), 0);
  // Made without a parent, so the parent found after the assignment can only have been set by the
  // property.
  QWidget* edit = Ucontrolclasses::CreateControl("TEdit", nullptr, nullptr);
  // The control travels as a plain address in the variant, which owns nothing. Once the form is
  // its parent, Qt deletes the control together with the form.
  form->Set_PropValue("Представление", Variant::FromPointer(reinterpret_cast<intptr_t>(edit)));
  EXPECT_EQ(form->Get_PropValue("Представление").AsPointer(), reinterpret_cast<intptr_t>(edit));
  EXPECT_EQ(edit->parentWidget(), form->Control());
  // A text is no control.
  form->Set_PropValue("Представление", Variant("текст"));
  // The refused value leaves the control embedded before in its place.
  EXPECT_EQ(form->Get_PropValue("Представление").AsPointer(), reinterpret_cast<intptr_t>(edit));
  EXPECT_EQ(form->Get_PropValue("Заголовок").AsString(), "");
  form->Set_PropValue("Заголовок", Variant("Окно"));
  EXPECT_EQ(FormOf(form)->Caption().toStdString(), "Окно");
}

TEST_F(FormViewTest, ScreenPositionsByName) {
  Ref<TFormView> form = NewForm();
  TForm* window = FormOf(form);
  // A known size and an off-centre position make it visible whether a later assignment moves the
  // window.
  window->resize(200, 100);
  window->move(10, 20);
  // This name selects poDesigned, which leaves the window where it was put, at (10, 20).
  form->Set_PropValue("ПозицияНаЭкране", Variant("Разработка"));
  EXPECT_EQ(window->Position(), TForm::poDesigned);
  EXPECT_EQ(window->pos(), QPoint(10, 20));
  form->Set_PropValue("ПозицияНаЭкране", Variant("ЦентрЭкрана"));
  EXPECT_EQ(window->Position(), TForm::poScreenCenter);
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_TRUE(screen);
  // The centre of a QRect is rounded to whole pixels, so the two centres need not match exactly.
  // One pixel in total over both axes is allowed.
  EXPECT_LE(
      (window->frameGeometry().center() - screen->availableGeometry().center()).manhattanLength(),
      1);
  const QPoint centred = window->pos();
  // An unknown name is ignored without an exception: the previous mode stays and the window is not
  // moved again.
  form->Set_PropValue("ПозицияНаЭкране", Variant("ГдеНибудь"));
  EXPECT_EQ(window->Position(), TForm::poScreenCenter);
  EXPECT_EQ(window->pos(), centred);
  // Sizes by their names; the modal result read through the view.
  form->Set_PropValue("Ширина", Variant(250));
  EXPECT_EQ(window->width(), 250);
  // Set on the form and read through the view, so the property has to look at the live form.
  window->SetModalResult(mrYes);
  EXPECT_EQ(form->Get_PropValue("МодальныйРезультат").AsInteger(), mrYes);
}

TEST_F(FormViewTest, ModalResultsByNameAndTheFormOfAnInnerView) {
  Ref<TFormView> form = NewForm();
  Ref<TControlView> edit = NewView("TEdit");
  // The widget parent is the only link made between the two: the edit's view is not added to the
  // form's view. The controller is handed the edit and still has to find the form.
  edit->Control()->setParent(form->Control());
  // The two spellings look alike, but the first is in Cyrillic letters and the second in Latin
  // ones. Both have to give mrOK.
  for (const char* ok : {"ОК", "OK"}) {
    SCOPED_TRACE(ok);
    // Cleared on each pass, or the second spelling could pass on the result left by the first.
    FormOf(form)->SetModalResult(mrNone);
    Perform(TReturnModalResult::RegisteredName,
            Params({{"Представление", Variant(Ref<IView>(edit))},
                    {"МодальныйРезультат", Variant(ok)}}));
    EXPECT_EQ(FormOf(form)->ModalResult(), mrOK);
  }
  Perform(TReturnModalResult::RegisteredName, Params({{"Представление", Variant(Ref<IView>(edit))},
                                                      {"МодальныйРезультат", Variant("Нет")}}));
  EXPECT_EQ(FormOf(form)->ModalResult(), mrNo);
  // The exception is caught by hand because its text matters: it has to name the property and
  // repeat the refused value.
  try {
    Perform(TReturnModalResult::RegisteredName,
            Params({{"Представление", Variant(Ref<IView>(edit))},
                    {"МодальныйРезультат", Variant("Хорошо")}}));
    ADD_FAILURE() << "no failure";
  } catch (const EBaseException& e) {
    EXPECT_NE(std::string(e.what()).find("Неверное значение для свойства \"МодальныйРезультат\": "
                                         "Хорошо"),
              std::string::npos)
        << e.what();
  }
}

TEST_F(FormViewTest, AnEmptyListOfAspectsGivesAnEmptyList) {
  Ref<TFormView> form = NewForm();
  // The record is kept in a variable because the controller writes its answer into the same
  // record.
  Ref<IParamValues> params =
      Params({{"СписокАспектов", Variant("")}, {"Интерфейс", Variant(Ref<IView>(form))}});
  Perform(TAspectConnection::RegisteredName, params);
  // Existence is checked before emptiness: an empty list of names still writes the output value,
  // which tells this case from the one below where no list was given.
  ASSERT_TRUE(params->Exists("СписокПодключенныхАспектов"));
  EXPECT_TRUE(params->Get_Value("СписокПодключенныхАспектов").IsEmpty());
  // Without a list nothing happens, and nothing is written.
  Ref<IParamValues> none = Params({});
  Perform(TAspectConnection::RegisteredName, none);
  EXPECT_FALSE(none->Exists("СписокПодключенныхАспектов"));
  // An empty value in place of a list is accepted. There is nothing to compare afterwards; an
  // exception would fail the test.
  Perform(TAspectDisconnection::RegisteredName,
          Params({{"СписокПодключенныхАспектов", Variant()}}));
}

TEST_F(FormViewTest, AspectsNamedInAListAreConnectedInOrderAndGoAgain) {
  // Two stored binds of a kind with the object "Объект", as the bind layers hold them.
  static const bool declared = [this] {
    // Builder->AddRow takes the ID of a layer, while the bind layers are known here by alias, so
    // the ID is looked up first.
    auto layerId = [this](const char* alias) {
      TSqlParams p;
      p.SetParam("Alias", alias);
      Ref<TStaticSet> rows = Database->OpenQuery("select ID from Layers where Alias = @Alias", p);
      rows->First();
      return rows->FieldByName("ID")->AsInteger();
    };
    // The ID of the new kind ties the rest together: the object name and both binds below refer to
    // it in INTFIELD00.
    const int kind = Builder->AddRow(layerId(Uobjectbinds::kBindTypesAlias),
                                     {{"STRFIELD00", Variant("Тест.ВидАспекта")}});
    Builder->AddRow(layerId(Uobjectbinds::kObjectNamesAlias),
                    {{"STRFIELD00", Variant("Объект")}, {"INTFIELD00", Variant(kind)}});
    for (const char* name : {"Тест.Аспект1", "Тест.Аспект2"})
      Builder->AddRow(layerId(Uobjectbinds::kBindsAlias),
                      {{"STRFIELD00", Variant(name)}, {"INTFIELD00", Variant(kind)}});
    // The order counts. The rows are stored first, the layers holding them are reloaded next, and
    // the object factory is refreshed last, before the new names are asked for.
    Uentitymanager::ReloadSystemLayers({Uobjectbinds::kBindTypesAlias,
                                        Uobjectbinds::kObjectNamesAlias,
                                        Uobjectbinds::kBindsAlias});
    Supports<IRefreshable>(Uglobalvars::ObjectFactory())->Refresh();
    // The value itself carries nothing. As the initialiser of a static it makes the block run once
    // in the process, so a repeated test does not store the rows a second time.
    return true;
  }();
  ASSERT_TRUE(declared);
  Ref<TFormView> form = NewForm();
  Ref<IParamValues> params = Params({{"СписокАспектов", Variant("Тест.Аспект2,Тест.Аспект1")},
                                     {"Интерфейс", Variant(Ref<IView>(form))}});
  Perform(TAspectConnection::RegisteredName, params);
  Ref<IList> binds = params->Get_AsItf<IList>("СписокПодключенныхАспектов");
  ASSERT_TRUE(binds);
  ASSERT_EQ(binds->Size(), 2);
  for (int i = 0; i < 2; ++i) {
    Ref<IObjectsBind> bind = Supports<IObjectsBind>(binds->Get(i));
    ASSERT_TRUE(bind);
    // Both sides are taken as IObject, so that the addresses compared belong to the same interface
    // of the same object.
    EXPECT_EQ(bind->Get_Obj("Объект").get(), Supports<IObject>(Ref<IView>(form)).get());
  }
  // Each name gets a bind object of its own, even though the kind and the connected form are the
  // same.
  EXPECT_NE(binds->Get(0).get(), binds->Get(1).get());
  // Disconnection takes the very list that connection wrote. The test holds its own reference in
  // "binds", so the objects can still be examined after they are finalised.
  Perform(TAspectDisconnection::RegisteredName,
          Params({{"СписокПодключенныхАспектов", Variant(Ref<IInterface>(binds))}}));
  for (int i = 0; i < 2; ++i)
    EXPECT_TRUE(dynamic_cast<TBaseObject*>(binds->Get(i).get())->Finalized());
  // A name that is no bind: the failure passes on, the list of those connected is written.
  Ref<IParamValues> failing = Params({{"СписокАспектов", Variant("Тест.Аспект1,Тест.НетТакого")},
                                      {"Интерфейс", Variant(Ref<IView>(form))}});
  EXPECT_ANY_THROW(Perform(TAspectConnection::RegisteredName, failing));
  ASSERT_TRUE(failing->Get_AsItf<IList>("СписокПодключенныхАспектов"));
  // "Тест.Аспект1" was connected before the second name failed, so the list has one entry and a
  // caller can still disconnect it.
  EXPECT_EQ(failing->Get_AsItf<IList>("СписокПодключенныхАспектов")->Size(), 1);
}

// Builds form, panel and two edits as a tree of views and passes only the form, so the names of
// the edits have to be reached two levels down.
TEST_F(FormViewTest, HintsBecomeTheViewNamesDownThroughInnerViews) {
  Ref<TFormView> form = NewForm();
  Ref<TControlView> panel = NewView("TPanel");
  Ref<TControlView> first = NewView("TEdit");
  Ref<TControlView> second = NewView("TEdit");
  panel->SetName("Панель");
  first->SetName("Поле1");
  second->SetName("Поле2");
  // Elements are added through the composite class, and NewView returns only the general control
  // view.
  auto* composite = dynamic_cast<TControlCompositeView*>(panel.get());
  ASSERT_TRUE(composite);
  composite->AddElement(Ref<IView>(first));
  composite->AddElement(Ref<IView>(second));
  form->AddElement(Ref<IView>(panel));
  Perform(TInterfaceReplaceHints::RegisteredName, Params({{"Форма", Variant(Ref<IView>(form))}}));
  EXPECT_EQ(GetControlProperty(first->Control(), "Hint").AsString(), "Поле1");
  EXPECT_EQ(GetControlProperty(second->Control(), "Hint").AsString(), "Поле2");
  // The panel between gets its own name as well; a composite is not just passed through.
  EXPECT_EQ(GetControlProperty(panel->Control(), "Hint").AsString(), "Панель");
}

TEST_F(FormViewTest, TheFormOfAUserInterfaceIsShownModallyAndGetsItsCaption) {
  Ref<TFormView> form = NewForm();
  // The view is wrapped so that the controllers receive a user interface and have to take the form
  // out of it.
  auto ui = MakeRef<TTestInterface>(Ref<IView>(form));
  Perform(TSetFormCaption::RegisteredName, Params({{"Форма", Variant(Ref<IUserInterface>(ui))},
                                                   {"Заголовок", Variant("Модальная")}}));
  EXPECT_EQ(FormOf(form)->Caption().toStdString(), "Модальная");
  Ref<TScriptedModalHost> host = Host();
  // The host recognises the form by its caption, so this expectation depends on the caption set
  // just before.
  host->ExpectForm("Модальная", [](const Ref<IInterface>&) { return mrYes; });
  Ref<IParamValues> params = Params({{"Форма", Variant(Ref<IUserInterface>(ui))}});
  {
    // The scripted host is in force only inside this block, which has to enclose the modal call.
    TModalHostScope scope(host);
    Perform(TShowModalForm::RegisteredName, params);
  }
  EXPECT_TRUE(host->VerifyAllShown());
  EXPECT_EQ(params->Get_AsInteger("МодальныйРезультат"), mrYes);

  // A panel is a proper view but not a form, which is a different failure from the plain text
  // tried further down.
  Ref<TControlView> panel = NewView("TPanel");
  try {
    Perform(TSetFormCaption::RegisteredName,
            Params({{"Форма", Variant(Ref<IView>(panel))}, {"Заголовок", Variant("Х")}}));
    ADD_FAILURE() << "no failure";
  } catch (const EBaseException& e) {
    EXPECT_NE(std::string(e.what()).find(
                  "Переданный параметр \"Форма\" не является потомком класса TForm"),
              std::string::npos)
        << e.what();
  }
  EXPECT_THROW(Perform(TSetFormCaption::RegisteredName,
                       Params({{"Форма", Variant("текст")}, {"Заголовок", Variant("Х")}})),
               EBaseException);
  try {
    // A name nobody registered has to be repeated in the message, so that a mistake in stored
    // metadata can be found.
    Perform(TInterfaceCreate::RegisteredName, Params({{"ИмяИнтерфейса", Variant("Тест.Нет")}}));
    ADD_FAILURE() << "no failure";
  } catch (const EBaseException& e) {
    EXPECT_NE(std::string(e.what()).find("Интерфейс с именем \"Тест.Нет\" не зарегистрирован"),
              std::string::npos)
        << e.what();
  }
}

TEST_F(FormViewTest, DialogsWriteAChoiceAndLeaveTheGivenValuesOnCancel) {
  // The file dialog admits existing files only: the file chosen exists.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("formview-" + std::to_string(getpid()));
  // The process ID in the folder name keeps test processes running at the same time apart.
  std::filesystem::create_directories(folder);
  const std::string existing = (folder / "а.txt").string();
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // the dialog is asked for it.
  std::ofstream(existing) << "текст";
  // A guard object removes the folder on every way out of the test, including the early return of
  // a failed ASSERT.
  struct TRemove {
    std::filesystem::path Folder;
    ~TRemove() { std::filesystem::remove_all(Folder); }
  } remove{folder};
  Ref<TScriptedModalHost> host = Host();
  // The expectations stand in the order of the four calls below: a folder chosen, a folder dialog
  // cancelled, a file chosen, a file dialog cancelled.
  host->ExpectDirDialog("Выбор каталога", "/данные/новый", true);
  // The path of the cancelled dialog differs from the one given, so it would show if it leaked
  // into the parameters.
  host->ExpectDirDialog("Выбор каталога", "/где/то", false);
  host->ExpectFileDialog(TModalKind::OpenFile, "Открыть", existing, 2);
  // An empty file name is the script's way of cancelling the file dialog.
  host->ExpectFileDialog(TModalKind::OpenFile, "Открыть", "");
  // Makes a new record each time, so the answers of the first dialog cannot be mistaken for those
  // of the second.
  auto fileParams = [] {
    return Params({{"РасширениеПоУмолчанию", Variant("txt")},
                   {"Фильтр", Variant("Тексты|*.txt|Все|*.*")},
                   {"НачальнаяДиректория", Variant("/данные")},
                   {"ЗаголовокОкна", Variant("Открыть")},
                   {"ФайлДолженСуществовать", Variant(true)},
                   {"МножественныйВыбор", Variant(false)}});
  };
  Ref<IParamValues> chosen = Params({{"Путь", Variant("/данные")}});
  Ref<IParamValues> cancelled = Params({{"Путь", Variant("/данные")}});
  Ref<IParamValues> file = fileParams();
  Ref<IParamValues> noFile = fileParams();
  {
    TModalHostScope scope(host);
    Perform(TShowDirDialog::RegisteredName, chosen);
    Perform(TShowDirDialog::RegisteredName, cancelled);
    Perform(TShowOpenFileDialog::RegisteredName, file);
    Perform(TShowOpenFileDialog::RegisteredName, noFile);
  }
  EXPECT_TRUE(host->VerifyAllShown());
  EXPECT_EQ(chosen->Get_AsString("Путь"), "/данные/новый");
  EXPECT_TRUE(chosen->Get_AsBoolean("Подтверждено"));
  EXPECT_EQ(cancelled->Get_AsString("Путь"), "/данные");
  // Existence is asserted first, so that the false read next is a value the controller wrote and
  // not a default for a missing one.
  ASSERT_TRUE(cancelled->Exists("Подтверждено"));
  EXPECT_FALSE(cancelled->Get_AsBoolean("Подтверждено"));
  EXPECT_EQ(file->Get_AsString("ИмяФайла"), existing);
  EXPECT_EQ(file->Get_AsInteger("НомерПримененногоФильтра"), 2);
  EXPECT_TRUE(file->Get_AsBoolean("Подтверждено"));
  // The list is filled even though multiple choice is off; it then holds just the one name also
  // given in "ИмяФайла".
  Ref<IList> files = file->Get_AsItf<IList>("СписокФайлов");
  ASSERT_TRUE(files);
  ASSERT_EQ(files->Size(), 1);
  EXPECT_EQ(Supports<IStringValue>(files->Get(0))->GetValue(), existing);
  EXPECT_FALSE(noFile->Get_AsBoolean("Подтверждено"));
  // No name was given beforehand, so on cancel the value stays absent and is not written as an
  // empty text.
  EXPECT_FALSE(noFile->Exists("ИмяФайла"));
}

TEST_F(FormViewTest, TheViewResourcesAreNamedObjectsWithTheirPictureCounts) {
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  // The reference returned is gone at the end of the statement, so the raw pointer counts on the
  // system itself holding the named object.
  auto* resources =
      dynamic_cast<TViewResources*>(root->CreateObject(Uviewresources::kResourcesName).get());
  ASSERT_TRUE(resources);
  // The pointer to member lets one loop compare the object found by name with the field of the
  // resources object that should hold the same list.
  struct TCase {
    const char* Name;
    Ref<TViewImageList> TViewResources::*Member;
    int Count;
  };
  const TCase cases[] = {{Uviewresources::kRecordImagesName, &TViewResources::ilRecordImages, 9},
                         {Uviewresources::kToolbarName, &TViewResources::ilToolbar, 674},
                         {Uviewresources::kUrmDocStatusName, &TViewResources::ilUrmDocStatus, 5}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* list = dynamic_cast<TViewImageList*>(root->CreateObject(c.Name).get());
    ASSERT_TRUE(list);
    // The address is compared, not the content: the name has to lead to the shared list and not to
    // a copy.
    EXPECT_EQ(list, (resources->*c.Member).get());
    ASSERT_TRUE(list->List());
    EXPECT_EQ(list->List()->Count(), c.Count);
    EXPECT_EQ(list->List(), list->List()) << "filled once";
    // The last picture is the one at Count - 1, for example index 8 of the 9 record images, so a
    // list short of pictures at its end is noticed.
    const QPixmap last = list->List()->Icon(c.Count - 1).pixmap(16, 16);
    // QIcon may return a pixmap smaller than asked for but does not enlarge one, so this size
    // shows that the picture is not below 16 by 16.
    EXPECT_EQ(last.size(), QSize(16, 16));
    EXPECT_FALSE(last.toImage().isNull());
  }
}

}  // namespace
