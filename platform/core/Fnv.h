// FNV-1a: a small hash that is the same on every run and platform, for names and keys made from
// texts (aliases of long formulas, guard-row keys, hashes of folded names).
#pragma once

#include <cstdint>
#include <string_view>

template <typename Word, Word Basis, Word Prime>
class TFnv1a {
 public:
  constexpr TFnv1a() = default;
  //! A hash that starts from another basis (keys already stored with it keep their values).
  explicit constexpr TFnv1a(Word basis) : value_(basis) {}

  //! Mixes in one unit (a byte, or a whole character code).
  constexpr TFnv1a& Add(Word unit) {
    value_ = (value_ ^ unit) * Prime;
    return *this;
  }
  //! Mixes in every byte of a text.
  constexpr TFnv1a& AddBytes(std::string_view bytes) {
    for (unsigned char c : bytes) Add(c);
    return *this;
  }
  constexpr Word Value() const { return value_; }

 private:
  Word value_ = Basis;
};

using TFnv1a32 = TFnv1a<uint32_t, 2166136261u, 16777619u>;
using TFnv1a64 = TFnv1a<uint64_t, 14695981039346656037ull, 1099511628211ull>;
