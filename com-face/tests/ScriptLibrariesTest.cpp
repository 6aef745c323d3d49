// The script libraries besides CoreBase as the script runtime drives them: each is made by its
// class identifier from the server's own registration, declares its types and members in their
// order, and answers calls by type id and number through a call context, on the system's own
// objects (locks, document contexts) or small stand-ins of views and workflow schemes.
#include <gtest/gtest.h>

#include "com-face/EncodingImpl.h"
#include "com-face/ImportImpl.h"
#include "com-face/LayersDataFlowImpl.h"
#include "com-face/LayersMan.h"
#include "com-face/LocksImpl.h"
#include "com-face/MainImpl.h"
#include "com-face/OpsImpl.h"
#include "com-face/StatesImpl.h"
#include "com-face/VersionsImpl.h"
#include "com-face/ViewsImpl.h"
#include "layer-runtime/versions/VersionLocker.h"
#include "layer-runtime/versions/VersionsHelper.h"
#include "platform/core/Collections.h"
#include "platform/core/GlobalVars.h"
#include "platform/events/ViewInterfaces.h"
#include "workflow/EntityBasedLockSchema.h"
#include "workflow/StdDocContext.h"

namespace {

// Registration comes first, since the object is created by class identifier and needs its class
// registered. Several tests come through here in one process, so registering has to bear
// repetition. The check is the non-fatal kind because a gtest ASSERT cannot be used in a function
// that returns a value; a caller that must stop on a null library asserts that itself.
Ref<IABLLibrary> Library(const TGUID& classID) {
  Ulayersman::RegisterComServer();
  Ref<IABLLibrary> library = Supports<IABLLibrary>(Ucomobj::CreateComObject(classID));
  EXPECT_TRUE(library);
  return library;
}

// What one call left behind. The return code and Handled are separate answers: a member that was
// carried out gives S_OK with Handled -1, while an unknown number gives S_OK with Handled 0.
struct TOutcome {
  HRESULT Code = 0;
  int16_t Handled = 0;
  std::string Error;
  Variant Result;
};

// Makes one call the way the runtime does. A non-null value turns it into an assignment through
// AssignMember; otherwise CallMember runs. The helper takes type id before member number, but the
// library methods take the number first, so mind the order when editing. The assigned value
// travels in the context and is not counted among the arguments.
TOutcome Call(const Ref<IABLLibrary>& library, uint16_t typeId, int32_t number,
              Ref<IInterface> target, std::vector<Variant> args = {},
              const Variant* value = nullptr) {
  // Taken before the arguments are moved into the context on the next statement; after the move
  // the vector's size could no longer be relied on.
  const uint16_t count = static_cast<uint16_t>(args.size());
  // Held in a variable of its own class because the result is read back from it once the library
  // has returned; the library itself sees only the call context interface.
  Ref<TScriptCallContext> context =
      MakeRef<TScriptCallContext>(target, std::move(args), value ? *value : Variant());
  TOutcome out;
  // Drops error information left by an earlier call. Without this, a call that succeeds could be
  // reported with the text of the failure before it.
  Ucomerr::ClearErrorInfo();
  out.Code =
      value
          ? library->AssignMember(Ref<IABLCallContext>(context), number, typeId, count, out.Handled)
          : library->CallMember(Ref<IABLCallContext>(context), number, typeId, count, out.Handled);
  // Taking the description is conditional, so Error stays empty when the call left no error
  // information. Tests can then compare Error directly without first looking at the code.
  if (auto info = Ucomerr::TakeErrorInfo()) out.Error = info->Description;
  out.Result = context->Result();
  return out;
}

//! The result of a call that must succeed and be handled.
Variant Ok(const Ref<IABLLibrary>& library, uint16_t typeId, int32_t number, Ref<IInterface> target,
           std::vector<Variant> args = {}) {
  // Both checks below are non-fatal, so the result is returned even after a failed call. Callers
  // that chain AsInterface() or AsString() onto it get whatever the context held, and the message
  // gives type, number and error text to find the first cause.
  TOutcome out = Call(library, typeId, number, std::move(target), std::move(args));
  EXPECT_EQ(out.Code, Ucomerr::S_OK) << typeId << "." << number << ": " << out.Error;
  EXPECT_EQ(out.Handled, -1) << typeId << "." << number;
  return out.Result;
}

// Prints a type reference in the form used by the expected tables. A reference above 0xFFFF
// carries a library id in its high 16 bits and a type id in the low 16: 1310722021 is 20000 *
// 65536 + 2021 and prints as "20000:2021". Smaller values, and the -1 of types without a parent,
// print as they are.
std::string Ref_(int32_t ref) {
  if (ref > 0xFFFF)
    return std::to_string(static_cast<uint32_t>(ref) >> 16) + ":" +
           std::to_string(static_cast<uint32_t>(ref) & 0xFFFF);
  return std::to_string(ref);
}

//! "type <id> <name> <parent>" and "<number> <name> -> <result> <access> <counts> (<params>)",
//! in declaration order; properties as "<number> <name> : <type> <access>".
std::vector<std::string> Render(const TScriptDeclarations& declarations) {
  // One flat list holds types and members together, so a single vector comparison covers names,
  // numbers, references and order. A member belongs to the nearest "type" line above it.
  std::vector<std::string> lines;
  for (const TScriptType& type : declarations.Types) {
    // A type with an empty name leaves two blanks side by side, which is why the expected root
    // lines read "type 0  -1".
    lines.push_back("type " + std::to_string(type.Id) + " " + type.Name + " " +
                    Ref_(type.ParentRef));
    for (const TScriptMember& m : type.Members) {
      // Properties have no counts or parameters to show, so they get the shorter form with a colon
      // and skip the method branch.
      if (!m.IsMethod) {
        lines.push_back(std::to_string(m.Number) + " " + m.Name + " : " + Ref_(m.TypeRef) + " " +
                        std::to_string(m.Access));
        continue;
      }
      // Counts is printed as one raw number. In the tables below its low byte matches the number
      // of parameters listed and its high byte those without square brackets: 515 is 2 * 256 + 3,
      // two required out of three. "Элемент" of the composite view is the exception, with 257 and
      // no parameters listed.
      std::string line = std::to_string(m.Number) + " " + m.Name + " -> " + Ref_(m.TypeRef) + " " +
                         std::to_string(m.Access) + " " + std::to_string(m.Counts) + " (";
      // The separator goes before each parameter but the first. Square brackets in the expected
      // lines are part of the declared parameter name; nothing here adds them.
      for (size_t i = 0; i < m.Params.size(); ++i)
        line += (i ? ", " : "") + m.Params[i].first + ":" + Ref_(m.Params[i].second);
      lines.push_back(line + ")");
    }
  }
  return lines;
}

// One library's expected declarations. Lines must match the output of Render character for
// character, and Constants may be left out for a library that declares none.
struct TDeclared {
  const char* Name;
  TGUID ClassID;
  uint16_t Id;
  std::vector<std::string> Lines;
  //! "<name>=<value> <kind>" in declaration order.
  std::vector<std::string> Constants = {};
};

TEST(ScriptLibrariesTest, EachLibraryAnswersItsIdAndDeclaresItsTypesInOrder) {
  // Rows follow declaration order, which is not always number order: "Слойница" declares 1, 2, 6,
  // 5, 3, 4, and "Ops" declares type 1050 ahead of 1010. Sorting a row would break the comparison.
  // "Views" has no "type 0" line because it declares no root.
  const TDeclared libraries[] = {
      {"Versions",
       TVersionsImpl::CLSID,
       20001,
       {"type 0  -1",
        "1 Версионность -> 1060 -1 0 ()",
        "2 БлокировщикВерсий -> 1070 -1 0 ()",
        "type 1010 ТипСборки 20000:3010",
        "1 Код : 1 0",
        "2 Наименование : 3 0",
        "type 1020 Сборка 20000:3010",
        "1 Код : 1 -1",
        "2 ТипСборки : 1010 0",
        "3 Номер : 1 0",
        "4 Примечание : 3 0",
        "5 Версии : 20000:2021 -1",
        "6 СобственныеВерсии : 20000:2021 -1",
        "7 ПодчиненныеСборки : 20000:2021 -1",
        "8 Контекст : 3 -1",
        "type 1030 Версия 20000:3010",
        "1 ИмяОбъекта : 3 0",
        "2 Номер : 1 0",
        "3 Наименование : 3 0",
        "4 ЭтоТекущаяВерсия : 1 0",
        "5 СборкаДляИсточников : 1020 0",
        "6 Контекст : 5 0",
        "type 1040 ВерсияВСборке 20000:3010",
        "1 Сборка : 1020 0",
        "2 Версия : 1030 0",
        "3 Некопируемая : 1 0",
        "type 1050 ПодчиненнаяСборка 20000:3010",
        "1 ГлавнаяСборка : 1020 0",
        "2 ПодчиненнаяСборка : 1020 0",
        "type 1060 Версии -1",
        "1 ПолучитьВерсиюИзСборки -> 1 -1 514 (ИмяОбъекта:3, ИДСборки:1)",
        "2 ПолучитьСписокВерсий -> 20000:2020 -1 257 (ИмяОбъекта:3)",
        "3 ПолучитьТекущуюВерсию -> 1 -1 257 (ИмяОбъекта:3)",
        "4 ПолучитьОписаниеВерсии -> 1030 -1 514 (ИмяОбъекта:3, НомерВерсии:1)",
        "5 НайтиВерсииОбъектаПоПодчиненнойВерсии -> 20000:2021 -1 771 (ИмяОбъекта:3, "
        "ИмяПодчиненногоОбъекта:3, НомерВерсииПодчиненногоОбъекта:1)",
        "6 ПолучитьОписаниеСборки -> 1020 -1 257 (НомерСборки:1)",
        "7 КопироватьВерсиюСНовымНомером -> 1030 -1 515 (ИмяОбъекта:3, НомерВерсии:1, "
        "[ИмяНовойВерсии]:3)",
        "8 КопироватьСборкуСНовымНомером -> 1020 -1 259 (НомерСборки:1, [Примечание]:3, "
        "[ОпцииКопирования]:1)",
        "9 ЗаменитьВерсиюВСборке -> 1030 -1 515 (НомерСборки:1, ИмяОбъекта:3, "
        "[НомерНовойВерсии]:1)",
        "10 ПолучитьВсеСборки -> 20000:2021 -1 0 ()",
        "11 НайтиСборкиПоПодчиненной -> 20000:2021 -1 260 (НомерПодчиненнойСборки:1, "
        "[КонтекстныеПараметры]:3, [ТипСборок]:1, [РекурсивныйПоиск]:1)",
        "12 НайтиПодчиненнуюСборкуПоТипу -> 1020 -1 515 (НомерЗаглавнойСборки:1, "
        "ТипПодчиненнойСборки:1, [РекурсивныйПоиск]:1)",
        "type 1070 БлокировкиВерсий -1",
        "1 ВерсияЗаблокированна -> 1 -1 514 (Алиас:3, Версия:1)",
        "2 ПолучитьСписокЗаблокированныхВерсий -> 3 -1 257 (Алиас:3)",
        "3 УстановитьБлокировкуВерсииСлоя -> 0 -1 771 (Алиас:3, Версия:1, Блокировать:1)"},
       {"опцКопироватьПодчиненныеСборки=1 1", "опцКопироватьВерсии=2 1"}},
      {"Views",
       TViewsImpl::CLSID,
       20002,
       {"type 1010 Представление -1", "1 Имя -> 3 0 0 ()", "2 Обновить -> 0 -1 0 ()",
        "3 Компонент -> 5 -1 0 ()", "type 1020 СоставноеПредставление 1010",
        "1 Элемент -> 1010 -1 257 ()", "2 ДобавитьЭлемент -> 0 -1 257 (Элемент:1010)",
        "3 УдалитьЭлемент -> 0 -1 257 (Элемент:1010)"}},
      {"Ops",
       TOpsImpl::CLSID,
       39999,
       {"type 0  -1",
        "1 Операционность -> 1040 -1 0 ()",
        "type 1050 СписокСущностей 20000:2021",
        "1 ФильтрСущностей -> 20000:2021 -1 257 (Фильтр:3)",
        "2 НайтиСущность -> 20000:3010 -1 514 (СписокПолей:3, Значения:0)",
        "type 1010 ТипОперации 20000:3010",
        "1 Код : 1 0",
        "2 Наименование : 3 0",
        "3 Обработчик : 3 0",
        "4 Инкрементность : 1 0",
        "5 Информационность : 1 0",
        "type 1020 ПривязкаКСлоям 20000:3010",
        "1 Код : 1 -1",
        "2 ТипОперации : 1 0",
        "3 АлиасСлоя : 3 0",
        "4 АлиасХранилища : 3 0",
        "5 Параметры : 20000:2021 -1",
        "type 1030 ПараметрыОперации 20000:3010",
        "1 Имя : 3 0",
        "2 Значение : 3 0",
        "3 Привязка : 1020 -1",
        "4 ТипОперации : 1 -1",
        "5 АлиасСлоя : 3 -1",
        "type 1040 Операции -1",
        "1 СписокТиповОпераций -> 1050 -1 0 ()",
        "2 СписокПривязокКСлою -> 1050 -1 0 ()",
        "3 СписокПараметровОпераций -> 1050 -1 0 ()"}},
      {"Locks",
       TLocksImpl::CLSID,
       20003,
       {"type 0  -1",
        "1 СистемаБлокировок -> 1064 -1 0 ()",
        "type 1060 СхемаБлокировок -1",
        "1 ПолучитьКоличествоБлокировок -> 1 -1 0 ()",
        "2 ПолучитьБлокировку -> 5 -1 257 (Индекс:1)",
        "3 ДобавитьБлокировку -> 0 -1 257 (Блокировка:1061)",
        "4 УдалитьБлокировку -> 0 -1 257 (Блокировка:1061)",
        "type 1061 ДанныеБлокировки -1",
        "1 ПолучитьКоличествоПолей -> 1 -1 0 ()",
        "2 ПолучитьПоле -> 5 -1 257 (Индекс:1)",
        "3 ПолучитьКоличествоДействий -> 1 -1 0 ()",
        "4 ПолучитьДействие -> 5 -1 257 (Индекс:1)",
        "6 ЗадатьЗначениеАтрибута -> 0 -1 514 (ИмяАтрибута:3, Значение:3)",
        "7 ПолучитьЗначениеАтрибута -> 3 -1 257 (ИмяАтрибута:3)",
        "8 ПолучитьПолеПоИмени -> 1063 -1 257 (ИмяПоля:3)",
        "9 ПолучитьДействиеПоПути -> 20000:2021 -1 257 (Путь:3)",
        "10 ДобавитьДействие -> 0 -1 257 (Действие:1062)",
        "11 ДобавитьПоле -> 0 -1 257 (Поле:1063)",
        "12 УдалитьДействие -> 0 -1 257 (Действие:1062)",
        "13 УдалитьПоле -> 0 -1 257 (Поле:1063)",
        "type 1062 ИнформацияОДействии -1",
        "1 ПолучитьКодДействия -> 1 -1 0 ()",
        "2 ПолучитьТипБлокировки -> 1 -1 0 ()",
        "3 ПолучитьПуть -> 3 -1 0 ()",
        "type 1063 ИнформацияОПоле -1",
        "1 ПолучитьИмяПоля -> 3 -1 0 ()",
        "2 ПолучитьТипБлокировки -> 1 -1 0 ()",
        "type 1064 Блокировки -1",
        "1 СоздатьСхемуБлокировок -> 1060 -1 0 ()",
        "2 СоздатьБлокировку -> 1061 -1 514 (ИмяБлокировки:3, Порядок:1)",
        "3 СоздатьИнформациюОДействии -> 1062 -1 771 (Действие:1, ТипБлокировки:1, Путь:3)",
        "4 СоздатьИнормациюОПоле -> 1063 -1 514 (ИмяПоля:3, ТипБлокировки:1)"}},
      {"States",
       TStatesImpl::CLSID,
       20004,
       {"type 0  -1",
        "1 СоздатьАдаптерДокумента -> 2010 -1 514 (Слой:4, Схема:4)",
        "type 2010 Документ -1",
        "1 ПолучитьСостояние -> 1 -1 0 ()",
        "2 ЗадатьСостояние -> 0 -1 257 (Состояние:1)",
        "3 ПолучитьИмяКлассаДокумента -> 3 -1 0 ()",
        "type 2020 ОшибкаОбработкиДокумента -1",
        "1 ПолучитьТекст -> 3 -1 0 ()",
        "2 ПолучитьФлагИгнорирования -> 1 -1 0 ()",
        "3 ЗадатьФлагИгнорирования -> 0 -1 257 (Значение:1)",
        "4 ПолучитьУровеньОшибки -> 1 -1 0 ()",
        "type 2030 КонтекстДокумента -1",
        "1 ПолучитьДокумент -> 2010 -1 0 ()",
        "2 ПолучитьСписокОшибок -> 5 -1 0 ()",
        "3 ДобавитьОшибку -> 0 -1 771 (Текст:3, Игнорировать:1, Уровень:1)",
        "4 НетОшибок -> 1 -1 0 ()",
        "type 2040 СхемаСостояний -1",
        "1 Имя -> 3 -1 0 ()",
        "2 Состояния -> 20000:2021 -1 0 ()",
        "3 Действия -> 20000:2021 -1 0 ()",
        "4 Переходы -> 20000:2021 -1 0 ()",
        "type 2050 СостояниеДокумента -1",
        "1 Имя -> 3 -1 0 ()",
        "2 Код -> 1 -1 0 ()",
        "type 2060 ДействиеНаПереходСостояния -1",
        "1 Имя -> 3 -1 0 ()",
        "2 Переходы -> 20000:2021 -1 0 ()",
        "3 ДоступныеПереходы -> 20000:2021 -1 0 ()",
        "4 Выполнить -> 0 -1 257 (Документы:20000:2021)",
        "type 2070 ПереходСостояния -1",
        "1 Имя -> 3 -1 0 ()",
        "2 НачальноеСостояние -> 2050 -1 0 ()",
        "3 КонечноеСостояние -> 2050 -1 0 ()",
        "4 ПереходДоступен -> 1 -1 0 ()"}},
      {"LayersDataFlow",
       TLayersTransactionsManagerImpl::CLSID,
       20010,
       {"type 0  -1", "1 ПолучитьСлойницу -> 1101 -1 0 ()", "type 1101 Слойница -1",
        "1 НачатьИзменения -> 1 -1 1 ([АлиасПодключения]:3)",
        "2 ЗавершитьИзменения -> 1 -1 1 ([АлиасПодключения]:3)",
        "6 ОтменитьИзменения -> 1 -1 1 ([АлиасПодключения]:3)",
        "5 ЕстьОшибкиВТранзакции -> 1 0 1 ([АлиасПодключения]:3)",
        "3 ОработатьЗапрос -> 1 -1 258 (ТекстЗапроса:3, [АлиасПодключения]:3)",
        "4 СоздатьТаблицу -> 5 -1 1 ([АлиасПодключения]:3)"}},
      {"Import",
       TImportImpl::CLSID,
       20011,
       {"type 0  -1",
        "1 Импорт -> 1211 -1 0 ()",
        "type 1210 ДенормализованнаяСущность 3010",
        "1 ДобавитьСущность -> 0 -1 514 (ИмяДетализации:3, Слой:4)",
        "type 1211 Импорт -1",
        "1 СоздатьДенормализованнуюСущность -> 1210 -1 0 ()",
        "2 СхемыИмпорта -> 20000:2021 -1 0 ()",
        "3 СхемаПоИмени -> 1212 -1 257 (ИмяСхемы:3)",
        "4 СоответствияДокументов -> 20000:2021 -1 0 ()",
        "5 СоответствиеПоИмени -> 1215 -1 257 (ИмяСоответствия:3)",
        "type 1212 СхемаИмпорта 3010",
        "1 ИД : 1 -1",
        "2 Имя : 3 -1",
        "3 Соответствия : 20000:2021 -1",
        "4 СоответствияВСхеме : 20000:2021 -1",
        "type 1213 СоответствиеВСхеме 3010",
        "1 ИД : 1 -1",
        "2 ИДСоответствия : 1 -1",
        "3 ИмяСоответствия : 3 -1",
        "4 МожноОбновлять : 1 -1",
        "5 МожноВставлять : 1 -1",
        "6 Порядок : 1 -1",
        "7 Соответствие : 1215 -1",
        "type 1214 Соответствие 3010",
        "1 ИД : 1 -1",
        "2 МожноОбновлять : 1 -1",
        "3 МожноВставлять : 1 -1",
        "4 ФильтрИсточника : 3 -1",
        "6 СоответствияПолей : 20000:2021 -1",
        "7 ПодчиненныеСоответствия : 20000:2021 -1",
        "8 ПодлюченияОбработчиков : 20000:2021 -1",
        "9 ЗаглавноеСоответствие : 1214 -1",
        "type 1215 СоответствиеДокументов 1214",
        "10 Имя : 3 -1",
        "20 АлиасПриемника : 3 -1",
        "30 АлиасИсточника : 3 -1",
        "type 1216 СоответствиеОбластейДокументов 1214",
        "10 ИДЗаголовка : 1 -1",
        "20 ПутьВПриемнике : 3 -1",
        "30 ПутьВИсточнике : 3 -1",
        "40 ЗаменительИсточника : 3 -1",
        "50 ФильтрИсточника : 3 -1",
        "type 1217 СоответствиеПолей 3010",
        "1 ИД : 1 -1",
        "2 ИДСоответствия : 1 -1",
        "3 ПолеПриемника : 3 -1",
        "4 Значение : 3 -1",
        "5 Ключ : 1 -1"}},
      {"Encoding",
       TEncodingImpl::CLSID,
       20015,
       {"type 0  -1", "1 Кодировщик -> 1110 -1 0 ()", "type 1110 Кодировщик -1",
        "1 КодироватьПоток -> 0 -1 514 (Источник:4, Приемник:4)",
        "2 ДекодироватьПоток -> 0 -1 514 (Источник:4, Приемник:4)",
        "3 КодироватьСтроку -> 3 -1 257 (Источник:3)",
        "4 ДекодироватьСтроку -> 3 -1 257 (Источник:3)"}},
  };
  for (const TDeclared& expected : libraries) {
    // Adds the library's name to failures raised inside the loop body, whose line numbers are the
    // same for all rows.
    SCOPED_TRACE(expected.Name);
    Ref<IABLLibrary> library = Library(expected.ClassID);
    // Fatal, because the next statement dereferences the library. It ends the whole test, so the
    // rows after a library that cannot be created are not checked.
    ASSERT_TRUE(library);
    uint16_t id = 0;
    ASSERT_EQ(library->GetLibraryId(id), Ucomerr::S_OK);
    EXPECT_EQ(id, expected.Id);
    // One recorder serves as both the constants builder and the type builder. It is new for each
    // library; a shared one would carry the declarations of one row into the next.
    Ref<TDeclarationRecorder> recorder = MakeRef<TDeclarationRecorder>();
    ASSERT_EQ(library->DeclareConstants(Ref<IABLConstantsBuilder>(recorder)), Ucomerr::S_OK);
    ASSERT_EQ(library->DeclareTypes(Ref<IABLTypeBuilder>(recorder)), Ucomerr::S_OK);
    std::vector<std::string> constants;
    // Rendered as name, value and kind, so the second option of "Versions" reads
    // "опцКопироватьВерсии=2 1".
    for (const TScriptConstant& constant : recorder->Declarations().Constants)
      constants.push_back(constant.Name + "=" + constant.Value.AsString() + " " +
                          std::to_string(constant.Kind));
    // For a library without constants this compares with an empty vector, so a constant added to
    // it later fails here until its row is extended.
    EXPECT_EQ(constants, expected.Constants);
    EXPECT_EQ(Render(recorder->Declarations()), expected.Lines);
    // Any number the library does not declare answers "not handled", at the root too.
    TOutcome root = Call(library, 0, 77, nullptr);
    // An unknown number is no error: the code is still S_OK and only Handled tells the runtime
    // that nothing was done. The null target does not turn it into a missing-object error either.
    EXPECT_EQ(root.Code, Ucomerr::S_OK);
    EXPECT_EQ(root.Handled, 0);
  }
}

// ---- Members that wait for parts of the system not built ----------------------------------------

//! An object that answers every interface a waiting member's handler asks of its target.
class TAnyTarget : public TBaseObject, public virtual IView, public virtual IViewControl {
 public:
  std::string GetName() override { return "элемент"; }
  void SetName(const std::string&) override {}
  void Refresh() override {}
  // The null control is what makes "Компонент" answer Null in the test below, even though this
  // object does support the control interface.
  QWidget* GetControl() override { return nullptr; }
};

// Three outcomes are told apart here: a member that answers Null, members of "Import" that may
// fail but not as unimplemented, and an operation list that fails naming the entity manager it
// needs. The last two are read from the error code and the error text.
TEST(ScriptLibrariesTest, MembersWaitingForUnbuiltPartsRaiseNamingLibraryMemberAndWhatIsMissing) {
  // The object is created in a temporary reference that ends with this statement; from then on
  // target is what keeps it alive.
  const Ref<IInterface> target(static_cast<IView*>(MakeRef<TAnyTarget>().get()));
  // The import-scheme members answer from the records of their system layers: no member of
  // "Import" waits any longer (below).
  const std::string import = " определения схем импорта обмена данными в системе ещё не построено";
  // "Компонент" of a view whose control has gone answers Null.
  EXPECT_TRUE(Ok(Library(TViewsImpl::CLSID), 1010, 3, target).IsNull());
  // The import service's definition lists and the document adapter of a layer record.
  Ref<IABLLibrary> importLib = Library(TImportImpl::CLSID);
  // Root members take no target. Number 1 of type 0 hands out the import object, and that object
  // is then the target for the members of type 1211.
  Ref<IInterface> helper = Ok(importLib, 0, 1, nullptr).AsInterface();
  // Numbers 2 to 5 get the same single argument, though 2 and 4 declare no parameters. That is
  // enough here, because the checks only rule out E_NOTIMPL and one particular message; other
  // results, success included, pass.
  for (int number = 2; number <= 5; ++number) {
    TOutcome out = Call(importLib, 1211, number, helper, {Variant("x")});
    EXPECT_NE(out.Code, Ucomerr::E_NOTIMPL) << out.Error;
    // Compares the ending only, so the check does not depend on how the message begins.
    EXPECT_FALSE(out.Error.ends_with(import)) << out.Error;
  }
  // The members of the definitions ask their target for its record interface.
  for (auto [typeId, number] : {std::pair<uint16_t, int32_t>{1212, 2},
                                {1213, 7},
                                {1214, 9},
                                {1215, 20},
                                {1215, 1},
                                {1216, 50},
                                {1216, 4},
                                {1217, 5}}) {
    // These numbers are all declared, some of them by a parent: 1215.1 and 1216.4 come from type
    // 1214. The target offers only view interfaces, so each call has to fail, and the two code
    // checks together require a real error that is not E_NOTIMPL.
    TOutcome out = Call(importLib, typeId, number, target);
    EXPECT_NE(out.Code, Ucomerr::S_OK) << typeId << " " << number;
    EXPECT_NE(out.Code, Ucomerr::E_NOTIMPL) << typeId << " " << number;
    EXPECT_FALSE(out.Error.ends_with(import)) << out.Error;
  }
  // Without the customized entity manager (no layers manager runs here) the operation lists
  // name it.
  Ref<IABLLibrary> opsLib = Library(TOpsImpl::CLSID);
  // The operations object itself can be had without the entity manager; the lack shows only when
  // one of its lists is asked for, as the next call does.
  Ref<IInterface> opsHelper = Ok(opsLib, 0, 1, nullptr).AsInterface();
  // Number 2 is the list of layer bindings, and the message names both the manager and the entity
  // whose list was wanted.
  EXPECT_EQ(Call(opsLib, 1040, 2, opsHelper).Error,
            "Менеджер сущностей \"LayersEntityManagerCustomized\" не зарегистрирован: список "
            "\"Платформа.Поправки.Операции.ПривязкаКСлоям\" недоступен");
  // Numbers no type declares stay "not handled".
  EXPECT_EQ(Call(importLib, 1214, 5, target).Handled, 0);
  // Type 1215 declares 10, 20 and 30 and inherits from 1214, which ends at 9. Number 40 belongs to
  // 1216, which shares that parent, so it must not be found through 1215. In the line above, 5 is
  // the gap between 4 and 6 in type 1214.
  EXPECT_EQ(Call(importLib, 1215, 40, target).Handled, 0);
}

// ---- Versions
// -----------------------------------------------------------------------------------

//! A versions service that records the arguments it is called with.
class TRecordingVersions : public TBaseObject, public virtual IVersionsHelper {
 public:
  // Texts of the recorded calls in the order they came. The test empties it before each case, so
  // one case is compared with exactly one call.
  std::vector<std::string> Calls;
  // The fixed 4 lets the test see that the service's return value reaches the script as the
  // result.
  int GetLayerVersionInAssembly(const std::string& alias, int code) override {
    Record("ВерсияИзСборки " + alias + " " + std::to_string(code));
    return 4;
  }
  // Methods whose arguments no test looks at record nothing and clear their output, so a caller
  // never reads an object left over in the reference it passed.
  void GetLayerVersions(const std::string&, Ref<IList>& list) override { list = nullptr; }
  int GetCurrentVersion(const std::string&) override { return 0; }
  void GetVersion(const std::string&, int, Ref<IVersionDef>& version) override {
    version = nullptr;
  }
  void FindVersionsBySubordinateVersion(const std::string&, const std::string&, int,
                                        Ref<IList>& list) override {
    list = nullptr;
  }
  void GetAssembly(int, Ref<IAssemblyDef>& assembly) override { assembly = nullptr; }
  // The brackets round the name make an empty string visible: a call without a new name is
  // recorded with "[]" at the end.
  void CopyVersion(const std::string& alias, int number, const std::string& name,
                   Ref<IVersionDef>& version) override {
    Record("КопияВерсии " + alias + " " + std::to_string(number) + " [" + name + "]");
    version = nullptr;
  }
  // Options arrive as one byte. std::to_string takes it as an integer, so it is recorded as a
  // number and not as a character.
  void CopyAssembly(int code, const std::string& note, uint8_t options,
                    Ref<IAssemblyDef>& assembly) override {
    Record("КопияСборки " + std::to_string(code) + " [" + note + "] " + std::to_string(options));
    assembly = nullptr;
  }
  void ReplaceVersionInAssembly(int code, const std::string& alias, int number,
                                Ref<IInterface>& result) override {
    Record("Замена " + std::to_string(code) + " " + alias + " " + std::to_string(number));
    result = nullptr;
  }
  void GetAssemblies(Ref<IList>& list) override { list = nullptr; }
  bool IsVersionInAssembly(int, const std::string&, int) override { return false; }
  // Hands back an empty list instead of null, and writes the recursion flag as words so that a
  // wrong default shows plainly in the failure text.
  void FindMainAssemblies(int code, const std::string& keys, int type, bool recursive,
                          Ref<IList>& list) override {
    Record("Главные " + std::to_string(code) + " [" + keys + "] " + std::to_string(type) + " " +
           (recursive ? "рекурсивно" : "один уровень"));
    list = MakeRef<TArrayList>();
  }
  void FindSubordinateAssemblyByType(int code, int type, bool recursive,
                                     Ref<IAssemblyDef>& assembly) override {
    Record("Подчиненная " + std::to_string(code) + " " + std::to_string(type) + " " +
           (recursive ? "рекурсивно" : "один уровень"));
    assembly = nullptr;
  }

 private:
  void Record(std::string call) { Calls.push_back(std::move(call)); }
};

//! A version locker of fixed answers that records what it is asked to set.
class TRecordingLocker : public TBaseObject, public virtual IVersionLocker {
 public:
  // Only SetLock writes here; the two queries answer from constants and leave no trace.
  std::vector<std::string> Calls;
  // Just one pair counts as locked, so a swapped or dropped argument changes the answer.
  bool IsLocked(const std::string& alias, int number) override {
    return alias == "Слой" && number == 3;
  }
  // The text is fixed as well and does not change after SetLock.
  void GetLockedVersions(const std::string& alias, std::string& text) override {
    text = alias == "Слой" ? "3,5" : "";
  }
  // The flag is recorded as a word, after the library has turned the script's number into a bool.
  void SetLock(const std::string& alias, int number, bool lock) override {
    Calls.push_back(alias + " " + std::to_string(number) + (lock ? " да" : " нет"));
  }
};

TEST(ScriptLibrariesTest, VersionsPassTheDeclaredDefaultsForMissingTrailingArguments) {
  Ref<IABLLibrary> library = Library(TVersionsImpl::CLSID);
  Ref<TRecordingVersions> service = MakeRef<TRecordingVersions>();
  // The library sees the plain interface, while service stays at hand so that the test can read
  // the recorded calls.
  const Ref<IInterface> target(static_cast<IVersionsHelper*>(service.get()));
  // Member number, the arguments the script gives, and the one service call expected from them.
  // Defaults seen in the rows: an empty name, note or key text, options 0, replacement number -1,
  // assembly type 0, and recursion switched on. The options rows show that only the bits of the
  // two declared constants get through: 7 becomes 3, 4 becomes 0, and 2 stays 2.
  struct {
    int32_t number;
    std::vector<Variant> args;
    std::string call;
  } const cases[] = {
      {1, {Variant("Слой"), Variant(2005)}, "ВерсияИзСборки Слой 2005"},
      {7, {Variant("Слой"), Variant(3)}, "КопияВерсии Слой 3 []"},
      {7, {Variant("Слой"), Variant(3), Variant("Новая")}, "КопияВерсии Слой 3 [Новая]"},
      {8, {Variant(2005)}, "КопияСборки 2005 [] 0"},
      {8, {Variant(2005), Variant("Прим"), Variant(3)}, "КопияСборки 2005 [Прим] 3"},
      {8, {Variant(2005), Variant("Прим"), Variant(4)}, "КопияСборки 2005 [Прим] 0"},
      {8, {Variant(2005), Variant(""), Variant(7)}, "КопияСборки 2005 [] 3"},
      {8, {Variant(2005), Variant(""), Variant(2)}, "КопияСборки 2005 [] 2"},
      {9, {Variant(2005), Variant("Слой")}, "Замена 2005 Слой -1"},
      {9, {Variant(2005), Variant("Слой"), Variant(8)}, "Замена 2005 Слой 8"},
      {11, {Variant(2005)}, "Главные 2005 [] 0 рекурсивно"},
      {11,
       {Variant(2005), Variant("Год"), Variant(3), Variant(0)},
       "Главные 2005 [Год] 3 один уровень"},
      {12, {Variant(2005), Variant(4)}, "Подчиненная 2005 4 рекурсивно"},
      {12, {Variant(2005), Variant(4), Variant(0)}, "Подчиненная 2005 4 один уровень"},
  };
  for (const auto& c : cases) {
    // Without this the vector would grow from case to case and the comparison with a single text
    // would fail from the second row on.
    service->Calls.clear();
    Ok(library, 1060, c.number, target, c.args);
    EXPECT_EQ(service->Calls, std::vector<std::string>{c.call}) << c.number;
  }
  EXPECT_EQ(Ok(library, 1060, 1, target, {Variant("Слой"), Variant(1)}), Variant(4));

  Ref<TRecordingLocker> locker = MakeRef<TRecordingLocker>();
  const Ref<IInterface> lockerTarget(static_cast<IVersionLocker*>(locker.get()));
  // The locker's bool comes back as the number 1 or 0, not as a Boolean variant.
  EXPECT_EQ(Ok(library, 1070, 1, lockerTarget, {Variant("Слой"), Variant(3)}), Variant(1));
  EXPECT_EQ(Ok(library, 1070, 1, lockerTarget, {Variant("Слой"), Variant(4)}), Variant(0));
  EXPECT_EQ(Ok(library, 1070, 2, lockerTarget, {Variant("Слой")}), Variant("3,5"));
  EXPECT_EQ(Ok(library, 1070, 2, lockerTarget, {Variant("Другой")}), Variant(""));
  // The flag 2 is recorded as a yes, so the library tests for non-zero and not for the value 1.
  Ok(library, 1070, 3, lockerTarget, {Variant("Слой"), Variant(7), Variant(2)});
  Ok(library, 1070, 3, lockerTarget, {Variant("Слой"), Variant(5), Variant(0)});
  EXPECT_EQ(locker->Calls, (std::vector<std::string>{"Слой 7 да", "Слой 5 нет"}));
}

TEST(ScriptLibrariesTest, VersionsWithoutTheRunningSystemAnswerEmptyObjectsAndNameWhatIsMissing) {
  Ref<IABLLibrary> library = Library(TVersionsImpl::CLSID);
  Ref<IVersionLocker> registered;
  // Guards the precondition of the whole test. With a locker registered, the root function would
  // return a working object and the checks for an empty one would mean nothing.
  ASSERT_FALSE(Uglobalvars::ObjectFactory()->GetNamedObject("VersionLocker", registered))
      << "no layers manager runs in this program";
  // No locker: an empty object, whose members raise the missing-object error.
  const Variant none = Ok(library, 0, 2, nullptr);
  // Two separate facts: the variant is of the interface kind, and the reference inside it is null.
  // A Null variant would fail the first check.
  EXPECT_TRUE(none.IsInterface());
  EXPECT_FALSE(none.AsInterface());
  // The null object goes back in as the target, as a script would do by calling a member on it.
  // The message is expected to end with the declared names of type 1070 and its member 1.
  TOutcome call = Call(library, 1070, 1, none.AsInterface(), {Variant("Слой"), Variant(1)});
  EXPECT_NE(call.Code, Ucomerr::S_OK);
  EXPECT_EQ(call.Error,
            "АБЛ: попытка вызвать метод у несуществующего объекта "
            "[БлокировкиВерсий.ВерсияЗаблокированна]");
  // No entity manager: the versions service cannot be made, and says why.
  call = Call(library, 0, 1, nullptr);
  // The two root members differ: a missing locker gives an empty object and success, while a
  // missing entity manager is an error at once.
  EXPECT_NE(call.Code, Ucomerr::S_OK);
  EXPECT_EQ(call.Error, "Не зарегистрирован менеджер сущностей LayersEntityManager");
  // A member of "Версия" on another object is not handled; the other types require theirs.
  const Ref<IInterface> list(static_cast<IList*>(MakeRef<TArrayList>().get()));
  // Covers all six properties that type 1030 declares. The target is a plain list, and the code
  // must stay S_OK because the type answers "not handled" instead of raising.
  for (int32_t number = 1; number <= 6; ++number) {
    TOutcome soft = Call(library, 1030, number, list);
    EXPECT_EQ(soft.Code, Ucomerr::S_OK) << number;
    EXPECT_EQ(soft.Handled, 0) << number;
  }
  for (uint16_t typeId : {1010, 1020, 1040, 1050, 1060, 1070})
    EXPECT_NE(Call(library, typeId, 1, list).Code, Ucomerr::S_OK) << typeId;
  // Only the declared assignable members are assigned.
  const Variant value(1);
  // Holds read-only properties (1020.1 and 1020.5, declared with access -1), numbers that their
  // type does not declare (1030.7, 1040.4, 1050.3) and methods (1060.1 and 1070.1). The target is
  // again the unsuitable list, yet no error is expected, so the number has to be turned down
  // before the target is asked for its interface.
  for (auto [typeId, number] : std::vector<std::pair<uint16_t, int32_t>>{
           {1020, 1}, {1020, 5}, {1030, 7}, {1040, 4}, {1050, 3}, {1060, 1}, {1070, 1}}) {
    // Passing the address of the value is what sends this through AssignMember; with the same
    // arguments and no value it would be a call.
    TOutcome assigned = Call(library, typeId, number, list, {}, &value);
    EXPECT_EQ(assigned.Code, Ucomerr::S_OK) << typeId << "." << number;
    EXPECT_EQ(assigned.Handled, 0) << typeId << "." << number;
  }
}

// ---- Views
// ---------------------------------------------------------------------------------------

//! A view, optionally composite and wrapping a control.
class TTestView : public TBaseObject, public virtual ICompositeView {
 public:
  explicit TTestView(std::string name) : name_(std::move(name)) {}
  std::string GetName() override { return name_; }
  void SetName(const std::string& name) override { name_ = name; }
  void Refresh() override { ++Refreshed; }
  // Returns the first element whose name matches exactly, or null when there is none, which the
  // script receives as an empty object and not as an error.
  Ref<IView> GetElement(const std::string& name) override {
    for (const Ref<IView>& e : Elements)
      if (e->GetName() == name) return e;
    return nullptr;
  }
  void AddElement(const Ref<IView>& element) override { Elements.push_back(element); }
  // Compares by identity, not by name, and drops every entry for that object. Removing an element
  // that was never added does nothing.
  void RemoveElement(const Ref<IView>& element) override {
    std::erase_if(Elements, [&](const Ref<IView>& e) { return e.get() == element.get(); });
  }
  // Counts the refreshes, so the test can tell one call from none or several.
  int Refreshed = 0;
  std::vector<Ref<IView>> Elements;

 private:
  std::string name_;
};

// Type 1010 is the plain view and 1020 the composite that inherits from it. Both use the numbers 1
// to 3 for different members, so the type id decides what a number means: 1010.1 is the name,
// 1020.1 finds an element.
TEST(ScriptLibrariesTest, ViewsDispatchCompositeMembersAndPassOtherNumbersToTheView) {
  Ref<IABLLibrary> views = Library(TViewsImpl::CLSID);
  Ref<TTestView> form = MakeRef<TTestView>("Форма");
  Ref<TTestView> edit = MakeRef<TTestView>("Поле");
  // The same two objects are reached in two ways: through these interfaces by the library, and
  // through form and edit by the checks on their state.
  const Ref<IInterface> formObject(static_cast<IView*>(form.get()));
  const Ref<IInterface> editObject(static_cast<IView*>(edit.get()));
  EXPECT_EQ(Ok(views, 1010, 1, formObject).AsString(), "Форма");
  // Rename by assignment.
  const Variant name("Главная");
  // The name is declared as a method with access 0, and it can still be assigned. The new value
  // goes in the context, with an empty argument list.
  TOutcome renamed = Call(views, 1010, 1, formObject, {}, &name);
  EXPECT_EQ(renamed.Handled, -1);
  EXPECT_EQ(form->GetName(), "Главная");
  // The composite's own numbers: add, find, remove an element.
  Ok(views, 1020, 2, formObject, {Variant(editObject)});
  EXPECT_EQ(Ok(views, 1020, 1, formObject, {Variant("Поле")}).AsInterface().get(),
            editObject.get());
  // An unknown name is not an error: the call is handled and its result is a null interface.
  EXPECT_TRUE(Ok(views, 1020, 1, formObject, {Variant("Нет")}).AsInterface() == nullptr);
  Ok(views, 1020, 3, formObject, {Variant(editObject)});
  EXPECT_TRUE(form->Elements.empty());
  // Other numbers of the composite go to the view: refresh.
  EXPECT_EQ(Call(views, 1020, 4, formObject).Handled, 0) << "no member of either type";
  // Has to go through type 1010, because 1020.2 adds an element. Only numbers above 3 pass from
  // the composite to the view, and number 4, tried above, is declared by neither.
  Ok(views, 1010, 2, formObject);
  EXPECT_EQ(form->Refreshed, 1);
  // A view that wraps no control has no component.
  EXPECT_TRUE(Ok(views, 1010, 3, formObject).IsNull());
  // A target that is no view, an element that is none, and a missing target.
  Ref<IInterface> list(static_cast<IList*>(MakeRef<TArrayList>().get()));
  EXPECT_EQ(Call(views, 1010, 1, list).Error, "Интерфейс не поддерживается");
  // Here the target is sound and the argument is not; a list cannot serve as an element, and the
  // wording is the same as for a wrong target.
  EXPECT_EQ(Call(views, 1020, 2, formObject, {Variant(list)}).Error, "Интерфейс не поддерживается");
  // Target and argument are both unusable, and the message is about the missing object. The target
  // is therefore examined before the argument is converted.
  EXPECT_EQ(Call(views, 1020, 2, nullptr, {Variant(list)}).Error,
            "АБЛ: попытка вызвать метод у несуществующего объекта "
            "[СоставноеПредставление.ДобавитьЭлемент]");
  EXPECT_EQ(Call(views, 0, 1, nullptr).Handled, 0) << "the library has no root";
}

// ---- Locks
// ---------------------------------------------------------------------------------------

TEST(ScriptLibrariesTest, LocksBuildTheLockModelsOwnObjects) {
  // Everything below hangs on the factory of type 1064: it makes the scheme (1060), locks (1061),
  // action entries (1062) and field entries (1063). Entries are then added to a lock, and locks to
  // the scheme, through the members of those types.
  Ref<IABLLibrary> locks = Library(TLocksImpl::CLSID);
  Ref<IInterface> factory = Ok(locks, 0, 1, nullptr).AsInterface();
  Ref<IInterface> schema = Ok(locks, 1064, 1, factory).AsInterface();
  ASSERT_TRUE(dynamic_cast<TEntityBasedLockSchema*>(schema.get()));
  EXPECT_EQ(Ok(locks, 1060, 1, schema).AsInteger(), 0);
  // The second argument is the order. The two locks get 1 and 5, which decides their places in the
  // scheme.
  Ref<IInterface> low = Ok(locks, 1064, 2, factory, {Variant("Низкая"), Variant(1)}).AsInterface();
  Ref<IInterface> high =
      Ok(locks, 1064, 2, factory, {Variant("Высокая"), Variant(5)}).AsInterface();
  // A new lock starts without fields and, in the next check, without actions. The end of the test
  // comes back to these zero counts.
  EXPECT_EQ(Ok(locks, 1061, 1, low).AsInteger(), 0);
  EXPECT_EQ(Ok(locks, 1061, 3, low).AsInteger(), 0);
  Ok(locks, 1060, 3, schema, {Variant(low)});
  EXPECT_EQ(Ok(locks, 1060, 1, schema).AsInteger(), 1);
  // The lock of order 5 goes in after that of order 1, so finding it at index 0 proves sorting;
  // plain appending would leave the other one there.
  Ok(locks, 1060, 3, schema, {Variant(high)});
  // The scheme keeps its locks ordered: the higher order first.
  EXPECT_EQ(Ok(locks, 1060, 2, schema, {Variant(0)}).AsInterface().get(), high.get());
  // Entries.
  Ref<IInterface> action =
      Ok(locks, 1064, 3, factory, {Variant(4), Variant(1), Variant("Детали")}).AsInterface();
  Ref<IInterface> field = Ok(locks, 1064, 4, factory, {Variant("Сумма"), Variant(1)}).AsInterface();
  // Number 10 takes an action entry and 11 a field entry; 12 and 13 below take the same two
  // objects out again.
  Ok(locks, 1061, 10, low, {Variant(action)});
  Ok(locks, 1061, 11, low, {Variant(field)});
  // The entry must give back its three creation arguments in their order: action 4, lock type 1
  // and the path.
  EXPECT_EQ(Ok(locks, 1062, 1, action).AsInteger(), 4);
  EXPECT_EQ(Ok(locks, 1062, 2, action).AsInteger(), 1);
  EXPECT_EQ(Ok(locks, 1062, 3, action).AsString(), "Детали");
  EXPECT_EQ(Ok(locks, 1063, 1, field).AsString(), "Сумма");
  // The field was made as "Сумма" and is looked up in capitals, so the search ignores case for
  // Cyrillic letters too. The same object must come back, not an equal one.
  EXPECT_EQ(Ok(locks, 1061, 8, low, {Variant("СУММА")}).AsInterface().get(), field.get());
  // A path can have several actions, so the answer is a list and has to be queried for the list
  // interface before its size is read.
  Ref<IList> byPath = Supports<IList>(Ok(locks, 1061, 9, low, {Variant("Детали")}).AsInterface());
  ASSERT_TRUE(byPath);
  EXPECT_EQ(byPath->Size(), 1);
  // For an unknown path the answer is an empty list and not a null one, so a script can walk it
  // without a check.
  Ref<IList> none = Supports<IList>(Ok(locks, 1061, 9, low, {Variant("Другое")}).AsInterface());
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Size(), 0);
  // Attributes are free pairs of text on the lock itself and touch neither the field count nor the
  // action count.
  Ok(locks, 1061, 6, low, {Variant("Причина"), Variant("закрыт период")});
  EXPECT_EQ(Ok(locks, 1061, 7, low, {Variant("Причина")}).AsString(), "закрыт период");
  // Removal goes by the entry object. Afterwards both counts have to be back at zero.
  Ok(locks, 1061, 12, low, {Variant(action)});
  Ok(locks, 1061, 13, low, {Variant(field)});
  EXPECT_EQ(Ok(locks, 1061, 1, low).AsInteger(), 0);
  EXPECT_EQ(Ok(locks, 1061, 3, low).AsInteger(), 0);
  // Errors of the lock objects themselves, and arguments of the wrong kind.
  EXPECT_EQ(Call(locks, 1061, 13, low, {Variant(field)}).Error,
            "Не удалось удалить объект FieldInfo из блокировки");
  // A field entry is a valid object of this library but no lock, so the scheme refuses it and its
  // count stays at two.
  EXPECT_EQ(Call(locks, 1060, 3, schema, {Variant(field)}).Error, "Интерфейс не поддерживается");
  // Takes out one of two locks, which leaves the one with the higher order.
  Ok(locks, 1060, 4, schema, {Variant(low)});
  EXPECT_EQ(Ok(locks, 1060, 1, schema).AsInteger(), 1);
}

// ---- States
// --------------------------------------------------------------------------------------

class TTestDocument : public TBaseObject, public virtual IStatefulDocument {
 public:
  // When Gone is set, -1 hides the stored state without changing it.
  int GetStateCode() override { return Gone ? -1 : State; }
  void SetStateCode(int state) override { State = state; }
  std::string GetDocClassName() override { return "Платёжка"; }
  int State = 1;
  bool Gone = false;
};

// A fixed pair of name and code, enough to tell the start state of a transition from its final
// one.
class TTestState : public TBaseObject, public virtual IState {
 public:
  TTestState(std::string name, int code) : name_(std::move(name)), code_(code) {}
  std::string GetName() override { return name_; }
  std::string GetPictureName() override { return ""; }
  int GetCode() override { return code_; }

 private:
  std::string name_;
  int code_;
};

// A transition between two given states. Its jump methods do nothing, as the test only reads what
// the transition says about itself.
class TTestJump : public TBaseObject, public virtual IJump {
 public:
  TTestJump(Ref<IState> from, Ref<IState> to) : from_(std::move(from)), to_(std::move(to)) {}
  std::string GetName() override { return "Утвердить"; }
  Ref<IState> GetStartState() override { return from_; }
  Ref<IState> GetFinalState() override { return to_; }
  // Read anew on each call, so the test can switch availability on an object the library already
  // has.
  bool IsAvailable() override { return Available; }
  void Jump(const Ref<IList>&) override {}
  void DoJump(const Ref<IList>&) override {}
  void CheckCommand(const Ref<IList>&) override {}
  bool Available = true;

 private:
  Ref<IState> from_, to_;
};

// Stands in for an action. It returns the list of transitions it was given, while the available
// ones are a new empty list each time, whatever the transitions say. A run is only counted, never
// carried out.
class TTestAction : public TBaseObject, public virtual IAction {
 public:
  explicit TTestAction(Ref<IList> jumps) : jumps_(std::move(jumps)) {}
  std::string GetName() override { return "Утверждение"; }
  std::string GetPictureName() override { return ""; }
  std::string GetDescription() override { return ""; }
  bool CanMakeMultiple(const Ref<IList>&) override { return true; }
  Ref<IList> GetJumps() override { return jumps_; }
  Ref<IList> GetAvailableJumps() override { return MakeRef<TArrayList>(); }
  void MakeMultiple(const Ref<IList>& documents) override {
    ++Runs;
    // The list is used without a null check, so a run needs a real list, even if an empty one.
    LastCount = documents->Size();
  }
  int Runs = 0;
  // Starts at -1 so that a run over an empty list, which sets 0, differs from no run at all.
  int LastCount = -1;

 private:
  Ref<IList> jumps_;
};

TEST(ScriptLibrariesTest, StatesWorkOnDocumentsContextsAndSchemeObjects) {
  Ref<IABLLibrary> states = Library(TStatesImpl::CLSID);
  Ref<TTestDocument> document = MakeRef<TTestDocument>();
  // The library works on this interface; document is kept beside it to set and read the fields
  // directly.
  const Ref<IInterface> doc(static_cast<IStatefulDocument*>(document.get()));
  EXPECT_EQ(Ok(states, 2010, 1, doc).AsInteger(), 1);
  Ok(states, 2010, 2, doc, {Variant(3)});
  EXPECT_EQ(document->State, 3);
  EXPECT_EQ(Ok(states, 2010, 3, doc).AsString(), "Платёжка");
  document->Gone = true;
  // The code -1 passes through as an ordinary result and is not turned into an error.
  EXPECT_EQ(Ok(states, 2010, 1, doc).AsInteger(), -1);

  // The system's document context: an error that may not be ignored stops the work, until a
  // script sets its flag.
  const Ref<IInterface> context(static_cast<IStateDocContext*>(
      MakeRef<TStdDocContext>(Ref<IStatefulDocument>(document)).get()));
  EXPECT_EQ(Ok(states, 2030, 1, context).AsInterface().get(), doc.get());
  // A context without errors answers 1. The same member is asked again after each change below,
  // and its value goes 1, 1, 0, 1.
  EXPECT_EQ(Ok(states, 2030, 4, context).AsInteger(), 1);
  // The arguments are text, ignore flag and level. This error may be ignored, so it is stored but
  // does not stop the work.
  Ok(states, 2030, 3, context, {Variant("можно"), Variant(1), Variant(1)});
  EXPECT_EQ(Ok(states, 2030, 4, context).AsInteger(), 1);
  Ok(states, 2030, 3, context, {Variant("нельзя"), Variant(0), Variant(2)});
  EXPECT_EQ(Ok(states, 2030, 4, context).AsInteger(), 0);
  Ref<IList> errors = Supports<IList>(Ok(states, 2030, 2, context).AsInterface());
  ASSERT_TRUE(errors);
  // Ignorable errors are listed too, not only those that stop the work. Fatal, because the next
  // statement reads index 1.
  ASSERT_EQ(errors->Size(), 2);
  // Errors stay in the order they were added, so index 1 is the one that may not be ignored.
  const Ref<IInterface> second = errors->Get(1);
  EXPECT_EQ(Ok(states, 2020, 1, second).AsString(), "нельзя");
  EXPECT_EQ(Ok(states, 2020, 4, second).AsInteger(), 2);
  EXPECT_EQ(Ok(states, 2020, 2, second).AsInteger(), 0);
  // Sets the flag on the entry taken from the list, and the context's answer changes with it. The
  // list thus holds the context's own error objects and not copies of them.
  Ok(states, 2020, 3, second, {Variant(1)});
  EXPECT_EQ(Ok(states, 2030, 4, context).AsInteger(), 1);

  // Scheme objects: a transition, its states, an action run over a list.
  Ref<IState> draft = MakeRef<TTestState>("Черновик", 1);
  Ref<IState> approved = MakeRef<TTestState>("Утверждён", 2);
  Ref<TTestJump> jump = MakeRef<TTestJump>(draft, approved);
  Ref<TArrayList> jumps = MakeRef<TArrayList>();
  jumps->Add(Ref<IInterface>(static_cast<IJump*>(jump.get())));
  const Ref<IInterface> jumpObject(static_cast<IJump*>(jump.get()));
  EXPECT_EQ(Ok(states, 2070, 1, jumpObject).AsString(), "Утвердить");
  // Number 3 is the final state; with number 2 the start state would come back, and the name and
  // code checked next would be those of the draft.
  Ref<IInterface> to = Ok(states, 2070, 3, jumpObject).AsInterface();
  EXPECT_EQ(Ok(states, 2050, 1, to).AsString(), "Утверждён");
  EXPECT_EQ(Ok(states, 2050, 2, to).AsInteger(), 2);
  EXPECT_EQ(Ok(states, 2070, 4, jumpObject).AsInteger(), 1);
  jump->Available = false;
  EXPECT_EQ(Ok(states, 2070, 4, jumpObject).AsInteger(), 0);
  Ref<TTestAction> action = MakeRef<TTestAction>(jumps);
  const Ref<IInterface> actionObject(static_cast<IAction*>(action.get()));
  // The transition was made unavailable just above and is still counted, since number 2 lists them
  // all, whether available or not.
  EXPECT_EQ(Supports<IList>(Ok(states, 2060, 2, actionObject).AsInterface())->Size(), 1);
  Ok(states, 2060, 4, actionObject,
     {Variant(Ref<IInterface>(static_cast<IList*>(MakeRef<TArrayList>().get())))});
  EXPECT_EQ(action->Runs, 1);
  EXPECT_EQ(action->LastCount, 0) << "an empty list runs the action over no documents";
  // A document is not a list, so a script has to wrap even a single document in one. The refusal
  // comes before the action is run.
  EXPECT_EQ(Call(states, 2060, 4, actionObject, {Variant(doc)}).Error,
            "Интерфейс не поддерживается");

  // Making a document over a layer record waits for the stored workflow schemes.
  TOutcome adapter = Call(states, 0, 1, nullptr, {Variant(doc), Variant(doc)});
  EXPECT_EQ(adapter.Error, "Интерфейс не поддерживается") << "the arguments are checked first";
}

// ---- Encoding
// ------------------------------------------------------------------------------------

//! A stream whose reads or writes fail after a number of bytes.
class TFailingStream : public TMemoryStream {
 public:
  // Each flag makes its own operation fail from the first call on; with both flags off this is an
  // ordinary memory stream. The bytes are moved into the base class.
  TFailingStream(std::string bytes, bool failRead, bool failWrite)
      : TMemoryStream(std::move(bytes)), failRead_(failRead), failWrite_(failWrite) {}
  HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override {
    if (failRead_) {
      // A stream's caller may pass null when it does not need the count, so the pointer is tested
      // before it is written.
      if (read) *read = 0;
      return Ucomerr::E_FAIL;
    }
    return TMemoryStream::Read(buffer, count, read);
  }
  HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) override {
    if (failWrite_) {
      // The zero written here is what the error text below reports as "записано 0".
      if (written) *written = 0;
      return Ucomerr::E_FAIL;
    }
    return TMemoryStream::Write(buffer, count, written);
  }

 private:
  bool failRead_, failWrite_;
};

TEST(ScriptLibrariesTest, EncodingEncodesStringsAndStreamsAsMimeBase64) {
  Ref<IABLLibrary> encoding = Library(TEncodingImpl::CLSID);
  Ref<IInterface> encoder = Ok(encoding, 0, 1, nullptr).AsInterface();
  // Three bytes make one full group of four characters, so no padding follows.
  EXPECT_EQ(Ok(encoding, 1110, 3, encoder, {Variant("abc")}).AsString(), "YWJj");
  EXPECT_EQ(Ok(encoding, 1110, 3, encoder, {Variant("")}).AsString(), "");
  // Russian text goes as its Windows-1251 bytes: "Я" is 0xDF.
  EXPECT_EQ(Ok(encoding, 1110, 3, encoder, {Variant("Я")}).AsString(), "3w==");
  // The byte 0xDF is 11011111 in binary. Its first six bits are 55, the character "3"; the other
  // two, filled up with zeros, are 48, the character "w"; two signs of padding complete the group.
  EXPECT_EQ(Ok(encoding, 1110, 4, encoder, {Variant("3w==")}).AsString(), "Я");
  // 57 bytes make one full line of 76 characters, ended by CR LF.
  const std::string line =
      Ok(encoding, 1110, 3, encoder, {Variant(std::string(57, 'x'))}).AsString();
  // 57 bytes are 19 groups of three, hence 19 * 4 = 76 characters, and the line break adds two.
  // The break follows a full line even when no text comes after it. Fatal, because substr(76)
  // needs that length.
  ASSERT_EQ(line.size(), 78u);
  EXPECT_EQ(line.substr(76), "\r\n");
  EXPECT_EQ(line.substr(0, 4), "eHh4");
  // 58 bytes: the second line holds the rest, no break after it.
  const std::string longer =
      Ok(encoding, 1110, 3, encoder, {Variant(std::string(58, 'x'))}).AsString();
  // The 58th byte alone takes a padded group of four, so the total is 76 + 2 + 4 = 82 characters.
  EXPECT_EQ(longer.size(), 78u + 4u);
  EXPECT_EQ(longer.substr(76, 2), "\r\n");
  // Line breaks and blanks in the text are skipped.
  EXPECT_EQ(Ok(encoding, 1110, 4, encoder, {Variant("YW\r\nJ j\n")}).AsString(), "abc");
  // A character Windows-1251 has no code for is refused, naming it; so is a byte that decodes
  // to no character.
  TOutcome refused = Call(encoding, 1110, 3, encoder, {Variant("a\u4e00")});
  EXPECT_NE(refused.Code, Ucomerr::S_OK);
  // Positions count from 1, and in characters: "a" is the first and the refused one the second.
  EXPECT_EQ(refused.Error, "Символ U+4E00 в позиции 2 не представим в кодировке Windows-1251");
  // "mA==" stands for the single byte 0x98, which Windows-1251 leaves unassigned. The base64 text
  // itself is valid, so the refusal comes from turning the byte into a character.
  EXPECT_EQ(Call(encoding, 1110, 4, encoder, {Variant("mA==")}).Error,
            "Код 0x98 в позиции 1 не определён в Windows-1251");

  // Streams: encoding starts at the source's position; decoding writes the bytes.
  Ref<TMemoryStream> source = MakeRef<TMemoryStream>(std::string("xyzabc"));
  uint64_t position = 0;
  // Moves past "xyz", so only "abc" is left to encode. An encoder that rewound its source would
  // give a longer text.
  source->Seek(3, STREAM_SEEK_SET, &position);
  Ref<TMemoryStream> text = MakeRef<TMemoryStream>();
  Ok(encoding, 1110, 1, encoder,
     {Variant(Ref<IInterface>(static_cast<IStream*>(source.get()))),
      Variant(Ref<IInterface>(static_cast<IStream*>(text.get())))});
  EXPECT_EQ(text->Bytes(), "YWJj");
  // Writing left this stream at its end. Without going back to the start there would be nothing
  // for the decoder to read.
  text->Seek(0, STREAM_SEEK_SET, &position);
  Ref<TMemoryStream> bytes = MakeRef<TMemoryStream>();
  Ok(encoding, 1110, 2, encoder,
     {Variant(Ref<IInterface>(static_cast<IStream*>(text.get()))),
      Variant(Ref<IInterface>(static_cast<IStream*>(bytes.get())))});
  EXPECT_EQ(bytes->Bytes(), "abc");
  // Over a block of 510 bytes the lines run on across blocks.
  std::string big;
  // As 7 is odd, the products run through all 256 byte values before they repeat. 2000 bytes fill
  // three blocks of 510 and leave 470. A block ends inside a line, 54 bytes into its ninth, so a
  // line count restarted at each block would put breaks in the wrong places.
  for (int i = 0; i < 2000; ++i) big += static_cast<char>(i * 7 % 256);
  Ref<TMemoryStream> bigSource = MakeRef<TMemoryStream>(big), bigText = MakeRef<TMemoryStream>();
  Ok(encoding, 1110, 1, encoder,
     {Variant(Ref<IInterface>(static_cast<IStream*>(bigSource.get()))),
      Variant(Ref<IInterface>(static_cast<IStream*>(bigText.get())))});
  // Encoding the whole string in one go is the yardstick: the stream version must give the same
  // text, line breaks included.
  EXPECT_EQ(bigText->Bytes(), Ubase64::Encode(big));
  EXPECT_EQ(Ubase64::Decode(bigText->Bytes()), big);

  // A failing stream raises naming the operation; a non-stream argument is refused.
  for (bool failRead : {true, false}) {
    // The first pass fails on reading, the second on writing. In each pass the other stream works,
    // so the message can come from one side only.
    Ref<TFailingStream> in = MakeRef<TFailingStream>("abc", failRead, false);
    Ref<TFailingStream> out = MakeRef<TFailingStream>("", false, !failRead);
    TOutcome failed = Call(encoding, 1110, 1, encoder,
                           {Variant(Ref<IInterface>(static_cast<IStream*>(in.get()))),
                            Variant(Ref<IInterface>(static_cast<IStream*>(out.get())))});
    EXPECT_NE(failed.Code, Ucomerr::S_OK);
    // The code shown is that of E_FAIL. The 4 in the writing message is the length of "abc" once
    // encoded, and the 0 is what the stream reported as written.
    EXPECT_EQ(failed.Error, failRead
                                ? "Не удалось прочитать поток (код 0x80004005)"
                                : "Не удалось записать в поток (код 0x80004005, записано 0 из 4)");
  }
  EXPECT_EQ(Call(encoding, 1110, 1, encoder, {Variant("текст"), Variant("текст")}).Error,
            "Интерфейс не поддерживается");
}

}  // namespace
