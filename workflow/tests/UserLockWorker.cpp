// user_lock_worker DATABASE LAYER-ID LOGIN: another workplace of the user LOGIN for the tests of
// user locks over many processes. One command per line on standard input, one answer per line
// on standard output:
//   hold ID          locks the stored row ID in an open transaction and keeps it  → "held"
//   lock ID STATUS   reads the layer anew and runs the lock command of STATUS
//                    on the record ID as LOGIN                                   → "ok"
//   quit             ends the program
// A command that cannot be done answers "error MESSAGE".
#include <iostream>
#include <sstream>
#include <string>

#include "layer-data/LayerDataAccess.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/Layer.h"
#include "layer-runtime/LayerCustomizer.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/QueryManager.h"
#include "workflow/UserLocks.h"

namespace {

std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

//! The layer over the worker's own connection, read anew, on the record `id`.
Ref<TLayer> OpenOn(const Ref<TQueryManager>& db, int layerId, int id) {
  auto description = MakeRef<TLayerDescription>();
  description->SetQueryManager(db);
  description->Open(layerId);
  Ref<TLayer> layer = TLayer::Create(Ref<ILayerDescription>(description), 0, 1);
  layer->Customizer()->SetQueryManager(db);
  layer->Customizer()->SetEditable(true);
  TLayerSelectRequest request;
  request.Filter = {"ld.LayerRef = ?", {Variant(layerId)}};
  TLayerDataAccess(db.get()).OpenData(Ref<ILayerDescription>(description), *layer->GetData(),
                                      request);
  if (!layer->GetData()->Locate("ID", Variant(id)))
    throw EBaseException("нет записи " + std::to_string(id));
  return layer;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "Использование: user_lock_worker БАЗА ИД-СЛОЯ ЛОГИН\n";
    return 2;
  }
  try {
    const int layerId = std::stoi(argv[2]);
    const std::string login = argv[3];
    Ref<TQueryManager> db = MakeRef<TQueryManager>();
    db->Connect(argv[1]);
    Uuserlocks::SetLayerQueryManagerSource([db](const Ref<ILayer>&) { return db; });
    std::string line;
    while (std::getline(std::cin, line)) {
      std::istringstream in(line);
      std::string command;
      in >> command;
      if (command == "quit") break;
      try {
        if (command == "hold") {
          int id = 0;
          in >> id;
          db->StartTransaction();
          TSqlParams params;
          params.SetParam("pID", Variant(id));
          if (db->OpenQuery("select ID from LayerData where ID = @pID with lock", params)
                  ->IsEmpty())
            throw EBaseException("нет записи " + std::to_string(id));
          std::cout << "held" << std::endl;
        } else if (command == "lock") {
          int id = 0, status = 0;
          in >> id >> status;
          Ref<TLayer> layer = OpenOn(db, layerId, id);
          Uuserlocks::ApplyUserLockStatusAs(Ref<ILayer>(layer.get()), nullptr, status, login);
          std::cout << "ok" << std::endl;
        } else {
          std::cout << "error неизвестная команда " << command << std::endl;
        }
      } catch (const std::exception& e) {
        std::cout << "error " << OneLine(e.what()) << std::endl;
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "user_lock_worker: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
