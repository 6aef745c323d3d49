// Every benchmark starts as the program does: its heap in huge pages where the machine gives them
// (platform/core/ProgramHeap.h), so that both sides of a ratio run in the process the program
// would be. Done before main, as the program does first thing in its main.
#include "platform/core/ProgramHeap.h"

namespace {
const bool started = (Uprogramheap::UseHugePageHeap(), true);
}  // namespace
