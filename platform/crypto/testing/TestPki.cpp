/*
 * Makes keys, certificates and a revocation list with OpenSSL and writes them to a folder as ready
 * input for the signature engine. The TTestPki constructor drives it: it creates an authority,
 * issues certificates with that authority's key, and has WriteSigner store each signer's files.
 * The revocation list comes last, because it needs the serial number of a certificate already
 * issued. A step that fails in Check raises std::runtime_error and so ends the construction.
 */
#include "platform/crypto/testing/TestPki.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

namespace {

struct TKeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct TCertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using TKey = std::unique_ptr<EVP_PKEY, TKeyFree>;
using TCert = std::unique_ptr<X509, TCertFree>;

// Turns a null or failed OpenSSL result into an exception that names the step; OpenSSL's own error
// queue is not read.
void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

// The two nulls select the default library context and no property query. Each call generates a
// fresh key pair.
TKey NewKey() {
  TKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  Check(key != nullptr, "key");
  return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  // No configuration database is attached, so `value` must be complete in itself and cannot refer
  // to a configuration section.
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  Check(extension != nullptr, "extension");
  // X509_add_ext stores a copy and -1 appends it, so the local extension still has to be freed
  // here.
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

//! A certificate of `subject` for `key`, issued by `issuer` (itself when nil) with `issuerKey`,
//! valid from `fromDays` to `toDays` from now.
TCert NewCert(const std::string& organisation, const std::string& commonName, EVP_PKEY* key,
              X509* issuer, EVP_PKEY* issuerKey, long serial, long fromDays, long toDays,
              bool authority) {
  TCert cert(X509_new());
  // The field counts from zero: 2 means X.509 v3, the version that allows the extensions added
  // below.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_NAME* name = X509_get_subject_name(cert.get());
  // O goes in before CN. The engine prints names in the reverse order, which is why the tests
  // expect "CN=…,O=…".
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(organisation.c_str()), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  // Must follow the name entries: a self-issued certificate copies its own subject here, and it
  // would otherwise get an empty issuer.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  // Offsets are days turned into seconds from now: -30 and -1 give a certificate that ended 86400
  // seconds ago.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), fromDays * 86400);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), toDays * 86400);
  X509_set_pubkey(cert.get(), key);
  X509* signer = issuer ? issuer : cert.get();
  // The authority's key signs both certificates and the revocation list, so it needs keyCertSign
  // and cRLSign; a user's key may only sign data.
  if (authority) {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert.get(), signer, NID_basic_constraints, "CA:FALSE");
    AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,nonRepudiation");
  }
  // Signing stays last, since the signature covers every field set above. X509_sign returns the
  // signature's length, hence the test for more than 0.
  Check(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "certificate");
  return cert;
}

//! A file only its owner can read, with the bytes `write` puts into it.
template <typename Write>
void WritePrivate(const std::string& path, Write write) {
  // The mode is given at creation, so a new file is never readable by others, not even before its
  // content arrives.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Check(fd >= 0, "private file");
  // BIO_CLOSE hands the descriptor to the BIO, so BIO_free also closes it. The result is kept in
  // `ok` so that this happens before Check can throw.
  BIO* out = BIO_new_fd(fd, BIO_CLOSE);
  const bool ok = write(out);
  BIO_free(out);
  Check(ok, "private file content");
}

void WriteCert(const std::string& path, X509* cert) {
  BIO* out = BIO_new_file(path.c_str(), "w");
  Check(out && PEM_write_bio_X509(out, cert) == 1, "certificate file");
  BIO_free(out);
}

// One password protects both the PEM key and the PKCS#12 container, so a single pass file serves
// both forms of parameters.
TTestSigner WriteSigner(const std::string& folder, const std::string& name, EVP_PKEY* key,
                        X509* cert) {
  TTestSigner signer;
  signer.CertFile = folder + "/" + name + ".pem";
  signer.KeyFile = folder + "/" + name + ".key";
  signer.PassFile = folder + "/" + name + ".pass";
  signer.Pkcs12File = folder + "/" + name + ".p12";
  const std::string password = "пароль-" + name;
  WriteCert(signer.CertFile, cert);
  WritePrivate(signer.PassFile, [&](BIO* out) {
    // The line end belongs to the file, not to the password: the key and the container are
    // encrypted without it.
    return BIO_write(out, (password + "\n").data(), static_cast<int>(password.size() + 1)) > 0;
  });
  WritePrivate(signer.KeyFile, [&](BIO* out) {
    return PEM_write_bio_PrivateKey(out, key, EVP_aes_256_cbc(),
                                    reinterpret_cast<const unsigned char*>(password.data()),
                                    static_cast<int>(password.size()), nullptr, nullptr) == 1;
  });
  // The zeros leave the algorithms and iteration counts to OpenSSL's defaults; no further
  // certificates go into the container.
  PKCS12* container =
      PKCS12_create(password.c_str(), name.c_str(), key, cert, nullptr, 0, 0, 0, 0, 0);
  Check(container != nullptr, "PKCS#12");
  WritePrivate(signer.Pkcs12File, [&](BIO* out) { return i2d_PKCS12_bio(out, container) == 1; });
  PKCS12_free(container);
  return signer;
}

}  // namespace

std::string TTestSigner::PemParams() const {
  return "cert=" + CertFile + ";key=" + KeyFile + ";passfile=" + PassFile;
}

std::string TTestSigner::Pkcs12Params() const {
  return "pkcs12=" + Pkcs12File + ";passfile=" + PassFile;
}

TTestPki::TTestPki(const std::string& folder) : Folder(folder) {
  std::filesystem::create_directories(folder);
  const std::string organisation = "Тестовое ведомство";
  TKey caKey = NewKey();
  // A null issuer makes the certificate self-signed. It starts 30 days back so that it covers the
  // whole period of the expired user's certificate.
  TCert ca = NewCert(organisation, "Тестовый удостоверяющий центр", caKey.get(), nullptr,
                     caKey.get(), 1, -30, 3650, true);
  CaFile = folder + "/ca.pem";
  WriteCert(CaFile, ca.get());

  // Written in hexadecimal because the engine prints serial numbers that way: "1A2B3C".
  UserSerial = 0x1A2B3C;
  TKey userKey = NewKey();
  TCert user = NewCert(organisation, "Иванов Иван Иванович", userKey.get(), ca.get(), caKey.get(),
                       UserSerial, -1, 365, false);
  User = WriteSigner(folder, "user", userKey.get(), user.get());

  TKey expiredKey = NewKey();
  TCert expired = NewCert(organisation, "Петров Пётр", expiredKey.get(), ca.get(), caKey.get(), 3,
                          -30, -1, false);
  Expired = WriteSigner(folder, "expired", expiredKey.get(), expired.get());

  TKey revokedKey = NewKey();
  TCert revoked = NewCert(organisation, "Сидоров Сидор", revokedKey.get(), ca.get(), caKey.get(), 4,
                          -1, 365, false);
  Revoked = WriteSigner(folder, "revoked", revokedKey.get(), revoked.get());

  // This authority's certificate is never written to a file, so no trust store in the folder can
  // contain it.
  TKey otherCaKey = NewKey();
  TCert otherCa = NewCert("Чужое ведомство", "Чужой центр", otherCaKey.get(), nullptr,
                          otherCaKey.get(), 1, -30, 3650, true);
  TKey strangerKey = NewKey();
  TCert stranger = NewCert("Чужое ведомство", "Чужой Человек", strangerKey.get(), otherCa.get(),
                           otherCaKey.get(), 5, -1, 365, false);
  Stranger = WriteSigner(folder, "stranger", strangerKey.get(), stranger.get());

  // The revocation list of the trusted authority.
  X509_CRL* crl = X509_CRL_new();
  // Counted from zero as well: 1 means a version 2 list.
  X509_CRL_set_version(crl, 1);
  X509_CRL_set_issuer_name(crl, X509_get_subject_name(ca.get()));
  // Issued an hour ago and due again in 30 days, so a check made now falls inside the list's
  // period.
  ASN1_TIME* now = X509_gmtime_adj(nullptr, -3600);
  ASN1_TIME* next = X509_gmtime_adj(nullptr, 30L * 86400);
  X509_CRL_set1_lastUpdate(crl, now);
  X509_CRL_set1_nextUpdate(crl, next);
  X509_REVOKED* entry = X509_REVOKED_new();
  X509_REVOKED_set_serialNumber(entry, X509_get_serialNumber(revoked.get()));
  X509_REVOKED_set_revocationDate(entry, now);
  // The list takes ownership of the entry, so only the list is freed below. The dates were copied,
  // so they are freed separately.
  X509_CRL_add0_revoked(crl, entry);
  // Sorting precedes signing, because the signature covers the entries in their final order.
  X509_CRL_sort(crl);
  Check(X509_CRL_sign(crl, caKey.get(), EVP_sha256()) > 0, "revocation list");
  CrlFile = folder + "/ca.crl";
  BIO* out = BIO_new_file(CrlFile.c_str(), "w");
  Check(out && PEM_write_bio_X509_CRL(out, crl) == 1, "revocation list file");
  BIO_free(out);
  ASN1_TIME_free(now);
  ASN1_TIME_free(next);
  X509_CRL_free(crl);
}
