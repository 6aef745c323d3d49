// A reference book of 50,000 rows shown as it was, in two passes: 2,500 accepted renames taken
// back from the view date, and 2,500 renames of a pending request applied. The book is opened
// with the history settings, so the layer runtime sets it up and the passes run after its data
// opens. The baseline opens the book plainly, reads the same change and field-change records and
// replays them with a hand-written loop: the filter switched off once, the rows found through an
// index on the natural key, each record edited and posted, the updates committed once. Both are
// timed in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "handbooks/requests/HandbookHistory.h"
#include "handbooks/requests/RequestLoading.h"
#include "handbooks/requests/RequestModel.h"
#include "host/HostSession.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"
#include "platform/sql/Database.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

constexpr int kRows = 50000;
constexpr int kTakenBack = 2500, kApplied = 2500;
constexpr const char* kBook = "Бенч.История.Справочник";

struct TSetup {
  std::unique_ptr<TTestDatabase> Database;
  Ref<TQueryManager> Db;
  std::unique_ptr<TMetadataBuilder> Builder;
  Uhostsession::THost Host;
};

int LayerOf(TQueryManager& db, const char* alias) {
  TSqlParams p;
  p.SetParam("a", Variant(std::string(alias)));
  return db.OpenQuery("select ID from Layers where Alias = @a", p)->Fields(0)->AsInteger();
}

void Loop(TFbAttachment& a, TFbTransaction& t, int count, const std::string& body) {
  a.ExecuteImmediate(t, "execute block as declare i integer = 0; begin while (i < " +
                            std::to_string(count) + ") do begin " + body + " i = i + 1; end end");
}

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    Udatabase::WriteDemoMetadata(s.Database->Path());
    s.Db = s.Database->Connect();
    s.Builder = std::make_unique<TMetadataBuilder>(*s.Db);
    const int book = s.Builder->AddLayer(kBook, "Справочник для замера");
    TFieldSpec code = FieldSpec("Код", "STRFIELD00", 3, 1);
    code.NaturalKey = 1;
    s.Builder->AddField(book, code);
    s.Builder->AddField(book, FieldSpec("Наименование", "STRFIELD01", 3, 2));
    const int changes = LayerOf(*s.Db, Urequestmodel::kChangesAlias);
    const int fields = LayerOf(*s.Db, Urequestmodel::kFieldChangesAlias);
    TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
    TFbTransaction t = a.StartTransaction();
    Loop(a, t, kRows,
         "insert into LayerData (ID, LayerRef, STRFIELD00, NaturalKey, STRFIELD01) values "
         "(gen_id(G_Shared, 1), " +
             std::to_string(book) + ", 'К' || :i, '\"К' || :i || '\"', 'Имя ' || :i);");
    const std::string alias = std::string("'") + kBook + "'";
    // Request 1 renamed K<i> on 10 January 2024 (chosen, accepted); request 2, pending, renames
    // K<i + kTakenBack>.
    auto renames = [&](int request, int from, int count, const std::string& accepted) {
      const std::string key = "'\"К' || (:i + " + std::to_string(from) + ") || '\"'";
      const std::string number = std::to_string(request);
      Loop(a, t, count,
           "insert into LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, "
           "INTFIELD02, INTFIELD03, AcceptDate) values (gen_id(G_Shared, 1), " +
               std::to_string(changes) + ", " + number + ", " + alias + ", " + key + ", 2, " +
               (accepted == "null" ? "0" : "1") + ", 0, " + accepted +
               "); insert into LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, "
               "STRFIELD04, STRFIELD05, STRFIELD06, INTFIELD01) values (gen_id(G_Shared, 1), " +
               std::to_string(fields) + ", " + number + ", " + alias + ", " + key +
               ", 'Наименование', 'Заявка " + number + " ' || :i, 'Было ' || :i, 2);");
    };
    renames(1, 0, kTakenBack, "20240110");
    renames(2, kTakenBack, kApplied, "null");
    t.Commit();
    a.Detach();
    s.Host = Uhostsession::Start(s.Db, s.Database->Folder() + "/settings.ini");
    return s;
  }();
  return setup;
}

double historySeconds = 0, loopSeconds = 0;
//! Processor time of the process (the database engine's threads included) over the same spans:
//! on a shared machine it says what the wall clock cannot.
double historyCpuSeconds = 0, loopCpuSeconds = 0;
int historyRuns = 0, loopRuns = 0;

double ProcessorSeconds() {
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

//! Whether a shown book holds what both passes leave: the old names back, the new ones applied.
bool Replayed(TStaticSet& data) {
  int old = 0, applied = 0;
  TField* name = data.FieldByName("Наименование");
  for (data.First(); !data.Eof(); data.Next()) {
    const std::string text = name->AsString();
    old += text.rfind("Было ", 0) == 0;
    applied += text.rfind("Заявка 2 ", 0) == 0;
  }
  return data.RecordCount() == kRows && old == kTakenBack && applied == kApplied;
}

void BM_HistoryInPlace(benchmark::State& state) {
  TSetup& s = Setup();
  for (auto _ : state) {
    Ref<ILayer> book = s.Host.Manager->CreateLayer(Variant(std::string(kBook)));
    Ref<IVariables> context = CoVariables::Create();
    context->SetValue(Uhandbookhistory::kHistory, Variant(1));
    context->SetValue(Uhandbookhistory::kView, Variant(std::string("01.01.2024")));
    context->SetValue(Uhandbookhistory::kRequests, Variant(std::string(";2")));
    const double cpuStart = ProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    dynamic_cast<TLayer&>(*book).Open(Ref<IInterface>(context), false);
    const auto stop = std::chrono::steady_clock::now();
    historyCpuSeconds += ProcessorSeconds() - cpuStart;
    state.PauseTiming();
    if (!Replayed(*book->GetData())) state.SkipWithError("the book was not shown as it was");
    state.ResumeTiming();
    historySeconds += std::chrono::duration<double>(stop - start).count();
    ++historyRuns;
  }
  state.SetItemsProcessed(state.iterations() * (kTakenBack + kApplied));
}

//! The changes of a pass and their field changes, opened as the history opens them.
Ref<ILayer> OpenChanges(TSetup& s, bool accepted) {
  Ref<ILayer> changes =
      s.Host.Manager->CreateLayer(Variant(std::string(Urequestmodel::kChangesAlias)));
  Ref<IVariables> context = CoVariables::Create();
  context->SetValue("$Layer.Алиас", Variant(std::string(kBook)));
  context->SetValue("$Layer.AcceptDate", Variant(accepted ? 20240101 : 0));
  context->SetValue("$Layer.AcceptDate.Ограничение",
                    Variant(std::string(accepted ? ">=" : "NULL")));
  dynamic_cast<TLayer&>(*changes).Open(Ref<IInterface>(context), false);
  return changes;
}

void BM_HandWrittenReplay(benchmark::State& state) {
  TSetup& s = Setup();
  for (auto _ : state) {
    Ref<ILayer> book = s.Host.Manager->CreateLayer(Variant(std::string(kBook)));
    const double cpuStart = ProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    dynamic_cast<TLayer&>(*book).Open();
    TStaticSet& data = *book->GetData();
    data.SetFiltered(false);
    data.SetIndexFieldNames("NaturalKey");
    for (bool takeBack : {true, false}) {
      Ref<ILayer> changes = OpenChanges(s, takeBack);
      Ref<ILayer> fields, unused;
      Urequestloading::LoadRequestsChanges(
          {Urequestmodel::TNCIRequestID(Variant::Null(), takeBack ? 1 : 2)},
          Urequestloading::ltFieldChanges, nullptr, fields, unused);
      std::map<std::string, std::string> values;
      TStaticSet& rows = *fields->GetData();
      for (rows.First(); !rows.Eof(); rows.Next())
        values[rows.FieldByName("НатуральныйКлюч")->AsString()] =
            rows.FieldByName(takeBack ? "СтароеЗначение" : "Значение")->AsString();
      TStaticSet& list = *changes->GetData();
      for (list.First(); !list.Eof(); list.Next()) {
        const std::string key = list.FieldByName("НатуральныйКлюч")->AsString();
        if (!data.FindKey({Variant(key)})) continue;
        data.Edit();
        data.FieldByName("Наименование")->SetAsString(values[key]);
        data.Post();
      }
    }
    data.CommitUpdates();
    const auto stop = std::chrono::steady_clock::now();
    loopCpuSeconds += ProcessorSeconds() - cpuStart;
    state.PauseTiming();
    if (!Replayed(data)) state.SkipWithError("the loop did not replay the changes");
    state.ResumeTiming();
    loopSeconds += std::chrono::duration<double>(stop - start).count();
    ++loopRuns;
  }
  state.SetItemsProcessed(state.iterations() * (kTakenBack + kApplied));
}

BENCHMARK(BM_HistoryInPlace)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HandWrittenReplay)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup();  // the book and the requests are made before anything is timed
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (historyRuns && loopRuns) {
    const double ratio = (historySeconds / historyRuns) / (loopSeconds / loopRuns);
    const double cpuRatio = (historyCpuSeconds / historyRuns) / (loopCpuSeconds / loopRuns);
    std::printf(
        "a book of %d rows as it was, %d changes taken back and %d applied: history in place / "
        "hand-written replay = %.2f wall (%.2f s / %.2f s), %.2f processor time (%.2f s / %.2f s) "
        "(aim: at most 3.00)\n",
        kRows, kTakenBack, kApplied, ratio, historySeconds / historyRuns, loopSeconds / loopRuns,
        cpuRatio, historyCpuSeconds / historyRuns, loopCpuSeconds / loopRuns);
  }
  return 0;
}
