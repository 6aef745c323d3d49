// The check before a move that keeps back documents other layers link to, over 1,000 documents
// of which every second has two payments pointing at it, among 10,000 payments (the others point
// at names no document has, a few are rejected). Ours: the registered check over the 1,000
// document contexts (the link finder run for each document, as the stored metadata runs it).
// The link column is indexed on both sides (the documents' name and the payments' copy of it lie
// in the same column of LayerData: one index over the layer and that column), as a real table
// of linked documents would be. Baselines through the client library: a hash join (one select of
// the layer's not rejected payments, their names put in a hash set, each document's name looked
// up in it), and one indexed select of a document's not rejected payments by its bound name,
// prepared once and run once per document. All in the same run; the layers are written and the
// documents opened before anything is timed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/Collections.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/sql/Database.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"
#include "workflow/StateInterfaces.h"
#include "workflow/StateJumpControllers.h"
#include "workflow/StatefulDocuments.h"
#include "workflow/StdDocContext.h"

namespace {

constexpr int kDocuments = 1000;
constexpr int kPayments = 10000;
constexpr const char* kDocumentsAlias = "Бенч.Ссылки.Документы";
constexpr const char* kPaymentsAlias = "Бенч.Ссылки.Платежи";

struct TSetup {
  Ref<TQueryManager> Db;
  TLayersManager* Manager = nullptr;
  Ref<ILayer> Documents;
  Ref<IList> StatefulDocuments;
  std::vector<std::string> Names;
  int PaymentsLayer = 0;
};

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    Udatabase::WriteDemoMetadata(SharedTestDatabase().Path());
    s.Db = SharedTestDatabase().Connect();
    Ref<TTestProject> project = MakeRef<TTestProject>(s.Db);
    project->Offer(IGEN::IID,
                   Ref<IInterface>(static_cast<IGEN*>(MakeRef<TDatabaseGenerators>(s.Db).get())));
    static Ref<IInterface> held = Ref<IInterface>(static_cast<IInterfaceProvider*>(project.get()));
    s.Manager = GetLayersManager(held);
    TMetadataBuilder builder(*s.Db);
    const int documents = builder.AddLayer(kDocumentsAlias, "Документы");
    builder.AddField(documents, FieldSpec("ID", "ID", 1, 0));
    builder.AddField(documents, FieldSpec("LayerRef", "LayerRef", 1, 0));
    builder.AddField(documents, FieldSpec("Наименование", "STRFIELD00", 3, 1));
    builder.AddField(documents, FieldSpec("DocStateRef", "DocStateRef", 1, 2));
    // Payments point at documents by a reference field whose sub-field copies the name.
    s.PaymentsLayer = builder.AddLayer(kPaymentsAlias, "Платежи");
    builder.AddField(s.PaymentsLayer, FieldSpec("ID", "ID", 1, 0));
    builder.AddField(s.PaymentsLayer, FieldSpec("LayerRef", "LayerRef", 1, 0));
    TFieldSpec reference = FieldSpec("Документ", "", 13, 5);
    reference.ClsName = kDocumentsAlias;
    const int main = builder.AddField(s.PaymentsLayer, reference);
    const int copied =
        builder.AddField(s.PaymentsLayer, FieldSpec("ДокументНаименование", "STRFIELD00", 3, 2));
    s.Db->ExecQuery("update LayerFields set LinkedField = " + std::to_string(main) +
                    ", LinkedName = 'Наименование' where ID = " + std::to_string(copied));
    builder.AddField(s.PaymentsLayer, FieldSpec("RejectDate", "RejectDate", 1, 2));
    {
      TFbAttachment a = TFbAttachment::Attach(SharedTestDatabase().Path());
      TFbTransaction t = a.StartTransaction();
      a.ExecuteImmediate(
          t, "execute block as declare i integer = 0; begin while (i < " +
                 std::to_string(kDocuments) +
                 ") do begin insert into LayerData (ID, LayerRef, STRFIELD00) values "
                 "(gen_id(G_Shared, 1), " +
                 std::to_string(documents) + ", 'документ ' || :i); i = i + 1; end end");
      // Two payments for every second document (one more, rejected, for every tenth of the
      // others); the rest point at names no document has.
      a.ExecuteImmediate(
          t, "execute block as declare i integer = 0; declare n integer = 0; begin while (i < " +
                 std::to_string(kDocuments) +
                 ") do begin if (mod(i, 2) = 0) then begin insert into LayerData (ID, LayerRef, "
                 "STRFIELD00) values (gen_id(G_Shared, 1), " +
                 std::to_string(s.PaymentsLayer) +
                 ", 'документ ' || :i); insert into LayerData (ID, LayerRef, STRFIELD00) values "
                 "(gen_id(G_Shared, 1), " +
                 std::to_string(s.PaymentsLayer) +
                 ", 'документ ' || :i); n = n + 2; end else if (mod(i, 10) = 1) then begin "
                 "insert into LayerData (ID, LayerRef, STRFIELD00, RejectDate) values "
                 "(gen_id(G_Shared, 1), " +
                 std::to_string(s.PaymentsLayer) +
                 ", 'документ ' || :i, 20260101); n = n + 1; end i = i + 1; end while (n < " +
                 std::to_string(kPayments) +
                 ") do begin insert into LayerData (ID, LayerRef, STRFIELD00) values "
                 "(gen_id(G_Shared, 1), " +
                 std::to_string(s.PaymentsLayer) + ", 'чужой ' || :n); n = n + 1; end end");
      t.Commit();
      a.Detach();
    }
    s.Db->ExecQuery("create index BenchLinkNames on LayerData (LayerRef, STRFIELD00)");
    s.Documents = s.Manager->CreateLayer(Variant(std::string(kDocumentsAlias)));
    dynamic_cast<TLayer&>(*s.Documents).Open(nullptr, false);
    s.StatefulDocuments = Ustatefuldocuments::CreateLayerStatefulDocuments(
        s.Documents, Ustatefuldocuments::GetWorkflow("Демо.Согласование"));
    TStaticSet& data = *s.Documents->GetData();
    for (data.First(); !data.Eof(); data.Next())
      s.Names.push_back(data.FieldByName("Наименование")->AsString());
    return s;
  }();
  return setup;
}

//! Fresh contexts over the documents (a check adds its errors to them).
Ref<IList> Contexts() {
  Ref<TArrayList> contexts = MakeRef<TArrayList>();
  const Ref<IList>& documents = Setup().StatefulDocuments;
  for (int i = 0; i < documents->Size(); ++i)
    contexts->Add(Ref<IInterface>(Ref<IStateDocContext>(
        MakeRef<TStdDocContext>(Supports<IStatefulDocument>(documents->Get(i))))));
  return contexts;
}

void BM_LinksCheck(benchmark::State& state) {
  Setup();
  Ref<IController> check =
      Ucontrollersitf::CreateController(TCheckLinksOnDocuments::RegisteredName);
  for (auto _ : state) {
    state.PauseTiming();
    Ref<IList> contexts = Contexts();
    state.ResumeTiming();
    check->Perform(TParamValues::Create(
        {{"Документы", Ref<IInterface>(contexts)}, {"УровеньОшибки", Variant(1)}}));
    state.PauseTiming();
    int kept = 0;
    for (int i = 0; i < contexts->Size(); ++i)
      kept += Supports<IStateDocContext>(contexts->Get(i))->GetErrors()->IsEmpty() ? 0 : 1;
    if (kept != kDocuments / 2) state.SkipWithError("wrong documents kept back");
    state.ResumeTiming();
  }
}

// One select a document: the not rejected payments pointing at its name, bound, prepared once in
// one read transaction kept open (as a query manager keeps its statements and transaction).
void BM_RawSelectPerDocument(benchmark::State& state) {
  TSetup& s = Setup();
  TFbAttachment attachment = TFbAttachment::Attach(SharedTestDatabase().Path());
  TFbTransaction transaction = attachment.StartTransaction();
  TFbStatement select = attachment.Prepare(
      transaction,
      "select first 1 ID from LayerData where LayerRef = ? and STRFIELD00 = ? and RejectDate is "
      "null");
  for (auto _ : state) {
    int kept = 0;
    for (const std::string& name : s.Names) {
      select.Bind(transaction, {Variant(s.PaymentsLayer), Variant(name)});
      TFbResultSet rs = select.OpenCursor(transaction);
      kept += rs.FetchNext() ? 1 : 0;
      rs.Close();
    }
    if (kept != kDocuments / 2) state.SkipWithError("wrong documents kept back");
  }
}

// The hash join: the payments layer's not rejected names read once into a hash set, each
// document's name looked up in it (the documents' names are read once, before the timing, as the
// check gets its documents opened).
void BM_RawHashJoin(benchmark::State& state) {
  TSetup& s = Setup();
  TFbAttachment attachment = TFbAttachment::Attach(SharedTestDatabase().Path());
  TFbTransaction transaction = attachment.StartTransaction();
  TFbStatement select = attachment.Prepare(
      transaction, "select STRFIELD00 from LayerData where LayerRef = ? and RejectDate is null");
  for (auto _ : state) {
    std::unordered_set<std::string> linked;
    select.Bind(transaction, {Variant(s.PaymentsLayer)});
    TFbResultSet rs = select.OpenCursor(transaction);
    while (rs.FetchNext()) linked.insert(std::string(FbRawValue(rs.Columns()[0], rs.Row()).Text));
    rs.Close();
    int kept = 0;
    for (const std::string& name : s.Names) kept += linked.contains(name) ? 1 : 0;
    if (kept != kDocuments / 2) state.SkipWithError("wrong documents kept back");
  }
}

BENCHMARK(BM_LinksCheck)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RawHashJoin)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RawSelectPerDocument)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup();  // the layers and the opened documents are made before anything is timed
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Both baselines against ours, by wall and by processor time (on a loaded machine the wall
  // times count the waits for a processor).
  for (const auto* times : {&reporter.times, &reporter.cpuTimes}) {
    const char* kind = times == &reporter.times ? "wall" : "processor";
    const auto ours = times->find("BM_LinksCheck/iterations:5");
    for (const char* baseline :
         {"BM_RawSelectPerDocument/iterations:5", "BM_RawHashJoin/iterations:5"}) {
      const auto raw = times->find(baseline);
      if (ours != times->end() && raw != times->end() && raw->second > 0)
        std::printf(
            "%s time: links check over %d documents among %d payments / %s = %.2f (aim: at "
            "most 1.2)\n",
            kind, kDocuments, kPayments,
            raw->first.rfind("BM_RawHashJoin", 0) == 0
                ? "hash join of the payments read with the client"
                : "one indexed bound select a document read with the client",
            ours->second / raw->second);
    }
  }
  return 0;
}
