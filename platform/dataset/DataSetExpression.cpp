// Expressions compiled against a data set's columns: filters and record expressions.
#include "platform/dataset/DataSetExpression.h"

#include "platform/dataset/ExprValues.h"
#include "platform/dataset/StaticSet.h"

namespace Parsers {

TCompiledFilter::TCompiledFilter(const TStaticSet& set, const std::string& text) : text_(text) {
  TNameResolver resolver = [&](const std::string& name, int) -> TNodePtr {
    // A null answer is no error here: it leaves the name a bare word for the parser to judge by
    // the options below.
    if (const TSector* s = set.Relation().FindSector(name)) return MakeColumnNode(s);
    return nullptr;
  };
  TParseOptions options;
  // In a filter, a name that is no column but is compared with one becomes text: City = abc
  // compares City with "abc".
  options.BareWordsAsText = true;
  root_ = ParseExpression(text, resolver, options);
}

}  // namespace Parsers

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

// Defined here because the header only forward-declares TExprNode, and unique_ptr needs the
// complete type to delete root_.
TDataSetExpression::~TDataSetExpression() = default;

Variant TDataSetExpression::Evaluate(TRecordBuffer rec, bool caseSensitive) const {
  Parsers::TEvalContext ctx;
  ctx.Record = rec;
  ctx.CaseSensitive = caseSensitive;
  ctx.Source = &text_;
  Parsers::TValue v;
  // The value may be a view into the record buffer, so rec must stay valid until ToVariant has
  // read it.
  root_->Eval(ctx, v);
  return Parsers::ToVariant(v);
}

bool TDataSetExpression::Matches(TRecordBuffer rec, bool caseSensitive) const {
  Parsers::TEvalContext ctx;
  ctx.Record = rec;
  ctx.CaseSensitive = caseSensitive;
  ctx.Source = &text_;
  // A null result counts as false, so such a record does not match.
  return root_->Truth(ctx);
}
