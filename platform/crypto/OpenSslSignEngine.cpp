/*
 * Makes and checks detached CMS signatures with OpenSSL. Initialise builds the store of trusted
 * certificates that checks need, and SetUserParams loads the key and certificate that Sign needs;
 * neither depends on the other. Verify and VerifyWithInfo share one check, which turns the
 * library's results into a verdict text, and the second adds the signers' details. Setup errors
 * are thrown as ESignError, while a bad signature is an ordinary verdict.
 */
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/core/PrivateFile.h"
#include "platform/core/Text.h"
#include "platform/crypto/SignEngine.h"

// The handles of the library's objects (named, not file-local: the engine's state holds them).
namespace Usignhandles {

// The free function is a template argument, so the deleter carries no state; unique_ptr calls it
// only for a non-null pointer.
template <typename T, void (*Free)(T*)>
struct TFree {
  void operator()(T* p) const { Free(p); }
};
using TBio = std::unique_ptr<BIO, TFree<BIO, BIO_free_all>>;
using TX509 = std::unique_ptr<X509, TFree<X509, X509_free>>;
using TKey = std::unique_ptr<EVP_PKEY, TFree<EVP_PKEY, EVP_PKEY_free>>;
using TStore = std::unique_ptr<X509_STORE, TFree<X509_STORE, X509_STORE_free>>;
using TCms = std::unique_ptr<CMS_ContentInfo, TFree<CMS_ContentInfo, CMS_ContentInfo_free>>;
using TPkcs12 = std::unique_ptr<PKCS12, TFree<PKCS12, PKCS12_free>>;

// Releases the certificates as well as the stack; sk_X509_free would release the stack alone.
void FreeCerts(STACK_OF(X509) * certs) {
  sk_X509_pop_free(certs, X509_free);
}
using TCerts = std::unique_ptr<STACK_OF(X509), TFree<STACK_OF(X509), FreeCerts>>;

}  // namespace Usignhandles

namespace {

using namespace Usignhandles;

const char* const kSender = "TOpenSslSignEngine";

//! The library's queued errors as one text (they name operations and formats, never secrets).
std::string TakeLibraryErrors() {
  std::string text;
  // ERR_get_error removes the oldest entry of this thread's queue, so the loop leaves the queue
  // empty for the next report.
  while (const unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text;
}

[[noreturn]] void Raise(const std::string& message, const std::string& method) {
  const std::string reasons = TakeLibraryErrors();
  throw ESignError(kSender, reasons.empty() ? message : message + " (" + reasons + ")", method);
}

TBio MemoryReader(const std::string& bytes) {
  // The BIO reads the string in place, without a copy, so the string must outlive it and stay
  // unchanged while it is read.
  return TBio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

std::string MemoryText(BIO* bio) {
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, so the bytes are copied out before the caller
  // frees the BIO.
  const long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

//! A file of the user that holds a secret (a key, a PKCS#12 container, a password).
std::string ReadPrivate(const std::string& path, const std::string& what,
                        const std::string& method) {
  std::string content, error;
  if (!Uprivatefile::Read(path, what + " \"" + path + "\"", content, error))
    throw ESignError(kSender, error, method);
  return content;
}

//! The password: the first line of the pass file ("" without one).
std::string ReadPassword(const std::string& passFile) {
  if (passFile.empty()) return {};
  std::string password = ReadPrivate(passFile, "Файл пароля ЭЦП", "SetUserParams");
  // The line break is not part of the password: a file holding "abc\r\n" yields "abc".
  if (const auto end = password.find_first_of("\r\n"); end != std::string::npos) {
    std::string rest = password.substr(end);
    Uprivatefile::Wipe(rest);
    password.resize(end);
  }
  return password;
}

//! A password that is wiped when it goes.
struct TPassword {
  std::string Text;
  // Runs on the error paths too, since the loaders leave by exceptions.
  ~TPassword() { Uprivatefile::Wipe(Text); }
};

//! The first verification error of the chain of the check running on this thread.
thread_local int chainError = X509_V_OK;

// OpenSSL calls this during chain verification, with ok at 0 for a problem. Returning ok unchanged
// leaves the decision to the library; the callback only notes the first error. The variable is per
// thread, so checks on different threads do not mix their results.
int RecordChainError(int ok, X509_STORE_CTX* context) {
  if (!ok && chainError == X509_V_OK) chainError = X509_STORE_CTX_get_error(context);
  return ok;
}

std::string NameText(const X509_NAME* name) {
  TBio out(BIO_new(BIO_s_mem()));
  // Without the ESC_MSB flag, letters outside ASCII, such as Cyrillic names, stay readable UTF-8
  // and are not written as hex escapes.
  X509_NAME_print_ex(out.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  return MemoryText(out.get());
}

std::string SerialText(const X509* cert) {
  // A serial number can be up to 20 bytes long, more than a built-in integer holds, hence the way
  // through BIGNUM.
  BIGNUM* number = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr);
  if (!number) return {};
  char* hex = BN_bn2hex(number);
  std::string text = hex ? hex : "";
  OPENSSL_free(hex);
  BN_free(number);
  return text;
}

//! The signing time of a signer ("" when it carries none), "dd.mm.yyyy hh:nn:ss UTC".
std::string SigningTimeText(CMS_SignerInfo* signer) {
  // The time is a signed attribute that the signer sets, so it states the signer's own clock and
  // not a third party's timestamp.
  const int index = CMS_signed_get_attr_by_NID(signer, NID_pkcs9_signingTime, -1);
  if (index < 0) return {};
  X509_ATTRIBUTE* attribute = CMS_signed_get_attr(signer, index);
  ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
  if (!value) return {};
  const ASN1_TIME* time = nullptr;
  // The time may come in either of two ASN.1 encodings; a value of another type leaves the pointer
  // null and gives "".
  if (value->type == V_ASN1_UTCTIME) time = value->value.utctime;
  if (value->type == V_ASN1_GENERALIZEDTIME) time = value->value.generalizedtime;
  std::tm parts{};
  if (!time || ASN1_TIME_to_tm(time, &parts) != 1) return {};
  char text[40];
  // std::tm counts months from 0 and years from 1900, so tm_mon 11 with tm_year 124 prints as
  // 12.2024.
  std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d UTC", parts.tm_mday,
                parts.tm_mon + 1, parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

//! The ";"-separated items of the user's parameters (file names may hold blanks).
std::vector<std::string> ParamItems(const std::string& params) {
  // Starting with one item means "" gives a single empty item and "a;" gives "a" and an empty one;
  // SetUserParams skips the blank ones.
  std::vector<std::string> items(1);
  for (char c : params) {
    if (c == ';')
      items.emplace_back();
    else
      items.back() += c;
  }
  return items;
}

}  // namespace

// What the engine keeps between calls: Store serves the checks, while Key, Cert and Chain serve
// Sign. An empty Store means that no trust was set up.
struct TOpenSslSignEngine::TState {
  TStore Store;
  TX509 Cert;
  TKey Key;
  TCerts Chain;
  bool Initialised = false;

  //! The verdict of a check; `cms` gets the parsed signature (nil when it is not one).
  std::string Check(const std::string& document, const std::string& signature, TCms& cms) {
    // Old entries must go first, because the verdict below is partly read from the error queue.
    ERR_clear_error();
    TBio in = MemoryReader(signature);
    cms.reset(d2i_CMS_bio(in.get(), nullptr));
    // Other CMS kinds, such as enveloped data, parse as well but are not signed data, so they get
    // the same verdict as unreadable bytes.
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
      ERR_clear_error();
      return Usignverdict::kCorrupted;
    }
    // Missing trust is a setup error and not a verdict. It is tested after parsing, so an
    // unreadable signature is reported as corrupted even without a store.
    if (!Store)
      throw ESignError(kSender,
                       "Не задано хранилище доверенных сертификатов (ЭЦП\\ДоверенныеСертификаты)",
                       "Verify");
    TBio content = MemoryReader(document);
    chainError = X509_V_OK;
    // The document is passed separately because the signature is detached. No extra certificates
    // are given, so the signer's own must be inside the signature. CMS_BINARY stops line-end
    // translation, which would change the digest.
    const int ok = CMS_verify(cms.get(), nullptr, Store.get(), content.get(), nullptr, CMS_BINARY);
    const int chain = chainError;
    chainError = X509_V_OK;
    if (ok == 1) {
      ERR_clear_error();
      return Usignverdict::kValid;
    }
    const unsigned long error = ERR_peek_last_error();
    ERR_clear_error();
    // Chain errors are judged first, since CMS_verify checks the signer's certificate before the
    // content: a changed document under an expired certificate reports the expiry. Chain errors
    // other than expiry and revocation, such as an unknown issuer, count as untrusted.
    if (chain == X509_V_ERR_CERT_HAS_EXPIRED) return Usignverdict::kExpired;
    if (chain == X509_V_ERR_CERT_REVOKED) return Usignverdict::kRevoked;
    if (chain != X509_V_OK) return Usignverdict::kUntrusted;
    if (ERR_GET_LIB(error) == ERR_LIB_CMS && (ERR_GET_REASON(error) == CMS_R_VERIFICATION_FAILURE ||
                                              ERR_GET_REASON(error) == CMS_R_CONTENT_VERIFY_ERROR))
      return Usignverdict::kDocumentChanged;
    return Usignverdict::kCorrupted;
  }

  void LoadPkcs12(const std::string& file, const std::string& passFile) {
    TPassword password{ReadPassword(passFile)};
    std::string bytes = ReadPrivate(file, "Контейнер ключа", "SetUserParams");
    TBio in = MemoryReader(bytes);
    TPkcs12 container(d2i_PKCS12_bio(in.get(), nullptr));
    // Wiped before the result is tested, so a container that does not parse leaves by the same
    // route.
    Uprivatefile::Wipe(bytes);
    if (!container) Raise("Контейнер ключа \"" + file + "\" не прочитан", "SetUserParams");
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* chain = nullptr;
    if (PKCS12_parse(container.get(), password.Text.c_str(), &key, &cert, &chain) != 1)
      Raise("Контейнер ключа \"" + file + "\" не открыт: неверный пароль или повреждён",
            "SetUserParams");
    // PKCS12_parse hands over ownership of all three, so they go into handles before the next
    // throw. It can succeed with the key or certificate absent, which leaves a null pointer for
    // the test below.
    Key.reset(key);
    Cert.reset(cert);
    Chain.reset(chain);
    if (!Key || !Cert)
      throw ESignError(kSender, "В контейнере \"" + file + "\" нет ключа или сертификата",
                       "SetUserParams");
  }

  void LoadPem(const std::string& certFile, const std::string& keyFile,
               const std::string& passFile) {
    TPassword password{ReadPassword(passFile)};
    TBio certs(BIO_new_file(certFile.c_str(), "r"));
    if (!certs) Raise("Сертификат \"" + certFile + "\" не открыт", "SetUserParams");
    Cert.reset(PEM_read_bio_X509(certs.get(), nullptr, nullptr, nullptr));
    if (!Cert) Raise("Сертификат \"" + certFile + "\" не прочитан", "SetUserParams");
    // Further certificates of the file are the chain handed on with the signature.
    Chain.reset(sk_X509_new_null());
    // The stack takes over each pointer pushed. Reading stops when no further certificate is
    // found, which queues a library error; it is cleared below so that a later message does not
    // quote it.
    while (X509* next = PEM_read_bio_X509(certs.get(), nullptr, nullptr, nullptr))
      sk_X509_push(Chain.get(), next);
    ERR_clear_error();
    std::string bytes = ReadPrivate(keyFile, "Файл ключа", "SetUserParams");
    TBio in = MemoryReader(bytes);
    // With no callback given, OpenSSL takes the last argument as the passphrase text. As it is
    // never null, not even for an empty password, there is no prompt on the terminal.
    Key.reset(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr,
                                      const_cast<char*>(password.Text.c_str())));
    Uprivatefile::Wipe(bytes);
    if (!Key)
      Raise("Ключ \"" + keyFile + "\" не открыт: неверный пароль или повреждён", "SetUserParams");
    // Certificate and key come from separate files here, so a pair that does not belong together
    // is caught at loading and not at signing.
    if (X509_check_private_key(Cert.get(), Key.get()) != 1)
      Raise("Ключ \"" + keyFile + "\" не подходит к сертификату \"" + certFile + "\"",
            "SetUserParams");
  }
};

TOpenSslSignEngine::TOpenSslSignEngine() : state_(std::make_unique<TState>()) {}

TOpenSslSignEngine::~TOpenSslSignEngine() = default;

void TOpenSslSignEngine::Initialise(const TSignTrust& trust) {
  // The old store goes first, so a failed call leaves no trust at all and not the previous one.
  state_->Store.reset();
  state_->Initialised = true;
  if (trust.CaFile.empty()) return;
  ERR_clear_error();
  TStore store(X509_STORE_new());
  if (X509_STORE_load_file(store.get(), trust.CaFile.c_str()) != 1)
    Raise("Хранилище доверенных сертификатов \"" + trust.CaFile + "\" не прочитано", "Initialise");
  if (!trust.CrlFile.empty()) {
    TBio in(BIO_new_file(trust.CrlFile.c_str(), "r"));
    if (!in) Raise("Список отзыва \"" + trust.CrlFile + "\" не открыт", "Initialise");
    int count = 0;
    // The store takes its own reference to each list, so the one from the reader is released here.
    while (X509_CRL* crl = PEM_read_bio_X509_CRL(in.get(), nullptr, nullptr, nullptr)) {
      X509_STORE_add_crl(store.get(), crl);
      X509_CRL_free(crl);
      ++count;
    }
    ERR_clear_error();
    if (count == 0) Raise("Список отзыва \"" + trust.CrlFile + "\" не прочитан", "Initialise");
    // With this flag a list must be found for the signer's certificate: if its issuer has none in
    // the file, the check ends as untrusted, not as valid.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_CRL_CHECK);
  }
  X509_STORE_set_verify_cb(store.get(), RecordChainError);
  state_->Store = std::move(store);
}

void TOpenSslSignEngine::SetUserParams(const std::string& params) {
  // The previous key is dropped before parsing, so parameters that are refused cannot leave the
  // engine signing with an earlier user's key.
  state_->Key.reset();
  state_->Cert.reset();
  state_->Chain.reset();
  std::string pkcs12, cert, key, passFile;
  for (const std::string& item : ParamItems(params)) {
    // Blank items are skipped, so a trailing ";" does no harm. When a name is repeated, the last
    // value stands.
    if (Text::Trim(item).empty()) continue;
    std::string name, value;
    if (!Text::SplitNameValue(item, name, value))
      throw ESignError(kSender, "Параметры ЭЦП пользователя заданы неверно", "SetUserParams");
    name = Text::Trim(name);
    value = Text::Trim(value);
    if (Text::SameText(name, "pkcs12"))
      pkcs12 = value;
    else if (Text::SameText(name, "cert"))
      cert = value;
    else if (Text::SameText(name, "key"))
      key = value;
    else if (Text::SameText(name, "passfile"))
      passFile = value;
    else
      // The name only: the value may be anything the user typed.
      throw ESignError(kSender, "Неизвестный параметр ЭЦП пользователя \"" + name + "\"",
                       "SetUserParams");
  }
  // Exactly one form is accepted, a container or a certificate with its key; naming pkcs12
  // together with cert is refused. The pass file is optional in both.
  if (!pkcs12.empty() && cert.empty() && key.empty())
    state_->LoadPkcs12(pkcs12, passFile);
  else if (pkcs12.empty() && !cert.empty() && !key.empty())
    state_->LoadPem(cert, key, passFile);
  else
    throw ESignError(kSender,
                     "Параметры ЭЦП пользователя должны назвать pkcs12=ФАЙЛ или cert=ФАЙЛ;key=ФАЙЛ",
                     "SetUserParams");
}

std::string TOpenSslSignEngine::Sign(const std::string& document) {
  if (!state_->Key || !state_->Cert)
    throw ESignError(kSender, "Не заданы ключ и сертификат ЭЦП пользователя", "Sign");
  ERR_clear_error();
  TBio in = MemoryReader(document);
  // CMS_DETACHED keeps the document out of the result, and CMS_BINARY must match the flag used in
  // the check. The chain travels inside the signature, so a verifier can build the path from it.
  TCms cms(CMS_sign(state_->Cert.get(), state_->Key.get(), state_->Chain.get(), in.get(),
                    CMS_DETACHED | CMS_BINARY | CMS_NOSMIMECAP));
  if (!cms) Raise("Подпись не создана", "Sign");
  TBio out(BIO_new(BIO_s_mem()));
  if (i2d_CMS_bio(out.get(), cms.get()) != 1) Raise("Подпись не записана", "Sign");
  // The result is binary DER and may contain zero bytes, so it must be handled by its length.
  return MemoryText(out.get());
}

bool TOpenSslSignEngine::Verify(const std::string& document, const std::string& signature,
                                std::string& message) {
  TCms cms;
  message = state_->Check(document, signature, cms);
  return message == Usignverdict::kValid;
}

bool TOpenSslSignEngine::VerifyWithInfo(const std::string& document, const std::string& signature,
                                        std::string& info) {
  TCms cms;
  const std::string verdict = state_->Check(document, signature, cms);
  info.clear();
  // Signers are listed whatever the verdict, so these lines show what the signature claims; only
  // the closing result line says whether it held.
  if (cms) {
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
    // The signer list belongs to cms, but this stack is the caller's own and is released after the
    // loop. It is null when the signature carries no certificates.
    STACK_OF(X509)* certs = CMS_get1_certs(cms.get());
    for (int i = 0; i < sk_CMS_SignerInfo_num(signers); ++i) {
      CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, i);
      X509* cert = nullptr;
      // A result of 0 means that the certificate matches the signer's identifier. A signer without
      // an embedded certificate adds no name lines.
      for (int c = 0; certs && c < sk_X509_num(certs) && !cert; ++c)
        if (CMS_SignerInfo_cert_cmp(signer, sk_X509_value(certs, c)) == 0)
          cert = sk_X509_value(certs, c);
      if (cert) {
        info += "Подписал: " + NameText(X509_get_subject_name(cert)) + "\n";
        info += "Серийный номер: " + SerialText(cert) + "\n";
        info += "Издатель: " + NameText(X509_get_issuer_name(cert)) + "\n";
      }
      const std::string time = SigningTimeText(signer);
      if (!time.empty()) info += "Время подписи: " + time + "\n";
    }
    FreeCerts(certs);
    ERR_clear_error();
  }
  info += "Результат: " + verdict;
  return verdict == Usignverdict::kValid;
}

// Afterwards Sign throws until SetUserParams is called again, and a check of a readable signature
// throws until Initialise sets a store.
void TOpenSslSignEngine::Finalise() {
  state_->Key.reset();
  state_->Cert.reset();
  state_->Chain.reset();
  state_->Store.reset();
  state_->Initialised = false;
}
