/*
 * Gives scripts the core library: collections, iterators, maps, data entities, events, system
 * properties and context-dependent constants. DoDeclareTypes numbers the members, TypeInterface
 * ties type ids to interfaces, and DoCallMember looks up the handler in one static table by type
 * id and number, so the three must agree. Handlers convert arguments with the helpers at the top,
 * call the target and put the result into the call context. Writing an entity attribute goes
 * through DoAssignMember instead. Controllers and events exchange data with scripts by copying
 * variables into a parameter set and back afterwards.
 */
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

using namespace Uscriptlibrary;

namespace {

// Type ids of the library.
enum : uint16_t {
  // The ids link three places: the declarations, TypeInterface and the member table. Two types
  // extend another one, the list iterator and the list; their own members are numbered from 101 so
  // that they cannot collide with the inherited numbers, which start at 1.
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

//! An object argument as a core object (nil stays nil); the interface-cast error otherwise.
Ref<IObject> ObjectArg(IABLCallContext& context, int index) {
  // Nil reaches a handler in two forms, as a clear value or as an interface value that holds a
  // null pointer. Both are accepted, so scripts can store nil in a collection or search for it.
  Variant value = context.GetArg(index);
  if (value.IsClear() || (value.IsInterface() && !value.AsInterface())) return nullptr;
  // With the nil cases already gone, an empty reference here means an object of the wrong kind,
  // which is why it raises an error instead of passing as nil.
  Ref<IObject> object = Supports<IObject>(context.GetArgObject(index));
  if (!object) throw EInvalidCast();
  return object;
}

//! A collection argument; the interface-cast error when it is none.
Ref<ICollection> CollectionArg(IABLCallContext& context, int index) {
  // Has no early way out for nil as ObjectArg has: the bulk operations need a real collection to
  // work through, so the handlers can use the result without a test.
  Ref<ICollection> collection = Supports<ICollection>(context.GetArgObject(index));
  if (!collection) throw EInvalidCast();
  return collection;
}

//! A context argument: a variables object seen as a parameter set, else none.
Ref<IParamValues> ContextArg(IABLCallContext& context, int index) {
  // An argument of another kind counts as no context and raises no error, unlike the variables
  // argument of RunController and FireEvent, which must be of the right kind.
  Ref<IVariables> variables = Supports<IVariables>(context.GetArgObject(index));
  if (!variables) return nullptr;
  return Ref<IParamValues>(MakeRef<TVariablesObject>(variables));
}

//! The entity manager "LayersEntityManager", or nil.
Ref<ILayersEntityManager> EntityManager() {
  // The reference stays nil when the factory supplies nothing under that name. The callers decide
  // what this means; SaveOrDelete turns it into an error whose text names the operation.
  Ref<ILayersEntityManager> manager;
  Uglobalvars::ObjectFactory()->GetNamedObject<ILayersEntityManager>("LayersEntityManager",
                                                                     manager);
  return manager;
}

//! The entity list of `alias` positioned on the entity's record; raises naming the alias when
//! the entity is not in it (a save or delete that would silently do nothing).
void RequireEntityInList(const Ref<ILayersEntityManager>& manager, const Ref<IInterface>& entity,
                         const std::string& alias) {
  // A missing list and an entity that is not in the list end in the same error. The order of the
  // two tests matters, since LocateEntity needs a list to be called on.
  Ref<TLayerEntityList> list = manager->GetEntityList(alias);
  if (!list || !list->LocateEntity(entity))
    throw EBaseException("Объект данных не найден в списке сущностей \"" + alias + "\"");
}

//! The entity of the current record of a layer face, or of a host data set; nil for anything
//! else.
Ref<IInterface> RecordAdapterOf(const Ref<IInterface>& object) {
  // Two routes are tried in order. A wrapped object must hold a layer that also has an entity
  // list; its current entity is then returned as it is, even when nil. If any of these tests
  // fails, the original object, not the inner one, is tried as a host data set.
  if (Ref<IImplementatorLink> link = Supports<IImplementatorLink>(object)) {
    Ref<IInterface> inner = link->GetInnerObject();
    if (Supports<ILayer>(inner))
      if (Ref<ILayerEntityList> list = Supports<ILayerEntityList>(inner))
        return Ref<IInterface>(list->GetCurrentEntity());
  }
  // A data set has no ready entity here, so a new adapter is wrapped around it on each call; two
  // calls for the same data set give two adapter objects.
  if (Ref<IStaticSet> adapter = Supports<IStaticSet>(object))
    if (Ref<TStaticSet> data = adapter->GetDataSet())
      return Ref<IInterface>(static_cast<IEntity*>(MakeRef<TRecordAdapter>(data).get()));
  return nullptr;
}

}  // namespace

// ---- Declarations ----------------------------------------------------------------------------

void TMainImpl::DoDeclareTypes(IABLTypeBuilder& b) {
  // The empty name and id 0 stand for the root: its functions are called without a target object,
  // and their handlers in the table are plain functions not wrapped in On.
  Type(b, "", 0);
  Method(b, "ВозвестиВСтепень", 1, kFloat, {{"Число", kFloat}, {"Показатель", kFloat}});
  Method(b, "СохранитьОбъектДанных", 2, kAny, {{"ОбъектДанных", tEntity}, {"ИмяСущности", kStr}});
  Method(b, "УдалитьОбъектДанных", 3, kAny, {{"ОбъектДанных", tEntity}, {"ИмяСущности", kStr}});
  Method(b, "СоздатьСписок", 4, kAny, {});
  Method(b, "СоздатьАдаптерЗаписиСлоя", 5, kObj5, {{"ЗаписьСлоя", kObj4}});
  Method(b, "СоздатьХэшКартуОбъектов", 6, kAny, {});
  Method(b, "СоздатьХэшКартуОбъектовПоСтрКлючам", 7, kAny, {});
  // A true at the end of a parameter entry marks an argument the script may leave out. The handler
  // of such a member must test argCount before it reads that argument; here the default is read
  // when argCount is above 1.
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

  // Both iterator types have the same three members under the same numbers and differ in what the
  // next element is, an object or a string. A member added here is declared for both and needs two
  // handlers in the table.
  for (auto [name, id, next] : {std::tuple{"Итератор", tIterator, kObj5},
                                std::tuple{"ИтераторПоСтрокам", tStringIterator, kStr}}) {
    Type(b, name, id);
    Method(b, "ЕстьСледующий", 1, kInt, {});
    Method(b, "Следующий", 2, next, {});
    Method(b, "УдалитьТекущий", 3, kAny, {});
  }

  // The fourth argument names the parent type. The same link is repeated in the list of pairs at
  // the end of the member table, through which members 1 to 3 of the parent also work on a list
  // iterator; the two must be kept in step.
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

  // Inherits the collection's members 1 to 11 and adds its own from 101, so that adding by
  // position (101) and plain adding (2) stay distinct on one object.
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
  // The one member of the library that can also be assigned: a read goes to the table entry for
  // number 1, a write to DoAssignMember, which tests for this type id and number. Renumbering it
  // means changing both.
  Method(b, "Атрибут", 1, kAny, {{"ИмяАтрибута", kStr}}, 0);
  Method(b, "АтрибутПустой", 2, kInt, {{"ИмяАтрибута", kStr}});
  Method(b, "Источник", 3, kObj5, {});
  Method(b, "АтрибутСуществует", 4, kInt, {{"ИмяАтрибута", kStr}});

  // The two maps share their member numbers and differ in the key type, which the loop passes in
  // as an object or a string. The table still needs separate entries, because the handlers read
  // the key in different ways.
  for (auto [name, id, key] : {std::tuple{"КартаОбъектов", tMap, kObj5},
                               std::tuple{"КартаОбъектовПоСтроковымКлючам", tStringKeyMap, kStr}}) {
    // Decides the two points besides the key where the maps differ: member 6 gives an iterator
    // over strings or a collection of key objects, and the size is declared with another result
    // type.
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

  // The single member takes its event name first and may take a variables object second; FireEvent
  // tells the two forms apart by argCount.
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

// Gives the interface behind each object type. It has to match the interface named in On for the
// same id in the member table. The root and ids not listed give an empty query.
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

namespace {

using C = IABLCallContext;

// The members of the root (type 0): functions that need no target.
void RaiseToPower(C& c, uint16_t) {
  // Both arguments are converted to double first, so 2 and 10 give 1024.0, not an integer.
  // std::pow throws nothing: a negative base with a fractional exponent gives NaN, which goes to
  // the script as the result.
  c.SetResult(Variant(std::pow(c.GetArg(0).AsDouble(), c.GetArg(1).AsDouble())));
}

// "СохранитьОбъектДанных" (save) and "УдалитьОбъектДанных": the entity of the list of the alias.
void SaveOrDelete(C& c, bool save) {
  // Both operations share the same preparation, so that their checks cannot drift apart. The
  // manager is tested first because RequireEntityInList calls it, and that check in turn comes
  // before either branch, so a failed check leaves the record neither marked nor deleted.
  Ref<ILayersEntityManager> manager = EntityManager();
  if (!manager)
    throw EBaseException(save ? "Не могу получить EntityManager для сохранения Entity-объекта"
                              : "Не могу получить EntityManager для удаления Entity-объекта");
  Ref<IInterface> entity = c.GetArgObject(0);
  const std::string alias = c.GetArgString(1);
  RequireEntityInList(manager, entity, alias);
  if (save)
    Urecordadapter::MarkEntityModified(entity, manager, alias);
  else
    Urecordadapter::DeleteEntity(entity, manager, alias);
}

void RecordAdapter(C& c, uint16_t) {
  SetObject(c, RecordAdapterOf(c.GetArgObject(0)));
  // Covers both ways of having no record, a result that is no interface and an interface value
  // holding nil, and turns them into Null, so the script has one value to test for.
  if (!c.GetValue().IsInterface() || !c.GetValue().AsInterface()) c.SetResult(Variant::Null());
}

// argCount includes the name, so above 1 means that a default was given. Without one the shorter
// form of Get is called, and no default is made up here.
void GetSystemProperty(C& c, uint16_t argCount) {
  const std::string name = c.GetArgString(0);
  Ref<ISystemProperties> properties = Uglobalvars::SystemProperties();
  c.SetResult(
      Variant(argCount > 1 ? properties->Get(name, c.GetArgString(1)) : properties->Get(name)));
}

void SetSystemProperty(C& c, uint16_t) {
  // Goes through VarToStr, as the value does below, so that a script may pass a number or another
  // simple value where a string is expected.
  const std::string name = VarToStr(c.GetArg(0));
  // The system type is the program's configuration, set at start-up only.
  if (Text::SameText(Text::Trim(name), "ТипСистемы"))
    throw EBaseException("CoreBase",
                         "Системное свойство \"ТипСистемы\" задается только при запуске "
                         "программы",
                         "УстановитьСистемноеСвойство");
  // The trimmed text served the comparison alone; the name is stored as the script gave it, with
  // any spaces around it.
  Uglobalvars::SystemProperties()->Set(name, VarToStr(c.GetArg(1)));
}

// A missing second argument leaves the variables nil, which RunControllerForScript takes as a run
// with an empty parameter set. An argument that is present must be a variables object, so a
// mistaken one raises an error instead of being dropped.
void RunController(C& c, uint16_t argCount) {
  Ref<IVariables> variables;
  if (argCount > 1) {
    variables = Supports<IVariables>(c.GetArgObject(1));
    if (!variables) throw EInvalidCast();
  }
  TMainImpl::RunControllerForScript(c.GetArgString(0), variables);
}

// The user manager is fetched by name on each call, so nothing is cached here. Its absence is an
// error, not an empty login, which keeps a script from taking a set-up problem for a user without
// a name.
void CurrentUserLogin(C& c, uint16_t) {
  Ref<IUserAndGroupsManager> users;
  Uglobalvars::ObjectFactory()->GetNamedObject<IUserAndGroupsManager>(
      Uusers::kUserAndGroupsManagerName, users);
  if (!users) throw EBaseException("Менеджер пользователей и групп не зарегистрирован как сервис");
  std::string login;
  users->GetCurrentUserLogin(login);
  c.SetResultString(login);
}

void GetObjectProperty(C& c, uint16_t argCount) {
  // A path without a value reads as Null (a missing variable reads as Empty).
  Variant value = Uobjectpath::GetValueByPath(c.GetArg(0), c.GetArgString(1));
  // The default stands in for any clear value, whether the path leads nowhere or to something that
  // holds no value. With a path that yields 5 and a default of 7 the result is 5; with a clear
  // value it is 7, or Null when no default was passed.
  if (value.IsClear()) value = argCount > 2 ? c.GetArg(2) : Variant::Null();
  c.SetResult(value);
}

void SetObjectProperty(C& c, uint16_t) {
  // A wrapper object is replaced by its inner object before the path is followed, so the property
  // is set on the wrapped object and not on the wrapper. Values of other kinds go to the path code
  // as they came.
  Variant object = c.GetArg(0);
  if (object.IsInterface())
    if (Ref<IImplementatorLink> link = Supports<IImplementatorLink>(object.AsInterface()))
      object = Variant(link->GetInnerObject());
  Uobjectpath::SetValueByPath(object, c.GetArgString(1), c.GetArg(2));
}

// "ОбработатьСобытие": fires the event with a new parameter set, or with the variables given,
// which then receive every parameter the handlers leave.
void FireEvent(Ref<IConnectionPoints>& points, C& c, uint16_t argCount) {
  // Without the second argument the handlers still get a parameter set, an empty one, so they need
  // no test for nil. Whatever they put into it is dropped on return.
  const std::string event = c.GetArgString(0);
  if (argCount < 2) {
    points->FireEvent(event, Ref<IParamValues>(MakeRef<TParamValues>()));
    return;
  }
  Ref<IVariables> variables = Supports<IVariables>(c.GetArgObject(1));
  if (!variables) throw EInvalidCast();
  // The handlers work on a parameter set built from the variables, so their results reach the
  // script through the copy back after the event. If a handler raises an error, that copy back
  // does not take place.
  Ref<IParamValues> params = Uvariablesobject::VariablesToParamValues(variables, nullptr);
  points->FireEvent(event, params);
  Uvariablesobject::ParamValuesToVariables(params, variables);
}

void PropertiesInContext(Ref<IContextualProperties>& bag, C& c) {
  // The context is the first argument here, while in the members that get or set one value the
  // name comes first and the context second.
  Ref<IParamValues> found = bag->GetPropertiesInContext(ContextArg(c, 0));
  // Created before the result is examined, so a script gets a variables object even when the bag
  // returns nil; it is then empty and can be read without a test. Values are stored as text, so an
  // integer 5 arrives as "5".
  Ref<IVariables> variables = CoVariables::Create();
  if (found)
    for (int i = 0; i < found->Count(); ++i)
      variables->SetValue(found->Get_Name(i), Variant(VarToStr(found->Get_ValueByIndex(i))));
  SetObject(c, Ref<IInterface>(variables));
}

// Every member of the library by type id and number, as DoDeclareTypes numbers them.
const TMemberTable& Members() {
  using It = Ref<IIterator>;
  using SIt = Ref<IStringIterator>;
  using LIt = Ref<IListIterator>;
  using Items = Ref<ICollection>;
  using List = Ref<IList>;
  using Map = Ref<IMap>;
  using SMap = Ref<IStringKeyMap>;
  using Bag = Ref<IContextualProperties>;
  // Built once on first use and shared by all library objects; the handlers keep no state. A
  // handler may take argCount as a further parameter, which those with an optional argument do.
  // The pairs given after the entries name the parent types, so a number such as 2 on a list,
  // which has no entry under tList, is served by the tCollection entry.
  static const TMemberTable table(
      {
          {0, 1, RaiseToPower},
          {0, 2, [](C& c, uint16_t) { SaveOrDelete(c, true); }},
          {0, 3, [](C& c, uint16_t) { SaveOrDelete(c, false); }},
          {0, 4,
           [](C& c, uint16_t) {
             // Each call makes a new empty list. The cast to IList comes before the conversion to
             // the general interface, as with the two maps below, where IMap and IStringKeyMap are
             // named.
             SetObject(c, Ref<IInterface>(static_cast<IList*>(MakeRef<TArrayList>().get())));
           }},
          {0, 5, RecordAdapter},
          {0, 6,
           [](C& c, uint16_t) {
             SetObject(c, Ref<IInterface>(static_cast<IMap*>(MakeRef<THashMap>().get())));
           }},
          {0, 7,
           [](C& c, uint16_t) {
             SetObject(
                 c, Ref<IInterface>(static_cast<IStringKeyMap*>(MakeRef<TStringKeyMap>().get())));
           }},
          {0, 8, GetSystemProperty},
          {0, 9, SetSystemProperty},
          {0, 10,
           [](C& c, uint16_t) {
             // Passes on the object that Uglobalvars supplies and makes none of its own, unlike
             // the list and map functions around it.
             SetObject(c, Ref<IInterface>(Uglobalvars::ContextualProperties()));
           }},
          {0, 11, RunController},
          {0, 12, CurrentUserLogin},
          {0, 13, GetObjectProperty},
          {0, 14, SetObjectProperty},

          {tIterator, 1, On<IIterator>([](It& it, C& c) { SetTruth(c, it->HasNext()); })},
          {tIterator, 2, On<IIterator>([](It& it, C& c) { SetObject(c, it->Next()); })},
          {tIterator, 3, On<IIterator>([](It& it, C&) { it->Remove(); })},

          {tStringIterator, 1,
           On<IStringIterator>([](SIt& it, C& c) { SetTruth(c, it->HasNext()); })},
          {tStringIterator, 2,
           On<IStringIterator>([](SIt& it, C& c) { c.SetResultString(it->Next()); })},
          {tStringIterator, 3, On<IStringIterator>([](SIt& it, C&) { it->Remove(); })},

          {tListIterator, 101,
           On<IListIterator>([](LIt& it, C& c) { it->Insert(ObjectArg(c, 0)); })},
          {tListIterator, 102,
           On<IListIterator>([](LIt& it, C& c) { SetTruth(c, it->HasPrevious()); })},
          {tListIterator, 103,
           On<IListIterator>([](LIt& it, C& c) { c.SetResultInteger(it->NextIndex()); })},
          {tListIterator, 104,
           On<IListIterator>([](LIt& it, C& c) { SetObject(c, it->Previous()); })},
          {tListIterator, 105,
           On<IListIterator>([](LIt& it, C& c) { c.SetResultInteger(it->PreviousIndex()); })},
          {tListIterator, 106,
           On<IListIterator>([](LIt& it, C& c) { it->Replace(ObjectArg(c, 0)); })},

          {tCollection, 1,
           On<ICollection>([](Items& items, C& c) { SetObject(c, items->Iterator()); })},
          {tCollection, 2,
           On<ICollection>([](Items& items, C& c) { SetTruth(c, items->Add(ObjectArg(c, 0))); })},
          {tCollection, 3, On<ICollection>([](Items& items, C& c) {
             SetTruth(c, items->AddAll(CollectionArg(c, 0)));
           })},
          {tCollection, 4, On<ICollection>([](Items& items, C&) { items->Clear(); })},
          {tCollection, 5, On<ICollection>([](Items& items, C& c) {
             // ObjectArg lets nil through, so a script can ask whether the collection holds a nil
             // entry; the same goes for removal and for the index searches of the list.
             SetTruth(c, items->Contains(ObjectArg(c, 0)));
           })},
          {tCollection, 6, On<ICollection>([](Items& items, C& c) {
             SetTruth(c, items->ContainsAll(CollectionArg(c, 0)));
           })},
          {tCollection, 7,
           On<ICollection>([](Items& items, C& c) { SetTruth(c, items->IsEmpty()); })},
          {tCollection, 8, On<ICollection>([](Items& items, C& c) {
             SetTruth(c, items->Remove(ObjectArg(c, 0)));
           })},
          {tCollection, 9, On<ICollection>([](Items& items, C& c) {
             SetTruth(c, items->RemoveAll(CollectionArg(c, 0)));
           })},
          {tCollection, 10, On<ICollection>([](Items& items, C& c) {
             SetTruth(c, items->RetainAll(CollectionArg(c, 0)));
           })},
          {tCollection, 11,
           On<ICollection>([](Items& items, C& c) { c.SetResultInteger(items->Size()); })},

          {tList, 101,
           On<IList>([](List& list, C& c) { list->Insert(c.GetArgInteger(0), ObjectArg(c, 1)); })},
          {tList, 102, On<IList>([](List& list, C& c) {
             // The position comes first here, so the collection is argument 1, whereas the
             // collection's own add-all member reads it from argument 0.
             SetTruth(c, list->InsertAll(c.GetArgInteger(0), CollectionArg(c, 1)));
           })},
          {tList, 103,
           On<IList>([](List& list, C& c) { SetObject(c, list->Get(c.GetArgInteger(0))); })},
          {tList, 104,
           On<IList>([](List& list, C& c) { c.SetResultInteger(list->IndexOf(ObjectArg(c, 0))); })},
          {tList, 105, On<IList>([](List& list, C& c) {
             c.SetResultInteger(list->LastIndexOf(ObjectArg(c, 0)));
           })},
          {tList, 106, On<IList>([](List& list, C& c, uint16_t argCount) {
             // Without an argument the iteration starts at index 0, so the plain call walks the
             // list from its beginning.
             SetObject(c, list->ListIterator(argCount > 0 ? c.GetArgInteger(0) : 0));
           })},
          {tList, 107,
           On<IList>([](List& list, C& c) { SetObject(c, list->Delete(c.GetArgInteger(0))); })},
          {tList, 108, On<IList>([](List& list, C& c) {
             SetObject(c, list->Replace(c.GetArgInteger(0), ObjectArg(c, 1)));
           })},
          {tList, 109, On<IList>([](List& list, C& c) {
             SetObject(c, list->SubList(c.GetArgInteger(0), c.GetArgInteger(1)));
           })},

          {tEntity, 1, On<IEntity>([](Ref<IEntity>& entity, C& c) {
             // The entity fills the variant through an out parameter, and the result is passed on
             // with whatever type the field has, which is why the member is declared as kAny.
             Variant value;
             entity->GetFieldValue(c.GetArgString(0), value);
             c.SetResult(value);
           })},
          {tEntity, 2, On<IEntity>([](Ref<IEntity>& entity, C& c) {
             SetTruth(c, entity->IsFieldNull(c.GetArgString(0)));
           })},
          {tEntity, 3, On<IEntity>([](Ref<IEntity>& entity, C& c) {
             // Null for an entity without a source (a stand-alone record adapter has no layer).
             Ref<ILayerEntity> owned = Supports<ILayerEntity>(entity);
             // Leads to nil in two cases: the entity does not support ILayerEntity, or it does but
             // names no owner. Both come out as Null below.
             Ref<IInterface> layer = owned ? owned->GetOwnerLayer() : nullptr;
             // The layer is converted with ValueToComVariant before it is handed out, so a script
             // receives the form meant for COM callers and not the bare internal reference.
             c.SetResult(layer ? Uvariablesobject::ValueToComVariant(Variant(layer))
                               : Variant::Null());
           })},
          {tEntity, 4, On<IEntity>([](Ref<IEntity>& entity, C& c) {
             c.SetResult(Variant(entity->HasField(c.GetArgString(0))));
           })},

          {tMap, 1, On<IMap>([](Map& map, C&) { map->Clear(); })},
          {tMap, 2,
           On<IMap>([](Map& map, C& c) { SetTruth(c, map->ContainsKey(ObjectArg(c, 0))); })},
          {tMap, 3,
           On<IMap>([](Map& map, C& c) { SetTruth(c, map->ContainsValue(ObjectArg(c, 0))); })},
          {tMap, 4, On<IMap>([](Map& map, C& c) { SetObject(c, map->Get(ObjectArg(c, 0))); })},
          {tMap, 5, On<IMap>([](Map& map, C& c) { SetTruth(c, map->IsEmpty()); })},
          {tMap, 6, On<IMap>([](Map& map, C& c) { SetObject(c, map->KeySet()); })},
          {tMap, 7, On<IMap>([](Map& map, C& c) {
             SetObject(c, map->Put(ObjectArg(c, 0), ObjectArg(c, 1)));
           })},
          {tMap, 8, On<IMap>([](Map& map, C& c) {
             // The source must be a map with object keys too; a map with string keys fails this
             // test. The error comes before PutAll, so the target map is left as it was.
             Ref<IMap> other = Supports<IMap>(c.GetArgObject(0));
             if (!other) throw EInvalidCast();
             map->PutAll(other);
           })},
          {tMap, 9, On<IMap>([](Map& map, C& c) { SetObject(c, map->Remove(ObjectArg(c, 0))); })},
          {tMap, 10, On<IMap>([](Map& map, C& c) { c.SetResultInteger(map->Size()); })},
          {tMap, 11, On<IMap>([](Map& map, C& c) { SetObject(c, map->Values()); })},
          {tMap, 12, On<IMap>([](Map& map, C& c) { SetObject(c, map->EntrySet()); })},

          {tStringKeyMap, 1, On<IStringKeyMap>([](SMap& map, C&) { map->Clear(); })},
          {tStringKeyMap, 2, On<IStringKeyMap>([](SMap& map, C& c) {
             SetTruth(c, map->ContainsKey(c.GetArgString(0)));
           })},
          {tStringKeyMap, 3, On<IStringKeyMap>([](SMap& map, C& c) {
             SetTruth(c, map->ContainsValue(ObjectArg(c, 0)));
           })},
          {tStringKeyMap, 4,
           On<IStringKeyMap>([](SMap& map, C& c) { SetObject(c, map->Get(c.GetArgString(0))); })},
          {tStringKeyMap, 5,
           On<IStringKeyMap>([](SMap& map, C& c) { SetTruth(c, map->IsEmpty()); })},
          {tStringKeyMap, 6,
           On<IStringKeyMap>([](SMap& map, C& c) { SetObject(c, map->KeyIterator()); })},
          {tStringKeyMap, 7, On<IStringKeyMap>([](SMap& map, C& c) {
             // Only the value goes through ObjectArg and may be nil. The key is read as a string,
             // so object keys belong in the other map type.
             SetObject(c, map->Put(c.GetArgString(0), ObjectArg(c, 1)));
           })},
          {tStringKeyMap, 8, On<IStringKeyMap>([](SMap& map, C& c) {
             // Mirrors the check of the object map: here only another string-key map is accepted,
             // since the two kinds of key cannot be mixed.
             Ref<IStringKeyMap> other = Supports<IStringKeyMap>(c.GetArgObject(0));
             if (!other) throw EInvalidCast();
             map->PutAll(other);
           })},
          {tStringKeyMap, 9, On<IStringKeyMap>([](SMap& map, C& c) {
             SetObject(c, map->Remove(c.GetArgString(0)));
           })},
          {tStringKeyMap, 10,
           On<IStringKeyMap>([](SMap& map, C& c) { c.SetResultInteger(map->Size()); })},
          {tStringKeyMap, 11,
           On<IStringKeyMap>([](SMap& map, C& c) { SetObject(c, map->Values()); })},
          {tStringKeyMap, 12,
           On<IStringKeyMap>([](SMap& map, C& c) { SetObject(c, map->EntrySet()); })},

          {tImplementator, 1, On<IImplementatorLink>([](Ref<IImplementatorLink>& link, C& c) {
             c.SetResult(Variant(link->GetImplementator()));
           })},
          {tImplementator, 2, On<IImplementatorLink>([](Ref<IImplementatorLink>& link, C& c) {
             // This is the same inner object that RecordAdapterOf examines and SetObjectProperty
             // writes to, so a script can reach directly what those functions unwrap for it.
             c.SetResult(Variant(link->GetInnerObject()));
           })},

          {tEvents, 1, On<IConnectionPoints>(FireEvent)},

          {tContextual, 1, On<IContextualProperties>([](Bag& bag, C& c, uint16_t argCount) {
             // A default left out is passed on as an empty string, since this call takes a default
             // in both cases, unlike the system properties, which have a form of Get without one.
             c.SetResultString(bag->GetProperty(c.GetArgString(0),
                                                argCount > 1 ? c.GetArgString(1) : std::string()));
           })},
          {tContextual, 2, On<IContextualProperties>([](Bag& bag, C& c) {
             bag->SetProperty(c.GetArgString(0), c.GetArgString(1));
           })},
          {tContextual, 3, On<IContextualProperties>([](Bag& bag, C& c, uint16_t argCount) {
             // The context sits between the name and the default, so the default is argument 2 and
             // counts as given when argCount is above 2. A context that is no variables object is
             // passed as nil.
             c.SetResultString(
                 bag->GetPropertyInContext(c.GetArgString(0), ContextArg(c, 1),
                                           argCount > 2 ? c.GetArgString(2) : std::string()));
           })},
          {tContextual, 4, On<IContextualProperties>([](Bag& bag, C& c) {
             // The value is argument 2 because the context stands before it; the setter without a
             // context reads its value from argument 1.
             bag->SetPropertyInContext(c.GetArgString(0), ContextArg(c, 1), c.GetArgString(2));
           })},
          {tContextual, 5, On<IContextualProperties>(PropertiesInContext)},
          {tContextual, 6, On<IContextualProperties>([](Bag& bag, C&) { bag->Refresh(); })},
      },
      {{tListIterator, tIterator}, {tList, tCollection}});
  return table;
}

}  // namespace

bool TMainImpl::DoCallMember(IABLCallContext& context, int32_t number, uint16_t typeId,
                             uint16_t argCount) {
  return Members().Call(context, typeId, number, argCount);
}

// ---- Assignment ------------------------------------------------------------------------------

bool TMainImpl::DoAssignMember(IABLCallContext& c, int32_t number, uint16_t typeId, uint16_t) {
  // Returns false for every other member, which tells the caller that the assignment was not
  // handled; true at the end means that it was carried out.
  if (typeId != tEntity || number != 1) return false;
  Ref<IEntity> entity = Target<IEntity>(c);
  const std::string name = c.GetArgString(0);
  // The record is marked modified before it is written, so that a later save writes it and
  // its old image keeps the values it had.
  if (auto* adapter = dynamic_cast<TBaseRecordAdapter*>(entity.get()))
    if (Ref<TStaticSet> data = adapter->DataSet()) {
      // The name is tested before the record is marked. An unknown field raises its error in the
      // probing read, so a mistyped name does not leave the record marked as modified. The value
      // read is not used.
      if (!entity->HasField(name)) {
        Variant probe;
        entity->GetFieldValue(name, probe);  // the data set's error for an unknown field
      }
      // Marks the record by the entity's own buffer, so the mark belongs to the record that the
      // entity stands for.
      data->MarkRecordModified(entity->GetRecordBuffer());
    }
  // Entities that are no record adapters, or whose adapter has no data set, come here directly and
  // are written without any mark.
  entity->SetFieldValue(name, c.GetValue());
  return true;
}

// Runs a controller by name for a script and serves the root function for controllers as well. The
// depth guard is a local object, so it covers creation, the run and the copy back, and is released
// on an error too; controllers that start others through here nest their guards.
void TMainImpl::RunControllerForScript(const std::string& name, const Ref<IVariables>& variables) {
  TCallDepthGuard depth(name);
  Ref<IController> controller = Ucontrollersitf::CreateController(name);
  if (!variables) {
    // The controller gets an empty set rather than nil, and its results are dropped because the
    // caller gave no place for them.
    controller->Perform(Ref<IParamValues>(MakeRef<TParamValues>()));
    return;
  }
  // Works as FireEvent does: the controller sees a parameter set built from the variables, and its
  // results are copied back after it returns. An error inside Perform skips the copy back.
  Ref<IParamValues> params = Uvariablesobject::VariablesToParamValues(variables, nullptr);
  controller->Perform(params);
  Uvariablesobject::ParamValuesToVariables(params, variables);
}

namespace Umainimpl {

// Must run before anything creates the library by its class id or by the name "Layers.CoreBase".
// The registered function makes a new library object each time it is called; these objects share
// the static member table, so several of them can exist side by side.
void RegisterCoreBase() {
  Ucomobj::RegisterClassFactory(MakeRef<TComObjectFactory>(
      TMainImpl::CLSID, "Layers.CoreBase", "", TComObjectFactory::TCreator([] {
        return Ref<IInterface>(static_cast<IABLLibrary*>(MakeRef<TMainImpl>().get()));
      })));
}

}  // namespace Umainimpl
