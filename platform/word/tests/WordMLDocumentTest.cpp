/*
 * Checks the word document engine through its public interface: positions, live ranges, styles,
 * protection, listeners, fields and the WordML it reads and writes. Tests build a small document
 * with Document() or load one from disk, take range handles, edit through a range, a field or the
 * user's calls, then compare text and positions. Handles taken before an edit are read again after
 * it, so the order of taking, editing and reading is what gives the expected numbers their
 * meaning. Positions are UTF-16 units from 0, with one more unit for each paragraph mark or cell
 * end; field codes take none.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/word/WordMLDocument.h"

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

namespace {

// The directory comes from the build as a macro and file names are appended directly, so it has to
// end with a separator.
const std::string kFixtures = QUILLON_WORD_FIXTURES;

//! A document of the paragraphs given (each a text), with the styles "Статья" and "Часть".
std::string Document(const std::vector<std::string>& paragraphs, const std::string& extraStyles = "") {
  // The first style is the default one at 12 points (w:sz counts half points, 24). "Статья" alone
  // has an indent, an alignment and bold, so a test can tell whether it was applied.
  std::string xml =
      "<?xml version=\"1.0\"?><w:wordDocument "
      "xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\" "
      "xmlns:wx=\"http://schemas.microsoft.com/office/word/2003/auxHint\"><w:styles>"
      "<w:style w:type=\"paragraph\" w:default=\"on\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
      "<w:rPr><w:sz w:val=\"24\"/></w:rPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Statya\"><w:name w:val=\"Статья\"/>"
      "<w:pPr><w:ind w:first-line=\"709\"/><w:jc w:val=\"both\"/></w:pPr><w:rPr><w:b/><w:sz "
      "w:val=\"28\"/></w:rPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Chast\"><w:name w:val=\"Часть\"/></w:style>" +
      extraStyles + "</w:styles><w:body>";
  // Texts go in unescaped, so a caller must not pass "<" or "&" as plain text. An empty text still
  // makes a paragraph, which is only its mark; an empty list makes an empty body, used where a
  // test puts a table there itself.
  for (const std::string& text : paragraphs) xml += "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>";
  return xml + "</w:body></w:wordDocument>";
}

// Binary mode keeps the bytes as written. A file that cannot be opened reads as "", so a caller
// that expects some content fails rather than passes.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each test a directory of its own under the system's temporary one, made before the test
// and removed with its contents after it. Path() only builds a name in it and creates nothing.
class WordMLDocumentTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name together keep tests that run at the same time in separate
    // processes from writing to one directory.
    folder_ = fs::temp_directory_path() /
              ("wordml-test-" + std::to_string(getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  fs::path folder_;
};

// ---- Positions and live ranges ---------------------------------------------------------------

TEST_F(WordMLDocumentTest, PositionsCountUtf16UnitsWithOneUnitPerParagraphMark) {
  auto document = TWordMLDocument::FromXml(Document({"Статья 𝔸 ½", ""}));
  // Six letters, a blank, two units for the letter outside the basic plane, a blank, one: 11.
  EXPECT_EQ(document->ParagraphView(0).length, 11);
  // 11 units and a mark make 12 for the first paragraph; the empty second one adds only its mark,
  // so 13.
  EXPECT_EQ(document->Length(), 13);
  // The letter is a surrogate pair at 7 and 8, so both units are needed to get it back whole as
  // UTF-8.
  EXPECT_EQ(document->Range(7, 9).Text(), "𝔸");
  EXPECT_EQ(document->Content().Text(), "Статья 𝔸 ½\r\r");
  // The second paragraph starts just after the first one's mark, which stands at 11.
  EXPECT_EQ(document->ParagraphStart(1), 12);
}

TEST_F(WordMLDocumentTest, TypingAtTheBoundariesOfThreeAdjacentRanges) {
  // Ranges A [0,5), B [5,10), C [10,15) over "aaaaabbbbbccccc". Typing two letters at each
  // boundary: which range grows, which moves (start, end of A, B and C afterwards).
  struct Case {
    const char* name;
    int64_t position;
    bool userTyping;      // the user types (else the program inserts into no range)
    int openRange;        // -1 none; else the index of the range opened to everyone
    std::array<int64_t, 6> expected;
  };
  // With the program at 5, A ends there and stays [0,5), while B starts there and moves to [7,12).
  // With the user at 5 and A open, A takes the letters and becomes [0,7), and B moves as before.
  // With B open instead, B keeps its start and becomes [5,12), and A does not grow. An insertion
  // at a shared boundary thus goes into the open range when the user types, and into neither when
  // the program inserts.
  const Case cases[] = {
      {"program at 0", 0, false, -1, {2, 7, 7, 12, 12, 17}},
      {"program at 5", 5, false, -1, {0, 5, 7, 12, 12, 17}},
      {"program at 10", 10, false, -1, {0, 5, 5, 10, 12, 17}},
      {"program at 15", 15, false, -1, {0, 5, 5, 10, 10, 15}},
      {"user at 5, A open", 5, true, 0, {0, 7, 7, 12, 12, 17}},
      {"user at 5, B open", 5, true, 1, {0, 5, 5, 12, 12, 17}},
      {"user at 10, B open", 10, true, 1, {0, 5, 5, 12, 12, 17}},
      {"user at 10, C open", 10, true, 2, {0, 5, 5, 10, 10, 17}},
      {"user at 15, C open", 15, true, 2, {0, 5, 5, 10, 10, 17}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto document = TWordMLDocument::FromXml(Document({"aaaaabbbbbccccc"}));
    // The handles are taken anew for each case, because an insertion changes their positions for
    // good.
    TWordMLRange ranges[] = {document->Range(0, 5), document->Range(5, 10),
                             document->Range(10, 15)};
    if (c.openRange >= 0) ranges[c.openRange].Editors().Add(-1);
    // The caret is put at the insertion point in the program's cases too, so the last check holds
    // for both ways: typing at 5 leaves it at 7, and so does an insertion at 5 through another
    // range.
    document->UserSelect(c.position, c.position);
    if (c.userTyping) {
      // Protection is turned on after the range is opened; the typing is then accepted only
      // because the caret touches the open range.
      document->Protect(3, "фраза", false);
      ASSERT_TRUE(document->UserTypeText(u"xy"));
    } else {
      document->Range(c.position, c.position).InsertBefore("xy");
    }
    const std::array<int64_t, 6> got = {ranges[0].Start(), ranges[0].End(), ranges[1].Start(),
                                        ranges[1].End(),   ranges[2].Start(), ranges[2].End()};
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(document->Selection().Start(), c.position + 2) << "the caret follows the typing";
  }
}

TEST_F(WordMLDocumentTest, InsertAfterAndInsertParagraphAfterGrowTheirRangeOnly) {
  auto document = TWordMLDocument::FromXml(Document({"один", "два"}));
  // The marks stand at 4 and 8, so the document is 9 units long. "first" and "before" start out
  // equal, which shows that only the handle used for the insertion grows.
  TWordMLRange first = document->Range(0, 4);
  TWordMLRange next = document->Range(4, 9);  // from the first mark to the second paragraph
  TWordMLRange before = document->Range(0, 4);
  first.InsertAfter(" и");
  EXPECT_EQ(first.Text(), "один и");
  EXPECT_EQ(next.Start(), 6);
  // The new mark goes in at 6 and "first" grows over it to 7. The old mark, now at 7, ends a new
  // empty paragraph, and the next insertion fills that paragraph.
  first.InsertParagraphAfter();
  EXPECT_EQ(first.Text(), "один и\r");
  EXPECT_EQ(first.End(), 7);
  EXPECT_EQ(next.Start(), 7);
  first.InsertAfter("три");
  EXPECT_EQ(first.Text(), "один и\rтри");
  EXPECT_EQ(next.Text(), "\rдва\r");
  EXPECT_EQ(before.End(), 4) << "a range that ends where the insertion starts does not grow";
  EXPECT_EQ(document->ParagraphCount(), 3);
}

TEST_F(WordMLDocumentTest, TextShowsFieldResultsMarksAndCellEnds) {
  auto document = TWordMLDocument::FromFile(kFixtures + "word-style.xml");
  // A cell's last paragraph ends with \a and an earlier one in the same cell with \r: the second
  // cell holds "Сумма" and "тыс. руб.", so only the latter is followed by \a.
  EXPECT_EQ(document->Content().Text(),
            "Статья 1.\rСумма 1 234,50 рублей на 5 км\tдорог\rКод\aСумма\rтыс. руб.\aКонец\r");
  EXPECT_EQ(document->Fields().Count(), 2);
  EXPECT_EQ(document->Fields().Item(1).Type(), WordML::kFieldComments);
  EXPECT_EQ(document->Fields().Item(2).Type(), WordML::kFieldDocProperty);
  // Paragraph 3, counted from 0, is the first one of the second cell. Its column is 1 and its
  // table is 1, so columns count from 0 and tables from 1.
  const TWordMLParagraphView cell = document->ParagraphView(3);
  EXPECT_EQ(cell.table, 1);
  EXPECT_EQ(cell.column, 1);
  EXPECT_EQ(cell.columns, 2);
}

TEST_F(WordMLDocumentTest, DeletingAcrossAMarkJoinsTheParagraphs) {
  struct Case {
    int64_t start, end;
    const char* text;
    const char* style;  // of the first paragraph afterwards
  };
  // The text is "один\rдва\rтри\r" with marks at 4, 8 and 12. Deleting [2,6) takes "ин", the mark
  // and "д", which leaves "одва" in the first paragraph with its style. Deleting [0,5) takes a
  // whole paragraph, so nothing of its style stays and the second one's shows. Deleting [0,13)
  // reaches the last mark, yet that mark stays as an empty paragraph with the third one's style.
  const Case cases[] = {
      {2, 6, "одва\rтри\r", "Статья"},      // from inside the first into the second
      {0, 5, "два\rтри\r", "Часть"},        // the whole first paragraph with its mark
      {4, 5, "одиндва\rтри\r", "Статья"},   // the mark alone
      {0, 13, "\r", "Часть"},               // everything but the last mark
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto document = TWordMLDocument::FromXml(Document({"один", "два", "три"}));
    document->Range(0, 1).SetStyle("Статья");
    document->Range(5, 6).SetStyle("Часть");
    document->Range(9, 10).SetStyle("Часть");
    TWordMLRange after = document->Range(9, 12);
    document->Range(c.start, c.end).Delete();
    EXPECT_EQ(document->Content().Text(), c.text);
    EXPECT_EQ(document->Range(0, 0).Style(), c.style);
    // The range over "три" starts at 9, so a deletion that ends at or before 9 only moves it. The
    // last case deletes its text, and there is nothing to compare.
    if (c.end <= 9) EXPECT_EQ(after.Text(), "три");
  }
}

// ---- Styles, properties, protection ----------------------------------------------------------

TEST_F(WordMLDocumentTest, StylesAndPropertiesRaiseForWhatIsMissingOrPresent) {
  auto document = TWordMLDocument::FromFile(kFixtures + "word-style.xml");
  EXPECT_EQ(document->Styles().Item("Статья").id, "Statya");
  EXPECT_THROW(document->Styles().Item("Пункт"), EWordMLError);
  EXPECT_THROW(document->Range(0, 1).SetStyle("Пункт"), EWordMLError);

  // The collection is live: the property added and deleted below shows in its Item() and Count()
  // without fetching it again. Items count from 1 and can also be found by name.
  TWordMLProperties properties = document->CustomDocumentProperties();
  ASSERT_EQ(properties.Count(), 1);
  EXPECT_EQ(properties.Item(1).Name(), "Сумма по закону");
  EXPECT_EQ(properties.Item("Сумма по закону").Value(), "1 234,50");
  EXPECT_THROW(properties.Add("Сумма по закону", "1"), EWordMLError);
  EXPECT_THROW(properties.Item("Нет такого"), EWordMLError);
  // The handle writes through to the document, so the new value is read back by index. After
  // Delete() the handle still exists but has no property to write to.
  auto added = properties.Add("Номер", "5");
  added.SetValue("6");
  EXPECT_EQ(properties.Item(2).Value(), "6");
  added.Delete();
  EXPECT_THROW(added.SetValue("7"), EWordMLError) << "writing a property no longer present";
  EXPECT_EQ(properties.Count(), 1);
}

TEST_F(WordMLDocumentTest, ProtectionRefusesTheUsersEditsOutsideTheOpenRange) {
  auto document = TWordMLDocument::FromXml(Document({"первый", "второй", "третий"}));
  // The marks stand at 6, 13 and 20, so [7,13) is exactly "второй" without its mark.
  TWordMLRange second = document->Range(7, 13);
  second.Editors().Add(-1);
  document->Protect(3, "фраза", true);
  document->SetSaved(true);
  struct Case {
    int64_t start, end;
    bool type;  // type a letter; else delete backwards
    bool accepted;
  };
  // Both ends of the open range accept typing (7 and 13), while 14, past the mark, does not.
  // Deleting backwards at 7 would take the mark at 6, outside the range, and is refused; at 9 it
  // takes the "т" at 8. The selection [5,9) begins outside, so typing over it is refused although
  // it ends inside.
  const Case cases[] = {{2, 2, true, false},  {7, 7, true, true},  {13, 13, true, true},
                        {14, 14, true, false}, {7, 7, false, false}, {9, 9, false, true},
                        {5, 9, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + (c.type ? " type" : " delete"));
    const std::string before = document->Content().Text();
    document->UserSelect(c.start, c.end);
    const bool accepted = c.type ? document->UserTypeText(u"ж") : document->UserDelete(false);
    EXPECT_EQ(accepted, c.accepted);
    // A refused edit must leave the text alone as well as return false; an accepted one must
    // really change it.
    EXPECT_EQ(document->Content().Text() == before, !c.accepted);
    if (accepted) {
      EXPECT_FALSE(document->Saved());
      // Undo it by the program, which protection does not check.
      if (c.type) document->Range(c.start, c.start + 1).Delete();
      else document->Range(c.start - 1, c.start - 1).InsertAfter("т");
      // Later cases rely on the restored state. Typing at 13 stretches the open range to 14, and
      // only taking the letter out again puts 14 back outside it for the next case. The saved flag
      // is set again so that a refused edit can be seen not to clear it.
      document->SetSaved(true);
    } else {
      EXPECT_TRUE(document->Saved());
    }
  }
  // A wrong phrase raises; after the right one, position 0, which was closed before, accepts
  // typing.
  EXPECT_THROW(document->Unprotect("не та"), EWordMLError);
  document->Unprotect("фраза");
  document->UserSelect(0, 0);
  EXPECT_TRUE(document->UserTypeText(u"ж"));
}

TEST_F(WordMLDocumentTest, EditorsCountIsZeroOutsideEveryOpenRange) {
  auto document = TWordMLDocument::FromXml(Document({"первый", "второй"}));
  TWordMLRange second = document->Range(7, 13);
  second.Editors().Add(-1);
  ASSERT_EQ(second.Editors().Count(), 1);
  // The bounds are the ones that protection uses: the caret counts as inside from 7 to 13, both
  // included, and outside at the marks' far sides, 6 and 14.
  for (auto [position, count] : std::vector<std::pair<int, int>>{{0, 0}, {6, 0}, {7, 1}, {10, 1},
                                                                 {13, 1}, {14, 0}}) {
    document->UserSelect(position, position);
    EXPECT_EQ(document->Selection().Editors().Count(), count) << position;
  }
  // Removing the editor closes the range, so a caret in its middle finds none.
  second.Editors().Item(1).Delete();
  document->UserSelect(10, 10);
  EXPECT_EQ(document->Selection().Editors().Count(), 0);
}

TEST_F(WordMLDocumentTest, TheSelectionListenerFiresOncePerMoveAndNotWhileTheScreenIsOff) {
  auto document = TWordMLDocument::FromXml(Document({"первый", "второй"}));
  int calls = 0;
  THookHandle hook = document->OnSelectionChange([&] { ++calls; });
  document->UserSelect(3, 3);
  EXPECT_EQ(calls, 1);
  document->UserSelect(3, 3);
  EXPECT_EQ(calls, 1) << "no move, no call";
  // Two letters go in with one call and the caret goes from 3 to 5 in one step, so the listener
  // hears it once and not once per letter.
  ASSERT_TRUE(document->UserTypeText(u"аб"));
  EXPECT_EQ(calls, 2) << "typing moves the caret once";
  document->Range(8, 10).Select();
  EXPECT_EQ(calls, 3);
  document->SetScreenUpdating(false);
  document->Range(0, 0).InsertAfter("ёё");  // moves the selection by the program
  // With the screen off, none of the three ways of moving the selection calls the listener: text
  // inserted before it, Select() and typing through the selection.
  document->Range(1, 1).Select();
  document->Selection().TypeText("x");
  EXPECT_EQ(calls, 3);
  document->SetScreenUpdating(true);
  EXPECT_EQ(calls, 3) << "what moved while the screen was off is not announced later";
  // The caret stands at 2 after the silent edits, so this is a real move and is announced again.
  document->UserSelect(0, 0);
  EXPECT_EQ(calls, 4);
  hook.Remove();
  document->UserSelect(1, 1);
  EXPECT_EQ(calls, 4);
}

// ---- Fields ----------------------------------------------------------------------------------

TEST_F(WordMLDocumentTest, FieldsShowWhatTheirCodeSays) {
  auto document = TWordMLDocument::FromXml(Document({"Статья ", "Сумма "}));
  document->CustomDocumentProperties().Add("Итог", "15,00");
  auto fields = document->Fields();
  // Only the quoted argument becomes the result: what follows its closing quote stays in the code
  // and is not shown.
  TWordMLField number = fields.Add(document->Range(7, 7), "COMMENTS \"IV)\"$#/$\\%^Идентификатор:Н;$#\\$/%^\\* MERGEFORMAT");
  EXPECT_EQ(number.Result().Text(), "IV)");
  EXPECT_EQ(document->Range(0, 10).Text(), "Статья IV)");
  // The first field's result adds 3 units, so the second paragraph starts at 11 instead of 8, and
  // its six units end at 17. The code and the field characters add nothing.
  TWordMLField sum = fields.Add(document->Range(17, 17), "DOCPROPERTY \"Итог\" \\* MERGEFORMAT");
  // A name without quotes is accepted too. A property that does not exist gives a fixed text as
  // the result instead of raising.
  TWordMLField missing = fields.Add(document->Range(0, 0), "DOCPROPERTY Нет");
  EXPECT_EQ(sum.Result().Text(), "15,00");
  EXPECT_EQ(missing.Result().Text(), WordML::kUnknownPropertyText);
  EXPECT_EQ(document->Fields().Count(), 3);
  // Changing the code does not change the result until Update() runs. Writing the result directly,
  // further below, leaves the code as it was.
  number.Code().SetText("COMMENTS \"V)\"");
  number.Update();
  EXPECT_THAT(document->Content().Text(), HasSubstr("Статья V)\r"));
  number.Result().SetText("VI)");
  EXPECT_THAT(document->Content().Text(), HasSubstr("Статья VI)\r"));
  EXPECT_EQ(number.Code().Text(), "COMMENTS \"V)\"");
  // The written text carries the field as begin, code, separate, result and end.
  const std::string xml = document->Xml();
  EXPECT_THAT(xml, HasSubstr("<w:instrText>COMMENTS \"V)\"</w:instrText>"));
  auto again = TWordMLDocument::FromXml(xml);
  EXPECT_EQ(again->Content().Text(), document->Content().Text());
  // Fields are numbered by their place in the text, not by when they were added: the one put at 0
  // last is now the first, so this one is the second.
  EXPECT_EQ(again->Fields().Item(2).Code().Text(), "COMMENTS \"V)\"");
  // Deleting the field with text around it takes it away whole.
  const int64_t start = number.Result().Start();
  // The result is three units long, so the five deleted are the blank before it, the result and
  // the paragraph mark after it. Its code goes too, although it has no position of its own.
  document->Range(start - 1, start + 4).Delete();
  EXPECT_FALSE(number.Exists());
  EXPECT_EQ(document->Fields().Count(), 2);
}

//! A field updated to a longer or shorter result stays inside the ranges that held the old one;
//! a range that ended before it or began after it does not take it in.
TEST_F(WordMLDocumentTest, AnUpdatedFieldStaysInsideTheRangesThatHeldIt) {
  auto document = TWordMLDocument::FromXml(Document({"Статья  далее"}));
  TWordMLField number = document->Fields().Add(document->Range(7, 7), "COMMENTS \"IV)\"");
  // Taken after the field was added, so the numbers include its result at [7,10). "before" and
  // "after" only touch it at its ends.
  TWordMLRange whole = document->Range(0, 10), exact = document->Range(7, 10);
  TWordMLRange before = document->Range(0, 7), after = document->Range(10, 16);
  // The result grows from 3 units to 6 and then shrinks to 1, so the start of "after" goes from 10
  // to 13 and then to 8.
  for (const char* code : {"COMMENTS \"XVIII)\"", "COMMENTS \"I\""}) {
    number.Code().SetText(code);
    number.Update();
    EXPECT_EQ(exact.Text(), number.Result().Text());
    EXPECT_EQ(whole.Text(), "Статья " + number.Result().Text());
    EXPECT_EQ(before.Text(), "Статья ");
    EXPECT_EQ(after.Text(), " далее");
  }
}

TEST_F(WordMLDocumentTest, FieldTypesByKeyword) {
  // Leading blanks and letter case do not matter, and the arguments are not looked at. An empty
  // code and an unknown keyword both give 0.
  const std::pair<const char*, int> cases[] = {{" COMMENTS \"x\"", 19}, {"DOCPROPERTY a", 85},
                                               {"page", 33},            {"REF _Ref1 \\h", 3},
                                               {"", 0},                 {"НЕЧТО", 0}};
  for (const auto& [code, type] : cases) EXPECT_EQ(WordML::FieldTypeOfCode(code), type) << code;
}

// ---- WordML in and out -----------------------------------------------------------------------

TEST_F(WordMLDocumentTest, WhatTheEngineDoesNotInterpretIsWrittenBackUnchanged) {
  const std::string source = kFixtures + "word-style.xml";
  auto document = TWordMLDocument::FromFile(source);
  const std::string written = Path("written.xml");
  document->SaveToFile(written);
  // Python's own parser compares the two: every element the engine keeps verbatim, canonical
  // (attributes sorted); the attributes of paragraphs and of runs that have any; the texts of
  // the paragraphs. Protection and the single-field form are the engine's: not compared.
  const std::string script = Path("compare.py");
  // The stream is a temporary that closes at the end of this statement, so the script is complete
  // on disk before Python runs it. A kept tag that the source does not contain is reported as
  // well, since comparing two empty lists would prove nothing.
  std::ofstream(script)
      << "import sys\n"
         "from xml.dom import minidom\n"
         "def canon(n):\n"
         "    if n.nodeType == n.TEXT_NODE: return ('t', n.data)\n"
         "    if n.nodeType != n.ELEMENT_NODE: return ('o', n.nodeType)\n"
         "    a = sorted((k, v) for k, v in n.attributes.items() if not k.startswith('xmlns'))\n"
         "    return (n.tagName, tuple(a), tuple(canon(c) for c in n.childNodes))\n"
         "def attrs(n): return tuple(sorted(n.attributes.items()))\n"
         "def text(p): return ''.join(t.firstChild.data if t.firstChild else '' for t in "
         "p.getElementsByTagName('w:t'))\n"
         "a, b = minidom.parse(sys.argv[1]), minidom.parse(sys.argv[2])\n"
         "kept = ['aml:annotation', 'w:pict', 'w:sectPr', 'w:tblPr', 'w:tblGrid', 'w:tcPr',\n"
         "        'w:trPr', 'w:tblPrEx', 'w:rPr', 'w:pPr', 'w:fonts', 'w:styles', 'w:proofErr',\n"
         "        'o:DocumentProperties', 'o:SmartTagType', 'w:tab', 'w:view', 'w:compat',\n"
         "        'wsp:rsids', 'st1:metricconverter']\n"
         "bad = []\n"
         "for tag in kept:\n"
         "    x = [canon(e) for e in a.getElementsByTagName(tag)]\n"
         "    y = [canon(e) for e in b.getElementsByTagName(tag)]\n"
         "    if x != y or not x: bad.append(tag)\n"
         "for tag in ['wx:sect', 'wx:sub-section', 'w:p', 'w:tbl', 'w:tr', 'w:tc']:\n"
         "    if [attrs(e) for e in a.getElementsByTagName(tag)] != "
         "[attrs(e) for e in b.getElementsByTagName(tag)]: bad.append(tag)\n"
         "ra = [attrs(e) for e in a.getElementsByTagName('w:r') if e.attributes.length]\n"
         "rb = [attrs(e) for e in b.getElementsByTagName('w:r') if e.attributes.length]\n"
         "if ra != rb: bad.append('w:r')\n"
         "if [text(p) for p in a.getElementsByTagName('w:p')] != "
         "[text(p) for p in b.getElementsByTagName('w:p')]: bad.append('texts')\n"
         "if b.getElementsByTagName('w:documentProtection'): bad.append('protection')\n"
         "print(' '.join(bad))\n";
  const std::string out = Path("out.txt");
  // The status is not 0 when Python cannot start or the script raises, for example on written XML
  // that is not well formed. Differences do not change it; they are only printed.
  ASSERT_EQ(std::system(("python3 " + script + " " + source + " " + written + " > " + out).c_str()),
            0);
  // With nothing to report the script prints just the line end; otherwise the names of the tags
  // that differ come before it.
  EXPECT_EQ(ReadFile(out), "\n");
  // Written again, the text is the same bytes.
  auto again = TWordMLDocument::FromFile(written);
  // The first writing may differ in form from the source, but reading it and writing it again must
  // change nothing more.
  EXPECT_EQ(again->Xml(), document->Xml());
}

TEST_F(WordMLDocumentTest, XmlWritesThePrologueAndExactlyTheBody) {
  auto document = TWordMLDocument::FromXml(Document({"один"}));
  document->Range(0, 4).Editors().Add(-1);
  document->Protect(3, "секретная фраза", false);
  const std::string xml = document->Xml();
  // Searching backwards from position 0 can match only at the start, so this tests that the text
  // begins with the declaration and the processing instruction.
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<?mso-application progid=\"Word.Document\"?>\n<w:wordDocument ",
                      0),
            0u);
  // The source declares neither this namespace nor w:docPr; the writer adds both.
  EXPECT_THAT(xml, HasSubstr("xmlns:wsp=\"http://schemas.microsoft.com/office/word/2003/wordml/sp2\""));
  EXPECT_THAT(xml, HasSubstr("<w:docPr>"));
  EXPECT_THAT(xml, HasSubstr("<w:body><w:p><w:r><w:t>один</w:t></w:r></w:p></w:body></w:wordDocument>"));
  // Protection, its phrase and the open range live only in the loaded document: they are set here
  // and must leave no trace in the text.
  EXPECT_THAT(xml, Not(HasSubstr("секретная")));
  EXPECT_THAT(xml, Not(HasSubstr("Protection")));
  EXPECT_THAT(xml, Not(HasSubstr("permStart")));
}

TEST_F(WordMLDocumentTest, InsertXmlInTheMiddleOfAParagraphSplitsIt) {
  auto document = TWordMLDocument::FromXml(Document({"началоконец"}));
  TWordMLRange before = document->Range(0, 3);
  // This range starts exactly where the insertion happens, so it must move behind the inserted
  // paragraphs, from 6 to 28: 7 for "начало" and its new mark, and 21 for three paragraphs of 7.
  TWordMLRange after = document->Range(6, 11);
  const std::string inserted = Document(
      {"первый", "второй", "третий"},
      "<w:style w:type=\"paragraph\" w:styleId=\"Punkt\"><w:name w:val=\"Пункт\"/></w:style>");
  // The inserted document's "Статья" differs; the target's is kept.
  std::string changed = inserted;
  // The 18 characters are the whole attribute with its quotes, and its first occurrence is in
  // "Статья".
  changed.replace(changed.find("w:first-line=\"709\""), 18, "w:first-line=\"100\"");
  TWordMLRange at = document->Range(6, 6);
  at.InsertXml(changed);
  EXPECT_EQ(document->Content().Text(), "начало\rпервый\rвторой\rтретий\rконец\r");
  EXPECT_EQ(document->ParagraphCount(), 5);
  // The range grows over the inserted paragraphs with their marks, but not over the mark that the
  // split gave to "начало".
  EXPECT_EQ(at.Text(), "первый\rвторой\rтретий\r");
  EXPECT_EQ(before.Text(), "нач");
  EXPECT_EQ(after.Text(), "конец");
  EXPECT_EQ(document->Styles().Item("Пункт").id, "Punkt");
  EXPECT_EQ(document->Styles().Count(), 4) << "Normal, Статья, Часть and the new Пункт";
  document->Range(0, 0).SetStyle("Статья");
  // The indent is kept in twentieths of a point: 709 makes 35.45 points. The inserted document's
  // 100 would show as 5.
  EXPECT_DOUBLE_EQ(document->Selection().ParagraphFormat().FirstLineIndent(), 709 / 20.0);
  // At the start of a paragraph the paragraphs go before it, without a split.
  document->Range(0, 0).InsertXml(Document({"ноль"}));
  EXPECT_EQ(document->ParagraphCount(), 6);
  EXPECT_EQ(document->Content().Text(), "ноль\rначало\rпервый\rвторой\rтретий\rконец\r");
}

// Paragraphs inserted, split and joined at the body's top level go into the flat list in place
// (without a walk of the whole body); beside a table the places of the rest stay right.
TEST_F(WordMLDocumentTest, TopLevelEditsBesideATableKeepEveryPlace) {
  std::string xml = Document({"до"});
  // Replacing zero characters inserts the table and a paragraph before the body's end tag.
  xml.replace(xml.find("</w:body>"), 0,
              "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>ячейка</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
              "<w:p><w:r><w:t>после</w:t></w:r></w:p>");
  auto document = TWordMLDocument::FromXml(xml);
  const std::string cell = "до\rячейка\a";
  ASSERT_EQ(document->Content().Text(), cell + "после\r");
  // The table comes between: "до" and its mark take 0 to 2, the cell and its end 3 to 9, so
  // "после" starts at 10.
  TWordMLRange after = document->Range(10, 15);
  ASSERT_EQ(after.Text(), "после");
  // Two paragraphs before the one after the table, then a table before "до" (a full rebuild).
  document->Range(10, 10).InsertXml(Document({"первый", "второй"}));
  EXPECT_EQ(document->Content().Text(), cell + "первый\rвторой\rпосле\r");
  EXPECT_EQ(after.Text(), "после");
  EXPECT_EQ(document->ParagraphCount(), 5);
  // The mark between them goes: one paragraph; a new mark inside it: two again.
  document->Range(16, 17).Delete();
  EXPECT_EQ(document->Content().Text(), cell + "первыйвторой\rпосле\r");
  EXPECT_EQ(document->ParagraphCount(), 4);
  // Three letters into the joined paragraph that starts at 10, hence the split into "пер" and
  // "выйвторой".
  TWordMLRange split = document->Range(13, 13);
  split.InsertParagraphAfter();
  EXPECT_EQ(document->Content().Text(), cell + "пер\rвыйвторой\rпосле\r");
  EXPECT_EQ(document->ParagraphCount(), 5);
  EXPECT_EQ(after.Text(), "после");
  // The body is left empty so that the table is the only thing inserted.
  std::string table = Document({});
  table.replace(table.find("</w:body>"), 0,
                "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>A</w:t></w:r></w:p></w:tc></w:tr></w:tbl>");
  document->Range(0, 0).InsertXml(table);
  EXPECT_EQ(document->Content().Text(), "A\a" + cell + "пер\rвыйвторой\rпосле\r");
  EXPECT_EQ(document->ParagraphCount(), 6);
  EXPECT_EQ(after.Text(), "после");
  // Typed at the end of the last paragraph: its place is still known.
  document->Range(after.End(), after.End()).InsertAfter("!");
  EXPECT_EQ(document->Content().Text(), "A\a" + cell + "пер\rвыйвторой\rпосле!\r");
}

TEST_F(WordMLDocumentTest, InsertXmlOfWhatIsNotWordMLRaisesWithTheParsersLine) {
  auto document = TWordMLDocument::FromXml(Document({"текст"}));
  try {
    document->Range(0, 0).InsertXml("<w:wordDocument>\n<w:body>\n<w:p></w:body>");
    FAIL() << "no error";
  } catch (const EWordMLError& error) {
    // Lines count from 1: the end tag that does not match w:p stands on the third.
    EXPECT_EQ(error.Line(), 3);
    EXPECT_THAT(error.Message(), HasSubstr("строка 3"));
  }
  // Well-formed XML with another root is refused too, and neither failure changes the text.
  EXPECT_THROW(document->Range(0, 0).InsertXml("<html/>"), EWordMLError);
  EXPECT_EQ(document->Content().Text(), "текст\r");
}

TEST_F(WordMLDocumentTest, XmlOfARangeInsideAParagraphKeepsItsProperties) {
  auto document = TWordMLDocument::FromXml(Document({"Статья первая", "Вторая"}));
  document->Range(0, 0).SetStyle("Статья");
  document->UserSelect(0, 0);
  document->Selection().ParagraphFormat().SetAlignment(WordML::kAlignCenter);
  // The range covers "первая" without the paragraph's mark, yet the written paragraph carries its
  // style and alignment.
  const std::string xml = document->Range(7, 13).Xml();
  EXPECT_THAT(xml, HasSubstr("<w:body><w:p><w:pPr><w:pStyle w:val=\"Statya\"/><w:jc "
                             "w:val=\"center\"/></w:pPr><w:r><w:t>первая</w:t></w:r></w:p></w:body>"));
  // Loaded elsewhere, the piece keeps the paragraph's style.
  auto piece = TWordMLDocument::FromXml(xml);
  EXPECT_EQ(piece->Content().Text(), "первая\r");
  EXPECT_EQ(piece->Range(0, 0).Style(), "Статья");
}

TEST_F(WordMLDocumentTest, SmartTagsAreUnwrappedKeepingTheirText) {
  auto document = TWordMLDocument::FromFile(kFixtures + "word-style.xml");
  const std::string text = document->Content().Text();
  document->RemoveSmartTags();
  EXPECT_EQ(document->Content().Text(), text);
  // The blank after the name matches a start tag with attributes, so the bare name elsewhere in
  // the text does not fail the test.
  EXPECT_THAT(document->Xml(), Not(HasSubstr("st1:metricconverter ")));
  EXPECT_THAT(document->Xml(), HasSubstr("<w:t>5 км</w:t>"));
}

TEST_F(WordMLDocumentTest, TheApplicationMakesDocumentsFromTemplates) {
  TWordMLApplication application;
  application.SetScreenUpdating(false);
  auto document = application.Documents().Add(kFixtures + "word-style.xml");
  // The new document becomes the active one and takes over the application's screen setting, which
  // was turned off before it was made.
  EXPECT_EQ(application.ActiveDocument(), document);
  EXPECT_FALSE(document->ScreenUpdating());
  // A template that cannot be found raises and adds no document: the count below is still 1.
  EXPECT_THROW(application.Documents().Add(Path("нет.xml")), EWordMLError);
  application.SetVisible(true);  // nobody shows documents here: nothing happens
  EXPECT_EQ(application.Documents().Count(), 1);
  document->Close();
  EXPECT_EQ(application.Documents().Count(), 0);
}

TEST_F(WordMLDocumentTest, TheBillTemplateHoldsItsStylesAndHeading) {
  auto document = TWordMLDocument::FromFile(std::string(QUILLON_WORD_TEMPLATES) +
                                            "Закон.ТекстыДокументов.ТаблицаСтилейЗакон.xml");
  EXPECT_EQ(document->Content().Text(), "Закон\r");
  EXPECT_EQ(document->Range(0, 0).Style(), "Статья");
  EXPECT_TRUE(document->ParagraphView(0).bold);
  EXPECT_EQ(document->ParagraphView(0).alignment, WordML::kAlignCenter);
  // A paragraph of no format of its own takes each style's.
  document->Range(6, 6).InsertXml(Document({"текст"}));
  document->UserSelect(6, 6);
  for (const char* name : {"Статья", "Часть", "Пункт", "Абзац"}) {
    SCOPED_TRACE(name);
    document->Range(6, 6).SetStyle(name);
    const TWordMLParagraphView view = document->ParagraphView(1);
    EXPECT_DOUBLE_EQ(view.sizePt, 14);
    EXPECT_EQ(view.fontFamily, "Times New Roman");
    // Points over 72 are inches, times 2.54 centimetres. The tolerance covers indents in whole
    // twentieths of a point: 709 of them would be 35.45 points, or about 1.2506 cm.
    EXPECT_NEAR(document->Selection().ParagraphFormat().FirstLineIndent() / 72 * 2.54, 1.25, 0.01);
    // "Статья" comes first in the list, so the next style must also clear the bold it gave.
    EXPECT_EQ(view.bold, std::string(name) == "Статья");
  }
}

}  // namespace
