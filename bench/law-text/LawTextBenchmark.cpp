// A bill's text as its editor meets it: built from the stored bodies of its structure rows, and
// saved back with a few of its areas edited.
// - Building a bill of 3,000 stored bodies (1 to 2 KB each) in a headless frame (the build of
//   "…ВывестиТекст"), against libxml2 parsing the same bodies, each as the document it is
//   read as, and freeing them (each body must be parsed once; the rest is building the model
//   and placing the areas). Aim: within 3 times. The first area is editable when the build
//   ends: the areas open after the update that builds them.
// - Saving that bill with 5% of its areas edited (the save of "…СохранитьТекстТекущейОбласти":
//   every area's flag tested, the edited ones written and compared with their rows, changed
//   rows edited and posted), against writing only the edited areas with the same writer. Aim:
//   within 1.3 times.
// Prints the ratio of each pair.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "law-text/ScrivelEditor.h"
#include "law-text/TextOutput.h"
#include "law-text/WordDocuments.h"
#include "platform/dataset/StaticSet.h"

namespace {

constexpr int kBodies = 3000;
constexpr int kEditedEvery = 20;  // 5%

Ref<TWordDocument> NewDocument() {
  return MakeRef<TWordDocument>(std::make_shared<THeadlessDocumentFrame>(), "");
}

//! A body as the word processor writes it: one to three paragraphs of a few runs with their
//! properties and rsid attributes, 1 to 2 KB in UTF-16.
std::string RawBody(int i) {
  const std::string words =
      "расходы бюджета на очередной финансовый год в соответствии с ведомственной структурой ";
  std::string body = "<w:body>";
  for (int p = 0; p <= i % 3; ++p) {
    body +=
        "<w:p wsp:rsidR=\"00A81BD2\" wsp:rsidRDefault=\"00B20C11\"><w:pPr><w:ind "
        "w:first-line=\"709\"/></w:pPr>";
    for (int run = 0; run < 2; ++run)
      body += "<w:r><w:rPr><w:sz w:val=\"28\"/>" + std::string(run ? "<w:b/>" : "") +
              "</w:rPr><w:t>" + std::to_string(i) + " " + words + "</w:t></w:r>";
    body += "</w:p>";
  }
  return Uwordml::Utf16Bytes(body + "</w:body>");
}

//! The structure rows with their bodies as a save stores them (written by the engine).
Ref<TStaticSet> Rows() {
  auto data = MakeRef<TStaticSet>();
  data->CreateField("ИмяТипаЭлемента", ftString, 40);
  data->CreateField(Uscriveleditor::kBodyField, ftBlob);
  data->Open();
  Ref<TWordDocument> scratch = NewDocument();
  for (int i = 0; i < kBodies; ++i) {
    Ref<IRange> area = scratch->GetRanges()->Add(i + 1);
    area->LoadFromStream(Uscriveleditor::BytesStream(RawBody(i)));
    data->Append();
    data->FieldByName("ИмяТипаЭлемента")->SetAsString("Абзац");
    data->FieldByName(Uscriveleditor::kBodyField)->SetAsString(Uscriveleditor::AreaBytes(area));
    data->Post();
    scratch->GetRanges()->Clear();
  }
  data->CommitUpdates();
  return data;
}

TStaticSet& Data() {
  static Ref<TStaticSet> data = Rows();
  return *data;
}

//! Each stored body as the document it is read as (the prologue of an empty document, the body,
//! the end), in UTF-8.
const std::vector<std::string>& Documents() {
  static const std::vector<std::string> documents = [] {
    std::vector<std::string> out;
    const std::string prologue =
        Uwordml::Prologue(NewDocument()->GetNativeDocument()->Range(0, 0).Xml());
    TStaticSet& data = Data();
    for (data.First(); !data.Eof(); data.Next())
      out.push_back(
          prologue +
          Uwordml::TextOfUtf16(data.FieldByName(Uscriveleditor::kBodyField)->AsString(), "", "") +
          "</w:wordDocument>");
    return out;
  }();
  return documents;
}

void BM_BuildBill(benchmark::State& state) {
  TStaticSet& data = Data();
  for (auto _ : state) {
    Ref<TWordDocument> document = NewDocument();
    Utextoutput::BuildText(Ref<IDocument>(document), data);
    benchmark::DoNotOptimize(document->GetRanges()->Count());
    document->Finalize();
  }
}
BENCHMARK(BM_BuildBill)->Unit(benchmark::kMillisecond);

void BM_Baseline_LibXml2Bodies(benchmark::State& state) {
  const std::vector<std::string>& documents = Documents();
  for (auto _ : state)
    for (const std::string& xml : documents) {
      xmlDoc* tree = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "", "UTF-8",
                                   XML_PARSE_NONET | XML_PARSE_NODICT);
      benchmark::DoNotOptimize(tree);
      xmlFreeDoc(tree);
    }
}
BENCHMARK(BM_Baseline_LibXml2Bodies)->Unit(benchmark::kMillisecond);

//! The bill built once, with every 20th area edited.
struct TEditedBill {
  Ref<TWordDocument> Document = NewDocument();
  std::vector<Ref<IRange>> Edited;
  std::vector<std::string> Stored;  // the edited rows' stored bodies
  TEditedBill() {
    Utextoutput::BuildText(Ref<IDocument>(Document), Data());
    Document->SetProtected(false);
    for (int i = 0; i < Document->GetRanges()->Count(); i += kEditedEvery) {
      Ref<IRange> area = Document->GetRanges()->Get(i);
      area->AppendText(" (в новой редакции)");
      Edited.push_back(area);
    }
  }
  //! The rows hold their stored bodies again and the edited areas are dirty.
  void Reset() {
    TStaticSet& data = Data();
    for (size_t i = 0; i < Edited.size(); ++i) {
      Uscriveleditor::CheckDataPos(data, static_cast<TRecordHandle>(Edited[i]->GetIdentifier()));
      if (Stored.size() <= i)
        Stored.push_back(data.FieldByName(Uscriveleditor::kBodyField)->AsString());
      data.Edit();
      data.FieldByName(Uscriveleditor::kBodyField)->SetAsString(Stored[i]);
      data.Post();
      Edited[i]->SetDirty();
    }
    data.CommitUpdates();
  }
};

TEditedBill& Bill() {
  static TEditedBill bill;
  return bill;
}

void BM_SaveBill(benchmark::State& state) {
  TEditedBill& bill = Bill();
  int written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bill.Reset();
    state.ResumeTiming();
    written = Utextoutput::SaveAreas(Ref<IDocument>(bill.Document), Data());
  }
  state.counters["written"] = written;
}
BENCHMARK(BM_SaveBill)->Unit(benchmark::kMillisecond);

void BM_Baseline_WriteEditedAreas(benchmark::State& state) {
  TEditedBill& bill = Bill();
  for (auto _ : state)
    for (const Ref<IRange>& area : bill.Edited)
      benchmark::DoNotOptimize(Uscriveleditor::AreaBytes(area));
}
BENCHMARK(BM_Baseline_WriteEditedAreas)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* ours, const char* base) {
    return reporter.times[ours] / reporter.times[base];
  };
  std::printf("ratio build/libxml2 bodies: %.2f (aim <= 3)\n",
              ratio("BM_BuildBill", "BM_Baseline_LibXml2Bodies"));
  std::printf("first area editable after: %.1f ms (when the build ends)\n",
              reporter.times["BM_BuildBill"]);
  std::printf("ratio save 5%% edited/write edited only: %.2f (aim <= 1.3)\n",
              ratio("BM_SaveBill", "BM_Baseline_WriteEditedAreas"));
  return 0;
}
