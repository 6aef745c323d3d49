/*
 * Checks register definitions and the entities around them: states, dimensions, import schemes and
 * handler connections. The fixture keeps the system tables in memory and installs an opener that
 * builds a data set when the entity manager asks for an alias. The manager's lists then supply the
 * definition objects, which find their own rows through the register's number. A test that needs
 * another table has to add it before the first request for that alias.
 */
#include <gtest/gtest.h>

#include <map>

#include "layer-model/LayerRegisterDef.h"
#include "layer-model/tests/EntityTestSupport.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"

using namespace entitytest;
using namespace Ulayerdefs;

namespace {

// These three helpers build integer, string and null cells, which keeps the tables in SetUp
// readable row by row.
Variant V(int v) {
  return Variant(v);
}
Variant S(const char* v) {
  return Variant(std::string(v));
}
Variant N() {
  return Variant::Null();
}

class LayerRegisterDefTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last register has no number. It can be reached by its alias and serves to check what
    // ID() does on null.
    stored[kRegistersAlias] = {{{"ИД", ftInteger},
                                {"Алиас", ftString},
                                {"СлойХранения", ftString},
                                {"ПоляСумм", ftString}},
                               {{V(1), S("Рег.Один"), S("Хранение"), S("Сумма")},
                                {V(2), S("Рег.Два"), N(), N()},
                                {N(), S("Рег.БезИД"), N(), N()}}};
    // Register 1 has two states with the same code, which tests how ties are ordered. The state of
    // register 2 must not show up among them.
    stored[kStatesAlias] = {
        {{"ИД", ftInteger}, {"Регистр", ftInteger}, {"Код", ftInteger}, {"Название", ftString}},
        {{V(1), V(1), V(1), S("A")},
         {V(2), V(1), V(1), S("B")},
         {V(3), V(1), V(0), S("C")},
         {V(4), V(2), V(5), S("Чужое")}}};
    // The three rows cover the choice of fields: D1 has a blank index field, D2 has a real one and
    // shares a field with D1 in another letter case, and D3 has no fields at all.
    stored[kDimensionsAlias] = {{{"ИД", ftInteger},
                                 {"Регистр", ftInteger},
                                 {"Имя", ftString},
                                 {"ПолеИндекса", ftString},
                                 {"ПоУмолчанию", ftInteger},
                                 {"Поля", ftString}},
                                {{V(1), V(1), S("D1"), S(" "), V(1), S("A,B")},
                                 {V(2), V(1), S("D2"), S("I2"), N(), S("b,C")},
                                 {V(3), V(1), S("D3"), N(), V(0), N()}}};
    // A scheme without a layer alias is a general one. Register 1 has one of them and register 2
    // has two, which makes the choice ambiguous there.
    stored[kImportSchemesAlias] = {
        {{"ИД", ftInteger}, {"Регистр", ftInteger}, {"АлиасСлоя", ftString}, {"Маппинг", ftString}},
        {{V(1), V(1), S("X"), S("mx")},
         {V(2), V(1), S("Y"), S("my")},
         {V(3), V(1), N(), S("general")},
         {V(4), V(2), N(), S("g1")},
         {V(5), V(2), N(), S("g2")}}};
    stored[kSchemeStatesAlias] = {{{"ИД", ftInteger},
                                   {"СхемаИмпорта", ftInteger},
                                   {"Имя", ftString},
                                   {"СостояниеРегКод", ftInteger}},
                                  {{V(1), V(1), S("Черновик"), V(1)},
                                   {V(2), V(1), S("Черновик"), V(2)},
                                   {V(3), V(1), S("Готово"), V(3)}}};
    // X and x are one detail in two spellings, and the row with the lower number comes later.
    stored[kSchemeDetailsAlias] = {{{"ИД", ftInteger},
                                    {"СхемаИмпорта", ftInteger},
                                    {"Деталь", ftString},
                                    {"Маппинг", ftString},
                                    {"Ключи", ftString},
                                    {"Фильтр", ftString},
                                    {"Номер", ftInteger}},
                                   {{V(1), V(1), S("X"), S("m5"), N(), N(), V(5)},
                                    {V(2), V(1), S("Y"), S("m2"), N(), N(), V(2)},
                                    {V(3), V(1), S("x"), S("m1"), S("k"), S("f"), V(1)},
                                    {V(4), V(1), S("Z"), S("m3"), N(), N(), V(3)}}};
    // The former opener is kept for TearDown. The new one captures this fixture, so it must not
    // stay installed after the fixture is gone.
    previous = Uentitymanager::SetSystemLayerOpener(
        [this](const std::string& alias, const Ref<IVariables>&, uint8_t) -> Ref<IEntityLayer> {
          // Tables are looked up at the time of the call, without regard to case, so a test can
          // still add one after SetUp. An unknown alias gives null.
          for (auto& [name, table] : stored)
            if (Text::SameText(name, alias)) return MakeRef<TDataSetLayer>(name, BuildTable(table));
          return nullptr;
        });
    RegisterLayerModelDefLists();
    manager = MakeRef<TLayersEntityManagerImpl>();
  }
  // The manager is finalized while the fixture's opener and tables still exist, and the former
  // opener is put back last.
  void TearDown() override {
    manager->Finalize();
    Uglobalvars::FreeGlobalVars();
    Uentitymanager::SetSystemLayerOpener(previous);
  }
  // Finds a register by its number. A miss is reported as a failure but does not stop the test,
  // and the caller then gets an empty reference.
  Ref<ILayerRegisterDef> Register(int id) {
    Ref<ILayerRegisterDef> def;
    EXPECT_TRUE(manager->GetEntityList(kRegistersAlias)->FindByKey({Variant(id)}, def));
    return def;
  }
  // Collects one field of each entity as text, in list order. Null becomes an empty string, so the
  // result does not tell the two apart.
  static std::vector<std::string> Texts(const Ref<IList>& list, const std::string& field) {
    std::vector<std::string> texts;
    for (int i = 0; i < list->Size(); ++i) {
      Variant v;
      Supports<IEntity>(list->Get(i))->GetFieldValue(field, v);
      texts.push_back(v.IsNull() ? "" : v.AsString());
    }
    return texts;
  }
  std::map<std::string, TStoredTable> stored;
  TSystemLayerOpener previous;
  Ref<TLayersEntityManagerImpl> manager;
};

TEST_F(LayerRegisterDefTest, PlainFieldsAndTheListClass) {
  Ref<ILayerRegisterDef> def = Register(1);
  ASSERT_TRUE(def);
  EXPECT_EQ(def->ID(), 1);
  EXPECT_EQ(def->Alias(), "Рег.Один");
  EXPECT_EQ(def->StorageLayer(), "Хранение");
  EXPECT_EQ(def->SumFields(), "Сумма");
  // The list has to be of the register's own class, not just a general entity list with the right
  // records.
  EXPECT_NE(dynamic_cast<TLayerRegisterDefList*>(manager->GetEntityList(kRegistersAlias).get()),
            nullptr);
  EXPECT_EQ(manager->GetEntityList(kRegistersAlias)->GetRecordClass(),
            TLayerRegisterDef::StaticClass());
  EXPECT_EQ(Supports<IObject>(def)->GetClass(), TLayerRegisterDef::StaticClass());
  EXPECT_EQ(manager->GetEntityList(kImportSchemesAlias)->GetRecordClass(),
            TLayerRegisterImportDef::StaticClass());
  Ref<ILayerRegisterDef> noId;
  ASSERT_TRUE(manager->GetEntityList(kRegistersAlias)->FindByKey("Алиас", S("Рег.БезИД"), noId));
  // A null number is an error for the caller to see, not a 0 that could pass for a real key.
  EXPECT_ANY_THROW(noId->ID());
}

TEST_F(LayerRegisterDefTest, ARegisterIsAComponentDescriptionOfItsHandlers) {
  stored[kHandlerConnectionsAlias] = {
      {{"ИД", ftInteger}, {"ИДЗаголовка", ftInteger}, {"ИмяТочкиПодключения", ftString}},
      {{V(1), V(1), S("ПослеОткрытия")}, {V(2), V(2), S("Чужое")}, {V(3), V(1), S("ДоЗакрытия")}}};
  Ref<IComponentDef> component = Supports<IComponentDef>(Register(1));
  ASSERT_TRUE(component);
  // Rows 1 and 3 belong to header 1 and keep their table order; row 2 belongs to another header
  // and is left out.
  EXPECT_EQ(Texts(component->ControllerConnections(), "ИмяТочкиПодключения"),
            (std::vector<std::string>{"ПослеОткрытия", "ДоЗакрытия"}));
  // The other parts are new empty lists on every call.
  for (auto part : {&IComponentDef::PropertySettings, &IComponentDef::AspectConnections,
                    &IComponentDef::Delegates}) {
    Ref<IList> first = (component.get()->*part)();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Size(), 0);
    // If the part were a shared list, this element would turn up in the next call.
    first->Add(Ref<IInterface>(MakeRef<TStringValue>("x")));
    EXPECT_EQ((component.get()->*part)()->Size(), 0);
  }
}

TEST_F(LayerRegisterDefTest, StatesByCodeWithEqualCodesReversed) {
  Ref<ILayerRegisterDef> def = Register(1);
  // States are ordered by code, and rows with equal codes come in reverse: C with 0, then B before
  // A, both with 1.
  EXPECT_EQ(Texts(def->States(), "Название"), (std::vector<std::string>{"C", "B", "A"}));
  // Names are compared without case. An unknown name gives 0, which is also the code of C, so the
  // result alone does not say whether the name exists.
  EXPECT_EQ(def->StateCodeByName("a"), 1);
  EXPECT_EQ(def->StateCodeByName("Нет"), 0);
  // A and B share code 1, and the answer is B, the first of them in the list's order.
  EXPECT_EQ(def->StateNameByCode(1), "B");
  // Code 0 gives an empty name even though C is stored with it, just as the unknown code 9 does.
  EXPECT_EQ(def->StateNameByCode(0), "");
  EXPECT_EQ(def->StateNameByCode(9), "");
}

TEST_F(LayerRegisterDefTest, ImportSchemesForALayer) {
  struct Case {
    int reg;
    const char* layer;
    std::vector<std::string> mappings;
  };
  // A scheme for the layer itself wins, found without regard to case, and the general one is then
  // not added. Layer Z has none, so register 1 falls back to its single general scheme, while
  // register 2 with two general ones gives an empty list. An empty alias returns the register's
  // schemes unfiltered.
  const Case cases[] = {
      {1, "x", {"mx"}},
      {1, "Z", {"general"}},
      {2, "Z", {}},
      {1, "", {"mx", "my", "general"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Texts(Register(c.reg)->ImportSchemes(c.layer), "Маппинг"), c.mappings)
        << c.reg << " " << c.layer;
}

TEST_F(LayerRegisterDefTest, DimensionFields) {
  Ref<ILayerRegisterDef> def = Register(1);
  // D1 gives A,B and D2 gives b,C. The b repeats B in another case, so it is dropped and the first
  // spelling stays.
  EXPECT_EQ(def->DimensionFields("D1,d2", false), "A,B,C");
  // With true, a dimension's index field stands in for its field list. D2 gives I2; D1's index
  // field is a lone space, which counts as not set, so A,B is used.
  EXPECT_EQ(def->DimensionFields("D1,D2", true), "A,B,I2");
  EXPECT_EQ(def->DimensionFields("D2", false), "b,C");
  try {
    // An empty list of names means all dimensions. That brings in D3, which has no fields, and the
    // message must name both the dimension and the register.
    def->DimensionFields("", false);
    FAIL();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Для измерения D3 в регистре Рег.Один не задано ни одного поля");
  }
  Ref<IList> dimensions = def->Dimensions();
  ASSERT_EQ(dimensions->Size(), 3);
  auto d1 = Supports<ILayerRegisterDimension>(dimensions->Get(0));
  EXPECT_TRUE(d1->IsDefault());
  // The default mark of D2 is null and reads as false.
  EXPECT_FALSE(Supports<ILayerRegisterDimension>(dimensions->Get(1))->IsDefault());
  // Kept until the dimensions' list is refreshed, then rebuilt.
  EXPECT_EQ(def->Dimensions().get(), dimensions.get());
  manager->GetEntityList(kDimensionsAlias)->Clear();
  // The old list is still held by dimensions, so its address cannot be reused and the comparison
  // does show a new list.
  EXPECT_NE(def->Dimensions().get(), dimensions.get());
  EXPECT_EQ(def->Dimensions()->Size(), 0);
}

TEST_F(LayerRegisterDefTest, ImportSchemeStateMapAndDetails) {
  Ref<ILayerRegisterImportDef> scheme;
  ASSERT_TRUE(manager->GetEntityList(kImportSchemesAlias)->FindByKey({Variant(1)}, scheme));
  EXPECT_EQ(scheme->LayerAlias(), "X");
  Ref<IStringKeyMap> map = scheme->StateMap();
  // Three rows give two entries because Черновик occurs twice. The later row wins, so its code is
  // 2, held as text.
  EXPECT_EQ(map->Size(), 2);
  EXPECT_EQ(Supports<IStringValue>(map->Get("Черновик"))->GetValue(), "2");
  EXPECT_EQ(scheme->StateMap().get(), map.get());

  Ref<IList> details = scheme->Details();
  std::vector<std::string> names;
  for (int i = 0; i < details->Size(); ++i)
    names.push_back(Supports<ILayerRegisterImportDetail>(details->Get(i))->Name());
  // Rows are grouped by name without regard to case, under the spelling of the first row. The
  // order does not follow the final lowest numbers: X ends with 1, yet stands after Y with 2.
  EXPECT_EQ(names, (std::vector<std::string>{"Y", "X", "Z"}));
  auto x = Supports<ILayerRegisterImportDetail>(details->Get(1));
  EXPECT_EQ(x->MinNumber(), 1);
  ASSERT_EQ(x->Operations()->Size(), 2);
  // Operations are ordered by number, so the row numbered 1 comes before the one numbered 5,
  // although it was read later.
  auto first = Supports<ILayerRegisterImportOperations>(x->Operations()->Get(0));
  EXPECT_EQ(first->Number(), 1);
  EXPECT_EQ(first->Mapping(), "m1");
  EXPECT_EQ(first->Keys(), "k");
  EXPECT_EQ(first->Filter(), "f");
}

}  // namespace
