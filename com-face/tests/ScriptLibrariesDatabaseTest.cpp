// The script libraries that reach the database, run from Python scripts over a real layers
// manager on a test database: operation metadata lists of Ops, transactions and statements of
// LayersDataFlow, the denormalized entity of Import over a layer's current record, and every
// member of Import's import-scheme definitions.
#include <gtest/gtest.h>

#include "com-face/ImportImpl.h"
#include "com-face/LayersMan.h"
#include "com-face/MainImpl.h"
#include "com-face/StatesImpl.h"
#include "exchange/imports/ImportSchemes.h"
#include "exchange/imports/testing/ImportDefinitionLayers.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/ObjectHandles.h"
#include "platform/dataset/Field.h"
#include "platform/events/Controller.h"
#include "platform/host/DataSetAdapter.h"
#include "platform/host/ScriptExecutor.h"
#include "platform/sql/testing/TestDatabase.h"
#include "workflow/StateInterfaces.h"
#include "workflow/StateWorkflow.h"

namespace {

// Rows, script arguments and expected results all build their text through this one function, so
// both sides of a comparison hold a Variant made the same way.
Variant S(const char* text) {
  return Variant(std::string(text));
}

// The tests share one set of stored rows, added at the first SetUp and never rebuilt, so a
// committed change stays for the tests after it. For that reason the sum of "первая" is compared
// with a value read at the start of a test, not with the 10 it was created with, while the sum and
// name of "вторая" must stay 20 and "вторая", as other tests expect them literally.
class ScriptLibrariesDatabaseTest : public TLayersManagerFixture {
 protected:
  // The base SetUp must run first: the code below adds its layers through the Builder that the
  // base provides.
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    Ulayersman::RegisterComServer();
    // A function-local static runs its initializer once per process, so the layers and rows are
    // added at the first test only; adding them for each test would repeat the aliases and break
    // the exact counts the tests expect. The captured `this` is used only during that first call
    // and is not kept.
    static const bool made = [this] {
      // The three operation metadata layers: types, their bindings to layers and the
      // parameters of the bindings.
      auto layer = [&](const char* alias, const std::vector<TFieldSpec>& fields) {
        // The alias doubles as the layer's name. The ID and LayerRef fields are the same for the
        // three layers, so callers list only the fields that differ.
        const int id = Builder->AddSystemLayer(alias, alias);
        Builder->AddField(id, FieldSpec("ID", "ID", 1, 0));
        Builder->AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
        for (const TFieldSpec& field : fields) Builder->AddField(id, field);
        return id;
      };
      // The scripts read these fields by their first name, while AddRow below fills them by the
      // second, the column: "Код" in a script is INTFIELD00 in a row. The two lists have to be
      // changed together.
      const int types =
          layer("Платформа.Поправки.Операции.Типы",
                {FieldSpec("Код", "INTFIELD00", 1, 2), FieldSpec("Name", "STRFIELD00", 3, 2),
                 FieldSpec("Обработчик", "STRFIELD01", 3, 2),
                 FieldSpec("Инкрементность", "INTFIELD01", 1, 2),
                 FieldSpec("ИнформационнаяОперация", "INTFIELD02", 1, 2)});
      // Only the first element spells std::pair: the list's element type is deduced from it and
      // the other braces convert to it. The flag `code == 2` is set for "Изменение" alone, which
      // is why the script later reads Инкрементность as 1 for type 2.
      for (auto [code, name] : {std::pair{1, "Вставка"}, {2, "Изменение"}, {3, "Удаление"}})
        Builder->AddRow(types, {{"INTFIELD00", Variant(code)},
                                {"STRFIELD00", S(name)},
                                {"STRFIELD01", S("Обработка")},
                                {"INTFIELD01", Variant(code == 2)},
                                {"INTFIELD02", Variant(0)}});
      const int bindings = layer(
          "Платформа.Поправки.Операции.ПривязкаКСлоям",
          {FieldSpec("КодЗаписи", "INTFIELD00", 1, 2), FieldSpec("ТипОперации", "INTFIELD01", 1, 2),
           FieldSpec("АлиасСлоя", "STRFIELD00", 3, 2),
           FieldSpec("СлойОписания", "STRFIELD01", 3, 2)});
      // This row's code 7, type 2 and layer alias are repeated in both parameter rows below. A
      // binding and its parameters share these three values, so a change here has to be made there
      // too.
      Builder->AddRow(bindings, {{"INTFIELD00", Variant(7)},
                                 {"INTFIELD01", Variant(2)},
                                 {"STRFIELD00", S("Тест.Библиотеки.Строки")},
                                 {"STRFIELD01", S("Тест.Библиотеки.Операции")}});
      const int params = layer("Платформа.Поправки.Операции.ПараметрыПоСлоям",
                               {FieldSpec("Привязка_КодЗаписи", "INTFIELD00", 1, 2),
                                FieldSpec("Привязка_ТипОперации", "INTFIELD01", 1, 2),
                                FieldSpec("Привязка_АлиасСлоя", "STRFIELD00", 3, 2),
                                FieldSpec("ИмяПараметра", "STRFIELD01", 3, 2),
                                FieldSpec("ЗначениеПараметра", "STRFIELD02", 3, 2)});
      // Two parameters of the same binding, which differ only in name and value. They account for
      // the count of 2 in the operations test and for the two "name=value" strings in the record
      // test.
      for (auto [name, value] : {std::pair{"Маппинг.Ключи", "КБК"}, {"Маппинг.Значения", "Сумма"}})
        Builder->AddRow(params, {{"INTFIELD00", Variant(7)},
                                 {"INTFIELD01", Variant(2)},
                                 {"STRFIELD00", S("Тест.Библиотеки.Строки")},
                                 {"STRFIELD01", S(name)},
                                 {"STRFIELD02", S(value)}});
      // A layer whose rows the scripts change and read.
      LayerId = Builder->AddLayer("Тест.Библиотеки.Строки", "Строки");
      Builder->AddField(LayerId, FieldSpec("ID", "ID", 1, 0));
      Builder->AddField(LayerId, FieldSpec("Сумма", "INTFIELD00", 1, 2));
      Builder->AddField(LayerId, FieldSpec("Имя", "STRFIELD00", 3, 2));
      // The id of this row is kept because StoredSum and the raw update statements address it by
      // ID. The row "вторая" is reached by its name only, so its id is dropped.
      RowId = Builder->AddRow(LayerId, {{"INTFIELD00", Variant(10)}, {"STRFIELD00", S("первая")}});
      Builder->AddRow(LayerId, {{"INTFIELD00", Variant(20)}, {"STRFIELD00", S("вторая")}});
      return true;
    }();
    (void)made;
  }

  //! Runs a script with `args`; answers its `result`.
  static Variant Run(const std::string& text, std::vector<Variant> args = {}) {
    Ref<TScriptExecutor> executor = MakeRef<TScriptExecutor>(nullptr);
    // Slot 0 is filled here, so the first value a test passes is args[1] in the script: with
    // {layer, other} the script finds the layer in args[1] and the other in args[2].
    args.insert(args.begin(), Variant(0));
    executor->SetArguments(Variant::ArrayOf(std::move(args)));
    executor->LoadScriptText(text);
    executor->Run(armNormal);
    return executor->GetResult();
  }

  //! The sum of the row, read on a connection of its own.
  int StoredSum() {
    // The connection is opened at the first call and reused. As it is not the manager's
    // connection, it shows what has reached the database for others, not what an unfinished unit
    // of the manager sees. The tests call it before a unit is opened or after it has ended.
    static Ref<TQueryManager> reader = SharedTestDatabase().Connect();
    TSqlParams params;
    params.SetParam("ID", Variant(RowId));
    return reader->OpenQuery("select INTFIELD00 from LayerData where ID = @ID", params)
        ->FieldByName("INTFIELD00")
        ->AsInteger();
  }

  //! The layer of the rows, open and positioned on the row of a name.
  Ref<ILayer> OpenOn(const std::string& name) {
    // A call makes a layer object with a cursor of its own, so two layers opened on the same alias
    // can stand on different rows at the same time; the import test relies on this.
    Ref<ILayer> layer = Manager->CreateLayer(Variant("Тест.Библиотеки.Строки"));
    // Open is reached through the concrete TLayer. The cast is to a reference, so a layer of
    // another class would throw std::bad_cast here instead of giving a null pointer.
    dynamic_cast<TLayer&>(*layer).Open(nullptr, false);
    TStaticSet& rows = *layer->GetData();
    // The return from inside the loop leaves the cursor on the matching row, and that position is
    // the result callers need: the scripts work on the layer's current record.
    for (rows.First(); !rows.Eof(); rows.Next())
      if (rows.FieldByName("Имя")->AsString() == name) return layer;
    // ADD_FAILURE marks the test failed but lets it go on. The fatal FAIL() cannot be used in a
    // function that returns a value. The layer returned after it stands past its last row.
    ADD_FAILURE() << "no row " << name;
    return layer;
  }

  // Static because gtest makes a new fixture object for each test, while the ids are assigned only
  // in the one-time part of SetUp.
  static inline int LayerId = 0;
  static inline int RowId = 0;
};

// Of the codes 1, 2 and 3 the filter "Код >= 2" keeps 2 and 3, whose names are sorted so that the
// check does not depend on the order of the filtered list. Searching for code 3 finds "Удаление";
// code 9 is in no row, and the result then compares equal to None rather than raising an error.
TEST_F(ScriptLibrariesDatabaseTest, OpsFiltersAndFindsOperationMetadataRecords) {
  // The cache is reset before the script so that the operation lists are read from the stored rows
  // and not from what an earlier test may have left loaded.
  TLayer::ResetSystemLayerCache();
  const Variant result = Run(
      "ops = Ops.Операционность()\n"
      "типы = ops.СписокТиповОпераций()\n"
      "отбор = типы.ФильтрСущностей('Код >= 2')\n"
      "найдено = типы.НайтиСущность('Код', 3)\n"
      "нет = типы.НайтиСущность('Код', 9)\n"
      "result = [repr(ops), repr(типы), типы.Размер(), "
      "sorted(e.Атрибут['Name'] for e in отбор), найдено.Атрибут['Name'], "
      "нет == None, ops.СписокПривязокКСлою().Размер(), ops.СписокПараметровОпераций().Размер()]");
  EXPECT_EQ(result, Variant::ArrayOf({S("<quillon.Object Ops.Операции>"),
                                      S("<quillon.Object Ops.СписокСущностей>"), Variant(3),
                                      Variant::ArrayOf({S("Изменение"), S("Удаление")}),
                                      S("Удаление"), Variant(true), Variant(1), Variant(2)}));
}

// The values are collected into a list before the name is changed, so the list keeps "Изменение"
// while the last element, read through a newly found record, is "Правка". The script then puts the
// old name back: the rows are shared, and the test of the operation lists expects "Изменение".
TEST_F(ScriptLibrariesDatabaseTest, OpsRecordsReadAndWriteTheirFields) {
  TLayer::ResetSystemLayerCache();
  // A type, its binding and the binding's parameters through their typed members; a name
  // written through the record reads back from the same row.
  const Variant result =
      Run("ops = Ops.Операционность()\n"
          "т = Ops.ТипОперации(ops.СписокТиповОпераций().НайтиСущность('Код', 2))\n"
          "п = Ops.ПривязкаКСлоям(ops.СписокПривязокКСлою().ВзятьОбъект(0))\n"
          "параметры = [Ops.ПараметрыОперации(x) for x in п.Параметры]\n"
          "ответ = [т.Код, т.Наименование, т.Обработчик, т.Инкрементность, т.Информационность,\n"
          "         п.Код, п.ТипОперации, п.АлиасСлоя, п.АлиасХранилища,\n"
          "         sorted(x.Имя + '=' + x.Значение for x in параметры),\n"
          "         [(x.Привязка, x.ТипОперации, x.АлиасСлоя) for x in параметры][0]]\n"
          "т.Наименование = 'Правка'\n"
          "ответ.append(Ops.ТипОперации(ops.СписокТиповОпераций().НайтиСущность('Код', 2))"
          ".Наименование)\n"
          "т.Наименование = 'Изменение'\n"
          "result = ответ\n");
  // The parameters are sorted as text, so "Маппинг.Значения" comes before "Маппинг.Ключи", the
  // reverse of the order in which they were added. The next element is the triple 7, 2 and layer
  // alias that ties a parameter to its binding.
  EXPECT_EQ(
      result,
      Variant::ArrayOf(
          {Variant(2), S("Изменение"), S("Обработка"), Variant(1), Variant(0), Variant(7),
           Variant(2), S("Тест.Библиотеки.Строки"), S("Тест.Библиотеки.Операции"),
           Variant::ArrayOf({S("Маппинг.Значения=Сумма"), S("Маппинг.Ключи=КБК")}),
           Variant::ArrayOf({Variant(7), Variant(2), S("Тест.Библиотеки.Строки")}), S("Правка")}));
}

TEST_F(ScriptLibrariesDatabaseTest, DataFlowStatementsRollBackOrCommitOnTheMainDatabase) {
  // The statement carries its own single quotes because it is pasted into the scripts as a Python
  // string literal; SQL text with a single quote inside would end that literal early. The update
  // is relative, so a statement applied twice would show as +10 and not pass for a single +5.
  const std::string update =
      "'update LayerData set INTFIELD00 = INTFIELD00 + 5 where ID = " + std::to_string(RowId) + "'";
  // Read now because other tests may already have raised the sum; the checks below need only the
  // difference.
  const int before = StoredSum();
  // A statement, then a roll-back: nothing changes. No alias and "" are both the main database.
  EXPECT_EQ(Run("с = LayersDataFlow.ПолучитьСлойницу()\n"
                "result = [repr(с), с.НачатьИзменения(), с.ОработатьЗапрос(" +
                update +
                "), "
                "с.ОтменитьИзменения(''), с.ЗавершитьИзменения()]"),
            Variant::ArrayOf({S("<quillon.Object LayersDataFlow.Слойница>"), Variant(true),
                              Variant(true), Variant(true), Variant(false)}));
  // The statement itself answered true, so the unchanged sum is the work of the roll-back. The
  // false from the final commit in that script shows that no unit was left open to commit.
  EXPECT_EQ(StoredSum(), before);
  EXPECT_EQ(Run("с = LayersDataFlow.ПолучитьСлойницу()\n"
                "с.НачатьИзменения('')\n"
                "с.ОработатьЗапрос(" +
                update +
                ")\n"
                "result = с.ЗавершитьИзменения()"),
            Variant(true));
  // The unit was opened with '' and committed with no alias, so this also checks that both
  // spellings end the same unit.
  EXPECT_EQ(StoredSum(), before + 5);
  // The error flag: assigned, read, and a unit with it set does not commit.
  EXPECT_EQ(Run("с = LayersDataFlow.ПолучитьСлойницу()\n"
                "с.НачатьИзменения()\n"
                "с.ОработатьЗапрос(" +
                update +
                ")\n"
                "с.ЕстьОшибкиВТранзакции[''] = 1\n"
                "флаг = с.ЕстьОшибкиВТранзакции()\n"
                "result = [флаг, с.ЗавершитьИзменения(), с.ЕстьОшибкиВТранзакции('')]"),
            Variant::ArrayOf({Variant(1), Variant(false), Variant(0)}));
  // Still one +5 and not two: the flag was set to 1, the commit answered false and the second
  // update was not kept. The flag then reads 0 again, so it does not carry over to a later unit.
  EXPECT_EQ(StoredSum(), before + 5);
}

// Both rounds end with the edit stored, so the sum grows by 100 each time: starting from 10, the
// roll-back round leaves 110 and the commit round 210. Each round therefore opens a new layer and
// reads the stored sum again.
TEST_F(ScriptLibrariesDatabaseTest, ALayerSavedInsideTheScriptsChangesWaitsForTheirEnd) {
  // A script opens its changes, a layer is saved meanwhile, the script ends them: the layer's
  // edits are stored (and the layer announces its save) only when the script commits; a roll-back
  // leaves them pending as they were.
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "roll back");
    Ref<ILayer> layer = OpenOn("первая");
    TLayer& rows = dynamic_cast<TLayer&>(*layer);
    int announced = 0;
    // The counter tells a save that was only requested from one that was completed: the handler is
    // expected to run when the edits are really stored, not when Save returns.
    rows.ConnectController("ПослеСохраненияИзменений",
                           Ref<IController>(MakeRef<TFunctionController>(
                               [&](const Ref<IParamValues>&) { ++announced; })));
    const int before = StoredSum();
    TStaticSet& data = *layer->GetData();
    // Edit and Post change only the layer's in-memory set. Until Save the row is a pending update,
    // and the database still holds the old sum.
    data.Edit();
    data.FieldByName("Сумма")->SetAsInteger(before + 100);
    data.Post();
    // The changes stay open after this script run has ended and are finished by another run
    // further down, so they belong to the layers manager and not to the script that began them.
    // ASSERT stops the test here, since without an open unit the Save below would store at once.
    ASSERT_EQ(Run("result = LayersDataFlow.ПолучитьСлойницу().НачатьИзменения()"), Variant(true));
    rows.Save(false);
    // Save has returned, yet nothing is announced and the updates still count as pending. If they
    // were marked as saved at this point, a roll-back would lose the user's edit.
    EXPECT_EQ(announced, 0);
    EXPECT_TRUE(rows.UpdatesPending());
    if (commit) {
      // The script's commit completes the layer's save as well: one call stores the new sum,
      // announces once and clears the pending mark, with no second Save.
      EXPECT_EQ(Run("result = LayersDataFlow.ПолучитьСлойницу().ЗавершитьИзменения()"),
                Variant(true));
      EXPECT_EQ(StoredSum(), before + 100);
      EXPECT_EQ(announced, 1);
      EXPECT_FALSE(rows.UpdatesPending());
    } else {
      // The commit after the roll-back answers false, which shows that the unit is closed. The
      // later Save in this branch depends on that: it must run outside any script changes to store
      // at once.
      EXPECT_EQ(Run("с = LayersDataFlow.ПолучитьСлойницу()\n"
                    "result = [с.ОтменитьИзменения(), с.ЗавершитьИзменения()]"),
                Variant::ArrayOf({Variant(true), Variant(false)}));
      EXPECT_EQ(StoredSum(), before);
      EXPECT_EQ(announced, 0);
      EXPECT_TRUE(rows.UpdatesPending());
      // The save moved the cursor; the edited row keeps its pending value.
      ASSERT_TRUE(data.Locate("Имя", S("первая")));
      EXPECT_EQ(data.FieldByName("Сумма")->AsInteger(), before + 100);
      // The pending edit saves on its own afterwards.
      rows.Save(false);
      // With the script's unit gone, the same edit is stored directly. The count of 1 also shows
      // that the earlier Save, which was rolled back, left no late announcement behind.
      EXPECT_EQ(StoredSum(), before + 100);
      EXPECT_EQ(announced, 1);
    }
  }
}

// The scripts catch quillon.Error and return its text, so a call that does not fail leaves no
// message to compare and the check fails. The statement chosen would empty the table if the
// unknown alias fell back to the main database.
TEST_F(ScriptLibrariesDatabaseTest, DataFlowNamesAnUnknownAliasAndRefusesAForeignTarget) {
  // The alias is named, not the statement; the statement does not run.
  const Variant failed =
      Run("import quillon\n"
          "с = LayersDataFlow.ПолучитьСлойницу()\n"
          "try:\n"
          "    с.ОработатьЗапрос('delete from LayerData', 'НетТакойБазы')\n"
          "except quillon.Error as e:\n"
          "    result = str(e)\n");
  // Only the start of the message is compared, so text may follow the alias; the next check makes
  // sure that this text does not include the statement.
  EXPECT_TRUE(failed.AsString().starts_with(
      "Не удалось получить объект доступа к БД для подключения НетТакойБазы"))
      << failed.AsString();
  EXPECT_EQ(failed.AsString().find("delete"), std::string::npos);
  EXPECT_EQ(StoredSum() > 0, true) << "the row is still there";
  // Any other object cast to the manager's type is refused.
  EXPECT_EQ(Run("import quillon\n"
                "с = LayersDataFlow.Слойница(CoreBase.СоздатьСписок())\n"
                "try:\n"
                "    с.НачатьИзменения()\n"
                "except quillon.Error as e:\n"
                "    result = str(e)\n"),
            S("LayersDataFlow.Слойница: объект не является менеджером слоёв"));
}

// The inner block matters: the adapter, its interface and the strong reference to the set are all
// released at its closing brace, leaving only the weak reference. Moving one of them outside would
// keep the set alive and fail the last check.
TEST_F(ScriptLibrariesDatabaseTest, DataFlowTableIsFreedWithItsAdapter) {
  // The table is an adapter over an in-memory set bound to the main query manager; the script
  // keeps no other reference, so the set ends with the adapter.
  WeakRef<TStaticSet> set;
  {
    Variant adapter = Run("result = LayersDataFlow.ПолучитьСлойницу().СоздатьТаблицу()");
    ASSERT_TRUE(adapter.IsInterface());
    Ref<IStaticSet> face = Supports<IStaticSet>(adapter.AsInterface());
    ASSERT_TRUE(face);
    EXPECT_TRUE(face->OwnsDataSet());
    Ref<TStaticSet> data = face->GetDataSet();
    ASSERT_TRUE(data);
    // Comparing pointers checks identity: the table must work through the manager's own query
    // manager, not through another one connected to the same database.
    EXPECT_EQ(data->QueryManager().get(), Ref<IInterface>(Manager->GetQueryManager()).get());
    set = data;
  }
  EXPECT_FALSE(set.Lock()) << "releasing the adapter frees its set";
}

// A path is a joined name and a field divided by a dot, so "Док.Сумма" reads field Сумма of the
// layer added as "Док". The three failing paths cover an empty name, an empty field and a name
// that was not added. Adding another layer under "Док" replaces the first: the name reads "вторая"
// before and "первая" after.
TEST_F(ScriptLibrariesDatabaseTest, ImportJoinsTheCurrentRecordsOfLayersUnderNames) {
  Ref<ILayer> layer = OpenOn("вторая");
  Ref<ILayer> other = OpenOn("первая");
  const Variant result =
      Run("import quillon\n"
          "и = Import.Импорт()\n"
          "д = и.СоздатьДенормализованнуюСущность()\n"
          "д.ДобавитьСущность('Док', args[1])\n"
          "ошибки = []\n"
          "for путь in ['.Сумма', 'Док.', 'Нет.Сумма']:\n"
          "    try:\n"
          "        д.Атрибут[путь]\n"
          "    except quillon.Error as e:\n"
          "        ошибки.append(str(e))\n"
          "сумма, имя = д.Атрибут['Док.Сумма'], д.Атрибут['Док.Имя']\n"
          "д.ДобавитьСущность('Док', args[2])\n"
          "result = ' | '.join(str(x) for x in [repr(д), сумма, имя, д.Атрибут['Док.Имя'], "
          "д.АтрибутСуществует('Сумма'), д.АтрибутСуществует('Док.Сумма'), "
          "д.АтрибутСуществует('Док.Нет'), д.АтрибутПустой('Док.Сумма')] + ошибки)",
          {Variant(Ref<IInterface>(layer)), Variant(Ref<IInterface>(other))});
  // The 20 and "вторая" were read before the replacement, and the values after them come from the
  // second layer. "Сумма" without a name does not exist, and the existence checks answer False
  // where reading such a path raises an error.
  EXPECT_EQ(result.AsString(),
            "<quillon.Object Import.ДенормализованнаяСущность> | 20 | вторая | первая | False | "
            "True | False | 0 | Не удалось получить значение атрибута .Сумма | Не удалось "
            "получить значение атрибута Док. | Не удалось получить значение атрибута Нет.Сумма");
}

// The import-scheme definitions in their five system layers: a scheme of two document parities
// stored out of their order, an area parity under the first with one under it, a field mapping.
void DeclareImportSchemes(TMetadataBuilder& b) {
  using namespace Uimportdefs;
  const TImportDefinitionLayers layers = AddImportDefinitionLayers(b);
  const int schemes = layers.Schemes;
  const int inScheme = layers.ParitiesInScheme;
  const int docs = layers.DocsParity;
  const int areas = layers.AreaParity;
  const int mappings = layers.FieldsMapping;
  // Answers the new row's id, which the scheme members, area parities and field mappings store to
  // point at this parity. The flags 1 and 0 are what the script prints side by side as "10",
  // update allowed and insert not.
  auto parity = [&](const char* name, const char* receiver) {
    return b.AddRow(docs, {{"STRFIELD00", S(name)},
                           {"STRFIELD01", S(receiver)},
                           {"STRFIELD02", S("Источник")},
                           {"INTFIELD00", Variant(1)},
                           {"INTFIELD01", Variant(0)},
                           {"STRFIELD03", S("Год = 2024")}});
  };
  const int first = parity("Тест.Импорт.Расходы.Строки", "Приемник.Строки");
  const int second = parity("Тест.Импорт.Расходы.Заголовки", "Приемник.Заголовки");
  const int scheme = b.AddRow(schemes, {{"STRFIELD00", S("Тест.Импорт.Расходы")}});
  // The parity added first gets order 2 and the second gets order 1. A scheme that listed its
  // members as stored would give "Строки" first, while the test expects "Заголовки" first.
  for (auto [member, order] : {std::pair{first, 2}, {second, 1}})
    b.AddRow(inScheme, {{"INTFIELD00", Variant(member)},
                        {"STRFIELD00", S("член")},
                        {"INTFIELD01", Variant(1)},
                        {"INTFIELD02", Variant(0)},
                        {"INTFIELD03", Variant(order)},
                        {"INTFIELD04", Variant(scheme)}});
  // The flags are 0 and 1, the opposite of the document parity's 1 and 0, so an area that answered
  // its head's values instead of its own would be noticed.
  const int area = b.AddRow(areas, {{"INTFIELD00", Variant(first)},
                                    {"STRFIELD00", S("Строки")},
                                    {"STRFIELD01", S("Источник.Строки")},
                                    {"STRFIELD02", S("Заменитель")},
                                    {"INTFIELD01", Variant(0)},
                                    {"INTFIELD02", Variant(1)},
                                    {"STRFIELD03", S("Сумма > 0")}});
  // INTFIELD00 holds the id of the record above: for the previous row the document parity, here
  // the area just added. That gives two levels, and the script checks that "Подстроки" names the
  // area as its head, not the document parity.
  b.AddRow(areas, {{"INTFIELD00", Variant(area)}, {"STRFIELD00", S("Подстроки")}});
  b.AddRow(mappings, {{"INTFIELD00", Variant(first)},
                      {"STRFIELD00", S("Код")},
                      {"STRFIELD01", S("Источник.Код")},
                      {"INTFIELD01", Variant(1)}});
  // The reload has to follow the last AddRow, so that the definitions are read from layers that
  // already contain these rows.
  Uentitymanager::ReloadSystemLayers({kHandlerConnectionsAlias, kSchemesAlias,
                                      kParitiesInSchemeAlias, kDocsParityAlias, kAreaParityAlias,
                                      kFieldsMappingAlias});
}

// The definitions as a script reads them: the lists of the library, a scheme by name with its
// parities in order, a parity's properties, its area parities with their head and their own.
// The items of every list take their Import type (the records answer the core entity too), so
// both the definition's members and the entity's are reachable on them.
TEST_F(ScriptLibrariesDatabaseTest, ImportAnswersTheSchemeDefinitionsToScripts) {
  // Declared once per process, since a second pass would add another scheme under the same name
  // and the script's full lists would show it twice. The registration goes before the reload that
  // ends the declaration.
  static const bool declared = [this] {
    Uimportdefs::RegisterImportDefs();
    DeclareImportSchemes(*Builder);
    return true;
  }();
  (void)declared;
  const Variant result = Run(
      "и = Import.Импорт()\n"
      "с = и.СхемаПоИмени('Тест.Импорт.Расходы')\n"
      "строки = [repr(с), str(с.ИД > 0), с.Имя,\n"
      "          ', '.join(п.Имя for п in с.Соответствия),\n"
      "          '; '.join(f'{repr(в)} {в.Порядок} {в.ИмяСоответствия} '\n"
      "                    f'{в.Соответствие.Имя} {в.АтрибутСуществует(\"Порядок\")}'\n"
      "                    for в in с.СоответствияВСхеме)]\n"
      "п = и.СоответствиеПоИмени('Тест.Импорт.Расходы.Строки')\n"
      "строки += [repr(п), п.АлиасПриемника, п.АлиасИсточника, п.ФильтрИсточника,\n"
      "           f'{п.МожноОбновлять}{п.МожноВставлять}', str(п.ЗаглавноеСоответствие),\n"
      "           str(len(list(п.ПодлюченияОбработчиков)))]\n"
      "строки += [f'{repr(м)} {м.ПолеПриемника} {м.Значение} {м.Ключ} {м.ИДСоответствия == п.ИД}'\n"
      "           for м in п.СоответствияПолей]\n"
      "for о in п.ПодчиненныеСоответствия:\n"
      "    строки.append(' '.join(str(x) for x in [repr(о), о.ИДЗаголовка == п.ИД, "
      "о.ПутьВПриемнике,\n"
      "        о.ПутьВИсточнике, о.ЗаменительИсточника, о.ФильтрИсточника, о.МожноОбновлять,\n"
      "        о.МожноВставлять, о.ЗаглавноеСоответствие.ИД == п.ИД, о.ИД > 0]))\n"
      "    строки += [f'{о2.ПутьВПриемнике} {о2.ЗаглавноеСоответствие.ИД == о.ИД}'\n"
      "               for о2 in о.ПодчиненныеСоответствия]\n"
      "строки.append('; '.join(f'{repr(х)} {х.Имя} {х.ИД == с.ИД} {х.Атрибут(\"Название\")}'\n"
      "                        for х in и.СхемыИмпорта()))\n"
      "строки.append(', '.join(sorted(п.Имя for п in и.СоответствияДокументов())))\n"
      "result = '\\n'.join(строки)");
  // The lines follow the order of the script's list. The document parity has no head, so it prints
  // as an empty typed object, and the 0 under it is its number of handler connections, as none
  // were declared. Parities inside the scheme come by their order number, whereas the full list of
  // document parities is sorted by the script itself.
  EXPECT_EQ(result.AsString(),
            "<quillon.Object Import.СхемаИмпорта>\n"
            "True\n"
            "Тест.Импорт.Расходы\n"
            "Тест.Импорт.Расходы.Заголовки, Тест.Импорт.Расходы.Строки\n"
            "<quillon.Object Import.СоответствиеВСхеме> 1 член Тест.Импорт.Расходы.Заголовки True; "
            "<quillon.Object Import.СоответствиеВСхеме> 2 член Тест.Импорт.Расходы.Строки True\n"
            "<quillon.Object Import.СоответствиеДокументов>\n"
            "Приемник.Строки\n"
            "Источник\n"
            "Год = 2024\n"
            "10\n"
            "<quillon.Object Import.Соответствие (пусто)>\n"
            "0\n"
            "<quillon.Object Import.СоответствиеПолей> Код Источник.Код 1 True\n"
            "<quillon.Object Import.СоответствиеОбластейДокументов> True Строки Источник.Строки "
            "Заменитель Сумма > 0 0 1 True True\n"
            "Подстроки True\n"
            "<quillon.Object Import.СхемаИмпорта> Тест.Импорт.Расходы True Тест.Импорт.Расходы\n"
            "Тест.Импорт.Расходы.Заголовки, Тест.Импорт.Расходы.Строки");
  // A name no record holds: the factory's message reaches the script.
  EXPECT_EQ(Run("import quillon\n"
                "try:\n"
                "    Import.Импорт().СхемаПоИмени('Нет такой')\n"
                "    result = ''\n"
                "except quillon.Error as e:\n"
                "    result = str(e)")
                .AsString(),
            "Схема импорта под названием Нет такой отсутствует");
}

// Calls the library through its IABLLibrary interface, without a script, so that the returned code
// and the `handled` flag can be checked as well as the result.
TEST_F(ScriptLibrariesDatabaseTest, ImportForwardsTheEntityMembersToCoreBase) {
  Ref<ILayer> layer = OpenOn("вторая");
  Ref<IABLLibrary> import = Supports<IABLLibrary>(Ucomobj::CreateComObject(TImportImpl::CLSID));
  ASSERT_TRUE(import);
  Ref<TDenormalizedEntity> entity = MakeRef<TDenormalizedEntity>();
  entity->AddEntity("Док", Ref<IInterface>(layer));
  const Ref<IInterface> target(static_cast<IDenormalizedEntity*>(entity.get()));
  // Numbers other than its own 1 are the core entity's, with paths as attribute names.
  Ref<TScriptCallContext> context;
  // Starts at 0 so that the -1 expected after the first call must have been written by the
  // library.
  int16_t handled = 0;
  // A new context is made for each call, as it carries both the arguments and the result; reusing
  // one could let an earlier answer pass for a new one. The number passed just before `handled`
  // matches the arguments in the context: 1, 1 and 0.
  context = MakeRef<TScriptCallContext>(target, std::vector{S("Док.Сумма")});
  ASSERT_EQ(import->CallMember(Ref<IABLCallContext>(context), 4, 1210, 1, handled), Ucomerr::S_OK);
  EXPECT_EQ(handled, -1);
  EXPECT_EQ(context->Result(), Variant(true)) << "АтрибутСуществует answered by CoreBase";
  context = MakeRef<TScriptCallContext>(target, std::vector{S("Док.Сумма")});
  ASSERT_EQ(import->CallMember(Ref<IABLCallContext>(context), 2, 1210, 1, handled), Ucomerr::S_OK);
  EXPECT_EQ(context->Result(), Variant(0)) << "АтрибутПустой answered by CoreBase";
  context = MakeRef<TScriptCallContext>(target, std::vector<Variant>{});
  ASSERT_EQ(import->CallMember(Ref<IABLCallContext>(context), 3, 1210, 0, handled), Ucomerr::S_OK);
  EXPECT_TRUE(context->Result().IsNull()) << "Источник: the entity has no source of its own";
  // The entity joins several layers under names, and asking it for metadata of its own is expected
  // to throw instead of answering null.
  EXPECT_THROW(entity->GetMetadata(), ENotImplemented);
}

//! A stored scheme with nothing in it.
class TEmptyScheme : public TBaseObject, public virtual IWorkflowDef {
 public:
  std::string GetName() override { return "Схема"; }
  // Each list is a new empty object, not null, so the workflow can be created from the scheme and
  // go through its lists without finding a state or an action.
  Ref<IList> GetStates() override { return MakeRef<TArrayList>(); }
  Ref<IList> GetActions() override { return MakeRef<TArrayList>(); }
  Ref<IList> GetJumps() override { return MakeRef<TArrayList>(); }
  Ref<IList> GetDocClasses() override { return MakeRef<TArrayList>(); }
};

// The record starts with no state, which the script reads as -1, and then takes 7 although the
// scheme defines no states: setting a state through the document adapter does not look it up in
// the scheme. The document's class name is the alias of its layer.
TEST_F(ScriptLibrariesDatabaseTest, AScriptReadsAndWritesTheStateOfALayerRecord) {
  Ref<ILayer> layer = OpenOn("вторая");
  Ref<IStateWorkflow> workflow = TStateWorkflow::Create(MakeRef<TEmptyScheme>());
  const Variant result =
      Run("документ = States.СоздатьАдаптерДокумента(args[1], args[2])\n"
          "было = документ.ПолучитьСостояние()\n"
          "документ.ЗадатьСостояние(7)\n"
          "result = [было, документ.ПолучитьСостояние(), документ.ПолучитьИмяКлассаДокумента()]",
          {Variant(Ref<IInterface>(layer)), Variant(Ref<IInterface>(workflow))});
  EXPECT_EQ(result, Variant::ArrayOf({Variant(-1), Variant(7), S("Тест.Библиотеки.Строки")}))
      << "a null state reads -1";
  // The script was given this same layer object, so its write is visible here without a Save or a
  // reopening. The name is checked first to prove that the cursor is still on the row the state
  // was written to.
  TStaticSet& rows = *layer->GetData();
  EXPECT_EQ(rows.FieldByName("Имя")->AsString(), "вторая");
  EXPECT_EQ(rows.FieldByName("DocStateRef")->AsInteger(), 7) << "written into the record";
  EXPECT_EQ(rows.State(), dsBrowse) << "the browsed row is posted at once";
}

}  // namespace
