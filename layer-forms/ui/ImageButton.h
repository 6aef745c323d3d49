// A flat picture button drawn from image lists: a normal, a hot (pointer over a flat button) and a
// disabled list, each with its own index; buttons of one group stay down in turn; a caption is
// laid out beside the picture.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "platform/ui/Menus.h"

class TImageButton : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int ImageIndex READ ImageIndex WRITE SetImageIndex)
  Q_PROPERTY(int HotImageIndex READ HotImageIndex WRITE SetHotImageIndex)
  Q_PROPERTY(int DisabledImageIndex READ DisabledImageIndex WRITE SetDisabledImageIndex)
  Q_PROPERTY(int GroupIndex READ GroupIndex WRITE SetGroupIndex)
  Q_PROPERTY(bool Down READ Down WRITE SetDown)
  Q_PROPERTY(bool AllowAllUp READ AllowAllUp WRITE SetAllowAllUp)
  Q_PROPERTY(bool Flat READ Flat WRITE SetFlat)
  Q_PROPERTY(int Layout READ Layout WRITE SetLayout)
  Q_PROPERTY(int Margin READ Margin WRITE SetMargin)
  Q_PROPERTY(int Spacing READ Spacing WRITE SetSpacing)
  Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)

 public:
  //! Where the picture stands beside the caption.
  enum { blGlyphLeft = 0, blGlyphRight = 1, blGlyphTop = 2, blGlyphBottom = 3 };
  //! The button's state: up, disabled, pressed (held), exclusive (down in a group).
  enum { bsUp = 0, bsDisabled = 1, bsDown = 2, bsExclusive = 3 };

  explicit TImageButton(QWidget* parent = nullptr);
  ~TImageButton() override;

  TImageList* Images() const { return images_.data(); }
  void SetImages(TImageList* images) { Store(images_, images); }
  TImageList* HotImages() const { return hotImages_.data(); }
  void SetHotImages(TImageList* images) { Store(hotImages_, images); }
  TImageList* DisabledImages() const { return disabledImages_.data(); }
  void SetDisabledImages(TImageList* images) { Store(disabledImages_, images); }
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int index) { Store(imageIndex_, index); }
  int HotImageIndex() const { return hotImageIndex_; }
  void SetHotImageIndex(int index) { Store(hotImageIndex_, index); }
  int DisabledImageIndex() const { return disabledImageIndex_; }
  void SetDisabledImageIndex(int index) { Store(disabledImageIndex_, index); }
  int GroupIndex() const { return groupIndex_; }
  void SetGroupIndex(int group);
  //! Down only in a group; a down button is not released while AllowAllUp is false.
  bool Down() const { return down_; }
  void SetDown(bool down);
  bool AllowAllUp() const { return allowAllUp_; }
  void SetAllowAllUp(bool allow);
  bool Flat() const { return flat_; }
  void SetFlat(bool flat) { Store(flat_, flat); }
  int Layout() const { return layout_; }
  void SetLayout(int layout) { Store(layout_, layout); }
  //! -1 centres the content; values below -1 are refused.
  int Margin() const { return margin_; }
  void SetMargin(int margin);
  //! -1 spaces picture, caption and edges equally.
  int Spacing() const { return spacing_; }
  void SetSpacing(int spacing) { Store(spacing_, spacing); }
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool transparent);
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);

  int State() const { return state_; }
  bool Hot() const { return hot_; }
  //! Clicks as a release inside does.
  void Click();

  //! The size of a caption as drawn; the widget's font metrics unless set (tests set their own).
  using TTextMeasure = std::function<QSize(const QString& caption)>;
  void SetTextMeasure(TTextMeasure measure) { measure_ = std::move(measure); }

  //! Where the picture and the caption go in `client`. Margin and Spacing worked out here (-1,
  //! or a missing picture or caption) are stored into the properties, as later paints use them.
  struct TPlacement {
    QPoint Image;
    QRect Caption;
  };
  TPlacement Place(const QRect& client, QSize image, QSize caption, int offset);

  std::function<void(QObject* sender)> OnClick;
  std::function<void(QObject* sender)> OnDblClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  template <class T>
  void Store(T& field, const T& value) {
    if (field == value) return;
    field = value;
    update();
  }
  void Store(QPointer<TImageList>& field, TImageList* value);
  //! The other buttons of the group go up and take this one's AllowAllUp.
  void UpdateExclusive();
  void UpdateHot();
  void RegisterMnemonic();

  QPointer<TImageList> images_, hotImages_, disabledImages_;
  int imageIndex_ = -1, hotImageIndex_ = -1, disabledImageIndex_ = -1;
  int groupIndex_ = 0;
  bool down_ = false, allowAllUp_ = false, flat_ = false, transparent_ = true;
  int layout_ = blGlyphLeft, margin_ = -1, spacing_ = 4;
  QString caption_;
  int state_ = bsUp;
  bool hot_ = false, dragging_ = false;
  int shortcut_ = 0;
  TTextMeasure measure_;
};

namespace Uimagebutton {
//! Registers the class "TImageButton" for creation by name.
void Register();
}  // namespace Uimagebutton
