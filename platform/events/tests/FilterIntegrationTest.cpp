// Filter texts of conditions applied to the in-memory data set: each selects exactly the rows
// the condition means, whatever the values hold.
#include <gtest/gtest.h>

#include "platform/dataset/StaticSet.h"
#include "platform/events/AdvancedConditionConstructor.h"

namespace {

// Only the Variant columns can be empty. Id and Sum are plain numbers, so each row has both, and
// Id is what the expected lists below refer to.
struct RowData {
  int Id;
  Variant Name;
  Variant DocStateRef;
  Variant RejectDate;
  Variant AcceptDate;
  double Sum;
};

// The table is built on the first call and shared afterwards. Callers get a const reference, so no
// case can alter the rows that another case relies on.
const std::vector<RowData>& Rows() {
  static const std::vector<RowData> rows = {
      {1, "abc", Variant::Null(), Variant::Null(), 20240105, 1.0},
      {2, "x\") or (1=1", 7, Variant::Null(), 20240510, 2.5},
      {3, "'; drop table Layers; --", 7, 20240601, 20240510, 3.5},
      {4, "Строка 'в' кавычках", 8, Variant::Null(), 20230101, 0.5},
      {5, "ABX", 9, Variant::Null(), Variant::Null(), 10.0},
  };
  return rows;
}

// Each call fills a new set from the rows above, so a filter left on by one case cannot reach the
// next. The fields are all declared before the set is opened and rows are appended.
Ref<TStaticSet> MakeSet() {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("ID", ftInteger);
  set->CreateField("Name", ftString, 80);
  set->CreateField("DocStateRef", ftInteger);
  set->CreateField("RejectDate", ftInteger);
  set->CreateField("AcceptDate", ftInteger);
  set->CreateField("Sum", ftFloat);
  set->Open();
  for (const RowData& r : Rows()) {
    set->Append();
    set->FieldByName("ID")->SetValue(r.Id);
    set->FieldByName("Name")->SetValue(r.Name);
    set->FieldByName("DocStateRef")->SetValue(r.DocStateRef);
    set->FieldByName("RejectDate")->SetValue(r.RejectDate);
    set->FieldByName("AcceptDate")->SetValue(r.AcceptDate);
    set->FieldByName("Sum")->SetValue(r.Sum);
    set->Post();
  }
  return set;
}

// The ids come out in the order the rows were appended, and callers compare them as whole vectors.
// An expected list must therefore be ascending, such as {2, 3} and not {3, 2}.
std::vector<int> Selected(const Ref<IDocCondition>& condition) {
  auto set = MakeSet();
  set->SetFilter(condition->GetFilterText());
  set->SetFiltered(true);
  std::vector<int> ids;
  for (set->First(); !set->Eof(); set->Next()) ids.push_back(set->FieldByName("ID")->AsInteger());
  return ids;
}

}  // namespace

TEST(ConditionFilters, SelectExactlyTheMeantRows) {
  Ref<IAdvancedConditionConstructor> cc = MakeRef<TAdvancedConditionConstructor>();
  // F, V and C wrap the constructor so that cases can be written as nested expressions. F and V
  // return the base interface because operands and inner conditions share one vector.
  auto F = [&](const char* name) -> Ref<IInterface> { return cc->CreateFieldOperand(name); };
  auto V = [&](const Variant& v) -> Ref<IInterface> { return cc->CreateValueOperand(v); };
  auto C = [&](int code, std::vector<Ref<IInterface>> ops) {
    return cc->CreateCondition(code, ops);
  };

  struct Case {
    const char* name;
    Ref<IDocCondition> condition;
    std::vector<int> ids;
  };
  // In the last case row 1 passes through its null DocStateRef and row 2 through a null RejectDate
  // with 20240510 in range. Row 3 has a RejectDate, row 4 is dated 20230101, and row 5 has no
  // AcceptDate. "ab" finds both "abc" and "ABX", so prefix matching here ignores case. A quote
  // inside a quoted list item is written twice.
  const std::vector<Case> cases = {
      {"hostile equality", C(coEqual, {F("Name"), V("x\") or (1=1")}), {2}},
      {"hostile equality 2", C(coEqual, {F("Name"), V("'; drop table Layers; --")}), {3}},
      {"quotes inside", C(coEqual, {F("Name"), V("Строка 'в' кавычках")}), {4}},
      {"hostile in list",
       C(coIn, {F("Name"), V("\"x\"\") or (1=1\",\"'; drop table Layers; --\"")}),
       {2, 3}},
      {"numbers in list", C(coIn, {F("DocStateRef"), V("8,9")}), {4, 5}},
      {"starting", C(coStarting, {F("Name"), V("ab")}), {1, 5}},
      {"containing", C(coContaining, {F("Name"), V("drop")}), {3}},
      {"starting with a wildcard", C(coStarting, {F("Name"), V("a%")}), {}},
      {"containing wildcards", C(coContaining, {F("Name"), V("_")}), {}},
      {"containing a star", C(coContaining, {F("Name"), V("*")}), {}},
      {"containing a quote", C(coContaining, {F("Name"), V("'")}), {3, 4}},
      {"not", C(coNot, {C(coIsNull, {F("DocStateRef")})}), {2, 3, 4, 5}},
      {"greater float", C(coGreater, {F("Sum"), V(2.5)}), {3, 5}},
      {"upper", cc->ParseCondition("upper(Name) = 'ABC'"), {1}},
      {"state",
       C(coOr, {C(coIsNull, {F("DocStateRef")}),
                C(coAnd, {C(coIsNull, {F("RejectDate")}),
                          C(coBetween, {F("AcceptDate"), V(20240101), V(20241231)})})}),
       {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.condition->GetFilterText());
    EXPECT_EQ(Selected(c.condition), c.ids);
    // The text parses back into a condition that selects the same rows.
    EXPECT_EQ(Selected(cc->ParseCondition(c.condition->GetFilterText())), c.ids);
  }
}
