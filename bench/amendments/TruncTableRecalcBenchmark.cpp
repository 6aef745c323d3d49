// The amendments table's full recalculation of its running sums (RecalcAllCalcSumms2) over 20,000
// rows, 3 sum fields and 30 operations in 5 requests of the demo register, against a hand-written
// loop doing the same reads and writes on the same data set through its columns (no events, the
// columns resolved once, the same rounding to kopecks). The table is prepared and its rows put in
// memory once, before anything is timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "amendments/ModificationModel.h"
#include "amendments/tables/TruncTable.h"
#include "amendments/tables/TruncTableOperations.h"
#include "host/tests/StartedDemoHost.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/MoneyRounding.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Relation.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/host/Variables.h"

namespace {

constexpr int kRows = 20000;
constexpr int kRequests = 5;
// Setup creates this many operations per request, and the hand-written loop divides by it to see
// where a request ends, so both depend on this one value: 5 requests of 6 make 30 operations.
constexpr int kOperationsPerRequest = 6;
constexpr const char* kAlias = "Демо.Поправки.Расходы";
// The same three names as in kSumFields below, in the comma-separated form that the controller and
// the recalculation take; a change in one list must be made in the other.
constexpr const char* kSums = "Сумма,Сумма1,Сумма2";
const std::vector<std::string> kSumFields = {"Сумма", "Сумма1", "Сумма2"};

// The layers shared by both benchmarks; the references held here keep them alive between runs.
struct TSetup {
  Ref<ILayer> Requests, Table, Bindings;
};

Ref<ILayer> OpenEmptyLayer(const std::string& alias) {
  Ref<ILayer> layer = GetLayersManager()->CreateLayer(Variant(alias));
  layer->OpenEmpty();
  return layer;
}

// The static local runs the lambda on the first call and returns the same object afterwards, so
// both benchmarks work on the same rows.
TSetup& Setup() {
  static TSetup setup = [] {
    StartedDemoHost();
    // Five requests of six operations each, additive and percent in turn.
    Ref<ILayer> requests = OpenEmptyLayer(Umodificationmodel::kRequestsAlias);
    Ref<ILayer> operations = OpenEmptyLayer(Umodificationmodel::kOperationsAlias);
    TStaticSet& r = *requests->GetData();
    TStaticSet& o = *operations->GetData();
    for (int q = 1; q <= kRequests; ++q) {
      r.Append();
      // Requests get the identifiers 9001 to 9005. The hand-written loop builds the title column
      // names from the same 9000 + q, so the two must stay in step.
      r.FieldByName("ИД")->SetAsInteger(9000 + q);
      r.FieldByName("Номер")->SetAsInteger(q);
      r.FieldByName("Поправка_ИД")->SetAsInteger(900);
      r.FieldByName("Приоритет")->SetAsInteger(1);
      r.Post();
      for (int j = 1; j <= kOperationsPerRequest; ++j) {
        o.Append();
        // Unique while a request has fewer than 100 operations: request 2, operation 3 gives
        // 90203.
        o.FieldByName("ИД")->SetAsInteger(90000 + q * 100 + j);
        o.FieldByName("Заявка_ИД")->SetAsInteger(9000 + q);
        o.FieldByName("НомерОперации")->SetAsInteger(j);
        // Operations 1, 3 and 5 get type 2 and operations 2, 4 and 6 get type 1, three of each per
        // request.
        o.FieldByName("ТипОперации")->SetAsInteger(j % 2 ? 2 : 1);
        o.FieldByName("Слой_Алиас")->SetAsString(kAlias);
        o.FieldByName("ИмяОперации")->SetAsString("Операция " + std::to_string(j));
        o.Post();
      }
    }
    // Both layers are saved before OpenRequests is called below with 900, the amendment value
    // given to each request above.
    requests->Save(false);
    operations->Save(false);
    TSetup s;
    Ref<IVariables> vars = CoVariables::Create();
    vars->SetValue("$Layer.Поправка_ИД", Variant(900));
    s.Requests = Umodificationmodel::OpenRequests(vars);
    s.Requests->GetCustomizer()->SetEditable(true);
    s.Table = GetLayersManager()->CreateLayer(Variant(std::string(kAlias)));
    dynamic_cast<TLayer&>(*s.Table).Open(nullptr);
    s.Bindings = GetLayersManager()->CreateLayer(Variant(std::string(Utrunctable::kBindingsAlias)));
    s.Bindings->Open(nullptr, false);
    // The preparation comes before the columns are looked up: the code below expects the table to
    // have its operation columns by then.
    Ucontrollersitf::CreateController(TPrepareTruncTable::RegisteredName)
        ->Perform(TParamValues::Create({{"Поправки", Ref<IInterface>(s.Requests)},
                                        {"Таблица", Ref<IInterface>(s.Table)},
                                        {"ПолеСуммы", Variant(kSums)},
                                        {"ПоляСумм", Variant(kSums)}}));
    // 20,000 rows in memory: sums and every operation's values (a percent about 100).
    TStaticSet& data = *s.Table->GetData();
    // values and percent run in parallel: entry k of both describes the same operation column.
    std::vector<const TSector*> sums, values;
    std::vector<bool> percent;
    ILayerFieldsDescription& fields = *s.Table->GetDescription()->GetFieldsDescription();
    for (fields.First(); !fields.Eof(); fields.Next()) {
      const std::string name = fields.FieldName();
      // Picks the columns that hold operation values; running sum columns start with _op_sum and
      // do not contain this mark.
      if (name.find("_opd_") == std::string::npos) continue;
      values.push_back(data.FieldByName(name)->Sector());
      percent.push_back(fields.FieldType() == 2);
    }
    for (const std::string& sum : kSumFields) sums.push_back(data.FieldByName(sum)->Sector());
    for (int row = 0; row < kRows; ++row) {
      TRecordBuffer record = data.AppendRecordRaw();
      // The remainder is taken first, so sums run from 1000 at row 0 to 2245 at row 996 and start
      // again at 1000 at row 997.
      for (const TSector* sum : sums) sum->SetBufFloat(record, 1000 + row % 997 * 1.25);
      // Percent values stay between 99.5 and 101, so thirty steps neither blow the sum up nor
      // shrink it to nothing: row 3, column 5 gives 8 % 7 * 0.25 + 99.5 = 99.75. Additive values
      // depend on the column alone.
      for (size_t k = 0; k < values.size(); ++k)
        values[k]->SetBufFloat(record, percent[k] ? 99.5 + (row + k) % 7 * 0.25 : 10.5 + k);
    }
    data.EndAppendRaw();
    return s;
  }();
  return setup;
}

// Totals over the runs of each benchmark, kept outside the functions because main divides one
// average by the other.
double recalcSeconds = 0, loopSeconds = 0;
int recalcRuns = 0, loopRuns = 0;

void BM_RecalcAllCalcSumms2(benchmark::State& state) {
  TSetup& s = Setup();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Utrunctable::RecalcAllCalcSumms2(kSums, s.Table, s.Requests, s.Bindings);
    recalcSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++recalcRuns;
  }
}

// Resolves the columns, then walks the rows once, carrying each running sum from step to step. It
// reads the sums and operation values and writes other columns, so each iteration repeats the same
// work.
void BM_HandWrittenLoop(benchmark::State& state) {
  TSetup& s = Setup();
  TStaticSet& data = *s.Table->GetData();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The columns resolved once, in table order, from the description.
    struct TStep {
      const TSector* Data;
      const TSector* Running;
      bool Percent;
    };
    // One entry per sum field: the column the chain starts from, and its steps in the order they
    // apply.
    std::vector<std::pair<const TSector*, std::vector<TStep>>> chains;
    std::vector<std::vector<const TSector*>> titleColumns;
    ILayerFieldsDescription& fields = *s.Table->GetDescription()->GetFieldsDescription();
    for (const std::string& sum : kSumFields) {
      std::vector<std::pair<int, TStep>> steps;
      for (fields.First(); !fields.Eof(); fields.Next()) {
        const std::string name = fields.FieldName();
        // True when the name does not begin with the sum's own prefix. The underscore right after
        // the sum keeps the columns of Сумма1 out of the chain of Сумма.
        if (name.rfind(sum + "_opd_", 0) != 0) continue;
        // The 5 is the length of "_opd_": Сумма1_opd_X becomes _op_sumСумма1_X.
        const std::string running = "_op_sum" + sum + "_" + name.substr(sum.size() + 5);
        steps.push_back({fields.FieldPosition(),
                         {data.FieldByName(name)->Sector(), data.FieldByName(running)->Sector(),
                          fields.FieldType() == 2}});
      }
      // Order changes the result because a percent applies to the sum reached so far: 100 plus 10,
      // then 50 percent, gives 55, but the percent first gives 60.
      std::sort(steps.begin(), steps.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      std::vector<TStep> chain;
      for (const auto& step : steps) chain.push_back(step.second);
      chains.emplace_back(data.FieldByName(sum)->Sector(), std::move(chain));
      // The requests' sum titles, where the data set holds them: each request's change.
      std::vector<const TSector*> titles;
      // A title column that the data set does not have is not added, so the list can be shorter
      // than the number of requests.
      for (int q = 1; q <= kRequests; ++q)
        if (TField* title = data.FindField("_oper_title" + sum + "_" + std::to_string(9000 + q)))
          titles.push_back(title->Sector());
      titleColumns.push_back(std::move(titles));
    }
    for (TRecordBuffer record : data.RecordsInRange()) {
      for (size_t c = 0; c < chains.size(); ++c) {
        const auto& [sum, chain] = chains[c];
        // previous is the running sum after the last step; before is its value when the current
        // request began.
        double previous = sum->GetBufFloat(record), before = previous;
        for (size_t k = 0; k < chain.size(); ++k) {
          const TStep& step = chain[k];
          // An empty value leaves the sum unchanged for both kinds of step. Without the test an
          // empty percent would count as 0 and wipe the sum out.
          const bool empty = step.Data->BufIsNull(record);
          const double value = empty ? 0 : step.Data->GetBufFloat(record);
          // The rounded result is both stored and carried on, so the next step starts from whole
          // kopecks: 1000 at 99.5 percent gives 995, and adding 10.5 then gives 1005.5.
          previous = Umoney::RoundMoney(step.Percent && !empty ? value * previous / 100
                                                               : previous + value);
          step.Running->SetBufFloat(record, previous);
          // Steps 0 to 5 belong to request 0 and steps 6 to 11 to request 1. At step 5 the request
          // is complete, so its title gets the sum's change since the request began; the size
          // check passes over requests without a title column.
          const size_t request = k / kOperationsPerRequest;
          if ((k + 1) % kOperationsPerRequest == 0 && request < titleColumns[c].size()) {
            titleColumns[c][request]->SetBufFloat(record, Umoney::RoundMoney(previous - before));
            before = previous;
          }
        }
      }
    }
    // The measured time includes resolving the columns as well as the pass over the rows.
    loopSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++loopRuns;
  }
}

BENCHMARK(BM_RecalcAllCalcSumms2)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HandWrittenLoop)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup();  // the register, the prepared table and its rows are made before anything is timed
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A benchmark filter can leave one of the two out; the ratio is then skipped, which also avoids
  // a division by zero runs.
  if (recalcRuns && loopRuns)
    std::printf(
        "running sums of %d rows x 3 sum fields x %d operations in %d requests: "
        "RecalcAllCalcSumms2 / hand-written loop = %.2f (aim: at most 1.50)\n",
        kRows, kRequests * kOperationsPerRequest, kRequests,
        (recalcSeconds / recalcRuns) / (loopSeconds / loopRuns));
  return 0;
}
