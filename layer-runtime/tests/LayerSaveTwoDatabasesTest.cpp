// A save that writes to two databases (a layer whose rows live in another database than the layer
// saved from outside, saved within its save): both databases keep the work or neither does,
// whatever fails (a statement in either database, the first phase of either, the first commit),
// and the edits of both layers stay pending until a retry writes them once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layer-data/DetailSaveQueries.h"
#include "layer-data/LayerSaveQueries.h"
#include "layer-data/tests/LayerDataTestSupport.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/save/DetailSystemFields.h"
#include "layer-runtime/save/LayerSavePipeline.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/Variables.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

//! A query manager whose statements, first phase or commit can be refused.
class TFaultyManager : public TQueryManager {
 public:
  // Stays in force until the test clears it, as FailCommit does, so a retry with the flag still
  // set fails again. FailStatement differs: it counts down and disarms itself when it fires.
  bool FailPrepare = false;
  bool FailCommit = false;
  int FailStatement = 0;  // the n-th statement from now fails (0: none)
  // Counts the first phases that went through. A refused one throws before the increment, so a
  // value above zero proves that the base class really prepared.
  int Prepared = 0;

 protected:
  // Throws before the base call, so a refused first phase does no work in its database. The save
  // then has to undo statements that had already succeeded there.
  void PhysicalPrepare() override {
    if (FailPrepare) throw EDatabaseError("подготовка отклонена");
    TQueryManager::PhysicalPrepare();
    ++Prepared;
  }
  void PhysicalCommit() override {
    if (FailCommit) throw EDatabaseError("фиксация отклонена");
    TQueryManager::PhysicalCommit();
  }
  void RunStatement(const TBoundStatement& statement, TRowSink* sink) override {
    // The test on > 0 comes first so that 0 means no fault and the counter stays at 0 after
    // firing. With 1 the very next statement throws; with 2 the next one passes (2 to 1) and the
    // one after it throws (1 to 0).
    if (FailStatement > 0 && --FailStatement == 0) throw EDatabaseError("оператор отклонён");
    TQueryManager::RunStatement(statement, sink);
  }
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

// Made on the first call and shared by the tests of the process, so rows of earlier tests and
// cases stay in it. The readers therefore select by LayerRef, and each SetUp makes a layer of its
// own.
TTestDatabase& SecondDatabase() {
  static TTestDatabase database;
  return database;
}

class LayerSaveTwoDatabasesTest : public TLayerDataTest {
 protected:
  // Also called by the test itself, once per case. Each call yields a new layer and two new
  // managers, so no rows, armed faults or Prepared counts carry over from the case before.
  void SetUp() override {
    TLayerDataTest::SetUp();
    static int counter = 0;
    LayerId = Builder->AddLayer("Сохранение.ДвеБазы." + std::to_string(++counter), "Две базы");
    Builder->AddField(LayerId, Spec("Код", "STRFIELD00", 3, 1, 100));
    Main = MakeRef<TFaultyManager>();
    Main->Connect(SharedTestDatabase().Path());
    Other = MakeRef<TFaultyManager>();
    Other->Connect(SecondDatabase().Path());
  }

  //! A layer of LayerId over the rows one database holds, saving through `manager`.
  Ref<TLayer> OpenLayer(const Ref<TFaultyManager>& manager) {
    Ref<TLayerDescription> description = Describe(LayerId);
    Ref<TLayer> layer = TLayer::Create(Ref<ILayerDescription>(description), 0, 1);
    layer->Customizer()->SetQueryManager(manager);
    // The host is built over the fixture's QueryManager and not over `manager`, so layers opened
    // on either database draw their new identifiers from the same generators.
    layer->Customizer()->SetHostObject(
        Ref<IInterface>(static_cast<IGEN*>(MakeRef<TDatabaseHost>(QueryManager).get())));
    Ulayersave::ConnectLayerSaveQueryControllers(Ref<IConnectionPoints>(layer),
                                                 Ref<ILayerDescription>(description));
    // The rows are read through `manager`, the same one the customizer was given for saving, so a
    // layer reads and writes one database although its description is common to both.
    TLayerDataAccess(manager.get())
        .OpenData(Ref<ILayerDescription>(description), *layer->GetData(),
                  Where({"ld.LayerRef = ?", {Variant(LayerId)}}));
    return layer;
  }

  //! The codes stored in a database for the layer, in ID order.
  std::vector<std::string> Stored(const TTestDatabase& database) {
    // The database is asked for an observer of its own instead of reading through Main or Other,
    // whose transactions are what is being tested.
    Ref<TQueryManager> observer = database.Connect();
    TSqlParams p;
    p.SetParam("l", LayerId);
    Ref<TStaticSet> rows =
        observer->OpenQuery("select STRFIELD00 from LayerData where LayerRef = @l order by ID", p);
    std::vector<std::string> codes;
    for (rows->First(); !rows->Eof(); rows->Next()) codes.push_back(rows->Fields(0)->AsString());
    return codes;
  }

  // Leaves one pending insert in the layer and writes nothing; the row reaches a database only
  // when the layer is saved. No ID is set here.
  static void Add(TLayer& layer, const std::string& code) {
    TStaticSet& data = *layer.GetData();
    data.Append();
    data.FieldByName("Код")->SetAsString(code);
    data.Post();
  }

  int LayerId = 0;
  Ref<TFaultyManager> Main, Other;
};

TEST_F(LayerSaveTwoDatabasesTest, BothDatabasesCommitTogetherOrNeitherDoes) {
  struct Case {
    const char* name;
    int mainStatement, otherStatement;
    bool mainPrepare, otherPrepare, mainCommit;
  };
  const Case cases[] = {
      {"a statement of the first database fails", 1, 0, false, false, false},
      {"a statement of the second database fails", 0, 1, false, false, false},
      {"the first phase of the second database fails", 0, 0, false, true, false},
      {"the first phase of the first database fails", 0, 0, true, false, false},
      {"the first commit fails after both were prepared", 0, 0, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // gtest has already run SetUp once for the test, so the first case works on the second layer
    // made. Without this call the rows saved by one case would be found by the emptiness checks of
    // the next.
    SetUp();
    Ref<TLayer> header = OpenLayer(Main);
    Ref<TLayer> other = OpenLayer(Other);
    Ref<IVariables> joined = CoVariables::Create();
    // The second layer is reached through the context of the first: \"JoinedLayers\" holds a set
    // of variables, and each value in it is a layer. That is what makes the save of the header
    // write to the other database as well.
    joined->SetValue("ДругаяБаза", Variant(Ref<IInterface>(static_cast<ILayer*>(other.get()))));
    header->GetContextParams()->SetValue("JoinedLayers", Variant(Ref<IInterface>(joined)));
    Add(*header, "основная");
    Add(*other, "другая");

    // The faults are armed after both layers are opened and filled. The statement countdown would
    // otherwise be used up by the reading of the rows, and the save would run without a fault.
    Main->FailStatement = c.mainStatement;
    Other->FailStatement = c.otherStatement;
    Main->FailPrepare = c.mainPrepare;
    Other->FailPrepare = c.otherPrepare;
    Main->FailCommit = c.mainCommit;
    EXPECT_THROW(header->Save(), EBaseException);
    EXPECT_TRUE(Stored(SharedTestDatabase()).empty());
    EXPECT_TRUE(Stored(SecondDatabase()).empty());
    EXPECT_TRUE(header->UpdatesPending());
    EXPECT_TRUE(other->UpdatesPending());
    // Depth 0 on both managers shows that the failed save closed the updates it had begun. An
    // update left open would swallow the retry into the abandoned work.
    EXPECT_EQ(Main->UpdatesDepth(), 0);
    EXPECT_EQ(Other->UpdatesDepth(), 0);

    // Without the fault the same edits are written once, in both databases.
    Main->FailStatement = Other->FailStatement = 0;
    Main->FailPrepare = Other->FailPrepare = Main->FailCommit = false;
    // Nothing is entered again: the retry works from the edits still pending in the two layers.
    // The lists compared below are whole, so a row written twice would fail as surely as a missing
    // one.
    header->Save();
    EXPECT_EQ(Stored(SharedTestDatabase()), std::vector<std::string>{"основная"});
    EXPECT_EQ(Stored(SecondDatabase()), std::vector<std::string>{"другая"});
    EXPECT_FALSE(header->UpdatesPending());
    EXPECT_FALSE(other->UpdatesPending());
    // At least one rather than exactly one, because an attempt that failed later than the first
    // phase of this database has already been counted.
    EXPECT_GE(Other->Prepared, 1) << "the second database took part in the two-phase commit";
  }
}

TEST_F(LayerSaveTwoDatabasesTest, SystemFieldsOfRowsInAnotherDatabaseCommitWithTheHeader) {
  Udetailsystemfields::InstallDetailSaveHooks();
  Ulayersavepipeline::InstallSaveTargetResolver();
  // The header row lives in the main database, while the two rows inserted below go straight into
  // the other one through its own manager and generator. RVersion is given for neither of them,
  // which is why they read as \"1:\" later on.
  const int headerRow =
      Builder->AddRow(LayerId, {{"STRFIELD00", Variant("заголовок")}, {"DocStateRef", 1}});
  for (const char* code : {"первая", "вторая"}) {
    TSqlParams p;
    p.SetParam("ID", static_cast<int>(Other->GetGenValue("G_Shared")));
    p.SetParam("L", LayerId);
    p.SetParam("C", std::string(code));
    Other->ExecQuery(
        "insert into LayerData (ID, LayerRef, STRFIELD00, DocStateRef) values (@ID, @L, @C, 1)", p);
  }
  Ref<TLayer> header = OpenLayer(Main);
  Ref<TLayer> rows = OpenLayer(Other);
  TStaticSet& headerData = *header->GetData();
  ASSERT_TRUE(headerData.Locate("ID", Variant(headerRow)));
  headerData.Edit();
  // Changes the state from 1 to 3 and leaves it pending. The header is not saved in this test; its
  // change record only feeds the processor with the new and the old values.
  headerData.FieldByName("DocStateRef")->SetValue(Variant(3));
  headerData.Post();
  // The header's system-field query, run by the processor of a detail kept elsewhere.
  Ref<IParamValues> queries = MakeRef<TParamValues>();
  TCreateModifyQueryForDetailsLayer(false).Perform(
      TParamValues::Create({{"Слой", Ref<IInterface>(static_cast<ILayer*>(header.get()))},
                            {"Запросы", Ref<IInterface>(queries)}}));
  Ref<IUpdateQuery> query =
      queries->Get_AsItf<IUpdateQuery>(TCreateModifyQueryForDetailsLayer::QueryName);
  ASSERT_TRUE(query);
  auto processor = MakeRef<TUpdateSystemFieldsDetailsProcessor>(*rows, true, false);
  // Record 0 of the change log is the single edit posted above. Its old image still holds state 1,
  // so the processor gets both sides of the change.
  TRecordBuffer record = headerData.ChangeRecord(0);
  const Variant data = Uqueryobjects::RecordVariant(record);
  const Variant old = Uqueryobjects::RecordVariant(headerData.OldImageOf(record));

  // Shows the rows as the layer holds them in memory, in the same \"state:version\" form that
  // `stored` gives for the database, so the two can be compared directly.
  auto states = [&](TLayer& layer) {
    std::vector<std::string> lines;
    TStaticSet& set = *layer.GetData();
    for (set.First(); !set.Eof(); set.Next())
      lines.push_back(set.FieldByName("DocStateRef")->AsString() + ":" +
                      set.FieldByName("RVersion")->AsString());
    return lines;
  };
  auto stored = [&]() {
    Ref<TQueryManager> observer = SecondDatabase().Connect();
    TSqlParams p;
    p.SetParam("l", LayerId);
    Ref<TStaticSet> set = observer->OpenQuery(
        "select DocStateRef, RVersion from LayerData where LayerRef = @l order by ID", p);
    std::vector<std::string> lines;
    for (set->First(); !set->Eof(); set->Next())
      lines.push_back(set->Fields(0)->AsString() + ":" + set->Fields(1)->AsString());
    return lines;
  };
  const std::vector<std::string> before = stored();
  ASSERT_EQ(before, (std::vector<std::string>{"1:", "1:"}));
  EXPECT_EQ(states(*rows), before);

  // The header's database refuses its commit: the other database keeps nothing either, and the
  // rows in memory are as they were.
  Main->FailCommit = true;
  // The processor writes through Other inside a save begun on Main. The refused commit of Main
  // therefore has to take back the rows in the second database and the values already put into the
  // layer in memory.
  EXPECT_THROW(
      Ulayer::SaveAsOne(Ref<TQueryManager>(Main), [&] { processor->Execute(query, data, old); }),
      EBaseException);
  Main->FailCommit = false;
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(states(*rows), before);
  EXPECT_EQ(Other->UpdatesDepth(), 0);

  // The same query and the same images are run again, which works only if the refused run left no
  // trace. The version goes from empty to 1; a leftover of the first run would show as another
  // number.
  Ulayer::SaveAsOne(Ref<TQueryManager>(Main), [&] { processor->Execute(query, data, old); });
  EXPECT_EQ(stored(), (std::vector<std::string>{"3:1", "3:1"}));
  EXPECT_EQ(states(*rows), stored());
  EXPECT_GE(Other->Prepared, 1);
}

}  // namespace
