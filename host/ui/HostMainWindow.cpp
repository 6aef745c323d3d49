#include "host/ui/HostMainWindow.h"

#include <QCloseEvent>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "platform/com/ClassFactory.h"
#include "platform/com/ComError.h"
#include "platform/controls/CoolGridFace.h"
#include "platform/core/Exceptions.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"

using Ucontrolclasses::FromUtf8;

// ---- TWorkplaceProject -------------------------------------------------------------------------

TWorkplaceWindow& TWorkplaceProject::Window() {
  if (!window_) throw EControlGone("TWorkplaceWindow", "Окно уже закрыто", "IProjectManager");
  return *window_;
}

Ref<IInterface> TWorkplaceProject::ProvideInterface(const TGUID& iid) {
  TWorkplaceWindow* window = window_.data();
  if (window && iid == IParamsCollection::IID)
    return Ref<IInterface>(static_cast<IParamsCollection*>(window->ParamsPanel().get()));
  Ref<IInterfaceProvider> host = Supports<IInterfaceProvider>(host_);
  return host ? host->ProvideInterface(iid) : nullptr;
}

HRESULT TWorkplaceProject::AddToolButtons(TButtonList* buttons) {
  return SafeCall([&] { Window().ShowButtons(buttons); });
}

HRESULT TWorkplaceProject::RemoveToolButtons(TButtonList* buttons) {
  return SafeCall([&] { Window().HideButtons(buttons); });
}

HRESULT TWorkplaceProject::SetMenu(const Ref<IProjectItem>& item, const Variant& menu,
                                   int& handle) {
  return SafeCall([&] { handle = Window().InstallMenu(item, menu, 0); });
}

HRESULT TWorkplaceProject::UpdateMenu(const Ref<IProjectItem>& item, const Variant& menu,
                                      int handle) {
  return SafeCall([&] { Window().InstallMenu(item, menu, handle); });
}

HRESULT TWorkplaceProject::RemoveMenu(const Variant& handle) {
  return SafeCall([&] { Window().RemoveMenu(handle.AsInteger()); });
}

HRESULT TWorkplaceProject::SetStatusBar(const Variant& panels) {
  return SafeCall([&] { Window().ShowPanels(panels); });
}

HRESULT TWorkplaceProject::PerformAction(int code, const Variant&, Variant& result) {
  result = Variant();
  return SafeCall([&] {
    if (code == paRefreshWorkplace) Window().RefreshForm();
  });
}

// ---- TWorkplaceWindow --------------------------------------------------------------------------

namespace {

const Variant& Element(const Variant& array, int index) {
  return array.Array().Items[static_cast<size_t>(index - array.ArrayLowBound())];
}

//! Adds the items of an item array to a menu; a chosen item runs `choose` with its command.
void FillMenu(QMenu* menu, const Variant& items, const std::function<void(int)>& choose) {
  if (!items.IsArray()) return;
  for (int i = items.ArrayLowBound(); i <= items.ArrayHighBound(); ++i) {
    const Variant& item = items.Array().Items[static_cast<size_t>(i - items.ArrayLowBound())];
    const int state = Element(item, 2).AsInteger();
    if (state == -1) continue;
    const QString caption = FromUtf8(VarToStr(Element(item, 0)));
    if (caption == "-") {
      menu->addSeparator();
      continue;
    }
    const Variant& subItems = Element(item, 6);
    if (subItems.IsArray()) {
      QMenu* sub = menu->addMenu(caption);
      sub->setEnabled((state & Umenuexport::kGrayed) != Umenuexport::kGrayed);
      FillMenu(sub, subItems, choose);
      continue;
    }
    QAction* action = menu->addAction(caption);
    const bool checked = (state & Umenuexport::kChecked) != 0;
    action->setCheckable(checked || Element(item, 1).AsInteger() == Umenuexport::kRadioCheck);
    action->setChecked(checked);
    action->setEnabled((state & Umenuexport::kGrayed) != Umenuexport::kGrayed);
    if (TImageList* images = TImageList::FromHandle(Element(item, 4).AsInt64()))
      action->setIcon(images->Icon(Element(item, 5).AsInteger()));
    const int command = Element(item, 3).AsInteger();
    QObject::connect(action, &QAction::triggered, menu, [choose, command] { choose(command); });
  }
}

}  // namespace

TWorkplaceWindow::TWorkplaceWindow() : project_(MakeRef<TWorkplaceProject>(this)) {
  setObjectName("TWorkplaceWindow");
  setWindowTitle("Quillon");
  toolBar_ = addToolBar("Инструменты");
  toolBar_->setObjectName("ToolBar");
  toolBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toolBar_->setMovable(false);
  toolBar_->setVisible(false);
  statusBar();
  // The parameter panel: its fixed rows are there from the start, as the filters expect them.
  paramsDock_ = new QDockWidget("Параметры", this);
  paramsDock_->setObjectName("ParamsDock");
  auto* inspector = new TParamsObjectInspector(paramsDock_);
  inspector->setObjectName("ParamsPanel");
  paramsDock_->setWidget(inspector);
  addDockWidget(Qt::LeftDockWidgetArea, paramsDock_);
  paramsDock_->setVisible(false);
  params_ = MakeRef<THostParamsPanel>(inspector);
  params_->SetProject(Ref<IInterface>(static_cast<IProjectManager*>(project_.get())));
  params_->AddFixedRows();
  resize(900, 600);
}

void TWorkplaceWindow::ShowParamsPanel() {
  paramsDock_->setVisible(true);
  resizeDocks({paramsDock_}, {320}, Qt::Horizontal);
}

TWorkplaceWindow::~TWorkplaceWindow() {
  // The form ends with its face; it must not reach this window while it goes.
  QWidget* control = nullptr;
  if (Ref<IViewControl> view = Supports<IViewControl>(form_)) control = view->GetControl();
  if (control && centralWidget() == control) takeCentralWidget();
  form_ = nullptr;
}

void TWorkplaceWindow::OpenForm(const TGUID& classID, const std::string& interfaceName) {
  Ref<IProjectItem> item = Supports<IProjectItem>(Ucomobj::CreateComObject(classID));
  if (!item) throw EInvalidCast("TWorkplaceWindow: объект класса не является формой");
  Ref<IViewControl> view = Supports<IViewControl>(item);
  if (!view || !view->GetControl()) throw EInvalidCast("TWorkplaceWindow: у формы нет окна");
  form_ = item;
  setCentralWidget(view->GetControl());
  setWindowTitle(interfaceName.empty() ? QString("Quillon")
                                       : "Quillon — " + FromUtf8(interfaceName));
  Variant result;
  Ucomerr::OleCheck(
      item->Set_Project(Ref<IInterface>(static_cast<IProjectManager*>(project_.get()))));
  Ucomerr::OleCheck(item->ExecAction(paInterfaceName, interfaceName, result));
  Ucomerr::OleCheck(item->ExecAction(paInit, 0, result));
  Ucomerr::OleCheck(item->ExecAction(paActivate, 0, result));
}

bool TWorkplaceWindow::CloseForm() {
  if (!form_) return true;
  Variant answer;
  Ucomerr::OleCheck(form_->ExecAction(paCanClose, 0, answer));
  if (const std::string refusal = VarToStr(answer); !refusal.empty()) {
    Umodalhost::ShowMessage(refusal);
    return false;
  }
  Ref<IProjectItem> form = form_;
  Ucomerr::OleCheck(form->ExecAction(paDeactivate, 0, answer));
  Ucomerr::OleCheck(form->ExecAction(paDone, 0, answer));
  form->Set_Project(nullptr);
  if (Ref<IViewControl> view = Supports<IViewControl>(form))
    if (view->GetControl() && centralWidget() == view->GetControl()) takeCentralWidget();
  form_ = nullptr;
  return true;
}

void TWorkplaceWindow::closeEvent(QCloseEvent* event) {
  try {
    if (!CloseForm()) {
      event->ignore();
      return;
    }
  } catch (const std::exception& e) {
    Ucontrolclasses::ShowException(e);
  }
  event->accept();
}

int TWorkplaceWindow::InstallMenu(const Ref<IProjectItem>& item, const Variant& menu, int handle) {
  if (handle == 0)
    handle = ++nextMenuHandle_;
  else if (!menus_.count(handle))
    throw EBaseException("TWorkplaceWindow", "Меню не установлено: " + std::to_string(handle),
                         "UpdateMenu");
  menus_[handle] = {item, menu};
  shownMenu_ = handle;
  BuildMenuBar(menu);
  return handle;
}

void TWorkplaceWindow::RemoveMenu(int handle) {
  menus_.erase(handle);
  if (shownMenu_ != handle) return;
  shownMenu_ = menus_.empty() ? 0 : menus_.rbegin()->first;
  BuildMenuBar(shownMenu_ ? menus_[shownMenu_].Menu : Variant());
}

void TWorkplaceWindow::BuildMenuBar(const Variant& menu) {
  menuBar()->clear();
  if (!menu.IsArray()) return;
  const int handle = shownMenu_;
  // The command runs after the menu's signal has returned: it may install the menu anew.
  auto choose = [this, handle](int command) {
    QPointer<TWorkplaceWindow> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, handle, command] {
          if (!self || !self->menus_.count(handle)) return;
          Ref<IProjectItem> item = self->menus_[handle].Item.Lock();
          if (!item) return;
          Variant result;
          try {
            Ucomerr::OleCheck(item->ExecAction(paMenuCommand, command, result));
          } catch (const std::exception& e) {
            Ucontrolclasses::ShowException(e);
          }
        },
        Qt::QueuedConnection);
  };
  const Variant& entries = Element(menu, 6);
  if (!entries.IsArray()) return;
  for (int i = entries.ArrayLowBound(); i <= entries.ArrayHighBound(); ++i) {
    const Variant& entry = Element(entries, i);
    if (Element(entry, 2).AsInteger() == -1) continue;
    QMenu* top = menuBar()->addMenu(FromUtf8(VarToStr(Element(entry, 0))));
    FillMenu(top, Element(entry, 6), choose);
  }
}

namespace {
std::string ActionsText(const QList<QAction*>& actions) {
  std::string text;
  for (QAction* action : actions) {
    if (!action->isVisible()) continue;
    std::string item = action->isSeparator() ? "-" : Ucontrolclasses::ToUtf8(action->text());
    if (action->isChecked()) item += "*";
    if (!action->isEnabled()) item = "[" + item + "]";
    if (QMenu* sub = action->menu()) item += " (" + ActionsText(sub->actions()) + ")";
    text += (text.empty() ? "" : ", ") + item;
  }
  return text;
}
}  // namespace

std::vector<std::string> TWorkplaceWindow::MenuLines() const {
  std::vector<std::string> lines;
  for (QAction* top : menuBar()->actions())
    if (QMenu* menu = top->menu())
      lines.push_back("Меню " + Ucontrolclasses::ToUtf8(top->text()) + ": " +
                      ActionsText(menu->actions()));
  return lines;
}

void TWorkplaceWindow::ShowButtons(TButtonList* buttons) {
  if (buttons_ && buttons_ != buttons) disconnect(buttons_, nullptr, this, nullptr);
  buttons_ = buttons;
  if (buttons)
    for (int i = 0; i < buttons->Count(); ++i)
      connect(buttons->Items(i), &TListButton::Changed, this, &TWorkplaceWindow::BuildToolBar,
              Qt::UniqueConnection);
  BuildToolBar();
}

void TWorkplaceWindow::HideButtons(TButtonList* buttons) {
  if (buttons_ != buttons) return;
  if (buttons_)
    for (int i = 0; i < buttons_->Count(); ++i)
      disconnect(buttons_->Items(i), nullptr, this, nullptr);
  buttons_ = nullptr;
  BuildToolBar();
}

void TWorkplaceWindow::BuildToolBar() {
  toolBar_->clear();
  // An empty bar would stand as a blank strip under the menu.
  toolBar_->setVisible(buttons_ && buttons_->Count() > 0);
  if (!buttons_) return;
  TImageList* images = buttons_->Images();
  for (int i = 0; i < buttons_->Count(); ++i) {
    QPointer<TListButton> button = buttons_->Items(i);
    if (!button->Visible()) continue;
    QAction* action = toolBar_->addAction(button->Caption());
    if (images) action->setIcon(images->Icon(button->ImageIndex()));
    action->setToolTip(button->Hint());
    action->setEnabled(button->Enabled());
    action->setCheckable(button->Down());
    action->setChecked(button->Down());
    connect(action, &QAction::triggered, this, [this, button] {
      QMetaObject::invokeMethod(
          this,
          [button] {
            try {
              if (button) button->Click();
            } catch (const std::exception& e) {
              Ucontrolclasses::ShowException(e);
            }
          },
          Qt::QueuedConnection);
    });
  }
}

void TWorkplaceWindow::ShowPanels(const Variant& panels) {
  for (QLabel* label : statusBar()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
    statusBar()->removeWidget(label);
    delete label;
  }
  if (!panels.IsArray()) return;
  for (int i = panels.ArrayLowBound(); i <= panels.ArrayHighBound(); ++i) {
    const Variant& panel = Element(panels, i);
    auto* label = new QLabel(FromUtf8(VarToStr(Element(panel, 0))), statusBar());
    label->setFixedWidth(Element(panel, 1).AsInteger());
    const int alignment = Element(panel, 2).AsInteger();
    label->setAlignment((alignment == TStatusPanelInfo::taRightJustify ? Qt::AlignRight
                         : alignment == TStatusPanelInfo::taCenter     ? Qt::AlignHCenter
                                                                       : Qt::AlignLeft) |
                        Qt::AlignVCenter);
    label->setFrameShape(Element(panel, 3).AsInteger() == TStatusPanelInfo::pbNone ? QFrame::NoFrame
                                                                                   : QFrame::Panel);
    label->setFrameShadow(Element(panel, 3).AsInteger() == TStatusPanelInfo::pbRaised
                              ? QFrame::Raised
                              : QFrame::Sunken);
    statusBar()->addWidget(label);
  }
}

void TWorkplaceWindow::RefreshForm() {
  // Queued: the form asks from inside its own handler. A form closed meanwhile is not kept alive
  // nor refreshed.
  QPointer<TWorkplaceWindow> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        Ref<IProjectItem> form = self ? self->form_ : nullptr;
        if (!form) return;
        Variant result;
        try {
          Ucomerr::OleCheck(form->ExecAction(paPrimary, 0, result));
        } catch (const std::exception& e) {
          Ucontrolclasses::ShowException(e);
        }
      },
      Qt::QueuedConnection);
}
