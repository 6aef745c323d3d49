#include <gtest/gtest.h>

#include <thread>
#include <typeinfo>

#include "platform/core/Exceptions.h"
#include "platform/core/Interface.h"

namespace {

class IGreeter : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{11111111-2222-3333-4444-555555555555}");
  virtual std::string Greet() = 0;
};

class ICounter : public virtual IInterface {
 public:
  virtual int Next() = 0;
};

class TGreeter : public TInterfacedObject, public IGreeter {
 public:
  explicit TGreeter(int* destroyed) : destroyed_(destroyed) {}
  ~TGreeter() override {
    ++*destroyed_;
    // A reference taken and dropped while dying must not destroy the object again.
    Ref<IGreeter> self(this);
  }
  std::string Greet() override { return "привет"; }

 private:
  int* destroyed_;
};

TEST(InterfaceTest, LastReleaseDestroysExactlyOnceAndWeakReadsEmpty) {
  int destroyed = 0;
  WeakRef<IGreeter> weak;
  {
    Ref<IGreeter> a = MakeRef<TGreeter>(&destroyed);
    Ref<IGreeter> b = a;
    weak = a;
    EXPECT_EQ(weak.Lock()->Greet(), "привет");
    a = nullptr;
    EXPECT_EQ(destroyed, 0);
    EXPECT_FALSE(weak.Expired());
  }
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(weak.Expired());
  EXPECT_FALSE(weak.Lock());
}

TEST(InterfaceTest, SupportsAnswersNilForInterfaceNotOffered) {
  int destroyed = 0;
  Ref<IGreeter> g = MakeRef<TGreeter>(&destroyed);
  EXPECT_FALSE(Supports<ICounter>(g));
  Ref<IInterface> base = Supports<IInterface>(g);
  ASSERT_TRUE(base);
  Ref<IGreeter> back;
  EXPECT_TRUE(Supports<IGreeter>(base, back));
  EXPECT_TRUE(back == g);
  EXPECT_FALSE(Supports<ICounter>(Ref<IGreeter>()));
}

// Casts between interfaces are remembered per thread by the vtable the object points to; the
// answers must stay those of dynamic_cast for every class, every part an object is seen through,
// objects under construction (whose vtables are the constructing class's) and providers (whose
// answers change with their state).
class IShouter : public virtual IGreeter {
 public:
  virtual std::string Shout() = 0;
};

class TCountingGreeter : public TInterfacedObject, public virtual IGreeter, public ICounter {
 public:
  std::string Greet() override { return "a"; }
  int Next() override { return ++count_; }

 private:
  int count_ = 0;
};

class TShouter : public TCountingGreeter, public IShouter {
 public:
  std::string Greet() override { return "b"; }
  std::string Shout() override { return "B"; }
};

class TPlainCounter : public TInterfacedObject, public ICounter {
 public:
  int Next() override { return 7; }
};

template <class I, class U>
void ExpectSupportsAsDynamicCast(U* seenAs) {
  for (int pass = 0; pass < 2; ++pass) {  // the first fills the memo, the second reads it
    Ref<I> answer = Supports<I>(Ref<U>(seenAs));
    EXPECT_EQ(answer.get(), dynamic_cast<I*>(seenAs)) << typeid(I).name() << " pass " << pass;
    EXPECT_EQ(Supports<I>(seenAs).get(), answer.get());
  }
}

TEST(InterfaceTest, SupportsAnswersAsDynamicCastForEveryClassAndPart) {
  Ref<TShouter> shouter = MakeRef<TShouter>();
  Ref<TCountingGreeter> greeter = MakeRef<TCountingGreeter>();
  Ref<TPlainCounter> counter = MakeRef<TPlainCounter>();
  auto check = [](IInterface* object) {
    ExpectSupportsAsDynamicCast<IGreeter>(object);
    ExpectSupportsAsDynamicCast<ICounter>(object);
    ExpectSupportsAsDynamicCast<IShouter>(object);
    if (auto* counting = dynamic_cast<ICounter*>(object)) {
      ExpectSupportsAsDynamicCast<IGreeter>(counting);
      ExpectSupportsAsDynamicCast<IShouter>(counting);
    }
    if (auto* greeting = dynamic_cast<IGreeter*>(object)) {
      ExpectSupportsAsDynamicCast<ICounter>(greeting);
      ExpectSupportsAsDynamicCast<IShouter>(greeting);
    }
  };
  // Objects of three classes seen alternately, so that a memo answering for the wrong class
  // shows.
  for (IInterface* object : {static_cast<IInterface*>(static_cast<IGreeter*>(shouter.get())),
                             static_cast<IInterface*>(static_cast<IGreeter*>(greeter.get())),
                             static_cast<IInterface*>(counter.get()),
                             static_cast<IInterface*>(static_cast<IGreeter*>(shouter.get()))})
    check(object);
  EXPECT_EQ(Supports<IShouter>(Ref<ICounter>(shouter))->Shout(), "B");
  EXPECT_EQ(Supports<IGreeter>(Ref<ICounter>(greeter))->Greet(), "a");
  EXPECT_EQ(Supports<IGreeter>(Ref<ICounter>(shouter))->Greet(), "b");
}

// A class that casts itself while it is being made. Made as a part of the class below, its
// virtual bases lie elsewhere than in an object of its own (the class below puts a virtual base
// of its own before them), so an answer remembered for one must not serve the other.
class TSelfAsking : public TInterfacedObject, public virtual IGreeter {
 public:
  TSelfAsking() {
    // The cast Supports makes, without the counted reference an object under construction must
    // not be given.
    IInterface* self = static_cast<IGreeter*>(this);
    greeterWhileMade = detail::CastTo<IGreeter>(self) == dynamic_cast<IGreeter*>(self);
    counterWhileMade = detail::CastTo<ICounter>(self) != nullptr;
  }
  std::string Greet() override { return "c"; }
  bool greeterWhileMade = false;
  bool counterWhileMade = true;
};

class TSelfAskingCounter : public virtual ICounter, public TSelfAsking {
 public:
  int Next() override { return 1; }
};

TEST(InterfaceTest, AnObjectUnderConstructionIsAnsweredForTheClassBeingMade) {
  for (int round = 0; round < 2; ++round) {
    Ref<TSelfAsking> plain = MakeRef<TSelfAsking>();
    EXPECT_TRUE(plain->greeterWhileMade);
    EXPECT_FALSE(plain->counterWhileMade);
    Ref<TSelfAskingCounter> made = MakeRef<TSelfAskingCounter>();
    EXPECT_TRUE(made->greeterWhileMade) << "round " << round;
    EXPECT_FALSE(made->counterWhileMade) << "round " << round;
    EXPECT_TRUE(Supports<ICounter>(Ref<IGreeter>(made)));
    EXPECT_FALSE(Supports<ICounter>(Ref<IGreeter>(plain)));
    EXPECT_EQ(Supports<IGreeter>(Ref<ICounter>(made))->Greet(), "c");
  }
}

class TProvider : public TInterfacedObject, public IInterfaceProvider {
 public:
  Ref<IInterface> ProvideInterface(const TGUID& iid) override {
    return iid == IGreeter::IID ? offered : nullptr;
  }
  Ref<IInterface> offered;
};

TEST(InterfaceTest, AProvidersAnswerFollowsItsState) {
  Ref<TProvider> provider = MakeRef<TProvider>();
  Ref<IInterface> seen(provider);
  EXPECT_FALSE(Supports<IGreeter>(seen));
  Ref<IGreeter> greeter = MakeRef<TCountingGreeter>();
  provider->offered = Ref<IInterface>(greeter);
  EXPECT_TRUE(Supports<IGreeter>(seen) == greeter);
  provider->offered = MakeRef<TPlainCounter>();  // offered, but not a greeter
  EXPECT_FALSE(Supports<IGreeter>(seen));
  provider->offered = nullptr;
  EXPECT_FALSE(Supports<IGreeter>(seen));
  ForgetCastResults();
  provider->offered = Ref<IInterface>(greeter);
  EXPECT_TRUE(Supports<IGreeter>(seen) == greeter);
}

// Made in a thread before its first cast, so destroyed after that thread's memo of casts (as
// statics are destroyed after the main thread's): it still casts at its end.
struct TCastAtThreadEnd {
  Ref<IGreeter> greeter;
  bool* answered = nullptr;
  ~TCastAtThreadEnd() {
    if (answered) *answered = Supports<ICounter>(greeter) && !Supports<IShouter>(greeter);
  }
};

TEST(InterfaceTest, ObjectsDestroyedAfterTheThreadsMemoStillCast) {
  bool answered = false;
  std::thread([&] {
    thread_local TCastAtThreadEnd atEnd;
    Ref<IGreeter> greeter = MakeRef<TCountingGreeter>();
    EXPECT_TRUE(Supports<ICounter>(greeter));
    atEnd.greeter = greeter;
    atEnd.answered = &answered;
  }).join();
  EXPECT_TRUE(answered);
}

TEST(InterfaceTest, GuidAttachedAndRoundTrips) {
  EXPECT_EQ(IidOf<IGreeter>().ToString(), "{11111111-2222-3333-4444-555555555555}");
  TGUID g = TGUID::Create();
  EXPECT_EQ(TGUID::Parse(g.ToString()), g);
  EXPECT_EQ(g.ToLowerString().size(), 36u);
  EXPECT_EQ(g.ToLowerString()[14], '4');
  EXPECT_THROW(TGUID::Parse("{1111-2222}"), std::invalid_argument);
}

TEST(ExceptionsTest, MessagesAndFields) {
  EClassNotSupported e("Нет.Такого");
  EXPECT_STREQ(e.what(), "Класс не зарегистрирован: Нет.Такого");
  EXPECT_STREQ(e.ClassName(), "EClassNotSupported");
  EBaseException b("TLayer", "сообщение", "Open");
  EXPECT_EQ(b.Sender(), "TLayer");
  EXPECT_EQ(b.Method(), "Open");
  EXPECT_EQ(b.Message(), "сообщение");
  EXPECT_STREQ(EIndexOutOfBoundsException("TArrayList", 5).what(), "Индекс вне диапазона: 5");
  EStaticSetExpected set("TApplyOperationsInTruncTable.Perform", "Table.Data");
  EXPECT_STREQ(set.what(),
               "TApplyOperationsInTruncTable.Perform: в Table.Data требуется TStaticSet");
  EXPECT_EQ(set.Method(), "TApplyOperationsInTruncTable.Perform");
  EXPECT_EQ(set.Object(), "Table.Data");
  EXPECT_STREQ(set.ClassName(), "EStaticSetExpected");
}

}  // namespace
