// The layer's data with enumeration names in place of values, and its data-set adapter.
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/conditions/EnumDereference.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/dataset/Hooks.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/DataSetAdapter.h"

// Copies the layer's rows into `target`, which must be a TStaticSet, otherwise it throws.
// Dereferences are prepared per enumeration field first, then applied by a hook while the records
// are pumped.
void TLayer::CalcEnums(const Ref<IInterface>& target) {
  auto* set = dynamic_cast<TStaticSet*>(target.get());
  if (!set) throw EBaseException("TLayer.CalcEnums: в ss требуется TStaticSet");
  // The extra option is combined for this call only; `layerOptions_` keeps its value.
  customizer_->CustomizeData(*set, layerOptions_ | loEnumsAsStrings);
  set->Open();

  Ref<ILayerFieldsDescription> fields =
      description_ ? description_->GetFieldsDescription() : nullptr;
  TEnumDereferenceList list;
  // Fields are paired by position, not by name, and the smaller field count bounds the loop.
  for (int i = 0; i < data_->FieldCount() && i < set->FieldCount(); ++i) {
    TField* field = data_->Fields(i);
    // Find must come first: it puts the description on the field that FieldType and EnumRef then
    // read.
    if (!fields || !fields->Find(field->FieldName())) continue;
    const int type = fields->FieldType();
    if (type != 8 && type != 18) continue;
    // Checked only once an enumeration field turns up, so a layer with none needs no manager here.
    if (!GetLayersManager() || !GetLayersManager()->GetEnumStore())
      throw EBaseException("TLayer.CalcEnums: менеджер слоев не определен");
    Ref<TStaticSet> values = GetLayersManager()->GetEnumStore()->GetEnumValues(fields->EnumRef());
    // The pump copies the integer into the target's field and leaves the data's cursor where it
    // is, so the dereference reads the copied value.
    if (type == 18)
      list.push_back(
          std::make_unique<TMultiEnumDereference>(type, values, set->Fields(i), nullptr));
    else
      list.push_back(std::make_unique<TEnumDereference>(type, values, set->Fields(i), nullptr));
  }
  // The hook keeps the address of the local `list`; being declared later, the handle is destroyed
  // before it.
  const THookHandle hook =
      Udatasethooks::ConnectPumpRecord(*set, {&Uenumdereference::ApplyEnumDereferencesHook, &list},
                                       Udatasethooks::TOnRemove::RestorePrevious);
  set->PumpData(*data_, usUnmodified);
}

// Adapts `data_` itself, not a set filled by CalcEnums.
Ref<IInterface> TLayer::GetDataSetAdapter() {
  return Ref<IInterface>(
      Uadapterssupport::GetDataSetAdapter(Uprojectutils::GetHostApplication(), data_, false));
}
