// Generator values read through SQL on the layer's query manager (see LayerCustomizer.cpp for
// why this file is apart).
#include "layer-data/LayerDataAccess.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/manager/LayersManagerServices.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/SqlScript.h"

// The factory of linked fields is made at the first linked field (CreateLinkedFields): most
// layers have none, and a detail layer is made per header record.
TLayerCustomizer::TLayerCustomizer(TLayer* layer) : layer_(layer) {}

TLayerCustomizer::~TLayerCustomizer() = default;

Ref<TQueryManager> TLayerCustomizer::GetQueryManager() {
  if (queryManager_) return queryManager_;
  return Manager() ? Manager()->GetQueryManager() : nullptr;
}

void TLayerCustomizer::SetQueryManager(const Ref<TQueryManager>& manager) {
  queryManager_ = manager;
}

int32_t TLayerCustomizer::GetGenValueBySql(const std::string& generatorName, int count) {
  Ref<TQueryManager> queryManager = GetQueryManager();
  // A layer kept in another database numbers its rows with that database's generators.
  if (Ref<TLayer> layer = layer_.Lock(); layer && Manager()) {
    TLayerDataAccess* access =
        Manager()->GetLayerAccessForLayer(Ref<ILayer>(static_cast<ILayer*>(layer.get())));
    if (access != Manager()->MainDataAccess())
      queryManager = access ? Ref<TQueryManager>(access->QueryManager()) : nullptr;
  }
  if (!queryManager) throw EBaseException("TLayerCustomizer.GetGenValue: нет менеджера запросов");
  // The generator name comes from metadata and goes into the text: it must be a plain name.
  const std::string& name = Usqlscript::CheckIdentifier(generatorName);
  const std::string sql =
      Ulayersmanager::GetDBType(*queryManager) == 1
          ? Text::Format("select %s.NextVal Gen from Single", {name})
          : Text::Format("select Gen_Id(%s, %d) Gen from Single", {name, count});
  Ref<TStaticSet> rows = queryManager->OpenQuery(sql);
  if (!rows || rows->RecordCount() != 1) throw EBaseException("GetGenValue: RecordCount <> 1.");
  rows->First();
  return rows->FieldByName("Gen")->AsInteger();
}
