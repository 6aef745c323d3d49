/*
 * Builds the application's controls on top of Qt widgets and registers them by class name.
 * Constructors connect Qt signals to optional On... handlers, and those calls run inside
 * Guarded(), so a handler's std::exception is shown instead of passing into Qt. Other objects,
 * such as image lists and popup menus, are set and read as integer addresses, which are turned
 * back into typed pointers before use. Containers keep their own lists beside Qt's, so the order
 * in which tabs, pages, bands or blocks are added and removed matters. At the end, one table of
 * class names and factories feeds both registration and the name listing.
 */
#include "platform/ui/ExtControls.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QGridLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/core/Exceptions.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdControls.h"
#include "platform/ui/UiStartup.h"

using Ucontrolclasses::FromUtf8;
using Ucontrolclasses::ToUtf8;

namespace {

// Turns an integer address back into a typed pointer. Address 0 gives null, which setters use to
// clear a link; an object of another class raises an error carrying the caller's class and method
// names. A non-zero address must belong to a live QObject, because qobject_cast reads the object's
// type from it.
template <class T>
T* ObjectAt(qlonglong address, const char* className, const char* method) {
  auto* object = reinterpret_cast<QObject*>(static_cast<intptr_t>(address));
  T* typed = qobject_cast<T*>(object);
  // A null object also gives a null cast, so both are tested: only a real object of the wrong
  // class is an error.
  if (object && !typed)
    throw EBaseException(
        className, std::string("Объект не того класса: нужен ") + T::staticMetaObject.className(),
        method);
  return typed;
}

qlonglong AddressOf(const QObject* object) {
  return static_cast<qlonglong>(reinterpret_cast<intptr_t>(object));
}

// Handlers run inside Qt's event handling: an error is shown, not thrown through it.
template <class F>
void Guarded(F&& f) {
  // Just std::exception and its descendants are caught here, so handlers should throw nothing
  // else. The code after a Guarded call still runs when the handler fails, which is why callers
  // set their defaults before it.
  try {
    f();
  } catch (const std::exception& error) {
    Ucontrolclasses::ShowException(error);
  }
}

}  // namespace

// ---- Buttons -----------------------------------------------------------------------------------

TButton::TButton(QWidget* parent) : QPushButton(parent) {
  // The handler and the modal result share one Guarded block, handler first: if OnClick throws,
  // the result is not passed on and the form stays open. The handler may also change modalResult_
  // before it is read.
  connect(this, &QPushButton::clicked, this, [this] {
    Guarded([this] {
      if (OnClick) OnClick(this);
      // A button with a modal result closes its form with it.
      if (modalResult_ != 0)
        if (auto* form = qobject_cast<TForm*>(window())) form->SetModalResult(modalResult_);
    });
  });
}

// Accepts 0 to 7, where 0 means the button doesn't close its form. A rejected value leaves the old
// result in place, since the check comes before the assignment.
void TButton::SetModalResult(int result) {
  if (result < 0 || result > 7)
    throw EIllegalArgumentException(
        "TButton", "Недопустимый ModalResult: " + std::to_string(result), "SetModalResult");
  modalResult_ = result;
}

TSpeedButton::TSpeedButton(QWidget* parent) : QToolButton(parent) {
  setAutoRaise(true);
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  connect(this, &QToolButton::clicked, this, [this] {
    // Buttons with the same non-zero group index under one parent act as a radio group, handled
    // here and not by Qt. Only direct children of the parent are searched, so equal indexes in
    // different panels don't affect each other.
    Guarded([this] {
      if (groupIndex_ != 0 && parentWidget()) {
        for (TSpeedButton* other :
             parentWidget()->findChildren<TSpeedButton*>(QString(), Qt::FindDirectChildrenOnly))
          if (other != this && other->GroupIndex() == groupIndex_) other->setChecked(false);
        // Qt has already toggled the button when clicked arrives, so clicking the pressed one has
        // just released it. Pressing it again keeps one button of the group down. setChecked
        // doesn't emit clicked, so the handler isn't entered again.
        setChecked(true);
      }
      if (OnClick) OnClick(this);
    });
  });
}

// Group 0 makes a plain push button; any other index makes the button checkable, which the group
// handling in the constructor relies on.
void TSpeedButton::SetGroupIndex(int index) {
  groupIndex_ = index;
  setCheckable(index != 0);
}

void TSpeedButton::SetGlyph(const QPixmap& glyph) {
  glyph_ = glyph;
  setIcon(glyph.isNull() ? QIcon() : QIcon(glyph));
  // The icon size follows the picture so that it isn't scaled to the style's default; a null
  // picture keeps the previous size.
  if (!glyph.isNull()) setIconSize(glyph.size());
}

void TSpeedButton::SetGlyphLayout(int layout) {
  glyphLayout_ = std::clamp(layout, static_cast<int>(blGlyphLeft), static_cast<int>(blGlyphBottom));
  setToolButtonStyle(glyphLayout_ >= blGlyphTop ? Qt::ToolButtonTextUnderIcon
                                                : Qt::ToolButtonTextBesideIcon);
  // Qt has no style with the icon to the right of the text, so the button's direction is mirrored
  // to get it. The other layouts set it back to left-to-right, or a former right layout would
  // persist.
  setLayoutDirection(glyphLayout_ == blGlyphRight ? Qt::RightToLeft : Qt::LeftToRight);
}

TCheckBox::TCheckBox(QWidget* parent) : QCheckBox(parent) {
  connect(this, &QCheckBox::clicked, this, [this] {
    Guarded([this] {
      if (OnClick) OnClick(this);
    });
  });
}

TRadioButton::TRadioButton(QWidget* parent) : QRadioButton(parent) {
  connect(this, &QRadioButton::clicked, this, [this] {
    Guarded([this] {
      if (OnClick) OnClick(this);
    });
  });
}

// ---- Labels, panels, groups --------------------------------------------------------------------

TLabel::TLabel(QWidget* parent) : QLabel(parent) {}

// The codes are 1 for right and 2 for centre; any other value, 0 included, aligns left. The text
// stays vertically centred in each case. The code is kept as given, so the caller reads back what
// was set.
void TLabel::SetAlignment(int alignment) {
  alignment_ = alignment;
  setAlignment((alignment == 1   ? Qt::AlignRight
                : alignment == 2 ? Qt::AlignHCenter
                                 : Qt::AlignLeft) |
               Qt::AlignVCenter);
}

TPanel::TPanel(QWidget* parent) : QFrame(parent), caption_(new QLabel(this)) {
  caption_->setAlignment(Qt::AlignCenter);
  // The caption is a child widget covering the whole panel. It lets mouse events through so that
  // the panel gets them, and it is lowered so that it stays behind controls placed on the panel.
  caption_->setAttribute(Qt::WA_TransparentForMouseEvents);
  caption_->lower();
  ApplyBevels();
}

void TPanel::SetBevelInner(int bevel) {
  bevelInner_ = bevel;
  ApplyBevels();
}

void TPanel::SetBevelOuter(int bevel) {
  bevelOuter_ = bevel;
  ApplyBevels();
}

// Qt draws a single frame, so the two bevels are merged: the outer one wins and the inner one
// counts only when the outer is bvNone. An outer bvNone with an inner bvLowered, for example,
// gives a sunken panel. With both none there is no frame, and the shadow has no effect.
void TPanel::ApplyBevels() {
  int bevel = bevelOuter_ != bvNone ? bevelOuter_ : bevelInner_;
  setFrameShape(bevel == bvNone ? QFrame::NoFrame : QFrame::Panel);
  setFrameShadow(bevel == bvLowered ? QFrame::Sunken : QFrame::Raised);
}

void TPanel::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // The caption is in no layout, so it must be fitted by hand after each resize; contentsRect()
  // keeps it inside the frame.
  caption_->setGeometry(contentsRect());
  Ucontrolclasses::RealignChildren(this);
}

TGroupBox::TGroupBox(QWidget* parent) : QGroupBox(parent) {}

TRadioGroup::TRadioGroup(QWidget* parent, bool checks) : QGroupBox(parent), checks_(checks) {
  // The grid installs itself as the group's layout, and Rebuild() casts layout() back to
  // QGridLayout without a check. Don't replace it with a layout of another kind.
  new QGridLayout(this);
}

void TRadioGroup::SetItems(const QStringList& items) {
  items_ = items;
  Rebuild();
}

void TRadioGroup::SetColumns(int columns) {
  // Rebuild() divides by the column count, so it is kept at 1 or more.
  columns_ = std::max(1, columns);
  Rebuild();
}

// Recreates the buttons from items_ and columns_. The new buttons start unchecked, so an earlier
// choice isn't carried over a change of items or columns.
void TRadioGroup::Rebuild() {
  for (QAbstractButton* b : buttons_) delete b;
  buttons_.clear();
  auto* grid = static_cast<QGridLayout*>(layout());
  // Rounds up, so the last column may be short. Five items in two columns give (5 + 2 - 1) / 2 = 3
  // rows.
  const int rows = (static_cast<int>(items_.size()) + columns_ - 1) / columns_;
  for (int i = 0; i < items_.size(); ++i) {
    QAbstractButton* b = checks_ ? static_cast<QAbstractButton*>(new QCheckBox(items_[i], this))
                                 : new QRadioButton(items_[i], this);
    // Fills the grid column by column. With 3 rows, item 2 goes to row 2, column 0, and item 3 to
    // row 0, column 1.
    grid->addWidget(b, rows ? i % rows : 0, rows ? i / rows : 0);
    connect(b, &QAbstractButton::clicked, this, [this] {
      Guarded([this] {
        if (OnClick) OnClick(this);
      });
    });
    buttons_.push_back(b);
  }
}

// Gives the first checked button, or -1 if none is. For a group of check boxes, where several can
// be checked, this is just the lowest index.
int TRadioGroup::ItemIndex() const {
  for (size_t i = 0; i < buttons_.size(); ++i)
    if (buttons_[i]->isChecked()) return static_cast<int>(i);
  return -1;
}

void TRadioGroup::SetItemIndex(int index) {
  if (index < 0) {
    for (QAbstractButton* b : buttons_) {
      // Qt doesn't let the checked button of an exclusive group be unchecked, so exclusiveness is
      // lifted for the change. It is then put back for radio buttons and left off for check boxes.
      b->setAutoExclusive(false);
      b->setChecked(false);
      b->setAutoExclusive(!checks_);
    }
    return;
  }
  // An index past the end finds no button and changes nothing.
  if (QAbstractButton* b = Button(index)) b->setChecked(true);
}

QAbstractButton* TRadioGroup::Button(int index) const {
  if (index < 0 || index >= static_cast<int>(buttons_.size())) return nullptr;
  return buttons_[static_cast<size_t>(index)];
}

// An index out of range reads as unchecked, and SetChecked() ignores it, so neither method raises
// an error.
bool TCheckGroup::Checked(int index) const {
  QAbstractButton* b = Button(index);
  return b && b->isChecked();
}

void TCheckGroup::SetChecked(int index, bool checked) {
  if (QAbstractButton* b = Button(index)) b->setChecked(checked);
}

TScrollBar::TScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {
  // valueChanged also comes when code sets the value, so OnChange isn't limited to the user's
  // moves.
  connect(this, &QScrollBar::valueChanged, this, [this] {
    Guarded([this] {
      if (OnChange) OnChange(this);
    });
  });
}

TImage::TImage(QWidget* parent) : QLabel(parent) {}

// Decodes into a local pixmap first, so data that can't be decoded raises an error and leaves the
// picture already shown in place.
void TImage::LoadFromData(const std::string& bytes) {
  QPixmap picture;
  if (!picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                            static_cast<uint>(bytes.size())))
    throw EBaseException("TImage", "Данные не являются картинкой", "LoadFromData");
  setPixmap(picture);
}

// ---- Lists -------------------------------------------------------------------------------------

TImageComboBox::TImageComboBox(QWidget* parent) : QComboBox(parent) {
  // Runs for changes made by code too, including those that SetItems() causes by emptying and
  // refilling the list.
  connect(this, &QComboBox::currentIndexChanged, this, [this] {
    Guarded([this] {
      if (OnChange) OnChange(this);
    });
  });
}

QStringList TImageComboBox::Items() const {
  QStringList items;
  for (int i = 0; i < count(); ++i) items << itemText(i);
  return items;
}

void TImageComboBox::SetItems(const QStringList& items) {
  clear();
  addItems(items);
  // Each item starts at -1 until SetItemImage() gives it an index. The list must be as long as the
  // item list, since ApplyImages() pairs them by position.
  imageIndexes_.assign(static_cast<size_t>(items.size()), -1);
  ApplyImages();
}

void TImageComboBox::SetItemImage(int item, int imageIndex) {
  if (item < 0 || item >= count()) return;
  // Items can also be added through the QComboBox base, which doesn't touch imageIndexes_.
  // Resizing first makes the write below valid and gives such items -1.
  imageIndexes_.resize(static_cast<size_t>(count()), -1);
  imageIndexes_[static_cast<size_t>(item)] = imageIndex;
  ApplyImages();
}

qlonglong TImageComboBox::ImagesAddress() const {
  return AddressOf(images_.data());
}

void TImageComboBox::SetImagesAddress(qlonglong address) {
  images_ = ObjectAt<TImageList>(address, "TImageComboBox", "SetImages");
  ApplyImages();
}

// Sets the icon of each item that has an image entry. Without an image list the icons are cleared,
// so setting address 0 removes the pictures.
void TImageComboBox::ApplyImages() {
  auto* images = qobject_cast<TImageList*>(images_.data());
  for (int i = 0; i < count() && i < static_cast<int>(imageIndexes_.size()); ++i)
    setItemIcon(i, images ? images->Icon(imageIndexes_[static_cast<size_t>(i)]) : QIcon());
}

TCheckListBox::TCheckListBox(QWidget* parent) : QListWidget(parent) {
  // itemChanged follows a change made by code as well, so SetChecked() reaches OnClickCheck when
  // it alters the state. The handler gets the row and reads the new state through Checked().
  connect(this, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    Guarded([this, item] {
      if (OnClickCheck) OnClickCheck(this, row(item));
    });
  });
}

QStringList TCheckListBox::Items() const {
  QStringList items;
  for (int i = 0; i < count(); ++i) items << item(i)->text();
  return items;
}

void TCheckListBox::SetItems(const QStringList& items) {
  // Filling the list sets check states, which would emit itemChanged for items still being set up.
  // Blocking the widget's signals keeps OnClickCheck quiet until the list is complete.
  blockSignals(true);
  clear();
  for (const QString& text : items) {
    auto* it = new QListWidgetItem(text, this);
    it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
    it->setCheckState(Qt::Unchecked);
  }
  blockSignals(false);
}

bool TCheckListBox::Checked(int index) const {
  // item() gives null for an index out of range, so such a row reads as unchecked.
  QListWidgetItem* it = item(index);
  return it && it->checkState() == Qt::Checked;
}

void TCheckListBox::SetChecked(int index, bool checked) {
  if (QListWidgetItem* it = item(index)) it->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

int TCheckListBox::CheckedCount() const {
  int n = 0;
  for (int i = 0; i < count(); ++i) n += Checked(i) ? 1 : 0;
  return n;
}

// ---- Tabs and pages ----------------------------------------------------------------------------

//! The tab row of a tab control: sizes from the control, highlighted tabs in the highlight
//! colour, and the control's drawing hook after each paint.
class TTabControlBar : public QTabBar {
 public:
  explicit TTabControlBar(TTabControl* owner) : QTabBar(owner), owner_(owner) {}

 protected:
  QSize tabSizeHint(int index) const override {
    QSize size = QTabBar::tabSizeHint(index);
    // A height or width of 0 keeps the size Qt worked out from the text and icon; the two are
    // independent.
    if (owner_->tabHeight_ > 0) size.setHeight(owner_->tabHeight_);
    if (owner_->tabWidth_ > 0) size.setWidth(owner_->tabWidth_);
    return size;
  }
  void paintEvent(QPaintEvent* event) override {
    // The order builds up layers: Qt's tabs first, then the highlight over them, then the owner's
    // drawing on top.
    QTabBar::paintEvent(event);
    QPainter painter(this);
    for (int i = 0; i < count(); ++i) {
      const QRect rect = tabRect(i);
      if (owner_->TabHighlighted(i)) {
        // The 2-pixel inset leaves the tab's border visible: a 60 by 24 tab gets a 56 by 20 fill.
        // The fill covers the text and icon Qt drew, so the text is drawn again afterwards.
        painter.fillRect(rect.adjusted(2, 2, -2, -2), palette().color(QPalette::Highlight));
        painter.setPen(palette().color(QPalette::HighlightedText));
        painter.drawText(rect, Qt::AlignCenter, tabText(i));
      }
      if (owner_->OnDrawTab)
        Guarded([&] { owner_->OnDrawTab(owner_, i, rect, i == currentIndex()); });
    }
  }

 private:
  TTabControl* owner_;  // the parent: it ends after this bar
};

TTabControl::TTabControl(QWidget* parent) : QWidget(parent), bar_(new TTabControlBar(this)) {
  bar_->setExpanding(false);
  connect(bar_, &QTabBar::currentChanged, this, [this](int index) {
    // programmatic_ marks changes made by this class's own methods. They only update last_, so
    // neither OnChanging nor OnChange runs for them.
    if (programmatic_) {
      last_ = index;
      return;
    }
    // The user's change is asked first; a refusal puts the old tab back.
    bool allow = true;
    // The bar has already moved when this runs, with last_ still holding the old tab. If the user
    // goes from tab 2 to tab 3 and the handler refuses, the bar is set back to 2. A handler that
    // throws without clearing allow lets the change through.
    Guarded([&] {
      if (OnChanging) OnChanging(this, allow);
    });
    if (!allow) {
      // Without the flag, moving back would emit currentChanged and ask OnChanging about the
      // return as well.
      programmatic_ = true;
      bar_->setCurrentIndex(last_);
      programmatic_ = false;
      return;
    }
    last_ = index;
    Guarded([this] {
      if (OnChange) OnChange(this);
    });
  });
  Layout();
}

QStringList TTabControl::Tabs() const {
  QStringList tabs;
  for (int i = 0; i < bar_->count(); ++i) tabs << bar_->tabText(i);
  return tabs;
}

void TTabControl::SetTabs(const QStringList& tabs) {
  // Each removal or first addition can move the current tab. The flag keeps those intermediate
  // moves from the handlers, and last_ is read once the row is complete.
  programmatic_ = true;
  while (bar_->count() > 0) bar_->removeTab(0);
  // Clearing the records, not just resizing them, keeps old values, objects and highlights from
  // passing to new tabs at the same index.
  data_.clear();
  for (const QString& t : tabs) bar_->addTab(t);
  programmatic_ = false;
  last_ = bar_->currentIndex();
  SyncData();
  RefreshImages();
  Layout();
}

int TTabControl::AddTab(const QString& text, const Ref<IInterface>& object) {
  programmatic_ = true;
  const int index = bar_->addTab(text);
  programmatic_ = false;
  last_ = bar_->currentIndex();
  // addTab() appends, so extending data_ at its end gives the new tab its record. This must come
  // before the record is written. Other tabs keep their indexes, so only the new one needs its
  // image set.
  SyncData();
  data_[static_cast<size_t>(index)].Object = object;
  ApplyImage(index);
  Layout();
  return index;
}

int TTabControl::InsertTab(int index, const QString& text, qint64 value) {
  // Records are brought into step before the bar changes. Done after insertTab(), this would
  // append a blank record at the end, and the insertion below would leave one record too many.
  SyncData();
  // An index out of range is moved to the nearest end: with three tabs, 9 becomes 3 (append) and
  // -4 becomes 0. This also keeps the iterator used for data_ valid.
  index = std::clamp(index, 0, bar_->count());
  programmatic_ = true;
  index = bar_->insertTab(index, text);
  programmatic_ = false;
  last_ = bar_->currentIndex();
  TTabData data;
  data.Value = value;
  data_.insert(data_.begin() + index, std::move(data));
  // The pictures follow the tabs' indexes.
  RefreshImages();
  Layout();
  return index;
}

void TTabControl::RemoveTab(int index) {
  SyncData();
  if (index < 0 || index >= bar_->count()) return;
  programmatic_ = true;
  bar_->removeTab(index);
  programmatic_ = false;
  last_ = bar_->currentIndex();
  // Erases exactly the removed tab's record, so later records move down by one together with their
  // tabs.
  data_.erase(data_.begin() + index);
  // The default image is the tab's own index, so tabs after the removed one need their pictures
  // chosen again.
  RefreshImages();
  Layout();
}

qint64 TTabControl::TabValue(int index) const {
  return index >= 0 && index < static_cast<int>(data_.size())
             ? data_[static_cast<size_t>(index)].Value
             : 0;
}

// Compares without regard to case and gives the first match, or -1.
int TTabControl::IndexOfTab(const QString& text) const {
  for (int i = 0; i < bar_->count(); ++i)
    if (bar_->tabText(i).compare(text, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

Ref<IInterface> TTabControl::TabObject(int index) const {
  if (index < 0 || index >= static_cast<int>(data_.size())) return nullptr;
  return data_[static_cast<size_t>(index)].Object.Lock();
}

void TTabControl::SetTabObject(int index, const Ref<IInterface>& object) {
  SyncData();
  if (index >= 0 && index < static_cast<int>(data_.size()))
    data_[static_cast<size_t>(index)].Object = object;
}

// The bar asks this while painting, so an index without a record must give an answer and not an
// error: it counts as not highlighted.
bool TTabControl::TabHighlighted(int index) const {
  return index >= 0 && index < static_cast<int>(data_.size()) &&
         data_[static_cast<size_t>(index)].Highlighted;
}

void TTabControl::SetTabHighlighted(int index, bool on) {
  SyncData();
  if (index < 0 || index >= static_cast<int>(data_.size())) return;
  data_[static_cast<size_t>(index)].Highlighted = on;
  bar_->update();
}

int TTabControl::TabImageIndex(int index) const {
  return index >= 0 && index < static_cast<int>(data_.size())
             ? data_[static_cast<size_t>(index)].ImageIndex
             : -1;
}

void TTabControl::RefreshImages() {
  SyncData();
  // The count is read again on each pass because OnGetImageIndex may add or remove tabs.
  for (int i = 0; i < bar_->count(); ++i) ApplyImage(i);
}

// Takes the tab's index as the image by default and lets OnGetImageIndex replace it. The result is
// stored for TabImageIndex() and then shown; without an image list the icon is cleared.
void TTabControl::ApplyImage(int index) {
  int image = index;
  if (OnGetImageIndex) Guarded([&] { OnGetImageIndex(this, index, image); });
  if (index >= static_cast<int>(data_.size())) return;  // a handler changed the tabs
  data_[static_cast<size_t>(index)].ImageIndex = image;
  TImageList* images = Images();
  bar_->setTabIcon(index, images ? images->Icon(image) : QIcon());
}

// Makes data_ as long as the tab row by adding or dropping records at the end. This suits appended
// tabs only; insertion and removal in the middle must move the records themselves.
void TTabControl::SyncData() {
  data_.resize(static_cast<size_t>(bar_->count()));
}

void TTabControl::SetStyle(int style) {
  style_ = std::clamp(style, static_cast<int>(tsTabs), static_cast<int>(tsFlatButtons));
  // Styles other than tsTabs use Qt's document mode and drop the base line under the tabs. A style
  // out of range is clamped first.
  bar_->setDocumentMode(style_ != tsTabs);
  bar_->setDrawBase(style_ == tsTabs);
  bar_->update();
}

qlonglong TTabControl::ImagesAddress() const {
  return AddressOf(images_.data());
}

void TTabControl::SetImagesAddress(qlonglong address) {
  images_ = ObjectAt<TImageList>(address, "TTabControl", "SetImages");
  RefreshImages();
}

TImageList* TTabControl::Images() const {
  return qobject_cast<TImageList*>(images_.data());
}

void TTabControl::SetTabHeight(int height) {
  // 0, or a negative value turned into 0, returns the height to Qt's own measure in tabSizeHint().
  tabHeight_ = std::max(0, height);
  bar_->setIconSize(bar_->iconSize());  // the bar measures its tabs again
  Layout();
}

void TTabControl::SetTabWidth(int width) {
  tabWidth_ = std::max(0, width);
  bar_->setIconSize(bar_->iconSize());
  Layout();
}

// Selects a tab from code, so no handler is asked or told. An index past the last tab is an error
// and leaves the current tab alone.
void TTabControl::SetTabIndex(int index) {
  if (index < -1 || index >= bar_->count())
    throw EBaseException("TTabControl", "Нет вкладки с индексом " + std::to_string(index),
                         "SetTabIndex");
  programmatic_ = true;
  bar_->setCurrentIndex(index);
  programmatic_ = false;
  last_ = index;
}

void TTabControl::SetTabPosition(int position) {
  tabPosition_ = position;
  static const QTabBar::Shape shapes[] = {QTabBar::RoundedNorth, QTabBar::RoundedSouth,
                                          QTabBar::RoundedWest, QTabBar::RoundedEast};
  // The table is indexed by the position: 0 top, 1 bottom, 2 left, 3 right. Its order must agree
  // with the tp constants that Layout() and ClientRect() switch on.
  bar_->setShape(shapes[std::clamp(position, 0, 3)]);
  Layout();
}

void TTabControl::SetMultiLine(bool on) {
  multiLine_ = on;
  // Qt's tab bar keeps one row: without the room for every tab it scrolls them instead.
  bar_->setUsesScrollButtons(!on);
  Layout();
}

// Gives the area left beside the tab row. In a 200 by 100 control with a 24-pixel row at the
// bottom, it is 200 by 76 from the top left corner. It must use the same size and cases as
// Layout(), or the area and the row would overlap.
QRect TTabControl::ClientRect() const {
  QRect r = rect();
  QSize bar = bar_->sizeHint();
  switch (tabPosition_) {
    case tpBottom:
      return r.adjusted(0, 0, 0, -bar.height());
    case tpLeft:
      return r.adjusted(bar.width(), 0, 0, 0);
    case tpRight:
      return r.adjusted(0, 0, -bar.width(), 0);
    default:
      return r.adjusted(0, bar.height(), 0, 0);
  }
}

QSize TTabControl::sizeHint() const {
  // Only the tab row asks for room; the controls placed on the tab control don't count.
  return bar_->sizeHint();
}

void TTabControl::Layout() {
  // Tabs added or removed change the row a layout makes room for.
  updateGeometry();
  QSize bar = bar_->sizeHint();
  switch (tabPosition_) {
    case tpBottom:
      // The row spans the full width at the bottom edge: with a height of 100 and a 24-pixel row
      // it starts at y = 76.
      bar_->setGeometry(0, height() - bar.height(), width(), bar.height());
      break;
    case tpLeft:
      bar_->setGeometry(0, 0, bar.width(), height());
      break;
    case tpRight:
      bar_->setGeometry(width() - bar.width(), 0, bar.width(), height());
      break;
    default:
      bar_->setGeometry(0, 0, width(), bar.height());
      break;
  }
}

void TTabControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The tab row takes its new place before the children are realigned.
  Layout();
  Ucontrolclasses::RealignChildren(this);
}

TPageControl::TPageControl(QWidget* parent)
    : QWidget(parent), tabs_(new QTabBar(this)), stack_(new QStackedWidget(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tabs_);
  layout->addWidget(stack_, 1);
  // Unlike TTabControl, no flag separates code from the user here: OnChange runs for
  // SetActivePageIndex() and when the first tab is added too. The stack is switched first, so the
  // handler sees the new page.
  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
    if (index >= 0 && index < stack_->count()) stack_->setCurrentIndex(index);
    Guarded([this] {
      if (OnChange) OnChange(this);
    });
  });
}

TPageControl::~TPageControl() {
  // The pages go with the control's children, after its own members: they must not call back.
  for (const QPointer<TTabSheet>& page : pages_)
    if (!page.isNull()) disconnect(page.data(), &QObject::destroyed, this, nullptr);
}

TTabSheet* TPageControl::Pages(int index) const {
  if (index < 0 || index >= PageCount())
    throw EBaseException("TPageControl", "Нет страницы с индексом " + std::to_string(index),
                         "Pages");
  return pages_[static_cast<size_t>(index)].data();
}

void TPageControl::SetActivePageIndex(int index) {
  // Called only for its range check, which raises the error before the tab changes.
  Pages(index);
  tabs_->setCurrentIndex(index);
}

void TPageControl::AddPage(TTabSheet* sheet) {
  // A page has the same index in pages_, the stack and the tab bar. The tab is added last because
  // the first addTab() emits currentChanged at once, and its handler needs the page to be in both
  // other lists.
  pages_.emplace_back(sheet);
  stack_->addWidget(sheet);
  tabs_->addTab(sheet->Caption());
  // A page freed elsewhere leaves the control (its address only identifies it here).
  connect(sheet, &QObject::destroyed, this, [this](QObject* gone) {
    // Qt clears a QPointer before it emits destroyed, so the null test finds the entry even if the
    // stack no longer holds the page. The page and its tab go together to keep the indexes equal.
    for (size_t i = 0; i < pages_.size(); ++i)
      if (static_cast<QObject*>(stack_->widget(static_cast<int>(i))) == gone ||
          pages_[i].isNull()) {
        pages_.erase(pages_.begin() + static_cast<long>(i));
        tabs_->removeTab(static_cast<int>(i));
        break;
      }
  });
}

// The base gets no parent because the stack takes the page over in AddPage(). The caption is still
// empty at that point, and SetCaption() fills in the tab's text later. Under another kind of
// parent the sheet is a plain child widget.
TTabSheet::TTabSheet(QWidget* parent) : QWidget(nullptr) {
  if (auto* pages = qobject_cast<TPageControl*>(parent))
    pages->AddPage(this);
  else if (parent)
    setParent(parent);
}

TPageControl* TTabSheet::PageControl() const {
  // The stack sits between a page and its page control, so the direct parent isn't enough and the
  // chain is followed upwards.
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (auto* pages = qobject_cast<TPageControl*>(w)) return pages;
  return nullptr;
}

void TTabSheet::SetCaption(const QString& caption) {
  caption_ = caption;
  if (TPageControl* pages = PageControl()) {
    for (int i = 0; i < pages->PageCount(); ++i)
      if (pages->Pages(i) == this)
        pages->findChild<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)->setTabText(i, caption);
  }
}

void TTabSheet::SetTabVisible(bool visible) {
  tabVisible_ = visible;
  if (TPageControl* pages = PageControl()) {
    for (int i = 0; i < pages->PageCount(); ++i)
      if (pages->Pages(i) == this)
        pages->findChild<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)
            ->setTabVisible(i, visible);
  }
}

void TTabSheet::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Ucontrolclasses::RealignChildren(this);
}

// ---- Cool bar ----------------------------------------------------------------------------------

TCoolBar::TCoolBar(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::StyledPanel);
}

TCoolBar::~TCoolBar() {
  // The bands go with the bar's children, after its own members: they must not call back.
  for (const QPointer<QWidget>& band : bands_)
    if (!band.isNull()) disconnect(band.data(), &QObject::destroyed, this, nullptr);
}

TCoolBand* TCoolBar::Bands(int index) const {
  if (index < 0 || index >= BandCount())
    throw EBaseException("TCoolBar", "Нет полосы с индексом " + std::to_string(index), "Bands");
  // The cast relies on bands_ being filled only by AddBand(), which takes a TCoolBand.
  return static_cast<TCoolBand*>(bands_[static_cast<size_t>(index)].data());
}

void TCoolBar::SetAutoSize(bool on) {
  autoSize_ = on;
  LayoutBands();
}

void TCoolBar::AddBand(TCoolBand* band) {
  bands_.emplace_back(band);
  connect(band, &QObject::destroyed, this, [this](QObject* gone) {
    // Entries that are already null go as well, and the remaining bands are laid out again to
    // close the gap.
    std::erase_if(bands_, [gone](const QPointer<QWidget>& b) { return b.isNull() || b == gone; });
    LayoutBands();
  });
  LayoutBands();
}

// Places the visible bands from left to right and starts a new row at a band with Break(). Bands
// of 100 by 24 and 80 by 30, then a breaking one of 50 by 20, go to (0, 0), (100, 0) and (0, 30).
// With autosize the height becomes 30 + 20 plus the frame on both sides.
void TCoolBar::LayoutBands() {
  int x = 0, y = 0, rowHeight = 0;
  bool first = true;
  for (const QPointer<QWidget>& entry : bands_) {
    auto* band = static_cast<TCoolBand*>(entry.data());
    if (!band || !band->Visible()) continue;
    QSize size = band->sizeHint();
    // A break on the first visible band is ignored, since it already starts a row. Hidden bands
    // are skipped earlier and don't count as first.
    if (!first && band->Break()) {
      y += rowHeight;
      x = 0;
      rowHeight = 0;
    }
    first = false;
    band->setGeometry(x, y, size.width(), size.height());
    x += size.width();
    rowHeight = std::max(rowHeight, size.height());
  }
  if (autoSize_) setFixedHeight(y + rowHeight + 2 * frameWidth());
}

TCoolBand::TCoolBand(QWidget* parent) : QWidget(parent), caption_(new QLabel(this)) {
  // The band joins the bar from its constructor, and the bar asks for its sizeHint() at once. This
  // works because caption_ is created in the initialiser list before this line.
  if (auto* bar = qobject_cast<TCoolBar*>(parent)) bar->AddBand(this);
}

void TCoolBand::SetText(const QString& text) {
  caption_->setText(text);
  Relayout();
}

void TCoolBand::SetControl(QWidget* control) {
  control_ = control;
  // Qt hides a widget when its parent changes, so it must be shown again.
  if (control) control->setParent(this), control->show();
  Relayout();
}

qlonglong TCoolBand::ControlAddress() const {
  return AddressOf(control_.data());
}

void TCoolBand::SetControlAddress(qlonglong address) {
  SetControl(ObjectAt<QWidget>(address, "TCoolBand", "SetControl"));
}

void TCoolBand::SetBreak(bool on) {
  break_ = on;
  if (TCoolBar* bar = CoolBar()) bar->LayoutBands();
}

void TCoolBand::SetMinHeight(int height) {
  minHeight_ = height;
  Relayout();
}

void TCoolBand::SetWidth(int w) {
  // The width is a lower limit, not a fixed size: sizeHint() gives more when the caption and
  // control need it.
  setMinimumWidth(w);
  Relayout();
}

void TCoolBand::SetVisible(bool on) {
  // The wish is kept in visible_ because Qt's own state also reads as hidden while a parent is
  // hidden.
  visible_ = on;
  setVisible(on);
  if (TCoolBar* bar = CoolBar()) bar->LayoutBands();
}

QSize TCoolBand::sizeHint() const {
  int captionWidth = caption_->text().isEmpty() ? 0 : caption_->sizeHint().width() + 4;
  QSize control = control_ ? control_->sizeHint() : QSize(0, 0);
  // Matches the placement in Relayout(). A 40-pixel caption counts as 44, so with a control of 100
  // the band is 44 + 100 + 8 = 152 wide. The control then starts at 50 and gets exactly 152 - 44 -
  // 8 = 100, which leaves 2 pixels at the right.
  return QSize(std::max(minimumWidth(), captionWidth + control.width() + 8),
               std::max(minHeight_, control.height()));
}

void TCoolBand::Relayout() {
  int captionWidth = caption_->text().isEmpty() ? 0 : caption_->sizeHint().width() + 4;
  caption_->setGeometry(6, 0, captionWidth, height());
  if (control_) control_->setGeometry(6 + captionWidth, 0, width() - captionWidth - 8, height());
  // A change of content can change the band's wanted size, so the bar places its bands again after
  // the inner parts are set.
  if (TCoolBar* bar = CoolBar()) bar->LayoutBands();
}

void TCoolBand::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Repeats the placement of Relayout() without telling the bar: the bar's own layout causes these
  // resizes, and calling it from here would start that layout again from within itself.
  int captionWidth = caption_->text().isEmpty() ? 0 : caption_->sizeHint().width() + 4;
  caption_->setGeometry(6, 0, captionWidth, height());
  if (control_) control_->setGeometry(6 + captionWidth, 0, width() - captionWidth - 8, height());
}

// The base gets no parent because a status bar takes the panel over through addWidget(), which
// also gives it a place in the row.
TStatusPanel::TStatusPanel(QWidget* parent) : QLabel(nullptr) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  if (auto* bar = qobject_cast<QStatusBar*>(parent))
    bar->addWidget(this);
  else if (parent)
    setParent(parent);
}

void TStatusPanel::SetWidth(int w) {
  width_ = std::max(0, w);
  // The set width is the upper limit and also the preferred width in sizeHint(), while
  // minimumSizeHint() lets the panel shrink.
  setMaximumWidth(width_);
  resize(width_, height());
  updateGeometry();
}

QSize TStatusPanel::sizeHint() const {
  return {Width(), QLabel::sizeHint().height()};
}

QSize TStatusPanel::minimumSizeHint() const {
  // Down to its text's width a panel gives up only empty room; below it the widest give first.
  const QSize text = QLabel::minimumSizeHint();
  // A panel set to 120 with 50 pixels of text can shrink to 50. One set to 30 with the same text
  // stays at 30, and its text is shortened when painted.
  return {std::min(Width(), text.width()), text.height()};
}

QString TStatusPanel::ShownText() const {
  // Shortens the text to the room inside the frame and both margins, ending it with an ellipsis.
  // text() itself stays complete.
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width() - 2 * margin());
}

// Replaces QLabel's painting, which would cut the text off without an ellipsis. The frame
// therefore has to be drawn here too.
void TStatusPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawFrame(&painter);
  const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  painter.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
  painter.drawText(area, static_cast<int>(alignment()), ShownText());
}

// ---- Tree view ---------------------------------------------------------------------------------

namespace {
// Item data roles for column 0 of a node: the caller's integer and the image index. Both lie above
// Qt::UserRole, so they don't clash with Qt's own roles.
constexpr int kDataRole = Qt::UserRole + 1;
constexpr int kImageRole = Qt::UserRole + 2;
}  // namespace

namespace {
//! Draws a tree's nodes, asking its node-drawing handler first.
class TTreeNodeDelegate : public QStyledItemDelegate {
 public:
  explicit TTreeNodeDelegate(TTreeView* tree) : QStyledItemDelegate(tree), tree_(tree) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // A handler that clears this has drawn the node itself. If it fails before clearing it, the
    // node is still drawn the usual way.
    bool defaultDraw = true;
    if (tree_->OnCustomDrawItem)
      Guarded([&] { tree_->OnCustomDrawItem(tree_, tree_->itemFromIndex(index), defaultDraw); });
    if (defaultDraw) QStyledItemDelegate::paint(painter, option, index);
  }
  //! The edited text goes through the tree's OnEdited before the node takes it.
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line) return QStyledItemDelegate::setModelData(editor, model, index);
    QString text = line->text();
    // Guarded() swallows the error, so this flag tells whether the handler finished. It is raised
    // before the call and lowered only after a normal return; if OnEdited throws, the node keeps
    // its old text.
    bool failed = false;
    if (tree_->OnEdited)
      Guarded([&] {
        failed = true;
        tree_->OnEdited(tree_, tree_->itemFromIndex(index), text);
        failed = false;
      });
    if (!failed) model->setData(index, text, Qt::EditRole);
  }

 private:
  TTreeView* tree_;  // the delegate's parent
};
}  // namespace

TTreeView::TTreeView(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setItemDelegate(new TTreeNodeDelegate(this));
  connect(this, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current, QTreeWidgetItem* previous) {
            // guard_ is set while a refused change is undone, so that the undoing step doesn't ask
            // or notify the handlers again.
            if (guard_) return;
            bool allow = true;
            Guarded([&] {
              if (OnChanging) OnChanging(this, current, allow);
            });
            if (!allow) {
              guard_ = true;
              // Qt has already moved to the new node, so a refusal selects the previous one again.
              setCurrentItem(previous);
              guard_ = false;
              return;
            }
            // Expands before OnChange, so the handler finds the node open. guard_ is off here, so
            // OnExpanding is asked as for a user's click.
            if (autoExpand_ && current) SetNodeExpanded(current, true);
            Guarded([&] {
              if (OnChange) OnChange(this, current);
            });
          });
  connect(this, &QTreeWidget::itemClicked, this, [this] {
    Guarded([this] {
      if (OnClick) OnClick(this);
    });
  });
  connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* node) {
    if (guard_) return;
    bool allow = true;
    Guarded([&] {
      if (OnExpanding) OnExpanding(this, node, allow);
    });
    guard_ = true;
    // The signal arrives after the node has opened, so refusing means closing it again. The
    // itemCollapsed this causes stops at guard_, and neither OnCollapsing nor OnExpanded runs.
    if (!allow) node->setExpanded(false);
    guard_ = false;
    if (allow)
      Guarded([&] {
        if (OnExpanded) OnExpanded(this, node);
      });
  });
  connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* node) {
    if (guard_) return;
    bool allow = true;
    Guarded([&] {
      if (OnCollapsing) OnCollapsing(this, node, allow);
    });
    guard_ = true;
    // The mirror of the expanding case: a refusal opens the node again under guard_.
    if (!allow) node->setExpanded(true);
    guard_ = false;
    if (allow)
      Guarded([&] {
        if (OnCollapsed) OnCollapsed(this, node);
      });
  });
}

// Adds the node under parent, or at the top level when parent is null. The image index must be
// stored before ApplyImages(), which reads it back from the node.
QTreeWidgetItem* TTreeView::AddNode(QTreeWidgetItem* parent, const QString& text, qlonglong data,
                                    int imageIndex) {
  auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
  node->setText(0, text);
  node->setData(0, kDataRole, data);
  node->setData(0, kImageRole, imageIndex);
  ApplyImages(node);
  return node;
}

// Opens the in-place editor if the tree isn't read-only and OnEditing agrees. The handler isn't
// guarded here, so its error goes to the caller. The typed text later comes back through the
// delegate's setModelData().
void TTreeView::StartEditing(QTreeWidgetItem* node) {
  if (!node || readOnly_) return;
  bool allow = true;
  if (OnEditing) OnEditing(this, node, allow);
  if (!allow) return;
  // Qt opens an editor only on an item with this flag, and new items don't have it.
  node->setFlags(node->flags() | Qt::ItemIsEditable);
  editItem(node, 0);
}

qlonglong TTreeView::NodeData(const QTreeWidgetItem* node) {
  return node ? node->data(0, kDataRole).toLongLong() : 0;
}

void TTreeView::SetNodeExpanded(QTreeWidgetItem* node, bool expanded) {
  if (node && node->isExpanded() != expanded) node->setExpanded(expanded);
}

void TTreeView::SelectNode(QTreeWidgetItem* node) {
  // Passes through currentItemChanged, so OnChanging can refuse this selection as well. Null
  // clears the current node.
  setCurrentItem(node);
}

// Changes the text from code with the same two handlers as the in-place editor, but without the
// delegate. OnEdited may replace the text. Errors reach the caller, and since setText comes last,
// the node is then unchanged.
void TTreeView::EditNodeText(QTreeWidgetItem* node, const QString& text) {
  if (!node || readOnly_) return;
  bool allow = true;
  if (OnEditing) OnEditing(this, node, allow);
  if (!allow) return;
  QString edited = text;
  if (OnEdited) OnEdited(this, node, edited);
  node->setText(0, edited);
}

void TTreeView::SetAutoExpand(bool on) {
  autoExpand_ = on;
}

qlonglong TTreeView::ImagesAddress() const {
  return AddressOf(images_.data());
}

void TTreeView::SetImagesAddress(qlonglong address) {
  images_ = ObjectAt<TImageList>(address, "TTreeView", "SetImages");
  // Icons are copied into the nodes, so a new list must be applied to each existing node, at every
  // depth.
  for (QTreeWidgetItemIterator it(this); *it; ++it) ApplyImages(*it);
}

qlonglong TTreeView::StateImagesAddress() const {
  return AddressOf(stateImages_.data());
}

void TTreeView::SetStateImagesAddress(qlonglong address) {
  stateImages_ = ObjectAt<TImageList>(address, "TTreeView", "SetStateImages");
}

TImageList* TTreeView::Images() const {
  return qobject_cast<TImageList*>(images_.data());
}

TImageList* TTreeView::StateImages() const {
  return qobject_cast<TImageList*>(stateImages_.data());
}

qlonglong TTreeView::Data() const {
  return NodeData(currentItem());
}

void TTreeView::startDrag(Qt::DropActions supportedActions) {
  const QModelIndexList indexes = selectedIndexes();
  if (indexes.isEmpty()) return;
  // The drag takes ownership of this data. A null result means the selection offers nothing to
  // drag.
  QMimeData* data = model()->mimeData(indexes);
  if (!data) return;
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  // The result of the drag isn't used, so no dragged rows are removed here.
  drag->exec(supportedActions, defaultDropAction());
}

void TTreeView::SetDragMode(int mode) {
  // Only 1 turns dragging on; other values are stored as 0. When on, nodes can be moved within
  // this tree only.
  dragMode_ = mode == 1 ? 1 : 0;
  setDragEnabled(dragMode_ == 1);
  setDragDropMode(dragMode_ == 1 ? QAbstractItemView::InternalMove : QAbstractItemView::NoDragDrop);
}

qlonglong TTreeView::PopupMenuAddress() const {
  return AddressOf(popupMenu_.data());
}

void TTreeView::SetPopupMenuAddress(qlonglong address) {
  popupMenu_ = ObjectAt<TPopupMenu>(address, "TTreeView", "SetPopupMenu");
}

TPopupMenu* TTreeView::PopupMenu() const {
  return qobject_cast<TPopupMenu*>(popupMenu_.data());
}

void TTreeView::ApplyImages(QTreeWidgetItem* node) {
  TImageList* images = Images();
  int index = node->data(0, kImageRole).toInt();
  node->setIcon(0, images ? images->Icon(index) : QIcon());
}

void TTreeView::contextMenuEvent(QContextMenuEvent* event) {
  // The tree's own menu replaces Qt's handling of the event, which is reached only when no menu is
  // set.
  if (TPopupMenu* menu = PopupMenu()) {
    Guarded([&] { menu->Popup(event->globalPos().x(), event->globalPos().y()); });
    return;
  }
  QTreeWidget::contextMenuEvent(event);
}

void TTreeView::paintEvent(QPaintEvent* event) {
  bool defaultDraw = true;
  // The handler gets the whole viewport, not just the part to be repainted. Clearing the flag
  // skips the tree's own painting, node drawing included.
  if (OnCustomDraw) Guarded([&] { OnCustomDraw(this, viewport()->rect(), defaultDraw); });
  if (defaultDraw) QTreeWidget::paintEvent(event);
}

void TTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeWidget::mouseDoubleClickEvent(event);
  Guarded([this] {
    if (OnDblClick) OnDblClick(this);
  });
}

// ---- Block tree --------------------------------------------------------------------------------

QString TBlock::Caption() const {
  return item_->text(0);
}

void TBlock::SetCaption(const QString& caption) {
  item_->setText(0, caption);
}

bool TBlock::Collapsed() const {
  return !item_->isExpanded();
}

void TBlock::SetCollapsed(bool collapsed) {
  item_->setExpanded(!collapsed);
}

// Counts the ancestors: a top-level block is 0 and its child's child is 2.
int TBlock::Level() const {
  int level = 0;
  for (QTreeWidgetItem* up = item_->parent(); up; up = up->parent()) ++level;
  return level;
}

TBlockTree::TBlockTree(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    Guarded([this, item] {
      if (TBlock* block = BlockOf(item); block && OnBlockClick) OnBlockClick(this, block);
    });
  });
}

TBlock* TBlockTree::AddBlock(TBlock* parent, const QString& name, const QString& caption) {
  auto* item = parent ? new QTreeWidgetItem(parent->Item()) : new QTreeWidgetItem(this);
  item->setText(0, caption);
  // The hint sets the row's height. SetBlockHeight() updates existing rows, and blockHeight_
  // serves rows added later.
  item->setSizeHint(0, QSize(0, blockHeight_));
  auto* block = new TBlock(this, name, item);
  blocks_.push_back(block);
  // Opens the parent so that the new block is visible at once.
  if (parent) parent->Item()->setExpanded(true);
  return block;
}

// Counts only live blocks, because a block deleted elsewhere leaves a null entry until Prune()
// runs.
int TBlockTree::BlockCount() const {
  return static_cast<int>(std::count_if(blocks_.begin(), blocks_.end(),
                                        [](const QPointer<TBlock>& b) { return !b.isNull(); }));
}

void TBlockTree::Prune() {
  std::erase_if(blocks_, [](const QPointer<TBlock>& b) { return b.isNull(); });
}

TBlock* TBlockTree::Blocks(int index) const {
  // Null entries must go first so that positions match BlockCount(). If the second of three blocks
  // was deleted, index 1 then gives the former third. Indexes follow the order of adding, not the
  // order in the tree.
  const_cast<TBlockTree*>(this)->Prune();
  if (index < 0 || index >= BlockCount())
    throw EBaseException("TBlockTree", "Нет блока с индексом " + std::to_string(index), "Blocks");
  return blocks_[static_cast<size_t>(index)].data();
}

void TBlockTree::ClearBlocks() {
  clear();
  // Entries whose block is already gone hold null, and deleting null does nothing.
  for (const QPointer<TBlock>& block : blocks_) delete block.data();
  blocks_.clear();
}

void TBlockTree::SetBlockHeight(int height) {
  blockHeight_ = height;
  // The loop below uses each block without a null test, so dead entries are removed first.
  Prune();
  for (const QPointer<TBlock>& block : blocks_) block->Item()->setSizeHint(0, QSize(0, height));
  doItemsLayout();
}

// Finds the block that stands for an item by searching the list. It gives null when nothing
// matches, so Selected() is null when there is no current item.
TBlock* TBlockTree::BlockOf(QTreeWidgetItem* item) const {
  for (const QPointer<TBlock>& block : blocks_)
    if (!block.isNull() && block->Item() == item) return block.data();
  return nullptr;
}

TBlock* TBlockTree::Selected() const {
  return BlockOf(currentItem());
}

void TBlockTree::SetSelected(TBlock* block) {
  setCurrentItem(block ? block->Item() : nullptr);
}

qlonglong TBlockTree::SelectedAddress() const {
  return AddressOf(Selected());
}

void TBlockTree::SetSelectedAddress(qlonglong address) {
  // Address 0 passes the check and clears the selection; any other address must match a live block
  // of this tree.
  auto* wanted = reinterpret_cast<TBlock*>(static_cast<intptr_t>(address));
  // The address is only compared with the tree's own blocks before it is used.
  if (wanted && std::none_of(blocks_.begin(), blocks_.end(), [wanted](const QPointer<TBlock>& b) {
        return !b.isNull() && static_cast<QObject*>(b.data()) == static_cast<QObject*>(wanted);
      }))
    throw EBaseException("TBlockTree", "Блок не принадлежит дереву", "SetSelected");
  SetSelected(wanted);
}

// ---- Registration ------------------------------------------------------------------------------

namespace {

using Ucontrolclasses::MakeControl;

const std::vector<Ucontrolclasses::TControlClass>& ExtClasses() {
  // Built on the first call, so the table is ready no matter when during startup it is asked for.
  // A new control needs a row here to be registered and listed.
  static const std::vector<Ucontrolclasses::TControlClass> classes = {
      {"TButton", MakeControl<TButton>},
      {"TCheckBox", MakeControl<TCheckBox>},
      {"TGroupBox", MakeControl<TGroupBox>},
      {"TLabel", MakeControl<TLabel>},
      {"TRadioButton", MakeControl<TRadioButton>},
      {"TScrollBar", MakeControl<TScrollBar>},
      {"TStaticText", MakeControl<TStaticText>},
      {"TFrame", MakeControl<TFrame>},
      {"TControlBar", MakeControl<TControlBar>},
      {"TImage", MakeControl<TImage>},
      {"TPanel", MakeControl<TPanel>},
      {"TRadioGroup", MakeControl<TRadioGroup>},
      {"TCheckGroup", MakeControl<TCheckGroup>},
      {"TExtLabel", MakeControl<TExtLabel>},
      {"TImageComboBox", MakeControl<TImageComboBox>},
      {"TBitBtn", MakeControl<TBitBtn>},
      {"TSpeedButton", MakeControl<TSpeedButton>},
      {"TMainMenu", MakeControl<TMainMenu>},
      {"TCoolBar", MakeControl<TCoolBar>},
      {"TCoolBand", MakeControl<TCoolBand>},
      {"TPageControl", MakeControl<TPageControl>},
      {"TStatusPanel", MakeControl<TStatusPanel>},
      {"TTabControl", MakeControl<TTabControl>},
      {"TTabSheet", MakeControl<TTabSheet>},
      {"TTreeView", MakeControl<TTreeView>},
      {"TBlockTree", MakeControl<TBlockTree>},
      {"TCheckListBox", MakeControl<TCheckListBox>},
  };
  return classes;
}

// Built during static initialisation, with pointers to the registering and the listing function;
// neither is called on this line.
const Uuistartup::TUiStartupRow kExtControlsRow{{"RegisterExtControlClasses",
                                                 &Uextcontrols::RegisterExtControlClasses,
                                                 &Uextcontrols::ExtControlClassNames}};

}  // namespace

void Uextcontrols::RegisterExtControlClasses() {
  Ucontrolclasses::RegisterControlClasses(ExtClasses());
}

std::vector<std::string> Uextcontrols::ExtControlClassNames() {
  return Ucontrolclasses::ControlClassNames(ExtClasses());
}
