#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/SharedText.h"

namespace {

TEST(SharedText, OneCopyPerSpellingWhileHeld) {
  const size_t before = TSharedText::KeptCount();
  {
    std::string spelt = "Наименование";
    TSharedText a(spelt), b(std::string("Наимен") + "ование"), other("наименование");
    spelt = "changed";  // the handle keeps its own copy
    EXPECT_TRUE(a.SameCopy(b));
    EXPECT_FALSE(a.SameCopy(other)) << "letter case is part of the spelling";
    EXPECT_EQ(a.str(), "Наименование");
    EXPECT_EQ(TSharedText::KeptCount(), before + 2);
    TSharedText copy = a;
    TSharedText moved = std::move(b);
    a = TSharedText("ID");
    EXPECT_EQ(copy.str(), "Наименование");
    EXPECT_TRUE(copy.SameCopy(moved));
    EXPECT_EQ(a.str(), "ID");
    const TSharedText& same = copy;
    copy = same;  // a handle assigned itself keeps the text
    EXPECT_EQ(copy.str(), "Наименование");
  }
  EXPECT_EQ(TSharedText::KeptCount(), before) << "a text nobody holds is not kept";
  TSharedText empty(""), none;
  EXPECT_TRUE(empty.empty());
  EXPECT_TRUE(empty.SameCopy(none));
  EXPECT_EQ(empty.str(), "");
  EXPECT_EQ(TSharedText::KeptCount(), before);
}

TEST(SharedText, HandlesMadeAndDroppedOnManyThreadsAtOnce) {
  // Threads make, copy and drop handles of a few spellings, so that the last holder of a text
  // often drops it while another thread looks the same spelling up: every handle reads its text
  // and nothing is kept afterwards.
  constexpr int kThreads = 4, kRounds = 20000;
  const size_t before = TSharedText::KeptCount();
  const std::vector<std::string> spellings = {"Сумма", "ЗагID", "DocStateRef", "Код"};
  std::latch start(kThreads);
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kRounds; ++i) {
        const std::string& spelt = spellings[(i + t) % spellings.size()];
        TSharedText held(spelt);
        TSharedText copy = held;
        if (copy.str() != spelt || !copy.SameCopy(TSharedText(spelt))) ++wrong[t];
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
  EXPECT_EQ(TSharedText::KeptCount(), before);
}

}  // namespace
