// Fuzz target of conditional-group formulas typed by users: any text is read without raising,
// and what a readable text writes reads back and writes the same again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "designer/formulas/ConventionalGroup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Uconventionalgroup;
  const std::string text(reinterpret_cast<const char*>(data), size);
  TIFStructManager first;
  if (!first.Read(text)) {
    if (first.Write() != "\"\"") std::abort();
    return 0;
  }
  DescribeTree(first);
  const std::string written = first.Write();
  TIFStructManager second;
  const bool read = second.Read(written);
  if (read != (written != "\"\"") || second.Write() != written) std::abort();
  return 0;
}
