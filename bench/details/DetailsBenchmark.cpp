// Getting the detail of every record of a header of 1,000 records (10 detail rows each) through
// the layer (`TLayer::GetDetail`: the detail layer made from its prototype, linked, restricted
// and opened, then cached), against the raw client running the same parameterized select 1,000
// times, prepared once in one transaction, copying the rows into plain rows. Both are timed in
// the same run; the link column is indexed. The ratio is printed of the wall times and of the
// processor times of the running thread (the embedded engine works in it): on a loaded machine
// the second is the steadier one.
//
// Then the details of the 1,000 headers read together from cold (`TLayer::HoldDetails`: one
// select of every header's lines into one detail layer indexed by the link, then each header's
// rows through `TLayer::HeldDetail`), against one raw select of all their lines copied into plain
// rows; and the heap a held line takes, against the bytes of its values and against the same
// rows held in one plain data set read by the query manager.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/ThreadClock.h"
#include "host/HostSession.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

constexpr int kHeaders = 1000;
constexpr int kLines = 10;
const char* const kHeaderAlias = "Тест.Детали.Заголовок";
const char* const kLinesAlias = "Тест.Детали.Строки";

struct TSetup {
  std::unique_ptr<TTestDatabase> Database;
  Uhostsession::THost Host;
  Ref<TLayer> Header;
  int HeaderId = 0, LinesId = 0;
  std::vector<int> HeaderIDs;
  std::string Select;                  // the detail's select
  std::vector<bool> MarkerIsLayerRef;  // per marker: LayerRef, else the header's ID
  std::string AllLines;                // the detail's select of every header's lines
};

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    Ref<TQueryManager> db = s.Database->Connect();
    TMetadataBuilder builder(*db);
    s.LinesId = builder.AddLayer(kLinesAlias, "Строки");
    builder.AddField(s.LinesId, FieldSpec("ЗагID", "INTFIELD00", 1, 1));
    builder.AddField(s.LinesId, FieldSpec("Наименование", "STRFIELD00", 3, 2));
    builder.AddField(s.LinesId, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
    s.HeaderId = builder.AddLayer(kHeaderAlias, "Заголовок");
    builder.AddField(s.HeaderId, FieldSpec("Код", "STRFIELD00", 3, 1));
    TFieldSpec detail = FieldSpec("Строки", "", 14, -1);
    detail.ClsName = kLinesAlias;
    const int field = builder.AddField(s.HeaderId, detail);
    TSqlParams p;
    p.SetParam("id", field);
    db->ExecQuery(
        "update LayerFields set LinkedName = 'ЗагID=ID', AggregationType = 2 where ID = @id", p);
    // The lines are found by their header through an index on the link, as a documents table
    // has: both sides then read ten rows per header instead of scanning the table.
    db->ExecQuery("create index BenchDetailLines on LayerData (LayerRef, INTFIELD00)");
    {
      TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
      TFbTransaction t = a.StartTransaction();
      const std::string header = std::to_string(s.HeaderId), lines = std::to_string(s.LinesId);
      a.ExecuteImmediate(
          t,
          "execute block as declare i integer = 0; declare j integer; declare h integer; begin "
          "while (i < " +
              std::to_string(kHeaders) +
              ") do begin h = gen_id(G_Shared, 1); "
              "insert into LayerData (ID, LayerRef, STRFIELD00) values (:h, " +
              header + ", 'К-' || :i); j = 0; while (j < " + std::to_string(kLines) +
              ") do begin "
              "insert into LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, FLOATFIELD00) values "
              "(gen_id(G_Shared, 1), " +
              lines +
              ", :h, 'Строка ' || :j, :j * 1.5); j = j + 1; "
              "end i = i + 1; end end");
      t.Commit();
      a.Detach();
    }
    s.Host = Uhostsession::Start(db, s.Database->Folder() + "/settings.ini");
    s.Header = Ref<TLayer>(dynamic_cast<TLayer*>(
        s.Host.Manager->CreateLayer(Variant(std::string(kHeaderAlias))).get()));
    s.Header->Open();
    TStaticSet& data = *s.Header->GetData();
    for (data.First(); !data.Eof(); data.Next())
      s.HeaderIDs.push_back(data.FieldByName("ID")->AsInteger());
    // The raw loop sends the detail's own select.
    std::string last;
    db->SetStatementLog([&](const std::string& sql) {
      if (sql.find("LayerData") != std::string::npos) last = sql;
    });
    data.First();
    s.Header->GetDetail("Строки", 1, false);
    db->SetStatementLog(nullptr);
    s.Select = last;
    // Which column each marker stands for: the name just before it.
    // The same select of every header's lines: its restriction kept to the layer's own rows.
    {
      const std::string upper = Text::UpperCase(s.Select);
      const size_t where = upper.rfind(" WHERE ");
      const size_t ref = upper.find("LAYERREF", where);
      size_t name = ref;
      while (name > where && upper[name - 1] != ' ' && upper[name - 1] != '(') --name;
      s.AllLines =
          s.Select.substr(0, where) + " where " + s.Select.substr(name, ref + 8 - name) + " = ?";
    }
    for (size_t at = s.Select.find('?'); at != std::string::npos; at = s.Select.find('?', at + 1)) {
      const std::string before =
          Text::UpperCase(s.Select.substr(at > 40 ? at - 40 : 0, at > 40 ? 40 : at));
      s.MarkerIsLayerRef.push_back(before.rfind("LAYERREF") != std::string::npos &&
                                   (before.rfind("INTFIELD00") == std::string::npos ||
                                    before.rfind("LAYERREF") > before.rfind("INTFIELD00")));
    }
    return s;
  }();
  return setup;
}

double layerSeconds = 0, rawSeconds = 0, layerCpu = 0, rawCpu = 0;
int layerRuns = 0, rawRuns = 0;
// The first pass makes its 1,000 cached details in memory the process never had (page faults
// and a growing heap); the passes after it reuse what CloseDetails gave back. Printed apart, as
// the first pass's share wanders with the machine's state.
double firstPassCpu = -1, laterPassesCpu = 0;
int laterPasses = 0;
long firstPassPageFaults = 0;  // pages the process touched for the first time in it

long ThreadPageFaults() {
  struct rusage usage {};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

void BM_GetDetail(benchmark::State& state) {
  TSetup& s = Setup();
  TStaticSet& data = *s.Header->GetData();
  for (auto _ : state) {
    s.Header->CloseDetails();
    int rows = 0;
    const long faultsStart = ThreadPageFaults();
    const double cpuStart = ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (data.First(); !data.Eof(); data.Next())
      rows += s.Header->GetDetail("Строки", 0, false)->GetData()->RecordCount();
    const auto stop = std::chrono::steady_clock::now();
    const double cpu = ThreadCpuSeconds() - cpuStart;
    layerCpu += cpu;
    if (firstPassCpu < 0) {
      firstPassCpu = cpu;
      firstPassPageFaults = ThreadPageFaults() - faultsStart;
    } else {
      laterPassesCpu += cpu;
      ++laterPasses;
    }
    if (rows != kHeaders * kLines) state.SkipWithError("wrong row count");
    layerSeconds += std::chrono::duration<double>(stop - start).count();
    ++layerRuns;
  }
  state.SetItemsProcessed(state.iterations() * kHeaders);
}

void BM_RawSelect(benchmark::State& state) {
  TSetup& s = Setup();
  TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
  for (auto _ : state) {
    int rows = 0;
    const double cpuStart = ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    {
      TFbTransaction t = a.StartTransaction();
      TFbStatement st = a.Prepare(t, s.Select);
      const std::vector<TFbColumn>& c = st.Columns();
      for (int id : s.HeaderIDs) {
        std::vector<Variant> values;
        for (bool layerRef : s.MarkerIsLayerRef)
          values.push_back(Variant(layerRef ? s.LinesId : id));
        st.Bind(t, values);
        TFbResultSet rs = st.OpenCursor(t);
        std::vector<std::vector<Variant>> copied;
        while (rs.FetchNext()) {
          const unsigned char* m = rs.Row();
          std::vector<Variant> row;
          row.reserve(c.size());
          for (const TFbColumn& column : c) {
            const TFbRawValue v = FbRawValue(column, m);
            switch (v.Kind) {
              case TFbValueKind::Null:
                row.push_back(Variant::Null());
                break;
              case TFbValueKind::Integer:
              case TFbValueKind::Currency:
              case TFbValueKind::Boolean:
                row.push_back(Variant(static_cast<int64_t>(v.Int)));
                break;
              case TFbValueKind::Float:
              case TFbValueKind::DateTime:
                row.push_back(Variant(v.Float));
                break;
              case TFbValueKind::Text:
              case TFbValueKind::BlobId:
                row.push_back(Variant(std::string(v.Text)));
                break;
            }
          }
          copied.push_back(std::move(row));
        }
        rs.Close();
        rows += static_cast<int>(copied.size());
        benchmark::DoNotOptimize(copied.data());
      }
      t.Commit();
    }
    const auto stop = std::chrono::steady_clock::now();
    rawCpu += ThreadCpuSeconds() - cpuStart;
    if (rows != kHeaders * kLines) state.SkipWithError("wrong row count");
    rawSeconds += std::chrono::duration<double>(stop - start).count();
    ++rawRuns;
  }
  state.SetItemsProcessed(state.iterations() * kHeaders);
}

double heldSeconds = 0, allSeconds = 0, heldCpu = 0, allCpu = 0;
int heldRuns = 0, allRuns = 0;

//! Bytes in use on the heap.
size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

void BM_HeldDetails(benchmark::State& state) {
  TSetup& s = Setup();
  TStaticSet& data = *s.Header->GetData();
  for (auto _ : state) {
    s.Header->CloseDetails();
    int rows = 0;
    const double cpuStart = ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    if (!s.Header->HoldDetails("Строки")) state.SkipWithError("nothing held");
    for (data.First(); !data.Eof(); data.Next())
      if (Ref<ILayer> held = s.Header->HeldDetail("Строки")) rows += held->GetData()->RecordCount();
    const auto stop = std::chrono::steady_clock::now();
    heldCpu += ThreadCpuSeconds() - cpuStart;
    if (rows != kHeaders * kLines) state.SkipWithError("wrong row count");
    heldSeconds += std::chrono::duration<double>(stop - start).count();
    ++heldRuns;
  }
  s.Header->CloseDetails();
  state.SetItemsProcessed(state.iterations() * kHeaders);
}

void BM_RawSelectOfAllLines(benchmark::State& state) {
  TSetup& s = Setup();
  TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
  for (auto _ : state) {
    int rows = 0;
    const double cpuStart = ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    {
      TFbTransaction t = a.StartTransaction();
      TFbStatement st = a.Prepare(t, s.AllLines);
      const std::vector<TFbColumn>& c = st.Columns();
      st.Bind(t, {Variant(s.LinesId)});
      TFbResultSet rs = st.OpenCursor(t);
      std::vector<std::vector<Variant>> copied;
      while (rs.FetchNext()) {
        const unsigned char* m = rs.Row();
        std::vector<Variant> row;
        row.reserve(c.size());
        for (const TFbColumn& column : c) {
          const TFbRawValue v = FbRawValue(column, m);
          switch (v.Kind) {
            case TFbValueKind::Null:
              row.push_back(Variant::Null());
              break;
            case TFbValueKind::Integer:
            case TFbValueKind::Currency:
            case TFbValueKind::Boolean:
              row.push_back(Variant(static_cast<int64_t>(v.Int)));
              break;
            case TFbValueKind::Float:
            case TFbValueKind::DateTime:
              row.push_back(Variant(v.Float));
              break;
            case TFbValueKind::Text:
            case TFbValueKind::BlobId:
              row.push_back(Variant(std::string(v.Text)));
              break;
          }
        }
        copied.push_back(std::move(row));
      }
      rs.Close();
      rows = static_cast<int>(copied.size());
      benchmark::DoNotOptimize(copied.data());
      t.Commit();
    }
    const auto stop = std::chrono::steady_clock::now();
    allCpu += ThreadCpuSeconds() - cpuStart;
    if (rows != kHeaders * kLines) state.SkipWithError("wrong row count");
    allSeconds += std::chrono::duration<double>(stop - start).count();
    ++allRuns;
  }
  state.SetItemsProcessed(state.iterations() * kHeaders);
}

//! The heap a held line takes, the bytes of its values, and the heap of the same lines held in
//! one plain data set: measured once, after the timed runs.
void PrintHeapPerHeldRow() {
  TSetup& s = Setup();
  s.Header->CloseDetails();
  malloc_trim(0);
  const size_t before = HeapInUse();
  if (!s.Header->HoldDetails("Строки")) return;
  const size_t held = HeapInUse() - before;
  // The values' bytes: a number 8, a text its bytes, over every column of every held line.
  TStaticSet& data = *s.Header->GetData();
  data.First();
  Ref<ILayer> layer = s.Header->HeldDetail("Строки");
  TStaticSet& rows = *layer->GetData();
  rows.CancelRange();
  size_t values = 0;
  for (int r = 0; r < rows.RecordCount(); ++r)
    for (int f = 0; f < rows.FieldCount(); ++f) {
      const TSector* column = rows.Fields(f)->Sector();
      const TRecordBuffer record = rows.VisibleRecord(r);
      if (column->BufIsNull(record)) continue;
      values += IsTextKind(column->Kind()) ? column->GetBufText(record).size() : 8;
    }
  const int count = rows.RecordCount();
  s.Header->CloseDetails();
  malloc_trim(0);
  TSqlParams p;
  p.SetParam("pLayer", s.LinesId);
  std::string sql = s.AllLines;
  sql.replace(sql.rfind('?'), 1, "@pLayer");
  const size_t plainBefore = HeapInUse();
  Ref<TStaticSet> plain = s.Host.Database->OpenQuery(sql, p);
  const size_t plainHeap = HeapInUse() - plainBefore;
  if (count == 0 || plain->RecordCount() != count) return;
  std::printf(
      "heap per held detail row: %.0f bytes / its values' %.0f bytes = %.2f (aim: at most 1.50); "
      "/ the same rows in one plain data set %.0f bytes = %.2f (lower bound, aim: at most "
      "1.20)\n",
      double(held) / count, double(values) / count, double(held) / double(values),
      double(plainHeap) / count, double(held) / double(plainHeap));
}

BENCHMARK(BM_GetDetail)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RawSelect)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_HeldDetails)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawSelectOfAllLines)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup();  // the rows and the host are made before anything is timed
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (layerRuns && rawRuns) {
    const double ratio = (layerSeconds / layerRuns) / (rawSeconds / rawRuns);
    const double cpuRatio = (layerCpu / layerRuns) / (rawCpu / rawRuns);
    std::printf(
        "details of %d header records (%d rows each): GetDetail / raw parameterized select = "
        "%.2f (aim: at most 3.00)\n",
        kHeaders, kLines, ratio);
    std::printf("processor time: GetDetail %.0f ms / raw %.0f ms = %.2f (aim: at most 3.00)\n",
                1000 * layerCpu / layerRuns, 1000 * rawCpu / rawRuns, cpuRatio);
    if (laterPasses)
      std::printf(
          "processor time of one pass of GetDetail: the first %.0f ms (%ld pages touched for the "
          "first time), the %d after it %.0f ms each (%.2f times the raw side's pass)\n",
          1000 * firstPassCpu, firstPassPageFaults, laterPasses,
          1000 * laterPassesCpu / laterPasses, (laterPassesCpu / laterPasses) / (rawCpu / rawRuns));
  }
  if (heldRuns && allRuns) {
    std::printf(
        "details of %d header records read together from cold / one raw select of all their "
        "lines: %.1f ms / %.1f ms = %.2f (aim: at most 2.00)\n",
        kHeaders, 1000 * heldSeconds / heldRuns, 1000 * allSeconds / allRuns,
        (heldSeconds / heldRuns) / (allSeconds / allRuns));
    std::printf("  processor time: %.1f ms / %.1f ms = %.2f (aim: at most 2.00)\n",
                1000 * heldCpu / heldRuns, 1000 * allCpu / allRuns,
                (heldCpu / heldRuns) / (allCpu / allRuns));
  }
  PrintHeapPerHeldRow();
  return 0;
}
