// What the engine writes, read by an outside word processor (LibreOffice headless, its filter
// "MS Word 2003 XML"): the paragraph texts in order, and the paragraphs' style names.
// LibreOffice is installed on the test side only (scripts/install-deps.sh); without `soffice` the
// tests fail saying so.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/word/WordMLDocument.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("\xEF\xBB\xBF", 0) == 0) line = line.substr(3);  // a byte order mark
    lines.push_back(line);
  }
  return lines;
}

class WordMLOracleTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = fs::temp_directory_path() / ("wordml-oracle-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    if (std::system("command -v soffice > /dev/null 2>&1") != 0) return;
    // The document: the bill template's styles, three styled paragraphs, a table, a COMMENTS
    // field and a DOCPROPERTY field of a custom property.
    auto document = TWordMLDocument::FromFile(std::string(QUILLON_WORD_TEMPLATES) +
                                              "Закон.ТекстыДокументов.ТаблицаСтилейЗакон.xml");
    document->CustomDocumentProperties().Add("Итог", "15,00");
    TWordMLRange content = document->Content();
    content.SetText("Статья 1.\rЧасть первая \rПункт второй");
    document->Range(0, 0).SetStyle("Статья");
    document->Range(10, 10).SetStyle("Часть");
    document->Range(24, 24).SetStyle("Пункт");
    auto fields = document->Fields();
    fields.Add(document->Range(23, 23),
               "COMMENTS \"IV)\"$#/$\\%^Идентификатор:Н;$#\\$/%^\\* MERGEFORMAT");
    fields.Add(document->Range(document->Length() - 1, document->Length() - 1),
               " DOCPROPERTY \"Итог\" \\* MERGEFORMAT ");
    document->Range(document->Length() - 1, document->Length() - 1)
        .InsertXml(
            "<w:wordDocument xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\">"
            "<w:body><w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid>"
            "<w:gridCol w:w=\"4000\"/><w:gridCol w:w=\"4000\"/></w:tblGrid><w:tr><w:tc>"
            "<w:p><w:r><w:t>Код</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>Сумма</w:t></w:r>"
            "</w:p></w:tc></w:tr></w:tbl><w:p><w:r><w:t>Конец</w:t></w:r></w:p></w:body>"
            "</w:wordDocument>");
    document->SaveToFile((folder_ / "bill.xml").string());
    for (const char* to : {"txt:Text (encoded):UTF8", "odt"}) {
      const std::string command =
          "cd " + folder_.string() + " && HOME=" + folder_.string() +
          " soffice --headless --infilter='MS Word 2003 XML' --convert-to '" + to +
          "' bill.xml > convert.log 2>&1";
      converted_ = std::system(command.c_str()) == 0;
      if (!converted_) return;
    }
    // The paragraphs of the text body with their style names (automatic styles resolved to the
    // styles they are made from), by Python's own zip and XML readers.
    std::ofstream(folder_ / "styles.py")
        << "import sys, zipfile\n"
           "from xml.dom import minidom\n"
           "z = zipfile.ZipFile(sys.argv[1])\n"
           "content = minidom.parseString(z.read('content.xml'))\n"
           "styles = minidom.parseString(z.read('styles.xml'))\n"
           "parent = {s.getAttribute('style:name'): s.getAttribute('style:parent-style-name')\n"
           "          for s in content.getElementsByTagName('style:style')}\n"
           "shown = {s.getAttribute('style:name'): s.getAttribute('style:display-name') or\n"
           "         s.getAttribute('style:name') for s in "
           "styles.getElementsByTagName('style:style')}\n"
           "body = content.getElementsByTagName('office:text')[0]\n"
           "for p in body.getElementsByTagName('text:p') + body.getElementsByTagName('text:h'):\n"
           "    if p.parentNode.tagName == 'table:table-cell': continue\n"
           "    name = p.getAttribute('text:style-name')\n"
           "    name = parent.get(name) or name\n"
           "    print(shown.get(name, name))\n";
    converted_ =
        std::system(("python3 " + (folder_ / "styles.py").string() + " " +
                     (folder_ / "bill.odt").string() + " > " + (folder_ / "styles.txt").string())
                        .c_str()) == 0;
  }
  static void TearDownTestSuite() { fs::remove_all(folder_); }
  void SetUp() override {
    ASSERT_EQ(std::system("command -v soffice > /dev/null 2>&1"), 0)
        << "soffice не установлен (scripts/install-deps.sh ставит libreoffice-writer-nogui)";
    ASSERT_TRUE(converted_) << ReadFile((folder_ / "convert.log").string());
  }
  static fs::path folder_;
  static bool converted_;
};

fs::path WordMLOracleTest::folder_;
bool WordMLOracleTest::converted_ = false;

// What a first probe of LibreOffice 7.4 (Debian's libreoffice-writer-nogui) showed, and the
// tests hold it to:
// - a COMMENTS field whose code carries more than the quoted text shows the result written in
//   the document ("IV)");
// - a DOCPROPERTY field of a custom property shows nothing (the engine shows "15,00");
// - table cells come as paragraphs of their own, after the paragraph before the table;
// - the inserted document's split leaves the empty rest of its paragraph last;
// - a paragraph style comes back named after its style id with the filter's prefix "w" (the
//   template's style ids are the style names for that reason), and a paragraph without a style
//   as "wNormal".
TEST_F(WordMLOracleTest, TheParagraphTextsComeInOrder) {
  EXPECT_THAT(Lines(ReadFile((folder_ / "bill.txt").string())),
              testing::ElementsAre("Статья 1.", "Часть первая IV)", "Пункт второй", "Код", "Сумма",
                                   "Конец", ""));
}

TEST_F(WordMLOracleTest, TheParagraphsCarryTheirStyleNames) {
  EXPECT_THAT(Lines(ReadFile((folder_ / "styles.txt").string())),
              testing::ElementsAre("wСтатья", "wЧасть", "wПункт", "wNormal", "wПункт"));
}

}  // namespace
