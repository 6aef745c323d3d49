#include "host/ParamsCommand.h"

#include <iostream>

#include "host/LayerCommands.h"
#include "host/UiPlugin.h"
#include "params/ConstraintParams.h"
#include "params/ConstraintParamsDefs.h"
#include "platform/core/GlobalVars.h"
#include "platform/sql/QueryManager.h"

namespace Uparamscommand {

namespace {

std::string ValueText(const Variant& value) {
  return value.IsClear() ? "(нет)" : VarToStr(value);
}

void Print(const Ref<IParamDescription>& param, const std::string& indent) {
  std::cout << indent << param->GetName() << "  Название: " << param->GetCaption()
            << "  ТипЗначения: " << param->GetValueType()
            << "  Значение: " << ValueText(param->GetValue())
            << "  СостояниеЧек: " << param->GetCheckState() << "\n";
  Ref<IList> children = param->GetChildList();
  for (int i = 0; children && i < children->Size(); ++i)
    if (Ref<IParamDescription> child = Supports<IParamDescription>(children->Get(i)))
      Print(child, indent + "  ");
}

}  // namespace

const char* Usage() {
  return "  params [--database ПУТЬ] КОЛЛЕКЦИЯ      параметры ограничений коллекции: имя, "
         "название,\n"
         "                                          тип значения, значение, отметка\n"
         "  params КОЛЛЕКЦИЯ --screenshot ФАЙЛ.png   панель параметров коллекции, снимок\n";
}

int RunParamsCommand(int& argc, char** argv, const std::vector<std::string>& given) {
  try {
    // The name and the picture are checked before the database is touched.
    std::string screenshot;
    std::vector<std::string> args;
    for (size_t i = 0; i < given.size(); ++i) {
      if (given[i] != "--screenshot") {
        args.push_back(given[i]);
        continue;
      }
      if (i + 1 >= given.size())
        return Ulayercommands::Fail("укажите файл снимка после --screenshot");
      screenshot = given[++i];
    }
    size_t names = 0;
    for (size_t i = 0; i < args.size(); ++i) {
      if (args[i] == "--database" || args[i] == "--settings")
        ++i;
      else if (!args[i].starts_with("--database=") && !args[i].starts_with("--settings="))
        ++names;
    }
    if (names != 1) return Ulayercommands::Fail("укажите название коллекции параметров");
    std::vector<std::string> rest;
    Ulayercommands::StartCommandSystem(args, rest);
    const std::string name = rest.at(0);
    Ref<IObjectFactory> factory =
        Uglobalvars::ObjectFactory()->GetChild(Uconstraintparamsdefs::kCollectionsFactoryName);
    Ref<IConstraintParams> collection;
    if (!factory || !factory->CreateObjectGetItf<IConstraintParams>(name, collection))
      return Ulayercommands::Fail("Коллекция параметров не найдена: " + name);
    // The collection and its parameters go with their handlers whatever happens below.
    struct TRelease {
      Ref<IConstraintParams> Collection;
      ~TRelease() {
        if (Ref<IObject> object = Supports<IObject>(Collection)) object->Finalize();
      }
    } release{collection};
    collection->Initialize(Variant::Null());
    if (!screenshot.empty()) {
      Uuiplugin::TUiOutcome outcome =
          Uuiplugin::Load().ShowParams(argc, argv, {name, Ref<IInterface>(collection), screenshot});
      if (outcome.Code != 0) return Ulayercommands::Fail(outcome.Error);
      return 0;
    }
    std::cout << "Коллекция: " << name << "\n";
    auto* params = dynamic_cast<TConstraintParams*>(collection.get());
    if (params)
      for (const Ref<IParamDescription>& param : params->Params()) Print(param, "");
    return 0;
  } catch (const std::exception& e) {
    return Ulayercommands::Fail(e.what());
  }
}

}  // namespace Uparamscommand
