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
//   quit                   ends the program
// A command that cannot be done answers "error MESSAGE".
#include <iostream>
#include <sstream>
#include <string>
#include <utility>

#include "layer-runtime/Layer.h"
#include "layer-runtime/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/host/HostInterfaces.h"

namespace {

//! Identifiers from the database's generators, the given user and every right granted.
class TWorkerHost : public TDatabaseGenerators, public virtual IRightInfo {
 public:
  TWorkerHost(const Ref<TQueryManager>& db, int32_t user) : TDatabaseGenerators(db), user_(user) {}
  bool CheckRight(int, const Variant&, int64_t, int, int) override { return true; }
  int32_t GetCurrentUserID() override { return user_; }
  std::string GetCurrentUserLogin() override { return "worker"; }
  std::vector<int32_t> GetUserGroups() override { return {}; }

 private:
  int32_t user_;
};

std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "Использование: layer_reference_worker БАЗА ИД_ПОЛЬЗОВАТЕЛЯ\n";
    return 2;
  }
  try {
    Ref<TQueryManager> db = MakeRef<TQueryManager>();
    db->Connect(argv[1]);
    Ref<TTestProject> project = MakeRef<TTestProject>(db);
    Ref<TWorkerHost> host = MakeRef<TWorkerHost>(db, std::stoi(argv[2]));
    project->Offer(IGEN::IID, Ref<IInterface>(static_cast<IGEN*>(host.get())));
    project->Offer(IRightInfo::IID, Ref<IInterface>(static_cast<IRightInfo*>(host.get())));
    TLayersManager* manager =
        GetLayersManager(Ref<IInterface>(static_cast<IInterfaceProvider*>(project.get())));
    Ref<ILayer> layer;
    bool hold = false, announce = false;
    auto data = [&]() -> TStaticSet& {
      if (!layer) throw EBaseException("слой не открыт");
      return *layer->GetData();
    };
    std::string line;
    while (std::getline(std::cin, line)) {
      std::istringstream in(line);
      std::string command;
      in >> command;
      if (command == "quit") break;
      try {
        if (command == "open") {
          std::string alias;
          in >> alias;
          layer = manager->CreateLayer(Variant(alias));
          TLayer& runtime = dynamic_cast<TLayer&>(*layer);
          runtime.Open();
          // The barriers of the next save, asked for by "hold" and "announce".
          runtime.ConnectController(
              "ДоСохраненияИзменений",
              Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>&) {
                if (!std::exchange(announce, false)) return;
                std::cout << "begun" << std::endl;
              })));
          runtime.ConnectController(
              "ПередЗакрытиемТранзакции",
              Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>&) {
                if (!std::exchange(hold, false)) return;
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
          hold = true;
          std::cout << "ok" << std::endl;
        } else if (command == "announce") {
          announce = true;
          std::cout << "ok" << std::endl;
        } else if (command == "save") {
          data();  // an open layer
          try {
            dynamic_cast<TLayer&>(*layer).Save();
            std::cout << "saved" << std::endl;
          } catch (const std::exception& e) {
            std::cout << "failed " << OneLine(e.what()) << std::endl;
          }
        } else if (command == "pending") {
          std::cout << data().ChangeCount() << std::endl;
        } else {
          std::cout << "error неизвестная команда " << command << std::endl;
        }
      } catch (const std::exception& e) {
        std::cout << "error " << OneLine(e.what()) << std::endl;
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "layer_reference_worker: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
