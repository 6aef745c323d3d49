// Opening a layer of 100,000 rows with 10 fields through the loopback server (run through
// cmake/server-test.sh, as scripts/bench.sh does; without a server, embedded): the layer's open
// into its data set against a raw client-library fetch of the same select through the same
// connection kind, copying every value out of the client's messages.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "bench/support/BenchLayerTable.h"
#include "layer-data/LayerDataAccess.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

constexpr int kRows = 100000;

struct TSetup {
  std::unique_ptr<TTestDatabase> Database;
  Ref<TQueryManager> QueryManager;
  Ref<TLayerDescription> Description;
  Ref<TLayer> Layer;  // its data set has the layer's fields
  TLayerSelectRequest Request;
  TBoundStatement Select;  // the statement the layer's open sends, for the baseline
};

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    s.QueryManager = s.Database->Connect();
    TMetadataBuilder builder(*s.QueryManager);
    const int layerId = builder.AddLayer("Тест.Открытие", "Слой открытия");
    benchlayer::AddFields(builder, layerId);
    benchlayer::FillRows(s.Database->Path(), layerId, kRows);
    s.Description = MakeRef<TLayerDescription>();
    s.Description->SetQueryManager(s.QueryManager);
    s.Description->Open(layerId);
    s.Request.Filter = {"ld.LayerRef = ?", {Variant(layerId)}};
    // The select of the layer's open, as it reaches the server.
    std::string text;
    s.QueryManager->SetStatementLog([&](const std::string& sql) {
      if (sql.find("LayerData") != std::string::npos) text = sql;
    });
    s.Layer = TLayer::Create(Ref<ILayerDescription>(s.Description), 0, 1);
    s.Layer->Customizer()->SetQueryManager(s.QueryManager);
    TLayerDataAccess(s.QueryManager.get())
        .OpenData(Ref<ILayerDescription>(s.Description), *s.Layer->GetData(), s.Request);
    s.QueryManager->SetStatementLog(nullptr);
    s.Select = TBoundStatement{text, {Variant(layerId)}};
    return s;
  }();
  return setup;
}

double layerSeconds = 0, rawSeconds = 0;
int layerRuns = 0, rawRuns = 0;

void BM_LayerOpen(benchmark::State& state) {
  TSetup& s = Setup();
  Ref<TStaticSet> data = s.Layer->GetData();
  for (auto _ : state) {
    state.PauseTiming();
    data->Close();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    TLayerDataAccess(s.QueryManager.get())
        .OpenData(Ref<ILayerDescription>(s.Description), *data, s.Request);
    const auto stop = std::chrono::steady_clock::now();
    if (data->RecordCount() != kRows) state.SkipWithError("wrong row count");
    layerSeconds += std::chrono::duration<double>(stop - start).count();
    ++layerRuns;
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

//! The baseline's value: what a raw loop keeps of a column.
struct TPlainValue {
  TFbValueKind Kind;
  int64_t Int;
  double Float;
  std::string Text;
};

void BM_RawClientFetch(benchmark::State& state) {
  TSetup& s = Setup();
  TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    TFbTransaction t = a.StartTransaction();
    TFbStatement st = a.Prepare(t, s.Select.Text);
    st.Bind(t, s.Select.Values);
    const std::vector<TFbColumn>& columns = st.Columns();
    TFbResultSet rs = st.OpenCursor(t);
    std::vector<std::vector<TPlainValue>> rows;
    while (rs.FetchNext()) {
      std::vector<TPlainValue> row;
      row.reserve(columns.size());
      for (const TFbColumn& c : columns) {
        const TFbRawValue v = FbRawValue(c, rs.Row());
        row.push_back({v.Kind, v.Int, v.Float, std::string(v.Text)});
      }
      rows.push_back(std::move(row));
    }
    rs.Close();
    t.Commit();
    const auto stop = std::chrono::steady_clock::now();
    if (rows.size() != kRows) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(rows.data());
    rawSeconds += std::chrono::duration<double>(stop - start).count();
    ++rawRuns;
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_LayerOpen)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RawClientFetch)->Unit(benchmark::kMillisecond)->Iterations(5);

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
        "open a layer of %d rows x 10 fields %s: layer open / raw client fetch = %.2f (aim: at "
        "most 1.50)\n",
        kRows,
        TestServer().empty() ? "embedded (no server given)"
                             : ("through the server " + TestServer()).c_str(),
        ratio);
  }
  return 0;
}
