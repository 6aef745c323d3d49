#include "platform/events/AdvancedConditionConstructor.h"

#include "platform/core/GlobalVars.h"

Ref<IConditionOperand> TAdvancedConditionConstructor::CreateFieldOperand(const std::string& name) {
  return TConditionOperand::Field(name);
}

Ref<IConditionOperand> TAdvancedConditionConstructor::CreateColumnOperand(
    const std::string& column) {
  return TConditionOperand::Column(column);
}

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
  if (!Uconditions::IsOperationCode(code))
    throw EConditionError("TAdvancedConditionConstructor",
                          "Неизвестный код операции условия: " + std::to_string(code),
                          "CreateCondition");
  std::vector<Ref<IConditionOperand>> items;
  for (size_t i = 0; i < operands.size(); ++i) {
    const auto& item = operands[i];
    const std::string where =
        "Операция \"" + Uconditions::OperationName(code) + "\": операнд " + std::to_string(i + 1);
    if (!item)
      throw EConditionError("TAdvancedConditionConstructor", where + " не задан",
                            "CreateCondition");
    if (auto condition = Supports<IDocCondition>(item)) {
      items.push_back(TConditionOperand::Group(condition));
    } else if (auto operand = Supports<IConditionOperand>(item)) {
      items.push_back(operand);
    } else {
      throw EConditionError("TAdvancedConditionConstructor",
                            where + " не является ни операндом, ни условием", "CreateCondition");
    }
  }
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
