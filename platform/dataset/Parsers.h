// The one expression engine of the system: filters of data sets, merge items, control rules,
// linked-field expressions and formulas are compiled and evaluated here.
//
// Language: numbers ("." or "," as decimal separator), texts in double or single quotes (a
// doubled quote stands for one), null, true/false, names (Latin, Cyrillic, "_", "$", dotted),
// unary + -, * / div mod : ^, + - (text concatenation), & |, comparisons, is [not] null,
// [not] like [escape 'c'], [not] in (list or reversed containment), [not] between, not, and, or,
// c ? a : b, and the functions Upper, Lower, Switch. A value that does not convert where a
// number is needed raises EExpressionError naming the expression and the position.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Exceptions.h"

class TSector;
struct TRecord;

namespace Parsers {

//! A text that is not an expression of the language, or a name that cannot be resolved. The
//! message names the position (1-based character) and the token.
class EExpressionError : public EBaseException {
 public:
  EExpressionError(const std::string& message, int position = 0, std::string token = {})
      : EBaseException(message), position_(position), token_(std::move(token)) {}
  //! 1-based character position of the offending token (0 when not positional).
  int Position() const { return position_; }
  //! The offending token (or name).
  const std::string& Token() const { return token_; }
  QUILLON_EXCEPTION_CLASS_NAME(EExpressionError)

 private:
  int position_;
  std::string token_;
};

//! Operand and result kinds.
enum TExprKind : int {
  ekNumber = 0,    //!< a number
  ekString = 1,    //!< a text
  ekBoolean = 2,   //!< a truth value (0/1)
  ekNullTest = 3,  //!< asked for `is null`: the callback answers Number 1 for null, else 0
  ekNull = 4,      //!< result: no value
  ekAny = 5,       //!< declared only: the kind is the value's own; the value callback answers it
                   //!< by setting R.Kind to ekNumber or ekString (anything else reads as null)
};

//! Value record of one identifier of an expression list.
struct TExprIdentifier {
  std::string Name;          //!< the identifier as first written
  int Kind = ekNumber;       //!< declared operand kind; during evaluation, the kind asked
  void* UserData = nullptr;  //!< the resolving callback's own data
  intptr_t Tag = 0;          //!< more room for the callback
  bool IsNull = false;       //!< set by the value callback: the value is null
  double Number = 0;         //!< number value (kinds 0, 2, 3)
  std::string Text;          //!< text value (kind 1)
};

//! Result of an evaluation.
struct TExprResult {
  int Kind = ekNull;  //!< ekNumber, ekString, or ekNull for no value
  double Number = 0;
  std::string Text;
};

//! Called once per distinct identifier (names compared without case) while compiling; stores
//! its data in R and declares R.Kind, or raises to reject the name.
using TIdentifierCallback = std::function<void(TExprIdentifier& r, const std::string& name)>;
//! Called whenever an identifier's value is needed; R.Kind is the kind asked.
using TValueCallback = std::function<void(TExprIdentifier& r)>;

class TExprNode;

//! A compiled expression with its identifiers.
class TExpressionList {
 public:
  TExpressionList();
  ~TExpressionList();
  TExpressionList(const TExpressionList&) = delete;
  TExpressionList& operator=(const TExpressionList&) = delete;
  //! The source text.
  const std::string& Text() const { return text_; }
  //! Every identifier, in order of first appearance.
  std::vector<TExprIdentifier>& Identifiers() { return identifiers_; }
  const std::vector<TExprIdentifier>& Identifiers() const { return identifiers_; }

 private:
  friend std::unique_ptr<TExpressionList> CreateExpressionList(const std::string&,
                                                               const TIdentifierCallback&);
  friend TExprResult CalcExpressionList(TExpressionList&, const TValueCallback&);
  std::string text_;
  std::vector<TExprIdentifier> identifiers_;
  std::unique_ptr<TExprNode> root_;
};

//! Compiles a text; raises EExpressionError on a syntax error.
std::unique_ptr<TExpressionList> CreateExpressionList(const std::string& text,
                                                      const TIdentifierCallback& identifiers);
//! Evaluates a compiled list.
TExprResult CalcExpressionList(TExpressionList& list, const TValueCallback& values);

//! An expression list compiled again with each identifier bound to a column of a record layout:
//! an evaluation reads the columns of the record it is given directly, with no value callback.
//! A bound identifier reads as an identifier of any kind (ekAny) whose callback answers from the
//! column: a text column (short or long string) gives its text, a null as ""; any other column
//! its number as TSector::GetBufFloat reads it, a null as 0; `is null` asks the column. The
//! columns must outlive every evaluation: the caller checks they are still its fields' before
//! each one.
class TBoundExpression {
 public:
  //! Binds `list`'s identifiers, in order, to `columns` (one per identifier, none null); raises
  //! EExpressionError when the counts differ.
  TBoundExpression(const TExpressionList& list, std::vector<const TSector*> columns);
  ~TBoundExpression();
  TBoundExpression(const TBoundExpression&) = delete;
  TBoundExpression& operator=(const TBoundExpression&) = delete;
  //! The columns, in identifier order.
  const std::vector<const TSector*>& Columns() const { return columns_; }
  //! The value over a record (nullptr: every column reads as null).
  TExprResult Calc(TRecord* record) const;
  //! Whether every evaluation gives a number (arithmetic of + - * / div mod over number columns
  //! and number literals): CalcNumber then gives it without building a result.
  bool NumberOnly() const;
  //! The number Calc would give; only when NumberOnly.
  double CalcNumber(TRecord* record) const;

 private:
  std::string text_;
  std::vector<const TSector*> columns_;
  std::unique_ptr<TExprNode> root_;
};

//! Every identifier a text names (names compared without case), for dependency scans.
std::vector<std::string> ExpressionIdentifiers(const std::string& text);

}  // namespace Parsers
