// The project-item protocol: the host hands an object (a form or an automation object) its
// project and a parent, asks whether an action is allowed and executes actions by integer code.
// Every deliverable's forms and objects speak it; the host drives them through it alone.
#pragma once

#include "platform/com/Dispatch.h"

//! The project-item protocol the host drives its objects through. Every operation answers a
//! result code; an exception inside becomes a failure code with its message.
class IProjectItem : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{A3CCB44D-C4C4-4727-B698-FF20357C9BEB}");
  //! The project the host handed in (as the project-item interface it offers, else as it is).
  virtual HRESULT Get_Project(Ref<IInterface>& project) = 0;
  //! Hands the project in (nil lets it go).
  virtual HRESULT Set_Project(const Ref<IInterface>& project) = 0;
  //! The parent.
  virtual HRESULT Get_Parent(Ref<IInterface>& parent) = 0;
  //! Hands the parent in.
  virtual HRESULT Set_Parent(const Ref<IInterface>& parent) = 0;
  //! Whether ExecAction with the code is allowed now.
  virtual HRESULT CanAction(int code, const Variant& param, bool& allowed) = 0;
  //! Performs the action of a code.
  virtual HRESULT ExecAction(int code, const Variant& param, Variant& result) = 0;
};

//! Action codes of the project-item protocol.
enum TProjectAction : int {
  paPrimary = 1,     //!< the primary action
  paInit = 2,        //!< initialise
  paDone = 3,        //!< done
  paActivate = 4,    //!< activate
  paDeactivate = 5,  //!< deactivate
};
