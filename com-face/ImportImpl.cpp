/*
 * Gives scripts the import definitions and a joined entity that reads and writes attributes of
 * several named entities by path. The declarations give each member a type id and number, and a
 * call carries just these two, so they must agree with the switch in DoCallMember and with the
 * member table. The switch serves the root, the making of joined entities and the adding to them;
 * the table serves the definitions, which come from system layers or from named factories. Other
 * members of the joined entity go to the main library under the core entity's type id, with the
 * same call context.
 */
#include "com-face/ImportImpl.h"

#include "com-face/MainImpl.h"
#include "exchange/imports/ImportSchemes.h"
#include "layer-model/LayerEntityList.h"
#include "layer-model/LayersEntityManager.h"
#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/events/LayerInterfaces.h"

using namespace Uscriptlibrary;

namespace {

// These ids tie together the declarations, TypeInterface, the switch and the table. The last one
// is the parent type of the entities declared here and the id under which calls are forwarded to
// the main library.
enum : uint16_t {
  tDenormalized = 1210,
  tImport = 1211,
  tScheme = 1212,
  tParityInScheme = 1213,
  tParity = 1214,
  tDocsParity = 1215,
  tAreaParity = 1216,
  tFieldsMapping = 1217,
  tCoreEntity = 3010,
};

//! The layer an argument stands for: the layer itself, or the layer behind its automation face.
Ref<IInterface> LayerOf(const Ref<IInterface>& object) {
  // The object itself is tried first and returned as it came. Otherwise one link is followed, and
  // an inner object that is no layer either ends in the cast error.
  if (Supports<ILayer>(object)) return object;
  if (Ref<IImplementatorLink> link = Supports<IImplementatorLink>(object)) {
    Ref<IInterface> inner = link->GetInnerObject();
    if (Supports<ILayer>(inner)) return inner;
  }
  throw EInvalidCast();
}

//! Calls a member of a library made by its class identifier, with the same call context.
bool Forward(const TGUID& classID, IABLCallContext& c, int32_t number, uint16_t typeId,
             uint16_t argCount) {
  // A new library object for each call is enough, because libraries hold no state and the target
  // travels in the context.
  Ref<IABLLibrary> library = Supports<IABLLibrary>(Ucomobj::CreateComObject(classID));
  if (!library) throw EInvalidCast();
  int16_t handled = 0;
  // CallMember reports exceptions as failed codes, so the check raises them again here; without it
  // a failed call would look like an unhandled member.
  Ucomerr::OleCheck(
      library->CallMember(Ref<IABLCallContext>(&c), number, typeId, argCount, handled));
  return handled != 0;
}

}  // namespace

// ---- The denormalized entity
// ----------------------------------------------------------------------

TDenormalizedEntity::TDenormalizedEntity() : entities_(MakeRef<TStringKeyMap>()) {}

bool TDenormalizedEntity::GetEntityAndAttributeNameByPath(const std::string& path,
                                                          Ref<IEntity>& entity,
                                                          std::string& attribute) {
  // The last point splits the path, so an entity name may itself contain points: "Док.Товар.Цена"
  // gives the entity "Док.Товар" and the attribute "Цена". A path with no point, or with nothing
  // before or after the last one, is refused: "Цена", ".Цена", "Док.".
  const size_t point = path.rfind('.');
  if (point == std::string::npos || point == 0 || point + 1 == path.size()) return false;
  const std::string name = path.substr(0, point);
  if (!entities_->ContainsKey(name)) return false;
  entity = Supports<IEntity>(entities_->Get(name));
  if (!entity) return false;
  // Written on success only; after a refusal the caller's attribute is unchanged.
  attribute = path.substr(point + 1);
  return true;
}

// The raising form of the lookup, shared by reading, writing and the null test. The message
// carries the whole path, whichever half of it failed.
Ref<IEntity> TDenormalizedEntity::Resolve(const std::string& path, std::string& attribute) {
  Ref<IEntity> entity;
  if (!GetEntityAndAttributeNameByPath(path, entity, attribute))
    throw EBaseException(ClassName(), "Не удалось получить значение атрибута " + path,
                         "Get_AttributeValue");
  return entity;
}

void TDenormalizedEntity::GetFieldValue(const std::string& path, Variant& value) {
  std::string attribute;
  // Resolve fills `attribute` before the field is read, since C++17 evaluates the object
  // expression ahead of the arguments.
  Resolve(path, attribute)->GetFieldValue(attribute, value);
}

void TDenormalizedEntity::SetFieldValue(const std::string& path, const Variant& value) {
  std::string attribute;
  // The value goes straight to the entity stored under the name; the joined entity keeps no values
  // of its own.
  Resolve(path, attribute)->SetFieldValue(attribute, value);
}

Ref<IInterface> TDenormalizedEntity::GetMetadata() {
  throw ENotImplemented(ClassName(), "Метод не реализован", "Get_Metadata");
}

// A path that finds no entity raises here; it does not count as null.
bool TDenormalizedEntity::IsFieldNull(const std::string& path) {
  std::string attribute;
  return Resolve(path, attribute)->IsFieldNull(attribute);
}

bool TDenormalizedEntity::HasField(const std::string& path) {
  Ref<IEntity> entity;
  std::string attribute;
  // Uses the lookup that does not raise, so an unknown path answers false. The order matters:
  // `entity` is set only once the lookup has succeeded.
  return GetEntityAndAttributeNameByPath(path, entity, attribute) && entity->HasField(attribute);
}

void TDenormalizedEntity::AddEntity(const std::string& name, const Ref<IInterface>& layer) {
  // The argument may be a layer or its automation face, but the layer behind it must also be an
  // entity list.
  Ref<ILayerEntityList> list = Supports<ILayerEntityList>(LayerOf(layer));
  if (!list) throw EInvalidCast();
  // What is stored is the entity the layer gives as current at this moment. The layer is not asked
  // again later, so a script that moves it on has to add the entity again.
  Ref<IObject> entity = Supports<IObject>(list->GetCurrentEntity());
  if (!entity) throw EInvalidCast();
  // Removing first makes a repeated name replace the earlier entity. It comes after both checks,
  // so a call that fails leaves the earlier entity in place.
  entities_->Remove(name);
  entities_->Put(name, entity);
}

// Each call makes a separate entity with no names in it, so every path is refused until AddEntity
// has run.
Ref<IDenormalizedEntity> TImportHelper::CreateDenormalizedEntity() {
  return MakeRef<TDenormalizedEntity>();
}

// ---- The library
// ----------------------------------------------------------------------------------

void TImportImpl::DoDeclareTypes(IABLTypeBuilder& b) {
  // Order matters: each Method or Property belongs to the type declared last before it.
  Type(b, "", 0);
  Method(b, "Импорт", 1, tImport, {});

  // Deriving from the core entity gives scripts its members on the joined entity. Number 1 is
  // taken by the method below and is answered here, so it never reaches the main library.
  Type(b, "ДенормализованнаяСущность", tDenormalized, tCoreEntity);
  Method(b, "ДобавитьСущность", 1, kAny, {{"ИмяДетализации", kStr}, {"Слой", kObj4}});

  Type(b, "Импорт", tImport);
  Method(b, "СоздатьДенормализованнуюСущность", 1, tDenormalized, {});
  Method(b, "СхемыИмпорта", 2, kCoreList, {});
  Method(b, "СхемаПоИмени", 3, tScheme, {{"ИмяСхемы", kStr}});
  Method(b, "СоответствияДокументов", 4, kCoreList, {});
  Method(b, "СоответствиеПоИмени", 5, tDocsParity, {{"ИмяСоответствия", kStr}});

  // The definitions are records of system layers: their types derive from the core entity, so
  // an item of a plain list takes the definition's type (deeper than the entity's, which the
  // record answers too) and keeps the entity's members.
  Type(b, "СхемаИмпорта", tScheme, tCoreEntity);
  // The definitions' properties leave the access at its default of -1, read only, and the table's
  // handlers only deliver values.
  Property(b, "ИД", 1, kInt);
  Property(b, "Имя", 2, kStr);
  Property(b, "Соответствия", 3, kCoreList);
  Property(b, "СоответствияВСхеме", 4, kCoreList);

  Type(b, "СоответствиеВСхеме", tParityInScheme, tCoreEntity);
  Property(b, "ИД", 1, kInt);
  Property(b, "ИДСоответствия", 2, kInt);
  Property(b, "ИмяСоответствия", 3, kStr);
  Property(b, "МожноОбновлять", 4, kInt);
  Property(b, "МожноВставлять", 5, kInt);
  Property(b, "Порядок", 6, kInt);
  Property(b, "Соответствие", 7, tDocsParity);

  Type(b, "Соответствие", tParity, tCoreEntity);
  Property(b, "ИД", 1, kInt);
  Property(b, "МожноОбновлять", 2, kInt);
  Property(b, "МожноВставлять", 3, kInt);
  Property(b, "ФильтрИсточника", 4, kStr);
  // The numbers go from 4 to 6; they are keys into the table, not positions, so closing the gap
  // here alone would break the calls.
  Property(b, "СоответствияПолей", 6, kCoreList);
  Property(b, "ПодчиненныеСоответствия", 7, kCoreList);
  Property(b, "ПодлюченияОбработчиков", 8, kCoreList);
  Property(b, "ЗаглавноеСоответствие", 9, tParity);

  // The own members of both derived parity types start at 10, clear of the parent's 1 to 9, so a
  // number cannot mean both an own and an inherited member.
  Type(b, "СоответствиеДокументов", tDocsParity, tParity);
  Property(b, "Имя", 10, kStr);
  Property(b, "АлиасПриемника", 20, kStr);
  Property(b, "АлиасИсточника", 30, kStr);

  Type(b, "СоответствиеОбластейДокументов", tAreaParity, tParity);
  Property(b, "ИДЗаголовка", 10, kInt);
  Property(b, "ПутьВПриемнике", 20, kStr);
  Property(b, "ПутьВИсточнике", 30, kStr);
  Property(b, "ЗаменительИсточника", 40, kStr);
  // The parent declares the same name under number 4. This one has its own number and is read
  // through IDocAreaParityDef.
  Property(b, "ФильтрИсточника", 50, kStr);

  Type(b, "СоответствиеПолей", tFieldsMapping, tCoreEntity);
  Property(b, "ИД", 1, kInt);
  Property(b, "ИДСоответствия", 2, kInt);
  Property(b, "ПолеПриемника", 3, kStr);
  Property(b, "Значение", 4, kStr);
  Property(b, "Ключ", 5, kInt);
}

TInterfaceQuery TImportImpl::TypeInterface(uint16_t typeId) {
  // Each interface here is the one that the handlers of that type ask of their target, so a change
  // must be made in both places.
  switch (typeId) {
    case tDenormalized:
      return TInterfaceQuery::Of<IDenormalizedEntity>();
    case tImport:
      return TInterfaceQuery::Of<IImportHelper>();
    case tScheme:
      return TInterfaceQuery::Of<IImportSchemeDef>();
    case tParityInScheme:
      return TInterfaceQuery::Of<IParityInSchemeDef>();
    case tParity:
      return TInterfaceQuery::Of<IParityDef>();
    case tDocsParity:
      return TInterfaceQuery::Of<IDocsParityDef>();
    case tAreaParity:
      return TInterfaceQuery::Of<IDocAreaParityDef>();
    case tFieldsMapping:
      return TInterfaceQuery::Of<IFieldsMappingDef>();
    // The root ends here with an empty query, as its member needs no target.
    default:
      return {};
  }
}

namespace {

void SetText(IABLCallContext& c, const std::string& text) {
  c.SetResult(Variant(text));
}
void SetInt(IABLCallContext& c, int value) {
  c.SetResultInteger(value);
}

//! Every record of a system layer, in list order, as a new list.
Ref<IInterface> AllRecords(const char* alias) {
  // The system layers are reachable only through this manager, so its absence gets an error of its
  // own.
  Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager();
  if (!manager) throw EBaseException("Менеджер системных слоёв не создан");
  Ref<TLayerEntityList> list = manager->GetEntityList(alias);
  Ref<TArrayList> records = MakeRef<TArrayList>();
  // A layer without records gives an empty list, not nil.
  for (int i = 0; i < list->Size(); ++i) records->Add(list->Get(i));
  return Ref<IInterface>(Ref<IList>(records));
}

//! The object the named factory hands out for `name` (the factory's error when it has none).
Ref<IInterface> ByName(const char* factory, const std::string& name) {
  // Two lookups by name: the global factory gives the factory called `factory`, and that one gives
  // the maker for `name`. A child that is not a dynamic factory gets the same error as a missing
  // one.
  Ref<IDynamicObjectFactory> named =
      Supports<IDynamicObjectFactory>(Uglobalvars::ObjectFactory()->GetChild(factory));
  if (!named) throw EBaseException("Не зарегистрирована фабрика " + std::string(factory));
  return named->GetChild(name)->CreateObject(name);
}

const TMemberTable& Members() {
  // Built once, on the first call, and shared by all later ones. The handlers capture no call data
  // and take everything from the context, so sharing the table mixes up no calls.
  static const TMemberTable table(
      {
          {tImport, 2,
           [](IABLCallContext& c, uint16_t) {
             // The import object's entries do not query the target, since their results come from
             // system layers and factories and not from the helper. Its member 1 is absent here
             // because DoCallMember answers it first.
             SetObject(c, AllRecords(Uimportdefs::kSchemesAlias));
           }},
          {tImport, 3,
           [](IABLCallContext& c, uint16_t) {
             SetObject(c, ByName(Uimportdefs::kSchemeFactoryName, c.GetArgString(0)));
           }},
          {tImport, 4,
           [](IABLCallContext& c, uint16_t) {
             SetObject(c, AllRecords(Uimportdefs::kDocsParityAlias));
           }},
          {tImport, 5,
           [](IABLCallContext& c, uint16_t) {
             SetObject(c, ByName(Uimportdefs::kDocsParityFactoryName, c.GetArgString(0)));
           }},
          // The scheme.
          {tScheme, 1, On<IImportSchemeDef>([](auto& s, auto& c) { SetInt(c, s->Get_ID()); })},
          {tScheme, 2, On<IImportSchemeDef>([](auto& s, auto& c) { SetText(c, s->Get_Name()); })},
          {tScheme, 3,
           On<IImportSchemeDef>([](auto& s, auto& c) { SetObject(c, s->GetParities()); })},
          {tScheme, 4,
           On<IImportSchemeDef>([](auto& s, auto& c) { SetObject(c, s->GetParitiesInScheme()); })},
          // A parity in a scheme.
          {tParityInScheme, 1,
           On<IParityInSchemeDef>([](auto& p, auto& c) { SetInt(c, p->Get_ID()); })},
          {tParityInScheme, 2,
           On<IParityInSchemeDef>([](auto& p, auto& c) { SetInt(c, p->Get_ParityID()); })},
          {tParityInScheme, 3,
           On<IParityInSchemeDef>([](auto& p, auto& c) { SetText(c, p->Get_ParityName()); })},
          {tParityInScheme, 4,
           On<IParityInSchemeDef>([](auto& p, auto& c) { SetInt(c, p->Get_UpdateAllowed()); })},
          {tParityInScheme, 5,
           On<IParityInSchemeDef>([](auto& p, auto& c) { SetInt(c, p->Get_InsertAllowed()); })},
          {tParityInScheme, 6,
           On<IParityInSchemeDef>([](auto& p, auto& c) { SetInt(c, p->Get_Order()); })},
          {tParityInScheme, 7,
           On<IParityInSchemeDef>([](auto& p, auto& c) { SetObject(c, p->GetParity()); })},
          // What document and area parities share.
          {tParity, 1, On<IParityDef>([](auto& p, auto& c) { SetInt(c, p->Get_ID()); })},
          {tParity, 2, On<IParityDef>([](auto& p, auto& c) { SetInt(c, p->Get_UpdateAllowed()); })},
          {tParity, 3, On<IParityDef>([](auto& p, auto& c) { SetInt(c, p->Get_InsertAllowed()); })},
          {tParity, 4, On<IParityDef>([](auto& p, auto& c) { SetText(c, p->Get_SourceFilter()); })},
          {tParity, 6,
           On<IParityDef>([](auto& p, auto& c) { SetObject(c, p->GetFieldsMappings()); })},
          {tParity, 7,
           On<IParityDef>([](auto& p, auto& c) { SetObject(c, p->GetAreaParities()); })},
          {tParity, 8,
           On<IParityDef>([](auto& p, auto& c) { SetObject(c, p->GetHandlerConnections()); })},
          {tParity, 9,
           On<IParityDef>([](auto& p, auto& c) { SetObject(c, p->Get_CaptionParity()); })},
          // A document parity.
          {tDocsParity, 10,
           On<IDocsParityDef>([](auto& p, auto& c) { SetText(c, p->Get_Name()); })},
          {tDocsParity, 20,
           On<IDocsParityDef>([](auto& p, auto& c) { SetText(c, p->Get_ReceiverAlias()); })},
          {tDocsParity, 30,
           On<IDocsParityDef>([](auto& p, auto& c) { SetText(c, p->Get_SourceAlias()); })},
          // An area parity.
          {tAreaParity, 10,
           On<IDocAreaParityDef>([](auto& p, auto& c) { SetInt(c, p->Get_HeadID()); })},
          {tAreaParity, 20,
           On<IDocAreaParityDef>([](auto& p, auto& c) { SetText(c, p->Get_ReceiverPath()); })},
          {tAreaParity, 30,
           On<IDocAreaParityDef>([](auto& p, auto& c) { SetText(c, p->Get_SourcePath()); })},
          {tAreaParity, 40, On<IDocAreaParityDef>([](auto& p, auto& c) {
             SetText(c, p->Get_SourceSubstituteName());
           })},
          {tAreaParity, 50,
           On<IDocAreaParityDef>([](auto& p, auto& c) { SetText(c, p->Get_SourceFilter()); })},
          // A field mapping.
          {tFieldsMapping, 1,
           On<IFieldsMappingDef>([](auto& m, auto& c) { SetInt(c, m->Get_ID()); })},
          {tFieldsMapping, 2,
           On<IFieldsMappingDef>([](auto& m, auto& c) { SetInt(c, m->Get_ParityID()); })},
          {tFieldsMapping, 3,
           On<IFieldsMappingDef>([](auto& m, auto& c) { SetText(c, m->Get_ReceiverField()); })},
          {tFieldsMapping, 4,
           On<IFieldsMappingDef>([](auto& m, auto& c) { SetText(c, m->Get_Value()); })},
          {tFieldsMapping, 5,
           On<IFieldsMappingDef>([](auto& m, auto& c) { SetInt(c, m->Get_Key() ? 1 : 0); })},
      },
      {{tDocsParity, tParity}, {tAreaParity, tParity}});
  // The parent pairs serve inherited members: type 1215 with number 6 has no entry of its own and
  // ends at the one for 1214. That handler asks the target for IParityDef, so a document or area
  // parity must answer this interface as well as its own.
  return table;
}

}  // namespace

bool TImportImpl::DoCallMember(IABLCallContext& c, int32_t number, uint16_t typeId,
                               uint16_t argCount) {
  switch (typeId) {
    case 0:
      if (number != 1) return false;
      // The temporary from MakeRef lives to the end of the statement, so the object is still held
      // while the new reference is taken.
      SetObject(c, Ref<IInterface>(static_cast<IImportHelper*>(MakeRef<TImportHelper>().get())));
      return true;
    // Number 1 is the only member answered here. All others are passed on, and the main library's
    // answer decides whether the call counts as handled.
    case tDenormalized:
      if (number == 1) {
        Target<IDenormalizedEntity>(c)->AddEntity(c.GetArgString(0), c.GetArgObject(1));
        return true;
      }
      // The entity members of the core library, with paths as attribute names.
      return Forward(TMainImpl::CLSID, c, number, tCoreEntity, argCount);
    case tImport:
      // Making a joined entity needs the helper as target, so a wrong target raises the cast
      // error; the other numbers go to the table.
      if (number == 1) {
        SetObject(c, Target<IImportHelper>(c)->CreateDenormalizedEntity());
        return true;
      }
      return Members().Call(c, typeId, number, argCount);
    // The definition types come here, and so does any unknown type id, for which the table finds
    // nothing and the call is reported as not handled.
    default:
      return Members().Call(c, typeId, number, argCount);
  }
}
