// WordML texts from outside: loading never crashes or reads out of bounds; a text that loads is
// edited by position (typing, a paragraph, a deletion) with its ranges staying inside the
// document, and what it writes loads again with the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/word/WordMLDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::shared_ptr<TWordMLDocument> document;
  try {
    document = TWordMLDocument::FromXml(text);
  } catch (const EWordMLError&) {
    return 0;
  }
  const int64_t length = document->Length();
  const int64_t at = size % static_cast<size_t>(length);
  TWordMLRange range = document->Range(at / 2, at);
  document->UserSelect(at, at);
  document->UserTypeText(u"ж\t");
  document->UserTypeParagraph();
  document->Range(at / 3, at + 1).Delete();
  if (range.Start() < 0 || range.End() > document->Length() || range.Start() > range.End())
    __builtin_trap();
  for (int i = 1; i <= document->Fields().Count(); ++i) document->Fields().Item(i).Update();
  const std::string shown = document->Content().Text();
  const std::string written = document->Xml();
  std::shared_ptr<TWordMLDocument> again;
  try {
    again = TWordMLDocument::FromXml(written);
  } catch (const EWordMLError&) {
    __builtin_trap();
  }
  if (again->Content().Text() != shown) __builtin_trap();
  (void)document->Range(0, at).Xml();
  return 0;
}
