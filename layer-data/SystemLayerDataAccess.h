// System layers (the platform's metadata layers kept in one shared layer-data table) are read
// once per process: the rows of each system layer go into one cache data set on the layer's
// first open, and every later open copies them out of the cache until ResetCache.
#pragma once

#include <string>

#include "layer-data/LayerDataAccess.h"

//! Opens system layers from a process-wide cache.
class TSystemLayerDataAccess : public TLayerDataAccess {
 public:
  using TLayerDataAccess::TLayerDataAccess;
  ~TSystemLayerDataAccess() override = default;

  //! Copies the layer's rows into DataSet, reading them from the database only when the cache
  //! holds none of the layer.
  void OpenData(const Ref<ILayerDescription>& description, TStaticSet& dataSet);
  //! Drops the cache; the next open rebuilds the column list and reloads.
  void ResetCache();
  //! The cache (nil before the first open and after a reset).
  const Ref<TStaticSet>& Cache() const { return cache_; }
  //! The select list used for every load.
  const std::string& ColumnList() const { return columnList_; }

 private:
  //! Builds the column list from the description and the system layers of its table.
  void BuildColumnList(const Ref<ILayerDescription>& description);
  //! Runs the load query of a layer into a new data set.
  Ref<TStaticSet> LoadLayer(const Ref<ILayerDescription>& description);

  Ref<TStaticSet> cache_;
  std::string columnList_;
};
