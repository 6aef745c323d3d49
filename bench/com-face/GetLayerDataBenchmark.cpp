// GetLayerData of the layers-manager facade over 50,000 rows (a late-bound call: the layer is
// made, opened and its rows copied into the data set the host is handed) against opening the
// same layer directly through the layers manager.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "com-face/LayersMan.h"
#include "com-face/LayersTypeLibrary.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/manager/ProjectQueryManager.h"
#include "platform/com/ClassFactory.h"
#include "platform/host/HostProject.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

// Times two ways of getting the same rows and prints how many times longer the late-bound one
// takes. Both benchmarks work on the one database, project and layers manager that Setup() builds
// on its first call and keeps in a static. Each iteration times its own call, checks the row count
// once the clock has stopped, and adds to the totals below, from which main works out the ratio.
constexpr int kRows = 50000;
const char* const kAlias = "Тест.Производительность.Данные";

// Members are destroyed in reverse order, so the facade and the project go before the query
// manager, and the database goes last. Manager is a plain pointer, held through the explicit
// AddRef in Setup().
struct TSetup {
  std::unique_ptr<TTestDatabase> Database;
  Ref<TQueryManager> QueryManager;
  Ref<THostProject> Project;
  TLayersManager* Manager = nullptr;
  Ref<IDispatch> Facade;
};

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    s.QueryManager = s.Database->Connect();
    TMetadataBuilder builder(*s.QueryManager);
    const int layer = builder.AddLayer(kAlias, "Данные");
    builder.AddField(layer, FieldSpec("ID", "ID", 1, 0));
    builder.AddField(layer, FieldSpec("Наименование", "STRFIELD00", 3, 2));
    builder.AddField(layer, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
    builder.AddField(layer, FieldSpec("Вид", "INTFIELD00", 1, 2));
    TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
    TFbTransaction t = a.StartTransaction();
    // The server runs the whole loop as one statement, with i from 0 to 49999. For i = 10 the row
    // holds 'Строка 10', 15.0 and 3 (10 mod 7), and LayerRef ties it to the layer described above.
    a.ExecuteImmediate(
        t, "execute block as declare i integer = 0; begin while (i < " + std::to_string(kRows) +
               ") do begin insert into LayerData (ID, LayerRef, STRFIELD00, FLOATFIELD00, "
               "INTFIELD00) values (gen_id(G_Shared, 1), " +
               std::to_string(layer) +
               ", 'Строка ' || :i, :i * 1.5, mod(:i, 7)); i = i + 1; end end");
    // The rows are written through an attachment of their own, so other connections see them only
    // after this commit.
    t.Commit();
    a.Detach();
    s.Project = MakeRef<THostProject>();
    s.Project->SetQueryManager(Ref<IInterface>(MakeRef<TProjectQueryManager>(s.QueryManager)));
    s.Manager = GetLayersManager(Ref<IInterface>(s.Project));
    s.Manager->AddRef();
    Ulayersman::RegisterComServer();
    s.Facade = Supports<IDispatch>(Ucomobj::CreateComObject(Ulayerstlb::CLSID_LayersMan));
    // The facade gets its project before paInit runs, and it is the same project the direct
    // benchmark's manager was obtained for.
    Ref<IProjectItem> item = Supports<IProjectItem>(s.Facade);
    item->Set_Project(Ref<IInterface>(s.Project));
    Variant result;
    item->ExecAction(paInit, Variant(0), result);
    return s;
  }();
  return setup;
}

double facadeSeconds = 0, directSeconds = 0;
int facadeRuns = 0, directRuns = 0;

void BM_GetLayerData(benchmark::State& state) {
  TSetup& s = Setup();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Ref<IDispatch> rows = Ucomobj::VarToDispatch(
        Ucomobj::CallMethod(s.Facade, "GetLayerData", {Variant(kAlias), Variant()}));
    const auto stop = std::chrono::steady_clock::now();
    // The count is read after the second clock reading, so it stays out of the printed ratio,
    // though the library's own time per iteration includes it.
    if (Ucomobj::GetProperty(rows, "RecordCount").AsInteger() != kRows)
      state.SkipWithError("wrong number of rows");
    facadeSeconds += std::chrono::duration<double>(stop - start).count();
    ++facadeRuns;
  }
  // Five iterations of 50,000 rows count as 250,000 items.
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_OpenLayerDirectly(benchmark::State& state) {
  TSetup& s = Setup();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Ref<TLayer> layer(dynamic_cast<TLayer*>(s.Manager->CreateLayer(Variant(kAlias)).get()));
    layer->Open(nullptr, false);
    const auto stop = std::chrono::steady_clock::now();
    if (layer->GetData()->RecordCount() != kRows) state.SkipWithError("wrong number of rows");
    directSeconds += std::chrono::duration<double>(stop - start).count();
    ++directRuns;
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_GetLayerData)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenLayerDirectly)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize takes out the flags it knows; anything left over ends the program before the
  // database is built.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup();  // the rows are made before anything is timed
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A benchmark filter can leave one side without runs, and its average would then divide by zero.
  // With 0.60 s over 5 facade runs and 0.50 s over 5 direct runs the ratio is 0.12 / 0.10 = 1.20.
  if (facadeRuns && directRuns) {
    const double ratio = (facadeSeconds / facadeRuns) / (directSeconds / directRuns);
    std::printf(
        "%d rows: GetLayerData through the facade / opening the layer directly = %.2f (aim: at "
        "most 1.50)\n",
        kRows, ratio);
  }
  return 0;
}
