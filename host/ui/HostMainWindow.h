// The program's main window: it shows one workplace form in its client area and, for the form,
// the form's menu in its menu bar, its tool buttons in its tool bar and its panels in its status
// bar. The form is made by class identifier through the in-process server and driven through
// the project-item protocol; the window's project hands the form the window as its project
// manager.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <map>
#include <string>
#include <vector>

#include "com-face/ui/ProjectSection.h"
#include "host/ui/HostParamsPanel.h"

class QDockWidget;
class QToolBar;
class TWorkplaceWindow;

//! The project the window hands its form: the window as the form's project manager. It does
//! not keep the window alive; once the window has gone every operation fails.
class TWorkplaceProject : public TInterfacedObject,
                          public virtual IProjectManager,
                          public virtual IInterfaceProvider {
 public:
  explicit TWorkplaceProject(TWorkplaceWindow* window) : window_(window) {}
  HRESULT AddToolButtons(TButtonList* buttons) override;
  HRESULT RemoveToolButtons(TButtonList* buttons) override;
  HRESULT SetMenu(const Ref<IProjectItem>& item, const Variant& menu, int& handle) override;
  HRESULT UpdateMenu(const Ref<IProjectItem>& item, const Variant& menu, int handle) override;
  HRESULT RemoveMenu(const Variant& handle) override;
  HRESULT SetStatusBar(const Variant& panels) override;
  //! Code 6 shows the form's interface anew (its primary action); other codes answer Empty.
  HRESULT PerformAction(int code, const Variant& param, Variant& result) override;
  //! The window's parameter panel (IParamsCollection); the host project's services otherwise.
  Ref<IInterface> ProvideInterface(const TGUID& iid) override;
  //! The system's project whose services the window's project hands on (nil: none).
  void SetHostProject(const Ref<IInterface>& project) { host_ = project; }

 private:
  TWorkplaceWindow& Window();
  QPointer<TWorkplaceWindow> window_;
  Ref<IInterface> host_;
};

//! "TWorkplaceWindow": the main window of the workplace.
class TWorkplaceWindow : public QMainWindow {
  Q_OBJECT

 public:
  TWorkplaceWindow();
  ~TWorkplaceWindow() override;

  //! Makes the form of a class identifier, hands it the project, names the interface (105),
  //! initialises (2) and activates (4) it; raises what the server or the form raise.
  void OpenForm(const TGUID& classID, const std::string& interfaceName);
  //! Asks the form whether it may close (100): a refusal is shown and answers false; otherwise
  //! the form is finished (3) and taken out. True without a form.
  bool CloseForm();
  //! The form shown (nil: none).
  const Ref<IProjectItem>& Form() const { return form_; }
  QToolBar* ToolBar() const { return toolBar_; }
  //! The parameter panel in the left dock (hidden until ShowParamsPanel).
  const Ref<THostParamsPanel>& ParamsPanel() const { return params_; }
  void ShowParamsPanel();
  //! The project the window hands its forms.
  const Ref<TWorkplaceProject>& Project() const { return project_; }
  //! The menu bar in words: one line per top entry, "Меню NAME: item, item (sub, sub*), -" (a
  //! checked item with "*", a disabled one in square brackets).
  std::vector<std::string> MenuLines() const;

  // What the project hands on.
  int InstallMenu(const Ref<IProjectItem>& item, const Variant& menu, int handle);
  void RemoveMenu(int handle);
  void ShowButtons(TButtonList* buttons);
  void HideButtons(TButtonList* buttons);
  void ShowPanels(const Variant& panels);
  void RefreshForm();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenuBar(const Variant& menu);
  void BuildToolBar();
  Ref<IProjectItem> form_;
  Ref<TWorkplaceProject> project_;
  QToolBar* toolBar_;
  QDockWidget* paramsDock_;
  Ref<THostParamsPanel> params_;
  //! The installed menus by handle: the item the commands go back to (not kept alive) and the
  //! menu; the last installed one is shown.
  struct TInstalledMenu {
    WeakRef<IProjectItem> Item;
    Variant Menu;
  };
  std::map<int, TInstalledMenu> menus_;
  int nextMenuHandle_ = 0;
  int shownMenu_ = 0;
  QPointer<TButtonList> buttons_;
};
