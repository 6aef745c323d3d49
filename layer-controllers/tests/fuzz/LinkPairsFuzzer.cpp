// Fuzz target of link texts and of the literals of filter terms. A link text splits into pairs
// without raising, each side trimmed. Any text value, quoted as the literal of a filter term, is
// read back by the expression engine as exactly that value: the filter keeps the row holding it
// and none of the rows that differ from it by a quote or a character. A list of document IDs
// either parses into no more IDs than it has items or is refused naming its bad item.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "layer-controllers/DocumentLinks.h"
#include "platform/core/CoreBase.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const Udoclinks::TLinkPair& pair : Udoclinks::ParseLinkPairs(text)) {
    if (pair.Name != Text::Trim(pair.Name) || pair.Value != Text::Trim(pair.Value)) std::abort();
    if (pair.Literal()) (void)pair.LiteralText();
  }
  try {
    const std::vector<int64_t> ids = Udoclinks::ParseDocumentIDs("fuzz", Variant(text));
    if (ids.size() > Text::CommaTextSplit(text).size()) std::abort();
  } catch (const EBaseException& e) {
    if (std::string(e.what()).find("не целое число") == std::string::npos) std::abort();
  }
  if (size > 120 || !Text::IsValidUtf8(text) || text.find('\0') != std::string::npos) return 0;

  static Ref<TStaticSet> set = [] {
    Ref<TStaticSet> made = MakeRef<TStaticSet>();
    made->CreateField("Код", ftString, 1000);
    return made;
  }();
  set->Close();
  set->Open();
  for (const std::string& value : {text, text + "'", "'" + text, text + "x"}) {
    set->Append();
    set->FieldByName("Код")->SetAsString(value);
    set->Post();
  }
  set->SetFilter(Udoclinks::EqualsTerm("Код", text));
  set->SetFiltered(true);
  if (set->RecordCount() < 1) std::abort();
  for (set->First(); !set->Eof(); set->Next())
    if (!Text::SameText(set->FieldByName("Код")->AsString(), text)) std::abort();
  set->SetFiltered(false);
  return 0;
}
