// Values of the expression engine: how a value reads as a number, a text, a truth, and how
// two values compare.
//
// Typing rules, written once here:
//   null      in comparisons, arithmetic, like/in/between a null reads as the typed empty value
//             of its operand ("" for text operands, 0 otherwise); `is null` sees the real null.
//   compare   number with number numerically; text with text by folded code points (exact when
//             the context is case-sensitive); number with text: the text converts to a number
//             (an empty text compares as text with the number's text), a text that does not
//             convert raises the conversion error.
//   +         concatenates when either side is text, adds otherwise.
//   div : mod ^   integer quotient and remainder (truncating); with a text on the left: the text
//             without its last N characters / its last N characters.
//   & |       bitwise on 64-bit integers.
//   truth     a number is true when non-zero, a text when it reads as a non-zero number or
//             "true"; null is false. Comparisons and logic give 1 or 0.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/Variant.h"
#include "platform/dataset/Expr.h"

namespace Parsers {

//! The text of a number as the engine writes it.
std::string NumberText(double n);
//! A text read as a number; raises EVariantConversion when it is none.
double TextToNumber(std::string_view t);
//! A value read as a number (null → 0); raises EVariantConversion for a text that is none.
double ToNumber(const TValue& v);
//! Text of a value (null → ""); a number's text is written into tmp.
std::string_view ToText(const TValue& v, std::string& tmp);
//! Truth of a text: a non-zero number, "true" or "да".
bool TextTruth(std::string_view t);
//! Truth of a value; null is false.
bool ValueTruth(const TValue& v);
//! Compares two evaluated values by the typing rules above: <0, 0 or >0.
int CompareValues(const TValue& a, const TValue& b, bool caseSensitive);
//! A value as a Variant (null → Variant::Null()).
Variant ToVariant(const TValue& v);
//! A value as the result of an evaluation.
void ToResult(const TValue& v, TExprResult& r);

// A value that does not convert where the expression needs a number: the error names the
// expression and the position of the operation (or literal) that needed it.
[[noreturn]] void ConversionFailure(const std::string* text, int pos, const EVariantConversion& e,
                                    std::string token = {});

}  // namespace Parsers
