// The control-results dialog over layers of the test database, worked through the scripted modal
// host with QTest: the flagged records, "Показать все", the source view, editing and
// recalculating, the modal results and what is restored afterwards.
#include <QTest>

#include "layer-runtime/control/LayerChecker.h"
#include "layer-runtime/tests/ControlTestFixture.h"
#include "layer-runtime/ui/ControlForm.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"

namespace {

using namespace Ucontroltest;

class ControlFormTest : public ControlLayerTest {
 protected:
  void SetUp() override {
    ControlLayerTest::SetUp();
    Modal = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
    scope_ = std::make_unique<TModalHostScope>(Ref<IModalHost>(Modal));
  }
  void TearDown() override {
    Modal->VerifyAllShown();
    scope_.reset();
  }

  //! The dialog a modal host was handed.
  static TfControlForm& FormOf(const Ref<IInterface>& shown) {
    auto* adapter = dynamic_cast<TFormModalAdapter*>(shown.get());
    auto* form = adapter ? qobject_cast<TfControlForm*>(adapter->Form()) : nullptr;
    if (!form) throw EBaseException("not the control dialog");
    return *form;
  }
  static int Rows(TLayerGridForm& view) { return view.Grid()->model()->rowCount(); }
  //! The record count the status bar shows.
  static std::string Status(TLayerGridForm& view) {
    return Ucontrolclasses::ToUtf8(view.StatusBar()->PanelText(1));
  }
  static void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

  //! The control layer calculated from the checked layer as for a dialog (its records made
  //! from the checked records flagged).
  Ref<ILayer> Calculated(const Ref<ILayer>& checked) {
    Ref<ILayer> control = Manager->CreateLayer(Variant(Control));
    Manager->GetChecker().DoControl(true, checked, nullptr, control);
    return control;
  }

  Ref<TScriptedModalHost> Modal;

 private:
  std::unique_ptr<TModalHostScope> scope_;
};

TEST_F(ControlFormTest, OpensOnTheFlaggedRecordsAndShowsAllAndTheSourceOnRequest) {
  Ref<ILayer> checked = Open(Checked);
  Modal->ExpectFormAction(Control, [&](const Ref<IInterface>& shown) {
    TfControlForm& form = FormOf(shown);
    EXPECT_EQ(Ucontrolclasses::ToUtf8(form.Caption()), Control);
    // The checked layer is hidden; the control records made from it are shown.
    EXPECT_TRUE(form.pSourceView->isHidden());
    EXPECT_TRUE(form.spltSourceSplitter->isHidden());
    EXPECT_TRUE(form.ControlView->ToolBar()->isHidden());
    EXPECT_EQ(Rows(*form.ControlView), 3);
    EXPECT_EQ(Status(*form.ControlView), "3");
    EXPECT_EQ(Rows(*form.SourceView), 3);
    Click(form.btnShowAll);
    EXPECT_TRUE(form.btnShowAll->isChecked());
    EXPECT_EQ(Rows(*form.ControlView), 4);
    EXPECT_EQ(Status(*form.ControlView), "4");
    Click(form.btnShowAll);
    EXPECT_EQ(Rows(*form.ControlView), 3);
    Click(form.btnEdit);
    EXPECT_FALSE(form.pSourceView->isHidden());
    EXPECT_FALSE(form.spltSourceSplitter->isHidden());
    Click(form.btnEdit);
    EXPECT_TRUE(form.pSourceView->isHidden());
    Click(form.tbOK);
  });
  // The dialog is made for the call; record 1 fails with an error.
  EXPECT_FALSE(checked->RunControlByAlias(Control, nullptr, nullptr, true));
  // Afterwards the control layer's filter and the views' bindings are gone with the dialog.
  EXPECT_FALSE(checked->GetData()->Filtered());
  EXPECT_EQ(Results(*checked), (TResults{"1: 3 Большая", "2: 2 Отрицательная", "3: 1"}));
}

TEST_F(ControlFormTest, EditingACheckedRecordAndLeavingTheRowPostsItAndRecalculates) {
  Ref<ILayer> checked = Open(Checked);
  checked->GetCustomizer()->SetEditable(true);
  Ref<IControlForm> face = Supports<IControlForm>(Umodalhost::CreateDialog("TfControlForm"));
  ASSERT_TRUE(face);
  TResults controlAfter;
  Modal->ExpectFormAction(Control, [&](const Ref<IInterface>& shown) {
    TfControlForm& form = FormOf(shown);
    Click(form.btnEdit);
    TCoolGrid& grid = *form.SourceView->Grid();
    TStaticSet& data = *checked->GetData();
    ASSERT_TRUE(data.Locate("Код", Variant(1)));
    grid.SyncWithCursor();
    const int row = data.RecNo() - 1;
    data.Edit();
    data.FieldByName("Сумма")->SetAsFloat(20);
    // Leaving the row: the edit is posted and the control recalculated.
    grid.setFocus();
    QTest::keyClick(&grid, row == 0 ? Qt::Key_Down : Qt::Key_Up);
    EXPECT_EQ(data.State(), dsBrowse);
    EXPECT_EQ(Results(*checked), (TResults{"1: 1", "2: 2 Отрицательная", "3: 1"}));
    controlAfter = Results(*form.GetControlLayer());
    EXPECT_EQ(Rows(*form.ControlView), 3);
    Click(form.tbCancel);
  });
  EXPECT_FALSE(Manager->GetChecker().ControlLayerData(
      checked, Manager->GetLayerIDByAlias(Control, true), nullptr, 2, nullptr, true, face));
  EXPECT_EQ(controlAfter, (TResults{"1: 1", "2: 2 Отрицательная", "3: 1"}));
  EXPECT_FALSE(face->HasRecalculateHandler());
  // The edit stays pending in the checked layer, as the user made it.
  EXPECT_TRUE(checked->UpdatesPending());
}

TEST_F(ControlFormTest, WithoutAHandlerRecalculatingOnlyReappliesTheFilter) {
  Ref<ILayer> checked = Open(Checked);
  Ref<ILayer> control = Calculated(checked);
  TfControlForm form;
  Modal->ExpectFormAction(Control, [&](const Ref<IInterface>& shown) {
    ASSERT_EQ(&FormOf(shown), &form);
    EXPECT_FALSE(form.HasRecalculation());
    Click(form.btnShowAll);
    EXPECT_EQ(Rows(*form.ControlView), 4);
    // A changed result is not recalculated: the filter alone is applied again.
    TStaticSet& data = *checked->GetData();
    ASSERT_TRUE(data.Locate("Код", Variant(1)));
    data.Edit();
    data.FieldByName("Сумма")->SetAsFloat(20);
    data.Post();
    form.btnShowAll->SetDown(false);
    Click(form.tbRefresh);
    EXPECT_EQ(Rows(*form.ControlView), 3);
    EXPECT_EQ(Results(*control), (TResults{"1: 3 Большая", "2: 2 Отрицательная", "3: 1"}));
    Click(form.tbOK);
  });
  EXPECT_EQ(form.ShowResults(control, checked), mrOK);
  EXPECT_FALSE(form.GetControlLayer());
  EXPECT_FALSE(form.GetSourceLayer());
  EXPECT_FALSE(control->GetData()->Filtered());
}

TEST_F(ControlFormTest, OkAndCancelGiveTheirResults) {
  Ref<ILayer> checked = Open(Checked);
  Ref<ILayer> control = Calculated(checked);
  TfControlForm form;
  for (auto [button, result] : std::vector<std::pair<QAbstractButton*, int>>{
           {form.tbOK, mrOK}, {form.tbCancel, mrCancel}}) {
    Modal->ExpectFormAction(Control, [button = button](const Ref<IInterface>&) { Click(button); });
    EXPECT_EQ(form.ShowResults(control, checked), result);
  }
}

TEST_F(ControlFormTest, EditabilityAndTheHandlerComeBackAlsoAfterAFailingRecalculation) {
  Ref<ILayer> checked = Open(Checked);
  checked->GetCustomizer()->SetEditable(true);
  Ref<IControlForm> face = Supports<IControlForm>(Umodalhost::CreateDialog("TfControlForm"));
  bool editableInside = true, controlEditableInside = true;
  const std::string message =
      "Неверно указано контрольное соотношение для слоя: поле с именем Нет не найдено";
  Modal->ExpectFormAction(Control, [&](const Ref<IInterface>& shown) {
    TfControlForm& form = FormOf(shown);
    editableInside = checked->GetCustomizer()->GetEditable();
    controlEditableInside = form.GetControlLayer()->GetCustomizer()->GetEditable();
    EXPECT_TRUE(form.HasRecalculation());
    // The control layer gets a rule that cannot be compiled: the recalculation fails, and the
    // failure is shown.
    Manager->GetChecker().Clear();
    AddRules(Manager->GetLayerIDByAlias(Control, true), {{0, "Нет > 1", "Ошибка", 0}});
    Click(form.tbRefresh);
    Click(form.tbCancel);
  });
  Modal->ExpectMessageBox(message, mrOK);
  // Editable 0: the checked layer is read-only while shown.
  EXPECT_FALSE(Manager->GetChecker().ControlLayerData(
      checked, Manager->GetLayerIDByAlias(Control, true), nullptr, 0, nullptr, true, face));
  EXPECT_FALSE(editableInside);
  EXPECT_FALSE(controlEditableInside);
  EXPECT_TRUE(checked->GetCustomizer()->GetEditable());
  EXPECT_FALSE(face->HasRecalculateHandler());
}

}  // namespace
