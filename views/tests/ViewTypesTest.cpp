// The type codes of view property records.
#include <gtest/gtest.h>

#include "platform/core/Collections.h"
#include "views/ViewTypes.h"

// Kinds without a code of their own, here the fraction 1.5 and the empty variant, must come out as
// ptString. Lists and records must be told apart although both arrive as interfaces.
TEST(ViewTypes, TypeCodesOfValuesAndRecords) {
  const struct {
    Variant value;
    int code;
  } cases[] = {
      {Variant(true), ptBoolean},
      {Variant(42), ptInteger},
      {Variant::FromPointer(0x1000), ptNativeObject},  // an address
      {Variant("текст"), ptString},
      {Variant(1.5), ptString},
      {Variant(), ptString},
      {Variant::ArrayOf({"а", "б"}), ptList},
      {Variant(Ref<IInterface>(MakeRef<TArrayList>())), ptList},
      {Variant(Ref<IInterface>(TParamValues::Create())), ptObject},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Uviewtypes::TypeCodeOf(c.value), c.code) << VarToStrDef(c.value, "?");

  // The names are compared in order, and 3 is the stored number of ptString.
  Ref<IParamValues> record = Uviewtypes::PropRecord("Caption", ptString, Variant("Привет"));
  EXPECT_EQ(record->GetNames(), "Name,Type,Object");
  EXPECT_EQ(record->Get_AsString("Object"), "Привет");
  EXPECT_EQ(record->Get_AsInteger("Type"), 3);
}
