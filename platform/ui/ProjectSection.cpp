/*
 * Runs a form through numbered life-cycle actions for its project and lends the project's manager
 * the form's menu, tool buttons and status panels while the form is active. Calls come in through
 * the face, which reaches the form by Live(); ExecAction then sorts them by code into the Do
 * methods, which run the handler slots. A project must be set before any action, and paInit must
 * come before the others except paDone. The decorated form picks up its manager at paInit and lets
 * go of it at paDone. The face owns the form, while the form keeps only a weak link back.
 */
#include "platform/ui/ProjectSection.h"

#include <QCoreApplication>
#include <QEvent>

#include "platform/com/ComError.h"
#include "platform/controls/CoolGridFace.h"
#include "platform/core/Exceptions.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"

using Ucontrolclasses::ToUtf8;

// ---- The menu and the panels as variants -------------------------------------------------------

namespace {

//! The array of one item; `images` is the menu's image list.
Variant ItemToVariant(TMenuItem* item, TImageList* images, int high) {
  // Slots 0 to 6 mean the same at every depth. Children are built with `high` 6; the root is built
  // with 8, which gives it slots 7 and 8 for MenuToVariant to fill.
  Variant result = Variant::CreateArray(0, high);
  TVariantArray& a = result.Array();
  a.Items[0] = ToUtf8(item->Caption());
  a.Items[1] = item->RadioItem() ? Umenuexport::kRadioCheck : 0;
  // A hidden item is sent as -1 whatever its other flags; a visible item that is enabled and
  // unchecked gives 0.
  int state = -1;
  if (item->Visible())
    state = (item->Checked() ? Umenuexport::kChecked : 0) |
            (item->Enabled() ? 0 : Umenuexport::kGrayed);
  a.Items[2] = state;
  a.Items[3] = item->Command();
  // Menu items carry no bitmap of their own here: the picture is the list's.
  const bool inList = images && item->ImageIndex() >= 0 && item->ImageIndex() < images->Count();
  a.Items[4] = inList ? images->Handle() : 0LL;
  a.Items[5] = inList ? item->ImageIndex() : -1;
  if (item->Count() > 0) {
    std::vector<Variant> subItems;
    for (int i = 0; i < item->Count(); ++i)
      subItems.push_back(ItemToVariant(item->Items(i), images, 6));
    a.Items[6] = Variant::ArrayOf(std::move(subItems));
  }
  return result;
}

}  // namespace

// The root stands for the menu itself, so its caption is blanked and the callback and parameter go
// into slots 7 and 8. A nil menu gives an empty variant, whereas nil panels in StatusBarToVariant
// give Null.
Variant Umenuexport::MenuToVariant(TMainMenu* menu, const Ref<IInterface>& callback, int param) {
  if (!menu) return Variant();
  Variant root = ItemToVariant(menu->Items(), menu->Images(), 8);
  root.Array().Items[0] = std::string();
  root.Array().Items[7] = callback ? Variant(callback) : Variant::NilInterface();
  root.Array().Items[8] = param;
  return root;
}

Variant Umenuexport::StatusBarToVariant(TStatusBarWrapper* panels) {
  if (!panels) return Variant::Null();
  std::vector<Variant> items;
  for (int i = 0; i < panels->PanelCount(); ++i) {
    const TStatusPanelInfo& panel = panels->Panel(i);
    items.push_back(Variant::ArrayOf(
        {ToUtf8(panel.Text), panel.Width, panel.Alignment, panel.Bevel, panel.Style}));
  }
  return Variant::ArrayOf(std::move(items));
}

// ---- TProjectSectionItem -----------------------------------------------------------------------

TProjectSectionItem::TProjectSectionItem(TProjectSection* form) : form_(form) {}

// Releasing the last reference to the face deletes the window. If the window went first, form_ is
// already empty and the delete does nothing.
TProjectSectionItem::~TProjectSectionItem() {
  delete form_.data();
}

TProjectSection& TProjectSectionItem::Live() {
  if (!form_) throw EControlGone("TProjectSection", "Форма уже закрыта", "ExecAction");
  return *form_;
}

Ref<IInterface> TProjectSectionItem::ProvideInterface(const TGUID& iid) {
  return form_ ? form_->ProvideInterface(iid) : nullptr;
}

HRESULT TProjectSectionItem::Get_Project(Ref<IInterface>& project) {
  // Cleared before the call, so a form that has gone leaves the caller with nil and not an old
  // reference.
  project = nullptr;
  return SafeCall([&] {
    const Ref<IInterface>& own = Live().Project();
    Ref<IProjectItem> item = Supports<IProjectItem>(own);
    // The project is handed out as IProjectItem when it supports that, else as the reference that
    // was set.
    project = item ? Ref<IInterface>(item) : own;
  });
}

HRESULT TProjectSectionItem::Set_Project(const Ref<IInterface>& project) {
  return SafeCall([&] { Live().SetProject(project); });
}

HRESULT TProjectSectionItem::Get_Parent(Ref<IInterface>& parent) {
  parent = nullptr;
  return SafeCall([&] {
    const Ref<IInterface>& own = Live().ParentItem();
    Ref<IProjectItem> item = Supports<IProjectItem>(own);
    parent = item ? Ref<IInterface>(item) : own;
  });
}

HRESULT TProjectSectionItem::Set_Parent(const Ref<IInterface>& parent) {
  return SafeCall([&] { Live().SetParentItem(parent); });
}

HRESULT TProjectSectionItem::CanAction(int code, const Variant& param, bool& allowed) {
  allowed = false;
  return SafeCall([&] { allowed = Live().CanAction(code, param); });
}

HRESULT TProjectSectionItem::ExecAction(int code, const Variant& param, Variant& result) {
  result = Variant();
  // The face holds itself: an event handler may drop the window's last reference.
  Ref<TProjectSectionItem> self(this);
  return SafeCall([&] { result = Live().ExecAction(code, param); });
}

QWidget* TProjectSectionItem::GetControl() {
  return form_.data();
}

// ---- TProjectSection ---------------------------------------------------------------------------

TProjectSection::TProjectSection(QWidget* parent) : TForm(parent) {
  SetBorderStyle(bsNone);
  setWindowFlag(Qt::FramelessWindowHint);
  setFocusPolicy(Qt::TabFocus);
}

TProjectSection::~TProjectSection() = default;

// Hands out the same face for as long as one lives. Whoever asks for the first face takes on the
// form's lifetime: dropping that reference with no other held deletes the form.
Ref<TProjectSectionItem> TProjectSection::Face(TProjectSection* form) {
  if (!form) return nullptr;
  if (Ref<TProjectSectionItem> made = form->face_.Lock()) return made;
  Ref<TProjectSectionItem> face = MakeRef<TProjectSectionItem>(form);
  form->face_ = face;
  return face;
}

Ref<IInterface> TProjectSection::ProvideInterface(const TGUID& iid) {
  // Shown by a modal host as a form of its own until its modal result is set.
  if (iid == IModalForm::IID) return Ref<IInterface>(MakeRef<TFormModalAdapter>(this));
  return nullptr;
}

bool TProjectSection::CanAction(int code, const Variant&) {
  // Says whether the form is in a state to take actions, not whether the code is known: after
  // paInit an unknown code is also allowed.
  return project_ && (initialized_ || code == paInit || code == paDone);
}

Variant TProjectSection::ExecAction(int code, const Variant& param) {
  if (!project_)
    throw EBaseException(ClassName(), "Не установлена ссылка на project", "ExecAction");
  if (!initialized_ && code != paInit && code != paDone)
    throw EBaseException(ClassName(), "Объект \"" + ClassName() + "\" не был инициализирован",
                         "ExecAction");
  switch (code) {
    case paPrimary:
      return DoPrimary(param);
    case paInit:
      // A repeated paInit answers true without running DoInit again. The flag is set after DoInit,
      // so a handler that throws leaves the form uninitialized and paInit can be sent again.
      if (!initialized_) DoInit(param);
      initialized_ = true;
      return true;
    case paDone:
      // Cleared before DoDone, so the form counts as closed even when the handler throws. DoDone
      // also runs when paInit never came.
      initialized_ = false;
      DoDone(param);
      return true;
    case paActivate:
      DoActivate(param);
      return active_;
    case paDeactivate:
      DoDeactivate(param);
      return !active_;
    default:
      return BaseCanAction(code, param) ? BaseExecAction(code, param) : Variant();
  }
}

void TProjectSection::DoInit(const Variant& param) {
  if (OnInit) OnInit(this, param);
}

void TProjectSection::DoDone(const Variant& param) {
  if (OnDone) OnDone(this, param);
}

void TProjectSection::DoActivate(const Variant& param) {
  // The handler runs while Active() still has its old value; if it throws, the form does not
  // become active.
  if (OnActivate) OnActivate(this, param);
  active_ = true;
  if (isVisible()) activateWindow();
  QEvent activate(QEvent::WindowActivate);
  // sendEvent delivers before it returns and does not take ownership, so the event can live on the
  // stack.
  QCoreApplication::sendEvent(this, &activate);
}

void TProjectSection::DoDeactivate(const Variant& param) {
  if (OnDeactivate) OnDeactivate(this, param);
  active_ = false;
  QEvent deactivate(QEvent::WindowDeactivate);
  QCoreApplication::sendEvent(this, &deactivate);
}

Variant TProjectSection::DoPrimary(const Variant& param) {
  Variant result = true;
  if (OnPrimary) OnPrimary(this, param, result);
  return result;
}

bool TProjectSection::BaseCanAction(int code, const Variant& param) {
  // Naming the class bypasses any override of CanAction in a derived form.
  return TProjectSection::CanAction(code, param);
}

Variant TProjectSection::BaseExecAction(int, const Variant&) {
  return Variant();
}

// ---- TDecoratedProjectSection ------------------------------------------------------------------

TDecoratedProjectSection::TDecoratedProjectSection(QWidget* parent) : TProjectSection(parent) {}

TDecoratedProjectSection::~TDecoratedProjectSection() {
  // The window must not keep a menu whose commands come back to a form that has gone.
  if (!manager_) return;
  // The results are not passed to OleCheck here, and exceptions are caught, because one leaving a
  // destructor would end the program. After paDone manager_ is nil and this point is not reached.
  try {
    if (menuHandle_ != 0) manager_->RemoveMenu(menuHandle_);
    if (toolButtons_) manager_->RemoveToolButtons(toolButtons_.data());
  } catch (const std::exception&) {
    // A destructor passes nothing on.
  }
  menuHandle_ = 0;
}

Ref<IInterface> TDecoratedProjectSection::OwnerReference() const {
  // Uses a face only if one exists. Making one here would be destructive: once its temporary
  // reference was dropped, the face would delete this form.
  Ref<TProjectSectionItem> face = FaceIfMade();
  return face ? Ref<IInterface>(static_cast<IProjectItem*>(face.get())) : nullptr;
}

void TDecoratedProjectSection::SetMainMenu(TMainMenu* menu) {
  mainMenu_ = menu;
  if (Active()) SendMenu(false);
}

void TDecoratedProjectSection::SetToolButtonList(TButtonList* buttons) {
  if (buttons == toolButtons_.data()) return;
  // The old list is withdrawn before the pointer is replaced, since the manager is told which list
  // to remove by that pointer.
  if (Active() && manager_ && toolButtons_)
    Ucomerr::OleCheck(manager_->RemoveToolButtons(toolButtons_.data()));
  toolButtons_ = buttons;
  if (!buttons) return;
  buttons->SetOwner(OwnerReference());
  if (Active() && manager_) Ucomerr::OleCheck(manager_->AddToolButtons(buttons));
}

void TDecoratedProjectSection::SetStatusBarWrapper(TStatusBarWrapper* panels) {
  // Without this, the former panels would go on triggering a send whenever they changed.
  disconnect(statusChanged_);
  statusBar_ = panels;
  // A panel that changes while the form is active is shown at once.
  if (panels)
    statusChanged_ = connect(panels, &TStatusBarWrapper::Changed, this, [this] {
      if (Active()) SendStatusBar(false);
    });
  if (Active()) SendStatusBar(false);
}

void TDecoratedProjectSection::SendMenu(bool remove) {
  if (!manager_) return;
  if (remove || !mainMenu_) {
    if (menuHandle_ != 0) {
      const int handle = menuHandle_;
      // Zero means no menu is installed. The handle is cleared before the call, so a failed
      // removal is not tried again with the same handle.
      menuHandle_ = 0;
      Ucomerr::OleCheck(manager_->RemoveMenu(handle));
    }
    return;
  }
  Variant menu = Umenuexport::MenuToVariant(mainMenu_.data(), nullptr, -1);
  Ref<IProjectItem> item = Supports<IProjectItem>(OwnerReference());
  if (menuHandle_ != 0) {
    Ucomerr::OleCheck(manager_->UpdateMenu(item, menu, menuHandle_));
  } else {
    int handle = 0;
    Ucomerr::OleCheck(manager_->SetMenu(item, menu, handle));
    // Kept only after the check has passed; from then on SendMenu updates this menu and does not
    // install a second one.
    menuHandle_ = handle;
  }
}

void TDecoratedProjectSection::SendStatusBar(bool remove) {
  if (!manager_) return;
  Ucomerr::OleCheck(manager_->SetStatusBar(
      remove || !statusBar_ ? Variant::Null()
                            : Umenuexport::StatusBarToVariant(statusBar_.data())));
}

Variant TDecoratedProjectSection::ExecAction(int code, const Variant& param) {
  // The base runs first and throws when the project is missing, so manager_ changes only after a
  // successful action. OnDone therefore still runs with the manager in place. A project without
  // IProjectManager leaves manager_ nil, and the sends then do nothing.
  Variant result = TProjectSection::ExecAction(code, param);
  if (code == paInit) {
    manager_ = Supports<IProjectManager>(Project());
  } else if (code == paDone) {
    manager_ = nullptr;
  } else if (code == paMenuCommand) {
    // Replaces whatever the base answered for this code; without a menu the answer is false.
    result = mainMenu_ ? mainMenu_->DispatchCommand(param.AsInteger()) : false;
  }
  return result;
}

void TDecoratedProjectSection::DoActivate(const Variant& param) {
  SendMenu(false);
  if (manager_ && toolButtons_) {
    // Set again because the face may have been made after the list was assigned, when the owner
    // was still nil.
    toolButtons_->SetOwner(OwnerReference());
    Ucomerr::OleCheck(manager_->AddToolButtons(toolButtons_.data()));
  }
  if (statusBar_) SendStatusBar(false);
  TProjectSection::DoActivate(param);
}

void TDecoratedProjectSection::DoDeactivate(const Variant& param) {
  // The menu, buttons and panels are withdrawn before the base runs OnDeactivate and clears the
  // active flag, so a failed check here leaves the form active.
  SendMenu(true);
  if (manager_ && toolButtons_) Ucomerr::OleCheck(manager_->RemoveToolButtons(toolButtons_.data()));
  SendStatusBar(true);
  TProjectSection::DoDeactivate(param);
}
