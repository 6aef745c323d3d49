// The workplace form: an empty client panel into which one of the system's user interfaces is
// placed by name, with the menu "Слои" (drop the caches, choose the user's context and the
// current budget) and the tool button "Бюджет". The main window creates it by its class
// identifier, hands it the project, names the interface (code 105), initialises it (code 2),
// activates it, asks before closing (code 100) and finishes it (code 3).
#pragma once

#include <QPointer>
#include <map>
#include <string>

#include "platform/ui/ProjectSection.h"
#include "platform/events/ViewInterfaces.h"

class TPanel;
class TLayersManager;

//! What a project that keeps its database's version answers.
class IDatabaseVersionInfo : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{76D9E352-8CB4-11D5-AD2B-008048C7055B}");
  //! A value of the database's version record by name ("DBVer": the version text).
  virtual Variant GetVersionValue(const std::string& name) = 0;
};

//! "TaxViewWafer", named "axViewWafer": the grids inside it find it as their host window, which
//! switches their detail tabs and shows the interface's properties.
class TaxViewWafer : public TDecoratedProjectSection {
  Q_OBJECT

 public:
  //! "{12F5694B-B347-4D5E-B25E-138C2A673534}".
  static const TGUID ClassID;
  explicit TaxViewWafer(QWidget* parent = nullptr);
  ~TaxViewWafer() override;
  TGUID GetClassID() const override { return ClassID; }

  //! Code 105 is allowed always, also before a project is set.
  bool CanAction(int code, const Variant& param) override;
  //! 105: a parameter neither empty nor Null becomes the interface's name; answers it.
  //! 100: "Нельзя закрыть интерфейс" when the shown interface has unsaved changes (also when
  //! asking it fails), else empty text.
  Variant ExecAction(int code, const Variant& param) override;

  //! The name of the interface to show.
  const std::string& InterfaceName() const { return name_; }
  //! The interface shown (nil: none).
  const Ref<IUserInterface>& CurrentInterface() const { return current_; }
  //! Places the interface of a name into the panel (made by name on first use); an empty name
  //! shows none. Raises "Интерфейс с именем %s не зарегистрирован" for a name no factory makes.
  void ShowInterface(const std::string& name);

  TPanel* Panel() const { return pViewWafer; }
  TMenuItem* LayersMenu() const { return miLayers; }
  TMenuItem* ContextMenu() const { return miSelectContext; }
  TMenuItem* BudgetMenu() const { return miSelectBudget; }
  TListButton* BudgetButton() const { return btCurrentBudget; }
  //! Chooses a budget's item (of the budget menu) as the user does.
  void SelectBudget(TMenuItem* item);
  //! Chooses a context's item as the user does.
  void SelectContext(TMenuItem* item);
  //! The tool button's click: the budgets in a popup menu at the mouse.
  void BudgetButtonClick(bool fromButton);
  //! The three cache items.
  void RefreshAll();
  void RefreshMeta();
  void RefreshSettings();

 protected:
  //! The detail-tab request switches the tab of the grid that asked; the properties request
  //! shows the interface's properties under the "InterfaceProperties" debug option.
  bool event(QEvent* event) override;

 private:
  void Init();
  void Done();
  void BuildBudgetMenu();
  void BuildContextMenu();
  //! Whether an interface has unsaved changes; an error while asking counts as changes and is
  //! logged, so that nothing unsaved is lost on a failed question.
  static bool HasChanges(const std::string& name, const Ref<IUserInterface>& ui);
  void ReleaseManager();

  TPanel* pViewWafer;
  TMainMenu* mmLayers;
  TMenuItem* miLayers;
  TMenuItem* miRefreshAll;
  TMenuItem* miRefreshMeta;
  TMenuItem* miRefresh;
  TMenuItem* miSelectContext;
  TMenuItem* miDefaultContext;
  TMenuItem* miSelectBudget;
  TImageList* ilWaferMain;
  TButtonList* btlistToolBtn;
  TListButton* btCurrentBudget;
  QPointer<TPopupMenu> budgetPopup_;

  std::map<std::string, Ref<IUserInterface>> interfaces_;
  Ref<IUserInterface> current_;
  std::string name_;
  //! The outer ID of the budget whose ID is 0 (-2 before the budget menu is built).
  int zeroBudgetIdExt_ = -2;
  //! The layers manager while this form holds a use of it (nullptr otherwise).
  TLayersManager* manager_ = nullptr;
};

namespace Uviewwafer {
//! Registers the control class "TaxViewWafer" and the class factory of its class identifier.
void Register();
std::vector<std::string> RegisteredNames();
}  // namespace Uviewwafer
