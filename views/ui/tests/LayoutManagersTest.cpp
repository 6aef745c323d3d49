// The border, tool-bar and cool-bar layouts on real widgets, offscreen: which child each border
// takes, the preferred size, the order of tool buttons with their dividers, a vertical bar's
// button size, the rows of cool bands, the containers of a wrong class; and the four managers
// served by "System.Layouts" of the running system, registered by the views library's row.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLayout>
#include <map>
#include <memory>

#include "layer-runtime/testing/TestProject.h"
#include "platform/core/GlobalVars.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/StdControls.h"
#include "views/ViewRegistries.h"
#include "views/ui/BorderLayout.h"
#include "views/ui/CoolBarLayout.h"
#include "views/ui/LayoutControl.h"
#include "views/ui/LayoutManagersRegistration.h"
#include "views/ui/SplitPane.h"
#include "views/ui/ToolBarLayout.h"
#include "views/ui/ViewKinds.h"

namespace {

using Ucontrolclasses::ControlAlign;
using Ucontrolclasses::CreateControl;

//! A container of a class, 400 x 300 (a panel without bevels, as the default control source
//! makes it), with its layout item, and children made into it.
struct TContainer {
  // The bevel is taken off a panel so that its children can fill the full 400 x 300, which the
  // expected rectangles count on. For the bar classes the cast gives null and the step is skipped.
  explicit TContainer(const char* className = "TPanel")
      : Widget(CreateControl(className, nullptr, nullptr)) {
    if (auto* panel = qobject_cast<TPanel*>(Widget.get())) panel->SetBevelOuter(TPanel::bvNone);
    Widget->resize(400, 300);
    Widget->show();
    Item = Supports<ILayoutContainer>(Ulayoutcontrol::LayoutItemOf(Widget.get(), true));
  }
  //! A child named `name` with a preferred size, at a place of its own.
  Ref<ILayoutControl> Child(const char* name, int width, int height,
                            const char* className = "TPanel") {
    // The container's widget is the parent and so owns the child; the tests keep only its layout
    // item.
    QWidget* child = CreateControl(className, nullptr, Widget.get());
    child->setObjectName(name);
    // These bounds serve as a mark: no expected placing equals them, so a child still found there
    // was not moved by the layout.
    child->setGeometry(7, 9, 11, 13);
    Ref<ILayoutControl> item = Ulayoutcontrol::LayoutItemOf(child);
    // The size is changed through the object the item returns, so a later change through the same
    // getter reaches the layout as well.
    item->GetPreferredSize()->Set_Width(width);
    item->GetPreferredSize()->Set_Height(height);
    return item;
  }
  // Widget must stay before Item, because the constructor makes the item from it; in destruction
  // the item's reference goes first and the widget with its children after it.
  std::unique_ptr<QWidget> Widget;
  Ref<ILayoutContainer> Item;
};

// Geometry is relative to the parent, so (0, 0) is the container's top left corner.
QRect Bounds(const Ref<ILayoutControl>& item) {
  return item->GetControl()->geometry();
}

TEST(BorderLayoutTest, EachBorderTakesTheChildItsConstraintsChoose) {
  struct TCase {
    const char* Name;
    // A vector keeps the order in which the children are added, which decides the first case: of
    // two NORTH children the later one wins.
    std::vector<std::pair<const char*, const char*>> Children;  // name, constraint
    bool RightToLeft;
    const char* Hidden;  // a child hidden before the placing
    std::vector<std::pair<const char*, QRect>> Placed;
    std::vector<const char*> NotPlaced;
  };
  const QRect unplaced(7, 9, 11, 13);
  // Each child prefers 70 x 20. With five borders, north and south take the full width and 20 of
  // the height each, leaving 300 - 40 = 260 for the middle row. East starts at 400 - 70 = 330, and
  // the centre is 400 - 140 = 260 wide.
  const TCase cases[] = {
      {"a second NORTH replaces the first",
       {{"n1", "NORTH"}, {"n2", "NORTH"}},
       false,
       nullptr,
       {{"n2", QRect(0, 0, 400, 20)}},
       {"n1"}},
      {"\"\" takes the centre",
       {{"top", "NORTH"}, {"mid", ""}},
       false,
       nullptr,
       {{"top", QRect(0, 0, 400, 20)}, {"mid", QRect(0, 20, 400, 280)}},
       {}},
      {"left to right: BEFORE_LINE_BEGINS holds the west border",
       {{"west", "WEST"}, {"first", "BEFORE_LINE_BEGINS"}},
       false,
       nullptr,
       {{"first", QRect(0, 0, 70, 300)}},
       {"west"}},
      {"right to left: WEST at the west, BEFORE_LINE_BEGINS at the east",
       {{"west", "WEST"}, {"first", "BEFORE_LINE_BEGINS"}},
       true,
       nullptr,
       {{"west", QRect(0, 0, 70, 300)}, {"first", QRect(330, 0, 70, 300)}},
       {}},
      {"a hidden BEFORE_FIRST_LINE holds the top empty",
       {{"north", "NORTH"}, {"line", "BEFORE_FIRST_LINE"}, {"mid", "CENTER"}},
       false,
       "line",
       {{"mid", QRect(0, 0, 400, 300)}},
       {"north"}},
      {"a hidden NORTH gives way to a visible BEFORE_FIRST_LINE",
       {{"north", "NORTH"}, {"line", "before_first_line"}},
       false,
       "north",
       {{"line", QRect(0, 0, 400, 20)}},
       {}},
      {"all five borders",
       {{"n", "NORTH"}, {"s", "SOUTH"}, {"e", "EAST"}, {"w", "WEST"}, {"c", "CENTER"}},
       false,
       nullptr,
       {{"n", QRect(0, 0, 400, 20)},
        {"s", QRect(0, 280, 400, 20)},
        {"e", QRect(330, 20, 70, 260)},
        {"w", QRect(0, 20, 70, 260)},
        {"c", QRect(70, 20, 260, 260)}},
       {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TContainer container;
    if (c.RightToLeft) container.Widget->setLayoutDirection(Qt::RightToLeft);
    auto layout = MakeRef<TBorderLayout>();
    // The keys are strings, not pointers, so the names in Placed and NotPlaced find the children
    // by their text.
    std::map<std::string, Ref<ILayoutControl>> children;
    for (const auto& [name, constraint] : c.Children) {
      // The same preferred size for all children makes the rectangles depend only on the border: a
      // top child uses the 20, a side child the 70.
      children[name] = container.Child(name, 70, 20);
      container.Item->Add(children[name]);
      layout->AddLayoutComponent(children[name], constraint);
    }
    // The null check must come first, since a std::string key cannot be made from a null pointer.
    // A hidden child is in neither list of its case, so nothing is claimed about its bounds.
    if (c.Hidden) children[c.Hidden]->GetControl()->hide();
    // The layout is not set on the container, so this direct call is the placing under test and it
    // comes after the hiding.
    layout->LayoutContainer(container.Item);
    for (const auto& [name, bounds] : c.Placed) {
      EXPECT_EQ(Bounds(children[name]), bounds) << name;
      // Docking is checked along with the bounds: a placed child has an alignment, while one that
      // lost its border stays at alNone.
      EXPECT_NE(ControlAlign(children[name]->GetControl()), alNone) << name;
    }
    for (const char* name : c.NotPlaced) {
      EXPECT_EQ(Bounds(children[name]), unplaced) << name;
      EXPECT_EQ(ControlAlign(children[name]->GetControl()), alNone) << name;
    }
    EXPECT_TRUE(container.Widget->updatesEnabled()) << "painting is back after the placing";
  }
}

TEST(BorderLayoutTest, AChildNoLongerPlacedLeavesTheDockingAndTheContainerFollowsItsSize) {
  TContainer container;
  // Here the layout is set on the container, which lets DoLayout and the later resize reach it
  // without a direct call.
  container.Item->SetLayout(MakeRef<TBorderLayout>());
  Ref<ILayoutManager> layout = container.Item->GetLayout();
  Ref<ILayoutControl> top = container.Child("top", 50, 30);
  Ref<ILayoutControl> mid = container.Child("mid", 50, 30);
  container.Item->Add(top);
  container.Item->Add(mid);
  layout->AddLayoutComponent(top, "NORTH");
  layout->AddLayoutComponent(mid, "CENTER");
  container.Item->DoLayout();
  // The top child keeps its height of 30 and the centre takes the rest: 300 - 30 = 270 here, and
  // 100 - 30 = 70 after the resize.
  EXPECT_EQ(Bounds(mid), QRect(0, 30, 400, 270));
  // The container's resizing lays it out again.
  container.Widget->resize(200, 100);
  EXPECT_EQ(Bounds(mid), QRect(0, 30, 200, 70));
  // The top child leaves the manager: it is docked no more, the centre takes the whole.
  layout->RemoveLayoutComponent(top);
  container.Item->DoLayout();
  // The child was removed from the manager but not from the container. Its old docking must be
  // cleared all the same, or it would go on taking the top 30 pixels from the centre.
  EXPECT_EQ(ControlAlign(top->GetControl()), alNone);
  EXPECT_EQ(Bounds(mid), QRect(0, 0, 200, 100));
}

TEST(BorderLayoutTest, PreferredSizeAndAnUnknownConstraint) {
  TContainer container;
  auto layout = MakeRef<TBorderLayout>();
  // The size is fetched once, before there are children, and the later checks read this same
  // object. It has to follow the manager's slots, not hold the numbers of the moment it was asked
  // for.
  Ref<TDimension> size = layout->PreferredLayoutSize(container.Item);
  EXPECT_EQ(size->Get_Width(), 0);
  EXPECT_EQ(size->Get_Height(), 0);
  Ref<ILayoutControl> north = container.Child("north", 100, 20);
  layout->AddLayoutComponent(north, "NORTH");
  // Read again whenever asked: only the north slot counts, and only its height.
  EXPECT_EQ(size->Get_Width(), 0);
  EXPECT_EQ(size->Get_Height(), 20);
  Ref<ILayoutControl> west = container.Child("west", 30, 40);
  layout->AddLayoutComponent(west, "WEST");
  // The width comes from the west child, 30, and the height from the north one, 20. The north
  // child's width of 100 and the west child's height of 40 do not count, though both are larger.
  EXPECT_EQ(size->Get_Width(), 30);
  EXPECT_EQ(size->Get_Height(), 20);
  try {
    // The exception must leave the slots untouched: the checks after the catch find north and west
    // as before, the centre still empty and the width still 30.
    layout->AddLayoutComponent(container.Child("x", 1, 1), "MIDDLE");
    ADD_FAILURE() << "an unknown constraint was taken";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(),
                 "TBorderLayout.AddLayoutComponent: Не могу добавить элеамент раскладки, "
                 "неизвестное ограничение \"MIDDLE\"");
  }
  EXPECT_EQ(layout->Slot(TBorderLayout::bsNorth), north);
  EXPECT_EQ(layout->Slot(TBorderLayout::bsWest), west);
  EXPECT_EQ(layout->Slot(TBorderLayout::bsCenter), nullptr);
  EXPECT_EQ(size->Get_Width(), 30);
  layout->InvalidateLayout(container.Item);
  // The size object obtained at the start drops from 20 to 0, so InvalidateLayout shows through it
  // at once, without a new request.
  EXPECT_EQ(size->Get_Height(), 0);
}

//! The widgets of a tool bar's shown buttons, left to right (top to bottom).
std::vector<QWidget*> ShownButtons(QToolBar& bar) {
  QApplication::processEvents();
  bar.layout()->activate();
  std::vector<QWidget*> shown;
  // The bar's own order of actions is the order of display. A widget in a QToolBar is shown or
  // hidden through its action, so visibility is asked of the action.
  for (QAction* action : bar.actions())
    if (action->isVisible()) shown.push_back(bar.widgetForAction(action));
  return shown;
}

TEST(ToolBarLayoutTest, ButtonsFollowTheirAlignmentWithDividersWhereAsked) {
  TContainer container("TToolBar");
  // The class name given to the container above is what makes this static cast valid; the two must
  // be changed together.
  auto* bar = static_cast<TToolBar*>(container.Widget.get());
  auto layout = MakeRef<TToolBarLayout>();
  container.Item->SetLayout(layout);
  // The horizontal alignment serves as the sort key of a button, so values beyond 1 are used here.
  // It is set before the button reaches the manager.
  auto button = [&](const char* name, double x, const char* constraint) {
    Ref<ILayoutControl> item = container.Child(name, 40, 20, "TToolButton");
    item->SetAlignmentX(x);
    container.Item->Add(item);
    layout->AddLayoutComponent(item, constraint);
    return item->GetControl();
  };
  // Added as first (2), second (1), third (1), the buttons must show as second, third, first: the
  // smaller key goes ahead, and equal keys keep the order of adding.
  QWidget* first = button("first", 2, "");
  QWidget* second = button("second", 1, "");
  QWidget* third = button("third", 1, "");
  // The constraint words are taken in lower or mixed case. A divider is named after its button
  // with "_divider" added, and stands before or after it as the word says.
  QWidget* knopka = button("knopka", 3, "divider_before");
  QWidget* last = button("last", 4, "Divider_After");
  container.Item->DoLayout();
  std::vector<QWidget*> shown = ShownButtons(*bar);
  // Five buttons and two dividers.
  ASSERT_EQ(shown.size(), 7u);
  EXPECT_EQ(shown[0], second);
  EXPECT_EQ(shown[1], third);
  EXPECT_EQ(shown[2], first);
  EXPECT_EQ(shown[3]->objectName(), "knopka_divider");
  EXPECT_EQ(Ucontrolclasses::GetControlProperty(shown[3], "Style").AsInteger(),
            TToolButton::tbsDivider);
  EXPECT_EQ(shown[4], knopka);
  EXPECT_EQ(shown[5], last);
  EXPECT_EQ(shown[6]->objectName(), "last_divider");
  // The bar shows them in that order, each at its preferred width (a divider at 8).
  for (size_t i = 1; i < shown.size(); ++i) EXPECT_LT(shown[i - 1]->x(), shown[i]->x()) << i;
  EXPECT_EQ(shown[0]->width(), 40);
  EXPECT_EQ(shown[3]->width(), 8);
  // A button that leaves the manager leaves the bar's row at the next placing.
  layout->RemoveLayoutComponent(Ulayoutcontrol::LayoutItemOf(first));
  container.Item->DoLayout();
  shown = ShownButtons(*bar);
  EXPECT_EQ(std::find(shown.begin(), shown.end(), first), shown.end());
  // One less than before: the removed button had no divider, so both dividers stay.
  EXPECT_EQ(shown.size(), 6u);
}

TEST(ToolBarLayoutTest, AVerticalBarGivesEveryButtonItsButtonSize) {
  TContainer container("TToolBar");
  auto* bar = static_cast<TToolBar*>(container.Widget.get());
  // Docking the bar to the left is what makes it vertical; the orientation itself is never set
  // here, only checked after the placing.
  Ucontrolclasses::SetControlAlign(bar, alLeft);
  bar->SetButtonWidth(30);
  bar->SetButtonHeight(25);
  auto layout = MakeRef<TToolBarLayout>();
  container.Item->SetLayout(layout);
  for (const char* name : {"a", "b", "c"}) {
    // The preferred size of 60 x 40 differs from the bar's 30 x 25 on purpose, so the check below
    // shows that a vertical bar ignores what its buttons prefer.
    Ref<ILayoutControl> item = container.Child(name, 60, 40, "TToolButton");
    container.Item->Add(item);
    layout->AddLayoutComponent(item, "");
  }
  container.Item->DoLayout();
  EXPECT_EQ(bar->orientation(), Qt::Vertical);
  std::vector<QWidget*> shown = ShownButtons(*bar);
  ASSERT_EQ(shown.size(), 3u);
  for (QWidget* button : shown)
    EXPECT_EQ(button->size(), QSize(30, 25)) << button->objectName().toStdString();
  EXPECT_LT(shown[0]->y(), shown[1]->y());
}

TEST(ToolBarLayoutTest, ABarAtTheTopOfAFormKeepsItsHeightAndFollowsItsButtons) {
  TContainer form;
  form.Item->SetLayout(MakeRef<TBorderLayout>());
  // Two layouts are nested here: the bar is an item of the form's border layout and at the same
  // time a container with a layout of its own. The form's widget owns the bar.
  Ref<ILayoutControl> barItem = Ulayoutcontrol::LayoutItemOf(
      CreateControl("TToolBar", nullptr, form.Widget.get()), /*container=*/true);
  auto* bar = static_cast<TToolBar*>(barItem->GetControl());
  auto tools = MakeRef<TToolBarLayout>();
  Supports<ILayoutContainer>(barItem)->SetLayout(tools);
  // Unlike TContainer::Child, this sets no preferred size, so the heights come from the buttons
  // and the bar themselves.
  auto addButton = [&](const char* name) {
    QWidget* button = CreateControl("TToolButton", nullptr, bar);
    button->setObjectName(name);
    Ref<ILayoutControl> item = Ulayoutcontrol::LayoutItemOf(button);
    Supports<ILayoutContainer>(barItem)->Add(item);
    tools->AddLayoutComponent(item, "");
    return item;
  };
  Ref<ILayoutControl> first = addButton("first");
  addButton("second");
  Ref<ILayoutControl> centre = form.Child("centre", 50, 50);
  for (const auto& [item, constraint] :
       {std::pair{barItem, "NORTH"}, std::pair{centre, "CENTER"}}) {
    form.Item->Add(item);
    form.Item->GetLayout()->AddLayoutComponent(item, constraint);
  }
  form.Item->DoLayout();
  // The heights after the first placing are the reference. They depend on the style, so they are
  // measured, not written as numbers.
  const int barHeight = bar->height();
  const int buttonHeight = first->GetControl()->height();
  // The bar is sized from its buttons and the buttons from the bar: resizing the form many times
  // must neither grow nor shrink either.
  for (int i = 0; i < 20; ++i) {
    // The size changes by one pixel per round because Qt sends no resize event for an unchanged
    // size. A height that crept by a pixel with each placing would fail within the first rounds
    // instead of hiding in one comparison.
    form.Widget->resize(400 + i, 300 + i);
    ASSERT_EQ(bar->height(), barHeight) << "resize " << i;
    ASSERT_EQ(first->GetControl()->height(), buttonHeight) << "resize " << i;
    // The centre must begin exactly where the bar ends, so the form's layout and the bar agree on
    // the height.
    ASSERT_EQ(Bounds(centre).top(), barHeight) << "resize " << i;
  }
  // A placing with nothing changed leaves the bar alone; a new width or a new button shows at
  // the next one.
  first->GetPreferredSize()->Set_Width(61);
  addButton("third");
  form.Widget->resize(410, 300);
  std::vector<QWidget*> shown = ShownButtons(*bar);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[2]->objectName(), "third");
  EXPECT_EQ(shown[0]->width(), 61);
  EXPECT_EQ(bar->height(), barHeight);
}

TEST(ToolBarLayoutTest, ContainersOfAnotherClassAreRefused) {
  struct TCase {
    Ref<ILayoutManager> Layout;
    const char* Expected;
  };
  // Each of these managers works on one class of widget, named beside it, and a plain panel is
  // wrong for all three.
  const TCase cases[] = {{MakeRef<TToolBarLayout>(), "TToolBar"},
                         {MakeRef<TCoolBarLayout>(), "TCoolBar"},
                         {MakeRef<TSplitPaneLayout>(), "TSplitPane"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Expected);
    TContainer panel("TPanel");
    try {
      c.Layout->LayoutContainer(panel.Item);
      ADD_FAILURE() << "a panel was laid out";
    } catch (const EInvalidCast& e) {
      // Only the part naming the two classes is searched for, for example "TPanel не является
      // TToolBar", so other text around it does not matter.
      EXPECT_NE(std::string(e.what()).find(std::string("TPanel не является ") + c.Expected),
                std::string::npos)
          << e.what();
    }
  }
}

TEST(CoolBarLayoutTest, ABreakOrAVerticalAlignmentOfOneStartsARowOfBands) {
  TContainer container("TCoolBar");
  auto* bar = static_cast<TCoolBar*>(container.Widget.get());
  auto layout = MakeRef<TCoolBarLayout>();
  container.Item->SetLayout(layout);
  // The default vertical alignment of 0.5 starts no row; a band breaks either through its
  // constraint or through an alignment of 1.
  auto add = [&](const char* name, const char* constraint, double alignmentY) {
    Ref<ILayoutControl> item = container.Child(name, 80, 20);
    item->SetAlignmentY(alignmentY);
    container.Item->Add(item);
    layout->AddLayoutComponent(item, constraint);
    return item->GetControl();
  };
  QWidget* a = add("a", "", 0.5);
  QWidget* b = add("b", "BREAK_LAYOUT", 0.5);
  QWidget* d = add("d", "break_layout", 0.5);  // compared exactly: no break
  QWidget* c = add("c", "", 1.0);
  container.Item->DoLayout();
  ASSERT_EQ(bar->BandCount(), 4);
  // Bands follow the order of adding, a, b, d, c. The breaks at b and c give three rows: a alone,
  // then b and d side by side, then c.
  const std::vector<QWidget*> controls = {a, b, d, c};
  const bool breaks[] = {false, true, false, true};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(bar->Bands(i)->Control(), controls[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(bar->Bands(i)->Break(), breaks[i]) << i;
  }
  const QRect ra = bar->Bands(0)->geometry(), rb = bar->Bands(1)->geometry(),
              rd = bar->Bands(2)->geometry(), rc = bar->Bands(3)->geometry();
  // Only relations between the bands are checked, since their exact heights and widths depend on
  // the style.
  EXPECT_GT(rb.y(), ra.y());
  EXPECT_EQ(rd.y(), rb.y());
  EXPECT_GT(rd.x(), rb.x());
  EXPECT_GT(rc.y(), rd.y());
  // Laid out again: the bands are made anew, the controls not duplicated.
  container.Item->DoLayout();
  // A second placing that added bands to the old ones would give 8 here instead of 4.
  EXPECT_EQ(bar->BandCount(), 4);
  EXPECT_EQ(bar->Bands(3)->Control(), c);
}

TEST(LayoutManagersTest, NewInstanceGivesAnEmptyManagerOfTheClass) {
  TContainer container;
  Ref<ILayoutControl> child = container.Child("child", 10, 10);
  auto border = MakeRef<TBorderLayout>();
  // The original is given a child first, so an instance that copied its contents would be noticed.
  border->AddLayoutComponent(child, "NORTH");
  Ref<ILayoutManager> fresh = border->NewInstance();
  auto* freshBorder = dynamic_cast<TBorderLayout*>(fresh.get());
  ASSERT_TRUE(freshBorder);
  EXPECT_EQ(freshBorder->Slot(TBorderLayout::bsNorth), nullptr);
  auto tools = MakeRef<TToolBarLayout>();
  tools->AddLayoutComponent(child, "");
  // The reference is kept in a variable because the pointer taken from it below does not own the
  // manager; a temporary would free it before the checks.
  Ref<ILayoutManager> freshToolsRef = tools->NewInstance();
  auto* freshTools = dynamic_cast<TToolBarLayout*>(freshToolsRef.get());
  ASSERT_TRUE(freshTools);
  EXPECT_TRUE(freshTools->Controls().empty());
  Ref<ILayoutManager> freshCool = MakeRef<TCoolBarLayout>()->NewInstance();
  EXPECT_TRUE(dynamic_cast<TCoolBarLayout*>(freshCool.get()));
}

//! The running system of this program (one start-up for the cases that need it).
class LayoutRegistrationTest : public TLayersManagerFixture {};

TEST_F(LayoutRegistrationTest, TheRunningSystemServesTheFourManagersAndTheSplitPaneKind) {
  // The views library's row ran when the program loaded it, before the start-up made
  // "System.Layouts": the registry the start-up made has the four managers.
  Ref<ILayoutFactory> layouts = Supports<ILayoutFactory>(
      Uglobalvars::ObjectFactory()->GetChild(Uviewregistries::kLayoutsFactoryName));
  ASSERT_TRUE(layouts);
  struct TRow {
    const char* Name;
    // The lambdas in the table capture nothing, so they convert to plain function pointers, and
    // each row can carry the check for its own class.
    bool (*IsOfClass)(ILayoutManager*);
  };
  const TRow rows[] = {
      {Ulayoutmanagers::kBorderLayoutName,
       [](ILayoutManager* m) { return dynamic_cast<TBorderLayout*>(m) != nullptr; }},
      {Ulayoutmanagers::kToolBarLayoutName,
       [](ILayoutManager* m) { return dynamic_cast<TToolBarLayout*>(m) != nullptr; }},
      {Ulayoutmanagers::kCoolBarLayoutName,
       [](ILayoutManager* m) { return dynamic_cast<TCoolBarLayout*>(m) != nullptr; }},
      {Ulayoutmanagers::kSplitPaneLayoutName,
       [](ILayoutManager* m) { return dynamic_cast<TSplitPaneLayout*>(m) != nullptr; }},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    Ref<ILayoutManager> one = layouts->GetLayoutManager(row.Name);
    Ref<ILayoutManager> two = layouts->GetLayoutManager(row.Name);
    ASSERT_TRUE(one && two);
    EXPECT_TRUE(row.IsOfClass(one.get()));
    // Both managers are still held here, so different pointers really mean two objects; had the
    // first been freed, the second could have reused its address.
    EXPECT_NE(one, two) << "a fresh manager per request";
  }
  // The split pane is a control class and a view kind with the composite adapter.
  const Uviewkinds::TViewKind* kind = Uviewkinds::FindViewKind(Ulayoutmanagers::kSplitPaneViewName);
  // The kind is looked up by name and may be null, so the test stops here before the lines that
  // dereference it.
  ASSERT_TRUE(kind);
  EXPECT_EQ(kind->ControlClass, "TSplitPane");
  Ref<TControlView> view = Uviewkinds::CreateViewOfKind(*kind);
  // The view made from the kind is checked on both sides: the adapter's class, and the widget it
  // holds.
  EXPECT_TRUE(dynamic_cast<TControlCompositeView*>(view.get()));
  EXPECT_TRUE(qobject_cast<TSplitPane*>(view->GetControl()));
}

}  // namespace
