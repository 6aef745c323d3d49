// The script library Versions run from Python scripts over a running layers manager on a test
// database holding the system layers of versions: the versions service and its records, copies
// of assemblies and versions as the script's options ask, the search of assemblies up and down
// their tree, the version locker and assignments to the records.
#include <gtest/gtest.h>

#include "com-face/LayersMan.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "layer-runtime/testing/VersionLayers.h"
#include "layer-runtime/versions/VersionLocker.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/ScriptExecutor.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

Variant S(const std::string& text) {
  return Variant(text);
}

// Each test writes its rows with Rows(), calls Reload() so that the lists see them, and only then
// runs scripts; rows written after Reload() would not be in those lists. The lists belong to the
// process and not to the fixture, so tests keep apart by their own alias prefix and by their own
// type numbers, 41 and up.
class VersionsLibraryTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    // The base comes first: Builder, Database and Manager are used by the lines below.
    TLayersManagerFixture::SetUp();
    Ulayersman::RegisterComServer();
    ids_ = Uversionlayers::DeclareVersionLayers(*Builder, *Database);
    // Copies take their identifiers from the database's generators.
    auto* project = dynamic_cast<TTestProject*>(Manager->GetProject().get());
    ASSERT_NE(project, nullptr);
    // The temporary reference lives to the end of the whole expression, so the raw pointer is
    // still valid when the new Ref takes hold of it. The cast to IGEN makes the stored pointer the
    // one that belongs to the identifier it is offered under.
    project->Offer(
        IGEN::IID,
        Ref<IInterface>(static_cast<IGEN*>(MakeRef<TDatabaseGenerators>(Database).get())));
    // Static, so it goes on counting across the tests of one run: the first test gets the prefix
    // "Тест.Библиотека.Версии.1.", the next one "Тест.Библиотека.Версии.2.", and aliases never
    // repeat.
    static int counter = 0;
    prefix_ = "Тест.Библиотека.Версии." + std::to_string(++counter) + ".";
  }

  std::string Alias(const std::string& name) const { return prefix_ + name; }
  // Built anew for each call from the builder and ids_, so it can be used only after SetUp has
  // declared the layers.
  Uversionlayers::TVersionRows Rows() { return {*Builder, ids_}; }
  //! The lists read the database again.
  static void Reload() { Uentitymanager::ReloadSystemLayers(Uversionlayers::VersionAliases()); }

  //! Runs a script with the alias of this case as args[1]; answers its `result`.
  Variant Run(const std::string& text, const std::string& alias) {
    Ref<TScriptExecutor> executor = MakeRef<TScriptExecutor>(nullptr);
    // Element 0 is a filler that puts the alias at args[1].
    executor->SetArguments(Variant::ArrayOf({Variant(0), S(alias)}));
    // Two lines go before the text, so line numbers in Python's messages are two higher than in
    // the script as written. The text itself must start without indentation.
    executor->LoadScriptText("import quillon\nL = args[1]\n" + text);
    executor->Run(armNormal);
    return executor->GetResult();
  }

  //! The stored rows of a layer of versions as texts of the columns asked for, in ID order.
  std::vector<std::string> Stored(int layer, const std::string& columns) {
    // The layer goes in as a parameter, but the columns are pasted into the statement, so they
    // should be literals from the tests. Columns are joined by "|" and a null becomes "-": a lock
    // of version 5 with the value 0 reads "alias|5|0".
    TSqlParams p;
    p.SetParam("pLayer", Variant(layer));
    Ref<TStaticSet> set = Database->OpenQuery(
        "select " + columns + " from LayerData where LayerRef = @pLayer order by ID", p);
    std::vector<std::string> rows;
    for (set->First(); !set->Eof(); set->Next()) {
      std::string row;
      for (int i = 0; i < set->FieldCount(); ++i)
        row += (i ? "|" : "") +
               (set->Fields(i)->IsNull() ? std::string("-") : set->Fields(i)->AsString());
      rows.push_back(row);
    }
    return rows;
  }

  // Numbers of the system layers in this database, needed both to write rows and to read them back
  // through Stored.
  Uversionlayers::TVersionLayers ids_;
  // Ends with a dot, so Alias can simply append the name.
  std::string prefix_;
};

// The code of an assembly is its type times 1000 plus its number: type 41, number 1 gives 41001.
// Here 41001 holds version 1 of the layer and the subordinate 41002, which holds version 7 of
// another layer.
TEST_F(VersionsLibraryTest, TheServiceAnswersVersionsAndAssembliesAsRecords) {
  const std::string layer = Alias("Слой");
  Rows().Type(41, "Тип сорок один");
  Rows().Assembly(41, 1, "Первая", "Год=2025");
  Rows().Assembly(41, 2, "Вторая");
  // Version 1 is not current and has 41001 as its assembly for sources; version 2 is current.
  // Keeping the two apart lets the script tell the version taken from an assembly from the current
  // one.
  Rows().Version(layer, 1, false, 41001);
  Rows().Version(layer, 2, true);
  Rows().Entry(41001, layer, 1);
  Rows().Sub(41001, 41002);
  Rows().Entry(41002, Alias("Другой"), 7);
  Rows().Version(Alias("Другой"), 7, true, 41002);
  Reload();
  // Only one alias reaches the script, so it cuts "Слой" off L to build the second one. The list
  // of all assemblies is narrowed to the two codes of this test, because other tests may have left
  // theirs in it.
  const Variant result = Run(
      "в = Versions.Версионность()\n"
      "с = в.ПолучитьОписаниеСборки(41001)\n"
      "версия = в.ПолучитьОписаниеВерсии(L, 1)\n"
      "result = [repr(в), в.ПолучитьТекущуюВерсию(L), в.ПолучитьВерсиюИзСборки(L, 41001),\n"
      "          в.ПолучитьВерсиюИзСборки(L, 41002),\n"
      "          [Versions.Версия(x).Номер for x in в.ПолучитьСписокВерсий(L)],\n"
      "          repr(с), с.Код, с.Номер, с.ТипСборки.Код, с.ТипСборки.Наименование, "
      "с.Примечание,\n"
      "          с.Контекст,\n"
      "          [[e.Сборка.Код, e.Версия.Номер, e.Некопируемая] for e in с.СобственныеВерсии],\n"
      "          sorted(Versions.ВерсияВСборке(e).Версия.Номер for e in с.Версии),\n"
      "          [Versions.ПодчиненнаяСборка(p).ПодчиненнаяСборка.Примечание\n"
      "           for p in с.ПодчиненныеСборки],\n"
      "          в.ПолучитьОписаниеСборки(49999) == None, в.ПолучитьОписаниеВерсии(L, 9) == None,\n"
      "          repr(версия), версия.ИмяОбъекта == L, версия.Наименование,\n"
      "          версия.ЭтоТекущаяВерсия, версия.СборкаДляИсточников.Код, версия.Контекст,\n"
      "          версия.Атрибут['Название'],\n"
      "          sorted(Versions.Сборка(x).Код for x in в.ПолучитьВсеСборки()\n"
      "                 if Versions.Сборка(x).Код in (41001, 41002)),\n"
      "          [[Versions.Версия(x).Номер for x in в.НайтиВерсииОбъектаПоПодчиненнойВерсии(\n"
      "               L, L[:-len('Слой')] + 'Другой', n)] for n in (7, 8)]]\n",
      layer);
  // Assembly 41002 has no entry for the layer, so asking it gives the current version, 2. The
  // assembly's own versions are just version 1, while all its versions add 7 from the subordinate.
  // The last pair searches upwards: version 7 lies in 41002, whose parent 41001 holds version 1,
  // and version 8 lies nowhere, so its list is empty. Unknown codes and numbers give None and no
  // error.
  EXPECT_EQ(result,
            Variant::ArrayOf(
                {S("<quillon.Object Versions.Версии>"),
                 Variant(2),
                 Variant(1),
                 Variant(2),
                 Variant::ArrayOf({Variant(1), Variant(2)}),
                 S("<quillon.Object Versions.Сборка>"),
                 Variant(41001),
                 Variant(1),
                 Variant(41),
                 S("Тип сорок один"),
                 S("Первая"),
                 S("Год=2025"),
                 Variant::ArrayOf({Variant::ArrayOf({Variant(41001), Variant(1), Variant(0)})}),
                 Variant::ArrayOf({Variant(1), Variant(7)}),
                 Variant::ArrayOf({S("Вторая")}),
                 Variant(true),
                 Variant(true),
                 S("<quillon.Object Versions.Версия>"),
                 Variant(true),
                 S("Версия 1"),
                 Variant(0),
                 Variant(41001),
                 Variant::Null(),
                 S("Версия 1"),
                 Variant::ArrayOf({Variant(41001), Variant(41002)}),
                 Variant::ArrayOf({Variant::ArrayOf({Variant(1)}), Variant::ArrayOf({})})}));
  // The service's own errors reach the script as failures with their messages.
  EXPECT_EQ(Run("try:\n"
                "    Versions.Версионность().ПолучитьТекущуюВерсию(L)\n"
                "except quillon.Error as e:\n"
                "    result = str(e)\n",
                Alias("БезВерсий")),
            S("Не определена текущая версия данных для слоя " + Alias("БезВерсий")));
}

// The source is 42001 with version 1 of the layer and the subordinate 43001, which holds version 1
// of the other layer. The three copies run one after another on the same rows, so each expected
// code and number depends on the copies before it.
TEST_F(VersionsLibraryTest, CopyOptionsCopyBothOrNeitherOfSubordinatesAndVersions) {
  const std::string layer = Alias("Слой"), sub = Alias("Подчиненный");
  Rows().Assembly(42, 1, "Главная");
  Rows().Assembly(43, 1, "Подчиненная");
  Rows().Version(layer, 1, true, 42001);
  Rows().Version(sub, 1, true, 43001);
  Rows().Entry(42001, layer, 1);
  Rows().Entry(43001, sub, 1);
  Rows().Sub(42001, 43001);
  Reload();
  // Each Run is a script of its own, so the helper is put in front of every text that needs it. It
  // passes its arguments on as they are, which lets a call leave out the note or the options. The
  // constants arrive as the texts "1" and "2", hence the int() before they are combined to 3.
  const std::string copy =
      "def копия(*аргументы):\n"
      "    с = Versions.Версионность().КопироватьСборкуСНовымНомером(*аргументы)\n"
      "    return [с.Код, с.Примечание, [e.Версия.Номер for e in с.СобственныеВерсии],\n"
      "            [Versions.ПодчиненнаяСборка(p).ПодчиненнаяСборка.Код\n"
      "             for p in с.ПодчиненныеСборки]]\n";
  // Both constants together copy the subordinate assembly and the versions.
  EXPECT_EQ(Run(copy + "оба = int(Versions.опцКопироватьПодчиненныеСборки) | "
                       "int(Versions.опцКопироватьВерсии)\n"
                       "result = [Versions.опцКопироватьПодчиненныеСборки, "
                       "Versions.опцКопироватьВерсии, копия(42001, 'Копия', оба)]",
                layer),
            Variant::ArrayOf(
                {S("1"), S("2"),
                 Variant::ArrayOf({Variant(42002), S("Копия"), Variant::ArrayOf({Variant(2)}),
                                   Variant::ArrayOf({Variant(43002)})})}));
  // Bit 2 is no option: the copy shares the versions and the subordinate assembly, and so does
  // a copy without options; without a note the source's note is kept.
  EXPECT_EQ(Run(copy + "result = [копия(42001, 'Без', 4), копия(42001)]", layer),
            Variant::ArrayOf(
                {Variant::ArrayOf({Variant(42003), S("Без"), Variant::ArrayOf({Variant(1)}),
                                   Variant::ArrayOf({Variant(43001)})}),
                 Variant::ArrayOf({Variant(42004), S("Главная"), Variant::ArrayOf({Variant(1)}),
                                   Variant::ArrayOf({Variant(43001)})})}));
  // A version copied on its own takes the next number; the name defaults to the source's.
  EXPECT_EQ(Run("в = Versions.Версионность()\n"
                "а = в.КопироватьВерсиюСНовымНомером(L, 1)\n"
                "б = в.КопироватьВерсиюСНовымНомером(L, 1, 'Новая')\n"
                "result = [а.Номер, а.Наименование, б.Номер, б.Наименование,\n"
                "          в.КопироватьВерсиюСНовымНомером(L, 99) == None]",
                layer),
            Variant::ArrayOf({Variant(3), S("Версия 1"), Variant(4), S("Новая"), Variant(true)}));
  // What the copies wrote is in the database.
  int copies = 0;
  // Comparing as text works because the codes all have five digits. The range leaves out the
  // source 42001 and the copied subordinate 43002, so 42002, 42003 and 42004 remain.
  for (const std::string& row : Stored(ids_.Assemblies, "INTFIELD00"))
    if (row >= "42002" && row <= "42004") ++copies;
  EXPECT_EQ(copies, 3);
}

// The entry of 44001 starts at version 1, and version 2 exists outside of it. Without a number the
// service makes version 3, the next free one, and points the entry to it; with the number 2 it
// takes the version that is already there.
TEST_F(VersionsLibraryTest, ReplacingAVersionWithoutANumberMakesANewOne) {
  const std::string layer = Alias("Слой");
  Rows().Assembly(44, 1, "Сборка");
  Rows().Version(layer, 1, true, 44001);
  Rows().Version(layer, 2, false, 44001);
  Rows().Entry(44001, layer, 1);
  Reload();
  // The first answers are collected before the second replacement, because that one changes the
  // same entry and the version read from the assembly turns from 3 to 2.
  EXPECT_EQ(Run("в = Versions.Версионность()\n"
                "новая = в.ЗаменитьВерсиюВСборке(44001, L)\n"
                "было = [repr(новая), новая.Номер, в.ПолучитьВерсиюИзСборки(L, 44001)]\n"
                "вторая = в.ЗаменитьВерсиюВСборке(44001, L, 2)\n"
                "result = было + [вторая.Номер, в.ПолучитьВерсиюИзСборки(L, 44001)]",
                layer),
            Variant::ArrayOf({S("<quillon.Object Versions.Версия>"), Variant(3), Variant(3),
                              Variant(2), Variant(2)}));
  // Replacing in an unknown assembly raises an error, unlike asking for its description, which
  // gives None.
  EXPECT_EQ(Run("try:\n"
                "    Versions.Версионность().ЗаменитьВерсиюВСборке(44999, L)\n"
                "except quillon.Error as e:\n"
                "    result = str(e)\n",
                layer),
            S("Не найдена сборка с кодом 44999"));
}

TEST_F(VersionsLibraryTest, AssembliesAreFoundUpAndDownTheirTree) {
  // 45001 (type 45) holds 46001 (type 46), which holds 47001 (type 47) and 47002 (type 47).
  for (int type : {45, 46, 47}) Rows().Assembly(type, 1, "Сборка " + std::to_string(type));
  // A second assembly of type 47 under the same parent makes the search by type choose between two
  // matches.
  Rows().Assembly(47, 2, "Вторая 47");
  Rows().Sub(45001, 46001);
  Rows().Sub(46001, 47001);
  Rows().Sub(46001, 47002);
  Reload();
  // The helper for a single assembly checks for None first, since a search that finds nothing has
  // no code to read. Calls that differ in one argument stand side by side, to show what the type
  // and the last zero change.
  const Variant result =
      Run("в = Versions.Версионность()\n"
          "def коды(список):\n"
          "    return sorted(Versions.Сборка(x).Код for x in список)\n"
          "def код(сборка):\n"
          "    return None if сборка == None else сборка.Код\n"
          "result = [коды(в.НайтиСборкиПоПодчиненной(47001)),\n"
          "          коды(в.НайтиСборкиПоПодчиненной(47001, '', 0, 0)),\n"
          "          коды(в.НайтиСборкиПоПодчиненной(47001, '', 45)),\n"
          "          код(в.НайтиПодчиненнуюСборкуПоТипу(45001, 47)),\n"
          "          код(в.НайтиПодчиненнуюСборкуПоТипу(45001, 47, 0)),\n"
          "          код(в.НайтиПодчиненнуюСборкуПоТипу(46001, 47, 0))]",
          "");
  // Upwards from 47001 both ancestors are found; the last zero leaves the direct parent 46001, and
  // the type 45 leaves 45001. Downwards from 45001 type 47 is found two levels below, and 47002 is
  // answered, not 47001. With the zero 45001 gives nothing, as it holds only 46001 directly, while
  // 46001 still gives 47002.
  EXPECT_EQ(result, Variant::ArrayOf({Variant::ArrayOf({Variant(45001), Variant(46001)}),
                                      Variant::ArrayOf({Variant(46001)}),
                                      Variant::ArrayOf({Variant(45001)}), Variant(47002),
                                      Variant::Null(), Variant(47002)}));
}

// A version can be locked by itself or through an assembly that holds it. Version 3 is in 48001,
// which is locked as a whole; version 5 has a lock of its own.
TEST_F(VersionsLibraryTest, TheLockerAnswersAndSetsLocksOfVersions) {
  const std::string layer = Alias("Слой");
  Rows().Entry(48001, layer, 3);
  // Layer and version are null here: this lock names just the assembly.
  Rows().Lock(Variant::Null(), Variant::Null(), Variant(48001), 1);
  Rows().Lock(S(layer), Variant(5), Variant::Null(), 1);
  // The locker is a singleton that may have read its locks before these rows were written, so it
  // is refreshed in place of the usual Reload().
  Supports<IRefreshable>(
      Uglobalvars::ObjectFactory()->GetSingletonAs<IVersionLocker>("VersionLocker"))
      ->Refresh();
  // The alias in upper case must reach the same lock of version 5, so aliases are compared without
  // regard to case. Setting the lock of version 7 a second time checks that a repeated call gives
  // None and adds no row.
  const Variant result =
      Run("б = Versions.БлокировщикВерсий()\n"
          "было = [repr(б), б.ВерсияЗаблокированна(L, 3), б.ВерсияЗаблокированна(L, 4),\n"
          "        б.ПолучитьСписокЗаблокированныхВерсий(L)]\n"
          "б.УстановитьБлокировкуВерсииСлоя(L, 7, 1)\n"
          "б.УстановитьБлокировкуВерсииСлоя(L.upper(), 5, 0)\n"
          "result = было + [б.ПолучитьСписокЗаблокированныхВерсий(L),\n"
          "                 б.УстановитьБлокировкуВерсииСлоя(L, 7, 1) == None]",
          layer);
  // Version 3 answers as locked through its assembly, yet the list names only versions with a lock
  // of their own: "5" before the changes and "7" after them.
  EXPECT_EQ(result, Variant::ArrayOf({S("<quillon.Object Versions.БлокировкиВерсий>"), Variant(1),
                                      Variant(0), S("5"), S("7"), Variant(true)}));
  // The lock of the assembly has no alias, so its row starts with "-" and is passed over, as are
  // locks of other layers. What is left after the alias and the bar is the version and its value.
  std::vector<std::string> locks;
  for (const std::string& row : Stored(ids_.Locks, "STRFIELD00, INTFIELD00, INTFIELD02"))
    if (row.starts_with(layer + "|")) locks.push_back(row.substr(layer.size() + 1));
  // Unlocking keeps the row and writes 0 to it, so version 5 is still here as "5|0".
  EXPECT_EQ(locks, (std::vector<std::string>{"5|0", "7|1"}));
}

// Every value is read back through the same records after the assignments, so the expected array
// shows what the setters left behind.
TEST_F(VersionsLibraryTest, AssignmentsWriteTheRecordsFields) {
  const std::string layer = Alias("Слой");
  Rows().Type(49, "Тип");
  Rows().Type(50, "Другой тип");
  Rows().Assembly(49, 1, "Сборка");
  Rows().Version(layer, 1, true, 49001);
  Rows().Entry(49001, layer, 1);
  Reload();
  // A version is no assembly, so the last assignment must fail. It comes after the one of None,
  // and the later comparison with None therefore also shows that the failure changed nothing. The
  // message is copied inside the handler because Python drops the name e when the handler ends.
  const Variant result =
      Run("в = Versions.Версионность()\n"
          "с = в.ПолучитьОписаниеСборки(49001)\n"
          "версия = в.ПолучитьОписаниеВерсии(L, 1)\n"
          "запись = Versions.ВерсияВСборке(с.СобственныеВерсии.ВзятьОбъект(0))\n"
          "версия.Наименование = 'Переименована'\n"
          "версия.ЭтоТекущаяВерсия = 0\n"
          "версия.Контекст = 'Год=2026'\n"
          "версия.СборкаДляИсточников = None\n"
          "с.Примечание = 'Новое примечание'\n"
          "с.Номер = 7\n"
          "запись.Некопируемая = 1\n"
          "ошибка = ''\n"
          "try:\n"
          "    версия.СборкаДляИсточников = версия\n"
          "except quillon.Error as e:\n"
          "    ошибка = str(e)\n"
          "result = [версия.Наименование, версия.ЭтоТекущаяВерсия, версия.Контекст,\n"
          "          версия.СборкаДляИсточников == None, с.Примечание, с.Номер, с.Код,\n"
          "          запись.Некопируемая, запись.Атрибут['НеКопировать'], ошибка != '']\n",
          layer);
  // Setting the number to 7 moves the code as well, from 49001 to 49007. The flag set on the entry
  // reads as 1 both as its property and as the attribute НеКопировать, two ways to one value.
  EXPECT_EQ(result, Variant::ArrayOf({S("Переименована"), Variant(0), S("Год=2026"), Variant(true),
                                      S("Новое примечание"), Variant(7), Variant(49007), Variant(1),
                                      Variant(1), Variant(true)}));
}

}  // namespace
