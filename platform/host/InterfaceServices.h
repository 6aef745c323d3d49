// The services a configured interface asks of the project: the current interface, the service the
// form holds while it is open, access, classifier location and the application server (minimal:
// present and answering what the forms ask), and whether a document type works with document
// states. Declared here, offered by the program's project.
#pragma once

#include <string>

#include "platform/core/Interface.h"
#include "platform/host/HandbookCollection.h"
#include "platform/host/HostInterfaces.h"

//! The project's current interface (the form or window the user works in).
class IProjectInfo : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{7C2E51A4-3B9D-4F08-8E61-2D4A9B0C57E3}");
  //! The current interface; nil when there is none.
  virtual Ref<IInterface> GetCurrentInterface() = 0;
};

//! The service a configured interface holds from its initialisation to its closing; the form
//! calls no operation of it.
class IFormHostService : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{0679BA20-CA33-4071-A54C-62849A5CE60C}");
};

//! The access service of forms: whether the user may open an interface.
class IAxAccess : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{3E8A0D71-52C4-4B9E-A1F7-6C2D09B84E15}");
  //! Whether the current user may work with the interface of that name.
  virtual bool CanOpen(const std::string& interfaceName) = 0;
};

//! The classifier locator: a classifier's code of a record text.
class IClsLocate : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{B4175E09-8D2F-4C36-9A80-F1E3C5720D6B}");
  //! Whether the classifier of that name is known.
  virtual bool HasClassifier(const std::string& name) = 0;
};

//! The application server of the project's database (the user's own connection).
class IAppServer : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{1AEFCC20-7A24-11D2-98B0-C69BEB4B5B6D}");
  //! The database the server works on.
  virtual std::string GetDatabaseName() = 0;
};

//! The document-state control of a document type's scheme, as the forms ask it: the state a new
//! document starts in, whether a field may be changed in a state, and the kind of a state (0 and 4
//! let details be added). Offered by a project that controls document states; a form whose
//! document type works with states (PrjNeedStateWork) asks it.
class IDocStateControl : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{5B0C9E47-1F2A-4E86-9D31-A7C4E20F6B58}");
  //! The initial state of a new document; -1 when none is defined.
  virtual int BeginState() = 0;
  //! Whether a field of a detail (its state-detail number; -1 the caption) may be changed in a
  //! state.
  virtual bool CanModifyField(const std::string& field, int detailNumber, int state) = 0;
  //! The kind of a state (-1 for a state the scheme has not).
  virtual int StateKind(int state) = 0;
};

//! The settings path of the document-state schemes bound to document types: a value named by the
//! document type in decimal names the scheme.
inline constexpr const char* kDocStateSchemesPath =
    "Бюджет\\Объекты\\Интерфейсы\\Настройки\\Схемы состояний документов";

//! Whether documents of the type work with document states: false unless the settings bind a
//! document-state scheme (a value that is not empty) to the type.
inline bool PrjNeedStateWork(const Ref<IInterface>& project, int docType) {
  Ref<IRegistry> registry = Supports<IRegistry>(project);
  Ref<IRegistryNode> root = registry ? registry->GetRootNode() : nullptr;
  Ref<IRegistryNode> node = root ? root->GetNode(kDocStateSchemesPath) : nullptr;
  const std::string name = std::to_string(docType);
  if (!node || !node->Exists() || !node->HasValue(name)) return false;
  Ref<IRegistryEntry> entry = node->GetValue(name);
  return entry && !entry->GetText().empty();
}

// ---- The program's services: minimal, answering what the forms ask ----------------------------

//! The current interface as the program sets it.
class TProjectInfo : public TInterfacedObject, public IProjectInfo {
 public:
  Ref<IInterface> GetCurrentInterface() override { return current_.Lock(); }
  //! Sets the current interface (held weakly: the interface ends with its window).
  void SetCurrentInterface(const Ref<IInterface>& current) { current_ = current; }

 private:
  WeakRef<IInterface> current_;
};

//! The service a configured interface holds while it is open.
class TFormHostService : public TInterfacedObject, public IFormHostService {};

//! Access to interfaces: every interface may be opened (rights on data hold in the database).
class TAxAccess : public TInterfacedObject, public IAxAccess {
 public:
  bool CanOpen(const std::string&) override { return true; }
};

//! The classifier locator over the project's handbook collection (the project held weakly: it
//! holds the locator).
class TClsLocate : public TInterfacedObject, public IClsLocate {
 public:
  explicit TClsLocate(Ref<IInterface> project) : project_(std::move(project)) {}
  bool HasClassifier(const std::string& name) override {
    Ref<IHandBookCollection> handbooks = Supports<IHandBookCollection>(project_.Lock());
    return handbooks && handbooks->GetHandbook(name);
  }

 private:
  WeakRef<IInterface> project_;
};

//! The application server: the user's own connection to the database of that name.
class TAppServer : public TInterfacedObject, public IAppServer {
 public:
  explicit TAppServer(std::string databaseName) : databaseName_(std::move(databaseName)) {}
  std::string GetDatabaseName() override { return databaseName_; }

 private:
  std::string databaseName_;
};
