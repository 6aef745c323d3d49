// The administrator's merge of competing requests: 200 requests of 100 changes each (20,000
// changes, every changed record changed by two requests) with 5 changed fields per change
// (100,000 field changes) over a handbook of 50,000 rows. The layer side opens the handbook, reads
// the changes of the 200 requests (16 a query), marks the first request of each pair as the
// primary change and merges (`MergePendingChanges`); the baseline is one hand-written SQL join
// giving the same 20,000 rows (the stored record with the new values of its changed fields) read
// with the client library into plain rows. Both are timed in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "handbooks/requests/RequestLoading.h"
#include "host/HostSession.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/Database.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

using namespace Urequestloading;

constexpr int kRows = 50000;
constexpr int kRequests = 200;
constexpr int kChangesPerRequest = 100;
// The alias is also written into every change and field-change row, in STRFIELD00, and the join
// picks the change rows by it.
constexpr const char* kBook = "Бенч.Заявки.Справочник";
// The order matters: `BM_RawJoin` pairs entry i with entry i of its `columns`, so a field moved
// here has to move there too.
const char* const kFields[] = {"Наименование", "Адрес", "Телефон", "Примечание", "Группа"};

// Members are destroyed in reverse order, so the host goes before the database it was started on.
struct TSetup {
  std::unique_ptr<TTestDatabase> Database;
  Uhostsession::THost Host;
  int Book = 0, Changes = 0, Fields = 0;
  std::vector<TNCIRequestID> Requests;
};

// The ids of the request layers are known only to the database, as `Setup` does not add those
// layers itself; they are looked up once and then spliced or bound into the SQL.
int LayerOf(TQueryManager& db, const char* alias) {
  TSqlParams p;
  p.SetParam("a", Variant(std::string(alias)));
  return db.OpenQuery("select ID from Layers where Alias = @a", p)->Fields(0)->AsInteger();
}

// The local static is built by the first call, which `main` makes before the benchmarks run; later
// calls return the same object, so both benchmarks work on the same rows.
TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    Udatabase::WriteDemoMetadata(s.Database->Path());
    Ref<TQueryManager> db = s.Database->Connect();
    TMetadataBuilder builder(*db);
    s.Book = builder.AddLayer(kBook, "Справочник для замера");
    TFieldSpec code = FieldSpec("Код", "STRFIELD00", 3, 1);
    code.NaturalKey = 1;
    builder.AddField(s.Book, code);
    builder.AddField(s.Book, FieldSpec("Наименование", "STRFIELD01", 3, 2));
    builder.AddField(s.Book, FieldSpec("Адрес", "STRFIELD02", 3, 2));
    builder.AddField(s.Book, FieldSpec("Телефон", "STRFIELD03", 3, 2));
    builder.AddField(s.Book, FieldSpec("Примечание", "STRFIELD04", 3, 2));
    // The only changed field kept in an integer column. In change and field-change rows the same
    // INTFIELD00 holds the request number instead, so what it means depends on LayerRef.
    builder.AddField(s.Book, FieldSpec("Группа", "INTFIELD00", 1, 2));
    s.Changes = LayerOf(*db, Urequestmodel::kChangesAlias);
    s.Fields = LayerOf(*db, Urequestmodel::kFieldChangesAlias);
    {
      // Requests 2k and 2k+1 both change the records 100k .. 100k+99. The field-change rows keep
      // the changed record's key in NaturalKey too, so that the join below uses the index.
      TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
      TFbTransaction t = a.StartTransaction();
      const std::string book = std::to_string(s.Book), changes = std::to_string(s.Changes),
                        fields = std::to_string(s.Fields);
      // Record i has the key 'К' || i in both STRFIELD00 and NaturalKey, the latter being what the
      // join matches. Record 123, for example, becomes К123, "Организация 123", "Улица 123",
      // 555-123 and group 3.
      a.ExecuteImmediate(
          t, "execute block as declare i integer = 0; begin while (i < " + std::to_string(kRows) +
                 ") do begin insert into LayerData (ID, LayerRef, STRFIELD00, NaturalKey, "
                 "STRFIELD01, STRFIELD02, STRFIELD03, STRFIELD04, INTFIELD00) values "
                 "(gen_id(G_Shared, 1), " +
                 book +
                 ", 'К' || :i, 'К' || :i, 'Организация ' || :i, 'Улица ' || :i, '555-' || :i, "
                 "'', mod(:i, 10)); i = i + 1; end end");
      // Integer division gives both requests of a pair the same keys: for r = 7 and j = 5 the key
      // is К305 (3 * 100 + 5), as it is for r = 6. The literal 100 has to equal
      // `kChangesPerRequest`, or the pairs' ranges would overlap or leave gaps. The last key is
      // К9999, so only the first 10,000 records are changed. Selecting from the one-row
      // rdb$database five times yields one field-change row per field.
      a.ExecuteImmediate(
          t,
          "execute block as declare r integer = 0; declare j integer; declare k varchar(20); "
          "begin while (r < " +
              std::to_string(kRequests) + ") do begin j = 0; while (j < " +
              std::to_string(kChangesPerRequest) +
              ") do begin k = 'К' || ((r / 2) * 100 + j); "
              "insert into LayerData (ID, LayerRef, FacialAccCls, INTFIELD00, STRFIELD00, "
              "STRFIELD01, INTFIELD01, INTFIELD02, INTFIELD03) values (gen_id(G_Shared, 1), " +
              changes + ", 1000 + :r, :r, '" + kBook +
              "', :k, 2, 0, 0); "
              "insert into LayerData (ID, LayerRef, FacialAccCls, INTFIELD00, STRFIELD00, "
              "STRFIELD01, NaturalKey, STRFIELD04, STRFIELD05, INTFIELD01) select "
              "gen_id(G_Shared, 1), " +
              fields + ", 1000 + :r, :r, '" + kBook +
              "', :k, :k, n.F, n.F || ' ' || :r, 2 from (select 'Наименование' F from "
              "rdb$database union all select 'Адрес' from rdb$database union all select "
              "'Телефон' from rdb$database union all select 'Примечание' from rdb$database "
              "union all select 'Группа' from rdb$database) n; "
              "j = j + 1; end r = r + 1; end end");
      // The update below runs on the other connection, which sees these rows only once they are
      // committed.
      t.Commit();
      a.Detach();
    }
    // The request of a field change of "Группа" is a number: its new value is the request.
    db->ExecQuery(
        "update LayerData set STRFIELD05 = cast(INTFIELD00 as varchar(20)) where "
        "LayerRef = " +
        std::to_string(s.Fields) + " and STRFIELD04 = 'Группа'");
    // The indexes' statistics after the bulk load, so that the join below gets its best plan.
    for (const char* index : {"LayerData_LayerRef", "LayerData_NaturalKey"})
      db->ExecQuery(std::string("set statistics index ") + index);
    s.Host = Uhostsession::Start(db, s.Database->Folder() + "/settings.ini");
    // Each pair repeats what the bulk load wrote: request 7 has 1007 in FacialAccCls and 7 in
    // INTFIELD00.
    for (int r = 0; r < kRequests; ++r) s.Requests.emplace_back(Variant(1000 + r), r);
    return s;
  }();
  return setup;
}

// The whole loop body is timed: opening the book, reading the changes, marking them, merging and
// counting. Each iteration creates its own book layer, so the second merge does not start from the
// result of the first.
void BM_AdministratorMerge(benchmark::State& state) {
  TSetup& s = Setup();
  for (auto _ : state) {
    Ref<ILayer> book = s.Host.Manager->CreateLayer(Variant(std::string(kBook)));
    dynamic_cast<TLayer&>(*book).Open();
    Ref<ILayer> changes, fields;
    LoadRequestsChanges(s.Requests, ltChanges, nullptr, fields, changes);
    // The field has to be there before it is looked up by name below.
    Urequestmodel::EnsureDataFields(changes, {{"ТипИзменений", 1, 0}});
    TStaticSet& source = *changes->GetData();
    TField* kind = source.FieldByName("ТипИзменений");
    TField* request = source.FieldByName("НомерЗаявки");
    for (TRecordBuffer record : source.AllRecords()) {
      // `request` belongs to the set and not to a record; the scope makes it read this record for
      // the length of the loop body.
      TRecordReadScope read(source, record);
      // Even requests get 1 and odd ones 2, so the two changes of a record never carry the same
      // mark: for К305 request 6 has 1 and request 7 has 2. The value goes straight into the
      // record's buffer, without Edit and Post.
      kind->Sector()->SetBufVariant(record, Variant(request->AsInteger() % 2 == 0 ? 1 : 2));
    }
    MergePendingChanges(book, changes, "");
    TStaticSet& data = *book->GetData();
    // The count has to include rows that a filter would hide.
    data.SetFiltered(false);
    // One row is expected per change, not per changed record: 200 * 100 = 20,000 rows for 10,000
    // records.
    if (data.RecordCount() != kRequests * kChangesPerRequest)
      state.SkipWithError("wrong row count");
  }
}

// The SQL text is built once, outside the loop; each iteration times the transaction, the prepare,
// the fetch and the copying of the rows.
void BM_RawJoin(benchmark::State& state) {
  TSetup& s = Setup();
  TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
  std::string sql = "select c.ID, c.FacialAccCls, c.INTFIELD00, c.STRFIELD01, d.ID, d.STRFIELD00";
  std::string joins;
  // The group is cast to text because `coalesce` pairs it with STRFIELD05, which holds new values
  // as text.
  const char* columns[] = {"d.STRFIELD01", "d.STRFIELD02", "d.STRFIELD03", "d.STRFIELD04",
                           "cast(d.INTFIELD00 as varchar(20))"};
  // A left join per field keeps the change when that field was not changed, and `coalesce` then
  // falls back to the stored value. Matching the request number as well matters: without it both
  // requests of a pair would match in each of the five joins, giving 32 rows per change.
  for (int i = 0; i < 5; ++i) {
    const std::string f = "f" + std::to_string(i);
    sql += ", coalesce(" + f + ".STRFIELD05, " + columns[i] + ")";
    joins += " left join LayerData " + f + " on " + f + ".LayerRef = ? and " + f +
             ".NaturalKey = c.STRFIELD01 and " + f + ".INTFIELD00 = c.INTFIELD00 and " + f +
             ".STRFIELD04 = '" + kFields[i] + "'";
  }
  // Placeholders are bound by position in the text: the book's layer, five times the field-change
  // layer, the change layer, then the alias. The values bound below follow that order.
  sql +=
      " from LayerData c left join LayerData d on d.LayerRef = ? and d.NaturalKey = "
      "c.STRFIELD01" +
      joins + " where c.LayerRef = ? and c.STRFIELD00 = ?";
  for (auto _ : state) {
    int rows = 0;
    {
      TFbTransaction t = a.StartTransaction();
      TFbStatement st = a.Prepare(t, sql);
      const std::vector<TFbColumn>& c = st.Columns();
      std::vector<Variant> values = {Variant(s.Book)};
      for (int i = 0; i < 5; ++i) values.push_back(Variant(s.Fields));
      values.push_back(Variant(s.Changes));
      values.push_back(Variant(std::string(kBook)));
      st.Bind(t, values);
      TFbResultSet rs = st.OpenCursor(t);
      std::vector<std::vector<Variant>> copied;
      while (rs.FetchNext()) {
        // The row is turned into variants before the next fetch, so `copied` does not depend on
        // the cursor's buffer.
        const unsigned char* m = rs.Row();
        std::vector<Variant> row;
        row.reserve(c.size());
        for (const TFbColumn& column : c) {
          const TFbRawValue v = FbRawValue(column, m);
          // Integers, currency and booleans all go in as the raw integer, with no scaling here.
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
      // The cursor is closed before its transaction commits.
      rs.Close();
      rows = static_cast<int>(copied.size());
      // Keeps the compiler from dropping the copied rows as unused.
      benchmark::DoNotOptimize(copied.data());
      t.Commit();
    }
    if (rows != kRequests * kChangesPerRequest) state.SkipWithError("wrong row count");
  }
}

// The fixed iteration count becomes part of the reported name, as "/iterations:2"; `main` looks
// the times up by that name, so the two have to change together.
BENCHMARK(BM_AdministratorMerge)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RawJoin)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup();  // the rows and the host are made before anything is timed
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // A benchmark left out by a command-line filter has no entry here, and then no ratio is printed.
  const auto layer = reporter.times.find("BM_AdministratorMerge/iterations:2"),
             raw = reporter.times.find("BM_RawJoin/iterations:2");
  if (layer != reporter.times.end() && raw != reporter.times.end() && raw->second > 0) {
    // Both benchmarks report in milliseconds, so the quotient has no unit: 300 ms against 150 ms
    // would print 2.00. It is only printed and does not affect the exit code.
    const double ratio = layer->second / raw->second;
    std::printf(
        "administrator's merge of %d requests (%d changes, %d field changes) over %d rows / one "
        "SQL join read with the client = %.2f (aim: at most 3)\n",
        kRequests, kRequests * kChangesPerRequest, kRequests * kChangesPerRequest * 5, kRows,
        ratio);
  }
  return 0;
}
