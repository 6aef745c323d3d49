/*
 * Checks how formatted fields turn typed text into stored values and back into display text. Most
 * cases put one field in an in-memory set, open it and append a record, then write through SetText
 * or SetAsInteger and read back both the stored value and the text. The filter case instead posts
 * three records and walks the visible ones, and the clone case needs no set at all.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dataset/DateUtils.h"
#include "platform/dataset/FormatFields.h"
#include "platform/dataset/StaticSet.h"

namespace {

// A one-record set over one field of the class under test.
template <class F, class... A>
Ref<TStaticSet> SetWith(F*& field, A&&... args) {
  // The set is opened and a record appended before returning, so the field can be written at once;
  // that record is never posted. The caller gets only a raw pointer to the field, so it must hold
  // on to the returned set while using it.
  auto set = MakeRef<TStaticSet>();
  auto f = MakeRef<F>("F", std::forward<A>(args)...);
  field = f.get();
  set->AddField(f);
  set->Open();
  set->Append();
  return set;
}

TEST(FormatFields, NewDateFieldKeepsYyyymmddAndShowsDayMonthYear) {
  Formatfields::TNewDateField* f = nullptr;
  auto set = SetWith(f);
  EXPECT_EQ(f->Text(), "");
  f->SetText("5.1.2024");
  // The stored number is year * 10000 + month * 100 + day: 2024 * 10000 + 1 * 100 + 5 = 20240105.
  EXPECT_EQ(f->AsInteger(), 20240105);
  EXPECT_EQ(f->Text(), "05.01.2024");
  f->SetAsInteger(0);
  EXPECT_EQ(f->DisplayText(), "");
  EXPECT_THROW(f->SetText("31.02.2024"), EDateError);
  // Rejected text must leave the earlier value, here 0, in place.
  EXPECT_EQ(f->AsInteger(), 0);
}

TEST(FormatFields, NewDateFieldTakesDayNumbersInFilters) {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("ID", ftInteger);
  set->AddField(MakeRef<Formatfields::TNewDateField>("Y"));
  set->Open();
  const int dates[] = {20230705, 20240105, 20240106};
  for (int i = 0; i < 3; ++i) {
    set->Append();
    set->FieldByName("ID")->SetAsInteger(i + 1);
    set->FieldByName("Y")->SetAsInteger(dates[i]);
    set->Post();
  }
  // Reapplies the filter and rescans from the first record, returning the IDs in visiting order.
  auto visible = [&](const std::string& filter) {
    set->SetFilter(filter);
    set->SetFiltered(true);
    std::vector<int> ids;
    for (set->First(); !set->Eof(); set->Next()) ids.push_back(set->FieldByName("ID")->AsInteger());
    return ids;
  };
  const int day = static_cast<int>(EncodeDate(2024, 1, 5).Value);  // 45296
  // The day number 45296 has to match the record stored as 20240105, which has ID 2.
  EXPECT_EQ(visible("Y = " + std::to_string(day)), std::vector<int>{2});
  EXPECT_EQ(visible("Y >= " + std::to_string(day)), (std::vector<int>{2, 3}));
  // A literal already in yyyymmdd form must still match directly.
  EXPECT_EQ(visible("Y = 20230705"), std::vector<int>{1});
}

TEST(FormatFields, NamedClsFieldReadsCodesWithOrWithoutDots) {
  Formatfields::TNamedClsField* f = nullptr;
  auto set = SetWith(f);
  f->SetEditMask("999.99.999.9");
  f->SetText("100.02.003.4");
  EXPECT_EQ(f->AsInteger(), 100020034);
  EXPECT_EQ(f->Text(), "100.02.003.4");
  f->SetText("1000000");  // no dots: taken as the number itself
  EXPECT_EQ(f->AsInteger(), 1000000);
  // The mask has nine digit places, so 1000000 is padded on the left to 001000000 before the dots
  // go in.
  EXPECT_EQ(f->Text(), "001.00.000.0");
  f->SetText("");
  EXPECT_TRUE(f->IsNull());
}

TEST(FormatFields, FltFormatedFieldHoldsCodesBeyondAnInteger) {
  Formatfields::TFltFormatedField* f = nullptr;
  auto set = SetWith(f);
  f->SetEditMask("999.99.999.999");
  f->SetText("123.45.678.901");
  // 12345678901 is above the 32-bit limit of 2147483647, yet a double holds it exactly.
  EXPECT_DOUBLE_EQ(f->AsFloat(), 12345678901.0);
  EXPECT_EQ(f->Text(), "123.45.678.901");
}

TEST(FormatFields, StrFormatedFieldStoresWithoutLiterals) {
  Formatfields::TStrFormatedField* f = nullptr;
  auto set = SetWith(f, 20);
  f->SetEditMask("!99.99;0");
  f->SetText("12.34");
  EXPECT_EQ(f->AsString(), "1234");
  EXPECT_EQ(f->Text(), "12.34");
  EXPECT_NE(f->ValidChars().find("Ж"), std::string::npos);
  EXPECT_EQ(f->ValidChars().find("З"), std::string::npos);  // reads as the digit 3
}

TEST(FormatFields, ClonesKeepTheClassAndItsSettings) {
  auto sum = MakeRef<TExpressionField>("S");
  sum->SetMask("0.00");
  sum->SetDisplayFormat(",0.00");
  auto sumCopy = sum->CloneDefinition();
  // A fatal assertion, because the static_cast below is valid only if the clone has this class.
  ASSERT_STREQ(sumCopy->ClassName(), "TExpressionField");
  EXPECT_EQ(static_cast<TExpressionField&>(*sumCopy).Mask(), "0.00");
  EXPECT_EQ(sumCopy->DisplayFormat(), ",0.00");

  auto date = MakeRef<Formatfields::TNewDateField>("D");
  date->SetCheckMode(2);
  auto dateCopy = date->CloneDefinition();
  ASSERT_STREQ(dateCopy->ClassName(), "TNewDateField");
  EXPECT_EQ(static_cast<Formatfields::TNewDateField&>(*dateCopy).CheckMode(), 2);

  auto cls = MakeRef<Formatfields::TNamedClsField>("C");
  cls->SetClsName("ОКВЭД");
  auto clsCopy = cls->CloneDefinition();
  EXPECT_EQ(static_cast<Formatfields::TNamedClsField&>(*clsCopy).ClsName(), "ОКВЭД");
}

}  // namespace
