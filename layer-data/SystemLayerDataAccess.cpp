/*
 * Serves system layer rows from one cache data set kept in the object, going to the database when
 * the cache holds nothing for the requested layer. The first OpenData builds the select list and
 * creates the cache from the layer it loads; later calls look the layer up by LayerRef and add its
 * rows if there are none. LoadLayer puts columnList_ into its query, so BuildColumnList has to run
 * before it. The caller's data set is then grouped from the cached rows and completed with the
 * layer's extensions.
 */
#include "layer-data/SystemLayerDataAccess.h"

#include <set>

#include "layer-data/LayerDataSupport.h"
#include "layer-model/DescriptionSeams.h"
#include "layer-model/MetadataCache.h"
#include "platform/core/Text.h"

namespace {

//! Restricts a set indexed by "LayerRef" to one layer for the life of the object.
class TLayerRange {
 public:
  // Both bounds are the same value, so just that layer's rows stay visible. The set must already
  // be indexed by LayerRef, which OpenData arranges when it creates the cache.
  TLayerRange(TStaticSet& set, int32_t layerRef) : set_(set) {
    set_.SetRange({Variant(layerRef)}, {Variant(layerRef)});
  }
  ~TLayerRange() { set_.CancelRange(); }
  // A copy would cancel the range a second time, possibly while another one is in force.
  TLayerRange(const TLayerRange&) = delete;
  TLayerRange& operator=(const TLayerRange&) = delete;

 private:
  TStaticSet& set_;
};

}  // namespace

// Role 0 names each carry a trailing comma, so the sorted table columns can be appended directly:
// "A,B," and "C,ID" give "A,B,C,ID". With no sorted columns the last comma is removed instead.
void TSystemLayerDataAccess::BuildColumnList(const Ref<ILayerDescription>& description) {
  std::string list;
  for (const Ulayerdata::TLayerFieldInfo& f : Ulayerdata::ReadFieldInfos(description))
    if (f.FieldRole == 0) list += Usqlscript::CheckIdentifier(Text::Trim(f.FieldName)) + ",";
  TSqlParams params;
  params.SetParam("pTable", Ulayerdataaccess::LayerTableName(description));
  Ref<TStaticSet> names = queryManager_->OpenQuery(
      "[PumpData] {select distinct dbname from LayerFields where recordindex in (select ID from "
      "Layers where layertype between 99000000 and 99999999 and TableName = @pTable) and "
      "fieldrole in (0,1,2)}",
      params);
  // Upper-casing before insertion merges names that differ only in case, and the set yields them
  // in a stable alphabetical order.
  std::set<std::string> columns;
  TField* dbname = names->FieldByName("dbname");
  for (names->First(); !names->Eof(); names->Next())
    for (const std::string& part : Ulayerdata::SplitColumns(dbname->AsString()))
      columns.insert(Text::UpperCase(part));
  std::string sorted;
  for (const std::string& c : columns) sorted += (sorted.empty() ? "" : ",") + c;
  if (!sorted.empty())
    list += sorted;
  else if (!list.empty())
    list.pop_back();
  columnList_ = list;
  if (Ref<ILayersMetadataCache> cache = Ulayerutils::GetMetadataCache())
    columnList_ = cache->FilterColumns(Ulayerdataaccess::LayerTableName(description), columnList_,
                                       *queryManager_);
}

Ref<TStaticSet> TSystemLayerDataAccess::LoadLayer(const Ref<ILayerDescription>& description) {
  TSqlParams params;
  params.SetParam("pLayerRef", description->ID());
  auto rows = MakeRef<TStaticSet>();
  rows->SetCachedUpdates(true);
  queryManager_->OpenQuery(
      *rows,
      "[PumpData] {/*Загрузка системного слоя " + Ulayerdata::CommentText(description->Alias()) +
          "*/\r\nselect --+ FIRST_ROWS \r\n" + columnList_ + "\r\nfrom " +
          Ulayerdataaccess::LayerTableName(description) + "\r\nwhere LayerRef = @pLayerRef}",
      params);
  rows->SetIndexFieldNames("LayerRef");
  return rows;
}

void TSystemLayerDataAccess::OpenData(const Ref<ILayerDescription>& description,
                                      TStaticSet& dataSet) {
  if (!queryManager_)
    throw EBaseException({}, "TLayerDataAccess.OpenData: объект не соединён с базой данных",
                         "OpenData");
  const int32_t layerRef = description->ID();
  bool loaded = false;
  if (!cache_) {
    BuildColumnList(description);
    Ref<TStaticSet> first = LoadLayer(description);
    auto cache = MakeRef<TStaticSet>();
    cache->AssignFields(*first);
    cache->Open();
    cache->PumpData(*first);
    cache->SetIndexFieldNames("LayerRef");
    cache_ = cache;
    loaded = true;
  }
  if (Ulayerutils::GetMetadataCache())
    Ulayerdataaccess::CheckLayerFieldsInDatabase(description, *queryManager_, true);
  if (!loaded) {
    // The inner block ends the range before GroupData adds rows. A layer that has no rows in the
    // database stays empty here and is queried again on each open.
    bool empty;
    {
      TLayerRange range(*cache_, layerRef);
      empty = cache_->IsEmpty();
    }
    if (empty) {
      Ref<TStaticSet> rows = LoadLayer(description);
      cache_->GroupData(*rows, "keys=*;insert=true;default=true");
      cache_->CheckDataOrder();
    }
  }
  dataSet.Close();
  dataSet.SetSQL({});
  dataSet.Open();
  const std::string mergeTemplate =
      Ulayerdataaccess::BuildLayerGroupTemplate(description, false, cache_.get(), &dataSet);
  {
    TLayerRange range(*cache_, layerRef);
    dataSet.GroupData(*cache_, "keys=*;" + mergeTemplate);
  }
  // The manager is attached just for loading the extensions; both the normal and the exception
  // path detach it, so the caller's data set doesn't keep it.
  const Ref<TQueryManager> manager(queryManager_);
  dataSet.SetQueryManager(manager);
  try {
    Udescriptionseams::LoadLayerExtensions(-1, dataSet, description->Alias(), false);
  } catch (...) {
    dataSet.SetQueryManager(nullptr);
    throw;
  }
  dataSet.SetQueryManager(nullptr);
}

void TSystemLayerDataAccess::ResetCache() {
  cache_ = nullptr;
  columnList_.clear();
}
