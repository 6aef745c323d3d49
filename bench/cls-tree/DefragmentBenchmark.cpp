// Defragmenting the budget-classification tree of the demo metadata: 100,000 tree records in
// 50,000 pairs equal on their three levels (the kind of expenses told apart), every second pair's
// kept record with a kind to reset, and 300,000 bindings of 1,000 accounts to them. The baseline
// is the same merge written as two SQL statements in one transaction: a MERGE of the bindings
// (each moved to the kept record of its level group, or deleted when its account already holds
// that record) and a MERGE of the tree (copies deleted, kinds reset). A second baseline does the
// merge with the client library the way a program would without set statements: the tree and
// the bindings read ordered, the pairs found in memory, and prepared statements by primary key.
// All three start from the same rows, made before the clock runs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "bench/support/ThreadClock.h"
#include "handbooks/ClsTreeControllers.h"
#include "handbooks/ClsTreeHandbookObject.h"
#include "host/HostSession.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"
#include "platform/sql/Database.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

// The sizes (`bench_cls_tree_defragment [TREE_ROWS]`: three bindings per tree record).
int kTreeRows = 100000;
int kBindings = 300000;
constexpr int kAccounts = 1000;

struct TSetup {
  std::unique_ptr<TTestDatabase> Database;
  Ref<TQueryManager> Db;
  Uhostsession::THost Host;
  int Tree = 0, Bindings = 0;
};

int LayerOf(TQueryManager& db, const char* alias) {
  TSqlParams p;
  p.SetParam("a", Variant(std::string(alias)));
  return db.OpenQuery("select ID from Layers where Alias = @a", p)->Fields(0)->AsInteger();
}

// The tree and its bindings made anew: record i belongs to pair i / 2; the first of a pair has
// the kind 0 (even pairs) or 111, the second 244. Binding j binds account j / 300 + 1 to a
// record: bindings 4k and 4k+1 to both records of one pair (the copy's binding goes), 4k+2 and
// 4k+3 to records spread over the tree (one on a copy moves to the kept record).
void MakeRows(TSetup& s) {
  TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
  TFbTransaction t = a.StartTransaction();
  const std::string tree = std::to_string(s.Tree), bindings = std::to_string(s.Bindings);
  a.ExecuteImmediate(t, "delete from LayerData where LayerRef in (" + tree + ", " + bindings + ")");
  a.ExecuteImmediate(
      t, "execute block as declare i integer = 0; declare g integer; begin while (i < " +
             std::to_string(kTreeRows) +
             ") do begin g = i / 2; insert into LayerData (ID, LayerRef, INTFIELD00, "
             "INTFIELD01, INTFIELD02, INTFIELD03, STRFIELD00) values (" +
             std::to_string(1000000000) + " + :i, " + tree +
             ", :g / 10000 + 1, mod(:g / 100, 100), :g, case when mod(:i, 2) = 1 then 244 "
             "when mod(:g, 2) = 0 then 0 else 111 end, 'Раздел ' || (:g / 10000 + 1)); "
             "i = i + 1; end end");
  a.ExecuteImmediate(
      t, "execute block as declare j integer = 0; begin while (j < " + std::to_string(kBindings) +
             ") do begin insert into LayerData (ID, LayerRef, INTFIELD00, INTFIELD01) values (" +
             std::to_string(1200000000) + " + :j, " + bindings + ", :j / " +
             std::to_string(kBindings / kAccounts) + " + 1, " + std::to_string(1000000000) +
             " + case when mod(:j, 4) < 2 then 2 * mod((:j / 2) * 7919, " +
             std::to_string(kTreeRows / 2) + ") + mod(:j, 2) else mod(:j * 7919, " +
             std::to_string(kTreeRows) + ") end); j = j + 1; end end");
  t.Commit();
  a.Detach();
}

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    Udatabase::WriteDemoMetadata(s.Database->Path());
    s.Db = s.Database->Connect();
    s.Tree = LayerOf(*s.Db, Uclstree::kTreeAlias);
    s.Bindings = LayerOf(*s.Db, Uclstree::kBindingAlias);
    s.Host = Uhostsession::Start(s.Db, s.Database->Folder() + "/settings.ini");
    return s;
  }();
  return setup;
}

int CountOf(TSetup& s, int layer) {
  TSqlParams p;
  p.SetParam("l", layer);
  return s.Db->OpenQuery("select count(*) from LayerData where LayerRef = @l", p)
      ->Fields(0)
      ->AsInteger();
}

int CountOf(TSetup& s, const std::string& sql) {
  return s.Db->OpenQuery(sql, TSqlParams())->Fields(0)->AsInteger();
}

// What both ways must leave: one record per pair, every binding on a kept record, no account
// bound twice to one record. Answers the bindings left (-1 when the merge is not complete).
int MergedBindings(TSetup& s) {
  const std::string tree = std::to_string(s.Tree), bindings = std::to_string(s.Bindings);
  const bool merged =
      CountOf(s, s.Tree) == kTreeRows / 2 &&
      CountOf(s, "select count(*) from LayerData b where b.LayerRef = " + bindings +
                     " and not exists (select 1 from LayerData t where t.LayerRef = " + tree +
                     " and t.ID = b.INTFIELD01)") == 0 &&
      CountOf(s,
              "select count(*) from (select INTFIELD00, INTFIELD01 from LayerData where "
              "LayerRef = " +
                  bindings + " group by INTFIELD00, INTFIELD01 having count(*) > 1)") == 0;
  return merged ? CountOf(s, s.Bindings) : -1;
}

//! The timed runs of one way of merging.
struct TWay {
  double Seconds = 0, Cpu = 0;
  int Runs = 0;
  int Left = -1;  //!< the bindings the way left
};
TWay layerWay, rawWay, sqlWay;

//! Times one way over fresh rows per iteration: `prepare` (untimed) makes what the way needs and
//! answers the merge to time; the merge must leave fewer bindings, each on a kept record.
template <class Prepare>
void TimeMerges(benchmark::State& state, TWay& way, const char* failure, Prepare prepare) {
  TSetup& s = Setup();
  for (auto _ : state) {
    state.PauseTiming();
    MakeRows(s);
    const int before = CountOf(s, s.Bindings);
    std::optional merge{prepare(s)};
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const double cpu = ThreadCpuSeconds();
    (*merge)();
    way.Cpu += ThreadCpuSeconds() - cpu;
    const auto stop = std::chrono::steady_clock::now();
    state.PauseTiming();
    merge.reset();  // an attachment detaches before the count
    way.Left = MergedBindings(s);
    state.ResumeTiming();
    if (way.Left < 0 || way.Left >= before) {
      state.SkipWithError(failure);
      break;
    }
    way.Seconds += std::chrono::duration<double>(stop - start).count();
    ++way.Runs;
  }
  state.SetItemsProcessed(state.iterations() * (kTreeRows + kBindings));
}

void BM_Defragment(benchmark::State& state) {
  TimeMerges(state, layerWay, "the tree was not defragmented", [](TSetup& s) {
    Ref<ILayer> created = s.Host.Manager->CreateLayer(Variant(std::string(Uclstree::kTreeAlias)));
    Ref<TLayer> tree(dynamic_cast<TLayer*>(created.get()));
    tree->Open(Ref<IInterface>(Ref<IVariables>(MakeRef<TVariables>())), false);
    return [tree] { Uclstree::Defragment(true, Ref<ILayer>(tree)); };
  });
}

void BM_RawMerge(benchmark::State& state) {
  TimeMerges(state, rawWay, "the raw merge did not merge", [](TSetup& s) {
    return [&s, a = TFbAttachment::Attach(s.Database->Path())]() mutable {
      TFbTransaction t = a.StartTransaction();
      // The records by levels, then kind: the first of equal levels is kept.
      std::unordered_map<int64_t, int64_t> merged;
      std::vector<int64_t> deleted, reset;
      {
        TFbStatement select = a.Prepare(
            t,
            "select ID, INTFIELD00, INTFIELD01, INTFIELD02, INTFIELD03 from LayerData where "
            "LayerRef = " +
                std::to_string(s.Tree) +
                " order by INTFIELD00, INTFIELD01, INTFIELD02, INTFIELD03");
        TFbResultSet rows = select.OpenCursor(t);
        std::tuple<int64_t, int64_t, int64_t> keptLevels{-1, -1, -1};
        int64_t kept = 0;
        while (rows.FetchNext()) {
          const int64_t id = rows.Value(0).AsInteger();
          const std::tuple<int64_t, int64_t, int64_t> levels{
              rows.Value(1).AsInteger(), rows.Value(2).AsInteger(), rows.Value(3).AsInteger()};
          if (kept && levels == keptLevels) {
            merged[id] = kept;
            deleted.push_back(id);
            continue;
          }
          kept = id;
          keptLevels = levels;
          if (rows.IsNull(4) || rows.Value(4).AsInteger() != 0) reset.push_back(id);
        }
      }
      // The bindings by account and record: a moved one the account already has goes.
      std::vector<std::pair<int64_t, int64_t>> moved;  // binding, kept record
      std::vector<int64_t> dropped;
      {
        TFbStatement select =
            a.Prepare(t, "select ID, INTFIELD00, INTFIELD01 from LayerData where LayerRef = " +
                             std::to_string(s.Bindings));
        TFbResultSet rows = select.OpenCursor(t);
        std::map<std::pair<int64_t, int64_t>, bool> held;  // (account, record) → seen
        std::vector<std::tuple<int64_t, int64_t, int64_t>> toMove;
        while (rows.FetchNext()) {
          const int64_t id = rows.Value(0).AsInteger(), account = rows.Value(1).AsInteger();
          const int64_t record = rows.Value(2).AsInteger();
          const auto to = merged.find(record);
          if (to == merged.end())
            held[{account, record}] = true;
          else
            toMove.emplace_back(id, account, to->second);
        }
        for (const auto& [id, account, target] : toMove) {
          bool& seen = held[{account, target}];
          if (seen) {
            dropped.push_back(id);
          } else {
            seen = true;
            moved.emplace_back(id, target);
          }
        }
      }
      TFbStatement remove = a.Prepare(t, "delete from LayerData where ID = ?");
      for (int64_t id : deleted) {
        remove.Bind(t, {Variant(id)});
        remove.Execute(t);
      }
      for (int64_t id : dropped) {
        remove.Bind(t, {Variant(id)});
        remove.Execute(t);
      }
      TFbStatement clear = a.Prepare(t, "update LayerData set INTFIELD03 = 0 where ID = ?");
      for (int64_t id : reset) {
        clear.Bind(t, {Variant(id)});
        clear.Execute(t);
      }
      TFbStatement move = a.Prepare(t, "update LayerData set INTFIELD01 = ? where ID = ?");
      for (const auto& [id, target] : moved) {
        move.Bind(t, {Variant(target), Variant(id)});
        move.Execute(t);
      }
      t.Commit();
    };
  });
}

// The merge in two statements. The kept record of a level group is the first by kind, then ID
// (the order the defragmentation keeps). The bindings are joined to the tree's groups with an
// inner join, which the engine answers with a hash join (a left join to the windowed table would
// evaluate it once per binding); the targets are then reached by primary key.
void BM_TwoStatements(benchmark::State& state) {
  TSetup& s = Setup();
  const std::string tree = std::to_string(s.Tree), bindings = std::to_string(s.Bindings);
  const std::string groups =
      "select ID, INTFIELD03 as Kind, first_value(ID) over (partition by INTFIELD00, INTFIELD01, "
      "INTFIELD02 order by INTFIELD03, ID) as Kept from LayerData where LayerRef = " +
      tree;
  const std::string moveBindings =
      "merge into LayerData b using (select x.ID, x.Kept, x.Moved, row_number() over (partition "
      "by x.Account, x.Kept order by x.Moved, x.ID) as N from (select b.ID, b.INTFIELD00 as "
      "Account, m.Kept, case when m.ID = m.Kept then 0 else 1 end as Moved from LayerData b join "
      "(" +
      groups + ") m on m.ID = b.INTFIELD01 where b.LayerRef = " + bindings +
      ") x) s on b.ID = s.ID and s.Moved = 1 when matched and s.N > 1 then delete when matched "
      "then update set INTFIELD01 = s.Kept";
  const std::string mergeTree = "merge into LayerData t using (" + groups +
                                ") s on t.ID = s.ID when matched and s.ID <> s.Kept then delete "
                                "when matched and s.Kind is distinct from 0 then update set "
                                "INTFIELD03 = 0";
  TimeMerges(state, sqlWay, "the two statements did not merge", [&](TSetup& setup) {
    return [&, a = TFbAttachment::Attach(setup.Database->Path())]() mutable {
      TFbTransaction t = a.StartTransaction();
      a.ExecuteImmediate(t, moveBindings);  // first: it needs the copies still in the tree
      a.ExecuteImmediate(t, mergeTree);
      t.Commit();
    };
  });
}

BENCHMARK(BM_Defragment)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TwoStatements)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RawMerge)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc > 2 || (argc == 2 && std::atoi(argv[1]) < 2 * kAccounts)) {
    std::fprintf(stderr, "usage: bench_cls_tree_defragment [TREE_ROWS, at least %d]\n",
                 2 * kAccounts);
    return 1;
  }
  if (argc == 2) {
    kTreeRows = std::atoi(argv[1]) / 2 * 2;
    kBindings = 3 * kTreeRows;
  }
  Setup();  // the database is made before anything is timed
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (layerWay.Left != rawWay.Left || layerWay.Left != sqlWay.Left) {
    std::fprintf(stderr, "the three ways left different bindings: %d, %d and %d\n", layerWay.Left,
                 sqlWay.Left, rawWay.Left);
    return 1;
  }
  if (layerWay.Runs && sqlWay.Runs) {
    std::printf(
        "defragment %d tree records and %d bindings: defragmentation / two SQL statements "
        "(MERGE) of the same merge in one transaction = %.2f wall, %.2f processor (aim: at most "
        "3.00)\n",
        kTreeRows, kBindings, (layerWay.Seconds / layerWay.Runs) / (sqlWay.Seconds / sqlWay.Runs),
        (layerWay.Cpu / layerWay.Runs) / (sqlWay.Cpu / sqlWay.Runs));
  }
  if (layerWay.Runs && rawWay.Runs) {
    std::printf(
        "defragment %d tree records and %d bindings: defragmentation / raw prepared statements "
        "by primary key = %.2f wall, %.2f processor\n",
        kTreeRows, kBindings, (layerWay.Seconds / layerWay.Runs) / (rawWay.Seconds / rawWay.Runs),
        (layerWay.Cpu / layerWay.Runs) / (rawWay.Cpu / rawWay.Runs));
  }
  return 0;
}
