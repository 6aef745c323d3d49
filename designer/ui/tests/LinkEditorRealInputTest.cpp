// The link editor on a real X server, worked by real input (xdotool sends keys and a click
// through the server, as a keyboard and a mouse do): a new row by Insert, its name typed, the kind
// and the alias chosen from the grid's lists by Alt+Down, and OK clicked; the layer then holds
// the free link as the model writes it. The ctest entry starts a private Xvfb (xvfb-run); the
// program answers 77 (skipped) when xdotool is missing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "designer/links/LayersLinkEditor.h"
#include "designer/ui/LayerLinkEditorForm.h"
#include "designer/ui/tests/LinkEditorFormFixture.h"
#include "platform/core/ParamValues.h"
#include "platform/ui/testing/RealInput.h"

namespace {

using namespace Ulinkeditor;
using namespace Ulinkeditortest;
using namespace Urealinput;

class LinkEditorRealInputTest : public LinkEditorFormTest {};

TEST_F(LinkEditorRealInputTest, AFreeLinkMadeByKeysAndSavedByAClickIsStored) {
  const std::string alias = "Тест.Ссылки.Клавиши";
  const int layer = Builder->AddLayer(alias, "Клавиши");
  AddSystemFields(layer);
  TFieldSpec owner = FieldSpec("Владелец", "INTFIELD00", 13, 5);
  owner.ClsName = kSection;
  owner.AggregationType = 3;
  Builder->AddField(layer, owner);
  const std::vector<std::string> aliases = MakeRef<TLinkEditorModel>()->Aliases();
  const auto section = std::find(aliases.begin(), aliases.end(), kSection);
  ASSERT_NE(section, aliases.end());
  Modal->ExpectFormAction(kCaption, [&](const Ref<IInterface>& face) {
    TfrmLayersLinkEditor* form = FormOf(face);
    ASSERT_NE(form, nullptr);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    form->activateWindow();
    form->cgLinks->setFocus();
    form->cgLinks->SetSelectedColumn(form->cgLinks->Columns()->FindByFieldName("LinkName"));
    TStaticSet& links = form->Model->Links();
    ASSERT_TRUE(Send(form, {"key", "Insert"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return links.State() == dsInsert; }, 10000));
    ASSERT_TRUE(Send(form, {"type", "--delay", "30", "Svyaz"}));
    ASSERT_TRUE(Send(form, {"key", "Return"}));
    TCoolGrid& grid = *form->cgLinks;
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid.Model().rowCount() == 2; }, 10000));
    // The new row's kind cell clicked, as a user goes back to the row the grid shows posted.
    auto cellAt = [&](int row, const char* field) {
      int column = 0;
      while (column < grid.Model().columnCount() &&
             grid.Model().ColumnAt(column)->FieldName() != field)
        ++column;
      const QRect rect = grid.visualRect(grid.Model().index(row, column));
      return grid.viewport()->mapToGlobal(rect.center());
    };
    int row = 0;
    while (row < 2 && grid.Model().data(grid.Model().index(row, 0), Qt::DisplayRole) != "Svyaz")
      ++row;
    ASSERT_LT(row, 2);
    auto click = [&](QPoint at) {
      return Send(form, {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()),
                         "click", "1"});
    };
    ASSERT_TRUE(click(cellAt(row, "LinkType")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return links.FieldText("LinkName") == "Svyaz"; }, 10000));
    ASSERT_TRUE(Send(form, {"key", "alt+Down"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return links.FieldText("LinkType") == "5"; }, 10000));
    ASSERT_TRUE(Send(form, {"key", "Right"}));
    ASSERT_TRUE(Send(form, {"key", "alt+Down"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return links.FieldText("Alias") == kSection; }, 10000));
    // OK clicked where the button is on the screen.
    ASSERT_TRUE(click(form->bOK->mapToGlobal(form->bOK->rect().center())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->ModalResult() == mrOK; }, 10000));
  });
  Modal->ExpectPopupMenu(LinkKindCaptions(), lkFree);
  Modal->ExpectPopupMenu(aliases, static_cast<int>(section - aliases.begin()));
  MakeRef<TLayersLinkEditor>()->Perform(TParamValues::Create({{"АлиасСлоя", Variant(alias)}}));
  EXPECT_TRUE(Modal->VerifyAllShown());
  const auto stored = Stored(layer);
  ASSERT_EQ(stored.count("Svyaz"), 1u);
  EXPECT_EQ(stored.at("Svyaz").at("FORMULA1"), std::string("@") + kSection);
  EXPECT_EQ(stored.at("Svyaz").at("HANDLERNAME"), "LayerData");
  EXPECT_EQ(stored.at("Svyaz").at("FIELDROLE"), "2");
  EXPECT_EQ(stored.at("Svyaz").at("FIELDTYPE"), "1");
}

}  // namespace

int main(int argc, char** argv) {
  if (QProcess::execute("sh", {"-c", "command -v xdotool > /dev/null"}) != 0) {
    std::printf("пропущено: нет программы xdotool (scripts/install-deps.sh ставит её)\n");
    return 77;
  }
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
