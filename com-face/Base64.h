// Base64 as MIME writes it, over byte streams: the encoder reads its source in blocks and breaks
// its text into lines of 76 characters, each ended by CR LF; the decoder takes the characters
// of the alphabet and "=" and skips everything else (line breaks, blanks).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

//! A stream of bytes the codec reads and writes: reading answers how many bytes came (0 at the
//! end); writing writes everything or raises.
class TByteStream {
 public:
  virtual ~TByteStream() = default;
  virtual void SetSize(int64_t size) = 0;
  //! Up to `count` bytes into `buffer`; 0 at the end.
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  //! Writes `count` bytes; answers how many were written.
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  //! Moves the position (origin 0 start, 1 current, 2 end); answers the new position.
  virtual int64_t Seek(int64_t offset, int origin) = 0;
};

//! A byte stream over a string in memory (the string is the stream's own).
class TStringByteStream : public TByteStream {
 public:
  explicit TStringByteStream(std::string bytes = {}) : bytes_(std::move(bytes)) {}
  void SetSize(int64_t size) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, int origin) override;
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
  size_t position_ = 0;
};

namespace Ubase64 {
//! Encodes the source from its position to its end into the target: blocks of 510 bytes, lines
//! of 76 characters each followed by CR LF (also a last line of exactly 76 characters).
void EncodeStream(TByteStream& source, TByteStream& target);
//! Decodes the base64 text of the source from its position to its end into the target: other
//! characters than the alphabet and "=" are skipped; each group of four gives three bytes,
//! fewer when the group ends in "="; a last group of two or three characters without "=" gives
//! the bytes it holds, a lone last character none.
void DecodeStream(TByteStream& source, TByteStream& target);
//! The base64 text of bytes (with line breaks as EncodeStream writes them).
std::string Encode(std::string_view bytes);
//! The bytes of a base64 text.
std::string Decode(std::string_view text);
}  // namespace Ubase64
