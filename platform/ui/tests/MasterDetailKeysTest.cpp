// The master-detail hot keys on a layer form laid out as the form's layout names its parts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>

#include "platform/ui/ControlClasses.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/MasterDetailKeys.h"
#include "platform/ui/StdControls.h"

using namespace Ucontrolclasses;
using namespace Umasterdetail;

// A host window as the modal layer form is one: it switches the detail tab when asked and counts
// the requests for the properties dialog.
class TLayerModalForm : public TForm {
  Q_OBJECT
 public:
  using TForm::TForm;
  int propertiesAsked = 0;

 protected:
  bool event(QEvent* e) override {
    if (e->type() == DetailTabEventType) {
      auto* ask = static_cast<TDetailTabEvent*>(e);
      SwitchDetailTab(ask->Grid, ask->Step);
      return true;
    }
    if (e->type() == PropertiesEventType) {
      ++propertiesAsked;
      return true;
    }
    return TForm::event(e);
  }
};

// A tab control of a class derived from the platform's.
class TDerivedTabs : public TTabControl {
  Q_OBJECT
 public:
  using TTabControl::TTabControl;
};

namespace {

QWidget* Named(const char* className, const char* name, QWidget* parent) {
  QWidget* w = CreateControl(className, nullptr, parent);
  w->setObjectName(name);
  return w;
}

// form → body → wrapper → main panel → { table editor → { tool panel → button, grid },
//   details panel → selector → page → table editor → grid }.
struct LayerForm : ::testing::Test {
  std::unique_ptr<TLayerModalForm> form = std::make_unique<TLayerModalForm>();
  TCoolGrid* master = nullptr;
  TToolButton* button = nullptr;
  TTabControl* selector = nullptr;
  std::vector<TCoolGrid*> details;
  int clicks = 0;

  void SetUp() override {
    QWidget* body = Named("TPanel", "telo", form.get());
    QWidget* main = Named("TPanel", kMainPanel, Named("TPanel", "obyortka", body));
    QWidget* editor = Named("TPanel", kTableEditor, main);
    QWidget* tools = Named("TToolBar", kToolPanel, editor);
    button = static_cast<TToolButton*>(Named("TToolButton", kDetailsButton, tools));
    SetControlProperty(button, "Style", TToolButton::tbsCheck);
    button->OnClick = [this](QObject*) { ++clicks; };
    master = static_cast<TCoolGrid*>(Named("TCoolGrid", kGrid, editor));
    QWidget* panel = Named("TPanel", kDetailsPanel, main);
    selector = static_cast<TTabControl*>(Named("TTabControl", kDetailSelector, panel));
    SetControlProperty(selector, "Tabs", Variant::ArrayOf({"Первая", "Вторая", "Третья"}));
    // The tab control shows one page: its first child control.
    QWidget* page = Named("TPanel", "stranica", selector);
    QWidget* pageEditor = Named("TPanel", kTableEditor, page);
    details.push_back(static_cast<TCoolGrid*>(Named("TCoolGrid", kGrid, pageEditor)));
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }
  QWidget* Focused() { return form->focusWidget(); }
};

TEST_F(LayerForm, CtrlKeysMoveBetweenTheMasterAndTheDetail) {
  QTest::keyClick(master, Qt::Key_L, Qt::ControlModifier);
  EXPECT_TRUE(button->isChecked());
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(Focused(), details[0]) << "shown details take the focus";
  QTest::keyClick(details[0], Qt::Key_Semicolon, Qt::ControlModifier);
  EXPECT_EQ(Focused(), master);
  QTest::keyClick(master, Qt::Key_Apostrophe, Qt::ControlModifier);
  EXPECT_EQ(Focused(), details[0]);
  master->setFocus();
  QTest::keyClick(master, Qt::Key_L, Qt::ControlModifier);
  EXPECT_FALSE(button->isChecked());
  EXPECT_EQ(Focused(), master);
  // A disabled button makes the key do nothing.
  button->setEnabled(false);
  QTest::keyClick(master, Qt::Key_L, Qt::ControlModifier);
  EXPECT_FALSE(button->isChecked());
  EXPECT_EQ(clicks, 2);
}

TEST_F(LayerForm, BracketsSwitchTheDetailTabThroughTheHostWindow) {
  int changing = 0;
  selector->OnChanging = [&](QObject*, bool& allow) {
    ++changing;
    allow = false;  // a refusal does not stop the switch
  };
  QTest::keyClick(details[0], Qt::Key_BracketRight, Qt::ControlModifier);
  EXPECT_EQ(selector->TabIndex(), 0) << "the switch runs after the key handler";
  QApplication::processEvents();
  EXPECT_EQ(selector->TabIndex(), 1);
  EXPECT_EQ(changing, 1);
  EXPECT_EQ(Focused(), details[0]) << "the page's grid";
  QTest::keyClick(details[0], Qt::Key_BracketRight, Qt::ControlModifier);
  QTest::keyClick(details[0], Qt::Key_BracketRight, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_EQ(selector->TabIndex(), 2) << "the last tab stays";
  QTest::keyClick(details[0], Qt::Key_BracketLeft, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_EQ(selector->TabIndex(), 1);

  QTest::keyClick(master, Qt::Key_P, Qt::ControlModifier);
  EXPECT_EQ(form->propertiesAsked, 0) << "Ctrl+P without Alt is not taken";
  QTest::keyClick(master, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(form->propertiesAsked, 1);
}

TEST(MasterDetailKeys, AGridOutsideALayerFormHasNoHostWindow) {
  std::unique_ptr<QWidget> form{CreateControl("TForm", nullptr, nullptr)};
  auto* grid = static_cast<TCoolGrid*>(CreateControl("TCoolGrid", nullptr, form.get()));
  EXPECT_EQ(HostWindow(grid), nullptr);
  QTest::keyClick(grid, Qt::Key_BracketRight, Qt::ControlModifier);
  QTest::keyClick(grid, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
  QApplication::processEvents();

  // A selector of a class derived from the tab control is not switched.
  auto* tabs = new TDerivedTabs(form.get());
  InitControl(tabs, nullptr, form.get());
  tabs->setObjectName(kDetailSelector);
  tabs->SetTabs({"а", "б"});
  QWidget* editor = Named("TPanel", kTableEditor, Named("TPanel", "stranica", tabs));
  QWidget* detail = Named("TCoolGrid", kGrid, editor);
  SwitchDetailTab(detail, 1);
  EXPECT_EQ(tabs->TabIndex(), 0);
}

}  // namespace

#include "MasterDetailKeysTest.moc"
