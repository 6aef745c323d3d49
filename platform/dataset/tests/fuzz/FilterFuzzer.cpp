// Fuzz target of the filter language: the text is applied as the filter of a data set whose
// columns are the names it uses, and the rows it shows must be exactly the records for which the
// same text, compiled as an expression of the set's records, is true (an empty text shows all).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dataset/DataSetExpression.h"
#include "platform/dataset/tests/fuzz/FuzzSets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Ref<TStaticSet> set = Fuzzsets::SetFor(text);
  for (bool caseSensitive : {false, true}) {
    set->SetCaseSensitive(caseSensitive);
    std::vector<TRecordBuffer> expected;
    bool expectedFails = false;
    try {
      if (text.empty())
        expected = set->Relation().Records();
      else {
        TDataSetExpression e(set->Relation(), text, true);
        for (TRecordBuffer r : set->Relation().Records())
          if (e.Matches(r, caseSensitive)) expected.push_back(r);
      }
    } catch (const EBaseException&) {
      expectedFails = true;
    }
    std::vector<TRecordBuffer> shown;
    bool shownFails = false;
    try {
      set->SetFiltered(false);
      set->SetFilter(text);
      set->SetFiltered(true);
      for (set->First(); !set->Eof(); set->Next()) shown.push_back(set->ActiveBuffer());
    } catch (const EBaseException&) {
      shownFails = true;
    }
    // The filter and the expression are one engine: they fail together or agree row by row.
    if (expectedFails != shownFails || (!shownFails && shown != expected)) std::abort();
  }
  return 0;
}
