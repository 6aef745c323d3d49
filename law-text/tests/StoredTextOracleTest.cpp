// The stored form of a bill's text read by an outside word processor (LibreOffice headless, its
// filter "MS Word 2003 XML"): the stored prologue and three stored area bodies, joined into one
// document, convert to text with the three areas' texts in order. LibreOffice is installed on
// the test side only (scripts/install-deps.sh); without `soffice` the test fails saying so.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "law-text/WordDocuments.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Stored(const std::function<void(const Ref<IStream>&)>& save) {
  Ref<IStream> stream = MakeRef<TMemoryStream>();
  save(stream);
  return Uwordml::TextOfUtf16(Uwordml::ReadAll(stream), "", "");
}

//! The inside of a stored body (without "<w:body>" and "</w:body>").
std::string Inside(const std::string& body) {
  const size_t open = std::char_traits<char>::length("<w:body>");
  const size_t close = body.rfind("</w:body>");
  return body.substr(open, close - open);
}

TEST(StoredTextOracleTest, ThePrologueAndThreeStoredBodiesReadAsOneDocumentInOrder) {
  ASSERT_EQ(std::system("command -v soffice > /dev/null 2>&1"), 0)
      << "soffice не установлен (scripts/install-deps.sh ставит libreoffice-writer-nogui)";
  const fs::path folder =
      fs::temp_directory_path() / ("law-text-oracle-" + std::to_string(getpid()));
  fs::create_directories(folder);
  Ref<TWordDocument> document = MakeRef<TWordDocument>(
      std::make_shared<THeadlessDocumentFrame>(),
      std::string(QUILLON_WORD_TEMPLATES) + "Закон.ТекстыДокументов.ТаблицаСтилейЗакон.xml");
  Ref<IRangeList> ranges = document->GetRanges();
  const std::pair<const char*, const char*> areas[] = {
      {"Статья", "Статья 1. Предмет закона ≤ ½"}, {"Часть", "Часть первая"}, {"Пункт", "Пункт é"}};
  std::string joined;
  for (int i = 0; i < 3; ++i) {
    Ref<IRange> area = ranges->Add(i + 1);
    area->SetText(std::string(areas[i].second) + "\\n");
    area->SetStyle(areas[i].first);
  }
  for (int i = 0; i < 3; ++i)
    joined += Inside(Stored([&](const Ref<IStream>& s) { ranges->Get(i)->SaveToStream(s); }));
  const std::string header =
      Stored([&](const Ref<IStream>& s) { document->SaveHeaderToStream(s); });
  std::ofstream(folder / "bill.xml", std::ios::binary)
      << header << "<w:body>" << joined << "</w:body></w:wordDocument>";
  const std::string command = "cd " + folder.string() + " && HOME=" + folder.string() +
                              " soffice --headless --infilter='MS Word 2003 XML' --convert-to "
                              "'txt:Text (encoded):UTF8' bill.xml > convert.log 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile((folder / "convert.log").string());
  std::vector<std::string> lines;
  std::istringstream in(ReadFile((folder / "bill.txt").string()));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("\xEF\xBB\xBF", 0) == 0) line = line.substr(3);
    if (!line.empty()) lines.push_back(line);
  }
  EXPECT_THAT(lines, testing::ElementsAre(areas[0].second, areas[1].second, areas[2].second));
  fs::remove_all(folder);
}

}  // namespace
