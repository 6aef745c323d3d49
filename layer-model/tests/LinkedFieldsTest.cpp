// Linked fields over an in-memory data set: forward computation from trigger links, reverse
// writing into links with its flags, the percentage, quarter and formula kinds, validation,
// merge templates, the factory and the handler-table routines.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <iomanip>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "layer-model/LinkedFieldInfoFactory.h"
#include "layer-model/LinkedFieldKinds.h"
#include "platform/core/Text.h"
#include "platform/dataset/FormatFields.h"
#include "platform/dataset/Parsers.h"
#include "platform/dataset/StaticSet.h"

namespace {

//! A data set whose field events drive one linked field the way the layer customizer does: a
//! change of the parent spreads to the links, a change of a trigger recomputes the parent.
struct Driven {
  // The handle is shared, so the set may outlive this object if a caller keeps another reference
  // to it; the destructor relies on that possibility and takes the handlers off.
  Ref<TStaticSet> Set = MakeRef<TStaticSet>();
  Ref<TLinkedFieldInfo> Info;

  // Wires the set to the linked field. The member `Set` is built by its own initializer, the
  // fields are created and the set opened, then each field gets the same handler with `this` as
  // its data. The links need not exist yet: the handler asks `Info` about the field's name at each
  // change, so tests may add links after construction.
  Driven(Ref<TLinkedFieldInfo> info, const std::vector<std::pair<std::string, TFieldType>>& fields)
      : Info(std::move(info)) {
    // Text fields need a length, 40 characters here; the other types are given 0.
    for (const auto& [name, type] : fields) Set->CreateField(name, type, type == ftString ? 40 : 0);
    Set->Open();
    for (int i = 0; i < Set->FieldCount(); ++i)
      Set->Fields(i)->OnChange = {[](void* data, TField& field) {
                                    // The handler is a captureless function plus a data pointer,
                                    // so the object comes in through `data` and must stay at the
                                    // address it had during construction.
                                    auto* self = static_cast<Driven*>(data);
                                    TLinkedFieldInfo& info = *self->Info;
                                    // Clearing the parent does not spread: a null parent leaves
                                    // the links as they are. The field's new value is already
                                    // readable when this handler runs.
                                    if (!field.IsNull() && info.IsOwnField(field.FieldName()))
                                      info.RefreshLinkedValues(*self->Set);
                                    // A separate test, not an `else`: both questions are asked of
                                    // every changed field. The recomputation writes the parent,
                                    // which enters this same handler again for the parent, and the
                                    // linked field's own guards are what stop an endless exchange.
                                    if (info.IsTriggerField(field.FieldName()))
                                      info.FieldChanged(*self->Set, field.FieldName());
                                  },
                                  this};
    // Leaves a fresh record in edit state, so that a test can assign fields at once. It has all
    // fields null until then.
    Set->Append();
  }
  // A copy would share the set while the handlers still pointed at the first object, so copying is
  // ruled out.
  Driven(const Driven&) = delete;
  ~Driven() {
    // The handlers hold a raw pointer to this object; without this a set still referenced
    // elsewhere would call into a destroyed one.
    for (int i = 0; i < Set->FieldCount(); ++i) Set->Fields(i)->OnChange = {};
  }
  TField& F(const std::string& name) { return *Set->FieldByName(name); }
  std::string T(const std::string& name) { return F(name).Text(); }
};

// Creates a linked field of kind `T` for the given parent and hands it over as the base type,
// which is what `Driven` takes. Links are added by the test.
template <class T>
Ref<TLinkedFieldInfo> Make(const std::string& parent) {
  auto info = MakeRef<T>();
  info->FieldName = parent;
  return Ref<TLinkedFieldInfo>(info);
}

TEST(LinkedFieldKinds, SumMultiplyAndSubComputeTheParentFromTheirTriggers) {
  struct Case {
    const char* Kind;
    std::vector<double> Values;
    const char* Expected;
  };
  // With no links each kind gives its neutral value: 0 for a sum or a difference, 1 for a product.
  // `Sub` takes the later links from the first: 10 - 2.5 - 3 = 4.5. The sum of 1.005 and 2 is
  // 3.005 and comes out with two decimals as "3,01"; the texts use a comma as the decimal
  // separator.
  const Case cases[] = {
      {"Sum", {}, "0"},
      {"Multiply", {}, "1"},
      {"Sub", {}, "0"},
      {"Sum", {1.005, 2}, "3,01"},
      {"Multiply", {2.5, 4}, "10"},
      {"Sub", {10, 2.5, 3}, "4,5"},
      {"Sum", {-1, 0.5}, "-0,5"},
  };
  TLinkedFieldInfoFactory factory;
  for (const Case& c : cases) {
    Ref<TLinkedFieldInfo> info = factory.CreateInfo(c.Kind);
    ASSERT_TRUE(info) << c.Kind;
    info->FieldName = "P";
    std::vector<std::pair<std::string, TFieldType>> fields{{"P", ftFloat}};
    for (size_t i = 0; i < c.Values.size(); ++i) {
      const std::string name = "L" + std::to_string(i);
      // The parameter name and the field name are the same here, since these kinds take their
      // links by position and not by a fixed parameter name such as "Percent".
      info->AddLink(name, name, lfTrigger);
      fields.push_back({name, ftFloat});
    }
    Driven d(info, fields);
    // Each assignment recomputes the parent while the later links are still null. Only the result
    // after the last one is compared.
    for (size_t i = 0; i < c.Values.size(); ++i)
      d.F("L" + std::to_string(i)).SetAsFloat(c.Values[i]);
    std::string value;
    // A link with empty names stands for "no particular child": the value is asked for directly,
    // which also covers the cases without links.
    TFieldLinkInfo none("", "", 0);
    info->GetParentValueByChild(*d.Set, none, value);
    EXPECT_EQ(value, c.Expected) << c.Kind;
    // Without links no field is a trigger, so no change ever wrote the parent and only the direct
    // answer can be checked.
    if (!c.Values.empty()) {
      EXPECT_EQ(d.T("P"), c.Expected) << c.Kind << ": the trigger's change wrote the parent";
    }
  }
}

// A link without `lfTrigger` does not start a computation but still counts in it: B = 5 leaves the
// parent null, then A = 1 gives 1 + 5 = 6.
TEST(LinkedFieldKinds, NonTriggerLinksAndBusyFieldsDoNotRecompute) {
  Driven d(Make<TSumFieldsLinkedInfo>("P"), {{"P", ftFloat}, {"A", ftFloat}, {"B", ftFloat}});
  d.Info->AddLink("A", "A", lfTrigger);
  d.Info->AddLink("B", "B", 0);
  d.F("B").SetAsFloat(5);
  EXPECT_TRUE(d.F("P").IsNull()) << "B is no trigger";
  d.F("A").SetAsFloat(1);
  EXPECT_EQ(d.T("P"), "6");
  // `Busy` is the guard the linked field holds during its own work. Setting it by hand shows that
  // a trigger's change is then dropped, not postponed: the parent stays at 6 after `Busy` is
  // cleared again.
  d.Info->Busy = true;
  d.F("A").SetAsFloat(2);
  EXPECT_EQ(d.T("P"), "6") << "a busy linked field ignores its triggers";
  d.Info->Busy = false;
  EXPECT_FALSE(d.Info->SpreadSuppressed);
}

TEST(LinkedFieldKinds, ActiveSumAndActiveSubWriteTheRemainderIntoTheActiveLink) {
  {
    // In this kind the last link takes what the parent has beyond the others. With A = 30, setting
    // P to 100 writes 100 - 30 = 70 into B. Setting B to 20 afterwards runs the other way, 30 + 20
    // = 50 into P, and must not come back to B.
    Driven d(Make<TActiveSumFieldsLinkedInfo>("P"),
             {{"P", ftFloat}, {"A", ftFloat}, {"B", ftFloat}});
    d.Info->AddLink("A", "A", lfTrigger);
    d.Info->AddLink("B", "B", lfTrigger);
    d.F("A").SetAsFloat(30);
    d.F("P").SetAsFloat(100);
    EXPECT_EQ(d.T("B"), "70");
    EXPECT_EQ(d.T("A"), "30") << "only the last link is active";
    d.F("B").SetAsFloat(20);
    EXPECT_EQ(d.T("P"), "50") << "a link's change recomputes the parent and does not spread";
    EXPECT_EQ(d.T("B"), "20");
    bool found = true;
    std::string value;
    // `found` starts as true to show that the call itself turns it off for a link that is not the
    // active one; the caller must then leave that link alone.
    d.Info->GetLinkedValue("A", "10", *d.Set, found, value);
    EXPECT_FALSE(found);
    // Parameter names are matched without regard to case. The empty parent counts as 0, so the
    // remainder is 0 - 30.
    d.Info->GetLinkedValue("b", "", *d.Set, found, value);
    EXPECT_TRUE(found);
    EXPECT_EQ(value, "-30") << "an empty parent value counts as minus the other links";
  }
  {
    // For the difference the active link is the first one, from which the others are taken. To
    // make P = 10 with B = 3 and C = 2, A has to be 10 + 3 + 2 = 15; for an empty parent it is 0 +
    // 3 + 2 = 5.
    Driven d(Make<TActiveSubFieldsLinkedInfo>("P"),
             {{"P", ftFloat}, {"A", ftFloat}, {"B", ftFloat}, {"C", ftFloat}});
    d.Info->AddLink("A", "A", lfTrigger);
    d.Info->AddLink("B", "B", lfTrigger);
    d.Info->AddLink("C", "C", lfTrigger);
    d.F("B").SetAsFloat(3);
    d.F("C").SetAsFloat(2);
    d.F("P").SetAsFloat(10);
    EXPECT_EQ(d.T("A"), "15");
    bool found = true;
    std::string value;
    // B is subtracted, so it never receives a reverse value, although it is a trigger like A.
    d.Info->GetLinkedValue("B", "10", *d.Set, found, value);
    EXPECT_FALSE(found);
    d.Info->GetLinkedValue("A", "", *d.Set, found, value);
    EXPECT_EQ(value, "5");
  }
}

// The base V is still null when the amount arrives, so a share of it cannot be worked out. The
// amount itself becomes the base and the percentage becomes 100, which keeps the three fields
// consistent.
TEST(LinkedFieldKinds, PercentValueWithABaseOfZeroTakesTheWholeAmount) {
  Driven d(Make<TPercentValueLinkedInfo>("S"), {{"S", ftFloat}, {"V", ftFloat}, {"Pc", ftFloat}});
  d.Info->AddLink("Value", "V", lfTrigger);
  d.Info->AddLink("Percent", "Pc", lfTrigger);
  d.F("S").SetAsFloat(250);
  EXPECT_EQ(d.T("Pc"), "100");
  EXPECT_EQ(d.T("V"), "250");
}

TEST(LinkedFieldKinds, PercentValueSpreadsBackOnlyWhenTheBaseChanged) {
  {
    // The base comes first and the percentage last. 3 × 33.333 / 100 = 0.99999 is rounded to 1,
    // and the percentage keeps what was typed even though 1 is not exactly 33.333 % of 3.
    Driven d(Make<TPercentValueLinkedInfo>("S"), {{"S", ftFloat}, {"V", ftFloat}, {"Pc", ftFloat}});
    d.Info->AddLink("Value", "V", lfTrigger);
    d.Info->AddLink("Percent", "Pc", lfTrigger);
    d.F("V").SetAsFloat(3);
    d.F("Pc").SetAsFloat(33.333);
    EXPECT_EQ(d.T("S"), "1") << "RoundMoney(0.99999)";
    EXPECT_EQ(d.T("Pc"), "33,333") << "a change of Percent is not spread back";
  }
  {
    // The same numbers in the other order: the last change is now that of the base, and the
    // percentage is worked out anew from the rounded amount, so 33.333 turns into 33.33.
    Driven d(Make<TPercentValueLinkedInfo>("S"), {{"S", ftFloat}, {"V", ftFloat}, {"Pc", ftFloat}});
    d.Info->AddLink("Value", "V", lfTrigger);
    d.Info->AddLink("Percent", "Pc", lfTrigger);
    d.F("Pc").SetAsFloat(33.333);
    d.F("V").SetAsFloat(3);
    EXPECT_EQ(d.T("S"), "1");
    EXPECT_EQ(d.T("Pc"), "33,33") << "a change of Value spreads the amount back: 1 / 3 × 100";
    EXPECT_EQ(d.T("V"), "3") << "with a base the Value link is not written";
    // The spread back happens inside the forward computation; the guard has to be down again after
    // both, or the next change would be ignored.
    EXPECT_FALSE(d.Info->Busy);
  }
}

TEST(LinkedFieldKinds, PercentValueWithNullAndItsValidation) {
  Driven d(Make<TPercentValueWithNullLinkedInfo>("S"),
           {{"S", ftFloat}, {"V", ftFloat}, {"Pc", ftFloat}});
  d.Info->AddLink("Value", "V", lfTrigger);
  d.Info->AddLink("Percent", "Pc", lfTrigger);
  // No percentage has been entered yet. This kind treats null as the whole base, and the amount is
  // the base rounded to two decimals, 80.005 to 80.01.
  d.F("V").SetAsFloat(80.005);
  EXPECT_EQ(d.T("S"), "80,01") << "a null percentage takes the whole base";
  // 80.005 × 50 / 100 = 40.0025, which rounds to 40.
  d.F("Pc").SetAsFloat(50);
  EXPECT_EQ(d.T("S"), "40");

  std::string message;
  EXPECT_TRUE(d.Info->ValidateField(*d.Set, "S", message));
  // The amount now exceeds the base of 80.005. Writing it is not refused by the field; only
  // `ValidateField` reports it, and it finds the field by name without regard to case.
  d.F("S").SetAsFloat(90);
  EXPECT_FALSE(d.Info->ValidateField(*d.Set, "s", message));
  EXPECT_EQ(message, "Процентная сумма не может превышать базовую сумму.");
  // The percentage is compared after rounding to two decimals: 100.004 counts as 100 and passes,
  // 100.01 stays above the limit and fails.
  d.F("Pc").SetAsFloat(100.004);
  EXPECT_TRUE(d.Info->ValidateField(*d.Set, "Pc", message)) << "rounded to 100";
  d.F("Pc").SetAsFloat(100.01);
  EXPECT_FALSE(d.Info->ValidateField(*d.Set, "Pc", message));
  EXPECT_EQ(message, "Значение процента должно находиться в диапазоне [0 .. 100]");
  d.F("Pc").SetAsFloat(-0.01);
  EXPECT_FALSE(d.Info->ValidateField(*d.Set, "Pc", message));
  // A name that is neither the parent nor a link has no rule here and is accepted, even while the
  // percentage itself is out of range.
  EXPECT_TRUE(d.Info->ValidateField(*d.Set, "Other", message));
  // With a null base there is no upper limit for the amount.
  d.F("V").Clear();
  EXPECT_TRUE(d.Info->ValidateField(*d.Set, "S", message)) << "no base: any amount";
}

TEST(LinkedFieldKinds, QuarterGoesIntoTheFirstMonthAndMonthsSumUp) {
  Driven d(Make<TQuarterMonthLinkedInfo>("Q"),
           {{"Q", ftFloat}, {"M1", ftFloat}, {"M2", ftFloat}, {"M3", ftFloat}});
  d.Info->AddLink("Month1", "M1", lfTrigger);
  d.Info->AddLink("Month2", "M2", lfTrigger);
  d.Info->AddLink("Month3", "M3", lfTrigger);
  // A quarter's amount cannot be divided without more knowledge, so Month1 takes all of it and the
  // other months are written as 0, not left null.
  d.F("Q").SetAsFloat(300);
  EXPECT_EQ(d.T("M1"), "300");
  EXPECT_EQ(d.T("M2"), "0");
  EXPECT_EQ(d.T("M3"), "0");
  // 300 + 50 + 0 = 350 goes into the quarter. If that write spread back, Month1 would become 350
  // and the 50 just entered would be lost.
  d.F("M2").SetAsFloat(50);
  EXPECT_EQ(d.T("Q"), "350");
  EXPECT_EQ(d.T("M1"), "300") << "a month's change does not spread back";
  EXPECT_EQ(d.T("M2"), "50");
}

TEST(LinkedFieldKinds, ReverseWritingFollowsTheLinkFlags) {
  struct Case {
    const char* Name;
    uint8_t Flags;
    TFieldType Type;
    // What the link holds before the parent changes; it decides the outcome for the flags that
    // look at the old value.
    Variant Before;
    const char* Parent;
    std::string Expected;
  };
  // The case names give the flags by number. Under flag 2 a number counts as empty when it is null
  // or 0, while under flag 32 only null will do, so an old 0 survives. Flag 4 looks at the new
  // value instead and holds back a "0" for a number.
  const Case cases[] = {
      {"numeric 5 with flag 2 is kept", lfOnlyIntoEmpty, ftFloat, Variant(5), "7", "5"},
      {"numeric 0 with flag 2 is written", lfOnlyIntoEmpty, ftFloat, Variant(0), "7", "7"},
      {"numeric null with flag 2 is written", lfOnlyIntoEmpty, ftFloat, Variant::Null(), "7", "7"},
      {"text with flag 2 is kept", lfOnlyIntoEmpty, ftString, Variant("x"), "7", "x"},
      {"flag 4 never writes 0", lfNoEmptyText, ftFloat, Variant(5), "0", "5"},
      {"flag 32 writes only into null", lfOnlyIntoNull, ftFloat, Variant(0), "7", "0"},
      {"flag 32 into null", lfOnlyIntoNull, ftString, Variant::Null(), "7", "7"},
      {"no flags overwrite", 0, ftString, Variant("x"), "7", "7"},
  };
  for (const Case& c : cases) {
    // The parent is a text field in all cases, so "0" and "7" reach a numeric link as text and are
    // converted on writing.
    Driven d(Make<TSimpleCopyLinkedInfo>("P"), {{"P", ftString}, {"L", c.Type}});
    d.Info->AddLink("L", "L", c.Flags);
    // The link is not a trigger, so preparing its old value leaves the parent null and starts
    // nothing.
    d.F("L").SetValue(c.Before);
    d.F("P").SetText(c.Parent);
    EXPECT_EQ(d.T("L"), c.Expected) << c.Name;
  }
  // An empty text is not written with flag 4.
  Driven d(Make<TSimpleCopyLinkedInfo>("P"), {{"P", ftString}, {"L", ftString}});
  d.Info->AddLink("L", "L", lfNoEmptyText);
  d.F("L").SetText("x");
  bool found = false;
  std::string value;
  // Two separate decisions: `GetLinkedValue` says that the link has a reverse value, here the
  // empty text, and `CanAssignLinkedValue` then refuses to write it because of the flag.
  d.Info->GetLinkedValue("L", "", *d.Set, found, value);
  EXPECT_TRUE(found);
  EXPECT_FALSE(d.Info->CanAssignLinkedValue(*d.Info->Links()[0], d.F("L"), ""));
}

// The links carry no flags; the kind itself protects filled links.
TEST(LinkedFieldKinds, SimpleNullCopyFillsOnlyEmptyLinks) {
  Driven d(Make<TSimpleNullCopyLinkedInfo>("P"),
           {{"P", ftString}, {"A", ftString}, {"N", ftInteger}, {"Full", ftString}});
  d.Info->AddLink("A", "A", 0);
  d.Info->AddLink("N", "N", 0);
  d.Info->AddLink("Full", "Full", 0);
  // An integer 0 counts as empty here, so N is overwritten with 42 just like the null text in A.
  d.F("N").SetAsInteger(0);
  d.F("Full").SetText("keep");
  d.F("P").SetText("42");
  EXPECT_EQ(d.T("A"), "42");
  EXPECT_EQ(d.T("N"), "42");
  EXPECT_EQ(d.T("Full"), "keep");
}

TEST(LinkedFieldKinds, ReverseWritingSkipsMissingFieldsAndEndsEnabled) {
  Driven d(Make<TSimpleCopyLinkedInfo>("P"), {{"P", ftString}, {"L", ftString}});
  // No field "Gone" exists in the set. The reverse direction passes over such a link and goes on
  // to the next, so its place before L matters for the test. The forward direction raises an error
  // for a missing field instead.
  d.Info->AddLink("Gone", "Gone", 0);
  d.Info->AddLink("L", "L", 0);
  // A linked field disabled beforehand still spreads in this path, and afterwards it is enabled:
  // the earlier state is not restored.
  d.Info->Disable("");
  d.F("P").SetText("v");
  EXPECT_EQ(d.T("L"), "v");
  EXPECT_FALSE(d.Info->Disabled) << "RefreshLinkedValues leaves the linked field enabled";
  EXPECT_FALSE(d.Info->Busy);
  // This is the guard that the forward computation uses to keep its own write of the parent from
  // running back into the links. Set by hand, it holds back L's update, so L keeps "v".
  d.Info->SpreadSuppressed = true;
  d.F("P").SetText("w");
  EXPECT_EQ(d.T("L"), "v") << "nothing spreads while suppressed";
}

// The sum needs the field of every link, and "Missing" has none, so the computation fails half
// way.
TEST(LinkedFieldKinds, ForwardFailureClearsTheGuards) {
  Driven d(Make<TSumFieldsLinkedInfo>("P"), {{"P", ftFloat}, {"A", ftFloat}});
  d.Info->AddLink("A", "A", lfTrigger);
  d.Info->AddLink("Missing", "Missing", lfTrigger);
  // The error travels from the handler through the assignment to the caller.
  EXPECT_THROW(d.F("A").SetAsFloat(1), EBaseException);
  // If either guard stayed up after the error, every later change would be dropped without a sign.
  EXPECT_FALSE(d.Info->Busy);
  EXPECT_FALSE(d.Info->SpreadSuppressed);
}

TEST(LinkedFieldKinds, RefreshDataSetRewritesEveryRecordAndKeepsThePosition) {
  Driven d(Make<TSimpleCopyLinkedInfo>("P"), {{"P", ftString}, {"L", ftString}});
  // Drops the record that `Driven` appended, so that the set holds exactly the three records added
  // below.
  d.Set->Cancel();
  for (const char* text : {"a", "b", "c"}) {
    d.Set->Append();
    // With the parent's handler gone, posting the texts spreads nothing; the links can get their
    // values only from `RefreshDataSet`.
    d.Set->FieldByName("P")->OnChange = {};
    d.F("P").SetText(text);
    d.Set->Post();
  }
  // The link is added only after all records are stored, so each L is still null when the refresh
  // starts.
  d.Info->AddLink("L", "L", 0);
  // The refresh has to walk through all records, so the position is set first and compared
  // afterwards.
  d.Set->SetRecNo(2);
  d.Info->RefreshDataSet(*d.Set);
  EXPECT_EQ(d.Set->RecNo(), 2);
  std::vector<std::string> links;
  for (d.Set->First(); !d.Set->Eof(); d.Set->Next()) links.push_back(d.T("L"));
  EXPECT_EQ(links, (std::vector<std::string>{"a", "b", "c"}));
}

// The base class alone, without a kind: its links, lookups and flags work, but it has no values to
// spread.
TEST(LinkedFieldInfo, LinksLookupsButtonsAndMergeTemplates) {
  auto info = MakeRef<TLinkedFieldInfo>();
  info->FieldName = "F";
  // The template begins with the parent as key and target; without links that is all of it.
  EXPECT_EQ(info->GetMergeTemplate("X"), "keys=F;F=X");
  info->AddLink("Value", "A", lfTrigger | lfEditButton);
  // Parameter names may repeat. Both links appear in the template, each as its own field =
  // parameter pair, and a lookup by name returns the one added first.
  info->AddLink("Value", "B", 0);
  info->AddLink("Percent", "C", 0);
  EXPECT_EQ(info->GetMergeTemplate("X"), "keys=F;F=X;A=Value;B=Value;C=Percent");
  EXPECT_EQ(info->FindLinkByName("value")->FieldName, "A") << "the first of two";
  EXPECT_EQ(info->FindLinkByField("c")->ParamName, "Percent");
  EXPECT_EQ(info->FindLinkByField("Z"), nullptr);
  EXPECT_TRUE(info->IsTriggerField("a"));
  EXPECT_FALSE(info->IsTriggerField("B"));
  EXPECT_TRUE(info->IsOwnField("f"));
  EXPECT_TRUE(info->HasEditButton("A"));
  EXPECT_FALSE(info->HasEditButton("B"));
  // The button flag belongs to links, so asking for the parent's own field gives false, not an
  // error.
  EXPECT_FALSE(info->HasEditButton("F"));
  EXPECT_EQ(info->GetLinksText(), "Value\nValue\nPercent\n");
  bool found = true;
  std::string value;
  // The set has no fields and is never opened: the base class answers without reading it.
  Ref<TStaticSet> set = MakeRef<TStaticSet>();
  info->GetLinkedValue("Value", "1", *set, found, value);
  EXPECT_FALSE(found) << "the base kind has no reverse values";
  EXPECT_FALSE(info->Disabled);
}

TEST(LinkedFieldKinds, ExpressionReadsItsVariablesFromTheRecord) {
  auto info = MakeRef<TExpressionListLinkedInfo>();
  info->FieldName = "R";
  // Setting the formula parses it and makes one trigger link for each variable, in order of
  // appearance. The parameter's name is matched without regard to case.
  info->SetParam("formula", Variant("A * 2 + B"));
  ASSERT_EQ(info->Links().size(), 2u);
  EXPECT_EQ(info->Links()[0]->ParamName, "A");
  EXPECT_TRUE(info->IsTriggerField("B"));
  Driven d(Ref<TLinkedFieldInfo>(info), {{"R", ftFloat}, {"A", ftFloat}, {"B", ftInteger}});
  // 1.5 × 2 + 0 = 3. With B = 4 the next change gives 3 + 4 = 7.
  d.F("A").SetAsFloat(1.5);
  EXPECT_EQ(d.T("R"), "3") << "a null B reads as 0";
  d.F("B").SetAsInteger(4);
  EXPECT_EQ(d.T("R"), "7");

  struct Case {
    const char* Formula;
    const char* Expected;
  };
  // A null number reads as 0 in a calculation, yet `is null` still sees it as null, so "Empty"
  // gives "0" while "Empty is null" holds. The memo's text "12,5" is taken as a number when 1 is
  // added to it.
  const Case cases[] = {
      {"Name + '!'", "x!"},
      {"Empty is null ? 1 : 0", "1"},
      {"Name is null ? 1 : 0", "0"},
      {"Num + 1", "13,5"},
      {"Empty", "0"},
  };
  Ref<TStaticSet> set = MakeRef<TStaticSet>();
  set->CreateField("Out", ftString, 40);
  set->CreateField("Name", ftString, 40);
  set->CreateField("Empty", ftFloat);
  set->CreateField("Num", ftMemo);
  set->Open();
  set->Append();
  set->FieldByName("Name")->SetAsString("x");
  set->FieldByName("Num")->SetAsString("12,5");
  for (const Case& c : cases) {
    // A new object for each case: links made by one formula stay when the next is set, so a shared
    // object would carry the variables of earlier cases along.
    auto e = MakeRef<TExpressionListLinkedInfo>();
    e->FieldName = "Out";
    e->SetParam("Formula", Variant(c.Formula));
    EXPECT_EQ(e->Evaluate(*set), c.Expected) << c.Formula;
  }
  auto none = MakeRef<TExpressionListLinkedInfo>();
  EXPECT_EQ(none->Evaluate(*set), "") << "no formula";
  // A formula that cannot be parsed is refused when it is set, not when it is first evaluated.
  EXPECT_THROW(none->SetParam("Formula", Variant("A +")), Parsers::EExpressionError);
  // Under another parameter name the same text is not parsed, so it raises nothing.
  none->SetParam("Other", Variant("A +"));
}

TEST(LinkedFieldKinds, ExpressionRecomputesForTriggerNamesAsTheLinksGrow) {
  // Random changes of names, some repeated, some in another case, some of no link, while the
  // formula gains links (trigger ones by a new formula, plain ones by hand): the parent is
  // written exactly when the name is that of a trigger link, as the links answer at that moment.
  Ref<TStaticSet> set = MakeRef<TStaticSet>();
  for (const char* name : {"P", "A", "B", "C", "D"}) set->CreateField(name, ftFloat);
  set->Open();
  set->Append();
  set->FieldByName("A")->SetAsFloat(1);
  set->FieldByName("B")->SetAsFloat(2);
  set->FieldByName("C")->SetAsFloat(4);
  set->FieldByName("D")->SetAsFloat(8);
  Ref<TExpressionListLinkedInfo> info;
  // A second linked field whose only task is to gain links during the run. Its links must not
  // change the answers of `info`, although the count behind `LinksGeneration` is shared by all
  // linked fields.
  auto other = MakeRef<TExpressionListLinkedInfo>();
  // The lower-case names must be answered like their upper-case forms. "P" is the parent and "E"
  // is not a field of the set; both become links only if one is made by hand below.
  const char* const names[] = {"A", "a", "B", "C", "c", "D", "d", "P", "E"};
  const char* const formulas[] = {"A + C", "A + B + C", "D * 2", "C - A"};
  // A fixed seed, so that a failing step comes back on every run.
  std::mt19937 random(1214);
  int written = 0, skipped = 0;
  std::string name = "A";
  for (int step = 0; step < 1200; ++step) {
    // 1200 steps give 100 fresh linked fields. Without the restart all names would soon be links
    // and the skipping side would hardly be tested.
    if (step % 12 == 0) {
      // A linked field of two links again, so that names of no link come back.
      info = MakeRef<TExpressionListLinkedInfo>();
      info->FieldName = "P";
      info->SetParam("Formula", Variant("A + B"));
    }
    switch (random() % 6) {
      case 0:  // a new formula: its new names become trigger links
        info->SetParam("Formula", Variant(formulas[random() % 4]));
        break;
      case 1: {  // a link made by hand, trigger or not, to a name of no link yet
        // This `name` hides the one of the outer scope on purpose of scope only: the name that is
        // changed in this step stays as it was.
        const std::string name = names[random() % 9];
        if (!info->FindLinkByField(name)) info->AddLink(name, name, random() % 2 ? lfTrigger : 0);
        break;
      }
      case 2:  // a link of another linked field
        other->AddLink("X", "X", lfTrigger);
        break;
      default:
        break;
    }
    // The same name as the step before two times out of three.
    if (random() % 3 == 0) name = names[random() % 9];
    // Emptying the parent first makes a write visible: the formulas always yield a number, so a
    // parent that is not null afterwards was written in this step.
    set->FieldByName("P")->Clear();
    // Asked before the change, from the links as they are now, after this step's additions.
    const bool trigger = info->IsTriggerField(name);
    info->FieldChanged(*set, name);
    const std::string where = "step " + std::to_string(step) + ", " + name + ", " + info->Formula();
    ASSERT_EQ(!set->FieldByName("P")->IsNull(), trigger) << where;
    if (trigger) {
      ASSERT_EQ(set->FieldByName("P")->Text(), info->Evaluate(*set)) << where;
      ++written;
    } else {
      ++skipped;
    }
  }
  // Both outcomes have to occur often, or the comparison above would prove little.
  EXPECT_GT(written, 200);
  EXPECT_GT(skipped, 200);
}

TEST(LinkedFieldKinds, FloatTextValueIsWhatTheTextReadsBackAs) {
  // The oracle: the float-to-text conversion and back, compared bit for bit.
  auto check = [](double value) {
    // Both start at 0, so a failed conversion leaves no undefined value behind.
    double expected = 0, got = 0;
    // A text beyond the largest double reads back as nothing.
    const bool readable = TryStrToFloat(FloatToStr(value), expected);
    // The function has to agree on failure too: it returns false exactly where the text cannot be
    // read back.
    ASSERT_EQ(FloatTextValue(value, got), readable) << FloatToStr(value);
    if (!readable) return;
    // Comparing the bytes tells -0.0 from 0.0, which `==` would treat as equal.
    ASSERT_EQ(std::memcmp(&expected, &got, sizeof got), 0)
        << std::setprecision(17) << value << " reads back as " << expected << ", got " << got;
  };
  // Chosen edges of the 15-digit text. 123456789012344.5 ends in a tie and goes down to ...344,
  // 123456789012345.5 goes up to ...346, and 999999999999999.5 carries through all its digits to
  // 10^15. The largest double rounds up past the range and is the case that cannot be read back.
  for (double v : {0.0,
                   -0.0,
                   1.0,
                   -1.0,
                   0.1,
                   0.3,
                   1e15,
                   1e15 - 1,
                   1e14,
                   99999999999999.95,
                   999999999999999.5,
                   123456789012344.5,  // exact ties at the 15th digit: to the even digit
                   123456789012345.5,
                   0.1234567890123445,
                   9.999999999999995,
                   1.0000000000000005,
                   5e-324,
                   1e-300,
                   1.7976931348623157e308,
                   123456.785,
                   2.675,
                   1e-7,
                   1e-8,
                   1e36,
                   1e37,
                   1e22,
                   1e23})
    check(v);
  // Around every power of ten and binade edge where the decimal exponent changes, and beyond
  // the range of exact scales on both sides.
  for (int exponent = -12; exponent <= 40; ++exponent) {
    const double power = std::stod("1e" + std::to_string(exponent));
    // The two neighbours of a power of ten, then fifteen nines that are kept whole, then longer
    // runs of digits near the point where rounding carries into the next exponent. The last
    // entries add a power of two of similar size and the negative value.
    for (double v : {power, std::nextafter(power, 0.0), std::nextafter(power, 1e300),
                     std::stod("9.99999999999999e" + std::to_string(exponent)),
                     std::stod("9.999999999999995e" + std::to_string(exponent)),
                     std::stod("9.9999999999999951e" + std::to_string(exponent)),
                     std::ldexp(1.0, exponent * 10 / 3), -power})
      check(v);
  }
  std::mt19937_64 random(20261213);
  for (int i = 0; i < 60000; ++i) {
    // Any finite double.
    uint64_t bits = random();
    // Random bits copied into a double cover all magnitudes and both signs; infinities and NaNs
    // turn up as well and are left out, being checked separately at the end.
    double any;
    std::memcpy(&any, &bits, sizeof any);
    if (std::isfinite(any)) check(any);
    // Results of formulas over money-like values.
    const double x = static_cast<double>(random() % 10000000) / 100;
    // From 1 to 40, so the divisions by `n` and `n + 1` cannot meet a zero.
    const int n = static_cast<int>(random() % 40) + 1;
    check(x * n + x / (n + 1));
    check(x / n);
    check(-x * 1.1);
    // Values above 10^15, whose 15 digits lie left of the point.
    check((x * n + x / (n + 1)) * 1e12);
    // Decimals with a 16th digit of 5 and beyond: the ties of the rounding to 15 digits.
    const std::string tie =
        "1." + std::to_string(100000000000000ULL + random() % 900000000000000ULL) + "5" +
        std::to_string(random() % 10) + "e" + std::to_string(static_cast<int>(random() % 60) - 30);
    check(std::stod(tie));
  }
  double unused = 0;
  // Neither infinity nor NaN has a number to read back, so both are refused.
  EXPECT_FALSE(FloatTextValue(std::numeric_limits<double>::infinity(), unused));
  EXPECT_FALSE(FloatTextValue(std::nan(""), unused));
}

namespace {

//! The formula kind that passes every value through text, as the base forward direction does.
class TTextPathExpression : public TExpressionListLinkedInfo {
 public:
  // Names the base class's method explicitly and so goes round the override of the formula kind;
  // value and conversion then take the general route through text. It serves the tests below as
  // the reference result.
  void FieldChanged(TStaticSet& dataSet, const std::string& fieldName) override {
    TLinkedFieldInfo::FieldChanged(dataSet, fieldName);
  }
};

//! A float parent "P" whose text is its own ("#" and the number), not the number's.
TField* FloatWithItsOwnText(TStaticSet& s) {
  // The set creates the field and the caller only gets a pointer to it.
  TField* f = s.CreateField("P", ftFloat);
  // `AsFloat` still gives the stored number while `Text` gives "#3", for instance, so a shortcut
  // that compares or writes numbers cannot assume that the field's text is the number's text.
  f->SetOnGetText({[](void*, TField& field, std::string& text, bool) {
                     text = field.IsNull() ? "" : "#" + FloatToStr(field.AsFloat());
                   },
                   nullptr});
  return f;
}

}  // namespace

TEST(LinkedFieldKinds, ExpressionWritesWhatItsTextWouldWrite) {
  // The same formula over the same values into parents of several kinds, once through numbers
  // and once through text: the same stored values, the same number of writes.
  struct Parent {
    const char* Name;
    // A function and not a ready field, because each set needs a parent of its own.
    std::function<TField*(TStaticSet&)> Make;
  };
  const std::vector<Parent> parents = {
      {"plain float", [](TStaticSet& s) { return s.CreateField("P", ftFloat); }},
      {"sum with two decimals",
       [](TStaticSet& s) {
         TField* f = s.AddField(Ref<TField>(MakeRef<TExpressionField>("P")));
         f->SetEditFormat("0.00");
         return f;
       }},
      {"sum with optional decimals",
       [](TStaticSet& s) {
         TField* f = s.AddField(Ref<TField>(MakeRef<TExpressionField>("P")));
         f->SetEditFormat("0.0#");
         return f;
       }},
      {"whole sum",
       [](TStaticSet& s) {
         TField* f = s.AddField(Ref<TField>(MakeRef<TExpressionField>("P")));
         f->SetEditFormat("0");
         return f;
       }},
      {"money", [](TStaticSet& s) { return s.CreateField("P", ftCurrency); }},
      {"integer", [](TStaticSet& s) { return s.CreateField("P", ftInteger); }},
      {"text", [](TStaticSet& s) { return s.CreateField("P", ftString, 40); }},
      {"float with its own text", FloatWithItsOwnText},
  };
  // Values of A and B in turn: repeats (no write), values equal in text only, zeros of both
  // signs, long fractions.
  const std::vector<std::pair<double, double>> values = {
      {1, 2},    {1, 2},       {0.1, 0.2},      {0.1, 0.2},     {1.0 / 3, 0},    {2.0 / 3, 1e-16},
      {0, 0},    {-0.0, -0.0}, {0, -0.0},       {12.345, 0},    {12.345, 1e-13}, {12.344, 0.001},
      {1e20, 1}, {-5, 2.5},    {123456.785, 0}, {123456.785, 0}};
  // The second and third formulas produce long fractions from plain inputs, where rounding to 15
  // digits makes a difference.
  for (const char* formula : {"A + B", "A * 3 - B", "A / 7 + B"}) {
    for (const Parent& parent : parents) {
      // Index 0 is the route through numbers, index 1 the route through text; the same index is
      // used for the write counts and the errors.
      Ref<TStaticSet> sets[2];
      int writes[2] = {0, 0};
      for (int path = 0; path < 2; ++path) {
        Ref<TStaticSet>& set = sets[path];
        set = MakeRef<TStaticSet>();
        // `OnChange` on the parent counts the writes. The handler gets the address of this path's
        // own counter.
        parent.Make(*set)->OnChange = {[](void* d, TField&) { ++*static_cast<int*>(d); },
                                       &writes[path]};
        set->CreateField("A", ftFloat);
        set->CreateField("B", ftFloat);
        set->Open();
        set->Append();
      }
      Ref<TExpressionListLinkedInfo> fast = MakeRef<TExpressionListLinkedInfo>();
      Ref<TExpressionListLinkedInfo> text = MakeRef<TTextPathExpression>();
      for (auto& info : {fast, text}) {
        info->FieldName = "P";
        info->SetParam("Formula", Variant(formula));
      }
      for (const auto& [a, b] : values) {
        std::string errors[2];
        for (int path = 0; path < 2; ++path) {
          TStaticSet& set = *sets[path];
          TExpressionListLinkedInfo& info = path == 0 ? *fast : *text;
          // A and B have no handlers, so setting them computes nothing. The single `FieldChanged`
          // below makes exactly one computation for each pair of values.
          set.FieldByName("A")->SetAsFloat(a);
          set.FieldByName("B")->SetAsFloat(b);
          // A parent may refuse a value. The message is kept instead of ending the test, because
          // both routes have to fail alike, with the same words.
          try {
            info.FieldChanged(set, "B");
          } catch (const std::exception& e) {
            errors[path] = e.what();
          }
        }
        const std::string where = std::string(parent.Name) + ", " + formula +
                                  ", A=" + FloatToStr(a) + ", B=" + FloatToStr(b);
        ASSERT_EQ(errors[0], errors[1]) << where;
        TField& p0 = *sets[0]->FieldByName("P");
        TField& p1 = *sets[1]->FieldByName("P");
        // The counts run on over all pairs, so equal totals after each pair mean that both routes
        // wrote, or left out the write, at the same pairs.
        ASSERT_EQ(writes[0], writes[1]) << where;
        ASSERT_EQ(p0.IsNull(), p1.IsNull()) << where;
        ASSERT_EQ(p0.AsString(), p1.AsString()) << where;
        // Text and number are both compared: two numbers that differ only after the fifteenth
        // digit, or in the sign of zero, could show the same text.
        const double v0 = p0.AsFloat(), v1 = p1.AsFloat();
        ASSERT_EQ(std::memcmp(&v0, &v1, sizeof v0), 0) << where;
      }
    }
  }
}

TEST(LinkedFieldKinds, ExpressionWithoutHandlersWritesWhatTheHandlersWouldSee) {
  // Three sets run the same random edits: the first through the text path, the second through
  // FieldChanged, the third through FieldChangedUnheard told that the parent's handlers do
  // nothing. The parents end with the same values bit for bit and are written at the same steps
  // (the set is modified); a plain float parent of the third set is written without its
  // handlers, any other parent through them.
  struct Parent {
    const char* Name;
    bool Plain;  // a plain float field: written without its handlers
    std::function<TField*(TStaticSet&)> Make;
  };
  const std::vector<Parent> parents = {
      {"plain float", true, [](TStaticSet& s) { return s.CreateField("P", ftFloat); }},
      {"sum with two decimals", true,
       [](TStaticSet& s) {
         TField* f = s.AddField(Ref<TField>(MakeRef<TExpressionField>("P")));
         f->SetEditFormat("0.00");
         return f;
       }},
      {"sum with optional decimals", true,
       [](TStaticSet& s) {
         TField* f = s.AddField(Ref<TField>(MakeRef<TExpressionField>("P")));
         f->SetEditFormat("0.0#");
         return f;
       }},
      {"money", false, [](TStaticSet& s) { return s.CreateField("P", ftCurrency); }},
      {"float with its own text", false, FloatWithItsOwnText},
  };
  // A fixed seed; all three sets get the same values because each pair is drawn once per step,
  // before the loop over the paths.
  std::mt19937_64 random(20261213);
  // A value of a variable: null, a repeat, a neighbour of the last, a small whole number, a
  // fraction, a large or tiny magnitude.
  auto next = [&](double last, bool& null) {
    null = false;
    switch (random() % 7) {
      // The returned 0 is also the `last` of the next step, so a repeat after a null is a 0 and
      // not the value before the null.
      case 0:
        null = true;
        return 0.0;
      case 1:
        return last;
      case 2:
        // The neighbour differs in the last bit only, so its text is usually that of the previous
        // value: such a step shows whether a write is left out when nothing visible changed.
        return std::nextafter(last, 1e300);
      case 3:
        return static_cast<double>(static_cast<int>(random() % 21) - 10);
      case 4:
        return std::ldexp(static_cast<double>(random() % 100000), -static_cast<int>(random() % 20));
      case 5:
        // Either sign, from 10^-20 to 10^19, so one variable often vanishes beside the other.
        return (random() % 2 ? 1 : -1) * std::pow(10.0, static_cast<int>(random() % 40) - 20);
      default:
        return static_cast<double>(random() % 1000000) / 1000;
    }
  };
  for (const char* formula : {"A + B", "A * 3 - B / 7", "A / (B + 1000000)"}) {
    for (const Parent& parent : parents) {
      // Counted apart for each set, since the third set may leave both handlers out while the
      // first two call them.
      struct TCounts {
        int Validations = 0, Changes = 0;
      };
      Ref<TStaticSet> sets[3];
      TCounts counts[3];
      TExpressionListLinkedInfo::TUnheardHooks hooks;
      for (int path = 0; path < 3; ++path) {
        sets[path] = MakeRef<TStaticSet>();
        TField* p = parent.Make(*sets[path]);
        p->OnValidate = {[](void* d, TField&) { ++static_cast<TCounts*>(d)->Validations; },
                         &counts[path]};
        p->OnChange = {[](void* d, TField&) { ++static_cast<TCounts*>(d)->Changes; },
                       &counts[path]};
        // Taken after both handlers are in place: the hooks name exactly the handlers that the
        // caller declares to be without effect.
        if (path == 2) hooks = {p->OnValidate, p->OnChange};
        sets[path]->CreateField("A", ftFloat);
        sets[path]->CreateField("B", ftFloat);
        sets[path]->Open();
        sets[path]->Append();
      }
      Ref<TExpressionListLinkedInfo> infos[3] = {MakeRef<TTextPathExpression>(),
                                                 MakeRef<TExpressionListLinkedInfo>(),
                                                 MakeRef<TExpressionListLinkedInfo>()};
      // All three formulas are set before the generation is read below. Each new link moves that
      // shared count, so reading it earlier would make the caller's answer stale from the first
      // step.
      for (auto& info : infos) {
        info->FieldName = "P";
        info->SetParam("Formula", Variant(formula));
      }
      // "A" triggers the formulas under the links they have now.
      hooks.TriggersUnder = TLinkedFieldInfo::LinksGeneration();
      double a = 1, b = 2;
      for (int step = 0; step < 300; ++step) {
        bool nullA = false, nullB = false;
        a = next(a, nullA);
        b = next(b, nullB);
        std::string errors[3];
        bool written[3] = {false, false, false};
        for (int path = 0; path < 3; ++path) {
          TStaticSet& set = *sets[path];
          // A null is written with `Clear`, because `SetAsFloat(0)` would store a zero, which is a
          // different state of the field.
          for (auto [name, value, null] : {std::tuple{"A", a, nullA}, std::tuple{"B", b, nullB}})
            if (null)
              set.FieldByName(name)->Clear();
            else
              set.FieldByName(name)->SetAsFloat(value);
          // Edit clears the set's modified flag: set again, it tells of a write of the parent.
          set.Post();
          set.Edit();
          try {
            if (path == 2)
              infos[path]->FieldChangedUnheard(set, "A", hooks);
            else
              infos[path]->FieldChanged(set, "A");
          } catch (const std::exception& e) {
            errors[path] = e.what();
          }
          // Works for the third set too, where no counter can tell of the write.
          written[path] = set.Modified();
        }
        const std::string where = std::string(parent.Name) + ", " + formula + ", step " +
                                  std::to_string(step) + ", A=" + FloatToStr(a) +
                                  (nullA ? " (null)" : "") + ", B=" + FloatToStr(b) +
                                  (nullB ? " (null)" : "");
        ASSERT_EQ(errors[0], errors[1]) << where;
        ASSERT_EQ(errors[0], errors[2]) << where;
        // Only the first two sets can be compared by their counts at this point; what the third
        // one should have counted depends on the kind of the parent and is checked at the end of
        // the step.
        ASSERT_EQ(counts[0].Changes, counts[1].Changes) << where;
        ASSERT_EQ(written[0], written[1]) << where;
        ASSERT_EQ(written[0], written[2]) << where;
        for (int path = 1; path < 3; ++path) {
          TField& p0 = *sets[0]->FieldByName("P");
          TField& p = *sets[path]->FieldByName("P");
          ASSERT_EQ(p0.IsNull(), p.IsNull()) << where;
          ASSERT_EQ(p0.Text(), p.Text()) << where;
          const double v0 = p0.AsFloat(), v = p.AsFloat();
          ASSERT_EQ(std::memcmp(&v0, &v, sizeof v0), 0) << where;
        }
        // For a plain parent neither handler may have run in the whole series so far. For the
        // others, such as money, the third set has to fall back to the ordinary write and reach
        // the same counts.
        if (parent.Plain) {
          ASSERT_EQ(counts[2].Validations + counts[2].Changes, 0) << where;
        } else {
          ASSERT_EQ(counts[2].Changes, counts[0].Changes) << where;
          ASSERT_EQ(counts[2].Validations, counts[0].Validations) << where;
        }
      }
      // At least a third of the 300 steps must really write, or equal results would mean little.
      EXPECT_GT(counts[0].Changes, 100) << parent.Name << ", " << formula;
    }
  }
}

TEST(LinkedFieldKinds, ExpressionUnheardTakesTheCallersTriggerAnswerOnlyUnderItsGeneration) {
  auto info = MakeRef<TExpressionListLinkedInfo>();
  info->FieldName = "R";
  info->SetParam("Formula", Variant("A + 1"));
  Ref<TStaticSet> set = MakeRef<TStaticSet>();
  for (const char* name : {"R", "A", "C"}) set->CreateField(name, ftFloat);
  set->Open();
  set->Append();
  TExpressionListLinkedInfo::TUnheardHooks hooks;
  // Read after the formula is set, as setting it makes a link and moves the count. Only while the
  // count stays the same may the caller's claim that "A" is a trigger be used unasked.
  hooks.TriggersUnder = TLinkedFieldInfo::LinksGeneration();
  // The first change binds the formula, the next ones write with what it bound.
  for (double a : {1.0, 5.0}) {
    set->FieldByName("A")->SetAsFloat(a);
    info->FieldChangedUnheard(*set, "A", hooks);
    EXPECT_EQ(set->FieldByName("R")->AsFloat(), a + 1);
  }
  // A link made since: the caller's answer is out of date and the name is asked again; "C" is
  // no variable of the formula.
  auto other = MakeRef<TExpressionListLinkedInfo>();
  other->FieldName = "C";
  // Making the link for this formula moves the shared count, although `info` itself has not
  // changed.
  other->SetParam("Formula", Variant("A * 2"));
  ASSERT_NE(hooks.TriggersUnder, TLinkedFieldInfo::LinksGeneration());
  set->FieldByName("A")->SetAsFloat(7);
  // A is 7 by now, so a computation would give 8. R staying at 6 shows that "C" was looked up and
  // found to be no trigger.
  info->FieldChangedUnheard(*set, "C", hooks);
  EXPECT_EQ(set->FieldByName("R")->AsFloat(), 6);
  // Being out of date costs only the lookup: "A" is still a trigger and the write goes through, 7
  // + 1 = 8.
  info->FieldChangedUnheard(*set, "A", hooks);
  EXPECT_EQ(set->FieldByName("R")->AsFloat(), 8);
}

TEST(LinkedFieldKinds, ExpressionFollowsItsFieldsWhenTheSetChanges) {
  // The fields an evaluation found are kept only while they are the set's fields of that name.
  auto info = MakeRef<TExpressionListLinkedInfo>();
  info->FieldName = "R";
  info->SetParam("Formula", Variant("A + 1"));
  Ref<TStaticSet> set = MakeRef<TStaticSet>();
  set->CreateField("R", ftFloat);
  set->CreateField("A", ftFloat);
  set->Open();
  set->Append();
  set->FieldByName("A")->SetAsFloat(1);
  info->FieldChanged(*set, "A");
  EXPECT_EQ(set->FieldByName("R")->AsFloat(), 2);
  // The field is replaced by another of the same name, then renamed away.
  set->Cancel();
  set->Close();
  // The set is closed first, and the field is taken out so that its name is free for a field of
  // another type.
  set->DetachField("A");
  set->CreateField("A", ftString, 10);
  set->Open();
  set->Append();
  set->FieldByName("A")->SetAsString("x");
  // The text "x" makes the plus a joining of texts. A kept pointer to the old number field would
  // give a number here or read a field that is gone.
  EXPECT_EQ(info->Evaluate(*set), "x1") << "the new field, a text";
  set->Cancel();
  set->Close();
  // The field object lives on under another name, so checking that it still exists is not enough;
  // its name must match as well.
  set->FieldByName("A")->SetFieldName("Other");
  set->Open();
  set->Append();
  EXPECT_THROW(info->Evaluate(*set), EDataSetError) << "no field A any more";
  // Another set with the same fields.
  Ref<TStaticSet> second = MakeRef<TStaticSet>();
  second->CreateField("R", ftFloat);
  second->CreateField("A", ftFloat);
  second->Open();
  second->Append();
  second->FieldByName("A")->SetAsFloat(10);
  // Same names, other objects: the lookup has to be made again for the set that is passed in.
  info->FieldChanged(*second, "A");
  EXPECT_EQ(second->FieldByName("R")->AsFloat(), 11);
  set = nullptr;  // the first set ends while its fields were looked up
  // Whatever was remembered about the first set must not be touched once that set is gone.
  info->FieldChanged(*second, "A");
  EXPECT_EQ(info->Evaluate(*second), "11");
}

TEST(LinkedFieldKinds, ExpressionSeesTheValueUnderValidation) {
  // While a number is validated the field reads as that number: a formula evaluated by the
  // handler sees it, not the record's value; the record gets the value after the handler.
  struct Seen {
    Ref<TExpressionListLinkedInfo> Info;
    std::vector<std::string> Texts;
    // A one-time switch that makes the handler write the field again.
    bool WriteAgain = false;
  } seen;
  seen.Info = MakeRef<TExpressionListLinkedInfo>();
  seen.Info->FieldName = "R";
  seen.Info->SetParam("Formula", Variant("A * 10 + B"));
  Ref<TStaticSet> set = MakeRef<TStaticSet>();
  set->CreateField("R", ftFloat);
  set->CreateField("B", ftFloat);
  TField* a = set->CreateField("A", ftFloat);
  set->Open();
  set->Append();
  set->FieldByName("B")->SetAsFloat(1);
  a->OnValidate = {[](void* d, TField& field) {
                     auto& s = *static_cast<Seen*>(d);
                     s.Texts.push_back(s.Info->Evaluate(*field.DataSet()));
                     // Cleared before the write, because `SetAsFloat` calls this handler again;
                     // otherwise it would never end.
                     if (s.WriteAgain) {
                       s.WriteAgain = false;
                       field.SetAsFloat(7);  // the handler writes the field itself
                     }
                   },
                   &seen};
  // The handler runs before the record is written and already sees 2 × 10 + 1 = 21, then 31 for
  // the next value.
  a->SetAsFloat(2);
  a->SetAsFloat(3);
  EXPECT_EQ(seen.Info->Evaluate(*set), "31");
  seen.WriteAgain = true;
  // The handler first sees 41, then its own write of 7 is validated in turn and gives 71. The
  // outer assignment must not put its 4 over that 7 when the handler returns.
  a->SetAsFloat(4);
  EXPECT_EQ(a->AsFloat(), 7) << "the record holds what the handler wrote last";
  EXPECT_EQ(seen.Texts, (std::vector<std::string>{"21", "31", "41", "71"}));
  // A refusing handler leaves the record as it was.
  a->OnValidate = {[](void*, TField&) { throw EBaseException("нельзя"); }, nullptr};
  // The error stops the assignment before the record is written, and the field has to stop reading
  // as the refused 9: the formula gives 7 × 10 + 1 again.
  EXPECT_THROW(a->SetAsFloat(9), EBaseException);
  EXPECT_EQ(a->AsFloat(), 7);
  EXPECT_EQ(seen.Info->Evaluate(*set), "71");
}

TEST(LinkedFieldKinds, CalcRecordWritesTheParentColumnWithoutEvents) {
  Ref<TStaticSet> set = MakeRef<TStaticSet>();
  set->CreateField("Total", ftFloat);
  set->CreateField("Label", ftString, 20);
  set->CreateField("A", ftFloat);
  set->CreateField("Name", ftString, 20);
  set->Open();
  set->Append();
  set->FieldByName("A")->SetAsFloat(2.5);
  set->FieldByName("Name")->SetAsString("n");
  // Stored before the calculation, so the update status checked at the end can only come from
  // `CalcRecord`.
  set->Post();
  int changes = 0;
  set->FieldByName("Total")->OnChange = {[](void* d, TField&) { ++*static_cast<int*>(d); },
                                         &changes};
  auto total = MakeRef<TExpressionListLinkedInfo>();
  total->FieldName = "Total";
  total->SetParam("Formula", Variant("A * 4"));
  auto label = MakeRef<TExpressionListLinkedInfo>();
  label->FieldName = "Label";
  label->SetParam("Formula", Variant("Name + '-' + Name"));
  // `CalcRecord` works on this buffer of the current record, and what it writes is then readable
  // through the set's fields.
  TRecordBuffer record = set->CurrentRecord();
  total->CalcRecord(set.get(), record);
  label->CalcRecord(set.get(), record);
  // Without a data set the call does nothing, and the 10 written before stays.
  total->CalcRecord(nullptr, record);
  EXPECT_EQ(set->FieldByName("Total")->AsFloat(), 10);
  EXPECT_EQ(set->FieldByName("Label")->AsString(), "n-n");
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(set->UpdateStatus(), usUnmodified) << "no field events, no edit";
}

//! What a formula's path left in the parent field R: its value (a float's every bit, the sign of
//! a zero included), "null", or the error raised.
std::string Outcome(TStaticSet& set, const std::function<void()>& path) {
  try {
    path();
  } catch (const std::exception& e) {
    // Leaves the edit state without storing anything, so the next path starts from the stored
    // record. R is read after that, so it shows what really remained.
    if (set.State() == dsEdit) set.Cancel();
    TField& r = *set.FieldByName("R");
    return std::string("error: ") + e.what() + (r.IsNull() ? "" : "; R holds " + r.AsString());
  }
  // The calculation path never enters the edit state, so there is nothing to post for it.
  if (set.State() == dsEdit) set.Post();
  TField& r = *set.FieldByName("R");
  if (r.IsNull()) return "null";
  if (r.DataType() != ftFloat) return r.AsString();
  // A double in hexadecimal form takes far fewer than 64 characters, so the conversion cannot run
  // out of room.
  char text[64];
  const double value = r.AsFloat();
  // Hexadecimal digits are exact, so equal texts mean equal values: 2^53 reads "1p+53" and a
  // negative zero "-0p+0". `to_chars` writes no closing zero, hence the string is built from the
  // start and end pointers.
  return std::string(text,
                     std::to_chars(text, text + sizeof text, value, std::chars_format::hex).ptr);
}

TEST(LinkedFieldKinds, OneFormulaGivesOneAnswerOnTheEditAndTheCalculationPaths) {
  // Rounded to 15 digits this is 1.79769313486232e308, slightly more than the largest double,
  // which makes even "A + 0" fail.
  const double kMax = std::numeric_limits<double>::max();
  const double kLeast = std::numeric_limits<double>::denorm_min();
  const double k2p53 = 9007199254740992.0;
  struct Case {
    const char* Formula;
    double A, B;
    // A null pointer means that no value is fixed here; the paths then only have to agree with one
    // another.
    const char* Expected;  // the float parent's value as `Outcome` gives it, or "error"
  };
  const Case cases[] = {
      {"A * B", 1e200, 1e200, "error"},          // +inf
      {"0 - A * B", 1e200, 1e200, "error"},      // -inf
      {"A * B - A * B", 1e200, 1e200, "error"},  // inf - inf: NaN
      {"A + B", kMax, 0, "error"},               // its 15 digits read back beyond the largest
      {"A + B", k2p53, 0, "1p+53"},              // 2^53 exactly
      {"A - B", -k2p53, 0, "-1p+53"},
      {"A + B", k2p53 - 1, 0, "1.fffffffffffffp+52"},
      {"A + B", 123456789012345678.0, 0, nullptr},  // beyond 2^53: its 15 digits
      {"A * B", -1, 0, "-0p+0"},                    // a negative zero stays one
      {"A * B", 1e-300, 1e-10, nullptr},            // a denormal
      {"A + B", kLeast, 0, nullptr},                // the least denormal
      {"A + B", 0.1, 0.2, nullptr},                 // 0.30000000000000004: its 15 digits, 0.3
      {"A / B", 1, 3, nullptr},
      {"A / B", 1, 0, nullptr},  // whatever the division gives, once
  };
  for (const Case& c : cases) {
    // The text parent shows the same formula without a float field's conversion on the way; it is
    // given 60 characters to hold long numbers.
    for (TFieldType parentType : {ftFloat, ftString}) {
      SCOPED_TRACE(std::string(c.Formula) + " over " + std::to_string(c.A) + ", " +
                   std::to_string(c.B) +
                   (parentType == ftFloat ? " into a float" : " into a text"));
      auto info = MakeRef<TExpressionListLinkedInfo>();
      info->FieldName = "R";
      info->SetParam("Formula", Variant(c.Formula));
      Ref<TStaticSet> set = MakeRef<TStaticSet>();
      set->CreateField("R", parentType, parentType == ftString ? 60 : 0);
      set->CreateField("A", ftFloat);
      set->CreateField("B", ftFloat);
      set->Open();
      set->Append();
      set->FieldByName("A")->SetAsFloat(c.A);
      set->FieldByName("B")->SetAsFloat(c.B);
      // A stored record is needed, since the edit paths start with `Edit` and the calculation path
      // works without it.
      set->Post();
      auto clear = [&] {
        // Empties R between the paths, so that a result left by one cannot pass for the result of
        // the next.
        set->Edit();
        set->FieldByName("R")->Clear();
        set->Post();
      };
      // The edit of a record: the change of a trigger field recomputes the parent.
      const std::string edited = Outcome(*set, [&] {
        set->Edit();
        info->FieldChanged(*set, "A");
      });
      // The same where nothing hears the parent: once binding the formula, once written unheard.
      TExpressionListLinkedInfo::TUnheardHooks hooks;
      hooks.TriggersUnder = TLinkedFieldInfo::LinksGeneration();
      clear();
      // The outcome is dropped on purpose: this first call only binds the formula, and an error it
      // raises is caught in `Outcome`. The second call is the one compared.
      Outcome(*set, [&] {
        set->Edit();
        info->FieldChangedUnheard(*set, "A", hooks);
      });
      clear();
      const std::string unheard = Outcome(*set, [&] {
        set->Edit();
        info->FieldChangedUnheard(*set, "A", hooks);
      });
      // The calculation of stored records.
      clear();
      // No `Edit` here: the values go straight into the stored record.
      const std::string calculated =
          Outcome(*set, [&] { info->CalcRecord(set.get(), set->CurrentRecord()); });
      EXPECT_EQ(edited, calculated);
      EXPECT_EQ(unheard, calculated);
      if (c.Expected && std::string(c.Expected) == "error") {
        // A search from the end limited to position 0 tests whether the text starts with "error:
        // ".
        EXPECT_EQ(calculated.rfind("error: ", 0), 0u) << calculated;
        EXPECT_NE(calculated.find("\"R\""), std::string::npos) << "the field is named";
        EXPECT_EQ(calculated.find("R holds"), std::string::npos) << "nothing is stored";
      } else if (c.Expected && parentType == ftFloat) {
        // The hexadecimal form exists for float parents only, so a text parent is compared just
        // between the paths.
        EXPECT_EQ(calculated, c.Expected);
      }
    }
  }
}

TEST(LinkedFieldInfoFactory, KindsByNameAndRegistration) {
  TLinkedFieldInfoFactory factory;
  // The order matters: `Names` is compared entry by entry with this list.
  const char* kinds[] = {"SimpleCopy",
                         "SimpleNullCopy",
                         "Sum",
                         "ActiveSum",
                         "Sub",
                         "ActiveSub",
                         "Multiply",
                         "PercentValue",
                         "PercentValueWithNull",
                         "QuarterMonth",
                         "Expression"};
  ASSERT_EQ(factory.Names().size(), 11u);
  for (size_t i = 0; i < 11; ++i) {
    // Each entry has the form "kind=class"; the part before the equals sign is the kind's name.
    EXPECT_EQ(factory.Names()[i].substr(0, factory.Names()[i].find('=')), kinds[i]);
    // The kind is asked for in capitals to show that names are found without regard to case.
    Ref<TLinkedFieldInfo> info = factory.CreateInfo(Text::UpperCase(kinds[i]));
    ASSERT_TRUE(info) << kinds[i];
    EXPECT_EQ(factory.Names()[i], std::string(kinds[i]) + "=" + info->ClassName());
  }
  EXPECT_EQ(factory.CreateInfo("NoSuchKind"), nullptr);
  // "sum" is the same kind as "Sum", so the new class is ignored without an error and the sum
  // keeps its own.
  factory.RegisterKind("sum", TMultiplyFieldsLinkedInfo::StaticClass());
  EXPECT_EQ(factory.CreateInfo("Sum")->ClassName(), "TSumFieldsLinkedInfo")
      << "registering a kind twice keeps the first class";
  // A class that does not descend from `TLinkedFieldInfo` is refused at registration, not later
  // when a linked field is created.
  EXPECT_THROW(factory.RegisterKind("Bad", TBaseObject::StaticClass()), EBaseException);

  // A further kind shares a class with a standard one: the first class of that name serves.
  const THandlerInfo table[] = {{"Copy2", "\"Копия\"", TSimpleCopyLinkedInfo::StaticClass()},
                                {"Base", "\"Основа\"", TLinkedFieldInfoEx::StaticClass()}};
  // The registered kinds are shared by the whole program, so they are cleared before the counts
  // are checked and again at the end, to leave nothing for other tests.
  Ulinkedfields::ClearRegisteredLinkedFieldKinds();
  // The second argument is the index of the last entry, not a count: 1 registers both entries. The
  // next call registers the first entry once more, which adds nothing.
  Ulinkedfields::RegisterLinkedFieldKinds(table, 1);
  Ulinkedfields::RegisterLinkedFieldKinds(table, 0);
  EXPECT_EQ(Ulinkedfields::RegisteredLinkedFieldKinds().size(), 2u);
  TLinkedFieldInfoFactory withKinds = Ulinkedfields::CreateLinkedFieldInfoFactory();
  // The 11 standard kinds and the 2 registered ones.
  EXPECT_EQ(withKinds.Names().size(), 13u);
  EXPECT_EQ(withKinds.CreateInfo("copy2")->ClassName(), "TSimpleCopyLinkedInfo");
  Ref<TLinkedFieldInfo> ex = withKinds.CreateInfo("Base");
  ASSERT_TRUE(dynamic_cast<TLinkedFieldInfoEx*>(ex.get()));
  Ulinkedfields::ClearRegisteredLinkedFieldKinds();
}

TEST(LinkedFieldInfo, HandlerTableRoutines) {
  const THandlerInfo table[] = {{"Organization", "\"Организация\"", nullptr},
                                {"Cls", "\"Классификатор\"", nullptr},
                                {"X", "", nullptr}};
  // The number is again the last index, so 2 covers all three entries and -1 stands for an empty
  // table. The last argument chooses between names and captions.
  EXPECT_EQ(HandlerInfosToCommaText(table, 2, false), "Organization,Cls,X");
  EXPECT_EQ(HandlerInfosToCommaText(table, 1, true), "\"Организация\",\"Классификатор\"");
  EXPECT_EQ(HandlerInfosToCommaText(table, -1, true), "");
  // The captions are stored with their quotes, which the list form keeps and this lookup strips.
  EXPECT_EQ(HandlerCaptionByName(table, 2, "Cls"), "Классификатор");
  EXPECT_EQ(HandlerCaptionByName(table, 2, "cls"), "") << "names compared with case";
  // An entry with an empty caption gives the same result as a name that is not found.
  EXPECT_EQ(HandlerCaptionByName(table, 2, "X"), "");
  EXPECT_EQ(HandlerNameByIndex(table, 2, 1), "Cls");
  // The last valid index is 2; the one after it raises an error instead of returning an empty
  // name.
  EXPECT_THROW(HandlerNameByIndex(table, 2, 3), EBaseException);
  // Unlike the caption lookup this one ignores case. A name without a pair comes back unchanged,
  // so the caller always has a name to work with.
  EXPECT_EQ(MapNameByCommaText("A=1,B=2", "b"), "2");
  EXPECT_EQ(MapNameByCommaText("A=1,B=2", "C"), "C");
  EXPECT_EQ(MapNameByCommaText("", "C"), "C");
}

TEST(LinkedFieldInfoEx, SetContextKeepsTheHostObject) {
  auto info = MakeRef<TLinkedFieldInfoEx>();
  // No manager is set on a new object.
  EXPECT_FALSE(info->QueryManager);
  auto host = MakeRef<TBaseObject>();
  info->SetContext(Ref<IInterface>(host));
  // The interface pointers are compared, so it must be the very same object and not an equal one.
  EXPECT_EQ(info->Context.get(), static_cast<IInterface*>(host.get()));
}

}  // namespace
