// Regular expressions with search semantics (a match anywhere in the subject), PCRE2 with UTF
// and Unicode properties. Compiled patterns are cached per expression text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Exceptions.h"

//! An expression that does not compile; the message carries the engine's reason.
class ERegExpr : public EBaseException {
 public:
  using EBaseException::EBaseException;
  QUILLON_EXCEPTION_CLASS_NAME(ERegExpr)
};

//! A regular expression.
class TRegExpr {
 public:
  TRegExpr() = default;
  //! An expression over `expression` (compiled on first use).
  explicit TRegExpr(std::string expression) : expression_(std::move(expression)) {}

  //! The expression text.
  const std::string& Expression() const { return expression_; }
  //! Replaces the expression text.
  void SetExpression(const std::string& expression);
  //! Compiles the expression now; raises ERegExpr with the engine's message when it does not.
  void Compile();
  //! Searches `subject` from its start; answers whether the expression matches anywhere.
  bool Exec(const std::string& subject);
  //! Searches on from the end of the last match.
  bool ExecNext();
  //! Text of group `index` of the last match (0 = the whole match); "" when it did not take
  //! part.
  std::string Match(int index = 0) const;
  //! 1-based character position of group `index` of the last match; 0 when none.
  int MatchPos(int index = 0) const;
  //! Length in characters of group `index` of the last match.
  int MatchLen(int index = 0) const;
  //! Number of capture groups of the last match (group 0 excluded).
  int SubExprMatchCount() const;

  //! One-shot search: whether `expression` matches anywhere in `subject`.
  static bool ExecRegExpr(const std::string& expression, const std::string& subject);

  //! A compiled pattern (shared through the cache).
  struct Compiled;

 private:
  bool Search(size_t offset);
  std::string expression_;
  std::shared_ptr<const Compiled> compiled_;
  std::string subject_;
  std::vector<std::pair<size_t, size_t>> groups_;  // byte offsets; npos = unset
};
