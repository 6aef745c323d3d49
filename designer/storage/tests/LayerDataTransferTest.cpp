// The move of a layer's stored values between columns on the test database: each case compares
// the rows read by a plain select before and after, value by value; a fault at every statement of
// a successful move leaves the rows and the metadata as they were.
#include "designer/storage/LayerDataTransfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "controllers/ControllerFactory.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"

namespace {

using namespace Ulayerdatatransfer;

// Builds small layers on the test database and reads them back by plain selects, so the expected
// values do not pass through the code under test. Statements and FailAt come from the base
// fixture: the first records the SQL that ran, the second makes a chosen statement fail.
class LayerDataTransferTest : public TFaultyDatabaseFixture {
 protected:
  //! A layer with fields Код (STRFIELD00), Имя (STRFIELD01), Прим (STRFIELD02, size 200) and
  //! Сумма (FLOATFIELD00), and its rows.
  int MakeLayer(const std::string& alias) {
    const int id = Builder->AddLayer(alias, alias);
    TFieldSpec note = FieldSpec("Прим", "STRFIELD02", 3, 2);
    note.FieldSize = 200;
    for (const TFieldSpec& spec : {FieldSpec("Код", "STRFIELD00", 3, 2),
                                   FieldSpec("Имя", "STRFIELD01", 3, 2), note,
                                   FieldSpec("Сумма", "FLOATFIELD00", 2, 2)})
      Builder->AddField(id, spec);
    // The letter changes at the middle of 200 characters. A field of size 200 over two columns is
    // cut after 100, so a wrong cut would leave both letters in one column.
    const std::string longText = std::string(100, 'a') + std::string(100, 'b');
    Builder->AddRow(id, {{"STRFIELD00", Variant("К1")}, {"STRFIELD01", Variant("Один")},
                         {"STRFIELD02", Variant(longText)}, {"FLOATFIELD00", Variant(1.5)}});
    // The NULL in STRFIELD00 serves the join case, and the one-character note serves a split whose
    // second piece is empty.
    Builder->AddRow(id, {{"STRFIELD00", Variant::Null()}, {"STRFIELD01", Variant("Два")},
                         {"STRFIELD02", Variant("x")}, {"FLOATFIELD00", Variant(2.0)}});
    // A row of the same table of another layer: never touched.
    Builder->AddRow(Other(), {{"STRFIELD00", Variant("чужой")}, {"STRFIELD01", Variant("ч")}});
    // The SQL of the setup is dropped, so that a test sees only what it runs itself.
    Statements.clear();
    return id;
  }

  int Other() {
    // The static creates this layer once per program run. MakeLayer adds a row to it on each call,
    // so its rows are compared with a snapshot taken just before the move.
    static int other = Builder->AddLayer("Тест.Перенос.Другой", "Другой");
    return other;
  }

  //! The columns of the layer's rows, by ID, read by a plain select.
  std::map<int64_t, std::map<std::string, std::string>> Rows(int layer) {
    TSqlParams params;
    params.SetParam("pLayer", Variant(layer));
    Ref<TStaticSet> rows = Db()->OpenQuery(
        "[PumpData]{SELECT ID, STRFIELD00, STRFIELD01, STRFIELD02, STRFIELD03, STRFIELD04, "
        "FLOATFIELD00, FLOATFIELD01 FROM LayerData WHERE LayerRef=@pLayer}",
        params);
    std::map<int64_t, std::map<std::string, std::string>> out;
    for (rows->First(); !rows->Eof(); rows->Next())
      for (int i = 1; i < rows->FieldCount(); ++i) {
        TField* f = rows->Fields(i);
        // NULL gets a marker of its own, since an empty string is a valid result of a split and
        // must stay distinct from it.
        out[rows->Fields(0)->AsLargeInt()][f->FieldName()] = f->IsNull() ? "<NULL>" : f->AsString();
      }
    return out;
  }

  //! The fields' names and columns of the layer.
  std::map<std::string, std::string> Columns(int layer) {
    TSqlParams params;
    params.SetParam("pLayer", Variant(layer));
    Ref<TStaticSet> rows = Db()->OpenQuery(
        "[PumpData]{SELECT FieldName, DBName FROM LayerFields WHERE RecordIndex=@pLayer}", params);
    std::map<std::string, std::string> out;
    for (rows->First(); !rows->Eof(); rows->Next())
      out[rows->Fields(0)->AsString()] = rows->Fields(1)->AsString();
    return out;
  }

  // The metadata is read anew on each call, so a move starts from the columns the last one left.
  // The controller and its cache refresh are bypassed.
  int64_t Move(const std::string& alias, const std::string& mapping, bool deleteSource = false) {
    return RunColumnMove(*Db(), ReadColumnMove(*Db(), alias, mapping, deleteSource));
  }
};

// Each case: the mapping, then per new column the old column whose value (or a piece) it holds.
TEST_F(LayerDataTransferTest, MovesValuesAsAPlainSelectSeesThem) {
  struct Case {
    const char* name;
    const char* mapping;
    bool deleteSource;
    // Expected DBName text by field; an empty map, as in the join case, checks no metadata.
    std::map<std::string, std::string> dbNames;
  };
  const std::vector<Case> cases = {
      {"one", "Имя=STRFIELD03", false, {{"Имя", "STRFIELD03"}}},
      {"swap", "Код=STRFIELD01,Имя=STRFIELD00", false,
       {{"Код", "STRFIELD01"}, {"Имя", "STRFIELD00"}}},
      {"join", "Имя=STRFIELD03", false, {}},
      {"split", "Прим=STRFIELD03+STRFIELD04", false, {{"Прим", "STRFIELD03,STRFIELD04"}}},
      {"empty", "Имя=STRFIELD03,Сумма=FLOATFIELD01", true,
       {{"Имя", "STRFIELD03"}, {"Сумма", "FLOATFIELD01"}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The move finds its layer by alias, so each case needs one of its own.
    const std::string alias = "Тест.Перенос.Случай" + std::to_string(n++);
    const int layer = MakeLayer(alias);
    std::string mapping = c.mapping;
    if (std::string(c.name) == "join") {
      // Код and Имя as one field over two columns first, then joined into one.
      TSqlParams p;
      p.SetParam("pLayer", Variant(layer));
      Db()->ExecQuery("UPDATE LayerFields SET DBName='STRFIELD00,STRFIELD01' WHERE "
                      "RecordIndex=@pLayer AND FieldName='Код'", p);
      // Имя has to go: it would still hold STRFIELD01, and two fields on one column make
      // ReadColumnMove raise.
      Db()->ExecQuery("DELETE FROM LayerFields WHERE RecordIndex=@pLayer AND FieldName='Имя'", p);
      mapping = "Код=STRFIELD03";
    }
    const auto before = Rows(layer);
    const auto otherBefore = Rows(Other());
    // MakeLayer gave this layer two rows; the one it added to the other layer must not be counted.
    EXPECT_EQ(Move(alias, mapping, c.deleteSource), 2);
    const auto after = Rows(layer);
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [id, old] : before) {
      const auto& now = after.at(id);
      const std::string name = c.name;
      if (name == "one") {
        EXPECT_EQ(now.at("STRFIELD03"), old.at("STRFIELD01"));
        EXPECT_EQ(now.at("STRFIELD01"), old.at("STRFIELD01"));  // kept without УдалятьДанные
      } else if (name == "swap") {
        // Had one assignment read the result of the other, both columns would now hold the same
        // value.
        EXPECT_EQ(now.at("STRFIELD01"), old.at("STRFIELD00"));
        EXPECT_EQ(now.at("STRFIELD00"), old.at("STRFIELD01"));
      } else if (name == "join") {
        // A NULL first column keeps the second one's text.
        const std::string a = old.at("STRFIELD00") == "<NULL>" ? "" : old.at("STRFIELD00");
        // The first row gives К1Один, the second only Два.
        EXPECT_EQ(now.at("STRFIELD03"), a + old.at("STRFIELD01"));
      } else if (name == "split") {
        const std::string whole = old.at("STRFIELD02");
        // The long note leaves a hundred a's here and a hundred b's in STRFIELD04. For "x" the
        // second piece starts past the end of the text and is an empty string, not NULL.
        EXPECT_EQ(now.at("STRFIELD03"), whole.substr(0, 100));
        EXPECT_EQ(now.at("STRFIELD04"), whole.size() > 100 ? whole.substr(100) : "");
      } else if (name == "empty") {
        EXPECT_EQ(now.at("STRFIELD03"), old.at("STRFIELD01"));
        EXPECT_EQ(now.at("FLOATFIELD01"), old.at("FLOATFIELD00"));
        // No field has these two columns after the move, so the UPDATE that copied their values
        // also empties them.
        EXPECT_EQ(now.at("STRFIELD01"), "<NULL>");
        EXPECT_EQ(now.at("FLOATFIELD00"), "<NULL>");
        EXPECT_EQ(now.at("STRFIELD00"), old.at("STRFIELD00"));  // still Код's column
      }
    }
    EXPECT_EQ(Rows(Other()), otherBefore);
    const auto columns = Columns(layer);
    for (const auto& [field, dbName] : c.dbNames) EXPECT_EQ(columns.at(field), dbName) << field;
  }
}

TEST_F(LayerDataTransferTest, AFaultAtAnyStatementLeavesRowsAndMetadataAsTheyWere) {
  const std::string alias = "Тест.Перенос.Сбой";
  const int layer = MakeLayer(alias);
  const auto rows = Rows(layer);
  const auto columns = Columns(layer);
  const std::string mapping = "Код=STRFIELD03,Имя=STRFIELD04";
  // The successful run, counted without committing it: its statements are the faults to try.
  const TColumnMove move = ReadColumnMove(*Db(), alias, mapping, true);
  // The selects of ReadColumnMove are already done, so the count covers what RunColumnMove
  // executes.
  Statements.clear();
  {
    // RunColumnMove commits only its nested unit. The outer block ends without Commit and takes
    // the move back, which the row check after it confirms.
    TUpdateBlock outer(*Db());
    RunColumnMove(*Db(), move);
  }  // left without Commit: rolled back
  const int count = static_cast<int>(Statements.size());
  // One UPDATE of the values and one LayerFields update for each of the two changed fields make at
  // least three.
  ASSERT_GE(count, 3);
  EXPECT_EQ(Rows(layer), rows);
  for (int k = 1; k <= count; ++k) {
    SCOPED_TRACE(k);
    Statements.clear();
    FailAt = k;
    EXPECT_ANY_THROW(Move(alias, mapping, true));
    // Switched off before the checks, so that their own selects do not meet the fault.
    FailAt = 0;
    // A unit left open would turn the next Move into a nested one and could hide a missing
    // rollback.
    EXPECT_EQ(Db()->UpdatesDepth(), 0);
    EXPECT_EQ(Rows(layer), rows);
    EXPECT_EQ(Columns(layer), columns);
  }
  // Success without a fault shows that the mapping itself is valid, so it was not the cause of the
  // exceptions above.
  EXPECT_EQ(Move(alias, mapping, true), 2);
  const auto moved = Rows(layer);
  for (const auto& [id, old] : rows) {
    EXPECT_EQ(moved.at(id).at("STRFIELD03"), old.at("STRFIELD00"));
    EXPECT_EQ(moved.at(id).at("STRFIELD04"), old.at("STRFIELD01"));
  }
  EXPECT_EQ(Columns(layer).at("Код"), "STRFIELD03");
}

TEST_F(LayerDataTransferTest, HostileNamesAreRefusedBeforeAnySql) {
  TColumnMove move;
  move.LayerId = 1;
  move.Table = "LayerData; DELETE FROM Layers";
  move.Fields.push_back({"Код", 1, {"STRFIELD00"}, {"STRFIELD03"}, 0, 0});
  Statements.clear();
  EXPECT_ANY_THROW(RunColumnMove(*Db(), move));
  // The table name is made valid again, so that only the new column can cause the second refusal.
  move.Table = "LayerData";
  move.Fields[0].New = {"A' OR '1'='1"};
  EXPECT_ANY_THROW(RunColumnMove(*Db(), move));
  // ColumnMoveStatements raises before the administrator check and before the unit opens, so
  // nothing was recorded.
  EXPECT_TRUE(Statements.empty());
  // With no '+' or ',' in it, the whole text after '=' counts as one column name, and its
  // semicolon and spaces make it no identifier.
  EXPECT_ANY_THROW(ParseMapping("Код=STRFIELD00; DROP TABLE Layers"));
}

TEST_F(LayerDataTransferTest, TheSplitFollowsTheDialect) {
  TColumnMove move;
  move.LayerId = 7;
  move.Table = "LayerData";
  // Size 200 over two new columns gives pieces of 100 that start at characters 1 and 101. The
  // statements are built but not run, so one database serves to check both dialects.
  move.Fields.push_back({"Прим", 5, {"STRFIELD02"}, {"STRFIELD03", "STRFIELD04"}, 200, 200});
  EXPECT_NE(ColumnMoveStatements(move, 0)[0].Sql.find(
                "STRFIELD03=SUBSTRING(STRFIELD02 FROM 1 FOR 100),"
                "STRFIELD04=SUBSTRING(STRFIELD02 FROM 101 FOR 100)"),
            std::string::npos);
  EXPECT_NE(ColumnMoveStatements(move, 1)[0].Sql.find(
                "STRFIELD03=SUBSTR(STRFIELD02,1,100),STRFIELD04=SUBSTR(STRFIELD02,101,100)"),
            std::string::npos);
}

TEST_F(LayerDataTransferTest, TheControllerMovesByAliasAndRefusesUnknownFieldsAndClashes) {
  const std::string alias = "Тест.Перенос.Контроллер";
  const int layer = MakeLayer(alias);
  const auto rows = Rows(layer);
  Ref<IController> controller = MakeRef<TCopyDataManualController>();
  // Each call gets new parameters, so a result of an earlier run cannot be taken for this one's.
  auto run = [&](const std::string& mapping) {
    Ref<IParamValues> params = MakeRef<TParamValues>();
    params->Set_Value("Алиас", Variant(alias));
    params->Set_Value("Поля", Variant(mapping));
    controller->Perform(params);
    return params;
  };
  try {
    run("Нет=STRFIELD05");
    // Reached only if run did not raise. ADD_FAILURE records the failure without throwing, so the
    // catch below cannot swallow it.
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Не найдено поле Нет в слое " + alias), std::string::npos);
  }
  try {
    // Код is not in the mapping but still holds STRFIELD00, which is enough for a clash.
    run("Имя=STRFIELD00");
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Поле БД STRFIELD00 используется в нескольких полях слоя:"),
              std::string::npos);
  }
  // Both refusals came while the move was being read, before any UPDATE.
  EXPECT_EQ(Rows(layer), rows);
  EXPECT_EQ(run("Имя=STRFIELD05")->Get_AsInteger("ПеренесеноСтрок"), 2);
  EXPECT_EQ(Columns(layer).at("Имя"), "STRFIELD05");
}

}  // namespace
