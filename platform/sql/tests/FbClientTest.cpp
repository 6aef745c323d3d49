// The client wrapper against a fresh embedded database: types, text, blobs, errors.
#include <gtest/gtest.h>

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
