// The core script library CoreBase as the script runtime drives it: made by its class
// identifier from the server's own registration, its declarations captured by a builder, its
// members called by type id and number through a call context.
#include "com-face/MainImpl.h"

#include <gtest/gtest.h>

#include "com-face/LayersMan.h"
#include "controllers/ControllerFactory.h"
#include "layer-model/LayerEntityList.h"
#include "layer-model/ProjectUtils.h"
#include "layer-model/RecordAdapter.h"
#include "platform/com/ClassFactory.h"
#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/dataset/Field.h"
#include "platform/events/Controller.h"
#include "platform/host/Variables.h"

namespace {

//! CoreBase made the way the runtime makes it.
Ref<IABLLibrary> CoreBaseLibrary() {
  // Registration has to come first, because CreateComObject finds the class by its identifier
  // among the registered ones. The tests each obtain their library through this function, so
  // registration may run several times in one process.
  Ulayersman::RegisterComServer();
  Ref<IABLLibrary> library = Supports<IABLLibrary>(Ucomobj::CreateComObject(TMainImpl::CLSID));
  // A non-fatal check is the only choice here: the fatal ASSERT macros return void, which a
  // function returning a reference cannot do. After a failure the caller therefore still receives
  // the null reference.
  EXPECT_TRUE(library);
  return library;
}

//! The outcome of one call: the result code, the handled flag, the error message and the result.
struct TOutcome {
  // Code and Handled are separate answers. S_OK with Handled 0 means the library does not know the
  // member, S_OK with -1 (the automation form of true) means the member ran, and a failure code
  // comes with a description in Error.
  HRESULT Code = 0;
  int16_t Handled = 0;
  std::string Error;
  Variant Result;
};

// Runs one member through the same CallMember entry the runtime uses and gathers everything it
// reports. The target is null for members of the root, type 0. The type id comes before the number
// here, but CallMember takes the number first, so take care when swapping one for the other.
TOutcome Call(const Ref<IABLLibrary>& library, uint16_t typeId, int32_t number,
              Ref<IInterface> target, std::vector<Variant> args = {}) {
  // The count must be taken before the arguments are moved into the context on the next line; read
  // afterwards, it would describe a moved-from vector.
  const uint16_t count = static_cast<uint16_t>(args.size());
  Ref<TScriptCallContext> context = MakeRef<TScriptCallContext>(target, std::move(args));
  TOutcome out;
  // Error information outlives a call, so a description left by an earlier failure would otherwise
  // be reported as the error of this one.
  Ucomerr::ClearErrorInfo();
  out.Code = library->CallMember(Ref<IABLCallContext>(context), number, typeId, count, out.Handled);
  // Error stays empty when the call left no error information, which is what the cases expecting
  // success compare against.
  if (auto info = Ucomerr::TakeErrorInfo()) out.Error = info->Description;
  out.Result = context->Result();
  return out;
}

//! One line per declared type and member, in declaration order:
//! "type <id> <name> <parent>" and "<number> <name> -> <result> <access> <counts> (<params>)".
std::vector<std::string> Render(const TScriptDeclarations& declarations) {
  // Flattens the declarations to text so that a mismatch shows up as a readable line. Nothing is
  // sorted, so the order of declaration is part of what gets compared. A parent of -1 stands for
  // no parent.
  std::vector<std::string> lines;
  for (const TScriptType& type : declarations.Types) {
    lines.push_back("type " + std::to_string(type.Id) + " " + type.Name + " " +
                    std::to_string(type.ParentRef));
    for (const TScriptMember& m : type.Members) {
      // Counts packs two numbers: required arguments in the high byte, the total in the low byte.
      // So 514 is 2 * 256 + 2, two required of two; 258 is one required of two; 515 is two
      // required of three; and 1 is a single optional argument.
      std::string line = std::to_string(m.Number) + " " + m.Name + " -> " +
                         std::to_string(m.TypeRef) + " " + std::to_string(m.Access) + " " +
                         std::to_string(m.Counts) + " (";
      // Parameter names are printed as declared. The square brackets around optional ones in the
      // expected lines belong to the declared name and are not added here.
      for (size_t i = 0; i < m.Params.size(); ++i)
        line += (i ? ", " : "") + m.Params[i].first + ":" + std::to_string(m.Params[i].second);
      lines.push_back(line + ")");
    }
  }
  return lines;
}

// Pins the whole declared surface of the library: names, numbers, result types, access, argument
// counts and parameters. Scripts are bound to these numbers, so a changed line in the expected
// list means a changed contract, not just a changed text.
TEST(CoreBaseTest, DeclaresItsTypesAndMembersInTheirOrder) {
  Ref<IABLLibrary> library = CoreBaseLibrary();
  uint16_t id = 0;
  ASSERT_EQ(library->GetLibraryId(id), Ucomerr::S_OK);
  EXPECT_EQ(id, 20000);
  // One recorder serves as both the constants builder and the type builder, so a constant declared
  // by either call would land in the same declarations and fail the emptiness check below.
  Ref<TDeclarationRecorder> recorder = MakeRef<TDeclarationRecorder>();
  ASSERT_EQ(library->DeclareConstants(Ref<IABLConstantsBuilder>(recorder)), Ucomerr::S_OK);
  ASSERT_EQ(library->DeclareTypes(Ref<IABLTypeBuilder>(recorder)), Ucomerr::S_OK);
  EXPECT_TRUE(recorder->Declarations().Constants.empty());
  // The root has id 0 and an empty name, hence the two spaces in its line. Derived types list only
  // their own members, numbered from 101, so they do not collide with inherited ones: "Список"
  // starts at 101 while "Коллекция" uses 1 to 11. Access 0 appears only on "Атрибут", the one
  // member that can also be assigned. "ОбработатьСобытие" has counts of 258 but no parameter
  // entries, since the two are declared independently.
  const std::vector<std::string> expected = {
      "type 0  -1",
      "1 ВозвестиВСтепень -> 2 -1 514 (Число:2, Показатель:2)",
      "2 СохранитьОбъектДанных -> 0 -1 514 (ОбъектДанных:3010, ИмяСущности:3)",
      "3 УдалитьОбъектДанных -> 0 -1 514 (ОбъектДанных:3010, ИмяСущности:3)",
      "4 СоздатьСписок -> 0 -1 0 ()",
      "5 СоздатьАдаптерЗаписиСлоя -> 5 -1 257 (ЗаписьСлоя:4)",
      "6 СоздатьХэшКартуОбъектов -> 0 -1 0 ()",
      "7 СоздатьХэшКартуОбъектовПоСтрКлючам -> 0 -1 0 ()",
      "8 ПолучитьСистемноеСвойство -> 3 -1 258 (ИмяСвойства:3, ЗначениеПоУмолчанию:3)",
      "9 УстановитьСистемноеСвойство -> 0 -1 514 (ИмяСвойства:3, Значение:3)",
      "10 ГлобальныеКонстанты -> 2050 -1 0 ()",
      "11 ВызватьКонтроллер -> 0 -1 258 (ИмяКонтроллера:3, [Параметры]:5)",
      "12 ЛогинТекущегоПользователя -> 3 -1 0 ()",
      "13 ПолучитьСвойствоОбъекта -> 0 -1 515 (Объект:6, ИмяСвойства:3, ЗначениеПоУмолчанию:0)",
      "14 ЗаписатьСвойствоОбъекта -> 0 -1 771 (Объект:6, ИмяСвойства:3, Значение:0)",
      "type 2010 Итератор -1",
      "1 ЕстьСледующий -> 1 -1 0 ()",
      "2 Следующий -> 5 -1 0 ()",
      "3 УдалитьТекущий -> 0 -1 0 ()",
      "type 2041 ИтераторПоСтрокам -1",
      "1 ЕстьСледующий -> 1 -1 0 ()",
      "2 Следующий -> 3 -1 0 ()",
      "3 УдалитьТекущий -> 0 -1 0 ()",
      "type 2011 ИтераторСписка 2010",
      "101 Вставить -> 0 -1 257 (Объект:5)",
      "102 ЕстьПредыдущий -> 1 -1 0 ()",
      "103 СледующийИндекс -> 1 -1 0 ()",
      "104 Предыдущий -> 5 -1 0 ()",
      "105 ПредыдущийИндекс -> 1 -1 0 ()",
      "106 Заменить -> 0 -1 257 (Объект:5)",
      "type 2020 Коллекция -1",
      "1 Итератор -> 2010 -1 0 ()",
      "2 Добавить -> 1 -1 257 (Объект:5)",
      "3 ДобавитьВсе -> 1 -1 257 (Коллекция:2020)",
      "4 Очистить -> 0 -1 0 ()",
      "5 Содержит -> 1 -1 257 (Объект:5)",
      "6 СодержитВсе -> 1 -1 257 (Коллекция:2020)",
      "7 Пустая -> 1 -1 0 ()",
      "8 Удалить -> 1 -1 257 (Объект:5)",
      "9 УдалитьВсе -> 1 -1 257 (Коллекция:2020)",
      "10 ОставитьВсе -> 1 -1 257 (Коллекция:2020)",
      "11 Размер -> 1 -1 0 ()",
      "type 2021 Список 2020",
      "101 Вставить -> 0 -1 514 (Индекс:1, Объект:5)",
      "102 ВставитьВсе -> 1 -1 514 (Индекс:1, Коллекция:2020)",
      "103 ВзятьОбъект -> 5 -1 257 (Индекс:1)",
      "104 ИндексОбъекта -> 1 -1 257 (Объект:5)",
      "105 ИндексОбъектаПоследний -> 1 -1 257 (Объект:5)",
      "106 ИтераторСписка -> 2011 -1 1 ([НачальныйИндекс]:1)",
      "107 УдалитьПоИндексу -> 5 -1 257 (Индекс:1)",
      "108 Заменить -> 5 -1 514 (Индекс:1, Объект:5)",
      "109 Подсписок -> 2021 -1 514 (НачальныйИндекс:1, КонечныйИндекс:1)",
      "type 3010 Сущность -1",
      "1 Атрибут -> 0 0 257 (ИмяАтрибута:3)",
      "2 АтрибутПустой -> 1 -1 257 (ИмяАтрибута:3)",
      "3 Источник -> 5 -1 0 ()",
      "4 АтрибутСуществует -> 1 -1 257 (ИмяАтрибута:3)",
      "type 2030 КартаОбъектов -1",
      "1 Очистить -> 0 -1 0 ()",
      "2 ПроверитьКлюч -> 1 -1 257 (Ключ:5)",
      "3 ПроверитьОбъект -> 1 -1 257 (Объект:5)",
      "4 ПолучитьОбъектПоКлючу -> 5 -1 257 (Ключ:5)",
      "5 Пустой -> 1 -1 0 ()",
      "6 СписокКлючей -> 2020 -1 0 ()",
      "7 Добавить -> 5 -1 514 (Ключ:5, Объект:5)",
      "8 ДобавитьВсе -> 0 -1 257 (КартаОбъектов:5)",
      "9 Удалить -> 5 -1 257 (Ключ:5)",
      "10 Размер -> 0 -1 0 ()",
      "11 Значения -> 2020 -1 0 ()",
      "12 ЭлементыКарты -> 2020 -1 0 ()",
      "type 2040 КартаОбъектовПоСтроковымКлючам -1",
      "1 Очистить -> 0 -1 0 ()",
      "2 ПроверитьКлюч -> 1 -1 257 (Ключ:3)",
      "3 ПроверитьОбъект -> 1 -1 257 (Объект:5)",
      "4 ПолучитьОбъектПоКлючу -> 5 -1 257 (Ключ:3)",
      "5 Пустой -> 1 -1 0 ()",
      "6 ИтераторКлючей -> 2041 -1 0 ()",
      "7 Добавить -> 5 -1 514 (Ключ:3, Объект:5)",
      "8 ДобавитьВсе -> 0 -1 257 (КартаОбъектов:5)",
      "9 Удалить -> 5 -1 257 (Ключ:3)",
      "10 Размер -> 1 -1 0 ()",
      "11 Значения -> 2020 -1 0 ()",
      "12 ЭлементыКарты -> 2020 -1 0 ()",
      "type 1040 ИмплементаторПроизвольногоОбъекта -1",
      "1 ПолучитьИмплементатор -> 5 -1 0 ()",
      "2 ПолучитьОбъект -> 5 -1 0 ()",
      "type 1050 РасширенияОбъекта -1",
      "1 ОбработатьСобытие -> 0 -1 258 ()",
      "type 2050 КонтекстнозависимыеКонстанты -1",
      "1 ПолучитьЗначение -> 3 -1 258 (ИмяПараметра:3, [ЗначениеПоУмолчанию]:3)",
      "2 УстановитьЗначение -> 0 -1 514 (ИмяПараметра:3, Значение:3)",
      "3 ПолучитьЗначениеВКонтексте -> 3 -1 515 (ИмяПараметра:3, Контекст:5, "
      "[ЗначениеПоУмолчанию]:3)",
      "4 УстановитьЗначениеВКонтексте -> 0 -1 771 (ИмяПараметра:3, Контекст:5, Значение:3)",
      "5 ПолучитьПараметрыВКонтексте -> 2040 -1 257 (Контекст:5)",
      "6 Обновить -> 0 -1 0 ()",
  };
  // Whole vectors are compared, so a missing, extra or reordered member fails as surely as a
  // renamed one. A member added to the library needs its line at the same position here.
  EXPECT_EQ(Render(recorder->Declarations()), expected);
}

// Covers how a call can end without running a member. A missing target is reported before the
// number is looked up: type 4242 without a target fails, while the same call with a target returns
// S_OK and is merely unhandled. The root is exempt, as its members take no target.
TEST(CoreBaseTest, TheProtocolAnswersUnknownNumbersAndMissingTargetsAsTheRuntimeExpects) {
  Ref<IABLLibrary> library = CoreBaseLibrary();
  // The cast selects the IList base of the array list before it is converted to the plain
  // interface. The list stays empty, which is why asking it for index 5 below raises the range
  // error.
  Ref<IInterface> list(static_cast<IList*>(MakeRef<TArrayList>().get()));
  // The common start of the message; the cases append "[type.member]". A name that cannot be found
  // leaves its side of the dot empty, as in "[.]" for an unknown type.
  const std::string missing = "АБЛ: попытка вызвать метод у несуществующего объекта ";
  struct {
    const char* what;
    uint16_t typeId;
    int32_t number;
    Ref<IInterface> target;
    std::vector<Variant> args;
    HRESULT code;
    int16_t handled;
    // A fragment expected within the error text; an empty string demands that no error was
    // reported at all.
    std::string error;
  } const cases[] = {
      {"root, unknown number", 0, 99, nullptr, {}, Ucomerr::S_OK, 0, ""},
      {"root, known number", 0, 4, nullptr, {}, Ucomerr::S_OK, -1, ""},
      {"unknown type, no target", 4242, 1, nullptr, {}, Ucomerr::E_FAIL, 0, missing + "[.]"},
      {"unknown type, a target", 4242, 1, list, {}, Ucomerr::S_OK, 0, ""},
      {"collection add, no target",
       2020,
       2,
       nullptr,
       {},
       Ucomerr::E_FAIL,
       0,
       missing + "[Коллекция.Добавить]"},
      // Number 1 of "Список" is inherited from "Коллекция": no name under the list's own type.
      {"list member 1, no target", 2021, 1, nullptr, {}, Ucomerr::E_FAIL, 0, missing + "[Список.]"},
      {"iterator next, no target",
       2010,
       2,
       nullptr,
       {},
       Ucomerr::E_FAIL,
       0,
       missing + "[Итератор.Следующий]"},
      {"list, unknown number", 2021, 150, list, {}, Ucomerr::S_OK, 0, ""},
      {"a member's exception",
       2021,
       103,
       list,
       {Variant(5)},
       Ucomerr::E_FAIL,
       0,
       "Индекс вне диапазона: 5"},
      {"a target without the interface",
       3010,
       1,
       list,
       {Variant("Сумма")},
       Ucomerr::E_NOINTERFACE,
       0,
       "Интерфейс не поддерживается"},
  };
  for (const auto& c : cases) {
    // The cases are constant, so the target and arguments are copied into each call and the table
    // stays intact.
    TOutcome out = Call(library, c.typeId, c.number, c.target, c.args);
    EXPECT_EQ(out.Code, c.code) << c.what;
    EXPECT_EQ(out.Handled, c.handled) << c.what;
    if (c.error.empty()) {
      EXPECT_EQ(out.Error, "") << c.what;
    } else {
      // Searches for the fragment instead of comparing whole texts, so anything reported around it
      // does not matter; the full text is printed on failure.
      EXPECT_NE(out.Error.find(c.error), std::string::npos) << c.what << ": " << out.Error;
    }
  }
  // The search of declared names behind the missing-object message.
  Ref<TSearchTypeInfoForImpl> search = MakeRef<TSearchTypeInfoForImpl>(library);
  // Type 2040 and its member 6 both have names, so the search succeeds and yields the pair that
  // goes into the brackets of the message.
  EXPECT_TRUE(search->Search(2040, 6));
  EXPECT_EQ(search->GetTypeName(), "КартаОбъектовПоСтроковымКлючам");
  EXPECT_EQ(search->GetMemberName(), "ИтераторКлючей");
  // False does not mean that nothing was found: with the type's name empty the search reports
  // failure, yet the member's name is still filled in, as the next line checks.
  EXPECT_FALSE(search->Search(0, 1));  // the root has no name
  EXPECT_EQ(search->GetMemberName(), "ВозвестиВСтепень");
}

//! A stand-alone entity over a one-record set with "Сумма" (float) and "Имя" (text).
Ref<TRecordAdapter> OneRecordEntity(Ref<TStaticSet>& data) {
  // The set is handed back through the parameter as well, so that a test can look at field values,
  // record status and the change log behind the entity.
  data = MakeRef<TStaticSet>();
  data->CreateField("Сумма", ftFloat);
  data->CreateField("Имя", ftString, 20);
  // With cached updates, edits are kept in a change log together with the old image of the record,
  // which the assignment test reads.
  data->SetCachedUpdates(true);
  data->Open();
  data->Append();
  // Only "Сумма" gets a value. "Имя" is left null on purpose: the case that expects
  // "АтрибутПустой" to answer 1 depends on it.
  data->FieldByName("Сумма")->SetAsFloat(10);
  data->Post();
  // Committing empties the change log, so the appended record counts as unmodified. Without it the
  // record would still be a pending insert, and a later edit could not be told apart from it.
  data->CommitUpdates();
  return MakeRef<TRecordAdapter>(data);
}

TEST(CoreBaseTest, MembersBehaveAsTheLibraryDescribesThem) {
  Ref<IABLLibrary> library = CoreBaseLibrary();
  // A controller run by name: doubles "a" and leaves "Итог".
  Ucontrollerfactory::ControllersFactory()->RegisterInstance(
      "Тест.CoreBase.Удвоить",
      Ref<IInterface>(Ref<IController>(MakeRef<TFunctionController>([](const Ref<IParamValues>& p) {
        // Reads and writes the same name, so the result shows that values travel both ways between
        // the caller's variables and the controller.
        p->Set_Value("a", Variant(p->Get_Value("a").AsInteger() * 2));
        p->Set_Value("Итог", Variant("готово"));
      }))));
  Ref<IVariables> vars = CoVariables::Create();
  vars->SetValue("a", Variant(21));
  Ref<IVariables> holder = CoVariables::Create();
  holder->SetValue("Вложенное", Variant(7));
  // Each map gets exactly one entry, so the size cases expect 1. The size of the object map is
  // declared with result type 0 and that of the string map with type 1, yet both must return an
  // integer.
  Ref<TStringKeyMap> map = MakeRef<TStringKeyMap>();
  map->Put("к", Ref<IInterface>(MakeRef<TStringValue>("з")));
  Ref<THashMap> hash = MakeRef<THashMap>();
  hash->Put(Ref<IObject>(MakeRef<TIntegerValue>(1)), Ref<IInterface>(MakeRef<TStringValue>("x")));
  Ref<TStaticSet> data;
  Ref<TRecordAdapter> entity = OneRecordEntity(data);
  const Ref<IInterface> none;

  struct {
    const char* what;
    uint16_t typeId;
    int32_t number;
    Ref<IInterface> target;
    std::vector<Variant> args;
    // Both the value and its kind matter: 1 and false are different expectations. "АтрибутПустой"
    // answers with a number, "АтрибутСуществует" with a truth value.
    Variant expected;
  } const cases[] = {
      {"2 ** 10 as a float", 0, 1, none, {Variant(2), Variant(10)}, Variant(1024.0)},
      {"a missing path without default",
       0,
       13,
       none,
       {Variant(holder), Variant("Нет")},
       Variant::Null()},
      {"a missing path with default",
       0,
       13,
       none,
       {Variant(holder), Variant("Нет"), Variant("умолч")},
       Variant("умолч")},
      {"a present path", 0, 13, none, {Variant(holder), Variant("Вложенное")}, Variant(7)},
      {"a system property with default",
       0,
       8,
       none,
       {Variant("Тест.CoreBase.Нет"), Variant("умолч")},
       Variant("умолч")},
      {"string map size is an integer", 2040, 10, Ref<IInterface>(map), {}, Variant(1)},
      {"object map size is an integer", 2030, 10, Ref<IInterface>(hash), {}, Variant(1)},
      {"attribute", 3010, 1, Ref<IInterface>(entity), {Variant("Сумма")}, Variant(10.0)},
      {"attribute is null: 1", 3010, 2, Ref<IInterface>(entity), {Variant("Имя")}, Variant(1)},
      {"attribute is null: 0", 3010, 2, Ref<IInterface>(entity), {Variant("Сумма")}, Variant(0)},
      {"attribute exists: a truth value",
       3010,
       4,
       Ref<IInterface>(entity),
       {Variant("Нет")},
       Variant(false)},
      {"a stand-alone entity has no source", 3010, 3, Ref<IInterface>(entity), {}, Variant::Null()},
  };
  for (const auto& c : cases) {
    TOutcome out = Call(library, c.typeId, c.number, c.target, c.args);
    // Stops the test at the first failed call, since its result would say nothing about the
    // member.
    ASSERT_EQ(out.Code, Ucomerr::S_OK) << c.what << ": " << out.Error;
    EXPECT_EQ(out.Handled, -1) << c.what;
    // Compares which alternative the variant holds, apart from the value. This catches a right
    // value of the wrong kind, such as an integer 1024 where the power must be the float 1024.0.
    EXPECT_EQ(out.Result.Raw().index(), c.expected.Raw().index()) << c.what;
    EXPECT_TRUE(out.Result == c.expected) << c.what << ": " << VarToStr(out.Result);
  }

  // "ВызватьКонтроллер" leaves the controller's outputs in the variables object.
  TOutcome run = Call(library, 0, 11, none, {Variant("Тест.CoreBase.Удвоить"), Variant(vars)});
  ASSERT_EQ(run.Code, Ucomerr::S_OK) << run.Error;
  // The controller started from 21, so 42 shows that it ran exactly once on this very object and
  // not on a copy.
  EXPECT_EQ(vars->GetValue("a").AsInteger(), 42);
  EXPECT_EQ(vars->GetValue("Итог").AsString(), "готово");
  // With one argument it runs with a parameter set of its own.
  EXPECT_EQ(Call(library, 0, 11, none, {Variant("Тест.CoreBase.Удвоить")}).Code, Ucomerr::S_OK);
  // The name was never registered, so running it must come back as a failure code instead of
  // passing unnoticed.
  EXPECT_NE(Call(library, 0, 11, none, {Variant("Тест.CoreBase.Нет")}).Code, Ucomerr::S_OK);

  // Without the services the messages name what is missing.
  for (const auto& [number, message] :
       {std::pair{2, "Не могу получить EntityManager для сохранения Entity-объекта"},
        std::pair{3, "Не могу получить EntityManager для удаления Entity-объекта"},
        std::pair{12, "Менеджер пользователей и групп не зарегистрирован как сервис"}}) {
    // One argument list serves all three members: 2 and 3 take the entity and a name, while 12
    // declares no arguments and still gets as far as its own message. The expected texts hold only
    // while no entity manager or user manager is registered in the test process.
    TOutcome out = Call(library, 0, number, none, {Variant(Ref<IInterface>(entity)), Variant("А")});
    EXPECT_EQ(out.Code, Ucomerr::E_FAIL) << number;
    EXPECT_EQ(out.Error, message) << number;
  }
}

// Checks the refusal from both sides: the published property and the type the project utilities
// work with must each stay as they were.
TEST(CoreBaseTest, AScriptCannotSetTheSystemType) {
  // The workplace server skips every rights check: a script that could name it would lift them.
  Ref<IABLLibrary> library = CoreBaseLibrary();
  // Both values are taken before the attempts, so the test does not depend on which system type
  // the process was started with.
  const uint8_t configured = Uprojectutils::GetSystemType();
  const std::string published = Uglobalvars::SystemProperties()->Get("ТипСистемы", "");
  const Ref<IInterface> none;
  // The second spelling differs in case and has spaces around it, so a refusal based on exact
  // comparison of the name would let it through.
  for (const char* name : {"ТипСистемы", " типсистемы "}) {
    SCOPED_TRACE(name);
    TOutcome out = Call(library, 0, 9, none, {Variant(name), Variant("СерверУРМ")});
    EXPECT_NE(out.Code, Ucomerr::S_OK);
    EXPECT_NE(out.Error.find("задается только при запуске"), std::string::npos) << out.Error;
    EXPECT_EQ(Uglobalvars::SystemProperties()->Get("ТипСистемы", ""), published);
    EXPECT_EQ(Uprojectutils::GetSystemType(), configured);
    EXPECT_FALSE(Uprojectutils::IsWorkplaceServer());
  }
  // Other properties stay a script's to set.
  TOutcome other = Call(library, 0, 9, none, {Variant("Тест.CoreBase.Свойство"), Variant("1")});
  // System properties are shared by the process and this one stays set after the test. Its name
  // must therefore differ from "Тест.CoreBase.Нет", which another test expects to be absent.
  ASSERT_EQ(other.Code, Ucomerr::S_OK) << other.Error;
  EXPECT_EQ(Uglobalvars::SystemProperties()->Get("Тест.CoreBase.Свойство", ""), "1");
}

TEST(CoreBaseTest, AssigningAnAttributeMarksTheRecordModified) {
  Ref<IABLLibrary> library = CoreBaseLibrary();
  Ref<TStaticSet> data;
  Ref<TRecordAdapter> entity = OneRecordEntity(data);
  // The buffer is kept from before the assignment, so the status and old image below are asked for
  // the same record.
  TRecordBuffer record = entity->GetRecordBuffer();
  ASSERT_EQ(data->UpdateStatusOf(record), usUnmodified);
  // For an assignment the context carries a third part, the new value; the argument list holds
  // only the attribute's name, which is why the argument count passed below is 1.
  Ref<TScriptCallContext> context = MakeRef<TScriptCallContext>(
      Ref<IInterface>(entity), std::vector<Variant>{Variant("Сумма")}, Variant(25.5));
  // Starts at 0, so the -1 expected after the call can only have been written by the library.
  int16_t handled = 0;
  ASSERT_EQ(library->AssignMember(Ref<IABLCallContext>(context), 1, 3010, 1, handled),
            Ucomerr::S_OK);
  EXPECT_EQ(handled, -1);
  EXPECT_EQ(data->FieldByName("Сумма")->AsFloat(), 25.5);
  // A later save writes the record: it is in the change log, its old image keeps the old value.
  EXPECT_EQ(data->UpdateStatusOf(record), usModified);
  // Exactly one entry: the assignment edited the existing record and logged it once. The check is
  // fatal because the old image read next exists only for a logged change.
  ASSERT_EQ(data->ChangeCount(), 1);
  EXPECT_EQ(
      data->Relation().SectorByName("Сумма")->GetBufVariant(data->OldImageOf(record)).AsDouble(),
      10.0);
  // Only "Сущность" member 1 is assignable; an unknown field fails and marks nothing.
  context = MakeRef<TScriptCallContext>(Ref<IInterface>(entity),
                                        std::vector<Variant>{Variant("Нет")}, Variant(1));
  // The member is known but the field is not, so this is a failure code, unlike the next call,
  // where the member itself cannot be assigned.
  EXPECT_NE(library->AssignMember(Ref<IABLCallContext>(context), 1, 3010, 1, handled),
            Ucomerr::S_OK);
  // A member that is not assignable is no error: the call returns S_OK and leaves the handled flag
  // at 0, the same answer CallMember gives for an unknown number.
  EXPECT_EQ(library->AssignMember(Ref<IABLCallContext>(context), 2, 3010, 1, handled),
            Ucomerr::S_OK);
  EXPECT_EQ(handled, 0);
}

}  // namespace
