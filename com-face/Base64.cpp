#include "com-face/Base64.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/core/Exceptions.h"

void TStringByteStream::SetSize(int64_t size) {
  bytes_.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
}

int32_t TStringByteStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || position_ >= bytes_.size()) return 0;
  const size_t n = std::min(static_cast<size_t>(count), bytes_.size() - position_);
  std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  return static_cast<int32_t>(n);
}

int32_t TStringByteStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const size_t end = position_ + static_cast<size_t>(count);
  if (end > bytes_.size()) bytes_.resize(end);
  std::memcpy(bytes_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t TStringByteStream::Seek(int64_t offset, int origin) {
  const int64_t base = origin == 1   ? static_cast<int64_t>(position_)
                       : origin == 2 ? static_cast<int64_t>(bytes_.size())
                                     : 0;
  position_ = static_cast<size_t>(std::max<int64_t>(base + offset, 0));
  return static_cast<int64_t>(position_);
}

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int32_t kBlock = 510;  // bytes read at a time: 170 groups of three
constexpr int kLine = 76;        // characters per line (a multiple of 4)

//! The value of a character of the alphabet, 64 for "=", -1 for anything else.
constexpr std::array<int8_t, 256> MakeValues() {
  std::array<int8_t, 256> values{};
  for (size_t i = 0; i < values.size(); ++i) values[i] = -1;
  for (int i = 0; i < 64; ++i)
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  values['='] = 64;
  return values;
}

//! Appends the base64 text of `size` bytes to `out`, continuing a line that already holds
//! `column` characters: a CR LF after every 76 characters. Lines of 76 characters hold whole
//! groups of four, so a break falls only between groups.
void AppendEncoded(const unsigned char* data, size_t size, std::string& out, int& column) {
  const size_t groups = (size + 2) / 3;
  out.reserve(out.size() + groups * 4 + (groups * 4 / kLine + 1) * 2);
  size_t i = 0;
  char quad[4];
  auto put = [&] {
    out.append(quad, 4);
    column += 4;
    if (column == kLine) {
      out.append("\r\n", 2);
      column = 0;
    }
  };
  for (; i + 3 <= size; i += 3) {
    const uint32_t v = static_cast<uint32_t>(data[i]) << 16 |
                       static_cast<uint32_t>(data[i + 1]) << 8 | data[i + 2];
    quad[0] = kAlphabet[v >> 18];
    quad[1] = kAlphabet[(v >> 12) & 63];
    quad[2] = kAlphabet[(v >> 6) & 63];
    quad[3] = kAlphabet[v & 63];
    put();
  }
  if (i < size) {
    const bool two = i + 1 < size;
    const uint32_t v =
        static_cast<uint32_t>(data[i]) << 16 | (two ? static_cast<uint32_t>(data[i + 1]) << 8 : 0);
    quad[0] = kAlphabet[v >> 18];
    quad[1] = kAlphabet[(v >> 12) & 63];
    quad[2] = two ? kAlphabet[(v >> 6) & 63] : '=';
    quad[3] = '=';
    put();
  }
}

//! Fills `buffer` with up to `count` bytes, reading until the source ends.
int32_t ReadFull(TByteStream& source, char* buffer, int32_t count) {
  int32_t total = 0;
  while (total < count) {
    const int32_t n = source.Read(buffer + total, count - total);
    if (n <= 0) break;
    total += n;
  }
  return total;
}

void WriteAll(TByteStream& target, const char* data, size_t size) {
  if (size == 0) return;
  if (target.Write(data, static_cast<int32_t>(size)) != static_cast<int32_t>(size))
    throw EBaseException("Base64: не удалось записать данные в поток");
}

}  // namespace

namespace Ubase64 {

void EncodeStream(TByteStream& source, TByteStream& target) {
  char block[kBlock];
  std::string out;
  int column = 0;
  for (;;) {
    const int32_t n = ReadFull(source, block, kBlock);
    if (n <= 0) break;
    out.clear();
    AppendEncoded(reinterpret_cast<const unsigned char*>(block), static_cast<size_t>(n), out,
                  column);
    WriteAll(target, out.data(), out.size());
    if (n < kBlock) break;
  }
}

void DecodeStream(TByteStream& source, TByteStream& target) {
  static constexpr std::array<int8_t, 256> values = MakeValues();
  char block[4096];
  std::string out;
  int group[4];
  int count = 0;  // characters of the current group
  auto flush = [&](int used) {
    // `used` characters of the group carry data (the rest were "=" or missing).
    const uint32_t v = static_cast<uint32_t>(group[0]) << 18 |
                       static_cast<uint32_t>(group[1]) << 12 |
                       static_cast<uint32_t>(group[2]) << 6 | static_cast<uint32_t>(group[3]);
    if (used >= 2) out += static_cast<char>(v >> 16);
    if (used >= 3) out += static_cast<char>((v >> 8) & 255);
    if (used >= 4) out += static_cast<char>(v & 255);
  };
  for (;;) {
    const int32_t n = source.Read(block, sizeof block);
    if (n <= 0) break;
    out.clear();
    for (int32_t i = 0; i < n; ++i) {
      const int value = values[static_cast<unsigned char>(block[i])];
      if (value < 0) continue;
      group[count++] = value;
      if (count < 4) continue;
      // A group ending in "=" holds fewer bytes; an "=" earlier in it ends its data there.
      int used = 0;
      while (used < 4 && group[used] != 64) ++used;
      for (int k = used; k < 4; ++k) group[k] = 0;
      flush(used);
      count = 0;
    }
    WriteAll(target, out.data(), out.size());
  }
  if (count >= 2) {
    out.clear();
    int used = 0;
    while (used < count && group[used] != 64) ++used;
    for (int k = used; k < 4; ++k) group[k] = 0;
    flush(used);
    WriteAll(target, out.data(), out.size());
  }
}

std::string Encode(std::string_view bytes) {
  // The text the stream encoder writes, made in one piece: its blocks of 510 bytes hold whole
  // groups of three, so block boundaries leave no trace in the text.
  std::string out;
  int column = 0;
  AppendEncoded(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out, column);
  return out;
}

std::string Decode(std::string_view text) {
  TStringByteStream source{std::string(text)}, target;
  DecodeStream(source, target);
  return target.Bytes();
}

}  // namespace Ubase64
