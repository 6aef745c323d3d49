// Fuzz target of fetch formulas typed by users: any text is read (a priority that is no integer
// raises the conversion error, nothing else), its mapping lists are read, and parts that can be
// written back (no argument holds `",`, no filter `")`) read back as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "designer/formulas/FetchFormula.h"
#include "platform/core/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Ufetchformula;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::optional<TFetchFormula> parts;
  try {
    parts = ReadFetchFormula(text);
  } catch (const EVariantConversion&) {
    return 0;
  }
  if (!parts) return 0;
  for (const TMappingItem& item : ReadMapping(parts->Source)) SplitAggregate(item.Source);
  ReadMapping(parts->Keys);
  const auto whole = [](const std::string& s) { return s.find("\",") == std::string::npos; };
  if (whole(parts->SourceLayer) && whole(parts->Source) && whole(parts->Keys) &&
      FilterReadsBack(parts->Filter)) {
    if (ReadFetchFormula(WriteFetchFormula(*parts)) != parts) std::abort();
  }
  return 0;
}
