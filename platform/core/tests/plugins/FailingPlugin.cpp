// A plug-in whose InitModule fails after its first registration.
#include "platform/core/GlobalVars.h"

namespace {
class TFirstController : public TBaseObject {
 public:
  QUILLON_CLASS(TFirstController, TBaseObject)
};
}  // namespace

extern "C" __attribute__((visibility("default"))) void InitModule() {
  Ref<IDynamicObjectFactory> controllers = Uglobalvars::ChildFactory("System.Controllers");
  controllers->Registrator()->RegisterInstance("Сбойный.Первый", MakeRef<TFirstController>());
  // The registration above has already gone through when this throws, so whoever calls InitModule
  // gets an exception and is left with one controller in the registry.
  throw EBaseException("TFailingPlugin", "второй контроллер не создан", "InitModule");
}
