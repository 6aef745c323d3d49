// request_accept_worker DATABASE SETTINGS: another administrator for the tests of requests
// accepted by two administrators at once. It starts the system over its own connection to the
// database as quillon does and accepts requests as "request accept" does, in its steps, one
// command per line on standard input, one answer per line on standard output:
//   prepare N [M...] [--force]   reads the requests and the book, applies the chosen changes in
//                                memory                                  → "ok" | "refused"
//   hold                         the next save stops before its commit: it writes "checked" and
//                                goes on when the line "go" comes         → "ok"
//   save                         saves the book and the stamps       → "saved" | "failed MESSAGE"
//   print                        what became of each change, on one line, and the exit code
//                                                                         → "CODE: TEXT"
//   attachment                   the attachment (connection) identifier  → the number
//   quit                         ends the program
// A command that cannot be done answers "error MESSAGE".
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/HostSession.h"
#include "host/RequestCommand.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/testing/Worker.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/sql/QueryManager.h"

//! The worker's state: the started system and the acceptance under way.
struct TState {
  Uhostsession::THost Host;
  std::unique_ptr<Urequestcommand::TRequestAcceptance> Acceptance;
  bool Hold = false;
};

int main(int argc, char** argv) {
  auto state = std::make_shared<TState>();
  return Uworker::Serve(argc, 2, "request_accept_worker", "БАЗА НАСТРОЙКИ", [&] {
    state->Host = Uhostsession::Start(Uhostsession::Attach(argv[1]), argv[2]);
    return [state](const std::string& command, std::istringstream& in) {
      const std::weak_ptr<TState> weak = state;
      auto acceptance = [&]() -> Urequestcommand::TRequestAcceptance& {
        if (!state->Acceptance) throw EBaseException("нет принятия: сначала prepare");
        return *state->Acceptance;
      };
      if (command == "prepare") {
        std::vector<std::string> args;
        for (std::string word; in >> word;) args.push_back(word);
        state->Acceptance = std::make_unique<Urequestcommand::TRequestAcceptance>();
        if (state->Acceptance->Prepare(args) != 0) {
          std::cout << "refused" << std::endl;
          return;
        }
        // The barrier of the next save, asked for by "hold".
        dynamic_cast<TLayer&>(*state->Acceptance->Book())
            .ConnectController(
                "ПередЗакрытиемТранзакции",
                Ref<IController>(MakeRef<TFunctionController>([weak](const Ref<IParamValues>&) {
                  const std::shared_ptr<TState> held = weak.lock();
                  if (!held || !std::exchange(held->Hold, false)) return;
                  std::cout << "checked" << std::endl;
                  std::string go;
                  while (std::getline(std::cin, go) && go != "go") {
                  }
                })));
        std::cout << "ok" << std::endl;
      } else if (command == "hold") {
        state->Hold = true;
        std::cout << "ok" << std::endl;
      } else if (command == "save") {
        try {
          acceptance().Save();
          std::cout << "saved" << std::endl;
        } catch (const std::exception& e) {
          std::cout << "failed " << Uworker::OneLine(e.what()) << std::endl;
        }
      } else if (command == "print") {
        std::ostringstream text;
        const int code = acceptance().Print(text);
        std::cout << code << ": " << Uworker::OneLine(text.str()) << std::endl;
      } else if (command == "attachment") {
        std::cout << state->Host.Database
                         ->OpenQuery("select current_connection A from rdb$database", {})
                         ->FieldByName("A")
                         ->AsString()
                  << std::endl;
      } else {
        throw EBaseException("неизвестная команда " + command);
      }
    };
  });
}
