#include "platform/ui/ParamsInspector.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSpinBox>
#include <QToolButton>
#include <algorithm>
#include <limits>
#include <unordered_set>

#include "platform/core/CoreBase.h"
#include "platform/core/Text.h"
#include "platform/ui/UiStartup.h"

namespace Uparamsinspector {

const std::vector<std::string>& CheckStateNames() {
  static const std::vector<std::string> names = {"mcsUnchecked",  "mcsChecked",    "mcsLeftArrow",
                                                 "mcsUpArrow",    "mcsHorizontal", "mcsVertical",
                                                 "mcsRightArrow", "mcsDownArrow",  "mcsBullet",
                                                 "mcsRequired",   "mcsCancel"};
  return names;
}

}  // namespace Uparamsinspector

namespace P = Uparamsinspector;

namespace {

// Handlers run inside Qt's event handling: an error is shown, not thrown through it.
template <class F>
void Guarded(F&& f) {
  try {
    f();
  } catch (const std::exception& error) {
    Ucontrolclasses::ShowException(error);
  }
}

//! The tree item of a row: it follows the row, which may go first.
class TRowItem : public QTreeWidgetItem {
 public:
  explicit TRowItem(TParamsProperty* row) : row_(row) {}
  TParamsProperty* Row() const { return row_.data(); }

 private:
  QPointer<TParamsProperty> row_;
};

TParamsProperty* RowOf(QTreeWidgetItem* item) {
  auto* rowItem = dynamic_cast<TRowItem*>(item);
  return rowItem ? rowItem->Row() : nullptr;
}

//! The sign shown for a check state beyond checked and unchecked.
QString StateSign(int state) {
  static const char* const signs[] = {"", "", "←", "↑", "—", "|", "→", "↓", "•", "*", "×"};
  return state >= 2 && state <= P::mcsCancel ? QString::fromUtf8(signs[state]) : QString();
}

//! Tells the inspector when the user clicks into an editor.
class TEditorClickFilter : public QObject {
 public:
  TEditorClickFilter(QObject* parent, std::function<void()> onClick)
      : QObject(parent), onClick_(std::move(onClick)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) onClick_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> onClick_;
};

//! The drop-down of a row's value list: the row's drop-down handler may fill the list first.
class TPickListCombo : public QComboBox {
 public:
  TPickListCombo(QWidget* parent, TParamsProperty* row) : QComboBox(parent), row_(row) {}
  void showPopup() override {
    Refill();
    QComboBox::showPopup();
  }
  //! The row's drop-down handler fills the list, then the items are read again.
  void Refill() {
    if (TParamsProperty* row = row_.data()) {
      if (row->OnDropDown) Guarded([&] { row->OnDropDown(row, row->PickList()); });
      if ((row = row_.data())) Reload(row);
    }
  }
  void Reload(TParamsProperty* row) {
    const QString text = currentText();
    QSignalBlocker block(this);
    clear();
    for (const std::string& item : row->ShownPickList()) addItem(Ucontrolclasses::FromUtf8(item));
    setCurrentIndex(findText(text));
    setEditText(text);
  }

 private:
  QPointer<TParamsProperty> row_;
};

}  // namespace

// ---- TParamsProperty ----------------------------------------------------------------------------

namespace {
//! The rows alive now: a number is taken for a row only when it is one of them.
std::unordered_set<const TParamsProperty*>& LiveRows() {
  static std::unordered_set<const TParamsProperty*> rows;
  return rows;
}
}  // namespace

TParamsProperty::TParamsProperty(TParamsObjectInspector* inspector) {
  LiveRows().insert(this);
  if (inspector) inspector->Attach(this, inspector->Count());
}

TParamsProperty::~TParamsProperty() {
  LiveRows().erase(this);
  if (TParamsObjectInspector* inspector = inspector_.data()) inspector->Detach(this);
}

TParamsProperty* TParamsProperty::FromRef(intptr_t ref) {
  auto* row = reinterpret_cast<const TParamsProperty*>(ref);
  return LiveRows().count(row) ? const_cast<TParamsProperty*>(row) : nullptr;
}

void TParamsProperty::SetNameStyle(int style) {
  nameStyle_ = style;
  Show();
}

void TParamsProperty::SetCaption(const std::string& caption) {
  caption_ = caption;
  Show();
}

void TParamsProperty::SetTab(const std::string& tab) {
  const std::string old = tab_;
  tab_ = tab;
  if (TParamsObjectInspector* inspector = inspector_.data()) inspector->Reindex(this, old);
}

std::string TParamsProperty::GetValue() {
  std::string text = value_;
  if (OnGetValue) OnGetValue(this, text);
  return text;
}

void TParamsProperty::SetValue(const std::string& value) {
  std::string text = value;
  if (OnSetValue) OnSetValue(this, text);
  value_ = text;
  Show();
}

void TParamsProperty::SetLevel(int level) {
  if (level == level_) return;
  level_ = std::max(0, level);
  if (TParamsObjectInspector* inspector = inspector_.data()) inspector->Restructure();
}

std::vector<std::string> TParamsProperty::PickListTexts() const {
  std::vector<std::string> texts;
  texts.reserve(static_cast<size_t>(pickList_->Size()));
  for (int i = 0; i < pickList_->Size(); ++i) {
    const Ref<IInterface> item = pickList_->Get(i);
    if (Ref<IStringValue> text = Supports<IStringValue>(item))
      texts.push_back(text->GetValue());
    else if (Ref<IObject> object = Supports<IObject>(item))
      texts.push_back(object->ToString());
    else
      texts.emplace_back();
  }
  return texts;
}

std::vector<std::string> TParamsProperty::ShownPickList() const {
  std::vector<std::string> texts = PickListTexts();
  if (options_ & P::Bit(P::poPickListNames))
    for (std::string& text : texts) {
      std::string name, value;
      if (Text::SplitNameValue(text, name, value)) text = name;
    }
  return texts;
}

void TParamsProperty::SetPickListTexts(const std::vector<std::string>& texts) {
  pickList_->Clear();
  for (const std::string& text : texts)
    pickList_->Add(Ref<IInterface>(MakeRef<TStringValue>(text)));
}

int TParamsProperty::Position() const {
  TParamsObjectInspector* inspector = inspector_.data();
  return inspector ? inspector->IndexOf(this) : -1;
}

void TParamsProperty::SetPosition(int position) {
  TParamsObjectInspector* inspector = inspector_.data();
  if (!inspector) return;
  auto& rows = inspector->rows_;
  const int from = inspector->IndexOf(this);
  const int to = std::clamp(position, 0, static_cast<int>(rows.size()) - 1);
  if (from < 0 || from == to) return;
  rows.erase(rows.begin() + from);
  rows.insert(rows.begin() + to, this);
  // Only the rows between the two places changed their positions (IndexOf left them valid).
  for (int i = std::min(from, to); i <= std::max(from, to); ++i)
    rows[static_cast<size_t>(i)]->index_ = i;
  inspector->Restructure();
}

void TParamsProperty::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Show();
}

bool TParamsProperty::GetChecked() {
  bool mark = checked_;
  if (OnGetChecked) OnGetChecked(this, mark);
  return mark;
}

void TParamsProperty::SetChecked(bool checked) {
  checked_ = checked;
  if (OnSetChecked) OnSetChecked(this, checked);
  Show();
}

int TParamsProperty::GetCheckState() {
  int state = checkState_;
  if (OnGetCheckState) OnGetCheckState(this, state);
  return state;
}

void TParamsProperty::SetCheckState(int state) {
  checkState_ = state;
  if (OnSetCheckState) OnSetCheckState(this, state);
  Show();
}

void TParamsProperty::SetCollapsed(bool collapsed) {
  if (collapsed == collapsed_) return;
  if (OnCollapseExpand) OnCollapseExpand(this, 1);
  collapsed_ = collapsed;
  Show();
  if (OnCollapseExpand) OnCollapseExpand(this, 2);
}

void TParamsProperty::SetEditMask(const std::string& mask) {
  editMask_ = mask;
}

void TParamsProperty::SetEditStyle(P::TEditorButtonStyles style) {
  editStyle_ = style;
  Show();
}

void TParamsProperty::SetOptions(P::TPropOptions options) {
  options_ = options;
  Show();
}

void TParamsProperty::SetReadOnly(bool readOnly) {
  readOnly_ = readOnly;
}

void TParamsProperty::SetValueType(int type) {
  valueType_ = type;
}

bool TParamsProperty::HasChildren() const {
  TParamsObjectInspector* inspector = inspector_.data();
  if (!inspector) return false;
  const int index = inspector->IndexOf(this);
  return index >= 0 && index + 1 < inspector->Count() &&
         inspector->Property(index + 1)->Level() > level_;
}

void TParamsProperty::Show() {
  TParamsObjectInspector* inspector = inspector_.data();
  if (!inspector || !item_) return;
  if (inspector->updating_) {
    // Shown with the others when the updates end.
    inspector->showPending_ = true;
    return;
  }
  const bool was = inspector->showing_;
  inspector->showing_ = true;
  struct TRestore {
    TParamsObjectInspector* Inspector;
    bool Was;
    ~TRestore() { Inspector->showing_ = Was; }
  } restore{inspector, was};
  item_->setText(0, Ucontrolclasses::FromUtf8(caption_));
  QFont font = inspector->font();
  font.setBold(nameStyle_ == nsBold || nameStyle_ == nsBoldItalic);
  font.setItalic(nameStyle_ == nsBoldItalic);
  font.setUnderline(nameStyle_ == nsUnderlinedBlue);
  item_->setFont(0, font);
  if (nameStyle_ == nsUnderlinedBlue)
    item_->setForeground(0, QBrush(Qt::blue));
  else
    item_->setData(0, Qt::ForegroundRole, QVariant());
  Qt::ItemFlags flags = Qt::ItemIsSelectable;
  if (enabled_) flags |= Qt::ItemIsEnabled;
  const bool markable = options_ & P::Bit(P::poMarkable);
  const bool checkBox = editStyle_ & P::Bit(P::ebsCheck);
  if (markable || checkBox) flags |= Qt::ItemIsUserCheckable;
  item_->setFlags(flags);
  if (markable)
    item_->setCheckState(0, GetChecked() ? Qt::Checked : Qt::Unchecked);
  else
    item_->setData(0, Qt::CheckStateRole, QVariant());
  if (checkBox) {
    const int state = GetCheckState();
    item_->setCheckState(1, state == P::mcsUnchecked ? Qt::Unchecked
                            : state == P::mcsChecked ? Qt::Checked
                                                     : Qt::PartiallyChecked);
    item_->setText(1, StateSign(state));
  } else {
    item_->setData(1, Qt::CheckStateRole, QVariant());
    const QString shown = Ucontrolclasses::FromUtf8(GetValue());
    item_->setText(1, shown);
    // The row's open editor covers the text: a value set from outside it (a choice made through
    // the row's button) shows there too.
    if (inspector->editorRow_.data() == this && inspector->editor_)
      if (auto* edit = inspector->editor_->findChild<QLineEdit*>();
          edit && !qobject_cast<QDateEdit*>(edit->parentWidget()) && edit->text() != shown)
        edit->setText(shown);
  }
  const auto policy = HasChildren() ? QTreeWidgetItem::ShowIndicator
                                    : QTreeWidgetItem::DontShowIndicatorWhenChildless;
  if (item_->childIndicatorPolicy() != policy) {
    item_->setChildIndicatorPolicy(policy);
    // The tree view keeps whether an item has children until it lays its items out again.
    if (item_->treeWidget()) inspector->scheduleDelayedItemsLayout();
  }
  if (item_->treeWidget() && item_->isExpanded() == collapsed_) item_->setExpanded(!collapsed_);
}

// ---- TParamsPropertyEx
// ----------------------------------------------------------------------------

void TParamsPropertyEx::SetHasSubParams(bool on) {
  hasSubParams_ = on;
  Show();
}

bool TParamsPropertyEx::HasChildren() const {
  return TParamsProperty::HasChildren() || hasSubParams_;
}

// ---- TParamsObjectInspector ---------------------------------------------------------------------

TParamsObjectInspector::TParamsObjectInspector(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(2);
  setHeaderHidden(true);
  setRootIsDecorated(true);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  header()->setStretchLastSection(true);
  setColumnWidth(0, 150);
  connect(this, &QTreeWidget::itemChanged, this,
          [this](QTreeWidgetItem* item, int column) { OnItemChanged(item, column); });
  connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
    if (showing_) return;
    if (TParamsProperty* row = RowOf(item)) Guarded([&] { row->SetCollapsed(false); });
  });
  connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
    if (showing_) return;
    if (TParamsProperty* row = RowOf(item)) Guarded([&] { row->SetCollapsed(true); });
  });
  connect(this, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
            if (showing_) return;
            CommitEditor();
            TParamsProperty* row = RowOf(current);
            if (!row) {
              DropEditor();
              return;
            }
            if (OnActivateRow)
              Guarded([&] { OnActivateRow(row); });
            else
              FocusEditor(row);
          });
}

TParamsObjectInspector::~TParamsObjectInspector() {
  // The editor is dropped while this is still an inspector.
  DropEditor();
  // The rows end after the tree (as children of this object): they must not reach it then.
  for (TParamsProperty* row : rows_) {
    row->inspector_ = nullptr;
    row->item_ = nullptr;
  }
  rows_.clear();
  byTab_.clear();
}

TParamsProperty* TParamsObjectInspector::CreateRow() {
  return new TParamsProperty(nullptr);
}

TParamsProperty* TParamsObjectInspector::AddProperty() {
  return InsertProperty(Count());
}

TParamsProperty* TParamsObjectInspector::InsertProperty(int position) {
  TParamsProperty* row = CreateRow();
  Attach(row, std::clamp(position, 0, Count()));
  return row;
}

TParamsProperty* TParamsObjectInspector::Property(int index) const {
  return index >= 0 && index < Count() ? rows_[static_cast<size_t>(index)] : nullptr;
}

TParamsProperty* TParamsObjectInspector::FindProperty(const std::string& tab) const {
  auto it = byTab_.find(Text::FoldCase(tab));
  if (it == byTab_.end() || it->second.empty()) return nullptr;
  if (it->second.size() == 1) return it->second.front();
  TParamsProperty* first = nullptr;
  int best = Count();
  for (TParamsProperty* row : it->second)
    if (int index = IndexOf(row); index >= 0 && index < best) {
      best = index;
      first = row;
    }
  return first;
}

int TParamsObjectInspector::IndexOf(const QObject* row) const {
  const auto* property = qobject_cast<const TParamsProperty*>(row);
  if (!property || property->inspector_.data() != this) return -1;
  if (!positionsValid_) {
    for (size_t i = 0; i < rows_.size(); ++i) rows_[i]->index_ = static_cast<int>(i);
    positionsValid_ = true;
  }
  return property->index_;
}

void TParamsObjectInspector::ClearProperties() {
  BeginUpdate();
  while (!rows_.empty()) delete rows_.back();
  EndUpdate();
}

void TParamsObjectInspector::BeginUpdate() {
  if (updating_++ == 0) setUpdatesEnabled(false);
}

void TParamsObjectInspector::EndUpdate() {
  if (updating_ == 0) return;
  if (--updating_ > 0) return;
  if (dirty_)
    Relayout();
  else if (showPending_)
    RefreshRows();
  showPending_ = false;
  setUpdatesEnabled(true);
}

void TParamsObjectInspector::SetReadOnly(bool on) {
  readOnly_ = on;
  UpdateEditor(true);
}

int TParamsObjectInspector::SplitSize() const {
  return columnWidth(0);
}

void TParamsObjectInspector::SetSplitSize(int width) {
  setColumnWidth(0, std::max(0, width));
}

TParamsProperty* TParamsObjectInspector::Current() const {
  return RowOf(currentItem());
}

void TParamsObjectInspector::SetCurrent(TParamsProperty* row) {
  if (row && IndexOf(row) < 0) return;
  setCurrentItem(row ? row->item_ : nullptr);
}

void TParamsObjectInspector::FocusEditor(TParamsProperty* row) {
  if (!row || IndexOf(row) < 0) return;
  if (Current() != row) {
    const bool was = showing_;
    showing_ = true;
    setCurrentItem(row->item_);
    showing_ = was;
  }
  if (editorRow_ != row || !editor_) UpdateEditor(false);
  if (QWidget* editor = editor_.data()) {
    auto* edit = editor->findChild<QLineEdit*>();
    (edit ? static_cast<QWidget*>(edit) : editor)->setFocus();
  }
}

void TParamsObjectInspector::UpdateEditor(bool keepText) {
  QString typed;
  if (keepText && editor_)
    if (auto* edit = editor_->findChild<QLineEdit*>()) typed = edit->text();
  DropEditor();
  TParamsProperty* row = Current();
  if (!row || !row->item_ || readOnly_ || !row->Enabled()) return;
  const P::TEditorButtonStyles style = row->EditStyle();
  const bool pick = style & P::Bit(P::ebsPickList);
  // A read-only row with a value list is chosen from the list only; without one it has no editor.
  if (row->ReadOnly() && !pick) return;
  if ((style & P::Bit(P::ebsCheck)) && !pick) return;  // the check box in the row is its editor
  auto* host = new QWidget;
  auto* layout = new QHBoxLayout(host);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  QLineEdit* edit = nullptr;
  const QString text = keepText && !typed.isNull() ? typed : row->item_->text(1);
  if (pick) {
    auto* combo = new TPickListCombo(host, row);
    combo->setEditable(!row->ReadOnly());
    combo->Refill();
    if (row->ReadOnly()) {
      combo->setCurrentIndex(combo->findText(text));
      QPointer<TParamsProperty> guarded(row);
      connect(combo, qOverload<int>(&QComboBox::activated), this, [this, guarded](int index) {
        if (TParamsProperty* r = guarded.data()) Guarded([&] { CloseUp(r, index); });
      });
      layout->addWidget(combo);
      editor_ = host;
      editorRow_ = row;
      setItemWidget(row->item_, 1, host);
      return;
    }
    combo->setEditText(text);
    edit = combo->lineEdit();
    QPointer<TParamsProperty> guarded(row);
    connect(combo, qOverload<int>(&QComboBox::activated), this, [this, guarded](int index) {
      if (TParamsProperty* r = guarded.data()) Guarded([&] { CloseUp(r, index); });
    });
    layout->addWidget(combo);
  } else if (row->ValueType() == P::ptDate || (style & P::Bit(P::ebsCalendar))) {
    // A date: typed or picked from the calendar that drops down; the text is day.month.year.
    auto* date = new QDateEdit(host);
    date->setCalendarPopup(true);
    date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    const QDate shown = QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
    // No date yet: the earliest date, shown blank, stands for none.
    date->setMinimumDate(QDate(1900, 1, 1));
    date->setSpecialValueText(QStringLiteral(" "));
    date->setDate(shown.isValid() ? shown : date->minimumDate());
    edit = date->findChild<QLineEdit*>();
    connect(date, &QDateEdit::editingFinished, this, [this] { CommitEditor(); });
    layout->addWidget(date);
  } else if (style & P::Bit(P::ebsUpDown)) {
    // A whole number typed, or stepped by the arrows and the Up and Down keys. No value yet: the
    // lowest number, shown blank, stands for none.
    auto* spin = new QSpinBox(host);
    spin->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    spin->setSpecialValueText(QStringLiteral(" "));
    bool number = false;
    const int value = text.trimmed().toInt(&number);
    spin->setValue(number ? value : spin->minimum());
    edit = spin->findChild<QLineEdit*>();
    connect(spin, &QSpinBox::editingFinished, this, [this] { CommitEditor(); });
    layout->addWidget(spin);
  } else {
    edit = new QLineEdit(host);
    edit->setText(text);
    layout->addWidget(edit);
  }
  // A date or number editor checks what is typed itself.
  const bool own = qobject_cast<QAbstractSpinBox*>(edit->parentWidget()) != nullptr;
  if (!row->EditMask().empty() && !own)
    edit->setInputMask(Ucontrolclasses::FromUtf8(row->EditMask()));
  if (row->ValueType() == P::ptInteger && !own) edit->setValidator(new QIntValidator(edit));
  if (row->ValueType() == P::ptFloat && !own) edit->setValidator(new QDoubleValidator(edit));
  QPointer<TParamsProperty> guarded(row);
  edit->installEventFilter(new TEditorClickFilter(edit, [guarded] {
    if (TParamsProperty* r = guarded.data(); r && r->OnEditClick)
      Guarded([&] { r->OnEditClick(r); });
  }));
  connect(edit, &QLineEdit::editingFinished, this, [this] { CommitEditor(); });
  if (style & P::Bit(P::ebsEllipsis)) {
    auto* button = new QToolButton(host);
    button->setText(QStringLiteral("…"));
    connect(button, &QToolButton::clicked, this, [guarded] {
      if (TParamsProperty* r = guarded.data(); r && r->OnEdit) Guarded([&] { r->OnEdit(r); });
    });
    layout->addWidget(button);
  }
  editor_ = host;
  editorRow_ = row;
  setItemWidget(row->item_, 1, host);
}

void TParamsObjectInspector::CommitEditor() {
  TParamsProperty* row = editorRow_.data();
  QWidget* editor = editor_.data();
  if (!row || !editor || !row->item_) return;
  auto* edit = editor->findChild<QLineEdit*>();
  if (!edit) return;
  std::string text = Ucontrolclasses::ToUtf8(edit->text());
  if (auto* date = editor->findChild<QDateEdit*>(); date && date->date() == date->minimumDate())
    text.clear();
  if (auto* spin = editor->findChild<QSpinBox*>(); spin && spin->value() == spin->minimum())
    text.clear();
  if (text == row->StoredValue()) return;
  Guarded([&] { row->SetValue(text); });
}

void TParamsObjectInspector::DropEditor() {
  QWidget* editor = editor_.data();
  TParamsProperty* row = editorRow_.data();
  editor_.clear();
  editorRow_.clear();
  if (!editor) return;
  // The editor is freed later: what it says meanwhile (losing its focus as it ends) is not heard.
  for (QObject* part : editor->findChildren<QObject*>()) part->disconnect(this);
  editor->hide();
  if (row && row->item_ && row->item_->treeWidget() == this)
    removeItemWidget(row->item_, 1);
  else
    editor->deleteLater();
}

void TParamsObjectInspector::RefreshRows() {
  for (TParamsProperty* row : rows_) row->Show();
}

void TParamsObjectInspector::CloseUp(TParamsProperty* row, int index) {
  if (!row || IndexOf(row) < 0) return;
  bool handled = false;
  const Ref<IList> list = row->PickList();
  if (row->OnCloseUp) row->OnCloseUp(row, list, index, handled);
  if (handled || index < 0 || index >= list->Size()) return;
  const std::vector<std::string> texts = row->ShownPickList();
  row->SetValue(texts[static_cast<size_t>(index)]);
}

void TParamsObjectInspector::Attach(TParamsProperty* row, int position) {
  row->setParent(this);
  row->inspector_ = this;
  rows_.insert(rows_.begin() + position, row);
  if (position == Count() - 1 && positionsValid_)
    row->index_ = position;
  else
    Reorder();
  byTab_[Text::FoldCase(row->tab_)].push_back(row);
  row->item_ = new TRowItem(row);
  if (position == Count() - 1 && !updating_) {
    // Appended: under the nearest row before it of a lower level.
    QTreeWidgetItem* parent = invisibleRootItem();
    for (int i = position - 1; i >= 0; --i)
      if (rows_[static_cast<size_t>(i)]->level_ < row->level_) {
        parent = rows_[static_cast<size_t>(i)]->item_;
        break;
      }
    const bool was = showing_;
    showing_ = true;
    parent->addChild(row->item_);
    showing_ = was;
    row->Show();
    if (parent != invisibleRootItem())
      if (TParamsProperty* owner = RowOf(parent)) owner->Show();
    return;
  }
  Restructure();
}

void TParamsObjectInspector::Detach(TParamsProperty* row) {
  if (editorRow_ == row) DropEditor();
  rows_.erase(std::remove(rows_.begin(), rows_.end(), row), rows_.end());
  Reorder();
  auto it = byTab_.find(Text::FoldCase(row->tab_));
  if (it != byTab_.end()) {
    auto& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), row), list.end());
    if (list.empty()) byTab_.erase(it);
  }
  QTreeWidgetItem* item = row->item_;
  row->item_ = nullptr;
  row->inspector_ = nullptr;
  if (!item) return;
  const bool was = showing_;
  showing_ = true;
  const bool hadChildren = item->childCount() > 0;
  item->takeChildren();  // the rows below stay; they are placed again
  QTreeWidgetItem* parent = item->parent();
  delete item;
  showing_ = was;
  if (hadChildren)
    Restructure();
  else if (TParamsProperty* owner = RowOf(parent))
    owner->Show();
}

void TParamsObjectInspector::Reindex(TParamsProperty* row, const std::string& oldTab) {
  auto it = byTab_.find(Text::FoldCase(oldTab));
  if (it != byTab_.end()) {
    auto& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), row), list.end());
    if (list.empty()) byTab_.erase(it);
  }
  byTab_[Text::FoldCase(row->tab_)].push_back(row);
}

void TParamsObjectInspector::Restructure() {
  if (updating_) {
    dirty_ = true;
    return;
  }
  Relayout();
}

void TParamsObjectInspector::Relayout() {
  dirty_ = false;
  TParamsProperty* current = Current();
  const bool hadEditor = editor_ != nullptr;
  DropEditor();
  const bool was = showing_;
  showing_ = true;
  // Every item out of the tree, then back in position order under its parent row.
  std::function<void(QTreeWidgetItem*)> strip = [&](QTreeWidgetItem* item) {
    for (QTreeWidgetItem* child : item->takeChildren()) strip(child);
  };
  strip(invisibleRootItem());
  std::vector<TParamsProperty*> stack;
  for (TParamsProperty* row : rows_) {
    while (!stack.empty() && stack.back()->level_ >= row->level_) stack.pop_back();
    (stack.empty() ? invisibleRootItem() : stack.back()->item_)->addChild(row->item_);
    stack.push_back(row);
  }
  for (TParamsProperty* row : rows_) row->Show();
  if (current && current->item_) setCurrentItem(current->item_);
  showing_ = was;
  if (hadEditor && current) UpdateEditor(false);
}

void TParamsObjectInspector::OnItemChanged(QTreeWidgetItem* item, int column) {
  if (showing_) return;
  TParamsProperty* row = RowOf(item);
  if (!row) return;
  Guarded([&] {
    if (column == 0 && (row->Options() & P::Bit(P::poMarkable)))
      row->SetChecked(item->checkState(0) == Qt::Checked);
    else if (column == 1 && (row->EditStyle() & P::Bit(P::ebsCheck)))
      row->SetCheckState(item->checkState(1) == Qt::Checked ? P::mcsChecked : P::mcsUnchecked);
  });
}

// ---- TParamsObjectInspectorEx
// --------------------------------------------------------------------

TParamsProperty* TParamsObjectInspectorEx::CreateRow() {
  return new TParamsPropertyEx(nullptr);
}

// ---- Registration
// ---------------------------------------------------------------------------------

namespace Uparamsinspector {

namespace {
const std::vector<Ucontrolclasses::TControlClass>& Classes() {
  static const std::vector<Ucontrolclasses::TControlClass> classes = {
      {"TParamsObjectInspector", Ucontrolclasses::MakeControl<TParamsObjectInspector>},
      {"TParamsObjectInspectorEx", Ucontrolclasses::MakeControl<TParamsObjectInspectorEx>},
  };
  return classes;
}

const Uuistartup::TUiStartupRow kInspectorRow{{"Uparamsinspector::RegisterInspectorClasses",
                                               &RegisterInspectorClasses, &InspectorClassNames}};
}  // namespace

void RegisterInspectorClasses() {
  Ucontrolclasses::RegisterControlClasses(Classes());
}

std::vector<std::string> InspectorClassNames() {
  return Ucontrolclasses::ControlClassNames(Classes());
}

}  // namespace Uparamsinspector
