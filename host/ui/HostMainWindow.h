// The program's main window: the workplace list in a dock on the left, and a document area with
// one tab per opened interface, each tab a workplace form with the grid form's tool bar (save,
// refresh, the navigator, the workflow's state buttons) above it and a status bar of its own
// below. The forms' menus go into the window's menu bar, their tool buttons into its tool bar and
// their panels into its status bar. Forms are made by class identifier through the in-process
// server and driven through the project-item protocol; the window's project hands every form the
// window as its project manager. Nothing pending is lost in silence: closing a tab, the window
// or changing the budget asks to save, discard or cancel for every form holding changes.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/ui/HostParamsPanel.h"
#include "platform/ui/ProjectSection.h"

//! A form class as the window makes it: a class identifier of a server, or the name of a control
//! class (ControlClass not empty) a library of forms registered without a factory.
struct TFormClass {
  TFormClass() = default;
  TFormClass(const TGUID& classID) : ClassID(classID) {}  // NOLINT: a class identifier is one
  TGUID ClassID{};
  std::string ControlClass;
};

class QDockWidget;
class QLabel;
class QTabWidget;
class QToolBar;
class TBlock;
class TCoolGrid;
class TLayer;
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
  //! Code 6 shows the form's interface anew (its primary action); code 7 asks about the pending
  //! edits of every open form (save, discard or cancel) and answers whether the caller may go on;
  //! other codes answer Empty.
  HRESULT PerformAction(int code, const Variant& param, Variant& result) override;
  //! The window's parameter panel (IParamsCollection) and its panel object (IspLayer); the
  //! services of the system's project handed in otherwise (nil without one).
  Ref<IInterface> ProvideInterface(const TGUID& iid) override;
  //! The system's project whose services the window's project hands on (nil: none).
  void SetHostProject(const Ref<IInterface>& project) { host_ = project; }

 private:
  TWorkplaceWindow& Window();
  QPointer<TWorkplaceWindow> window_;
  Ref<IInterface> host_;
};

//! The host's own action: may the pending edits of every open form be dropped? Each form
//! holding changes is asked about (save, discard, cancel); true when none was cancelled.
inline constexpr int paResolvePendingEdits = 7;

//! "TWorkplaceWindow": the main window of the workplace.
class TWorkplaceWindow : public QMainWindow {
  Q_OBJECT

 public:
  TWorkplaceWindow();
  ~TWorkplaceWindow() override;

  //! Opens a form of a class identifier in a tab of its own, or brings the tab of that interface
  //! forward when one shows it: the form is handed the project, the interface is named (105),
  //! initialised (2) and activated (4); raises what the server or the form raise. `caption`
  //! names the tab (empty: the interface's name). `told`, when given, is what the form is told
  //! by 105 instead of `interfaceName` (a form of a library opened by its class alone is told
  //! "").
  void OpenForm(const TFormClass& formClass, const std::string& interfaceName,
                const std::string& caption = {}, const std::string* told = nullptr);
  //! Opens a form of a library of forms in a tab of its own as OpenForm does: `formClass` is a
  //! class identifier, a program identifier or a form class a server library of the store
  //! registers (Uhostmainwindow::FormClassID); the tab takes `caption`, else the workplace
  //! list's caption, else the form's own. Raises "Форма не найдена: " + formClass for a class
  //! nobody serves, and what making it raises.
  void OpenClassForm(const std::string& formClass, const std::string& interfaceName = {},
                     const std::string& caption = {});
  //! Opens a form of a library of forms as OpenClassForm does, types each "ПАРАМЕТР=ТЕКСТ" of
  //! `inputs` into the panel row of that name (TypeIntoPanel) and runs the form's primary action
  //! once: `quillon workplace --form` and a workplace list's entry naming a form with inputs.
  //! Without an interface the tab is known by the class and its inputs ("КЛАСС П=Т …"), as
  //! OpenNamed reads it, so a kept tab opens again with its inputs.
  void OpenFormWithInputs(const std::string& formClass, const std::string& interfaceName,
                          const std::vector<std::string>& inputs, const std::string& caption = {});
  //! Types a text into the panel row `name` as the user does: a choice list by its shown name,
  //! else the row's line editor committed. A row whose choices lack the text but that has an
  //! edit button (a layer chosen from the handbook) takes the text through its parameter, as the
  //! button's choice would be stored: the row's handlers judge it. Raises for a row the panel
  //! lacks, a text a plain choice list lacks and a row that cannot be edited.
  void TypeIntoPanel(const std::string& name, const std::string& text);
  //! The caption of the workplace list's entry that opens `interfaceName` ("" when none does).
  std::string EntryCaptionOf(const std::string& interfaceName);
  //! Shows the workplace list: a workplace form over the interface of that name, docked on the
  //! left; its entries open their interfaces by double-click and by Enter.
  void OpenList(const std::string& interfaceName);
  //! Opens the entry of the workplace list that `block` stands for: an interface as a workplace
  //! form, a layer (an entry naming a layer's alias) as the layer's grid form.
  void OpenEntry(TBlock* block);
  //! Opens a layer's grid form (as `quillon grid` shows it: tool bar, save button, navigator,
  //! the workflow's state buttons) in a tab of its own, or brings its tab forward; raises what
  //! opening the layer raises.
  void OpenLayerForm(const std::string& alias, const std::string& caption = {});
  //! Opens a name kept or listed for a tab: a layer's alias as its grid form, a form class of a
  //! server library as OpenClassForm opens it (followed by "ПАРАМЕТР=ТЕКСТ" inputs separated by
  //! blanks: as OpenFormWithInputs opens it), else an interface.
  void OpenNamed(const std::string& name, const std::string& caption);
  //! Closes the current tab: a form holding changes is asked about first (save, discard,
  //! cancel). False when the user cancelled or saving failed. True without a tab.
  bool CloseForm();
  //! Closes the tab at `index` the same way.
  bool CloseDocument(int index);
  //! Asks about the pending edits of every open form, the list's included; false at the first
  //! cancel or failed save.
  bool ResolvePendingEdits();
  //! Finishes every form without asking or saving (the process is ending on a signal).
  void FinishWithoutSaving();
  //! The form of the current tab (nil: none).
  Ref<IProjectItem> Form() const;
  //! The form of the workplace list (nil: none).
  const Ref<IProjectItem>& ListForm() const { return list_; }
  //! The document area.
  QTabWidget* Documents() const { return documents_; }
  //! The grid form's tool bar of the tab at `index` (nullptr when it has none).
  QToolBar* DocumentToolBar(int index) const;
  //! The status bar of the tab at `index`.
  QStatusBar* DocumentStatusBar(int index) const;
  //! The interface name (a layer form's: the layer's alias) of the tab at `index`.
  std::string DocumentName(int index) const;
  //! The layer whose edits the tab at `index` saves (nil: none).
  Ref<TLayer> DocumentLayer(int index) const;
  QToolBar* ToolBar() const { return toolBar_; }
  //! The parameter panel in the left dock (hidden until ShowParamsPanel).
  const Ref<THostParamsPanel>& ParamsPanel() const { return params_; }
  void ShowParamsPanel();
  //! The panel object over the window's parameter panel (spLayer), made with the window's
  //! project on first request and finished with the window's forms.
  Ref<IInterface> PanelObject();
  //! Puts a widget into the document area as a tab of its own (the layer-panel workplace).
  void ShowWidget(QWidget* widget, const QString& caption);
  //! The project the window hands its forms.
  const Ref<TWorkplaceProject>& Project() const { return project_; }
  //! The menu bar in words: one line per top entry, "Меню NAME: item, item (sub, sub*), -" (a
  //! checked item with "*", a disabled one in square brackets).
  std::vector<std::string> MenuLines() const;
  //! The size the window asks for: its documents' content, within 1280×800.
  QSize sizeHint() const override;
  //! Keeps the window's size and its open tabs (interface and caption) in the user's settings.
  void SaveLayout() const;
  //! Takes the size kept by SaveLayout and opens the tabs kept (RestoreSize, then RestoreTabs).
  void RestoreLayout();
  //! Takes the size kept by SaveLayout (nothing when none was kept).
  void RestoreSize();
  //! Opens the tabs kept by SaveLayout; a tab that no longer opens is left out, its reason shown.
  //! A shown window fills each tab as its layer is read.
  void RestoreTabs();
  //! Whether RestoreSize found a size the user left the window at.
  bool SizeKept() const { return sizeKept_; }

  // What the project hands on.
  int InstallMenu(const Ref<IProjectItem>& item, const Variant& menu, int handle);
  void RemoveMenu(int handle);
  void ShowButtons(TButtonList* buttons);
  void HideButtons(TButtonList* buttons);
  void ShowPanels(const Variant& panels);
  void RefreshForm();

 protected:
  void closeEvent(QCloseEvent* event) override;
  //! Splits the left side between the list and the panel when it was asked before showing.
  void showEvent(QShowEvent* event) override;

 private:
  //! One tab of the document area.
  struct TDocument {
    Ref<IProjectItem> Form;
    //! The layer of a layer's grid form (such a tab has no Form).
    Ref<TLayer> Layer;
    std::string Name;
    QPointer<QWidget> Page;
    QPointer<QToolBar> Bar;
    QPointer<QStatusBar> Status;
    QPointer<QLabel> Count;
    //! Views that live as long as the tab (the state buttons' bar).
    std::vector<Ref<IInterface>> Kept;
  };
  //! Makes, names and starts a form of a class identifier (raises as OpenForm). Given the tab
  //! of a shown window, the form is in the tab as it starts, and the interface of a workplace
  //! form fills as its model's rows are read.
  Ref<IProjectItem> MakeForm(const TFormClass& formClass, const std::string& interfaceName,
                             TDocument* shownIn = nullptr);
  //! Opens a form of a library of forms as OpenClassForm does, its tab known by `name`.
  void OpenClassFormAs(const std::string& formClass, const std::string& name,
                       const std::string& interfaceName, const std::string& caption);
  //! Takes the tab out and finishes its form, asking nothing.
  void RemoveDocument(int index);
  //! Finishes a form (3) and takes it from the window.
  void FinishForm(const Ref<IProjectItem>& form);
  //! The document of a tab page (nullptr: none).
  TDocument* DocumentOf(QWidget* page);
  const TDocument* DocumentAt(int index) const;
  //! Asks the user about a tab's pending edits: true when there were none, or they were saved
  //! or discarded; false on cancel or a failed save.
  bool ResolveEdits(const TDocument& document, const std::string& caption);
  //! Makes the tab of a new document (its page, status bar and place in the tab bar); the
  //! caller fills it and takes it out again when filling fails.
  TDocument& AddDocument(const std::string& name, const QString& title);
  //! Brings a new document's tab forward under its title; a shown window grows to it.
  void ShowDocument(TDocument& document, const QString& title);
  //! The index of the tab showing `name` under `title` (-1: none).
  int FindDocument(const std::string& name, const QString& title) const;
  //! The state buttons of the layer's scheme on `bar`, and the status following the grid.
  void FollowGrid(TDocument& document, TLayer& layer, TCoolGrid& grid, QToolBar* bar);
  //! The grid form's tool bar and the status bar of a document whose interface's model is a
  //! layer shown in a grid of the form.
  void BuildDocumentBars(TDocument& document);
  void UpdateDocumentStatus(TDocument& document);
  void BuildMenuBar(const Variant& menu);
  void BuildToolBar();
  //! The window's own menu "Окно" after the forms' menus.
  void AddWindowMenu();
  //! Shares the left side between the workplace list and the parameter panel when both show (the
  //! list keeps room for its entries); a window not shown yet splits it as it shows, since the
  //! docks have no height to share before.
  void SplitLeftDocks();
  //! The heights of the list and the panel that SplitLeftDocks gives them.
  QList<int> LeftDockHeights() const;
  Ref<TWorkplaceProject> project_;
  QTabWidget* documents_;
  std::vector<std::unique_ptr<TDocument>> tabs_;
  Ref<IProjectItem> list_;
  QToolBar* toolBar_;
  QDockWidget* listDock_;
  QDockWidget* paramsDock_;
  Ref<THostParamsPanel> params_;
  Ref<IDispatch> panelObject_;
  //! The installed menus by handle: the item the commands go back to (not kept alive) and the
  //! menu; the last installed one is shown.
  struct TInstalledMenu {
    WeakRef<IProjectItem> Item;
    Variant Menu;
  };
  std::map<int, TInstalledMenu> menus_;
  int nextMenuHandle_ = 0;
  int shownMenu_ = 0;
  //! The forms' tool-button lists, the last shown one on the bar.
  std::vector<QPointer<TButtonList>> buttonLists_;
  QPointer<TButtonList> buttons_;
  bool sizeKept_ = false;
  bool splitPending_ = false;
};

namespace Uhostmainwindow {
//! The class identifier of a form class named as `--form` names it: a class identifier served
//! in this process or registered in the store, a program identifier (letter case ignored), or
//! the class name of a form a server library of the store registers (the store's program
//! identifier ending in "." and the name). False when none of these names a class.
bool FormClassID(const std::string& formClass, TGUID& classID);
//! A form named as `--form` names it: a class of a server (FormClassID), or a form a library of
//! the store registers as a control class only (made by its class name; the store's libraries
//! are loaded to find it, as asking for one of their classes loads them). The platform's own
//! control classes are no forms. False when neither names a form.
bool FindFormClass(const std::string& formClass, TFormClass& found);
//! Makes the page captioned `caption` of a form's tab widgets current; false when none has it.
bool ShowFormPage(QWidget* form, const std::string& caption);
//! The interface of the model of a workplace form's interface when it is a layer (nil else).
Ref<TLayer> ModelLayer(const Ref<IProjectItem>& form);
//! Asks the user about the pending edits of a window captioned `caption` (save, discard,
//! cancel) and does what was chosen to `layer` (a record being edited is posted or cancelled
//! first). True when the edits were saved or discarded; false on cancel or a failed save (the
//! edits stay). Nothing is asked while a signal ends the process.
bool AskAboutEdits(TLayer* layer, const std::string& caption);
//! Whether a layer holds unsaved edits (a record being edited counts); true when asking fails.
bool LayerHoldsEdits(TLayer& layer);
}  // namespace Uhostmainwindow
