// The document workflow as other parts of the system reach it (the script library "States",
// workflow events): a record seen as a stateful document, a workflow scheme with its states,
// actions and transitions, and the document context with the errors a state operation reports.
#pragma once

#include <string>

#include "platform/core/Collections.h"

class IState;

//! A record seen as a document of a workflow scheme.
class IStatefulDocument : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{8E2F4C61-93A7-4B05-A1D8-6C3E7F290B14}");
  //! The state code; -1 when the record is gone or its state field is null.
  virtual int GetState() = 0;
  //! Writes the state code into the document's record.
  virtual void SetState(int state) = 0;
  virtual std::string GetDocClassName() = 0;
};

//! One error of a state operation.
class IStateError : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{4A71D0B9-2C65-4E83-9F1A-B57E03C6D842}");
  virtual std::string GetText() = 0;
  //! Whether work may go on despite the error.
  virtual bool GetIgnore() = 0;
  virtual void SetIgnore(bool value) = 0;
  virtual int GetLevel() = 0;
};

//! A document with the errors of the operation running on it.
class IStateDocContext : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{C1B85E27-6F04-4D39-8A2E-0D97F4B6315A}");
  virtual Ref<IStatefulDocument> GetDocument() = 0;
  //! The errors (IStateError objects), the list itself.
  virtual Ref<IList> GetErrors() = 0;
  virtual void AddError(const std::string& text, bool ignore, int level) = 0;
  //! Whether work may go on: every error may be ignored.
  virtual bool CanContinue() = 0;
};

//! A state of a workflow scheme.
class IState : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{6D0A3F85-B7E2-4C19-95F4-21E8C7A0D3B6}");
  virtual std::string GetName() = 0;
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
};

//! An action over documents that makes transitions.
class IAction : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{27B6E8D3-4A91-4C5E-8D07-F3C2159A6BE8}");
  virtual std::string GetName() = 0;
  virtual Ref<IList> GetJumps() = 0;
  //! The transitions of the action that are available.
  virtual Ref<IList> GetAvailableJumps() = 0;
  //! Runs the action over the documents of the list, with all its events.
  virtual void MakeMultiple(const Ref<IList>& documents) = 0;
};

//! A workflow scheme.
class IStateWorkflow : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{B40F92C8-1E37-4A6D-9C58-7D2E60A4F1C3}");
  virtual std::string GetName() = 0;
  virtual Ref<IList> GetStates() = 0;
  virtual Ref<IList> GetActions() = 0;
  virtual Ref<IList> GetJumps() = 0;
};
