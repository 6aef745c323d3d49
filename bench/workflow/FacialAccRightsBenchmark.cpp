// Facial-account rights: the maps built from 10,000 rights rows of 1,000 users and an accounts
// handbook of 100,000 accounts (generalized by the managing account), then 1,000 conditions, one
// per user, built with the condition constructor. The baseline is a hand-written loop over the
// same rows into std::unordered_map and the same conditions written as text.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/support/ThreadClock.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/AdvancedConditionConstructor.h"
#include "workflow/FacialAccRights.h"

namespace {

using namespace Ufacialaccrights;

// Builds three in-memory datasets once, then times two ways of reducing them to one number, the
// total length of all users' account conditions. OursPass goes through BuildFacialAccMaps and
// AccountsCondition, PlainPass through standard containers and string joining. Each timed function
// adds its wall and processor seconds and its run count to globals and keeps its last answer
// there; main reads them after the runs to compare the answers and print the ratios.
constexpr int kAccounts = 100000;
constexpr int kRights = 10000;
constexpr int kUsers = 1000;

struct TSetup {
  Ref<TStaticSet> Rights, Layers, Accounts;
  std::vector<std::string> Logins;
};

//! The account of a handbook row: 100,000 codes spread over ten levels of 1,000,000.
int64_t AccountOf(int i) {
  // The codes are distinct for every i below 100,000, since the offset inside a level never
  // exceeds 99,995. For example, i = 23 gives 4,000,000 + 20 + 5 = 4,000,025.
  return 1000000 * (1 + i % 10) + 10 * (i / 10) + 5;
}

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    Uconditions::RegisterConditionConstructor();
    s.Rights = MakeRef<TStaticSet>();
    s.Rights->CreateField("ЛогинПользователя", ftString, 100);
    s.Rights->CreateField("ЛицевойСчет", ftLargeint);
    s.Rights->Open();
    for (int u = 0; u < kUsers; ++u) s.Logins.push_back("user" + std::to_string(u));
    for (int i = 0; i < kRights; ++i) {
      s.Rights->Append();
      s.Rights->Fields(0)->SetAsString(s.Logins[i % kUsers]);
      // The factor 7 spreads the rows over all ten levels without repeating an account, as i * 7
      // stays at or below 69,993. A user's ten rows lie 1,000 apart, so their accounts share a
      // level: user1 gets 8,000,005, then 8,007,005 and so on.
      s.Rights->Fields(1)->SetAsLargeInt(AccountOf(i * 7 % kAccounts));
      s.Rights->Post();
    }
    s.Layers = MakeRef<TStaticSet>();
    s.Layers->CreateField("АлиасСлоя", ftString, 250);
    s.Layers->Open();
    for (int i = 0; i < 20; ++i) {
      s.Layers->Append();
      s.Layers->Fields(0)->SetAsString("Слой.Обобщённый." + std::to_string(i));
      s.Layers->Post();
    }
    s.Accounts = MakeRef<TStaticSet>();
    s.Accounts->CreateField("ID", ftLargeint);
    s.Accounts->CreateField("ЛСРаспорядителя", ftLargeint);
    s.Accounts->Open();
    for (int i = 0; i < kAccounts; ++i) {
      s.Accounts->Append();
      s.Accounts->Fields(0)->SetAsLargeInt(AccountOf(i));
      // Every third account keeps a null managing account, so both cases occur in the handbook.
      // The others take their own code rounded down to 10,000: 8,000,005 is managed by 8,000,000.
      if (i % 3) s.Accounts->Fields(1)->SetAsLargeInt(AccountOf(i) / 10000 * 10000);
      s.Accounts->Post();
    }
    return s;
  }();
  return setup;
}

// Ours: the maps, then one condition per user; answers the length of the conditions' texts.
size_t OursPass(TSetup& s) {
  const TFacialAccMaps maps =
      BuildFacialAccMaps(s.Rights.get(), s.Layers.get(), s.Accounts.get(), "2");
  size_t length = 0;
  for (const auto& [login, accounts] : maps.Users)
    length += AccountsCondition(accounts)->GetFilterText().size();
  return length;
}

// The baseline: the same rows read into plain maps and the same conditions written as text.
size_t PlainPass(TSetup& s) {
  std::unordered_map<std::string, std::vector<int64_t>> users;
  std::unordered_map<int64_t, int64_t> general;
  std::unordered_set<std::string> layers;
  TField* login = s.Rights->Fields(0);
  TField* account = s.Rights->Fields(1);
  // First() is needed on every pass, because the previous pass left the cursor at the end. The
  // field pointers taken above read whichever record is current.
  for (s.Rights->First(); !s.Rights->Eof(); s.Rights->Next()) {
    users[login->AsString()].push_back(account->AsLargeInt());
    // Zero is a placeholder until the handbook loop finds the account; emplace leaves an existing
    // entry alone if an account repeats.
    general.emplace(account->AsLargeInt(), 0);
  }
  for (s.Layers->First(); !s.Layers->Eof(); s.Layers->Next())
    layers.insert(s.Layers->Fields(0)->AsString());
  TField* id = s.Accounts->Fields(0);
  TField* managing = s.Accounts->Fields(1);
  for (s.Accounts->First(); !s.Accounts->Eof(); s.Accounts->Next()) {
    auto found = general.find(id->AsLargeInt());
    if (found == general.end()) continue;
    // A null or non-positive managing account falls back to the account itself: 1,000,005 stays as
    // it is, while 8,000,005 becomes 8,000,000.
    found->second = !managing->IsNull() && managing->AsLargeInt() > 0 ? managing->AsLargeInt()
                                                                      : id->AsLargeInt();
  }
  size_t length = 0;
  for (const auto& [name, accounts] : users) {
    // Each account puts the text so far in brackets and appends one range. Brackets and spacing
    // count, since the total length is what gets compared with the service.
    std::string text = "FacialAccCls is null";
    for (int64_t c : accounts)
      text = "(" + text + ") or (FacialAccCls between " + std::to_string(c) + " and " +
             std::to_string(FacialAccRangeEnd(c)) + ")";
    length += text.size();
  }
  return length;
}

double oursSeconds = 0, plainSeconds = 0;
double oursCpu = 0, plainCpu = 0;  // the thread's processor time
int oursRuns = 0, plainRuns = 0;
// The answers start out different, so they can agree only after the passes have set them.
size_t oursAnswer = 0, plainAnswer = 1;

void BM_FacialAccMapsAndConditions(benchmark::State& state) {
  TSetup& s = Setup();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = ThreadCpuSeconds();
    oursAnswer = OursPass(s);
    oursCpu += ThreadCpuSeconds() - cpu;
    oursSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++oursRuns;
  }
}

void BM_PlainMapsAndConditionTexts(benchmark::State& state) {
  TSetup& s = Setup();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = ThreadCpuSeconds();
    plainAnswer = PlainPass(s);
    plainCpu += ThreadCpuSeconds() - cpu;
    plainSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++plainRuns;
  }
}

BENCHMARK(BM_FacialAccMapsAndConditions)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainMapsAndConditionTexts)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A command-line filter may leave one benchmark out; its run count is then zero and no ratio can
  // be formed.
  if (oursRuns && plainRuns) {
    if (oursAnswer != plainAnswer)
      std::printf("the service and the loop disagree: %zu characters of conditions against %zu\n",
                  oursAnswer, plainAnswer);
    const double ratio = (oursSeconds / oursRuns) / (plainSeconds / plainRuns);
    std::printf(
        "facial-account maps over %d accounts and %d rights rows, %d conditions: service / plain "
        "loop = %.2f (aim: at most 3.00); in processor time %.2f\n",
        kAccounts, kRights, kUsers, ratio, oursCpu / plainCpu * plainRuns / oursRuns);
  }
  return 0;
}
