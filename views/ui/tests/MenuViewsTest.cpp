// Menus against the test database holding the demo metadata, through the layers manager of the
// real start-up, offscreen: items in position order, event objects by dotted path, "Клик" in any
// letter case, the load failure through the view and through "System.PopupMenu", one context
// menu view per name, the context-menu controller; and the pop-up controllers of name lists
// through a scripted modal host.
#include <gtest/gtest.h>

#include <QApplication>

#include "controllers/ObjectPath.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/host/ModalHost.h"
#include "platform/sql/Database.h"
#include "platform/sql/testing/TestDatabase.h"
#include "views/MenuDefs.h"
#include "views/ui/FormView.h"
#include "views/ui/MenuViews.h"
#include "views/ui/PopupControllers.h"
#include "views/ui/ViewResources.h"

namespace {

using namespace Umenudefs;

// The demo metadata is written before any case of the program starts the layers manager.
struct TDemoMetadata : ::testing::Environment {
  void SetUp() override { Udatabase::WriteDemoMetadata(SharedTestDatabase().Path()); }
};
[[maybe_unused]] const auto* const kDemoMetadata =
    ::testing::AddGlobalTestEnvironment(new TDemoMetadata);

int LayerId(TQueryManager& db, const std::string& alias) {
  TSqlParams p;
  p.SetParam("Alias", alias);
  Ref<TStaticSet> rows = db.OpenQuery("select ID from Layers where Alias = @Alias", p);
  rows->First();
  return rows->Eof() ? 0 : rows->FieldByName("ID")->AsInteger();
}

//! A controller that counts its runs.
class TCounter : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCounter, TBaseObject)
  void Perform(const Ref<IParamValues>&) override { ++Runs; }
  int Runs = 0;
};

int AliveControls(const char* className) {
  int n = 0;
  for (QWidget* w : QApplication::allWidgets())
    if (Ucontrolclasses::ControlClassName(w) == className) ++n;
  return n;
}

class MenuViewsTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    Declare(*Database, *Builder);
  }

  //! "Тест.Порядок": В (3), А (1), Б (2), А2 (1). "Тест.Вложенное": A → "Тест.Под1" (B →
  //! "Тест.Под2" (C)), then D whose sub-menu does not exist.
  static void Declare(TQueryManager& db, TMetadataBuilder& b) {
    static bool done = false;
    if (done) return;
    done = true;
    const int menus = LayerId(db, kMenusAlias), items = LayerId(db, kMenuItemsAlias);
    auto menu = [&](const char* name) { return b.AddRow(menus, {{"STRFIELD00", Variant(name)}}); };
    auto item = [&](int owner, Variant sub, int position, const char* name) {
      b.AddRow(items, {{"INTFIELD00", Variant(owner)},
                       {"INTFIELD01", sub},
                       {"INTFIELD02", Variant(position)},
                       {"STRFIELD00", Variant(name)},
                       {"STRFIELD03", Variant(std::string("Текст ") + name)}});
    };
    const int order = menu("Тест.Порядок");
    item(order, Variant::Null(), 3, "В");
    item(order, Variant::Null(), 1, "А");
    item(order, Variant::Null(), 2, "Б");
    item(order, Variant::Null(), 1, "А2");
    const int nested = menu("Тест.Вложенное"), sub1 = menu("Тест.Под1"), sub2 = menu("Тест.Под2");
    item(nested, Variant(sub1), 1, "A");
    item(nested, Variant(999999), 2, "D");
    item(sub1, Variant(sub2), 1, "B");
    item(sub2, Variant::Null(), 1, "C");
    // An earlier case of the program may have read the menus already.
    Uentitymanager::ReloadSystemLayers({kMenusAlias, kMenuItemsAlias});
  }

  //! A new view of a menu kind by name, as the system makes it.
  static Ref<TMenuView> NewView(const char* kind) {
    Ref<IView> view;
    EXPECT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<IView>(kind, view));
    return Ref<TMenuView>(dynamic_cast<TMenuView*>(view.get()));
  }

  static std::vector<std::string> Captions(TMenuItem* level) {
    std::vector<std::string> captions;
    for (int i = 0; i < level->Count(); ++i)
      captions.push_back(Ucontrolclasses::ToUtf8(level->Items(i)->Caption()));
    return captions;
  }
};

TEST_F(MenuViewsTest, ItemsComeInPositionOrderAndEqualPositionsKeepTheirRows) {
  Ref<TMenuView> view = NewView(kMainMenuViewName);
  ASSERT_TRUE(view);
  view->Set_PropValue("Имя", Variant("Тест.Порядок"));
  const std::vector<std::string> expected{"Текст А", "Текст А2", "Текст Б", "Текст В"};
  EXPECT_EQ(Captions(view->MenuControl()->Items()), expected);
  EXPECT_EQ(view->Get_PropValue("Имя").AsString(), "Тест.Порядок");
  // The bar shows the items.
  auto* control = qobject_cast<TMainMenuControl*>(view->MenuControl());
  ASSERT_TRUE(control);
  EXPECT_EQ(control->MainMenu()->actions().size(), 4);
  // A second load replaces the items and their event objects.
  view->Set_PropValue("Имя", Variant("Тест.Порядок"));
  EXPECT_EQ(Captions(view->MenuControl()->Items()), expected);
  EXPECT_EQ(view->ItemEvents()->Count(), 4);
}

TEST_F(MenuViewsTest, SubMenusGiveDottedPathsAndClickReachesItsControllersInAnyCase) {
  Ref<TMenuView> view = NewView(kPopupMenuViewName);
  ASSERT_TRUE(view);
  view->Set_PropValue("Имя", Variant("Тест.Вложенное"));
  Ref<IInterfaceMap> events = view->ItemEvents();
  ASSERT_TRUE(events);
  EXPECT_EQ(events->Count(), 4);
  for (const char* path : {"A", "A.B", "A.B.C", "D"})
    EXPECT_TRUE(events->ContainsKey(path)) << path;
  // A sub-menu that does not exist: a plain item.
  auto* d = dynamic_cast<TMenuItemConnectionPoints*>(events->Get("D").get());
  ASSERT_TRUE(d && d->Item());
  EXPECT_EQ(d->Item()->Count(), 0);
  // By object path, as stored pipelines reach them.
  const Variant byPath =
      Uobjectpath::GetValueByPath(Variant(Ref<IInterface>(Ref<IView>(view))), "Элемент[A.B]");
  ASSERT_TRUE(byPath.IsInterface());
  EXPECT_EQ(byPath.AsInterface().get(), events->Get("A.B").get());

  auto* c = dynamic_cast<TMenuItemConnectionPoints*>(events->Get("A.B.C").get());
  ASSERT_TRUE(c && c->Item());
  auto counter = MakeRef<TCounter>();
  c->ConnectController("клик", Ref<IController>(counter));
  c->Item()->Click();
  EXPECT_EQ(counter->Runs, 1);
  // Nothing connected: the click does nothing.
  d->Item()->Click();
  EXPECT_EQ(counter->Runs, 1);
  // The event objects list "Клик".
  Ref<IList> points = c->EnumConnectionPoints();
  ASSERT_GE(points->Size(), 1);
  EXPECT_EQ(Supports<IParamValues>(points->Get(points->Size() - 1))->Get_AsString("Name"), "Клик");
}

TEST_F(MenuViewsTest, AnUnknownNameFailsThroughTheViewAndThroughTheFactory) {
  Ref<TMenuView> view = NewView(kMainMenuViewName);
  ASSERT_TRUE(view);
  try {
    view->Set_PropValue("Имя", Variant("Тест.НетТакого"));
    ADD_FAILURE() << "no failure";
  } catch (const EBaseException& e) {
    EXPECT_NE(std::string(e.what()).find(kNoMenuMessage), std::string::npos) << e.what();
  }
  Ref<IObjectFactory> factory = Uglobalvars::ObjectFactory()->GetChild(kPopupMenuFactoryName);
  ASSERT_TRUE(factory);
  try {
    factory->CreateObject("Тест.НетТакого");
    ADD_FAILURE() << "no failure";
  } catch (const EBaseException& e) {
    EXPECT_NE(std::string(e.what()).find(kNoMenuMessage), std::string::npos) << e.what();
  }
}

TEST_F(MenuViewsTest, TheFactoryKeepsOneContextMenuViewPerName) {
  Ref<IObjectFactory> factory = Uglobalvars::ObjectFactory()->GetChild(kPopupMenuFactoryName);
  ASSERT_TRUE(factory);
  const int before = AliveControls("TPopupMenuControl");
  Ref<IInterface> first = factory->CreateObject("Демо.Меню");
  Ref<IInterface> second = factory->CreateObject("Демо.Меню");
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(AliveControls("TPopupMenuControl"), before + 1);
  auto* view = dynamic_cast<TMenuView*>(first.get());
  ASSERT_TRUE(view);
  EXPECT_EQ(Captions(view->MenuControl()->Items()), (std::vector<std::string>{"Файл", "Справка"}));
  // The stored menus are the factory's names.
  EXPECT_TRUE(Supports<IObjectFactory>(factory)->ClassSupported("Демо.Меню"));
}

TEST_F(MenuViewsTest, TheContextMenuControllerPopsOnlyAContextMenuUp) {
  Ref<IController> controller = Ucontrollersitf::CreateController(TViewMenu::RegisteredName);
  ASSERT_TRUE(dynamic_cast<TViewMenu*>(controller.get()));
  Ref<TMenuView> popup = NewView(kPopupMenuViewName);
  popup->Set_PropValue("Имя", Variant("Демо.Меню"));
  auto counter = MakeRef<TCounter>();
  Supports<IConnectionPoints>(popup->ItemEvents()->Get("Файл.Выход"))
      ->ConnectController("Клик", Ref<IController>(counter));
  auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  host->ExpectPopupMenu({"Файл", "  Открыть...", "  Выход", "Справка"}, 2);
  {
    TModalHostScope scope(host);
    controller->Perform(TParamValues::Create({{"Меню", Variant(Ref<IView>(popup))}}));
  }
  EXPECT_TRUE(host->VerifyAllShown());
  EXPECT_EQ(counter->Runs, 1);

  Ref<TMenuView> main = NewView(kMainMenuViewName);
  EXPECT_THROW(controller->Perform(TParamValues::Create({{"Меню", Variant(Ref<IView>(main))}})),
               EInvalidCast);
  EXPECT_THROW(controller->Perform(TParamValues::Create({})), EParamNotFoundException);
}

TEST_F(MenuViewsTest, TheRunningSystemServesEveryNameOfTheMenuFormAndResourceRows) {
  TRegisteredNames names = Umenuviews::MenuViewNames();
  for (const TRegisteredNames& more :
       {Uformview::FormViewNames(), Uviewresources::ViewResourcesNames(), MenuDefsNames()})
    names.insert(names.end(), more.begin(), more.end());
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  int controllers = 0;
  for (const TRegisteredName& name : names) {
    SCOPED_TRACE(name.Registry + " " + name.Name);
    if (name.Registry == Ucontrollersitf::ControllersFactoryName) {
      ++controllers;
      EXPECT_TRUE(Ucontrollersitf::CreateController(name.Name));
    } else if (name.Registry.empty()) {
      EXPECT_TRUE(root->FindChild(name.Name));
    } else {
      Ref<IDynamicObjectFactory> registry =
          Supports<IDynamicObjectFactory>(root->GetChild(name.Registry));
      ASSERT_TRUE(registry);
      EXPECT_TRUE(registry->FindChild(name.Name));
    }
  }
  EXPECT_EQ(controllers, 12);
}

// ---- Pop-ups of name lists
// -----------------------------------------------------------------------

//! The controllers as the running system registers them.
class PopupControllers : public TLayersManagerFixture {};

Ref<IParamValues> List(const std::vector<std::pair<std::string, std::string>>& entries) {
  auto list = MakeRef<TParamValues>();
  for (const auto& [key, text] : entries) list->Set_Value(key, Variant(text));
  return list;
}

//! Runs a pop-up controller over a scripted host that expects `lines` (none: no menu shown)
//! and chooses `choice`; answers "Индекс".
int Pick(const char* name, const Ref<IParamValues>& params, const std::vector<std::string>& lines,
         int choice) {
  auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  if (!lines.empty()) host->ExpectPopupMenu(lines, choice);
  {
    TModalHostScope scope(host);
    Ucontrollersitf::CreateController(name)->Perform(params);
  }
  host->VerifyAllShown();
  return params->Get_AsInteger("Индекс");
}

TEST_F(PopupControllers, FlatListsAnswerTheEntryChosenOrMinusOne) {
  const char* flat = TShowPopupMenuForStrings::RegisteredName;
  EXPECT_EQ(Pick(flat, TParamValues::Create({{"СписокИмен", Variant(List({}))}}), {}, 0), -1);
  // "3" is never reached: the list ends at "2".
  auto gap = [] { return List({{"0", "Один"}, {"1", "Два"}, {"3", "Четыре"}}); };
  EXPECT_EQ(Pick(flat, TParamValues::Create({{"СписокИмен", Variant(gap())}}), {"Один", "Два"}, 1),
            1);
  EXPECT_EQ(Pick(flat, TParamValues::Create({{"СписокИмен", Variant(gap())}}), {"Один", "Два"}, -1),
            -1);
  EXPECT_THROW(Ucontrollersitf::CreateController(flat)->Perform(TParamValues::Create({})),
               EParamNotFoundException);
  EXPECT_THROW(Ucontrollersitf::CreateController(flat)->Perform(
                   TParamValues::Create({{"СписокИмен", Variant("текст")}})),
               EInvalidCast);
}

TEST_F(PopupControllers, GroupPathsMakeSubMenusAndAnExistingCaptionIsTakenAgain) {
  const char* ex = TShowPopupMenuEx::RegisteredName;
  struct TCase {
    const char* Title;
    std::vector<std::pair<std::string, std::string>> Names, Groups;
    std::vector<std::string> Lines;
    int Choice, Index;
  };
  const TCase cases[] = {
      {"one group", {{"0", "Б"}, {"1", "В"}}, {{"0", "А"}, {"1", "А"}}, {"А", "  Б", "  В"}, 2, 1},
      {"nested group", {{"0", "В"}}, {{"0", "А.Б"}}, {"А", "  Б", "    В"}, 2, 0},
      {"no group", {{"0", "Б"}, {"1", "В"}}, {{"1", "А"}}, {"Б", "А", "  В"}, 0, 0},
      {"existing caption", {{"0", "Г"}, {"1", "г"}}, {}, {"Г"}, 0, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    Ref<IParamValues> params = TParamValues::Create(
        {{"СписокИмен", Variant(List(c.Names))}, {"НастройкаГрупп", Variant(List(c.Groups))}});
    EXPECT_EQ(Pick(ex, params, c.Lines, c.Choice), c.Index);
  }
}

//! A host that, while the outer menu is open, runs the same controller again (a pipeline
//! started from the open menu) and then answers the outer menu.
class TNestingHost : public TInterfacedObject, public IModalHost {
 public:
  int Execute(const TModalRequest&) override {
    if (++depth_ > 1) return 0;  // the inner menu: its first entry
    Inner = List({{"0", "Внутренний"}});
    InnerParams = TParamValues::Create({{"СписокИмен", Variant(Inner)}});
    Ucontrollersitf::CreateController(TShowPopupMenuForStrings::RegisteredName)
        ->Perform(InnerParams);
    return 1;  // the outer menu: its second entry
  }
  Ref<IParamValues> Inner, InnerParams;

 private:
  int depth_ = 0;
};

TEST_F(PopupControllers, ANestedCallAnswersEachCallerItsOwnChoice) {
  auto host = MakeRef<TNestingHost>();
  Ref<IParamValues> outer =
      TParamValues::Create({{"СписокИмен", Variant(List({{"0", "А"}, {"1", "Б"}}))}});
  {
    TModalHostScope scope(host);
    Ucontrollersitf::CreateController(TShowPopupMenuForStrings::RegisteredName)->Perform(outer);
  }
  EXPECT_EQ(outer->Get_AsInteger("Индекс"), 1);
  ASSERT_TRUE(host->InnerParams);
  EXPECT_EQ(host->InnerParams->Get_AsInteger("Индекс"), 0);
}

}  // namespace
