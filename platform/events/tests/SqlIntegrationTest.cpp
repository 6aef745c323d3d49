// SQL of conditions run on an embedded Firebird database with the values bound: each statement
// selects exactly the meant rows, and no value changes a statement.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/events/AdvancedConditionConstructor.h"
#include "platform/sql/Database.h"
#include "platform/sql/FbClient.h"

namespace fs = std::filesystem;

namespace {

// One database serves all tests of the suite, and the tests only read CondRows. A test that
// changed those rows would alter what the others select.
class ConditionSql : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps two runs at the same time from using one directory.
    dir_ = fs::temp_directory_path() / ("quillon-events-sql-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    TConnectionOptions options;
    // Turns off synchronous disk writes. A crash could then damage the file, which matters little
    // for a database deleted after the suite.
    options.ForcedWrites = 0;
    // The system's schema (its list table serves long IN lists) and a table of the test's rows.
    Udatabase::CreateDatabase((dir_ / "conditions.fdb").string(), options);
    db_ = new TFbAttachment(TFbAttachment::Attach((dir_ / "conditions.fdb").string(), options));
    TFbTransaction tra = db_->StartTransaction();
    db_->ExecuteImmediate(tra,
                          "create table CondRows (ID integer not null primary key, "
                          "Alias varchar(100), DocStateRef integer, RejectDate integer, "
                          "AcceptDate integer)");
    // Firebird makes a new table usable once the creating transaction commits, so this must come
    // before the inserts are prepared.
    tra.Commit();
    const std::vector<std::vector<Variant>> rows = {
        {1, "abc", Variant::Null(), Variant::Null(), 20240105},
        {2, "x\") or (1=1", 7, Variant::Null(), 20240510},
        {3, "'; drop table Layers; --", 7, 20240601, 20240510},
        {4, "Строка 'в' кавычках", 8, Variant::Null(), 20230101},
        {5, "ABX", 9, Variant::Null(), Variant::Null()},
    };
    for (const auto& row : rows) {
      TFbTransaction t = db_->StartTransaction();
      TFbStatement st = db_->Prepare(t, "insert into CondRows values (?, ?, ?, ?, ?)");
      st.Bind(t, row);
      st.Execute(t);
      t.Commit();
    }
  }
  static void TearDownTestSuite() {
    // The attachment is closed before its directory is removed, because it holds the database file
    // open until then.
    delete db_;
    db_ = nullptr;
    fs::remove_all(dir_);
  }

  // The condition text goes into the statement, while its values travel separately as parameters.
  // Fields in the text must use the alias ld. Sorting by ID makes the result comparable with an
  // ascending list, and the commit ends any list rows the condition stored.
  static std::vector<int> Select(const TSQLCondition& where) {
    TFbTransaction tra = db_->StartTransaction();
    TFbStatement st =
        db_->Prepare(tra, "select ld.ID from CondRows ld where " + where.Text + " order by ld.ID");
    st.Bind(tra, where.Params);
    TFbResultSet rs = st.OpenCursor(tra);
    std::vector<int> ids;
    while (rs.FetchNext()) ids.push_back(rs.Value(0).AsInteger());
    rs.Close();
    tra.Commit();
    return ids;
  }

  Ref<IInterface> F(const char* name) { return cc->CreateFieldOperand(name); }
  Ref<IInterface> V(const Variant& v) { return cc->CreateValueOperand(v); }
  Ref<IDocCondition> C(int code, std::vector<Ref<IInterface>> ops) {
    Ref<IDocCondition> c = cc->CreateCondition(code, ops);
    return c;
  }

  // Not static, so each test gets its own constructor, while the database below is shared.
  Ref<IAdvancedConditionConstructor> cc = MakeRef<TAdvancedConditionConstructor>();
  static inline fs::path dir_;
  static inline TFbAttachment* db_ = nullptr;
};

}  // namespace

TEST_F(ConditionSql, BoundStatementsSelectTheMeantRowsOnBothServerForms) {
  struct Case {
    const char* name;
    Ref<IDocCondition> condition;
    std::vector<int> ids;
  };
  // The "containing" case finds "drop" from "DROP", so it ignores case, whereas "starting" with
  // "ab" leaves out "ABX" and so respects it. In the "like" case the question mark stands for one
  // character, as in "abc". The last case compares two constants, 1 and 2, so it names no field
  // and selects nothing.
  const std::vector<Case> cases = {
      {"hostile equality", C(coEqual, {F("Alias"), V("x\") or (1=1")}), {2}},
      {"drop table", C(coEqual, {F("Alias"), V("'; drop table Layers; --")}), {3}},
      {"hostile in",
       C(coIn, {F("Alias"), V("\"x\"\") or (1=1\",\"'; drop table Layers; --\"")}),
       {2, 3}},
      {"starting", C(coStarting, {F("Alias"), V("ab")}), {1}},
      {"containing", C(coContaining, {F("Alias"), V("DROP")}), {3}},
      // Wildcards of the value match only themselves, whatever form the server gets.
      {"starting with a wildcard", C(coStarting, {F("Alias"), V("a%")}), {}},
      {"containing a wildcard", C(coContaining, {F("Alias"), V("_")}), {}},
      {"containing a quote", C(coContaining, {F("Alias"), V("'")}), {3, 4}},
      {"like", C(coLike, {F("Alias"), V("a?c")}), {1}},
      {"not null", C(coIsNotNull, {F("RejectDate")}), {3}},
      {"upper", cc->ParseCondition("upper(Alias) = 'ABC'"), {1}},
      {"state",
       C(coOr, {C(coIsNull, {F("DocStateRef")}),
                C(coAnd, {C(coIsNull, {F("RejectDate")}),
                          C(coBetween, {F("AcceptDate"), V(20240101), V(20241231)})})}),
       {1, 2}},
      {"unsaved header", C(coEqual, {cc->CreateConstOperand(1), cc->CreateConstOperand(2)}), {}},
  };
  for (const auto& c : cases) {
    // Must come before GetSQL, since the alias becomes part of the generated text and the query in
    // Select knows the table as ld.
    Uconditions::SetTableAlias(c.condition, "ld");
    // Both forms run on the same Firebird database, so the text made for Oracle also has to be
    // valid there and select the same rows.
    for (TSQLServerKind server : {skInterBase, skOracle}) {
      TSQLCondition sql = c.condition->GetSQL(server);
      SCOPED_TRACE(std::string(c.name) + ": " + sql.Text);
      EXPECT_EQ(Select(sql), c.ids);
    }
  }
  // The table is still there and whole.
  EXPECT_EQ(Select(C(coIsNotNull, {F("ID")})->GetSQL(skInterBase)),
            (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(ConditionSql, InListOf255PlaceholdersRuns) {
  std::string list;
  // Odd numbers stay and even ones move up by 1000, giving 1, 1002, 3, 1004, 5 and so on. Rows 2
  // and 4 are therefore missing from the list, and the expected result is 1, 3, 5.
  for (int i = 1; i <= 255; ++i) list += (i > 1 ? "," : "") + std::to_string(i % 2 ? i : i + 1000);
  auto cond = C(coIn, {F("ID"), V(list)});
  Uconditions::SetTableAlias(cond, "ld");
  TSQLCondition sql = cond->GetSQL(skInterBase);
  // At this length each value still has its own parameter, unlike the longer list in the next
  // test.
  ASSERT_EQ(sql.Params.size(), 255u);
  EXPECT_EQ(Select(sql), (std::vector<int>{1, 3, 5}));
}

TEST_F(ConditionSql, LongInListsSelectTheirRowsAsGroupsAndThroughTheListTable) {
  std::string list;
  for (int i = 1; i <= 3001; ++i) list += (i > 1 ? "," : "") + std::to_string(i % 2 ? i : i + 1000);
  // The list again holds the odd ids and no 2 or 4, so its negation must return exactly those two.
  // If groups were joined wrongly under the negation, a row found in just one group could slip
  // through.
  auto cond = C(coNot, {C(coIn, {F("ID"), V(list)})});
  Uconditions::SetTableAlias(cond, "ld");
  // The Oracle-like form binds every value in groups; the InterBase family reads the list from
  // the list table, whose rows end with the transaction.
  TSQLCondition groups = cond->GetSQL(skOracle);
  ASSERT_EQ(groups.Params.size(), 3001u);
  EXPECT_EQ(Select(groups), (std::vector<int>{2, 4}));
  TSQLCondition table = cond->GetSQL(skInterBase);
  // A single parameter stands for all 3001 values here, compared with one for each value in the
  // grouped form.
  ASSERT_EQ(table.Params.size(), 1u);
  EXPECT_EQ(Select(table), (std::vector<int>{2, 4}));
  // Select opens a new transaction each time, so the list has to be supplied again. A second run
  // of the same condition shows that it can be reused after its first rows are gone.
  EXPECT_EQ(Select(table), (std::vector<int>{2, 4})) << "the same list again";
  // Counting in a fresh transaction, after the earlier ones have committed, shows that no list
  // rows outlived them.
  TFbTransaction tra = db_->StartTransaction();
  TFbStatement count = db_->Prepare(tra, "select count(*) from ListValues");
  count.Bind(tra, {});
  TFbResultSet rs = count.OpenCursor(tra);
  ASSERT_TRUE(rs.FetchNext());
  EXPECT_EQ(rs.Value(0).AsInteger(), 0) << "the lists ended with their transactions";
  rs.Close();
  tra.Commit();
}
