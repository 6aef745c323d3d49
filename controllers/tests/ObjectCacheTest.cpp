// The object cache: owned objects finalized when no entry holds them or on a clear, newest
// first; entries by property access; and the controller that puts a new cache at a path.
#include "controllers/ObjectCache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controllers/ComponentSetup.h"
#include "controllers/ObjectPath.h"
#include "controllers/StdControllers.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/testing/ErrorMessage.h"

namespace {

using TLog = std::shared_ptr<std::vector<std::string>>;

//! An object that writes its name to a log when it is finalized.
class TLogged : public TBaseObject {
 public:
  // The parameter has been moved from by the time the body runs, so the name is read from name_.
  // It is given to the base object because GetInternalObjectNames lists owned objects by it.
  TLogged(std::string name, TLog log) : name_(std::move(name)), log_(std::move(log)) {
    SetInternalObjectName(name_);
  }

 protected:
  // The log is the only trace of a finalized object once the test has dropped its own reference.
  // It is held by shared pointer, so an object that ends late still has somewhere to write.
  void DoFinalize() override { log_->push_back(name_); }

 private:
  std::string name_;
  TLog log_;
};

// Each test gets its own log and its own empty cache, so the log holds just what that test
// finalized, in the order it happened.
class ObjectCacheTest : public ::testing::Test {
 protected:
  Ref<TLogged> Make(const std::string& name) { return MakeRef<TLogged>(name, log); }
  // Wraps the object as an interface value, going through IObject first. Two calls for the same
  // object give equal values, which the comparisons with Get rely on.
  static Variant V(const Ref<TLogged>& object) {
    return Variant(Ref<IInterface>(Ref<IObject>(object)));
  }
  TLog log = std::make_shared<std::vector<std::string>>();
  Ref<TObjectCache> cache = MakeRef<TObjectCache>();
};

// Ownership is the third argument of Put. An owned object ends at the moment its last entry is
// overwritten, not when its last reference goes: the test still holds "a" here and finds it
// finalized.
TEST_F(ObjectCacheTest, AnOwnedObjectPutOverAnotherFinalizesTheOld) {
  Ref<TLogged> a = Make("a"), b = Make("b");
  cache->Put("X", V(a), true);
  // This lands on the entry made as "X", so "a" loses its only entry and ends inside this call.
  // The owned count stays at 1 because "b" takes its place.
  cache->Put("x", V(b), true);  // names ignore case
  EXPECT_EQ(*log, std::vector<std::string>{"a"});
  EXPECT_TRUE(a->Finalized());
  EXPECT_FALSE(b->Finalized());
  EXPECT_EQ(cache->GetOwnedCount(), 1);
  // Compares identity through the IObject base, since that is the pointer type GetOwnedObject
  // hands back.
  EXPECT_EQ(cache->GetOwnedObject(0).get(), static_cast<IObject*>(b.get()));
  // An object the cache does not own is never finalized by it.
  Ref<TLogged> c = Make("c");
  // Put with false leaves the life of "c" to the test, so overwriting the entry with 1 on the next
  // line only drops the value.
  cache->Put("Чужой", V(c), false);
  cache->Put("Чужой", Variant(1), false);
  EXPECT_FALSE(c->Finalized());
}

// Ownership belongs to the object and not to the entry: however often and under however many names
// it is put, it is counted once and finalized once.
TEST_F(ObjectCacheTest, AnObjectStaysAliveWhileAnEntryHoldsIt) {
  Ref<TLogged> a = Make("a");
  cache->Put("A", V(a), true);
  // Put again under the name that holds it, owned or not, or together with other entries.
  cache->Put("A", V(a), true);
  // Putting the same object again with false does not withdraw the ownership taken earlier; the
  // count below is still 1.
  cache->Put("A", V(a), false);
  // A bulk put that includes the held object must not finalize it on the way, as a plain release
  // of the old value before storing the new one would.
  cache->PutAll(TParamValues::Create({{"A", V(a)}, {"Число", Variant(1)}}));
  EXPECT_FALSE(a->Finalized());
  EXPECT_EQ(cache->GetOwnedCount(), 1);
  EXPECT_EQ(cache->Get("A"), V(a));

  // Under two names it is owned once; it ends when the last name lets it go.
  cache->Put("B", V(a), true);
  EXPECT_EQ(cache->GetOwnedCount(), 1);
  // The entry "B" still holds the object, so removing "A" must check the other entries before it
  // finalizes anything.
  cache->Remove("A");
  EXPECT_FALSE(a->Finalized());
  EXPECT_EQ(cache->Get("B"), V(a));
  // This overwrites the last holder. The new value is a plain string, so the owned count falls
  // from 1 to 0.
  cache->Put("B", Variant("другое"), false);
  EXPECT_TRUE(a->Finalized());
  EXPECT_EQ(cache->GetOwnedCount(), 0);
  // A single "a" in the log shows that two names and several puts did not lead to a second
  // finalization.
  EXPECT_EQ(*log, std::vector<std::string>{"a"});
}

TEST_F(ObjectCacheTest, ClearFinalizesNewestFirstAndTheCacheServesAgain) {
  // The test keeps no reference to these objects, so what becomes of them can be read only from
  // the log.
  cache->Put("Первый", V(Make("first")), true);
  cache->Put("Второй", V(Make("second")), true);
  cache->Put("Третий", V(Make("third")), true);
  cache->Put("Значение", Variant(5), false);
  // The names are joined with ";" from the newest owned object to the oldest. The entry "Значение"
  // is missing from the text because 5 is not an owned object.
  EXPECT_EQ(cache->GetInternalObjectNames(), "third;second;first");
  cache->Clear();
  EXPECT_EQ(*log, (std::vector<std::string>{"third", "second", "first"}));
  EXPECT_EQ(cache->GetOwnedCount(), 0);
  // With nothing owned the list itself is null, not an empty list, so a caller has to test it
  // before using it.
  EXPECT_FALSE(cache->GetInternalObjects());
  EXPECT_EQ(cache->GetInternalObjectNames(), "");
  // Clear drops plain values as well as owned objects, and leaves no names behind; Remove, by
  // contrast, keeps the name listed.
  EXPECT_FALSE(cache->Contains("Значение"));
  EXPECT_EQ(cache->GetValues()->Count(), 0);

  // Refresh, Finalize and the end of the cache clear it too.
  for (int round = 0; round < 3; ++round) {
    // Round 0 ends the object through Refresh, round 1 through Finalize, and round 2 calls
    // neither, so that only releasing the cache can do it.
    log->clear();
    Ref<TObjectCache> other = MakeRef<TObjectCache>();
    other->Put("О", V(Make("o")), true);
    if (round == 0) other->Refresh();
    if (round == 1) other->Finalize();
    other = nullptr;
    // Checked after the release in every round. In rounds 0 and 1 the object had already ended, so
    // a single "o" also shows that the release does not finalize it again.
    EXPECT_EQ(*log, std::vector<std::string>{"o"}) << round;
  }
  cache->Put("Снова", Variant(1), false);
  EXPECT_TRUE(cache->Contains("Снова"));
}

//! An object that puts a value into a cache when it is finalized.
class TPutsOnFinalize : public TBaseObject {
 public:
  // The object holds the cache while the cache holds the object. This cycle of references lasts
  // until the object is finalized.
  TPutsOnFinalize(Ref<TObjectCache> cache, std::string name)
      : cache_(std::move(cache)), name_(std::move(name)) {}

 protected:
  // Runs in the middle of the cache operation that ends the object, so the Put here re-enters the
  // cache. Dropping the reference afterwards breaks the cycle, and the null check covers an object
  // that has no cache.
  void DoFinalize() override {
    if (cache_) cache_->Put(name_, Variant("из финализации"), false);
    cache_ = nullptr;
  }

 private:
  Ref<TObjectCache> cache_;
  std::string name_;
};

// Lookup has to fold Cyrillic as well as Latin letters, and keys that share a long start must stay
// apart: "Сумма1", "Сумма10" and "Сумма100" are three entries.
TEST_F(ObjectCacheTest, NamesIgnoreCaseInEverySpellingAmongManyEntries) {
  // Many entries, some told apart only after a shared Cyrillic start, each found in another
  // spelling too; a spelling seen once is found again the same way.
  for (int i = 0; i < 300; ++i)
    cache->Put("DetailBind$Layer.Сумма" + std::to_string(i), Variant(i), false);
  // Every seventh entry is sampled, from 0 to 294, and each is asked for in two spellings that
  // differ from the stored one in opposite parts.
  for (int i = 0; i < 300; i += 7) {
    EXPECT_EQ(cache->Get("detailbind$layer.СУММА" + std::to_string(i)), Variant(i)) << i;
    EXPECT_EQ(cache->Get("DETAILBIND$LAYER.сумма" + std::to_string(i)), Variant(i)) << i;
  }
  // Overwrites entry 5 through another spelling. The count stays at 300, and the entry keeps both
  // its position and the name it was first put under.
  cache->Put("DETAILBIND$LAYER.СУММА5", Variant("пять"), false);
  EXPECT_EQ(cache->Get("DetailBind$Layer.Сумма5"), Variant("пять"));
  EXPECT_EQ(cache->GetValues()->Count(), 300);
  EXPECT_EQ(cache->GetValues()->Get_Name(5), "DetailBind$Layer.Сумма5");  // the first spelling
  // The loop stopped at 299, so this name shares its start with the stored ones but was never put.
  EXPECT_FALSE(cache->Contains("DetailBind$Layer.Сумма300"));
  // Removal folds case too: the entry goes although neither this spelling nor the one asked for
  // next is tied to the call that stored it.
  cache->Remove("detailbind$layer.сумма7");
  EXPECT_FALSE(cache->Contains("DetailBind$Layer.Сумма7"));
  // After a clear no spelling finds the old entries.
  cache->Clear();
  EXPECT_FALSE(cache->Contains("detailbind$layer.СУММА8"));
  EXPECT_EQ(cache->GetValues()->Count(), 0);
}

// Guards against a Put that finalizes the old value while its own entry is half changed: the
// nested Put must neither be lost nor win over the outer one.
TEST_F(ObjectCacheTest, AnOldValueFinalizedByAPutMayPutIntoTheCache) {
  // The replaced object puts under the same name and another as it ends: the put that replaced
  // it still stands, and the other name holds what the object put.
  cache->Put("Кэш", Variant(Ref<IInterface>(Ref<IObject>(MakeRef<TPutsOnFinalize>(cache, "Кэш")))),
             true);
  // The old object ends during this call and puts its own text under "Кэш". The outer value 1 has
  // to be what remains.
  cache->Put("кэш", Variant(1), false);
  EXPECT_EQ(cache->Get("КЭШ"), Variant(1));
  cache->Put("Другой",
             Variant(Ref<IInterface>(Ref<IObject>(MakeRef<TPutsOnFinalize>(cache, "Запись")))),
             true);
  // Here the ending object writes to "Запись", a name that is new to the cache, so an entry is
  // added while this Put is still at work.
  cache->Put("ДРУГОЙ", Variant(2), false);
  EXPECT_EQ(cache->Get("другой"), Variant(2));
  EXPECT_EQ(cache->Get("запись"), Variant("из финализации"));
  // Both objects are gone, and the text they put was passed as not owned, so nothing is left to
  // own.
  EXPECT_EQ(cache->GetOwnedCount(), 0);
}

// Contains and the property list answer differently after a removal: the first says no, while the
// second still lists the name with Null.
TEST_F(ObjectCacheTest, RemovedNamesStayListedAsNull) {
  // Removing a name that was never put must not create a Null entry for it.
  cache->Remove("Никогда");
  EXPECT_EQ(cache->GetValues()->Count(), 0);
  EXPECT_TRUE(cache->Get("Никогда").IsNull());

  cache->Put("А", Variant(1), false);
  cache->Put("Б", Variant("два"), false);
  // "А" keeps its place in front of "Б", which is why the list below still has two properties and
  // begins with a Null.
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
  // The 3 was written into the set that GetValues handed out, so the cache still has its own text.
  EXPECT_EQ(cache->Get("Б"), Variant("два"));
  // Both values were put as not owned, so even index 0 is out of range, and the cache raises
  // instead of returning null.
  EXPECT_THROW(cache->GetOwnedObject(0), EIndexOutOfBoundsException);
}

TEST_F(ObjectCacheTest, EntriesAreItsPropertiesAndPathsReachThem) {
  // The path functions get the cache only as a plain interface value and must find the property
  // access on it by themselves.
  const Variant source{Ref<IInterface>(Ref<IObjectCache>(cache))};
  Uobjectpath::SetValueByPath(source, "Слой", Variant(7));
  EXPECT_EQ(cache->Get("Слой"), Variant(7));
  EXPECT_EQ(Uobjectpath::GetValueByPath(source, "Слой"), Variant(7));
  // A name that is not in the cache reads as Null and does not raise.
  EXPECT_TRUE(Uobjectpath::GetValueByPath(source, "Нет").IsNull());
}

class InitCacheTest : public ::testing::Test {
 protected:
  // The test registers controllers in global state, which is freed here so that a later test does
  // not meet them.
  void TearDown() override { Uglobalvars::FreeGlobalVars(); }
};

// The controller creates the cache but not the way to it: every step before the last must already
// exist.
TEST_F(InitCacheTest, PutsANewCacheAtAReachablePathOnly) {
  Uobjectcache::RegisterObjectCacheControllers();
  Ref<IController> init = Ucontrollersitf::CreateController("Платформа.ИнициализироватьКэш");
  Ref<IParamValues> inner = TParamValues::Create();
  Ref<IParamValues> owner = TParamValues::Create({{"Форма", Variant(Ref<IInterface>(inner))}});
  const Variant ownerValue{Ref<IInterface>(owner)};

  // "Форма" leads to the inner set, and "Кэш" is the name written there, so the new cache is found
  // in inner and not in owner.
  init->Perform(TParamValues::Create({{"Владелец", ownerValue}, {"ПутьККэшу", "Форма.Кэш"}}));
  Ref<IObjectCache> made = Supports<IObjectCache>(inner->Get_AsItf("Кэш"));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->GetOwnedCount(), 0);

  // There is no "Нет" in owner, so the call is quietly without effect. The counts stay at 1:
  // "Форма" in owner and the earlier "Кэш" in inner.
  init->Perform(TParamValues::Create({{"Владелец", ownerValue}, {"ПутьККэшу", "Нет.Кэш"}}));
  EXPECT_EQ(owner->Count(), 1);
  EXPECT_EQ(inner->Count(), 1);

  try {
    // Unlike a path that leads nowhere, a path that is not given at all raises.
    init->Perform(TParamValues::Create({{"Владелец", ownerValue}}));
    FAIL();
  } catch (const EParamNotFoundException& e) {
    EXPECT_STREQ(e.what(), "TInitCache: не задан обязательный параметр \"ПутьККэшу\"");
  }
}

// ---- The cache filler -------------------------------------------------------------------------

//! A component structure record held in memory.
class TItem : public TBaseObject, public virtual IObjectCompositionDef {
 public:
  TItem(std::string name, std::string source, std::string getter, int priority, bool internal)
      : name_(std::move(name)),
        source_(std::move(source)),
        getter_(std::move(getter)),
        priority_(priority),
        internal_(internal) {}
  std::string ObjectName() override { return name_; }
  void SetObjectName(const std::string& v) override { name_ = v; }
  std::string SourceName() override { return source_; }
  void SetSourceName(const std::string& v) override { source_ = v; }
  std::string GetterString() override { return getter_; }
  void SetGetterString(const std::string& v) override { getter_ = v; }
  int Priority() override { return priority_; }
  void SetPriority(int v) override { priority_ = v; }
  bool Internal() override { return internal_; }
  void SetInternal(bool v) override { internal_ = v; }

 private:
  std::string name_, source_, getter_;
  int priority_;
  bool internal_;
};

//! A record that is also a component description with property settings.
class TComponentItem : public TItem, public virtual IComponentDef {
 public:
  using TItem::TItem;
  // Each call gives a new empty list, so nothing added to the result would be kept.
  // PropertySettings returns the one stored list, which a test can therefore add to.
  Ref<IList> ControllerConnections() override { return MakeRef<TArrayList>(); }
  Ref<IList> PropertySettings() override { return settings; }
  Ref<IList> AspectConnections() override { return MakeRef<TArrayList>(); }
  Ref<IList> Delegates() override { return nullptr; }
  Ref<IList> settings = MakeRef<TArrayList>();
};

// Keeps one cache and one description across several fills in a test, so that a second fill meets
// the entries of the first.
class CacheFillerTest : public ::testing::Test {
 protected:
  void TearDown() override { Uglobalvars::FreeGlobalVars(); }
  // Adds a record to the end of the description. The order of these calls matters, because records
  // of equal priority are filled in that order.
  Ref<TItem> Add(const std::string& name, const std::string& source, const std::string& getter,
                 int priority = 0, bool internal = false) {
    Ref<TItem> item = MakeRef<TItem>(name, source, getter, priority, internal);
    description->Add(Ref<IInterface>(Ref<IObjectCompositionDef>(item)));
    return item;
  }
  Ref<IParamValues> Fill(bool replace) {
    Ref<IParamValues> params =
        TParamValues::Create({{"Кэш", Variant(Ref<IInterface>(cache))},
                              {"Описание", Variant(Ref<IInterface>(description))},
                              {"ЗаменятьСуществующие", Variant(replace)},
                              {"Путь", Variant("x")}});
    // A new filler serves each call, so whatever carries over between fills is in the cache and
    // the description alone.
    MakeRef<TObjectCacheFiller>()->Perform(params);
    return params;
  }
  //! The entry names of the cache in the order they were first put.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    Ref<IParamValues> values = cache->GetValues();
    for (int i = 0; i < values->Count(); ++i) names.push_back(values->Get_Name(i));
    return names;
  }

  Ref<IObjectCache> cache = MakeRef<TObjectCache>();
  Ref<IList> description = MakeRef<TArrayList>();
};

// The records are added out of order on purpose. Priorities 7, 3, 3, 1, 1 give the order expected
// below, with equal ones left as they were added.
TEST_F(CacheFillerTest, HigherPriorityFirstAndEachSourceGivesItsValue) {
  Ref<IParamValues> registered = TParamValues::Create({{"x", Variant("из реестра")}});
  Uglobalvars::ObjectFactory()->Registrator()->RegisterInstance("Тест.Значения",
                                                                Ref<IInterface>(registered));
  // The quotes keep the dotted registry name together as one path segment. "%Путь%" becomes "x",
  // so the path read is "Тест.Значения".x, which gives the registered text.
  Add("Фабричное", "Фабрика", "\"Тест.Значения\".%Путь%", 1);
  // A constant is taken literally: the outer spaces stay and the placeholder is not replaced.
  Add("Постоянное", "Константа", " %Путь% как есть ", 1);
  Add("Путь", "Параметры", "Путь", 7);
  // Reads the entry "Путь" from the cache, which is there only because priority 7 is filled before
  // priority 3.
  Add("Из кэша", "Контейнер", "Путь", 3);
  Add("Первое равное", "Константа", "1", 3);
  Fill(false);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Путь", "Из кэша", "Первое равное", "Фабричное",
                                               "Постоянное"}));
  EXPECT_EQ(cache->Get("Путь").AsString(), "x");
  EXPECT_EQ(cache->Get("Из кэша").AsString(), "x") << "reads the entry filled before it";
  EXPECT_EQ(cache->Get("Фабричное").AsString(), "из реестра");
  EXPECT_EQ(cache->Get("Постоянное").AsString(), " %Путь% как есть ");
}

TEST_F(CacheFillerTest, FaultsRaiseTheirMessagesAndKeepWhatWasFilled) {
  // Priority 2 puts this record ahead of the faulty one, so it is already in the cache when the
  // fill raises. A failed fill does not undo it.
  Add("Первое", "Константа", "1", 2);
  Add("Второе", "Прочее", "x", 1);
  EXPECT_THAT([&] { Fill(false); },
              testing::ThrowsMessage<EBaseException>(
                  "TObjectCacheFiller: источник объектов с именем \"Прочее\" не поддерживается"));
  EXPECT_EQ(cache->Get("Первое").AsString(), "1");

  // The faulty record has to go, or the next fill would raise the same message before reaching the
  // case under test.
  description->Clear();
  cache->Put("Число", Variant(5), false);
  Add("Третье", "Контейнер", "%Число%");
  EXPECT_THAT([&] { Fill(false); },
              testing::ThrowsMessage<EBaseException>(
                  "Параметр с именем \"Число\" не содержит строкового значения, и не может быть "
                  "использован в подстановке"));
  EXPECT_THAT(
      [&] {
        // The cache is given and the description is not, so the error names the description.
        MakeRef<TObjectCacheFiller>()->Perform(
            TParamValues::Create({{"Кэш", Variant(Ref<IInterface>(cache))}}));
      },
      testing::ThrowsMessage<EBaseException>(
          "TObjectCacheFiller: не задан обязательный параметр \"Описание\""));
}

// The result of a substitution is scanned again: "%а%!" becomes "<%б%>!" and then "<Б>!". That
// makes endless substitution possible, so it has to be detected and raised.
TEST_F(CacheFillerTest, PlaceholdersAreSubstitutedAgainButNeverWithoutEnd) {
  Ref<IParamValues> source = TParamValues::Create({{"а", Variant("<%б%>")},
                                                   {"б", Variant("Б")},
                                                   {"в", Variant("%г%")},
                                                   {"г", Variant("г")},
                                                   {"сам", Variant("x%сам%")},
                                                   {"круг1", Variant("%круг2%")},
                                                   {"круг2", Variant("%круг1%")},
                                                   {"число", Variant(1)},
                                                   {"петля1", Variant("%петля2")},
                                                   {"петля2", Variant("%петля1%%")}});
  const Variant from = Variant(Ref<IInterface>(source));
  struct Case {
    const char* text;
    const char* result;  // nullptr: raises naming `raised`
    const char* raised;
    // Chooses between the two error texts. It is false only for "число", whose value is a number
    // and cannot be put into a text.
    bool endless = true;  // raised as a substitution without end
  } cases[] = {
      {"%а%!", "<Б>!", nullptr},
      {"%г%%в%", "гг", nullptr},  // "г" comes back from "в" without a cycle
      {"50% скидки", "50% скидки", nullptr},
      {"без подстановок", "без подстановок", nullptr},
      {"%сам%", nullptr, "сам"},
      {"до %круг1% после", nullptr, "круг1"},
      {"%число%", nullptr, "число", false},
  };
  for (const Case& c : cases) {
    // The cases with a result include "50% скидки", where a single "%" opens no placeholder and
    // stays as it is.
    if (c.result) {
      EXPECT_EQ(TObjectCacheFiller::SubstitutePlaceholders(c.text, from), c.result) << c.text;
      continue;
    }
    const std::string message =
        Utesting::ErrorMessage([&] { TObjectCacheFiller::SubstitutePlaceholders(c.text, from); });
    EXPECT_EQ(message, std::string("Параметр с именем \"") + c.raised + "\"" +
                           (c.endless ? " подставляет сам себя, подстановка не может быть завершена"
                                      : " не содержит строкового значения, и не может быть "
                                        "использован в подстановке"));
  }
  // Neither value holds its own placeholder, but each makes the other's with the "%" after it.
  const std::string message = Utesting::ErrorMessage(
      [&] { TObjectCacheFiller::SubstitutePlaceholders("%петля1%%", from); });
  // "%петля1%%" turns into "%петля2%", and that into "%петля1%%" again. The test accepts either
  // name in the message, since both take part in the loop.
  EXPECT_EQ(message.find("Параметр с именем \"петля"), 0u) << message;
  EXPECT_NE(message.find("подставляет сам себя"), std::string::npos) << message;
}

//! A component whose label is set by a property setting.
class TLabelled : public TBaseObject {
 public:
  QUILLON_CLASS(TLabelled, TBaseObject)
  void Set_PropValue(const std::string& name, const Variant& value) override {
    // Other names go to the base class, so only the label is special here.
    if (name != "Метка") return TBaseObject::Set_PropValue(name, value);
    label = value.AsString();
  }
  std::string label;
};

TEST_F(CacheFillerTest, ComponentsAreSetUpAndASecondFillKeepsOrReplacesEntries) {
  // The component's getter names this class, so it must be registered before the first fill.
  Uglobalvars::ObjectFactory()->Registrator()->RegisterClass("Тест.Компонент",
                                                             TLabelled::StaticClass());
  Ref<TComponentItem> component =
      MakeRef<TComponentItem>("Объект", "Фабрика", "\"Тест.Компонент\"", 0, true);
  // The leading ">Контейнер:" makes the setting a reference: the label takes the value of the
  // entry "Текст", not this text itself.
  component->settings->Add(Ref<IInterface>(Ref<IPropertyValueDef>(
      MakeRef<TPropertyValueDefImpl>("Метка", Variant(">Контейнер:Текст")))));
  // Priority 1 against the component's 0 puts the text into the cache before the component is set
  // up and reads it.
  Add("Текст", "Константа", "первый", 1);
  description->Add(Ref<IInterface>(Ref<IObjectCompositionDef>(component)));
  Fill(false);
  // This reference keeps the first object in memory after the cache has replaced it, so "made" can
  // still be examined and the addresses below cannot coincide through reuse.
  const Ref<IInterface> first = cache->Get("Объект").AsInterface();
  auto* made = dynamic_cast<TLabelled*>(first.get());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->label, "первый") << "set up with the cache as its container";
  EXPECT_EQ(cache->GetOwnedCount(), 1);

  description->Clear();
  // The priority is now 0, equal to the component's, so it is being added first that puts the text
  // ahead of it.
  Add("Текст", "Константа", "второй");
  description->Add(Ref<IInterface>(Ref<IObjectCompositionDef>(component)));
  Fill(false);
  EXPECT_EQ(cache->Get("Текст").AsString(), "первый") << "kept";
  EXPECT_EQ(cache->Get("Объект").AsInterface().get(), first.get());
  // The same description as in the fill before; the flag alone decides that the entries are made
  // anew.
  Fill(true);
  EXPECT_EQ(cache->Get("Текст").AsString(), "второй") << "replaced";
  EXPECT_NE(cache->Get("Объект").AsInterface().get(), first.get());
  EXPECT_TRUE(made->Finalized()) << "the owned object it replaced";
  // Finalizes the second component now. Left alone, it would end with the fixture's cache, after
  // TearDown had freed the global state.
  cache->Clear();
}

}  // namespace
