// Interface descriptions and stored tables as administrators write them: loading any text into a
// view never crashes or reads out of bounds; a data-set text that reads writes a text that reads
// back to the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "interface-forms/hierarchical/InterfaceFormats.h"
#include "interface-forms/hierarchical/ViewInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  static const Ref<TLinkedFieldMaker> maker(new TLinkedFieldMaker(TLinkedFieldInfoFactory()));
  {
    Ref<TStaticSet> caption(new TStaticSet());
    Ref<TStaticSet> set(new TStaticSet());
    TDetailViewInfo view(0, nullptr, set, nullptr, "cgDetail");
    view.AddMaster(caption);
    try {
      view.Load(1, 0, "fuzz", text, 1, *maker, nullptr);
      view.ExpandedColumns().BuildColumns(view.Columns(), *set, "cgDetail");
      view.ApplyColumns();
    } catch (const EBaseException&) {
    }
  }
  Ref<TStaticSet> table(new TStaticSet());
  try {
    Interfaceformats::DataSetFromXmlText(text, *table);
  } catch (const EBaseException&) {
    return 0;
  }
  const std::string written = Interfaceformats::DataSetToXmlText(*table, true);
  Ref<TStaticSet> again(new TStaticSet());
  Interfaceformats::DataSetFromXmlText(written, *again);
  if (Interfaceformats::DataSetToXmlText(*again, true) != written) __builtin_trap();
  return 0;
}
