// Fuzz target of the texts of component metadata: property value strings, placeholders of the
// cache filler (with values taken from the input, so they can lead back to themselves) and
// context conditions of aspects. The input is the text, then up to three values after "\x01"
// separators for the names "a", "b" and "c". A substitution that returns must leave no
// placeholder behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "controllers/ComponentSetup.h"
#include "controllers/ObjectBinds.h"
#include "controllers/ObjectCache.h"
#include "platform/core/ParamValues.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = input.find('\x01', start)) != std::string::npos && parts.size() < 3;
       start = at + 1)
    parts.push_back(input.substr(start, at - start));
  parts.push_back(input.substr(start));
  const std::string& text = parts[0];

  Ref<IParamValues> source = TParamValues::Create({{"n", Variant(1)}});
  const char* names[] = {"a", "b", "c"};
  for (size_t i = 1; i < parts.size(); ++i) source->Set_Value(names[i - 1], Variant(parts[i]));
  const Variant from{Ref<IInterface>(source)};

  try {
    const std::string result = TObjectCacheFiller::SubstitutePlaceholders(text, from);
    const size_t open = result.find('%');
    if (open != std::string::npos && result.find('%', open + 1) != std::string::npos) std::abort();
  } catch (const EBaseException&) {
  }
  try {
    Variant value;
    MakeRef<TPropValueParser>()->Parse(text, Ref<IInterface>(source), value);
  } catch (const EBaseException&) {
  }
  Uobjectbinds::CheckContextCondition(text);
  return 0;
}
