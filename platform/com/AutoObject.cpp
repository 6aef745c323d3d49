/*
 * Answers late-bound calls from a table of members. The table is checked once when it is built;
 * GetIDsOfNames turns a name into an id, and Invoke turns id and flags into a member, checks and
 * completes the arguments, then runs the handler. The handler works on the caller's own argument
 * list through TDispCall and leaves its answer in Result. Implement joins a description with
 * handlers into a new table. Mistakes in a table raise std::logic_error, while a refused call
 * comes back as a result code.
 */
#include "platform/com/AutoObject.h"

#include <stdexcept>

#include "platform/core/Text.h"

// ---- TDispCall ---------------------------------------------------------------------------------

bool TDispCall::Has(int index) const {
  return index >= 0 && index < Count() && !params_.Args[index].IsMissing();
}

const Variant& TDispCall::Arg(int index) const {
  if (!Has(index))
    throw EOleException(Ucomerr::CodeMessage(Ucomerr::DISP_E_PARAMNOTOPTIONAL),
                        Ucomerr::DISP_E_PARAMNOTOPTIONAL);
  return params_.Args[index].Value;
}

Variant TDispCall::ArgOr(int index, const Variant& def) const {
  return Has(index) ? params_.Args[index].Value : def;
}

// An empty argument list gives index -1, which Has rejects, so Arg raises instead of reading out
// of range.
const Variant& TDispCall::PutValue() const {
  return Arg(Count() - 1);
}

void TDispCall::SetArg(int index, const Variant& value) {
  // Only the bounds are checked, not Has: a left-out argument inside the list can still be
  // written.
  if (index < 0 || index >= Count())
    throw EOleException(Ucomerr::CodeMessage(Ucomerr::DISP_E_BADPARAMCOUNT),
                        Ucomerr::DISP_E_BADPARAMCOUNT);
  Ucomobj::WriteBack(params_.Args[index], value);
}

bool TDispCall::IsByRef(int index) const {
  return index >= 0 && index < Count() && params_.Args[index].Ref != nullptr;
}

// ---- TDispatchTable ----------------------------------------------------------------------------

TDispParam DispParam(std::string name, TAutoType type, std::string typeName, uint8_t flags,
                     Variant def) {
  return TDispParam{std::move(name), type, std::move(typeName), flags, std::move(def)};
}

namespace {
// A member declared with parameters takes its argument counts from them: every parameter in
// front of the last required one is required; a write's value is not counted.
void DeriveArgCounts(TDispMember& m) {
  if (m.Params.empty()) return;
  int count = static_cast<int>(m.Params.size());
  if (m.Kinds & DISPATCH_PROPERTYPUT) --count;
  int required = 0;
  // For parameters (required, optional, required) the loop ends with required = 3, as the last one
  // cannot be passed by position without the second. For a write with one index and a value, count
  // has dropped from 2 to 1 and the value is not looked at.
  for (int i = 0; i < count; ++i)
    if (!(m.Params[i].Flags & (pfOptional | pfHasDefault))) required = i + 1;
  m.MinArgs = required;
  m.MaxArgs = count;
}
}  // namespace

TDispatchTable::TDispatchTable(std::string interfaceName, TGUID iid,
                               std::vector<TDispMember> members)
    : name_(std::move(interfaceName)), iid_(iid), members_(std::move(members)) {
  for (size_t i = 0; i < members_.size(); ++i) {
    DeriveArgCounts(members_[i]);
    const TDispMember& m = members_[i];
    // A property may list its read and its write as two members with one id, since their kinds
    // share no bit. Two reads with one id are refused, because FindMember would return the first
    // and never reach the second.
    for (size_t j = 0; j < i; ++j)
      if (members_[j].DispID == m.DispID && (members_[j].Kinds & m.Kinds) != 0)
        throw std::logic_error(name_ + ": dispatch id " + std::to_string(m.DispID) +
                               " declared twice");
    auto [it, added] = byName_.emplace(Text::FoldCase(m.Name), m.DispID);
    if (!added && it->second != m.DispID)
      throw std::logic_error(name_ + ": member " + m.Name + " has two dispatch ids");
  }
}

TDispID TDispatchTable::FindDispID(const std::string& name) const {
  auto it = byName_.find(Text::FoldCase(name));
  return it == byName_.end() ? DISPID_UNKNOWN : it->second;
}

const TDispMember* TDispatchTable::FindMember(TDispID dispID, uint16_t kinds) const {
  for (const TDispMember& m : members_)
    if (m.DispID == dispID && (m.Kinds & kinds) != 0) return &m;
  return nullptr;
}

std::shared_ptr<const TDispatchTable> TDispatchTable::Implement(
    const std::vector<std::pair<std::string, TDispHandler>>& handlers) const {
  std::unordered_map<std::string, const TDispHandler*> byName;
  for (const auto& [name, handler] : handlers) {
    if (FindDispID(name) == DISPID_UNKNOWN)
      throw std::logic_error(name_ + ": no member " + name + " to implement");
    // Points into the caller's list, which is enough as the pointers are used only before this
    // method returns. A name given twice keeps the later handler.
    byName[Text::FoldCase(name)] = &handler;
  }
  std::vector<TDispMember> members = members_;
  for (TDispMember& m : members) {
    auto it = byName.find(Text::FoldCase(m.Name));
    if (it == byName.end())
      throw std::logic_error(name_ + ": member " + m.Name + " not implemented");
    m.Handler = *it->second;
  }
  // The constructor repeats its checks and argument counts on the copy; this table stays
  // unchanged.
  return std::make_shared<const TDispatchTable>(name_, iid_, std::move(members));
}

// ---- TAutoObject -------------------------------------------------------------------------------

TAutoObject::TAutoObject(std::shared_ptr<const TDispatchTable> table) : table_(std::move(table)) {
  // Refused here because the other methods use table_ without a check.
  if (!table_) throw std::logic_error("TAutoObject: no dispatch table");
}

HRESULT TAutoObject::GetTypeInfoCount(int& count) {
  count = 1;
  return Ucomerr::S_OK;
}

HRESULT TAutoObject::GetIDsOfNames(const std::string& name, TDispID& dispID) {
  dispID = table_->FindDispID(name);
  return dispID == DISPID_UNKNOWN ? Ucomerr::DISP_E_UNKNOWNNAME : Ucomerr::S_OK;
}

HRESULT TAutoObject::Invoke(TDispID dispID, uint16_t flags, TDispParams& params, Variant* result) {
  if (!params.NamedArgs.empty()) return Ucomerr::DISP_E_NONAMEDARGS;
  // A caller that cannot tell a method from a read asks for both; a read may be called.
  uint16_t kinds = flags;
  if (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))
    kinds |= DISPATCH_METHOD | DISPATCH_PROPERTYGET;
  const TDispMember* member = table_->FindMember(dispID, kinds);
  if (!member) return Ucomerr::DISP_E_MEMBERNOTFOUND;
  int count = static_cast<int>(params.Args.size());
  if (flags & DISPATCH_PROPERTYPUT) {
    if (count < 1) return Ucomerr::DISP_E_BADPARAMCOUNT;
    --count;  // the value
  }
  // The count is tested before the handler, so a wrong count is reported even for a member that
  // has none.
  if (count < member->MinArgs || (member->MaxArgs >= 0 && count > member->MaxArgs))
    return Ucomerr::DISP_E_BADPARAMCOUNT;
  if (!member->Handler) return Ucomerr::E_NOTIMPL;
  // Left-out parameters with a default take it (a write's value stays last).
  if (!member->Params.empty()) {
    for (int i = 0; i < member->MaxArgs; ++i) {
      const TDispParam& p = member->Params[i];
      if (!(p.Flags & pfHasDefault)) continue;
      // With one argument passed and a default at index 2, index 1 is filled with a missing marker
      // and index 2 with the default, so positions still match Params. A write gets nothing
      // appended, because PutValue takes the last argument.
      if (i < count) {
        if (params.Args[i].IsMissing()) params.Args[i].Value = p.Default;
      } else if (!(flags & DISPATCH_PROPERTYPUT)) {
        while (static_cast<int>(params.Args.size()) < i) params.Args.push_back(TDispArg::Missing());
        params.Args.push_back(TDispArg(p.Default));
      }
    }
  }
  // This object holds itself for the call: a handler may drop the caller's last reference.
  Ref<TAutoObject> self(this);
  return SafeCall([&] {
    TDispCall call(flags, params);
    member->Handler(*this, call);
    // Reached only when the handler returns; if it raises, the caller's result is not assigned.
    if (result) *result = std::move(call.Result);
  });
}
