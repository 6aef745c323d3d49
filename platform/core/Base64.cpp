#include "platform/core/Base64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace {

// Pieces handed to OpenSSL at a time: whole groups (3 bytes, 4 characters), far below INT_MAX.
constexpr size_t kEncodeChunk = 3 << 16;
constexpr size_t kDecodeChunk = 4 << 16;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool InAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

}  // namespace

namespace Ubase64 {

std::string EncodeBytes(std::string_view bytes) {
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');  // EVP_EncodeBlock ends with a NUL
  size_t written = 0;
  for (size_t at = 0; at < bytes.size(); at += kEncodeChunk) {
    const size_t size = std::min(kEncodeChunk, bytes.size() - at);
    written += static_cast<size_t>(EVP_EncodeBlock(
        reinterpret_cast<unsigned char*>(out.data() + written),
        reinterpret_cast<const unsigned char*>(bytes.data() + at), static_cast<int>(size)));
  }
  out.resize(written);
  return out;
}

bool DecodeText(std::string_view text, std::string& out) {
  out.clear();
  std::string data;
  data.reserve(text.size());
  size_t padding = 0;
  for (char c : text) {
    if (IsBlank(c)) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    if (padding > 0 || !InAlphabet(c)) return false;
    data += c;
  }
  const size_t tail = data.size() % 4;
  // Padding only completes the last group; a lone character holds no whole byte.
  if (tail == 1 || padding > 2 || (padding > 0 && tail + padding != 4)) return false;
  const size_t bytes = data.size() / 4 * 3 + (tail == 0 ? 0 : tail - 1);
  // OpenSSL decodes whole groups only: the short group is filled with zero bits and cut after.
  if (tail != 0) data.append(4 - tail, 'A');
  out.resize(data.size() / 4 * 3);
  size_t written = 0;
  for (size_t at = 0; at < data.size(); at += kDecodeChunk) {
    const size_t size = std::min(kDecodeChunk, data.size() - at);
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                  reinterpret_cast<const unsigned char*>(data.data() + at),
                                  static_cast<int>(size));
    if (n < 0) {
      out.clear();
      return false;
    }
    written += static_cast<size_t>(n);
  }
  out.resize(bytes);
  return true;
}

}  // namespace Ubase64
