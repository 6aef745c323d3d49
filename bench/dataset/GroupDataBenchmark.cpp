// GroupData against a hand-written hash aggregation: 1,000,000 source rows merged onto 10,000
// destination keys with two sums ("keys=K;insert=false;default=false;S1=sum(S1);S2=sum(S2)"),
// by an integer key and by a text key (codes such as "C0001234"). The baseline reads the same
// rows from the same buffers, sums per key in an unordered_map and adds the sums to the
// destination rows. Prints the ratio of our time to the baseline's for each key.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dataset/StaticSet.h"

namespace {

constexpr int kSourceRows = 1000000;
constexpr int kKeys = 10000;
const char* const kSpec = "keys=K;insert=false;default=false;S1=sum(S1);S2=sum(S2)";
const char* const kTextSpec = "keys=T;insert=false;default=false;S1=sum(S1);S2=sum(S2)";

//! The text key of key number k.
std::string KeyText(int k) {
  char text[16];
  std::snprintf(text, sizeof text, "C%07d", k);
  return text;
}

Ref<TStaticSet> MakeSource() {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("ID", ftInteger);
  set->CreateField("K", ftInteger);
  set->CreateField("S1", ftFloat);
  set->CreateField("S2", ftFloat);
  set->CreateField("Name", ftString, 20);
  set->CreateField("T", ftString, 20);
  set->Open();
  TRelation& rel = set->Relation();
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> key(0, kKeys - 1);
  for (int i = 0; i < kSourceRows; ++i) {
    TRecordBuffer r = set->AppendRecordRaw();
    const int k = key(rng);
    rel.GetSector(0)->SetBufInteger(r, i);
    rel.GetSector(1)->SetBufInteger(r, k);
    rel.GetSector(5)->SetBufString(r, KeyText(k));
    rel.GetSector(2)->SetBufFloat(r, (i % 100) * 0.5);
    rel.GetSector(3)->SetBufFloat(r, i % 7);
    rel.GetSector(4)->SetBufString(r, "n");
  }
  set->EndAppendRaw();
  return set;
}

Ref<TStaticSet> MakeDest() {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("K", ftInteger);
  set->CreateField("S1", ftFloat);
  set->CreateField("S2", ftFloat);
  set->CreateField("T", ftString, 20);
  set->Open();
  TRelation& rel = set->Relation();
  for (int k = 0; k < kKeys; ++k) {
    TRecordBuffer r = set->AppendRecordRaw();
    rel.GetSector(0)->SetBufInteger(r, k);
    rel.GetSector(1)->SetBufFloat(r, 0);
    rel.GetSector(2)->SetBufFloat(r, 0);
    rel.GetSector(3)->SetBufString(r, KeyText(k));
  }
  set->EndAppendRaw();
  return set;
}

// Σ of both sums over the destination, to check that both ways give the same totals.
double Total(TStaticSet& dest) {
  double t = 0;
  for (TRecordBuffer r : dest.Relation().Records())
    t +=
        dest.Relation().GetSector(1)->GetBufFloat(r) + dest.Relation().GetSector(2)->GetBufFloat(r);
  return t;
}

struct Timing {
  double Seconds = 0;
  long Runs = 0;
  double PerRun() const { return Runs ? Seconds / Runs : 0; }
};

Timing ours, base, oursText, baseText;
double oursTotal = 0, baseTotal = 0, oursTextTotal = 0, baseTextTotal = 0;

template <class F>
void Timed(Timing& t, F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  t.Seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ++t.Runs;
}

TStaticSet& Source() {
  static Ref<TStaticSet> source = MakeSource();
  return *source;
}

// Both keys run the same merge; only the rule and the figures they feed differ.
void RunGroupData(benchmark::State& state, const char* spec, Timing& timing, double& total) {
  TStaticSet& source = Source();
  for (auto _ : state) {
    state.PauseTiming();
    Ref<TStaticSet> dest = MakeDest();
    state.ResumeTiming();
    Timed(timing, [&] { dest->GroupData(source, spec); });
    total = Total(*dest);
  }
  state.SetItemsProcessed(state.iterations() * kSourceRows);
}

void BM_GroupData(benchmark::State& state) {
  RunGroupData(state, kSpec, ours, oursTotal);
}

//! The hand-written aggregation both keys are measured against: a hash map from the key the
//! source column `sourceKey` holds to the two sums, added into the destination rows whose key
//! column `destKey` matches. `Key` is the map's key and `readKey` reads it from a record.
template <class Key, class ReadKey>
void RunHandWritten(benchmark::State& state, int sourceKey, int destKey, ReadKey readKey,
                    Timing& timing, double& total) {
  TStaticSet& source = Source();
  const TRelation& src = source.Relation();
  const TSector* k = src.GetSector(sourceKey);
  const TSector* s1 = src.GetSector(2);
  const TSector* s2 = src.GetSector(3);
  for (auto _ : state) {
    state.PauseTiming();
    Ref<TStaticSet> dest = MakeDest();
    state.ResumeTiming();
    Timed(timing, [&] {
      const TRelation& dst = dest->Relation();
      const TSector* dk = dst.GetSector(destKey);
      const TSector* d1 = dst.GetSector(1);
      const TSector* d2 = dst.GetSector(2);
      struct Sums {
        double S1 = 0, S2 = 0;
      };
      std::unordered_map<Key, Sums> groups;
      for (TRecordBuffer r : src.Records()) {
        Sums& g = groups[readKey(k, r)];
        if (!s1->BufIsNull(r)) g.S1 += s1->GetBufFloat(r);
        if (!s2->BufIsNull(r)) g.S2 += s2->GetBufFloat(r);
      }
      for (TRecordBuffer r : dst.Records()) {
        auto it = groups.find(readKey(dk, r));
        if (it == groups.end()) continue;
        d1->SetBufFloat(r, d1->GetBufFloat(r) + it->second.S1);
        d2->SetBufFloat(r, d2->GetBufFloat(r) + it->second.S2);
      }
    });
    total = Total(*dest);
  }
  state.SetItemsProcessed(state.iterations() * kSourceRows);
}

void BM_HandWrittenHashAggregation(benchmark::State& state) {
  RunHandWritten<int64_t>(
      state, 1, 0, [](const TSector* key, TRecordBuffer r) { return key->RawInt(r); }, base,
      baseTotal);
}

void BM_GroupDataTextKey(benchmark::State& state) {
  RunGroupData(state, kTextSpec, oursText, oursTextTotal);
}

void BM_HandWrittenTextKeyAggregation(benchmark::State& state) {
  RunHandWritten<std::string_view>(
      state, 5, 3, [](const TSector* key, TRecordBuffer r) { return key->GetBufText(r); }, baseText,
      baseTextTotal);
}

BENCHMARK(BM_GroupData)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HandWrittenHashAggregation)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GroupDataTextKey)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HandWrittenTextKeyAggregation)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  int status = 0;
  auto report = [&](const char* key, const Timing& o, const Timing& b, double oTotal,
                    double bTotal) {
    if (!o.Runs || !b.Runs) return;
    if (std::fabs(oTotal - bTotal) > 1e-6 * std::fabs(bTotal)) {
      std::printf("GroupData by %s: totals %.3f differ from the baseline's %.3f\n", key, oTotal,
                  bTotal);
      status = 1;
      return;
    }
    std::printf(
        "GroupData by %s: ours %9.3f ms  baseline %9.3f ms  ratio %.2f (aim: at most 2.00)\n", key,
        o.PerRun() * 1e3, b.PerRun() * 1e3, o.PerRun() / b.PerRun());
  };
  std::printf("\n");
  report("an integer key", ours, base, oursTotal, baseTotal);
  report("a text key", oursText, baseText, oursTextTotal, baseTextTotal);
  return status;
}
