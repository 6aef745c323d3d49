// The host's shared parameters: rows of the host's parameter panel that several forms use, each
// known by its number. A shared parameter's row is named "Общий." and its number ("Общий.241");
// the table below gives each number its caption. A form enables the rows it reads (the others of
// the table are hidden), reads their values and check marks, and highlights the rows that made
// its list what it is; the panel draws a highlighted row apart.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Interface.h"
#include "platform/core/Variant.h"

class IParam;
class IParamsCollection;

namespace Usharedparams {

//! The numbers of the shared parameters and their captions, in the order of the panel.
struct TSharedParam {
  int Number;
  const char* Caption;
};
const std::vector<TSharedParam>& Table();
//! The row name of a number: "Общий." + the number.
std::string ParamName(int number);
//! The extended property that holds a row's highlighting (true while highlighted).
inline constexpr const char* kHighlight = "HiLight";

//! The parameter collection a project answers (nil when it answers none).
Ref<IParamsCollection> Collection(const Ref<IInterface>& project);
//! The row of a shared parameter (nil when the project has no collection or no such row).
Ref<IParam> FindParam(const Ref<IInterface>& project, int number);

//! Shows (`enabled`) or hides the rows of the numbers, making a shown row that is missing (with
//! its caption; a number outside the table gets its row name as caption).
void SetEnabledParams(const Ref<IInterface>& project, const std::vector<int>& numbers,
                      bool enabled);
//! The first call of a form that is activated: every shared row of the table is hidden, then
//! the rows of the numbers are shown.
void FirstSetEnabledParams(const Ref<IInterface>& project, const std::vector<int>& numbers);
//! Hides the panel's rows of the comma-separated names that are there (a form that reads none
//! of them; `state` -1). Other states show them.
void SetNamedParamsState(const Ref<IInterface>& project, const std::string& names, int state);
//! The value text of a shared parameter (Null without its row).
Variant GetParamValue(const Ref<IInterface>& project, int number);
//! Whether a shared parameter's check mark is set (false without its row).
bool GetParamCheck(const Ref<IInterface>& project, int number);
//! Highlights a shared parameter's row (nothing without the row).
void HiLightParam(const Ref<IInterface>& project, int number);
//! Takes the highlighting off every shared row.
void ResetColors(const Ref<IInterface>& project);

}  // namespace Usharedparams
