#include "com-face/Base64.h"

#include <algorithm>
#include <cstring>

#include "platform/core/Base64.h"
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

constexpr int32_t kBlock = 510;  // bytes read at a time: 170 groups of three
constexpr int kLine = 76;        // characters per line (a multiple of 4)

bool InAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

//! Appends the base64 text of `size` bytes to `out`, continuing a line that already holds
//! `column` characters: a CR LF after every 76 characters. Lines of 76 characters hold whole
//! groups of four, so a break falls only between groups.
void AppendEncoded(std::string_view bytes, std::string& out, int& column) {
  const std::string text = Ubase64::EncodeBytes(bytes);
  out.reserve(out.size() + text.size() + (text.size() / kLine + 1) * 2);
  for (size_t at = 0; at < text.size();) {
    const size_t size = std::min(text.size() - at, static_cast<size_t>(kLine - column));
    out.append(text, at, size);
    at += size;
    column += static_cast<int>(size);
    if (column == kLine) {
      out.append("\r\n", 2);
      column = 0;
    }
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

//! Decodes characters of the alphabet and "=" group by group. Whole groups wait in `run_` and
//! decode together; a group with "=" holds only the characters before its first "=".
class TLenientDecoder {
 public:
  explicit TLenientDecoder(TByteStream& target) : target_(target) {}

  void Take(std::string_view text) {
    for (char c : text) {
      if (!InAlphabet(c) && c != '=') continue;
      group_[count_++] = c;
      if (count_ < 4) continue;
      count_ = 0;
      const size_t used = std::find(group_, group_ + 4, '=') - group_;
      if (used == 4)
        run_.append(group_, 4);
      else
        Short(used);
    }
    if (run_.size() >= kRun) FlushRun();
  }

  //! The last group: two or three characters without "=" give the bytes they hold.
  void Finish() {
    if (count_ >= 2) Short(std::find(group_, group_ + count_, '=') - group_);
    count_ = 0;
    FlushRun();
  }

 private:
  static constexpr size_t kRun = 4096;

  void Short(size_t used) {
    FlushRun();
    if (used >= 2) Decode(std::string_view(group_, used));
  }
  void FlushRun() {
    Decode(run_);
    run_.clear();
  }
  void Decode(std::string_view text) {
    std::string bytes;
    Ubase64::DecodeText(text, bytes);  // only alphabet characters come here: it cannot fail
    WriteAll(target_, bytes.data(), bytes.size());
  }

  TByteStream& target_;
  std::string run_;
  char group_[4] = {};
  size_t count_ = 0;
};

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
    AppendEncoded(std::string_view(block, static_cast<size_t>(n)), out, column);
    WriteAll(target, out.data(), out.size());
    if (n < kBlock) break;
  }
}

void DecodeStream(TByteStream& source, TByteStream& target) {
  char block[4096];
  TLenientDecoder decoder(target);
  for (;;) {
    const int32_t n = source.Read(block, sizeof block);
    if (n <= 0) break;
    decoder.Take(std::string_view(block, static_cast<size_t>(n)));
  }
  decoder.Finish();
}

std::string Encode(std::string_view bytes) {
  // The text the stream encoder writes, made in one piece: its blocks of 510 bytes hold whole
  // groups of three, so block boundaries leave no trace in the text.
  std::string out;
  int column = 0;
  AppendEncoded(bytes, out, column);
  return out;
}

std::string Decode(std::string_view text) {
  TStringByteStream source{std::string(text)}, target;
  DecodeStream(source, target);
  return target.Bytes();
}

}  // namespace Ubase64
