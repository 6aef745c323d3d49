// The base of named factories whose object names are the values of a key field of a system
// layer: a name that is not registered in the factory itself is looked up among the layer's
// records, and each request builds a new object over the record found.
#pragma once

#include <string>

#include "platform/core/ObjectFactory.h"

class IEntity;

//! A factory over the records of a system layer, keyed by one of its fields (letter case
//! ignored).
class TDescriptionLayerFactory : public TDynamicObjectFactory, public virtual IFactoryDescription {
 public:
  QUILLON_CLASS(TDescriptionLayerFactory, TDynamicObjectFactory)
  //! A factory with a caption over the layer `alias` keyed by `keyField`.
  TDescriptionLayerFactory(std::string caption, std::string alias, std::string keyField);

  //! A registered child, else a factory handing out the one object built over the record of
  //! the name; NoRecord(name) raises when there is none.
  Ref<IObjectFactory> GetChild(const std::string& name) override;
  //! A registered child's object, else a new object over the record of the name built with the
  //! creation parameters; NoRecord(name) raises when there is none.
  Ref<IInterface> CreateObject(const std::string& name,
                               const Ref<IParamValues>& params = nullptr) override;
  //! As CreateObject, as the interface `iid`; false when no record has the name.
  bool CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                          Ref<IInterface>& object,
                          const Ref<IParamValues>& params = nullptr) override;
  using IObjectFactory::CreateObjectGetItf;
  //! Registered or stored; a layer that cannot be read serves no name here.
  bool ClassSupported(const std::string& name) override;
  //! The registered names, then every key value of the layer.
  Ref<ISet> GetSupportedClassNames() override;
  std::string GetDescriptionLayerAlias() override { return alias_; }
  std::string GetKeyFieldName() override { return keyField_; }

  //! The record whose key field equals `name` (letter case ignored), or nil.
  Ref<IEntity> FindRecord(const std::string& name);

 protected:
  //! The object handed out for a record.
  virtual Ref<IInterface> MakeObject(const Ref<IEntity>& record) = 0;
  //! The object handed out for a record requested with creation parameters (MakeObject(record)
  //! in the base: the parameters are not used).
  virtual Ref<IInterface> MakeObject(const Ref<IEntity>& record, const Ref<IParamValues>& params);
  //! Raises the error of a name without a record (EClassNotSupported in the base).
  [[noreturn]] virtual void NoRecord(const std::string& name);

 private:
  std::string alias_;
  std::string keyField_;
};
