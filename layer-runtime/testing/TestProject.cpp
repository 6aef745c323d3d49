/*
 * Runs the process-wide layers manager over a shared test database for tests. A project object
 * answers interface requests with its own database access first, then with the services a test has
 * offered. One fixture opens a connection for each case, while the project passed to the manager
 * is built once, on the first case's connection. The other shares one connection for the process,
 * logs its statements, and can make a chosen statement or the commit fail.
 */
#include "layer-runtime/testing/TestProject.h"

#include <algorithm>

#include "platform/core/Exceptions.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/testing/TestDatabase.h"

TTestProject::TTestProject(Ref<TQueryManager> database)
    : access_(MakeRef<TProjectQueryManager>(std::move(database))) {}

void TTestProject::Offer(const TGUID& iid, Ref<IInterface> service) {
  // Removing the old entry first keeps at most one service per identifier, and makes a null
  // service a plain withdrawal.
  Withdraw(iid);
  if (service) services_.emplace_back(iid, std::move(service));
}

void TTestProject::Withdraw(const TGUID& iid) {
  std::erase_if(services_, [&](const auto& offered) { return offered.first == iid; });
}

Ref<IInterface> TTestProject::ProvideInterface(const TGUID& iid) {
  // Database access is answered before the list is searched, so a service offered under
  // IQueryManager's identifier is not handed out.
  if (iid == IQueryManager::IID) return Ref<IInterface>(access_);
  for (const auto& [offeredIid, service] : services_)
    if (offeredIid == iid) return service;
  return nullptr;
}

TDatabaseGenerators::TDatabaseGenerators(Ref<TQueryManager> manager)
    : manager_(std::move(manager)) {}

void TDatabaseGenerators::GetNextValues(const std::string& name, int count, Variant& values) {
  // Both bounds are inclusive: a count of 3 gives indexes 0 to 2, each filled by its own generator
  // call.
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

void TFaultyQueryManager::PhysicalCommit() {
  // Throwing before the inherited call means a refused commit never reaches the database.
  if (FailCommit) throw EBaseException("TFaultyQueryManager", "фиксация отклонена", "Commit");
  TQueryManager::PhysicalCommit();
}

Ref<TFaultyQueryManager>& TFaultyDatabaseFixture::Db() {
  static Ref<TFaultyQueryManager> db = [] {
    Ref<TFaultyQueryManager> m = MakeRef<TFaultyQueryManager>();
    m->Connect(SharedTestDatabase().Path());
    return m;
  }();
  return db;
}

const Ref<TTestProject>& TFaultyDatabaseFixture::Project() {
  static Ref<TTestProject> project = [] {
    Ref<TTestProject> p = MakeRef<TTestProject>(Ref<TQueryManager>(Db()));
    p->Offer(IGEN::IID, Ref<IInterface>(static_cast<IGEN*>(
                            MakeRef<TDatabaseGenerators>(Ref<TQueryManager>(Db())).get())));
    return p;
  }();
  return project;
}

void TFaultyDatabaseFixture::SetUp() {
  Builder = std::make_unique<TMetadataBuilder>(*Db());
  Manager = GetLayersManager(Ref<IInterface>(static_cast<IInterfaceProvider*>(Project().get())));
  Statements.clear();
  FailAt = 0;
  // The statement is stored before it is counted, so `FailAt` 1 refuses the first one and 0
  // refuses none.
  Db()->SetStatementLog([this](const std::string& sql) {
    Statements.push_back(sql);
    if (FailAt > 0 && static_cast<int>(Statements.size()) == FailAt)
      throw EBaseException("test", "оператор отклонён", "RunStatement");
  });
}

void TFaultyDatabaseFixture::TearDown() {
  // The callback captures this fixture, but the connection outlives it, so the callback must go
  // before the fixture does.
  Db()->SetStatementLog(nullptr);
  Db()->FailCommit = false;
}

void TLayersManagerFixture::OfferDatabaseGenerators() {
  auto* project = dynamic_cast<TTestProject*>(Manager->GetProject().get());
  ASSERT_NE(project, nullptr);
  // Replaces the generators an earlier case may have offered, so new IDs come through this case's
  // connection.
  project->Offer(IGEN::IID, Ref<IInterface>(Ref<IGEN>(MakeRef<TDatabaseGenerators>(Database))));
}
