// The child factory "System.Layers": creates working layers by alias or identifier from the
// layers manager's prototypes, and the small extension that customizes each layer it creates.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/ObjectFactory.h"
#include "platform/events/LayerInterfaces.h"

//! The name of the layer factory in the object registry.
inline constexpr const char* kLayersFactoryName = "System.Layers";

//! Makes the working layers of the registry.
class TLayersFactory : public TBaseObject,
                       public virtual IExtendedObjectFactory,
                       public virtual IFactoryDescription,
                       public virtual IRefreshable {
 public:
  QUILLON_CLASS(TLayersFactory, TBaseObject)

  //! Raises an exception whose message is the name: layers are made only with an interface.
  Ref<IInterface> CreateObject(const std::string& name,
                               const Ref<IParamValues>& params = nullptr) override;
  //! The layer of the name as the interface asked for (see CreateLayerObject).
  bool CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                          Ref<IInterface>& object,
                          const Ref<IParamValues>& params = nullptr) override;
  //! Whether the alias table knows the name.
  bool ClassSupported(const std::string& name) override;
  Ref<IObjectFactory> FindChild(const std::string& name) override;
  Ref<IObjectFactory> GetChild(const std::string& name) override;
  //! Raises ENotImplemented: layers are not registered by class.
  void RegisterClass(const std::string& name, ClassRef cls) override;
  //! Raises ENotImplemented.
  void UnregisterClass(const std::string& name) override;
  //! Raises ENotImplemented.
  Ref<IClassRegistrator> Registrator() override;
  void Clear() override {}
  //! The aliases of every layer.
  Ref<ISet> GetSupportedClassNames() override;
  std::string Get_Caption() override { return caption_; }
  void Set_Caption(const std::string& caption) override { caption_ = caption; }
  //! "Платформа.Слои.ОписанияСлоев".
  std::string GetDescriptionLayerAlias() override { return "Платформа.Слои.ОписанияСлоев"; }
  //! "АлиасСлоя".
  std::string GetKeyFieldName() override { return "АлиасСлоя"; }
  //! Drops the layers manager's caches.
  void Refresh() override;

  //! A working layer of a name (alias or identifier) with the options of "Опции": from the
  //! prototype, or for component customization (bit 7) over a copy of its description; raises
  //! "Слой не найден: " + name when there is no such layer.
  virtual Ref<ILayer> CreateLayerObject(const std::string& name, const Ref<IParamValues>& params);

 private:
  std::string caption_;
};

//! The extension the factory attaches to every layer it creates: applies the creation options
//! once.
class TLayerCustomizerExtension : public TBaseObject {
 public:
  QUILLON_CLASS(TLayerCustomizerExtension, TBaseObject)
  //! An extension applying `options`.
  explicit TLayerCustomizerExtension(uint8_t options = 0) : options_(options) {}
  //! Applies the options to the layer, lets its customizer edit and shows records of every
  //! update kind; only the first call acts. Raises for an object that is not a layer.
  void Customize(const Ref<IInterface>& object);
  //! Whether Customize has acted.
  bool Done() const { return done_; }

 private:
  uint8_t options_;
  bool done_ = false;
};

namespace Ulayersfactory {
//! Registers "System.Layers" in the object registry (the manager's start-up calls it).
void RegisterLayersFactory();
//! What RegisterLayersFactory registers.
TRegisteredNames LayersFactoryNames();
//! Installs what the layers manager, on the floor below, reaches of the layer's floor through
//! its connectors (layer-runtime/manager/RegistrationList.h): the registration of
//! "System.Layers", the standard component customization, the settings layers' contextual
//! properties, the reset of the cached system layers and the opening of a layer.
void InstallManagerConnectors();
}  // namespace Ulayersfactory

//! A new temporary layer identifier: -10001, -10002, ... for the process.
int NewTemporaryLayerID();
