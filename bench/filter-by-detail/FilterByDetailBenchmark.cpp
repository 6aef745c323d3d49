// Filtering a layer of 20,000 documents by the fields of their lines (5 lines a document,
// 100,000 lines) with the registered controller, the detail prepared once and handed over
// through the object cache as repeated filterings use it: the detail's filter over its rows, the
// sign of every document and the removal of the others. The baseline is a hand-written hash
// lookup over the same rows: the keys of the lines that meet the condition, then the documents
// whose key is among them. Both must keep the same documents. Prints the ratio of our time to
// the baseline's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "controllers/ObjectCache.h"
#include "host/HostSession.h"
#include "layer-controllers/FilterByDetail.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

constexpr int kMasters = 20000;
constexpr int kLines = 5;
const char* const kMastersAlias = "Тест.Фильтр.Документы";
const char* const kLinesAlias = "Тест.Фильтр.Строки";

// Members are destroyed in reverse order, so the database, declared first, outlives the host, the
// layers and the cache built on it.
struct TSetup {
  std::unique_ptr<TTestDatabase> Database;
  Uhostsession::THost Host;
  Ref<TLayer> Masters;
  Ref<TStaticSet> Rows;  // the documents as read, put back before every run
  Ref<IObjectCache> Cache;
  Ref<IVariables> Filter;
};

// Filtering removes documents from the layer's data, so each run needs the full set back; it is
// refilled from the copy in memory, with no query.
void Restore(TSetup& s) {
  TStaticSet& data = *s.Masters->GetData();
  data.Clear();
  data.PumpData(*s.Rows);
}

// A new controller is created on each call, but the cache passed in is the same object, which lets
// later calls reuse the detail prepared by the first.
void RunFilter(TSetup& s) {
  Ucontrollersitf::CreateController(TSetLayerFilterByDetail::RegisteredName)
      ->Perform(TParamValues::Create({{"Слой", Variant(Ref<IInterface>(Ref<ILayer>(s.Masters)))},
                                      {"ПараметрыФильтрации", Variant(Ref<IInterface>(s.Filter))},
                                      {"Кэш", Variant(Ref<IInterface>(s.Cache))}}));
}

// Built on the first call, which both benchmarks make ahead of their loops, so none of this work
// enters the timings.
TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    Ref<TQueryManager> db = s.Database->Connect();
    TMetadataBuilder builder(*db);
    const int lines = builder.AddLayer(kLinesAlias, "Строки");
    builder.AddField(lines, FieldSpec("ЗагID", "INTFIELD00", 1, 1));
    TFieldSpec article = FieldSpec("Статья", "STRFIELD00", 3, 2);
    article.FieldSize = 20;
    builder.AddField(lines, article);
    const int masters = builder.AddLayer(kMastersAlias, "Документы");
    TFieldSpec key = FieldSpec("Код", "STRFIELD00", 3, 1);
    key.NaturalKey = 1;
    key.FieldSize = 20;
    builder.AddField(masters, key);
    TFieldSpec detail = FieldSpec("Строки", "", 14, -1);
    detail.ClsName = kLinesAlias;
    const int field = builder.AddField(masters, detail);
    // The link pairs a line's "ЗагID" with its document's "ID"; the insert below stores the
    // document's generated ID in INTFIELD00 for this.
    TSqlParams p;
    p.SetParam("id", field);
    db->ExecQuery(
        "update LayerFields set LinkedName = 'ЗагID=ID', AggregationType = 2 where ID = @id", p);
    {
      // Every third document has a line "x"; the others only lines "y".
      TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
      TFbTransaction t = a.StartTransaction();
      // The loops run on the server, one statement for 120,000 rows. Document 0 gets lines y, y,
      // x, y, y, since mod(0, 3) = 0 and j reaches 2; document 1 gets five "y". With kLines below
      // 3 no "x" would be written.
      a.ExecuteImmediate(
          t,
          "execute block as declare i integer = 0; declare j integer; declare h integer; "
          "begin while (i < " +
              std::to_string(kMasters) +
              ") do begin h = gen_id(G_Shared, 1); "
              "insert into LayerData (ID, LayerRef, STRFIELD00) values (:h, " +
              std::to_string(masters) + ", 'К-' || :i); j = 0; while (j < " +
              std::to_string(kLines) +
              ") do begin insert into LayerData (ID, LayerRef, INTFIELD00, STRFIELD00) "
              "values (gen_id(G_Shared, 1), " +
              std::to_string(lines) +
              ", :h, iif(mod(:i, 3) = 0 and :j = 2, 'x', 'y')); j = j + 1; end i = i + 1; "
              "end end");
      // The layer is read through another connection, which sees these rows only once they are
      // committed.
      t.Commit();
      a.Detach();
    }
    s.Host = Uhostsession::Start(db, s.Database->Folder() + "/settings.ini");
    s.Masters = Ref<TLayer>(dynamic_cast<TLayer*>(
        s.Host.Manager->CreateLayer(Variant(std::string(kMastersAlias))).get()));
    Ucontrollersitf::CreateController(TAddFieldFilterSign::RegisteredName)
        ->Perform(
            TParamValues::Create({{"Слой", Variant(Ref<IInterface>(Ref<ILayer>(s.Masters)))}}));
    s.Masters->Open();
    s.Rows = MakeRef<TStaticSet>();
    // The copy takes its fields after the sign controller has run and the layer is open, and its
    // rows before the first filtering, while all documents are still there.
    s.Rows->AssignFields(*s.Masters->GetData());
    s.Rows->Open();
    s.Rows->PumpData(*s.Masters->GetData());
    s.Cache = MakeRef<TObjectCache>();
    Ref<IVariables> lineFilter = CoVariables::Create();
    // The condition is nested: these inner variables test the line's "Статья", and the outer ones
    // hand them over under the detail field's name.
    lineFilter->SetValue("$Filter.Строки.Статья", Variant("x"));
    s.Filter = CoVariables::Create();
    s.Filter->SetValue("$Filter.Строки", Variant(Ref<IInterface>(lineFilter)));
    // The first filtering prepares the detail: read once, its rows given the documents' keys.
    RunFilter(s);
    Restore(s);
    return s;
  }();
  return setup;
}

struct TTimer {
  double Seconds = 0;
  int Runs = 0;
  double PerRun() const { return Runs ? Seconds / Runs : 0; }
};
TTimer ours, base;
// Two different values that no count can equal, so sides that stored nothing cannot pass for
// agreeing.
int oursKept = -1, baseKept = -2;

// Adds up the time of the body alone, apart from the library's own clock; the ratio printed in
// main comes from these sums.
template <class F>
void Timed(TTimer& t, F&& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  t.Seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ++t.Runs;
}

void BM_FilterByDetail(benchmark::State& state) {
  TSetup& s = Setup();
  for (auto _ : state) {
    state.PauseTiming();
    Restore(s);
    state.ResumeTiming();
    Timed(ours, [&] { RunFilter(s); });
    // Overwritten by each run, so main checks the count of the last one.
    oursKept = s.Masters->GetData()->RecordCount();
  }
  state.SetItemsProcessed(state.iterations() * kMasters);
}

void BM_HandWrittenHashLookup(benchmark::State& state) {
  TSetup& s = Setup();
  // The prepared lines come from the cache that the filtering in Setup filled, so both sides work
  // on the same rows, which by then carry the document's "Код" as well.
  Ref<ILayer> lines =
      Supports<IParamValues>(s.Cache->Get("КэшСлоев").AsInterface())->Get_AsItf<ILayer>("Строки");
  TStaticSet& detail = *lines->GetData();
  // This is the cached detail itself, not a copy, and the controller's filter may still be on. The
  // condition has to be tested over all the lines.
  detail.SetFiltered(false);
  for (auto _ : state) {
    state.PauseTiming();
    // After the controller's runs only the kept documents remain; without this the count would
    // still agree, but over 6,667 documents instead of 20,000.
    Restore(s);
    state.ResumeTiming();
    Timed(base, [&] {
      // Sectors are looked up once per run, which keeps the search by field name out of the row
      // loops.
      const TSector* article = detail.FieldByName("Статья")->Sector();
      const TSector* key = detail.FieldByName("Код")->Sector();
      // A set, so a document with several matching lines would still count once.
      std::unordered_set<std::string> keys;
      for (TRecordBuffer r : detail.Relation().Records())
        if (VarToStr(article->GetBufVariant(r)) == "x")
          keys.insert(VarToStr(key->GetBufVariant(r)));
      TStaticSet& masters = *s.Masters->GetData();
      const TSector* code = masters.FieldByName("Код")->Sector();
      // Matching documents are only counted; unlike the controller, the baseline removes none.
      int kept = 0;
      for (TRecordBuffer r : masters.Relation().Records())
        if (keys.count(VarToStr(code->GetBufVariant(r)))) ++kept;
      baseKept = kept;
    });
  }
  state.SetItemsProcessed(state.iterations() * kMasters);
}

// Run in the order registered, so the controller goes before the baseline switches the detail's
// filter off.
BENCHMARK(BM_FilterByDetail)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HandWrittenHashLookup)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // When a command-line filter leaves out either side there is nothing to compare, and the program
  // ends with 0.
  if (ours.Runs && base.Runs) {
    // Documents 0, 3, … 19998 have an "x", a third rounded up: (20000 + 2) / 3 = 6667. A different
    // count ends the program with 1, while a ratio over the aim is only printed.
    if (oursKept != baseKept || oursKept != (kMasters + 2) / 3) {
      std::printf("Kept %d documents, the baseline %d\n", oursKept, baseKept);
      return 1;
    }
    std::printf("\nFilter by detail ours %9.3f ms  baseline %9.3f ms  ratio %.2f (aim <= 3)\n",
                ours.PerRun() * 1e3, base.PerRun() * 1e3, ours.PerRun() / base.PerRun());
  }
  return 0;
}
