// A small public-key infrastructure made at run time for the tests of signatures: a trusted
// certification authority with a revocation list, and users whose certificate it issued (one
// valid, one expired, one revoked), plus a user of an authority nobody trusts. Keys are written
// encrypted, with their pass files, readable by the owner only; nothing of it is kept in the
// source tree.
#pragma once

#include <string>

//! The files of one user: user parameters of the signature engine for them.
struct TTestSigner {
  std::string CertFile;  //!< PEM certificate
  std::string KeyFile;   //!< PEM private key, encrypted with the pass file's password
  std::string PassFile;  //!< the password, one line
  std::string Pkcs12File;
  //! "cert=…;key=…;passfile=…"
  std::string PemParams() const;
  //! "pkcs12=…;passfile=…"
  std::string Pkcs12Params() const;
};

//! The authority and its users in a folder of their own.
class TTestPki {
 public:
  //! Makes everything in `folder` (created when missing).
  explicit TTestPki(const std::string& folder);

  std::string Folder;
  std::string CaFile;   //!< the trusted authority's certificate (PEM)
  std::string CrlFile;  //!< its revocation list, naming Revoked's certificate
  TTestSigner User;  //!< valid certificate, subject "CN=Иванов Иван Иванович,O=Тестовое ведомство"
  TTestSigner Expired;   //!< certificate valid until yesterday
  TTestSigner Revoked;   //!< certificate revoked in CrlFile
  TTestSigner Stranger;  //!< issued by an authority not in CaFile
  long UserSerial = 0;   //!< serial number of User's certificate
};
