// Fuzz target of the style texts of parameter rows (stored editor-button and option names): a
// text that reads gives a set whose names, written again, read back to the same set; a text that
// does not read names an item outside the table and gives the empty set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/core/Text.h"
#include "platform/events/ParamInterfaces.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const std::vector<std::string>* names :
       {&Uparamsinspector::EditorButtonStyleNames(), &Uparamsinspector::PropOptionNames()}) {
    uint32_t set = 0;
    std::string unknown;
    if (!Uparamsinspector::NameSetOf(text, *names, set, unknown)) {
      if (set != 0) std::abort();
      for (const std::string& name : *names)
        if (Text::SameText(name, unknown)) std::abort();
      continue;
    }
    if (set >> names->size()) std::abort();
    std::string again;
    for (size_t bit = 0; bit < names->size(); ++bit)
      if (set & Uparamsinspector::Bit(static_cast<int>(bit)))
        again += (again.empty() ? "" : ",") + (*names)[bit];
    uint32_t reread = 0;
    if (!Uparamsinspector::NameSetOf(again, *names, reread, unknown) || reread != set) std::abort();
  }
  return 0;
}
