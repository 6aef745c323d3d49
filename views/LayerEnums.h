// "System.LayerEnums": the named enumerations of the system by name, each handed out as a new
// in-memory data set of its values ("ID", "EnumRef", "Val", "Name", indexed by "Val").
#pragma once

#include "platform/core/ObjectFactory.h"
#include "workflow/DescriptionLayerFactory.h"

namespace Ulayerenums {
//! The factory's registered name.
inline constexpr const char* kLayerEnumsName = "System.LayerEnums";
//! The enumeration descriptions, keyed by "Имя".
inline constexpr const char* kEnumDescriptionsAlias = "Платформа.Слои.ОписанияПеречислений";
//! Registers a new TEnumsFactory as the child factory "System.LayerEnums".
void RegisterLayerEnums();
//! What RegisterLayerEnums registers.
TRegisteredNames LayerEnumsNames();
}  // namespace Ulayerenums

//! Names are the "Имя" of every enumeration description; objects are the values of the
//! enumeration of a name, read from the layers manager's enumeration store (a name no
//! enumeration has is the store's case: an empty set). Interfaces are not handed out.
class TEnumsFactory : public TDescriptionLayerFactory {
 public:
  QUILLON_CLASS(TEnumsFactory, TDescriptionLayerFactory)
  TEnumsFactory();

  //! A new TStaticSet of the values of the enumeration `name`; the caller owns it.
  Ref<IInterface> CreateObject(const std::string& name,
                               const Ref<IParamValues>& params = nullptr) override;
  //! Raises ENotImplemented ("CreateObjectGetItf").
  bool CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                          Ref<IInterface>& object,
                          const Ref<IParamValues>& params = nullptr) override;
  using IObjectFactory::CreateObjectGetItf;

 protected:
  Ref<IInterface> MakeObject(const Ref<IEntity>& record) override;
};
