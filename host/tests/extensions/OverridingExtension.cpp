// An extension library that registers a name the system registers too: the system's later
// registration is dropped, and reported.
#include "platform/core/GlobalVars.h"
#include "platform/events/Controller.h"

namespace {

class TOwnNoAction : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TOwnNoAction, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override {
    params->Set_Value("Заменён", Variant(true));
  }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void InitModule() {
  Uglobalvars::ChildFactory("System.Controllers")
      ->Registrator()
      ->RegisterInstance("Платформа.КонтроллерБезДействия",
                         Ref<IInterface>(MakeRef<TOwnNoAction>()));
}
