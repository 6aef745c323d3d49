/*
 * Cuts an expression into tokens in one pass from left to right, giving each its character
 * position for messages and its byte span. A stack of open brackets travels with the pass, because
 * a comma between digits is a decimal sign in some places and a separator in others. Keywords come
 * out as ordinary names, to be told apart with IsKeyword. The first unreadable piece ends the pass
 * with an exception, so a caller gets either the whole list or none.
 */
#include "platform/dataset/ExprLexer.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/dataset/DataText.h"
#include "platform/dataset/Parsers.h"

namespace Parsers {

namespace {

// Every byte from 0x80 up is accepted, so letters of any alphabet in UTF-8 form names without
// being decoded.
bool IsNameStart(unsigned char c) {
  return std::isalpha(c) || c == '_' || c == '$' || c >= 0x80;
}
// The point keeps a qualified name such as "T.Name" in one token.
bool IsNameChar(unsigned char c) {
  return IsNameStart(c) || std::isdigit(c) || c == '.';
}

const char* const kKeywords[] = {"and", "or",      "not", "is",  "null", "like",
                                 "in",  "between", "div", "mod", "true", "false"};

}  // namespace

bool IsKeyword(const std::string& s, const char* kw) {
  return Datatext::CompareFolded(s, kw) == 0;
}

bool IsAnyKeyword(const std::string& s) {
  for (const char* k : kKeywords)
    if (IsKeyword(s, k)) return true;
  return false;
}

[[noreturn]] void SyntaxError(const std::string& text, int pos, const std::string& token,
                              const std::string& what) {
  // An empty token, as the closing Tok::End has, is shown as the end of the text.
  std::string shown = token.empty() ? "конец текста" : token;
  throw EExpressionError("Ошибка в выражении \"" + text + "\": " + what + " \"" + shown +
                             "\" в позиции " + std::to_string(pos),
                         pos, token);
}

std::vector<Token> Tokenize(const std::string& text) {
  std::vector<Token> out;
  std::vector<bool> listContext;  // per open bracket: inside a list or an argument list
  size_t i = 0;
  int charPos = 1;
  // Counts characters but moves by bytes: a two-byte letter adds 1 to charPos and 2 to i.
  // Continuation bytes (10xxxxxx) are not counted. It must run before i changes, as it reads from
  // i.
  auto advance = [&](size_t bytes) {
    for (size_t k = 0; k < bytes; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) ++charPos;
    i += bytes;
  };
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c <= ' ') {
      advance(1);
      continue;
    }
    Token t;
    t.Pos = charPos;
    t.Begin = i;
    if (std::isdigit(c) || (c == '.' && i + 1 < text.size() && std::isdigit(text[i + 1]))) {
      size_t j = i;
      while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
      bool inList = !listContext.empty() && listContext.back();
      // A point or comma joins the number only when a digit follows. "1,5" is 1.5 at the top
      // level, but in "f(1,5)" it is two arguments. For ".5" the first loop takes no digits and
      // the fraction is read here.
      if (j + 1 < text.size() && (text[j] == '.' || (text[j] == ',' && !inList)) &&
          std::isdigit(static_cast<unsigned char>(text[j + 1]))) {
        ++j;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
      }
      t.Kind = Tok::Number;
      t.Text = text.substr(i, j - i);
      std::string norm = t.Text;
      std::replace(norm.begin(), norm.end(), ',', '.');
      // Not strtod: the number of an expression is read alike under every process locale.
      t.Number = 0;
      std::from_chars(norm.data(), norm.data() + norm.size(), t.Number);
      // A name may not touch a number, so "12abc" is refused, and so is "1e5": there is no
      // exponent form.
      if (j < text.size() && IsNameStart(static_cast<unsigned char>(text[j])) &&
          !std::isdigit(static_cast<unsigned char>(text[j])))
        SyntaxError(text, charPos, text.substr(i, j - i + 1));
      advance(j - i);
    } else if (c == '"' || c == '\'') {
      size_t j = i + 1;
      std::string value;
      bool closed = false;
      while (j < text.size()) {
        if (text[j] == static_cast<char>(c)) {
          // A doubled quote stands for one: 'it''s' reads as it's. The other kind of quote needs
          // no doubling.
          if (j + 1 < text.size() && text[j + 1] == static_cast<char>(c)) {
            value += static_cast<char>(c);
            j += 2;
            continue;
          }
          closed = true;
          break;
        }
        value += text[j++];
      }
      if (!closed) SyntaxError(text, charPos, text.substr(i), "незакрытая кавычка");
      t.Kind = Tok::String;
      t.Text = std::move(value);
      t.Quoted = true;
      advance(j + 1 - i);
    } else if (IsNameStart(c)) {
      size_t j = i;
      while (j < text.size() && IsNameChar(static_cast<unsigned char>(text[j]))) ++j;
      while (j > i + 1 && text[j - 1] == '.') --j;  // a trailing point is not part of a name
      t.Kind = Tok::Name;
      t.Text = text.substr(i, j - i);
      advance(j - i);
    } else {
      static const char* const two[] = {"<>", "<=", ">=", "!="};
      std::string op;
      // Pairs are tried before single characters, or "<=" would fall apart into "<" and "=".
      for (const char* o : two)
        if (text.compare(i, 2, o) == 0) op = o;
      if (op.empty()) {
        // strchr would also find the closing zero of the list, but a zero byte never gets here: it
        // is skipped as blank above.
        if (!std::strchr("=<>+-*/&|()[],?:^", c)) {
          size_t len = 1;
          while (i + len < text.size() &&
                 (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80)
            ++len;
          SyntaxError(text, charPos, text.substr(i, len), "недопустимый символ");
        }
        op = std::string(1, static_cast<char>(c));
      }
      // Later code sees one spelling of "not equal". Both are two bytes long, so advance below
      // still moves correctly.
      if (op == "!=") op = "<>";
      t.Kind = Tok::Op;
      t.Text = op;
      if (op == "(") {
        bool list = false;
        if (!out.empty()) {
          const Token& p = out.back();
          // A bracket after "in" or after a name that is no keyword opens a list. Another one
          // inherits from the bracket around it: in "f((1,5))" the comma still separates, in "a
          // and (1,5)" it is decimal.
          if (p.Kind == Tok::Name && (IsKeyword(p.Text, "in") || !IsAnyKeyword(p.Text)))
            list = true;
        }
        if (!list && !listContext.empty()) list = listContext.back();
        listContext.push_back(list);
      } else if (op == "[") {
        // A surplus closing bracket is not an error here; it only leaves the stack alone and still
        // becomes a token.
        listContext.push_back(true);
      } else if ((op == ")" || op == "]") && !listContext.empty()) {
        listContext.pop_back();
      }
      advance(op.size());
    }
    t.End = i;
    out.push_back(std::move(t));
  }
  Token end;
  end.Pos = charPos;
  end.Begin = end.End = text.size();
  out.push_back(end);
  return out;
}

}  // namespace Parsers
