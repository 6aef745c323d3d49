// Fuzz target of the bitmap reader: picture values of the settings registry are outside data.
// Every input either gives a picture of the sizes it claims or raises EBitmapError; a picture
// read is written out as PNG and fitted to an icon without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "views/Bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    const Ubitmap::TPicture picture = Ubitmap::DecodeBitmap(bytes);
    if (picture.Width <= 0 || picture.Height <= 0 ||
        picture.Pixels.size() != static_cast<size_t>(picture.Width) * picture.Height * 4)
      std::abort();
    const Ubitmap::TPicture icon = Ubitmap::FitPicture(picture, 16, 16);
    if (Ubitmap::EncodePng(icon).size() < 16 * 16 * 4) std::abort();
  } catch (const Ubitmap::EBitmapError&) {
  }
  return 0;
}
