/*
 * Orders two number texts by parsing each to a double, so "1.5" and "1.50" compare equal, and
 * copies an INN through unchanged.
 */
#include "platform/dataset/NumberText.h"

#include "platform/core/Variant.h"

namespace NumberText {

int CompareNumberStr(std::string_view A, std::string_view B) {
  double a, b;
  if (!TryStrToFloat(std::string(A), a) || !TryStrToFloat(std::string(B), b)) return kNotNumbers;
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace NumberText

namespace Formatfields {

std::string FormatINN(std::string_view Text) {
  return std::string(Text);
}

}  // namespace Formatfields
