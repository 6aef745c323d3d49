// A library without InitModule: loading it must leave the registry unchanged.
#include "platform/core/GlobalVars.h"

namespace {
// A static initialiser of a plug-in registers nothing; it only records that it ran.
struct TStaticInit {
  TStaticInit() { ran = true; }
  bool ran = false;
} staticInit;
}  // namespace

extern "C" __attribute__((visibility("default"))) int NotInitModule() {
  return staticInit.ran ? 1 : 0;
}
