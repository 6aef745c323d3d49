// quillon: the host program. It opens the database, builds the project object, loads the
// libraries and runs controllers, scripts and the demo from the command line.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "host/HostCommands.h"
#include "host/LayerCommands.h"
#include "platform/sql/Database.h"

namespace {

void PrintUsage(std::ostream& out) {
  out << "Использование: quillon КОМАНДА [ПАРАМЕТРЫ]\n"
         "\n"
         "Команды:\n"
         "  version        версия программы\n"
         "  help           эта справка\n"
         "  db create ПУТЬ создать базу данных со схемой системы\n"
      << Ulayercommands::Usage() << Uhostcommands::Usage();
}

//! "db create PATH": a new database file with the system's schema.
int RunDbCommand(const std::vector<std::string>& args) {
  if (args.size() != 2 || args[0] != "create") {
    std::cerr << "Использование: quillon db create ПУТЬ\n";
    return 2;
  }
  try {
    Udatabase::CreateDatabase(args[1]);
  } catch (const std::exception& e) {
    std::cerr << "quillon: " << e.what() << "\n";
    return 1;
  }
  std::cout << "База данных создана: " << args[1] << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cout << "quillon " << QUILLON_VERSION << "\n";
    PrintUsage(std::cout);
    return 0;
  }
  const std::string command = argv[1];
  if (command == "version" || command == "--version") {
    std::cout << "quillon " << QUILLON_VERSION << "\n";
    return 0;
  }
  if (command == "help" || command == "--help" || command == "-h") {
    PrintUsage(std::cout);
    return 0;
  }
  if (command == "settings" || command == "script") {
    std::vector<std::string> rest(argv + 2, argv + argc);
    return command == "settings" ? Uhostcommands::RunSettingsCommand(rest)
                                 : Uhostcommands::RunScriptCommand(rest);
  }
  if (command == "demo" || command == "layers" || command == "open" || command == "run") {
    std::vector<std::string> rest(argv + 2, argv + argc);
    if (command == "demo") return Ulayercommands::RunDemoCommand(rest);
    if (command == "run") return Ulayercommands::RunControllerCommand(rest);
    return command == "layers" ? Ulayercommands::RunLayersCommand(rest)
                               : Ulayercommands::RunOpenCommand(rest);
  }
  if (command == "db") return RunDbCommand(std::vector<std::string>(argv + 2, argv + argc));
  std::cerr << "quillon: неизвестная команда \"" << command << "\"\n";
  PrintUsage(std::cerr);
  return 2;
}
