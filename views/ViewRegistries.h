// The two registries of views, created Qt-free at start-up: "System.Views" (views and controls
// by name, a class registered by name being served through the class-factory templates the
// window plug-in adds) and "System.Layouts" (layout managers by name, a fresh manager per request
// from a registered prototype).
#pragma once

#include <functional>

#include "platform/core/ObjectFactory.h"
#include "views/LayoutInterfaces.h"

namespace Uviewregistries {
//! The registry of views.
inline constexpr const char* kViewsFactoryName = "System.Views";
//! The registry of layout managers.
inline constexpr const char* kLayoutsFactoryName = "System.Layouts";
//! The system layer describing layout managers, and its key field.
inline constexpr const char* kLayoutManagersAlias =
    "Платформа.Представления.Раскладки.ОписаниеРаскладчиков";
inline constexpr const char* kLayoutManagersKey = "Имя";

//! Start-up: creates "System.Views" (empty; the window plug-in registers the view kinds).
void RegisterViewDefs();
//! What RegisterViewDefs registers.
TRegisteredNames ViewDefsNames();
//! Start-up: creates "System.Layouts" (empty; the window plug-in registers the managers).
void RegisterLayerViews();
//! What RegisterLayerViews registers: "System.Layouts", and what the fillers of the libraries
//! loaded so far register (those that list their names).
TRegisteredNames LayerViewsNames();
//! A registration into the two registries by a library that comes later than they do (the
//! window plug-in's libraries register their view kinds, layout managers' prototypes and named
//! forms), whether the library is loaded before the start-up or after it: it runs at
//! once when both registries exist, and again every time RegisterLayerViews has made them anew.
//! A filler that fails is reported on stderr; the others still run. `names` lists what `fill`
//! registers (for the start-up's catalogue).
void AddRegistryFiller(std::string name, std::function<void()> fill,
                       std::function<TRegisteredNames()> names = {});
//! Whether "System.Views" and "System.Layouts" both exist in the object factory.
bool RegistriesExist();
//! "System.Layouts" as the layout registry (nil before the start-up made it).
Ref<ILayoutFactory> Layouts();
}  // namespace Uviewregistries

//! "System.Views": views, controls and their classes by name.
class TViewsFactory : public TDynamicObjectFactory {
 public:
  QUILLON_CLASS(TViewsFactory, TDynamicObjectFactory)
  TViewsFactory() : TDynamicObjectFactory("Представления") {}
};

//! A registered layout manager: every request gets a new manager of the prototype's kind in its
//! initial state; the prototype itself is never handed out.
class TLayoutManagerPrototype : public TBaseObject, public virtual IObjectFactory {
 public:
  QUILLON_CLASS(TLayoutManagerPrototype, TBaseObject)
  explicit TLayoutManagerPrototype(Ref<ILayoutManager> manager) : manager_(std::move(manager)) {}
  //! Not supported: a manager is only handed out as an interface.
  Ref<IInterface> CreateObject(const std::string& name,
                               const Ref<IParamValues>& params = nullptr) override;
  //! A new manager (NewInstance) as `iid`; false when it lacks `iid`.
  bool CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                          Ref<IInterface>& object,
                          const Ref<IParamValues>& params = nullptr) override;
  bool ClassSupported(const std::string&) override { return true; }
  using IObjectFactory::CreateObjectGetItf;

 private:
  Ref<ILayoutManager> manager_;
};

//! "System.Layouts": layout managers by name, described by the managers' system layer.
class TLayoutFactoryWrapper : public TDynamicObjectFactory,
                              public virtual ILayoutFactory,
                              public virtual IFactoryDescription {
 public:
  QUILLON_CLASS(TLayoutFactoryWrapper, TDynamicObjectFactory)
  TLayoutFactoryWrapper() : TDynamicObjectFactory("Раскладчики") {}
  //! Registers `manager` as the prototype of `name`.
  void RegisterLayout(const std::string& name, const Ref<ILayoutManager>& manager) override;
  //! A fresh manager of `name`; nil (no error) for a name not served.
  Ref<ILayoutManager> GetLayoutManager(const std::string& name) override;
  std::string GetDescriptionLayerAlias() override { return Uviewregistries::kLayoutManagersAlias; }
  std::string GetKeyFieldName() override { return Uviewregistries::kLayoutManagersKey; }
  //! The registered prototypes, then the "Имя" of every stored manager.
  Ref<ISet> GetSupportedClassNames() override;
  //! A registered prototype or a stored manager; false (no error) when the managers' layer
  //! cannot be read, so that a look-up through the root never fails on it.
  bool ClassSupported(const std::string& name) override;
};
