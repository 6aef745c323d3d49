// The Firebird client library and its embedded engine each look for ICU on their first use by
// opening "libicuuc.so.<version>" for about 240 guessed versions (4.x upwards, three spellings
// each) until one loads. Every miss searches the library path and maps and unmaps the loader's
// cache; in a process of several threads that costs about a second of processor time per program
// start, most of it in the kernel. The process already holds the ICU it was linked with: this
// dlopen answers every other version's name at once as not found, so the engine's search stops at
// the ICU the program uses (the one it would find anyway where one ICU is installed). Every other
// name goes to the loader unchanged.
#include <dlfcn.h>
#include <link.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using TDlopen = void* (*)(const char*, int);

constexpr std::string_view kIcuPrefixes[] = {"libicuuc.so.", "libicui18n.so."};

TDlopen LoaderDlopen() {
  static const TDlopen loader = reinterpret_cast<TDlopen>(::dlsym(RTLD_NEXT, "dlopen"));
  return loader;
}

std::string_view BaseName(std::string_view path) {
  return path.substr(path.rfind('/') + 1);
}

//! The names ("libicuuc.so.72") under which the process loaded its ICU libraries.
const std::vector<std::string>& LinkedIcuNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> found;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
          const std::string_view name = BaseName(info->dlpi_name ? info->dlpi_name : "");
          for (std::string_view prefix : kIcuPrefixes)
            if (name.starts_with(prefix))
              static_cast<std::vector<std::string>*>(out)->emplace_back(name);
          return 0;
        },
        &found);
    return found;
  }();
  return names;
}

//! Whether one name is the other with more version parts ("libicuuc.so.72.1", "libicuuc.so.72").
bool SameLibrary(std::string_view a, std::string_view b) {
  if (a.size() < b.size()) std::swap(a, b);
  return a.starts_with(b) && (a.size() == b.size() || a[b.size()] == '.');
}

//! Whether `file` (a name or a path) is an ICU library of another version than the process's.
bool IsOtherIcuVersion(std::string_view file) {
  const std::string_view name = BaseName(file);
  for (std::string_view prefix : kIcuPrefixes) {
    if (!name.starts_with(prefix)) continue;
    bool linkedOne = false;
    for (const std::string& linked : LinkedIcuNames()) {
      if (!linked.starts_with(prefix)) continue;
      if (SameLibrary(name, linked)) return false;
      linkedOne = true;
    }
    return linkedOne;  // a process without this ICU library searches as the loader would
  }
  return false;
}

}  // namespace

extern "C" void* dlopen(const char* file, int mode) noexcept {
  const TDlopen loader = LoaderDlopen();
  if (file != nullptr && IsOtherIcuVersion(file)) {
    // A path that cannot exist fails at once and leaves the loader's own message for dlerror.
    return loader(("/dev/null/" + std::string(file)).c_str(), mode);
  }
  return loader(file, mode);
}
