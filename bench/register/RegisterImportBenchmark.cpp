// Importing 100,000 new document rows (about 1,000 distinct totals by budget classification
// code and kind, two register states) into an accounting register and saving it, against the
// same totals kept by the client library in one transaction: per document row one prepared
// update that adds its sum to the stored total, and an insert when there was none yet.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

#include "layer-model/LayerRegisterDef.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/Layer.h"
#include "layer-runtime/LayerRegister.h"
#include "layer-runtime/LayersManager.h"
#include "layer-runtime/ProjectQueryManager.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/HostProject.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

using namespace Ulayerdefs;

namespace {

constexpr int kDocuments = 100000;
constexpr int kCodes = 250;  // x 2 kinds x 2 states = 1,000 totals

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
  int StorageId = 0, RawId = 0;
  std::string Register = "Бенч.Регистр", Documents = "Бенч.Документы";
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
    SystemLayer(b, kStatesAlias,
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
    SystemLayer(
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
    const int docs = b.AddLayer(s.Documents, s.Documents);
    b.AddField(docs, FieldSpec("ID", "ID", 1, 0));
    b.AddField(docs, FieldSpec("LayerRef", "LayerRef", 1, 0));
    b.AddField(docs, FieldSpec("КодБК", "STRFIELD00", 3, 2));
    b.AddField(docs, FieldSpec("ВидРасхода", "INTFIELD00", 1, 2));
    b.AddField(docs, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
    b.AddField(docs, FieldSpec("DocStateRef", "DocStateRef", 1, 2));
    b.AddField(docs, FieldSpec("BudgetRef", "BudgetRef", 1, 2));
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
                       {"STRFIELD01", S("")}});
    b.AddRow(operations, {{"INTFIELD05", Variant(b.NewID())},
                          {"INTFIELD00", Variant(7)},
                          {"STRFIELD00", S("")},
                          {"STRFIELD01", S("КБК=КодБК,Вид=ВидРасхода,Сумма=Сумма,"
                                           "DocStateRef=DocStateRef,BudgetRef=BudgetRef")},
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

//! Document row i: its code, kind and sum.
std::string Code(int i) {
  return "0" + std::to_string(1000 + i % kCodes);
}
int Kind(int i) {
  return 1 + (i / kCodes) % 2;
}
double Sum(int run, int i) {
  return 1 + (i % 97) + run;
}

double ourSeconds = 0, rawSeconds = 0;
int ourRuns = 0, rawRuns = 0;

void BM_RegisterImportAndSave(benchmark::State& state) {
  TSetup& s = Setup();
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++run;
    Ref<ILayer> docs = s.Manager->CreateLayer(Variant(s.Documents));
    dynamic_cast<TLayer*>(docs.get())->OpenEmpty();
    TStaticSet& data = *docs->GetData();
    for (int i = 0; i < kDocuments; ++i) {
      data.Append();
      data.FieldByName("КодБК")->SetAsString(Code(i));
      data.FieldByName("ВидРасхода")->SetAsInteger(Kind(i));
      data.FieldByName("Сумма")->SetAsFloat(Sum(run, i));
      data.FieldByName("DocStateRef")->SetAsInteger(1 + i % 2);
      data.FieldByName("BudgetRef")->SetAsInteger(0);
      data.Post();
    }
    Ref<ILayer> layer = s.Manager->CreateLayer(Variant(s.Register));
    auto* reg = dynamic_cast<TLayer_Register*>(layer.get());
    if (!reg) state.SkipWithError("no register");
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    reg->Open(nullptr);
    reg->ImportData(docs, 2);
    reg->Save();
    const auto stop = std::chrono::steady_clock::now();
    ourSeconds += std::chrono::duration<double>(stop - start).count();
    ++ourRuns;
  }
  state.SetItemsProcessed(state.iterations() * kDocuments);
}

void BM_RawPreparedUpdatesAndInserts(benchmark::State& state) {
  TSetup& s = Setup();
  TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++run;
    std::vector<std::vector<Variant>> rows;
    rows.reserve(kDocuments);
    for (int i = 0; i < kDocuments; ++i)
      rows.push_back({Variant(Sum(run, i)), Variant(s.RawId), S(Code(i)), Variant(Kind(i)),
                      Variant(1 + i % 2), Variant(0)});
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    TFbTransaction t = a.StartTransaction();
    TFbStatement update =
        a.Prepare(t,
                  "update LayerData set FLOATFIELD00 = FLOATFIELD00 + ? where LayerRef = ? and "
                  "STRFIELD00 = ? and INTFIELD00 = ? and DocStateRef = ? and BudgetRef = ?");
    TFbStatement insert = a.Prepare(
        t,
        "insert into LayerData (ID, FLOATFIELD00, LayerRef, STRFIELD00, INTFIELD00, DocStateRef, "
        "BudgetRef) values (gen_id(G_Shared, 1), ?, ?, ?, ?, ?, ?)");
    for (const std::vector<Variant>& row : rows) {
      update.Bind(t, row);
      update.Execute(t);
      if (update.AffectedRecords() == 0) {
        insert.Bind(t, row);
        insert.Execute(t);
      }
    }
    t.Commit();
    const auto stop = std::chrono::steady_clock::now();
    rawSeconds += std::chrono::duration<double>(stop - start).count();
    ++rawRuns;
  }
  state.SetItemsProcessed(state.iterations() * kDocuments);
}

BENCHMARK(BM_RegisterImportAndSave)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RawPreparedUpdatesAndInserts)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (ourRuns && rawRuns) {
    const double ratio = (ourSeconds / ourRuns) / (rawSeconds / rawRuns);
    std::printf(
        "import %d document rows into a register and save / raw prepared updates and inserts = "
        "%.2f (aim: at most 2.00)\n",
        kDocuments, ratio);
  }
  return 0;
}
