/*
 * Shows a conditional-group formula as a tree of clickable labels and small edits and lets the
 * user change it. The tree lives in manager_, and controls_ maps each node number to its widgets.
 * Commands change the tree first and then call Sync, which lays it out, makes widgets for new
 * nodes, moves the existing ones and drops those whose node is gone. Callbacks into the form hold
 * node numbers instead of node pointers and look the node up when they run, because an event may
 * remove it. The tree is read at the first show and written back to text after OK.
 */
#include "designer/formulas/ui/GroupFormulaForm.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QVBoxLayout>
#include <set>

#include "designer/formulas/GroupFormulaDialog.h"
#include "platform/core/Text.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/UiStartup.h"

using Ucontrolclasses::FromUtf8;
using Ucontrolclasses::ToUtf8;
using namespace Uconventionalgroup;

namespace {

//! A colour given as the platform's number (blue, green, red from the high byte down).
QColor Bgr(int color) {
  // The low byte is red, the reverse of Qt's usual order. 12124674 is 0xB90202, which gives red 2,
  // green 2 and blue 185, a dark blue.
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}
const QColor kWordColor = Bgr(12124674);
const QColor kPointedColor = Bgr(13788160);
const QColor kPointedWordColor = Bgr(183);
const QColor kBracketColor = Bgr(255);

//! "Courier New", else the system's fixed font, sized to the 7-pixel cells.
QFont CellFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setFamilies({"Courier New", font.family()});
  // Set in pixels and not in points, so the letters keep fitting the cells whatever the screen's
  // resolution.
  font.setPixelSize(11);
  return font;
}

// Changes one role in a copy of the control's palette, so a box keeps its background when only its
// text colour changes.
void Paint(QWidget& control, QPalette::ColorRole role, const QColor& color) {
  QPalette palette = control.palette();
  palette.setColor(role, color);
  control.setPalette(palette);
}

//! The edit's own margin before its text, in pixels.
constexpr int kEditMargin = 3;

// Runs parallel to kWords and to TNodeControls::Words, all indexed by the same number. Tags 1 to 3
// less one give the branch in WordClicked; tags from 5 up are the brackets.
constexpr int kTags[5] = {1, 2, 3, 5, 6};
constexpr const char* kWords[5] = {"IF", "THEN", "ELSE", "(", ")"};

}  // namespace

// ---- TLeaveEnterLabel, TLeaveEnterEdit ---------------------------------------------------------

void TLeaveEnterLabel::enterEvent(QEnterEvent* event) {
  TLabel::enterEvent(event);
  if (OnMouseEnter) OnMouseEnter();
}

void TLeaveEnterLabel::leaveEvent(QEvent* event) {
  TLabel::leaveEvent(event);
  if (OnMouseLeave) OnMouseLeave();
}

void TLeaveEnterLabel::mousePressEvent(QMouseEvent* event) {
  // Accepted and not passed to the base class, so the press does not travel on to the form.
  event->accept();
  if (OnMouseDown) OnMouseDown(event->button());
}

TLeaveEnterEdit::TLeaveEnterEdit(QWidget* parent) : TEdit(parent) {
  setFrame(false);
  setTextMargins(0, 0, 0, 0);
  setContentsMargins(0, 0, 0, 0);
  setCursor(Qt::IBeamCursor);
}

void TLeaveEnterEdit::enterEvent(QEnterEvent* event) {
  TEdit::enterEvent(event);
  if (OnMouseEnter) OnMouseEnter();
}

void TLeaveEnterEdit::leaveEvent(QEvent* event) {
  TEdit::leaveEvent(event);
  if (OnMouseLeave) OnMouseLeave();
}

void TLeaveEnterEdit::focusOutEvent(QFocusEvent* event) {
  TEdit::focusOutEvent(event);
  // A menu shown over the box is no leaving of it.
  if (event->reason() != Qt::PopupFocusReason && OnExit) OnExit();
}

void TLeaveEnterEdit::contextMenuEvent(QContextMenuEvent* event) {
  // The base class is not called, so the line edit's standard menu does not appear in place of the
  // part's own.
  event->accept();
  if (OnRightClick) OnRightClick();
}

// ---- TfGroupFormula ----------------------------------------------------------------------------

TfGroupFormula::TfGroupFormula(QWidget* parent) : TForm(parent) {
  setObjectName("fGroupFormula");
  SetCaption(FromUtf8("Редактор формул условной группировки"));
  SetPosition(poScreenCenter);
  resize(640, 360);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  tbMain = new TToolBar(this);
  tbMain->setObjectName("tbMain");
  const auto button = [&](const char* name, const char* caption, std::function<void()> click) {
    auto* b = new TToolButton(tbMain);
    b->setObjectName(name);
    b->setText(FromUtf8(caption));
    b->OnClick = [click = std::move(click)](QObject*) { click(); };
    tbMain->addWidget(b);
    return b;
  };
  tbClear = button("tbClear", "Очистить", [this] { ClearClick(); });
  tbAddCondition = button("tbAddCondition", "Добавить условие", [this] { AddConditionClick(); });
  tbAddValue = button("tbAddValue", "Добавить значение", [this] { AddValueClick(); });
  // A box may still be in typing when the button is pressed. Ending that first drops a blank value
  // before the caller reads FormulaText.
  tbOK = button("tbOK", "Принять", [this] {
    EndEditing();
    SetModalResult(mrOK);
  });
  tbCancel = button("tbCancel", "Отмена", [this] { SetModalResult(mrCancel); });
  layout->addWidget(tbMain);
  layout->addStretch(1);
  // The bar has not been laid out yet in the constructor, so its size hint is used instead of its
  // height.
  manager_ = std::make_unique<TIFStructManager>(2, tbMain->sizeHint().height() + 4);
  OnShow = [this](QObject*) {
    // Only the first show reads the formula; a later show keeps the tree as the user left it. An
    // empty formula is not read and gives no message, and after a failed read the editor still
    // opens.
    if (read_) return;
    read_ = true;
    if (!Formula.empty() && !manager_->Read(Formula))
      Umodalhost::ShowMessage(Ugroupformula::kCannotShow);
    Sync();
  };
}

TfGroupFormula::~TfGroupFormula() {
  // The controls go after the tree: they must not call into it as they go.
  for (auto& [id, controls] : controls_) {
    if (controls.Edit) controls.Edit->OnExit = controls.Edit->OnRightClick = nullptr;
    for (auto& word : controls.Words)
      if (word) word->OnMouseDown = nullptr;
  }
}

TLeaveEnterLabel* TfGroupFormula::Word(int id, int tag) const {
  const auto at = controls_.find(id);
  if (at == controls_.end()) return nullptr;
  // Tags are looked up and not used as indexes, because 4 is skipped: tag 5 is at index 3, and tag
  // 4 gives null.
  for (int i = 0; i < 5; ++i)
    if (kTags[i] == tag) return at->second.Words[i].data();
  return nullptr;
}

TLeaveEnterEdit* TfGroupFormula::Box(int id) const {
  const auto at = controls_.find(id);
  return at == controls_.end() ? nullptr : at->second.Edit.data();
}

void TfGroupFormula::ClearClick() {
  manager_->Clear();
  Sync();
}

void TfGroupFormula::AddConditionClick() {
  manager_->AddPart(TNodeKind::Condition);
  Sync();
}

void TfGroupFormula::AddValueClick() {
  const int id = manager_->AddPart(TNodeKind::Value);
  manager_->Find(id)->Editing = true;
  // Sync comes before the focus, because it is what creates the new node's box.
  Sync();
  FocusValue(id);
}

void TfGroupFormula::FocusValue(int id) {
  if (TLeaveEnterEdit* edit = Box(id)) edit->setFocus(Qt::OtherFocusReason);
}

// Sync calls this once for each node number. A value gets only Edit and a condition only Words;
// the other pointers stay null, and the code that walks both tests for that.
void TfGroupFormula::MakeControls(TIFStruct& node) {
  TNodeControls& controls = controls_[node.ID()];
  const int id = node.ID();
  if (node.Kind() == TNodeKind::Value) {
    auto* edit = new TLeaveEnterEdit(this);
    edit->setFont(CellFont());
    edit->setText(FromUtf8(node.Text));
    Paint(*edit, QPalette::Base, palette().color(QPalette::Button));
    Paint(*edit, QPalette::Text, Qt::black);
    edit->OnMouseEnter = [edit] { Paint(*edit, QPalette::Text, kPointedColor); };
    edit->OnMouseLeave = [edit] { Paint(*edit, QPalette::Text, Qt::black); };
    // textEdited comes only from the user's typing and not from setText, so filling the box does
    // not start an edit. Each keystroke runs Sync, which fits the box and shifts the parts around
    // it.
    connect(edit, &QLineEdit::textEdited, this, [this, id](const QString& text) {
      if (TIFStruct* typed = manager_->Find(id)) {
        typed->Text = ToUtf8(text);
        typed->Editing = true;
        Sync();
      }
    });
    // Leaving a box may remove its own node. Sync then takes this very edit away while its focus
    // event is still running, which is why the widget is freed with deleteLater.
    edit->OnExit = [this, id] {
      TIFStruct* left = manager_->Find(id);
      if (!left) return;
      left->Editing = false;
      manager_->RemoveBlank(id);
      Sync();
    };
    edit->OnRightClick = [this, id] {
      if (TIFStruct* value = manager_->Find(id); value && !value->Text.empty()) PartMenu(id);
    };
    controls.Edit = edit;
    return;
  }
  for (int i = 0; i < 5; ++i) {
    auto* word = new TLeaveEnterLabel(this);
    word->setText(kWords[i]);
    word->setFont(CellFont());
    word->setAttribute(Qt::WA_TranslucentBackground);
    Paint(*word, QPalette::WindowText, kWordColor);
    const int tag = kTags[i];
    word->OnMouseEnter = [this, id, tag] { Highlight(id, tag, true); };
    word->OnMouseLeave = [this, id, tag] { Highlight(id, tag, false); };
    word->OnMouseDown = [this, id, tag](Qt::MouseButton b) { WordClicked(id, tag, b); };
    controls.Words[i] = word;
  }
}

// Pointing at any word marks the whole condition: both brackets turn bold and red, the pointed
// word bold in its own colour, and the remaining words only change colour. With the pointer on
// "THEN", for example, "IF" and "ELSE" are recoloured but not bold. Leaving restores all five.
void TfGroupFormula::Highlight(int id, int tag, bool on) {
  const auto at = controls_.find(id);
  if (at == controls_.end()) return;
  for (int i = 0; i < 5; ++i) {
    TLeaveEnterLabel* word = at->second.Words[i];
    if (!word) continue;
    const bool bracket = kTags[i] >= 5;
    const bool pointed = kTags[i] == tag;
    QFont font = word->font();
    font.setBold(on && (bracket || pointed));
    word->setFont(font);
    Paint(*word, QPalette::WindowText,
          !on       ? kWordColor
          : bracket ? kBracketColor
          : pointed ? kPointedWordColor
                    : kPointedColor);
    // Bold text may be wider, so the label is resized to keep it from being cut.
    word->adjustSize();
  }
}

void TfGroupFormula::EndEditing() {
  // The numbers are gathered before anything is removed, because RemoveBlank may change the very
  // lists the walk goes through.
  std::vector<int> edited;
  std::function<void(const std::vector<std::unique_ptr<TIFStruct>>&)> walk =
      [&](const std::vector<std::unique_ptr<TIFStruct>>& list) {
        for (const auto& node : list) {
          if (node->Kind() == TNodeKind::Value && node->Editing) edited.push_back(node->ID());
          for (const auto& children : node->Children) walk(children);
        }
      };
  walk(manager_->Parts());
  for (int id : edited) {
    manager_->Find(id)->Editing = false;
    manager_->RemoveBlank(id);
  }
  if (!edited.empty()) Sync();
}

void TfGroupFormula::WordClicked(int id, int tag, Qt::MouseButton button) {
  if (button == Qt::RightButton) {
    PartMenu(id);
    return;
  }
  // Brackets have tags 5 and 6 and belong to no branch, so a left click on them does nothing; a
  // right click has already opened the part's menu.
  if (button != Qt::LeftButton || tag > 3) return;
  EndEditing();
  // EndEditing may have removed nodes, so the clicked one is looked up again before the menu
  // opens.
  if (!manager_->Find(id)) return;
  const QPoint at = QCursor::pos();
  const int choice = Umodalhost::PopupMenu({"IF-THEN-ELSE", "Value"}, at.x(), at.y());
  if (choice < 0) return;
  const TNodeKind kind = choice == 0 ? TNodeKind::Condition : TNodeKind::Value;
  // Tags 1, 2 and 3 become branches 0, 1 and 2, so the order of TBranch must match "IF", "THEN",
  // "ELSE". A result of 0 means that no node was added.
  const int added = manager_->AddChild(id, static_cast<TBranch>(tag - 1), kind);
  if (!added) return;
  if (kind == TNodeKind::Value) manager_->Find(added)->Editing = true;
  Sync();
  if (kind == TNodeKind::Value) FocusValue(added);
}

void TfGroupFormula::PartMenu(int id) {
  if (!manager_->Find(id)) return;
  std::vector<std::string> lines;
  const bool deletable = manager_->CanDelete(id);
  if (deletable) lines.push_back("Delete");
  lines.push_back("<<<");
  lines.push_back(">>>");
  const QPoint at = QCursor::pos();
  const int choice = Umodalhost::PopupMenu(lines, at.x(), at.y());
  if (choice < 0) return;
  const std::string& chosen = lines[static_cast<size_t>(choice)];
  if (chosen == "Delete")
    manager_->Delete(id);
  else
    manager_->Move(id, chosen == "<<<" ? -1 : +1);
  Sync();
}

// Must follow every change of the tree. It gathers the numbers of all nodes it meets, and whatever
// controls_ holds beyond them belongs to removed nodes.
void TfGroupFormula::Sync() {
  manager_->Layout();
  std::set<int> alive;
  std::function<void(const std::vector<std::unique_ptr<TIFStruct>>&)> place =
      [&](const std::vector<std::unique_ptr<TIFStruct>>& list) {
        for (const auto& node : list) {
          alive.insert(node->ID());
          if (!controls_.count(node->ID())) MakeControls(*node);
          TNodeControls& controls = controls_[node->ID()];
          if (node->Kind() == TNodeKind::Value) {
            // The edit keeps a margin of its own before the text: the box reaches a little
            // under the word after it (the words are transparent and drawn above).
            controls.Edit->setGeometry(
                node->Box.Left, node->Box.Top,
                std::max(node->BoxWidth, TIFStructManager::kCellWidth) + kEditMargin,
                TIFStructManager::kCellHeight);
            controls.Edit->lower();
            controls.Edit->show();
            continue;
          }
          const TCell cells[5] = {node->If, node->Then, node->Else, node->Open, node->Close};
          for (int i = 0; i < 5; ++i) {
            controls.Words[i]->move(cells[i].Left, cells[i].Top);
            controls.Words[i]->adjustSize();
            controls.Words[i]->show();
          }
          for (const auto& children : node->Children) place(children);
        }
      };
  place(manager_->Parts());
  // The controls of removed nodes go later: a node may be removed from inside its own event.
  for (auto at = controls_.begin(); at != controls_.end();) {
    if (alive.count(at->first)) {
      ++at;
      continue;
    }
    if (at->second.Edit) {
      at->second.Edit->OnExit = at->second.Edit->OnRightClick = nullptr;
      // Hiding a focused box takes the focus from it. OnExit is cleared beforehand, so that this
      // does not start another Sync in the middle of the loop.
      at->second.Edit->hide();
      at->second.Edit->deleteLater();
    }
    for (auto& word : at->second.Words) {
      if (!word) continue;
      word->OnMouseDown = nullptr;
      word->hide();
      word->deleteLater();
    }
    at = controls_.erase(at);
  }
}

bool ShowGroupFormulaEditor(const std::string& formula, std::string& result) {
  // No owner; freed on every way out.
  std::unique_ptr<TfGroupFormula> form(new TfGroupFormula);
  form->Formula = formula;
  // Set before the dialog is shown, so the caller has the unchanged formula after a cancel.
  result = formula;
  if (form->ShowModal() != mrOK) return false;
  result = form->FormulaText();
  return true;
}

namespace {
// The Qt-free face of the editor, made by class name.
class TGroupFormulaDialogFace : public TInterfacedObject, public IGroupFormulaDialog {
 public:
  // The face keeps no state: each call runs a form of its own.
  bool Edit(const std::string& formula, std::string& result) override {
    return ShowGroupFormulaEditor(formula, result);
  }
};
}  // namespace

namespace Ugroupformulaform {
void Register() {
  Ucontrolclasses::RegisterControlClass(Ugroupformula::kGroupFormulaDialogClass,
                                        &Ucontrolclasses::MakeControl<TfGroupFormula>);
  Umodalhost::RegisterDialogClass(Ugroupformula::kGroupFormulaDialogClass, [] {
    return Ref<IInterface>(Ref<IGroupFormulaDialog>(MakeRef<TGroupFormulaDialogFace>()));
  });
}
// Must name the same classes that Register adds.
std::vector<std::string> RegisteredNames() {
  return {Ugroupformula::kGroupFormulaDialogClass};
}
}  // namespace Ugroupformulaform

namespace {
// The editor is registered when the program loads this library.
const Uuistartup::TUiStartupRow kGroupFormulaFormRow{{"Ugroupformulaform::Register",
                                                      &Ugroupformulaform::Register,
                                                      &Ugroupformulaform::RegisteredNames}};
}  // namespace
