// Fuzz target of the base64 codec of the script library "Encoding": any text decodes without
// fault, and what it decodes to encodes and decodes back to the same bytes; the text the
// encoder writes has lines of 76 characters and only the alphabet, "=" and CR LF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "com-face/Base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string decoded = Ubase64::Decode(input);
  if (decoded.size() > input.size()) std::abort();
  for (const std::string& bytes : {input, decoded}) {
    const std::string text = Ubase64::Encode(bytes);
    if (Ubase64::Decode(text) != bytes) std::abort();
    size_t column = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '\r') {
        if (column != 76 || i + 1 >= text.size() || text[i + 1] != '\n') std::abort();
        column = 0;
        ++i;
        continue;
      }
      const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
      if (!alphabet || ++column > 76) std::abort();
    }
    if (text.size() != (bytes.size() + 2) / 3 * 4 + (bytes.size() + 2) / 3 * 4 / 76 * 2)
      std::abort();
  }
  return 0;
}
