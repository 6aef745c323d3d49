// The expression engine: tokenizer, recursive-descent parser and node evaluator.
//
// Typing rules, written once here:
//   null      in comparisons, arithmetic, like/in/between a null reads as the typed empty value
//             of its operand ("" for text operands, 0 otherwise); `is null` sees the real null.
//   compare   number with number numerically; text with text by folded code points (exact when
//             the context is case-sensitive); number with text: the text converts to a number
//             (an empty text compares as text with the number's text), a text that does not
//             convert raises the conversion error.
//   +         concatenates when either side is text, adds otherwise.
//   div : mod ^   integer quotient and remainder (truncating); with a text on the left: the text
//             without its last N characters / its last N characters.
//   & |       bitwise on 64-bit integers.
//   truth     a number is true when non-zero, a text when it reads as a non-zero number or
//             "true"; null is false. Comparisons and logic give 1 or 0.
#include "platform/dataset/Parsers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>
#include <unordered_set>

#include "platform/core/Variant.h"
#include "platform/dataset/DataSetExpression.h"
#include "platform/dataset/DataText.h"
#include "platform/dataset/Expr.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"

namespace Parsers {

namespace {

// --- Value helpers ---

std::string NumberText(double n) {
  return FloatToStr(n);
}

double TextToNumber(std::string_view t) {
  double d;
  if (TryStrToFloat(std::string(t), d)) return d;
  throw EVariantConversion(std::string(t));
}

double ToNumber(const TValue& v) {
  switch (v.Kind) {
    case TValKind::Null:
      return 0;
    case TValKind::Number:
      return v.Number;
    default:
      return TextToNumber(v.Text);
  }
}

// Text of a value (null → "").
std::string_view ToText(const TValue& v, std::string& tmp) {
  switch (v.Kind) {
    case TValKind::Null:
      return {};
    case TValKind::Text:
      return v.Text;
    default:
      tmp = NumberText(v.Number);
      return tmp;
  }
}

bool TextTruth(std::string_view t) {
  double d;
  if (TryStrToFloat(std::string(t), d)) return d != 0;
  return Datatext::CompareFolded(t, "true") == 0 || Datatext::CompareFolded(t, "да") == 0;
}

bool ValueTruth(const TValue& v) {
  switch (v.Kind) {
    case TValKind::Null:
      return false;
    case TValKind::Number:
      return v.Number != 0;
    default:
      return TextTruth(v.Text);
  }
}

int Sign(double d) {
  return d < 0 ? -1 : d > 0 ? 1 : 0;
}

// Compares two evaluated values by the typing rules above.
int CompareValues(const TValue& a, const TValue& b, bool caseSensitive) {
  bool aNull = a.Kind == TValKind::Null, bNull = b.Kind == TValKind::Null;
  if (aNull && bNull) return 0;
  // Kind each side is read as: a null takes its typed empty value, or the other side's kind.
  bool aText = aNull ? (a.TextTyped || (!b.TextTyped && b.Kind == TValKind::Text))
                     : a.Kind == TValKind::Text;
  bool bText = bNull ? (b.TextTyped || (!a.TextTyped && a.Kind == TValKind::Text))
                     : b.Kind == TValKind::Text;
  if (aText && bText) {
    std::string_view x = aNull ? std::string_view() : a.Text;
    std::string_view y = bNull ? std::string_view() : b.Text;
    return Datatext::CompareText(x, y, caseSensitive);
  }
  if (!aText && !bText) return Sign((aNull ? 0 : a.Number) - (bNull ? 0 : b.Number));
  // Number against text.
  const TValue& t = aText ? a : b;
  std::string_view text = t.Kind == TValKind::Null ? std::string_view() : t.Text;
  double n = aText ? (bNull ? 0 : b.Number) : (aNull ? 0 : a.Number);
  bool blank = std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
  if (blank) {
    std::string nt = NumberText(n);
    int r = Datatext::CompareExact(text, nt);
    return aText ? r : -r;
  }
  double tn;
  if (!TryStrToFloat(std::string(text), tn)) {
    // A date text against a number (a date-time column) compares day numbers.
    TDateTime d;
    if (!TryStrToDateTime(std::string(text), d)) throw EVariantConversion(std::string(text));
    tn = d.Value;
  }
  return aText ? Sign(tn - n) : Sign(n - tn);
}

// --- Tokens ---

enum class Tok { End, Number, String, Name, Op };

struct Token {
  Tok Kind = Tok::End;
  std::string Text;  // name, operator, string value or number spelling
  double Number = 0;
  int Pos = 0;                // 1-based character position
  size_t Begin = 0, End = 0;  // byte span in the text
  bool Quoted = false;
};

bool IsNameStart(unsigned char c) {
  return std::isalpha(c) || c == '_' || c == '$' || c >= 0x80;
}
bool IsNameChar(unsigned char c) {
  return IsNameStart(c) || std::isdigit(c) || c == '.';
}

bool IsKeyword(const std::string& s, const char* kw) {
  return Datatext::CompareFolded(s, kw) == 0;
}

const char* const kKeywords[] = {"and", "or",      "not", "is",  "null", "like",
                                 "in",  "between", "div", "mod", "true", "false"};

bool IsAnyKeyword(const std::string& s) {
  for (const char* k : kKeywords)
    if (IsKeyword(s, k)) return true;
  return false;
}

[[noreturn]] void SyntaxError(const std::string& text, int pos, const std::string& token,
                              const std::string& what = "неожиданная лексема") {
  std::string shown = token.empty() ? "конец текста" : token;
  throw EExpressionError("Ошибка в выражении \"" + text + "\": " + what + " \"" + shown +
                             "\" в позиции " + std::to_string(pos),
                         pos, token);
}

// A value that does not convert where the expression needs a number: the error names the
// expression and the position of the operation (or literal) that needed it.
[[noreturn]] void ConversionFailure(const std::string* text, int pos, const EVariantConversion& e,
                                    std::string token = {}) {
  throw EExpressionError("Ошибка в выражении \"" + (text ? *text : std::string()) +
                             "\" в позиции " + std::to_string(pos) + ": " + e.what(),
                         pos, std::move(token));
}

std::vector<Token> Tokenize(const std::string& text) {
  std::vector<Token> out;
  std::vector<bool> listContext;  // per open bracket: inside a list or an argument list
  size_t i = 0;
  int charPos = 1;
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
      for (const char* o : two)
        if (text.compare(i, 2, o) == 0) op = o;
      if (op.empty()) {
        if (!std::strchr("=<>+-*/&|()[],?:^", c)) {
          size_t len = 1;
          while (i + len < text.size() &&
                 (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80)
            ++len;
          SyntaxError(text, charPos, text.substr(i, len), "недопустимый символ");
        }
        op = std::string(1, static_cast<char>(c));
      }
      if (op == "!=") op = "<>";
      t.Kind = Tok::Op;
      t.Text = op;
      if (op == "(") {
        bool list = false;
        if (!out.empty()) {
          const Token& p = out.back();
          if (p.Kind == Tok::Name && (IsKeyword(p.Text, "in") || !IsAnyKeyword(p.Text)))
            list = true;
        }
        if (!list && !listContext.empty()) list = listContext.back();
        listContext.push_back(list);
      } else if (op == "[") {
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

// --- Nodes ---

class TConstNode : public TExprNode {
 public:
  static TNodePtr Number(double n, std::string spelling = {}) {
    auto p = std::make_unique<TConstNode>();
    p->kind_ = TValKind::Number;
    p->number_ = n;
    p->text_ = spelling.empty() ? NumberText(n) : std::move(spelling);
    return p;
  }
  static TNodePtr Text(std::string t) {
    auto p = std::make_unique<TConstNode>();
    p->kind_ = TValKind::Text;
    p->text_ = std::move(t);
    return p;
  }
  static TNodePtr Null() { return std::make_unique<TConstNode>(); }
  //! A literal at a position of the source (for messages).
  static TNodePtr At(TNodePtr node, int pos) {
    static_cast<TConstNode*>(node.get())->pos_ = pos;
    return node;
  }
  void Eval(TEvalContext&, TValue& out) const override {
    if (kind_ == TValKind::Number)
      out.SetNumber(number_);
    else if (kind_ == TValKind::Text)
      out.SetView(text_);
    else
      out.SetNull(false);
  }
  bool IsNull(TEvalContext&) const override { return kind_ == TValKind::Null; }
  bool IsTextTyped() const override { return kind_ == TValKind::Text; }
  bool IsConstant() const override { return true; }
  bool NumberOnly() const override { return kind_ == TValKind::Number; }
  double EvalNumber(TEvalContext&) const override { return number_; }
  TValKind Kind() const { return kind_; }
  double NumberValue() const { return number_; }
  //! Text of a literal; for numbers, their spelling in the source.
  const std::string& TextValue() const { return text_; }
  //! 1-based character position of the literal in the source (0 when made by the parser).
  int Pos() const { return pos_; }

 private:
  int pos_ = 0;
  TValKind kind_ = TValKind::Null;
  double number_ = 0;
  std::string text_;
};

// A name nobody resolved; becomes a text literal or an unknown-name error.
class TBareWordNode : public TExprNode {
 public:
  TBareWordNode(std::string name, int pos) : Name(std::move(name)), Pos(pos) {}
  void Eval(TEvalContext&, TValue& out) const override { out.SetView(Name); }
  bool IsTextTyped() const override { return true; }
  std::string Name;
  int Pos;
};

class TColumnNode : public TExprNode {
 public:
  explicit TColumnNode(const TSector* s) : s_(s), kind_(s->Kind()) {
    currency_ =
        s->Field() && (s->Field()->DataType() == ftCurrency || s->Field()->DataType() == ftBCD);
  }
  void Eval(TEvalContext& ctx, TValue& out) const override {
    TRecordBuffer r = ctx.Record;
    if (!r || s_->BufIsNull(r)) return out.SetNull(IsTextKind(kind_));
    switch (kind_) {
      case ckInteger:
      case ckBoolean:
        return out.SetNumber(static_cast<double>(s_->RawInt(r)));
      case ckLargeInt:
        return out.SetNumber(currency_ ? s_->RawInt(r) / 10000.0
                                       : static_cast<double>(s_->RawInt(r)));
      case ckDouble:
      case ckDateTime:
        return out.SetNumber(s_->RawDouble(r));
      case ckShortString:
      case ckLongString:
      case ckBytes:
        return out.SetView(s_->GetBufText(r));
      default:
        return out.SetNull(false);
    }
  }
  bool IsNull(TEvalContext& ctx) const override { return !ctx.Record || s_->BufIsNull(ctx.Record); }
  bool IsTextTyped() const override { return IsTextKind(kind_); }
  bool NumberOnly() const override {
    return kind_ == ckInteger || kind_ == ckBoolean || kind_ == ckLargeInt || kind_ == ckDouble ||
           kind_ == ckDateTime;
  }
  double EvalNumber(TEvalContext& ctx) const override {
    TRecordBuffer r = ctx.Record;
    if (!r) return 0;
    const uint8_t* slot = s_->ValueAt(r);
    if (!slot) return 0;
    switch (kind_) {
      case ckDouble:
      case ckDateTime: {
        double d;
        std::memcpy(&d, slot, sizeof d);
        return d;
      }
      case ckLargeInt:
        return currency_ ? s_->RawInt(r) / 10000.0 : static_cast<double>(s_->RawInt(r));
      default:
        return static_cast<double>(s_->RawInt(r));
    }
  }
  const TSector* Sector() const { return s_; }
  bool Currency() const { return currency_; }

 private:
  const TSector* s_;
  TColumnKind kind_;
  bool currency_ = false;
};

class TIdentNode : public TExprNode {
 public:
  TIdentNode(size_t index, int kind) : index_(index), kind_(kind) {}
  TExprIdentifier& Fetch(TEvalContext& ctx, int kind) const {
    TExprIdentifier& r = ctx.List->Identifiers()[index_];
    r.Kind = kind;
    r.IsNull = false;
    r.Number = 0;
    r.Text.clear();
    if (ctx.Values && *ctx.Values) (*ctx.Values)(r);
    return r;
  }
  void Eval(TEvalContext& ctx, TValue& out) const override {
    TExprIdentifier& r = Fetch(ctx, kind_);
    // An identifier of any kind answers with the kind of its value.
    const int kind = kind_ == ekAny ? r.Kind : kind_;
    if (r.IsNull || (kind_ == ekAny && kind != ekNumber && kind != ekString))
      return out.SetNull(kind == ekString);
    if (kind == ekString) return out.SetOwn(r.Text);
    out.SetNumber(r.Number);
  }
  bool IsNull(TEvalContext& ctx) const override {
    TExprIdentifier& r = Fetch(ctx, ekNullTest);
    return r.IsNull || r.Number == 1;
  }
  bool IsTextTyped() const override { return kind_ == ekString; }

 private:
  size_t index_;
  int kind_;
};

// An identifier bound to a column (TBoundExpression): the value the linked-field callback gives
// for an identifier of any kind, read from the record directly.
class TBoundIdentNode : public TExprNode {
 public:
  explicit TBoundIdentNode(const TSector* s)
      : s_(s), text_(s->Kind() == ckShortString || s->Kind() == ckLongString) {}
  void Eval(TEvalContext& ctx, TValue& out) const override {
    if (!text_) return out.SetNumber(EvalNumber(ctx));
    TRecordBuffer r = ctx.Record;
    if (!r || s_->BufIsNull(r)) return out.SetView(std::string_view());
    out.SetView(s_->GetBufText(r));
  }
  bool IsNull(TEvalContext& ctx) const override { return !ctx.Record || s_->BufIsNull(ctx.Record); }
  // As an identifier of any kind: its kind is known only from its value.
  bool IsTextTyped() const override { return false; }
  bool NumberOnly() const override { return !text_; }
  double EvalNumber(TEvalContext& ctx) const override {
    TRecordBuffer r = ctx.Record;
    if (!r) return 0;
    if (s_->Kind() == ckDouble) {
      const uint8_t* slot = s_->ValueAt(r);
      if (!slot) return 0;
      double d;
      std::memcpy(&d, slot, sizeof d);
      return d;
    }
    return s_->GetBufFloat(r);
  }

  const TSector* Column() const { return s_; }

 private:
  const TSector* s_;
  bool text_;
};

class TNegNode : public TExprNode {
 public:
  TNegNode(TNodePtr a, int pos) : a_(std::move(a)), pos_(pos) {}
  void Eval(TEvalContext& ctx, TValue& out) const override {
    TValue v;
    a_->Eval(ctx, v);
    try {
      out.SetNumber(-ToNumber(v));
    } catch (const EVariantConversion& e) {
      ConversionFailure(ctx.Source, pos_, e);
    }
  }

 private:
  TNodePtr a_;
  int pos_;
};

class TNotNode : public TExprNode {
 public:
  explicit TNotNode(TNodePtr a) : a_(std::move(a)) {}
  void Eval(TEvalContext& ctx, TValue& out) const override { out.SetNumber(Truth(ctx) ? 1 : 0); }
  bool Truth(TEvalContext& ctx) const override { return !a_->Truth(ctx); }

 private:
  TNodePtr a_;
};

// A chain of "and" or of "or" (a flat list, so a long chain is no deep tree), short-circuit.
class TLogicNode : public TExprNode {
 public:
  TLogicNode(bool isAnd, TNodePtr a, TNodePtr b) : and_(isAnd) {
    operands_.push_back(std::move(a));
    operands_.push_back(std::move(b));
  }
  void Append(TNodePtr n) { operands_.push_back(std::move(n)); }
  void Eval(TEvalContext& ctx, TValue& out) const override { out.SetNumber(Truth(ctx) ? 1 : 0); }
  bool Truth(TEvalContext& ctx) const override {
    for (const auto& op : operands_)
      if (op->Truth(ctx) != and_) return !and_;
    return and_;
  }

 private:
  bool and_;
  std::vector<TNodePtr> operands_;
};

enum class Arith { Add, Sub, Mul, Div, IntDiv, Mod, BitAnd, BitOr };

// A chain of operators of one precedence level, folded left to right: ((a op b) op c) … A flat
// list, so a long chain ("x+x+…") is no deep tree.
class TArithNode : public TExprNode {
 public:
  TArithNode(Arith op, TNodePtr a, TNodePtr b, int pos) {
    operands_.push_back(std::move(a));
    Append(op, std::move(b), pos);
  }
  //! One more operator of the chain at `pos` (its position in the source, for messages).
  void Append(Arith op, TNodePtr b, int pos) {
    numberOnly_ = -1;
    steps_.push_back({op, pos});
    operands_.push_back(std::move(b));
  }
  void Eval(TEvalContext& ctx, TValue& out) const override {
    if (NumberOnly()) return out.SetNumber(EvalNumber(ctx));
    // Two buffers take turns holding the value so far; the last step writes into out.
    TValue acc[2];
    size_t cur = 0;
    operands_[0]->Eval(ctx, acc[0]);
    for (size_t i = 0; i < steps_.size(); ++i) {
      TValue y;
      operands_[i + 1]->Eval(ctx, y);
      try {
        Apply(steps_[i].Op, acc[cur], y, ctx, i + 1 == steps_.size() ? out : acc[1 - cur]);
      } catch (const EVariantConversion& e) {
        ConversionFailure(ctx.Source, steps_[i].Pos, e);
      }
      cur = 1 - cur;
    }
  }
  // Number operands joined by + - * / give numbers, worked out without values.
  bool NumberOnly() const override {
    if (numberOnly_ < 0) {
      bool only = std::all_of(operands_.begin(), operands_.end(),
                              [](const TNodePtr& n) { return n->NumberOnly(); });
      for (const TStep& step : steps_)
        only = only && (step.Op == Arith::Add || step.Op == Arith::Sub || step.Op == Arith::Mul ||
                        step.Op == Arith::Div);
      numberOnly_ = only ? 1 : 0;
    }
    return numberOnly_ == 1;
  }
  double EvalNumber(TEvalContext& ctx) const override {
    if (!NumberOnly()) return TExprNode::EvalNumber(ctx);
    double x = operands_[0]->EvalNumber(ctx);
    for (size_t i = 0; i < steps_.size(); ++i) {
      const double y = operands_[i + 1]->EvalNumber(ctx);
      switch (steps_[i].Op) {
        case Arith::Add:
          x += y;
          break;
        case Arith::Sub:
          x -= y;
          break;
        case Arith::Mul:
          x *= y;
          break;
        default:
          if (y == 0) DivisionByZero(ctx);
          x /= y;
          break;
      }
    }
    return x;
  }
  //! The operands and operators, for flattening (NumberProgram).
  size_t Steps() const { return steps_.size(); }
  Arith StepOp(size_t i) const { return steps_[i].Op; }
  const TExprNode* Operand(size_t i) const { return operands_[i].get(); }
  [[noreturn]] static void DivisionByZero(TEvalContext& ctx) {
    throw EExpressionError("Деление на ноль: " + (ctx.Source ? *ctx.Source : std::string()));
  }
  bool IsTextTyped() const override {
    bool text = operands_[0]->IsTextTyped();
    for (size_t i = 0; i < steps_.size(); ++i) {
      if (steps_[i].Op == Arith::Add)
        text = text || operands_[i + 1]->IsTextTyped();
      else if (steps_[i].Op != Arith::IntDiv && steps_[i].Op != Arith::Mod)
        text = false;
    }
    return text;
  }

 private:
  static void Apply(Arith op, const TValue& x, const TValue& y, TEvalContext& ctx, TValue& out) {
    bool xText = x.Kind == TValKind::Text || (x.Kind == TValKind::Null && x.TextTyped);
    bool yText = y.Kind == TValKind::Text || (y.Kind == TValKind::Null && y.TextTyped);
    switch (op) {
      case Arith::Add:
        if (xText || yText) {
          std::string t1, t2;
          std::string_view l = ToText(x, t1), r = ToText(y, t2);
          std::string s;
          s.reserve(l.size() + r.size());
          s.append(l).append(r);
          return out.SetOwn(std::move(s));
        }
        return out.SetNumber(ToNumber(x) + ToNumber(y));
      case Arith::Sub:
        return out.SetNumber(ToNumber(x) - ToNumber(y));
      case Arith::Mul:
        return out.SetNumber(ToNumber(x) * ToNumber(y));
      case Arith::Div: {
        double d = ToNumber(y);
        if (d == 0) DivisionByZero(ctx);
        return out.SetNumber(ToNumber(x) / d);
      }
      case Arith::IntDiv:
      case Arith::Mod: {
        if (xText) {
          // On text: div N drops the last N characters, mod N keeps them.
          std::string_view t = x.Kind == TValKind::Null ? std::string_view() : x.Text;
          double n = std::round(ToNumber(y));  // compared as a double: any number is in range
          size_t chars = Datatext::CharCount(t);
          size_t keep = !(n > 0) ? chars : (n >= double(chars) ? 0 : chars - size_t(n));
          size_t pos = 0;
          for (size_t k = 0; k < keep; ++k) Datatext::NextCodePoint(t, pos);
          return out.SetOwn(std::string(op == Arith::IntDiv ? t.substr(0, pos) : t.substr(pos)));
        }
        double a = std::trunc(ToNumber(x)), b = std::trunc(ToNumber(y));
        if (b == 0) DivisionByZero(ctx);
        // In 64-bit integers while both are exact in a double; beyond that (or for infinities
        // and NaN) in doubles, where a conversion to an integer would be out of range.
        if (std::fabs(a) <= kExactInteger && std::fabs(b) <= kExactInteger) {
          auto ia = static_cast<long long>(a), ib = static_cast<long long>(b);
          return out.SetNumber(static_cast<double>(op == Arith::IntDiv ? ia / ib : ia % ib));
        }
        return out.SetNumber(op == Arith::IntDiv ? std::trunc(a / b) : std::fmod(a, b));
      }
      case Arith::BitAnd:
      case Arith::BitOr: {
        int64_t ia = Bits(ToNumber(x), ctx), ib = Bits(ToNumber(y), ctx);
        return out.SetNumber(static_cast<double>(op == Arith::BitAnd ? (ia & ib) : (ia | ib)));
      }
    }
  }
  static constexpr double kExactInteger = 9007199254740992.0;  // 2^53

  // The 64-bit integer of a bitwise operand; a number outside that range (or NaN) has no bits.
  static int64_t Bits(double d, TEvalContext& ctx) {
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) return static_cast<int64_t>(d);
    throw EExpressionError("Число " + NumberText(d) + " вне диапазона 64-битных целых: " +
                           (ctx.Source ? *ctx.Source : std::string()));
  }
  struct TStep {
    Arith Op;
    int Pos;  // 1-based character position of the operator
  };
  std::vector<TStep> steps_;  // steps_[i] joins the value so far and operands_[i + 1]
  std::vector<TNodePtr> operands_;
  mutable int8_t numberOnly_ = -1;  // NumberOnly worked out once the chain is complete
};

enum class Rel { Eq, Ne, Lt, Gt, Le, Ge };

Variant ToVariant(const TValue& v) {
  switch (v.Kind) {
    case TValKind::Number:
      return Variant(v.Number);
    case TValKind::Text:
      return Variant(std::string(v.Text));
    default:
      return Variant::Null();
  }
}

// Asks the set's comparison hook; false when there is none or it declines.
bool AskHook(const TEvalContext& ctx, TColumnKind kind, const Variant& a, const Variant& b,
             int& result) {
  if (!ctx.Hook || !*ctx.Hook) return false;
  int r = 0;
  if (!(*ctx.Hook)(kind, a, b, r)) return false;
  result = r < 0 ? -1 : r > 0 ? 1 : 0;
  return true;
}

bool RelHolds(Rel r, int c) {
  switch (r) {
    case Rel::Eq:
      return c == 0;
    case Rel::Ne:
      return c != 0;
    case Rel::Lt:
      return c < 0;
    case Rel::Gt:
      return c > 0;
    case Rel::Le:
      return c <= 0;
    case Rel::Ge:
      return c >= 0;
  }
  return false;
}

Rel Flip(Rel r) {
  switch (r) {
    case Rel::Lt:
      return Rel::Gt;
    case Rel::Gt:
      return Rel::Lt;
    case Rel::Le:
      return Rel::Ge;
    case Rel::Ge:
      return Rel::Le;
    default:
      return r;
  }
}

class TBoolNode : public TExprNode {
 public:
  void Eval(TEvalContext& ctx, TValue& out) const override { out.SetNumber(Truth(ctx) ? 1 : 0); }
};

class TCompareNode : public TBoolNode {
 public:
  TCompareNode(Rel r, TNodePtr a, TNodePtr b, int pos)
      : r_(r), a_(std::move(a)), b_(std::move(b)), pos_(pos) {}
  bool Truth(TEvalContext& ctx) const override {
    TValue x, y;
    a_->Eval(ctx, x);
    b_->Eval(ctx, y);
    if (x.Kind == TValKind::Null && !x.TextTyped && a_->IsTextTyped()) x.TextTyped = true;
    if (y.Kind == TValKind::Null && !y.TextTyped && b_->IsTextTyped()) y.TextTyped = true;
    int hooked;
    if (ctx.Hook && AskHook(ctx, HookKind(x, y), ToVariant(x), ToVariant(y), hooked))
      return RelHolds(r_, hooked);
    try {
      return RelHolds(r_, CompareValues(x, y, ctx.CaseSensitive));
    } catch (const EVariantConversion& e) {
      ConversionFailure(ctx.Source, pos_, e);
    }
  }

 private:
  TColumnKind HookKind(const TValue& x, const TValue& y) const {
    if (auto* c = dynamic_cast<const TColumnNode*>(a_.get())) return c->Sector()->Kind();
    if (auto* c = dynamic_cast<const TColumnNode*>(b_.get())) return c->Sector()->Kind();
    bool text = x.Kind == TValKind::Text || y.Kind == TValKind::Text || x.TextTyped || y.TextTyped;
    return text ? ckShortString : ckDouble;
  }
  Rel r_;
  TNodePtr a_, b_;
  int pos_;
};

// Numeric column against a number literal: the hot path of most filters.
class TColumnNumberCompareNode : public TBoolNode {
 public:
  TColumnNumberCompareNode(Rel r, const TColumnNode& col, double n)
      : r_(r), s_(col.Sector()), kind_(col.Sector()->Kind()), currency_(col.Currency()), n_(n) {}
  bool Truth(TEvalContext& ctx) const override {
    TRecordBuffer rec = ctx.Record;
    int hooked;
    if (ctx.Hook && rec && AskHook(ctx, kind_, s_->GetBufVariant(rec), Variant(n_), hooked))
      return RelHolds(r_, hooked);
    double v = 0;
    if (rec && !s_->BufIsNull(rec)) {
      if (kind_ == ckDouble || kind_ == ckDateTime)
        v = s_->RawDouble(rec);
      else if (currency_)
        v = s_->RawInt(rec) / 10000.0;
      else
        v = static_cast<double>(s_->RawInt(rec));
    }
    return RelHolds(r_, v < n_ ? -1 : v > n_ ? 1 : 0);
  }

 private:
  Rel r_;
  const TSector* s_;
  TColumnKind kind_;
  bool currency_;
  double n_;
};

// Text column against a text literal.
class TColumnTextCompareNode : public TBoolNode {
 public:
  TColumnTextCompareNode(Rel r, const TColumnNode& col, std::string t)
      : r_(r), s_(col.Sector()), t_(std::move(t)) {}
  bool Truth(TEvalContext& ctx) const override {
    int hooked;
    if (ctx.Hook && ctx.Record &&
        AskHook(ctx, s_->Kind(), s_->GetBufVariant(ctx.Record), Variant(t_), hooked))
      return RelHolds(r_, hooked);
    std::string_view v = ctx.Record ? s_->GetBufText(ctx.Record) : std::string_view();
    if (r_ == Rel::Eq || r_ == Rel::Ne)
      return (ctx.CaseSensitive ? v == t_ : Datatext::SameFolded(v, t_)) == (r_ == Rel::Eq);
    return RelHolds(r_, Datatext::CompareText(v, t_, ctx.CaseSensitive));
  }

 private:
  Rel r_;
  const TSector* s_;
  std::string t_;
};

class TIsNullNode : public TBoolNode {
 public:
  TIsNullNode(TNodePtr a, bool negate) : a_(std::move(a)), negate_(negate) {}
  bool Truth(TEvalContext& ctx) const override { return a_->IsNull(ctx) != negate_; }

 private:
  TNodePtr a_;
  bool negate_;
};

class TLikeNode : public TBoolNode {
 public:
  TLikeNode(TNodePtr a, TNodePtr p, bool negate, char32_t escape)
      : a_(std::move(a)), p_(std::move(p)), negate_(negate), escape_(escape) {}
  bool Truth(TEvalContext& ctx) const override {
    TValue x, y;
    a_->Eval(ctx, x);
    p_->Eval(ctx, y);
    std::string t1, t2;
    return Datatext::Like(ToText(x, t1), ToText(y, t2), ctx.CaseSensitive, escape_) != negate_;
  }

 private:
  TNodePtr a_, p_;
  bool negate_;
  char32_t escape_;  // 0: no escape character
};

class TInListNode : public TBoolNode {
 public:
  TInListNode(TNodePtr a, std::vector<TNodePtr> items, bool negate, int pos)
      : a_(std::move(a)), items_(std::move(items)), negate_(negate), pos_(pos) {}
  bool Truth(TEvalContext& ctx) const override {
    TValue x;
    a_->Eval(ctx, x);
    if (x.Kind == TValKind::Null && a_->IsTextTyped()) x.TextTyped = true;
    for (const auto& item : items_) {
      TValue y;
      item->Eval(ctx, y);
      try {
        if (CompareValues(x, y, ctx.CaseSensitive) == 0) return !negate_;
      } catch (const EVariantConversion& e) {
        ConversionFailure(ctx.Source, pos_, e);
      }
    }
    return negate_;
  }

 private:
  TNodePtr a_;
  std::vector<TNodePtr> items_;
  bool negate_;
  int pos_;
};

// `"abc" in Name`: containment of the left text in the right one, case-insensitive.
class TContainsNode : public TBoolNode {
 public:
  TContainsNode(TNodePtr a, TNodePtr b, bool negate)
      : a_(std::move(a)), b_(std::move(b)), negate_(negate) {}
  bool Truth(TEvalContext& ctx) const override {
    TValue x, y;
    a_->Eval(ctx, x);
    b_->Eval(ctx, y);
    std::string t1, t2;
    return Datatext::Contains(ToText(y, t2), ToText(x, t1), false) != negate_;
  }

 private:
  TNodePtr a_, b_;
  bool negate_;
};

class TBetweenNode : public TBoolNode {
 public:
  TBetweenNode(TNodePtr a, TNodePtr lo, TNodePtr hi, bool negate, int pos)
      : a_(std::move(a)), lo_(std::move(lo)), hi_(std::move(hi)), negate_(negate), pos_(pos) {}
  bool Truth(TEvalContext& ctx) const override {
    TValue x, l, h;
    a_->Eval(ctx, x);
    if (x.Kind == TValKind::Null && a_->IsTextTyped()) x.TextTyped = true;
    lo_->Eval(ctx, l);
    hi_->Eval(ctx, h);
    try {
      bool in = CompareValues(x, l, ctx.CaseSensitive) >= 0 &&
                CompareValues(x, h, ctx.CaseSensitive) <= 0;
      return in != negate_;
    } catch (const EVariantConversion& e) {
      ConversionFailure(ctx.Source, pos_, e);
    }
  }

 private:
  TNodePtr a_, lo_, hi_;
  bool negate_;
  int pos_;
};

class TTernaryNode : public TExprNode {
 public:
  TTernaryNode(TNodePtr c, TNodePtr a, TNodePtr b)
      : c_(std::move(c)), a_(std::move(a)), b_(std::move(b)) {}
  void Eval(TEvalContext& ctx, TValue& out) const override {
    (c_->Truth(ctx) ? a_ : b_)->Eval(ctx, out);
  }
  bool IsNull(TEvalContext& ctx) const override { return (c_->Truth(ctx) ? a_ : b_)->IsNull(ctx); }
  bool IsTextTyped() const override { return a_->IsTextTyped() && b_->IsTextTyped(); }

 private:
  TNodePtr c_, a_, b_;
};

enum class Func { Upper, Lower, Switch };

class TFuncNode : public TExprNode {
 public:
  TFuncNode(Func f, std::vector<TNodePtr> args) : f_(f), args_(std::move(args)) {}
  void Eval(TEvalContext& ctx, TValue& out) const override {
    if (f_ == Func::Switch) {
      for (size_t i = 0; i + 1 < args_.size(); i += 2)
        if (args_[i]->Truth(ctx)) return args_[i + 1]->Eval(ctx, out);
      return out.SetNull(false);
    }
    TValue v;
    args_[0]->Eval(ctx, v);
    if (v.Kind == TValKind::Null) return out.SetNull(true);
    std::string tmp;
    std::string_view t = ToText(v, tmp);
    out.SetOwn(f_ == Func::Upper ? Datatext::Upper(t) : Datatext::Lower(t));
  }
  bool IsNull(TEvalContext& ctx) const override {
    TValue v;
    Eval(ctx, v);
    return v.Kind == TValKind::Null;
  }
  bool IsTextTyped() const override { return f_ != Func::Switch; }

 private:
  Func f_;
  std::vector<TNodePtr> args_;
};

// --- Parser ---

class Parser {
 public:
  Parser(const std::string& text, const TNameResolver& resolver, const TParseOptions& options)
      : text_(text), resolver_(resolver), options_(options), toks_(Tokenize(text)) {
    pending_.push_back(0);
  }

  TNodePtr Run() {
    if (Peek().Kind == Tok::End) SyntaxError(text_, Peek().Pos, "", "пустое выражение");
    TNodePtr root = Expr();
    if (Peek().Kind != Tok::End) Unexpected();
    if (!bareWords_.empty()) {
      // A bare word left where no comparison could make it a text: an unknown name.
      auto first = std::min_element(bareWords_.begin(), bareWords_.end(),
                                    [](auto* a, auto* b) { return a->Pos < b->Pos; });
      std::string msg = options_.UnknownNameMessage;
      size_t at = msg.find("%s");
      if (at != std::string::npos) msg.replace(at, 2, (*first)->Name);
      msg += " (выражение \"" + text_ + "\", позиция " + std::to_string((*first)->Pos) + ")";
      throw EExpressionError(msg, (*first)->Pos, (*first)->Name);
    }
    return root;
  }

 private:
  const Token& Peek(size_t ahead = 0) const {
    return toks_[std::min(pos_ + ahead, toks_.size() - 1)];
  }
  bool IsOp(const char* op, size_t ahead = 0) const {
    const Token& t = Peek(ahead);
    return t.Kind == Tok::Op && t.Text == op;
  }
  bool IsKw(const char* kw, size_t ahead = 0) const {
    const Token& t = Peek(ahead);
    return t.Kind == Tok::Name && IsKeyword(t.Text, kw);
  }
  [[noreturn]] void Unexpected() const {
    const Token& t = Peek();
    SyntaxError(text_, t.Pos, t.Text);
  }
  void Expect(const char* op) {
    if (!IsOp(op)) Unexpected();
    ++pos_;
  }

  // Brackets, "not", unary signs and branches of "?:" nest; each level costs stack while the
  // text is read and while it is evaluated, so the nesting has a limit. Chains of one operator
  // ("a or b or …", "x+x+…") are flat lists and do not count.
  static constexpr int kMaxNesting = 256;

  class TNestingGuard {
   public:
    explicit TNestingGuard(Parser& p) : p_(p) {
      if (++p_.nesting_ > kMaxNesting)
        SyntaxError(p_.text_, p_.Peek().Pos, p_.Peek().Text,
                    "вложенность глубже " + std::to_string(kMaxNesting) + " уровней у лексемы");
    }
    ~TNestingGuard() { --p_.nesting_; }
    TNestingGuard(const TNestingGuard&) = delete;
    TNestingGuard& operator=(const TNestingGuard&) = delete;

   private:
    Parser& p_;
  };

  TNodePtr Expr() {
    TNestingGuard guard(*this);
    return Ternary();
  }

  // Joins b to the chain of one precedence level that `a` holds (`chain`; nil before the first
  // link, when the chain is started).
  static void Chain(TNodePtr& a, TArithNode*& chain, Arith op, TNodePtr b, int pos) {
    if (chain) return chain->Append(op, std::move(b), pos);
    auto node = std::make_unique<TArithNode>(op, std::move(a), std::move(b), pos);
    chain = node.get();
    a = std::move(node);
  }
  static void Chain(TNodePtr& a, TLogicNode*& chain, bool isAnd, TNodePtr b) {
    if (chain) return chain->Append(std::move(b));
    auto node = std::make_unique<TLogicNode>(isAnd, std::move(a), std::move(b));
    chain = node.get();
    a = std::move(node);
  }

  TNodePtr Ternary() {
    TNodePtr c = OrExpr();
    if (!IsOp("?")) return c;
    ++pos_;
    ++pending_.back();
    TNodePtr a = Expr();
    --pending_.back();
    Expect(":");
    TNodePtr b = Expr();
    return std::make_unique<TTernaryNode>(std::move(c), std::move(a), std::move(b));
  }

  TNodePtr OrExpr() {
    TNodePtr a = AndExpr();
    TLogicNode* chain = nullptr;
    while (IsKw("or")) {
      ++pos_;
      Chain(a, chain, false, AndExpr());
    }
    return a;
  }

  TNodePtr AndExpr() {
    TNodePtr a = NotExpr();
    TLogicNode* chain = nullptr;
    while (IsKw("and")) {
      ++pos_;
      Chain(a, chain, true, NotExpr());
    }
    return a;
  }

  TNodePtr NotExpr() {
    if (IsKw("not")) {
      TNestingGuard guard(*this);
      ++pos_;
      return std::make_unique<TNotNode>(NotExpr());
    }
    return CmpExpr();
  }

  static bool IsBare(const TNodePtr& n) { return dynamic_cast<TBareWordNode*>(n.get()) != nullptr; }

  // Turns a bare word compared with a field or an expression into a text literal; against a
  // literal (or nothing) it stays a name, and an unknown one is reported.
  void Literalize(TNodePtr& n, const TNodePtr& other) {
    if (!options_.BareWordsAsText || !IsBare(n) || !other || IsBare(other) || other->IsConstant())
      return;
    auto* b = static_cast<TBareWordNode*>(n.get());
    bareWords_.erase(b);
    n = TConstNode::At(TConstNode::Text(b->Name), b->Pos);
  }

  // A number literal compared with a text operand stands for its spelling: values are often
  // written unquoted ("Код=0102" against a text column).
  static void SpellAgainst(TNodePtr& n, const TNodePtr& other) {
    auto* k = dynamic_cast<TConstNode*>(n.get());
    if (!k || k->Kind() != TValKind::Number || !other || !other->IsTextTyped() ||
        other->IsConstant())
      return;
    n = TConstNode::At(TConstNode::Text(k->TextValue()), k->Pos());
  }

  TNodePtr MakeCompare(Rel r, TNodePtr a, TNodePtr b, int pos) {
    Literalize(a, b);
    Literalize(b, a);
    SpellAgainst(a, b);
    SpellAgainst(b, a);
    if (dynamic_cast<TColumnNode*>(b.get()) && dynamic_cast<TConstNode*>(a.get())) {
      std::swap(a, b);
      r = Flip(r);
    }
    auto* col = dynamic_cast<TColumnNode*>(a.get());
    auto* k = dynamic_cast<TConstNode*>(b.get());
    if (col && k) {
      TColumnKind kind = col->Sector()->Kind();
      bool numericCol = kind == ckInteger || kind == ckLargeInt || kind == ckDouble ||
                        kind == ckDateTime || kind == ckBoolean;
      if (numericCol && k->Kind() == TValKind::Number) {
        double n = k->NumberValue();
        const TField* f = col->Sector()->Field();
        if (f && f->IsYmdDate() && n > 0 && n < 3000000) {
          // A day count against a yyyymmdd date: the two ranges cannot overlap.
          int y, m, d;
          DecodeDate(TDateTime{std::floor(n)}, y, m, d);
          n = y * 10000.0 + m * 100 + d;
        }
        return std::make_unique<TColumnNumberCompareNode>(r, *col, n);
      }
      if (kind == ckDateTime && k->Kind() == TValKind::Text) {
        // A date-time column against a date text ("05.01.2024") compares day numbers.
        TDateTime d;
        if (TryStrToDateTime(k->TextValue(), d))
          return std::make_unique<TColumnNumberCompareNode>(r, *col, d.Value);
      }
      if (numericCol && k->Kind() == TValKind::Text) {
        // A text literal against a numeric column converts once, here (empty texts keep the
        // general rule).
        double d;
        if (TryStrToFloat(k->TextValue(), d))
          return std::make_unique<TColumnNumberCompareNode>(r, *col, d);
        if (!k->TextValue().empty())
          ConversionFailure(&text_, k->Pos() ? k->Pos() : pos, EVariantConversion(k->TextValue()),
                            k->TextValue());
      }
      if (IsTextKind(kind) && k->Kind() == TValKind::Text)
        return std::make_unique<TColumnTextCompareNode>(r, *col, k->TextValue());
    }
    return std::make_unique<TCompareNode>(r, std::move(a), std::move(b), pos);
  }

  TNodePtr CmpExpr() {
    TNodePtr a = BitOr();
    const Token& t = Peek();
    if (t.Kind == Tok::Op) {
      static const std::pair<const char*, Rel> rels[] = {{"=", Rel::Eq},  {"<>", Rel::Ne},
                                                         {"<", Rel::Lt},  {">", Rel::Gt},
                                                         {"<=", Rel::Le}, {">=", Rel::Ge}};
      for (const auto& [op, r] : rels)
        if (t.Text == op) {
          const int at = t.Pos;
          ++pos_;
          return MakeCompare(r, std::move(a), BitOr(), at);
        }
      return a;
    }
    if (IsKw("is")) {
      ++pos_;
      bool negate = false;
      if (IsKw("not")) {
        ++pos_;
        negate = true;
      }
      if (!IsKw("null")) Unexpected();
      ++pos_;
      return std::make_unique<TIsNullNode>(std::move(a), negate);
    }
    bool negate = false;
    if (IsKw("not") && (IsKw("like", 1) || IsKw("in", 1) || IsKw("between", 1))) {
      ++pos_;
      negate = true;
    }
    if (IsKw("like")) {
      ++pos_;
      TNodePtr p = BitOr();
      Literalize(a, p);
      Literalize(p, a);
      return std::make_unique<TLikeNode>(std::move(a), std::move(p), negate, LikeEscape());
    }
    if (IsKw("in")) {
      const int at = Peek().Pos;
      ++pos_;
      if (IsOp("(") || IsOp("[")) {
        const char* close = IsOp("(") ? ")" : "]";
        ++pos_;
        pending_.push_back(0);
        std::vector<TNodePtr> items;
        if (!IsOp(close)) {
          items.push_back(BitOr());
          while (IsOp(",")) {
            ++pos_;
            items.push_back(BitOr());
          }
        }
        pending_.pop_back();
        Expect(close);
        for (auto& item : items) Literalize(item, a);
        if (!items.empty()) Literalize(a, items.front());
        for (auto& item : items) SpellAgainst(item, a);
        return std::make_unique<TInListNode>(std::move(a), std::move(items), negate, at);
      }
      TNodePtr b = BitOr();
      Literalize(a, b);
      Literalize(b, a);
      return std::make_unique<TContainsNode>(std::move(a), std::move(b), negate);
    }
    if (IsKw("between")) {
      const int at = Peek().Pos;
      ++pos_;
      TNodePtr lo = BitOr();
      if (!IsKw("and")) Unexpected();
      ++pos_;
      TNodePtr hi = BitOr();
      Literalize(lo, a);
      Literalize(hi, a);
      Literalize(a, lo);
      SpellAgainst(lo, a);
      SpellAgainst(hi, a);
      return std::make_unique<TBetweenNode>(std::move(a), std::move(lo), std::move(hi), negate, at);
    }
    if (negate) Unexpected();
    return a;
  }

  // The optional "escape 'c'" after a like pattern: one character that makes the wildcard
  // after it match itself; 0 when there is none.
  char32_t LikeEscape() {
    if (!IsKw("escape")) return 0;
    const Token& e = Peek(1);
    if (e.Kind != Tok::String || Datatext::CharCount(e.Text) != 1)
      SyntaxError(text_, e.Pos, e.Text, "escape требует один символ в кавычках, получено");
    pos_ += 2;
    size_t at = 0;
    return Datatext::NextCodePoint(e.Text, at);
  }

  TNodePtr BitOr() {
    TNodePtr a = BitAnd();
    TArithNode* chain = nullptr;
    while (IsOp("|")) {
      const int at = Peek().Pos;
      ++pos_;
      Chain(a, chain, Arith::BitOr, BitAnd(), at);
    }
    return a;
  }

  TNodePtr BitAnd() {
    TNodePtr a = AddExpr();
    TArithNode* chain = nullptr;
    while (IsOp("&")) {
      const int at = Peek().Pos;
      ++pos_;
      Chain(a, chain, Arith::BitAnd, AddExpr(), at);
    }
    return a;
  }

  TNodePtr AddExpr() {
    TNodePtr a = MulExpr();
    TArithNode* chain = nullptr;
    while (IsOp("+") || IsOp("-")) {
      Arith op = IsOp("+") ? Arith::Add : Arith::Sub;
      const int at = Peek().Pos;
      ++pos_;
      TNodePtr b = MulExpr();
      Literalize(a, b);
      Literalize(b, a);
      Chain(a, chain, op, std::move(b), at);
    }
    return a;
  }

  TNodePtr MulExpr() {
    TNodePtr a = Unary();
    TArithNode* chain = nullptr;
    for (;;) {
      Arith op;
      if (IsOp("*"))
        op = Arith::Mul;
      else if (IsOp("/"))
        op = Arith::Div;
      else if (IsKw("div") || (IsOp(":") && pending_.back() == 0))
        op = Arith::IntDiv;
      else if (IsKw("mod") || IsOp("^"))
        op = Arith::Mod;
      else
        return a;
      const int at = Peek().Pos;
      ++pos_;
      Chain(a, chain, op, Unary(), at);
    }
  }

  TNodePtr Unary() {
    if (IsOp("-")) {
      TNestingGuard guard(*this);
      const int at = Peek().Pos;
      ++pos_;
      TNodePtr a = Unary();
      if (auto* k = dynamic_cast<TConstNode*>(a.get()); k && k->Kind() == TValKind::Number)
        return TConstNode::At(TConstNode::Number(-k->NumberValue(), "-" + k->TextValue()), at);
      return std::make_unique<TNegNode>(std::move(a), at);
    }
    if (IsOp("+")) {
      TNestingGuard guard(*this);
      ++pos_;
      return Unary();
    }
    return Primary();
  }

  TNodePtr Primary() {
    const Token& t = Peek();
    switch (t.Kind) {
      case Tok::Number:
        ++pos_;
        return TConstNode::At(TConstNode::Number(t.Number, t.Text), t.Pos);
      case Tok::String:
        ++pos_;
        return TConstNode::At(TConstNode::Text(t.Text), t.Pos);
      case Tok::Op:
        if (t.Text == "(") {
          ++pos_;
          pending_.push_back(0);
          TNodePtr e = Expr();
          pending_.pop_back();
          Expect(")");
          return e;
        }
        Unexpected();
      case Tok::Name:
        break;
      case Tok::End:
        Unexpected();
    }
    if (IsKeyword(t.Text, "null")) {
      ++pos_;
      return TConstNode::Null();
    }
    if (IsKeyword(t.Text, "true") || IsKeyword(t.Text, "false")) {
      ++pos_;
      return TConstNode::Number(IsKeyword(t.Text, "true") ? 1 : 0);
    }
    if (IsAnyKeyword(t.Text)) Unexpected();
    if (IsOp("(", 1)) return Call();
    std::string name = t.Text;
    int pos = t.Pos;
    ++pos_;
    if (TNodePtr n = resolver_ ? resolver_(name, pos) : nullptr) return n;
    auto bare = std::make_unique<TBareWordNode>(name, pos);
    bareWords_.insert(bare.get());
    return bare;
  }

  TNodePtr Call() {
    const Token& t = Peek();
    std::string name = t.Text;
    int pos = t.Pos;
    if (options_.Aggregates && IsKeyword(name, "count") && IsOp("*", 2) && IsOp(")", 3)) {
      pos_ += 4;  // COUNT(*): the rows of the group
      auto node = std::make_unique<TAggregateNode>(TAggregate::CountAll, nullptr);
      options_.Aggregates->push_back(node.get());
      return node;
    }
    const size_t begin = t.Begin;
    pos_ += 2;
    pending_.push_back(0);
    std::vector<TNodePtr> args;
    std::vector<std::pair<size_t, size_t>> spans;
    auto argument = [&] {
      const size_t from = Peek().Begin;
      args.push_back(Expr());
      spans.emplace_back(from, toks_[pos_ - 1].End);
    };
    if (!IsOp(")")) {
      argument();
      while (IsOp(",")) {
        ++pos_;
        argument();
      }
    }
    pending_.pop_back();
    Expect(")");
    for (auto& a : args) Literalize(a, nullptr);
    if (IsKeyword(name, "upper") || IsKeyword(name, "lower")) {
      if (args.size() != 1) SyntaxError(text_, pos, name, "неверное число аргументов функции");
      return std::make_unique<TFuncNode>(IsKeyword(name, "upper") ? Func::Upper : Func::Lower,
                                         std::move(args));
    }
    if (IsKeyword(name, "switch")) {
      if (args.size() < 2 || args.size() % 2 != 0)
        SyntaxError(text_, pos, name, "неверное число аргументов функции");
      return std::make_unique<TFuncNode>(Func::Switch, std::move(args));
    }
    static const std::pair<const char*, TAggregate> aggregates[] = {
        {"sum", TAggregate::Sum},  {"min", TAggregate::Min},     {"max", TAggregate::Max},
        {"avg", TAggregate::Avg},  {"count", TAggregate::Count}, {"mul", TAggregate::Mul},
        {"list", TAggregate::List}};
    for (const auto& [a, kind] : aggregates)
      if (IsKeyword(name, a)) {
        if (!options_.Aggregates)
          SyntaxError(text_, pos, name, "агрегатная функция допустима только в правилах слияния");
        if (args.size() != 1) SyntaxError(text_, pos, name, "неверное число аргументов функции");
        auto node = std::make_unique<TAggregateNode>(kind, std::move(args[0]));
        options_.Aggregates->push_back(node.get());
        return node;
      }
    if (options_.Calls) {
      TCall call{name, pos, begin, toks_[pos_ - 1].End, {}};
      for (size_t i = 0; i < args.size(); ++i)
        call.Args.push_back({std::move(args[i]), spans[i].first, spans[i].second});
      if (TNodePtr n = options_.Calls(call)) return n;
    }
    SyntaxError(text_, pos, name, "неизвестная функция");
  }

  const std::string& text_;
  const TNameResolver& resolver_;
  const TParseOptions& options_;
  std::vector<Token> toks_;
  size_t pos_ = 0;
  std::vector<int> pending_;  // open "?" per bracket depth: ":" closes them there
  std::set<TBareWordNode*> bareWords_;
  int nesting_ = 0;
};

void ToResult(const TValue& v, TExprResult& r) {
  switch (v.Kind) {
    case TValKind::Number:
      r.Kind = ekNumber;
      r.Number = v.Number;
      break;
    case TValKind::Text:
      r.Kind = ekString;
      r.Text = std::string(v.Text);
      break;
    default:
      r.Kind = ekNull;
  }
}

}  // namespace

// --- Node defaults ---

bool TExprNode::Truth(TEvalContext& ctx) const {
  TValue v;
  Eval(ctx, v);
  return ValueTruth(v);
}

bool TExprNode::IsNull(TEvalContext& ctx) const {
  TValue v;
  Eval(ctx, v);
  return v.Kind == TValKind::Null;
}

TNodePtr ParseExpression(const std::string& text, const TNameResolver& resolver,
                         const TParseOptions& options) {
  return Parser(text, resolver, options).Run();
}

TNodePtr MakeColumnNode(const TSector* sector) {
  return std::make_unique<TColumnNode>(sector);
}

const TSector* TextColumnOf(const TExprNode* node) {
  auto* c = dynamic_cast<const TColumnNode*>(node);
  return c && IsTextKind(c->Sector()->Kind()) ? c->Sector() : nullptr;
}

const TSector* NumericColumnOf(const TExprNode* node) {
  auto* c = dynamic_cast<const TColumnNode*>(node);
  if (!c || c->Currency()) return nullptr;
  switch (c->Sector()->Kind()) {
    case ckInteger:
    case ckBoolean:
    case ckLargeInt:
    case ckDouble:
    case ckDateTime:
      return c->Sector();
    default:
      return nullptr;
  }
}

namespace {
// A column of the destination record: the column node over the context's destination.
class TDestColumnNode : public TExprNode {
 public:
  explicit TDestColumnNode(const TSector* s) : column_(s) {}
  void Eval(TEvalContext& ctx, TValue& out) const override {
    TEvalContext c = ctx;
    c.Record = ctx.DestRecord;
    column_.Eval(c, out);
  }
  bool IsNull(TEvalContext& ctx) const override {
    return !ctx.DestRecord || column_.Sector()->BufIsNull(ctx.DestRecord);
  }
  bool IsTextTyped() const override { return column_.IsTextTyped(); }

 private:
  TColumnNode column_;
};
}  // namespace

TNodePtr MakeDestColumnNode(const TSector* sector) {
  return std::make_unique<TDestColumnNode>(sector);
}

// --- Aggregates ---

TAggregateNode::TAggregateNode(TAggregate kind, TNodePtr argument)
    : kind_(kind), arg_(std::move(argument)) {
  if (kind_ == TAggregate::Sum) numeric_ = NumericColumnOf(arg_.get());
  Reset();
}

void TAggregateNode::Reset() {
  state_->Rows = state_->Values = 0;
  state_->Number = kind_ == TAggregate::Mul ? 1 : 0;
  state_->Text = state_->Has = state_->ExtremeIsText = false;
  state_->TextParts.reset();
  state_->ExtremeNumber = 0;
}

bool TAggregateNode::IsTextTyped() const {
  if (kind_ == TAggregate::List) return true;
  bool textArg = arg_ && arg_->IsTextTyped();
  return textArg &&
         (kind_ == TAggregate::Sum || kind_ == TAggregate::Min || kind_ == TAggregate::Max);
}

void TAggregateNode::Add(TEvalContext& ctx) {
  ++state_->Rows;
  if (kind_ == TAggregate::CountAll) return;
  if (numeric_ && ctx.Record) {
    // The sum of a number column: no text can come, nulls count 0.
    ++state_->Values;
    if (!numeric_->BufIsNull(ctx.Record)) state_->Number += NumericValue(numeric_, ctx.Record);
    return;
  }
  if (kind_ == TAggregate::Sum && !state_->Text && arg_->NumberOnly()) {
    state_->Number += arg_->EvalNumber(ctx);
    ++state_->Values;
    return;
  }
  TValue v;
  arg_->Eval(ctx, v);
  bool isText = v.Kind == TValKind::Text ||
                (v.Kind == TValKind::Null && (v.TextTyped || arg_->IsTextTyped()));
  std::string tmp;
  switch (kind_) {
    case TAggregate::Sum:
      if (isText || state_->Text) {
        if (!state_->Text) {
          // A text after numbers: the sum so far becomes text.
          state_->Texts().TextValue = state_->Values ? NumberText(state_->Number) : std::string();
          state_->Text = true;
        }
        state_->Texts().TextValue += ToText(v, tmp);
      } else {
        state_->Number += ToNumber(v);
      }
      ++state_->Values;
      break;
    case TAggregate::Min:
    case TAggregate::Max: {
      if (v.Kind == TValKind::Null) break;
      bool better = !state_->Has;
      if (state_->Has) {
        TValue cur;
        if (state_->ExtremeIsText)
          cur.SetView(state_->Texts().ExtremeText);
        else
          cur.SetNumber(state_->ExtremeNumber);
        int c = CompareValues(v, cur, ctx.CaseSensitive);
        better = kind_ == TAggregate::Min ? c < 0 : c > 0;
      }
      if (better) {
        state_->Has = true;
        state_->ExtremeIsText = v.Kind == TValKind::Text;
        if (state_->ExtremeIsText)
          state_->Texts().ExtremeText = std::string(v.Text);
        else
          state_->ExtremeNumber = v.Number;
      }
      break;
    }
    case TAggregate::Avg:
      if (v.Kind == TValKind::Null) break;
      state_->Number += ToNumber(v);
      ++state_->Values;
      break;
    case TAggregate::Count:
      if (v.Kind != TValKind::Null) ++state_->Values;
      break;
    case TAggregate::Mul:
      if (v.Kind == TValKind::Null) break;
      state_->Number *= ToNumber(v);
      ++state_->Values;
      break;
    case TAggregate::List:
      if (v.Kind == TValKind::Null) break;
      if (state_->Values++) state_->Texts().TextValue += ',';
      state_->Texts().TextValue += ToText(v, tmp);
      break;
    case TAggregate::CountAll:
      break;
  }
}

void TAggregateNode::Eval(TEvalContext&, TValue& out) const {
  switch (kind_) {
    case TAggregate::Sum:
      if (state_->Text) return out.SetOwn(state_->Texts().TextValue);
      return out.SetNumber(state_->Number);
    case TAggregate::Min:
    case TAggregate::Max:
      if (!state_->Has) return out.SetNull(IsTextTyped());
      if (state_->ExtremeIsText) return out.SetOwn(state_->Texts().ExtremeText);
      return out.SetNumber(state_->ExtremeNumber);
    case TAggregate::Avg:
      if (!state_->Values) return out.SetNull(false);
      return out.SetNumber(state_->Number / state_->Values);
    case TAggregate::Count:
      return out.SetNumber(static_cast<double>(state_->Values));
    case TAggregate::CountAll:
      return out.SetNumber(static_cast<double>(state_->Rows));
    case TAggregate::Mul:
      if (!state_->Values) return out.SetNull(false);
      return out.SetNumber(state_->Number);
    case TAggregate::List:
      if (!state_->Values) return out.SetNull(true);
      return out.SetOwn(state_->Texts().TextValue);
  }
}

void TAggregateNode::Combine(const TValue& dest, TValue& out, bool caseSensitive) const {
  TEvalContext none;
  TValue group;
  Eval(none, group);
  auto copy = [&out](const TValue& v) {
    if (v.Kind == TValKind::Text)
      out.SetOwn(std::string(v.Text));
    else if (v.Kind == TValKind::Number)
      out.SetNumber(v.Number);
    else
      out.SetNull(v.TextTyped);
  };
  if (dest.Kind == TValKind::Null || kind_ == TAggregate::Avg) return copy(group);
  std::string t1, t2;
  switch (kind_) {
    case TAggregate::Sum:
      if (group.Kind == TValKind::Text || dest.Kind == TValKind::Text)
        return out.SetOwn(std::string(ToText(dest, t1)) + std::string(ToText(group, t2)));
      return out.SetNumber(ToNumber(dest) + ToNumber(group));
    case TAggregate::Count:
    case TAggregate::CountAll:
      return out.SetNumber(ToNumber(dest) + ToNumber(group));
    case TAggregate::Mul:
      if (group.Kind == TValKind::Null) return copy(dest);
      return out.SetNumber(ToNumber(dest) * ToNumber(group));
    case TAggregate::List: {
      if (group.Kind == TValKind::Null) return copy(dest);
      std::string d(ToText(dest, t1));
      return out.SetOwn(d.empty() ? std::string(group.Text) : d + "," + std::string(group.Text));
    }
    case TAggregate::Min:
    case TAggregate::Max: {
      if (group.Kind == TValKind::Null) return copy(dest);
      int c = CompareValues(group, dest, caseSensitive);
      return copy((kind_ == TAggregate::Min ? c < 0 : c > 0) ? group : dest);
    }
    case TAggregate::Avg:
      break;
  }
}

// --- Expression lists ---

TExpressionList::TExpressionList() = default;
TExpressionList::~TExpressionList() = default;

std::unique_ptr<TExpressionList> CreateExpressionList(const std::string& text,
                                                      const TIdentifierCallback& identifiers) {
  auto list = std::make_unique<TExpressionList>();
  list->text_ = text;
  TExpressionList* l = list.get();
  TNameResolver resolver = [&](const std::string& name, int) -> TNodePtr {
    auto& ids = l->identifiers_;
    for (size_t i = 0; i < ids.size(); ++i)
      if (Datatext::CompareFolded(ids[i].Name, name) == 0)
        return std::make_unique<TIdentNode>(i, ids[i].Kind);
    TExprIdentifier r;
    r.Name = name;
    if (identifiers) identifiers(r, name);
    ids.push_back(std::move(r));
    return std::make_unique<TIdentNode>(ids.size() - 1, ids.back().Kind);
  };
  TParseOptions options;
  list->root_ = ParseExpression(text, resolver, options);
  return list;
}

TExprResult CalcExpressionList(TExpressionList& list, const TValueCallback& values) {
  TEvalContext ctx;
  ctx.List = &list;
  ctx.Values = &values;
  ctx.Source = &list.text_;
  TValue v;
  list.root_->Eval(ctx, v);
  TExprResult r;
  ToResult(v, r);
  return r;
}

namespace {

// A tree of + - * / over number literals and bound number columns, flattened into steps run on a
// small stack: the same operations in the same order as the tree's EvalNumber, without a virtual
// call per node.
class TNumberProgramNode : public TExprNode {
 public:
  //! The program of a tree, or the tree itself when it is not such a tree.
  static TNodePtr Of(TNodePtr tree) {
    auto program = std::make_unique<TNumberProgramNode>();
    size_t depth = 0;
    if (!program->Add(tree.get(), depth) || program->depth_ > kMaxDepth) return tree;
    program->tree_ = std::move(tree);
    return program;
  }
  void Eval(TEvalContext& ctx, TValue& out) const override { out.SetNumber(EvalNumber(ctx)); }
  bool Truth(TEvalContext& ctx) const override { return tree_->Truth(ctx); }
  bool IsNull(TEvalContext& ctx) const override { return tree_->IsNull(ctx); }
  bool NumberOnly() const override { return true; }
  double EvalNumber(TEvalContext& ctx) const override {
    double stack[kMaxDepth];
    size_t top = 0;  // the values are stack[0 .. top)
    TRecordBuffer r = ctx.Record;
    for (const TStep& step : steps_) {
      switch (step.Kind) {
        case TStepKind::Number:
          stack[top++] = step.Number;
          break;
        case TStepKind::Double: {
          const uint8_t* slot = r ? step.Column->ValueAt(r) : nullptr;
          double d = 0;
          if (slot) std::memcpy(&d, slot, sizeof d);
          stack[top++] = d;
          break;
        }
        case TStepKind::Column:
          stack[top++] = r ? step.Column->GetBufFloat(r) : 0;
          break;
        case TStepKind::Add:
          --top;
          stack[top - 1] += stack[top];
          break;
        case TStepKind::Sub:
          --top;
          stack[top - 1] -= stack[top];
          break;
        case TStepKind::Mul:
          --top;
          stack[top - 1] *= stack[top];
          break;
        case TStepKind::Div:
          --top;
          if (stack[top] == 0) TArithNode::DivisionByZero(ctx);
          stack[top - 1] /= stack[top];
          break;
        case TStepKind::AddNumber:
          stack[top - 1] += step.Number;
          break;
        case TStepKind::SubNumber:
          stack[top - 1] -= step.Number;
          break;
        case TStepKind::MulNumber:
          stack[top - 1] *= step.Number;
          break;
        case TStepKind::DivNumber:
          if (step.Number == 0) TArithNode::DivisionByZero(ctx);
          stack[top - 1] /= step.Number;
          break;
      }
    }
    return stack[0];
  }

 private:
  static constexpr size_t kMaxDepth = 32;
  // An operation with a number literal for its right operand is one step (XNumber), the
  // literal not pushed: the same operation on the same values.
  enum class TStepKind : uint8_t {
    Number,
    Double,
    Column,
    Add,
    Sub,
    Mul,
    Div,
    AddNumber,
    SubNumber,
    MulNumber,
    DivNumber
  };
  struct TStep {
    TStepKind Kind;
    double Number = 0;
    const TSector* Column = nullptr;
  };
  void Push(TStep step, size_t& depth) {
    steps_.push_back(step);
    depth_ = std::max(depth_, ++depth);
  }
  bool Add(const TExprNode* node, size_t& depth) {
    if (auto* k = dynamic_cast<const TConstNode*>(node)) {
      if (k->Kind() != TValKind::Number) return false;
      Push({TStepKind::Number, k->NumberValue(), nullptr}, depth);
      return true;
    }
    if (auto* id = dynamic_cast<const TBoundIdentNode*>(node)) {
      if (!id->NumberOnly()) return false;
      const TSector* column = id->Column();
      Push({column->Kind() == ckDouble ? TStepKind::Double : TStepKind::Column, 0, column}, depth);
      return true;
    }
    auto* chain = dynamic_cast<const TArithNode*>(node);
    if (!chain || !chain->NumberOnly() || !Add(chain->Operand(0), depth)) return false;
    for (size_t i = 0; i < chain->Steps(); ++i) {
      const auto* literal = dynamic_cast<const TConstNode*>(chain->Operand(i + 1));
      const bool number = literal && literal->Kind() == TValKind::Number;
      if (!number && !Add(chain->Operand(i + 1), depth)) return false;
      TStep step{TStepKind::Add, number ? literal->NumberValue() : 0};
      switch (chain->StepOp(i)) {
        case Arith::Add:
          step.Kind = number ? TStepKind::AddNumber : TStepKind::Add;
          break;
        case Arith::Sub:
          step.Kind = number ? TStepKind::SubNumber : TStepKind::Sub;
          break;
        case Arith::Mul:
          step.Kind = number ? TStepKind::MulNumber : TStepKind::Mul;
          break;
        case Arith::Div:
          step.Kind = number ? TStepKind::DivNumber : TStepKind::Div;
          break;
        default:
          return false;
      }
      steps_.push_back(step);
      if (!number) --depth;
    }
    return true;
  }
  std::vector<TStep> steps_;
  size_t depth_ = 0;
  TNodePtr tree_;
};

}  // namespace

TBoundExpression::TBoundExpression(const TExpressionList& list, std::vector<const TSector*> columns)
    : text_(list.Text()), columns_(std::move(columns)) {
  const auto& ids = list.Identifiers();
  if (columns_.size() != ids.size() ||
      std::any_of(columns_.begin(), columns_.end(), [](const TSector* s) { return !s; }))
    throw EExpressionError("Не каждому имени выражения дан столбец: " + text_);
  // The same parse as the list's: a name goes to the column of its identifier.
  TNameResolver resolver = [&](const std::string& name, int position) -> TNodePtr {
    for (size_t i = 0; i < ids.size(); ++i)
      if (Datatext::CompareFolded(ids[i].Name, name) == 0)
        return std::make_unique<TBoundIdentNode>(columns_[i]);
    throw EExpressionError("Имя \"" + name + "\" не из выражения: " + text_, position, name);
  };
  TParseOptions options;
  root_ = TNumberProgramNode::Of(ParseExpression(text_, resolver, options));
}

TBoundExpression::~TBoundExpression() = default;

TExprResult TBoundExpression::Calc(TRecord* record) const {
  TEvalContext ctx;
  ctx.Record = record;
  ctx.Source = &text_;
  TValue v;
  root_->Eval(ctx, v);
  TExprResult r;
  ToResult(v, r);
  return r;
}

bool TBoundExpression::NumberOnly() const {
  return root_->NumberOnly();
}

double TBoundExpression::CalcNumber(TRecord* record) const {
  TEvalContext ctx;
  ctx.Record = record;
  ctx.Source = &text_;
  return root_->EvalNumber(ctx);
}

std::vector<std::string> ExpressionIdentifiers(const std::string& text) {
  auto list = CreateExpressionList(text, nullptr);
  std::vector<std::string> names;
  for (const auto& id : list->Identifiers()) names.push_back(id.Name);
  return names;
}

// --- Filters ---

TCompiledFilter::TCompiledFilter(const TStaticSet& set, const std::string& text) : text_(text) {
  TNameResolver resolver = [&](const std::string& name, int) -> TNodePtr {
    if (const TSector* s = set.Relation().FindSector(name)) return MakeColumnNode(s);
    return nullptr;
  };
  TParseOptions options;
  options.BareWordsAsText = true;
  root_ = ParseExpression(text, resolver, options);
}

bool TCompiledFilter::Accepts(TRecordBuffer rec, bool caseSensitive,
                              const TCompareValuesHook* hook) const {
  TEvalContext ctx;
  ctx.Hook = hook;
  ctx.Record = rec;
  ctx.CaseSensitive = caseSensitive;
  ctx.Source = &text_;
  return root_->Truth(ctx);
}

}  // namespace Parsers

// --- Expressions over record buffers ---

TDataSetExpression::TDataSetExpression(const TRelation& relation, const std::string& text,
                                       bool filterSyntax)
    : text_(text) {
  Parsers::TNameResolver resolver = [&](const std::string& name, int) -> Parsers::TNodePtr {
    if (const TSector* s = relation.FindSector(name)) return Parsers::MakeColumnNode(s);
    return nullptr;
  };
  Parsers::TParseOptions options;
  options.BareWordsAsText = filterSyntax;
  root_ = Parsers::ParseExpression(text, resolver, options);
}

TDataSetExpression::~TDataSetExpression() = default;

Variant TDataSetExpression::Evaluate(TRecordBuffer rec, bool caseSensitive) const {
  Parsers::TEvalContext ctx;
  ctx.Record = rec;
  ctx.CaseSensitive = caseSensitive;
  ctx.Source = &text_;
  Parsers::TValue v;
  root_->Eval(ctx, v);
  switch (v.Kind) {
    case Parsers::TValKind::Number:
      return Variant(v.Number);
    case Parsers::TValKind::Text:
      return Variant(std::string(v.Text));
    default:
      return Variant::Null();
  }
}

bool TDataSetExpression::Matches(TRecordBuffer rec, bool caseSensitive) const {
  Parsers::TEvalContext ctx;
  ctx.Record = rec;
  ctx.CaseSensitive = caseSensitive;
  ctx.Source = &text_;
  return root_->Truth(ctx);
}
