// The memory a save needs: a layer of 1,000,000 rows with 10 fields is opened, every row is
// changed, and the layer is saved. The process's peak resident size during the save is compared
// with the resident size of the open layer holding its changes, the state the user is in when
// pressing "save": the save may stream its updates, but must not build a second copy of the
// changed rows. The open layer before the changes is printed as well. Peak sizes come from the
// kernel's high-water mark of this process, reset just before the save. Measured 2026-12-16
// (optimised build, 1,000,000 rows): 1.48 (aim 1.50); 1.81 before the records were made with
// room for the row version the save reads back into each of them (the rows here were inserted
// without one, as every row is until its first stored change), 4.57 before the save's image of
// its records was kept in the set's own record form.
//   bench_layer_save_memory [ROWS]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchLayerTable.h"
#include "bench/support/ResidentMemory.h"
#include "layer-data/LayerDataAccess.h"
#include "layer-data/LayerSaveQueries.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

double MiB(long kib) {
  return kib / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  if (rows <= 0) {
    std::fprintf(stderr, "usage: bench_layer_save_memory [ROWS]\n");
    return 2;
  }
  auto database = std::make_unique<TTestDatabase>();
  Ref<TQueryManager> db = database->Connect();
  TMetadataBuilder builder(*db);
  const int layerId = builder.AddLayer("Тест.СохранениеПамять", "Слой сохранения");
  benchlayer::AddFields(builder, layerId);
  benchlayer::FillRows(database->Path(), layerId, rows);

  auto description = MakeRef<TLayerDescription>();
  description->SetQueryManager(db);
  description->Open(layerId);
  Ref<TLayer> layer = TLayer::Create(Ref<ILayerDescription>(description), 0, 1);
  layer->Customizer()->SetQueryManager(db);
  Ulayersave::ConnectLayerSaveQueryControllers(Ref<IConnectionPoints>(layer),
                                               Ref<ILayerDescription>(description));
  TLayerSelectRequest request;
  request.Filter = {"ld.LayerRef = ?", {Variant(layerId)}};

  const long before = StatusKiB("VmRSS");
  TStaticSet& data = *layer->GetData();
  TLayerDataAccess(db.get()).OpenData(Ref<ILayerDescription>(description), data, request);
  const long opened = StatusKiB("VmRSS");
  int i = 0;
  for (data.First(); !data.Eof(); data.Next(), ++i) {
    data.Edit();
    data.FieldByName("Код")->SetValue(Variant("Н-" + std::to_string(i)));
    data.FieldByName("Наименование")->SetValue(Variant("Новая строка " + std::to_string(i)));
    data.FieldByName("Сумма")->SetValue(Variant(i * 2.5));
    data.FieldByName("Номер")->SetValue(Variant(i + 1));
    data.Post();
  }
  if (data.ChangeCount() != rows) {
    std::fprintf(stderr, "wrong number of changes: %d of %d\n", data.ChangeCount(), rows);
    return 1;
  }
  const long changed = StatusKiB("VmRSS");
  if (!ResetPeak()) {
    std::fprintf(stderr, "cannot reset the peak resident size (/proc/self/clear_refs)\n");
    return 1;
  }
  layer->Save();
  const long peak = StatusKiB("VmHWM");
  if (layer->UpdatesPending()) {
    std::fprintf(stderr, "changes left pending after the save\n");
    return 1;
  }
  std::printf(
      "resident before opening %.1f MiB; open layer +%.1f MiB; with its changes +%.1f "
      "MiB; peak during the save +%.1f MiB\n",
      MiB(before), MiB(opened - before), MiB(changed - before), MiB(peak - before));
  std::printf(
      "save %d changed rows x 4 of 10 fields: peak during the save / open layer with its "
      "changes = %.2f (aim: under 1.50); / open layer before the changes = %.2f\n",
      rows, static_cast<double>(peak - before) / (changed - before),
      static_cast<double>(peak - before) / (opened - before));
  return 0;
}
