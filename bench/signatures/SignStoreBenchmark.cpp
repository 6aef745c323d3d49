// Signing and storing 1,000 documents of 20 KB: the signature engine and the signature store (one
// unit of work) against the same detached CMS signatures made with plain OpenSSL calls and
// inserted with one prepared statement in one transaction of the raw client.
#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/pem.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/Guid.h"
#include "platform/crypto/SignEngine.h"
#include "platform/crypto/testing/TestPki.h"
#include "platform/sql/testing/TestDatabase.h"
#include "workflow/SignStore.h"

namespace {

constexpr int kDocuments = 1000;
constexpr size_t kDocumentSize = 20 * 1024;

// Pki is initialised from Database.Folder(), and members are initialised in order of declaration,
// so Database has to stay above it.
struct TSetup {
  TTestDatabase Database{TTestDatabase::TKind::Signatures};
  TTestPki Pki{Database.Folder() + "/pki"};
  std::vector<std::string> Documents;
  // Shared by both benchmarks, so no number is used twice in the database. With three iterations
  // each, the first takes 1 to 3000 and the second 3001 to 6000.
  int64_t NextFuid = 1;
};

// The documents are made on the first call only. Whole elements are appended until the text
// reaches 20,480 bytes, so a document ends up slightly larger: by part of an element and the
// closing tag.
TSetup& Setup() {
  static TSetup setup;
  if (setup.Documents.empty())
    for (int i = 0; i < kDocuments; ++i) {
      std::string text = "<?xml version=\"1.0\"?><Документ id=\"" + std::to_string(i) + "\">";
      while (text.size() < kDocumentSize) text += "<Строка Сумма=\"" + std::to_string(i) + "\"/>";
      setup.Documents.push_back(text + "</Документ>");
    }
  return setup;
}

// Kept apart from the library's own timing, so that main can divide the average seconds per run of
// one way by the other's.
double oursSeconds = 0, rawSeconds = 0;
int oursRuns = 0, rawRuns = 0;

// The engine, the user's key and the connection are prepared before the loop; an iteration pays
// only for signing, storing and the commit.
void BM_EngineAndStore(benchmark::State& state) {
  TSetup& s = Setup();
  Ref<ISignEngine> engine(MakeRef<TOpenSslSignEngine>());
  engine->Initialise({s.Pki.CaFile, ""});
  engine->SetUserParams(s.Pki.User.PemParams());
  Ref<TQueryManager> db = s.Database.Connect();
  TSignUtils utils;
  utils.SetConnection(db);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Opened once for all 1,000 documents and committed once after them, to match the single
    // transaction of the raw way. Both opening and commit lie inside the measured span.
    TUpdateBlock unit(*db);
    for (const std::string& document : s.Documents) {
      TSignRecord record;
      record.DocumentData = document;
      record.SignData = engine->Sign(document);
      record.FUID = s.NextFuid++;
      record.CreaterUser = "bench";
      record.UUID = CreateGuidString();
      utils.Store(record);
    }
    unit.Commit();
    oursSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++oursRuns;
  }
  state.SetItemsProcessed(state.iterations() * kDocuments);
}

// getline drops the line end, which would otherwise become part of the password. A file that can't
// be read gives an empty string.
std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

void BM_PlainOpenSslAndRawInserts(benchmark::State& state) {
  TSetup& s = Setup();
  BIO* certIn = BIO_new_file(s.Pki.User.CertFile.c_str(), "r");
  X509* cert = PEM_read_bio_X509(certIn, nullptr, nullptr, nullptr);
  BIO_free(certIn);
  const std::string password = FirstLine(s.Pki.User.PassFile);
  BIO* keyIn = BIO_new_file(s.Pki.User.KeyFile.c_str(), "r");
  // With no callback given, OpenSSL takes the last argument as a null-terminated passphrase. The
  // parameter isn't const, hence the cast.
  EVP_PKEY* key =
      PEM_read_bio_PrivateKey(keyIn, nullptr, nullptr, const_cast<char*>(password.c_str()));
  BIO_free(keyIn);
  TFbAttachment a = TFbAttachment::Attach(s.Database.Path());
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    TFbTransaction t = a.StartTransaction();
    // Prepared once per iteration and executed 1,000 times, with the preparation counted in the
    // time.
    TFbStatement insert =
        a.Prepare(t,
                  "insert into SignDocRecords (DocumentData, SignData, FUID, DocumentType, State, "
                  "BeginState, Flag, CreaterUser, UUID) values (?, ?, ?, 46, 0, 0, 1, ?, ?)");
    for (const std::string& document : s.Documents) {
      // The BIO reads the document's own memory without copying it, so the string must stay
      // unchanged until the BIO is freed.
      BIO* in = BIO_new_mem_buf(document.data(), static_cast<int>(document.size()));
      // CMS_DETACHED leaves the document out of the signature, CMS_BINARY stops the line ends
      // being converted before hashing, and CMS_NOSMIMECAP omits the list of supported ciphers.
      CMS_ContentInfo* cms =
          CMS_sign(cert, key, nullptr, in, CMS_DETACHED | CMS_BINARY | CMS_NOSMIMECAP);
      BIO* out = BIO_new(BIO_s_mem());
      i2d_CMS_bio(out, cms);
      char* bytes = nullptr;
      // The pointer leads into the BIO's own buffer, so the bytes are copied into the string
      // before the BIO is freed.
      const long size = BIO_get_mem_data(out, &bytes);
      const std::string signature(bytes, static_cast<size_t>(size));
      BIO_free(out);
      CMS_ContentInfo_free(cms);
      BIO_free(in);
      // Five values in the order of the question marks; the remaining columns are constants in the
      // statement.
      insert.Bind(t, {Variant(document), Variant(signature), Variant(s.NextFuid++),
                      Variant("bench"), Variant(CreateGuidString())});
      insert.Execute(t);
    }
    t.Commit();
    rawSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++rawRuns;
  }
  EVP_PKEY_free(key);
  X509_free(cert);
  state.SetItemsProcessed(state.iterations() * kDocuments);
}

BENCHMARK(BM_EngineAndStore)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainOpenSslAndRawInserts)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup();  // the documents and the keys are made before anything is timed
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Both ways must have run, or there is nothing to divide. Six seconds over 3 runs against 4.5
  // over 3 is 2 / 1.5, printed as 1.33.
  if (oursRuns && rawRuns) {
    const double ratio = (oursSeconds / oursRuns) / (rawSeconds / rawRuns);
    std::printf(
        "sign and store %d documents of 20 KB: engine and store / plain OpenSSL and raw inserts "
        "= %.2f (aim: at most 2)\n",
        kDocuments, ratio);
  }
  return 0;
}
