// The layers manager's query manager: built over the project's query-manager interface and
// registered as the named object "TQueryManager".
#include "layer-runtime/manager/LayersManager.h"

#include "layer-runtime/manager/ProjectQueryManager.h"
#include "platform/core/Exceptions.h"

// Wraps the project's IQueryManager, publishes the wrapper and passes it on to the manager's own
// objects; GetQueryManager then recovers it from the stored interface for GetDBType, the data
// accesses and the registry handle.
Ref<TQueryManager> TLayersManager::CreateProjectQueryManager() {
  if (Ref<IQueryManager> projectQueryManager = Supports<IQueryManager>(project_))
    return MakeRef<TURMFixedQueryManager>(projectQueryManager);
  throw EBaseException("TLayersManager.SetProject: Не могу получить интерфейс IQueryManager");
}

void TLayersManager::BindProjectQueryManager() {
  // Comes first because it raises when the project has no IQueryManager: the registration and the
  // query manager already in use then stay as they were.
  Ref<TQueryManager> queryManager = CreateProjectQueryManager();
  Uquerymanager::RegisterQueryManager(queryManager);
  SetQueryManager(queryManager);
}

// The main data access is not updated here, since MainDataAccess sets the current query manager
// again on each call.
void TLayersManager::SetQueryManager(const Ref<TQueryManager>& QueryManager) {
  queryManager_ = Ref<IInterface>(QueryManager);
  aliasTable_->SetQueryManager(queryManager_);
  aliasTableStamp_.reset();  // the stamp of another connection tells nothing of this one
  enumStore_->SetQueryManager(QueryManager);
  checker_->SetQueryManager(QueryManager);
}

int TLayersManager::GetDBType() {
  Ref<TQueryManager> queryManager = GetQueryManager();
  return queryManager ? Ulayersmanager::GetDBType(*queryManager) : 0;
}

Ref<TQueryManager> TLayersManager::GetQueryManager() const {
  // The cast of a nil interface gives nil, so callers must test the result, as GetDBType does.
  return Ref<TQueryManager>(dynamic_cast<TQueryManager*>(queryManager_.get()));
}

Ref<IInterface> TLayersManagerHandle::GetQueryManagerObject() {
  return manager_ ? Ref<IInterface>(manager_->GetQueryManager()) : nullptr;
}
