/*
 * Decodes BMP bytes into an RGBA picture, crops or pads such a picture, and writes it out as PNG
 * or 24-bit BMP. TPicture is the common form between the steps: four bytes per pixel, top row
 * first, whatever the row order in the file. Decoding checks the headers, sizes and data range
 * before allocating pixels, then converts each pixel and finally settles transparency. Reads go
 * through TReader, which raises EBitmapError instead of passing the end of the data.
 */
#include "views/Bitmap.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace Ubitmap {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitFields = 3;

[[noreturn]] void Fail(const std::string& why) {
  throw EBitmapError("Ubitmap", why, "DecodeBitmap");
}

//! Little-endian reads that refuse to leave the data.
class TReader {
 public:
  // Keeps only a reference, so the string must outlive the reader.
  explicit TReader(const std::string& bytes) : bytes_(bytes) {}
  uint32_t U32(size_t at) const {
    Need(at, 4);
    return static_cast<uint32_t>(Byte(at)) | static_cast<uint32_t>(Byte(at + 1)) << 8 |
           static_cast<uint32_t>(Byte(at + 2)) << 16 | static_cast<uint32_t>(Byte(at + 3)) << 24;
  }
  int32_t I32(size_t at) const { return static_cast<int32_t>(U32(at)); }
  uint16_t U16(size_t at) const {
    Need(at, 2);
    return static_cast<uint16_t>(Byte(at) | Byte(at + 1) << 8);
  }
  uint8_t Byte(size_t at) const {
    if (at >= bytes_.size()) Fail("данные картинки кончились раньше времени");
    return static_cast<uint8_t>(bytes_[at]);
  }
  //! Raises unless `count` bytes from `at` lie inside the data.
  void Need(size_t at, size_t count) const {
    // Comparing with the remaining length avoids the overflow that `at + count` could have. With
    // 10 bytes, `at` 8 and `count` 4, the remainder is 2 and the read is refused.
    if (at > bytes_.size() || count > bytes_.size() - at)
      Fail("данные картинки кончились раньше времени");
  }

 private:
  const std::string& bytes_;
};

//! The shift and width of a channel mask (width 0 for an empty mask).
struct TChannel {
  int Shift = 0;
  int Bits = 0;
  // Scales the channel's value to 0..255, rounding down: in a 5-bit channel 31 gives 255 and 16
  // gives 131. An empty mask gives 0, which also avoids dividing by zero.
  uint8_t Of(uint32_t pixel, uint32_t mask) const {
    if (Bits == 0) return 0;
    const uint32_t value = (pixel & mask) >> Shift;
    const uint32_t top = (uint64_t{1} << Bits) - 1;
    return static_cast<uint8_t>(value * 255 / top);
  }
};
// Counts the zero bits below the mask, then its run of ones: 0x00FF0000 gives shift 16 and width
// 8. Anything left after the run means a gap, as in 0x00F0F000, and is refused.
TChannel ChannelOf(uint32_t mask) {
  TChannel channel;
  // A zero mask must return here, as the loop below would never meet a set bit.
  if (mask == 0) return channel;
  while (!(mask & 1)) {
    mask >>= 1;
    ++channel.Shift;
  }
  while (mask & 1) {
    mask >>= 1;
    ++channel.Bits;
  }
  if (mask != 0) Fail("маска канала цвета не сплошная");
  return channel;
}

void PutU32BE(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}
void PutU32LE(std::string& out, uint32_t value) {
  for (int shift = 0; shift <= 24; shift += 8) out.push_back(static_cast<char>(value >> shift));
}
void PutU16LE(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

// The length field counts the data alone, while the checksum covers the type and the data. `type`
// must have four characters.
void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutU32BE(out, static_cast<uint32_t>(data.size()));
  std::string body(type, 4);
  body += data;
  out += body;
  PutU32BE(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                            static_cast<uInt>(body.size()))));
}

}  // namespace

TPicture DecodeBitmap(const std::string& bytes) {
  TReader in(bytes);
  if (bytes.size() < kFileHeaderSize || bytes[0] != 'B' || bytes[1] != 'M')
    Fail("нет заголовка файла картинки");
  const uint32_t offBits = in.U32(10);
  const uint32_t headerSize = in.U32(kFileHeaderSize);
  int64_t width = 0;
  int64_t height = 0;
  uint16_t bitCount = 0;
  uint32_t compression = kBiRgb;
  uint32_t colorsUsed = 0;
  size_t paletteEntrySize = 4;
  // The short header has unsigned 16-bit sides and three-byte palette entries. Its pictures keep
  // the defaults set above: uncompressed, with a full palette.
  if (headerSize == kCoreHeaderSize) {
    width = in.U16(kFileHeaderSize + 4);
    height = in.U16(kFileHeaderSize + 6);
    bitCount = in.U16(kFileHeaderSize + 10);
    paletteEntrySize = 3;
  } else if (headerSize >= kInfoHeaderSize) {
    width = in.I32(kFileHeaderSize + 4);
    height = in.I32(kFileHeaderSize + 8);
    bitCount = in.U16(kFileHeaderSize + 14);
    compression = in.U32(kFileHeaderSize + 16);
    colorsUsed = in.U32(kFileHeaderSize + 32);
  } else {
    Fail("неизвестный заголовок картинки");
  }
  // The declared header size comes from the data, so the whole header must be present before
  // offsets are derived from it.
  in.Need(kFileHeaderSize, headerSize);
  // A negative height marks rows stored from the top down. The 64-bit type lets even the lowest
  // 32-bit value be negated.
  const bool topDown = height < 0;
  if (topDown) height = -height;
  // Runs before any size arithmetic, so the stride and the pixel buffer are computed from bounded
  // sides only.
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide)
    Fail("размер картинки вне допустимого");
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32)
    Fail("глубина цвета не поддерживается");
  if (compression != kBiRgb && !(compression == kBiBitFields && bitCount == 32))
    Fail("сжатие картинки не поддерживается");

  // Colour masks of 32-bit pictures: the default layout, or the bit fields.
  uint32_t masks[4] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0};
  size_t afterHeader = kFileHeaderSize + headerSize;
  if (compression == kBiBitFields) {
    // Later headers hold the masks; the 40-byte header is followed by them.
    const size_t at = headerSize >= 52 ? kFileHeaderSize + kInfoHeaderSize : afterHeader;
    // Both header forms put the masks right after the first 40 header bytes; the order is red,
    // green, blue.
    for (int i = 0; i < 3; ++i) masks[i] = in.U32(at + 4 * i);
    masks[3] = headerSize >= 56 ? in.U32(kFileHeaderSize + 52) : 0;
    if (headerSize < 52) afterHeader += 12;
  }
  TChannel channels[4];
  // The default alpha mask is empty, so uncompressed 32-bit pictures read as alpha 0 and are made
  // opaque after the pixel loop.
  for (int i = 0; i < 4; ++i) channels[i] = ChannelOf(masks[i]);

  std::vector<std::array<uint8_t, 3>> palette;
  if (bitCount <= 8) {
    const uint32_t most = 1u << bitCount;
    // Zero means a full palette, and larger counts are cut to it: an 8-bit picture claiming 300
    // colours gets 256, while a 4-bit one claiming 10 keeps 10.
    const uint32_t count = colorsUsed == 0 || colorsUsed > most ? most : colorsUsed;
    in.Need(afterHeader, static_cast<size_t>(count) * paletteEntrySize);
    for (uint32_t i = 0; i < count; ++i) {
      const size_t at = afterHeader + i * paletteEntrySize;
      // The file stores blue, green, red; the palette keeps red, green, blue.
      palette.push_back({in.Byte(at + 2), in.Byte(at + 1), in.Byte(at)});
    }
  }

  // Rows are padded to a multiple of four bytes: 3 pixels of 24 bits are 72 bits, and (72 + 31) /
  // 32 * 4 gives 12 bytes.
  const size_t stride = ((static_cast<size_t>(width) * bitCount + 31) / 32) * 4;
  // Checks the whole pixel range at once, so short data fails before the picture is allocated.
  in.Need(offBits, stride * static_cast<size_t>(height));

  TPicture picture;
  picture.Width = static_cast<int>(width);
  picture.Height = static_cast<int>(height);
  picture.Pixels.assign(static_cast<size_t>(width) * height * 4, 0);
  bool anyAlpha = false;
  for (int y = 0; y < picture.Height; ++y) {
    // Bottom-up files hold the last row first: with height 10, row 0 of the picture is file row 9.
    const int fileRow = topDown ? y : picture.Height - 1 - y;
    const size_t row = offBits + static_cast<size_t>(fileRow) * stride;
    for (int x = 0; x < picture.Width; ++x) {
      uint8_t* pixel = picture.At(x, y);
      if (bitCount <= 8) {
        const size_t bit = static_cast<size_t>(x) * bitCount;
        const uint8_t byte = in.Byte(row + bit / 8);
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 starts at bit 8 and takes
        // byte 1 with shift 4; x = 3 starts at bit 12 and takes the same byte with shift 0.
        const int shift = 8 - bitCount - static_cast<int>(bit % 8);
        const uint32_t index = (byte >> shift) & ((1u << bitCount) - 1);
        // The palette may be shorter than the bit depth allows, so an index can point past its
        // end.
        if (index >= palette.size()) Fail("номер цвета вне палитры");
        pixel[0] = palette[index][0];
        pixel[1] = palette[index][1];
        pixel[2] = palette[index][2];
        pixel[3] = 255;
      } else if (bitCount == 24) {
        const size_t at = row + static_cast<size_t>(x) * 3;
        pixel[0] = in.Byte(at + 2);
        pixel[1] = in.Byte(at + 1);
        pixel[2] = in.Byte(at);
        pixel[3] = 255;
      } else {
        const uint32_t value = in.U32(row + static_cast<size_t>(x) * 4);
        for (int c = 0; c < 4; ++c) pixel[c] = channels[c].Of(value, masks[c]);
        anyAlpha = anyAlpha || pixel[3] != 0;
      }
    }
  }
  // A 32-bit picture whose alpha is all zero carries no alpha: it is opaque.
  if (bitCount == 32 && !anyAlpha)
    for (int y = 0; y < picture.Height; ++y)
      for (int x = 0; x < picture.Width; ++x) picture.At(x, y)[3] = 255;
  // The transparent colour is the bottom-left pixel's.
  uint8_t key[3];
  // Read after the rows are upright, so this is the visible bottom-left corner for either row
  // order.
  std::memcpy(key, picture.At(0, picture.Height - 1), 3);
  for (int y = 0; y < picture.Height; ++y)
    for (int x = 0; x < picture.Width; ++x) {
      uint8_t* pixel = picture.At(x, y);
      // Compares colour without alpha, across the whole picture and not just next to the corner; a
      // picture of one colour becomes fully transparent.
      if (std::memcmp(pixel, key, 3) == 0) pixel[3] = 0;
    }
  return picture;
}

// Keeps the top-left part without scaling. A 20x10 picture fitted to 16x16 loses its last 4
// columns and gains 6 transparent rows at the bottom.
TPicture FitPicture(const TPicture& picture, int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide)
    throw EBitmapError("Ubitmap", "размер картинки вне допустимого", "FitPicture");
  TPicture fitted;
  fitted.Width = width;
  fitted.Height = height;
  fitted.Pixels.assign(static_cast<size_t>(width) * height * 4, 0);
  const int w = std::min(width, picture.Width);
  const int h = std::min(height, picture.Height);
  for (int y = 0; y < h; ++y)
    std::memcpy(fitted.At(0, y), picture.At(0, y), static_cast<size_t>(w) * 4);
  return fitted;
}

std::string EncodePng(const TPicture& picture) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  PutU32BE(header, static_cast<uint32_t>(picture.Width));
  PutU32BE(header, static_cast<uint32_t>(picture.Height));
  // The explicit length is needed because the text contains zero bytes.
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, plain
  PutChunk(out, "IHDR", header);

  // The rows, each after its filter byte (none), as stored deflate blocks in a zlib stream.
  std::string raw;
  // With the filter byte, each row takes 4 * width + 1 bytes, so a 2x2 picture gives 18 raw bytes.
  const size_t rowBytes = static_cast<size_t>(picture.Width) * 4;
  for (int y = 0; y < picture.Height; ++y) {
    raw.push_back('\0');
    raw.append(reinterpret_cast<const char*>(picture.At(0, y)), rowBytes);
  }
  // Stored (uncompressed) deflate blocks: the picture is written as fast as it is read.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string zlib(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(zlib.data()), &size,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                Z_NO_COMPRESSION) != Z_OK)
    Fail("не удалось сжать картинку");
  // compress2 has replaced the upper bound in `size` with the length really written; the unused
  // tail must not enter the chunk.
  zlib.resize(size);
  PutChunk(out, "IDAT", zlib);
  PutChunk(out, "IEND", std::string());
  return out;
}

// Alpha is dropped, so transparent pixels are written with their stored colour.
std::string EncodeBitmap(const TPicture& picture) {
  const size_t stride = ((static_cast<size_t>(picture.Width) * 24 + 31) / 32) * 4;
  const size_t dataSize = stride * picture.Height;
  std::string out("BM", 2);
  // The total file size, headers included: a 3x2 picture has a stride of 12 and 24 data bytes,
  // hence 14 + 40 + 24 = 78.
  PutU32LE(out, static_cast<uint32_t>(kFileHeaderSize + kInfoHeaderSize + dataSize));
  PutU32LE(out, 0);
  PutU32LE(out, static_cast<uint32_t>(kFileHeaderSize + kInfoHeaderSize));
  PutU32LE(out, kInfoHeaderSize);
  PutU32LE(out, static_cast<uint32_t>(picture.Width));
  // The positive height declares bottom-up rows, which is why the loop below starts from the last
  // row.
  PutU32LE(out, static_cast<uint32_t>(picture.Height));
  PutU16LE(out, 1);
  PutU16LE(out, 24);
  // Six zero fields complete the 40-byte header; the first says the data is uncompressed.
  for (int i = 0; i < 6; ++i) PutU32LE(out, 0);
  for (int y = picture.Height - 1; y >= 0; --y) {
    std::string row;
    for (int x = 0; x < picture.Width; ++x) {
      const uint8_t* pixel = picture.At(x, y);
      row.push_back(static_cast<char>(pixel[2]));
      row.push_back(static_cast<char>(pixel[1]));
      row.push_back(static_cast<char>(pixel[0]));
    }
    // Pads the row to the stride, which the decoder relies on to find the next one.
    row.resize(stride, '\0');
    out += row;
  }
  return out;
}

}  // namespace Ubitmap
