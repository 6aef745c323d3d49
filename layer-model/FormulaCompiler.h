// The formula language of computed layers: a field's formula is one expression of the engine
// (Parsers) whose calls of the formula functions (ВзятьИз, ВзятьИзСФильтром, ВзятьИзСингл,
// ПозиционныйКод, Сложить, Вычесть, Умножить, Разделить, Процент) become operation rows of the
// solver and an engine expression. docs/formulas.md describes the forms and their rows.
#pragma once

#include <optional>
#include <string>
#include <vector>

//! One operation row a formula yields (the columns of the solve operations).
struct TFormulaOperation {
  int OperationType =
      0;  //!< 1 keyed fetch, 2 divisor check, 3 single-line fetch, 4 positional code
  std::string FieldName;
  std::string SourceLayerName;
  std::string SourceFieldName;
  std::string Keys;
  int InsertFlag = 0;
  std::string Operand1;
  std::string Operand2;
  std::string FieldsMapping;
  int Position = 0;
  std::string CheckZeroFieldName;
  std::string Operand3;           //!< carried through grouping
  std::optional<int> GroupLevel;  //!< given by ordering

  bool operator==(const TFormulaOperation&) const = default;
};

//! What one formula compiles to.
struct TFormulaCompilation {
  //! The engine expression that computes the field; empty when the operations fill it.
  std::string Result;
  //! The operations of the field, in the order of the calls.
  std::vector<TFormulaOperation> Operations;
};

//! Compiles the formula of FieldName. An empty formula compiles to nothing; a formula that is
//! one quoted text (apostrophes or double quotes, the quote not inside) is that constant. A
//! syntax error, an unknown function, a wrong argument count or kind raises EBaseException
//! "Ошибка в выражении для вычисления поля <FieldName>: <message with position and token>".
TFormulaCompilation CompileFormula(const std::string& formula, const std::string& fieldName);

//! When the first and last characters of Text are both Quote: Inner := Text without them and
//! the answer is whether Inner holds no Quote. Otherwise false and Inner unchanged.
bool UnquoteLiteral(const std::string& text, char quote, std::string& inner);
