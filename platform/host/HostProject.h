// The host project: the object the host hands to the layers manager and to forms. It answers
// each service interface with the service object set for it, and nothing for a service
// withheld, so callers' "absent" paths can be exercised.
#pragma once

#include <map>
#include <string>

#include "platform/host/HostInterfaces.h"
#include "platform/host/SettingsRegistry.h"

//! The project object: a table of services by interface identifier.
class THostProject : public TInterfacedObject, public IInterfaceProvider {
 public:
  Ref<IInterface> ProvideInterface(const TGUID& iid) override;

  //! Offers `service` for the interface `iid` (nil withholds it).
  void SetService(const TGUID& iid, Ref<IInterface> service);
  //! Offers `service` for its interface I.
  template <class I>
  void Offer(const Ref<I>& service) {
    SetService(I::IID, Ref<IInterface>(service));
  }
  //! Withholds the interface I.
  template <class I>
  void Withhold() {
    SetService(I::IID, nullptr);
  }
  //! The service set for `iid`, or nil.
  Ref<IInterface> GetService(const TGUID& iid) const;

  //! Sets the database access answered for the query-manager interface. The project only hands
  //! the object out: the query managers own that interface.
  void SetQueryManager(Ref<IInterface> queryManager);

  //! A project with every standard service: the settings registry (and its exchange, when it
  //! offers one), a script executor over it,
  //! rights information of `login`, an in-memory generator, a recording progress indicator, the
  //! server kind 0, the alert service, the database tools over the registry and the configurator.
  static Ref<THostProject> CreateStandard(Ref<IRegistry> registry, const std::string& login);

 private:
  std::map<TGUID, Ref<IInterface>> services_;
};
