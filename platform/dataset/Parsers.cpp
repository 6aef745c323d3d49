// Expression lists (identifiers resolved by callbacks) and their bindings to record columns.
#include "platform/dataset/Parsers.h"

#include "platform/dataset/ExprNodes.h"

namespace Parsers {

// Defined here, where TExprNode is complete: the header only declares it, and destroying root_
// needs the full type.
TExpressionList::TExpressionList() = default;
TExpressionList::~TExpressionList() = default;

std::unique_ptr<TExpressionList> CreateExpressionList(const std::string& text,
                                                      const TIdentifierCallback& identifiers) {
  auto list = std::make_unique<TExpressionList>();
  list->text_ = text;
  TExpressionList* l = list.get();
  // Nodes are given an index, not a pointer, because identifiers_ may move its elements as it
  // grows. In "a + A" the second name matches the first without case, so both nodes get index 0
  // and the callback runs once.
  TNameResolver resolver = [&](const std::string& name, int) -> TNodePtr {
    auto& ids = l->identifiers_;
    for (size_t i = 0; i < ids.size(); ++i)
      if (Datatext::CompareFolded(ids[i].Name, name) == 0)
        return std::make_unique<TIdentNode>(i, ids[i].Kind);
    TExprIdentifier r;
    r.Name = name;
    // Runs before the record is stored, so a callback that raises adds nothing; with no callback
    // the name is accepted as ekNumber.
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

TBoundExpression::TBoundExpression(const TExpressionList& list, std::vector<const TSector*> columns)
    : text_(list.Text()), columns_(std::move(columns)) {
  const auto& ids = list.Identifiers();
  // Once this passes, columns_[i] in the resolver below is in range and not null for each
  // identifier.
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
  // Pure + - * / arithmetic over numbers can become a step program here; anything else keeps its
  // nodes, and Calc and CalcNumber call root_ the same way.
  root_ = NumberProgramOf(ParseExpression(text_, resolver, options));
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

// With no callback to reject them, names need not exist anywhere; a syntax error still raises. The
// names are copied out because the list ends with this call.
std::vector<std::string> ExpressionIdentifiers(const std::string& text) {
  auto list = CreateExpressionList(text, nullptr);
  std::vector<std::string> names;
  for (const auto& id : list->Identifiers()) names.push_back(id.Name);
  return names;
}

}  // namespace Parsers
