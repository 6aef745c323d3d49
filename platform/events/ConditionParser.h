// Parsing condition texts back into conditions.
//
//   cond   := term { or term }
//   term   := factor { and factor }
//   factor := not factor | "(" cond ")" | pred
//   pred   := expr ( cmp expr | [not] in list | [not] between expr and expr
//             | [not] like expr [escape 'c'] | starting [with] expr | containing expr
//             | is [not] null )
//   A like with an escape character is the form STARTING ('text*') and CONTAINING ('*text*')
//   take when their value holds wildcards; it parses back into those.
//   list   := "(" items ")" | "[" items "]"
//   expr   := arithmetic (+ - * / ||) over fields (dotted, or double-quoted on the left of a
//             predicate), numbers, texts in single or double quotes, null, true, false, and the
//             functions upper(expr), lower(expr)
//   cmp    := = <> != < > <= >=
// Keywords in any case. A "," followed at once by digits outside a list is a decimal comma.
#pragma once

#include <string>
#include <vector>

#include "platform/events/DocCondition.h"

namespace Uconditions {

//! Parses the filter or text form of a condition; raises EConditionError naming the problem and
//! quoting the text.
Ref<IDocCondition> ParseCondition(const std::string& text);

//! Parses the SQL form: "alias.Column" names bind a field to a table alias, and each "?" takes
//! the next of `params` (an interface value becomes a query-parameter operand).
Ref<IDocCondition> ParseSQLCondition(const std::string& text,
                                     const std::vector<Variant>& params = {});

//! Parses an arithmetic expression over fields and values.
Ref<IConditionOperand> ParseExpression(const std::string& text);

}  // namespace Uconditions
