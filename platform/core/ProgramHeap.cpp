/*
 * Decides whether the process should replace itself with a fresh start whose malloc asks for huge
 * pages, and carries that out. UseHugePageHeap gathers the environment, kernel mode and glibc
 * version into a TStartState; RestartTunables answers from that state alone, and a non-empty
 * answer leads to setenv and execv. A mark in the environment passes through the exec and keeps
 * the new process from restarting again.
 */
#include "platform/core/ProgramHeap.h"

#include <gnu/libc-version.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace Uprogramheap {
namespace {

constexpr std::string_view kTunable = "glibc.malloc.hugetlb";
constexpr const char* kRestartedVariable = "QUILLON_HEAP_RESTARTED";

// The sanitizers bring their own allocator: glibc's tunable would change nothing.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kGlibcHeap = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool kGlibcHeap = false;
#else
constexpr bool kGlibcHeap = true;
#endif
#else
constexpr bool kGlibcHeap = true;
#endif

//! Whether "major.minor" is at least 2.35.
bool KnowsTunable(std::string_view version) {
  int major = 0, minor = 0;
  const char* end = version.data() + version.size();
  auto [dot, failed] = std::from_chars(version.data(), end, major);
  // The parts are compared as numbers, so "2.4" is older than "2.35"; a version without a dot
  // counts as too old.
  if (failed != std::errc() || dot == end || *dot != '.') return false;
  if (std::from_chars(dot + 1, end, minor).ec != std::errc()) return false;
  return major > 2 || (major == 2 && minor >= 35);
}

std::string FileText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string_view Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string_view(value) : std::string_view();
}

}  // namespace

std::string RestartTunables(const TStartState& state) {
  if (state.Restarted || state.SecureExecution || !state.Preload.empty() || state.Switch == "0")
    return {};
  // The kernel brackets the active mode, as in "always [madvise] never"; an unreadable file gives
  // an empty text and so no restart.
  if (state.KernelMode.find("[madvise]") == std::string_view::npos) return {};
  if (!KnowsTunable(state.LibcVersion)) return {};
  // Set either way by whoever started the program: theirs holds.
  for (size_t at = state.Tunables.find(kTunable); at != std::string_view::npos;
       at = state.Tunables.find(kTunable, at + 1)) {
    // Only a whole name counts: it begins the list or follows ':', and '=' comes right after it.
    const bool starts = at == 0 || state.Tunables[at - 1] == ':';
    const size_t end = at + kTunable.size();
    if (starts && end < state.Tunables.size() && state.Tunables[end] == '=') return {};
  }
  std::string tunables(state.Tunables);
  // Settings are joined by ':', so "a=1" becomes "a=1:glibc.malloc.hugetlb=1".
  if (!tunables.empty()) tunables += ':';
  tunables += kTunable;
  tunables += "=1";
  return tunables;
}

void UseHugePageHeap() {
  if (!kGlibcHeap) return;
  // Held in a local because the state keeps only a view of it.
  const std::string kernelMode = FileText("/sys/kernel/mm/transparent_hugepage/enabled");
  TStartState state;
  state.Tunables = Env("GLIBC_TUNABLES");
  state.Switch = Env(kSwitchVariable);
  state.Preload = Env("LD_PRELOAD");
  state.KernelMode = kernelMode;
  state.LibcVersion = gnu_get_libc_version();
  state.Restarted = !Env(kRestartedVariable).empty();
  state.SecureExecution = getauxval(AT_SECURE) != 0;
  const std::string tunables = RestartTunables(state);
  if (tunables.empty()) return;
  // The arguments as the program was given them.
  const std::string commandLine = FileText("/proc/self/cmdline");
  std::vector<std::string> arguments;
  // Each argument ends with a NUL: "prog\0-x\0" gives "prog" and "-x", and an empty argument is
  // kept as an empty string.
  for (size_t from = 0; from < commandLine.size();) {
    size_t end = commandLine.find('\0', from);
    if (end == std::string::npos) end = commandLine.size();
    arguments.emplace_back(commandLine, from, end - from);
    from = end + 1;
  }
  if (arguments.empty()) return;
  std::vector<char*> argv;
  // These pointers lead into the strings of `arguments`, which must not change until execv; the
  // null added after them ends the array.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // Copied before the environment changes under the view (an empty setting is as none).
  const std::string previous(state.Tunables);
  if (setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0) return;
  setenv(kRestartedVariable, "1", 1);
  // On success execv does not return, so the lines below run only after a failure and put the
  // environment back.
  execv("/proc/self/exe", argv.data());
  // Not restarted: the program goes on as it was started.
  if (previous.empty())
    unsetenv("GLIBC_TUNABLES");
  else
    setenv("GLIBC_TUNABLES", previous.c_str(), 1);
  // A program started from here would otherwise inherit the mark and skip its own restart.
  unsetenv(kRestartedVariable);
}

}  // namespace Uprogramheap
