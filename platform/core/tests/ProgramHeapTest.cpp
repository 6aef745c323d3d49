// When the program starts itself again for a heap in huge pages, and with which tunables: once,
// only where the kernel and glibc can give them on request, never over a caller's own choice or
// another allocator, and with the caller's other tunables kept.
#include "platform/core/ProgramHeap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Uprogramheap::RestartTunables;
using Uprogramheap::TStartState;

// The brackets mark the mode in force, and the line break belongs to the text as the kernel gives
// it, so the reader must cope with both.
constexpr const char* kMadvise = "always [madvise] never\n";

// A state that does lead to a restart. Members not set here keep their defaults, and the first
// case relies on those defaults not blocking it.
TStartState Usual() {
  TStartState state;
  state.KernelMode = kMadvise;
  state.LibcVersion = "2.36";
  return state;
}

TEST(ProgramHeapTest, RestartsOnceWithTheTunableAddedToTheCallersOnly) {
  struct TCase {
    const char* Name;
    // Lambdas without captures convert to this plain function pointer, so a case can alter just
    // the state it is handed.
    void (*Change)(TStartState&);
    std::string Expected;  // "" = no restart
  };
  // Versions compare as numbers, major part first: 2.100 passes though as text it sorts before
  // 2.34, and 1.99 fails in spite of its large minor part. Tunables are joined by colons, and a
  // name must match as a whole, so "x.glibc.malloc.hugetlb" does not count as the caller's own
  // choice.
  const TCase cases[] = {
      {"a usual start", [](TStartState&) {}, "glibc.malloc.hugetlb=1"},
      {"other tunables kept", [](TStartState& s) { s.Tunables = "glibc.malloc.arena_max=2"; },
       "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
      {"a name that only ends like the tunable",
       [](TStartState& s) { s.Tunables = "x.glibc.malloc.hugetlb=0"; },
       "x.glibc.malloc.hugetlb=0:glibc.malloc.hugetlb=1"},
      {"glibc 2.100", [](TStartState& s) { s.LibcVersion = "2.100"; }, "glibc.malloc.hugetlb=1"},
      {"glibc 3.0", [](TStartState& s) { s.LibcVersion = "3.0"; }, "glibc.malloc.hugetlb=1"},
      {"the switch set to something else", [](TStartState& s) { s.Switch = "1"; },
       "glibc.malloc.hugetlb=1"},
      // No restart.
      {"the restart itself", [](TStartState& s) { s.Restarted = true; }, ""},
      {"the caller asked for huge pages",
       [](TStartState& s) { s.Tunables = "glibc.malloc.hugetlb=1"; }, ""},
      {"the caller turned them off, among others",
       [](TStartState& s) { s.Tunables = "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=0"; }, ""},
      {"the switch off", [](TStartState& s) { s.Switch = "0"; }, ""},
      {"another allocator or a tool preloaded",
       [](TStartState& s) { s.Preload = "/usr/libexec/valgrind/vgpreload_core-amd64-linux.so"; },
       ""},
      {"set-user-ID", [](TStartState& s) { s.SecureExecution = true; }, ""},
      {"the kernel gives them always",
       [](TStartState& s) { s.KernelMode = "[always] madvise never\n"; }, ""},
      {"the kernel gives none", [](TStartState& s) { s.KernelMode = "always madvise [never]\n"; },
       ""},
      {"no kernel setting to read", [](TStartState& s) { s.KernelMode = ""; }, ""},
      {"glibc 2.34, which lacks the tunable", [](TStartState& s) { s.LibcVersion = "2.34"; }, ""},
      {"glibc 1.99", [](TStartState& s) { s.LibcVersion = "1.99"; }, ""},
      {"no version", [](TStartState& s) { s.LibcVersion = ""; }, ""},
      {"a version without its minor number", [](TStartState& s) { s.LibcVersion = "2."; }, ""},
  };
  for (const TCase& c : cases) {
    // A fresh state for each case keeps one case's change out of the next, so a refusal comes from
    // that change alone.
    TStartState state = Usual();
    c.Change(state);
    EXPECT_EQ(RestartTunables(state), c.Expected) << c.Name;
  }
}

}  // namespace
