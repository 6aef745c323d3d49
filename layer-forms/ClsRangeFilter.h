// A partly typed classifier code (mask literals kept, unfilled positions blank) as a filter text:
// every run of typed characters becomes a range condition on the remainder of the code.
#pragma once

#include <cstdint>
#include <string>

namespace Uclsrangefilter {
//! The filter of a typed classifier code over FieldName ("" without a significant character;
//! "true" per group for a type other than 6 and 22). Raises "Неверное значение классификатора".
std::string ClsRangeFilter(const std::string& Text, const std::string& Mask,
                           const std::string& FieldName, int FieldType);
//! From the first digit on, the number of digits and blanks.
int CountClsDigits(const std::string& Text);
//! From the first significant character on (a digit, "A" to "z" or a letter beyond ASCII), the
//! number of significant characters and blanks.
int CountClsChars(const std::string& Text);
//! The value of the digits, "." skipped, any other character a 0 digit.
int64_t ClsLowValue(const std::string& Text);
//! The low value plus 9 in every blank position counted from the right end.
int64_t ClsHighValue(const std::string& Text);
}  // namespace Uclsrangefilter
