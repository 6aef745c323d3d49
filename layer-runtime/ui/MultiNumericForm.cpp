/*
 * Edits a text that holds one value, a range such as 1-5 or a list such as 1,2,5, and gives it
 * back in the same notation. Execute picks one of three Load methods by the separators in the
 * text, runs the dialog and on OK builds the text from the chosen radio button. The edits' filter,
 * the list's validator and the loading all test against allowed_, so it has to be set before
 * anything is loaded. The list is kept in an in-memory data set with the single field Value, which
 * the grid shows.
 */
#include "layer-runtime/ui/MultiNumericForm.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

#include "platform/controls/CoolGridFace.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/Hooks.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/UiStartup.h"

using Ucontrolclasses::FromUtf8;
using Ucontrolclasses::ToUtf8;

namespace {

constexpr const char* kBadCharacters = "Значение содержит недопустимые символы";
constexpr const char* kBadFormat = "Неверный формат строки: ";
constexpr const char* kRangeBounds = "Необходимо задать границы диапазона";

// The system colours of enabled and disabled edits.
constexpr const char* kWindowColour = "background-color: palette(base);";
constexpr const char* kButtonFaceColour = "background-color: palette(button);";

QPushButton* SmallButton(const char* name, const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setFixedSize(24, 24);
  return button;
}

// Leading and trailing blanks and control characters removed.
std::string TrimText(const std::string& text) {
  // In a text of blanks alone begin reaches end, the second loop stops at once and the result is
  // empty. The casts keep UTF-8 bytes above 127 from counting as negative and being trimmed.
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

}  // namespace

TfMultiNumericForm::TfMultiNumericForm(QWidget* parent) : TForm(parent) {
  setObjectName("fMultiNumericForm");
  SetCaption(QString::fromUtf8(kCaption));
  SetBorderStyle(bsDialog);
  resize(280, 288);

  rbSingle = new QRadioButton("Одиночное значение", this);
  rbRange = new QRadioButton("Диапазон", this);
  rbMulti = new QRadioButton("Перечисление", this);
  rbSingle->setObjectName("rbSingle");
  rbRange->setObjectName("rbRange");
  rbMulti->setObjectName("rbMulti");
  rbSingle->setChecked(true);

  // The three edits share one filter and one pair of handlers; the handlers tell them apart by the
  // sender.
  auto makeEdit = [this](const char* name) {
    auto* edit = new TButtonEdit(this);
    edit->setObjectName(name);
    edit->SetEditStyle(TButtonEdit::esUpDown);
    // FormCreate: the dialog's character test is the edits' character filter.
    edit->CharFilter = [this](char32_t c) { return IsAllowedChar(c); };
    edit->OnChange = [this](QObject* sender) {
      edSingleAcceptText(*static_cast<TButtonEdit*>(sender));
    };
    edit->OnUpDownClick = [this](QObject* sender, bool up) {
      UpDownButtonClick(*static_cast<TButtonEdit*>(sender), up);
    };
    return edit;
  };
  edSingle = makeEdit("edSingle");
  edRangeFirst = makeEdit("edRangeFirst");
  edRangeLast = makeEdit("edRangeLast");

  ssMulti = MakeRef<TStaticSet>();
  ssMulti->SetName("ssMulti");
  TField* value = ssMulti->CreateField("Value", ftString, 1024);
  // The validator receives the form as its data pointer. The connection is kept in a member so
  // that the destructor can remove it.
  valueValidate_ =
      Udatasethooks::ConnectOnValidate(*value, {&TfMultiNumericForm::ValueValidate, this});
  ssMulti->Open();
  cgMulti = new TCoolGrid(this);
  cgMulti->setObjectName("cgMulti");
  auto columns = MakeRef<TGridColumns>(ssMulti);
  TGridColumn& column = columns->Add();
  column.SetFieldName("Value");
  column.SetWidth(80);
  cgMulti->SetDataSet(ssMulti);
  cgMulti->SetColumns(columns);
  cgMulti->SetOptions(TCoolGrid::goColLines | TCoolGrid::goRowLines);

  btnUp = SmallButton("btnUp", "▲", this);
  btnAdd = SmallButton("btnAdd", "+", this);
  btnDel = SmallButton("btnDel", "−", this);
  btnDown = SmallButton("btnDown", "▼", this);
  btnOK = new QPushButton("ОК", this);
  btnOK->setObjectName("btnOK");
  btnCancel = new QPushButton("Отмена", this);
  btnCancel->setObjectName("btnCancel");

  auto* grid = new QGridLayout(this);
  grid->addWidget(rbSingle, 0, 0, 1, 2);
  grid->addWidget(edSingle, 1, 1, 1, 3);
  auto* line1 = new QFrame(this);
  line1->setFrameShape(QFrame::HLine);
  grid->addWidget(line1, 2, 0, 1, 4);
  grid->addWidget(rbRange, 3, 0, 1, 2);
  grid->addWidget(new QLabel("C", this), 4, 0);
  grid->addWidget(edRangeFirst, 4, 1);
  grid->addWidget(new QLabel("По", this), 4, 2);
  grid->addWidget(edRangeLast, 4, 3);
  auto* line2 = new QFrame(this);
  line2->setFrameShape(QFrame::HLine);
  grid->addWidget(line2, 5, 0, 1, 4);
  grid->addWidget(rbMulti, 6, 0, 1, 2);
  // The list spans rows 7 to 10, which gives each of the four small buttons beside it a row of its
  // own.
  grid->addWidget(cgMulti, 7, 1, 4, 2);
  grid->addWidget(btnUp, 7, 3);
  grid->addWidget(btnAdd, 8, 3);
  grid->addWidget(btnDel, 9, 3);
  grid->addWidget(btnDown, 10, 3);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  grid->addLayout(buttons, 11, 0, 1, 4);

  // setChecked does not emit clicked, so the Load methods do not trigger this handler and Execute
  // calls UpdateControls itself.
  for (QRadioButton* rb : {rbSingle, rbRange, rbMulti})
    connect(rb, &QRadioButton::clicked, this, [this] { RadioButtonClick(); });
  connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
  connect(btnDel, &QPushButton::clicked, this, [this] { btnDelClick(); });
  connect(btnUp, &QPushButton::clicked, this, [this] { btnUpClick(); });
  connect(btnDown, &QPushButton::clicked, this, [this] { btnDownClick(); });
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  UpdateControls();
}

TfMultiNumericForm::~TfMultiNumericForm() {
  // The set outlives the grid only by this line: the grid detaches first.
  delete cgMulti;
  // The connection carries a pointer to this form, so it has to go before the form does.
  valueValidate_.Remove();
}

// Goes through the text by whole characters, because allowed_ holds code points and not bytes;
// NextChar moves pos on. An empty text passes, so an edit may be cleared.
bool TfMultiNumericForm::IsAllowedText(const std::string& text) const {
  size_t pos = 0;
  while (pos < text.size())
    if (!IsAllowedChar(Text::NextChar(text, pos))) return false;
  return true;
}

// Refuses a value by throwing. AppendValue relies on this to learn that a loaded item is bad.
void TfMultiNumericForm::ValueValidate(void* data, TField& field) {
  auto* form = static_cast<TfMultiNumericForm*>(data);
  if (!form->IsAllowedText(field.AsString()))
    throw EBaseException("TfMultiNumericForm", kBadCharacters, "ssMultiValueValidate");
}

// Tests the value before touching the edit, so a refused one leaves the old text in place. The
// exception ends the loading, and Execute turns it into the format error.
void TfMultiNumericForm::Put(TButtonEdit* edit, const std::string& value) {
  if (!IsAllowedText(value))
    throw EBaseException("TfMultiNumericForm", kBadCharacters, "edSingleAcceptText");
  edit->SetText(FromUtf8(value));
}

void TfMultiNumericForm::AppendValue(const std::string& value) {
  ssMulti->Append();
  try {
    ssMulti->FieldByName("Value")->SetAsString(value);
    ssMulti->Post();
  } catch (...) {
    // Drops the unfinished row; otherwise the set would stay in insert state after a refused
    // value.
    ssMulti->Cancel();
    throw;
  }
}

// The text 1,2,5 gives three rows and puts 1 into all three edits, so that switching to another
// kind starts from the first item. If the split yields nothing, the edits are emptied.
void TfMultiNumericForm::LoadEnumeration(const std::string& text) {
  std::vector<std::string> items = Text::CommaTextSplit(text);
  for (const std::string& item : items) AppendValue(item);
  Put(edSingle, items.empty() ? std::string() : items.front());
  Put(edRangeFirst, ToUtf8(edSingle->Text()));
  Put(edRangeLast, ToUtf8(edSingle->Text()));
  rbMulti->setChecked(true);
}

// Splits at the first dash: 1-5 gives 1 and 5, while 1-5-7 leaves 5-7 as the upper bound, refused
// unless the dash is allowed. The text must contain a dash: without one, dash + 1 wraps to 0 and
// both bounds become the whole text.
void TfMultiNumericForm::LoadRange(const std::string& text) {
  size_t dash = text.find('-');
  std::string first = text.substr(0, dash), last = text.substr(dash + 1);
  Put(edSingle, first);
  Put(edRangeFirst, first);
  AppendValue(first);
  Put(edRangeLast, last);
  rbRange->setChecked(true);
}

// Copies the value into the range bounds as well, but adds no row to the list.
void TfMultiNumericForm::LoadSingle(const std::string& text) {
  Put(edSingle, text);
  Put(edRangeFirst, text);
  Put(edRangeLast, text);
  rbSingle->setChecked(true);
}

// The caller's text changes only on OK; any other result leaves it as it was.
int TfMultiNumericForm::Execute(std::string& text, const TCharSet& allowedChars) {
  allowed_ = allowedChars;
  // An empty set of characters means that only the digits 0 to 9 are allowed.
  if (allowed_.empty())
    for (char32_t c = U'0'; c <= U'9'; ++c) allowed_.insert(c);
  ssMulti->Clear();
  std::string trimmed = TrimText(text);
  try {
    // The comma is looked for first, so 1-3,7 is a list, and its item 1-3 is then refused unless
    // the dash is allowed.
    if (text.find(',') != std::string::npos)
      LoadEnumeration(trimmed);
    else if (text.find('-') != std::string::npos)
      LoadRange(trimmed);
    else
      LoadSingle(trimmed);
  } catch (const EBaseException&) {
    // Whichever part was refused, the message quotes the whole text as the caller gave it. Rows
    // added before the failure stay until the next call clears the set.
    throw EBaseException("TfMultiNumericForm", kBadFormat + text, "Execute");
  }
  // Appending leaves the cursor on the last row; the user starts at the first.
  ssMulti->First();
  UpdateControls();
  int result = ShowModal();
  if (result != mrOK) return result;
  if (rbMulti->isChecked()) {
    text = JoinValues();
  } else if (rbRange->isChecked()) {
    std::string first = ToUtf8(edRangeFirst->Text()), last = ToUtf8(edRangeLast->Text());
    // Equal bounds shrink to one value: 3 and 3 give 3, while 1 and 5 give 1-5. They are compared
    // as text, so 1 and 01 remain a range.
    text = first == last ? first : first + "-" + last;
  } else {
    text = ToUtf8(edSingle->Text());
  }
  return mrOK;
}

std::string TfMultiNumericForm::JoinValues() {
  // A row still being edited is stored first, so that the loop reads its new value.
  if (ssMulti->State() == dsEdit || ssMulti->State() == dsInsert) ssMulti->Post();
  std::string joined;
  bool any = false;
  TField* value = ssMulti->FieldByName("Value");
  for (int row = 0; row < ssMulti->RecordCount(); ++row) {
    TRecordReadScope scope(*ssMulti, ssMulti->VisibleRecord(row));
    // Rows without a value are skipped together with their comma: 1, null, 5 gives 1,5.
    if (value->IsNull()) continue;
    joined += (any ? "," : "") + value->AsString();
    any = true;
  }
  return joined;
}

// Derives the state of the controls from the radio buttons alone, so it has to run after every
// change of choice. The values of the kinds not chosen are kept.
void TfMultiNumericForm::UpdateControls() {
  edSingle->setEnabled(rbSingle->isChecked());
  edRangeFirst->setEnabled(rbRange->isChecked());
  edRangeLast->setEnabled(rbRange->isChecked());
  // The colour follows isEnabled, so this loop has to come after the three setEnabled calls.
  for (TButtonEdit* edit : {edSingle, edRangeFirst, edRangeLast})
    edit->Editor()->setStyleSheet(edit->isEnabled() ? kWindowColour : kButtonFaceColour);
  bool multi = rbMulti->isChecked();
  cgMulti->SetReadOnly(!multi);
  cgMulti->setFocusPolicy(multi ? Qt::StrongFocus : Qt::NoFocus);
  // While the enumeration is not chosen the list's cells have the button-face colour.
  cgMulti->setStyleSheet(multi ? QString() : QString("QTableView { %1 }").arg(kButtonFaceColour));
  cgMulti->viewport()->update();
}

void TfMultiNumericForm::RadioButtonClick() {
  UpdateControls();
}

void TfMultiNumericForm::edSingleAcceptText(TButtonEdit& edit) {
  // Each edit has its own slot, so a refusal in one never brings back the text of another.
  int slot = &edit == edSingle ? 0 : &edit == edRangeFirst ? 1 : 2;
  std::string text = ToUtf8(edit.Text());
  if (IsAllowedText(text)) {
    lastGood_[slot] = edit.Text();
    return;
  }
  // The value is refused: the edit gets its last accepted text back.
  edit.SetText(lastGood_[slot]);
  // Shown and not thrown, because this handler can run inside Qt's event handling, which an
  // exception must not cross.
  Ucontrolclasses::ShowException(
      EBaseException("TfMultiNumericForm", kBadCharacters, "edSingleAcceptText"));
}

void TfMultiNumericForm::UpDownButtonClick(TButtonEdit& edit, bool up) {
  int64_t value = 0;
  // A text that is not a number, or is negative, is left alone.
  if (!TryStrToInt64(ToUtf8(edit.Text()), value) || value < 0) return;
  // 0 steps up to 1 and no lower.
  if (value == 0 && !up) return;
  std::string stepped = std::to_string(up ? value + 1 : value - 1);
  // The result has to pass the character test too: with only 1 to 5 allowed, a step up from 5
  // gives 6 and is dropped.
  if (IsAllowedText(stepped)) edit.SetText(FromUtf8(stepped));
}

void TfMultiNumericForm::btnAddClick() {
  if (!rbMulti->isChecked()) return;
  // The new row stays in insert state until it is posted. MoveValue and JoinValues post it if it
  // is still open, and btnDelClick cancels it.
  ssMulti->Insert();
  cgMulti->SyncWithCursor();
}

void TfMultiNumericForm::btnDelClick() {
  if (!rbMulti->isChecked() || ssMulti->IsEmpty()) return;
  // A row not yet posted is no stored record, so cancelling the insertion is what removes it.
  if (ssMulti->State() == dsInsert) {
    ssMulti->Cancel();
    return;
  }
  ssMulti->Delete();
  cgMulti->SyncWithCursor();
}

// Moves a value by swapping it with its neighbour's; the records keep their places. With A, B and
// the cursor on row 1, distance 1 writes A into row 2, then B into row 1, and ends on row 2.
void TfMultiNumericForm::MoveValue(int distance) {
  if (ssMulti->State() == dsEdit || ssMulti->State() == dsInsert) ssMulti->Post();
  if (!rbMulti->isChecked() || ssMulti->IsEmpty()) return;
  int from = ssMulti->RecNo(), to = from + distance;
  // Record numbers count from 1, so the first row cannot go up nor the last one down.
  if (to < 1 || to > ssMulti->RecordCount()) return;
  TField* value = ssMulti->FieldByName("Value");
  Variant mine = value->Value();
  ssMulti->SetRecNo(to);
  Variant theirs = value->Value();
  ssMulti->Edit();
  value->SetValue(mine);
  ssMulti->Post();
  ssMulti->SetRecNo(from);
  ssMulti->Edit();
  value->SetValue(theirs);
  ssMulti->Post();
  // The cursor follows the moved value, so repeated clicks carry the same value further.
  ssMulti->SetRecNo(to);
  cgMulti->SyncWithCursor();
}

void TfMultiNumericForm::btnUpClick() {
  MoveValue(-1);
}

void TfMultiNumericForm::btnDownClick() {
  MoveValue(1);
}

void TfMultiNumericForm::btnOKClick() {
  if (rbRange->isChecked() && (edRangeFirst->Text().isEmpty() || edRangeLast->Text().isEmpty())) {
    Umodalhost::ShowMessage(kRangeBounds);
    // Returning without a modal result keeps the dialog open, so the user can fill in the missing
    // bound.
    return;
  }
  SetModalResult(mrOK);
}

namespace {
// The Qt-free face of the dialog, made by class name for code without Qt (the layer
// customizer's edit button): it owns its dialog.
class TMultiNumericDialog : public TInterfacedObject, public ITextEditDialog {
 public:
  TMultiNumericDialog() : form_(new TfMultiNumericForm) {}
  // The pointer turns null if the form is destroyed elsewhere, so the form is not deleted twice.
  ~TMultiNumericDialog() override { delete form_.data(); }
  int Execute(std::string& text, const std::u32string& allowed) override {
    if (!form_) throw EControlGone("TfMultiNumericForm", "Диалог уже закрыт", "Execute");
    // Repeated characters merge in the set, and an empty string makes Execute fall back to digits.
    return form_->Execute(text, TCharSet(allowed.begin(), allowed.end()));
  }

 private:
  QPointer<TfMultiNumericForm> form_;
};
}  // namespace

void Umultinumericform::Register() {
  Ucontrolclasses::RegisterControlClass("TfMultiNumericForm", [](QObject* owner, QWidget* parent) {
    auto* form = new TfMultiNumericForm(parent);
    Ucontrolclasses::InitControl(form, owner, parent);
    return static_cast<QWidget*>(form);
  });
  // The same name is registered twice for different users: the control class makes the bare form,
  // the dialog class makes a face that owns a new form of its own.
  Umodalhost::RegisterDialogClass("TfMultiNumericForm", [] {
    return Ref<IInterface>(Ref<ITextEditDialog>(MakeRef<TMultiNumericDialog>()));
  });
}

std::vector<std::string> Umultinumericform::RegisteredNames() {
  return {"TfMultiNumericForm"};
}

namespace {
// The dialog is registered when the program loads this library.
const Uuistartup::TUiStartupRow kMultiNumericFormRow{{"Umultinumericform::Register",
                                                      &Umultinumericform::Register,
                                                      &Umultinumericform::RegisteredNames}};
}  // namespace
