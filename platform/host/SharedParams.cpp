/*
 * Maps shared numbers to rows of a project's parameter collection. Each call asks the project for
 * the collection again and finds rows by the name ParamName builds, so no project or row is
 * remembered between calls. Without a collection the setters do nothing and the readers return
 * Null or false. Rows are created only in Enable, and hiding a row leaves it in the collection.
 */
#include "platform/host/SharedParams.h"

#include "platform/com/InterfaceQuery.h"
#include "platform/core/Text.h"
#include "platform/host/ParamsCollection.h"

namespace Usharedparams {

const std::vector<TSharedParam>& Table() {
  static const std::vector<TSharedParam> table = {
      {241, "Лицевой счёт"},           {3601, "Тип слоя"},          {3603, "Версия"},
      {20101, "Пользователь"},         {250, "Причина отклонения"}, {30200, "Состояние документа"},
      {30402, "Состояния документов"}, {33006, "Бюджет"},
  };
  return table;
}

std::string ParamName(int number) {
  return "Общий." + std::to_string(number);
}

Ref<IParamsCollection> Collection(const Ref<IInterface>& project) {
  Ref<IInterface> answer;
  // A null project and a nonzero query result both end as nil, so callers test only the returned
  // reference.
  if (!project || Ucomobj::QueryInterface(project, IParamsCollection::IID, answer) != 0)
    return nullptr;
  return Supports<IParamsCollection>(answer);
}

Ref<IParam> FindParam(const Ref<IInterface>& project, int number) {
  Ref<IParamsCollection> params = Collection(project);
  return params ? params->FindParam(ParamName(number)) : nullptr;
}

namespace {

std::string CaptionOf(int number) {
  for (const TSharedParam& row : Table())
    if (row.Number == number) return row.Caption;
  return ParamName(number);
}

// Only showing can create a row: enabling a missing 250 adds "Общий.250" captioned "Причина
// отклонения", while hiding it adds nothing.
void Enable(IParamsCollection& params, int number, bool enabled) {
  Ref<IParam> row = params.FindParam(ParamName(number));
  if (!row) {
    if (!enabled) return;
    row = params.AddParam(params.GetCount());
    // Later lookups go by this name; without it the next Enable of the number would add a second
    // row.
    row->SetName(ParamName(number));
    row->SetCaption(CaptionOf(number));
  }
  row->SetVisible(enabled);
}

}  // namespace

void SetEnabledParams(const Ref<IInterface>& project, const std::vector<int>& numbers,
                      bool enabled) {
  Ref<IParamsCollection> params = Collection(project);
  if (!params) return;
  params->BeginUpdate();
  for (int number : numbers) Enable(*params, number, enabled);
  params->EndUpdate();
}

void FirstSetEnabledParams(const Ref<IInterface>& project, const std::vector<int>& numbers) {
  Ref<IParamsCollection> params = Collection(project);
  if (!params) return;
  params->BeginUpdate();
  // Hiding must come first: with {241}, row 241 is hidden and then shown again. In the reverse
  // order this loop would hide it.
  for (const TSharedParam& row : Table()) Enable(*params, row.Number, false);
  for (int number : numbers) Enable(*params, number, true);
  params->EndUpdate();
}

void SetNamedParamsState(const Ref<IInterface>& project, const std::string& names, int state) {
  Ref<IParamsCollection> params = Collection(project);
  if (!params) return;
  // Names are looked up without the shared prefix being added, and a name with no row is skipped.
  for (const std::string& name : Text::CommaTextSplit(names))
    if (Ref<IParam> row = params->FindParam(Text::Trim(name))) row->SetVisible(state != -1);
}

Variant GetParamValue(const Ref<IInterface>& project, int number) {
  Ref<IParam> row = FindParam(project, number);
  return row ? Variant(row->GetValueText()) : Variant::Null();
}

bool GetParamCheck(const Ref<IInterface>& project, int number) {
  Ref<IParam> row = FindParam(project, number);
  return row && row->GetChecked();
}

void HiLightParam(const Ref<IInterface>& project, int number) {
  if (Ref<IParam> row = FindParam(project, number)) row->SetExtended(kHighlight, Variant(true));
}

void ResetColors(const Ref<IInterface>& project) {
  Ref<IParamsCollection> params = Collection(project);
  if (!params) return;
  // Walks the table's numbers only, passing over those that have no row in the project.
  for (const TSharedParam& shared : Table())
    if (Ref<IParam> row = params->FindParam(ParamName(shared.Number)))
      row->SetExtended(kHighlight, Variant(false));
}

}  // namespace Usharedparams
