// The word-processing document's two costs users meet: opening a bill's text, and typing into it.
// - Loading a 5 MB WordML document of 3,000 paragraphs into the model, against libxml2 reading
//   the same bytes into a tree and freeing it (one parse is unavoidable; the rest is building
//   paragraphs, runs and the UTF-16 text). Aim: within 3 times.
// - 10,000 insertions of one letter at random positions of that document, against the same
//   insertions into a QTextDocument holding the same text (both find the paragraph by position
//   and move what follows). Aim: within 2 times.
// Prints the ratio of each pair.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <QGuiApplication>
#include <QTextCursor>
#include <QTextDocument>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "platform/word/WordMLDocument.h"

namespace {

constexpr int kParagraphs = 3000;
constexpr int kInsertions = 10000;

//! A bill's text as the word processor writes it: rsid attributes, styled paragraphs, a few runs
//! each with their properties, about 1,700 bytes a paragraph.
const std::string& Bill() {
  static const std::string xml = [] {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:wordDocument "
        "xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\" "
        "xmlns:wx=\"http://schemas.microsoft.com/office/word/2003/auxHint\" "
        "xmlns:wsp=\"http://schemas.microsoft.com/office/word/2003/wordml/sp2\"><w:styles>"
        "<w:style w:type=\"paragraph\" w:default=\"on\" w:styleId=\"a\"><w:name w:val=\"Normal\"/>"
        "</w:style><w:style w:type=\"paragraph\" w:styleId=\"Statya\"><w:name w:val=\"Статья\"/>"
        "</w:style></w:styles><w:body><wx:sect>";
    const std::string words =
        "Статья устанавливает расходы областного бюджета на очередной финансовый год и плановый "
        "период в соответствии с ведомственной структурой расходов ";
    for (int i = 0; i < kParagraphs; ++i) {
      out += "<w:p wsp:rsidR=\"00A81BD2\" wsp:rsidRDefault=\"00B20C11\"><w:pPr><w:pStyle "
             "w:val=\"Statya\"/><w:ind w:first-line=\"709\"/></w:pPr>";
      for (int run = 0; run < 4; ++run) {
        out += "<w:r wsp:rsidRPr=\"00B20C11\"><w:rPr><w:sz w:val=\"28\"/></w:rPr><w:t>";
        size_t cut = 40 * static_cast<size_t>(run);
        while (cut > 0 && (static_cast<unsigned char>(words[cut]) & 0xC0) == 0x80) --cut;
        out += std::to_string(i) + " " + words + words.substr(0, cut);
        out += "</w:t></w:r>";
      }
      out += "</w:p>";
    }
    return out + "</wx:sect></w:body></w:wordDocument>";
  }();
  return xml;
}

std::vector<int64_t> Positions(int64_t length) {
  std::mt19937 random(20261217);
  std::uniform_int_distribution<int64_t> pick(0, length - 2);
  std::vector<int64_t> positions(kInsertions);
  for (auto& p : positions) p = pick(random);
  return positions;
}

void BM_LoadModel(benchmark::State& state) {
  const std::string& xml = Bill();
  for (auto _ : state) benchmark::DoNotOptimize(TWordMLDocument::FromXml(xml));
  state.counters["MB"] = static_cast<double>(xml.size()) / 1e6;
}
BENCHMARK(BM_LoadModel)->Unit(benchmark::kMillisecond);

void BM_Baseline_LibXml2Tree(benchmark::State& state) {
  const std::string& xml = Bill();
  for (auto _ : state) {
    xmlDoc* tree = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "", "UTF-8",
                                 XML_PARSE_NONET | XML_PARSE_NODICT);
    benchmark::DoNotOptimize(tree);
    xmlFreeDoc(tree);
  }
}
BENCHMARK(BM_Baseline_LibXml2Tree)->Unit(benchmark::kMillisecond);

void BM_Insert(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto document = TWordMLDocument::FromXml(Bill());
    const auto positions = Positions(document->Length());
    state.ResumeTiming();
    for (int64_t p : positions) document->Range(p, p).InsertAfter("ж");
    benchmark::DoNotOptimize(document->Length());
  }
}
BENCHMARK(BM_Insert)->Unit(benchmark::kMillisecond);

void BM_Baseline_QTextDocumentInsert(benchmark::State& state) {
  auto source = TWordMLDocument::FromXml(Bill());
  QString text = QString::fromStdU16String(source->Content().Text16());
  text.chop(1);  // the last mark: QTextDocument keeps its last block without a separator
  text.replace(QChar(u'\r'), QChar(u'\n'));
  for (auto _ : state) {
    state.PauseTiming();
    QTextDocument document;
    document.setPlainText(text);
    const auto positions = Positions(document.characterCount());
    QTextCursor cursor(&document);
    state.ResumeTiming();
    for (int64_t p : positions) {
      cursor.setPosition(static_cast<int>(p));
      cursor.insertText(QStringLiteral("ж"));
    }
    benchmark::DoNotOptimize(document.characterCount());
  }
}
BENCHMARK(BM_Baseline_QTextDocumentInsert)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  try {
    std::printf("document: %.2f MB, %lld positions\n", static_cast<double>(Bill().size()) / 1e6,
                static_cast<long long>(TWordMLDocument::FromXml(Bill())->Length()));
  } catch (const std::exception& e) {
    std::printf("the document does not load: %s\n", e.what());
    return 1;
  }
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* ours, const char* baseline, const char* aim) {
    auto a = reporter.times.find(ours), b = reporter.times.find(baseline);
    if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
      std::printf("ratio %s / %s = %.2f (aim %s)\n", ours, baseline, a->second / b->second, aim);
  };
  ratio("BM_LoadModel", "BM_Baseline_LibXml2Tree", "3");
  ratio("BM_Insert", "BM_Baseline_QTextDocumentInsert", "2");
  benchmark::Shutdown();
  return 0;
}
