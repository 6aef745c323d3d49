// What a program that does not link the law-text plug-in may ask it about a bill's stored text:
// an element's caption as the structure tree writes it and the paragraphs of a stored body as
// the document engine reads them. The plug-in registers its reader as a named object when it
// loads; a command finds it by name, so each rule has one copy in the process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/BaseObject.h"

class ILawTextReader : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{6F0C2B8E-5D1A-4C7B-9E43-2A8D71F0B5C6}");
  //! The caption of an element (the structure tree's form: "Статья 5.1: Заголовок" …).
  virtual std::string ItemCaption(const std::string& typeName, int64_t number, int64_t subNumber,
                                  const std::string& caption) = 0;
  //! The texts of the paragraphs of a stored body (FF FE and the UTF-16 WordML body), read by
  //! the document engine under the standard prologue; none for an empty body. Raises for bytes
  //! that are no body.
  virtual std::vector<std::string> BodyParagraphs(const std::string& bytes) = 0;
};

namespace Ulawtextreader {
//! The name of the reader in the root object registry, registered by libscrivel.so.
inline constexpr const char* kReaderName = "Закон.ТекстыДокументов.ЧтениеТекста";
}  // namespace Ulawtextreader
