/*
 * Makes condition operands and conditions from plain values and interfaces, and hands texts to the
 * parser. Single operands come straight from TConditionOperand; the real work is in
 * CreateCondition, which checks the code, turns a mixed list of operands and conditions into
 * operands alone and passes that list to TDocCondition. One instance is put into the object
 * registry, where it can be found by name.
 */
#include "platform/events/AdvancedConditionConstructor.h"

#include "platform/core/GlobalVars.h"

Ref<IConditionOperand> TAdvancedConditionConstructor::CreateFieldOperand(const std::string& name) {
  return TConditionOperand::Field(name);
}

Ref<IConditionOperand> TAdvancedConditionConstructor::CreateColumnOperand(
    const std::string& column) {
  return TConditionOperand::Column(column);
}

// The kind of value picks the operand: an interface becomes an object operand, an array a list,
// and anything else, Null and comma-list text included, a plain value. CreateConstOperand makes no
// such choice.
Ref<IConditionOperand> TAdvancedConditionConstructor::CreateValueOperand(const Variant& value) {
  if (value.IsInterface()) return TConditionOperand::Object(value.AsInterface());
  if (value.IsArray()) return TConditionOperand::List(value);
  return TConditionOperand::Value(value);
}

Ref<IConditionOperand> TAdvancedConditionConstructor::CreateParamOperand(
    const Ref<IInterface>& param) {
  return TConditionOperand::Object(param);
}

Ref<IConditionOperand> TAdvancedConditionConstructor::CreateConstOperand(const Variant& value) {
  return TConditionOperand::Value(value);
}

Ref<IDocCondition> TAdvancedConditionConstructor::CreateCondition(
    int code, const std::vector<Ref<IInterface>>& operands) {
  // The code is checked before the operands because their error messages look up its operation
  // name.
  if (!Uconditions::IsOperationCode(code))
    throw EConditionError("TAdvancedConditionConstructor",
                          "Неизвестный код операции условия: " + std::to_string(code),
                          "CreateCondition");
  std::vector<Ref<IConditionOperand>> items;
  items.reserve(operands.size());
  for (size_t i = 0; i < operands.size(); ++i) {
    const auto& item = operands[i];
    // The operand's place is named only in an error: conditions are built by the thousand.
    auto fail = [&](const char* what) {
      throw EConditionError("TAdvancedConditionConstructor",
                            "Операция \"" + Uconditions::OperationName(code) + "\": операнд " +
                                std::to_string(i + 1) + what,
                            "CreateCondition");
    };
    // A nil item stops here, before the casts take its raw pointer. Places count from 1, so a nil
    // second item is reported as operand 2.
    if (!item) fail(" не задан");
    // The operands and conditions this constructor makes are known by their class first: asking
    // an operand for the condition interface walks its whole class tree and fails, for each of
    // the thousands of operands a long condition holds.
    if (auto* operand = detail::CastTo<TConditionOperand>(item.get())) {
      items.push_back(Ref<IConditionOperand>(operand));
    } else if (auto* own = detail::CastTo<TDocCondition>(item.get())) {
      // A condition is wrapped in a group operand, so TDocCondition gets a list of one element
      // type even when conditions are nested.
      items.push_back(TConditionOperand::Group(Ref<IDocCondition>(own)));
    } else if (auto condition = Supports<IDocCondition>(item)) {
      items.push_back(TConditionOperand::Group(condition));
    } else if (auto operand = Supports<IConditionOperand>(item)) {
      items.push_back(operand);
    } else {
      fail(" не является ни операндом, ни условием");
    }
  }
  // The number of operands is not compared with the code here; the list goes on as collected.
  return TDocCondition::Create(code, std::move(items));
}

Ref<IDocCondition> TAdvancedConditionConstructor::ParseCondition(const std::string& text) {
  return Uconditions::ParseCondition(text);
}

Ref<IConditionOperand> TAdvancedConditionConstructor::ParseExpression(const std::string& text) {
  return Uconditions::ParseExpression(text);
}

Ref<IAdvancedConditionConstructor> Uconditions::RegisterConditionConstructor() {
  Ref<IAdvancedConditionConstructor> constructor = MakeRef<TAdvancedConditionConstructor>();
  Uglobalvars::ObjectFactory()->Registrator()->RegisterObject(ConditionConstructorName, constructor,
                                                              1);
  return constructor;
}
