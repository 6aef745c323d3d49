// The conversion rules of Variant, each written once here:
//   to text:    Empty → ""; Null → conversion error (VarToStr gives ""); Boolean → "True"/"False";
//               integers in decimal; floats and currency with a decimal comma (15 significant
//               digits, exponent "E"); dates "dd.mm.yyyy[ hh:nn:ss]"; interface → error.
//   to integer: Empty → 0; Boolean → -1/0 (automation true); float → rounded half to even;
//               text → decimal integer, else a float text rounded; out of range → error.
//   to float:   Empty → 0; Boolean → -1/0; text accepts a comma or a point; date → its days.
//   to boolean: Empty → false; numbers → non-zero; text "True"/"False" (any case), else a
//               number text → non-zero; anything else → error. VariantToBool also reads
//               "да"/"нет" in any letter case.
//   to currency: integers scaled by 10^4, out of range → error; others through the float.
//   to date:    numbers → days; text → TryStrToDateTime ("dd.mm.yyyy" or "yyyy-mm-dd"; a
//               two-digit year yy of "dd.mm.yy" is 20yy below 50 and 19yy from 50 on).
//   number texts: one optional sign ("+5", "-5"; "+-5" is no number).
//   Null converts to nothing but text through VarToStr; interfaces only to interfaces.
#include "platform/core/Variant.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"

namespace {

// Names the alternatives of Variant::Payload by position, because the switches below run on
// v_.index(). The order must match Payload exactly, and the header's tests such as IsOrdinal and
// IsNumeric use the same positions as bare numbers, so a new kind has to be fitted into all three
// places.
enum Index {
  kEmpty,
  kNull,
  kBool,
  kInt,
  kInt64,
  kDouble,
  kCurrency,
  kDate,
  kString,
  kItf,
  kError,
  kArray
};

// Cuts every byte up to and including the blank from both ends. The cast to unsigned keeps the
// bytes of non-ASCII letters, which may be negative as plain char, from counting as blanks. A text
// of blanks only gives "".
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

bool EqualsAsciiNoCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Null, interfaces and arrays get fixed texts because AsString raises through this function.
// Sending an interface or an array to VarToStr from here would recurse without end.
[[noreturn]] void ConversionError(const Variant& v) {
  std::string text;
  switch (v.Raw().index()) {
    case kNull:
      text = "Null";
      break;
    case kItf:
      text = "(интерфейс)";
      break;
    case kArray:
      text = "(массив)";
      break;
    default:
      // The kinds that reach this branch all have a text in AsString, so the call returns
      // normally.
      text = VarToStr(v);
  }
  throw EVariantConversion(text);
}

int64_t RoundHalfEven(double d, const Variant& source) {
  // The upper limit is the largest double below 2^63, since 2^63 itself does not fit int64_t and
  // casting it would be undefined. The lower limit is exactly -2^63, which does fit. `source`
  // serves only the error text.
  if (!std::isfinite(d) || d > 9.2233720368547748e18 || d < -9.2233720368547758e18)
    ConversionError(source);
  // 2.5 gives 2 and 3.5 gives 4.
  return static_cast<int64_t>(std::nearbyint(d));  // default rounding mode: half to even
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the very end of its year.
  y -= m <= 2;
  // Division truncates toward zero, so a negative year is shifted by 399 first to get the floor.
  // The year within the era then stays in 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year, from 0. The 153/5 term yields the month starts with their 30 and
  // 31 day pattern: March 0, April 31, May 61.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in 400 years, and 719468 moves day 0 from 0000-03-01 to
  // 1970-01-01. For 1970-01-01 the year is 1969, era 4, yoe 369, doy 306 and doe 135080, so 584388
  // + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same March-based years and 400-year eras.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out of the day count before dividing by 365. For day 0 doe is 135080, so
  // (135080 - 92 + 3 - 0) / 365 gives year 369 of the era.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // Turns the March-based month 0..11 back into 1..12. Months 10 and 11 are January and February,
  // for which the next line adds the year taken off in DaysFromCivil.
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// Distance between day 0 of TDateTime, 1899-12-30, and day 0 of the civil helpers, so 1970-01-01
// is stored as 25569.
constexpr int64_t kDaysFrom1899To1970 = 25569;

bool IsLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
// `m` must be 1..12, as it indexes the table. The callers test the month earlier in the same ||
// chain, and that order has to stay.
int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

}  // namespace

TCurrency TCurrency::FromDouble(double v) {
  double scaled = std::nearbyint(v * 10000.0);
  // Also catches NaN and infinity, which survive the scaling. The limit lies a little below the
  // int64_t maximum, so the cast that follows cannot overflow. 12.34 is stored as 123400.
  if (!std::isfinite(scaled) || std::fabs(scaled) > 9.2e18) throw EVariantConversion(FloatToStr(v));
  return TCurrency{static_cast<int64_t>(scaled)};
}

// The initializer first shares the other's array, then the body swaps in a fresh one. Copying the
// items runs this constructor again for each element, so nested arrays are duplicated too.
Variant::Variant(const Variant& other) : v_(other.v_) {
  if (auto* arr = std::get_if<std::shared_ptr<TVariantArray>>(&v_))
    *arr = std::make_shared<TVariantArray>(**arr);  // arrays copy by value, as in automation
}

Variant& Variant::operator=(const Variant& other) {
  if (this != &other) {
    // The copy is complete before the old value is released. That keeps `v = v[0]` valid, where
    // the source lives inside the array being replaced, and leaves the target unchanged if copying
    // throws.
    Variant copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Variant Variant::CreateArray(int low, int high) {
  // high == low - 1 is allowed and makes an empty array; bounds 1..3 make three elements.
  if (high < low - 1)
    throw EIllegalArgumentException({}, "Неверные границы массива", "CreateArray");
  auto arr = std::make_shared<TVariantArray>();
  arr->LowBound = low;
  arr->Items.resize(static_cast<size_t>(high - low + 1));
  Variant v;
  v.v_ = std::move(arr);
  return v;
}

Variant Variant::ArrayOf(std::vector<Variant> items, int low) {
  auto arr = std::make_shared<TVariantArray>();
  arr->LowBound = low;
  arr->Items = std::move(items);
  Variant v;
  v.v_ = std::move(arr);
  return v;
}

// Answers only the codes of the kinds Payload can hold. Texts report varString rather than
// varOleStr, and arrays report 0x200C, that is varArray | varVariant.
TVarType Variant::VarType() const {
  switch (v_.index()) {
    case kEmpty:
      return varEmpty;
    case kNull:
      return varNull;
    case kBool:
      return varBoolean;
    case kInt:
      return varInteger;
    case kInt64:
      return varInt64;
    case kDouble:
      return varDouble;
    case kCurrency:
      return varCurrency;
    case kDate:
      return varDate;
    case kString:
      return varString;
    case kItf:
      return varUnknown;
    case kError:
      return varError;
    default:
      return static_cast<TVarType>(varArray | varVariant);
  }
}

// Null, interfaces and arrays fall to the default and raise. An error value gives its code in
// decimal, and currency is unscaled first, so 123400 gives "12,34".
std::string Variant::AsString() const {
  switch (v_.index()) {
    case kEmpty:
      return {};
    case kBool:
      return std::get<bool>(v_) ? "True" : "False";
    case kInt:
      return std::to_string(std::get<int32_t>(v_));
    case kInt64:
      return std::to_string(std::get<int64_t>(v_));
    case kDouble:
      return FloatToStr(std::get<double>(v_));
    case kCurrency:
      return FloatToStr(std::get<TCurrency>(v_).ToDouble());
    case kDate:
      return DateTimeToStr(std::get<TDateTime>(v_));
    case kString:
      return std::get<std::string>(v_);
    case kError:
      return std::to_string(std::get<TVarErrorCode>(v_).Code);
    default:
      ConversionError(*this);
  }
}

int64_t Variant::AsInt64() const {
  switch (v_.index()) {
    case kEmpty:
      return 0;
    case kBool:
      return std::get<bool>(v_) ? -1 : 0;
    case kInt:
      return std::get<int32_t>(v_);
    case kInt64:
      return std::get<int64_t>(v_);
    case kDouble:
      return RoundHalfEven(std::get<double>(v_), *this);
    case kCurrency:
      return RoundHalfEven(std::get<TCurrency>(v_).ToDouble(), *this);
    case kDate:
      return RoundHalfEven(std::get<TDateTime>(v_).Value, *this);
    case kString: {
      const std::string text = Trim(std::get<std::string>(v_));
      int64_t i;
      // Whole numbers are tried first because a double holds integers exactly only up to 2^53.
      // "2,5" fails here and is rounded to 2 below; a digit text too long for 64 bits parses as a
      // float and then fails the range check.
      if (TryStrToInt64(text, i)) return i;
      double d;
      if (TryStrToFloat(text, d)) return RoundHalfEven(d, *this);
      ConversionError(*this);
    }
    default:
      ConversionError(*this);
  }
}

// Converts in 64 bits and then checks the range, so 3000000000 raises the error instead of
// wrapping to a negative number.
int32_t Variant::AsInteger() const {
  int64_t v = AsInt64();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    ConversionError(*this);
  return static_cast<int32_t>(v);
}

double Variant::AsDouble() const {
  switch (v_.index()) {
    case kEmpty:
      return 0;
    case kBool:
      return std::get<bool>(v_) ? -1 : 0;
    case kInt:
      return std::get<int32_t>(v_);
    case kInt64:
      return static_cast<double>(std::get<int64_t>(v_));
    case kDouble:
      return std::get<double>(v_);
    case kCurrency:
      return std::get<TCurrency>(v_).ToDouble();
    case kDate:
      return std::get<TDateTime>(v_).Value;
    case kString: {
      double d;
      if (TryStrToFloat(std::get<std::string>(v_), d)) return d;
      ConversionError(*this);
    }
    default:
      ConversionError(*this);
  }
}

bool Variant::AsBoolean() const {
  switch (v_.index()) {
    case kEmpty:
      return false;
    case kBool:
      return std::get<bool>(v_);
    case kInt:
      return std::get<int32_t>(v_) != 0;
    case kInt64:
      return std::get<int64_t>(v_) != 0;
    case kDouble:
      return std::get<double>(v_) != 0;
    case kCurrency:
      return std::get<TCurrency>(v_).Scaled != 0;
    case kDate:
      return std::get<TDateTime>(v_).Value != 0;
    case kString: {
      // The words are tried before the number. A blank text is neither, so it raises here, while
      // VariantToBool answers false for it.
      const std::string text = Trim(std::get<std::string>(v_));
      if (EqualsAsciiNoCase(text, "true")) return true;
      if (EqualsAsciiNoCase(text, "false")) return false;
      double d;
      if (TryStrToFloat(text, d)) return d != 0;
      ConversionError(*this);
    }
    default:
      ConversionError(*this);
  }
}

TCurrency Variant::AsCurrency() const {
  if (auto* c = std::get_if<TCurrency>(&v_)) return *c;
  // Widened to 64 bits before the multiplication, so any 32-bit value fits once scaled.
  if (v_.index() == kInt) return TCurrency{int64_t{std::get<int32_t>(v_)} * 10000};
  if (v_.index() == kInt64) {
    const int64_t v = std::get<int64_t>(v_);
    // The largest whole amount that can be scaled, 922337203685477. Testing before multiplying
    // avoids signed overflow.
    constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 10000;
    if (v > kLimit || v < -kLimit) ConversionError(*this);
    return TCurrency{v * 10000};
  }
  // Other kinds take AsDouble's rules and errors, so true becomes -1 and is stored as -10000.
  return TCurrency::FromDouble(AsDouble());
}

TDateTime Variant::AsDate() const {
  if (auto* d = std::get_if<TDateTime>(&v_)) return *d;
  if (auto* s = std::get_if<std::string>(&v_)) {
    TDateTime d;
    if (TryStrToDateTime(*s, d)) return d;
    ConversionError(*this);
  }
  // Without this test true would pass through AsDouble as -1 and become 1899-12-29. Empty does
  // pass, as day 0.
  if (v_.index() == kBool) ConversionError(*this);
  return TDateTime{AsDouble()};
}

Ref<IInterface> Variant::AsInterface() const {
  if (auto* i = std::get_if<Ref<IInterface>>(&v_)) return *i;
  if (IsClear()) return nullptr;
  throw EInvalidCast();
}

TVariantArray& Variant::Array() {
  if (auto* a = std::get_if<std::shared_ptr<TVariantArray>>(&v_)) return **a;
  // Nothing but EVariantConversion leaves this path: for an interface VarToStr raises it itself
  // before the text is ready.
  throw EVariantConversion(VarToStr(*this));
}

const TVariantArray& Variant::Array() const {
  // The non-const overload only looks the array up, so the const one can borrow it without
  // changing the value.
  return const_cast<Variant*>(this)->Array();
}

int Variant::ArrayLowBound() const {
  return Array().LowBound;
}
int Variant::ArrayHighBound() const {
  const auto& a = Array();
  // An empty array answers LowBound - 1, which makes ArrayCount zero.
  return a.LowBound + static_cast<int>(a.Items.size()) - 1;
}

Variant& Variant::operator[](int index) {
  auto& a = Array();
  // Subtracted in 64 bits, so extreme indexes and bounds cannot overflow. With lower bound 1,
  // index 3 is offset 2.
  long long offset = static_cast<long long>(index) - a.LowBound;
  if (offset < 0 || offset >= static_cast<long long>(a.Items.size()))
    throw EIndexOutOfBoundsException("Variant", index, "operator[]");
  return a.Items[static_cast<size_t>(offset)];
}

const Variant& Variant::operator[](int index) const {
  return const_cast<Variant&>(*this)[index];
}

bool operator==(const Variant& a, const Variant& b) {
  const auto ia = a.v_.index(), ib = b.v_.index();
  // Numbers are equal across kinds: 5 as 32-bit, 64-bit, float or currency. Integers and currency
  // pairs compare exactly, and only mixed pairs go through double. Booleans and dates are not
  // numeric here, so true does not equal -1.
  if (a.IsNumeric() && b.IsNumeric()) {
    if (a.IsOrdinal() && b.IsOrdinal()) return a.AsInt64() == b.AsInt64();
    if (ia == kCurrency && ib == kCurrency)
      return std::get<TCurrency>(a.v_) == std::get<TCurrency>(b.v_);
    return a.AsDouble() == b.AsDouble();
  }
  if (ia != ib) return false;
  switch (ia) {
    // Arrays need their own case, as the payload comparison below would compare the shared
    // pointers and not the contents. Elements compare through this same operator, nested arrays
    // included.
    case kArray: {
      const auto& x = a.Array();
      const auto& y = b.Array();
      return x.LowBound == y.LowBound && x.Items == y.Items;
    }
    case kItf:
      return std::get<Ref<IInterface>>(a.v_) == std::get<Ref<IInterface>>(b.v_);
    default:
      return a.v_ == b.v_;
  }
}

int VarCompare(const Variant& a, const Variant& b) {
  // Two clear values give 0 - 0 = 0; a clear one against a set one gives 0 - 1 = -1.
  if (a.IsClear() || b.IsClear()) return (a.IsClear() ? 0 : 1) - (b.IsClear() ? 0 : 1);
  // Unlike operator==, ordering mixes numbers, dates and Booleans. A Boolean counts as -1 or 0, so
  // true sorts before false.
  if ((a.IsNumeric() || a.IsDate() || a.IsBoolean()) &&
      (b.IsNumeric() || b.IsDate() || b.IsBoolean())) {
    if (a.IsOrdinal() && b.IsOrdinal()) {
      auto x = a.AsInt64(), y = b.AsInt64();
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    double x = a.AsDouble(), y = b.AsDouble();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  // Any other pair compares as text, even when one side is a number: 10 sorts before "9".
  // Interfaces and arrays have no text and raise.
  int c = VarToStr(a).compare(VarToStr(b));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string VarToStr(const Variant& v) {
  if (v.IsClear()) return {};
  return v.AsString();
}

std::string VarToStrDef(const Variant& v, const std::string& def) {
  // Only Null and Empty take the default; an empty text is a value and is returned as it is.
  return v.IsClear() ? def : v.AsString();
}

bool VariantToBool(const Variant& v) {
  // Null has to be answered here, because AsBoolean would raise for it.
  if (v.IsClear()) return false;
  if (v.IsString()) {
    const std::string text = Trim(v.AsString());
    if (text.empty()) return false;
    if (Text::SameText(text, "да")) return true;
    if (Text::SameText(text, "нет")) return false;
  }
  return v.AsBoolean();
}

Variant VarNot(const Variant& v) {
  if (v.IsNull()) return v;
  // Empty reads as 0, so the result is -1.
  if (v.IsEmpty()) return Variant(~int32_t{0});
  if (v.IsBoolean()) return Variant(!v.AsBoolean());
  // Integers flip their bits: 5 gives -6.
  if (const auto* i = std::get_if<int32_t>(&v.Raw())) return Variant(~*i);
  if (v.IsString()) {
    const std::string text = Trim(v.AsString());
    if (EqualsAsciiNoCase(text, "true") || EqualsAsciiNoCase(text, "false"))
      return Variant(!v.AsBoolean());
  }
  // Floats, dates, currency, 64-bit integers and the remaining texts go through AsInt64: 2.5
  // rounds to 2 and gives -3.
  const int64_t n = ~v.AsInt64();
  // A value that was 64-bit keeps that width even when the result is small; the others narrow to
  // 32 bits if they fit.
  if (n >= INT32_MIN && n <= INT32_MAX && !std::holds_alternative<int64_t>(v.Raw()))
    return Variant(static_cast<int32_t>(n));
  return Variant(static_cast<long long>(n));
}

bool TryStrToInt64(const std::string& text, int64_t& out) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  const char* b = t.data();
  const char* e = b + t.size();
  // from_chars takes no leading plus, so it is stepped over by hand. A lone "+" leaves an empty
  // range, which from_chars refuses.
  if (*b == '+' && ++b != e && *b == '-') return false;  // one sign at most
  auto [p, ec] = std::from_chars(b, e, out);
  // The whole text must be used up. For "12a" `out` has already been set to 12 although the answer
  // is false, so callers may use it only after true.
  return ec == std::errc() && p == e;
}

bool TryStrToFloat(const std::string& text, double& out) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  // Both marks are decimal separators and neither groups thousands: "1,234" is 1.234, and
  // "1,000,5" fails at its second point.
  for (char& c : t)
    if (c == ',') c = '.';
  if (t.front() == '+') {
    t.erase(0, 1);
    if (!t.empty() && t.front() == '-') return false;  // one sign at most
  }
  if (t.empty()) return false;
  const char* b = t.data();
  const char* e = b + t.size();
  auto [p, ec] = std::from_chars(b, e, out, std::chars_format::general);
  if (ec != std::errc() || p != e) return false;
  // from_chars also reads "inf" and "nan", which are not numbers here.
  return std::isfinite(out);
}

std::string FloatToStr(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  // to_chars gives printf's "%.15g" without the locale and several times faster than snprintf.
  char buf[40];
  // Fifteen digits with sign, point and exponent fit well within the buffer. The precision also
  // hides binary noise, so 0.1 + 0.2 prints as "0,3".
  char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15).ptr;
  std::string s(buf, end);
  for (char& c : s)
    if (c == 'e') c = 'E';
  auto epos = s.find('E');
  std::string mantissa = s.substr(0, epos);
  std::string exponent = epos == std::string::npos ? "" : s.substr(epos + 1);
  for (char& c : mantissa)
    if (c == '.') c = ',';
  if (!exponent.empty()) {
    // "1E+20" → "1E20", "1E-05" → "1E-5": the class library's exponent form.
    bool negative = exponent[0] == '-';
    // Steps over the sign, then over leading zeros while keeping at least one digit. "-05" leaves
    // "5", and the minus is put back afterwards.
    size_t i = (exponent[0] == '-' || exponent[0] == '+') ? 1 : 0;
    while (i + 1 < exponent.size() && exponent[i] == '0') ++i;
    exponent = (negative ? "-" : "") + exponent.substr(i);
    return mantissa + "E" + exponent;
  }
  return mantissa;
}

TDateTime EncodeDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    throw EIllegalArgumentException({}, "Неверная дата", "EncodeDate");
  // 2000-01-01 is 10957 days after 1970-01-01, so its value is 10957 + 25569 = 36526.
  return TDateTime{static_cast<double>(
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
      kDaysFrom1899To1970)};
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
      msec > 999)
    throw EIllegalArgumentException({}, "Неверное время", "EncodeDateTime");
  double days = EncodeDate(year, month, day).Value;
  double frac = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / 86400000.0;
  // Before day 0 the fraction is subtracted, so the whole part remains the day and the size of the
  // fraction the time. 1899-12-29 06:00 is -1.25.
  return TDateTime{days >= 0 ? days + frac : days - frac};
}

void DecodeDate(TDateTime d, int& year, int& month, int& day) {
  // Truncation, not floor, matches that layout: -1.25 belongs to day -1.
  int64_t days = static_cast<int64_t>(std::trunc(d.Value));
  CivilFromDays(days - kDaysFrom1899To1970, year, month, day);
}

void DecodeTime(TDateTime d, int& hour, int& minute, int& second, int& msec) {
  double frac = std::fabs(d.Value - std::trunc(d.Value));
  // Rounded to the nearest millisecond, since most times of day have no exact binary fraction.
  int64_t ms = static_cast<int64_t>(std::llround(frac * 86400000.0));
  // A fraction that rounds up to a full day stays at 23:59:59.999, because DecodeDate has already
  // settled the day from the whole part.
  if (ms >= 86400000) ms = 86399999;
  hour = static_cast<int>(ms / 3600000);
  minute = static_cast<int>(ms / 60000 % 60);
  second = static_cast<int>(ms / 1000 % 60);
  msec = static_cast<int>(ms % 1000);
}

std::string DateTimeToStr(TDateTime d) {
  int y, m, day, h, mi, s, ms;
  DecodeDate(d, y, m, day);
  DecodeTime(d, h, mi, s, ms);
  char buf[40];
  // Milliseconds are neither tested nor printed, so half a second past midnight shows as the date
  // alone.
  if (h == 0 && mi == 0 && s == 0)
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", day, m, y);
  else
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", day, m, y, h, mi, s);
  return buf;
}

int ExpandTwoDigitYear(int year) {
  return year < 50 ? 2000 + year : 1900 + year;
}

namespace {

// Reads a run of decimal digits at `pos`: answers how many there were (the value of at most
// nine of them goes to `value`).
size_t ReadDigits(const std::string& t, size_t& pos, int& value) {
  const size_t start = pos;
  value = 0;
  while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
    // Nine digits always fit an int. Longer runs are still counted, so callers refuse them by
    // their length and never use the cut value.
    if (pos - start < 9) value = value * 10 + (t[pos] - '0');
    ++pos;
  }
  return pos - start;
}

// Reads "digits separator" where the digits are one or two: false otherwise.
bool ReadPart(const std::string& t, size_t& pos, int& value, char separator) {
  const size_t n = ReadDigits(t, pos, value);
  // The bounds test must come before t[pos]. On failure `pos` has already moved past the digits,
  // so the callers give up at once.
  if (n < 1 || n > 2 || pos >= t.size() || t[pos] != separator) return false;
  ++pos;
  return true;
}

}  // namespace

bool TryStrToDateTime(const std::string& text, TDateTime& out) {
  const std::string t = Trim(text);
  size_t pos = 0;
  int a = 0, b = 0, c = 0;
  int year, month, day;
  // The length of the first digit run picks the form: four digits and "-" start with the year, one
  // or two and "." with the day.
  const size_t first = ReadDigits(t, pos, a);
  if (first == 4 && pos < t.size() && t[pos] == '-') {
    // yyyy-mm-dd
    ++pos;
    if (!ReadPart(t, pos, b, '-')) return false;
    const size_t n = ReadDigits(t, pos, c);
    if (n < 1 || n > 2) return false;
    year = a, month = b, day = c;
  } else if ((first == 1 || first == 2) && pos < t.size() && t[pos] == '.') {
    // dd.mm.yyyy or dd.mm.yy
    ++pos;
    if (!ReadPart(t, pos, b, '.')) return false;
    const size_t n = ReadDigits(t, pos, c);
    if (n == 4)
      year = c;
    else if (n == 2)
      year = ExpandTwoDigitYear(c);
    else
      return false;
    day = a, month = b;
  } else {
    return false;
  }
  int h = 0, mi = 0, s = 0;
  // The text is trimmed, so whatever follows the date has to be a time. "2024-03-05T10:00" fails
  // because "T" is not a blank.
  if (pos < t.size()) {
    // " hh:nn[:ss]" after a blank.
    if (static_cast<unsigned char>(t[pos]) > ' ') return false;
    while (pos < t.size() && static_cast<unsigned char>(t[pos]) <= ' ') ++pos;
    if (!ReadPart(t, pos, h, ':')) return false;
    size_t n = ReadDigits(t, pos, mi);
    if (n < 1 || n > 2) return false;
    if (pos < t.size()) {
      if (t[pos] != ':') return false;
      ++pos;
      n = ReadDigits(t, pos, s);
      if (n < 1 || n > 2 || pos != t.size()) return false;
    }
  }
  // Repeats the limits EncodeDateTime enforces, so an impossible date such as 30.02.2024 answers
  // false instead of throwing. Negative parts need no test for the time, as only digits are read.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month) || h > 23 || mi > 59 || s > 59)
    return false;
  // `out` is written only here, so a failed parse leaves the caller's value alone.
  out = EncodeDateTime(year, month, day, h, mi, s);
  return true;
}
