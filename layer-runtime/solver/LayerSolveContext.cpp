/*
 * Holds the layers and data sets of one calculation and passes control results upwards.
 * DoControlBackGroup merges rows into each control source and then calls the same method on that
 * source's context, so the climb is a depth-first recursion through linked contexts. The climbing_
 * flag marks the contexts on the current path. The control results set is created on demand, and
 * Clear leaves it and the work data in place.
 */
#include "layer-runtime/solver/LayerSolveContext.h"

#include "layer-model/LayerUtils.h"
#include "platform/core/Exceptions.h"
#include "platform/dataset/DataText.h"

TLayerSolveContext::TLayerSolveContext()
    : sourceLayers_(MakeRef<TInterfaceMap>(false)),
      workData_(MakeRef<TStaticSet>()),
      layers_(MakeRef<TInterfaceListEx>()),
      controlSources_(MakeRef<TInterfaceMap>(true)) {
  workData_->SetCachedUpdates(true);
}

// SetLayerList can store null, hence the test. Clearing empties the list object itself, so whoever
// shares it sees it empty too.
TLayerSolveContext::~TLayerSolveContext() {
  sourceLayers_->Clear();
  controlSources_->Clear();
  if (layers_) layers_->Clear();
}

Ref<ILayer> TLayerSolveContext::GetSourceLayer(const std::string& alias) {
  return Supports<ILayer>(sourceLayers_->Get(alias));
}

Ref<ILayer> TLayerSolveContext::GetSourceLayerByIndex(int index) {
  return Supports<ILayer>(sourceLayers_->Get_Value(index));
}

Ref<ILayer> TLayerSolveContext::GetLayer(int index) {
  return layers_->GetAs<ILayer>(index);
}

// Answers null until control mode is on. The first call after that creates the set, and later
// calls return the same one even if the mode is switched off again.
Ref<TStaticSet> TLayerSolveContext::GetControlResults() {
  if (!controlResults_ && controlMode_) {
    auto results = MakeRef<TStaticSet>();
    results->CreateField("Source", ftString, 255);
    results->CreateField("SourceRecordID", ftInteger);
    results->CreateField("CalcRecordID", ftInteger);
    results->CreateField("ControlRecordFlag", ftInteger);
    results->SetCachedUpdates(true);
    results->OpenEmpty();
    results->SetIndexFieldNames("Source;SourceRecordID");
    controlResults_ = results;
  }
  return controlResults_;
}

// The first layer stored under an alias wins. Keys are upper-cased, so "src" and "SRC" name the
// same entry and the second is ignored.
void TLayerSolveContext::AddSourceLayer(const Ref<ILayer>& layer, const std::string& alias) {
  const std::string key = Datatext::Upper(alias);
  if (!sourceLayers_->ContainsKey(key)) sourceLayers_->Put(key, layer);
}

bool TLayerSolveContext::ContainsLayer(const Ref<ILayer>& layer) {
  for (int i = 0; i < layers_->Count(); ++i)
    if (layers_->GetAs<ILayer>(i).get() == layer.get()) return true;
  return false;
}

void TLayerSolveContext::Clear() {
  sourceLayers_->Clear();
  controlSources_->Clear();
  layers_->Clear();
}

std::string TLayerSolveContext::ControlBackGroupRule(const std::string& keyList) {
  return "insert=false;default=false;ControlResult=max(ControlResult);"
         "ControlMessage=sum(ControlMessage)" +
         Ulayerutils::BuildKeysSpec(keyList, true);
}

void TLayerSolveContext::DoControlBackGroup(const Ref<IInterface>& data) {
  auto* calculated = dynamic_cast<TStaticSet*>(data.get());
  if (!calculated)
    throw EBaseException("TLayerSolveContext.DoControlBackGroup: в Data требуется TStaticSet");
  if (climbing_) return;  // reached again through the sources' contexts
  climbing_ = true;
  // The destructor resets the flag on every way out, including the exceptions below; a flag left
  // set would turn later climbs into no-ops.
  struct TClimbEnd {
    bool& flag;
    ~TClimbEnd() { flag = false; }
  } end{climbing_};
  for (int i = 0; i < controlSources_->Count(); ++i) {
    Ref<ILayer> source = Supports<ILayer>(controlSources_->Get_Value(i));
    Ref<TStaticSet> sourceData = source ? source->GetData() : nullptr;
    if (!sourceData)
      throw EBaseException(
          "TLayerSolveContext.DoControlBackGroup: в ControlSource.Data требуется TStaticSet");
    sourceData->SetKeyFields("");
    // The map key of a control source is its key list, which decides how calculated rows are
    // matched to the source's rows.
    sourceData->GroupData(*calculated, ControlBackGroupRule(controlSources_->Get_Key(i)));
    // The source's data, now merged, becomes the calculated data of the next step, and that branch
    // is finished before the next control source is taken.
    if (Ref<ILayerSolveContext> next = source->GetSolveContext())
      next->DoControlBackGroup(Ref<IInterface>(sourceData.get()));
  }
}
