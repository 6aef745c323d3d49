// Natural keys through a running layers manager over a test database: the key text written by
// real saves (texts, enumerations, references), recomputation on modify and the layer options
// that govern it, the refusal of a duplicate key, the key-field checks, the recalculation
// controllers resolved through the start-up, and the uniqueness query's restrictions.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "layer-data/NaturalKeys.h"
#include "layer-model/LayerHandbookLink.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/manager/ProjectQueryManager.h"
#include "layer-runtime/natural-keys/NaturalKeyControllers.h"
#include "layer-runtime/natural-keys/NaturalKeyValues.h"
#include "layer-runtime/save/LayerSavePipeline.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostProject.h"
#include "platform/host/HostServices.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/host/Variables.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/OracleLikeQueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"
#include "workflow/UserDef.h"

namespace {

//! A text of a field in the layer's data set, or "<null>".
std::string Text(TStaticSet& data, const std::string& name) {
  TField* field = data.FieldByName(name);
  return field->IsNull() ? "<null>" : field->AsString();
}

class NaturalKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Database = SharedTestDatabase().Connect();
    // The running system keeps the connection of the first case: its saves run there.
    static Ref<TQueryManager> saving = Database;
    Saving = saving;
    Builder = std::make_unique<TMetadataBuilder>(*Database);
    static Ref<TSettingsRegistry> registry = MakeRef<TSettingsRegistry>();
    static Ref<THostProject> project = [this] {
      Ref<THostProject> p = THostProject::CreateStandard(Ref<IRegistry>(registry), "tester");
      p->SetQueryManager(Ref<IInterface>(MakeRef<TProjectQueryManager>(Database)));
      // Reference books check values against the user's rights: the user must be known.
      auto rights = MakeRef<TRightInfo>(Ref<IRegistry>(registry), "tester");
      rights->AddUser("tester", AddUsers(), "tester", {});
      p->Offer(Ref<IRightInfo>(rights));
      // New records take their IDs from the database, as the metadata rows do.
      p->Offer(Ref<IGEN>(MakeRef<TDatabaseGenerators>(Database)));
      return p;
    }();
    Manager = GetLayersManager(Ref<IInterface>(project));
  }
  // A case's reference-book seam goes; the running system's one comes back with the next layer.
  void TearDown() override { Unaturalkeys::SetHandbookLayerResolver(nullptr); }

  //! A unique alias.
  static std::string Alias(const std::string& stem) {
    static int counter = 0;
    return "Ключи." + stem + "." + std::to_string(++counter);
  }

  //! Writes a column of a field row.
  void SetFieldColumn(int fieldId, const std::string& column, const Variant& value) {
    TSqlParams p;
    p.SetParam("v", value);
    p.SetParam("id", fieldId);
    Database->ExecQuery("update LayerFields set " + column + " = @v where ID = @id", p);
  }
  //! Marks a layer as one of several budgets.
  void SetMultiBudget(int layerId) {
    TSqlParams p;
    p.SetParam("id", layerId);
    Database->ExecQuery("update Layers set IsMultiBudget = 1 where ID = @id", p);
  }

  //! Adds a layer of the data table (its system fields come with its description); answers its
  //! ID.
  int AddLayer(const std::string& alias, bool useVersions = false) {
    return Builder->AddLayer(alias, "Слой " + alias, "LayerData", 1000000, useVersions);
  }

  //! A field spec with a natural-key position.
  static TFieldSpec Key(const std::string& name, const std::string& column, int type, int role,
                        int position) {
    TFieldSpec spec = FieldSpec(name, column, type, role);
    spec.NaturalKey = position;
    return spec;
  }

  //! The users, groups and memberships layers with one user, "tester"; answers the user's ID.
  int AddUsers() {
    const int users = Builder->AddSystemLayer(Uuserdefs::kUsersAlias, "Пользователи");
    Builder->AddField(users, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(users, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(users, FieldSpec("ЛогинПользователя", "STRFIELD00", 3, 1));
    Builder->AddField(users, FieldSpec("ИмяПользователя", "STRFIELD01", 3, 2));
    const int tester = Builder->AddRow(
        users, {{"STRFIELD00", Variant("tester")}, {"STRFIELD01", Variant("tester")}});
    const int groups = Builder->AddSystemLayer(Uuserdefs::kGroupsAlias, "Группы");
    Builder->AddField(groups, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(groups, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(groups, FieldSpec("ИмяГруппы", "STRFIELD00", 3, 1));
    const int memberships = Builder->AddSystemLayer(Uuserdefs::kMembershipsAlias, "Членство");
    Builder->AddField(memberships, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(memberships, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(memberships, FieldSpec("СсылкаНаПользователя", "INTFIELD00", 1, 1));
    Builder->AddField(memberships, FieldSpec("СсылкаНаГруппу", "INTFIELD01", 1, 1));
    // No rights rows: nothing is kept from anyone.
    for (const auto& [alias, holder] :
         {std::pair{"Платформа.Права.ПраваПользователейНаСлои", "ЛогинПользователя"},
          std::pair{"Платформа.Права.ПраваГруппНаСлои", "ИмяГруппы"}}) {
      const int rights = Builder->AddSystemLayer(alias, alias);
      Builder->AddField(rights, FieldSpec("ID", "ID", 1, 0));
      Builder->AddField(rights, FieldSpec("LayerRef", "LayerRef", 1, 0));
      Builder->AddField(rights, FieldSpec("АлиасСлоя", "STRFIELD00", 3, 1));
      Builder->AddField(rights, FieldSpec(holder, "STRFIELD01", 3, 1));
      Builder->AddField(rights, FieldSpec("Использование", "INTFIELD00", 1, 2));
      Builder->AddField(rights, FieldSpec("Фильтр", "STRFIELD02", 3, 2));
    }
    return tester;
  }

  //! A reference book: "Код" (integer) and the stored key.
  int AddHandbook(std::string& alias) {
    alias = Alias("Справочник");
    const int id = AddLayer(alias);
    Builder->AddField(id, FieldSpec("Код", "INTFIELD00", 1, 1));
    return id;
  }

  //! A layer whose key is "Код" (text), "Вид" (enumeration), "Прим" (text) and, with a reference
  //! book, "Орг" (a reference over its linked field "ОргКод" = the book's "Код").
  int AddKeyLayer(std::string& alias, int enumId, const std::string& handbook = {}) {
    alias = Alias("Слой");
    const int id = AddLayer(alias);
    Builder->AddField(id, Key("Код", "STRFIELD00", 3, 1, 1));
    TFieldSpec kind = Key("Вид", "INTFIELD00", 8, 2, 2);
    kind.EnumRef = enumId;
    Builder->AddField(id, kind);
    Builder->AddField(id, Key("Прим", "STRFIELD01", 3, 2, 3));
    Builder->AddField(id, FieldSpec("Данные", "STRFIELD02", 3, 2));
    if (!handbook.empty()) {
      TFieldSpec reference = Key("Орг", "", 13, -1, 4);
      reference.ClsName = handbook;
      const int master = Builder->AddField(id, reference);
      const int member = Builder->AddField(id, FieldSpec("ОргКод", "INTFIELD01", 1, 2));
      SetFieldColumn(member, "LinkedField", master);
      SetFieldColumn(member, "LinkedName", "Код");
    }
    return id;
  }

  //! A working layer of an alias, opened on its rows.
  Ref<TLayer> Open(const std::string& alias, uint8_t options = 0) {
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias), options);
    Ref<TLayer> working(dynamic_cast<TLayer*>(layer.get()));
    working->Open();
    return working;
  }

  //! Appends a record with field values (a Null leaves the field null).
  static void Append(TLayer& layer, const std::vector<std::pair<std::string, Variant>>& values) {
    TStaticSet& data = *layer.GetData();
    data.Append();
    for (const auto& [name, value] : values)
      if (!value.IsClear()) data.FieldByName(name)->SetValue(value);
    data.Post();
  }

  //! The stored natural keys of a layer's rows in ID order.
  std::vector<std::string> StoredKeys(int layerId) {
    TSqlParams p;
    p.SetParam("l", layerId);
    Ref<TStaticSet> rows =
        Database->OpenQuery("select NaturalKey from LayerData where LayerRef = @l order by ID", p);
    std::vector<std::string> keys;
    for (rows->First(); !rows->Eof(); rows->Next())
      keys.push_back(rows->FieldByName("NaturalKey")->IsNull()
                         ? "<null>"
                         : rows->FieldByName("NaturalKey")->AsString());
    return keys;
  }

  //! Saves and answers the message of a refused save ("" when it went through).
  static std::string SaveMessage(TLayer& layer) {
    try {
      layer.Save();
      return {};
    } catch (const EBaseException& e) {
      return e.Message();
    }
  }

  Ref<TQueryManager> Database;
  //! The connection the running system's saves run on.
  Ref<TQueryManager> Saving;
  std::unique_ptr<TMetadataBuilder> Builder;
  TLayersManager* Manager = nullptr;
};

//! Installs a resolver that opens the reference book of a field's ClsName through the layers
//! manager and counts its calls.
struct THandbookSeam {
  std::map<std::string, Ref<ILayer>> Open;
  int Lookups = 0;
  int Resets = 0;
  explicit THandbookSeam(TLayersManager* manager) {
    Unaturalkeys::SetHandbookLayerResolver(
        [this, manager](const Ref<ILayer>& host, const std::string& field, bool reset) {
          ++Lookups;
          if (reset) ++Resets;
          Ref<ILayerFieldsDescription> fields = host->GetDescription()->GetFieldsDescription();
          if (!fields->Find(field)) return Ref<ILayer>();
          const std::string alias = fields->ClsName();
          if (reset || !Open.count(alias)) {
            Ref<ILayer> book = manager->CreateLayer(Variant(alias));
            dynamic_cast<TLayer*>(book.get())->Open();
            Open[alias] = book;
          }
          return Open[alias];
        });
  }
};

TEST_F(NaturalKeysTest, TheKeyTextOfSavedRecords) {
  const int kinds = Builder->AddEnum("Ключи.Виды" + Alias(""), {{1, "Первый"}, {2, "Второй вид"}});
  std::string book, alias;
  const int bookId = AddHandbook(book);
  const int first = Builder->AddRow(bookId, {{"INTFIELD00", 7}, {"NaturalKey", "\"ООО Ромашка\""}});
  (void)first;
  const int layerId = AddKeyLayer(alias, kinds, book);
  THandbookSeam seam(Manager);
  struct TCase {
    const char* Name;
    Variant Code, Kind, Note, Org;
    const char* Key;
  };
  const Variant null = Variant::Null();
  const TCase cases[] = {
      {"plain parts", Variant("A1"), Variant(1), Variant("c"), null, "A1,Первый,c,"},
      {"a blank is quoted", Variant("a b"), Variant(2), Variant("c"), null,
       "\"a b\",\"Второй вид\",c,"},
      {"a comma is quoted, a number outside the enumeration stays a number", Variant("x,y"),
       Variant(9), Variant(""), null, "\"x,y\",9,,"},
      {"quotes inside stay as they are", Variant("say\"hi\""), null, Variant("c"), null,
       "say\"hi\",,c,"},
      {"a null middle part", Variant("a"), null, Variant("c"), null, "a,,c,"},
      {"a reference gives its record's key as stored", Variant("r"), Variant(1), null, Variant(7),
       "r,Первый,,\"ООО Ромашка\""},
  };
  Ref<TLayer> layer = Open(alias);
  for (const TCase& c : cases)
    Append(*layer, {{"Код", c.Code}, {"Вид", c.Kind}, {"Прим", c.Note}, {"ОргКод", c.Org}});
  ASSERT_EQ(SaveMessage(*layer), "");
  std::vector<std::string> expected;
  for (const TCase& c : cases) expected.push_back(c.Key);
  EXPECT_EQ(StoredKeys(layerId), expected);
  // A reference whose linked fields are all null is an empty part without a lookup; the one
  // reference was found on the first lookup.
  EXPECT_EQ(seam.Lookups, 1);
  EXPECT_EQ(seam.Resets, 0);
}

TEST_F(NaturalKeysTest, AReferencePartThroughTheRunningSystemsReferenceBook) {
  const int kinds = Builder->AddEnum("Ключи.Виды" + Alias(""), {{1, "Первый"}});
  std::string book, alias;
  const int bookId = AddHandbook(book);
  Builder->AddRow(bookId, {{"INTFIELD00", 3}, {"NaturalKey", "три"}});
  const int layerId = AddKeyLayer(alias, kinds, book);
  Ref<TLayer> layer = Open(alias);
  // The key part goes through the field's reference-book object of the layer's customizer.
  ASSERT_TRUE(Supports<ILayerHandbookObject>(layer->GetCustomizer()->GetLinkedFieldInfo("Орг")));
  Append(*layer, {{"Код", Variant("k")}, {"ОргКод", Variant(3)}});
  ASSERT_EQ(SaveMessage(*layer), "");
  EXPECT_EQ(StoredKeys(layerId), std::vector<std::string>{"k,,,три"});
  // With linked fields a value missing from the reference book is refused on entry.
  try {
    Append(*layer, {{"Код", Variant("m")}, {"ОргКод", Variant(404)}});
    ADD_FAILURE() << "a missing reference was accepted";
  } catch (const EBaseException& e) {
    EXPECT_NE(std::string(e.what()).find("отсутствует указанное значение: Код = 404"),
              std::string::npos)
        << e.what();
  }
  layer->GetData()->Cancel();
  ASSERT_EQ(SaveMessage(*layer), "");
  EXPECT_EQ(StoredKeys(layerId), std::vector<std::string>{"k,,,три"});
}

TEST_F(NaturalKeysTest, AReferenceMissingFromItsBookIsLookedUpTwiceAndStopsTheSave) {
  const int kinds = Builder->AddEnum("Ключи.Виды" + Alias(""), {{1, "Первый"}});
  std::string book, alias;
  AddHandbook(book);
  const int layerId = AddKeyLayer(alias, kinds, book);
  THandbookSeam seam(Manager);
  // Without linked fields nothing refuses the value on entry: the save's key lookup does.
  Ref<TLayer> layer = Open(alias, loNoLinkedFields);
  Append(*layer, {{"Код", Variant("k")}, {"ОргКод", Variant(404)}});
  const std::string message = SaveMessage(*layer);
  EXPECT_NE(message.find("Нарушение ссылочной целостности: не найдена запись в слое [" + book +
                         "]:\r\nКод = 404"),
            std::string::npos)
      << message;
  EXPECT_EQ(seam.Resets, 1);
  EXPECT_TRUE(layer->UpdatesPending());
  EXPECT_TRUE(StoredKeys(layerId).empty());
}

// A reference part finds its book record by the values of its linked fields as the book is
// looked up: texts ignoring case (Cyrillic and Latin), a text matching a number of the same
// digits, several values together, and the first of equal records winning, whether the one value
// is a number on both sides or not.
TEST_F(NaturalKeysTest, AReferencePartFindsItsBookRecordIgnoringCaseAndByEveryValue) {
  const std::string book = Alias("Справочник");
  const int bookId = AddLayer(book);
  Builder->AddField(bookId, FieldSpec("Код", "INTFIELD00", 1, 1));
  Builder->AddField(bookId, FieldSpec("Имя", "STRFIELD00", 3, 1));
  for (const auto& [code, name, key] :
       {std::tuple{1, "Ромашка", "R1"}, std::tuple{2, "ab", "A2"}, std::tuple{2, "Ромашка", "R2"}})
    Builder->AddRow(bookId, {{"INTFIELD00", code}, {"STRFIELD00", name}, {"NaturalKey", key}});
  const std::string alias = Alias("Слой");
  const int layerId = AddLayer(alias);
  // "Пара": a number and a text; "Текст": a text against the book's number; "Число": a number.
  struct TMember {
    const char* Name;
    const char* Column;
    int Type;
    const char* LinkedName;
  };
  const std::vector<std::pair<const char*, std::vector<TMember>>> references = {
      {"Пара", {{"ПараКод", "INTFIELD00", 1, "Код"}, {"ПараИмя", "STRFIELD00", 3, "Имя"}}},
      {"Текст", {{"ТекстКод", "STRFIELD01", 3, "Код"}}},
      {"Число", {{"ЧислоКод", "INTFIELD01", 1, "Код"}}}};
  int position = 0;
  for (const auto& [name, members] : references) {
    TFieldSpec reference = Key(name, "", 13, -1, ++position);
    reference.ClsName = book;
    const int master = Builder->AddField(layerId, reference);
    for (const TMember& m : members) {
      const int member = Builder->AddField(layerId, FieldSpec(m.Name, m.Column, m.Type, 2));
      SetFieldColumn(member, "LinkedField", master);
      SetFieldColumn(member, "LinkedName", m.LinkedName);
    }
  }
  THandbookSeam seam(Manager);
  const Variant null = Variant::Null();
  struct TCase {
    Variant PairCode, PairName, Text, Number;
    const char* Key;
  };
  const TCase cases[] = {
      {Variant(1), Variant("РОМАШКА"), Variant("1"), Variant(2), "R1,R1,A2"},
      {Variant(2), Variant("ромашка"), Variant("2"), null, "R2,A2,"},
      {Variant(2), Variant("AB"), null, Variant(1), "A2,,R1"},
      {null, null, Variant("1"), null, ",R1,"},
  };
  Ref<TLayer> layer = Open(alias, loNoLinkedFields);
  for (const TCase& c : cases)
    Append(*layer, {{"ПараКод", c.PairCode},
                    {"ПараИмя", c.PairName},
                    {"ТекстКод", c.Text},
                    {"ЧислоКод", c.Number}});
  ASSERT_EQ(SaveMessage(*layer), "");
  std::vector<std::string> expected;
  for (const TCase& c : cases) expected.push_back(c.Key);
  EXPECT_EQ(StoredKeys(layerId), expected);
  EXPECT_EQ(seam.Resets, 0);

  // Both values must match one record: a name of another code is missing, and says so.
  Append(*layer, {{"ПараКод", Variant(1)}, {"ПараИмя", Variant("ab")}});
  const std::string message = SaveMessage(*layer);
  EXPECT_NE(message.find("не найдена запись в слое [" + book + "]:\r\nКод = 1\r\nИмя = ab"),
            std::string::npos)
      << message;
  EXPECT_EQ(StoredKeys(layerId), expected);
}

TEST_F(NaturalKeysTest, AModifyRecomputesTheKeyOnlyWhenAKeyFieldChangedOrOption16) {
  const int kinds = Builder->AddEnum("Ключи.Виды" + Alias(""), {{1, "Первый"}});
  struct TCase {
    const char* Name;
    uint8_t Options;
    const char* Field;  // the field changed by the modify
    const char* Key;    // the stored key afterwards
  };
  // The stored key is written by hand as "старый": only a recomputation replaces it.
  const TCase cases[] = {
      {"a field outside the key changed: the key stays", 0, "Данные", "старый"},
      {"a key field changed: recomputed", 0, "Код", "новый,Первый,p"},
      {"option 16: recomputed whatever changed", 16, "Данные", "a,Первый,p"},
      {"option 32: no key query on save", 32, "Код", "старый"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string alias;
    const int layerId = AddKeyLayer(alias, kinds);
    Builder->AddRow(
        layerId,
        {{"STRFIELD00", "a"}, {"INTFIELD00", 1}, {"STRFIELD01", "p"}, {"NaturalKey", "старый"}});
    Ref<TLayer> layer = Open(alias, c.Options);
    TStaticSet& data = *layer->GetData();
    data.First();
    data.Edit();
    data.FieldByName(c.Field)->SetAsString(std::string(c.Field) == "Код" ? "новый" : "d");
    data.Post();
    ASSERT_EQ(SaveMessage(*layer), "");
    EXPECT_EQ(StoredKeys(layerId), std::vector<std::string>{c.Key});
    EXPECT_EQ(Text(data, "NaturalKey"), c.Key);
  }
}

TEST_F(NaturalKeysTest, Option32BuildsNoKeyQueryUnlessAskedFor) {
  const int kinds = Builder->AddEnum("Ключи.Виды" + Alias(""), {{1, "Первый"}});
  std::string alias;
  AddKeyLayer(alias, kinds);
  Ref<TLayer> layer = Open(alias, Unaturalkeys::kNoKeyQueryOnSave);
  auto build = [&](bool ask) {
    Ref<IParamValues> queries = TParamValues::Create();
    Ref<IParamValues> params =
        TParamValues::Create({{"Слой", Variant(Ref<IInterface>(static_cast<ILayer*>(layer.get())))},
                              {"Запросы", Variant(Ref<IInterface>(queries))},
                              {"СтатусЗаписи", Variant(2)}});
    if (ask) params->Set_AsInteger("СоздатьЗапрос", 1);
    MakeRef<TCreateInsertQueryCreateNaturalKeyForLayer>()->Perform(params);
    return queries->Exists(Unaturalkeys::kKeyQueryName);
  };
  EXPECT_FALSE(build(false));
  EXPECT_TRUE(build(true));
  // The builder names itself when a parameter is missing.
  try {
    MakeRef<TCreateInsertQueryCreateNaturalKeyForLayer>()->Perform(TParamValues::Create(
        {{"Слой", Variant(Ref<IInterface>(static_cast<ILayer*>(layer.get())))}}));
    ADD_FAILURE() << "no error";
  } catch (const EBaseException& e) {
    EXPECT_NE(e.Message().find("TCreateInsertQueryCreateNaturalKeyForLayer"), std::string::npos)
        << e.Message();
  }
}

TEST_F(NaturalKeysTest, ADuplicateKeyIsRefusedWithItsFieldsAndTheEditsStay) {
  const int kinds = Builder->AddEnum("Ключи.Виды" + Alias(""), {{1, "Первый"}});
  std::string alias;
  const int layerId = AddKeyLayer(alias, kinds);
  TSqlParams p;
  p.SetParam("l", layerId);
  Database->ExecQuery(
      "update LayerFields set DisplayLabel = 'Код записи' where RecordIndex = @l and "
      "FieldName = 'Код'",
      p);
  Builder->AddRow(layerId, {{"STRFIELD00", "A"}, {"INTFIELD00", 1}});
  const std::string header = "Нарушена уникальность натурального ключа в слое \"Слой " + alias +
                             "\":\r\n\r\n\"Код записи\" = A\r\n\"Вид\" = 1\r\n\"Прим\" пустой";
  {
    // Null and empty are the same part: an empty "Прим" collides with the stored null one.
    Ref<TLayer> layer = Open(alias);
    Append(*layer, {{"Код", Variant("A")}, {"Вид", Variant(1)}, {"Прим", Variant("")}});
    const std::string message = SaveMessage(*layer);
    EXPECT_NE(message.find(header), std::string::npos) << message;
    EXPECT_TRUE(layer->UpdatesPending());
    EXPECT_EQ(StoredKeys(layerId).size(), 1u);
  }
  {
    // Option 64 switches the check off for that layer object.
    Ref<TLayer> layer = Open(alias, Unaturalkeys::kNoKeyUniquenessCheck);
    Append(*layer, {{"Код", Variant("A")}, {"Вид", Variant(1)}});
    EXPECT_EQ(SaveMessage(*layer), "");
    EXPECT_EQ(StoredKeys(layerId).size(), 2u);
  }
}

TEST_F(NaturalKeysTest, AModifyNeverFindsItselfButFindsAnother) {
  const int kinds = Builder->AddEnum("Ключи.Виды" + Alias(""), {{1, "Первый"}});
  std::string alias;
  const int layerId = AddKeyLayer(alias, kinds);
  const int a = Builder->AddRow(layerId, {{"STRFIELD00", "A"}, {"INTFIELD00", 1}});
  Builder->AddRow(layerId, {{"STRFIELD00", "B"}, {"INTFIELD00", 1}});
  Ref<TLayer> layer = Open(alias);
  TStaticSet& data = *layer->GetData();
  ASSERT_TRUE(data.Locate("ID", a));
  data.Edit();
  data.FieldByName("Прим")->SetAsString("другое");
  data.Post();
  EXPECT_EQ(SaveMessage(*layer), "");
  ASSERT_TRUE(data.Locate("ID", a));
  data.Edit();
  data.FieldByName("Код")->SetAsString("B");
  data.FieldByName("Прим")->Clear();
  data.Post();
  EXPECT_NE(SaveMessage(*layer).find("Нарушена уникальность натурального ключа"),
            std::string::npos);
  EXPECT_TRUE(layer->UpdatesPending());
}

TEST_F(NaturalKeysTest, ASaveOfManyRecordsAnswersAsAQueryARecordWould) {
  // Stored rows A, B, C (and one without a code where said); the edits go into one save. The
  // oracle is the same save checked by a query a record; with the rows read once, the save must
  // give the same answer and leave the same rows, and query only the records whose key another
  // row holds (`Queries`): what the save wrote or removed before them counts.
  struct TEdit {
    char Op;  // 'I' insert Code, 'M' Row's code becomes Code, 'N' Row's name becomes Code,
              // 'D' delete Row
    int Row;
    const char* Code;
  };
  struct TCase {
    const char* Name;
    std::vector<TEdit> Edits;
    const char* Refused;  // the refused key part as the message shows it; "" none; nil: the
                          // oracle's answer
    int Queries;
    bool NullRow = false;
  };
  const TCase cases[] = {
      {"new keys", {{'I', 0, "D"}, {'I', 0, "E"}}, "", 0},
      {"a stored key", {{'I', 0, "D"}, {'I', 0, "B"}}, "\"Код\" = B", 1},
      {"two new records of one key", {{'I', 0, "D"}, {'I', 0, "D"}}, "\"Код\" = D", 1},
      {"a key freed by a deletion", {{'D', 1, ""}, {'I', 0, "B"}}, "", 0},
      {"a key freed by a change", {{'M', 1, "X"}, {'I', 0, "B"}}, "", 0},
      {"a key taken before the change frees it", {{'I', 0, "B"}, {'M', 1, "X"}}, "\"Код\" = B", 1},
      {"two rows swapping keys", {{'M', 0, "B"}, {'M', 1, "A"}}, "\"Код\" = B", 1},
      {"a change into a deleted row's key", {{'D', 0, ""}, {'M', 1, "A"}}, "", 0},
      {"changes of other fields", {{'N', 0, "другое"}, {'N', 1, "ещё"}}, "", 0},
      {"a change into a key inserted before", {{'I', 0, "D"}, {'M', 0, "D"}}, "\"Код\" = D", 1},
      {"a freed key taken twice", {{'D', 1, ""}, {'I', 0, "B"}, {'I', 0, "B"}}, "\"Код\" = B", 1},
      {"a chain of changes, each into the key the one before freed",
       {{'M', 0, "X"}, {'M', 1, "A"}, {'M', 2, "B"}},
       "",
       0},
      {"another case of a stored key: the server's comparison", {{'I', 0, "b"}}, nullptr, 1},
      {"a stored key with trailing blanks", {{'I', 0, "B  "}}, nullptr, 1},
      {"an empty key against a stored null one",
       {{'I', 0, "D"}, {'I', 0, ""}},
       "\"Код\" пустой",
       1,
       true},
  };
  struct TOutcome {
    std::string Message;
    std::vector<std::string> Rows;
    int Queries = 0;
  };
  auto run = [&](const TCase& c, size_t readOnceFrom) {
    const std::string alias = Alias("Много");
    const int layerId = AddLayer(alias);
    Builder->AddField(layerId, Key("Код", "STRFIELD00", 3, 1, 1));
    Builder->AddField(layerId, FieldSpec("Имя", "STRFIELD01", 3, 2));
    std::vector<int> ids;
    for (const char* code : {"A", "B", "C"})
      ids.push_back(
          Builder->AddRow(layerId, {{"STRFIELD00", Variant(code)}, {"STRFIELD01", Variant("-")}}));
    if (c.NullRow) ids.push_back(Builder->AddRow(layerId, {{"STRFIELD01", Variant("-")}}));
    Ref<TLayer> layer = Open(alias);
    TStaticSet& data = *layer->GetData();
    for (const TEdit& e : c.Edits) {
      if (e.Op == 'I') {
        Append(*layer, {{"Код", Variant(e.Code)}, {"Имя", Variant("новая")}});
        continue;
      }
      EXPECT_TRUE(data.Locate("ID", ids[static_cast<size_t>(e.Row)]));
      if (e.Op == 'D') {
        data.Delete();
        continue;
      }
      data.Edit();
      data.FieldByName(e.Op == 'M' ? "Код" : "Имя")->SetAsString(e.Code);
      data.Post();
    }
    TOutcome outcome;
    Unaturalkeys::SetReadOnceRecords(readOnceFrom);
    Saving->SetStatementLog([&](const std::string& sql) {
      if (sql.find("where exists (select ID from") != std::string::npos) ++outcome.Queries;
    });
    outcome.Message = SaveMessage(*layer);
    Saving->SetStatementLog(nullptr);
    Unaturalkeys::SetReadOnceRecords(0);
    // The refusal without the record's header (the IDs differ) and the layer's alias.
    const size_t from = outcome.Message.find("Нарушена уникальность");
    outcome.Message = from == std::string::npos ? outcome.Message : outcome.Message.substr(from);
    for (size_t at; (at = outcome.Message.find(alias)) != std::string::npos;)
      outcome.Message.replace(at, alias.size(), "%");
    TSqlParams p;
    p.SetParam("l", layerId);
    Ref<TStaticSet> rows = Database->OpenQuery(
        "select coalesce(STRFIELD00, '<null>') || '/' || STRFIELD01 from LayerData where "
        "LayerRef = @l order by ID",
        p);
    for (rows->First(); !rows->Eof(); rows->Next())
      outcome.Rows.push_back(rows->Fields(0)->AsString());
    if (outcome.Message.empty()) {
      // The save left no key twice.
      Ref<TStaticSet> twice = Database->OpenQuery(
          "select STRFIELD00 from LayerData where LayerRef = @l group by STRFIELD00 having "
          "count(*) > 1",
          p);
      EXPECT_TRUE(twice->IsEmpty());
    }
    return outcome;
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TOutcome oracle = run(c, std::numeric_limits<size_t>::max());
    const TOutcome once = run(c, 1);
    EXPECT_EQ(once.Message, oracle.Message);
    EXPECT_EQ(once.Rows, oracle.Rows);
    EXPECT_EQ(once.Queries, c.Queries);
    if (c.Refused == nullptr) continue;
    if (*c.Refused == 0) {
      EXPECT_EQ(oracle.Message, "");
    } else {
      EXPECT_EQ(oracle.Message.rfind("Нарушена уникальность натурального ключа в слое \"Слой %\":"
                                     "\r\n\r\n" +
                                         std::string(c.Refused),
                                     0),
                0u)
          << oracle.Message;
    }
  }
}

TEST_F(NaturalKeysTest, ARowWrittenBesideTheSaveIsFoundAsAQueryARecordWouldFindIt) {
  // The save inserts D, E and F with the rows read once; right after D's insert a row E is
  // written beside the save. A query a record would refuse E: so must the save.
  struct TCase {
    const char* Name;
    bool SameTransaction;  // else another connection, committed at once, without the check
    int Queries, Reads;
    //! Another connection's transaction begun before the save read the rows, E committed in it:
    //! the read before the commit asks only for rows of transactions still running at the read.
    bool BegunBefore = false;
    //! E written with its key text, as the program writes it (else without one, as plain SQL).
    bool KeyText = false;
  };
  const TCase cases[] = {
      // The table was written past the rows read: E and the rest are checked by their queries.
      {"in the save's own transaction", true, 1, 1},
      // Nothing of this connection tells: the rows are read again before the commit.
      {"by another connection, committed", false, 0, 2},
      {"by another connection's transaction begun before the save", false, 0, 2, true},
      // The read before the commit asks for the records' key texts: E's is one of them.
      {"by another connection, with its key text", false, 0, 2, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string alias = Alias("Рядом");
    const int layerId = AddLayer(alias);
    Builder->AddField(layerId, Key("Код", "STRFIELD00", 3, 1, 1));
    Builder->AddRow(layerId, {{"STRFIELD00", Variant("A")}});
    Ref<TLayer> layer = Open(alias);
    for (const char* code : {"D", "E", "F"}) Append(*layer, {{"Код", Variant(code)}});
    const std::vector<Ref<IUpdateQuery>>* inserts = layer->GetQueries(2);
    ASSERT_NE(inserts, nullptr);
    bool written = false;
    Ref<TQueryManager> writer = c.SameTransaction ? Saving : Database;
    for (const Ref<IUpdateQuery>& query : *inserts)
      if (Supports<IInsertRecordQuery>(query))
        query->ConnectController(
            "ПослеВыполненияЗапроса",
            Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>&) {
              if (std::exchange(written, true)) return;
              TSqlParams p;
              p.SetParam("l", layerId);
              p.SetParam("k", c.KeyText ? Variant("E") : Variant::Null());
              writer->ExecQuery(
                  "insert into LayerData (ID, LayerRef, STRFIELD00, NaturalKey) values "
                  "(gen_id(G_Shared, 1), @l, 'E', @k)",
                  p);
              if (c.BegunBefore) writer->EndTransaction(true);
            })));
    if (c.BegunBefore) {
      ASSERT_TRUE(writer->StartTransaction());
      writer->OpenQuery("select count(*) from LayerData");
    }
    int queries = 0, reads = 0;
    Unaturalkeys::SetReadOnceRecords(1);
    Saving->SetStatementLog([&](const std::string& sql) {
      if (sql.find("where exists (select ID from") != std::string::npos) ++queries;
      if (Text::UpperCase(sql).rfind("SELECT ID, STRFIELD00 FROM LAYERDATA", 0) == 0) ++reads;
    });
    const std::string message = SaveMessage(*layer);
    Saving->SetStatementLog(nullptr);
    Unaturalkeys::SetReadOnceRecords(0);
    EXPECT_TRUE(written);
    EXPECT_NE(message.find("Нарушена уникальность натурального ключа в слое \"Слой " + alias +
                           "\":\r\n\r\n\"Код\" = E"),
              std::string::npos)
        << message;
    EXPECT_EQ(queries, c.Queries);
    EXPECT_EQ(reads, c.Reads);
    EXPECT_TRUE(layer->UpdatesPending());
    // A and, when another connection committed it, its E: nothing of the save.
    EXPECT_EQ(StoredKeys(layerId).size(), c.SameTransaction ? 1u : 2u);
  }
}

// Random books against the read of every row: the rows a save reads once are only those of its
// records' key texts and those without a key text, and the save answers as when every row of the
// layer is read (the same refusal, the same rows left), over keys of one and two columns, key
// texts emptied by SQL, duplicates stored by SQL and duplicates inside one save. The reads name
// no key text of a stored row that no record writes.
TEST_F(NaturalKeysTest, ASaveReadingTheRowsOfItsKeysAnswersAsReadingEveryRow) {
  std::mt19937 random(138);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* codes[] = {"A", "B", "C", "D", "b", "B "};
  struct TRow {
    std::string Code;
    int Number;
    bool KeyText;  // its key text stored (else emptied by SQL)
  };
  struct TEdit {
    char Op;  // 'I' insert, 'M' the row's key becomes the edit's, 'N' rename, 'D' delete
    size_t Row;
    std::string Code;
    int Number;
  };
  for (const bool two : {false, true}) {
    const std::string alias = Alias(two ? "Случайные.Два" : "Случайные.Один");
    const int layerId = AddLayer(alias);
    Builder->AddField(layerId, Key("Код", "STRFIELD00", 3, 1, 1));
    if (two) Builder->AddField(layerId, Key("Номер", "INTFIELD00", 1, 1, 2));
    Builder->AddField(layerId, FieldSpec("Имя", "STRFIELD01", 3, 2));
    auto values = [&](const std::string& code, int number) {
      std::vector<std::pair<std::string, Variant>> fields = {{"Код", Variant(code)},
                                                             {"Имя", Variant("-")}};
      if (two) fields.emplace_back("Номер", Variant(number));
      return fields;
    };
    for (int book = 0; book < 100; ++book) {
      SCOPED_TRACE(alias + ", book " + std::to_string(book));
      std::vector<TRow> stored;
      for (int i = 0, n = 2 + pick(5); i < n; ++i)
        stored.push_back({codes[pick(6)], 1 + pick(2), pick(4) != 0});
      std::vector<TEdit> edits;
      for (int i = 0, n = 1 + pick(4); i < n; ++i)
        edits.push_back({"IMND"[pick(4)],
                         static_cast<size_t>(pick(static_cast<int>(stored.size()))), codes[pick(6)],
                         1 + pick(2)});
      // The key texts as the layer's key query writes them.
      std::vector<std::string> texts;
      {
        Ref<TLayer> layer = Open(alias);
        Ref<IUpdateQuery> query =
            Unaturalkeys::CreateKeyQuery(Ref<IInterface>(Ref<ILayer>(layer.get())));
        auto& keys = dynamic_cast<TCalculateNauralKeyQuery&>(*query);
        for (const TRow& row : stored) {
          Append(*layer, values(row.Code, row.Number));
          texts.push_back(keys.KeyText(layer->GetData()->ActiveBuffer()));
        }
      }
      auto run = [&](bool keyed, std::vector<std::string>* reads) {
        TSqlParams p;
        p.SetParam("l", layerId);
        Database->ExecQuery("delete from LayerData where LayerRef = @l", p);
        std::vector<int> ids;
        for (size_t i = 0; i < stored.size(); ++i) {
          std::vector<std::pair<std::string, Variant>> columns = {
              {"STRFIELD00", Variant(stored[i].Code)},
              {"STRFIELD01", Variant("-")},
              {"NaturalKey", stored[i].KeyText ? Variant(texts[i]) : Variant::Null()}};
          if (two) columns.emplace_back("INTFIELD00", Variant(stored[i].Number));
          ids.push_back(Builder->AddRow(layerId, columns));
        }
        Ref<TLayer> layer = Open(alias);
        TStaticSet& data = *layer->GetData();
        std::vector<bool> deleted(stored.size());
        for (const TEdit& e : edits) {
          if (e.Op == 'I') {
            Append(*layer, values(e.Code, e.Number));
            continue;
          }
          if (deleted[e.Row]) continue;  // by an earlier edit
          if (!data.Locate("ID", ids[e.Row])) {
            ADD_FAILURE() << "row " << e.Row << " not found";
            continue;
          }
          if (e.Op == 'D') {
            data.Delete();
            deleted[e.Row] = true;
            continue;
          }
          data.Edit();
          if (e.Op == 'N') {
            data.FieldByName("Имя")->SetAsString(e.Code);
          } else {
            data.FieldByName("Код")->SetAsString(e.Code);
            if (two) data.FieldByName("Номер")->SetAsInteger(e.Number);
          }
          data.Post();
        }
        Unaturalkeys::SetReadOnceRecords(1);
        Unaturalkeys::SetKeyedRead(keyed);
        Saving->SetStatementLog([&](const std::string& sql) {
          if (reads && Text::UpperCase(sql).rfind("SELECT ID, STRFIELD00", 0) == 0)
            reads->push_back(sql);
        });
        std::string message = SaveMessage(*layer);
        Saving->SetStatementLog(nullptr);
        Unaturalkeys::SetKeyedRead(true);
        Unaturalkeys::SetReadOnceRecords(0);
        // The refusal without the record's header (the IDs differ).
        const size_t from = message.find("Нарушена уникальность");
        std::vector<std::string> rows = {from == std::string::npos ? message
                                                                   : message.substr(from)};
        Ref<TStaticSet> left = Database->OpenQuery(
            "select STRFIELD00 || '/' || coalesce(INTFIELD00, 0) || '/' || STRFIELD01 from "
            "LayerData where LayerRef = @l order by ID",
            p);
        for (left->First(); !left->Eof(); left->Next()) rows.push_back(left->Fields(0)->AsString());
        return rows;
      };
      const std::vector<std::string> everyRow = run(false, nullptr);
      std::vector<std::string> reads;
      EXPECT_EQ(run(true, &reads), everyRow);
      // The reads of the rows ask for the key texts the save writes (and for those of its codes
      // without trailing blanks), each at most once and bound, and for no other: never more
      // values than those texts.
      std::set<std::string> written;
      {
        Ref<TLayer> layer = Open(alias);
        Ref<IUpdateQuery> query =
            Unaturalkeys::CreateKeyQuery(Ref<IInterface>(Ref<ILayer>(layer.get())));
        auto& keys = dynamic_cast<TCalculateNauralKeyQuery&>(*query);
        auto write = [&](std::string code, int number) {
          for (int trimmed = 0; trimmed < 2; ++trimmed) {
            if (trimmed) code.erase(code.find_last_not_of(' ') + 1);
            Append(*layer, values(code, number));
            written.insert(keys.KeyText(layer->GetData()->ActiveBuffer()));
          }
        };
        for (const TEdit& e : edits)
          if (e.Op == 'I' || e.Op == 'M')
            write(e.Code, e.Number);
          else if (e.Op == 'N')
            write(stored[e.Row].Code, stored[e.Row].Number);
      }
      // The read before the commit asks for the same texts as the first read.
      for (const std::string& read : reads) {
        size_t asked = 0;
        for (size_t at = read.find("NaturalKey = ?"); at != std::string::npos;
             at = read.find("NaturalKey = ?", at + 1))
          ++asked;
        // (A record the save deletes again after its edit is not asked for.)
        EXPECT_GT(asked, 0u) << read;
        EXPECT_LE(asked, written.size()) << read;
      }
    }
  }
}

// The rows of a save's keys are read through the index on (LayerRef, NaturalKey): the server
// reads a few index entries, not every row of the layer as a read of the layer's rows does (the
// keys' test beside the layer's must not leave the server the index on LayerRef alone).
TEST_F(NaturalKeysTest, TheRowsOfASavesKeysAreReadThroughTheKeyIndex) {
  constexpr int kRows = 3000;
  const std::string alias = Alias("ЧерезИндекс");
  const int layerId = AddLayer(alias);
  Builder->AddField(layerId, Key("Код", "STRFIELD00", 3, 1, 1));
  Database->ExecQuery("execute block as declare i integer = 0; begin while (i < " +
                      std::to_string(kRows) +
                      ") do begin insert into LayerData (ID, LayerRef, STRFIELD00, NaturalKey) "
                      "values (gen_id(G_Shared, 1), " +
                      std::to_string(layerId) + ", 'К' || :i, 'К' || :i); i = i + 1; end end");
  TFbAttachment monitor = TFbAttachment::Attach(SharedTestDatabase().Path());
  const Variant connection =
      Saving->OpenQuery("select current_connection from RDB$DATABASE")->Fields(0)->Value();
  // The rows the saving connection read so far, through indexes and one by one (each read in a
  // transaction of its own: a transaction sees the counters as they were at its start).
  auto rowsRead = [&] {
    TFbTransaction t = monitor.StartTransaction(true);
    TFbStatement statement = monitor.Prepare(
        t,
        "select r.MON$RECORD_IDX_READS + r.MON$RECORD_SEQ_READS from MON$ATTACHMENTS a join "
        "MON$RECORD_STATS r on r.MON$STAT_ID = a.MON$STAT_ID where a.MON$ATTACHMENT_ID = ?");
    statement.Bind(t, {connection});
    TFbResultSet rows = statement.OpenCursor(t);
    return rows.FetchNext() ? rows.Value(0).AsInt64() : -1;
  };
  // Saves ten new keys and a duplicate of a stored one: the refusal and the rows read.
  auto save = [&](bool keyed, const std::string& stem) {
    Ref<TLayer> layer = Open(alias);
    for (int i = 0; i < 10; ++i) Append(*layer, {{"Код", Variant(stem + std::to_string(i))}});
    Append(*layer, {{"Код", Variant("К7")}});
    Unaturalkeys::SetReadOnceRecords(1);
    Unaturalkeys::SetKeyedRead(keyed);
    const int64_t before = rowsRead();
    const std::string message = SaveMessage(*layer);
    const int64_t read = rowsRead() - before;
    Unaturalkeys::SetKeyedRead(true);
    Unaturalkeys::SetReadOnceRecords(0);
    return std::pair{message, read};
  };
  const auto [everyRow, readWhole] = save(false, "Весь");
  const auto [byKeys, readByKeys] = save(true, "Ключи");
  for (const std::string& message : {everyRow, byKeys})
    EXPECT_NE(message.find("\"Код\" = К7"), std::string::npos) << message;
  // (Both saves read a little beside: the metadata, the refused record's own query.)
  EXPECT_GE(readWhole - readByKeys, kRows / 2);
  monitor.Detach();
}

// A code holding a blank is stored quoted ("К 1"), and the rows of its key are read with those
// of the same code written with trailing blanks ("К 1   "). The server's index keys drop their
// trailing blanks, so the read of the texts starting with "К 1 and a blank must be a range
// that ends before "К 10", "К 100", …: a save changing ten records reads a few index entries,
// not the share of the book whose codes begin with each of them.
TEST_F(NaturalKeysTest, TheRowsOfQuotedKeysAreReadWithoutTheKeysTheyBegin) {
  constexpr int kRows = 3000;
  const std::string alias = Alias("СПробелом");
  const int layerId = AddLayer(alias);
  Builder->AddField(layerId, Key("Код", "STRFIELD00", 3, 1, 1));
  Builder->AddField(layerId, FieldSpec("Имя", "STRFIELD01", 3, 2));
  ASSERT_EQ(Unaturalkeys::QuoteKeyPart("К 1"), "\"К 1\"");
  Database->ExecQuery(
      "execute block as declare i integer = 0; begin while (i < " + std::to_string(kRows) +
      ") do begin insert into LayerData (ID, LayerRef, STRFIELD00, NaturalKey, STRFIELD01) "
      "values (gen_id(G_Shared, 1), " +
      std::to_string(layerId) + ", 'К ' || :i, '\"К ' || :i || '\"', '-'); i = i + 1; end end");
  TFbAttachment monitor = TFbAttachment::Attach(SharedTestDatabase().Path());
  const Variant connection =
      Saving->OpenQuery("select current_connection from RDB$DATABASE")->Fields(0)->Value();
  auto rowsRead = [&] {
    TFbTransaction t = monitor.StartTransaction(true);
    TFbStatement statement = monitor.Prepare(
        t,
        "select r.MON$RECORD_IDX_READS + r.MON$RECORD_SEQ_READS from MON$ATTACHMENTS a join "
        "MON$RECORD_STATS r on r.MON$STAT_ID = a.MON$STAT_ID where a.MON$ATTACHMENT_ID = ?");
    statement.Bind(t, {connection});
    TFbResultSet rows = statement.OpenCursor(t);
    return rows.FetchNext() ? rows.Value(0).AsInt64() : -1;
  };
  Ref<TLayer> layer = Open(alias);
  TStaticSet& data = *layer->GetData();
  for (data.First(); !data.Eof(); data.Next()) {
    const std::string code = data.FieldByName("Код")->AsString();
    if (code.size() != std::string("К 1").size()) continue;  // К 0 … К 9
    data.Edit();
    data.FieldByName("Имя")->SetAsString("изменено");
    data.Post();
  }
  ASSERT_EQ(data.ChangeCount(), 10);
  Unaturalkeys::SetReadOnceRecords(1);
  const int64_t before = rowsRead();
  const std::string message = SaveMessage(*layer);
  const int64_t read = rowsRead() - before;
  Unaturalkeys::SetReadOnceRecords(0);
  EXPECT_EQ(message, "");
  // Each code's own row, read before the save and again before its commit, and what the save
  // reads beside (its guards, its updates, the metadata): some 300 rows, not the 111 to 1,111
  // rows of the codes each code begins, some 6,000 over the read and the read again.
  EXPECT_LT(read, 1000);
  monitor.Detach();
}

// Amendment rows repeat their base row's key (and its key text); the layer's restriction leaves
// them out of the check. The restriction comes either from a controller of the case
// ("UpdateGroupIndex is null": the base rows) or from the layer itself: opened for amendment
// group 1 ("$Layer.UpdateGroupIndex"), its parameter passing for the check (variant 6) and its
// fields' restriction give "UpdateGroupIndex = 1". A save whose rows are read by its keys
// changes a row that shares its key with a row outside the restriction and adds a key without a
// refusal, and a true duplicate inside the restriction is still refused.
TEST_F(NaturalKeysTest, RowsReadByTheirKeysKeepTheLayersRestriction) {
  const std::string alias = Alias("Поправки");
  const int layerId = AddLayer(alias);
  Builder->AddField(layerId, Key("Код", "STRFIELD00", 3, 1, 1));
  Builder->AddField(layerId, FieldSpec("Имя", "STRFIELD01", 3, 2));
  for (const auto& [code, group] : std::vector<std::pair<const char*, Variant>>{
           {"A", Variant::Null()}, {"A", Variant(1)}, {"B", Variant::Null()}, {"B", Variant(1)}})
    Builder->AddRow(layerId, {{"STRFIELD00", Variant(code)},
                              {"STRFIELD01", Variant("-")},
                              {"UpdateGroupIndex", group},
                              {"NaturalKey", Variant(code)}});
  auto open = [&](const Variant& group) {
    if (!group.IsClear()) {
      Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
      Ref<TLayer> working(dynamic_cast<TLayer*>(layer.get()));
      Ref<IVariables> context = CoVariables::Create();
      context->SetValue("$Layer.UpdateGroupIndex", group);
      working->Open(Ref<IInterface>(context), false);
      return working;
    }
    Ref<TLayer> layer = Open(alias);
    layer->ConnectController(
        "ПолучениеОграниченийДляСлоя",
        Ref<IController>(MakeRef<TFunctionController>([](const Ref<IParamValues>& params) {
          params->Set_AsItf("Результат",
                            Ref<IInterface>(TDocCondition::Create(
                                coIsNull, {TConditionOperand::Field("UpdateGroupIndex")})));
        })));
    return layer;
  };
  struct TCase {
    const char* Name;
    Variant Group;  // the amendment group the layer is opened for; null: the base rows
    const char* Inserted;
    bool Refused;
    int Reads;  // the read, and the same read again before the commit of a save that went on
  };
  for (const TCase& c :
       {TCase{"a new key beside a changed base row", Variant::Null(), "C", false, 2},
        TCase{"a base row's key again", Variant::Null(), "B", true, 1},
        TCase{"a new key beside a changed amendment row", Variant(1), "D", false, 2},
        TCase{"an amendment row's key again in its group", Variant(1), "B", true, 1}}) {
    SCOPED_TRACE(c.Name);
    Ref<TLayer> layer = open(c.Group);
    TStaticSet& data = *layer->GetData();
    TField* group = data.FieldByName("UpdateGroupIndex");
    auto wanted = [&] {
      return data.FieldByName("Код")->AsString() == "A" &&
             (c.Group.IsClear() ? group->IsNull()
                                : !group->IsNull() && group->AsInteger() == c.Group.AsInteger());
    };
    for (data.First(); !data.Eof() && !wanted();) data.Next();
    ASSERT_FALSE(data.Eof());
    data.Edit();
    data.FieldByName("Имя")->SetAsString(std::string("изменено ") + c.Inserted);
    data.Post();
    Append(*layer, {{"Код", Variant(c.Inserted)}, {"Имя", Variant("новая")}});
    Unaturalkeys::SetReadOnceRecords(1);
    int reads = 0;
    Saving->SetStatementLog([&](const std::string& sql) {
      if (sql.find("LayerRef = ? and NaturalKey = ?") != std::string::npos) ++reads;
    });
    const std::string message = SaveMessage(*layer);
    Saving->SetStatementLog(nullptr);
    Unaturalkeys::SetReadOnceRecords(0);
    EXPECT_EQ(reads, c.Reads);
    if (c.Refused)
      EXPECT_NE(message.find("Нарушена уникальность натурального ключа"), std::string::npos)
          << message;
    else
      EXPECT_EQ(message, "");
  }
}

// A layer kept in its own table: the index over its key's columns is made once, and the
// uniqueness query of a saved record then reads the rows of its key alone (the server's
// sequential reads no longer grow with the table); a duplicate is still refused. A layer-data
// layer, and a table whose index already begins with the key's columns, get no index.
TEST_F(NaturalKeysTest, ALayerInItsOwnTableFindsItsKeysThroughTheIndexMadeForThem) {
  static int counter = 0;
  const std::string table = "KEYBOOK" + std::to_string(++counter);
  constexpr int kRows = 3000;
  Database->ExecQuery("create table " + table +
                      " (ID integer not null primary key, CODE varchar(20), NUM integer, NAME "
                      "varchar(100))");
  Database->ExecQuery("execute block as declare i integer = 0; begin while (i < " +
                      std::to_string(kRows) + ") do begin insert into " + table +
                      " values (gen_id(G_Shared, 1), 'К' || :i, mod(:i, 3), 'Имя'); i = i + 1; "
                      "end end");
  const std::string alias = Alias("СвояТаблица");
  const int layerId = Builder->AddLayer(alias, "Слой " + alias, table);
  Builder->AddField(layerId, Key("Код", "CODE", 3, 1, 1));
  Builder->AddField(layerId, Key("Номер", "NUM", 1, 1, 2));
  Builder->AddField(layerId, FieldSpec("Имя", "NAME", 3, 2));
  auto description = [&](const std::string& name) { return Open(name)->GetDescription(); };
  // The catalogue and the server's counters, each read in a transaction of its own through a
  // connection of its own (a transaction sees the counters as they were at its start).
  TFbAttachment monitor = TFbAttachment::Attach(SharedTestDatabase().Path());
  auto column = [&](const std::string& sql, const std::vector<Variant>& values = {}) {
    TFbTransaction t = monitor.StartTransaction(true);
    TFbStatement statement = monitor.Prepare(t, sql);
    if (!values.empty()) statement.Bind(t, values);
    TFbResultSet rows = statement.OpenCursor(t);
    std::vector<Variant> found;
    while (rows.FetchNext()) found.push_back(rows.Value(0));
    return found;
  };
  const Variant connection =
      Saving->OpenQuery("select current_connection from RDB$DATABASE")->Fields(0)->Value();
  // The sequential reads of the saving connection so far.
  auto sequentialReads = [&] {
    return column(
               "select r.MON$RECORD_SEQ_READS from MON$ATTACHMENTS a join MON$RECORD_STATS r on "
               "r.MON$STAT_ID = a.MON$STAT_ID where a.MON$ATTACHMENT_ID = ?",
               {connection})
        .at(0)
        .AsInt64();
  };
  // Saves a new record of `code`: its refusal ("" when saved) and the sequential reads it took.
  auto save = [&](const std::string& code, int number) {
    Ref<TLayer> layer = Open(alias);
    Append(*layer, {{"Код", Variant(code)}, {"Номер", Variant(number)}, {"Имя", Variant("-")}});
    const int64_t before = sequentialReads();
    std::string message = SaveMessage(*layer);
    return std::pair{message, sequentialReads() - before};
  };
  const auto [unindexed, scanned] = save("Новый1", 1);
  EXPECT_EQ(unindexed, "");

  // Made through the saving connection: a connection plans a statement when it prepares it, and
  // that one prepares its statements again after a change of metadata of its own.
  const std::string index = Unaturalkeys::MakeNaturalKeyIndex(*Saving, description(alias));
  EXPECT_EQ(index.rfind("NATURALKEY_", 0), 0u) << index;
  std::vector<std::string> columns;
  for (const Variant& name :
       column("select trim(RDB$FIELD_NAME) from RDB$INDEX_SEGMENTS where RDB$INDEX_NAME = ? "
              "order by RDB$FIELD_POSITION",
              {Variant(index)}))
    columns.push_back(VarToStr(name));
  EXPECT_EQ(columns, (std::vector<std::string>{"CODE", "NUM"}));
  // Made once.
  EXPECT_EQ(Unaturalkeys::MakeNaturalKeyIndex(*Database, description(alias)), "");

  const auto [indexed, read] = save("Новый2", 1);
  EXPECT_EQ(indexed, "");
  // The query of the first save read every row of the table; the second, none.
  EXPECT_GE(scanned - read, kRows);
  // A key stored by SQL ('К5', 5 mod 3 = 2) is still refused, and the same code of another
  // number is not a duplicate.
  EXPECT_NE(save("К5", 2).first.find("Нарушена уникальность натурального ключа"),
            std::string::npos);
  EXPECT_EQ(save("К5", 1).first, "");

  // No index where the rows are found otherwise, or where one already begins with the columns.
  const std::string other = "KEYBOOKX" + std::to_string(counter);
  Database->ExecQuery("create table " + other +
                      " (ID integer not null primary key, CODE varchar(20), NUM integer)");
  Database->ExecQuery("create index " + other + "_BYNUM on " + other + " (NUM, CODE, ID)");
  const std::string indexedAlias = Alias("СИндексом");
  const int indexedId = Builder->AddLayer(indexedAlias, "Слой " + indexedAlias, other);
  Builder->AddField(indexedId, Key("Код", "CODE", 3, 1, 1));
  Builder->AddField(indexedId, Key("Номер", "NUM", 1, 1, 2));
  const std::string dataAlias = Alias("ВОбщейТаблице");
  Builder->AddField(AddLayer(dataAlias), Key("Код", "STRFIELD00", 3, 1, 1));
  for (const std::string& name : {indexedAlias, dataAlias}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Unaturalkeys::MakeNaturalKeyIndex(*Database, description(name)), "");
  }
  monitor.Detach();
}

TEST_F(NaturalKeysTest, AKeyFieldOfAWrongRoleStopsTheSave) {
  const std::string alias = Alias("Роль");
  const int layerId = AddLayer(alias);
  Builder->AddField(layerId, Key("Код", "STRFIELD00", 3, 1, 1));
  Builder->AddField(layerId, Key("Служебное", "STRFIELD01", 3, 4, 2));
  Ref<TLayer> layer = Open(alias);
  Append(*layer, {{"Код", Variant("A")}});
  EXPECT_NE(SaveMessage(*layer).find("В слое \"Слой " + alias +
                                     "\" неверно настроен натуральный ключ. Поле \"Служебное\" не "
                                     "может быть частью натурального ключа."),
            std::string::npos);
  EXPECT_TRUE(StoredKeys(layerId).empty());
}

// ---- Key values and text ------------------------------------------------------------------

TEST_F(NaturalKeysTest, KeyValuesAndTextOfTheCurrentRecord) {
  struct TCase {
    const char* Name;
    std::vector<TFieldSpec> Fields;
    std::vector<std::pair<std::string, Variant>> Row;
    std::vector<std::string> Values;
    const char* Text;
  };
  TFieldSpec code = Key("Код", "INTFIELD00", 1, 1, 1);
  TFieldSpec name = Key("Имя", "STRFIELD00", 3, 2, 2);
  name.DisplayLabel = "Наименование";
  const TCase cases[] = {
      {"one field", {code}, {{"INTFIELD00", 12}}, {"12"}, "Код=12;"},
      {"two fields in key order",
       {name, code},
       {{"INTFIELD00", 12}, {"STRFIELD00", "дом"}},
       {"12", "дом"},
       "Код=12; Наименование=дом;"},
      {"no key fields", {FieldSpec("Прочее", "STRFIELD00", 3, 2)}, {{"STRFIELD00", "x"}}, {}, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string alias = Alias("Текст");
    const int layerId = AddLayer(alias);
    for (const TFieldSpec& field : c.Fields) Builder->AddField(layerId, field);
    Builder->AddRow(layerId, c.Row);
    Ref<TLayer> layer = Open(alias);
    layer->GetData()->First();
    Variant values;
    Ulayercontrollers::GetNaturalKeyStoreValues(Ref<ILayer>(static_cast<ILayer*>(layer.get())),
                                                values);
    ASSERT_TRUE(values.IsArray());
    std::vector<std::string> texts;
    EXPECT_EQ(values.Array().LowBound, 0);
    for (const Variant& v : values.Array().Items) texts.push_back(v.AsString());
    EXPECT_EQ(texts, c.Values);
    std::string text = "прежний";
    Ulayercontrollers::GetNaturalKeyText(Ref<ILayer>(static_cast<ILayer*>(layer.get())), text);
    EXPECT_EQ(text, c.Text);
  }
}

// ---- The uniqueness query -----------------------------------------------------------------

TEST_F(NaturalKeysTest, TheUniquenessQueryKeepsTheRestrictionAndAddsWhatItLacks) {
  const std::string alias = Alias("Ограничения");
  const int layerId = AddLayer(alias, true);
  Builder->AddField(layerId, Key("Код", "STRFIELD00", 3, 1, 1));
  SetMultiBudget(layerId);
  struct TCase {
    const char* Name;
    const char* Restricted;  // the column the layer's restriction names ("" none)
    int DBType;              // 0 Firebird, 1 the Oracle-like fake
    int Budgets, Versions;   // occurrences of each column in the statement
  };
  const TCase cases[] = {
      {"no restriction", "", 0, 3, 1},
      {"a restriction on BudgetRef", "BudgetRef", 0, 1, 1},
      {"a restriction on LayerVersion", "LayerVersion", 0, 3, 1},
      {"the server that takes '' for null", "", 1, 3, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Ref<TLayer> layer = Open(alias);
    const std::string column = c.Restricted;
    if (!column.empty())
      layer->ConnectController(
          "ПолучениеОграниченийДляСлоя",
          Ref<IController>(MakeRef<TFunctionController>([column](const Ref<IParamValues>& params) {
            params->Set_AsItf("Результат", Ref<IInterface>(TDocCondition::Create(
                                               coEqual, {TConditionOperand::Field(column),
                                                         TConditionOperand::Value(Variant(5))})));
          })));
    Ref<TQueryManager> manager =
        c.DBType == 1 ? Ref<TQueryManager>(MakeRef<TOracleLikeQueryManager>()) : Database;
    auto target =
        MakeRef<TLayerSaveTarget>(layer->GetDescription(), layer->GetData(), manager.get());
    Unaturalkeys::TNaturalKeyUniquenessQuery query = Unaturalkeys::BuildNaturalKeyUniquenessQuery(
        Ref<ILayerSaveTarget>(target), Ref<IInterface>(static_cast<ILayer*>(layer.get())), {"Код"},
        true);
    const std::string text =
        query.Query->GetCondition()->GetSQL(static_cast<TSQLServerKind>(c.DBType)).Text;
    auto count = [&](const std::string& what) {
      int n = 0;
      for (size_t at = Text::UpperCase(text).find(Text::UpperCase(what)); at != std::string::npos;
           at = Text::UpperCase(text).find(Text::UpperCase(what), at + 1))
        ++n;
      return n;
    };
    EXPECT_EQ(count("BudgetRef"), c.Budgets) << text;
    EXPECT_EQ(count("LayerVersion"), c.Versions) << text;
    EXPECT_EQ(count("ID <>"), 1) << text;
    EXPECT_EQ(query.FieldNames->Count(), 1);
    if (c.DBType != 1) continue;
    // The check runs there too: it takes the guard row, then counts with the record's values
    // bound, a null budget tested as null on both sides.
    auto fake = Ref<TOracleLikeQueryManager>(dynamic_cast<TOracleLikeQueryManager*>(manager.get()));
    TStaticSet& data = *layer->GetData();
    data.Append();
    data.FieldByName("Код")->SetAsString("К1");
    data.Post();
    fake->ClearRecord();
    fake->AddAnswer({{"cnt"}, {{Variant(1)}}});
    auto check = MakeRef<TRunCheckNaturalKeyQuery>(query, layer->GetDescription(), data);
    try {
      check->Perform(
          TParamValues::Create({{"Данные", Uqueryobjects::RecordVariant(data.ActiveBuffer())}}));
      ADD_FAILURE() << "a count of 1 passed";
    } catch (const EBaseException& e) {
      EXPECT_EQ(e.Message().rfind("Нарушена уникальность натурального ключа в слое", 0), 0u);
    }
    ASSERT_EQ(fake->Statements().size(), 2u);
    EXPECT_EQ(fake->Statements()[0].Text.rfind("update or insert into SaveGuards", 0), 0u);
    const TRecordedStatement& counted = fake->Statements()[1];
    EXPECT_NE(counted.Text.find("(BudgetRef is null) and (? is null)"), std::string::npos)
        << counted.Text;
    EXPECT_NE(counted.Text.find("STRFIELD00 = ?"), std::string::npos) << counted.Text;
    EXPECT_EQ(counted.Values.front().AsString(), "К1");
  }
}

TEST_F(NaturalKeysTest, RecordsOfTheCommonBudgetAndOfTheSameBudgetCollide) {
  const std::string alias = Alias("Бюджеты");
  const int layerId = AddLayer(alias);
  Builder->AddField(layerId, Key("Код", "STRFIELD00", 3, 1, 1));
  SetMultiBudget(layerId);
  Builder->AddRow(layerId, {{"STRFIELD00", "общий"}, {"BudgetRef", 0}});
  Builder->AddRow(layerId, {{"STRFIELD00", "свой"}, {"BudgetRef", 5}});
  struct TCase {
    const char* Code;
    Variant Budget;
    bool Refused;
  };
  const TCase cases[] = {{"общий", Variant(7), true},
                         {"свой", Variant(5), true},
                         {"свой", Variant(6), false},
                         {"новый", Variant(5), false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Code) + " " + c.Budget.AsString());
    Ref<TLayer> layer = Open(alias);
    Append(*layer, {{"Код", Variant(c.Code)}, {"BudgetRef", c.Budget}});
    const std::string message = SaveMessage(*layer);
    EXPECT_EQ(message.find("Нарушена уникальность") != std::string::npos, c.Refused) << message;
  }
}

// ---- Recalculation ------------------------------------------------------------------------

//! A log window that keeps what it is shown.
class TLogWindow : public TInterfacedObject, public virtual IABLOutPut {
 public:
  void OutPut(const std::string& text) override { Lines.push_back(text); }
  std::vector<std::string> Lines;
};

TEST_F(NaturalKeysTest, TheRecalculationControllerIsReachedThroughTheStartUp) {
  for (const char* name : {TReCalculateNaturalKeyController::RegisteredName,
                           TReCalculateNaturalKeyInOpenedLayerController::RegisteredName,
                           TCalculateNaturalKeyOnPumpRecord::RegisteredName}) {
    Ref<IController> controller;
    EXPECT_TRUE(Uglobalvars::ObjectFactory()
                    ->GetChild("System.Controllers")
                    ->CreateObjectGetItf<IController>(name, controller))
        << name;
  }
}

Ref<IController> NamedController(const std::string& name) {
  Ref<IController> controller;
  Uglobalvars::ObjectFactory()
      ->GetChild("System.Controllers")
      ->CreateObjectGetItf<IController>(name, controller);
  return controller;
}

TEST_F(NaturalKeysTest, RecalculationWritesOnlyChangedKeysAndReferencedLayersFirst) {
  const int kinds = Builder->AddEnum("Ключи.Виды" + Alias(""), {{1, "Первый"}});
  std::string book, alias;
  const int bookId = AddHandbook(book);
  // The reference book's own key is "Код": its stored key is stale until recomputed.
  TSqlParams p;
  p.SetParam("l", bookId);
  Database->ExecQuery(
      "update LayerFields set NaturalKey = 1 where RecordIndex = @l and FieldName = 'Код'", p);
  Builder->AddRow(bookId, {{"INTFIELD00", 7}, {"NaturalKey", "устарел"}});
  const int layerId = AddKeyLayer(alias, kinds, book);
  const int right = Builder->AddRow(layerId, {{"STRFIELD00", "b"}, {"NaturalKey", "b,,,"}});
  Builder->AddRow(layerId, {{"STRFIELD00", "a"}, {"INTFIELD01", 7}, {"NaturalKey", "старый"}});
  THandbookSeam seam(Manager);
  Ref<IParamValues> params = TParamValues::Create({{"Алиас", Variant(alias)}});
  NamedController(TReCalculateNaturalKeyController::RegisteredName)->Perform(params);
  EXPECT_EQ(params->Get_AsString("ЛогОшибок"), "");
  EXPECT_EQ(StoredKeys(bookId), std::vector<std::string>{"7"});
  EXPECT_EQ(StoredKeys(layerId), (std::vector<std::string>{"b,,,", "a,,,7"}));
  // The record whose key was right was not written: its row version did not move.
  TSqlParams q;
  q.SetParam("id", right);
  EXPECT_TRUE(Database->OpenQuery("select RVersion from LayerData where ID = @id", q)
                  ->FieldByName("RVersion")
                  ->IsNull());
}

TEST_F(NaturalKeysTest, RecalculationListsEachFailingRecordOnceWhenToldToGoOn) {
  const int kinds = Builder->AddEnum("Ключи.Виды" + Alias(""), {{1, "Первый"}});
  std::string book, alias;
  AddHandbook(book);
  const int layerId = AddKeyLayer(alias, kinds, book);
  Builder->AddRow(layerId, {{"STRFIELD00", "a"}, {"INTFIELD01", 404}});
  Builder->AddRow(layerId, {{"STRFIELD00", "b"}, {"INTFIELD01", 405}});
  Builder->AddRow(layerId, {{"STRFIELD00", "c"}});
  THandbookSeam seam(Manager);
  auto window = MakeRef<TLogWindow>();
  Ref<IParamValues> params = TParamValues::Create(
      {{"Алиас", Variant(alias)},
       {"ОстановитьсяНаОшибке", Variant(false)},
       {"ОкноЛога", Variant(Ref<IInterface>(static_cast<IABLOutPut*>(window.get())))}});
  NamedController(TReCalculateNaturalKeyController::RegisteredName)->Perform(params);
  const std::string log = params->Get_AsString("ЛогОшибок");
  ASSERT_EQ(window->Lines.size(), 2u) << log;
  EXPECT_EQ(log, window->Lines[0] + "\r\n" + window->Lines[1]);
  EXPECT_EQ(window->Lines[0].find("Ошибка при обновлении натурального ключа в слое " + alias +
                                  "(вер.):\r\nНарушение ссылочной целостности"),
            0u)
      << window->Lines[0];
  EXPECT_NE(window->Lines[1].find("Код = 405"), std::string::npos);
  // The good record got its key.
  EXPECT_EQ(StoredKeys(layerId)[2], "c,,,");
  // Stopping on the first error raises it.
  Ref<IParamValues> stop = TParamValues::Create({{"Алиас", Variant(alias)}});
  EXPECT_THROW(NamedController(TReCalculateNaturalKeyController::RegisteredName)->Perform(stop),
               EBaseException);
}

TEST_F(NaturalKeysTest, RecalculationEndsOnAReferenceCycle) {
  // Two layers each with a key reference to the other.
  const std::string a = Alias("Цикл"), b = Alias("Цикл");
  int ids[2];
  const std::string aliases[2] = {a, b};
  for (int i = 0; i < 2; ++i) {
    ids[i] = AddLayer(aliases[i]);
    Builder->AddField(ids[i], Key("Код", "INTFIELD00", 1, 1, 1));
  }
  for (int i = 0; i < 2; ++i) {
    TFieldSpec reference = Key("Ссылка", "", 13, -1, 2);
    reference.ClsName = aliases[1 - i];
    const int master = Builder->AddField(ids[i], reference);
    const int member = Builder->AddField(ids[i], FieldSpec("СсылкаКод", "INTFIELD01", 1, 2));
    SetFieldColumn(member, "LinkedField", master);
    SetFieldColumn(member, "LinkedName", "Код");
  }
  Builder->AddRow(ids[0], {{"INTFIELD00", 1}});
  THandbookSeam seam(Manager);
  Ref<IParamValues> params = TParamValues::Create({{"Алиас", Variant(a)}});
  NamedController(TReCalculateNaturalKeyController::RegisteredName)->Perform(params);
  EXPECT_EQ(params->Get_AsString("ЛогОшибок"),
            "Циклическая ссылка натуральных ключей: " + a + " -> " + b + " -> " + a +
                ". Натуральные ключи слоя " + a + " повторно не пересчитываются.");
  EXPECT_EQ(StoredKeys(ids[0]), std::vector<std::string>{"1,"});
}

TEST_F(NaturalKeysTest, TheOpenedLayerControllerAndTheAfterCalculationStep) {
  const int kinds = Builder->AddEnum("Ключи.Виды" + Alias(""), {{1, "Первый"}});
  std::string alias;
  const int layerId = AddKeyLayer(alias, kinds);
  Builder->AddRow(layerId, {{"STRFIELD00", "a"}, {"INTFIELD00", 1}});
  Ref<TLayer> layer = Open(alias);
  Ref<IParamValues> params =
      TParamValues::Create({{"Слой", Variant(Ref<IInterface>(static_cast<ILayer*>(layer.get())))}});
  NamedController(TReCalculateNaturalKeyInOpenedLayerController::RegisteredName)->Perform(params);
  EXPECT_EQ(StoredKeys(layerId), std::vector<std::string>{"a,Первый,"});

  // After a calculation every held record gets its key, filtered out or not, and none is marked
  // for saving.
  Ref<TLayer> other = Open(alias);
  TStaticSet& data = *other->GetData();
  TRecordBuffer record = data.Relation().Records().at(0);
  data.FieldByName("NaturalKey")->Sector()->SetBufString(record, "мусор");
  data.SetFilter("Код = 'нет'");
  data.SetFiltered(true);
  NamedController(TCalculateNaturalKeyOnPumpRecord::RegisteredName)
      ->Perform(TParamValues::Create(
          {{"Слой", Variant(Ref<IInterface>(static_cast<ILayer*>(other.get())))}}));
  EXPECT_EQ(data.FieldByName("NaturalKey")->Sector()->GetBufString(record), "a,Первый,");
  EXPECT_FALSE(other->UpdatesPending());
  // The after-calculation step reads "Слой" from "Параметры" under "Layer".
  Ref<IList> steps = MakeRef<TArrayList>();
  MakeRef<TSetCalculateNaturalKeyOnPumpRecord>()->Perform(
      TParamValues::Create({{"Описание", Variant(Ref<IInterface>(steps))}}));
  ASSERT_EQ(steps->Size(), 1);
  auto step = Supports<IPipelineControllerDef>(steps->Get(0));
  EXPECT_EQ(step->Get_ControllerName(), TCalculateNaturalKeyOnPumpRecord::RegisteredName);
  EXPECT_EQ(step->Get_Priority(), 1000);
}

TEST_F(NaturalKeysTest, KeysComputedAfterTheOpenFindRoomInTheirRecords) {
  // Rows stored without their keys: the layer that defines a key opens them with room for it, so
  // computing the keys moves no record's values out of the record (past the first pool chunk,
  // whose room is not learnt yet). A layer without a key keeps its records as tight as its rows.
  const int kinds = Builder->AddEnum("Ключи.Виды" + Alias(""), {{1, "Первый"}});
  std::string keyed;
  const int keyedId = AddKeyLayer(keyed, kinds);
  const std::string plain = Alias("БезКлюча");
  const int plainId = AddLayer(plain);
  Builder->AddField(plainId, FieldSpec("Код", "STRFIELD00", 3, 1));
  Builder->AddField(plainId, FieldSpec("Вид", "INTFIELD00", 1, 2));
  constexpr int kRows = 300;
  for (int i = 0; i < kRows; ++i)
    for (int layerId : {keyedId, plainId})
      Builder->AddRow(
          layerId, {{"STRFIELD00", Variant("к" + std::to_string(i))}, {"INTFIELD00", Variant(1)}});
  auto apartAfter = [](TStaticSet& data, const std::function<void()>& write) {
    const std::vector<TRecordBuffer> before = data.Relation().Records();
    write();
    EXPECT_EQ(data.Relation().Records(), before) << "buffers never move";
    int apart = 0;
    for (TRecordBuffer record : data.Relation().Records())
      if (record->Header.Flags & TRelation::kValuesApart) ++apart;
    return apart;
  };

  Ref<TLayer> layer = Open(keyed);
  TStaticSet& data = *layer->GetData();
  ASSERT_EQ(data.RecordCount(), kRows);
  const int keyedApart = apartAfter(data, [&] {
    NamedController(TCalculateNaturalKeyOnPumpRecord::RegisteredName)
        ->Perform(TParamValues::Create(
            {{"Слой", Variant(Ref<IInterface>(static_cast<ILayer*>(layer.get())))}}));
  });
  EXPECT_LE(keyedApart, 64);
  TSector* code = data.FieldByName("Код")->Sector();
  TSector* key = data.FieldByName("NaturalKey")->Sector();
  for (TRecordBuffer record : data.Relation().Records())
    ASSERT_EQ(key->GetBufString(record), code->GetBufString(record) + ",Первый,");

  Ref<TLayer> other = Open(plain);
  TStaticSet& plainData = *other->GetData();
  ASSERT_EQ(plainData.RecordCount(), kRows);
  TSector* plainKey = plainData.FieldByName("NaturalKey")->Sector();
  const int plainApart = apartAfter(plainData, [&] {
    for (TRecordBuffer record : plainData.Relation().Records())
      plainKey->SetBufString(record, "не ключ, а длинный текст");
  });
  EXPECT_GT(plainApart, kRows - 64);
}

}  // namespace
