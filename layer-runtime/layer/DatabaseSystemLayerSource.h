// System layers read straight from the database's metadata and data tables. It needs no layers
// manager, so a host installs it before the manager starts and the manager's own start-up
// (system properties, block descriptors) and the entity managers (stored controller definitions
// among them) read their rows here.
#pragma once

#include <string>
#include <vector>

#include "layer-runtime/manager/SystemLayerSource.h"
#include "platform/sql/QueryManager.h"

class TLayer;

//! System layers of a database: each layer's own rows, read through its stored description.
class TDatabaseSystemLayerSource : public TInterfacedObject, public ISystemLayerSource {
 public:
  //! A source over the database of `db`.
  explicit TDatabaseSystemLayerSource(Ref<TQueryManager> db);
  ~TDatabaseSystemLayerSource() override;

  bool LayerExists(const std::string& alias) override;
  Ref<TStaticSet> OpenLayerData(const std::string& alias) override;

 private:
  int LayerID(const std::string& alias);

  Ref<TQueryManager> db_;
  std::vector<Ref<TLayer>> opened_;  // the rows handed out live as long as their layers
};
