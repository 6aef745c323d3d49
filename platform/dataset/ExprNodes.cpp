#include "platform/dataset/ExprNodes.h"

namespace Parsers {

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

}  // namespace Parsers
