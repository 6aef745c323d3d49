/*
 * Runs the "params" command: it reads the arguments, starts the database, looks the name up among
 * the parameter collections and then among the assemblies of the first panel, and prints the
 * parameters or shows them in a window. One request travels through the run: the choices, picture
 * path, typed texts and layer go in while the arguments are read, the name and the model just
 * before ShowParams. A layer or a picture path selects the window; with neither, the parameters go
 * to stdout. The model found is finalized by a local guard on the way out, and failures end in
 * Ulayercommands::Fail.
 */
#include "host/ParamsCommand.h"

#include <algorithm>
#include <iostream>
#include <map>

#include "host/CommandOptions.h"
#include "host/LayerCommands.h"
#include "host/UiPlugin.h"
#include "params/ConstraintParams.h"
#include "params/ConstraintParamsDefs.h"
#include "params/ParamsPanelModel.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/sql/QueryManager.h"
#include "workflow/DescriptionLayerFactory.h"

namespace Uparamscommand {

namespace {

std::string ValueText(const Variant& value) {
  return value.IsClear() ? "(нет)" : VarToStr(value);
}

//! The name of a value type of a collection's parameter (another code as "код N").
std::string CollectionTypeName(int type) {
  // The code is the index into this array, so the order of the names matters and the bound below
  // must change with their number: 1 gives "целое", 6 gives "код 6".
  static const char* const kNames[] = {"строка", "целое", "вещественное", "текст", "дата", "флаг"};
  return type >= 0 && type < 6 ? kNames[type] : "код " + std::to_string(type);
}

//! The name of a value type of the first panel's parameter (another code as "код N").
std::string AssemblyTypeName(int type) {
  // A map, because the codes have gaps (9 is followed by 13, 15 by 22). The numbering differs from
  // that of CollectionTypeName: 3 is "строка" here and "текст" there, so the two functions can't
  // be swapped.
  static const std::map<int, const char*> kNames = {
      {0, "классификатор"}, {1, "целое"},
      {2, "вещественное"},  {3, "строка"},
      {4, "сумма"},         {5, "дата"},
      {6, "классификатор"}, {7, "флаг"},
      {8, "перечисление"},  {9, "целое (ссылка)"},
      {13, "список"},       {14, "флаг списка"},
      {15, "слой"},         {22, "строковый классификатор"}};
  auto found = kNames.find(type);
  return found != kNames.end() ? found->second : "код " + std::to_string(type);
}

// Prints a parameter before its children, depth first, each level indented two spaces further.
void Print(const Ref<IParamDescription>& param, const std::string& indent) {
  std::cout << indent << param->GetName() << "  Название: " << param->GetCaption()
            << "  ТипЗначения: " << CollectionTypeName(param->GetValueType())
            << "  Значение: " << ValueText(param->GetValue())
            << "  СостояниеЧек: " << param->GetCheckState() << "\n";
  // A null child list ends the recursion like an empty one. A child without IParamDescription is
  // skipped together with everything under it.
  Ref<IList> children = param->GetChildList();
  for (int i = 0; children && i < children->Size(); ++i)
    if (Ref<IParamDescription> child = Supports<IParamDescription>(children->Get(i)))
      Print(child, indent + "  ");
}

//! The model of an assembly of the first parameter panel; nil when no assembly has the name.
Ref<IParamsConstraint> AssemblyModel(const std::string& name) {
  // A missing child and a child of another class both come out as null here, since dynamic_cast
  // passes null through.
  auto* factory = dynamic_cast<TDescriptionLayerFactory*>(
      Uglobalvars::ObjectFactory()->GetChild(Uparamspanelmodel::kFactoryName).get());
  // The name is checked before ModelOf is asked, so an unknown name answers null and the caller
  // reports it.
  if (!factory || !factory->FindRecord(name)) return nullptr;
  return Uparamspanelmodel::ModelOf(name);
}

// Takes over finalizing the model, so the caller must not use it afterwards. The request comes by
// value: the name and model set here stay out of the caller's copy.
int ShowAssembly(int& argc, char** argv, const std::string& name,
                 const Ref<IParamsConstraint>& model, Uuiplugin::TParamsRequest request) {
  struct TRelease {
    Ref<IParamsConstraint> Model;
    ~TRelease() {
      if (Ref<IObject> object = Supports<IObject>(Model)) object->Finalize();
    }
  } release{model};
  if (!request.Screenshot.empty() || request.Layer) {
    request.Name = name;
    request.Collection = Ref<IInterface>(model);
    Uuiplugin::TUiOutcome outcome = Uuiplugin::Load().ShowParams(argc, argv, request);
    // The plugin's own code is not passed on: any code but 0 becomes the 1 that Fail answers.
    if (outcome.Code != 0) return Ulayercommands::Fail(outcome.Error);
    return 0;
  }
  std::cout << "Сборка: " << name << "\n";
  Ref<IList> params = model->GetParams();
  for (int i = 0; i < params->Size(); ++i)
    if (Ref<IParamBase> param = Supports<IParamBase>(params->Get(i)))
      std::cout << param->GetName() << "  Заголовок: " << param->GetCaption()
                << "  ТипЗначения: " << AssemblyTypeName(param->GetValueType())
                << "  Позиция: " << param->GetPosition()
                << "  Значение: " << ValueText(param->GetValue()) << "\n";
  return 0;
}

}  // namespace

// Splits "X=2, 5" into the name X and the rows {2, 5}; order and duplicates are kept. After a
// false answer `choice` may be partly filled and must not be used.
bool ParseChoice(const std::string& text, std::pair<std::string, std::vector<int>>& choice) {
  std::string tab, rows;
  if (!Text::SplitNameValue(text, tab, rows) || tab.empty() || rows.empty()) return false;
  choice = {tab, {}};
  size_t at = 0;
  // The test is <= so that a trailing comma is refused: for "3," the second pass starts at 2, the
  // size of the text, finds an empty item and answers false. After a last item without a comma,
  // `at` is size + 1 and the loop ends.
  while (at <= rows.size()) {
    // std::min turns npos, when no comma is left, into the end of the text.
    const size_t comma = std::min(rows.find(',', at), rows.size());
    const std::string item = Text::Trim(rows.substr(at, comma - at));
    // Whole positive numbers only, of a size a grid can hold.
    if (item.empty() || item.size() > 9 ||
        item.find_first_not_of("0123456789") != std::string::npos)
      return false;
    // At most nine digits get here, so the largest value, 999999999, fits a 32-bit int and stoi
    // can't throw.
    const int row = std::stoi(item);
    // "0" and "000" pass the digit check but are refused here, as rows count from 1.
    if (row < 1) return false;
    choice.second.push_back(row);
    at = comma + 1;
  }
  return true;
}

const char* Usage() {
  return "  params [--database ПУТЬ] КОЛЛЕКЦИЯ      параметры ограничений коллекции: имя, "
         "название,\n"
         "                                          тип значения, значение, отметка\n"
         "  params КОЛЛЕКЦИЯ --screenshot ФАЙЛ.png   панель параметров коллекции, снимок\n"
         "  params КОЛЛЕКЦИЯ ПСЕВДОНИМ [ПАРАМЕТР=ТЕКСТ...] [--screenshot ФАЙЛ.png]\n"
         "                                          панель над таблицей слоя: тексты вводятся\n"
         "                                          в строки панели, \"Применить\" печатает\n"
         "                                          переменные ограничения и число строк\n"
         "      [--choose ПАРАМЕТР=СТРОКА[,СТРОКА...]] кнопка строки ПАРАМЕТР нажимается, в окне\n"
         "                                          выбора выбираются записи с этими номерами\n"
         "                                          (с 1) и выбор подтверждается\n"
         "  params СБОРКА [--screenshot ФАЙЛ.png]      сборка параметров первой панели: её\n"
         "                                          параметры или панель, снимок\n"
         "  params СБОРКА ПСЕВДОНИМ [ПАРАМЕТР=ТЕКСТ...] [--screenshot ФАЙЛ.png]\n"
         "                                          первая панель над таблицей слоя, как выше\n";
}

// The positional arguments are the name, then the layer's alias, then the texts to type. `argc` is
// a reference because it goes on to the window code, and Qt's application object takes it that
// way.
int RunParamsCommand(int& argc, char** argv, const std::vector<std::string>& given) {
  try {
    // The names and the picture are checked before the database is touched.
    Uuiplugin::TParamsRequest request;
    const Ucommandoptions::TCommandLine line =
        Ucommandoptions::Parse(given, Ucommandoptions::Join({{"--choose", 1}, {"--screenshot", 1}},
                                                            Ucommandoptions::DatabaseOptions()));
    // The option may be repeated; each occurrence adds one choice, in the order given.
    for (const std::string& chosen : line.Values("--choose")) {
      std::pair<std::string, std::vector<int>> choice;
      if (!ParseChoice(chosen, choice))
        return Ulayercommands::Fail("укажите ПАРАМЕТР=СТРОКА[,СТРОКА...], строки с 1: " + chosen);
      request.Chosen.push_back(std::move(choice));
    }
    request.Screenshot = line.Value("--screenshot");
    // Only the options that select the database go on to the layer commands; the picture and the
    // choices are used here.
    const std::vector<std::string> options = line.Options({"--database", "--settings"});
    const std::vector<std::string>& names = line.Positionals();
    if (names.empty()) return Ulayercommands::Fail("укажите название коллекции параметров");
    const std::string name = names[0];
    // "ПАРАМЕТР=ТЕКСТ" after the layer's alias: the text typed into the row of that tab.
    for (size_t i = 2; i < names.size(); ++i) {
      std::string tab, text;
      if (!Text::SplitNameValue(names[i], tab, text))
        return Ulayercommands::Fail("укажите ПАРАМЕТР=ТЕКСТ: " + names[i]);
      request.Typed.emplace_back(tab, text);
    }
    if (names.size() >= 2) {
      std::vector<std::string> layerArgs = options;
      layerArgs.push_back(names[1]);
      // Only the alias is passed, so no FIELD=VALUE restrictions apply. `opened` ends with this
      // block, while the request keeps its own reference to the layer.
      Ulayercommands::TCommandLayer opened = Ulayercommands::OpenCommandLayer(layerArgs);
      request.Alias = opened.Alias;
      request.Layer = opened.Layer;
      // A window needs a desktop; without one Qt would abort the process.
      if (request.Screenshot.empty())
        if (const std::string reason = Uuiplugin::NoDisplayReason(); !reason.empty())
          return Ulayercommands::Fail(reason);
    } else {
      std::vector<std::string> startArgs = options, rest;
      startArgs.push_back(name);
      // The name comes back in `rest`, which is not needed. The returned connection is dropped
      // too, as the manager keeps running without it.
      Ulayercommands::StartCommandSystem(startArgs, rest);
    }
    Ref<IObjectFactory> factory =
        Uglobalvars::ObjectFactory()->GetChild(Uconstraintparamsdefs::kCollectionsFactoryName);
    Ref<IConstraintParams> collection;
    // A missing factory and an unknown name take the same path. A collection wins over an assembly
    // of the same name, because assemblies are tried only when this fails.
    if (!factory || !factory->CreateObjectGetItf<IConstraintParams>(name, collection)) {
      // An assembly of the first parameter panel by the same name.
      if (Ref<IParamsConstraint> model = AssemblyModel(name))
        return ShowAssembly(argc, argv, name, model, request);
      return Ulayercommands::Fail("Коллекция параметров не найдена: " + name);
    }
    // The collection and its parameters go with their handlers whatever happens below.
    struct TRelease {
      // Declared before Initialize, so a throw there still finalizes the collection. The call is
      // explicit because `collection`, and perhaps the request, still hold references when this
      // guard is destroyed.
      Ref<IConstraintParams> Collection;
      ~TRelease() {
        if (Ref<IObject> object = Supports<IObject>(Collection)) object->Finalize();
      }
    } release{collection};
    collection->Initialize(Variant::Null());
    if (!request.Screenshot.empty() || request.Layer) {
      request.Name = name;
      request.Collection = Ref<IInterface>(collection);
      Uuiplugin::TUiOutcome outcome = Uuiplugin::Load().ShowParams(argc, argv, request);
      if (outcome.Code != 0) return Ulayercommands::Fail(outcome.Error);
      return 0;
    }
    std::cout << "Коллекция: " << name << "\n";
    // Params() is reached through the concrete class; a collection of another class prints its
    // heading alone and still answers 0.
    auto* params = dynamic_cast<TConstraintParams*>(collection.get());
    if (params)
      for (const Ref<IParamDescription>& param : params->Params()) Print(param, "");
    return 0;
  } catch (const std::exception& e) {
    // By this point unwinding has already run the guards, so the model is finalized before the
    // message is printed.
    return Ulayercommands::Fail(e.what());
  }
}

}  // namespace Uparamscommand
