// Document conditions: trees of operation codes over field, value, list, expression, condition
// and query-parameter operands. One tree renders three ways: the filter text of the in-memory
// data set, SQL with bound parameters for either server kind, and the plain text form (filter
// form without table aliases, SQL form with literals once an alias is bound).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/core/Interface.h"
#include "platform/core/Variant.h"

//! Operation codes of conditions.
enum TConditionOperation : int {
  coNotEqual = 0,
  coEqual = 1,
  coGreater = 2,
  coGreaterOrEqual = 3,
  coLess = 4,
  coLessOrEqual = 5,
  coIn = 6,
  coLike = 7,
  coBetween = 8,
  coStarting = 9,
  coContaining = 10,
  coIsNull = 11,
  coIsNotNull = 12,
  coOr = 13,
  coAnd = 14,
  coNot = 15,
};

//! Kinds of operands.
enum TConditionOperandKind : int {
  okField = 1,       //!< a layer field (optionally bound to a table alias and a column)
  okValue = 2,       //!< a single value
  okListValue = 3,   //!< a list of values (the right side of IN)
  okExpression = 4,  //!< arithmetic over operands
  okCondition = 5,   //!< a sub-condition (a group)
  okObject = 6,      //!< a value holding an object (a query parameter)
};

//! Server kinds that SQL is rendered for.
enum TSQLServerKind : int {
  skInterBase = 0,  //!< Firebird / InterBase family
  skOracle = 1,     //!< Oracle-like dialect
};

//! SQL text with "?" placeholders and the values to bind to them, in order.
struct TSQLCondition {
  //! Statement fragment; every value is a "?" placeholder.
  std::string Text;
  //! One entry per placeholder: a value, or an interface value holding a query parameter.
  std::vector<Variant> Params;
};

//! A condition failure (bad operation code, operand of the wrong kind, unsafe identifier, text
//! that does not parse).
class EConditionError : public EBaseException {
 public:
  using EBaseException::EBaseException;
  QUILLON_EXCEPTION_CLASS_NAME(EConditionError)
};

class IDocCondition;

//! One operand of a condition or of an expression.
class IConditionOperand : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{53926AA5-4778-4FAA-BFD9-6820952E38CC}");
  //! The operand kind (TConditionOperandKind).
  virtual int Get_Kind() = 0;
  //! Field name of a field operand (dotted names allowed); empty for other kinds.
  virtual std::string Get_FieldName() = 0;
  //! Renames a field operand.
  virtual void Set_FieldName(const std::string& name) = 0;
  //! Table alias of a field operand; empty renders the filter form.
  virtual std::string Get_TableAlias() = 0;
  //! Binds a field operand to a table alias.
  virtual void Set_TableAlias(const std::string& alias) = 0;
  //! Column of a field operand: the rewritten column, else the field name.
  virtual std::string Get_ColumnName() = 0;
  //! Rewrites the column a field operand renders in SQL.
  virtual void Set_ColumnName(const std::string& column) = 0;
  //! Value of a value operand; the query-parameter object (as an interface) of an object operand;
  //! an array of the items of a list operand.
  virtual Variant Get_Value() = 0;
  //! Replaces the value of a value, list or object operand.
  virtual void Set_Value(const Variant& value) = 0;
  //! The sub-condition of a group operand; nil for other kinds.
  virtual Ref<IDocCondition> Get_Condition() = 0;
  //! Operator of an expression operand ("+", "-", "*", "/", "||"; "-" with one operand negates;
  //! the functions "upper" and "lower" take one operand).
  virtual std::string Get_Operator() = 0;
  //! Number of operands of an expression operand (0 for other kinds).
  virtual int Get_OperandCount() = 0;
  //! Operand of an expression by 1-based index.
  virtual Ref<IConditionOperand> Get_Operand(int index) = 0;
};

//! A document condition.
class IDocCondition : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{90ADF19B-2306-4B51-8275-8C6B58E13E76}");
  //! The operation code (TConditionOperation).
  virtual int Get_OperationCode() = 0;
  //! The text form: the filter form while no field operand is bound to a table alias, the SQL
  //! form with literals (InterBase family) once one is.
  virtual std::string Get_Text() = 0;
  //! Number of operands (sub-conditions count as group operands).
  virtual int Get_OperandCount() = 0;
  //! Operand by 1-based index.
  virtual Ref<IConditionOperand> Get_Operand(int index) = 0;
  //! Kind of the operand at a 1-based index.
  virtual int Get_OperandKind(int index) = 0;
  //! Whether the operand at a 1-based index is a sub-condition.
  virtual bool OperandIsGroup(int index) = 0;
  //! Filter text for the in-memory data set: field names, texts in single quotes.
  virtual std::string GetFilterText() = 0;
  //! SQL for a server kind with every value as a bound parameter.
  virtual TSQLCondition GetSQL(TSQLServerKind server) = 0;
};

namespace Uconditions {

//! Name of an operation code as written in texts ("<>", "in", "is null", ...); raises for an
//! unknown code.
std::string OperationName(int code);

//! Whether a code is one of the operation codes.
bool IsOperationCode(int code);

//! Walks every operand of a condition depth first in operand order: sub-conditions and
//! expressions are entered after the operand that holds them is visited.
void WalkOperands(const Ref<IDocCondition>& condition,
                  const std::function<void(const Ref<IConditionOperand>&)>& visit);

//! Binds every field operand of a condition to a table alias (a rewrite in place).
void SetTableAlias(const Ref<IDocCondition>& condition, const std::string& alias);

//! Whether two conditions have the same structure, operands and values.
bool SameCondition(const Ref<IDocCondition>& a, const Ref<IDocCondition>& b);

//! Whether a condition holds for no row whatever the rows hold: an equality of two different
//! whole numbers ("1 = 2", the restriction of the details of a record not stored yet), an "and"
//! with such a part, an "or" of only such parts. Any other condition answers false.
bool NeverHolds(const Ref<IDocCondition>& condition);

//! Whether a text is a field name the filter form can carry unquoted (letters, digits, "_",
//! "$" and inner dots; Latin and Cyrillic letters; not starting with a digit or a dot; not a word
//! of the condition or filter language).
bool IsFilterFieldName(const std::string& name);

//! Whether a text is a SQL identifier of ours: ASCII letter or "_" then letters, digits, "_",
//! "$"; at most 31 bytes.
bool IsSqlIdentifier(const std::string& name);

}  // namespace Uconditions

//! An operand. Created by the condition constructor and the parser.
class TConditionOperand : public TInterfacedObject, public IConditionOperand {
 public:
  //! A field operand.
  static Ref<TConditionOperand> Field(const std::string& name);
  //! A field operand whose column is given (rendered as given, validated).
  static Ref<TConditionOperand> Column(const std::string& column);
  //! A value operand; an Empty value reads as Null.
  static Ref<TConditionOperand> Value(const Variant& value);
  //! A list operand; an array gives its items, a text is read as a comma list (quoted items
  //! are texts, unquoted integers in canonical form are integers), any other value one item.
  static Ref<TConditionOperand> List(const Variant& items);
  //! An operand holding a query-parameter object; raises for nil.
  static Ref<TConditionOperand> Object(const Ref<IInterface>& object);
  //! An expression over operands ("-" with one operand negates; "upper", "lower" take one).
  static Ref<TConditionOperand> Expression(const std::string& op,
                                           std::vector<Ref<IConditionOperand>> operands);
  //! A group operand around a sub-condition.
  static Ref<TConditionOperand> Group(const Ref<IDocCondition>& condition);

  int Get_Kind() override { return kind_; }
  std::string Get_FieldName() override { return name_; }
  void Set_FieldName(const std::string& name) override;
  std::string Get_TableAlias() override { return alias_; }
  void Set_TableAlias(const std::string& alias) override;
  std::string Get_ColumnName() override { return column_.empty() ? name_ : column_; }
  void Set_ColumnName(const std::string& column) override;
  Variant Get_Value() override;
  void Set_Value(const Variant& value) override;
  Ref<IDocCondition> Get_Condition() override { return condition_; }
  std::string Get_Operator() override { return op_; }
  int Get_OperandCount() override { return static_cast<int>(operands_.size()); }
  Ref<IConditionOperand> Get_Operand(int index) override;

  //! Items of a list operand.
  const std::vector<Variant>& Items() const { return items_; }
  //! Whether the column was given (column operand, or rewritten).
  bool HasColumn() const { return !column_.empty(); }

 private:
  explicit TConditionOperand(int kind) : kind_(kind) {}
  void RequireKind(int kind, const char* method) const;

  int kind_;
  std::string name_, alias_, column_;
  Variant value_;
  std::vector<Variant> items_;
  std::string op_;
  std::vector<Ref<IConditionOperand>> operands_;
  Ref<IDocCondition> condition_;
};

//! A condition: an operation code over operands (codes 0-12) or sub-conditions (13-15).
class TDocCondition : public TInterfacedObject, public IDocCondition {
 public:
  //! Checks the operands against the code and builds the condition; raises EConditionError
  //! naming the problem (unknown code, wrong count, operand of the wrong kind).
  static Ref<TDocCondition> Create(int code, std::vector<Ref<IConditionOperand>> operands);

  int Get_OperationCode() override { return code_; }
  std::string Get_Text() override;
  int Get_OperandCount() override { return static_cast<int>(operands_.size()); }
  Ref<IConditionOperand> Get_Operand(int index) override;
  int Get_OperandKind(int index) override { return Get_Operand(index)->Get_Kind(); }
  bool OperandIsGroup(int index) override { return Get_OperandKind(index) == okCondition; }
  std::string GetFilterText() override;
  TSQLCondition GetSQL(TSQLServerKind server) override;

 private:
  TDocCondition(int code, std::vector<Ref<IConditionOperand>> operands)
      : code_(code), operands_(std::move(operands)) {}
  int code_;
  std::vector<Ref<IConditionOperand>> operands_;
};
