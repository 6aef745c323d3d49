/*
 * Backs the stored descriptions of parameter collections and parameter kinds with their related
 * record lists, and turns such a record into a live object. A factory receives a record, asks it
 * for its description interface and passes that to the Create of the live class, which reads the
 * description back through the getters here. A collection description keeps its related lists
 * between calls, while a parameter kind selects its own on every call. Registration and the list
 * of registered names draw on one shared table of entity lists.
 */
#include "params/ConstraintParamsDefs.h"

#include "controllers/ComponentSetup.h"
#include "controllers/ControllerDefLists.h"
#include "layer-model/LayerRegisterDef.h"
#include "params/ConstraintParams.h"
#include "platform/core/GlobalVars.h"

using namespace Uconstraintparamsdefs;

// ---- TConstraintParamsDef ----------------------------------------------------------------------

Ref<IInterface> TConstraintParamsDef::Get_ConnectionPoints() {
  throw ENotImplemented(ClassName(), "Метод не реализован", "Get_ConnectionPoints");
}

// Takes the member by reference, so a new selection replaces the list that later calls return.
// Each caller must pair a member with one alias: sharing a member between two aliases would hand
// out the wrong records.
Ref<IList> TConstraintParamsDef::Cached(Ref<IList>& kept, const std::string& alias) {
  if (!kept || IsRelatedListRefreshed(alias))
    kept = SelectRelated(alias, "ИДЗаголовка", FieldAsString("ИД"));
  return kept;
}

Ref<IList> TConstraintParamsDef::GetComponentStructure() {
  return Cached(structure_, Ucomponentsetup::kCompositionAlias);
}

Ref<IList> TConstraintParamsDef::GetPipelineStructure() {
  return Cached(pipeline_, Ucontrollerdefs::kPipelineStepsAlias);
}

// Bypasses the kept list and leaves it as it is, so a caller gets a separate selection even when
// GetComponentStructure already holds one.
Ref<IList> TConstraintParamsDef::SelectComponentStructure() {
  return SelectRelated(Ucomponentsetup::kCompositionAlias, "ИДЗаголовка", FieldAsString("ИД"));
}

Ref<IList> TConstraintParamsDef::ControllerConnections() {
  return Cached(connections_, Ucontrollerdefs::kConnectionsAlias);
}

Ref<IList> TConstraintParamsDef::PropertySettings() {
  return Cached(settings_, Ucomponentsetup::kPropertySettingsAlias);
}

Ref<IList> TConstraintParamsDef::AspectConnections() {
  return Cached(aspects_, Ulayerdefs::kAspectConnectionsAlias);
}

// Releases the five kept lists before the base class finalizes the record they were selected for.
void TConstraintParamsDef::DoFinalize() {
  structure_ = pipeline_ = connections_ = settings_ = aspects_ = nullptr;
  TRecordAdapter::DoFinalize();
}

// ---- TParamDescriptionDef ----------------------------------------------------------------------

Ref<IList> TParamDescriptionDef::GetHandlerConnections() {
  return SelectRelated(Ucontrollerdefs::kConnectionsAlias, "ИДЗаголовка", std::to_string(GetID()));
}

// Reads through an output Variant instead of a string or integer getter, because the type of a
// parameter's value differs from kind to kind.
Variant TParamDescriptionDef::GetValue() {
  Variant value;
  GetFieldValue("Значение", value);
  return value;
}

Ref<IList> TParamDescriptionDef::GetChildDescriptions() {
  return SelectRelated(kDescriptionsAlias, "ИДЗаголовка", FieldAsString("ИД"));
}

// ---- The lists ---------------------------------------------------------------------------------

void TConstraintParamsDefList::BindColumns(const std::string& alias) {
  // The base class binds its own columns first; the name is added because the collection factory
  // looks records up by it.
  TIDIndexedLayerEntityList::BindColumns(alias);
  RequiredColumn("Наименование");
}

void TParamDescriptionDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  // These are the columns behind the field getters of TParamDescriptionDef. A getter for another
  // stored field needs its column added here too.
  for (const char* name : {"НаименованиеКомпонента", "Наименование", "Название", "Маска",
                           "СостояниеЧек", "СписокЗначений", "ТолькоЧтение", "ЭтоСписок",
                           "ЭтоСправочник", "Активность", "ТипЗначения", "Значение"})
    RequiredColumn(name);
}

// ---- The factories -----------------------------------------------------------------------------

TConstraintParamsFactory::TConstraintParamsFactory()
    : TDescriptionLayerFactory("ПараметрыОграничений", kCollectionsAlias, "Наименование") {}

Ref<IInterface> TConstraintParamsFactory::MakeObject(const Ref<IEntity>& record) {
  return MakeObject(record, nullptr);
}

Ref<IInterface> TConstraintParamsFactory::MakeObject(const Ref<IEntity>& record,
                                                     const Ref<IParamValues>& params) {
  // The record arrives as a plain entity. One that does not offer the collection description
  // raises EInvalidCast before anything is created.
  Ref<IConstraintParamsDef> def = Supports<IConstraintParamsDef>(record);
  if (!def) throw EInvalidCast();
  return Ref<IInterface>(Ref<IConstraintParams>(TConstraintParams::Create(def, params)));
}

TParamDescriptionFactory::TParamDescriptionFactory()
    : TDescriptionLayerFactory("ОписаниеПараметраОграничений", kDescriptionsAlias,
                               "НаименованиеКомпонента") {}

Ref<IInterface> TParamDescriptionFactory::MakeObject(const Ref<IEntity>& record) {
  return MakeObject(record, nullptr);
}

// Creation parameters are ignored for a parameter kind, so both overloads make the same object
// from a record.
Ref<IInterface> TParamDescriptionFactory::MakeObject(const Ref<IEntity>& record,
                                                     const Ref<IParamValues>&) {
  Ref<IParamDescriptionDef> def = Supports<IParamDescriptionDef>(record);
  if (!def) throw EInvalidCast();
  return Ref<IInterface>(Ref<IParamDescription>(TParamDescription::Create(def)));
}

namespace Uconstraintparamsdefs {

namespace {
// Built on the first call and kept for the life of the program. Registration and the name list
// both read it, so a list added here reaches both.
const std::vector<Uentitymanager::TEntityListRow>& Rows() {
  using Uentitymanager::ListRow;
  static const std::vector<Uentitymanager::TEntityListRow> rows = {
      ListRow<TConstraintParamsDefList>(kCollectionsAlias),
      ListRow<TParamDescriptionDefList>(kDescriptionsAlias),
  };
  return rows;
}
}  // namespace

void RegisterConstraintParamsFactories() {
  Uentitymanager::RegisterEntityLists(Rows());
  auto root = Uglobalvars::ObjectFactory();
  root->RegisterChild(kCollectionsFactoryName,
                      Ref<IObjectFactory>(MakeRef<TConstraintParamsFactory>()));
  root->SetChildCaption(kCollectionsFactoryName, "ПараметрыОграничений");
  root->RegisterChild(kParamsFactoryName, Ref<IObjectFactory>(MakeRef<TParamDescriptionFactory>()));
  root->SetChildCaption(kParamsFactoryName, "ОписаниеПараметраОграничений");
}

// The entity lists come from the shared rows, but the two factories are named by hand: one added
// to the registration must be added here as well.
TRegisteredNames ConstraintParamsFactoriesNames() {
  TRegisteredNames names = Uentitymanager::NamesOf(Rows());
  names.push_back({"", kCollectionsFactoryName});
  names.push_back({"", kParamsFactoryName});
  return names;
}

}  // namespace Uconstraintparamsdefs
