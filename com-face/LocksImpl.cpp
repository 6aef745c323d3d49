#include "com-face/LocksImpl.h"

#include "workflow/EntityBasedLockSchema.h"
#include "workflow/LockCtrls.h"
#include "workflow/SimpleLockInfo.h"

using namespace Uscriptlibrary;

namespace {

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
  return TEntityBasedLockSchema::CreateFromLocks(MakeRef<TArrayList>());
}

Ref<ILockInfo> TLocksHelper::CreateLock(const std::string& name, int order) {
  return MakeRef<TSimpleLockInfo>(
      name, order, MakeRef<TArrayList>(), MakeRef<TArrayList>(),
      Ref<IInterface>(static_cast<ILockController*>(MakeRef<TLockCtrls>().get())));
}

Ref<IActionInfo> TLocksHelper::CreateActionInfo(int layerAction, int lockAction,
                                                const std::string& path) {
  return MakeRef<TSimpleActionInfo>(layerAction, lockAction, path);
}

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

bool TLocksImpl::DoCallMember(IABLCallContext& c, int32_t number, uint16_t typeId, uint16_t) {
  switch (typeId) {
    case 0:
      if (number != 1) return false;
      SetObject(c, Ref<IInterface>(static_cast<ILocksHelper*>(MakeRef<TLocksHelper>().get())));
      return true;
    case tSchema: {
      Ref<ILockSchema> schema = Target<ILockSchema>(c);
      switch (number) {
        case 1:
          c.SetResultInteger(schema->GetCount());
          return true;
        case 2:
          SetObject(c, schema->GetLock(c.GetArgInteger(0)));
          return true;
        case 3:
          schema->AddLock(ArgAs<ILockInfo>(c, 0));
          return true;
        case 4:
          schema->RemoveLock(ArgAs<ILockInfo>(c, 0));
          return true;
        default:
          return false;
      }
    }
    case tLock: {
      Ref<ILockInfo> lock = Target<ILockInfo>(c);
      switch (number) {
        case 1:
          c.SetResultInteger(lock->GetFieldInfoCount());
          return true;
        case 2:
          SetObject(c, lock->GetFieldInfo(c.GetArgInteger(0)));
          return true;
        case 3:
          c.SetResultInteger(lock->GetActionInfoCount());
          return true;
        case 4:
          SetObject(c, lock->GetActionInfo(c.GetArgInteger(0)));
          return true;
        case 6:
          lock->SetProperty(c.GetArgString(0), c.GetArgString(1));
          return true;
        case 7:
          c.SetResultString(lock->GetProperty(c.GetArgString(0)));
          return true;
        case 8:
          SetObject(c, lock->FindFieldInfo(c.GetArgString(0)));
          return true;
        case 9:
          SetObject(c, lock->GetActionInfosByPath(c.GetArgString(0)));
          return true;
        case 10:
          lock->AddActionInfo(ArgAs<IActionInfo>(c, 0));
          return true;
        case 11:
          lock->AddFieldInfo(ArgAs<ILockFieldInfo>(c, 0));
          return true;
        case 12:
          lock->RemoveActionInfo(ArgAs<IActionInfo>(c, 0));
          return true;
        case 13:
          lock->RemoveFieldInfo(ArgAs<ILockFieldInfo>(c, 0));
          return true;
        default:
          return false;
      }
    }
    case tAction: {
      Ref<IActionInfo> entry = Target<IActionInfo>(c);
      switch (number) {
        case 1:
          c.SetResultInteger(entry->GetLayerAction());
          return true;
        case 2:
          c.SetResultInteger(entry->GetLockAction());
          return true;
        case 3:
          c.SetResultString(entry->GetPath());
          return true;
        default:
          return false;
      }
    }
    case tField: {
      Ref<ILockFieldInfo> entry = Target<ILockFieldInfo>(c);
      if (number == 1) {
        c.SetResultString(entry->GetFieldName());
        return true;
      }
      if (number == 2) {
        c.SetResultInteger(entry->GetLockAction());
        return true;
      }
      return false;
    }
    case tLocks: {
      Ref<ILocksHelper> locks = Target<ILocksHelper>(c);
      switch (number) {
        case 1:
          SetObject(c, locks->CreateLockSchema());
          return true;
        case 2:
          SetObject(c, locks->CreateLock(c.GetArgString(0), c.GetArgInteger(1)));
          return true;
        case 3:
          SetObject(c, locks->CreateActionInfo(c.GetArgInteger(0), c.GetArgInteger(1),
                                               c.GetArgString(2)));
          return true;
        case 4:
          SetObject(c, locks->CreateFieldInfo(c.GetArgString(0), c.GetArgInteger(1)));
          return true;
        default:
          return false;
      }
    }
    default:
      return false;
  }
}
