/*
 * Wraps an OpenSSL digest context so that SHA-256 can be fed in pieces: the constructor starts it,
 * Update adds bytes, and HexDigest finishes it and writes the hash as text. The object owns the
 * context, and failed digest calls surface as std::runtime_error.
 */
#include "platform/crypto/Digest.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace Ucrypto {

TSha256::TSha256() : context_(EVP_MD_CTX_new()) {
  if (!context_ ||
      EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 не начат");
}

TSha256::~TSha256() {
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
}

void TSha256::Update(std::string_view piece) {
  if (!piece.empty() &&
      EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), piece.data(), piece.size()) != 1)
    throw std::runtime_error("SHA-256 не вычислен");
}

std::string TSha256::HexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest, &size) != 1)
    throw std::runtime_error("SHA-256 не вычислен");
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    // The high half comes first: byte 0xAF becomes "af".
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

}  // namespace Ucrypto
