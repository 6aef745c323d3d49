// Base64 over OpenSSL's block codec: the one place that turns bytes into base64 text and back.
// Callers that need line breaks or a lenient reading build them on these two.
#pragma once

#include <string>
#include <string_view>

namespace Ubase64 {
//! The base64 text of bytes in one line, its last group padded with "=".
std::string EncodeBytes(std::string_view bytes);
//! The bytes of base64 text into `out`. Blanks, tabs and line breaks are skipped; the last group
//! may end in one or two "=" or lack them. False (and `out` empty) for any other character, an
//! "=" before the end or a group of a single character.
bool DecodeText(std::string_view text, std::string& out);
}  // namespace Ubase64
