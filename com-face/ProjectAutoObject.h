// The project link of the library's automation objects: the host hands an object its project
// (and a parent), asks whether an action is allowed and executes actions by integer code. The
// codes 1 to 5 (primary, initialise, done, activate, deactivate) become virtual hooks.
#pragma once

#include "platform/com/AutoObject.h"
#include "platform/com/ProjectItem.h"

//! The base of the library's automation objects: keeps the project and the parent, the flags
//! Initialized and Active, and turns the action codes into the hooks below.
class TProjectAutoObject : public TAutoObject, public virtual IProjectItem {
 public:
  //! An object answering the members of `table`, not initialised, not active.
  explicit TProjectAutoObject(std::shared_ptr<const TDispatchTable> table);

  HRESULT Get_Project(Ref<IInterface>& project) override;
  //! Runs SetProject.
  HRESULT Set_Project(const Ref<IInterface>& project) override;
  HRESULT Get_Parent(Ref<IInterface>& parent) override;
  HRESULT Set_Parent(const Ref<IInterface>& parent) override;
  //! False without a project; true once initialised; before that only for codes 2 and 3.
  HRESULT CanAction(int code, const Variant& param, bool& allowed) override;
  //! Without a project raises "Не установлена ссылка на project"; before initialisation every
  //! code but 2 and 3 raises "Объект не был инициализирован [class]". Code 3 answers true and
  //! runs DoDone whether or not the object was initialised; codes outside 1..5 answer Empty.
  HRESULT ExecAction(int code, const Variant& param, Variant& result) override;

  //! Whether code 2 ran (and code 3 did not since).
  bool Initialized() const { return initialized_; }
  //! Whether the object is active.
  bool Active() const { return active_; }
  //! The project (nil until handed in).
  const Ref<IInterface>& Project() const { return project_; }
  //! The class name used in messages.
  virtual std::string ClassName() const { return "TProjectAutoObject"; }

 protected:
  //! Hooks of the codes 2, 3, 4, 5 and 1: the parameter as an integer; true by default.
  virtual bool DoInit(int param);
  virtual bool DoDone(int param);
  virtual bool DoActivate(int param);
  virtual bool DoDeactivate(int param);
  virtual bool DoPrimary(int param);
  //! Stores the project.
  virtual void SetProject(const Ref<IInterface>& project);

 private:
  Ref<IInterface> project_;
  Ref<IInterface> parent_;
  bool initialized_ = false;
  bool active_ = false;
};
