// A bill's text in the frame's editor on a real X server, typed into by real key events (xdotool
// sends them through the server, as a keyboard does): the letters land in the area open for
// editing, the area closed afterwards is dirty and stores them, and a key outside the open area
// changes nothing. The ctest entry starts a private Xvfb (xvfb-run); the program answers 77
// (skipped) when xdotool is missing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTextBlock>

#include "law-text/WordDocuments.h"
#include "platform/ui/FramerControl.h"
#include "platform/ui/WordEditor.h"
#include "platform/ui/testing/RealInput.h"

namespace {

const std::string kTemplate =
    std::string(QUILLON_WORD_TEMPLATES) + "Закон.ТекстыДокументов.ТаблицаСтилейЗакон.xml";

TEST(RealInputTest, KeysFromTheServerReachTheOpenAreaOnly) {
  TFramerControl frame;
  frame.setWindowTitle("real-input");
  frame.resize(700, 500);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  Ref<TWordDocument> document = MakeRef<TWordDocument>(frame.DocumentFrame(), kTemplate);
  Ref<IRangeList> ranges = document->GetRanges();
  for (int i = 0; i < 2; ++i) {
    Ref<IRange> area = ranges->Add(i + 1);
    area->SetText(i == 0 ? "Статья 1.\\n" : "Часть первая.\\n");
    area->ClearDirty();
  }
  document->SetProtected(true);
  Ref<IRange> open = ranges->Get(1);
  open->SetEditing(true);
  TWordEditor* editor = frame.Editor();
  editor->activateWindow();
  editor->setFocus();
  // The caret at the end of the open area's text (before its paragraph mark).
  const int64_t end = dynamic_cast<TWordRange*>(open.get())->NativeRange().End() - 1;
  document->GetNativeDocument()->UserSelect(end, end);
  ASSERT_TRUE(Urealinput::Send(&frame, {"type", "--delay", "30", " ok"}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return open->GetText() == "Часть первая. ok\r"; }, 10000))
      << open->GetText();
  // Outside every open range the keys are refused.
  document->GetNativeDocument()->UserSelect(2, 2);
  const int refusals = editor->Refusals();
  ASSERT_TRUE(Urealinput::Send(&frame, {"key", "x"}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return editor->Refusals() > refusals; }, 10000));
  EXPECT_EQ(ranges->Get(0)->GetText(), "Статья 1.\r");
  open->SetEditing(false);
  EXPECT_TRUE(open->IsDirty());
  Ref<IStream> stream = MakeRef<TMemoryStream>();
  open->SaveToStream(stream);
  EXPECT_NE(Uwordml::TextOfUtf16(Uwordml::ReadAll(stream), "", "").find("Часть первая. ok"),
            std::string::npos);
}

}  // namespace

int main(int argc, char** argv) {
  if (QProcess::execute("sh", {"-c", "command -v xdotool > /dev/null"}) != 0) {
    std::printf("пропущено: нет программы xdotool (scripts/install-deps.sh ставит её)\n");
    return 77;
  }
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
