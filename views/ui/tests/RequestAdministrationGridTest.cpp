// The administrator's grid over the demo requests 1 and 2 (both change one code), offscreen on
// the real grid: the group column comes first and opens and closes a record's request rows
// without changing a choice, the choice column ticks a request's change into the resulting row,
// the other columns are read-only and the group column tells heads from request rows; a chosen
// deletion wins over a competing rename.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <memory>
#include <string>
#include <vector>

#include "handbooks/requests/RequestAdministration.h"
#include "handbooks/requests/RequestDisplay.h"
#include "handbooks/requests/RequestModel.h"
#include "platform/controls/CoolGridFace.h"
#include "platform/controls/GridColumns.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/SqlScript.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "views/ui/tests/RequestGridFixture.h"

namespace {

using namespace Urequestadministration;

constexpr const char* kBook = "Демо.Справочник.КБК";
constexpr const char* kBoth = "\"0702 0210100590 611\"";

class RequestAdministrationGrid : public request_grid_tests::RequestGridFixture {
 protected:
  void SetUp() override {
    RequestGridFixture::SetUp();
    if (HasFatalFailure()) return;
    BeforeOpening();
    Changes = AdministratorChanges(OpenHeaders(Variant::ArrayOf(Requests)));
    Book = OpenAdministratorBook(kBook, Changes);
    Rows = Book->GetData();
    ShowFields(Rows,
               {"Код", "Наименование", "Выбор", "НомерЗаявки", "_ПримечаниеАдминистратораКЗаявке"},
               120, 600);
    MakeRef<TConnectLayerToView>()->Perform(TParamValues::Create(
        {{"Слой", Ref<IInterface>(Book)}, {"Грид", Ref<IInterface>(Grid->Face())}}));
  }
  //! What a case adds to the database before the view opens.
  virtual void BeforeOpening() {}
  //! Makes the row of the record `key` current: its head (request 0) or a request's row.
  void Seek(const char* key, int request) {
    for (Rows->First(); !Rows->Eof(); Rows->Next()) {
      TField* number = Rows->FieldByName("НомерЗаявки");
      if (Rows->FieldByName("NaturalKey")->AsString() == key &&
          (request == 0 ? number->IsNull() : !number->IsNull() && number->AsInteger() == request))
        return;
    }
    FAIL() << key << " " << request;
  }
  std::string Name() { return Rows->FieldByName("Наименование")->AsString(); }

  //! The requests the administrator compares.
  std::vector<Variant> Requests = {Variant(1), Variant(2)};
  Ref<ILayer> Changes, Book;
  Ref<TStaticSet> Rows;
};

TEST_F(RequestAdministrationGrid, GroupsOpenAndCloseAndTheChoiceFillsTheResultingRow) {
  // The group column first; only the choice column takes input.
  ASSERT_GT(Columns->Count(), 4);
  auto* node = dynamic_cast<TNodeColumn*>(&Columns->Items(0));
  ASSERT_TRUE(node);
  EXPECT_EQ(node->FieldName(), "_AutoGroupDataNote");
  // The choice and the request's number come next, in sight before the book's own columns.
  EXPECT_EQ(Columns->Items(1).FieldName(), "Выбор");
  EXPECT_EQ(Columns->Items(2).FieldName(), "НомерЗаявки");
  EXPECT_EQ(Columns->Items(3).FieldName(), "Код");
  EXPECT_FALSE(Column("Выбор").ReadOnly());
  EXPECT_TRUE(Column("Наименование").ReadOnly());
  EXPECT_TRUE(Column("Код").ReadOnly());

  const int collapsed = Grid->model()->rowCount();
  Seek(kBoth, 0);
  EXPECT_EQ(node->NodeState(), nsCollapsed);
  EXPECT_EQ(Column("Выбор").Checked(), false);
  EXPECT_EQ(node->CellParams().Background, TConnectLayerToView::kHeadColor);
  ASSERT_TRUE(node->NodeAction(naExpand));
  QApplication::processEvents();
  EXPECT_EQ(Grid->model()->rowCount(), collapsed + 2);
  Seek(kBoth, 0);
  EXPECT_EQ(node->NodeState(), nsExpanded);
  Seek(kBoth, 1);
  EXPECT_EQ(node->CellParams().Background, TConnectLayerToView::kRequestColor);
  EXPECT_EQ(Name(), "Субсидии школам и гимназиям на выполнение задания");
  Seek(kBoth, 0);
  ASSERT_TRUE(node->NodeAction(naCollapse));
  QApplication::processEvents();
  EXPECT_EQ(Grid->model()->rowCount(), collapsed);

  // Request 1's change ticked through its check box: the head shows its name, chosen.
  Rows->SetFiltered(false);
  Seek(kBoth, 1);
  EXPECT_FALSE(Column("Выбор").Checked());
  ASSERT_TRUE(Column("Выбор").Toggle());
  Seek(kBoth, 1);
  EXPECT_TRUE(Column("Выбор").Checked());
  Seek(kBoth, 0);
  EXPECT_EQ(Name(), "Субсидии школам и гимназиям на выполнение задания");
  EXPECT_TRUE(Column("Выбор").Checked());
  // Unticked again: the stored name, nothing chosen.
  Seek(kBoth, 1);
  ASSERT_TRUE(Column("Выбор").Toggle());
  Seek(kBoth, 0);
  EXPECT_EQ(Name(), "Субсидии школам на выполнение задания");
  EXPECT_FALSE(Column("Выбор").Checked());
  EXPECT_EQ(Rows->FieldByName("UpdateStatus")->AsInteger(), 0);
}

// The administrator's own columns are at least as wide as their titles: none is cut, the
// choice column's included.
TEST_F(RequestAdministrationGrid, NoTitleOfTheAdministratorsColumnsIsCut) {
  QApplication::processEvents();
  for (const char* field : {"Выбор", "НомерЗаявки", "_ПримечаниеАдминистратораКЗаявке"}) {
    int section = -1;
    for (int i = 0; i < Grid->model()->columnCount() && section < 0; ++i)
      if (Grid->ColumnAt(i) && Grid->ColumnAt(i)->FieldName() == field) section = i;
    ASSERT_GE(section, 0) << field;
    EXPECT_FALSE(Grid->model()->headerData(section, Qt::Horizontal).toString().isEmpty()) << field;
    EXPECT_GE(Grid->columnWidth(section), Grid->horizontalHeader()->sectionSizeHint(section))
        << field;
  }
}

// A record the book no longer holds shows its key, read from the stored natural key, on its head
// and on its request's row; its head shows the name the request found in the book (the change's
// old value), the request's row the new name.
TEST_F(RequestAdministrationGrid, ARecordWithoutItsSourceShowsItsKey) {
  Rows->SetFiltered(false);
  for (int request : {0, 1}) {
    Seek("\"0505 0910100190 244\"", request);
    EXPECT_EQ(Column("Код").DisplayText(), "0505 0910100190 244") << request;
    EXPECT_EQ(Column("Наименование").DisplayText(),
              request == 0 ? "Закупки товаров" : "Прочие закупки товаров");
  }
}

// A request's row: its changed cell is tinted with the old value as its hint, the row coloured
// as a modification; the administrator's note goes to the request's change.
TEST_F(RequestAdministrationGrid, ARequestRowShowsItsChangeAndTakesTheNote) {
  Rows->SetFiltered(false);
  Seek(kBoth, 2);
  TGridColumn& name = Column("Наименование");
  EXPECT_EQ(name.CellParams().Background, 15265694);
  EXPECT_EQ(name.Hint(), "Старое значение: \r\nСубсидии школам на выполнение задания");
  EXPECT_EQ(Column("Код").CellParams().Background, 10415855);
  EXPECT_EQ(Column("Код").Hint(), Column("Код").DisplayText());  // the code is not changed
  EXPECT_FALSE(Column("_ПримечаниеАдминистратораКЗаявке").ReadOnly());
  Column("_ПримечаниеАдминистратораКЗаявке").SetEditText("Принять по перечню");
  TStaticSet& changes = *Changes->GetData();
  changes.SetFiltered(false);
  ASSERT_TRUE(changes.Locate("НатуральныйКлюч;НомерЗаявки",
                             Variant::ArrayOf({Variant(kBoth), Variant(2)})));
  EXPECT_EQ(changes.FieldByName("ПримечаниеАдминистратора")->AsString(), "Принять по перечню");
}

// Another administrator renamed the record both requests change after they were made: the
// changed cell of each request's row and of the chosen resulting row is marked, its hint telling
// the value the change was made from and the stored one; a record changed only by the requests
// keeps the old-value hint.
class RequestAdministrationConflictGrid : public RequestAdministrationGrid {
 protected:
  static constexpr const char* kStoredName = "Субсидии школам на выполнение задания";
  void BeforeOpening() override { Rename("Первое"); }
  void TearDown() override {
    Rename(kStoredName);
    RequestAdministrationGrid::TearDown();
  }
  void Rename(const char* name) {
    TSqlParams p;
    p.SetParam("B", Variant(Manager->GetLayerIDByAlias(kBook, false)));
    p.SetParam("N", Variant(name));
    p.SetParam("K", Variant(kBoth));
    Database->ExecQuery(
        "update LayerData set STRFIELD01 = @N where LayerRef = @B and NaturalKey = @K", p);
  }
};

TEST_F(RequestAdministrationConflictGrid, AFieldChangedSinceTheRequestIsMarkedWithBothValues) {
  Rows->SetFiltered(false);
  // The resulting row shows a change once the record is chosen.
  Seek(kBoth, 0);
  ASSERT_TRUE(Column("Выбор").Toggle());
  for (const int request : {1, 2, 0}) {
    SCOPED_TRACE(request);
    Seek(kBoth, request);
    TGridColumn& name = Column("Наименование");
    EXPECT_EQ(name.CellParams().Background, Urequestdisplay::kChangedSinceRequestColor);
    EXPECT_EQ(name.Hint(),
              std::string("изменено после подачи заявки: было ") + kStoredName + ", сейчас Первое");
  }
  Seek("\"0801 0810100590 611\"", 2);
  EXPECT_EQ(Column("Наименование").CellParams().Background, 15265694);
  EXPECT_EQ(Column("Наименование").Hint(), "Старое значение: \r\nСубсидии библиотекам");
}

// Request 1 deletes a code that a third request renames: ticked alone, the rename is the result;
// with the deletion ticked too, and with the deletion alone, the result is the deletion (the row
// coloured as deleted, its stored name kept); the deletion unticked again gives the rename back.
class RequestAdministrationDeletionGrid : public RequestAdministrationGrid {
 protected:
  static constexpr int kRename = 903;
  static constexpr const char* kDeleted = "\"0113 0110100190 244\"";

  void BeforeOpening() override {
    Requests = {Variant(1), Variant(kRename)};
    auto layerOf = [&](const char* alias) { return Manager->GetLayerIDByAlias(alias, false); };
    Builder->AddRow(layerOf(Urequestmodel::kHeaderAlias),
                    {{"INTFIELD00", Variant(kRename)}, {"STRFIELD00", Variant(kBook)}});
    Builder->AddRow(layerOf(Urequestmodel::kChangesAlias), {{"INTFIELD00", Variant(kRename)},
                                                            {"STRFIELD00", Variant(kBook)},
                                                            {"STRFIELD01", Variant(kDeleted)},
                                                            {"INTFIELD01", Variant(2)},
                                                            {"INTFIELD02", Variant(0)},
                                                            {"INTFIELD03", Variant(0)}});
    Builder->AddRow(layerOf(Urequestmodel::kFieldChangesAlias),
                    {{"INTFIELD00", Variant(kRename)},
                     {"STRFIELD00", Variant(kBook)},
                     {"STRFIELD01", Variant(kDeleted)},
                     {"STRFIELD04", Variant("Наименование")},
                     {"STRFIELD05", Variant("Переименованный код")},
                     {"INTFIELD01", Variant(2)}});
  }
  void TearDown() override {
    TSqlParams p;
    p.SetParam("N", Variant(kRename));
    Database->ExecQuery(
        "delete from LayerData where INTFIELD00 = @N and LayerRef in (select ID "
        "from Layers where Alias starting with 'НСИ.Заявки.')",
        p);
    RequestAdministrationGrid::TearDown();
  }
  //! Ticks (or unticks) the row of `request` through its check box.
  void Tick(int request) {
    Seek(kDeleted, request);
    ASSERT_TRUE(Column("Выбор").Toggle());
  }
  //! The head's name and status, as the grid shows them.
  std::string Head() {
    Seek(kDeleted, 0);
    return Name() + " " + std::to_string(Rows->FieldByName("UpdateStatus")->AsInteger());
  }
};

TEST_F(RequestAdministrationDeletionGrid, AChosenDeletionWinsWhateverElseIsTicked) {
  Rows->SetFiltered(false);
  Seek(kDeleted, 0);
  const std::string stored = Name();
  Tick(kRename);
  EXPECT_EQ(Head(), "Переименованный код 2");
  Tick(1);
  EXPECT_EQ(Head(), stored + " 1");
  EXPECT_EQ(Column("Код").CellParams().Background, 8956660) << "coloured as deleted";
  Tick(kRename);
  EXPECT_EQ(Head(), stored + " 1") << "the deletion alone";
  Tick(kRename);
  Tick(1);
  EXPECT_EQ(Head(), "Переименованный код 2") << "the deletion unticked";
  Tick(kRename);
  EXPECT_EQ(Head(), stored + " 0") << "nothing chosen: the stored row";
}

}  // namespace
