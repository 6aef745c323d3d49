// The natural keys of 50,000 records with a text part (quoted: it holds a blank), an enumeration
// part and a reference part over a 10,000-row reference book: the layer's key computation (the
// after-calculation controller: the key query built for the layer, then run for every held
// record) against a hand-written loop over the same data sets with a hash map of the book.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <unordered_map>

#include "layer-data/LayerDataAccess.h"
#include "layer-data/NaturalKeys.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

// The fill block, the item counts and the final report all take their sizes from these constants.
// With 10,000 book rows and codes made as i * 7 mod 10,000, the 50,000 records refer to every book
// row exactly five times, because 7 and 10,000 share no factor.
constexpr int kRecords = 50000;
constexpr int kBookRows = 10000;
// Kind codes run from 0 to 6. The enumeration, the mod in the fill block and the loop's own map
// all use this bound, so every stored code has a text.
constexpr int kKinds = 7;

// Lives in a static of Setup for the whole process and is shared by both benchmarks. Members are
// destroyed in reverse order, so the layers and the query manager are released before the database
// object.
struct TSetup {
  std::unique_ptr<TTestDatabase> Database;
  Ref<TQueryManager> QueryManager;
  Ref<TLayer> Layer, Book;
};

// Builds a layer from its stored description and reads its rows into memory. The metadata and the
// rows must already be committed when this is called.
Ref<TLayer> OpenLayer(TSetup& s, int layerId) {
  auto description = MakeRef<TLayerDescription>();
  description->SetQueryManager(s.QueryManager);
  description->Open(layerId);
  Ref<TLayer> layer = TLayer::Create(Ref<ILayerDescription>(description), 0, 1);
  layer->Customizer()->SetQueryManager(s.QueryManager);
  TLayerSelectRequest request;
  // The book and the records lie in the same LayerData table, so the LayerRef condition is what
  // keeps each layer to its own rows.
  request.Filter = {"ld.LayerRef = ?", {Variant(layerId)}};
  TLayerDataAccess(s.QueryManager.get())
      .OpenData(Ref<ILayerDescription>(description), *layer->GetData(), request);
  return layer;
}

// Runs the block in an attachment and transaction of its own. The commit has to come before
// OpenLayer, since the query manager's connection can't see uncommitted rows of another
// transaction.
void Fill(TTestDatabase& database, const std::string& block) {
  TFbAttachment a = TFbAttachment::Attach(database.Path());
  TFbTransaction t = a.StartTransaction();
  a.ExecuteImmediate(t, block);
  t.Commit();
  a.Detach();
}

// The lambda runs once, on the first call; later calls return the same object. Its order matters:
// metadata first, then the rows, then the layers that read both.
TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    s.QueryManager = s.Database->Connect();
    TMetadataBuilder builder(*s.QueryManager);
    const int book = builder.AddLayer("Тест.Ключи.Справочник", "Справочник");
    builder.AddField(book, FieldSpec("Код", "INTFIELD00", 1, 1));
    std::vector<std::pair<int, std::string>> kinds;
    for (int i = 0; i < kKinds; ++i) kinds.push_back({i, "Вид номер " + std::to_string(i)});
    const int enumId = builder.AddEnum("Тест.Ключи.Виды", kinds);
    const int layer = builder.AddLayer("Тест.Ключи.Слой", "Слой");
    TFieldSpec code = FieldSpec("Код", "STRFIELD00", 3, 1);
    // The NaturalKey numbers 1, 2 and 3 follow the order in which the hand-written loop joins its
    // parts: text, kind, reference. Changing one side alone makes the samples differ.
    code.NaturalKey = 1;
    builder.AddField(layer, code);
    TFieldSpec kind = FieldSpec("Вид", "INTFIELD00", 8, 2);
    kind.NaturalKey = 2;
    kind.EnumRef = enumId;
    builder.AddField(layer, kind);
    TFieldSpec reference = FieldSpec("Орг", "", 13, -1);
    reference.NaturalKey = 3;
    reference.ClsName = "Тест.Ключи.Справочник";
    const int master = builder.AddField(layer, reference);
    const int member = builder.AddField(layer, FieldSpec("ОргКод", "INTFIELD01", 1, 2));
    // Ties the stored code ОргКод to the reference field Орг and names the book's field Код as its
    // counterpart. This must be done before the layer's description is opened below.
    TSqlParams p;
    p.SetParam("m", master);
    p.SetParam("id", member);
    s.QueryManager->ExecQuery(
        "update LayerFields set LinkedField = @m, LinkedName = 'Код' where ID = @id", p);
    // Book row i gets the code i and a ready key such as Н-42. The key has no blank or comma, so
    // the loop can append it without quoting.
    Fill(*s.Database, "execute block as declare i integer = 0; begin while (i < " +
                          std::to_string(kBookRows) +
                          ") do begin insert into LayerData (ID, LayerRef, INTFIELD00, "
                          "NaturalKey) values (gen_id(G_Shared, 1), " +
                          std::to_string(book) + ", :i, 'Н-' || :i); i = i + 1; end end");
    // Record i = 1500 gets the text К 1500, the kind 1500 mod 7 = 2 and the book code 10500 mod
    // 10000 = 500, so its key reads "К 1500","Вид номер 2",Н-500. NaturalKey is not filled here,
    // which leaves that to the first timed run.
    Fill(*s.Database,
         "execute block as declare i integer = 0; begin while (i < " + std::to_string(kRecords) +
             ") do begin insert into LayerData (ID, LayerRef, STRFIELD00, "
             "INTFIELD00, INTFIELD01) values (gen_id(G_Shared, 1), " +
             std::to_string(layer) + ", 'К ' || :i, mod(:i, " + std::to_string(kKinds) +
             "), mod(:i * 7, " + std::to_string(kBookRows) + ")); i = i + 1; end end");
    s.Layer = OpenLayer(s, layer);
    s.Book = OpenLayer(s, book);
    // The resolver captures a reference of its own to the book and returns it whatever layer name
    // is asked for, so the key computation reads the same in-memory book as the loop.
    Ref<ILayer> bookLayer(static_cast<ILayer*>(s.Book.get()));
    Unaturalkeys::SetHandbookLayerResolver(
        [bookLayer](const Ref<ILayer>&, const std::string&, bool) { return bookLayer; });
    return s;
  }();
  return setup;
}

// These totals are kept outside the benchmark functions so that main can compare the two means
// after the library has finished.
double layerSeconds = 0, loopSeconds = 0;
int layerRuns = 0, loopRuns = 0;
// The layer's first run writes keys into records that had none (the layer opened them with room
// for the key's slot; the key texts still take fresh memory); every later run of both
// computations overwrites keys.
double layerFirstSeconds = 0;
std::string layerSample, loopSample;

void BM_LayerKeys(benchmark::State& state) {
  TSetup& s = Setup();
  // Built once outside the timed span, since every run works on the same layer.
  const Ref<IParamValues> params = TParamValues::Create(
      {{"Слой", Variant(Ref<IInterface>(static_cast<ILayer*>(s.Layer.get())))}});
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // A new controller is made for each run, so its preparation is counted every time and not only
    // in the first run.
    MakeRef<TCalculateNaturalKeyOnPumpRecord>()->Perform(params);
    const auto stop = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(stop - start).count();
    if (layerRuns == 0) layerFirstSeconds = seconds;
    layerSeconds += seconds;
    ++layerRuns;
  }
  // Both benchmarks sample the record at index 1 of the same data set after their last run, so
  // main compares like with like.
  TStaticSet& data = *s.Layer->GetData();
  layerSample =
      data.FieldByName("NaturalKey")->Sector()->GetBufString(data.Relation().Records()[1]);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

//! The quoting rule of a key part.
std::string Quote(const std::string& text) {
  // A comma separates the key parts, so a text holding one needs quotes to stay a single part. К 1
  // becomes "К 1", while Н-7 stays as it is.
  return text.find_first_of(" ,") == std::string::npos ? text : "\"" + text + "\"";
}

void BM_HandWrittenLoop(benchmark::State& state) {
  TSetup& s = Setup();
  TStaticSet& data = *s.Layer->GetData();
  TStaticSet& book = *s.Book->GetData();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The maps are rebuilt inside the timed span, as the layer's side also prepares its query in
    // each run. emplace would keep the first of two equal codes, but the book's codes are
    // distinct.
    std::unordered_map<int64_t, std::string> keys;
    TSector* bookCode = book.FieldByName("Код")->Sector();
    TSector* bookKey = book.FieldByName("NaturalKey")->Sector();
    for (TRecordBuffer r : book.Relation().Records())
      keys.emplace(bookCode->GetBufInteger(r), bookKey->GetBufString(r));
    std::unordered_map<int64_t, std::string> kinds;
    // Quoting the seven kind texts here saves doing it for each of the 50,000 records.
    for (int i = 0; i < kKinds; ++i) kinds.emplace(i, Quote("Вид номер " + std::to_string(i)));
    TSector* code = data.FieldByName("Код")->Sector();
    TSector* kind = data.FieldByName("Вид")->Sector();
    TSector* org = data.FieldByName("ОргКод")->Sector();
    TSector* key = data.FieldByName("NaturalKey")->Sector();
    for (TRecordBuffer r : data.Relation().Records()) {
      // A null part adds nothing, but both commas are still written, so the parts keep their
      // places: a null kind gives "К 1",,Н-7.
      std::string text = code->BufIsNull(r) ? std::string() : Quote(code->GetBufString(r));
      text += ",";
      if (!kind->BufIsNull(r)) text += kinds.at(kind->GetBufInteger(r));
      text += ",";
      // at throws on a code the map lacks; the fill block's mod keeps the codes within the book.
      if (!org->BufIsNull(r)) text += keys.at(org->GetBufInteger(r));
      key->SetBufString(r, text);
    }
    const auto stop = std::chrono::steady_clock::now();
    loopSeconds += std::chrono::duration<double>(stop - start).count();
    ++loopRuns;
  }
  loopSample = data.FieldByName("NaturalKey")->Sector()->GetBufString(data.Relation().Records()[1]);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// The library runs benchmarks in registration order by default. The layer must come first, or its
// first run would meet keys already written by the loop.
BENCHMARK(BM_LayerKeys)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HandWrittenLoop)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup();  // the rows are made and read before anything is timed
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A benchmark filter on the command line can leave one side without runs, and then there is no
  // mean to divide by.
  if (layerRuns && loopRuns) {
    if (layerSample != loopSample)
      std::printf("the two computations disagree: \"%s\" / \"%s\"\n", layerSample.c_str(),
                  loopSample.c_str());
    const double ratio = (layerSeconds / layerRuns) / (loopSeconds / loopRuns);
    std::printf(
        "natural keys of %d records (text, enumeration, reference into %d rows): layer / "
        "hand-written loop = %.2f (aim: at most 3.00)\n",
        kRecords, kBookRows, ratio);
    // Needs a second run to divide by. For example, 1.0 s in five runs with 0.4 s in the first
    // leaves 0.6 / 4 = 0.15 s for each later run.
    if (layerRuns > 1)
      std::printf(
          "  of which the first run, into records without keys: %.1f ms; the later runs / "
          "hand-written loop = %.2f\n",
          layerFirstSeconds * 1000,
          ((layerSeconds - layerFirstSeconds) / (layerRuns - 1)) / (loopSeconds / loopRuns));
  }
  return 0;
}
