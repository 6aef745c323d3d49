// The developer's windows on the real widgets, offscreen, through the controllers that show them
// and the modal host: the class map of the running registry, the structure of objects built here
// (the same rows as without windows, an event switched from the tree, an object gone while the
// window is open), the property view opened by the property key of a modal layer form when the
// setting "InterfaceProperties" is on, and a property build of 10,000 objects stopped by closing
// the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <fstream>

#include "designer/ide/IdeControllers.h"
#include "designer/ide/InterfaceStructure.h"
#include "designer/ui/ClassMapForm.h"
#include "designer/ui/ControlsListForm.h"
#include "designer/ui/PropertyViewForm.h"
#include "designer/ui/tests/LinkEditorFormFixture.h"
#include "layer-forms/UserInterfaces.h"
#include "layer-runtime/ui/LayerGridDialog.h"
#include "layer-forms/ui/UserInterfaceForms.h"
#include "platform/core/Collections.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/testing/ScratchFolder.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/EventedObject.h"
#include "platform/events/ViewInterfaces.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/MasterDetailKeys.h"

namespace {

using namespace Uinterfacestructure;

// The vector is taken by value and its references are added in order, so the caller keeps its own
// handles. The test of ten thousand objects still finalizes them through `many` after the form has
// had its list.
Ref<IList> ListOf(std::vector<Ref<IInterface>> items) {
  auto list = MakeRef<TArrayList>();
  for (const Ref<IInterface>& item : items) list->Add(item);
  return list;
}

// The modal host hands over a face, not a widget: the first cast finds the adapter, the second the
// form inside it. Either one failing gives nil, so a caller checks the result before touching the
// form.
template <class Form>
Form* FormOf(const Ref<IInterface>& face) {
  auto* adapter = dynamic_cast<TFormModalAdapter*>(face.get());
  return adapter ? dynamic_cast<Form*>(adapter->Form()) : nullptr;
}

//! The texts of a tree's items in pre-order.
std::vector<std::string> Texts(QTreeWidget& tree) {
  std::vector<std::string> texts;
  // A std::function because the lambda calls itself by name. Each text is pushed before the item's
  // children are walked, which gives the same order as the rows of TInterfaceStructure that the
  // result is compared with.
  std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
    texts.push_back(item->text(0).toStdString());
    for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
  };
  for (int i = 0; i < tree.topLevelItemCount(); ++i) walk(tree.topLevelItem(i));
  return texts;
}

//! A plain view for an interface built here.
class TPlainView : public TBaseObject, public virtual IView {
 public:
  std::string GetName() override { return "Вид"; }
  // The name given is dropped, so GetName answers the same text whatever was set.
  void SetName(const std::string&) override {}
  void Refresh() override {}
};

class DeveloperFormsTest : public Ulinkeditortest::LinkEditorTest {
 protected:
  void SetUp() override {
    LinkEditorTest::SetUp();
    // The stored controller definitions, as the program declares them, which the registry of
    // controllers lists beside its registered names.
    static const bool declared = [this] {
      // Runs in the first SetUp of the process only; later tests find the static set and add
      // neither the layer nor its fields a second time. `this` is used only during that one call.
      const int layer = Builder->AddSystemLayer("Платформа.Контроллеры.ОписаниеКонтроллеров",
                                                "Описания контроллеров");
      for (const char* field : {"ID", "LayerRef"})
        Builder->AddField(layer, FieldSpec(field, field, 1, 0));
      Builder->AddField(layer, FieldSpec("ИД", "ID", 1, 2));
      Builder->AddField(layer, FieldSpec("Наименование", "STRFIELD00", 3, 2));
      Builder->AddField(layer, FieldSpec("Вид", "INTFIELD00", 1, 2));
      Builder->AddField(layer, FieldSpec("Отладка", "INTFIELD01", 1, 2));
      return true;
    }();
    (void)declared;
    Udeveloperforms::Register();
    Uuserinterfaceforms::Register();
  }
  // Exceptions of the controller pass through to the caller; the checks of a wrong name and of a
  // missing object rely on that.
  static void Perform(const char* name, const Ref<IParamValues>& params) {
    Ucontrollersitf::CreateController(name)->Perform(params);
  }
  //! An evented object with one controller on "Изменение".
  static Ref<TEventedObject> Evented(const std::string& name) {
    auto object = MakeRef<TEventedObject>();
    object->SetInternalObjectName(name);
    // The connection is what gives the object an event to list and to lock. The controller wraps a
    // null function and gets no name, which is why activating its node later must report
    // kNoControllerName.
    object->ConnectController("Изменение",
                              Ref<IController>(MakeRef<TFunctionController>(nullptr)));
    return object;
  }
  // A failure of the host becomes a non-fatal test failure, so the test goes on to its remaining
  // checks and its clean-up.
  Ref<TScriptedModalHost> Modal =
      MakeRef<TScriptedModalHost>([](const std::string& failure) { ADD_FAILURE() << failure; });
  // Must stay declared after Modal: members are initialized in declaration order, so the host
  // exists when the scope takes it, and the scope ends before the form's reference to the host
  // goes.
  TModalHostScope Scope{Modal};
};

TEST_F(DeveloperFormsTest, TheClassMapShowsTheRunningRegistryAsATree) {
  // The expectation is queued before Perform, which shows the window and runs this body. An ASSERT
  // inside leaves only the lambda; the test itself continues after Perform.
  Modal->ExpectFormAction("Зарегистрированные классы", [](const Ref<IInterface>& face) {
    auto* form = FormOf<TfClassFactoriesMap>(face);
    ASSERT_NE(form, nullptr);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    EXPECT_EQ(form->size(), QSize(1000, 900));
    EXPECT_EQ(form->tree->objectName(), "tree");
    EXPECT_EQ(form->memo->objectName(), "memo");
    EXPECT_NEAR(form->tree->width(), 600, 8);
    // Платформа > Контроллеры > РедактироватьАБЛКонтроллер, chosen as a user chooses it.
    QTreeWidgetItem* found = nullptr;
    // The search goes by caption, which need not be unique, so the node's full registered name
    // decides which item is meant.
    for (QTreeWidgetItem* item :
         form->tree->findItems("РедактироватьАБЛКонтроллер", Qt::MatchExactly | Qt::MatchRecursive))
      if (const auto* node = form->NodeOf(item);
          node && node->Name == TEditABLController::RegisteredName)
        found = item;
    ASSERT_NE(found, nullptr);
    ASSERT_NE(found->parent(), nullptr);
    EXPECT_EQ(found->parent()->text(0).toStdString(), "Контроллеры");
    // Scrolling comes before the rectangle is read: it opens collapsed parents and brings the item
    // into the viewport, and only then does its centre give a point that a click can hit.
    form->tree->scrollToItem(found);
    QTest::mouseClick(form->tree->viewport(), Qt::LeftButton, {},
                      form->tree->visualItemRect(found).center());
    // rfind with position 0 is a "starts with" test: it gives 0 when the text begins with the name
    // and the factory label, and whatever follows "Factory: " is left open.
    EXPECT_EQ(form->memo->toPlainText().toStdString().rfind(
                  std::string("Name: ") + TEditABLController::RegisteredName + "\n\nFactory: ", 0),
              0u)
        << form->memo->toPlainText().toStdString();
    form->SetModalResult(mrOK);
  });
  Perform(TBuildAndShowClassFactoriesMap::RegisteredName, MakeRef<TParamValues>());
  EXPECT_TRUE(Modal->VerifyAllShown());
}

TEST_F(DeveloperFormsTest, TheStructureWindowShowsTheRowsAndSwitchesAnEventOnTheLiveObject) {
  Ref<TEventedObject> object = Evented("Кнопка");
  TInterfaceStructure expected;
  // The object goes in through IEventedObject here and through IObject in the controller's
  // parameters below; the comparison of rows needs both ways to list the same.
  expected.Build(ListOf({Ref<IInterface>(Ref<IEventedObject>(object))}));
  std::vector<std::string> rows;
  for (const TStructureRow& row : expected.Rows()) rows.push_back(row.Value);
  Modal->ExpectFormAction("Структура интерфейса", [&](const Ref<IInterface>& face) {
    auto* form = FormOf<TfControlsListForm>(face);
    ASSERT_NE(form, nullptr);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    EXPECT_EQ(Texts(*form->tree), rows);
    EXPECT_EQ(form->sbStatus->Panel(0)->text().toStdString(), "Объектов: 1");
    // The event node, double-clicked: switched off on the object itself.
    QTreeWidgetItem* event = nullptr;
    for (QTreeWidgetItem* item : form->tree->findItems("Точка подключения", Qt::MatchStartsWith |
                                                                               Qt::MatchRecursive))
      event = item;
    ASSERT_NE(event, nullptr);
    // Expanding moves the rows, so the point is taken only after the tree is fully open and
    // scrolled. Both the click and the double-click use that one point.
    form->tree->expandAll();
    form->tree->scrollToItem(event);
    const QPoint at = form->tree->visualItemRect(event).center();
    // A double-click follows a press on the same item, as a user's does.
    QTest::mouseClick(form->tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(form->tree->viewport(), Qt::LeftButton, {}, at);
    // Read from the object's own delegate rather than from the tree, so a change of the item's
    // look alone would not pass.
    EXPECT_TRUE(object->Get_Delegate("Изменение")->Get_Disabled());
    EXPECT_EQ(form->sbStatus->Panel(1)->text().toStdString(),
              "Точек подключения: 1. Из них 1 заблокированно");
    EXPECT_TRUE(event->font(0).bold());
    EXPECT_EQ(event->toolTip(0).toStdString(), "Точка подключения заблокирована");
    // The node menu offers to switch it back on.
    form->PrepareMenu(event);
    EXPECT_TRUE(form->ppmiLockUnlock->isVisible());
    EXPECT_EQ(form->ppmiLockUnlock->text().toStdString(), "Разблокировать событие");
    // The action is triggered without the menu being open, so PrepareMenu must have been called
    // for this item first: it sets the text and the visibility for the item's present state.
    form->ppmiLockUnlock->trigger();
    EXPECT_FALSE(object->Get_Delegate("Изменение")->Get_Disabled());
    // The root item is no event, so the same action must now be hidden.
    form->PrepareMenu(form->tree->topLevelItem(0));
    EXPECT_FALSE(form->ppmiLockUnlock->isVisible());
    // The search goes from hit to hit and starts again from the top when the text is edited.
    QTreeWidgetItem* before = form->tree->currentItem();
    QTest::keyClicks(form->edtSearch, "Controllers");
    QTest::mouseClick(form->btnSearch, Qt::LeftButton);
    EXPECT_EQ(form->tree->currentItem(), before) << "no hit: the choice stays";
    // Typing adds to what the field holds: without the clearing the search would look for
    // "ControllersTEvented".
    form->edtSearch->clear();
    QTest::keyClicks(form->edtSearch, "TEvented");
    QTest::mouseClick(form->btnSearch, Qt::LeftButton);
    ASSERT_NE(form->tree->currentItem(), nullptr);
    EXPECT_TRUE(form->tree->currentItem()->text(0).contains("TEventedObject"));
    // A controller without a name has no script to open.
    QTreeWidgetItem* controller = event->child(0);
    ASSERT_NE(controller, nullptr);
    // Each message is queued just before the call that raises it: first for the nameless
    // controller, then for the root item, which is no controller at all.
    Modal->ExpectShowMessage(kNoControllerName);
    form->ActivateItem(controller);
    Modal->ExpectShowMessage(kNotAController);
    form->ActivateItem(form->tree->topLevelItem(0));
    QTest::mouseClick(form->btnClose, Qt::LeftButton);
  });
  Perform(TShowComponentsListController::RegisteredName,
          TParamValues::Create({{"Интерфейс", Variant(Ref<IInterface>(Ref<IObject>(object)))}}));
  EXPECT_TRUE(Modal->VerifyAllShown());
  // Switched in the window, the event stays as it was left after the window closed.
  EXPECT_FALSE(object->Get_Delegate("Изменение")->Get_Disabled());
  // Finalized last, since the check above still reads the delegate of the live object.
  object->Finalize();
}

TEST_F(DeveloperFormsTest, AnObjectGoneWhileTheStructureIsOpenIsReportedNotReached) {
  std::unique_ptr<QWidget> made{
      Ucontrolclasses::CreateControl("TfControlsListForm", nullptr, nullptr)};
  auto* form = qobject_cast<TfControlsListForm*>(made.get());
  ASSERT_NE(form, nullptr);
  Ref<TEventedObject> object = Evented("Временный");
  form->SetUserInterface(ListOf({Ref<IInterface>(Ref<IObject>(object))}));
  form->Rebuild();
  QTreeWidgetItem* event =
      form->tree->findItems("Точка подключения", Qt::MatchStartsWith | Qt::MatchRecursive).at(0);
  // The tree is not rebuilt in between, so the event's item outlives its object. LockUnlock works
  // on the current item and has to notice this by itself.
  object->Finalize();
  object = nullptr;
  form->tree->setCurrentItem(event);
  Modal->ExpectShowMessage(kEventLockError);
  form->LockUnlock();
  EXPECT_TRUE(Modal->VerifyAllShown());
  // Shown again, the window lists what still lives.
  form->Rebuild();
  EXPECT_EQ(Texts(*form->tree), (std::vector<std::string>{kRootText}));
}

TEST_F(DeveloperFormsTest, ThePropertyKeyOfAModalLayerFormOpensThePropertyViewWhenTheSettingIsOn) {
  const std::string ini = Utesting::ScratchPath("developer.ini").string();
  ::setenv("QUILLON_INI", ini.c_str(), 1);
  auto ui = MakeRef<TStdUserInterface>(Ref<IView>(MakeRef<TPlainView>()), MakeRef<TParamValues>(),
                                       false);
  // The off pass queues no form, so the same event must open no window; the on pass expects
  // exactly one.
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "on" : "off");
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before Refresh runs. The host form is made only after that, anew for each pass.
    std::ofstream(ini) << "[Layers]\nSolverStack=0\nInterfaceProperties=" << (on ? "1" : "0")
                       << "\n";
    Supports<IRefreshable>(Uglobalvars::ObjectFactory())->Refresh();
    std::unique_ptr<QWidget> made{
        Ucontrolclasses::CreateControl("TLayerModalForm", nullptr, nullptr)};
    auto* host = qobject_cast<TLayerModalForm*>(made.get());
    ASSERT_NE(host, nullptr);
    host->SetUserInterface(Ref<IUserInterface>(ui));
    if (on)
      Modal->ExpectFormAction("Свойства объекта", [&](const Ref<IInterface>& face) {
        auto* form = FormOf<TfPropView>(face);
        ASSERT_NE(form, nullptr);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
        // Both halves are needed: Building() is also false before the build has begun, so an empty
        // tree would pass as a finished one.
        QTRY_VERIFY(!form->Tree().Records().empty() && !form->Building());
        EXPECT_EQ(form->windowTitle().toStdString(), "Свойства объекта");
        EXPECT_FALSE(form->pnlChoose->isVisible());
        const QTreeWidgetItem* root = form->tvProps->topLevelItem(0);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->text(0).toStdString().rfind("Корневой объект {Object}", 0), 0u);
        std::vector<std::string> children;
        for (int i = 0; i < root->childCount(); ++i)
          children.push_back(root->child(i)->text(0).toStdString());
        EXPECT_NE(std::find(children.begin(), children.end(), "ЕстьИзменения {Boolean}: нет"),
                  children.end());
        // The interface's cache, a collection directly under the root.
        QTreeWidgetItem* cache = nullptr;
        for (int i = 0; i < root->childCount(); ++i)
          if (root->child(i)->text(0).startsWith("Элемент {Collection}")) cache = root->child(i);
        ASSERT_NE(cache, nullptr);
        // A collection directly under the root is left out of the path.
        form->tvProps->setCurrentItem(cache);
        EXPECT_EQ(form->edtSelFullName->text().toStdString(), "Объект");
        for (int i = 0; i < root->childCount(); ++i)
          if (root->child(i)->text(0).startsWith("ЕстьИзменения"))
            form->tvProps->setCurrentItem(root->child(i));
        // A simple property adds its name after a dot to the path of the root: "Объект" and
        // "ЕстьИзменения" give "Объект.ЕстьИзменения".
        EXPECT_EQ(form->edtSelFullName->text().toStdString(), "Объект.ЕстьИзменения");
        form->SetModalResult(mrOK);
      });
    QEvent ask(Umasterdetail::PropertiesEventType);
    // sendEvent delivers at once and takes no ownership, so the event may live on the stack, and
    // the window has been shown and closed by the time the next line checks it.
    QCoreApplication::sendEvent(host, &ask);
    EXPECT_TRUE(Modal->VerifyAllShown());
  }
  // Written again without InterfaceProperties and refreshed, so that tests run later in this
  // process do not inherit the setting.
  std::ofstream(ini) << "[Layers]\nSolverStack=0\n";
  Supports<IRefreshable>(Uglobalvars::ObjectFactory())->Refresh();
  ui->Finalize();
}

TEST_F(DeveloperFormsTest, ClosingThePropertyViewStopsABuildOfTenThousandObjects) {
  std::vector<Ref<IInterface>> many;
  for (int i = 0; i < 10000; ++i) many.push_back(Ref<IInterface>(Ref<IObject>(Evented("Объект"))));
  std::unique_ptr<QWidget> made{Ucontrolclasses::CreateControl("TfPropView", nullptr, nullptr)};
  auto* form = qobject_cast<TfPropView*>(made.get());
  ASSERT_NE(form, nullptr);
  form->SetInspectedObject(Ref<IInterface>(ListOf(many)));
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  // The window takes its events while the build runs, and says it loads.
  QTRY_VERIFY(form->Tree().Records().size() > 10);
  EXPECT_TRUE(form->Building());
  EXPECT_TRUE(form->windowTitle().endsWith(QString::fromUtf8(" [ЗАГРУЗКА]")));
  EXPECT_FALSE(form->cbConn->isEnabled());
  // Fatal, because the next line reads the shape through this pointer.
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  form->close();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the hourglass given back";
  EXPECT_FALSE(form->Building());
  const size_t built = form->Tree().Records().size();
  // A full tree would need at least 10,001 records, one for the list and one for each object, so
  // fewer proves that the build was cut short.
  EXPECT_LT(built, 10001u);
  // qWait runs the event loop, so a step timer left running would get its chance to add records; a
  // plain sleep would hide it.
  QTest::qWait(50);
  EXPECT_EQ(form->Tree().Records().size(), built) << "nothing more after the close";
  EXPECT_EQ(form->windowTitle().toStdString(), "Свойства объекта");
  EXPECT_TRUE(form->cbConn->isEnabled());
  for (const Ref<IInterface>& object : many) Supports<IObject>(object)->Finalize();
}

TEST_F(DeveloperFormsTest, ShowingTheDataOfALayerNodeKeepsTheLayerAsItWas) {
  Ulayergriddialog::Register();
  TOpened opened = OpenFields(Ulinkeditortest::kDocument);
  std::unique_ptr<QWidget> made{Ucontrolclasses::CreateControl("TfPropView", nullptr, nullptr)};
  auto* form = qobject_cast<TfPropView*>(made.get());
  ASSERT_NE(form, nullptr);
  form->SetInspectedObject(Ref<IInterface>(opened.Descriptions));
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  QTRY_VERIFY(!form->Tree().Records().empty() && !form->Building());
  // ShowData works on the current node, so the root, which is the layer itself, has to be chosen
  // first.
  form->tvProps->setCurrentItem(form->tvProps->topLevelItem(0));
  Ref<TStaticSet> data = opened.Descriptions->GetData();
  const std::string before = data->FieldByName("АлиасСлоя")->AsString();
  Modal->ExpectFormAction("Данные: Платформа.Слои.ОписанияСлоев", [&](const Ref<IInterface>& face) {
    auto* adapter = dynamic_cast<TFormModalAdapter*>(face.get());
    ASSERT_NE(adapter, nullptr);
    // A change typed in the grid of the data.
    data->Edit();
    data->FieldByName("АлиасСлоя")->SetAsString("Изменён");
    // Closed with mrOK on purpose: even a confirmed window must leave the layer's data as it was.
    adapter->Form()->SetModalResult(mrOK);
  });
  form->ShowData();
  EXPECT_TRUE(Modal->VerifyAllShown());
  // Asked of the layer again instead of read from `data`, since what counts is what the layer
  // hands out afterwards.
  EXPECT_EQ(opened.Descriptions->GetData()->FieldByName("АлиасСлоя")->AsString(), before);
}

TEST_F(DeveloperFormsTest, ThePropertyControllerShowsWhatItIsGiven) {
  // A selection type other than 1 without an object: the window with its chooser, no tree.
  Modal->ExpectFormAction("Свойства объекта", [](const Ref<IInterface>& face) {
    auto* form = FormOf<TfPropView>(face);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->SelectionType(), 0);
    // The form is never shown here, so isVisible would be false for any panel; isVisibleTo tells
    // whether the panel would appear together with the form.
    EXPECT_TRUE(form->pnlChoose->isVisibleTo(form));
    EXPECT_EQ(form->tvProps->topLevelItemCount(), 0);
    EXPECT_EQ(form->cbType->count(), 5);
    form->SetModalResult(mrOK);
  });
  Perform(TShowPropertyTreeController::RegisteredName,
          TParamValues::Create({{"ТипВыбора", Variant(0)}}));
  // A name nothing can make.
  try {
    // A string in "Объект" is taken as the name of an object to make, so the failure comes from
    // the making and no window is queued for it.
    Perform(TShowPropertyTreeController::RegisteredName,
            TParamValues::Create({{"Объект", Variant(std::string("Нет.Такого"))}}));
    ADD_FAILURE() << "no error";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Невозможно создать объект \"Нет.Такого\"");
  }
  // Type 1 needs an object.
  EXPECT_THROW(Perform(TShowPropertyTreeController::RegisteredName, MakeRef<TParamValues>()),
               EParamNotFoundException);
  // The structure controller with nothing to show shows nothing.
  Perform(TShowComponentsListController::RegisteredName,
          TParamValues::Create({{"Интерфейс", Variant::Null()}}));
  EXPECT_TRUE(Modal->VerifyAllShown());
}

}  // namespace
