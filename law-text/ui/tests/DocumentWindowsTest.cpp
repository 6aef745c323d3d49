// The generator's application made visible shows its active document in a window of its own,
// once the windows are loaded (the library's start-up row installed the host).
#include <gtest/gtest.h>

#include <QApplication>
#include <QTextBlock>
#include <QTextDocument>

#include "law-text/ui/DocumentWindows.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/FramerControl.h"
#include "platform/ui/WordEditor.h"

namespace {

TEST(DocumentWindowsTest, AVisibleApplicationShowsItsActiveDocumentInAWindow) {
  ASSERT_TRUE(Ulawtextwindows::Installed());
  TWordMLApplication application;
  auto document = application.Documents().Add();
  document->Content().InsertBefore("Закон");
  auto frames = [&] {
    std::vector<TFramerControl*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* frame = qobject_cast<TFramerControl*>(widget);
          frame && frame->isVisible() && frame->Document() == document)
        found.push_back(frame);
    return found;
  };
  EXPECT_TRUE(frames().empty());
  application.SetVisible(true);
  ASSERT_EQ(frames().size(), 1u);
  TFramerControl* frame = frames().front();
  EXPECT_EQ(frame->Editor()->document()->firstBlock().text(), QStringLiteral("Закон"));
  // Typing in the window reaches the application's document.
  document->UserSelect(5, 5);
  frame->Editor()->setFocus();
  EXPECT_TRUE(document->UserTypeText(u"!"));
  EXPECT_EQ(frame->Editor()->document()->firstBlock().text(), QStringLiteral("Закон!"));
  frame->close();  // the window ends; the document stays the application's
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(frames().empty());
  EXPECT_EQ(application.ActiveDocument()->Content().Text(), "Закон!\r");
}

TEST(DocumentWindowsTest, TheEditorIsAControlClass) {
  std::unique_ptr<QWidget> editor(Ucontrolclasses::CreateControl("TWordEditor", nullptr, nullptr));
  ASSERT_TRUE(qobject_cast<TWordEditor*>(editor.get()));
}

}  // namespace
