// The manager's start-up over a database, and the workplace identifier generator through it.
#include <gtest/gtest.h>

#include "layer-model/ProjectUtils.h"
#include "layer-runtime/LayersManager.h"
#include "layer-runtime/ProjectQueryManager.h"
#include "platform/core/GlobalVars.h"
#include "platform/host/HostSystem.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

//! A project that offers only its database access.
class TDatabaseProject : public TInterfacedObject, public IInterfaceProvider {
 public:
  explicit TDatabaseProject(Ref<TQueryManager> database)
      : access_(MakeRef<TProjectQueryManager>(std::move(database))) {}
  Ref<IInterface> ProvideInterface(const TGUID& iid) override {
    return iid == IQueryManager::IID ? Ref<IInterface>(access_) : nullptr;
  }

 private:
  Ref<TProjectQueryManager> access_;
};

TEST(LayersManagerDatabaseTest, TheWorkplaceGeneratesIdentifiersFromTheDatabase) {
  Uhostsystem::SetWorkplaceMode(true);
  Ref<TQueryManager> host = SharedTestDatabase().Connect();
  TLayersManager* manager = GetLayersManager(Ref<IInterface>(MakeRef<TDatabaseProject>(host)));
  ASSERT_TRUE(manager->GetQueryManager());
  EXPECT_TRUE(manager->GetQueryManager()->Connected());

  const int32_t first = Uprojectutils::GenerateIdentifier();
  EXPECT_EQ(Uprojectutils::GenerateIdentifier(), first + 1);
  EXPECT_EQ(host->GetGenValue("G_Shared", 0), first + 1)
      << "the identifiers are the database generator's values";

  manager->AddRef();
  manager->Release();
  Uhostsystem::SetWorkplaceMode(false);
  Uprojectutils::SetSystemType(0);
}

}  // namespace
