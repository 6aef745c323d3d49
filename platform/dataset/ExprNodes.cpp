/*
 * Supplies what the expression nodes share when comparing values and reading columns. A comparison
 * first offers its values to the set's hook, and the sign it ends up with, from the hook or from
 * its own comparison, goes through RelHolds. The shape tests look at a built node and return a
 * column or a faster node, or null, in which case the caller stays with the general way. Columns
 * can be read from the source record or from the destination record of the same context.
 */
#include "platform/dataset/ExprNodes.h"

namespace Parsers {

// Asks the set's comparison hook; false when there is none or it declines.
bool AskHook(const TEvalContext& ctx, TColumnKind kind, const Variant& a, const Variant& b,
             int& result) {
  if (!ctx.Hook || !*ctx.Hook) return false;
  int r = 0;
  // When the hook declines, result is left unset, so callers may read it only after true.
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

// The operands are only read: the new node copies the numbers and the sector pointer, so it does
// not need them afterwards, but the sector must outlive it.
TNodePtr TColumnRangeNode::Of(const TExprNode& a, const TExprNode& lo, const TExprNode& hi,
                              bool negate) {
  const auto* low = dynamic_cast<const TConstNode*>(&lo);
  const auto* high = dynamic_cast<const TConstNode*>(&hi);
  if (!low || !high || low->Kind() != TValKind::Number || high->Kind() != TValKind::Number ||
      !std::isfinite(low->NumberValue()) || !std::isfinite(high->NumberValue()))
    return nullptr;
  const TExprNode* column = &a;
  double modulus = 0;
  // Only a single "mod" step fits; a longer chain, such as "A + 1 mod 5", is left to the general
  // node.
  if (const auto* chain = dynamic_cast<const TArithNode*>(&a)) {
    const auto* m = chain->Steps() == 1 && chain->StepOp(0) == Arith::Mod
                        ? dynamic_cast<const TConstNode*>(chain->Operand(1))
                        : nullptr;
    // A modulus of 0 raises at every record and one beyond 2^53 is worked out in doubles: the
    // general node keeps both.
    if (!m || m->Kind() != TValKind::Number) return nullptr;
    // Truncated as IntegerDivision does, so "mod 7.9" works as mod 7. The negated test below also
    // turns away NaN.
    modulus = std::trunc(m->NumberValue());
    if (modulus == 0 || !(std::fabs(modulus) <= static_cast<double>(kExact))) return nullptr;
    column = chain->Operand(0);
  }
  const auto* c = dynamic_cast<const TColumnNode*>(column);
  // A currency column is left out because its raw integer holds ten-thousandths: 1.5 is stored as
  // 15000.
  if (!c || c->Currency() ||
      (c->Sector()->Kind() != ckInteger && c->Sector()->Kind() != ckLargeInt))
    return nullptr;
  auto node = std::unique_ptr<TColumnRangeNode>(new TColumnRangeNode());
  node->s_ = c->Sector();
  node->modulus_ = static_cast<int64_t>(modulus);
  node->lo_ = low->NumberValue();
  node->hi_ = high->NumberValue();
  // Only values within 2^53 are compared as integers: bounds beyond it are clamped to 2^54,
  // which no such value reaches.
  const double limit = 2.0 * static_cast<double>(kExact);
  // Rounding inwards keeps the answers for whole numbers: between 1.2 and 3.7 becomes 2 to 3.
  // Between 1.2 and 1.8 becomes 2 to 1, which nothing matches.
  node->low_ = static_cast<int64_t>(std::clamp(std::ceil(node->lo_), -limit, limit));
  node->high_ = static_cast<int64_t>(std::clamp(std::floor(node->hi_), -limit, limit));
  node->negate_ = negate;
  return node;
}

// Gives the answer before negation, which Truth applies. Rounding matters here: 9007199254740993
// becomes 9007199254740992 as a double and so equals that bound, where an integer comparison would
// put it above.
bool TColumnRangeNode::Beyond(int64_t v) const {
  // The column's value as a double (rounded), its remainder as TArithNode works it out.
  double x = static_cast<double>(v);
  if (modulus_) {
    // An empty context is enough: it serves only the message for division by zero, and modulus_ is
    // not 0 here.
    TEvalContext unused;
    x = TArithNode::IntegerDivision(Arith::Mod, x, static_cast<double>(modulus_), unused);
  }
  return x >= lo_ && x <= hi_;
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
    // Eq and Ne read the same from both sides.
    default:
      return r;
  }
}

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

TNodePtr MakeColumnNode(const TSector* sector) {
  return std::make_unique<TColumnNode>(sector);
}

const TSector* TextColumnOf(const TExprNode* node) {
  // A null node is allowed and gives nullptr, as dynamic_cast passes null through.
  auto* c = dynamic_cast<const TColumnNode*>(node);
  return c && IsTextKind(c->Sector()->Kind()) ? c->Sector() : nullptr;
}

const TSector* NumericColumnOf(const TExprNode* node) {
  auto* c = dynamic_cast<const TColumnNode*>(node);
  // Currency is refused because its stored integer still has to be divided by 10000, which
  // TColumnNode does itself.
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
    // The record is switched in a copy, so that other nodes of the same expression go on reading
    // the source record.
    TEvalContext c = ctx;
    c.Record = ctx.DestRecord;
    column_.Eval(c, out);
  }
  bool IsNull(TEvalContext& ctx) const override {
    // Tests the record directly, without copying the context; a missing destination record counts
    // as null, as it does in Eval.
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

}  // namespace Parsers
