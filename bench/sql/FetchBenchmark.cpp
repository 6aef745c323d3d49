// Fetching 100,000 rows of 10 columns from one select: into a data set through the query
// manager, against a raw client-library loop that copies the same values into plain rows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/sql/FbClient.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

// The same count fills the table, checks both results and scales the items processed, so changing
// it here keeps the two sides comparable.
constexpr int kRows = 100000;
// The raw loop reads columns by their position in this list (ID is 0, KIND 4, TAG 9), so
// reordering it means changing the indexes in BM_RawClientLoop too.
const char* const kSelect =
    "select ID, NAME, CODE, NOTE, KIND, AMOUNT, PRICE, QTY, CREATED, TAG from BenchRows";

TTestDatabase& Database() {
  // The initializer runs once, on the first call; later calls get the same database, which lives
  // until the process exits.
  static std::unique_ptr<TTestDatabase> db = [] {
    auto d = std::make_unique<TTestDatabase>();
    TFbAttachment a = TFbAttachment::Attach(d->Path());
    TFbTransaction t = a.StartTransaction();
    a.ExecuteImmediate(
        t,
        "create table BenchRows (ID integer not null primary key, NAME varchar(60), "
        "CODE varchar(20), NOTE varchar(120), KIND integer, AMOUNT double precision, "
        "PRICE numeric(18,2), QTY bigint, CREATED timestamp, TAG varchar(10))");
    // The table has to be committed before the block that fills it is prepared in the second
    // transaction.
    t.Commit();
    TFbTransaction f = a.StartTransaction();
    // The rows are made on the server in one statement, with i from 0 to kRows - 1. For i = 250
    // the row gets KIND 5, AMOUNT 375, PRICE 2.50 and QTY 250000.
    a.ExecuteImmediate(
        f, "execute block as declare i integer = 0; begin while (i < " + std::to_string(kRows) +
               ") do begin insert into BenchRows values (:i, 'Наименование строки ' || :i, "
               "'КОД-' || :i, 'Примечание к строке номер ' || :i || ' для проверки', mod(:i, 7), "
               ":i * 1.5, :i / 100.0, :i * 1000, current_timestamp, 'тег'); i = i + 1; end end");
    f.Commit();
    a.Detach();
    return d;
  }();
  return *db;
}

// Both benchmarks add their own stopwatch readings here, and main divides them by the run counts
// once everything has finished.
double dataSetSeconds = 0, rawSeconds = 0;
int dataSetRuns = 0, rawRuns = 0;

void BM_FetchIntoDataSet(benchmark::State& state) {
  // Connecting stays outside the loop, so neither the library's timing nor the stopwatch counts
  // it.
  Ref<TQueryManager> qm = Database().Connect();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Ref<TStaticSet> set = qm->OpenQuery(kSelect);
    // The stopwatch ends before the count check and before the set goes out of scope, so only
    // OpenQuery enters the printed ratio.
    const auto stop = std::chrono::steady_clock::now();
    if (set->RecordCount() != kRows) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(set.get());
    dataSetSeconds += std::chrono::duration<double>(stop - start).count();
    ++dataSetRuns;
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

//! The baseline's row: the same values, copied out of the client library's messages.
struct TPlainRow {
  int32_t Id, Kind;
  std::string Name, Code, Note, Tag;
  double Amount, Created;
  // Price keeps the scaled integer of numeric(18,2) as the message holds it: 2.50 is stored as
  // 250.
  int64_t Price, Qty;
  // One bit per column in select order; the ten columns fit in the sixteen bits.
  uint16_t Nulls;
};

void BM_RawClientLoop(benchmark::State& state) {
  TFbAttachment a = TFbAttachment::Attach(Database().Path());
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Transaction start, prepare, cursor and commit are all inside the measured span, so the
    // baseline pays for the whole query and not for the fetch alone.
    TFbTransaction t = a.StartTransaction();
    TFbStatement st = a.Prepare(t, kSelect);
    st.Bind(t, {});
    const std::vector<TFbColumn>& c = st.Columns();
    TFbResultSet rs = st.OpenCursor(t);
    std::vector<TPlainRow> rows;
    while (rs.FetchNext()) {
      const unsigned char* m = rs.Row();
      TPlainRow r;
      r.Nulls = 0;
      // A non-zero short at NullOffset marks a null. A null in column 9 alone would give Nulls =
      // 512.
      for (size_t i = 0; i < c.size(); ++i)
        if (*reinterpret_cast<const short*>(m + c[i].NullOffset)) r.Nulls |= 1u << i;
      auto text = [&](int i) {
        // A varchar lies in the message as a two-byte length followed by that many bytes, with no
        // terminator to rely on. The memcpy makes no demand on the alignment of the offset.
        uint16_t len;
        std::memcpy(&len, m + c[i].Offset, 2);
        return std::string(reinterpret_cast<const char*>(m + c[i].Offset + 2), len);
      };
      std::memcpy(&r.Id, m + c[0].Offset, 4);
      r.Name = text(1);
      r.Code = text(2);
      r.Note = text(3);
      std::memcpy(&r.Kind, m + c[4].Offset, 4);
      std::memcpy(&r.Amount, m + c[5].Offset, 8);
      std::memcpy(&r.Price, m + c[6].Offset, 8);
      std::memcpy(&r.Qty, m + c[7].Offset, 8);
      // A timestamp is two 32-bit integers: the day, and the time in ten-thousandths of a second,
      // 864,000,000 to a day. Noon is 432,000,000 and adds 0.5 to the day number.
      int32_t ts[2];
      std::memcpy(ts, m + c[8].Offset, 8);
      r.Created = ts[0] + ts[1] / 864000000.0;
      r.Tag = text(9);
      rows.push_back(std::move(r));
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

// Fixed iteration counts give both sides the same number of runs to average.
BENCHMARK(BM_FetchIntoDataSet)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_RawClientLoop)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Database();  // the rows are made before anything is timed
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A benchmark filter on the command line can leave one side out; its run count is then zero and
  // no ratio can be formed.
  if (dataSetRuns && rawRuns) {
    const double ratio = (dataSetSeconds / dataSetRuns) / (rawSeconds / rawRuns);
    std::printf(
        "fetch %d rows x 10 columns: data set / raw client loop = %.2f (aim: at most 1.50)\n",
        kRows, ratio);
  }
  return 0;
}
