// A bill's text in the document frame's editor, edited as a user edits it: a click into an area
// makes it the one being edited (as the editing controllers do in answer to the caret's move),
// keys typed there reach the area, keys outside it are refused, and the area closed after the
// edit is dirty and stores the typed text. Offscreen, with QTest's events on the real widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTextBlock>

#include "law-text/WordDocuments.h"
#include "platform/events/Controller.h"
#include "platform/ui/FramerControl.h"
#include "platform/ui/WordEditor.h"

namespace {

const std::string kTemplate =
    std::string(QUILLON_WORD_TEMPLATES) + "Закон.ТекстыДокументов.ТаблицаСтилейЗакон.xml";

void ClickAt(TWordEditor* editor, int64_t position) {
  QTextCursor cursor(editor->document());
  cursor.setPosition(static_cast<int>(position));
  const QRect rect = editor->cursorRect(cursor);
  QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, rect.center() + QPoint(1, 0));
}

TEST(AreaEditingTest, AClickOpensTheAreaTypingReachesItAndTheClosedAreaStoresIt) {
  auto frame = std::make_unique<TFramerControl>();
  frame->resize(700, 500);
  frame->show();
  Ref<TWordDocument> document = MakeRef<TWordDocument>(frame->DocumentFrame(), kTemplate);
  ASSERT_EQ(document->GetNativeDocument(), frame->Document());
  Ref<IRangeList> ranges = document->GetRanges();
  const char* texts[] = {"Статья 1.", "Часть первая.", "Часть вторая."};
  for (int i = 0; i < 3; ++i) {
    Ref<IRange> area = ranges->Add(i + 1);
    area->SetText(std::string(texts[i]) + "\\n");
    area->SetStyle(i == 0 ? "Статья" : "Часть");
    area->ClearDirty();
  }
  document->SetProtected(true);
  // The caret's move into another area makes it the one being edited.
  auto follow = MakeRef<TFunctionController>([&](const Ref<IParamValues>& params) {
    Ref<IRange> area = params->Get_AsItf<IRange>("НоваяОбласть");
    for (const Ref<IRange>& open : document->GetOpenAreas()) open->SetEditing(false);
    area->SetEditing(true);
  });
  document->ConnectController("ПослеПеремещенияКурсораНаНовуюОбласть", follow);
  TWordEditor* editor = frame->Editor();
  auto native = [&](int i) {
    return dynamic_cast<TWordRange*>(ranges->Get(i).get())->NativeRange();
  };

  ClickAt(editor, native(1).Start() + 2);
  ASSERT_TRUE(ranges->Get(1)->IsEditing());
  EXPECT_FALSE(ranges->Get(0)->IsEditing());
  QTest::keyClick(editor, Qt::Key_End);
  QTest::keyClicks(editor, " (new)");
  EXPECT_EQ(editor->Refusals(), 0);
  EXPECT_EQ(ranges->Get(1)->GetText(), "Часть первая. (new)\r");

  // The template's heading before the areas belongs to none: a key there is refused.
  ASSERT_EQ(native(0).Start(), 6);
  document->GetNativeDocument()->UserSelect(2, 2);
  EXPECT_TRUE(ranges->Get(1)->IsEditing());
  QTest::keyClick(editor, Qt::Key_X);
  EXPECT_EQ(editor->Refusals(), 1);
  EXPECT_EQ(document->GetNativeDocument()->Range(0, 6).Text(), "Закон\r");

  ClickAt(editor, native(2).Start() + 1);
  ASSERT_TRUE(ranges->Get(2)->IsEditing());
  EXPECT_FALSE(ranges->Get(1)->IsEditing());
  EXPECT_TRUE(ranges->Get(1)->IsDirty());
  EXPECT_FALSE(ranges->Get(0)->IsDirty());
  Ref<IStream> stream = MakeRef<TMemoryStream>();
  ranges->Get(1)->SaveToStream(stream);
  EXPECT_NE(Uwordml::TextOfUtf16(Uwordml::ReadAll(stream), "", "").find("Часть первая. (new)"),
            std::string::npos);
  EXPECT_EQ(editor->document()->findBlockByNumber(2).text(),
            QString::fromUtf8("Часть первая. (new)"));

  // The frame's window may end first: the document lets it go without reaching it.
  frame.reset();
  document->SetProtected(false);
  ranges->Get(0)->SetText("после окна");
  EXPECT_EQ(ranges->Get(0)->GetText(), "после окна");
}

}  // namespace
