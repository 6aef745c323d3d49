/*
 * Turns a name into lower-case Latin letters, digits and underscores, character by character, with
 * a table indexed from U+0430 for the Cyrillic letters.
 */
#include "platform/events/TextUtils.h"

#include "platform/core/Text.h"

namespace Utextutils {

namespace {
// Lower-case Cyrillic letters а..я (U+0430..U+044F) in order, then ё.
const char* const kTable[] = {"a", "b",  "v",  "g",   "d", "ye", "zh", "z", "i",  "j", "k",
                              "l", "m",  "n",  "o",   "p", "r",  "s",  "t", "y",  "f", "h",
                              "c", "ch", "sh", "sch", "",  "y",  "tm", "e", "yu", "ya"};
}  // namespace

// "Слой 1" gives "sloj_1". Different names may meet in one result, since both у and ы become "y".
std::string TransliterateText(const std::string& name) {
  std::string lower = Text::LowerCase(name);
  std::string out;
  size_t pos = 0;
  while (pos < lower.size()) {
    char32_t c = Text::NextChar(lower, pos);
    if (c >= 0x430 && c <= 0x44F) {
      out += kTable[c - 0x430];
    } else if (c == 0x451) {  // ё
      // U+0451 lies outside the table's range, so it has a branch of its own.
      out += "yo";
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '_';
    }
  }
  return out;
}

std::string TransliterateText(const std::string& prefix, const std::string& name) {
  return prefix + TransliterateText(name);
}

}  // namespace Utextutils
