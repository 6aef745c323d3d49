// Call conditions of controller callers: a small language of comparisons joined by "и", "или",
// "иили" and "не", compiled into a flat list of operations and evaluated against a call's
// parameters. A text with a leading "=" is an expression whose value is its last operation's.
//
// Operator codes: 0 the right value (implicit), 1 "=", 2 "<>", 3 ">", 4 "<", 5 ">=", 6 "<=",
// 7 "<<" (one text holds the other), 8 the truth of the right value (implicit), 9 "и",
// 10 "не", 11 "или", 12 "иили". Chains of operators run strictly from left to right: each
// operator's left operand is everything before it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"
#include "platform/events/ControllerCaller.h"
#include "platform/events/ControllerNames.h"

//! One lexeme of a condition text. The lexemes of one nesting level form a doubly linked list:
//! a lexeme owns the next one and its group's children; `Prev` is the neighbour that owns it.
class TControllerCallerLexeme {
 public:
  //! Kinds of lexemes.
  enum TKind { lkOperand = 0, lkOperator = 1, lkGroup = 2 };
  //! Value kinds of operands.
  enum TValueKind { vkString = 0, vkInteger = 1, vkFloat = 2, vkReference = 3, vkNull = 5 };

  TControllerCallerLexeme(int kind, int depth) : Kind(kind), Depth(depth) {}
  //! Destroys the children's list first, then the rest of the list (without deep recursion).
  ~TControllerCallerLexeme();
  TControllerCallerLexeme(const TControllerCallerLexeme&) = delete;
  TControllerCallerLexeme& operator=(const TControllerCallerLexeme&) = delete;

  int Kind = lkOperand;
  //! Nesting level of the list that holds the lexeme (0 at the top).
  int Depth = 0;
  //! Operator code of an operator lexeme.
  uint8_t OperatorCode = 0;
  //! Literal value, reference text, or the inner text of a group.
  Variant Value;
  uint8_t ValueKind = vkString;
  //! For a group: the operation that yields its value once built (-1 before).
  int OperationIndex = -1;
  std::unique_ptr<TControllerCallerLexeme> Children;
  std::unique_ptr<TControllerCallerLexeme> Next;
  TControllerCallerLexeme* Prev = nullptr;
};

//! The compiler and evaluator of call conditions, registered once as
//! "Платформа.Системные.СкомпилироватьУсловиеВызова". Perform does not compile: it makes the
//! condition whose handle it is given ("Объект") always hold.
class TCompileControllerCondition : public TBaseObject,
                                    public virtual IController,
                                    public virtual IConditionCompiler {
 public:
  QUILLON_CLASS(TCompileControllerCondition, TBaseObject)
  static constexpr const char* RegisteredName = Ucontrollernames::kCompileCallCondition;

  //! Deepest nesting of parentheses a text may have.
  static constexpr int kMaxDepth = 200;

  //! Fills `condition` from `text`. A failure is shown as a warning and raised again.
  bool Compile(const std::string& text, TControllerCallerCondition& condition) override;
  //! Runs the operations; a failing operation is shown as a warning and the answer is false.
  bool Evaluate(TAbstractControllerCaller& caller, const Ref<IParamValues>& params,
                TControllerCallerCondition& condition) override;
  //! "Объект": handle (object-handle table) of a condition object, whose count becomes 0.
  void Perform(const Ref<IParamValues>& params) override;
};
