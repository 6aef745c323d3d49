// The client wrapper against a fresh embedded database: types, text, blobs, errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/sql/FbClient.h"

namespace fs = std::filesystem;

namespace {

class FbClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("quillon-fbclient-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    TConnectionOptions options;
    options.ForcedWrites = 0;
    db_ = new TFbAttachment(TFbAttachment::Create((dir_ / "client.fdb").string(), options));
    TFbTransaction tra = db_->StartTransaction();
    db_->ExecuteImmediate(tra,
                          "create table T (ID integer not null primary key, S varchar(20), "
                          "N numeric(18,2), D double precision, TS timestamp, B boolean, "
                          "M blob sub_type text, BIN blob sub_type 0, BI bigint, C char(5))");
    tra.Commit();
  }
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
    fs::remove_all(dir_);
  }

  static std::vector<Variant> SelectRow(const std::string& sql,
                                        const std::vector<Variant>& params) {
    TFbTransaction tra = db_->StartTransaction();
    TFbStatement st = db_->Prepare(tra, sql);
    st.Bind(tra, params);
    TFbResultSet rs = st.OpenCursor(tra);
    std::vector<Variant> row;
    if (rs.FetchNext())
      for (unsigned i = 0; i < rs.Columns().size(); ++i) row.push_back(rs.Value(i));
    rs.Close();
    tra.Commit();
    return row;
  }

  static void Exec(const std::string& sql, const std::vector<Variant>& params) {
    TFbTransaction tra = db_->StartTransaction();
    TFbStatement st = db_->Prepare(tra, sql);
    st.Bind(tra, params);
    st.Execute(tra);
    tra.Commit();
  }

  static inline fs::path dir_;
  static inline TFbAttachment* db_ = nullptr;
};

TEST_F(FbClientTest, ValuesRoundTripInTheirTypes) {
  std::string longText;
  for (int i = 0; i < 20000; ++i) longText += "Щz";
  std::string binary = std::string("\xFF\xFE\x00\x01", 4) + "абв";
  Exec("insert into T (ID, S, N, D, TS, B, M, BIN, BI, C) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
       {1, "Привет", TCurrency{123456}, 2.5, EncodeDateTime(2024, 12, 31, 23, 59, 58), true,
        "Текст блоба", binary, static_cast<long long>(1) << 40, "ab"});
  Exec("insert into T (ID, M) values (?, ?)", {2, longText});
  auto row = SelectRow("select S, N, D, TS, B, M, BIN, BI, C, upper(S) from T where ID = ?", {1});
  ASSERT_EQ(row.size(), 10u);
  EXPECT_EQ(row[0].AsString(), "Привет");
  EXPECT_EQ(row[1].AsCurrency().Scaled, 123500);  // 12.3456 rounds to two places
  EXPECT_DOUBLE_EQ(row[2].AsDouble(), 2.5);
  EXPECT_EQ(DateTimeToStr(row[3].AsDate()), "31.12.2024 23:59:58");
  EXPECT_TRUE(row[4].AsBoolean());
  EXPECT_EQ(row[5].AsString(), "Текст блоба");
  EXPECT_EQ(row[6].AsString(), binary);
  EXPECT_EQ(row[7].AsInt64(), static_cast<long long>(1) << 40);
  EXPECT_EQ(row[8].AsString(), "ab");
  EXPECT_EQ(row[9].AsString(), "ПРИВЕТ");
  auto big = SelectRow("select M, char_length(M) from T where ID = ?", {2});
  EXPECT_EQ(big[0].AsString(), longText);
  EXPECT_EQ(big[1].AsInt64(), 40000);
}

TEST_F(FbClientTest, OneStatementBindsRowsOfChangingShapes) {
  // Rows of one prepared statement whose values change type, length and nullness from row to
  // row: each row's values arrive as given, whatever the row before sent.
  struct Row {
    std::vector<Variant> values;  // ID, S, D, BI, C
    std::string expected;         // S|D|BI|C as read back
  };
  const std::string text20(20, 'x');
  const std::vector<Row> rows = {
      {{100, "короткий", 1.5, static_cast<long long>(7), "a"}, "короткий|1,5|7|a"},
      {{101, "длинная строка ёж", 2, 8, "bcd"}, "длинная строка ёж|2|8|bcd"},
      {{102, Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()}, "|||"},
      {{103, text20, "3.25", "9", "e"}, text20 + "|3,25|9|e"},
      {{104, 5, 4.5, true, 12}, "5|4,5|1|12"},
      {{105, "", Variant::Null(), 10, ""}, "||10|"},
  };
  TFbTransaction tra = db_->StartTransaction();
  TFbStatement st = db_->Prepare(tra, "insert into T (ID, S, D, BI, C) values (?, ?, ?, ?, ?)");
  for (const Row& r : rows) {
    st.Bind(tra, r.values);
    st.Execute(tra);
  }
  tra.Commit();
  for (const Row& r : rows) {
    auto row = SelectRow("select S, D, BI, C from T where ID = ?", {r.values[0]});
    ASSERT_EQ(row.size(), 4u);
    std::string got;
    for (size_t i = 0; i < row.size(); ++i)
      got += (i ? "|" : "") + (row[i].IsNull() ? std::string() : VarToStr(row[i]));
    EXPECT_EQ(got, r.expected) << r.values[0].AsInteger();
  }
  // A text longer than its column is still refused by the server after shorter rows.
  TFbTransaction again = db_->StartTransaction();
  TFbStatement update = db_->Prepare(again, "update T set S = ? where ID = ?");
  update.Bind(again, {"ок", 100});
  update.Execute(again);
  update.Bind(again, {text20 + "y", 100});
  EXPECT_THROW(update.Execute(again), EDatabaseError);
  again.Rollback();
}

TEST_F(FbClientTest, EachCursorOfOneStatementReadsItsOwnRows) {
  // One prepared select, its cursor opened again for each key (as a detail's rows are read per
  // header record): texts longer and shorter, values and nulls alternate from cursor to cursor,
  // and a cursor that finds nothing comes between. Each row reads as stored, whatever the
  // cursor before fetched into the statement's output message.
  const std::string longText(20, 'w');
  const std::vector<std::pair<int, std::vector<Variant>>> stored = {
      {200, {longText, 1.25, static_cast<long long>(1) << 40}},
      {201, {"ъ", Variant::Null(), 3}},
      {202, {Variant::Null(), 7.5, Variant::Null()}},
      {203, {"средняя", 0.0, 0}},
  };
  TFbTransaction tra = db_->StartTransaction();
  TFbStatement insert = db_->Prepare(tra, "insert into T (ID, S, D, BI) values (?, ?, ?, ?)");
  for (const auto& [id, values] : stored) {
    std::vector<Variant> row = {id};
    row.insert(row.end(), values.begin(), values.end());
    insert.Bind(tra, row);
    insert.Execute(tra);
  }
  TFbStatement select = db_->Prepare(tra, "select S, D, BI from T where ID = ? or ID = ?");
  auto text = [](const Variant& v) { return v.IsNull() ? std::string("null") : VarToStr(v); };
  const std::vector<std::pair<int, int>> keys = {{200, 0},   {201, 202}, {999, 0},
                                                 {203, 200}, {202, 0},   {201, 0}};
  for (const auto& [first, second] : keys) {
    std::vector<std::string> expected;
    for (const auto& [id, values] : stored)
      if (id == first || id == second)
        expected.push_back(text(values[0]) + "|" + text(values[1]) + "|" + text(values[2]));
    select.Bind(tra, {first, second});
    TFbResultSet rs = select.OpenCursor(tra);
    std::vector<std::string> got;
    while (rs.FetchNext()) {
      std::string line;
      for (unsigned i = 0; i < 3; ++i)
        line += (i ? "|" : "") + (rs.IsNull(i) ? std::string("null") : text(rs.Value(i)));
      got.push_back(line);
    }
    rs.Close();
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << first << ", " << second;
  }
  tra.Rollback();
}

TEST_F(FbClientTest, UserNamesAndPasswordsMayHoldCyrillicLetters) {
  // The embedded engine takes the user as given (it checks no password), and the name comes
  // back through CURRENT_USER as it was sent.
  TConnectionOptions options;
  options.User = "Бухгалтер";
  options.Password = "пароль№1";
  TFbAttachment db = TFbAttachment::Attach((dir_ / "client.fdb").string(), options);
  TFbTransaction tra = db.StartTransaction();
  TFbStatement st = db.Prepare(tra, "select CURRENT_USER from RDB$DATABASE");
  TFbResultSet rs = st.OpenCursor(tra);
  ASSERT_TRUE(rs.FetchNext());
  EXPECT_EQ(rs.Value(0).AsString(), "Бухгалтер");
  rs.Close();
  tra.Commit();
}

}  // namespace
