// The two registries of views, created Qt-free at start-up: "System.Views" (views and controls
// by name, a class registered by name being served through the class-factory templates the
// window plug-in adds) and "System.Layouts" (layout managers by name, a fresh manager per request
// from a registered prototype).
#pragma once

#include <functional>

#include "platform/core/ObjectFactory.h"
#include "views/LayoutInterfaces.h"

class IEntity;

namespace Uviewregistries {
//! The registry of views.
inline constexpr const char* kViewsFactoryName = "System.Views";
//! The registry of layout managers.
inline constexpr const char* kLayoutsFactoryName = "System.Layouts";
//! The system layer describing layout managers, and its key field.
inline constexpr const char* kLayoutManagersAlias =
    "Платформа.Представления.Раскладки.ОписаниеРаскладчиков";
inline constexpr const char* kLayoutManagersKey = "Имя";
//! The empty data set registered for metadata that names it.
inline constexpr const char* kFictiveDatasetName = "FictiveDataset";
//! The system layer of view descriptions, and its key field.
inline constexpr const char* kViewDefsAlias = "Платформа.Представления.ОписаниеПредставлений";
inline constexpr const char* kViewDefsKey = "ИмяПредставления";
//! The builders of declared views, registered as classes by the window libraries.
inline constexpr const char* kCompositeViewConstructorName = "TCompositeViewConstructor";
inline constexpr const char* kViewLayoutConstructorName = "TViewLayoutConstructor";
inline constexpr const char* kViewStyleInstallerName = "TViewStyleInstaller";

//! Creates "System.Views" over the factory of declared views (the window plug-in registers the
//! view kinds).
void RegisterViewDefs(Ref<IObjectFactory> declared = nullptr);
//! What RegisterViewDefs registers.
TRegisteredNames ViewDefsNames();
//! Start-up: creates "System.Layouts" (caption "Раскладки"; the window plug-in registers the
//! managers) and the named object "FictiveDataset", then runs the fillers of the libraries loaded.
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

//! "System.Views": views, controls and their classes by name, and the views declared in the
//! view descriptions ("Платформа.Представления.ОписаниеПредставлений"), which the factory of
//! declared views builds.
class TViewsFactory : public TDynamicObjectFactory, public virtual IFactoryDescription {
 public:
  QUILLON_CLASS(TViewsFactory, TDynamicObjectFactory)
  //! `declared` builds the views of names registered nowhere (nil: such names are not served).
  explicit TViewsFactory(Ref<IObjectFactory> declared = nullptr)
      : TDynamicObjectFactory("Представления"), declared_(std::move(declared)) {}

  //! The registered entry of the name, else the factory of declared views (the same object for
  //! every such name; EClassNotSupported when there is none).
  Ref<IObjectFactory> GetChild(const std::string& name) override;
  //! The inherited creation, without the caller's parameters. A view made so gets the default
  //! property values of the view description of the same name (letter case ignored), when
  //! there is one, through the style installer the window libraries register.
  bool CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                          Ref<IInterface>& object,
                          const Ref<IParamValues>& params = nullptr) override;
  using IObjectFactory::CreateObjectGetItf;
  //! Registered, or described (false when the descriptions cannot be read).
  bool ClassSupported(const std::string& name) override;
  //! The registered names, then the name of every view description, each once.
  Ref<ISet> GetSupportedClassNames() override;
  std::string GetDescriptionLayerAlias() override { return Uviewregistries::kViewDefsAlias; }
  std::string GetKeyFieldName() override { return Uviewregistries::kViewDefsKey; }
  //! The view description of a name (letter case ignored), or nil (also without a layer of
  //! descriptions: a process without a database).
  static Ref<IEntity> FindDescription(const std::string& name);

 protected:
  void DoFinalize() override;

 private:
  Ref<IObjectFactory> declared_;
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
  TLayoutFactoryWrapper() : TDynamicObjectFactory("Раскладки") {}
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
