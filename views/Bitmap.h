// Pictures kept as device-independent bitmaps (the raw values of picture collections in the
// settings registry), read into RGBA pictures without any UI library, and written out as PNG for
// the consumers that draw them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Exceptions.h"

namespace Ubitmap {

//! The bytes are not a bitmap this reader takes (its text says why).
class EBitmapError : public EBaseException {
 public:
  using EBaseException::EBaseException;
  QUILLON_EXCEPTION_CLASS_NAME(EBitmapError)
};

//! The largest width or height a picture may have: pictures are small icons, and a size from
//! stored data must not make the reader allocate without bound.
inline constexpr int kMaxPictureSide = 4096;

//! A picture: rows from the top, four bytes (red, green, blue, alpha) per pixel.
struct TPicture {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Pixels;
  //! The four bytes of a pixel.
  const uint8_t* At(int x, int y) const {
    return &Pixels[(static_cast<size_t>(y) * Width + x) * 4];
  }
  uint8_t* At(int x, int y) { return &Pixels[(static_cast<size_t>(y) * Width + x) * 4]; }
};

//! Reads a bitmap file (1, 4, 8, 24 or 32 bits per pixel, uncompressed or, for 32 bits, with
//! bit-field masks; rows bottom-up or top-down; the core and the later info headers). The colour
//! of the bottom-left pixel is transparent, as a masked bitmap's is. Every size and offset of the
//! headers is checked against the data: raises EBitmapError instead of reading past it.
TPicture DecodeBitmap(const std::string& bytes);

//! The picture cut or padded (transparent) to the size, its top-left corner kept, never scaled.
//! Raises EBitmapError for a size outside 1..kMaxPictureSide.
TPicture FitPicture(const TPicture& picture, int width, int height);

//! The picture as PNG bytes (8-bit RGBA).
std::string EncodePng(const TPicture& picture);

//! A bitmap file of the picture (24 bits, bottom-up): what the settings registry stores.
std::string EncodeBitmap(const TPicture& picture);

}  // namespace Ubitmap
