// Fuzz target of the classifier search filter: a typed code (any text the box may hold) with a
// mask becomes either the classifier error or a filter text that the data set accepts on its own
// (a typed quote or bracket stays inside its literal). Input: a type byte (even:
// integer codes, odd: string codes), the mask up to the first line break, then the typed text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "layer-forms/ClsRangeFilter.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"

namespace {
Ref<TStaticSet> Codes(bool strings) {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("F", strings ? ftString : ftLargeint, 40);
  set->Open();
  const std::vector<const char*> integers = {"0", "102000", "102999", "9223372036854775807"};
  const std::vector<const char*> texts = {"", "102000", "AB100", "ЖЯ99", "\"", "A B"};
  for (const char* code : strings ? texts : integers) {
    set->Append();
    set->FieldByName("F")->SetAsString(code);
    set->Post();
  }
  return set;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool strings = data[0] % 2 == 1;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  // The box holds what a user can type: well-formed text.
  if (!Text::IsValidUtf8(rest)) return 0;
  const size_t cut = rest.find('\n');
  const std::string mask = cut == std::string::npos ? std::string() : rest.substr(0, cut);
  const std::string text = cut == std::string::npos ? rest : rest.substr(cut + 1);
  std::string filter;
  try {
    filter = Uclsrangefilter::ClsRangeFilter(text, mask, "F", strings ? 22 : 6);
  } catch (const EBaseException&) {
    return 0;  // the classifier error mark
  }
  if (filter.empty()) return 0;
  static Ref<TStaticSet> integers = Codes(false), texts = Codes(true);
  TStaticSet& set = strings ? *texts : *integers;
  try {
    set.SetFiltered(false);
    set.SetFilter(filter);
    set.SetFiltered(true);
    for (set.First(); !set.Eof(); set.Next()) {
    }
  } catch (const EBaseException& e) {
    std::cerr << "the filter of \"" << text << "\" under \"" << mask << "\" is refused: " << filter
              << "\n"
              << e.what() << "\n";
    std::abort();
  }
  return 0;
}
