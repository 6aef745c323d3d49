// The controllers that open the formula editors built in dialogs, over the field-description
// layer of the test database, with the real dialogs (offscreen) worked through the modal host.
#include <gtest/gtest.h>

#include <QTest>
#include <optional>

#include "designer/fields/FormulaEditorLaunchers.h"
#include "designer/fields/tests/FieldLayerFixture.h"
#include "designer/formulas/ui/FormulaGetInForm.h"
#include "designer/formulas/ui/GroupFormulaForm.h"
#include "platform/dataset/Field.h"
#include "platform/events/Controller.h"
#include "platform/host/ModalHost.h"

// A named namespace: the unity build compiles this file with the other tests of the field grid.
namespace formula_editor_launchers_test {

using namespace Udesignertest;

// Each test queues a scripted action first and only then performs the controller; the action gets
// the real dialog and clicks its buttons, so the checks after Perform see the finished result.
class FormulaEditorLaunchersTest : public FieldLayerTest {
 protected:
  void SetUp() override {
    FieldLayerTest::SetUp();
    // A departure from the script is recorded with ADD_FAILURE, which marks the test failed but
    // lets it run on to TearDown.
    Modal =
        MakeRef<TScriptedModalHost>([](const std::string& failure) { ADD_FAILURE() << failure; });
    // Held in an optional so that the scope begins here and ends at the reset in TearDown, not
    // with the fixture object.
    Scope.emplace(Ref<IModalHost>(Modal));
  }
  void TearDown() override {
    // Checked while the scope is still in place.
    Modal->VerifyAllShown();
    Scope.reset();
  }
  // Answers null for a face that is not a form adapter; the tests' own dynamic_cast passes that
  // null on, and their ASSERT_NE stops the action.
  static TForm* FormOf(const Ref<IInterface>& face) {
    auto* adapter = dynamic_cast<TFormModalAdapter*>(face.get());
    return adapter ? adapter->Form() : nullptr;
  }
  Ref<TScriptedModalHost> Modal;
  std::optional<TModalHostScope> Scope;
};

TEST_F(FormulaEditorLaunchersTest, TheGroupEditorStoresAChangedFormulaOnly) {
  const int layer = AddLayer(Alias("Группы"), {{"Код", 1, 1, ""}, {"Вид", 3, 2, ""}});
  Ref<ILayer> fields = FieldLayer(layer);
  Ref<TStaticSet> data = fields->GetData();
  ASSERT_TRUE(data->Locate("ИмяПоля", Variant("Вид")));
  data->Edit();
  // The double quotes belong to the stored text. The formula is one group holding one condition:
  // A, then 'x', else 'y'.
  data->FieldByName("Формула")->SetAsString("\"((A)?('x'):('y'))\"");
  data->Post();
  const auto run = [&] {
    Ucontrollersitf::CreateController(TShowFormConventionalGroupController::RegisteredName)
        ->Perform(Params({{"Слой", Variant(Ref<IInterface>(fields))}}));
  };
  // A value typed into the condition's "ELSE" branch after its "'y'".
  Modal->ExpectFormAction("Редактор формул условной группировки", [&](const Ref<IInterface>& f) {
    auto* form = dynamic_cast<TfGroupFormula*>(FormOf(f));
    ASSERT_NE(form, nullptr);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    const int condition = form->Manager().Parts().at(0)->ID();
    // Queued before the click that opens the menu; index 1 counts from zero and picks "Value".
    Modal->ExpectPopupMenu({"IF-THEN-ELSE", "Value"}, 1);
    QTest::mouseClick(form->Word(condition, 3), Qt::LeftButton);
    // Looked up only after the click, because the node does not exist before it: at(0) is the old
    // 'y', at(1) the value just added.
    const int value =
        form->Manager().Find(condition)->Branch(Uconventionalgroup::TBranch::Else).at(1)->ID();
    // Values of one branch are written without a separator, so 'y' followed by +'z' gives 'y'+'z'
    // in the stored formula.
    QTest::keyClicks(form->Box(value), "+'z'");
    QTest::mouseClick(form->tbOK, Qt::LeftButton);
  });
  run();
  EXPECT_EQ(data->State(), dsBrowse) << "posted";
  EXPECT_EQ(data->FieldByName("ИмяПоля")->AsString(), "Вид");
  EXPECT_EQ(data->FieldByName("Формула")->AsString(), "\"((A)?('x'):('y'+'z'))\"");
  // Cancelled, and accepted unchanged: nothing is written.
  for (bool ok : {false, true}) {
    // The loop variable is captured by value because the host keeps the action and runs it later,
    // from inside run().
    Modal->ExpectFormAction("Редактор формул условной группировки",
                            [&, ok](const Ref<IInterface>& f) {
                              auto* form = dynamic_cast<TfGroupFormula*>(FormOf(f));
                              ASSERT_NE(form, nullptr);
                              form->show();
                              QTest::mouseClick(ok ? form->tbOK : form->tbCancel, Qt::LeftButton);
                            });
    // Editing starts before the dialog opens, so a state still dsEdit afterwards proves that the
    // controller did not post.
    data->Edit();
    run();
    EXPECT_EQ(data->State(), dsEdit) << "nothing posted";
    // Back to browsing, so that the second pass starts from the same state as the first.
    data->Cancel();
  }
  EXPECT_EQ(data->FieldByName("Формула")->AsString(), "\"((A)?('x'):('y'+'z'))\"");
}

// The fetch dialog over the field layer: the siblings of the current row's source listed, and on
// "Сохранить" the rows' formulas written with the aggregate chosen.
TEST_F(FormulaEditorLaunchersTest, TheFetchDialogOpensOnTheFieldRowsAndWritesTheirFormulas) {
  const int layer =
      AddLayer(Alias("ВзятьИз"), {{"Код", 1, 1, ""}, {"А", 4, 2, ""}, {"Б", 4, 2, ""}});
  Ref<ILayer> fields = FieldLayer(layer);
  Ref<TStaticSet> data = fields->GetData();
  // Both formulas name the source "Ист" and differ in the field taken and in the last argument: да
  // for А, нет for Б.
  for (auto [name, formula] : {std::pair{"А", "ВзятьИз(\"Ист\",\"С1\",\"Код\",да)"},
                               {"Б", "ВзятьИз(\"Ист\",\"С2\",\"Код\",нет)"}}) {
    ASSERT_TRUE(data->Locate("ИмяПоля", Variant(name)));
    data->Edit();
    data->FieldByName("Формула")->SetAsString(formula);
    data->Post();
  }
  // The current row is А while the dialog changes Б, so the later check of the name shows that the
  // cursor was brought back.
  ASSERT_TRUE(data->Locate("ИмяПоля", Variant("А")));
  Modal->ExpectFormAction("Получить данные из слоя", [&](const Ref<IInterface>& f) {
    auto* form = dynamic_cast<TfFormulaGetIn*>(FormOf(f));
    ASSERT_NE(form, nullptr);
    form->show();
    TStaticSet& dest = *form->cgDestFields->DataSet();
    ASSERT_EQ(dest.RecordCount(), 2);
    ASSERT_TRUE(dest.Locate("CurrentLayerFieldName", Variant("Б")));
    dest.Edit();
    // The 1 set here for Б comes back as the last argument of its formula, turned from нет to да.
    dest.FieldByName("CurrentCanInsert")->SetAsInteger(1);
    dest.Post();
    QTest::mouseClick(form->bOK, Qt::LeftButton);
  });
  Ucontrollersitf::CreateController(TShowFormGetInController::RegisteredName)
      ->Perform(Params({{"Слой", Variant(Ref<IInterface>(fields))}}));
  EXPECT_EQ(data->FieldByName("ИмяПоля")->AsString(), "А") << "the row is restored";
  EXPECT_EQ(data->State(), dsBrowse);
  ASSERT_TRUE(data->Locate("ИмяПоля", Variant("Б")));
  EXPECT_EQ(data->FieldByName("Формула")->AsString(), "ВзятьИз(\"Ист\",\"С2\",\"Код\",да)");
}

}  // namespace formula_editor_launchers_test
