/*
 * Runs a modal dialog in which a new password is typed twice and, when both texts agree, writes
 * its salted hash into a field of a record. Perform creates the form, ShowModal hands it to a
 * platform window or to the modal host, and that side drives it back through TypeText, ClickEdit
 * and ClickButton. Save and Close set the result, the hash and the saved flag that Perform reads
 * afterwards. A mismatch leaves the form open in an error state that is shared between forms and
 * that a click into a password edit ends.
 */
#include "workflow/fSetUserPassword.h"

#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/ModalHost.h"
#include "workflow/PasswordHash.h"

namespace {

// The error state: one for all forms, cleared when a form is created.
bool& SharedErrorState() {
  static bool error = false;
  return error;
}

TFormEdit PasswordEdit(const char* name, const char* label) {
  return TFormEdit{name, label, "", '*', TfSetUserPassword::kWindowTextColor, false};
}

}  // namespace

TfSetUserPassword::TfSetUserPassword()
    : user_{"eUser", "Пользователь", "", 0, kWindowTextColor, true},
      password_(PasswordEdit("ePasswd", "Пароль")),
      repeat_(PasswordEdit("ePasswd2", "Пароль еще раз")) {
  SharedErrorState() = false;
}

TfSetUserPassword::~TfSetUserPassword() {
  WipeTyped();
}

bool TfSetUserPassword::ErrorState() {
  return SharedErrorState();
}

void TfSetUserPassword::SetUserName(const std::string& name) {
  user_.Text = name;
}

TFormEdit& TfSetUserPassword::EditByName(const std::string& name) {
  for (TFormEdit* edit : {&user_, &password_, &repeat_})
    if (edit->Name == name) return *edit;
  throw EIllegalArgumentException(ClassName(), "Нет поля ввода " + name, "Edit");
}

const TFormEdit& TfSetUserPassword::Edit(const std::string& name) const {
  return const_cast<TfSetUserPassword*>(this)->EditByName(name);
}

void TfSetUserPassword::TypeText(const std::string& editName, const std::string& text) {
  TFormEdit& edit = EditByName(editName);
  if (edit.ReadOnly)
    throw EIllegalArgumentException(ClassName(), "Поле " + editName + " только для чтения",
                                    "TypeText");
  // Wiping comes before the assignment, because assigning alone could leave the old characters in
  // a buffer that is reused or released.
  Upasswordhash::Wipe(edit.Text);
  edit.Text = text;
}

void TfSetUserPassword::ClickEdit(const std::string& editName) {
  TFormEdit& edit = EditByName(editName);
  // An unknown name has already raised in EditByName. Outside the error state the click must
  // change nothing, or it would erase a password being typed.
  if (&edit == &user_ || !SharedErrorState()) return;
  for (TFormEdit* e : {&password_, &repeat_}) {
    e->FontColor = kWindowTextColor;
    e->PasswordChar = '*';
    Upasswordhash::Wipe(e->Text);
  }
  SharedErrorState() = false;
}

void TfSetUserPassword::ClickButton(const std::string& caption) {
  if (caption == kSaveButton)
    Save();
  else if (caption == kCancelButton)
    Close(mrCancel);
  else
    throw EIllegalArgumentException(ClassName(), "Нет кнопки " + caption, "ClickButton");
}

void TfSetUserPassword::Save() {
  if (password_.Text != repeat_.Text) {
    for (TFormEdit* e : {&password_, &repeat_}) {
      e->FontColor = kErrorColor;
      // Without a mask character the mismatch message is readable instead of showing as asterisks.
      e->PasswordChar = 0;
      Upasswordhash::Wipe(e->Text);
      e->Text = kMismatchText;
    }
    SharedErrorState() = true;
    return;
  }
  // The hash is taken before Close, which wipes password_.Text. On the mismatch path Close is not
  // reached, so modalResult_ stays mrNone and the form stays open.
  passwordHash_ = Upasswordhash::HashPassword(password_.Text);
  saved_ = true;
  Close(mrOK);
}

// Any result but mrOK drops the hash and the saved flag, so Perform writes nothing after a cancel.
void TfSetUserPassword::Close(int result) {
  if (result != mrOK) {
    saved_ = false;
    passwordHash_.clear();
  }
  modalResult_ = result;
  WipeTyped();
}

void TfSetUserPassword::WipeTyped() {
  Upasswordhash::Wipe(password_.Text);
  Upasswordhash::Wipe(repeat_.Text);
}

int TfSetUserPassword::ShowModal() {
  // mrNone marks a run that no button has ended yet; the checks after the window or host returns
  // turn it into mrCancel.
  modalResult_ = mrNone;
  // The window of a control platform, when one is registered and can be shown in this run.
  Ref<ISetUserPasswordWindow> window;
  if (Umodalhost::DialogClassRegistered(kWindowClass))
    window = Supports<ISetUserPasswordWindow>(Umodalhost::CreateDialog(kWindowClass));
  if (window) {
    try {
      window->Execute(*this);
    } catch (...) {
      Close(mrCancel);
      throw;
    }
    if (modalResult_ == mrNone) Close(mrCancel);
    WipeTyped();
    return modalResult_;
  }
  TModalRequest request;
  request.Kind = TModalKind::Form;
  request.Text = kCaption;
  request.Caption = kCaption;
  request.Form = Ref<IInterface>(static_cast<IObject*>(this));
  try {
    Umodalhost::GetModalHost()->Execute(request);
  } catch (...) {
    WipeTyped();
    throw;
  }
  // The form's own result answers: a form closed without a button (the window's close box) is
  // cancelled, whatever the host says.
  if (modalResult_ == mrNone) Close(mrCancel);
  WipeTyped();
  return modalResult_;
}

void TfSetUserPassword::DoFinalize() {
  WipeTyped();
  TBaseObject::DoFinalize();
}

void TSetUserPassword::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Документ", "ПолеПользователь", "ПолеПароль"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Документ");
  // A missing layer and a layer without data both end in EInvalidCast, before any form is shown.
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  if (!data) throw EInvalidCast();
  TField* user = data->FieldByName(params->Get_AsString("ПолеПользователь"));
  TField* password = data->FieldByName(params->Get_AsString("ПолеПароль"));
  Ref<TfSetUserPassword> form = MakeRef<TfSetUserPassword>();
  form->SetUserName(user->AsString());
  form->ShowModal();
  if (!form->Saved()) return;
  // Only the salted hash leaves the form: no clear password is ever stored.
  const std::string hash = form->GetPasswordHash();
  // The hash was copied out above, so the form can be released before the database work starts.
  form = nullptr;
  data->Edit();
  try {
    password->SetAsString(hash);
    data->Post();
  } catch (...) {
    // The layer refused: its error reaches the caller, and the record is not left half edited.
    data->Cancel();
    throw;
  }
}
