#include "platform/sql/SqlText.h"

#include "platform/sql/SqlScript.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$';
}

//! Whether `text` begins with `lower` (given in lower case), compared case-blind.
bool StartsFolded(std::string_view text, std::string_view lower) {
  if (text.size() < lower.size()) return false;
  for (size_t i = 0; i < lower.size(); ++i) {
    const char c = text[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lower[i]) return false;
  }
  return true;
}

//! The end of a literal or quoted name opened by `quote` at `from`: after its closing quote (a
//! doubled quote stays inside), or the text's end.
size_t QuotedEnd(std::string_view text, size_t from) {
  const char quote = text[from];
  for (size_t i = from + 1; i < text.size(); ++i) {
    if (text[i] != quote) continue;
    if (i + 1 < text.size() && text[i + 1] == quote) {
      ++i;
      continue;
    }
    return i + 1;
  }
  return text.size();
}

//! The end of a literal q'<…>' whose "q" is at `from` (the text holds "q'" there): after the
//! closing delimiter and quote, or the text's end. An opening bracket closes with its pair.
size_t AlternativeQuotedEnd(std::string_view text, size_t from) {
  if (from + 2 >= text.size()) return text.size();
  char close = text[from + 2];
  switch (close) {
    case '(':
      close = ')';
      break;
    case '[':
      close = ']';
      break;
    case '{':
      close = '}';
      break;
    case '<':
      close = '>';
      break;
    default:
      break;
  }
  for (size_t i = from + 3; i + 1 < text.size(); ++i)
    if (text[i] == close && text[i + 1] == '\'') return i + 2;
  return text.size();
}

}  // namespace

bool TSqlToken::IsWord(std::string_view lower) const {
  return Kind == TSqlTokenKind::Word && Text.size() == lower.size() && StartsFolded(Text, lower);
}

bool TSqlTokenizer::Next(TSqlToken& token) {
  for (;;) {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
    if (text_.compare(pos_, 2, "--") == 0) {
      const size_t end = text_.find('\n', pos_ + 2);
      pos_ = end == std::string_view::npos ? text_.size() : end + 1;
    } else if (text_.compare(pos_, 2, "/*") == 0) {
      const size_t end = text_.find("*/", pos_ + 2);
      pos_ = end == std::string_view::npos ? text_.size() : end + 2;
    } else {
      break;
    }
  }
  if (pos_ >= text_.size()) return false;
  const size_t start = pos_;
  const char c = text_[pos_];
  if ((c == 'q' || c == 'Q') && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
    token.Kind = TSqlTokenKind::String;
    pos_ = AlternativeQuotedEnd(text_, pos_);
  } else if (IsWordChar(c)) {
    token.Kind = TSqlTokenKind::Word;
    while (pos_ < text_.size() && IsWordChar(text_[pos_])) ++pos_;
  } else if (c == '\'' || c == '"') {
    token.Kind = c == '"' ? TSqlTokenKind::QuotedName : TSqlTokenKind::String;
    pos_ = QuotedEnd(text_, pos_);
  } else {
    token.Kind = TSqlTokenKind::Symbol;
    ++pos_;
  }
  token.Text = text_.substr(start, pos_ - start);
  return true;
}

namespace Usqltext {

bool StartsWithSelect(std::string_view sql) {
  TSqlTokenizer tokens(sql);
  TSqlToken first;
  return tokens.Next(first) && (first.IsWord("select") || first.IsWord("with"));
}

bool LocksRows(std::string_view sql) {
  TSqlTokenizer tokens(sql);
  TSqlToken previous, token;
  while (tokens.Next(token)) {
    if ((previous.IsWord("with") && token.IsWord("lock")) ||
        (previous.IsWord("for") && token.IsWord("update")))
      return true;
    previous = token;
  }
  return false;
}

bool NamesMonitoringTable(std::string_view sql) {
  // Most statements hold no "mon$" at all: tokenizing a layer's long select to learn that cost
  // as much as the transaction its read-only path saves.
  bool written = false;
  for (size_t at = sql.find('$'); at != std::string_view::npos && !written;
       at = sql.find('$', at + 1))
    written = at >= 3 && StartsFolded(sql.substr(at - 3), "mon$");
  if (!written) return false;
  TSqlTokenizer tokens(sql);
  TSqlToken token;
  while (tokens.Next(token)) {
    if (token.Kind == TSqlTokenKind::Word && StartsFolded(token.Text, "mon$")) return true;
    if (token.Kind == TSqlTokenKind::QuotedName && token.Text.substr(1).starts_with("MON$"))
      return true;
  }
  return false;
}

std::string WrittenTable(std::string_view sql) {
  TSqlTokenizer tokens(sql);
  TSqlToken token;
  // The next token, when it is the word `w`, is passed over.
  bool ahead = tokens.Next(token);
  const auto word = [&](std::string_view w) {
    if (!ahead || !token.IsWord(w)) return false;
    ahead = tokens.Next(token);
    return true;
  };
  bool target = false;
  if (word("insert") || word("merge"))
    target = word("into");
  else if (word("delete"))
    target = word("from");
  else if (word("update"))
    target = !word("or") || (word("insert") && word("into"));
  if (!target || !ahead) return {};
  if (token.Kind == TSqlTokenKind::Word) return Usqlscript::AsciiUpper(std::string(token.Text));
  if (token.Kind != TSqlTokenKind::QuotedName || token.Text.size() < 2 || token.Text.back() != '"')
    return {};
  std::string table;
  const std::string_view inner = token.Text.substr(1, token.Text.size() - 2);
  for (size_t i = 0; i < inner.size(); ++i) {
    table += inner[i];
    if (inner[i] == '"') ++i;  // a doubled quote stands for one
  }
  return Usqlscript::AsciiUpper(std::move(table));
}

}  // namespace Usqltext
