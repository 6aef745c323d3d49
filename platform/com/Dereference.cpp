/*
 * Makes the operations of IDereference callable by dispatch id and publishes them in a type
 * library. A table entry takes the input arguments from the call, runs the virtual method on the
 * object, raises if the code it returns is a failure, and stores the answer in the last argument.
 * RegisterTypeLibrary hands this table to the type library registry and makes the interface known
 * to QueryInterface.
 */
#include "platform/com/Dereference.h"

#include "platform/com/InterfaceQuery.h"

namespace Utabulon {
namespace {
// The table's handlers receive a plain TAutoObject, so this cast throws std::bad_cast when the
// table is used with an object that does not implement IDereference.
IDereference& Self(TAutoObject& self) {
  return dynamic_cast<IDereference&>(self);
}

// The one count fills both count fields of the entry, and it includes out arguments: Dereference
// takes a key and an answer, so it is declared with 2.
TDispMember Member(const char* name, TDispID id, int args, TDispHandler handler) {
  return TDispMember{name, id, DISPATCH_METHOD, args, args, std::move(handler)};
}

// The three queries share one shape: two values in, the answer out through the third.
using TQuery = HRESULT (IDereference::*)(const Variant&, const Variant&, Variant&);
TDispMember QueryMember(const char* name, TDispID id, TQuery query) {
  return Member(name, id, 3, [query](TAutoObject& self, TDispCall& call) {
    // The answer goes to a local first and reaches argument 2 only after OleCheck passes, so a
    // failed query leaves the caller's storage untouched.
    Variant value;
    Ucomerr::OleCheck((Self(self).*query)(call.Arg(0), call.Arg(1), value));
    call.SetArg(2, value);
  });
}
}  // namespace

// The table is built on the first call and shared by later ones. Its ids must stay in step with
// the numbering in IDereference, because callers may invoke by id alone.
std::shared_ptr<const TDispatchTable> DereferenceTypeInfo() {
  // A late-bound call goes through the interface, so the rule of each operation is written
  // once, in the object; out arguments come back through the caller's storage.
  static auto table = std::make_shared<const TDispatchTable>(
      "IDereference", IDereference::IID,
      std::vector<TDispMember>{
          Member("GetCode", 1, 1,
                 [](TAutoObject& self, TDispCall& call) {
                   Variant value;
                   Ucomerr::OleCheck(Self(self).GetCode(value));
                   call.SetArg(0, value);
                 }),
          Member("SetCode", 2, 1,
                 [](TAutoObject& self, TDispCall& call) {
                   Ucomerr::OleCheck(Self(self).SetCode(call.Arg(0)));
                 }),
          Member("Dereference", 3, 2,
                 [](TAutoObject& self, TDispCall& call) {
                   Variant value;
                   Ucomerr::OleCheck(Self(self).Dereference(call.Arg(0), value));
                   call.SetArg(1, value);
                 }),
          Member("SelectCode", 4, 2,
                 [](TAutoObject& self, TDispCall& call) {
                   bool found = false;
                   Ucomerr::OleCheck(Self(self).SelectCode(call.Arg(0), found));
                   call.SetArg(1, Variant(found));
                 }),
          Member("CreateNew", 5, 1,
                 [](TAutoObject& self, TDispCall& call) {
                   Ref<IDispatch> object;
                   Ucomerr::OleCheck(Self(self).CreateNew(object));
                   call.SetArg(0, Variant(object));
                 }),
          Member("ClearCodes", 6, 0,
                 [](TAutoObject& self, TDispCall&) { Ucomerr::OleCheck(Self(self).ClearCodes()); }),
          Member("Notify", 7, 3,
                 [](TAutoObject& self, TDispCall& call) {
                   Ucomerr::OleCheck(Self(self).Notify(call.Arg(0), call.Arg(1), call.Arg(2)));
                 }),
          QueryMember("Query8", 8, &IDereference::Query8),
          QueryMember("Query9", 9, &IDereference::Query9),
          QueryMember("Query10", 10, &IDereference::Query10),
      });
  return table;
}

void RegisterTypeLibrary() {
  Ucomobj::RegisterTypeLib(MakeRef<TTypeLibrary>(
      "Tabulon", LIBID_Tabulon, 1, 0,
      std::vector<std::shared_ptr<const TDispatchTable>>{DereferenceTypeInfo()}));
  // Without this, QueryInterface has no caster for IDereference and finds it only on objects that
  // are interface providers.
  Ucomobj::RegisterInterface<IDereference>();
}

void UnregisterTypeLibrary() {
  // The version must match the one given at registration. The interface caster stays registered.
  Ucomobj::UnRegisterTypeLib(LIBID_Tabulon, 1, 0);
}
}  // namespace Utabulon
