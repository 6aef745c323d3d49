// The amendment register over the demo metadata (db/demo.sql, as `quillon demo` writes it) and
// the system started as quillon starts it: what a layer of layer data shows by its context, the
// register's routines and their batches counted by the statement log, the answer whether a layer
// holds amendments, and the three controllers that hand the register to scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "amendments/ModificationModel.h"
#include "controllers/VariablesObject.h"
#include "host/tests/StartedDemoHost.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/modifications/ModificationConditions.h"
#include "layer-runtime/solver/LayerCalcControllers.h"
#include "platform/core/GlobalVars.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/events/Logging.h"
#include "platform/host/Variables.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"

namespace {

// The demo layer that most tests open. Shown with its base rows it has seven rows: three without
// an operation, three of operation 1 (statuses 1, 2 and 3) and one of operation 2 (status 1). The
// expected lists below are built on these numbers, so a change of the demo rows changes several
// tests at once.
constexpr const char* kExpenses = "Демо.Поправки.Расходы";

// Shared ground of the tests: a started demo host, its layers manager and helpers that turn a
// layer into plain text lists. A test builds a context with Vars, opens a layer on it with Open
// and compares Marks or Column with a literal list. SelectsOf wraps such a call to count the
// statements it sent.
class AmendmentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Host = &StartedDemoHost();
    Manager = GetLayersManager();
  }
  // The statement log installed by a test captures that test's locals by reference. Clearing it
  // here covers a body that ended early through a failed ASSERT or an exception; otherwise the
  // query manager would go on calling a function whose captures are gone. Manager is still null if
  // SetUp failed before setting it.
  void TearDown() override {
    if (Manager) Manager->GetQueryManager()->SetStatementLog(nullptr);
  }

  //! A layer of `alias` opened on `vars` (nil: an empty context).
  Ref<ILayer> Open(const std::string& alias, const Ref<IVariables>& vars = nullptr) {
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
    // The context is handed to Open of the class TLayer, hence the cast from the interface. As a
    // cast to a reference it throws std::bad_cast for a layer of another class instead of yielding
    // a null pointer.
    dynamic_cast<TLayer&>(*layer).Open(Ref<IInterface>(vars));
    return layer;
  }

  //! Variables of (name, value) pairs.
  static Ref<IVariables> Vars(const std::vector<std::pair<std::string, Variant>>& values) {
    Ref<IVariables> vars = CoVariables::Create();
    for (const auto& [name, value] : values) vars->SetValue(name, value);
    return vars;
  }

  //! "group:status" of every row ("-" for null), sorted.
  static std::vector<std::string> Marks(const Ref<ILayer>& layer) {
    // Duplicates are kept, so the number of marks is also the number of rows: three base rows give
    // "-:-" three times, and a row of operation 1 with status 3 gives "1:3". The walk moves the
    // data set's own cursor and leaves it at the end.
    std::vector<std::string> marks;
    TStaticSet& data = *layer->GetData();
    auto text = [&](const char* name) {
      TField* field = data.FieldByName(name);
      return field->IsNull() ? std::string("-") : field->AsString();
    };
    for (data.First(); !data.Eof(); data.Next())
      marks.push_back(text("UpdateGroupIndex") + ":" + text("UpdateStatus"));
    // Sorting makes the comparison independent of the order in which the rows were selected.
    std::sort(marks.begin(), marks.end());
    return marks;
  }

  //! A column of every row, as texts in the rows' order.
  static std::vector<std::string> Column(const Ref<ILayer>& layer, const std::string& name) {
    std::vector<std::string> values;
    TStaticSet& data = *layer->GetData();
    for (data.First(); !data.Eof(); data.Next())
      values.push_back(data.FieldByName(name)->AsString());
    // The texts are returned sorted as strings, not in the order of the rows: "10" would come
    // before "2". Expected lists must be written in that order.
    std::sort(values.begin(), values.end());
    return values;
  }

  //! Counts the selects of the layer of `alias` while `run` runs.
  template <class F>
  int SelectsOf(const std::string& alias, F run) {
    // Looked up before the log is set, so statements of the lookup itself are not counted. The
    // text serves only the failure message; the counting below goes by the alias.
    const std::string layerRef =
        "LayerRef = " + std::to_string(Manager->GetLayerIDByAlias(alias, true));
    int selects = 0;
    std::vector<std::string> seen;
    // A statement counts when its text contains the alias, whatever else it does. All statements
    // are kept in `seen`, so that a failure can show what was really sent.
    Manager->GetQueryManager()->SetStatementLog([&](const std::string& sql) {
      seen.push_back(sql);
      if (sql.find(alias) != std::string::npos) ++selects;
    });
    run();
    Manager->GetQueryManager()->SetStatementLog(nullptr);
    // Zero matches is reported as a failure of its own: it may mean that the alias no longer
    // appears in the statement text, and the bare count would not tell. The message lists every
    // statement seen.
    if (selects == 0) ADD_FAILURE() << layerRef << ::testing::PrintToString(seen);
    return selects;
  }

  // The whole numbers from `from` to `to`, both included, as a comma-separated list: Numbers(1, 3)
  // is "1,2,3". When `from` is greater than `to` the text is empty.
  static std::string Numbers(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) text += (text.empty() ? "" : ",") + std::to_string(i);
    return text;
  }

  // Neither pointer owns its object: both are taken anew in SetUp and nothing here deletes them.
  Uhostsession::THost* Host = nullptr;
  TLayersManager* Manager = nullptr;
};

// ---- What a layer of layer data shows ----------------------------------------------------------

TEST_F(AmendmentsTest, AContextChoosesBaseRowsOperationRowsOrBoth) {
  const std::vector<std::string> base = {"-:-", "-:-", "-:-"};
  const std::vector<std::string> operation1 = {"1:1", "1:2", "1:3"};
  std::vector<std::string> all = base;
  all.insert(all.end(), operation1.begin(), operation1.end());
  all.push_back("2:1");
  // Marks returns a sorted list, so the joined expectation has to be sorted the same way. It holds
  // 3 + 3 + 1 = 7 marks.
  std::sort(all.begin(), all.end());
  struct TCase {
    const char* Name;
    std::vector<std::pair<std::string, Variant>> Context;
    std::vector<std::string> Expected;
  };
  // The blank case differs from the empty context in that the variable exists but holds a single
  // space; it must still choose the base rows and not search for an operation.
  const std::vector<TCase> cases = {
      {"an empty context: base rows only", {}, base},
      {"one operation: its rows only", {{"$Layer.UpdateGroupIndex", Variant(1)}}, operation1},
      {"a blank operation counts as none", {{"$Layer.UpdateGroupIndex", Variant(" ")}}, base},
      {"both together", {{Umodifications::kWithBaseVar, Variant(1)}}, all},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Marks(Open(kExpenses, Vars(c.Context))), c.Expected);
  }
}

TEST_F(AmendmentsTest, DeletionMarksAreHiddenInMemoryByANonZeroInteger) {
  struct TCase {
    const char* Value;
    bool Hidden;
  };
  // The values are passed as texts. "1" reads as a non-zero integer and hides the deletion marks;
  // "0" and "abc", which is no number, leave them visible.
  for (const TCase& c :
       std::vector<TCase>{{"1", true}, {"0", false}, {"abc", false}, {"", false}}) {
    SCOPED_TRACE(c.Value);
    Ref<ILayer> layer =
        Open(kExpenses, Vars({{Umodifications::kWithBaseVar, Variant(1)},
                              {Umodifications::kHideDeletedVar, Variant(c.Value)}}));
    ASSERT_EQ(layer->GetData()->RecordCount(), 7);  // the select keeps every row
    // The filter is run by hand on the opened layer, after the count above has shown that opening
    // alone drops nothing. So a smaller count afterwards can only come from the controller.
    Ucontrollersitf::CreateController(TLayerFilterController::RegisteredName)
        ->Perform(TParamValues::Create({{"Layer", Ref<IInterface>(layer)}}));
    const std::vector<std::string> marks = Marks(layer);
    // Status 3 marks a deletion, and the demo has one such row, "1:3". Hiding it takes the rows
    // from 7 to 6; the second check makes sure that no other row went with it.
    EXPECT_EQ(std::count(marks.begin(), marks.end(), "1:3"), c.Hidden ? 0 : 1);
    EXPECT_EQ(marks.size(), c.Hidden ? 6u : 7u);
  }
}

TEST_F(AmendmentsTest, OnlyLayersOfLayerDataGetTheHandlers) {
  TMetadataBuilder builder(*Host->Database);
  // A computed layer is added to the metadata as the counterexample: its data is "CalcData", and
  // none of the three handlers may be attached to it.
  const int calc = builder.AddLayer("Тест.Поправки.Вычислимый", "Вычислимый", "CalcData");
  builder.AddField(calc, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
  struct TCase {
    const char* Alias;
    bool Handlers;
  };
  for (const TCase& c : std::vector<TCase>{
           {kExpenses, true}, {"Платформа.Свойства", true}, {"Тест.Поправки.Вычислимый", false}}) {
    SCOPED_TRACE(c.Alias);
    Ref<ILayer> layer = Manager->CreateLayer(Variant(std::string(c.Alias)));
    // Looks through the listeners of one event for an object of the given class name. An event
    // without a delegate ends the loop at once and gives false, and listeners that are not
    // TBaseObject are passed over.
    auto has = [&](const char* event, const std::string& className) {
      Ref<IControllerDelegate> delegate = layer->Get_Delegate(event);
      for (int i = 0; delegate && i < delegate->Get_ListenerCount(); ++i)
        if (auto* object = dynamic_cast<TBaseObject*>(delegate->Get_Listener(i).get());
            object && object->ClassName() == className)
          return true;
      return false;
    };
    EXPECT_EQ(has("ПолучениеОграниченийДляСлоя", "TModificationCommonLayerCondition"), c.Handlers);
    EXPECT_EQ(has(Umodifications::kAmendmentParamsEvent, "TModificationAssignParamsController"),
              c.Handlers);
    EXPECT_EQ(has("ПередачаПараметров", "TModificationAssignParamsCommonController"), c.Handlers);
  }
}

TEST_F(AmendmentsTest, AnAmendmentLayerTakesTheKeyAndVersionRestrictionsOfTheLayerItAmends) {
  Ref<ILayer> layer = Manager->CreateLayer(Variant(std::string(kExpenses)));
  // One variable of each kind: a key field with its companion that holds the comparison, a value
  // field and the version. The values differ from one another, so a mixed-up copy would show.
  Ref<IVariables> source = Vars({{"$Layer.КБК", Variant(5)},
                                 {"$Layer.КБК.Ограничение", Variant("in")},
                                 {"$Layer.Сумма", Variant(1)},
                                 {"СлоиВерсия", Variant(3)}});
  Ref<IVariables> receiver = CoVariables::Create();
  Ref<IParamValues> params =
      TParamValues::Create({{"Слой", Ref<IInterface>(layer)},
                            {"ПараметрыИсточника", Ref<IInterface>(source)},
                            {"ПараметрыПриемника", Ref<IInterface>(receiver)}});
  // The handlers answer by writing into the receiver, which starts empty. The layer has only been
  // created, not opened, so the transfer must work from its description without any rows.
  layer->FireEvent(Umodifications::kAmendmentParamsEvent, params);
  EXPECT_EQ(receiver->GetValue("$Layer.КБК").AsInteger(), 5);
  EXPECT_EQ(receiver->GetValue("$Layer.КБК.Ограничение").AsString(), "in");
  EXPECT_EQ(receiver->GetValue("СлоиВерсия").AsInteger(),
            3);                                    // the version, as the layer passes it
  EXPECT_FALSE(receiver->Exists("$Layer.Сумма"));  // a value field stays behind
}

TEST_F(AmendmentsTest, TheNaturalKeyCheckReadsAmendmentRowsOnlyWhenTheLayerShowsThem) {
  struct TCase {
    int Kind;
    Variant Mode;
    bool Passed;
  };
  // Only kind 6 together with a filled mode passes the variable on. The blank and the missing mode
  // are separate cases, and kind 1 shows that the mode alone is not enough.
  for (const TCase& c : std::vector<TCase>{{6, Variant(1), true},
                                           {6, Variant(" "), false},
                                           {6, Variant(), false},
                                           {1, Variant(1), false}}) {
    SCOPED_TRACE(c.Kind);
    Ref<IVariables> source = CoVariables::Create();
    // A clear variant means that the variable is not set at all, which is a different input from
    // the blank text of the second case.
    if (!c.Mode.IsClear()) source->SetValue(Umodifications::kWithBaseVar, c.Mode);
    Ref<IVariables> receiver = CoVariables::Create();
    auto event = MakeRef<TAssignParamsEvent>(nullptr, c.Kind, receiver, source);
    Ref<ILayer> layer = Manager->CreateLayer(Variant(std::string(kExpenses)));
    // The event object carries both the source and the receiver, so the handlers need just this
    // one parameter. The inner cast fixes the interface through which the object is passed on as
    // IInterface.
    layer->FireEvent(
        "ПередачаПараметров",
        TParamValues::Create({{"ОписаниеПередачи",
                               Ref<IInterface>(static_cast<IAssignParamsEvent*>(event.get()))}}));
    EXPECT_EQ(receiver->Exists(Umodifications::kWithBaseVar), c.Passed);
  }
}

TEST_F(AmendmentsTest, TheLayersOfTheAmendmentScreensOpen) {
  struct TCase {
    const char* Alias;
    int Rows;
  };
  // The row counts are those of the demo metadata and have to follow it. A count of 0 is a check
  // too: that layer must open without an error although it has nothing to show.
  for (const TCase& c :
       std::vector<TCase>{{"РеестрПоправок.ТаблицаБалансировкиПоправок.КурсорПоБазисам", 4},
                          {"Платформа.Балансировка.Настройки", 1},
                          {"Демо.Поправки.РасходыПоМероприятиям", 3},
                          {"РеестрПоправок.Настройки", 0},
                          {"Платформа.Поправки.Операции.ПривязкаКСлоям", 10},
                          {"Платформа.Поправки.Операции.ПараметрыПоСлоям", 21}}) {
    SCOPED_TRACE(c.Alias);
    EXPECT_EQ(Open(c.Alias)->GetData()->RecordCount(), c.Rows);
  }
  Ref<ILayer> cursor = Open("РеестрПоправок.ТаблицаБалансировкиПоправок.КурсорПоБазисам");
  std::vector<std::string> bases;
  TStaticSet& data = *cursor->GetData();
  for (data.First(); !data.Eof(); data.Next())
    bases.push_back(data.FieldByName("ТипБазиса")->AsString() + " " +
                    data.FieldByName("СлойАлиас")->AsString());
  std::sort(bases.begin(), bases.end());
  // Each text is the basis type and the layer's alias. Type 0 occurs twice, for the two expense
  // layers, while types 1 and 2 have one layer each.
  EXPECT_EQ(bases, (std::vector<std::string>{"0 Демо.Поправки.Расходы",
                                             "0 Демо.Поправки.РасходыПоМероприятиям",
                                             "1 Демо.Поправки.Доходы", "2 Демо.Поправки.Источники"}));
  // The sums are captioned by the planning years, contextual properties of the demo.
  std::string caption = "<Планирование.ПлановыйГод2> год";
  // The caption is expanded in place: the part in angle brackets is replaced by the property's
  // value and the rest, " год", stays.
  EXPECT_TRUE(Uglobalvars::ExpandTitleMacros(caption, nullptr));
  EXPECT_EQ(caption, "2028 год");
}

// ---- The register's routines --------------------------------------------------------------------

TEST_F(AmendmentsTest, RequestsAndOperationsAreReadInBatchesOf256) {
  // 600 numbers make batches of 256, 256 and 88, hence three selects. The demo has far fewer
  // requests and operations, so most numbers match nothing, and the results of the batches must
  // end up in one layer.
  const Ref<IVariables> requests = Vars({{"$Layer.Заявка_ИД", Variant(Numbers(1, 600))}});
  Ref<ILayer> operations;
  EXPECT_EQ(
      SelectsOf(
          Umodificationmodel::kOperationsAlias,
          [&] { operations = Umodificationmodel::OpenOperationsOfRequests(nullptr, requests); }),
      3);
  // All seven operations have to be there once each: a row lost or doubled while the batches are
  // joined would change the list.
  EXPECT_EQ(Column(operations, "ИД"),
            (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}));
  Ref<ILayer> found;
  EXPECT_EQ(SelectsOf(Umodificationmodel::kRequestsAlias,
                      [&] {
                        found = Umodificationmodel::OpenRequests(
                            Vars({{"$Layer.ИД", Variant(Numbers(1, 600))}}));
                      }),
            3);
  EXPECT_EQ(Column(found, "ИД"), (std::vector<std::string>{"1", "2", "3", "4"}));
  // Without any request the operations come back empty and open.
  Ref<ILayer> none = Umodificationmodel::OpenOperationsOfRequests(
      Umodificationmodel::OpenRequests(Vars({{"$Layer.ИД", Variant("999999")}})), nullptr);
  // An open layer with no rows lets callers walk the result without asking first whether there
  // were any requests.
  EXPECT_TRUE(none->GetData()->Active());
  EXPECT_EQ(none->GetData()->RecordCount(), 0);
}

TEST_F(AmendmentsTest, AmendmentRowsAreReadInBatchesOf512) {
  struct TCase {
    int Last;
    int Selects;
  };
  // The two sides of the batch limit: 512 numbers still fit into one select, while 513 need a
  // second one for the single number left over.
  for (const TCase& c : std::vector<TCase>{{512, 1}, {513, 2}}) {
    SCOPED_TRACE(c.Last);
    Ref<ILayer> rows;
    EXPECT_EQ(SelectsOf(kExpenses,
                        [&] {
                          rows = Umodificationmodel::OpenLayerByUpdateGroups(
                              kExpenses, Numbers(1, c.Last), nullptr);
                        }),
              c.Selects);
    // The rows are the same in both cases, since the demo's operations have small numbers and fall
    // into the first batch. Base rows stay out because they belong to no operation.
    EXPECT_EQ(Marks(rows), (std::vector<std::string>{"1:1", "1:2", "1:3", "2:1"}));
  }
}

TEST_F(AmendmentsTest, TheRegisterBehindRowsOfThousandsOfOperationsIsFound) {
  auto data = MakeRef<TStaticSet>();
  data->AddField(MakeRef<TIntegerField>("UpdateGroupIndex"));
  data->Open();
  // The 2000 rows exist in memory only and run downwards, so the real operations 1 to 7 come last.
  // Code that read just the first part of the numbers, or relied on a rising order, would miss
  // them.
  for (int i = 2000; i >= 1; --i) {
    data->Append();
    data->FieldByName("UpdateGroupIndex")->SetAsInteger(i);
    data->Post();
  }
  Ref<ILayer> amendments, requests, operations;
  // The first argument chooses which layers are wanted. With 0, as here, all three are filled; the
  // call further down with 2 yields the requests alone and leaves the other two null.
  Umodificationmodel::OpenOperationsRequestsModifications(0, *data, amendments, requests,
                                                          operations);
  EXPECT_EQ(Column(operations, "ИД"),
            (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}));
  EXPECT_EQ(Column(requests, "ИД"), (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(Column(amendments, "ИД"), (std::vector<std::string>{"1", "2", "3"}));

  // Only what is asked for; rows without operations give three empty, open layers.
  Ref<ILayer> onlyRequests, none1, none2;
  Umodificationmodel::OpenOperationsRequestsModifications(2, *data, none1, onlyRequests, none2);
  EXPECT_FALSE(none1);
  EXPECT_FALSE(none2);
  EXPECT_EQ(onlyRequests->GetData()->RecordCount(), 4);
  auto empty = MakeRef<TStaticSet>();
  empty->AddField(MakeRef<TIntegerField>("UpdateGroupIndex"));
  empty->Open();
  // The row is posted without a value, so its UpdateGroupIndex is null: there is a row, but no
  // operation to look for.
  empty->Append();
  empty->Post();
  Umodificationmodel::OpenOperationsRequestsModifications(7, *empty, amendments, requests,
                                                          operations);
  // The three variables still held the filled layers of the first call, so a count of 0 also
  // proves that each was replaced and not left as it was.
  for (const Ref<ILayer>& layer : {amendments, requests, operations}) {
    ASSERT_TRUE(layer);
    EXPECT_TRUE(layer->GetData()->Active());
    EXPECT_EQ(layer->GetData()->RecordCount(), 0);
  }
}

TEST_F(AmendmentsTest, ALayerHoldsAmendmentsWhenItsRowsSayOrItIsComputed) {
  TMetadataBuilder builder(*Host->Database);
  const int calc = builder.AddLayer("Тест.Поправки.ПустойВычислимый", "Пустой", "CalcData");
  builder.AddField(calc, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
  // The table name has a space in its middle part and so cannot stand in SQL as a plain
  // identifier. The layer's number is kept to recognise its case in the loop.
  const int strange =
      builder.AddLayer("Тест.Поправки.СтраннаяТаблица", "Странная", "Внешняя.Плохое имя.LayerData");
  std::vector<std::string> log;
  // The sink set before is kept and put back at the end of the test, because this one writes into
  // a local vector.
  Ulogitf::TLogSink previous =
      Ulogitf::SetLogSink([&](const std::string& line) { log.push_back(line); });
  std::vector<std::string> statements;
  Manager->GetQueryManager()->SetStatementLog(
      [&](const std::string& sql) { statements.push_back(sql); });
  struct TCase {
    const char* Name;
    int ID;
    bool Expected;
  };
  // A computed layer answers true even without rows, whereas a stored layer must really have
  // amendment rows. An unknown number and an unusable table name give false, not an exception.
  const std::vector<TCase> cases = {
      {"the demo expenses", Manager->GetLayerIDByAlias(kExpenses, true), true},
      {"a computed layer without rows", calc, true},
      {"a layer without amendment rows",
       Manager->GetLayerIDByAlias("Демо.Поправки.РасходыПоМероприятиям", true), false},
      {"a system layer", Manager->GetLayerIDByAlias("Платформа.Свойства", true), false},
      {"an unknown identifier", 987654321, false},
      {"a table name that is no identifier", strange, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both lists are emptied before each call, so the checks on statements and log lines below
    // concern the current case alone.
    statements.clear();
    log.clear();
    EXPECT_EQ(Umodificationmodel::LayerHasModifications(c.ID), c.Expected)
        << ::testing::PrintToString(log);
    if (c.ID == strange) {
      // Refused before any SQL, and the reason kept in the log with the layer.
      for (const std::string& sql : statements)
        EXPECT_EQ(sql.find("Проверка наличия поправок"), std::string::npos) << sql;
      // Exactly one line must name both the routine and the layer's number, so the refusal can be
      // traced to the layer and is not logged twice.
      EXPECT_EQ(std::count_if(log.begin(), log.end(),
                              [&](const std::string& line) {
                                return line.find("LayerHasModifications") != std::string::npos &&
                                       line.find(std::to_string(strange)) != std::string::npos;
                              }),
                1)
          << ::testing::PrintToString(log);
    }
  }
  // Both receivers capture vectors of this test, which are destroyed when the body returns, before
  // TearDown runs; they are therefore detached here.
  Manager->GetQueryManager()->SetStatementLog(nullptr);
  Ulogitf::SetLogSink(previous);
}

// ---- The controllers ---------------------------------------------------------------------------

TEST_F(AmendmentsTest, TheControllersHandTheRegisterToScripts) {
  struct TCase {
    const char* Name;
    const char* Controller;
    bool GivenLayer;
    const char* Requests;    // "$Layer.ИД" of the requests' restrictions; nullptr: not given
    const char* Operations;  // "$Layer.Заявка_ИД" of the operations' restrictions
    std::string Error;
    std::vector<std::string> Rows;  // "ИД", or marks of the amendment rows
  };
  // An empty Error means that the call must succeed. Request 1 has the operations 1, 6 and 7, yet
  // its data in the expenses layer shows only marks of operation 1, since the other two have no
  // rows there. TGetRequests is the one controller here that accepts a call without restrictions.
  const std::vector<TCase> cases = {
      {"operations without restrictions",
       TGetRequestsOperations::RegisteredName,
       false,
       nullptr,
       nullptr,
       "TGetRequestsOperations: нужно задать параметры ограничений для заявок или для операций",
       {}},
      {"data without restrictions",
       TGetRequestsContent::RegisteredName,
       true,
       nullptr,
       nullptr,
       "TGetRequestsContent: нужно задать параметры ограничений для заявок или для операций",
       {}},
      {"operations of one request",
       TGetRequestsOperations::RegisteredName,
       false,
       "1",
       nullptr,
       "",
       {"1", "6", "7"}},
      {"operations by their requests",
       TGetRequestsOperations::RegisteredName,
       false,
       nullptr,
       "2",
       "",
       {"2", "3"}},
      {"every request, the layer made",
       TGetRequests::RegisteredName,
       false,
       nullptr,
       nullptr,
       "",
       {"1", "2", "3", "4"}},
      {"the data of a request's operations",
       TGetRequestsContent::RegisteredName,
       true,
       "1",
       nullptr,
       "",
       {"1:1", "1:2", "1:3"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Parameters are added only when the case gives them, so the controllers meet a parameter that
    // is truly absent and not one holding null.
    Ref<IParamValues> params = TParamValues::Create();
    if (c.GivenLayer)
      params->Set_Value(
          "Слой", Variant(Ref<IInterface>(Manager->CreateLayer(Variant(std::string(kExpenses))))));
    if (c.Requests)
      params->Set_Value("ПараметрыОграниченийЗаявок",
                        Variant(Ref<IInterface>(Vars({{"$Layer.ИД", Variant(c.Requests)}}))));
    if (c.Operations)
      params->Set_Value(
          "ПараметрыОграниченийОпераций",
          Variant(Ref<IInterface>(Vars({{"$Layer.Заявка_ИД", Variant(c.Operations)}}))));
    try {
      Ucontrollersitf::CreateController(c.Controller)->Perform(params);
      // Reached only when nothing was thrown, so a case that expects an error fails here if the
      // controller accepts the call.
      EXPECT_EQ(c.Error, "");
    } catch (const std::exception& e) {
      // The text is compared in full. After an error there is no result to look at, so the loop
      // goes on to the next case.
      EXPECT_EQ(c.Error, e.what());
      continue;
    }
    // The result comes back in the same parameter whether the caller supplied the layer or the
    // controller made one.
    Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
    ASSERT_TRUE(layer);
    EXPECT_EQ(c.GivenLayer ? Marks(layer) : Column(layer, "ИД"), c.Rows);
    // Rows gathered from the register are read data; they must not look like edits that a later
    // save would write.
    EXPECT_FALSE(layer->GetData()->UpdatesPending());
  }
  // The data controller needs its layer.
  EXPECT_THROW(Ucontrollersitf::CreateController(TGetRequestsContent::RegisteredName)
                   ->Perform(TParamValues::Create()),
               EParamNotFoundException);
}

}  // namespace
