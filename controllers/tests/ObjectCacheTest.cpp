// The object cache: owned objects finalized when no entry holds them or on a clear, newest
// first; entries by property access; and the controller that puts a new cache at a path.
#include "controllers/ObjectCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controllers/ObjectPath.h"
#include "controllers/StdControllers.h"
#include "platform/core/GlobalVars.h"

namespace {

using TLog = std::shared_ptr<std::vector<std::string>>;

//! An object that writes its name to a log when it is finalized.
class TLogged : public TBaseObject {
 public:
  TLogged(std::string name, TLog log) : name_(std::move(name)), log_(std::move(log)) {
    SetInternalObjectName(name_);
  }

 protected:
  void DoFinalize() override { log_->push_back(name_); }

 private:
  std::string name_;
  TLog log_;
};

class ObjectCacheTest : public ::testing::Test {
 protected:
  Ref<TLogged> Make(const std::string& name) { return MakeRef<TLogged>(name, log); }
  static Variant V(const Ref<TLogged>& object) {
    return Variant(Ref<IInterface>(Ref<IObject>(object)));
  }
  TLog log = std::make_shared<std::vector<std::string>>();
  Ref<TObjectCache> cache = MakeRef<TObjectCache>();
};

TEST_F(ObjectCacheTest, AnOwnedObjectPutOverAnotherFinalizesTheOld) {
  Ref<TLogged> a = Make("a"), b = Make("b");
  cache->Put("X", V(a), true);
  cache->Put("x", V(b), true);  // names ignore case
  EXPECT_EQ(*log, std::vector<std::string>{"a"});
  EXPECT_TRUE(a->Finalized());
  EXPECT_FALSE(b->Finalized());
  EXPECT_EQ(cache->GetOwnedCount(), 1);
  EXPECT_EQ(cache->GetOwnedObject(0).get(), static_cast<IObject*>(b.get()));
  // An object the cache does not own is never finalized by it.
  Ref<TLogged> c = Make("c");
  cache->Put("Чужой", V(c), false);
  cache->Put("Чужой", Variant(1), false);
  EXPECT_FALSE(c->Finalized());
}

TEST_F(ObjectCacheTest, AnObjectStaysAliveWhileAnEntryHoldsIt) {
  Ref<TLogged> a = Make("a");
  cache->Put("A", V(a), true);
  // Put again under the name that holds it, owned or not, or together with other entries.
  cache->Put("A", V(a), true);
  cache->Put("A", V(a), false);
  cache->PutAll(TParamValues::Create({{"A", V(a)}, {"Число", Variant(1)}}));
  EXPECT_FALSE(a->Finalized());
  EXPECT_EQ(cache->GetOwnedCount(), 1);
  EXPECT_EQ(cache->Get("A"), V(a));

  // Under two names it is owned once; it ends when the last name lets it go.
  cache->Put("B", V(a), true);
  EXPECT_EQ(cache->GetOwnedCount(), 1);
  cache->Remove("A");
  EXPECT_FALSE(a->Finalized());
  EXPECT_EQ(cache->Get("B"), V(a));
  cache->Put("B", Variant("другое"), false);
  EXPECT_TRUE(a->Finalized());
  EXPECT_EQ(cache->GetOwnedCount(), 0);
  EXPECT_EQ(*log, std::vector<std::string>{"a"});
}

TEST_F(ObjectCacheTest, ClearFinalizesNewestFirstAndTheCacheServesAgain) {
  cache->Put("Первый", V(Make("first")), true);
  cache->Put("Второй", V(Make("second")), true);
  cache->Put("Третий", V(Make("third")), true);
  cache->Put("Значение", Variant(5), false);
  EXPECT_EQ(cache->GetInternalObjectNames(), "third;second;first");
  cache->Clear();
  EXPECT_EQ(*log, (std::vector<std::string>{"third", "second", "first"}));
  EXPECT_EQ(cache->GetOwnedCount(), 0);
  EXPECT_FALSE(cache->GetInternalObjects());
  EXPECT_EQ(cache->GetInternalObjectNames(), "");
  EXPECT_FALSE(cache->Contains("Значение"));
  EXPECT_EQ(cache->GetValues()->Count(), 0);

  // Refresh, Finalize and the end of the cache clear it too.
  for (int round = 0; round < 3; ++round) {
    log->clear();
    Ref<TObjectCache> other = MakeRef<TObjectCache>();
    other->Put("О", V(Make("o")), true);
    if (round == 0) other->Refresh();
    if (round == 1) other->Finalize();
    other = nullptr;
    EXPECT_EQ(*log, std::vector<std::string>{"o"}) << round;
  }
  cache->Put("Снова", Variant(1), false);
  EXPECT_TRUE(cache->Contains("Снова"));
}

TEST_F(ObjectCacheTest, RemovedNamesStayListedAsNull) {
  cache->Remove("Никогда");
  EXPECT_EQ(cache->GetValues()->Count(), 0);
  EXPECT_TRUE(cache->Get("Никогда").IsNull());

  cache->Put("А", Variant(1), false);
  cache->Put("Б", Variant("два"), false);
  cache->Remove("А");
  EXPECT_FALSE(cache->Contains("А"));
  EXPECT_TRUE(cache->Contains("Б"));
  Ref<IList> props = cache->EnumProps();
  ASSERT_EQ(props->Size(), 2);
  const std::pair<const char*, Variant> expected[] = {{"А", Variant::Null()},
                                                      {"Б", Variant("два")}};
  for (int i = 0; i < 2; ++i) {
    Ref<IParamValues> prop = Supports<IParamValues>(props->Get(i));
    ASSERT_TRUE(prop);
    EXPECT_EQ(prop->Get_AsString("Name"), expected[i].first);
    EXPECT_EQ(prop->Get_AsInteger("Type"), 5);
    EXPECT_EQ(prop->Get_Value("Object"), expected[i].second) << i;
  }
  // The values handed out are a copy.
  cache->GetValues()->Set_Value("Б", Variant(3));
  EXPECT_EQ(cache->Get("Б"), Variant("два"));
  EXPECT_THROW(cache->GetOwnedObject(0), EIndexOutOfBoundsException);
}

TEST_F(ObjectCacheTest, EntriesAreItsPropertiesAndPathsReachThem) {
  const Variant source{Ref<IInterface>(Ref<IObjectCache>(cache))};
  Uobjectpath::SetValueByPath(source, "Слой", Variant(7));
  EXPECT_EQ(cache->Get("Слой"), Variant(7));
  EXPECT_EQ(Uobjectpath::GetValueByPath(source, "Слой"), Variant(7));
  EXPECT_TRUE(Uobjectpath::GetValueByPath(source, "Нет").IsNull());
}

class InitCacheTest : public ::testing::Test {
 protected:
  void TearDown() override { Uglobalvars::FreeGlobalVars(); }
};

TEST_F(InitCacheTest, PutsANewCacheAtAReachablePathOnly) {
  Uobjectcache::RegisterObjectCacheControllers();
  Ref<IController> init = Ucontrollersitf::CreateController("Платформа.ИнициализироватьКэш");
  Ref<IParamValues> inner = TParamValues::Create();
  Ref<IParamValues> owner = TParamValues::Create({{"Форма", Variant(Ref<IInterface>(inner))}});
  const Variant ownerValue{Ref<IInterface>(owner)};

  init->Perform(TParamValues::Create({{"Владелец", ownerValue}, {"ПутьККэшу", "Форма.Кэш"}}));
  Ref<IObjectCache> made = Supports<IObjectCache>(inner->Get_AsItf("Кэш"));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->GetOwnedCount(), 0);

  init->Perform(TParamValues::Create({{"Владелец", ownerValue}, {"ПутьККэшу", "Нет.Кэш"}}));
  EXPECT_EQ(owner->Count(), 1);
  EXPECT_EQ(inner->Count(), 1);

  try {
    init->Perform(TParamValues::Create({{"Владелец", ownerValue}}));
    FAIL();
  } catch (const EParamNotFoundException& e) {
    EXPECT_STREQ(e.what(), "TInitCache: не задан обязательный параметр \"ПутьККэшу\"");
  }
}

}  // namespace
