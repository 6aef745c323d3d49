/*
 * Gives scripts access to the metadata of operations: DoDeclareTypes publishes names under pairs
 * of type id and member number, and DoCallMember and DoAssignMember look the same pairs up in two
 * static tables of lambdas. A script starts with the function of type 0, which makes a TOpsHelper;
 * its methods fetch entity lists from the manager found in the constructor. Record properties are
 * then read and written through the record interfaces. The declarations, TypeInterface and the
 * tables must agree on every id, number and interface, since nothing here checks one against
 * another.
 */
#include "com-face/OpsImpl.h"

#include "layer-model/LayerEntityList.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/OperationMetaRecords.h"
#include "platform/core/GlobalVars.h"

using namespace Uscriptlibrary;

namespace {

// Each id is used in the declarations, in TypeInterface and as the first part of the table keys,
// so a new type has to be added in all of these places.
enum : uint16_t {
  tEntityList = 1050,
  tOperationType = 1010,
  tBinding = 1020,
  tBindingParam = 1030,
  tOperations = 1040,
};

constexpr const char* kManagerName = "LayersEntityManagerCustomized";

//! A list of records as the core library's list.
Ref<IInterface> AsList(const Ref<IList>& list) {
  return Ref<IInterface>(list);
}

}  // namespace

// ---- The operations service --------------------------------------------------------------------

TOpsHelper::TOpsHelper() {
  Ref<ILayersEntityManager> manager;
  // The lookup happens once per helper and its result is not tested here, so a helper can be made
  // without a manager and the failure appears only when a list is asked for. A manager registered
  // later is not picked up by an existing helper.
  Uglobalvars::ObjectFactory()->GetNamedObject<ILayersEntityManager>(kManagerName, manager);
  manager_ = manager;
}

Ref<TLayerEntityList> TOpsHelper::List(const char* alias) {
  // The field holds a plain IInterface, so the manager's interface is queried again on each call;
  // a nil result covers the case where the constructor found no manager.
  Ref<ILayersEntityManager> manager = Supports<ILayersEntityManager>(manager_);
  // The alias goes into the message so that the error tells which list was wanted as well as which
  // manager is absent.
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
  // The type with an empty name and id 0 carries the library's function, which needs no object;
  // its table entry is {0, 1}, and TypeInterface has no interface for it.
  Type(b, "", 0);
  Method(b, "Операционность", 1, tOperations, {});

  Type(b, "СписокСущностей", tEntityList, kCoreList);
  // The result is declared as a core list, not as tEntityList, so the two methods declared here
  // are not declared for a filtered result.
  Method(b, "ФильтрСущностей", 1, kCoreList, {{"Фильтр", kStr}});
  Method(b, "НайтиСущность", 2, kCoreEntity, {{"СписокПолей", kStr}, {"Значения", kAny}});

  Type(b, "ТипОперации", tOperationType, kCoreEntity);
  // Numbers start again at 1 in each type, so a number identifies a member only together with its
  // type id: 1 is the code here but the name in tBindingParam.
  Property(b, "Код", 1, kInt, 0);
  Property(b, "Наименование", 2, kStr, 0);
  Property(b, "Обработчик", 3, kStr, 0);
  Property(b, "Инкрементность", 4, kInt, 0);
  Property(b, "Информационность", 5, kInt, 0);

  Type(b, "ПривязкаКСлоям", tBinding, kCoreEntity);
  Property(b, "Код", 1, kInt);
  Property(b, "ТипОперации", 2, kInt, 0);
  Property(b, "АлиасСлоя", 3, kStr, 0);
  // Backed by DescriptionLayer and SetDescriptionLayer of the record, so the script name and the
  // C++ name differ.
  Property(b, "АлиасХранилища", 4, kStr, 0);
  // Only the table of calls has an entry for this number; the assignment table stops at number 4
  // for bindings.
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

// The interface returned for a type must be the one its table entries name in On<...>, because the
// lambdas work on that interface. Type 0 and unknown ids get an empty query.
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

namespace {

using C = IABLCallContext;
using Types = Ref<IOperationTypesMetaRec>;
using Binding = Ref<IBindToLayerMetaRec>;
using Param = Ref<IBindParamsMetaRec>;

// "НайтиСущность": the entity of the key values, or an empty value.
void FindEntity(Ref<ILayerEntityListEx>& list, C& c) {
  // Set before the search so that the early return below leaves a defined empty value: a key that
  // matches nothing is an ordinary result for the script, not an error.
  c.SetResult(Variant());
  Ref<IEntity> found = list->FindByKey(c.GetArgString(0), c.GetArg(1));
  if (!found) return;
  Ref<IEntity> entity = Supports<IEntity>(found);
  if (!entity)
    throw EBaseException(
        "TLayerEntityList.FindByKey: Запрашиваемый интерфейс не "
        "поддерживается объектом");
  SetObject(c, entity);
}

// The members called, by type id and number as DoDeclareTypes numbers them.
const TMemberTable& Calls() {
  // Built on the first call and shared by all later ones; the lambdas capture nothing, so
  // everything they need comes from the object and the call context.
  static const TMemberTable table({
      {0, 1,
       [](C& c, uint16_t) {
         // Each call makes a new service and so looks the manager up afresh. The temporary
         // reference lives until the end of the statement, which keeps the object alive while the
         // raw pointer is wrapped in a new Ref.
         SetObject(c, Ref<IInterface>(static_cast<IOpsHelper*>(MakeRef<TOpsHelper>().get())));
       }},
      {tEntityList, 1, On<ILayerEntityListEx>([](Ref<ILayerEntityListEx>& list, C& c) {
         SetObject(c, list->Select(c.GetArgString(0)));
       })},
      {tEntityList, 2, On<ILayerEntityListEx>(FindEntity)},
      {tOperations, 1, On<IOpsHelper>([](Ref<IOpsHelper>& ops, C& c) {
         // The cast selects the IList side of the list object before it is passed on as
         // IInterface; the entity list members then work through ILayerEntityListEx, as
         // TypeInterface states for the declared result type.
         SetObject(c, Ref<IInterface>(static_cast<IList*>(ops->GetOperationTypes().get())));
       })},
      {tOperations, 2, On<IOpsHelper>([](Ref<IOpsHelper>& ops, C& c) {
         SetObject(c, Ref<IInterface>(static_cast<IList*>(ops->GetBindingsToLayers().get())));
       })},
      {tOperations, 3, On<IOpsHelper>([](Ref<IOpsHelper>& ops, C& c) {
         SetObject(c, Ref<IInterface>(static_cast<IList*>(ops->GetBindingParams().get())));
       })},
      {tOperationType, 1,
       On<IOperationTypesMetaRec>([](Types& r, C& c) { c.SetResultInteger(r->Code()); })},
      {tOperationType, 2,
       On<IOperationTypesMetaRec>([](Types& r, C& c) { c.SetResultString(r->Name()); })},
      {tOperationType, 3,
       On<IOperationTypesMetaRec>([](Types& r, C& c) { c.SetResultString(r->Handler()); })},
      {tOperationType, 4,
       On<IOperationTypesMetaRec>([](Types& r, C& c) { c.SetResultInteger(r->Incremental()); })},
      {tOperationType, 5,
       On<IOperationTypesMetaRec>([](Types& r, C& c) { c.SetResultInteger(r->Informational()); })},
      {tBinding, 1,
       On<IBindToLayerMetaRec>([](Binding& r, C& c) { c.SetResultInteger(r->RecordCode()); })},
      {tBinding, 2,
       On<IBindToLayerMetaRec>([](Binding& r, C& c) { c.SetResultInteger(r->OperationType()); })},
      {tBinding, 3,
       On<IBindToLayerMetaRec>([](Binding& r, C& c) { c.SetResultString(r->LayerAlias()); })},
      {tBinding, 4,
       On<IBindToLayerMetaRec>([](Binding& r, C& c) { c.SetResultString(r->DescriptionLayer()); })},
      {tBinding, 5,
       On<IBindToLayerMetaRec>([](Binding& r, C& c) { SetObject(c, AsList(r->Params())); })},
      {tBindingParam, 1,
       On<IBindParamsMetaRec>([](Param& r, C& c) { c.SetResultString(r->Name()); })},
      {tBindingParam, 2,
       On<IBindParamsMetaRec>([](Param& r, C& c) { c.SetResultString(r->Value()); })},
      // The binding's record code, as an integer.
      {tBindingParam, 3,
       On<IBindParamsMetaRec>([](Param& r, C& c) { c.SetResultInteger(r->BindingCode()); })},
      {tBindingParam, 4, On<IBindParamsMetaRec>([](Param& r, C& c) {
         c.SetResultInteger(r->BindingOperationType());
       })},
      {tBindingParam, 5,
       On<IBindParamsMetaRec>([](Param& r, C& c) { c.SetResultString(r->BindingLayerAlias()); })},
  });
  return table;
}

// The properties assigned, by type id and number.
const TMemberTable& Assignments() {
  // Keys repeat the property numbers of the declarations, and the new value comes from
  // GetValueAs..., not from the arguments. Assigning "Обработчик" arrives as type 1010, number 3,
  // and runs SetHandler with the value as a string.
  static const TMemberTable table({
      {tOperationType, 1,
       On<IOperationTypesMetaRec>([](Types& r, C& c) { r->SetCode(c.GetValueAsInteger()); })},
      {tOperationType, 2,
       On<IOperationTypesMetaRec>([](Types& r, C& c) { r->SetName(c.GetValueAsString()); })},
      {tOperationType, 3,
       On<IOperationTypesMetaRec>([](Types& r, C& c) { r->SetHandler(c.GetValueAsString()); })},
      {tOperationType, 4, On<IOperationTypesMetaRec>([](Types& r, C& c) {
         r->SetIncremental(c.GetValueAsInteger());
       })},
      {tOperationType, 5, On<IOperationTypesMetaRec>([](Types& r, C& c) {
         r->SetInformational(c.GetValueAsInteger());
       })},
      {tBinding, 1,
       On<IBindToLayerMetaRec>([](Binding& r, C& c) { r->SetRecordCode(c.GetValueAsInteger()); })},
      {tBinding, 2, On<IBindToLayerMetaRec>([](Binding& r, C& c) {
         r->SetOperationType(c.GetValueAsInteger());
       })},
      {tBinding, 3,
       On<IBindToLayerMetaRec>([](Binding& r, C& c) { r->SetLayerAlias(c.GetValueAsString()); })},
      {tBinding, 4, On<IBindToLayerMetaRec>([](Binding& r, C& c) {
         r->SetDescriptionLayer(c.GetValueAsString());
       })},
      {tBindingParam, 1,
       On<IBindParamsMetaRec>([](Param& r, C& c) { r->SetName(c.GetValueAsString()); })},
      {tBindingParam, 2,
       On<IBindParamsMetaRec>([](Param& r, C& c) { r->SetValue(c.GetValueAsString()); })},
      {tBindingParam, 3,
       On<IBindParamsMetaRec>([](Param& r, C& c) { r->SetBindingCode(c.GetValueAsInteger()); })},
      {tBindingParam, 4, On<IBindParamsMetaRec>([](Param& r, C& c) {
         // This calls the parameter record's own setter, not SetOperationType of a binding record.
         r->SetBindingOperationType(c.GetValueAsInteger());
       })},
      {tBindingParam, 5, On<IBindParamsMetaRec>([](Param& r, C& c) {
         r->SetBindingLayerAlias(c.GetValueAsString());
       })},
  });
  return table;
}

}  // namespace

bool TOpsImpl::DoCallMember(IABLCallContext& c, int32_t number, uint16_t typeId,
                            uint16_t argCount) {
  // The table takes the type id before the number, the reverse of this method's parameters; both
  // are integers, so a swap would still compile. Number 2 with type id 1050 reaches FindEntity.
  return Calls().Call(c, typeId, number, argCount);
}

bool TOpsImpl::DoAssignMember(IABLCallContext& c, int32_t number, uint16_t typeId,
                              uint16_t argCount) {
  // The type id goes first here too, and the table's result is returned unchanged to the caller.
  return Assignments().Call(c, typeId, number, argCount);
}
