/*
 * Answers whether the current record of a layer may still be edited, and builds the lock that asks
 * this for natural keys. The two lock controllers keep their rule in IsLocked, while Perform only
 * takes the layer from the parameters and writes the answer back. The two key controllers form a
 * chain on one parameter object: the adding one runs the creating one, reads the list it left
 * there and hands the locks to the schema.
 */
#include "handbooks/requests/RequestLocks.h"

#include "handbooks/requests/RequestModel.h"
#include "layer-model/LayerDescription.h"
#include "platform/core/Collections.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"
#include "workflow/LockControllers.h"

namespace Urequestlocks {

using namespace Urequestmodel;

namespace {

// A value that does not yield an ILayer ends in EInvalidCast, so the Perform methods go on with a
// layer that is not null.
Ref<ILayer> LayerParam(const std::string& controller, const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(controller, params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer) throw EInvalidCast();
  return layer;
}

}  // namespace

// ---- TForNCIRecordsLockController ----------------------------------------------------------

bool TForNCIRecordsLockController::IsLocked(const Ref<ILayer>& layer, const Ref<ILayer>&,
                                            bool& noCache) {
  // Set before the first return, since the answer depends on the current record and can change
  // whenever the cursor moves.
  noCache = true;
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  if (!data || !data->Active()) return false;
  if (data->State() == dsInsert || data->UpdateStatus() == usInserted) return false;
  // A stored record's key is locked whatever its change says: a record the request inserted
  // in an earlier save is found again by its key as well. So the change records need not be
  // searched for each field check.
  return !data->IsEmpty();
}

void TForNCIRecordsLockController::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = LayerParam(ClassName(), params);
  bool noCache = true;
  params->Set_Value("Результат", Variant(IsLocked(layer, layer, noCache)));
}

// ---- TNCILockRecordsForAcceptedRequest -------------------------------------------------------

bool TNCILockRecordsForAcceptedRequest::IsLocked(const Ref<ILayer>& layer, const Ref<ILayer>&,
                                                 bool&) {
  if (!layer) return false;
  // A layer without a header is its own top. The climb takes at most 64 steps, so a circular chain
  // still gives an answer.
  Ref<ILayer> top = layer;
  // A chain of headers that loops back ends at the layer where it started again.
  for (int depth = 0; top->GetCaptionLayer() && depth < 64; ++depth) top = top->GetCaptionLayer();
  Ref<TStaticSet> data = top->GetData();
  if (!data || !data->Active() || !data->ActiveBuffer()) return false;
  // One date is enough, and a missing field counts as no date: with AcceptDate null and RejectDate
  // filled, the second pass returns true.
  for (const char* name : {"AcceptDate", "RejectDate"})
    if (TField* field = data->FindField(name); field && !field->IsNull()) return true;
  return false;
}

void TNCILockRecordsForAcceptedRequest::Perform(const Ref<IParamValues>& params) {
  Ref<ILayer> layer = LayerParam(ClassName(), params);
  bool noCache = false;
  params->Set_Value("Результат", Variant(IsLocked(layer, layer, noCache)));
}

// ---- The natural-key lock -------------------------------------------------------------------

void TCreateLockForNCINaturalKey::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Модель", "Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  // The schema is checked but not changed here; TAddLockForNCINaturalKey is the one that adds the
  // lock to it.
  if (!layer || !params->Get_AsItf<ILockSchema>("Модель")) throw EInvalidCast();
  Ref<TArrayList> locks = MakeRef<TArrayList>();
  locks->Add(Ref<IInterface>(TCreateLockForNaturalKey::CreateLock(
      layer->GetDescription(), Ref<IController>(MakeRef<TForNCIRecordsLockController>()))));
  params->Set_Value("СписокБлокировок", Variant(Ref<IInterface>(Ref<IList>(locks))));
}

void TAddLockForNCINaturalKey::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Модель", "Слой"});
  Ref<ILockSchema> schema = params->Get_AsItf<ILockSchema>("Модель");
  if (!schema) throw EInvalidCast();
  MakeRef<TCreateLockForNCINaturalKey>()->Perform(params);
  Ref<IList> locks = params->Get_AsItf<IList>("СписокБлокировок");
  // Without a list the loop makes no pass, and an item that is not an ILockInfo is skipped.
  for (int i = 0; locks && i < locks->Size(); ++i)
    if (Ref<ILockInfo> lock = Supports<ILockInfo>(locks->Get(i))) schema->AddLock(lock);
}

}  // namespace Urequestlocks
