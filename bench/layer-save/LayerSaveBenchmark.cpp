// Saving 10,000 modified rows of a layer with 10 fields: the layer's save (per record one update
// that checks the row version and hands back the saved system columns, in one update block)
// against the same updates sent as one prepared statement per row in one transaction through the
// client library.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "bench/support/BenchLayerTable.h"
#include "layer-data/LayerDataAccess.h"
#include "layer-data/LayerSaveQueries.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

constexpr int kRows = 10000;

using benchlayer::kColumns;

// Members are destroyed in reverse order, so the query manager reference is released before the
// database it was obtained from.
struct TSetup {
  std::unique_ptr<TTestDatabase> Database;
  Ref<TQueryManager> QueryManager;
  int LayerId = 0;
};

TSetup& Setup() {
  // Built on the first call and kept for the whole process, so both benchmarks update the same
  // rows of the same table.
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    s.QueryManager = s.Database->Connect();
    TMetadataBuilder builder(*s.QueryManager);
    s.LayerId = builder.AddLayer("Тест.Сохранение", "Слой сохранения");
    benchlayer::AddFields(builder, s.LayerId);
    benchlayer::FillRows(s.Database->Path(), s.LayerId, kRows);
    return s;
  }();
  return setup;
}

//! The new values of row `i` in run `run`.
std::vector<Variant> NewValues(int run, int i) {
  // The order of the ten values must match both kColumns and the SET list of the raw update, since
  // both sides pair them by position. Run 1, row 3 gives the tag "1-3", then 8.5, 1.3, 4.0, 1, 4
  // and 7 for the numeric columns. Every value depends on the run, so consecutive runs change
  // every column.
  const std::string tag = std::to_string(run) + "-" + std::to_string(i);
  return {Variant("К" + tag),     Variant("Строка " + tag),
          Variant("Прим " + tag), Variant("н" + std::to_string(run)),
          Variant(i * 2.5 + run), Variant(run + i / 10.0),
          Variant(i + run * 1.0), Variant(run % 5),
          Variant(i + run),       Variant(i * 2 + run)};
}

// Totals over all runs, kept outside the benchmark functions because main divides them after the
// library has finished.
double layerSeconds = 0, rawSeconds = 0;
int layerRuns = 0, rawRuns = 0;

void BM_LayerSave(benchmark::State& state) {
  TSetup& s = Setup();
  auto description = MakeRef<TLayerDescription>();
  description->SetQueryManager(s.QueryManager);
  description->Open(s.LayerId);
  Ref<TLayer> layer = TLayer::Create(Ref<ILayerDescription>(description), 0, 1);
  layer->Customizer()->SetQueryManager(s.QueryManager);
  Ulayersave::ConnectLayerSaveQueryControllers(Ref<IConnectionPoints>(layer),
                                               Ref<ILayerDescription>(description));
  TLayerSelectRequest request;
  request.Filter = {"ld.LayerRef = ?", {Variant(s.LayerId)}};
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TStaticSet& data = *layer->GetData();
    // The rows are read afresh for each run, so the edits start from what the table holds after
    // the previous save. This loading and the editing below stay outside both clocks.
    data.Close();
    TLayerDataAccess(s.QueryManager.get())
        .OpenData(Ref<ILayerDescription>(description), data, request);
    ++run;
    int i = 0;
    for (data.First(); !data.Eof(); data.Next(), ++i) {
      const std::vector<Variant> values = NewValues(run, i);
      data.Edit();
      for (size_t c = 0; c < values.size(); ++c)
        data.FieldByName(kColumns[c].Field)->SetValue(values[c]);
      data.Post();
    }
    // The comparison holds only if every row counts as exactly one pending change.
    if (data.ChangeCount() != kRows) state.SkipWithError("wrong number of changes");
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    layer->Save();
    const auto stop = std::chrono::steady_clock::now();
    if (layer->UpdatesPending()) state.SkipWithError("changes left pending");
    layerSeconds += std::chrono::duration<double>(stop - start).count();
    ++layerRuns;
  }
  // Five iterations count as 50,000 items, which makes the reported rate one of rows, not saves.
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_RawPreparedUpdates(benchmark::State& state) {
  TSetup& s = Setup();
  // Read once before the timed loop; the position in this list is the row number given to
  // NewValues.
  std::vector<int> ids;
  {
    TSqlParams p;
    p.SetParam("l", s.LayerId);
    Ref<TStaticSet> rows =
        s.QueryManager->OpenQuery("select ID from LayerData where LayerRef = @l order by ID", p);
    for (rows->First(); !rows->Eof(); rows->Next())
      ids.push_back(rows->FieldByName("ID")->AsInteger());
  }
  // A connection of its own, opened once, so the cost of connecting is not in the measured time.
  TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
  // The first run here is 101, so its values differ from those the five layer runs (1 to 5)
  // stored.
  int run = 100;
  for (auto _ : state) {
    state.PauseTiming();
    ++run;
    std::vector<std::vector<Variant>> rows;
    rows.reserve(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
      rows.push_back(NewValues(run, static_cast<int>(i)));
      // The ID goes last, as the eleventh parameter, to meet the closing "where ID = ?".
      rows.back().push_back(Variant(ids[i]));
    }
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    // Starting the transaction, preparing and committing are all timed; the statement is prepared
    // once per run and then bound and executed for each row.
    TFbTransaction t = a.StartTransaction();
    TFbStatement st = a.Prepare(
        t,
        "update LayerData set STRFIELD00 = ?, STRFIELD01 = ?, STRFIELD02 = ?, STRFIELD03 = ?, "
        "FLOATFIELD00 = ?, FLOATFIELD01 = ?, FLOATFIELD02 = ?, INTFIELD00 = ?, INTFIELD01 = ?, "
        "INTFIELD02 = ? where ID = ?");
    for (const std::vector<Variant>& row : rows) {
      st.Bind(t, row);
      st.Execute(t);
    }
    t.Commit();
    const auto stop = std::chrono::steady_clock::now();
    rawSeconds += std::chrono::duration<double>(stop - start).count();
    ++rawRuns;
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_LayerSave)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RawPreparedUpdates)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup();  // the rows are made before anything is timed
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A benchmark filter on the command line can leave either side without runs, and the division
  // below would then have no meaning.
  if (layerRuns && rawRuns) {
    // Averages per run are compared: 6 s over 5 layer runs against 5 s over 5 raw runs is 1.2 /
    // 1.0 = 1.20.
    const double ratio = (layerSeconds / layerRuns) / (rawSeconds / rawRuns);
    std::printf(
        "save %d modified rows x 10 fields: layer save / raw prepared updates = %.2f (aim: at "
        "most 1.50)\n",
        kRows, ratio);
  }
  return 0;
}
