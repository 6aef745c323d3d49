// Workplace descriptions: a record of "Платформа.Интерфейсы.РабочиеМеста.ОписаниеРабочихМест"
// names a workplace; its detail "Интерфейсы" lists the workplace's interfaces (one entry may
// stand under another through "ИДЗаглавногоИнтерфейса"). "System.WorkplaceDefs" hands out the
// description layer opened on the record of a name.
#pragma once

#include <string>

#include "platform/core/ObjectFactory.h"

namespace Uworkplacedefs {
inline constexpr const char* kWorkplacesAlias =
    "Платформа.Интерфейсы.РабочиеМеста.ОписаниеРабочихМест";
inline constexpr const char* kKeyField = "Имя";
inline constexpr const char* kFactoryName = "System.WorkplaceDefs";
inline constexpr const char* kFactoryCaption = "Описания.РабочиеМеста";

//! Start-up (the view hub's last step): "System.WorkplaceDefs".
void RegisterWorkplaceDefs();
//! What RegisterWorkplaceDefs registers.
TRegisteredNames WorkplaceDefsNames();
}  // namespace Uworkplacedefs

//! "System.WorkplaceDefs": a workplace's description layer restricted to the record of the
//! requested name ("$Layer.Имя"). Registers nothing: every registration operation raises
//! ENotImplemented naming itself, and so does a request without an interface.
class TWorkplaceDefFactory : public TBaseObject,
                             public virtual IDynamicObjectFactory,
                             public virtual IFactoryDescription {
 public:
  QUILLON_CLASS(TWorkplaceDefFactory, TBaseObject)
  //! ENotImplemented ("CreateObject"): a description is handed out as an interface only.
  Ref<IInterface> CreateObject(const std::string& name,
                               const Ref<IParamValues>& params = nullptr) override;
  //! The layer of the descriptions opened on the records of `name` (none: an open, empty
  //! layer); false, opening nothing, when the layer lacks `iid`. The parameters are not used.
  bool CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                          Ref<IInterface>& object,
                          const Ref<IParamValues>& params = nullptr) override;
  using IObjectFactory::CreateObjectGetItf;
  //! The layers manager knows the alias (reloading its aliases once when not) and a record
  //! bears the name: the root asks its children by this answer, so a factory answering for
  //! every name would take names that belong to the registries after it.
  bool ClassSupported(const std::string& name) override;
  //! No registered names: nil.
  Ref<IObjectFactory> FindChild(const std::string& name) override;
  //! EClassNotSupported: descriptions are not factories.
  Ref<IObjectFactory> GetChild(const std::string& name) override;
  void RegisterClass(const std::string& name, ClassRef cls) override;
  void UnregisterClass(const std::string& name) override;
  Ref<IClassRegistrator> Registrator() override;
  void Clear() override;
  //! The "Имя" of every record, in record order.
  Ref<ISet> GetSupportedClassNames() override;
  std::string Get_Caption() override { return caption_; }
  void Set_Caption(const std::string& caption) override { caption_ = caption; }
  std::string GetDescriptionLayerAlias() override { return Uworkplacedefs::kWorkplacesAlias; }
  std::string GetKeyFieldName() override { return Uworkplacedefs::kKeyField; }

 private:
  [[noreturn]] void NotImplemented(const char* operation) const;
  //! Whether the layers manager knows the alias.
  static bool LayerAvailable();

  std::string caption_ = Uworkplacedefs::kFactoryCaption;
};
