/*
 * Two controllers keep the grouping parameter of a parameter collection. The first removes the old
 * parameter and, when a layer is chosen, makes a new one with a child per offered field, storing
 * the field's name in the child's name and its type in the child's context. The second reads the
 * children back into TGroupField records, which GroupClause turns into one merge specification.
 * The name prefix and the "FieldType" context entry are the contract between the two, so a change
 * on one side must be made on the other.
 */
#include "params/GroupingParamControllers.h"

#include <algorithm>

#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldTypes.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/manager/LayersManager.h"
#include "params/ConstraintParams.h"
#include "params/ConstraintParamsDefs.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/Variables.h"

using Uparamvalues::ParamOf;

namespace Ugroupingparams {

namespace {

//! The debug switch that offers hidden fields too.
constexpr int kShowHiddenColumns = 5;
//! Field roles that take no aggregate: the detail fields and the computed ones.
constexpr int kDetailRole = -1;
constexpr int kComputedRole = 5;

// Gives nil both for a value that is no interface and for an interface that is no parameter; the
// caller turns nil into a cast error.
Ref<IParamDescription> ParamAt(const Ref<IParamValues>& params, const char* name) {
  const Variant value = params->Get_Value(name);
  return value.IsInterface() ? Supports<IParamDescription>(value.AsInterface()) : nullptr;
}

//! What one field contributes besides the keys ("" for a key or an unknown aggregate).
std::string Contribution(const TGroupField& field) {
  const std::string& f = field.Name;
  const std::string& a = field.Aggregate;
  // Called on the left of a comma operator, so the check runs, and may raise, before the text is
  // built. Only the average and the product use it.
  auto numericOnly = [&] {
    if (!TLayerFieldTypes::IsNumericFieldType(field.FieldType))
      throw EBaseException("Ошибка при группировке. Для поля " + field.Caption +
                           " выбрана неподходящая функция");
  };
  if (a == "Сумма") return f + "=sum(" + f + ")";
  if (a == "Среднее") return numericOnly(), f + "=avg(" + f + ")";
  if (a == "Максимум") return f + "=max(" + f + ")";
  if (a == "Минимум") return f + "=min(" + f + ")";
  if (a == "Первое" || a == "Последнее") return f + "=" + f;
  if (a == "Счетчик") return f + "=COUNT(*)";
  if (a == "Произведение") return numericOnly(), f + "=MUL(" + f + ")";
  if (a == "ЧерезЗапятую") return f + "=LIST(" + f + ")";
  return "";
}

}  // namespace

std::string GroupClause(const std::vector<TGroupField>& fields) {
  std::vector<std::string> keys, parts;
  for (const TGroupField& field : fields) {
    if (field.Aggregate == "Ключ") {
      keys.push_back(field.Name);
      continue;
    }
    // A field with no aggregate chosen yields an empty part; leaving it out keeps empty items from
    // appearing between the separators.
    const std::string part = Contribution(field);
    if (!part.empty()) parts.push_back(part);
  }
  // Without keys the clause starts directly with the first part. With keys alone it still ends in
  // a semicolon: a single key A gives "keys=A;".
  std::string clause = keys.empty() ? "" : "keys=" + Text::CommaTextJoin(keys) + ";";
  // The parts are joined with commas, and the commas are then turned into semicolons: C with
  // "Сумма" and D with "Среднее" give "C=sum(C);D=avg(D)".
  if (!parts.empty()) clause += Text::StringReplace(Text::CommaTextJoin(parts), ",", ";");
  return clause;
}

}  // namespace Ugroupingparams

using namespace Ugroupingparams;

void TAddGroupParamController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"ПараметрСлой", "КоллекцияПараметров", "Представление"});
  Ref<IConstraintParams> collection = params->Get_AsItf<IConstraintParams>("КоллекцияПараметров");
  Ref<IParamDescription> layerParam = ParamAt(params, "ПараметрСлой");
  if (!collection || !layerParam) throw EInvalidCast();
  // The old parameter goes before the layer's value is looked at, so clearing the layer choice
  // also removes the grouping.
  collection->DeleteParam(kGroupParam);
  const Variant chosen = layerParam->GetValue();
  if (chosen.IsClear() || VarToStr(chosen).empty()) return;
  // Without the kind's description nothing is made.
  Ref<IParamDescription> group = Uconstraintparams::CreateParamByDescription(nullptr, kGroupKind);
  if (!group) return;
  group->Initialize(Variant::Null());
  group->SetName(kGroupParam);
  group->SetCaption("Группировка");
  Ref<IVariables> context = group->GetContext();
  for (const char* name : {"КоллекцияПараметров", "ПараметрСлой", "Представление"})
    context->SetValue(name, params->Get_Value(name));
  group->SetLevel(0);
  group->SetHasSubParams(true);
  // The parameter joins the collection before its fields are known; without a layers manager it
  // stays there with no children.
  collection->AddParam(group);

  TLayersManager* manager = GetLayersManager();
  if (!manager) return;
  Ref<ILayer> layer = manager->CreateLayer(Variant(Text::StrToInt(Text::Trim(VarToStr(chosen)))));
  // Finalizes the temporary layer on every way out, including the early return in the child loop
  // and an exception.
  struct TEnd {
    Ref<ILayer> Layer;
    ~TEnd() { Layer->Finalize(); }
  } end{layer};
  Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
  const bool showHidden = [&] {
    const Variant option = manager->GetDebugOption(kShowHiddenColumns);
    return !option.IsClear() && VariantToBool(option);
  }();
  std::vector<TGroupField> offered;
  for (fields->First(); !fields->Eof(); fields->Next()) {
    const int role = fields->FieldRole();
    // Detail and computed fields are dropped even with the debug switch on; the switch lifts only
    // the rule about hidden fields.
    if (role == kDetailRole || role == kComputedRole || (fields->Hidden() && !showHidden)) continue;
    const std::string label = fields->DisplayLabel();
    offered.push_back({fields->FieldName(), label.empty() ? fields->FieldName() : label,
                       fields->FieldType(), ""});
  }
  // The children come in the order of the field names, last name first.
  std::stable_sort(offered.begin(), offered.end(),
                   [](const TGroupField& a, const TGroupField& b) { return a.Name > b.Name; });
  for (const TGroupField& field : offered) {
    Ref<IParamDescription> child =
        Uconstraintparams::CreateParamByDescription(nullptr, kGroupFieldKind);
    // Children added before this point stay in the group when one cannot be made.
    if (!child) return;
    child->Initialize(Variant::Null());
    child->SetName(kGroupChildPrefix + field.Name);
    child->SetCaption(field.Caption);
    child->SetLevel(group->GetLevel() + 1);
    // The type travels with the child so that the result can be computed later without creating
    // the layer again.
    child->GetContext()->SetValue("FieldType", Variant(field.FieldType));
    group->AddChild(child);
  }
}

void TGetResultGroupParamController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр"});
  Ref<IParamDescription> group = ParamOf(params);
  // Cleared first, so that a check state of 0 or an error raised by GroupClause leaves an empty
  // value instead of an earlier specification.
  group->SetValue(Variant(std::string()));
  if (group->GetCheckState() == 0) return;
  std::vector<TGroupField> fields;
  const size_t prefix = std::string(kGroupChildPrefix).size();
  Ref<IList> children = group->GetChildList();
  for (int i = 0; children && i < children->Size(); ++i) {
    Ref<IParamDescription> child = Supports<IParamDescription>(children->Get(i));
    if (!child) continue;
    const std::string name = child->GetName();
    // A child without a stored type gets type 0 below, and the numeric check for an average or a
    // product is made on that.
    const Variant type = child->GetContext()->Exists("FieldType")
                             ? child->GetContext()->GetValue("FieldType")
                             : Variant::Null();
    // The prefix has 13 characters, so "$GroupClause.A" gives the field name "A". A name no longer
    // than the prefix gives an empty field name.
    fields.push_back({name.size() > prefix ? name.substr(prefix) : std::string(),
                      child->GetCaption(), type.IsClear() ? 0 : static_cast<int>(type.AsInteger()),
                      VarToStr(child->GetValue())});
  }
  group->SetValue(Variant(GroupClause(fields)));
}
