// SQL scripts of data sets: "[PumpData] {…}" sections, @/~ macros and "[$name …]" blocks, turned
// into statements with positional parameters. Values are always bound; only fragments set as SQL
// and identifiers that pass the identifier pattern are spliced into the text.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/core/Variant.h"

//! How a script parameter goes into a statement.
enum class TSqlParamKind {
  Value,        //!< a bound parameter (a list value becomes one bound item per element)
  SqlFragment,  //!< SQL text written by the system itself, spliced as it is
  Identifier,   //!< a table, column or generator name, checked and spliced
};

//! One script parameter.
struct TSqlParam {
  Variant Value;
  TSqlParamKind Kind = TSqlParamKind::Value;
};

//! Named parameters of a script; names compare without regard to letter case.
class TSqlParams {
 public:
  //! Sets a value parameter (bound, never spliced).
  void SetParam(const std::string& name, const Variant& value);
  //! Sets an SQL fragment (spliced).
  void SetParamSQL(const std::string& name, const std::string& fragment);
  //! Sets an identifier; refused at once when it fails the identifier pattern.
  void SetParamIdent(const std::string& name, const std::string& identifier);
  //! The parameter of a name, or nullptr.
  const TSqlParam* Find(const std::string& name) const;
  //! The value of a name, Empty when absent.
  Variant GetParam(const std::string& name) const;
  bool Contains(const std::string& name) const { return Find(name) != nullptr; }
  void Remove(const std::string& name);
  void Clear() { items_.clear(); }
  bool Empty() const { return items_.empty(); }

 private:
  std::map<std::string, TSqlParam> items_;  // key: name upper-cased
};

//! One section of a script: its name (as written) and its statements.
struct TSqlSection {
  std::string Name;
  std::vector<std::string> Statements;
};

//! A statement ready for the server: text with "?" markers and the values in order.
struct TBoundStatement {
  std::string Text;
  std::vector<Variant> Values;
};

namespace Usqlscript {

//! Splits a script into sections. A text without a section header is one [PumpData] statement.
//! Raises EBaseException for a section whose "{" has no matching "}".
std::vector<TSqlSection> ParseScript(const std::string& script);
//! The statements of a section (name compared without regard to case); empty when absent.
std::vector<std::string> SectionStatements(const std::string& script, const std::string& section);

//! Kinds of script parameters, as resolvers are told them.
enum TSqlMacroKind : int {
  mkAt = 0,     //!< "@Name"
  mkTilde = 1,  //!< "~Name"
  mkBlock = 3,  //!< "[$Name text]"
};

//! Asked for a parameter the set does not hold (with its kind): may fill the parameter and
//! answer true.
using TParamResolver = std::function<bool(const std::string& name, int kind, TSqlParam& param)>;

//! Replaces the macros of one statement: @Name and ~Name become bound parameters (a list value
//! one per element, an unresolved name Null); a literal that is exactly a macro ('@pAlias',
//! "@pUserName") becomes one bound text parameter; identifiers are spliced, and fragments too,
//! their own macros expanded in turn from the same parameters (a fragment that reaches itself
//! again raises);
//! "[$Name text]" keeps its text when the name is resolved and is dropped otherwise. Comments
//! and other literals are sent unchanged.
TBoundStatement Expand(const std::string& statement, const TSqlParams& params,
                       const TParamResolver& resolver = {});

//! Whether a name may go into SQL text unquoted: a Latin letter or "_", then letters, digits,
//! "_" or "$", at most 31 characters.
bool IsValidIdentifier(const std::string& name);
//! Returns the name when valid; otherwise raises EInvalidIdentifier naming it.
const std::string& CheckIdentifier(const std::string& name);

//! Upper-cases ASCII letters (parameter names and keywords).
std::string AsciiUpper(std::string text);

}  // namespace Usqlscript
