/*
 * Three independent controllers that carry values between layers and their parameters. The first
 * turns "$Layer." parameters into one condition, kept under "Condition" in the same variables. The
 * second copies caption values and constants into the rows of a detail, following a list of field
 * links. The third hands a source filter to a reference-book link when the field name matches.
 * They share no state; each takes its objects from the call's parameters and raises EInvalidCast
 * for an object of the wrong type.
 */
#include "layer-controllers/LayerParamConditions.h"

#include <optional>

#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayerHandbookLink.h"
#include "layer-model/LinkedFieldInfo.h"
#include "layer-runtime/conditions/LayerConditionControllers.h"
#include "platform/core/Collections.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/DetailRefFieldInfo.h"
#include "platform/events/DocCondition.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/Variables.h"

namespace {

//! The prefix of the layer parameters that carry a value for a field of the layer.
constexpr std::string_view kLayerPrefix = "$Layer.";

// The result is never null: a value that is no interface, or one that does not support `I`, raises
// instead.
template <class I>
Ref<I> RequiredItf(const Ref<IParamValues>& params, const char* name) {
  const Variant value = params->Get_Value(name);
  Ref<I> itf = value.IsInterface() ? Supports<I>(value.AsInterface()) : Ref<I>();
  if (!itf) throw EInvalidCast();
  return itf;
}

Ref<IInterface> Itf(const Ref<IDocCondition>& condition) {
  return Ref<IInterface>(condition);
}

}  // namespace

// ---- Layer parameters to a condition -----------------------------------------------------------

void TConvertLayerParamsToConditionWithNull::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "ПараметрыСлоя"});
  Ref<ILayer> layer = RequiredItf<ILayer>(params, "Слой");
  Ref<IVariables> vars = RequiredItf<IVariables>(params, "ПараметрыСлоя");
  Ref<ILayerDescription> description = layer->GetDescription();
  Ref<ILayerFieldsDescription> fields =
      description ? description->GetFieldsDescription() : Ref<ILayerFieldsDescription>();

  // The walk goes over a copy, so that removing a variable does not disturb it.
  Ref<IVariables> copy = CoVariables::Create();
  copy->AddAll(vars);
  Ref<IDocCondition> result;
  for (int i = 0; i < copy->Count(); ++i) {
    const std::string name = copy->GetName(i);
    // Only "$Layer." followed by a field name: a name such as "$Layers…" names no field.
    if (name.size() <= kLayerPrefix.size() || name.compare(0, kLayerPrefix.size(), kLayerPrefix))
      continue;
    // Cuts the seven characters of the prefix: "$Layer.Code" gives "Code".
    const std::string field = name.substr(kLayerPrefix.size());
    // Parameters skipped here or by the next test are not deleted and stay among the layer
    // parameters.
    if (field.find(".Ограничение") != std::string::npos) continue;
    // Besides testing the name, Find places the description on that field, so the type and mask
    // read below belong to it.
    if (!fields || !fields->Find(field)) continue;
    Ref<IAdvancedConditionConstructor> c = Ulayerhelpers::ConditionConstructor();
    const Variant value = Ulayerhelpers::ConvertFilterValue(
        copy->GetValueByIndex(i), fields->FieldType(), fields->Mask(), false);
    Ref<IDocCondition> equal =
        c->CreateCondition(1, {Ref<IInterface>(c->CreateFieldOperand(field)),
                               Ref<IInterface>(c->CreateValueOperand(value))});
    // Each comparison gets its own null alternative before it is joined, so a null in one field
    // does not excuse a mismatch in another.
    Ref<IDocCondition> condition = Ulayerhelpers::OrFieldIsNull(equal, field);
    // Conditions nest to the left: for fields A, B and C the result is 14(14(A, B), C), and a
    // single field gives its condition unwrapped.
    result = result ? c->CreateCondition(14, {Itf(result), Itf(condition)}) : condition;
    // A converted parameter is removed from the original variables, so a second run does not add
    // the same condition again.
    vars->Delete(name);
  }
  if (!result) return;
  // A condition already present is kept as the first operand of the join. Any other value under
  // this name is replaced by the new condition.
  if (vars->Exists("Condition")) {
    const Variant old = vars->GetValue("Condition");
    if (Ref<IDocCondition> given =
            old.IsInterface() ? Supports<IDocCondition>(old.AsInterface()) : nullptr) {
      vars->SetValue("Condition",
                     Variant(Itf(Ulayerhelpers::ConditionConstructor()->CreateCondition(
                         14, {Itf(given), Itf(result)}))));
      return;
    }
  }
  vars->SetValue("Condition", Variant(Itf(result)));
}

// ---- Detail keys from the caption ---------------------------------------------------------------

void TFillNullKeysInDetailFromCaption::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(
      ClassName(), params, {"Заголовок", "Детализация", "ИмяДетализации", "ОписаниеСвязи"});
  if (params->Exists("ИменаОбрабатываемыхДетализаций")) {
    const std::string names = VarToStr(params->Get_Value("ИменаОбрабатываемыхДетализаций"));
    const std::string detailName = VarToStr(params->Get_Value("ИмяДетализации"));
    // Both sides are wrapped in commas so that only whole names match: "Good" is not found in
    // "Goods,Orders". Blanks are not trimmed, so the list must have none around its commas. An
    // empty list lets every detail through.
    if (!names.empty() &&
        Text::UpperCase("," + names + ",").find(Text::UpperCase("," + detailName + ",")) ==
            std::string::npos)
      return;
  }
  const Variant linkValue = params->Get_Value("ОписаниеСвязи");
  // No link description means nothing to fill, and the call ends quietly; a value that is present
  // but is not a list raises.
  if (linkValue.IsClear() || (linkValue.IsInterface() && !linkValue.AsInterface())) return;
  Ref<IList> links = linkValue.IsInterface() ? Supports<IList>(linkValue.AsInterface()) : nullptr;
  if (!links) throw EInvalidCast();
  Ref<ILayer> caption = RequiredItf<ILayer>(params, "Заголовок");
  Ref<ILayer> detail = RequiredItf<ILayer>(params, "Детализация");
  Ref<TStaticSet> captionData = caption->GetData();
  Ref<TStaticSet> data = detail->GetData();
  if (!data || !captionData) return;

  for (data->First(); !data->Eof(); data->Next()) {
    for (int i = 0; i < links->Size(); ++i) {
      auto* link = dynamic_cast<TDetailRefFieldInfo*>(links->Get(i).get());
      if (!link) continue;
      // Keeps "no value" apart from empty text. A null caption field, or a link of another source
      // kind, leaves the detail field untouched, while an empty constant is written as an empty
      // string.
      std::optional<std::string> value;
      if (link->GetSource() == rfsHeaderField) {
        TField* source = captionData->FieldByName(link->GetValue());
        if (!source->IsNull()) value = source->AsString();
      } else if (link->GetSource() == rfsConstant) {
        value = link->GetValue();
      }
      if (!value) continue;
      // Every link is posted on its own, so a row with three links goes through three edits.
      data->Edit();
      try {
        data->FieldByName(link->GetDetailFieldName())->SetAsString(*value);
        data->Post();
      } catch (...) {
        // Drops only the edit in progress before the error goes on; values posted for earlier
        // links and rows remain.
        data->Cancel();
        throw;
      }
    }
  }
}

// ---- The source filter of a reference-book link -----------------------------------------------

void TLayerLinkedFieldSetSourceFilter::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"ОбработчикСправочника", "ИмяПоля", "Фильтр"});
  const Variant handler = params->Get_Value("ОбработчикСправочника");
  auto* linked = handler.IsInterface()
                     ? dynamic_cast<TLinkedFieldInfo*>(handler.AsInterface().get())
                     : nullptr;
  if (!linked) throw EInvalidCast();
  // A handler of another field is passed over silently, letter case ignored.
  if (!Text::SameText(VarToStr(params->Get_Value("ИмяПоля")), linked->FieldName)) return;
  // A linked field that is not a reference-book object keeps its state, and no error is raised.
  if (Ref<ILayerHandbookObject> book = Supports<ILayerHandbookObject>(handler.AsInterface()))
    book->SetSourceFilter(VarToStr(params->Get_Value("Фильтр")));
}
