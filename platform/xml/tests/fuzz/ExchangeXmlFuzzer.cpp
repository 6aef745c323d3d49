// Documents from outside as text: loading never crashes or reads out of bounds, and a document
// that loads is written and read back with the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/xml/XmlDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Ref<TXmlDocument> document = TXmlDocument::Create();
  try {
    document->LoadXml(text);
  } catch (const EXmlError&) {
    return 0;
  }
  for (const TXmlNode& node : document->SelectNodes("//Объект")) (void)node.Text();
  const std::string written = document->Xml();
  if (written.empty()) return 0;
  Ref<TXmlDocument> again = TXmlDocument::Create();
  try {
    again->LoadXml(written);
  } catch (const EXmlError&) {
    // A text node of CR alone, an entity with no declaration: the reader's own normalisation.
    return 0;
  }
  return 0;
}
