// The applied type of an identifier through the running layers manager over the test database.
#include <gtest/gtest.h>

#include "layer-runtime/testing/TestProject.h"
#include "platform/sql/QueryManager.h"
#include "views/AppliedTypeDetail.h"

namespace {

// Declares applied type 71 with detail record 701; the two numbers differ so that a mix-up of type
// and detail shows.
class AppliedTypeDetailTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    // The initializer of a local static runs once per process, so the fixed IDs are not inserted
    // again by a later SetUp. If it throws, the static stays uninitialized and the next SetUp
    // tries again.
    static const bool declared = [this] {
      TSqlParams type;
      type.SetParam("ID", 71);
      type.SetParam("A", "КодБК");
      Database->ExecQuery("insert into LayerFieldTypes (ID, Alias) values (@ID, @A)", type);
      TSqlParams detail;
      for (const auto& [name, value] :
           std::vector<std::pair<std::string, Variant>>{{"ID", 701},
                                                        {"R", 71},
                                                        {"A", "по умолчанию"},
                                                        {"M", "9999.99"},
                                                        {"S", 7},
                                                        {"E", "^[0-9]{4}[.][0-9]{2}$"},
                                                        {"T", 3}})
        detail.SetParam(name, value);
      // RecordIndex carries the type's ID (71), which ties this row to the type; the test asks by
      // 71 and expects 701 back.
      Database->ExecQuery(
          "insert into LayerFieldTypesDetail (ID, RecordIndex, Alias, Context, Mask, FieldSize, "
          "RegExp, MasterFieldType) values (@ID, @R, @A, null, @M, @S, @E, @T)",
          detail);
      // The types are read again, as after any change of the metadata.
      Manager->RefreshCache();
      return true;
    }();
    (void)declared;
  }
};

TEST_F(AppliedTypeDetailTest, AnswersTheDetailOfATypeAndPassesTheManagersErrorThrough) {
  Ref<ILayerAppliedTypeDetail> detail = Uviewcontrols::GetAppliedTypeDetail(71);
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->ID(), 701);
  EXPECT_EQ(detail->Mask(), "9999.99");
  EXPECT_EQ(detail->FieldSize(), 7);
  EXPECT_EQ(detail->FieldType(), 3);
  EXPECT_EQ(detail->RegExp(), "^[0-9]{4}[.][0-9]{2}$");

  // An unknown type: the message the manager itself gives, unchanged.
  std::string managers;
  // The expected text is taken from the manager at run time, so its wording can change without
  // breaking the test.
  try {
    Manager->AppliedTypes().GetAppliedType(7777);
  } catch (const std::exception& e) {
    managers = e.what();
  }
  // An empty text would mean that the manager raised nothing, leaving no message to compare with.
  ASSERT_FALSE(managers.empty());
  try {
    Uviewcontrols::GetAppliedTypeDetail(7777);
    ADD_FAILURE() << "an unknown applied type was answered";
  } catch (const std::exception& e) {
    // One side is a std::string, so the contents are compared and not the pointers.
    EXPECT_EQ(e.what(), managers);
  }
}

}  // namespace
