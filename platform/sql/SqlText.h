// Reading a statement's text as the server's lexer splits it: words, quoted names, literals and
// symbols, with blanks and comments between them passed over. The query manager asks it what a
// statement is (a select, one that locks rows, one that reads the monitoring tables, the table a
// write goes into) before sending it; statements come from scripts and metadata, so any text is
// read to its end without fault.
#pragma once

#include <string>
#include <string_view>

//! Kinds of the pieces of a statement's text.
enum class TSqlTokenKind {
  Word,        //!< a run of letters, digits, "_" and "$": a keyword, a name or a number
  QuotedName,  //!< a name in double quotes, "" inside for one quote
  String,      //!< a literal in single quotes ('' inside for one quote) or q'<…>'
  Symbol,      //!< any other character, one a token
};

//! One piece of a statement's text; an unterminated literal or quoted name runs to the end.
struct TSqlToken {
  TSqlTokenKind Kind = TSqlTokenKind::Symbol;
  std::string_view Text;  //!< as written, quotes included
  //! Whether it is the word `lower` (given in lower case), compared case-blind.
  bool IsWord(std::string_view lower) const;
};

//! Splits a text into tokens, passing over blanks, "--" line comments and "/* */" comments (an
//! unterminated comment ends the text). The text must outlive the tokenizer and its tokens.
class TSqlTokenizer {
 public:
  explicit TSqlTokenizer(std::string_view text) : text_(text) {}
  //! The next token; false at the end of the text.
  bool Next(TSqlToken& token);

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

namespace Usqltext {

//! Whether a statement begins with the word "select" or "with".
bool StartsWithSelect(std::string_view sql);
//! Whether a statement asks to lock the rows it reads: the words "with lock" or "for update" in
//! a row (the server describes a select "with lock" as a plain select).
bool LocksRows(std::string_view sql);
//! Whether a statement names a monitoring table: a name beginning with "MON$" (case-blind
//! unquoted, as written in quotes).
bool NamesMonitoringTable(std::string_view sql);
//! The table a statement writes into as it begins ("insert into T", "update T", "update or
//! insert into T", "delete from T", "merge into T"), upper-cased; "" for any other statement.
std::string WrittenTable(std::string_view sql);

}  // namespace Usqltext
