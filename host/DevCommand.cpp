/*
 * Shows a developer what the running system holds: text on standard output and, when a picture
 * path is given, a window drawn by the window plug-in. RunDevCommand parses the options, starts
 * the system, takes the first remaining word as the section and hands the rest to RunClasses,
 * RunStructure or RunProperties. Each of them prints its text before it draws; RunStructure does
 * both inside the RunWithForms callback, the other two print first and load the plug-in just for
 * the picture. Wrong input is thrown as EUserError, and the catch in RunDevCommand turns it into a
 * message and an exit code.
 */
#include "host/DevCommand.h"

#include <cstdlib>
#include <iostream>
#include <string>

#include "designer/ide/IdeControllers.h"
#include "designer/ide/InterfaceStructure.h"
#include "designer/ide/PropertyTree.h"
#include "host/CommandOptions.h"
#include "host/HostSession.h"
#include "host/LayerCommands.h"
#include "host/UiPlugin.h"
#include "layer-forms/UserInterfaces.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/events/Controller.h"

namespace Udevcommand {

using Uhostsession::EUserError;

namespace {

//! The depth of a record of the property tree (0 for the root).
int DepthOf(const Upropertytree::TPropertyTree& tree, int index) {
  int depth = 0;
  // Follows the Parent links upward until a negative index, so a child of a child of the root
  // takes two steps and gets 2. The index must be a valid record, since it is not checked.
  for (int i = tree.Records()[static_cast<size_t>(index)].Parent; i >= 0;
       i = tree.Records()[static_cast<size_t>(i)].Parent)
    ++depth;
  return depth;
}

//! "dev classes [ЧАСТЬ]": one "Имя — Вид" row per name and factory, the names holding the part.
int RunClasses(int& argc, char** argv, const std::vector<std::string>& rest,
               const std::string& screenshot) {
  if (rest.size() > 1) throw EUserError("укажите не более одной части имени");
  const std::string part = rest.empty() ? std::string() : rest[0];
  Ref<IStringKeyMap> map = Uidecontrollers::BuildClassFactoriesMap();
  for (const std::string& name : Uidecontrollers::SortedClassNames(map)) {
    // PosText answers 0 when the part does not occur in the name; with no part given every name
    // passes.
    if (!part.empty() && Text::PosText(part, name) == 0) continue;
    // A name with several factories gives one row for each, the name repeated.
    for (const Ref<IInterface>& factory : Uidecontrollers::FactoriesOf(map, name))
      std::cout << name << " — " << Uidecontrollers::FactoryText(factory) << "\n";
  }
  if (screenshot.empty()) return 0;
  const Uuiplugin::TUiOutcome outcome =
      Uuiplugin::Load().RunWithForms(argc, argv, screenshot, [] {
        // The window builds its own picture of the registry: neither the map above nor the part of
        // the name is passed on, so the filter narrows the text alone.
        Ucontrollersitf::CreateController(TBuildAndShowClassFactoriesMap::RegisteredName)
            ->Perform(MakeRef<TParamValues>());
        return 0;
      });
  // An error text from the plug-in outranks the code, which is answered when there is no such
  // text.
  if (!outcome.Error.empty()) return Ulayercommands::Fail(outcome.Error);
  return outcome.Code;
}

//! "dev structure ИНТЕРФЕЙС": the interface built by name (its views need the window
//! library, drawn nowhere unless a picture is asked for), its tree indented, then the status.
int RunStructure(int& argc, char** argv, const std::vector<std::string>& rest,
                 const std::string& screenshot) {
  if (rest.size() != 1) throw EUserError("укажите одно имя интерфейса");
  const std::string name = rest[0];
  // An unknown name is refused before the plug-in is loaded; the same message is thrown below if
  // the creation itself yields nothing.
  if (!Uglobalvars::ObjectFactory()->ClassSupported(name))
    throw EUserError("Интерфейс с именем \"" + name + "\" не зарегистрирован");
  // Printing builds the interface's controls without showing them.
  if (screenshot.empty()) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Carries the exception text out of the callback, which catches everything derived from
  // std::exception itself and answers 1. The text is reported once RunWithForms has returned.
  std::string failure;
  const Uuiplugin::TUiOutcome outcome =
      Uuiplugin::Load().RunWithForms(argc, argv, screenshot, [&]() -> int {
        try {
          Ref<IUserInterface> ui;
          if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<IUserInterface>(name, ui) || !ui)
            throw EUserError("Интерфейс с именем \"" + name + "\" не зарегистрирован");
          // Finalizes the interface on every way out of the block, exceptions included. It is
          // declared after `ui` and before the object list and the structure, so those two are
          // destroyed first and the interface is still referenced when Finalize runs. Keep that
          // order when adding locals.
          struct TFinal {
            Ref<IUserInterface> Ui;
            ~TFinal() {
              if (Ref<IObject> o = Supports<IObject>(Ui)) o->Finalize();
            }
          } final{ui};
          // An interface that does not offer its objects gives a null list, and the structure is
          // then built from null.
          Ref<IList> objects = Supports<IUserInterfaceObjects>(ui)
                                   ? Supports<IUserInterfaceObjects>(ui)->GetObjects()
                                   : nullptr;
          Uinterfacestructure::TInterfaceStructure structure;
          structure.Build(objects);
          // Rows know just their own ID and their parent's, so the depth is looked up among the
          // rows already printed, and a parent has to come before its children. If row 1 has no
          // known parent, row 2 is under 1 and row 3 under 2, the depths are 0, 1 and 2 and the
          // indents 0, 2 and 4 spaces.
          std::vector<std::pair<int, int>> depths;  // node → depth
          for (const Uinterfacestructure::TStructureRow& row : structure.Rows()) {
            int depth = 0;
            for (const auto& [id, d] : depths)
              if (id == row.ParentID) depth = d + 1;
            depths.emplace_back(row.ID, depth);
            std::cout << std::string(static_cast<size_t>(depth) * 2, ' ') << row.Value;
            // The controller's name is added when it tells more than the text already printed.
            if (row.Kind == Uinterfacestructure::nkController && !row.Name.empty() &&
                row.Name != row.Value)
              std::cout << " (" << row.Name << ")";
            if (row.Locked == 1) std::cout << " [отключено]";
            if (row.Locked == 2) std::cout << " [недоступен]";
            std::cout << "\n";
          }
          for (const std::string& line : structure.StatusTexts()) std::cout << line << "\n";
          // Drawn here, inside the callback, because the window is given the live interface, which
          // is finalized as soon as this block ends.
          if (!screenshot.empty())
            Ucontrollersitf::CreateController(TShowComponentsListController::RegisteredName)
                ->Perform(TParamValues::Create({{"Интерфейс", Variant(Ref<IInterface>(ui))}}));
          return 0;
        } catch (const std::exception& e) {
          failure = e.what();
          return 1;
        }
      });
  // The callback's own text goes first: with it set, the outcome would at best hold the bare code
  // 1.
  if (!failure.empty()) return Ulayercommands::Fail(failure);
  if (!outcome.Error.empty()) return Ulayercommands::Fail(outcome.Error);
  return outcome.Code;
}

//! "dev properties ИМЯ [--depth N]": the property tree of the object the registry makes by that
//! name, `depth` levels of objects below the root read.
int RunProperties(int& argc, char** argv, const std::vector<std::string>& rest, int depth,
                  const std::string& screenshot) {
  if (rest.size() != 1) throw EUserError("укажите одно имя объекта");
  const std::string name = rest[0];
  Ref<IObject> object;
  bool made = false;
  // A refusal by the registry, a null object and an EBaseException from the creation all end in
  // the same message below. Other exceptions pass on to RunDevCommand.
  try {
    made = Uglobalvars::ObjectFactory()->CreateObjectGetItf<IObject>(name, object) && object;
  } catch (const EBaseException&) {
    made = false;
  }
  if (!made) throw EUserError(Text::Format("Невозможно создать объект \"%s\"", {name}));
  Upropertytree::TPropertyTree tree;
  tree.Reset(Ref<IInterface>(object), {});
  tree.BuildAll();
  // The first BuildAll gives the root's level, so depth 1 skips this loop. With depth 3, the pass
  // for level 1 expands the records at depth 1 and the pass for level 2 those at depth 2, which
  // the first pass brought in.
  for (int level = 1; level < depth; ++level) {
    // The bound is fixed before the pass, because expanding adds records while the loop runs.
    const size_t known = tree.Records().size();
    for (size_t i = 0; i < known; ++i)
      if (DepthOf(tree, static_cast<int>(i)) == level && tree.Expand(static_cast<int>(i)))
        tree.BuildAll();
  }
  for (size_t i = 0; i < tree.Records().size(); ++i) {
    const Upropertytree::TPropertyRecord& record = tree.Records()[i];
    std::cout << std::string(static_cast<size_t>(DepthOf(tree, static_cast<int>(i))) * 2, ' ')
              << record.Text << (record.Repeated ? " (повтор)" : "") << "\n";
  }
  if (screenshot.empty()) return 0;
  const Uuiplugin::TUiOutcome outcome =
      Uuiplugin::Load().RunWithForms(argc, argv, screenshot, [&] {
        // The window receives the object and not the tree built above, so the depth given on the
        // command line has no effect on the picture.
        Ucontrollersitf::CreateController(TShowPropertyTreeController::RegisteredName)
            ->Perform(TParamValues::Create({{"Объект", Variant(Ref<IInterface>(object))}}));
        return 0;
      });
  if (!outcome.Error.empty()) return Ulayercommands::Fail(outcome.Error);
  return outcome.Code;
}

}  // namespace

const char* Usage() {
  return "  dev [--database ПУТЬ] classes [ЧАСТЬ] [--screenshot ФАЙЛ.png]\n"
         "                                          имена, которые создаёт реестр объектов, с\n"
         "                                          видом фабрики (строки \"Имя — Вид\"), только\n"
         "                                          содержащие ЧАСТЬ; --screenshot рисует окно\n"
         "                                          дерева классов\n"
         "  dev [--database ПУТЬ] structure ИНТЕРФЕЙС [--screenshot ФАЙЛ.png]\n"
         "                                          структура живого интерфейса: объекты,\n"
         "                                          точки подключения и подключённые\n"
         "                                          контроллеры, схемы блокировок и\n"
         "                                          документооборота; --screenshot рисует\n"
         "                                          окно \"Структура интерфейса\"\n"
         "  dev [--database ПУТЬ] properties ИМЯ [--depth N] [--screenshot ФАЙЛ.png]\n"
         "                                          дерево свойств объекта, которого реестр\n"
         "                                          создаёт по имени, на N уровней объектов\n"
         "                                          (1 по умолчанию); --screenshot рисует окно\n"
         "                                          \"Свойства объекта\"\n";
}

int RunDevCommand(int& argc, char** argv, const std::vector<std::string>& args) {
  try {
    // The number beside an option is the count of values it takes.
    const Ucommandoptions::TCommandLine line = Ucommandoptions::Parse(
        args, Ucommandoptions::Join({{"--screenshot", 1}, {"--depth", 1}},
                                    Ucommandoptions::DatabaseOptions()));
    std::vector<std::string> rest;
    // Just the database options and the free words are handed on; the start takes its options and
    // leaves the section and its arguments in `rest`.
    Ulayercommands::StartCommandSystem(line.Words({"--database", "--settings"}), rest);
    if (rest.empty()) throw EUserError("укажите classes, structure или properties");
    const std::string what = rest[0];
    rest.erase(rest.begin());
    const std::string screenshot = line.Value("--screenshot");
    if (what == "classes") return RunClasses(argc, argv, rest, screenshot);
    if (what == "structure") return RunStructure(argc, argv, rest, screenshot);
    if (what == "properties") {
      int depth = 1;
      // strtol stops at the first character that is no digit, so `end` must have reached the
      // terminator: "5" gives 5, "5x" stops at the x and is refused, and so are an empty value,
      // "0" and "21".
      if (line.Has("--depth")) {
        char* end = nullptr;
        const std::string text = line.Value("--depth");
        depth = static_cast<int>(std::strtol(text.c_str(), &end, 10));
        if (text.empty() || *end || depth < 1 || depth > 20)
          throw EUserError("--depth ожидает число от 1 до 20: \"" + text + "\"");
      }
      return RunProperties(argc, argv, rest, depth, screenshot);
    }
    throw EUserError("неизвестный раздел dev: \"" + what + "\"");
  } catch (const std::exception& e) {
    return Ulayercommands::Fail(e.what());
  }
}

}  // namespace Udevcommand
