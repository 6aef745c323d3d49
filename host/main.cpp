// quillon: the host program. It opens the database, builds the project object, loads the
// libraries and runs controllers, scripts and the demo from the command line.
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "host/ControlCommand.h"
#include "host/FilesCommand.h"
#include "host/GridCommand.h"
#include "host/HostCommands.h"
#include "host/HostSession.h"
#include "host/LayerCommands.h"
#include "host/ParamsCommand.h"
#include "host/RequestCommand.h"
#include "host/SignaturesCommand.h"
#include "host/ViewCommand.h"
#include "host/WorkflowCommand.h"
#include "platform/core/ProgramHeap.h"
#include "platform/host/HostSystem.h"
#include "platform/sql/Database.h"

namespace {

void PrintUsage(std::ostream& out) {
  out << "Использование: quillon КОМАНДА [ПАРАМЕТРЫ]\n"
         "\n"
         "Команды:\n"
         "  version        версия программы\n"
         "  help           эта справка\n"
         "  db create ПУТЬ создать базу данных со схемой системы\n"
         "  db create --signatures ПУТЬ\n"
         "                 создать базу данных ЭЦП (таблица подписей SignDocRecords)\n"
         "\n"
         "  --workplace    режим рабочего места (УРМ), как и ключ Workplace в разделе\n"
         "                 [Layers] ini-файла программы\n"
      << Ulayercommands::Usage() << Ucontrolcommand::Usage() << Ugridcommand::Usage()
      << Uviewcommand::Usage() << Uworkflowcommand::Usage() << Uparamscommand::Usage()
      << Urequestcommand::Usage() << Ufilescommand::Usage() << Usignaturescommand::Usage()
      << Uhostcommands::Usage();
}

//! "db create PATH": a new database file with the system's schema; "db create --signatures
//! PATH": a signature database with the signature table of that schema.
int RunDbCommand(const std::vector<std::string>& args) {
  const bool signatures = args.size() == 3 && args[1] == "--signatures";
  if ((args.size() != 2 && !signatures) || args[0] != "create") {
    std::cerr << "Использование: quillon db create [--signatures] ПУТЬ\n";
    return 2;
  }
  const std::string& path = args.back();
  try {
    if (signatures)
      Udatabase::CreateSignatureDatabase(path);
    else
      Udatabase::CreateDatabase(path);
  } catch (const std::exception& e) {
    std::cerr << "quillon: " << e.what() << "\n";
    return 1;
  }
  std::cout << (signatures ? "База данных ЭЦП создана: " : "База данных создана: ") << path << "\n";
  return 0;
}

//! Runs one command of the command line.
int RunCommand(int& argc, char** argv, const std::string& command,
               const std::vector<std::string>& rest);

}  // namespace

int main(int argc, char** argv) {
  // Before anything else: the program may start itself again once, its heap in huge pages.
  Uprogramheap::UseHugePageHeap();
  // The workplace mode: "--workplace" anywhere on the command line, or the ini key
  // [Layers] Workplace. The switch is no argument of the command.
  {
    std::unique_ptr<TIniFile> ini = Uhostsystem::OpenExeIniFile();
    Uhostsystem::InitWorkplaceMode(argc, argv, ini.get());
  }
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--workplace") != 0) arguments.push_back(argv[i]);
  if (arguments.empty()) {
    std::cout << "quillon " << QUILLON_VERSION << "\n";
    PrintUsage(std::cout);
    return 0;
  }
  const std::string command = arguments[0];
  const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
  const int code = RunCommand(argc, argv, command, rest);
  // The facade ends before the process does: code 3, then a nil project.
  Uhostsession::Stop();
  return code;
}

namespace {

int RunCommand(int& argc, char** argv, const std::string& command,
               const std::vector<std::string>& rest) {
  if (command == "version" || command == "--version") {
    std::cout << "quillon " << QUILLON_VERSION << "\n";
    return 0;
  }
  if (command == "help" || command == "--help" || command == "-h") {
    PrintUsage(std::cout);
    return 0;
  }
  if (command == "settings") return Uhostcommands::RunSettingsCommand(rest);
  if (command == "script") return Uhostcommands::RunScriptCommand(rest);
  if (command == "demo") return Ulayercommands::RunDemoCommand(rest);
  if (command == "run") return Ulayercommands::RunControllerCommand(argc, argv, rest);
  if (command == "layers") return Ulayercommands::RunLayersCommand(rest);
  if (command == "open") return Ulayercommands::RunOpenCommand(rest);
  if (command == "add") return Ulayercommands::RunAddCommand(rest);
  if (command == "control") return Ucontrolcommand::RunControlCommand(rest);
  if (command == "db") return RunDbCommand(rest);
  if (command == "com") return Uhostcommands::RunComCommand(rest);
  if (command == "grid") return Ugridcommand::RunGridCommand(argc, argv, rest);
  if (command == "handbook") {
    std::vector<std::string> args = rest;
    args.push_back("--handbook");
    return Ugridcommand::RunGridCommand(argc, argv, args);
  }
  if (command == "view") return Uviewcommand::RunViewCommand(argc, argv, rest);
  if (command == "ui") return Uviewcommand::RunUiCommand(argc, argv, rest);
  if (command == "workplace") return Uviewcommand::RunWorkplaceCommand(argc, argv, rest);
  if (command == "wizard") return Uviewcommand::RunWizardCommand(argc, argv, rest);
  if (command == "workflow") return Uworkflowcommand::RunWorkflowCommand(rest);
  if (command == "params") return Uparamscommand::RunParamsCommand(argc, argv, rest);
  if (command == "action") return Uworkflowcommand::RunActionCommand(argc, argv, rest);
  if (command == "request") return Urequestcommand::RunRequestCommand(argc, argv, rest);
  if (command == "files") return Ufilescommand::RunFilesCommand(argc, argv, rest);
  if (command == "signatures") return Usignaturescommand::RunSignaturesCommand(rest);
  std::cerr << "quillon: неизвестная команда \"" << command << "\"\n";
  PrintUsage(std::cerr);
  return 2;
}

}  // namespace
