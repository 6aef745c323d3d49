// Saving a reference book edited inside a request: every record of a book of 5,000 rows gets a
// new name, and the book's save records them as change records and field-change records of the
// request (the book's table untouched). The baseline inserts the same rows with the client
// library: two prepared insert statements run once per record each in one transaction. Both are
// timed in the same run; every layer save uses a request of its own.
// One run of a side takes a fraction of a second on a shared machine, so one run of each says
// little: the two sides run in rounds, alternately first, after one round of each that is not
// counted (the first save of the process also reads what a running program has read long
// before); the ratio is that of the sides' medians. The uncounted round is printed as well.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "handbooks/requests/RequestLoading.h"
#include "handbooks/requests/RequestRecording.h"
#include "host/HostSession.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/host/Variables.h"
#include "platform/sql/Database.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

constexpr int kRows = 5000;
constexpr const char* kBook = "Бенч.Запись.Справочник";

struct TSetup {
  std::unique_ptr<TTestDatabase> Database;
  Ref<TQueryManager> Db;
  std::unique_ptr<TMetadataBuilder> Builder;
  Uhostsession::THost Host;
  int Book = 0, Header = 0, Changes = 0, Fields = 0;
};

int LayerOf(TQueryManager& db, const char* alias) {
  TSqlParams p;
  p.SetParam("a", Variant(std::string(alias)));
  return db.OpenQuery("select ID from Layers where Alias = @a", p)->Fields(0)->AsInteger();
}

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    Udatabase::WriteDemoMetadata(s.Database->Path());
    s.Db = s.Database->Connect();
    s.Builder = std::make_unique<TMetadataBuilder>(*s.Db);
    s.Book = s.Builder->AddLayer(kBook, "Справочник для замера");
    TFieldSpec code = FieldSpec("Код", "STRFIELD00", 3, 1);
    code.NaturalKey = 1;
    s.Builder->AddField(s.Book, code);
    s.Builder->AddField(s.Book, FieldSpec("Наименование", "STRFIELD01", 3, 2));
    s.Header = LayerOf(*s.Db, Urequestmodel::kHeaderAlias);
    s.Changes = LayerOf(*s.Db, Urequestmodel::kChangesAlias);
    s.Fields = LayerOf(*s.Db, Urequestmodel::kFieldChangesAlias);
    {
      TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
      TFbTransaction t = a.StartTransaction();
      a.ExecuteImmediate(
          t, "execute block as declare i integer = 0; begin while (i < " + std::to_string(kRows) +
                 ") do begin insert into LayerData (ID, LayerRef, STRFIELD00, NaturalKey, "
                 "STRFIELD01) values (gen_id(G_Shared, 1), " +
                 std::to_string(s.Book) +
                 ", 'К' || :i, 'К' || :i, 'Организация ' || :i); i = i + 1; end end");
      t.Commit();
      a.Detach();
    }
    s.Host = Uhostsession::Start(s.Db, s.Database->Folder() + "/settings.ini");
    return s;
  }();
  return setup;
}

//! Counted rounds of each side, after the uncounted one.
constexpr int kRounds = 7;

int StoredCount(TSetup& s, int layer, int request) {
  TSqlParams p;
  p.SetParam("l", layer);
  p.SetParam("n", request);
  return s.Db
      ->OpenQuery("select count(*) from LayerData where LayerRef = @l and INTFIELD00 = @n", p)
      ->Fields(0)
      ->AsInteger();
}

//! Opens request `request`'s editor over the book, renames every record and times the book's
//! save alone; raises when the changes were not stored.
double LayerSaveSeconds(TSetup& s, int request) {
  s.Builder->AddRow(
      s.Header, {{"INTFIELD00", Variant(request)}, {"STRFIELD00", Variant(std::string(kBook))}});
  Ref<ILayer> header =
      s.Host.Manager->CreateLayer(Variant(std::string(Urequestmodel::kHeaderAlias)));
  Ref<IVariables> context = CoVariables::Create();
  context->SetValue("$Layer.НомерЗаявки", Variant(request));
  dynamic_cast<TLayer&>(*header).Open(Ref<IInterface>(context), false);
  Ref<ILayer> book = header->GetDetail(Urequestmodel::kEditorDetail, 0, false);
  MakeRef<Urequestloading::TLoadModifedHandBook>()->Perform(
      TParamValues::Create({{"Слой", Ref<IInterface>(book)}}));
  Urequestrecording::ConnectRequestRecording(book);
  TStaticSet& data = *book->GetData();
  TField* name = data.FieldByName("Наименование");
  for (data.First(); !data.Eof(); data.Next()) {
    data.Edit();
    name->SetAsString(name->AsString() + " (" + std::to_string(request) + ")");
    data.Post();
  }
  if (data.ChangeCount() != kRows) throw std::runtime_error("wrong number of edits");
  const auto start = std::chrono::steady_clock::now();
  dynamic_cast<TLayer&>(*book).Save();
  const auto stop = std::chrono::steady_clock::now();
  if (StoredCount(s, s.Changes, request) != kRows || StoredCount(s, s.Fields, request) != kRows)
    throw std::runtime_error("the changes were not stored");
  return std::chrono::duration<double>(stop - start).count();
}

//! Inserts the same change and field-change rows as the save of request `request` with two
//! prepared statements in one transaction, all of it timed.
double RawInsertSeconds(TSetup& s, TFbAttachment& a, int request) {
  const auto start = std::chrono::steady_clock::now();
  TFbTransaction t = a.StartTransaction();
  TFbStatement change = a.Prepare(
      t,
      "insert into LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, STRFIELD02, "
      "INTFIELD01, INTFIELD03, STRFIELD05) values (gen_id(G_Shared, 1), ?, ?, ?, ?, ?, ?, ?, "
      "?)");
  TFbStatement field = a.Prepare(
      t,
      "insert into LayerData (ID, LayerRef, INTFIELD00, STRFIELD00, STRFIELD01, STRFIELD04, "
      "STRFIELD05, STRFIELD06, INTFIELD01) values (gen_id(G_Shared, 1), ?, ?, ?, ?, ?, ?, ?, "
      "?)");
  const Variant book{std::string(kBook)};
  for (int i = 0; i < kRows; ++i) {
    const Variant key("К" + std::to_string(i));
    const std::string old = "Организация " + std::to_string(i);
    change.Bind(t, {Variant(s.Changes), Variant(request), book, key, Variant::Null(), Variant(2),
                    Variant(0), Variant::Null()});
    change.Execute(t);
    field.Bind(t, {Variant(s.Fields), Variant(request), book, key, Variant("Наименование"),
                   Variant(old + " (" + std::to_string(request) + ")"), Variant(old), Variant(2)});
    field.Execute(t);
  }
  t.Commit();
  const auto stop = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(stop - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<double> layerSeconds, rawSeconds;
double firstLayer = 0, firstRaw = 0;

void BM_AlternatingRounds(benchmark::State& state) {
  TSetup& s = Setup();
  TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
  int layerRequest = 1000, rawRequest = 5000;
  for (auto _ : state) {
    try {
      for (int round = 0; round <= kRounds; ++round) {
        // Alternately first: neither side always follows the other.
        double layer = 0, raw = 0;
        if (round % 2 == 0) {
          layer = LayerSaveSeconds(s, ++layerRequest);
          raw = RawInsertSeconds(s, a, ++rawRequest);
        } else {
          raw = RawInsertSeconds(s, a, ++rawRequest);
          layer = LayerSaveSeconds(s, ++layerRequest);
        }
        if (round == 0) {
          firstLayer = layer;
          firstRaw = raw;
          continue;
        }
        layerSeconds.push_back(layer);
        rawSeconds.push_back(raw);
      }
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
  }
  if (!layerSeconds.empty()) {
    state.counters["layer_ms"] = Median(layerSeconds) * 1000;
    state.counters["raw_ms"] = Median(rawSeconds) * 1000;
  }
  a.Detach();
}

BENCHMARK(BM_AlternatingRounds)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup();  // the book is made before anything is timed
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!layerSeconds.empty() && !rawSeconds.empty()) {
    std::printf("rounds (layer save / raw inserts, ms):");
    for (size_t i = 0; i < layerSeconds.size(); ++i)
      std::printf(" %.0f/%.0f", layerSeconds[i] * 1000, rawSeconds[i] * 1000);
    std::printf("\nuncounted first round: %.0f/%.0f ms = %.2f\n", firstLayer * 1000,
                firstRaw * 1000, firstLayer / firstRaw);
    std::printf(
        "save %d edited book records in request mode: layer save / raw prepared inserts of the "
        "same change and field-change rows, medians of %d rounds = %.2f (aim: at most 3.00)\n",
        kRows, kRounds, Median(layerSeconds) / Median(rawSeconds));
  }
  return 0;
}
