// Saving a reference book edited inside a request: every record of a book of 5,000 rows gets a
// new name, and the book's save records them as change records and field-change records of the
// request (the book's table untouched). The baseline inserts the same rows with the client
// library: two prepared insert statements run once per record each in one transaction. Both are
// timed in the same run; the layer run uses a request of its own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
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

double layerSeconds = 0, rawSeconds = 0;
int layerRuns = 0, rawRuns = 0;

int StoredCount(TSetup& s, int layer, int request) {
  TSqlParams p;
  p.SetParam("l", layer);
  p.SetParam("n", request);
  return s.Db
      ->OpenQuery("select count(*) from LayerData where LayerRef = @l and INTFIELD00 = @n", p)
      ->Fields(0)
      ->AsInteger();
}

void BM_RequestModeSave(benchmark::State& state) {
  TSetup& s = Setup();
  int request = 1000;
  for (auto _ : state) {
    state.PauseTiming();
    ++request;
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
    if (data.ChangeCount() != kRows) state.SkipWithError("wrong number of edits");
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    dynamic_cast<TLayer&>(*book).Save();
    const auto stop = std::chrono::steady_clock::now();
    state.PauseTiming();
    if (StoredCount(s, s.Changes, request) != kRows || StoredCount(s, s.Fields, request) != kRows)
      state.SkipWithError("the changes were not stored");
    state.ResumeTiming();
    layerSeconds += std::chrono::duration<double>(stop - start).count();
    ++layerRuns;
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_RawPreparedInserts(benchmark::State& state) {
  TSetup& s = Setup();
  TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
  int request = 5000;
  for (auto _ : state) {
    ++request;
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
      field.Bind(t,
                 {Variant(s.Fields), Variant(request), book, key, Variant("Наименование"),
                  Variant(old + " (" + std::to_string(request) + ")"), Variant(old), Variant(2)});
      field.Execute(t);
    }
    t.Commit();
    const auto stop = std::chrono::steady_clock::now();
    rawSeconds += std::chrono::duration<double>(stop - start).count();
    ++rawRuns;
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_RequestModeSave)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RawPreparedInserts)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup();  // the book is made before anything is timed
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (layerRuns && rawRuns) {
    const double ratio = (layerSeconds / layerRuns) / (rawSeconds / rawRuns);
    std::printf(
        "save %d edited book records in request mode: layer save / raw prepared inserts of the "
        "same change and field-change rows = %.2f (aim: at most 3.00)\n",
        kRows, ratio);
  }
  return 0;
}
