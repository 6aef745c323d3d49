// Changing the code of one book that 5,000 rows of three referring layers hold (update cascade,
// asked in advance): the book's save through the real start-up, which finds the referring rows,
// updates them by each layer's own save in the book's unit of work and checks again, against the
// same change sent by the client library in one transaction as one prepared update per row.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "layer-controllers/CascadeOptions.h"
#include "layer-controllers/testing/UsersAndRights.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/manager/ProjectQueryManager.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/HostProject.h"
#include "platform/host/HostServices.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"
#include "workflow/LayerRights.h"
#include "workflow/UserDef.h"

namespace {

constexpr int kRows = 5000;    //!< referring rows in all
constexpr int kLayers = 3;     //!< referring layers
constexpr int kFirstCode = 5;  //!< the book's code before the first run

//! New record identifiers from the database's generators.
class TGenerators : public TBaseObject, public virtual IGEN {
 public:
  explicit TGenerators(Ref<TQueryManager> manager) : manager_(std::move(manager)) {}
  void GetNextValues(const std::string& name, int count, Variant& values) override {
    values = Variant::CreateArray(0, count - 1);
    // The generator moves on by the whole block at once, and its answer is taken as the last
    // number of that block.
    const int64_t last = manager_->GetGenValue(name, count);
    // Counts up to the last number: a count of 3 with last 10 gives 8, 9 and 10.
    for (int i = 0; i < count; ++i) values[i] = Variant(static_cast<int>(last - count + 1 + i));
  }

 private:
  Ref<TQueryManager> manager_;
};

// Everything both benchmarks share. Members are destroyed in reverse order, so the project and the
// query manager references go before the database.
struct TSetup {
  std::unique_ptr<TTestDatabase> Database;
  Ref<TQueryManager> QueryManager;
  Ref<THostProject> Project;
  TLayersManager* Manager = nullptr;
  int BooksId = 0, Book = 0;
  std::vector<int> LoansIds;
  std::string Books = "Бенч.Книги";
  // Each run of either benchmark reads this code, raises it by one and stores it back, so the next
  // run finds the referring rows under the right value.
  int Code = kFirstCode;  //!< the book's code now
};

//! The user and the rights layers (without rights records) the cascade asks for its layers.
void DeclareUser(TSetup& s, TMetadataBuilder& b) {
  const int user = AddUser(b, DeclareUsersAndRightsLayers(b), "bench");
  auto rights = MakeRef<TRightInfo>(Ref<IRegistry>(MakeRef<TSettingsRegistry>()), "bench");
  // The user is registered under the same name and identifier as the row AddUser made in the
  // database.
  rights->AddUser("bench", user, "bench", {});
  s.Project->Offer(Ref<IRightInfo>(rights));
}

// Adds a layer with the three service fields, each named after its column, and answers the layer's
// identifier, which the callers need to add their own fields.
int AddLayer(TMetadataBuilder& b, const std::string& alias) {
  const int id = b.AddLayer(alias, alias);
  for (const char* field : {"ID", "LayerRef", "RVersion"})
    b.AddField(id, FieldSpec(field, field, 1, 0));
  return id;
}

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    s.QueryManager = s.Database->Connect();
    TMetadataBuilder b(*s.QueryManager);
    s.Project = MakeRef<THostProject>();
    // The project gets its query manager, the generators and the user's rights before the layers
    // manager is asked for below.
    s.Project->SetQueryManager(Ref<IInterface>(MakeRef<TProjectQueryManager>(s.QueryManager)));
    s.Project->Offer(Ref<IGEN>(MakeRef<TGenerators>(s.QueryManager)));
    DeclareUser(s, b);
    s.BooksId = AddLayer(b, s.Books);
    b.AddField(s.BooksId, FieldSpec("Код", "INTFIELD00", 1, 1));
    b.AddField(s.BooksId, FieldSpec("Имя", "STRFIELD00", 3, 2));
    s.Book = b.AddRow(
        s.BooksId, {{"INTFIELD00", Variant(kFirstCode)}, {"STRFIELD00", Variant("Война и мир")}});
    // The second book has code 105; the rows that hold it must not change when the first book's
    // code does.
    b.AddRow(s.BooksId,
             {{"INTFIELD00", Variant(kFirstCode + 100)}, {"STRFIELD00", Variant("Другая")}});
    for (int layer = 0; layer < kLayers; ++layer) {
      const int id = AddLayer(b, "Бенч.Выдачи" + std::to_string(layer + 1));
      // Each loan layer has a field that refers to the books layer by alias, and a separate field
      // for the book's code, which is the value the cascade has to carry over.
      TFieldSpec reference = FieldSpec("Книга", "INTFIELD00", 13, 2);
      reference.ClsName = s.Books;
      const int referenceId = b.AddField(id, reference);
      const int linkedId = b.AddField(id, FieldSpec("КодКниги", "INTFIELD01", 1, 2));
      b.AddField(id, FieldSpec("Номер", "INTFIELD02", 1, 2));
      // Ties the code field to the book: LinkedField gets the identifier of the reference field
      // and LinkedName the name of the book's field. This is why both identifiers returned by
      // AddField are kept.
      TSqlParams p;
      p.SetParam("M", Variant(referenceId));
      p.SetParam("N", Variant("Код"));
      p.SetParam("ID", Variant(linkedId));
      s.QueryManager->ExecQuery(
          "update LayerFields set LinkedField = @M, LinkedName = @N where ID = @ID", p);
      s.LoansIds.push_back(id);
    }
    // The referring rows, and as many rows of another book that stay as they are.
    s.QueryManager->StartTransaction();
    for (int i = 0; i < 2 * kRows; ++i) {
      TSqlParams p;
      // Rows go to the layers in turn, so the 5,000 referring rows split into 1667, 1667 and 1666.
      p.SetParam("L", s.LoansIds[static_cast<size_t>(i % kLayers)]);
      // The first 5,000 rows hold code 5, the rest 105. Three iterations of each benchmark move
      // the book from 5 to 11, well short of 105, where the two groups would mix and the row
      // counts fail.
      p.SetParam("C", i < kRows ? kFirstCode : kFirstCode + 100);
      p.SetParam("N", i);
      s.QueryManager->ExecQuery(
          "insert into LayerData (ID, LayerRef, INTFIELD01, INTFIELD02) values "
          "(gen_id(G_Shared, 1), @L, @C, @N)",
          p);
    }
    s.QueryManager->EndTransaction(true);
    s.Manager = GetLayersManager(Ref<IInterface>(s.Project));
    // The setup stores a plain pointer, so it takes a reference count of its own.
    s.Manager->AddRef();
    // The layers and fields were written straight to the database above, so the system layers are
    // reloaded and the cache refreshed before any layer is created.
    Uentitymanager::ReloadSystemLayers(
        {Uuserdefs::kUsersAlias, Uuserdefs::kGroupsAlias, Uuserdefs::kMembershipsAlias,
         Ulayerrights::kUserRightsAlias, Ulayerrights::kGroupRightsAlias});
    s.Manager->RefreshCache();
    return s;
  }();
  return setup;
}

//! How many referring rows hold a code (all three layers).
int Holding(TSetup& s, int code) {
  TSqlParams p;
  p.SetParam("C", code);
  std::string layers;
  // Builds the list of layer identifiers for the query, such as 1,2,3; the code itself goes in as
  // a parameter.
  for (int id : s.LoansIds) layers += (layers.empty() ? "" : ",") + std::to_string(id);
  Ref<TStaticSet> rows = s.QueryManager->OpenQuery(
      "select count(*) as N from LayerData where LayerRef in (" + layers + ") and INTFIELD01 = @C",
      p);
  return static_cast<int>(rows->FieldByName("N")->AsInteger());
}

double layerSeconds = 0, rawSeconds = 0;
int layerRuns = 0, rawRuns = 0;

// Prepares the changed book with the timer paused, times the save alone and then checks in the
// database that the referring rows followed.
void BM_CascadeUpdate(benchmark::State& state) {
  TSetup& s = Setup();
  for (auto _ : state) {
    state.PauseTiming();
    Ref<ILayer> books = s.Manager->CreateLayer(Variant(s.Books));
    auto* layer = dynamic_cast<TLayer*>(books.get());
    layer->Open();
    // The cascade is switched on for the field Код before the record is edited, so the save below
    // already works under it.
    Ucontrollersitf::CreateController(TEnableCascadeUpdates::RegisteredName)
        ->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(static_cast<IInterface*>(layer))},
                                        {"Поля", "Код"},
                                        {"Обновление", Variant(1)},
                                        {"ОбновлениеЗапрос", Variant("Y")}}));
    TStaticSet& data = *books->GetData();
    if (!data.Locate("ID", Variant(s.Book))) state.SkipWithError("no book");
    const int next = s.Code + 1;
    data.Edit();
    data.FieldByName("Код")->SetValue(Variant(next));
    // Post ends the edit in the data set; the database work is left to the timed Save.
    data.Post();
    state.ResumeTiming();
    // This clock encloses the save alone and feeds the ratio in main, so the cost of pausing and
    // resuming the benchmark's timer stays out of it.
    const auto start = std::chrono::steady_clock::now();
    layer->Save();
    const auto stop = std::chrono::steady_clock::now();
    state.PauseTiming();
    // Stored before the check, so the shared code matches the value just saved: 6 after the first
    // run.
    s.Code = next;
    if (Holding(s, next) != kRows) state.SkipWithError("the referring rows did not follow");
    state.ResumeTiming();
    layerSeconds += std::chrono::duration<double>(stop - start).count();
    ++layerRuns;
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_RawPreparedUpdates(benchmark::State& state) {
  TSetup& s = Setup();
  // The baseline works through its own connection, opened once before the iterations and so
  // outside the measured time.
  TFbAttachment a = TFbAttachment::Attach(s.Database->Path());
  for (auto _ : state) {
    state.PauseTiming();
    // The identifiers are collected with the timer paused, so the baseline pays for the updates
    // alone, while the cascading save has to find its rows within its measured time.
    std::vector<int> ids;
    {
      TSqlParams p;
      p.SetParam("C", s.Code);
      std::string layers;
      for (int id : s.LoansIds) layers += (layers.empty() ? "" : ",") + std::to_string(id);
      Ref<TStaticSet> rows = s.QueryManager->OpenQuery(
          "select ID from LayerData where LayerRef in (" + layers + ") and INTFIELD01 = @C", p);
      for (rows->First(); !rows->Eof(); rows->Next())
        ids.push_back(static_cast<int>(rows->FieldByName("ID")->AsInteger()));
    }
    const int next = s.Code + 1;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    // Starting the transaction, preparing both statements and committing are all inside the
    // measured time, in every iteration.
    TFbTransaction t = a.StartTransaction();
    TFbStatement book = a.Prepare(t, "update LayerData set INTFIELD00 = ? where ID = ?");
    book.Bind(t, {Variant(next), Variant(s.Book)});
    book.Execute(t);
    // Prepared once and bound again for each row, so the statement text is not parsed 5,000 times.
    TFbStatement st = a.Prepare(t, "update LayerData set INTFIELD01 = ? where ID = ?");
    for (int id : ids) {
      st.Bind(t, {Variant(next), Variant(id)});
      st.Execute(t);
    }
    t.Commit();
    const auto stop = std::chrono::steady_clock::now();
    state.PauseTiming();
    s.Code = next;
    // The rows were found by the code held before this change, so a full count shows that the run
    // before, of either benchmark, left all 5,000 on that code.
    if (static_cast<int>(ids.size()) != kRows) state.SkipWithError("wrong number of rows");
    state.ResumeTiming();
    rawSeconds += std::chrono::duration<double>(stop - start).count();
    ++rawRuns;
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_CascadeUpdate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawPreparedUpdates)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Called here because the first call builds the database; otherwise that would fall into the
  // first benchmark.
  Setup();  // the rows are made before anything is timed
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Both averages are needed: with one benchmark filtered out there is nothing to compare and a
  // run count of zero to divide by.
  if (layerRuns && rawRuns) {
    // Average time per run of one over the other: 600 ms against 250 ms would print 2.40.
    const double ratio = (layerSeconds / layerRuns) / (rawSeconds / rawRuns);
    std::printf(
        "change one key referred to by %d rows of %d layers: cascading save / raw prepared "
        "updates = %.2f (aim: at most 3.00)\n",
        kRows, kLayers, ratio);
  }
  return 0;
}
