// Saving 10,000 modified rows of a layer with 10 fields on the loopback server as a user's login
// (no administrator): with the database's guard of the layer's rows (two conditions of the
// user's rights, one look-up of each written row in each of the two triggers) against the same
// save once the guard is dropped, in the same run. Needs the server (scripts/server.sh start,
// its environment): without it the benchmark says so and measures nothing.
#include <benchmark/benchmark.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <memory>

#include "bench/support/BenchLayerTable.h"
#include "layer-data/LayerDataAccess.h"
#include "layer-data/LayerSaveQueries.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/core/Guid.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"
#include "workflow/RowGuards.h"

namespace {

constexpr int kRows = 10000;

using benchlayer::kColumns;

struct TSetup {
  std::unique_ptr<TTestDatabase> Database;
  Ref<TQueryManager> Admin;
  Ref<TQueryManager> User;
  std::string Login;
  Urowguards::TLayerGuard Guard;
  int LayerId = 0;
};

TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.Database = std::make_unique<TTestDatabase>();
    s.Admin = s.Database->Connect();
    TMetadataBuilder builder(*s.Admin);
    s.LayerId = builder.AddLayer("Тест.СохранениеПодОхраной", "Слой сохранения");
    benchlayer::AddFields(builder, s.LayerId);
    benchlayer::FillRows(s.Database->Path(), s.LayerId, kRows);
    // The user's login, in the users' role.
    const std::string tag = TGUID::Create().ToString();
    std::string letters;
    for (char c : tag)
      if (std::isalnum(static_cast<unsigned char>(c))) letters += c;
    s.Login = "QBENCH_" + letters.substr(0, 12);
    const std::string password = letters.substr(12, 12);
    s.Admin->StartTransaction();
    s.Admin->ProcessQuery(false, "create user " + s.Login + " password '" + password + "'");
    s.Admin->EndTransaction(true);
    s.Admin->StartTransaction();
    s.Admin->ProcessQuery(false, "grant QUILLON_USER to " + s.Login);
    s.Admin->EndTransaction(true);
    s.User = MakeRef<TQueryManager>();
    s.User->Connect(s.Database->Path(), {s.Login, password, -1});
    // The guard his rights call for: he sees and changes the rows of kinds 0 to 6.
    s.Guard.LayerId = s.LayerId;
    s.Guard.Alias = "Тест.СохранениеПодОхраной";
    s.Guard.Table = "LayerData";
    s.Guard.ByLayerRef = true;
    Urowguards::TLoginRules rules;
    rules.Rows = {{"ld.INTFIELD00 >= 0", "'по праву \"Просмотр\"'"},
                  {"ld.INTFIELD00 < 7", "'по праву \"Изменение\"'"}};
    Urowguards::TLoginRules anyone;
    anyone.Rows = {{"1=0", "'по праву \"Просмотр\"'"}};
    s.Guard.ByLogins = {{{s.Login}, rules}, {{}, anyone}};
    return s;
  }();
  return setup;
}

std::vector<Variant> NewValues(int run, int i) {
  const std::string tag = std::to_string(run) + "-" + std::to_string(i);
  return {Variant("К" + tag),     Variant("Строка " + tag),
          Variant("Прим " + tag), Variant("н" + std::to_string(run)),
          Variant(i * 2.5 + run), Variant(run + i / 10.0),
          Variant(i + run * 1.0), Variant((run + i) % 7),
          Variant(i + run),       Variant(i * 2 + run)};
}

double guardedSeconds = 0, plainSeconds = 0;
int guardedRuns = 0, plainRuns = 0;
int run = 0;

//! Saves the layer's rows as the user, modified in every column, with the guard installed or not.
void SaveAsUser(benchmark::State& state, bool guarded) {
  TSetup& s = Setup();
  if (guarded)
    Urowguards::Install(*s.Admin, {s.Guard});
  else
    Urowguards::DropAll(*s.Admin);
  // The guard is measured only when it holds: a row of kind 7 is refused to the user.
  bool refused = false;
  s.User->StartTransaction();
  try {
    s.User->ProcessQuery(false, "update LayerData set INTFIELD00 = 7 where LayerRef = " +
                                    std::to_string(s.LayerId) + " and INTFIELD00 = 0");
  } catch (const std::exception&) {
    refused = true;
  }
  s.User->EndTransaction(false);
  if (refused != guarded) {
    state.SkipWithError(guarded ? "the guard let a refused row through" : "a row was refused");
    return;
  }
  auto description = MakeRef<TLayerDescription>();
  description->SetQueryManager(s.User);
  description->Open(s.LayerId);
  Ref<TLayer> layer = TLayer::Create(Ref<ILayerDescription>(description), 0, 1);
  layer->Customizer()->SetQueryManager(s.User);
  Ulayersave::ConnectLayerSaveQueryControllers(Ref<IConnectionPoints>(layer),
                                               Ref<ILayerDescription>(description));
  TLayerSelectRequest request;
  request.Filter = {"ld.LayerRef = ?", {Variant(s.LayerId)}};
  for (auto _ : state) {
    state.PauseTiming();
    TStaticSet& data = *layer->GetData();
    data.Close();
    TLayerDataAccess(s.User.get()).OpenData(Ref<ILayerDescription>(description), data, request);
    ++run;
    int i = 0;
    for (data.First(); !data.Eof(); data.Next(), ++i) {
      const std::vector<Variant> values = NewValues(run, i);
      data.Edit();
      for (size_t c = 0; c < values.size(); ++c)
        data.FieldByName(kColumns[c].Field)->SetValue(values[c]);
      data.Post();
    }
    if (data.ChangeCount() != kRows) state.SkipWithError("wrong number of changes");
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    layer->Save();
    const auto stop = std::chrono::steady_clock::now();
    if (layer->UpdatesPending()) state.SkipWithError("changes left pending");
    (guarded ? guardedSeconds : plainSeconds) +=
        std::chrono::duration<double>(stop - start).count();
    ++(guarded ? guardedRuns : plainRuns);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SaveWithoutGuards(benchmark::State& state) {
  SaveAsUser(state, false);
}
void BM_SaveWithGuards(benchmark::State& state) {
  SaveAsUser(state, true);
}

BENCHMARK(BM_SaveWithoutGuards)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SaveWithGuards)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (TestServer().empty()) {
    std::printf(
        "the guards of layer rows live on a server: start scripts/server.sh and export "
        "its environment (scripts/server.sh env)\n");
    return 0;
  }
  Setup();  // the rows and the login are made before anything is timed
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  TSetup& s = Setup();
  Urowguards::DropAll(*s.Admin);
  s.User->Disconnect();
  s.Admin->StartTransaction();
  s.Admin->ProcessQuery(false, "drop user " + s.Login);
  s.Admin->EndTransaction(true);
  if (guardedRuns && plainRuns) {
    const double ratio = (guardedSeconds / guardedRuns) / (plainSeconds / plainRuns);
    std::printf(
        "save %d modified rows x 10 fields as a user on the server: with the row guards / "
        "without = %.2f (aim: at most 1.30)\n",
        kRows, ratio);
  }
  return 0;
}
