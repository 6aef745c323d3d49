/*
 * Shows the structure of live interface objects as a two-column tree and lets the user switch
 * events, open controller scripts and search. SetUserInterface stores weak references to the
 * roots; showing the form runs Rebuild, which locks the survivors, has structure_ turn them into
 * rows and makes one tree item per row. Items carry the row ID as node data, so RowOf leads from
 * an item back to its row, and the actions work on the row of the tree's current item. RunModal,
 * which shows a form and then restores the focus, also lives here.
 */
#include "designer/ui/ControlsListForm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QVBoxLayout>

#include "designer/ide/IdeControllers.h"
#include "layer-forms/UserInterfaces.h"
#include "platform/core/ParamValues.h"
#include "platform/events/Controller.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/CoolGrid.h"

using Ucontrolclasses::FromUtf8;
using Ucontrolclasses::ToUtf8;
using namespace Uinterfacestructure;

namespace {

//! The text colour of a node kind (platform colours).
TColor KindColor(int kind) {
  // Kinds without a case fall through to 0.
  switch (kind) {
    case nkController: return 8388608;
    case nkConnectionPoint:
    case nkLock: return 128;
    case nkLayer: return 255;
    case 12: return 16711680;
    case nkLockSchema: return 32896;
    case nkWorkflow: return 1073168;
    case nkAction: return 6299680;
    case nkTransition: return 2121824;
    default: return 0;
  }
}

template <class T>
T* Make(QWidget* parent, const char* name) {
  auto* control = new T(parent);
  control->setObjectName(name);
  return control;
}

TButton* Button(QWidget* parent, const char* name, const char* caption, const char* hint) {
  auto* button = Make<TButton>(parent, name);
  button->setText(FromUtf8(caption));
  if (hint) button->setToolTip(FromUtf8(hint));
  return button;
}

}  // namespace

TfControlsListForm::TfControlsListForm(QWidget* parent) : TForm(parent) {
  setObjectName("fControlsListForm");
  SetCaption(FromUtf8("Структура интерфейса"));
  SetPosition(poScreenCenter);
  resize(900, 640);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 0);
  auto* buttons = new QHBoxLayout;
  btnClose = Button(this, "btnClose", "Ок", "Закрыть");
  btnShowABLCode = Button(this, "btnShowABLCode", "ABL", "Редактировать ABL контроллер");
  btn3 = Button(this, "btn3", "Развернуть", "Развернуть всю структуру");
  btn2 = Button(this, "btn2", "Свернуть", "Свернуть всю структуру");
  edtSearch = Make<TEdit>(this, "edtSearch");
  edtSearch->setMinimumWidth(260);
  btnSearch = Button(this, "btnSearch", "Найти", "Найти далее");
  for (QWidget* w : std::initializer_list<QWidget*>{btnClose, btnShowABLCode, btn3, btn2})
    buttons->addWidget(w);
  buttons->addStretch(1);
  buttons->addWidget(edtSearch);
  buttons->addWidget(btnSearch);
  layout->addLayout(buttons);
  tree = Make<TTreeView>(this, "tree");
  tree->setColumnCount(2);
  tree->setHeaderLabels({FromUtf8("Значение"), FromUtf8("Имя")});
  tree->setContextMenuPolicy(Qt::CustomContextMenu);
  tree->setUniformRowHeights(true);
  layout->addWidget(tree, 1);
  sbStatus = Make<TStatusBar>(this, "sbStatus");
  sbStatus->SetPanelCount(3);
  layout->addWidget(sbStatus);

  pmExpandCollapseNode = new QMenu(this);
  pmExpandCollapseNode->setObjectName("pmExpandCollapseNode");
  ppmiLockUnlock = pmExpandCollapseNode->addAction(FromUtf8("Заблокировать событие"));
  ppmiExpand = pmExpandCollapseNode->addAction(FromUtf8("Развернуть узел"));
  ppmiCollapse = pmExpandCollapseNode->addAction(FromUtf8("Свернуть узел"));

  connect(btnClose, &QPushButton::clicked, this, [this] { SetModalResult(mrOK); });
  connect(btnShowABLCode, &QPushButton::clicked, this, [this] { ShowABLCode(); });
  connect(btn3, &QPushButton::clicked, this, [this] {
    tree->expandAll();
    FitColumns();
  });
  connect(btn2, &QPushButton::clicked, this, [this] { tree->collapseAll(); });
  connect(btnSearch, &QPushButton::clicked, this, [this] { Search(); });
  // Qt emits textEdited for typing but not for setText. Changed search text thus starts again at
  // the first row, while repeated clicks on btnSearch go on from the last hit.
  connect(edtSearch, &QLineEdit::textEdited, this, [this] { lastHit_ = nullptr; });
  connect(tree, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item, int) { ActivateItem(item); });
  connect(tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QTreeWidgetItem* item = tree->itemAt(at);
    if (!item) return;
    // The menu actions read the tree's current item, so the item under the mouse has to become
    // current before the menu opens. popup returns at once; the chosen action arrives later as a
    // signal.
    tree->setCurrentItem(item);
    PrepareMenu(item);
    pmExpandCollapseNode->popup(tree->viewport()->mapToGlobal(at));
  });
  // The columns fit what is shown: opened branches widen them (the tree scrolls sideways).
  tree->header()->setStretchLastSection(false);
  connect(tree, &QTreeWidget::itemExpanded, this, [this] { FitColumns(); });
  connect(ppmiLockUnlock, &QAction::triggered, this, [this] { LockUnlock(); });
  connect(ppmiExpand, &QAction::triggered, this, [this] {
    if (QTreeWidgetItem* item = tree->currentItem()) {
      item->setExpanded(true);
      // Opens the direct children as well; deeper levels keep the state they had.
      for (int i = 0; i < item->childCount(); ++i) item->child(i)->setExpanded(true);
    }
  });
  connect(ppmiCollapse, &QAction::triggered, this, [this] {
    if (QTreeWidgetItem* item = tree->currentItem()) item->setExpanded(false);
  });
}

void TfControlsListForm::SetUserInterface(const Ref<IList>& objects) {
  // A null list leaves roots_ empty, which clears what an earlier call had set.
  roots_.clear();
  for (int i = 0; objects && i < objects->Size(); ++i) roots_.emplace_back(objects->Get(i));
}

void TfControlsListForm::showEvent(QShowEvent* event) {
  // Runs ahead of the base class so that the tree already reflects the objects alive at this
  // showing.
  Rebuild();
  TForm::showEvent(event);
}

void TfControlsListForm::Rebuild() {
  auto roots = MakeRef<TArrayList>();
  // Lock gives an empty reference for an object that has been freed, and such a root is left out
  // of the tree.
  for (const WeakRef<IInterface>& root : roots_)
    if (Ref<IInterface> object = root.Lock()) roots->Add(object);
  structure_.Build(roots);
  // Gives up the strong references this list took for Build, so that the form's own hold on the
  // roots is again the weak one in roots_.
  roots = nullptr;
  tree->clear();
  // clear has just deleted the items, so the raw pointers kept in items_ and lastHit_ must go with
  // them; Search would otherwise read freed items.
  items_.clear();
  lastHit_ = nullptr;
  std::vector<std::pair<int, QTreeWidgetItem*>> made;
  // Looks up the item of a row number among those made so far. A parent therefore has to come
  // earlier in Rows() than its children: a row with ParentID 3 needs the pair numbered 3 to be in
  // the list already. When it is not found, the row is added with a null parent, like a root.
  auto find = [&](int id) -> QTreeWidgetItem* {
    for (auto& [number, item] : made)
      if (number == id) return item;
    return nullptr;
  };
  for (const TStructureRow& row : structure_.Rows()) {
    QTreeWidgetItem* parent = row.ParentID >= 0 ? find(row.ParentID) : nullptr;
    QTreeWidgetItem* item = tree->AddNode(parent, FromUtf8(row.Value), row.ID);
    item->setText(1, FromUtf8(row.Name));
    made.emplace_back(row.ID, item);
    // Kept in row order, which is the order Search walks through.
    items_.push_back(item);
    Paint(item);
  }
  // Expanded to the first level.
  if (tree->topLevelItemCount() > 0) tree->topLevelItem(0)->setExpanded(true);
  FitColumns();
  ShowStatus();
}

void TfControlsListForm::FitColumns() {
  tree->resizeColumnToContents(0);
  tree->resizeColumnToContents(1);
}

const TStructureRow* TfControlsListForm::RowOf(const QTreeWidgetItem* item) const {
  // The node data is the row ID that Rebuild passed to AddNode, so it is looked up by number and
  // not used as a position in Rows().
  return item ? structure_.Row(static_cast<int>(TTreeView::NodeData(item))) : nullptr;
}

QTreeWidgetItem* TfControlsListForm::ItemOf(int id) const {
  for (QTreeWidgetItem* item : items_)
    if (TTreeView::NodeData(item) == id) return item;
  return nullptr;
}

void TfControlsListForm::Paint(QTreeWidgetItem* item) {
  const TStructureRow* row = RowOf(item);
  if (!row) return;
  QFont font = tree->font();
  font.setBold(row->Kind > 9 || row->Locked == 1);
  const QColor colour = ColorOf(KindColor(row->Kind));
  for (int column = 0; column < 2; ++column) {
    item->setFont(column, font);
    item->setForeground(column, colour);
  }
  // Text and hint are read from the row again because LockUnlock repaints an item after its event
  // was switched, when both may have changed.
  item->setText(0, FromUtf8(row->Value));
  const std::string hint = structure_.Hint(row->ID);
  item->setToolTip(0, FromUtf8(hint));
  item->setToolTip(1, FromUtf8(hint));
}

void TfControlsListForm::ShowStatus() {
  const std::vector<std::string> texts = structure_.StatusTexts();
  for (int i = 0; i < 3; ++i)
    if (auto* panel = sbStatus->Panel(i)) {
      // The index is not checked, so StatusTexts has to give at least three texts. The panel is
      // made as wide as its text plus 24 pixels: a text 100 pixels wide gets a panel of 124.
      panel->setText(FromUtf8(texts[static_cast<size_t>(i)]));
      panel->SetWidth(panel->fontMetrics().horizontalAdvance(panel->text()) + 24);
    }
}

void TfControlsListForm::ActivateItem(QTreeWidgetItem* item) {
  const TStructureRow* row = RowOf(item);
  if (!row) return;
  // A connection point is switched. Any other kind goes to ShowABLCode, where an exception from
  // the structure, for instance about a row that has no script to open, reaches the user as a
  // message.
  if (row->Kind == nkConnectionPoint) {
    tree->setCurrentItem(item);
    LockUnlock();
    return;
  }
  tree->setCurrentItem(item);
  ShowABLCode();
}

void TfControlsListForm::LockUnlock() {
  QTreeWidgetItem* item = tree->currentItem();
  const TStructureRow* row = RowOf(item);
  if (!row) return;
  try {
    // The row pointer is not used after this call; Paint and ShowStatus ask the structure afresh.
    // If the toggle throws, its text is shown and the item keeps its look.
    structure_.ToggleEvent(row->ID);
  } catch (const std::exception& e) {
    Umodalhost::ShowMessage(e.what());
    return;
  }
  Paint(item);
  ShowStatus();
}

void TfControlsListForm::ShowABLCode() {
  const TStructureRow* row = RowOf(tree->currentItem());
  if (!row) return;
  try {
    // Finding the name stands inside the try block as well, so a failure there is reported in the
    // same way as one from the controller.
    const std::string name = structure_.ControllerNameOf(row->ID);
    Ucontrollersitf::CreateController(TEditABLController::RegisteredName)
        ->Perform(TParamValues::Create({{"ИмяКонтроллера", Variant(name)}}));
  } catch (const std::exception& e) {
    Umodalhost::ShowMessage(e.what());
  }
}

void TfControlsListForm::Search() {
  const QString text = edtSearch->text();
  if (text.isEmpty()) return;
  tree->expandAll();
  size_t from = 0;
  // Goes on one past the previous hit. With matches at positions 2 and 5, successive searches
  // select 2, then 5, then find nothing and leave the selection alone, and the fourth selects 2
  // again, because a miss clears lastHit_. Just the first column is compared, without regard to
  // case.
  if (lastHit_)
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i] == lastHit_) from = i + 1;
  for (size_t i = from; i < items_.size(); ++i)
    if (items_[i]->text(0).contains(text, Qt::CaseInsensitive)) {
      lastHit_ = items_[i];
      tree->setCurrentItem(lastHit_);
      tree->scrollToItem(lastHit_);
      return;
    }
  lastHit_ = nullptr;
}

void TfControlsListForm::PrepareMenu(QTreeWidgetItem* item) {
  const TStructureRow* row = RowOf(item);
  // The caption names what a click will do, not the present state: a row with Locked equal to 1
  // offers to unlock. For other kinds, or an item without a row, the action is hidden.
  const bool event = row && row->Kind == nkConnectionPoint;
  ppmiLockUnlock->setVisible(event);
  if (event)
    ppmiLockUnlock->setText(
        FromUtf8(row->Locked == 1 ? "Разблокировать событие" : "Заблокировать событие"));
}

// ---- Registration ------------------------------------------------------------------------------

namespace Udeveloperforms {
int RunModal(TForm& form) {
  // A guarded pointer, because the focused control may be destroyed while the modal form runs; the
  // focus is then left as it is.
  QPointer<QWidget> focused = QApplication::focusWidget();
  const int result = form.ShowModal();
  if (focused) focused->setFocus();
  return result;
}
}  // namespace Udeveloperforms

namespace {
// The Qt-free face of the form, made by class name: it owns its form.
class TControlsListFace : public TInterfacedObject, public IControlsListForm {
 public:
  TControlsListFace() : form_(new TfControlsListForm) {}
  ~TControlsListFace() override { delete form_.data(); }
  void SetObjects(const Ref<IList>& objects) override {
    if (form_) form_->SetUserInterface(objects);
  }
  int ShowModal() override { return form_ ? Udeveloperforms::RunModal(*form_) : mrCancel; }

 private:
  // Becomes null when the form is destroyed from outside; SetObjects is then ignored and ShowModal
  // answers mrCancel.
  QPointer<TfControlsListForm> form_;
};
}  // namespace

namespace Ucontrolslistform {
void Register() {
  Ucontrolclasses::RegisterControlClass(Uuserinterfaces::kControlsListFormClass,
                                        &Ucontrolclasses::MakeControl<TfControlsListForm>);
  // The factory makes a new face, and with it a new form, on each call. The step through
  // IControlsListForm settles which base of the face the IInterface reference is taken from.
  Umodalhost::RegisterDialogClass(Uuserinterfaces::kControlsListFormClass, [] {
    return Ref<IInterface>(Ref<IControlsListForm>(MakeRef<TControlsListFace>()));
  });
}
}  // namespace Ucontrolslistform
