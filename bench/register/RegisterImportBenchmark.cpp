// Importing 100,000 document rows (10,000 stored documents of 10 lines each) into an accounting
// register and saving it, with 100, 1,000 and 10,000 distinct totals (by budget classification
// code, kind and register state), against a hand-written client of the client library.
//
// The case users meet is the cold one: the documents are stored, and the clock runs over opening
// them and importing them into the register, which reads their lines, and the save. The client
// does the same work as a competent program would: two plain selects (the headers, the lines),
// a hash join of the lines on their header, the sums in a hash map, then one prepared update per
// total in one transaction, and an insert when there was none yet. The lower bound of our side is
// printed beside it: our own layers of the headers and of the lines opened whole, hash-joined,
// summed and written as the client writes.
//
// The warm case is printed for information: the documents open with every line loaded as its
// header's detail before the clock, against the client summing rows it has in memory.
//
// Every side's stored totals are compared with what the rows sum to. The ratios are printed of
// the wall times and of the processor times of the running thread (the embedded engine works in
// it): on a loaded machine the second is the steadier one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bench/support/ThreadClock.h"
#include "layer-model/LayerRegisterDef.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/manager/ProjectQueryManager.h"
#include "layer-runtime/registers/LayerRegister.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/HostProject.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

using namespace Ulayerdefs;

namespace {

constexpr int kDocuments = 10000;
constexpr int kLines = 10;
constexpr int kRows = kDocuments * kLines;
constexpr int kTotalCounts[] = {100, 1000, 10000};
int codes = 0;  // of the stored documents: x 2 kinds x 2 states = the totals

//! New record identifiers from the database's generators.
class TGenerators : public TBaseObject, public virtual IGEN {
 public:
  explicit TGenerators(Ref<TQueryManager> manager) : manager_(std::move(manager)) {}
  void GetNextValues(const std::string& name, int count, Variant& values) override {
    values = Variant::CreateArray(0, count - 1);
    const int64_t last = manager_->GetGenValue(name, count);
    for (int i = 0; i < count; ++i) values[i] = Variant(static_cast<int>(last - count + 1 + i));
  }

 private:
  Ref<TQueryManager> manager_;
};

struct TSetup {
  std::unique_ptr<TTestDatabase> Database;
  Ref<TQueryManager> QueryManager;
  Ref<THostProject> Project;
  TLayersManager* Manager = nullptr;
  int StorageId = 0, RawId = 0, DocumentsId = 0, LinesId = 0;
  std::string Register = "Бенч.Регистр", Documents = "Бенч.Документы", Lines = "Бенч.Строки";
};

Variant S(const std::string& text) {
  return Variant(text);
}

int SystemLayer(TMetadataBuilder& b, const char* alias, const std::vector<TFieldSpec>& fields) {
  const int id = b.AddSystemLayer(alias, alias);
  b.AddField(id, FieldSpec("ID", "ID", 1, 0));
  b.AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
  for (const TFieldSpec& f : fields) b.AddField(id, f);
  return id;
}

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    s.QueryManager = s.Database->Connect();
    TMetadataBuilder b(*s.QueryManager);
    const int registers = SystemLayer(
        b, kRegistersAlias,
        {FieldSpec("ИД", "INTFIELD00", 1, 2), FieldSpec("Алиас", "STRFIELD00", 3, 2),
         FieldSpec("СлойХранения", "STRFIELD01", 3, 2), FieldSpec("ПоляСумм", "STRFIELD02", 3, 2)});
    const int dimensions = SystemLayer(
        b, kDimensionsAlias,
        {FieldSpec("ИД", "INTFIELD05", 1, 2), FieldSpec("Регистр", "INTFIELD00", 1, 2),
         FieldSpec("Имя", "STRFIELD00", 3, 2), FieldSpec("ПолеИндекса", "STRFIELD01", 3, 2),
         FieldSpec("ПоУмолчанию", "INTFIELD01", 1, 2), FieldSpec("Поля", "STRFIELD02", 3, 2)});
    const int registerStates = SystemLayer(
        b, kStatesAlias,
        {FieldSpec("ИД", "INTFIELD05", 1, 2), FieldSpec("Регистр", "INTFIELD00", 1, 2),
         FieldSpec("Код", "INTFIELD01", 1, 2), FieldSpec("Название", "STRFIELD00", 3, 2)});
    SystemLayer(
        b, kHandlerConnectionsAlias,
        {FieldSpec("ИД", "INTFIELD05", 1, 2), FieldSpec("ПутьКОбъекту", "STRFIELD00", 3, 2),
         FieldSpec("ИДЗаголовка", "INTFIELD00", 1, 2),
         FieldSpec("ИмяТочкиПодключения", "STRFIELD01", 3, 2),
         FieldSpec("ИДКонтроллера", "INTFIELD01", 1, 2), FieldSpec("Тип", "INTFIELD02", 1, 2)});
    const int schemes = SystemLayer(
        b, kImportSchemesAlias,
        {FieldSpec("ИД", "INTFIELD05", 1, 2), FieldSpec("Регистр", "INTFIELD00", 1, 2),
         FieldSpec("АлиасСлоя", "STRFIELD00", 3, 2), FieldSpec("Маппинг", "STRFIELD01", 3, 2)});
    const int schemeStates = SystemLayer(
        b, kSchemeStatesAlias,
        {FieldSpec("ИД", "INTFIELD05", 1, 2), FieldSpec("СхемаИмпорта", "INTFIELD00", 1, 2),
         FieldSpec("Имя", "STRFIELD00", 3, 2), FieldSpec("СостояниеРегКод", "INTFIELD01", 1, 2)});
    const int operations = SystemLayer(
        b, kSchemeDetailsAlias,
        {FieldSpec("ИД", "INTFIELD05", 1, 2), FieldSpec("СхемаИмпорта", "INTFIELD00", 1, 2),
         FieldSpec("Деталь", "STRFIELD00", 3, 2), FieldSpec("Маппинг", "STRFIELD01", 3, 2),
         FieldSpec("Ключи", "STRFIELD02", 3, 2), FieldSpec("Фильтр", "STRFIELD03", 3, 2),
         FieldSpec("Номер", "INTFIELD01", 1, 2)});
    auto storage = [&](const std::string& alias) {
      const int id = b.AddLayer(alias, alias);
      b.AddField(id, FieldSpec("ID", "ID", 1, 0));
      b.AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
      b.AddField(id, FieldSpec("КБК", "STRFIELD00", 3, 1));
      b.AddField(id, FieldSpec("Вид", "INTFIELD00", 1, 1));
      b.AddField(id, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
      b.AddField(id, FieldSpec("DocStateRef", "DocStateRef", 1, 2));
      b.AddField(id, FieldSpec("BudgetRef", "BudgetRef", 1, 2));
      b.AddField(id, FieldSpec("REG_DATE", "REG_DATE", 1, 2));
      return id;
    };
    // The client's totals are found by their key columns through an index, as a hand-written
    // program would have them.
    s.QueryManager->ExecQuery(
        "create index BenchRegisterKeys on LayerData (LayerRef, STRFIELD00, INTFIELD00)");
    s.StorageId = storage("Бенч.Хранение");
    s.RawId = storage("Бенч.ХранениеКлиент");
    // Documents: a header with the code, the state and the budget; its lines with the kind and
    // the sum, linked by the header's ID (an index on the link, as a documents table has).
    const int lines = b.AddLayer(s.Lines, s.Lines);
    b.AddField(lines, FieldSpec("ID", "ID", 1, 0));
    b.AddField(lines, FieldSpec("LayerRef", "LayerRef", 1, 0));
    b.AddField(lines, FieldSpec("ЗагID", "INTFIELD01", 1, 1));
    b.AddField(lines, FieldSpec("ВидРасхода", "INTFIELD00", 1, 2));
    b.AddField(lines, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
    const int docs = b.AddLayer(s.Documents, s.Documents);
    b.AddField(docs, FieldSpec("ID", "ID", 1, 0));
    b.AddField(docs, FieldSpec("LayerRef", "LayerRef", 1, 0));
    b.AddField(docs, FieldSpec("КодБК", "STRFIELD00", 3, 2));
    b.AddField(docs, FieldSpec("DocStateRef", "DocStateRef", 1, 2));
    b.AddField(docs, FieldSpec("BudgetRef", "BudgetRef", 1, 2));
    TFieldSpec detail = FieldSpec("Строки", "", 14, -1);
    detail.ClsName = s.Lines;
    TSqlParams link;
    link.SetParam("pID", b.AddField(docs, detail));
    s.QueryManager->ExecQuery(
        "update LayerFields set LinkedName = 'ЗагID=ID', AggregationType = 2 where ID = @pID",
        link);
    s.QueryManager->ExecQuery(
        "create index BenchDocumentLines on LayerData (LayerRef, INTFIELD01)");
    s.DocumentsId = docs;
    s.LinesId = lines;
    // Document states 1 and 2, mapped to register states 1 and 2.
    const int documentStates = SystemLayer(
        b, "Платформа.Состояния.СостоянияДокументов",
        {FieldSpec("ИД", "INTFIELD05", 1, 1), FieldSpec("Название", "STRFIELD00", 3, 2)});
    b.AddRow(registers, {{"INTFIELD00", Variant(1)},
                         {"STRFIELD00", S(s.Register)},
                         {"STRFIELD01", S("Бенч.Хранение")},
                         {"STRFIELD02", S("Сумма")}});
    for (const char* name : {"КБК", "Вид"})
      b.AddRow(dimensions, {{"INTFIELD05", Variant(b.NewID())},
                            {"INTFIELD00", Variant(1)},
                            {"STRFIELD00", S(name)},
                            {"INTFIELD01", Variant(1)},
                            {"STRFIELD02", S(name)}});
    b.AddRow(schemes, {{"INTFIELD05", Variant(7)},
                       {"INTFIELD00", Variant(1)},
                       {"STRFIELD00", S(s.Documents)},
                       {"STRFIELD01", S("КБК=КодБК,BudgetRef=BudgetRef")}});
    for (const auto& [code, name] :
         std::vector<std::pair<int, const char*>>{{1, "Проект"}, {2, "Принят"}}) {
      b.AddRow(documentStates, {{"INTFIELD05", Variant(code)}, {"STRFIELD00", S(name)}});
      b.AddRow(registerStates, {{"INTFIELD05", Variant(b.NewID())},
                                {"INTFIELD00", Variant(1)},
                                {"INTFIELD01", Variant(code)},
                                {"STRFIELD00", S(name)}});
      b.AddRow(schemeStates, {{"INTFIELD05", Variant(b.NewID())},
                              {"INTFIELD00", Variant(7)},
                              {"STRFIELD00", S(name)},
                              {"INTFIELD01", Variant(code)}});
    }
    b.AddRow(operations, {{"INTFIELD05", Variant(b.NewID())},
                          {"INTFIELD00", Variant(7)},
                          {"STRFIELD00", S("Строки")},
                          {"STRFIELD01", S("Вид=ВидРасхода,Сумма=Сумма")},
                          {"STRFIELD02", S("$Register.Dim.*")},
                          {"STRFIELD03", S("")},
                          {"INTFIELD01", Variant(1)}});
    s.Project = MakeRef<THostProject>();
    s.Project->SetQueryManager(Ref<IInterface>(MakeRef<TProjectQueryManager>(s.QueryManager)));
    s.Project->Offer(Ref<IGEN>(MakeRef<TGenerators>(s.QueryManager)));
    s.Manager = GetLayersManager(Ref<IInterface>(s.Project));
    s.Manager->AddRef();
    return s;
  }();
  return setup;
}

//! Document d: its code and state; document row r (line r % kLines of document r / kLines):
//! its kind and sum.
std::string Code(int d) {
  return "0" + std::to_string(100000 + d % codes);
}
int State(int d) {
  return 1 + (d / codes) % 2;
}
int Kind(int r) {
  return 1 + r % 2;
}
double Sum(int r) {
  return 1 + (r % 97);
}

//! The documents and their lines for `totals` totals, written with the client library in
//! place of any earlier ones; the totals of both sides are emptied.
void StoreDocuments(TSetup& s, int totals) {
  codes = totals / 4;
  TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
  TFbTransaction t = a.StartTransaction();
  a.ExecuteImmediate(t, "delete from LayerData where LayerRef in (" +
                            std::to_string(s.DocumentsId) + ", " + std::to_string(s.LinesId) +
                            ", " + std::to_string(s.StorageId) + ", " + std::to_string(s.RawId) +
                            ")");
  TFbStatement header =
      a.Prepare(t,
                "insert into LayerData (ID, LayerRef, STRFIELD00, DocStateRef, BudgetRef) "
                "values (?, ?, ?, ?, 0)");
  TFbStatement line = a.Prepare(t,
                                "insert into LayerData (ID, LayerRef, INTFIELD01, INTFIELD00, "
                                "FLOATFIELD00) values (gen_id(G_Shared, 1), ?, ?, ?, ?)");
  const int64_t last = s.QueryManager->GetGenValue("G_Shared", kDocuments);
  for (int d = 0; d < kDocuments; ++d) {
    const int id = static_cast<int>(last - kDocuments + 1 + d);
    header.Bind(t, {Variant(id), Variant(s.DocumentsId), S(Code(d)), Variant(State(d))});
    header.Execute(t);
    for (int j = 0; j < kLines; ++j) {
      const int r = d * kLines + j;
      line.Bind(t, {Variant(s.LinesId), Variant(id), Variant(Kind(r)), Variant(Sum(r))});
      line.Execute(t);
    }
  }
  t.Commit();
  // The rows just deleted are collected now, by a read of the whole table, instead of by the
  // engine's background collector while the side timed next reads the documents.
  TFbTransaction sweep = a.StartTransaction();
  {
    TFbStatement count = a.Prepare(sweep, "select count(*) from LayerData");
    TFbResultSet rows = count.OpenCursor(sweep);
    while (rows.FetchNext()) {
    }
  }
  sweep.Commit();
}

//! The stored rows of a layer summed by code, kind, state and budget: "totals|sum".
std::string StoredTotals(TSetup& s, int layer) {
  TSqlParams p;
  p.SetParam("pLayer", layer);
  Ref<TStaticSet> rows = s.QueryManager->OpenQuery(
      "select count(*), sum(t) from (select sum(FLOATFIELD00) t from LayerData "
      "where LayerRef = @pLayer group by STRFIELD00, INTFIELD00, DocStateRef, BudgetRef)",
      p);
  rows->First();
  return rows->Fields(0)->AsString() + "|" +
         std::to_string(std::lround(rows->Fields(1)->AsFloat()));
}

//! What StoredTotals answers after `runs` imports of every document row.
std::string ExpectedTotals(int runs) {
  double sum = 0;
  for (int r = 0; r < kRows; ++r) sum += Sum(r);
  return std::to_string(2 * 2 * codes) + "|" + std::to_string(std::lround(sum * runs));
}

//! The runs of one side at one count of totals.
struct TSide {
  double Seconds = 0;
  double Cpu = 0;  // processor seconds of the running thread
  int Runs = 0;
};
std::map<int, TSide> ours, client;            // by totals
int storedTotals = 0;                         // what the stored documents sum into
int ourRunsStored = 0, clientRunsStored = 0;  // runs since the documents were stored
bool failed = false;

//! The documents of `totals` totals stored (before the timing).
void Prepare(TSetup& s, int totals) {
  if (storedTotals == totals) return;
  StoreDocuments(s, totals);
  storedTotals = totals;
  ourRunsStored = clientRunsStored = 0;
}

void BM_RegisterImportAndSave(benchmark::State& state, int totals) {
  TSetup& s = Setup();
  Prepare(s, totals);
  for (auto _ : state) {
    state.PauseTiming();
    Ref<ILayer> docs = s.Manager->CreateLayer(Variant(s.Documents));
    auto* headers = dynamic_cast<TLayer*>(docs.get());
    headers->Open();
    TStaticSet& data = *docs->GetData();
    if (data.RecordCount() != kDocuments) {
      state.SkipWithError("documents not stored");
      break;
    }
    // Every document's lines in memory.
    int rows = 0;
    for (data.First(); !data.Eof(); data.Next())
      rows += docs->GetDetail("Строки", 0, false)->GetData()->RecordCount();
    if (rows != kRows) {
      state.SkipWithError("document lines not stored");
      break;
    }
    Ref<ILayer> layer = s.Manager->CreateLayer(Variant(s.Register));
    auto* reg = dynamic_cast<TLayer_Register*>(layer.get());
    if (!reg) {
      state.SkipWithError("no register");
      break;
    }
    state.ResumeTiming();
    const double cpuStart = ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    reg->Open(nullptr);
    reg->ImportData(docs, 2);
    reg->Save();
    const auto stop = std::chrono::steady_clock::now();
    ours[totals].Cpu += ThreadCpuSeconds() - cpuStart;
    ours[totals].Seconds += std::chrono::duration<double>(stop - start).count();
    ++ours[totals].Runs;
    ++ourRunsStored;
    state.PauseTiming();
    // What was stored: every document row added once per run, under the totals.
    const std::string check = StoredTotals(s, s.StorageId);
    if (check != ExpectedTotals(ourRunsStored)) {
      state.SkipWithError(("register: " + check).c_str());
      failed = true;
      break;
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

//! A document row as the client has it.
struct TClientRow {
  std::string Code;
  int Kind, State;
  double Sum;
};

void BM_SummingClient(benchmark::State& state, int totals) {
  TSetup& s = Setup();
  Prepare(s, totals);
  TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<TClientRow> rows;
    rows.reserve(kRows);
    for (int r = 0; r < kRows; ++r) {
      const int d = r / kLines;
      rows.push_back({Code(d), Kind(r), State(d), Sum(r)});
    }
    state.ResumeTiming();
    const double cpuStart = ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    // The totals of the rows by their key, in the order they first came.
    std::unordered_map<std::string, size_t> byKey;
    std::vector<std::pair<const TClientRow*, double>> summed;
    byKey.reserve(totals);
    std::string key;
    for (const TClientRow& row : rows) {
      key = row.Code;
      key += '\x1f';
      key += std::to_string(row.Kind);
      key += '\x1f';
      key += std::to_string(row.State);
      const auto [at, added] = byKey.try_emplace(key, summed.size());
      if (added)
        summed.emplace_back(&row, row.Sum);
      else
        summed[at->second].second += row.Sum;
    }
    TFbTransaction t = a.StartTransaction();
    TFbStatement update =
        a.Prepare(t,
                  "update LayerData set FLOATFIELD00 = FLOATFIELD00 + ? where LayerRef = ? and "
                  "STRFIELD00 = ? and INTFIELD00 = ? and DocStateRef = ? and BudgetRef = ?");
    TFbStatement insert = a.Prepare(
        t,
        "insert into LayerData (ID, FLOATFIELD00, LayerRef, STRFIELD00, INTFIELD00, DocStateRef, "
        "BudgetRef) values (gen_id(G_Shared, 1), ?, ?, ?, ?, ?, ?)");
    std::vector<Variant> values(6);
    for (const auto& [row, sum] : summed) {
      values = {Variant(sum),       Variant(s.RawId),    S(row->Code),
                Variant(row->Kind), Variant(row->State), Variant(0)};
      update.Bind(t, values);
      update.Execute(t);
      if (update.AffectedRecords() == 0) {
        insert.Bind(t, values);
        insert.Execute(t);
      }
    }
    t.Commit();
    const auto stop = std::chrono::steady_clock::now();
    client[totals].Cpu += ThreadCpuSeconds() - cpuStart;
    client[totals].Seconds += std::chrono::duration<double>(stop - start).count();
    ++client[totals].Runs;
    ++clientRunsStored;
    state.PauseTiming();
    const std::string check = StoredTotals(s, s.RawId);
    if (check != ExpectedTotals(clientRunsStored)) {
      state.SkipWithError(("client: " + check).c_str());
      failed = true;
      break;
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

//! The totals of the document rows by code, kind, state and budget, in the order they first
//! came, written as a hand-written client writes them: one prepared update per total in one
//! transaction, and an insert when there was none yet.
struct TClientTotal {
  std::string Code;
  int64_t Kind = 0, State = 0, Budget = 0;
  double Sum = 0;
};
class TClientTotals {
 public:
  explicit TClientTotals(int totals) { byKey_.reserve(totals); }
  void Add(std::string_view code, int64_t kind, int64_t state, int64_t budget, double sum) {
    key_.assign(code);
    key_ += '\x1f';
    key_ += std::to_string(kind);
    key_ += '\x1f';
    key_ += std::to_string(state);
    key_ += '\x1f';
    key_ += std::to_string(budget);
    const auto [at, added] = byKey_.try_emplace(key_, summed_.size());
    if (added)
      summed_.push_back({std::string(code), kind, state, budget, sum});
    else
      summed_[at->second].Sum += sum;
  }
  void Write(TFbAttachment& a, int layer) const {
    TFbTransaction t = a.StartTransaction();
    TFbStatement update =
        a.Prepare(t,
                  "update LayerData set FLOATFIELD00 = FLOATFIELD00 + ? where LayerRef = ? and "
                  "STRFIELD00 = ? and INTFIELD00 = ? and DocStateRef = ? and BudgetRef = ?");
    TFbStatement insert = a.Prepare(
        t,
        "insert into LayerData (ID, FLOATFIELD00, LayerRef, STRFIELD00, INTFIELD00, DocStateRef, "
        "BudgetRef) values (gen_id(G_Shared, 1), ?, ?, ?, ?, ?, ?)");
    std::vector<Variant> values(6);
    for (const TClientTotal& total : summed_) {
      values = {Variant(total.Sum),  Variant(layer),       S(total.Code),
                Variant(total.Kind), Variant(total.State), Variant(total.Budget)};
      update.Bind(t, values);
      update.Execute(t);
      if (update.AffectedRecords() == 0) {
        insert.Bind(t, values);
        insert.Execute(t);
      }
    }
    t.Commit();
  }

 private:
  std::string key_;
  std::unordered_map<std::string, size_t> byKey_;
  std::vector<TClientTotal> summed_;
};

//! The sides of the cold case.
std::map<int, TSide> oursCold, clientCold, layersWhole;  // by totals

//! Times one run of a side into `side`; `run` answers the layer its totals were written to.
template <typename Run>
bool TimeRun(benchmark::State& state, TSetup& s, TSide& side, int& runsStored, const Run& run) {
  const double cpuStart = ThreadCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const int layer = run();
  const auto stop = std::chrono::steady_clock::now();
  side.Cpu += ThreadCpuSeconds() - cpuStart;
  side.Seconds += std::chrono::duration<double>(stop - start).count();
  ++side.Runs;
  ++runsStored;
  state.PauseTiming();
  const std::string check = StoredTotals(s, layer);
  const bool right = check == ExpectedTotals(runsStored);
  if (!right) {
    state.SkipWithError(check.c_str());
    failed = true;
  }
  state.ResumeTiming();
  return right;
}

void BM_ColdImportAndSave(benchmark::State& state, int totals) {
  TSetup& s = Setup();
  Prepare(s, totals);
  for (auto _ : state) {
    const bool right = TimeRun(state, s, oursCold[totals], ourRunsStored, [&] {
      // As a user runs it: the documents opened, imported into the register, saved.
      Ref<ILayer> docs = s.Manager->CreateLayer(Variant(s.Documents));
      dynamic_cast<TLayer*>(docs.get())->Open();
      Ref<ILayer> layer = s.Manager->CreateLayer(Variant(s.Register));
      auto* reg = dynamic_cast<TLayer_Register*>(layer.get());
      reg->Open(nullptr);
      reg->ImportData(docs, 2);
      reg->Save();
      return s.StorageId;
    });
    if (!right) break;
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_ColdClient(benchmark::State& state, int totals) {
  TSetup& s = Setup();
  Prepare(s, totals);
  TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
  for (auto _ : state) {
    const bool right = TimeRun(state, s, clientCold[totals], clientRunsStored, [&] {
      // The headers by ID, then the lines joined on them as they come.
      struct THeader {
        std::string Code;
        int64_t State, Budget;
      };
      std::unordered_map<int64_t, THeader> headers;
      headers.reserve(kDocuments);
      TClientTotals summed(totals);
      {
        TFbTransaction t = a.StartTransaction();
        TFbStatement h = a.Prepare(
            t, "select ID, STRFIELD00, DocStateRef, BudgetRef from LayerData where LayerRef = ?");
        h.Bind(t, {Variant(s.DocumentsId)});
        TFbResultSet hr = h.OpenCursor(t);
        const std::vector<TFbColumn>& hc = h.Columns();
        while (hr.FetchNext()) {
          const unsigned char* m = hr.Row();
          headers[FbRawValue(hc[0], m).Int] = {std::string(FbRawValue(hc[1], m).Text),
                                               FbRawValue(hc[2], m).Int, FbRawValue(hc[3], m).Int};
        }
        hr.Close();
        TFbStatement l = a.Prepare(
            t, "select INTFIELD01, INTFIELD00, FLOATFIELD00 from LayerData where LayerRef = ?");
        l.Bind(t, {Variant(s.LinesId)});
        TFbResultSet lr = l.OpenCursor(t);
        const std::vector<TFbColumn>& lc = l.Columns();
        while (lr.FetchNext()) {
          const unsigned char* m = lr.Row();
          const auto header = headers.find(FbRawValue(lc[0], m).Int);
          if (header == headers.end()) continue;
          summed.Add(header->second.Code, FbRawValue(lc[1], m).Int, header->second.State,
                     header->second.Budget, FbRawValue(lc[2], m).Float);
        }
        lr.Close();
        t.Commit();
      }
      summed.Write(a, s.RawId);
      return s.RawId;
    });
    if (!right) break;
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_LayersOpenedWhole(benchmark::State& state, int totals) {
  TSetup& s = Setup();
  Prepare(s, totals);
  TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
  for (auto _ : state) {
    const bool right = TimeRun(state, s, layersWhole[totals], clientRunsStored, [&] {
      Ref<ILayer> docs = s.Manager->CreateLayer(Variant(s.Documents));
      dynamic_cast<TLayer*>(docs.get())->Open();
      Ref<ILayer> lines = s.Manager->CreateLayer(Variant(s.Lines));
      dynamic_cast<TLayer*>(lines.get())->Open();
      TStaticSet& h = *docs->GetData();
      const TSector* id = h.FieldByName("ID")->Sector();
      const TSector* code = h.FieldByName("КодБК")->Sector();
      const TSector* docState = h.FieldByName("DocStateRef")->Sector();
      const TSector* budget = h.FieldByName("BudgetRef")->Sector();
      std::unordered_map<int64_t, TRecordBuffer> headers;
      headers.reserve(kDocuments);
      for (int r = 0; r < h.RecordCount(); ++r)
        headers.emplace(id->RawInt(h.VisibleRecord(r)), h.VisibleRecord(r));
      TStaticSet& l = *lines->GetData();
      const TSector* link = l.FieldByName("ЗагID")->Sector();
      const TSector* kind = l.FieldByName("ВидРасхода")->Sector();
      const TSector* sum = l.FieldByName("Сумма")->Sector();
      TClientTotals summed(totals);
      for (int r = 0; r < l.RecordCount(); ++r) {
        const TRecordBuffer row = l.VisibleRecord(r);
        const auto header = headers.find(link->RawInt(row));
        if (header == headers.end()) continue;
        summed.Add(code->GetBufText(header->second), kind->RawInt(row),
                   docState->RawInt(header->second), budget->RawInt(header->second),
                   sum->GetBufVariant(row).AsDouble());
      }
      summed.Write(a, s.RawId);
      return s.RawId;
    });
    if (!right) break;
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

//! "side ms / baseline ms = ratio" of the wall and processor times.
void PrintRatio(const char* what, const TSide& our, const TSide& base, const char* aim) {
  if (!our.Runs || !base.Runs) return;
  const double ourMs = 1000 * our.Seconds / our.Runs, baseMs = 1000 * base.Seconds / base.Runs;
  const double ourCpu = 1000 * our.Cpu / our.Runs, baseCpu = 1000 * base.Cpu / base.Runs;
  std::printf("%s: %.0f ms / %.0f ms = %.2f%s\n", what, ourMs, baseMs, ourMs / baseMs, aim);
  std::printf("  processor time: %.0f ms / %.0f ms = %.2f%s\n", ourCpu, baseCpu, ourCpu / baseCpu,
              aim);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup();
  // Every side at one count of totals before the next: the documents are stored once a count.
  for (int totals : kTotalCounts) {
    const std::string suffix = "/" + std::to_string(totals);
    auto add = [&](const char* name, void (*run)(benchmark::State&, int)) {
      benchmark::RegisterBenchmark((name + suffix).c_str(), run, totals)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(2);
    };
    add("BM_ColdImportAndSave", BM_ColdImportAndSave);
    add("BM_ColdClient", BM_ColdClient);
    add("BM_LayersOpenedWhole", BM_LayersOpenedWhole);
    add("BM_RegisterImportAndSave", BM_RegisterImportAndSave);
    add("BM_SummingClient", BM_SummingClient);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (failed) return 1;
  for (int totals : kTotalCounts) {
    const std::string cold = "documents opened, " + std::to_string(kRows) +
                             " document rows imported into " + std::to_string(totals) +
                             " register totals and saved / hand-written client";
    PrintRatio(cold.c_str(), oursCold[totals], clientCold[totals], " (aim: at most 2.00)");
    const std::string bound = "  lower bound at " + std::to_string(totals) +
                              " totals: our layers opened whole and hash-joined / the client";
    PrintRatio(bound.c_str(), layersWhole[totals], clientCold[totals], "");
  }
  for (int totals : kTotalCounts) {
    const std::string warm =
        "warm, for information: lines loaded before the clock, imported "
        "into " +
        std::to_string(totals) + " totals and saved / client summing rows in memory";
    PrintRatio(warm.c_str(), ours[totals], client[totals], "");
  }
  return 0;
}
