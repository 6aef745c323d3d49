#include "host/GridCommand.h"

#include <cstdlib>
#include <iostream>

#include "host/LayerCommands.h"
#include "host/UiPlugin.h"
#include "platform/core/Text.h"
#include "platform/sql/QueryManager.h"

namespace Ugridcommand {

const char* Usage() {
  return "  grid [--database ПУТЬ] ПСЕВДОНИМ [ПОЛЕ=ЗНАЧ...] [--group ПОЛЕ[,ПОЛЕ]]\n"
         "       [--totals ПСЕВДОНИМ] [--select N,N...] [--changes]\n"
         "       [--filter ПОЛЕ ФИЛЬТР] [--column-menu МЕНЮ] [--choose ПОЛЕ]\n"
         "       [--screenshot ФАЙЛ.png [--all]]    строки слоя в таблице: в окне или снимком\n"
         "                                          окна в файл PNG (без экрана; печатает\n"
         "                                          число записей и первые 50 строк, --all —\n"
         "                                          все строки); --group\n"
         "                                          группирует строки по полям и печатает\n"
         "                                          заголовки групп верхнего уровня;\n"
         "                                          --choose нажимает кнопку выбора поля\n"
         "                                          первой строки (снимок: окно выбора)\n"
         "  handbook [--database ПУТЬ] ПСЕВДОНИМ [--multi] [--screenshot ФАЙЛ.png]\n"
         "                                          слой как справочник в окне выбора; после\n"
         "                                          OK печатает ID выбранной записи (с --multi\n"
         "                                          отмечают несколько: их ID через запятую)\n";
}

int RunGridCommand(int& argc, char** argv, const std::vector<std::string>& args) {
  std::vector<std::string> rest;
  Uuiplugin::TGridRequest request;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--screenshot") {
      if (i + 1 >= args.size())
        return Ulayercommands::Fail("укажите файл снимка после --screenshot");
      request.Screenshot = args[++i];
    } else if (args[i] == "--group") {
      if (i + 1 >= args.size()) return Ulayercommands::Fail("укажите поля после --group");
      request.Group = args[++i];
    } else if (args[i] == "--all") {
      request.AllRows = true;
    } else if (args[i] == "--handbook") {
      request.Handbook = true;
    } else if (args[i] == "--multi") {
      request.Multi = true;
    } else if (args[i] == "--changes") {
      request.Changes = true;
    } else if (args[i] == "--totals") {
      if (i + 1 >= args.size()) return Ulayercommands::Fail("укажите слой итогов после --totals");
      request.Totals = args[++i];
    } else if (args[i] == "--filter") {
      if (i + 2 >= args.size()) return Ulayercommands::Fail("укажите поле и фильтр после --filter");
      request.FilterField = args[++i];
      request.FilterText = args[++i];
    } else if (args[i] == "--column-menu") {
      if (i + 1 >= args.size()) return Ulayercommands::Fail("укажите меню после --column-menu");
      request.ColumnMenu = args[++i];
    } else if (args[i] == "--choose") {
      if (i + 1 >= args.size()) return Ulayercommands::Fail("укажите поле после --choose");
      request.Choose = args[++i];
    } else if (args[i] == "--select") {
      if (i + 1 >= args.size()) return Ulayercommands::Fail("укажите строки после --select");
      for (const std::string& row : Text::CommaTextSplit(args[++i])) {
        const int64_t n = Text::StrToIntDef(row, 0);
        if (n < 1) return Ulayercommands::Fail("строка после --select не номер: " + row);
        request.Select.push_back(static_cast<int>(n));
      }
    } else {
      rest.push_back(args[i]);
    }
  }
  if (request.Multi && !request.Handbook)
    return Ulayercommands::Fail("--multi только для handbook");
  // The layer first: a wrong alias or database is reported without loading the windows.
  Ulayercommands::TCommandLayer opened;
  try {
    opened = Ulayercommands::OpenCommandLayer(rest);
    // A window needs a desktop; without one Qt would abort the process.
    if (request.Screenshot.empty())
      if (const std::string reason = Uuiplugin::NoDisplayReason(); !reason.empty())
        return Ulayercommands::Fail(reason);
    request.Alias = opened.Alias;
    request.Layer = opened.Layer;
    Uuiplugin::TUiOutcome outcome = Uuiplugin::Load().ShowGrid(argc, argv, request);
    if (!outcome.Error.empty()) return Ulayercommands::Fail(outcome.Error);
    return outcome.Code;
  } catch (const std::exception& e) {
    return Ulayercommands::Fail(e.what());
  }
}

}  // namespace Ugridcommand
