/*
 * Holds free functions that keep no state between calls: results go back by value or through
 * reference parameters. The rounding scales a number up, truncates it and scales it back. The text
 * routines work either on bytes, where ASCII marks are enough, or on decoded characters, where
 * positions and symbols beyond ASCII matter. EscapeText and UnescapeText form a pair and must
 * change together. SplitQuotedList rewrites its input so that the library's comma-text splitter
 * can do the splitting, then restores the items.
 */
#include "layer-model/CommonUtils.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Text.h"

namespace Ucommonutils {

// ---- Numbers ---------------------------------------------------------------------------------

int SignOf(long double X) {
  return X > 0 ? 1 : (X == 0 ? 0 : -1);
}

long double ScaleByPowerOfTen(int8_t Count, long double X) {
  // Repeated steps rather than a power table: the callers' results depend on these roundings.
  for (int i = 0; i < Count; ++i) X *= 10.0L;
  for (int i = 0; i > Count; --i) X /= 10.0L;
  return X;
}

// Shifts the last kept digit to the units place, adds half away from zero and truncates. The
// tolerance lifts values stored just below a half: the double 1.005 with Digits 2 scales to about
// 100.49999999999999, which gives 1.00 with Epsilon 0, but 1.01 with Epsilon -12. Negative Digits
// work the same way: 1250 with Digits -2 becomes 12.5, then 13, then 1300.
long double RoundHalfAwayFromZero(int8_t Digits, long double Value, long double Epsilon) {
  long double tolerance = Epsilon;
  if (Epsilon < 0) {
    // The clamp keeps the exponent within int8_t, the type ScaleByPowerOfTen counts in.
    const long double power = std::clamp(std::nearbyint(Epsilon), -128.0L, 127.0L);
    // Scaled by Digits too, since it is added to the scaled value and not to Value itself.
    tolerance = ScaleByPowerOfTen(
        Digits, ScaleByPowerOfTen(static_cast<int8_t>(power), 1.0L) * std::fabs(Value));
    // For large values a relative tolerance would grow into whole units and push numbers upwards:
    // Epsilon -12 with Value 1e12 and Digits 0 gives 1, so it is dropped. An Epsilon of zero or
    // more is used as given.
    if (tolerance >= 0.1L) tolerance = 0;
  }
  if (Digits == 0) return std::trunc(Value + (tolerance + 0.5L) * SignOf(Value));
  const long double d = ScaleByPowerOfTen(Digits, Value);
  return ScaleByPowerOfTen(static_cast<int8_t>(-Digits),
                           std::trunc(d + SignOf(d) * (tolerance + 0.5L)));
}

bool IsFiniteDouble(double X) {
  return std::isfinite(X);
}

bool TryTextToDouble(std::string_view Text, double& Value) {
  // The profile's decimal separator only: "1.5" is not a number here (the input paths that
  // accept both separators use TryStrToFloat directly).
  if (Text.find('.') != std::string_view::npos) return false;
  // Parsed into a local, so a failed or non-finite conversion leaves the caller's Value as it was.
  double v;
  if (!TryStrToFloat(std::string(Text), v) || !IsFiniteDouble(v)) return false;
  Value = v;
  return true;
}

double TextToFloatDef(std::string_view Text, double Default) {
  double v;
  return TryTextToDouble(Text, v) ? v : Default;
}

// ---- Variants --------------------------------------------------------------------------------

int VarArrayToVarRecs(const Variant& V, std::vector<Variant>& Recs, int /*Flags*/) {
  if (!V.IsArray()) return -1;
  Recs = V.Array().Items;
  return static_cast<int>(Recs.size());
}

int VarArrayCount(const Variant& V, int Dimension) {
  if (Dimension != 1)
    throw EIllegalArgumentException({}, "Массив имеет одно измерение: " + std::to_string(Dimension),
                                    "VarArrayCount");
  // Both bounds are inclusive: 0 to 4 gives 5.
  return V.ArrayHighBound() - V.ArrayLowBound() + 1;
}

int32_t VarToIntDef(const Variant& V, int32_t Default) {
  // Default covers only a cleared variant; any other content goes to AsInteger, whatever that
  // makes of it.
  return V.IsClear() ? Default : V.AsInteger();
}

// ---- Texts -----------------------------------------------------------------------------------

namespace {
constexpr char32_t kBullet = 0x2022;      // 149 in Windows-1251
constexpr char32_t kCopyright = 0x00A9;   // 169
constexpr char32_t kRegistered = 0x00AE;  // 174
}  // namespace

std::string EscapeText(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  size_t i = 0;
  while (i < Text.size()) {
    // Decodes a whole character and moves i past it; the bullet and the two signs lie outside
    // ASCII, so a byte-wise switch could not match them.
    const char32_t c = Text::NextChar(Text, i);
    switch (c) {
      // The CR of a CR LF pair has already written the "\n". A lone LF vanishes, and UnescapeText
      // cannot bring it back.
      case '\n':
        break;
      case '\r':
        out += "\\n";
        break;
      // Doubled so that a backslash already in the text is not read as an escape: otherwise
      // "C:\new" would come back with a line break in it.
      case '\\':
        out += "\\\\";
        break;
      case kBullet:
        out += "\\i";
        break;
      case kCopyright:
        out += "\\c";
        break;
      case kRegistered:
        out += "\\r";
        break;
      default:
        Text::AppendChar(out, c);
    }
  }
  return out;
}

std::string UnescapeText(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    // A final backslash has no partner and is copied, which also keeps the read of the next byte
    // inside the text.
    if (Text[i] != '\\' || i + 1 == Text.size()) {
      out.push_back(Text[i]);
      continue;
    }
    // Consumes both bytes of the pair, so two backslashes followed by "n" give a backslash and an
    // "n", not a line break.
    const char next = Text[++i];
    switch (next) {
      case '\\':
        out.push_back('\\');
        break;
      case 'c':
        Text::AppendChar(out, kCopyright);
        break;
      case 'i':
        Text::AppendChar(out, kBullet);
        break;
      case 'n':
        out += "\r\n";
        break;
      case 'r':
        Text::AppendChar(out, kRegistered);
        break;
      default:
        out.push_back('\\');
        out.push_back(next);
    }
  }
  return out;
}

int CompareTextLocale(std::string_view S1, std::string_view S2, int Flags) {
  return Text::CompareTextLocale(S1, S2, Flags);
}

bool SameTextLocale(std::string_view S1, std::string_view S2) {
  return Text::SameTextLocale(S1, S2);
}

bool IsBitSet(int32_t Value, int Bit) {
  // The unsigned conversion maps every Bit into 0..31 (32 to 0, -1 to 31), as a shift by 32 or
  // more, or by a negative count, is undefined.
  return (static_cast<uint32_t>(Value) >> (static_cast<unsigned>(Bit) % 32u)) & 1u;
}

void SetBitValue(int32_t& Value, int Bit, bool On) {
  const uint32_t mask = 1u << (static_cast<unsigned>(Bit) % 32u);
  uint32_t v = static_cast<uint32_t>(Value);
  v = On ? (v | mask) : (v & ~mask);
  Value = static_cast<int32_t>(v);
}

std::string ExtractNamePart(std::string_view Text) {
  // Without "=", find returns npos, which substr takes as "up to the end".
  return std::string(Text.substr(0, Text.find('=')));
}

std::string ExtractValuePart(std::string_view Text, bool WholeWhenNoEquals) {
  const size_t eq = Text.find('=');
  if (eq == std::string_view::npos) return WholeWhenNoEquals ? std::string(Text) : std::string();
  // Later "=" signs belong to the value: "a=b=c" gives "b=c".
  return std::string(Text.substr(eq + 1));
}

// Counts in characters but compares bytes, so letter case matters. For "ab" in "abcab", a Start of
// -1 begins at 4 and finds 4; a Start of 3 steps back to 1. A Sub longer than S makes the first
// position zero or less, so the loop does not run.
long long ReversePos(std::string_view Sub, std::string_view S, long long Start) {
  const long long len = static_cast<long long>(Text::Length(S));
  const long long subLen = static_cast<long long>(Text::Length(Sub));
  if (Sub.empty() || Start == 0 || Start > len) return 0;
  // A match must fit before the end of S, whatever Start says.
  long long pos = std::min(Start < 0 ? len : Start, len - subLen + 1);
  for (; pos >= 1; --pos) {
    // Turns the 1-based character position into a byte offset, as the two differ once S holds
    // multi-byte characters.
    const size_t at = Text::ByteOffset(S, static_cast<size_t>(pos - 1));
    if (S.substr(at, Sub.size()) == Sub) return pos;
  }
  return 0;
}

void ReplaceAllIgnoreCase(std::string& S, std::string_view Old, std::string_view New) {
  S = Text::StringReplace(S, Old, New, true, true);
}

// Decodes all three texts so that positions in From and To pair by character. With From "ab-" and
// To "xy", "a-b" becomes "xy": the "-" has index 2, beyond To, and is dropped.
std::string TranslateChars(std::string_view S, std::string_view From, std::string_view To) {
  auto chars = [](std::string_view t) {
    std::vector<char32_t> v;
    size_t i = 0;
    while (i < t.size()) v.push_back(Text::NextChar(t, i));
    return v;
  };
  const std::vector<char32_t> from = chars(From), to = chars(To);
  std::string out;
  out.reserve(S.size());
  for (char32_t c : chars(S)) {
    const auto p = std::find(from.begin(), from.end(), c);
    if (p == from.end()) {
      Text::AppendChar(out, c);
      continue;
    }
    const size_t index = static_cast<size_t>(p - from.begin());
    if (index < to.size()) Text::AppendChar(out, to[index]);
  }
  return out;
}

int IndexOfText(std::string_view S, const std::vector<std::string>& Items, int High) {
  // The size is cast before the subtraction, so an empty list gives -1 and no pass of the loop,
  // where size_t would wrap. A High past the end is cut to the last item.
  const int last = std::min(High, static_cast<int>(Items.size()) - 1);
  for (int i = 0; i <= last; ++i)
    if (Text::SameText(S, Items[static_cast<size_t>(i)])) return i;
  return -1;
}

int IndexOfTextLocale(std::string_view S, const std::vector<std::string>& Items, int High) {
  const int last = std::min(High, static_cast<int>(Items.size()) - 1);
  for (int i = 0; i <= last; ++i)
    if (Text::SameTextLocale(S, Items[static_cast<size_t>(i)])) return i;
  return -1;
}

std::string ComposeCaption(std::string_view A, std::string_view B, std::string_view C) {
  if (A.empty()) return std::string(B);
  if (B.empty()) return std::string(A);
  // C goes in the middle, so the arguments are not in parameter order.
  return Text::Format("(%s) %s (%s)", {A, C, B});
}

std::string FormatCodeNameCaption(std::string_view A, std::string_view B, std::string_view C) {
  // Only the space character counts as blank, so a text holding just a tab is kept. The texts
  // themselves are returned untrimmed.
  auto blank = [](std::string_view t) {
    return t.find_first_not_of(' ') == std::string_view::npos;
  };
  if (blank(A)) return std::string(B);
  if (blank(B)) return std::string(A);
  return "(" + std::string(A) + ") " + std::string(C) + " (" + std::string(B) + ")";
}

namespace {
// Neither marker contains a comma, blank or quote, so masked text passes through CommaTextSplit
// without creating new breaks.
constexpr std::string_view kCommaMarker = "&$#";
constexpr std::string_view kBlankMarker = "@$%";
}  // namespace

// Turns real separators into commas and masks the commas and blanks that belong to items. With
// separator ";", "a b;c,d" becomes "a@$%b,c&$#d", which splits in two and is restored to "a b" and
// "c,d".
void SplitQuotedList(std::vector<std::string>& List, std::string_view Text,
                     std::string_view Separator) {
  // Commas of the text must not split it; separators inside quotes stay (for "," as a marker
  // restored below, for any other separator as themselves).
  std::string text;
  char quote = 0;
  for (size_t i = 0; i < Text.size();) {
    const char c = Text[i];
    if (c == '"' || c == '\'') {
      quote = quote != c ? c : 0;
      text.push_back(c);
      ++i;
    } else if (c == ',' && (quote != 0 || Separator != ",")) {
      text += kCommaMarker;
      ++i;
    } else if (Separator != "," && !Separator.empty() && quote == 0 &&
               Text.substr(i, Separator.size()) == Separator) {
      text.push_back(',');
      // Skips the whole separator, which may be longer than one byte.
      i += Separator.size();
    } else {
      text.push_back(c);
      ++i;
    }
  }
  if (text.find(' ') != std::string::npos) text = Text::StringReplace(text, " ", kBlankMarker);
  List = Text::CommaTextSplit(text);
  if (text.find(kCommaMarker) != std::string::npos || text.find(kBlankMarker) != std::string::npos)
    for (std::string& item : List)
      item = Text::StringReplace(Text::StringReplace(item, kCommaMarker, ","), kBlankMarker, " ");
}

// ---- Objects and the system ------------------------------------------------------------------

std::string NoInterfaceMessage(bool ObjIsNil, const TGUID& IID, std::string_view Name) {
  // The framework's texts for a missing interface and a nil object.
  std::string message = "Объект не поддерживает интерфейс %s";
  // CheckSupports passes true for a null object, so its exception tells that case from an object
  // lacking the interface.
  if (ObjIsNil) message += ". Объект не задан";
  return Text::Format(message, {Name.empty() ? IID.ToString() : std::string(Name)});
}

bool SplitRemoteDatabasePath(std::string_view Path, std::string& Server, std::string& Database) {
  // These forms are file, network or drive paths, not the plain server and database pair; refusing
  // them first leaves both outputs untouched.
  if (Path.empty() || Text::EndsText(".GDB", Path) || Path.substr(0, 2) == "\\\\" ||
      Path.find(':') != std::string_view::npos)
    return false;
  // Splits at the first backslash, so "srv\a\b" gives "srv" and "A\B"; the server keeps its letter
  // case.
  const size_t slash = Path.find('\\');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == Path.size()) return false;
  Server = std::string(Path.substr(0, slash));
  Database = Text::UpperCase(Path.substr(slash + 1));
  return true;
}

std::string CreateGuidString() {
  // The leading "::" selects the global function; without it this one would call itself.
  return ::CreateGuidString();
}

}  // namespace Ucommonutils
