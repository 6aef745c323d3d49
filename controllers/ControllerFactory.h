// "System.Controllers": the registry of controllers by name. A name not registered is looked up
// among the stored controller definitions: a pipeline is built once and then registered under
// the name until Refresh; a script definition gives a new script controller on every request.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "controllers/ControllerDefLists.h"
#include "platform/core/ObjectFactory.h"

//! A stored controller definition that cannot serve: the message names the definition and says
//! what is wrong with it.
class EControllerDefinitionError : public EBaseException {
 public:
  using EBaseException::EBaseException;
  QUILLON_EXCEPTION_CLASS_NAME(EControllerDefinitionError)
};

//! The controller registry.
class TControllerFactory : public TDynamicObjectFactory,
                           public virtual IControllerFactory,
                           public virtual IFactoryDescription {
 public:
  QUILLON_CLASS(TControllerFactory, TDynamicObjectFactory)
  TControllerFactory() : TDynamicObjectFactory("Контроллеры") {}

  //! A registered child, else the stored definition of the name (case ignored): a pipeline
  //! (built and registered), a script controller (new each time); EClassNotSupported(name)
  //! for an unknown name or another kind of definition.
  Ref<IObjectFactory> GetChild(const std::string& name) override;
  //! Registered or defined.
  bool ClassSupported(const std::string& name) override;
  //! The registered names, then the names of the stored definitions.
  Ref<ISet> GetSupportedClassNames() override;
  //! Pipelines built on demand are dropped; they are built again on their next request.
  void Refresh() override;

  //! EControllerNotRegistered(name) when nothing serves the name.
  void GetController(const std::string& name, Ref<IController>& controller) override;
  std::string GetDescriptionLayerAlias() override { return Ucontrollerdefs::kControllersAlias; }
  std::string GetKeyFieldName() override { return "Наименование"; }

  //! The names of the pipelines registered on demand.
  const std::vector<std::string>& OnDemandNames() const { return onDemand_; }

 private:
  std::vector<std::string> onDemand_;
  std::vector<std::string> building_;  // folded names of pipelines being built
};

namespace Ucontrollerfactory {
//! The stored definition of a controller name (case ignored), or nil; errors of reading the
//! definitions name the definition layer.
Ref<IControllerDef> FindDefinition(const std::string& name);
//! The registrator of "System.Controllers" (the registry is made and registered when missing,
//! so controllers registered before the definitions stay).
Ref<IClassRegistrator> ControllersRegistrator();
//! The registry "System.Controllers" (made and registered when missing).
Ref<TControllerFactory> ControllersFactory();
//! One shared controller of "System.Controllers": its name and how the one instance is made.
struct TControllerRow {
  std::string Name;
  std::function<Ref<IInterface>()> Make;
  //! Registered as a prototype (an IObject): every request gets a clone of it.
  bool Prototype = false;
  //! Registered as a class (Make unused): every request gets a new object of it.
  ClassRef Class = nullptr;
};

//! The row of the controller class C under its RegisteredName.
template <class C>
TControllerRow Row() {
  return {C::RegisteredName, [] { return Ref<IInterface>(Ref<IController>(MakeRef<C>())); }};
}

//! The row of the controller class C registered as a class: a new controller per request.
template <class C>
TControllerRow ClassRow() {
  return {C::RegisteredName, nullptr, false, C::StaticClass()};
}

//! Registers one instance of each row in "System.Controllers", in order.
void RegisterRows(const std::vector<TControllerRow>& rows);
//! The names of rows as they are registered.
TRegisteredNames NamesOf(const std::vector<TControllerRow>& rows);

//! A numbered row of a catalogue of controllers, kept whole in its order: its number, its
//! registered name and how it is made (no maker while its class is not built: the row is listed,
//! not registered).
struct TCatalogueRow {
  int Number;
  std::string Name;
  TControllerRow Row;
  bool Built() const { return static_cast<bool>(Row.Make) || Row.Class != nullptr; }
};
//! The row `number` of the controller class C under its RegisteredName.
template <class C>
TCatalogueRow BuiltRow(int number) {
  return {number, C::RegisteredName, Row<C>()};
}
//! The row `number` of a class not built yet.
TCatalogueRow PendingRow(int number, std::string name);
//! The built rows of a catalogue, in its order.
std::vector<TControllerRow> BuiltRowsOf(const std::vector<TCatalogueRow>& rows);

//! Registers "System.Controllers" ("Контроллеры"), "System.NamedFormula" and
//! "System.NamedFormula.Tasks", the definition lists, and the stored definitions as the source of
//! the pipeline step loader.
void RegisterControllersDefs();
//! What RegisterControllersDefs registers.
TRegisteredNames ControllersDefsNames();
}  // namespace Ucontrollerfactory
