// The property locks of the field grid: the rule against a second transcription of its table,
// the lock controllers on the field layer and on another one, and the clearing of what stops
// applying when a row's role or type changes.
#include <gtest/gtest.h>

#include <set>

#include "designer/fields/FieldPropertyLocks.h"
#include "designer/fields/tests/FieldLayerFixture.h"
#include "platform/dataset/Field.h"
#include "platform/events/Controller.h"

namespace {

using namespace Udesignertest;

// ---- The rule --------------------------------------------------------------------------------

//! One condition on a row: the role in a set, the type in a set, or the type outside a set.
struct TCondition {
  char What;  //!< 'r' role in, 't' type in, 'n' type not in
  std::set<int> Values;
};
//! A property applies when one of its clauses holds; a clause holds when all its conditions do.
struct TTranscribed {
  const char* Property;
  std::vector<std::vector<TCondition>> Clauses;
};

//! The table of the rule, written out again as data.
const std::vector<TTranscribed> kTable = {
    {"Редактируемость", {{{'r', {1, 2, 4}}}, {{'t', {14, 19}}}}},
    {"Обязательное", {{{'r', {1, 2}}}}},
    {"РазмерПоля", {{{'t', {3, 10, 20, 21}}}}},
    {"Маска", {{{'t', {1, 2, 3, 4, 6, 10, 20, 21, 22}}}}},
    {"Перечисление", {{{'t', {8, 18}}}}},
    {"АгрегирующаяФункция", {{{'r', {2, 3}}}}},
    {"ИмяСубТипа", {{{'t', {6, 13, 14, 15, 19, 22}}}}},
    {"ТипВключения",
     {{{'t', {6, 13, 14, 19, 22}}}, {{'r', {1, 2}}, {'t', {1, 3, 5, 6, 10, 12, 22}}}}},
    {"НатуральныйКлюч", {{{'r', {1, 2}}, {'n', {15}}}, {{'t', {6, 13, 22}}, {'n', {15}}}}},
    {"ИмяХранимогоСправочника", {{{'t', {13}}}}},
};

bool Holds(const TTranscribed& row, int role, int type) {
  for (const auto& clause : row.Clauses) {
    bool all = true;
    for (const TCondition& c : clause) {
      const int value = c.What == 'r' ? role : type;
      const bool in = c.Values.count(value) > 0;
      all = all && (c.What == 'n' ? !in : in);
    }
    if (all) return true;
  }
  return false;
}

//! A data set of one row with the role and the type (-1: null).
Ref<TStaticSet> Row(int role, int type) {
  Ref<TStaticSet> data = MakeRef<TStaticSet>();
  data->AddField(MakeRef<TIntegerField>("РольПоля"));
  data->AddField(MakeRef<TIntegerField>("ТипПоля"));
  data->Open();
  data->Append();
  if (role != -1) data->FieldByName("РольПоля")->SetAsInteger(role);
  if (type != -1) data->FieldByName("ТипПоля")->SetAsInteger(type);
  data->Post();
  return data;
}

TEST(FieldPropertyLocksTest, TheRuleFollowsItsTableForEveryRoleAndType) {
  ASSERT_EQ(Ufieldpropertylocks::LockedPropertyNames().size(), kTable.size());
  for (int role = -1; role <= 5; ++role)
    for (int type = -1; type <= 22; ++type) {
      if (type == 0) continue;
      Ref<TStaticSet> row = Row(role, type);
      for (const TTranscribed& t : kTable)
        EXPECT_EQ(Ufieldpropertylocks::FieldPropertyApplies(t.Property, *row), Holds(t, role, type))
            << t.Property << " роль " << role << " тип " << type;
    }
}

TEST(FieldPropertyLocksTest, TheEdgeCasesOfTheRule) {
  struct TCase {
    int Role, Type;
    const char* Property;
    bool Applies;
  };
  for (const TCase& c : std::vector<TCase>{
           {2, 4, "Маска", true},
           {2, 4, "АгрегирующаяФункция", true},
           {2, 4, "Перечисление", false},
           // The field layer's column of the enumeration follows the enumeration's rule.
           {2, 4, "ПеречислениеИД", false},
           {3, 18, "ПеречислениеИД", true},
           {2, 4, "ТипВключения", false},
           {1, 15, "НатуральныйКлюч", false},
           {0, 13, "НатуральныйКлюч", true},
           {0, 13, "ИмяСубТипа", true},
           {0, 13, "ТипВключения", true},
           {0, 13, "ИмяХранимогоСправочника", true},
           {0, 13, "Обязательное", false},
           {-1, -1, "Редактируемость", false},
           {-1, -1, "Скрытое", true},
           {3, 8, "Скрытое", true},
       }) {
    SCOPED_TRACE(std::string(c.Property) + " " + std::to_string(c.Role) + "/" +
                 std::to_string(c.Type));
    EXPECT_EQ(Ufieldpropertylocks::FieldPropertyApplies(c.Property, *Row(c.Role, c.Type)),
              c.Applies);
  }
}

// ---- The controllers on the field layer ------------------------------------------------------

class FieldLocksLayerTest : public FieldLayerTest {};

TEST_F(FieldLocksLayerTest, ALockControllerAnswersForTheFieldLayerAndLockedForAnotherLayer) {
  const int field = Builder->AddField(Described, FieldSpec("Замок", "INTFIELD05", 13, 0));
  Ref<ILayer> fields = FieldLayer(Described);
  ASSERT_TRUE(fields->GetData()->Locate("ID", Variant(field)));
  auto locked = [](const char* name, const Ref<ILayer>& layer) {
    Ref<IParamValues> params = Params({{"Слой", Variant(Ref<IInterface>(layer))}});
    Ucontrollersitf::CreateController(name)->Perform(params);
    return params->Get_AsBoolean("Результат");
  };
  // Role 0, type 13: the stored subtype and the inclusion type apply, the required flag not.
  EXPECT_FALSE(locked(TLockFieldSubTypeStoredNameController::RegisteredName, fields));
  EXPECT_FALSE(locked(TLockFieldAggregationTypeController::RegisteredName, fields));
  EXPECT_TRUE(locked(TLockFieldRequiredController::RegisteredName, fields));
  // A layer of another alias whose row would let the property apply: locked all the same.
  const std::string other = Alias("ПохожийСлой");
  AddLayer(other, {{"РольПоля", 1, 2, ""}, {"ТипПоля", 1, 2, ""}});
  Row(other, {{"INTFIELD00", 0}, {"INTFIELD01", 13}});
  Ref<ILayer> look = Open(other);
  look->GetData()->First();
  EXPECT_FALSE(Ufieldpropertylocks::FieldPropertyApplies("Обязательное", *look->GetData()));
  EXPECT_TRUE(locked(TLockFieldSubTypeStoredNameController::RegisteredName, look));
  EXPECT_THROW(Ucontrollersitf::CreateController(TLockFieldMaskController::RegisteredName)
                   ->Perform(Params({})),
               std::exception);
}

TEST_F(FieldLocksLayerTest, ATypeChangeClearsWhatStopsApplyingAndNothingElse) {
  const int field = Builder->AddField(Described, FieldSpec("Перечень", "INTFIELD06", 8, 2));
  Database->ExecQuery(
      "update LayerFields set EnumRef = 7, FieldSize = 20, Mask = '000' "
      "where ID = " +
      std::to_string(field));
  Ref<ILayer> fields = FieldLayer(Described);
  Ref<TStaticSet> data = fields->GetData();
  ASSERT_TRUE(data->Locate("ID", Variant(field)));
  Ref<IController> clear =
      Ucontrollersitf::CreateController(TClearLockedFieldsController::RegisteredName);
  auto changed = [&](const char* name) {
    clear->Perform(
        Params({{"Слой", Variant(Ref<IInterface>(fields))}, {"ИмяПоля", Variant(name)}}));
  };
  // Another column changed: nothing is cleared though the enumeration no longer applies.
  data->Edit();
  data->FieldByName("ТипПоля")->SetAsInteger(3);
  changed("ИмяПоля");
  EXPECT_EQ(data->FieldByName("ПеречислениеИД")->AsInteger(), 7);
  changed("ТипПоля");
  EXPECT_TRUE(data->FieldByName("ПеречислениеИД")->IsNull());
  EXPECT_EQ(data->FieldByName("РазмерПоля")->AsInteger(), 20);
  EXPECT_EQ(data->FieldByName("Маска")->AsString(), "000");
  EXPECT_EQ(data->FieldByName("Скрытое")->AsInteger(), 0);
  data->Cancel();

  // On another layer with a changed "ТипПоля" none of its columns is among the ten names.
  const std::string other = Alias("ДругойСлой");
  AddLayer(other, {{"ТипПоля", 1, 2, ""}, {"Заметка", 3, 2, ""}});
  Row(other, {{"INTFIELD00", 8}, {"STRFIELD00", "остаётся"}});
  Ref<ILayer> look = Open(other);
  look->GetData()->First();
  clear->Perform(
      Params({{"Слой", Variant(Ref<IInterface>(look))}, {"ИмяПоля", Variant("ТипПоля")}}));
  EXPECT_EQ(look->GetData()->FieldByName("Заметка")->AsString(), "остаётся");
  EXPECT_EQ(look->GetData()->FieldByName("ТипПоля")->AsInteger(), 8);
}

// ---- Saving the field layer ------------------------------------------------------------------

TEST_F(FieldLocksLayerTest, SavingAnEditedMaskWritesThatRowOfLayerFieldsOnly) {
  const std::string alias = Alias("Маски");
  const int layer = AddLayer(alias, {{"Первое", 3, 2, ""}, {"Второе", 3, 2, ""}});
  Ref<ILayer> fields = FieldLayer(layer);
  Ref<TStaticSet> data = fields->GetData();
  ASSERT_TRUE(data->Locate("ИмяПоля", Variant("Второе")));
  data->Edit();
  data->FieldByName("Маска")->SetAsString("00.00");
  data->Post();
  const std::vector<std::string> sent = Statements([&] { dynamic_cast<TLayer&>(*fields).Save(); });
  std::vector<std::string> writes;
  for (const std::string& sql : sent)
    if (Writes({sql})) writes.push_back(sql);
  ASSERT_EQ(writes.size(), 1u) << (writes.empty() ? std::string() : writes.front());
  EXPECT_NE(Text::UpperCase(writes.front()).find("LAYERFIELDS"), std::string::npos)
      << writes.front();
  Ref<TStaticSet> stored = Database->OpenQuery(
      "select FieldName, Mask from LayerFields where RecordIndex = " + std::to_string(layer) +
      " order by FieldName");
  std::vector<std::pair<std::string, std::string>> rows;
  for (stored->First(); !stored->Eof(); stored->Next())
    rows.emplace_back(
        stored->FieldByName("FieldName")->AsString(),
        stored->FieldByName("Mask")->IsNull() ? "" : stored->FieldByName("Mask")->AsString());
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{
                      {"ID", ""}, {"LayerRef", ""}, {"Второе", "00.00"}, {"Первое", ""}}));
}

TEST_F(FieldLocksLayerTest, AFormulaLongerThanOneColumnIsStoredAcrossBothAndReadWhole) {
  const int layer = AddLayer(Alias("Формулы"), {{"Вычисляемое", 2, 3, ""}});
  std::string formula;
  // 700 characters: more than one column of 512 holds.
  while (formula.size() < 700) formula += "[Sum" + std::to_string(formula.size()) + "] + ";
  formula.resize(700);
  {
    Ref<ILayer> fields = FieldLayer(layer);
    Ref<TStaticSet> data = fields->GetData();
    ASSERT_TRUE(data->Locate("ИмяПоля", Variant("Вычисляемое")));
    data->Edit();
    data->FieldByName("Формула")->SetAsString(formula);
    data->Post();
    dynamic_cast<TLayer&>(*fields).Save();
  }
  Ref<TStaticSet> stored = Database->OpenQuery(
      "select Formula1, Formula2 from LayerFields where RecordIndex = " + std::to_string(layer) +
      " and FieldName = 'Вычисляемое'");
  stored->First();
  ASSERT_FALSE(stored->Eof());
  const std::string first = stored->FieldByName("Formula1")->AsString();
  const std::string second = stored->FieldByName("Formula2")->AsString();
  EXPECT_EQ(first.size(), 512u);
  EXPECT_EQ(first + second, formula);
  Ref<ILayer> again = FieldLayer(layer);
  ASSERT_TRUE(again->GetData()->Locate("ИмяПоля", Variant("Вычисляемое")));
  EXPECT_EQ(again->GetData()->FieldByName("Формула")->AsString(), formula);
}

}  // namespace
