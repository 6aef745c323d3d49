#include "layer-runtime/layer/LinkedCalcFieldInfo.h"

#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"

void TLinkedCalcFieldInfo::RefreshLinkedValues(TStaticSet&) {}

void TLinkedCalcFieldInfo::RefreshDataSet(TStaticSet&) {}

void TLinkedCalcFieldInfo::FieldChanged(TStaticSet& dataSet, const std::string& fieldName) {
  // The record's new values are written through the same field events: they must not start the
  // operation again.
  if (Busy) return;
  const TFieldLinkInfo* link = FindLinkByField(fieldName);
  if (!link || !(link->Flags & lfTrigger)) return;
  Ref<ILayer> layer = Layer.Lock();
  if (!layer) return;
  TLayersManager* manager = layer->GetLayersManager();
  if (!manager) return;
  Busy = true;
  try {
    manager->GetSolver<ILayerSolverPart>().ExecOperations(layer, dataSet, true, OperationID,
                                                          Operations.get());
  } catch (...) {
    Busy = false;
    throw;
  }
  Busy = false;
}
