// A program run by a test as a user runs it from a shell, its output read whole.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>
#include <utility>

//! Runs `program` with `arguments` (a shell command line); answers its exit code (-1 when it
//! did not exit) and its output (stdout and stderr together).
inline std::pair<int, std::string> RunProgram(const std::string& program,
                                              const std::string& arguments) {
  const std::string command = "'" + program + "' " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, "popen"};
  std::string out;
  std::array<char, 4096> buffer{};
  size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}
