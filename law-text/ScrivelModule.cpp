// libscrivel.so: the law-text plug-in without windows. Its one export, InitModule, registers the
// controllers of the plug-in that need no widget and the reader of stored texts
// ("Закон.ТекстыДокументов.ЧтениеТекста"), and lists libscrivel_ui.so, beside it, among the
// window modules (loaded with the windows, never in batch runs); loading the library registers
// nothing.
#include <dlfcn.h>

#include <string>

#include "law-text/RegisterControllers.h"
#include "law-text/TextReader.h"
#include "platform/core/InitializationLibraries.h"

extern "C" __attribute__((visibility("default"))) void InitModule();

namespace {

//! The folder of this library.
std::string OwnFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&InitModule), &info) || !info.dli_fname) return {};
  const std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void InitModule() {
  Uregistercontrollers::RegisterControllers(Uregistercontrollers::TModule::Core);
  Ulawtextreader::RegisterReader();
  TInitializationLibraries::AddWindowModule("libscrivel_ui.so", OwnFolder());
}
