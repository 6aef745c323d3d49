// User interfaces declared in metadata: a row of "Платформа.Интерфейсы.ОписаниеИнтерфейсов"
// names an interface and its main view; its named objects, handlers, property settings, aspects
// and start pipeline are rows of the component and pipeline layers that point back at it
// ("ИДЗаголовка"). "System.UserInterfaces" builds an interface by its name, "System.URMWorkplaces"
// hands out the records of remote workplaces, and a controller connects the handlers described
// for one named object of an interface to a live object.
#pragma once

#include <string>

#include "layer-forms/ViewDefLists.h"
#include "platform/events/ComponentDef.h"
#include "platform/events/Controller.h"
#include "views/LayoutDefs.h"
#include "workflow/DescriptionLayerFactory.h"

namespace Uuserinterfacedefs {
inline constexpr const char* kInterfacesAlias = "Платформа.Интерфейсы.ОписаниеИнтерфейсов";
inline constexpr const char* kWorkplacesAlias =
    "Платформа.Интерфейсы.РабочиеМеста.ОписаниеРабочихМестУРМ";
inline constexpr const char* kInterfacesFactoryName = "System.UserInterfaces";
inline constexpr const char* kWorkplacesFactoryName = "System.URMWorkplaces";

//! Start-up: the list class of the descriptions, "System.UserInterfaces", "System.URMWorkplaces"
//! and the controller that connects described handlers to an object.
void RegisterUserInterfaceDefs();
//! What RegisterUserInterfaceDefs registers.
TRegisteredNames UserInterfaceDefsNames();
//! The handler connections described for the object `objectName` (letter case ignored) of the
//! interface `interfaceName`, or nil; raises when no interface has that name.
Ref<IList> FindObjectHandlerConnections(const std::string& interfaceName,
                                        const std::string& objectName);
}  // namespace Uuserinterfacedefs

//! An interface description.
class IUserInterfaceDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{C61E0B7A-43D9-4E2F-8B15-9A7D2C64F3E8}");
  virtual std::string Get_Name() = 0;
  virtual void Set_Name(const std::string& name) = 0;
  //! Not supported: ENotImplemented.
  virtual Ref<IList> Get_ConnectionPoints() = 0;
  //! The named objects (component structure rows), kept until their list is cleared.
  virtual Ref<IList> Get_ComponentStructure() = 0;
  //! The description as a component description.
  virtual Ref<IComponentDef> Get_ComponentDef() = 0;
  //! The main view's description; nil for a null link, EUnresolvRef when the link is required.
  virtual Ref<IViewDef> Get_View() = 0;
  //! Not supported: ENotImplemented.
  virtual void Set_View(const Ref<IViewDef>& view) = 0;
  //! The steps of the start pipeline, kept until their list is cleared.
  virtual Ref<IList> Get_PipelineStructure() = 0;
  //! The named objects, selected anew on every call.
  virtual Ref<IList> Get_ComponentStructureFresh() = 0;
};

//! A row of "Платформа.Интерфейсы.ОписаниеИнтерфейсов".
class TUserInterfaceDef : public TViewDefRecord,
                          public virtual IUserInterfaceDef,
                          public virtual IComponentDef {
 public:
  QUILLON_CLASS(TUserInterfaceDef, TViewDefRecord)
  using TViewDefRecord::TViewDefRecord;
  std::string Get_Name() override { return Text("Наименование"); }
  void Set_Name(const std::string& name) override;
  [[noreturn]] Ref<IList> Get_ConnectionPoints() override { NotSupported("Get_ConnectionPoints"); }
  Ref<IList> Get_ComponentStructure() override;
  Ref<IComponentDef> Get_ComponentDef() override { return Ref<IComponentDef>(this); }
  Ref<IViewDef> Get_View() override;
  [[noreturn]] void Set_View(const Ref<IViewDef>&) override { NotSupported("Set_View"); }
  Ref<IList> Get_PipelineStructure() override;
  Ref<IList> Get_ComponentStructureFresh() override;
  // IComponentDef: the handlers, settings and aspects hung on the interface itself.
  Ref<IList> ControllerConnections() override;
  Ref<IList> PropertySettings() override;
  Ref<IList> AspectConnections() override;
  //! None: an interface description declares no delegates.
  Ref<IList> Delegates() override { return nullptr; }

 protected:
  void DoFinalize() override;

 private:
  TKeptRelated structure_, pipeline_, handlers_, settings_, aspects_;
  Ref<IEntity> view_;
};

class TUserInterfacesDefList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TUserInterfacesDefList, TIDIndexedLayerEntityList)
  ClassRef GetRecordClass() const override { return TUserInterfaceDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TUserInterfaceDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

//! "System.UserInterfaces": a new declared interface built from the description of a name.
class TUserInterfacesFactory : public TDescriptionLayerFactory {
 public:
  QUILLON_CLASS(TUserInterfacesFactory, TDescriptionLayerFactory)
  TUserInterfacesFactory()
      : TDescriptionLayerFactory("Интерфейсы", Uuserinterfacedefs::kInterfacesAlias,
                                 "Наименование") {}
  //! Logs "Создание интерфейса NAME", then builds the interface (its creation parameters become
  //! its first objects); false when no description has the name. An interface that lacks `iid`
  //! is finalized at once.
  bool CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                          Ref<IInterface>& object,
                          const Ref<IParamValues>& params = nullptr) override;
  using IObjectFactory::CreateObjectGetItf;

 protected:
  Ref<IInterface> MakeObject(const Ref<IEntity>& record) override;
  Ref<IInterface> MakeObject(const Ref<IEntity>& record, const Ref<IParamValues>& params) override;
};

//! "System.URMWorkplaces": the record of a remote workplace by "ИмяРабочегоМестаУРМ", as the
//! record's entity face whatever was asked.
class TURMWorkplacesFactory : public TDescriptionLayerFactory {
 public:
  QUILLON_CLASS(TURMWorkplacesFactory, TDescriptionLayerFactory)
  TURMWorkplacesFactory()
      : TDescriptionLayerFactory("РабочиеМестаУРМ", Uuserinterfacedefs::kWorkplacesAlias,
                                 "ИмяРабочегоМестаУРМ") {}
  bool CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                          Ref<IInterface>& object,
                          const Ref<IParamValues>& params = nullptr) override;
  using IObjectFactory::CreateObjectGetItf;

 protected:
  Ref<IInterface> MakeObject(const Ref<IEntity>& record) override { return record; }
};

//! "Платформа.Интерфейсы.ПодключитьОбработчикиКОбъектуПоОписанию": connects the handlers
//! described for "ИмяОбъекта" of "ИмяИнтерфейса" to "Объект"; the made connections go to
//! "Подключения" (left as it was when none are described).
class TConnectControllersToObjFromItfDef : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TConnectControllersToObjFromItfDef, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Интерфейсы.ПодключитьОбработчикиКОбъектуПоОписанию";
  void Perform(const Ref<IParamValues>& params) override;
};
