// The layer calculator over a layer read from the test database: totals of the visible money
// fields over all or chosen records, labels by the hierarchy of positions, and the results
// window through a scripted modal host.
#include "layer-runtime/solver/LayerCalculator.h"

#include <gtest/gtest.h>

#include "layer-model/LayerDescription.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/ModalHost.h"
#include "platform/host/Variables.h"

namespace {

// The parent is not just the number with its lowest nonzero digit cleared: 1011 gives 1010, but
// 1234000 gives 1200000, losing two digits at once. The answer -1 means no parent and is expected
// for 0 and 20000000, while 7 and 100000 still have 0 above them.
TEST(LayerCalculatorPositions, ParentsFollowTheHierarchyOfPositions) {
  const std::pair<int, int> cases[] = {
      {25, 20},           {20, 0},      {0, -1},
      {1011, 1010},       {1020, 1000}, {130000, 100000},
      {1234000, 1200000}, {100000, 0},  {25000000, 20000000},
      {20000000, -1},     {7, 0},
  };
  for (const auto& [position, parent] : cases)
    EXPECT_EQ(TLayerCalculator::ParentPosition(position), parent) << position;
}

struct TCalcField {
  std::string Name;
  int Type;
  int Position;
  int Hidden = 0;
  std::string Label;
};

class LayerCalculatorTest : public TLayersManagerFixture {
 protected:
  //! A layer of ID and the fields with rows of (ID, amounts in field order of money fields).
  Ref<TLayer> MakeLayer(const std::vector<TCalcField>& specs,
                        const std::vector<std::vector<std::string>>& rows) {
    static int counter = 0;
    const std::string alias = "Тест.Калькулятор." + std::to_string(++counter);
    const int id = Builder->AddLayer(alias, alias);
    Builder->AddField(id, FieldSpec("ID", "ID", 1, 0));
    // One counter numbers the columns of both kinds, so Fields takes STRFIELD00, INTFIELD01,
    // INTFIELD02, INTFIELD03 and STRFIELD04. A single digit follows the fixed zero, which suits at
    // most ten fields.
    int column = 0;
    for (const TCalcField& s : specs) {
      TFieldSpec f = FieldSpec(
          s.Name, (s.Type == 3 ? "STRFIELD0" : "INTFIELD0") + std::to_string(column++), s.Type, 2);
      f.Hidden = s.Hidden;
      f.DisplayLabel = s.Label;
      const int field = Builder->AddField(id, f);
      TSqlParams p;
      p.SetParam("P", s.Position);
      p.SetParam("ID", field);
      // The position goes straight into the table under the ID that AddField returned. This has to
      // precede CreateLayer, so that the layer is built from the stored hierarchy.
      Database->ExecQuery("update LayerFields set FieldPosition = @P where ID = @ID", p);
    }
    Ref<ILayer> created = Manager->CreateLayer(Variant(alias));
    Ref<TLayer> layer(dynamic_cast<TLayer*>(created.get()));
    layer->Customizer()->SetHostObject(
        Ref<IInterface>(static_cast<IGEN*>(MakeRef<TDatabaseGenerators>(Database).get())));
    TStaticSet& data = *layer->GetData();
    // The rows live only in the layer's data set; nothing here saves them to the database.
    data.OpenEmpty();
    for (const auto& row : rows) {
      data.Append();
      data.FieldByName("ID")->SetText(row[0]);
      // Cell 0 is the ID, and only fields of type 4 take a further cell: {"5", "100", "1", "10"}
      // sets Plan to 100, Secret to 1 and Fact to 10. Text fields stay unset, and a row that is
      // too short leaves its remaining money fields unset.
      size_t i = 1;
      for (const TCalcField& s : specs)
        if (s.Type == 4 && i < row.size()) data.FieldByName(s.Name)->SetText(row[i++]);
      data.Post();
    }
    return layer;
  }
  // Group at 1000 is the parent of Plan at 1010 and Secret at 1020. Fact and Name have no parent
  // among these fields.
  const std::vector<TCalcField> Fields = {
      {"Group", 3, 1000, 0, "Раздел"},  {"Plan", 4, 1010, 0, "План"},
      {"Secret", 4, 1020, 1, "Скрыто"}, {"Fact", 4, 2000, 0, "Факт"},
      {"Name", 3, 3000, 0, "Имя"},
  };
  // IDs 5 and 15 share a digit, so matching IDs as substrings would give wrong totals. Amounts use
  // a decimal comma.
  const std::vector<std::vector<std::string>> Rows = {
      {"5", "100", "1", "10"}, {"15", "200", "2", "20"}, {"7", "0,5", "4", "0,25"}};

  static std::vector<std::string> Totals(const TStaticSet& result) {
    std::vector<std::string> texts;
    for (int i = 0; i < result.FieldCount(); ++i)
      texts.push_back(result.Fields(i)->DisplayLabel() + "=" + result.Fields(i)->Text());
    return texts;
  }
};

TEST_F(LayerCalculatorTest, TotalsOfVisibleMoneyFieldsOverTheChosenRecords) {
  Ref<TLayer> layer = MakeLayer(Fields, Rows);
  TLayerCalculator calculator{Ref<ILayer>(static_cast<ILayer*>(layer.get()))};
  struct Case {
    const char* Ids;
    std::vector<std::string> Expected;
  };
  // An empty list means all records: Plan is 100 + 200 + 0,5 = 300,50. List "1" matches no record,
  // though 15 contains the digit, and still gives one row of zeros. Secret appears in no result
  // because it is hidden, and Plan's label carries its parent's label before a slash.
  const Case cases[] = {
      {"", {"Раздел/План=300,50", "Факт=30,25"}},   {"5", {"Раздел/План=100,00", "Факт=10,00"}},
      {"15", {"Раздел/План=200,00", "Факт=20,00"}}, {"5,7", {"Раздел/План=100,50", "Факт=10,25"}},
      {"1", {"Раздел/План=0,00", "Факт=0,00"}},
  };
  // One calculator serves all cases, so each Calculate must start from zero and replace the
  // previous result.
  for (const Case& c : cases) {
    calculator.Calculate(c.Ids);
    ASSERT_TRUE(calculator.Result()->Active()) << c.Ids;
    EXPECT_EQ(calculator.Result()->RecordCount(), 1) << c.Ids;
    EXPECT_EQ(Totals(*calculator.Result()), c.Expected) << c.Ids;
  }
}

TEST_F(LayerCalculatorTest, ResultsShowAOneRowLayerAndLeaveTheDescriptionAlone) {
  Ref<TLayer> layer = MakeLayer(Fields, Rows);
  layer->GetContextParams()->SetValue("$Layer.Год", Variant(2026));
  TLayerCalculator calculator{Ref<ILayer>(static_cast<ILayer*>(layer.get()))};
  calculator.Calculate("5,15");
  auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  std::vector<std::string> shown;
  // The callback runs inside ShowResults, and its return value becomes the modal result. It
  // returns a value, so ASSERT macros cannot be used in it; a missing view is handled by returning
  // early.
  host->ExpectForm("Итоги", [&](const Ref<IInterface>& form) {
    Ref<ILayerCalculatorView> view = Supports<ILayerCalculatorView>(form);
    EXPECT_TRUE(view);
    if (!view) return mrCancel;
    EXPECT_TRUE(view->GetPlaneView());
    Ref<ILayer> results = view->GetLayer();
    EXPECT_EQ(results->GetContextParams()->GetValue("$Layer.Год").AsInteger(), 2026);
    TStaticSet& data = *results->GetData();
    EXPECT_EQ(data.RecordCount(), 1);
    data.First();
    shown.push_back(data.FieldByName("Plan")->Text() + "|" + data.FieldByName("Fact")->Text());
    Ref<ILayerFieldsDescription> fields = results->GetDescription()->GetFieldsDescription();
    for (fields->First(); !fields->Eof(); fields->Next())
      shown.push_back(fields->FieldName() + (fields->Hidden() ? " скрыто" : "") +
                      (fields->FieldRole() == 3 ? " роль 3" : ""));
    return mrOK;
  });
  TModalHostScope scope{Ref<IModalHost>(host)};
  EXPECT_EQ(calculator.ShowResults("Итоги"), mrOK);
  host->VerifyAllShown();
  ASSERT_FALSE(shown.empty());
  // Records 5 and 15 give 100 + 200 and 10 + 20; record 7 with its fractions is left out.
  EXPECT_EQ(shown[0], "300,00|30,00");
  // The group heading stays visible beside the money fields, while the text field without amounts
  // is hidden. Only presence is checked, so the order and other entries such as ID are free.
  const std::vector<std::string> expectedFields = {"Group роль 3", "Plan роль 3", "Secret скрыто",
                                                   "Fact роль 3", "Name скрыто"};
  for (const std::string& f : expectedFields)
    EXPECT_NE(std::find(shown.begin(), shown.end(), f), shown.end()) << f;
  // The layer's own description keeps its fields as they were.
  Ref<ILayerFieldsDescription> own = layer->GetDescription()->GetFieldsDescription();
  for (const char* name : {"Name", "Plan"}) {
    // Find also moves the description to the field, and the two checks below read from that
    // position.
    ASSERT_TRUE(own->Find(name));
    EXPECT_FALSE(own->Hidden()) << name;
    EXPECT_EQ(own->FieldRole(), 2) << name;
  }
}

TEST_F(LayerCalculatorTest, NothingToShowSaysSo) {
  // A layer with only a text field has nothing to total, so the result has no fields at all,
  // unlike the zero totals of an unmatched ID list.
  Ref<TLayer> layer = MakeLayer({{"Name", 3, 1000, 0, ""}}, {{"5"}});
  TLayerCalculator calculator{Ref<ILayer>(static_cast<ILayer*>(layer.get()))};
  calculator.Calculate("");
  EXPECT_EQ(calculator.Result()->FieldCount(), 0);
  auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  host->ExpectShowMessage("Нет данных");
  TModalHostScope scope{Ref<IModalHost>(host)};
  // No form is scripted here: the message replaces the window, and -1 comes back instead of a
  // modal result.
  EXPECT_EQ(calculator.ShowResults("Итоги"), -1);
  host->VerifyAllShown();
}

}  // namespace
