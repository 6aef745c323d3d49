#include "platform/dataset/Hooks.h"

// The weak references only tell whether the field or the set still lives: an object that is not
// counted (one on the stack) must never be taken a counted reference of.

THookHandle Udatasethooks::ConnectOnChange(TField& field, TFieldNotifyEvent hook) {
  field.OnChange = hook;
  return THookHandle([target = &field, alive = WeakRef<TField>(&field), hook] {
    if (!alive.Expired() && target->OnChange == hook) target->OnChange = {};
  });
}

THookHandle Udatasethooks::ConnectDataEventHook(TStaticSet& dataSet, TOperationEvent hook) {
  dataSet.AddDataEventHook(hook);
  return THookHandle([target = &dataSet, alive = WeakRef<TStaticSet>(&dataSet), hook] {
    if (!alive.Expired()) target->RemoveDataEventHook(hook);
  });
}
