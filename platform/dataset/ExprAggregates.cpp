// The aggregates of merge items (sum, min, max, avg, count, mul, list) over the rows of a group.
#include "platform/dataset/ExprNodes.h"

namespace Parsers {

// Only Sum looks for a plain number column, which Add can then read straight from the record.
// CountAll never reads arg_.
TAggregateNode::TAggregateNode(TAggregate kind, TNodePtr argument)
    : kind_(kind), arg_(std::move(argument)) {
  if (kind_ == TAggregate::Sum) numeric_ = NumericColumnOf(arg_.get());
  Reset();
}

// Empties the state so that the node can take the next group. The product starts at 1, so that the
// first factor comes through unchanged; the other totals start at 0.
void TAggregateNode::Reset() {
  state_->Rows = state_->Values = 0;
  state_->Number = kind_ == TAggregate::Mul ? 1 : 0;
  state_->Text = state_->Has = state_->ExtremeIsText = false;
  state_->TextParts.reset();
  state_->ExtremeNumber = 0;
}

// Avg, Count and Mul give numbers even over a text argument, so only Sum, Min and Max take over
// its type. Eval uses this to type the null of an empty Min or Max.
bool TAggregateNode::IsTextTyped() const {
  if (kind_ == TAggregate::List) return true;
  bool textArg = arg_ && arg_->IsTextTyped();
  return textArg &&
         (kind_ == TAggregate::Sum || kind_ == TAggregate::Min || kind_ == TAggregate::Max);
}

void TAggregateNode::Add(TEvalContext& ctx) {
  ++state_->Rows;
  if (kind_ == TAggregate::CountAll) return;
  // Values 5, null, 7 give Number 12 and Values 3. Without a record the row goes on to the slower
  // paths below.
  if (numeric_ && ctx.Record) {
    // The sum of a number column: no text can come, nulls count 0.
    ++state_->Values;
    if (!numeric_->BufIsNull(ctx.Record)) state_->Number += NumericValue(numeric_, ctx.Record);
    return;
  }
  // Once the sum has turned to text, later numbers must be appended to it, so this numeric
  // shortcut is closed.
  if (kind_ == TAggregate::Sum && !state_->Text && arg_->NumberOnly()) {
    state_->Number += arg_->EvalNumber(ctx);
    ++state_->Values;
    return;
  }
  TValue v;
  arg_->Eval(ctx, v);
  // A null of a text column counts as text: it turns the sum into text instead of adding 0.
  bool isText = v.Kind == TValKind::Text ||
                (v.Kind == TValKind::Null && (v.TextTyped || arg_->IsTextTyped()));
  std::string tmp;
  switch (kind_) {
    case TAggregate::Sum:
      // Rows 2, 3, "a", 4 run as 2, 5, "5a", "5a4": the switch to text happens once and lasts
      // until Reset.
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
      // Raised after the branch above, so that the first text sees only earlier rows. Numeric
      // nulls count too: one before a text leaves the text of 0 in front, not an empty string.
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
        // A tie is not better, so the first of equal values stays: "abc" then "ABC" keeps "abc"
        // when case is ignored.
        int c = CompareValues(v, cur, ctx.CaseSensitive);
        better = kind_ == TAggregate::Min ? c < 0 : c > 0;
      }
      if (better) {
        state_->Has = true;
        // The text is copied because v may only view the record, while the extreme must outlast
        // the row.
        state_->ExtremeIsText = v.Kind == TValKind::Text;
        if (state_->ExtremeIsText)
          state_->Texts().ExtremeText = std::string(v.Text);
        else
          state_->ExtremeNumber = v.Number;
      }
      break;
    }
    case TAggregate::Avg:
      // Nulls enter neither the total nor the divisor: 4, null, 8 average to 12 / 2 = 6.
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
      // The old count is tested, so a comma goes before each value but the first. An empty text
      // counts as a value: "a" and "" give "a,".
      if (state_->Values++) state_->Texts().TextValue += ',';
      state_->Texts().TextValue += ToText(v, tmp);
      break;
    case TAggregate::CountAll:
      break;
  }
}

// Reads only the gathered state, never the context, and changes nothing, so it can be called
// between rows. With no values Sum and the counts give 0, while the others give null.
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

// Merges the group's result with the value already in the destination, without touching the state.
// A null destination simply takes the group's result.
void TAggregateNode::Combine(const TValue& dest, TValue& out, bool caseSensitive) const {
  TEvalContext none;
  TValue group;
  Eval(none, group);
  // The text is copied because group ends with this call and out must not view it.
  auto copy = [&out](const TValue& v) {
    if (v.Kind == TValKind::Text)
      out.SetOwn(std::string(v.Text));
    else if (v.Kind == TValKind::Number)
      out.SetNumber(v.Number);
    else
      out.SetNull(v.TextTyped);
  };
  // An average replaces the old one: dest carries no row count by which the two could be weighted.
  if (dest.Kind == TValKind::Null || kind_ == TAggregate::Avg) return copy(group);
  std::string t1, t2;
  switch (kind_) {
    case TAggregate::Sum:
      // One text side is enough to join instead of add, destination first: "ab" and 3 give "ab3".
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
      // "a,b" and "c" give "a,b,c"; an empty destination text gets no leading comma. A List group
      // is text or null, so its Text can be used directly here.
      std::string d(ToText(dest, t1));
      return out.SetOwn(d.empty() ? std::string(group.Text) : d + "," + std::string(group.Text));
    }
    case TAggregate::Min:
    case TAggregate::Max: {
      if (group.Kind == TValKind::Null) return copy(dest);
      // On a tie the destination keeps its own value.
      int c = CompareValues(group, dest, caseSensitive);
      return copy((kind_ == TAggregate::Min ? c < 0 : c > 0) ? group : dest);
    }
    case TAggregate::Avg:
      break;
  }
}

}  // namespace Parsers
