// The host's modal forms loaded by class identifier: a form has named components (host data
// sets) that its preparation fills, and it is shown modally through the modal host as the
// record choice (1 confirms). The program's project offers the service; each form class is
// registered with how its data sets are filled and which of them the user chooses from.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/com/ProjectItem.h"
#include "platform/core/Interface.h"

class TStaticSet;

//! The modal forms of the host.
class IModalFormX : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{3F7B1C52-9A0E-4D6B-8E21-C4A95D0B7F13}");
  //! Loads the form of a class identifier under a caption; raises for a class not registered.
  virtual void LoadForm(const std::string& classId, const std::string& caption) = 0;
  //! A component of the loaded form by name: a host data set (IStaticSet); nil when none.
  virtual Ref<IInterface> GetComponent(const std::string& name) = 0;
  //! The primary action of the loaded form: its data sets are filled (again).
  virtual void ExecPrimaryAction() = 0;
  //! Shows the loaded form modally; 1 when the user confirmed (the chosen record is the current
  //! record of the choice data set), another result otherwise.
  virtual int ShowModal() = 0;
};

namespace Umodalformx {
//! The layers reference book in the remote workplace and in the budget.
inline constexpr const char* kLayerHandbookWorkplace = "{6D1E4C27-58A3-4B9F-A0D2-7E3F1B9C5A40}";
inline constexpr const char* kLayerHandbookBudget = "{B2A9F0E4-3C71-4D58-96E2-0F4C8D1A7B35}";
//! The layer choice of the fetch dialog "Получить данные из слоя": the layers reference book
//! under its own class (its "ssDetail" holds "ID", "NAME", "ALIAS").
inline constexpr const char* kLayerChooser = "{F8CD2CB1-42F9-4FA4-9627-0E0753C536AD}";
//! Shows the layers reference book of this process (the workplace's or the budget's) under
//! `caption`, its data sets filled first unless its "ssCaption" is open already; true when the
//! user confirmed a choice. Every edit button of a layer parameter opens the book this way.
bool ShowLayerHandbook(IModalFormX& forms, const std::string& caption);
//! The data set of a component of the loaded form (nil when there is none).
Ref<TStaticSet> ComponentData(IModalFormX& forms, const std::string& name);
//! The users reference book in the remote workplace and in the budget.
inline constexpr const char* kUserHandbookWorkplace = "{9C4E2A71-3B5D-4F08-A6E1-72D0B8C94F35}";
inline constexpr const char* kUserHandbookBudget = "{E1753B08-6A2C-4D9F-8B47-0C3E91F5A6D2}";
//! The system layer of the users the users book shows.
inline constexpr const char* kUsersLayer = "Платформа.Права.Пользователи";
//! The record choice the forms are shown with (a dialog class of the modal host).
inline constexpr const char* kChoiceDialogClass = "TfHandbookChoiceForm";
}  // namespace Umodalformx

class THostModalForms;

namespace Umodalformx {
//! A query of the program's database: the rows of a select.
using TQuery = std::function<Ref<TStaticSet>(const std::string& sql)>;
//! Registers both layers reference books and the fetch dialog's layer choice: "ssCaption" the
//! layer types, "ssDetail" the layers ("ID", "NAME", "ALIAS", "LAYERTYPE") by name, the user
//! choosing a layer.
void RegisterLayerHandbooks(THostModalForms& forms, TQuery query);
//! Registers both users reference books: "ssCaption" the users of kUsersLayer ("ID", "FullName"
//! — surname, name and patronymic, else the login —, "OrgName" and "OrganizationName", empty:
//! the users layer names no organisation) by full name, the user choosing a user.
void RegisterUserHandbooks(THostModalForms& forms, TQuery query);
}  // namespace Umodalformx

//! The program's modal forms: a table of form classes, and beyond it every form class a server
//! library serves (made by class identifier through the class factories and the store of
//! servers, handed the project and initialised; its data sets are its components by name).
class THostModalForms : public TInterfacedObject, public IModalFormX {
 public:
  ~THostModalForms() override;
  //! The project a form of a server library is handed (not kept alive: the project holds this
  //! service).
  void SetProject(const Ref<IInterface>& project) { project_ = project; }
  //! The face of the loaded form of a server library (its IProjectItem and its data sets,
  //! IFormDataSets); nil for a form of the table.
  Ref<IInterface> GetFormObject() const { return form_; }
  //! Fills the data sets of a form by component name.
  using TPrepare = std::function<void(std::map<std::string, Ref<TStaticSet>>& components)>;
  //! Registers a form class: its preparation and the component the user chooses a record of.
  void RegisterForm(const std::string& classId, TPrepare prepare, std::string choiceComponent);

  //! A class of the table, else a class identifier made through the class factories: raises
  //! "Класс формы не зарегистрирован: " + classId for a text that is neither, and what making,
  //! handing the project (none: "Нет проекта для формы") or initialising the form raises.
  void LoadForm(const std::string& classId, const std::string& caption) override;
  //! A form of a server library answers "ssCaption" (its data set 0) and "ssDetail",
  //! "ssDetail2" … (its details).
  Ref<IInterface> GetComponent(const std::string& name) override;
  //! A form of a server library runs its primary action (code 1).
  void ExecPrimaryAction() override;
  //! A form of a server library is shown as a modal form of the modal host under the caption;
  //! its modal result answers (1: confirmed).
  int ShowModal() override;

 private:
  struct TFormClass {
    TPrepare Prepare;
    std::string Choice;
  };
  std::map<std::string, TFormClass> classes_;
  const TFormClass* loaded_ = nullptr;
  std::string caption_;
  std::map<std::string, Ref<TStaticSet>> components_;
  WeakRef<IInterface> project_;
  Ref<IProjectItem> form_;
  //! Finishes the loaded form of a server library (code 3) and lets it go.
  void ReleaseForm() noexcept;
};
