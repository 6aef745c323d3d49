// The program's heap in transparent huge pages. A program that builds many small objects (a
// thousand detail layers, say) touches memory for the first time all along, and each 4 KB page
// costs a page fault: on a virtual machine that traps to its hypervisor, about 25 µs a fault, more
// than the work the page holds. glibc's malloc asks the kernel for huge pages of its heap
// (madvise) when the environment says so before the program starts
// (GLIBC_TUNABLES=glibc.malloc.hugetlb=1): a 2 MB page then takes one fault instead of 512. The
// setting cannot be made from inside a running process, so the program starts itself again once
// with it, first thing in main, before anything else has run.
#pragma once

#include <string>
#include <string_view>

namespace Uprogramheap {

//! The environment variable that turns the restart off ("0").
inline constexpr const char* kSwitchVariable = "QUILLON_HUGE_PAGE_HEAP";

//! What a program finds at its start.
struct TStartState {
  std::string_view Tunables;     //!< GLIBC_TUNABLES, as set (empty when unset)
  std::string_view Switch;       //!< kSwitchVariable, as set
  std::string_view Preload;      //!< LD_PRELOAD: another allocator or a tool's (valgrind's)
  std::string_view KernelMode;   //!< /sys/kernel/mm/transparent_hugepage/enabled
  std::string_view LibcVersion;  //!< gnu_get_libc_version()
  bool Restarted = false;        //!< this process is the restart already
  bool SecureExecution = false;  //!< set-user-ID and the like: the loader drops the tunables
};

//! The GLIBC_TUNABLES value to start again with, or "" when the program goes on as it is: the
//! restart is asked for once, when the kernel gives huge pages on request only ("[madvise]"; with
//! "[always]" the heap has them already, with "[never]" there are none), glibc is 2.35 or later
//! (which knows the tunable), the heap is glibc's (no preload, no sanitizer), the tunable is not
//! set either way already, and the switch is not "0". Other tunables are kept.
std::string RestartTunables(const TStartState& state);

//! Starts the program again with its heap in huge pages when RestartTunables asks for it (the
//! same executable, arguments and environment, with the tunable and a mark that it restarted);
//! returns when there is nothing to do, or when the restart could not be made (the program then
//! goes on as it is). Call it first thing in main, before any thread or open file.
void UseHugePageHeap();

}  // namespace Uprogramheap
