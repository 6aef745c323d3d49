/*
 * Draws random 128-bit identifiers and writes them as text. Both text forms go through one
 * formatter, and new identifiers come straight from the kernel's random source.
 */
#include "platform/core/Guid.h"

#include <sys/random.h>
#include <cstdio>
#include <fstream>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace {
std::string Format(const TGUID& g, const char* pattern) {
  // The longest form is 38 characters plus the terminating zero, so 40 bytes hold either pattern.
  char buf[40];
  std::snprintf(buf, sizeof buf, pattern, g.D1, g.D2, g.D3, g.D4[0], g.D4[1], g.D4[2], g.D4[3],
                g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
  return buf;
}
}  // namespace

std::string TGUID::ToString() const {
  return Format(*this, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}");
}

std::string TGUID::ToLowerString() const {
  return Format(*this, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x");
}

TGUID TGUID::Create() {
  uint8_t bytes[16];
  size_t got = 0;
  // getrandom may be interrupted or deliver fewer bytes than asked, so the loop continues behind
  // what has already arrived.
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "CreateGuidString");
    }
    got += static_cast<size_t>(n);
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  TGUID g;
  // High byte first, so the text shows the bytes in drawn order on any processor.
  g.D1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
         bytes[3];
  g.D2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  g.D3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.D4[i] = bytes[8 + i];
  return g;
}

std::string CreateGuidString() {
  return TGUID::Create().ToLowerString();
}
