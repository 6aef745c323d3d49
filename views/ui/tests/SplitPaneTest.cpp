// The split pane on real widgets, offscreen: the bar of a new pane, the button's directions and
// hit test, collapsing and restoring by the button (at once and animated with a test clock),
// dragging the bar (kept inside its range, cancelled when the application goes inactive, refused
// while an animation runs), a pane destroyed while its bar is animated, and the split-pane layout.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>

#include "platform/ui/ControlClasses.h"
#include "views/ui/LayoutControl.h"
#include "views/ui/SplitPane.h"

namespace {

using Ucontrolclasses::CreateControl;

//! A clock whose passes take 5 ms: every second reading is 5 ms later.
class TFiveMsPerPass : public TInterfacedObject, public virtual IClock {
 public:
  double NowMs() override { return 5.0 * ((reads_++ + 1) / 2); }

 private:
  long long reads_ = 0;
};

//! A stacked pane 200 x 300 (first control on top, 120 high, the second the main one) with a
//! shown button on a 9-pixel bar.
struct TStackedPane {
  explicit TStackedPane(int firstHeight = 120, bool slow = false) {
    Pane.reset(static_cast<TSplitPane*>(CreateControl("TSplitPane", nullptr, nullptr)));
    Pane->resize(200, 300);
    Pane->show();
    First = CreateControl("TPanel", nullptr, nullptr);
    Second = CreateControl("TPanel", nullptr, nullptr);
    First->resize(200, firstHeight);
    Pane->SetShowButton(true);
    Pane->SetMainSide(1);
    Pane->SetOrientation(TSplitPane::VerticalOrientation);
    Pane->SetLeftControl(First);
    Pane->SetRightControl(Second);
    Panel = Pane->SplitPanel();
    Panel->resize(200, 9);
    Ucontrolclasses::RealignChildren(Pane.get());
    Panel->SetSlowResize(slow);
    Button().SetVisible(true);
  }
  TSplitButton& Button() { return Panel->SplitButton(); }
  //! A click by code, as the grid and detail controllers make it.
  bool Click() {
    const int x = Button().Left(), y = Button().Top();
    const bool down = Button().MouseDown(Qt::LeftButton, {}, x, y);
    const bool up = Button().MouseUp(Qt::LeftButton, {}, x, y);
    return down && up;
  }
  std::unique_ptr<TSplitPane> Pane;
  QWidget* First = nullptr;
  QWidget* Second = nullptr;
  TSplitPanel* Panel = nullptr;
};

TEST(SplitPaneTest, ANewPaneHasItsBarAndTheButtonTakesOnlyDirectionsOfTheBar) {
  TSplitPane pane;
  ASSERT_TRUE(pane.SplitPanel());
  EXPECT_EQ(pane.SplitPanel()->size(), QSize(50, 3));
  EXPECT_EQ(pane.FirstControl(), nullptr);
  TSplitButton& button = pane.SplitPanel()->SplitButton();
  EXPECT_FALSE(button.Visible());
  EXPECT_EQ(button.StoredSize(), -1);
  // A stacked bar: a left triangle does not fit.
  button.SetVector(sbtLeft);
  EXPECT_EQ(button.Vector(), sbtTop);
  EXPECT_EQ(QSize(button.Width(), button.Height()), QSize(18, 7));
  button.SetVector(sbtBottom);
  EXPECT_EQ(button.Vector(), sbtBottom);
  // A side-by-side bar turns the button and its fixed size.
  pane.SplitPanel()->SetSplitType(stHorizontal);
  EXPECT_EQ(pane.SplitPanel()->size(), QSize(3, 50));
  EXPECT_EQ(button.Vector(), sbtLeft);
  EXPECT_EQ(QSize(button.Width(), button.Height()), QSize(7, 18));
  button.SetWidth(40);  // fixed size: ignored
  EXPECT_EQ(button.Width(), 7);
}

TEST(SplitPaneTest, TheHitTestTakesBothBoundsAndAHiddenButtonIsNeverHit) {
  TStackedPane split;
  TSplitButton& button = split.Button();
  button.SetCentered(false);
  button.SetLeft(10);
  button.SetTop(1);
  struct TCase {
    int X, Y;
    bool Hit;
  };
  const TCase cases[] = {{10, 1, true},  {28, 8, true}, {29, 8, false},
                         {28, 9, false}, {9, 1, false}, {10, 0, false}};
  for (const TCase& c : cases) EXPECT_EQ(button.HitTest(c.X, c.Y), c.Hit) << c.X << "," << c.Y;
  // Hidden: the code's click does nothing and answers false twice.
  button.SetVisible(false);
  const int firstHeight = split.First->height();
  EXPECT_FALSE(button.MouseDown(Qt::LeftButton, {}, button.Left(), button.Top()));
  EXPECT_FALSE(button.MouseUp(Qt::LeftButton, {}, button.Left(), button.Top()));
  EXPECT_EQ(button.State(), TSplitButton::bsNormal);
  EXPECT_EQ(split.First->height(), firstHeight);
  EXPECT_EQ(button.Vector(), sbtTop);
}

TEST(SplitPaneTest, TheButtonCollapsesAndRestoresTheControlItPointsTo) {
  TStackedPane split;
  ASSERT_EQ(split.First->height(), 120);
  ASSERT_EQ(split.Button().Vector(), sbtTop);
  ASSERT_TRUE(split.Click());
  EXPECT_EQ(split.First->height(), 0);
  EXPECT_EQ(split.Panel->y(), 0);
  EXPECT_EQ(split.Second->geometry(), QRect(0, 9, 200, 291));
  EXPECT_EQ(split.Button().Vector(), sbtBottom);
  EXPECT_EQ(split.Button().StoredSize(), 120);
  ASSERT_TRUE(split.Click());
  EXPECT_EQ(split.First->height(), 120);
  EXPECT_EQ(split.Panel->y(), 120);
  EXPECT_EQ(split.Second->geometry(), QRect(0, 129, 200, 171));
  EXPECT_EQ(split.Button().Vector(), sbtTop);
  EXPECT_EQ(split.Button().StoredSize(), -1);
  EXPECT_FALSE(Ucontrolclasses::AlignDisabled(split.Pane.get()));
}

TEST(SplitPaneTest, WithoutStoredSizesEachClickMovesByTheWholeControl) {
  TStackedPane split;
  split.Button().SetStoreControlSize(false);
  ASSERT_TRUE(split.Click());
  EXPECT_EQ(split.First->height(), 0);
  EXPECT_EQ(split.Second->height(), 291);
  EXPECT_EQ(split.Button().StoredSize(), -1);
  ASSERT_TRUE(split.Click());  // the whole second control now
  EXPECT_EQ(split.First->height(), 291);
  EXPECT_EQ(split.Second->height(), 0);
  EXPECT_EQ(split.Panel->y(), 291);
}

TEST(SplitPaneTest, AClickWithOneControlOnBothSidesOnlyChangesTheButtonsState) {
  TStackedPane split;
  split.Panel->SetLeftControl(split.First);
  split.Panel->SetRightControl(split.First);
  EXPECT_TRUE(split.Click());
  EXPECT_EQ(split.Button().State(), TSplitButton::bsNormal);
  EXPECT_EQ(split.First->height(), 120);
  EXPECT_EQ(split.Button().Vector(), sbtTop);
  EXPECT_EQ(split.Button().StoredSize(), -1);
}

TEST(SplitPaneTest, DraggingTheBarStaysInItsRangeAndADropAtTheStartStillTells) {
  TStackedPane split;
  split.Panel->SetMinRightConrolSize(20);
  int told = 0;
  split.Panel->OnNewPosition = [&](QObject*) { ++told; };
  const QPoint grip(150, 4);  // on the bar, off the centred button
  ASSERT_FALSE(split.Button().HitTest(grip.x(), grip.y()));
  QTest::mousePress(split.Panel, Qt::LeftButton, {}, grip);
  EXPECT_TRUE(split.Panel->Dragging());
  QTest::mouseRelease(split.Panel, Qt::LeftButton, {}, grip);
  EXPECT_FALSE(split.Panel->Dragging());
  EXPECT_EQ(told, 1);
  EXPECT_EQ(split.First->height(), 120);
  // 30 pixels down.
  QTest::mousePress(split.Panel, Qt::LeftButton, {}, grip);
  QTest::mouseMove(split.Panel, grip + QPoint(0, 30));
  QTest::mouseRelease(split.Panel, Qt::LeftButton, {}, grip + QPoint(0, 30));
  EXPECT_EQ(told, 2);
  EXPECT_EQ(split.First->height(), 150);
  EXPECT_EQ(split.Panel->y(), 150);
  EXPECT_EQ(split.Second->geometry(), QRect(0, 159, 200, 141));
  // Far below the pane: the second control keeps its 20 pixels.
  QTest::mousePress(split.Panel, Qt::LeftButton, {}, grip);
  QTest::mouseRelease(split.Panel, Qt::LeftButton, {}, grip + QPoint(0, 500));
  EXPECT_EQ(split.Second->height(), 20);
  EXPECT_EQ(split.First->height(), 300 - 20 - 9);
  // Far above: the first control ends at nothing, never less.
  QTest::mousePress(split.Panel, Qt::LeftButton, {}, grip);
  QTest::mouseRelease(split.Panel, Qt::LeftButton, {}, grip - QPoint(0, 500));
  EXPECT_EQ(split.First->height(), 0);
  EXPECT_EQ(split.Panel->y(), 0);
}

TEST(SplitPaneTest, TheApplicationGoingInactiveCancelsADrag) {
  TStackedPane split;
  int told = 0;
  split.Panel->OnNewPosition = [&](QObject*) { ++told; };
  const QPoint grip(150, 4);
  QTest::mousePress(split.Panel, Qt::LeftButton, {}, grip);
  ASSERT_TRUE(split.Panel->Dragging());
  emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_FALSE(split.Panel->Dragging());
  QTest::mouseRelease(split.Panel, Qt::LeftButton, {}, grip + QPoint(0, 40));
  EXPECT_EQ(told, 0);
  EXPECT_EQ(split.First->height(), 120);
}

TEST(SplitPaneTest, TheAnimationMovesFifteenThenTheAveragePassTime) {
  TStackedPane split(100, true);
  split.Panel->SetClock(MakeRef<TFiveMsPerPass>());
  ASSERT_TRUE(split.Click());
  QPointer<TSlowResizeThread> animation = split.Panel->Animation();
  ASSERT_TRUE(animation);
  EXPECT_TRUE(Ucontrolclasses::AlignDisabled(split.Pane.get()));
  // The test runs the passes itself (the timer would run them from the event loop).
  std::vector<int> steps;
  for (int pass = 0; pass < 40 && !animation->Ended(); ++pass) {
    const int before = split.First->height();
    animation->Pass();
    steps.push_back(before - split.First->height());
  }
  std::vector<int> expected{15};
  expected.insert(expected.end(), 17, 5);
  EXPECT_EQ(steps, expected);
  EXPECT_TRUE(animation->Ended());
  EXPECT_FALSE(Ucontrolclasses::AlignDisabled(split.Pane.get()));
  EXPECT_EQ(split.First->height(), 0);
  EXPECT_EQ(split.Second->geometry(), QRect(0, 9, 200, 291));
  EXPECT_EQ(split.Button().StoredSize(), 100);
  // A distance of 15 or less is one pass of exactly that distance.
  QApplication::processEvents();  // the ended animation goes
  split.Panel->SetClock(MakeRef<TFiveMsPerPass>());
  split.Button().SetStoreControlSize(false);
  split.Second->resize(200, 10);
  split.Panel->SetSlowResize(true);
  ASSERT_TRUE(split.Click());  // sbtBottom: the second control's 10 pixels
  ASSERT_TRUE(split.Panel->Animation());
  split.Panel->Animation()->Pass();
  EXPECT_TRUE(split.Panel->Animation()->Ended());
  // The first control got the 10 pixels (the second, the main one, fills the rest again).
  EXPECT_EQ(split.First->height(), 10);
}

TEST(SplitPaneTest, TheTimerRunsTheAnimationToItsEndAndNothingElseMovesTheBarMeanwhile) {
  TStackedPane split(100, true);
  int told = 0;
  split.Panel->OnNewPosition = [&](QObject*) { ++told; };
  ASSERT_TRUE(split.Click());
  QPointer<TSlowResizeThread> animation = split.Panel->Animation();
  ASSERT_TRUE(animation);
  // A drag and a second click are refused while it runs.
  const QPoint grip(150, split.Panel->height() / 2);
  QTest::mousePress(split.Panel, Qt::LeftButton, {}, grip);
  EXPECT_FALSE(split.Panel->Dragging());
  QTest::mouseRelease(split.Panel, Qt::LeftButton, {}, grip + QPoint(0, 30));
  EXPECT_EQ(told, 0);
  const TSplitButtonType turned = split.Button().Vector();
  split.Click();
  EXPECT_EQ(split.Button().Vector(), turned);
  for (int i = 0; i < 10000 && animation && !animation->Ended(); ++i) QApplication::processEvents();
  ASSERT_TRUE(!animation || animation->Ended());
  EXPECT_EQ(split.First->height(), 0);
  EXPECT_EQ(split.Button().StoredSize(), 100);
}

TEST(SplitPaneTest, APaneDestroyedWhileItsBarIsAnimatedEndsTheAnimation) {
  auto split = std::make_unique<TStackedPane>(100, true);
  split->Panel->SetClock(MakeRef<TFiveMsPerPass>());
  ASSERT_TRUE(split->Click());
  QPointer<TSlowResizeThread> animation = split->Panel->Animation();
  ASSERT_TRUE(animation);
  animation->Pass();
  animation->Pass();
  split.reset();
  EXPECT_TRUE(animation.isNull());
  // Nothing of the pane is touched afterwards (AddressSanitizer would tell).
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
}

TEST(SplitPaneTest, TheLayoutMakesAPaneOfTwoViewsOnce) {
  std::unique_ptr<QWidget> widget{CreateControl("TSplitPane", nullptr, nullptr)};
  auto* pane = static_cast<TSplitPane*>(widget.get());
  pane->resize(400, 300);
  pane->show();
  Ref<ILayoutContainer> container =
      Supports<ILayoutContainer>(Ulayoutcontrol::LayoutItemOf(pane, true));
  ASSERT_TRUE(container);
  auto child = [&](const char* name, int width) {
    QWidget* control = CreateControl("TPanel", nullptr, nullptr);
    control->setObjectName(name);
    Ref<ILayoutControl> item = Ulayoutcontrol::LayoutItemOf(control);
    item->GetPreferredSize()->Set_Width(width);
    item->GetPreferredSize()->Set_Height(300);
    return item;
  };
  auto layout = MakeRef<TSplitPaneLayout>();
  Ref<ILayoutControl> left = child("left", 100), right = child("right", 150);
  layout->AddLayoutComponent(left, "LEFT_MAIN");
  layout->AddLayoutComponent(right, "RIGHT");
  EXPECT_EQ(layout->Main(), 0);
  EXPECT_TRUE(layout->ShowButton());
  // An unknown constraint changes nothing.
  try {
    layout->AddLayoutComponent(child("x", 1), "MIDDLE");
    ADD_FAILURE() << "an unknown constraint was taken";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(),
                 "TSplitPaneLayout.AddLayoutComponent: Не могу добавить элемент раскладки, "
                 "неизвестное ограничение \"MIDDLE\"");
  }
  EXPECT_EQ(layout->First(), left);
  EXPECT_EQ(layout->Second(), right);
  container->Add(left);
  container->Add(right);
  container->SetLayout(layout);
  container->DoLayout();
  EXPECT_TRUE(layout->LaidOut());
  TSplitPanel* panel = pane->SplitPanel();
  EXPECT_EQ(pane->FirstControl(), left->GetControl());
  EXPECT_EQ(pane->SecondControl(), right->GetControl());
  EXPECT_EQ(panel->SplitType(), stHorizontal);
  EXPECT_EQ(panel->width(), 9);
  EXPECT_TRUE(panel->SplitButton().Visible());
  EXPECT_EQ(panel->SplitButton().Vector(), sbtRight);
  // The first control is the main one: the second keeps its preferred width at the right.
  EXPECT_EQ(right->GetControl()->geometry(), QRect(250, 0, 150, 300));
  EXPECT_EQ(panel->geometry(), QRect(241, 0, 9, 300));
  EXPECT_EQ(left->GetControl()->geometry(), QRect(0, 0, 241, 300));
  // Set up once: a later placing leaves the pane as the user made it.
  panel->SplitButton().SetVisible(false);
  container->DoLayout();
  EXPECT_FALSE(panel->SplitButton().Visible());
  // Invalidated: both sides go, the next placing sets the pane up again.
  layout->InvalidateLayout(container);
  EXPECT_FALSE(layout->LaidOut());
  EXPECT_EQ(layout->First(), nullptr);
  EXPECT_EQ(layout->Main(), 0);
}

}  // namespace
