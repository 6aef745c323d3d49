// libscrivel_ui.so: the law-text controllers that need a widget. libscrivel.so lists it among the
// window modules; the window plug-in loads it and calls its InitModule once.
#include "law-text/ui/RegisterUiControllers.h"

extern "C" __attribute__((visibility("default"))) void InitModule() {
  Uregisteruicontrollers::RegisterUiControllers();
}
