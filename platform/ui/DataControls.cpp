/*
 * Drives two Qt controls over TStaticSet data sets: a bar of navigation and editing buttons, and a
 * tool button that posts, cancels or toggles a grid mode. A navigator click goes to Press, which
 * asks ButtonEnabled, acts on the set and then refreshes the buttons; events from the set come
 * back through TLink to DataChanged. The tool button sends its clicks to Execute, which works on
 * the linked sets or, with none linked, on the grid's set. Both controls hand out their set as a
 * numeric handle, acquired on first request and released when the set is replaced or the control
 * destroyed.
 */
#include "platform/ui/DataControls.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>

#include "platform/core/ObjectHandles.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/Menus.h"

// ---- TDBNavigatorEx ----------------------------------------------------------------------------

//! The navigator's data link: the set calls it; it forwards while the navigator lives.
class TDBNavigatorEx::TLink : public TInterfacedObject, public IDataLink {
 public:
  explicit TLink(TDBNavigatorEx* navigator) : navigator_(navigator) {}
  void DataSetEvent(TStaticSet&, int) override {
    // The QPointer turns null when the navigator is destroyed, so a late event is dropped. The
    // event's arguments are ignored: the buttons are worked out afresh from the set's present
    // state.
    if (navigator_) navigator_->DataChanged();
  }
  QPointer<TDBNavigatorEx> navigator_;
};

namespace {

// The face over a navigator: follows it and raises once it has gone.
class TNavigatorFace : public TInterfacedObject, public IDBNavigator {
 public:
  explicit TNavigatorFace(TDBNavigatorEx* navigator) : navigator_(navigator) {}
  Ref<TStaticSet> GetDataSet() override { return Get().DataSet(); }
  int GetDisabledButtons() override { return Get().DisabledButtons(); }
  void SetDisabledButtons(int buttons) override { Get().SetDisabledButtons(buttons); }
  bool ButtonEnabled(int button) override { return Get().ButtonEnabled(button); }
  void DataChanged() override { Get().DataChanged(); }

 private:
  // Each call of the face passes through here, so a caller that outlives the navigator gets
  // EControlGone instead of a dangling reference.
  TDBNavigatorEx& Get() {
    if (!navigator_) throw EControlGone("TDBNavigatorEx", "Навигатор уже закрыт", "Face");
    return *navigator_;
  }
  QPointer<TDBNavigatorEx> navigator_;
};

struct TButtonInfo {
  int Bit;
  const char* Glyph;
  const char* Hint;
};

// The row order is the order of the buttons in the layout. Glyphs and hints are UTF-8, hence
// fromUtf8 in the constructor.
const TButtonInfo kButtons[] = {
    {nbFirst, "|◀", "В начало"},     {nbPrior, "◀", "Предыдущая"}, {nbNext, "▶", "Следующая"},
    {nbLast, "▶|", "В конец"},       {nbInsert, "+", "Вставка"},   {nbDelete, "−", "Удаление"},
    {nbEdit, "▲", "Редактирование"}, {nbPost, "✓", "Сохранение"},  {nbCancel, "✗", "Отмена"},
    {nbRefresh, "↻", "Обновление"},
};

}  // namespace

TDBNavigatorEx::TDBNavigatorEx(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (const TButtonInfo& info : kButtons) {
    auto* button = new QToolButton(this);
    button->setText(QString::fromUtf8(info.Glyph));
    button->setToolTip(QString::fromUtf8(info.Hint));
    // Copied so that the lambda holds the value of the bit, not the loop's reference.
    int bit = info.Bit;
    connect(button, &QToolButton::clicked, this, [this, bit] { Press(bit); });
    layout->addWidget(button);
    buttons_.emplace_back(bit, button);
  }
  // No set is linked yet, so this first pass disables the buttons.
  DataChanged();
}

TDBNavigatorEx::~TDBNavigatorEx() {
  Detach();
  ObjectHandles::Release(handle_);
}

void TDBNavigatorEx::Detach() {
  if (dataSet_ && link_) dataSet_->DetachLink(link_.get());
  link_ = nullptr;
}

void TDBNavigatorEx::SetDataSet(Ref<TStaticSet> dataSet) {
  // Must come before dataSet_ is replaced: Detach takes the link off the set that dataSet_ still
  // names.
  Detach();
  ObjectHandles::Release(handle_);
  // Zero marks the handle as not acquired, so the next DataSetHandle call makes one for the new
  // set.
  handle_ = 0;
  dataSet_ = std::move(dataSet);
  if (dataSet_) {
    link_ = MakeRef<TLink>(this);
    dataSet_->AttachLink(link_.get());
  }
  DataChanged();
}

void TDBNavigatorEx::SetFlat(bool flat) {
  flat_ = flat;
  for (auto& [bit, button] : buttons_) button->setAutoRaise(flat);
}

void TDBNavigatorEx::SetEnabledButtons(int buttons) {
  // Masking drops bits that belong to no known button.
  enabled_ = buttons & nbAll;
  DataChanged();
}

void TDBNavigatorEx::SetDisabledButtons(int buttons) {
  disabled_ = buttons & nbAll;
  DataChanged();
}

void TDBNavigatorEx::SetVisibleButtons(int buttons) {
  visible_ = buttons & nbAll;
  for (auto& [bit, button] : buttons_) button->setVisible(visible_ & bit);
}

qlonglong TDBNavigatorEx::DataSetHandle() const {
  // Acquired only when asked for and then cached, which is why handle_ is mutable. With no set the
  // result is 0.
  if (!handle_ && dataSet_) handle_ = ObjectHandles::Acquire(Ref<IInterface>(dataSet_));
  return handle_;
}

void TDBNavigatorEx::SetDataSetHandle(qlonglong handle) {
  // The handle is resolved before SetDataSet releases the old one, so passing the navigator's own
  // current handle still finds the set. Zero unlinks.
  SetDataSet(handle ? ObjectHandles::ResolveAs<TStaticSet>(handle) : nullptr);
}

bool TDBNavigatorEx::ButtonEnabled(int button) const {
  // A disabled bit wins over an enabled one, and a hidden button counts as refused even when Press
  // is called from code.
  if (!isEnabled() || !(enabled_ & button) || (disabled_ & button) || !(visible_ & button))
    return false;
  if (!dataSet_ || !dataSet_->Active()) return false;
  const bool browsing = dataSet_->State() == dsBrowse;
  const bool editing = dataSet_->State() == dsEdit || dataSet_->State() == dsInsert;
  const bool empty = dataSet_->IsEmpty();
  switch (button) {
    case nbFirst:
    case nbPrior:
      // With 5 records, record 1 refuses first and prior but allows next and last; record 5 does
      // the reverse. With a single record all four are refused.
      return browsing && !empty && dataSet_->RecNo() > 1;
    case nbNext:
    case nbLast:
      return browsing && !empty && dataSet_->RecNo() < dataSet_->RecordCount();
    case nbInsert:
      return !editing;
    case nbDelete:
    case nbEdit:
      return browsing && !empty;
    case nbPost:
    case nbCancel:
      return editing;
    case nbRefresh:
      return browsing;
    default:
      return false;
  }
}

QToolButton* TDBNavigatorEx::Button(int button) const {
  for (auto& [bit, b] : buttons_)
    if (bit == button) return b;
  return nullptr;
}

void TDBNavigatorEx::Press(int button) {
  if (!ButtonEnabled(button)) return;
  bool allow = true;
  if (BeforeAction) BeforeAction(this, button, allow);
  // A refusal skips OnClick as well as the action.
  if (!allow) return;
  try {
    switch (button) {
      case nbFirst:
        dataSet_->First();
        break;
      case nbPrior:
        dataSet_->Prior();
        break;
      case nbNext:
        dataSet_->Next();
        break;
      case nbLast:
        dataSet_->Last();
        break;
      case nbInsert:
        dataSet_->Insert();
        break;
      case nbDelete:
        dataSet_->Delete();
        break;
      case nbEdit:
        dataSet_->Edit();
        break;
      case nbPost:
        dataSet_->Post();
        break;
      case nbCancel:
        dataSet_->Cancel();
        break;
      default:
        break;
    }
  } catch (const std::exception& error) {
    // The error is shown here and goes no further, so the buttons are still refreshed and OnClick
    // still fires after a failed action.
    Ucontrolclasses::ShowException(error);
  }
  DataChanged();
  if (OnClick) OnClick(this, button);
}

void TDBNavigatorEx::DataChanged() {
  for (auto& [bit, button] : buttons_) button->setEnabled(ButtonEnabled(bit));
}

Ref<IDBNavigator> TDBNavigatorEx::Face() {
  return MakeRef<TNavigatorFace>(this);
}

// ---- TGridToolButton ---------------------------------------------------------------------------

namespace {
QIcon Crystal(bool lit) {
  QPixmap picture(12, 12);
  // A new pixmap has undefined contents, so it is cleared before the circle is drawn.
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(lit ? QColor(220, 30, 30) : QColor(160, 160, 160));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(1, 1, 10, 10);
  return QIcon(picture);
}
}  // namespace

TGridToolButton::TGridToolButton(QWidget* parent) : QToolButton(parent) {
  setIcon(Crystal(false));
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  connect(this, &QToolButton::clicked, this, [this] { Execute(); });
}

TGridToolButton::~TGridToolButton() {
  ObjectHandles::Release(handle_);
}

void TGridToolButton::SetCoolGrid(TCoolGrid* grid) {
  grid_ = grid;
  ShowImage();
}

qlonglong TGridToolButton::CoolGridAddress() const {
  return static_cast<qlonglong>(reinterpret_cast<intptr_t>(grid_.data()));
}

void TGridToolButton::SetCoolGridAddress(qlonglong address) {
  auto* object = reinterpret_cast<QObject*>(static_cast<intptr_t>(address));
  auto* grid = qobject_cast<TCoolGrid*>(object);
  // Address 0 gives a null object and passes, which unlinks the grid; a QObject of another class
  // is refused.
  if (object && !grid) throw EBaseException("TGridToolButton", "Нужен TCoolGrid", "SetCoolGrid");
  SetCoolGrid(grid);
}

void TGridToolButton::SetUpdatesPending(bool pending) {
  updatesPending_ = pending;
  // The icon is shared with ShowImage: whichever ran last decides the picture.
  setIcon(Crystal(pending));
}

std::vector<Ref<TStaticSet>> TGridToolButton::DataSets() const {
  if (!dataSets_.empty()) return dataSets_;
  if (grid_ && grid_->DataSet()) return {grid_->DataSet()};
  return {};
}

void TGridToolButton::SetDataSet(Ref<TStaticSet> dataSet) {
  ObjectHandles::Release(handle_);
  handle_ = 0;
  if (!dataSet) {
    // Null removes just the first linked set and the rest move up: A, B becomes B, while passing C
    // instead would give C, B.
    if (!dataSets_.empty()) dataSets_.erase(dataSets_.begin());
  } else if (dataSets_.empty()) {
    dataSets_.push_back(std::move(dataSet));
  } else {
    dataSets_.front() = std::move(dataSet);
  }
}

qlonglong TGridToolButton::DataSetHandle() const {
  // Covers linked sets alone: a set reached only through the grid gives 0 here, although DataSets
  // returns it.
  if (!handle_ && !dataSets_.empty())
    handle_ = ObjectHandles::Acquire(Ref<IInterface>(dataSets_.front()));
  return handle_;
}

void TGridToolButton::SetDataSetHandle(qlonglong handle) {
  SetDataSet(handle ? ObjectHandles::ResolveAs<TStaticSet>(handle) : nullptr);
}

void TGridToolButton::SetImageIndex(int index) {
  imageIndex_ = index;
  imageIndexSet_ = true;
  ShowImage();
}

void TGridToolButton::ShowImage() {
  // A button whose image index was never set keeps whatever picture it was given.
  if (!imageIndexSet_) return;
  // The parent grid is preferred to the linked one; with neither, or with no image list, the icon
  // is cleared.
  TCoolGrid* grid = qobject_cast<TCoolGrid*>(parentWidget());
  if (!grid) grid = grid_.data();
  TImageList* images = grid ? grid->ToolImages() : nullptr;
  setIcon(images ? images->Icon(imageIndex_) : QIcon());
}

void TGridToolButton::Execute() {
  Fire(OnClick);
  // Taken after OnClick, so sets linked by that handler are included. The copied references keep
  // the sets alive while later handlers run.
  std::vector<Ref<TStaticSet>> sets = DataSets();
  switch (toolKind_) {
    case tkSave:
    case tkApply: {
      Fire(toolKind_ == tkSave ? OnBeforeSave : OnBeforeApply);
      bool failed = false;
      try {
        for (const Ref<TStaticSet>& set : sets)
          if (set->State() == dsEdit || set->State() == dsInsert) set->Post();
      } catch (const std::exception& error) {
        // The first failing Post ends the loop. With three sets in edit and the second failing,
        // the first is already posted and the third stays in edit.
        failed = true;
        // The pending changes stay: saving again is possible after the error is mended.
        Fire(OnEmergencySave);
        Ucontrolclasses::ShowException(error);
      }
      if (!failed) SetUpdatesPending(false);
      // Fires on success and failure alike, once the crystal is settled, so a handler reads the
      // final UpdatesPending.
      if (OnAfterSave) OnAfterSave(this, failed);
      break;
    }
    case tkCancel:
      Fire(OnBeforeCancel);
      for (const Ref<TStaticSet>& set : sets)
        if (set->State() == dsEdit || set->State() == dsInsert) set->Cancel();
      SetUpdatesPending(false);
      Fire(OnAfterCancel);
      break;
    case tkRotation:
      // Flips the linked grid's present mode, so a second click restores it; without a linked grid
      // nothing happens.
      if (TCoolGrid* grid = CoolGrid()) grid->SetPlaneView(!grid->PlaneView());
      break;
    case tkEditing:
      if (TCoolGrid* grid = CoolGrid()) grid->SetReadOnly(!grid->ReadOnly());
      break;
    default:
      break;
  }
}
