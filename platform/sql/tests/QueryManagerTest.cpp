// TQueryManager on an embedded database: selects into data sets, statements, parameters, text,
// blobs, generators, the database-kind probe and units of work.
#include "platform/sql/QueryManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "platform/core/GlobalVars.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

// Exercises the query manager with real SQL on an embedded database that the tests share. A log
// hook stores the text of the statements sent, so a test can check what reached the server or that
// nothing did. Rows live in LayerData under a reference private to the test, because the fixture
// deletes none of them. Inserts go through the connection under test, while CommittedRows counts
// through a second one; the tests of units, explicit transactions and waiters rest on that split.
class QueryManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qm_ = SharedTestDatabase().Connect();
    // Set after Connect, so anything sent while connecting stays out of sent_ and a test starts
    // with an empty log.
    qm_->SetStatementLog([this](const std::string& sql) { sent_.push_back(sql); });
    // Each case works on the rows of its own layer reference.
    layerRef_ = -1000 - ++counter_;
  }
  //! Rows of this case's layer in LayerData, counted through a second connection, so that only
  //! committed rows are seen.
  int CommittedRows() {
    // Static, so one observer connection serves all tests of the process. Its select runs outside
    // a transaction and therefore sees the latest commits each time.
    static Ref<TQueryManager> observer = SharedTestDatabase().Connect();
    TSqlParams p;
    p.SetParam("Ref", layerRef_);
    return observer->OpenQuery("select Count(*) cnt from LayerData where LayerRef = @Ref", p)
        ->FieldByName("cnt")
        ->AsInteger();
  }
  // Goes through qm_, so the row joins the unit or transaction open there, and is committed at
  // once when there is none.
  void Insert(const std::string& text) {
    TSqlParams p;
    p.SetParam("Ref", layerRef_);
    p.SetParam("Text", text);
    qm_->ExecQuery("insert into LayerData (LayerRef, STRFIELD00) values (@Ref, @Text)", p);
  }
  // Builds a new set for each call, so a test can add parameters of its own to the result.
  TSqlParams RefParam() {
    TSqlParams p;
    p.SetParam("Ref", layerRef_);
    return p;
  }

  Ref<TQueryManager> qm_;
  // Statement texts in the order they were logged; a test clears it to look at a later stretch
  // alone.
  std::vector<std::string> sent_;
  int layerRef_ = 0;
  // Outlives the fixture objects, which are made anew for each test: the first test gets reference
  // -1001, the next -1002.
  static inline int counter_ = 0;
};

TEST_F(QueryManagerTest, GeneratorAdvancesByOnePerCall) {
  const std::string sql = "select Gen_Id(G_Shared, 1) Gen from Single";
  const int64_t first = qm_->OpenQuery(sql)->FieldByName("Gen")->AsLargeInt();
  const int64_t second = qm_->OpenQuery(sql)->FieldByName("Gen")->AsLargeInt();
  EXPECT_EQ(second, first + 1);
  const int64_t third = qm_->GetGenValue("G_Shared");
  EXPECT_EQ(third, second + 1);
  // The answer is the value after the step, so it is the last number of the range taken: with
  // third at 7, a step of 10 gives 17, and 8 to 17 belong to the caller.
  EXPECT_EQ(qm_->GetGenValue("g_shared", 10), third + 10);  // names ignore case
  EXPECT_EQ(sent_.back(), "select Gen_Id(g_shared, 10) Gen from Single");
}

TEST_F(QueryManagerTest, GeneratorStepBelowOneIsRefusedBeforeAnySqlIsSent) {
  const int64_t before = qm_->GetGenValue("G_Shared");
  // The call above has logged its own statement, which would hide whether the refused ones sent
  // anything.
  sent_.clear();
  for (int count : {0, -1, -100}) {
    SCOPED_TRACE(count);
    EXPECT_THROW(qm_->GetGenValue("G_Shared", count), EIllegalArgumentException);
  }
  EXPECT_TRUE(sent_.empty());
  // The 1 is the step of this very call. Had -1 or -100 reached the generator, the value would be
  // lower.
  EXPECT_EQ(qm_->GetGenValue("G_Shared"), before + 1);  // the generator did not move
}

TEST_F(QueryManagerTest, DatabaseKindProbeAnswersZeroOnFirebird) {
  EXPECT_EQ(qm_->GetDBType(), 0);
  EXPECT_EQ(qm_->GetServerKind(), 0);
  // Both questions are answered from one probe.
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0],
            "/*$T-*/ select case when '' is null then 1 else 0 end DBType from Single /*$T=*/");
  qm_->GetDBType();
  EXPECT_EQ(sent_.size(), 1u);  // asked once
  // The probe as the layers manager writes it, run into a data set.
  auto set = qm_->OpenQuery(
      "/*$T-*/ select case when '' is null then 1 else 0 end DBType from Single /*$T=*/");
  EXPECT_EQ(set->FieldByName("DBType")->AsInteger(), 0);
}

TEST_F(QueryManagerTest, BadIdentifierIsRefusedBeforeAnySqlIsSent) {
  // A generator's name is spliced into the text and cannot be bound like a value, so it has to be
  // a plain identifier. The names tried here hold further SQL, nothing at all, letters outside the
  // Latin alphabet, and a space.
  for (const std::string name : {"G_Shared, 1) Gen from Single; --", "", "Генератор", "G Shared"}) {
    try {
      qm_->GetGenValue(name);
      FAIL() << "accepted " << name;
    } catch (const EInvalidIdentifier& e) {
      // The message quotes the refused name, even the empty one, which then shows as a pair of
      // quotes.
      EXPECT_NE(std::string(e.what()).find("\"" + name + "\""), std::string::npos);
    }
  }
  TSqlParams p;
  EXPECT_THROW(p.SetParamIdent("pTable", "Layers; delete from Layers"), EInvalidIdentifier);
  // Covers both refusals: the generator's name fails before its select is sent, and SetParamIdent
  // throws while the parameter is being set, when there is no statement yet.
  EXPECT_TRUE(sent_.empty());
}

TEST_F(QueryManagerTest, SelectMapsColumnTypesAndSizes) {
  auto set = qm_->OpenQuery(
      "select cast(1 as smallint) S, cast(2 as integer) I, cast(3 as bigint) B, "
      "cast(1.5 as double precision) D, cast(12.34 as numeric(18,2)) N, cast('x' as varchar(40)) "
      "V, "
      "cast('2024-05-06' as date) DT, cast('10:20:30' as time) TM, "
      "cast('2024-05-06 10:20:30' as timestamp) TS, true BL, cast('m' as blob sub_type text) M, "
      "cast('b' as blob sub_type 0) BB from Single");
  struct Case {
    const char* name;
    TFieldType type;
    int size;
  };
  for (const Case& c : std::vector<Case>{{"S", ftSmallint, 0},
                                         {"I", ftInteger, 0},
                                         {"B", ftLargeint, 0},
                                         {"D", ftFloat, 0},
                                         {"N", ftCurrency, 0},
                                         {"V", ftString, 40},
                                         {"DT", ftDate, 0},
                                         {"TM", ftTime, 0},
                                         {"TS", ftDateTime, 0},
                                         {"BL", ftBoolean, 0},
                                         {"M", ftMemo, 0},
                                         {"BB", ftBlob, 0}}) {
    TField* f = set->FindField(c.name);
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->DataType(), c.type) << c.name;
    // The size is compared for strings alone, where varchar(40) must give a field of 40; the zeros
    // in the other cases are not checked.
    if (c.type == ftString) {
      EXPECT_EQ(f->Size(), c.size) << c.name;
    }
  }
  ASSERT_EQ(set->RecordCount(), 1);
  EXPECT_EQ(set->FieldByName("S")->AsInteger(), 1);
  EXPECT_EQ(set->FieldByName("B")->AsLargeInt(), 3);
  EXPECT_DOUBLE_EQ(set->FieldByName("D")->AsFloat(), 1.5);
  EXPECT_DOUBLE_EQ(set->FieldByName("N")->AsFloat(), 12.34);
  EXPECT_EQ(set->FieldByName("V")->AsString(), "x");
  EXPECT_EQ(DateTimeToStr(set->FieldByName("TS")->Value().AsDate()), "06.05.2024 10:20:30");
  EXPECT_TRUE(set->FieldByName("BL")->AsBoolean());
  EXPECT_EQ(set->FieldByName("M")->AsString(), "m");
  EXPECT_EQ(set->FieldByName("BB")->AsString(), "b");
}

TEST_F(QueryManagerTest, SelectFillsTheFieldsASetAlreadyHas) {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("ID", ftInteger);
  set->CreateField("Missing", ftString, 10);
  // The set has fields already, so columns are matched to them by name without regard to case: id
  // fills ID, Other has no field and is dropped, Missing has no column and stays null.
  qm_->OpenQuery(*set, "select 5 id, 'extra' Other from Single");
  EXPECT_EQ(set->FieldCount(), 2);
  EXPECT_EQ(set->FieldByName("ID")->AsInteger(), 5);
  EXPECT_TRUE(set->FieldByName("Missing")->IsNull());
}

TEST_F(QueryManagerTest, TextLongerThanAFieldTheSetHasIsRefusedNotCut) {
  const std::string fits = "ЖжЖжЖ", longer = "ЖжЖжЖж";  // 5 and 6 characters, twice the bytes
  for (const std::string& text : {fits, longer}) {
    SCOPED_TRACE(text);
    TSqlParams p;
    p.SetParam("t", text);
    auto set = MakeRef<TStaticSet>();
    set->CreateField("S", ftString, 5);
    const std::string select = "select cast(@t as varchar(20)) S from Single";
    // The same text as a blob, which declares no length of its own, so the check has to measure
    // the value and not the column.
    const std::string blob = "select cast(@t as blob sub_type text) S from Single";
    if (text == fits) {
      qm_->OpenQuery(*set, select, p);
      EXPECT_EQ(set->FieldByName("S")->AsString(), fits);
      continue;
    }
    for (const std::string& sql : {select, blob}) {
      // A new set for each select, so the second attempt does not start from what the first one
      // left.
      auto target = MakeRef<TStaticSet>();
      target->CreateField("S", ftString, 5);
      try {
        qm_->OpenQuery(*target, sql, p);
        ADD_FAILURE() << "cut to " << target->FieldByName("S")->AsString();
      } catch (const EDatabaseError& e) {
        // The message gives the column with the length that arrived, 6, and the field with the
        // length it has room for, 5. Both count characters; in bytes the text would be 12 long.
        EXPECT_NE(std::string(e.what()).find("S (6 символов) длиннее поля S (5 символов)"),
                  std::string::npos)
            << e.what();
      }
    }
  }
}

TEST_F(QueryManagerTest, RepeatedColumnNameFillsTheFieldFromTheFirstColumn) {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("A", ftInteger);
  qm_->OpenQuery(*set, "select 1 A, 2 A from Single");
  // With a single field A to fill, the second column of that name must not overwrite the 1 with
  // its 2.
  EXPECT_EQ(set->FieldByName("A")->AsInteger(), 1);
}

// Here the set has no fields beforehand and gets one for each column, so repeated names must be
// made distinct. Repeats are found without regard to case, and the first column keeps the plain
// name while later ones take _1, _2 and so on.
TEST_F(QueryManagerTest, ASetMadeForASelectKeepsEveryColumnOfARepeatedName) {
  struct Case {
    const char* select;
    std::vector<std::pair<std::string, int>> fields;  // name, value, in field order
  };
  const Case cases[] = {
      {"select 1 A, 2 A from Single", {{"A", 1}, {"A_1", 2}}},
      {"select 1 A, 2 a, 3 A from Single", {{"A", 1}, {"A_1", 2}, {"A_2", 3}}},
      // A suffixed name the select already has is skipped.
      {"select 1 A, 2 A, 3 A_1 from Single", {{"A", 1}, {"A_2", 2}, {"A_1", 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.select);
    Ref<TStaticSet> made = qm_->OpenQuery(c.select);
    ASSERT_EQ(made->FieldCount(), static_cast<int>(c.fields.size()));
    for (size_t i = 0; i < c.fields.size(); ++i) {
      // In the third case the second A cannot become A_1, since the third column holds that name,
      // so it moves on to A_2 and the columns keep their order.
      EXPECT_EQ(made->Fields(static_cast<int>(i))->FieldName(), c.fields[i].first);
      EXPECT_EQ(made->Fields(static_cast<int>(i))->AsInteger(), c.fields[i].second);
    }
  }
  // Two unnamed sums are both named by the server.
  Ref<TStaticSet> sums = qm_->OpenQuery("select sum(1), sum(2) from Single");
  ASSERT_EQ(sums->FieldCount(), 2);
  EXPECT_EQ(sums->Fields(0)->AsInteger(), 1);
  EXPECT_EQ(sums->Fields(1)->AsInteger(), 2);
  // Compared with the first field's name, so the test does not depend on what the server calls an
  // unnamed sum.
  EXPECT_EQ(sums->Fields(1)->FieldName(), sums->Fields(0)->FieldName() + "_1");
}

TEST_F(QueryManagerTest, DataSetOpensThroughItsQueryManager) {
  Insert("один");
  Insert("два");
  auto set = MakeRef<TStaticSet>();
  set->SetQueryManager(qm_);
  set->SetSQL(
      "[PumpData] {/*Загрузка*/ select STRFIELD00 S from LayerData "
      "where LayerRef = @pRef order by ID}");
  set->SetParam("pRef", layerRef_);
  set->Open();
  ASSERT_EQ(set->RecordCount(), 2);
  set->First();
  EXPECT_EQ(set->FieldByName("S")->AsString(), "один");
  // The section name and the braces are gone and @pRef has become a marker, but the comment inside
  // the braces travels to the server with the select.
  EXPECT_EQ(sent_.back(),
            "/*Загрузка*/ select STRFIELD00 S from LayerData "
            "where LayerRef = ? order by ID");
}

TEST_F(QueryManagerTest, FurtherSelectsOfAScriptAreMergedIntoTheFirstByTheirKeys) {
  // Users 1 to 3; the second select names user 2 twice and a user the first does not hold, the
  // third user 3 with a value that the maximum keeps.
  const std::string users =
      "[PumpData] {select 1 UserRef, 0 A, 0 B from Single union all select 2, 0, 0 from Single "
      "union all select 3, 0, 0 from Single}"
      "{select 2 UserRef, 1 A from Single union all select 2, 1 from Single union all select 9, "
      "1 from Single}"
      "{select 3 UserRef, 5 B from Single where ID = @pOne union all select 3, 2 from Single}";
  // There is one pair of braces for each further select: the first part names the keys, the second
  // maps the columns. With insert=false a key the first select lacks adds no row, and Max keeps
  // the larger of the old and the new value.
  const std::string merges =
      "[GroupData] {keys=UserRef} {insert=false;default=false;keys=UserRef;UserRef=UserRef;"
      "A=Max(A)} {Keys = UserRef} {insert=false;default=false;keys=UserRef;UserRef=UserRef;"
      "B=Max(B)}";
  auto set = MakeRef<TStaticSet>();
  set->SetQueryManager(qm_);
  set->SetSQL(users + merges);
  set->SetParam("pOne", 1);
  set->Open();
  // Gathered by key, since a union without an order by promises no order of rows.
  std::map<int, std::pair<int, int>> rows;
  for (set->First(); !set->Eof(); set->Next())
    rows[set->FieldByName("UserRef")->AsInteger()] = {set->FieldByName("A")->AsInteger(),
                                                      set->FieldByName("B")->AsInteger()};
  // User 1 is named by no further select and stays at zeros. User 2 comes twice with A = 1 and
  // keeps 1. User 3 gets B = 5 and then 2, and the maximum stays 5. User 9 is not in the first
  // select and is left out.
  const std::map<int, std::pair<int, int>> expected = {{1, {0, 0}}, {2, {1, 0}}, {3, {0, 5}}};
  EXPECT_EQ(rows, expected);
  // Merged values count as loaded data, so the set must not offer them as changes to save.
  EXPECT_FALSE(set->UpdatesPending());
  // A pair missing, or a key that is not the merge's, is refused before anything is read.
  for (const std::string& wrong :
       {std::string("[GroupData] {keys=UserRef} {insert=false;keys=UserRef;A=Max(A)}"),
        std::string("[GroupData] {keys=A} {insert=false;keys=UserRef;A=Max(A)} {keys=UserRef} "
                    "{insert=false;keys=UserRef;B=Max(B)}")}) {
    auto refused = MakeRef<TStaticSet>();
    refused->SetQueryManager(qm_);
    refused->SetSQL(users + wrong);
    refused->SetParam("pOne", 1);
    // The successful Open above, or the earlier round, may have logged statements.
    sent_.clear();
    EXPECT_THROW(refused->Open(), std::exception) << wrong;
    EXPECT_TRUE(sent_.empty()) << wrong;
  }
}

TEST_F(QueryManagerTest, ParameterHookAnswersWhatTheSetDoesNotHold) {
  Insert("один");
  Insert("два");
  auto set = MakeRef<TStaticSet>();
  set->SetQueryManager(qm_);
  set->SetSQL(
      "[PumpData] {select STRFIELD00 S from LayerData where LayerRef = @pRef "
      "[$pOnly and STRFIELD00 = ~pText] [$pURM and 1 = 0] order by ID}");
  // The hook's lambda captures nothing; its state reaches it through the void pointer, so this
  // object must live as long as the set may call the hook.
  struct Asked {
    std::string Ref;
    std::vector<std::string> Calls;
  } asked{std::to_string(layerRef_), {}};
  set->OnGetSQLParameter = {[](void* data, TStaticSet&, const std::string& name, std::string& text,
                               int kind, bool& resolved) {
                              auto* a = static_cast<Asked*>(data);
                              a->Calls.push_back(name + ":" + std::to_string(kind));
                              EXPECT_FALSE(resolved);
                              if (name == "pRef") {
                                text = a->Ref;
                                resolved = true;
                              } else if (name == "pOnly") {
                                // Resolved without a text: that alone is enough to keep the
                                // bracketed part of the condition.
                                resolved = true;
                              } else if (name == "pText") {
                                text = "два";
                                resolved = true;
                              }
                            },
                            &asked};
  set->Open();
  // Two rows carry the reference. The kept pOnly part narrows them to one, and the pURM part,
  // which the hook leaves unresolved, is dropped; its 1 = 0 would have left no row.
  ASSERT_EQ(set->RecordCount(), 1);
  EXPECT_EQ(set->FieldByName("S")->AsString(), "два");
  // The names are asked in the order of the text. The number tells the form in which the name
  // stands: 0 for @pRef, 1 for ~pText, 3 for the $ of a condition.
  EXPECT_EQ(asked.Calls, (std::vector<std::string>{"pRef:0", "pOnly:3", "pText:1", "pURM:3"}));
  EXPECT_EQ(sent_.back(),
            "select STRFIELD00 S from LayerData where LayerRef = ?  and STRFIELD00 = ?  order by "
            "ID");
  // What SetParam holds is not asked.
  asked.Calls.clear();
  set->SetParam("pRef", layerRef_);
  // The set now holds pRef itself, so the hook is asked for the other three alone.
  set->Reopen();
  EXPECT_EQ(asked.Calls, (std::vector<std::string>{"pOnly:3", "pText:1", "pURM:3"}));
}

TEST_F(QueryManagerTest, ASetsSqlTextAndIdentifierParametersAreSplicedItsValuesBound) {
  Insert("o'ne");
  Insert("два");
  auto set = MakeRef<TStaticSet>();
  set->SetQueryManager(qm_);
  set->SetSQL("[PumpData] {select STRFIELD00 S from @pTable where @pWhere order by ID}");
  set->SetParamIdent("pTable", "LayerData");
  // The spliced text brings parameters of its own, so the splice has to come before the search for
  // values: @pRef and @pText inside it are then bound, as the two markers in the sent text show.
  set->SetParamSQL("pWhere", "(LayerRef = @pRef) and (STRFIELD00 CONTAINING @pText)");
  set->SetParam("pRef", layerRef_);
  set->SetParam("pText", "o'n");
  set->Open();
  ASSERT_EQ(set->RecordCount(), 1);
  EXPECT_EQ(set->FieldByName("S")->AsString(), "o'ne");
  EXPECT_EQ(sent_.back(),
            "select STRFIELD00 S from LayerData where (LayerRef = ?) and (STRFIELD00 CONTAINING ?) "
            "order by ID");
  // A value set again is bound again, whatever kind the name had.
  set->Close();
  set->SetParam("pWhere", "1=1");
  // Names are looked up without regard to case, and the latest setter decides the kind: pWhere was
  // SQL text before and is a bound value now.
  EXPECT_EQ(set->ParamKind("pwhere"), TStaticSet::pkValue);
  // A table name that is no identifier is refused before anything is sent.
  set->SetParamSQL("pWhere", "1=1");
  set->SetParamIdent("pTable", "LayerData; delete from Layers");
  const size_t before = sent_.size();
  EXPECT_THROW(set->Open(), EInvalidIdentifier);
  // The identifier is checked when the set opens, while the statement is being put together, so
  // the count of sent statements stays the same.
  EXPECT_EQ(sent_.size(), before);
}

TEST_F(QueryManagerTest, CyrillicSurvivesAndUpperFoldsIt) {
  // The letter ё lies outside the run from а to я in Unicode and in Windows-1251, so folding by a
  // fixed offset would miss it.
  const std::string text = "Платформа.Слои.ОписанияПолей ёЁ";
  Insert(text);
  TSqlParams p = RefParam();
  p.SetParam("Probe", "платформа.слои.описанияполей ёё");
  auto set = qm_->OpenQuery(
      "select STRFIELD00 S, Upper(STRFIELD00) U, char_length(STRFIELD00) L from LayerData "
      "where LayerRef = @Ref and Upper(STRFIELD00) = Upper(@Probe)",
      p);
  ASSERT_EQ(set->RecordCount(), 1);
  EXPECT_EQ(set->FieldByName("S")->AsString(), text);
  EXPECT_EQ(set->FieldByName("U")->AsString(), "ПЛАТФОРМА.СЛОИ.ОПИСАНИЯПОЛЕЙ ЁЁ");
  // Characters, not bytes: 9 + 1 + 4 + 1 + 13 + 1 + 2 = 31, while the same text takes 59 bytes in
  // UTF-8.
  EXPECT_EQ(set->FieldByName("L")->AsInteger(), 31);
}

TEST_F(QueryManagerTest, HostileTextIsStoredAndReadVerbatim) {
  // Pasted into a statement, the first texts would end the literal or open a comment. The third
  // imitates the manager's own parameter forms, so a bound value must not be scanned for
  // parameters again. The last is white space alone and would show any trimming.
  const std::vector<std::string> texts = {
      "it's; select * from Layers; -- '' \" /* */",
      "'); delete from LayerData; --",
      "@Ref ~Ref [$Ref x] ? :name",
      "drop table Single;",
      std::string("\t\n "),
  };
  for (const auto& t : texts) Insert(t);
  auto set = qm_->OpenQuery("select STRFIELD00 S from LayerData where LayerRef = @Ref order by ID",
                            RefParam());
  ASSERT_EQ(set->RecordCount(), static_cast<int>(texts.size()));
  set->First();
  for (const auto& t : texts) {
    EXPECT_EQ(set->FieldByName("S")->AsString(), t);
    set->Next();
  }
  // Single still exists with its one row, so the text that reads as a drop statement was stored
  // and not run.
  EXPECT_EQ(qm_->OpenQuery("select Count(*) cnt from Single")->FieldByName("cnt")->AsInteger(), 1);
}

TEST_F(QueryManagerTest, ParameterTestedForNullCarriesItsNullness) {
  // "? is null" is described by the server as a bare null indicator.
  for (const auto& [value, expected] : std::vector<std::pair<Variant, int>>{
           {Variant::Null(), 1}, {Variant(), 1}, {Variant(5), 0}, {Variant("text"), 0}}) {
    TSqlParams p;
    p.SetParam("p", value);
    auto set = qm_->OpenQuery("select case when @p is null then 1 else 0 end R from Single", p);
    // A null and an unset Variant both count as null, while a number and a text both count as a
    // value, whatever their type.
    EXPECT_EQ(set->FieldByName("R")->AsInteger(), expected) << VarToStr(value);
  }
}

TEST_F(QueryManagerTest, TextOutsideTheDatabaseCharsetIsRefusedNotMangled) {
  Insert("Евро € и кавычки «»");  // all of it exists in Windows-1251
  // The characters have no place in the database's character set. The insert fails as a whole, so
  // the select below finds just the first row and no row with replacement signs.
  EXPECT_THROW(Insert("汉字"), EDatabaseError);
  auto set = qm_->OpenQuery("select STRFIELD00 S from LayerData where LayerRef = @Ref", RefParam());
  ASSERT_EQ(set->RecordCount(), 1);
  EXPECT_EQ(set->FieldByName("S")->AsString(), "Евро € и кавычки «»");
}

TEST_F(QueryManagerTest, ListParameterAndRowsAffected) {
  for (int i = 0; i < 5; ++i) Insert("r" + std::to_string(i));
  TSqlParams p = RefParam();
  // An array value supplies the whole in list. Of its three texts r1 and r3 match a row and the
  // third matches none, hence two rows affected.
  p.SetParam("Texts", Variant::ArrayOf({"r1", "r3", "nothing"}));
  qm_->ExecQuery(
      "update LayerData set INTFIELD00 = 1 where LayerRef = @Ref and STRFIELD00 in (@Texts)", p);
  EXPECT_EQ(qm_->RowsAffected(), 2);
  qm_->ExecQuery("delete from LayerData where LayerRef = @Ref", RefParam());
  // The count belongs to the latest statement: all five rows of this reference, not five added to
  // the two before.
  EXPECT_EQ(qm_->RowsAffected(), 5);
}

TEST_F(QueryManagerTest, TextAndBinaryBlobs) {
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  // 2 + 256 + 100000 = 100258 bytes. The two in front are not valid UTF-8, so a conversion as text
  // would spoil them, and the zeros would cut the value short if it were handled as a C string.
  binary = "\xFF\xFE" + binary + std::string(100000, '\0');
  std::string longText;
  for (int i = 0; i < 30000; ++i) longText += "Ж";
  const int id = static_cast<int>(qm_->GetGenValue("G_Shared"));
  TSqlParams p;
  p.SetParam("ID", id);
  p.SetParam("Data", binary);
  qm_->ExecQuery("insert into LayerBlobs (RecordID, ValueIndex, ValueData) values (@ID, 1, @Data)",
                 p);
  // p still holds Data, which this select does not name; a parameter left over is no error.
  auto set =
      qm_->OpenQuery("select ValueData from LayerBlobs where RecordID = @ID and ValueIndex = 1", p);
  EXPECT_EQ(set->FieldByName("ValueData")->AsString(), binary);
  // A text blob longer than a string parameter, in Cyrillic.
  TSqlParams t;
  t.SetParam("Text", longText);
  auto memo = qm_->OpenQuery(
      "select cast(@Text as blob sub_type text) M, "
      "char_length(cast(@Text as blob sub_type text)) L from Single",
      t);
  EXPECT_EQ(memo->FieldByName("M")->AsString(), longText);
  // 30000 letters take 60000 bytes in UTF-8, so a count of bytes would show here as twice the
  // number.
  EXPECT_EQ(memo->FieldByName("L")->AsInteger(), 30000);
}

TEST_F(QueryManagerTest, PositionalStatementsOfTheUpdateProcessors) {
  // Values added with AddParam pile up until they are reset, and they bind to the markers by
  // position: the first added goes to the first question mark. The names play no part in a text
  // that has only markers.
  qm_->ResetParams();
  qm_->AddParam("LayerRef", layerRef_);
  qm_->AddParam("Text", "позиционный");
  qm_->ProcessQuery(false, "insert into LayerData (LayerRef, STRFIELD00) values (?, ?)");
  EXPECT_EQ(qm_->RowsAffected(), 1);
  qm_->ResetParams();
  qm_->AddParam("LayerRef", layerRef_);
  // With true the rows are kept for GetSource, with false the statement is run for its effect
  // alone.
  qm_->ProcessQuery(true, "select Count(*) cnt from LayerData where LayerRef = ?");
  EXPECT_EQ(qm_->GetSource()->FieldByName("cnt")->AsInteger(), 1);
}

TEST_F(QueryManagerTest, BooleanBindsAsZeroOrOneToANumberAndAsABoolean) {
  Insert("флаг");
  for (bool value : {true, false}) {
    SCOPED_TRACE(value);
    qm_->ResetParams();
    qm_->AddParam("Flag", Variant(value));
    qm_->AddParam("Sum", Variant(value));
    qm_->AddParam("LayerRef", layerRef_);
    qm_->ProcessQuery(false,
                      "update LayerData set INTFIELD00 = ?, FLOATFIELD00 = ? where LayerRef = ?");
    EXPECT_EQ(qm_->RowsAffected(), 1);
    auto set = qm_->OpenQuery(
        "select INTFIELD00 I, FLOATFIELD00 F from LayerData where LayerRef = @Ref", RefParam());
    EXPECT_EQ(set->FieldByName("I")->AsInteger(), value ? 1 : 0);
    EXPECT_EQ(set->FieldByName("F")->AsFloat(), value ? 1.0 : 0.0);
    TSqlParams p;
    // Here the marker stands where the server expects a boolean, so the value must arrive as one
    // and not as the number used for the columns above.
    p.SetParam("b", Variant(value));
    EXPECT_EQ(qm_->OpenQuery("select case when @b then 1 else 0 end R from Single", p)
                  ->FieldByName("R")
                  ->AsInteger(),
              value ? 1 : 0);
  }
}

//! Collects the rows a statement hands over.
class TCollectingSink : public TRowSink {
 public:
  void BeginColumns(const std::vector<TFbColumn>& columns) override {
    for (const TFbColumn& c : columns) Names.push_back(c.Name);
  }
  // Copies the row, so that Rows can be read after the statement has ended.
  void AppendRow(const std::vector<Variant>& values) override { Rows.push_back(values); }
  std::vector<std::string> Names;
  std::vector<std::vector<Variant>> Rows;
};

TEST_F(QueryManagerTest, AWriteHandsBackTheRowItsReturningClauseNames) {
  Insert("было");
  // The comparison "is not distinct from" treats two nulls as equal, which "=" does not, so a row
  // whose version is still null can be matched. The text assigns no RVersion; its new value is
  // learned through the returning clause.
  const std::string sql =
      "update LayerData set STRFIELD00 = ? where LayerRef = ? and RVersion is not distinct from "
      "? returning RVersion, STRFIELD00";
  const struct {
    Variant Version;
    int Rows;
    int NewVersion;
  } cases[] = {
      {Variant::Null(), 1, 1}, {Variant::Null(), 0, 0}, {Variant(1), 1, 2}, {Variant(1), 0, 0}};
  // The cases run in order on one row and build on each other. The row starts with a null version,
  // and the first write brings it to 1. The second still expects null and finds nothing. The third
  // expects 1 and brings it to 2, so the fourth, expecting 1 again, finds nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(VarToStr(c.Version));
    TCollectingSink sink;
    qm_->ResetParams();
    qm_->AddParam("Text", "стало");
    qm_->AddParam("LayerRef", layerRef_);
    qm_->AddParam("RVersion", c.Version);
    qm_->ProcessQuery(sql, sink);
    EXPECT_EQ(qm_->RowsAffected(), c.Rows);
    ASSERT_EQ(sink.Rows.size(), static_cast<size_t>(c.Rows));
    if (c.Rows == 0) continue;
    // The server raises unquoted names to upper case, so RVersion comes back as RVERSION.
    EXPECT_EQ(sink.Names, (std::vector<std::string>{"RVERSION", "STRFIELD00"}));
    EXPECT_EQ(sink.Rows[0][0].AsInteger(), c.NewVersion);
    EXPECT_EQ(sink.Rows[0][1].AsString(), "стало");
  }
}

TEST_F(QueryManagerTest, ValuesThatCannotBeSentAreRefusedClearly) {
  qm_->ResetParams();
  qm_->AddParam("LayerRef", layerRef_);
  try {
    qm_->ProcessQuery(false, "insert into LayerData (LayerRef, STRFIELD00) values (?, ?)");
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    // The message puts the markers in the text first, 2, and the values given second, 1.
    EXPECT_STREQ(e.what(), "Число параметров запроса (2) не совпадает с числом значений (1)");
  }
  TSqlParams p;
  // An object reference has no form in SQL. The condition 1 = 0 would touch no row, so the error
  // has to come from the value and not from the update.
  p.SetParam("Obj", Variant(Ref<IInterface>(qm_.get())));
  EXPECT_THROW(qm_->ExecQuery("update LayerData set STRFIELD00 = @Obj where 1 = 0", p),
               EDatabaseError);
  EXPECT_EQ(CommittedRows(), 0);
}

TEST_F(QueryManagerTest, RepeatedStatementsAreReusedAndMetadataChangesStillWork) {
  qm_->ExecQuery("create table CacheProbe (A integer)");
  // The same text three times with other values, so that a statement kept prepared is used again.
  for (int i = 0; i < 3; ++i) {
    TSqlParams p;
    p.SetParam("A", i);
    qm_->ExecQuery("insert into CacheProbe (A) values (@A)", p);
  }
  // This text is run again after the table has changed. A statement kept from here knows one
  // column, and the later run must show two.
  EXPECT_EQ(qm_->OpenQuery("select * from CacheProbe")->FieldCount(), 1);
  // Statements kept prepared must not hold the table against a change of its columns.
  qm_->ExecQuery("alter table CacheProbe add B varchar(10)");
  auto set = qm_->OpenQuery("select * from CacheProbe");
  EXPECT_EQ(set->FieldCount(), 2);
  EXPECT_EQ(set->RecordCount(), 3);
  qm_->ExecQuery("drop table CacheProbe");
  // After the drop, the select that has just worked must fail and not be answered from a kept
  // statement.
  EXPECT_THROW(qm_->OpenQuery("select * from CacheProbe"), EDatabaseError);
}

//! Exposes the statement entry point, to run a statement from inside another one's rows.
class TNestingQueryManager : public TQueryManager {
 public:
  using TQueryManager::RunStatement;
};

//! Runs the same select again from inside the first row of the outer one.
class TNestingSink : public TRowSink {
 public:
  // Holds the manager by reference; depth is the number of further runs to nest below this one.
  TNestingSink(TNestingQueryManager& qm, std::string sql, int depth)
      : qm_(qm), sql_(std::move(sql)), depth_(depth) {}
  void BeginColumns(const std::vector<TFbColumn>&) override {}
  void AppendRow(const std::vector<Variant>&) override {
    // Nests on the first row alone, or the runs would multiply with the number of rows. A depth of
    // 2 gives three runs of one text open at once, and depth 0 ends the chain.
    if (++rows == 1 && depth_ > 0) {
      TNestingSink inner(qm_, sql_, depth_ - 1);
      // The inner run reads all its rows while the outer one still stands on its first, so the two
      // cannot share a single cursor of a kept statement.
      qm_.RunStatement({sql_, {}}, &inner);
      innerRows = inner.rows;
    }
  }
  int rows = 0;
  int innerRows = 0;

 private:
  TNestingQueryManager& qm_;
  std::string sql_;
  int depth_;
};

TEST_F(QueryManagerTest, SameSelectRunsAgainWhileItsRowsAreRead) {
  auto qm = MakeRef<TNestingQueryManager>();
  qm->Connect(SharedTestDatabase().Path());
  // The two constant selects ensure at least two rows even if Layers is empty, so the outer run
  // has rows left to read after the nested one.
  const std::string sql =
      "select ID from Layers union all select 1 from Single union all "
      "select 2 from Single";
  qm->BeginUpdates();
  TNestingSink sink(*qm, sql, 2);
  qm->RunStatement({sql, {}}, &sink);
  EXPECT_GE(sink.rows, 2);
  // Equal counts show that the inner run neither took rows from the outer one nor cut it short.
  EXPECT_EQ(sink.innerRows, sink.rows);
  qm->EndUpdates();
}

// --- Units of work -----------------------------------------------------------------------------

TEST_F(QueryManagerTest, NestedBlocksCommitOnceAtTheOutermostEnd) {
  EXPECT_FALSE(qm_->InTransaction());
  qm_->BeginUpdates();
  Insert("outer");
  qm_->BeginUpdates();
  Insert("inner");
  qm_->BeginUpdates();
  Insert("innermost");
  // False means here that the call closed an inner level without committing; it does not report a
  // failure.
  EXPECT_FALSE(qm_->EndUpdates());
  EXPECT_FALSE(qm_->EndUpdates());
  EXPECT_EQ(CommittedRows(), 0);  // nothing visible before the outermost end
  EXPECT_TRUE(qm_->InTransaction());
  EXPECT_TRUE(qm_->EndUpdates());
  EXPECT_EQ(CommittedRows(), 3);
  EXPECT_FALSE(qm_->InTransaction());
  EXPECT_FALSE(qm_->EndUpdates());  // unbalanced end does nothing
}

TEST_F(QueryManagerTest, ErrorAtAnyLevelRollsBackEverything) {
  Insert("before");
  // Take level 2: the innermost end passes unflagged, the flag is set before the middle one, and
  // the outermost end finds it standing and rolls back all three inserts and the update.
  for (int level = 1; level <= 3; ++level) {
    qm_->BeginUpdates();
    Insert("a");
    qm_->BeginUpdates();
    Insert("b");
    qm_->BeginUpdates();
    Insert("c");
    qm_->ExecQuery("update LayerData set STRFIELD00 = 'changed' where LayerRef = @Ref", RefParam());
    // The error is flagged at one level; the levels above end normally.
    for (int l = 3; l >= 1; --l) {
      if (l == level) qm_->SetUpdateError(true);
      EXPECT_FALSE(qm_->EndUpdates()) << "level " << level;
    }
    auto set =
        qm_->OpenQuery("select STRFIELD00 S from LayerData where LayerRef = @Ref", RefParam());
    ASSERT_EQ(set->RecordCount(), 1) << "level " << level;
    // The update had changed this row too, although it was committed before the block; the
    // rollback brings its old text back.
    EXPECT_EQ(set->FieldByName("S")->AsString(), "before") << "level " << level;
    // The outermost end has cleared the flag, so the next round starts without it.
    EXPECT_FALSE(qm_->GetUpdateError());
  }
}

TEST_F(QueryManagerTest, FailedStatementInsideABlockRollsItBack) {
  Insert("before");
  qm_->BeginUpdates();
  Insert("kept only if the block commits");
  EXPECT_THROW(qm_->ExecQuery("insert into Single (ID) values (99)"), EDatabaseError);
  // The test has caught the exception, yet the unit remembers the failure. Code that swallows an
  // error therefore cannot commit half of a unit.
  EXPECT_TRUE(qm_->GetUpdateError());
  EXPECT_FALSE(qm_->EndUpdates());
  // The one row is "before", committed on its own ahead of the block.
  EXPECT_EQ(CommittedRows(), 1);
}

TEST_F(QueryManagerTest, RollBackInsideABlockDiscardsWhatFollows) {
  qm_->BeginUpdates();
  Insert("first");
  qm_->BeginUpdates();
  // Ends the transaction but not the two open levels, so both EndUpdates calls below are still
  // due.
  EXPECT_TRUE(qm_->RollBack(true));
  EXPECT_FALSE(qm_->InTransaction());
  Insert("after the rollback");  // runs in a new transaction of the same unit
  EXPECT_FALSE(qm_->EndUpdates());
  EXPECT_FALSE(qm_->EndUpdates());
  // Committing what came after the rollback would save the second half of a unit whose first half
  // is lost, so the outermost end discards it as well.
  EXPECT_EQ(CommittedRows(), 0);
}

TEST_F(QueryManagerTest, ScopeGuardRollsBackOnException) {
  try {
    // No Commit is called on this block, so leaving its scope through the exception ends the unit
    // with a rollback.
    TUpdateBlock block(*qm_);
    Insert("x");
    throw std::runtime_error("save failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(CommittedRows(), 0);
  // The guard also has to give back its level; one left open would turn the next outermost end
  // into an inner one, and nothing would be committed.
  EXPECT_EQ(qm_->UpdatesDepth(), 0);
  {
    TUpdateBlock block(*qm_);
    Insert("y");
    EXPECT_TRUE(block.Commit());
  }
  EXPECT_EQ(CommittedRows(), 1);
}

TEST_F(QueryManagerTest, ExplicitTransactionStaysWithItsOwner) {
  EXPECT_TRUE(qm_->StartTransaction());
  // False tells the caller that a transaction is already open and belongs to whoever started it.
  EXPECT_FALSE(qm_->StartTransaction());
  qm_->BeginUpdates();
  Insert("in the owner's transaction");
  EXPECT_FALSE(qm_->EndUpdates());  // the unit does not commit the owner's transaction
  EXPECT_TRUE(qm_->InTransaction());
  EXPECT_EQ(CommittedRows(), 0);
  qm_->EndTransaction(true);
  EXPECT_FALSE(qm_->InTransaction());
  EXPECT_EQ(CommittedRows(), 1);
  qm_->StartTransaction();
  Insert("discarded");
  qm_->EndTransaction(false);
  // Still the one row from the first transaction; passing false has thrown the second insert away.
  EXPECT_EQ(CommittedRows(), 1);
}

TEST_F(QueryManagerTest, CommittingAnExplicitTransactionThatAFailedUnitRolledBackRaises) {
  // A unit that fails inside the owner's transaction rolls it back; asking to commit it then
  // must not look like success.
  for (bool byRollBack : {false, true}) {
    SCOPED_TRACE(byRollBack);
    ASSERT_TRUE(qm_->StartTransaction());
    Insert("в транзакции владельца");
    qm_->BeginUpdates();
    Insert("в блоке");
    if (byRollBack)
      qm_->RollBack(true);
    else
      qm_->SetUpdateError(true);
    EXPECT_FALSE(qm_->EndUpdates());
    // The transaction is already gone and both inserts with it, the owner's row as well as the
    // unit's. A quiet return would let the owner believe its row was saved.
    EXPECT_THROW(qm_->EndTransaction(true), EDatabaseError);
    EXPECT_EQ(CommittedRows(), 0);
    EXPECT_FALSE(qm_->InTransaction());
    qm_->EndTransaction(true);  // reported once: the next end finds no transaction
  }
  // Rolling it back on purpose after such a failure is no error.
  ASSERT_TRUE(qm_->StartTransaction());
  qm_->BeginUpdates();
  qm_->SetUpdateError(true);
  qm_->EndUpdates();
  EXPECT_NO_THROW(qm_->EndTransaction(false));
  // An error flagged outside any unit keeps the commit from happening, and says so.
  ASSERT_TRUE(qm_->StartTransaction());
  Insert("флаг ошибки");
  qm_->SetUpdateError(true);
  // No unit has ended to act on the flag, so the request to commit is what meets it, rolls back
  // and reports.
  EXPECT_THROW(qm_->EndTransaction(true), EDatabaseError);
  EXPECT_EQ(CommittedRows(), 0);
  // A fresh transaction commits as usual.
  ASSERT_TRUE(qm_->StartTransaction());
  Insert("зафиксировано");
  qm_->EndTransaction(true);
  // Also shows that the flag and the failure of the earlier transactions do not carry over into a
  // new one.
  EXPECT_EQ(CommittedRows(), 1);
}

TEST_F(QueryManagerTest, WorkWaitingForTheTransactionLearnsHowItEnded) {
  // Each way an outer transaction ends, and what a waiter hears ("C" committed, "R" rolled
  // back), after the rows it waited with were committed or not.
  const struct {
    const char* Name;
    std::function<void(TQueryManager&)> Begin, End;
    const char* Heard;
    int Rows;
  } cases[] = {
      {"unit commits", [](TQueryManager& m) { m.BeginUpdates(); },
       [](TQueryManager& m) { EXPECT_TRUE(m.EndUpdates()); }, "C", 1},
      {"unit flagged", [](TQueryManager& m) { m.BeginUpdates(); },
       [](TQueryManager& m) {
         m.SetUpdateError(true);
         EXPECT_FALSE(m.EndUpdates());
       },
       "R", 0},
      {"unit rolled back", [](TQueryManager& m) { m.BeginUpdates(); },
       [](TQueryManager& m) {
         m.RollBack(true);
         EXPECT_FALSE(m.EndUpdates());
       },
       "R", 0},
      {"transaction commits", [](TQueryManager& m) { m.StartTransaction(); },
       [](TQueryManager& m) { m.EndTransaction(true); }, "C", 1},
      {"transaction rolled back", [](TQueryManager& m) { m.StartTransaction(); },
       [](TQueryManager& m) { m.EndTransaction(false); }, "R", 0},
      {"connection closed", [](TQueryManager& m) { m.StartTransaction(); },
       [](TQueryManager& m) {
         // Closing the connection ends the transaction without a commit. It is opened again here
         // because the checks after the loop still use qm_.
         m.Disconnect();
         m.Connect(SharedTestDatabase().Path());
       },
       "R", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Rows committed by earlier cases stay under the same reference, so the count is compared with
    // this one and not with zero.
    const int before = CommittedRows();
    std::string heard;
    c.Begin(*qm_);
    // A unit inside the owner's: it ends without committing and its work waits.
    qm_->BeginUpdates();
    Insert(c.Name);
    EXPECT_FALSE(qm_->EndUpdates());
    // The three members are a step before the commit, one after a commit and one after a rollback;
    // a null one is skipped.
    qm_->WhenTransactionEnds({nullptr, [&] { heard += "C"; }, [&] { heard += "R"; }});
    EXPECT_EQ(qm_->TransactionWaiters(), 1u);
    c.End(*qm_);
    // One letter exactly: the waiter hears one outcome, and hears it once.
    EXPECT_EQ(heard, c.Heard);
    EXPECT_EQ(CommittedRows(), before + c.Rows);
    EXPECT_EQ(qm_->TransactionWaiters(), 0u);
  }
  // Nothing to wait for outside a transaction.
  EXPECT_THROW(qm_->WhenTransactionEnds({}), EDatabaseError);
}

TEST_F(QueryManagerTest, AFailingStepBeforeTheCommitRollsBackAndLaterWaitersWaitForTheNext) {
  std::string heard;
  qm_->StartTransaction();
  Insert("не будет");
  // The first step runs while the commit can still be stopped. Its exception turns the commit into
  // a rollback, leaves through EndTransaction, and the waiter then hears the rollback.
  qm_->WhenTransactionEnds({[] { throw EDatabaseError("подготовка отклонена"); },
                            [&] { heard += "C"; }, [&] { heard += "R"; }});
  EXPECT_THROW(qm_->EndTransaction(true), EDatabaseError);
  EXPECT_EQ(heard, "R");
  EXPECT_EQ(CommittedRows(), 0);
  EXPECT_FALSE(qm_->InTransaction());
  // A waiter that a committed step adds on a new transaction hears that one's end, not this
  // one's; a failing step after the commit changes nothing.
  heard.clear();
  qm_->BeginUpdates();
  Insert("будет");
  qm_->WhenTransactionEnds(
      {nullptr,
       [&] {
         heard += "C";
         // The first transaction is committed by now, so this opens a new one, and the waiter
         // added next belongs to that.
         qm_->StartTransaction();
         qm_->WhenTransactionEnds({nullptr, [&] { heard += "c"; }, [&] { heard += "r"; }});
         throw EDatabaseError("обработчик упал");
       },
       nullptr});
  // The handler's exception does not come out here: the rows are already saved, and an error would
  // make the caller think they were not.
  EXPECT_TRUE(qm_->EndUpdates());
  EXPECT_EQ(heard, "C");
  EXPECT_EQ(CommittedRows(), 1);
  // Ends the transaction that the handler opened, so its waiter adds the small "r" to the "C"
  // heard before.
  qm_->EndTransaction(false);
  EXPECT_EQ(heard, "Cr");
}

TEST_F(QueryManagerTest, StatementsOutsideBlocksCommitAtOnce) {
  Insert("a");
  EXPECT_FALSE(qm_->InTransaction());
  EXPECT_EQ(CommittedRows(), 1);
  EXPECT_THROW(qm_->ExecQuery("insert into NoSuchTable values (1)"), EDatabaseError);
  EXPECT_FALSE(qm_->InTransaction());
  // There is no unit for the failure to spoil. A flag left standing would make the next
  // transaction refuse its commit.
  EXPECT_FALSE(qm_->GetUpdateError());
}

TEST_F(QueryManagerTest, SelectsOutsideTransactionsReadWhatOthersHaveCommitted) {
  // Counts through qm_ itself, unlike CommittedRows, so inside a unit it also sees rows that are
  // not committed yet.
  const auto count = [&] {
    return qm_->OpenQuery("select Count(*) cnt from LayerData where LayerRef = @Ref", RefParam())
        ->FieldByName("cnt")
        ->AsInteger();
  };
  EXPECT_EQ(count(), 0);
  Ref<TQueryManager> other = SharedTestDatabase().Connect();
  const std::string insert = "insert into LayerData (LayerRef) values (@Ref)";
  other->ExecQuery(insert, RefParam());
  EXPECT_EQ(count(), 1);
  // Rows of another connection's open unit are not read until it commits.
  other->BeginUpdates();
  other->ExecQuery(insert, RefParam());
  EXPECT_EQ(count(), 1);
  EXPECT_TRUE(other->EndUpdates());
  EXPECT_EQ(count(), 2);
  // Inside a unit of this connection, its own uncommitted rows are read as well.
  qm_->BeginUpdates();
  Insert("own");
  EXPECT_EQ(count(), 3);
  qm_->SetUpdateError(true);
  qm_->EndUpdates();
  // The unit's own row is gone with its rollback, and the two rows of the other connection remain.
  EXPECT_EQ(count(), 2);
  EXPECT_FALSE(qm_->InTransaction());
}

TEST_F(QueryManagerTest, SelectsOutsideTransactionsHoldBackNoOtherTransaction) {
  // A database of its own: no other case's transaction is open in it.
  TTestDatabase database;
  Ref<TQueryManager> reader = database.Connect();
  // The one record is the count itself, whatever the number of layers.
  EXPECT_EQ(reader->OpenQuery("select Count(*) cnt from Layers")->RecordCount(), 1);
  // The oldest transaction still active, as the server's clean-up of old row versions sees it,
  // is the observer's own: the reader's selects keep none open that would count.
  Ref<TQueryManager> observer = database.Connect();
  // The unit gives the observer an open transaction of its own, whose number the select then reads
  // as "own".
  observer->BeginUpdates();
  Ref<TStaticSet> row = observer->OpenQuery(
      "select MON$OLDEST_ACTIVE oldest, CURRENT_TRANSACTION own from MON$DATABASE");
  EXPECT_EQ(row->FieldByName("oldest")->AsLargeInt(), row->FieldByName("own")->AsLargeInt());
  observer->EndUpdates();
}

TEST_F(QueryManagerTest, MonitoringTablesReadOutsideTransactionsShowTheirCurrentState) {
  // The server shows a transaction the monitoring tables as they stood at its first look.
  const auto next = [&] {
    return qm_->OpenQuery("select cast(MON$NEXT_TRANSACTION as bigint) N from mon$database")
        ->FieldByName("N")
        ->AsLargeInt();
  };
  const int64_t before = next();
  Ref<TQueryManager> other = SharedTestDatabase().Connect();
  for (int i = 0; i < 3; ++i) Insert("x");
  other->ExecQuery("insert into LayerData (LayerRef) values (@Ref)", RefParam());
  // Each of the four inserts runs in a transaction of its own, so the counter moves by at least 4.
  // The selects may take numbers too, hence "at least".
  EXPECT_GE(next(), before + 4);
}

TEST_F(QueryManagerTest, ASelectFromAProcedureThatWritesRunsAndCommitsOutsideTransactions) {
  TTestDatabase database;
  CreateRowAddingProcedure(database);
  Ref<TQueryManager> qm = database.Connect();
  Ref<TQueryManager> observer = database.Connect();
  const auto committed = [&] {
    return observer->OpenQuery("select Count(*) cnt from LayerData where LayerRef = 7")
        ->FieldByName("cnt")
        ->AsInteger();
  };
  // Into a data set, and as a free statement whose rows nobody reads.
  Ref<TStaticSet> rows = qm->OpenQuery("select N from AddRow(7)");
  ASSERT_EQ(rows->RecordCount(), 1);
  EXPECT_EQ(rows->FieldByName("N")->AsInteger(), 1);
  EXPECT_EQ(committed(), 1);
  // The rows are thrown away, but the procedure must still run and its write be committed, which
  // makes two rows.
  qm->ExecQuery("select N from AddRow(7)");
  EXPECT_EQ(committed(), 2);
  // Inside a unit the write is the unit's.
  qm->BeginUpdates();
  // The procedure sees the two committed rows and its own, hence 3; the rollback below takes that
  // third one back.
  EXPECT_EQ(qm->OpenQuery("select N from AddRow(7)")->FieldByName("N")->AsInteger(), 3);
  qm->SetUpdateError(true);
  qm->EndUpdates();
  EXPECT_EQ(committed(), 2);
  // A select that locks its rows runs outside a transaction as well.
  EXPECT_EQ(qm->OpenQuery("select ID from LayerData where LayerRef = 7 with lock")->RecordCount(),
            2);
  // A transaction left open by the locking select would keep its rows locked against others.
  EXPECT_FALSE(qm->InTransaction());
}

TEST_F(QueryManagerTest, StatementLogCountsRoundTrips) {
  qm_->BeginUpdates();
  for (int i = 0; i < 3; ++i) Insert("x");
  qm_->EndUpdates();
  // The log holds the three inserts alone; the start and the commit of the unit leave no entry in
  // it.
  EXPECT_EQ(sent_.size(), 3u);
}

TEST_F(QueryManagerTest, WritesAreCountedByTheTableTheirTextWritesInto) {
  // Which table a text writes into: SqlTextTest.cpp.
  // A write into another table leaves the count of LayerData as it was; a statement whose text
  // names no table counts for every table; a select counts for none.
  const uint64_t before = qm_->WritesInto("LayerData");
  const uint64_t guards = qm_->WritesInto("SaveGuards");
  qm_->BeginUpdates();
  Insert("x");
  qm_->ExecQuery("update LayerData set STRFIELD00 = 'y' where LayerRef = @Ref", RefParam());
  qm_->OpenQuery("select ID from LayerData where LayerRef = @Ref", RefParam());
  // The insert and the update count, the select between them and the next check does not, and the
  // table's name is matched without regard to case.
  EXPECT_EQ(qm_->WritesInto("layerdata"), before + 2);
  EXPECT_EQ(qm_->WritesInto("SaveGuards"), guards);
  qm_->ExecQuery("execute block as begin end");
  EXPECT_EQ(qm_->WritesInto("LayerData"), before + 3);
  // The block's text names no table, so it might write into either one: LayerData goes from 2 to 3
  // and SaveGuards from 0 to 1.
  EXPECT_EQ(qm_->WritesInto("SaveGuards"), guards + 1);
  qm_->SetUpdateError(true);
  qm_->EndUpdates();
}

TEST_F(QueryManagerTest, ServerErrorCarriesCodeStateAndMessage) {
  try {
    qm_->OpenQuery("select NoSuchColumn from Single");
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    // 42S22 is the standard state for a column that was not found, so callers can tell the cause
    // without reading the message.
    EXPECT_EQ(e.SqlState(), "42S22");
    EXPECT_NE(e.ErrorCode(), 0);
    EXPECT_LT(e.SqlCode(), 0);
    // Upper case, as the server folds a name written without quotes before it reports it.
    EXPECT_NE(std::string(e.what()).find("NOSUCHCOLUMN"), std::string::npos) << e.what();
  }
}

TEST_F(QueryManagerTest, UnconnectedManagerSaysSo) {
  auto qm = MakeRef<TQueryManager>();
  EXPECT_FALSE(qm->Connected());
  try {
    qm->ExecQuery("select 1 from Single");
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    // The message names the class and the cause, where a call without a connection could otherwise
    // fail far from its reason.
    EXPECT_STREQ(e.what(), "TQueryManager: объект не соединён с базой данных");
  }
}

TEST_F(QueryManagerTest, RegisteredAsTheNamedObjectTQueryManager) {
  // The registration is shared by the whole process, so this holds only while no earlier test has
  // left one behind.
  EXPECT_EQ(Uquerymanager::RegisteredQueryManager(), nullptr);
  Uquerymanager::RegisterQueryManager(qm_);
  EXPECT_EQ(Uquerymanager::RegisteredQueryManager(), qm_);
  // Creating "TQueryManager" by name answers the registered object.
  Ref<IInterface> created = Uglobalvars::ObjectFactory()->CreateObject("TQueryManager");
  EXPECT_EQ(Supports<TQueryManager>(created), qm_);
  // Takes the registration back, so that neither later tests nor the factory go on using this
  // test's manager.
  Uglobalvars::ObjectFactory()->UnregisterClass("TQueryManager");
  EXPECT_EQ(Uquerymanager::RegisteredQueryManager(), nullptr);
}

}  // namespace
