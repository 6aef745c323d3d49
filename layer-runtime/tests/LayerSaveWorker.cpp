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
#include <sstream>
#include <string>

#include "layer-data/LayerDataAccess.h"
#include "layer-data/LayerSaveQueries.h"
#include "layer-data/NaturalKeys.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/Layer.h"
#include "layer-runtime/LayerCustomizer.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostInterfaces.h"

namespace {

//! Identifiers from the database's generators and every right granted.
class TWorkerHost : public TDatabaseGenerators, public virtual IRightInfo {
 public:
  using TDatabaseGenerators::TDatabaseGenerators;
  bool CheckRight(int, const Variant&, int64_t, int, int) override { return true; }
  int32_t GetCurrentUserID() override { return 7; }
  std::string GetCurrentUserLogin() override { return "worker"; }
  std::vector<int32_t> GetUserGroups() override { return {}; }
};

//! The layer of the worker over its own connection.
class TWorker {
 public:
  TWorker(const std::string& database, int layerId) : layerId_(layerId) {
    db_ = MakeRef<TQueryManager>();
    db_->Connect(database);
  }

  void Open() {
    auto description = MakeRef<TLayerDescription>();
    description->SetQueryManager(db_);
    description->Open(layerId_);
    layer_ = TLayer::Create(Ref<ILayerDescription>(description), 0, 1);
    layer_->Customizer()->SetQueryManager(db_);
    layer_->Customizer()->SetHostObject(
        Ref<IInterface>(static_cast<IGEN*>(MakeRef<TWorkerHost>(db_).get())));
    Ulayersave::ConnectLayerSaveQueryControllers(Ref<IConnectionPoints>(layer_),
                                                 Ref<ILayerDescription>(description));
    // The natural key of a layer-data layer, as the layers manager connects it.
    for (const char* event : {"ФормированиеЗапросовНаВставку", "ФормированиеЗапросовНаИзменение"})
      layer_->ConnectController(
          event, Ref<IController>(MakeRef<TCreateInsertQueryCreateNaturalKeyForLayer>()));
    TLayerSelectRequest request;
    request.Filter = {"ld.LayerRef = ?", {Variant(layerId_)}};
    TLayerDataAccess(db_.get()).OpenData(Ref<ILayerDescription>(description), *layer_->GetData(),
                                         request);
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

std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "Использование: layer_save_worker БАЗА ИД-СЛОЯ\n";
    return 2;
  }
  try {
    TWorker worker(argv[1], std::stoi(argv[2]));
    std::string line;
    while (std::getline(std::cin, line)) {
      std::istringstream in(line);
      std::string command;
      in >> command;
      if (command == "quit") break;
      try {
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
            std::cout << "failed " << OneLine(e.what()) << std::endl;
          }
        } else if (command == "pending") {
          std::cout << worker.Data().ChangeCount() << std::endl;
        } else {
          std::cout << "error неизвестная команда " << command << std::endl;
        }
      } catch (const std::exception& e) {
        std::cout << "error " << OneLine(e.what()) << std::endl;
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "layer_save_worker: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
