// The developer's windows on a real X server, worked by real input (xdotool): in the structure
// window an event switched off by a double-click on its node and the window closed by a click on
// "Ок"; in the property view the switch "свойства" clicked off, which builds the tree again with
// the objects alone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "designer/ui/ControlsListForm.h"
#include "designer/ui/PropertyViewForm.h"
#include "designer/ui/tests/LinkEditorFormFixture.h"
#include "layer-forms/UserInterfaces.h"
#include "platform/core/ParamValues.h"
#include "platform/events/EventedObject.h"
#include "platform/ui/testing/RealInput.h"

namespace {

using namespace Ulinkeditortest;
using namespace Urealinput;

class DeveloperRealInputTest : public LinkEditorFormTest {
 protected:
  // The base must run first: it prepares the test database and registers the link editor's form.
  // This only adds the developer's windows to that.
  void SetUp() override {
    LinkEditorFormTest::SetUp();
    Udeveloperforms::Register();
  }
  // Gives null when the face is no form adapter, when the form behind it is of another class, or
  // when the window is not exposed in time, so callers assert on the result before touching the
  // form.
  template <class Form>
  static Form* Shown(const Ref<IInterface>& face) {
    auto* adapter = dynamic_cast<TFormModalAdapter*>(face.get());
    auto* form = adapter ? dynamic_cast<Form*>(adapter->Form()) : nullptr;
    if (!form) return nullptr;
    form->show();
    if (!QTest::qWaitForWindowExposed(form)) return nullptr;
    form->activateWindow();
    return form;
  }
  // The point is in screen coordinates, so callers map widget points first. With times = 2 the
  // presses come 80 ms apart, close enough for Qt to take them as one double-click.
  static bool ClickAt(QWidget* form, QPoint at, int times = 1) {
    return Send(form, {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()),
                       "click", "--repeat", QString::number(times), "--delay", "80", "1"});
  }
};

TEST_F(DeveloperRealInputTest, AnEventIsSwitchedOffByADoubleClickInTheStructureWindow) {
  auto object = MakeRef<TEventedObject>();
  object->SetInternalObjectName("Кнопка");
  object->ConnectController("Нажатие", Ref<IController>(MakeRef<TFunctionController>(nullptr)));
  // Queued before Perform and run when the window comes up. A failing ASSERT inside leaves only
  // this lambda, and the checks after Perform still run.
  Modal->ExpectFormAction("Структура интерфейса", [&](const Ref<IInterface>& face) {
    auto* form = Shown<TfControlsListForm>(face);
    ASSERT_NE(form, nullptr);
    form->tree->expandAll();
    QTreeWidgetItem* event =
        form->tree->findItems("Точка подключения", Qt::MatchStartsWith | Qt::MatchRecursive)
            .value(0);
    ASSERT_NE(event, nullptr);
    // visualItemRect answers in viewport coordinates, so the viewport does the mapping, not the
    // tree. The item must already be expanded into view, or its rectangle is empty.
    const QPoint at =
        form->tree->viewport()->mapToGlobal(form->tree->visualItemRect(event).center());
    ASSERT_TRUE(ClickAt(form, at, 2));
    // Real input reaches Qt through the X server after Send has returned, so the result is polled
    // for up to 10 seconds.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return object->Get_Delegate("Нажатие")->Get_Disabled(); }, 10000));
    EXPECT_EQ(form->sbStatus->Panel(1)->text().toStdString(),
              "Точек подключения: 1. Из них 1 заблокированно");
    ASSERT_TRUE(ClickAt(form, form->btnClose->mapToGlobal(form->btnClose->rect().center())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->ModalResult() == mrOK; }, 10000));
  });
  Ucontrollersitf::CreateController(TShowComponentsListController::RegisteredName)
      ->Perform(
          TParamValues::Create({{"Интерфейс", Variant(Ref<IInterface>(Ref<IObject>(object)))}}));
  EXPECT_TRUE(Modal->VerifyAllShown());
  EXPECT_TRUE(object->Get_Delegate("Нажатие")->Get_Disabled()) << "it stays off after the window";
  object->Finalize();
}

TEST_F(DeveloperRealInputTest, ClickingTheSwitchOfSimplePropertiesLeavesTheObjects) {
  // The layers manager as the registry hands it out: numbers and objects among its properties.
  auto simple = [](const Upropertytree::TPropertyTree& tree) {
    int count = 0;
    // The range test leans on the order of the enumerators from ptFloat to ptBoolean.
    for (const Upropertytree::TPropertyRecord& record : tree.Records())
      if (record.Type >= ptFloat && record.Type <= ptBoolean) ++count;
    return count;
  };
  Modal->ExpectFormAction("Свойства объекта", [&](const Ref<IInterface>& face) {
    auto* form = Shown<TfPropView>(face);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Building(); }, 10000));
    // With no simple properties at the start, the zero expected after the click would prove
    // nothing.
    ASSERT_GT(simple(form->Tree()), 0);
    const size_t objects = form->Tree().Records().size() - static_cast<size_t>(simple(form->Tree()));
    ASSERT_TRUE(ClickAt(form, form->cbProps->mapToGlobal(QPoint(8, form->cbProps->height() / 2))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->cbProps->isChecked(); }, 10000));
    // The order of the two waits matters: before the click is handled Building() is still false,
    // so this wait alone could pass on the old tree.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Building(); }, 10000));
    EXPECT_EQ(simple(form->Tree()), 0);
    EXPECT_EQ(form->Tree().Records().size(), objects);
    // One record is the root item itself: 5 object records would show as 4 children.
    EXPECT_EQ(form->tvProps->topLevelItem(0)->childCount(), static_cast<int>(objects) - 1);
    form->SetModalResult(mrOK);
  });
  Ucontrollersitf::CreateController(TShowPropertyTreeController::RegisteredName)
      ->Perform(TParamValues::Create({{"Объект", Variant(std::string("TLayersManager"))}}));
  EXPECT_TRUE(Modal->VerifyAllShown());
}

}  // namespace
