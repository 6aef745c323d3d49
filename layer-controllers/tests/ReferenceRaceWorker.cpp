// layer_reference_worker DATABASE USER: another workplace for the tests of references saved by many
// users at once. It starts the layers manager over its own connection to the database, as the
// program does, as the user whose record ID is USER, and works on one layer at a time, one command
// per line on standard input, one answer per line on standard output:
//   open ALIAS             opens the layer anew                                      → "ok"
//   append F=V [F=V ...]   appends a record with the fields F set to V (not saved)  → "ok"
//   delete ID              deletes the record ID (not saved)                        → "ok"
//   hold                   the next save stops after its checks, before its commit: it writes
//                          "checked" and goes on when the line "go" comes            → "ok"
//   announce               the next save writes "begun" when it begins               → "ok"
//   save                   saves the layer                           → "saved" | "failed MESSAGE"
//   pending                the number of changes not yet saved                       → the number
//   attachment             the attachment (connection) identifier of its connection  → the number
//   quit                   ends the program
// A command that cannot be done answers "error MESSAGE".
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "layer-runtime/testing/Worker.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/host/HostInterfaces.h"

//! The worker's state: the layers manager over its own connection and the open layer.
struct TState {
  Ref<TQueryManager> Db;
  Ref<TTestProject> Project;
  TLayersManager* Manager = nullptr;
  Ref<ILayer> Layer;
  bool Hold = false, Announce = false;
};

int main(int argc, char** argv) {
  auto state = std::make_shared<TState>();
  return Uworker::Serve(argc, 2, "layer_reference_worker", "БАЗА ИД_ПОЛЬЗОВАТЕЛЯ", [&] {
    state->Db = MakeRef<TQueryManager>();
    state->Db->Connect(argv[1]);
    state->Project = MakeRef<TTestProject>(state->Db);
    Ref<Uworker::TWorkerHost> host = MakeRef<Uworker::TWorkerHost>(state->Db, std::stoi(argv[2]));
    state->Project->Offer(IGEN::IID, Ref<IInterface>(static_cast<IGEN*>(host.get())));
    state->Project->Offer(IRightInfo::IID, Ref<IInterface>(static_cast<IRightInfo*>(host.get())));
    state->Manager =
        GetLayersManager(Ref<IInterface>(static_cast<IInterfaceProvider*>(state->Project.get())));
    return [state](const std::string& command, std::istringstream& in) {
      Ref<ILayer>& layer = state->Layer;
      // The layer's controllers hold the state weakly: the state holds the layer.
      const std::weak_ptr<TState> weak = state;
      auto data = [&]() -> TStaticSet& {
        if (!layer) throw EBaseException("слой не открыт");
        return *layer->GetData();
      };
      if (command == "open") {
        std::string alias;
        in >> alias;
        layer = state->Manager->CreateLayer(Variant(alias));
        TLayer& runtime = dynamic_cast<TLayer&>(*layer);
        runtime.Open();
        // The barriers of the next save, asked for by "hold" and "announce".
        runtime.ConnectController(
            "ДоСохраненияИзменений",
            Ref<IController>(MakeRef<TFunctionController>([weak](const Ref<IParamValues>&) {
              const std::shared_ptr<TState> state = weak.lock();
              if (!state || !std::exchange(state->Announce, false)) return;
              std::cout << "begun" << std::endl;
            })));
        runtime.ConnectController(
            "ПередЗакрытиемТранзакции",
            Ref<IController>(MakeRef<TFunctionController>([weak](const Ref<IParamValues>&) {
              const std::shared_ptr<TState> state = weak.lock();
              if (!state || !std::exchange(state->Hold, false)) return;
              std::cout << "checked" << std::endl;
              std::string go;
              while (std::getline(std::cin, go) && go != "go") {
              }
            })));
        std::cout << "ok" << std::endl;
      } else if (command == "append") {
        data().Append();
        std::string pair;
        while (in >> pair) {
          const size_t equals = pair.find('=');
          if (equals == std::string::npos) throw EBaseException("нет '=' в " + pair);
          data().FieldByName(pair.substr(0, equals))->SetAsString(pair.substr(equals + 1));
        }
        data().Post();
        std::cout << "ok" << std::endl;
      } else if (command == "delete") {
        int id = 0;
        in >> id;
        if (!data().Locate("ID", id)) throw EBaseException("нет записи " + std::to_string(id));
        data().Delete();
        std::cout << "ok" << std::endl;
      } else if (command == "hold") {
        state->Hold = true;
        std::cout << "ok" << std::endl;
      } else if (command == "announce") {
        state->Announce = true;
        std::cout << "ok" << std::endl;
      } else if (command == "save") {
        data();  // an open layer
        try {
          dynamic_cast<TLayer&>(*layer).Save();
          std::cout << "saved" << std::endl;
        } catch (const std::exception& e) {
          std::cout << "failed " << Uworker::OneLine(e.what()) << std::endl;
        }
      } else if (command == "pending") {
        std::cout << data().ChangeCount() << std::endl;
      } else if (command == "attachment") {
        std::cout << state->Db->OpenQuery("select current_connection A from rdb$database", {})
                         ->FieldByName("A")
                         ->AsString()
                  << std::endl;
      } else {
        throw EBaseException("неизвестная команда " + command);
      }
    };
  });
}
