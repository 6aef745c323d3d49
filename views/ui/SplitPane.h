// The split pane: two controls side by side (or one above the other) with a bar between them.
// The bar (TSplitPanel) is dragged to share the space anew; its collapse button (TSplitButton)
// moves the bar over the whole of one control and, on the next click, back, at once or as an
// animation of timer passes on the user-interface thread (TSlowResizeThread). The pane
// (TSplitPane) docks its two controls and the bar; the split-pane layout (TSplitPaneLayout)
// makes a pane of two laid-out views.
#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <string>

#include "platform/ui/ControlClasses.h"
#include "platform/ui/ExtControls.h"
#include "views/AreaLayoutManager.h"
#include "views/ui/Clock.h"

class QPainter;
class QRubberBand;
class TSplitPanel;
class TSplitButton;

//! stVertical: the controls lie one above the other (the bar is horizontal); stHorizontal: side
//! by side (the bar is vertical).
enum TSplitType { stVertical = 0, stHorizontal = 1 };
//! Where the button's triangle points: the way a click moves the bar.
enum TSplitButtonType { sbtTop = 0, sbtLeft = 1, sbtBottom = 2, sbtRight = 3 };
//! Where the button's caption is drawn.
enum TTextOrientation { toBefore, toAfter, toUnder, toAbove, toHigher, toLower };

//! The colours of the collapse button; a change repaints it.
class TSplitButtonColors {
 public:
  explicit TSplitButtonColors(TSplitButton& owner) : owner_(owner) {}
  QColor Border() const { return border_; }
  void SetBorder(const QColor& color) { Set(border_, color); }
  QColor DownState() const { return down_; }
  void SetDownState(const QColor& color) { Set(down_, color); }
  QColor NormalState() const { return normal_; }
  void SetNormalState(const QColor& color) { Set(normal_, color); }
  QColor UpState() const { return up_; }
  void SetUpState(const QColor& color) { Set(up_, color); }

 private:
  void Set(QColor& field, const QColor& color);
  TSplitButton& owner_;  // the button owns its colours
  QColor border_{128, 128, 128};
  QColor down_{0, 0, 255};
  QColor normal_{192, 192, 192};
  QColor up_{0, 128, 128};
};

//! The caption of the collapse button; a change refreshes the bar.
class TSplitButtonText {
 public:
  explicit TSplitButtonText(TSplitButton& owner) : owner_(owner) {}
  const QFont& Font() const { return font_; }
  void SetFont(const QFont& font);
  const QString& Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  TTextOrientation Orientation() const { return orientation_; }
  void SetOrientation(TTextOrientation orientation);

 private:
  TSplitButton& owner_;  // the button owns its text
  QFont font_;
  QString caption_;
  TTextOrientation orientation_ = toAfter;
};

//! The collapse button of a split bar: a small triangle drawn on the bar. Its mouse operations
//! take points in the bar's coordinates and may be called by code: MouseDown then MouseUp at
//! (Left, Top) clicks a visible button.
class TSplitButton {
 public:
  //! States.
  enum { bsPressed = 0, bsNormal = 1, bsHovered = 2 };
  explicit TSplitButton(TSplitPanel& panel);

  TSplitPanel& Panel() const { return panel_; }
  int State() const { return state_; }
  //! The distance the last collapse moved the bar; -1 while nothing is collapsed.
  int StoredSize() const { return storedSize_; }

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  TSplitButtonType Vector() const { return vector_; }
  //! Only a direction along the bar's movement is taken (top or bottom on a stVertical bar,
  //! left or right on a stHorizontal one); others are ignored.
  void SetVector(TSplitButtonType vector);
  bool Centered() const { return centered_; }
  void SetCentered(bool centered);
  bool StoreControlSize() const { return storeControlSize_; }
  //! Off: nothing is remembered (StoredSize -1).
  void SetStoreControlSize(bool store);
  bool FixedSize() const { return fixedSize_; }
  //! On: 7 x 18 on a stHorizontal bar, 18 x 7 on a stVertical one, and sizes cannot be set.
  void SetFixedSize(bool fixed);
  int Left() const { return left_; }
  void SetLeft(int left);
  int Top() const { return top_; }
  void SetTop(int top);
  int Width() const { return width_; }
  void SetWidth(int width);
  int Height() const { return height_; }
  void SetHeight(int height);
  TSplitButtonColors& Colors() { return colors_; }
  TSplitButtonText& Text() { return text_; }

  //! Whether (x, y) is on the visible button, both bounds inclusive; sets the bar's cursor.
  bool HitTest(int x, int y);
  //! A hit presses the button (any mouse button); answers the hit.
  bool MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  //! A hit on the pressed button clicks it; answers the hit.
  bool MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  //! Hover colouring; answers the hit.
  bool MouseMove(Qt::KeyboardModifiers shift, int x, int y);
  //! Centres the button across the bar.
  void Center();
  void Paint(QPainter& painter);
  //! Repaints the bar.
  void Changed();

 private:
  friend class TSplitPanel;
  void SetState(int state);
  void ApplyFixedSize();
  TSplitPanel& panel_;  // the bar owns its button
  int state_ = bsNormal;
  int storedSize_ = -1;
  bool visible_ = false;
  TSplitButtonType vector_ = sbtTop;
  bool centered_ = true;
  bool storeControlSize_ = true;
  bool fixedSize_ = true;
  int left_ = 0, top_ = 0, width_ = 18, height_ = 7;
  TSplitButtonColors colors_{*this};
  TSplitButtonText text_{*this};
};

//! The animation of a collapse or restore: passes of a timer of the user-interface thread, each
//! moving the bar by one step. The first step is 15 pixels (at most the distance); each next one
//! the average duration of the passes so far in whole milliseconds (at least 1, at most what is
//! left). It ends after the last pass, when the bar has gone, or with the pane (it lives in the
//! bar's parent); at its end the parent's alignment is given back.
class TSlowResizeThread : public QObject {
  Q_OBJECT

 public:
  TSlowResizeThread(TSplitPanel& panel, TSplitButtonType vector, int distance, Ref<IClock> clock);
  //! One pass (the timer runs them; a test may too). Nothing once ended.
  void Pass();
  bool Ended() const { return ended_; }
  int Distance() const { return distance_; }
  //! The pixels of the next pass.
  int Step() const { return step_; }

 private:
  void End();
  QPointer<TSplitPanel> panel_;
  QPointer<QWidget> parent_;
  TSplitButtonType vector_;
  int distance_;
  int step_;
  int total_ = 0;
  long long elapsed_ = 0;
  int passes_ = 1;
  bool ended_ = false;
  Ref<IClock> clock_;
  QTimer timer_;
};

//! The bar between the two controls of a split, with its collapse button.
class TSplitPanel : public QFrame {
  Q_OBJECT
  Q_PROPERTY(bool FixedSize READ FixedSize WRITE SetFixedSize)
  Q_PROPERTY(int SplitType READ SplitTypeCode WRITE SetSplitTypeCode)
  Q_PROPERTY(int MinLeftConrolSize READ MinLeftConrolSize WRITE SetMinLeftConrolSize)
  Q_PROPERTY(int MinRightConrolSize READ MinRightConrolSize WRITE SetMinRightConrolSize)
  Q_PROPERTY(bool SlowResize READ SlowResize WRITE SetSlowResize)
  Q_PROPERTY(bool Locked READ Locked WRITE SetLocked)

 public:
  explicit TSplitPanel(QWidget* parent = nullptr);
  ~TSplitPanel() override;

  bool FixedSize() const { return fixedSize_; }
  void SetFixedSize(bool fixed) { fixedSize_ = fixed; }
  TSplitType SplitType() const { return splitType_; }
  //! With FixedSize the bar becomes 50 x 3 (stVertical) or 3 x 50; otherwise its sides are
  //! swapped when they do not fit the type. A new type sets the cursor and turns the button.
  void SetSplitType(TSplitType type);
  int SplitTypeCode() const { return splitType_; }
  void SetSplitTypeCode(int code) {
    SetSplitType(code == stHorizontal ? stHorizontal : stVertical);
  }
  int MinLeftConrolSize() const { return minLeft_; }
  void SetMinLeftConrolSize(int size) { minLeft_ = size; }
  int MinRightConrolSize() const { return minRight_; }
  void SetMinRightConrolSize(int size) { minRight_ = size; }
  //! The first control (left or top) and the second (right or bottom); a control that goes is
  //! forgotten.
  QWidget* LeftControl() const { return left_.data(); }
  void SetLeftControl(QWidget* control) { left_ = control; }
  QWidget* RightControl() const { return right_.data(); }
  void SetRightControl(QWidget* control) { right_ = control; }
  bool SlowResize() const { return slowResize_; }
  void SetSlowResize(bool slow) { slowResize_ = slow; }
  bool Locked() const { return locked_; }
  void SetLocked(bool locked) { locked_ = locked; }
  TSplitButton& SplitButton() { return *button_; }
  //! The bar was dropped (also where it was picked up).
  TNotifyHandler OnNewPosition;

  //! The clock of the animation (the steady clock unless a test gives its own).
  void SetClock(Ref<IClock> clock) { clock_ = std::move(clock); }
  //! The running animation, or nil.
  TSlowResizeThread* Animation() const { return animation_.data(); }
  //! Whether an animation moves the bar (nothing else may move it meanwhile).
  bool Animating() const { return animation_ && !animation_->Ended(); }
  bool Dragging() const { return dragging_; }

  //! The button's click: the bar moves over the control the triangle points to, or back by the
  //! remembered distance. Refused while an animation runs; only the button's state changes when
  //! both controls are the same.
  void Click();
  //! One step of s pixels in the direction `vector`: the control on that side shrinks, the bar
  //! and the other control move, the other control grows.
  void MoveBar(TSplitButtonType vector, int s);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  friend class TSlowResizeThread;
  //! A move of `distance` pixels ended: the button remembers it, or forgets what it had.
  void MoveEnded(int distance);
  //! The bar's offset along its movement for a mouse point, kept inside the allowed range.
  int DragOffset(const QPoint& local) const;
  void ShowDragRect(int offset);
  void EndDrag();

  bool fixedSize_ = true;
  TSplitType splitType_ = stVertical;
  int minLeft_ = 0, minRight_ = 0;
  QPointer<QWidget> left_, right_;
  bool slowResize_ = true;
  bool locked_ = false;
  std::unique_ptr<TSplitButton> button_;
  Ref<IClock> clock_;
  QPointer<TSlowResizeThread> animation_;
  bool dragging_ = false;
  QPoint dragFrom_;
  QPointer<QRubberBand> dragRect_;
  QMetaObject::Connection deactivation_;
};

//! Two controls and the bar between them. Orientation 0 (HorizontalOrientation): side by side;
//! 1 (VerticalOrientation): stacked. MainSide 1: the second control is the main one (it fills
//! what the first and the bar leave); any other value: the first.
class TSplitPane : public TPanel {
  Q_OBJECT

 public:
  static constexpr int HorizontalOrientation = 0;
  static constexpr int VerticalOrientation = 1;

  //! A pane with its bar (50 x 3 until arranged) and no controls.
  explicit TSplitPane(QWidget* parent = nullptr);
  //! A pane of two controls, the second main, arranged.
  TSplitPane(QWidget* parent, int orientation, QWidget* first, QWidget* second);

  TSplitPanel* SplitPanel() const { return panel_; }
  QWidget* FirstControl() const { return first_.data(); }
  QWidget* SecondControl() const { return second_.data(); }
  int Orientation() const { return orientation_; }
  //! Arranges.
  void SetOrientation(int orientation);
  int MainSide() const { return mainSide_; }
  //! Does not arrange.
  void SetMainSide(int side) { mainSide_ = side; }
  bool ShowButton() const { return showButton_; }
  void SetShowButton(bool show) { showButton_ = show; }
  //! The first (second) control: the previous one leaves the arrangement (hidden, undocked, kept
  //! by the pane until placed elsewhere), the new one becomes a child of the pane; arranges.
  void SetLeftControl(QWidget* control);
  void SetRightControl(QWidget* control);

 private:
  void Replace(QPointer<QWidget>& side, QWidget* control);
  //! Docks the controls and the bar by orientation and main side (when both controls are set).
  void Arrange();

  TSplitPanel* panel_;
  QPointer<QWidget> first_, second_;
  int orientation_ = HorizontalOrientation;
  int mainSide_ = 0;
  bool showButton_ = false;
};

//! The layout manager that makes a split pane of two laid-out views, once.
class TSplitPaneLayout : public TLayoutManager {
 public:
  QUILLON_CLASS(TSplitPaneLayout, TLayoutManager)

  //! "LEFT", "RIGHT" (side by side), "TOP", "BOTTOM" (stacked) choose the side; "_MAIN" shows
  //! the button, and "LEFT_MAIN" and "TOP_MAIN" (exactly so) make the first control the main
  //! one. Another constraint raises "Не могу добавить элемент раскладки, неизвестное
  //! ограничение "…"" and changes nothing.
  void AddLayoutComponent(const Ref<ILayoutControl>& control,
                          const std::string& constraint) override;
  void RemoveLayoutComponent(const Ref<ILayoutControl>& control) override;
  //! Both sides are emptied and the pane is set up again at the next layout.
  void InvalidateLayout(const Ref<ILayoutContainer>& target) override;
  //! Sets the target's pane up once: button, orientation, main side and the two controls; the
  //! fixed side at its preferred size; the bar 9 pixels thick with its button shown, else 6.
  //! Raises the invalid-cast error when the target is not a split pane.
  void LayoutContainer(const Ref<ILayoutContainer>& target) override;
  Ref<ILayoutManager> NewInstance() override;

  const Ref<ILayoutControl>& First() const { return first_; }
  const Ref<ILayoutControl>& Second() const { return second_; }
  int Main() const { return main_; }
  bool ShowButton() const { return showButton_; }
  int Orientation() const { return orientation_; }
  bool LaidOut() const { return laidOut_; }

 private:
  Ref<ILayoutControl> first_, second_;
  int main_ = 1;
  bool showButton_ = false;
  int orientation_ = 0;
  bool laidOut_ = false;
};
