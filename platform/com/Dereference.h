// The report engine's dereference interface and its type library, as the host platform
// offers them: the engine resolves the references of a report template through an object
// answering IDereference. The engine itself belongs to the host; the system only implements
// the interface and wraps the host's object.
#pragma once

#include "platform/com/TypeLibrary.h"

//! A dereference object of the report engine. Every operation follows the safe-call rule.
class IDereference : public virtual IDispatch {
 public:
  QUILLON_INTERFACE_ID("{35BB05EC-C83C-4253-98BA-935948812E9B}");
  //! 1: the code of the current reference.
  virtual HRESULT GetCode(Variant& value) = 0;
  //! 2: selects a code, like SelectCode, dropping its answer.
  virtual HRESULT SetCode(const Variant& code) = 0;
  //! 3: the value of a key under the current reference.
  virtual HRESULT Dereference(const Variant& key, Variant& value) = 0;
  //! 4: selects the reference of a code; `found` answers whether it can be resolved.
  virtual HRESULT SelectCode(const Variant& code, bool& found) = 0;
  //! 5: a new dereference object of the same kind with nothing selected.
  virtual HRESULT CreateNew(Ref<IDispatch>& object) = 0;
  //! 6: forgets every selected reference.
  virtual HRESULT ClearCodes() = 0;
  //! 7: a notification of the engine (a value and two further arguments).
  virtual HRESULT Notify(const Variant& value, const Variant& arg1, const Variant& arg2) = 0;
  //! 8: a question of the engine about two values.
  virtual HRESULT Query8(const Variant& a, const Variant& b, Variant& value) = 0;
  //! 9: a second question of the engine about two values.
  virtual HRESULT Query9(const Variant& a, const Variant& b, Variant& value) = 0;
  //! 10: a question of the engine about a value and one further argument.
  virtual HRESULT Query10(const Variant& a, const Variant& arg, Variant& value) = 0;
};

namespace Utabulon {
//! Identifier of the report engine's type library (version 1.0).
inline constexpr TGUID LIBID_Tabulon = TGUID::Parse("{F15A4744-3A0C-4F89-B073-A0BDB98FACCE}");
//! The type information of IDereference: its ten operations as members 1..10 by name
//! ("GetCode", "SetCode", "Dereference", "SelectCode", "CreateNew", "ClearCodes", "Notify",
//! "Query8", "Query9", "Query10"); out arguments are passed by reference.
std::shared_ptr<const TDispatchTable> DereferenceTypeInfo();
//! Registers the engine's type library (the host does it where the engine is installed).
void RegisterTypeLibrary();
//! Removes the engine's type library.
void UnregisterTypeLibrary();
}  // namespace Utabulon
