// Totals layers over layers described in a test database: the merge rule of the sums, shaping the
// totals layer, the total rows for every combination of kinds, grid filter and grid grouping
// rows (against a hand-written aggregation of the same rows), the restorations when the merge
// fails, and keeping the totals up to date when one record changes or its change is cancelled.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>

#include "layer-controllers/LayerTotals.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/testing/ShrinkSteps.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/CoolTree.h"
#include "platform/sql/testing/MetadataBuilder.h"

namespace {

// The cast names the ILayer base on the way to IInterface, so the controllers receive the layer
// through that interface.
Ref<IInterface> Itf(const Ref<TLayer>& layer) {
  return Ref<IInterface>(static_cast<ILayer*>(layer.get()));
}

//! One row of the main layer: kind (the grid filter selects kind 1), the sums A and B (B is
//! always null), C (a money field that is not summed) and whether it is a grouping header.
struct TRow {
  int Kind;
  // nullopt leaves the field null; the hand-written sums count it as 0.
  std::optional<double> A;
  double C = 0;
  bool Header = false;
};

// The expected numbers of many tests come from here: A sums to 10 + 2.5 + 7 + 100 = 119.5 over all
// rows and to 10 + 2.5 = 12.5 over kind 1, which has three rows, one of them null. Fill numbers
// the rows from 1, so ID 6 is the row with 100. A change here has to be carried into those
// literals.
const std::vector<TRow> kRows = {
    {1, 10}, {1, 2.5}, {2, 7}, {2, std::nullopt}, {1, std::nullopt}, {3, 100},
};

//! What a header record of grid grouping holds in "_AutoGroupData", and an ordinary record.
const int32_t kHeaderNode = Ucooltree::Set_Data((1 << 20) + 0x40001, Ucooltree::npFictive, 1);
const int32_t kMemberNode = (1 << 20) + 0x40003;

// Base of the tests below. A test builds a main and a totals layer, fills the main one, and calls
// Prepare before Calc, since Prepare gives the totals layer its fields and the "_total_type" key
// that Calc fills. Recalc then adjusts the rows Calc left.
class LayerTotalsTest : public TLayersManagerFixture {
 protected:
  // One counter serves every base name, so two layers made by one process never share an alias:
  // the first call gives "Тест.Итоги.Основной.1", the next one "Тест.Итоги.Итоги.2".
  static std::string UniqueAlias(const std::string& base) {
    static int counter = 0;
    return base + "." + std::to_string(++counter);
  }

  //! A layer of the test database over the description of `id`, opened with no rows.
  Ref<TLayer> OpenDescribedLayer(int id, const std::function<void(ILayerDescription&)>& edit = {}) {
    Ref<TLayerDescription> description = MakeRef<TLayerDescription>();
    description->SetQueryManager(Database);
    description->Open(id);
    // The hook runs after the description is loaded and before the layer is made from it, so the
    // layer is built over the edited description while the metadata tables stay as they were.
    if (edit) edit(*description);
    Ref<TLayer> layer = TLayer::Create(Ref<ILayerDescription>(description), 0, 0);
    // Static, so one generator object, made with the Database of the first call, serves every
    // layer opened here and outlives them; the layers get it through a raw pointer turned into an
    // interface.
    static Ref<TDatabaseGenerators> generators = MakeRef<TDatabaseGenerators>(Database);
    layer->Customizer()->SetHostObject(Ref<IInterface>(static_cast<IGEN*>(generators.get())));
    layer->OpenEmpty();
    return layer;
  }

  // FindByName moves the description's data to the field, and the edit and post that follow work
  // on that current record. The field must therefore exist in the description: the outcome of the
  // search is not looked at.
  static void SetAggregate(ILayerDescription& description, const std::string& field,
                           const std::string& function) {
    Ref<ILayerFieldsDescription> fields = description.GetFieldsDescription();
    fields->FindByName(field);
    fields->Data()->Edit();
    fields->SetAggregateFunc(function);
    fields->Data()->Post();
  }

  //! The main layer: ID, Kind, A and B summed ("Sum" and "sum"), C of type 4 totalled by
  //! "max", D an integer with "sum", and "_AutoGroupData" when `grouping`.
  Ref<TLayer> MainLayer(bool grouping) {
    const int id = Builder->AddLayer(UniqueAlias("Тест.Итоги.Основной"), "Основной");
    Builder->AddField(id, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(id, FieldSpec("Kind", "INTFIELD00", 1, 2));
    Builder->AddField(id, FieldSpec("A", "FLOATFIELD00", 4, 2));
    Builder->AddField(id, FieldSpec("B", "FLOATFIELD01", 4, 2));
    Builder->AddField(id, FieldSpec("C", "FLOATFIELD02", 4, 2));
    Builder->AddField(id, FieldSpec("D", "INTFIELD01", 1, 2));
    if (grouping) Builder->AddField(id, FieldSpec("_AutoGroupData", "INTFIELD02", 1, 2));
    // The four settings tell the cases of the sum rule apart. A and B are type 4 with "Sum" and
    // "sum", so the case of the word must not matter; C has the type but another function; D has
    // the function but type 1. Only A and B may end up in the sums.
    return OpenDescribedLayer(id, [](ILayerDescription& description) {
      SetAggregate(description, "A", "Sum");
      SetAggregate(description, "B", "sum");
      SetAggregate(description, "C", "max");
      SetAggregate(description, "D", "sum");
    });
  }

  //! A layer of its own description that becomes the totals layer.
  Ref<TLayer> TotalsLayer() {
    const int id = Builder->AddLayer(UniqueAlias("Тест.Итоги.Итоги"), "Итоги");
    Builder->AddField(id, FieldSpec("ID", "ID", 1, 0));
    // Prepare is expected to drop this field, which is how a test sees that the totals layer's own
    // fields are replaced.
    Builder->AddField(id, FieldSpec("Note", "STRFIELD00", 3, 2));
    return OpenDescribedLayer(id);
  }

  static void Fill(TLayer& layer, const std::vector<TRow>& rows) {
    TStaticSet& data = *layer.GetData();
    // Keys follow the order of the rows and count header rows too, so a test can locate a row by
    // its position in the list.
    int next = 1;
    for (const TRow& row : rows) {
      data.Append();
      data.FieldByName("ID")->SetAsInteger(next++);
      data.FieldByName("Kind")->SetAsInteger(row.Kind);
      if (row.A) {
        data.FieldByName("A")->SetAsFloat(*row.A);
      } else {
        data.FieldByName("A")->Clear();
      }
      data.FieldByName("B")->Clear();
      data.FieldByName("C")->SetAsFloat(row.C);
      // Only layers made with grouping have this field; for the others FindField gives null and
      // the step is skipped.
      if (TField* node = data.FindField("_AutoGroupData"))
        node->SetAsInteger(row.Header ? kHeaderNode : kMemberNode);
      data.Post();
    }
    // Committing makes the filled rows the unchanged state. The change log then holds only what a
    // test edits afterwards, and Recalc can tell the previous values from the posted ones.
    layer.CommitUpdates();
  }

  // Only the parameters listed are set, so leaving one out is how a test reaches the error for a
  // missing required parameter.
  static void Run(IController& controller, const std::vector<std::pair<std::string, Variant>>& in) {
    Ref<IParamValues> params = TParamValues::Create({});
    for (const auto& [name, value] : in) params->Set_Value(name, value);
    controller.Perform(params);
  }

  void Prepare(const Ref<TLayer>& main, const Ref<TLayer>& totals) {
    TPrepareTotalsLayer prepare;
    Run(prepare, {{"Слой", Itf(main)}, {"СлойИтогов", Itf(totals)}});
  }

  // `kinds` is a bit mask: 1 asks for the row over all records, 2 for the row over the records the
  // grid filter shows, 3 for both. The second row appears only while filtering is on and the
  // filter text is not empty.
  void Calc(const Ref<TLayer>& main, const Ref<TLayer>& totals, int kinds) {
    TCalcTotalsByLayer calc;
    Run(calc, {{"Слой", Itf(main)}, {"СлойИтогов", Itf(totals)}, {"ТипыИтогов", kinds}});
  }

  // Works on the current record of the main layer, so the cursor must still be on the changed
  // record. For a post it is called after Post; for a cancel it is called before RevertRecord,
  // while the posted values that have to be taken back are still there.
  void Recalc(const Ref<TLayer>& main, const Ref<TLayer>& totals, bool cancel) {
    TRecalcTotalsByLayerOnPost recalc;
    Run(recalc, {{"Слой", Itf(main)}, {"СлойИтогов", Itf(totals)}, {"ОменаИзменений", cancel}});
  }

  //! "_total_type" → "A|B|C" of the totals rows ("null" for a null value).
  static std::map<int, std::string> Totals(TLayer& totals) {
    std::map<int, std::string> rows;
    TStaticSet& data = *totals.GetData();
    // A field that does not exist gives "-", which keeps it apart from a null value. Numbers are
    // printed by std::to_string with six decimals, as in Sums, so the texts can be compared
    // directly.
    auto text = [&](const char* name) {
      TField* field = data.FindField(name);
      if (!field) return std::string("-");
      return field->IsNull() ? std::string("null") : std::to_string(field->AsFloat());
    };
    for (data.First(); !data.Eof(); data.Next())
      rows[data.FieldByName(Ulayertotals::kTotalTypeField)->AsInteger()] =
          text("A") + "|" + text("B") + "|" + text("C");
    return rows;
  }

  // B is null in every filled row and still totals to 0, not to null, hence the fixed 0.0. C is
  // not summed, so its total stays null unless a test says otherwise.
  static std::string Sums(double a, const std::string& c = "null") {
    return std::to_string(a) + "|" + std::to_string(0.0) + "|" + c;
  }

  static bool Locate(TLayer& layer, int id) { return layer.GetData()->Locate("ID", id); }

  // The post is not committed, so the change log keeps the earlier copy of the record that Recalc
  // needs to work out the difference.
  static void SetA(TLayer& layer, double value) {
    TStaticSet& data = *layer.GetData();
    data.Edit();
    data.FieldByName("A")->SetAsFloat(value);
    data.Post();
  }
};

// ---- The merge rule of the sums
// --------------------------------------------------------------------

TEST_F(LayerTotalsTest, SumRuleNamesTheMoneyFieldsTotalledBySum) {
  Ref<TLayer> main = MainLayer(false);
  std::vector<std::string> summed;
  EXPECT_EQ(
      Ulayertotals::BuildTotalsSumSpec(main->GetDescription()->GetFieldsDescription(), summed),
      "default=false;A=sum(A);B=sum(B)");
  EXPECT_EQ(summed, (std::vector<std::string>{"A", "B"}));

  // `summed` still holds A and B from the first call, so finding it empty below also shows that
  // the function clears the list it is given.
  Ref<TLayer> plain = TotalsLayer();
  EXPECT_EQ(
      Ulayertotals::BuildTotalsSumSpec(plain->GetDescription()->GetFieldsDescription(), summed),
      "default=false");
  EXPECT_TRUE(summed.empty());
}

// ---- Shaping the totals layer -----------------------------------------------------------------

TEST_F(LayerTotalsTest, PreparedTotalsLayerTakesTheMainFieldsAndTheKeyField) {
  Ref<TLayer> main = MainLayer(false);
  Ref<TLayer> totals = TotalsLayer();
  // Every field of the main layer: those its metadata lists and the system fields of its table
  // the load added (numbered down from -1).
  auto namesOf = [](const Ref<ILayerFieldsDescription>& fields, bool storedOnly) {
    // Walks the description itself and so moves its cursor to the end. With `storedOnly`, fields
    // with an ID of 0 or less are left out, which drops the system fields.
    std::vector<std::string> names;
    for (fields->First(); !fields->Eof(); fields->Next())
      if (!storedOnly || fields->ID() > 0) names.push_back(fields->FieldName());
    return names;
  };
  Ref<ILayerFieldsDescription> mainFields = main->GetDescription()->GetFieldsDescription();
  const std::vector<std::string> mainNames = namesOf(mainFields, false);
  // More than the six fields of MainLayer must be there; otherwise no system field was added and
  // the comparison of the full lists would show nothing beyond that of the stored ones.
  ASSERT_GT(mainNames.size(), 6u);
  Prepare(main, totals);

  Ref<ILayerFieldsDescription> fields = totals->GetDescription()->GetFieldsDescription();
  EXPECT_EQ(namesOf(fields, true), (std::vector<std::string>{"ID", "Kind", "A", "B", "C", "D"}));
  EXPECT_EQ(namesOf(fields, false), mainNames);
  // The fields taken over must not remain as unsaved changes of the totals layer's description.
  EXPECT_FALSE(fields->Data()->UpdatesPending());
  TStaticSet& data = *totals->GetData();
  EXPECT_TRUE(data.Active());
  EXPECT_TRUE(data.IsEmpty());
  for (const char* name : {"A", "B", "C", "Kind", Ulayertotals::kTotalTypeField})
    EXPECT_TRUE(data.FindField(name)) << name;
  EXPECT_FALSE(data.FindField("Note")) << "the totals layer's own fields are gone";
  EXPECT_EQ(totals->GetLayerOptions() & 1, 1);
  EXPECT_FALSE(totals->GetCustomizer()->GetEditable());
  // The main layer is untouched.
  EXPECT_EQ(namesOf(mainFields, false), mainNames);
}

// The same layer may serve for both parameters, as only the presence of each one matters here. The
// message has to name the controller and the missing parameter.
TEST_F(LayerTotalsTest, RequiredParametersAreNamed) {
  Ref<TLayer> main = MainLayer(false);
  EXPECT_THAT(
      [&] {
        TCalcTotalsByLayer calc;
        Run(calc, {{"Слой", Itf(main)}, {"СлойИтогов", Itf(main)}});
      },
      testing::ThrowsMessage<std::exception>(
          "TCalcTotalsByLayer: не задан обязательный параметр \"ТипыИтогов\""));
  EXPECT_THAT(
      [&] {
        TPrepareTotalsLayer prepare;
        Run(prepare, {{"Слой", Itf(main)}});
      },
      testing::ThrowsMessage<std::exception>(
          "TPrepareTotalsLayer: не задан обязательный параметр \"СлойИтогов\""));
  EXPECT_THAT(
      [&] {
        TRecalcTotalsByLayerOnPost recalc;
        Run(recalc, {{"СлойИтогов", Itf(main)}});
      },
      testing::ThrowsMessage<std::exception>(
          "TRecalcTotalsByLayerOnPost: не задан обязательный параметр \"Слой\""));
}

// ---- The total rows ---------------------------------------------------------------------------

struct TCalcCase {
  // The mask passed to Calc: 1, 2 or 3.
  int Kinds;
  bool FilterOn;
  bool Grouping;
};

// GoogleTest wants unique names made of letters, digits and underscores. {3, true, false} becomes
// "Kinds3FilteredFlat".
std::string CaseName(const ::testing::TestParamInfo<TCalcCase>& info) {
  return "Kinds" + std::to_string(info.param.Kinds) + (info.param.FilterOn ? "Filtered" : "All") +
         (info.param.Grouping ? "Grouped" : "Flat");
}

class LayerTotalsTableTest : public LayerTotalsTest,
                             public ::testing::WithParamInterface<TCalcCase> {};

//! The data set's own record filter: hides nothing, only shows that it is put back.
void KeepAll(void*, TStaticSet&, bool& accept) {
  accept = true;
}

TEST_P(LayerTotalsTableTest, RowsAreTheSumsOfTheRowsTheyCover) {
  const TCalcCase c = GetParam();
  Ref<TLayer> main = MainLayer(c.Grouping);
  std::vector<TRow> rows = kRows;
  if (c.Grouping) {
    // Header rows of grid grouping carry the group's totals themselves: they never count.
    rows.insert(rows.begin(), {1, 12.5, 0, true});
    // The offset counts the header just inserted in front: index 3 is the row {2, 7}, so this
    // header lands right before it. The headers carry 12.5 and 7, the sums of their kinds. If they
    // were counted, the totals would be 139 and 25 instead of 119.5 and 12.5, as the first header
    // also passes the filter.
    rows.insert(rows.begin() + 3, {2, 7, 0, true});
  }
  Fill(*main, rows);
  TStaticSet& data = *main->GetData();
  data.SetFilter("Kind = 1");
  data.SetFiltered(c.FilterOn);
  const TFilterRecordEvent own{&KeepAll, nullptr};
  // Only grouped cases have a record filter of their own, so the flat cases check that an unset
  // handler is still unset afterwards.
  if (c.Grouping) data.SetOnFilterRecord(own);
  data.First();
  // The second visible record is made current, so that a cursor merely reset to the first record
  // would fail the position check.
  data.Next();
  const int position = data.RecNo();
  const int visible = data.RecordCount();

  Ref<TLayer> totals = TotalsLayer();
  Prepare(main, totals);
  Calc(main, totals, c.Kinds);

  // The same rows aggregated by hand.
  double all = 0, filtered = 0;
  // Independent of the merge: headers are skipped and nulls count as 0, so every case has 119.5
  // over all rows and 12.5 over kind 1, with or without grouping.
  for (const TRow& row : rows) {
    if (row.Header) continue;
    all += row.A.value_or(0);
    if (row.Kind == 1) filtered += row.A.value_or(0);
  }
  std::map<int, std::string> expected;
  if (c.Kinds & 1) expected[1] = Sums(all);
  // Asking for the filtered row is not enough. With mask 2 and filtering off the totals layer
  // stays empty.
  if ((c.Kinds & 2) && c.FilterOn) expected[2] = Sums(filtered);
  EXPECT_EQ(Totals(*totals), expected);
  EXPECT_EQ(totals->GetData()->IndexFieldNames(), Ulayertotals::kTotalTypeField);

  // From here on the main data must look untouched: filter, handler, position and visible rows as
  // before the call, events enabled and controls not left disabled.
  EXPECT_EQ(data.Filter(), "Kind = 1");
  EXPECT_EQ(data.Filtered(), c.FilterOn);
  EXPECT_EQ(data.OnFilterRecord(), c.Grouping ? own : TFilterRecordEvent{});
  EXPECT_EQ(data.RecNo(), position);
  EXPECT_EQ(data.RecordCount(), visible);
  for (int kind : {evDataEvents, evFieldEvents, evAfterScroll})
    EXPECT_TRUE(data.EventsEnabled(kind));
  EXPECT_FALSE(data.ControlsDisabled());
}

std::vector<TCalcCase> AllCalcCases() {
  std::vector<TCalcCase> cases;
  // Three masks, filtering on or off, grouping on or off: 12 cases.
  for (int kinds : {1, 2, 3})
    for (bool filterOn : {false, true})
      for (bool grouping : {false, true}) cases.push_back({kinds, filterOn, grouping});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, LayerTotalsTableTest, ::testing::ValuesIn(AllCalcCases()),
                         CaseName);

TEST_F(LayerTotalsTest, EmptyFilterTextGivesNoFilteredRow) {
  Ref<TLayer> main = MainLayer(false);
  Fill(*main, kRows);
  main->GetData()->SetFilter("");
  // Filtering is switched on but has no text to apply, which counts as no filter: mask 2 gives no
  // row at all and mask 3 only the row over all records.
  main->GetData()->SetFiltered(true);
  Ref<TLayer> totals = TotalsLayer();
  Prepare(main, totals);
  Calc(main, totals, 2);
  EXPECT_TRUE(Totals(*totals).empty());
  Calc(main, totals, 3);
  EXPECT_EQ(Totals(*totals), (std::map<int, std::string>{{1, Sums(119.5)}}));
}

TEST_F(LayerTotalsTest, EmptyMainLayerGivesNoRows) {
  Ref<TLayer> main = MainLayer(false);
  Ref<TLayer> totals = TotalsLayer();
  Prepare(main, totals);
  Calc(main, totals, 3);
  // With no records there is no row of zeros either, not even for the total over all records.
  EXPECT_TRUE(Totals(*totals).empty());
}

TEST_F(LayerTotalsTest, CalculatingAgainReplacesTheRows) {
  Ref<TLayer> main = MainLayer(false);
  Fill(*main, kRows);
  Ref<TLayer> totals = TotalsLayer();
  Prepare(main, totals);
  Calc(main, totals, 1);
  // Record 6 holds A = 100, so the second calculation must give 119.5 - 100 = 19.5. The deletion
  // is left uncommitted, and the deleted record must no longer count.
  ASSERT_TRUE(Locate(*main, 6));
  main->GetData()->Delete();
  Calc(main, totals, 1);
  EXPECT_EQ(Totals(*totals), (std::map<int, std::string>{{1, Sums(19.5)}}));
}

TEST_F(LayerTotalsTest, FailingMergeLeavesTheMainDataAsItWas) {
  // Each mask asks for one total row, so the merge fails once on the way to each of the two rows,
  // and both ways have to restore the main data.
  for (int kinds : {1, 2}) {
    SCOPED_TRACE(kinds);
    Ref<TLayer> main = MainLayer(true);
    Fill(*main, kRows);
    TStaticSet& data = *main->GetData();
    data.SetFilter("Kind = 1");
    data.SetFiltered(true);
    const TFilterRecordEvent own{&KeepAll, nullptr};
    data.SetOnFilterRecord(own);
    // The last visible record, so that a cursor left at the start would be noticed.
    data.Last();
    const int position = data.RecNo();
    Ref<TLayer> totals = TotalsLayer();
    Prepare(main, totals);
    // A summed field that the data does not have: the merge cannot compile its sum.
    Ref<ILayerFieldsDescription> fields = main->GetDescription()->GetFieldsDescription();
    // Done after Prepare, which still sees a valid set of fields. Type 4 with "sum" makes the rule
    // pick the field up, while only the description knows it and the data set does not.
    fields->Data()->Append();
    fields->SetFieldName("Missing");
    fields->SetFieldType(4);
    fields->SetAggregateFunc("sum");
    fields->Data()->Post();

    EXPECT_THAT([&] { Calc(main, totals, kinds); }, testing::Throws<std::exception>());
    EXPECT_EQ(data.Filter(), "Kind = 1");
    EXPECT_TRUE(data.Filtered());
    EXPECT_EQ(data.OnFilterRecord(), own);
    EXPECT_EQ(data.RecNo(), position);
    // The filter must be in force again: of the six rows, the three of kind 1 are visible,
    // including the one whose A is null.
    EXPECT_EQ(data.RecordCount(), 3);
    for (int kind : {evDataEvents, evFieldEvents, evAfterScroll})
      EXPECT_TRUE(data.EventsEnabled(kind));
    EXPECT_FALSE(data.ControlsDisabled());
  }
}

// ---- Keeping up with one record -----------------------------------------------------------------

class LayerTotalsRecalcTest : public LayerTotalsTest {
 protected:
  void SetUp() override {
    LayerTotalsTest::SetUp();
    main_ = MainLayer(false);
    Fill(*main_, kRows);
    main_->GetData()->SetFilter("Kind = 1");
    // Filtering has to be on while Calc runs, or there would be no filtered row for the tests to
    // keep up to date.
    main_->GetData()->SetFiltered(true);
    totals_ = TotalsLayer();
    Prepare(main_, totals_);
    Calc(main_, totals_, 3);
    ASSERT_EQ(Totals(*totals_), (std::map<int, std::string>{{1, Sums(119.5)}, {2, Sums(12.5)}}));
    // The whole data, so that records outside the filter can be edited.
    main_->GetData()->SetFiltered(false);
  }
  //! The filter as the grid has it while the totals are kept up.
  void GridFilterOn() { main_->GetData()->SetFiltered(true); }

  Ref<TLayer> main_, totals_;
};

TEST_F(LayerTotalsRecalcTest, EditAddsTheDifferenceAndCancelTakesItBack) {
  ASSERT_TRUE(Locate(*main_, 1));  // kind 1, A 10
  GridFilterOn();
  // A goes from 10 to 15 in a record of kind 1, so both rows grow by 5: 119.5 to 124.5 and 12.5 to
  // 17.5.
  SetA(*main_, 15);
  Recalc(main_, totals_, false);
  EXPECT_EQ(Totals(*totals_), (std::map<int, std::string>{{1, Sums(124.5)}, {2, Sums(17.5)}}));
  // The cancel comes before RevertRecord: the amount to take back is the difference between the
  // posted 15 and the previous 10, and reverting first would remove it.
  Recalc(main_, totals_, true);
  EXPECT_EQ(Totals(*totals_), (std::map<int, std::string>{{1, Sums(119.5)}, {2, Sums(12.5)}}));
  main_->GetData()->RevertRecord();
  EXPECT_EQ(main_->GetData()->FieldByName("A")->AsFloat(), 10);
}

TEST_F(LayerTotalsRecalcTest, RecordOutsideTheFilterLeavesTheFilteredRowAlone) {
  ASSERT_TRUE(Locate(*main_, 3));  // kind 2, A 7
  // 7 becomes 10, so only the total over all records grows by 3. Filtering is off here, yet the
  // second row still goes by the filter text.
  SetA(*main_, 10);
  Recalc(main_, totals_, false);
  EXPECT_EQ(Totals(*totals_), (std::map<int, std::string>{{1, Sums(122.5)}, {2, Sums(12.5)}}));
}

TEST_F(LayerTotalsRecalcTest, RecordEnteringOrLeavingTheFilterMovesTheFilteredRowByItsValue) {
  ASSERT_TRUE(Locate(*main_, 3));  // kind 2, A 7: enters with 9
  TStaticSet& data = *main_->GetData();
  data.Edit();
  data.FieldByName("Kind")->SetAsInteger(1);
  data.FieldByName("A")->SetAsFloat(9);
  data.Post();
  Recalc(main_, totals_, false);
  // The total over all records changes by the difference, 9 - 7 = 2. The filtered row never held
  // the old 7, so it gains the whole new value: 12.5 + 9 = 21.5.
  EXPECT_EQ(Totals(*totals_), (std::map<int, std::string>{{1, Sums(121.5)}, {2, Sums(21.5)}}));

  ASSERT_TRUE(Locate(*main_, 2));  // kind 1, A 2.5: leaves with 4
  data.Edit();
  data.FieldByName("Kind")->SetAsInteger(2);
  data.FieldByName("A")->SetAsFloat(4);
  data.Post();
  Recalc(main_, totals_, false);
  // A record leaving the filter takes its old value with it: 21.5 - 2.5 = 19, the new 4 not
  // counting there. Over all records the difference applies: 121.5 + 4 - 2.5 = 123.
  EXPECT_EQ(Totals(*totals_), (std::map<int, std::string>{{1, Sums(123)}, {2, Sums(19)}}));
}

TEST_F(LayerTotalsRecalcTest, NewRecordAddsItsValuesAndNullTotalsStayNull) {
  TStaticSet& totalsData = *totals_->GetData();
  ASSERT_TRUE(totalsData.Locate(Ulayertotals::kTotalTypeField, 2));
  totalsData.Edit();
  // B of the filtered row is made null by hand. The new record's B = 3 then goes to the other row
  // only (0 + 3), since a null total stays null and is not taken as 0.
  totalsData.FieldByName("B")->Clear();
  totalsData.Post();
  TStaticSet& data = *main_->GetData();
  data.Append();
  data.FieldByName("ID")->SetAsInteger(99);
  data.FieldByName("Kind")->SetAsInteger(1);
  data.FieldByName("A")->SetAsFloat(0.5);
  data.FieldByName("B")->SetAsFloat(3);
  data.Post();
  // Recalc reads the current record, so the new one must still be current after the post.
  ASSERT_EQ(data.FieldByName("ID")->AsInteger(), 99);
  Recalc(main_, totals_, false);
  EXPECT_EQ(Totals(*totals_), (std::map<int, std::string>{
                                  {1, std::to_string(120.0) + "|" + std::to_string(3.0) + "|null"},
                                  {2, std::to_string(13.0) + "|null|null"}}));
}

TEST_F(LayerTotalsRecalcTest, CancelWithoutAPreviousCopyLeavesTheTotals) {
  ASSERT_TRUE(Locate(*main_, 1));  // unchanged: the change log has no copy of it
  GridFilterOn();
  Recalc(main_, totals_, true);
  EXPECT_EQ(Totals(*totals_), (std::map<int, std::string>{{1, Sums(119.5)}, {2, Sums(12.5)}}));
}

// ---- Each post counted once, against the stored records ----------------------------------------

//! One step on the main layer: a post of a record (its kind and A), a new record, the cancel of a
//! record's changes, or the save of the layer.
struct TTotalsStep {
  // Save is the default, so an empty TTotalsStep{} is a save step.
  enum TWhat { Post, Insert, Cancel, Save } What = Save;
  //! Post, Cancel: the record at this position (modulo the number of records).
  int Record = 0;
  //! Post, Insert: the kind (the grid filter shows kind 1) and A in cents (nullopt: null).
  int Kind = 1;
  // Whole cents keep the steps and the expected totals exact; they are divided by 100 only when
  // written to the field.
  std::optional<int64_t> Cents;
};

// Numbers the steps from 1, matching the step numbers in the failure texts of Run.
std::string Describe(const std::vector<TTotalsStep>& steps) {
  std::string text;
  for (size_t i = 0; i < steps.size(); ++i) {
    const TTotalsStep& step = steps[i];
    const std::string values = " kind " + std::to_string(step.Kind) + " A " +
                               (step.Cents ? std::to_string(*step.Cents) + " cents" : "null");
    text += "  " + std::to_string(i + 1) + ". ";
    switch (step.What) {
      case TTotalsStep::Post:
        text += "post record " + std::to_string(step.Record) + values;
        break;
      case TTotalsStep::Insert:
        text += "new record" + values;
        break;
      case TTotalsStep::Cancel:
        text += "cancel record " + std::to_string(step.Record);
        break;
      case TTotalsStep::Save:
        text += "save";
        break;
    }
    text += "\n";
  }
  return text;
}

class LayerTotalsPostsTest : public LayerTotalsTest {
 protected:
  void SetUp() override {
    LayerTotalsTest::SetUp();
    auto* project = dynamic_cast<TTestProject*>(Manager->GetProject().get());
    ASSERT_NE(project, nullptr);
    // The layers here are made by the manager and not by OpenDescribedLayer, which sets the
    // generators on each layer itself, so the project has to offer them instead.
    project->Offer(IGEN::IID, Ref<IInterface>(Ref<IGEN>(MakeRef<TDatabaseGenerators>(Database))));
  }

  //! A main layer made through the layers manager (so that it saves): Kind and A, a money field
  //! totalled by "sum"; rows A = 10, 20 (kind 1) and 30 (kind 2), saved; the grid filter text
  //! "Kind = 1", filtering off. The totals layer computed over it.
  void MakeLayers() {
    const std::string alias = UniqueAlias("Тест.Итоги.Хранимый");
    layerId_ = Builder->AddLayer(alias, "Хранимый");
    Builder->AddField(layerId_, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(layerId_, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(layerId_, FieldSpec("Kind", "INTFIELD00", 1, 2));
    const int a = Builder->AddField(layerId_, FieldSpec("A", "FLOATFIELD00", 4, 2));
    TSqlParams p;
    p.SetParam("pID", a);
    // The manager loads the description from the metadata tables, so the function is written to
    // the table; SetAggregate would change only a description held in memory.
    Database->ExecQuery("update LayerFields set AggregateFunc = 'sum' where ID = @pID", p);
    ASSERT_NE(Manager->GetLayerIDByAlias(alias, true), -1);
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
    main_ = Ref<TLayer>(dynamic_cast<TLayer*>(layer.get()));
    ASSERT_TRUE(main_);
    main_->OpenEmpty();
    TStaticSet& data = *main_->GetData();
    for (const auto& [kind, a] : std::vector<std::pair<int, double>>{{1, 10}, {1, 20}, {2, 30}}) {
      data.Append();
      data.FieldByName("Kind")->SetAsInteger(kind);
      data.FieldByName("A")->SetAsFloat(a);
      data.Post();
    }
    // Saving gives the steps a starting point where stored records and totals agree and nothing is
    // pending.
    main_->Save();
    data.SetFilter("Kind = 1");
    data.SetFiltered(true);
    totals_ = TotalsLayer();
    Prepare(main_, totals_);
    Calc(main_, totals_, 3);
    // Off again, so that the steps can reach records of both kinds by position. The filter text
    // stays, and Recalc uses it to decide about the filtered row.
    data.SetFiltered(false);
  }

  //! A of the totals rows in cents: "all|filtered".
  std::string TotalCents() {
    TStaticSet& data = *totals_->GetData();
    // A missing totals row shows as -1, so it is not mistaken for a total of 0.
    int64_t all = -1, filtered = -1;
    for (data.First(); !data.Eof(); data.Next()) {
      // Rounding to whole cents removes the binary noise that repeated additions leave in the
      // sums, so the texts compare exactly.
      const int64_t cents = std::llround(data.FieldByName("A")->AsFloat() * 100);
      (data.FieldByName(Ulayertotals::kTotalTypeField)->AsInteger() == 1 ? all : filtered) = cents;
    }
    return std::to_string(all) + "|" + std::to_string(filtered);
  }

  //! The oracle: the stored records summed by kind in SQL, as "all|filtered" in cents.
  std::string StoredCents() {
    TSqlParams p;
    p.SetParam("pLayer", layerId_);
    Ref<TStaticSet> rows = Database->OpenQuery(
        "select INTFIELD00, sum(FLOATFIELD00) from LayerData where LayerRef = @pLayer "
        "group by INTFIELD00",
        p);
    double all = 0, filtered = 0;
    for (rows->First(); !rows->Eof(); rows->Next()) {
      // SQL gives null for a group whose values are all null; it is taken as 0, as the totals
      // layer does.
      const double sum = rows->Fields(1)->IsNull() ? 0 : rows->Fields(1)->AsFloat();
      all += sum;
      // Repeats the condition of the grid filter, "Kind = 1", without using the data set's own
      // filter.
      if (!rows->Fields(0)->IsNull() && rows->Fields(0)->AsInteger() == 1) filtered += sum;
    }
    return std::to_string(std::llround(all * 100)) + "|" +
           std::to_string(std::llround(filtered * 100));
  }

  //! Runs the steps over fresh layers: "" when the totals equal the stored records after every
  //! save, else the first difference.
  std::string Run(const std::vector<TTotalsStep>& steps) {
    // Every run starts from new layers with new aliases, so a shrunk sequence is replayed from the
    // same state. The layers of the last run stay in main_ and totals_, where
    // EveryPostCountsItsOwnChange reads them.
    MakeLayers();
    TStaticSet& data = *main_->GetData();
    for (size_t i = 0; i < steps.size(); ++i) {
      const TTotalsStep& step = steps[i];
      try {
        if (step.What == TTotalsStep::Insert) {
          data.Append();
        } else if (step.What != TTotalsStep::Save) {
          if (data.RecordCount() == 0) continue;
          // The position wraps round the records there are, and record numbers start at 1: with
          // three records, position 4 gives 4 % 3 + 1 = 2. A shortened sequence thus still points
          // at existing records.
          data.SetRecNo(step.Record % data.RecordCount() + 1);
        }
        // A post differs from an insert only by Edit, since the record was appended above; both
        // then set the values, post, and count that post once.
        switch (step.What) {
          case TTotalsStep::Post:
            data.Edit();
            [[fallthrough]];
          case TTotalsStep::Insert:
            data.FieldByName("Kind")->SetAsInteger(step.Kind);
            if (step.Cents)
              data.FieldByName("A")->SetAsFloat(static_cast<double>(*step.Cents) / 100);
            else
              data.FieldByName("A")->Clear();
            data.Post();
            Recalc(main_, totals_, false);
            break;
          case TTotalsStep::Cancel:
            // The totals are corrected while the record still has its posted values; only then is
            // the record reverted.
            Recalc(main_, totals_, true);
            data.RevertRecord();
            break;
          case TTotalsStep::Save:
            main_->Save();
            // Only a save makes the two comparable: before it, the totals already include posts
            // that the table does not have yet.
            if (const std::string stored = StoredCents(), totals = TotalCents(); stored != totals)
              return "after step " + std::to_string(i + 1) + ": stored records " + stored +
                     ", totals " + totals + " (all|filtered, cents)\n";
            break;
        }
      } catch (const std::exception& e) {
        // An exception counts as a failure of the sequence, so such sequences can be shrunk like
        // those ending in a difference.
        return "step " + std::to_string(i + 1) + " failed: " + e.what() + "\n";
      }
    }
    return {};
  }

  void Check(const std::vector<TTotalsStep>& steps, const std::string& name) {
    std::string failure = Run(steps);
    if (failure.empty()) return;
    // Each shorter candidate is judged by running it in full. The report gives the failure of the
    // original sequence and then the steps of the shrunk one.
    const std::vector<TTotalsStep> shrunk = Utesting::ShrinkSteps<TTotalsStep>(
        steps, [&](const std::vector<TTotalsStep>& fewer) { return Run(fewer); }, failure);
    ADD_FAILURE() << name << "\n" << failure << "shrunk sequence:\n" << Describe(shrunk);
  }

  int layerId_ = 0;
  Ref<TLayer> main_, totals_;
};

// With the default kind, posting a record of kind 2 also moves it into the filter.
TTotalsStep PostStep(int record, int64_t cents, int kind = 1) {
  return {TTotalsStep::Post, record, kind, cents};
}

TEST_F(LayerTotalsPostsTest, EveryPostCountsItsOwnChange) {
  // Rows 10, 20 (kind 1) and 30 (kind 2): totals 60 over all records, 30 over the filtered ones.
  struct TCase {
    const char* Name;
    std::vector<TTotalsStep> Steps;
    const char* Totals;  // all|filtered, in cents, before the save
  };
  const TTotalsStep cancelFirst{TTotalsStep::Cancel, 0, 1, std::nullopt};
  const TTotalsStep save{};
  // Each post must count against the previous post, not the saved value. For 10, then 15, then 17,
  // the steps are +5 and +2, giving 67; measuring both from 10 would give 72. A cancel takes back
  // the whole 7. Out of the filter and back, the filtered row goes 30, 20, 36. The new record is
  // fourth, position 3: 60 + 5, then + 3, gives 68.
  const std::vector<TCase> cases = {
      {"one post", {PostStep(0, 1500)}, "6500|3500"},
      {"two posts of one record", {PostStep(0, 1500), PostStep(0, 1700)}, "6700|3700"},
      {"two posts, then cancel", {PostStep(0, 1500), PostStep(0, 1700), cancelFirst}, "6000|3000"},
      {"a post out of the filter and back",
       {PostStep(0, 1500, 2), PostStep(0, 1600, 1)},
       "6600|3600"},
      {"a new record posted twice",
       {{TTotalsStep::Insert, 0, 1, 500}, {TTotalsStep::Post, 3, 1, 800}},
       "6800|3800"},
      {"a post, a save, a post", {PostStep(0, 1500), save, PostStep(0, 1700)}, "6700|3700"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Run(c.Steps), "");
    // Sequences without a save are not compared inside Run, so the totals are checked here first
    // and the stored records after the save that follows.
    EXPECT_EQ(TotalCents(), c.Totals);
    main_->Save();
    EXPECT_EQ(StoredCents(), c.Totals);
  }
}

TEST_F(LayerTotalsPostsTest, RandomPostsAndCancelsKeepTheTotalsOfTheStoredRecords) {
  uint32_t first = 20261214;
  // The variable replaces the first of eight consecutive seeds, so a seed named in a failure text
  // runs first when set there.
  if (const char* seed = std::getenv("QUILLON_SEED"))
    first = static_cast<uint32_t>(std::stoul(seed));
  for (uint32_t seed = first; seed < first + 8; ++seed) {
    std::mt19937 random(seed);
    // A plain remainder is used because the numbers of mt19937 are fixed by the standard while
    // those of the library distributions are not, so a seed gives the same steps everywhere. The
    // order of the picks below is part of what a seed means.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    std::vector<TTotalsStep> steps;
    for (int i = 0; i < 40; ++i) {
      TTotalsStep step;
      const int roll = pick(10);
      // Out of ten rolls, 0 to 4 post, 5 and 6 insert, 7 cancels, 8 and 9 save.
      step.What = roll < 5   ? TTotalsStep::Post
                  : roll < 7 ? TTotalsStep::Insert
                  : roll < 8 ? TTotalsStep::Cancel
                             : TTotalsStep::Save;
      step.Record = pick(5);  // few records: most are posted several times between saves
      step.Kind = 1 + pick(2);
      // One pick in eight leaves A null; the others range from -50000 to 149999 cents, so negative
      // amounts occur too.
      if (pick(8) != 0) step.Cents = static_cast<int64_t>(pick(200000)) - 50000;
      steps.push_back(step);
    }
    // A closing save, so that the changes after the last random save are compared as well.
    steps.push_back(TTotalsStep{});
    Check(steps, "seed " + std::to_string(seed) + " (QUILLON_SEED=" + std::to_string(seed) +
                     " runs it first)");
  }
}

}  // namespace
