// The demo bill's text as an outside word processor reads it (LibreOffice headless, its filter
// "MS Word 2003 XML"): the whole document the editor builds from the stored rows, written as one
// WordML text, converts to plain text with the template's title and then, in the order of the
// rows' keys, exactly the texts `quillon lawtext show` prints (the plug-in's reader of stored
// bodies). Without `soffice` the test fails saying so (label oracle).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "host/LawTextCommand.h"
#include "host/LayerCommands.h"
#include "host/tests/StartedDemoHost.h"
#include "law-text/TextOutput.h"
#include "law-text/TextReader.h"
#include "law-text/WordDocuments.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(LawTextOracleTest, TheDemoBillsDocumentReadsAsTheLinesLawtextShowPrints) {
  ASSERT_EQ(std::system("command -v soffice > /dev/null 2>&1"), 0)
      << "soffice не установлен (scripts/install-deps.sh ставит libreoffice-writer-nogui)";
  Uhostsession::THost& host = StartedDemoHost();
  Ulawtextcommand::StoreDemoLawText(host);
  Ref<TLayer> text = Ulayercommands::ManagedLayer(
      *host.Manager, host.Database, "Закон.ТекстыДокументов.Тексты", {{"ИД", Variant(1)}});
  text->Open(nullptr, false);
  ASSERT_EQ(text->GetData()->RecordCount(), 1);
  Ref<TStaticSet> rows = text->GetDetail("Структура", 0, false)->GetData();
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->RecordCount(), 16);

  // What `lawtext show` prints as each element's text, in the order of the keys.
  auto reader = MakeRef<TLawTextReader>();
  std::vector<std::pair<std::string, std::string>> keyed;
  for (rows->First(); !rows->Eof(); rows->Next()) {
    std::string line;
    for (const std::string& paragraph :
         reader->BodyParagraphs(rows->FieldByName("ДанныеЭлемента")->AsString()))
      line += (line.empty() ? "" : " ") + paragraph;
    keyed.emplace_back(Text::LowerCase(rows->FieldByName("ПорядокЭлемента")->AsString()), line);
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> expected = {"Закон"};
  for (const auto& [key, line] : keyed) expected.push_back(line);

  // The document as the editor builds it, written whole.
  Ref<TWordDocument> document = MakeRef<TWordDocument>(
      std::make_shared<THeadlessDocumentFrame>(),
      std::string(QUILLON_WORD_TEMPLATES) + "Закон.ТекстыДокументов.ТаблицаСтилейЗакон.xml");
  Utextoutput::BuildText(Ref<IDocument>(document), *rows);
  const fs::path folder =
      fs::temp_directory_path() / ("law-text-demo-oracle-" + std::to_string(getpid()));
  fs::create_directories(folder);
  std::ofstream(folder / "bill.xml", std::ios::binary)
      << document->GetNativeDocument()->Content().Xml();
  const std::string command = "cd " + folder.string() + " && HOME=" + folder.string() +
                              " soffice --headless --infilter='MS Word 2003 XML' --convert-to "
                              "'txt:Text (encoded):UTF8' bill.xml > convert.log 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(folder / "convert.log");
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(folder / "bill.txt"));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("\xEF\xBB\xBF", 0) == 0) line = line.substr(3);
    if (!line.empty()) lines.push_back(line);
  }
  EXPECT_EQ(lines, expected);
  fs::remove_all(folder);
}

}  // namespace
