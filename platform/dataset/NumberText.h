// Number text of the framework that the data set's callers use beside the display formats.
#pragma once

#include <string>
#include <string_view>

namespace NumberText {

//! The answer of CompareNumberStr when a text is not a number.
constexpr int kNotNumbers = -999;
//! Order of two number texts (comma or point): -1, 0, 1; kNotNumbers when either text is not a
//! number.
int CompareNumberStr(std::string_view A, std::string_view B);

}  // namespace NumberText

namespace Formatfields {

//! Display text of a taxpayer number: the digits as they stand (no grouping).
std::string FormatINN(std::string_view Text);

}  // namespace Formatfields
