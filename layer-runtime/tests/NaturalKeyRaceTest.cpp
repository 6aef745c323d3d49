// Two connections saving records of one natural key at the same moment: the uniqueness check of
// the second waits on the first's guard row and then sees what the first committed, so one key
// never ends up twice. Runs on the embedded database and on the loopback server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "layer-data/LayerSaveQueries.h"
#include "layer-data/NaturalKeys.h"
#include "layer-data/tests/LayerDataTestSupport.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/save/LayerSavePipeline.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostInterfaces.h"
#include "platform/sql/testing/StatementBarrier.h"

namespace {

//! A one-shot signal between two threads.
class TSignal {
 public:
  void Raise() {
    std::lock_guard<std::mutex> lock(mutex_);
    raised_ = true;
    changed_.notify_all();
  }
  //! Whether the signal came within the time.
  bool Wait(std::chrono::milliseconds time) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, time, [this] { return raised_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool raised_ = false;
};

//! Generator values from the database and the current user for new records.
class TDatabaseHost : public TDatabaseGenerators, public virtual IRightInfo {
 public:
  using TDatabaseGenerators::TDatabaseGenerators;
  bool CheckRight(int, const Variant&, int64_t, int, int) override { return true; }
  int32_t GetCurrentUserID() override { return 7; }
  std::string GetCurrentUserLogin() override { return "user"; }
  std::vector<int32_t> GetUserGroups() override { return {}; }
};

class NaturalKeyRaceTest : public TLayerDataTest {
 protected:
  void SetUp() override {
    TLayerDataTest::SetUp();
    Other = SharedTestDatabase().Connect();
  }
  void TearDown() override {
    Other = nullptr;
    TLayerDataTest::TearDown();
  }

  void MakeLayer(const std::string& alias) {
    LayerId = Builder->AddLayer(alias, "Слой " + alias);
    TFieldSpec code = Spec("Код", "STRFIELD00", 3, 1, 100);
    code.NaturalKey = 1;
    Builder->AddField(LayerId, code);
  }

  //! A layer over LayerId saving through `manager`, with the save queries the layers manager
  //! gives a layer-data layer, and new records of `codes` pending.
  Ref<TLayer> LayerWithNewRecords(const Ref<TQueryManager>& manager,
                                  const std::vector<std::string>& codes) {
    Ref<TLayerDescription> description = Describe(LayerId);
    Ref<TLayer> layer = TLayer::Create(Ref<ILayerDescription>(description), 0, 1);
    layer->Customizer()->SetQueryManager(manager);
    layer->Customizer()->SetHostObject(
        Ref<IInterface>(static_cast<IGEN*>(MakeRef<TDatabaseHost>(manager).get())));
    Ulayersave::ConnectLayerSaveQueryControllers(Ref<IConnectionPoints>(layer),
                                                 Ref<ILayerDescription>(description));
    for (const char* event : {"ФормированиеЗапросовНаВставку", "ФормированиеЗапросовНаИзменение"})
      layer->ConnectController(
          event, Ref<IController>(MakeRef<TCreateInsertQueryCreateNaturalKeyForLayer>()));
    TLayerDataAccess(manager.get())
        .OpenData(Ref<ILayerDescription>(description), *layer->GetData(),
                  Where({"ld.LayerRef = ?", {Variant(LayerId)}}));
    TStaticSet& data = *layer->GetData();
    for (const std::string& code : codes) {
      data.Append();
      data.FieldByName("LayerRef")->SetAsInteger(LayerId);
      data.FieldByName("Код")->SetAsString(code);
      data.Post();
    }
    // The queries are formed here, before the two saves run side by side.
    layer->GetQueries(2);
    return layer;
  }
  Ref<TLayer> LayerWithNewRecord(const Ref<TQueryManager>& manager, const std::string& code) {
    return LayerWithNewRecords(manager, {code});
  }
  //! `code` and then eight more codes that begin with `more`: a save that reads the layer's rows
  //! once.
  static std::vector<std::string> ManyCodes(const std::string& code, const std::string& more) {
    std::vector<std::string> codes = {code};
    for (int i = 1; i <= 8; ++i) codes.push_back(more + std::to_string(i));
    return codes;
  }

  //! Holds `layer`'s save just before its commit: raises `ready`, then runs `hold`; with `fail`
  //! the save then fails and rolls back.
  static void HoldBeforeCommit(TLayer& layer, TSignal& ready, std::function<void()> hold,
                               bool fail) {
    layer.ConnectController(
        "ПередЗакрытиемТранзакции",
        Ref<IController>(MakeRef<TFunctionController>([&, hold, fail](const Ref<IParamValues>&) {
          ready.Raise();
          hold();
          if (fail) throw EBaseException("test", "первая запись отменена", "Commit");
        })));
  }

  //! The stored codes of the layer.
  std::vector<std::string> Stored() {
    TSqlParams p;
    p.SetParam("l", LayerId);
    Ref<TStaticSet> rows = SharedTestDatabase().Connect()->OpenQuery(
        "select STRFIELD00, NaturalKey from LayerData where LayerRef = @l order by STRFIELD00", p);
    std::vector<std::string> codes;
    for (rows->First(); !rows->Eof(); rows->Next())
      codes.push_back(rows->FieldByName("STRFIELD00")->AsString() + "=" +
                      rows->FieldByName("NaturalKey")->AsString());
    return codes;
  }

  static std::string SaveMessage(TLayer& layer) {
    try {
      layer.Save();
      return {};
    } catch (const EBaseException& e) {
      return e.Message();
    }
  }

  Ref<TQueryManager> Other;
  int LayerId = 0;
};

TEST_F(NaturalKeyRaceTest, TwoConnectionsInsertingOneKeyLeaveOneRow) {
  // A save of one record checks it by its query; a save of nine reads the layer's rows once,
  // after taking the guards of all nine keys.
  struct TCase {
    const char* Name;
    bool FirstRollsBack;
    bool FirstMany, SecondMany;
    bool SecondRefused;
  };
  const TCase cases[] = {
      {"the first rolls back: the second goes through", true, false, false, false},
      {"the first commits: the second is refused", false, false, false, true},
      {"nine records first, rolled back: the second goes through", true, true, false, false},
      {"nine records first, committed: the second is refused", false, true, false, true},
      {"nine records second, the first rolls back: they go through", true, false, true, false},
      {"nine records second, the first commits: they are refused", false, false, true, true},
  };
  static int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MakeLayer("Ключи.Гонка" + std::to_string(++n));
    const std::vector<std::string> firstCodes =
        c.FirstMany ? ManyCodes("A", "П") : std::vector<std::string>{"A"};
    const std::vector<std::string> secondCodes =
        c.SecondMany ? ManyCodes("A", "В") : std::vector<std::string>{"A"};
    Ref<TLayer> first = LayerWithNewRecords(QueryManager, firstCodes);
    Ref<TLayer> second = LayerWithNewRecords(Other, secondCodes);
    TSignal ready;
    std::atomic<bool> secondEnded{false}, secondWaited{false};
    // The first holds its transaction (guard row and record written) until the second's save is
    // inside its guard statement, blocked by the first's guard row; only then does the first
    // end. A second save that does not wait on the guard ends on its own instead, before the
    // first commits, and leaves a second row.
    const int64_t secondConnection = Ustatementbarrier::AttachmentOf(*Other);
    HoldBeforeCommit(
        *first, ready,
        [&] {
          secondWaited = Ustatementbarrier::WaitForRunningStatement(
              secondConnection, "SaveGuards", [&] { return secondEnded.load(); });
        },
        c.FirstRollsBack);
    std::string firstMessage;
    std::thread saving([&] {
      firstMessage = SaveMessage(*first);
      ready.Raise();  // a save that failed before its commit must not leave the test waiting
    });
    ready.Wait(std::chrono::seconds(60));
    const std::string secondMessage = SaveMessage(*second);
    secondEnded = true;
    saving.join();
    EXPECT_TRUE(secondWaited) << "the second save did not wait on the first's guard row";
    EXPECT_EQ(firstMessage.empty(), !c.FirstRollsBack) << firstMessage;
    std::vector<std::string> stored;
    for (const std::string& code : c.FirstRollsBack ? secondCodes : firstCodes)
      stored.push_back(code + "=" + code);
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(Stored(), stored);
    if (c.SecondRefused) {
      EXPECT_NE(
          secondMessage.find("Нарушена уникальность натурального ключа в слое \"Слой Ключи.Гонка" +
                             std::to_string(n) + "\":\r\n\r\n\"Код\" = A"),
          std::string::npos)
          << secondMessage;
      EXPECT_TRUE(second->UpdatesPending());
    } else {
      EXPECT_EQ(secondMessage, "");
      EXPECT_TRUE(first->UpdatesPending());
    }
  }
}

TEST_F(NaturalKeyRaceTest, DifferentKeysNeverWait) {
  MakeLayer("Ключи.Гонка.Разные");
  Ref<TLayer> first = LayerWithNewRecord(QueryManager, "A");
  Ref<TLayer> second = LayerWithNewRecord(Other, "B");
  TSignal ready, go;
  std::atomic<bool> went{false};
  // The first keeps its transaction open until the second has saved; had the second waited on
  // the first, the first would give up waiting after 30 s and the answer below would be false.
  HoldBeforeCommit(
      *first, ready, [&] { went = go.Wait(std::chrono::seconds(30)); }, false);
  std::string firstMessage;
  std::thread saving([&] {
    firstMessage = SaveMessage(*first);
    ready.Raise();
  });
  ready.Wait(std::chrono::seconds(60));
  const std::string secondMessage = SaveMessage(*second);
  go.Raise();
  saving.join();
  EXPECT_TRUE(went);
  EXPECT_EQ(firstMessage, "");
  EXPECT_EQ(secondMessage, "");
  EXPECT_EQ(Stored(), (std::vector<std::string>{"A=A", "B=B"}));
}

TEST_F(NaturalKeyRaceTest, TheGuardKeyTreatsNullAndEmptyAlikeAndKeepsValuesApart) {
  using Unaturalkeys::GuardKey;
  // The uniqueness check reads each key part as the record's value text: a null part and an
  // empty one give one key.
  auto data = MakeRef<TStaticSet>();
  data->CreateField("Код", ftString, 20);
  data->CreateField("Имя", ftString, 20);
  data->Open();
  std::vector<TRecordBuffer> records;
  for (const char* name : std::initializer_list<const char*>{"", nullptr, "b"}) {
    data->Append();
    data->FieldByName("Код")->SetAsString("a");
    if (name) data->FieldByName("Имя")->SetAsString(name);
    data->Post();
    records.push_back(data->ActiveBuffer());
  }
  auto code = MakeRef<TSectorQueryParam>(*data, false, "Код");
  auto name = MakeRef<TSectorQueryParam>(*data, false, "Имя");
  ASSERT_TRUE(name->IsNull(records[1]));
  ASSERT_FALSE(name->IsNull(records[0]));
  auto keyOf = [&](TRecordBuffer record) {
    return GuardKey({code->GetValueText(record), name->GetValueText(record)});
  };
  EXPECT_EQ(keyOf(records[1]), keyOf(records[0]));
  EXPECT_NE(keyOf(records[2]), keyOf(records[0]));
  EXPECT_EQ(keyOf(records[2]), GuardKey({"a", "b"}));
  EXPECT_EQ(GuardKey({"a ", ""}), GuardKey({"a", ""}));
  EXPECT_NE(GuardKey({"a", ""}), GuardKey({"a"}));
  EXPECT_NE(GuardKey({"a", "b"}), GuardKey({"ab", ""}));
  EXPECT_NE(GuardKey({"a", "b"}), GuardKey({"b", "a"}));
  EXPECT_NE(GuardKey({"A"}), GuardKey({"a"}));
  EXPECT_EQ(GuardKey({"x"}).size(), 16u);
}

}  // namespace
