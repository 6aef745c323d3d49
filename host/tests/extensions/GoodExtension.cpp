// An extension library as quillon loads it: InitModule registers a controller by name.
#include "platform/core/GlobalVars.h"
#include "platform/events/Controller.h"

namespace {

//! "Тест.Расширение.Привет": answers "Ответ" = "привет, " + "Имя".
class TGreeting : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGreeting, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override {
    params->Set_Value("Ответ", Variant("привет, " + VarToStr(params->Get_Value("Имя"))));
  }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void InitModule() {
  Uglobalvars::ChildFactory("System.Controllers")
      ->Registrator()
      ->RegisterInstance("Тест.Расширение.Привет", Ref<IInterface>(MakeRef<TGreeting>()));
}
