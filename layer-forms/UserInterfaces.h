// User interfaces: one view and a cache of named objects with the controllers connected to their
// events, placed into a layout container or onto a form, removed, shown modally, asked for
// unsaved changes and finalized. TDeclaredUserInterface builds one from its description; seven
// controllers give pipelines and forms the operations. Windows are reached through faces declared
// here and made by dialog class name (the window library registers them), so this side needs none.
#pragma once

#include <functional>
#include <string>

#include "controllers/ObjectCache.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"
#include "platform/events/EventedObject.h"
#include "platform/events/ViewInterfaces.h"

class IUserInterfaceDef;
class ILayoutControl;

namespace Uuserinterfaces {
//! The dialog classes the window library registers.
inline constexpr const char* kInterfaceFormClass = "TUserInterfaceForm";
inline constexpr const char* kControlsListFormClass = "TfControlsListForm";
inline constexpr const char* kPropViewFormClass = "TfPropView";
//! The client alignment of a control on a form.
inline constexpr int kAlignClient = 5;

//! Start-up: the seven controllers of user interfaces.
void RegisterUserInterfaceControllers();
//! What RegisterUserInterfaceControllers registers.
TRegisteredNames UserInterfaceControllersNames();

//! Runs the start pipeline (`start`) of `ui`, an interface being built from its description.
using TStartRunner =
    std::function<void(const Ref<IUserInterface>& ui, const std::function<void()>& start)>;

//! While it lives, the first interface built from its description starts through `runner`
//! (a window that shows the interface as it starts: its view in the window, its model's rows
//! shown as they are read); the interfaces its pipeline builds, and those built after it, start
//! as they are. Scopes nest: the end of one gives back the runner before it.
class TStartScope {
 public:
  explicit TStartScope(TStartRunner runner);
  ~TStartScope();
  TStartScope(const TStartScope&) = delete;
  TStartScope& operator=(const TStartScope&) = delete;

 private:
  TStartRunner previous_;
};
}  // namespace Uuserinterfaces

//! The plain form a user interface is shown in modally.
class IUserInterfaceForm : public virtual IViewControl {
 public:
  QUILLON_INTERFACE_ID("{0B9F4D6E-7A21-4C83-95E2-3F8C1D7A6B40}");
  virtual void SetBounds(const std::string& caption, int left, int top, int width, int height) = 0;
  //! Runs the form through the modal host; answers its modal result.
  virtual int ShowModal() = 0;
};

//! The structure form: a list of objects.
class IControlsListForm : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{5E27C0A1-9B4D-4F36-8E12-6A3D9C7B0F55}");
  virtual void SetObjects(const Ref<IList>& objects) = 0;
  virtual int ShowModal() = 0;
};

//! The property form: a selection type and the object shown (nil: none).
class IPropViewForm : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{A84D3E19-2C57-4B06-9F71-D05E6B28C3A4}");
  virtual void SetSelectionType(int type) = 0;
  virtual void SetObject(const Ref<IInterface>& object) = 0;
  //! The object shown (nil: none).
  virtual Ref<IInterface> GetObject() = 0;
  virtual int ShowModal() = 0;
};

//! What the structure form reads of an interface.
class IUserInterfaceObjects : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{3D71A8C2-6F04-4E95-B2A7-81C9E04D5F63}");
  //! A new list of the objects the cache owns, in the cache's order, then the interface.
  virtual Ref<IList> GetObjects() = 0;
  //! The names of the cache's values, comma-separated.
  virtual std::string GetObjectNames() = 0;
};

//! A user interface over a view.
class TStdUserInterface : public TEventedObject,
                          public virtual IUserInterface,
                          public virtual IRefreshable,
                          public virtual IUserInterfaceObjects {
 public:
  QUILLON_CLASS(TStdUserInterface, TEventedObject)
  //! The events, in the order they are listed.
  static const std::vector<std::string>& EventNames();

  //! An interface over `view`; "Интерфейс" and "Представление" (owned when `viewOwned`) are put
  //! into the cache, then every value of `params`.
  TStdUserInterface(Ref<IView> view, const Ref<IParamValues>& params, bool viewOwned);
  void AfterConstruction() override;

  // IUserInterface
  Ref<IView> GetView() override { return view_; }
  Variant GetProperty(const std::string& name) override { return Get_PropValue(name); }
  void SetProperty(const std::string& name, const Variant& value) override {
    Set_PropValue(name, value);
  }
  void InstallToForm(const Ref<IInterface>& form, int alignment) override;
  void Install(const Ref<IInterface>& container, const std::string& layoutProps) override;
  void Uninstall(const Ref<IInterface>& container) override;
  int ShowModal(const std::string& caption) override;
  //! ShowModal on `form`, a form of the interface form class the caller made (and may have shown
  //! while the interface started in it).
  int ShowModalOn(const Ref<IUserInterfaceForm>& form, const std::string& caption);
  void NotifyChanged() override;
  void AddObjects(const Ref<IParamValues>& params) override;
  //! Fires "ОбновлениеИнтерфейса".
  void Refresh() override;

  Ref<IList> GetObjects() override;
  std::string GetObjectNames() override;

  //! "ЕстьИзменения": the save button, the sub-interfaces, the event, the model.
  bool HasChanges();
  Ref<IObjectCache> Cache() const { return cache_; }

  //! "ЕстьИзменения", else the cached value of the name (Null when none).
  Variant Get_PropValue(const std::string& name) override;
  //! Puts the value into the cache, not owned.
  void Set_PropValue(const std::string& name, const Variant& value) override;
  bool GetAccessor(const std::string& name, Ref<IObjectPropsAccessor>& accessor) override;
  //! The base's, then "Элемент" (13, the cache) and "ЕстьИзменения" (4).
  Ref<IList> EnumProps() override;
  Ref<IList> EnumConnectionPoints() override;

 protected:
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  //! Events and connection points are finalized whether or not the view is placed; the cache
  //! and the view are released.
  void DoFinalize() override;
  //! The view's layout control (raises for none).
  Ref<ILayoutControl> GetViewControl();
  //! Fires an event with "Интерфейс".
  void Fire(const char* eventName);

  Ref<IView> view_;
  Ref<IObjectCache> cache_;

 private:
  Ref<IParamValues> initial_;
  bool viewOwned_;
};

//! A user interface built from its description.
class TDeclaredUserInterface : public TStdUserInterface {
 public:
  QUILLON_CLASS(TDeclaredUserInterface, TStdUserInterface)
  //! Builds the interface of `def` with `params` as its first objects. A failure after handlers
  //! were connected disconnects them and releases the cache before it passes on; the view's
  //! control has no parent when the call ends.
  static Ref<TDeclaredUserInterface> Create(const Ref<IUserInterfaceDef>& def,
                                            const Ref<IParamValues>& params);
  TDeclaredUserInterface(Ref<IView> view, const Ref<IParamValues>& params, std::string name);
  std::string GetInternalObjectName() override { return name_; }
  //! The connections made while building (disconnected at finalization).
  Ref<IList> Connections() const { return connections_; }

 protected:
  void DoFinalize() override;

 private:
  void Build(const Ref<IUserInterfaceDef>& def);
  std::string name_;
  Ref<IList> connections_;
};

//! "Платформа.Интерфейсы.СоздатьИВыложитьИнтерфейс".
class TCreateAndInstallInterface : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCreateAndInstallInterface, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Интерфейсы.СоздатьИВыложитьИнтерфейс";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Интерфейсы.УдалитьИнтерфейс".
class TUninstallAndFreeInterface : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TUninstallAndFreeInterface, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Интерфейсы.УдалитьИнтерфейс";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Интерфейсы.ВыложитьИнтерфейс".
class TInstallInterface : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TInstallInterface, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Интерфейсы.ВыложитьИнтерфейс";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Интерфейсы.УбратьИнтерфейс": nothing for a null "Интерфейс".
class TUninstallInterface : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TUninstallInterface, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Интерфейсы.УбратьИнтерфейс";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Интерфейсы.УведомитьИнтерфейсОбИзменении".
class TNotifyUserInterface : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TNotifyUserInterface, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Интерфейсы.УведомитьИнтерфейсОбИзменении";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Интерфейсы.ПоказатьСтруктуруИнтерфейса": the structure form over the interface's
//! objects (or the one object given); nothing when "Интерфейс" holds no object.
class TShowComponentsListController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TShowComponentsListController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Интерфейсы.ПоказатьСтруктуруИнтерфейса";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Интерфейсы.ПоказатьСвойстваОбъекта": the property form of "Объект" (an object, or
//! a name made through the registry); "Объект" is required with "ТипВыбора" 1 (the default).
class TShowPropertyTreeController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TShowPropertyTreeController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Интерфейсы.ПоказатьСвойстваОбъекта";
  void Perform(const Ref<IParamValues>& params) override;
};
