// Fuzz target of the column-state text read back from a user's settings: any text applies
// without a fault and keeps every column, and the text written afterwards reads back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "views/ColumnState.h"

namespace {
Ref<TGridColumns> Columns() {
  auto columns = MakeRef<TGridColumns>();
  for (const char* field : {"KBK", "GOD", "Сумма", "C D"}) columns->Add().SetFieldName(field);
  columns->Items(2).SetOptions(columns->Items(2).Options() | gcoValueList);
  return columns;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Ref<TGridColumns> columns = Columns();
  std::optional<std::vector<std::string>> grouping;
  Ucolumnstate::ApplyColumnStateText(*columns, text, grouping);
  if (columns->Count() != 4) std::abort();
  const std::vector<std::string> grouped = grouping ? *grouping : std::vector<std::string>();
  const std::string written = Ucolumnstate::ColumnsStateText(*columns, grouped);
  Ref<TGridColumns> again = Columns();
  std::optional<std::vector<std::string>> regrouped;
  if (!Ucolumnstate::ApplyColumnStateText(*again, written, regrouped)) std::abort();
  if (Ucolumnstate::ColumnsStateText(*again, regrouped ? *regrouped : std::vector<std::string>()) !=
      written)
    std::abort();
  return 0;
}
