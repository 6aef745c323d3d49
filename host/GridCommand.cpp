/*
 * Turns the words of the "grid" command line into one request for the window library and answers
 * with the exit code of the window. The options are parsed and checked first, then the layer is
 * made, and only then is the window library loaded, so a mistake in the words costs neither a
 * database nor a window. The layer is made here but its rows are not read here: the request
 * carries a callback through which the window starts the reading itself. A failure at any of these
 * stages ends in Ulayercommands::Fail, whose answer becomes the exit code.
 */
#include "host/GridCommand.h"

#include <cstdlib>
#include <iostream>

#include "host/CommandOptions.h"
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
         "                                          первой строки (снимок: окно выбора);\n"
         "                                          без этих ключей окно заполняется по мере\n"
         "                                          чтения, Esc останавливает чтение\n"
         "  handbook [--database ПУТЬ] ПСЕВДОНИМ [--multi] [--screenshot ФАЙЛ.png]\n"
         "                                          слой как справочник в окне выбора; после\n"
         "                                          OK печатает ID выбранной записи (с --multi\n"
         "                                          отмечают несколько: их ID через запятую)\n";
}

// `argc` is taken by reference because Qt's application object keeps a reference to it and may
// change it; a local copy would not do for that.
int RunGridCommand(int& argc, char** argv, const std::vector<std::string>& args) {
  Ucommandoptions::TCommandLine line;
  try {
    // The number beside an option is how many words after it belong to it: "--filter" takes a
    // field and a filter text, "--all" takes none. Parsing has its own try block, so a bad option
    // is reported before any request is built.
    line = Ucommandoptions::Parse(args, Ucommandoptions::Join({{"--screenshot", 1},
                                                               {"--group", 1},
                                                               {"--all", 0},
                                                               {"--handbook", 0},
                                                               {"--multi", 0},
                                                               {"--changes", 0},
                                                               {"--totals", 1},
                                                               {"--filter", 2},
                                                               {"--column-menu", 1},
                                                               {"--choose", 1},
                                                               {"--select", 1}},
                                                              Ucommandoptions::DatabaseOptions()));
  } catch (const std::exception& e) {
    return Ulayercommands::Fail(e.what());
  }
  Uuiplugin::TGridRequest request;
  request.Screenshot = line.Value("--screenshot");
  request.Group = line.Value("--group");
  request.AllRows = line.Has("--all");
  request.Handbook = line.Has("--handbook");
  request.Multi = line.Has("--multi");
  request.Changes = line.Has("--changes");
  request.Totals = line.Value("--totals");
  // Values lists the words of every "--filter" in a row, so the last pair wins: "--filter A x
  // --filter B y" gives four words, of which index 2 (B) becomes the field and the last one (y)
  // the text. The index holds only while each "--filter" brings exactly two words.
  if (const std::vector<std::string> filter = line.Values("--filter"); !filter.empty()) {
    request.FilterField = filter[filter.size() - 2];
    request.FilterText = filter.back();
  }
  request.ColumnMenu = line.Value("--column-menu");
  request.Choose = line.Value("--choose");
  // Both ways of giving several rows work and may be mixed: "--select 1,3 --select 7" selects 1, 3
  // and 7. The order and repeats are passed on as typed.
  for (const std::string& selected : line.Values("--select"))
    for (const std::string& row : Text::CommaTextSplit(selected)) {
      // Row numbers count from 1. Text that is not a number becomes 0 here, so the one check below
      // refuses it together with zero and negative numbers.
      const int64_t n = Text::StrToIntDef(row, 0);
      if (n < 1) return Ulayercommands::Fail("строка после --select не номер: " + row);
      request.Select.push_back(static_cast<int>(n));
    }
  const std::vector<std::string> rest = line.Words({"--database", "--settings"});
  // Tested before the layer is made, so the wrong combination is refused without touching the
  // database.
  if (request.Multi && !request.Handbook)
    return Ulayercommands::Fail("--multi только для handbook");
  // The layer first: a wrong alias or database is reported without loading the windows.
  Ulayercommands::TCommandLayer opened;
  try {
    // The layer is made here and read by the window, which shows its first rows at once.
    opened = Ulayercommands::MakeCommandLayer(rest);
    // A window needs a desktop; without one Qt would abort the process.
    if (request.Screenshot.empty())
      if (const std::string reason = Uuiplugin::NoDisplayReason(); !reason.empty())
        return Ulayercommands::Fail(reason);
    request.Alias = opened.Alias;
    request.Layer = opened.Layer;
    // The callback holds `opened` by reference, not a copy, so it may be called only while this
    // function runs. That is why `opened` is declared outside the try block and ShowGrid must be
    // finished with the callback when it returns.
    request.Read = [&opened] { Ulayercommands::ReadCommandLayer(opened); };
    Uuiplugin::TUiOutcome outcome = Uuiplugin::Load().ShowGrid(argc, argv, request);
    // An error text outranks the code: the outcome's own code is answered only when the text is
    // empty.
    if (!outcome.Error.empty()) return Ulayercommands::Fail(outcome.Error);
    return outcome.Code;
  } catch (const std::exception& e) {
    return Ulayercommands::Fail(e.what());
  }
}

}  // namespace Ugridcommand
