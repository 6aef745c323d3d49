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
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/testing/Worker.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/QueryManager.h"
#include "workflow/UserLocks.h"

namespace {

//! The layer over the worker's own connection, read anew, on the record `id`.
Ref<TLayer> OpenOn(const Ref<TQueryManager>& db, int layerId, int id) {
  Ref<TLayer> layer = Uworker::OpenLayer(db, layerId);
  layer->Customizer()->SetEditable(true);
  if (!layer->GetData()->Locate("ID", Variant(id)))
    throw EBaseException("нет записи " + std::to_string(id));
  return layer;
}

}  // namespace

int main(int argc, char** argv) {
  return Uworker::Serve(argc, 3, "user_lock_worker", "БАЗА ИД-СЛОЯ ЛОГИН", [&] {
    const int layerId = std::stoi(argv[2]);
    const std::string login = argv[3];
    Ref<TQueryManager> db = MakeRef<TQueryManager>();
    db->Connect(argv[1]);
    Uuserlocks::SetLayerQueryManagerSource([db](const Ref<ILayer>&) { return db; });
    return [db, layerId, login](const std::string& command, std::istringstream& in) {
      if (command == "hold") {
        int id = 0;
        in >> id;
        db->StartTransaction();
        TSqlParams params;
        params.SetParam("pID", Variant(id));
        if (db->OpenQuery("select ID from LayerData where ID = @pID with lock", params)->IsEmpty())
          throw EBaseException("нет записи " + std::to_string(id));
        std::cout << "held" << std::endl;
      } else if (command == "lock") {
        int id = 0, status = 0;
        in >> id >> status;
        Ref<TLayer> layer = OpenOn(db, layerId, id);
        Uuserlocks::ApplyUserLockStatusAs(Ref<ILayer>(layer.get()), nullptr, status, login);
        std::cout << "ok" << std::endl;
      } else {
        throw EBaseException("неизвестная команда " + command);
      }
    };
  });
}
