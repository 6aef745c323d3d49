// layer_save_worker DATABASE LAYER-ID: a second workplace for the tests of many users on one
// database. It opens the layer, edits or deletes its rows and saves them as the workplace does,
// one command per line on standard input, one answer per line on standard output:
//   open             reads the layer's rows anew                       → "ok"
//   edit ID VALUE    sets the field "Код" of the record ID (not saved)  → "ok"
//   delete ID        deletes the record ID (not saved)                  → "ok"
//   insert VALUE     appends a record whose "Код" is VALUE (not saved)  → "ok"
//   save             saves the layer                                    → "saved" | "failed
//   MESSAGE" pending          the number of changes not yet saved                → the number quit
//   ends the program
// A command that cannot be done answers "error MESSAGE".
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "layer-data/LayerDataAccess.h"
#include "layer-data/LayerSaveQueries.h"
#include "layer-data/NaturalKeys.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/testing/TestProject.h"
#include "layer-runtime/testing/Worker.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostInterfaces.h"

namespace {

//! The user the worker saves as.
constexpr int32_t kWorkerUser = 7;

//! The layer of the worker over its own connection.
class TWorker {
 public:
  TWorker(const std::string& database, int layerId) : layerId_(layerId) {
    db_ = MakeRef<TQueryManager>();
    db_->Connect(database);
  }

  void Open() {
    layer_ = Uworker::OpenLayer(db_, layerId_);
    layer_->Customizer()->SetHostObject(
        Ref<IInterface>(static_cast<IGEN*>(MakeRef<Uworker::TWorkerHost>(db_, kWorkerUser).get())));
    Ulayersave::ConnectLayerSaveQueryControllers(Ref<IConnectionPoints>(layer_),
                                                 layer_->GetDescription());
    // The natural key of a layer-data layer, as the layers manager connects it.
    for (const char* event : {"ФормированиеЗапросовНаВставку", "ФормированиеЗапросовНаИзменение"})
      layer_->ConnectController(
          event, Ref<IController>(MakeRef<TCreateInsertQueryCreateNaturalKeyForLayer>()));
  }

  TStaticSet& Data() { return *layer_->GetData(); }
  int LayerId() const { return layerId_; }
  TLayer& Layer() { return *layer_; }

  void Find(int id) {
    if (!layer_) throw EBaseException("слой не открыт");
    if (!Data().Locate("ID", id)) throw EBaseException("нет записи " + std::to_string(id));
  }

 private:
  int layerId_;
  Ref<TQueryManager> db_;
  Ref<TLayer> layer_;
};

}  // namespace

int main(int argc, char** argv) {
  return Uworker::Serve(argc, 2, "layer_save_worker", "БАЗА ИД-СЛОЯ", [&] {
    auto shared = std::make_shared<TWorker>(argv[1], std::stoi(argv[2]));
    return [shared](const std::string& command, std::istringstream& in) {
      TWorker& worker = *shared;
      if (command == "open") {
        worker.Open();
        std::cout << "ok" << std::endl;
      } else if (command == "edit") {
        int id = 0;
        std::string value;
        in >> id >> value;
        worker.Find(id);
        worker.Data().Edit();
        worker.Data().FieldByName("Код")->SetAsString(value);
        worker.Data().Post();
        std::cout << "ok" << std::endl;
      } else if (command == "delete") {
        int id = 0;
        in >> id;
        worker.Find(id);
        worker.Data().Delete();
        std::cout << "ok" << std::endl;
      } else if (command == "insert") {
        std::string value;
        in >> value;
        worker.Data().Append();
        worker.Data().FieldByName("LayerRef")->SetAsInteger(worker.LayerId());
        worker.Data().FieldByName("Код")->SetAsString(value);
        worker.Data().Post();
        std::cout << "ok" << std::endl;
      } else if (command == "save") {
        try {
          worker.Layer().Save();
          std::cout << "saved" << std::endl;
        } catch (const std::exception& e) {
          std::cout << "failed " << Uworker::OneLine(e.what()) << std::endl;
        }
      } else if (command == "pending") {
        std::cout << worker.Data().ChangeCount() << std::endl;
      } else {
        throw EBaseException("неизвестная команда " + command);
      }
    };
  });
}
