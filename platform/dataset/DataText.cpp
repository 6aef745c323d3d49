// The data set's text operations over the system's one set of text helpers (platform/core/Text.h);
// only the wildcard matcher is our own.
#include "platform/dataset/DataText.h"

#include "platform/core/Text.h"

namespace Datatext {

char32_t NextCodePoint(std::string_view s, size_t& pos) {
  return Text::NextChar(s, pos);
}

int CompareFolded(std::string_view a, std::string_view b) {
  return Text::CompareText(a, b);
}

bool SameFolded(std::string_view a, std::string_view b) {
  return Text::SameText(a, b);
}

int CompareExact(std::string_view a, std::string_view b) {
  int r = a.compare(b);  // UTF-8 byte order is code-point order
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

bool StartsWith(std::string_view text, std::string_view prefix, bool caseSensitive) {
  if (caseSensitive) return text.substr(0, prefix.size()) == prefix;
  return Text::StartsText(prefix, text);
}

bool Contains(std::string_view text, std::string_view part, bool caseSensitive) {
  if (part.empty()) return true;
  if (caseSensitive) return text.find(part) != std::string_view::npos;
  return Text::PosText(part, text) > 0;
}

namespace {

bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) & 0x80) return false;
  return true;
}

inline char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

// Whole-text wildcard match of code points; `fold` folds ASCII letters on the fly; the escape
// character (0: none) makes the pattern character after it match itself.
bool Match(std::string_view text, std::string_view pattern, bool fold, char32_t escape) {
  // Iterative match with one backtrack point (the last "*").
  size_t t = 0, p = 0, starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      size_t pp = p;
      char32_t pc = Text::NextChar(pattern, pp);
      bool literal = false;
      if (escape && pc == escape && pp < pattern.size()) {
        pc = Text::NextChar(pattern, pp);
        literal = true;
      }
      if (!literal && (pc == '*' || pc == '%')) {
        starP = pp;
        starT = t;
        p = pp;
        continue;
      }
      size_t tt = t;
      char32_t tc = Text::NextChar(text, tt);
      if (fold && pc < 0x80 && tc < 0x80) {
        pc = static_cast<unsigned char>(LowerAscii(static_cast<char>(pc)));
        tc = static_cast<unsigned char>(LowerAscii(static_cast<char>(tc)));
      }
      if ((!literal && (pc == '?' || pc == '_')) || pc == tc) {
        t = tt;
        p = pp;
        continue;
      }
    }
    if (starP == std::string_view::npos) return false;
    Text::NextChar(text, starT);
    t = starT;
    p = starP;
  }
  while (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '%')) ++p;
  return p == pattern.size();
}

}  // namespace

bool Like(std::string_view text, std::string_view pattern, bool caseSensitive, char32_t escape) {
  if (caseSensitive) return Match(text, pattern, false, escape);
  if (IsAscii(text) && IsAscii(pattern)) return Match(text, pattern, true, escape);
  if (escape) {
    // The pattern is folded below: so is its escape character.
    std::string e;
    Text::AppendChar(e, escape);
    size_t at = 0;
    escape = Text::NextChar(Text::FoldCase(e), at);
  }
  return Match(Text::FoldCase(text), Text::FoldCase(pattern), false, escape);
}

std::string Upper(std::string_view s) {
  return Text::UpperCase(s);
}

std::string Lower(std::string_view s) {
  return Text::LowerCase(s);
}

size_t CharCount(std::string_view s) {
  return Text::Length(s);
}

}  // namespace Datatext
