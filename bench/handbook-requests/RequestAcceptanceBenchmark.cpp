// Choosing and accepting the changes of a request into a reference book of 10,000 and of 100,000
// rows: 5,000 resulting changes (3,000 new names, 1,000 new codes, 1,000 codes deleted) are chosen
// through the administrator's view (each record's head ticked), accepted into the book and saved
// in one save, whose natural-key check reads the rows of the written keys. The baseline runs the
// same updates, inserts and deletes on a second book of the same rows with the client library:
// three prepared statements in one transaction, the rows' IDs known beforehand as the layer knows
// them, the book's codes kept unique by a unique index over them. Both are timed in the same run;
// building the view and opening the book are not timed. The same number of changes over a book
// ten times larger shows whether the save's cost grows with the book.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/ThreadClock.h"
#include "handbooks/requests/RequestAcceptance.h"
#include "handbooks/requests/RequestAdministration.h"
#include "handbooks/requests/RequestModel.h"
#include "host/HostSession.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"
#include "platform/sql/Database.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

constexpr int kSizes[] = {10000, 100000};
constexpr int kModified = 3000, kInserted = 1000, kDeleted = 1000;

//! A book of one size, its twin for the baseline and the request that changes the book.
struct TBooks {
  int Rows = 0;
  int Request = 0;
  std::string BookAlias, TwinAlias;
  int Book = 0, Twin = 0;
};

struct TSetup {
  std::unique_ptr<TTestDatabase> Database;
  Ref<TQueryManager> Db;
  std::unique_ptr<TMetadataBuilder> Builder;
  Uhostsession::THost Host;
  std::map<int, TBooks> Books;  // by the number of rows
};

int LayerOf(TQueryManager& db, const char* alias) {
  TSqlParams p;
  p.SetParam("a", Variant(std::string(alias)));
  return db.OpenQuery("select ID from Layers where Alias = @a", p)->Fields(0)->AsInteger();
}

int AddBook(TMetadataBuilder& builder, const std::string& alias) {
  const int book = builder.AddLayer(alias, "Справочник для замера");
  TFieldSpec code = FieldSpec("Код", "STRFIELD00", 3, 1);
  code.NaturalKey = 1;
  builder.AddField(book, code);
  builder.AddField(book, FieldSpec("Наименование", "STRFIELD01", 3, 2));
  return book;
}

//! Runs one "execute block" whose loop body is `body` for i from 0 to below `count`.
void Loop(TFbAttachment& a, TFbTransaction& t, int count, const std::string& body) {
  a.ExecuteImmediate(t, "execute block as declare i integer = 0; begin while (i < " +
                            std::to_string(count) + ") do begin " + body + " i = i + 1; end end");
}

//! Writes a book of `rows` rows, its twin with the unique index over its codes, and request
//! `request` of the changes of the book.
TBooks MakeBooks(TSetup& s, int rows, int request) {
  TBooks b;
  b.Rows = rows;
  b.Request = request;
  b.BookAlias = "Бенч.Принятие.Справочник." + std::to_string(rows);
  b.TwinAlias = "Бенч.Принятие.Двойник." + std::to_string(rows);
  b.Book = AddBook(*s.Builder, b.BookAlias);
  b.Twin = AddBook(*s.Builder, b.TwinAlias);
  const int header = LayerOf(*s.Db, Urequestmodel::kHeaderAlias);
  const int changes = LayerOf(*s.Db, Urequestmodel::kChangesAlias);
  const int fields = LayerOf(*s.Db, Urequestmodel::kFieldChangesAlias);
  TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
  {
    // The twin's codes are unique as a table's key columns under a unique index: the server
    // refuses a duplicate with every write of the baseline.
    TFbTransaction t = a.StartTransaction();
    a.ExecuteImmediate(t, "create unique index BenchTwinCodes" + std::to_string(rows) +
                              " on LayerData computed by (case when LayerRef = " +
                              std::to_string(b.Twin) + " then STRFIELD00 end)");
    t.Commit();
  }
  TFbTransaction t = a.StartTransaction();
  for (int book : {b.Book, b.Twin})
    Loop(a, t, rows,
         "insert into LayerData (ID, LayerRef, STRFIELD00, NaturalKey, STRFIELD01) values "
         "(gen_id(G_Shared, 1), " +
             std::to_string(book) + ", 'К' || :i, '\"К' || :i || '\"', 'Организация ' || :i);");
  const std::string number = std::to_string(request), alias = "'" + b.BookAlias + "'";
  a.ExecuteImmediate(t,
                     "insert into LayerData (ID, LayerRef, INTFIELD00, STRFIELD00) values "
                     "(gen_id(G_Shared, 1), " +
                         std::to_string(header) + ", " + number + ", " + alias + ")");
  // The change of record K<i>: status s, and its field change of "Наименование".
  auto change = [&](int from, int count, int status, const std::string& value,
                    const std::string& old) {
    const std::string key = "'\"К' || (:i + " + std::to_string(from) + ") || '\"'";
    Loop(a, t, count,
         "insert into LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, "
         "INTFIELD02, INTFIELD03) values (gen_id(G_Shared, 1), " +
             std::to_string(changes) + ", " + number + ", " + alias + ", " + key + ", " +
             std::to_string(status) +
             ", 0, 0); insert into LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, "
             "STRFIELD01, STRFIELD04, STRFIELD05, STRFIELD06, INTFIELD01) values "
             "(gen_id(G_Shared, 1), " +
             std::to_string(fields) + ", " + number + ", " + alias + ", " + key +
             ", 'Наименование', " + value + ", " + old + ", " + std::to_string(status) + ");");
  };
  change(0, kModified, Urequestmodel::csModified, "'Новое ' || :i", "'Организация ' || :i");
  change(rows, kInserted, Urequestmodel::csInserted, "'Новая организация ' || :i", "null");
  Loop(a, t, kInserted,
       "insert into LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, STRFIELD04, "
       "STRFIELD05, INTFIELD01) values (gen_id(G_Shared, 1), " +
           std::to_string(fields) + ", " + number + ", " + alias + ", '\"К' || (:i + " +
           std::to_string(rows) + ") || '\"', 'Код', 'К' || (:i + " + std::to_string(rows) +
           "), 3);");
  change(kModified, kDeleted, Urequestmodel::csDeleted, "null",
         "'Организация ' || (:i + " + std::to_string(kModified) + ")");
  t.Commit();
  a.Detach();
  return b;
}

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    Udatabase::WriteDemoMetadata(s.Database->Path());
    s.Db = s.Database->Connect();
    s.Builder = std::make_unique<TMetadataBuilder>(*s.Db);
    int request = 0;
    for (int rows : kSizes) s.Books[rows] = MakeBooks(s, rows, ++request);
    s.Host = Uhostsession::Start(s.Db, s.Database->Folder() + "/settings.ini");
    return s;
  }();
  return setup;
}

//! The times of one side at one book size.
struct TTimes {
  double Seconds = 0;
  // Processor time of the thread beside the wall clock: the machine is shared.
  double Cpu = 0;
  int Runs = 0;
};
std::map<int, TTimes> layerTimes, rawTimes;  // by the book's rows

int Count(TSetup& s, const std::string& where, int book) {
  TSqlParams p;
  p.SetParam("b", book);
  return s.Db->OpenQuery("select count(*) from LayerData where LayerRef = @b and " + where, p)
      ->Fields(0)
      ->AsInteger();
}

//! Whether a book holds what the acceptance leaves: the rows, new names and new codes.
bool Accepted(TSetup& s, const TBooks& b, int book) {
  return Count(s, "1 = 1", book) == b.Rows + kInserted - kDeleted &&
         Count(s, "STRFIELD01 starting with 'Новое '", book) == kModified &&
         Count(s, "STRFIELD01 starting with 'Новая организация '", book) == kInserted;
}

void BM_ChooseAndAccept(benchmark::State& state) {
  TSetup& s = Setup();
  const TBooks& b = s.Books.at(static_cast<int>(state.range(0)));
  TTimes& times = layerTimes[b.Rows];
  for (auto _ : state) {
    state.PauseTiming();
    Ref<ILayer> headers =
        s.Host.Manager->CreateLayer(Variant(std::string(Urequestmodel::kHeaderAlias)));
    Ref<IVariables> context = CoVariables::Create();
    context->SetValue("$Layer.НомерЗаявки", Variant(b.Request));
    dynamic_cast<TLayer&>(*headers).Open(Ref<IInterface>(context), false);
    Ref<ILayer> changes = Urequestadministration::AdministratorChanges(headers);
    Ref<ILayer> view = Urequestadministration::OpenAdministratorBook(b.BookAlias, changes);
    Ref<ILayer> book = s.Host.Manager->CreateLayer(Variant(b.BookAlias));
    dynamic_cast<TLayer&>(*book).Open();
    book->GetContextParams()->SetValue(Urequestmodel::kHistoryParam,
                                       Variant(Ref<IInterface>(changes)));
    TStaticSet& rows = *view->GetData();
    rows.SetFiltered(false);
    std::vector<TRecordHandle> heads;
    for (rows.First(); !rows.Eof(); rows.Next())
      if (rows.FieldByName("НомерЗаявки")->IsNull() &&
          rows.FieldByName("FacialAccClsAdm")->IsNull())
        heads.push_back(rows.GetBookmark());
    if (heads.size() != static_cast<size_t>(kModified + kInserted + kDeleted))
      state.SkipWithError("the view does not show every changed record once");
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const double cpu = ThreadCpuSeconds();
    Urequestadministration::ChooseChanges(view, changes, heads, true);
    MakeRef<Urequestacceptance::TApplayRequests>()->Perform(
        TParamValues::Create({{"Слой", Ref<IInterface>(book)}}));
    dynamic_cast<TLayer&>(*book).Save();
    const auto stop = std::chrono::steady_clock::now();
    times.Cpu += ThreadCpuSeconds() - cpu;
    state.PauseTiming();
    if (!Accepted(s, b, b.Book)) state.SkipWithError("the book does not hold the accepted changes");
    state.ResumeTiming();
    times.Seconds += std::chrono::duration<double>(stop - start).count();
    ++times.Runs;
  }
  state.SetItemsProcessed(state.iterations() * (kModified + kInserted + kDeleted));
}

void BM_RawPreparedStatements(benchmark::State& state) {
  TSetup& s = Setup();
  const TBooks& b = s.Books.at(static_cast<int>(state.range(0)));
  TTimes& times = rawTimes[b.Rows];
  for (auto _ : state) {
    state.PauseTiming();
    // The IDs of the rows to change, known as the layer knows them.
    std::vector<Variant> ids;
    {
      TSqlParams p;
      p.SetParam("b", b.Twin);
      Ref<TStaticSet> rows = s.Db->OpenQuery(
          "select ID, STRFIELD00 from LayerData where LayerRef = @b order by ID", p);
      for (rows->First(); !rows->Eof(); rows->Next()) ids.push_back(rows->Fields(0)->Value());
    }
    TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const double cpu = ThreadCpuSeconds();
    TFbTransaction t = a.StartTransaction();
    TFbStatement update =
        a.Prepare(t, "update LayerData set STRFIELD01 = ? where ID = ? and LayerRef = ?");
    TFbStatement insert =
        a.Prepare(t,
                  "insert into LayerData (ID, LayerRef, STRFIELD00, NaturalKey, STRFIELD01) values "
                  "(gen_id(G_Shared, 1), ?, ?, ?, ?)");
    TFbStatement remove = a.Prepare(t, "delete from LayerData where ID = ? and LayerRef = ?");
    for (int i = 0; i < kModified; ++i) {
      update.Bind(t, {Variant("Новое " + std::to_string(i)), ids[i], Variant(b.Twin)});
      update.Execute(t);
    }
    for (int i = 0; i < kInserted; ++i) {
      const std::string code = "К" + std::to_string(b.Rows + i);
      insert.Bind(t, {Variant(b.Twin), Variant(code), Variant("\"" + code + "\""),
                      Variant("Новая организация " + std::to_string(i))});
      insert.Execute(t);
    }
    for (int i = kModified; i < kModified + kDeleted; ++i) {
      remove.Bind(t, {ids[i], Variant(b.Twin)});
      remove.Execute(t);
    }
    t.Commit();
    const auto stop = std::chrono::steady_clock::now();
    times.Cpu += ThreadCpuSeconds() - cpu;
    state.PauseTiming();
    a.Detach();
    if (!Accepted(s, b, b.Twin)) state.SkipWithError("the twin book does not hold the changes");
    state.ResumeTiming();
    times.Seconds += std::chrono::duration<double>(stop - start).count();
    ++times.Runs;
  }
  state.SetItemsProcessed(state.iterations() * (kModified + kInserted + kDeleted));
}

// One run each: the acceptance changes the book it runs on.
BENCHMARK(BM_ChooseAndAccept)
    ->Arg(kSizes[0])
    ->Arg(kSizes[1])
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_RawPreparedStatements)
    ->Arg(kSizes[0])
    ->Arg(kSizes[1])
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup();  // the books and the request are made before anything is timed
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const int rows : kSizes) {
    const TTimes& layer = layerTimes[rows];
    const TTimes& raw = rawTimes[rows];
    if (!layer.Runs || !raw.Runs) continue;
    const double wall = layer.Seconds / layer.Runs, rawWall = raw.Seconds / raw.Runs;
    const double cpu = layer.Cpu / layer.Runs, rawCpu = raw.Cpu / raw.Runs;
    std::printf(
        "choose and accept %d resulting changes over a book of %d rows: choice, acceptance and "
        "the book's save / raw prepared updates, inserts and deletes under a unique index = %.2f "
        "(aim: at most 3.00)\n",
        kModified + kInserted + kDeleted, rows, wall / rawWall);
    std::printf("wall %.3f s against %.3f s; processor time %.3f s against %.3f s, ratio %.2f\n",
                wall, rawWall, cpu, rawCpu, cpu / rawCpu);
  }
  const TTimes &small = layerTimes[kSizes[0]], &large = layerTimes[kSizes[1]];
  if (small.Runs && large.Runs)
    std::printf(
        "the same changes over a book of %d rows / over a book of %d rows = %.2f (processor "
        "time %.2f; aim: about 1, the save's cost does not grow with the book)\n",
        kSizes[1], kSizes[0], (large.Seconds / large.Runs) / (small.Seconds / small.Runs),
        (large.Cpu / large.Runs) / (small.Cpu / small.Runs));
  std::fflush(stdout);  // the figures stand whatever the teardown of the books meets
  return 0;
}
