// A plug-in as the extension loader expects it: InitModule registers its controllers by name.
#include "platform/core/GlobalVars.h"

namespace {

int initCount = 0;

class TPluginController : public TBaseObject {
 public:
  QUILLON_CLASS(TPluginController, TBaseObject)
  std::string ToString() override { return "контроллер плагина"; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void InitModule() {
  ++initCount;
  Ref<IDynamicObjectFactory> controllers = Uglobalvars::ChildFactory("System.Controllers");
  controllers->Registrator()->RegisterInstance("Плагин.Контроллер", MakeRef<TPluginController>());
  // A name the system registers too: the plug-in's instance stands.
  controllers->Registrator()->RegisterInstance("РеестрПоправок.ПередачаПараметровФормам",
                                               MakeRef<TPluginController>());
}

extern "C" __attribute__((visibility("default"))) int PluginInitCount() {
  return initCount;
}
