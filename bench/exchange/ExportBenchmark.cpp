// 100,000 stored records (ten fields, a reference into a book of 1,000 records, an enumeration)
// exported to a documents file as `quillon export` exports them: the layer opened from the
// database, a new synchronization manager with the field-list, reference and root-name handlers,
// one document per record appended to the file. The baseline does the same guaranteed work by
// hand: one select of the same rows joined with the book's keys through the client library, the
// enumeration's names read once, and libxml2's text writer writing the same attributes of each
// record, the same file byte for byte (checked). Prints the ratio; the aim is within 4. A third
// line prints the part of the export that the "ОбработатьСсылку" events alone take (one event per
// field of every record, answered by the real handler), which the baseline does not have.
//
// Memory, measured once before the timed runs: the process's peak resident size during the
// export (the kernel's high-water mark, reset after the layer is open) against the open layer's
// resident size: the documents are written and freed one by one, so the export should need no
// more than 20 MB besides the open layer.
#include <benchmark/benchmark.h>
#include <libxml/xmlwriter.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/support/BenchLayerTable.h"
#include "bench/support/ResidentMemory.h"
#include "controllers/ControllerFactory.h"
#include "controllers/StdControllerCaller.h"
#include "exchange/controllers/ExportImportControllers.h"
#include "exchange/controllers/FieldListControllers.h"
#include "exchange/controllers/LinkHandlers.h"
#include "exchange/sync/SynchronizationManager.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"
#include "platform/xml/XmlDocument.h"

namespace {

constexpr int kBookRows = 1000;
constexpr int kRecords = 100000;
constexpr int kKinds = 5;
constexpr const char* kBook = "Бенч.Экспорт.Книга";
constexpr const char* kLayer = "Бенч.Экспорт.Записи";

using benchlayer::kColumns;

//! The system fields an export writes after the record's own, in the export's order.
constexpr const char* kSystemFields[] = {"FacialAccCls", "DocStateRef", "AcceptDate",
                                         "RejectDate",   "RejectCause", "LockStatus",
                                         "LockInfo",     "DateOpen",    "DateClose"};

struct TSetup {
  std::unique_ptr<TTestDatabase> Database;
  Ref<TQueryManager> QueryManager;
  int LayerId = 0;
  int BookId = 0;
  int EnumId = 0;
  std::string File;
  std::string BaselineFile;
};

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    s.QueryManager = s.Database->Connect();
    TMetadataBuilder builder(*s.QueryManager);
    std::vector<std::pair<int, std::string>> kinds;
    for (int k = 1; k <= kKinds; ++k) kinds.emplace_back(k, "Вид " + std::to_string(k));
    s.EnumId = builder.AddEnum("Бенч.Экспорт.Виды", kinds);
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
    TFieldSpec kind = FieldSpec("Тип", "INTFIELD04", 8, 2);
    kind.EnumRef = s.EnumId;
    builder.AddField(s.LayerId, kind);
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
    benchlayer::FillRows(s.Database->Path(), s.LayerId, kRecords);
    {
      // Each record refers to book record i % 1000 (the book's IDs were given in order), has
      // kind i % 5 + 1 and its code as its key.
      TSqlParams p;
      p.SetParam("b", s.BookId);
      const int64_t first =
          s.QueryManager->OpenQuery("select min(ID) as F from LayerData where LayerRef = @b", p)
              ->FieldByName("F")
              ->AsLargeInt();
      TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
      TFbTransaction t = a.StartTransaction();
      const std::string books = std::to_string(kBookRows);
      a.ExecuteImmediate(
          t,
          "update LayerData d set d.NaturalKey = d.STRFIELD00, d.INTFIELD04 = mod(d.INTFIELD01, " +
              std::to_string(kKinds) + ") + 1, d.INTFIELD03 = " + std::to_string(first) +
              " + mod(d.INTFIELD01, " + books + "), d.STRFIELD04 = 'Б-' || mod(d.INTFIELD01, " +
              books + ") where d.LayerRef = " + std::to_string(s.LayerId));
      t.Commit();
      a.Detach();
    }
    Ref<TTestProject> project = MakeRef<TTestProject>(s.QueryManager);
    project->Offer(
        IGEN::IID,
        Ref<IInterface>(static_cast<IGEN*>(MakeRef<TDatabaseGenerators>(s.QueryManager).get())));
    static Ref<IInterface> held = Ref<IInterface>(static_cast<IInterfaceProvider*>(project.get()));
    GetLayersManager(held);
    s.File = s.Database->Path() + ".export.xml";
    s.BaselineFile = s.Database->Path() + ".baseline.xml";
    return s;
  }();
  return setup;
}

Ref<IController> Named(const char* name) {
  return Ucontrollersitf::CreateController(name);
}

//! A manager wired as `quillon export` wires it; `sink` takes each document.
Ref<TSynchronizationManager> ExportManager(const std::function<void(TXmlDocument&)>& sink) {
  Ref<TSynchronizationManager> manager = MakeRef<TSynchronizationManager>();
  manager->ConnectController("ПолучитьСписокПолей", Named(TGetLayerRecordProperty::RegisteredName));
  manager->ConnectController("ПолучитьСписокПолей",
                             Named(TAppendSystemFieldsForExport::RegisteredName));
  manager->ConnectController("ОбработатьСсылку", Named(TGetLayerLinkData::RegisteredName));
  manager->ConnectController(
      "ПолучениеПараметра",
      Ref<IController>(MakeRef<TStdControllerCaller>(
          nullptr,
          "ИмяПараметра<Параметры:ИмяПараметра,ИмяКорневогоЭлемента<Константа:Компонент,"
          "Результат>Параметры:Результат",
          Named(TGetExportRootElementName::RegisteredName))));
  manager->ConnectController(
      "ЭкспортХМЛДокумента",
      Ref<IController>(MakeRef<TFunctionController>([sink](const Ref<IParamValues>& params) {
        sink(*TXmlDocument::Of(params->Get_AsItf("ХМЛДокумент")));
      })));
  return manager;
}

Ref<TLayer> OpenLayer() {
  Ref<ILayer> created = GetLayersManager()->CreateLayer(Variant(std::string(kLayer)));
  Ref<TLayer> layer(dynamic_cast<TLayer*>(created.get()));
  layer->Open(nullptr, false);
  return layer;
}

//! Exports the open layer into the file; answers the documents written.
int Export(const Ref<TLayer>& layer, const std::string& path) {
  TXmlDocumentsWriter writer(path);
  int documents = 0;
  Ref<TSynchronizationManager> manager = ExportManager([&](TXmlDocument& document) {
    writer.Append(document);
    ++documents;
  });
  manager->Export(TParamValues::Create({{"Слой", Variant(Ref<IInterface>(Ref<ILayer>(layer)))}}));
  writer.Close();
  return documents;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double exportSeconds = 0, rawSeconds = 0, eventSeconds = 0;
int exportRuns = 0, rawRuns = 0, eventRuns = 0;

void BM_OpenAndExport(benchmark::State& state) {
  TSetup& s = Setup();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Ref<TLayer> layer = OpenLayer();
    const int documents = Export(layer, s.File);
    const auto stop = std::chrono::steady_clock::now();
    if (documents != kRecords) state.SkipWithError("not every record was exported");
    exportSeconds += std::chrono::duration<double>(stop - start).count();
    ++exportRuns;
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

//! The text writer's attribute: `value` written as the exported documents write it.
void Attribute(xmlTextWriterPtr writer, const char* name, const std::string& value) {
  xmlTextWriterWriteAttribute(writer, reinterpret_cast<const xmlChar*>(name),
                              reinterpret_cast<const xmlChar*>(value.c_str()));
}

std::string RawText(const TFbRawValue& v) {
  switch (v.Kind) {
    case TFbValueKind::Null:
      return {};
    case TFbValueKind::Integer:
      return std::to_string(v.Int);
    case TFbValueKind::Float:
      return VarToStr(Variant(v.Float));
    default:
      return std::string(v.Text);
  }
}

void BM_RawSelectAndTextWriter(benchmark::State& state) {
  TSetup& s = Setup();
  TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
  std::string select = "select b.NaturalKey";
  for (const benchlayer::TColumn& c : kColumns) select += std::string(", d.") + c.DBName;
  select +=
      ", d.INTFIELD04, d.ID, d.FacialAccCls, d.DocStateRef, d.AcceptDate, d.RejectDate, "
      "d.RejectCause, d.LockStatus, d.LockInfo, d.DateOpen, d.DateClose from LayerData d left "
      "join LayerData b on b.ID = d.INTFIELD03 where "
      "d.LayerRef = ? order by d.ID";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    TFbTransaction t = a.StartTransaction(true);
    std::unordered_map<int64_t, std::string> kinds;
    {
      TFbStatement names = a.Prepare(t, "select Val, Name from EnumValues where EnumRef = ?");
      names.Bind(t, {Variant(s.EnumId)});
      TFbResultSet rs = names.OpenCursor(t);
      while (rs.FetchNext())
        kinds.emplace(FbRawValue(names.Columns()[0], rs.Row()).Int,
                      std::string(FbRawValue(names.Columns()[1], rs.Row()).Text));
      rs.Close();
    }
    TFbStatement st = a.Prepare(t, select);
    st.Bind(t, {Variant(s.LayerId)});
    const std::vector<TFbColumn>& columns = st.Columns();
    TFbResultSet rs = st.OpenCursor(t);
    std::ofstream out(s.BaselineFile, std::ios::binary | std::ios::trunc);
    out << Text::Utf8ToCp1251(std::string(TXmlDocument::kDeclaration) + "\r\n<Документы>\r\n");
    const std::string head =
        "<Компонент Класс=\"" + std::string(kLayer) + "\" ВерсияСинхронизатора=\"100\">\r\n";
    xmlBufferPtr buffer = xmlBufferCreate();
    int written = 0;
    while (rs.FetchNext()) {
      const unsigned char* row = rs.Row();
      xmlBufferEmpty(buffer);
      xmlTextWriterPtr writer = xmlNewTextWriterMemory(buffer, 0);
      // Written as UTF-8 (the declaration is dropped below), then made Windows-1251.
      xmlTextWriterStartDocument(writer, nullptr, "UTF-8", nullptr);
      xmlTextWriterStartElement(writer, reinterpret_cast<const xmlChar*>("Объект"));
      Attribute(writer, "Книга", RawText(FbRawValue(columns[0], row)));
      for (size_t c = 0; c < std::size(kColumns); ++c)
        Attribute(writer, kColumns[c].Field, RawText(FbRawValue(columns[1 + c], row)));
      auto kind = kinds.find(FbRawValue(columns[11], row).Int);
      Attribute(writer, "Тип", kind == kinds.end() ? std::string() : kind->second);
      Attribute(writer, "ID", RawText(FbRawValue(columns[12], row)));
      // The record's system fields: a value as an attribute, a null in the null list at the end.
      std::string nulls;
      for (size_t c = 0; c < std::size(kSystemFields); ++c) {
        const TFbRawValue value = FbRawValue(columns[13 + c], row);
        if (value.Kind == TFbValueKind::Null)
          nulls += (nulls.empty() ? "" : ",") + std::string(kSystemFields[c]);
        else
          Attribute(writer, kSystemFields[c], RawText(value));
      }
      if (!nulls.empty()) Attribute(writer, "Internal_NullFields", nulls);
      xmlTextWriterEndDocument(writer);
      xmlFreeTextWriter(writer);
      std::string_view element(reinterpret_cast<const char*>(xmlBufferContent(buffer)));
      element.remove_prefix(element.find('\n') + 1);
      if (!element.empty() && element.back() == '\n') element.remove_suffix(1);
      out << Text::Utf8ToCp1251(head + std::string(element) + "\r\n</Компонент>\r\n");
      ++written;
    }
    xmlBufferFree(buffer);
    rs.Close();
    t.Commit();
    out << Text::Utf8ToCp1251("</Документы>\r\n");
    out.close();
    const auto stop = std::chrono::steady_clock::now();
    if (written != kRecords) state.SkipWithError("wrong row count");
    rawSeconds += std::chrono::duration<double>(stop - start).count();
    ++rawRuns;
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

//! The "ОбработатьСсылку" events an export fires, alone: one per field of the field list for
//! every record of the open layer, answered by the real handler.
void BM_ReferenceEventsAlone(benchmark::State& state) {
  Setup();
  Ref<TLayer> layer = OpenLayer();
  Ref<TSynchronizationManager> manager = ExportManager([](TXmlDocument&) {});
  Ref<IParamValues> ask =
      TParamValues::Create({{"Описание", Variant(Ref<IInterface>(layer->GetDescription()))},
                            {"Слой", Variant(Ref<IInterface>(Ref<ILayer>(layer)))}});
  manager->FireSyncEvent("ПолучитьСписокПолей", ask);
  const std::vector<std::string> names = Text::CommaTextSplit(ask->Get_AsString("Поля"));
  TStaticSet& data = *layer->GetData();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (data.First(); !data.Eof(); data.Next())
      for (const std::string& name : names)
        manager->FireSyncEvent(
            "ОбработатьСсылку",
            TParamValues::Create({{"Слой", Variant(Ref<IInterface>(Ref<ILayer>(layer)))},
                                  {"Поле", Variant(name)},
                                  {"ГлубокаяВыгрузка", Variant(false)}}));
    const auto stop = std::chrono::steady_clock::now();
    eventSeconds += std::chrono::duration<double>(stop - start).count();
    ++eventRuns;
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

//! Prints the open layer's resident size and the peak during its export above it; false when
//! the peak cannot be reset or the export went wrong.
bool MeasureMemory(TSetup& s) {
  malloc_trim(0);
  const long before = StatusKiB("VmRSS");
  Ref<TLayer> layer = OpenLayer();
  malloc_trim(0);
  const long opened = StatusKiB("VmRSS");
  if (!ResetPeak()) {
    std::fprintf(stderr, "cannot reset the peak resident size (/proc/self/clear_refs)\n");
    return false;
  }
  if (Export(layer, s.File) != kRecords) {
    std::fprintf(stderr, "not every record was exported\n");
    return false;
  }
  const long peak = StatusKiB("VmHWM");
  std::printf(
      "open layer of %d records: +%.1f MiB; peak during its export above the open layer: +%.1f "
      "MiB (aim: under 20 MiB)\n",
      kRecords, (opened - before) / 1024.0, (peak - opened) / 1024.0);
  return true;
}

BENCHMARK(BM_OpenAndExport)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RawSelectAndTextWriter)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ReferenceEventsAlone)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TSetup& s = Setup();
  if (!MeasureMemory(s)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!exportRuns || !rawRuns) return 0;
  const std::string exported = FileBytes(s.File), written = FileBytes(s.BaselineFile);
  if (exported != written) {
    size_t at = 0;
    while (at < exported.size() && at < written.size() && exported[at] == written[at]) ++at;
    const size_t from = at > 80 ? at - 80 : 0;
    std::fprintf(stderr,
                 "the baseline's file differs from the export's at byte %zu:\n%s\n---\n%s\n", at,
                 Text::Cp1251ToUtf8(exported.substr(from, 200), true).c_str(),
                 Text::Cp1251ToUtf8(written.substr(from, 200), true).c_str());
    return 1;
  }
  const double exportTime = exportSeconds / exportRuns;
  std::printf(
      "%d records (10 fields, a reference into %d book records, an enumeration) exported to a "
      "documents file: open + export / one select + libxml2 text writer of the same bytes = %.2f "
      "(aim: within 4)\n",
      kRecords, kBookRows, exportTime / (rawSeconds / rawRuns));
  if (eventRuns)
    std::printf(
        "the \"ОбработатьСсылку\" events alone (one per field of every record, the real "
        "handler): %.0f%% of the export\n",
        100.0 * (eventSeconds / eventRuns) / exportTime);
  return 0;
}
