// The quillon program run by the tests of this folder as a user runs it (QUILLON_PROGRAM names
// it), each test in a folder of its own.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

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

}  // namespace Uprogramrun
