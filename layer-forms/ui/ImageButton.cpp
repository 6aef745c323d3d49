/*
 * Paints and drives a picture button that can stay down as one of a group. Mouse, enter, leave and
 * shortcut events, together with the group rules, change state_, down_ and hot_; paintEvent turns
 * these into frame, picture and caption and asks Place for the geometry. Painting also writes
 * fields: paintEvent moves state_ into and out of bsDisabled, and Place stores the margin and
 * spacing it works out. A group is the set of sibling buttons under one parent with the same
 * non-zero index, so equal indexes under different parents do not affect each other.
 */
#include "layer-forms/ui/ImageButton.h"

#include <qdrawutil.h>
#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include "platform/ui/ControlClasses.h"

namespace {
//! The face of a button that is down in a group: the button colour with the highlight at every
//! pixel whose row and column have the same parity.
QPixmap DownPattern(const QPalette& palette) {
  // The side is even, so the checkerboard joins without a seam where the brush repeats the tile.
  QPixmap pattern(8, 8);
  pattern.fill(palette.color(QPalette::Button));
  QPainter painter(&pattern);
  painter.setPen(palette.color(QPalette::Light));
  for (int y = 0; y < 8; ++y)
    for (int x = y % 2; x < 8; x += 2) painter.drawPoint(x, y);
  return pattern;
}
}  // namespace

TImageButton::TImageButton(QWidget* parent) : QWidget(parent) {
  resize(22, 23);
  // Without tracking Qt sends moves only while a button is held, and mouseMoveEvent could not
  // notice a pointer whose enter event was passed over.
  setMouseTracking(true);
  // The font is read at each call, so a changed font counts from the next paint on.
  measure_ = [this](const QString& caption) {
    return QFontMetrics(font()).size(Qt::TextShowMnemonic, caption);
  };
}

TImageButton::~TImageButton() = default;

// The lists are not owned: when one is deleted its QPointer turns null and paintEvent finds no
// list.
void TImageButton::Store(QPointer<TImageList>& field, TImageList* value) {
  if (field.data() == value) return;
  field = value;
  update();
}

void TImageButton::SetGroupIndex(int group) {
  if (groupIndex_ == group) return;
  groupIndex_ = group;
  // A button that joins a group while down raises the member that was down there.
  UpdateExclusive();
}

void TImageButton::SetDown(bool down) {
  // Order matters: outside a group a request to go down becomes a request for up, then a request
  // without change ends, and only then may a down button refuse its release.
  if (groupIndex_ == 0) down = false;
  if (down == down_) return;
  if (down_ && !allowAllUp_) return;
  down_ = down;
  state_ = down ? bsExclusive : bsUp;
  update();
  if (down) UpdateExclusive();
}

void TImageButton::SetAllowAllUp(bool allow) {
  if (allowAllUp_ == allow) return;
  allowAllUp_ = allow;
  UpdateExclusive();
}

void TImageButton::SetMargin(int margin) {
  // Only -1 has a meaning below zero; smaller values leave the margin as it was.
  if (margin >= -1) Store(margin_, margin);
}

void TImageButton::SetTransparent(bool transparent) {
  if (transparent_ == transparent) return;
  transparent_ = transparent;
  // The attribute promises Qt that every pixel is painted, so a transparent button must not set it
  // or stale pixels would show.
  setAttribute(Qt::WA_OpaquePaintEvent, !transparent);
  update();
}

void TImageButton::SetCaption(const QString& caption) {
  if (caption_ == caption) return;
  caption_ = caption;
  RegisterMnemonic();
  update();
}

// Only runs the handler. mouseReleaseEvent toggles a group button before it calls this, so the
// handler already reads the new Down().
void TImageButton::Click() {
  if (OnClick) OnClick(this);
}

void TImageButton::UpdateExclusive() {
  if (groupIndex_ == 0 || !parentWidget()) return;
  for (TImageButton* other :
       parentWidget()->findChildren<TImageButton*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (other == this || other->groupIndex_ != groupIndex_) continue;
    // Writes the sibling's fields directly: SetDown would refuse to release it while AllowAllUp is
    // false. With A down, B.SetDown(true) sets B first and then raises A here.
    if (down_ && other->down_) {
      other->down_ = false;
      other->state_ = bsUp;
      other->update();
    }
    other->allowAllUp_ = allowAllUp_;
  }
}

// Works from the real cursor position, for moments when no enter or leave event tells it: a change
// of enabling, the end of a press.
void TImageButton::UpdateHot() {
  const bool hot =
      flat_ && isEnabled() && isVisible() && rect().contains(mapFromGlobal(QCursor::pos()));
  if (hot == hot_) return;
  hot_ = hot;
  update();
}

void TImageButton::RegisterMnemonic() {
  // The old key is released first, or the button would still answer to the mnemonic of its former
  // caption.
  if (shortcut_ != 0) releaseShortcut(shortcut_);
  shortcut_ = 0;
  const QKeySequence key = QKeySequence::mnemonic(caption_);
  if (!key.isEmpty()) shortcut_ = grabShortcut(key);
}

TImageButton::TPlacement TImageButton::Place(const QRect& client, QSize image, QSize caption,
                                             int offset) {
  int layout = layout_;
  if (layoutDirection() == Qt::RightToLeft) {
    if (layout == blGlyphLeft)
      layout = blGlyphRight;
    else if (layout == blGlyphRight)
      layout = blGlyphLeft;
  }
  const bool across = layout == blGlyphLeft || layout == blGlyphRight;
  // extent, g and t are the lengths of client, picture and caption along the layout direction, so
  // one calculation serves all four layouts.
  const int extent = across ? client.width() : client.height();
  const int g = across ? image.width() : image.height();
  const int t = across ? caption.width() : caption.height();
  // Across the layout direction both parts are centred.
  QPoint imageAt, captionAt;
  if (across) {
    imageAt.setY((client.height() - image.height() + 1) / 2);
    captionAt.setY((client.height() - caption.height() + 1) / 2);
  } else {
    imageAt.setX((client.width() - image.width() + 1) / 2);
    captionAt.setX((client.width() - caption.width() + 1) / 2);
  }
  // With one part missing there is no gap to share out; 0 also keeps the -1 branches from dividing
  // the room in three.
  if (g == 0 || t == 0) spacing_ = 0;
  if (margin_ == -1) {
    if (spacing_ == -1) {
      // Three equal shares: extent 100, picture 16 and caption 40 leave 44, so margin and gap are
      // 14 each.
      margin_ = (extent - (g + t)) / 3;
      spacing_ = margin_;
    } else {
      // With extent 100, picture 16, gap 4 and caption 40 the margin is 41 / 2 = 20: picture at
      // 20, caption at 40.
      margin_ = (extent - (g + spacing_ + t) + 1) / 2;
    }
  } else if (spacing_ == -1) {
    spacing_ = (extent - margin_ - g - t) / 2;
  }
  int imagePos = margin_, captionPos = margin_ + g + spacing_;
  if (layout == blGlyphRight || layout == blGlyphBottom) {
    // Here the margin counts from the far edge: with the same numbers the picture stands at 64 and
    // the caption at 20.
    imagePos = extent - margin_ - g;
    captionPos = imagePos - spacing_ - t;
  }
  if (across) {
    imageAt.setX(imagePos);
    captionAt.setX(captionPos);
  } else {
    imageAt.setY(imagePos);
    captionAt.setY(captionPos);
  }
  const QPoint shift = client.topLeft() + QPoint(offset, offset);
  return {imageAt + shift, QRect(captionAt + shift, caption)};
}

void TImageButton::paintEvent(QPaintEvent*) {
  if (!isEnabled()) {
    state_ = bsDisabled;
    dragging_ = false;
  } else if (state_ == bsDisabled) {
    // Enabled again, a button that is down in its group returns to the down look, not to up.
    state_ = down_ && groupIndex_ != 0 ? bsExclusive : bsUp;
  }
  const bool pressed = state_ == bsDown || state_ == bsExclusive;
  QPainter painter(this);
  QRect client = rect();
  if (flat_) {
    if (pressed || (hot_ && isEnabled())) {
      const QBrush face = palette().button();
      qDrawShadePanel(&painter, client, palette(), pressed, 1, transparent_ ? nullptr : &face);
    } else if (!transparent_) {
      painter.fillRect(client, palette().button());
    }
    client.adjust(1, 1, -1, -1);
  } else {
    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = client;
    option.state |= pressed ? QStyle::State_Sunken : QStyle::State_Raised;
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
    client = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  }
  const int offset = pressed ? 1 : 0;
  if (state_ == bsExclusive && (!flat_ || !hot_))
    painter.fillRect(client, QBrush(DownPattern(palette())));

  // The picture: the disabled or hot list and index, each falling back to the normal one; a
  // disabled picture of the normal list is drawn in the list's disabled rendering.
  TImageList* list = images_.data();
  int index = imageIndex_;
  QIcon::Mode mode = QIcon::Normal;
  if (state_ == bsDisabled) {
    // The disabled rendering is used only when neither a list nor an index of its own is set; a
    // disabled index alone picks that picture from the normal list, undimmed.
    if (!disabledImages_ && disabledImageIndex_ < 0) mode = QIcon::Disabled;
    if (disabledImages_) list = disabledImages_.data();
    if (disabledImageIndex_ >= 0) index = disabledImageIndex_;
  } else if (hot_) {
    if (hotImages_) list = hotImages_.data();
    if (hotImageIndex_ >= 0) index = hotImageIndex_;
  }
  const QSize imageSize = list ? QSize(list->Width(), list->Height()) : QSize(0, 0);
  const QSize captionSize = caption_.isEmpty() ? QSize(0, 0) : measure_(caption_);
  const TPlacement place = Place(client, imageSize, captionSize, offset);
  if (list && index >= 0 && index < list->Count())
    painter.drawPixmap(place.Image, list->Icon(index).pixmap(imageSize, mode));
  if (!caption_.isEmpty()) {
    const int flags = Qt::AlignCenter | Qt::TextShowMnemonic;
    if (state_ == bsDisabled) {
      painter.setPen(palette().color(QPalette::Light));
      // A light copy one pixel down and right under the dark text gives the engraved look.
      painter.drawText(place.Caption.translated(1, 1), flags, caption_);
      painter.setPen(palette().color(QPalette::Dark));
    } else {
      painter.setPen(palette().color(QPalette::ButtonText));
    }
    painter.drawText(place.Caption, flags, caption_);
  }
}

void TImageButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) return;
  if (!down_) {
    state_ = bsDown;
    update();
  }
  dragging_ = true;
}

void TImageButton::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) {
    if (!hot_) UpdateHot();
    return;
  }
  // During a press, sliding off raises the button and coming back presses it again; one that is
  // down in its group stays down throughout.
  const int state = down_ ? bsExclusive : rect().contains(event->pos()) ? bsDown : bsUp;
  if (state == state_) return;
  state_ = state;
  update();
}

void TImageButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !dragging_) return;
  dragging_ = false;
  const bool inside = rect().contains(event->pos());
  if (groupIndex_ == 0) {
    state_ = bsUp;
    hot_ = false;
    if (inside) update();
  } else {
    if (inside) SetDown(!down_);
    // Read back from down_, since SetDown may have refused the release.
    state_ = down_ ? bsExclusive : bsUp;
    update();
  }
  if (inside) Click();
  UpdateHot();
}

void TImageButton::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double click presses as the first did.
  mousePressEvent(event);
  if (down_ && OnDblClick) OnDblClick(this);
}

void TImageButton::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  // While another widget holds the mouse, a pointer dragged across does not light the button up.
  if (flat_ && isEnabled() && !hot_ && !QWidget::mouseGrabber()) {
    hot_ = true;
    update();
  }
}

void TImageButton::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  // A press keeps the hot look when the pointer leaves; UpdateHot settles it after the release.
  if (isEnabled() && hot_ && !dragging_) {
    hot_ = false;
    update();
  }
}

void TImageButton::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) UpdateHot();
  if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange ||
      event->type() == QEvent::PaletteChange)
    update();
}

bool TImageButton::event(QEvent* event) {
  if (event->type() == QEvent::Shortcut) {
    if (isEnabled() && isVisible() && parentWidget() && parentWidget()->isVisible()) Click();
    // The shortcut counts as handled even when the button is hidden or disabled and no click
    // follows.
    return true;
  }
  return QWidget::event(event);
}

void Uimagebutton::Register() {
  Ucontrolclasses::RegisterControlClass("TImageButton",
                                        &Ucontrolclasses::MakeControl<TImageButton>);
}
