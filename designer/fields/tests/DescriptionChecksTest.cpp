// The checks a save of a layer description runs first, over the field-description layer of the
// test database: equal natural-key positions stop the save before anything is written.
#include <gtest/gtest.h>

#include <QTest>
#include <optional>

#include "controllers/ObjectCache.h"
#include "designer/fields/DescriptionChecks.h"
#include "designer/fields/tests/FieldLayerFixture.h"
#include "designer/formulas/ui/FormulaEditForm.h"
#include "layer-forms/ui/LayerHandbookForm.h"
#include "layer-forms/ui/LayerView.h"
#include "layer-forms/ui/NaturalKeyForm.h"
#include "layer-model/LayerRegisterDef.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/dataset/Field.h"
#include "platform/events/Controller.h"
#include "platform/host/ModalHost.h"

namespace {

using namespace Udesignertest;

// Adds a look at the stored table to the field-layer fixture, so that a test can tell what a save
// wrote from what the layer's data set merely holds.
class DescriptionChecksTest : public FieldLayerTest {
 protected:
  //! The stored natural keys of a described layer's fields, by field name (0 for none).
  std::map<std::string, int> StoredKeys(int layer) {
    // The query goes to the table and not through the layer, so edits that were not saved do not
    // show up in the result.
    Ref<TStaticSet> rows =
        Database->OpenQuery("select FieldName, NaturalKey from LayerFields where RecordIndex = " +
                            std::to_string(layer));
    std::map<std::string, int> keys;
    for (rows->First(); !rows->Eof(); rows->Next())
      keys[rows->FieldByName("FieldName")->AsString()] =
          rows->FieldByName("NaturalKey")->IsNull() ? 0
                                                    : rows->FieldByName("NaturalKey")->AsInteger();
    return keys;
  }
};

// One described layer serves all six cases in turn: its three positions are set, the check is
// asked directly, and then a real save is tried with the check connected to it. For 3, empty, 3
// the check must answer true although the equal rows are not neighbours; for 1, 2, 0 the save must
// go through.
TEST_F(DescriptionChecksTest, EqualNaturalKeyPositionsStopTheSaveBeforeAnythingIsWritten) {
  const int layer = AddLayer(Alias("Ключи"), {{"А", 1, 2, ""}, {"Б", 1, 2, ""}, {"В", 1, 2, ""}});
  // A value apart from 0 is needed because an empty column and a stored 0 are different inputs,
  // and both have to be free to repeat.
  constexpr int kEmpty = -1;
  struct TCase {
    std::vector<int> Keys;  // А, Б, В; kEmpty leaves the column empty
    bool Refused;
  };
  const TCase cases[] = {
      {{1, 2, 0}, false},            // zeros repeat freely (with ID's and LayerRef's empty)
      {{1, 2, 2}, true},             // two rows at position 2
      {{kEmpty, 0, kEmpty}, false},  // empty and 0 mixed
      {{3, kEmpty, 3}, true},        // apart, with an empty row between
      {{2, 1, 3}, false},
      {{kEmpty, 4, 4}, true},  // the last two rows
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Keys[0]) + "," + std::to_string(c.Keys[1]) + "," +
                 std::to_string(c.Keys[2]));
    // Read again for each case, because an accepted case saves its positions and so changes what
    // the next one starts from.
    const std::map<std::string, int> before = StoredKeys(layer);
    Ref<ILayer> fields = FieldLayer(layer);
    // The check runs before the save, as the designer connects it.
    fields->ConnectController(
        "ДоСохраненияИзменений",
        Ucontrollersitf::CreateController(TCheckNaturalKeyController::RegisteredName));
    Ref<TStaticSet> data = fields->GetData();
    const char* names[] = {"А", "Б", "В"};
    for (size_t i = 0; i < 3; ++i) {
      // Rows are found by name, so the positions land on the right fields whatever order the set
      // keeps.
      ASSERT_TRUE(data->Locate("ИмяПоля", Variant(names[i])));
      data->Edit();
      if (c.Keys[i] == kEmpty)
        data->FieldByName("НатуральныйКлюч")->Clear();
      else
        data->FieldByName("НатуральныйКлюч")->SetAsInteger(c.Keys[i]);
      data->Post();
    }
    // The check compares rows with one another, which could move the cursor. Standing on a known
    // row and remembering its ID makes such a move visible.
    data->First();
    const int64_t current = data->FieldByName("ID")->AsInteger();
    EXPECT_EQ(Udescriptionchecks::HasEqualNaturalKeys(*data), c.Refused);
    EXPECT_EQ(data->FieldByName("ID")->AsInteger(), current) << "the cursor stays";
    if (c.Refused) {
      // Save has to throw with exactly this message and no added text. If it returns normally, the
      // next line records a failure, and the comparison after the block still runs.
      try {
        dynamic_cast<TLayer&>(*fields).Save();
        ADD_FAILURE() << "saved";
      } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), Udescriptionchecks::kEqualNaturalKeys);
      }
      EXPECT_EQ(StoredKeys(layer), before) << "nothing written";
    } else {
      dynamic_cast<TLayer&>(*fields).Save();
      const std::map<std::string, int> after = StoredKeys(layer);
      // StoredKeys reads null as 0, so a position left empty is expected as 0 here; the two cannot
      // be told apart after the save.
      for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(after.at(names[i]), c.Keys[i] == kEmpty ? 0 : c.Keys[i]) << names[i];
    }
  }
}

// A position has to be unique within one described layer only. Both fields take position 1 in the
// same data set, and the check must still answer false because their "СлойИД" differ.
TEST_F(DescriptionChecksTest, PositionsRepeatFreelyFromOneDescribedLayerToAnother) {
  const int first = AddLayer(Alias("ПервыйНабор"), {{"Один", 1, 1, ""}});
  const int second = AddLayer(Alias("ВторойНабор"), {{"Один", 1, 1, ""}});
  Ref<TStaticSet> data = FieldLayer(first)->GetData();
  // Widens the set opened for the first layer to the rows of both. With identifiers 10 and 11 the
  // filter reads "СлойИД = 10 or СлойИД = 11".
  data->SetFilter("СлойИД = " + std::to_string(first) + " or СлойИД = " + std::to_string(second));
  for (int layer : {first, second}) {
    // Both layers have a field "Один", so the name alone would not tell the rows apart; the layer
    // identifier has to be part of the search.
    ASSERT_TRUE(
        data->Locate("СлойИД;ИмяПоля", Variant::ArrayOf({Variant(layer), Variant("Один")})));
    data->Edit();
    data->FieldByName("НатуральныйКлюч")->SetAsInteger(1);
    data->Post();
  }
  EXPECT_FALSE(Udescriptionchecks::HasEqualNaturalKeys(*data));
}

// The check must see values that are still in the edit buffer. "Один" is posted at position 1;
// "Два" then clashes while it is being edited to 1 and stops clashing once changed to 2, without a
// post in between.
TEST_F(DescriptionChecksTest, TheRowBeingEditedCountsWithItsNewPosition) {
  const int layer = AddLayer(Alias("Правка"), {{"Один", 1, 2, ""}, {"Два", 1, 2, ""}});
  Ref<ILayer> fields = FieldLayer(layer);
  Ref<TStaticSet> data = fields->GetData();
  ASSERT_TRUE(data->Locate("ИмяПоля", Variant("Один")));
  data->Edit();
  data->FieldByName("НатуральныйКлюч")->SetAsInteger(1);
  data->Post();
  ASSERT_TRUE(data->Locate("ИмяПоля", Variant("Два")));
  data->Edit();
  data->FieldByName("НатуральныйКлюч")->SetAsInteger(1);
  EXPECT_TRUE(Udescriptionchecks::HasEqualNaturalKeys(*data)) << "an edit not yet posted";
  data->FieldByName("НатуральныйКлюч")->SetAsInteger(2);
  EXPECT_FALSE(Udescriptionchecks::HasEqualNaturalKeys(*data));
  // Dropping the edit of "Два" leaves "Один" as the row the appended one is meant to clash with.
  data->Cancel();
  data->Append();
  // Positions are compared within a layer, so the new row needs its layer identifier before its
  // position can count as a repeat.
  data->FieldByName("СлойИД")->SetAsInteger(layer);
  data->FieldByName("ИмяПоля")->SetAsString("Три");
  data->FieldByName("НатуральныйКлюч")->SetAsInteger(1);
  EXPECT_TRUE(Udescriptionchecks::HasEqualNaturalKeys(*data)) << "a row being inserted";
  data->Cancel();
}

// Four texts are put in turn into the formula of field C and the controller is run on each. A
// blank or empty text and a correct formula end in a message box, while the nested "ВзятьИз" has
// to end in an error that names the field.
TEST_F(DescriptionChecksTest, AFormulaIsCheckedByCompilingIt) {
  const int layer = AddLayer(Alias("Формулы"), {{"A", 2, 2, ""}, {"B", 2, 2, ""}, {"C", 2, 3, ""}});
  Ref<ILayer> fields = FieldLayer(layer);
  Ref<TStaticSet> data = fields->GetData();
  // C stays the current row throughout the loop, and the expected error text contains its name.
  ASSERT_TRUE(data->Locate("ИмяПоля", Variant("C")));
  auto modal =
      MakeRef<TScriptedModalHost>([](const std::string& failure) { ADD_FAILURE() << failure; });
  TModalHostScope scope{Ref<IModalHost>(modal)};
  Ref<IController> check =
      Ucontrollersitf::CreateController(TCheckFormulaController::RegisteredName);
  const Ref<IParamValues> params = Params({{"Слой", Variant(Ref<IInterface>(fields))}});
  struct TCase {
    const char* Formula;
    const char* Said;    // the message box, or nullptr
    const char* Raised;  // the beginning of the error, or nullptr
  } cases[] = {
      {"", Udescriptionchecks::kNoFormula, nullptr},
      {"   ", Udescriptionchecks::kNoFormula, nullptr},
      {"Разделить(A,B)", Udescriptionchecks::kFormulaCorrect, nullptr},
      {"Сложить(Разделить(A,B),ВзятьИз(\"S\",\"F\",\"K\",1))", nullptr,
       "Ошибка в выражении для вычисления поля C: "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Formula);
    data->Edit();
    data->FieldByName("Формула")->SetAsString(c.Formula);
    data->Post();
    // The answer has to be scripted before Perform, because the box is shown during that call. For
    // the case that raises, no box is scripted.
    if (c.Said) modal->ExpectMessageBox(c.Said, mrOK);
    try {
      check->Perform(params);
      // Reached only when Perform returned normally, so a case that expects an error fails at this
      // point.
      EXPECT_FALSE(c.Raised);
    } catch (const std::exception& e) {
      ASSERT_TRUE(c.Raised) << e.what();
      // Searching backwards from position 0 can match only at the very start, which makes this a
      // prefix test; the compiler's own wording after the prefix stays free.
      EXPECT_EQ(std::string(e.what()).rfind(c.Raised, 0), 0u) << e.what();
    }
    EXPECT_TRUE(modal->VerifyAllShown());
  }
}

// A copied row can still carry the master's identifier from the layer it was copied from. The
// cases differ in where the master's name can be read: another row of the set, the linked-name
// column, or the database. The name must then lead to the row so named in the copy's own layer, or
// the identifier is cleared with a warning.
TEST_F(DescriptionChecksTest, ACopiedRowsMasterFieldPointsToTheSameNamedRowOfItsOwnLayer) {
  const int own = AddLayer(Alias("СвойСлой"), {{"Главное", 1, 1, ""}});
  const int other = AddLayer(Alias("ЧужойСлой"), {{"Главное", 1, 1, ""}, {"Прочее", 1, 2, ""}});
  Ref<ILayer> fields = FieldLayer(own);
  Ref<TStaticSet> data = fields->GetData();
  // Asks the database and not the data set, so identifiers are found for rows of the other layer
  // too, whatever filter the set has.
  auto idOf = [&](int layer, const char* name) {
    Ref<TStaticSet> row = Database->OpenQuery(
        "select ID from LayerFields where RecordIndex = " + std::to_string(layer) +
        " and FieldName = '" + name + "'");
    row->First();
    return row->FieldByName("ID")->AsInteger();
  };
  // Both layers have a field "Главное", so these two identifiers share a name and differ only in
  // the layer they belong to.
  const int ownMaster = idOf(own, "Главное"), stale = idOf(other, "Главное");
  auto modal =
      MakeRef<TScriptedModalHost>([](const std::string& failure) { ADD_FAILURE() << failure; });
  TModalHostScope scope{Ref<IModalHost>(modal)};
  struct TCase {
    const char* Name;
    bool AllLayers;      // the set holds the other layer's rows too (the name read there)
    int Master;          // the copied "ГлавноеПолеИД"
    const char* Linked;  // "ГлавноеПолеИмя" as the reference reads it
    int Repaired;        // -1: cleared with the warning
  } cases[] = {
      {"a row of the set", true, stale, "", ownMaster},
      {"the referenced record", false, stale, "Главное", ownMaster},
      {"the database", false, stale, "", ownMaster},
      {"a row of the own layer already", false, ownMaster, "", ownMaster},
      {"no master of that name", false, idOf(other, "Прочее"), "", -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Without the filter the set also shows the other layer's rows, so the old identifier can be
    // found in the set itself. With the filter on, the name has to come from elsewhere.
    data->SetFiltered(!c.AllLayers);
    data->Append();
    data->FieldByName("СлойИД")->SetAsInteger(own);
    data->FieldByName("ИмяПоля")->SetAsString("Копия");
    data->FieldByName("ГлавноеПолеИД")->SetAsInteger(c.Master);
    // Filled in one case only. In the others the column stays unset, so a repair cannot lean on
    // it.
    if (*c.Linked) data->FieldByName("ГлавноеПолеИмя")->SetAsString(c.Linked);
    data->Post();
    // "Прочее" exists in the other layer but not in the copy's own, so there is nothing to point
    // to. The warning is scripted for this case alone; in the other cases no alert is expected.
    if (c.Repaired == -1)
      modal->Expect(TModalKind::Alert, "Не найдено главное поле для поля Копия, слой " +
                                           std::to_string(own) + "\r\nЗначение сброшено");
    Ucontrollersitf::CreateController(TCheckLinkedFieldInDescr::RegisteredName)
        ->Perform(Params({{"Слой", Variant(Ref<IInterface>(fields))}}));
    EXPECT_TRUE(modal->VerifyAllShown());
    // The copy is looked up again by name, so the result is read from the right row wherever the
    // controller left the cursor.
    ASSERT_TRUE(data->Locate("ИмяПоля", Variant("Копия")));
    TField* master = data->FieldByName("ГлавноеПолеИД");
    EXPECT_EQ(master->IsNull() ? -1 : master->AsInteger(), c.Repaired);
    // Removing the copy keeps the name "Копия" unique, so the Locate of the next case cannot land
    // on an earlier row.
    data->Delete();
  }
  // Another layer is left alone.
  const std::string otherAlias = Alias("НеОписания");
  // This layer has a column of the same name but is not the field-description layer, so the
  // controller must leave it without a message or an error.
  AddLayer(otherAlias, {{"ГлавноеПолеИД", 1, 2, ""}});
  Ref<ILayer> look = Open(otherAlias);
  Ucontrollersitf::CreateController(TCheckLinkedFieldInDescr::RegisteredName)
      ->Perform(Params({{"Слой", Variant(Ref<IInterface>(look))}}));
}

// Keys are built from a number source that the test replaces. The first call takes 7; the second
// draws 7 and 7 again, finds them taken and settles on 9. The later part checks that a refused
// bind and a bind on a foreign layer both leave the cache as it was.
TEST_F(DescriptionChecksTest, TwoAspectBindsNeverShareACacheKey) {
  // The random source forced to repeat: 7, 7, 7, 9.
  std::vector<int> draws = {7, 7, 7, 9};
  size_t next = 0;
  // The replacement refers to local variables of this test, so the previous source is kept and has
  // to be put back before they go out of scope.
  auto previous =
      Udescriptionchecks::SetBindKeySource([&] { return draws[next++ % draws.size()]; });
  Ref<TObjectCache> cache = MakeRef<TObjectCache>();
  const std::string first = Udescriptionchecks::NewBindKey(*cache);
  // The key is stored before the next one is asked for, because a key counts as taken only through
  // the cache handed to NewBindKey.
  cache->Put(first, Variant(std::string("первая")), false);
  const std::string second = Udescriptionchecks::NewBindKey(*cache);
  cache->Put(second, Variant(std::string("вторая")), false);
  EXPECT_EQ(first, "DetailBind7");
  EXPECT_EQ(second, "DetailBind9") << "drawn again while the key is taken";
  EXPECT_EQ(VarToStr(cache->Get(first)), "первая");
  EXPECT_EQ(VarToStr(cache->Get(second)), "вторая");
  // A source that never stops repeating still gives a free key.
  Udescriptionchecks::SetBindKeySource([] { return 9; });
  // The source now gives nothing but 9, which is taken, so drawing again would never end. The
  // expected key is the next number after it, 10.
  EXPECT_EQ(Udescriptionchecks::NewBindKey(*cache), "DetailBind10");
  Udescriptionchecks::SetBindKeySource(previous);
  // Without the bind's description (the test database has none) the bind is refused; another
  // layer than the field descriptions is left alone.
  Ref<ILayer> fields = FieldLayer(Described);
  Ref<IController> connect =
      Ucontrollersitf::CreateController(TConnectAspectToDetailController::RegisteredName);
  const Ref<IParamValues> params =
      Params({{"Слой", Variant(Ref<IInterface>(fields))},
              {"Кэш", Variant(Ref<IInterface>(Ref<IObjectCache>(cache)))},
              {"ГлавныйСлой", Variant(Ref<IInterface>(fields))}});
  try {
    connect->Perform(params);
    ADD_FAILURE() << "bound";
  } catch (const std::exception& e) {
    // Looks for the text anywhere in the message, so wording around it does not matter.
    EXPECT_NE(std::string(e.what()).find(Udescriptionchecks::kNoDesignerAspect), std::string::npos)
        << e.what();
  }
  const std::string other = Alias("НеПоля");
  AddLayer(other, {{"Имя", 3, 2, ""}});
  // Only the layer changes and the other parameters stay, so the difference in outcome comes from
  // the layer alone: the same call now returns without an error.
  params->Set_Value("Слой", Variant(Ref<IInterface>(Open(other))));
  connect->Perform(params);
  // Still the two entries put in by hand: neither call added one of its own.
  EXPECT_EQ(cache->GetValues()->Count(), 2);
}

// ---- The editors of the edit button ---------------------------------------------------------

class FormEditTest : public DescriptionChecksTest {
 protected:
  // The base set-up goes first because the code below uses Builder. The modal host comes last, so
  // it is in place before a test body opens an editor.
  void SetUp() override {
    DescriptionChecksTest::SetUp();
    // The flag is static while the fixture is made anew for each test, so the layer is described
    // once per run of the program. This relies on the test database living on from one test to the
    // next.
    static bool made = false;
    if (!made) {
      made = true;
      // The layer descriptions over their own table, as the layer choice opens them.
      const int layers =
          Builder->AddSystemLayer(Ulayerdefs::kLayerDescriptionsAlias, "Описания слоёв", "Layers");
      for (const auto& [name, column, type] : {std::tuple{"ID", "ID", 1},
                                               {"Наименование", "Name", 3},
                                               {"АлиасСлоя", "Alias", 3},
                                               {"ТаблицаБД", "TableName", 3}})
        Builder->AddField(layers, FieldSpec(name, column, type, std::string(name) == "ID" ? 0 : 2));
    }
    Modal =
        MakeRef<TScriptedModalHost>([](const std::string& failure) { ADD_FAILURE() << failure; });
    Scope.emplace(Ref<IModalHost>(Modal));
  }
  void TearDown() override {
    Modal->VerifyAllShown();
    Scope.reset();
  }

  //! Runs the controller for a column over the rows; answers "ОбработчикСработал".
  bool Edit(const Ref<TStaticSet>& data, const char* column) {
    Ref<IParamValues> params =
        Params({{"ИмяПоля", Variant(column)}, {"ДатаСет", Variant(Ref<IInterface>(data))}});
    Ucontrollersitf::CreateController(TShowFormEditController::RegisteredName)->Perform(params);
    // The answer is looked for before it is read: a controller that leaves it unset counts as not
    // having handled the column.
    return params->Exists("ОбработчикСработал") && params->Get_AsBoolean("ОбработчикСработал");
  }

  // Gives null for a face that is not a form adapter. The callers cast the result further, null
  // stays null, and their ASSERT_NE reports it.
  static TForm* FormOf(const Ref<IInterface>& face) {
    auto* adapter = dynamic_cast<TFormModalAdapter*>(face.get());
    return adapter ? adapter->Form() : nullptr;
  }

  Ref<TScriptedModalHost> Modal;
  std::optional<TModalHostScope> Scope;
};

// Being handled and showing a form are separate things. For the row "Класс" four columns must
// answer true with no form scripted, whereas "Маска" and "ИмяПоля" must answer false, and none of
// the calls may put the set into editing.
TEST_F(FormEditTest, ColumnsWithoutAnEditorOfTheirOwnOpenNothing) {
  const int layer = AddLayer(Alias("БезРедактора"), {{"Класс", 6, 2, ""}, {"Строка", 3, 2, ""}});
  Ref<TStaticSet> data = FieldLayer(layer)->GetData();
  ASSERT_TRUE(data->Locate("ИмяПоля", Variant("Класс")));
  // Answered (the grid then does nothing of its own), nothing shown: the scripted host expects
  // no form.
  for (const char* column :
       {"ИмяСубТипа", "ИмяХранимогоСправочника", "ОбработчикРазыменовок", "ТипРазыменовки"})
    EXPECT_TRUE(Edit(data, column)) << column;
  EXPECT_FALSE(Edit(data, "Маска"));
  EXPECT_FALSE(Edit(data, "ИмяПоля"));
  EXPECT_EQ(data->State(), dsBrowse);
}

// The chooser is run twice on one row, first cancelled and then accepted. Both times another layer
// is selected in the list, so the cancelled run proves that selecting alone stores nothing.
TEST_F(FormEditTest, AReferenceChoosesItsLayerFromTheLayerDescriptions) {
  const std::string own = Alias("Ссылки"), other = Alias("Другой");
  AddLayer(other, {{"Код", 1, 1, ""}});
  const int layer = AddLayer(own, {{"Ссылка", 13, 2, ""}});
  Ref<TStaticSet> data = FieldLayer(layer)->GetData();
  ASSERT_TRUE(data->Locate("ИмяПоля", Variant("Ссылка")));
  data->Edit();
  // Gives the row an alias to begin with, so there is a layer for the list to open on.
  data->FieldByName("ИмяСубТипа")->SetAsString(own);
  data->Post();
  // OK on another row stores its alias; the list opened on the current one.
  std::string openedOn;
  auto choose = [&](bool ok) {
    // The button choice is captured by value because the outer parameter is gone when the form
    // appears; the rest are locals of the test and outlive the call.
    return [&, ok](const Ref<IInterface>& face) {
      auto* form = dynamic_cast<TfLayerHandbookForm*>(FormOf(face));
      ASSERT_NE(form, nullptr);
      TStaticSet& rows = *form->View()->cgLayerView->DataSet();
      // Must be read before the Locate below, which moves the cursor away from the row the list
      // opened on.
      openedOn = rows.FieldByName("АлиасСлоя")->AsString();
      ASSERT_TRUE(rows.Locate("АлиасСлоя", Variant(other), 0));
      // The cursor was moved in the data set and not in the grid, so the grid is brought to that
      // row before the button is clicked.
      form->View()->cgLayerView->SyncWithCursor();
      QTest::mouseClick(ok ? form->tbOK : form->tbCancel, Qt::LeftButton);
    };
  };
  Modal->ExpectFormAction("Выбор слоя", choose(false));
  EXPECT_TRUE(Edit(data, "ИмяСубТипа"));
  EXPECT_EQ(openedOn, own);
  EXPECT_EQ(data->FieldByName("ИмяСубТипа")->AsString(), own) << "cancelled";
  Modal->ExpectFormAction("Выбор слоя", choose(true));
  EXPECT_TRUE(Edit(data, "ИмяСубТипа"));
  EXPECT_EQ(data->FieldByName("ИмяСубТипа")->AsString(), other);
  data->Cancel();
}

// "Первый" starts at 1 and "Второй" at 2. Moving "Второй" up once in the dialog and accepting must
// give 2 and 1 in the layer's own rows.
TEST_F(FormEditTest, TheNaturalKeyOrderWritesTheSwappedPositionsBack) {
  const int layer = AddLayer(Alias("Порядок"), {{"Первый", 1, 1, ""}, {"Второй", 1, 1, ""}});
  Ref<TStaticSet> data = FieldLayer(layer)->GetData();
  for (auto [name, key] : {std::pair{"Первый", 1}, {"Второй", 2}}) {
    ASSERT_TRUE(data->Locate("ИмяПоля", Variant(name)));
    data->Edit();
    data->FieldByName("НатуральныйКлюч")->SetAsInteger(key);
    data->Post();
  }
  // The loop above ends on "Второй", which makes it the current row, and the expected title
  // carries that name.
  Modal->ExpectFormAction("\"НатуральныйКлюч\" для \"Второй\"", [](const Ref<IInterface>& face) {
    auto* form = dynamic_cast<TfrmNaturalKey*>(FormOf(face));
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->ssNKeys->Locate("FieldName", Variant("Второй"), 0));
    QTest::mouseClick(form->bbUp, Qt::LeftButton);
    QTest::mouseClick(form->bbOk, Qt::LeftButton);
  });
  EXPECT_TRUE(Edit(data, "НатуральныйКлюч"));
  // The lambda returns a value, so it uses EXPECT_TRUE: the ASSERT macros return without one and
  // do not compile here.
  auto key = [&](const char* name) {
    EXPECT_TRUE(data->Locate("ИмяПоля", Variant(name)));
    return data->FieldByName("НатуральныйКлюч")->AsInteger();
  };
  EXPECT_EQ(key("Второй"), 1);
  EXPECT_EQ(key("Первый"), 2);
}

TEST_F(FormEditTest, TheFormulaEditorGetsTheFieldNamesInOrderAndStoresAChangedText) {
  const int layer =
      AddLayer(Alias("Редактор"), {{"Б", 2, 2, ""}, {"А", 2, 2, ""}, {"Итог", 2, 3, ""}});
  Ref<TStaticSet> data = FieldLayer(layer)->GetData();
  // The expected order is collected from the data set itself, so the test compares the editor's
  // list with the rows as they stand and assumes no sorting.
  std::vector<std::string> order;
  for (data->First(); !data->Eof(); data->Next())
    order.push_back(data->FieldByName("ИмяПоля")->AsString());
  // The walk above ends past the last row, so the row to edit has to be made current again.
  ASSERT_TRUE(data->Locate("ИмяПоля", Variant("Итог")));
  std::vector<std::string> offered;
  auto edit = [&](const char* text) {
    // A null text means the form is accepted as it opened. ASSERT_NE leaves this lambda only; the
    // test itself goes on.
    return [&, text](const Ref<IInterface>& face) {
      auto* form = dynamic_cast<TfrmFEdit*>(FormOf(face));
      ASSERT_NE(form, nullptr);
      // The action runs twice in this test, and without clearing the names of the second run would
      // be added to the first.
      offered.clear();
      for (int i = 0; i < form->lbList->count(); ++i)
        offered.push_back(form->lbList->item(i)->text().toStdString());
      if (text) form->mForm->setPlainText(QString::fromUtf8(text));
      QTest::mouseClick(form->bOK, Qt::LeftButton);
    };
  };
  // Unchanged: nothing stored, the set not put into editing.
  Modal->ExpectFormAction("Редактор формул", edit(nullptr));
  EXPECT_TRUE(Edit(data, "Формула"));
  EXPECT_EQ(offered, order);
  EXPECT_EQ(data->State(), dsBrowse);
  // Collecting the field names takes a pass over the rows, after which the edited row must be
  // current again, or the formula would go to another field.
  EXPECT_EQ(data->FieldByName("ИмяПоля")->AsString(), "Итог") << "the row is restored";
  Modal->ExpectFormAction("Редактор формул", edit("Сложить(А, Б)"));
  EXPECT_TRUE(Edit(data, "Формула"));
  EXPECT_EQ(data->State(), dsEdit) << "stored without a post";
  EXPECT_EQ(data->FieldByName("ИмяПоля")->AsString(), "Итог");
  EXPECT_EQ(data->FieldByName("Формула")->AsString(), "Сложить(А, Б)");
  data->Cancel();
}

}  // namespace
