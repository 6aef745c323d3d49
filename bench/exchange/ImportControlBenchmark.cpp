// Counting the natural keys of 100,000 records for the duplicate check of imports: lines under
// two header levels (10 documents, 10 sections each, 1,000 lines each), every line counted once by
// "Платформа.КонтрольИмпортаЗаписейСлоев" into the key table it keeps in a cache object, as a
// script walking the layers calls it. The layers are opened and their details made before the
// clock; the count walks the header chain of each line (each header put on the line's owner and
// back) and finds or adds the key in the table. The baseline walks the same rows and builds the
// same key texts by hand from the same fields into a std::unordered_map counting them. Prints
// the ratio; the aim is within 3.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "exchange/imports/LayerRecordImportControl.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/DataSetAdapter.h"
#include "platform/host/Variables.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

constexpr int kDocuments = 10;
constexpr int kSections = 10;
constexpr int kLines = 1000;
constexpr int kRecords = kDocuments * kSections * kLines;
constexpr const char* kDocumentAlias = "Бенч.Дубли.Документ";
constexpr const char* kSectionAlias = "Бенч.Дубли.Документ.Разделы";
constexpr const char* kLineAlias = "Бенч.Дубли.Документ.Разделы.Строки";

//! The layers walked: the documents, each document's sections, each section's lines.
struct TSetup {
  std::unique_ptr<TTestDatabase> Database;
  Ref<TQueryManager> QueryManager;
  Ref<ILayer> Documents;
  std::vector<Ref<ILayer>> Sections;  // per document
  std::vector<Ref<ILayer>> Lines;     // per section, in walk order
};

TFieldSpec Key(const char* name, const char* column, int type) {
  TFieldSpec spec = FieldSpec(name, column, type, 1);
  spec.NaturalKey = 1;
  return spec;
}

TFieldSpec Link(const char* name, const char* header) {
  TFieldSpec spec = FieldSpec(name, "INTFIELD00", 13, 1);
  spec.ClsName = header;
  spec.AggregationType = 3;
  return spec;
}

void Execute(TTestDatabase& database, const std::string& sql) {
  TFbAttachment a = TFbAttachment::Attach(database.Path());
  TFbTransaction t = a.StartTransaction();
  a.ExecuteImmediate(t, sql);
  t.Commit();
  a.Detach();
}

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    s.QueryManager = s.Database->Connect();
    TMetadataBuilder b(*s.QueryManager);
    const int lines = b.AddLayer(kLineAlias, "Строки");
    for (const char* name : {"ID", "LayerRef"}) b.AddField(lines, FieldSpec(name, name, 1, 0));
    b.AddField(lines, Link("Раздел", kSectionAlias));
    b.AddField(lines, Key("Строка", "STRFIELD00", 3));
    const int sections = b.AddLayer(kSectionAlias, "Разделы");
    for (const char* name : {"ID", "LayerRef"}) b.AddField(sections, FieldSpec(name, name, 1, 0));
    b.AddField(sections, Link("Документ", kDocumentAlias));
    b.AddField(sections, Key("Раздел", "STRFIELD00", 3));
    b.AddDetailField(sections, "Строки", kLineAlias, "Раздел=ID");
    const int documents = b.AddLayer(kDocumentAlias, "Документ");
    for (const char* name : {"ID", "LayerRef"}) b.AddField(documents, FieldSpec(name, name, 1, 0));
    b.AddField(documents, Key("Номер", "STRFIELD00", 3));
    b.AddDetailField(documents, "Разделы", kSectionAlias, "Документ=ID");
    // Document d has ID 1,000,000 + d, its section k 2,000,000 + d * 100 + k; line numbers run
    // 1..1000 in every section, section names 1..10 in every document. The details are read by
    // their link: an index on it keeps the setup's selects short.
    Execute(
        *s.Database,
        "execute block as declare d integer = 0; declare k integer; declare i integer; begin "
        "while (d < " +
            std::to_string(kDocuments) +
            ") do begin "
            "insert into LayerData (ID, LayerRef, STRFIELD00) values (1000000 + :d, " +
            std::to_string(documents) +
            ", 'Д-' || (:d + 1)); k = 0; "
            "while (k < " +
            std::to_string(kSections) +
            ") do begin "
            "insert into LayerData (ID, LayerRef, INTFIELD00, STRFIELD00) values (2000000 + :d * "
            "100 + :k, " +
            std::to_string(sections) +
            ", 1000000 + :d, 'Р' || (:k + 1)); i = 0; "
            "while (i < " +
            std::to_string(kLines) +
            ") do begin "
            "insert into LayerData (ID, LayerRef, INTFIELD00, STRFIELD00) values (gen_id(G_Shared, "
            "1), " +
            std::to_string(lines) +
            ", 2000000 + :d * 100 + :k, :i + 1); i = i + 1; end "
            "k = k + 1; end d = d + 1; end end");
    Execute(*s.Database, "create index BENCH_DETAIL_LINK on LayerData (INTFIELD00)");
    Ref<TTestProject> project = MakeRef<TTestProject>(s.QueryManager);
    project->Offer(
        IGEN::IID,
        Ref<IInterface>(static_cast<IGEN*>(MakeRef<TDatabaseGenerators>(s.QueryManager).get())));
    static Ref<IInterface> held = Ref<IInterface>(static_cast<IInterfaceProvider*>(project.get()));
    TLayersManager* manager = GetLayersManager(held);
    Ulayerrecordimport::RegisterLayerRecordImportControlControllers();
    s.Documents = manager->CreateLayer(Variant(std::string(kDocumentAlias)));
    dynamic_cast<TLayer&>(*s.Documents).Open(Ref<IInterface>(CoVariables::Create()), false);
    TStaticSet& docs = *s.Documents->GetData();
    for (docs.First(); !docs.Eof(); docs.Next()) {
      Ref<ILayer> section = s.Documents->GetDetail("Разделы", TDetailAccess::OwnObject);
      s.Sections.push_back(section);
      TStaticSet& rows = *section->GetData();
      for (rows.First(); !rows.Eof(); rows.Next())
        s.Lines.push_back(section->GetDetail("Строки", TDetailAccess::OwnObject));
    }
    size_t rows = 0;
    for (const Ref<ILayer>& line : s.Lines) rows += line->GetData()->RecordCount();
    if (rows != static_cast<size_t>(kRecords) || !s.Lines.front()->GetCaptionLayer()) {
      std::fprintf(stderr, "expected %d lines under two headers, got %zu\n", kRecords, rows);
      std::exit(1);
    }
    return s;
  }();
  return setup;
}

double controlSeconds = 0, mapSeconds = 0;
int controlRuns = 0, mapRuns = 0;

void BM_CountNaturalKeys(benchmark::State& state) {
  TSetup& s = Setup();
  Ref<IController> create =
      Ucontrollersitf::CreateController(TLayerRecordImportControlCreateNatKeys::RegisteredName);
  Ref<IController> count =
      Ucontrollersitf::CreateController(TLayerRecordImportControl::RegisteredName);
  for (auto _ : state) {
    Ref<IVariables> cache = CoVariables::Create();
    const Variant cacheValue = Variant(Ref<IInterface>(cache));
    const auto start = std::chrono::steady_clock::now();
    create->Perform(TParamValues::Create({{"Кэш", cacheValue}}));
    for (const Ref<ILayer>& lines : s.Lines) {
      const Variant layer = Variant(Ref<IInterface>(lines));
      TStaticSet& rows = *lines->GetData();
      for (rows.First(); !rows.Eof(); rows.Next())
        count->Perform(TParamValues::Create({{"Слой", layer}, {"Кэш", cacheValue}}));
    }
    const auto stop = std::chrono::steady_clock::now();
    state.PauseTiming();
    Ref<IStaticSet> table =
        Supports<IStaticSet>(cache->GetValue(Ulayerrecordimport::kCachePath).AsInterface());
    if (!table || table->GetDataSet()->RecordCount() != kRecords)
      state.SkipWithError("not every key was counted once");
    cache = nullptr;
    state.ResumeTiming();
    controlSeconds += std::chrono::duration<double>(stop - start).count();
    ++controlRuns;
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

//! The same key text as the count makes, from the fields of the three records.
void AppendLevel(std::string& text, TField& field, const char* name) {
  text += field.AsString();
  text += '(';
  text += name;
  text += ");";
}

void BM_HandWrittenKeyMap(benchmark::State& state) {
  TSetup& s = Setup();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::unordered_map<std::string, int> counts;
    TStaticSet& docs = *s.Documents->GetData();
    TField& number = *docs.FieldByName("Номер");
    size_t next = 0;
    for (size_t d = 0; d < s.Sections.size(); ++d) {
      docs.SetRecNo(static_cast<int>(d) + 1);
      TStaticSet& sections = *s.Sections[d]->GetData();
      TField& section = *sections.FieldByName("Раздел");
      for (sections.First(); !sections.Eof(); sections.Next()) {
        TStaticSet& rows = *s.Lines[next++]->GetData();
        TField& line = *rows.FieldByName("Строка");
        for (rows.First(); !rows.Eof(); rows.Next()) {
          std::string key;
          AppendLevel(key, number, "Номер");
          AppendLevel(key, section, "Раздел");
          AppendLevel(key, line, "Строка");
          ++counts[key];
        }
      }
    }
    const auto stop = std::chrono::steady_clock::now();
    if (counts.size() != static_cast<size_t>(kRecords))
      state.SkipWithError("not every key was counted once");
    mapSeconds += std::chrono::duration<double>(stop - start).count();
    ++mapRuns;
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

BENCHMARK(BM_CountNaturalKeys)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HandWrittenKeyMap)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (controlRuns && mapRuns)
    std::printf(
        "%d records under two header levels, each natural key counted once: key table of the "
        "import control / hand-written map of the same key texts = %.2f (aim: within 3)\n",
        kRecords, (controlSeconds / controlRuns) / (mapSeconds / mapRuns));
  return 0;
}
