#include "layer-model/MoneyRounding.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace Umoney {

namespace {

// Beyond this size an amount has no kopecks a double can tell apart; the plain extended-precision
// rule applies there.
constexpr double kDecimalLimit = 1e13;

// The rule on extended precision: A = X × 100, its fraction F; away from zero when F > 0.5 or F
// lies within 1e-8 of 0.5.
double RoundExtended(double X) {
  const long double a = static_cast<long double>(X) * 100.0L;
  const long double f = std::fabs(a - std::trunc(a));
  long double c = std::trunc(a);
  if (f > 0.5L || std::fabs(f - 0.5L) < 1e-8L) c += a > 0 ? 1 : -1;
  return static_cast<double>(c / 100.0L);
}

}  // namespace

double RoundMoney(double X) {
  if (!std::isfinite(X) || X == 0) return X;
  if (std::fabs(X) >= kDecimalLimit) return RoundExtended(X);
  // The shortest text that reads back as X: the decimal the user typed or the nearest one to a
  // computed amount. Its digits, scaled by 100, give the kopecks and their exact fraction.
  char buf[64];
  auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, std::fabs(X), std::chars_format::scientific);
  if (ec != std::errc()) return RoundExtended(X);
  const std::string text(buf, end);
  const size_t e = text.find('e');
  std::string digits = text.substr(0, e);
  if (digits.size() > 1) digits.erase(1, 1);  // drop the decimal point of "d.ddd"
  const int exponent = std::stoi(text.substr(e + 1));
  // |X| × 100 = digits × 10^scale.
  const int scale = exponent - static_cast<int>(digits.size() - 1) + 2;
  std::string integerPart, fraction;
  if (scale >= 0) {
    integerPart = digits + std::string(static_cast<size_t>(scale), '0');
  } else {
    const int intLen = static_cast<int>(digits.size()) + scale;
    if (intLen > 0) {
      integerPart = digits.substr(0, static_cast<size_t>(intLen));
      fraction = digits.substr(static_cast<size_t>(intLen));
    } else {
      fraction = std::string(static_cast<size_t>(-intLen), '0') + digits;
    }
  }
  int64_t kopecks = 0;
  for (char d : integerPart) kopecks = kopecks * 10 + (d - '0');
  // Away from zero when F > 0.5 or |F - 0.5| < 1e-8, that is F > 0.49999999 exactly.
  std::string threshold = "49999999";
  if (fraction.size() < threshold.size()) fraction.append(threshold.size() - fraction.size(), '0');
  threshold.append(fraction.size() - threshold.size(), '0');
  if (fraction > threshold) ++kopecks;
  if (kopecks == 0) return 0.0;
  const double rounded = static_cast<double>(kopecks) / 100.0;
  return X < 0 ? -rounded : rounded;
}

bool IsZeroMoney(double X) {
  return std::fabs(X) < 0.005;
}

}  // namespace Umoney
