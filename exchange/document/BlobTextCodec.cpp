#include "exchange/document/BlobTextCodec.h"

#include <array>
#include <cstdint>

#include "platform/core/Exceptions.h"

namespace Ublobtextcodec {

namespace {

constexpr size_t kBlockSize = 2048;

//! The UTF-8 bytes of the character of each 7-bit code (one or two bytes), and back: the code of
//! a one-byte character by its byte and of a two-byte character by its two bytes (127 for any
//! character outside the alphabet).
struct TAlphabet {
  std::array<std::array<char, 2>, 128> bytes{};
  std::array<uint8_t, 128> length{};
  std::array<uint8_t, 65536> code{};
  TAlphabet() {
    code.fill(127);
    for (int c = 0; c < 128; ++c) {
      char32_t cp;
      if (c < 10)
        cp = U'0' + c;
      else if (c < 36)
        cp = U'A' + (c - 10);
      else if (c < 62)
        cp = U'a' + (c - 36);
      else if (c < 94)
        cp = U'А' + (c - 62);
      else if (c < 126)
        cp = U'а' + (c - 94);
      else
        cp = c == 126 ? U'_' : U'.';
      if (cp < 0x80) {
        bytes[c][0] = static_cast<char>(cp);
        length[c] = 1;
        code[cp] = static_cast<uint8_t>(c);
      } else {
        bytes[c][0] = static_cast<char>(0xC0 | (cp >> 6));
        bytes[c][1] = static_cast<char>(0x80 | (cp & 0x3F));
        length[c] = 2;
        code[(static_cast<uint8_t>(bytes[c][0]) << 8) | static_cast<uint8_t>(bytes[c][1])] =
            static_cast<uint8_t>(c);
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
  // Every character of the text takes at most two bytes of UTF-8: the text is sized once for the
  // worst case, with room for one block more (three bytes a byte at most), and cut to what was
  // written. A stream that grew fills that room at most once before it is caught.
  std::string text(expected * 2 + 3 * kBlockSize, '\0');
  char* out = text.data();
  char* const end = out + expected * 2;
  if (defaultHigh) *out++ = ':';
  const unsigned char markedBit = defaultHigh ? 0 : 0x80;
  uint64_t written = defaultHigh ? 1 : 0;  // characters: the prefix, every byte, every mark
  bool overflow = false;
  readAll([&](const unsigned char* block, size_t size) {
    written += size;
    if (overflow || out > end || size > kBlockSize) {
      overflow = true;  // more bytes than counted: the stream changed
      return;
    }
    for (size_t i = 0; i < size; ++i) {
      const unsigned char byte = block[i];
      if ((byte & 0x80) == markedBit) {
        *out++ = '!';
        ++written;
      }
      const unsigned code = byte & 0x7F;
      out[0] = alphabet.bytes[code][0];
      out[1] = alphabet.bytes[code][1];
      out += alphabet.length[code];
    }
  });
  if (overflow || written != expected) throw EBaseException("Ошибка в расчетах размера");
  text.resize(static_cast<size_t>(out - text.data()));
  return text;
}

bool IsMarkByte(char c) {
  return c == '!' || c == ' ';
}

bool IsContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

//! The code of the character at `i`, moving `i` past it. A broken or longer UTF-8 sequence holds
//! no character of the alphabet: it reads as 127 and is skipped whole.
unsigned NextCode(std::string_view text, size_t& i, const TAlphabet& alphabet) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) {
    ++i;
    return alphabet.code[lead];
  }
  if ((lead & 0xE0) == 0xC0 && i + 1 < text.size() && IsContinuation(text[i + 1])) {
    const unsigned code = alphabet.code[(lead << 8) | static_cast<unsigned char>(text[i + 1])];
    i += 2;
    return code;
  }
  ++i;
  while (i < text.size() && IsContinuation(text[i])) ++i;
  return 127;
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
  // Characters counted by their first bytes; marks are one-byte characters.
  int64_t characters = 0, marks = 0;
  for (size_t i = start; i < text.size(); ++i) {
    characters += !IsContinuation(text[i]);
    marks += IsMarkByte(text[i]);
  }
  const int64_t count = characters - marks;
  if (count <= 0) return "";
  const TAlphabet& alphabet = Alphabet();
  std::string bytes;
  bytes.reserve(static_cast<size_t>(count));
  const unsigned char defaultBit = defaultHigh ? 0x80 : 0;
  for (size_t i = start; i < text.size();) {
    unsigned char bit = defaultBit;
    if (IsMarkByte(text[i])) {
      if (++i >= text.size()) break;  // a final mark: nothing follows it
      bit ^= 0x80;
    }
    bytes += static_cast<char>(bit | NextCode(text, i, alphabet));
  }
  return bytes;
}

Ref<IStream> DecodeTextToStream(std::string_view text) {
  std::string bytes = DecodeTextToBytes(text);
  if (bytes.empty()) return {};
  return Ref<IStream>(MakeRef<TMemoryStream>(std::move(bytes)));
}

}  // namespace Ublobtextcodec
