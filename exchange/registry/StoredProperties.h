// The key/value properties of the system layer "Платформа.Свойства" as an entity list: a value
// is found through the key index of the layer's key field ("Ключ"); a value set for a name the
// layer lacks lives in the loaded rows only and is never written back.
#pragma once

#include <string>

#include "layer-model/LayerEntityList.h"
#include "platform/core/ObjectFactory.h"

//! The properties of a list over "Платформа.Свойства".
class IStoredProperties : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{C4F75EA5-1ADD-43C3-B92A-A54B1FEE7DEF}");
  //! GetPropertyDef with an empty default.
  virtual std::string GetProperty(const std::string& name) = 0;
  //! The "Значение" of the record of `name`, else `defaultValue`.
  virtual std::string GetPropertyDef(const std::string& name, const std::string& defaultValue) = 0;
  //! Writes "Значение" of the record of `name` in memory; a name the rows lack gets a new record
  //! that is posted and marked unchanged, so that a save never writes it.
  virtual void SetProperty(const std::string& name, const std::string& value) = 0;
};

//! The list of "Платформа.Свойства", indexed by the layer's key fields.
class TPropertiesStoredInLayer : public TIndexedLayerEntityList, public virtual IStoredProperties {
 public:
  QUILLON_CLASS(TPropertiesStoredInLayer, TIndexedLayerEntityList)
  //! The alias the list serves.
  static constexpr const char* kAlias = "Платформа.Свойства";

  std::string GetProperty(const std::string& name) override;
  std::string GetPropertyDef(const std::string& name, const std::string& defaultValue) override;
  void SetProperty(const std::string& name, const std::string& value) override;

 protected:
  //! Takes "Ключ" and "Значение" besides the key index.
  void BindColumns(const std::string& alias) override;

 private:
  //! The entity of `name` through the key index, or nil.
  Ref<IEntity> Find(const std::string& name);
};

namespace Ustoredproperties {
//! Registers TPropertiesStoredInLayer for "Платформа.Свойства" in "Layers.EntityListFactory".
void RegisterPropertiesStoredInLayer();
//! What RegisterPropertiesStoredInLayer registers.
TRegisteredNames PropertiesStoredInLayerNames();
}  // namespace Ustoredproperties
