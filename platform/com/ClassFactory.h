// Class factories: a server registers one factory per class identifier (and its program
// identifier) when it is loaded; objects are created by class or program identifier.
#pragma once

#include <functional>
#include <string>

#include "platform/com/Dispatch.h"

//! Makes the objects of one class.
class IClassFactory : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{00000001-0000-0000-C000-000000000046}");
  //! A new object answering `iid`: S_OK, or E_NOINTERFACE (object nil) when it does not.
  virtual HRESULT CreateInstance(const TGUID& iid, Ref<IInterface>& object) = 0;
};

//! The factory of a class made by a creator function.
class TComObjectFactory : public TInterfacedObject, public virtual IClassFactory {
 public:
  //! Makes a new object of the class.
  using TCreator = std::function<Ref<IInterface>()>;
  //! A factory of class `classID` known as `progID` ("" for none), with a description.
  TComObjectFactory(TGUID classID, std::string progID, std::string description, TCreator creator);
  //! Runs the creator under the safe-call rule and asks the object for `iid` (the null
  //! identifier takes the object as it is).
  HRESULT CreateInstance(const TGUID& iid, Ref<IInterface>& object) override;
  const TGUID& ClassID() const { return classID_; }
  const std::string& ProgID() const { return progID_; }
  const std::string& Description() const { return description_; }

 private:
  TGUID classID_;
  std::string progID_;
  std::string description_;
  TCreator creator_;
};

namespace Ucomobj {
//! Registers the factory of its class (replacing an earlier one of the class or program id).
void RegisterClassFactory(const Ref<TComObjectFactory>& factory);
//! Removes the factory of a class; false when none was registered.
bool RevokeClassFactory(const TGUID& classID);
//! The class object of a class asked for `iid`: S_OK; CLASS_E_CLASSNOTAVAILABLE for an
//! unknown class and E_NOINTERFACE for an interface the factory does not answer (object nil).
HRESULT GetClassObject(const TGUID& classID, const TGUID& iid, Ref<IInterface>& object);
//! The class identifier of a program identifier (letter case ignored): S_OK or
//! REGDB_E_CLASSNOTREG.
HRESULT CLSIDFromProgID(const std::string& progID, TGUID& classID);
//! A new object of a class; raises EOleException "Класс не зарегистрирован: " + the class
//! identifier text when no factory is registered, and the creator's failure otherwise.
Ref<IInterface> CreateComObject(const TGUID& classID);
//! A new object of a program identifier as IDispatch; raises EOleException
//! "Неверная строка с указанием класса: " + progID for an unknown program identifier and
//! E_NOINTERFACE when the object is not an automation object.
Ref<IDispatch> CreateOleObject(const std::string& progID);
}  // namespace Ucomobj
