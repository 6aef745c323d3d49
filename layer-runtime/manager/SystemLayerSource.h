// Where the layers manager reads the rows of system layers at start-up (the properties layer,
// the block descriptors, the settings layers of contextual properties). The layer-based source
// plugs in here; until then the process has no system layers, or the ones a host or a test
// hands over as data sets.
#pragma once

#include <map>
#include <string>

#include "platform/core/Interface.h"
#include "platform/dataset/StaticSet.h"

//! Rows of system layers by alias.
class ISystemLayerSource : public virtual IInterface {
 public:
  //! Whether the system layer of the alias exists.
  virtual bool LayerExists(const std::string& alias) = 0;
  //! The rows of the system layer as an opened data set positioned on its first record, or nil
  //! when the layer does not exist.
  virtual Ref<TStaticSet> OpenLayerData(const std::string& alias) = 0;
};

//! System layers given as data sets (one per alias; aliases compared ignoring case).
class TDataSetSystemLayerSource : public TInterfacedObject, public ISystemLayerSource {
 public:
  //! Adds (or replaces) the rows of a layer.
  void AddLayer(const std::string& alias, Ref<TStaticSet> rows);
  //! Removes a layer.
  void RemoveLayer(const std::string& alias);

  bool LayerExists(const std::string& alias) override;
  Ref<TStaticSet> OpenLayerData(const std::string& alias) override;

 private:
  std::map<std::string, Ref<TStaticSet>> layers_;  // key: folded alias
};

namespace Ulayersmanager {
//! The process's source of system layers (nil: there are none).
Ref<ISystemLayerSource> GetSystemLayerSource();
//! Installs the source of system layers; answers the previous one.
Ref<ISystemLayerSource> SetSystemLayerSource(Ref<ISystemLayerSource> source);
}  // namespace Ulayersmanager
