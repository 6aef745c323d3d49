// The input-form filter of 1,000 header records whose detail "Строки" has its own detail "Суммы"
// (the filtered one, two levels down): the registered header filter, which opens each header
// alone and its details under the condition, against one select of the headers with EXISTS over
// the same condition and bound value. The link columns are indexed on both sides (a line's
// header and a sum's line lie in the same column of LayerData: one index over the layer and that
// column), as the tables of a real form would be. Both in the same run; the ratios of the wall and
// of the processor times are printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/support/RatioReporter.h"
#include "host/HostSession.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "params/BudgetClsFilter.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/host/Variables.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

constexpr int kHeaders = 1000;
constexpr const char* kHeaderAlias = "Бенч.Форма.Заголовок";
constexpr const char* kLinesAlias = "Бенч.Форма.Строки";
constexpr const char* kSumsAlias = "Бенч.Форма.Суммы";
//! Every fourth header has a sum of this code.
constexpr int kCode = 4242;

struct TSetup {
  std::unique_ptr<TTestDatabase> Database;
  Ref<TQueryManager> Db;
  Uhostsession::THost Host;
  std::string Exists;  // the baseline's select
  TSqlParams Bound;
  int Left = 0;  // the headers the condition leaves
};

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    s.Db = s.Database->Connect();
    TMetadataBuilder b(*s.Db);
    auto layer = [&](const char* alias) {
      const int id = b.AddLayer(alias, alias);
      b.AddField(id, FieldSpec("ID", "ID", 1, 0));
      b.AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
      return id;
    };
    const int sums = layer(kSumsAlias);
    b.AddField(sums, FieldSpec("Строка", "INTFIELD00", 1, 2));
    b.AddField(sums, FieldSpec("КБК", "INTFIELD01", 1, 2));
    const int lines = layer(kLinesAlias);
    b.AddField(lines, FieldSpec("Заголовок", "INTFIELD00", 1, 2));
    b.AddDetailField(lines, "Суммы", kSumsAlias, "Строка=ID", 2);
    const int headers = layer(kHeaderAlias);
    b.AddField(headers, FieldSpec("Код", "STRFIELD00", 3, 1));
    b.AddDetailField(headers, "Строки", kLinesAlias, "Заголовок=ID", 2);
    const int replacements = b.AddSystemLayer(Ubudgetclsfilter::kReplacementsAlias, "Замены");
    b.AddField(replacements, FieldSpec("ID", "ID", 1, 0));
    b.AddField(replacements, FieldSpec("LayerRef", "LayerRef", 1, 0));
    b.AddField(replacements, FieldSpec("АлиасСлоя", "STRFIELD00", 3, 2));
    b.AddField(replacements, FieldSpec("ИмяПоля", "STRFIELD01", 3, 2));
    b.AddField(replacements, FieldSpec("ИмяПоляЗам", "STRFIELD02", 3, 2));
    b.AddField(replacements, FieldSpec("Контекст", "STRFIELD03", 3, 2));
    s.Db->StartTransaction();
    for (int h = 0; h < kHeaders; ++h) {
      const int header = b.AddRow(headers, {{"STRFIELD00", Variant(std::to_string(h))}});
      for (int l = 0; l < 2; ++l) {
        const int line = b.AddRow(lines, {{"INTFIELD00", Variant(header)}});
        const int code = (h % 4 == 0 && l == 1) ? kCode : 100 + l;
        b.AddRow(sums, {{"INTFIELD00", Variant(line)}, {"INTFIELD01", Variant(code)}});
      }
    }
    s.Db->EndTransaction(true);
    s.Db->ExecQuery("create index BenchFormLinks on LayerData (LayerRef, INTFIELD00)");
    s.Left = kHeaders / 4;
    s.Host = Uhostsession::Start(s.Db, s.Database->Folder() + "/settings.ini");
    s.Exists =
        "select count(*) from LayerData h where h.LayerRef = @H and exists (select 1 from "
        "LayerData l join LayerData m on m.LayerRef = @M and m.INTFIELD00 = l.ID and "
        "m.INTFIELD01 = @K where l.LayerRef = @L and l.INTFIELD00 = h.ID)";
    s.Bound.SetParam("H", Variant(headers));
    s.Bound.SetParam("L", Variant(lines));
    s.Bound.SetParam("M", Variant(sums));
    s.Bound.SetParam("K", Variant(kCode));
    return s;
  }();
  return setup;
}

void BM_HeaderFilter(benchmark::State& state) {
  TSetup& s = Setup();
  for (auto _ : state) {
    state.PauseTiming();
    Ref<ILayer> made = s.Host.Manager->CreateLayer(Variant(kHeaderAlias));
    auto* header = dynamic_cast<TLayer*>(made.get());
    if (header->GetData()->FieldCount() == 0) header->Customize(1);
    header->Open(Ref<IInterface>(Ref<IVariables>(MakeRef<TVariables>())), false);
    Ref<IVariables> context = header->GetContextParams();
    context->SetValue(Ubudgetclsfilter::kFilterVar, Variant(1));
    context->SetValue(Ubudgetclsfilter::kPathVar, Variant("Строки.Суммы"));
    context->SetValue("$BudgetClsField.КБК", Variant(kCode));
    state.ResumeTiming();
    Ucontrollersitf::CreateController(TDoBudgetClsParamController::RegisteredName)
        ->Perform(TParamValues::Create({{"Слой", Variant(Ref<IInterface>(made))}}));
    if (header->GetData()->RecordCount() != s.Left) state.SkipWithError("wrong header count");
    state.PauseTiming();
    made->Finalize();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_HeaderFilter)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Baseline_ExistsSelect(benchmark::State& state) {
  TSetup& s = Setup();
  for (auto _ : state) {
    Ref<TStaticSet> count = s.Db->OpenQuery(s.Exists, s.Bound);
    if (count->Fields(0)->AsInteger() != s.Left) state.SkipWithError("wrong header count");
  }
}
BENCHMARK(BM_Baseline_ExistsSelect)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup();  // the rows and the host are made before anything is timed
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto a = reporter.times.find("BM_HeaderFilter/iterations:3");
  auto b = reporter.times.find("BM_Baseline_ExistsSelect/iterations:3");
  if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
    std::printf(
        "%d headers, details two deep: header filter / one select with EXISTS = %.2f "
        "(aim: within 1.2)\n",
        kHeaders, a->second / b->second);
  // The processor times of the running thread (the embedded engine works in it): on a loaded
  // machine the wall times count the waits for a processor, on either side by chance.
  auto ca = reporter.cpuTimes.find("BM_HeaderFilter/iterations:3");
  auto cb = reporter.cpuTimes.find("BM_Baseline_ExistsSelect/iterations:3");
  if (ca != reporter.cpuTimes.end() && cb != reporter.cpuTimes.end() && cb->second > 0)
    std::printf("processor time: header filter / one select with EXISTS = %.2f (aim: within 1.2)\n",
                ca->second / cb->second);
  benchmark::Shutdown();
  return 0;
}
