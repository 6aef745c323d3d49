// Interface and class identifiers in the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

//! A 128-bit identifier with the field layout of a COM GUID.
struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  std::array<uint8_t, 8> D4{};

  //! Parses the registry form, with or without braces; raises on malformed text.
  static constexpr TGUID Parse(std::string_view text) {
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
        text[23] != '-')
      throw std::invalid_argument("malformed GUID text");
    TGUID g;
    g.D1 = static_cast<uint32_t>(Hex(text, 0, 8));
    g.D2 = static_cast<uint16_t>(Hex(text, 9, 4));
    g.D3 = static_cast<uint16_t>(Hex(text, 14, 4));
    g.D4[0] = static_cast<uint8_t>(Hex(text, 19, 2));
    g.D4[1] = static_cast<uint8_t>(Hex(text, 21, 2));
    for (int i = 0; i < 6; ++i) g.D4[2 + i] = static_cast<uint8_t>(Hex(text, 24 + 2 * i, 2));
    return g;
  }

  //! "{" + upper-case registry form + "}".
  std::string ToString() const;
  //! Lower-case registry form without braces (36 characters).
  std::string ToLowerString() const;
  //! A new random (version 4) identifier from the OS random source.
  static TGUID Create();

  bool IsNull() const { return *this == TGUID{}; }
  friend constexpr bool operator==(const TGUID&, const TGUID&) = default;
  friend constexpr auto operator<=>(const TGUID&, const TGUID&) = default;

 private:
  static constexpr uint64_t Hex(std::string_view s, size_t pos, size_t len) {
    uint64_t v = 0;
    for (size_t i = pos; i < pos + len; ++i) {
      char c = s[i];
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : -1;
      if (d < 0) throw std::invalid_argument("malformed GUID text");
      v = v * 16 + static_cast<uint64_t>(d);
    }
    return v;
  }
};

//! Creates a GUID text: registry form without braces, lower case (the system's record UUIDs).
std::string CreateGuidString();
