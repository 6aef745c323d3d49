#pragma once
// Hooks installed with a handle: the handle's end takes the hook back (when the field or the
// data set still lives and still has it), so that a hook never outlives its owner and no owner
// has to remember to remove it.
#include "platform/core/HookHandle.h"
#include "platform/dataset/StaticSet.h"

namespace Udatasethooks {

//! What a single-slot hook (every hook but the data-event hooks) leaves in its slot when its
//! handle takes it back: nothing, or the hook it replaced (a hook put in for the length of one
//! operation inside another's, or an empty hook that switches the slot off for a while). The
//! hooks of a slot form a chain (platform/dataset/HookChain.h): what comes back is the newest
//! hook under it whose handle still lives, never one taken back meanwhile.
enum class TOnRemove { Clear, RestorePrevious };

//! Installs `hook` as the field's OnChange.
[[nodiscard]] THookHandle ConnectOnChange(TField& field, TFieldNotifyEvent hook,
                                          TOnRemove onRemove = TOnRemove::Clear);

//! Installs `hook` as the field's OnValidate.
[[nodiscard]] THookHandle ConnectOnValidate(TField& field, TFieldNotifyEvent hook,
                                            TOnRemove onRemove = TOnRemove::Clear);

//! Installs `hook` as the field's text handler (OnGetText).
[[nodiscard]] THookHandle ConnectOnGetText(TField& field, TFieldGetTextEvent hook,
                                           TOnRemove onRemove = TOnRemove::Clear);

//! Installs a data-event hook of the data set (several may be installed).
[[nodiscard]] THookHandle ConnectDataEventHook(TStaticSet& dataSet, TOperationEvent hook);

//! Installs the data set's pump-record hook.
[[nodiscard]] THookHandle ConnectPumpRecord(TStaticSet& dataSet, TPumpRecordEvent hook,
                                            TOnRemove onRemove = TOnRemove::Clear);

//! Installs the data set's load-progress hook.
[[nodiscard]] THookHandle ConnectLoadProgress(TStaticSet& dataSet, TLoadProgressEvent hook,
                                              TOnRemove onRemove = TOnRemove::Clear);

//! Installs the data set's record filter.
[[nodiscard]] THookHandle ConnectFilterRecord(TStaticSet& dataSet, TFilterRecordEvent hook,
                                              TOnRemove onRemove = TOnRemove::Clear);

//! Installs the data set's after-scroll, new-record or calculated-fields hook.
[[nodiscard]] THookHandle ConnectAfterScroll(TStaticSet& dataSet, TDataSetNotifyEvent hook,
                                             TOnRemove onRemove = TOnRemove::Clear);
[[nodiscard]] THookHandle ConnectNewRecord(TStaticSet& dataSet, TDataSetNotifyEvent hook,
                                           TOnRemove onRemove = TOnRemove::Clear);
[[nodiscard]] THookHandle ConnectCalcFields(TStaticSet& dataSet, TDataSetNotifyEvent hook,
                                            TOnRemove onRemove = TOnRemove::Clear);

//! Installs the data set's process-section hook (asked before each write statement) or its
//! parameter hook (asked for a script parameter the set does not hold).
[[nodiscard]] THookHandle ConnectProcessSection(TStaticSet& dataSet, TProcessSectionEvent hook,
                                                TOnRemove onRemove = TOnRemove::Clear);
[[nodiscard]] THookHandle ConnectGetSQLParameter(TStaticSet& dataSet, TGetSQLParameterEvent hook,
                                                 TOnRemove onRemove = TOnRemove::Clear);

//! Installs the data set's hook before or after a record operation.
[[nodiscard]] THookHandle ConnectBeforeOperation(TStaticSet& dataSet, TOperationEvent hook,
                                                 TOnRemove onRemove = TOnRemove::Clear);
[[nodiscard]] THookHandle ConnectAfterOperation(TStaticSet& dataSet, TOperationEvent hook,
                                                TOnRemove onRemove = TOnRemove::Clear);

//! The live hook under `mine` in its slot's chain: empty when none lives under it or `mine` is
//! not in the slot. A hook that hands on to the one it covered asks for it at each call instead
//! of keeping a copy, so that a hook taken back, or whose owner has ended, is never called.
[[nodiscard]] TOperationEvent NextBeforeOperation(TStaticSet& dataSet, const TOperationEvent& mine);
[[nodiscard]] TOperationEvent NextAfterOperation(TStaticSet& dataSet, const TOperationEvent& mine);
[[nodiscard]] TDataSetNotifyEvent NextNewRecord(TStaticSet& dataSet,
                                                const TDataSetNotifyEvent& mine);
[[nodiscard]] TPumpRecordEvent NextPumpRecord(TStaticSet& dataSet, const TPumpRecordEvent& mine);
[[nodiscard]] TFilterRecordEvent NextFilterRecord(TStaticSet& dataSet,
                                                  const TFilterRecordEvent& mine);

}  // namespace Udatasethooks
