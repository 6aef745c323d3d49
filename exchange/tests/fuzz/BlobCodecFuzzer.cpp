// Blob texts from outside: decoding never reads past the text, and encoding any bytes then
// decoding the text gives the bytes back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "exchange/document/BlobTextCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  (void)Ublobtextcodec::DecodeTextToBytes(input);
  if (Ublobtextcodec::DecodeTextToBytes(Ublobtextcodec::EncodeBytesToText(input)) != input)
    std::abort();
  return 0;
}
