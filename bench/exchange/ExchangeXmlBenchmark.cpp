// A Windows-1251 exchange document of 100,000 "Объект" elements loaded from its file and saved
// to another, through our XML document against plain libxml2 (xmlReadFile and
// xmlSaveFormatFileEnc of the same file). Ours also drops whitespace nodes and writes with its
// own serializer. Prints the ratio.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/support/RatioReporter.h"
#include "platform/core/Text.h"
#include "platform/xml/XmlDocument.h"

namespace {

// Generates one large document in a temporary folder, then times loading and saving it through
// each of the two XML libraries. Both benchmarks read the same source file and write to separate
// targets beside it. The folder and the source are created on first use and kept for the whole
// process; main compares the two times and then deletes the folder with everything in it.
const std::string& Folder() {
  static const std::string folder = [] {
    // The process id keeps simultaneous runs out of each other's files.
    auto path =
        std::filesystem::temp_directory_path() / ("bench-exchange-xml-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    return path.string();
  }();
  return folder;
}

const std::string& Source() {
  static const std::string path = [] {
    const std::string file = Folder() + "/document.xml";
    // The stream is local to the lambda, so it is flushed and closed before the path is handed out
    // and anyone reads the file.
    std::ofstream out(file, std::ios::binary);
    std::string text =
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<Документ "
        "Класс=\"Демо.Бюджет.Расходы\" ВерсияСинхронизатора=\"100\">\r\n";
    for (int i = 0; i < 100000; ++i)
      text += "<Объект КБК=\"0801 0810100590 611\" Наименование=\"Субсидии библиотекам " +
              std::to_string(i) +
              "\" Сумма2025=\"125000,00\" Сумма2026=\"130000,00\" "
              "Internal_NullFields=\"Сумма2027\"/>\r\n";
    text += "</Документ>\r\n";
    // The text is built as UTF-8 and converted here to match the encoding its declaration names.
    out << Text::Utf8ToCp1251(text);
    return file;
  }();
  return path;
}

void BM_TXmlDocument_LoadSave(benchmark::State& state) {
  const std::string target = Folder() + "/ours.xml";
  for (auto _ : state) {
    Ref<TXmlDocument> document = TXmlDocument::Create();
    document->LoadFile(Source());
    document->SaveFile(target);
  }
}
BENCHMARK(BM_TXmlDocument_LoadSave)->Unit(benchmark::kMillisecond);

void BM_Baseline_Libxml2_LoadSave(benchmark::State& state) {
  const std::string target = Folder() + "/plain.xml";
  for (auto _ : state) {
    // The null encoding leaves the choice to the document's own declaration.
    xmlDocPtr document = xmlReadFile(Source().c_str(), nullptr, XML_PARSE_NONET);
    // Format 0 adds no indentation to the output.
    xmlSaveFormatFileEnc(target.c_str(), document, "windows-1251", 0);
    // The caller owns the tree; freeing it here keeps memory level between iterations and counts
    // the release in the time.
    xmlFreeDoc(document);
  }
}
BENCHMARK(BM_Baseline_Libxml2_LoadSave)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto a = reporter.times.find("BM_TXmlDocument_LoadSave"),
       b = reporter.times.find("BM_Baseline_Libxml2_LoadSave");
  if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
    std::printf("ratio TXmlDocument / libxml2 load and save = %.2f (aim: at most 1.50)\n",
                a->second / b->second);
  // Comes after the runs, since they still read the source from this folder.
  std::filesystem::remove_all(Folder());
  benchmark::Shutdown();
  return 0;
}
