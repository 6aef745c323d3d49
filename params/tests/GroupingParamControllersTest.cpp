// The grouping parameter over the test database with the demo metadata: the merge specification
// its children's aggregates make, and the parameter with one child per shown field of the layer
// chosen in a layer parameter, made from the two stored kinds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "params/ConstraintParams.h"
#include "params/ConstraintParamsDefs.h"
#include "params/GroupingParamControllers.h"
#include "params/tests/DemoDatabase.h"
#include "platform/core/CoreBase.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/host/Variables.h"

namespace {

using namespace Ugroupingparams;

// GroupClause gathers every field marked Ключ into one leading keys= list and turns each other
// known aggregate into Name=expression, joined by semicolons in field order. Without keys the
// prefix is left out. With keys and nothing else the semicolon after the list stays, as in
// "keys=A;". An empty or unknown aggregate adds nothing, so a list of only such fields gives an
// empty clause.
TEST(GroupClauseTest, AggregatesMakeKeysAndFieldExpressionsInTheirOrder) {
  constexpr int kText = 3, kNumber = 2;
  struct {
    const char* Name;
    std::vector<TGroupField> Fields;
    const char* Clause;
  } cases[] = {
      {"keys and a sum",
       {{"A", "А", kText, "Ключ"}, {"B", "Б", kNumber, "Ключ"}, {"C", "В", kNumber, "Сумма"}},
       "keys=A,B;C=sum(C)"},
      {"first and last", {{"F", "Ф", kText, "Первое"}}, "F=F"},
      {"last", {{"F", "Ф", kText, "Последнее"}}, "F=F"},
      {"count", {{"F", "Ф", kText, "Счетчик"}}, "F=COUNT(*)"},
      {"several without keys",
       {{"A", "А", kNumber, "Максимум"},
        {"B", "Б", kNumber, "Минимум"},
        {"C", "В", kNumber, "Среднее"},
        {"D", "Г", kNumber, "Произведение"},
        {"E", "Д", kText, "ЧерезЗапятую"}},
       "A=max(A);B=min(B);C=avg(C);D=MUL(D);E=LIST(E)"},
      {"nothing chosen", {{"A", "А", kText, ""}, {"B", "Б", kText, "Что-то"}}, ""},
      {"keys only", {{"A", "А", kText, "Ключ"}}, "keys=A;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(GroupClause(c.Fields), c.Clause);
  }
  // Average and product need a numeric field. The key before the bad field is valid, so the error
  // must come from the second one, and its text names the caption Название, not the field name N.
  for (const char* aggregate : {"Среднее", "Произведение"}) {
    SCOPED_TRACE(aggregate);
    try {
      GroupClause({{"A", "А", kText, "Ключ"}, {"N", "Название", kText, aggregate}});
      ADD_FAILURE() << "no error";
    } catch (const EBaseException& e) {
      EXPECT_EQ(e.Message(),
                "Ошибка при группировке. Для поля Название выбрана неподходящая функция");
    }
  }
}

class GroupingParamsTest : public TLayersManagerFixture {
 protected:
  // The order matters: the metadata is written before the base fixture starts on the database, and
  // DeclareKinds comes last because it works through Database and Builder of that fixture.
  void SetUp() override {
    WriteDemoMetadataOnce();
    TLayersManagerFixture::SetUp();
    DeclareKinds();
  }

  // Reads the first row without testing for an empty result, so the alias must belong to a stored
  // layer.
  int LayerOf(const std::string& alias) {
    TSqlParams params;
    params.SetParam("A", Variant(alias));
    return Database->OpenQuery("select ID from Layers where Alias = @A", params)
        ->FieldByName("ID")
        ->AsInteger();
  }

  //! The two kinds of the grouping, described as the system's other kinds are.
  void DeclareKinds() {
    // The flag lasts as long as the process, so later tests of this fixture do not add the same
    // two rows again.
    static bool declared = false;
    if (declared) return;
    declared = true;
    const int kinds = LayerOf(Uconstraintparamsdefs::kDescriptionsAlias);
    for (const char* kind : {kGroupKind, kGroupFieldKind})
      Builder->AddRow(kinds, {{"STRFIELD00", Variant(kind)},
                              {"STRFIELD01", Variant("Группировка")},
                              {"INTFIELD00", Variant(0)},
                              {"INTFIELD05", Variant(1)},
                              {"INTFIELD06", Variant(0)}});
    // Must follow both inserts, so that the reload takes in the two new rows.
    Uentitymanager::ReloadSystemLayers({Uconstraintparamsdefs::kDescriptionsAlias});
  }

  //! The fields of a layer the grouping offers, by the stored description: not a detail, not
  //! computed, not hidden; last name first.
  std::vector<std::string> OfferedFields(const std::string& alias) {
    TSqlParams params;
    params.SetParam("L", Variant(LayerOf(alias)));
    // A null Hidden counts as 0 and keeps the field, while a null FieldRole makes "not in" unknown
    // and drops it.
    Ref<TStaticSet> set = Database->OpenQuery(
        "select FieldName from LayerFields where RecordIndex = @L and FieldRole not in (-1, 5) "
        "and coalesce(Hidden, 0) <> 1",
        params);
    std::vector<std::string> names;
    for (set->First(); !set->Eof(); set->Next())
      names.push_back(std::string(kGroupChildPrefix) + Text::Trim(set->Fields(0)->AsString()));
    // Sorting through reverse iterators leaves the names descending: A, B, C become C, B, A.
    std::sort(names.rbegin(), names.rend());
    return names;
  }
};

TEST_F(GroupingParamsTest, TheGroupingOffersTheShownFieldsOfTheChosenLayerAndGivesTheirClause) {
  Ref<TConstraintParams> collection = MakeRef<TConstraintParams>();
  Ref<TParamDescription> layerParam = MakeRef<TParamDescription>();
  layerParam->SetName("$Layer");
  // The set holds references to the objects, so one set serves all three runs: a value given to
  // layerParam later is seen by the next Perform.
  Ref<TParamValues> add = TParamValues::Create(
      {{"ПараметрСлой", Variant(Ref<IInterface>(Ref<IParamDescription>(layerParam.get())))},
       {"КоллекцияПараметров", Variant(Ref<IInterface>(Ref<IConstraintParams>(collection.get())))},
       {"Представление", Variant::Null()}});
  auto controller = [](const char* name) { return Ucontrollersitf::CreateController(name); };
  // No layer chosen: no grouping.
  controller(TAddGroupParamController::RegisteredName)->Perform(add);
  EXPECT_TRUE(collection->Params().empty());

  // The layer is given as its ID in text form, not as a number.
  layerParam->SetValue(Variant(std::to_string(LayerOf("Демо.Бюджет.Расходы"))));
  controller(TAddGroupParamController::RegisteredName)->Perform(add);
  ASSERT_EQ(collection->Params().size(), 1u);
  Ref<IParamDescription> group = collection->Params()[0];
  EXPECT_EQ(group->GetName(), kGroupParam);
  EXPECT_EQ(group->GetCaption(), "Группировка");
  EXPECT_TRUE(group->GetHasSubParams());
  std::vector<std::string> names;
  Ref<IList> children = group->GetChildList();
  for (int i = 0; i < children->Size(); ++i) {
    Ref<IParamDescription> child = Supports<IParamDescription>(children->Get(i));
    names.push_back(child->GetName());
    EXPECT_EQ(child->GetLevel(), 1);
    EXPECT_TRUE(child->GetContext()->Exists("FieldType"));
  }
  // Compares order as well as content, so the children must also come last name first.
  EXPECT_EQ(names, OfferedFields("Демо.Бюджет.Расходы"));

  auto child = [&](const std::string& field) {
    return Supports<IParamDescription>(group->GetChildMap()->Get(kGroupChildPrefix + field));
  };
  // Stops the test here if a child is missing, since all three are dereferenced below.
  ASSERT_TRUE(child("Вид") && child("Сумма2025") && child("Наименование"));
  child("Вид")->SetValue(Variant("Ключ"));
  child("Сумма2025")->SetValue(Variant("Сумма"));
  // The controller returns the clause through the group's own value, which is read back after
  // Perform.
  auto result = [&] {
    controller(TGetResultGroupParamController::RegisteredName)
        ->Perform(TParamValues::Create({{"Параметр", Variant(Ref<IInterface>(group))}}));
    return VarToStr(group->GetValue());
  };
  // A leftover value shows that an unticked group is cleared, not just skipped.
  group->SetValue(Variant("прежнее"));
  EXPECT_EQ(result(), "") << "unticked: no grouping";
  group->SetCheckState(1);
  // Вид comes after Сумма2025 among the children, yet the key still leads the clause.
  EXPECT_EQ(result(), "keys=Вид;Сумма2025=sum(Сумма2025)");
  child("Наименование")->SetValue(Variant("Среднее"));
  EXPECT_ANY_THROW(result());
  // The previous run left a full clause in the value, so it has to be emptied even though the
  // controller throws.
  EXPECT_EQ(VarToStr(group->GetValue()), "") << "a failed grouping leaves no clause";

  // Made again for another layer: the old grouping goes.
  controller(TAddGroupParamController::RegisteredName)->Perform(add);
  EXPECT_EQ(collection->Params().size(), 1u);
  // The group reference keeps the old object alive, so its address cannot be reused and a
  // different pointer proves a new object. The layer value is unchanged here, so even the same
  // layer gives a fresh grouping.
  EXPECT_NE(collection->Params()[0].get(), group.get());
  collection->Finalize();
  layerParam->Finalize();
}

}  // namespace
