// The template forms of a library of forms: in-place parameters, the default access list, the
// form's script events and the user's options (TaxTemplate), and the database side every data
// form shares (TaxTemplateDB): the form's query manager, the administrator check, rights, the
// user-option node in the host's settings registry.
#pragma once

#include <map>
#include <string>

#include "platform/host/HostInterfaces.h"
#include "platform/sql/QueryManager.h"
#include "platform/ui/axforms/AxBaseForm.h"

//! A form with parameters, access rules and script events.
class TaxTemplate : public TaxBaseForm {
  Q_OBJECT

 public:
  explicit TaxTemplate(QWidget* parent = nullptr);

  //! In-place parameters a host sets before the form starts (names compared as given).
  void SetParam(const std::string& name, const Variant& value) { params_[name] = value; }
  Variant Param(const std::string& name) const;
  const std::map<std::string, Variant>& Params() const { return params_; }

  //! The default access list: "name=0" or "name=1" lines.
  void SetDefaultAccess(std::string lines) { defaultAccess_ = std::move(lines); }
  const std::string& DefaultAccess() const { return defaultAccess_; }
  //! Whether the right `name` is granted. Only a right the default access list names can be:
  //! its line "name=1" grants it to everyone; "name=0" leaves it to the database's administrator
  //! check (IsAdmin) and the host's rights (HostGrants). A right the list does not name is
  //! refused to everyone, administrators included.
  bool CanAccess(const std::string& name);
  //! Whether the user is an administrator (no here; the data forms ask their database).
  virtual bool IsAdmin() { return false; }

  //! The project's rights information (nil without one).
  Ref<IRightInfo> RightInfo() const;
  //! The settings registry the host hands out (nil without one).
  Ref<IRegistry> Registry() const;

  //! The root of the forms' settings in the registry.
  virtual std::string GetRegStdRootKey() const;
  //! The form's settings path: the root, "\", the class name.
  virtual std::string GetStorePath() const;
  //! Where the form's per-user options live (below it "Пользователи\" + login).
  virtual std::string GetRemouteRegBasePath() const { return GetStorePath(); }
  //! The current user's option node of the form, made when missing (nil without a registry).
  Ref<IRegistryNode> OpenRegNodeUserOpt();
  //! A value of the user's option node, or `fallback` when it has none.
  Variant LoadRegNodeData(const std::string& name, const Variant& fallback);

  //! Runs the form's script handler of an event: the script stored under GetStorePath() +
  //! "\Скрипты\" + the event's name, through the project's script executor, with the argument
  //! array passed by reference (what the handler writes into its elements comes back). Without a
  //! handler (or without a registry or an executor) the answer is an error variant.
  Variant FireEvent(const std::string& event, Variant& arguments);

 protected:
  //! Whether the host's rights grant the user, who is no administrator, a right the access list
  //! names with "0": no here (the host keeps no per-form grants yet).
  virtual bool HostGrants(const std::string& name);

 private:
  std::map<std::string, Variant> params_;
  std::string defaultAccess_;
};

//! A form over the database.
class TaxTemplateDB : public TaxTemplate {
  Q_OBJECT

 public:
  explicit TaxTemplateDB(QWidget* parent = nullptr);

  //! The form's query manager: the object registered as "TQueryManager" when the form was made
  //! (nil in a process without a database).
  const Ref<TQueryManager>& qmanCustom() const { return qman_; }
  //! Hands the form another query manager (before it opens its data).
  void SetQueryManager(const Ref<TQueryManager>& manager) { qman_ = manager; }
  //! The query manager, raising when there is none.
  TQueryManager& Database() const;

  //! The database's own administrator check.
  bool IsAdmin() override;
  //! Whether changes are audited (no audit is kept here).
  virtual bool GetIsAudit() { return false; }
  //! The document type of the interface the form shows (0: none).
  virtual int InterfaceCls() { return 0; }
  //! Whether a record is locked against the user (no record locks here).
  virtual bool RecordLock(TStaticSet&) { return false; }
  //! Whether a date is closed for changes (no closed dates here).
  virtual bool IsLockedDate(const Variant&) { return false; }

 private:
  Ref<TQueryManager> qman_;
};
