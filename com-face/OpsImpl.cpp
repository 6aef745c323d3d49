#include "com-face/OpsImpl.h"

#include "layer-model/LayerEntityList.h"
#include "layer-model/LayersEntityManager.h"
#include "platform/core/GlobalVars.h"

using namespace Uscriptlibrary;
using Uabltypes::TypeRef;

namespace {

enum : uint16_t {
  tEntityList = 1050,
  tOperationType = 1010,
  tBinding = 1020,
  tBindingParam = 1030,
  tOperations = 1040,
};
constexpr int32_t kAny = 0, kInt = 1, kStr = 3;
constexpr uint16_t kCore = 20000;
const int32_t kCoreList = TypeRef(kCore, 2021);
const int32_t kCoreEntity = TypeRef(kCore, 3010);

constexpr const char* kManagerName = "LayersEntityManagerCustomized";

bool IsRecordMember(uint16_t typeId, int32_t number) {
  return (typeId == tOperationType || typeId == tBinding || typeId == tBindingParam) &&
         number >= 1 && number <= 5;
}

}  // namespace

// ---- The operations service --------------------------------------------------------------------

TOpsHelper::TOpsHelper() {
  Ref<ILayersEntityManager> manager;
  Uglobalvars::ObjectFactory()->GetNamedObject<ILayersEntityManager>(kManagerName, manager);
  manager_ = manager;
}

Ref<TLayerEntityList> TOpsHelper::List(const char* alias) {
  Ref<ILayersEntityManager> manager = Supports<ILayersEntityManager>(manager_);
  if (!manager)
    throw EBaseException("TOpsHelper", std::string("Менеджер сущностей \"") + kManagerName +
                                           "\" не зарегистрирован: список \"" + alias +
                                           "\" недоступен");
  return manager->GetEntityList(alias);
}

Ref<TLayerEntityList> TOpsHelper::GetOperationTypes() {
  return List("Платформа.Поправки.Операции.Типы");
}

Ref<TLayerEntityList> TOpsHelper::GetBindingsToLayers() {
  return List("Платформа.Поправки.Операции.ПривязкаКСлоям");
}

Ref<TLayerEntityList> TOpsHelper::GetBindingParams() {
  return List("Платформа.Поправки.Операции.ПараметрыПоСлоям");
}

// ---- The library
// ----------------------------------------------------------------------------------

void TOpsImpl::DoDeclareTypes(IABLTypeBuilder& b) {
  Type(b, "", 0);
  Method(b, "Операционность", 1, tOperations, {});

  Type(b, "СписокСущностей", tEntityList, kCoreList);
  Method(b, "ФильтрСущностей", 1, kCoreList, {{"Фильтр", kStr}});
  Method(b, "НайтиСущность", 2, kCoreEntity, {{"СписокПолей", kStr}, {"Значения", kAny}});

  Type(b, "ТипОперации", tOperationType, kCoreEntity);
  Property(b, "Код", 1, kInt, 0);
  Property(b, "Наименование", 2, kStr, 0);
  Property(b, "Обработчик", 3, kStr, 0);
  Property(b, "Инкрементность", 4, kInt, 0);
  Property(b, "Информационность", 5, kInt, 0);

  Type(b, "ПривязкаКСлоям", tBinding, kCoreEntity);
  Property(b, "Код", 1, kInt);
  Property(b, "ТипОперации", 2, kInt, 0);
  Property(b, "АлиасСлоя", 3, kStr, 0);
  Property(b, "АлиасХранилища", 4, kStr, 0);
  Property(b, "Параметры", 5, kCoreList);

  Type(b, "ПараметрыОперации", tBindingParam, kCoreEntity);
  Property(b, "Имя", 1, kStr, 0);
  Property(b, "Значение", 2, kStr, 0);
  Property(b, "Привязка", 3, tBinding);
  Property(b, "ТипОперации", 4, kInt);
  Property(b, "АлиасСлоя", 5, kStr);

  Type(b, "Операции", tOperations);
  Method(b, "СписокТиповОпераций", 1, tEntityList, {});
  Method(b, "СписокПривязокКСлою", 2, tEntityList, {});
  Method(b, "СписокПараметровОпераций", 3, tEntityList, {});
}

TInterfaceQuery TOpsImpl::TypeInterface(uint16_t typeId) {
  switch (typeId) {
    case tEntityList:
      return TInterfaceQuery::Of<ILayerEntityListEx>();
    case tOperations:
      return TInterfaceQuery::Of<IOpsHelper>();
    default:
      // The operation metadata records have no interface of their own yet: an entity of those
      // layers is the core entity, and a cast to the record types reaches members that wait.
      return {};
  }
}

bool TOpsImpl::DoCallMember(IABLCallContext& c, int32_t number, uint16_t typeId, uint16_t) {
  switch (typeId) {
    case 0:
      if (number != 1) return false;
      SetObject(c, Ref<IInterface>(static_cast<IOpsHelper*>(MakeRef<TOpsHelper>().get())));
      return true;
    case tEntityList: {
      Ref<ILayerEntityListEx> list = Target<ILayerEntityListEx>(c);
      if (number == 1) {
        SetObject(c, list->Select(c.GetArgString(0)));
        return true;
      }
      if (number == 2) {
        c.SetResult(Variant());
        Ref<IEntity> found = list->FindByKey(c.GetArgString(0), c.GetArg(1));
        if (!found) return true;
        Ref<IEntity> entity = Supports<IEntity>(found);
        if (!entity)
          throw EBaseException(
              "TLayerEntityList.FindByKey: Запрашиваемый интерфейс не "
              "поддерживается объектом");
        SetObject(c, entity);
        return true;
      }
      return false;
    }
    case tOperations: {
      Ref<IOpsHelper> ops = Target<IOpsHelper>(c);
      switch (number) {
        case 1:
          SetObject(c, Ref<IInterface>(static_cast<IList*>(ops->GetOperationTypes().get())));
          return true;
        case 2:
          SetObject(c, Ref<IInterface>(static_cast<IList*>(ops->GetBindingsToLayers().get())));
          return true;
        case 3:
          SetObject(c, Ref<IInterface>(static_cast<IList*>(ops->GetBindingParams().get())));
          return true;
        default:
          return false;
      }
    }
    default:
      if (IsRecordMember(typeId, number)) RecordMembersMissing(typeId, number);
      return false;
  }
}

void TOpsImpl::RecordMembersMissing(uint16_t typeId, int32_t number) {
  // The typed members of the operation metadata records need the record adapters of the
  // amendments register, which are not built; the fields are readable through "Атрибут" of
  // the core entity meanwhile.
  RaiseMissing("Ops." + DeclaredMember(typeId, number),
               "адаптеры записей метаданных операций поправок (используйте \"Атрибут\")");
}

bool TOpsImpl::DoAssignMember(IABLCallContext&, int32_t number, uint16_t typeId, uint16_t) {
  if (IsRecordMember(typeId, number)) RecordMembersMissing(typeId, number);
  return false;
}
