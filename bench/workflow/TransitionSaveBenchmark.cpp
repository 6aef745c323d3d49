// Saving 2,000 moved documents: the budget lines of the demo scheme sent from Черновик to На
// рассмотрении by the action "Отправить" with the history recorded, then the layer's save (the
// guard reads the stored states with the rows locked and checks the jump and the right of each
// row; the document updates and the history rows are written in one unit) against the same 2,000
// updates and 2,000 inserts sent as two prepared statements in one transaction through the client
// library. Only the saves are timed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

#include "controllers/ObjectCache.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostServices.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/sql/Database.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"
#include "workflow/DocumentActions.h"
#include "workflow/StateWorkflow.h"
#include "workflow/StatefulDocuments.h"

namespace {

constexpr int kDocuments = 2000;
constexpr const char* kBudget = "Демо.Бюджет.Расходы";

struct TSetup {
  Ref<TQueryManager> Db;
  TLayersManager* Manager = nullptr;
  Ref<IStateWorkflow> Workflow;
  //! The action "Отправить" with the history and the rights on jumps connected, as users run it.
  std::unique_ptr<Udocumentactions::TDocumentAction> Send;
  std::vector<int> Ids;
  int Budget = 0, HistoryLayer = 0, Draft = 0, Review = 0;
};

int LayerOf(TQueryManager& db, const char* alias) {
  TSqlParams p;
  p.SetParam("a", Variant(std::string(alias)));
  return db.OpenQuery("select ID from Layers where Alias = @a", p)->Fields(0)->AsInteger();
}

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    Udatabase::WriteDemoMetadata(SharedTestDatabase().Path());
    s.Db = SharedTestDatabase().Connect();
    Ref<TTestProject> project = MakeRef<TTestProject>(s.Db);
    project->Offer(IGEN::IID,
                   Ref<IInterface>(static_cast<IGEN*>(MakeRef<TDatabaseGenerators>(s.Db).get())));
    // The saving user is the demo's SYSDBA, who may take every jump.
    const int sysdba = s.Db->OpenQuery(
                               "select d.ID from LayerData d join Layers l on l.ID = "
                               "d.LayerRef where l.Alias = 'Платформа.Права.Пользователи' "
                               "and d.STRFIELD00 = 'SYSDBA'")
                           ->Fields(0)
                           ->AsInteger();
    auto rights = MakeRef<TRightInfo>(Ref<IRegistry>(MakeRef<TSettingsRegistry>()), "SYSDBA");
    rights->AddUser("SYSDBA", sysdba, "SYSDBA", {});
    project->Offer(IRightInfo::IID, Ref<IInterface>(Ref<IRightInfo>(rights)));
    static Ref<IInterface> held = Ref<IInterface>(static_cast<IInterfaceProvider*>(project.get()));
    s.Manager = GetLayersManager(held);
    s.Workflow = Ustatefuldocuments::GetWorkflow("Демо.Согласование");
    s.Draft = Supports<IState>(s.Workflow->GetStates()->Get(0))->GetCode();
    s.Review = Supports<IState>(s.Workflow->GetStates()->Get(1))->GetCode();
    s.Budget = LayerOf(*s.Db, kBudget);
    s.HistoryLayer = LayerOf(*s.Db, "Платформа.Состояния.ИсторияПереходов");
    TMetadataBuilder builder(*s.Db);
    for (int i = 0; i < kDocuments; ++i)
      s.Ids.push_back(
          builder.AddRow(s.Budget, {{"STRFIELD00", Variant("строка " + std::to_string(i))},
                                    {"DocStateRef", Variant(s.Draft)}}));
    s.Send = std::make_unique<Udocumentactions::TDocumentAction>(s.Workflow, kBudget);
    return s;
  }();
  return setup;
}

//! Every line back in Черновик and no history: each run starts from the same rows.
void Reset(TSetup& s) {
  TSqlParams p;
  p.SetParam("b", Variant(s.Budget));
  p.SetParam("h", Variant(s.HistoryLayer));
  p.SetParam("d", Variant(s.Draft));
  s.Db->ExecQuery("update LayerData set DocStateRef = @d where LayerRef = @b", p);
  s.Db->ExecQuery("delete from LayerData where LayerRef = @h", p);
}

double layerSeconds = 0, rawSeconds = 0;
int layerRuns = 0, rawRuns = 0;

void BM_SaveMovedDocuments(benchmark::State& state) {
  TSetup& s = Setup();
  for (auto _ : state) {
    state.PauseTiming();
    Reset(s);
    Ref<ILayer> layer = s.Manager->CreateLayer(Variant(std::string(kBudget)));
    TLayer& opened = dynamic_cast<TLayer&>(*layer);
    opened.Open(nullptr, false);
    Udocumentactions::TDocumentActionOutcome outcome = s.Send->Perform(opened, "Отправить", s.Ids);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    Udocumentactions::TDocumentAction::Commit(opened, outcome);
    const auto stop = std::chrono::steady_clock::now();
    if (!outcome.Saved) state.SkipWithError("a line did not move");
    if (layer->UpdatesPending()) state.SkipWithError("changes left pending");
    layerSeconds += std::chrono::duration<double>(stop - start).count();
    ++layerRuns;
  }
  state.SetItemsProcessed(state.iterations() * kDocuments);
}

void BM_RawUpdatesAndInserts(benchmark::State& state) {
  TSetup& s = Setup();
  TFbAttachment a = TFbAttachment::Attach(SharedTestDatabase().Path());
  for (auto _ : state) {
    state.PauseTiming();
    Reset(s);
    std::vector<int64_t> keys;
    for (size_t i = 0; i < s.Ids.size(); ++i) keys.push_back(s.Db->GetGenValue("G_Shared", 1));
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    TFbTransaction t = a.StartTransaction();
    TFbStatement update = a.Prepare(t, "update LayerData set DocStateRef = ? where ID = ?");
    TFbStatement insert = a.Prepare(
        t,
        "insert into LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, STRFIELD02, STRFIELD03, "
        "STRFIELD04, STRFIELD05, DATEFIELD00, INTFIELD00) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Dates are stored as day numbers, as the layer writes them.
    const Variant today(TDateTime{static_cast<double>(std::time(nullptr)) / 86400.0 + 25569.0});
    for (size_t i = 0; i < s.Ids.size(); ++i) {
      update.Bind(t, {Variant(s.Review), Variant(s.Ids[i])});
      update.Execute(t);
      insert.Bind(t, {Variant(keys[i]), Variant(s.HistoryLayer), Variant(std::string(kBudget)),
                      Variant("строка " + std::to_string(i)), Variant("Демо.Согласование"),
                      Variant("Черновик"), Variant("На рассмотрении"), Variant("SYSDBA"), today,
                      Variant(0)});
      insert.Execute(t);
    }
    t.Commit();
    const auto stop = std::chrono::steady_clock::now();
    rawSeconds += std::chrono::duration<double>(stop - start).count();
    ++rawRuns;
  }
  state.SetItemsProcessed(state.iterations() * kDocuments);
}

BENCHMARK(BM_SaveMovedDocuments)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RawUpdatesAndInserts)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup();  // the rows are made before anything is timed
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (layerRuns && rawRuns) {
    const double ratio = (layerSeconds / layerRuns) / (rawSeconds / rawRuns);
    std::printf(
        "save %d moved documents with history and the guard: layer save / raw prepared updates "
        "and inserts = %.2f (aim: at most 3)\n",
        kDocuments, ratio);
  }
  return 0;
}
