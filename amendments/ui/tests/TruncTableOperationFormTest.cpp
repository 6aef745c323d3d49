// The balancing table's operations-list form on the real widgets, offscreen, over the demo
// metadata: the view made by name from "System.Views" as a layout makes it, handed the operations
// list of the balancing manager (a request of five operations on the expenses, written into the
// register for the test), its tool bar's commands, the double click, the visible columns, the
// hint, a move that fails, the record images; the events the view fires.
#include <gtest/gtest.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QTest>

#include "amendments/ModificationModel.h"
#include "amendments/tables/TruncBalanceModel.h"
#include "amendments/tables/TruncBalanceRegistration.h"
#include "amendments/tables/TruncTable.h"
#include "amendments/ui/TruncTableOperationForm.h"
#include "host/tests/StartedDemoHost.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/events/ViewInterfaces.h"
#include "platform/host/ModalHost.h"
#include "platform/host/Variables.h"

namespace operationsform {

using Utruncbalancetable::kOperationsViewName;

constexpr int kRequest = 3001;
//! The shown flags of the five operations, by number.
const std::vector<int> kShown = {1, 1, 0, 1, 0};

//! Writes request 3001 with five operations on the expenses (numbers 1..5, subtypes 1, 2, 3, 1,
//! 9), as the register's layers save them; once per program.
void WriteRequest() {
  static const bool written = [] {
    StartedDemoHost();
    Ref<ILayer> requests =
        GetLayersManager()->CreateLayer(Variant(std::string(Umodificationmodel::kRequestsAlias)));
    requests->OpenEmpty();
    TStaticSet& r = *requests->GetData();
    r.Append();
    r.FieldByName("ИД")->SetAsInteger(kRequest);
    r.FieldByName("Номер")->SetAsInteger(31);
    r.FieldByName("Поправка_ИД")->SetAsInteger(3);
    r.Post();
    requests->Save(false);
    Ref<ILayer> operations =
        GetLayersManager()->CreateLayer(Variant(std::string(Umodificationmodel::kOperationsAlias)));
    operations->OpenEmpty();
    TStaticSet& o = *operations->GetData();
    const int subtypes[] = {1, 2, 3, 1, 9};
    // Written out of their order: the list orders them by number.
    for (int i : {2, 0, 4, 1, 3}) {
      o.Append();
      o.FieldByName("ИД")->SetAsInteger(4001 + i);
      o.FieldByName("Заявка_ИД")->SetAsInteger(kRequest);
      o.FieldByName("НомерОперации")->SetAsInteger(i + 1);
      o.FieldByName("ТипОперации")->SetAsInteger(2);
      o.FieldByName("ПодТипОперации")->SetAsInteger(subtypes[i]);
      o.FieldByName("Показать_Скрыть")->SetAsInteger(kShown[static_cast<size_t>(i)]);
      o.FieldByName("Слой_Алиас")->SetAsString("Демо.Поправки.Расходы");
      o.FieldByName("ИмяОперации")->SetAsString("Операция " + std::to_string(i + 1));
      o.Post();
    }
    operations->Save(false);
    return true;
  }();
  (void)written;
}

//! The operations list shown in the view, as the balancing interface shows it, and the events
//! the view fires: name, operation and its flag when fired.
struct TShownList {
  Ref<ITruncBalanceManItf> Manager;
  Ref<IView> View;
  TTruncTableOperationForm* Form = nullptr;
  Ref<ILayer> Operations;
  std::vector<std::string> Events;

  explicit TShownList(int request = kRequest, const std::string& visible = "") {
    WriteRequest();
    EXPECT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<ITruncBalanceManItf>(
        Utruncbalancetable::kManagerFactoryName, Manager));
    Ref<IObjectPropsAccessor> props = Supports<IObjectPropsAccessor>(Manager);
    Ref<IVariables> vars = CoVariables::Create();
    vars->SetValue("$Layer.ИД", Variant(request));
    Ref<ILayer> requests = Umodificationmodel::OpenRequests(vars);
    requests->GetData()->Locate("ИД", Variant(request));
    props->SetValue("Поправка", Variant(Ref<IInterface>(requests)));
    Ref<ILayer> bindings =
        GetLayersManager()->CreateLayer(Variant(std::string(Utrunctable::kBindingsAlias)));
    bindings->Open(nullptr, false);
    props->SetValue("ОперацииПоСлоям", Variant(Ref<IInterface>(bindings)));
    props->SetValue("ТипБазиса", Variant(0));
    Operations = Manager->GetOpersList();
    Ref<IDynamicObjectFactory> views =
        Supports<IDynamicObjectFactory>(Uglobalvars::ObjectFactory()->GetChild("System.Views"));
    EXPECT_TRUE(views && views->CreateObjectGetItf(kOperationsViewName, View));
    Form = qobject_cast<TTruncTableOperationForm*>(Supports<IViewControl>(View)->GetControl());
    EXPECT_TRUE(Form);
    Ref<IConnectionPoints> points = Supports<IConnectionPoints>(View);
    for (const std::string& event : TTruncTableOperationFormView::EventNames())
      points->ConnectController(
          event,
          Ref<IController>(MakeRef<TFunctionController>([this, event](const Ref<IParamValues>& p) {
            Ref<ILayer> list = Supports<ILayer>(p->Get_Value("СписокОпераций").AsInterface());
            TStaticSet& data = *list->GetData();
            Events.push_back(event + " " + data.FieldByName("ИД")->AsString() + "=" +
                             data.FieldByName("Показать_Скрыть")->AsString());
          })));
    Ref<IObjectPropsAccessor> view = Supports<IObjectPropsAccessor>(View);
    if (!visible.empty()) view->SetValue("СписокВидимыхПолей", Variant(visible));
    view->SetValue("СписокОпераций", Variant(Ref<IInterface>(Operations)));
    Form->show();
    QApplication::processEvents();
  }
  ~TShownList() {
    if (Ref<IObject> view = Supports<IObject>(View)) view->Finalize();
    if (Ref<IObject> manager = Supports<IObject>(Manager)) manager->Finalize();
  }

  TStaticSet& Data() { return *Operations->GetData(); }
  //! "ИД:НомерОперации" of each operation in the list's order.
  std::vector<std::string> Numbers() {
    std::vector<std::string> rows;
    for (Data().First(); !Data().Eof(); Data().Next())
      rows.push_back(Data().FieldByName("ИД")->AsString() + ":" +
                     Data().FieldByName("НомерОперации")->AsString());
    return rows;
  }
  std::vector<int> Shown() {
    std::vector<int> shown;
    for (Data().First(); !Data().Eof(); Data().Next())
      shown.push_back(Data().FieldByName("Показать_Скрыть")->AsInteger());
    return shown;
  }
  //! Makes the operation of that number current, as a click on its row does.
  void Current(int number) {
    ASSERT_TRUE(Data().Locate("НомерОперации", Variant(number)));
    Form->cgOperations->SyncWithCursor();
  }
};

const std::vector<std::string> kInOrder = {"4001:1", "4002:2", "4003:3", "4004:4", "4005:5"};

TEST(TruncTableOperationFormTest, TheFormShowsTheListInNumberOrderWithItsToolBar) {
  TShownList shown;
  EXPECT_EQ(shown.Numbers(), kInOrder);
  EXPECT_EQ(shown.Form->size(), QSize(182, 562));
  std::vector<std::string> hints;
  for (TToolButton* b :
       {shown.Form->btnUpOper, shown.Form->btnDownOper, shown.Form->btnDelOper,
        shown.Form->btnShowOpers, shown.Form->btnHideOpers, shown.Form->btnRecalcOper})
    hints.push_back(b->toolTip().toStdString());
  EXPECT_EQ(hints, (std::vector<std::string>{"Поднять операцию", "Опустить операцию",
                                             "Удалить операцию", "Показать операции",
                                             "Скрыть операции", "Пересчитать операцию"}));
  EXPECT_EQ(shown.Form->cgOperations->DataSet().get(), shown.Operations->GetData().get());
  EXPECT_TRUE(shown.Form->OperationsBind()->IsConnected());
  // The copy through the field mapping, ordered by its number.
  TStaticSet& copy = *shown.Form->ssOperations;
  EXPECT_EQ(copy.RecordCount(), 5);
  copy.First();
  EXPECT_EQ(copy.FieldByName("ID")->AsInteger(), 4001);
  EXPECT_EQ(copy.FieldByName("Show")->AsInteger(), 1);
  EXPECT_FALSE(copy.UpdatesPending());
  // The view answers its list and lists its events.
  Ref<IObjectPropsAccessor> view = Supports<IObjectPropsAccessor>(shown.View);
  EXPECT_EQ(Supports<ILayer>(view->GetValue("СписокОпераций").AsInterface()).get(),
            shown.Operations.get());
  std::vector<std::string> events;
  Ref<IList> points = Supports<IConnectionPoints>(shown.View)->EnumConnectionPoints();
  for (int i = 0; i < points->Size(); ++i)
    events.push_back(Supports<IParamValues>(points->Get(i))->Get_AsString("Name"));
  for (const std::string& event : TTruncTableOperationFormView::EventNames())
    EXPECT_NE(std::find(events.begin(), events.end(), event), events.end()) << event;
}

TEST(TruncTableOperationFormTest, MovingSwapsNumbersAndNothingMovesPastEitherEnd) {
  TShownList shown;
  shown.Current(1);
  QTest::mouseClick(shown.Form->btnUpOper, Qt::LeftButton);
  EXPECT_EQ(shown.Numbers(), kInOrder);
  shown.Current(5);
  QTest::mouseClick(shown.Form->btnDownOper, Qt::LeftButton);
  EXPECT_EQ(shown.Numbers(), kInOrder);
  shown.Current(3);
  QTest::mouseClick(shown.Form->btnUpOper, Qt::LeftButton);
  EXPECT_EQ(shown.Data().FieldByName("ИД")->AsInteger(), 4003);  // the moved one stays current
  EXPECT_EQ(shown.Numbers(),
            (std::vector<std::string>{"4001:1", "4003:2", "4002:3", "4004:4", "4005:5"}));
  shown.Current(4);
  QTest::mouseClick(shown.Form->btnDownOper, Qt::LeftButton);
  EXPECT_EQ(shown.Numbers(),
            (std::vector<std::string>{"4001:1", "4003:2", "4002:3", "4005:4", "4004:5"}));
  EXPECT_TRUE(shown.Data().UpdatesPending());
}

TEST(TruncTableOperationFormTest, AMoveThatFailsShowsTheErrorAndLeavesTheNumbers) {
  TShownList shown;
  TScriptedModalHost* script = nullptr;
  Ref<TScriptedModalHost> host =
      MakeRef<TScriptedModalHost>([](const std::string& failure) { ADD_FAILURE() << failure; });
  script = host.get();
  TModalHostScope scope{Ref<IModalHost>(host)};
  shown.Current(4);
  QTest::mouseClick(shown.Form->btnDownOper, Qt::LeftButton);  // pending: 4004 and 4005 swapped
  // The list turns read-only: the next move fails at its first write.
  shown.Data().SetReadOnly(true);
  script->ExpectShowMessage("Набор данных только для чтения");
  shown.Current(2);
  QTest::mouseClick(shown.Form->btnUpOper, Qt::LeftButton);
  script->VerifyAllShown();
  shown.Data().SetReadOnly(false);
  EXPECT_EQ(shown.Numbers(), kInOrder);
  EXPECT_FALSE(shown.Data().UpdatesPending());
}

TEST(TruncTableOperationFormTest, ShowingWithTwoOfFiveChosenWritesAndFiresAsTheyChange) {
  TShownList shown;
  ASSERT_EQ(shown.Shown(), kShown);
  // Operation 5 current, operations 2 and 3 chosen.
  shown.Current(5);
  QItemSelectionModel* selection = shown.Form->cgOperations->selectionModel();
  selection->clearSelection();
  for (int row : {1, 2})
    selection->select(shown.Form->cgOperations->model()->index(row, 0),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QTest::mouseClick(shown.Form->btnShowOpers, Qt::LeftButton);
  EXPECT_EQ(shown.Shown(), (std::vector<int>{0, 1, 1, 0, 0}));
  // The walk hides the three others (fired where they were shown), then the chosen are shown
  // (fired where they were hidden).
  EXPECT_EQ(shown.Events,
            (std::vector<std::string>{"ПоказатьОперации 4001=0", "ПоказатьОперации 4002=0",
                                      "ПоказатьОперации 4004=0", "ДвойнойКлик 4002=1",
                                      "ДвойнойКлик 4003=1"}));
  EXPECT_EQ(shown.Data().FieldByName("ИД")->AsInteger(), 4005);
  // Hiding with nothing chosen hides every one that is shown.
  shown.Events.clear();
  selection->clearSelection();
  QTest::mouseClick(shown.Form->btnHideOpers, Qt::LeftButton);
  EXPECT_EQ(shown.Shown(), (std::vector<int>{0, 0, 0, 0, 0}));
  EXPECT_EQ(shown.Events,
            (std::vector<std::string>{"ПоказатьОперации 4002=0", "ПоказатьОперации 4003=0"}));
}

TEST(TruncTableOperationFormTest, ADoubleClickTogglesTheCurrentOperationAndNothingOnAnEmptyList) {
  TShownList shown;
  shown.Current(3);
  const QRect cell = shown.Form->cgOperations->visualRect(shown.Form->cgOperations->currentIndex());
  ASSERT_TRUE(cell.isValid());

  // A real double click: a press and release, then the double click.
  QTest::mouseClick(shown.Form->cgOperations->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(shown.Form->cgOperations->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(shown.Shown(), (std::vector<int>{1, 1, 1, 1, 0}));
  EXPECT_EQ(shown.Events, (std::vector<std::string>{"ДвойнойКлик 4003=1"}));
  // Request 4 has no operation on the expenses.
  TShownList empty(4);
  ASSERT_EQ(empty.Data().RecordCount(), 0);
  empty.Form->ToggleCurrent();
  QTest::mouseDClick(empty.Form->cgOperations->viewport(), Qt::LeftButton);
  EXPECT_TRUE(empty.Events.empty());
  EXPECT_FALSE(empty.Data().UpdatesPending());
  // Recalculating fires its event; deleting takes the current operation out.
  shown.Current(3);
  QTest::mouseClick(shown.Form->btnRecalcOper, Qt::LeftButton);
  EXPECT_EQ(shown.Events.back(), "ПересчитатьОперацию 4003=1");
  QTest::mouseClick(shown.Form->btnDelOper, Qt::LeftButton);
  // The list shows its deletion marks: the operation stays, marked for deletion.
  EXPECT_EQ(shown.Data().FieldByName("ИД")->AsInteger(), 4003);
  EXPECT_EQ(shown.Data().UpdateStatus(), usDeleted);
}

TEST(TruncTableOperationFormTest, TheVisibleFieldsListKeepsExactlyItsColumns) {
  struct TCase {
    std::string List;
    std::vector<std::string> Visible;  // empty: more than these
  };
  for (const TCase& c : {TCase{"ИмяОперации,НомерОперации", {"НомерОперации", "ИмяОперации"}},
                         TCase{"ИмяОперации", {"ИмяОперации"}}}) {
    SCOPED_TRACE(c.List);
    TShownList shown(kRequest, c.List);
    std::vector<std::string> visible;
    const Ref<TGridColumns>& columns = shown.Form->cgOperations->Columns();
    for (int i = 0; i < columns->Count(); ++i)
      if (columns->Items(i).Visible()) visible.push_back(columns->Items(i).FieldName());
    std::sort(visible.begin(), visible.end());
    std::vector<std::string> expected = c.Visible;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(visible, expected);
  }
  // Written after the list, the visible fields change nothing.
  TShownList later;
  int before = 0;
  const Ref<TGridColumns>& columns = later.Form->cgOperations->Columns();
  for (int i = 0; i < columns->Count(); ++i) before += columns->Items(i).Visible();
  Supports<IObjectPropsAccessor>(later.View)->SetValue("СписокВидимыхПолей", Variant("ИД"));
  int after = 0;
  for (int i = 0; i < columns->Count(); ++i) after += columns->Items(i).Visible();
  EXPECT_EQ(after, before);
  EXPECT_GT(after, 1);
}

TEST(TruncTableOperationFormTest, TheHintOmitsTheLastChangeWhenItIsTheCreation) {
  struct TCase {
    const char* Name;
    std::map<std::string, std::string> Cells;
    std::string Hint;
  };
  const std::string name = "Имя операции: Индексация\r\n";
  for (const TCase& c :
       {TCase{"name only", {{"ИмяОперации", "Индексация"}}, name},
        TCase{"updated as created",
              {{"ИмяОперации", "Индексация"},
               {"CreaterUser", "ivanov"},
               {"CreateDate", "01.03.2026"},
               {"UpdateDate", "01.03.2026"},
               {"UpdaterUser", "petrov"}},
              name + "Автор операции: ivanov\r\nДата создания операции: 01.03.2026\r\n"},
        TCase{"updated later",
              {{"ИмяОперации", "Индексация"},
               {"CreateDate", "01.03.2026"},
               {"UpdateDate", "05.03.2026"},
               {"UpdaterUser", "petrov"}},
              name + "Дата создания операции: 01.03.2026\r\nАвтор последнего изменения: "
                     "petrov\r\nДата последнего изменения: 05.03.2026\r\n"},
        TCase{"never updated",
              {{"ИмяОперации", "Индексация"}, {"CreateDate", "01.03.2026"}, {"UpdateDate", ""}},
              name + "Дата создания операции: 01.03.2026\r\n"},
        TCase{"no creation column",
              {{"ИмяОперации", "Индексация"}, {"UpdateDate", "05.03.2026"}},
              name}}) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(TTruncTableOperationForm::OperationHintText(
                  [&](const std::string& field, std::string& text) {
                    auto it = c.Cells.find(field);
                    if (it == c.Cells.end()) return false;
                    text = it->second;
                    return true;
                  }),
              c.Hint);
  }
  // On the form: the name of the current operation.
  TShownList shown;
  shown.Current(2);
  const std::string expected = "Имя операции: Операция 2\r\n";
  EXPECT_EQ(shown.Form->OperationHint().substr(0, expected.size()), expected);
}

TEST(TruncTableOperationFormTest, TheRecordImagesAreTheSubtypesPictureAndTheShownFlag) {
  TShownList shown;
  const int offset = shown.Form->PicturesOffset();
  EXPECT_EQ(offset, 2);
  std::vector<std::vector<int>> images;
  for (shown.Data().First(); !shown.Data().Eof(); shown.Data().Next())
    images.push_back(shown.Form->RecordImages());
  // Subtypes 1, 2, 3 have the demo's pictures, after the two of hidden and shown; 9 is none.
  ASSERT_EQ(images.size(), 5u);
  std::vector<int> flags, pictures;
  for (const std::vector<int>& row : images) {
    ASSERT_EQ(row.size(), 2u);
    flags.push_back(row[1]);
    pictures.push_back(row[0]);
  }
  EXPECT_EQ(flags, kShown);
  EXPECT_EQ(shown.Form->ilRecImages->Count(), offset + 3);
  for (int i : {0, 1, 2}) {
    EXPECT_GE(pictures[static_cast<size_t>(i)], offset);
    EXPECT_LT(pictures[static_cast<size_t>(i)], offset + 3);
  }
  EXPECT_NE(pictures[0], pictures[1]);
  EXPECT_NE(pictures[1], pictures[2]);
  EXPECT_NE(pictures[0], pictures[2]);
  EXPECT_EQ(pictures[3], pictures[0]);
  EXPECT_EQ(pictures[4], -1);
}

}  // namespace operationsform
