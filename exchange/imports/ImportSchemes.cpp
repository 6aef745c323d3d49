/*
 * Turns rows of the import layers into linked records and makes schemes and document parities
 * reachable by name. The links between records are identifiers, not pointers: one-to-many links
 * are resolved by selecting rows on an owner's "ИД", many-to-one links by a lookup in the target
 * layer's "ИД" index. A typical path starts at a factory, which hands out a scheme, goes through
 * its ordered members to the document parities, and from each parity to its field mappings and
 * areas. RegisterImportDefs has to run before that, because it registers the lists and the
 * factories.
 */
#include "exchange/imports/ImportSchemes.h"

#include "layer-model/LayersEntityManager.h"
#include "platform/core/Collections.h"
#include "platform/core/GlobalVars.h"
#include "platform/dataset/StaticSet.h"

using namespace Uimportdefs;

namespace {

//! The record of `alias` whose "ИД" index holds `id`, as interface I (nil when there is none).
template <class I>
Ref<I> FindByID(const Ref<ILayersEntityManager>& manager, const char* alias, int id) {
  // Stays nil unless the lookup fills it, so each caller tests the result and decides how to fail.
  Ref<I> found;
  manager->GetEntityList(alias)->FindByKey<I>({Variant(id)}, found);
  return found;
}

}  // namespace

// ---- Records ------------------------------------------------------------------------------

Ref<IList> TImportSchemeDef::GetParitiesInScheme() {
  // The selection itself asks for no sorting; the order comes from the index that
  // TParityInSchemeDefList::BindColumns sets.
  return SelectRelated(kParitiesInSchemeAlias, "ИДЗаголовка", FieldAsString("ИД"));
}

// Resolves the members one by one, with one lookup each. A parity listed twice appears twice, a
// scheme without members gives an empty list, and one member whose parity is missing makes the
// whole call raise instead of returning a shortened list.
Ref<IList> TImportSchemeDef::GetParities() {
  Ref<IList> members = GetParitiesInScheme();
  Ref<TArrayList> parities = MakeRef<TArrayList>();
  for (int i = 0; i < members->Size(); ++i) {
    Ref<IParityInSchemeDef> member = Supports<IParityInSchemeDef>(members->Get(i));
    if (!member) throw EInvalidCast();
    parities->Add(Ref<IInterface>(member->GetParity()));
  }
  return parities;
}

Ref<IDocsParityDef> TParityInSchemeDef::GetParity() {
  const int id = Get_ParityID();
  Ref<IDocsParityDef> parity = FindByID<IDocsParityDef>(EntityManager(), kDocsParityAlias, id);
  if (!parity)
    throw EBaseException(ClassName(), "Невозможно найти соответствие ID=" + std::to_string(id),
                         "GetParity");
  return parity;
}

Ref<IList> TParityDefRecord::GetFieldsMappings() {
  return SelectRelated(kFieldsMappingAlias, "ИДСоответствия", FieldAsString("ИД"));
}

// Reads a layer whose list is not among Rows() below.
Ref<IList> TParityDefRecord::GetHandlerConnections() {
  return SelectRelated(kHandlerConnectionsAlias, "ИДЗаголовка", FieldAsString("ИД"));
}

Ref<IList> TParityDefRecord::GetAreaParities() {
  return SelectRelated(kAreaParityAlias, "ИДГлавного", FieldAsString("ИД"));
}

// Area parities may nest, so the head can lie in either of two layers. With "ИДГлавного" 12 found
// only among document parities, the first lookup gives nil and the second returns the record; if
// both layers hold 12, the area parity wins. Repeated calls climb to the document parity, whose
// own head is nil, which ends the climb.
Ref<IParityDef> TDocAreaParityDef::Get_CaptionParity() {
  const int head = Get_HeadID();
  Ref<ILayersEntityManager> manager = EntityManager();
  if (Ref<IParityDef> area = FindByID<IParityDef>(manager, kAreaParityAlias, head)) return area;
  if (Ref<IParityDef> docs = FindByID<IParityDef>(manager, kDocsParityAlias, head)) return docs;
  throw EBaseException(ClassName(), "Невозможно найти заглавное соответствие", "Get_CaptionParity");
}

// ---- Lists --------------------------------------------------------------------------------

void TImportSchemeDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  RequiredColumn("Название");
}

void TParityInSchemeDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* name : {"ИДСоответствия", "ИмяСоответствия", "ВставкаРазрешена",
                           "ОбновлениеРазрешено", "Порядок", "ИДЗаголовка"})
    RequiredColumn(name);
  // Replaces "ИД" as the current index; GetParities and the scheme's controller rely on the
  // resulting sequence.
  GetData()->SetIndexFieldNames("Порядок");
}

// The names are the columns that the record's getters read, besides "ИД"; a getter for a further
// column needs its name here too.
void TDocsParityDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* name : {"Название", "АлиасПриемника", "АлиасИсточника", "ОбновлениеРазрешено",
                           "ВставкаРазрешена", "ФильтрИсточника"})
    RequiredColumn(name);
}

void TDocAreaParityDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* name :
       {"ИДГлавного", "ПутьВПриемнике", "ПутьВИсточнике", "ИмяЗаменителяИсточника",
        "ОбновлениеРазрешено", "ВставкаРазрешена", "ФильтрИсточника"})
    RequiredColumn(name);
}

void TFieldsMappingDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* name : {"ИДСоответствия", "ПолеПриемника", "Значение", "Ключ"})
    RequiredColumn(name);
}

// ---- Factories ----------------------------------------------------------------------------

TImportSchemeFactory::TImportSchemeFactory()
    : TDescriptionLayerFactory("СхемыИмпорта", kSchemesAlias, "Название") {}

// Hands out the found record itself under its scheme interface, so setters called on it act on
// that record.
Ref<IInterface> TImportSchemeFactory::MakeObject(const Ref<IEntity>& record) {
  Ref<IImportSchemeDef> scheme = Supports<IImportSchemeDef>(record);
  if (!scheme) throw EInvalidCast();
  return Ref<IInterface>(scheme);
}

void TImportSchemeFactory::NoRecord(const std::string& name) {
  throw EBaseException(ClassName(), "Схема импорта под названием " + name + " отсутствует",
                       "GetChild");
}

TDocsParityFactory::TDocsParityFactory()
    : TDescriptionLayerFactory("СоответствияДокументов", kDocsParityAlias, "Название") {}

Ref<IInterface> TDocsParityFactory::MakeObject(const Ref<IEntity>& record) {
  Ref<IDocsParityDef> parity = Supports<IDocsParityDef>(record);
  if (!parity) throw EInvalidCast();
  return Ref<IInterface>(parity);
}

void TDocsParityFactory::NoRecord(const std::string& name) {
  throw EBaseException(
      ClassName(), "Соответствие документов под названием " + name + " отсутствует", "GetChild");
}

// ---- Registration -------------------------------------------------------------------------

namespace Uimportdefs {

namespace {
// One table serves both registration and the name list, so the two cannot differ in their entity
// lists. It is built on first use.
const std::vector<Uentitymanager::TEntityListRow>& Rows() {
  using Uentitymanager::ListRow;
  static const std::vector<Uentitymanager::TEntityListRow> rows = {
      ListRow<TImportSchemeDefList>(kSchemesAlias),
      ListRow<TParityInSchemeDefList>(kParitiesInSchemeAlias),
      ListRow<TDocsParityDefList>(kDocsParityAlias),
      ListRow<TDocAreaParityDefList>(kAreaParityAlias),
      ListRow<TFieldsMappingDefList>(kFieldsMappingAlias),
  };
  return rows;
}
}  // namespace

void RegisterImportDefs() {
  Uentitymanager::RegisterEntityLists(Rows());
  auto root = Uglobalvars::ObjectFactory();
  root->RegisterChild(kSchemeFactoryName, Ref<IObjectFactory>(MakeRef<TImportSchemeFactory>()));
  root->SetChildCaption(kSchemeFactoryName, "СхемыИмпорта");
  root->RegisterChild(kDocsParityFactoryName, Ref<IObjectFactory>(MakeRef<TDocsParityFactory>()));
  root->SetChildCaption(kDocsParityFactoryName, "СоответствияДокументов");
}

// The factories are not in Rows(), so their names are added by hand and must be kept in step with
// RegisterImportDefs.
TRegisteredNames ImportDefsNames() {
  TRegisteredNames names = Uentitymanager::NamesOf(Rows());
  names.push_back({"", kSchemeFactoryName});
  names.push_back({"", kDocsParityFactoryName});
  return names;
}

}  // namespace Uimportdefs
