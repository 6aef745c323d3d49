/*
 * Answers questions about stored text by passing them to the editor's caption formatting and to
 * BodyText, and splits the latter's result into paragraphs.
 */
#include "law-text/TextReader.h"

#include "law-text/ScrivelEditor.h"
#include "law-text/TextOutput.h"
#include "law-text/WordRanges.h"
#include "platform/core/GlobalVars.h"
#include "platform/word/WordMLDocument.h"

std::string TLawTextReader::ItemCaption(const std::string& typeName, int64_t number,
                                        int64_t subNumber, const std::string& caption) {
  return Uscriveleditor::FormatItemCaption(typeName, number, subNumber, caption);
}

std::vector<std::string> TLawTextReader::BodyParagraphs(const std::string& bytes) {
  // Built from a blank document on the first call and kept for later ones.
  static const std::string prologue =
      Uwordml::Prologue(TWordMLDocument::Create()->Range(0, 0).Xml());
  const std::string text = Utextoutput::BodyText(prologue, bytes, ClassName(), "BodyParagraphs");
  std::vector<std::string> paragraphs;
  // "a\r\rb\r" gives "a", "" and "b": an empty paragraph is kept, and the final mark adds none.
  // Text after the last mark becomes a paragraph of its own.
  for (size_t at = 0; at < text.size();) {
    const size_t mark = text.find('\r', at);
    paragraphs.push_back(text.substr(at, mark == std::string::npos ? mark : mark - at));
    if (mark == std::string::npos) break;
    at = mark + 1;
  }
  return paragraphs;
}

namespace Ulawtextreader {

void RegisterReader() {
  Uglobalvars::ObjectFactory()->Registrator()->RegisterObject(
      kReaderName, Ref<IInterface>(Ref<ILawTextReader>(MakeRef<TLawTextReader>())), 0);
}

}  // namespace Ulawtextreader
