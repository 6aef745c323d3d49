// A documents file of 100,000 records (100 documents of 1,000 records; ten fields each and one
// reference into a book of 1,000 records written by its natural key) imported into an empty layer
// by a new synchronization manager: both passes, the reference found through the import's index,
// every record saved in one transaction. The baseline does the same guaranteed work by hand: it
// reads the same file with libxml2's reader, reads the book's codes into a hash map and inserts
// the same rows with one prepared statement in one transaction through the client library. Prints
// the ratio; the aim is within 4.
//
// Memory, measured once before the timed runs: the process's peak resident size during an import
// of the file (the kernel's high-water mark, reset just before it) against the resident size of
// the layer holding the same records as pending inserts, built by hand, the state a user is in
// who typed them before saving. The aim is under 2: the import may hold the records as pending
// changes and one document's tree, not the file's. The lower bound, in a process of its own: the
// peak of saving that hand-built layer alone against the same layer.
#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/support/BenchLayerTable.h"
#include "bench/support/ResidentMemory.h"
#include "controllers/ControllerFactory.h"
#include "exchange/controllers/FieldListControllers.h"
#include "exchange/sync/SynchronizationManager.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

constexpr int kBookRows = 1000;
constexpr int kDocuments = 100;
constexpr int kPerDocument = 1000;
constexpr int kRecords = kDocuments * kPerDocument;
constexpr const char* kBook = "Бенч.Импорт.Книга";
constexpr const char* kLayer = "Бенч.Импорт.Записи";
constexpr const char* kReferenceControl = "Платформа.ОтключитьКонтрольСсылочнойЦелостности";

using benchlayer::kColumns;

struct TSetup {
  std::unique_ptr<TTestDatabase> Database;
  Ref<TQueryManager> QueryManager;
  int LayerId = 0;
  int BookId = 0;
  std::string File;
};

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"')
      out += "&quot;";
    else if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else
      out += c;
  }
  return out;
}

//! The documents file: record i holds the ten fields and the code of book record i % 1000.
void WriteFile(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Документы>\n";
  for (int d = 0; d < kDocuments; ++d) {
    out << "<Компонент Класс=\"" << kLayer << "\" ВерсияСинхронизатора=\"100\">\n";
    for (int j = 0; j < kPerDocument; ++j) {
      const int i = d * kPerDocument + j;
      out << "<Объект Код=\"К-" << i << "\" Наименование=\"Строка " << i << "\" Примечание=\""
          << Escaped("Примечание \"" + std::to_string(i) + "\"") << "\" Метка=\"м\" Сумма=\""
          << i * 1.5 << "\" Цена=\"" << i / 100.0 << "\" Количество=\"" << i << "\" Вид=\"" << i % 7
          << "\" Номер=\"" << i << "\" Порядок=\"" << i << "\" Книга=\"Б-" << i % kBookRows
          << "\"/>\n";
    }
    out << "</Компонент>\n";
  }
  out << "</Документы>\n";
}

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    s.QueryManager = s.Database->Connect();
    TMetadataBuilder builder(*s.QueryManager);
    s.BookId = builder.AddLayer(kBook, kBook);
    for (const char* name : {"ID", "LayerRef"})
      builder.AddField(s.BookId, FieldSpec(name, name, 1, 0));
    TFieldSpec code = FieldSpec("Код", "STRFIELD00", 3, 1);
    code.NaturalKey = 1;
    builder.AddField(s.BookId, code);
    s.LayerId = builder.AddLayer(kLayer, kLayer);
    for (const char* name : {"ID", "LayerRef"})
      builder.AddField(s.LayerId, FieldSpec(name, name, 1, 0));
    bool first = true;
    for (const benchlayer::TColumn& c : kColumns) {
      TFieldSpec spec = FieldSpec(c.Field, c.DBName, c.Type, first ? 1 : 2);
      spec.FieldSize = c.Type == 3 ? 100 : 0;
      if (first) spec.NaturalKey = 1;
      builder.AddField(s.LayerId, spec);
      first = false;
    }
    TFieldSpec reference = FieldSpec("Книга", "INTFIELD03", 13, 2);
    reference.ClsName = kBook;
    reference.AggregationType = 2;
    const int ref = builder.AddField(s.LayerId, reference);
    TFieldSpec part = FieldSpec("КодКниги", "STRFIELD04", 3, 2);
    part.LinkedField = ref;
    part.LinkedName = "Код";
    builder.AddField(s.LayerId, part);
    {
      TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
      TFbTransaction t = a.StartTransaction();
      a.ExecuteImmediate(t, "execute block as declare i integer = 0; begin while (i < " +
                                std::to_string(kBookRows) +
                                ") do begin insert into LayerData (ID, LayerRef, STRFIELD00, "
                                "NaturalKey) values (gen_id(G_Shared, 1), " +
                                std::to_string(s.BookId) +
                                ", 'Б-' || :i, 'Б-' || :i); i = i + 1; end end");
      t.Commit();
      a.Detach();
    }
    Ref<TTestProject> project = MakeRef<TTestProject>(s.QueryManager);
    project->Offer(
        IGEN::IID,
        Ref<IInterface>(static_cast<IGEN*>(MakeRef<TDatabaseGenerators>(s.QueryManager).get())));
    static Ref<IInterface> held = Ref<IInterface>(static_cast<IInterfaceProvider*>(project.get()));
    GetLayersManager(held);
    s.File = s.Database->Path() + ".import.xml";
    WriteFile(s.File);
    return s;
  }();
  return setup;
}

void EmptyTheLayer(TSetup& s) {
  TSqlParams p;
  p.SetParam("l", s.LayerId);
  s.QueryManager->ExecQuery("delete from LayerData where LayerRef = @l", p);
}

int StoredRows(TSetup& s) {
  TSqlParams p;
  p.SetParam("l", s.LayerId);
  Ref<TStaticSet> rows =
      s.QueryManager->OpenQuery("select count(*) as N from LayerData where LayerRef = @l", p);
  return rows->FieldByName("N")->AsInteger();
}

double importSeconds = 0, rawSeconds = 0;
int importRuns = 0, rawRuns = 0;

void BM_ImportDocumentsFile(benchmark::State& state) {
  TSetup& s = Setup();
  for (auto _ : state) {
    state.PauseTiming();
    EmptyTheLayer(s);
    Ref<TSynchronizationManager> manager = MakeRef<TSynchronizationManager>();
    manager->ConnectController("ПолучитьСписокПолей", Ucontrollersitf::CreateController(
                                                          TGetLayerRecordProperty::RegisteredName));
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    manager->ImportDocuments(s.File, MakeRef<TParamValues>());
    const auto stop = std::chrono::steady_clock::now();
    state.PauseTiming();
    if (StoredRows(s) != kRecords) state.SkipWithError("not every record was imported");
    manager = nullptr;
    state.ResumeTiming();
    importSeconds += std::chrono::duration<double>(stop - start).count();
    ++importRuns;
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

std::string Attribute(xmlTextReaderPtr reader, const char* name) {
  xmlChar* value = xmlTextReaderGetAttribute(reader, reinterpret_cast<const xmlChar*>(name));
  std::string text = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

void BM_ParseAndRawInserts(benchmark::State& state) {
  TSetup& s = Setup();
  TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
  for (auto _ : state) {
    state.PauseTiming();
    EmptyTheLayer(s);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    std::unordered_map<std::string, int64_t> book;
    {
      TSqlParams p;
      p.SetParam("l", s.BookId);
      Ref<TStaticSet> rows =
          s.QueryManager->OpenQuery("select ID, STRFIELD00 from LayerData where LayerRef = @l", p);
      for (rows->First(); !rows->Eof(); rows->Next())
        book.emplace(rows->Fields(1)->AsString(), rows->Fields(0)->AsLargeInt());
    }
    TFbTransaction t = a.StartTransaction();
    TFbStatement st = a.Prepare(
        t,
        "insert into LayerData (ID, LayerRef, STRFIELD00, STRFIELD01, STRFIELD02, STRFIELD03, "
        "FLOATFIELD00, FLOATFIELD01, FLOATFIELD02, INTFIELD00, INTFIELD01, INTFIELD02, "
        "INTFIELD03, STRFIELD04, NaturalKey) values (gen_id(G_Shared, 1), ?, ?, ?, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?)");
    xmlTextReaderPtr reader = xmlReaderForFile(s.File.c_str(), nullptr, XML_PARSE_NONET);
    int inserted = 0;
    std::vector<Variant> row(14);
    while (xmlTextReaderRead(reader) == 1) {
      if (xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT ||
          xmlTextReaderDepth(reader) != 2)
        continue;
      row[0] = Variant(s.LayerId);
      for (size_t c = 0; c < std::size(kColumns); ++c) {
        const std::string text = Attribute(reader, kColumns[c].Field);
        if (kColumns[c].Type == 3)
          row[1 + c] = Variant(text);
        else if (kColumns[c].Type == 2)
          row[1 + c] = Variant(std::stod(text));
        else
          row[1 + c] = Variant(std::stoi(text));
      }
      const std::string code = Attribute(reader, "Книга");
      auto it = book.find(code);
      row[11] = it == book.end() ? Variant::Null() : Variant(it->second);
      row[12] = Variant(code);
      row[13] = row[1];
      st.Bind(t, row);
      st.Execute(t);
      ++inserted;
    }
    xmlFreeTextReader(reader);
    t.Commit();
    const auto stop = std::chrono::steady_clock::now();
    state.PauseTiming();
    if (inserted != kRecords || StoredRows(s) != kRecords)
      state.SkipWithError("not every row was inserted");
    state.ResumeTiming();
    rawSeconds += std::chrono::duration<double>(stop - start).count();
    ++rawRuns;
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

//! Peak during the import / the layer holding the same records as pending inserts; 0 when the
//! peak cannot be reset.
//! The layer opened as the import opens it, empty, then filled by hand with the records of the
//! file as pending inserts; nil when they are not all pending.
Ref<ILayer> LayerOfPendingInserts(const Ref<TSynchronizationManager>& opener) {
  Ref<ILayer> layer;
  opener->OpenLayer(kLayer, nullptr, layer);
  TStaticSet& data = *layer->GetData();
  TField* code = data.FieldByName("Код");
  TField* bookCode = data.FieldByName("КодКниги");
  TField* key = data.FindField("NaturalKey");
  for (int i = 0; i < kRecords; ++i) {
    data.Append();
    code->SetValue(Variant("К-" + std::to_string(i)));
    data.FieldByName("Наименование")->SetValue(Variant("Строка " + std::to_string(i)));
    data.FieldByName("Примечание")->SetValue(Variant("Примечание \"" + std::to_string(i) + "\""));
    data.FieldByName("Метка")->SetValue(Variant(std::string("м")));
    data.FieldByName("Сумма")->SetValue(Variant(i * 1.5));
    data.FieldByName("Цена")->SetValue(Variant(i / 100.0));
    data.FieldByName("Количество")->SetValue(Variant(i));
    data.FieldByName("Вид")->SetValue(Variant(i % 7));
    data.FieldByName("Номер")->SetValue(Variant(i));
    data.FieldByName("Порядок")->SetValue(Variant(i));
    data.FieldByName("Книга")->SetValue(Variant(i % kBookRows + 1));
    bookCode->SetValue(Variant("Б-" + std::to_string(i % kBookRows)));
    if (key) key->SetValue(Variant("К-" + std::to_string(i)));
    data.Post();
  }
  if (data.ChangeCount() != kRecords) {
    std::fprintf(stderr, "wrong number of pending inserts: %d\n", data.ChangeCount());
    return nullptr;
  }
  return layer;
}

//! The lower bound the save sets: the peak of saving the layer of pending inserts alone / the
//! layer holding them. Measured in a process of its own (the first large operation of a process
//! is the one measured fairly: what it leaves of the heap lends room to the next).
double MeasureSaveAlone(TSetup& s) {
  EmptyTheLayer(s);
  const long before = SettledKiB();
  Ref<TSynchronizationManager> opener = MakeRef<TSynchronizationManager>();
  Ref<ILayer> layer = LayerOfPendingInserts(opener);
  if (!layer) return 0;
  const long held = StatusKiB("VmRSS") - before;
  if (!ResetPeak()) return 0;
  // Saved as the import saves: referential-integrity control off.
  Ref<ISystemProperties> properties = Uglobalvars::SystemProperties();
  const std::string kept = properties->Get(kReferenceControl, "");
  properties->Set(kReferenceControl, "1");
  dynamic_cast<TLayer&>(*layer).Save(false);
  properties->Set(kReferenceControl, kept);
  const long peak = StatusKiB("VmHWM") - before;
  layer = nullptr;
  EmptyTheLayer(s);
  std::printf("layer with %d pending inserts: +%.1f MiB; peak saving them: +%.1f MiB\n", kRecords,
              held / 1024.0, peak / 1024.0);
  return held > 0 ? static_cast<double>(peak) / held : 0;
}

double MeasureMemory(TSetup& s) {
  EmptyTheLayer(s);
  long held = 0;
  {
    const long before = SettledKiB();
    Ref<ILayer> layer = LayerOfPendingInserts(MakeRef<TSynchronizationManager>());
    if (!layer) return 0;
    held = StatusKiB("VmRSS") - before;
  }
  const long before = SettledKiB();
  if (!ResetPeak()) {
    std::fprintf(stderr, "cannot reset the peak resident size (/proc/self/clear_refs)\n");
    return 0;
  }
  {
    Ref<TSynchronizationManager> manager = MakeRef<TSynchronizationManager>();
    manager->ConnectController("ПолучитьСписокПолей", Ucontrollersitf::CreateController(
                                                          TGetLayerRecordProperty::RegisteredName));
    manager->ImportDocuments(s.File, MakeRef<TParamValues>());
  }
  const long peak = StatusKiB("VmHWM") - before;
  if (StoredRows(s) != kRecords) {
    std::fprintf(stderr, "not every record was imported\n");
    return 0;
  }
  std::printf("layer with %d pending inserts: +%.1f MiB; peak during the import: +%.1f MiB\n",
              kRecords, held / 1024.0, peak / 1024.0);
  return held > 0 ? static_cast<double>(peak) / held : 0;
}

double memoryRatio = 0;

BENCHMARK(BM_ImportDocumentsFile)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ParseAndRawInserts)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  // "--save-alone": only the lower bound, in this process (the run starts one such process).
  const bool saveAlone = argc > 1 && std::string(argv[1]) == "--save-alone";
  if (saveAlone) {
    try {
      const double ratio = MeasureSaveAlone(Setup());
      if (ratio <= 0) return 1;
      std::printf(
          "lower bound: peak saving the layer of pending inserts alone / the layer holding them = "
          "%.2f\n",
          ratio);
      return 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "the memory of the save was not measured: %s\n", e.what());
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::fflush(stdout);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  if (std::system(("'" + self + "' --save-alone").c_str()) != 0)
    std::fprintf(stderr, "the lower bound of the memory was not measured\n");
  try {
    memoryRatio = MeasureMemory(Setup());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the memory of the import was not measured: %s\n", e.what());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (importRuns && rawRuns)
    std::printf(
        "%d records (10 fields, a reference into %d book records) from a documents file into an "
        "empty layer: import / libxml2 reader + prepared inserts in one transaction = %.2f (aim: "
        "within 4)\n",
        kRecords, kBookRows, (importSeconds / importRuns) / (rawSeconds / rawRuns));
  if (memoryRatio > 0)
    std::printf(
        "peak resident size during the import / the layer holding the same records as pending "
        "inserts = %.2f (aim: under 2)\n",
        memoryRatio);
  return memoryRatio > 0 ? 0 : 1;
}
