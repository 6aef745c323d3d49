// libscrivel.so: the law-text plug-in without windows. Its one export, InitModule, registers the
// controllers of the plug-in that need no widget; loading the library registers nothing.
#include "law-text/RegisterControllers.h"

extern "C" __attribute__((visibility("default"))) void InitModule() {
  Uregistercontrollers::RegisterControllers(Uregistercontrollers::TModule::Core);
}
