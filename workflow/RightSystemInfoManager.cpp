/*
 * Passes questions about rights to the provider registered for the type of the protected object,
 * and registers the rights services at start-up. The providers are the shared state:
 * RegisterProvider fills the map, both questions look a provider up in it, ResetCache refreshes
 * its entries and DoFinalize empties it. A provider has to be registered before the first question
 * about its type, because an unknown type raises.
 */
#include "workflow/RightSystemInfoManager.h"

#include "layer-model/LayersEntityManager.h"
#include "platform/core/GlobalVars.h"
#include "workflow/RightSchemaDefFactory.h"
#include "workflow/UserAndGroupsManager.h"
#include "workflow/UserDef.h"

void TRightSystemInfoManager::RegisterProvider(const Ref<IRightSystemInfoProvider>& provider) {
  if (!provider)
    throw EIllegalArgumentException(ClassName(), "Провайдер прав не задан", "RegisterProvider");
  // The key is the provider's own type name, so callers must pass that same name when they ask.
  providers_->Put(provider->GetObjectTypeName(), Ref<IInterface>(provider));
}

// Never returns null: a missing entry and one without the provider interface both raise, so the
// callers use the result unchecked.
Ref<IRightSystemInfoProvider> TRightSystemInfoManager::Provider(const std::string& typeName) {
  Ref<IRightSystemInfoProvider> provider =
      Supports<IRightSystemInfoProvider>(providers_->Get(typeName));
  if (!provider)
    throw EBaseException(ClassName(),
                         "Не удалось найти провайдер для типа защищаемого объекта " + typeName,
                         "CheckRights");
  return provider;
}

bool TRightSystemInfoManager::CheckRights(const std::string& typeName,
                                          const Ref<IInterface>& object, const std::string& login,
                                          const std::string& rightKind) {
  return Provider(typeName)->CheckRights(object, login, rightKind);
}

bool TRightSystemInfoManager::HasRights(const std::string& typeName,
                                        const Ref<IInterface>& object) {
  return Provider(typeName)->HasRights(object);
}

void TRightSystemInfoManager::ResetCache() {
  // The users service goes first, so a provider that asks it during its own refresh meets the
  // renewed state. Without that service the step is skipped.
  if (Ref<IRefreshable> users = Uglobalvars::ObjectFactory()->GetSingletonAs<IRefreshable>(
          Uusers::kUserAndGroupsManagerName))
    users->Refresh();
  // Providers that cannot be refreshed are passed over.
  for (int i = 0; i < providers_->Size(); ++i)
    if (Ref<IRefreshable> provider = Supports<IRefreshable>(providers_->ValueAt(i)))
      provider->Refresh();
}

void TRightSystemInfoManager::DoFinalize() {
  // The references to the providers are dropped before the base class finishes its own clean-up.
  providers_->Clear();
  TBaseObject::DoFinalize();
}

namespace Urightsystem {

void RegisterRightSystemServices() {
  auto root = Uglobalvars::ObjectFactory();
  // Both services are created right here, not on first request.
  root->RegisterSingleton(Uusers::kUserAndGroupsManagerName,
                          Ref<IInterface>(Ref<IObject>(MakeRef<TUserAndGroupsManager>())), true);
  root->RegisterSingleton(kRightSystemInfoManagerName,
                          Ref<IInterface>(Ref<IObject>(MakeRef<TRightSystemInfoManager>())), true);
  root->RegisterChild(kRightSchemaFactoryName,
                      Ref<IObjectFactory>(MakeRef<TRightSchemaDefFactory>()));
  Uuserdefs::RegisterUserDefLists();
}

// Must be kept in step with RegisterRightSystemServices by hand; an empty first part means the
// root factory.
TRegisteredNames RightSystemServicesNames() {
  const std::string lists = Uentitymanager::kEntityListFactoryName;
  return {{"", Uusers::kUserAndGroupsManagerName}, {"", kRightSystemInfoManagerName},
          {"", kRightSchemaFactoryName},           {lists, Uuserdefs::kUsersAlias},
          {lists, Uuserdefs::kGroupsAlias},        {lists, Uuserdefs::kMembershipsAlias}};
}

}  // namespace Urightsystem
