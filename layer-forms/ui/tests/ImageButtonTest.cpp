// The image button on offscreen widgets: clicks with and without a group, the picture each state
// draws, and the layout of picture and caption.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <memory>

#include "layer-forms/ui/ImageButton.h"
#include "platform/ui/ControlClasses.h"

namespace {

QIcon Solid(QColor color) {
  QPixmap picture(16, 16);
  picture.fill(color);
  return QIcon(picture);
}

//! A parent with flat buttons over a list of one red picture.
struct TButtons {
  TButtons() {
    Parent.resize(200, 40);
    Images = new TImageList(&Parent);
    Images->Add(Solid(Qt::red));
  }
  TImageButton* Add(int group = 0) {
    auto* button = new TImageButton(&Parent);
    button->resize(34, 22);
    button->move(40 * static_cast<int>(Parent.children().size()), 0);
    button->SetFlat(true);
    button->SetImages(Images);
    button->SetImageIndex(0);
    button->SetGroupIndex(group);
    button->OnClick = [this](QObject*) { ++Clicks; };
    return button;
  }
  QWidget Parent;
  TImageList* Images;
  int Clicks = 0;
};

TEST(ImageButtonTest, AButtonWithoutAGroupClicksAndComesBackUp) {
  TButtons b;
  TImageButton* button = b.Add();
  b.Parent.show();
  QTest::mousePress(button, Qt::LeftButton);
  EXPECT_EQ(button->State(), TImageButton::bsDown);
  QTest::mouseRelease(button, Qt::LeftButton);
  EXPECT_EQ(b.Clicks, 1);
  EXPECT_EQ(button->State(), TImageButton::bsUp);
  button->SetDown(true);
  EXPECT_FALSE(button->Down()) << "down only in a group";
  // Released outside: no click, up again.
  QTest::mousePress(button, Qt::LeftButton);
  QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_EQ(b.Clicks, 1);
  EXPECT_EQ(button->State(), TImageButton::bsUp);
}

TEST(ImageButtonTest, GroupedButtonsReleaseEachOther) {
  TButtons b;
  TImageButton* first = b.Add(1);
  TImageButton* second = b.Add(1);
  TImageButton* other = b.Add(2);
  b.Parent.show();
  QTest::mouseClick(first, Qt::LeftButton);
  other->SetDown(true);
  EXPECT_TRUE(first->Down());
  EXPECT_EQ(first->State(), TImageButton::bsExclusive);
  QTest::mouseClick(second, Qt::LeftButton);
  EXPECT_TRUE(second->Down());
  EXPECT_FALSE(first->Down()) << "the group's other button goes up";
  EXPECT_EQ(first->State(), TImageButton::bsUp);
  EXPECT_TRUE(other->Down()) << "another group stays";
  // Pressing the down button again changes nothing while AllowAllUp is false.
  QTest::mouseClick(second, Qt::LeftButton);
  EXPECT_TRUE(second->Down());
  EXPECT_EQ(second->State(), TImageButton::bsExclusive);
  second->SetDown(false);
  EXPECT_TRUE(second->Down());
  // AllowAllUp given to one button reaches its group; then it may go up.
  second->SetAllowAllUp(true);
  EXPECT_TRUE(first->AllowAllUp());
  QTest::mouseClick(second, Qt::LeftButton);
  EXPECT_FALSE(second->Down());
  EXPECT_EQ(b.Clicks, 4);
}

TEST(ImageButtonTest, EachStateDrawsItsPicture) {
  TButtons b;
  TImageButton* button = b.Add();
  button->SetMargin(10);
  button->SetSpacing(0);
  b.Parent.show();
  auto pixel = [&] {
    // The picture's middle: one pixel of edge, the margin, half the picture.
    return button->grab().toImage().pixelColor(1 + 10 + 8, 11);
  };
  EXPECT_EQ(pixel(), QColor(Qt::red));
  // Disabled without a list or an index of its own: the list's disabled rendering.
  button->setEnabled(false);
  const QColor disabled = Solid(Qt::red).pixmap(16, 16, QIcon::Disabled).toImage().pixelColor(8, 8);
  EXPECT_NE(disabled, QColor(Qt::red));
  EXPECT_EQ(pixel(), disabled);
  // With a disabled list: its picture in its own colours.
  TImageList grey;
  grey.Add(Solid(Qt::blue));
  button->SetDisabledImages(&grey);
  button->SetDisabledImageIndex(0);
  EXPECT_EQ(pixel(), QColor(Qt::blue));
  // An index outside the list draws no picture.
  button->setEnabled(true);
  button->SetImageIndex(5);
  EXPECT_NE(pixel(), QColor(Qt::red));
}

TEST(ImageButtonTest, PictureAndCaptionAreLaidOutByMarginAndSpacing) {
  struct TCase {
    int layout, margin, spacing;
    QRect client;
    QSize image, caption;
    QPoint imageAt, captionAt;
    int margins, spacings;  // as stored afterwards
  };
  const QSize picture(16, 16);
  const std::vector<TCase> cases = {
      // The selection form's button: 10 from the left edge, no caption.
      {TImageButton::blGlyphLeft, 10, 0, {0, 0, 34, 22}, picture, {0, 0}, {10, 3}, {26, 11}, 10, 0},
      // Both worked out: equal thirds.
      {TImageButton::blGlyphLeft,
       -1,
       -1,
       {0, 0, 100, 30},
       picture,
       {40, 14},
       {14, 7},
       {44, 8},
       14,
       14},
      {TImageButton::blGlyphLeft,
       -1,
       4,
       {0, 0, 100, 30},
       picture,
       {40, 14},
       {20, 7},
       {40, 8},
       20,
       4},
      {TImageButton::blGlyphRight,
       5,
       -1,
       {0, 0, 100, 30},
       picture,
       {40, 14},
       {79, 7},
       {20, 8},
       5,
       19},
      {TImageButton::blGlyphTop, 2, 3, {0, 0, 40, 60}, picture, {30, 14}, {12, 2}, {5, 21}, 2, 3},
      // Without a caption the spacing becomes 0 and stays.
      {TImageButton::blGlyphLeft, -1, 4, {1, 1, 34, 22}, picture, {0, 0}, {1 + 9, 1 + 3}, {}, 9, 0},
  };
  for (const TCase& c : cases) {
    TImageButton button;
    button.SetLayout(c.layout);
    button.SetMargin(c.margin);
    button.SetSpacing(c.spacing);
    const TImageButton::TPlacement place = button.Place(c.client, c.image, c.caption, 0);
    EXPECT_EQ(place.Image, c.imageAt) << c.layout << " " << c.margin << " " << c.spacing;
    if (!c.caption.isEmpty()) EXPECT_EQ(place.Caption.topLeft(), c.captionAt) << c.layout;
    EXPECT_EQ(button.Margin(), c.margins);
    EXPECT_EQ(button.Spacing(), c.spacings);
    // Pressed: one pixel right and down.
    EXPECT_EQ(button.Place(c.client, c.image, c.caption, 1).Image, place.Image + QPoint(1, 1));
  }
  TImageButton button;
  button.SetMargin(-5);
  EXPECT_EQ(button.Margin(), -1) << "below -1 refused";
}

TEST(ImageButtonTest, MadeByItsClassName) {
  std::unique_ptr<QWidget> made{Ucontrolclasses::CreateControl("TImageButton", nullptr, nullptr)};
  EXPECT_NE(qobject_cast<TImageButton*>(made.get()), nullptr);
}

}  // namespace
