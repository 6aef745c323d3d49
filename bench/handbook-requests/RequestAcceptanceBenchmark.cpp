// Choosing and accepting the changes of a request into a reference book of 10,000 and of 100,000
// rows: 5,000 resulting changes (3,000 new names, 1,000 new codes, 1,000 codes deleted) are chosen
// through the administrator's view (each record's head ticked), accepted into the book and saved
// in one save, whose natural-key check reads the rows of the written keys. The baseline runs the
// same updates, inserts and deletes on a second book of the same rows with the client library:
// three prepared statements in one transaction, the rows' IDs known beforehand as the layer knows
// them, the book's codes kept unique by a unique index over them. Both are timed in the same run;
// building the view and opening the book are not timed. The same number of changes over a book
// ten times larger shows whether the save's cost grows with the book. The lower bound of the
// book's save runs the raw writes on a third copy after one indexed read of the rows of each
// written key, as the save's natural-key check reads them. The books hold the key texts the
// program's key query stores, and the request's changes name their records by those keys.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/ThreadClock.h"
#include "handbooks/requests/RequestAcceptance.h"
#include "handbooks/requests/RequestAdministration.h"
#include "handbooks/requests/RequestModel.h"
#include "host/HostSession.h"
#include "layer-data/NaturalKeys.h"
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
  std::string BookAlias, TwinAlias, FloorAlias;
  int Book = 0, Twin = 0, Floor = 0;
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

//! Writes the book's rows K0 … K<rows - 1>, each with the key text the program's key query gives
//! a code (Unaturalkeys::QuoteKeyPart, the part of a text key field).
void WriteBook(TSetup& s, int book, int rows) {
  TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
  TFbTransaction t = a.StartTransaction();
  TFbStatement insert =
      a.Prepare(t,
                "insert into LayerData (ID, LayerRef, STRFIELD00, NaturalKey, STRFIELD01) values "
                "(gen_id(G_Shared, 1), ?, ?, ?, ?)");
  for (int i = 0; i < rows; ++i) {
    const std::string code = "К" + std::to_string(i);
    insert.Bind(t, {Variant(book), Variant(code), Variant(Unaturalkeys::QuoteKeyPart(code)),
                    Variant("Организация " + std::to_string(i))});
    insert.Execute(t);
  }
  t.Commit();
  a.Detach();
}

//! Runs one "execute block" whose loop body is `body` for i from 0 to below `count`.
void Loop(TFbAttachment& a, TFbTransaction& t, int count, const std::string& body) {
  a.ExecuteImmediate(t, "execute block as declare i integer = 0; begin while (i < " +
                            std::to_string(count) + ") do begin " + body + " i = i + 1; end end");
}

//! Writes request `request` of the book: the changes of K0 … K2999 (new names), of K3000 …
//! K3999 (deleted) and of K<rows> … K<rows + 999> (added), each a change row and its field-change
//! rows. A change names its record by the key text the book's save stored for it; an added
//! record's key is its code, which the key text of the program leaves as it is (no blank, no
//! comma), as the check below holds.
void WriteRequest(TSetup& s, const TBooks& b) {
  if (Unaturalkeys::QuoteKeyPart("К" + std::to_string(b.Rows)) != "К" + std::to_string(b.Rows))
    throw std::runtime_error("the added codes' key texts are not the codes");
  const int header = LayerOf(*s.Db, Urequestmodel::kHeaderAlias);
  const int changes = LayerOf(*s.Db, Urequestmodel::kChangesAlias);
  const int fields = LayerOf(*s.Db, Urequestmodel::kFieldChangesAlias);
  const std::string number = std::to_string(b.Request), alias = "'" + b.BookAlias + "'";
  TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
  TFbTransaction t = a.StartTransaction();
  a.ExecuteImmediate(t,
                     "insert into LayerData (ID, LayerRef, INTFIELD00, STRFIELD00) values "
                     "(gen_id(G_Shared, 1), " +
                         std::to_string(header) + ", " + number + ", " + alias + ")");
  // The stored records of codes from `from` to `to` (their number: "n"): a change of status
  // `status` each, and its field change of "Наименование" from the stored name to `value`.
  auto stored = [&](int from, int to, int status, const std::string& value) {
    const std::string rows =
        "(select ID as StoredID, NaturalKey as StoredKey, STRFIELD01 as "
        "StoredName, cast(substring(STRFIELD00 from 2) as integer) as n "
        "from LayerData where LayerRef = " +
        std::to_string(b.Book) + ") where n between " + std::to_string(from) + " and " +
        std::to_string(to);
    a.ExecuteImmediate(t,
                       "insert into LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, "
                       "INTFIELD01, INTFIELD02, INTFIELD03) select gen_id(G_Shared, 1), " +
                           std::to_string(changes) + ", " + number + ", " + alias +
                           ", StoredKey, " + std::to_string(status) + ", 0, 0 from " + rows);
    a.ExecuteImmediate(
        t,
        "insert into LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, STRFIELD04, "
        "STRFIELD05, STRFIELD06, INTFIELD01) select gen_id(G_Shared, 1), " +
            std::to_string(fields) + ", " + number + ", " + alias +
            ", StoredKey, 'Наименование', " + value + ", StoredName, " + std::to_string(status) +
            " from " + rows);
  };
  stored(0, kModified - 1, Urequestmodel::csModified, "'Новое ' || n");
  stored(kModified, kModified + kDeleted - 1, Urequestmodel::csDeleted, "null");
  // The added records: a change each, and the field changes of their code and name.
  const std::string key = "'К' || (:i + " + std::to_string(b.Rows) + ")";
  Loop(a, t, kInserted,
       "insert into LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, INTFIELD01, "
       "INTFIELD02, INTFIELD03) values (gen_id(G_Shared, 1), " +
           std::to_string(changes) + ", " + number + ", " + alias + ", " + key + ", " +
           std::to_string(Urequestmodel::csInserted) +
           ", 0, 0); insert into LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, "
           "STRFIELD04, STRFIELD05, INTFIELD01) values (gen_id(G_Shared, 1), " +
           std::to_string(fields) + ", " + number + ", " + alias + ", " + key +
           ", 'Наименование', 'Новая организация ' || :i, " +
           std::to_string(Urequestmodel::csInserted) +
           "); insert into LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, "
           "STRFIELD04, STRFIELD05, INTFIELD01) values (gen_id(G_Shared, 1), " +
           std::to_string(fields) + ", " + number + ", " + alias + ", " + key + ", 'Код', " + key +
           ", " + std::to_string(Urequestmodel::csInserted) + ");");
  t.Commit();
  a.Detach();
}

//! Describes a book of `rows` rows, its twin and the copy of the lower bound, changed by request
//! `request`.
TBooks DescribeBooks(TSetup& s, int rows, int request) {
  TBooks b;
  b.Rows = rows;
  b.Request = request;
  b.BookAlias = "Бенч.Принятие.Справочник." + std::to_string(rows);
  b.TwinAlias = "Бенч.Принятие.Двойник." + std::to_string(rows);
  b.Book = AddBook(*s.Builder, b.BookAlias);
  b.Twin = AddBook(*s.Builder, b.TwinAlias);
  b.FloorAlias = "Бенч.Принятие.Граница." + std::to_string(rows);
  b.Floor = AddBook(*s.Builder, b.FloorAlias);
  return b;
}

//! Writes the book's rows, its twin with the unique index over its codes, and the request of the
//! changes of the book.
void MakeBooks(TSetup& s, const TBooks& b) {
  WriteBook(s, b.Book, b.Rows);
  TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
  // The twin, and the copy of the lower bound, hold the book's rows as it holds them;
  // their codes are unique as a table's key columns under a unique index: the server refuses a
  // duplicate with every write of the baseline.
  for (const int copy : {b.Twin, b.Floor}) {
    TFbTransaction t = a.StartTransaction();
    a.ExecuteImmediate(t,
                       "insert into LayerData (ID, LayerRef, STRFIELD00, NaturalKey, STRFIELD01) "
                       "select gen_id(G_Shared, 1), " +
                           std::to_string(copy) +
                           ", STRFIELD00, NaturalKey, STRFIELD01 from LayerData where LayerRef "
                           "= " +
                           std::to_string(b.Book) + " order by ID");
    t.Commit();
    t = a.StartTransaction();
    a.ExecuteImmediate(t, "create unique index BenchCodes" + std::to_string(copy) +
                              " on LayerData computed by (case when LayerRef = " +
                              std::to_string(copy) + " then STRFIELD00 end)");
    t.Commit();
  }
  a.Detach();
  WriteRequest(s, b);
}

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    Udatabase::WriteDemoMetadata(s.Database->Path());
    s.Db = s.Database->Connect();
    s.Builder = std::make_unique<TMetadataBuilder>(*s.Db);
    int request = 100;  // past the demo's own requests
    for (int rows : kSizes) s.Books[rows] = DescribeBooks(s, rows, ++request);
    for (const auto& [rows, books] : s.Books) MakeBooks(s, books);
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
std::map<int, TTimes> layerTimes, rawTimes, floorTimes;  // by the book's rows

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

//! The raw client's writes of the same changes into `copy` (the twin, or the copy of the lower
//! bound), timed into `times`; with `keyReads`, first one indexed read of the rows of each
//! written key, as the book's save reads them (the lower bound of that save).
void RawWrites(benchmark::State& state, const TBooks& b, int copy, bool keyReads, TTimes& times) {
  TSetup& s = Setup();
  for (auto _ : state) {
    state.PauseTiming();
    // The IDs of the rows to change by their codes' numbers, known as the layer knows them.
    std::map<int, Variant> ids;
    {
      TSqlParams p;
      p.SetParam("b", copy);
      Ref<TStaticSet> rows =
          s.Db->OpenQuery("select ID, STRFIELD00 from LayerData where LayerRef = @b", p);
      for (rows->First(); !rows->Eof(); rows->Next())
        ids[std::stoi(rows->Fields(1)->AsString().substr(std::string("К").size()))] =
            rows->Fields(0)->Value();
    }
    TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const double cpu = ThreadCpuSeconds();
    TFbTransaction t = a.StartTransaction();
    if (keyReads) {
      TFbStatement read = a.Prepare(
          t, "select ID, STRFIELD00 from LayerData where LayerRef = ? and NaturalKey = ?");
      auto readKey = [&](int number) {
        const std::string code = "К" + std::to_string(number);
        read.Bind(t, {Variant(copy), Variant(Unaturalkeys::QuoteKeyPart(code))});
        TFbResultSet rows = read.OpenCursor(t);
        while (rows.FetchNext()) {
        }
      };
      for (int i = 0; i < kModified; ++i) readKey(i);
      for (int i = 0; i < kInserted; ++i) readKey(b.Rows + i);
    }
    TFbStatement update =
        a.Prepare(t, "update LayerData set STRFIELD01 = ? where ID = ? and LayerRef = ?");
    TFbStatement insert =
        a.Prepare(t,
                  "insert into LayerData (ID, LayerRef, STRFIELD00, NaturalKey, STRFIELD01) values "
                  "(gen_id(G_Shared, 1), ?, ?, ?, ?)");
    TFbStatement remove = a.Prepare(t, "delete from LayerData where ID = ? and LayerRef = ?");
    for (int i = 0; i < kModified; ++i) {
      update.Bind(t, {Variant("Новое " + std::to_string(i)), ids.at(i), Variant(copy)});
      update.Execute(t);
    }
    for (int i = 0; i < kInserted; ++i) {
      const std::string code = "К" + std::to_string(b.Rows + i);
      insert.Bind(t, {Variant(copy), Variant(code), Variant(Unaturalkeys::QuoteKeyPart(code)),
                      Variant("Новая организация " + std::to_string(i))});
      insert.Execute(t);
    }
    for (int i = kModified; i < kModified + kDeleted; ++i) {
      remove.Bind(t, {ids.at(i), Variant(copy)});
      remove.Execute(t);
    }
    t.Commit();
    const auto stop = std::chrono::steady_clock::now();
    times.Cpu += ThreadCpuSeconds() - cpu;
    state.PauseTiming();
    a.Detach();
    if (!Accepted(s, b, copy)) state.SkipWithError("the copy does not hold the changes");
    state.ResumeTiming();
    times.Seconds += std::chrono::duration<double>(stop - start).count();
    ++times.Runs;
  }
  state.SetItemsProcessed(state.iterations() * (kModified + kInserted + kDeleted));
}

void BM_RawPreparedStatements(benchmark::State& state) {
  const TBooks& b = Setup().Books.at(static_cast<int>(state.range(0)));
  RawWrites(state, b, b.Twin, false, rawTimes[b.Rows]);
}

void BM_LowerBound(benchmark::State& state) {
  const TBooks& b = Setup().Books.at(static_cast<int>(state.range(0)));
  RawWrites(state, b, b.Floor, true, floorTimes[b.Rows]);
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
BENCHMARK(BM_LowerBound)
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
    if (const TTimes& floor = floorTimes[rows]; floor.Runs)
      std::printf(
          "lower bound: the same raw writes after one indexed read of the rows of each written "
          "key / the raw writes = %.2f (wall %.3f s, processor time %.3f s); the acceptance / "
          "the lower bound = %.2f\n",
          floor.Seconds / floor.Runs / rawWall, floor.Seconds / floor.Runs, floor.Cpu / floor.Runs,
          wall / (floor.Seconds / floor.Runs));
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
