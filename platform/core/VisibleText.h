// Texts from outside (file names, stored names) as they may be written to a terminal. Defined
// with the other text helpers (Text.cpp).
#pragma once

#include <string>
#include <string_view>

namespace Text {
//! The text as it may be written to a terminal: control characters (C0, DEL, C1, the line and
//! paragraph separators) and bytes that are not UTF-8 become visible escapes ("\\n", "\\t",
//! "\\r", "\\x1b", "\\u2028"); every other character stays as it is.
std::string VisibleText(std::string_view s);
}  // namespace Text
