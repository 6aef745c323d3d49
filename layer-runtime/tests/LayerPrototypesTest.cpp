// Aliases, prototypes and layer creation through the layers manager over a test database.
#include <gtest/gtest.h>

#include <functional>

#include "layer-model/LayerDescription.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LayersFactory.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/CoreBase.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/AdvancedConditionConstructor.h"
#include "platform/host/HostSystem.h"
#include "platform/sql/OracleLikeQueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

//! A controller that does nothing.
class TNoOp : public TBaseObject, public virtual IController {
 public:
  // The cases compare these controllers by identity and never look at what they do, so an empty
  // body is enough. One also serves as an object that is no layer.
  void Perform(const Ref<IParamValues>&) override {}
};

// The cases store layers through Builder and then ask Manager for them by alias or by identifier.
// Each case adds what it needs, since the layers of other cases may already be known to the
// manager.
class LayerPrototypesTest : public TLayersManagerFixture {
 protected:
  void SetUp() override { TLayersManagerFixture::SetUp(); }

  //! A layer of its own for the case: alias "Тест.Прототип.<n>" with a few fields.
  std::string AddLayer(int* id = nullptr) {
    // One counter for the whole process, so no two cases get the same alias: the first call gives
    // "Тест.Прототип.1", the second "Тест.Прототип.2". The number depends on which cases ran
    // before, so a case must use the returned alias and not write one out.
    static int counter = 0;
    const std::string alias = "Тест.Прототип." + std::to_string(++counter);
    const int layerId = Builder->AddLayer(alias, alias);
    Builder->AddField(layerId, FieldSpec("ID", "ID", 1, 0));
    // The field is called "Name" in the layer and lives in the column STRFIELD00. The cases look
    // it up as "Name" to see that the field descriptions were loaded too.
    Builder->AddField(layerId, FieldSpec("Name", "STRFIELD00", 3, 2));
    // The identifier is optional: callers that work by alias alone pass nothing.
    if (id) *id = layerId;
    return alias;
  }
};

// Replaces strings and not single chars, because a Cyrillic letter takes more than one byte in
// UTF-8. "Тест.Прототип.3" becomes "тест.прототип.3"; any other capital letter stays as it is.
std::string Lower(const std::string& alias) {
  // The aliases of these tests differ from their lower-case form only in "Т" and "П".
  std::string s = alias;
  // The inner search ends because the replacement does not contain the letter searched for.
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"Т", "т"}, {"П", "п"}})
    for (size_t pos; (pos = s.find(from)) != std::string::npos;) s.replace(pos, from.size(), to);
  return s;
}

}  // namespace

TEST_F(LayerPrototypesTest, AliasesDifferingInCaseGiveOneLayer) {
  int id = 0;
  const std::string alias = AddLayer(&id);
  // The layer was stored a moment ago, so the lookup must be allowed to reload: an alias table
  // loaded by an earlier case would not have it.
  EXPECT_EQ(Manager->GetLayerIDByAlias(alias, true), id);
  EXPECT_EQ(Manager->GetLayerIDByAlias(Lower(alias), true), id);
  Ref<ILayer> first = Manager->GetPrototype(Variant(alias));
  Ref<ILayer> second = Manager->GetPrototype(Variant(Lower(alias)));
  ASSERT_TRUE(first);
  // Equal references mean that the second spelling found the registered prototype and did not
  // build another one under its own key.
  EXPECT_EQ(first, second);
  // An integer key leads to the same object as the alias, so the registry keeps one prototype for
  // both kinds of key.
  EXPECT_EQ(Manager->GetPrototype(Variant(id)), first);
  EXPECT_EQ(first->LayerID(), id);
  EXPECT_TRUE(first->GetData()->FindField("Name"));
}

TEST_F(LayerPrototypesTest, AStoredAliasIsFoundInAnyCaseAndListedAsWritten) {
  const std::string alias = "Тест.Ёлка.Mixed";
  const int id = Builder->AddLayer(alias, alias);
  // The mixed, upper and lower spellings cover Cyrillic and Latin letters in one name, Ё included.
  for (const char* spelling : {"Тест.Ёлка.Mixed", "ТЕСТ.ЁЛКА.MIXED", "тест.ёлка.mixed"})
    EXPECT_EQ(Manager->GetLayerIDByAlias(spelling, true), id) << spelling;
  // Ignoring case does not make Ё and Е one letter, so this name is unknown and the answer is -1.
  EXPECT_EQ(Manager->GetLayerIDByAlias("Тест.Елка.Mixed", false), -1);
  Ref<IList> aliases = Manager->GetLayerAliases();
  bool listed = false;
  // The comparison is exact. A list built from case-folded lookup keys would fail here although
  // the lookups above pass.
  for (int i = 0; i < aliases->Size(); ++i)
    listed = listed || VarToStr(Ucorebase::UnpackValue(aliases->Get(i))) == alias;
  EXPECT_TRUE(listed);
}

TEST_F(LayerPrototypesTest, AnAliasAddedLaterIsFoundOnlyWithReload) {
  AddLayer();
  Manager->GetLayerIDByAlias("", false);  // the table is loaded now
  int id = 0;
  // This layer must be stored after the load above. Stored before it, the alias would be in the
  // table already and the lookup without reload would find it.
  const std::string alias = AddLayer(&id);
  EXPECT_EQ(Manager->GetLayerIDByAlias(alias, false), -1);
  EXPECT_EQ(Manager->GetLayerIDByAlias(alias, true), id);
}

// Counts the alias queries in the statement log of the manager's connection. A miss may cost one
// read; after that misses are answered from memory until the layers change, by another connection
// or by the manager's own.
TEST_F(LayerPrototypesTest,
       ANameNoLayerHasIsAnsweredWithoutReadingTheAliasesAgainUntilLayersChange) {
  const Ref<TQueryManager> managerDb = Manager->GetQueryManager();
  int aliasReads = 0;
  managerDb->SetStatementLog([&](const std::string& sql) {
    // The text is upper-cased first so that the match does not depend on how the query writes its
    // keywords.
    if (Text::UpperCase(sql).find("ALIAS AS TEXTALIAS FROM LAYERS") != std::string::npos)
      ++aliasReads;
  });
  // The log lambda refers to the local counter, so it has to be removed before the counter goes
  // out of scope. This guard is declared after the counter and is therefore destroyed before it,
  // also when the case ends early.
  struct TLogOff {
    TQueryManager& Db;
    ~TLogOff() { Db.SetStatementLog(nullptr); }
  } logOff{*managerDb};
  // The name gets stored as a real alias at the end of the case, so a repeated run in the same
  // process needs a new one.
  static int counter = 0;
  const std::string missing = "Нет.ТакогоСлоя.Пока." + std::to_string(++counter);

  EXPECT_EQ(Manager->GetLayerIDByAlias(missing, true), -1);
  // Taken after the first miss, which is allowed to read the table.
  const int readsBefore = aliasReads;
  // Six lookups with no read between them. The second name is first asked for inside the loop, so
  // the saving is not tied to one remembered name.
  for (int again = 0; again < 3; ++again) {
    EXPECT_EQ(Manager->GetLayerIDByAlias(missing, true), -1);
    EXPECT_EQ(Manager->GetLayerIDByAlias("Нет.ИДругого", true), -1);
  }
  EXPECT_EQ(aliasReads, readsBefore) << "the aliases were read again for a name no layer has";

  // A layer stored later, through another connection, is found.
  int id = 0;
  const std::string alias = AddLayer(&id);
  EXPECT_EQ(Manager->GetLayerIDByAlias(alias, true), id);
  EXPECT_EQ(Manager->CreateLayer(Variant(alias))->LayerID(), id);
  // So is a layer renamed through the manager's own connection to a name asked for before.
  const int readsAfterAdd = aliasReads;
  // The renaming has not happened yet: the name is still a miss, and the read caused by the added
  // layer already covers it.
  EXPECT_EQ(Manager->GetLayerIDByAlias(missing, true), -1);
  EXPECT_EQ(aliasReads, readsAfterAdd);
  TSqlParams rename;
  rename.SetParam("A", Variant(missing));
  rename.SetParam("ID", Variant(id));
  // The name was answered with -1 just before, so the manager has to notice this update to give up
  // the remembered miss.
  managerDb->ExecQuery("update Layers set Alias = @A where ID = @ID", rename);
  EXPECT_EQ(Manager->GetLayerIDByAlias(missing, true), id);
}

// The three ways to a layer answer an unknown alias differently: GetPrototype names the alias in
// its own message, CreateLayer reports a failed creation, and CreateSystemLayer returns an empty
// reference.
TEST_F(LayerPrototypesTest, UnknownAliasesAreReported) {
  try {
    Manager->GetPrototype(Variant("Нет.ТакогоСлоя"));
    // Reached only when nothing was thrown. FAIL returns from the case, so the catch below does
    // not see it.
    FAIL();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(),
                 "TLayersManager.AddPrototype: не найдено описание слоя \"Нет.ТакогоСлоя\"");
  }
  try {
    Manager->CreateLayer(Variant("Нет.ТакогоСлоя"));
    FAIL();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Не удалось создать слой: Нет.ТакогоСлоя");
    EXPECT_EQ(e.Method(), "CreateLayer");
  }
  // No exception on this route, so a caller has to test the result before using it.
  EXPECT_FALSE(Manager->CreateSystemLayer(Variant("Нет.ТакогоСлоя")));
}

TEST_F(LayerPrototypesTest, UnknownIdentifiersAreReportedAndListNoPrototype) {
  const int missing = Builder->NewID();  // an identifier no layer has
  const std::string message =
      "TLayersManager.AddPrototypeByID: не найдено описание слоя с "
      "идентификатором " +
      std::to_string(missing);
  const int listed = Manager->Prototypes()->Size();
  // All three calls end with the same message. With an identifier CreateLayer lets the message of
  // AddPrototypeByID through, while with an alias it reports its own.
  for (const auto& call :
       std::vector<std::function<void()>>{[&] { Manager->GetPrototype(Variant(missing)); },
                                          [&] { Manager->CreateLayer(Variant(missing)); },
                                          [&] { Manager->AddPrototypeByID(missing); }}) {
    try {
      call();
      // A non-fatal failure, so the remaining calls are still tried.
      ADD_FAILURE() << "a layer without a description was made";
    } catch (const EBaseException& e) {
      EXPECT_EQ(e.what(), message);
    }
    // The registry has as many entries as before: a failed load must leave nothing behind that a
    // later lookup could take for a prototype.
    EXPECT_EQ(Manager->Prototypes()->Size(), listed);
    EXPECT_FALSE(Manager->FindPrototype(Variant(missing)));
  }
}

TEST_F(LayerPrototypesTest, CreatedLayersCopyThePrototypesControllers) {
  int id = 0;
  const std::string alias = AddLayer(&id);
  Ref<ILayer> prototype = Manager->GetPrototype(Variant(alias));
  // Two separate objects, so that both the order and the identity of the copied listeners can be
  // checked.
  Ref<IController> a(MakeRef<TNoOp>()), b(MakeRef<TNoOp>());
  prototype->ConnectController("ДоПринятияИзменений", a);
  prototype->ConnectController("ДоПринятияИзменений", b);
  prototype->ConnectController("НоваяЗапись", b);

  // Every kind of key has to lead through the same prototype, controllers included.
  for (const Variant& key : {Variant(alias), Variant(Lower(alias)), Variant(id)}) {
    SCOPED_TRACE(VarToStr(key));
    Ref<ILayer> layer = Manager->CreateLayer(key);
    ASSERT_TRUE(layer);
    EXPECT_NE(layer, prototype);
    EXPECT_EQ(layer->LayerID(), id);
    Ref<IControllerDelegate> before = layer->Get_Delegate("ДоПринятияИзменений");
    ASSERT_TRUE(before);
    // Exactly two: each controller is copied once. The listeners are the prototype's own objects
    // in the order of connection, so a controller with state would share it among all layers made
    // from the prototype.
    ASSERT_EQ(before->Get_ListenerCount(), 2);
    EXPECT_EQ(before->Get_Listener(0), a);
    EXPECT_EQ(before->Get_Listener(1), b);
    // After the prototype's own new-record listeners (the version one).
    Ref<IControllerDelegate> newRecord = layer->Get_Delegate("НоваяЗапись");
    EXPECT_EQ(newRecord->Get_Listener(newRecord->Get_ListenerCount() - 1), b);
    EXPECT_TRUE(layer->GetCustomizer()->GetEditable());
  }
}

TEST_F(LayerPrototypesTest, PrototypesFromTheDatabaseFormSaveQueriesOnceForEveryLayerMadeOfThem) {
  const std::string alias = AddLayer();
  Ref<ILayer> prototype = Manager->GetPrototype(Variant(alias));
  for (const char* event : {"ФормированиеЗапросовНаВставку", "ФормированиеЗапросовНаИзменение",
                            "ФормированиеЗапросовНаУдаление"}) {
    SCOPED_TRACE(event);
    Ref<IControllerDelegate> own = prototype->Get_Delegate(event);
    ASSERT_TRUE(own);
    // Counted before any layer is created. The checks below compare with this number, so they hold
    // whatever the number of builders is.
    const int count = own->Get_ListenerCount();
    EXPECT_GT(count, 0);
    // Asking again answers the same prototype: the builders are not connected a second time.
    EXPECT_EQ(Manager->GetPrototype(Variant(alias)), prototype);
    EXPECT_EQ(own->Get_ListenerCount(), count);
    // Two layers, because a creation that added listeners to the prototype would show only in the
    // second copy.
    for (int i = 0; i < 2; ++i) {
      Ref<IControllerDelegate> copied = Manager->CreateLayer(Variant(alias))->Get_Delegate(event);
      ASSERT_TRUE(copied);
      ASSERT_EQ(copied->Get_ListenerCount(), count);
      for (int k = 0; k < count; ++k) EXPECT_EQ(copied->Get_Listener(k), own->Get_Listener(k));
    }
  }
}

TEST_F(LayerPrototypesTest, ComponentCustomizationGetsADescriptionOfItsOwn) {
  const std::string alias = AddLayer();
  Ref<ILayer> prototype = Manager->GetPrototype(Variant(alias));
  Ref<ILayer> layer = Manager->CreateLayer(Variant(alias), 128 | 1);
  ASSERT_TRUE(layer);
  // The layer may change its description without touching the prototype, which serves other layers
  // as well.
  EXPECT_NE(layer->GetDescription(), prototype->GetDescription());
  EXPECT_EQ(layer->GetDescription()->Alias(), alias);
  // The options are kept as passed: 128 | 1 = 129.
  EXPECT_EQ(layer->GetLayerOptions(), 129);
}

TEST_F(LayerPrototypesTest, RunTimePrototypesRegisterOnceUnlessReplaced) {
  const int first = NewTemporaryLayerID();
  const int second = NewTemporaryLayerID();
  EXPECT_LE(first, -10001);
  // Temporary identifiers count downwards by one: after -10005 comes -10006.
  EXPECT_EQ(second, first - 1);

  // A description built at run time: a copy of a stored one under a temporary identifier.
  const std::string stored = AddLayer();
  // The clone keeps the stored layer's own description out of the edits below.
  Ref<ILayerDescription> description = Supports<ILayerDescription>(
      Manager->LoadLayerDescription(Manager->GetLayerIDByAlias(stored, true), false)->Clone());
  // Built from the identifier, so it is as unique as that: -10002 gives "Тест.Вычисляемый.10002".
  const std::string alias = "Тест.Вычисляемый." + std::to_string(-second);
  Ref<TStaticSet> row = description->GetDataSet();
  // Identifier and alias must both change, since the registry finds a prototype by either and the
  // stored layer keeps its own pair.
  row->Edit();
  row->FieldByName("ID")->SetAsInteger(second);
  row->FieldByName("Alias")->SetAsString(alias);
  row->Post();

  Ref<ILayer> registered = Manager->RegisterPrototype(description, false, false);
  EXPECT_EQ(Manager->FindPrototype(Variant(alias)), registered);
  try {
    Manager->RegisterPrototype(description, false, false);
    FAIL() << "a second registration was accepted";
  } catch (const EBaseException& e) {
    EXPECT_EQ(e.Message(), "TLayersManager.RegisterPrototype: прототип с идентификатором " +
                               std::to_string(second) + " уже зарегистрирован.");
  }
  // The second argument allows replacement. With false the same description was refused just
  // above.
  Ref<ILayer> replaced = Manager->RegisterPrototype(description, true, false);
  EXPECT_NE(replaced, registered);
  int listed = 0;
  for (int i = 0; i < Manager->Prototypes()->Size(); ++i)
    if (Supports<ILayer>(Manager->Prototypes()->Get(i))->LayerID() == second) ++listed;
  // The replacement takes the place of the old entry instead of standing next to it.
  EXPECT_EQ(listed, 1);

  // A reload of the alias table keeps the run-time row, and the registry serves the alias.
  EXPECT_EQ(Manager->GetLayerIDByAlias("Нет.ЕщёОдного", true), -1);
  // Lower changes only the leading Т of this alias, so the lookup uses a spelling of mixed case.
  // No reload is allowed here: the row must have outlived the one above.
  EXPECT_EQ(Manager->GetLayerIDByAlias(Lower(alias), false), second);
  Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->LayerID(), second);
}

TEST_F(LayerPrototypesTest, SystemLayersAndDescriptionCopies) {
  int id = 0;
  const std::string alias = AddLayer(&id);
  Ref<ILayer> system = Manager->CreateSystemLayer(Variant(alias));
  ASSERT_TRUE(system);
  EXPECT_EQ(system->LayerID(), id);
  EXPECT_EQ(dynamic_cast<TLayer*>(system.get())->UseSystemCache(), 1);
  // The source may be a layer, passed as a plain interface. The new layer keeps the identifier but
  // gets a separate description.
  Ref<ILayer> copy = Manager->CreateLayerFromDescription(Ref<IInterface>(system));
  EXPECT_NE(copy->GetDescription(), system->GetDescription());
  EXPECT_EQ(copy->LayerID(), id);
}

TEST_F(LayerPrototypesTest, PrototypesAreCopiedFromOneReadOfAllDescriptions) {
  // Drops what other cases have loaded. The two getters below answer with an empty reference and
  // do not start a read themselves.
  Manager->RefreshCache();
  EXPECT_FALSE(Manager->GetLayersDescriptionsCopy());
  EXPECT_FALSE(Manager->GetLayerFieldsDescriptionsCopy());
  int firstID = 0, secondID = 0;
  // Both layers are stored before the first prototype is asked for, so a single read can cover
  // them.
  const std::string first = AddLayer(&firstID);
  const std::string second = AddLayer(&secondID);
  int layerReads = 0, fieldReads = 0;
  // The manager keeps the connection of the project it was made for.
  const Ref<TQueryManager> managerDb = Manager->GetQueryManager();
  managerDb->SetStatementLog([&](const std::string& sql) {
    const std::string upper = Text::UpperCase(sql);
    // "FROM LAYERS" does not match "FROM LAYERFIELDS", and the second condition leaves out queries
    // on the same table that do not name the type column, so only description reads are counted.
    if (upper.find("FROM LAYERS") != std::string::npos &&
        upper.find("LAYERTYPE") != std::string::npos)
      ++layerReads;
    if (upper.find("FROM LAYERFIELDS") != std::string::npos) ++fieldReads;
  });
  struct TLogOff {
    TQueryManager& Db;
    ~TLogOff() { Db.SetStatementLog(nullptr); }
  } logOff{*managerDb};

  for (const auto& [alias, id] : {std::pair{first, firstID}, std::pair{second, secondID}}) {
    Ref<ILayer> prototype = Manager->GetPrototype(Variant(alias));
    EXPECT_EQ(prototype->LayerID(), id);
    EXPECT_EQ(prototype->GetDescription()->Alias(), alias);
    EXPECT_TRUE(prototype->GetDescription()->GetFieldsDescription()->Find("Name")) << alias;
  }
  EXPECT_EQ(layerReads, 1);
  EXPECT_EQ(fieldReads, 1);

  // A layer stored after the read is read on its own.
  int laterID = 0;
  const std::string later = AddLayer(&laterID);
  Ref<ILayer> latePrototype = Manager->GetPrototype(Variant(later));
  EXPECT_EQ(latePrototype->LayerID(), laterID);
  EXPECT_TRUE(latePrototype->GetDescription()->GetFieldsDescription()->Find("Name"));
  // One read for the first two layers and one for this layer alone.
  EXPECT_EQ(layerReads, 2);

  // A description handed out is a copy: editing it leaves the next one as stored.
  Ref<ILayerDescription> edited = Manager->LoadLayerDescription(firstID, false);
  edited->GetDataSet()->Edit();
  edited->GetDataSet()->FieldByName("Name")->SetAsString("изменено");
  edited->GetDataSet()->Post();
  // AddLayer stores the alias as the name too, so the stored name equals the alias.
  EXPECT_EQ(Manager->LoadLayerDescription(firstID, false)->Name(), first);

  // The copies of the template are independent of it and of each other.
  Ref<TStaticSet> layers = Manager->GetLayersDescriptionsCopy();
  ASSERT_TRUE(layers);
  ASSERT_TRUE(layers->Locate("ID", firstID));
  layers->Edit();
  layers->FieldByName("Alias")->SetAsString("Изменённый.Алиас");
  layers->Post();
  Ref<TStaticSet> again = Manager->GetLayersDescriptionsCopy();
  ASSERT_TRUE(again->Locate("ID", firstID));
  EXPECT_EQ(again->FieldByName("Alias")->AsString(), first);
  Ref<TStaticSet> fields = Manager->GetLayerFieldsDescriptionsCopy();
  ASSERT_TRUE(fields);
  const int rows = fields->RecordCount();
  // There must be a row to delete, or the next comparison would prove nothing.
  EXPECT_GT(rows, 0);
  fields->First();
  fields->Delete();
  EXPECT_EQ(Manager->GetLayerFieldsDescriptionsCopy()->RecordCount(), rows);

  // The next cache generation reads the descriptions again, once.
  Manager->RefreshCache();
  EXPECT_FALSE(Manager->GetLayersDescriptionsCopy());
  Manager->GetPrototype(Variant(first));
  Manager->GetPrototype(Variant(later));
  // The total is 1 for the first pair, 1 for the later layer and 1 after the refresh. The last
  // read covers both prototypes, as the later layer now belongs to the common set.
  EXPECT_EQ(layerReads, 3);
  EXPECT_EQ(fieldReads, 3);
}

TEST(LayerCustomizerExtension, RefusesObjectsThatAreNotLayers) {
  auto extension = MakeRef<TLayerCustomizerExtension>(1);
  try {
    // The object supports IController but not ILayer, so the extension has to refuse it.
    extension->Customize(Ref<IInterface>(MakeRef<TNoOp>()));
    FAIL();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "Расширяемый объект должен поддерживать интерфейс ILayer");
    EXPECT_EQ(e.Method(), "Customize");
  }
  // The refused call must not mark the extension as done.
  EXPECT_FALSE(extension->Done());
}

namespace {
//! Switches the process into the host workplace for a test.
struct TWorkplaceScope {
  // The mode belongs to the process and not to a layer, so the destructor must switch it back or
  // the following cases would run as a workplace.
  TWorkplaceScope() { Uhostsystem::SetWorkplaceMode(true); }
  ~TWorkplaceScope() { Uhostsystem::SetWorkplaceMode(false); }
};
}  // namespace

TEST_F(LayerPrototypesTest, WorkplaceGeneratorValuesComeFromSql) {
  int id = 0;
  AddLayer(&id);
  Ref<TLayer> layer = TLayer::Create(Manager->LoadLayerDescription(id, false), 0, 1);
  TWorkplaceScope workplace;

  layer->Customizer()->SetQueryManager(Database);
  const int32_t value = layer->Customizer()->GetGenValue("G_Shared", 1);
  // The value returned is the generator's current one, so it was really drawn from this database.
  EXPECT_EQ(CurrentGenValue(*Database, "G_Shared"), value);

  // The Oracle-like dialect reads a sequence; the count is not part of that form.
  Ref<TOracleLikeQueryManager> oracle = MakeRef<TOracleLikeQueryManager>();
  oracle->Connect("oracle-like-generators");
  layer->Customizer()->SetQueryManager(oracle);
  const int32_t next = layer->Customizer()->GetGenValue("G_Shared", 5);
  ASSERT_FALSE(oracle->Statements().empty());
  EXPECT_EQ(oracle->Statements().back().Text, "select G_Shared.NextVal Gen from Single");
  EXPECT_EQ(next, oracle->SequenceValue("G_Shared"));

  // A generator name is spliced into the text only when it is a plain name.
  oracle->ClearRecord();
  try {
    layer->Customizer()->GetGenValue("G_Shared from Single; --", 1);
    FAIL() << "a hostile generator name was accepted";
  } catch (const EBaseException& e) {
    // rfind with position 0 tests for a prefix only; the reason that follows the prefix is left
    // open.
    EXPECT_EQ(e.Message().rfind("TLayerCustomizer.GetGenValue: ошибка получения значения "
                                "генератора G_Shared from Single; --. ",
                                0),
              0u)
        << e.Message();
  }
  // The name is refused before any text reaches the connection.
  EXPECT_TRUE(oracle->Statements().empty());
}

TEST_F(LayerPrototypesTest, TheManagersStartUpRegistersTheConditionConstructor) {
  Ref<ILayer> layer = Manager->CreateLayer(Variant(AddLayer()));
  // The case itself sets no constructor, so the layer can only have got it from what was
  // registered at start-up.
  EXPECT_TRUE(dynamic_cast<TLayer*>(layer.get())->GetConditionConstructor());
}
