#include "platform/dataset/Hooks.h"

#include <utility>

// The weak references only tell whether the field or the set still lives: an object that is not
// counted (one on the stack) must never be taken a counted reference of.

namespace {

//! Puts `hook` into the slot `member` of `owner` and answers the handle that, while the slot
//! still holds `hook`, empties it or gives it back what it held before.
template <class Owner, class Event>
THookHandle ConnectSlot(Owner& owner, Event Owner::*member, Event hook,
                        Udatasethooks::TOnRemove onRemove) {
  Event previous = std::exchange(owner.*member, hook);
  if (onRemove == Udatasethooks::TOnRemove::Clear) previous = {};
  return THookHandle([target = &owner, alive = WeakRef<Owner>(&owner), member, hook, previous] {
    if (!alive.Expired() && target->*member == hook) target->*member = previous;
  });
}

}  // namespace

THookHandle Udatasethooks::ConnectOnChange(TField& field, TFieldNotifyEvent hook,
                                           TOnRemove onRemove) {
  return ConnectSlot(field, &TField::OnChange, hook, onRemove);
}

THookHandle Udatasethooks::ConnectOnValidate(TField& field, TFieldNotifyEvent hook,
                                             TOnRemove onRemove) {
  return ConnectSlot(field, &TField::OnValidate, hook, onRemove);
}

THookHandle Udatasethooks::ConnectPumpRecord(TStaticSet& dataSet, TPumpRecordEvent hook,
                                             TOnRemove onRemove) {
  return ConnectSlot(dataSet, &TStaticSet::OnPumpRecord, hook, onRemove);
}

THookHandle Udatasethooks::ConnectLoadProgress(TStaticSet& dataSet, TLoadProgressEvent hook,
                                               TOnRemove onRemove) {
  return ConnectSlot(dataSet, &TStaticSet::OnLoadProgress, hook, onRemove);
}

THookHandle Udatasethooks::ConnectAfterScroll(TStaticSet& dataSet, TDataSetNotifyEvent hook,
                                              TOnRemove onRemove) {
  return ConnectSlot(dataSet, &TStaticSet::AfterScroll, hook, onRemove);
}

THookHandle Udatasethooks::ConnectNewRecord(TStaticSet& dataSet, TDataSetNotifyEvent hook,
                                            TOnRemove onRemove) {
  return ConnectSlot(dataSet, &TStaticSet::OnNewRecord, hook, onRemove);
}

THookHandle Udatasethooks::ConnectCalcFields(TStaticSet& dataSet, TDataSetNotifyEvent hook,
                                             TOnRemove onRemove) {
  return ConnectSlot(dataSet, &TStaticSet::OnCalcFields, hook, onRemove);
}

THookHandle Udatasethooks::ConnectBeforeOperation(TStaticSet& dataSet, TOperationEvent hook,
                                                  TOnRemove onRemove) {
  return ConnectSlot(dataSet, &TStaticSet::BeforeOperation, hook, onRemove);
}

THookHandle Udatasethooks::ConnectAfterOperation(TStaticSet& dataSet, TOperationEvent hook,
                                                 TOnRemove onRemove) {
  return ConnectSlot(dataSet, &TStaticSet::AfterOperation, hook, onRemove);
}

THookHandle Udatasethooks::ConnectDataEventHook(TStaticSet& dataSet, TOperationEvent hook) {
  dataSet.AddDataEventHook(hook);
  return THookHandle([target = &dataSet, alive = WeakRef<TStaticSet>(&dataSet), hook] {
    if (!alive.Expired()) target->RemoveDataEventHook(hook);
  });
}

THookHandle Udatasethooks::ConnectFilterRecord(TStaticSet& dataSet, TFilterRecordEvent hook,
                                               TOnRemove onRemove) {
  const TFilterRecordEvent previous =
      onRemove == TOnRemove::RestorePrevious ? dataSet.OnFilterRecord() : TFilterRecordEvent{};
  dataSet.SetOnFilterRecord(hook);
  return THookHandle([target = &dataSet, alive = WeakRef<TStaticSet>(&dataSet), hook, previous] {
    if (!alive.Expired() && target->OnFilterRecord() == hook) target->SetOnFilterRecord(previous);
  });
}
