// Opening layers made by a layers manager over the test database: restrictions on fields of
// reference books reached through reference fields (joins), and system layers read once and
// served from the cache until it is reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "handbooks/HandbookRegistration.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerHandbookLink.h"
#include "layer-model/LinkedFieldInfoFactory.h"
#include "layer-runtime/conditions/LayerConditionControllers.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/manager/LayersManagerServices.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/AdvancedConditionConstructor.h"
#include "platform/host/HostSystem.h"
#include "platform/host/Variables.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

//! A field with the alias of the reference book it points to.
TFieldSpec Field(const std::string& name, const std::string& column, int type, int role,
                 const std::string& clsName = {}) {
  // FieldSpec takes no book, so the alias is stored on the finished spec. With the default empty
  // clsName the field points to no book.
  TFieldSpec spec = FieldSpec(name, column, type, role);
  spec.ClsName = clsName;
  return spec;
}

// SetUp builds three linked layers and takes a condition constructor, DocLayer makes a document
// layer tied to its own rows, and Equals and And build the extra conditions a test returns from
// its controller. Each test gets a new fixture object, so aliases_ and ids_ start empty every
// time.
class LayerOpenManagerTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    // The call to Alias creates the three layers as a side effect before the manager is asked for
    // one. Tests rely on this: they read ids_ directly, and a lookup there before the layers exist
    // would insert 0 instead of failing.
    constructor_ = dynamic_cast<TLayer*>(Manager->CreateLayer(Variant(Alias("Док"))).get())
                       ->GetConditionConstructor();
  }
  // The log callbacks capture locals of the test body by reference. Those locals are gone once the
  // body returns, so the callback has to be dropped before anything else runs a statement.
  void TearDown() override { Database->SetStatementLog(nullptr); }

  //! Region ← Org ← Doc: each reference field holds the ID of a row of the layer it names.
  std::string Alias(const std::string& name) {
    // The counter outlives the fixture, so the aliases of one test differ from those of the next
    // in the same process: "Тест.Открытие.Док.1", then "Тест.Открытие.Док.2". Layers and rows left
    // by an earlier test are therefore not picked up by alias.
    static int counter = 0;
    // Empty aliases_ means the layers are not built yet. The first call builds all three whatever
    // name it is given, and later calls are plain lookups.
    if (aliases_.empty()) {
      ++counter;
      const std::string n = std::to_string(counter);
      aliases_["Регион"] = "Тест.Открытие.Регион." + n;
      aliases_["Орг"] = "Тест.Открытие.Орг." + n;
      aliases_["Док"] = "Тест.Открытие.Док." + n;
      ids_["Регион"] = Builder->AddLayer(aliases_["Регион"], "Регион");
      Builder->AddField(ids_["Регион"], Field("ID", "ID", 1, 0));
      Builder->AddField(ids_["Регион"], Field("Name", "STRFIELD00", 3, 2));
      ids_["Орг"] = Builder->AddLayer(aliases_["Орг"], "Орг");
      Builder->AddField(ids_["Орг"], Field("ID", "ID", 1, 0));
      Builder->AddField(ids_["Орг"], Field("Name", "STRFIELD00", 3, 2));
      Builder->AddField(ids_["Орг"], Field("Code", "STRFIELD01", 3, 2));
      // A reference field stores the alias of its book, so the aliases are all assigned before the
      // first field is added.
      Builder->AddField(ids_["Орг"], Field("Region", "INTFIELD00", 13, 2, aliases_["Регион"]));
      ids_["Док"] = Builder->AddLayer(aliases_["Док"], "Док");
      Builder->AddField(ids_["Док"], Field("ID", "ID", 1, 0));
      // Only the document layer lists LayerRef, because DocLayer restricts by it. The other two
      // layers are reached through joins in these tests.
      Builder->AddField(ids_["Док"], Field("LayerRef", "LayerRef", 1, 0));
      Builder->AddField(ids_["Док"], Field("Name", "STRFIELD00", 3, 2));
      Builder->AddField(ids_["Док"], Field("Org", "INTFIELD00", 13, 2, aliases_["Орг"]));
    }
    // The key must be one of the three names above. An unknown one yields an empty alias and
    // leaves an empty entry in aliases_.
    return aliases_[name];
  }
  //! A document layer whose restriction is its own rows and `extra`.
  Ref<TLayer> DocLayer(std::function<Ref<IDocCondition>()> extra) {
    Ref<ILayer> layer = Manager->CreateLayer(Variant(Alias("Док")));
    auto* doc = dynamic_cast<TLayer*>(layer.get());
    // A layer that comes from the manager with fields already in its data set is left as it is;
    // only an empty one is customized here.
    if (doc->GetData()->FieldCount() == 0) doc->Customize(1);
    // Queries have to go through Database, since that is the object whose statement log the tests
    // read.
    doc->Customizer()->SetQueryManager(Database);
    const int docId = ids_["Док"];
    doc->ConnectController(
        "ПолучениеОграниченийДляСлоя",
        Ref<IController>(
            MakeRef<TFunctionController>([this, extra, docId](const Ref<IParamValues>& p) {
              // This runs when the layer asks for its restrictions, not when DocLayer is called,
              // so whatever `extra` captures by reference must live until the last Open. Builder
              // conditions also need the fixture, captured here as `this`.
              Ref<IDocCondition> own = Equals("LayerRef", docId);
              Ref<IDocCondition> more = extra ? extra() : nullptr;
              // An empty `extra`, or one that returns null, leaves just the restriction to the
              // layer's own rows.
              p->Set_Value("Результат", Ref<IInterface>(more ? And(own, more) : own));
            })));
    // The new reference is taken while `layer` still holds the object, so it has an owner
    // throughout the return.
    return Ref<TLayer>(doc);
  }
  Ref<IDocCondition> Equals(const std::string& field, const Variant& value) {
    // The field operand comes first and the value second. A dotted path such as "Org.Region.Name"
    // is passed as one field name; splitting it into joins is left to the code under test.
    return constructor_->CreateCondition(
        1, {Ref<IInterface>(constructor_->CreateFieldOperand(field)),
            Ref<IInterface>(constructor_->CreateValueOperand(value))});
  }
  // The result has the same type as the arguments, so calls can be nested to combine more than two
  // conditions.
  Ref<IDocCondition> And(const Ref<IDocCondition>& a, const Ref<IDocCondition>& b) {
    return constructor_->CreateCondition(14, {Ref<IInterface>(a), Ref<IInterface>(b)});
  }
  // Only the text is converted to upper case, so `word` must already be in upper case or nothing
  // is found.
  static int Count(const std::string& text, const std::string& word) {
    int n = 0;
    const std::string upper = Text::UpperCase(text);
    for (size_t at = upper.find(word); at != std::string::npos; at = upper.find(word, at + 1)) ++n;
    return n;
  }

  // Taken from a document layer in SetUp and shared by the conditions of the whole test, including
  // those built for other layers.
  Ref<IAdvancedConditionConstructor> constructor_;
  std::map<std::string, std::string> aliases_;
  std::map<std::string, int> ids_;
};

// Both organisations have the same name, so Name alone would return two documents and only Code
// tells them apart. The number of joins in the load then shows whether two fields of Org were
// served by one join.
TEST_F(LayerOpenManagerTest, FieldsOfOneReferenceShareOneJoinAndPathsChainTheirJoins) {
  const int north = Builder->AddRow(ids_["Регион"], {{"STRFIELD00", "Север"}});
  const int south = Builder->AddRow(ids_["Регион"], {{"STRFIELD00", "Юг"}});
  const int org1 = Builder->AddRow(
      ids_["Орг"], {{"STRFIELD00", "Ромашка"}, {"STRFIELD01", "R1"}, {"INTFIELD00", north}});
  const int org2 = Builder->AddRow(
      ids_["Орг"], {{"STRFIELD00", "Ромашка"}, {"STRFIELD01", "R2"}, {"INTFIELD00", south}});
  Builder->AddRow(ids_["Док"], {{"STRFIELD00", "док 1"}, {"INTFIELD00", org1}});
  Builder->AddRow(ids_["Док"], {{"STRFIELD00", "док 2"}, {"INTFIELD00", org2}});
  // A document without a reference: a left join keeps its row with nulls on the joined side, so it
  // is the condition that has to leave it out of both results.
  Builder->AddRow(ids_["Док"], {{"STRFIELD00", "док 3"}});

  std::vector<std::string> statements;
  // Set after the rows are inserted, so that the list holds none of the statements that prepare
  // the data.
  Database->SetStatementLog([&](const std::string& sql) { statements.push_back(sql); });

  Ref<TLayer> byOrg =
      DocLayer([&] { return And(Equals("Org.Name", "Ромашка"), Equals("Org.Code", "R2")); });
  byOrg->Open(nullptr, false);
  EXPECT_EQ(SortedNames(*byOrg), std::vector<std::string>{"док 2"});
  ASSERT_FALSE(statements.empty());
  // The last logged statement is taken as the load of the rows, because customization may run
  // queries of its own before it.
  EXPECT_EQ(Count(statements.back(), "LEFT JOIN"), 1) << statements.back();
  // The value must not appear in the SQL text.
  EXPECT_EQ(statements.back().find("Ромашка"), std::string::npos) << statements.back();

  // Cleared so that the checks below cannot read a statement of the first layer.
  statements.clear();
  Ref<TLayer> byRegion = DocLayer([&] { return Equals("Org.Region.Name", "Север"); });
  byRegion->Open(nullptr, false);
  EXPECT_EQ(SortedNames(*byRegion), std::vector<std::string>{"док 1"});
  ASSERT_FALSE(statements.empty());
  // One join leads from the document to Org and a second from Org to Region.
  EXPECT_EQ(Count(statements.back(), "LEFT JOIN"), 2) << statements.back();
}

// The same restriction as in the previous test, but given as parameters of Open instead of a ready
// condition: the value of the reference field is itself a set of parameters.
TEST_F(LayerOpenManagerTest, NestedParametersOfAReferenceFieldRestrictThroughItsJoin) {
  Ulayer::RegisterLayerConditions();
  const int org1 = Builder->AddRow(ids_["Орг"], {{"STRFIELD00", "Ромашка"}, {"STRFIELD01", "R1"}});
  const int org2 = Builder->AddRow(ids_["Орг"], {{"STRFIELD00", "Ромашка"}, {"STRFIELD01", "R2"}});
  Builder->AddRow(ids_["Док"], {{"STRFIELD00", "док 1"}, {"INTFIELD00", org1}});
  Builder->AddRow(ids_["Док"], {{"STRFIELD00", "док 2"}, {"INTFIELD00", org2}});
  Ref<TLayer> layer = DocLayer(nullptr);
  // This controller is added next to the one DocLayer connected, so the restriction to the layer's
  // own rows stays in force and the two results have to be combined.
  layer->ConnectController("ПолучениеОграниченийДляСлоя",
                           Ref<IController>(MakeRef<TLayerFieldsConditionController>()));
  Ref<IVariables> org = CoVariables::Create();
  // Names inside the nested set repeat the whole path from the document, "$Layer.Org.Name" and not
  // just "Name".
  org->SetValue("$Layer.Org.Name", "Ромашка");
  org->SetValue("$Layer.Org.Code", "R2");
  Ref<IVariables> context = CoVariables::Create();
  context->SetValue("$Layer.Org", Ref<IInterface>(org));
  std::vector<std::string> statements;
  Database->SetStatementLog([&](const std::string& sql) { statements.push_back(sql); });
  layer->Open(Ref<IInterface>(context), false);
  EXPECT_EQ(SortedNames(*layer), std::vector<std::string>{"док 2"});
  ASSERT_FALSE(statements.empty());
  EXPECT_EQ(Count(statements.back(), "LEFT JOIN"), 1) << statements.back();
}

TEST_F(LayerOpenManagerTest, ARestrictionNestedTwiceGoesThroughTheReferenceBooksLayers) {
  // Org of the document leads to the reference book of organisations, whose Region leads to
  // the reference book of regions: each nested set of parameters is read over the layer of the
  // reference book of its field. Region names its book with links ("alias:links"), which only
  // the reference book reads as an alias.
  Ulayer::RegisterLayerConditions();
  {
    TSqlParams p;
    p.SetParam("New", Alias("Регион") + ":");
    p.SetParam("Old", Alias("Регион"));
    // The alias in @Old carries the number of this fixture, so Region fields created by other
    // tests keep their book.
    Database->ExecQuery(
        "update LayerFields set ClsName = @New where FieldName = 'Region' and ClsName = @Old", p);
    // SetUp has already made a document layer through this manager. The reset keeps metadata read
    // before the update from being used below.
    Manager->RefreshCache();
  }
  const int north = Builder->AddRow(ids_["Регион"], {{"STRFIELD00", "Север"}});
  const int south = Builder->AddRow(ids_["Регион"], {{"STRFIELD00", "Юг"}});
  const int org1 = Builder->AddRow(
      ids_["Орг"], {{"STRFIELD00", "Ромашка"}, {"STRFIELD01", "R1"}, {"INTFIELD00", north}});
  const int org2 = Builder->AddRow(
      ids_["Орг"], {{"STRFIELD00", "Ромашка"}, {"STRFIELD01", "R2"}, {"INTFIELD00", south}});
  Builder->AddRow(ids_["Док"], {{"STRFIELD00", "док 1"}, {"INTFIELD00", org1}});
  Builder->AddRow(ids_["Док"], {{"STRFIELD00", "док 2"}, {"INTFIELD00", org2}});
  Ref<TLayer> layer = DocLayer(nullptr);
  layer->ConnectController("ПолучениеОграниченийДляСлоя",
                           Ref<IController>(MakeRef<TLayerFieldsConditionController>()));
  Ref<IVariables> region = CoVariables::Create();
  // The names grow with the depth: this innermost set holds the full path, is stored in `org`
  // under "$Layer.Org.Region", and that set is stored in the context under "$Layer.Org".
  region->SetValue("$Layer.Org.Region.Name", "Север");
  Ref<IVariables> org = CoVariables::Create();
  org->SetValue("$Layer.Org.Region", Ref<IInterface>(region));
  Ref<IVariables> context = CoVariables::Create();
  context->SetValue("$Layer.Org", Ref<IInterface>(org));
  std::vector<std::string> statements;
  Database->SetStatementLog([&](const std::string& sql) { statements.push_back(sql); });
  layer->Open(Ref<IInterface>(context), false);
  EXPECT_EQ(SortedNames(*layer), std::vector<std::string>{"док 1"});
  ASSERT_FALSE(statements.empty());
  EXPECT_EQ(Count(statements.back(), "LEFT JOIN"), 2) << statements.back();
  // The document's linked field of Org is its reference book, and that is where the nested
  // restriction was read.
  Ref<ILayerHandbookObject> book =
      Supports<ILayerHandbookObject>(layer->Customizer()->GetLinkedFieldInfo("Org"));
  // A fatal check, since the next statement calls through the pointer.
  ASSERT_TRUE(book);
  Ref<ILayer> bookLayer = book->GetHandbookLayer();
  ASSERT_TRUE(bookLayer);
  EXPECT_EQ(bookLayer->GetDescription()->Alias(), Alias("Орг"));

  // Without the kinds of reference books a reference has no reference book: a nested restriction
  // has no layer to be read over and says so, rather than reading the layer its classifier
  // name happens to name.
  Ulinkedfields::ClearRegisteredLinkedFieldKinds();
  // The registry of kinds is shared by the whole process. The destructor restores it on every way
  // out of the test, a failed ASSERT or an exception included; otherwise later tests would run
  // without reference books.
  struct TKindsBack {
    ~TKindsBack() { Uhandbookkinds::RegisterHandbookLinkedFieldKinds(); }
  } kindsBack;
  Ref<TLayer> plain = DocLayer(nullptr);
  plain->ConnectController("ПолучениеОграниченийДляСлоя",
                           Ref<IController>(MakeRef<TLayerFieldsConditionController>()));
  Ref<IVariables> byName = CoVariables::Create();
  byName->SetValue("$Layer.Org.Name", "Ромашка");
  Ref<IVariables> plainContext = CoVariables::Create();
  plainContext->SetValue("$Layer.Org", Ref<IInterface>(byName));
  try {
    plain->Open(Ref<IInterface>(plainContext), false);
    // Reached only if Open returns normally, so a restriction that is silently ignored fails the
    // test as well.
    ADD_FAILURE() << "a nested restriction was read without a reference book";
  } catch (const EBaseException& e) {
    EXPECT_NE(std::string(e.what()).find("не задан вызывающий объект (Sender)"), std::string::npos)
        << e.what();
  }
}

TEST_F(LayerOpenManagerTest, SystemLayerIsReadOnceUntilTheCacheIsReset) {
  Alias("Док");
  // The ID of this fixture's document layer serves as the suffix that keeps the alias apart from
  // those of other runs of the fixture.
  const std::string alias = "Тест.Открытие.Системный." + std::to_string(ids_["Док"]);
  const int id = Builder->AddSystemLayer(alias, "Системный");
  Builder->AddField(id, Field("ID", "ID", 1, 0));
  Builder->AddField(id, Field("LayerRef", "LayerRef", 1, 0));
  Builder->AddField(id, Field("Name", "STRFIELD00", 3, 2));
  Builder->AddRow(id, {{"STRFIELD00", "первая"}});
  // The cache belongs to the class, not to one layer, so it is emptied here to make the first open
  // below a real read.
  TLayer::ResetSystemLayerCache();

  auto open = [&] {
    // Each call makes its layer anew through the manager, so repeated rows cannot be explained by
    // one layer object keeping its data.
    Ref<ILayer> layer = Manager->CreateSystemLayer(Variant(alias));
    auto* system = dynamic_cast<TLayer*>(layer.get());
    EXPECT_EQ(system->UseSystemCache(), 1);
    system->Customizer()->SetQueryManager(Database);
    system->Open(nullptr, false);
    return SortedNames(*system);
  };
  int selects = 0;
  // Both conditions must hold. The alias is searched in the statement as written, while the table
  // name is compared in upper case and so matches any spelling of it.
  Database->SetStatementLog([&](const std::string& sql) {
    // Only the loads of the layer's rows count (customization reads metadata of its own).
    if (sql.find(alias) != std::string::npos &&
        Text::UpperCase(sql).find("FROM LAYERDATA") != std::string::npos)
      ++selects;
  });
  EXPECT_EQ(open(), std::vector<std::string>{"первая"});
  const int afterFirst = selects;
  // This also proves that the log filter recognises a load. Without it the later check for zero
  // selects could pass merely because nothing ever matches.
  EXPECT_GT(afterFirst, 0);
  // Added straight to the table without telling the cache: the second open must still return the
  // old single row.
  Builder->AddRow(id, {{"STRFIELD00", "вторая"}});
  selects = 0;
  EXPECT_EQ(open(), std::vector<std::string>{"первая"});
  EXPECT_EQ(selects, 0);
  Manager->RefreshCache();  // the manager's cache reset drops the system layers too
  EXPECT_EQ(open(), (std::vector<std::string>{"вторая", "первая"}));
  // The counter was 0 just before the reset, so any count here comes from the third open.
  EXPECT_GT(selects, 0);
}

// Four rows cover the combinations of state columns, and each state number is opened on a new
// layer. The test first checks that the field and the state controller are in place, so a wrong
// list of names points to the restriction itself.
TEST_F(LayerOpenManagerTest,
       TheStateRestrictionReadsTheStateColumnsOfALayerWhoseMetadataListsNone) {
  // A reference book opened with the state its caller passes on: its metadata lists none of the
  // document-state fields; its table has their columns and the load adds the fields.
  const int plain = ids_["Док"];
  Builder->AddRow(plain, {{"STRFIELD00", "без состояния"}});
  Builder->AddRow(plain, {{"STRFIELD00", "не принят"}, {"DocStateRef", 5}});
  Builder->AddRow(plain, {{"STRFIELD00", "принят"}, {"DocStateRef", 5}, {"AcceptDate", 20240101}});
  Builder->AddRow(plain,
                  {{"STRFIELD00", "отклонён"}, {"DocStateRef", 5}, {"RejectDate", 20240102}});
  struct TCase {
    int State;
    std::vector<std::string> Names;
  };
  // The row without DocStateRef passes in every case. Of the other three, state 1 keeps the one
  // with AcceptDate, state 2 the two without RejectDate, state 3 the one with neither date, and
  // state 4 the one with RejectDate.
  const std::vector<TCase> cases = {
      {1, {"без состояния", "принят"}},
      {2, {"без состояния", "не принят", "принят"}},
      {3, {"без состояния", "не принят"}},
      {4, {"без состояния", "отклонён"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.State);
    Ref<TLayer> layer = DocLayer(nullptr);
    // None of the fixture's AddField calls names DocStateRef, so finding it here shows that it was
    // added while the layer was being made or customized.
    ASSERT_TRUE(layer->GetDescription()->GetFieldsDescription()->Find("DocStateRef"));
    Ref<IControllerDelegate> restrictions = layer->Get_Delegate("ПолучениеОграниченийДляСлоя");
    bool stateController = false;
    // A null delegate skips the loop and leaves the flag false, so the test fails at the ASSERT
    // below instead of crashing.
    for (int i = 0; restrictions && i < restrictions->Get_ListenerCount(); ++i) {
      // A listener that is not a TBaseObject gives null here and is passed over.
      auto* object = dynamic_cast<TBaseObject*>(restrictions->Get_Listener(i).get());
      stateController =
          stateController || (object && object->ClassName() == "TStateConditionController");
    }
    ASSERT_TRUE(stateController);
    Ref<IVariables> context = CoVariables::Create();
    context->SetValue("$Layer.Сотояние", c.State);
    layer->Open(Ref<IInterface>(context), false);
    EXPECT_EQ(SortedNames(*layer), c.Names);
  }
}

void Exec(TQueryManager& qm, const std::string& sql,
          const std::vector<std::pair<std::string, Variant>>& values) {
  TSqlParams p;
  // Names are given without the "@" of the statement: "ID" fills @ID. Values are matched by name,
  // so their order in the list does not matter.
  for (const auto& [name, value] : values) p.SetParam(name, value);
  qm.ExecQuery(sql, p);
}

// One applied type, 510, has two details: 511 without a context has mask "999" and size 3, and 512
// for "ВЕРСИЯ2" has mask "999999" and size 6. The same layer is opened with that version and then
// without it, so the first choice must not stick.
TEST_F(LayerOpenManagerTest, VersionContextGivesAppliedTypeFieldsItsTypesUntilItIsGone) {
  TQueryManager& qm = *Database;
  Exec(qm, "insert into LayerFieldTypes (ID, Alias) values (@ID, @A)",
       {{"ID", 510}, {"A", "Тест.Номер"}});
  const char* detail =
      "insert into LayerFieldTypesDetail (ID, RecordIndex, Alias, Context, Mask, FieldSize, "
      "RegExp, MasterFieldType) values (@ID, @R, @A, @C, @M, @S, @E, @T)";
  Exec(qm, detail,
       {{"ID", 511},
        {"R", 510},
        {"A", "обычный"},
        {"C", Variant::Null()},
        {"M", "999"},
        {"S", 3},
        {"E", ""},
        {"T", 3}});
  Exec(qm, detail,
       {{"ID", 512},
        {"R", 510},
        {"A", "версия"},
        {"C", "ВЕРСИЯ2"},
        {"M", "999999"},
        {"S", 6},
        {"E", ""},
        {"T", 3}});
  const std::string alias = "Тест.Открытие.Версии";
  const int id = Builder->AddLayer(alias, alias);
  Builder->AddField(id, Field("ID", "ID", 1, 0));
  Builder->AddField(id, Field("LayerRef", "LayerRef", 1, 0));
  const int number = Builder->AddField(id, Field("Номер", "STRFIELD01", 21, 2));
  // Ties the field to type 510. The details point to the same type through RecordIndex, and that
  // is how the field comes to have two masks to choose from.
  Exec(qm, "update LayerFields set FieldTypeRef = @T where ID = @ID", {{"T", 510}, {"ID", number}});

  Manager->AppliedTypes().Clear();  // the types above are new to the manager
  // The layer as the manager makes it (applied types in the user's context, the standard
  // restrictions: it reads its own rows only).
  Ref<ILayer> created = Manager->CreateLayer(Variant(alias));
  auto* layer = dynamic_cast<TLayer*>(created.get());
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(layer->GetLayersManager(), Manager);
  layer->Customizer()->SetQueryManager(Database);
  // Mask() takes no field name, so Find has to come first to place the description on "Номер". The
  // description is fetched again on each call, to see what the latest Open left there. EXPECT is
  // used because ASSERT cannot return from a lambda that yields a value.
  auto maskOf = [&] {
    Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
    EXPECT_TRUE(fields->Find("Номер"));
    return fields->Mask();
  };
  Ref<IVariables> context = CoVariables::Create();
  context->SetValue("$Version.Контекст", "ВЕРСИЯ2");
  layer->Open(Ref<IInterface>(context), false);
  EXPECT_EQ(maskOf(), "999999");
  EXPECT_EQ(layer->GetData()->FieldByName("Номер")->Size(), 6);
  // With no context the detail whose Context is null applies again.
  layer->Open(nullptr, false);
  EXPECT_EQ(maskOf(), "999");
}

}  // namespace

namespace {

//! The link of a field to its master field (LinkedField) under a linked name.
void LinkField(TQueryManager& qm, int field, int master, const std::string& linkedName) {
  // The row of `field` is the one changed and `master` is only written into it, so both fields
  // must have been added already for their IDs to be known.
  Exec(qm, "update LayerFields set LinkedField = @M, LinkedName = @N where ID = @ID",
       {{"M", master}, {"N", linkedName}, {"ID", field}});
}

// Here the parameter of the reference field is a plain value, the ID of a row of the book, and not
// a nested set. One layer is reopened for each case, so the restriction of the previous open must
// not remain.
TEST_F(LayerOpenManagerTest, APlainValueOnAReferenceRestrictsByIt) {
  Ulayer::RegisterLayerConditions();
  const int org1 = Builder->AddRow(ids_["Орг"], {{"STRFIELD00", "Ромашка"}});
  const int org2 = Builder->AddRow(ids_["Орг"], {{"STRFIELD00", "Лютик"}});
  Builder->AddRow(ids_["Док"], {{"STRFIELD00", "док 1"}, {"INTFIELD00", org1}});
  Builder->AddRow(ids_["Док"], {{"STRFIELD00", "док 2"}, {"INTFIELD00", org2}});
  Builder->AddRow(ids_["Док"], {{"STRFIELD00", "док 3"}});
  Ref<TLayer> layer = DocLayer(nullptr);
  layer->ConnectController("ПолучениеОграниченийДляСлоя",
                           Ref<IController>(MakeRef<TLayerFieldsConditionController>()));
  struct TCase {
    Variant Value;
    std::vector<std::string> Names;
  };
  // The ID is accepted both as a number and as text. The document without a reference matches
  // neither.
  const std::vector<TCase> cases = {
      {Variant(org2), {"док 2"}},
      {Variant(std::to_string(org1)), {"док 1"}},
  };
  for (const TCase& c : cases) {
    Ref<IVariables> context = CoVariables::Create();
    context->SetValue("$Layer.Org", c.Value);
    layer->Open(Ref<IInterface>(context), false);
    EXPECT_EQ(SortedNames(*layer), c.Names) << VarToStr(c.Value);
  }
  // An object that is no set of parameters is no value to restrict by.
  Ref<IVariables> context = CoVariables::Create();
  // A list is an object but holds no named parameters. Open must throw, with the alias of the
  // layer in the message, and not return unrestricted rows.
  context->SetValue("$Layer.Org", Ref<IInterface>(MakeRef<TArrayList>()));
  try {
    layer->Open(Ref<IInterface>(context), false);
    ADD_FAILURE() << "the restriction was dropped";
  } catch (const EBaseException& e) {
    EXPECT_NE(std::string(e.what()).find(Alias("Док")), std::string::npos) << e.what();
  }
  // The layer was open from the last case above, so this also checks that a failed Open does not
  // leave the earlier rows on show.
  EXPECT_FALSE(layer->GetData()->Active());
}

TEST_F(LayerOpenManagerTest, JoinsMatchOnTheBooksKeyFields) {
  // A book keyed by its code, not its ID: the document stores the code.
  Alias("Док");
  const std::string n = std::to_string(ids_["Док"]);
  const std::string bookAlias = "Тест.Открытие.Книга." + n;
  const int book = Builder->AddLayer(bookAlias, "Книга");
  Builder->AddField(book, Field("ID", "ID", 1, 0));
  // The only field of the book with role 1, and the one the joins below are expected to match on.
  Builder->AddField(book, Field("Code", "STRFIELD00", 3, 1));
  Builder->AddField(book, Field("Name", "STRFIELD01", 3, 2));
  const int doc = Builder->AddLayer("Тест.Открытие.ДокКниги." + n, "ДокКниги");
  Builder->AddField(doc, Field("ID", "ID", 1, 0));
  Builder->AddField(doc, Field("LayerRef", "LayerRef", 1, 0));
  Builder->AddField(doc, Field("Name", "STRFIELD00", 3, 2));
  TFieldSpec code = Field("КодКниги", "STRFIELD01", 3, 2);
  // This field names its book through the formula, "@" and the alias, and not through ClsName.
  // LinkedName, set below, says which field of the book its value is.
  code.Formula = "@" + bookAlias;
  const int codeField = Builder->AddField(doc, code);
  Exec(*Database, "update LayerFields set LinkedName = 'Code' where ID = @ID", {{"ID", codeField}});
  // A reference (the ID of the book's row) with a linked copy of the code: the copy is the key.
  const int reference = Builder->AddField(doc, Field("Книга", "INTFIELD00", 13, 2, bookAlias));
  // The copy is linked to the reference as its master field under the name "Code", which gives the
  // join through "Книга" a stored code to match on.
  LinkField(*Database, Builder->AddField(doc, Field("КодКопия", "STRFIELD02", 3, 2)), reference,
            "Code");

  // Looking for "Бета", whose code is B, must find "док B". That document's INTFIELD00 holds the
  // ID of "Альфа", while "док A" holds the ID of "Бета", so a join by row ID would return "док A"
  // instead.
  const int alpha = Builder->AddRow(book, {{"STRFIELD00", "A"}, {"STRFIELD01", "Альфа"}});
  const int beta = Builder->AddRow(book, {{"STRFIELD00", "B"}, {"STRFIELD01", "Бета"}});
  // Row IDs and codes disagree on purpose: a join on "ID" finds the wrong book row.
  Builder->AddRow(
      doc,
      {{"STRFIELD00", "док A"}, {"STRFIELD01", "A"}, {"STRFIELD02", "A"}, {"INTFIELD00", beta}});
  Builder->AddRow(
      doc,
      {{"STRFIELD00", "док B"}, {"STRFIELD01", "B"}, {"STRFIELD02", "B"}, {"INTFIELD00", alpha}});

  struct TCase {
    const char* Path;
    std::vector<std::string> Names;
  };
  // The first path goes through the stored code itself and the second through the reference with
  // its linked copy; both must give the same document.
  for (const TCase& c : {TCase{"КодКниги.Name", {"док B"}}, TCase{"Книга.Name", {"док B"}}}) {
    SCOPED_TRACE(c.Path);
    Ref<ILayer> created = Manager->CreateLayer(Variant("Тест.Открытие.ДокКниги." + n));
    auto* layer = dynamic_cast<TLayer*>(created.get());
    layer->Customizer()->SetQueryManager(Database);
    const std::string path = c.Path;
    layer->ConnectController(
        "ПолучениеОграниченийДляСлоя",
        Ref<IController>(
            MakeRef<TFunctionController>([this, doc, path](const Ref<IParamValues>& p) {
              p->Set_Value("Результат",
                           Ref<IInterface>(And(Equals("LayerRef", doc), Equals(path, "Бета"))));
            })));
    layer->Open(nullptr, false);
    EXPECT_EQ(SortedNames(*layer), c.Names);
  }
}

// The join runs from a header to its lines, so the link is a field of the lines that points back
// to the header, not a value stored in the header.
TEST_F(LayerOpenManagerTest, JoinsThroughADetailFollowItsLinks) {
  Alias("Док");
  const std::string n = std::to_string(ids_["Док"]);
  const std::string headerAlias = "Тест.Открытие.Шапка." + n;
  const std::string linesAlias = "Тест.Открытие.Строки." + n;
  const int header = Builder->AddLayer(headerAlias, "Шапка");
  const int lines = Builder->AddLayer(linesAlias, "Строки");
  Builder->AddField(header, Field("ID", "ID", 1, 0));
  Builder->AddField(header, Field("LayerRef", "LayerRef", 1, 0));
  Builder->AddField(header, Field("Name", "STRFIELD00", 3, 2));
  // The detail's own reference to the header, and the same link written out with a constant.
  Builder->AddField(header, Field("Строки", "INTFIELD05", 14, 3, linesAlias));
  const int kindTwo = Builder->AddField(header, Field("Вторые", "", 14, 3, linesAlias));
  // Each pair names a field of the detail and what it must equal: a field of the header, or a
  // constant when quoted. Here a line must belong to the header and have "Вид" equal to 2.
  Exec(*Database, "update LayerFields set LinkedName = @L where ID = @ID",
       {{"L", "Шапка=ID, Вид=\"2\""}, {"ID", kindTwo}});
  Builder->AddField(lines, Field("ID", "ID", 1, 0));
  Builder->AddField(lines, Field("LayerRef", "LayerRef", 1, 0));
  Builder->AddField(lines, Field("Name", "STRFIELD00", 3, 2));
  Builder->AddField(lines, Field("Шапка", "INTFIELD00", 13, 2, headerAlias));
  Builder->AddField(lines, Field("Вид", "INTFIELD01", 1, 2));

  // INTFIELD05 is 0 in every header, so a join that compared this column with line IDs would not
  // give the expected headers.
  const int h1 = Builder->AddRow(header, {{"STRFIELD00", "шапка 1"}, {"INTFIELD05", 0}});
  const int h2 = Builder->AddRow(header, {{"STRFIELD00", "шапка 2"}, {"INTFIELD05", 0}});
  Builder->AddRow(header, {{"STRFIELD00", "шапка 3"}, {"INTFIELD05", 0}});
  // Lines named "x" exist for header 1 with kind 1 and for header 2 with kind 2; header 1 has only
  // a "y" of kind 2. So "Строки.Name" = "x" gives both headers and "Вторые.Name" = "x" just the
  // second. If the constant were ignored, header 1 would appear there too.
  Builder->AddRow(lines, {{"STRFIELD00", "x"}, {"INTFIELD00", h1}, {"INTFIELD01", 1}});
  Builder->AddRow(lines, {{"STRFIELD00", "x"}, {"INTFIELD00", h2}, {"INTFIELD01", 2}});
  Builder->AddRow(lines, {{"STRFIELD00", "y"}, {"INTFIELD00", h1}, {"INTFIELD01", 2}});

  struct TCase {
    const char* Path;
    std::vector<std::string> Names;
  };
  for (const TCase& c :
       {TCase{"Строки.Name", {"шапка 1", "шапка 2"}}, TCase{"Вторые.Name", {"шапка 2"}}}) {
    SCOPED_TRACE(c.Path);
    // A new layer for each path, so that only the restriction connected in this pass takes part in
    // the load.
    Ref<ILayer> created = Manager->CreateLayer(Variant(headerAlias));
    auto* layer = dynamic_cast<TLayer*>(created.get());
    layer->Customizer()->SetQueryManager(Database);
    const std::string path = c.Path;
    layer->ConnectController(
        "ПолучениеОграниченийДляСлоя",
        Ref<IController>(
            MakeRef<TFunctionController>([this, header, path](const Ref<IParamValues>& p) {
              p->Set_Value("Результат",
                           Ref<IInterface>(And(Equals("LayerRef", header), Equals(path, "x"))));
            })));
    layer->Open(nullptr, false);
    EXPECT_EQ(SortedNames(*layer), c.Names);
  }
}

}  // namespace
