// The manager's start-up over a database, and the workplace identifier generator through it.
#include <gtest/gtest.h>

#include "layer-model/LayerAppliedType.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/GlobalVars.h"
#include "platform/host/HostSystem.h"
#include "platform/sql/SqlScript.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

TEST(LayersManagerDatabaseTest, TheWorkplaceGeneratesIdentifiersFromTheDatabase) {
  Uhostsystem::SetWorkplaceMode(true);
  Ref<TQueryManager> host = SharedTestDatabase().Connect();
  TLayersManager* manager = GetLayersManager(Ref<IInterface>(MakeRef<TTestProject>(host)));
  ASSERT_TRUE(manager->GetQueryManager());
  EXPECT_TRUE(manager->GetQueryManager()->Connected());

  const int32_t first = Uprojectutils::GenerateIdentifier();
  EXPECT_EQ(Uprojectutils::GenerateIdentifier(), first + 1);
  EXPECT_EQ(CurrentGenValue(*host, "G_Shared"), first + 1)
      << "the identifiers are the database generator's values";

  manager->AddRef();
  manager->Release();
  Uhostsystem::SetWorkplaceMode(false);
  Uprojectutils::SetSystemType(0);
}

TEST(LayersManagerDatabaseTest, ServicesAreWiredToTheManagerForItsLifetime) {
  Ref<TQueryManager> host = SharedTestDatabase().Connect();
  TSqlParams type;
  type.SetParam("ID", 31);
  type.SetParam("A", "КПП");
  host->ExecQuery("insert into LayerFieldTypes (ID, Alias) values (@ID, @A)", type);
  TSqlParams detail;
  detail.SetParam("ID", 31);
  detail.SetParam("R", 31);
  detail.SetParam("E", "^[0-9]{9}$");
  host->ExecQuery(
      "insert into LayerFieldTypesDetail (ID, RecordIndex, Alias, Mask, FieldSize, RegExp, "
      "MasterFieldType) values (@ID, @R, 'по умолчанию', '999999999', 9, @E, 3)",
      detail);

  TLayersManager* manager = GetLayersManager(Ref<IInterface>(MakeRef<TTestProject>(host)));
  EXPECT_EQ(manager->GetDBType(), 0);
  Ref<ILayerAppliedTypeDetail> found = Uappliedtypes::GetAppliedTypeDetail(31);
  ASSERT_TRUE(found) << "the value check reaches the applied types through the manager";
  EXPECT_EQ(found->RegExp(), "^[0-9]{9}$");
  EXPECT_FALSE(Uappliedtypes::GetAppliedTypeDetail(999)) << "an unknown type has no detail";

  const int lookups = manager->AppliedTypes().DetailLookups();
  manager->RefreshCache();
  ASSERT_TRUE(Uappliedtypes::GetAppliedTypeDetail(31));
  EXPECT_GT(manager->AppliedTypes().DetailLookups(), lookups) << "RefreshCache drops the types";

  manager->AddRef();
  manager->Release();
  EXPECT_FALSE(Uappliedtypes::GetAppliedTypeDetail(31)) << "a destroyed manager answers nothing";
  Uprojectutils::SetSystemType(0);
}

}  // namespace
