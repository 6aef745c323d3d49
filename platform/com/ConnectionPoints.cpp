/*
 * Delivers events from a source to its advised sinks as late-bound calls by dispatch id.
 * InterfaceConnect finds the source's connection point and advises a sink, which yields a cookie;
 * Fire then invokes the connected sinks, and a TDispatchSink passes the call to the handler set
 * for that id. The cookie is what InterfaceDisconnect needs to end the connection, so the caller
 * keeps it.
 */
#include "platform/com/ConnectionPoints.h"

HRESULT TConnectionPoint::GetConnectionInterface(TGUID& iid) {
  iid = iid_;
  return Ucomerr::S_OK;
}

HRESULT TConnectionPoint::Advise(const Ref<IInterface>& sink, uint32_t& cookie) {
  cookie = 0;
  Ref<IDispatch> dispatch = Supports<IDispatch>(sink);
  if (!dispatch) return Ucomerr::E_NOINTERFACE;
  // Cookies count up from 1, so 0 stays free to mean not connected, and the map's key order is the
  // order of advising.
  cookie = nextCookie_++;
  sinks_[cookie] = dispatch;
  return Ucomerr::S_OK;
}

HRESULT TConnectionPoint::Unadvise(uint32_t cookie) {
  return sinks_.erase(cookie) ? Ucomerr::S_OK : Ucomerr::E_INVALIDARG;
}

HRESULT TConnectionPoint::Fire(TDispID dispID, std::vector<TDispArg> args) {
  // The sinks of the moment, held for the call: a handler may unadvise any of them.
  std::vector<std::pair<uint32_t, Ref<IDispatch>>> sinks(sinks_.begin(), sinks_.end());
  // Keeps this object alive through the loop, since a handler may release the last outside
  // reference to it.
  Ref<TConnectionPoint> self(this);
  HRESULT first = Ucomerr::S_OK;
  for (auto& [cookie, sink] : sinks) {
    if (!sinks_.count(cookie)) continue;  // unadvised by an earlier sink
    TDispParams params;
    // Each sink gets its own copy of the arguments, but by-reference ones still point to the same
    // storage, so a later sink's write replaces an earlier one's.
    params.Args = args;
    Variant result;
    const HRESULT hr = sink->Invoke(dispID, DISPATCH_METHOD, params, &result);
    if (Failed(hr) && Succeeded(first)) first = hr;
  }
  return first;
}

HRESULT TDispatchSink::GetTypeInfoCount(int& count) {
  count = 0;
  return Ucomerr::S_OK;
}

HRESULT TDispatchSink::GetIDsOfNames(const std::string&, TDispID& dispID) {
  dispID = DISPID_UNKNOWN;
  return Ucomerr::E_NOTIMPL;
}

HRESULT TDispatchSink::Invoke(TDispID dispID, uint16_t, TDispParams& params, Variant* result) {
  if (!params.NamedArgs.empty()) return Ucomerr::DISP_E_NONAMEDARGS;
  auto it = handlers_.find(dispID);
  if (it == handlers_.end()) return Ucomerr::S_OK;
  THandler handler = it->second;  // the handler may replace itself
  Ref<TDispatchSink> self(this);
  return SafeCall([&] { handler(params, result); });
}

namespace Ucomobj {
namespace {
HRESULT FindPoint(const Ref<IInterface>& source, const TGUID& iid, Ref<IConnectionPoint>& point) {
  point = nullptr;
  Ref<IConnectionPointContainer> container = Supports<IConnectionPointContainer>(source);
  if (!container) return Ucomerr::E_NOINTERFACE;
  HRESULT hr = container->FindConnectionPoint(iid, point);
  // Success with a nil point becomes a failure, because both callers dereference the point after
  // success.
  if (Succeeded(hr) && !point) hr = Ucomerr::E_NOINTERFACE;
  return hr;
}
}  // namespace

HRESULT InterfaceConnect(const Ref<IInterface>& source, const TGUID& iid,
                         const Ref<IInterface>& sink, uint32_t& cookie) {
  cookie = 0;
  Ref<IConnectionPoint> point;
  HRESULT hr = FindPoint(source, iid, point);
  return Failed(hr) ? hr : point->Advise(sink, cookie);
}

HRESULT InterfaceDisconnect(const Ref<IInterface>& source, const TGUID& iid, uint32_t& cookie) {
  if (!cookie) return Ucomerr::S_OK;
  Ref<IConnectionPoint> point;
  HRESULT hr = FindPoint(source, iid, point);
  if (Succeeded(hr)) hr = point->Unadvise(cookie);
  // Cleared even after a failure, so a repeated disconnect returns S_OK at the check above.
  cookie = 0;
  return hr;
}
}  // namespace Ucomobj
