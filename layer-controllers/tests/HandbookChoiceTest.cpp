// The choice from a reference book of a layer field, as a grid's edit button runs it: the
// reference-book object fills its selection layer and shows it in the reference-book selection
// form; the marked records (or the current one) fill the record and its copies. Worked through
// the scripted modal host with QTest, and once through the Qt host with the keyboard and mouse.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "handbooks/ClsTreeControllers.h"
#include "handbooks/ClsTreeHandbookObject.h"
#include "handbooks/LayerHandbookObject.h"
#include "handbooks/tests/HandbookTestSupport.h"
#include "layer-forms/ui/LayerHandbookForm.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/LayerHandbookDialog.h"
#include "layer-runtime/tests/LayerTestSupport.h"
#include "layer-runtime/ui/LayerGridDialog.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/events/Controller.h"
#include "platform/host/ModalHost.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/QtModalHost.h"

namespace {

using namespace Uhandbooktest;

constexpr const char* kChoiceAlias = "Тест.Форма.СоСсылкой";
constexpr const char* kFiltersAlias = "Тест.Форма.Фильтры";

TfLayerHandbookForm* ChoiceFormOf(const Ref<IInterface>& face) {
  auto* adapter = dynamic_cast<TFormModalAdapter*>(face.get());
  return adapter ? dynamic_cast<TfLayerHandbookForm*>(adapter->Form()) : nullptr;
}

//! The selection form the Qt host shows, once it is up.
TfLayerHandbookForm* ShownForm() {
  return qobject_cast<TfLayerHandbookForm*>(QApplication::activeModalWidget());
}

//! Puts the form's grid on the record of a book code; false when it does not show one.
bool GoToCode(TfLayerHandbookForm& form, int code) {
  TStaticSet& rows = *form.View()->cgLayerView->DataSet();
  if (!rows.Locate("Код", Variant(code), 0)) return false;
  form.View()->cgLayerView->SyncWithCursor();
  return true;
}

class HandbookChoiceTest : public HandbookFixture {
 protected:
  void SetUp() override {
    HandbookFixture::SetUp();
    Declare();
    Modal = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
    scope_ = std::make_unique<TModalHostScope>(Ref<IModalHost>(Modal));
  }
  void TearDown() override {
    Modal->VerifyAllShown();
    scope_.reset();
    HandbookFixture::TearDown();
  }

  //! A reference to the book with its key and name links, and a note the copies share.
  void Declare() {
    static bool declared = false;
    if (declared) return;
    declared = true;
    const int choice = Builder->AddLayer(kChoiceAlias, "Выбор книг");
    Builder->AddField(choice, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(choice, FieldSpec("LayerRef", "LayerRef", 1, 0));
    TFieldSpec book = FieldSpec("Книга", "INTFIELD00", 13, 2);
    book.ClsName = kBookAlias;
    const int bookId = Builder->AddField(choice, book);
    const int codeId = Builder->AddField(choice, FieldSpec("КодКниги", "INTFIELD01", 1, 2));
    const int nameId = Builder->AddField(choice, FieldSpec("ИмяКниги", "STRFIELD00", 3, 4));
    Builder->AddField(choice, FieldSpec("Примечание", "STRFIELD01", 3, 2));
    TFieldSpec required = FieldSpec("Обязательное", "STRFIELD02", 3, 2);
    required.Required = 1;
    Builder->AddField(choice, required);
    for (const auto& [fieldId, linkedName] :
         std::vector<std::pair<int, std::string>>{{codeId, "Код"}, {nameId, "Name"}}) {
      TSqlParams params;
      params.SetParam("M", Variant(bookId));
      params.SetParam("N", Variant(linkedName));
      params.SetParam("ID", Variant(fieldId));
      Database->ExecQuery("update LayerFields set LinkedField = @M, LinkedName = @N where ID = @ID",
                          params);
    }
    // A book with a field of each filtered type: a code, a name, a sum shown with two places
    // and a date (stored as yyyymmdd).
    const int filters = Builder->AddLayer(kFiltersAlias, "Учреждения");
    Builder->AddField(filters, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(filters, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(filters, FieldSpec("Код", "STRFIELD00", 3, 1));
    Builder->AddField(filters, FieldSpec("Name", "STRFIELD01", 3, 2));
    TFieldSpec sum = FieldSpec("Сумма", "FLOATFIELD00", 4, 2);
    sum.Mask = "0.00";
    Builder->AddField(filters, sum);
    Builder->AddField(filters, FieldSpec("Дата", "INTFIELD00", 5, 2));
    const struct {
      const char* Code;
      const char* Name;
      double Sum;
      int Date;
    } rows[] = {{"0701", "Школа № 1", 10.0, 20240105},
                {"0702", "Детский сад", 10.004, 20240106},
                {"0801", "Колледж", 10.01, 20240105},
                {"0703", "Школа искусств", 12.5, 20240107}};
    for (const auto& r : rows)
      Builder->AddRow(filters, {{"STRFIELD00", Variant(r.Code)},
                                {"STRFIELD01", Variant(r.Name)},
                                {"FLOATFIELD00", Variant(r.Sum)},
                                {"INTFIELD00", Variant(r.Date)}});
  }

  //! A grid over the layer's rows, set up by its customizer.
  std::unique_ptr<TCoolGrid> GridOf(const Ref<TLayer>& layer) {
    auto grid = std::make_unique<TCoolGrid>();
    grid->SetDataSet(layer->GetData());
    layer->Customizer()->CustomizeGrid(Ref<IInterface>(grid->Face()));
    return grid;
  }

  //! The choice layer with one posted record of a note, its grid, and the reference column.
  struct TChoice {
    Ref<TLayer> Layer;
    std::unique_ptr<TCoolGrid> Grid;
    TGridColumn* Column = nullptr;
  };
  TChoice Choice(bool post = true) {
    TChoice c;
    c.Layer = OpenLayer(kChoiceAlias);
    c.Layer->Customizer()->SetEditable(true);
    TStaticSet& data = *c.Layer->GetData();
    c.Grid = GridOf(c.Layer);
    data.Append();
    if (post) {
      data.FieldByName("Примечание")->SetAsString("общая");
      data.FieldByName("Обязательное")->SetAsString("да");
      data.Post();
    }
    c.Column = c.Grid->Columns()->FindByFieldName("Книга");
    return c;
  }

  //! The records of the choice layer as "code name note", sorted.
  static std::vector<std::string> RowsOf(TStaticSet& data) {
    std::vector<std::string> rows;
    for (data.First(); !data.Eof(); data.Next())
      rows.push_back(data.FieldByName("КодКниги")->Text() + " " +
                     data.FieldByName("ИмяКниги")->Text() + " " +
                     data.FieldByName("Примечание")->Text());
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  //! The layer shown in the reference-book dialog under a caption.
  static int ShowHandbookOf(const Ref<TLayer>& layer, const std::string& caption) {
    Ref<ILayerHandbookDialog> dialog =
        Supports<ILayerHandbookDialog>(Umodalhost::CreateDialog(kLayerHandbookDialogClass));
    return dialog->ShowHandbookWithCaption(layer, caption, nullptr);
  }

  Ref<TScriptedModalHost> Modal;

 private:
  std::unique_ptr<TModalHostScope> scope_;
};

TEST_F(HandbookChoiceTest, ThreeRecordsChosenInTheReferenceBookFillTheRecordAndTwoCopies) {
  TChoice c = Choice();
  TStaticSet& data = *c.Layer->GetData();
  ASSERT_NE(c.Column, nullptr);
  EXPECT_TRUE(c.Column->HasEditStyle(gesEllipsis));
  EXPECT_EQ(c.Column->StateFieldName(), "Книга$State");

  std::vector<int> offered;
  bool multi = false;
  Modal->ExpectFormAction(kBookCaption, [&](const Ref<IInterface>& face) {
    TfLayerHandbookForm* form = ChoiceFormOf(face);
    ASSERT_NE(form, nullptr);
    multi = form->MultiSelect();
    TCoolGrid& grid = *form->View()->cgLayerView;
    TStaticSet& rows = *grid.DataSet();
    for (rows.First(); !rows.Eof(); rows.Next())
      offered.push_back(static_cast<int>(rows.FieldByName("Код")->AsInteger()));
    // Three records marked with the space bar.
    for (int code : {1, 2, 9}) {
      ASSERT_TRUE(GoToCode(*form, code));
      QTest::keyClick(&grid, Qt::Key_Space);
    }
    EXPECT_EQ(form->SelectionCount(), 3);
    QTest::mouseClick(form->tbOK, Qt::LeftButton);
  });
  c.Grid->EditButtonClick(*c.Column);
  EXPECT_TRUE(multi) << "a posted record takes several";
  std::sort(offered.begin(), offered.end());
  // Only what the user may choose: accepted or stateless, in force, within the rights.
  EXPECT_EQ(offered, (std::vector<int>{1, 2, 9, 10}));

  ASSERT_EQ(data.RecordCount(), 3);
  std::vector<int> ids;
  for (data.First(); !data.Eof(); data.Next())
    ids.push_back(static_cast<int>(data.FieldByName("ID")->AsInteger()));
  EXPECT_EQ(RowsOf(data),
            (std::vector<std::string>{"1 Книга 1 общая", "2 Книга 2 общая", "9 Книга 9 общая"}));
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end()) << "each copy has its own ID";
  EXPECT_EQ(data.State(), dsBrowse);
  EXPECT_FALSE(c.Layer->Customizer()->GetInsertingCopies());

  // Alt+Down on the reference cell drops the reference book's list down; the line chosen goes
  // into the record, which is posted.
  ASSERT_TRUE(data.Locate("КодКниги", Variant(9), 0));
  c.Grid->SyncWithCursor();
  c.Grid->SetSelectedColumn(c.Column);
  c.Column->DropDown();
  std::vector<std::string> lines;
  // The menu shows each line trimmed.
  for (const TGridPickItem& item : c.Column->PickList()) lines.push_back(Text::Trim(item.Text));
  ASSERT_EQ(lines.size(), 4u);
  Modal->ExpectPopupMenu(lines, 1);
  QTest::keyClick(c.Grid.get(), Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(data.FieldByName("Книга")->AsInteger(), 2);
  EXPECT_EQ(data.FieldByName("КодКниги")->AsInteger(), 9);
  EXPECT_EQ(data.State(), dsBrowse);
  c.Grid->SetDataSet(nullptr);
}

TEST_F(HandbookChoiceTest, AnEmptyRequiredFieldLeavesTheSingleChoiceAndTheHintNamesTheRecord) {
  TChoice c = Choice(false);  // a new record that cannot be posted yet
  TStaticSet& data = *c.Layer->GetData();
  ASSERT_NE(c.Column, nullptr);
  bool multiSelect = true, multiOffered = true;
  Modal->ExpectFormAction(kBookCaption, [&](const Ref<IInterface>& face) {
    TfLayerHandbookForm* form = ChoiceFormOf(face);
    ASSERT_NE(form, nullptr);
    multiSelect = form->MultiSelect();
    multiOffered = form->btnMultiCheck->isVisible();
    ASSERT_TRUE(GoToCode(*form, 2));
    QTest::mouseClick(form->tbOK, Qt::LeftButton);
  });
  c.Grid->EditButtonClick(*c.Column);
  EXPECT_FALSE(multiSelect) << "the required field is empty: one record only";
  EXPECT_FALSE(multiOffered);
  // No copies: the new record alone, still being inserted.
  EXPECT_EQ(data.State(), dsInsert);
  EXPECT_EQ(data.RecordCount(), 0);
  EXPECT_EQ(data.FieldByName("КодКниги")->AsInteger(), 2);
  EXPECT_EQ(data.FieldByName("ИмяКниги")->AsString(), "Книга 2");
  // The reference field's hint is the linked record's name.
  EXPECT_EQ(c.Column->Hint(), "Книга 2");

  // The drop-down list of the reference book: the records a user may choose, each line the
  // record's key, name and further fields; a choice puts the key into the cell.
  c.Column->DropDown();
  ASSERT_EQ(c.Column->PickList().size(), 4u);
  EXPECT_EQ(c.Column->PickList()[0].Text.rfind("1 - Книга 1 - Север", 0), 0u)
      << c.Column->PickList()[0].Text;
  c.Column->Pick(3);
  EXPECT_EQ(data.FieldByName("Книга")->AsInteger(), 10);
  c.Grid->SetDataSet(nullptr);
}

TEST_F(HandbookChoiceTest, TheChoiceHidesTheFieldsAnOptionalLinkFixesAndTheMarks) {
  Ref<TLayer> host = HostWithNewRecord();
  Ref<TLayerHandbookObject> book = OrgObject(host);
  book->SetFieldLinks("Регион=Region");
  std::vector<std::string> titles;
  bool marksDescribedHidden = false;
  auto choose = [&](const Ref<IInterface>& face) {
    TfLayerHandbookForm* form = ChoiceFormOf(face);
    ASSERT_NE(form, nullptr);
    titles.clear();
    QAbstractItemModel& model = *form->View()->cgLayerView->model();
    for (int c = 0; c < model.columnCount(); ++c)
      titles.push_back(model.headerData(c, Qt::Horizontal).toString().toStdString());
    QTest::mouseClick(form->tbOK, Qt::LeftButton);
  };
  // The region of the host fixes the reference book's region: it is not shown.
  host->GetData()->FieldByName("Region")->SetAsString("Юг");
  Ref<ILayer> shown;
  host->ConnectController(
      "ПередПоказомСправочника", Fn([&](const Ref<IParamValues>& p) {
        shown = p->Get_AsItf<ILayer>("Слой");
        Ref<ILayerFieldsDescription> fields = shown->GetDescription()->GetFieldsDescription();
        marksDescribedHidden = fields->Find("$Selection") && fields->Hidden() &&
                               fields->FieldRole() == -1 && fields->FieldType() == 1;
      }));
  Modal->ExpectFormAction(kBookCaption, choose);
  Ref<IList> selected;
  book->ShowHandbookForMultiselect(*host->GetData(), "Org", selected, nullptr, false);
  EXPECT_TRUE(marksDescribedHidden);
  auto has = [&](const char* title) {
    return std::find(titles.begin(), titles.end(), title) != titles.end();
  };
  EXPECT_TRUE(has("Код") && has("Name")) << titles.size();
  EXPECT_FALSE(has("Регион"));
  EXPECT_FALSE(has("$Selection"));
  EXPECT_FALSE(has("Выбор")) << "one record: no check column";
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->GetDescription()->GetFieldsDescription()->Find("Регион"));
  EXPECT_TRUE(shown->GetDescription()->GetFieldsDescription()->Hidden());
  // The reference book's own description is left as it was.
  Ref<ILayerFieldsDescription> bookFields =
      book->GetHandbookLayer()->GetDescription()->GetFieldsDescription();
  EXPECT_FALSE(bookFields->Find("$Selection"));
  ASSERT_TRUE(bookFields->Find("Регион"));
  EXPECT_FALSE(bookFields->Hidden());

  // Without a region every region is offered, and shown.
  host->GetData()->FieldByName("Region")->Clear();
  Modal->ExpectFormAction(kBookCaption, choose);
  book->ShowHandbookForMultiselect(*host->GetData(), "Org", selected, nullptr, false);
  EXPECT_TRUE(has("Регион"));
  EXPECT_FALSE(has("$Selection"));
  host->GetData()->Cancel();
}

TEST_F(HandbookChoiceTest, ATreeRecordChosenFromTheClassificationTreeFillsItsLevels) {
  const TClsTreeIds& ids = DeclareClsTree(*Builder, *Database);
  for (const char* name : {Uclstree::kKeyListProperty, Uclstree::kHiddenListProperty})
    Uglobalvars::ContextualProperties()->SetProperty(name, "Null");
  Ref<TLayer> host = OpenLayer(kTreeHost);
  host->Customizer()->SetEditable(true);
  TStaticSet& data = *host->GetData();
  std::unique_ptr<TCoolGrid> grid = GridOf(host);
  data.Append();
  data.FieldByName("Счет")->SetAsInteger(101);
  TGridColumn* column = grid->Columns()->FindByFieldName("БК");
  ASSERT_NE(column, nullptr);
  EXPECT_TRUE(column->HasEditStyle(gesEllipsis));
  std::string mainField;
  int positioned = 0;
  host->ConnectController(
      "ВыборЗаписиИзСправочника",
      Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>& params) {
        mainField = params->Get_Value("ИмяГлавногоПоля").AsString();
        auto book = Supports<ILayer>(params->Get_Value("СлойСправочника").AsInterface());
        positioned = static_cast<int>(book->GetData()->FieldByName("ID")->AsInteger());
      })));

  // The rows offered: the selection layer "ПередПоказомСправочника" hears of.
  std::vector<int> offered;
  host->ConnectController(
      "ПередПоказомСправочника",
      Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>& params) {
        EXPECT_EQ(params->Get_Value("ИмяГлавногоПоля").AsString(), "БК");
        TStaticSet& rows = *Supports<ILayer>(params->Get_Value("Слой").AsInterface())->GetData();
        for (rows.First(); !rows.Eof(); rows.Next())
          offered.push_back(static_cast<int>(rows.FieldByName("ID")->AsInteger()));
      })));
  bool treeShown = false;
  Modal->ExpectFormAction("Дерево БК", [&](const Ref<IInterface>& face) {
    TfLayerHandbookForm* form = ChoiceFormOf(face);
    ASSERT_NE(dynamic_cast<TfClsTreeHandbookForm*>(form), nullptr);
    treeShown = form->TreeMode();
    ASSERT_TRUE(treeShown);
    // The article 201 of section 2, picked in the tree.
    TStaticSet& set = *form->TreeSet();
    set.SetFiltered(false);
    ASSERT_TRUE(set.Locate("С", Variant(201)) || set.Locate("С", Variant(std::string("201"))));
    TRecordBuffer at = set.ActiveBuffer();
    form->TreeMaker()->RefreshTree();
    set.SetFiltered(true);
    set.GotoRecord(at);
    form->View()->cgLayerView->SyncWithCursor();
    QTest::mouseClick(form->tbOK, Qt::LeftButton);
  });
  grid->EditButtonClick(*column);
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(offered, (std::vector<int>{ids.Article101, ids.Article201})) << "account 101's";
  EXPECT_EQ(data.FieldByName("БК_Р")->AsInteger(), 2);
  EXPECT_EQ(data.FieldByName("БК_С")->AsInteger(), 201);
  EXPECT_EQ(mainField, "БК");
  EXPECT_EQ(positioned, ids.Article201);
  grid->SetDataSet(nullptr);
}

TEST_F(HandbookChoiceTest, TheTreeLevelsHintTheirNamesAndTheLevelListPicksAmongHiddenFields) {
  DeclareClsTree(*Builder, *Database);
  for (const char* name : {Uclstree::kKeyListProperty, Uclstree::kHiddenListProperty})
    Uglobalvars::ContextualProperties()->SetProperty(name, "Null");
  // Lines that show the tree's levels in their own columns and refer to the tree by them.
  constexpr const char* kLines = "Тест.Строки.УровниБК";
  static bool declared = false;
  if (!declared) {
    declared = true;
    const int lines = Builder->AddLayer(kLines, "Строки с уровнями БК");
    Builder->AddField(lines, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(lines, FieldSpec("LayerRef", "LayerRef", 1, 0));
    TFieldSpec reference = FieldSpec("БК", "INTFIELD00", 13, 2);
    reference.ClsName = Uclstree::kTreeAlias;
    const int referenceId = Builder->AddField(lines, reference);
    const int sectionId = Builder->AddField(lines, FieldSpec("Р", "INTFIELD01", 1, 2));
    const int articleId = Builder->AddField(lines, FieldSpec("С", "INTFIELD02", 1, 2));
    Builder->AddField(lines, FieldSpec("Примечание", "STRFIELD00", 3, 2));
    for (const auto& [fieldId, linkedName] :
         std::vector<std::pair<int, std::string>>{{sectionId, "Р"}, {articleId, "С"}}) {
      TSqlParams params;
      params.SetParam("M", Variant(referenceId));
      params.SetParam("N", Variant(linkedName));
      params.SetParam("ID", Variant(fieldId));
      Database->ExecQuery("update LayerFields set LinkedField = @M, LinkedName = @N where ID = @ID",
                          params);
    }
  }
  Ref<TLayer> host = OpenLayer(kLines);
  TStaticSet& data = *host->GetData();
  std::unique_ptr<TCoolGrid> grid = GridOf(host);
  data.Append();
  data.FieldByName("Р")->SetAsInteger(2);
  data.FieldByName("С")->SetAsInteger(201);
  data.FieldByName("Примечание")->SetAsString("строка");
  const Variant gridParam(Ref<IInterface>(grid->Face()));
  MakeRef<TConnectHintControllerToColumns>()->Perform(TParamValues::Create(
      {{"Грид", gridParam}, {"Слой", Variant(Ref<IInterface>(Ref<ILayer>(host)))}}));
  TGridColumns& columns = *grid->Columns();
  ASSERT_NE(columns.FindByFieldName("Р"), nullptr);
  ASSERT_NE(columns.FindByFieldName("С"), nullptr);
  // Each level column names its level of the record the line refers to; other columns keep
  // their text.
  EXPECT_EQ(columns.FindByFieldName("Р")->Hint(), "Оборона");
  EXPECT_EQ(columns.FindByFieldName("С")->Hint(), "Армия");
  EXPECT_EQ(columns.FindByFieldName("Примечание")->Hint(), "строка");
  // A changed article brings the line to the record of that article, and the hints follow it.
  data.FieldByName("С")->SetAsInteger(101);
  EXPECT_EQ(data.FieldByName("Р")->AsInteger(), 1);
  EXPECT_EQ(columns.FindByFieldName("Р")->Hint(), "Общие вопросы");
  EXPECT_EQ(columns.FindByFieldName("С")->Hint(), "Управление");
  data.Cancel();
  // A line that refers to no record yet hints nothing.
  data.Append();
  EXPECT_EQ(columns.FindByFieldName("Р")->Hint(), "");
  EXPECT_EQ(columns.FindByFieldName("С")->Hint(), "");
  data.Cancel();
  grid->SetDataSet(nullptr);

  // The level list's field column offers the labels of the fields no level is made of yet.
  Ref<TLayer> levels = OpenLayer(Uclstree::kFieldListAlias);
  std::unique_ptr<TCoolGrid> levelGrid = GridOf(levels);
  MakeRef<TAddPickListToColumn>()->Perform(
      TParamValues::Create({{"Грид", Variant(Ref<IInterface>(levelGrid->Face()))},
                            {"ИмяПоля", Variant(std::string("ИмяПоля"))}}));
  TGridColumn* field = levelGrid->Columns()->FindByFieldName("ИмяПоля");
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->HasEditStyle(gesPickList));
  EXPECT_TRUE(field->ReadOnly());
  std::vector<std::string> offered;
  for (const TGridPickItem& item : field->PickList()) offered.push_back(item.Text);
  EXPECT_EQ(offered, std::vector<std::string>{"Скрытое"});
  std::string refused;
  try {
    MakeRef<TAddPickListToColumn>()->Perform(
        TParamValues::Create({{"Грид", Variant(Ref<IInterface>(levelGrid->Face()))},
                              {"ИмяПоля", Variant(std::string("Нет"))}}));
  } catch (const EBaseException& e) {
    refused = e.what();
  }
  EXPECT_NE(refused.find("В гриде нет колонки поля Нет"), std::string::npos) << refused;
  levelGrid->SetDataSet(nullptr);
}

TEST_F(HandbookChoiceTest, TheLevelListIsEditedInItsDialogAndASaveMakesBothListsAnew) {
  DeclareClsTree(*Builder, *Database);
  Uclstree::ForgetFieldLists();
  Ref<ILayerDescription> tree =
      Manager->GetPrototype(Variant(Uclstree::kTreeAlias))->GetDescription();
  ASSERT_EQ(Uclstree::KeyFields(tree), (std::vector<std::string>{"Р", "С"}));
  // The level names as stored, by level order.
  auto stored = [&] {
    Ref<TLayer> levels = OpenLayer(Uclstree::kFieldListAlias);
    std::vector<std::pair<int, std::string>> rows;
    TStaticSet& data = *levels->GetData();
    for (data.First(); !data.Eof(); data.Next())
      rows.emplace_back(static_cast<int>(data.FieldByName("Порядок")->AsInteger()),
                        data.FieldByName("ИмяПоля")->AsString());
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row.second);
    return names;
  };
  // What the user does in the dialog: the article level becomes the hidden field, then a button.
  auto editAndClick = [&](bool ok) {
    return [&, ok](const Ref<IInterface>& face) {
      auto* adapter = dynamic_cast<TFormModalAdapter*>(face.get());
      auto* form = adapter ? dynamic_cast<TfLayerGridDialog*>(adapter->Form()) : nullptr;
      ASSERT_NE(form, nullptr);
      EXPECT_EQ(form->size(), QSize(386, 275));
      EXPECT_EQ(form->pos(), QPoint(180, 195));
      EXPECT_EQ(form->btnOK->geometry(), QRect(270, 40, 75, 25));
      EXPECT_EQ(form->btnCancel->geometry(), QRect(270, 70, 75, 25));
      EXPECT_EQ(form->btnCancel->text(), "Cancel");
      EXPECT_LE(form->pLayerView->geometry().right(), 270);
      TCoolGrid& grid = *form->LayerView->Grid();
      ASSERT_NE(grid.Columns()->FindByFieldName("ИмяПоля"), nullptr);
      EXPECT_EQ(grid.model()->rowCount(), 2);
      TStaticSet& rows = *grid.DataSet();
      ASSERT_TRUE(rows.Locate("ИмяПоля", Variant(std::string("статья")), 0));
      rows.Edit();
      rows.FieldByName("ИмяПоля")->SetAsString("Скрытое");
      rows.Post();
      QTest::mouseClick(ok ? form->btnOK : form->btnCancel, Qt::LeftButton);
    };
  };
  const Variant treeParam(Ref<IInterface>(Ref<ILayer>(OpenLayer(Uclstree::kTreeAlias))));
  auto perform = [&] {
    MakeRef<TUpdateHiddenColumnsProperty>()->Perform(TParamValues::Create({{"Слой", treeParam}}));
  };

  // Cancel: nothing saved, the lists kept.
  Modal->ExpectFormAction(TUpdateHiddenColumnsProperty::Caption, editAndClick(false));
  perform();
  EXPECT_EQ(stored(), (std::vector<std::string>{"Раздел", "статья"}));
  EXPECT_EQ(Uglobalvars::ContextualProperties()->GetProperty(Uclstree::kKeyListProperty, ""),
            "Р,С");

  // OK: the list saved, both lists made anew from it, and the tree defragmented once the user
  // agrees: the articles are hidden now and hold values (the answer No keeps them).
  Modal->ExpectFormAction(TUpdateHiddenColumnsProperty::Caption, editAndClick(true))
      .ExpectMessageBox(
          "Будет произведена дефрагментация, в результате данные об исключенных классификаторах "
          "будут удалены.\r\nПродолжить?",
          mrNo);
  perform();
  EXPECT_EQ(stored(), (std::vector<std::string>{"Раздел", "Скрытое"}));
  EXPECT_EQ(Uclstree::KeyFields(tree), (std::vector<std::string>{"Р", "Скрытое"}));
  EXPECT_EQ(Uclstree::HiddenFields(tree), std::vector<std::string>{"С"});
  EXPECT_TRUE(OpenLayer(Uclstree::kTreeAlias)->GetData()->Locate("С", Variant(201), 0))
      << "the articles are kept";

  // The tree's levels as the other tests know them.
  Ref<TLayer> levels = OpenLayer(Uclstree::kFieldListAlias);
  ASSERT_TRUE(levels->GetData()->Locate("ИмяПоля", Variant(std::string("Скрытое")), 0));
  levels->GetData()->Edit();
  levels->GetData()->FieldByName("ИмяПоля")->SetAsString("статья");
  levels->GetData()->Post();
  levels->Save();
  Uclstree::ForgetFieldLists();
}

TEST_F(HandbookChoiceTest, TheChoiceFormRunsInTheQtHostDrivenByTheKeysAndTheMouse) {
  TModalHostScope qtHost(MakeRef<TQtModalHost>());
  TChoice c = Choice();
  TStaticSet& data = *c.Layer->GetData();
  ASSERT_NE(c.Column, nullptr);

  // Two records marked with the space bar: the record and one copy.
  std::string caption;
  bool driven = false;
  QTimer::singleShot(0, [&] {
    TfLayerHandbookForm* form = ShownForm();
    ASSERT_NE(form, nullptr);
    caption = form->windowTitle().toStdString();
    TCoolGrid& grid = *form->View()->cgLayerView;
    for (int code : {2, 10}) {
      ASSERT_TRUE(GoToCode(*form, code));
      QTest::keyClick(&grid, Qt::Key_Space);
    }
    QTest::mouseClick(form->tbOK, Qt::LeftButton);
    driven = true;
  });
  c.Grid->EditButtonClick(*c.Column);
  EXPECT_TRUE(driven);
  EXPECT_EQ(caption, kBookCaption);
  EXPECT_EQ(RowsOf(data), (std::vector<std::string>{"10 Книга 10 общая", "2 Книга 2 общая"}));

  // Closing the window chooses nothing.
  QTimer::singleShot(0, [] {
    if (TfLayerHandbookForm* form = ShownForm()) form->close();
  });
  c.Grid->EditButtonClick(*c.Column);
  EXPECT_EQ(RowsOf(data), (std::vector<std::string>{"10 Книга 10 общая", "2 Книга 2 общая"}));
  EXPECT_EQ(data.State(), dsBrowse);

  // A double click on a record without marks chooses it alone.
  ASSERT_TRUE(data.Locate("КодКниги", Variant(10), 0));
  c.Grid->SyncWithCursor();
  QTimer::singleShot(0, [&] {
    TfLayerHandbookForm* form = ShownForm();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(GoToCode(*form, 9));
    TCoolGrid& grid = *form->View()->cgLayerView;
    const QModelIndex cell = grid.currentIndex();
    // A real double click: a press and release, then the double click.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(cell).center());
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(cell).center());
    // A form the double click left open is closed, so that the run ends.
    QTimer::singleShot(2000, form, [form] { form->close(); });
  });
  c.Grid->EditButtonClick(*c.Column);
  EXPECT_EQ(RowsOf(data), (std::vector<std::string>{"2 Книга 2 общая", "9 Книга 9 общая"}));
  c.Grid->SetDataSet(nullptr);
}

TEST_F(HandbookChoiceTest, TheFilterOfEachFieldTypeOnALayerOfTheDatabase) {
  Ref<TLayer> layer = OpenLayer(kFiltersAlias);
  TStaticSet& data = *layer->GetData();
  ASSERT_EQ(data.RecordCount(), 4);
  auto shown = [&] {
    std::vector<std::string> codes;
    for (data.First(); !data.Eof(); data.Next())
      codes.push_back(data.FieldByName("Код")->AsString());
    std::sort(codes.begin(), codes.end());
    return codes;
  };
  struct TCase {
    const char* field;
    const char* typed;
    std::vector<std::string> shown;
    bool error;
  };
  const std::vector<TCase> cases = {
      {"Name", "кол", {"0701", "0703", "0801"}, false},  // containment, either case
      {"Сумма", "10", {"0701", "0702"}, false},          // within half of the last place
      {"Сумма", "10,01", {"0801"}, false},
      {"Дата", "05.01.2024", {"0701", "0801"}, false},
      {"Сумма", "десять", {"0701", "0702", "0703", "0801"}, true},
      {"Дата", "не дата", {"0701", "0702", "0703", "0801"}, true},
  };
  const std::vector<std::string> all = {"0701", "0702", "0703", "0801"};
  Modal->ExpectFormAction("Фильтры", [&](const Ref<IInterface>& face) {
    TfLayerHandbookForm* form = ChoiceFormOf(face);
    ASSERT_NE(form, nullptr);
    form->btnFiltered->SetDown(true);
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.field) + " " + c.typed);
      const int index = form->cbFieldByFind->findText(QString::fromUtf8(c.field));
      ASSERT_GE(index, 0);
      if (index != form->cbFieldByFind->currentIndex()) {
        form->cbFieldByFind->setCurrentIndex(index);
        form->btnFiltered->SetDown(true);
      }
      EXPECT_EQ(form->SearchField(), c.field);
      form->ebTextByFind->setText(QString::fromUtf8(c.typed));
      EXPECT_EQ(form->ErrorMarked(), c.error);
      if (c.error) {
        EXPECT_EQ(form->ebTextByFind->toolTip().toStdString(),
                  std::string("Ошибка в строке фильтра для поля \"") + c.field + "\"");
      }
      EXPECT_EQ(shown(), c.shown);
    }
    QTest::keyClick(form, Qt::Key_Escape);
  });
  EXPECT_EQ(ShowHandbookOf(layer, "Фильтры"), mrCancel);
  EXPECT_EQ(shown(), all) << "no filter after the dialog";

  // The caller's filter holds whatever is typed; Find without a match stays where it was.
  data.SetFilter("Код like \"07*\"");
  data.SetFiltered(true);
  Modal->ExpectFormAction("Фильтры", [&](const Ref<IInterface>& face) {
    TfLayerHandbookForm* form = ChoiceFormOf(face);
    ASSERT_NE(form, nullptr);
    form->cbFieldByFind->setCurrentIndex(form->cbFieldByFind->findText("Name"));
    EXPECT_EQ(form->SearchField(), "Name");
    form->btnFiltered->SetDown(true);
    for (const char* typed : {"x) or (1=1", "x\") or (1=1", "кол"}) {
      SCOPED_TRACE(typed);
      form->ebTextByFind->setText(QString::fromUtf8(typed));
      for (const std::string& code : shown()) EXPECT_EQ(code.substr(0, 2), "07") << code;
    }
    EXPECT_EQ(shown(), (std::vector<std::string>{"0701", "0703"}));
    form->btnFiltered->SetDown(false);
    form->btnFilteredClick();
    data.First();
    form->ebTextByFind->setText("нет такой");
    form->btnFindClick();
    EXPECT_EQ(data.RecNo(), 1) << "stays where it was";
    QTest::keyClick(form, Qt::Key_Escape);
  });
  Modal->ExpectShowMessage("Значение не найдено");
  EXPECT_EQ(ShowHandbookOf(layer, "Фильтры"), mrCancel);
  EXPECT_EQ(data.Filter(), "Код like \"07*\"");
  EXPECT_EQ(shown(), (std::vector<std::string>{"0701", "0702", "0703"}));
}

}  // namespace
