/*
 * Answers each interface identifier from a table of service objects, with nil for one that has no
 * entry. Offer, Withhold and SetQueryManager all change the table through SetService, so a later
 * service for the same identifier replaces the earlier one. CreateStandard fills a new project's
 * table, passing one registry to the services that need it.
 */
#include "platform/host/HostProject.h"

#include "platform/host/HostServices.h"
#include "platform/host/ScriptExecutor.h"

Ref<IInterface> THostProject::ProvideInterface(const TGUID& iid) {
  return GetService(iid);
}

void THostProject::SetService(const TGUID& iid, Ref<IInterface> service) {
  // Nil removes the entry, so the table never holds a nil service.
  if (service)
    services_[iid] = std::move(service);
  else
    services_.erase(iid);
}

Ref<IInterface> THostProject::GetService(const TGUID& iid) const {
  auto it = services_.find(iid);
  return it == services_.end() ? nullptr : it->second;
}

void THostProject::SetQueryManager(Ref<IInterface> queryManager) {
  SetService(IID_HostQueryManager, std::move(queryManager));
}

Ref<THostProject> THostProject::CreateStandard(Ref<IRegistry> registry, const std::string& login) {
  auto project = MakeRef<THostProject>();
  project->Offer<IRegistry>(registry);
  // The exchange is optional: it is offered only when the registry object itself supports it.
  if (auto exchange = Supports<IRegistryExchange>(registry))
    project->Offer<IRegistryExchange>(exchange);
  project->Offer<IABLScriptExecutor>(Ref<IABLScriptExecutor>(MakeRef<TScriptExecutor>(registry)));
  // One object answers both the rights and the user interface.
  auto rights = MakeRef<TRightInfo>(registry, login);
  project->Offer<IRightInfo>(Ref<IRightInfo>(rights));
  project->Offer<IHostUser>(Ref<IHostUser>(rights));
  auto generator = TGenerator::InMemory();
  project->Offer<IGEN>(Ref<IGEN>(generator));
  project->Offer<IGenIDObject>(Ref<IGenIDObject>(generator));
  project->Offer<IHostProgress>(Ref<IHostProgress>(MakeRef<TRecordingProgress>()));
  project->Offer<IDBServ>(Ref<IDBServ>(MakeRef<TDBServ>(0)));
  project->Offer<IAlertService>(Ref<IAlertService>(MakeRef<THostAlertService>()));
  project->Offer<IDBTools>(Ref<IDBTools>(MakeRef<TDBTools>(registry)));
  project->Offer<IUnkConfigurator>(Ref<IUnkConfigurator>(MakeRef<TConfigurator>()));
  return project;
}
