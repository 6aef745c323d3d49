#include <gtest/gtest.h>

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
}

}  // namespace
