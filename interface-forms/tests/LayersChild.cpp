// A process started with switches on its command line loads liblayers.so and prints what the
// library makes of them: the class-identifier override read from the command line, and the
// answers of its class objects for the enumeration editor and for the override's identifier.
#include <dlfcn.h>

#include <cstdio>

#include "interface-forms/ComServerPlug.h"
#include "platform/com/ClassFactory.h"

int main() {
  void* handle = dlopen(QUILLON_LAYERS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::printf("dlopen: %s\n", dlerror());
    return 2;
  }
  using TGetClassObject = HRESULT (*)(const TGUID&, const TGUID&, Ref<IInterface>&);
  auto get = reinterpret_cast<TGetClassObject>(dlsym(handle, "DllGetClassObject"));
  if (!get) return 3;
  const auto override = Ulayerslib::ParseClassIDOverride(Ulayerslib::ProcessArguments());
  std::printf("override %s\n", override ? override->ToString().c_str() : "none");
  Ref<IInterface> object;
  const HRESULT enums =
      get(TGUID::Parse("{61426807-E252-446A-AAEE-9FC961637075}"), IClassFactory::IID, object);
  std::printf("TaxEnums 0x%08X\n", static_cast<unsigned>(enums));
  object = nullptr;
  if (override) {
    const HRESULT other = get(*override, IClassFactory::IID, object);
    std::printf("override class 0x%08X\n", static_cast<unsigned>(other));
  }
  return 0;
}
