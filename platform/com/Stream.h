// Streams of bytes as automation objects hand them over: read, write, seek with 64-bit offsets
// and resize; a memory stream keeps its bytes itself or shares a buffer with others.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/com/ComError.h"
#include "platform/core/Interface.h"

//! Where a seek starts.
enum TSeekOrigin : int {
  STREAM_SEEK_SET = 0,  //!< from the start
  STREAM_SEEK_CUR = 1,  //!< from the current position
  STREAM_SEEK_END = 2,  //!< from the end
};

//! A stream of bytes. Every operation answers a result code.
class IStream : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{0000000C-0000-0000-C000-000000000046}");
  //! Reads up to `count` bytes into `buffer`; `read` receives how many (fewer at the end).
  virtual HRESULT Read(void* buffer, uint32_t count, uint32_t* read) = 0;
  //! Writes `count` bytes at the position, growing the stream as needed.
  virtual HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) = 0;
  //! Moves the position; a position before the start is refused with E_INVALIDARG; beyond the
  //! end is allowed (a write fills the gap with 0).
  virtual HRESULT Seek(int64_t offset, int origin, uint64_t* position) = 0;
  //! Changes the size (the position stays).
  virtual HRESULT SetSize(uint64_t size) = 0;
};

//! A stream over bytes in memory: its own, or a buffer shared with other holders (the buffer
//! lives as long as any of them).
class TMemoryStream : public TInterfacedObject, public virtual IStream {
 public:
  //! A stream owning a copy of `bytes`.
  explicit TMemoryStream(std::string bytes = {});
  //! A stream over a shared buffer: writes change it for every holder.
  explicit TMemoryStream(std::shared_ptr<std::string> buffer);
  HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override;
  HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) override;
  HRESULT Seek(int64_t offset, int origin, uint64_t* position) override;
  HRESULT SetSize(uint64_t size) override;
  //! The bytes of the stream.
  const std::string& Bytes() const { return *buffer_; }
  //! The position.
  uint64_t Position() const { return position_; }

 private:
  std::shared_ptr<std::string> buffer_;
  uint64_t position_ = 0;
};

//! An object that loads itself from a stream.
class IPersistStream : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{00000109-0000-0000-C000-000000000046}");
  //! Loads the object from the stream's position on.
  virtual HRESULT Load(const Ref<IStream>& stream) = 0;
};
