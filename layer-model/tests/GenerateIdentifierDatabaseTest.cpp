// The workplace generator against a database.
#include <gtest/gtest.h>

#include "layer-model/LayersManagerLink.h"
#include "layer-model/ProjectUtils.h"
#include "platform/core/GlobalVars.h"
#include "platform/host/HostSystem.h"
#include "platform/sql/OracleLikeQueryManager.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

//! Stands for the layers manager: only its query manager is asked.
class TQueryManagerLink : public TInterfacedObject, public ILayersManagerLink {
 public:
  explicit TQueryManagerLink(Ref<IInterface> queryManager) : qm_(std::move(queryManager)) {}
  Ref<IInterface> GetProject() override { return nullptr; }
  Ref<IInterface> GetQueryManagerObject() override { return qm_; }
  void SetCurrentBudget(int) override {}

 private:
  Ref<IInterface> qm_;
};

// The workplace mode and the object factory are global, so each test sets them up and the teardown
// puts them back; otherwise a link registered by one test could serve the next.
class GenerateIdentifierDatabaseTest : public testing::Test {
 protected:
  void SetUp() override { Uhostsystem::SetWorkplaceMode(true); }
  void TearDown() override {
    Uglobalvars::FreeGlobalVars();
    Uhostsystem::SetWorkplaceMode(false);
  }
  // Must run before GenerateIdentifier(), which gets its query manager through the link registered
  // under this class name.
  void UseQueryManager(Ref<IInterface> qm) {
    Uglobalvars::ObjectFactory()->RegisterSingleton(
        kLayersManagerClassName, Ref<IInterface>(MakeRef<TQueryManagerLink>(std::move(qm))));
  }
};

TEST_F(GenerateIdentifierDatabaseTest, TheWorkplaceReadsTheSharedGenerator) {
  Ref<TQueryManager> qm = SharedTestDatabase().Connect();
  UseQueryManager(Ref<IInterface>(qm));
  const int32_t first = Uprojectutils::GenerateIdentifier();
  // The generator lives in a shared database, so no fixed number is expected, only a positive one
  // to count from.
  EXPECT_GT(first, 0);
  EXPECT_EQ(Uprojectutils::GenerateIdentifier(), first + 1);
  // A step of 0 reads the generator without moving it. If the first call gave 7, the second gave 8
  // and this query must show 8 as well.
  EXPECT_EQ(
      qm->OpenQuery("select Gen_Id(G_Shared, 0) Gen from Single")->FieldByName("Gen")->AsInteger(),
      first + 1)
      << "the value comes from the database generator itself";
}

TEST_F(GenerateIdentifierDatabaseTest, AServerRefusalIsReportedWithTheGeneratorName) {
  // This dialect does not know Gen_Id, so the select is refused.
  UseQueryManager(Ref<IInterface>(MakeRef<TOracleLikeQueryManager>()));
  try {
    Uprojectutils::GenerateIdentifier();
    FAIL() << "a dialect without Gen_Id must fail";
  } catch (const EBaseException& e) {
    const std::string message = e.what();
    const std::string prefix =
        "uProjectUtils.GenerateIdentifier: ошибка получения значения генератора G_Shared. ";
    EXPECT_EQ(message.substr(0, prefix.size()), prefix);
    // The server's own error code must survive behind the prefix, so that the cause can still be
    // seen.
    EXPECT_NE(message.find("ORA-00904"), std::string::npos) << message;
  }
}

}  // namespace
