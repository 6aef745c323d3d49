// What each state locks: the data-edit locks that a document layer's workflow switches on by the
// state of the current record, relative to the jumps of the workflow: the decision of one lock by
// a jump's start state, the locks of a scheme added to a layer's lock schema, and one lock on one
// named jump.
#pragma once

#include <string>

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"
#include "workflow/LockInterfaces.h"
#include "workflow/StateInterfaces.h"

//! The decision of a lock linked to a jump: the lock fires for records that stand in the jump's
//! start state and, on a layer without records, when a new document would start there.
class TCheckBlocked : public TBaseObject,
                      public virtual IController,
                      public virtual ILockController {
 public:
  QUILLON_CLASS(TCheckBlocked, TBaseObject)
  //! Gives a new document of `alias` the workflow's initial state to know the empty-layer answer.
  TCheckBlocked(const Ref<IStateWorkflow>& workflow, const std::string& alias,
                const Ref<IJump>& jump);
  bool IsLocked(const Ref<ILayer>& layer, const Ref<ILayer>& mainLayer, bool& noCache) override;
  //! "Слой" → "Результат".
  void Perform(const Ref<IParamValues>& params) override;

 private:
  Ref<IStateWorkflow> workflow_;
  Ref<IJump> jump_;
  bool emptyAnswer_ = false;
};

//! "Платформа.Состояния.ДобавитьБлокировкиКСхеме": the locks of "СхемаСостояний" for the layer
//! "Алиас" in "СхемаБлокировок".
class TAddLocksMetaData : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAddLocksMetaData, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Состояния.ДобавитьБлокировкиКСхеме";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Состояния.ДобавитьБлокировкуНаПереход": the lock "ИмяБлокировки" on the jump
//! "ИмяПерехода", by "Диспозиция" (0 available, 1 unavailable, other values always; default 2).
class TAddLockOnJumpController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAddLockOnJumpController, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Состояния.ДобавитьБлокировкуНаПереход";
  void Perform(const Ref<IParamValues>& params) override;
};
