// The stored reference book's columns pulled into a computed layer by natural key, on layers of
// the test database through the running layers manager: directly as a calculation step and
// through the layer's own calculation.
#include <gtest/gtest.h>

#include <map>

#include "controllers/ControllerFactory.h"
#include "controllers/VariablesObject.h"
#include "layer-controllers/HandbookControllers.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/solver/LayerSolveContext.h"
#include "layer-runtime/testing/TestProject.h"
#include "layer-runtime/tests/LayerTestSupport.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"
#include "platform/sql/testing/MetadataBuilder.h"

namespace {

// The computed layer's context parameter that names the stored book to pull from. Deleting it or
// setting it to an empty string turns the pulling off.
constexpr const char* kAliasVariable = "$System.АлиасХранимогоСправочника";
// The order matters: Pulled returns values in it, and the expected rows kFirst, kSecond, kOwn and
// kNone are written in the same order. The list also declares the fields in both layers.
const char* const kColumns[] = {"NaturalKey", "DateOpen",   "DateClose",
                                "AcceptDate", "RejectDate", "DocStateRef"};

//! One row's pulled columns, as text ("" for null).
std::vector<std::string> Pulled(TStaticSet& data) {
  std::vector<std::string> values;
  for (const char* column : kColumns) {
    TField* field = data.FieldByName(column);
    // Null and empty text both come out as "", so these comparisons cannot tell one from the
    // other.
    values.push_back(field->IsNull() ? "" : field->AsString());
  }
  return values;
}

// SetUp stores a reference book in the database and fills a computed layer in memory, then names
// the book in that layer's context. Run performs the pulling step alone, and Rows shows the result
// by code. The connected "ПередачаПараметров" handler records each passing of parameters in
// passedModes_, which is how the tests know whether the book was opened, and can narrow the book
// through restriction_.
class StoredHandbookTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    static int counter = 0;
    const std::string n = std::to_string(++counter);
    stored_ = "Тест.ХранимыйСправочник." + n;
    computed_ = "Тест.ВычисляемыйСлой." + n;
    const int stored = Builder->AddLayer(stored_, "Хранимый справочник");
    TFieldSpec code = FieldSpec("Код", "INTFIELD00", 1, 1);
    // Marks the code as the natural key. The same specification is used for both layers, and this
    // is the field by which rows of the computed layer find their book record.
    code.NaturalKey = 1;
    Builder->AddField(stored, code);
    Builder->AddField(stored, FieldSpec("Name", "STRFIELD00", 3, 2));
    AddPulledFields(stored);
    // Codes 1, 2 and 5; the computed layer has 1, 2 and 3.
    Builder->AddRow(stored, {{"INTFIELD00", 1},
                             {"STRFIELD00", "Первый"},
                             {"NaturalKey", "1"},
                             {"DateOpen", 20240101},
                             {"DateClose", 20251231},
                             {"AcceptDate", 20240105},
                             {"DocStateRef", 3}});
    Builder->AddRow(stored, {{"INTFIELD00", 2},
                             {"STRFIELD00", "Второй"},
                             {"NaturalKey", "2"},
                             {"DateOpen", 20230101},
                             {"AcceptDate", 20230105},
                             {"DocStateRef", 4}});
    // Code 5 has no counterpart in the computed layer, so it would show up as an extra row if the
    // merge ever added records.
    Builder->AddRow(stored, {{"INTFIELD00", 5}, {"STRFIELD00", "Пятый"}, {"NaturalKey", "5"}});
    const int computed = Builder->AddLayer(computed_, "Вычисляемый слой");
    Builder->AddField(computed, code);
    Builder->AddField(computed, FieldSpec("Сумма", "INTFIELD01", 2, 2));
    AddPulledFields(computed);
    layer_ = Open(computed_);
    TStaticSet& data = *layer_->GetData();
    for (int key : {1, 2, 3}) {
      data.Append();
      data.FieldByName("Код")->SetAsInteger(key);
      // Row 3 has no record in the book. Its own values make it visible if the step wrongly clears
      // rows it finds no match for.
      if (key == 3) {
        data.FieldByName("DateOpen")->SetAsInteger(7);
        data.FieldByName("NaturalKey")->SetAsString("свой");
      }
      data.Post();
    }
    layer_->GetContextParams()->SetValue(kAliasVariable, Variant(stored_));
    // The handler has to be connected before Run, because parameters are passed while the step
    // opens the book. It captures the fixture, so it must not be called after the fixture is gone.
    layer_->ConnectController(
        "ПередачаПараметров", Fn([this](const Ref<IParamValues>& params) {
          Ref<IAssignParamsEvent> event = params->Get_AsItf<IAssignParamsEvent>("ОписаниеПередачи");
          if (!event) return;
          passedModes_.push_back(event->Get_Variant());
          // With an empty restriction_ the receiver is left as it is and the whole book is read.
          // With "2" just the record with code 2 comes back.
          if (!restriction_.empty())
            if (Ref<IVariables> receiver = Supports<IVariables>(event->Get_Receiver()))
              receiver->SetValue("$Layer.Код", Variant(restriction_));
        }));
  }
  //! The system columns the stored book hands over, as fields of a layer.
  void AddPulledFields(int layer) {
    for (const char* column : kColumns)
      Builder->AddField(layer,
                        FieldSpec(column, column, std::string(column) == "NaturalKey" ? 3 : 1, 0));
  }
  //! A layer of an alias, empty and open, with identifiers from the database.
  Ref<TLayer> Open(const std::string& alias) {
    Ref<ILayer> made = Manager->CreateLayer(Variant(alias));
    Ref<TLayer> layer(dynamic_cast<TLayer*>(made.get()));
    // The generators are set before the layer is opened, so that records appended by the tests can
    // get their identifiers from the database.
    layer->Customizer()->SetHostObject(
        Ref<IInterface>(Ref<IGEN>(MakeRef<TDatabaseGenerators>(Database))));
    layer->OpenEmpty();
    return layer;
  }
  void Run() {
    Ucontrollersitf::CreateController(TCalcHandbookController::RegisteredName)
        ->Perform(TParamValues::Create(
            {{"Layer", Variant(Ref<IInterface>(static_cast<ILayer*>(layer_.get())))}}));
  }
  //! The pulled columns of every row, by code.
  std::map<int, std::vector<std::string>> Rows() {
    // Keyed by code, so an added row with code 5 would appear as another entry and fail the
    // comparison of whole maps. Two rows with the same code would merge into one entry.
    std::map<int, std::vector<std::string>> rows;
    TStaticSet& data = *layer_->GetData();
    for (data.First(); !data.Eof(); data.Next())
      rows[static_cast<int>(data.FieldByName("Код")->AsInteger())] = Pulled(data);
    return rows;
  }

  std::string stored_, computed_;
  Ref<TLayer> layer_;
  // One entry for each passing of parameters, added up over all runs of a test. Empty means the
  // stored book was not opened by the step.
  std::vector<int> passedModes_;
  std::string restriction_;
};

// For code 1 the values are the natural key, the opening, closing and acceptance dates, an empty
// rejection date and the state 3, as stored in SetUp.
const std::vector<std::string> kFirst = {"1", "20240101", "20251231", "20240105", "", "3"};
const std::vector<std::string> kSecond = {"2", "20230101", "", "20230105", "", "4"};
const std::vector<std::string> kOwn = {"свой", "7", "", "", "", ""};
const std::vector<std::string> kNone = {"", "", "", "", "", ""};

TEST_F(StoredHandbookTest, TheStoredBookIsOpenedWithThePassedParametersAndMergedByKey) {
  // The step does its work just when the layer has a solve context, so a test that calls Run
  // directly has to supply one.
  layer_->SetSolveContext(Ref<ILayerSolveContext>(MakeRef<TLayerSolveContext>()));
  Run();
  EXPECT_EQ(passedModes_, std::vector<int>{1});
  EXPECT_EQ(Rows(), (std::map<int, std::vector<std::string>>{{1, kFirst}, {2, kSecond}, {3, kOwn}}))
      << "no row is added; a row the book does not hold keeps its values";

  // What the layer passes restricts the stored book.
  layer_->OpenEmpty();
  // The rows are made anew without values of their own, so whatever appears in the pulled columns
  // comes from the second run.
  for (int key : {1, 2}) {
    layer_->GetData()->Append();
    layer_->GetData()->FieldByName("Код")->SetAsInteger(key);
    layer_->GetData()->Post();
  }
  layer_->GetContextParams()->SetValue(kAliasVariable, Variant(stored_));
  layer_->SetSolveContext(Ref<ILayerSolveContext>(MakeRef<TLayerSolveContext>()));
  restriction_ = "2";
  Run();
  // The list still holds the entry of the first run, hence two ones. The handler connected in
  // SetUp goes on working after the layer is opened again.
  EXPECT_EQ(passedModes_, (std::vector<int>{1, 1}));
  // Code 1 is in the book but was shut out by the restriction, so its row is treated like one
  // without a match and stays empty.
  EXPECT_EQ(Rows(), (std::map<int, std::vector<std::string>>{{1, kNone}, {2, kSecond}}));
}

TEST_F(StoredHandbookTest, NothingHappensOutsideACalculationOrWithoutAliasOrKeys) {
  struct TCase {
    const char* what;
    Variant alias;
    bool solveContext;
  };
  for (const TCase& c : {TCase{"no alias", Variant::Null(), true}, TCase{"empty alias", "", true},
                         TCase{"no calculation", Variant(stored_), false}}) {
    SCOPED_TRACE(c.what);
    // SetUp has already set the alias, so the case without one must delete the parameter. The
    // empty string is a separate case.
    if (c.alias.IsNull())
      layer_->GetContextParams()->Delete(kAliasVariable);
    else
      layer_->GetContextParams()->SetValue(kAliasVariable, c.alias);
    layer_->SetSolveContext(c.solveContext ? Ref<ILayerSolveContext>(MakeRef<TLayerSolveContext>())
                                           : nullptr);
    Run();
    EXPECT_TRUE(passedModes_.empty()) << "the stored book is not opened";
    EXPECT_EQ(Rows(), (std::map<int, std::vector<std::string>>{{1, kNone}, {2, kNone}, {3, kOwn}}));
  }
  // A layer without natural-key fields: the book is opened, nothing is merged.
  layer_->GetContextParams()->SetValue(kAliasVariable, Variant(stored_));
  layer_->SetSolveContext(Ref<ILayerSolveContext>(MakeRef<TLayerSolveContext>()));
  Ref<ILayerFieldsDescription> fields = layer_->GetDescription()->GetFieldsDescription();
  // Find also moves the description to the "Код" field, and the Edit, SetNaturalKey and Post that
  // follow act on that position.
  ASSERT_TRUE(fields->Find("Код"));
  fields->Edit();
  fields->SetNaturalKey(0);
  fields->Post();
  // The description keeps its natural key apart from the field marks, so it has to be reset after
  // the mark is taken off.
  layer_->GetDescription()->ResetNaturalKey();
  Run();
  EXPECT_EQ(Rows(), (std::map<int, std::vector<std::string>>{{1, kNone}, {2, kNone}, {3, kOwn}}));
  EXPECT_EQ(passedModes_, std::vector<int>{1});
}

// A source layer registered in the solve context under the book's alias takes the place of a book
// opened by the step itself.
TEST_F(StoredHandbookTest, ASourceOfTheCalculationIsUsedAsItIsOrOpenedWhenClosed) {
  Ref<TLayerSolveContext> solve = MakeRef<TLayerSolveContext>();
  layer_->SetSolveContext(Ref<ILayerSolveContext>(solve));
  // An open source with a change in memory: used as it is, not read again.
  Ref<ILayer> source = Manager->CreateLayer(Variant(stored_));
  dynamic_cast<TLayer*>(source.get())->Open();
  TStaticSet& rows = *source->GetData();
  ASSERT_TRUE(rows.Locate("Код", Variant(1), 0));
  rows.Edit();
  // State 9 and the rejection date exist in memory alone, since the source is not saved. Finding
  // them in the computed row proves that the database was not read again.
  rows.FieldByName("DocStateRef")->SetAsInteger(9);
  rows.FieldByName("RejectDate")->SetAsInteger(20240601);
  rows.Post();
  solve->AddSourceLayer(source, stored_);
  Run();
  EXPECT_TRUE(passedModes_.empty());
  EXPECT_EQ(Rows()[1],
            (std::vector<std::string>{"1", "20240101", "20251231", "20240105", "20240601", "9"}));

  // A closed source of the calculation is opened with the passed parameters.
  Ref<ILayer> closed = Manager->CreateLayer(Variant(stored_));
  Ref<TLayerSolveContext> another = MakeRef<TLayerSolveContext>();
  another->AddSourceLayer(closed, stored_);
  layer_->SetSolveContext(Ref<ILayerSolveContext>(another));
  Run();
  EXPECT_EQ(passedModes_, std::vector<int>{1});
  EXPECT_TRUE(closed->GetData()->Active());
  // The previous run left state 9 and a rejection date in this row. Both return to the stored
  // values, which shows that an empty value in the book overwrites a filled one in the layer.
  EXPECT_EQ(Rows()[1], kFirst);
}

TEST_F(StoredHandbookTest, TheLayersOwnCalculationPullsTheBookAfterItsFormulas) {
  // A computed layer with a formula: its calculation runs the formulas in a calculation context
  // and the pulling step last.
  const std::string alias = computed_ + ".Формулы";
  const int computed = Builder->AddLayer(alias, "Вычисляемый слой с формулой");
  TFieldSpec code = FieldSpec("Код", "INTFIELD00", 1, 1);
  code.NaturalKey = 1;
  Builder->AddField(computed, code);
  TFieldSpec next = FieldSpec("Следующий", "INTFIELD01", 2, 3);
  next.Formula = "Сложить(Код,1)";
  Builder->AddField(computed, next);
  AddPulledFields(computed);
  // This layer is separate from layer_ and has no handler connected, so passedModes_ and
  // restriction_ play no part here.
  Ref<TLayer> layer = Open(alias);
  TStaticSet& data = *layer->GetData();
  for (int key : {1, 3}) {
    data.Append();
    data.FieldByName("Код")->SetAsInteger(key);
    data.Post();
  }
  layer->GetContextParams()->SetValue(kAliasVariable, Variant(stored_));
  bool used = false;
  // No solve context is set by the test, unlike in the tests that call Run: the calculation
  // provides its own, and without it the pulled columns would stay empty.
  layer->Calculate(nullptr, nullptr, false, used);
  ASSERT_TRUE(data.Locate("Код", Variant(1), 0));
  // The formula adds 1 to the code, so code 1 gives 2.
  EXPECT_EQ(data.FieldByName("Следующий")->AsInteger(), 2) << "the formulas ran";
  EXPECT_EQ(Pulled(data), kFirst);
  ASSERT_TRUE(data.Locate("Код", Variant(3), 0));
  // Code 3 is not in the book, and unlike in SetUp the row was given no values of its own, so all
  // six columns are empty.
  EXPECT_EQ(Pulled(data), kNone);
  EXPECT_EQ(data.RecordCount(), 2);
}

}  // namespace
