/*
 * Adapts Qt widgets to controls that are driven by properties and report through assignable
 * handlers. Constructors connect Qt signals to lambdas that test the handler before calling it, so
 * an unassigned handler is simply skipped. Setters usually store the value under its own numbering
 * and then push it into Qt, sometimes through an Apply method that combines several stored values.
 * Modal forms hand the host an adapter and settle the answer afterwards, while the button edit
 * intercepts keys before its inner editor sees them. Docked controls share the Align property,
 * which the splitter reads to find its neighbour.
 */
#include "platform/ui/StdControls.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionButton>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/EditMask.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/ExtControls.h"

using Ucontrolclasses::FromUtf8;
using Ucontrolclasses::ToUtf8;

// ---- TForm -------------------------------------------------------------------------------------

TForm::TForm(QWidget* parent) : QWidget(parent, Qt::Window) {}

void Ucontrolclasses::ShowException(const std::exception& error) {
  Umodalhost::MessageBox(error.what(), "Ошибка", mbOK, miError);
}

// The flags are rebuilt from scratch, so nothing of the previous style remains. Dialog and tool
// windows replace Qt::Window, while bsNone only adds a hint to it; bsSingle and bsSizeable get the
// same flags. Qt hides a visible window when its flags change, so a form restyled while open has
// to be shown again.
void TForm::SetBorderStyle(int style) {
  borderStyle_ = style;
  Qt::WindowFlags flags = Qt::Window;
  if (style == bsNone) flags |= Qt::FramelessWindowHint;
  if (style == bsDialog) flags = Qt::Dialog;
  if (style == bsToolWindow) flags = Qt::Tool;
  setWindowFlags(flags);
}

void TForm::SetModalResult(int result) {
  if (result < mrNone || result > mrNo)
    throw EIllegalArgumentException("TForm", "Недопустимый ModalResult: " + std::to_string(result),
                                    "SetModalResult");
  // Setting the same value again emits nothing, so listeners hear one signal per change. The new
  // value is stored before the signal, so a slot reading ModalResult already sees it.
  if (result == modalResult_) return;
  modalResult_ = result;
  emit ModalResultChanged(result);
}

int TForm::ShowModal() {
  // Clears the answer of an earlier run. The field is written directly, not through
  // SetModalResult, so the reset emits no signal.
  modalResult_ = mrNone;
  TModalRequest request;
  request.Kind = TModalKind::Form;
  request.Text = ToUtf8(windowTitle());
  request.Caption = request.Text;
  request.Form = MakeRef<TFormModalAdapter>(this);
  // The form's own result wins over the host's answer: if the form was set to mrOK and the host
  // returns mrCancel, the caller gets mrOK. The host's answer counts only while the form's result
  // is still mrNone.
  int answer = Umodalhost::GetModalHost()->Execute(request);
  // A form closed without a button is cancelled, whatever the host says.
  if (modalResult_ == mrNone) modalResult_ = answer != mrNone ? answer : mrCancel;
  return modalResult_;
}

// Without a handler the form closes, because canClose starts as true. A refused close ignores the
// event, which keeps the window open, and does not emit Closed. The modal result is not touched
// here; ShowModal turns a missing one into an answer.
void TForm::closeEvent(QCloseEvent* event) {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  if (!canClose) {
    event->ignore();
    return;
  }
  event->accept();
  emit Closed();
}

void TForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Realigning comes before OnShow, so the handler runs after the children have been placed. Both
  // happen again each time the form is shown.
  Ucontrolclasses::RealignChildren(this);
  if (OnShow) OnShow(this);
}

void TForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Ucontrolclasses::RealignChildren(this);
}

int TFormModalAdapter::GetModalResult() {
  // The QPointer turns null when the form is destroyed, so a host that still holds the adapter
  // reads a cancel instead of touching a dead form.
  return form_ ? form_->ModalResult() : mrCancel;
}

std::string TFormModalAdapter::GetCaption() {
  return form_ ? ToUtf8(form_->Caption()) : "";
}

// ---- TEdit, TMemo ------------------------------------------------------------------------------

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textChanged, this, [this] {
    if (OnChange) OnChange(this);
  });
}

// Negative lengths are stored as 0, meaning no limit. Qt has no such value, so 0 is passed on as
// 32767, the default of QLineEdit, while MaxLength still reports 0.
void TEdit::SetMaxLength(int length) {
  maxLength_ = length < 0 ? 0 : length;
  // Qt counts UTF-16 units, which is characters for the letters the system stores.
  setMaxLength(maxLength_ == 0 ? 32767 : maxLength_);
}

// Offers a printable character to OnKeyPress before Qt inserts it. A key cleared to 0 is
// swallowed; a changed one, such as 'a' turned into 'A', is inserted here and the event ends; an
// unchanged one takes the normal Qt path. Backspace, arrows and control combinations skip the
// handler.
void TEdit::keyPressEvent(QKeyEvent* event) {
  QString text = event->text();
  if (OnKeyPress && !text.isEmpty() && text.at(0).isPrint()) {
    // Converting to UCS-4 joins a surrogate pair into one code point, so the handler sees a whole
    // character.
    char32_t key = text.toUcs4().value(0);
    OnKeyPress(this, key);
    if (key == 0) return;
    if (key != text.toUcs4().value(0)) {
      insert(QString::fromUcs4(&key, 1));
      return;
    }
  }
  QLineEdit::keyPressEvent(event);
}

TButtonEdit::TButtonEdit(QWidget* parent)
    : QWidget(parent),
      editor_(new QLineEdit(this)),
      ellipsis_(new QToolButton(this)),
      up_(new QToolButton(this)),
      down_(new QToolButton(this)),
      drop_(new QToolButton(this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(editor_, 1);
  auto* arrows = new QVBoxLayout();
  arrows->setSpacing(0);
  arrows->addWidget(up_);
  arrows->addWidget(down_);
  row->addLayout(arrows);
  row->addWidget(ellipsis_);
  row->addWidget(drop_);
  ellipsis_->setText("…");
  drop_->setArrowType(Qt::DownArrow);
  drop_->setObjectName("Drop");
  connect(drop_, &QToolButton::clicked, this, [this] { DropDown(); });
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {up_, down_}) b->setFixedSize(16, 10);
  up_->setObjectName("Up");
  down_->setObjectName("Down");
  ellipsis_->setObjectName("Ellipsis");
  // The filter lets eventFilter see key presses before the inner editor acts on them; the mask and
  // CharFilter depend on this.
  editor_->installEventFilter(this);
  connect(editor_, &QLineEdit::textChanged, this, [this] {
    if (OnChange) OnChange(this);
  });
  connect(ellipsis_, &QToolButton::clicked, this, [this] {
    if (OnButtonClick) OnButtonClick(this);
  });
  connect(up_, &QToolButton::clicked, this, [this] {
    if (OnUpDownClick) OnUpDownClick(this, true);
  });
  connect(down_, &QToolButton::clicked, this, [this] {
    if (OnUpDownClick) OnUpDownClick(this, false);
  });
  // With no button bits set yet, this hides all the buttons that were just created. They are made
  // once and afterwards only shown or hidden.
  SetEditStyle(esSimple);
}

void TButtonEdit::SetEditStyle(int style) {
  editStyle_ = style;
  ApplyButtons();
}

void TButtonEdit::SetEditButtons(int buttons) {
  editButtons_ = buttons;
  ApplyButtons();
}

// The edit style and the button bits add up: esUpDown together with ebsEllipsis shows the arrows
// and the ellipsis. Both setters end here, so their order does not matter.
void TButtonEdit::ApplyButtons() {
  ellipsis_->setVisible(editStyle_ == esEllipsis || (editButtons_ & ebsEllipsis));
  const bool arrows = editStyle_ == esUpDown || (editButtons_ & ebsUpDown);
  up_->setVisible(arrows);
  down_->setVisible(arrows);
  drop_->setVisible(editButtons_ & (ebsPickList | ebsCheckList | ebsCalendar));
}

void TButtonEdit::DropDown() {
  // At most one list exists at a time. Deleting null is harmless, and deleting a live list also
  // clears the QPointer.
  delete list_.data();
  auto* list = new QListWidget(this);
  list->setWindowFlags(Qt::Popup);
  list_ = list;
  // Handlers receive the list as an integer address. CloseUp computes the same number from list_,
  // so they can match its call to the earlier ones.
  const auto address = static_cast<qlonglong>(reinterpret_cast<intptr_t>(list));
  const bool checks = editButtons_ & ebsCheckList;
  for (int i = 0; i < items_.size(); ++i) {
    auto* line = new QListWidgetItem(items_[i], list);
    if (!checks) continue;
    // States are 0 unchecked, 1 checked and 2 partly checked. Without a handler, or with another
    // value, the line starts unchecked.
    int state = 0;
    if (OnGetListCheck) OnGetListCheck(this, address, i, state);
    line->setFlags(line->flags() | Qt::ItemIsUserCheckable);
    line->setCheckState(state == 1   ? Qt::Checked
                        : state == 2 ? Qt::PartiallyChecked
                                     : Qt::Unchecked);
  }
  // Connected only after the lines are filled. Earlier, setCheckState in the loop would send each
  // initial state back through OnSetListCheck as if the user had changed it.
  connect(list, &QListWidget::itemChanged, this, [this, list, address](QListWidgetItem* line) {
    const int state = line->checkState() == Qt::Checked            ? 1
                      : line->checkState() == Qt::PartiallyChecked ? 2
                                                                   : 0;
    if (OnSetListCheck) OnSetListCheck(this, address, list->row(line), state);
  });
  // In a plain list a click chooses the line and closes the list. A check list stays open, so
  // several lines can be switched in one go.
  if (!checks)
    connect(list, &QListWidget::itemClicked, this,
            [this, list](QListWidgetItem* line) { CloseUp(list->row(line)); });
  // A popup is a top-level window even with a parent, so its position must be given in screen
  // coordinates.
  list->move(mapToGlobal(QPoint(0, height())));
  list->resize(width(), 120);
  list->show();
}

void TButtonEdit::CloseUp(int index) {
  QListWidget* list = list_.data();
  const auto address = static_cast<qlonglong>(reinterpret_cast<intptr_t>(list));
  bool handled = false;
  // The handler runs while the list still exists, and the text is replaced only if it leaves
  // handled false. An index outside the items, such as -1, closes without changing the text.
  if (OnCloseUp) OnCloseUp(this, address, index, handled);
  if (!handled && index >= 0 && index < items_.size()) SetText(items_[index]);
  if (list) {
    list->hide();
    // CloseUp can be running inside the list's own itemClicked signal, so the list must outlive
    // this call; deleteLater waits for the event loop.
    list->deleteLater();
  }
  // The object is still alive until the deferred deletion, so the pointer is cleared by hand;
  // otherwise DropDownList would go on returning a closed list.
  list_ = nullptr;
}

QString TButtonEdit::Text() const {
  return editor_->text();
}

void TButtonEdit::SetText(const QString& text) {
  if (editMask_.isEmpty()) {
    editor_->setText(text);
    return;
  }
  TEditMask mask(ToUtf8(editMask_));
  editor_->setText(FromUtf8(mask.FormatText(ToUtf8(text))));
}

void TButtonEdit::SetEditMask(const QString& mask) {
  // The typed characters must be read while the old mask is in force, since it knows which
  // characters are literals. They are then laid out again by the new mask. Removing the mask
  // leaves the displayed text as it is, literals included.
  QString raw = MaskedRaw();
  editMask_ = mask;
  if (!mask.isEmpty()) SetText(raw);
}

// The editor's text is the only store of what was typed; this recovers it by removing literals and
// blanks. With '_' as the blank, a stripped "12______" gives "12". Spaces are dropped as well, so
// a typed space does not fill a position.
QString TButtonEdit::MaskedRaw() const {
  if (editMask_.isEmpty()) return editor_->text();
  TEditMask mask(ToUtf8(editMask_));
  std::string raw = mask.StripLiterals(ToUtf8(editor_->text()));
  // Unfilled positions show the blank character: they hold nothing.
  std::string filled;
  for (const std::string& c : Text::Characters(raw))
    if (c != mask.Blank() && c != " ") filled += c;
  return FromUtf8(filled);
}

// Tests the key against the first free data position. With "12" already entered, filled is 2, so
// data positions 0 and 1 are passed over and the third one decides. Literal positions are not
// counted.
bool TButtonEdit::MaskAccepts(char32_t key) const {
  TEditMask mask(ToUtf8(editMask_));
  const int filled = static_cast<int>(MaskedRaw().toUcs4().size());
  int at = 0;
  for (const Clsmasks::TMaskPosition& p : mask.Positions()) {
    if (!p.Data) continue;
    if (at++ < filled) continue;
    // QChar holds a single UTF-16 unit, so a character above 0xFFFF becomes a null QChar: digit
    // and letter positions refuse it, the default case takes it.
    QChar c = key <= 0xFFFF ? QChar(static_cast<char16_t>(key)) : QChar();
    switch (p.Kind) {
      case '0':
      case '9':
        return c.isDigit();
      case '#':
        return c.isDigit() || c == '+' || c == '-';
      case 'A':
      case 'a':
      case 'L':
      case 'l':
        return c.isLetter();
      default:
        return true;
    }
  }
  return false;  // every position is filled
}

bool TButtonEdit::ReadOnly() const {
  return editor_->isReadOnly();
}

void TButtonEdit::SetReadOnly(bool readOnly) {
  editor_->setReadOnly(readOnly);
}

// Returning true ends the key press here; passing it on lets the inner editor handle it. A masked,
// writable editor is edited by rebuilding its text from the raw characters, otherwise only
// CharFilter can stop a key. A read-only masked editor takes the second path.
bool TButtonEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor_ && event->type() == QEvent::KeyPress && !editMask_.isEmpty() &&
      !editor_->isReadOnly()) {
    // The mask decides: a character enters the next free position when that position takes it;
    // the literals stand in place; Backspace takes the last character back.
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Backspace) {
      // Works on the raw characters, so one Backspace removes the last typed character even when a
      // literal follows it, and wherever the cursor stands.
      QList<uint> raw = MaskedRaw().toUcs4();
      if (!raw.isEmpty()) raw.removeLast();
      SetText(QString::fromUcs4(reinterpret_cast<const char32_t*>(raw.constData()), raw.size()));
      return true;
    }
    QString text = key->text();
    if (!text.isEmpty() && text.at(0).isPrint()) {
      // If a key carries several characters, they enter one by one, and the first refusal stops
      // the rest but keeps those already entered. MaskedRaw is read anew each time because SetText
      // has just changed the text.
      for (char32_t c : text.toUcs4()) {
        if ((CharFilter && !CharFilter(c)) || !MaskAccepts(c)) return true;
        SetText(MaskedRaw() + QString::fromUcs4(&c, 1));
      }
      // The characters are already in the text; passing the event on would let the editor insert
      // them a second time.
      return true;
    }
    return QWidget::eventFilter(watched, event);
  }
  if (watched == editor_ && event->type() == QEvent::KeyPress && CharFilter) {
    QString text = static_cast<QKeyEvent*>(event)->text();
    if (!text.isEmpty() && text.at(0).isPrint()) {
      for (char32_t c : text.toUcs4())
        if (!CharFilter(c)) return true;  // refused: the key never reaches the text
    }
  }
  return QWidget::eventFilter(watched, event);
}

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
  // Qt's default policy shows scroll bars when needed, so this call brings the widget in line with
  // the stored ssNone.
  SetScrollBars(ssNone);
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (OnChange) OnChange(this);
  });
}

void TMemo::SetScrollBars(int kind) {
  scrollBars_ = kind;
  auto policy = [](bool on) { return on ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff; };
  setHorizontalScrollBarPolicy(policy(kind == ssHorizontal || kind == ssBoth));
  setVerticalScrollBarPolicy(policy(kind == ssVertical || kind == ssBoth));
}

void TMemo::keyPressEvent(QKeyEvent* event) {
  // Key_Return is the main key and Key_Enter the one on the keypad; both are tested. An ignored
  // key event travels on to the parent widget.
  if (!wantReturns_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    event->ignore();  // the form's default button hears it
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void TMemo::SetWordWrap(bool wrap) {
  setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

// ---- TComboBox, TListBox -----------------------------------------------------------------------

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent) {
  // This signal also follows changes made by the program, so OnChange runs when ItemIndex is set
  // from code, not only on a user's choice.
  connect(this, &QComboBox::currentIndexChanged, this, [this] {
    if (OnChange) OnChange(this);
  });
}

QStringList TComboBox::Items() const {
  QStringList items;
  for (int i = 0; i < count(); ++i) items << itemText(i);
  return items;
}

void TComboBox::SetItems(const QStringList& items) {
  clear();
  addItems(items);
  // Qt selects the first item when items are added to an empty combo box; this returns to no
  // choice. OnChange can therefore run during SetItems: from no choice, the index goes to 0 and
  // back to -1, which is two calls.
  setCurrentIndex(-1);
}

TListBox::TListBox(QWidget* parent) : QListWidget(parent) {
  // Only a click on an item counts: a click on the empty area, or setting ItemIndex from code,
  // does not run OnClick.
  connect(this, &QListWidget::itemClicked, this, [this] {
    if (OnClick) OnClick(this);
  });
}

QStringList TListBox::Items() const {
  QStringList items;
  for (int i = 0; i < count(); ++i) items << item(i)->text();
  return items;
}

void TListBox::SetItems(const QStringList& items) {
  clear();
  addItems(items);
}

// ---- TToolBar, TToolButton ---------------------------------------------------------------------

TToolBar::TToolBar(QWidget* parent) : QToolBar(parent) {
  setMovable(false);
  ApplyButtonStyle();
}

void TToolBar::SetEdgeBorders(int borders) {
  edgeBorders_ = borders;
  // Each set bit reserves one pixel on its side: ebTop with ebBottom is 10 and gives the margins
  // 0, 1, 0, 1.
  setContentsMargins((borders & ebLeft) ? 1 : 0, (borders & ebTop) ? 1 : 0,
                     (borders & ebRight) ? 1 : 0, (borders & ebBottom) ? 1 : 0);
}

void TToolBar::SetEdgeInner(int style) {
  edgeInner_ = style;
  ApplyEdges();
}

void TToolBar::SetEdgeOuter(int style) {
  edgeOuter_ = style;
  ApplyEdges();
}

// The outer style decides unless it is esNone: outer esLowered with inner esRaised draws an inset
// border. When both are esNone, the empty style sheet removes an earlier border. The TToolBar
// selector keeps the border off the buttons on the bar.
void TToolBar::ApplyEdges() {
  // The outer edge draws the frame; the inner one alone a thinner line.
  int edge = edgeOuter_ != esNone ? edgeOuter_ : edgeInner_;
  if (edge == esNone)
    setStyleSheet(QString());
  else
    setStyleSheet(
        QString("TToolBar { border: 1px %1; }").arg(edge == esLowered ? "inset" : "outset"));
}

void TToolBar::SetShowHint(bool show) {
  showHint_ = show;
  for (auto* button : findChildren<QToolButton*>())
    button->setAttribute(Qt::WA_AlwaysShowToolTips, show);
  setToolTipDuration(show ? -1 : 0);
}

// Turning it on fixes the height to the size hint at that moment. Fixing sets both the minimum and
// the maximum, so turning it off has to release both.
void TToolBar::SetAutoSize(bool on) {
  autoSize_ = on;
  if (on)
    setFixedHeight(sizeHint().height());
  else
    setMinimumHeight(0), setMaximumHeight(QWIDGETSIZE_MAX);
}

bool TToolBar::ShowControl(QWidget* control, bool visible) {
  for (QAction* action : actions()) {
    if (widgetForAction(action) == control) {
      action->setVisible(visible);
      return true;
    }
  }
  return false;
}

void TToolBar::SetFlat(bool flat) {
  flat_ = flat;
  for (auto* button : findChildren<QToolButton*>()) button->setAutoRaise(flat);
}

// Sets a minimum, not a fixed width, so a long caption can still make a button wider. It reaches
// the buttons that are on the bar when it is called.
void TToolBar::SetButtonWidth(int width) {
  buttonWidth_ = width;
  for (auto* button : findChildren<TToolButton*>()) button->setMinimumWidth(width);
}

void TToolBar::SetButtonHeight(int height) {
  buttonHeight_ = height;
  for (auto* button : findChildren<TToolButton*>()) button->setMinimumHeight(height);
}

void TToolBar::SetList(bool list) {
  list_ = list;
  ApplyButtonStyle();
}

void TToolBar::SetShowCaptions(bool show) {
  showCaptions_ = show;
  ApplyButtonStyle();
}

// List only matters while captions are shown; without captions the style is icon only, and the
// stored list_ takes effect once ShowCaptions is turned on.
void TToolBar::ApplyButtonStyle() {
  if (!showCaptions_)
    setToolButtonStyle(Qt::ToolButtonIconOnly);
  else
    setToolButtonStyle(list_ ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonTextUnderIcon);
}

TToolButton::TToolButton(QWidget* parent) : QToolButton(parent) {
  connect(this, &QToolButton::clicked, this, [this] {
    if (OnClick) OnClick(this);
  });
}

// Enabled is overwritten from the style on each call, so set Style before Enabled. A style other
// than tbsCheck also makes the button uncheckable, which releases a pressed one, so Down belongs
// after Style too.
void TToolButton::SetStyle(int style) {
  style_ = style;
  setCheckable(style == tbsCheck);
  setPopupMode(style == tbsDropDown ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
  setEnabled(style != tbsSeparator && style != tbsDivider);
}

bool TToolButton::Framed() const {
  if (style_ == tbsSeparator || style_ == tbsDivider || text().isEmpty()) return false;
  if (toolButtonStyle() == Qt::ToolButtonIconOnly) return false;
  return qobject_cast<TToolBar*>(parentWidget()) != nullptr;
}

void TToolButton::paintEvent(QPaintEvent* event) {
  if (!Framed()) {
    QToolButton::paintEvent(event);
    return;
  }
  // The platform style draws tool-bar buttons without a frame until the pointer is over them:
  // the frame of a push button is drawn first, then the button's caption and picture over it.
  QStylePainter painter(this);
  QStyleOptionButton bevel;
  bevel.initFrom(this);
  // Being held down outranks being checked, so a checked button still shows the press.
  bevel.state |= isDown()      ? QStyle::State_Sunken
                 : isChecked() ? QStyle::State_On
                               : QStyle::State_Raised;
  painter.drawPrimitive(QStyle::PE_PanelButtonCommand, bevel);
  QStyleOptionToolButton label;
  initStyleOption(&label);
  // With these states removed and AutoRaise set, the style has no reason to draw a bevel of its
  // own over the frame painted above.
  label.state &=
      ~(QStyle::State_Sunken | QStyle::State_On | QStyle::State_Raised | QStyle::State_MouseOver);
  label.state |= QStyle::State_AutoRaise;
  painter.drawComplexControl(QStyle::CC_ToolButton, label);
}

void TToolButton::Click() {
  // The handler is called directly, not through Qt's click(), so it runs even while the button is
  // disabled.
  if (OnClick) OnClick(this);
}

void TToolButton::SetDown(bool down) {
  // Qt ignores setChecked on a button that is not checkable, so a plain button is made checkable
  // first. Setting the state this way emits no click, so OnClick does not run.
  if (down && !isCheckable()) setCheckable(true);
  setChecked(down);
}

void TToolButton::SetVisible(bool visible) {
  // The wish is stored apart because Qt's isVisible is also false while a parent is hidden. On a
  // bar the button's action has to be switched; setVisible serves for a button without a bar or
  // unknown to it.
  visible_ = visible;
  auto* bar = qobject_cast<TToolBar*>(parentWidget());
  if (!bar || !bar->ShowControl(this, visible)) setVisible(visible);
}

// ---- TSplitter ---------------------------------------------------------------------------------

TSplitter::TSplitter(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::NoFrame);
  resize(3, 3);
}

// Children are listed in creation order and the search stops at the splitter, so the last match is
// the nearest one before it. With two alLeft controls ahead of an alLeft splitter, the second is
// resized. An unset Align reads as 0, and separate windows are skipped.
QWidget* TSplitter::ResizedControl() const {
  QWidget* parent = parentWidget();
  if (!parent) return nullptr;
  int align = property("Align").toInt();
  QWidget* found = nullptr;
  for (QObject* child : parent->children()) {
    if (child == this) break;
    auto* w = qobject_cast<QWidget*>(child);
    if (w && !w->isWindow() && w->property("Align").toInt() == align) found = w;
  }
  return found;
}

// For an alRight neighbour 100 wide, a distance of -20 is turned into 20 and the width becomes
// 120. For an alLeft one 35 wide with a MinSize of 30, -20 stops at 30. OnMoved runs even when the
// limit leaves the size unchanged.
void TSplitter::MoveBy(int distance) {
  QWidget* target = ResizedControl();
  if (!target || distance == 0) return;
  int align = property("Align").toInt();
  bool vertical = align == alTop || align == alBottom;
  // Docked at the far side, moving towards the neighbour shrinks it.
  if (align == alBottom || align == alRight) distance = -distance;
  QSize size = target->size();
  if (vertical)
    size.setHeight(std::max(minSize_, size.height() + distance));
  else
    size.setWidth(std::max(minSize_, size.width() + distance));
  target->resize(size);
  Ucontrolclasses::RealignChildren(parentWidget());
  if (OnMoved) OnMoved(this);
}

void TSplitter::mousePressEvent(QMouseEvent* event) {
  // Screen coordinates are needed because the splitter itself moves during the drag, which would
  // shift positions measured inside it.
  dragFrom_ = event->globalPosition().toPoint();
}

void TSplitter::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  QPoint at = event->globalPosition().toPoint();
  int align = property("Align").toInt();
  bool vertical = align == alTop || align == alBottom;
  MoveBy(vertical ? at.y() - dragFrom_.y() : at.x() - dragFrom_.x());
  // Each event passes on only the distance since the previous one, so the start point has to
  // follow the pointer; otherwise earlier movement would be added again.
  dragFrom_ = at;
}

// ---- TStatusBar --------------------------------------------------------------------------------

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent) {}

void TStatusBar::SetSimplePanel(bool simple) {
  simplePanel_ = simple;
  for (int i = 0; i < PanelCount(); ++i) Panel(i)->setVisible(!simple);
}

// No separate list of panels is kept: the direct TStatusPanel children are the panels, so creating
// or deleting one changes the count at once. SetPanelCount relies on this for its loops to end.
int TStatusBar::PanelCount() const {
  return static_cast<int>(
      findChildren<TStatusPanel*>(QString(), Qt::FindDirectChildrenOnly).size());
}

// Raises for an index outside 0 to PanelCount() - 1. The text and width methods all go through
// here, so they raise in the same way.
TStatusPanel* TStatusBar::Panel(int index) const {
  QList<TStatusPanel*> panels = findChildren<TStatusPanel*>(QString(), Qt::FindDirectChildrenOnly);
  if (index < 0 || index >= panels.size())
    throw EBaseException("TStatusBar", "Нет панели с индексом " + std::to_string(index), "Panels");
  return panels[index];
}

void TStatusBar::SetPanelCount(int count) {
  if (count < 0)
    throw EIllegalArgumentException(
        "TStatusBar", "Недопустимое число панелей: " + std::to_string(count), "SetPanelCount");
  while (PanelCount() < count) {
    auto* panel = new TStatusPanel(this);
    panel->setVisible(!simplePanel_);
  }
  while (PanelCount() > count) delete Panel(PanelCount() - 1);
  // Asking for panels leaves simple mode, while a count of 0 keeps the current mode. The call
  // below then applies the mode to all panels, which shows those created hidden while the bar was
  // still simple.
  if (count > 0) simplePanel_ = false;
  SetSimplePanel(simplePanel_);
}

QString TStatusBar::PanelText(int index) const {
  return Panel(index)->text();
}

void TStatusBar::SetPanelText(int index, const QString& text) {
  Panel(index)->setText(text);
}

int TStatusBar::PanelWidth(int index) const {
  return Panel(index)->Width();
}

void TStatusBar::SetPanelWidth(int index, int width) {
  Panel(index)->SetWidth(width);
}

void TStatusBar::SetSimpleText(const QString& text) {
  simpleText_ = text;
  // No timeout is given, so the message stays until it is replaced or cleared. It is shown
  // whatever SimplePanel says.
  showMessage(text);
}
