// The has-files flag of a whole layer: a layer of 1,000 documents, half of them with two attached
// files, in a database of 1,000,000 links of attached files (the others belong to documents of
// no layer here). Ours: the registered controller on the opened layer (the layer's IDs asked for
// in bound chunks, the flag written into every record); baseline: one hand-written select of
// the same 1,000 IDs as bound parameters through the client library, the parents read into a
// set. Both in the same run; the layer is opened before anything is timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/sql/Database.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"
#include "workflow/AttachedFiles.h"

namespace {

constexpr int kDocuments = 1000;
constexpr int kLinks = 1000000;
constexpr const char* kAlias = "Бенч.Файлы.Документы";

struct TSetup {
  Ref<TQueryManager> Db;
  TLayersManager* Manager = nullptr;
  Ref<ILayer> Layer;
  std::vector<int> Ids;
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
    const int layer = builder.AddLayer(kAlias, "Документы с файлами");
    builder.AddField(layer, FieldSpec("Наименование", "STRFIELD00", 3, 1));
    for (int i = 0; i < kDocuments; ++i)
      s.Ids.push_back(
          builder.AddRow(layer, {{"STRFIELD00", Variant("документ " + std::to_string(i))}}));
    {
      // Two links for every second document of the layer; the rest of the million belong to
      // parents far from the layer's IDs.
      TFbAttachment a = TFbAttachment::Attach(SharedTestDatabase().Path());
      TFbTransaction t = a.StartTransaction();
      TFbStatement link = a.Prepare(
          t,
          "insert into LinkRecords (ID, LinkTypeRef, ParentID, ChildID, IsRejected) values "
          "(gen_id(G_Shared, 1), 1, ?, ?, 0)");
      int made = 0;
      for (int i = 0; i < kDocuments; i += 2)
        for (int k = 0; k < 2; ++k, ++made) {
          link.Bind(t, {Variant(s.Ids[i]), Variant(made)});
          link.Execute(t);
        }
      a.ExecuteImmediate(
          t, "execute block as declare i integer = " + std::to_string(made) +
                 "; begin while (i < " + std::to_string(kLinks) +
                 ") do begin insert into LinkRecords (ID, LinkTypeRef, ParentID, ChildID, "
                 "IsRejected) values (gen_id(G_Shared, 1), 1, 500000000 + :i / 3, :i, 0); "
                 "i = i + 1; end end");
      t.Commit();
      a.Detach();
    }
    s.Db->ExecQuery("set statistics index LinkRecords_Parent");
    s.Layer = s.Manager->CreateLayer(Variant(std::string(kAlias)));
    dynamic_cast<TLayer&>(*s.Layer).Open(nullptr, false);
    return s;
  }();
  return setup;
}

void BM_LayerFlag(benchmark::State& state) {
  TSetup& s = Setup();
  Ref<IController> controller =
      Ucontrollersitf::CreateController(TSetAttachedFilesValueForLayer::RegisteredName);
  Ref<IParamValues> params = TParamValues::Create({{"Слой", Ref<IInterface>(s.Layer)}});
  TStaticSet& data = *s.Layer->GetData();
  for (auto _ : state) {
    controller->Perform(params);
    state.PauseTiming();
    int flagged = 0;
    TField* flag = data.FieldByName("AttachedFiles");
    for (data.First(); !data.Eof(); data.Next()) flagged += flag->AsInteger();
    if (data.RecordCount() != kDocuments || flagged != kDocuments / 2)
      state.SkipWithError("wrong flags");
    state.ResumeTiming();
  }
}

//! The selects of `chunk` bound IDs each over `ids`, prepared once in one read transaction kept
//! open (as a query manager keeps its statements and transaction); `Run` reads the parents with
//! links into a set.
class TRawLinkedParents {
 public:
  TRawLinkedParents(const std::vector<int>& ids, size_t chunk)
      : attachment_(TFbAttachment::Attach(SharedTestDatabase().Path())),
        transaction_(attachment_.StartTransaction()) {
    for (size_t from = 0; from < ids.size(); from += chunk) {
      const size_t to = std::min(ids.size(), from + chunk);
      std::string sql = "select distinct lr.ParentID from LinkRecords lr where lr.ParentID in (";
      for (size_t i = from; i < to; ++i) sql += i > from ? ", ?" : "?";
      sql += std::string(") and lr.LinkTypeRef in (") + Uattachedfiles::kLinkTypes + ")";
      selects_.push_back({attachment_.Prepare(transaction_, sql),
                          std::vector<Variant>(ids.begin() + from, ids.begin() + to)});
    }
  }
  std::set<int64_t> Run() {
    std::set<int64_t> linked;
    for (auto& [statement, values] : selects_) {
      statement.Bind(transaction_, values);
      TFbResultSet rs = statement.OpenCursor(transaction_);
      const TFbColumn& column = statement.Columns()[0];
      while (rs.FetchNext()) linked.insert(FbRawValue(column, rs.Row()).Int);
      rs.Close();
    }
    return linked;
  }

 private:
  TFbAttachment attachment_;
  TFbTransaction transaction_;
  std::vector<std::pair<TFbStatement, std::vector<Variant>>> selects_;
};

// One select of all 1,000 IDs, as hand-written code would first try it.
void BM_RawBoundSelect(benchmark::State& state) {
  TRawLinkedParents raw(Setup().Ids, kDocuments);
  for (auto _ : state)
    if (raw.Run().size() != kDocuments / 2) state.SkipWithError("wrong parents");
}

// The same selects ours sends: chunks of the controller's size.
void BM_RawBoundSelectChunks(benchmark::State& state) {
  TRawLinkedParents raw(Setup().Ids, TSetAttachedFilesValueForLayer::kChunk);
  for (auto _ : state)
    if (raw.Run().size() != kDocuments / 2) state.SkipWithError("wrong parents");
}

BENCHMARK(BM_LayerFlag)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_RawBoundSelect)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_RawBoundSelectChunks)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup();  // the rows and the opened layer are made before anything is timed
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto ours = reporter.times.find("BM_LayerFlag/iterations:30");
  for (const char* baseline :
       {"BM_RawBoundSelect/iterations:30", "BM_RawBoundSelectChunks/iterations:30"}) {
    const auto raw = reporter.times.find(baseline);
    if (ours != reporter.times.end() && raw != reporter.times.end() && raw->second > 0)
      std::printf(
          "has-files flag of a %d-document layer among %d links / %s read with the client = "
          "%.2f (aim: at most 2)\n",
          kDocuments, kLinks,
          raw->first.rfind("BM_RawBoundSelectChunks", 0) == 0 ? "the same bound selects of 500 IDs"
                                                              : "one bound select of the 1,000 IDs",
          ours->second / raw->second);
  }
  return 0;
}
