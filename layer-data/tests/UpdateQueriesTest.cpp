// Update queries and their SQL processors: the statements they build, the parameters they bind,
// their ordering and failure actions.
#include <gtest/gtest.h>

#include "layer-data/LayerSaveQueries.h"
#include "layer-data/UpdateQueries.h"
#include "platform/sql/OracleLikeQueryManager.h"

namespace {

//! A fixed parameter for statements built without a data set.
Ref<IQueryParam> Param(const std::string& name, const Variant& value) {
  return MakeRef<TValueQueryParam>(name, value);
}

// The manager records each statement with its bound values and answers with the row count, result
// or failure a test has set beforehand, so the tests can check exact SQL text without a server.
class UpdateQueriesTest : public ::testing::Test {
 protected:
  Ref<TOracleLikeQueryManager> manager = MakeRef<TOracleLikeQueryManager>();
};

TEST_F(UpdateQueriesTest, InsertWritesConstantsAndBindsParameters) {
  auto query = MakeRef<TInsertRecordQuery>("T");
  query->GetFieldValues()->Put("A", MakeRef<TConstantQueryValue>("5"));
  query->GetFieldValues()->Put("B", Param("B", "текст"));
  auto processor = MakeRef<TInsertSQLQueryProcessor>(manager.get());
  // The constant 5 is written into the text while B becomes a placeholder, so two columns yield a
  // single parameter.
  const TPreparedUpdate prepared = processor->BuildQuery(query);
  EXPECT_EQ(prepared.SQLText,
            "insert into T(\r\n    A,\r\n    B\r\n) values (\r\n    5,\r\n    ?\r\n)");
  ASSERT_EQ(prepared.Params.size(), 1u);
  EXPECT_EQ(prepared.Params[0]->GetName(), "B");

  query->SetProcessor(processor);
  // The reported row count equals the expected one set below; a mismatch would bring in the
  // query's failure action.
  manager->SetRowsAffected(1);
  query->SetExpectedRows(1);
  EXPECT_TRUE(Uqueryobjects::ProcessUpdates(query, Variant(), Variant()));
  ASSERT_EQ(manager->Statements().size(), 1u);
  ASSERT_EQ(manager->Statements()[0].Values.size(), 1u);
  EXPECT_EQ(manager->Statements()[0].Values[0].AsString(), "текст");
  // Built once: the second run reuses the prepared text.
  EXPECT_NE(query->GetProcessorData(), nullptr);
}

TEST_F(UpdateQueriesTest, ModifyBindsValuesBeforeConditionParameters) {
  auto query = MakeRef<TModifyRecordQuery>("LayerData");
  query->GetFieldValues()->Put("STRFIELD00", Param("S", "x"));
  query->SetCondition(TDocCondition::Create(
      coAnd, {TConditionOperand::Group(TDocCondition::Create(
                  coEqual, {TConditionOperand::Column("ID"),
                            TConditionOperand::Object(Ref<IInterface>(Param("ID", 7)))})),
              TConditionOperand::Group(TDocCondition::Create(
                  coEqual, {TConditionOperand::Column("RVersion"),
                            TConditionOperand::Object(Ref<IInterface>(Param("RV", 3)))}))}));
  const TPreparedUpdate prepared = TModifySQLQueryProcessor(manager.get()).BuildQuery(query);
  // Searching backwards from position 0 can match at the start alone, which makes this a prefix
  // test.
  EXPECT_EQ(
      prepared.SQLText.rfind("update LayerData set\r\n    STRFIELD00 = ?\r\nwhere\r\n    ", 0), 0u)
      << prepared.SQLText;
  // Placeholders are positional, so parameters must follow the text from left to right: the
  // assigned value first, then ID and RVersion in the order of the condition. Any other order
  // would bind values to the wrong columns.
  ASSERT_EQ(prepared.Params.size(), 3u);
  EXPECT_EQ(prepared.Params[0]->GetName(), "S");
  EXPECT_EQ(prepared.Params[1]->GetName(), "ID");
  EXPECT_EQ(prepared.Params[2]->GetName(), "RV");
  // The condition is a group of two nested comparisons, and the parameters are gathered from both
  // levels.
  EXPECT_EQ(Uqueryobjects::CollectConditionParams(query->GetCondition()).size(), 2u);
}

// Each processor checks the kind of query it is given before building anything. The messages are
// compared exactly, and the exception must also name the method that refused. The exist and count
// processors name both delete and modify in their messages, so an insert is the kind used against
// them.
TEST_F(UpdateQueriesTest, ProcessorsRefuseQueriesOfOtherKinds) {
  auto del = MakeRef<TDeleteRecordQuery>("T");
  auto insert = MakeRef<TInsertRecordQuery>("T");
  struct Case {
    Ref<TAbstractSQLQueryProcessor> processor;
    Ref<IUpdateQuery> query;
    const char* message;
  };
  const std::vector<Case> cases = {
      {MakeRef<TInsertSQLQueryProcessor>(manager.get()), del,
       "Query not support IInsertRecordQuery"},
      {MakeRef<TModifySQLQueryProcessor>(manager.get()), del,
       "Query not support IModifyRecordQuery"},
      {MakeRef<TDeleteSQLQueryProcessor>(manager.get()), insert,
       "Query not support IDeleteRecordQuery"},
      {MakeRef<TExistSQLQueryProcessor>(manager.get()), insert,
       "Query not support IDeleteRecordQuery or IModifyRecordQuery"},
      {MakeRef<TCountRecordsQueryProcessor>(manager.get()), insert,
       "Query does not support neither IDeleteRecordQuery nor IModifyRecordQuery"},
  };
  for (const Case& c : cases) {
    try {
      c.processor->BuildQuery(c.query);
      ADD_FAILURE() << c.message;
    } catch (const EIllegalArgumentException& e) {
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_EQ(e.Method(), "BuildQuery");
    }
  }
  try {
    // A missing manager is refused in the constructor, so the fault shows up where the processor
    // is created and not at its first statement.
    TInsertSQLQueryProcessor processor(nullptr);
    ADD_FAILURE();
  } catch (const EIllegalArgumentException& e) {
    EXPECT_STREQ(e.what(), "QM = nil");
    EXPECT_EQ(e.Method(), "Create");
  }
  // Constants go into the text: only numbers and NULL, written as given.
  for (const char* refused : {"1; drop table LayerData", "'x'", "", "1e5 or 1=1", "NULL --"})
    EXPECT_THROW(TConstantQueryValue{refused}, EIllegalArgumentException) << refused;
  auto constants = MakeRef<TInsertRecordQuery>("T");
  constants->GetFieldValues()->Put("A", MakeRef<TConstantQueryValue>("NULL"));
  constants->GetFieldValues()->Put("B", MakeRef<TConstantQueryValue>("-12.5"));
  const TPreparedUpdate prepared = TInsertSQLQueryProcessor(manager.get()).BuildQuery(constants);
  EXPECT_EQ(prepared.SQLText,
            "insert into T(\r\n    A,\r\n    B\r\n) values (\r\n    NULL,\r\n    -12.5\r\n)");
  EXPECT_TRUE(prepared.Params.empty());
}

// Names longer than 30 characters keep their first 28 and gain an underscore and a number: 31
// letters become 28 + 2 = 30 characters. The counter is passed by reference and shared by the
// calls, so it must live as long as the names have to stay distinct.
TEST_F(UpdateQueriesTest, LongParameterNamesAreCutWithRunningSuffixes) {
  int counter = 0;
  const std::string name31(31, 'a');
  EXPECT_EQ(Uqueryobjects::ShortParamName("short", counter), "short");
  EXPECT_EQ(Uqueryobjects::ShortParamName(name31, counter), std::string(28, 'a') + "_1");
  // This 33-character name has the same first 28 letters as the previous one; the suffix alone
  // keeps the two apart.
  EXPECT_EQ(Uqueryobjects::ShortParamName(name31 + "bb", counter), std::string(28, 'a') + "_2");
  EXPECT_EQ(counter, 2);  // names of exactly 30 characters
  // Exactly 30 characters still fit, so the name is returned whole.
  EXPECT_EQ(Uqueryobjects::ShortParamName(std::string(30, 'b'), counter), std::string(30, 'b'));
}

TEST_F(UpdateQueriesTest, PriorityOrderKeepsArrivalOrderOfEquals) {
  std::vector<Ref<IUpdateQuery>> source, target;
  for (int p : {5, 10, 5}) {
    auto q = MakeRef<TUpdateQuery>();
    q->SetPriority(p);
    source.push_back(q);
  }
  // Handles are taken before the call because it empties the source list; they let the test tell
  // the two queries of priority 5 apart.
  Ref<IUpdateQuery> firstFive = source[0], secondFive = source[2];
  // Higher priority goes first: 5, 10, 5 becomes 10, first 5, second 5. Keeping equals in arrival
  // order matters when a later query relies on an earlier one.
  Uqueryobjects::InsertUpdateQueriesByPriority(source, target);
  EXPECT_TRUE(source.empty());
  ASSERT_EQ(target.size(), 3u);
  EXPECT_EQ(target[0]->GetPriority(), 10);
  EXPECT_TRUE(target[1] == firstFive);
  EXPECT_TRUE(target[2] == secondFive);
}

//! A processor whose statement is empty.
class TEmptyProcessor : public TAbstractSQLQueryProcessor {
 public:
  using TAbstractSQLQueryProcessor::TAbstractSQLQueryProcessor;
  // The returned update has empty text and no parameters, which stands for a query with nothing to
  // write.
  TPreparedUpdate BuildQuery(const Ref<IUpdateQuery>&) override { return {}; }
  int UpdateStatus() override { return 1; }
};

//! Counts its calls.
class TCounter : public TInterfacedObject, public IController {
 public:
  void Perform(const Ref<IParamValues>& params) override {
    ++calls;
    // A negative answer leaves the parameters untouched, 0 writes a refusal and 1 a permission, so
    // one class serves both as an event counter and as a veto.
    if (answer >= 0) params->Set_AsBoolean("МожноВыполнять", answer == 1);
  }
  int calls = 0;
  int answer = -1;
};

TEST_F(UpdateQueriesTest, FailureActionsAndVetoes) {
  auto after = MakeRef<TCounter>();
  auto empty = MakeRef<TModifyRecordQuery>("T");
  empty->SetProcessor(MakeRef<TEmptyProcessor>(manager.get()));
  empty->ConnectController("ПослеВыполненияЗапроса", after);
  // Empty text counts as success, but nothing is sent and the after-event is not raised.
  EXPECT_TRUE(Uqueryobjects::ProcessUpdates(empty, Variant(), Variant()));
  EXPECT_EQ(after->calls, 0);
  EXPECT_TRUE(manager->Statements().empty());

  // A delete expecting one row touches none.
  auto failing = [&](int action) {
    // A fresh query is built on each call, so no case inherits the processor data or settings of
    // an earlier one.
    auto q = MakeRef<TDeleteRecordQuery>("T");
    q->SetCondition(TDocCondition::Create(
        coEqual, {TConditionOperand::Column("ID"), TConditionOperand::Value(1)}));
    q->SetExpectedRows(1);
    q->SetFailAction(static_cast<uint8_t>(action));
    q->SetProcessor(MakeRef<TDeleteSQLQueryProcessor>(manager.get()));
    return q;
  };
  // With one row expected and none touched, the failure action decides the outcome: 0 reports
  // success, 2 returns false, 1 and 3 throw, and 4 turns to an alternative query.
  manager->SetRowsAffected(0);
  EXPECT_TRUE(Uqueryobjects::ProcessUpdates(failing(0), Variant(), Variant()));
  EXPECT_FALSE(Uqueryobjects::ProcessUpdates(failing(2), Variant(), Variant()));
  EXPECT_THROW(Uqueryobjects::ProcessUpdates(failing(1), Variant(), Variant()), EBaseException);
  try {
    Uqueryobjects::ProcessUpdates(failing(3), Variant(), Variant());
    ADD_FAILURE();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(),
                 "Выполнение запроса на изменение данных завершилось неудачей: измененные данные "
                 "не сохранены или сохранены не полностью.");
  }
  auto withAlternative = failing(4);
  // The alternative also touches no row, but its own action 0 reports success and that result is
  // passed on.
  withAlternative->SetAlternativeQuery(failing(0));
  EXPECT_TRUE(Uqueryobjects::ProcessUpdates(withAlternative, Variant(), Variant()));
  // Action 4 without an alternative has nothing to turn to and ends as a plain failure.
  EXPECT_FALSE(Uqueryobjects::ProcessUpdates(failing(4), Variant(), Variant()));

  // A vetoed query does not run; the list goes on.
  auto veto = MakeRef<TCounter>();
  veto->answer = 0;
  // Action 2 would return false if this query ran and missed its row, so the true result below
  // shows that a veto is not treated as a failure.
  auto vetoed = failing(2);
  vetoed->SetCheckCanExecute(true);
  vetoed->ConnectController("МожноВыполнятьЗапрос", veto);
  manager->ClearRecord();
  EXPECT_TRUE(Uqueryobjects::ProcessUpdateQueries({vetoed, failing(0)}, Variant(), Variant()));
  EXPECT_EQ(veto->calls, 1);
  // The single statement belongs to the second query; the vetoed one sent nothing.
  EXPECT_EQ(manager->Statements().size(), 1u);
  // The first failure stops the list.
  manager->ClearRecord();
  EXPECT_FALSE(Uqueryobjects::ProcessUpdateQueries({failing(2), failing(0)}, Variant(), Variant()));
  // The second query would have reported success, yet its statement is absent because the list
  // ended at the first false.
  EXPECT_EQ(manager->Statements().size(), 1u);
}

TEST_F(UpdateQueriesTest, AGuardOfReadValuesComparesEveryGuardedColumn) {
  // Rows without a version: each column the statement writes must still hold what was read.
  auto q = MakeRef<TModifyRecordQuery>("LayerData");
  q->GetFieldValues()->Put("STRFIELD00", Param("S", "новое"));
  q->GetFieldValues()->Put("FLOATFIELD00", Param("F", 2.5));
  q->SetCondition(
      TDocCondition::Create(coEqual, {TConditionOperand::Column("ID"),
                                      TConditionOperand::Object(Ref<IInterface>(Param("ID", 7)))}));
  // Pairs each written column with the value read earlier. The text is the message the caller gets
  // when the row no longer matches.
  q->SetRowVersionGuard(MakeRef<TRowVersionGuard>(
      std::vector<TRowVersionGuard::TGuardedColumn>{{"STRFIELD00", Param("S0", "старое")},
                                                    {"FLOATFIELD00", Param("F0", 1.5)}},
      "чужая запись"));
  q->SetProcessor(MakeRef<TModifySQLQueryProcessor>(manager.get()));
  const TPreparedUpdate prepared = TModifySQLQueryProcessor(manager.get()).BuildQuery(q);
  // An equality with null is not true in SQL, so each comparison has a second branch that accepts
  // the row when both the stored and the read value are null. That branch needs the value again,
  // hence two placeholders per guarded column.
  EXPECT_EQ(prepared.SQLText,
            "update LayerData set\r\n    STRFIELD00 = ?,\r\n    FLOATFIELD00 = ?\r\nwhere\r\n"
            "    (ID = ?)\r\n    and (STRFIELD00 = ? or STRFIELD00 is null and ? is null)\r\n"
            "    and (FLOATFIELD00 = ? or FLOATFIELD00 is null and ? is null)");
  manager->ClearRecord();
  manager->SetRowsAffected(0);
  // No expected row count or failure action is set here: the guard by itself turns zero affected
  // rows into a stale-record error.
  EXPECT_THROW(Uqueryobjects::ProcessUpdates(q, Variant(), Variant()), ERowVersionError);
  ASSERT_EQ(manager->Statements().size(), 1u);
  const auto& values = manager->Statements()[0].Values;
  // Two assigned values, one ID and two guarded values bound twice make 2 + 1 + 4 = 7. The first
  // guard fills indexes 3 and 4, the second 5 and 6.
  ASSERT_EQ(values.size(), 7u);
  EXPECT_EQ(values[3], Variant("старое"));
  EXPECT_EQ(values[5], Variant(1.5));
}

// The version check travels inside the update itself, so no other user's change can slip in
// between a check and the write. A guarded statement that finds no row is therefore reported as
// stale, unless the query hands over to an alternative.
TEST_F(UpdateQueriesTest, ARowVersionGuardIsPartOfTheStatementAndAMissedRowIsStale) {
  // Builds a new guarded update of record 7 at version 3, varying just the failure action.
  auto guarded = [&](int failAction) {
    auto q = MakeRef<TModifyRecordQuery>("LayerData");
    q->GetFieldValues()->Put("STRFIELD00", Param("S", "x"));
    q->SetCondition(TDocCondition::Create(
        coEqual, {TConditionOperand::Column("ID"),
                  TConditionOperand::Object(Ref<IInterface>(Param("ID", 7)))}));
    q->SetExpectedRows(1);
    q->SetFailAction(static_cast<uint8_t>(failAction));
    q->SetRowVersionGuard(MakeRef<TRowVersionGuard>("RVersion", Param("RV", 3), "чужая запись"));
    q->SetProcessor(MakeRef<TModifySQLQueryProcessor>(manager.get()));
    return q;
  };
  // The dialect has no "is not distinct from": the version is bound twice.
  const TPreparedUpdate prepared = TModifySQLQueryProcessor(manager.get()).BuildQuery(guarded(2));
  EXPECT_EQ(prepared.SQLText,
            "update LayerData set\r\n    STRFIELD00 = ?\r\nwhere\r\n    (ID = ?)\r\n    and "
            "(RVersion = ? or RVersion is null and ? is null)");
  // One assigned value, the ID, and the version twice.
  ASSERT_EQ(prepared.Params.size(), 4u);
  EXPECT_EQ(prepared.Params[3]->GetName(), "RV");

  // Asking for the server kind before the record is cleared keeps that probe out of the statement
  // count below.
  manager->GetServerKind();
  manager->ClearRecord();
  manager->SetRowsAffected(1);
  EXPECT_TRUE(Uqueryobjects::ProcessUpdates(guarded(2), Variant(), Variant()));
  ASSERT_EQ(manager->Statements().size(), 1u);  // one statement: no separate check
  EXPECT_EQ(manager->Statements()[0].Values.size(), 4u);
  // Index 2 is the first copy of the version, after the assigned value and the ID.
  EXPECT_EQ(manager->Statements()[0].Values[2].AsInteger(), 3);

  // No row with that version: stale, whatever the failure action says, and no after-event.
  manager->SetRowsAffected(0);
  auto after = MakeRef<TCounter>();
  // Without a guard these actions would return true and false for a missed row; with one, both
  // must throw.
  for (int action : {0, 2}) {
    SCOPED_TRACE(action);
    auto q = guarded(action);
    q->ConnectController("ПослеВыполненияЗапроса", after);
    try {
      Uqueryobjects::ProcessUpdates(q, Variant(), Variant());
      ADD_FAILURE() << "stale row written";
    } catch (const ERowVersionError& e) {
      EXPECT_EQ(e.Message(), "чужая запись");
    }
  }
  EXPECT_EQ(after->calls, 0);
  // A guarded write that waited on another user's change and was refused by the server is the
  // same stale record; an unguarded write and any other refusal keep the server's error.
  constexpr int64_t kDeadlock = 335544336, kLockTimeout = 335544510, kRandom = 335544382,
                    kUniqueKey = 335544665, kNoCurrentRecord = 335544348;
  // One refusal by the server: guarded says whether the query keeps its guard, stale whether the
  // error should arrive as a stale record instead of the database error.
  struct Refusal {
    int64_t code;
    std::string text;
    bool guarded;
    bool stale;
  };
  // The code alone does not settle the outcome: kRandom appears with two texts, and the
  // erased-record text alone means stale. The guard matters as well, since the deadlock and
  // no-current-record cases come both with and without it and end differently. A unique key
  // violation stays a database error even under a guard, because it says nothing about the
  // record's version.
  for (const Refusal& r : std::vector<Refusal>{
           {kDeadlock, "deadlock update conflicts with concurrent update", true, true},
           {kLockTimeout, "lock time-out on wait transaction", true, true},
           {kRandom, "cannot update erased record", true, true},
           {kRandom, "something else", true, false},
           {kNoCurrentRecord, "no current record for fetch operation", true, true},
           {kNoCurrentRecord, "no current record for fetch operation", false, false},
           {kUniqueKey, "violation of PRIMARY or UNIQUE KEY constraint", true, false},
           {kDeadlock, "deadlock update conflicts with concurrent update", false, false}}) {
    SCOPED_TRACE(r.text);
    auto q = guarded(2);
    // Passing null removes the guard and leaves the rest of the query unchanged.
    if (!r.guarded) q->SetRowVersionGuard(nullptr);
    // The failure is armed for one statement, so it has to be set again for each case.
    manager->FailNextStatement(r.text, r.code);
    try {
      Uqueryobjects::ProcessUpdates(q, Variant(), Variant());
      ADD_FAILURE() << "a refused write reported success";
    } catch (const ERowVersionError& e) {
      EXPECT_TRUE(r.stale);
      EXPECT_EQ(e.Message(), "чужая запись");
    } catch (const EDatabaseError& e) {
      EXPECT_FALSE(r.stale);
      // The server's code must survive unchanged, so callers can still tell one database error
      // from another.
      EXPECT_EQ(e.ErrorCode(), r.code);
    }
  }
  // A query that hands over to an alternative lets the alternative decide.
  auto handing = guarded(4);
  auto alternative = guarded(0);
  // The row count is still 0, so an alternative that kept its guard would throw as stale; without
  // it, action 0 reports success.
  alternative->SetRowVersionGuard(nullptr);
  handing->SetAlternativeQuery(alternative);
  EXPECT_TRUE(Uqueryobjects::ProcessUpdates(handing, Variant(), Variant()));

  // Handing written columns back is a Firebird statement; this dialect refuses it clearly.
  auto returning = guarded(2);
  returning->GetReturnedValues()->Put("RVersion", Param("RVersion", 0));
  // The refusal comes while the text is being built, before anything is sent.
  EXPECT_THROW(TModifySQLQueryProcessor(manager.get()).BuildQuery(returning),
               EIllegalArgumentException);
}

TEST_F(UpdateQueriesTest, SectorParametersReadTheRecordGivenAndOutliveRebuiltFields) {
  auto data = MakeRef<TStaticSet>();
  data->CreateField("Код", ftString, 20);
  data->CreateField("Файл", ftBlob);
  data->Open();
  data->Append();
  data->FieldByName("Код")->SetAsString("первый");
  data->Post();
  // The buffer identifies this record for later reads, so the parameter can be asked about it
  // after the data set has moved on to another one.
  TRecordBuffer first = data->ActiveBuffer();
  data->Append();
  // Posted without any field set, which makes this record the null case for the checks below.
  data->Post();
  TRecordBuffer second = data->ActiveBuffer();

  auto code = MakeRef<TSectorQueryParam>(*data, false, "Код");
  // The data set now stands on the second record, so getting the first one's text shows that the
  // buffer passed in decides and not the current position.
  EXPECT_EQ(code->GetValue(first).AsString(), "первый");
  EXPECT_TRUE(code->GetValue(second).IsNull());
  EXPECT_TRUE(code->IsNull(second));
  // The nullable variant gives 0 for the record whose field is null.
  EXPECT_EQ(MakeRef<TNullableSectorQueryParam>(*data, false, "Код")->GetValue(second).AsInteger(),
            0);
  // The field is a string, but the parameter announces itself as a blob, so the declared type can
  // differ from the field's own.
  EXPECT_EQ(MakeRef<TBlobStringSectorQueryParam>(*data, false, "Код")->GetDataType(), ftBlob);
  // A mismatch between parameter and field is caught at construction: a blob parameter refuses a
  // string field, the blob-string one refuses a blob field, and an unknown field name is refused
  // too.
  EXPECT_THROW(MakeRef<TBlobSectorQueryParam>(*data, false, "Код"), EBaseException);
  EXPECT_THROW(MakeRef<TBlobStringSectorQueryParam>(*data, false, "Файл"), EBaseException);
  EXPECT_THROW(MakeRef<TSectorQueryParam>(*data, false, "Нет"), EBaseException);

  // The data set rebuilds its fields: the parameter refuses instead of reading freed memory.
  data->Close();
  data->ClearFields();
  EXPECT_THROW(code->GetValue(first), EIllegalArgumentException);
}

TEST_F(UpdateQueriesTest, RowVersionsOfManyRecordsAreCheckedInBatchesOf128) {
  std::string ids, versions;
  // IDs run from 100 to 399 and versions cycle through 0, 1, 2, in two comma-separated lists
  // matched by position.
  for (int i = 0; i < 300; ++i) {
    ids += (i ? "," : "") + std::to_string(100 + i);
    versions += (i ? "," : "") + std::to_string(i % 3);
  }
  auto target = MakeRef<TModifyRecordQuery>("LayerData");
  // The versions come before the IDs. Both are plain strings, so swapping them would compile and
  // compare the wrong numbers.
  auto check = MakeRef<TRunCheckRVersionMultipleQuery>(target, versions, ids, "Слой.Алиас", "Слой",
                                                       manager.get());
  // One answer per batch, used in order: 300 records split into 128 + 128 + 44. A batch passes
  // when the count returned equals the number of records asked about.
  for (int n : {128, 128, 44}) manager->AddAnswer({{"cnt"}, {{Variant(n)}}});
  manager->GetServerKind();  // the dialect probe, asked once
  manager->ClearRecord();
  check->Perform(TParamValues::Create({{"Данные", Variant()}}));
  ASSERT_EQ(manager->Statements().size(), 3u);
  // Each record binds its ID and version; a version 0 also accepts null.
  EXPECT_EQ(manager->Statements()[2].Values.size(), 44u * 2);
  EXPECT_EQ(manager->Statements()[0].Values.size(), 128u * 2);
  EXPECT_EQ(manager->Statements()[0].Text.rfind("select Count(*) cnt from LayerData where", 0), 0u);
  // Versions of 0 occur at each third record, so the first batch must contain the null test.
  EXPECT_NE(manager->Statements()[0].Text.find("is null"), std::string::npos);

  manager->ClearRecord();
  // One record short of 128, as if a single row had been changed or removed since it was read.
  manager->AddAnswer({{"cnt"}, {{Variant(127)}}});
  try {
    check->Perform(TParamValues::Create({{"Данные", Variant()}}));
    ADD_FAILURE();
  } catch (const ERowVersionError& e) {
    EXPECT_EQ(e.Message(), Ulayersave::StaleDataMessage("Слой"));
  }
  // The first short batch raises the error, so the other two are not sent.
  EXPECT_EQ(manager->Statements().size(), 1u);
  // Two versions for three IDs cannot be paired, and the constructor refuses them before any
  // statement is built.
  EXPECT_THROW(TRunCheckRVersionMultipleQuery(target, "1,2", "1,2,3", "a", "b", manager.get()),
               EBaseException);
}

}  // namespace
