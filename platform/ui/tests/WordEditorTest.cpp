// The editor of word-processing documents on the offscreen platform: positions map one to one
// with QTextDocument's, typing goes through the model (which protection may refuse), and the
// document frame makes documents from templates.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include "platform/ui/FramerControl.h"
#include "platform/ui/WordEditor.h"
#include "platform/word/WordMLDocument.h"

namespace {

// The body goes in as it is, so callers pass finished WordML blocks. The prologue declares no
// styles, fonts or properties, and the editor is tried on such bare documents as well.
std::string Document(const std::string& body) {
  return "<?xml version=\"1.0\"?><w:wordDocument "
         "xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\"><w:body>" +
         body + "</w:body></w:wordDocument>";
}

//! Types the letters as key presses carrying their text (as a keyboard with that layout sends).
void Type(QWidget* widget, const QString& letters) {
  // One event goes out for each UTF-16 unit, and Key_unknown leaves the text of the event as the
  // sole clue to the letter. sendEvent delivers at once and takes no ownership, so the events may
  // live on the stack.
  for (const QChar letter : letters) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(letter));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(letter));
    QApplication::sendEvent(widget, &release);
  }
}

// The text is not escaped: a "<" or "&" in it would break the XML.
std::string Paragraph(const std::string& text) {
  return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>";
}

// Lengths count UTF-16 units: 6 letters, a blank, 2 units for 𝔸, a blank and ½ make 11.
// QTextBlock::length() also counts the block's separator, hence the "- 1".
TEST(WordEditorTest, AParagraphHasTheLengthQTextDocumentGivesTheSameText) {
  const char* text = "Статья 𝔸 ½";
  auto document = TWordMLDocument::FromXml(Document(Paragraph(text)));
  QTextDocument plain;
  plain.setPlainText(QString::fromUtf8(text));
  EXPECT_EQ(document->ParagraphView(0).length, plain.firstBlock().length() - 1);
  EXPECT_EQ(document->ParagraphView(0).length, 11);
  TWordEditor editor;
  editor.SetDocument(document);
  EXPECT_EQ(editor.document()->firstBlock().length() - 1, 11);
}

// The first paragraph is 7 units and a mark, so the second starts at 8. It is 9 units long, so
// offset 9 is its very end, behind both halves of the surrogate pair.
TEST(WordEditorTest, TheCaretIsTheModelsAfterTypingAtTheStartTheMiddleAndTheEnd) {
  // Typing two letters at each place of the second paragraph "вторая 𝔸" (start 8 of the model).
  struct Case {
    int offset;
    const char* expected;
  };
  const Case cases[] = {{0, "абвторая 𝔸"}, {3, "вто" "абрая 𝔸"}, {9, "вторая 𝔸аб"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    auto document =
        TWordMLDocument::FromXml(Document(Paragraph("первая ") + Paragraph("вторая 𝔸")));
    TWordEditor editor;
    editor.resize(400, 200);
    editor.SetDocument(document);
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(editor.document()->findBlockByNumber(1).position() + c.offset);
    editor.setTextCursor(cursor);
    // Setting the caret in the view must already have moved the model's selection, because typing
    // starts from the latter.
    ASSERT_EQ(document->Selection().Start(), 8 + c.offset);
    Type(&editor, QString::fromUtf8("аб"));
    // The end at Length() - 1 leaves out the last paragraph mark.
    EXPECT_EQ(document->Range(8, document->Length() - 1).Text(), c.expected);
    EXPECT_EQ(document->Selection().Start(), 8 + c.offset + 2);
    EXPECT_EQ(editor.ToModel(editor.textCursor().position()), document->Selection().Start());
    EXPECT_EQ(editor.textCursor().position(), editor.ToView(document->Selection().Start()));
    EXPECT_EQ(editor.document()->findBlockByNumber(1).text(), QString::fromUtf8(c.expected));
  }
}

TEST(WordEditorTest, AProtectedDocumentRefusesKeysOutsideTheOpenRange) {
  auto document = TWordMLDocument::FromXml(Document(Paragraph("закрыто") + Paragraph("открыто")));
  // "закрыто" and its mark take 0 to 7, so 8 to 15 is the text of the second paragraph without its
  // mark.
  document->Range(8, 15).Editors().Add(-1);
  document->Protect(3, "фраза", false);
  TWordEditor editor;
  editor.SetDocument(document);
  editor.setTextCursor([&] {
    QTextCursor c = editor.textCursor();
    c.setPosition(2);
    return c;
  }());
  QTest::keyClick(&editor, Qt::Key_X);
  QTest::keyClick(&editor, Qt::Key_Backspace);
  QTest::keyClick(&editor, Qt::Key_Return);
  // Position 2 lies in the closed paragraph, so each of the three keys counts as one refusal and
  // the document stays saved.
  EXPECT_EQ(editor.Refusals(), 3);
  EXPECT_EQ(document->Content().Text(), "закрыто\rоткрыто\r");
  EXPECT_TRUE(document->Saved());
  document->UserSelect(15, 15);  // the end of the open range: typing lands in it
  QTest::keyClicks(&editor, "ok");
  EXPECT_EQ(editor.Refusals(), 3);
  // The second letter is let in only because the first one made the open range grow from 15 to 16.
  EXPECT_EQ(document->Range(8, 17).Text(), "открытоok");
  EXPECT_EQ(editor.document()->findBlockByNumber(1).text(), QString::fromUtf8("открытоok"));
  EXPECT_FALSE(document->Saved());
}

TEST(WordEditorTest, ParagraphsAfterATableMapToTheirBlocks) {
  auto document = TWordMLDocument::FromXml(Document(
      Paragraph("до") +
      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>а</w:t></w:r></w:p></w:tc><w:tc>" + Paragraph("бб") +
      Paragraph("в") + "</w:tc></w:tr></w:tbl>" + Paragraph("после")));
  TWordEditor editor;
  editor.SetDocument(document);
  // A cell's last paragraph ends in \a; "бб", which has another paragraph after it in its cell,
  // ends in \r.
  ASSERT_EQ(document->Content().Text(), "до\rа\aбб\rв\aпосле\r");
  for (int64_t position = 0; position < document->Length(); ++position)
    EXPECT_EQ(editor.ToModel(editor.ToView(position)), position) << position;
  // Paragraph 4 is "после": the three paragraphs of the cells count in the flat numbering.
  const int after = editor.ToView(document->ParagraphStart(4));
  EXPECT_EQ(editor.document()->findBlock(after).text(), QString::fromUtf8("после"));
  // Typing in a cell goes into the model and the cell shows it.
  document->UserSelect(7, 7);  // after "бб"
  QTest::keyClicks(&editor, "x");
  EXPECT_EQ(document->Content().Text(), "до\rа\aббx\rв\aпосле\r");
  EXPECT_EQ(editor.document()->findBlock(editor.ToView(5)).text(), QString::fromUtf8("ббx"));
}

TEST(WordEditorTest, TheFrameMakesADocumentFromATemplateOrEmpty) {
  TFramerControl frame;
  ASSERT_TRUE(frame.Document()) << "an empty page at first";
  EXPECT_EQ(frame.Document()->Content().Text(), "\r");
  auto first = frame.Document();
  frame.CreateNew("");
  EXPECT_NE(frame.Document(), first);
  // The test's own pointer keeps the replaced document alive, so that its closed state can be
  // asked for.
  EXPECT_TRUE(first->Closed());
  EXPECT_THROW(frame.CreateNew("нет/такого.xml"), EWordMLError);
  EXPECT_TRUE(frame.Document()) << "a failed template keeps the document shown";
  auto document = frame.Document();
  frame.Close();
  EXPECT_FALSE(frame.Document());
  EXPECT_TRUE(document->Closed());
}

}  // namespace
