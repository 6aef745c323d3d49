// Opening a layer of 100,000 rows restricted by the result of a filter-parameter collection of
// three conditions (a name containing a text, a kind in a list of three, a number not below a
// bound), made by the registered result controllers and turned into the layer's filter, against
// the raw client library sending the select the layer sends with the same bound values and
// copying its rows. Both in the same run; the ratio is printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/layer-open/LayerOpenFixture.h"
#include "bench/support/RatioReporter.h"
#include "host/HostSession.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "params/ConstraintParams.h"
#include "params/ParamInitControllers.h"
#include "params/ParamResultControllers.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/events/EventedObject.h"
#include "platform/host/Variables.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

constexpr int kRows = 100000;

// Rows is measured once in Setup, and both benchmarks check their own counts against it, so
// neither can be timed on a different result unnoticed.
struct TSetup {
  std::unique_ptr<TTestDatabase> Database;
  Uhostsession::THost Host;
  Ref<TLayer> Layer;
  Ref<TConstraintParams> Collection;
  int LayerId = 0;
  std::string Select;          // the select the layer sends
  std::vector<Variant> Bound;  // its values, in the order of its markers
  int Rows = 0;                // the rows the restriction leaves
};

// Creates a named parameter and connects the result controller whose registered name ends in the
// given suffix. The caller sets the value and operator afterwards on the returned reference, which
// is the object the collection holds.
Ref<IParamDescription> Param(TConstraintParams& collection, const std::string& name,
                             const char* result) {
  auto param = MakeRef<TParamDescription>();
  param->SetName(name);
  Ref<IParamDescription> itf(param.get());
  Supports<IConnectionPoints>(itf)->ConnectController(
      Uconstraintparams::kGetResult,
      Ucontrollersitf::CreateController(std::string("Платформа.ПараметрыОграничений.Параметр.") +
                                        result));
  collection.AddParam(itf);
  return itf;
}

// Besides building the data, this opens the filtered layer once, untimed, to capture the select it
// sends and the number of rows it leaves. The baseline then replays that select, so both sides ask
// the server the same question.
TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    Ref<TQueryManager> db = s.Database->Connect();
    s.LayerId = layeropen::MakeLayer(*db, s.Database->Path(), kRows);
    s.Host = Uhostsession::Start(db, s.Database->Folder() + "/settings.ini");
    s.Layer = Ref<TLayer>(
        dynamic_cast<TLayer*>(s.Host.Manager->CreateLayer(Variant(layeropen::kAlias)).get()));
    // Customizes only a layer that came from the manager without fields.
    if (s.Layer->GetData()->FieldCount() == 0) s.Layer->Customize(1);
    s.Layer->Customizer()->SetQueryManager(db);

    // The panel as a user filled it: a text with "containing", three kinds ticked, a number
    // with ">=".
    s.Collection = MakeRef<TConstraintParams>();
    Ref<IParamDescription> name =
        Param(*s.Collection, "$Layer.Наименование", "СтрокаПолучитьРезультат");
    Uparaminit::AddOperatorChild(name, Uparaminit::kStringOperators, "containing");
    name->SetValue(Variant("Строка"));
    Ref<IParamDescription> kind =
        Param(*s.Collection, "$Layer.Вид", "ПеречислениеПолучитьРезультат");
    // Each ticked kind is a child item with its own code and check state. Three of them should
    // give the three markers of the in list that is looked for below.
    for (int code : {1, 2, 3}) {
      Ref<IParamDescription> item = kind->AddChildByName("$Layer.Вид." + std::to_string(code));
      item->SetValue(Variant(code));
      item->SetCheckState(1);
    }
    Ref<IParamDescription> number = Param(*s.Collection, "$Layer.Номер", "СтрокаПолучитьРезультат");
    // The number uses the same result controller as the name; the value type and the number
    // operators set it apart. Its value is entered as text, as in a panel, while the baseline
    // binds the number 1000.
    number->SetValueType(1);
    Uparaminit::AddOperatorChild(number, Uparaminit::kNumberOperators, ">=");
    number->SetValue(Variant("1000"));

    std::vector<std::string> sent;
    // The log callback refers to the local vector, so it must be removed again before this lambda
    // returns.
    db->SetStatementLog([&](const std::string& sql) { sent.push_back(sql); });
    s.Layer->Open(Ref<IInterface>(s.Collection->GetResult()), false);
    db->SetStatementLog(nullptr);
    s.Rows = s.Layer->GetData()->RecordCount();
    // The last statement logged during the open is taken as the row select. If none was logged,
    // the empty string fails the marker check below.
    s.Select = sent.empty() ? std::string() : sent.back();
    // The markers in the layer's order: its LayerRef, then the fields in description order.
    const size_t layerRef = s.Select.find("LayerRef = ?"), text = s.Select.find("containing ?"),
                 list = s.Select.find("in (?, ?, ?)"), bound = s.Select.find(">= ?");
    // The baseline binds values by position, so a changed order of conditions would silently pair
    // them with the wrong markers. The count of six is one LayerRef, one text, three kinds and one
    // bound; anything else ends the program before a misleading ratio is printed.
    if (layerRef == std::string::npos || text == std::string::npos || list == std::string::npos ||
        bound == std::string::npos || !(layerRef < text) || !(text < list) || !(list < bound) ||
        std::count(s.Select.begin(), s.Select.end(), '?') != 6) {
      std::fprintf(stderr, "unexpected select:\n%s\n", s.Select.c_str());
      std::exit(1);
    }
    s.Bound = {Variant(s.LayerId), Variant("Строка"), Variant(1),
               Variant(2),         Variant(3),        Variant(1000)};
    // Leaves the layer closed, so that the first timed iteration doesn't have to release the rows
    // of this trial open.
    s.Layer->GetData()->Close();
    return s;
  }();
  return setup;
}

// Times the whole path from the filled collection to the loaded rows: the controller computes the
// collection's result, leaves it in the parameters, and the layer opens with it as its filter.
void BM_PanelFilteredOpen(benchmark::State& state) {
  TSetup& s = Setup();
  for (auto _ : state) {
    s.Layer->GetData()->Close();
    // Made anew for each iteration because the controller writes its Результат entry into them,
    // and that entry can be read only after Perform.
    Ref<IParamValues> params = TParamValues::Create(
        {{"ПараметрыОграничений",
          Variant(Ref<IInterface>(Ref<IConstraintParams>(s.Collection.get())))}});
    Ucontrollersitf::CreateController(TGetResultCPController::RegisteredName)->Perform(params);
    s.Layer->Open(params->Get_Value("Результат").AsInterface(), false);
    if (s.Layer->GetData()->RecordCount() != s.Rows) state.SkipWithError("wrong row count");
  }
}
// The fixed iteration count becomes part of the reported name. Main looks the times up with the
// suffix /iterations:5, so the two must change together.
BENCHMARK(BM_PanelFilteredOpen)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Baseline_RawClientSelect(benchmark::State& state) {
  TSetup& s = Setup();
  // Attaching stays outside the loop, as the layer's connection is also open beforehand. The
  // transaction, the prepare and the fetch are repeated in every iteration.
  TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
  for (auto _ : state) {
    // Declared inside the loop, so freeing the copied rows is part of the measured time, just as
    // the layer's side closes its data set within its iteration.
    std::vector<std::string> rows;
    TFbTransaction t = a.StartTransaction();
    TFbStatement st = a.Prepare(t, s.Select);
    st.Bind(t, s.Bound);
    const std::vector<TFbColumn>& c = st.Columns();
    TFbResultSet rs = st.OpenCursor(t);
    while (rs.FetchNext()) {
      const unsigned char* m = rs.Row();
      std::string r;
      // Appends every column's value to one string per row: text as it is, numbers and dates as
      // their raw bytes, and nothing for null. This gives the baseline a copying cost without
      // building any data set structure.
      for (const TFbColumn& column : c) {
        const TFbRawValue v = FbRawValue(column, m);
        if (v.Kind == TFbValueKind::Text || v.Kind == TFbValueKind::BlobId)
          r.append(v.Text);
        else if (v.Kind == TFbValueKind::Float || v.Kind == TFbValueKind::DateTime)
          r.append(reinterpret_cast<const char*>(&v.Float), sizeof v.Float);
        else if (v.Kind != TFbValueKind::Null)
          r.append(reinterpret_cast<const char*>(&v.Int), sizeof v.Int);
      }
      rows.push_back(std::move(r));
    }
    rs.Close();
    t.Commit();
    if (static_cast<int>(rows.size()) != s.Rows) state.SkipWithError("wrong row count");
    // Keeps the compiler from dropping the copies, whose contents are otherwise never read.
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_Baseline_RawClientSelect)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const TSetup& s = Setup();  // the rows and the host are made before anything is timed
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const char* ours = "BM_PanelFilteredOpen/iterations:5";
  const char* base = "BM_Baseline_RawClientSelect/iterations:5";
  auto a = reporter.times.find(ours);
  auto b = reporter.times.find(base);
  // The ratio is skipped when a filter left out either benchmark, or when the baseline's time is
  // zero and can't be a divisor. Times of 12 ms and 10 ms would print 1.20, the edge of the aim.
  if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0) {
    // Indexing the map yields zero for a missing entry, and the check in the call below then
    // prints 0.00 instead of dividing by it.
    const double cpuBase = reporter.cpuTimes[base];
    std::printf(
        "%d of %d rows left by three panel conditions: panel result + layer open / raw client "
        "select with the same bound values = %.2f wall, %.2f processor (aim: within 1.20)\n",
        s.Rows, kRows, a->second / b->second,
        cpuBase > 0 ? reporter.cpuTimes[ours] / cpuBase : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
