/*
 * Creates layers, fills their context and tests the current record against the layer's inner
 * filter. The controllers share no state: each takes its input from the parameters and either acts
 * on the layer or writes its result back into them. The filter test hands the filter text to
 * TLayerExpressionCalculator as an expression and judges the value it returns.
 */
#include "layer-controllers/LayerContextControllers.h"

#include <string>

#include "layer-controllers/LayerExpressionCalculator.h"
#include "layer-controllers/LayerParams.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/HostObjectInterfaces.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"

using Ulayerparams::RequiredLayer;

namespace {}  // namespace

void TLayerConstructorController::Perform(const Ref<IParamValues>& params) {
  if (!params->Exists("Идентификатор"))
    throw EBaseException(std::string(ClassName()) + ".Perform :" + " Не задан идентификатор слоя");
  const Variant id = params->Get_Value("Идентификатор");
  int options = 0;
  if (params->Exists("Опции")) {
    const Variant given = params->Get_Value("Опции");
    if (!given.IsClear()) options = given.AsInteger();
  }
  // Only the low byte reaches the manager: 0x105 arrives as 0x05. Absent or cleared options count
  // as 0.
  Ref<ILayer> layer = GetLayersManager()->CreateLayer(id, static_cast<uint8_t>(options & 0xFF));
  params->Set_Value("Слой", Variant(Ref<IInterface>(layer)));
}

void TAddContextParamsController::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = RequiredLayer(ClassName(), params);
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Значения"});
  Ref<IVariables> context = layer->GetContextParams();
  if (!context) return;
  for (const std::string& item : Text::CommaTextSplit(VarToStr(params->Get_Value("Значения")))) {
    std::string name, value;
    // An item that does not split into a name and a value is skipped, and the rest are still
    // applied.
    if (!Text::SplitNameValue(item, name, value)) continue;
    context->SetValue(name, Variant(value));
  }
}

void TLayerCheckRecordForFilterOnPost::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = RequiredLayer(ClassName(), params);
  const std::string filter = layer->GetInnerFilter();
  if (Text::Trim(filter).empty()) {
    params->Set_AsBoolean("Результат", true);
    return;
  }
  Ref<TStaticSet> data = layer->GetData();
  // A set at both Bof and Eof has no record to test, unless one is being inserted, which is then
  // the record to check.
  if (!data || (data->Bof() && data->Eof() && data->State() != dsInsert)) {
    params->Set_AsBoolean("Результат", true);
    return;
  }
  Variant value;
  MakeRef<TLayerExpressionCalculator>(layer)->Calculate(filter, value);
  // Only a numeric 1 passes; a cleared value or the text "1" counts as a failure.
  const bool passes = !value.IsClear() && !value.IsString() && value.AsDouble() == 1;
  if (passes) return;
  if (params->Exists("СообщениеОбОшибке"))
    throw EBaseException(VarToStr(params->Get_Value("СообщениеОбОшибке")));
  params->Set_AsBoolean("Результат", false);
}
