/*
 * Turns stored descriptions of user interfaces into live interface objects and lets a controller
 * attach the handlers described for one named object. A description record reaches its related
 * rows through holders kept in the record, which stay filled until DoFinalize. The interfaces
 * factory looks a name up among registered child factories, then among the records, and passes the
 * record found to TDeclaredUserInterface; the workplaces factory follows the same order but
 * returns the record itself. The handler lookup goes through the entity manager instead, and
 * TConnectControllersToObjFromItfDef feeds its result to ConnectControllers.
 * RegisterUserInterfaceDefs has to run before the list, the two factories and the controller can
 * be found by name.
 */
#include "layer-forms/UserInterfaceDefs.h"

#include "controllers/ComponentSetup.h"
#include "controllers/ControllerConnections.h"
#include "controllers/ControllerDefLists.h"
#include "controllers/ControllerFactory.h"
#include "layer-forms/UserInterfaces.h"
#include "layer-model/LayerRegisterDef.h"
#include "layer-model/LayersEntityManager.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/events/Logging.h"

using namespace Uuserinterfacedefs;

// ---- TUserInterfaceDef -------------------------------------------------------------------------

void TUserInterfaceDef::Set_Name(const std::string& name) {
  SetFieldValue("Наименование", Variant(name));
}

// The related rows carry this record's key in "ИДЗаголовка"; the pipeline, handler, settings and
// aspect lists below use the same link field, each with its own alias and holder.
Ref<IList> TUserInterfaceDef::Get_ComponentStructure() {
  return structure_.Get(*this, Ucomponentsetup::kCompositionAlias, "ИДЗаголовка");
}

// Selects the rows directly by this record's "ИД" and leaves structure_ alone, so the list held
// there is neither used nor replaced. With "ИД" equal to 7, the rows selected are those whose
// "ИДЗаголовка" is 7.
Ref<IList> TUserInterfaceDef::Get_ComponentStructureFresh() {
  return SelectRelated(Ucomponentsetup::kCompositionAlias, "ИДЗаголовка", FieldAsString("ИД"));
}

// Null both when the reference yields no record and when the record found does not support
// IViewDef, so callers can't tell the two cases apart.
Ref<IViewDef> TUserInterfaceDef::Get_View() {
  Ref<IEntity> view =
      Reference(view_, Uviewdefs::kViewsAlias, "ИДПредставления", false, "Get_View");
  return view ? Supports<IViewDef>(Ref<IInterface>(view)) : nullptr;
}

Ref<IList> TUserInterfaceDef::Get_PipelineStructure() {
  return pipeline_.Get(*this, Ucontrollerdefs::kPipelineStepsAlias, "ИДЗаголовка");
}

Ref<IList> TUserInterfaceDef::ControllerConnections() {
  return handlers_.Get(*this, Ucontrollerdefs::kConnectionsAlias, "ИДЗаголовка");
}

Ref<IList> TUserInterfaceDef::PropertySettings() {
  return settings_.Get(*this, Ucomponentsetup::kPropertySettingsAlias, "ИДЗаголовка");
}

Ref<IList> TUserInterfaceDef::AspectConnections() {
  return aspects_.Get(*this, Ulayerdefs::kAspectConnectionsAlias, "ИДЗаголовка");
}

// Drops the related lists and the view before the base class finalizes. A new related-list holder
// needs its own Clear here, or the record would keep its rows referenced after finalization.
void TUserInterfaceDef::DoFinalize() {
  structure_.Clear();
  pipeline_.Clear();
  handlers_.Clear();
  settings_.Clear();
  aspects_.Clear();
  view_ = nullptr;
  TViewDefRecord::DoFinalize();
}

// Both names are read elsewhere in this unit: "Наименование" is the lookup key in
// FindObjectHandlerConnections, and "ИДПредставления" is the reference followed by Get_View.
void TUserInterfacesDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  RequiredColumn("Наименование");
  RequiredColumn("ИДПредставления");
}

// ---- Factories ---------------------------------------------------------------------------------

Ref<IInterface> TUserInterfacesFactory::MakeObject(const Ref<IEntity>& record) {
  return MakeObject(record, nullptr);
}

Ref<IInterface> TUserInterfacesFactory::MakeObject(const Ref<IEntity>& record,
                                                   const Ref<IParamValues>& params) {
  Ref<IUserInterfaceDef> def = Supports<IUserInterfaceDef>(Ref<IInterface>(record));
  // A record of another kind raises an exception here, whereas a name with no record at all merely
  // gives false in CreateObjectGetItf.
  if (!def) throw EClassNotSupported(ClassName());
  return Ref<IInterface>(Ref<IUserInterface>(TDeclaredUserInterface::Create(def, params)));
}

// A registered child factory takes precedence over a record of the same name, and its answer is
// final: if it returns false, the records are not tried.
bool TUserInterfacesFactory::CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                                                Ref<IInterface>& object,
                                                const Ref<IParamValues>& params) {
  object = nullptr;
  Ulogitf::LogEvent("Создание интерфейса " + name, 1, 2);
  if (Ref<IObjectFactory> registered = FindChild(name))
    return registered->CreateObjectGetItf(name, iid, object, params);
  Ref<IEntity> record = FindRecord(name);
  if (!record) return false;
  Ref<IInterface> made = MakeObject(record, params);
  object = iid.Query(made);
  // The object was built but lacks the requested interface, so the caller gets nothing it could
  // finalize. It is finalized here, before the last local reference goes.
  if (!object)
    if (Ref<IObject> built = Supports<IObject>(made)) built->Finalize();
  return static_cast<bool>(object);
}

// The requested interface and the parameters are not used: the caller receives a plain IInterface
// and has to query it for what it needs.
bool TURMWorkplacesFactory::CreateObjectGetItf(const std::string& name, const TInterfaceQuery&,
                                               Ref<IInterface>& object, const Ref<IParamValues>&) {
  object = nullptr;
  if (Ref<IObjectFactory> registered = FindChild(name)) {
    object = registered->CreateObject(name);
    return static_cast<bool>(object);
  }
  Ref<IEntity> record = FindRecord(name);
  object = Ref<IInterface>(record);
  return static_cast<bool>(record);
}

// ---- Handlers of a named object ----------------------------------------------------------------

namespace Uuserinterfacedefs {

// Goes from the interface name to its description, then to its component structure, and returns
// the handler connections of the component called objectName. An unknown interface raises an
// exception; an unknown object gives null, which Perform treats as nothing to connect.
Ref<IList> FindObjectHandlerConnections(const std::string& interfaceName,
                                        const std::string& objectName) {
  Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager();
  Ref<IEntity> record = manager ? manager->GetEntityList(kInterfacesAlias)
                                      ->FindByKey("Наименование", Variant(interfaceName))
                                : nullptr;
  Ref<IUserInterfaceDef> def =
      record ? Supports<IUserInterfaceDef>(Ref<IInterface>(record)) : nullptr;
  // Reached alike when there is no entity manager, no record with that name, or a record that is
  // not an interface description.
  if (!def)
    throw EBaseException(
        Text::Format("Описание интерфейса с именем \"%s\" не найдено", {interfaceName}));
  Ref<IList> structure = def->Get_ComponentStructure();
  for (int i = 0; structure && i < structure->Size(); ++i) {
    Ref<IObjectCompositionDef> item = Supports<IObjectCompositionDef>(structure->Get(i));
    if (!item || !Text::SameText(item->ObjectName(), objectName)) continue;
    // The first entry with a matching name decides the result. If it is not a component
    // definition, the answer is null and later entries with the same name are not examined.
    Ref<IComponentDef> component = Supports<IComponentDef>(structure->Get(i));
    return component ? component->ControllerConnections() : nullptr;
  }
  return nullptr;
}

}  // namespace Uuserinterfacedefs

// "Объект" must hold an interface that supports events, which is checked before the description is
// looked up. The connections made are handed back through "Подключения".
void TConnectControllersToObjFromItfDef::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Объект", "ИмяИнтерфейса", "ИмяОбъекта"});
  const Variant value = params->Get_Value("Объект");
  Ref<IEventedObject> object =
      value.IsInterface() ? Supports<IEventedObject>(value.AsInterface()) : nullptr;
  if (!object) throw EInvalidCast(ClassName() + ": \"Объект\" не поддерживает события");
  Ref<IList> defs = FindObjectHandlerConnections(params->Get_AsString("ИмяИнтерфейса"),
                                                 params->Get_AsString("ИмяОбъекта"));
  // With no definitions, "Подключения" is left as the caller passed it.
  if (!defs) return;
  Ref<IList> made;
  Ucontrollerconnections::ConnectControllers(Ref<IInterface>(object), nullptr, defs, false, "",
                                             made);
  params->Set_Value("Подключения", Variant(Ref<IInterface>(made)));
}

// ---- Start-up ----------------------------------------------------------------------------------

namespace Uuserinterfacedefs {

namespace {
// Built on the first call and shared by registration and UserInterfaceDefsNames, so a row added
// here appears in both. ControllerRows works the same way.
const std::vector<Uentitymanager::TEntityListRow>& ListRows() {
  static const std::vector<Uentitymanager::TEntityListRow> rows = {
      Uentitymanager::ListRow<TUserInterfacesDefList>(kInterfacesAlias)};
  return rows;
}
const std::vector<Ucontrollerfactory::TControllerRow>& ControllerRows() {
  static const std::vector<Ucontrollerfactory::TControllerRow> rows = {
      Ucontrollerfactory::Row<TConnectControllersToObjFromItfDef>()};
  return rows;
}
}  // namespace

// The global object factory must already exist, since root is used without a check.
void RegisterUserInterfaceDefs() {
  Uentitymanager::RegisterEntityLists(ListRows());
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  root->RegisterChild(kInterfacesFactoryName,
                      Ref<IObjectFactory>(MakeRef<TUserInterfacesFactory>()));
  root->RegisterChild(kWorkplacesFactoryName,
                      Ref<IObjectFactory>(MakeRef<TURMWorkplacesFactory>()));
  Ucontrollerfactory::RegisterRows(ControllerRows());
}

// The list and controller names come from the shared row tables, but the two factories are written
// out by hand: a factory added to RegisterUserInterfaceDefs needs a line here too.
TRegisteredNames UserInterfaceDefsNames() {
  TRegisteredNames names = Uentitymanager::NamesOf(ListRows());
  names.push_back({"", kInterfacesFactoryName});
  names.push_back({"", kWorkplacesFactoryName});
  for (TRegisteredName& name : Ucontrollerfactory::NamesOf(ControllerRows()))
    names.push_back(std::move(name));
  return names;
}

}  // namespace Uuserinterfacedefs
