// Views and controls made by name through "System.Views": the factory of controls (which also
// wraps a control in a generic view when a view is asked for), the factory of view adapters over
// the control registered under "_" + the view name, the control handed out by name until someone
// takes it, and the hidden form "FictiveForm" that parents controls while they are built.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/ObjectFactory.h"
#include "views/ui/ControlFactory.h"
#include "views/ui/ViewKinds.h"

//! A control made by name, held by one owner at a time: the holder frees it when it ends, unless
//! it was taken or has been placed into a parent since.
class TControlHolder : public TBaseObject, public virtual IViewControl {
 public:
  QUILLON_CLASS(TControlHolder, TBaseObject)
  explicit TControlHolder(std::unique_ptr<QWidget> control) : control_(control.release()) {}
  ~TControlHolder() override;
  //! The control, nil once it has gone or been taken.
  QWidget* GetControl() override { return control_.data(); }
  //! Hands the control over: the holder no longer frees it (nil when it has gone).
  std::unique_ptr<QWidget> Take();

 private:
  QPointer<QWidget> control_;
};

//! Makes controls of one class. Asked for a view, it wraps the control in a generic view that
//! owns it: a composite view over a windowed container, a plain view otherwise.
class TControlsFactory : public TClassFactory {
 public:
  QUILLON_CLASS(TControlsFactory, TClassFactory)
  //! A factory of controls of `controlClass` (empty: a template).
  explicit TControlsFactory(std::string controlClass = {})
      : controlClass_(std::move(controlClass)) {}
  //! A factory of the same kind for a control class.
  virtual Ref<TControlsFactory> CreateFactoryFor(const std::string& controlClass) const;
  //! The class it makes.
  const std::string& ControlClass() const { return controlClass_; }

  //! A new control (no owner, no parent) in a TControlHolder.
  Ref<IInterface> CreateObject(const std::string& name,
                               const Ref<IParamValues>& params = nullptr) override;
  //! The control's holder when it offers `iid`; else, for IView, the control's generic view and,
  //! for ICompositeView, the composite view of a windowed container. Any other answer frees the
  //! control and is false.
  bool CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                          Ref<IInterface>& object,
                          const Ref<IParamValues>& params = nullptr) override;
  using IObjectFactory::CreateObjectGetItf;

 private:
  std::string controlClass_;
};

//! Makes the adapter of one view kind over the control that the object factory makes for
//! "_" + the view name.
class TControlViewsFactory : public TClassFactory {
 public:
  QUILLON_CLASS(TControlViewsFactory, TClassFactory)
  //! A factory of adapters made by `maker` (none: a template).
  explicit TControlViewsFactory(Uviewkinds::TViewMaker maker = {}) : maker_(std::move(maker)) {}
  //! A factory of the same kind for an adapter maker.
  virtual Ref<TControlViewsFactory> CreateFactoryFor(Uviewkinds::TViewMaker maker) const;
  ClassRef BaseClass() const override;

  //! Not supported: ENotImplemented ("CreateObject").
  Ref<IInterface> CreateObject(const std::string& name,
                               const Ref<IParamValues>& params = nullptr) override;
  //! The adapter over a new control of "_" + `name`, owning it, as `iid`. False when no control
  //! is made or the adapter lacks `iid`; the control is then freed, once.
  bool CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                          Ref<IInterface>& object,
                          const Ref<IParamValues>& params = nullptr) override;
  using IObjectFactory::CreateObjectGetItf;

 private:
  Uviewkinds::TViewMaker maker_;
};

//! The control source of layouts that makes controls by any name the object factory serves
//! ("_Платформа.Представления.Кнопка", a control class): everything else as the default source
//! (Latin names, the container's storage, panels).
class TFactoryControlSource : public TControlDefaultFactory {
 public:
  //! The control the object factory makes for `className`. Raises the factory's error for a
  //! name it does not serve and EInvalidCast for an object that is not a control.
  QWidget* CreateControlInstance(const std::string& className) override;
};

namespace Uviewfactories {
//! The named object of the hidden form.
inline constexpr const char* kFictiveFormName = "FictiveForm";

//! Registers into "System.Views" every view kind under three names ("_" + view name and the
//! control class: its controls; the view name: its adapter) and every allowed control class
//! under its name (names it holds already stay); registers "FictiveForm" in the object factory. Run
//! by the views UI row once the registries exist (Uviewregistries::AddRegistryFiller).
void RegisterViewClasses();
//! Registers a kind's three names into "System.Views" when the registry exists (names it holds
//! already stay as they are). AddViewKind calls it, so a kind added by a library loaded after
//! the registry was filled is served at once. With `replace` the kind's names are served by it
//! even when the registry holds them already (a kind replaced by a later library).
void RegisterViewKind(const Uviewkinds::TViewKind& kind, bool replace = false);
//! What RegisterViewClasses registers, in order.
TRegisteredNames ViewClassNames();

//! The control classes the views UI row serves by name, in order.
std::vector<std::string> ServedControlClasses();

//! The hidden form of the object factory's "FictiveForm" (made on first use while an
//! application runs). Raises when the object is not registered or no form can be made.
QWidget* FictiveForm();

//! While it lives, a control without a parent (or any control, with `always`) has the hidden
//! form as its parent; at the end it has none, also when the scope ends by an exception.
class TFictiveParentScope {
 public:
  explicit TFictiveParentScope(QWidget* control, bool always = false);
  ~TFictiveParentScope();
  TFictiveParentScope(const TFictiveParentScope&) = delete;
  TFictiveParentScope& operator=(const TFictiveParentScope&) = delete;

 private:
  QPointer<QWidget> control_;
};
}  // namespace Uviewfactories
