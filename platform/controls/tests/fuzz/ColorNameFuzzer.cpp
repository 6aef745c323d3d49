// Fuzz target of the colour a user writes in interface metadata (a name or a number). Every text
// is a colour or the colour error, never another failure; a numeral is read as the C library
// reads it (the oracle): within its range it gives that very value, beyond it the error (no
// number is wrapped round into some other colour).
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/controls/GridColumns.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"

namespace {

//! The value of a numeral ("255", "-7", "$FF", "0x-1F"), nothing for another text; `hex` tells
//! which kind it was.
std::optional<long long> Numeral(const std::string& text, bool& hex) {
  size_t at = 0;
  hex = false;
  if (text.size() > 1 && text[0] == '$') {
    at = 1;
    hex = true;
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    at = 2;
    hex = true;
  }
  const bool negative = at < text.size() && text[at] == '-';
  std::string digits = text.substr(at + negative);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (!(hex ? std::isxdigit(static_cast<unsigned char>(c))
              : std::isdigit(static_cast<unsigned char>(c))))
      return std::nullopt;
  // Leading zeros carry nothing; what is left longer than 16 digits is out of any range here.
  const size_t first = digits.find_first_not_of('0');
  digits = first == std::string::npos ? "0" : digits.substr(first);
  if (digits.size() > 16) return 1LL << 62;
  errno = 0;
  const long long value = std::strtoll(digits.c_str(), nullptr, hex ? 16 : 10);
  if (errno == ERANGE) return 1LL << 62;
  return negative ? -value : value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::optional<TColor> color;
  try {
    color = ColorByName(text);
  } catch (const EBaseException&) {
  }
  bool hex = false;
  const std::optional<long long> numeral = Numeral(Text::Trim(text), hex);
  if (!numeral) return 0;  // a name or no colour: either answer is the table's business
  const long long low = -2147483648LL, high = hex ? 4294967295LL : 2147483647LL;
  const bool inRange = *numeral >= low && *numeral <= high;
  if (inRange != color.has_value()) std::abort();
  if (inRange && *color != static_cast<TColor>(static_cast<uint32_t>(*numeral))) std::abort();
  return 0;
}
