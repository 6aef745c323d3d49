// A host project for tests over a test database, and a fixture running the layers manager over
// one such project.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/manager/ProjectQueryManager.h"
#include "platform/core/BaseObject.h"
#include "platform/core/Interface.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/HostInterfaces.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"

//! A host project offering its database access and whatever services a test hands it.
class TTestProject : public TInterfacedObject, public IInterfaceProvider {
 public:
  //! A project whose database access (IQueryManager) runs on `database`.
  explicit TTestProject(Ref<TQueryManager> database);
  //! Offers `service` under `iid` from now on (nil withdraws it); replaces an earlier offer.
  void Offer(const TGUID& iid, Ref<IInterface> service);
  //! Stops offering the service under `iid`.
  void Withdraw(const TGUID& iid);
  //! The database access, an offered service, or nil.
  Ref<IInterface> ProvideInterface(const TGUID& iid) override;

 private:
  Ref<TProjectQueryManager> access_;
  std::vector<std::pair<TGUID, Ref<IInterface>>> services_;
};

//! New identifiers for records, from the generators of a database (what a host hands out as IGEN).
class TDatabaseGenerators : public TBaseObject, public virtual IGEN {
 public:
  //! Generators of the database behind `manager`.
  explicit TDatabaseGenerators(Ref<TQueryManager> manager);
  //! The next `count` values of generator `name`, as an array from 0.
  void GetNextValues(const std::string& name, int count, Variant& values) override;

 private:
  Ref<TQueryManager> manager_;
};

//! The values of the layer's field "Name" over its rows, sorted.
std::vector<std::string> SortedNames(ILayer& layer);

//! Connects to the shared test database and runs the layers manager over one test project that
//! lives as long as the program (the manager is one per process).
class TLayersManagerFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  //! Has the project hand out new record IDs from the database's generators (a save needs them).
  void OfferDatabaseGenerators();

  //! A connection of this case to the shared test database.
  Ref<TQueryManager> Database;
  //! Writes metadata through `Database`.
  std::unique_ptr<TMetadataBuilder> Builder;
  //! The running layers manager.
  TLayersManager* Manager = nullptr;
};

//! A query manager whose commit can be refused.
class TFaultyQueryManager : public TQueryManager {
 public:
  bool FailCommit = false;

 protected:
  void PhysicalCommit() override;
};

//! Runs the layers manager of the process over the shared test database through one connection
//! whose commit can be refused; every statement of a case is logged, and the one numbered `FailAt`
//! (from 1) fails.
class TFaultyDatabaseFixture : public ::testing::Test {
 protected:
  //! The connection of the running system (one per process, as the manager is).
  static Ref<TFaultyQueryManager>& Db();
  //! The project the manager started with: the connection and its generators.
  static const Ref<TTestProject>& Project();

  void SetUp() override;
  void TearDown() override;

  //! Writes metadata through `Db()`.
  std::unique_ptr<TMetadataBuilder> Builder;
  //! The running layers manager.
  TLayersManager* Manager = nullptr;
  //! The statements run since the case began.
  std::vector<std::string> Statements;
  int FailAt = 0;
};
