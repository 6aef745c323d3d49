// The signature engine over a PKI made at run time: verdicts of the checks, what the information
// of a signature names, refused key files, and signatures exchanged with the openssl program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/crypto/SignEngine.h"
#include "platform/crypto/testing/TestPki.h"

namespace {

namespace fs = std::filesystem;

// The tests share one PKI, but each makes its own engines, so a loaded key or trust store does not
// carry over from one test to another.
class SignEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id in the name keeps test processes running at the same time out of each other's
    // files.
    folder_ = (fs::temp_directory_path() / ("quillon-sign-" + std::to_string(::getpid()))).string();
    pki_ = new TTestPki(folder_);
  }
  static void TearDownTestSuite() {
    delete pki_;
    pki_ = nullptr;
    // Also removes what the tests themselves put into the folder, such as copied keys and
    // signatures.
    fs::remove_all(folder_);
  }

  //! An engine trusting the test authority (with its revocation list when asked).
  static Ref<ISignEngine> Engine(const std::string& params, bool withCrl = false) {
    Ref<ISignEngine> engine(MakeRef<TOpenSslSignEngine>());
    // Without `withCrl` the list's path is empty and revocation is not checked. Empty `params`
    // leave the engine without a key.
    engine->Initialise({pki_->CaFile, withCrl ? pki_->CrlFile : ""});
    if (!params.empty()) engine->SetUserParams(params);
    return engine;
  }
  // Answers the text of the refusal. If the parameters are accepted it answers a marker that
  // contains none of the expected texts, so the caller's search fails; exceptions of other types
  // pass through and fail the test.
  static std::string Refusal(const std::string& params) {
    try {
      Engine(params);
    } catch (const ESignError& e) {
      return e.what();
    }
    return "(принято)";
  }
  // Merges the error stream into the output, because openssl reports the result of a verification
  // there. The exit status is dropped, so callers judge by the text or by the files produced.
  static std::string Run(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    char buffer[512];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    if (pipe) ::pclose(pipe);
    return output;
  }
  static void Write(const std::string& path, const std::string& bytes) {
    // Binary mode keeps the bytes exact, which a signature depends on. The temporary stream closes
    // at the end of the statement, so the file is complete on return.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static inline std::string folder_;
  static inline TTestPki* pki_ = nullptr;
  const std::string document_ =
      "<?xml version=\"1.0\"?><Документ id=\"17\">Сумма 1 500,00</Документ>";
};

// Signing succeeds even with an expired, revoked or untrusted certificate; the certificate is
// judged only when the signature is checked.
TEST_F(SignEngineTest, VerdictsOfTheChecks) {
  struct Case {
    const char* name;
    std::string params;
    bool flipByte;
    bool withCrl;
    std::string verdict;
  };
  // The revoked certificate appears twice: it is refused with the list and valid without it, since
  // only the list tells of the revocation. The PKCS#12 case loads the list too, showing that it
  // does not affect other certificates.
  const std::vector<Case> cases = {
      {"ключ и сертификат", pki_->User.PemParams(), false, false, Usignverdict::kValid},
      {"контейнер PKCS#12", pki_->User.Pkcs12Params(), false, true, Usignverdict::kValid},
      {"изменён один байт", pki_->User.PemParams(), true, false, Usignverdict::kDocumentChanged},
      {"чужой центр", pki_->Stranger.PemParams(), false, false, Usignverdict::kUntrusted},
      {"истёкший сертификат", pki_->Expired.PemParams(), false, false, Usignverdict::kExpired},
      {"отозванный сертификат", pki_->Revoked.PemParams(), false, true, Usignverdict::kRevoked},
      {"отзыв без списка отзыва", pki_->Revoked.PemParams(), false, false, Usignverdict::kValid},
  };
  for (const Case& c : cases) {
    Ref<ISignEngine> engine = Engine(c.params, c.withCrl);
    const std::string signature = engine->Sign(document_);
    std::string checked = document_;
    // Byte 10 is the "i" of "version" in the XML declaration; flipping its lowest bit makes it
    // "h", so the length stays the same and only the content differs.
    if (c.flipByte) checked[10] ^= 0x01;
    std::string message;
    // The expected answer is derived from the expected verdict, so the returned flag and the
    // message are held to agree.
    EXPECT_EQ(engine->Verify(checked, signature, message), c.verdict == Usignverdict::kValid)
        << c.name;
    EXPECT_EQ(message, c.verdict) << c.name;
  }
}

TEST_F(SignEngineTest, DamagedSignatureDataIsToldApart) {
  Ref<ISignEngine> engine = Engine(pki_->User.PemParams());
  const std::string signature = engine->Sign(document_);
  // Empty data, plain text, and DER cut in half, whose outer length promises more bytes than
  // follow. Each must give a verdict, not an exception.
  for (const std::string& damaged :
       {std::string(), std::string("not a signature"), signature.substr(0, signature.size() / 2)}) {
    std::string message;
    EXPECT_FALSE(engine->Verify(document_, damaged, message));
    EXPECT_EQ(message, Usignverdict::kCorrupted);
  }
}

TEST_F(SignEngineTest, InformationNamesSignerSerialAndSigningTime) {
  Ref<ISignEngine> engine = Engine(pki_->User.PemParams());
  const std::string signature = engine->Sign(document_);
  std::string info;
  ASSERT_TRUE(engine->VerifyWithInfo(document_, signature, info)) << info;
  EXPECT_NE(info.find("Подписал: CN=Иванов Иван Иванович,O=Тестовое ведомство\n"),
            std::string::npos)
      << info;
  EXPECT_NE(info.find("Серийный номер: 1A2B3C\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Издатель: CN=Тестовый удостоверяющий центр,O=Тестовое ведомство\n"),
            std::string::npos)
      << info;
  // The signing time is this minute's, as the engine put it into the signed attributes.
  char today[16];
  // The date is taken in UTC and only the day is compared, so the hours and minutes in the
  // information are not checked.
  const std::time_t now = std::time(nullptr);
  std::strftime(today, sizeof today, "%d.%m.%Y", std::gmtime(&now));
  EXPECT_NE(info.find(std::string("Время подписи: ") + today), std::string::npos) << info;
  // The verdict is the last line and has no line end after it; with one, the substring would be
  // empty.
  EXPECT_EQ(info.substr(info.rfind('\n') + 1), std::string("Результат: ") + Usignverdict::kValid);

  std::string changed = document_;
  // Replaces the closing ">" and keeps the length. The check fails, yet the information must still
  // name the certificate.
  changed.back() = ' ';
  EXPECT_FALSE(engine->VerifyWithInfo(changed, signature, info));
  EXPECT_NE(info.find("Серийный номер: 1A2B3C\n"), std::string::npos) << info;
  EXPECT_NE(info.find(std::string("Результат: ") + Usignverdict::kDocumentChanged),
            std::string::npos);
}

TEST_F(SignEngineTest, KeyFilesAndPasswordsAreGuarded) {
  // A key others may read, a pass file others may read, a wrong password, malformed parameters:
  // each is refused, and no message shows a password.
  const std::string openKey = folder_ + "/open.key";
  // Works on copies, so loosening the permissions leaves the shared PKI usable for the other
  // tests.
  fs::copy_file(pki_->User.KeyFile, openKey, fs::copy_options::overwrite_existing);
  ::chmod(openKey.c_str(), 0644);
  const std::string openPass = folder_ + "/open.pass";
  // This copy gets 0640: reading by the group alone is already enough for a refusal.
  fs::copy_file(pki_->User.PassFile, openPass, fs::copy_options::overwrite_existing);
  ::chmod(openPass.c_str(), 0640);
  const std::string wrongPass = folder_ + "/wrong.pass";
  // The file is then narrowed to 0600, so that the refusal comes from the password and not from
  // the permissions.
  Write(wrongPass, "не-тот-пароль\n");
  ::chmod(wrongPass.c_str(), 0600);
  struct Case {
    std::string params, refusal;
  };
  // Each case breaks one thing. The stranger's key comes with its own correct pass file, so it
  // opens and fails only against the user's certificate. The "password=" case puts a real password
  // into the parameters, so a message that quoted them would be caught below.
  const std::vector<Case> cases = {
      {"cert=" + pki_->User.CertFile + ";key=" + openKey + ";passfile=" + pki_->User.PassFile,
       "доступен другим пользователям"},
      {"cert=" + pki_->User.CertFile + ";key=" + pki_->User.KeyFile + ";passfile=" + openPass,
       "доступен другим пользователям"},
      {"cert=" + pki_->User.CertFile + ";key=" + pki_->User.KeyFile + ";passfile=" + wrongPass,
       "неверный пароль"},
      {"pkcs12=" + pki_->User.Pkcs12File + ";passfile=" + wrongPass, "неверный пароль"},
      {"cert=" + pki_->User.CertFile + ";key=" + pki_->Stranger.KeyFile +
           ";passfile=" + pki_->Stranger.PassFile,
       "не подходит к сертификату"},
      {"pkcs12=" + pki_->User.Pkcs12File + ";password=пароль-user", "Неизвестный параметр"},
      {"cert=" + pki_->User.CertFile, "должны назвать"},
  };
  for (const Case& c : cases) {
    const std::string refusal = Refusal(c.params);
    EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
    EXPECT_EQ(refusal.find("пароль-"), std::string::npos) << refusal;
    EXPECT_EQ(refusal.find("не-тот-пароль"), std::string::npos) << refusal;
  }
  Ref<ISignEngine> withoutKey = Engine("");
  EXPECT_THROW(withoutKey->Sign(document_), ESignError);
  Ref<ISignEngine> withoutStore(MakeRef<TOpenSslSignEngine>());
  // An empty trust store is accepted here, and so is the key after it; the exception is expected
  // only from the last expression.
  withoutStore->Initialise({});
  withoutStore->SetUserParams(pki_->User.PemParams());
  std::string message;
  EXPECT_THROW(withoutStore->Verify(document_, withoutStore->Sign(document_), message), ESignError);
}

// Needs the openssl program on the PATH. It checks one signature in each direction, so an error
// shared by the engine's own Sign and Verify would still show.
TEST_F(SignEngineTest, SignaturesAreExchangedWithTheOpenSslProgram) {
  Ref<ISignEngine> engine = Engine(pki_->User.PemParams());
  const std::string xml = folder_ + "/1.xml", ours = folder_ + "/1.p7s",
                    theirs = folder_ + "/theirs.p7s";
  Write(xml, document_);
  Write(ours, engine->Sign(document_));
  // -binary stops openssl from converting line ends, and -content supplies the document, since the
  // signature is detached and does not carry it.
  const std::string verified =
      Run("openssl cms -verify -binary -inform DER -in " + ours + " -content " + xml + " -CAfile " +
          pki_->CaFile + " -out /dev/null");
  EXPECT_NE(verified.find("Verification successful"), std::string::npos) << verified;

  const std::string signedOutput = Run(
      "openssl cms -sign -binary -outform DER -in " + xml + " -signer " + pki_->User.CertFile +
      " -inkey " + pki_->User.KeyFile + " -passin file:" + pki_->User.PassFile + " -out " + theirs);
  // Run does not report the exit status, so the presence of the output file shows that openssl
  // signed.
  ASSERT_TRUE(fs::exists(theirs)) << signedOutput;
  std::string info;
  EXPECT_TRUE(engine->VerifyWithInfo(document_, ReadAll(theirs), info)) << info;
  EXPECT_NE(info.find("Серийный номер: 1A2B3C"), std::string::npos) << info;
  std::string message;
  // One added space must count as a changed document, not as damaged signature data.
  EXPECT_FALSE(engine->Verify(document_ + " ", ReadAll(theirs), message));
  EXPECT_EQ(message, Usignverdict::kDocumentChanged);
}

}  // namespace
