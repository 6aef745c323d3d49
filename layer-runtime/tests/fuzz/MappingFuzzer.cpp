// Fuzz target of the field mappings of calculated fields: a mapping either gives (field,
// formula) pairs, both non-empty and trimmed, or raises the customizer's own message (an
// unterminated text or an unclosed aggregate); the same mapping gives the same pairs twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "layer-runtime/customizer/LayerCustomizer.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"

namespace {

const std::string kPrefix = "TLayerCustomizer.CreateCalcFields: ";

using TPairs = std::vector<std::pair<std::string, std::string>>;

bool Parse(const std::string& text, TPairs& out) {
  try {
    out = TLayerCustomizer::MappingFormulas(text, "Слой");
    return true;
  } catch (const EBaseException& e) {
    if (std::string(e.what()).rfind(kPrefix, 0) != 0) std::abort();
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TPairs first, second;
  const bool parsed = Parse(text, first);
  if (Parse(text, second) != parsed || first != second) std::abort();
  for (const auto& [name, formula] : first) {
    if (name.empty() || formula.empty()) std::abort();
    if (Text::Trim(name) != name || Text::Trim(formula) != formula) std::abort();
    if (name.find('=') != std::string::npos) std::abort();
  }
  return 0;
}
