// quillon: the host program. It opens the database, builds the project object, loads the
// libraries and runs controllers, scripts and the demo from the command line.
#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "host/AmendmentsCommand.h"
#include "host/CommandOptions.h"
#include "host/ControlCommand.h"
#include "host/DesignerCommand.h"
#include "host/DevCommand.h"
#include "host/ExchangeCommand.h"
#include "host/FilesCommand.h"
#include "host/GridCommand.h"
#include "host/HostCommands.h"
#include "host/HostSession.h"
#include "host/LawTextCommand.h"
#include "host/LayerCommands.h"
#include "host/ParamsCommand.h"
#include "host/RequestCommand.h"
#include "host/SignaturesCommand.h"
#include "host/UiPlugin.h"
#include "host/ViewCommand.h"
#include "host/WorkflowCommand.h"
#include "platform/core/ProgramHeap.h"
#include "platform/host/HostSystem.h"
#include "platform/host/ScriptExecutor.h"
#include "platform/sql/Database.h"

namespace {

void PrintUsage(std::ostream& out) {
  out << "Использование: quillon КОМАНДА [ПАРАМЕТРЫ]\n"
         "\n"
         "Без команды на рабочем столе открывается главное окно рабочего места (как\n"
         "quillon workplace); без дисплея печатается эта справка.\n"
         "\n"
         "Команды:\n"
         "  version        версия программы\n"
         "  help           эта справка (help --commands: имена всех команд)\n"
         "  db create ПУТЬ создать базу данных со схемой системы\n"
         "  db create --signatures ПУТЬ\n"
         "                 создать базу данных ЭЦП (таблица подписей SignDocRecords)\n"
         "\n"
         "  --workplace    режим рабочего места (УРМ), как и ключ Workplace в разделе\n"
         "                 [Layers] ini-файла программы\n"
      << Ulayercommands::Usage() << Ucontrolcommand::Usage() << Ugridcommand::Usage()
      << Uviewcommand::Usage() << Uworkflowcommand::Usage() << Uparamscommand::Usage()
      << Urequestcommand::Usage() << Ufilescommand::Usage() << Uexchangecommand::Usage()
      << Usignaturescommand::Usage() << Udesignercommand::Usage() << Udevcommand::Usage()
      << Uamendmentscommand::Usage()
      << Ulawtextcommand::Usage() << Uhostcommands::Usage();
}

//! "db create PATH": a new database file with the system's schema; "db create --signatures
//! PATH": a signature database with the signature table of that schema.
int RunDbCommand(const std::vector<std::string>& args) {
  Ucommandoptions::TCommandLine line;
  try {
    line = Ucommandoptions::Parse(args, {{"--signatures", 0}});
  } catch (const std::exception& e) {
    std::cerr << "quillon: " << e.what() << "\n";
    return 1;
  }
  const bool signatures = line.Has("--signatures");
  const std::vector<std::string>& words = line.Positionals();
  if (words.size() != 2 || words[0] != "create") {
    std::cerr << "Использование: quillon db create [--signatures] ПУТЬ\n";
    return 2;
  }
  const std::string& path = words[1];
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

//! The program's text is UTF-8, and so are the file names it hands to the database client, which
//! converts them into the character set of LC_CTYPE: the user's locale, unless that is the plain
//! "C" one, which knows no letter beyond ASCII; then C.UTF-8 (as the window library and the script
//! engine choose themselves).
void UseUtf8CharacterType() {
  if (!std::setlocale(LC_CTYPE, "")) return;
  const std::string codeset = nl_langinfo(CODESET);
  if (codeset == "ANSI_X3.4-1968" || codeset == "ASCII") std::setlocale(LC_CTYPE, "C.UTF-8");
}

//! Runs one command of the command line.
int RunCommand(int& argc, char** argv, const std::string& command,
               const std::vector<std::string>& rest);

}  // namespace

int main(int argc, char** argv) {
  // Before anything else: the program may start itself again once, its heap in huge pages.
  Uprogramheap::UseHugePageHeap();
  UseUtf8CharacterType();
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
    // On a desktop the program alone opens the workplace; without one it tells how it is used.
    if (Uuiplugin::NoDisplayReason().empty()) {
      const int code = RunCommand(argc, argv, "workplace", {});
      Uhostsession::Stop();
      return code;
    }
    std::cout << "quillon " << QUILLON_VERSION << "\n";
    PrintUsage(std::cout);
    return 0;
  }
  const std::string command = arguments[0];
  const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
  const int code = RunCommand(argc, argv, command, rest);
  // The threads scripts started end before the system's objects do (the facade among them).
  Uscriptengine::Shutdown();
  // The facade ends before the process does: code 3, then a nil project.
  Uhostsession::Stop();
  return code;
}

namespace {

//! One command of the program: its name and what runs it.
struct TCommand {
  const char* Name;
  std::function<int(int& argc, char** argv, const std::vector<std::string>& rest)> Run;
};

//! Every command the program has; "help --commands" lists their names, and the help text names
//! each of them (a test compares the two).
const std::vector<TCommand>& Commands() {
  using Args = const std::vector<std::string>&;
  static const std::vector<TCommand> commands{
      {"version",
       [](int&, char**, Args) {
         std::cout << "quillon " << QUILLON_VERSION << "\n";
         return 0;
       }},
      {"help",
       [](int&, char**, Args rest) {
         Ucommandoptions::TCommandLine line;
         try {
           line = Ucommandoptions::Parse(rest, {{"--commands", 0}});
         } catch (const std::exception& e) {
           std::cerr << "quillon: " << e.what() << "\n";
           return 1;
         }
         if (line.Has("--commands")) {
           for (const TCommand& command : Commands()) std::cout << command.Name << "\n";
           return 0;
         }
         PrintUsage(std::cout);
         return 0;
       }},
      {"settings", [](int&, char**, Args rest) { return Uhostcommands::RunSettingsCommand(rest); }},
      {"script", [](int&, char**, Args rest) { return Uhostcommands::RunScriptCommand(rest); }},
      {"demo", [](int&, char**, Args rest) { return Ulayercommands::RunDemoCommand(rest); }},
      {"run", &Ulayercommands::RunControllerCommand},
      {"layers", [](int&, char**, Args rest) { return Ulayercommands::RunLayersCommand(rest); }},
      {"open", [](int&, char**, Args rest) { return Ulayercommands::RunOpenCommand(rest); }},
      {"add", [](int&, char**, Args rest) { return Ulayercommands::RunAddCommand(rest); }},
      {"control", [](int&, char**, Args rest) { return Ucontrolcommand::RunControlCommand(rest); }},
      {"db", [](int&, char**, Args rest) { return RunDbCommand(rest); }},
      {"com", [](int&, char**, Args rest) { return Uhostcommands::RunComCommand(rest); }},
      {"grid", &Ugridcommand::RunGridCommand},
      {"handbook",
       [](int& argc, char** argv, Args rest) {
         std::vector<std::string> args = rest;
         args.push_back("--handbook");
         return Ugridcommand::RunGridCommand(argc, argv, args);
       }},
      {"view", &Uviewcommand::RunViewCommand},
      {"ui", &Uviewcommand::RunUiCommand},
      {"workplace", &Uviewcommand::RunWorkplaceCommand},
      {"wizard", &Uviewcommand::RunWizardCommand},
      {"workflow",
       [](int&, char**, Args rest) { return Uworkflowcommand::RunWorkflowCommand(rest); }},
      {"params", &Uparamscommand::RunParamsCommand},
      {"action", &Uworkflowcommand::RunActionCommand},
      {"request", &Urequestcommand::RunRequestCommand},
      {"files", &Ufilescommand::RunFilesCommand},
      {"export", [](int&, char**, Args rest) { return Uexchangecommand::RunExportCommand(rest); }},
      {"import",
       [](int& argc, char** argv, Args rest) {
         return Uexchangecommand::RunImportCommand(argc, argv, rest);
       }},
      {"signatures",
       [](int&, char**, Args rest) { return Usignaturescommand::RunSignaturesCommand(rest); }},
      {"designer", &Udesignercommand::RunDesignerCommand},
      {"dev", &Udevcommand::RunDevCommand},
      {"amendments",
       [](int& argc, char** argv, Args rest) {
         return Uamendmentscommand::RunAmendmentsCommand(argc, argv, rest);
       }},
      {"lawtext", &Ulawtextcommand::RunLawTextCommand},
  };
  return commands;
}

int RunCommand(int& argc, char** argv, const std::string& command,
               const std::vector<std::string>& rest) {
  std::string name = command;
  if (name == "--version") name = "version";
  if (name == "--help" || name == "-h") name = "help";
  for (const TCommand& known : Commands())
    if (name == known.Name) return known.Run(argc, argv, rest);
  std::cerr << "quillon: неизвестная команда \"" << command << "\"\n";
  PrintUsage(std::cerr);
  return 2;
}

}  // namespace
