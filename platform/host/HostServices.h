// The host's small services: generators, rights information, progress, server kind, alerts.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/host/HostInterfaces.h"
#include "platform/host/TableRights.h"

//! Generator values (IGEN and IGenIDObject) from one source of values. Generator names are
//! checked against the identifier pattern before they reach the source.
class TGenerator : public TInterfacedObject, public IGEN, public IGenIDObject {
 public:
  //! Gives `count` next values of the generator `name`, in order.
  using TSource = std::function<std::vector<int64_t>(const std::string& name, int count)>;

  explicit TGenerator(TSource source);
  //! A generator counting in memory from 1 per name (tests, runs without a database).
  static Ref<TGenerator> InMemory();

  void GetNextValues(const std::string& name, int count, Variant& values) override;
  int64_t GetIDValue(const std::string& name, int count) override;

 private:
  std::vector<int64_t> Next(const std::string& name, int count);
  TSource source_;
};

//! Rights information from a table of grants kept in the settings registry.
//!
//! Layout below the rights node (default "Хост\Права"):
//! - "Пользователи\<login>": "ИД" (1), "Имя" (3), "Группы" (3, comma text of group IDs);
//! - "Разрешения\<any name>": one grant: "Пользователь" (3, a login) or "Группа" (1),
//!   "Право" (1, right kind), "ТипОбъекта" (1, object kind), "Объект" (1, absent: every object
//!   of the kind).
//! A grant applies when its holder is the user or one of the user's groups and its right kind
//! and object kind match; object 0 in a question asks for a grant on every object of the kind.
class TRightInfo : public TInterfacedObject, public IRightInfo, public IHostUser {
 public:
  //! Rights of the user `login`, read from `registry` below `rightsPath`.
  TRightInfo(Ref<IRegistry> registry, std::string login, std::string rightsPath = "Хост\\Права");

  bool CheckRight(int rightKind, const Variant& user, int64_t objectID, int objectKind,
                  int flags) override;
  int32_t GetCurrentUserID() override;
  std::string GetCurrentUserLogin() override { return login_; }
  std::vector<int32_t> GetUserGroups() override;
  int32_t GetUserID() override { return GetCurrentUserID(); }
  std::string GetUserDisplayName() override;

  //! Where the current user's identifier comes from instead of the settings (nil: the settings).
  //! A host on a server database names the user by the connection's login, which the settings,
  //! written by the user himself, cannot change.
  void SetUserIdSource(std::function<int32_t()> source) { userIdSource_ = std::move(source); }
  //! Where the rights on layers (TTableRights::Answers) come from instead of the settings: the
  //! database's tables of rights, once a database is attached (nil: the settings).
  void SetTableRights(std::shared_ptr<const TTableRights> tables) { tables_ = std::move(tables); }

  //! Registers a user (ID, display name, groups) in the table.
  void AddUser(const std::string& login, int32_t id, const std::string& displayName,
               const std::vector<int32_t>& groups);
  //! Adds a grant to a user (`login`) or, when `login` is empty, to the group `groupID`;
  //! `objectID` < 0 grants every object of the kind.
  void AddGrant(const std::string& login, int32_t groupID, int rightKind, int objectKind,
                int64_t objectID);

 private:
  Ref<IRegistryNode> RightsNode();
  std::string LoginOf(const Variant& user);
  std::vector<int32_t> GroupsOf(const std::string& login);

  Ref<IRegistry> registry_;
  std::string login_;
  std::string rightsPath_;
  //! The entry of the user's ID, made at the first question (it reads the tree at every call).
  Ref<IRegistryEntry> userID_;
  std::function<int32_t()> userIdSource_;
  std::shared_ptr<const TTableRights> tables_;
};

//! A progress indicator that records its calls (headless); cancel is what the test scripts.
class TRecordingProgress : public TInterfacedObject, public IHostProgress {
 public:
  void Start(const std::string& text) override;
  void SetCaption(const std::string& caption) override;
  void SetPosition(int index, int total) override;
  bool CancelRequested() override { return cancel_; }
  void Finish() override;

  //! Makes CancelRequested answer `cancel`.
  void SetCancel(bool cancel) { cancel_ = cancel; }
  //! The calls made, one line each ("Start: text", "Caption: text", "Position: i/n", "Finish").
  const std::vector<std::string>& Calls() const { return calls_; }
  //! Whether the indicator is shown (started and not finished).
  bool Active() const { return active_; }

 private:
  std::vector<std::string> calls_;
  bool cancel_ = false;
  bool active_ = false;
};

//! A progress indicator on a text stream (the console): the text when started, the caption when
//! it changes, every tenth of the way as a percentage, and the end; CancelRequested is false.
class TConsoleProgress : public TInterfacedObject, public IHostProgress {
 public:
  explicit TConsoleProgress(std::ostream& out) : out_(&out) {}
  void Start(const std::string& text) override;
  void SetCaption(const std::string& caption) override;
  void SetPosition(int index, int total) override;
  bool CancelRequested() override { return false; }
  void Finish() override;

 private:
  std::ostream* out_;
  int shownTenth_ = -1;  // the last tenth of the way shown
  bool active_ = false;
};

//! The server kind of a database access.
class TDBServ : public TInterfacedObject, public IDBServ {
 public:
  explicit TDBServ(int kind) : kind_(kind) {}
  int GetServerKind() override { return kind_; }

 private:
  int kind_;
};

//! The alert service of the host: alerts go to the process's modal host.
//! The database tools over the settings registry: 28 "ЭЦП\\БазаДанных", 29 "ЭЦП\\Пользователь"
//! and 30 the first line of the file "ЭЦП\\ФайлПароля" names, which must be private to the user
//! (raises EBaseException naming the file otherwise). Other numbers answer "".
class TDBTools : public TInterfacedObject, public IDBTools {
 public:
  explicit TDBTools(Ref<IRegistry> registry) : registry_(std::move(registry)) {}
  std::string GetSetting(int number, int index) override;

 private:
  Ref<IRegistry> registry_;
};

//! The configurator: the templates' base folder is the value "Шаблоны" of the ini section
//! "Layers" when it is set, else the folder the installation puts them in beside the program
//! ("law-text/templates").
class TConfigurator : public TInterfacedObject, public IUnkConfigurator {
 public:
  std::string GetTemplatesPath() override;
};

class THostAlertService : public TInterfacedObject, public IAlertService {
 public:
  int ShowAlert(const std::string& text, int reserved, int milliseconds) override;
};
