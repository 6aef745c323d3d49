// Block extensions merged into the open data of system layers: extension rows of system data,
// and the handler connections, aspect connections and property values that component
// extensions add to the components they name.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"
#include "platform/events/ControllerNames.h"

class ILayer;
class TStaticSet;

//! "Платформа.ДескрипторыБлоков.ПрименитьРасширенияКСлою": merges the extensions into the data of
//! "Слой" (a system layer just opened); with "ОтметитьИзменения" the merged rows get 1 in the
//! field "Extensions_RecordModified". The extension layers are read once and kept until Refresh.
class TApplyExtensionsToLayerController : public TBaseObject,
                                          public virtual IController,
                                          public virtual IRefreshable {
 public:
  QUILLON_CLASS(TApplyExtensionsToLayerController, TBaseObject)
  static constexpr const char* RegisteredName = Ucontrollernames::kApplyExtensionsToLayer;
  //! The mark of merged rows.
  static constexpr const char* kMarkField = "Extensions_RecordModified";

  void Perform(const Ref<IParamValues>& params) override;
  //! Drops the cached extension layers: the next call reads them anew.
  void Refresh() override;

 private:
  //! The rows the registry of system-data extensions holds for the layer.
  void ApplySystemDataExtensions(const Ref<ILayer>& layer, bool mark);
  //! The rows of the detail `kind` of the component extensions that name the component of the
  //! layer's header, or of every component when the layer was opened on its own.
  void ApplyComponentRows(const Ref<ILayer>& layer, const std::string& kind, bool mark);
  //! Gives the second and later handler connections of one priority, natural key and header the
  //! largest priority of their natural key and header plus a running count; the natural keys
  //! are computed again when any moved.
  void RenumberDuplicatePriorities(const Ref<ILayer>& layer);
  //! The component extensions (opened on first use; nil without the layer).
  Ref<ILayer> ComponentExtensions();
  //! The descriptions of every layer (opened on first use).
  Ref<ILayer> LayerDescriptions();
  //! The rows of the layer descriptions that the layer holds, updated from the descriptions of
  //! the extended layers as the layers manager builds them.
  void ApplyLayerDescriptions(const Ref<ILayer>& layer, bool mark);
  //! The field descriptions added or changed by extensions of the extended layers, merged into
  //! the rows the layer holds (and into the reference book of its main field).
  void ApplyFieldDescriptions(const Ref<ILayer>& layer, bool mark);
  //! Whether a layer is extended: the layer extensions name it, or a component extension of
  //! that name has handler connections to the description controllers of the kind (0 layer,
  //! 1 field).
  bool Extended(const std::string& alias, int kind);

  //! Whether the layers manager knows a layer (asked once per alias until Refresh).
  bool Exists(const std::string& alias);

  Ref<ILayer> componentExtensions_, layerDescriptions_, layerExtensions_;
  bool layerExtensionsRead_ = false;
  //! Per kind: the headers ("ИДЗаголовка") of the handler connections to its description
  //! controllers (read on first need).
  std::optional<std::set<std::string>> describedHeaders_[2];
  std::map<std::string, bool> exists_;  // folded alias → known
  //! The folded aliases the registry of system-data extensions lists (read on first need).
  std::optional<std::set<std::string>> systemDataAliases_;
};
