// The controllers that place views into container views and take them away, over real widgets:
// required parameters, null values, what the container's manager is told, the hidden form while
// a view is finalized, and the cache entry of a destroyed view.
#include <gtest/gtest.h>

#include <memory>

#include "controllers/ObjectCache.h"
#include "platform/core/GlobalVars.h"
#include "platform/ui/ControlClasses.h"
#include "views/AreaLayoutManager.h"
#include "views/ViewRegistries.h"
#include "views/ui/LayoutControl.h"
#include "views/ui/PlacementControllers.h"
#include "views/ui/ViewFactories.h"

namespace {

//! What a manager was told, in order: "add NAME CONSTRAINT" and "remove NAME".
using TCalls = std::vector<std::string>;

// The log uses the widget's object name, not the view's name; "?" marks an item without a widget.
std::string NameOf(const Ref<ILayoutControl>& control) {
  return control->GetControl() ? control->GetControl()->objectName().toStdString() : "?";
}

//! A manager that only writes down what it is told.
class TCallRecordingManager : public TLayoutManager {
 public:
  // Only a reference to the log is kept, so the vector has to outlive the manager.
  explicit TCallRecordingManager(TCalls& calls) : calls_(calls) {}
  void AddLayoutComponent(const Ref<ILayoutControl>& control, const std::string& c) override {
    calls_.push_back("add " + NameOf(control) + " " + c);
  }
  void RemoveLayoutComponent(const Ref<ILayoutControl>& control) override {
    calls_.push_back("remove " + NameOf(control));
  }
  // The layout calls leave no entry, so a case can compare the whole log with the adds and removes
  // it expects.
  void InvalidateLayout(const Ref<ILayoutContainer>&) override {}
  void LayoutContainer(const Ref<ILayoutContainer>&) override {}
  // A new instance writes to the same log, so calls are recorded whichever instance receives them.
  Ref<ILayoutManager> NewInstance() override { return MakeRef<TCallRecordingManager>(calls_); }

 private:
  TCalls& calls_;
};

//! An area manager that writes down what it is told to add.
class TRecordingAreaManager : public TAreaLayoutManager {
 public:
  // The base class is what matters: deriving from the area manager sends the controller down its
  // area branch, while the log format stays that of the plain recorder.
  explicit TRecordingAreaManager(TCalls& calls) : calls_(calls) {}
  void AddLayoutComponent(const Ref<ILayoutControl>& control, const std::string& c) override {
    calls_.push_back("add " + NameOf(control) + " " + c);
  }

 private:
  TCalls& calls_;
};

// A name left out of the list stays missing, which differs from a name given with Variant::Null();
// the controllers treat the two differently and the cases need both.
Ref<IParamValues> Params(std::initializer_list<std::pair<const char*, Variant>> values) {
  Ref<IParamValues> params = MakeRef<TParamValues>();
  for (const auto& [name, value] : values) params->Set_Value(name, value);
  return params;
}

//! A backing panel with its composite view and its container, and a button view to place; the
//! start-up rows of the registries make "System.Views" and the hidden form.
struct Placement : ::testing::Test {
  // The registries outlive a single suite, so they are filled only if nothing else in the process
  // has done so.
  static void SetUpTestSuite() {
    if (!Uviewregistries::RegistriesExist()) {
      Uviewregistries::RegisterViewDefs();
      Uviewregistries::RegisterLayerViews();
    }
  }
  void SetUp() override {
    // These object names are what the recorded calls show.
    panel->setObjectName("backing");
    button->setObjectName("button");
    // The recorder has to be in place before a case places something, or the call would go to
    // another manager.
    container->SetLayout(MakeRef<TCallRecordingManager>(calls));
  }
  // Declared first and therefore destroyed last, after the members whose managers write to it.
  TCalls calls;
  // Declared ahead of the view and the container built on it, so it is destroyed after them.
  std::unique_ptr<QWidget> panel{Ucontrolclasses::CreateControl("TPanel", nullptr, nullptr)};
  Ref<TControlCompositeView> backing = MakeRef<TControlCompositeView>(panel.get(), false);
  Ref<ILayoutContainer> container =
      Supports<ILayoutContainer>(Ulayoutcontrol::LayoutItemOf(panel.get(), true));
  // Made without a parent, so a null parent later on means the button is in no container.
  QWidget* button = Ucontrolclasses::CreateControl("TButton", nullptr, nullptr);
  Ref<TControlView> view = MakeRef<TControlView>(button, true);
  // The variant is given the interface, which is the form in which the controllers receive a view.
  Variant View() { return Variant(Ref<IView>(view)); }
  Variant Backing() { return Variant(Ref<IView>(backing)); }
};

TEST_F(Placement, PlacingAddsTheViewToTheContainerItsManagerAndTheComposite) {
  TPlaceViewToCompositeView place;
  place.Perform(Params({{"Представление", View()},
                        {"Подложка", Backing()},
                        {"СвойстваРаскладки", Variant("NORTH")},
                        {"ИмяПредставления", Variant("Кнопка1")}}));
  // The parameter renames the view but not its widget: the composite finds it as "Кнопка1" while
  // the manager still logs "button".
  EXPECT_EQ(view->GetName(), "Кнопка1");
  EXPECT_EQ(button->parentWidget(), panel.get());
  EXPECT_EQ(calls, (TCalls{"add button NORTH"}));
  EXPECT_EQ(backing->GetElement("Кнопка1"), Ref<IView>(view));

  // No "СвойстваРаскладки": the empty constraint.
  calls.clear();
  QWidget* second = Ucontrolclasses::CreateControl("TEdit", panel.get(), nullptr);
  second->setObjectName("second");
  place.Perform(
      Params({{"Представление", Variant(Ref<IView>(MakeRef<TControlView>(second, false)))},
              {"Подложка", Backing()}}));
  // The trailing space is the separator NameOf's result is followed by; the empty constraint adds
  // nothing after it.
  EXPECT_EQ(calls, (TCalls{"add second "}));
}

TEST_F(Placement, AnAreaManagerGetsTheViewOnlyThroughItsArea) {
  // This replaces the plain recorder from SetUp, so the one difference from the previous case is
  // the kind of manager.
  container->SetLayout(MakeRef<TRecordingAreaManager>(calls));
  TPlaceViewToCompositeView().Perform(Params({{"Представление", View()},
                                              {"Подложка", Backing()},
                                              {"СвойстваРаскладки", Variant("ОбластьДанных")}}));
  EXPECT_EQ(calls, (TCalls{"add button ОбластьДанных"}));
  // With the plain manager the button became a child of the panel; here the manager alone is told,
  // and giving the widget a parent is left to the area.
  EXPECT_EQ(button->parent(), nullptr) << "not added to the container";
}

TEST_F(Placement, NullAndMissingParameters) {
  struct TCase {
    const char* What;
    std::function<void()> Run;
    bool Raises;
  };
  const TCase cases[] = {
      {"place into a null backing",
       [&]() {
         // A null backing means there is nowhere to place the view and is passed over, while a
         // missing one, in the next row, is an error.
         TPlaceViewToCompositeView().Perform(
             Params({{"Представление", View()}, {"Подложка", Variant::Null()}}));
       },
       false},
      {"place without a backing",
       [&]() {
         TPlaceViewToCompositeView().Perform(Params({{"Представление", View()}}));
       },
       true},
      {"place a text as the view",
       [&]() {
         // A value that is present but is no view raises instead of being taken for null.
         TPlaceViewToCompositeView().Perform(
             Params({{"Представление", Variant("текст")}, {"Подложка", Backing()}}));
       },
       true},
      {"remove without a view and without a backing",
       [&]() { TRemoveViewFromCompositeView().Perform(Params({})); }, false},
      {"remove a view without a backing",
       [&]() {
         // The backing becomes required once there is a view to remove; the row above, with
         // neither, passes quietly.
         TRemoveViewFromCompositeView().Perform(Params({{"Представление", View()}}));
       },
       true},
      {"finalize with a null object",
       [&]() {
         // A null object turns the call into nothing at all: the loop below checks that the view
         // is not finalized.
         TFinalizeViewController().Perform(
             Params({{"Представление", View()}, {"Объект", Variant::Null()}}));
       },
       false},
      {"connect without a bind",
       [&]() {
         TConnectViewToModel().Perform(Params({{"Представление", View()}, {"Модель", View()}}));
       },
       true},
      {"destroy without a path",
       [&]() {
         // The missing path raises even though the cache is null, so a null cache does not excuse
         // it.
         TDestroyViewInCacheController().Perform(Params({{"Кэш", Variant::Null()}}));
       },
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    calls.clear();
    if (c.Raises)
      EXPECT_THROW(c.Run(), EBaseException);
    else
      EXPECT_NO_THROW(c.Run());
    // These checks hold for raising and quiet rows alike: a refused call must leave no partial
    // work. They also let all the rows share one view, since each row starts from an untouched
    // one.
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(button->parent(), nullptr);
    EXPECT_FALSE(view->Finalized());
  }
}

TEST_F(Placement, RemovingTakesTheViewOutOfTheCompositeAndTheManager) {
  // No name is given here, so the element is looked up further down by the widget's own name,
  // "button".
  TPlaceViewToCompositeView().Perform(Params({{"Представление", View()}, {"Подложка", Backing()}}));
  // The backing sits in a form: the composite lets the view go.
  std::unique_ptr<QWidget> form{Ucontrolclasses::CreateControl("TForm", nullptr, nullptr)};
  panel->setParent(form.get());
  // The add from the placing is dropped, leaving the removal as the only entry to compare.
  calls.clear();
  TRemoveViewFromCompositeView().Perform(
      Params({{"Представление", View()}, {"Подложка", Backing()}}));
  EXPECT_EQ(calls, (TCalls{"remove button"}));
  EXPECT_FALSE(backing->GetElement("button"));
  // Removal only detaches the view, which is why the same view can be placed again below.
  EXPECT_FALSE(view->Finalized());
  // A Qt parent deletes its children. The panel belongs to the fixture's unique_ptr, so it has to
  // leave the form before the form is destroyed, or it would be deleted twice.
  panel->setParent(nullptr);
  form.reset();

  // A backing without a parent is under the hidden form only while its item goes.
  TPlaceViewToCompositeView().Perform(Params({{"Представление", View()}, {"Подложка", Backing()}}));
  calls.clear();
  TRemoveViewFromCompositeView().Perform(
      Params({{"Представление", View()}, {"Подложка", Backing()}}));
  EXPECT_EQ(calls, (TCalls{"remove button"}));
  // Whatever parent the removal lent to the panel has been taken back by the time it returns.
  EXPECT_EQ(panel->parent(), nullptr);
}

TEST_F(Placement, FinalizingPutsTheControlUnderTheHiddenFormAndClearsTheCacheEntry) {
  TPlaceViewToCompositeView().Perform(Params({{"Представление", View()}, {"Подложка", Backing()}}));
  Ref<TObjectCache> cache = MakeRef<TObjectCache>();
  cache->Put("Вид", View(), false);
  // The object only has to be other than null for finalization to go ahead; the value 1 is enough.
  // The cache and the path name the entry to clear along with it.
  TFinalizeViewController().Perform(Params({{"Представление", View()},
                                            {"Объект", Variant(1)},
                                            {"Кэш", Variant(Ref<IObjectCache>(cache))},
                                            {"ПутьВКэше", Variant("Вид")}}));
  EXPECT_TRUE(view->Finalized());
  EXPECT_EQ(button->parent(), nullptr) << "out of its container, and off the hidden form";
  // The entry reads as null, so a later lookup cannot hand out the finalized view.
  EXPECT_TRUE(cache->Get("Вид").IsNull());
}

TEST_F(Placement, DestroyingInTheCacheFinalizesOnlyAView) {
  Ref<TObjectCache> cache = MakeRef<TObjectCache>();
  cache->Put("Вид", View(), false);
  cache->Put("Текст", Variant("не представление"), false);
  const Variant cacheValue{Ref<IObjectCache>(cache)};
  TDestroyViewInCacheController destroy;
  destroy.Perform(Params({{"Кэш", cacheValue}, {"ПутьВКэше", Variant("Текст")}}));
  // An entry that is not a view is left as it was, not cleared.
  EXPECT_EQ(cache->Get("Текст").AsString(), "не представление");
  // A path with no entry is passed over without raising, unlike a path that is not given.
  destroy.Perform(Params({{"Кэш", cacheValue}, {"ПутьВКэше", Variant("Нет")}}));
  EXPECT_FALSE(view->Finalized());
  // Only now does the path lead to a view, so both effects, finalizing it and clearing its entry,
  // can be put down to this call.
  destroy.Perform(Params({{"Кэш", cacheValue}, {"ПутьВКэше", Variant("Вид")}}));
  EXPECT_TRUE(view->Finalized());
  EXPECT_TRUE(cache->Get("Вид").IsNull());
}

}  // namespace
