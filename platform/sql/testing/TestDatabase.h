// The test database fixture: a fresh database with the schema, in a temporary folder that goes
// away with it. Creating a database takes a moment, so a test program usually makes one
// (SharedTestDatabase) and its cases each take a connected query manager.
//
// The database is embedded, or on the loopback server when QUILLON_TEST_SERVER names it
// ("127.0.0.1/port", set by cmake/server-test.sh for the entries labelled "server"): the file
// then lies in the server's database folder QUILLON_TEST_SERVER_FOLDER and every connection goes
// through the server, with the credentials of the environment.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sql/QueryManager.h"

//! A database file made for tests: created with the schema, removed with its folder.
class TTestDatabase {
 public:
  //! What the database holds.
  enum class TKind { System, Signatures };
  //! Creates the folder and the database (forced writes off: tests never need durability): the
  //! system's schema, or only the signature table of a signature database.
  explicit TTestDatabase(TKind kind = TKind::System);
  ~TTestDatabase();
  TTestDatabase(const TTestDatabase&) = delete;
  TTestDatabase& operator=(const TTestDatabase&) = delete;

  //! The name to connect with: the file's path, or "host/port:path" on the server.
  const std::string& Path() const { return name_; }
  //! The database file on this machine.
  const std::string& File() const { return file_; }
  //! Whether the database is reached through the loopback server.
  bool OnServer() const { return name_ != file_; }
  //! A temporary folder of the test (tests may put other files there).
  const std::string& Folder() const { return folder_; }
  //! A new query manager connected to the database.
  Ref<TQueryManager> Connect() const;

 private:
  std::string folder_;
  std::string file_;
  std::string name_;
};

//! The loopback server the test databases are made on ("127.0.0.1/port"), or "" for embedded.
std::string TestServer();

//! The database of this test program, created on first use and removed at exit.
TTestDatabase& SharedTestDatabase();

//! Adds the selectable procedure AddRow (R integer) returns (N integer): it inserts a LayerData
//! row with LayerRef = R, then gives the count of such rows (a select that writes).
void CreateRowAddingProcedure(const TTestDatabase& database);

//! The current value of a generator, read without advancing it.
int64_t CurrentGenValue(TQueryManager& manager, const std::string& generator);
