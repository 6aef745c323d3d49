/*
 * Turns parameter values into the results a caller asked for, taking them either from a whole
 * model or from single rows of the panel. One function walks a model and fills a new host
 * variables object. The controllers each check their required names, fetch a row or model from the
 * named parameters and write the answer back into the same set. No state is kept between calls:
 * what passes from one step to the next travels in those parameters. One static table of
 * controllers serves both registration and the list of registered names.
 */
#include "params/ParamsPanelResults.h"

#include <string>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/host/Variables.h"

namespace {

Ref<IParamsPropertyItf> ResultRowAt(const Ref<IParamValues>& params, const char* name) {
  return params->Get_AsItf<IParamsPropertyItf>(name);
}

//! The lines "name=value" of a row's pick list.
std::vector<std::string> PickLines(IParamsPropertyItf& row) {
  std::vector<std::string> lines;
  Ref<IList> list = row.GetPickList();
  // A row without a pick list gives no lines, and entries that are not strings are passed over.
  for (int i = 0; list && i < list->Size(); ++i)
    if (Ref<IStringValue> line = Supports<IStringValue>(list->Get(i)))
      lines.push_back(line->GetValue());
  return lines;
}

}  // namespace

namespace Uparamspanelresults {

// A nil model, or one without a list, gives an empty variables object and not nil, so callers can
// read the result without a check.
Ref<IVariables> ReadModel(const Ref<IParamsConstraint>& model) {
  Ref<IVariables> vars = CoVariables::Create();
  Ref<IList> list = model ? model->GetParams() : nullptr;
  for (int i = 0; list && i < list->Size(); ++i) {
    Ref<IParamBase> param = Supports<IParamBase>(list->Get(i));
    if (!param || param->GetValue().IsClear()) continue;
    const Variant value = param->GetValue();
    // This skips the condition as well, so a condition variable never appears without its value
    // variable. The test looks at the shown value even for type 15: a tag alone does not bring the
    // parameter in.
    if (VarToStr(value).empty() || !param->GetEnabled()) continue;
    const std::string name = param->GetName();
    const int type = param->GetValueType();
    // A layer parameter shows the layer's name and hands on its identifier.
    vars->SetValue(name, type == 15 ? Variant(param->GetTag()) : value);
    // A stored condition wins; "in" is only filled in when there is none. For type 8 the value
    // "1,3" gives <name> = "1,3" and <name>.Ограничение = "in", while "1" gives <name> alone.
    std::string condition = param->GetConditionType();
    // Several ticked values of an enumeration are a list: compared by equality it would match
    // no row at all.
    if (condition.empty() && type == 8 && VarToStr(value).find(',') != std::string::npos)
      condition = "in";
    // The value variable is already set here, so this skip and the next drop only the condition.
    if (condition.empty()) continue;
    // A classifier's single code ("between") is compared by its value alone.
    if ((type == 6 || type == 22) && Text::SameText(condition, "between")) continue;
    vars->SetValue(name + ".Ограничение", Variant(condition));
  }
  return vars;
}

}  // namespace Uparamspanelresults

void TReadParamsFromModelVules::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Представление", "Модель"});
  params->Set_Value("Параметры", Variant(Ref<IInterface>(Uparamspanelresults::ReadModel(
                                     params->Get_AsItf<IParamsConstraint>("Модель")))));
}

void TGetResultEnumFromView::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Представление", "Результат"});
  Ref<IParamsPropertyItf> row = ResultRowAt(params, "Представление");
  Ref<IParamsInspectorItf> view =
      row ? Supports<IParamsInspectorItf>(row->GetInspectorView()) : nullptr;
  // A missing row ends here too, since the view is reached through the row; both cases raise the
  // same error.
  if (!view)
    throw EIllegalArgumentException(
        ClassName(), "Не могу получить интерфейс IParamsPropertyListItf", "TGetResultEnumFromView");
  std::vector<std::string> ticked;
  for (const std::string& line : PickLines(*row)) {
    std::string name, value;
    Text::SplitNameValue(line, name, value);
    // Flag rows are found by a compound name: for a row "A" with the line "B=2" the row "A.B" is
    // looked up, and "2" is collected if its mark is on. Values come out in pick-list order, and a
    // line without a flag row counts as not ticked.
    Ref<IParamsPropertyItf> flag = view->FindParam(row->GetName() + "." + name);
    if (flag && Uparamspanelbinds::MarkOn(*flag)) ticked.push_back(value);
  }
  params->Set_Value("Результат", Variant(Text::CommaTextJoin(ticked)));
}

void TGetResultFlagExFromView::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Представление", "Результат"});
  Ref<IParamsPropertyItf> row = ResultRowAt(params, "Представление");
  // Without a row "Результат" keeps whatever it held before.
  if (!row) return;
  const std::string text = row->GetValue();
  // "Да" must match exactly, so "да" or an empty text gives 0, not Null.
  params->Set_Value("Результат", Text::SameText(text, "Не ограничивать") ? Variant::Null()
                                 : text == "Да"                          ? Variant(1)
                                                                         : Variant(0));
}

void TGetResultPicklistFromViewEx::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Представление", "Результат"});
  Ref<IParamsPropertyItf> row = ResultRowAt(params, "Представление");
  if (!row) return;
  const std::string shown = row->GetValue();
  std::string result;
  for (const std::string& line : PickLines(*row)) {
    std::string name, value;
    Text::SplitNameValue(line, name, value);
    // The first line with the shown name wins when names repeat. With "A=1" and "B=2", a row
    // showing "B" gives "2".
    if (name == shown) {
      result = value;
      break;
    }
  }
  params->Set_Value("Результат", Variant(result));
}

void TGetResultFlagFromView::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр", "Результат"});
  Ref<IParamsPropertyItf> row = ResultRowAt(params, "Параметр");
  // A missing row and an unticked one both give Null, never 0, and the result is written in either
  // case.
  params->Set_Value("Результат",
                    row && Uparamspanelbinds::MarkOn(*row) ? Variant(1) : Variant::Null());
}

void TFindParamInParamsConstraintController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметры", "Имя"});
  Ref<IParamsConstraint> model = params->Get_AsItf<IParamsConstraint>("Параметры");
  Ref<IParamBase> found = model ? model->FindParam(params->Get_AsString("Имя")) : nullptr;
  // Written even when nothing is found, so a parameter left by an earlier search does not survive.
  // A nil model counts as not found.
  params->Set_Value("Параметр", found ? Variant(Ref<IInterface>(found)) : Variant::Null());
}

namespace Uparamspanelresults {

namespace {
const std::vector<Ucontrollerfactory::TControllerRow>& Rows() {
  using Ucontrollerfactory::Row;
  // Built once, on first use. A new controller needs a row here to be both registered and named.
  static const std::vector<Ucontrollerfactory::TControllerRow> rows = {
      Row<TReadParamsFromModelVules>(), Row<TGetResultEnumFromView>(),
      Row<TGetResultFlagExFromView>(),  Row<TGetResultPicklistFromViewEx>(),
      Row<TGetResultFlagFromView>(),    Row<TFindParamInParamsConstraintController>(),
  };
  return rows;
}
}  // namespace

void RegisterParamsPanelResults() {
  Ucontrollerfactory::RegisterRows(Rows());
}

TRegisteredNames ParamsPanelResultsNames() {
  return Ucontrollerfactory::NamesOf(Rows());
}

}  // namespace Uparamspanelresults
