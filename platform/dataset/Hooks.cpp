#include "platform/dataset/Hooks.h"

#include <algorithm>
#include <cstdint>
#include <utility>

// The weak references only tell whether the field or the set still lives: an object that is not
// counted (one on the stack) must never be taken a counted reference of.

namespace {

//! Puts `hook` into the slot of `owner` that `get` reads and `set` writes, as the newest link of
//! the slot's chain (keyed by `key`), and answers the handle that takes that link out. A hook
//! that is to leave the slot empty starts the chain anew (what it replaced is not put back); one
//! that gives back what it replaced keeps the chain under it, and a hook written into the slot by
//! hand since the chain's last change becomes its bottom.
template <class Owner, class Event, class Get, class Set>
THookHandle ConnectChained(Owner& owner, const void* key, Get get, Set set, Event hook,
                           Udatasethooks::TOnRemove onRemove) {
  const Event current = get(owner);
  auto& chain = owner.HookChains().template Of<Event>(key);
  auto& links = chain.Links;
  auto before = links;
  if (onRemove == Udatasethooks::TOnRemove::Clear || links.empty() ||
      !(links.back().Hook == current)) {
    links.clear();
    if (onRemove == Udatasethooks::TOnRemove::RestorePrevious && current)
      links.push_back({0, current});
  }
  const uint64_t id = ++chain.LastId;
  links.push_back({id, hook});
  // The chain is in place before the slot changes: a record filter runs at once over the set
  // and may hand on to the link under it. A slot that refuses the hook keeps its chain.
  try {
    set(owner, hook);
  } catch (...) {
    owner.HookChains().template Of<Event>(key).Links = std::move(before);
    throw;
  }
  return THookHandle([target = &owner, alive = WeakRef<Owner>(&owner), key, id, get, set] {
    if (alive.Expired()) return;
    auto& chain = target->HookChains().template Of<Event>(key).Links;
    auto found =
        std::find_if(chain.begin(), chain.end(), [id](const auto& link) { return link.Id == id; });
    if (found == chain.end()) return;  // a newer hook took the slot and left it empty
    const bool top = found + 1 == chain.end();
    const Event mine = found->Hook;
    chain.erase(found);
    // Only the hook the slot still holds is replaced, by the newest live link under it.
    if (top && get(*target) == mine) set(*target, chain.empty() ? Event{} : chain.back().Hook);
  });
}

//! The same for a slot that is a member of its owner.
template <class Owner, class Event>
THookHandle ConnectSlot(Owner& owner, Event Owner::*member, Event hook,
                        Udatasethooks::TOnRemove onRemove) {
  return ConnectChained(
      owner, &(owner.*member), [member](Owner& o) { return o.*member; },
      [member](Owner& o, const Event& e) { o.*member = e; }, hook, onRemove);
}

//! The key of the record filter's chain: the filter is set through the data set's setter, so its
//! chain is keyed by the chains themselves (an address in the set, as the other keys are, and one
//! that every copy of this code agrees on).
const void* FilterRecordSlot(TStaticSet& dataSet) {
  return &dataSet.HookChains();
}

template <class Event>
Event Below(TStaticSet& dataSet, Event TStaticSet::*member, const Event& mine) {
  return dataSet.HookChains().Of<Event>(&(dataSet.*member)).Below(mine);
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

THookHandle Udatasethooks::ConnectProcessSection(TStaticSet& dataSet, TProcessSectionEvent hook,
                                                 TOnRemove onRemove) {
  return ConnectSlot(dataSet, &TStaticSet::OnProcessSection, hook, onRemove);
}

THookHandle Udatasethooks::ConnectGetSQLParameter(TStaticSet& dataSet, TGetSQLParameterEvent hook,
                                                  TOnRemove onRemove) {
  return ConnectSlot(dataSet, &TStaticSet::OnGetSQLParameter, hook, onRemove);
}

THookHandle Udatasethooks::ConnectBeforeOperation(TStaticSet& dataSet, TOperationEvent hook,
                                                  TOnRemove onRemove) {
  return ConnectSlot(dataSet, &TStaticSet::BeforeOperation, hook, onRemove);
}

THookHandle Udatasethooks::ConnectAfterOperation(TStaticSet& dataSet, TOperationEvent hook,
                                                 TOnRemove onRemove) {
  return ConnectSlot(dataSet, &TStaticSet::AfterOperation, hook, onRemove);
}

THookHandle Udatasethooks::ConnectOnGetText(TField& field, TFieldGetTextEvent hook,
                                            TOnRemove onRemove) {
  // The text handler is set through the field's setter: its chain is keyed by the field's chains
  // themselves, an address in the field no other slot of the field uses.
  return ConnectChained(
      field, &field.HookChains(), [](TField& f) { return f.OnGetText(); },
      [](TField& f, const TFieldGetTextEvent& e) { f.SetOnGetText(e); }, hook, onRemove);
}

THookHandle Udatasethooks::ConnectDataEventHook(TStaticSet& dataSet, TOperationEvent hook) {
  dataSet.AddDataEventHook(hook);
  return THookHandle([target = &dataSet, alive = WeakRef<TStaticSet>(&dataSet), hook] {
    if (!alive.Expired()) target->RemoveDataEventHook(hook);
  });
}

THookHandle Udatasethooks::ConnectFilterRecord(TStaticSet& dataSet, TFilterRecordEvent hook,
                                               TOnRemove onRemove) {
  return ConnectChained(
      dataSet, FilterRecordSlot(dataSet), [](TStaticSet& set) { return set.OnFilterRecord(); },
      [](TStaticSet& set, const TFilterRecordEvent& e) { set.SetOnFilterRecord(e); }, hook,
      onRemove);
}

TOperationEvent Udatasethooks::NextBeforeOperation(TStaticSet& dataSet,
                                                   const TOperationEvent& mine) {
  return Below(dataSet, &TStaticSet::BeforeOperation, mine);
}

TOperationEvent Udatasethooks::NextAfterOperation(TStaticSet& dataSet,
                                                  const TOperationEvent& mine) {
  return Below(dataSet, &TStaticSet::AfterOperation, mine);
}

TDataSetNotifyEvent Udatasethooks::NextNewRecord(TStaticSet& dataSet,
                                                 const TDataSetNotifyEvent& mine) {
  return Below(dataSet, &TStaticSet::OnNewRecord, mine);
}

TPumpRecordEvent Udatasethooks::NextPumpRecord(TStaticSet& dataSet, const TPumpRecordEvent& mine) {
  return Below(dataSet, &TStaticSet::OnPumpRecord, mine);
}

TFilterRecordEvent Udatasethooks::NextFilterRecord(TStaticSet& dataSet,
                                                   const TFilterRecordEvent& mine) {
  return dataSet.HookChains().Of<TFilterRecordEvent>(FilterRecordSlot(dataSet)).Below(mine);
}
