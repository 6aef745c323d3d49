/*
 * Turns condition and expression texts into operand and condition objects. The whole text is first
 * cut into tokens, then read by recursive descent: "or" over "and" over "not" and parentheses,
 * down to single predicates and the arithmetic of their operands. The reading methods share a
 * token position, a count of used "?" values and a flag for the left side of a predicate. Problems
 * are raised as EConditionError with a position, and one place catches that error in order to read
 * a parenthesis a second way.
 */
#include "platform/events/ConditionParser.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "platform/core/Text.h"

namespace {

enum class Tok {
  End,
  Ident,
  DQuoted,
  String,
  Number,
  Placeholder,
  Op,  // punctuation and operators: text holds it
};

// One token. For quoted kinds the text has no outer quotes and doubled quotes are made single,
// while pos and end are byte offsets in the source, end being one past the last byte. For 'it''s'
// at the start of a text, text is it's, pos is 0 and end is 7.
struct Token {
  Tok kind = Tok::End;
  std::string text;
  size_t pos = 0;
  size_t end = 0;
};

bool IsLetterStart(unsigned char c) {
  // ASCII letters, "_", "$", and any multi-byte UTF-8 lead byte (Cyrillic names).
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$' || c >= 0xC0;
}
// Dots belong to a name, so "A.B" is one token and FieldOperand decides later what the dot means.
// Bytes from 0x80 are the continuation bytes of multi-byte letters.
bool IsLetterPart(unsigned char c) {
  return IsLetterStart(c) || c >= 0x80 || (c >= '0' && c <= '9') || c == '.';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Changes ASCII letters only. That is enough for the keywords, which are all ASCII; Cyrillic
// letters stay as they are.
std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A parser for one text, used for one call of Condition or Expression. It keeps references to the
// text and the parameter list, so both must outlive it. Tokens are cut in the constructor, which
// means a bad character or an open quote raises before any reading starts.
class Parser {
 public:
  Parser(const std::string& text, bool sql, const std::vector<Variant>& params)
      : text_(text), sql_(sql), params_(params) {
    Tokenize();
  }

  Ref<IDocCondition> Condition() {
    Ref<IDocCondition> c = ParseOr();
    ExpectEnd();
    return c;
  }

  Ref<IConditionOperand> Expression() {
    // An expression stands by itself, so a double-quoted word in it is read as a field name, as on
    // the left of a comparison.
    leftSide_ = true;
    Ref<IConditionOperand> e = ParseAdd();
    ExpectEnd();
    return e;
  }

 private:
  // The position in the message counts bytes from 1, while pos counts from 0.
  [[noreturn]] void Error(const std::string& problem, size_t pos) const {
    throw EConditionError("TConditionParser",
                          "Неверный синтаксис условия: " + problem + " (позиция " +
                              std::to_string(pos + 1) + "): " + text_,
                          "Parse");
  }
  [[noreturn]] void Error(const std::string& problem) const { Error(problem, Peek().pos); }

  void Tokenize() {
    size_t i = 0;
    const size_t n = text_.size();
    while (true) {
      while (i < n && static_cast<unsigned char>(text_[i]) <= ' ') ++i;
      Token t;
      t.pos = i;
      if (i >= n) {
        // The list ends with this End token even for an empty text; Peek and Take rely on it to
        // stay inside the list.
        t.kind = Tok::End;
        t.end = i;
        tokens_.push_back(t);
        return;
      }
      unsigned char c = static_cast<unsigned char>(text_[i]);
      if (c == '\'' || c == '"') {
        t.kind = c == '\'' ? Tok::String : Tok::DQuoted;
        ++i;
        bool closed = false;
        while (i < n) {
          if (text_[i] == static_cast<char>(c)) {
            // A doubled quote is one quote character of the text and does not close it.
            if (i + 1 < n && text_[i + 1] == static_cast<char>(c)) {
              t.text += static_cast<char>(c);
              i += 2;
              continue;
            }
            ++i;
            closed = true;
            break;
          }
          t.text += text_[i++];
        }
        if (!closed) Error("незакрытая кавычка", t.pos);
      } else if (IsDigit(static_cast<char>(c))) {
        t.kind = Tok::Number;
        while (i < n && IsDigit(text_[i])) t.text += text_[i++];
        // The dot is taken only when a digit follows. "10.5" is one number, while in "10." the dot
        // is left over and refused as a character no token starts with.
        if (i + 1 < n && text_[i] == '.' && IsDigit(text_[i + 1])) {
          t.text += text_[i++];
          while (i < n && IsDigit(text_[i])) t.text += text_[i++];
        }
        // Refuses "12abc" rather than reading a number and then a name.
        if (i < n && IsLetterStart(static_cast<unsigned char>(text_[i])))
          Error("неверное число", t.pos);
      } else if (IsLetterStart(c)) {
        t.kind = Tok::Ident;
        while (i < n && IsLetterPart(static_cast<unsigned char>(text_[i]))) t.text += text_[i++];
      } else if (c == '?') {
        t.kind = Tok::Placeholder;
        t.text = "?";
        ++i;
      } else {
        t.kind = Tok::Op;
        // The two-character operators are tried first; otherwise "<=" would be cut into "<" and
        // "=".
        static const char* const two[] = {"<>", "!=", "<=", ">=", "||"};
        bool matched = false;
        for (const char* op : two)
          if (text_.compare(i, 2, op) == 0) {
            t.text = op;
            i += 2;
            matched = true;
            break;
          }
        if (!matched) {
          if (std::string("=<>()[],+-*/").find(static_cast<char>(c)) == std::string::npos)
            Error(std::string("недопустимый символ \"") + static_cast<char>(c) + "\"", i);
          t.text = std::string(1, static_cast<char>(c));
          ++i;
        }
      }
      t.end = i;
      tokens_.push_back(t);
    }
  }

  // Looking past the last token gives the End token, so callers can look ahead without checking
  // the length.
  const Token& Peek(size_t ahead = 0) const {
    size_t k = std::min(pos_ + ahead, tokens_.size() - 1);
    return tokens_[k];
  }
  // Returns a copy and never steps beyond End, so taking at the end of the text gives End again.
  Token Take() {
    Token t = Peek();
    if (pos_ < tokens_.size() - 1) ++pos_;
    return t;
  }
  bool IsOp(const char* op, size_t ahead = 0) const {
    return Peek(ahead).kind == Tok::Op && Peek(ahead).text == op;
  }
  // The word must be given in lower case. Quoted tokens do not match, so "and" in double quotes is
  // not the connective.
  bool IsWord(const char* word, size_t ahead = 0) const {
    return Peek(ahead).kind == Tok::Ident && Lower(Peek(ahead).text) == word;
  }
  void ExpectOp(const char* op) {
    if (!IsOp(op)) Error(std::string("ожидается \"") + op + "\"");
    Take();
  }
  void ExpectEnd() {
    if (Peek().kind != Tok::End) Error("лишний текст \"" + Peek().text + "\"");
    // Values left over are an error too: two parameters for a text with one "?" raise here, with
    // the position just after the text.
    if (paramIndex_ != params_.size()) Error("параметров больше, чем знаков \"?\"", text_.size());
  }

  // Keywords cannot be bare field names or bare list items. The words upper, lower and escape are
  // not listed, so they still work as names where their special form does not apply.
  static bool IsKeyword(const std::string& word) {
    static const char* const keywords[] = {"and",  "or",       "not",        "in", "between",
                                           "like", "starting", "containing", "is", "null",
                                           "with", "true",     "false"};
    std::string w = Lower(word);
    for (const char* k : keywords)
      if (w == k) return true;
    return false;
  }

  static Ref<IConditionOperand> Group(const Ref<IDocCondition>& c) {
    return TConditionOperand::Group(c);
  }
  static Ref<IDocCondition> Make(int code, std::vector<Ref<IConditionOperand>> operands) {
    return TDocCondition::Create(code, std::move(operands));
  }

  // Operands are complete "and" chains, so "and" binds tighter. Repeated "or" nests to the left:
  // "a=1 or b=2 or c=3" becomes Or(Or(a=1, b=2), c=3).
  Ref<IDocCondition> ParseOr() {
    Ref<IDocCondition> left = ParseAnd();
    while (IsWord("or")) {
      Take();
      Ref<IDocCondition> right = ParseAnd();
      left = Make(coOr, {Group(left), Group(right)});
    }
    return left;
  }

  Ref<IDocCondition> ParseAnd() {
    Ref<IDocCondition> left = ParseFactor();
    while (IsWord("and")) {
      Take();
      Ref<IDocCondition> right = ParseFactor();
      left = Make(coAnd, {Group(left), Group(right)});
    }
    return left;
  }

  // Whether the token ahead continues a predicate (the "(" just read began an operand).
  bool ContinuesPredicate() const {
    const Token& t = Peek();
    // An operator after the closing parenthesis, as in "(a + 1) > 5", shows that the parenthesis
    // held an operand. A closing bracket or a comma ends the enclosing construct instead.
    if (t.kind == Tok::Op) return t.text != ")" && t.text != "]" && t.text != ",";
    if (t.kind != Tok::Ident) return false;
    std::string w = Lower(t.text);
    if (w == "in" || w == "between" || w == "like" || w == "is" || w == "starting" ||
        w == "containing")
      return true;
    // "not" continues a predicate only before the three operations that ParsePredicate accepts in
    // negated form.
    if (w == "not") {
      std::string next = Peek(1).kind == Tok::Ident ? Lower(Peek(1).text) : std::string();
      return next == "in" || next == "between" || next == "like";
    }
    return false;
  }

  Ref<IDocCondition> ParseFactor() {
    if (IsWord("not")) {
      Take();
      // "not" covers a single factor: "not a=1 and b=2" is read as (not a=1) and b=2.
      return Make(coNot, {Group(ParseFactor())});
    }
    if (IsOp("(")) {
      // A "(" may open a condition or an operand, and which one shows only later, so the condition
      // is tried first. For "(a + 1) > 5" the try fails at ")" because no comparison was found,
      // and the text is read again from "(". When both readings fail, the caller sees the error of
      // the second.
      const size_t save = pos_;
      const size_t saveParam = paramIndex_;
      try {
        Take();
        Ref<IDocCondition> inner = ParseOr();
        ExpectOp(")");
        if (!ContinuesPredicate()) return inner;
      } catch (const EConditionError&) {
        // Not a parenthesised condition: read it as the operand of a predicate.
      }
      pos_ = save;
      // The "?" values used by the failed try are given back; without this "(? + 1) > 5" would
      // need two values for one sign. The side flag needs no such care, as ParsePredicate sets it
      // at its start.
      paramIndex_ = saveParam;
    }
    return ParsePredicate();
  }

  Ref<IDocCondition> ParsePredicate() {
    // The flag decides what double quotes mean. In "City" = "North" the left word is a field and
    // the right one a text.
    leftSide_ = true;
    Ref<IConditionOperand> left = ParseAdd();
    leftSide_ = false;
    const Token& t = Peek();
    if (t.kind == Tok::Op) {
      static const std::pair<const char*, int> cmps[] = {
          {"=", coEqual},   {"<>", coNotEqual},    {"!=", coNotEqual},      {"<", coLess},
          {">", coGreater}, {"<=", coLessOrEqual}, {">=", coGreaterOrEqual}};
      for (const auto& [op, code] : cmps)
        if (t.text == op) {
          Take();
          return Make(code, {left, ParseAdd()});
        }
      Error("ожидается операция сравнения");
    }
    bool negate = false;
    if (IsWord("not")) {
      Take();
      negate = true;
    }
    Ref<IDocCondition> result;
    if (IsWord("in")) {
      Take();
      result = Make(coIn, {left, ParseList()});
    } else if (IsWord("between")) {
      Take();
      // ParseAdd does not consume words such as "and", so it stops at the separator. In "x between
      // 1 and 5 and y = 2" the first "and" is taken here and the second is left to ParseAnd.
      Ref<IConditionOperand> low = ParseAdd();
      if (!IsWord("and")) Error("ожидается \"and\" в between");
      Take();
      result = Make(coBetween, {left, low, ParseAdd()});
    } else if (IsWord("like")) {
      Take();
      Ref<IConditionOperand> pattern = ParseAdd();
      // The word "escape" is looked for only after the pattern, which has been read as an ordinary
      // operand by then.
      result = IsWord("escape") ? EscapedLike(left, pattern) : Make(coLike, {left, pattern});
    } else if (!negate && IsWord("starting")) {
      Take();
      if (IsWord("with")) Take();
      result = Make(coStarting, {left, ParseAdd()});
    } else if (!negate && IsWord("containing")) {
      Take();
      result = Make(coContaining, {left, ParseAdd()});
    } else if (!negate && IsWord("is")) {
      Take();
      bool notNull = false;
      if (IsWord("not")) {
        Take();
        notNull = true;
      }
      if (!IsWord("null")) Error("ожидается \"null\" после \"is\"");
      Take();
      result = Make(notNull ? coIsNotNull : coIsNull, {left});
    } else {
      Error("ожидается операция сравнения");
    }
    // A negated form is the plain condition inside a coNot group: "x not in (1, 2)" becomes
    // Not(In(x, [1, 2])).
    return negate ? Make(coNot, {Group(result)}) : result;
  }

  // "like P escape 'c'": the form STARTING and CONTAINING take when their value holds wildcard
  // characters: the value with those escaped, then an any-run ("*" or "%"), and for CONTAINING
  // one before it as well. Other escaped patterns are no condition of ours.
  Ref<IDocCondition> EscapedLike(const Ref<IConditionOperand>& left,
                                 const Ref<IConditionOperand>& pattern) {
    // The pattern operand carries no position of its own, so complaints about the pattern point at
    // the word "escape".
    const size_t at = Take().pos;
    const Token e = Take();
    if (e.kind != Tok::String || Text::Length(e.text) != 1)
      Error("после \"escape\" ожидается один символ в кавычках", e.pos);
    size_t first = 0;
    const char32_t escape = Text::NextChar(e.text, first);
    if (pattern->Get_Kind() != okValue || !pattern->Get_Value().IsString())
      Error("образец с \"escape\" должен быть текстом", at);
    const std::string p = pattern->Get_Value().AsString();
    std::vector<std::pair<std::string, bool>> parts;  // literal texts and any-runs (true)
    // Gives the literal text being built and starts a new one at the beginning or after an
    // any-run, so neighbouring characters join into one part.
    auto literal = [&]() -> std::string& {
      if (parts.empty() || parts.back().second) parts.emplace_back(std::string(), false);
      return parts.back().first;
    };
    for (size_t i = 0; i < p.size();) {
      const size_t start = i;
      const char32_t c = Text::NextChar(p, i);
      // An escaped character is literal whatever it is. With the escape "!" the pattern 10!%*
      // gives the literal 10% and one any-run, which becomes STARTING "10%".
      if (c == escape && i < p.size()) {
        const size_t from = i;
        Text::NextChar(p, i);
        literal().append(p, from, i - from);
      } else if (c == '*' || c == '%') {
        // Each wildcard adds a part, even next to another one, so a** has three parts and matches
        // neither form accepted below.
        parts.emplace_back(std::string(), true);
      } else if (c == '?' || c == '_') {
        Error("образец с \"escape\" не может содержать шаблон одного символа", at);
      } else {
        literal().append(p, start, i - start);
      }
    }
    if (parts.size() == 2 && !parts[0].second && parts[1].second)
      return Make(coStarting, {left, TConditionOperand::Value(parts[0].first)});
    if (parts.size() == 3 && parts[0].second && !parts[1].second && parts[2].second)
      return Make(coContaining, {left, TConditionOperand::Value(parts[1].first)});
    Error("образец с \"escape\" должен иметь вид 'текст*' или '*текст*'", at);
  }

  Ref<IConditionOperand> ParseList() {
    // The opening bracket fixes the closing one, so "(1, 2]" is refused.
    const char* close = nullptr;
    if (IsOp("("))
      close = ")";
    else if (IsOp("["))
      close = "]";
    else
      Error("ожидается список значений");
    Take();
    std::vector<Variant> items;
    // "()" is accepted and gives an empty list. After a comma an item is required, so "(1,)"
    // raises.
    if (!IsOp(close)) {
      for (;;) {
        items.push_back(ParseListItem());
        if (IsOp(",")) {
          Take();
          continue;
        }
        break;
      }
    }
    ExpectOp(close);
    return TConditionOperand::List(Variant::ArrayOf(std::move(items)));
  }

  // Reads one element of a list. Here a comma always separates: "(10,5)" holds 10 and 5, as the
  // number token goes straight to NumberValue without ParseNumber's decimal comma. A minus is
  // allowed only before a number, and keywords other than null are refused unless quoted.
  Variant ParseListItem() {
    bool negative = false;
    if (IsOp("-")) {
      Take();
      negative = true;
    }
    Token t = Take();
    switch (t.kind) {
      case Tok::Number:
        return NumberValue(t.text, negative);
      case Tok::String:
      case Tok::DQuoted:
      case Tok::Ident:
        if (negative) break;
        if (t.kind == Tok::Ident) {
          std::string w = Lower(t.text);
          if (w == "null") return Variant::Null();
          if (IsKeyword(t.text)) break;
        }
        return Variant(t.text);  // a bare word in a list is a text of its own spelling
      case Tok::Placeholder:
        if (negative) break;
        return NextParam(t.pos);
      default:
        break;
    }
    Error("ожидается значение списка", t.pos);
  }

  // Values are used strictly in the order of the "?" signs in the text. Running out raises at the
  // sign that has no value.
  Variant NextParam(size_t pos) {
    if (paramIndex_ >= params_.size()) Error("нет значения для знака \"?\"", pos);
    return params_[paramIndex_++];
  }

  Variant NumberValue(std::string text, bool negative) {
    // The sign is joined before conversion so that the lowest integers fit: -2147483648 is still
    // an int, although 2147483648 alone needs the wider type.
    if (negative) text = "-" + text;
    if (text.find('.') == std::string::npos && text.find(',') == std::string::npos) {
      int64_t v;
      if (TryStrToInt64(text, v)) {
        // The smallest fitting type is chosen: 2147483647 gives an int, 2147483648 a long long,
        // and a whole number beyond 64 bits falls through to the floating-point conversion.
        if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
          return Variant(static_cast<int>(v));
        return Variant(static_cast<long long>(v));
      }
    }
    double d;
    if (!TryStrToFloat(text, d)) Error("неверное число \"" + text + "\"");
    return Variant(d);
  }

  // "+", "-" and "||" share one level and group to the left, so "a - b - c" is (a - b) - c.
  // Products are read first by ParseMul and therefore bind tighter.
  Ref<IConditionOperand> ParseAdd() {
    Ref<IConditionOperand> left = ParseMul();
    while (IsOp("+") || IsOp("-") || IsOp("||")) {
      std::string op = Take().text;
      left = TConditionOperand::Expression(op, {left, ParseMul()});
    }
    return left;
  }

  Ref<IConditionOperand> ParseMul() {
    Ref<IConditionOperand> left = ParseUnary();
    while (IsOp("*") || IsOp("/")) {
      std::string op = Take().text;
      left = TConditionOperand::Expression(op, {left, ParseUnary()});
    }
    return left;
  }

  Ref<IConditionOperand> ParseUnary() {
    if (IsOp("-")) {
      Take();
      // A minus before a number becomes part of the value, so "-5" is the constant -5, while "-a"
      // is an expression with one operand.
      if (Peek().kind == Tok::Number) return TConditionOperand::Value(ParseNumber(true));
      return TConditionOperand::Expression("-", {ParseUnary()});
    }
    // A leading plus is dropped and must be followed by a primary operand, so "+-5" is refused.
    if (IsOp("+")) Take();
    return ParsePrimary();
  }

  // Reads a number outside a list, where a comma may be the decimal sign. The comma and the next
  // digits must touch: "10,5" is joined, whereas "10, 5" gives 10 and leaves the comma to the
  // caller. Neither half may contain a dot, so "10,5.2" is not joined either.
  Variant ParseNumber(bool negative) {
    Token t = Take();
    std::string text = t.text;
    // "10,5" outside a list: a decimal comma written without blanks.
    if (text.find('.') == std::string::npos && IsOp(",") && Peek().pos == t.end &&
        Peek(1).kind == Tok::Number && Peek(1).pos == Peek().end &&
        Peek(1).text.find('.') == std::string::npos) {
      Take();
      text += "," + Take().text;
    }
    return NumberValue(text, negative);
  }

  Ref<IConditionOperand> ParsePrimary() {
    const Token& t = Peek();
    switch (t.kind) {
      case Tok::Number:
        return TConditionOperand::Value(ParseNumber(false));
      case Tok::String:
        return TConditionOperand::Value(Variant(Take().text));
      case Tok::DQuoted: {
        Token q = Take();
        if (leftSide_) return FieldOperand(q.text, q.pos, true);
        return TConditionOperand::Value(Variant(q.text));
      }
      case Tok::Placeholder: {
        Token p = Take();
        Variant v = NextParam(p.pos);
        // A parameter that is an interface stays an object operand, so the object itself is kept
        // in the condition.
        if (v.IsInterface()) return TConditionOperand::Object(v.AsInterface());
        return TConditionOperand::Value(v);
      }
      case Tok::Ident: {
        std::string w = Lower(t.text);
        if (w == "null") {
          Take();
          return TConditionOperand::Value(Variant::Null());
        }
        if (w == "true" || w == "false") {
          Take();
          return TConditionOperand::Value(Variant(w == "true"));
        }
        if (IsKeyword(t.text)) Error("ожидается операнд, а не \"" + t.text + "\"");
        // Only an opening parenthesis right after the word makes it a function; "upper = 1" still
        // names a field.
        if ((w == "upper" || w == "lower") && IsOp("(", 1)) {
          // The case functions both the data set and the servers know.
          Take();
          Take();
          const bool saveLeft = leftSide_;
          Ref<IConditionOperand> inner = ParseAdd();
          leftSide_ = saveLeft;
          ExpectOp(")");
          return TConditionOperand::Expression(w, {inner});
        }
        Token id = Take();
        return FieldOperand(id.text, id.pos, false);
      }
      case Tok::Op:
        if (t.text == "(") {
          Take();
          const bool saveLeft = leftSide_;
          Ref<IConditionOperand> inner = ParseAdd();
          leftSide_ = saveLeft;
          ExpectOp(")");
          return inner;
        }
        break;
      case Tok::End:
        Error("неожиданный конец текста");
    }
    Error("ожидается операнд");
  }

  // Makes a field operand and refuses an empty name. Unquoted names may not end in a dot or
  // contain two dots in a row; a quoted name is taken as written.
  Ref<IConditionOperand> FieldOperand(const std::string& name, size_t pos, bool quoted) {
    if (name.empty()) Error("пустое имя поля", pos);
    if (!quoted && (name.back() == '.' || name.find("..") != std::string::npos))
      Error("неверное имя поля \"" + name + "\"", pos);
    if (sql_ && !quoted) {
      size_t dot = name.find('.');
      // In SQL text an unquoted name with exactly one dot is split into table alias and field:
      // "T.NAME" becomes field NAME with alias T. "A.B.C", and a name whose first part is no SQL
      // identifier, stay whole, dots included.
      if (dot != std::string::npos && name.find('.', dot + 1) == std::string::npos &&
          Uconditions::IsSqlIdentifier(name.substr(0, dot))) {
        Ref<TConditionOperand> op = TConditionOperand::Field(name.substr(dot + 1));
        op->Set_TableAlias(name.substr(0, dot));
        return op;
      }
    }
    return TConditionOperand::Field(name);
  }

  const std::string& text_;
  const bool sql_;
  const std::vector<Variant>& params_;
  // Filled in the constructor and not changed afterwards, so the references Peek returns stay
  // valid while the position moves.
  std::vector<Token> tokens_;
  size_t pos_ = 0;
  size_t paramIndex_ = 0;
  // True while the left operand of a predicate, or a separate expression, is read; ParsePrimary
  // then takes a double-quoted word for a field.
  bool leftSide_ = false;
};

}  // namespace

namespace Uconditions {

Ref<IDocCondition> ParseCondition(const std::string& text) {
  // Static because the parser keeps a reference to the list. As it is empty, a "?" in the text
  // raises.
  static const std::vector<Variant> none;
  return Parser(text, false, none).Condition();
}

// Differs from ParseCondition in two ways: "?" signs take their values from params, whose count
// must match exactly, and a name such as "T.NAME" is split into alias and field.
Ref<IDocCondition> ParseSQLCondition(const std::string& text, const std::vector<Variant>& params) {
  return Parser(text, true, params).Condition();
}

Ref<IConditionOperand> ParseExpression(const std::string& text) {
  static const std::vector<Variant> none;
  return Parser(text, false, none).Expression();
}

}  // namespace Uconditions
