// The signature engine: detached CMS signatures (DER) over the exact bytes of a document, made
// with the user's key and certificate and checked against the trust store the settings name.
// Any outside verifier of CMS checks what it makes, and it checks what they make.
//
// The user's parameters locate the key, never hold it: "pkcs12=FILE;passfile=FILE" or
// "cert=FILE;key=FILE;passfile=FILE". The key, PKCS#12 and pass files must be regular files of
// the current user that nobody else can read; passwords are wiped once used and the parameters
// and passwords are never put into a message.
#pragma once

#include <memory>
#include <string>

#include "platform/core/Exceptions.h"
#include "platform/core/Interface.h"

//! A failure of the signature engine (its message never holds a secret).
class ESignError : public EBaseException {
 public:
  using EBaseException::EBaseException;
  QUILLON_EXCEPTION_CLASS_NAME(ESignError)
};

//! What signatures are checked against.
struct TSignTrust {
  std::string CaFile;   //!< PEM file of the trusted certificates ("" none: verifying raises)
  std::string CrlFile;  //!< PEM file of revocation lists, checked when given
};

//! The verdicts of a check, as users read them.
namespace Usignverdict {
inline constexpr const char* kValid = "Подпись корректна";
inline constexpr const char* kDocumentChanged = "Подпись не соответствует документу";
inline constexpr const char* kUntrusted = "Сертификат подписавшего не является доверенным";
inline constexpr const char* kExpired = "Срок действия сертификата истёк";
inline constexpr const char* kRevoked = "Сертификат подписавшего отозван";
inline constexpr const char* kCorrupted = "Данные подписи повреждены";
}  // namespace Usignverdict

//! The signature engine.
class ISignEngine : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{5E0A3C71-2B9D-4E58-8F16-7A4C0D93B2E5}");
  //! Prepares the engine with the trust store; raises when its files cannot be read.
  virtual void Initialise(const TSignTrust& trust) = 0;
  //! Takes the user's crypto parameters (see the head of the file) and loads the key; raises
  //! when they are malformed, a file is refused or the password does not open the key.
  virtual void SetUserParams(const std::string& params) = 0;
  //! The detached signature (DER) of `document`, with the signing time; raises without a key.
  virtual std::string Sign(const std::string& document) = 0;
  //! Checks `signature` of `document` against the trust store: true when valid; `message` gets
  //! the verdict (Usignverdict).
  virtual bool Verify(const std::string& document, const std::string& signature,
                      std::string& message) = 0;
  //! As Verify; `info` gets the signer's subject, the certificate's serial number, its issuer,
  //! the signing time and the verdict, one per line.
  virtual bool VerifyWithInfo(const std::string& document, const std::string& signature,
                              std::string& info) = 0;
  //! Forgets the key and the trust store.
  virtual void Finalise() = 0;
};

//! The engine over OpenSSL.
class TOpenSslSignEngine : public TInterfacedObject, public ISignEngine {
 public:
  TOpenSslSignEngine();
  ~TOpenSslSignEngine() override;
  void Initialise(const TSignTrust& trust) override;
  void SetUserParams(const std::string& params) override;
  std::string Sign(const std::string& document) override;
  bool Verify(const std::string& document, const std::string& signature,
              std::string& message) override;
  bool VerifyWithInfo(const std::string& document, const std::string& signature,
                      std::string& info) override;
  void Finalise() override;

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};
