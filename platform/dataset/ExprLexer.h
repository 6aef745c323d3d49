// The tokenizer of the expression engine: numbers, quoted texts, names and operators with their
// positions in the text.
#pragma once

#include <string>
#include <vector>

namespace Parsers {

enum class Tok { End, Number, String, Name, Op };

struct Token {
  Tok Kind = Tok::End;
  std::string Text;  // name, operator, string value or number spelling
  double Number = 0;
  int Pos = 0;                // 1-based character position
  size_t Begin = 0, End = 0;  // byte span in the text
  bool Quoted = false;
};

//! Whether a name is the keyword kw (compared without case).
bool IsKeyword(const std::string& s, const char* kw);
//! Whether a name is any keyword of the language.
bool IsAnyKeyword(const std::string& s);

//! Raises EExpressionError for a syntax error at a 1-based position of the text.
[[noreturn]] void SyntaxError(const std::string& text, int pos, const std::string& token,
                              const std::string& what = "неожиданная лексема");

//! The tokens of a text, ending with a Tok::End token; raises EExpressionError for a character
//! or a quote that cannot be read.
std::vector<Token> Tokenize(const std::string& text);

}  // namespace Parsers
