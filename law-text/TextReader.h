// The reader of a bill's stored text that libscrivel.so registers as
// "Закон.ТекстыДокументов.ЧтениеТекста" (see TextReaderItf.h).
#pragma once

#include "law-text/TextReaderItf.h"

class TLawTextReader : public TBaseObject, public virtual ILawTextReader {
 public:
  QUILLON_CLASS(TLawTextReader, TBaseObject)
  //! FormatItemCaption.
  std::string ItemCaption(const std::string& typeName, int64_t number, int64_t subNumber,
                          const std::string& caption) override;
  std::vector<std::string> BodyParagraphs(const std::string& bytes) override;
};

namespace Ulawtextreader {
//! Registers one reader under kReaderName in the root object registry.
void RegisterReader();
}  // namespace Ulawtextreader
