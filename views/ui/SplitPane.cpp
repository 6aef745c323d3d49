/*
 * Lets two neighbouring controls share an area through a bar between them, which the user drags or
 * throws to one side with its triangle button. TSplitPanel receives the mouse: a press is offered
 * to the button first, and a left press outside it starts a drag that shows just an outline until
 * the release. A click on the button goes through TSplitPanel::Click to MoveBar, in one go or in
 * the steps of TSlowResizeThread, which runs on a timer in the event loop and not in a thread.
 * Each move switches the parent's alignment off and must switch it on again when it ends.
 * TSplitPane docks the two controls with the bar, and TSplitPaneLayout fills such a pane from
 * constraint texts.
 */
#include "views/ui/SplitPane.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QRubberBand>
#include <algorithm>
#include <cmath>

#include "platform/core/CoreBase.h"
#include "platform/core/Text.h"
#include "views/ui/LayoutPlacing.h"

namespace {
// True for the directions of a bar that has one control above the other, which is the axis that
// SetVector checks.
bool Stacked(TSplitButtonType vector) {
  return vector == sbtTop || vector == sbtBottom;
}
// A missing control measures 0, so Click and LayoutContainer need no test of their own for an
// empty side.
int HeightOf(const QWidget* w) {
  return w ? w->height() : 0;
}
int WidthOf(const QWidget* w) {
  return w ? w->width() : 0;
}
}  // namespace

// ---- TSplitButtonColors, TSplitButtonText ------------------------------------------------------

void TSplitButtonColors::Set(QColor& field, const QColor& color) {
  // An equal colour costs no repaint.
  if (field == color) return;
  field = color;
  owner_.Changed();
}

// The text setters repaint without comparing. Paint measures the caption afresh each time, so
// there is no stored text size to keep in step with the font.
void TSplitButtonText::SetFont(const QFont& font) {
  font_ = font;
  owner_.Changed();
}

void TSplitButtonText::SetCaption(const QString& caption) {
  caption_ = caption;
  owner_.Changed();
}

void TSplitButtonText::SetOrientation(TTextOrientation orientation) {
  orientation_ = orientation;
  owner_.Changed();
}

// ---- TSplitButton ------------------------------------------------------------------------------

TSplitButton::TSplitButton(TSplitPanel& panel) : panel_(panel) {
  Center();
}

// The button is no widget of its own but is painted by the bar, so a change to it repaints the
// bar. The update is queued, and several changes in a row can end in one paint.
void TSplitButton::Changed() {
  panel_.update();
}

void TSplitButton::SetVisible(bool visible) {
  visible_ = visible;
  Changed();
}

// A direction across the bar's axis is dropped silently: sbtLeft on an stVertical bar changes
// nothing. The bar's type therefore has to be set before the direction.
void TSplitButton::SetVector(TSplitButtonType vector) {
  if (Stacked(vector) != (panel_.SplitType() == stVertical)) return;
  vector_ = vector;
  ApplyFixedSize();
  Changed();
}

// Paint centres the button again on each pass, so a repaint is enough here. Switching this off
// leaves the button where it was last centred.
void TSplitButton::SetCentered(bool centered) {
  centered_ = centered;
  if (centered) Changed();
}

// -1 stands for "nothing stored"; switching the option off forgets a size kept for the way back.
void TSplitButton::SetStoreControlSize(bool store) {
  storeControlSize_ = store;
  if (!store) storedSize_ = -1;
}

void TSplitButton::SetFixedSize(bool fixed) {
  fixedSize_ = fixed;
  ApplyFixedSize();
  Changed();
}

// A fixed button is 7 pixels across the bar and 18 along it, so the two numbers swap with the
// bar's type. Without the fixed size the present measures stay.
void TSplitButton::ApplyFixedSize() {
  if (!fixedSize_) return;
  const bool across = panel_.SplitType() == stHorizontal;
  width_ = across ? 7 : 18;
  height_ = across ? 18 : 7;
}

void TSplitButton::SetLeft(int left) {
  left_ = left;
  Changed();
}

void TSplitButton::SetTop(int top) {
  top_ = top;
  Changed();
}

// Ignored while the size is fixed, as is SetHeight; otherwise the button would lose the measures
// that ApplyFixedSize gave it.
void TSplitButton::SetWidth(int width) {
  if (fixedSize_) return;
  width_ = width;
  Changed();
}

void TSplitButton::SetHeight(int height) {
  if (fixedSize_) return;
  height_ = height;
  Changed();
}

// Centres along the bar and leaves the other coordinate alone: on a bar 200 wide a button 18 wide
// gets left 91. It must not call Changed, because Paint calls it and each paint would then ask for
// another.
void TSplitButton::Center() {
  if (vector_ == sbtLeft || vector_ == sbtRight)
    top_ = (panel_.height() - height_) / 2;
  else
    left_ = (panel_.width() - width_) / 2;
}

// Also sets the bar's cursor, an arrow over the button and the split cursor elsewhere, so each
// mouse handler that asks keeps the cursor right. Both edges count: left 91 and width 18 take x
// from 91 to 109. A hidden button is never hit.
bool TSplitButton::HitTest(int x, int y) {
  const bool hit =
      visible_ && left_ <= x && x <= left_ + width_ && top_ <= y && y <= top_ + height_;
  if (hit)
    panel_.setCursor(Qt::ArrowCursor);
  else
    panel_.setCursor(panel_.SplitType() == stVertical ? Qt::SplitVCursor : Qt::SplitHCursor);
  return hit;
}

// Mouse moves arrive in great number; the test keeps them from repainting the bar while the state
// stays the same.
void TSplitButton::SetState(int state) {
  if (state_ == state) return;
  state_ = state;
  Changed();
}

bool TSplitButton::MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
  const bool hit = HitTest(x, y);
  if (hit) SetState(bsPressed);
  return hit;
}

// Clicks only if the press is still held in the state. MouseMove drops bsPressed as soon as the
// pointer leaves the button, so pressing, leaving and coming back gives a hover and no click.
bool TSplitButton::MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
  const bool hit = HitTest(x, y);
  if (hit && state_ == bsPressed) {
    SetState(bsNormal);
    panel_.Click();
  }
  return hit;
}

// A pressed button stays pressed while the pointer is on it; only the normal state turns into
// hover.
bool TSplitButton::MouseMove(Qt::KeyboardModifiers, int x, int y) {
  const bool hit = HitTest(x, y);
  if (hit && state_ == bsNormal)
    SetState(bsHovered);
  else if (!hit && state_ != bsNormal)
    SetState(bsNormal);
  return hit;
}

void TSplitButton::Paint(QPainter& painter) {
  if (!visible_ || width_ == 0 || height_ == 0) return;
  // Done at paint time, so the button follows a bar that has been resized since.
  if (centered_) Center();
  painter.save();
  painter.setPen(QPen(colors_.Border(), 1, Qt::SolidLine));
  painter.setBrush(state_ == bsPressed  ? colors_.DownState()
                   : state_ == bsNormal ? colors_.NormalState()
                                        : colors_.UpState());
  // The last pixel inside the button, hence the -1: left 91 and width 18 give r = 108, and an
  // upward triangle has its tip at x = 100.
  const int l = left_, t = top_, r = left_ + width_ - 1, b = top_ + height_ - 1;
  QPolygon triangle;
  switch (vector_) {
    case sbtTop:
      triangle << QPoint(l + width_ / 2, t) << QPoint(l, b) << QPoint(r, b);
      break;
    case sbtBottom:
      triangle << QPoint(l + width_ / 2, b) << QPoint(l, t) << QPoint(r, t);
      break;
    case sbtLeft:
      triangle << QPoint(l, t + height_ / 2) << QPoint(r, t) << QPoint(r, b);
      break;
    case sbtRight:
      triangle << QPoint(r, t + height_ / 2) << QPoint(l, t) << QPoint(l, b);
      break;
  }
  painter.drawPolygon(triangle);
  if (!text_.Caption().isEmpty()) {
    painter.setFont(text_.Font());
    painter.setBackground(panel_.palette().window());
    const QFontMetrics metrics(text_.Font());
    const int tw = metrics.horizontalAdvance(text_.Caption()), th = metrics.height();
    auto at = [&](int x, int y, const QString& s) {
      painter.drawText(QRect(x, y, metrics.horizontalAdvance(s), th), Qt::AlignLeft, s);
    };
    switch (text_.Orientation()) {
      case toBefore:
        at(left_ - tw, top_ - (th - height_) / 2, text_.Caption());
        break;
      case toAfter:
        at(left_ + width_, top_ - (th - height_) / 2, text_.Caption());
        break;
      case toUnder:
        at(left_ - (tw - width_) / 2, top_ + height_, text_.Caption());
        break;
      case toAbove:
        at(left_ - (tw - width_) / 2, top_ - th, text_.Caption());
        break;
      case toHigher:
      case toLower: {
        // One character under another, each centred on the button: going up from the top (the
        // last character lowest) or down from the bottom.
        const QString& caption = text_.Caption();
        const int n = static_cast<int>(caption.size());
        for (int i = 0; i < n; ++i) {
          const QString c = caption.mid(i, 1);
          const int x = left_ + (width_ - metrics.horizontalAdvance(c)) / 2;
          // With two characters, a line height of 10 and the button's top at 40, toHigher puts
          // them at 20 and 30; toLower starts at the button's bottom edge.
          const int y =
              text_.Orientation() == toHigher ? top_ - (n - i) * th : top_ + height_ + i * th;
          at(x, y, c);
        }
        break;
      }
    }
  }
  painter.restore();
}

// ---- TSlowResizeThread -------------------------------------------------------------------------

TSlowResizeThread::TSlowResizeThread(TSplitPanel& panel, TSplitButtonType vector, int distance,
                                     Ref<IClock> clock)
    : QObject(panel.parentWidget() ? static_cast<QObject*>(panel.parentWidget()) : &panel),
      panel_(&panel),
      parent_(panel.parentWidget()),
      vector_(vector),
      distance_(distance),
      step_(std::min(15, distance)),
      clock_(std::move(clock)) {
  // An interval of 0 runs a pass whenever the event loop is free, so the bar repaints and input is
  // handled between steps. The object belongs to the panel's parent, if there is one, and so is
  // not deleted with the panel; End can still give that parent its alignment back.
  timer_.setInterval(0);
  connect(&timer_, &QTimer::timeout, this, &TSlowResizeThread::Pass);
  timer_.start();
}

// Moves the bar by one step and picks the next one. It may also be called directly, as Click does
// for a distance of 0 or less; the ended_ test makes a later timer pass harmless.
void TSlowResizeThread::Pass() {
  if (ended_) return;
  if (!panel_ || total_ >= distance_) {
    End();
    return;
  }
  try {
    total_ += step_;
    const double before = clock_->NowMs();
    panel_->MoveBar(vector_, step_);
    const double after = clock_->NowMs();
    elapsed_ += std::llround(after - before);
    // The next step in pixels is the average time of a pass in milliseconds, so slow layouts move
    // in bigger steps. With elapsed_ at 40 and passes_ at 10 the step is 4. It is held to the
    // distance left, so the bar does not overshoot, and to at least 1, so a pass that took no
    // measurable time still advances.
    step_ = static_cast<int>(
        std::max<long long>(1, std::min<long long>(elapsed_ / passes_, distance_ - total_)));
    ++passes_;
  } catch (const std::exception& e) {
    // End comes before the message, so the timer is stopped and the alignment is on again by the
    // time the error is shown.
    End();
    Ucontrolclasses::ShowException(e);
    return;
  }
  if (total_ >= distance_) End();
}

// The one way out of the animation, for the full distance, a vanished panel and an exception
// alike. It answers the DisableAlign of Click, and ended_ keeps that answer to a single time.
void TSlowResizeThread::End() {
  if (ended_) return;
  ended_ = true;
  timer_.stop();
  if (parent_) Ucontrolclasses::EnableAlign(parent_);
  if (panel_) panel_->MoveEnded(distance_);
  deleteLater();
}

// ---- TSplitPanel -------------------------------------------------------------------------------

TSplitPanel::TSplitPanel(QWidget* parent)
    : QFrame(parent),
      button_(std::make_unique<TSplitButton>(*this)),
      clock_(MakeRef<TSteadyClock>()) {
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(1);
  // Without tracking, Qt reports moves only while a mouse button is held, and the button would get
  // neither its hover state nor its cursor.
  setMouseTracking(true);
  resize(50, 3);
  setCursor(Qt::SplitVCursor);
  // The button centred itself in its constructor, before the bar had this size.
  button_->Center();
}

TSplitPanel::~TSplitPanel() = default;

// Without a fixed size, a bar whose shape contradicts the new type swaps its sides: 200 by 6
// becomes 6 by 200 for stHorizontal. This happens even when the type stays the same.
void TSplitPanel::SetSplitType(TSplitType type) {
  if (fixedSize_)
    resize(type == stVertical ? QSize(50, 3) : QSize(3, 50));
  else if ((type == stHorizontal && width() > height()) ||
           (type == stVertical && height() > width()))
    resize(height(), width());
  if (type == splitType_) return;
  // Has to precede SetVector, which checks the direction against this type.
  splitType_ = type;
  if (type == stVertical) {
    setCursor(Qt::SplitVCursor);
    button_->SetVector(sbtTop);
    button_->SetTop(0);
  } else {
    setCursor(Qt::SplitHCursor);
    button_->SetVector(sbtLeft);
    button_->SetLeft(0);
  }
  button_->Center();
  update();
}

// Shifts the border by s pixels in the given direction while the outer edges of both controls stay
// put. For sbtTop and s = 15, with the first control 100 high and the second at y 106 with height
// 94, the first becomes 85 high and the second moves to y 91 with height 109, still ending at 200.
// The shrinking control goes first and the growing one last, so they do not overlap on the way. A
// missing control is skipped.
void TSplitPanel::MoveBar(TSplitButtonType vector, int s) {
  QWidget* first = left_.data();
  QWidget* second = right_.data();
  auto grow = [](QWidget* w, int dw, int dh) {
    if (w) w->resize(w->width() + dw, w->height() + dh);
  };
  auto shift = [](QWidget* w, int dx, int dy) {
    if (w) w->move(w->x() + dx, w->y() + dy);
  };
  switch (vector) {
    case sbtTop:
      grow(first, 0, -s), shift(this, 0, -s), shift(second, 0, -s), grow(second, 0, s);
      break;
    case sbtBottom:
      grow(second, 0, -s), shift(second, 0, s), shift(this, 0, s), grow(first, 0, s);
      break;
    case sbtLeft:
      grow(first, -s, 0), shift(this, -s, 0), shift(second, -s, 0), grow(second, s, 0);
      break;
    case sbtRight:
      grow(second, -s, 0), shift(second, s, 0), shift(this, s, 0), grow(first, s, 0);
      break;
  }
}

// Alternates between keeping the distance, after a control was folded away, and forgetting it,
// after the control came back; Click tells the two cases apart by the sign.
void TSplitPanel::MoveEnded(int distance) {
  if (button_->StoreControlSize()) button_->storedSize_ = button_->storedSize_ < 0 ? distance : -1;
}

// Moves the bar the way the button points and turns the button round for the next click. With
// nothing stored, the control on that side gives up its whole size; otherwise the control on the
// opposite side returns to the stored size. With storing on and a first control 120 high, sbtTop
// gives distance 120 and stores it; the next click, now sbtBottom, computes 120 - 0 = 120 and
// restores the control.
void TSplitPanel::Click() {
  // One move of the bar at a time.
  if (Animating() || dragging_) return;
  QWidget* first = left_.data();
  QWidget* second = right_.data();
  // Both the same control (or none): one control would be resized twice.
  if (first == second) return;
  const TSplitButtonType vector = button_->Vector();
  const int stored = button_->StoredSize();
  int distance = 0;
  TSplitButtonType turned = vector;
  switch (vector) {
    case sbtTop:
      distance = stored < 0 ? HeightOf(first) : stored - HeightOf(second);
      turned = sbtBottom;
      break;
    case sbtBottom:
      distance = stored < 0 ? HeightOf(second) : stored - HeightOf(first);
      turned = sbtTop;
      break;
    case sbtLeft:
      distance = stored < 0 ? WidthOf(first) : stored - WidthOf(second);
      turned = sbtRight;
      break;
    case sbtRight:
      distance = stored < 0 ? WidthOf(second) : stored - WidthOf(first);
      turned = sbtLeft;
      break;
  }
  // The move below uses the direction read earlier, since the button already shows the way back.
  button_->SetVector(turned);
  QWidget* parent = parentWidget();
  // Matched by the EnableAlign below, or by TSlowResizeThread::End when the move is animated.
  Ucontrolclasses::DisableAlign(parent);
  if (slowResize_) {
    animation_ = new TSlowResizeThread(*this, vector, distance, clock_);
    // Nothing to move: it ends at once.
    if (distance <= 0) animation_->Pass();
    return;
  }
  MoveBar(vector, distance);
  Ucontrolclasses::EnableAlign(parent);
  MoveEnded(distance);
}

void TSplitPanel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  button_->Paint(painter);
}

// The bar stays in place during a drag, so the distance from the press point in its own
// coordinates is the whole offset. With the first control starting at 0, the bar at 100 and 6
// high, the second control ending at 300 and both minimums 30, the offset is held between -70 and
// 164.
int TSplitPanel::DragOffset(const QPoint& local) const {
  const bool stacked = splitType_ == stVertical;
  const int offset = stacked ? local.y() - dragFrom_.y() : local.x() - dragFrom_.x();
  // The bar keeps the minimum sizes of both controls: it stays between the first control's
  // start and the second control's end (the parent's where a control is missing), on screen.
  const QWidget* parent = parentWidget();
  auto onScreen = [parent](const QWidget* w) {
    const QWidget* of = w ? w : parent;
    return QRect(of->mapToGlobal(QPoint(0, 0)), of->size());
  };
  // Tested before onScreen runs, because that falls back on the parent for a missing control.
  if (!parent) return offset;
  const QRect first = onScreen(left_.data()), second = onScreen(right_.data());
  const QPoint at = mapToGlobal(QPoint(0, 0));
  const int low = stacked ? first.top() + minLeft_ - at.y() : first.left() + minLeft_ - at.x();
  const int high = stacked ? second.top() + second.height() - minRight_ - height() - at.y()
                           : second.left() + second.width() - minRight_ - width() - at.x();
  // std::clamp requires low <= high; when the area is too small for both minimums, the first
  // control's one wins.
  return high < low ? low : std::clamp(offset, low, high);
}

// The outline is a child of the top-level window, since a child of the bar would be clipped to the
// bar. It is made once per drag and then only moved.
void TSplitPanel::ShowDragRect(int offset) {
  QWidget* top = window();
  if (!dragRect_) dragRect_ = new QRubberBand(QRubberBand::Rectangle, top);
  QRect r(mapTo(top, QPoint(0, 0)), size());
  r.translate(splitType_ == stVertical ? QPoint(0, offset) : QPoint(offset, 0));
  dragRect_->setGeometry(r);
  dragRect_->show();
}

// Ends a drag without moving anything: the release handler applies the offset itself, and a lost
// focus just drops it. The connection goes too, as each press makes a new one.
void TSplitPanel::EndDrag() {
  dragging_ = false;
  if (dragRect_) dragRect_->deleteLater();
  dragRect_ = nullptr;
  QObject::disconnect(deactivation_);
}

void TSplitPanel::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (!dragging_ && button_->MouseDown(event->button(), event->modifiers(), p.x(), p.y())) return;
  // No drag while the bar is animated.
  if (event->button() != Qt::LeftButton || Animating() || dragging_) return;
  dragging_ = true;
  dragFrom_ = p;
  // The application losing the focus cancels the drag.
  deactivation_ = connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                          [this](Qt::ApplicationState state) {
                            if (state != Qt::ApplicationActive && dragging_) EndDrag();
                          });
  ShowDragRect(0);
}

void TSplitPanel::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  // During a drag the button hears no moves, so neither its state nor the cursor changes when the
  // pointer crosses it.
  if (dragging_) {
    ShowDragRect(DragOffset(p));
    return;
  }
  button_->MouseMove(event->modifiers(), p.x(), p.y());
}

void TSplitPanel::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (!dragging_) {
    button_->MouseUp(event->button(), event->modifiers(), p.x(), p.y());
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  // The offset applied is limited in the same way as the outline, so the bar lands where the
  // outline was shown.
  const int d = DragOffset(p);
  EndDrag();
  QWidget* parent = parentWidget();
  Ucontrolclasses::DisableAlign(parent);
  {
    // The alignment comes back whatever happens.
    struct TAlignBack {
      QWidget* Parent;
      ~TAlignBack() { Ucontrolclasses::EnableAlign(Parent); }
    } back{parent};
    // The control that grows is changed after the one that shrinks.
    const bool stacked = splitType_ == stVertical;
    auto first = [&] {
      if (left_)
        left_->resize(left_->width() + (stacked ? 0 : d), left_->height() + (stacked ? d : 0));
    };
    auto second = [&] {
      if (right_) {
        // Position and size change by opposite amounts, which keeps the far edge: y 106 and height
        // 94 with d = 20 become 126 and 74, still ending at 200.
        right_->setGeometry(right_->x() + (stacked ? 0 : d), right_->y() + (stacked ? d : 0),
                            right_->width() - (stacked ? 0 : d),
                            right_->height() - (stacked ? d : 0));
      }
    };
    if (d >= 0)
      first(), second();
    else
      second(), first();
    move(x() + (stacked ? 0 : d), y() + (stacked ? d : 0));
  }
  // Called after the block above, when the alignment is on again. A move by the button does not
  // call it.
  if (OnNewPosition) OnNewPosition(this);
}

// ---- TSplitPane --------------------------------------------------------------------------------

TSplitPane::TSplitPane(QWidget* parent) : TPanel(parent), panel_(new TSplitPanel(this)) {
  SetCaption({});
  SetBevelInner(bvNone);
  SetBevelOuter(bvNone);
  Ucontrolclasses::InitControl(panel_, this, this);
}

// Goes through Replace and not the setters, so that the controls are arranged once, with both
// sides and the main side known.
TSplitPane::TSplitPane(QWidget* parent, int orientation, QWidget* first, QWidget* second)
    : TSplitPane(parent) {
  orientation_ = orientation;
  Replace(first_, first);
  Replace(second_, second);
  mainSide_ = 1;
  Arrange();
}

void TSplitPane::SetOrientation(int orientation) {
  orientation_ = orientation;
  Arrange();
}

void TSplitPane::SetLeftControl(QWidget* control) {
  Replace(first_, control);
  Arrange();
}

void TSplitPane::SetRightControl(QWidget* control) {
  Replace(second_, control);
  Arrange();
}

// A control that is replaced is undocked and hidden but not deleted, and remains a child of the
// pane. One that has meanwhile moved to another parent is left untouched. Null just empties the
// side.
void TSplitPane::Replace(QPointer<QWidget>& side, QWidget* control) {
  if (side && side != control && side->parentWidget() == this) {
    Ucontrolclasses::SetControlAlign(side, alNone);
    side->hide();
  }
  side = control;
  if (!control) return;
  if (control->parentWidget() != this) control->setParent(this);
  // QWidget::setParent hides the widget, so it has to be shown again.
  control->show();
}

// Does nothing until both sides are filled, so the setters may come in any order. With mainSide_ 1
// the first control keeps its size and the second takes the rest; otherwise the roles are
// reversed.
void TSplitPane::Arrange() {
  if (!first_ || !second_ || !panel_) return;
  using Ucontrolclasses::DockLast;
  using Ucontrolclasses::SetControlAlign;
  const bool sideBySide = orientation_ == HorizontalOrientation;
  // The type comes first, because the button refuses a direction that does not fit it.
  panel_->SetSplitType(sideBySide ? stHorizontal : stVertical);
  // Controls of one docking are placed in their docking order: the fixed control first, then
  // the bar beside it.
  if (mainSide_ == 1) {
    SetControlAlign(first_, sideBySide ? alLeft : alTop);
    DockLast(first_);
    SetControlAlign(panel_, sideBySide ? alLeft : alTop);
    DockLast(panel_);
    SetControlAlign(second_, alClient);
    // The button points at the control of fixed size, so the first click folds that one away.
    if (showButton_) panel_->SplitButton().SetVector(sideBySide ? sbtLeft : sbtTop);
  } else {
    SetControlAlign(second_, sideBySide ? alRight : alBottom);
    DockLast(second_);
    SetControlAlign(panel_, sideBySide ? alRight : alBottom);
    DockLast(panel_);
    SetControlAlign(first_, alClient);
    if (showButton_) panel_->SplitButton().SetVector(sideBySide ? sbtRight : sbtBottom);
  }
  panel_->SetLeftControl(first_);
  panel_->SetRightControl(second_);
  Ucontrolclasses::RealignChildren(this);
}

// ---- TSplitPaneLayout --------------------------------------------------------------------------

namespace {
// One accepted constraint: which side it fills, the pane's orientation (0 for left and right, 1
// for top and bottom) and whether the bar shows its button.
struct TSplitConstraint {
  const char* Text;
  bool Second;
  int Orientation;
  bool ShowButton;
};
const std::vector<TSplitConstraint>& SplitConstraints() {
  static const std::vector<TSplitConstraint> table = {
      {"LEFT", false, 0, false},     {"LEFT_MAIN", false, 0, true}, {"RIGHT", true, 0, false},
      {"RIGHT_MAIN", true, 0, true}, {"TOP", false, 1, false},      {"TOP_MAIN", false, 1, true},
      {"BOTTOM", true, 1, false},    {"BOTTOM_MAIN", true, 1, true}};
  return table;
}
}  // namespace

void TSplitPaneLayout::AddLayoutComponent(const Ref<ILayoutControl>& control,
                                          const std::string& constraint) {
  std::vector<std::string> texts;
  // Built in the table's order, so the index found below is valid for the table too.
  for (const TSplitConstraint& row : SplitConstraints()) texts.emplace_back(row.Text);
  const int index = Ucorebase::IndexOfString(constraint, texts);
  if (index < 0)
    throw EBaseException(ClassName(),
                         Text::Format("TSplitPaneLayout.AddLayoutComponent: Не могу добавить "
                                      "элемент раскладки, неизвестное ограничение \"%s\"",
                                      {Variant(constraint)}),
                         "AddLayoutComponent");
  const TSplitConstraint& row = SplitConstraints()[static_cast<size_t>(index)];
  (row.Second ? second_ : first_) = control;
  // Both controls share one orientation, and the control added last decides it.
  orientation_ = row.Orientation;
  // Only ever raised here, so one "_MAIN" control is enough, whether it is added first or second.
  if (row.ShowButton) showButton_ = true;
  // With main_ at 0 the second control is the fixed one, so the main control on the left or top
  // takes the remaining space.
  if (constraint == "LEFT_MAIN" || constraint == "TOP_MAIN") main_ = 0;
}

void TSplitPaneLayout::RemoveLayoutComponent(const Ref<ILayoutControl>& control) {
  if (first_ == control) first_ = nullptr;
  if (second_ == control) second_ = nullptr;
}

// Forgets the controls and allows another layout, but keeps the orientation, the button and the
// main side. The controls must be added again before the next LayoutContainer, or the pane's sides
// are emptied.
void TSplitPaneLayout::InvalidateLayout(const Ref<ILayoutContainer>&) {
  first_ = nullptr;
  second_ = nullptr;
  laidOut_ = false;
}

void TSplitPaneLayout::LayoutContainer(const Ref<ILayoutContainer>& target) {
  // One layout lasts until InvalidateLayout; without this test a repeated call would reset the
  // place to which the user had dragged the bar.
  if (laidOut_) return;
  auto* pane = Ulayoutplacing::ContainerAs<TSplitPane>(target->GetControl(), "TSplitPaneLayout",
                                                       "TSplitPane");
  Ulayoutplacing::TPlacing placing(pane);
  // The settings precede the controls, so the arranging done by the last setter already works with
  // all of them.
  pane->SetShowButton(showButton_);
  pane->SetOrientation(orientation_);
  pane->SetMainSide(main_);
  pane->SetLeftControl(first_ ? first_->GetControl() : nullptr);
  pane->SetRightControl(second_ ? second_->GetControl() : nullptr);
  // Only the fixed control gets its preferred size, since the other one fills what is left. An
  // empty fixed side is passed over.
  if (const Ref<ILayoutControl>& fixed = main_ == 1 ? first_ : second_) {
    Ref<TDimension> preferred = fixed->GetPreferredSize();
    fixed->SetSize(preferred->Get_Width(), preferred->Get_Height());
  }
  TSplitPanel* panel = pane->SplitPanel();
  // The bar needs more room when it carries the button. Beside a first control 200 wide it is put
  // at x 201, with a width of 9 or 6.
  const int thickness = showButton_ ? 9 : 6;
  const QWidget* first = pane->FirstControl();
  if (orientation_ == TSplitPane::HorizontalOrientation)
    panel->setGeometry(WidthOf(first) + 1, panel->y(), thickness, panel->height());
  else
    panel->setGeometry(panel->x(), HeightOf(first) + 1, panel->width(), thickness);
  if (showButton_) panel->SplitButton().SetVisible(true);
  // Set before the realignment, so a call that comes back here during it returns at once.
  laidOut_ = true;
  Ucontrolclasses::RealignChildren(pane);
}

Ref<ILayoutManager> TSplitPaneLayout::NewInstance() {
  return MakeRef<TSplitPaneLayout>();
}
