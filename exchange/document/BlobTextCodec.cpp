#include "exchange/document/BlobTextCodec.h"

#include <array>
#include <cstdint>

#include "platform/core/Exceptions.h"

namespace Ublobtextcodec {

namespace {

constexpr size_t kBlockSize = 2048;

//! The UTF-8 bytes of the character of each 7-bit code (one or two bytes).
struct TAlphabet {
  std::array<std::array<char, 2>, 128> bytes{};
  std::array<uint8_t, 128> length{};
  TAlphabet() {
    for (int code = 0; code < 128; ++code) {
      char32_t cp;
      if (code < 10)
        cp = U'0' + code;
      else if (code < 36)
        cp = U'A' + (code - 10);
      else if (code < 62)
        cp = U'a' + (code - 36);
      else if (code < 94)
        cp = U'А' + (code - 62);
      else if (code < 126)
        cp = U'а' + (code - 94);
      else
        cp = code == 126 ? U'_' : U'.';
      if (cp < 0x80) {
        bytes[code][0] = static_cast<char>(cp);
        length[code] = 1;
      } else {
        bytes[code][0] = static_cast<char>(0xC0 | (cp >> 6));
        bytes[code][1] = static_cast<char>(0x80 | (cp & 0x3F));
        length[code] = 2;
      }
    }
  }
};

const TAlphabet& Alphabet() {
  static const TAlphabet alphabet;
  return alphabet;
}

//! Encodes the bytes that `readAll` hands over, block by block, in two readings: the first counts
//! the bytes with and without the high bit, the second writes the text.
template <class ReadAll>
std::string Encode(ReadAll readAll) {
  uint64_t high = 0, low = 0;
  readAll([&](const unsigned char* block, size_t size) {
    for (size_t i = 0; i < size; ++i) (block[i] & 0x80 ? high : low)++;
  });
  if (high + low == 0) return "";
  const bool defaultHigh = high > low;
  const uint64_t expected = defaultHigh ? 1 + high + 2 * low : 2 * high + low;
  const TAlphabet& alphabet = Alphabet();
  std::string text;
  // Every character of the text takes at most two bytes of UTF-8.
  text.reserve(expected * 2);
  uint64_t written = 0;
  if (defaultHigh) {
    text += ':';
    ++written;
  }
  readAll([&](const unsigned char* block, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      const unsigned char byte = block[i];
      if (((byte & 0x80) != 0) != defaultHigh) {
        text += '!';
        ++written;
      }
      const unsigned code = byte & 0x7F;
      text.append(alphabet.bytes[code].data(), alphabet.length[code]);
      ++written;
    }
  });
  if (written != expected) throw EBaseException("Ошибка в расчетах размера");
  return text;
}

bool IsMark(char32_t c) {
  return c == U'!' || c == U' ';
}

//! The code of a character (127 for one outside the alphabet).
unsigned CodeOf(char32_t c) {
  if (c >= U'0' && c <= U'9') return c - U'0';
  if (c >= U'A' && c <= U'Z') return 10 + (c - U'A');
  if (c >= U'a' && c <= U'z') return 36 + (c - U'a');
  if (c >= U'А' && c <= U'Я') return 62 + (c - U'А');
  if (c >= U'а' && c <= U'я') return 94 + (c - U'а');
  if (c == U'_') return 126;
  return 127;
}

//! The UTF-8 character at `i`, moving `i` past it; malformed bytes read one at a time.
char32_t NextChar(std::string_view text, size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  if ((b0 & 0xE0) == 0xC0 && i + 1 < text.size() &&
      (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
    const char32_t c = ((b0 & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
    i += 2;
    return c;
  }
  // Longer sequences hold no character of the alphabet: skip their continuation bytes.
  ++i;
  while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  return 0xFFFD;
}

}  // namespace

std::string EncodeBytesToText(std::string_view bytes) {
  return Encode([&](auto&& visit) {
    for (size_t at = 0; at < bytes.size(); at += kBlockSize)
      visit(reinterpret_cast<const unsigned char*>(bytes.data()) + at,
            std::min(kBlockSize, bytes.size() - at));
  });
}

std::string EncodeStreamToText(const Ref<IStream>& stream) {
  if (!stream) return "";
  return Encode([&](auto&& visit) {
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    unsigned char block[kBlockSize];
    for (;;) {
      uint32_t read = 0;
      if (stream->Read(block, kBlockSize, &read) < 0 || read == 0) break;
      visit(block, read);
    }
  });
}

std::string DecodeTextToBytes(std::string_view text) {
  if (text.empty()) return "";
  const bool defaultHigh = text.front() == ':';
  const size_t start = defaultHigh ? 1 : 0;
  int64_t characters = 0, marks = 0;
  for (size_t i = start; i < text.size();) {
    ++characters;
    if (IsMark(NextChar(text, i))) ++marks;
  }
  const int64_t count = characters - marks;
  if (count <= 0) return "";
  std::string bytes;
  bytes.reserve(static_cast<size_t>(count));
  const unsigned char defaultBit = defaultHigh ? 0x80 : 0;
  for (size_t i = start; i < text.size();) {
    char32_t c = NextChar(text, i);
    unsigned char bit = defaultBit;
    if (IsMark(c)) {
      if (i >= text.size()) break;  // a final mark: nothing follows it
      c = NextChar(text, i);
      bit ^= 0x80;
    }
    bytes += static_cast<char>(bit | CodeOf(c));
  }
  return bytes;
}

Ref<IStream> DecodeTextToStream(std::string_view text) {
  std::string bytes = DecodeTextToBytes(text);
  if (bytes.empty()) return {};
  return Ref<IStream>(MakeRef<TMemoryStream>(std::move(bytes)));
}

}  // namespace Ublobtextcodec
