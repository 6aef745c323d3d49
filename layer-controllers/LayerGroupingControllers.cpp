#include "layer-controllers/LayerGroupingControllers.h"

#include "layer-controllers/LayerParams.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"

using Ulayerparams::RequiredLayer;

namespace {

//! The layer's in-memory data set; raises "<controller>.Perform: в Layer.Data требуется
//! TStaticSet" when it has none.
Ref<TStaticSet> RequiredData(const std::string& controller, const Ref<ILayer>& layer) {
  Ref<TStaticSet> data = layer->GetData();
  if (!data) throw EBaseException(controller + ".Perform: в Layer.Data требуется TStaticSet");
  return data;
}

//! Merges `copy` (the layer's rows taken before) into `data` by `spec`, clearing `data` first
//! when `clear`. A merge that fails leaves `data` with the rows of `copy` again.
void MergeBack(TStaticSet& data, TStaticSet& copy, const std::string& spec, bool clear) {
  if (clear) data.Clear();
  try {
    data.GroupData(copy, spec);
  } catch (...) {
    data.Cancel();
    data.Clear();
    data.PumpData(copy);
    throw;
  }
}

//! A copy of the visible rows of `data` (fields and rows, each as an unchanged row).
Ref<TStaticSet> CopyOf(TStaticSet& data) {
  auto copy = MakeRef<TStaticSet>();
  copy->Assign(data);
  return copy;
}

//! Puts a data set's filter back when it ends.
class TFilterRestore {
 public:
  explicit TFilterRestore(TStaticSet& data)
      : data_(data), filter_(data.Filter()), filtered_(data.Filtered()) {}
  ~TFilterRestore() {
    data_.SetFiltered(false);
    data_.SetFilter(filter_);
    data_.SetFiltered(filtered_);
  }
  TFilterRestore(const TFilterRestore&) = delete;
  TFilterRestore& operator=(const TFilterRestore&) = delete;

 private:
  TStaticSet& data_;
  std::string filter_;
  bool filtered_;
};

}  // namespace

void TLayerCalcClsLevelController::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = RequiredLayer(ClassName(), params, "Layer");
  Ref<TStaticSet> data = RequiredData(ClassName(), layer);
  Ref<ILayerDescription> description = layer->GetDescription();
  if (!description) throw EBaseException(ClassName() + ".Perform: у слоя нет описания");
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  Ref<TStaticSet> levels = fields->Data();
  TFilterRestore restore(*levels);
  levels->SetFiltered(false);
  levels->SetFilter("FieldName like \"*.Уровень*\"");
  levels->SetFiltered(true);
  // The level formulas are quoted texts: the merge takes what is inside.
  std::string spec = "keys=*";
  for (fields->First(); !fields->Eof(); fields->Next()) {
    const std::string formula = fields->Formula();
    spec += ";" + fields->FieldName() + "=" +
            (formula.size() < 2 ? std::string() : formula.substr(1, formula.size() - 2));
  }
  Ref<TStaticSet> copy = CopyOf(*data);
  MergeBack(*data, *copy, spec, true);
}

void TLayerInnerGroupDataController::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = RequiredLayer(ClassName(), params, "Слой");
  Ref<TStaticSet> data = RequiredData(ClassName(), layer);
  std::string spec;
  if (params->Exists("СтрокаГруппировки")) spec = VarToStr(params->Get_Value("СтрокаГруппировки"));
  if (spec.empty()) {
    Ref<ILayerDescription> description = layer->GetDescription();
    if (!description) throw EBaseException(ClassName() + ".Perform: у слоя нет описания");
    spec = "default=false;insert=true;update=true;keys=" + description->GetKeyFieldList() + ";" +
           description->GetGroupTemplate();
  }
  const Variant remove = params->Exists("Удалять") ? params->Get_Value("Удалять") : Variant();
  Ref<TStaticSet> copy = CopyOf(*data);
  MergeBack(*data, *copy, spec, remove.IsClear() || VariantToBool(remove));
}
