#include "params/ParamResultControllers.h"

#include <cstdint>
#include <string>
#include <vector>

#include "params/ConstraintParams.h"
#include "params/ParamInitControllers.h"
#include "platform/core/Collections.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/ClsMasks.h"
#include "platform/events/Controller.h"
#include "platform/host/Variables.h"

using Uparamvalues::ParamOf;

namespace {

Ref<IParamDescription> ResultParam(const std::string& className, const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(className, params, {"Параметр"});
  return ParamOf(params);
}

void AnswerVars(const Ref<IParamValues>& params, const Ref<IVariables>& vars) {
  params->Set_Value("Результат", Variant(Ref<IInterface>(vars)));
}

std::string ValueText(const Ref<IParamDescription>& param) {
  return VarToStr(param->GetValue());
}

Ref<IParamDescription> ChildNamed(const Ref<IParamDescription>& param, const std::string& name) {
  return Supports<IParamDescription>(param->GetChildMap()->Get(name));
}

//! The children in the order of the child map.
std::vector<Ref<IParamDescription>> ChildrenInOrder(const Ref<IParamDescription>& param) {
  std::vector<Ref<IParamDescription>> children;
  Ref<IStringKeyMap> map = param->GetChildMap();
  for (int i = 0; i < map->Size(); ++i)
    if (Ref<IParamDescription> child = Supports<IParamDescription>(map->ValueAt(i)))
      children.push_back(child);
  return children;
}

void MergeChildren(const Ref<IParamDescription>& param, const Ref<IVariables>& vars) {
  for (const Ref<IParamDescription>& child : ChildrenInOrder(param))
    if (Ref<IVariables> result = child->GetResult()) vars->AddAll(result);
}

//! A child the kind's initialisation always makes; without it the parameter is misconfigured.
Ref<IParamDescription> RequiredChild(const Ref<IParamDescription>& param, const std::string& name,
                                     const std::string& className) {
  Ref<IParamDescription> child = ChildNamed(param, name);
  if (!child)
    throw EBaseException(className,
                         "Параметр " + param->GetName() + ": нет подчиненного параметра " + name,
                         "Perform");
  return child;
}

bool SwitchOf(const Ref<IParamValues>& params, const char* name) {
  return params->Exists(name) && params->Get_Value(name).AsBoolean();
}

bool NotSet(const Variant& value) {
  return value.IsClear();
}

std::string OperatorName(const std::string& name) {
  return name + Uparaminit::kOperatorSuffix;
}

//! A partly filled code as a LIKE pattern: leading "_" become one "%", else leading "0" go
//! (`numeric` false: the text as it is).
std::string WithoutLeading(const std::string& text, bool numeric) {
  if (!numeric || text.empty()) return text;
  const char lead = text[0];
  if (lead != '_' && lead != '0') return text;
  const size_t first = text.find_first_not_of(lead);
  const std::string rest = first == std::string::npos ? std::string() : text.substr(first);
  return lead == '_' ? "%" + rest : rest;
}

//! A whole number of a text; the conversion error names the text.
int64_t WholeNumberOf(const std::string& text) {
  return Text::StrToInt(Text::Trim(text));
}

}  // namespace

namespace Uparamresults {

bool IsFieldIdentifier(const std::string& name) {
  if (name.empty()) return false;
  if (name[0] >= '0' && name[0] <= '9') return false;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (!(c >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
          c == '_'))
      return false;
  }
  return true;
}

namespace {

//! The integer of one facial-account code: digits, or digits between the mask's literals; any
//! other text (blanks inside, words, operators) is refused, so that it never enters a condition.
int64_t FacialAccountCode(const std::string& item, const std::string& mask) {
  const std::string text = Text::Trim(item);
  bool digits = !text.empty();
  for (const char c : text) digits = digits && c >= '0' && c <= '9';
  try {
    if (digits) return Text::StrToInt(text);
    if (!text.empty() && text.find(' ') == std::string::npos && !mask.empty())
      return Clsmasks::UnFormatCLS(text, mask);
  } catch (const EBaseException&) {
  }
  throw EBaseException("TGetResultParamFacAccClsController", "Неверный код лицевого счета: " + item,
                       "Perform");
}

//! A code given as digits (a bound of a range): a sign or anything else is the conversion error.
int64_t CodeNumber(const std::string& text) {
  const std::string trimmed = Text::Trim(text);
  if (trimmed.empty() || trimmed.find_first_not_of("0123456789") != std::string::npos)
    throw EVariantConversion(trimmed);
  return Text::StrToInt(trimmed);
}

//! The range "low-high" of an item whose "-" stands after its first character.
bool SplitRange(const std::string& item, int64_t& low, int64_t& high) {
  const size_t dash = item.find('-');
  if (dash == std::string::npos || dash == 0) return false;
  low = CodeNumber(item.substr(0, dash));
  high = CodeNumber(item.substr(dash + 1));
  return true;
}

void JoinOr(std::string& condition, const std::string& part) {
  if (!condition.empty()) condition += " or ";
  condition += part;
}

std::string BetweenText(const std::string& name, int64_t low, int64_t high) {
  return name + " between " + std::to_string(low) + " and " + std::to_string(high);
}

}  // namespace

void FacialAccountResult(const std::string& name, const std::string& text, const std::string& mask,
                         int checkState, const Ref<IVariables>& vars) {
  if (text.empty()) return;
  if (!IsFieldIdentifier(name))
    throw EBaseException("TGetResultParamFacAccClsController",
                         "Неверное имя поля в ограничении по лицевому счету: " + name, "Perform");
  std::string condition;
  if (checkState >= 3) {
    std::vector<std::string> codes;
    for (const std::string& item : Text::CommaTextSplit(text)) {
      int64_t low = 0, high = 0;
      if (SplitRange(item, low, high))
        JoinOr(condition, "(" + BetweenText(name, low, high) + ")");
      else
        codes.push_back(std::to_string(FacialAccountCode(item, mask)));
    }
    if (!codes.empty()) JoinOr(condition, name + " in [" + Text::CommaTextJoin(codes) + "]");
  } else if (checkState == 1) {
    condition = name + "=" + std::to_string(FacialAccountCode(text, mask));
  } else {
    const std::string trimmed = Text::Trim(text);
    int64_t low = 0, high = 0;
    if (SplitRange(trimmed, low, high)) {
      condition = BetweenText(name, low, high);
    } else if (trimmed.find('_') == std::string::npos) {
      low = CodeNumber(trimmed);
      condition = BetweenText(name, low, Uclsprocs::UpLastNullsClsVal(low, mask));
    } else {
      // A partly filled code: compared with LIKE through the field's bound value.
      const std::string like = WithoutLeading(trimmed, true);
      vars->SetValue("$Layer." + name, Variant(like));
      vars->SetValue(OperatorName("$Layer." + name), Variant("LIKE"));
    }
  }
  if (!condition.empty()) vars->SetValue(kCondition, Variant(condition));
}

}  // namespace Uparamresults

void TGetResultParamStringController::Perform(const Ref<IParamValues>& params) {
  Ref<IParamDescription> param = ResultParam(ClassName(), params);
  Ref<IVariables> vars = CoVariables::Create();
  const std::string text = ValueText(param), name = param->GetName();
  if (text.empty()) {
    AnswerVars(params, vars);
    return;
  }
  Ref<IParamDescription> op = ChildNamed(param, OperatorName(name));
  const int type = param->GetValueType();
  if (type == 1 || type == 2) {
    // A number (the number kinds share this result): the comma is its decimal separator, not a
    // list, and the value is compared as a number.
    const std::string number = Text::Trim(text);
    vars->SetValue(name,
                   type == 1 ? Variant(Text::StrToInt(number)) : Variant(Text::StrToFloat(number)));
    if (op) vars->SetValue(OperatorName(name), op->GetValue());
  } else {
    vars->SetValue(name, Variant(text));
    if (op)
      vars->SetValue(OperatorName(name),
                     text.find(',') != std::string::npos ? Variant("in") : op->GetValue());
  }
  AnswerVars(params, vars);
}

void TGetResultParamEnumController::Perform(const Ref<IParamValues>& params) {
  Ref<IParamDescription> param = ResultParam(ClassName(), params);
  Ref<IVariables> vars = CoVariables::Create();
  std::vector<std::string> items;
  for (const Ref<IParamDescription>& child : ChildrenInOrder(param))
    if (child->GetCheckState() > 0) items.push_back(ValueText(child));
  if (!items.empty()) {
    vars->SetValue(param->GetName(), Variant(Text::CommaTextJoin(items)));
    vars->SetValue(OperatorName(param->GetName()), Variant("in"));
  }
  AnswerVars(params, vars);
}

void TGetResultParamCheckController::Perform(const Ref<IParamValues>& params) {
  Ref<IParamDescription> param = ResultParam(ClassName(), params);
  Ref<IVariables> vars = CoVariables::Create();
  vars->SetValue(param->GetName(), Variant(param->GetCheckState() > 0 ? 1 : 0));
  AnswerVars(params, vars);
}

void TGetResultParamClsController::Perform(const Ref<IParamValues>& params) {
  Ref<IParamDescription> param = ResultParam(ClassName(), params);
  Ref<IVariables> vars = CoVariables::Create();
  const std::string text = ValueText(param), name = param->GetName(), mask = param->GetMask();
  const bool numeric = param->GetValueType() != 0;
  if (!text.empty()) {
    vars->SetValue(name, param->GetValue());
    if (param->GetCheckState() >= 3) {
      vars->SetValue(OperatorName(name), Variant("in"));
      std::vector<std::string> items;
      for (const std::string& item : Text::CommaTextSplit(text))
        items.push_back(numeric ? std::to_string(Clsmasks::UnFormatCLS(item, mask))
                                : Clsmasks::UnFormatClsStr(item, mask));
      vars->SetValue(name, Variant(Text::CommaTextJoin(items)));
    } else {
      if (param->GetCheckState() == 1) vars->SetValue(OperatorName(name), Variant("="));
      if (text.find('_') != std::string::npos) {
        vars->SetValue(OperatorName(name), Variant("LIKE"));
        vars->SetValue(name, Variant(WithoutLeading(text, numeric)));
      }
    }
  }
  AnswerVars(params, vars);
}

void TGetResultParamDateRangeController::Perform(const Ref<IParamValues>& params) {
  Ref<IParamDescription> param = ResultParam(ClassName(), params);
  const std::string text = ValueText(param), name = param->GetName();
  if (text.empty()) return;
  Ref<IParamDescription> op = RequiredChild(param, OperatorName(name), ClassName());
  Ref<IVariables> vars = CoVariables::Create();
  vars->SetValue(name, param->GetValue());
  vars->SetValue(op->GetName(), op->GetValue());
  if (ValueText(op) == "between") {
    Ref<IParamDescription> dateTo = ChildNamed(param, name + Uparaminit::kDateToSuffix);
    const std::string second = dateTo ? ValueText(dateTo) : std::string();
    if (Text::Trim(second).empty())
      throw EBaseException(ClassName(), "Не задана вторая дата в ограничении по параметру " + name,
                           "Perform");
    vars->SetValue(name, Variant(text + "," + second));
  }
  AnswerVars(params, vars);
}

void TGetResultParamLayerController::Perform(const Ref<IParamValues>& params) {
  Ref<IParamDescription> param = ResultParam(ClassName(), params);
  Ref<IVariables> vars = CoVariables::Create();
  const std::string text = ValueText(param);
  if (!text.empty()) {
    if (!SwitchOf(params, "НеВозрСобствЗначение"))
      vars->SetValue(param->GetName(), Variant(WholeNumberOf(text)));
    MergeChildren(param, vars);
  }
  AnswerVars(params, vars);
}

void TGetResultParamDateTypeUnivController::Perform(const Ref<IParamValues>& params) {
  Ref<IParamDescription> param = ResultParam(ClassName(), params);
  Ref<IVariables> vars = CoVariables::Create();
  Ref<IParamDescription> kind = RequiredChild(param, "Даты", ClassName());
  if (!NotSet(kind->GetValue())) vars->SetValue(param->GetName(), kind->GetValue());
  for (const char* date : {"НачальнаяДата", "КонечнаяДата"})
    if (Ref<IParamDescription> child = ChildNamed(param, date))
      if (!NotSet(child->GetValue())) vars->SetValue(child->GetName(), child->GetValue());
  AnswerVars(params, vars);
}

void TGetResultParamStateController::Perform(const Ref<IParamValues>& params) {
  Ref<IParamDescription> param = ResultParam(ClassName(), params);
  Ref<IVariables> vars = CoVariables::Create();
  std::string joined;
  for (const Ref<IParamDescription>& child : ChildrenInOrder(param)) {
    if (child->GetCheckState() == 0) continue;
    if (!joined.empty()) joined += ",";
    joined += ValueText(child);
  }
  if (!joined.empty()) vars->SetValue(param->GetName(), Variant(joined));
  AnswerVars(params, vars);
}

void TGetResultParamFacAccClsController::Perform(const Ref<IParamValues>& params) {
  Ref<IParamDescription> param = ResultParam(ClassName(), params);
  Ref<IVariables> vars = CoVariables::Create();
  Uparamresults::FacialAccountResult(param->GetName(), ValueText(param), param->GetMask(),
                                     param->GetCheckState(), vars);
  AnswerVars(params, vars);
}

void TGetResultParamRefController::Perform(const Ref<IParamValues>& params) {
  Ref<IParamDescription> param = ResultParam(ClassName(), params);
  Ref<IVariables> vars = CoVariables::Create();
  Ref<IVariables> inner = CoVariables::Create();
  if (!ValueText(param).empty()) MergeChildren(param, inner);
  if (inner->Count() > 0) vars->SetValue(param->GetName(), Variant(Ref<IInterface>(inner)));
  AnswerVars(params, vars);
}

void TGetResultFromChildsController::Perform(const Ref<IParamValues>& params) {
  Ref<IParamDescription> param = ResultParam(ClassName(), params);
  Ref<IVariables> vars = CoVariables::Create();
  if (SwitchOf(params, "ВключаяСвоеЗначение"))
    vars->SetValue(param->GetName(), param->GetValueType() == 5 ? Variant(param->GetCheckState())
                                                                : param->GetValue());
  MergeChildren(param, vars);
  AnswerVars(params, vars);
}

void TGetResultParamVersionController::Perform(const Ref<IParamValues>& params) {
  Ref<IParamDescription> param = ResultParam(ClassName(), params);
  Ref<IVariables> vars = CoVariables::Create();
  if (!NotSet(param->GetValue())) vars->SetValue(param->GetName(), param->GetValue());
  if (Ref<IParamDescription> flag = ChildNamed(param, Uparamresults::kVersionUnrestricted))
    if (Ref<IVariables> result = flag->GetResult())
      if (result->Exists(Uparamresults::kVersionUnrestricted) &&
          VarToStr(result->GetValue(Uparamresults::kVersionUnrestricted)) == "1")
        vars->AddAll(result);
  AnswerVars(params, vars);
}

void TGetResultCPController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ПараметрыОграничений"});
  const Variant given = params->Get_Value("ПараметрыОграничений");
  Ref<IConstraintParams> collection =
      given.IsInterface() ? Supports<IConstraintParams>(given.AsInterface()) : nullptr;
  if (!collection) throw EInvalidCast();
  AnswerVars(params, collection->GetResult());
}
