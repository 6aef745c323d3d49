// Fuzz target of the statement tokenizer: the tokens of any text lie in it in order, without
// overlap; what lies between them is only blanks and comments; each token read alone is itself,
// one token of the same kind; and the tokens written again with comments between them read back
// to the same tokens, so the query manager's questions about a statement answer the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sql/SqlText.h"

namespace {

std::vector<TSqlToken> Tokens(std::string_view text) {
  std::vector<TSqlToken> out;
  TSqlTokenizer tokens(text);
  TSqlToken token;
  while (tokens.Next(token)) out.push_back(token);
  return out;
}

bool SameTokens(const std::vector<TSqlToken>& a, const std::vector<TSqlToken>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].Kind != b[i].Kind || a[i].Text != b[i].Text) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<TSqlToken> tokens = Tokens(text);
  size_t end = 0;
  std::string again;
  for (const TSqlToken& token : tokens) {
    if (token.Text.empty()) std::abort();
    const size_t at = static_cast<size_t>(token.Text.data() - text.data());
    if (at < end || at + token.Text.size() > text.size()) std::abort();
    if (!Tokens(std::string_view(text).substr(end, at - end)).empty()) std::abort();
    const std::vector<TSqlToken> alone = Tokens(token.Text);
    if (alone.size() != 1 || alone[0].Kind != token.Kind || alone[0].Text != token.Text)
      std::abort();
    end = at + token.Text.size();
    again += " /**/ ";
    again += token.Text;
  }
  if (!Tokens(std::string_view(text).substr(end)).empty()) std::abort();
  if (!SameTokens(Tokens(again), tokens)) std::abort();
  if (Usqltext::StartsWithSelect(again) != Usqltext::StartsWithSelect(text) ||
      Usqltext::LocksRows(again) != Usqltext::LocksRows(text) ||
      Usqltext::NamesMonitoringTable(again) != Usqltext::NamesMonitoringTable(text) ||
      Usqltext::WrittenTable(again) != Usqltext::WrittenTable(text))
    std::abort();
  return 0;
}
