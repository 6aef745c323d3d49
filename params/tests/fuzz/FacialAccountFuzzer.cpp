// Fuzz target of the facial-account codes a user types into a filter panel (one code, or a list
// of codes and "low-high" ranges, under any check state and mask). The result either fails or
// writes a condition that the condition parser reads, whose only field is the parameter's field
// and whose operands are whole numbers: no typed text turns into a field, an operator or a text
// value of the condition.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "params/ParamResultControllers.h"
#include "platform/core/Exceptions.h"
#include "platform/events/ConditionParser.h"
#include "platform/host/Variables.h"

namespace {

void CheckOperands(const Ref<IDocCondition>& c) {
  for (int i = 1; i <= c->Get_OperandCount(); ++i) {
    Ref<IConditionOperand> op = c->Get_Operand(i);
    switch (op->Get_Kind()) {
      case okField:
        if (op->Get_FieldName() != "n") std::abort();
        break;
      case okCondition:
        CheckOperands(op->Get_Condition());
        break;
      case okValue:
        if (!op->Get_Value().IsNumeric()) std::abort();
        break;
      case okListValue: {
        const Variant items = op->Get_Value();
        if (!items.IsArray()) std::abort();
        for (const Variant& item : items.Array().Items)
          if (!item.IsNumeric()) std::abort();
        break;
      }
      default:
        std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte picks the check state and the mask, the rest is the typed text.
  const int checkState = data[0] % 5;
  const char* masks[] = {"999.99.999.9", "99.99", "", "9999999999"};
  const std::string mask = masks[(data[0] >> 3) % 4];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  Ref<IVariables> vars = CoVariables::Create();
  try {
    Uparamresults::FacialAccountResult("n", text, mask, checkState, vars);
  } catch (const EBaseException&) {
    if (vars->Count() != 0) std::abort();  // a failure writes nothing
    return 0;
  }
  if (!vars->Exists(Uparamresults::kCondition)) return 0;
  Ref<IDocCondition> condition;
  try {
    condition = Uconditions::ParseCondition(vars->GetValue(Uparamresults::kCondition).AsString());
  } catch (const EBaseException&) {
    std::abort();  // what is written must read
  }
  CheckOperands(condition);
  return 0;
}
