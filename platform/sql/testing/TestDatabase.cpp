/*
 * Makes throwaway databases for tests and hands out connections to them. The constructor picks a
 * folder name from the process number and a counter, derives the file and connection names from
 * the environment, then creates the database; the destructor removes what was made. The shared
 * instance sits in a function-local slot that is filled on first use and emptied by an exit
 * handler.
 */
#include "platform/sql/testing/TestDatabase.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/sql/Database.h"
#include "platform/sql/DatabaseError.h"
#include "platform/sql/FbClient.h"

namespace fs = std::filesystem;

TTestDatabase::TTestDatabase(TKind kind) {
  static std::atomic<int> counter{0};
  const fs::path folder =
      fs::temp_directory_path() /
      ("quillon-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // The system reuses process numbers, so a folder left by an earlier run may bear the same name;
  // it is cleared before use.
  fs::remove_all(folder);
  fs::create_directories(folder);
  folder_ = folder.string();
  const std::string server = TestServer();
  if (server.empty()) {
    file_ = (folder / "test.fdb").string();
    name_ = file_;
  } else {
    const char* serverFolder = std::getenv("QUILLON_TEST_SERVER_FOLDER");
    if (!serverFolder || !*serverFolder)
      throw EDatabaseError("QUILLON_TEST_SERVER задан без QUILLON_TEST_SERVER_FOLDER");
    file_ = (fs::path(serverFolder) / folder.filename()).string() + ".fdb";
    name_ = server + ":" + file_;
  }
  TConnectionOptions options;
  options.ForcedWrites = 0;
  try {
    if (kind == TKind::Signatures)
      Udatabase::CreateSignatureDatabase(name_, options);
    else
      Udatabase::CreateDatabase(name_, options);
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so the folder is removed
    // here. The error code overload keeps a failed removal from replacing the exception being
    // passed on.
    std::error_code ec;
    fs::remove_all(folder_, ec);
    throw;
  }
}

TTestDatabase::~TTestDatabase() {
  std::error_code ec;
  fs::remove_all(folder_, ec);
  // The server closes the file when its last connection ends; removing it earlier is harmless.
  if (OnServer()) fs::remove(file_, ec);
}

Ref<TQueryManager> TTestDatabase::Connect() const {
  auto manager = MakeRef<TQueryManager>();
  manager->Connect(name_);
  return manager;
}

std::string TestServer() {
  const char* server = std::getenv("QUILLON_TEST_SERVER");
  return server ? server : "";
}

namespace {
std::unique_ptr<TTestDatabase>& SharedSlot() {
  static std::unique_ptr<TTestDatabase> slot;
  return slot;
}
}  // namespace

TTestDatabase& SharedTestDatabase() {
  auto& slot = SharedSlot();
  if (!slot) {
    slot = std::make_unique<TTestDatabase>();
    // Removed at exit, after every query manager of the tests is gone.
    std::atexit([] { SharedSlot().reset(); });
  }
  return *slot;
}

int64_t CurrentGenValue(TQueryManager& manager, const std::string& generator) {
  // A generator name cannot be bound as a parameter, so it goes through CheckIdentifier before it
  // is joined to the text.
  return manager
      .OpenQuery("select Gen_Id(" + Usqlscript::CheckIdentifier(generator) + ", 0) Gen from Single")
      ->FieldByName("Gen")
      ->AsLargeInt();
}

void CreateRowAddingProcedure(const TTestDatabase& database) {
  TFbAttachment a = TFbAttachment::Attach(database.Path());
  TFbTransaction t = a.StartTransaction();
  a.ExecuteImmediate(t,
                     "create procedure AddRow (R integer) returns (N integer) as begin "
                     "insert into LayerData (LayerRef) values (:R); "
                     "select Count(*) from LayerData where LayerRef = :R into :N; suspend; end");
  t.Commit();
  a.Detach();
}
