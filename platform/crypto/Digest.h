// SHA-256 of content given in pieces (OpenSSL's EVP digest).
#pragma once

#include <string>
#include <string_view>

namespace Ucrypto {

//! A SHA-256 computed as content arrives.
class TSha256 {
 public:
  TSha256();
  ~TSha256();
  TSha256(const TSha256&) = delete;
  TSha256& operator=(const TSha256&) = delete;
  //! Adds the next piece.
  void Update(std::string_view piece);
  //! The digest of everything added, as 64 lower-case hex digits; ends the computation.
  std::string HexDigest();

 private:
  void* context_;  // EVP_MD_CTX
};

}  // namespace Ucrypto
