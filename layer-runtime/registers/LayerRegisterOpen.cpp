// Opening an accounting register: its own "$Register." parameters become the grouping, aggregate
// and condition parameters of the storage layer, whose grouped rows become the totals.
#include "controllers/VariablesObject.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/registers/LayerRegister.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/DateUtils.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"

namespace {

//! Whether the list holds the name (case ignored).
bool Holds(const std::vector<std::string>& list, const std::string& name) {
  // A linear scan is used instead of a set, so the list keeps the order in which names were added.
  for (const std::string& item : list)
    if (Text::SameText(item, name)) return true;
  return false;
}

// Skips blank names and those already present in any letter case; the first spelling and position
// win. With "Dept" in the list, adding "DEPT" changes nothing.
void AddOnce(std::vector<std::string>& list, const std::string& name) {
  if (!name.empty() && !Holds(list, name)) list.push_back(name);
}

//! A present variable's value as an integer (texts converted); `fallback` when absent.
int IntegerVar(const Ref<IVariables>& vars, const std::string& name, int fallback) {
  if (!vars->Exists(name)) return fallback;
  const Variant value = vars->GetValue(name);
  // A variable that is present but clear counts as 0, not as `fallback`, so a blank switch reads
  // as switched off.
  if (value.IsClear()) return 0;
  return value.AsInteger();
}

//! One end of a range: 0 when absent or blank, else the converted text.
int RangeEnd(const Ref<IVariables>& vars, const std::string& name, bool date) {
  if (!vars->Exists(name)) return 0;
  const Variant value = vars->GetValue(name);
  if (value.IsClear()) return 0;
  const std::string text = value.AsString();
  if (Text::Trim(text).empty()) return 0;
  // The result shares its 0 with "no bound", so SetRange leaves that end open.
  if (date) return Vmdateutils::StringToDateEx(text);
  return static_cast<int>(Text::StrToInt(text));
}

//! Writes the condition of a range on a field of the storage layer.
void SetRange(const Ref<IVariables>& vars, const std::string& field, int low, int high) {
  // Ends 5 and 9 give the value "5,9" with "between"; 0 and 9 give 9 with "<="; 5 and 0 give 5
  // with ">=". When both are 0 nothing is written, and a condition already set on the field stays.
  const std::string name = "$Layer." + field;
  if (low != 0 && high != 0) {
    vars->SetValue(name, Variant(std::to_string(low) + "," + std::to_string(high)));
    vars->SetValue(name + ".Ограничение", Variant(std::string("between")));
  } else if (high != 0) {
    vars->SetValue(name, Variant(high));
    vars->SetValue(name + ".Ограничение", Variant(std::string("<=")));
  } else if (low != 0) {
    vars->SetValue(name, Variant(low));
    vars->SetValue(name + ".Ограничение", Variant(std::string(">=")));
  }
}

std::string Join(const std::vector<std::string>& list) {
  std::string text;
  for (const std::string& item : list) text += (text.empty() ? "" : ",") + item;
  return text;
}

}  // namespace

// Works on a copy, so contextParams_ keeps the "$Register." parameters that are removed from the
// result. `plain` turns false only for grouping asked for through the layer's own parameters;
// grouping added below from dimensions leaves it true.
Ref<IVariables> TLayer_Register::BuildStorageParams(bool& plain) {
  Ref<IVariables> work = CoVariables::Create();
  work->AddAll(contextParams_);
  // These settings follow the copying so that they override whatever the context holds under the
  // same names.
  work->SetValue("$Modification.ВыбратьПоправкиСОсновнымиДанными", Variant(1));
  work->SetValue("$Version.ВыбратьБезОграничений", Variant(1));
  work->Delete("$Version.ВерсияДанных");
  work->Delete("$Version.Сборка");
  plain = true;
  std::vector<std::string> groups;
  // Fields listed explicitly come first in the grouping. The variable's mere presence clears
  // `plain`, even if its list is empty.
  if (work->Exists("$GroupBy.Fields")) {
    for (const std::string& item :
         Text::CommaTextSplit(work->GetValue("$GroupBy.Fields").AsString()))
      AddOnce(groups, Text::Trim(item));
    plain = false;
  }
  Ref<ILayerFieldsDescription> fields = description_->GetFieldsDescription();
  std::vector<std::string> names;
  for (fields->First(); !fields->Eof(); fields->Next())
    if (fields->FieldRole() < 3) names.push_back(fields->FieldName());
  for (const std::string& name : names)
    if (IntegerVar(work, "$Layer." + name + ".Группировать", 0) != 0) {
      AddOnce(groups, name);
      plain = false;
    }
  // The clause affects only `plain`; its text is not merged into `groups`.
  if (work->Exists("$GroupClause") &&
      !Text::Trim(work->GetValue("$GroupClause").AsString()).empty())
    plain = false;

  // Raw data skips dimension grouping and default aggregates, but the date and state ranges below
  // still apply.
  if (IntegerVar(work, "$Register.RawData", 0) == 0) {
    std::vector<std::string> grouping;
    for (const Ref<ILayerRegisterDimension>& dimension : Dimensions()) {
      const std::string switchName = "$Register.Dim." + dimension->Name();
      bool groups_by = false;
      // An explicit switch beats the dimension's default, so 0 turns a default dimension off.
      // Without a switch, a default dimension is left out if any of its fields is already grouped:
      // with fields "A,B" and A in `groups`, it is not added. `groups` does not change during this
      // loop, so the order of dimensions does not affect the choice.
      if (work->Exists(switchName)) {
        groups_by = IntegerVar(work, switchName, 0) != 0;
      } else if (dimension->IsDefault()) {
        groups_by = true;
        for (const std::string& f : Text::CommaTextSplit(dimension->Fields()))
          if (Holds(groups, Text::Trim(f))) groups_by = false;
      }
      if (groups_by) grouping.push_back(dimension->Name());
    }
    if (!grouping.empty())
      for (const std::string& f :
           Text::CommaTextSplit(definition_->DimensionFields(Text::CommaTextJoin(grouping), true)))
        AddOnce(groups, Text::Trim(f));
    // Only the value -1 splits the totals by budget; any other value adds no grouping field.
    if (work->Exists("$BudgetRef") && IntegerVar(work, "$BudgetRef", 0) == -1)
      AddOnce(groups, "BudgetRef");
    work->SetValue("$GroupBy.Fields", Variant(Join(groups)));
    if (!groups.empty())
      for (const std::string& sum : SumFields()) {
        const std::string aggregate = "$Layer." + sum + ".Агрегат";
        // An aggregate already chosen for the field is kept; "sum" only fills the gap.
        if (!work->Exists(aggregate)) work->SetValue(aggregate, Variant(std::string("sum")));
      }
  }

  // One end is enough: the missing one reads as 0 and leaves the range open on that side.
  if (work->Exists("$Register.Date.From") || work->Exists("$Register.Date.To"))
    SetRange(work, "REG_DATE", RangeEnd(work, "$Register.Date.From", true),
             RangeEnd(work, "$Register.Date.To", true));
  if (work->Exists("$Register.States.Min") || work->Exists("$Register.States.Max"))
    SetRange(work, "DocStateRef", RangeEnd(work, "$Register.States.Min", false),
             RangeEnd(work, "$Register.States.Max", false));

  // Must come after every read of a "$Register." parameter. Going backwards keeps the remaining
  // indexes valid when a name is deleted.
  for (int i = work->Count() - 1; i >= 0; --i) {
    const std::string name = work->GetName(i);
    if (Text::StartsText("$Register.", name)) work->Delete(name);
  }
  return work;
}

void TLayer_Register::Open(const Ref<IVariables>& params, int flag) {
  contextParams_->Clear();
  if (params) contextParams_->AddAll(params);
  // Fired before BuildStorageParams, so parameters that handlers add to contextParams_ are still
  // translated for the storage layer.
  FireLayerEvent("ДобавлениеПараметровВКонтектСлоя");
  bool plain = true;
  Ref<IVariables> work = BuildStorageParams(plain);
  // Carries the finished `work` before the storage layer opens, so changes made to it here still
  // affect the rows read. "$Register." names added at this point are no longer translated.
  auto event = MakeRef<TAssignParamsEvent>(Ref<IInterface>(static_cast<ILayer*>(this)), 8, work,
                                           contextParams_);
  FireEvent(
      "ПередачаПараметров",
      TParamValues::Create(
          {{"ОписаниеПередачи", Ref<IInterface>(static_cast<IAssignParamsEvent*>(event.get()))}}));
  // The flag goes to the storage layer's open as it is (a non-zero flag calculates its rows).
  Storage().Open(Ref<IInterface>(work), flag != 0);
  TStaticSet& data = *GetData();
  // Clearing first makes a repeated open replace the earlier rows instead of adding to them.
  data.Clear();
  data.PumpData(*storageLayer_->GetData(), usUnmodified);
  data.First();
  if (plain)
    flags_ &= uint8_t(~rfOpenedGrouped);
  else
    flags_ |= rfOpenedGrouped;
  FireLayerEvent("ПослеОткрытияДанныхСлоя");
}

// Changes the caller's `context`: its "$GroupBy.Fields" is overwritten, and stays so even when a
// handler cancels the open. As the variable is then present, BuildStorageParams treats the open as
// grouped.
void TLayer_Register::GetCurrentData(const Ref<IVariables>& context, int importType) {
  std::string grouping = definition_->DimensionFields("", false) + ",BudgetRef";
  // For these two import types, rows that differ only in document state stay separate.
  if (importType == 4 || importType == 6) grouping += ",DocStateRef";
  context->SetValue("$GroupBy.Fields", Variant(grouping));
  Ref<IParamValues> params =
      TParamValues::Create({{"Регистр", Ref<IInterface>(static_cast<ILayerRegister*>(this))},
                            {"Контекст", Ref<IInterface>(context)},
                            {"ТипИмпорта", importType}});
  FireEvent("ПолучитьТекущиеДанные", params);
  // A handler can set this result to true to prevent the open, for example after supplying the
  // data itself; Open is then not called, so its clearing and refilling of the rows does not
  // happen.
  if (params->Exists("НеОткрыватьДанные") && params->Get_Value("НеОткрыватьДанные").AsBoolean())
    return;
  Open(context, 1);
}
