// The request editor's grid over the demo request 1 (a modification, an insertion, a deletion
// and a change of a code the book does not hold), offscreen on the real grid: the rows and
// changed cells take the colours of their change, a changed cell tells its old value, a cell the
// locks keep read-only on an unchanged record looks like a button face, and the undo commands sit
// in the grid's menu and under Ctrl+Z beside the grid's own key handler.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QtTest/QTest>
#include <map>
#include <memory>

#include "handbooks/requests/RequestDisplay.h"
#include "handbooks/requests/RequestGridControllers.h"
#include "handbooks/requests/RequestLoading.h"
#include "handbooks/requests/RequestModel.h"
#include "handbooks/requests/RequestRecording.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/controls/CoolGridFace.h"
#include "platform/controls/GridColumns.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/ui/CoolGrid.h"
#include "views/ui/tests/RequestGridFixture.h"

namespace {

using namespace Urequestdisplay;
using namespace Urequestmodel;

constexpr const char* kModified = "\"0702 0210100590 611\"";
constexpr const char* kInserted = "\"0707 0410100590 612\"";
constexpr const char* kDeleted = "\"0113 0110100190 244\"";
constexpr const char* kNoSource = "\"0505 0910100190 244\"";
constexpr const char* kUnchanged = "\"0409 1210100010 244\"";
constexpr const char* kDetailsChanged = "\"0801 0810100590 611\"";

class RequestEditorGrid : public request_grid_tests::RequestGridFixture {
 protected:
  void SetUp() override {
    RequestGridFixture::SetUp();
    if (HasFatalFailure()) return;
    Header = OpenHeaders(Variant(1));
    Book = Header->GetDetail(kEditorDetail, 0, false);
    Ucontrollersitf::CreateController(Urequestloading::TLoadModifedHandBook::RegisteredName)
        ->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(Book)}}));
    Rows = Book->GetData();
    ShowFields(Rows, {"Код", "Наименование"}, 160, 700, gcoEditing);
  }
  void Style() {
    Ucontrollersitf::CreateController(TUpdateStyleForRecordStatusController::RegisteredName)
        ->Perform(TParamValues::Create(
            {{"Слой", Ref<IInterface>(Book)}, {"Грид", Ref<IInterface>(Grid->Face())}}));
  }
  void Seek(const char* key) { ASSERT_TRUE(Rows->Locate("NaturalKey", Variant(key))) << key; }

  Ref<ILayer> Header, Book;
  Ref<TStaticSet> Rows;
};

TEST_F(RequestEditorGrid, RowsAndCellsTakeTheColoursOfTheirChange) {
  // A record whose detail records changed carries their count.
  Seek(kDetailsChanged);
  {
    Urequestloading::TNCIDisableDatasetEvents quiet(Book);
    quiet.Hold();
    Rows->Edit();
    Rows->FieldByName("КоличествоИзмененныхЗаписейДетали")->SetAsInteger(2);
    Rows->Post();
    Rows->CommitUpdates();
    quiet.Restore();
  }
  Style();
  EXPECT_EQ(Book->GetContextParams()->GetValue(kHeaderStateParam).AsInteger(), 1);
  struct Case {
    const char* Key;
    TColor Row;
  };
  for (const Case& c : {Case{kModified, kModifiedColor}, Case{kDetailsChanged, kModifiedColor},
                        Case{kDeleted, kDeletedColor}, Case{kInserted, kInsertedColor},
                        Case{kNoSource, kNoSourceColor}}) {
    Seek(c.Key);
    EXPECT_EQ(Column("Код").CellParams().Background, c.Row) << c.Key;
  }
  // Every colour the grid paints stands in its legend under the rows, with a word beside it.
  std::map<TColor, std::string> legend;
  for (const TGridLegendItem& item : Grid->Legend()) legend[item.Color] = item.Text;
  for (TColor colour :
       {kModifiedColor, kDeletedColor, kInsertedColor, kNoSourceColor, kChangedCellColor})
    EXPECT_FALSE(legend[colour].empty()) << colour;
  ASSERT_TRUE(Grid->LegendStrip());
  // The changed name of the modified record is tinted and tells its old value.
  Seek(kModified);
  EXPECT_EQ(Column("Наименование").CellParams().Background, kChangedCellColor);
  EXPECT_EQ(Column("Наименование").Hint(),
            std::string(kOldValueHint) + "Субсидии школам на выполнение задания");
  // A change without its source record tells no old value.
  Seek(kNoSource);
  EXPECT_EQ(Column("Наименование").Hint().find("Старое значение"), std::string::npos);
  // An unchanged record keeps the grid's colours.
  Seek(kUnchanged);
  EXPECT_EQ(Column("Наименование").CellParams().Background, clNone);
  // A record appended and not saved is green whatever its status says.
  Rows->Append();
  Rows->FieldByName("Код")->SetAsString("0999 0000000000 000");
  Rows->FieldByName("UpdateStatus")->SetAsInteger(csNoSource);
  Rows->Post();
  EXPECT_EQ(Column("Код").CellParams().Background, kInsertedColor);
  Rows->Delete();
  QApplication::processEvents();
  dynamic_cast<TLayer&>(*Book).Cancel();
}

// The colours and hints read the field changes that the book's merge loaded with the book:
// painting and hinting every row opens no detail of the request's changes (each opened detail is
// a select of its own, one per painted row), and the old value is told all the same.
TEST_F(RequestEditorGrid, PaintingOpensNoDetailOfTheChanges) {
  Style();
  Ref<ILayer> history =
      Supports<ILayer>(Book->GetContextParams()->GetValue(kHistoryParam).AsInterface());
  ASSERT_TRUE(history);
  auto& changes = dynamic_cast<TLayer&>(*history);
  const std::string opened = changes.GetDetailCacheKeys();
  for (Rows->First(); !Rows->Eof(); Rows->Next())
    for (const char* name : {"Код", "Наименование"}) {
      Column(name).CellParams();
      Column(name).Hint();
    }
  EXPECT_EQ(changes.GetDetailCacheKeys(), opened);
  Seek(kModified);
  EXPECT_EQ(Column("Наименование").Hint(),
            std::string(kOldValueHint) + "Субсидии школам на выполнение задания");
}

// A row painted before its record had a change follows the change: a name edited on an
// unchanged record (the edit recorded as a change of the request) is tinted and tells its old
// value, though the row was looked up without a change before.
TEST_F(RequestEditorGrid, ACellFollowsTheChangesOfItsRecordAfterItWasPainted) {
  Style();
  Seek(kUnchanged);
  const std::string stored = Rows->FieldByName("Наименование")->AsString();
  EXPECT_EQ(Column("Наименование").Hint().find("Старое значение"), std::string::npos);
  Rows->Edit();
  Rows->FieldByName("Наименование")->SetAsString("Прочие закупки");
  Ucontrollersitf::CreateController(
      Urequestrecording::TUpdateRecordStatusController::RegisteredName)
      ->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(Book)}}));
  Rows->Post();
  Seek(kUnchanged);
  EXPECT_EQ(Column("Наименование").CellParams().Background, kChangedCellColor);
  EXPECT_EQ(Column("Наименование").Hint(), std::string(kOldValueHint) + stored);
  dynamic_cast<TLayer&>(*Book).Cancel();
}

// A change whose record the book no longer holds shows the record's key, read from its stored
// natural key, in the colour of a change without its source.
TEST_F(RequestEditorGrid, ARecordWithoutItsSourceShowsItsKey) {
  Style();
  Seek(kNoSource);
  EXPECT_EQ(Column("Код").DisplayText(), "0505 0910100190 244");
  EXPECT_EQ(Column("Код").CellParams().Background, kNoSourceColor);
  EXPECT_EQ(Column("Наименование").DisplayText(), "Прочие закупки товаров");
}

TEST_F(RequestEditorGrid, TheUndoCommandsJoinTheMenuAndTheKeys) {
  Style();
  int keysSeen = 0;
  Grid->OnKeyDown = [&](QObject*, int&, Qt::KeyboardModifiers) { ++keysSeen; };
  Ucontrollersitf::CreateController(
      Urequestgrid::TCreatePopupMenuItemAndButtonForDetail::RegisteredName)
      ->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(Book)},
                                      {"Грид", Ref<IInterface>(Grid->Face())},
                                      {"Представление", Variant(0)}}));
  EXPECT_TRUE(Grid->Face()->HasPopupCommand(Urequestgrid::kUndoCommand));
  // The demo book has no details: no cascading command.
  EXPECT_FALSE(Grid->Face()->HasPopupCommand(Urequestgrid::kCascadeUndoCommand));
  // Class entries give a new object each time.
  EXPECT_NE(Ucontrollersitf::CreateController(
                Urequestgrid::TCreatePopupMenuItemAndButtonForDetail::RegisteredName)
                .get(),
            Ucontrollersitf::CreateController(
                Urequestgrid::TCreatePopupMenuItemAndButtonForDetail::RegisteredName)
                .get());

  // Ctrl+Z undoes the modified record; other keys still reach the grid's own handler.
  Seek(kModified);
  Grid->setFocus();
  QTest::keyClick(Grid, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  Seek(kModified);
  EXPECT_EQ(Rows->FieldByName("Наименование")->AsString(), "Субсидии школам на выполнение задания");
  EXPECT_EQ(IntOf(*Rows, "UpdateStatus"), csNone);
  EXPECT_EQ(IntOf(*Rows, "Состояние"), kDiscardedState);
  QTest::keyClick(Grid, Qt::Key_Down);
  EXPECT_GE(keysSeen, 1);
  dynamic_cast<TLayer&>(*Book).Cancel();
}

// The side picture of a request header by its state.
// The requests' grid names the book each request changes as the book is called, under the
// column's caption "Справочник", not by the book's alias.
TEST_F(RequestEditorGrid, TheRequestsNameTheirBookByItsName) {
  Ref<TStaticSet> requests = Header->GetData();
  Grid->SetDataSet(requests);
  Header->GetCustomizer()->CustomizeGrid(Ref<IInterface>(Grid->Face()));
  TGridColumn* book = Grid->Columns()->FindByFieldName("АлиасСлоя");
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(book->TitleCaption(), "Справочник");
  requests->First();
  EXPECT_EQ(requests->FieldByName("АлиасСлоя")->AsString(), "Демо.Справочник.КБК");
  EXPECT_EQ(book->DisplayText(), "Коды бюджетной классификации");
  Grid->SetDataSet(Rows);
}

TEST_F(RequestEditorGrid, TheSidePictureFollowsTheStateOfTheRequest) {
  Ref<TStaticSet> states = MakeRef<TStaticSet>();
  states->CreateField("Состояние", ftInteger);
  states->Open();
  Grid->SetDataSet(states);
  struct Case {
    Variant State;
    bool Written;
    int Index;
    const char* Hint;
  };
  for (const Case& c :
       {Case{Variant(1), true, 1, "Принята"}, Case{Variant(0), true, 0, "Отклонена"},
        Case{Variant(2), true, 0, ""}, Case{Variant::Null(), false, 0, ""}}) {
    states->Append();
    if (!c.State.IsClear()) states->FieldByName("Состояние")->SetValue(c.State);
    states->Post();
    Ref<IParamValues> params = TParamValues::Create({{"Грид", Ref<IInterface>(Grid->Face())}});
    Ucontrollersitf::CreateController(Urequestgrid::TGetSideImageRecordIndex::RegisteredName)
        ->Perform(params);
    EXPECT_EQ(params->Exists("Индекс"), c.Written);
    if (!c.Written) continue;
    EXPECT_EQ(params->Get_Value("Индекс").AsInteger(), c.Index);
    EXPECT_EQ(params->Get_Value("Хинт").AsString(), c.Hint);
  }
  Grid->SetDataSet(Rows);
}

}  // namespace
