#include "platform/core/NameIndex.h"

#include <array>

size_t TNameIndex::FoldedHash(std::string_view name, size_t exact) {
  // The same few names (event names, system fields) are indexed and asked object after object,
  // and folding a Cyrillic name costs a decode per character: the last ones are kept by their
  // hash as spelt.
  struct TKept {
    std::string Name;
    size_t Folded = 0;
    bool Filled = false;  // false while the two do not belong together
  };
  thread_local std::array<TKept, 64> kept;
  TKept& slot = kept[exact % kept.size()];
  if (!slot.Filled || slot.Name != name) {
    slot.Filled = false;
    slot.Folded = Text::FoldedHash(name);
    slot.Name = name;
    slot.Filled = true;
  }
  return slot.Folded;
}
