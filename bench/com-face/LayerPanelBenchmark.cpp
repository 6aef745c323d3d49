// The workplace's parameter panel filled by the panel object spLayer with AddParams(ALIAS, "*",
// "$Layer", 0, 0) over a layer of 200 fields (100 sums, 50 integers, 50 strings: each a
// restriction row and its value row, with their sinks), twenty of them holding texts typed
// before (the pass restoring them runs), after ClearParams; against a hand-written loop deleting
// and adding the same rows (name, caption, level, edit kind, mask, choices, text, visibility)
// to the same host panel. Prints the ratio of our time to the baseline's (aim: within 3) and our
// time (aim: under 100 ms). Offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/RatioReporter.h"
#include "com-face/LayersMan.h"
#include "com-face/LayersTypeLibrary.h"
#include "com-face/SpLayer.h"
#include "host/ui/HostMainWindow.h"
#include "host/ui/HostParamsPanel.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/manager/ProjectQueryManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComError.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/HostProject.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/sql/Database.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

constexpr int kFields = 200;
constexpr int kTyped = 20;
constexpr const char* kWideLayer = "Бенч.Панель200";

//! A panel row as the hand-written loop adds it.
struct TRow {
  std::string Name, Caption, Mask, Text;
  int Level = 0, EditKind = 0;
  bool Visible = true, ReadOnly = false;
  std::vector<std::string> Choices;
};

struct TBench {
  Ref<THostProject> Project;
  std::unique_ptr<TWorkplaceWindow> Window;
  Ref<THostParamsPanel> Panel;
  Ref<IDispatch> Object;
  std::vector<TRow> Rows;  // what AddParams leaves, fixed rows aside
};

bool Fixed(const std::string& name) {
  return name == "СлоиТип" || name == "ТипДатыУнивер" || name == "НачальнаяДата" ||
         name == "КонечнаяДата";
}

void AddParams(TBench& b) {
  Ucomobj::CallMethod(b.Object, "AddParams",
                      {TDispArg(Variant(kWideLayer)), TDispArg(Variant("*")),
                       TDispArg(Variant("$Layer")), TDispArg(Variant(0)), TDispArg(Variant(0))});
}

TBench& Bench() {
  static TBench bench = [] {
    TBench b;
    const std::string ini = (std::filesystem::temp_directory_path() /
                             ("quillon-layer-panel-" + std::to_string(::getpid()) + ".ini"))
                                .string();
    ::setenv("QUILLON_INI", ini.c_str(), 1);
    std::ofstream(ini) << "[Layers]\nSolverStack=0\n";
    Udatabase::WriteDemoMetadata(SharedTestDatabase().Path());
    Ref<TQueryManager> db = SharedTestDatabase().Connect();
    b.Project =
        THostProject::CreateStandard(Ref<IRegistry>(MakeRef<TSettingsRegistry>()), "tester");
    b.Project->SetQueryManager(Ref<IInterface>(MakeRef<TProjectQueryManager>(db)));
    b.Project->Offer(Ref<IGEN>(MakeRef<TDatabaseGenerators>(db)));
    TLayersManager* manager = GetLayersManager(Ref<IInterface>(b.Project));
    manager->AddRef();  // the program holds a use of the manager for its whole run
    Ulayersman::RegisterComServer();

    TMetadataBuilder builder(*db);
    const int layer = builder.AddLayer(kWideLayer, "Слой из 200 полей");
    builder.AddField(layer, FieldSpec("ID", "ID", 1, 0));
    builder.AddField(layer, FieldSpec("LayerRef", "LayerRef", 1, 0));
    for (int i = 0; i < kFields; ++i) {
      const int type = i < 100 ? 2 : i < 150 ? 1 : 3;
      const int column = i < 100 ? i : i < 150 ? i - 100 : i - 150;
      const std::string prefix = type == 2 ? "FLOATFIELD" : type == 1 ? "INTFIELD" : "STRFIELD";
      TFieldSpec field =
          FieldSpec("Поле" + std::to_string(i),
                    prefix + (column < 10 ? "0" : "") + std::to_string(column), type, 2);
      // Small positions, each from a builder of its own: 200 fields at one builder's step of
      // ten million would overflow its count.
      field.Position = 10 + i;
      TMetadataBuilder(*db).AddField(layer, field);
    }
    manager->RefreshCache();

    b.Window = std::make_unique<TWorkplaceWindow>();
    b.Window->Project()->SetHostProject(Ref<IInterface>(b.Project));
    b.Panel = b.Window->ParamsPanel();
    b.Object = Ucomobj::CreateOleObject(Ulayerstlb::LayersTypeLibrary()->ProgID("spLayer"));
    Ref<IProjectItem> item = Supports<IProjectItem>(b.Object);
    Ucomerr::OleCheck(item->Set_Project(
        Ref<IInterface>(static_cast<IProjectManager*>(b.Window->Project().get()))));
    Variant result;
    Ucomerr::OleCheck(item->ExecAction(paInit, Variant(0), result));

    // Texts typed into twenty value rows, which every rebuild restores.
    AddParams(b);
    for (int i = 0; i < kTyped; ++i)
      b.Panel->FindParam("$Layer.Поле" + std::to_string(i * 10))->SetValueText(std::to_string(i));
    for (int i = 0; i < b.Panel->GetCount(); ++i) {
      Ref<IParam> p = b.Panel->GetParam(i);
      if (Fixed(p->GetName())) continue;
      TRow row{p->GetName(),      p->GetCaption(),  p->GetEditMask(),
               p->GetValueText(), p->GetLevel(),    p->GetEditKind(),
               p->GetVisible(),   p->GetReadOnly(), {}};
      for (int c = 0; c < p->GetChoiceCount(); ++c) row.Choices.push_back(p->GetChoice(c));
      b.Rows.push_back(std::move(row));
    }
    return b;
  }();
  return bench;
}

void BM_SpLayerAddParams(benchmark::State& state) {
  TBench& b = Bench();
  for (auto _ : state) {
    Ucomobj::CallMethod(b.Object, "ClearParams");
    AddParams(b);
  }
  state.counters["rows"] = static_cast<double>(b.Rows.size());
}
BENCHMARK(BM_SpLayerAddParams)->Unit(benchmark::kMillisecond);

void BM_Baseline_HandWrittenRows(benchmark::State& state) {
  TBench& b = Bench();
  Ucomobj::CallMethod(b.Object, "ClearParams");
  for (auto _ : state) {
    for (const TRow& row : b.Rows)
      if (b.Panel->HasParam(row.Name)) b.Panel->DeleteParam(row.Name);
    b.Panel->BeginUpdate();
    int position = b.Panel->GetCount();
    for (const TRow& row : b.Rows) {
      Ref<IParam> p = b.Panel->AddParam(position++);
      p->SetName(row.Name);
      p->SetCaption(row.Caption);
      p->SetLevel(row.Level);
      p->SetEditKind(row.EditKind);
      if (!row.Mask.empty()) p->SetEditMask(row.Mask);
      for (const std::string& choice : row.Choices) p->AddChoice(choice);
      if (!row.Text.empty()) p->SetValueText(row.Text);
      p->SetReadOnly(row.ReadOnly);
      p->SetVisible(row.Visible);
    }
    b.Panel->EndUpdate();
  }
  for (const TRow& row : b.Rows)
    if (b.Panel->HasParam(row.Name)) b.Panel->DeleteParam(row.Name);
  state.counters["rows"] = static_cast<double>(b.Rows.size());
}
BENCHMARK(BM_Baseline_HandWrittenRows)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  Bench();
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto a = reporter.times.find("BM_SpLayerAddParams");
  auto b = reporter.times.find("BM_Baseline_HandWrittenRows");
  if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
    std::printf(
        "ratio BM_SpLayerAddParams / BM_Baseline_HandWrittenRows = %.2f (aim: within 3); "
        "AddParams %.1f ms (aim: under 100 ms)\n",
        a->second / b->second, a->second);
  benchmark::Shutdown();
  return 0;
}
