// The forms the program's main window shows in its client area: a borderless form driven through
// the project-item protocol (the codes 1 to 5 become its events), and the decorated form whose
// main menu, tool buttons and status-bar panels the window shows for it, the menu travelling as
// nested variant arrays and coming back as action code 20 with the chosen item's command.
#pragma once

#include <QPointer>
#include <functional>
#include <string>

#include "platform/com/ProjectItem.h"
#include "platform/core/Variant.h"
#include "platform/events/ViewInterfaces.h"
#include "platform/ui/ButtonList.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdControls.h"

class TProjectSection;

//! The window that shows a form's menu, tool buttons and status-bar panels (the project hands
//! it out). Every operation answers a result code.
class IProjectManager : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{6C4C56E9-03E8-4DD5-A6ED-C14BE26CA413}");
  //! Shows the form's tool buttons.
  virtual HRESULT AddToolButtons(TButtonList* buttons) = 0;
  //! Takes them away.
  virtual HRESULT RemoveToolButtons(TButtonList* buttons) = 0;
  //! Installs a menu (Umenuexport::MenuToVariant) of `item`; `handle` identifies it later.
  virtual HRESULT SetMenu(const Ref<IProjectItem>& item, const Variant& menu, int& handle) = 0;
  //! Replaces an installed menu.
  virtual HRESULT UpdateMenu(const Ref<IProjectItem>& item, const Variant& menu, int handle) = 0;
  //! Removes an installed menu.
  virtual HRESULT RemoveMenu(const Variant& handle) = 0;
  //! Shows the panels (Umenuexport::StatusBarToVariant); Null clears the status bar.
  virtual HRESULT SetStatusBar(const Variant& panels) = 0;
  //! An action of the window (code 6: show the shown interface anew).
  virtual HRESULT PerformAction(int code, const Variant& param, Variant& result) = 0;
};

//! Action codes beyond the protocol's five.
enum TSectionAction : int {
  paRefreshWorkplace = 6,  //!< the window's own: show the shown interface anew
  paMenuCommand = 20,      //!< a menu command (the parameter is the item's command identifier)
  paCanClose = 100,        //!< may the form close (empty text: yes)
  paInterfaceName = 105,   //!< the name of the interface to show
};

namespace Umenuexport {
//! The value of element 1 for a radio item.
inline constexpr int kRadioCheck = 0x200;
//! Element 2: checked, disabled.
inline constexpr int kChecked = 8;
inline constexpr int kGrayed = 3;
//! The menu as nested arrays: the root 0..8 (caption empty, 6 the top entries, 7 `callback`,
//! 8 `param`), every item 0..6: caption, radio flag, state (-1 invisible, else checked 8 or-ed
//! with disabled 3), command, image handle, image index, sub-items (only when it has some).
//! Empty for no menu.
Variant MenuToVariant(TMainMenu* menu, const Ref<IInterface>& callback, int param);
//! The panels as an array of [text, width, alignment, bevel, style] (Null for no wrapper).
Variant StatusBarToVariant(TStatusBarWrapper* panels);
}  // namespace Umenuexport

//! The COM face of a form: the project-item protocol and the form as a control. It owns the
//! form (freeing it when it ends); once the form has gone (its window freed it) every call
//! fails with "Форма уже закрыта".
class TProjectSectionItem : public TInterfacedObject,
                            public virtual IProjectItem,
                            public virtual IViewControl,
                            public virtual IInterfaceProvider {
 public:
  explicit TProjectSectionItem(TProjectSection* form);
  ~TProjectSectionItem() override;
  HRESULT Get_Project(Ref<IInterface>& project) override;
  HRESULT Set_Project(const Ref<IInterface>& project) override;
  HRESULT Get_Parent(Ref<IInterface>& parent) override;
  HRESULT Set_Parent(const Ref<IInterface>& parent) override;
  HRESULT CanAction(int code, const Variant& param, bool& allowed) override;
  HRESULT ExecAction(int code, const Variant& param, Variant& result) override;
  QWidget* GetControl() override;
  //! What the form offers beyond the protocol (TProjectSection::ProvideInterface); nil once the
  //! form has gone.
  Ref<IInterface> ProvideInterface(const TGUID& iid) override;
  //! The form (nullptr once it has gone).
  TProjectSection* Form() const { return form_.data(); }

 private:
  TProjectSection& Live();
  QPointer<TProjectSection> form_;
};

//! A form shown inside the program's main window: borderless, taking the focus by tab, driven
//! through the project-item protocol. The project and the parent are the base form's part.
class TProjectSection : public TForm {
  Q_OBJECT

 public:
  //! An action event: the sender and the parameter.
  using TActionEvent = std::function<void(QObject* sender, const Variant& param)>;
  //! The primary action's event: the sender, the parameter and the result.
  using TActionVarEvent =
      std::function<void(QObject* sender, const Variant& param, Variant& result)>;

  explicit TProjectSection(QWidget* parent = nullptr);
  ~TProjectSection() override;

  //! The form's face, made on first call; from then on the face owns the form.
  static Ref<TProjectSectionItem> Face(TProjectSection* form);
  //! The face when one was made (nil otherwise or once it has ended).
  Ref<TProjectSectionItem> FaceIfMade() const { return face_.Lock(); }

  const Ref<IInterface>& Project() const { return project_; }
  void SetProject(const Ref<IInterface>& project) { project_ = project; }
  const Ref<IInterface>& ParentItem() const { return parentItem_; }
  void SetParentItem(const Ref<IInterface>& parent) { parentItem_ = parent; }

  //! False without a project; true once initialised; before that only for codes 2 and 3.
  virtual bool CanAction(int code, const Variant& param);
  //! Without a project raises "Не установлена ссылка на project"; before initialisation every
  //! code but 2 and 3 raises "Объект \"class\" не был инициализирован". Codes outside 1..5 go
  //! to the base form: its answer when it allows the code, else Empty.
  virtual Variant ExecAction(int code, const Variant& param);
  bool Initialized() const { return initialized_; }
  bool Active() const { return active_; }
  //! The class identifier of the form's class (the null identifier here).
  virtual TGUID GetClassID() const { return TGUID{}; }
  //! The class name the messages give.
  std::string ClassName() const { return metaObject()->className(); }
  //! An interface the form offers through its face beyond the protocol: IModalForm (the form
  //! shown by a modal host until its modal result is set), nil for others.
  virtual Ref<IInterface> ProvideInterface(const TGUID& iid);

  TActionEvent OnInit;
  TActionEvent OnDone;
  TActionEvent OnActivate;
  TActionEvent OnDeactivate;
  TActionVarEvent OnPrimary;

 protected:
  virtual void DoInit(const Variant& param);
  virtual void DoDone(const Variant& param);
  //! Fires "OnActivate", sets Active and activates the form's window (WindowActivate).
  virtual void DoActivate(const Variant& param);
  //! Fires "OnDeactivate", clears Active and sends the form WindowDeactivate.
  virtual void DoDeactivate(const Variant& param);
  //! The result of "OnPrimary"; true without a handler.
  virtual Variant DoPrimary(const Variant& param);
  //! The base form's codes: it knows none of its own (allowed as the protocol's rule says,
  //! answered Empty).
  virtual bool BaseCanAction(int code, const Variant& param);
  virtual Variant BaseExecAction(int code, const Variant& param);

 private:
  Ref<IInterface> project_;
  Ref<IInterface> parentItem_;
  WeakRef<TProjectSectionItem> face_;
  bool initialized_ = false;
  bool active_ = false;
};

//! A form whose main menu, tool buttons and status-bar panels the window shows while it is
//! active. None of the three is kept alive by the form; one that is freed is forgotten.
class TDecoratedProjectSection : public TProjectSection {
  Q_OBJECT

 public:
  explicit TDecoratedProjectSection(QWidget* parent = nullptr);
  //! A form freed while the window still shows its menu and buttons takes them away first.
  ~TDecoratedProjectSection() override;

  TMainMenu* MainMenu() const { return mainMenu_.data(); }
  //! Sends the menu when the form is active.
  void SetMainMenu(TMainMenu* menu);
  TButtonList* ToolButtonList() const { return toolButtons_.data(); }
  //! While active with a known window, the old buttons leave it and the new ones come.
  void SetToolButtonList(TButtonList* buttons);
  TStatusBarWrapper* StatusBarWrapper() const { return statusBar_.data(); }
  //! Sends the panels when the form is active.
  void SetStatusBarWrapper(TStatusBarWrapper* panels);
  //! The handle of the installed menu (0: none).
  int MenuHandle() const { return menuHandle_; }
  //! The window (nil before code 2 and after code 3).
  const Ref<IProjectManager>& ProjectManager() const { return manager_; }

  //! The section's codes, then: 2 takes the window from the project, 3 forgets it, 20 answers
  //! whether the main menu ran the command.
  Variant ExecAction(int code, const Variant& param) override;
  //! Installs, updates or removes the menu; nothing without the window.
  void SendMenu(bool remove);
  //! Shows or clears the panels; nothing without the window.
  void SendStatusBar(bool remove);

 protected:
  void DoActivate(const Variant& param) override;
  void DoDeactivate(const Variant& param) override;

 private:
  //! The form's face as the window's owner reference (nil when none was made).
  Ref<IInterface> OwnerReference() const;
  QPointer<TMainMenu> mainMenu_;
  int menuHandle_ = 0;
  Ref<IProjectManager> manager_;
  QPointer<TButtonList> toolButtons_;
  QPointer<TStatusBarWrapper> statusBar_;
  QMetaObject::Connection statusChanged_;
};
