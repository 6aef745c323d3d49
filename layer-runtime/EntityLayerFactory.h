// How the entity managers make their layers while a layers manager runs: real layers created by
// the manager (through "System.Layers", or straight from their descriptions for the system
// entity manager) and opened by the layer itself.
#pragma once

#include "layer-model/LayersEntityManager.h"

class TLayersManager;

//! The entity managers' layer factory over the running layers manager.
class TEntityLayerFactory : public TInterfacedObject, public virtual IEntityLayerFactory {
 public:
  //! A working layer (CreateLayer with the options) or a system layer (CreateSystemLayer); nil
  //! when no manager runs or the alias is not a system layer.
  Ref<IEntityLayer> NewLayer(const std::string& alias, uint8_t options, bool system) override;
  //! Opens the layer with the variables as its context, calculating.
  void OpenLayer(const Ref<IEntityLayer>& layer, const Ref<IVariables>& vars) override;
  void OpenLayerEmpty(const Ref<IEntityLayer>& layer) override;
  //! From the alias's prototype.
  bool IsKeyRoleField(const std::string& alias, const std::string& fieldName) override;
  //! The layer's inner entity list.
  Ref<TLayerEntityList> EntityListOf(const Ref<IEntityLayer>& layer) override;
  //! Whether a layers manager runs.
  bool Ready() override;

 private:
  static TLayersManager* Manager();
};

namespace Ulayersmanager {
//! Installs the layer factory of the entity managers (the manager's start-up calls it).
void InstallEntityLayerFactory();
}  // namespace Ulayersmanager
