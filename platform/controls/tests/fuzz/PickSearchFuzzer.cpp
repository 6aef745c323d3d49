// Fuzz target of the pick-list search: the input's first byte chooses the mask search, the next
// line is the typed text and the further lines are the list. The answer must stay inside the
// list and agree with a reading of the mask by dynamic programming.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/controls/GridColumns.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"

namespace {

//! The mask read by dynamic programming over (text position, mask position): the oracle.
bool Naive(const std::vector<std::string>& text, const std::vector<std::string>& mask) {
  const size_t n = text.size(), k = mask.size();
  // matches[t][m]: the text from t matches the mask from m.
  std::vector<std::vector<char>> matches(n + 1, std::vector<char>(k + 1, 0));
  matches[n][k] = 1;
  for (size_t m = k; m-- > 0;)
    for (size_t t = n + 1; t-- > 0;) {
      if (mask[m] == "*")
        matches[t][m] = matches[t][m + 1] || (t < n && matches[t + 1][m]);
      else
        matches[t][m] = t < n && (mask[m] == "?" || mask[m] == text[t]) && matches[t + 1][m + 1];
    }
  return matches[0][0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool byMask = data[0] & 1;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    const size_t end = input.find('\n', start);
    lines.push_back(input.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  const std::string typed = lines.front();
  lines.erase(lines.begin());
  TGridColumn column;
  for (const std::string& line : lines) column.PickList().push_back({line, Variant()});
  column.SetPickSearchByMask(byMask);
  const int found = column.FindPickItem(typed);
  if (lines.empty() ? found != -1 : found < 0 || found >= static_cast<int>(lines.size()))
    std::abort();
  if (!byMask || input.size() > 512 || lines.empty()) return 0;
  // The first matching line by the plain reading, else the first line.
  const std::vector<std::string> mask =
      Text::Characters(Text::StringReplace(Text::UpperCase(typed), "_", "?", true) + "*");
  int expected = 0;
  for (size_t i = 0; i < lines.size(); ++i)
    if (Naive(Text::Characters(Text::UpperCase(Text::Trim(lines[i]))), mask)) {
      expected = static_cast<int>(i);
      break;
    }
  if (found != expected) std::abort();
  return 0;
}
