#include "host/ViewCommand.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/CommandOptions.h"
#include "host/HostSession.h"
#include "host/LayerCommands.h"
#include "host/UiPlugin.h"
#include "layer-forms/MasterDlgDefs.h"
#include "layer-forms/UserInterfaceDefs.h"
#include "platform/core/GlobalVars.h"
#include "platform/sql/QueryManager.h"
#include "views/LayoutDefs.h"
#include "views/ViewRegistries.h"

namespace Uviewcommand {

namespace {
//! The system property naming the workplace list the main window shows at start.
constexpr const char* kDefaultListProperty = "Платформа.Интерфейсы.РабочееМестоПоУмолчанию";
}  // namespace

const char* Usage() {
  return "  view ИМЯ [СВОЙСТВО=ЗНАЧ...] [--layout РАСКЛАДКА] [--panels ГРУППА]\n"
         "       [--screenshot ФАЙЛ.png]\n"
         "                                          представление из System.Views (вид или\n"
         "                                          класс элемента управления): его свойства и\n"
         "                                          события, элемент в окне\n"
         "                                          или снимком в файл PNG (без экрана); с\n"
         "                                          раскладкой: элементы по хранимой раскладке;\n"
         "                                          свойства читают хранимые описания (меню) из\n"
         "                                          базы данных, когда она есть; с группой\n"
         "                                          панелей инструментов: её кнопки в панели\n"
         "                                          инструментов раскладки (или в самом\n"
         "                                          представлении)\n"
         "  ui ИМЯ [--database ФАЙЛ] [--screenshot ФАЙЛ.png]\n"
         "                                          интерфейс пользователя из метаданных в окне\n"
         "                                          (размер окна по его содержимому) или\n"
         "                                          снимком в файл PNG\n"
         "  workplace [--database ФАЙЛ] [--interface ИМЯ] [--list ИМЯ]\n"
         "            [--screenshot ФАЙЛ.png]\n"
         "                                          главное окно рабочего места: меню, панель\n"
         "                                          инструментов, список рабочего места\n"
         "                                          (--list, иначе из настройки базы) и\n"
         "                                          вкладки открытых интерфейсов; двойной щелчок\n"
         "                                          или Enter на пункте списка открывает его\n"
         "                                          интерфейс (пункт со слоем: форму слоя);\n"
         "                                          с --interface (интерфейс или слой) он\n"
         "                                          открыт сразу\n"
         "  workplace --layer-panel СЛОЙ [ПОЛЕ=ТЕКСТ...] [--screenshot ФАЙЛ.png]\n"
         "                                          панель параметров из полей слоя и его грид\n"
         "  workplace --form КЛАСС [ПАРАМЕТР=ТЕКСТ...] [--page ЗАГОЛОВОК]\n"
         "            [--screenshot ФАЙЛ.png]\n"
         "                                          форма библиотеки форм (идентификатор класса,\n"
         "                                          программный идентификатор или класс формы)\n"
         "                                          во вкладке рабочего места; её страница\n"
         "                                          ЗАГОЛОВОК открыта\n"
         "  wizard ИМЯ [--database ФАЙЛ] [--screenshot ФАЙЛ.png]\n"
         "                                          мастер из метаданных: его шаги в окне или\n"
         "                                          первый шаг снимком в файл PNG\n";
}

int RunViewCommand(int& argc, char** argv, const std::vector<std::string>& args) {
  Uuiplugin::TViewRequest request;
  Ucommandoptions::TCommandLine line;
  try {
    line = Ucommandoptions::Parse(
        args, Ucommandoptions::Join({{"--layout", 1}, {"--panels", 1}, {"--screenshot", 1}},
                                    Ucommandoptions::DatabaseOptions()));
  } catch (const std::exception& e) {
    return Ulayercommands::Fail(e.what());
  }
  request.Layout = line.Value("--layout");
  request.Panels = line.Value("--panels");
  request.Screenshot = line.Value("--screenshot");
  std::vector<std::string> rest = line.Words({"--database", "--settings"});
  // A stored layout, a view declared in the database, and a property that loads a stored
  // description (the menu of a menu view) are read through the layers manager: the system starts
  // over the database first (the one of --database, else of QUILLON_DATABASE, else the default
  // one), before the windows load. Without a database named the view starts it only when there
  // is a database to start over.
  bool databaseGiven = line.Has("--database");
  if (const char* env = std::getenv("QUILLON_DATABASE"); env && *env) databaseGiven = true;
  const bool systemAsked = !request.Layout.empty() || !request.Panels.empty() || databaseGiven;
  const bool withSystem =
      systemAsked || std::filesystem::is_regular_file(Uhostsession::DatabaseFileName({}));
  Ref<TQueryManager> db;
  if (withSystem) {
    try {
      db = Ulayercommands::StartCommandSystem(rest, rest);
      // A layout that is not stored is refused before the windows load.
      Ref<IObjectFactory> layouts =
          Uglobalvars::ObjectFactory()->FindChild(Ulayoutdefs::kLayoutsDefFactoryName);
      Ref<ILayoutDescription> layout;
      if (!request.Layout.empty() &&
          (!layouts || !layouts->CreateObjectGetItf(request.Layout, layout)))
        return Ulayercommands::Fail("раскладка не найдена: " + request.Layout);
    } catch (const std::exception& e) {
      // Asked for by properties alone, a system that does not start leaves the view without
      // stored descriptions, not without its window.
      if (systemAsked) return Ulayercommands::Fail(e.what());
    }
  }
  if (!Uviewregistries::RegistriesExist()) {
    // Without a database the system does not start: the registries of views are made alone (the
    // windows' libraries fill them as they load), so a view is still made by name.
    Uviewregistries::RegisterViewDefs();
    Uviewregistries::RegisterLayerViews();
  }
  for (const std::string& arg : rest) {
    if (request.Name.empty()) {
      request.Name = arg;
    } else {
      const size_t eq = arg.find('=');
      if (eq == std::string::npos || eq == 0)
        return Ulayercommands::Fail("ожидалось СВОЙСТВО=ЗНАЧ: " + arg);
      request.Properties.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
    }
  }
  if (request.Name.empty()) return Ulayercommands::Fail("укажите имя представления");
  // A window needs a screen; without one Qt would abort the process.
  if (request.Screenshot.empty())
    if (const std::string reason = Uuiplugin::NoDisplayReason(); !reason.empty())
      return Ulayercommands::Fail(reason);
  try {
    Uuiplugin::TUiOutcome outcome = Uuiplugin::Load().ShowView(argc, argv, request);
    if (!outcome.Error.empty()) return Ulayercommands::Fail(outcome.Error);
    return outcome.Code;
  } catch (const std::exception& e) {
    return Ulayercommands::Fail(e.what());
  }
}

namespace {

// What the window commands over the database share: "--screenshot FILE" (and the options
// `valued` names, each with its value) read, the database and the system started; the other
// arguments come back in `rest`, the database stays held in `db` while the window shows.
// Answers the exit code of a failure, or nothing.
std::optional<int> StartWindowCommand(const std::vector<std::string>& args,
                                      std::map<std::string, std::string*> valued,
                                      std::string& screenshot, std::vector<std::string>& rest,
                                      Ref<TQueryManager>& db) {
  valued["--screenshot"] = &screenshot;
  std::vector<Ucommandoptions::TOption> options = Ucommandoptions::DatabaseOptions();
  for (const auto& [name, value] : valued) options.push_back({name, 1});
  Ucommandoptions::TCommandLine line;
  try {
    line = Ucommandoptions::Parse(args, options);
  } catch (const std::exception& e) {
    return Ulayercommands::Fail(e.what());
  }
  for (const auto& [name, value] : valued) *value = line.Value(name);
  // Refused before the database opens: without a desktop there is nothing to wait for.
  if (screenshot.empty())
    if (const std::string reason = Uuiplugin::NoDisplayReason(); !reason.empty())
      return Ulayercommands::Fail(reason);
  try {
    db = Ulayercommands::StartCommandSystem(line.Words({"--database", "--settings"}), rest);
  } catch (const std::exception& e) {
    return Ulayercommands::Fail(e.what());
  }
  return std::nullopt;
}

// Shows a window through the plug-in: on the screen, or drawn into the screenshot.
int ShowThroughPlugin(
    const std::string& screenshot,
    const std::function<Uuiplugin::TUiOutcome(const Uuiplugin::TUiPlugin&)>& show) {
  if (screenshot.empty())
    if (const std::string reason = Uuiplugin::NoDisplayReason(); !reason.empty())
      return Ulayercommands::Fail(reason);
  try {
    Uuiplugin::TUiOutcome outcome = show(Uuiplugin::Load());
    if (!outcome.Error.empty()) return Ulayercommands::Fail(outcome.Error);
    return outcome.Code;
  } catch (const std::exception& e) {
    return Ulayercommands::Fail(e.what());
  }
}

// Whether the registry of that name describes `name` (a name without a description is refused
// before the windows load).
bool Described(const char* factoryName, const std::string& name) {
  Ref<IObjectFactory> factory = Uglobalvars::ObjectFactory()->FindChild(factoryName);
  return factory && !name.empty() && factory->ClassSupported(name);
}

}  // namespace

int RunUiCommand(int& argc, char** argv, const std::vector<std::string>& args) {
  Uuiplugin::TInterfaceRequest request;
  std::vector<std::string> rest;
  Ref<TQueryManager> db;
  if (auto failed = StartWindowCommand(args, {}, request.Screenshot, rest, db)) return *failed;
  if (rest.size() != 1) return Ulayercommands::Fail("укажите одно имя интерфейса");
  request.Name = rest[0];
  if (!Described(Uuserinterfacedefs::kInterfacesFactoryName, request.Name))
    return Ulayercommands::Fail("Интерфейс с именем \"" + request.Name + "\" не зарегистрирован");
  return ShowThroughPlugin(request.Screenshot, [&](const Uuiplugin::TUiPlugin& plugin) {
    return plugin.ShowInterface(argc, argv, request);
  });
}

int RunWorkplaceCommand(int& argc, char** argv, const std::vector<std::string>& args) {
  Uuiplugin::TWorkplaceRequest request;
  std::vector<std::string> rest;
  Ref<TQueryManager> db;
  if (auto failed = StartWindowCommand(args,
                                       {{"--interface", &request.Interface},
                                        {"--list", &request.List},
                                        {"--layer-panel", &request.LayerPanel},
                                        {"--form", &request.Form},
                                        {"--page", &request.Page}},
                                       request.Screenshot, rest, db))
    return *failed;
  for (const std::string& arg : rest) {
    // After a panel's layer or a form: what the user types into its parameters.
    if ((request.LayerPanel.empty() && request.Form.empty()) || arg.find('=') == std::string::npos)
      return Ulayercommands::Fail("лишний параметр: " + arg);
    request.PanelInputs.push_back(arg);
  }
  if (!request.Page.empty() && request.Form.empty())
    return Ulayercommands::Fail("--page открывает страницу формы: укажите --form КЛАСС");
  // The list: the one asked for, else the database's default workplace list.
  if (request.List.empty() && request.LayerPanel.empty()) {
    const std::string fallback = Uglobalvars::SystemProperties()->Get(kDefaultListProperty, "");
    if (Described(Uuserinterfacedefs::kInterfacesFactoryName, fallback)) request.List = fallback;
  } else if (!request.List.empty() &&
             !Described(Uuserinterfacedefs::kInterfacesFactoryName, request.List)) {
    return Ulayercommands::Fail("Интерфейс с именем \"" + request.List + "\" не зарегистрирован");
  }
  return ShowThroughPlugin(request.Screenshot, [&](const Uuiplugin::TUiPlugin& plugin) {
    return plugin.ShowWorkplace(argc, argv, request);
  });
}

int RunWizardCommand(int& argc, char** argv, const std::vector<std::string>& args) {
  Uuiplugin::TInterfaceRequest request;
  std::vector<std::string> rest;
  Ref<TQueryManager> db;
  if (auto failed = StartWindowCommand(args, {}, request.Screenshot, rest, db)) return *failed;
  if (rest.size() != 1) return Ulayercommands::Fail("укажите одно имя мастера");
  request.Name = rest[0];
  if (!Described(Umasterdlgdefs::kFactoryName, request.Name))
    return Ulayercommands::Fail("Мастер с именем \"" + request.Name + "\" не зарегистрирован");
  return ShowThroughPlugin(request.Screenshot, [&](const Uuiplugin::TUiPlugin& plugin) {
    return plugin.ShowWizard(argc, argv, request);
  });
}

}  // namespace Uviewcommand
