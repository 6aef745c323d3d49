// Views and controls made by name through "System.Views", as the start-up rows of the registries
// and the views library's row fill it: controls, generic views, adapters of a view kind, the
// freeing of a control nobody takes, and the hidden form that parents controls while they are
// built; a script that reaches a view's control through the library "Views".
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <set>

#include "com-face/LayersMan.h"
#include "platform/core/GlobalVars.h"
#include "platform/host/ScriptExecutor.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/UiStartup.h"
#include "views/ViewRegistries.h"
#include "views/ui/ViewFactories.h"

namespace {

//! The widgets of a class alive in the application.
int Alive(const char* className) {
  int n = 0;
  for (QWidget* w : QApplication::allWidgets())
    if (Ucontrolclasses::ControlClassName(w) == className) ++n;
  return n;
}

//! The control the last adapter of the test kinds was made over.
QPointer<QWidget> lastControl;

//! The adapter of the test kinds: a plain view (no composite), or a maker that fails.
class TTestButtonView : public TControlView {
 public:
  QUILLON_CLASS(TTestButtonView, TControlView)
  using TControlView::TControlView;
};

//! The start-up as the program runs it: the views library added its row when it loaded, an
//! adapter library added its kinds; the two rows of the registries make "System.Views" and
//! "System.Layouts", which the row fills.
struct ViewFactories : ::testing::Test {
  static void SetUpTestSuite() {
    Uviewkinds::AddViewKind({"Тест.Представления.Кнопка", "TButton",
                             [](QWidget* control, bool owns) -> Ref<TControlView> {
                               lastControl = control;
                               return MakeRef<TTestButtonView>(control, owns);
                             }});
    Uviewkinds::AddViewKind(
        {"Тест.Представления.Сбойная", "TEdit", [](QWidget* control, bool) -> Ref<TControlView> {
           lastControl = control;
           throw EBaseException("адаптер не создан");
         }});
    Uviewregistries::RegisterViewDefs();
    Uviewregistries::RegisterLayerViews();
  }
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
};

TEST_F(ViewFactories, TheRowRegistersEveryKindUnderThreeNamesAndEveryAllowedClass) {
  bool rowSeen = false;
  for (const Uuistartup::TUiRegistration& row : Uuistartup::UiRegistrations())
    if (row.Name == "Uviewfactories::RegisterViewClasses") rowSeen = true;
  EXPECT_TRUE(rowSeen);
  Ref<IDynamicObjectFactory> views =
      Supports<IDynamicObjectFactory>(root->GetChild(Uviewregistries::kViewsFactoryName));
  ASSERT_TRUE(views);
  const TRegisteredNames names = Uviewfactories::ViewClassNames();
  // Three names per kind, every allowed class, the hidden form: each name once.
  std::set<std::string> listed;
  for (const TRegisteredName& name : names) EXPECT_TRUE(listed.insert(name.Name).second);
  for (const char* name : {"_Тест.Представления.Кнопка", "TButton", "Тест.Представления.Кнопка",
                           "TLabel", "TPanel", "FictiveForm"})
    EXPECT_TRUE(listed.count(name)) << name;
  EXPECT_GE(listed.size(), 34u + 4u + 1u);
  for (const TRegisteredName& name : names) {
    SCOPED_TRACE(name.Name);
    if (name.Registry.empty())
      EXPECT_TRUE(root->FindChild(name.Name));
    else
      EXPECT_TRUE(views->FindChild(name.Name));
  }

  // The view name: the kind's adapter over a new control it owns.
  Ref<IView> view;
  ASSERT_TRUE(root->CreateObjectGetItf<IView>("Тест.Представления.Кнопка", view));
  auto* adapter = dynamic_cast<TTestButtonView*>(view.get());
  ASSERT_TRUE(adapter);
  EXPECT_EQ(Ucontrolclasses::ControlClassName(adapter->GetControl()), "TButton");
  EXPECT_TRUE(adapter->OwnsControl());
  // "_" + the view name and the control class: the control itself.
  for (const char* name : {"_Тест.Представления.Кнопка", "TButton", "tbutton"}) {
    SCOPED_TRACE(name);
    Ref<IViewControl> made = Supports<IViewControl>(root->CreateObject(name));
    ASSERT_TRUE(made);
    EXPECT_EQ(Ucontrolclasses::ControlClassName(made->GetControl()), "TButton");
    EXPECT_EQ(made->GetControl()->parent(), nullptr);
  }
  // A name nobody serves: nothing, no error.
  Ref<IView> none;
  EXPECT_FALSE(root->CreateObjectGetItf<IView>("Нет", none));
  EXPECT_FALSE(none);
}

TEST_F(ViewFactories, TheControlsFactoryWrapsWhatItMakesOnlyWhereTheAskedViewFits) {
  struct TCase {
    const char* Class;
    TInterfaceQuery Asked;
    const char* AnsweredClass;  // nullptr: false, the control freed
  };
  const TCase cases[] = {
      {"TLabel", TInterfaceQuery::Of<IView>(), "TControlView"},
      {"TLabel", TInterfaceQuery::Of<ICompositeView>(), nullptr},
      {"TPanel", TInterfaceQuery::Of<IView>(), "TControlCompositeView"},
      {"TPanel", TInterfaceQuery::Of<ICompositeView>(), "TControlCompositeView"},
      {"TLabel", TInterfaceQuery::Of<IObject>(), "TControlHolder"},
      {"TLabel", TInterfaceQuery::Of<ILayoutManager>(), nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Class) + " as " + c.Asked.Name);
    const int before = Alive(c.Class);
    {
      Ref<IInterface> object;
      const bool made = root->CreateObjectGetItf(c.Class, c.Asked, object);
      ASSERT_EQ(made, c.AnsweredClass != nullptr);
      if (made) {
        EXPECT_EQ(Supports<IObject>(object)->GetClass()->ClassName(), c.AnsweredClass);
        EXPECT_EQ(Alive(c.Class), before + 1);
      }
    }
    // Released or refused: the control is gone (freed once, or ASan would tell).
    EXPECT_EQ(Alive(c.Class), before);
  }
}

TEST_F(ViewFactories, TheAdapterFactoryLeavesNoControlBehindWhenItCannotAnswer) {
  Ref<IDynamicObjectFactory> views =
      Supports<IDynamicObjectFactory>(root->GetChild(Uviewregistries::kViewsFactoryName));
  Ref<IObjectFactory> adapters = views->FindChild("Тест.Представления.Кнопка");
  ASSERT_TRUE(adapters);
  try {
    adapters->CreateObject("Тест.Представления.Кнопка");
    ADD_FAILURE() << "CreateObject made an object";
  } catch (const ENotImplemented& e) {
    EXPECT_EQ(e.Method(), "CreateObject");
  }
  const int buttons = Alive("TButton");
  // The adapter is no composite view: false, and the control made for it is gone.
  Ref<ICompositeView> composite;
  EXPECT_FALSE(root->CreateObjectGetItf<ICompositeView>("Тест.Представления.Кнопка", composite));
  EXPECT_TRUE(lastControl.isNull());
  EXPECT_EQ(Alive("TButton"), buttons);
  // An adapter that fails: its error passes, and its control is gone.
  const int edits = Alive("TEdit");
  Ref<IView> view;
  EXPECT_THROW(root->CreateObjectGetItf<IView>("Тест.Представления.Сбойная", view), EBaseException);
  EXPECT_TRUE(lastControl.isNull());
  EXPECT_EQ(Alive("TEdit"), edits);
}

TEST_F(ViewFactories, TheFactorySourceMakesControlsOfAnyNameTheRegistryServes) {
  std::unique_ptr<QWidget> container{Ucontrolclasses::CreateControl("TPanel", nullptr, nullptr)};
  auto source = MakeRef<TFactoryControlSource>();
  source->SetControlStorage(MakeRef<TContainerControlStorage>(container.get()));
  QWidget* made = source->CreateControl("Кнопка", "_Тест.Представления.Кнопка");
  EXPECT_EQ(Ucontrolclasses::ControlClassName(made), "TButton");
  EXPECT_EQ(made->parentWidget(), container.get()) << "stored into the container";
  EXPECT_EQ(source->CreateControl("Кнопка", "TEdit"), made) << "found by its Latin name";
  // Not a control: the cast error, nothing stored; a name nobody serves: the registry's error.
  const int children = static_cast<int>(container->children().size());
  EXPECT_THROW(source->CreateControl("Форма", "FictiveForm"), EInvalidCast);
  EXPECT_THROW(source->CreateControl("Нет", "Нет"), EBaseException);
  EXPECT_EQ(static_cast<int>(container->children().size()), children);
}

TEST_F(ViewFactories, AKindAddedAfterTheRegistryWasFilledIsServedAtOnce) {
  Uviewkinds::AddViewKind(
      {"Тест.Представления.Поздняя", "TMemo", [](QWidget* control, bool owns) -> Ref<TControlView> {
         return MakeRef<TTestButtonView>(control, owns);
       }});
  Ref<IView> view;
  ASSERT_TRUE(root->CreateObjectGetItf<IView>("Тест.Представления.Поздняя", view));
  EXPECT_TRUE(dynamic_cast<TTestButtonView*>(view.get()));
  Ref<IViewControl> control =
      Supports<IViewControl>(root->CreateObject("_Тест.Представления.Поздняя"));
  ASSERT_TRUE(control);
  EXPECT_EQ(Ucontrolclasses::ControlClassName(control->GetControl()), "TMemo");
}

TEST_F(ViewFactories, ANewStartUpFillsTheNewRegistriesAgain) {
  Ref<IObjectFactory> before = root->GetChild(Uviewregistries::kViewsFactoryName);
  Uviewregistries::RegisterViewDefs();
  Uviewregistries::RegisterLayerViews();
  Ref<IDynamicObjectFactory> views =
      Supports<IDynamicObjectFactory>(root->GetChild(Uviewregistries::kViewsFactoryName));
  ASSERT_NE(Ref<IObjectFactory>(views), before);
  EXPECT_TRUE(views->FindChild("TButton"));
  EXPECT_TRUE(views->FindChild("Тест.Представления.Кнопка"));
  Ref<IView> view;
  EXPECT_TRUE(root->CreateObjectGetItf<IView>("TButton", view));
}

TEST_F(ViewFactories, AControlWithoutParentIsUnderTheHiddenFormOnlyWhileTheScopeLasts) {
  QWidget* form = Uviewfactories::FictiveForm();
  ASSERT_TRUE(form);
  EXPECT_EQ(Ucontrolclasses::ControlClassName(form), "TForm");
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(Uviewfactories::FictiveForm(), form) << "one shared form";

  std::unique_ptr<QWidget> control{Ucontrolclasses::CreateControl("TPanel", nullptr, nullptr)};
  try {
    Uviewfactories::TFictiveParentScope scope(control.get());
    EXPECT_EQ(control->parentWidget(), form);
    throw EBaseException("настройка не удалась");
  } catch (const EBaseException&) {
  }
  EXPECT_EQ(control->parent(), nullptr);

  // A control in a parent keeps it, unless the scope is asked to move it anyway.
  std::unique_ptr<QWidget> owner{Ucontrolclasses::CreateControl("TPanel", nullptr, nullptr)};
  QWidget* child = Ucontrolclasses::CreateControl("TButton", nullptr, owner.get());
  {
    Uviewfactories::TFictiveParentScope scope(child);
    EXPECT_EQ(child->parentWidget(), owner.get());
  }
  {
    Uviewfactories::TFictiveParentScope scope(child, true);
    EXPECT_EQ(child->parentWidget(), form);
  }
  EXPECT_EQ(child->parent(), nullptr);
  delete child;
}

}  // namespace

TEST_F(ViewFactories, AScriptReadsAndWritesTheControlOfAViewMadeByName) {
  // The script libraries as libquillon.so registers them; the view reaches the script as an
  // event parameter would.
  Ulayersman::RegisterComServer();
  Ref<IView> view;
  ASSERT_TRUE(root->CreateObjectGetItf<IView>("TButton", view));
  view->SetName("Кнопка");
  Ref<TScriptExecutor> executor = MakeRef<TScriptExecutor>(nullptr);
  executor->SetArguments(Variant::ArrayOf({Variant(0), Variant(Ref<IInterface>(view))}));
  executor->LoadScriptText(
      "import quillon\n"
      "п = Views.Представление(args[1])\n"
      "к = п.Компонент()\n"
      "к.Caption = 'Привет'\n"
      "try:\n"
      "    к.НетТакого\n"
      "    нет = ''\n"
      "except AttributeError as e:\n"
      "    нет = str(e)\n"
      "result = [repr(п), п.Имя, к.Caption, нет]\n");
  executor->Run(armNormal);
  EXPECT_EQ(executor->GetResult(),
            Variant::ArrayOf({Variant("<quillon.Object Views.Представление>"), Variant("Кнопка"),
                              Variant("Привет"),
                              Variant("Неизвестное имя члена объекта автоматизации: НетТакого")}));
  Ref<IViewControl> control = Supports<IViewControl>(view);
  EXPECT_EQ(Ucontrolclasses::GetControlProperty(control->GetControl(), "Caption").AsString(),
            "Привет");
}
