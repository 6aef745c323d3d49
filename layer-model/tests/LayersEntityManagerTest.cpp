/*
 * Checks how entity managers cache layers by alias and context, and how those cached lists pick up
 * records from layers that users have open. A request becomes a key of the alias and the context
 * variables that influence the rows; the first request for a key opens a layer and later ones
 * share its list. User layers join through AddOpenLayer or WatchLayer, and their new records are
 * merged into the cached layer of the matching key. The first half feeds managers through a
 * replaceable opener function, the second through a layer factory that counts its reads. Both
 * hooks, and the global object factory, outlive a test, so they are put back or cleared at its
 * end.
 */
#include <gtest/gtest.h>

#include <map>

#include "layer-model/LayersEntityManager.h"
#include "layer-model/ProjectUtils.h"
#include "layer-model/tests/EntityTestSupport.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/events/DocCondition.h"
#include "platform/host/Variables.h"

using namespace entitytest;

namespace {

// The one alias that the opener and the layer factory below can serve; requests for others get a
// null layer.
constexpr const char* kAlias = "Платформа.Тест.Описания";

// A condition that only knows its text.
class TTextCondition : public TInterfacedObject, public virtual IDocCondition {
 public:
  explicit TTextCondition(std::string text) : text_(std::move(text)) {}
  int Get_OperationCode() override { return 0; }
  std::string Get_Text() override { return text_; }
  int Get_OperandCount() override { return 0; }
  Ref<IConditionOperand> Get_Operand(int) override { return nullptr; }
  int Get_OperandKind(int) override { return 0; }
  bool OperandIsGroup(int) override { return false; }
  // The condition has no operand tree: the count is 0 and the operand is null. Whoever applies it
  // has to work from this text.
  std::string GetFilterText() override { return text_; }
  TSQLCondition GetSQL(TSQLServerKind) override { return {}; }

 private:
  std::string text_;
};

// Answers the restriction event with a condition of a fixed text, and counts the questions.
class TRestriction : public TInterfacedObject, public virtual IController {
 public:
  explicit TRestriction(std::string text) : text_(std::move(text)) {}
  // The answer travels back through the parameters, under "Результат". Calls shows whether a
  // manager asks once per cached layer or on each request.
  void Perform(const Ref<IParamValues>& params) override {
    ++Calls;
    params->Set_Value("Результат",
                      Variant(Ref<IInterface>(Ref<IDocCondition>(MakeRef<TTextCondition>(text_)))));
  }
  int Calls = 0;

 private:
  std::string text_;
};

// Opens system layers from fixed rows and counts the reads.
class EntityManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda captures the fixture, so TearDown must install the previous opener again before
    // the fixture is destroyed.
    previous = Uentitymanager::SetSystemLayerOpener(
        [this](const std::string& alias, const Ref<IVariables>& context, uint8_t options) {
          // Counted before the alias is checked, so failed opens count as well. The map
          // distinguishes letter case although aliases do not: an open under another spelling is
          // counted under that spelling.
          ++reads[alias];
          lastOptions = options;
          lastContext = context;
          if (!Text::SameText(alias, kAlias)) return Ref<IEntityLayer>();
          Ref<TDataSetLayer> layer = MakeLayer(alias, {{1, "A"}, {2, "B"}});
          // Connected while the layer is being opened, so a test has to set the restriction before
          // its first request for the list.
          if (restriction) layer->ConnectController("ПолучениеОграниченийДляСлоя", restriction);
          return Ref<IEntityLayer>(layer);
        });
    manager = MakeRef<TLayersEntityManagerImpl>();
  }
  void TearDown() override {
    manager->Finalize();
    Uentitymanager::SetSystemLayerOpener(previous);
  }
  // Builds a context from name and value pairs; each call returns a new object, so two equal
  // contexts are never the same instance.
  static Ref<IVariables> Vars(std::initializer_list<std::pair<std::string, Variant>> values) {
    Ref<IVariables> vars = CoVariables::Create();
    for (auto& [name, value] : values) vars->SetValue(name, value);
    return vars;
  }
  TSystemLayerOpener previous;
  std::map<std::string, int> reads;
  uint8_t lastOptions = 0;
  Ref<IVariables> lastContext;
  Ref<TLayersEntityManagerImpl> manager;
  Ref<TRestriction> restriction;
};

TEST_F(EntityManagerTest, FilteredListFollowsTheLayersRestriction) {
  // Of the rows A and B the restriction leaves B in the filtered list.
  restriction = MakeRef<TRestriction>("Имя='B'");
  Ref<IList> filtered = manager->GetFilteredEntityList(kAlias, nullptr);
  ASSERT_EQ(filtered->Size(), 1);
  EXPECT_EQ(NameOf(filtered->Get(0)), "B");
  Ref<TStaticSet> data = manager->GetEntityList(kAlias)->GetData();
  // The filter must not touch the shared cached data set: it is still unfiltered and holds both
  // rows, because other callers use the same list.
  EXPECT_FALSE(data->Filtered());
  EXPECT_EQ(data->RecordCount(), 2);
}

TEST_F(EntityManagerTest, TheCacheOfAnAliasThroughItsInterface) {
  // Set before the cache is first asked for, because a new cache takes over the manager's options.
  manager->SetOptions(17);
  Ref<ILayerCache> cache = Supports<ILayerCache>(
      Ref<IInterface>(Ref<IObject>(manager->GetLayerCache("платформа.тест.описания"))));
  ASSERT_TRUE(cache);
  // One cache per alias whatever the letter case; it keeps the case of the first request and the
  // manager's options.
  EXPECT_EQ(Ref<IObject>(manager->GetLayerCache(kAlias)).get(), Ref<IObject>(cache).get());
  EXPECT_EQ(cache->GetAlias(), "платформа.тест.описания");
  EXPECT_EQ(cache->GetOptions(), 17);
  // From here on the cache has its own options.
  cache->SetOptions(3);
  EXPECT_EQ(cache->GetOptions(), 3);
  // Getting a cache reads nothing; it becomes valid when a list is first requested from it.
  EXPECT_FALSE(cache->IsValid());
  Ref<TLayerEntityList> list = cache->GetEntityList(nullptr);
  EXPECT_EQ(list->Size(), 2);
  EXPECT_TRUE(cache->IsValid());
  EXPECT_EQ(list.get(), manager->GetEntityList(kAlias).get());
  // Refreshing makes the cache invalid but keeps the cache object. The next list request makes it
  // valid again, and ClearCaches then does the same for it.
  manager->RefreshCache(kAlias);
  EXPECT_FALSE(cache->IsValid());
  cache->GetEntityList(nullptr);
  manager->ClearCaches();
  EXPECT_FALSE(cache->IsValid());
}

TEST_F(EntityManagerTest, PendingInsertsOutsideTheRestrictionStayOut) {
  restriction = MakeRef<TRestriction>("Имя<>'D'");
  Ref<TLayerEntityList> cached = manager->GetEntityList(kAlias);
  Ref<TDataSetLayer> user = MakeLayer(kAlias, {});
  // Watching has to begin before the records are added. They are posted but not saved, and still
  // have to reach the cached list.
  manager->WatchLayer(user->GetEntityStub());
  AddRecord(*user->GetEntityData(), 3, "C");
  AddRecord(*user->GetEntityData(), 4, "D");
  // The two cached rows and C make 3; D is pending too, but the restriction keeps it out.
  EXPECT_EQ(manager->GetEntityList(kAlias)->Size(), 3);
  Ref<IEntity> entity;
  EXPECT_TRUE(cached->FindByKey("ID", Variant(3), entity));
  EXPECT_FALSE(cached->FindByKey("ID", Variant(4), entity));
  // The restriction is asked once and kept in the cached layer's context.
  EXPECT_EQ(manager->GetEntityList(kAlias)->Size(), 3);
  EXPECT_EQ(restriction->Calls, 1);
  // The user's data set keeps its own state.
  EXPECT_FALSE(user->GetEntityData()->Filtered());
  user->Finalize();
}

TEST_F(EntityManagerTest, PendingInsertsAreTestedAsRecordsWhereANullNumberReadsZero) {
  // The restriction is tested on each inserted record by the record-match object of the
  // filter text: a null number reads 0, so the record with no "ИД" passes "ИД = 0", and one
  // with a negative "ИД" passes neither term.
  restriction = MakeRef<TRestriction>("(ИД = 0) or (ИД > 0)");
  Ref<TLayerEntityList> cached = manager->GetEntityList(kAlias);
  Ref<TDataSetLayer> user = MakeLayer(kAlias, {});
  manager->WatchLayer(user->GetEntityStub());
  TStaticSet& data = *user->GetEntityData();
  // "ИД" is left null in this record and only "ID" gets a value, so it can pass only because the
  // null reads as 0.
  data.Append();
  data.FieldByName("ID")->SetValue(Variant(5));
  data.FieldByName("Имя")->SetValue(Variant(std::string("без кода")));
  data.Post();
  AddRecord(data, 6, "F");
  // The record is changed after it was posted, before the manager is asked again. What counts is
  // the state at the request, where -1 fails both terms.
  data.Edit();
  data.FieldByName("ИД")->SetValue(Variant(-1));
  data.Post();
  // Rows 1 and 2 plus record 5 make 3.
  EXPECT_EQ(manager->GetEntityList(kAlias)->Size(), 3);
  Ref<IEntity> entity;
  EXPECT_TRUE(cached->FindByKey("ID", Variant(5), entity));
  EXPECT_FALSE(cached->FindByKey("ID", Variant(6), entity));
  user->Finalize();
}

TEST_F(EntityManagerTest, CustomizedManagerConnectsTheExtensionController) {
  Ref<TRestriction> apply = MakeRef<TRestriction>("");
  // The manager finds the controller by this name in the global object factory, so it must be
  // registered before the lists are loaded.
  Uglobalvars::ObjectFactory()->Registrator()->RegisterInstance(
      "Платформа.ДескрипторыБлоков.ПрименитьРасширенияКСлою",
      Ref<IInterface>(Ref<IController>(apply)));
  // Both settings run against the same registration, so the handler on the layer can come only
  // from the customized flag. The flag is set before the list is requested, because the layer gets
  // its handlers when it is made.
  for (bool customized : {false, true}) {
    Ref<TLayersEntityManagerImpl> m = MakeRef<TLayersEntityManagerImpl>();
    m->SetCustomized(customized);
    Ref<IEntityLayer> layer = m->GetEntityList(kAlias)->GetLayer();
    EXPECT_EQ(layer->HasHandlers("ПослеОткрытияДанныхСлоя"), customized);
    m->Finalize();
  }
  // The registration sits in global state that outlives the fixture, so it has to be dropped here.
  Uglobalvars::FreeGlobalVars();
}

TEST_F(EntityManagerTest, OneAliasIsReadOnce) {
  Ref<TLayerEntityList> first = manager->GetEntityList(kAlias);
  // The other letter case must lead to the same list object, not to an equal one.
  Ref<TLayerEntityList> second = manager->GetEntityList("платформа.тест.описания");
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(reads[kAlias], 1);
  EXPECT_EQ(first->Size(), 2);
  // Opening switches post-filtering off.
  ASSERT_TRUE(lastContext);
  // Without this variable in the context the opened layer could narrow its own rows, and the cache
  // would share a reduced list.
  EXPECT_EQ(lastContext->GetValue("$Filter.ОтключитьПостФильтрацию").AsInteger(), 1);
  // Lists of the cache belong to the manager.
  EXPECT_EQ(first->GetEntityManager().get(), static_cast<ILayersEntityManager*>(manager.get()));
}

TEST_F(EntityManagerTest, ContextsDifferingOutsideTheKeyShareOneLayer) {
  struct Case {
    const char* what;
    Ref<IVariables> a, b;
    bool shared;
  };
  // The key takes the "$Layer." parameters and certain named variables such as "$BudgetRef", and
  // compares names without regard to letter case. Other variables, "Пользователь" and "X" among
  // them, do not separate contexts, and neither does the value of "$Layer.LayerRef".
  const Case cases[] = {
      {"outside the key", Vars({{"Пользователь", Variant(1)}}),
       Vars({{"Пользователь", Variant(2)}}), true},
      {"same layer parameter", Vars({{"$Layer.Год", Variant(2020)}, {"X", Variant(1)}}),
       Vars({{"$layer.год", Variant(2020)}}), true},
      {"different layer parameter", Vars({{"$Layer.Год", Variant(2020)}}),
       Vars({{"$Layer.Год", Variant(2021)}}), false},
      {"named parameter", Vars({{"$BudgetRef", Variant(1)}}), Vars({{"$BudgetRef", Variant(2)}}),
       false},
      {"layer reference ignored", Vars({{"$Layer.LayerRef", Variant(1)}}),
       Vars({{"$Layer.LayerRef", Variant(2)}}), true},
  };
  for (const Case& c : cases) {
    // A new manager for each case keeps lists cached by an earlier case from being shared here.
    Ref<TLayersEntityManagerImpl> m = MakeRef<TLayersEntityManagerImpl>();
    Ref<TLayerEntityList> a = m->GetEntityListInContext(kAlias, c.a);
    Ref<TLayerEntityList> b = m->GetEntityListInContext(kAlias, c.b);
    EXPECT_EQ(a.get() == b.get(), c.shared) << c.what;
    m->Finalize();
  }
}

// The value of "$Layer.LayerRef" is ignored, but a context holding nothing else still gets its own
// entry beside the null context. The cache therefore counts 2 layers for one alias.
TEST_F(EntityManagerTest, OnlyLayerReferenceIsNotTheEmptyContext) {
  Ref<TLayerEntityList> empty = manager->GetEntityListInContext(kAlias, nullptr);
  Ref<TLayerEntityList> onlyRef =
      manager->GetEntityListInContext(kAlias, Vars({{"$Layer.LayerRef", Variant(5)}}));
  EXPECT_NE(empty.get(), onlyRef.get());
  EXPECT_EQ(manager->GetLayerCache(kAlias)->CachedLayerCount(), 2);
}

TEST_F(EntityManagerTest, RecordAddedThroughAUserLayerShowsInTheNextRequest) {
  Ref<TLayerEntityList> cached = manager->GetEntityList(kAlias);
  ASSERT_EQ(cached->Size(), 2);
  // The user's layer is a separate data set with the same two rows, so whatever shows up in the
  // cached list has been carried over by the manager.
  Ref<TDataSetLayer> user = MakeLayer(kAlias, {{1, "A"}, {2, "B"}});
  manager->AddOpenLayer(user->GetEntityStub());
  manager->WatchLayer(user->GetEntityStub());

  // A pending insert reaches the cache at once; the saved one stays.
  AddRecord(*user->GetEntityData(), 3, "C");
  EXPECT_EQ(manager->GetEntityList(kAlias)->Size(), 3);
  // Saving turns the pending insert into a stored record. The cache already has it, so the size
  // must stay 3 and not grow to 4.
  user->SaveEntityChanges();
  Ref<TLayerEntityList> after = manager->GetEntityList(kAlias);
  EXPECT_EQ(after->Size(), 3);
  Ref<IEntity> added;
  EXPECT_TRUE(after->FindByKey("ID", Variant(3), added));
  // A record the user deletes stays in the cache.
  user->GetEntityData()->First();
  user->GetEntityData()->Delete();
  user->SaveEntityChanges();
  EXPECT_EQ(manager->GetEntityList(kAlias)->Size(), 3);
  // The alias was read once in all: the new record came from the user's layer, not from a second
  // load.
  EXPECT_EQ(reads[kAlias], 1);
  user->Finalize();
}

TEST_F(EntityManagerTest, AWorkingLayerWithoutKeyVariablesServesTheEmptyContext) {
  Ref<TLayerEntityList> cached = manager->GetEntityList(kAlias);
  ASSERT_EQ(cached->Size(), 2);
  // A working layer carries its own layer reference, which changes none of its rows.
  Ref<TDataSetLayer> user = MakeRef<TDataSetLayer>(kAlias, MakeRows({{1, "A"}, {7, "G"}}),
                                                   Vars({{"$Layer.LayerRef", Variant(5)}}));
  manager->AddOpenLayer(user->GetEntityStub());
  // Record 1 is known to the cache already and is not added twice; record 7 is new, so 2 + 1 = 3.
  EXPECT_EQ(manager->GetEntityList(kAlias)->Size(), 3);
  EXPECT_EQ(reads[kAlias], 1);
  // A layer whose context changes its rows goes to the cached layer of that context.
  Ref<TDataSetLayer> budget =
      MakeRef<TDataSetLayer>(kAlias, MakeRows({{8, "H"}}), Vars({{"$BudgetRef", Variant(2)}}));
  manager->AddOpenLayer(budget->GetEntityStub());
  // The refresh forces a new load, after which the open layers are merged again: A and B are read,
  // G comes from the first user layer. H belongs to the "$BudgetRef" key and must not appear, so
  // the size is 3, not 4.
  manager->RefreshCache(kAlias);
  EXPECT_EQ(manager->GetEntityList(kAlias)->Size(), 3);
  Ref<TLayerEntityList> ofBudget =
      manager->GetEntityListInContext(kAlias, Vars({{"$BudgetRef", Variant(2)}}));
  Ref<IEntity> found;
  EXPECT_TRUE(ofBudget->FindByKey("ID", Variant(8), found));
  user->Finalize();
  budget->Finalize();
}

TEST_F(EntityManagerTest, GoneUserLayersAreForgotten) {
  {
    Ref<TDataSetLayer> user = MakeLayer(kAlias, {{9, "Z"}});
    manager->AddOpenLayer(user->GetEntityStub());
    user->Finalize();
  }
  manager->RefreshCache(kAlias);
  // After the refresh just the two rows read by the opener are there; record 9 went with its
  // layer, and the stub has been removed from the open layers.
  EXPECT_EQ(manager->GetEntityList(kAlias)->Size(), 2);
  EXPECT_TRUE(manager->GetOpenLayers(kAlias)->empty());
}

TEST_F(EntityManagerTest, UnknownAliasFailsAndStoresNothing) {
  // The opener answers a null layer for this alias, which the manager must turn into an exception
  // naming the alias.
  try {
    manager->GetEntityList("Нет.Такого");
    FAIL();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(),
                 "TSystemLayersEntityManager: не удалось создать системный слой Нет.Такого");
  }
  // A failed load leaves no entry behind, since a stored empty layer would hide the error from the
  // next request. The manager still serves other aliases.
  EXPECT_EQ(manager->GetLayerCache("Нет.Такого")->CachedLayerCount(), 0);
  EXPECT_EQ(manager->GetEntityList(kAlias)->Size(), 2);
}

TEST_F(EntityManagerTest, RelatedListsThroughTheManager) {
  Ref<TLayerEntityList> list = manager->GetEntityList(kAlias);
  auto* adapter = dynamic_cast<TRecordAdapter*>(list->Get(0).get());
  ASSERT_NE(adapter, nullptr);
  // Nothing has been cleared yet, so a selection kept from this list would still be good.
  EXPECT_FALSE(adapter->IsRelatedListRefreshed(kAlias));
  Ref<IList> related = adapter->SelectRelated(kAlias, "ИД", "2");
  ASSERT_EQ(related->Size(), 1);
  // An empty key value selects no rows, rather than all of them or those with an empty name.
  EXPECT_EQ(adapter->SelectRelated(kAlias, "Имя", "")->Size(), 0);
  Ref<IInterface> entity = list->Get(1);
  // Marking saves the layer: nothing stays pending and the entity stays.
  Urecordadapter::MarkEntityModified(entity, manager, kAlias);
  EXPECT_FALSE(list->GetData()->UpdatesPending());
  EXPECT_TRUE(Urecordadapter::IsLiveReference(entity));
  EXPECT_FALSE(adapter->IsRelatedListRefreshed(kAlias));
  // An entity of another list is not there: nothing happens.
  Ref<TStaticSet> other = MakeRows({{2, "B"}});
  Urecordadapter::DeleteEntity(
      Ref<IInterface>(static_cast<IEntity*>(MakeRef<TRecordAdapter>(other).get())), manager,
      kAlias);
  EXPECT_EQ(list->Size(), 2);
  // This entity does belong to the cached list. Its row goes, the entity is no longer a live
  // reference, and the list now counts as refreshed, so kept selections must be made again.
  Urecordadapter::DeleteEntity(entity, manager, kAlias);
  EXPECT_EQ(list->Size(), 1);
  EXPECT_TRUE(adapter->IsRelatedListRefreshed(kAlias));
  EXPECT_FALSE(Urecordadapter::IsLiveReference(entity));
}

// Records that kept a selection of a list must select again once the list is loaded anew,
// although the new list was never cleared itself.
TEST_F(EntityManagerTest, AListLoadedAnewCountsAsRefreshed) {
  Ref<TLayerEntityList> list = manager->GetEntityList(kAlias);
  EXPECT_FALSE(Urecordadapter::HasListBeenCleared(list));
  // Dropping, unlike refreshing, discards the list object, so the next request has to return a
  // different one. Both ways of dropping must mark that new list as refreshed.
  for (const char* how : {"one alias", "all caches"}) {
    SCOPED_TRACE(how);
    if (std::string(how) == "one alias")
      manager->DropCache(kAlias);
    else
      manager->DropCaches();
    Ref<TLayerEntityList> reloaded = manager->GetEntityList(kAlias);
    // The old list is still held by the local reference, so the new one cannot reuse its address
    // and the comparison is reliable.
    EXPECT_NE(reloaded.get(), list.get());
    EXPECT_EQ(reloaded->Size(), 2);
    EXPECT_TRUE(Urecordadapter::HasListBeenCleared(reloaded));
    // The next pass has to compare with the list loaded in this one.
    list = reloaded;
  }
  // Another manager opens the alias for the first time: not refreshed.
  Ref<TLayersEntityManagerImpl> other = MakeRef<TLayersEntityManagerImpl>();
  EXPECT_FALSE(Urecordadapter::HasListBeenCleared(other->GetEntityList(kAlias)));
  other->Finalize();
}

TEST(EntityManagerOverRows, EachRequestGetsItsOwnCopyOfTheRows) {
  Ref<TStaticSet> rows = MakeRef<TStaticSet>();
  rows->CreateField("ИД", ftInteger);
  // The required flag is set to check that a copy takes over field attributes and not only values.
  rows->CreateField("Имя", ftString, 20)->SetRequired(true);
  rows->Open();
  // Writes the values straight into the record buffer, field by field; EndAppendRaw closes the raw
  // append.
  TRecordBuffer r = rows->AppendRecordRaw();
  rows->FieldByName("ИД")->Sector()->SetBufVariant(r, Variant(1));
  rows->FieldByName("Имя")->Sector()->SetBufVariant(r, Variant(std::string("A")));
  rows->EndAppendRaw();
  int asked = 0;
  // The callback supplies the source rows or null. The opener turns null into a null layer and
  // otherwise wraps a copy, so changes through one layer do not reach the source or the other
  // layers.
  TSystemLayerOpener opener = Uentitymanager::OpenerOverRows([&](const std::string& alias) {
    ++asked;
    return Text::SameText(alias, kAlias) ? rows : Ref<TStaticSet>();
  });
  EXPECT_FALSE(opener("Нет", nullptr, 0));
  Ref<IEntityLayer> first = opener(kAlias, nullptr, 0);
  Ref<IEntityLayer> second = opener(kAlias, nullptr, 0);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->GetEntityData().get(), second->GetEntityData().get());
  EXPECT_NE(first->GetEntityData().get(), rows.get());
  EXPECT_EQ(first->GetEntityData()->RecordCount(), 1);
  EXPECT_TRUE(first->GetEntityData()->FieldByName("Имя")->Required());
  Ref<TLayerEntityList> list = TLayerEntityList::Create<TLayerEntityList>(first);
  EXPECT_EQ(NameOf(list->Get(0)), "A");
  // One question for the unknown alias and two for the known one: the opener itself caches
  // nothing.
  EXPECT_EQ(asked, 3);
  // The list goes before the layer it was built over.
  list->Finalize();
  first->Finalize();
  second->Finalize();
}

// A list class of its own, so that a dynamic_cast can tell whether the registered class was used
// in place of the default. The class macro gives it the StaticClass entry that the factories
// compare.
class ListForTest : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(ListForTest, TIDIndexedLayerEntityList)
};

TEST_F(EntityManagerTest, ListClassFactoriesAreMadeForTheirClassWithTheRegisteredManager) {
  // Registered before any manager: served without one.
  Uentitymanager::RegisterEntityListClass<ListForTest>(kAlias);
  Ref<IDynamicObjectFactory> factory =
      Uglobalvars::ChildFactory(Uentitymanager::kEntityListFactoryName);
  ASSERT_TRUE(factory);
  // A child factory is looked up by the alias with the suffix "$Список", not by the alias alone.
  Ref<IObjectFactory> child = factory->GetChild(std::string(kAlias) + "$Список");
  auto* early = dynamic_cast<TEntityListClassFactory*>(child.get());
  ASSERT_NE(early, nullptr);
  // The two similar names differ: GetBaseClass is the class this factory makes, BaseClass the
  // common ancestor of what it may make.
  EXPECT_EQ(early->GetBaseClass(), ListForTest::StaticClass());
  EXPECT_EQ(early->BaseClass(), TLayerEntityList::StaticClass());
  EXPECT_FALSE(early->GetEntityManager());

  // After registration the classes are served by factories bound to "LayersEntityManager".
  Uentitymanager::RegisterLayersEntityManager();
  Ref<ILayersEntityManager> plain = Supports<ILayersEntityManager>(
      Uglobalvars::ObjectFactory()->CreateObject("LayersEntityManager"));
  ASSERT_TRUE(plain);
  const std::string alias2 = "Платформа.Тест.Другие";
  Uentitymanager::RegisterEntityListClass<ListForTest>(alias2);
  auto* bound = dynamic_cast<TEntityListClassFactory*>(factory->GetChild(alias2 + "$Список").get());
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->GetEntityManager().get(), plain.get());
  EXPECT_EQ(bound->GetBaseClass(), ListForTest::StaticClass());
  // Derives a factory for another class and keeps the manager. The factory it was called on still
  // makes ListForTest, as the creation below shows.
  Ref<TEntityListClassFactory> again = bound->CreateForClass(TLayerEntityList::StaticClass());
  EXPECT_EQ(again->GetEntityManager().get(), plain.get());
  EXPECT_EQ(again->GetBaseClass(), TLayerEntityList::StaticClass());

  // Made over the layer "Слой"; without one, or without a class, nothing is made.
  Ref<IEntityLayer> layer = MakeLayer(kAlias, {{1, "A"}});
  Ref<TParamValues> params = TParamValues::Create();
  params->Set_Value("Слой", Variant(Ref<IInterface>(layer)));
  Ref<IInterface> made = bound->CreateObject(alias2, params);
  EXPECT_NE(dynamic_cast<ListForTest*>(made.get()), nullptr);
  if (auto* list = dynamic_cast<TLayerEntityList*>(made.get())) list->Finalize();
  // Two different errors: a missing layer in the parameters is a bad argument, while a factory
  // without a class cannot create anything at all.
  EXPECT_THROW(bound->CreateObject(alias2, TParamValues::Create()), EIllegalArgumentException);
  EXPECT_THROW(MakeRef<TEntityListClassFactory>()->CreateObject(alias2, params),
               ECreateObjectNotSupported);
  // A class whose constructor nobody registered cannot be made over a layer.
  EXPECT_THROW(bound->CreateForClass(TArrayList::StaticClass())->CreateObject(alias2, params),
               ECreateObjectNotSupported);
  layer->Finalize();
  // The registrations are global. Left in place, they would make later managers build ListForTest
  // for this alias.
  factory->UnregisterClass(kAlias);
  factory->UnregisterClass(alias2);
}

TEST_F(EntityManagerTest, EntityListRegistry) {
  Uentitymanager::RegisterEntityListClass<ListForTest>(kAlias);
  Ref<IDynamicObjectFactory> factory =
      Uglobalvars::ChildFactory(Uentitymanager::kEntityListFactoryName);
  ASSERT_TRUE(factory);
  EXPECT_TRUE(factory->GetChild(std::string(kAlias) + "$Список"));
  // The name must be a registered alias followed by the suffix exactly once. The bare alias, an
  // unknown alias and a doubled suffix are all refused.
  EXPECT_THROW(factory->GetChild(kAlias), EClassNotSupported);
  EXPECT_THROW(factory->GetChild("Нет$Список"), EClassNotSupported);
  EXPECT_THROW(factory->GetChild(std::string(kAlias) + "$Список$Список"), EClassNotSupported);
  EXPECT_TRUE(factory->ClassSupported(std::string(kAlias) + "$Список"));
  // Requested after the registration, because the list class is chosen when the list is created.
  Ref<TLayerEntityList> list = manager->GetEntityList(kAlias);
  EXPECT_NE(dynamic_cast<ListForTest*>(list.get()), nullptr);
  factory->UnregisterClass(kAlias);
}

}  // namespace

// Makes data-set layers the way a running layers manager makes real ones: each open reads the
// rows (counted) narrowed by "$Layer.Имя", and "Имя" is a key-role field of the prototype.
class TRowsLayerFactory : public TInterfacedObject, public virtual IEntityLayerFactory {
 public:
  void ResolveDataVersion(const std::string&, const Ref<IVariables>&) override {}
  Ref<IEntityLayer> NewLayer(const std::string& alias, uint8_t options, bool system) override {
    // Recorded before the alias is checked, so the fields also change on a request that yields no
    // layer.
    LastOptions = options;
    LastSystem = system;
    if (!Text::SameText(alias, kAlias)) return nullptr;
    // The new layer has its fields but no rows. Creating and opening are separate steps, which
    // lets tests tell a layer that was made from one that was read.
    return MakeRef<TDataSetLayer>(alias, MakeRows({}));
  }
  void OpenLayer(const Ref<IEntityLayer>& layer, const Ref<IVariables>& vars) override {
    ++Reads;
    // The layer keeps the variables it was opened with, so tests can later read from its context
    // what the manager passed on.
    if (vars) layer->GetEntityContext()->AddAll(vars);
    // An empty variant means no narrowing. With "$Layer.Имя" set to "B" the default rows leave 2
    // and 3.
    Variant only = vars && vars->Exists("$Layer.Имя") ? vars->GetValue("$Layer.Имя") : Variant();
    for (auto& [id, name] : Rows)
      if (only.IsEmpty() || only.AsString() == name) AddRecord(*layer->GetEntityData(), id, name);
    // The rows count as loaded data only after this; otherwise they would look like pending
    // inserts of the layer.
    layer->GetEntityData()->CommitUpdates();
  }
  // The layer has no rows from NewLayer, so there is nothing to do but count. Layers made for
  // copies or merges arrive here, and reads do not.
  void OpenLayerEmpty(const Ref<IEntityLayer>&) override { ++EmptyOpens; }
  // Calling "Имя" a key-role field lets a manager leave it out of the key, load one base layer and
  // derive the narrowed ones from it.
  bool IsKeyRoleField(const std::string&, const std::string& fieldName) override {
    return Text::SameText(fieldName, "Имя");
  }
  // Creates the list on the first request and returns the same one afterwards, so one layer does
  // not end up with two lists.
  Ref<TLayerEntityList> EntityListOf(const Ref<IEntityLayer>& layer) override {
    Ref<TLayerEntityList>& list = lists_[layer.get()];
    if (!list) list = Uentitymanager::CreateEntityList(layer);
    return list;
  }
  bool Ready() override { return Running; }

  bool Running = true;
  // "B" occurs twice, so a context narrowed by name can give one row or two.
  std::vector<std::pair<int, std::string>> Rows = {{1, "A"}, {2, "B"}, {3, "B"}};
  int Reads = 0;
  int EmptyOpens = 0;
  uint8_t LastOptions = 0;
  bool LastSystem = false;

 private:
  std::map<IEntityLayer*, Ref<TLayerEntityList>> lists_;
};

// Keeps the rows of the layer "Layer" whose "Имя" is the context's "$Layer.Имя"; counts calls.
class TApplyRestrictions : public TInterfacedObject, public virtual IController {
 public:
  // Works on the layer handed over in "Layer" and expects its context to contain "$Layer.Имя"
  // already, so the context must be filled before this call.
  void Perform(const Ref<IParamValues>& params) override {
    ++Calls;
    Ref<IEntityLayer> layer = Supports<IEntityLayer>(params->Get_Value("Layer").AsInterface());
    std::string only = layer->GetEntityContext()->GetValue("$Layer.Имя").AsString();
    Ref<TStaticSet> data = layer->GetEntityData();
    // No step in the loop header: a deletion brings the following row under the cursor, and a Next
    // after it would skip that row.
    for (data->First(); !data->Eof();) {
      if (data->FieldByName("Имя")->AsString() != only)
        data->Delete();
      else
        data->Next();
    }
    // Without this the removed rows would remain as pending changes of the copied layer.
    data->CommitUpdates();
  }
  int Calls = 0;
};

// Runs a manager over the counting layer factory. The factory must be installed before the manager
// is made, because a manager keeps the one it finds at its creation.
class EntityManagerOverLayerFactoryTest : public ::testing::Test {
 protected:
  static constexpr const char* kApply =
      "Платформа.Слои.ФормированиеДанных.ПрименитьФильтрПоОграничениям";
  void SetUp() override {
    factory = MakeRef<TRowsLayerFactory>();
    previous = Uentitymanager::SetEntityLayerFactory(factory);
    manager = MakeRef<TLayersEntityManagerImpl>();
  }
  void TearDown() override {
    manager->Finalize();
    Uentitymanager::SetEntityLayerFactory(previous);
    // Drops the controllers and managers that tests registered globally, so they do not serve the
    // next test.
    Uglobalvars::FreeGlobalVars();
  }
  static Ref<IVariables> Vars(std::initializer_list<std::pair<std::string, Variant>> values) {
    Ref<IVariables> vars = CoVariables::Create();
    for (auto& [name, value] : values) vars->SetValue(name, value);
    return vars;
  }
  // Reads the identifiers through the entity interface in list order, so comparisons check order
  // as well as content.
  static std::vector<int> IDs(const Ref<TLayerEntityList>& list) {
    std::vector<int> ids;
    for (int i = 0; i < list->Size(); ++i) {
      Variant id;
      Supports<IEntity>(list->Get(i))->GetFieldValue("ID", id);
      ids.push_back(id.AsInteger());
    }
    return ids;
  }
  Ref<TRowsLayerFactory> factory;
  Ref<IEntityLayerFactory> previous;
  Ref<TLayersEntityManagerImpl> manager;
};

TEST_F(EntityManagerOverLayerFactoryTest, KeyRoleContextsAreCopiedFromOneBaseLayer) {
  Ref<TApplyRestrictions> apply = MakeRef<TApplyRestrictions>();
  Uglobalvars::ObjectFactory()->Registrator()->RegisterInstance(
      kApply, Ref<IInterface>(Ref<IController>(apply)));
  Ref<TLayerEntityList> a = manager->GetEntityListInContext(
      kAlias, Vars({{"$Layer.Имя", Variant(std::string("A"))}, {"Пользователь", Variant(7)}}));
  Ref<TLayerEntityList> b =
      manager->GetEntityListInContext(kAlias, Vars({{"$Layer.Имя", Variant(std::string("B"))}}));
  EXPECT_EQ(IDs(a), (std::vector<int>{1}));
  EXPECT_EQ(IDs(b), (std::vector<int>{2, 3}));
  // One read for the base layer of the reduced key; both results are copies of it.
  EXPECT_EQ(factory->Reads, 1);
  // An empty open and a filter call for each of the two copies. Together with the base layer they
  // make the 3 cached layers counted below.
  EXPECT_EQ(factory->EmptyOpens, 2);
  EXPECT_EQ(apply->Calls, 2);
  EXPECT_EQ(manager->GetLayerCache(kAlias)->CachedLayerCount(), 3);
  // The copy's context holds the whole context asked with, not only the key.
  EXPECT_EQ(a->GetLayer()->GetEntityContext()->GetValue("Пользователь").AsInteger(), 7);
  // The copied rows are not pending changes of the copy.
  EXPECT_FALSE(b->GetData()->UpdatesPending());
  // The same context again is the same cached layer.
  EXPECT_EQ(
      manager->GetEntityListInContext(kAlias, Vars({{"$Layer.Имя", Variant(std::string("B"))}}))
          .get(),
      b.get());
  EXPECT_EQ(factory->Reads, 1);
}

TEST_F(EntityManagerOverLayerFactoryTest, WithoutTheRestrictionFilterKeyRoleContextsAreRead) {
  // A copy of the base rows that nobody narrows would show rows the context excludes.
  Ref<TLayerEntityList> a =
      manager->GetEntityListInContext(kAlias, Vars({{"$Layer.Имя", Variant(std::string("A"))}}));
  EXPECT_EQ(IDs(a), (std::vector<int>{1}));
  // With no filter controller registered, the base layer is still read, but the narrowed layer has
  // to be read on its own instead of copied: 2 reads and 2 cached layers.
  EXPECT_EQ(factory->Reads, 2);  // the base layer and the narrowed one
  EXPECT_EQ(manager->GetLayerCache(kAlias)->CachedLayerCount(), 2);
}

TEST_F(EntityManagerOverLayerFactoryTest, DataVersionsKeepSeparateEntries) {
  // The contexts differ only in the data version. It has to be part of the key, or a caller asking
  // for version 2 would be given the rows of version 1.
  const Ref<IVariables> first = Vars({{"$Version.ВерсияДанных", Variant(1)}});
  const Ref<IVariables> second = Vars({{"$Version.ВерсияДанных", Variant(2)}});
  Ref<TLayerEntityList> v1 = manager->GetEntityListInContext(kAlias, first);
  Ref<TLayerEntityList> v2 = manager->GetEntityListInContext(kAlias, second);
  EXPECT_NE(v1.get(), v2.get());
  EXPECT_EQ(manager->GetEntityListInContext(kAlias, first).get(), v1.get());
  // Two versions, two reads; the repeated request for the first version was answered from the
  // cache.
  EXPECT_EQ(factory->Reads, 2);
  // The version reaches the layer that reads the rows.
  EXPECT_EQ(v2->GetLayer()->GetEntityContext()->GetValue("$Version.ВерсияДанных").AsInteger(), 2);
}

TEST_F(EntityManagerOverLayerFactoryTest, SystemManagerMakesLayersFromTheirDescriptions) {
  Uentitymanager::RegisterLayersEntityManager();
  // The plain manager comes from the global factory under its registered name and asks for
  // ordinary layers with options 17.
  Ref<ILayersEntityManager> plain = Supports<ILayersEntityManager>(
      Uglobalvars::ObjectFactory()->CreateObject("LayersEntityManager"));
  ASSERT_TRUE(plain);
  plain->GetEntityList(kAlias);
  EXPECT_FALSE(factory->LastSystem);
  EXPECT_EQ(factory->LastOptions, 17);
  Ref<TSystemLayersEntityManager> system = MakeRef<TSystemLayersEntityManager>();
  system->GetEntityList(kAlias);
  // The same layer factory is used, but the system manager asks for the layer with the system flag
  // set.
  EXPECT_TRUE(factory->LastSystem);
  try {
    system->GetEntityList("Нет.Такого");
    FAIL();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(),
                 "TSystemLayersEntityManager: не удалось создать системный слой Нет.Такого");
  }
  system->Finalize();
}

TEST_F(EntityManagerOverLayerFactoryTest, UserRecordsReachTheCacheThroughRealLayers) {
  Ref<TLayerEntityList> cached = manager->GetEntityList(kAlias);
  ASSERT_EQ(cached->Size(), 3);
  // A user layer of the alias opened before the next request, with a record the cache lacks.
  Ref<TDataSetLayer> user = MakeLayer(kAlias, {{1, "A"}, {4, "D"}});
  manager->AddOpenLayer(user->GetEntityStub());
  // Record 1 is already there and only 4 is added, after the rows that were read. The cache takes
  // it from the open layer, so the read count stays at 1.
  EXPECT_EQ(IDs(manager->GetEntityList(kAlias)), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(factory->Reads, 1);
  user->Finalize();
}

TEST_F(EntityManagerOverLayerFactoryTest, OpenLayerOfAnUncachedContextStartsEmpty) {
  // The open layer's context has a key the cache has not read: an empty layer takes its records.
  Ref<TDataSetLayer> user =
      MakeRef<TDataSetLayer>(kAlias, MakeRows({{5, "E"}}), Vars({{"$BudgetRef", Variant(3)}}));
  // Loads the layer of the null context, which accounts for the single read expected below.
  manager->GetEntityList(kAlias);
  manager->AddOpenLayer(user->GetEntityStub());
  Ref<TLayerEntityList> budget =
      manager->GetEntityListInContext(kAlias, Vars({{"$BudgetRef", Variant(3)}}));
  // The list holds what the open layer brought, record 5, and none of the factory's rows 1 to 3,
  // because this layer was opened empty and not read.
  EXPECT_EQ(IDs(budget), (std::vector<int>{5}));
  EXPECT_EQ(factory->EmptyOpens, 1);
  EXPECT_EQ(factory->Reads, 1);
  user->Finalize();
}

TEST_F(EntityManagerOverLayerFactoryTest, ManagersKeepTheLayersManagerTheyWereMadeWith) {
  // Another layers manager installed later does not serve managers made before it.
  Ref<TRowsLayerFactory> later = MakeRef<TRowsLayerFactory>();
  // A row that the first factory does not have shows in the results which factory served a
  // manager.
  later->Rows = {{7, "G"}};
  Uentitymanager::SetEntityLayerFactory(later);
  EXPECT_EQ(manager->GetLayersManager().get(), static_cast<IEntityLayerFactory*>(factory.get()));
  EXPECT_EQ(IDs(manager->GetEntityList(kAlias)), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(later->Reads, 0);
  // One made now holds the installed one; one given a layers manager holds that.
  Ref<TLayersEntityManagerImpl> now = MakeRef<TLayersEntityManagerImpl>();
  EXPECT_EQ(IDs(now->GetEntityList(kAlias)), (std::vector<int>{7}));
  Ref<TLayersEntityManagerImpl> given = MakeRef<TLayersEntityManagerImpl>(factory);
  EXPECT_EQ(IDs(given->GetEntityList(kAlias)), (std::vector<int>{1, 2, 3}));
  // One read for the manager from SetUp and one for the manager given this factory: they share the
  // factory but not their caches.
  EXPECT_EQ(factory->Reads, 2);
  // The registered managers and the system one hold the layers manager they are registered with.
  if (Ref<IObject> earlier = Supports<IObject>(Uprojectutils::SystemEntityManager()))
    earlier->Finalize();
  Uprojectutils::SetSystemEntityManager(nullptr);
  Uentitymanager::RegisterLayersEntityManager(factory);
  // The plain and the customized registration must both hold the factory passed in, although
  // another one is installed globally at this moment.
  for (const char* name : {"LayersEntityManager", "LayersEntityManagerCustomized"}) {
    auto* registered = dynamic_cast<TLayersEntityManagerImpl*>(
        Supports<IObject>(Uglobalvars::ObjectFactory()->CreateObject(name)).get());
    ASSERT_NE(registered, nullptr) << name;
    EXPECT_EQ(registered->GetLayersManager().get(),
              static_cast<IEntityLayerFactory*>(factory.get()));
  }
  auto* system = dynamic_cast<TLayersEntityManager*>(
      Supports<IObject>(Uprojectutils::SystemEntityManager()).get());
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->GetLayersManager().get(), static_cast<IEntityLayerFactory*>(factory.get()));
  now->Finalize();
  given->Finalize();
  // The new system manager refers to this test's factory and is stored globally, so it is
  // finalized and removed before the fixture goes.
  Supports<IObject>(Uprojectutils::SystemEntityManager())->Finalize();
  Uprojectutils::SetSystemEntityManager(nullptr);
}

TEST_F(EntityManagerOverLayerFactoryTest, AStoppedLayersManagerMakesNoLayers) {
  // The factory object stays installed and only reports that it is not ready, so the manager must
  // ask each time and not rely on having one.
  factory->Running = false;
  EXPECT_FALSE(manager->RunningLayersManager());
  // Without the manager nor an opener nothing can be made, and nothing is stored.
  const TSystemLayerOpener previousOpener = Uentitymanager::SetSystemLayerOpener(nullptr);
  try {
    manager->GetEntityList(kAlias);
    ADD_FAILURE() << "no layer can be made";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), ("TSystemLayersEntityManager: не удалось создать системный слой " +
                            std::string(kAlias))
                               .c_str());
  }
  EXPECT_THROW(manager->CreateLayer(kAlias), EBaseException);
  EXPECT_EQ(manager->GetLayerCache(kAlias)->CachedLayerCount(), 0);
  // The stopped factory was not used to read rows, and no entry was stored that would answer later
  // requests with an empty list.
  EXPECT_EQ(factory->Reads, 0);
  // The opener is process-wide, so it is put back for whatever runs next.
  Uentitymanager::SetSystemLayerOpener(previousOpener);
}

// The least an entity manager must say; the rest comes from the base.
class TBareEntityManager : public TLayersEntityManager {
 public:
  using TLayersEntityManager::TLayersEntityManager;
  Ref<IList> GetFilteredEntityList(const std::string&, const Ref<IVariables>&) override {
    return nullptr;
  }
  void AddOpenLayer(const Ref<IEntityLayerStub>&) override {}
  Ref<ILayerCache> WatchLayer(const Ref<IEntityLayerStub>&) override { return nullptr; }
  // Every list request ends here in null, so the test can show that the base class adds no caching
  // of its own.
  Ref<TLayerEntityList> GetEntityListInContext(const std::string&,
                                               const Ref<IVariables>&) override {
    return nullptr;
  }
  void RefreshCache(const std::string&) override {}
};

TEST_F(EntityManagerOverLayerFactoryTest, TheBaseManagerMakesLayersButKeepsNoLists) {
  Ref<IVariables> context = Vars({{"$BudgetRef", Variant(4)}});
  Ref<TBareEntityManager> bare = MakeRef<TBareEntityManager>(factory, context);
  EXPECT_EQ(bare->GetDefaultContext().get(), context.get());
  EXPECT_FALSE(bare->GetEntityList(kAlias));
  bare->Refresh();  // nothing to clear
  // A value the manager would not pass, so the 0 expected below proves that CreateLayer wrote the
  // options.
  factory->LastOptions = 99;
  Ref<IEntityLayer> layer = bare->CreateLayer(kAlias);
  ASSERT_TRUE(layer);
  EXPECT_EQ(factory->LastOptions, 0);
  EXPECT_FALSE(factory->LastSystem);
  EXPECT_EQ(factory->Reads, 0);  // made, not opened
  // The new layer refers back to the manager that made it, which is how its lists and entities can
  // find that manager.
  EXPECT_EQ(Supports<ILayersEntityManager>(layer->GetEntityManagerObject()).get(),
            static_cast<ILayersEntityManager*>(bare.get()));
  EXPECT_THROW(bare->CreateLayer("Нет.Такого"), EBaseException);
  // A finalized manager no longer holds its layers manager.
  bare->Finalize();
  // The layers manager is released on Finalize, so layers have to be made before it. The layer
  // made earlier is still there and is finalized on its own.
  EXPECT_FALSE(bare->GetLayersManager());
  layer->Finalize();
}

TEST_F(EntityManagerOverLayerFactoryTest, CreatedLayersCarryTheManagersOptionsAndKind) {
  // Options set on the manager are passed to the factory for each layer it creates.
  manager->SetOptions(5);
  Ref<IEntityLayer> plain = manager->CreateLayer(kAlias);
  EXPECT_EQ(factory->LastOptions, 5);
  EXPECT_FALSE(factory->LastSystem);
  EXPECT_EQ(factory->Reads, 0);
  // The factory is passed in explicitly. The kind of manager sets the system flag, while the way
  // of making the layer is the same.
  Ref<TSystemLayersEntityManager> system = MakeRef<TSystemLayersEntityManager>(factory);
  Ref<IEntityLayer> fromDescription = system->CreateLayer(kAlias);
  EXPECT_TRUE(factory->LastSystem);
  EXPECT_EQ(Supports<ILayersEntityManager>(fromDescription->GetEntityManagerObject()).get(),
            static_cast<ILayersEntityManager*>(system.get()));
  plain->Finalize();
  fromDescription->Finalize();
  system->Finalize();
}

TEST_F(EntityManagerOverLayerFactoryTest, MergedLayersAreMadeWithTheCachesOptions) {
  manager->SetOptions(17);
  Ref<TLayerCache> cache = manager->GetLayerCache(kAlias);
  // The manager's 17 and the cache's 9 differ on purpose, so LastOptions shows whose options were
  // used for a given layer.
  cache->SetOptions(9);
  manager->GetEntityList(kAlias);
  EXPECT_EQ(factory->LastOptions, 17);  // the cached layer itself: the manager's options
  // An open layer of a key the cache has not read gets an empty layer made for the merge.
  Ref<TDataSetLayer> user =
      MakeRef<TDataSetLayer>(kAlias, MakeRows({{5, "E"}}), Vars({{"$BudgetRef", Variant(3)}}));
  manager->AddOpenLayer(user->GetEntityStub());
  // The merge happens at once in AddOpenLayer, since the cache for this alias already exists; no
  // list request for the "$BudgetRef" context is needed.
  EXPECT_EQ(factory->EmptyOpens, 1);
  EXPECT_EQ(factory->LastOptions, 9);
  // A copy of a base layer for a key-role context is the manager's again.
  Ref<TApplyRestrictions> apply = MakeRef<TApplyRestrictions>();
  Uglobalvars::ObjectFactory()->Registrator()->RegisterInstance(
      "Платформа.Слои.ФормированиеДанных.ПрименитьФильтрПоОграничениям",
      Ref<IInterface>(Ref<IController>(apply)));
  // The base layer without the name was loaded above, so this request makes a copy: the second
  // empty open, narrowed by the registered controller.
  manager->GetEntityListInContext(kAlias, Vars({{"$Layer.Имя", Variant(std::string("A"))}}));
  EXPECT_EQ(factory->EmptyOpens, 2);
  EXPECT_EQ(factory->LastOptions, 17);
  // The user layer is finalized by the test that made it; the manager keeps a stub and does not
  // own the layer.
  user->Finalize();
}
