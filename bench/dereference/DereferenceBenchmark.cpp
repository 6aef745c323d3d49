// The dereference step ("Платформа.Слои.ФормированиеДанных.ВыполнитьРазыменовки") over a layer
// of 100,000 rows with two reference fields into a reference book of 10,000 rows stored in the
// database: each reference field fills its name field from the book. The book is read once
// before anything is timed (the step uses the cached book). The baseline fills the same two
// name fields of a plain copy of the rows from a hash table built from the book's rows, by hand.
// Prints the ratio; the aim is within 3.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/manager/ProjectQueryManager.h"
#include "layer-runtime/solver/LayerCalcControllers.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/host/Variables.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/SqlScript.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

constexpr int kRows = 100000;
constexpr int kBookRows = 10000;
const char* const kBook = "Бенч.Разыменовка.Книги";
const char* const kHost = "Бенч.Разыменовка.Документы";

//! The reference of row i through the first and the second field.
int FirstRef(int i) {
  return i % kBookRows + 1;
}
int SecondRef(int i) {
  return (i * 7 + 3) % kBookRows + 1;
}
std::string BookName(int code) {
  return "Книга " + std::to_string(code);
}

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

struct TSetup {
  Ref<TQueryManager> Database;
  Ref<TLayer> Layer;
  Ref<TStaticSet> Book;  // the reference book's rows as the step reads them
};

//! A reference field of the host into the book by "Код", and its name field (role 4).
void Reference(TQueryManager& db, TMetadataBuilder& builder, int host, const std::string& field,
               const std::string& column, const std::string& nameField,
               const std::string& nameColumn) {
  TFieldSpec reference = FieldSpec(field, column, 1, 2);
  reference.Formula = std::string("@") + kBook;
  const int referenceId = builder.AddField(host, reference);
  TFieldSpec name = FieldSpec(nameField, nameColumn, 3, 4);
  name.FieldSize = 100;
  const int nameId = builder.AddField(host, name);
  TSqlParams p;
  p.SetParam("id", referenceId);
  db.ExecQuery(
      "update LayerFields set HandlerName = 'LayerData', LinkedName = 'Код' where ID = @id", p);
  TSqlParams q;
  q.SetParam("master", referenceId);
  q.SetParam("id", nameId);
  db.ExecQuery("update LayerFields set LinkedField = @master, LinkedName = 'Name' where ID = @id",
               q);
}

Ref<IParamValues> StepParams(const Ref<TLayer>& layer) {
  return TParamValues::Create({{"Layer", Variant(Ref<IInterface>(Ref<ILayer>(layer)))}});
}

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    TTestDatabase& database = SharedTestDatabase();
    s.Database = database.Connect();
    TMetadataBuilder builder(*s.Database);
    const int book = builder.AddLayer(kBook, kBook);
    builder.AddField(book, FieldSpec("ID", "ID", 1, 0));
    builder.AddField(book, FieldSpec("LayerRef", "LayerRef", 1, 0));
    builder.AddField(book, FieldSpec("Код", "INTFIELD00", 1, 1));
    TFieldSpec name = FieldSpec("Name", "STRFIELD00", 3, 2);
    name.FieldSize = 100;
    builder.AddField(book, name);
    {
      TFbAttachment a = TFbAttachment::Attach(database.Path());
      TFbTransaction t = a.StartTransaction();
      a.ExecuteImmediate(
          t,
          "execute block as declare i integer = 1; begin while (i <= " + std::to_string(kBookRows) +
              ") do begin insert into LayerData (ID, LayerRef, INTFIELD00, STRFIELD00) values "
              "(gen_id(G_Shared, 1), " +
              std::to_string(book) + ", :i, 'Книга ' || :i); i = i + 1; end end");
      t.Commit();
      a.Detach();
    }
    const int host = builder.AddLayer(kHost, kHost);
    builder.AddField(host, FieldSpec("ID", "ID", 1, 0));
    builder.AddField(host, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Reference(*s.Database, builder, host, "Org", "INTFIELD00", "OrgName", "STRFIELD00");
    Reference(*s.Database, builder, host, "Payer", "INTFIELD01", "PayerName", "STRFIELD01");

    static Ref<IInterface> project = Ref<IInterface>(MakeRef<TBenchProject>(s.Database));
    TLayersManager* manager = GetLayersManager(project);
    Ref<ILayer> layer = manager->CreateLayer(Variant(kHost));
    s.Layer = Ref<TLayer>(dynamic_cast<TLayer*>(layer.get()));
    // The rows are loaded without events, as an open loads them.
    TStaticSet& data = *s.Layer->GetData();
    data.OpenEmpty();
    const TSector* id = data.Relation().SectorByName("ID");
    const TSector* org = data.Relation().SectorByName("Org");
    const TSector* payer = data.Relation().SectorByName("Payer");
    for (int i = 0; i < kRows; ++i) {
      TRecordBuffer r = data.AppendRecordRaw();
      id->SetBufInteger(r, i + 1);
      org->SetBufInteger(r, FirstRef(i));
      payer->SetBufInteger(r, SecondRef(i));
    }
    data.EndAppendRaw();
    // One run reads the book into its cache; the names it fills are checked.
    TLayerDereferenceController().Perform(StepParams(s.Layer));
    for (const int i : {0, 1, kRows / 2, kRows - 1}) {
      data.SetRecNo(i + 1);
      if (data.FieldByName("OrgName")->AsString() != BookName(FirstRef(i)) ||
          data.FieldByName("PayerName")->AsString() != BookName(SecondRef(i))) {
        std::fprintf(stderr, "row %d: the names were not filled\n", i);
        std::exit(1);
      }
    }
    s.Book = MakeRef<TStaticSet>();
    Ref<IVariables> none = CoVariables::Create();
    Ref<ILayer> books = manager->CreateLayer(Variant(kBook));
    dynamic_cast<TLayer&>(*books).Open(Ref<IInterface>(none), false);
    s.Book->Assign(*books->GetData());
    if (s.Book->RecordCount() != kBookRows) {
      std::fprintf(stderr, "the book has %d rows\n", s.Book->RecordCount());
      std::exit(1);
    }
    return s;
  }();
  return setup;
}

//! Clears both name fields of every row, so that each run fills them.
void ClearNames(TStaticSet& data) {
  const TSector* orgName = data.Relation().SectorByName("OrgName");
  const TSector* payerName = data.Relation().SectorByName("PayerName");
  for (TRecordBuffer r : data.Relation().Records()) {
    orgName->BufClear(r);
    payerName->BufClear(r);
  }
}

double stepSeconds = 0, loopSeconds = 0;
int stepRuns = 0, loopRuns = 0;

void BM_DereferenceStep(benchmark::State& state) {
  TSetup& s = Setup();
  TStaticSet& data = *s.Layer->GetData();
  Ref<IController> step = MakeRef<TLayerDereferenceController>();
  Ref<IParamValues> params = StepParams(s.Layer);
  for (auto _ : state) {
    ClearNames(data);
    const auto start = std::chrono::steady_clock::now();
    step->Perform(params);
    const auto stop = std::chrono::steady_clock::now();
    data.SetRecNo(kRows);
    if (data.FieldByName("PayerName")->AsString() != BookName(SecondRef(kRows - 1)))
      state.SkipWithError("the names were not filled");
    stepSeconds += std::chrono::duration<double>(stop - start).count();
    ++stepRuns;
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_HashLookupByHand(benchmark::State& state) {
  TSetup& s = Setup();
  auto copy = MakeRef<TStaticSet>();
  copy->Assign(*s.Layer->GetData());
  const TRelation& rows = copy->Relation();
  const TSector* org = rows.SectorByName("Org");
  const TSector* payer = rows.SectorByName("Payer");
  const TSector* orgName = rows.SectorByName("OrgName");
  const TSector* payerName = rows.SectorByName("PayerName");
  const TSector* code = s.Book->Relation().SectorByName("Код");
  const TSector* name = s.Book->Relation().SectorByName("Name");
  for (auto _ : state) {
    ClearNames(*copy);
    const auto start = std::chrono::steady_clock::now();
    std::unordered_map<int64_t, std::string> names;
    names.reserve(kBookRows);
    for (TRecordBuffer r : s.Book->Relation().Records())
      names.emplace(code->GetBufInteger(r), name->GetBufString(r));
    for (TRecordBuffer r : rows.Records()) {
      if (auto it = names.find(org->GetBufInteger(r)); it != names.end())
        orgName->SetBufString(r, it->second);
      if (auto it = names.find(payer->GetBufInteger(r)); it != names.end())
        payerName->SetBufString(r, it->second);
    }
    const auto stop = std::chrono::steady_clock::now();
    if (payerName->GetBufString(rows.Records().back()) != BookName(SecondRef(kRows - 1)))
      state.SkipWithError("the names were not filled");
    loopSeconds += std::chrono::duration<double>(stop - start).count();
    ++loopRuns;
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_DereferenceStep)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HashLookupByHand)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup();  // the layers, the rows and the cached book are made before anything is timed
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (stepRuns && loopRuns)
    std::printf(
        "dereference of %d rows, two reference fields into a book of %d rows: step / hand-written "
        "hash lookup = %.2f (aim: within 3)\n",
        kRows, kBookRows, (stepSeconds / stepRuns) / (loopSeconds / loopRuns));
  return 0;
}
