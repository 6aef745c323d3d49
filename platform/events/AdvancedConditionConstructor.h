// The condition constructor, registered in the object registry as the shared named object
// "DocumentConditions.ConditionConstructor".
#pragma once

#include <string>
#include <vector>

#include "platform/events/ConditionParser.h"
#include "platform/events/DocCondition.h"

//! Builds operands and conditions and parses condition texts.
class IAdvancedConditionConstructor : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{45AFD154-22B0-42C7-81B3-0E72D0B6989C}");
  //! An operand naming a layer field (dotted names allowed).
  virtual Ref<IConditionOperand> CreateFieldOperand(const std::string& name) = 0;
  //! A field operand whose column text is given ("A", "A || B").
  virtual Ref<IConditionOperand> CreateColumnOperand(const std::string& column) = 0;
  //! A value operand (integer, float, text, date, Null; a comma-list text for IN); an array
  //! gives a list operand, an interface a query-parameter operand.
  virtual Ref<IConditionOperand> CreateValueOperand(const Variant& value) = 0;
  //! An operand holding a query-parameter object, bound as a parameter in SQL.
  virtual Ref<IConditionOperand> CreateParamOperand(const Ref<IInterface>& param) = 0;
  //! A constant operand written by code (bound like any value in SQL).
  virtual Ref<IConditionOperand> CreateConstOperand(const Variant& value) = 0;
  //! A condition from an operation code and its operands: IConditionOperand objects for codes
  //! 0-12, IDocCondition objects for 13-15. Raises EConditionError naming the problem.
  virtual Ref<IDocCondition> CreateCondition(int code,
                                             const std::vector<Ref<IInterface>>& operands) = 0;
  //! Parses a condition text (filter or text form).
  virtual Ref<IDocCondition> ParseCondition(const std::string& text) = 0;
  //! Parses an arithmetic expression into an operand.
  virtual Ref<IConditionOperand> ParseExpression(const std::string& text) = 0;
};

//! The condition constructor.
class TAdvancedConditionConstructor : public TInterfacedObject,
                                      public IAdvancedConditionConstructor {
 public:
  Ref<IConditionOperand> CreateFieldOperand(const std::string& name) override;
  Ref<IConditionOperand> CreateColumnOperand(const std::string& column) override;
  Ref<IConditionOperand> CreateValueOperand(const Variant& value) override;
  Ref<IConditionOperand> CreateParamOperand(const Ref<IInterface>& param) override;
  Ref<IConditionOperand> CreateConstOperand(const Variant& value) override;
  Ref<IDocCondition> CreateCondition(int code,
                                     const std::vector<Ref<IInterface>>& operands) override;
  Ref<IDocCondition> ParseCondition(const std::string& text) override;
  Ref<IConditionOperand> ParseExpression(const std::string& text) override;
};

namespace Uconditions {
//! The registered name of the constructor.
inline constexpr const char* ConditionConstructorName = "DocumentConditions.ConditionConstructor";
//! Registers one constructor in the root registry as the shared named object of that name
//! (owned by the registry); answers it.
Ref<IAdvancedConditionConstructor> RegisterConditionConstructor();
}  // namespace Uconditions
