/*
 * Shows the fields of a key in a small modal grid and lets the user move the current one up or
 * down before the order is written back. LoadFields copies the numbered rows of the caller's
 * dataset into a private one, Swap exchanges positions only in that copy, and StoreKeys carries
 * them back, so the source's values stay as they were until StoreKeys is called. LoadFields must
 * come first, because it remembers the source and its field names for StoreKeys. A wrapper that
 * owns the form offers the same steps through an interface, and both are registered by class name
 * when the library loads.
 */
#include "layer-forms/ui/NaturalKeyForm.h"

#include <QApplication>
#include <QPointer>
#include <QStyle>

#include "layer-forms/NaturalKeyDialog.h"
#include "layer-model/LayerUtils.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Hooks.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/UiStartup.h"

using Ucontrolclasses::FromUtf8;

namespace {

constexpr int kNavigation = 8;

// Sets the object name before InitControl runs and returns the control with its own type, so each
// one is made and assigned in one expression.
template <class T>
T* Place(T* control, const char* name, QWidget* parent) {
  control->setObjectName(name);
  Ucontrolclasses::InitControl(control, parent, parent);
  return control;
}

}  // namespace

TfrmNaturalKey::TfrmNaturalKey(QWidget* parent) : TForm(parent) {
  setObjectName("frmNaturalKey");
  SetBorderStyle(bsSingle);
  SetPosition(poScreenCenter);
  resize(360, 274);

  ssNKeys = MakeRef<TStaticSet>();
  ssNKeys->SetCachedUpdates(true);
  ssNKeys->CreateField("FieldName", ftString, 255);
  ssNKeys->CreateField("NaturalKey", ftInteger);
  afterOperation_ =
      Udatasethooks::ConnectAfterOperation(*ssNKeys, {&TfrmNaturalKey::AfterOperation, this});

  cgNKeys = Place(new TCoolGrid(this), "cgNKeys", this);
  cgNKeys->SetReadOnly(true);
  cgNKeys->setGeometry(8, 8, 300, 226);
  bbOk = Place(new TBitBtn(this), "bbOk", this);
  bbOk->setText("OK");
  // OK only sets the modal result; nothing is written to the source until the caller runs
  // StoreKeys.
  bbOk->SetModalResult(mrOK);
  bbOk->setGeometry(8, 242, 75, 25);
  bbCancel = Place(new TBitBtn(this), "bbCancel", this);
  bbCancel->setText(FromUtf8("Отмена"));
  bbCancel->SetModalResult(mrCancel);
  bbCancel->setGeometry(90, 242, 75, 25);
  QStyle* style = QApplication::style();
  bbUp = Place(new TBitBtn(this), "bbUp", this);
  bbUp->setIcon(style->standardIcon(QStyle::SP_ArrowUp));
  bbUp->setGeometry(316, 90, 36, 30);
  bbUp->OnClick = [this](QObject*) { bbUpClick(); };
  bbDown = Place(new TBitBtn(this), "bbDown", this);
  bbDown->setIcon(style->standardIcon(QStyle::SP_ArrowDown));
  bbDown->setGeometry(316, 126, 36, 30);
  bbDown->OnClick = [this](QObject*) { bbDownClick(); };
}

TfrmNaturalKey::~TfrmNaturalKey() {
  // The hook holds a raw pointer to this form, so it is removed before anything it would touch
  // goes away. The grid is a child widget and outlives this destructor body, hence it is detached
  // from the dataset here.
  afterOperation_.Remove();
  cgNKeys->SetDataSet(nullptr);
}

void TfrmNaturalKey::AfterOperation(void* form, TStaticSet&, int code) {
  if (code == kNavigation) static_cast<TfrmNaturalKey*>(form)->UpdateButtons();
}

// Up needs a row above the cursor and down a row below it: with three rows, row 1 enables only
// down, row 2 both and row 3 only up. A closed or empty list disables both.
void TfrmNaturalKey::UpdateButtons() {
  const bool rows = ssNKeys->Active() && ssNKeys->RecordCount() > 0;
  bbUp->setEnabled(rows && ssNKeys->RecNo() > 1);
  bbDown->setEnabled(rows && ssNKeys->RecNo() < ssNKeys->RecordCount());
}

void TfrmNaturalKey::LoadFields(const Ref<TStaticSet>& fields, const std::string& captionWord,
                                const std::string& nameField, const std::string& keyField) {
  source_ = fields;
  nameField_ = nameField;
  keyField_ = keyField;
  TField* name = fields->FieldByName(nameField);
  TField* key = fields->FieldByName(keyField);
  // Taken before the scan below, since `name` reads whatever record the source's cursor is on.
  const std::string current = name->AsString();
  SetCaption(FromUtf8("\"" + captionWord + "\" для \"" + current + "\""));

  // The grid is detached and the sort dropped before refilling, so rows are appended without being
  // shown or reordered one by one.
  cgNKeys->SetDataSet(nullptr);
  ssNKeys->SetIndexFieldNames("");
  if (ssNKeys->Active()) ssNKeys->Close();
  ssNKeys->OpenEmpty();
  bool listed = false;
  const int at = fields->RecNo();
  auto append = [this](const std::string& field, int position) {
    ssNKeys->Append();
    ssNKeys->FieldByName("FieldName")->SetAsString(field);
    ssNKeys->FieldByName("NaturalKey")->SetAsInteger(position);
    ssNKeys->Post();
  };
  fields->DisableControls();
  for (fields->First(); !fields->Eof(); fields->Next()) {
    // A null or zero position means the field is not part of the key, so it is not listed.
    if (key->IsNull() || key->AsInteger() == 0) continue;
    append(name->AsString(), key->AsInteger());
    listed = listed || name->AsString() == current;
  }
  if (at > 0) fields->SetRecNo(at);
  fields->EnableControls();
  // A current field outside the key is added to the list with a number obtained from the source,
  // so it can be positioned like the others. The source record itself is not changed here.
  if (!listed) append(current, Ulayerutils::NextNaturalKeyNumber(*fields, keyField));
  ssNKeys->CommitUpdates();
  ssNKeys->SetIndexFieldNames("NaturalKey");
  cgNKeys->SetDataSet(ssNKeys);
  auto columns = MakeRef<TGridColumns>(ssNKeys);
  // The first entry names std::tuple so that the list's element type can be deduced; the second is
  // converted to it.
  for (auto [field, title, width] :
       {std::tuple{"FieldName", "Имя поля", 160}, {"NaturalKey", "Натуральный ключ", 112}}) {
    TGridColumn& c = columns->Add();
    c.SetFieldName(field);
    c.SetTitleCaption(title);
    c.SetWidth(width);
  }
  cgNKeys->SetColumns(columns);
  ssNKeys->First();
  cgNKeys->SyncWithCursor();
  UpdateButtons();
}

// Exchanges the positions of the current row and the one `step` away, leaving field names in
// place. With A=1, B=2, the cursor on B and step -1, A first gets 2, then B gets 1, and the cursor
// ends on B in row 1.
void TfrmNaturalKey::Swap(int step) {
  const int at = ssNKeys->RecNo();
  const int other = at + step;
  if (at < 1 || other < 1 || other > ssNKeys->RecordCount()) return;
  TField* key = ssNKeys->FieldByName("NaturalKey");
  TField* name = ssNKeys->FieldByName("FieldName");
  const int own = key->AsInteger();
  const std::string moved = name->AsString();
  ssNKeys->SetRecNo(other);
  const int theirs = key->AsInteger();
  ssNKeys->Edit();
  key->SetAsInteger(own);
  ssNKeys->Post();
  // Both rows hold the same position at this point and the sort may have moved them, so the row is
  // found by its field name instead of its record number.
  ssNKeys->Locate("FieldName", Variant(moved));
  ssNKeys->Edit();
  key->SetAsInteger(theirs);
  ssNKeys->Post();
  // The rows are ordered by their positions again; the cursor follows the moved row.
  ssNKeys->SetIndexFieldNames("");
  ssNKeys->SetIndexFieldNames("NaturalKey");
  ssNKeys->Locate("FieldName", Variant(moved));
  cgNKeys->SyncWithCursor();
  UpdateButtons();
}

void TfrmNaturalKey::bbUpClick() {
  Swap(-1);
  // Keeps the keyboard on the button for repeated moves; once the row is at the top the button is
  // disabled and Qt gives it no focus.
  bbUp->setFocus();
}

void TfrmNaturalKey::bbDownClick() {
  Swap(1);
  bbDown->setFocus();
}

// Writes each listed position to the first source record with the same field name. Names no longer
// found are skipped, and source records that are not listed keep their values. Without a prior
// LoadFields it does nothing.
void TfrmNaturalKey::StoreKeys() {
  if (!source_ || !ssNKeys->Active()) return;
  TField* name = source_->FieldByName(nameField_);
  TField* key = source_->FieldByName(keyField_);
  const int sourceAt = source_->RecNo();
  const int ownAt = ssNKeys->RecNo();
  source_->DisableControls();
  ssNKeys->DisableControls();
  // Restores both cursors and then re-enables the controls on every way out, including an
  // exception from Post. The cursors go back first, so bound controls don't see the positions of
  // the scan.
  struct TRestore {
    TStaticSet& Source;
    TStaticSet& Own;
    int SourceAt, OwnAt;
    ~TRestore() {
      if (SourceAt > 0 && SourceAt <= Source.RecordCount()) Source.SetRecNo(SourceAt);
      if (OwnAt > 0 && OwnAt <= Own.RecordCount()) Own.SetRecNo(OwnAt);
      Source.EnableControls();
      Own.EnableControls();
    }
  } restore{*source_, *ssNKeys, sourceAt, ownAt};
  for (ssNKeys->First(); !ssNKeys->Eof(); ssNKeys->Next()) {
    const std::string field = ssNKeys->FieldByName("FieldName")->AsString();
    bool found = false;
    for (source_->First(); !source_->Eof(); source_->Next())
      if (name->AsString() == field) {
        found = true;
        break;
      }
    if (!found) continue;
    // Edit is called only when the record is not already being edited.
    if (source_->State() != dsEdit) source_->Edit();
    key->SetAsInteger(ssNKeys->FieldByName("NaturalKey")->AsInteger());
    source_->Post();
  }
}

// ---- Registration --------------------------------------------------------------------------

namespace {
// The Qt-free face of the form, made by class name: it owns its form.
class TNaturalKeyDialogFace : public TInterfacedObject, public INaturalKeyDialog {
 public:
  TNaturalKeyDialogFace() : form_(new TfrmNaturalKey) {}
  // The QPointer turns null if Qt destroys the form earlier, so this delete is then harmless, and
  // the calls below do nothing or answer mrCancel.
  ~TNaturalKeyDialogFace() override { delete form_.data(); }
  void LoadFields(const Ref<TStaticSet>& fields, const std::string& captionWord,
                  const std::string& nameField, const std::string& keyField) override {
    if (form_) form_->LoadFields(fields, captionWord, nameField, keyField);
  }
  int ShowModal() override { return form_ ? form_->ShowModal() : mrCancel; }
  void StoreKeys() override {
    if (form_) form_->StoreKeys();
  }

 private:
  QPointer<TfrmNaturalKey> form_;
};
}  // namespace

namespace Unaturalkeyform {
void Register() {
  // The same name is registered twice: here for the bare form as a control, below for the
  // interface wrapper as a dialog.
  Ucontrolclasses::RegisterControlClass(kNaturalKeyDialogClass,
                                        &Ucontrolclasses::MakeControl<TfrmNaturalKey>);
  Umodalhost::RegisterDialogClass(kNaturalKeyDialogClass, [] {
    return Ref<IInterface>(Ref<INaturalKeyDialog>(MakeRef<TNaturalKeyDialogFace>()));
  });
}
// Must list the names that Register registers.
std::vector<std::string> RegisteredNames() {
  return {kNaturalKeyDialogClass};
}
}  // namespace Unaturalkeyform

namespace {
// The form is registered when the program loads this library.
const Uuistartup::TUiStartupRow kNaturalKeyFormRow{
    {"Unaturalkeyform::Register", &Unaturalkeyform::Register, &Unaturalkeyform::RegisteredNames}};
}  // namespace
