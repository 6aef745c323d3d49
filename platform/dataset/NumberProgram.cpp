/*
 * Turns an arithmetic tree over numbers into a linear list of steps once, then runs that list for
 * each evaluation. NumberProgramOf hands the tree to Of, where Add walks it in evaluation order
 * and measures the stack it needs. EvalNumber runs the steps against ctx.Record, while Truth and
 * IsNull still go to the kept tree. A tree that does not fit comes back unchanged, so the caller
 * uses the result the same way in both cases.
 */
#include "platform/dataset/ExprNodes.h"

namespace Parsers {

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
    // Add works through a raw pointer, so on refusal the tree is still whole and owned here, and
    // the half-built program is dropped.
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
          // GetBufFloat brings the stored form to a double: an ftCurrency value held as 12345
          // reads as 1.2345, a null as 0.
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
          // A zero literal is tested at evaluation, not in Add, so the tree still becomes a
          // program and DivisionByZero gets the context of the running evaluation.
          if (step.Number == 0) TArithNode::DivisionByZero(ctx);
          stack[top - 1] /= step.Number;
          break;
      }
    }
    return stack[0];
  }

 private:
  // EvalNumber pushes without a bounds check and relies on Of refusing a program whose depth_ is
  // above this.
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
  // On success one more value is on the stack than on entry, and depth says so; on failure steps_
  // and depth are left part way and the program must be dropped. For a + 2 - b over integer
  // columns with a = 5 and b = 3, the steps Column, AddNumber, Column, Sub leave 5, then 7, then 7
  // and 3, then 4, and depth_ reaches 2.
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
        // An operation without a step kind refuses the whole tree, even after its operands were
        // added.
        default:
          return false;
      }
      steps_.push_back(step);
      // The step takes two values and leaves one; a literal was never pushed, so depth stays.
      if (!number) --depth;
    }
    return true;
  }
  std::vector<TStep> steps_;
  size_t depth_ = 0;
  TNodePtr tree_;
};

}  // namespace

TNodePtr NumberProgramOf(TNodePtr tree) {
  return TNumberProgramNode::Of(std::move(tree));
}

}  // namespace Parsers
