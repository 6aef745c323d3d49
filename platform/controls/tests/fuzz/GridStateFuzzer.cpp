// Fuzz target of the grid's state text: any text read from the settings applies without a fault,
// keeps every column, and the state written afterwards reads back to the same arrangement.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/controls/GridState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto columns = MakeRef<TGridColumns>();
  for (const char* field : {"A", "B", "Сумма", "C D"}) columns->Add().SetFieldName(field);
  Ugridstate::TGridStateSettings settings;
  Ugridstate::ApplyStateText(*columns, text, settings);
  if (columns->Count() != 4) std::abort();
  const std::string written = Ugridstate::StateText(*columns, settings);
  auto again = MakeRef<TGridColumns>();
  for (const char* field : {"A", "B", "Сумма", "C D"}) again->Add().SetFieldName(field);
  Ugridstate::TGridStateSettings read;
  if (!Ugridstate::ApplyStateText(*again, written, read).empty()) std::abort();
  if (Ugridstate::StateText(*again, read) != written) std::abort();
  return 0;
}
