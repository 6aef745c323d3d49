/*
 * Shows a modal dialog in which a formula is edited as text, with buttons and lists that insert
 * field names and function calls. The memo holds the working text: each insert reads it with its
 * selection, lets Uformulacomposer build the new text and puts the result back. Qt counts
 * positions in UTF-16 units and the composer in UTF-8 bytes, so SelectionOf and Show convert in
 * opposite directions. ShowFormulaEditor fills a new form before running it and takes the memo's
 * text only on mrOK. Registration by class name lets callers reach the same function through an
 * interface without Qt types.
 */
#include "designer/formulas/ui/FormulaEditForm.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPointer>
#include <QTextCursor>
#include <QVBoxLayout>
#include <memory>

#include "designer/formulas/FormulaComposer.h"
#include "designer/formulas/FormulaEditDialog.h"
#include "platform/core/Text.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/UiStartup.h"

using Ucontrolclasses::FromUtf8;
using Ucontrolclasses::ToUtf8;

namespace {

//! The memo's selection in bytes of its UTF-8 text.
Uformulacomposer::TSelection SelectionOf(const QPlainTextEdit& memo) {
  const QTextCursor cursor = memo.textCursor();
  const QString text = memo.toPlainText();
  // Encodes the text before the position and counts its bytes. In "А+Б" the position 1 becomes 2,
  // since "А" is one UTF-16 unit but two bytes.
  const auto bytes = [&](int position) {
    return static_cast<size_t>(text.left(position).toUtf8().size());
  };
  // selectionStart is never greater than selectionEnd, whichever way the user dragged, so the
  // length cannot go below zero.
  const size_t start = bytes(cursor.selectionStart());
  return {start, bytes(cursor.selectionEnd()) - start};
}

//! Puts the composed text into the memo, with its selection.
void Show(QPlainTextEdit& memo, const Uformulacomposer::TMemoText& composed) {
  memo.setPlainText(FromUtf8(composed.Text));
  // The way back from bytes to UTF-16 units: for "Сложить(A, )" the byte offset 19 becomes
  // position 12. An offset must fall between characters, as a cut inside one would decode to a
  // replacement character and shift the count.
  const auto characters = [&](size_t bytes) {
    return static_cast<int>(FromUtf8(composed.Text.substr(0, bytes)).size());
  };
  // Taken after setPlainText, which resets the cursor. The first setPosition moves the anchor too,
  // the second leaves it behind and so makes the selection; textCursor() returns a copy, so
  // nothing shows until setTextCursor.
  QTextCursor cursor = memo.textCursor();
  cursor.setPosition(characters(composed.Selection.Start));
  cursor.setPosition(characters(composed.Selection.Start + composed.Selection.Length),
                     QTextCursor::KeepAnchor);
  memo.setTextCursor(cursor);
}

}  // namespace

TfrmFEdit::TfrmFEdit(QWidget* parent) : TForm(parent) {
  setObjectName("frmFEdit");
  SetCaption(FromUtf8("Редактор формул"));
  SetPosition(poScreenCenter);
  resize(560, 420);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);

  tbar = new TToolBar(this);
  tbar->setObjectName("tbar");
  bOK = new TButton(tbar);
  bOK->setObjectName("bOK");
  bOK->setText("OK");
  // The modal result that ShowFormulaEditor checks for; any other way of closing drops the edits.
  bOK->SetModalResult(mrOK);
  bOK->setDefault(true);
  tbar->addWidget(bOK);
  layout->addWidget(tbar);

  mForm = new TMemo(this);
  mForm->setObjectName("mForm");
  mForm->SetScrollBars(TMemo::ssBoth);
  layout->addWidget(mForm, 1);

  pBot = new TPanel(this);
  pBot->setObjectName("pBot");
  pBot->SetBevelOuter(TPanel::bvNone);
  pBot->setMinimumHeight(170);
  auto* bottom = new QHBoxLayout(pBot);
  bottom->setContentsMargins(4, 4, 4, 4);
  gbFields = new TGroupBox(pBot);
  gbFields->setObjectName("gbFields");
  gbFields->setTitle(FromUtf8("Свои поля"));
  auto* fields = new QVBoxLayout(gbFields);
  lbList = new TListBox(gbFields);
  lbList->setObjectName("lbList");
  // Several rows can be picked at once, and FieldList joins all of them.
  lbList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lbList->setToolTip("DoubleClick me");
  fields->addWidget(lbList, 1);
  auto* addRow = new QHBoxLayout;
  bAdd = new TButton(gbFields);
  bAdd->setObjectName("bAdd");
  bAdd->setText(FromUtf8("Добавить"));
  bAdd->setToolTip(FromUtf8("Добавить список полей"));
  addRow->addWidget(bAdd);
  lSep = new TLabel(gbFields);
  lSep->setText(FromUtf8("Разделитель"));
  addRow->addWidget(lSep);
  cbSep = new TComboBox(gbFields);
  cbSep->setObjectName("cbSep");
  cbSep->setEditable(true);
  cbSep->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  cbSep->SetItems({QString(), " + ", " * ", " / ", " - ", ","});
  // Starts with no separator chosen and an empty edit line. The box is editable, so FieldList
  // reads its text and not the index, and a typed separator works like a listed one.
  cbSep->setCurrentIndex(-1);
  cbSep->setEditText(QString());
  cbSep->setToolTip(FromUtf8("Разделитель для полей в списке"));
  addRow->addWidget(cbSep, 1);
  fields->addLayout(addRow);
  bottom->addWidget(gbFields, 1);

  auto* functions = new QVBoxLayout;
  lbFunc = new TListBox(pBot);
  lbFunc->setObjectName("lbFunc");
  lbFunc->setToolTip("DoubleClick me");
  // Rows must stay in the order of FunctionTemplates, because lbFuncDblClick passes the row number
  // on as the template index.
  for (const std::string& call : Uformulacomposer::FunctionTemplates())
    lbFunc->addItem(FromUtf8(call));
  functions->addWidget(lbFunc, 1);
  cbAllText = new TCheckBox(pBot);
  cbAllText->setObjectName("cbAllText");
  cbAllText->setText(FromUtf8("Весь текст"));
  cbAllText->setChecked(true);
  cbAllText->setToolTip(FromUtf8("Весь текст первым аргументом, иначе только выделенный"));
  functions->addWidget(cbAllText);
  cbArg2 = new TCheckBox(pBot);
  cbArg2->setObjectName("cbArg2");
  cbArg2->setText(FromUtf8("Второй арг"));
  cbArg2->setChecked(true);
  cbArg2->setToolTip(FromUtf8("Список полей вторым аргументом"));
  functions->addWidget(cbArg2);
  bottom->addLayout(functions, 1);
  layout->addWidget(pBot);

  bAdd->OnClick = [this](QObject*) { bAddClick(); };
  connect(lbList, &QListWidget::itemDoubleClicked, this, [this] { lbListDblClick(); });
  connect(lbFunc, &QListWidget::itemDoubleClicked, this, [this] { lbFuncDblClick(); });
  bOK->setFocus();
}

std::string TfrmFEdit::FieldList() const {
  std::vector<std::string> items;
  std::vector<bool> selected;
  // Both vectors grow together, one entry per row, so that a flag and its name share an index.
  for (int i = 0; i < lbList->count(); ++i) {
    items.push_back(ToUtf8(lbList->item(i)->text()));
    selected.push_back(lbList->item(i)->isSelected());
  }
  return Uformulacomposer::JoinSelectedFields(items, selected, ToUtf8(cbSep->currentText()));
}

void TfrmFEdit::bAddClick() {
  // Text and selection are both read before Show overwrites the memo. With no field picked the
  // inserted list is empty, so selected text would be replaced by nothing.
  Show(*mForm, Uformulacomposer::ReplaceSelection(ToUtf8(mForm->toPlainText()), SelectionOf(*mForm),
                                                  FieldList()));
}

void TfrmFEdit::lbListDblClick() {
  // The first press of a double click has already selected the row, so the field goes in by the
  // same path as the button.
  bAddClick();
}

void TfrmFEdit::lbFuncDblClick() {
  // FieldList is passed even when cbArg2 is off; the composer then leaves the second argument
  // empty, as in "Разделить(A/B, )".
  Show(*mForm, Uformulacomposer::ComposeTemplateCall(lbFunc->currentRow(), SelectionOf(*mForm),
                                                     ToUtf8(mForm->toPlainText()), FieldList(),
                                                     cbAllText->isChecked(), cbArg2->isChecked()));
}

bool ShowFormulaEditor(const std::string& formula, const std::string& fieldNames,
                       std::string& result) {
  // No owner; freed on every way out.
  std::unique_ptr<TfrmFEdit> form(new TfrmFEdit);
  form->mForm->setPlainText(FromUtf8(formula));
  for (const std::string& name : Text::CommaTextSplit(fieldNames))
    form->lbList->addItem(FromUtf8(name));
  // Set before the dialog runs, so a cancelled edit hands back the formula it was given along with
  // false.
  result = formula;
  if (form->ShowModal() != mrOK) return false;
  result = ToUtf8(form->mForm->toPlainText());
  return true;
}

namespace {
// The Qt-free face of the editor, made by class name.
class TFormulaEditDialogFace : public TInterfacedObject, public IFormulaEditDialog {
 public:
  bool Edit(const std::string& formula, const std::string& fieldNames,
            std::string& result) override {
    return ShowFormulaEditor(formula, fieldNames, result);
  }
};
}  // namespace

namespace Uformulaeditform {
void Register() {
  // One class name goes into two registries: the control registry makes the bare form, the dialog
  // registry makes the face that runs the whole edit. The face keeps no state, and each Edit call
  // builds its own form.
  Ucontrolclasses::RegisterControlClass(Uformulaedit::kFormulaEditDialogClass,
                                        &Ucontrolclasses::MakeControl<TfrmFEdit>);
  Umodalhost::RegisterDialogClass(Uformulaedit::kFormulaEditDialogClass, [] {
    return Ref<IInterface>(Ref<IFormulaEditDialog>(MakeRef<TFormulaEditDialogFace>()));
  });
}
std::vector<std::string> RegisteredNames() {
  return {Uformulaedit::kFormulaEditDialogClass};
}
}  // namespace Uformulaeditform

namespace {
// The editor is registered when the program loads this library.
const Uuistartup::TUiStartupRow kFormulaEditFormRow{{"Uformulaeditform::Register",
                                                     &Uformulaeditform::Register,
                                                     &Uformulaeditform::RegisteredNames}};
}  // namespace
