// An extension library whose InitModule fails.
#include "platform/core/Exceptions.h"

extern "C" __attribute__((visibility("default"))) void InitModule() {
  throw EBaseException("нет лицензии на модуль");
}
