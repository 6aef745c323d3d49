#include "com-face/MainImpl.h"

#include <cmath>

#include "controllers/ObjectPath.h"
#include "controllers/VariablesObject.h"
#include "layer-model/LayerEntityList.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/RecordAdapter.h"
#include "platform/com/ClassFactory.h"
#include "platform/core/CallDepth.h"
#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/events/Controller.h"
#include "platform/events/EventedObject.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/DataSetAdapter.h"
#include "platform/host/Variables.h"
#include "workflow/UserAndGroupsManager.h"

using Uscriptlibrary::Method;
using Uscriptlibrary::Type;

namespace {

// Type ids of the library.
enum : uint16_t {
  tIterator = 2010,
  tStringIterator = 2041,
  tListIterator = 2011,
  tCollection = 2020,
  tList = 2021,
  tEntity = 3010,
  tMap = 2030,
  tStringKeyMap = 2040,
  tImplementator = 1040,
  tEvents = 1050,
  tContextual = 2050,
};

constexpr int32_t kAny = 0, kInt = 1, kFloat = 2, kStr = 3, kObj4 = 4, kObj5 = 5, kObj6 = 6;

//! The target as the interface a handler needs; the interface-cast error when it lacks it.
template <class I>
Ref<I> Target(IABLCallContext& context) {
  Ref<I> target = Supports<I>(context.GetTarget());
  if (!target) throw EInvalidCast();
  return target;
}

//! An object argument as a core object (nil stays nil); the interface-cast error otherwise.
Ref<IObject> ObjectArg(IABLCallContext& context, int index) {
  Variant value = context.GetArg(index);
  if (value.IsClear() || (value.IsInterface() && !value.AsInterface())) return nullptr;
  Ref<IObject> object = Supports<IObject>(context.GetArgObject(index));
  if (!object) throw EInvalidCast();
  return object;
}

//! A collection argument; the interface-cast error when it is none.
Ref<ICollection> CollectionArg(IABLCallContext& context, int index) {
  Ref<ICollection> collection = Supports<ICollection>(context.GetArgObject(index));
  if (!collection) throw EInvalidCast();
  return collection;
}

void SetObject(IABLCallContext& context, const Ref<IInterface>& object) {
  context.SetResult(object ? Variant(object) : Variant::NilInterface());
}

void SetTruth(IABLCallContext& context, bool value) {
  context.SetResultInteger(value ? 1 : 0);
}

//! A context argument: a variables object seen as a parameter set, else none.
Ref<IParamValues> ContextArg(IABLCallContext& context, int index) {
  Ref<IVariables> variables = Supports<IVariables>(context.GetArgObject(index));
  if (!variables) return nullptr;
  return Ref<IParamValues>(MakeRef<TVariablesObject>(variables));
}

//! The entity manager "LayersEntityManager", or nil.
Ref<ILayersEntityManager> EntityManager() {
  Ref<ILayersEntityManager> manager;
  Uglobalvars::ObjectFactory()->GetNamedObject<ILayersEntityManager>("LayersEntityManager",
                                                                     manager);
  return manager;
}

//! The entity list of `alias` positioned on the entity's record; raises naming the alias when
//! the entity is not in it (a save or delete that would silently do nothing).
void RequireEntityInList(const Ref<ILayersEntityManager>& manager, const Ref<IInterface>& entity,
                         const std::string& alias) {
  Ref<TLayerEntityList> list = manager->GetEntityList(alias);
  if (!list || !list->LocateEntity(entity))
    throw EBaseException("Объект данных не найден в списке сущностей \"" + alias + "\"");
}

//! The entity of the current record of a layer face, or of a host data set; nil for anything
//! else.
Ref<IInterface> RecordAdapterOf(const Ref<IInterface>& object) {
  if (Ref<IImplementatorLink> link = Supports<IImplementatorLink>(object)) {
    Ref<IInterface> inner = link->GetInnerObject();
    if (Supports<ILayer>(inner))
      if (Ref<ILayerEntityList> list = Supports<ILayerEntityList>(inner))
        return Ref<IInterface>(list->GetCurrentEntity());
  }
  if (Ref<IStaticSet> adapter = Supports<IStaticSet>(object))
    if (Ref<TStaticSet> data = adapter->GetDataSet())
      return Ref<IInterface>(static_cast<IEntity*>(MakeRef<TRecordAdapter>(data).get()));
  return nullptr;
}

}  // namespace

// ---- Declarations ----------------------------------------------------------------------------

void TMainImpl::DoDeclareTypes(IABLTypeBuilder& b) {
  Type(b, "", 0);
  Method(b, "ВозвестиВСтепень", 1, kFloat, {{"Число", kFloat}, {"Показатель", kFloat}});
  Method(b, "СохранитьОбъектДанных", 2, kAny, {{"ОбъектДанных", tEntity}, {"ИмяСущности", kStr}});
  Method(b, "УдалитьОбъектДанных", 3, kAny, {{"ОбъектДанных", tEntity}, {"ИмяСущности", kStr}});
  Method(b, "СоздатьСписок", 4, kAny, {});
  Method(b, "СоздатьАдаптерЗаписиСлоя", 5, kObj5, {{"ЗаписьСлоя", kObj4}});
  Method(b, "СоздатьХэшКартуОбъектов", 6, kAny, {});
  Method(b, "СоздатьХэшКартуОбъектовПоСтрКлючам", 7, kAny, {});
  Method(b, "ПолучитьСистемноеСвойство", 8, kStr,
         {{"ИмяСвойства", kStr}, {"ЗначениеПоУмолчанию", kStr, true}});
  Method(b, "УстановитьСистемноеСвойство", 9, kAny, {{"ИмяСвойства", kStr}, {"Значение", kStr}});
  Method(b, "ГлобальныеКонстанты", 10, tContextual, {});
  Method(b, "ВызватьКонтроллер", 11, kAny,
         {{"ИмяКонтроллера", kStr}, {"[Параметры]", kObj5, true}});
  Method(b, "ЛогинТекущегоПользователя", 12, kStr, {});
  Method(b, "ПолучитьСвойствоОбъекта", 13, kAny,
         {{"Объект", kObj6}, {"ИмяСвойства", kStr}, {"ЗначениеПоУмолчанию", kAny, true}});
  Method(b, "ЗаписатьСвойствоОбъекта", 14, kAny,
         {{"Объект", kObj6}, {"ИмяСвойства", kStr}, {"Значение", kAny}});

  for (auto [name, id, next] : {std::tuple{"Итератор", tIterator, kObj5},
                                std::tuple{"ИтераторПоСтрокам", tStringIterator, kStr}}) {
    Type(b, name, id);
    Method(b, "ЕстьСледующий", 1, kInt, {});
    Method(b, "Следующий", 2, next, {});
    Method(b, "УдалитьТекущий", 3, kAny, {});
  }

  Type(b, "ИтераторСписка", tListIterator, tIterator);
  Method(b, "Вставить", 101, kAny, {{"Объект", kObj5}});
  Method(b, "ЕстьПредыдущий", 102, kInt, {});
  Method(b, "СледующийИндекс", 103, kInt, {});
  Method(b, "Предыдущий", 104, kObj5, {});
  Method(b, "ПредыдущийИндекс", 105, kInt, {});
  Method(b, "Заменить", 106, kAny, {{"Объект", kObj5}});

  Type(b, "Коллекция", tCollection);
  Method(b, "Итератор", 1, tIterator, {});
  Method(b, "Добавить", 2, kInt, {{"Объект", kObj5}});
  Method(b, "ДобавитьВсе", 3, kInt, {{"Коллекция", tCollection}});
  Method(b, "Очистить", 4, kAny, {});
  Method(b, "Содержит", 5, kInt, {{"Объект", kObj5}});
  Method(b, "СодержитВсе", 6, kInt, {{"Коллекция", tCollection}});
  Method(b, "Пустая", 7, kInt, {});
  Method(b, "Удалить", 8, kInt, {{"Объект", kObj5}});
  Method(b, "УдалитьВсе", 9, kInt, {{"Коллекция", tCollection}});
  Method(b, "ОставитьВсе", 10, kInt, {{"Коллекция", tCollection}});
  Method(b, "Размер", 11, kInt, {});

  Type(b, "Список", tList, tCollection);
  Method(b, "Вставить", 101, kAny, {{"Индекс", kInt}, {"Объект", kObj5}});
  Method(b, "ВставитьВсе", 102, kInt, {{"Индекс", kInt}, {"Коллекция", tCollection}});
  Method(b, "ВзятьОбъект", 103, kObj5, {{"Индекс", kInt}});
  Method(b, "ИндексОбъекта", 104, kInt, {{"Объект", kObj5}});
  Method(b, "ИндексОбъектаПоследний", 105, kInt, {{"Объект", kObj5}});
  Method(b, "ИтераторСписка", 106, tListIterator, {{"[НачальныйИндекс]", kInt, true}});
  Method(b, "УдалитьПоИндексу", 107, kObj5, {{"Индекс", kInt}});
  Method(b, "Заменить", 108, kObj5, {{"Индекс", kInt}, {"Объект", kObj5}});
  Method(b, "Подсписок", 109, tList, {{"НачальныйИндекс", kInt}, {"КонечныйИндекс", kInt}});

  Type(b, "Сущность", tEntity);
  Method(b, "Атрибут", 1, kAny, {{"ИмяАтрибута", kStr}}, 0);
  Method(b, "АтрибутПустой", 2, kInt, {{"ИмяАтрибута", kStr}});
  Method(b, "Источник", 3, kObj5, {});
  Method(b, "АтрибутСуществует", 4, kInt, {{"ИмяАтрибута", kStr}});

  for (auto [name, id, key] : {std::tuple{"КартаОбъектов", tMap, kObj5},
                               std::tuple{"КартаОбъектовПоСтроковымКлючам", tStringKeyMap, kStr}}) {
    const bool strings = id == tStringKeyMap;
    Type(b, name, id);
    Method(b, "Очистить", 1, kAny, {});
    Method(b, "ПроверитьКлюч", 2, kInt, {{"Ключ", key}});
    Method(b, "ПроверитьОбъект", 3, kInt, {{"Объект", kObj5}});
    Method(b, "ПолучитьОбъектПоКлючу", 4, kObj5, {{"Ключ", key}});
    Method(b, "Пустой", 5, kInt, {});
    if (strings)
      Method(b, "ИтераторКлючей", 6, tStringIterator, {});
    else
      Method(b, "СписокКлючей", 6, tCollection, {});
    Method(b, "Добавить", 7, kObj5, {{"Ключ", key}, {"Объект", kObj5}});
    Method(b, "ДобавитьВсе", 8, kAny, {{"КартаОбъектов", kObj5}});
    Method(b, "Удалить", 9, kObj5, {{"Ключ", key}});
    Method(b, "Размер", 10, strings ? kInt : kAny, {});
    Method(b, "Значения", 11, tCollection, {});
    Method(b, "ЭлементыКарты", 12, tCollection, {});
  }

  Type(b, "ИмплементаторПроизвольногоОбъекта", tImplementator);
  Method(b, "ПолучитьИмплементатор", 1, kObj5, {});
  Method(b, "ПолучитьОбъект", 2, kObj5, {});

  Type(b, "РасширенияОбъекта", tEvents);
  // One required and one optional argument, declared without parameter entries.
  Ucomerr::OleCheck(b.AddMethod("ОбработатьСобытие", 1, kAny, -1, 1 << 8 | 2));

  Type(b, "КонтекстнозависимыеКонстанты", tContextual);
  Method(b, "ПолучитьЗначение", 1, kStr,
         {{"ИмяПараметра", kStr}, {"[ЗначениеПоУмолчанию]", kStr, true}});
  Method(b, "УстановитьЗначение", 2, kAny, {{"ИмяПараметра", kStr}, {"Значение", kStr}});
  Method(b, "ПолучитьЗначениеВКонтексте", 3, kStr,
         {{"ИмяПараметра", kStr}, {"Контекст", kObj5}, {"[ЗначениеПоУмолчанию]", kStr, true}});
  Method(b, "УстановитьЗначениеВКонтексте", 4, kAny,
         {{"ИмяПараметра", kStr}, {"Контекст", kObj5}, {"Значение", kStr}});
  Method(b, "ПолучитьПараметрыВКонтексте", 5, tStringKeyMap, {{"Контекст", kObj5}});
  Method(b, "Обновить", 6, kAny, {});
}

TInterfaceQuery TMainImpl::TypeInterface(uint16_t typeId) {
  switch (typeId) {
    case tIterator:
      return TInterfaceQuery::Of<IIterator>();
    case tStringIterator:
      return TInterfaceQuery::Of<IStringIterator>();
    case tListIterator:
      return TInterfaceQuery::Of<IListIterator>();
    case tCollection:
      return TInterfaceQuery::Of<ICollection>();
    case tList:
      return TInterfaceQuery::Of<IList>();
    case tEntity:
      return TInterfaceQuery::Of<IEntity>();
    case tMap:
      return TInterfaceQuery::Of<IMap>();
    case tStringKeyMap:
      return TInterfaceQuery::Of<IStringKeyMap>();
    case tImplementator:
      return TInterfaceQuery::Of<IImplementatorLink>();
    case tEvents:
      return TInterfaceQuery::Of<IConnectionPoints>();
    case tContextual:
      return TInterfaceQuery::Of<IContextualProperties>();
    default:
      return {};
  }
}

// ---- Calls -----------------------------------------------------------------------------------

bool TMainImpl::DoCallMember(IABLCallContext& context, int32_t number, uint16_t typeId,
                             uint16_t argCount) {
  switch (typeId) {
    case 0:
      return CallRoot(context, number, argCount);
    case tIterator:
      return CallIterator(context, number);
    case tStringIterator:
      return CallStringIterator(context, number);
    case tListIterator:
      return CallListIterator(context, number);
    case tCollection:
      return CallCollection(context, number);
    case tList:
      return CallList(context, number, argCount);
    case tEntity:
      return CallEntity(context, number);
    case tMap:
      return CallMap(context, number);
    case tStringKeyMap:
      return CallStringKeyMap(context, number);
    case tImplementator:
      return CallImplementator(context, number);
    case tEvents:
      return CallEvents(context, number, argCount);
    case tContextual:
      return CallContextual(context, number, argCount);
    default:
      return false;
  }
}

bool TMainImpl::CallRoot(IABLCallContext& c, int32_t number, uint16_t argCount) {
  switch (number) {
    case 1:
      c.SetResult(Variant(std::pow(c.GetArg(0).AsDouble(), c.GetArg(1).AsDouble())));
      return true;
    case 2:
    case 3: {
      Ref<ILayersEntityManager> manager = EntityManager();
      if (!manager)
        throw EBaseException(number == 2
                                 ? "Не могу получить EntityManager для сохранения Entity-объекта"
                                 : "Не могу получить EntityManager для удаления Entity-объекта");
      Ref<IInterface> entity = c.GetArgObject(0);
      const std::string alias = c.GetArgString(1);
      RequireEntityInList(manager, entity, alias);
      if (number == 2)
        Urecordadapter::MarkEntityModified(entity, manager, alias);
      else
        Urecordadapter::DeleteEntity(entity, manager, alias);
      return true;
    }
    case 4:
      SetObject(c, Ref<IInterface>(static_cast<IList*>(MakeRef<TArrayList>().get())));
      return true;
    case 5:
      SetObject(c, RecordAdapterOf(c.GetArgObject(0)));
      if (!c.GetValue().IsInterface() || !c.GetValue().AsInterface()) c.SetResult(Variant::Null());
      return true;
    case 6:
      SetObject(c, Ref<IInterface>(static_cast<IMap*>(MakeRef<THashMap>().get())));
      return true;
    case 7:
      SetObject(c, Ref<IInterface>(static_cast<IStringKeyMap*>(MakeRef<TStringKeyMap>().get())));
      return true;
    case 8: {
      const std::string name = c.GetArgString(0);
      Ref<ISystemProperties> properties = Uglobalvars::SystemProperties();
      c.SetResult(
          Variant(argCount > 1 ? properties->Get(name, c.GetArgString(1)) : properties->Get(name)));
      return true;
    }
    case 9: {
      const std::string name = VarToStr(c.GetArg(0));
      // The system type is the program's configuration, set at start-up only.
      if (Text::SameText(Text::Trim(name), "ТипСистемы"))
        throw EBaseException("CoreBase",
                             "Системное свойство \"ТипСистемы\" задается только при запуске "
                             "программы",
                             "УстановитьСистемноеСвойство");
      Uglobalvars::SystemProperties()->Set(name, VarToStr(c.GetArg(1)));
      return true;
    }
    case 10:
      SetObject(c, Ref<IInterface>(Uglobalvars::ContextualProperties()));
      return true;
    case 11: {
      Ref<IVariables> variables;
      if (argCount > 1) {
        variables = Supports<IVariables>(c.GetArgObject(1));
        if (!variables) throw EInvalidCast();
      }
      RunControllerForScript(c.GetArgString(0), variables);
      return true;
    }
    case 12: {
      Ref<IUserAndGroupsManager> users;
      Uglobalvars::ObjectFactory()->GetNamedObject<IUserAndGroupsManager>(
          Uusers::kUserAndGroupsManagerName, users);
      if (!users)
        throw EBaseException("Менеджер пользователей и групп не зарегистрирован как сервис");
      std::string login;
      users->GetCurrentUserLogin(login);
      c.SetResultString(login);
      return true;
    }
    case 13: {
      // A path without a value reads as Null (a missing variable reads as Empty).
      Variant value = Uobjectpath::GetValueByPath(c.GetArg(0), c.GetArgString(1));
      if (value.IsClear()) value = argCount > 2 ? c.GetArg(2) : Variant::Null();
      c.SetResult(value);
      return true;
    }
    case 14: {
      Variant object = c.GetArg(0);
      if (object.IsInterface())
        if (Ref<IImplementatorLink> link = Supports<IImplementatorLink>(object.AsInterface()))
          object = Variant(link->GetInnerObject());
      Uobjectpath::SetValueByPath(object, c.GetArgString(1), c.GetArg(2));
      return true;
    }
    default:
      return false;
  }
}

bool TMainImpl::CallIterator(IABLCallContext& c, int32_t number) {
  Ref<IIterator> it = Target<IIterator>(c);
  switch (number) {
    case 1:
      SetTruth(c, it->HasNext());
      return true;
    case 2:
      SetObject(c, it->Next());
      return true;
    case 3:
      it->Remove();
      return true;
    default:
      return false;
  }
}

bool TMainImpl::CallStringIterator(IABLCallContext& c, int32_t number) {
  Ref<IStringIterator> it = Target<IStringIterator>(c);
  switch (number) {
    case 1:
      SetTruth(c, it->HasNext());
      return true;
    case 2:
      c.SetResultString(it->Next());
      return true;
    case 3:
      it->Remove();
      return true;
    default:
      return false;
  }
}

bool TMainImpl::CallListIterator(IABLCallContext& c, int32_t number) {
  if (number < 101) return CallIterator(c, number);
  Ref<IListIterator> it = Target<IListIterator>(c);
  switch (number) {
    case 101:
      it->Insert(ObjectArg(c, 0));
      return true;
    case 102:
      SetTruth(c, it->HasPrevious());
      return true;
    case 103:
      c.SetResultInteger(it->NextIndex());
      return true;
    case 104:
      SetObject(c, it->Previous());
      return true;
    case 105:
      c.SetResultInteger(it->PreviousIndex());
      return true;
    case 106:
      it->Replace(ObjectArg(c, 0));
      return true;
    default:
      return false;
  }
}

bool TMainImpl::CallCollection(IABLCallContext& c, int32_t number) {
  Ref<ICollection> items = Target<ICollection>(c);
  switch (number) {
    case 1:
      SetObject(c, items->Iterator());
      return true;
    case 2:
      SetTruth(c, items->Add(ObjectArg(c, 0)));
      return true;
    case 3:
      SetTruth(c, items->AddAll(CollectionArg(c, 0)));
      return true;
    case 4:
      items->Clear();
      return true;
    case 5:
      SetTruth(c, items->Contains(ObjectArg(c, 0)));
      return true;
    case 6:
      SetTruth(c, items->ContainsAll(CollectionArg(c, 0)));
      return true;
    case 7:
      SetTruth(c, items->IsEmpty());
      return true;
    case 8:
      SetTruth(c, items->Remove(ObjectArg(c, 0)));
      return true;
    case 9:
      SetTruth(c, items->RemoveAll(CollectionArg(c, 0)));
      return true;
    case 10:
      SetTruth(c, items->RetainAll(CollectionArg(c, 0)));
      return true;
    case 11:
      c.SetResultInteger(items->Size());
      return true;
    default:
      return false;
  }
}

bool TMainImpl::CallList(IABLCallContext& c, int32_t number, uint16_t argCount) {
  if (number < 101) return CallCollection(c, number);
  Ref<IList> list = Target<IList>(c);
  switch (number) {
    case 101:
      list->Insert(c.GetArgInteger(0), ObjectArg(c, 1));
      return true;
    case 102:
      SetTruth(c, list->InsertAll(c.GetArgInteger(0), CollectionArg(c, 1)));
      return true;
    case 103:
      SetObject(c, list->Get(c.GetArgInteger(0)));
      return true;
    case 104:
      c.SetResultInteger(list->IndexOf(ObjectArg(c, 0)));
      return true;
    case 105:
      c.SetResultInteger(list->LastIndexOf(ObjectArg(c, 0)));
      return true;
    case 106:
      SetObject(c, list->ListIterator(argCount > 0 ? c.GetArgInteger(0) : 0));
      return true;
    case 107:
      SetObject(c, list->Delete(c.GetArgInteger(0)));
      return true;
    case 108:
      SetObject(c, list->Replace(c.GetArgInteger(0), ObjectArg(c, 1)));
      return true;
    case 109:
      SetObject(c, list->SubList(c.GetArgInteger(0), c.GetArgInteger(1)));
      return true;
    default:
      return false;
  }
}

bool TMainImpl::CallEntity(IABLCallContext& c, int32_t number) {
  Ref<IEntity> entity = Target<IEntity>(c);
  switch (number) {
    case 1: {
      Variant value;
      entity->GetFieldValue(c.GetArgString(0), value);
      c.SetResult(value);
      return true;
    }
    case 2:
      SetTruth(c, entity->IsFieldNull(c.GetArgString(0)));
      return true;
    case 3: {
      // Null for an entity without a source (a stand-alone record adapter has no layer).
      Ref<ILayerEntity> owned = Supports<ILayerEntity>(entity);
      Ref<IInterface> layer = owned ? owned->GetOwnerLayer() : nullptr;
      c.SetResult(layer ? Uvariablesobject::ValueToComVariant(Variant(layer)) : Variant::Null());
      return true;
    }
    case 4:
      c.SetResult(Variant(entity->HasField(c.GetArgString(0))));
      return true;
    default:
      return false;
  }
}

bool TMainImpl::CallMap(IABLCallContext& c, int32_t number) {
  Ref<IMap> map = Target<IMap>(c);
  switch (number) {
    case 1:
      map->Clear();
      return true;
    case 2:
      SetTruth(c, map->ContainsKey(ObjectArg(c, 0)));
      return true;
    case 3:
      SetTruth(c, map->ContainsValue(ObjectArg(c, 0)));
      return true;
    case 4:
      SetObject(c, map->Get(ObjectArg(c, 0)));
      return true;
    case 5:
      SetTruth(c, map->IsEmpty());
      return true;
    case 6:
      SetObject(c, map->KeySet());
      return true;
    case 7:
      SetObject(c, map->Put(ObjectArg(c, 0), ObjectArg(c, 1)));
      return true;
    case 8: {
      Ref<IMap> other = Supports<IMap>(c.GetArgObject(0));
      if (!other) throw EInvalidCast();
      map->PutAll(other);
      return true;
    }
    case 9:
      SetObject(c, map->Remove(ObjectArg(c, 0)));
      return true;
    case 10:
      c.SetResultInteger(map->Size());
      return true;
    case 11:
      SetObject(c, map->Values());
      return true;
    case 12:
      SetObject(c, map->EntrySet());
      return true;
    default:
      return false;
  }
}

bool TMainImpl::CallStringKeyMap(IABLCallContext& c, int32_t number) {
  Ref<IStringKeyMap> map = Target<IStringKeyMap>(c);
  switch (number) {
    case 1:
      map->Clear();
      return true;
    case 2:
      SetTruth(c, map->ContainsKey(c.GetArgString(0)));
      return true;
    case 3:
      SetTruth(c, map->ContainsValue(ObjectArg(c, 0)));
      return true;
    case 4:
      SetObject(c, map->Get(c.GetArgString(0)));
      return true;
    case 5:
      SetTruth(c, map->IsEmpty());
      return true;
    case 6:
      SetObject(c, map->KeyIterator());
      return true;
    case 7:
      SetObject(c, map->Put(c.GetArgString(0), ObjectArg(c, 1)));
      return true;
    case 8: {
      Ref<IStringKeyMap> other = Supports<IStringKeyMap>(c.GetArgObject(0));
      if (!other) throw EInvalidCast();
      map->PutAll(other);
      return true;
    }
    case 9:
      SetObject(c, map->Remove(c.GetArgString(0)));
      return true;
    case 10:
      c.SetResultInteger(map->Size());
      return true;
    case 11:
      SetObject(c, map->Values());
      return true;
    case 12:
      SetObject(c, map->EntrySet());
      return true;
    default:
      return false;
  }
}

bool TMainImpl::CallImplementator(IABLCallContext& c, int32_t number) {
  Ref<IImplementatorLink> link = Target<IImplementatorLink>(c);
  switch (number) {
    case 1:
      c.SetResult(Variant(link->GetImplementator()));
      return true;
    case 2:
      c.SetResult(Variant(link->GetInnerObject()));
      return true;
    default:
      return false;
  }
}

bool TMainImpl::CallEvents(IABLCallContext& c, int32_t number, uint16_t argCount) {
  Ref<IConnectionPoints> points = Target<IConnectionPoints>(c);
  if (number != 1) return false;
  const std::string event = c.GetArgString(0);
  if (argCount < 2) {
    points->FireEvent(event, Ref<IParamValues>(MakeRef<TParamValues>()));
    return true;
  }
  Ref<IVariables> variables = Supports<IVariables>(c.GetArgObject(1));
  if (!variables) throw EInvalidCast();
  Ref<IParamValues> params = Uvariablesobject::VariablesToParamValues(variables, nullptr);
  points->FireEvent(event, params);
  Uvariablesobject::ParamValuesToVariables(params, variables);
  return true;
}

bool TMainImpl::CallContextual(IABLCallContext& c, int32_t number, uint16_t argCount) {
  Ref<IContextualProperties> bag = Target<IContextualProperties>(c);
  switch (number) {
    case 1:
      c.SetResultString(
          bag->GetProperty(c.GetArgString(0), argCount > 1 ? c.GetArgString(1) : std::string()));
      return true;
    case 2:
      bag->SetProperty(c.GetArgString(0), c.GetArgString(1));
      return true;
    case 3:
      c.SetResultString(bag->GetPropertyInContext(
          c.GetArgString(0), ContextArg(c, 1), argCount > 2 ? c.GetArgString(2) : std::string()));
      return true;
    case 4:
      bag->SetPropertyInContext(c.GetArgString(0), ContextArg(c, 1), c.GetArgString(2));
      return true;
    case 5: {
      Ref<IParamValues> found = bag->GetPropertiesInContext(ContextArg(c, 0));
      Ref<IVariables> variables = CoVariables::Create();
      if (found)
        for (int i = 0; i < found->Count(); ++i)
          variables->SetValue(found->Get_Name(i), Variant(VarToStr(found->Get_ValueByIndex(i))));
      SetObject(c, Ref<IInterface>(variables));
      return true;
    }
    case 6:
      bag->Refresh();
      return true;
    default:
      return false;
  }
}

// ---- Assignment ------------------------------------------------------------------------------

bool TMainImpl::DoAssignMember(IABLCallContext& c, int32_t number, uint16_t typeId, uint16_t) {
  if (typeId != tEntity || number != 1) return false;
  Ref<IEntity> entity = Target<IEntity>(c);
  const std::string name = c.GetArgString(0);
  // The record is marked modified before it is written, so that a later save writes it and
  // its old image keeps the values it had.
  if (auto* adapter = dynamic_cast<TBaseRecordAdapter*>(entity.get()))
    if (Ref<TStaticSet> data = adapter->DataSet()) {
      if (!entity->HasField(name)) {
        Variant probe;
        entity->GetFieldValue(name, probe);  // the data set's error for an unknown field
      }
      data->MarkRecordModified(entity->GetRecordBuffer());
    }
  entity->SetFieldValue(name, c.GetValue());
  return true;
}

void TMainImpl::RunControllerForScript(const std::string& name, const Ref<IVariables>& variables) {
  TCallDepthGuard depth(name);
  Ref<IController> controller = Ucontrollersitf::CreateController(name);
  if (!variables) {
    controller->Perform(Ref<IParamValues>(MakeRef<TParamValues>()));
    return;
  }
  Ref<IParamValues> params = Uvariablesobject::VariablesToParamValues(variables, nullptr);
  controller->Perform(params);
  Uvariablesobject::ParamValuesToVariables(params, variables);
}

namespace Umainimpl {

void RegisterCoreBase() {
  Ucomobj::RegisterClassFactory(MakeRef<TComObjectFactory>(
      TMainImpl::CLSID, "Layers.CoreBase", "", TComObjectFactory::TCreator([] {
        return Ref<IInterface>(static_cast<IABLLibrary*>(MakeRef<TMainImpl>().get()));
      })));
}

}  // namespace Umainimpl
