// A reference book shown as it would be with pending requests applied, offscreen on the real grid:
// the rows take the colour of their mark, a changed cell is tinted and tells the book's current
// value after the column's own hint. And the requests to apply are picked in the real
// reference-book form from a row of the parameter panel, whose value and check state take the
// requests chosen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "com-face/LayersAdapters.h"
#include "com-face/LayersMan.h"
#include "com-face/LayersTypeLibrary.h"
#include "handbooks/requests/HandbookHistory.h"
#include "handbooks/requests/RequestDisplay.h"
#include "handbooks/requests/RequestModel.h"
#include "layer-forms/ui/LayerHandbookForm.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/tests/ControlTestFixture.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/Dispatch.h"
#include "platform/controls/CoolGridFace.h"
#include "platform/controls/GridColumns.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/events/ParamInterfaces.h"
#include "platform/host/ModalHost.h"
#include "platform/host/Variables.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/ParamsInspector.h"
#include "platform/ui/StdControls.h"
#include "views/ui/InspectorViews.h"
#include "views/ui/ViewKinds.h"

namespace {

using namespace Uhandbookhistory;
using namespace Urequestdisplay;

constexpr const char* kBook = "Демо.Справочник.КБК";
constexpr const char* kModified = "\"0702 0210100590 611\"";
constexpr const char* kInserted = "\"0707 0410100590 612\"";
constexpr const char* kDeleted = "\"0113 0110100190 244\"";
constexpr const char* kNoSource = "\"0505 0910100190 244\"";
constexpr const char* kUnchanged = "\"0409 1210100010 244\"";
//! The hint the column has of its own.
constexpr const char* kOwnHint = "Код бюджетной классификации";

//! The system as the other windows of this program run it (its project offers the database's
//! generators, which the rows a history adds take their identifiers from).
class HandbookHistoryGrid : public Ucontroltest::LayerControlTest {
 protected:
  void SetUp() override {
    LayerControlTest::SetUp();
    // Demo request 1 (no facial account) applied, its insertion shown.
    Book = Manager->CreateLayer(Variant(std::string(kBook)));
    Ref<IVariables> context = CoVariables::Create();
    context->SetValue(kHistory, Variant(1));
    context->SetValue(kRequests, Variant(std::string(";1")));
    context->SetValue(kShowNewRecords, Variant(1));
    dynamic_cast<TLayer&>(*Book).Open(Ref<IInterface>(context), false);
    Rows = Book->GetData();
    for (const char* name : {"Код", "Наименование"}) {
      TGridColumn& column = Columns->Add();
      column.SetFieldName(name);
      column.SetTitleCaption(name);
      column.SetWidth(160);
      column.OnGetHint = [](TGridColumn&, std::string& hint) { hint = kOwnHint; };
    }
    Columns->SetDataSet(Rows);
    Grid->SetDataSet(Rows);
    Grid->SetColumns(Columns);
    Form->resize(700, 300);
    Form->show();
  }
  void TearDown() override {
    if (Book) Book->Finalize();
  }
  TGridColumn& Column(const char* field) {
    TGridColumn* column = Columns->FindByFieldName(field);
    EXPECT_TRUE(column) << field;
    return *column;
  }
  void Style() {
    Ucontrollersitf::CreateController(TUpdateStyleInPlaceController::RegisteredName)
        ->Perform(TParamValues::Create(
            {{"Слой", Ref<IInterface>(Book)}, {"Грид", Ref<IInterface>(Grid->Face())}}));
  }
  void Seek(const char* key) { ASSERT_TRUE(Rows->Locate("NaturalKey", Variant(key))) << key; }

  Ref<ILayer> Book;
  Ref<TStaticSet> Rows;
  std::unique_ptr<QWidget> Form{Ucontrolclasses::CreateControl("TForm", nullptr, nullptr)};
  TCoolGrid* Grid =
      static_cast<TCoolGrid*>(Ucontrolclasses::CreateControl("TCoolGrid", nullptr, Form.get()));
  Ref<TGridColumns> Columns = MakeRef<TGridColumns>();
};

// Each mark gives its row colour; only the changed name of the modified record is tinted, and
// its hint tells the book's current value after the column's own hint, an empty line between.
TEST_F(HandbookHistoryGrid, RowsTakeTheColourOfTheirMarkAndAChangedCellTellsTheCurrentValue) {
  Style();
  struct Case {
    const char* Key;
    int Mark;
    TColor Row;
  };
  for (const Case& c :
       {Case{kModified, hmChanged, kModifiedColor}, Case{kDeleted, hmDeleted, kDeletedColor},
        Case{kInserted, hmInserted, kInsertedColor}, Case{kNoSource, hmNoRecord, kNoSourceColor},
        Case{kUnchanged, hmUnchanged, clBtnFace}}) {
    SCOPED_TRACE(c.Key);
    Seek(c.Key);
    EXPECT_EQ(Rows->FieldByName(kMarkField)->AsInteger(), c.Mark);
    EXPECT_EQ(Column("Код").CellParams().Background, c.Row);
    EXPECT_EQ(Column("Код").Hint(), kOwnHint);
    if (c.Mark != hmChanged) {
      // The name as stored (or, for the insertion, not in the book at all): no tint, no value.
      EXPECT_EQ(Column("Наименование").CellParams().Background, c.Row);
      EXPECT_EQ(Column("Наименование").Hint(), kOwnHint);
    }
  }
  Seek(kModified);
  EXPECT_EQ(Rows->FieldByName("Наименование")->AsString(),
            "Субсидии школам и гимназиям на выполнение задания");
  EXPECT_EQ(Column("Наименование").CellParams().Background, kChangedCellColor);
  EXPECT_EQ(Column("Наименование").Hint(), std::string(kOwnHint) +
                                               "\r\n\r\nТекущее значение: \r\n"
                                               "Субсидии школам на выполнение задания");
  // Without a hint of its own the column tells the current value alone.
  Column("Наименование").OnGetHint = nullptr;
  Style();
  EXPECT_EQ(Column("Наименование").Hint(),
            "Текущее значение: \r\nСубсидии школам на выполнение задания");
}

// Without history the controller leaves the grid alone.
TEST_F(HandbookHistoryGrid, ABookShownWithoutHistoryKeepsTheGridsColours) {
  Ref<ILayer> plain = Manager->CreateLayer(Variant(std::string(kBook)));
  dynamic_cast<TLayer&>(*plain).Open();
  Ucontrollersitf::CreateController(TUpdateStyleInPlaceController::RegisteredName)
      ->Perform(TParamValues::Create(
          {{"Слой", Ref<IInterface>(plain)}, {"Грид", Ref<IInterface>(Grid->Face())}}));
  Seek(kModified);
  EXPECT_EQ(Column("Наименование").CellParams().Background, clNone);
  EXPECT_EQ(Column("Наименование").Hint(), kOwnHint);
  plain->Finalize();
}

TfLayerHandbookForm* FormOf(const Ref<IInterface>& face) {
  auto* adapter = dynamic_cast<TFormModalAdapter*>(face.get());
  return adapter ? dynamic_cast<TfLayerHandbookForm*>(adapter->Form()) : nullptr;
}

class RequestPickTest : public Ucontroltest::LayerControlTest {
 protected:
  void SetUp() override {
    LayerControlTest::SetUp();
    const Uviewkinds::TViewKind* kind =
        Uviewkinds::FindViewKind(Uinspectorviews::kParamsPanelExName);
    ASSERT_TRUE(kind);
    View = Ref<TParamsObjectInspectorExView>(
        dynamic_cast<TParamsObjectInspectorExView*>(Uviewkinds::CreateViewOfKind(*kind).get()));
    ASSERT_TRUE(View);
    View->Inspector()->resize(400, 300);
    View->Inspector()->show();
    Ref<IParamsPanelView> panel = Supports<IParamsPanelView>(Ref<IInterface>(View));
    ASSERT_TRUE(panel);
    Ref<IParamsPanelRow> row = panel->AddRow();
    row->SetTab(kRequests);
    row->SetCaption("Заявки");
    Adapter = row;
  }
  void TearDown() override {
    Adapter = nullptr;
    if (View) View->Finalize();
  }
  TParamsProperty* Row() const { return View->Inspector()->FindProperty(kRequests); }

  //! Runs the registered controller with the panel's row, answering the form with `action`.
  Ref<IParamValues> Pick(std::function<void(TfLayerHandbookForm&)> action,
                         const std::string& filter = "") {
    auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
    host->ExpectFormAction(TNCIShowHandbookInPlace::Caption, [&](const Ref<IInterface>& face) {
      TfLayerHandbookForm* form = FormOf(face);
      ASSERT_NE(form, nullptr);
      action(*form);
    });
    TModalHostScope scope{Ref<IModalHost>(host)};
    Ref<IParamValues> params = TParamValues::Create(
        {{"Объект", Variant::FromPointer(static_cast<intptr_t>(Adapter->GetRowRef()))}});
    if (!filter.empty()) params->Set_Value("Фильтр", Variant(filter));
    Ucontrollersitf::CreateController(TNCIShowHandbookInPlace::RegisteredName)->Perform(params);
    return params;
  }

  //! Marks the requests of the numbers with the space bar, then presses `button`.
  static std::function<void(TfLayerHandbookForm&)> Mark(const std::vector<int>& numbers,
                                                        std::vector<int>* offered = nullptr,
                                                        bool confirm = true) {
    return [numbers, offered, confirm](TfLayerHandbookForm& form) {
      TCoolGrid& grid = *form.View()->cgLayerView;
      TStaticSet& shown = *grid.DataSet();
      if (offered)
        for (shown.First(); !shown.Eof(); shown.Next())
          offered->push_back(static_cast<int>(shown.FieldByName("НомерЗаявки")->AsInteger()));
      for (int number : numbers) {
        ASSERT_TRUE(shown.Locate("НомерЗаявки", Variant(number), 0)) << number;
        grid.SyncWithCursor();
        QTest::keyClick(&grid, Qt::Key_Space);
      }
      if (numbers.empty()) {
        ASSERT_TRUE(shown.Locate("НомерЗаявки", Variant(2), 0));
        grid.SyncWithCursor();
      }
      QTest::mouseClick(confirm ? form.tbOK : form.tbCancel, Qt::LeftButton);
    };
  }

  Ref<TParamsObjectInspectorExView> View;
  Ref<IParamsPanelRow> Adapter;
};

// Two requests marked: both, as a request list the history reads back as (no account, number)
// pairs, and the row's check state says several. None marked: the current one. A filter narrows
// what is offered. Cancelled: the row keeps what it had.
TEST_F(RequestPickTest, TheChosenRequestsBecomeTheRowsRequestList) {
  Ref<IParamValues> params = Pick(Mark({1, 2}));
  const std::string both = params->Get_AsString("Значение");
  EXPECT_EQ(both, "'',1;'',2");
  EXPECT_EQ(Row()->GetValue(), both);
  EXPECT_EQ(Row()->GetCheckState(), 4);
  const std::vector<TNCIRequestID> read = ParseRequestList(both);
  EXPECT_EQ(read, (std::vector<TNCIRequestID>{TNCIRequestID(Variant::Null(), 1),
                                              TNCIRequestID(Variant::Null(), 2)}));

  params = Pick(Mark({}));
  EXPECT_EQ(params->Get_AsString("Значение"), "'',2");
  EXPECT_EQ(Row()->GetValue(), "'',2");
  EXPECT_EQ(Row()->GetCheckState(), 1);

  std::vector<int> offered;
  Pick(Mark({1}, &offered), "НомерЗаявки=1");
  EXPECT_EQ(offered, (std::vector<int>{1}));
  EXPECT_EQ(Row()->GetValue(), "'',1");

  params = Pick(Mark({2}, nullptr, false));
  EXPECT_FALSE(params->Exists("Значение"));
  EXPECT_EQ(Row()->GetValue(), "'',1");
  EXPECT_EQ(Row()->GetCheckState(), 1);
}

//! A script's layer shown as a reference book by its automation face: ILayer.ShowModal opens the
//! real form under the caption given; the record chosen there stays the layer's current one.
class LayerShowModalTest : public Ucontroltest::LayerControlTest {
 protected:
  void SetUp() override {
    LayerControlTest::SetUp();
    GetLayersManager(Ref<IInterface>(Project))->AddRef();
    Ulayersman::RegisterComServer();
    Facade = Supports<IDispatch>(Ucomobj::CreateComObject(Ulayerstlb::CLSID_LayersMan));
    Ref<IProjectItem> item = Supports<IProjectItem>(Facade);
    ASSERT_TRUE(item);
    ASSERT_EQ(item->Set_Project(Ref<IInterface>(Project)), Ucomerr::S_OK);
    Variant result;
    ASSERT_EQ(item->ExecAction(paInit, Variant(0), result), Ucomerr::S_OK);
    Face = Ucomobj::VarToDispatch(
        Ucomobj::CallMethod(Facade, "CreateLayerByAlias", {Variant(std::string(kBook))}));
    ASSERT_TRUE(Face);
    Ucomobj::CallMethod(Face, "Open");
  }
  void TearDown() override {
    if (Ref<IProjectItem> item = Supports<IProjectItem>(Facade)) {
      Variant done;
      item->ExecAction(paDone, Variant(0), done);
      item->Set_Project(nullptr);
    }
  }

  //! ShowModal with `caption`, the form answered by pressing `button` on the record of `code`;
  //! answers the modal result and the code of the layer's current record afterwards.
  std::pair<int, std::string> Show(const std::string& caption, const std::string& code,
                                   bool confirm) {
    auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
    host->ExpectFormAction(caption, [&](const Ref<IInterface>& face) {
      TfLayerHandbookForm* form = FormOf(face);
      ASSERT_NE(form, nullptr);
      TCoolGrid& grid = *form->View()->cgLayerView;
      ASSERT_TRUE(grid.DataSet()->Locate("Код", Variant(code), 0)) << code;
      grid.SyncWithCursor();
      QTest::mouseClick(confirm ? form->tbOK : form->tbCancel, Qt::LeftButton);
    });
    TModalHostScope scope{Ref<IModalHost>(host)};
    const int result =
        Ucomobj::CallMethod(Face, "ShowModal", {Variant(caption), Variant::NilInterface()})
            .AsInteger();
    Ref<ILayer> layer = Ulayersman::InnerLayerOf(Variant(Face));
    return {result, layer->GetData()->FieldByName("Код")->AsString()};
  }

  Ref<IDispatch> Facade;
  Ref<IDispatch> Face;
};

TEST_F(LayerShowModalTest, TheFormOpensAndTheChosenRecordStaysCurrent) {
  auto [chosen, current] = Show("Выбор КБК", "0409 1210100010 244", true);
  EXPECT_EQ(chosen, 1) << "OK";
  EXPECT_EQ(current, "0409 1210100010 244");
  // Its identifier is the one the book stores for the code.
  Ref<ILayer> layer = Ulayersman::InnerLayerOf(Variant(Face));
  TSqlParams p;
  p.SetParam("code", std::string("0409 1210100010 244"));
  Ref<TStaticSet> stored = Database->OpenQuery(
      "select d.ID from LayerData d join Layers l on l.ID = d.LayerRef where l.Alias = "
      "'Демо.Справочник.КБК' and d.STRFIELD00 = @code",
      p);
  ASSERT_EQ(stored->RecordCount(), 1);
  EXPECT_EQ(layer->GetData()->FieldByName("ID")->AsLargeInt(),
            stored->FieldByName("ID")->AsLargeInt());
  // Cancelled: the result says so.
  auto [cancelled, after] = Show("Выбор КБК", "0801 0810100590 611", false);
  EXPECT_NE(cancelled, 1);
}

// A budget line's reference book as a script reaches it: by the book's alias or by the reference
// field's name, put on the line's code; Found says whether the line has one.
TEST_F(LayerShowModalTest, TheBookOfAReferenceFieldStandsOnTheRecordsCode) {
  Ref<IDispatch> lines = Ucomobj::VarToDispatch(
      Ucomobj::CallMethod(Facade, "CreateLayerByAlias", {Variant("Демо.Бюджет.Расходы")}));
  ASSERT_TRUE(lines);
  Ucomobj::CallMethod(lines, "Open");
  Ref<TStaticSet> rows = Ulayersman::InnerLayerOf(Variant(lines))->GetData();
  ASSERT_TRUE(rows->Locate("Наименование", Variant("Ремонт дорог местного значения"), 0));
  const struct {
    const char* name;
    bool answered;
  } cases[] = {{"Демо.Справочник.КБК", true},
               {"демо.справочник.кбк", true},
               {"КБК", true},
               {"Вид", false},
               {"Нет.Такого", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Variant found(7);
    Ref<IDispatch> book = Ucomobj::VarToDispatch(Ucomobj::CallMethod(
        lines, "GetHandbookForRecord", {Variant(c.name), TDispArg::ByRef(found)}));
    EXPECT_EQ(bool(book), c.answered);
    EXPECT_EQ(found.AsInteger(), c.answered ? 1 : 0);
    if (!book) continue;
    EXPECT_EQ(Ulayersman::InnerLayerOf(Variant(book))->GetData()->FieldByName("Код")->AsString(),
              "0409 1210100010 244");
  }
  // Found is optional.
  EXPECT_TRUE(
      Ucomobj::VarToDispatch(Ucomobj::CallMethod(lines, "GetHandbookForRecord", {Variant("КБК")})));
}

// One description takes over another's rows: its layer record and its fields. Anything but a
// description is refused.
TEST_F(LayerShowModalTest, ADescriptionIsPumpedFromAnother) {
  Ref<IDispatch> lines = Ucomobj::VarToDispatch(
      Ucomobj::CallMethod(Facade, "CreateLayerByAlias", {Variant("Демо.Бюджет.Расходы")}));
  Ref<IDispatch> source = Ucomobj::VarToDispatch(Ucomobj::GetProperty(lines, "Description"));
  Ref<IDispatch> target = Ucomobj::VarToDispatch(Ucomobj::GetProperty(Face, "Description"));
  ASSERT_TRUE(source && target);
  Ucomobj::CallMethod(target, "Pump", {Variant(source)});
  EXPECT_EQ(Ucomobj::GetProperty(target, "Params", {Variant("Alias")}).AsString(),
            "Демо.Бюджет.Расходы");
  auto fieldsOf = [](const Ref<IDispatch>& description) {
    auto* adapter = dynamic_cast<TLayerDescriptionAdapter*>(description.get());
    EXPECT_NE(adapter, nullptr);
    std::vector<std::string> names;
    TStaticSet& data = *adapter->Description()->GetFieldsDescription()->Data();
    for (data.First(); !data.Eof(); data.Next())
      names.push_back(data.FieldByName("FieldName")->AsString());
    return names;
  };
  const std::vector<std::string> pumped = fieldsOf(target);
  EXPECT_EQ(pumped, fieldsOf(source));
  EXPECT_NE(std::find(pumped.begin(), pumped.end(), "Сумма2025"), pumped.end());
  try {
    Ucomobj::CallMethod(target, "Pump", {Variant(lines)});
    ADD_FAILURE() << "a layer was taken for a description";
  } catch (const EOleException& e) {
    EXPECT_NE(std::string(e.what()).find("Source не является описанием слоя"), std::string::npos)
        << e.what();
  }
}

}  // namespace
