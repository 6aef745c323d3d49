#include "com-face/OpsImpl.h"

#include "layer-model/LayerEntityList.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/OperationMetaRecords.h"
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

//! A list of records as the core library's list.
Ref<IInterface> AsList(const Ref<IList>& list) {
  return Ref<IInterface>(list);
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
  return List(Uoperationmeta::kTypesAlias);
}

Ref<TLayerEntityList> TOpsHelper::GetBindingsToLayers() {
  return List(Uoperationmeta::kBindingsAlias);
}

Ref<TLayerEntityList> TOpsHelper::GetBindingParams() {
  return List(Uoperationmeta::kParamsAlias);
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
    case tOperationType:
      return TInterfaceQuery::Of<IOperationTypesMetaRec>();
    case tBinding:
      return TInterfaceQuery::Of<IBindToLayerMetaRec>();
    case tBindingParam:
      return TInterfaceQuery::Of<IBindParamsMetaRec>();
    default:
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
    case tOperationType: {
      Ref<IOperationTypesMetaRec> record = Target<IOperationTypesMetaRec>(c);
      switch (number) {
        case 1:
          c.SetResultInteger(record->Code());
          return true;
        case 2:
          c.SetResultString(record->Name());
          return true;
        case 3:
          c.SetResultString(record->Handler());
          return true;
        case 4:
          c.SetResultInteger(record->Incremental());
          return true;
        case 5:
          c.SetResultInteger(record->Informational());
          return true;
        default:
          return false;
      }
    }
    case tBinding: {
      Ref<IBindToLayerMetaRec> record = Target<IBindToLayerMetaRec>(c);
      switch (number) {
        case 1:
          c.SetResultInteger(record->RecordCode());
          return true;
        case 2:
          c.SetResultInteger(record->OperationType());
          return true;
        case 3:
          c.SetResultString(record->LayerAlias());
          return true;
        case 4:
          c.SetResultString(record->DescriptionLayer());
          return true;
        case 5:
          SetObject(c, AsList(record->Params()));
          return true;
        default:
          return false;
      }
    }
    case tBindingParam: {
      Ref<IBindParamsMetaRec> record = Target<IBindParamsMetaRec>(c);
      switch (number) {
        case 1:
          c.SetResultString(record->Name());
          return true;
        case 2:
          c.SetResultString(record->Value());
          return true;
        case 3:
          // The binding's record code, as an integer.
          c.SetResultInteger(record->BindingCode());
          return true;
        case 4:
          c.SetResultInteger(record->BindingOperationType());
          return true;
        case 5:
          c.SetResultString(record->BindingLayerAlias());
          return true;
        default:
          return false;
      }
    }
    default:
      return false;
  }
}

bool TOpsImpl::DoAssignMember(IABLCallContext& c, int32_t number, uint16_t typeId, uint16_t) {
  switch (typeId) {
    case tOperationType: {
      Ref<IOperationTypesMetaRec> record = Target<IOperationTypesMetaRec>(c);
      switch (number) {
        case 1:
          record->SetCode(c.GetValueAsInteger());
          return true;
        case 2:
          record->SetName(c.GetValueAsString());
          return true;
        case 3:
          record->SetHandler(c.GetValueAsString());
          return true;
        case 4:
          record->SetIncremental(c.GetValueAsInteger());
          return true;
        case 5:
          record->SetInformational(c.GetValueAsInteger());
          return true;
        default:
          return false;
      }
    }
    case tBinding: {
      Ref<IBindToLayerMetaRec> record = Target<IBindToLayerMetaRec>(c);
      switch (number) {
        case 1:
          record->SetRecordCode(c.GetValueAsInteger());
          return true;
        case 2:
          record->SetOperationType(c.GetValueAsInteger());
          return true;
        case 3:
          record->SetLayerAlias(c.GetValueAsString());
          return true;
        case 4:
          record->SetDescriptionLayer(c.GetValueAsString());
          return true;
        default:
          return false;
      }
    }
    case tBindingParam: {
      Ref<IBindParamsMetaRec> record = Target<IBindParamsMetaRec>(c);
      switch (number) {
        case 1:
          record->SetName(c.GetValueAsString());
          return true;
        case 2:
          record->SetValue(c.GetValueAsString());
          return true;
        case 3:
          record->SetBindingCode(c.GetValueAsInteger());
          return true;
        case 4:
          record->SetBindingOperationType(c.GetValueAsInteger());
          return true;
        case 5:
          record->SetBindingLayerAlias(c.GetValueAsString());
          return true;
        default:
          return false;
      }
    }
    default:
      return false;
  }
}
