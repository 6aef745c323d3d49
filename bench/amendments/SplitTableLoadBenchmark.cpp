// The splitting table's loading of its groups (Usplittablecontrollers::LoadGroups) for 10,000
// main records over 50,000 members of the demo's layers (the expenses split by measures, three
// sums), against a hand-written hash grouping of the same rows that computes the same remainders
// and writes the same header and remainder rows into the same data set. Before each run of either
// the splitting data holds the members alone (put back outside the timed part).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "amendments/SplitTable.h"
#include "amendments/SplitTableControllers.h"
#include "host/tests/StartedDemoHost.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Relation.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"

namespace {

using namespace Usplittable;

// Member codes repeat with a period of kMain, so each main record gets 50,000 / 10,000 = 5
// members.
constexpr int kMain = 10000;
constexpr int kMembers = 50000;
// The position in this list is the index k used throughout, and it must match the order of
// Lists.SumCaches.
const std::vector<std::string> kSums = {"Сумма", "Сумма1", "Сумма2"};

// Both benchmarks work on the same Main and Split. Split is rewritten by each run, while Members
// is the untouched copy it is restored from.
struct TSetup {
  Ref<ILayer> Main, Split;
  Ref<IController> Init;
  TSplitLists Lists;
  Ref<TStaticSet> Members;  // the members alone, put back before each run
};

Ref<ILayer> Empty(const std::string& alias) {
  Ref<ILayer> layer = GetLayersManager()->CreateLayer(Variant(alias));
  layer->OpenEmpty();
  return layer;
}

TSetup& Setup() {
  static TSetup setup = [] {
    StartedDemoHost();
    TSetup s;
    s.Main = Empty("Демо.Поправки.Расходы");
    s.Split = Empty("Демо.Поправки.РасходыПоМероприятиям");
    // Codes run from 100000 upwards and wrap after the given number of codes, so member rows 3,
    // 10003, 20003, 30003 and 40003 share code 100003 with main record 3. Sums lie between 1000
    // and 1000 + 990 * 1.25 = 2237.5 in steps a double holds exactly, and are the same in each
    // process.
    auto fill = [](TStaticSet& data, int rows, int codes) {
      const TSector* code = data.FieldByName("КБК")->Sector();
      std::vector<const TSector*> sums;
      for (const std::string& sum : kSums) sums.push_back(data.FieldByName(sum)->Sector());
      for (int i = 0; i < rows; ++i) {
        TRecordBuffer record = data.AppendRecordRaw();
        code->SetBufInteger(record, 100000 + i % codes);
        for (size_t k = 0; k < sums.size(); ++k)
          sums[k]->SetBufFloat(record, 1000 + (i * 7 + k) % 991 * 1.25);
      }
      data.EndAppendRaw();
    };
    fill(*s.Main->GetData(), kMain, kMain);
    fill(*s.Split->GetData(), kMembers, kMain);
    s.Init = Ucontrollersitf::CreateController(TInitBalanceInterface::RegisteredName);
    // The controller prepares the splitting layer from rows already filled in, and its lists are
    // read only after it has run. The cast to a reference throws if the registered name yields
    // another class.
    s.Init->Perform(TParamValues::Create(
        {{"Слой", Ref<IInterface>(s.Main)}, {"Расщепление", Ref<IInterface>(s.Split)}}));
    s.Lists = dynamic_cast<TInitBalanceInterface&>(*s.Init).Lists();
    TStaticSet& data = *s.Split->GetData();
    // Role 2 marks the members; the filter keeps header and remainder rows out of the copy.
    data.SetFilter(std::string(kRoleField) + "=2");
    data.SetFiltered(true);
    s.Members = MakeRef<TStaticSet>();
    s.Members->Assign(data);
    return s;
  }();
  return setup;
}

//! The splitting data as it is before its groups are loaded: the members alone.
void PutMembersBack(TSetup& s) {
  // The filter is cleared along with the old rows, since the role filter left by Setup would hide
  // the headers and remainders a run adds. The members return as unmodified rows.
  TStaticSet& data = *s.Split->GetData();
  data.Close();
  data.SetFilter(std::string());
  data.SetFiltered(false);
  data.OpenEmpty();
  data.PumpData(*s.Members, usUnmodified);
}

// The ratio in main rests on these clocks, which start after PutMembersBack; the library's own
// timer also runs through that call.
double loadSeconds = 0, loopSeconds = 0;
int loadRuns = 0, loopRuns = 0;

void BM_LoadGroups(benchmark::State& state) {
  TSetup& s = Setup();
  for (auto _ : state) {
    PutMembersBack(s);
    const auto start = std::chrono::steady_clock::now();
    Usplittablecontrollers::LoadGroups(*s.Main, *s.Split, s.Lists);
    loadSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++loadRuns;
  }
}

// Works in two passes: the first assigns members to groups and adds up their sums, the second
// appends two rows for each main record, using the finished totals. Looking up the columns is
// timed as well.
void BM_HandWrittenHashGrouping(benchmark::State& state) {
  TSetup& s = Setup();
  for (auto _ : state) {
    PutMembersBack(s);
    const auto start = std::chrono::steady_clock::now();
    TStaticSet& m = *s.Main->GetData();
    TStaticSet& d = *s.Split->GetData();
    const TSector* mainCode = m.FieldByName("КБК")->Sector();
    const TSector* mainId = m.FieldByName("ID")->Sector();
    const TSector* code = d.FieldByName("КБК")->Sector();
    const TSector* id = d.FieldByName("ID")->Sector();
    std::vector<const TSector*> mainSums, sums, caches;
    for (size_t k = 0; k < kSums.size(); ++k) {
      mainSums.push_back(m.FieldByName(kSums[k])->Sector());
      sums.push_back(d.FieldByName(kSums[k])->Sector());
      caches.push_back(d.FieldByName(s.Lists.SumCaches[k])->Sector());
    }
    const TSector* group = d.FieldByName(kGroupField)->Sector();
    const TSector* role = d.FieldByName(kRoleField)->Sector();
    const TSector* visible = d.FieldByName(kVisibleField)->Sector();
    const TSector* node = d.FieldByName(kStateField)->Sector();
    const TSector* fictive = d.FieldByName(kFictiveField)->Sector();
    // The main records by their code's text, their members' sums by group.
    const int count = m.RecordCount();
    // Maps a code to its group number, which is the main record's position plus 1. The closing
    // \x1f is part of the key, so the lookup below has to append it too.
    std::unordered_map<std::string, int64_t> groupOf;
    groupOf.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
      groupOf.emplace(mainCode->GetBufString(m.VisibleRecord(i)) + '\x1f', i + 1);
    // One flat array with a stretch of three sums per group: group 4 with k = 1 is at (4 - 1) * 3
    // + 1 = 10.
    std::vector<double> totals(static_cast<size_t>(count) * sums.size(), 0.0);
    // This pass must finish before rows are appended, or headers and remainders would be counted
    // as members. A member whose code has no main record is left unchanged.
    for (TRecordBuffer record : d.AllRecords()) {
      auto found = groupOf.find(code->GetBufString(record) + '\x1f');
      if (found == groupOf.end()) continue;
      group->SetBufInteger(record, found->second);
      role->SetBufInteger(record, kMember);
      visible->SetBufInteger(record, 0);
      node->SetBufInteger(record, -1);
      for (size_t k = 0; k < sums.size(); ++k)
        totals[static_cast<size_t>(found->second - 1) * sums.size() + k] +=
            sums[k]->GetBufFloat(record);
    }
    for (int i = 0; i < count; ++i) {
      TRecordBuffer source = m.VisibleRecord(i);
      // The remainder is the main sum less the members' total and may be negative: for main record
      // 3 the first sum is 1026.25 and its five members total 8051.25, which leaves -7025. The
      // cache fields hold the main sum in both rows.
      for (int kind : {kRemainder, kHeader}) {
        TRecordBuffer row = d.AppendRecordRaw();
        id->SetBufInteger(row, mainId->GetBufInteger(source));
        code->SetBufInteger(row, mainCode->GetBufInteger(source));
        for (size_t k = 0; k < sums.size(); ++k) {
          const double main = mainSums[k]->GetBufFloat(source);
          caches[k]->SetBufFloat(row, main);
          sums[k]->SetBufFloat(row, kind == kHeader
                                        ? main
                                        : main - totals[static_cast<size_t>(i) * sums.size() + k]);
        }
        group->SetBufInteger(row, i + 1);
        role->SetBufInteger(row, kind);
        visible->SetBufInteger(row, 1);
        node->SetBufInteger(row, kind == kHeader ? 1 : -1);
        fictive->SetBufInteger(row, 0);
      }
    }
    d.EndAppendRaw();
    // The filter is applied again once the rows and their role and visibility fields are complete;
    // this is timed as part of the grouping.
    d.Refilter();
    loopSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++loopRuns;
  }
}

BENCHMARK(BM_LoadGroups)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HandWrittenHashGrouping)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup();  // the layers, their rows and the prepared splitting layer before anything is timed
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Both averages are needed, so running a single benchmark through a command-line filter prints
  // no ratio.
  if (loadRuns && loopRuns)
    std::printf(
        "groups of %d main records over %d members: LoadGroups / hand-written hash grouping = "
        "%.2f (aim: at most 3.00)\n",
        kMain, kMembers, (loadSeconds / loadRuns) / (loopSeconds / loopRuns));
  return 0;
}
