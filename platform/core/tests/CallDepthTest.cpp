// The depth guard of nested controller calls: a chain that calls itself stops at the limit with
// one message naming the loop, and every level is left again however the call ends.
#include "platform/core/CallDepth.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

//! Enters `names` in turn, over and over, until the guard refuses; answers the message.
std::string CallInLoop(const std::vector<std::string>& names, size_t& depth) {
  std::function<void(size_t)> call = [&](size_t level) {
    TCallDepthGuard guard(names[level % names.size()]);
    depth = level + 1;
    call(level + 1);
  };
  try {
    call(0);
  } catch (const ECallDepthError& e) {
    return e.what();
  }
  return "no error";
}

TEST(CallDepthTest, AChainThatCallsItselfStopsAtTheLimitNamingTheLoopOnce) {
  struct TCase {
    std::vector<std::string> Names;
    std::string Chain;
  };
  const TCase cases[] = {
      {{"Сам"}, "Сам -> Сам"},
      {{"А", "скрипт Б"}, "А -> скрипт Б -> А"},
  };
  for (const TCase& c : cases) {
    size_t depth = 0;
    const std::string message = CallInLoop(c.Names, depth);
    EXPECT_EQ(depth, Ucalldepth::kLimit);
    EXPECT_EQ(message, std::string(Ucalldepth::kMessagePrefix) + " (более " +
                           std::to_string(Ucalldepth::kLimit) + "): " + c.Chain);
    EXPECT_TRUE(Ucalldepth::IsDepthMessage(message));
    // Every level was left: the whole depth is there again.
    EXPECT_EQ(CallInLoop(c.Names, depth), message);
  }
  EXPECT_FALSE(Ucalldepth::IsDepthMessage("Ошибка в скрипте"));
}

TEST(CallDepthTest, AChainWithoutALoopIsNamedWholeAndEachThreadCountsItsOwn) {
  std::vector<std::string> names;
  for (size_t i = 0; i < Ucalldepth::kLimit + 1; ++i) names.push_back(std::to_string(i));
  size_t depth = 0;
  std::string expected = std::string(Ucalldepth::kMessagePrefix) + " (более " +
                         std::to_string(Ucalldepth::kLimit) + "): ";
  for (size_t i = 0; i < Ucalldepth::kLimit; ++i) expected += names[i] + " -> ";
  expected += names[Ucalldepth::kLimit];
  EXPECT_EQ(CallInLoop(names, depth), expected);

  // Calls of another thread do not count here.
  TCallDepthGuard outer("внешний");
  size_t otherDepth = 0;
  std::thread other([&] { CallInLoop({"x"}, otherDepth); });
  other.join();
  EXPECT_EQ(otherDepth, Ucalldepth::kLimit);
}

}  // namespace
