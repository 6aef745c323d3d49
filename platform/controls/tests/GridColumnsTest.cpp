/*
 * Checks grid columns without any window: field binding and text, check box toggling, pick lists,
 * classifier codes and unique names. Tests that need data build a small in-memory set and read it
 * through the columns; the others use a bare column or an unbound list. Behaviour is steered by
 * assigning the column's hooks, and the results are read back from what the hooks captured or from
 * the set.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/controls/GridColumns.h"
#include "platform/dataset/StaticSet.h"

namespace {

Ref<TStaticSet> OneRecord() {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("Сумма", ftInteger);
  set->Open();
  set->Append();
  set->FieldByName("Сумма")->SetAsInteger(42);
  set->Post();
  return set;
}

// Field names match without regard to letter case, Cyrillic included: "СУММА" and "сумма" both
// reach the field "Сумма".
TEST(GridColumns, ColumnsFindTheirFieldAndDefaultToTheFieldText) {
  TGridColumns columns(OneRecord());
  TGridColumn& c = columns.Add();
  c.SetFieldName("СУММА");
  ASSERT_NE(c.Field(), nullptr);
  EXPECT_EQ(c.DisplayText(), "42");
  // The hook receives the text by reference and its result replaces the field's "42".
  c.OnGetText = [](TGridColumn&, std::string& text) { text = "сорок два"; };
  EXPECT_EQ(c.DisplayText(), "сорок два");

  TGridColumn& unbound = columns.Add();
  unbound.SetFieldName("Нет");
  EXPECT_EQ(unbound.Field(), nullptr);
  EXPECT_EQ(unbound.DisplayText(), "");
  // Compares with the address taken before the second Add, so adding a column must not move the
  // existing ones.
  EXPECT_EQ(columns.FindByFieldName("сумма"), &c);
  EXPECT_EQ(columns.FindByFieldName("Другое"), nullptr);
}

TEST(GridColumns, DefaultsAreEditableWithTipsAndNoFooter) {
  TGridColumn c;
  EXPECT_EQ(c.Options(), gcoEditing | gcoShowTips);
  EXPECT_EQ(c.FooterKind(), TGridFooterKind::None);
  EXPECT_EQ(c.Width(), 0);
  EXPECT_FALSE(c.ReadOnly());
}

TEST(GridColumns, ToggleNeedsACheckBoxAndAHook) {
  TGridColumn c;
  std::vector<bool> toggled;
  bool state = false;
  // The two hooks share `state`: Toggle reads it here and hands the opposite to OnToggle, which
  // stores it. From false, two calls therefore record true, then false.
  c.OnGetChecked = [&](TGridColumn&, bool& checked) { checked = state; };
  c.OnToggle = [&](TGridColumn&, bool checked) {
    toggled.push_back(checked);
    state = checked;
  };
  EXPECT_FALSE(c.Toggle());  // not a check box yet
  c.SetEditStyle(gesCheckBox);
  EXPECT_TRUE(c.Toggle());
  EXPECT_TRUE(c.Toggle());
  EXPECT_EQ(toggled, (std::vector<bool>{true, false}));
}

TEST(GridColumns, PicksAreCheckedAgainstTheList) {
  TGridColumn c;
  c.PickList() = {{" ", -1}, {"Первый", 1}};
  // Starts at a value that is neither a list index nor -1, so an uncalled hook would show.
  int picked = -2;
  c.OnPick = [&](TGridColumn&, int index) { picked = index; };
  c.Pick(1);
  EXPECT_EQ(picked, 1);
  EXPECT_THROW(c.Pick(2), EBaseException);
  EXPECT_THROW(c.Pick(-1), EBaseException);
  EXPECT_THROW(c.ChooseItem(5, true), EBaseException);

  bool accepted = c.ChooseItem(0, true);  // no hook: accepted
  EXPECT_TRUE(accepted);
  c.OnChooseItem = [](TGridColumn&, int, bool, bool& accept) { accept = false; };
  EXPECT_FALSE(c.ChooseItem(0, true));
}

TEST(GridColumns, ATypedTextFindsItsPickListLineByBeginningOrByMask) {
  TGridColumn c;
  EXPECT_EQ(c.FindPickItem("1"), -1) << "an empty list";
  c.PickList() = {{"01.02 - Образование", 1},
                  {"01.10 - Общее образование", 2},
                  {"02.10 - Здравоохранение", 3},
                  {" 1 - книга", 4}};
  // Without the mask, "_" is an ordinary character, so "_1.10" finds nothing and gives 0. With it,
  // "_" and "?" stand for one character and "*" for any run: "0_.1" passes over "01.02" and stops
  // at "01.10", index 1. Lines are compared trimmed and without letter case, so "1 - К" finds " 1
  // - книга".
  struct Case {
    bool mask;
    const char* typed;
    int found;
  } cases[] = {
      {false, "01.1", 1},  {false, "02", 2},       {false, "", 0},         {false, "1 - К", 3},
      {false, "99", 0},    {false, "_1.10", 0},    {true, "_1.10", 1},     {true, "0_.1", 1},
      {true, "__.10", 1},  {true, "02", 2},        {true, "__.1_ - З", 2}, {true, "01.1__", 1},
      {true, "*Общее", 1}, {true, "1 - КНИГА", 3}, {true, "7", 0},         {true, "03", 0},
      {true, "1?", 3},
  };
  for (const Case& k : cases) {
    c.SetPickSearchByMask(k.mask);
    EXPECT_EQ(c.FindPickItem(k.typed), k.found) << k.typed << (k.mask ? " (mask)" : "");
  }
  // Many stars against a long line that ends differently: answered without trying every split.
  c.PickList() = {{"ничего", 0}, {std::string(300, 'a') + "b", 1}};
  c.SetPickSearchByMask(true);
  EXPECT_EQ(c.FindPickItem("*a*a*a*a*a*a*a*a*a*a*a*a*b"), 1);
  EXPECT_EQ(c.FindPickItem("*a*a*a*a*a*a*a*a*a*a*a*a*c"), 0);
}

TEST(GridColumns, AClassifierColumnShowsItsCodesUnderTheMaskAndTakesThemTyped) {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("Тип", ftInteger);
  set->Open();
  set->Append();
  set->FieldByName("Тип")->SetAsInteger(1010000);
  set->Post();
  auto columns = MakeRef<TGridColumns>(set);
  TGridColumn& type = columns->Add();
  type.SetFieldName("Тип");
  // The mask has eight digit places, so 1010000 is padded on the left to 01010000 and shown as
  // 01.01.00.00.
  ShowClassifierCodes(type, "99.99.99.99");
  EXPECT_EQ(type.DisplayText(), "01.01.00.00");
  // Typed codes may omit the dots, and a short one is filled with zeros on the right: "0204"
  // becomes 02040000, stored as 2040000. A blank text clears the field.
  const struct {
    const char* Typed;
    int64_t Stored;  // -1: empty
  } cases[] = {{"02.03.00.00", 2030000}, {"02030001", 2030001}, {"0204", 2040000}, {" ", -1}};
  for (const auto& c : cases) {
    type.SetEditText(c.Typed);
    set->Post();
    if (c.Stored < 0)
      EXPECT_TRUE(set->FieldByName("Тип")->IsNull()) << c.Typed;
    else
      EXPECT_EQ(set->FieldByName("Тип")->AsLargeInt(), c.Stored) << c.Typed;
  }
  EXPECT_ANY_THROW(type.SetEditText("01.0А"));
  set->Cancel();
  // A number wider than the mask stays a number.
  set->Edit();
  // Thirteen digits do not fit the mask's eight places, so the text comes out unmasked and uncut.
  set->FieldByName("Тип")->SetAsLargeInt(1234567890123);
  EXPECT_EQ(type.DisplayText(), "1234567890123");
  set->Cancel();
}

TEST(GridColumns, UniqueNamesNumberTheRepeats) {
  TGridColumns columns;
  // From C++17 on, Add runs before the argument is evaluated, so the new column is already in the
  // list when UniqueName looks for a free name. The first keeps the plain name and the repeats get
  // 1 and 2.
  columns.Add().SetName(columns.UniqueName("cgLayerViewsumma"));
  columns.Add().SetName(columns.UniqueName("cgLayerViewsumma"));
  columns.Add().SetName(columns.UniqueName("cgLayerViewsumma"));
  EXPECT_EQ(columns.Items(1).Name(), "cgLayerViewsumma1");
  EXPECT_EQ(columns.Items(2).Name(), "cgLayerViewsumma2");
  EXPECT_THROW(columns.Items(3), EBaseException);
  EXPECT_NE(columns.Dump().find("cgLayerViewsumma2 field="), std::string::npos);
}

}  // namespace
