// The link editor on the real widgets, offscreen, through the modal host as the controller shows
// it: a free link made in a new row by keys and pick lists and saved with OK gives the rows the
// model gives; a failed save keeps the window open; the kind columns and Ctrl+Alt+K.
#include <gtest/gtest.h>

#include <QTest>

#include "designer/links/LayersLinkEditor.h"
#include "designer/links/LinkEditorDialog.h"
#include "designer/ui/LayerLinkEditorForm.h"
#include "designer/ui/tests/LinkEditorFormFixture.h"
#include "platform/core/ParamValues.h"

namespace {

using namespace Ulinkeditor;
using namespace Ulinkeditortest;

class LayerLinkEditorFormTest : public LinkEditorFormTest {
 protected:
  //! Makes a column of a grid current on the grid's current row.
  static void Select(TCoolGrid& grid, const char* field) {
    grid.SyncWithCursor();
    grid.SetSelectedColumn(grid.Columns()->FindByFieldName(field));
  }
  //! The text a cell of the current row shows.
  static std::string Shown(TCoolGrid& grid, const char* field) {
    Select(grid, field);
    return grid.model()->data(grid.currentIndex(), Qt::DisplayRole).toString().toStdString();
  }
  static void Run(const std::string& alias) {
    MakeRef<TLayersLinkEditor>()->Perform(TParamValues::Create({{"АлиасСлоя", Variant(alias)}}));
  }
};

TEST_F(LayerLinkEditorFormTest, AFreeLinkChosenInANewRowAndSavedWithOkGivesTheModelsRows) {
  // A layer with a link already (the grid shows the row being inserted in place of the current
  // one), and a layer with none (the new row is the grid's first).
  for (const bool hasLink : {true, false}) {
    SCOPED_TRACE(hasLink ? "a link there already" : "no link yet");
    const std::string alias = hasLink ? "Тест.Ссылки.Форма" : "Тест.Ссылки.ФормаБезСсылок";
    const int layer = Builder->AddLayer(alias, hasLink ? "Форма" : "ФормаБезСсылок");
    AddSystemFields(layer);
    Builder->AddField(layer, FieldSpec("Номер", "STRFIELD00", 3, 1));
    if (hasLink) {
      TFieldSpec owner = FieldSpec("Владелец", "INTFIELD00", 13, 5);
      owner.ClsName = kSection;
      owner.AggregationType = 3;
      Builder->AddField(layer, owner);
    }
    // The pick list of aliases, as the form reads it.
    const std::vector<std::string> aliases = MakeRef<TLinkEditorModel>()->Aliases();
    const auto section = std::find(aliases.begin(), aliases.end(), kSection);
    ASSERT_NE(section, aliases.end());
    Modal->ExpectFormAction(kCaption, [&](const Ref<IInterface>& face) {
      TfrmLayersLinkEditor* form = FormOf(face);
      ASSERT_NE(form, nullptr);
      form->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
      EXPECT_EQ(form->lLinks->text().toStdString(), kLinksCaption);
      EXPECT_EQ(form->lFields->text().toStdString(), kFieldsCaption);
      EXPECT_EQ(form->Model->Aliases(), aliases);
      EXPECT_EQ(form->cgLinks->model()->rowCount(), hasLink ? 1 : 0);
      // Insert opens a new row; the name as typed text, the kind and the alias from their lists.
      form->cgLinks->setFocus();
      QTest::keyClick(form->cgLinks, Qt::Key_Insert);
      ASSERT_EQ(form->Model->Links().State(), dsInsert);
      EXPECT_EQ(form->cgLinks->model()->rowCount(), 1);
      Select(*form->cgLinks, "LinkName");
      ASSERT_TRUE(form->cgLinks->currentIndex().isValid());
      form->cgLinks->Columns()->FindByFieldName("LinkName")->SetEditText("Связь");
      Select(*form->cgLinks, "LinkType");
      QTest::keyClick(form->cgLinks, Qt::Key_Down, Qt::AltModifier);
      EXPECT_EQ(Shown(*form->cgLinks, "LinkType"), "Свободная ссылка");
      Select(*form->cgLinks, "Alias");
      QTest::keyClick(form->cgLinks, Qt::Key_Down, Qt::AltModifier);
      EXPECT_EQ(Shown(*form->cgLinks, "Alias"), kSection);
      EXPECT_EQ(form->cgLinks->model()->rowCount(), hasLink ? 2 : 1);
      QTest::mouseClick(form->bOK, Qt::LeftButton);
    });
    Modal->ExpectPopupMenu(LinkKindCaptions(), lkFree);
    Modal->ExpectPopupMenu(aliases, static_cast<int>(section - aliases.begin()));
    Run(alias);
    EXPECT_TRUE(Modal->VerifyAllShown());
    const auto stored = Stored(layer);
    ASSERT_EQ(stored.count("Связь"), 1u);
    // What the model test's controller case stores for the same link.
    EXPECT_EQ(stored.at("Связь").at("FORMULA1"), std::string("@") + kSection);
    EXPECT_EQ(stored.at("Связь").at("HANDLERNAME"), "LayerData");
    EXPECT_EQ(stored.at("Связь").at("FIELDROLE"), "2");
    EXPECT_EQ(stored.at("Связь").at("FIELDTYPE"), "1");
    EXPECT_EQ(stored.at("Связь").at("DISPLAYLABEL"), "Связь");
  }
}

TEST_F(LayerLinkEditorFormTest, AFailedSaveShowsTheErrorAndKeepsTheWindowOpen) {
  const std::string alias = "Тест.Ссылки.ФормаСбой";
  const int layer = Builder->AddLayer(alias, "ФормаСбой");
  AddSystemFields(layer);
  TFieldSpec owner = FieldSpec("Владелец", "INTFIELD00", 13, 5);
  owner.ClsName = kSection;
  owner.AggregationType = 3;
  const int ownerId = Builder->AddField(layer, owner);
  const auto before = Stored(layer);
  TOpened opened = OpenFields(alias);
  Modal->ExpectFormAction(kCaption, [&](const Ref<IInterface>& face) {
    TfrmLayersLinkEditor* form = FormOf(face);
    ASSERT_NE(form, nullptr);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    EXPECT_EQ(Shown(*form->cgLinks, "LinkType"), "Владелец");
    // An index beyond the list shows as the number.
    TStaticSet& links = form->Model->Links();
    links.Edit();
    links.FieldByName("LinkType")->SetAsInteger(9);
    links.Post();
    EXPECT_EQ(Shown(*form->cgLinks, "LinkType"), "9");
    links.Edit();
    links.FieldByName("LinkType")->SetAsInteger(lkObject);
    links.Post();
    // The caller's set refuses changes: the save fails at its first row.
    Ref<TStaticSet> caller = opened.Fields->GetData();
    caller->SetReadOnly(true);
    QTest::mouseClick(form->bOK, Qt::LeftButton);
    EXPECT_EQ(form->ModalResult(), mrNone);
    EXPECT_TRUE(form->isVisible());
    QTest::mouseClick(form->bCancel, Qt::LeftButton);
  });
  Modal->ExpectMessageBox("Набор данных только для чтения", mrOK);
  Ref<ILayersLinkEditorDialog> dialog =
      Supports<ILayersLinkEditorDialog>(Umodalhost::CreateDialog(kLayersLinkEditorDialogClass));
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->Execute(opened.Fields), mrCancel);
  opened.Fields->GetData()->SetReadOnly(false);
  ASSERT_TRUE(opened.Fields->GetData()->Locate("ID", Variant(ownerId)));
  EXPECT_EQ(opened.Fields->GetData()->FieldText("ТипВключения"), "3");
  EXPECT_TRUE(Modal->VerifyAllShown());
  ASSERT_GE(Modal->Shown().size(), 2u);
  EXPECT_EQ(Modal->Shown()[1].Caption, "Ошибка");
  EXPECT_EQ(Modal->Shown()[1].Icon, miError);
  EXPECT_EQ(Stored(layer), before);
}

}  // namespace

namespace {

TEST_F(LayerLinkEditorFormTest, CtrlAltKInTheFieldsGridAddsTheDefaultFieldsAndCancelStoresNothing) {
  TOpened opened = OpenFields(kDocument);
  const int rows = opened.Fields->GetData()->RecordCount();
  Modal->ExpectFormAction(kCaption, [&](const Ref<IInterface>& face) {
    TfrmLayersLinkEditor* form = FormOf(face);
    ASSERT_NE(form, nullptr);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    EXPECT_EQ(Shown(*form->cgLinks, "LinkName"), "Книга");
    EXPECT_EQ(form->cgFields->model()->rowCount(), 3);
    form->cgFields->setFocus();
    QTest::keyClick(form->cgFields, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(FieldRows(*form->Model).back(), "Ключ|РазделКод|РазделКод");
    EXPECT_EQ(form->cgFields->model()->rowCount(), 4);
    // A free link's own row: its field name is the link and takes no other.
    ASSERT_TRUE(form->Model->Links().Locate("LinkName", Variant("Свободная")));
    form->cgLinks->SyncWithCursor();
    TStaticSet& fields = form->Model->Fields();
    fields.First();
    ASSERT_TRUE(form->Model->IsFreeLinkSelfRow());
    Select(*form->cgFields, "TargetField");
    form->cgFields->Columns()->FindByFieldName("TargetField")->SetEditText("Текст");
    if (fields.State() != dsBrowse) fields.Post();
    EXPECT_EQ(fields.FieldText("TargetField"), "Свободная");
    EXPECT_EQ(FieldRows(*form->Model).front(), "Ключ|Свободная|");
    QTest::mouseClick(form->bCancel, Qt::LeftButton);
  });
  Ref<ILayersLinkEditorDialog> dialog =
      Supports<ILayersLinkEditorDialog>(Umodalhost::CreateDialog(kLayersLinkEditorDialogClass));
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->Execute(opened.Fields), mrCancel);
  EXPECT_EQ(opened.Fields->GetData()->RecordCount(), rows);
  EXPECT_FALSE(opened.Fields->GetData()->Locate("ИмяПоля", Variant("РазделКод")));
}

}  // namespace
