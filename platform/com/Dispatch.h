// Late-bound calls: an object answers members by name through IDispatch. A name is resolved
// to a dispatch id once, then the member is invoked as a method, a property read or a property
// write with Variant arguments in call order; arguments passed by reference are written back
// into the caller's storage, converted to the type that storage holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/ComError.h"
#include "platform/core/Variant.h"

//! Identifier of a member of a dispatch interface.
using TDispID = int32_t;

//! Ways a member is invoked (bits; a property read may also be asked as a method).
enum TDispatchKind : uint16_t {
  DISPATCH_METHOD = 1,       //!< a call
  DISPATCH_PROPERTYGET = 2,  //!< a property read
  DISPATCH_PROPERTYPUT = 4,  //!< a property write: the last argument is the value
};

//! The dispatch id of no member.
inline constexpr TDispID DISPID_UNKNOWN = -1;

//! One argument of a late-bound call: a value, or the caller's storage passed by reference.
struct TDispArg {
  //! The argument's value (for a reference: the value the storage held when the call began).
  Variant Value;
  //! The caller's storage of a by-reference argument; nil for a value argument.
  Variant* Ref = nullptr;
  //! The automation type of that storage: the written-back value is converted to it
  //! (varVariant takes any value unchanged).
  TVarType RefType = varVariant;

  TDispArg() = default;
  //! A value argument.
  TDispArg(Variant value) : Value(std::move(value)) {}
  //! A by-reference argument over the caller's storage of type `type`.
  static TDispArg ByRef(Variant& storage, TVarType type = varVariant);
  //! A missing optional argument (the error value a caller leaves for one).
  static TDispArg Missing();
  //! Whether this is a missing optional argument.
  bool IsMissing() const;
};

//! The arguments of one invocation, in call order.
struct TDispParams {
  //! Positional arguments, the first one first.
  std::vector<TDispArg> Args;
  //! Dispatch ids of named arguments (the system's callers pass none; sinks refuse them).
  std::vector<TDispID> NamedArgs;
};

//! The counted dispatch interface of automation objects.
class IDispatch : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{00020400-0000-0000-C000-000000000046}");
  //! Number of type descriptions the object offers (0 or 1).
  virtual HRESULT GetTypeInfoCount(int& count) = 0;
  //! The dispatch id of a member name (letter case ignored); DISP_E_UNKNOWNNAME when the object
  //! has no such member, E_NOTIMPL when it does not resolve names.
  virtual HRESULT GetIDsOfNames(const std::string& name, TDispID& dispID) = 0;
  //! Invokes a member: `flags` are TDispatchKind bits, `result` (may be nil) receives the
  //! answer. Failures come back as a code with error information, never as an exception.
  virtual HRESULT Invoke(TDispID dispID, uint16_t flags, TDispParams& params, Variant* result) = 0;
};

namespace Ucomobj {
//! A value converted to an automation type, the way a by-reference argument is written back:
//! integer kinds (varSmallint, varInteger, varShortInt, varByte, varWord, varLongWord,
//! varInt64), reals (varSingle, varDouble), varCurrency, varDate, texts (varOleStr,
//! varString), varBoolean, varError, interfaces (varDispatch, varUnknown) and varVariant
//! (unchanged). Raises EVariantConversion when the value does not convert, and for an
//! integer that the type cannot hold.
Variant VarAsType(const Variant& value, TVarType type);
//! Writes a value back into a by-reference argument (converted to its type); a value argument
//! only takes the new value.
void WriteBack(TDispArg& arg, const Variant& value);

//! Resolves a member name of an object; raises EOleException ("Неизвестное имя члена
//! объекта автоматизации: " + name) when the object has none.
TDispID GetDispID(const Ref<IDispatch>& object, const std::string& name);
//! Invokes a member by name and answers its result; a failure raises EOleException with the
//! callee's message. A nil object raises EOleException with E_POINTER.
Variant Invoke(const Ref<IDispatch>& object, const std::string& name, uint16_t flags,
               std::vector<TDispArg> args);
//! Calls a method by name.
Variant CallMethod(const Ref<IDispatch>& object, const std::string& name,
                   std::vector<TDispArg> args = {});
//! Reads a property by name (with index arguments, if any).
Variant GetProperty(const Ref<IDispatch>& object, const std::string& name,
                    std::vector<TDispArg> args = {});
//! Writes a property by name.
void SetProperty(const Ref<IDispatch>& object, const std::string& name, const Variant& value);
//! The IDispatch a Variant holds; nil for Empty, Null, a nil interface or an object without it.
Ref<IDispatch> VarToDispatch(const Variant& value);
}  // namespace Ucomobj
