// 100,000 OpenLayer calls of the synchronization manager cycling over 1,000 distinct opening
// contexts of three variables each, every context already in the layer cache (an import asks
// for the layers it has opened again and again). Each call takes a new variables object, as a
// caller hands one in, and the cache keys it by a content hash. The baseline does the same
// look-ups in a hand-written std::unordered_map keyed by one text made of the alias and the same
// three names and values. Prints the ratio; the aim is within 3.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "exchange/sync/SynchronizationManager.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/manager/ProjectQueryManager.h"
#include "platform/host/Variables.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

constexpr int kContexts = 1000;
constexpr int kCalls = 100000;
constexpr const char* kAlias = "Бенч.Синхронизация.Кэш";

//! The host project of the run: its database access.
class TBenchProject : public TInterfacedObject, public IInterfaceProvider {
 public:
  explicit TBenchProject(Ref<TQueryManager> database)
      : access_(MakeRef<TProjectQueryManager>(std::move(database))) {}
  Ref<IInterface> ProvideInterface(const TGUID& iid) override {
    return iid == IQueryManager::IID ? Ref<IInterface>(access_) : nullptr;
  }

 private:
  Ref<TProjectQueryManager> access_;
};

//! The three values of context i.
struct TContext {
  int Budget;
  std::string Variant_;
  int Year;
};
TContext ContextOf(int i) {
  return {i + 1, "вариант " + std::to_string(i % 37), 2020 + i % 11};
}

struct TSetup {
  Ref<TQueryManager> Database;
  Ref<TSynchronizationManager> Manager;
  std::unordered_map<std::string, Ref<ILayer>> Baseline;
};

std::string KeyText(const TContext& c) {
  return std::string("#АлиасСлоя=") + kAlias + "\n$BudgetRef=" + std::to_string(c.Budget) +
         "\nВариант=" + c.Variant_ + "\nГод=" + std::to_string(c.Year);
}

Ref<IVariables> VariablesOf(const TContext& c) {
  Ref<IVariables> variables = CoVariables::Create();
  variables->SetValue("$BudgetRef", Variant(c.Budget));
  variables->SetValue("Вариант", Variant(c.Variant_));
  variables->SetValue("Год", Variant(c.Year));
  return variables;
}

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = SharedTestDatabase().Connect();
    TMetadataBuilder builder(*s.Database);
    const int layerId = builder.AddLayer(kAlias, kAlias);
    builder.AddField(layerId, FieldSpec("ID", "ID", 1, 0));
    builder.AddField(layerId, FieldSpec("LayerRef", "LayerRef", 1, 0));
    builder.AddField(layerId, FieldSpec("Код", "STRFIELD00", 3, 1));
    static Ref<IInterface> project = Ref<IInterface>(MakeRef<TBenchProject>(s.Database));
    GetLayersManager(project);
    s.Manager = MakeRef<TSynchronizationManager>();
    // Every context opened once before anything is timed; the baseline holds the same layers.
    for (int i = 0; i < kContexts; ++i) {
      const TContext c = ContextOf(i);
      Ref<ILayer> layer;
      s.Manager->OpenLayer(kAlias, VariablesOf(c), layer);
      s.Baseline.emplace(KeyText(c), layer);
    }
    if (s.Manager->CachedLayerCount() != kContexts) {
      std::fprintf(stderr, "expected %d cached layers, got %zu\n", kContexts,
                   s.Manager->CachedLayerCount());
      std::exit(1);
    }
    return s;
  }();
  return setup;
}

std::vector<TContext>& Contexts() {
  static std::vector<TContext> contexts = [] {
    std::vector<TContext> list;
    for (int i = 0; i < kContexts; ++i) list.push_back(ContextOf(i));
    return list;
  }();
  return contexts;
}

double cacheSeconds = 0, mapSeconds = 0;
int cacheRuns = 0, mapRuns = 0;

void BM_OpenLayerFromTheCache(benchmark::State& state) {
  TSetup& s = Setup();
  const std::vector<TContext>& contexts = Contexts();
  for (auto _ : state) {
    size_t found = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) {
      Ref<ILayer> layer;
      s.Manager->OpenLayer(kAlias, VariablesOf(contexts[i % kContexts]), layer);
      found += layer ? 1 : 0;
    }
    const auto stop = std::chrono::steady_clock::now();
    if (found != kCalls || s.Manager->CachedLayerCount() != kContexts)
      state.SkipWithError("a context missed the cache");
    cacheSeconds += std::chrono::duration<double>(stop - start).count();
    ++cacheRuns;
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_HandWrittenMapOfKeyTexts(benchmark::State& state) {
  TSetup& s = Setup();
  const std::vector<TContext>& contexts = Contexts();
  for (auto _ : state) {
    size_t found = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) {
      auto it = s.Baseline.find(KeyText(contexts[i % kContexts]));
      found += it != s.Baseline.end() && it->second ? 1 : 0;
    }
    const auto stop = std::chrono::steady_clock::now();
    if (found != kCalls) state.SkipWithError("a key text missed the map");
    mapSeconds += std::chrono::duration<double>(stop - start).count();
    ++mapRuns;
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

BENCHMARK(BM_OpenLayerFromTheCache)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HandWrittenMapOfKeyTexts)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (cacheRuns && mapRuns)
    std::printf(
        "%d OpenLayer calls over %d cached contexts of three variables: cache / hand-written "
        "map of key texts = %.2f (aim: within 3)\n",
        kCalls, kContexts, (cacheSeconds / cacheRuns) / (mapSeconds / mapRuns));
  return 0;
}
