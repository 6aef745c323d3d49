/*
 * Moves bytes between callers' memory and a string buffer that several holders may share, while
 * each stream keeps its own position. Reading and writing start at that position and advance it;
 * seeking may put it past the end, and resizing leaves it alone. The buffer may change size
 * through another holder, so its size is asked afresh on each call.
 */
#include "platform/com/Stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

TMemoryStream::TMemoryStream(std::string bytes)
    : buffer_(std::make_shared<std::string>(std::move(bytes))) {}

TMemoryStream::TMemoryStream(std::shared_ptr<std::string> buffer)
    : buffer_(buffer ? std::move(buffer) : std::make_shared<std::string>()) {}

HRESULT TMemoryStream::Read(void* buffer, uint32_t count, uint32_t* read) {
  if (read) *read = 0;
  if (!buffer && count) return Ucomerr::E_POINTER;
  const uint64_t size = buffer_->size();
  // A position past the end counts as nothing available, which keeps the unsigned subtraction from
  // wrapping.
  const uint64_t available = position_ < size ? size - position_ : 0;
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, available));
  if (n) std::memcpy(buffer, buffer_->data() + position_, n);
  position_ += n;
  if (read) *read = n;
  // A short read is a success code: 10 bytes asked with 4 left gives S_FALSE and 4.
  return n == count ? Ucomerr::S_OK : Ucomerr::S_FALSE;
}

HRESULT TMemoryStream::Write(const void* buffer, uint32_t count, uint32_t* written) {
  if (written) *written = 0;
  if (!buffer && count) return Ucomerr::E_POINTER;
  return SafeCall([&] {
    const uint64_t end = position_ + count;
    if (end > buffer_->max_size()) throw EOleException("Поток слишком велик", Ucomerr::E_FAIL);
    // Growing comes before the copy, as resizing may move the bytes.
    if (end > buffer_->size()) buffer_->resize(static_cast<size_t>(end), '\0');
    if (count) std::memcpy(buffer_->data() + position_, buffer, count);
    position_ = end;
    if (written) *written = count;
  });
}

HRESULT TMemoryStream::Seek(int64_t offset, int origin, uint64_t* position) {
  int64_t base = 0;
  switch (origin) {
    case STREAM_SEEK_SET:
      base = 0;
      break;
    case STREAM_SEEK_CUR:
      base = static_cast<int64_t>(position_);
      break;
    case STREAM_SEEK_END:
      base = static_cast<int64_t>(buffer_->size());
      break;
    default:
      return Ucomerr::E_INVALIDARG;
  }
  // The limit is compared before adding, because signed overflow is undefined.
  if ((offset > 0 && base > std::numeric_limits<int64_t>::max() - offset) || base + offset < 0)
    return Ucomerr::E_INVALIDARG;
  position_ = static_cast<uint64_t>(base + offset);
  if (position) *position = position_;
  return Ucomerr::S_OK;
}

HRESULT TMemoryStream::SetSize(uint64_t size) {
  return SafeCall([&] {
    if (size > buffer_->max_size()) throw EOleException("Поток слишком велик", Ucomerr::E_FAIL);
    buffer_->resize(static_cast<size_t>(size), '\0');
  });
}
