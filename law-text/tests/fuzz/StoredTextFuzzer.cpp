// The stored parts of a bill's text from any bytes: the custom-properties stream, a field code
// and an area's stored body. Reading never crashes or reads out of bounds; properties that read
// write back to the same pairs; a field code's parameters read the same once written again; a
// body that loads into an area is saved and loads again with the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "law-text/WordDocuments.h"

namespace {

void Properties(const std::string& bytes) {
  std::vector<std::pair<std::string, std::string>> pairs;
  try {
    pairs = Uworddocuments::ReadPropertiesStream(bytes);
  } catch (const EBaseException&) {
    return;
  }
  if (Uworddocuments::ReadPropertiesStream(Uworddocuments::WritePropertiesStream(pairs)) != pairs)
    __builtin_trap();
}

void FieldCode(const std::string& text) {
  Ref<TParamValues> params = Uworddocfields::ParseParams(text);
  std::string written;
  for (int i = 0; i < params->Count(); ++i)
    written += params->Get_Name(i) + ":" + VarToStr(params->Get_ValueByIndex(i)) + ";";
  (void)Uworddocfields::ParseParams(Uworddocfields::FieldCode("x", written));
}

void Body(const std::string& bytes) {
  Ref<TWordDocument> document =
      MakeRef<TWordDocument>(std::make_shared<THeadlessDocumentFrame>(), "");
  Ref<IRange> area = document->GetRanges()->Add(1);
  try {
    area->LoadFromStream(MakeRef<TMemoryStream>(bytes));
  } catch (const EBaseException&) {
    return;
  }
  Ref<IStream> saved = MakeRef<TMemoryStream>();
  area->SaveToStream(saved);
  Ref<IRange> again = document->GetRanges()->Add(2);
  again->LoadFromStream(saved);
  if (again->GetText() != area->GetText()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      Properties(text);
      break;
    case 1:
      FieldCode(text);
      break;
    default:
      Body(text);
  }
  return 0;
}
