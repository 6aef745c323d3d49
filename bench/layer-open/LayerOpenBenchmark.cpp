// Opening a layer of 100,000 rows with 10 user fields and the system columns, described in the
// metadata, through the layers manager of a started host (`TLayer::Open`), against a raw
// client-library loop that fetches the same select and copies it into plain rows. Both are
// timed in the same run; the bytes per row are what each keeps allocated after its fetch.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "bench/layer-open/LayerOpenFixture.h"
#include "host/HostSession.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/AdvancedConditionConstructor.h"
#include "platform/events/Controller.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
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

//! Bytes the process holds allocated now.
size_t AllocatedBytes() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    Ref<TQueryManager> db = s.Database->Connect();
    s.LayerId = layeropen::MakeLayer(*db, s.Database->Path(), kRows);

    s.Host = Uhostsession::Start(db, s.Database->Folder() + "/settings.ini");
    Ref<ILayer> created = s.Host.Manager->CreateLayer(Variant(std::string(kAlias)));
    s.Layer = Ref<TLayer>(dynamic_cast<TLayer*>(created.get()));
    if (s.Layer->GetData()->FieldCount() == 0) s.Layer->Customize(1);
    s.Layer->Customizer()->SetQueryManager(db);
    Ref<IAdvancedConditionConstructor> c = s.Layer->GetConditionConstructor();
    const int id = s.LayerId;
    s.Layer->ConnectController(
        "ПолучениеОграниченийДляСлоя",
        Ref<IController>(MakeRef<TFunctionController>([c, id](const Ref<IParamValues>& p) {
          p->Set_Value("Результат", Ref<IInterface>(c->CreateCondition(
                                        1, {Ref<IInterface>(c->CreateFieldOperand("LayerRef")),
                                            Ref<IInterface>(c->CreateValueOperand(Variant(id)))})));
        })));
    // The raw loop sends the layer's own select.
    std::string last;
    db->SetStatementLog([&](const std::string& sql) { last = sql; });
    s.Layer->Open(nullptr, false);
    db->SetStatementLog(nullptr);
    s.Select = last;
    s.Layer->GetData()->Close();
    return s;
  }();
  return setup;
}

double layerSeconds = 0, rawSeconds = 0;
int layerRuns = 0, rawRuns = 0;
size_t layerBytes = 0, rawBytes = 0, rawValueBytes = 0;
int layerColumns = 0;

void BM_LayerOpen(benchmark::State& state) {
  TSetup& s = Setup();
  for (auto _ : state) {
    s.Layer->GetData()->Close();
    const size_t before = AllocatedBytes();
    const auto start = std::chrono::steady_clock::now();
    s.Layer->Open(nullptr, false);
    const auto stop = std::chrono::steady_clock::now();
    layerBytes = AllocatedBytes() - before;
    TStaticSet& data = *s.Layer->GetData();
    if (data.RecordCount() != kRows) state.SkipWithError("wrong row count");
    layerColumns = data.FieldCount();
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
    const size_t before = AllocatedBytes();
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
    rawBytes = AllocatedBytes() - before;
    rawValueBytes = valueBytes;
    if (rows.size() != kRows) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(rows.data());
    rawSeconds += std::chrono::duration<double>(stop - start).count();
    ++rawRuns;
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_LayerOpen)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_RawClientLoop)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup();  // the rows and the host are made before anything is timed
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (layerRuns && rawRuns) {
    const double ratio = (layerSeconds / layerRuns) / (rawSeconds / rawRuns);
    const double layerRow = double(layerBytes) / kRows;
    const double valueRow = double(rawValueBytes) / kRows, rawRow = double(rawBytes) / kRows;
    std::printf(
        "open a layer of %d rows x %d fields: layer open / raw client loop = %.2f (aim: "
        "at most 1.20)\n",
        kRows, layerColumns, ratio);
    std::printf(
        "bytes per row: layer %.0f, values not null %.0f (raw loop holds %.0f), layer / "
        "values = %.2f (aim: at most 2.00)\n",
        layerRow, valueRow, rawRow, layerRow / valueRow);
  }
  return 0;
}
