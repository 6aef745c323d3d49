// The service "RightSystemInfoManager": one rights provider per kind of protected object (layers,
// workflow transitions, ...), to which every rights check of that kind is forwarded; and the
// registration of the users-and-rights services.
#pragma once

#include <string>

#include "platform/core/BaseObject.h"
#include "platform/core/Collections.h"
#include "platform/core/ObjectFactory.h"

//! The rights provider of one kind of protected object.
class IRightSystemInfoProvider : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{C3E81F27-5A96-4D4B-B0E2-7F19A64D3C58}");
  //! The name of the kind of protected object the provider answers for ("Слой" for layers).
  virtual std::string GetObjectTypeName() = 0;
  //! Whether any rights records exist for the object.
  virtual bool HasRights(const Ref<IInterface>& object) = 0;
  //! Whether the user `login` holds the right `rightKind` on the object.
  virtual bool CheckRights(const Ref<IInterface>& object, const std::string& login,
                           const std::string& rightKind) = 0;
};

//! Rights checks by kind of protected object.
class IRightSystemInfoManager : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{8F2B6D49-E1C7-4A03-9B5E-D6A04C17E392}");
  //! Keeps the provider under its type name; a later provider of the same name replaces it.
  virtual void RegisterProvider(const Ref<IRightSystemInfoProvider>& provider) = 0;
  //! The provider's answer for the object, the login and the right kind; raises "Не удалось
  //! найти провайдер для типа защищаемого объекта " + type name without a provider.
  virtual bool CheckRights(const std::string& typeName, const Ref<IInterface>& object,
                           const std::string& login, const std::string& rightKind) = 0;
  //! Whether the provider has rights records for the object; the same error without one.
  virtual bool HasRights(const std::string& typeName, const Ref<IInterface>& object) = 0;
};

//! The rights providers by type name (letter case ignored).
class TRightSystemInfoManager : public TBaseObject,
                                public virtual IRightSystemInfoManager,
                                public virtual IRefreshable {
 public:
  QUILLON_CLASS(TRightSystemInfoManager, TBaseObject)
  void RegisterProvider(const Ref<IRightSystemInfoProvider>& provider) override;
  bool CheckRights(const std::string& typeName, const Ref<IInterface>& object,
                   const std::string& login, const std::string& rightKind) override;
  bool HasRights(const std::string& typeName, const Ref<IInterface>& object) override;
  //! ResetCache.
  void Refresh() override { ResetCache(); }
  //! Refreshes the service "UserAndGroupsManager" (its users, groups and the current login)
  //! and then every provider that can be refreshed (they read their rights again).
  void ResetCache();
  //! Number of providers.
  int ProviderCount() { return providers_->Size(); }
  //! The provider of a type name, or nil.
  Ref<IRightSystemInfoProvider> FindProvider(const std::string& typeName) {
    return Supports<IRightSystemInfoProvider>(providers_->Get(typeName));
  }

 protected:
  void DoFinalize() override;

 private:
  Ref<IRightSystemInfoProvider> Provider(const std::string& typeName);
  Ref<IStringKeyMap> providers_ = MakeRef<TStringKeyMap>();
};

namespace Urightsystem {
//! Name of the service in the object registry.
inline constexpr const char* kRightSystemInfoManagerName = "RightSystemInfoManager";
//! Name of the rights-schema factory.
inline constexpr const char* kRightSchemaFactoryName = "System.RightSchema";
//! The start-up registration: the services "UserAndGroupsManager" and "RightSystemInfoManager",
//! the factory "System.RightSchema" and the list classes of users, groups and memberships.
void RegisterRightSystemServices();
//! What RegisterRightSystemServices registers.
TRegisteredNames RightSystemServicesNames();
}  // namespace Urightsystem
