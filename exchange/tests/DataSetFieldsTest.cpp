// Fields of the field-type registry added to an in-memory data set before it opens.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "exchange/registry/DataSetFields.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"

namespace {

TEST(DataSetFieldsTest, FieldsOfACodeAreAddedWithTheirSizeAndHoldValues) {
  auto set = MakeRef<TStaticSet>();
  // The fields are added before Open, and the pointers returned are the set's own: FindField below
  // gives back the same `flag`.
  TField* name = Udatasetfields::AddDataSetField(*set, 3, "Имя", 40);
  TField* flag = Udatasetfields::AddDataSetField(*set, 1, "DownloadData", 0);
  EXPECT_EQ(name->Size(), 40);
  EXPECT_EQ(name->FieldKind(), fkData);
  EXPECT_EQ(flag->FieldKind(), fkData);
  EXPECT_EQ(set->FindField("DownloadData"), flag);
  set->Open();
  set->Append();
  set->FieldByName("Имя")->SetAsString("Иванов");
  // A negative number shows that the field of code 1 keeps the sign of its value.
  set->FieldByName("DownloadData")->SetAsInteger(-1);
  set->Post();
  EXPECT_EQ(set->FieldByName("Имя")->AsString(), "Иванов");
  EXPECT_EQ(set->FieldByName("DownloadData")->AsInteger(), -1);

  // A code that is not in the registry raises an error that names the code, here 9999, instead of
  // adding a field.
  auto closed = MakeRef<TStaticSet>();
  EXPECT_THAT([&] { Udatasetfields::AddDataSetField(*closed, 9999, "Нет", 0); },
              ::testing::ThrowsMessage<std::exception>(::testing::HasSubstr("9999")));
}

}  // namespace
