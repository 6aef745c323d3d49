// Fuzz target of conversion templates: any text is parsed; a template that parses is applied to
// a few values (the result has one character per element) and written as SQL for both databases.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "designer/checks/AppliedTypeCheck.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Uappliedtypecheck::TMaskTemplate parsed;
  try {
    parsed = Uappliedtypecheck::ParseMaskTemplate(text);
  } catch (const EBaseException&) {
    return 0;
  }
  if (parsed.PadWidth > Uappliedtypecheck::kMaxMaskPosition) std::abort();
  for (const char* value : {"", "7", "12.345", "абвгд"}) {
    const std::string result = Uappliedtypecheck::ApplyMaskTemplate(parsed, value);
    if (Text::IsValidUtf8(text) && Text::Characters(result).size() != parsed.Elements.size())
      std::abort();
  }
  Uappliedtypecheck::MaskTemplateSQL(parsed, "STRFIELD00", 0);
  Uappliedtypecheck::MaskTemplateSQL(parsed, "STRFIELD00", 1);
  Uappliedtypecheck::CleanValue(text);
  return 0;
}
