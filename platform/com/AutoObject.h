// Automation objects described by a table: each member is a name, a dispatch id, the ways it may
// be invoked and a handler. An object answers IDispatch from its table, so an adapter declares
// its table and writes handlers, nothing else. Names are matched ignoring letter case
// (Cyrillic included); a handler's exception becomes the failure code of the call with the
// exception's message as error information.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/com/Dispatch.h"

class TAutoObject;

//! One invocation as a handler sees it: the arguments in call order and the result.
class TDispCall {
 public:
  TDispCall(uint16_t flags, TDispParams& params) : flags_(flags), params_(params) {}
  //! The TDispatchKind bits of the invocation.
  uint16_t Flags() const { return flags_; }
  //! Whether the member is being written (its value is the last argument).
  bool IsPut() const { return (flags_ & DISPATCH_PROPERTYPUT) != 0; }
  //! Number of arguments (for a write, the value included).
  int Count() const { return static_cast<int>(params_.Args.size()); }
  //! Whether argument `index` was passed (not beyond the end, not a missing optional).
  bool Has(int index) const;
  //! Argument `index` (0-based, call order); raises EOleException DISP_E_PARAMNOTOPTIONAL when
  //! it was not passed.
  const Variant& Arg(int index) const;
  //! Argument `index`, or `def` when it was not passed.
  Variant ArgOr(int index, const Variant& def) const;
  //! The value being written (the last argument of a write).
  const Variant& PutValue() const;
  //! Writes a new value into a by-reference argument (converted to the caller's type); a value
  //! argument only changes for the rest of the call.
  void SetArg(int index, const Variant& value);
  //! Whether argument `index` was passed by reference.
  bool IsByRef(int index) const;
  //! The answer of the call.
  Variant Result;

 private:
  uint16_t flags_;
  TDispParams& params_;
};

//! The handler of a member: the object invoked and the call.
using TDispHandler = std::function<void(TAutoObject& self, TDispCall& call)>;

//! Automation types of parameters and results, by the codes of the automation type system.
enum TAutoType : uint16_t {
  atVoid = 0,          //!< no result
  atLong = 3,          //!< 32-bit integer (long)
  atBSTR = 8,          //!< wide string
  atDispatch = 9,      //!< IDispatch* (or a dual interface named by the type name)
  atBool = 11,         //!< VARIANT_BOOL (-1 true, 0 false)
  atVariant = 12,      //!< VARIANT
  atUnknown = 13,      //!< IUnknown*
  atChar = 16,         //!< 8-bit signed integer (char)
  atInt = 22,          //!< 32-bit integer (int)
  atUserDefined = 29,  //!< an enumeration of the library, named by the type name
};

//! Flags of a parameter.
enum TParamFlag : uint8_t {
  pfIn = 1,          //!< passed in
  pfOut = 2,         //!< written back (passed by reference)
  pfOptional = 4,    //!< may be left out
  pfHasDefault = 8,  //!< left out, it takes its default value
};

//! One parameter of a member.
struct TDispParam {
  //! The parameter name ("" for the value of a property write).
  std::string Name;
  //! Its automation type.
  TAutoType Type = atVariant;
  //! The interface or enumeration name of an atDispatch, atUnknown or atUserDefined parameter
  //! that names one ("" for a plain IDispatch*).
  std::string TypeName;
  //! TParamFlag bits.
  uint8_t Flags = pfIn;
  //! The default value of a parameter with pfHasDefault.
  Variant Default;
};

//! One member of a dispatch table.
struct TDispMember {
  TDispMember() = default;
  //! A member declared by argument counts, with its handler.
  TDispMember(std::string name, TDispID dispID, uint16_t kinds, int minArgs, int maxArgs,
              TDispHandler handler)
      : Name(std::move(name)),
        DispID(dispID),
        Kinds(kinds),
        MinArgs(minArgs),
        MaxArgs(maxArgs),
        Handler(std::move(handler)) {}
  //! The member name.
  std::string Name;
  //! Its dispatch id (a property's read and write share one).
  TDispID DispID = 0;
  //! The TDispatchKind bits it answers.
  uint16_t Kinds = DISPATCH_METHOD;
  //! Fewest arguments (for a write: besides the value).
  int MinArgs = 0;
  //! Most arguments (for a write: besides the value); -1 for any number.
  int MaxArgs = -1;
  //! The handler (nil in a type description: the object that implements it binds one).
  TDispHandler Handler;
  //! The parameters in call order (a write's value last, unnamed); empty when the member was
  //! declared by argument counts only.
  std::vector<TDispParam> Params;
  //! The automation type of the result (atVoid for none).
  TAutoType Result = atVoid;
  //! The interface name of an interface result ("" for a plain IDispatch* or none).
  std::string ResultTypeName;
};

//! A parameter of a type description.
TDispParam DispParam(std::string name, TAutoType type, std::string typeName = {},
                     uint8_t flags = pfIn, Variant def = {});

//! A handler written against the concrete object class T.
template <class T>
TDispHandler DispHandler(std::function<void(T& self, TDispCall& call)> body) {
  return [body = std::move(body)](TAutoObject& self, TDispCall& call) {
    body(dynamic_cast<T&>(self), call);
  };
}

//! The members of a dispatch interface: the type information late-bound calls resolve through.
class TDispatchTable {
 public:
  //! A table of a named interface; raises std::logic_error for a duplicate dispatch id of the
  //! same kind or a name given two dispatch ids (a programming error in a table).
  TDispatchTable(std::string interfaceName, TGUID iid, std::vector<TDispMember> members);
  //! The interface name.
  const std::string& InterfaceName() const { return name_; }
  //! The interface identifier.
  const TGUID& IID() const { return iid_; }
  //! The members in declaration order.
  const std::vector<TDispMember>& Members() const { return members_; }
  //! The dispatch id of a name (letter case ignored); DISPID_UNKNOWN when none.
  TDispID FindDispID(const std::string& name) const;
  //! The member of a dispatch id that answers one of `kinds`, or nil.
  const TDispMember* FindMember(TDispID dispID, uint16_t kinds) const;
  //! A table of the same interface, members and order whose members run `handlers` (by member
  //! name, letter case ignored; a property's read and write share one). Raises
  //! std::logic_error when a member has no handler or a handler names no member.
  std::shared_ptr<const TDispatchTable> Implement(
      const std::vector<std::pair<std::string, TDispHandler>>& handlers) const;

 private:
  std::string name_;
  TGUID iid_;
  std::vector<TDispMember> members_;
  std::unordered_map<std::string, TDispID> byName_;  // folded name
};

//! An automation object answering IDispatch from a dispatch table.
class TAutoObject : public TInterfacedObject, public virtual IDispatch {
 public:
  //! An object answering the members of `table` (shared, never nil).
  explicit TAutoObject(std::shared_ptr<const TDispatchTable> table);

  //! 1: the object has its table.
  HRESULT GetTypeInfoCount(int& count) override;
  HRESULT GetIDsOfNames(const std::string& name, TDispID& dispID) override;
  //! Finds the member of the id and kind (a read may also be asked as a method and the other
  //! way round), checks the argument count, fills left-out parameters that have a default with
  //! it and runs the handler under the safe-call rule. Named arguments are refused with
  //! DISP_E_NONAMEDARGS; a member without a handler answers E_NOTIMPL.
  HRESULT Invoke(TDispID dispID, uint16_t flags, TDispParams& params, Variant* result) override;
  //! The object's table.
  const TDispatchTable& DispatchTable() const { return *table_; }
  //! The object's table as shared type information (for objects made like this one).
  const std::shared_ptr<const TDispatchTable>& TypeInfo() const { return table_; }

 private:
  std::shared_ptr<const TDispatchTable> table_;
};
