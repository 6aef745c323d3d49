// The forms of an outside library of forms: each form class is registered with the library's
// server (one class factory per class, its class identifier from the class's GetAxInfo, its
// program identifier the server's name and the class name) and as a control class by its name,
// so a host makes it by class identifier through the in-process server or by class name once
// the library is loaded. A form speaks the project-item protocol of the workplace: the codes 1 to
// 5 become the form's hooks (FormDoPrimary, FormInitializeItf, CloseConnections,
// FormActivateInterface, FormDeactivate); 105 names the interface it shows, 100 asks whether it
// may close.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/ui/ProjectSection.h"

class TaxBaseForm;

//! What a form class tells about itself.
struct TAxInfo {
  TGUID ClassID;
  //! The class name: the control class and the tail of the program identifier.
  std::string ClassName;
  std::string Description;
};

//! The server of a library of forms: its name and file, the factories of its form classes and
//! the counts it answers whether it may be unloaded from (its live objects and the server locks
//! taken through its class objects, both changed atomically). The counts are the library's own,
//! apart from the process-wide ones of platform/com.
class TaxComServerObject : public TInterfacedObject {
 public:
  //! The name program identifiers begin with.
  virtual std::string ServerName() = 0;
  //! The file of the library.
  virtual std::string ServerFileName() = 0;
  //! "Single", "Apartment", "Free" or "Both" for the threading model 0 to 3.
  static std::string ThreadingModelName(int model);
  //! The program identifier of a form class: the server name, ".", the class name.
  std::string ProgIDOf(const std::string& className) { return ServerName() + "." + className; }

  //! Keeps a factory of the server (replacing one of the same class).
  void AddFactory(const Ref<TComObjectFactory>& factory, int threadingModel);
  //! The factories in registration order.
  const std::vector<Ref<TComObjectFactory>>& Factories() const { return factories_; }
  //! The threading model of a factory's class ("" when the server has no such class).
  std::string ThreadingModelOf(const TGUID& classID) const;
  //! The factory of a class (nil when the server has none).
  Ref<TComObjectFactory> FindFactory(const TGUID& classID) const;

  void ObjectCreated() { objects_.fetch_add(1); }
  void ObjectDestroyed() { objects_.fetch_sub(1); }
  //! A server lock taken (true) or given back through a class object.
  void LockServer(bool lock) {
    if (lock)
      locks_.fetch_add(1);
    else
      locks_.fetch_sub(1);
  }
  long ObjectCount() const { return objects_.load(); }
  long FactoryCount() const { return locks_.load(); }

 private:
  std::atomic<long> objects_{0};
  std::atomic<long> locks_{0};
  std::vector<Ref<TComObjectFactory>> factories_;
  std::vector<int> threading_;
};

//! The class object of a form class: makes the form and answers its face; server locks taken
//! through it count with the server that registered it.
class TaxFormFactory : public TComObjectFactory {
 public:
  TaxFormFactory(const TAxInfo& info, std::string progID, TCreator creator,
                 const Ref<TaxComServerObject>& server);
  //! IClassFactory.LockServer: +1 or -1 on the server's lock count (nothing once it has gone).
  void LockServer(bool lock);

 private:
  WeakRef<TaxComServerObject> server_;
};

//! The base of every form of a library of forms.
class TaxBaseForm : public TDecoratedProjectSection {
  Q_OBJECT

 public:
  //! Makes a form of one class.
  using TMaker = std::function<TaxBaseForm*()>;

  explicit TaxBaseForm(QWidget* parent = nullptr);
  //! Counts the form's end with its server.
  ~TaxBaseForm() override;

  //! Registers a form class with a server: its factory (kept by the server and registered with
  //! the process's class factories) and its control class by name. A control class of that name
  //! registered before is refused: EBaseException naming it.
  static Ref<TComObjectFactory> Register(const TAxInfo& info, TMaker maker,
                                         const Ref<TaxComServerObject>& server, int threadingModel);
  //! Registers a form class as a control class by its name alone (no factory: the host makes it
  //! by class name once the library is loaded); refused as Register refuses.
  static void RegisterControlClass(const TAxInfo& info, TMaker maker,
                                   const Ref<TaxComServerObject>& server);
  template <class T>
  static Ref<TComObjectFactory> Register(const Ref<TaxComServerObject>& server,
                                         int threadingModel) {
    return Register(
        T::GetAxInfo(), [] { return static_cast<TaxBaseForm*>(new T()); }, server, threadingModel);
  }

  //! What the form's class told when it was made.
  const TAxInfo& AxInfo() const { return info_; }
  TGUID GetClassID() const override { return info_.ClassID; }
  //! The interface the host named (code 105; "" until named).
  const std::string& InterfaceName() const { return interfaceName_; }

  //! Codes 100 and 105 are allowed once the project is handed in; the others as the section's.
  bool CanAction(int code, const Variant& param) override;
  //! 105 keeps the interface's name, 100 answers CanCloseText; the others as the section's.
  Variant ExecAction(int code, const Variant& param) override;

 protected:
  //! Once, after the project was handed in and code 2 came.
  virtual void FormInitializeItf() {}
  //! Code 4.
  virtual void FormActivateInterface() {}
  //! Code 5.
  virtual void FormDeactivate() {}
  //! Code 3: forms free their own objects, then call the inherited one.
  virtual void CloseConnections() {}
  //! Code 1: the primary action (true here).
  virtual Variant FormDoPrimary(const Variant& param);
  //! Why the form may not close now ("" : it may).
  virtual std::string CanCloseText() { return {}; }

  void DoInit(const Variant& param) override;
  void DoDone(const Variant& param) override;
  void DoActivate(const Variant& param) override;
  void DoDeactivate(const Variant& param) override;
  Variant DoPrimary(const Variant& param) override;

 private:
  //! Makes a form of a registered class and ties it to its server.
  static TaxBaseForm* Make(const TAxInfo& info, const TMaker& maker,
                           const Ref<TaxComServerObject>& server);
  TAxInfo info_;
  Ref<TaxComServerObject> server_;
  std::string interfaceName_;
};
