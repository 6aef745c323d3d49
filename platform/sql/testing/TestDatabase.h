// The test database fixture: a fresh embedded database with the schema, in a temporary folder
// that goes away with it. Creating a database takes a moment, so a test program usually makes
// one (SharedTestDatabase) and its cases each take a connected query manager.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sql/QueryManager.h"

//! A database file made for tests: created with the schema, removed with its folder.
class TTestDatabase {
 public:
  //! Creates the folder and the database (forced writes off: tests never need durability).
  TTestDatabase();
  ~TTestDatabase();
  TTestDatabase(const TTestDatabase&) = delete;
  TTestDatabase& operator=(const TTestDatabase&) = delete;

  //! Path of the database file.
  const std::string& Path() const { return path_; }
  //! The temporary folder holding it (tests may put other files there).
  const std::string& Folder() const { return folder_; }
  //! A new query manager connected to the database.
  Ref<TQueryManager> Connect() const;

 private:
  std::string folder_;
  std::string path_;
};

//! The database of this test program, created on first use and removed at exit.
TTestDatabase& SharedTestDatabase();

//! The current value of a generator, read without advancing it.
int64_t CurrentGenValue(TQueryManager& manager, const std::string& generator);
