// An expression of the engine compiled against the columns of a record layout and evaluated over
// any record buffer of it: linked-field expressions, record matchers, calculated columns.
#pragma once

#include <memory>
#include <string>

#include "platform/core/Variant.h"
#include "platform/dataset/Parsers.h"
#include "platform/dataset/Relation.h"

namespace Parsers {
class TExprNode;
}

//! A compiled expression over the columns of one record layout.
class TDataSetExpression {
 public:
  //! Compiles; a name that is no column raises "Поле "<name>" не найдено" with its position,
  //! unless filterSyntax is on (then it is a text literal where a filter would read it so).
  TDataSetExpression(const TRelation& relation, const std::string& text, bool filterSyntax = false);
  ~TDataSetExpression();
  TDataSetExpression(const TDataSetExpression&) = delete;
  TDataSetExpression& operator=(const TDataSetExpression&) = delete;

  //! The source text.
  const std::string& Text() const { return text_; }
  //! Value over a record: a number as a double, a text as a string, no value as Null.
  Variant Evaluate(TRecordBuffer rec, bool caseSensitive = false) const;
  //! Whether the value over a record is true (non-zero).
  bool Matches(TRecordBuffer rec, bool caseSensitive = false) const;

 private:
  std::string text_;
  std::unique_ptr<Parsers::TExprNode> root_;
};
