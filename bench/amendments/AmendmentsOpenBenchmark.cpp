// Opening a layer of layer data that holds 100,000 base rows and 100,000 amendment rows through
// the layers manager of a started host (`TLayer::Open`, which reads the base rows only: the
// amendment handlers add "UpdateGroupIndex is null"), against a raw client-library loop that
// sends the layer's own select of the same base rows ("LayerRef = ? and UpdateGroupIndex is
// null", bound) and copies them into plain rows. Both read through the index LayerData_UpdateGroup
// and are timed in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "bench/layer-open/LayerOpenFixture.h"
#include "host/HostSession.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

constexpr int kRows = 100000;
using layeropen::kAlias;

struct TSetup {
  std::unique_ptr<TTestDatabase> Database;
  Uhostsession::THost Host;
  Ref<TLayer> Layer;
  int LayerId = 0;
  std::string Select;  // the select the layer sends, its markers all standing for LayerRef
};

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    Ref<TQueryManager> db = s.Database->Connect();
    // Every other row becomes a row of one of fifty operations.
    s.LayerId = layeropen::MakeLayer(*db, s.Database->Path(), 2 * kRows);
    {
      TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
      TFbTransaction t = a.StartTransaction();
      a.ExecuteImmediate(t,
                         "update LayerData set UpdateGroupIndex = mod(INTFIELD01, 50) + 1, "
                         "UpdateStatus = 1 where LayerRef = " +
                             std::to_string(s.LayerId) + " and mod(INTFIELD01, 2) = 1");
      t.Commit();
      a.Detach();
    }
    s.Host = Uhostsession::Start(db, s.Database->Folder() + "/settings.ini");
    Ref<ILayer> created = s.Host.Manager->CreateLayer(Variant(std::string(kAlias)));
    s.Layer = Ref<TLayer>(dynamic_cast<TLayer*>(created.get()));
    if (s.Layer->GetData()->FieldCount() == 0) s.Layer->Customize(1);
    s.Layer->Customizer()->SetQueryManager(db);
    // The raw loop sends the layer's own select.
    std::string last;
    db->SetStatementLog([&](const std::string& sql) { last = sql; });
    s.Layer->Open(nullptr, false);
    db->SetStatementLog(nullptr);
    s.Select = last;
    if (s.Select.find("UpdateGroupIndex is null") == std::string::npos &&
        s.Select.find("UPDATEGROUPINDEX IS NULL") == std::string::npos)
      std::fprintf(stderr, "the layer's select does not keep to the base rows: %s\n",
                   s.Select.c_str());
    s.Layer->GetData()->Close();
    return s;
  }();
  return setup;
}

double layerSeconds = 0, rawSeconds = 0;
int layerRuns = 0, rawRuns = 0;

void BM_LayerOpenBaseRows(benchmark::State& state) {
  TSetup& s = Setup();
  for (auto _ : state) {
    s.Layer->GetData()->Close();
    const auto start = std::chrono::steady_clock::now();
    s.Layer->Open(nullptr, false);
    const auto stop = std::chrono::steady_clock::now();
    if (s.Layer->GetData()->RecordCount() != kRows) state.SkipWithError("wrong row count");
    layerSeconds += std::chrono::duration<double>(stop - start).count();
    ++layerRuns;
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

//! The baseline's row: a null bit per column, then the values of the columns that are not null,
//! numbers at their width and texts as a length and their bytes. Its size is the bytes of the
//! row's values; the allocation it lives in is counted apart.
using TPlainRow = std::string;

void BM_RawClientLoop(benchmark::State& state) {
  TSetup& s = Setup();
  TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<TPlainRow> rows;
    size_t valueBytes = 0;
    {
      TFbTransaction t = a.StartTransaction();
      TFbStatement st = a.Prepare(t, s.Select);
      st.Bind(t, std::vector<Variant>(std::count(s.Select.begin(), s.Select.end(), '?'),
                                      Variant(s.LayerId)));
      const std::vector<TFbColumn>& c = st.Columns();
      TFbResultSet rs = st.OpenCursor(t);
      const size_t maskBytes = (c.size() + 7) / 8;
      while (rs.FetchNext()) {
        const unsigned char* m = rs.Row();
        TPlainRow r(maskBytes, '\0');
        for (size_t i = 0; i < c.size(); ++i) {
          const TFbRawValue v = FbRawValue(c[i], m);
          switch (v.Kind) {
            case TFbValueKind::Null:
              r[i / 8] = static_cast<char>(r[i / 8] | (1 << (i % 8)));
              break;
            case TFbValueKind::Integer:
            case TFbValueKind::Currency:
            case TFbValueKind::Boolean: {
              const int32_t narrow = static_cast<int32_t>(v.Int);
              if (narrow == v.Int)
                r.append(reinterpret_cast<const char*>(&narrow), sizeof narrow);
              else
                r.append(reinterpret_cast<const char*>(&v.Int), sizeof v.Int);
              break;
            }
            case TFbValueKind::Float:
            case TFbValueKind::DateTime:
              r.append(reinterpret_cast<const char*>(&v.Float), sizeof v.Float);
              break;
            case TFbValueKind::Text:
            case TFbValueKind::BlobId: {
              const auto length = static_cast<uint16_t>(v.Text.size());
              r.append(reinterpret_cast<const char*>(&length), sizeof length);
              r.append(v.Text);
              break;
            }
          }
        }
        r.shrink_to_fit();
        valueBytes += r.size();
        rows.push_back(std::move(r));
      }
      rs.Close();
      t.Commit();
    }
    const auto stop = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(valueBytes);
    if (rows.size() != kRows) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(rows.data());
    rawSeconds += std::chrono::duration<double>(stop - start).count();
    ++rawRuns;
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_LayerOpenBaseRows)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_RawClientLoop)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup();  // the rows and the host are made before anything is timed
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (layerRuns && rawRuns)
    std::printf(
        "open the %d base rows of a layer that also holds %d amendment rows: layer open / raw "
        "client loop = %.2f (aim: at most 1.20)\n",
        kRows, kRows, (layerSeconds / layerRuns) / (rawSeconds / rawRuns));
  return 0;
}
