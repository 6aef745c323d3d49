// The document workflow as other parts of the system reach it (the script library "States",
// workflow events): a record seen as a stateful document, a workflow scheme with its states,
// actions and transitions, the document context with the errors a state operation reports, and
// the stored definitions of schemes the run-time workflow is built from.
#pragma once

#include <string>

#include "platform/core/Collections.h"

class IState;
class IStateDef;
class IActionDef;
class IJumpDef;
class IWorkflowDef;
class IWorkflowInDocClassDef;
class ILockMetaRec;

//! A record seen as a document of a workflow scheme.
class IStatefulDocument : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{8E2F4C61-93A7-4B05-A1D8-6C3E7F290B14}");
  //! The state code; -1 when the document has no record or its state field is null.
  virtual int GetStateCode() = 0;
  //! Writes the state code into the document's record.
  virtual void SetStateCode(int code) = 0;
  //! The document's class: the alias of its layer.
  virtual std::string GetDocClassName() = 0;
};

//! One error of a state operation.
class IStateError : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{4A71D0B9-2C65-4E83-9F1A-B57E03C6D842}");
  virtual std::string GetText() = 0;
  //! Whether work on the document may go on despite the error.
  virtual bool GetCanContinue() = 0;
  virtual void SetCanContinue(bool value) = 0;
  virtual int GetCode() = 0;
};

//! A document with the errors of the operation running on it.
class IStateDocContext : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{C1B85E27-6F04-4D39-8A2E-0D97F4B6315A}");
  virtual Ref<IStatefulDocument> GetDocument() = 0;
  //! The errors (IStateError objects), the list itself (made empty on first request).
  virtual Ref<IList> GetErrors() = 0;
  virtual void AddError(const std::string& text, bool canContinue, int code) = 0;
  //! Whether work may go on: every error lets it.
  virtual bool CanContinue() = 0;
};

//! A state of a workflow scheme.
class IState : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{6D0A3F85-B7E2-4C19-95F4-21E8C7A0D3B6}");
  virtual std::string GetName() = 0;
  virtual std::string GetPictureName() = 0;
  virtual int GetCode() = 0;
};

//! A transition between two states.
class IJump : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{E93C17A4-05D8-4F6B-B2C3-8A4F61E9D270}");
  virtual std::string GetName() = 0;
  virtual Ref<IState> GetStartState() = 0;
  virtual Ref<IState> GetFinalState() = 0;
  //! Whether the transition is available (asks its availability check).
  virtual bool IsAvailable() = 0;
  //! DoJump when available; raises "Переход не доступен" otherwise.
  virtual void Jump(const Ref<IList>& documents) = 0;
  //! Moves the documents (IStatefulDocument) into the final state with the events around each.
  virtual void DoJump(const Ref<IList>& documents) = 0;
  //! Asks the command checks about the document contexts (IStateDocContext).
  virtual void CheckCommand(const Ref<IList>& contexts) = 0;
};

//! An action over documents that makes transitions.
class IAction : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{27B6E8D3-4A91-4C5E-8D07-F3C2159A6BE8}");
  virtual std::string GetName() = 0;
  virtual std::string GetPictureName() = 0;
  //! Runs the action over the documents of the list, with all its events.
  virtual void MakeMultiple(const Ref<IList>& documents) = 0;
  //! Whether the action is available and every document has exactly one available jump of it.
  virtual bool CanMakeMultiple(const Ref<IList>& documents) = 0;
  //! The transitions of the action that are available.
  virtual Ref<IList> GetAvailableJumps() = 0;
  virtual Ref<IList> GetJumps() = 0;
  virtual std::string GetDescription() = 0;
};

//! A workflow scheme.
class IStateWorkflow : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{B40F92C8-1E37-4A6D-9C58-7D2E60A4F1C3}");
  virtual std::string GetName() = 0;
  virtual Ref<IList> GetStates() = 0;
  virtual Ref<IList> GetActions() = 0;
  virtual bool CanMakeAction(const Ref<IStatefulDocument>& document,
                             const std::string& actionName) = 0;
  virtual bool CanMakeActionMultiple(const Ref<IList>& documents,
                                     const std::string& actionName) = 0;
  //! The available jumps that start at the document's state, in jump order.
  virtual Ref<IList> GetAvailableJumpsForDocument(const Ref<IStatefulDocument>& document) = 0;
  virtual Ref<IList> GetAvailableJumps() = 0;
  virtual Ref<IList> GetJumps() = 0;
  virtual void MakeAction(const Ref<IStatefulDocument>& document,
                          const std::string& actionName) = 0;
  virtual void MakeActionMultiple(const Ref<IList>& documents, const std::string& actionName) = 0;
  //! The state of a code, or nil.
  virtual Ref<IState> GetStateByCode(int code) = 0;
  //! The first action of the name (letter case ignored), or nil.
  virtual Ref<IAction> GetActionByName(const std::string& name) = 0;
  //! The first jump between the two states, or nil.
  virtual Ref<IJump> FindJump(int startCode, int finalCode) = 0;
  //! Gives a document without a state its initial state.
  virtual void SetBeginState(const Ref<IStatefulDocument>& document) = 0;
};

// ---- Stored definitions of schemes ---------------------------------------------------------

//! A stored scheme.
class IWorkflowDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{3C8E5A17-D2B4-4F69-8E03-A71B6C9D2F45}");
  virtual std::string GetName() = 0;
  //! The state records (IStateDef) of the scheme.
  virtual Ref<IList> GetStates() = 0;
  //! The action records (IActionDef) of the scheme, in button order.
  virtual Ref<IList> GetActions() = 0;
  //! The jump records (IJumpDef) of the scheme.
  virtual Ref<IList> GetJumps() = 0;
  //! The layer bindings (IWorkflowInDocClassDef) of the scheme.
  virtual Ref<IList> GetDocClasses() = 0;
};

//! A stored state.
class IStateDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{91F4B2D6-7A3C-4E85-B1D0-5E2C8F6A3B97}");
  //! "ИД": the code documents in this state hold.
  virtual int GetCode() = 0;
  virtual std::string GetName() = 0;
  virtual std::string GetPictureName() = 0;
};

//! A stored jump.
class IJumpDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{D6A28E4F-1B95-4C73-9A0E-3F7B2C5D8E61}");
  virtual int GetID() = 0;
  virtual std::string GetName() = 0;
  //! The start state; raises "Не удалось получить начальное состояние" when it is missing.
  virtual Ref<IStateDef> GetFirstState() = 0;
  //! The final state; raises "Не удалось получить конечное состояние" when it is missing.
  virtual Ref<IStateDef> GetSecondState() = 0;
  //! The actions (IActionDef) that may take the jump, in link row order.
  virtual Ref<IList> GetActions() = 0;
  //! The handler connections (IControllerConnectionDef) whose header is the jump.
  virtual Ref<IList> GetHandlerConnections() = 0;
  //! The layer jumps (IJumpInDocClassDef) of the jump.
  virtual Ref<IList> GetDocClassJumps() = 0;
};

//! The locks a jump or a layer jump switches on.
class IJumpLocksDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{5B0E7C93-A4D1-4F28-86B5-C2E9F3A70D14}");
  //! A new list: the lock links (ILocksForJumpDef) when `asLinks`, else the lock descriptions
  //! (ILockMetaRec) they reach; a link to a missing description adds nothing then.
  virtual Ref<IList> GetLocks(bool asLinks) = 0;
};

//! A stored binding of a scheme to the layer whose records are its documents.
class IWorkflowInDocClassDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{A83D1F60-5C2E-4B97-9D14-E6B0A7C52F38}");
  virtual Ref<IWorkflowDef> GetWorkflow() = 0;
  virtual std::string GetLayerAlias() = 0;
  virtual std::string GetStateFieldNameDef() = 0;
  //! The layer jumps (IJumpInDocClassDef) that refer to the binding.
  virtual Ref<IList> GetDocClassJumps() = 0;
};

//! A stored action.
class IActionDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{E27C94B1-3F08-4DA6-B5E2-81C6D0F9A473}");
  virtual std::string GetName() = 0;
  virtual std::string GetDescription() = 0;
  virtual std::string GetPictureName() = 0;
  //! The jumps (IJumpDef) the action may take, in link row order.
  virtual Ref<IList> GetJumps() = 0;
  //! The handler connections (IControllerConnectionDef) whose header is the action.
  virtual Ref<IList> GetHandlerConnections() = 0;
  //! "ИД": the header of its handler connections.
  virtual int GetID() = 0;
};

//! A stored link of an action to a jump.
class IActionOfJumpDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{0F6B3A82-C9D5-4E17-A2B8-D47E1C93F056}");
  virtual Ref<IActionDef> GetAction() = 0;
  virtual Ref<IJumpDef> GetJump() = 0;
};

//! A stored jump as it applies to one document class.
class IJumpInDocClassDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{7D4A0E26-B81F-4C39-95A3-2E6F8B1C7D90}");
  virtual Ref<IWorkflowInDocClassDef> GetDocClassDef() = 0;
  virtual Ref<IJumpDef> GetJumpDef() = 0;
  //! The handler connections (IControllerConnectionDef) whose header is the layer jump.
  virtual Ref<IList> GetHandlerConnections() = 0;
  //! "ИД": the header of its handler connections and locks.
  virtual int GetID() = 0;
};

//! A stored link of a lock description to a jump or a layer jump.
class ILocksForJumpDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{B9C15F74-2E6A-4D08-A3F1-90D8E5B26C4A}");
  //! The lock description of "ИДБлокировки", or nil when there is none.
  virtual Ref<ILockMetaRec> GetLock() = 0;
};
