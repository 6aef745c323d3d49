// Applying one operation of 20,000 changed copies and 2,000 deletion marks to a layer of 100,000
// base rows through the three apply controllers (each opens the operation's rows of its code
// through a second layer and merges them into the layer's data by key), against a raw
// client-library fetch of the same amendment rows and a hand-written hash join of them into the
// same data set (the same columns written, the same rows matched). The layer's own rows are read
// before each run, outside the timed part of both.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>

#include "amendments/ApplyModifications.h"
#include "bench/layer-open/LayerOpenFixture.h"
#include "host/HostSession.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

// The counts depend on each other: the setup picks changed copies among row numbers below 5 *
// kChanged, here 100,000, so kChanged may not exceed kRows / 5. A larger value would find too few
// base rows, and the runs would report "wrong rows".
constexpr int kRows = 100000;
constexpr int kChanged = 20000;
constexpr int kDeleted = 2000;
constexpr int kOperation = 1;
using layeropen::kAlias;

// Members are destroyed in reverse order, so the query manager and the host go before the database
// they work on. Keep Database first.
struct TSetup {
  std::unique_ptr<TTestDatabase> Database;
  Uhostsession::THost Host;
  Ref<TQueryManager> Db;
  int LayerId = 0;
};

// Built once, on the first call, and shared by both benchmarks, so they work on the same stored
// rows. Neither benchmark writes its merge back to the database, which is why each run can start
// again from unchanged base rows.
TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    s.Db = s.Database->Connect();
    s.LayerId = layeropen::MakeLayer(*s.Db, s.Database->Path(), kRows);
    // Changed copies of every fifth row, deletion marks of the row after each of the first 2,000.
    TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
    // Both inserts share one transaction on a separate attachment. It is committed before the host
    // starts, so the layers opened later see the amendment rows.
    TFbTransaction t = a.StartTransaction();
    const std::string layer = std::to_string(s.LayerId);
    // A copy keeps STRFIELD00, the key by which it finds its base row, and differs in STRFIELD01
    // and FLOATFIELD00. Row numbers 0, 5, 10 up to 99,995 give 20,000 copies. The test for a null
    // UpdateGroupIndex limits the source to base rows.
    a.ExecuteImmediate(
        t,
        "insert into LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, STRFIELD02, STRFIELD03, "
        "FLOATFIELD00, FLOATFIELD01, FLOATFIELD02, INTFIELD00, INTFIELD01, INTFIELD02, "
        "UpdateStatus, UpdateGroupIndex) select gen_id(G_Shared, 1), LayerRef, STRFIELD00, "
        "STRFIELD01 || ' (изм.)', STRFIELD02, STRFIELD03, FLOATFIELD00 + 1, FLOATFIELD01, "
        "FLOATFIELD02, INTFIELD00, INTFIELD01, INTFIELD02, 1, " +
            std::to_string(kOperation) + " from LayerData where LayerRef = " + layer +
            " and UpdateGroupIndex is null and mod(INTFIELD01, 5) = 0 and INTFIELD01 < " +
            std::to_string(5 * kChanged));
    // Remainder 1 keeps the marks apart from the changed copies, so no base row gets both and the
    // two counts can be checked separately. Row numbers 1, 6, 11 up to 9,996 give 2,000 marks.
    a.ExecuteImmediate(
        t,
        "insert into LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, STRFIELD02, STRFIELD03, "
        "FLOATFIELD00, FLOATFIELD01, FLOATFIELD02, INTFIELD00, INTFIELD01, INTFIELD02, "
        "UpdateStatus, UpdateGroupIndex) select gen_id(G_Shared, 1), LayerRef, STRFIELD00, "
        "STRFIELD01, STRFIELD02, STRFIELD03, FLOATFIELD00, FLOATFIELD01, FLOATFIELD02, "
        "INTFIELD00, INTFIELD01, INTFIELD02, 3, " +
            std::to_string(kOperation) + " from LayerData where LayerRef = " + layer +
            " and UpdateGroupIndex is null and mod(INTFIELD01, 5) = 1 and INTFIELD01 < " +
            std::to_string(5 * kDeleted));
    t.Commit();
    a.Detach();
    s.Host = Uhostsession::Start(s.Db, s.Database->Folder() + "/settings.ini");
    return s;
  }();
  return setup;
}

//! The layer with its base rows read (not timed).
Ref<TLayer> OpenBaseRows(TSetup& s) {
  Ref<ILayer> created = s.Host.Manager->CreateLayer(Variant(std::string(kAlias)));
  Ref<TLayer> layer(dynamic_cast<TLayer*>(created.get()));
  if (layer->GetData()->FieldCount() == 0) layer->Customize(1);
  layer->Customizer()->SetQueryManager(s.Db);
  layer->Open(nullptr, false);
  return layer;
}

//! Rows of the layer that carry the operation, by status.
void Count(TStaticSet& data, int& changed, int& deleted) {
  // Base rows untouched by the operation have a null status and are passed over. The walk moves
  // the data set's cursor and leaves it at the end.
  changed = deleted = 0;
  TField* status = data.FieldByName("UpdateStatus");
  for (data.First(); !data.Eof(); data.Next()) {
    if (status->IsNull()) continue;
    if (status->AsInteger() == 1) ++changed;
    if (status->AsInteger() == 3) ++deleted;
  }
}

// Kept beside the library's own timing because main needs the average of each side to print their
// ratio.
double applySeconds = 0, rawSeconds = 0;
int applyRuns = 0, rawRuns = 0;

void BM_ApplyControllers(benchmark::State& state) {
  TSetup& s = Setup();
  for (auto _ : state) {
    state.PauseTiming();
    Ref<TLayer> layer = OpenBaseRows(s);
    state.ResumeTiming();
    // The clock is read inside the resumed section, so the cost of pausing and resuming stays out
    // of the sum.
    const auto start = std::chrono::steady_clock::now();
    Uapplymodifications::ApplyOperations(Ref<ILayer>(layer), {kOperation});
    const auto stop = std::chrono::steady_clock::now();
    state.PauseTiming();
    int changed = 0, deleted = 0;
    Count(*layer->GetData(), changed, deleted);
    // The record count must still equal kRows: a changed copy overwrites its base row instead of
    // adding one, and a deletion mark leaves its row in the data.
    if (layer->GetData()->RecordCount() != kRows || changed != kChanged || deleted != kDeleted)
      state.SkipWithError("wrong rows");
    state.ResumeTiming();
    applySeconds += std::chrono::duration<double>(stop - start).count();
    ++applyRuns;
  }
}

void BM_RawFetchAndHashJoin(benchmark::State& state) {
  TSetup& s = Setup();
  // Attached once, outside the loop, so connecting is not timed; the transaction and the preparing
  // of the statements are.
  TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
  // The columns the merge copies (the layer's fields of roles 1 to 4 and LayerRef), then the
  // amendment row's identifier and status.
  const std::vector<std::pair<std::string, std::string>> copied = {
      {"Код", "STRFIELD00"},          {"Наименование", "STRFIELD01"}, {"Примечание", "STRFIELD02"},
      {"Метка", "STRFIELD03"},        {"Сумма", "FLOATFIELD00"},      {"Цена", "FLOATFIELD01"},
      {"Количество", "FLOATFIELD02"}, {"Вид", "INTFIELD00"},          {"Номер", "INTFIELD01"},
      {"Порядок", "INTFIELD02"},      {"LayerRef", "LayerRef"}};
  // The select list follows the order of "copied", so column i belongs to targets[i]. The key must
  // stay first, as it is read from column 0, and the identifier comes right after the copied
  // columns, at index 11.
  std::string select = "select ";
  for (const auto& [field, column] : copied) select += column + ", ";
  select +=
      "ID, UpdateStatus from LayerData where LayerRef = ? and UpdateGroupIndex = ? and "
      "UpdateStatus = ?";
  for (auto _ : state) {
    state.PauseTiming();
    Ref<TLayer> layer = OpenBaseRows(s);
    TStaticSet& data = *layer->GetData();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    // The key of every row of the data set, once.
    TSector* key = data.FieldByName("Код")->Sector();
    // Maps each key to the record buffer in the data set itself, so the writes below change the
    // layer's data directly, without moving its cursor. Building the map is part of the timed
    // work. If a key occurred twice, emplace would keep the first record.
    std::unordered_map<std::string, TRecordBuffer> byKey;
    byKey.reserve(static_cast<size_t>(kRows));
    for (TRecordBuffer record : data.AllRecords())
      byKey.emplace(std::string(key->GetBufText(record)), record);
    std::vector<TSector*> targets;
    for (const auto& [field, column] : copied) targets.push_back(data.FieldByName(field)->Sector());
    TSector* id = data.FieldByName("ID")->Sector();
    TSector* status = data.FieldByName("UpdateStatus")->Sector();
    TSector* group = data.FieldByName("UpdateGroupIndex")->Sector();
    TFbTransaction t = a.StartTransaction();
    // One pass per status: 1 for changed copies, 3 for deletion marks. The status written to the
    // record comes from this loop, not from the fetched column.
    for (int code : {1, 3}) {
      TFbStatement st = a.Prepare(t, select);
      st.Bind(t, {Variant(s.LayerId), Variant(kOperation), Variant(code)});
      const std::vector<TFbColumn>& c = st.Columns();
      TFbResultSet rs = st.OpenCursor(t);
      while (rs.FetchNext()) {
        const unsigned char* m = rs.Row();
        const TFbRawValue k = FbRawValue(c[0], m);
        auto found = byKey.find(std::string(k.Text));
        // An amendment row without a base row is skipped, never added, which is why the check
        // after the run needs no record count.
        if (found == byKey.end()) continue;
        TRecordBuffer record = found->second;
        // Only a changed copy replaces the field values, a null clearing the field. A deletion
        // mark keeps the base values and gets just the three writes below.
        if (code == 1)
          for (size_t i = 0; i < copied.size(); ++i) {
            const TFbRawValue v = FbRawValue(c[i], m);
            switch (v.Kind) {
              case TFbValueKind::Null:
                targets[i]->BufClear(record);
                break;
              case TFbValueKind::Float:
                targets[i]->SetBufFloat(record, v.Float);
                break;
              case TFbValueKind::Text:
                targets[i]->SetBufString(record, v.Text);
                break;
              default:
                targets[i]->SetBufInteger(record, v.Int);
                break;
            }
          }
        // The record takes the identifier of the amendment row in place of the base row's own.
        id->SetBufInteger(record, FbRawValue(c[copied.size()], m).Int);
        status->SetBufInteger(record, code);
        group->SetBufInteger(record, kOperation);
      }
      rs.Close();
    }
    t.Commit();
    const auto stop = std::chrono::steady_clock::now();
    state.PauseTiming();
    int changed = 0, deleted = 0;
    Count(data, changed, deleted);
    if (changed != kChanged || deleted != kDeleted) state.SkipWithError("wrong rows");
    state.ResumeTiming();
    rawSeconds += std::chrono::duration<double>(stop - start).count();
    ++rawRuns;
  }
}

// A fixed number of iterations spares the library's trial rounds, each of which would read the
// 100,000 base rows again untimed.
BENCHMARK(BM_ApplyControllers)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RawFetchAndHashJoin)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Checked before Setup, so a mistyped flag ends the program before the database is built.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup();  // the rows and the host are made before anything is timed
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A filter on the command line can leave one side without runs, and then there is no ratio to
  // print. With 3.0 s over 5 runs against 1.5 s over 5, it is 0.6 / 0.3 = 2.00. The aim is only
  // printed: missing it does not change the exit code.
  if (applyRuns && rawRuns)
    std::printf(
        "apply one operation of %d changed copies and %d deletion marks to %d base rows: three "
        "apply controllers / raw fetch and hash join = %.2f (aim: at most 3.00)\n",
        kChanged, kDeleted, kRows, (applySeconds / applyRuns) / (rawSeconds / rawRuns));
  return 0;
}
