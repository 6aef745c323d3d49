// The text form of blob values in exchange documents: every byte's seven low bits as one
// character of a 128-character alphabet (digits, Latin letters, Cyrillic letters А–Я and а–я
// without Ё, "_" and "."), one default high bit for the whole value (":" first when it is 1) and
// "!" before each byte whose high bit differs from it. An encoding, not a cipher. Texts in memory
// are UTF-8; a file holds the Cyrillic letters as Windows-1251 bytes 192–255.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/Stream.h"

namespace Ublobtextcodec {
//! The text of the stream's bytes, read from its start twice in blocks of 2048 bytes (nil: "").
//! Raises "Ошибка в расчетах размера" when the stream changed between the two readings.
std::string EncodeStreamToText(const Ref<IStream>& stream);
//! A new memory stream (at its start) of the text's bytes; nil when the text holds none.
Ref<IStream> DecodeTextToStream(std::string_view text);
//! The text of `bytes`.
std::string EncodeBytesToText(std::string_view bytes);
//! The bytes of a text. A blank counts as a mark like "!", characters outside the alphabet read
//! as code 127, and a mark at the very end ends the bytes: nothing past the text is read.
std::string DecodeTextToBytes(std::string_view text);
}  // namespace Ublobtextcodec
