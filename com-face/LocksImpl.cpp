/*
 * Lets scripts build data-edit lock schemes in memory. The root function hands out a factory
 * object, the factory makes schemes, locks and their entries, and the script joins them with the
 * add methods of the scheme and the lock. DoDeclareTypes gives each method a number within its
 * type, and the table behind DoCallMember finds the handler by that same pair of type id and
 * number. TypeInterface ties the type ids to interfaces, so a new type or method must be entered
 * in step in these places.
 */
#include "com-face/LocksImpl.h"

#include "workflow/EntityBasedLockSchema.h"
#include "workflow/LockCtrls.h"
#include "workflow/SimpleLockInfo.h"

using namespace Uscriptlibrary;

namespace {

// Each id serves both as the type's own number and as a parameter or result type in the
// declarations, for example tLock in the add method of the scheme. Id 0 stays free for the root,
// whose function is called without a target object.
enum : uint16_t {
  tSchema = 1060,
  tLock = 1061,
  tAction = 1062,
  tField = 1063,
  tLocks = 1064,
};

}  // namespace

// ---- The lock factory
// -----------------------------------------------------------------------------

Ref<ILockSchema> TLocksHelper::CreateLockSchema() {
  // The scheme starts on a new empty list, so two schemes made by a script share no locks until
  // the script adds the same lock to both.
  return TEntityBasedLockSchema::CreateFromLocks(MakeRef<TArrayList>());
}

// The two lists and the controller are made anew for each lock, so entries added to one lock do
// not show up in another. The raw pointer from get() stays valid because the temporary reference
// lives to the end of the full expression, when the outer Ref already holds the controller.
Ref<ILockInfo> TLocksHelper::CreateLock(const std::string& name, int order) {
  return MakeRef<TSimpleLockInfo>(
      name, order, MakeRef<TArrayList>(), MakeRef<TArrayList>(),
      Ref<IInterface>(static_cast<ILockController*>(MakeRef<TLockCtrls>().get())));
}

// The entry stands alone until the script passes it to the lock's add method (number 10); creating
// it changes no lock.
Ref<IActionInfo> TLocksHelper::CreateActionInfo(int layerAction, int lockAction,
                                                const std::string& path) {
  return MakeRef<TSimpleActionInfo>(layerAction, lockAction, path);
}

// Like an operation entry, it takes effect on a lock once it is added there, through number 11.
Ref<ILockFieldInfo> TLocksHelper::CreateFieldInfo(const std::string& fieldName, int lockAction) {
  return MakeRef<TSimpleFieldInfo>(fieldName, lockAction);
}

// ---- The library
// ----------------------------------------------------------------------------------

void TLocksImpl::DoDeclareTypes(IABLTypeBuilder& b) {
  Type(b, "", 0);
  Method(b, "СистемаБлокировок", 1, tLocks, {});

  Type(b, "СхемаБлокировок", tSchema);
  Method(b, "ПолучитьКоличествоБлокировок", 1, kInt, {});
  Method(b, "ПолучитьБлокировку", 2, kObj5, {{"Индекс", kInt}});
  Method(b, "ДобавитьБлокировку", 3, kAny, {{"Блокировка", tLock}});
  Method(b, "УдалитьБлокировку", 4, kAny, {{"Блокировка", tLock}});

  Type(b, "ДанныеБлокировки", tLock);
  Method(b, "ПолучитьКоличествоПолей", 1, kInt, {});
  Method(b, "ПолучитьПоле", 2, kObj5, {{"Индекс", kInt}});
  Method(b, "ПолучитьКоличествоДействий", 3, kInt, {});
  Method(b, "ПолучитьДействие", 4, kObj5, {{"Индекс", kInt}});
  // Numbering goes from 4 to 6, and the call table has the same gap. Closing it here alone would
  // send each later call to the wrong handler: the attribute getter, now 7, would become 6 and run
  // the setter.
  Method(b, "ЗадатьЗначениеАтрибута", 6, kAny, {{"ИмяАтрибута", kStr}, {"Значение", kStr}});
  Method(b, "ПолучитьЗначениеАтрибута", 7, kStr, {{"ИмяАтрибута", kStr}});
  Method(b, "ПолучитьПолеПоИмени", 8, tField, {{"ИмяПоля", kStr}});
  Method(b, "ПолучитьДействиеПоПути", 9, kCoreList, {{"Путь", kStr}});
  Method(b, "ДобавитьДействие", 10, kAny, {{"Действие", tAction}});
  Method(b, "ДобавитьПоле", 11, kAny, {{"Поле", tField}});
  Method(b, "УдалитьДействие", 12, kAny, {{"Действие", tAction}});
  Method(b, "УдалитьПоле", 13, kAny, {{"Поле", tField}});

  Type(b, "ИнформацияОДействии", tAction);
  Method(b, "ПолучитьКодДействия", 1, kInt, {});
  Method(b, "ПолучитьТипБлокировки", 2, kInt, {});
  Method(b, "ПолучитьПуть", 3, kStr, {});

  Type(b, "ИнформацияОПоле", tField);
  Method(b, "ПолучитьИмяПоля", 1, kStr, {});
  Method(b, "ПолучитьТипБлокировки", 2, kInt, {});

  Type(b, "Блокировки", tLocks);
  Method(b, "СоздатьСхемуБлокировок", 1, tSchema, {});
  Method(b, "СоздатьБлокировку", 2, tLock, {{"ИмяБлокировки", kStr}, {"Порядок", kInt}});
  Method(b, "СоздатьИнформациюОДействии", 3, tAction,
         {{"Действие", kInt}, {"ТипБлокировки", kInt}, {"Путь", kStr}});
  Method(b, "СоздатьИнормациюОПоле", 4, tField, {{"ИмяПоля", kStr}, {"ТипБлокировки", kInt}});
}

// Must name the interface that the handlers of the same type id work on in the call table. The
// root and any id not listed get an empty query.
TInterfaceQuery TLocksImpl::TypeInterface(uint16_t typeId) {
  switch (typeId) {
    case tSchema:
      return TInterfaceQuery::Of<ILockSchema>();
    case tLock:
      return TInterfaceQuery::Of<ILockInfo>();
    case tAction:
      return TInterfaceQuery::Of<IActionInfo>();
    case tField:
      return TInterfaceQuery::Of<ILockFieldInfo>();
    case tLocks:
      return TInterfaceQuery::Of<ILocksHelper>();
    default:
      return {};
  }
}

namespace {

using C = IABLCallContext;
using Schema = Ref<ILockSchema>;
using Lock = Ref<ILockInfo>;
using Action = Ref<IActionInfo>;
using Field = Ref<ILockFieldInfo>;
using Locks = Ref<ILocksHelper>;

// The members called, by type id and number as DoDeclareTypes numbers them.
const TMemberTable& Calls() {
  // Built on the first call and then shared by all instances of the library, which works because
  // the handlers capture nothing and receive both the target and the call context as arguments.
  static const TMemberTable table({
      {0, 1,
       [](C& c, uint16_t) {
         SetObject(c, Ref<IInterface>(static_cast<ILocksHelper*>(MakeRef<TLocksHelper>().get())));
       }},
      {tSchema, 1, On<ILockSchema>([](Schema& s, C& c) { c.SetResultInteger(s->GetCount()); })},
      {tSchema, 2,
       On<ILockSchema>([](Schema& s, C& c) { SetObject(c, s->GetLock(c.GetArgInteger(0))); })},
      {tSchema, 3, On<ILockSchema>([](Schema& s, C& c) { s->AddLock(ArgAs<ILockInfo>(c, 0)); })},
      {tSchema, 4, On<ILockSchema>([](Schema& s, C& c) { s->RemoveLock(ArgAs<ILockInfo>(c, 0)); })},
      {tLock, 1, On<ILockInfo>([](Lock& l, C& c) { c.SetResultInteger(l->GetFieldInfoCount()); })},
      {tLock, 2,
       On<ILockInfo>([](Lock& l, C& c) { SetObject(c, l->GetFieldInfo(c.GetArgInteger(0))); })},
      {tLock, 3, On<ILockInfo>([](Lock& l, C& c) { c.SetResultInteger(l->GetActionInfoCount()); })},
      {tLock, 4,
       On<ILockInfo>([](Lock& l, C& c) { SetObject(c, l->GetActionInfo(c.GetArgInteger(0))); })},
      {tLock, 6,
       On<ILockInfo>([](Lock& l, C& c) { l->SetProperty(c.GetArgString(0), c.GetArgString(1)); })},
      {tLock, 7,
       On<ILockInfo>([](Lock& l, C& c) { c.SetResultString(l->GetProperty(c.GetArgString(0))); })},
      {tLock, 8,
       On<ILockInfo>([](Lock& l, C& c) { SetObject(c, l->FindFieldInfo(c.GetArgString(0))); })},
      {tLock, 9, On<ILockInfo>([](Lock& l, C& c) {
         // The one lookup here that yields several entries, hence the list type in its
         // declaration; the field lookup by name (number 8) yields a single entry.
         SetObject(c, l->GetActionInfosByPath(c.GetArgString(0)));
       })},
      {tLock, 10, On<ILockInfo>([](Lock& l, C& c) { l->AddActionInfo(ArgAs<IActionInfo>(c, 0)); })},
      {tLock, 11,
       On<ILockInfo>([](Lock& l, C& c) { l->AddFieldInfo(ArgAs<ILockFieldInfo>(c, 0)); })},
      {tLock, 12,
       On<ILockInfo>([](Lock& l, C& c) { l->RemoveActionInfo(ArgAs<IActionInfo>(c, 0)); })},
      {tLock, 13,
       On<ILockInfo>([](Lock& l, C& c) { l->RemoveFieldInfo(ArgAs<ILockFieldInfo>(c, 0)); })},
      {tAction, 1,
       On<IActionInfo>([](Action& a, C& c) { c.SetResultInteger(a->GetLayerAction()); })},
      {tAction, 2,
       On<IActionInfo>([](Action& a, C& c) { c.SetResultInteger(a->GetLockAction()); })},
      {tAction, 3, On<IActionInfo>([](Action& a, C& c) { c.SetResultString(a->GetPath()); })},
      {tField, 1, On<ILockFieldInfo>([](Field& f, C& c) { c.SetResultString(f->GetFieldName()); })},
      {tField, 2,
       On<ILockFieldInfo>([](Field& f, C& c) { c.SetResultInteger(f->GetLockAction()); })},
      {tLocks, 1, On<ILocksHelper>([](Locks& l, C& c) { SetObject(c, l->CreateLockSchema()); })},
      {tLocks, 2, On<ILocksHelper>([](Locks& l, C& c) {
         // Arguments are read by position, so these indexes must follow the declared parameter
         // order: name at 0, order at 1.
         SetObject(c, l->CreateLock(c.GetArgString(0), c.GetArgInteger(1)));
       })},
      {tLocks, 3, On<ILocksHelper>([](Locks& l, C& c) {
         SetObject(c,
                   l->CreateActionInfo(c.GetArgInteger(0), c.GetArgInteger(1), c.GetArgString(2)));
       })},
      {tLocks, 4, On<ILocksHelper>([](Locks& l, C& c) {
         SetObject(c, l->CreateFieldInfo(c.GetArgString(0), c.GetArgInteger(1)));
       })},
  });
  return table;
}

}  // namespace

// Passes on the table's answer unchanged; the library keeps no state of its own between calls.
bool TLocksImpl::DoCallMember(IABLCallContext& c, int32_t number, uint16_t typeId,
                              uint16_t argCount) {
  return Calls().Call(c, typeId, number, argCount);
}
