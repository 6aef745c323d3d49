// Events of automation objects: a source offers one connection point per event interface; a
// sink (an IDispatch for that interface) is advised to it and receives the events as calls by
// dispatch id until it is unadvised.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "platform/com/Dispatch.h"

//! One outgoing event interface of a source.
class IConnectionPoint : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{B196B286-BAB4-101A-B69C-00AA00341D07}");
  //! The event interface it serves.
  virtual HRESULT GetConnectionInterface(TGUID& iid) = 0;
  //! Connects a sink (it must answer IDispatch): S_OK and a cookie; E_NOINTERFACE (cookie 0)
  //! otherwise.
  virtual HRESULT Advise(const Ref<IInterface>& sink, uint32_t& cookie) = 0;
  //! Disconnects the sink of a cookie; E_INVALIDARG for an unknown cookie.
  virtual HRESULT Unadvise(uint32_t cookie) = 0;
};

//! A source of events: its connection points by event interface.
class IConnectionPointContainer : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{B196B284-BAB4-101A-B69C-00AA00341D07}");
  //! The connection point of an event interface (nil and E_NOINTERFACE when there is none).
  virtual HRESULT FindConnectionPoint(const TGUID& iid, Ref<IConnectionPoint>& point) = 0;
};

//! A connection point: keeps its sinks counted while they are advised and fires events to them.
class TConnectionPoint : public TInterfacedObject, public virtual IConnectionPoint {
 public:
  explicit TConnectionPoint(TGUID iid) : iid_(iid) {}
  HRESULT GetConnectionInterface(TGUID& iid) override;
  HRESULT Advise(const Ref<IInterface>& sink, uint32_t& cookie) override;
  HRESULT Unadvise(uint32_t cookie) override;
  //! Calls member `dispID` of every sink with the arguments (in call order), in the order the
  //! sinks were advised; a sink may unadvise itself or others meanwhile. Answers the first
  //! failure code (the other sinks are still called).
  HRESULT Fire(TDispID dispID, std::vector<TDispArg> args);
  //! Number of advised sinks.
  size_t SinkCount() const { return sinks_.size(); }

 private:
  TGUID iid_;
  uint32_t nextCookie_ = 1;
  std::map<uint32_t, Ref<IDispatch>> sinks_;
};

//! A sink of one event interface: a handler per dispatch id. Named arguments are refused with
//! DISP_E_NONAMEDARGS; it offers no type information (GetTypeInfoCount 0, GetIDsOfNames
//! E_NOTIMPL); an event without a handler is accepted and ignored.
class TDispatchSink : public TInterfacedObject, public virtual IDispatch {
 public:
  //! Handles one event: the call's arguments (by-reference ones may be written) and result.
  using THandler = std::function<void(TDispParams& params, Variant* result)>;
  //! A sink of the event interface `iid`.
  explicit TDispatchSink(TGUID iid) : iid_(iid) {}
  //! Sets the handler of an event.
  void On(TDispID dispID, THandler handler) { handlers_[dispID] = std::move(handler); }
  //! The event interface.
  const TGUID& EventInterface() const { return iid_; }
  HRESULT GetTypeInfoCount(int& count) override;
  HRESULT GetIDsOfNames(const std::string& name, TDispID& dispID) override;
  HRESULT Invoke(TDispID dispID, uint16_t flags, TDispParams& params, Variant* result) override;

 private:
  TGUID iid_;
  std::map<TDispID, THandler> handlers_;
};

namespace Ucomobj {
//! Advises `sink` to the connection point of `iid` of `source`: S_OK and the cookie, or the
//! failure (E_NOINTERFACE for a source without that connection point).
HRESULT InterfaceConnect(const Ref<IInterface>& source, const TGUID& iid,
                         const Ref<IInterface>& sink, uint32_t& cookie);
//! Unadvises a cookie from the connection point of `iid` of `source`; clears the cookie.
HRESULT InterfaceDisconnect(const Ref<IInterface>& source, const TGUID& iid, uint32_t& cookie);
}  // namespace Ucomobj
