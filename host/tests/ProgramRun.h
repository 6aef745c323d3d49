// The quillon program run by the tests of this folder as a user runs it (QUILLON_PROGRAM names
// it), each test in a folder of its own.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/com/ComServer.h"
#include "platform/host/HostSystem.h"
#include "platform/sql/testing/ProgramRun.h"
#include "platform/sql/testing/TestDatabase.h"

namespace Uprogramrun {

//! Runs the program with `arguments` (a shell command line); answers its exit code and its
//! output (stdout and stderr together).
inline std::pair<int, std::string> RunQuillon(const std::string& arguments) {
  return RunProgram(QUILLON_PROGRAM, arguments);
}

//! The folder `name` beside the test database, made, and the environment of the program runs
//! that follow: no extension libraries (QUILLON_INI names a missing file), the state and the
//! configuration in the folder, no database or settings file named by the caller's environment.
inline std::filesystem::path ProgramFolder(const std::string& name) {
  const std::filesystem::path folder = std::filesystem::path(SharedTestDatabase().Folder()) / name;
  std::filesystem::create_directories(folder);
  setenv("QUILLON_INI", (folder / "none.ini").c_str(), 1);
  setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  unsetenv("QUILLON_SETTINGS");
  unsetenv("QUILLON_DATABASE");
  return folder;
}

//! `db` holds what the first run of `quillon demo --database db` leaves, copied from the
//! database the entry quillon_demo_database made once (QUILLON_DEMO_DATABASE names its folder),
//! as the program tests' demo_copy does: the database, its settings file beside it named as the
//! program names it, and the library of forms in the store of servers of the environment
//! (ProgramFolder's configuration folder) when that store is not there yet.
inline void DemoCopy(const std::filesystem::path& db) {
  namespace fs = std::filesystem;
  const fs::path demo(QUILLON_DEMO_DATABASE);
  if (!fs::exists(demo / "quillon.fdb"))
    throw std::runtime_error("no demo database in " + demo.string() +
                             " (the entry quillon_demo_database)");
  constexpr auto overwrite = fs::copy_options::overwrite_existing;
  fs::copy_file(demo / "quillon.fdb", db, overwrite);
  fs::copy_file(demo / "quillon.settings.xml", Uhostsystem::SettingsFileNameFor(db.string()),
                overwrite);
  const fs::path store = Ucomserver::StoreFileName();
  if (!fs::exists(store)) {
    fs::create_directories(store.parent_path());
    fs::copy_file(demo / "com-servers", store);
  }
}

}  // namespace Uprogramrun
