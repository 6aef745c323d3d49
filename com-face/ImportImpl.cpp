#include "com-face/ImportImpl.h"

#include "com-face/MainImpl.h"
#include "layer-model/LayerEntityList.h"
#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/events/LayerInterfaces.h"

using namespace Uscriptlibrary;

namespace {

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
  Ref<IABLLibrary> library = Supports<IABLLibrary>(Ucomobj::CreateComObject(classID));
  if (!library) throw EInvalidCast();
  int16_t handled = 0;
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
  const size_t point = path.rfind('.');
  if (point == std::string::npos || point == 0 || point + 1 == path.size()) return false;
  const std::string name = path.substr(0, point);
  if (!entities_->ContainsKey(name)) return false;
  entity = Supports<IEntity>(entities_->Get(name));
  if (!entity) return false;
  attribute = path.substr(point + 1);
  return true;
}

Ref<IEntity> TDenormalizedEntity::Resolve(const std::string& path, std::string& attribute) {
  Ref<IEntity> entity;
  if (!GetEntityAndAttributeNameByPath(path, entity, attribute))
    throw EBaseException(ClassName(), "Не удалось получить значение атрибута " + path,
                         "Get_AttributeValue");
  return entity;
}

void TDenormalizedEntity::GetFieldValue(const std::string& path, Variant& value) {
  std::string attribute;
  Resolve(path, attribute)->GetFieldValue(attribute, value);
}

void TDenormalizedEntity::SetFieldValue(const std::string& path, const Variant& value) {
  std::string attribute;
  Resolve(path, attribute)->SetFieldValue(attribute, value);
}

Ref<IInterface> TDenormalizedEntity::GetMetadata() {
  throw ENotImplemented(ClassName(), "Метод не реализован", "Get_Metadata");
}

bool TDenormalizedEntity::IsFieldNull(const std::string& path) {
  std::string attribute;
  return Resolve(path, attribute)->IsFieldNull(attribute);
}

bool TDenormalizedEntity::HasField(const std::string& path) {
  Ref<IEntity> entity;
  std::string attribute;
  return GetEntityAndAttributeNameByPath(path, entity, attribute) && entity->HasField(attribute);
}

void TDenormalizedEntity::AddEntity(const std::string& name, const Ref<IInterface>& layer) {
  Ref<ILayerEntityList> list = Supports<ILayerEntityList>(LayerOf(layer));
  if (!list) throw EInvalidCast();
  Ref<IObject> entity = Supports<IObject>(list->GetCurrentEntity());
  if (!entity) throw EInvalidCast();
  entities_->Remove(name);
  entities_->Put(name, entity);
}

Ref<IDenormalizedEntity> TImportHelper::CreateDenormalizedEntity() {
  return MakeRef<TDenormalizedEntity>();
}

// ---- The library
// ----------------------------------------------------------------------------------

void TImportImpl::DoDeclareTypes(IABLTypeBuilder& b) {
  Type(b, "", 0);
  Method(b, "Импорт", 1, tImport, {});

  Type(b, "ДенормализованнаяСущность", tDenormalized, tCoreEntity);
  Method(b, "ДобавитьСущность", 1, kAny, {{"ИмяДетализации", kStr}, {"Слой", kObj4}});

  Type(b, "Импорт", tImport);
  Method(b, "СоздатьДенормализованнуюСущность", 1, tDenormalized, {});
  Method(b, "СхемыИмпорта", 2, kCoreList, {});
  Method(b, "СхемаПоИмени", 3, tScheme, {{"ИмяСхемы", kStr}});
  Method(b, "СоответствияДокументов", 4, kCoreList, {});
  Method(b, "СоответствиеПоИмени", 5, tDocsParity, {{"ИмяСоответствия", kStr}});

  Type(b, "СхемаИмпорта", tScheme);
  Property(b, "ИД", 1, kInt);
  Property(b, "Имя", 2, kStr);
  Property(b, "Соответствия", 3, kCoreList);
  Property(b, "СоответствияВСхеме", 4, kCoreList);

  Type(b, "СоответствиеВСхеме", tParityInScheme);
  Property(b, "ИД", 1, kInt);
  Property(b, "ИДСоответствия", 2, kInt);
  Property(b, "ИмяСоответствия", 3, kStr);
  Property(b, "МожноОбновлять", 4, kInt);
  Property(b, "МожноВставлять", 5, kInt);
  Property(b, "Порядок", 6, kInt);
  Property(b, "Соответствие", 7, tDocsParity);

  Type(b, "Соответствие", tParity);
  Property(b, "ИД", 1, kInt);
  Property(b, "МожноОбновлять", 2, kInt);
  Property(b, "МожноВставлять", 3, kInt);
  Property(b, "ФильтрИсточника", 4, kStr);
  Property(b, "СоответствияПолей", 6, kCoreList);
  Property(b, "ПодчиненныеСоответствия", 7, kCoreList);
  Property(b, "ПодлюченияОбработчиков", 8, kCoreList);
  Property(b, "ЗаглавноеСоответствие", 9, tParity);

  Type(b, "СоответствиеДокументов", tDocsParity, tParity);
  Property(b, "Имя", 10, kStr);
  Property(b, "АлиасПриемника", 20, kStr);
  Property(b, "АлиасИсточника", 30, kStr);

  Type(b, "СоответствиеОбластейДокументов", tAreaParity, tParity);
  Property(b, "ИДЗаголовка", 10, kInt);
  Property(b, "ПутьВПриемнике", 20, kStr);
  Property(b, "ПутьВИсточнике", 30, kStr);
  Property(b, "ЗаменительИсточника", 40, kStr);
  Property(b, "ФильтрИсточника", 50, kStr);

  Type(b, "СоответствиеПолей", tFieldsMapping);
  Property(b, "ИД", 1, kInt);
  Property(b, "ИДСоответствия", 2, kInt);
  Property(b, "ПолеПриемника", 3, kStr);
  Property(b, "Значение", 4, kStr);
  Property(b, "Ключ", 5, kInt);
}

void TImportImpl::DefinitionsMissing(uint16_t typeId, int32_t number) {
  // The import-scheme definitions are records of the data exchange, which is not built.
  RaiseMissing("Import." + DeclaredMember(typeId, number),
               "определения схем импорта обмена данными");
}

TInterfaceQuery TImportImpl::TypeInterface(uint16_t typeId) {
  switch (typeId) {
    case tDenormalized:
      return TInterfaceQuery::Of<IDenormalizedEntity>();
    case tImport:
      return TInterfaceQuery::Of<IImportHelper>();
    default:
      // The definitions of import schemes have no objects here yet.
      return {};
  }
}

bool TImportImpl::DoCallMember(IABLCallContext& c, int32_t number, uint16_t typeId,
                               uint16_t argCount) {
  switch (typeId) {
    case 0:
      if (number != 1) return false;
      SetObject(c, Ref<IInterface>(static_cast<IImportHelper*>(MakeRef<TImportHelper>().get())));
      return true;
    case tDenormalized:
      if (number == 1) {
        Target<IDenormalizedEntity>(c)->AddEntity(c.GetArgString(0), c.GetArgObject(1));
        return true;
      }
      // The entity members of the core library, with paths as attribute names.
      return Forward(TMainImpl::CLSID, c, number, tCoreEntity, argCount);
    case tImport: {
      Ref<IImportHelper> import = Target<IImportHelper>(c);
      switch (number) {
        case 1:
          SetObject(c, import->CreateDenormalizedEntity());
          return true;
        case 2:
        case 3:
        case 4:
        case 5:
          DefinitionsMissing(tImport, number);
        default:
          return false;
      }
    }
    case tDocsParity:
    case tAreaParity:
      // Their own members wait; the others are those of "Соответствие", through a library of
      // this class.
      if (number >= 10) {
        if (DeclaredMember(typeId, number).empty()) return false;
        DefinitionsMissing(typeId, number);
      }
      return Forward(CLSID, c, number, tParity, argCount);
    case tScheme:
    case tParityInScheme:
    case tParity:
    case tFieldsMapping:
      if (DeclaredMember(typeId, number).empty()) return false;
      DefinitionsMissing(typeId, number);
    default:
      return false;
  }
}
