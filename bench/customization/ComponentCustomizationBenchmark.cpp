// Creations by name through the object registry with the component-customization hook over
// 1,000 replacements and 1,000 extensions of other names, against the same registry without a
// hook. Prints the ratio; the aim is within 1.2.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "controllers/BlockDescriptors.h"
#include "layer-runtime/layer/ComponentReplacementAndCustomization.h"
#include "platform/core/GlobalVars.h"

namespace {

// Measures what an installed hook adds to creating a component that none of its entries names. The
// benchmark registers one class, builds the hook once, and then in each iteration has Create()
// time a round without the hook and a round with it. Both rounds use the same shared object
// factory, so Create() installs its hook before the clock starts and removes it after the clock
// stops.
constexpr int kCreations = 100000;
constexpr int kEntries = 1000;
constexpr const char* kName = "Бенч.Компонент";

class TBenchComponent : public TBaseObject {
 public:
  QUILLON_CLASS(TBenchComponent, TBaseObject)
};

class TBenchReplacement : public TBaseObject, public virtual IComponentReplacement {
 public:
  explicit TBenchReplacement(std::string to) : to_(std::move(to)) {}
  std::string ReplacingName() override { return to_; }
  bool UseOldHandlers() override { return false; }
  Ref<IStringKeyMap> Settings() override { return MakeRef<TStringKeyMap>(); }

 private:
  std::string to_;
};

// For i = 7 the replacement is keyed "Бенч.Другой.7" and leads to "Бенч.Другой.7.Замена", while
// the extension is keyed "Бенч.Другой.7.Расширение". No key equals kName, so each lookup for the
// created component misses.
Ref<IComponentCustomization> MakeHook() {
  Ref<IStringKeyMap> replacements = MakeRef<TStringKeyMap>();
  Ref<IStringKeyMap> extensions = MakeRef<TStringKeyMap>();
  for (int i = 0; i < kEntries; ++i) {
    const std::string name = "Бенч.Другой." + std::to_string(i);
    replacements->Put(
        name,
        Ref<IInterface>(Ref<IComponentReplacement>(MakeRef<TBenchReplacement>(name + ".Замена"))));
    Ref<IList> list = MakeRef<TArrayList>();
    list->Add(Ref<IInterface>(Ref<IComponentDef>(MakeRef<TComponentExtensionDefImpl>())));
    extensions->Put(name + ".Расширение", Ref<IInterface>(list));
  }
  return Ref<IComponentCustomization>(
      MakeRef<TComponentReplacementAndCustomization>(replacements, extensions));
}

// A null hook gives the baseline round. The factory is left without a hook on return, so the next
// round starts from the same state.
double Create(const Ref<IComponentCustomization>& hook) {
  auto root = Uglobalvars::ObjectFactory();
  Supports<IComponentCustomizationSupport>(root)->SetComponentCustomization(hook);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCreations; ++i) benchmark::DoNotOptimize(root->CreateObject(kName));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  Supports<IComponentCustomizationSupport>(root)->SetComponentCustomization(nullptr);
  return took.count();
}

void BM_CreationsWithHook(benchmark::State& state) {
  Uglobalvars::ObjectFactory()->RegisterClass(kName, TBenchComponent::StaticClass());
  Ref<IComponentCustomization> hook = MakeHook();
  double with = 0, without = 0;
  // The library's reported time covers both rounds, 200,000 creations per iteration; only the
  // ratio tells them apart.
  for (auto _ : state) {
    without += Create(nullptr);
    with += Create(hook);
  }
  // Both sums cover the same number of creations, so they divide directly: 0.33 s against 0.30 s
  // gives 1.1.
  state.counters["ratio"] = with / without;
  std::printf("creations with the hook / without: %.3f\n", with / without);
}
BENCHMARK(BM_CreationsWithHook)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
