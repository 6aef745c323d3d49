// 100,000 reads of an entity's attribute by a script through the script-library bridge
// ("e.Атрибут['Сумма']": name bound to CoreBase's declaration, a call context, CallMember of the
// library) against the same reads through a direct pybind11 binding of the entity made for this
// benchmark ("d.get('Сумма')"), both in the same interpreter.
#include <benchmark/benchmark.h>
#include <pybind11/embed.h>

#include <chrono>
#include <cstdio>

#include "com-face/LayersMan.h"
#include "layer-model/LayerEntityList.h"
#include "layer-model/RecordAdapter.h"
#include "platform/dataset/Field.h"
#include "platform/host/ScriptExecutor.h"

namespace py = pybind11;

namespace {

constexpr int kReads = 100000;

//! The entity both scripts read: one record with "Сумма".
Ref<TRecordAdapter>& Entity() {
  static Ref<TRecordAdapter> entity = [] {
    Ref<TStaticSet> data = MakeRef<TStaticSet>();
    data->CreateField("Сумма", ftFloat);
    data->Open();
    data->Append();
    data->FieldByName("Сумма")->SetAsFloat(1.5);
    data->Post();
    return MakeRef<TRecordAdapter>(data);
  }();
  return entity;
}

//! The baseline's face of the entity: a method straight over IEntity.
struct TDirectEntity {
  Ref<IEntity> entity;
};

}  // namespace

PYBIND11_EMBEDDED_MODULE(direct_entity, m) {
  py::class_<TDirectEntity>(m, "Entity").def("get", [](TDirectEntity& self, const std::string& n) {
    Variant value;
    self.entity->GetFieldValue(n, value);
    return py::float_(value.AsDouble());
  });
  m.def("entity", [] { return TDirectEntity{Ref<IEntity>(Entity())}; });
}

namespace {

double Seconds(const std::string& text) {
  Variant args = Variant::ArrayOf(
      {Variant(0), Variant(Ref<IInterface>(static_cast<IEntity*>(Entity().get())))});
  const auto start = std::chrono::steady_clock::now();
  Variant result = Uscriptengine::RunText(text, "<бенчмарк>", args, armNormal, "", nullptr);
  const auto stop = std::chrono::steady_clock::now();
  if (result.AsDouble() != 1.5 * kReads) std::fprintf(stderr, "wrong sum\n");
  return std::chrono::duration<double>(stop - start).count();
}

const std::string kBridge =
    "e = args[1]\n"
    "s = 0.0\n"
    "for i in range(" +
    std::to_string(kReads) +
    "):\n"
    "    s += e.Атрибут['Сумма']\n"
    "result = s\n";
const std::string kDirect =
    "import direct_entity\n"
    "d = direct_entity.entity()\n"
    "s = 0.0\n"
    "for i in range(" +
    std::to_string(kReads) +
    "):\n"
    "    s += d.get('Сумма')\n"
    "result = s\n";

double bridgeSeconds = 0, directSeconds = 0;
int bridgeRuns = 0, directRuns = 0;

void BM_AttributeThroughTheBridge(benchmark::State& state) {
  for (auto _ : state) {
    bridgeSeconds += Seconds(kBridge);
    ++bridgeRuns;
  }
  state.SetItemsProcessed(state.iterations() * kReads);
}

void BM_AttributeThroughADirectBinding(benchmark::State& state) {
  for (auto _ : state) {
    directSeconds += Seconds(kDirect);
    ++directRuns;
  }
  state.SetItemsProcessed(state.iterations() * kReads);
}

BENCHMARK(BM_AttributeThroughTheBridge)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AttributeThroughADirectBinding)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // CoreBase from the server's own registration; the libraries and the interpreter are made
  // before anything is timed.
  Ulayersman::RegisterComServer();
  Uscriptengine::SetLibraryNames({"CoreBase"});
  Seconds(kBridge);
  Seconds(kDirect);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (bridgeRuns && directRuns) {
    const double ratio = (bridgeSeconds / bridgeRuns) / (directSeconds / directRuns);
    std::printf(
        "%d reads of \"Атрибут\": through the script libraries / a direct pybind11 binding = "
        "%.2f (aim: at most 3.00)\n",
        kReads, ratio);
  }
  return 0;
}
