// The area manager and its forwarding base over fakes of the layout protocol: which controls an
// area keeps, what its container and its manager are told, alignment offsets, names in any
// letter case, re-added and removed areas, invalidation, and the named parameters of managers.
#include <gtest/gtest.h>

#include <algorithm>

#include "views/AreaLayoutManager.h"

namespace {

//! A laid-out control without a widget.
class TFakeControl : public TInterfacedObject, public virtual ILayoutControl {
 public:
  void SetSize(int width, int height) override { width_ = width, height_ = height; }
  double GetAlignmentX() override { return x_; }
  double GetAlignmentY() override { return y_; }
  void SetAlignmentX(double a) override { x_ = a; }
  void SetAlignmentY(double a) override { y_ = a; }
  bool IsVisible() override { return true; }
  void SetLeft(int) override {}
  void SetTop(int) override {}
  int GetHeight() override { return height_; }
  void SetHeight(int h) override { height_ = h; }
  int GetWidth() override { return width_; }
  void SetWidth(int w) override { width_ = w; }
  TComponentOrientation GetComponentOrientation() override { return TComponentOrientation(); }
  Ref<TDimension> GetMaximumSize() override { return MakeRef<TDimension>(1000, 1000); }
  Ref<TDimension> GetMinimumSize() override { return MakeRef<TDimension>(1, 2); }
  // The three sizes differ in width and height, so the 30 expected from PreferredLayoutSize below
  // cannot come from the minimum (1) or the maximum (1000).
  Ref<TDimension> GetPreferredSize() override { return MakeRef<TDimension>(30, 40); }
  QWidget* GetControl() override { return nullptr; }

 private:
  int width_ = 0, height_ = 0;
  // The starting point of the offset test: an offset of 2.5 gives 3.0.
  double x_ = 0.5, y_ = 0.5;
};

//! A container that records what it is told.
class TFakeContainer : public TFakeControl, public virtual ILayoutContainer {
 public:
  void SetLayout(const Ref<ILayoutManager>& manager) override { manager_ = manager; }
  void Add(const Ref<ILayoutControl>& control) override {
    // A control added again is kept once, so the size of Children is the number of distinct
    // controls.
    if (std::find(Children.begin(), Children.end(), control) == Children.end())
      Children.push_back(control);
  }
  void Remove(const Ref<ILayoutControl>& control) override {
    Children.erase(std::remove(Children.begin(), Children.end(), control), Children.end());
  }
  // Counts the request and places nothing; the tests look at how often a layout was asked for, not
  // at positions.
  void DoLayout() override { ++Layouts; }
  Ref<TDimension> GetSize() override { return MakeRef<TDimension>(GetWidth(), GetHeight()); }
  Ref<ILayoutManager> GetLayout() override { return manager_; }

  std::vector<Ref<ILayoutControl>> Children;
  int Layouts = 0;

 private:
  Ref<ILayoutManager> manager_;
};

//! A manager that records its components with their constraints.
class TRecordingManager : public TLayoutManager {
 public:
  void AddLayoutComponent(const Ref<ILayoutControl>& control,
                          const std::string& constraint) override {
    // Unlike the container, this list does not filter duplicates: a control passed on twice would
    // show as two entries, so a size of 1 also proves a single call.
    Components.emplace_back(control, constraint);
  }
  // Only counts. Components stays as it is, so entries leave it through RemoveLayoutComponent
  // alone.
  void InvalidateLayout(const Ref<ILayoutContainer>&) override { ++Invalidations; }
  void RemoveLayoutComponent(const Ref<ILayoutControl>& control) override {
    std::erase_if(Components, [&](const auto& c) { return c.first == control; });
  }
  void LayoutContainer(const Ref<ILayoutContainer>&) override { ++Placings; }
  Ref<ILayoutManager> NewInstance() override { return MakeRef<TRecordingManager>(); }

  std::vector<std::pair<Ref<ILayoutControl>, std::string>> Components;
  int Invalidations = 0;
  int Placings = 0;
};

Ref<ILayoutControl> Control() {
  return MakeRef<TFakeControl>();
}

//! A container laid out by an area manager over a recording parent.
struct TAreas {
  Ref<TFakeContainer> Container = MakeRef<TFakeContainer>();
  Ref<TRecordingManager> Parent = MakeRef<TRecordingManager>();
  // Members are initialized in the order they are declared, so Parent has to stand above Manager,
  // whose constructor takes it.
  Ref<TAreaLayoutManager> Manager = MakeRef<TAreaLayoutManager>(Ref<ILayoutManager>(Parent));
  // The container's own layout manager is thus the area manager, the case in which an area must
  // turn to the parent instead.
  TAreas() { Container->SetLayout(Manager); }
  Ref<ILayoutContainer> Target() const { return Container; }
};

TEST(AreaLayoutManagerTest, ASingleAreaKeepsTheNewestControlAndAMultipleOneKeepsAll) {
  TAreas a;
  a.Manager->AddArea("Одна", false, "CENTER", a.Target(), 0, 0);
  a.Manager->AddArea("Много", true, "NORTH", a.Target(), 0, 0);
  Ref<ILayoutControl> first = Control(), second = Control();
  a.Manager->AddLayoutComponent(first, "Одна");
  a.Manager->AddLayoutComponent(second, "Одна");
  // The second control has pushed the first out of the container, and the parent has dropped it as
  // well, which the single entry below shows.
  EXPECT_EQ(a.Container->Children, (std::vector<Ref<ILayoutControl>>{second}));
  ASSERT_EQ(a.Parent->Components.size(), 1u);
  EXPECT_EQ(a.Parent->Components[0].first, second);
  EXPECT_EQ(a.Parent->Components[0].second, "CENTER") << "the area's constraint, not its name";

  Ref<ILayoutControl> x = Control(), y = Control();
  a.Manager->AddLayoutComponent(x, "Много");
  a.Manager->AddLayoutComponent(y, "Много");
  // Three: `second` from the single area, plus x and y from the multiple one. Filling one area
  // leaves the other alone.
  EXPECT_EQ(a.Container->Children.size(), 3u);
  EXPECT_EQ(a.Manager->FindArea("Много")->Controls().size(), 2u);
  // The count is compared with this value and not with a fixed number, because the calls above may
  // have asked for layouts already.
  const int layouts = a.Container->Layouts;
  a.Manager->RemoveLayoutComponent(x);
  EXPECT_EQ(a.Container->Layouts, layouts + 1) << "removing re-lays the container out";
  EXPECT_EQ(a.Manager->FindArea("Много")->Controls(), (std::vector<Ref<ILayoutControl>>{y}));
  EXPECT_EQ(std::count(a.Container->Children.begin(), a.Container->Children.end(), x), 0);
  EXPECT_TRUE(std::none_of(a.Parent->Components.begin(), a.Parent->Components.end(),
                           [&](const auto& c) { return c.first == x; }));
  // A control in no area changes nothing.
  a.Manager->RemoveLayoutComponent(Control());
  // `second` and y remain. The layout count below also stays put: a control found in no area
  // causes no layout.
  EXPECT_EQ(a.Container->Children.size(), 2u);
  EXPECT_EQ(a.Container->Layouts, layouts + 1);
}

TEST(AreaLayoutManagerTest, OffsetsAboveZeroAreAddedToTheAlignments) {
  struct TCase {
    double OffsetX, OffsetY, ExpectedX, ExpectedY;
  };
  // From the initial 0.5, an X offset of 2.5 gives 3.0 and a Y offset of 1 gives 1.5, neither
  // being cut off at 1. Offsets of 0 and -1 leave 0.5 as it is, so a negative offset is ignored
  // and not subtracted.
  for (const TCase& c : {TCase{2.5, 0, 3.0, 0.5}, TCase{0, 1, 0.5, 1.5}, TCase{-1, -1, 0.5, 0.5}}) {
    // The X offset is different in each case, so it is enough to tell which one failed.
    SCOPED_TRACE(c.OffsetX);
    TAreas a;
    a.Manager->AddArea("Кнопки", true, "", a.Target(), c.OffsetX, c.OffsetY);
    Ref<ILayoutControl> control = Control();
    a.Manager->AddLayoutComponent(control, "Кнопки");
    EXPECT_DOUBLE_EQ(control->GetAlignmentX(), c.ExpectedX);
    EXPECT_DOUBLE_EQ(control->GetAlignmentY(), c.ExpectedY);
  }
}

TEST(AreaLayoutManagerTest, NamesMatchInAnyLetterCaseAndAnUnknownNameChangesNothing) {
  TAreas a;
  // A Cyrillic name in mixed case, then asked for in lower and upper case: folding ASCII letters
  // alone would not find it.
  a.Manager->AddArea("ОбластьКнопок", true, "SOUTH", a.Target(), 0, 0);
  Ref<ILayoutControl> control = Control();
  a.Manager->AddLayoutComponent(control, "областькнопок");
  EXPECT_EQ(a.Manager->FindArea("ОБЛАСТЬКНОПОК")->Controls().size(), 1u);
  // The name has to be resolved before anything is touched. After the error the container, the
  // parent and the number of layouts must be what they were.
  const int layouts = a.Container->Layouts;
  try {
    a.Manager->AddLayoutComponent(Control(), "X");
    ADD_FAILURE() << "no error";
  } catch (const EBaseException& e) {
    // The whole message is compared, including the requested name at its end.
    EXPECT_STREQ(e.what(), "TAreaLayoutManager.AddLayoutControl: не найдена область с именем: X");
  }
  EXPECT_EQ(a.Container->Children.size(), 1u);
  EXPECT_EQ(a.Parent->Components.size(), 1u);
  EXPECT_EQ(a.Container->Layouts, layouts);
}

TEST(AreaLayoutManagerTest, ReAddingAnAreaRemovesItsControlsAndInvalidatingKeepsTheAreas) {
  TAreas a;
  a.Manager->AddArea("Данные", true, "CENTER", a.Target(), 0, 0);
  Ref<ILayoutControl> first = Control(), second = Control();
  a.Manager->AddLayoutComponent(first, "Данные");
  a.Manager->AddLayoutComponent(second, "Данные");
  // The same name in another case, so it replaces the area and does not stand beside it. Both
  // controls leave the container and the parent, and the one area left carries the new constraint.
  a.Manager->AddArea("данные", false, "WEST", a.Target(), 0, 0);
  EXPECT_TRUE(a.Container->Children.empty());
  EXPECT_TRUE(a.Parent->Components.empty());
  ASSERT_EQ(a.Manager->Areas().size(), 1u);
  EXPECT_EQ(a.Manager->Areas()[0]->Constraint(), "WEST");

  a.Manager->AddLayoutComponent(first, "Данные");
  // Invalidation takes the controls out but keeps the area with its constraint, so `second` can be
  // added below without a new AddArea and still reaches the parent as "WEST".
  a.Manager->InvalidateLayout(a.Target());
  EXPECT_EQ(a.Parent->Invalidations, 1) << "passed to the parent first";
  EXPECT_TRUE(a.Container->Children.empty());
  ASSERT_TRUE(a.Manager->FindArea("Данные"));
  a.Manager->AddLayoutComponent(second, "Данные");
  EXPECT_EQ(a.Container->Children, (std::vector<Ref<ILayoutControl>>{second}));
  EXPECT_EQ(a.Parent->Components[0].second, "WEST");

  a.Manager->RemoveArea("ДАННЫЕ");
  EXPECT_TRUE(a.Container->Children.empty());
  EXPECT_FALSE(a.Manager->FindArea("Данные"));
  // Passes when nothing is thrown: removing an unknown area is allowed, whereas adding a control
  // to one is an error.
  a.Manager->RemoveArea("Нет");  // nothing to remove
}

TEST(AreaLayoutManagerTest, AnAreaOfTheManagersOwnContainerUsesTheParentAndANestedOneItsOwn) {
  TAreas a;
  auto nested = MakeRef<TFakeContainer>();
  auto nestedManager = MakeRef<TRecordingManager>();
  nested->SetLayout(nestedManager);
  a.Manager->AddArea("Верх", true, "NORTH", a.Target(), 0, 0);
  a.Manager->AddArea("Внутри", true, "EAST", nested, 0, 0);
  // The manager of this container is the area manager itself. Handing the control back to it with
  // "NORTH" would make it search for an area of that name, so the area uses the parent.
  EXPECT_EQ(a.Manager->FindArea("Верх")->Manager(), Ref<ILayoutManager>(a.Parent));
  EXPECT_EQ(a.Manager->FindArea("Внутри")->Manager(), Ref<ILayoutManager>(nestedManager));
  Ref<ILayoutControl> top = Control(), inside = Control();
  a.Manager->AddLayoutComponent(top, "Верх");
  a.Manager->AddLayoutComponent(inside, "Внутри");
  // The control goes to the area's own container, not to the one the area manager lays out.
  EXPECT_EQ(nested->Children, (std::vector<Ref<ILayoutControl>>{inside}));
  EXPECT_EQ(nestedManager->Components.size(), 1u);
  EXPECT_EQ(a.Parent->Components.size(), 1u) << "never given to the area manager itself";
}

TEST(AreaLayoutManagerTest, TheForwardingBaseAnswersWithoutAParentAndNewInstancesAreEmpty) {
  auto manager = MakeRef<TAreaLayoutManager>();
  auto container = MakeRef<TFakeContainer>();
  EXPECT_DOUBLE_EQ(manager->GetLayoutAlignmentX(container), 0.5);
  EXPECT_DOUBLE_EQ(manager->GetLayoutAlignmentY(container), 0.5);
  EXPECT_FALSE(manager->MinimumLayoutSize(container));
  EXPECT_FALSE(manager->PreferredLayoutSize(container));
  EXPECT_FALSE(manager->MaximumLayoutSize(container));
  // With no parent to pass them to, both calls must simply do nothing; the check is that neither
  // throws.
  manager->InvalidateLayout(container);
  manager->LayoutContainer(container);

  auto parent = MakeRef<TRecordingManager>();
  manager->SetParentManager(parent);
  // 0.5 is both the answer without a parent and the fake's starting value, so a different number
  // is needed to show that the parent was asked.
  container->SetAlignmentX(0.25);
  EXPECT_DOUBLE_EQ(manager->GetLayoutAlignmentX(container), 0.25) << "the parent's answer";
  EXPECT_EQ(manager->PreferredLayoutSize(container)->Get_Width(), 30);
  manager->LayoutContainer(container);
  EXPECT_EQ(parent->Placings, 1);
  // Gives the original an area and, with the parent set above, state that a new instance must not
  // take over. The same name is therefore unknown to `fresh` and adding to it throws.
  manager->AddArea("А", false, "", container, 0, 0);
  Ref<IAreaLayoutManager> fresh = Supports<IAreaLayoutManager>(manager->NewInstance());
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(fresh->GetParentManager());
  EXPECT_THROW(fresh->AddLayoutComponent(Control(), "А"), EBaseException);
}

TEST(AreaLayoutManagerTest, AManagerEndingTakesItsAreasControlsOutOfTheirContainer) {
  auto container = MakeRef<TFakeContainer>();
  auto parent = MakeRef<TRecordingManager>();
  {
    // The container is never given this manager through SetLayout, so the local reference is what
    // keeps it alive and the end of the block ends it. The container and the parent are held
    // outside to be examined afterwards.
    auto manager = MakeRef<TAreaLayoutManager>(Ref<ILayoutManager>(parent));
    manager->AddArea("А", true, "C", container, 0, 0);
    manager->AddLayoutComponent(Control(), "А");
    EXPECT_EQ(container->Children.size(), 1u);
  }
  EXPECT_TRUE(container->Children.empty());
  EXPECT_TRUE(parent->Components.empty());
}

TEST(LayoutManagerTest, NamedParametersAreACommaTextOfNameValueItems) {
  TRecordingManager manager;
  // Commas separate the items. The second is quoted as a whole, name included, because its value
  // contains a comma; the third has a name and an empty value.
  manager.SetContextParams("Отступ=4,\"Заголовок=Левая, правая\",пусто=");
  EXPECT_EQ(manager.ContextParam("Отступ"), "4");
  // Parameter names match in any letter case, as area names do.
  EXPECT_EQ(manager.ContextParam("отступ"), "4");
  EXPECT_EQ(manager.ContextParam("Заголовок"), "Левая, правая");
  EXPECT_EQ(manager.ContextParam("пусто"), "");
  // A missing name answers like an empty value, so a caller cannot tell the two apart by the
  // result.
  EXPECT_EQ(manager.ContextParam("Нет"), "");
  // A new text replaces the earlier parameters and does not add to them, so the 4 is gone.
  manager.SetContextParams("");
  EXPECT_EQ(manager.ContextParam("Отступ"), "");
}

}  // namespace
