#include "host/ParamsCommand.h"

#include <iostream>

#include "host/LayerCommands.h"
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
         "                                          тип значения, значение, отметка\n";
}

int RunParamsCommand(const std::vector<std::string>& args) {
  try {
    // The name is checked before the database is touched.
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
