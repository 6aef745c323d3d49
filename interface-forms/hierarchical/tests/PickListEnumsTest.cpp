// Columns of integer fields that show names: planning periods against the year of the record
// (without a database), value names and sets of names of an enumeration of the test database, a
// second grid's column taking the settings, and a source whose end leaves no handler behind.
#include <gtest/gtest.h>

#include "interface-forms/hierarchical/InterfaceErrors.h"
#include "interface-forms/hierarchical/PickListEnums.h"
#include "platform/events/Logging.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

//! A record of a year and a period, with columns over both.
struct PeriodRecord {
  // One posted row of nulls with a column for each field; the tests fill in the year and period
  // themselves.
  PeriodRecord() {
    set = new TStaticSet();
    set->CreateField("YEAR", ftInteger)->SetDisplayLabel("Год бюджета");
    set->CreateField("PERIOD", ftInteger);
    set->OpenEmpty();
    set->Append();
    set->Post();
    columns = new TGridColumns(set);
    columns->Add().SetFieldName("YEAR");
    columns->Add().SetFieldName("PERIOD");
  }
  TGridColumn& Period() const { return *columns->FindByFieldName("PERIOD"); }
  TField* Field(const char* name) const { return set->FieldByName(name); }
  // Editing and posting around the assignment lets the field's change handlers run and leaves the
  // set browsing again.
  void Set(const char* name, const Variant& value) {
    set->Edit();
    Field(name)->SetValue(value);
    set->Post();
  }
  Ref<TStaticSet> set;
  Ref<TGridColumns> columns;
};

class PickListEnumsTest : public testing::Test {
 protected:
  // Periods filled in for the current year depend on the date, so today is fixed as 15 May 2026,
  // written as year, month and day in one number.
  void SetUp() override {
    Upicklistenums::SetToday([] { return 20260515; });
  }
  // Takes the fixed day away, since it would otherwise stay in force for later tests of the
  // program.
  void TearDown() override { Upicklistenums::SetToday({}); }

  //! The enumeration "Буквы" (A, B, C for 1, 2, 3) and one of 33 values, once per program.
  static Ref<TQueryManager> Database() {
    // A static local runs its initialiser once, so the fixed IDs are inserted a single time
    // however many tests ask for the database.
    static Ref<TQueryManager> db = [] {
      Ref<TQueryManager> made = SharedTestDatabase().Connect();
      made->ExecQuery("insert into ENUMS (ID, NAME) values (931, 'Буквы')");
      const char* names[] = {"A", "B", "C"};
      // The values are 1 to 3 and the list positions 0 to 2, so a mix-up of value and position
      // shows.
      for (int i = 0; i < 3; ++i) {
        TSqlParams p;
        p.SetParam("ID", Variant(932 + i));
        p.SetParam("VAL", Variant(i + 1));
        p.SetParam("NAME", Variant(names[i]));
        made->ExecQuery(
            "insert into ENUMVALUES (ID, ENUMREF, VAL, NAME) values (@ID, 931, @VAL, "
            "@NAME)",
            p);
      }
      made->ExecQuery("insert into ENUMS (ID, NAME) values (940, 'Много')");
      // Two values more than the 31 a check list offers.
      for (int i = 0; i < 33; ++i) {
        TSqlParams p;
        p.SetParam("ID", Variant(941 + i));
        p.SetParam("VAL", Variant(i));
        p.SetParam("NAME", Variant("v" + std::to_string(i)));
        made->ExecQuery(
            "insert into ENUMVALUES (ID, ENUMREF, VAL, NAME) values (@ID, 940, @VAL, "
            "@NAME)",
            p);
      }
      return made;
    }();
    return db;
  }
};

std::vector<std::string> Names(const TGridColumn& column) {
  std::vector<std::string> names;
  for (const TGridPickItem& item : column.PickList()) names.push_back(item.Text);
  return names;
}

TEST_F(PickListEnumsTest, PeriodsFollowTheYearOfTheRecord) {
  // Differs from the fixed current year 2026, so cases with Y take the path for another year.
  constexpr int Y = 2027;
  struct Case {
    const char* Title;
    // Adds up what the list offers: 1 the year, 2 the quarters, 4 the months.
    int Flags;
    Variant Year;          // set on the record after the source is made (Null: left empty)
    Variant StoredBefore;  // the period's value before the year is set
    Variant Stored;        // expected value
    const char* Shown;
  };
  // A period is the year times 1000 plus a code: 0 for the year, 100 per quarter, and the month
  // added to its quarter. December 2027 is 2027412. A new year keeps the code, so 2024308 becomes
  // 2027308. An empty period gets the one of today in the current year: May is 2026205, or 2026005
  // when quarters are not offered, and the quarter is 2026200. In another year it gets January, or
  // the year if nothing else is offered.
  const Case cases[] = {
      {"year value", 7, Variant::Null(), Variant(Y * 1000), Variant(Y * 1000), "Год"},
      {"fourth quarter", 7, Variant::Null(), Variant(Y * 1000 + 400), Variant(Y * 1000 + 400),
       "IV квартал"},
      {"December", 7, Variant::Null(), Variant(Y * 1000 + 412), Variant(Y * 1000 + 412), "Декабрь"},
      {"zero shows nothing", 7, Variant::Null(), Variant(0), Variant(0), ""},
      {"August moved to a later year", 7, Variant(Y), Variant(2024308), Variant(Y * 1000 + 308),
       "Август"},
      {"months only, current year, empty", 4, Variant(2026), Variant::Null(), Variant(2026005),
       "Май"},
      {"quarters and months, current year", 6, Variant(2026), Variant::Null(), Variant(2026205),
       "Май"},
      {"quarters only, current year", 2, Variant(2026), Variant::Null(), Variant(2026200),
       "II квартал"},
      {"quarters and months, other year", 6, Variant(Y), Variant::Null(), Variant(Y * 1000 + 101),
       "Январь"},
      {"year only, other year", 1, Variant(Y), Variant::Null(), Variant(Y * 1000), "Год"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    PeriodRecord record;
    // Stored before the source exists, so no handler of the source reacts to it.
    record.Set("PERIOD", c.StoredBefore);
    TPeriodEnums source(record.Period(), nullptr, c.Flags, "YEAR");
    // Set while the source is alive: it is this change that makes it move or fill in the period.
    if (!c.Year.IsNull()) record.Set("YEAR", c.Year);
    EXPECT_EQ(record.Field("PERIOD")->Value(), c.Stored);
    EXPECT_EQ(record.Field("PERIOD")->DisplayText(), c.Shown);
    EXPECT_EQ(record.Period().DisplayText(), c.Shown);
  }
}

TEST_F(PickListEnumsTest, PeriodListsKeepCalendarOrder) {
  PeriodRecord record;
  TPeriodEnums all(record.Period(), nullptr, 7, "YEAR");
  // Each quarter stands before its own three months, which fixes the positions that Pick uses.
  const std::vector<std::string> expected = {
      "Год",      "I квартал",  "Январь",  "Февраль",     "Март",   "II квартал",
      "Апрель",   "Май",        "Июнь",    "III квартал", "Июль",   "Август",
      "Сентябрь", "IV квартал", "Октябрь", "Ноябрь",      "Декабрь"};
  EXPECT_EQ(Names(record.Period()), expected);
  PeriodRecord other;
  // Flags 3 are the year and the quarters, so the months drop out and the quarters move up.
  TPeriodEnums quarters(other.Period(), nullptr, 3, "YEAR");
  EXPECT_EQ(Names(other.Period()), (std::vector<std::string>{"Год", "I квартал", "II квартал",
                                                             "III квартал", "IV квартал"}));
}

TEST_F(PickListEnumsTest, PickingAPeriodNeedsTheYear) {
  PeriodRecord record;
  TPeriodEnums source(record.Period(), nullptr, 7, "YEAR");
  record.Set("PERIOD", Variant(2025101));
  // Clearing the year also empties the period: the 2025101 just stored is gone in the check below.
  record.Set("YEAR", Variant::Null());
  record.set->Edit();
  try {
    // Item 11, counted from 0, is August; the refusal comes from the missing year and not from the
    // position.
    record.Period().Pick(11);
    FAIL() << "picked without a year";
  } catch (const EInterfaceError& e) {
    // The message shows the label of the year field, not its name.
    EXPECT_STREQ(e.what(), "Необходимо ввести значение в поле \"Год бюджета\"");
  }
  EXPECT_TRUE(record.Field("PERIOD")->IsNull());
  // Drops the edit opened for the refused pick, so the next Set starts from a browsing set.
  record.set->Cancel();

  record.Set("YEAR", Variant(2025));
  record.Period().Pick(11);  // "Август"
  EXPECT_EQ(record.Field("PERIOD")->AsInteger(), 2025308);
  // Pick puts the set into edit mode by itself and leaves posting to the caller.
  EXPECT_EQ(record.set->State(), dsEdit);
  record.set->Post();
  // A typed name does the same as picking its item: the first quarter gives 2025 * 1000 + 100.
  record.Period().SetEditText("I квартал");
  EXPECT_EQ(record.Field("PERIOD")->AsInteger(), 2025100);
  record.Period().SetEditText("Лето");
  // A text that is not in the list leaves the stored period alone.
  EXPECT_EQ(record.Field("PERIOD")->AsInteger(), 2025100);
}

TEST_F(PickListEnumsTest, APeriodWithoutItsYearFieldIsNotMade) {
  PeriodRecord record;
  try {
    TPeriodEnums source(record.Period(), nullptr, 7, "BUDGETYEAR");
    FAIL() << "made without the year field";
  } catch (const EInterfaceError& e) {
    EXPECT_STREQ(e.what(), "TPeriodEnums.Create: не найдено поле BUDGETYEAR");
  }
  // No destructor runs for an object whose constructor threw, so a handler set before the refusal
  // would stay behind and point to an object that does not exist.
  EXPECT_FALSE(record.Period().OnPick);
  EXPECT_FALSE(record.Field("PERIOD")->OnGetText());
}

//! A record with one integer field and its column.
struct ValueRecord {
  explicit ValueRecord(const Variant& value) {
    set = new TStaticSet();
    set->CreateField("FLAGS", ftInteger);
    set->OpenEmpty();
    set->Append();
    set->FieldByName("FLAGS")->SetValue(value);
    set->Post();
    columns = new TGridColumns(set);
    columns->Add().SetFieldName("FLAGS");
  }
  TGridColumn& Column() const { return columns->Items(0); }
  TField* Field() const { return set->FieldByName("FLAGS"); }
  Ref<TStaticSet> set;
  Ref<TGridColumns> columns;
};

TEST_F(PickListEnumsTest, ACheckListStoresTheBitsOfItsNames) {
  struct Case {
    const char* Title;
    Variant Before;
    const char* Typed;  // nullptr: nothing typed
    Variant Stored;
    const char* Shown;
  };
  // A, B and C stand for 1, 2 and 4. "A; C" is 1 + 4 = 5, and "  C ;B" is 6, shown in list order
  // as "B; C". Typed text replaces the whole value, so 7 becomes 1 for "A; X". Of 10 = 8 + 2 just
  // B is shown, and the stored number keeps its extra bit.
  const Case cases[] = {
      {"two names typed", Variant::Null(), "A; C", Variant(5), "A; C"},
      {"blanks around the names", Variant(0), "  C ;B", Variant(6), "B; C"},
      {"an unknown name is ignored", Variant(7), "A; X", Variant(1), "A"},
      {"zero shows nothing", Variant(0), nullptr, Variant(0), ""},
      {"a negative value shows nothing", Variant(-1), nullptr, Variant(-1), ""},
      {"bits beyond the items are not shown", Variant(8 | 2), nullptr, Variant(10), "B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    ValueRecord record(c.Before);
    // The enumeration is named "Буквы" in the database; it is found regardless of letter case.
    TCheckPickListEnums source(Database(), nullptr, "буквы", record.Column());
    EXPECT_EQ(Names(record.Column()), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(record.Column().HasEditStyle(gesPickList | gesMultiSelect));
    if (c.Typed) {
      record.Column().SetEditText(c.Typed);
      // Typing leaves the set in edit mode; in the cases without typing there is nothing to post.
      record.set->Post();
    }
    EXPECT_EQ(record.Field()->Value(), c.Stored);
    EXPECT_EQ(record.Column().DisplayText(), c.Shown);
  }
}

TEST_F(PickListEnumsTest, CheckMarksSetAndClearBits) {
  // 5 has bits 0 and 2 set, so A and C start with a mark.
  ValueRecord record(Variant(5));
  TCheckPickListEnums source(Database(), nullptr, "Буквы", record.Column());
  EXPECT_TRUE(record.Column().ItemChosen(0));
  EXPECT_FALSE(record.Column().ItemChosen(1));
  EXPECT_TRUE(record.Column().ItemChosen(2));
  // Each mark changes the stored number at once: 5 becomes 7 with B, and then 6 when A is taken
  // away.
  EXPECT_TRUE(record.Column().ChooseItem(1, true));
  EXPECT_EQ(record.set->State(), dsEdit);
  EXPECT_TRUE(record.Column().ChooseItem(0, false));
  record.set->Post();
  EXPECT_EQ(record.Field()->AsInteger(), 6);
  EXPECT_EQ(record.Field()->DisplayText(), "B; C");
  // Closing the list changes nothing.
  record.Column().Pick(0);
  EXPECT_EQ(record.Field()->AsInteger(), 6);
}

TEST_F(PickListEnumsTest, ACheckListOffersAtMostThirtyOneValues) {
  std::vector<std::string> lines;
  // The sink keeps a reference to lines, so the previous sink is put back before the test ends.
  Ulogitf::TLogSink previous =
      Ulogitf::SetLogSink([&](const std::string& line) { lines.push_back(line); });
  // Bits 31 and 0 are set, which makes the number negative as a 32-bit integer.
  ValueRecord record(Variant(static_cast<int>(0x80000001u)));
  {
    TCheckPickListEnums source(Database(), nullptr, "Много", record.Column());
    // Bits 0 to 30 fit a positive 32-bit number, so of v0 to v32 the last two are left out.
    EXPECT_EQ(record.Column().PickList().size(), 31u);
    EXPECT_EQ(record.Column().PickList().back().Text, "v30");
    // Bit 31 is never shown; the value is negative, which shows nothing.
    EXPECT_EQ(record.Field()->DisplayText(), "");
    // A position beyond the list answers "not chosen", although that bit is set in the value.
    EXPECT_FALSE(record.Column().ItemChosen(31));
  }
  Ulogitf::SetLogSink(previous);
  int naming = 0;
  // The comparison adds 0 or 1, so this counts the log lines that name the column; shortening the
  // list is reported once.
  for (const std::string& line : lines) naming += line.find("Колонка FLAGS") != std::string::npos;
  EXPECT_EQ(naming, 1);
}

TEST_F(PickListEnumsTest, APickListShowsAndTakesNames) {
  struct Case {
    const char* Title;
    Variant Before;
    const char* Typed;
    int Picked;  // -1: nothing picked
    Variant Stored;
    const char* Shown;
  };
  // What is stored is the value of the item, not its position: picking item 1 stores 2. A number
  // no item has, such as 9, stays stored and shows nothing, and the unknown text "D" leaves the
  // old value.
  const Case cases[] = {
      {"a value of an item", Variant(2), nullptr, -1, Variant(2), "B"},
      {"a value no item has", Variant(9), nullptr, -1, Variant(9), ""},
      {"null", Variant::Null(), nullptr, -1, Variant::Null(), ""},
      {"a typed name", Variant(1), "C", -1, Variant(3), "C"},
      {"a typed text no item has", Variant(1), "D", -1, Variant(1), "A"},
      {"a picked item", Variant::Null(), nullptr, 1, Variant(2), "B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    ValueRecord record(c.Before);
    TPickListEnums source(Database(), nullptr, "Буквы", record.Column());
    if (c.Typed) record.Column().SetEditText(c.Typed);
    if (c.Picked >= 0) record.Column().Pick(c.Picked);
    // Cases that neither type nor pick leave the set browsing, where there is no edit to post.
    if (record.set->State() != dsBrowse) record.set->Post();
    EXPECT_EQ(record.Field()->Value(), c.Stored);
    EXPECT_EQ(record.Column().DisplayText(), c.Shown);
  }
}

TEST_F(PickListEnumsTest, AnotherGridsColumnTakesTheSettings) {
  ValueRecord record(Variant(3));
  Ref<TGridColumns> second(new TGridColumns(record.set));
  second->Add().SetFieldName("FLAGS");
  {
    // The source looks up the column of the same field in the second set of columns and gives it
    // the same list, style and handlers.
    TPickListEnums source(Database(), second.get(), "Буквы", record.Column());
    TGridColumn& own = second->Items(0);
    EXPECT_EQ(Names(own), Names(record.Column()));
    EXPECT_TRUE(own.HasEditStyle(gesPickList));
    // Typed in the second grid's column, and it reaches the field both grids share.
    own.SetEditText("A");
    record.set->Post();
    EXPECT_EQ(record.Field()->AsInteger(), 1);
    EXPECT_EQ(own.DisplayText(), "A");
  }
  // The end of the source takes its handlers off the second grid's column too.
  EXPECT_FALSE(second->Items(0).OnPick);
  EXPECT_FALSE(second->Items(0).OnSetText);
}

TEST_F(PickListEnumsTest, AnEndedSourceLeavesNoHandler) {
  PeriodRecord record;
  record.Set("PERIOD", Variant(2024308));
  // A handler the year had before stays its own.
  int before = 0;
  // The handler is a function with a data pointer to before, so each change of the year counts
  // one.
  record.Field("YEAR")->OnChange = {[](void* d, TField&) { ++*static_cast<int*>(d); }, &before};
  {
    TPeriodEnums source(record.Period(), nullptr, 7, "YEAR");
    EXPECT_TRUE(record.Period().OnPick);
    EXPECT_EQ(record.Field("PERIOD")->DisplayText(), "Август");
  }
  TGridColumn& column = record.Period();
  EXPECT_FALSE(column.OnPick);
  EXPECT_FALSE(column.OnSetText);
  EXPECT_FALSE(column.OnGetItemChosen);
  EXPECT_FALSE(column.OnChooseItem);
  EXPECT_FALSE(record.Field("PERIOD")->OnGetText());
  // Without the source's text handler the field shows its plain number.
  EXPECT_EQ(record.Field("PERIOD")->DisplayText(), "2024308");
  // A later edit of the year runs none of the source's handlers, and the year's own again.
  record.Set("YEAR", Variant(2030));
  // With the source alive this change of year would have given 2030308.
  EXPECT_EQ(record.Field("PERIOD")->AsInteger(), 2024308);
  // One change, one call: the year's earlier handler is back in its place and has not been
  // doubled.
  EXPECT_EQ(before, 1);
  // A source made after a column handler of someone else's took the slot leaves that one.
  ValueRecord other(Variant(1));
  // Held by pointer so that the source can be ended in the middle of the test.
  auto source = std::make_unique<TPickListEnums>(Database(), nullptr, "Буквы", other.Column());
  int picked = 0;
  // Takes the slot over from the source, which must then notice at its end that the handler there
  // is no longer its own.
  other.Column().OnPick = [&picked](TGridColumn&, int) { ++picked; };
  source.reset();
  // Fatal, because the next line calls the handler through Pick.
  ASSERT_TRUE(other.Column().OnPick);
  other.Column().Pick(0);
  EXPECT_EQ(picked, 1);
}

}  // namespace
