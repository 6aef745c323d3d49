/*
 * Serves objects by name from the records of a system layer, giving precedence to children
 * registered in the factory itself. Lookups try FindChild first and then FindRecord, and a record
 * found is handed to MakeObject, which descendants supply. In the creating methods a name without
 * a record goes to NoRecord, whose error descendants can replace. Neither records nor objects are
 * kept here, so each request searches the layer again.
 */
#include "workflow/DescriptionLayerFactory.h"

#include "layer-model/LayersEntityManager.h"
#include "platform/core/CoreBase.h"

TDescriptionLayerFactory::TDescriptionLayerFactory(std::string caption, std::string alias,
                                                   std::string keyField)
    : TDynamicObjectFactory(std::move(caption)),
      alias_(std::move(alias)),
      keyField_(std::move(keyField)) {}

Ref<IEntity> TDescriptionLayerFactory::FindRecord(const std::string& name) {
  Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager();
  // A missing manager looks the same to callers as a missing record, so they report the name as
  // unknown.
  if (!manager) return nullptr;
  return manager->GetEntityList(alias_)->FindByKey(keyField_, Variant(name));
}

void TDescriptionLayerFactory::NoRecord(const std::string& name) {
  throw EClassNotSupported(name);
}

Ref<IObjectFactory> TDescriptionLayerFactory::GetChild(const std::string& name) {
  if (Ref<IObjectFactory> registered = FindChild(name)) return registered;
  Ref<IEntity> record = FindRecord(name);
  if (!record) NoRecord(name);
  // The object is built now, during the lookup, and without creation parameters.
  return MakeRef<TSingletoneBasedFactory>(MakeObject(record));
}

Ref<IInterface> TDescriptionLayerFactory::MakeObject(const Ref<IEntity>& record,
                                                     const Ref<IParamValues>&) {
  return MakeObject(record);
}

Ref<IInterface> TDescriptionLayerFactory::CreateObject(const std::string& name,
                                                       const Ref<IParamValues>& params) {
  CheckFactoryName(name, "CreateObject");
  if (Ref<IObjectFactory> registered = FindChild(name))
    return registered->CreateObject(name, params);
  Ref<IEntity> record = FindRecord(name);
  if (!record) NoRecord(name);
  return MakeObject(record, params);
}

bool TDescriptionLayerFactory::CreateObjectGetItf(const std::string& name,
                                                  const TInterfaceQuery& iid,
                                                  Ref<IInterface>& object,
                                                  const Ref<IParamValues>& params) {
  // Cleared first, so a caller's earlier reference does not survive a false answer or an
  // exception.
  object = nullptr;
  CheckFactoryName(name, "CreateObjectGetItf");
  if (Ref<IObjectFactory> registered = FindChild(name))
    return registered->CreateObjectGetItf(name, iid, object, params);
  Ref<IEntity> record = FindRecord(name);
  if (!record) {
    // As a registry: an unknown name answers false; a kind's own error of a missing record
    // still raises.
    try {
      NoRecord(name);
    } catch (const EClassNotSupported&) {
      return false;
    }
  }
  // NoRecord does not return, so the record is set at this point. The answer is also false when
  // the object built does not provide the requested interface.
  object = iid.Query(MakeObject(record, params));
  return static_cast<bool>(object);
}

bool TDescriptionLayerFactory::ClassSupported(const std::string& name) {
  if (FindChild(name)) return true;
  // A read error becomes "not supported" here, whereas CreateObject lets the same error through to
  // its caller.
  try {
    return static_cast<bool>(FindRecord(name));
  } catch (const EBaseException&) {
    return false;
  }
}

Ref<ISet> TDescriptionLayerFactory::GetSupportedClassNames() {
  Ref<ISet> names = MakeRef<TListToSetAdapter>();
  names->AddAll(TDynamicObjectFactory::GetSupportedClassNames());
  // Without a manager the set holds just the registered names.
  if (Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager()) {
    Ref<TLayerEntityList> list = manager->GetEntityList(alias_);
    for (int i = 0; i < list->Size(); ++i) {
      Variant key;
      Supports<IEntity>(list->Get(i))->GetFieldValue(keyField_, key);
      // A null key is listed as an empty name rather than left out.
      names->Add(Ref<IInterface>(MakeRef<TStringValue>(key.IsClear() ? "" : key.AsString())));
    }
  }
  return names;
}
