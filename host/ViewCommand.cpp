#include "host/ViewCommand.h"

#include <cstdlib>

#include "host/LayerCommands.h"
#include "host/UiPlugin.h"

namespace Uviewcommand {

namespace {

//! Whether a window can be shown: an X or Wayland display, or a Qt platform chosen by the user.
bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (const char* value = std::getenv(name); value && *value) return true;
  return false;
}

}  // namespace

const char* Usage() {
  return "  view ИМЯ [СВОЙСТВО=ЗНАЧ...] [--screenshot ФАЙЛ.png]\n"
         "                                          представление (или элемент управления класса\n"
         "                                          ИМЯ): его свойства и события, элемент в окне\n"
         "                                          или снимком в файл PNG (без экрана)\n";
}

int RunViewCommand(int& argc, char** argv, const std::vector<std::string>& args) {
  Uuiplugin::TViewRequest request;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--screenshot") {
      if (i + 1 >= args.size())
        return Ulayercommands::Fail("укажите файл снимка после --screenshot");
      request.Screenshot = args[++i];
    } else if (request.Name.empty()) {
      request.Name = args[i];
    } else {
      const size_t eq = args[i].find('=');
      if (eq == std::string::npos || eq == 0)
        return Ulayercommands::Fail("ожидалось СВОЙСТВО=ЗНАЧ: " + args[i]);
      request.Properties.emplace_back(args[i].substr(0, eq), args[i].substr(eq + 1));
    }
  }
  if (request.Name.empty()) return Ulayercommands::Fail("укажите имя представления");
  // A window needs a screen; without one Qt would abort the process.
  if (request.Screenshot.empty() && !HasDisplay())
    return Ulayercommands::Fail(
        "нет дисплея: используйте --screenshot FILE.png или QT_QPA_PLATFORM=offscreen");
  try {
    Uuiplugin::TUiOutcome outcome = Uuiplugin::Load().ShowView(argc, argv, request);
    if (!outcome.Error.empty()) return Ulayercommands::Fail(outcome.Error);
    return outcome.Code;
  } catch (const std::exception& e) {
    return Ulayercommands::Fail(e.what());
  }
}

}  // namespace Uviewcommand
