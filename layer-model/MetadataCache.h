// The table-column existence cache used in database compatibility mode: which columns each table
// of the database has, learnt once per table, so that selects of metadata ask only for columns
// that exist. The process-wide reference to it is kept with the layer utilities.
#pragma once

#include <map>
#include <set>
#include <string>

#include "platform/core/Interface.h"

class TQueryManager;

//! The layers' metadata cache: column existence per table.
class ILayersMetadataCache : public virtual IInterface {
 public:
  //! The comma list of columns with every column the table lacks replaced by a null of its name
  //! ("cast(null as varchar(32)) " + name); blank items are dropped, items are trimmed.
  virtual std::string FilterColumns(const std::string& tableName, const std::string& columns,
                                    TQueryManager& queryManager) = 0;
  //! Whether the table has the column (letter case ignored).
  virtual bool FieldExists(const std::string& tableName, const std::string& column,
                           TQueryManager& queryManager) = 0;
};

//! The cache: one probe select per table on first use.
class TMetadataCache : public TInterfacedObject, public virtual ILayersMetadataCache {
 public:
  std::string FilterColumns(const std::string& tableName, const std::string& columns,
                            TQueryManager& queryManager) override;
  bool FieldExists(const std::string& tableName, const std::string& column,
                   TQueryManager& queryManager) override;

 private:
  //! The folded column names of a table, probed on first use.
  const std::set<std::string>& Columns(const std::string& tableName, TQueryManager& queryManager);
  std::map<std::string, std::set<std::string>> tables_;  // key: folded table name
};

namespace Ulayerutils {
//! The process-wide metadata cache, nil outside database compatibility mode.
Ref<ILayersMetadataCache> GetMetadataCache();
//! Sets (or clears, with nil) the process-wide metadata cache.
void SetMetadataCache(const Ref<ILayersMetadataCache>& cache);
}  // namespace Ulayerutils
