// The script library "Encoding" (library id 20015): the object "Кодировщик", which encodes and
// decodes the host's streams and strings in base64.
#pragma once

#include "com-face/Base64.h"
#include "com-face/BaseImpl.h"
#include "platform/com/Stream.h"

//! The encoder of the library: stream to stream and string to string, both ways.
class IEncodingHelper : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{1E9BA7BB-8B45-4D86-8C26-5C8A3F7EDEA5}");
  //! Encodes `source` from its position to its end into `target`.
  virtual void EncodeStream(const Ref<IStream>& source, const Ref<IStream>& target) = 0;
  //! Decodes the base64 text of `source` into `target`.
  virtual void DecodeStream(const Ref<IStream>& source, const Ref<IStream>& target) = 0;
  //! The base64 text of a text's Windows-1251 bytes; a character Windows-1251 cannot hold is
  //! refused, naming it.
  virtual std::string EncodeString(const std::string& text) = 0;
  //! The text whose Windows-1251 bytes a base64 text decodes to; a byte without a character
  //! is refused, naming it.
  virtual std::string DecodeString(const std::string& text) = 0;
};

//! The encoder; holds nothing.
class TEncodingHelper : public TBaseObject, public virtual IEncodingHelper {
 public:
  QUILLON_CLASS(TEncodingHelper, TBaseObject)
  void EncodeStream(const Ref<IStream>& source, const Ref<IStream>& target) override;
  void DecodeStream(const Ref<IStream>& source, const Ref<IStream>& target) override;
  std::string EncodeString(const std::string& text) override;
  std::string DecodeString(const std::string& text) override;
};

//! A byte stream over a host stream. A failed read or write raises naming the operation and
//! the result code (a failed read is not taken for the end of the data, a failed write is not
//! lost).
class TExternStream : public TByteStream {
 public:
  explicit TExternStream(Ref<IStream> stream) : stream_(std::move(stream)) {}
  void SetSize(int64_t size) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, int origin) override;

 private:
  Ref<IStream> stream_;
};

//! The library Encoding.
class TEncodingImpl : public TBaseImpl {
 public:
  static constexpr TGUID CLSID = TGUID::Parse("{2158BA57-6E2C-4846-ABA7-1BDA10A4C4C7}");
  static constexpr uint16_t kLibraryId = 20015;
  uint16_t LibraryId() override { return kLibraryId; }
  void DoDeclareTypes(IABLTypeBuilder& builder) override;
  bool DoCallMember(IABLCallContext& context, int32_t number, uint16_t typeId,
                    uint16_t argCount) override;
  TInterfaceQuery TypeInterface(uint16_t typeId) override;
};
