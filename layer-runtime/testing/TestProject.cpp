#include "layer-runtime/testing/TestProject.h"

#include <algorithm>

#include "platform/dataset/StaticSet.h"
#include "platform/sql/testing/TestDatabase.h"

TTestProject::TTestProject(Ref<TQueryManager> database)
    : access_(MakeRef<TProjectQueryManager>(std::move(database))) {}

void TTestProject::Offer(const TGUID& iid, Ref<IInterface> service) {
  Withdraw(iid);
  if (service) services_.emplace_back(iid, std::move(service));
}

void TTestProject::Withdraw(const TGUID& iid) {
  std::erase_if(services_, [&](const auto& offered) { return offered.first == iid; });
}

Ref<IInterface> TTestProject::ProvideInterface(const TGUID& iid) {
  if (iid == IQueryManager::IID) return Ref<IInterface>(access_);
  for (const auto& [offeredIid, service] : services_)
    if (offeredIid == iid) return service;
  return nullptr;
}

TDatabaseGenerators::TDatabaseGenerators(Ref<TQueryManager> manager)
    : manager_(std::move(manager)) {}

void TDatabaseGenerators::GetNextValues(const std::string& name, int count, Variant& values) {
  values = Variant::CreateArray(0, count - 1);
  for (int i = 0; i < count; ++i)
    values[i] = Variant(static_cast<int>(manager_->GetGenValue(name)));
}

std::vector<std::string> SortedNames(ILayer& layer) {
  std::vector<std::string> names;
  TStaticSet& data = *layer.GetData();
  for (data.First(); !data.Eof(); data.Next())
    names.push_back(data.FieldByName("Name")->AsString());
  std::sort(names.begin(), names.end());
  return names;
}

void TLayersManagerFixture::SetUp() {
  Database = SharedTestDatabase().Connect();
  Builder = std::make_unique<TMetadataBuilder>(*Database);
  // The manager keeps the project of its start; later cases reach the same one.
  static Ref<IInterface> project = Ref<IInterface>(MakeRef<TTestProject>(Database));
  Manager = GetLayersManager(project);
}
