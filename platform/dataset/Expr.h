// Inside of the expression engine: values, evaluation context, nodes and the parser. Filters of
// data sets bind names to columns; expression lists bind them to callback identifiers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/Parsers.h"
#include "platform/dataset/Relation.h"

class TStaticSet;

namespace Parsers {

//! Kind of an evaluated value.
enum class TValKind : uint8_t { Null, Number, Text };

//! An evaluated value. Text is a view: into a record buffer, a constant, or Own. Values are
//! filled in place and never moved (a move would invalidate a view into Own).
struct TValue {
  TValKind Kind = TValKind::Null;
  bool TextTyped = false;  //!< a null that comes from a text operand (reads as "")
  double Number = 0;
  std::string_view Text;
  std::string Own;

  TValue() = default;
  TValue(const TValue&) = delete;
  TValue& operator=(const TValue&) = delete;
  void SetNull(bool textTyped) {
    Kind = TValKind::Null;
    TextTyped = textTyped;
  }
  void SetNumber(double n) {
    Kind = TValKind::Number;
    Number = n;
  }
  void SetView(std::string_view t) {
    Kind = TValKind::Text;
    Text = t;
  }
  void SetOwn(std::string t) {
    Own = std::move(t);
    Kind = TValKind::Text;
    Text = Own;
  }
};

//! What an evaluation runs over.
struct TEvalContext {
  TRecordBuffer Record = nullptr;            //!< record whose columns are read
  TRecordBuffer DestRecord = nullptr;        //!< destination record of a merge ("dest." names)
  TExpressionList* List = nullptr;           //!< identifiers of an expression list
  const TValueCallback* Values = nullptr;    //!< value callback of an expression list
  bool CaseSensitive = false;                //!< text comparisons by exact code points
  const std::string* Source = nullptr;       //!< expression text, for messages
  const TCompareValuesHook* Hook = nullptr;  //!< the set's value comparison hook, if any
};

//! A node of a compiled expression.
class TExprNode {
 public:
  virtual ~TExprNode() = default;
  //! Evaluates into out.
  virtual void Eval(TEvalContext& ctx, TValue& out) const = 0;
  //! Truth value (non-zero number, "true"-like text); null is false.
  virtual bool Truth(TEvalContext& ctx) const;
  //! Real null test (for `is null`).
  virtual bool IsNull(TEvalContext& ctx) const;
  //! Whether the node yields text (column of a text kind, text literal, text function).
  virtual bool IsTextTyped() const { return false; }
  //! Whether the node is a constant (literal).
  virtual bool IsConstant() const { return false; }
  //! Whether Eval gives a number or a null that is not text-typed, whatever the record: such a
  //! node answers EvalNumber, and arithmetic over it needs no values.
  virtual bool NumberOnly() const { return false; }
  //! The number Eval gives, a null read as 0 (as arithmetic reads it).
  virtual double EvalNumber(TEvalContext& ctx) const {
    TValue v;
    Eval(ctx, v);
    return v.Kind == TValKind::Number ? v.Number : 0;
  }
};
using TNodePtr = std::unique_ptr<TExprNode>;

//! Resolves a name to a node; nullptr leaves it a bare word (see TParseOptions).
using TNameResolver = std::function<TNodePtr(const std::string& name, int position)>;

class TAggregateNode;

//! One argument of a call: its node and its byte span in the text.
struct TCallArgument {
  TNodePtr Node;
  size_t Begin = 0, End = 0;
};

//! A call of a function the language does not know, handed to TParseOptions::Calls.
struct TCall {
  std::string Name;
  int Position = 0;           //!< 1-based character position of the name
  size_t Begin = 0, End = 0;  //!< byte span of the whole call, name to ")"
  std::vector<TCallArgument> Args;
};

//! Turns a call into a node; nullptr reports the function as unknown.
using TCallResolver = std::function<TNodePtr(TCall& call)>;

//! How the parser treats names and aggregates.
struct TParseOptions {
  //! Where aggregates (sum, min, max, avg, count, COUNT(*), mul, list) are collected; without
  //! it they are a syntax error.
  std::vector<TAggregateNode*>* Aggregates = nullptr;
  //! A name the resolver does not know, compared with a resolved operand, reads as a text
  //! literal of its spelling (filters); elsewhere it is reported as an unknown field.
  bool BareWordsAsText = false;
  //! Message for an unknown name; "%s" is replaced by the name.
  std::string UnknownNameMessage = "Поле \"%s\" не найдено";
  //! Calls of functions the language does not know (the formula functions of computed
  //! layers); without it they are a syntax error.
  TCallResolver Calls;
};

//! Parses a text into a node tree; raises EExpressionError.
TNodePtr ParseExpression(const std::string& text, const TNameResolver& resolver,
                         const TParseOptions& options);

//! Node reading a column of the record in the context.
TNodePtr MakeColumnNode(const TSector* sector);
//! Node reading a column of the destination record in the context (null when none).
TNodePtr MakeDestColumnNode(const TSector* sector);

//! The column a node reads when it is a plain column node of a number column (not currency),
//! else nullptr: callers read such columns directly in their inner loops.
const TSector* NumericColumnOf(const TExprNode* node);
//! The column a node reads when it is a plain column node of a text column, else nullptr.
const TSector* TextColumnOf(const TExprNode* node);
//! The value of a number column of a record that is not null (see NumericColumnOf).
inline double NumericValue(const TSector* s, TRecordBuffer r) {
  switch (s->Kind()) {
    case ckDouble:
    case ckDateTime:
      return s->RawDouble(r);
    default:
      return static_cast<double>(s->RawInt(r));
  }
}

//! Aggregates of merge items.
enum class TAggregate { Sum, Min, Max, Avg, Count, CountAll, Mul, List };

//! The running value of an aggregate over one group. Kept small (texts apart) because a merge
//! holds one per group and aggregate and reaches them in the source's row order.
struct TAggregateState {
  long Rows = 0, Values = 0;
  double Number = 0;
  double ExtremeNumber = 0;
  bool Text = false, Has = false, ExtremeIsText = false;
  //! The texts of text sums, lists and text extremes.
  struct TTexts {
    std::string TextValue;
    std::string ExtremeText;
  };
  std::unique_ptr<TTexts> TextParts;
  TTexts& Texts() {
    if (!TextParts) TextParts = std::make_unique<TTexts>();
    return *TextParts;
  }
};

//! An aggregate over the rows of a merge group. The merge feeds it row by row, then the node
//! answers the group's value when the item is evaluated.
class TAggregateNode : public TExprNode {
 public:
  TAggregateNode(TAggregate kind, TNodePtr argument);
  //! Makes Reset, Add, Eval and Combine work on a state kept by the caller (one per group when
  //! rows of many groups come interleaved); nullptr goes back to the node's own state.
  void Use(TAggregateState* state) { state_ = state ? state : &own_; }
  //! Starts a new group in the state in use.
  void Reset();
  //! Adds the row in the context.
  void Add(TEvalContext& ctx);
  void Eval(TEvalContext& ctx, TValue& out) const override;
  bool IsTextTyped() const override;
  TAggregate Kind() const { return kind_; }
  //! The number column a sum reads directly (nulls count 0, no text can come), or nullptr.
  const TSector* SummedColumn() const { return numeric_; }
  //! The expression aggregated.
  const TExprNode* Argument() const { return arg_.get(); }
  //! Combines the group's value with a destination's current value (sum adds, min and max
  //! compare, count adds, mul multiplies, list appends, avg replaces).
  void Combine(const TValue& dest, TValue& out, bool caseSensitive) const;

 private:
  TAggregate kind_;
  TNodePtr arg_;
  const TSector* numeric_ = nullptr;  // the summed number column, read directly
  TAggregateState own_;
  TAggregateState* state_ = &own_;
};

//! A filter text compiled against a data set's columns.
class TCompiledFilter {
 public:
  //! Compiles; raises EExpressionError for bad text or unknown fields.
  TCompiledFilter(const TStaticSet& set, const std::string& text);
  //! Whether the record passes (asked of every record when a view is built).
  bool Accepts(TRecordBuffer rec, bool caseSensitive, const TCompareValuesHook* hook) const {
    TEvalContext ctx;
    ctx.Hook = hook;
    ctx.Record = rec;
    ctx.CaseSensitive = caseSensitive;
    ctx.Source = &text_;
    return root_->Truth(ctx);
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  TNodePtr root_;
};

}  // namespace Parsers
