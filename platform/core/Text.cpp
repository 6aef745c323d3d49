#include "platform/core/Text.h"
#include "platform/core/VisibleText.h"

#include <iconv.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/core/Exceptions.h"
#include "platform/core/Fnv.h"

namespace Text {

namespace {

constexpr char32_t kInvalidBase = 0x110000;

inline bool IsAscii(unsigned char c) {
  return c < 0x80;
}

inline char AsciiUpper(char c) {
  return static_cast<unsigned char>(c - 'a') < 26u ? static_cast<char>(c - 32) : c;
}

inline char AsciiLower(char c) {
  return static_cast<unsigned char>(c - 'A') < 26u ? static_cast<char>(c + 32) : c;
}

// The case of the Russian letters (and the rest of U+0400..U+045F) without the Unicode library:
// а..я to А..Я and ѐ..џ to Ѐ..Џ and back. Names are mostly written in them, folded and
// upper-cased at every look-up, and a call into the library per letter was most of it.
char32_t UpperBasicCyrillic(char32_t c) {
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}
char32_t LowerBasicCyrillic(char32_t c) {
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

// The comparison key of a character: one code point per code point, so character positions in a
// folded text are those of the original. Folding first and upper-casing after makes every case
// variant (final sigma, long s, the Kelvin sign) meet; the upper case keeps ASCII ordering as
// the class library's CompareText has it ('_' after the letters).
inline char32_t KeyOf(char32_t c) {
  if (c < 0x80) return static_cast<char32_t>(AsciiUpper(static_cast<char>(c)));
  // Basic Cyrillic, which most names are written in, without the library (the same keys the
  // library gives).
  if (c >= 0x400 && c <= 0x45F) return UpperBasicCyrillic(c);
  if (c >= kInvalidBase) return c;
  return static_cast<char32_t>(u_toupper(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)));
}

constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Lower case of eight ASCII bytes at once: a byte gets 0x20 added when it lies in 'A'..'Z'.
// No byte carries into the next, since every byte is below 0x80.
inline uint64_t LowerAscii8(uint64_t w) {
  const uint64_t atLeastA = w + 0x3F3F3F3F3F3F3F3Full;  // high bit set from 'A' (0x41) on
  const uint64_t pastZ = w + 0x2525252525252525ull;     // high bit set from '[' (0x5B) on
  const uint64_t upper = atLeastA & ~pastZ & kHighBits;
  return w | (upper >> 2);
}

inline int Sign(long long v) {
  return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// NextChar's decoding, inlined into the character-by-character comparisons: NextChar itself is
// an exported symbol, which a shared library calls through its symbol table, and names are
// compared per parameter and per record.
inline char32_t DecodeChar(std::string_view s, size_t& pos) {
  const unsigned char b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) {
    ++pos;
    return b;
  }
  size_t n;
  char32_t c, min;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 1, c = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 2, c = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 3, c = b & 0x07, min = 0x10000;
  } else {
    ++pos;
    return kInvalidBase + b;
  }
  if (pos + n >= s.size()) {
    ++pos;
    return kInvalidBase + b;
  }
  for (size_t k = 1; k <= n; ++k) {
    const unsigned char x = static_cast<unsigned char>(s[pos + k]);
    if ((x & 0xC0) != 0x80) {
      ++pos;
      return kInvalidBase + b;
    }
    c = (c << 6) | (x & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++pos;
    return kInvalidBase + b;
  }
  pos += n + 1;
  return c;
}

// Compares by KeyOf from byte `i` on; both texts are at a character boundary there.
int CompareKeysFrom(std::string_view a, std::string_view b, size_t i, size_t j) {
  while (i < a.size() && j < b.size()) {
    char32_t ca = KeyOf(DecodeChar(a, i));
    char32_t cb = KeyOf(DecodeChar(b, j));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

// Where a character-by-character comparison of `a` and `b` from byte `i` (a character boundary)
// may start instead: the first character holding a byte that differs. Equal bytes are equal
// characters, and a byte other than a continuation byte always starts a character, in any text:
// names compared ignoring case share long prefixes ("$Layer." and a field's name), and decoding
// them byte by byte was most of looking a name up in a parameter set.
size_t FirstDifferingChar(std::string_view a, std::string_view b, size_t i) {
  const size_t n = std::min(a.size(), b.size());
  size_t k = i;
  while (k < n && a[k] == b[k]) ++k;
  auto continuation = [](std::string_view s, size_t at) {
    return at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80;
  };
  while (k > i && (continuation(a, k) || continuation(b, k))) --k;
  return k;
}

// Number of characters in the first `bytes` bytes.
size_t CharsIn(std::string_view s, size_t bytes) {
  size_t n = 0, i = 0;
  while (i < bytes) {
    NextChar(s, i);
    ++n;
  }
  return n;
}

// Writes a character's encoding into `out` (room for 4 bytes) and answers its length; an invalid
// byte kept as a character is written back as that byte.
size_t EncodeChar(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  if (c < kInvalidBase) {
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
  }
  out[0] = static_cast<char>(c - kInvalidBase);
  return 1;
}

// (The maps are template parameters, not function pointers: they are asked once a character.)
template <class Map, class BasicCyrillic, class Ascii>
std::string MapCase(std::string_view s, Map map, BasicCyrillic basicCyrillic, Ascii ascii) {
  auto mapped = [&](char32_t c) -> char32_t {
    if (c >= 0x400 && c < 0x460) return basicCyrillic(c);
    return c >= kInvalidBase ? c : static_cast<char32_t>(map(static_cast<UChar32>(c)));
  };
  // The text is mapped in place while each character keeps the length of its encoding (every
  // letter of the Russian block does); from the first one that does not, it is written anew.
  std::string out(s);
  size_t i = 0;
  while (i < s.size()) {
    if (IsAscii(static_cast<unsigned char>(s[i]))) {
      out[i] = ascii(s[i]);
      ++i;
      continue;
    }
    const size_t start = i;
    const char32_t c = DecodeChar(s, i);
    const char32_t m = mapped(c);
    if (m == c) continue;
    char encoded[4];
    const size_t length = EncodeChar(m, encoded);
    if (length == i - start) {
      std::memcpy(&out[start], encoded, length);
      continue;
    }
    out.resize(start);
    AppendChar(out, m);
    while (i < s.size()) {
      if (IsAscii(static_cast<unsigned char>(s[i]))) {
        out.push_back(ascii(s[i]));
        ++i;
        continue;
      }
      AppendChar(out, mapped(DecodeChar(s, i)));
    }
    break;
  }
  return out;
}

std::string HexCode(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

// One conversion descriptor per direction and thread (iconv descriptors keep state).
class TIconv {
 public:
  TIconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1))
      throw EEncodingError(
          {}, std::string("Преобразование кодировки недоступно: ") + from + " → " + to);
  }
  ~TIconv() { iconv_close(cd_); }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;
  iconv_t Get() {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    return cd_;
  }

 private:
  iconv_t cd_;
};

TIconv& ToCp1251() {
  thread_local TIconv conv("CP1251", "UTF-8");
  return conv;
}

TIconv& FromCp1251() {
  thread_local TIconv conv("UTF-8", "CP1251");
  return conv;
}

// The Russian collator in the two strengths the system asks for, one pair per thread.
class TCollators {
 public:
  TCollators() {
    UErrorCode status = U_ZERO_ERROR;
    tertiary_ = ucol_open("ru", &status);
    if (U_FAILURE(status)) throw EBaseException("Не удалось открыть русское упорядочение ICU");
    status = U_ZERO_ERROR;
    secondary_ = ucol_open("ru", &status);
    if (U_FAILURE(status)) {
      ucol_close(tertiary_);
      throw EBaseException("Не удалось открыть русское упорядочение ICU");
    }
    ucol_setStrength(tertiary_, UCOL_TERTIARY);
    ucol_setStrength(secondary_, UCOL_SECONDARY);
  }
  ~TCollators() {
    ucol_close(tertiary_);
    ucol_close(secondary_);
  }
  TCollators(const TCollators&) = delete;
  TCollators& operator=(const TCollators&) = delete;

  int Compare(std::string_view a, std::string_view b, bool ignoreCase) {
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r = ucol_strcollUTF8(ignoreCase ? secondary_ : tertiary_, a.data(),
                                          static_cast<int32_t>(a.size()), b.data(),
                                          static_cast<int32_t>(b.size()), &status);
    // Malformed UTF-8 cannot be collated: order it by its bytes rather than call it equal.
    if (U_FAILURE(status)) return CompareStr(a, b);
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
  }

 private:
  UCollator* tertiary_ = nullptr;
  UCollator* secondary_ = nullptr;
};

TCollators& Collators() {
  thread_local TCollators collators;
  return collators;
}

}  // namespace

std::string FoldCase(std::string_view s) {
  // The comparison keys, written out.
  return MapCase(
      s, [](UChar32 c) { return KeyOf(static_cast<char32_t>(c)); },
      [](char32_t c) { return KeyOf(c); }, [](char c) { return AsciiUpper(c); });
}

size_t FoldedHash(std::string_view s) {
  // FNV-1a over the characters FoldCase writes.
  TFnv1a64 hash;
  size_t i = 0;
  while (i < s.size()) {
    char32_t key;
    if (IsAscii(static_cast<unsigned char>(s[i]))) {
      key = static_cast<unsigned char>(AsciiUpper(s[i]));
      ++i;
    } else {
      key = KeyOf(DecodeChar(s, i));
    }
    hash.Add(key);
  }
  return static_cast<size_t>(hash.Value());
}

// ---- Characters ------------------------------------------------------------------------------

std::vector<std::string> Characters(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    NextChar(text, i);
    out.emplace_back(text.substr(start, i - start));
  }
  return out;
}

char32_t NextChar(std::string_view s, size_t& pos) {
  return DecodeChar(s, pos);
}

void AppendChar(std::string& out, char32_t c) {
  char encoded[4];
  out.append(encoded, EncodeChar(c, encoded));
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    if (NextChar(s, i) >= kInvalidBase) return false;
  }
  return true;
}

size_t Length(std::string_view s) {
  size_t n = 0, i = 0;
  while (i < s.size()) {
    if (IsAscii(static_cast<unsigned char>(s[i])))
      ++i;
    else
      NextChar(s, i);
    ++n;
  }
  return n;
}

std::string VisibleText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const size_t start = i;
    const char32_t c = NextChar(s, i);
    char escape[16] = {};
    if (c == '\n' || c == '\t' || c == '\r') {
      out += c == '\n' ? "\\n" : c == '\t' ? "\\t" : "\\r";
    } else if (c >= kInvalidBase || c < 0x20 || c == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02x",
                    static_cast<unsigned>(c >= kInvalidBase ? c - kInvalidBase : c));
      out += escape;
    } else if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029) {
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  return out;
}

size_t ByteOffset(std::string_view s, size_t charIndex) {
  size_t i = 0;
  while (charIndex > 0 && i < s.size()) {
    NextChar(s, i);
    --charIndex;
  }
  return i;
}

std::string Copy(std::string_view s, long long index, long long count) {
  if (index < 1) index = 1;
  if (count <= 0) return {};
  size_t from = ByteOffset(s, static_cast<size_t>(index - 1));
  std::string_view rest = s.substr(from);
  size_t to = ByteOffset(rest, static_cast<size_t>(count));
  return std::string(rest.substr(0, to));
}

std::string CopyFrom(std::string_view s, long long index) {
  if (index < 1) index = 1;
  return std::string(s.substr(ByteOffset(s, static_cast<size_t>(index - 1))));
}

long long Pos(std::string_view sub, std::string_view s, long long offset) {
  if (sub.empty() || offset < 1) return 0;
  size_t from = ByteOffset(s, static_cast<size_t>(offset - 1));
  // A match must start on a character boundary; with valid UTF-8 any byte match does.
  size_t at = s.find(sub, from);
  while (at != std::string_view::npos) {
    if (at == from || (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80)
      return static_cast<long long>(CharsIn(s, at)) + 1;
    at = s.find(sub, at + 1);
  }
  return 0;
}

long long PosText(std::string_view sub, std::string_view s, long long offset) {
  return Pos(FoldCase(sub), FoldCase(s), offset);
}

// ---- Case ------------------------------------------------------------------------------------

std::string UpperCase(std::string_view s) {
  return MapCase(
      s, [](UChar32 c) { return u_toupper(c); }, [](char32_t c) { return UpperBasicCyrillic(c); },
      [](char c) { return AsciiUpper(c); });
}

std::string LowerCase(std::string_view s) {
  return MapCase(
      s, [](UChar32 c) { return u_tolower(c); }, [](char32_t c) { return LowerBasicCyrillic(c); },
      [](char c) { return AsciiLower(c); });
}

bool SameText(std::string_view a, std::string_view b) {
  // The same bytes are the same text: names looked up are most often spelt as they were stored,
  // and a folded walk of a non-ASCII name costs a decode per character.
  if (a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0))
    return true;
  size_t i = 0;
  const size_t n = std::min(a.size(), b.size());
  // Eight ASCII bytes at a time; the first non-ASCII byte hands over to the character fold.
  for (; i + 8 <= n; i += 8) {
    uint64_t wa, wb;
    std::memcpy(&wa, a.data() + i, 8);
    std::memcpy(&wb, b.data() + i, 8);
    if ((wa | wb) & kHighBits) break;
    if (wa != wb && LowerAscii8(wa) != LowerAscii8(wb)) return false;
  }
  for (; i < n; ++i) {
    const char ca = a[i], cb = b[i];
    if ((static_cast<unsigned char>(ca) | static_cast<unsigned char>(cb)) & 0x80) break;
    if (ca != cb && AsciiLower(ca) != AsciiLower(cb)) return false;
  }
  if (i == n) return a.size() == b.size();
  i = FirstDifferingChar(a, b, i);
  return CompareKeysFrom(a, b, i, i) == 0;
}

int CompareText(std::string_view a, std::string_view b) {
  size_t i = 0;
  const size_t n = std::min(a.size(), b.size());
  for (; i < n; ++i) {
    const char ca = a[i], cb = b[i];
    if ((static_cast<unsigned char>(ca) | static_cast<unsigned char>(cb)) & 0x80) break;
    const char ua = AsciiUpper(ca), ub = AsciiUpper(cb);
    if (ua != ub) return ua < ub ? -1 : 1;
  }
  if (i == n) return Sign(static_cast<long long>(a.size()) - static_cast<long long>(b.size()));
  i = FirstDifferingChar(a, b, i);
  return CompareKeysFrom(a, b, i, i);
}

int CompareTextAscii(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char ua = static_cast<unsigned char>(AsciiUpper(a[i]));
    const unsigned char ub = static_cast<unsigned char>(AsciiUpper(b[i]));
    if (ua != ub) return ua < ub ? -1 : 1;
  }
  return Sign(static_cast<long long>(a.size()) - static_cast<long long>(b.size()));
}

int CompareStr(std::string_view a, std::string_view b) {
  // Byte order of UTF-8 is code-point order.
  return Sign(a.compare(b));
}

bool StartsText(std::string_view prefix, std::string_view s) {
  std::string p = FoldCase(prefix), t = FoldCase(s);
  return t.compare(0, p.size(), p) == 0 && t.size() >= p.size();
}

bool EndsText(std::string_view suffix, std::string_view s) {
  std::string p = FoldCase(suffix), t = FoldCase(s);
  return t.size() >= p.size() && t.compare(t.size() - p.size(), p.size(), p) == 0;
}

int IndexOfText(std::string_view s, const std::vector<std::string>& items) {
  for (size_t i = 0; i < items.size(); ++i)
    if (SameText(s, items[i])) return static_cast<int>(i);
  return -1;
}

// ---- Locale ----------------------------------------------------------------------------------

int CompareTextLocale(std::string_view a, std::string_view b, int flags) {
  if (flags < 0) return (flags & 1) ? CompareTextAscii(a, b) : CompareStr(a, b);
  return Collators().Compare(a, b, (flags & 1) != 0);
}

bool SameTextLocale(std::string_view a, std::string_view b) {
  return Length(a) == Length(b) && Collators().Compare(a, b, true) == 0;
}

int CompareStrLocale(std::string_view a, std::string_view b) {
  return Collators().Compare(a, b, false);
}

int IndexOfTextLocale(std::string_view s, const std::vector<std::string>& items) {
  for (size_t i = 0; i < items.size(); ++i)
    if (SameTextLocale(s, items[i])) return static_cast<int>(i);
  return -1;
}

int CompareStrCp1251(std::string_view a, std::string_view b) {
  return CompareStr(Utf8ToCp1251(a, true), Utf8ToCp1251(b, true));
}

// ---- Windows-1251 ----------------------------------------------------------------------------

std::string Utf8ToCp1251(std::string_view s, bool replace) {
  std::string out(s.size(), '\0');
  iconv_t cd = ToCp1251().Get();
  char* in = const_cast<char*>(s.data());
  size_t inLeft = s.size();
  char* o = out.data();
  size_t outLeft = out.size();
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1)) break;
    if (errno != EILSEQ && errno != EINVAL)
      throw EEncodingError({}, "Ошибка преобразования в Windows-1251", "Utf8ToCp1251");
    const size_t at = static_cast<size_t>(in - s.data());
    size_t next = at;
    const char32_t c = NextChar(s, next);
    if (!replace) {
      if (c >= kInvalidBase)
        throw EEncodingError(
            {}, "Неверная последовательность UTF-8 в позиции " + std::to_string(CharsIn(s, at) + 1),
            "Utf8ToCp1251");
      throw EEncodingError({},
                           "Символ " + HexCode(c) + " в позиции " +
                               std::to_string(CharsIn(s, at) + 1) +
                               " не представим в кодировке Windows-1251",
                           "Utf8ToCp1251");
    }
    *o++ = '?';
    --outLeft;
    in += next - at;
    inLeft -= next - at;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(out.size() - outLeft);
  return out;
}

std::string Cp1251ToUtf8(std::string_view s, bool replace) {
  // Every code is at most 3 bytes of UTF-8 (U+FFFD included).
  std::string out(s.size() * 3, '\0');
  iconv_t cd = FromCp1251().Get();
  char* in = const_cast<char*>(s.data());
  size_t inLeft = s.size();
  char* o = out.data();
  size_t outLeft = out.size();
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1)) break;
    if (errno != EILSEQ && errno != EINVAL)
      throw EEncodingError({}, "Ошибка преобразования из Windows-1251", "Cp1251ToUtf8");
    const size_t at = static_cast<size_t>(in - s.data());
    if (!replace) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "Код 0x%02X в позиции %zu не определён в Windows-1251",
                    static_cast<unsigned>(static_cast<unsigned char>(s[at])), at + 1);
      throw EEncodingError({}, buf, "Cp1251ToUtf8");
    }
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    std::memcpy(o, kReplacement, 3);
    o += 3;
    outLeft -= 3;
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(out.size() - outLeft);
  return out;
}

// ---- Trimming and replacing ------------------------------------------------------------------

std::string Trim(std::string_view s) {
  return TrimLeft(TrimRight(s));
}

std::string TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ') --n;
  return std::string(s.substr(0, n));
}

std::string StringReplace(std::string_view s, std::string_view from, std::string_view to, bool all,
                          bool ignoreCase) {
  if (from.empty()) return std::string(s);
  std::string out;
  if (!ignoreCase) {
    size_t start = 0;
    for (;;) {
      size_t at = s.find(from, start);
      if (at == std::string_view::npos) break;
      out.append(s.substr(start, at - start)).append(to);
      start = at + from.size();
      if (!all) break;
    }
    out.append(s.substr(start));
    return out;
  }
  // Folding keeps one code point per code point, so a match found in the folded text maps back
  // to the original by character counts.
  const std::string key = FoldCase(from);
  const size_t keyChars = Length(from);
  const std::string folded = FoldCase(s);
  size_t start = 0, foldedStart = 0;
  for (;;) {
    size_t at = folded.find(key, foldedStart);
    if (at == std::string::npos) break;
    const size_t charsBefore =
        CharsIn(std::string_view(folded).substr(foldedStart), at - foldedStart);
    const size_t matchStart = start + ByteOffset(s.substr(start), charsBefore);
    const size_t matchEnd = matchStart + ByteOffset(s.substr(matchStart), keyChars);
    out.append(s.substr(start, matchStart - start)).append(to);
    start = matchEnd;
    foldedStart = at + key.size();
    if (!all) break;
  }
  out.append(s.substr(start));
  return out;
}

// ---- Format ----------------------------------------------------------------------------------

namespace {

[[noreturn]] void InvalidFormat(std::string_view format) {
  throw EBaseException(
      {}, "Format '" + std::string(format) + "' invalid or incompatible with argument", "Format");
}

std::string Pad(std::string s, long long width, bool left) {
  const long long len = static_cast<long long>(Length(s));
  if (width <= len) return s;
  std::string blanks(static_cast<size_t>(width - len), ' ');
  return left ? s + blanks : blanks + s;
}

std::string WithComma(std::string s) {
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

// Fixed text with thousands separated by the profile's non-breaking space.
std::string Grouped(const std::string& fixed) {
  size_t start = fixed[0] == '-' ? 1 : 0;
  size_t end = fixed.find(',');
  if (end == std::string::npos) end = fixed.size();
  std::string out = fixed.substr(0, start);
  for (size_t i = start; i < end; ++i) {
    out.push_back(fixed[i]);
    const size_t left = end - i - 1;
    if (left > 0 && left % 3 == 0) out.append("\xC2\xA0");
  }
  return out + fixed.substr(end);
}

// Fixed text with `prec` decimals; a value exactly halfway rounds away from zero, as the class
// library does (printf would round it to even).
std::string Fixed(double v, long long prec) {
  const int p = static_cast<int>(std::min<long long>(prec, 18));
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", p + 25, v);
  std::string digits = buf;
  const size_t point = digits.find('.');
  if (std::isfinite(v) && point != std::string::npos) {
    const std::string tail = digits.substr(point + 1 + static_cast<size_t>(p));
    if (tail[0] == '5' && tail.find_first_not_of('0', 1) == std::string::npos)
      v += std::copysign(std::pow(10.0, -p) / 4, v);
  }
  std::snprintf(buf, sizeof buf, "%.*f", p, v);
  return WithComma(buf);
}

// "-d,ddddE+ddd": `prec` significant digits, at least three exponent digits.
std::string Scientific(double v, long long prec) {
  char buf[64];
  const int p = static_cast<int>(std::clamp<long long>(prec, 1, 18)) - 1;
  std::snprintf(buf, sizeof buf, "%.*E", p, v);
  std::string s = WithComma(buf);
  size_t e = s.find('E');
  if (e == std::string::npos) return s;
  std::string digits = s.substr(e + 2);
  if (digits.size() < 3) digits = std::string(3 - digits.size(), '0') + digits;
  return s.substr(0, e + 2) + digits;
}

std::string General(double v, long long prec) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*G", static_cast<int>(std::clamp<long long>(prec, 1, 18)), v);
  std::string s = WithComma(buf);
  size_t e = s.find('E');
  if (e == std::string::npos) return s;
  // The class library writes the exponent without its plus sign and leading zeros.
  std::string mantissa = s.substr(0, e);
  const bool negative = s[e + 1] == '-';
  size_t i = e + 2;
  while (i + 1 < s.size() && s[i] == '0') ++i;
  return mantissa + "E" + (negative ? "-" : "") + s.substr(i);
}

}  // namespace

std::string Format(std::string_view format, const std::vector<Variant>& args) {
  std::string out;
  size_t argIndex = 0;
  size_t i = 0;
  auto nextArg = [&]() -> const Variant& {
    if (argIndex >= args.size())
      throw EBaseException({}, "No argument for format '" + std::string(format) + "'", "Format");
    return args[argIndex++];
  };
  // A number or "*" (taken from the arguments); -1 when neither is present.
  auto readNumber = [&]() -> long long {
    if (i < format.size() && format[i] == '*') {
      ++i;
      const Variant& v = nextArg();
      if (!v.IsOrdinal()) InvalidFormat(format);
      return v.AsInt64();
    }
    if (i >= format.size() || format[i] < '0' || format[i] > '9') return -1;
    long long n = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
      n = n * 10 + (format[i] - '0');
      if (n > 100000) InvalidFormat(format);
      ++i;
    }
    return n;
  };
  while (i < format.size()) {
    const size_t pct = format.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, pct - i));
    i = pct + 1;
    if (i >= format.size()) InvalidFormat(format);
    if (format[i] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    long long n = readNumber();
    if (i < format.size() && format[i] == ':') {
      if (n < 0) InvalidFormat(format);
      argIndex = static_cast<size_t>(n);
      ++i;
      n = -1;
    }
    bool left = false;
    if (n < 0 && i < format.size() && format[i] == '-') {
      left = true;
      ++i;
    }
    long long width = n >= 0 ? n : readNumber();
    long long prec = -1;
    if (i < format.size() && format[i] == '.') {
      ++i;
      prec = readNumber();
      if (prec < 0) InvalidFormat(format);
    }
    if (i >= format.size()) InvalidFormat(format);
    const char type = static_cast<char>(std::tolower(static_cast<unsigned char>(format[i++])));
    const Variant& arg = nextArg();
    std::string text;
    switch (type) {
      case 'd':
      case 'u':
      case 'x': {
        if (!arg.IsOrdinal()) InvalidFormat(format);
        const bool is64 = arg.VarType() == varInt64;
        const int64_t v = arg.AsInt64();
        char buf[32];
        if (type == 'd') {
          std::snprintf(buf, sizeof buf, "%llu",
                        static_cast<unsigned long long>(v < 0 ? -(v + 1) + 1ull : v));
        } else {
          // Negative values print as their two's complement of the argument's own size.
          const unsigned long long u = is64 ? static_cast<unsigned long long>(v)
                                            : static_cast<uint32_t>(static_cast<int32_t>(v));
          std::snprintf(buf, sizeof buf, type == 'u' ? "%llu" : "%llX", u);
        }
        text = buf;
        if (prec > 0 && static_cast<long long>(text.size()) < prec)
          text.insert(0, static_cast<size_t>(prec) - text.size(), '0');
        if (type == 'd' && v < 0) text.insert(0, "-");
        break;
      }
      case 's':
        text = VarToStr(arg);
        if (prec >= 0) text = Copy(text, 1, prec);
        break;
      case 'f':
      case 'e':
      case 'g':
      case 'n':
      case 'm': {
        if (!arg.IsNumeric()) InvalidFormat(format);
        const double v = arg.AsDouble();
        if (type == 'f') text = Fixed(v, prec < 0 ? 2 : prec);
        if (type == 'e') text = Scientific(v, prec < 0 ? 15 : prec);
        if (type == 'g') text = General(v, prec < 0 ? 15 : prec);
        if (type == 'n') text = Grouped(Fixed(v, prec < 0 ? 2 : prec));
        if (type == 'm') text = Grouped(Fixed(v, prec < 0 ? 2 : prec)) + " р.";
        break;
      }
      default:
        InvalidFormat(format);
    }
    out.append(Pad(std::move(text), width, left));
  }
  return out;
}

// ---- Comma text and quoting ------------------------------------------------------------------

std::string ExtractQuotedStr(std::string_view& s, char quote) {
  if (s.empty() || s[0] != quote) return {};
  std::string out;
  size_t i = 1;
  // Copies the runs between quotes whole: long lists of long texts pass through here.
  while (i < s.size()) {
    const size_t next = s.find(quote, i);
    if (next == std::string_view::npos) {
      out.append(s.substr(i));
      i = s.size();
      break;
    }
    out.append(s.substr(i, next - i));
    i = next + 1;
    if (i < s.size() && s[i] == quote) {
      out.push_back(quote);
      ++i;
      continue;
    }
    break;
  }
  s.remove_prefix(i);
  return out;
}

std::string DequotedStr(std::string_view s, char quote) {
  std::string_view rest = s;
  std::string out = ExtractQuotedStr(rest, quote);
  if ((out.empty() || rest.empty()) && !s.empty() && (s.front() != quote || s.back() != quote))
    return std::string(s);
  return out;
}

std::string QuotedStr(std::string_view s, char quote) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back(quote);
  for (size_t next = s.find(quote); next != std::string_view::npos; next = s.find(quote)) {
    out.append(s.substr(0, next + 1));
    out.push_back(quote);
    s.remove_prefix(next + 1);
  }
  out.append(s);
  out.push_back(quote);
  return out;
}

std::vector<std::string> DelimitedTextSplit(std::string_view s, char delimiter, char quote) {
  std::vector<std::string> items;
  auto isBlank = [](char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 1 && u <= ' ';
  };
  size_t i = 0;
  while (i < s.size() && isBlank(s[i])) ++i;
  while (i < s.size() && s[i] != '\0') {
    if (s[i] == quote) {
      std::string_view rest = s.substr(i);
      items.push_back(ExtractQuotedStr(rest, quote));
      i = s.size() - rest.size();
    } else {
      const size_t start = i;
      while (i < s.size() && static_cast<unsigned char>(s[i]) > ' ' && s[i] != delimiter) ++i;
      items.emplace_back(s.substr(start, i - start));
    }
    while (i < s.size() && isBlank(s[i])) ++i;
    if (i < s.size() && s[i] == delimiter) {
      if (i + 1 == s.size()) items.emplace_back();
      do {
        ++i;
      } while (i < s.size() && isBlank(s[i]));
    }
  }
  return items;
}

std::string DelimitedTextJoin(const std::vector<std::string>& items, char delimiter, char quote) {
  if (items.size() == 1 && items[0].empty()) return std::string(2, quote);
  // Blanks and control characters, the quote and the delimiter make an item quoted; so does a
  // NUL, which ends the text outside quotes when it is split again.
  std::string quoteNeeded{quote, delimiter, '\0'};
  for (char c = 1; c <= ' '; ++c) quoteNeeded.push_back(c);
  std::string out;
  for (size_t k = 0; k < items.size(); ++k) {
    if (k > 0) out.push_back(delimiter);
    const std::string& item = items[k];
    const bool needsQuotes = item.find_first_of(quoteNeeded) != std::string::npos;
    out.append(needsQuotes ? QuotedStr(item, quote) : item);
  }
  return out;
}

std::vector<std::string> CommaTextSplit(std::string_view s) {
  return DelimitedTextSplit(s);
}

std::string CommaTextJoin(const std::vector<std::string>& items) {
  return DelimitedTextJoin(items);
}

bool SplitNameValue(std::string_view item, std::string& name, std::string& value) {
  const size_t eq = item.find('=');
  if (eq == std::string_view::npos) {
    name = std::string(item);
    value.clear();
    return false;
  }
  name = std::string(item.substr(0, eq));
  value = std::string(item.substr(eq + 1));
  return true;
}

std::string ValueOfName(const std::vector<std::string>& items, std::string_view name) {
  std::string n, v;
  for (const std::string& item : items)
    if (SplitNameValue(item, n, v) && SameText(n, name)) return v;
  return {};
}

// ---- Numbers ---------------------------------------------------------------------------------

std::string IntToStr(int64_t v) {
  return std::to_string(v);
}

int64_t StrToInt(std::string_view s) {
  int64_t v;
  if (!TryStrToInt64(std::string(s), v)) throw EVariantConversion(std::string(s));
  return v;
}

int64_t StrToIntDef(std::string_view s, int64_t def) {
  int64_t v;
  return TryStrToInt64(std::string(s), v) ? v : def;
}

double StrToFloat(std::string_view s) {
  double v;
  if (!TryStrToFloat(std::string(s), v)) throw EVariantConversion(std::string(s));
  return v;
}

double StrToFloatDef(std::string_view s, double def) {
  double v;
  return TryStrToFloat(std::string(s), v) ? v : def;
}

std::string FloatToStrPoint(double v) {
  std::string s = ::FloatToStr(v);
  for (char& c : s)
    if (c == ',') c = '.';
  return s;
}

}  // namespace Text
