// Two administrators (two processes on the loopback server, through cmake/server-test.sh) accept
// requests that change one record, made from the same stored value, at the same moment. Whichever
// saves first stops before its commit until the other's save of the record waits on it (on the
// guard row of the record's key); then it commits. The other one is refused with the row-version
// message and writes nothing: neither the record nor the stamps of its request. Asked again, it
// finds the record changed since its request was made.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "handbooks/requests/RequestModel.h"
#include "host/tests/RequestDemoFixture.h"
#include "layer-data/LayerSaveQueries.h"
#include "platform/sql/testing/StatementBarrier.h"
#include "platform/sql/testing/WorkerProcess.h"

namespace {

using namespace Urequestmodel;

constexpr const char* kBook = "Демо.Справочник.КБК";

//! A request_accept_worker process over the demo database of the test program.
class TAcceptWorker : public TWorkerProcess {
 public:
  TAcceptWorker()
      : TWorkerProcess(QUILLON_REQUEST_ACCEPT_WORKER,
                       {SharedTestDatabase().Path(),
                        SharedTestDatabase().Folder() + "/quillon.settings.xml"}) {}
};

class RequestAcceptanceRaceTest : public request_demo_tests::RequestDemoFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SharedTestDatabase().OnServer()) << "run through cmake/server-test.sh";
    RequestDemoFixture::SetUp();
  }
  //! Request `number` renaming the code `code` from `from` to `to`.
  void AddRequest(int number, const std::string& code, const char* from, const char* to) {
    const Variant key("\"" + code + "\"");
    Builder->AddRow(LayerOf(kHeaderAlias),
                    {{"INTFIELD00", Variant(number)}, {"STRFIELD00", Variant(kBook)}});
    Builder->AddRow(LayerOf(kChangesAlias), {{"INTFIELD00", Variant(number)},
                                             {"STRFIELD00", Variant(kBook)},
                                             {"STRFIELD01", key},
                                             {"INTFIELD01", Variant(int(csModified))},
                                             {"INTFIELD02", Variant(0)},
                                             {"INTFIELD03", Variant(0)}});
    Builder->AddRow(LayerOf(kFieldChangesAlias), {{"INTFIELD00", Variant(number)},
                                                  {"STRFIELD00", Variant(kBook)},
                                                  {"STRFIELD01", key},
                                                  {"STRFIELD04", Variant("Наименование")},
                                                  {"STRFIELD05", Variant(to)},
                                                  {"STRFIELD06", Variant(from)},
                                                  {"INTFIELD01", Variant(int(csModified))}});
  }
  //! One value of the database.
  std::string Scalar(const std::string& sql, const TSqlParams& params) {
    Ref<TStaticSet> rows = Host->Database->OpenQuery(sql, params);
    TField* field = rows->FieldByName("V");
    return field->IsNull() ? "<null>" : field->AsString();
  }
  //! How many records of request `number` (its header and its change) carry an acceptance date.
  int Stamped(int number) {
    TSqlParams p;
    p.SetParam("N", Variant(number));
    p.SetParam("H", Variant(LayerOf(kHeaderAlias)));
    p.SetParam("C", Variant(LayerOf(kChangesAlias)));
    return std::stoi(Scalar(
        "select count(*) V from LayerData where LayerRef in (@H, @C) and INTFIELD00 = @N and "
        "AcceptDate is not null",
        p));
  }
};

TEST_F(RequestAcceptanceRaceTest, TwoAdministratorsEndWithOneAcceptanceAndOneRowVersionMessage) {
  TAcceptWorker a, b;
  const int64_t connectionA = std::stoll(a.Ask("attachment"));
  const int64_t connectionB = std::stoll(b.Ask("attachment"));
  const std::string stale = Ulayersave::StaleDataMessage("Коды бюджетной классификации");
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    const bool aFirst = round % 2 == 0;
    SCOPED_TRACE(std::string(aFirst ? "A first" : "B first") + ", round " + std::to_string(round));
    const std::string code = "9700 " + std::to_string(round);
    Builder->AddRow(LayerOf(kBook), {{"STRFIELD00", Variant(code)},
                                     {"STRFIELD01", Variant("Исходное")},
                                     {"NaturalKey", Variant("\"" + code + "\"")}});
    const int numberA = 9700 + round * 2, numberB = numberA + 1;
    AddRequest(numberA, code, "Исходное", "Первое");
    AddRequest(numberB, code, "Исходное", "Второе");
    // Both read the record as stored, before either writes.
    ASSERT_EQ(a.Ask("prepare " + std::to_string(numberA)), "ok");
    ASSERT_EQ(b.Ask("prepare " + std::to_string(numberB)), "ok");
    TAcceptWorker& first = aFirst ? a : b;
    TAcceptWorker& second = aFirst ? b : a;
    ASSERT_EQ(first.Ask("hold"), "ok");
    ASSERT_EQ(first.Ask("save"), "checked");
    second.Send("save");
    // The second write of the record's key waits on the first one's guard row of that key.
    const bool waited = Ustatementbarrier::WaitForRunningStatement(
        aFirst ? connectionB : connectionA, "SaveGuards", [&] { return second.HasAnswer(); });
    first.Send("go");
    EXPECT_TRUE(waited) << "the second write of the record did not wait on the first";
    EXPECT_EQ(first.Answer(), "saved");
    const std::string refused = second.Answer();
    EXPECT_EQ(refused.rfind("failed ", 0), 0u) << refused;
    EXPECT_NE(refused.find(stale), std::string::npos) << refused;

    TSqlParams p;
    p.SetParam("B", Variant(LayerOf(kBook)));
    p.SetParam("K", Variant(code));
    EXPECT_EQ(
        Scalar("select STRFIELD01 V from LayerData where LayerRef = @B and STRFIELD00 = @K", p),
        aFirst ? "Первое" : "Второе");
    const int winner = aFirst ? numberA : numberB, loser = aFirst ? numberB : numberA;
    EXPECT_EQ(Stamped(winner), 2) << "the accepted request's header and change";
    EXPECT_EQ(Stamped(loser), 0) << "the refused acceptance stamped its request";

    // Asked again, the refused administrator sees the record changed since the request.
    ASSERT_EQ(second.Ask("prepare " + std::to_string(loser)), "ok");
    const std::string again = second.Ask("print");
    EXPECT_EQ(again.rfind("2: ", 0), 0u) << again;
    EXPECT_NE(again.find(std::string("изменено после подачи заявки: было Исходное, сейчас ") +
                         (aFirst ? "Первое" : "Второе")),
              std::string::npos)
        << again;
  }
}

}  // namespace
