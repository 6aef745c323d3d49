// Deleting a subtree of a bill's structure from its tree, as the editor's "Удалить" does
// (`TDeleteTextNodeFromLayer`: every row of the subtree asked of the layer's customizer, parents
// before children, then deleted children first, the node taken out of the tree), in a database of
// 50 bills of 3,000 structure rows each, the structure layer opened on one bill as the editor
// opens it. Against a hand-written walk over the same open data set: the rows below each row by
// an index of parent ids, the subtree walked from its top and deleted children first. Both
// delete the same 200 rows, the deletions undone between runs outside the timing. Aim: within
// 1.5 times (the walk is the same; the controller adds a customizer question per row and the
// layer's change notices). The ratio of the processor times is printed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "host/HostSession.h"
#include "host/LayerCommands.h"
#include "law-text/ui/StructureTree.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"
#include "platform/ui/ExtControls.h"
#include "views/ui/TreeViews.h"

namespace {

constexpr int kBills = 50;
constexpr int kRows = 3000;
constexpr const char* kAlias = "Бенч.ТекстыДокументов.Структура";
// The subtree: an article (row 1) with 9 parts, each with 21 points and a paragraph under
// the first point of each part (1 + 9 + 9 × 21 + ... = 200 rows), then articles of 10 rows
// each to the end of the bill.
constexpr int kSubtree = 200;

struct TSetup {
  std::unique_ptr<TTestDatabase> Database;
  Uhostsession::THost Host;
  Ref<TLayer> Layer;
  TRecordHandle Top = 0;
  Ref<TStdTreeView> Tree;
};

//! The parent "ИД" of row `id` (from 1) of a bill: the subtree's rows 1 to 200, then articles of
//! ten rows (an article and nine parts).
int ParentOf(int id) {
  if (id == 1) return 0;
  if (id <= 10) return 1;                       // nine parts of article 1
  if (id <= 10 + 9 * 21) return 2 + (id - 11) / 21;  // 21 points under each part
  if (id == kSubtree) return 11;                // a paragraph under the first point
  const int at = id - kSubtree - 1;             // then articles of ten rows
  return at % 10 == 0 ? 0 : id - at % 10;
}

//! The rows the data set holds but those deleted and pending.
int Shown(TStaticSet& data) {
  const uint8_t kinds = data.GetUpdateRecordTypes();
  data.SetUpdateRecordTypes(rtModified | rtInserted | rtUnmodified);
  int rows = 0;
  for (data.First(); !data.Eof(); data.Next()) ++rows;
  data.SetUpdateRecordTypes(kinds);
  return rows;
}

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    Ref<TQueryManager> db = s.Database->Connect();
    TMetadataBuilder builder(*db);
    const int layer = builder.AddLayer(kAlias, "Структура текстов");
    for (const TFieldSpec& f :
         {FieldSpec("ID", "ID", 1, 0), FieldSpec("LayerRef", "LayerRef", 1, 0),
          FieldSpec("ИД", "INTFIELD00", 1, 2), FieldSpec("ИДТекста", "INTFIELD05", 1, 2),
          FieldSpec("ИДЗаглавногоЭлемента", "INTFIELD04", 1, 2),
          FieldSpec("ПорядокЭлемента", "STRFIELD00", 3, 2),
          FieldSpec("ИмяТипаЭлемента", "STRFIELD01", 3, 2),
          FieldSpec("НомерЭлемента", "INTFIELD01", 1, 2), FieldSpec("LockFlag", "INTFIELD06", 1, 2)})
      builder.AddField(layer, f);
    db->ExecQuery("create index BenchTextRows on LayerData (LayerRef, INTFIELD05)");
    {
      TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
      TFbTransaction t = a.StartTransaction();
      // "ИД"s run through the database: a bill's rows are its number × 3,000 plus their place.
      a.ExecuteImmediate(
          t, "create global temporary table BenchParents (N integer, P integer) on commit "
             "preserve rows");
      t.Commit();
      t = a.StartTransaction();
      for (int id = 1; id <= kRows; ++id)
        a.ExecuteImmediate(t, "insert into BenchParents values (" + std::to_string(id) + ", " +
                                  std::to_string(ParentOf(id)) + ")");
      a.ExecuteImmediate(
          t, "execute block as declare b integer = 0; begin while (b < " +
                 std::to_string(kBills) +
                 ") do begin "
                 "insert into LayerData (ID, LayerRef, INTFIELD00, INTFIELD05, INTFIELD04, "
                 "STRFIELD00, STRFIELD01, INTFIELD01) select gen_id(G_Shared, 1), " +
                 std::to_string(layer) + ", :b * " + std::to_string(kRows) +
                 " + N, :b + 1, iif(P = 0, null, :b * " + std::to_string(kRows) +
                 " + P), lpad(N, 5, '0'), 'Пункт', N from BenchParents; b = b + 1; end end");
      t.Commit();
      a.Detach();
    }
    s.Host = Uhostsession::Start(db, s.Database->Folder() + "/settings.ini");
    // The bill in the middle of the database.
    s.Layer = Ulayercommands::ManagedLayer(*s.Host.Manager, db, kAlias,
                                           {{"ИДТекста", Variant(kBills / 2)}});
    s.Layer->Open(nullptr, false);
    s.Layer->GetCustomizer()->SetEditable(true);
    TStaticSet& data = *s.Layer->GetData();
    if (Shown(data) != kRows) std::abort();
    // The subtree's top: the bill's first row.
    if (!data.Locate("ИД", Variant((kBills / 2 - 1) * kRows + 1), 0)) std::abort();
    s.Top = data.GetBookmark();
    s.Tree = MakeRef<TStdTreeView>(new TTreeView(), true);
    return s;
  }();
  return setup;
}

//! The subtree's top as the tree's current node.
void ChooseTop(TSetup& s) {
  auto& tree = ControlAs<TTreeView>(s.Tree->GetControl());
  tree.setCurrentItem(tree.AddNode(nullptr, "Статья 1", static_cast<qlonglong>(s.Top), 0));
}

void Undo(TSetup& s) {
  TStaticSet& data = *s.Layer->GetData();
  data.CancelUpdates();
  if (Shown(data) != kRows) std::abort();
}

void BM_DeleteSubtree(benchmark::State& state) {
  TSetup& s = Setup();
  Ref<IParamValues> params = MakeRef<TParamValues>();
  params->Set_AsItf("Слой", Ref<IInterface>(Ref<ILayer>(s.Layer)));
  params->Set_AsItf("Дерево", Ref<IInterface>(Ref<IViewControl>(s.Tree)));
  for (auto _ : state) {
    state.PauseTiming();
    Undo(s);
    ChooseTop(s);
    state.ResumeTiming();
    TDeleteTextNodeFromLayer().Perform(params);
  }
  if (Shown(*s.Layer->GetData()) != kRows - kSubtree) std::abort();
}
BENCHMARK(BM_DeleteSubtree)->Unit(benchmark::kMillisecond);

void BM_Baseline_ParentIndexWalk(benchmark::State& state) {
  TSetup& s = Setup();
  TStaticSet& data = *s.Layer->GetData();
  for (auto _ : state) {
    state.PauseTiming();
    Undo(s);
    state.ResumeTiming();
    TField* id = data.FieldByName("ИД");
    TField* parent = data.FieldByName("ИДЗаглавногоЭлемента");
    std::unordered_map<int64_t, std::vector<TRecordHandle>> children;
    for (data.First(); !data.Eof(); data.Next())
      if (!parent->IsNull()) children[parent->AsLargeInt()].push_back(data.GetBookmark());
    std::vector<TRecordHandle> walk = {s.Top};
    for (size_t i = 0; i < walk.size(); ++i) {
      data.GotoBookmark(walk[i]);
      const auto found = children.find(id->AsLargeInt());
      if (found != children.end())
        walk.insert(walk.end(), found->second.begin(), found->second.end());
    }
    for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
      data.GotoBookmark(*it);
      data.Delete();
    }
  }
  if (Shown(data) != kRows - kSubtree) std::abort();
}
BENCHMARK(BM_Baseline_ParentIndexWalk)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("ratio subtree delete/parent-index walk: %.2f wall, %.2f processor (aim <= 1.5)\n",
              reporter.times["BM_DeleteSubtree"] / reporter.times["BM_Baseline_ParentIndexWalk"],
              reporter.cpuTimes["BM_DeleteSubtree"] /
                  reporter.cpuTimes["BM_Baseline_ParentIndexWalk"]);
  return 0;
}
