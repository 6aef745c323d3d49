#include "platform/dataset/DataText.h"

#include <cstring>
#include <vector>

namespace Datatext {

char32_t NextCodePoint(std::string_view s, size_t& pos) {
  unsigned char c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) {
    ++pos;
    return c;
  }
  size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (extra == 0 || pos + extra >= s.size()) {  // stray or truncated byte: read as itself
    ++pos;
    return c;
  }
  char32_t cp = c & (0x3F >> extra);
  for (size_t i = 1; i <= extra; ++i)
    cp = (cp << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
  pos += extra + 1;
  return cp;
}

char32_t FoldCodePoint(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;  // А..Я
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;  // Ѐ..Џ (Ё among them)
  return c;
}

namespace {
char32_t UpperCodePoint(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

void Append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

inline char32_t Fetch(std::string_view s, size_t& pos, bool caseSensitive) {
  char32_t c = NextCodePoint(s, pos);
  return caseSensitive ? c : FoldCodePoint(c);
}
}  // namespace

int CompareFolded(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
    if ((ca | cb) < 0x80) {  // both ASCII: fold in place
      if (ca >= 'A' && ca <= 'Z') ca += 32;
      if (cb >= 'A' && cb <= 'Z') cb += 32;
      if (ca != cb) return ca < cb ? -1 : 1;
      ++i;
      ++j;
      continue;
    }
    char32_t x = FoldCodePoint(NextCodePoint(a, i)), y = FoldCodePoint(NextCodePoint(b, j));
    if (x != y) return x < y ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

int CompareExact(std::string_view a, std::string_view b) {
  int r = a.compare(b);  // UTF-8 byte order is code-point order
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

bool StartsWith(std::string_view text, std::string_view prefix, bool caseSensitive) {
  if (caseSensitive) return text.substr(0, prefix.size()) == prefix;
  size_t i = 0, j = 0;
  while (j < prefix.size()) {
    if (i >= text.size()) return false;
    if (Fetch(text, i, false) != Fetch(prefix, j, false)) return false;
  }
  return true;
}

bool Contains(std::string_view text, std::string_view part, bool caseSensitive) {
  if (part.empty()) return true;
  if (caseSensitive) return text.find(part) != std::string_view::npos;
  for (size_t start = 0; start < text.size();) {
    if (StartsWith(text.substr(start), part, false)) return true;
    NextCodePoint(text, start);
  }
  return false;
}

bool Like(std::string_view text, std::string_view pattern, bool caseSensitive) {
  // Iterative wildcard match with one backtrack point (the last "*").
  size_t t = 0, p = 0, starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      size_t pp = p;
      char32_t pc = NextCodePoint(pattern, pp);
      if (pc == '*' || pc == '%') {
        starP = pp;
        starT = t;
        p = pp;
        continue;
      }
      size_t tt = t;
      char32_t tc = Fetch(text, tt, caseSensitive);
      if (pc == '?' || pc == '_' || (caseSensitive ? pc : FoldCodePoint(pc)) == tc) {
        t = tt;
        p = pp;
        continue;
      }
    }
    if (starP == std::string_view::npos) return false;
    NextCodePoint(text, starT);
    t = starT;
    p = starP;
  }
  while (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '%')) ++p;
  return p == pattern.size();
}

std::string Upper(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) Append(out, UpperCodePoint(NextCodePoint(s, i)));
  return out;
}

std::string Lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) Append(out, FoldCodePoint(NextCodePoint(s, i)));
  return out;
}

size_t CharCount(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace Datatext
