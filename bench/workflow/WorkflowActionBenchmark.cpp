// An action over 2,000 documents of a Firebird layer: "Отправить" of the demo scheme moves every
// budget line from Черновик to На рассмотрении through `MakeMultiple` (choice of a jump per
// document, the command checks, the events around every move), with three check handlers on the
// action's command check. Against a hand-written loop that writes the same state code into the
// same data set, row by row (edit, set, post), calling the same three checks as plain callbacks.
// Both start from the same states; the states they leave are compared.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "bench/support/ThreadClock.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/sql/Database.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"
#include "workflow/StateWorkflow.h"
#include "workflow/StatefulDocuments.h"
#include "workflow/TypedList.h"

namespace {

constexpr int kDocuments = 2000;

//! One check: reads the document's state (what a real check does first) and counts it.
long checks = 0;
bool Check(int code) {
  checks += code > 0;
  return true;
}

struct TSetup {
  Ref<TQueryManager> Db;
  Ref<ILayer> Layer;
  Ref<IStateWorkflow> Workflow;
  Ref<IList> Documents;
  int Draft = 0, Review = 0;
};

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    Udatabase::WriteDemoMetadata(SharedTestDatabase().Path());
    s.Db = SharedTestDatabase().Connect();
    static Ref<IInterface> project = Ref<IInterface>(MakeRef<TTestProject>(s.Db));
    TLayersManager* manager = GetLayersManager(project);
    s.Workflow = Ustatefuldocuments::GetWorkflow("Демо.Согласование");
    s.Draft = Supports<IState>(s.Workflow->GetStates()->Get(0))->GetCode();
    s.Review = Supports<IState>(s.Workflow->GetStates()->Get(1))->GetCode();
    TMetadataBuilder builder(*s.Db);
    const int layer = builder.AddLayer("Тест.Скорость.Документы", "Документы");
    builder.AddField(layer, FieldSpec("ID", "ID", 1, 0));
    builder.AddField(layer, FieldSpec("Имя", "STRFIELD00", 3, 2));
    for (int i = 0; i < kDocuments; ++i)
      builder.AddRow(layer, {{"STRFIELD00", Variant("строка " + std::to_string(i))},
                             {"DocStateRef", Variant(s.Draft)}});
    s.Layer = manager->CreateLayer(Variant("Тест.Скорость.Документы"));
    dynamic_cast<TLayer&>(*s.Layer).Open(nullptr, false);
    s.Documents = Ustatefuldocuments::CreateLayerStatefulDocuments(s.Layer, s.Workflow);
    // The three checks, as handlers of the action's command check over its contexts.
    Ref<IConnectionPoints> action =
        Supports<IConnectionPoints>(s.Workflow->GetActionByName("Отправить"));
    for (int i = 0; i < 3; ++i)
      action->ConnectController(
          "ПроверкаНаКомандуДействия",
          Ref<IController>(MakeRef<TFunctionController>([](const Ref<IParamValues>& p) {
            // Read as the system's own check handlers read them.
            const TItemsAs<IStateDocContext> contexts(p->Get_AsItf<IList>("Документы"));
            for (int k = 0; k < contexts.Size(); ++k) {
              Ref<IStateDocContext> context = contexts.At(k);
              if (!Check(context->GetDocument()->GetStateCode()))
                context->AddError("нельзя", false, 0);
            }
          })));
    return s;
  }();
  return setup;
}

//! Every row back to its stored Черновик (not timed), as a user's cancel of the layer's changes
//! does: each pass starts as an action does after the layer was opened, saved or cancelled, with
//! unchanged rows and the layer's journal of moves empty (a save or a cancel empties it). Both
//! sides then change rows that were not changed before.
void Reset(TSetup& s) {
  dynamic_cast<TLayer&>(*s.Layer).Cancel();
}

//! How many rows are in review.
int InReview(TSetup& s) {
  TStaticSet& data = *s.Layer->GetData();
  TField* state = data.FieldByName("DocStateRef");
  int count = 0;
  for (data.First(); !data.Eof(); data.Next()) count += state->AsInteger() == s.Review;
  return count;
}

double actionSeconds = 0, plainSeconds = 0;
double actionCpu = 0, plainCpu = 0;               // the thread's processor time
std::vector<double> actionPassCpu, plainPassCpu;  // per pass: the first against the later ones
int actionRuns = 0, plainRuns = 0;
int actionMoved = -1, plainMoved = -2;

void BM_MakeMultiple(benchmark::State& state) {
  TSetup& s = Setup();
  for (auto _ : state) {
    state.PauseTiming();
    Reset(s);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const double cpu = ThreadCpuSeconds();
    s.Workflow->MakeActionMultiple(s.Documents, "Отправить");
    actionPassCpu.push_back(ThreadCpuSeconds() - cpu);
    actionCpu += actionPassCpu.back();
    actionSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++actionRuns;
  }
  actionMoved = InReview(s);
  state.SetItemsProcessed(state.iterations() * kDocuments);
}

void BM_PlainLoop(benchmark::State& state) {
  TSetup& s = Setup();
  const std::vector<std::function<bool(int)>> callbacks(3, &Check);
  for (auto _ : state) {
    state.PauseTiming();
    Reset(s);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const double cpu = ThreadCpuSeconds();
    TStaticSet& data = *s.Layer->GetData();
    TField* field = data.FieldByName("DocStateRef");
    for (data.First(); !data.Eof(); data.Next()) {
      bool go = true;
      for (const auto& callback : callbacks) go = callback(field->AsInteger()) && go;
      if (!go || field->AsInteger() != s.Draft) continue;
      data.Edit();
      field->SetValue(Variant(s.Review));
      data.Post();
    }
    plainPassCpu.push_back(ThreadCpuSeconds() - cpu);
    plainCpu += plainPassCpu.back();
    plainSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++plainRuns;
  }
  plainMoved = InReview(s);
  state.SetItemsProcessed(state.iterations() * kDocuments);
}

BENCHMARK(BM_MakeMultiple)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TSetup& s = Setup();
  // One action before the timed passes, not timed: a process's first action takes its memory
  // fresh from the system (page faults: here about 5 ms of system time, as much as the action
  // itself), which a running program has paid for with its earlier work. It warms nothing else
  // the passes use: each pass starts after a cancel (rows unchanged, the journal of moves
  // empty), and the documents share their look-ups with the documents made with them.
  s.Workflow->MakeActionMultiple(s.Documents, "Отправить");
  Reset(s);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (actionRuns && plainRuns) {
    if (actionMoved != kDocuments || plainMoved != kDocuments) {
      std::fprintf(stderr, "the two sides moved %d and %d of %d documents\n", actionMoved,
                   plainMoved, kDocuments);
      return 1;
    }
    const double ratio = (actionSeconds / actionRuns) / (plainSeconds / plainRuns);
    std::printf(
        "an action over %d documents of a Firebird layer with 3 checks: MakeMultiple / plain "
        "loop = %.2f (aim: at most 3.00); in processor time %.2f\n",
        kDocuments, ratio, actionCpu / plainCpu * plainRuns / actionRuns);
    // The first pass against the later ones, in processor time.
    auto passes = [](const char* side, const std::vector<double>& cpu) {
      double later = 0;
      for (size_t i = 1; i < cpu.size(); ++i) later += cpu[i];
      std::printf("%s: first pass %.2f ms, later passes %.2f ms each (processor time)\n", side,
                  cpu.front() * 1e3, cpu.size() > 1 ? later / (cpu.size() - 1) * 1e3 : 0.0);
    };
    passes("MakeMultiple", actionPassCpu);
    passes("plain loop", plainPassCpu);
  }
  return 0;
}
