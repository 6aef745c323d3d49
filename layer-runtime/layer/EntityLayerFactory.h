// How the entity managers make their layers while a layers manager runs: real layers created by
// the manager (through "System.Layers", or straight from their descriptions for the system
// entity manager) and opened by the layer itself.
#pragma once

#include "layer-model/LayersEntityManager.h"

class TLayersManager;
class TLayersManagerHandle;

//! The entity managers' layer factory over one layers manager: the face through which entity
//! managers hold their layers manager.
class TEntityLayerFactory : public TInterfacedObject, public virtual IEntityLayerFactory {
 public:
  //! A factory over the manager behind the handle (it reads nil once the manager is gone).
  explicit TEntityLayerFactory(Ref<TLayersManagerHandle> handle);
  //! A working layer (CreateLayer with the options) or a system layer (CreateSystemLayer); nil
  //! when no manager runs or the alias is not a system layer.
  Ref<IEntityLayer> NewLayer(const std::string& alias, uint8_t options, bool system) override;
  //! Opens the layer with the variables as its context, calculating.
  void OpenLayer(const Ref<IEntityLayer>& layer, const Ref<IVariables>& vars) override;
  void OpenLayerEmpty(const Ref<IEntityLayer>& layer) override;
  //! From the alias's prototype.
  bool IsKeyRoleField(const std::string& alias, const std::string& fieldName) override;
  //! Through the version selection, when the alias's prototype keeps versions.
  void ResolveDataVersion(const std::string& alias, const Ref<IVariables>& vars) override;
  //! The layer's inner entity list.
  Ref<TLayerEntityList> EntityListOf(const Ref<IEntityLayer>& layer) override;
  //! Whether the layers manager still runs.
  bool Ready() override;
  //! The layers manager, or nil once it is destroyed.
  TLayersManager* Manager() const;

 private:
  Ref<TLayersManagerHandle> handle_;
};

namespace Ulayersmanager {
//! Installs the layer factory over the layers manager registered as "TLayersManager" unless one
//! over a running manager is installed (the manager's start-up calls it); answers the installed
//! factory (nil when no manager is registered).
Ref<IEntityLayerFactory> InstallEntityLayerFactory();
}  // namespace Ulayersmanager
