// Relative changes of one operation of 10,000 operation-data rows (9,000 deltas on keys of the
// layer, 1,000 on new keys) into a layer of 100,000 base rows through the handler that the
// operation type names ("Платформа.Поправки.Операции.ОтносительныеИзменения": it reads the
// operation's rows from its description layer and merges them into the layer's data by key,
// adding the summed deltas and inserting the new keys), against a raw client-library fetch of the
// same operation rows and a hand-written hash merge adding the deltas into the same data set and
// appending the new keys. The recalculation and dereferencing the handler runs afterwards are
// switched off ("ВыполнитьРазыменовки" false). The layer's own rows are read before each run,
// outside the timed part of both.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>

#include "amendments/OperationControllers.h"
#include "bench/layer-open/LayerOpenFixture.h"
#include "host/HostSession.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/OperationMetaRecords.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/GlobalVars.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

// The delta keys are built from these sizes: the matched ones are numbered 0, 10 and so on up to
// 8999 * 10 = 89990. kMatched * 10 must not exceed kRows, or some deltas would miss the layer's
// keys and be inserted as new rows.
constexpr int kRows = 100000;
constexpr int kMatched = 9000;
constexpr int kNew = 1000;
constexpr int kOperation = 1;
constexpr const char* kDataAlias = "Тест.Операции.Данные";
using layeropen::kAlias;

// Kept in a function-local static until the program ends. Members are destroyed in reverse order
// of declaration, so the type record, the connection and the host go before the database they work
// on; keep Database first.
struct TSetup {
  std::unique_ptr<TTestDatabase> Database;
  Uhostsession::THost Host;
  Ref<TQueryManager> Db;
  int LayerId = 0, DataId = 0;
  Ref<IOperationTypesMetaRec> Type;
};

//! The operation metadata: the additive type 2, its binding to the layer with the data layer,
//! the key and value mappings.
void AddOperationMetadata(TQueryManager& db) {
  TMetadataBuilder builder(db);
  // Gives a system layer the ID and LayerRef fields ahead of its own ones and returns the layer's
  // id, which the AddRow calls below need.
  auto system = [&](const char* alias, std::vector<TFieldSpec> fields) {
    const int id = builder.AddSystemLayer(alias, alias);
    builder.AddField(id, FieldSpec("ID", "ID", 1, 0));
    builder.AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
    for (TFieldSpec& field : fields) builder.AddField(id, field);
    return id;
  };
  const int types =
      system(Uoperationmeta::kTypesAlias,
             {FieldSpec("Код", "INTFIELD00", 1, 1), FieldSpec("Name", "STRFIELD00", 3, 2),
              FieldSpec("Обработчик", "STRFIELD01", 3, 2)});
  const int bindings = system(
      Uoperationmeta::kBindingsAlias,
      {FieldSpec("КодЗаписи", "INTFIELD00", 1, 1), FieldSpec("ТипОперации", "INTFIELD01", 1, 2),
       FieldSpec("АлиасСлоя", "STRFIELD00", 3, 2), FieldSpec("СлойОписания", "STRFIELD01", 3, 2)});
  const int params =
      system(Uoperationmeta::kParamsAlias, {FieldSpec("Привязка_КодЗаписи", "INTFIELD00", 1, 1),
                                            FieldSpec("Привязка_ТипОперации", "INTFIELD01", 1, 2),
                                            FieldSpec("Привязка_АлиасСлоя", "STRFIELD00", 3, 2),
                                            FieldSpec("ИмяПараметра", "STRFIELD01", 3, 1),
                                            FieldSpec("ЗначениеПараметра", "STRFIELD02", 3, 2)});
  // Code 2 ties the rows of the three layers together: the binding and its parameters repeat it in
  // INTFIELD01, and Setup picks the type record by it.
  builder.AddRow(types, {{"INTFIELD00", Variant(2)},
                         {"STRFIELD00", Variant("Относительное изменение")},
                         {"STRFIELD01", Variant(TModificationsController::RegisteredName)}});
  builder.AddRow(bindings, {{"INTFIELD00", Variant(1)},
                            {"INTFIELD01", Variant(2)},
                            {"STRFIELD00", Variant(kAlias)},
                            {"STRFIELD01", Variant(kDataAlias)}});
  // The parameter rows repeat the three values of their binding: record code 1, type 2 and the
  // layer's alias. The mappings pair field names, so rows are matched on Код and deltas go to
  // Сумма and Цена, the same fields the raw loop fills by hand.
  for (const auto& [name, value] :
       {std::pair<const char*, const char*>{"Маппинг.Ключи", "Код=Код"},
        std::pair<const char*, const char*>{"Маппинг.Параметры", "Сумма=Сумма,Цена=Цена"}})
    builder.AddRow(params, {{"INTFIELD00", Variant(1)},
                            {"INTFIELD01", Variant(2)},
                            {"STRFIELD00", Variant(kAlias)},
                            {"STRFIELD01", Variant(name)},
                            {"STRFIELD02", Variant(value)}});
}

// Built on the first call and shared by both benchmarks. The layers, the metadata and the
// operation rows are written before the host starts, and the type record is fetched last.
TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    s.Db = s.Database->Connect();
    s.LayerId = layeropen::MakeLayer(*s.Db, s.Database->Path(), kRows);
    TMetadataBuilder builder(*s.Db);
    s.DataId = builder.AddLayer(kDataAlias, "Данные операций");
    for (const layeropen::TColumn& c : layeropen::kSystemColumns) {
      TFieldSpec spec = FieldSpec(c.Field, c.DBName, c.Type, 0);
      if (c.Type == 3) spec.FieldSize = 1024;
      builder.AddField(s.DataId, spec);
    }
    benchlayer::AddFields(builder, s.DataId);
    AddOperationMetadata(*s.Db);
    // Deltas on every tenth key of the layer, and on 1,000 keys it lacks.
    TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
    TFbTransaction t = a.StartTransaction();
    // The loop runs inside the server, which spares 10,000 client inserts. Row i = 3 gets key
    // К-30, sum delta 0.75 and price delta 1; row i = 9000 gets key Н-9000 and sum delta 2250. The
    // price delta has to stay 1, because Merged expects the prices to grow by the number of
    // operation rows.
    a.ExecuteImmediate(
        t, "execute block as declare i integer = 0; begin while (i < " +
               std::to_string(kMatched + kNew) +
               ") do begin insert into LayerData (ID, LayerRef, STRFIELD00, FLOATFIELD00, "
               "FLOATFIELD01, UpdateGroupIndex) values (gen_id(G_Shared, 1), " +
               std::to_string(s.DataId) + ", iif(:i < " + std::to_string(kMatched) +
               ", 'К-' || (:i * 10), 'Н-' || :i), :i * 0.25, 1, " + std::to_string(kOperation) +
               "); i = i + 1; end end");
    // Other connections see the rows only once they are committed, and the benchmarks read them
    // through connections other than this one.
    t.Commit();
    a.Detach();
    s.Host = Uhostsession::Start(s.Db, s.Database->Folder() + "/settings.ini");
    Ref<ILayersEntityManager> manager;
    Uglobalvars::ObjectFactory()->GetNamedObject<ILayersEntityManager>("LayersEntityManager",
                                                                       manager);
    Ref<TLayerEntityList> types = manager->GetEntityList(Uoperationmeta::kTypesAlias);
    // Entries that do not offer the type interface are passed over. The one with code 2 is the row
    // added by AddOperationMetadata, and the handler benchmark hands it over as the operation's
    // type.
    for (int i = 0; i < types->Size(); ++i)
      if (Ref<IOperationTypesMetaRec> type = Supports<IOperationTypesMetaRec>(types->Get(i)))
        if (type->Code() == 2) s.Type = type;
    return s;
  }();
  return setup;
}

//! The layer with its base rows read (not timed).
Ref<TLayer> OpenBaseRows(TSetup& s) {
  // Both benchmarks change the layer's data in place, so each run asks for a layer of its own. A
  // layer still holding an earlier merge would start with more than kRows rows and fail the count
  // in Merged.
  Ref<ILayer> created = s.Host.Manager->CreateLayer(Variant(std::string(kAlias)));
  Ref<TLayer> layer(dynamic_cast<TLayer*>(created.get()));
  if (layer->GetData()->FieldCount() == 0) layer->Customize(1);
  layer->Customizer()->SetQueryManager(s.Db);
  layer->Open(nullptr, false);
  return layer;
}

//! The sum of the prices of the data set's rows.
double Prices(TStaticSet& data) {
  double price = 0;
  for (TRecordBuffer record : data.AllRecords())
    price += data.FieldByName("Цена")->Sector()->GetBufFloat(record);
  return price;
}

//! Whether the merge gave the layer its new rows and the deltas (each operation row adds 1 to a
//! price; checked on sums, not timed).
bool Merged(TStaticSet& data, double before) {
  // The row count shows that the new keys were inserted once each, and the prices must have grown
  // by 10,000. The tolerance is relative to absorb rounding in a long sum of doubles: with
  // 50,000,000 before the merge, the result may be off by less than 50. It needs a positive
  // starting sum, since with zero the strict comparison could not hold.
  return data.RecordCount() == kRows + kNew &&
         std::abs(Prices(data) - before - (kMatched + kNew)) < 1e-6 * before;
}

// Totals over the good runs, from which main takes averages. A counter stays 0 when its benchmark
// is filtered out on the command line, and main then prints no ratio.
double runSeconds = 0, rawSeconds = 0;
int runs = 0, rawRuns = 0;

void BM_RelativeChangesHandler(benchmark::State& state) {
  TSetup& s = Setup();
  for (auto _ : state) {
    state.PauseTiming();
    Ref<TLayer> layer = OpenBaseRows(s);
    const double before = Prices(*layer->GetData());
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    // Creating the controller is part of the timed work. The handler receives the layer itself as
    // its source data, so the merged rows are looked for in that same layer afterwards.
    Ucontrollersitf::CreateController(TModificationsController::RegisteredName)
        ->Perform(
            TParamValues::Create({{"Операция.ИД", Variant(std::to_string(kOperation))},
                                  {"Операция.ИсходныеДанные", Ref<IInterface>(Ref<ILayer>(layer))},
                                  {"Операция.ТипОперации", Ref<IInterface>(s.Type)},
                                  {"ВыполнитьРазыменовки", Variant(false)}}));
    const auto stop = std::chrono::steady_clock::now();
    state.PauseTiming();
    // SkipWithError does not leave the loop by itself, hence the break. A run with wrong rows is
    // added neither to the seconds nor to the count.
    if (!Merged(*layer->GetData(), before)) {
      state.SkipWithError("wrong rows");
      break;
    }
    state.ResumeTiming();
    runSeconds += std::chrono::duration<double>(stop - start).count();
    ++runs;
  }
}

void BM_RawFetchAndHashMerge(benchmark::State& state) {
  TSetup& s = Setup();
  // Attached once, outside the loop, so connecting is not timed; the transaction, the prepare and
  // the fetch are timed in each run.
  TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
  // The order of the columns matters: the loop below reads the key, the sum delta and the price
  // delta by position. The two markers are bound in the same order as they stand here.
  const std::string select =
      "select STRFIELD00, FLOATFIELD00, FLOATFIELD01 from LayerData where LayerRef = ? and "
      "UpdateGroupIndex = ?";
  for (auto _ : state) {
    state.PauseTiming();
    Ref<TLayer> layer = OpenBaseRows(s);
    TStaticSet& data = *layer->GetData();
    const double before = Prices(data);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    TSector* key = data.FieldByName("Код")->Sector();
    TSector* sum = data.FieldByName("Сумма")->Sector();
    TSector* price = data.FieldByName("Цена")->Sector();
    // Building the index over the base rows counts as part of the merge. The space is reserved for
    // the new keys too, so that inserting them causes no rehash.
    std::unordered_map<std::string, TRecordBuffer> byKey;
    byKey.reserve(static_cast<size_t>(kRows + kNew));
    for (TRecordBuffer record : data.AllRecords())
      byKey.emplace(std::string(key->GetBufText(record)), record);
    const size_t from = data.AllRecords().size();
    TFbTransaction t = a.StartTransaction();
    TFbStatement st = a.Prepare(t, select);
    st.Bind(t, {Variant(s.DataId), Variant(kOperation)});
    const std::vector<TFbColumn>& c = st.Columns();
    TFbResultSet rs = st.OpenCursor(t);
    // A null delta leaves the field as it is, and a null field counts as 0, so an empty Сумма plus
    // 2250 becomes 2250. The value is taken from v.Float, so this suits floating-point columns
    // only.
    auto add = [](TSector* column, TRecordBuffer record, const TFbRawValue& v) {
      if (v.Kind == TFbValueKind::Null) return;
      column->SetBufFloat(record,
                          (column->BufIsNull(record) ? 0 : column->GetBufFloat(record)) + v.Float);
    };
    while (rs.FetchNext()) {
      const unsigned char* m = rs.Row();
      const std::string k(FbRawValue(c[0], m).Text);
      auto found = byKey.find(k);
      TRecordBuffer record;
      if (found == byKey.end()) {
        // The new row is marked as inserted and entered in the index at once, so a second
        // operation row with the same new key would add to it instead of appending a duplicate.
        record = data.AppendRecordRaw(usInserted);
        key->SetBufString(record, k);
        byKey.emplace(k, record);
      } else {
        record = found->second;
      }
      add(sum, record, FbRawValue(c[1], m));
      add(price, record, FbRawValue(c[2], m));
    }
    rs.Close();
    t.Commit();
    // Ends the series of raw appends. It belongs to the cost of the merge, so it comes before the
    // clock is stopped, and before Merged counts the rows.
    data.EndAppendRaw();
    const auto stop = std::chrono::steady_clock::now();
    state.PauseTiming();
    if (data.AllRecords().size() != from + kNew || !Merged(data, before)) {
      state.SkipWithError("wrong rows");
      break;
    }
    state.ResumeTiming();
    rawSeconds += std::chrono::duration<double>(stop - start).count();
    ++rawRuns;
  }
}

// The count is fixed because reopening 100,000 rows before each run is not timed: left to choose
// by measured time, the library could repeat that costly step many more times.
BENCHMARK(BM_RelativeChangesHandler)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RawFetchAndHashMerge)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup();  // the rows, the metadata and the host are made before anything is timed
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Compares averages per run: 1.5 s over 5 handler runs against 0.6 s over 5 raw runs gives 0.30
  // / 0.12 = 2.50. The aim is only printed; missing it does not change the exit code.
  if (runs && rawRuns)
    std::printf(
        "relative changes of %d operation rows (%d new keys) into %d base rows: the handler / raw "
        "fetch and hash merge = %.2f (aim: at most 3.00)\n",
        kMatched + kNew, kNew, kRows, (runSeconds / runs) / (rawSeconds / rawRuns));
  return 0;
}
