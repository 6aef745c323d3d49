// Many workplaces on one database (the loopback server, through cmake/server-test.sh): two
// processes save the same layer row, and a save whose server goes away mid-way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "layer-data/LayerSaveQueries.h"
#include "layer-data/tests/LayerDataTestSupport.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/save/LayerSavePipeline.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostInterfaces.h"
#include "platform/sql/testing/LoopbackProxy.h"
#include "platform/sql/testing/WorkerProcess.h"

namespace {

//! A layer_save_worker process over a database and a layer.
class TSaveWorker : public TWorkerProcess {
 public:
  TSaveWorker(const std::string& database, int layerId)
      : TWorkerProcess(QUILLON_SAVE_WORKER, {database, std::to_string(layerId)}) {}
};

class LayerConcurrencyTest : public TLayerDataTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SharedTestDatabase().OnServer()) << "run through cmake/server-test.sh";
    TLayerDataTest::SetUp();
  }
  int MakeLayer(const std::string& alias) {
    LayerId = Builder->AddLayer(alias, "Слой " + alias);
    Builder->AddField(LayerId, Spec("Код", "STRFIELD00", 3, 1, 100));
    return LayerId;
  }
  //! The stored "Код" of a row, or "<нет>" when the row is gone.
  std::string Stored(int row) {
    TSqlParams p;
    p.SetParam("id", row);
    Ref<TStaticSet> rows = SharedTestDatabase().Connect()->OpenQuery(
        "select STRFIELD00 from LayerData where ID = @id", p);
    return rows->RecordCount() == 0 ? "<нет>" : rows->FieldByName("STRFIELD00")->AsString();
  }
  int LayerId = 0;
};

TEST_F(LayerConcurrencyTest, TwoWorkplacesSaveOneRowAndTheLaterOneIsToldAnotherUserChangedIt) {
  MakeLayer("Параллельно.Строка");
  const std::string stale = Ulayersave::StaleDataMessage("Слой Параллельно.Строка");
  TSaveWorker a(SharedTestDatabase().Path(), LayerId);
  TSaveWorker b(SharedTestDatabase().Path(), LayerId);
  // Each round both read the same row version, change the row and save at the same moment.
  enum Action { kEdit, kDelete };
  const std::pair<Action, Action> kinds[] = {{kEdit, kEdit}, {kEdit, kDelete}, {kDelete, kEdit}};
  constexpr int kRounds = 20;
  int winsOfA = 0;
  for (int round = 0; round < kRounds; ++round) {
    const auto [actionA, actionB] = kinds[round % 3];
    SCOPED_TRACE("round " + std::to_string(round));
    const int row = Builder->AddRow(LayerId, {{"STRFIELD00", "исходное"}});
    const std::string id = std::to_string(row);
    auto change = [&](TSaveWorker& w, Action action, const std::string& value) {
      ASSERT_EQ(w.Ask("open"), "ok");
      ASSERT_EQ(w.Ask(action == kEdit ? "edit " + id + " " + value : "delete " + id), "ok");
    };
    change(a, actionA, "первый" + std::to_string(round));
    change(b, actionB, "второй" + std::to_string(round));
    a.Send("save");
    b.Send("save");
    const std::string answerA = a.Answer(), answerB = b.Answer();
    // Exactly one save goes through; the other is refused with the message about another user
    // and keeps its change pending.
    const bool aWon = answerA == "saved";
    ASSERT_NE(aWon, answerB == "saved") << answerA << " / " << answerB;
    const std::string& lost = aWon ? answerB : answerA;
    EXPECT_EQ(lost.rfind("failed ", 0), 0u) << lost;
    EXPECT_NE(lost.find(stale), std::string::npos) << lost;
    EXPECT_EQ((aWon ? b : a).Ask("pending"), "1");
    EXPECT_EQ((aWon ? a : b).Ask("pending"), "0");
    // Nothing of the refused save reached the database: the row is the winner's.
    const Action won = aWon ? actionA : actionB;
    const std::string expected =
        won == kDelete ? "<нет>" : (aWon ? "первый" : "второй") + std::to_string(round);
    EXPECT_EQ(Stored(row), expected);
    winsOfA += aWon;
  }
  // A refused workplace reads the row anew and then saves.
  const int row = Builder->AddRow(LayerId, {{"STRFIELD00", "исходное"}});
  ASSERT_EQ(a.Ask("open"), "ok");
  ASSERT_EQ(b.Ask("open"), "ok");
  ASSERT_EQ(a.Ask("edit " + std::to_string(row) + " а"), "ok");
  ASSERT_EQ(b.Ask("edit " + std::to_string(row) + " б"), "ok");
  ASSERT_EQ(a.Ask("save"), "saved");
  EXPECT_EQ(b.Ask("save").rfind("failed ", 0), 0u);
  ASSERT_EQ(b.Ask("open"), "ok");
  ASSERT_EQ(b.Ask("edit " + std::to_string(row) + " б"), "ok");
  EXPECT_EQ(b.Ask("save"), "saved");
  EXPECT_EQ(Stored(row), "б");
  RecordProperty("WinsOfFirst", winsOfA);
}

TEST_F(LayerConcurrencyTest, TwoWorkplacesInsertingOneNaturalKeyLeaveOneRow) {
  LayerId = Builder->AddLayer("Параллельно.Ключ", "Слой Параллельно.Ключ");
  TFieldSpec code = Spec("Код", "STRFIELD00", 3, 1, 100);
  code.NaturalKey = 1;
  Builder->AddField(LayerId, code);
  TSaveWorker a(SharedTestDatabase().Path(), LayerId);
  TSaveWorker b(SharedTestDatabase().Path(), LayerId);
  auto count = [&](const std::string& key) {
    TSqlParams p;
    p.SetParam("l", LayerId);
    p.SetParam("k", key);
    return SharedTestDatabase()
        .Connect()
        ->OpenQuery("select count(*) N from LayerData where LayerRef = @l and STRFIELD00 = @k", p)
        ->FieldByName("N")
        ->AsInteger();
  };
  // Each round both insert the same key and save at the same moment: one row, and the other
  // workplace is told of the duplicate and keeps its record.
  constexpr int kRounds = 10;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string key = "К" + std::to_string(round);
    for (TSaveWorker* w : {&a, &b}) {
      ASSERT_EQ(w->Ask("open"), "ok");
      ASSERT_EQ(w->Ask("insert " + key), "ok");
    }
    a.Send("save");
    b.Send("save");
    const std::string answerA = a.Answer(), answerB = b.Answer();
    const bool aWon = answerA == "saved";
    ASSERT_NE(aWon, answerB == "saved") << answerA << " / " << answerB;
    const std::string& lost = aWon ? answerB : answerA;
    EXPECT_NE(
        lost.find("Нарушена уникальность натурального ключа в слое \"Слой Параллельно.Ключ\""),
        std::string::npos)
        << lost;
    EXPECT_EQ((aWon ? b : a).Ask("pending"), "1");
    EXPECT_EQ(count(key), 1);
  }
  // Different keys at the same moment: both go through.
  for (TSaveWorker* w : {&a, &b}) ASSERT_EQ(w->Ask("open"), "ok");
  ASSERT_EQ(a.Ask("insert Ра"), "ok");
  ASSERT_EQ(b.Ask("insert Рб"), "ok");
  a.Send("save");
  b.Send("save");
  EXPECT_EQ(a.Answer(), "saved");
  EXPECT_EQ(b.Answer(), "saved");
}

//! Identifiers from the database and every right granted.
class TDatabaseHost : public TDatabaseGenerators, public virtual IRightInfo {
 public:
  using TDatabaseGenerators::TDatabaseGenerators;
  bool CheckRight(int, const Variant&, int64_t, int, int) override { return true; }
  int32_t GetCurrentUserID() override { return 7; }
  std::string GetCurrentUserLogin() override { return "user"; }
  std::vector<int32_t> GetUserGroups() override { return {}; }
};

TEST_F(LayerConcurrencyTest, ASaveWhoseServerGoesAwayFailsKeepsItsEditsAndSucceedsOnceItIsBack) {
  MakeLayer("Параллельно.Обрыв");
  const int row = Builder->AddRow(LayerId, {{"STRFIELD00", "было"}});
  TLoopbackProxy proxy(ServerPort(TestServer()));
  auto db = MakeRef<TQueryManager>();
  db->Connect("127.0.0.1/" + std::to_string(proxy.Port()) + ":" + SharedTestDatabase().File());

  Ref<TLayerDescription> description = Describe(LayerId);
  Ref<TLayer> layer = TLayer::Create(Ref<ILayerDescription>(description), 0, 1);
  layer->Customizer()->SetQueryManager(db);
  layer->Customizer()->SetHostObject(
      Ref<IInterface>(static_cast<IGEN*>(MakeRef<TDatabaseHost>(QueryManager).get())));
  Ulayersave::ConnectLayerSaveQueryControllers(Ref<IConnectionPoints>(layer),
                                               Ref<ILayerDescription>(description));
  TLayerDataAccess(db.get()).OpenData(Ref<ILayerDescription>(description), *layer->GetData(),
                                      Where({"ld.LayerRef = ?", {Variant(LayerId)}}));
  TStaticSet& data = *layer->GetData();
  ASSERT_TRUE(data.Locate("ID", row));
  data.Edit();
  data.FieldByName("Код")->SetAsString("стало");
  data.Post();

  // The server goes away when the update is about to reach it: the save is under way.
  bool cut = false;
  db->SetStatementLog([&](const std::string& sql) {
    if (!cut && sql.rfind("update LayerData", 0) == 0) {
      cut = true;
      proxy.Cut();
    }
  });
  try {
    layer->Save();
    FAIL() << "a save without a server reported success";
  } catch (const EBaseException& e) {
    EXPECT_NE(
        e.Message().find("Потеряно соединение с базой данных \"" + SharedTestDatabase().File() +
                         "\" на сервере \"127.0.0.1/" + std::to_string(proxy.Port()) + "\""),
        std::string::npos)
        << e.Message();
  }
  EXPECT_TRUE(cut);
  EXPECT_EQ(data.ChangeCount(), 1);
  EXPECT_EQ(Stored(row), "было");
  // Still away: the next save fails as clearly, naming the server and the database.
  try {
    layer->Save();
    FAIL() << "a save without a server reported success";
  } catch (const EBaseException& e) {
    EXPECT_NE(e.Message().find("на сервере \"127.0.0.1/" + std::to_string(proxy.Port()) + "\""),
              std::string::npos)
        << e.Message();
  }
  EXPECT_EQ(data.ChangeCount(), 1);

  proxy.Restore();
  layer->Save();
  EXPECT_EQ(data.ChangeCount(), 0);
  EXPECT_EQ(Stored(row), "стало");
  db->SetStatementLog(nullptr);
}

}  // namespace
