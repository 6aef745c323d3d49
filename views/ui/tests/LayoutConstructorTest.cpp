// The layout constructor on real widgets, offscreen: controls made by the default control source
// into a panel, the managers a description names, nested containers, areas, size limits, the
// failures with the items added before them kept, and a layout that holds itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "platform/ui/ControlClasses.h"
#include "views/AreaLayoutManager.h"
#include "views/LayoutConstructor.h"
#include "views/ui/ControlFactory.h"
#include "views/ui/LayoutControl.h"

namespace {

using Ucontrolclasses::ControlClassName;
using Ucontrolclasses::CreateControl;

//! A manager that records its components (the border and tool-bar managers are not built yet).
class TRecordingManager : public TLayoutManager {
 public:
  explicit TRecordingManager(std::string name) : Name(std::move(name)) {}
  void AddLayoutComponent(const Ref<ILayoutControl>& control,
                          const std::string& constraint) override {
    // Repeated adds of one control are kept as separate entries in call order. The tests rely on
    // this: Components[0] is the first item handed over, and the size shows whether something came
    // twice or not at all.
    Components.emplace_back(control, constraint);
  }
  void InvalidateLayout(const Ref<ILayoutContainer>&) override {}
  void RemoveLayoutComponent(const Ref<ILayoutControl>& control) override {
    // Erases the entries of this control whatever their constraint; a control that was not
    // recorded leaves the list as it was.
    std::erase_if(Components, [&](const auto& c) { return c.first == control; });
  }
  // Counts the call and moves no widget, so a test can tell that a placing happened by comparing
  // the count before and after.
  void LayoutContainer(const Ref<ILayoutContainer>&) override { ++Placings; }
  // The new manager takes over the name only; it starts with no components and a count of zero.
  Ref<ILayoutManager> NewInstance() override { return MakeRef<TRecordingManager>(Name); }
  std::string Name;
  std::vector<std::pair<Ref<ILayoutControl>, std::string>> Components;
  int Placings = 0;
};

//! Managers by name: a fresh recording manager for "Тест.А" and "Тест.Б", none for others.
class TTestLayouts : public TInterfacedObject, public virtual ILayoutFactory {
 public:
  void RegisterLayout(const std::string&, const Ref<ILayoutManager>&) override {}
  // Names are compared exactly, letter case included. Each manager handed out is also kept in
  // Made, in the order of the requests, so a test can inspect it after the constructor object is
  // gone.
  Ref<ILayoutManager> GetLayoutManager(const std::string& name) override {
    if (name != "Тест.А" && name != "Тест.Б") return nullptr;
    auto manager = MakeRef<TRecordingManager>(name);
    Made.push_back(manager);
    return manager;
  }
  std::vector<Ref<TRecordingManager>> Made;
};

//! A source that has no control of any name.
class TEmptySource : public TInterfacedObject, public virtual IControlSource {
 public:
  QWidget* CreateControl(const std::string&, const std::string&) override { return nullptr; }
  void CreateLayoutItem(const std::string&, const std::string&,
                        Ref<ILayoutControl>& item) override {
    // The reference is cleared explicitly, so an item the caller held before the call cannot pass
    // for a result.
    item = nullptr;
  }
  void SetControlStorage(const Ref<IControlStorage>&) override {}
};

// The properties come third here but last in the item's constructor, because the source is nearly
// always the default one. That default is the name SetUp registers for the control factory.
Ref<ILayoutDescriptionItem> Control(const char* name, const char* cls, const char* properties,
                                    const char* source = "Фабрика") {
  return MakeRef<TLayoutDescriptionControl>(name, cls, source, properties);
}

// The order of the members matters: container is initialised from panel, so panel must come first.
// Members are destroyed in reverse order, so the panel outlives the references to its layout item
// and to the factory, whose storage was given the raw panel pointer.
struct LayoutConstructorTest : ::testing::Test {
  std::unique_ptr<QWidget> panel{CreateControl("TPanel", nullptr, nullptr)};
  Ref<ILayoutContainer> container =
      Supports<ILayoutContainer>(Ulayoutcontrol::LayoutItemOf(panel.get(), true));
  Ref<TTestLayouts> layouts = MakeRef<TTestLayouts>();
  Ref<TLayoutControlsManager> sources = MakeRef<TLayoutControlsManager>();
  Ref<TControlDefaultFactory> factory = MakeRef<TControlDefaultFactory>();

  void SetUp() override {
    ASSERT_TRUE(container);
    // The storage ties the factory to the panel, which is why Child can find the controls the
    // factory makes by searching the panel.
    factory->SetControlStorage(MakeRef<TContainerControlStorage>(panel.get()));
    sources->SetControlSource("Фабрика", factory);
    sources->SetControlSource("Пустой", MakeRef<TEmptySource>());
  }
  Ref<TAreaLayoutConstructor> Constructor() {
    return MakeRef<TAreaLayoutConstructor>(Ref<ILayoutFactory>(layouts),
                                           Ref<ILayoutControlsManager>(sources));
  }
  // The search goes through nested children too and gives null when nothing matches. Controls
  // carry a Latin form of the description's name: "Кнопка" is looked up as "knopka", "Первый" as
  // "pyervyj".
  QWidget* Child(const char* latinName) { return panel->findChild<QWidget*>(latinName); }
  // Builds with a new manager and compares the whole message. A build that ends without an
  // exception must be reported by hand, since otherwise nothing in the try block would fail the
  // test.
  void ExpectFailure(const Ref<ILayoutDescription>& description, const std::string& message) {
    try {
      Constructor()->BuildLayout(container, description, true);
      ADD_FAILURE() << "no error: " << message;
    } catch (const EBaseException& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
};

TEST_F(LayoutConstructorTest, AnEmptyDescriptionGivesTheManagerOnly) {
  // findChildren is recursive, so a control made at a deeper level would change the count as well.
  const auto before = panel->findChildren<QWidget*>().size();
  Constructor()->BuildLayout(container, MakeRef<TLayoutDescription>("Тест.А"), true);
  ASSERT_EQ(layouts->Made.size(), 1u);
  EXPECT_EQ(container->GetLayout(), Ref<ILayoutManager>(layouts->Made[0]));
  EXPECT_EQ(panel->findChildren<QWidget*>().size(), before);
}

TEST_F(LayoutConstructorTest, WithoutCreateManagerTheContainersManagerStaysAndTakesTheItems) {
  auto kept = MakeRef<TRecordingManager>("своя");
  container->SetLayout(kept);
  // The description names a layout the factory would serve, so an empty Made proves that the false
  // flag decides, not an unknown name.
  auto description = MakeRef<TLayoutDescription>("Тест.Б");
  description->Add(Control("Кнопка", "TButton", "WEST"));
  // A plain item (neither control, container nor area) is skipped.
  description->Add(MakeRef<TLayoutDescriptionItem>("Простой", "EAST"));
  Constructor()->BuildLayout(container, description, false);
  EXPECT_TRUE(layouts->Made.empty());
  EXPECT_EQ(container->GetLayout(), Ref<ILayoutManager>(kept));
  ASSERT_EQ(kept->Components.size(), 1u);
  EXPECT_EQ(kept->Components[0].second, "WEST");
  QWidget* button = Child("knopka");
  ASSERT_TRUE(button);
  EXPECT_EQ(ControlClassName(button), "TButton");
  EXPECT_EQ(kept->Components[0].first->GetControl(), button);
  EXPECT_FALSE(Child("prostoj"));
}

TEST_F(LayoutConstructorTest, AnItemGivesOnlyTheSizesAndAlignmentsItHas) {
  auto description = MakeRef<TLayoutDescription>("Тест.А");
  description->Add(Control("Без", "TEdit", ""));
  Ref<ILayoutDescriptionItem> sized = description->Add(Control("С", "TEdit", ""));
  sized->Set_MinWidth(40);
  // Zero is a size that was set, not a missing one: the maximum height must become 0 instead of
  // staying at the widget's own limit. The zero alignment below is checked for the same reason,
  // against the default 0.5.
  sized->Set_MaxHeight(0);
  sized->Set_PreferredWidth(150);
  sized->Set_AlignmentX(0);
  // An untouched edit of the same class gives the expected values for what the description leaves
  // out. Its size hint depends on the style and the font, so fixed numbers would not hold
  // everywhere.
  std::unique_ptr<QWidget> fresh{CreateControl("TEdit", nullptr, nullptr)};
  Constructor()->BuildLayout(container, description, true);
  const auto& components = layouts->Made.at(0)->Components;
  ASSERT_EQ(components.size(), 2u);
  QWidget* plain = components[0].first->GetControl();
  EXPECT_EQ(plain->minimumSize(), fresh->minimumSize());
  EXPECT_EQ(plain->maximumSize(), fresh->maximumSize());
  EXPECT_EQ(components[0].first->GetPreferredSize()->Get_Width(), fresh->sizeHint().width());
  EXPECT_DOUBLE_EQ(components[0].first->GetAlignmentX(), 0.5);
  QWidget* withSizes = components[1].first->GetControl();
  EXPECT_EQ(withSizes->minimumWidth(), 40);
  EXPECT_EQ(withSizes->minimumHeight(), fresh->minimumHeight());
  EXPECT_EQ(withSizes->maximumHeight(), 0);
  EXPECT_EQ(components[1].first->GetPreferredSize()->Get_Width(), 150);
  EXPECT_DOUBLE_EQ(components[1].first->GetAlignmentX(), 0);
  EXPECT_DOUBLE_EQ(components[1].first->GetAlignmentY(), 0.5);
}

TEST_F(LayoutConstructorTest, AnAreaInANestedContainerMakesTheTopManagerAnAreaManager) {
  auto inner = MakeRef<TLayoutDescription>("Тест.Б");
  // The area lies one level down and the outer description has none of its own, so the area
  // manager at the top can only come from a search through nested layouts.
  inner->Add(MakeRef<TLayoutDescriptionArea>("ОбластьКнопок", "EAST", true));
  auto nested = MakeRef<TLayoutDescriptionContainer>("Низ", "TPanel", "Фабрика", "SOUTH");
  nested->Set_Layout(inner);
  auto description = MakeRef<TLayoutDescription>("Тест.А");
  description->Add(Control("Сетка", "TMemo", "CENTER"));
  description->Add(nested);
  Constructor()->BuildLayout(container, description, true);

  auto areas = Supports<IAreaLayoutManager>(container->GetLayout());
  ASSERT_TRUE(areas);
  ASSERT_EQ(layouts->Made.size(), 2u);
  // The outer layout's manager is requested before the nested one, so index 0 is "Тест.А" and
  // index 1 is "Тест.Б".
  Ref<TRecordingManager> top = layouts->Made[0], bottom = layouts->Made[1];
  EXPECT_EQ(areas->GetParentManager(), Ref<ILayoutManager>(top));
  // The fixed items went to the real manager, not through the areas.
  ASSERT_EQ(top->Components.size(), 2u);
  EXPECT_EQ(top->Components[0].second, "CENTER");
  EXPECT_EQ(top->Components[1].second, "SOUTH");
  QWidget* bottomPanel = Child("niz");
  ASSERT_TRUE(bottomPanel);
  EXPECT_TRUE(bottom->Components.empty()) << "an area makes no control";
  // A view put by the area's name lands in the nested container through its manager.
  std::unique_ptr<QWidget> button{CreateControl("TButton", nullptr, nullptr)};
  Ref<ILayoutControl> item = Ulayoutcontrol::LayoutItemOf(button.get(), false);
  // The lower-case name must find "ОбластьКнопок". The nested manager then receives the area's
  // constraint, EAST, and not the area's name.
  areas->AddLayoutComponent(item, "областькнопок");
  EXPECT_EQ(button->parentWidget(), bottomPanel);
  ASSERT_EQ(bottom->Components.size(), 1u);
  EXPECT_EQ(bottom->Components[0].second, "EAST");
  button.release();  // the nested panel owns it now
}

TEST_F(LayoutConstructorTest, FailuresNameTheSourceTheControlAndTheClassAndEarlierItemsStay) {
  struct TCase {
    Ref<ILayoutDescriptionItem> Failing;
    std::string Message;
  };
  // The cases fail at different steps: a source name that was never registered, a registered
  // source that returns no item, and a class the source can make but which cannot hold other
  // controls.
  const TCase cases[] = {
      {Control("Кнопка", "TButton", "", "Нет"),
       "TLayoutConstructor.GetControlFormSource: неизвестный источник элементов управления: Нет"},
      {Control("Кнопка", "TButton", "", "Пустой"),
       "TLayoutConstructor.GetControlFormSource: не удалось получить элемент управления Кнопка из "
       "источника Пустой"},
      {MakeRef<TLayoutDescriptionContainer>("Кнопка", "TButton", "Фабрика", ""),
       "TLayoutConstructor.FillContainerItem: класс TButton не может являться контейнером"},
  };
  // The fixture's layouts object lives through the whole loop, so Made grows by one manager per
  // case: 1, 2, then 3. The current case is read from its back.
  int madeBefore = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Message);
    auto description = MakeRef<TLayoutDescription>("Тест.А");
    description->Add(Control("Первый", "TLabel", "NORTH"));
    description->Add(c.Failing);
    description->Add(Control("Последний", "TLabel", "SOUTH"));
    ExpectFailure(description, c.Message);
    ASSERT_EQ(layouts->Made.size(), static_cast<size_t>(madeBefore + 1));
    const auto& components = layouts->Made.back()->Components;
    ASSERT_EQ(components.size(), 1u) << "the item before the failure stays";
    EXPECT_EQ(components[0].first->GetControl(), Child("pyervyj"));
    // The label after the failing item is missing, so the build stops at the failure instead of
    // skipping the item and going on.
    EXPECT_FALSE(Child("poslyednij"));
    ++madeBefore;
  }
}

TEST_F(LayoutConstructorTest, ALayoutThatHoldsItselfFailsInsteadOfRecursing) {
  // Directly, and through a nested container; the area constructor's search for areas stops
  // at a layout it has met.
  auto self = MakeRef<TLayoutDescription>("Тест.А");
  auto loop = MakeRef<TLayoutDescriptionContainer>("Петля", "TPanel", "Фабрика", "CENTER");
  loop->Set_Layout(self);
  self->Add(loop);
  // The only path from self leads back to self and holds no area, so the search must end by itself
  // and answer false.
  EXPECT_FALSE(TAreaLayoutConstructor::HasAreas(self));
  ExpectFailure(self, "Раскладка содержит сама себя: Петля");

  auto outer = MakeRef<TLayoutDescription>("Тест.А");
  auto inner = MakeRef<TLayoutDescription>("Тест.Б");
  // The cycle runs outer, "Внутри", inner, "Наружу", outer. The error names the item that closes
  // it, "Наружу", not the one through which the nested layout was first entered.
  auto toInner = MakeRef<TLayoutDescriptionContainer>("Внутри", "TPanel", "Фабрика", "");
  toInner->Set_Layout(inner);
  auto toOuter = MakeRef<TLayoutDescriptionContainer>("Наружу", "TPanel", "Фабрика", "");
  toOuter->Set_Layout(outer);
  outer->Add(toInner);
  inner->Add(toOuter);
  // The area is added after the item that leads back to outer. A search in item order must
  // therefore step over the layout it has met and go on, not give up there.
  inner->Add(MakeRef<TLayoutDescriptionArea>("Область", "", false));
  EXPECT_TRUE(TAreaLayoutConstructor::HasAreas(outer));
  ExpectFailure(outer, "Раскладка содержит сама себя: Наружу");
  self->Get_Items()->Clear();  // the cycles of references end with the test
  inner->Get_Items()->Clear();
}

TEST_F(LayoutConstructorTest, AWidgetHasOneLayoutItemAndItsContainerFollowsIt) {
  QWidget* edit = factory->CreateControl("Поле", "TEdit");
  Ref<ILayoutControl> item;
  // Asking for the item by the same name must lead to the edit made above. Were a second edit
  // made, its item would differ from the one of this widget.
  factory->CreateLayoutItem("Поле", "TEdit", item);
  EXPECT_EQ(item, Ulayoutcontrol::LayoutItemOf(edit));
  EXPECT_EQ(Ulayoutcontrol::LayoutItemOf(panel.get()), Ref<ILayoutControl>(container));
  EXPECT_FALSE(Ulayoutcontrol::LayoutItemOf(edit, true)) << "an edit holds no controls";

  auto manager = MakeRef<TRecordingManager>("своя");
  container->SetLayout(manager);
  // Qt holds back the resize event of a hidden widget until it is shown, so the panel is shown
  // first. The count is read after that, so placings caused by showing do not count.
  panel->show();
  const int placed = manager->Placings;
  panel->resize(321, 123);
  EXPECT_GT(manager->Placings, placed) << "a resize lays the container out";
}

TEST_F(LayoutConstructorTest, AReAddedAreaHidesTheOldControlsWhichComeBackWhenAddedAgain) {
  // The area manager wraps a recording manager, which places nothing itself; what happens to the
  // memo's visibility below is therefore not the work of a real layout.
  auto areas = MakeRef<TAreaLayoutManager>(Ref<ILayoutManager>(MakeRef<TRecordingManager>("р")));
  container->SetLayout(areas);
  // isVisible is true only when the parents are shown too, so without this line the visibility
  // checks on the memo would fail whatever the manager did.
  panel->show();
  areas->AddArea("Данные", false, "CENTER", container, 0, 0);
  QWidget* memo = factory->CreateControl("Текст", "TMemo");
  areas->AddLayoutComponent(Ulayoutcontrol::LayoutItemOf(memo), "Данные");
  EXPECT_TRUE(memo->isVisible());
  // The same area name in capitals: it counts as the area already there and replaces it, and the
  // memo put into the old one is hidden.
  areas->AddArea("ДАННЫЕ", false, "CENTER", container, 0, 0);
  EXPECT_TRUE(memo->isHidden()) << "not left painted";
  EXPECT_EQ(memo->parentWidget(), panel.get()) << "still freed with its container";
  areas->AddLayoutComponent(Ulayoutcontrol::LayoutItemOf(memo), "Данные");
  EXPECT_TRUE(memo->isVisible());
}

}  // namespace
