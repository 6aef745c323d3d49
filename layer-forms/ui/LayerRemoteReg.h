// The user's saved settings of a layer grid form: the grid's state text and sort text under
// "<user's node>\Слои\<alias with "." → "\">" in the host's settings registry, as entries
// "cgLayerView_State" and "cgLayerView_Sort" (texts, kind 3).
#pragma once

#include <string>

#include "platform/events/LayerInterfaces.h"

class TfLayerView;

//! Saves, loads and deletes the settings of the layer a grid form shows.
class TLayerRemoteReg {
 public:
  //! Whether saving and deleting confirm with a message ("Настройки сохранены", "Настройки
  //! удалены"); off after creation.
  bool ShowMessages = false;

  //! Writes both entries of the form's grid for its layer (a form without a layer keeps the
  //! previous one). Raises the registry message when the registry has no root node.
  void SaveViewSettings(TfLayerView& view);
  //! Reads both entries into the form's grid: the state text first, then the sort. Without a
  //! settings registry nothing happens; a registry without a root node is logged and taken as
  //! no settings.
  void LoadViewSettings(TfLayerView& view);
  //! Drops the layer's node contents. Raises the registry message when the registry has no
  //! root node.
  void DeleteLayerSettings(const Ref<ILayer>& layer);

 private:
  Ref<ILayer> layer_;
};
