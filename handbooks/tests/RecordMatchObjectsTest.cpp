// The record-match objects and the entity-list filter over one in-memory reference book.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "handbooks/RecordMatchObjects.h"
#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/core/Text.h"
#include "platform/dataset/Hooks.h"
#include "platform/dataset/Parsers.h"

namespace {

// Used both for a missing Sum and for a record without a document state or dates.
const Variant kNull = Variant::Null();

//! One row of the reference book: ID, Name, Sum, DocStateRef, AcceptDate, RejectDate.
struct TRow {
  // Sum and the three state columns are Variants because a null in them is a case of its own for
  // the tests; ID is a plain number by which the results are named.
  int ID;
  const char* Name;
  Variant Sum;
  Variant DocState;
  Variant Accept;
  Variant Reject;
};

//! A reference book with document-state columns and the record-object column.
Ref<TStaticSet> Book(const std::vector<TRow>& rows, bool stateColumns = true) {
  // The columns must exist before the set is opened, and the rows come after it. "$EntityIndex" is
  // created but not filled here; GiveObjects does that where a test needs it.
  Ref<TStaticSet> set = MakeRef<TStaticSet>();
  set->CreateField("ID", ftInteger);
  set->CreateField("Name", ftString, 50);
  set->CreateField("Sum", ftFloat);
  // Without these columns the state values of the rows are ignored, which gives a reference book
  // that keeps no states.
  if (stateColumns) {
    set->CreateField("DocStateRef", ftInteger);
    set->CreateField("AcceptDate", ftDateTime);
    set->CreateField("RejectDate", ftDateTime);
  }
  set->CreateField("$EntityIndex", ftInterface);
  set->Open();
  for (const TRow& row : rows) {
    set->Append();
    set->FieldByName("ID")->SetAsInteger(row.ID);
    set->FieldByName("Name")->SetAsString(row.Name);
    set->FieldByName("Sum")->SetValue(row.Sum);
    if (stateColumns) {
      set->FieldByName("DocStateRef")->SetValue(row.DocState);
      set->FieldByName("AcceptDate")->SetValue(row.Accept);
      set->FieldByName("RejectDate")->SetValue(row.Reject);
    }
    set->Post();
  }
  return set;
}

//! The IDs of the records a match object lets through, in layout order.
std::vector<int> Passing(TStaticSet& set, IRecordMatchObject& match) {
  // Goes over the record buffers of the relation and not over the cursor, so the set's position
  // does not move and the match object alone decides.
  std::vector<int> ids;
  const TSector* id = set.Relation().SectorByName("ID");
  for (TRecordBuffer record : set.Relation().Records())
    if (match.Matches(record)) ids.push_back(static_cast<int>(id->GetBufInteger(record)));
  return ids;
}

//! The IDs of the visible records.
std::vector<int> Visible(TStaticSet& set) {
  // Goes over the cursor, unlike Passing, so the filter in force decides. The set is left at its
  // end.
  std::vector<int> ids;
  for (set.First(); !set.Eof(); set.Next()) ids.push_back(set.FieldByName("ID")->AsInteger());
  return ids;
}

TEST(RecordMatchObjectsTest, ValuesAreEqualByTextAcrossTypesAndWithinATolerance) {
  // Numbers are equal up to a difference of 1e-11, the bound included: 1e-12 passes and 1e-9 does
  // not. A number and a text are compared as texts, so 1 equals "1" but not "01". Null reads as an
  // empty text and is therefore not equal to 0.
  struct {
    Variant A, B;
    bool Equal;
  } cases[] = {
      {Variant(1.0), Variant(1.0 + 1e-12), true},
      {Variant(1e-11), Variant(0.0), true},  // the bound itself
      {Variant(1.0), Variant(1.0 + 1e-9), false},
      {Variant(1), Variant(std::string("1")), true},
      {Variant(1), Variant(std::string("01")), false},
      {kNull, Variant(std::string()), true},
      {kNull, kNull, true},
      {kNull, Variant(0), false},
      {Variant(std::string("Книга")), Variant(std::string("Книга")), true},
      {Variant(std::string("Книга")), Variant(std::string("Журнал")), false},
      {Variant(5), Variant(6), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Uhandbookmatch::ValuesEqual(c.A, c.B), c.Equal)
        << c.A.AsString() << " / " << c.B.AsString();
}

TEST(RecordMatchObjectsTest, DataFieldsMatchEveryExpectedColumn) {
  Ref<TStaticSet> set = Book({{1, "А", 10.0, kNull, kNull, kNull},
                              {2, "Б", 10.0, kNull, kNull, kNull},
                              {3, "А", 20.0, kNull, kNull, kNull}});
  TRecordMatchObjectByDataFields byName(set, {{"Name", Variant(std::string("А"))}});
  EXPECT_EQ(Passing(*set, byName), (std::vector<int>{1, 3}));
  // Conditions add up: "А" leaves 1 and 3, and Sum = 20 then leaves 3. The expected sum is given
  // as text to show that the comparison does not depend on the column's type.
  TRecordMatchObjectByDataFields both(
      set, {{"Name", Variant(std::string("А"))}, {"Sum", Variant(std::string("20"))}});
  EXPECT_EQ(Passing(*set, both), (std::vector<int>{3}));
  // With no conditions there is nothing to fail, so an empty list lets the three records through.
  TRecordMatchObjectByDataFields none(set, {});
  EXPECT_EQ(Passing(*set, none), (std::vector<int>{1, 2, 3}));
  // An unknown column is refused at construction, before any record is tested.
  EXPECT_ANY_THROW(TRecordMatchObjectByDataFields(set, {{"Нет", Variant(1)}}));
}

TEST(RecordMatchObjectsTest, StateModesLetThroughTheirRecords) {
  const Variant day(TDateTime{45000});
  // 1 no state, 2 pending, 3 accepted, 4 rejected, 5 accepted and rejected (counts accepted).
  Ref<TStaticSet> set = Book({{1, "", kNull, kNull, kNull, kNull},
                              {2, "", kNull, Variant(7), kNull, kNull},
                              {3, "", kNull, Variant(7), day, kNull},
                              {4, "", kNull, Variant(7), kNull, day},
                              {5, "", kNull, Variant(7), day, day}});
  // The mode is a sum of flags: 1 adds pending, 2 accepted, 4 rejected; a record with no state
  // passes in each mode listed. Mode 6 = 2 + 4 gives 1, 3, 4, 5. Record 5 has both dates and
  // counts as accepted, so mode 4 gives 1 and 4 without it.
  struct {
    int Mode;
    std::vector<int> Passing;
  } cases[] = {
      {0, {1}},    {1, {1, 2}},       {2, {1, 3, 5}},       {3, {1, 2, 3, 5}},
      {4, {1, 4}}, {6, {1, 3, 4, 5}}, {7, {1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    TRecordMatchObjectByState state(set, c.Mode);
    EXPECT_EQ(Passing(*set, state), c.Passing) << "mode " << c.Mode;
  }
  // With no state columns the record is treated as stateless and passes even in mode 0, the
  // narrowest one.
  Ref<TStaticSet> plain = Book({{1, "", kNull, kNull, kNull, kNull}}, false);
  TRecordMatchObjectByState any(plain, 0);
  EXPECT_EQ(Passing(*plain, any), (std::vector<int>{1}));
}

TEST(RecordMatchObjectsTest, AFilterMatchesWhereItsValueIsOne) {
  Ref<TStaticSet> set = Book({{1, "Книга", 2.0, kNull, kNull, kNull},
                              {2, "Журнал", kNull, kNull, kNull, kNull},
                              {3, "Книга", 7.5, kNull, kNull, kNull}});
  // The filter's value must equal 1, which is what a true comparison gives. For "ID - 1" the three
  // records give 0, 1 and 2, so the second alone matches. Record 2 answers both to "Sum is null"
  // and to "Sum = 0".
  struct {
    const char* Filter;
    std::vector<int> Passing;
  } cases[] = {
      {"Sum > 5", {3}},
      {"Name = 'Книга'", {1, 3}},
      {"Sum is null", {2}},
      {"Sum = 0", {2}},  // a null number reads as 0
      {"(Name = 'Книга') and not (Sum > 5)", {1}},
      {"(Sum = 2) or (ID = 2)", {1, 2}},
      {"Sum", {}},  // 2 and 7.5 are true but not 1
      {"ID - 1", {2}},
  };
  for (const auto& c : cases) {
    TRecordMatchObjectByFilter filter(set, c.Filter);
    EXPECT_EQ(Passing(*set, filter), c.Passing) << c.Filter;
  }
  // An unknown name and an unclosed bracket are both reported at construction, so a filter that
  // was built can be applied to the records.
  EXPECT_THROW(TRecordMatchObjectByFilter(set, "Нет = 1"), Parsers::EExpressionError);
  EXPECT_THROW(TRecordMatchObjectByFilter(set, "(ID = 1"), Parsers::EExpressionError);
}

// Every record gets an object in "$EntityIndex"; `objects` receives them in record order.
void GiveObjects(TStaticSet& set, std::vector<Ref<IInterface>>& objects) {
  // Written straight into the record buffers, with no editing or posting. The objects share the
  // text "x" and differ only in identity, so a filter that compared them by content would let
  // every record through.
  const TSector* column = set.Relation().SectorByName("$EntityIndex");
  for (TRecordBuffer record : set.Relation().Records()) {
    objects.push_back(Ref<IInterface>(MakeRef<TStringValue>("x")));
    column->SetBufInterface(record, objects.back());
  }
}

TEST(RecordMatchObjectsTest, AnEntityListFilterShowsItsRecordsAndRestoresTheView) {
  Ref<TStaticSet> set = Book({{1, "А", 1.0, kNull, kNull, kNull},
                              {2, "Б", 2.0, kNull, kNull, kNull},
                              {3, "В", 3.0, kNull, kNull, kNull},
                              {4, "Г", 4.0, kNull, kNull, kNull}});
  std::vector<Ref<IInterface>> objects;
  GiveObjects(*set, objects);
  Ref<TArrayList> chosen = MakeRef<TArrayList>();
  // Indexes count from 0 in record order, so 1 and 3 stand for the IDs 2 and 4.
  chosen->Add(objects[1]);
  chosen->Add(objects[3]);
  {
    // The narrowing lasts as long as this object: its constructor applies it and its destructor
    // gives back the earlier view. The inner block sets the moment of the end.
    TFilterLayerForEntityList filter(set, chosen);
    EXPECT_EQ(Visible(*set), (std::vector<int>{2, 4}));
  }
  EXPECT_FALSE(set->Filtered());
  EXPECT_EQ(Visible(*set), (std::vector<int>{1, 2, 3, 4}));

  // A set already filtered by a handler and a text keeps their decisions.
  set->SetOnFilterRecord(
      {[](void*, TStaticSet& s, bool& accept) { accept = s.FieldByName("ID")->AsInteger() != 4; },
       nullptr});
  // Three conditions meet below: the list gives 2 and 4, the text "ID > 1" keeps both, and the
  // handler refuses 4, so 2 is left. Afterwards the handler and the text alone give 2 and 3.
  set->SetFilter("ID > 1");
  set->SetFiltered(true);
  {
    TFilterLayerForEntityList filter(set, chosen);
    EXPECT_EQ(Visible(*set), (std::vector<int>{2}));
  }
  EXPECT_TRUE(set->Filtered());
  EXPECT_EQ(set->Filter(), "ID > 1");
  EXPECT_EQ(Visible(*set), (std::vector<int>{2, 3}));
}

TEST(RecordMatchObjectsTest, AnEntityListFilterNeedsTheRecordObjectColumn) {
  Ref<TStaticSet> set = MakeRef<TStaticSet>();
  set->CreateField("ID", ftInteger);
  set->Open();
  // The text is set but filtering stays off, so the checks at the end can tell whether the failed
  // construction changed either of them.
  set->SetFilter("ID > 0");
  try {
    // A constructor that throws gets no destructor call, so nothing would restore the set later.
    // The column has to be looked up before the filter of the set is changed.
    TFilterLayerForEntityList filter(set, MakeRef<TArrayList>());
    FAIL() << "no error";
  } catch (const EBaseException& e) {
    EXPECT_EQ(std::string(e.what()),
              "TFilterLayerForEntityList: Невозможно отфильтровать слой по списку записей: не "
              "найдено системное поле $EntityIndex");
  }
  EXPECT_EQ(set->Filter(), "ID > 0");
  EXPECT_FALSE(set->Filtered());
}

//! The owner of a record filter that refuses ID 3 and goes before the narrowing does.
struct TThreeRefused {
  static void Accept(void* owner, TStaticSet& set, bool& accept) {
    // The hook passes the owner as a bare pointer that is read at each call, so the owner must be
    // alive whenever the filter runs.
    accept = set.FieldByName("ID")->AsInteger() != static_cast<TThreeRefused*>(owner)->Refused;
  }
  int Refused = 3;
  // Ties the connection to the owner's life: destroying the owner ends the filter. As the last
  // member it is destroyed first.
  THookHandle Hook;
};

TEST(RecordMatchObjectsTest, AnEntityListFilterOutlivingTheFilterItCoversCallsItNoMore) {
  Ref<TStaticSet> set = Book({{1, "А", 1.0, kNull, kNull, kNull},
                              {2, "Б", 2.0, kNull, kNull, kNull},
                              {3, "В", 3.0, kNull, kNull, kNull}});
  std::vector<Ref<IInterface>> objects;
  GiveObjects(*set, objects);
  Ref<TArrayList> chosen = MakeRef<TArrayList>();
  chosen->Add(objects[1]);
  chosen->Add(objects[2]);
  // Held by pointer so that the test can end the owner at a chosen moment, while the narrowing is
  // still in force.
  auto own = std::make_unique<TThreeRefused>();
  own->Hook = Udatasethooks::ConnectFilterRecord(*set, {&TThreeRefused::Accept, own.get()});
  set->SetFiltered(true);
  {
    TFilterLayerForEntityList narrowing(set, chosen);
    // The list holds 2 and 3, and the covered filter still refuses 3.
    EXPECT_EQ(Visible(*set), (std::vector<int>{2}));
    own.reset();  // the set's own filter ends while the narrowing covers it
    // Makes the set judge its records again. The owner's memory is already freed, so a call to the
    // covered filter here would read a dead object; the list alone now decides and 3 appears.
    set->Refilter();
    EXPECT_EQ(Visible(*set), (std::vector<int>{2, 3}));
  }
  // The narrowing found a filter when it began, but must not put it back at its end, since that
  // filter's owner is gone. The set is left with no record filter, and the three records are
  // visible.
  EXPECT_FALSE(set->HasRecordFilter()) << "the filter that ended came back";
  set->Refilter();
  EXPECT_EQ(Visible(*set), (std::vector<int>{1, 2, 3}));
}

}  // namespace
