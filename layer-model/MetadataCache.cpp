/*
 * Learns a table's column names from a select that yields no rows, then answers existence
 * questions and rewrites column lists from that set. Both public methods go through Columns, which
 * fills tables_ on a miss. Entries are not refreshed, so a column added after the probe stays
 * unknown to that cache object.
 */
#include "layer-model/MetadataCache.h"

#include <vector>

#include "platform/core/Text.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/SqlScript.h"

const std::set<std::string>& TMetadataCache::Columns(const std::string& tableName,
                                                     TQueryManager& queryManager) {
  const std::string key = Text::FoldCase(tableName);
  auto it = tables_.find(key);
  if (it != tables_.end()) return it->second;
  // The table name comes from code or metadata: it must be a plain identifier to be spliced.
  Ref<TStaticSet> probe = queryManager.OpenQuery(
      "[PumpData] {select * from " + Usqlscript::CheckIdentifier(tableName) + " where 1=0}");
  std::set<std::string> columns;
  for (int i = 0; i < probe->FieldCount(); ++i)
    columns.insert(Text::FoldCase(probe->Fields(i)->FieldName()));
  // Stored only once the probe has succeeded, so one that throws leaves no entry. The returned
  // reference survives later insertions because std::map does not move its elements.
  return tables_.emplace(key, std::move(columns)).first->second;
}

bool TMetadataCache::FieldExists(const std::string& tableName, const std::string& column,
                                 TQueryManager& queryManager) {
  return Columns(tableName, queryManager).count(Text::FoldCase(Text::Trim(column))) > 0;
}

std::string TMetadataCache::FilterColumns(const std::string& tableName, const std::string& columns,
                                          TQueryManager& queryManager) {
  const std::set<std::string>& known = Columns(tableName, queryManager);
  std::string result;
  size_t start = 0;
  // With "a, ,b" and only a known, the result is "a,cast(null as varchar(32)) b". The last item
  // sets start to size + 1, which ends the loop; an empty list gives "".
  while (start <= columns.size()) {
    size_t comma = columns.find(',', start);
    if (comma == std::string::npos) comma = columns.size();
    const std::string item = Text::Trim(std::string_view(columns).substr(start, comma - start));
    start = comma + 1;
    if (item.empty()) continue;
    if (!result.empty()) result += ",";
    if (known.count(Text::FoldCase(item)))
      result += item;
    else
      result += "cast(null as varchar(32)) " + Usqlscript::CheckIdentifier(item);
  }
  return result;
}

namespace Ulayerutils {
namespace {
Ref<ILayersMetadataCache>& MetadataCacheRef() {
  // Function-local, so it is constructed on first use, whatever the order of static
  // initialisation.
  static Ref<ILayersMetadataCache> cache;
  return cache;
}
}  // namespace

Ref<ILayersMetadataCache> GetMetadataCache() {
  return MetadataCacheRef();
}

void SetMetadataCache(const Ref<ILayersMetadataCache>& cache) {
  MetadataCacheRef() = cache;
}
}  // namespace Ulayerutils
