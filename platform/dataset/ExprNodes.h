// The nodes of a compiled expression: literals, columns, identifiers, arithmetic, logic,
// comparisons and functions. The parser builds them; the number program and the bindings of
// Parsers.cpp read their shapes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dataset/DataText.h"
#include "platform/dataset/Expr.h"
#include "platform/dataset/ExprValues.h"
#include "platform/dataset/Field.h"

namespace Parsers {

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
  // Number operands joined by + - * / div mod give numbers, worked out without values (a code's
  // range filter reads "(Code mod N) between L and H" for every record).
  bool NumberOnly() const override {
    if (numberOnly_ < 0) {
      bool only = std::all_of(operands_.begin(), operands_.end(),
                              [](const TNodePtr& n) { return n->NumberOnly(); });
      for (const TStep& step : steps_)
        only = only && step.Op != Arith::BitAnd && step.Op != Arith::BitOr;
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
        case Arith::IntDiv:
        case Arith::Mod:
          x = IntegerDivision(steps_[i].Op, x, y, ctx);
          break;
        default:
          if (y == 0) DivisionByZero(ctx);
          x /= y;
          break;
      }
    }
    return x;
  }
  static constexpr double kExactInteger = 9007199254740992.0;  // 2^53
  //! x div y or x mod y over numbers: both truncated first.
  static double IntegerDivision(Arith op, double x, double y, TEvalContext& ctx) {
    const double a = std::trunc(x), b = std::trunc(y);
    if (b == 0) DivisionByZero(ctx);
    // In 64-bit integers while both are exact in a double; beyond that (or for infinities
    // and NaN) in doubles, where a conversion to an integer would be out of range.
    if (std::fabs(a) <= kExactInteger && std::fabs(b) <= kExactInteger) {
      auto ia = static_cast<long long>(a), ib = static_cast<long long>(b);
      return static_cast<double>(op == Arith::IntDiv ? ia / ib : ia % ib);
    }
    return op == Arith::IntDiv ? std::trunc(a / b) : std::fmod(a, b);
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
        return out.SetNumber(IntegerDivision(op, ToNumber(x), ToNumber(y), ctx));
      }
      case Arith::BitAnd:
      case Arith::BitOr: {
        int64_t ia = Bits(ToNumber(x), ctx), ib = Bits(ToNumber(y), ctx);
        return out.SetNumber(static_cast<double>(op == Arith::BitAnd ? (ia & ib) : (ia | ib)));
      }
    }
  }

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

// Asks the set's comparison hook; false when there is none or it declines.
bool AskHook(const TEvalContext& ctx, TColumnKind kind, const Variant& a, const Variant& b,
             int& result);
//! Whether a comparison's result c (<0, 0, >0) satisfies r.
bool RelHolds(Rel r, int c);
//! The relation with its operands swapped (a < b as b > a).
Rel Flip(Rel r);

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
      : a_(std::move(a)), items_(std::move(items)), negate_(negate), pos_(pos) {
    // A number against number literals (a list of record IDs, thousands long where the
    // details of many headers are read together): the comparison CompareValues makes of two
    // numbers, nulls read as 0, by a search of the sorted literals.
    numbers_ = a_->NumberOnly() && !items_.empty();
    for (const auto& item : items_) {
      const auto* literal = dynamic_cast<const TConstNode*>(item.get());
      if (!literal || literal->Kind() != TValKind::Number) {
        numbers_ = false;
        break;
      }
      sorted_.push_back(literal->NumberValue());
    }
    if (numbers_)
      std::sort(sorted_.begin(), sorted_.end());
    else
      sorted_.clear();
  }
  bool Truth(TEvalContext& ctx) const override {
    if (numbers_) {
      const double x = a_->EvalNumber(ctx);
      // Not a number equals every value, as CompareValues reads it.
      return (std::isnan(x) || std::binary_search(sorted_.begin(), sorted_.end(), x)) != negate_;
    }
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
  bool numbers_ = false;
  std::vector<double> sorted_;  // the literals, while numbers_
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
      : a_(std::move(a)), lo_(std::move(lo)), hi_(std::move(hi)), negate_(negate), pos_(pos) {
    numbers_ = a_->NumberOnly() && lo_->NumberOnly() && hi_->NumberOnly();
  }
  bool Truth(TEvalContext& ctx) const override {
    if (numbers_) {
      // Numbers on all three sides, nulls read as 0: the comparison CompareValues makes of two
      // numbers, without building the values.
      const double x = a_->EvalNumber(ctx), l = lo_->EvalNumber(ctx), h = hi_->EvalNumber(ctx);
      return (Sign(x - l) >= 0 && Sign(x - h) <= 0) != negate_;
    }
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
  static int Sign(double d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }
  TNodePtr a_, lo_, hi_;
  bool negate_;
  bool numbers_;  // every side NumberOnly
  int pos_;
};

// An integer column, or its remainder by a whole number literal, between two number literals:
// the range filter of a typed classifier code reads "(Code mod 10000000) between 102000 and
// 102999" for every record of a reference book. It reads the column's integer from the record
// and compares 64-bit integers, where TBetweenNode asks three nodes for doubles per record; the
// answers are the same (a null reads as 0, as there).
class TColumnRangeNode : public TBoolNode {
 public:
  //! The node of `a [not] between lo and hi` when the operands have that shape, else nullptr.
  static TNodePtr Of(const TExprNode& a, const TExprNode& lo, const TExprNode& hi, bool negate);
  bool Truth(TEvalContext& ctx) const override {
    const int64_t v = ctx.Record ? s_->RawInt(ctx.Record) : 0;
    if (v < -kExact || v > kExact) return Beyond(v) != negate_;
    const int64_t x = modulus_ ? v % modulus_ : v;
    return (x >= low_ && x <= high_) != negate_;
  }

 private:
  static constexpr int64_t kExact = int64_t{1} << 53;  // integers a double holds exactly
  TColumnRangeNode() = default;
  // A value a double does not hold exactly, worked out in doubles as TBetweenNode does.
  bool Beyond(int64_t v) const;
  const TSector* s_ = nullptr;
  int64_t modulus_ = 0;         // 0: the column itself
  int64_t low_ = 0, high_ = 0;  // the whole numbers between the literals (empty when low > high)
  double lo_ = 0, hi_ = 0;      // the literals
  bool negate_ = false;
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

//! A tree of + - * / over number literals and bound number columns as a program of steps
//! (NumberProgram.cpp), or the tree itself when it is no such tree.
TNodePtr NumberProgramOf(TNodePtr tree);

}  // namespace Parsers
