// Run-time editing of a live layer's description: the layer row, detail fields repointed and
// removed, and the aspect attached to a detail chosen by name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "controllers/ControllerFactory.h"
#include "layer-controllers/LayerDescriptionEditing.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayerSolveInfo.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/solver/LayerSolver.h"
#include "layer-runtime/testing/TestProject.h"
#include "layer-runtime/tests/LayerTestSupport.h"
#include "platform/core/ParamValues.h"
#include "platform/core/testing/ErrorMessage.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"

namespace {

// Each test gets a fresh description with a detail (type 14), a dynamic detail (type 19) and plain
// fields, and a layer created from it. The tests change the description through controllers and
// read the same description_ object back, so a change must reach the live object and not a copy.
class LayerDescriptionEditingTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    description_ = MakeTestDescription("Тест.Описание", {{"ID", 1, 0, "", ""},
                                                         {"Name", 3, 2, "", ""},
                                                         {"Строки", 14, 2, "", "Тест.Строки"},
                                                         {"Динамика", 19, 2, "", "Тест.Динамика"},
                                                         {"Sum", 2, 2, "", ""}});
    layer_ = TLayer::Create(description_, 0, 0);
  }
  // Puts the layer under "Слой" first and then the given items, so an item with that name would
  // replace the layer.
  Ref<IParamValues> Params(std::vector<std::pair<std::string, Variant>> items) {
    Ref<IParamValues> params = TParamValues::Create(
        {{"Слой", Variant(Ref<IInterface>(static_cast<ILayer*>(layer_.get())))}});
    for (const auto& [name, value] : items) params->Set_Value(name, value);
    return params;
  }
  // Creates the controller by its registered name, so a missing registration fails these tests
  // too.
  static void Run(const char* name, const Ref<IParamValues>& params) {
    Ucontrollersitf::CreateController(name)->Perform(params);
  }
  // Returns the names in the order the records are visited. The callback returns true for each
  // record so that the walk goes on to the end.
  std::vector<std::string> FieldNames() {
    std::vector<std::string> names;
    Ulayerfieldsdescription::ForEachFieldRecord(description_->GetFieldsDescription(),
                                                [&](ILayerFieldsDescription& field) {
                                                  names.push_back(field.FieldName());
                                                  return true;
                                                });
    return names;
  }

  Ref<ILayerDescription> description_;
  Ref<TLayer> layer_;
};

// The second run gives no "ТипСлоя", so the 7 from the first run must survive, while
// "ТолькоЧтение" goes from 1 back to 0 because it is given.
TEST_F(LayerDescriptionEditingTest, LayerRowTakesOnlyTheGivenValues) {
  const std::string name = description_->Name();
  Run(TSetLayerDescr::RegisteredName, Params({{"ТипСлоя", 7}, {"ТолькоЧтение", 1}}));
  EXPECT_EQ(description_->LayerType(), 7);
  EXPECT_TRUE(description_->ReadOnly());
  EXPECT_EQ(description_->Name(), name) << "an absent parameter leaves its column";
  Run(TSetLayerDescr::RegisteredName,
      Params({{"Наименование", "Новое имя"}, {"ТаблицаВБД", "LayerData"}, {"ТолькоЧтение", 0}}));
  EXPECT_EQ(description_->Name(), "Новое имя");
  EXPECT_EQ(description_->TableName(), "LayerData");
  EXPECT_FALSE(description_->ReadOnly());
  EXPECT_EQ(description_->LayerType(), 7);
  // Holds if nothing is pending or if the data set is back in dsBrowse; it fails only when updates
  // are pending and an edit is still open.
  EXPECT_FALSE(description_->GetDataSet()->UpdatesPending() &&
               description_->GetDataSet()->State() != dsBrowse);
}

TEST_F(LayerDescriptionEditingTest, DetailFieldsAreRepointedOnlyWhenTheyAreDetails) {
  Ref<ILayerFieldsDescription> fields = description_->GetFieldsDescription();
  // The name is given in lower case and still reaches "Строки", so the detail is matched without
  // regard to letter case.
  Run(TReplaceDetailInCaptionDescription::RegisteredName, Params({{"ИмяДетализации", "строки"},
                                                                  {"НовыйАлиасСлоя", "Тест.Другие"},
                                                                  {"НовыйТипВключения", 2}}));
  // Find also moves the description to the found record, and the getters below read the current
  // one. It is called again after each run, because a run may leave the position elsewhere.
  ASSERT_TRUE(fields->Find("Строки"));
  EXPECT_EQ(fields->RawClsName(), "Тест.Другие");
  EXPECT_EQ(fields->AggregationType(), 2);
  EXPECT_FALSE(fields->IsReadOnlyField());
  Run(TReplaceDetailInCaptionDescription::RegisteredName, Params({{"ИмяДетализации", "Строки"},
                                                                  {"НовыйАлиасСлоя", "Тест.Третьи"},
                                                                  {"ТолькоЧтение", true}}));
  ASSERT_TRUE(fields->Find("Строки"));
  EXPECT_EQ(fields->RawClsName(), "Тест.Третьи");
  EXPECT_EQ(fields->AggregationType(), 2) << "kept when not given";
  EXPECT_TRUE(fields->IsReadOnlyField());
  // A dynamic detail (type 19) and a plain field are left alone.
  for (const char* name : {"Динамика", "Name", "НетТакого"})
    Run(TReplaceDetailInCaptionDescription::RegisteredName,
        Params({{"ИмяДетализации", name}, {"НовыйАлиасСлоя", "Тест.Чужие"}}));
  ASSERT_TRUE(fields->Find("Динамика"));
  EXPECT_EQ(fields->RawClsName(), "Тест.Динамика");
  ASSERT_TRUE(fields->Find("Name"));
  EXPECT_EQ(fields->RawClsName(), "");
}

TEST_F(LayerDescriptionEditingTest, DeletingRemovesDetailFieldsAndCommits) {
  Ref<TStaticSet> data = description_->GetFieldsDescription()->Data();
  // Taken before any deletion; both the unchanged list and the expected remainder are worked out
  // from it.
  const std::vector<std::string> all = FieldNames();
  Run(TDeleteDetailsFromLayerDescription::RegisteredName,
      Params({{"ИменаДетализаций", "Name,Sum,НетТакого"}}));
  EXPECT_EQ(FieldNames(), all) << "not detail fields: nothing deleted";
  EXPECT_FALSE(data->UpdatesPending());
  // Mixes a space after the comma, another letter case and a plain field in one list: the two
  // details go and "Name" stays.
  Run(TDeleteDetailsFromLayerDescription::RegisteredName,
      Params({{"ИменаДетализаций", "Строки, динамика,Name"}}));
  // Every other field stays in its order: those the metadata lists and the system fields of the
  // table the load added.
  std::vector<std::string> kept;
  for (const std::string& name : all)
    if (name != "Строки" && name != "Динамика") kept.push_back(name);
  // Exactly two names must have dropped out of the list, which shows that both details were there
  // to delete. It is an assertion because the next check takes the first three elements of kept.
  ASSERT_EQ(kept.size() + 2, all.size());
  EXPECT_EQ(std::vector<std::string>(kept.begin(), kept.begin() + 3),
            (std::vector<std::string>{"ID", "Name", "Sum"}));
  EXPECT_EQ(FieldNames(), kept);
  EXPECT_FALSE(data->UpdatesPending()) << "the deletions are committed";
}

TEST_F(LayerDescriptionEditingTest, AspectIsConnectedOnlyForTheNamedDetail) {
  // The parameters lack what the aspect connection requires: running it shows in its error.
  auto run = [&](const std::string& current) {
    return Utesting::ErrorMessage([&] {
      Run(TConnectAspectToLayerDetail::RegisteredName,
          TParamValues::Create(
              {{"ИмяДетализации", "Строки"}, {"ИмяТекущейДетализации", current}, {"Объект", 1}}));
    });
  };
  EXPECT_EQ(run("Динамика"), "") << "another detail: nothing is run";
  EXPECT_NE(run("СТРОКИ").find("не задан обязательный параметр \"ИмяАспекта\""), std::string::npos)
      << "the same name in other letter case runs the aspect connection with the same parameters";
  // Without the current detail's name there is nothing to compare, and the controller throws an
  // error naming that parameter instead of skipping quietly.
  EXPECT_THAT(
      [&] {
        Run(TConnectAspectToLayerDetail::RegisteredName,
            TParamValues::Create({{"ИмяДетализации", "Строки"}}));
      },
      testing::ThrowsMessage<std::exception>(testing::HasSubstr("ИмяТекущейДетализации")));
}

}  // namespace

namespace {

TEST_F(LayerDescriptionEditingTest, LayerRowsSelectOfAllOrOfTheGivenIDs) {
  auto prepare = [&](TStaticSet& set, std::optional<bool> all) {
    // The controller receives the data set as a bare pointer inside a Variant, which holds no
    // reference. The caller's Ref must therefore keep the set alive during the call.
    Ref<IParamValues> params =
        TParamValues::Create({{"Данные", Variant::FromPointer(reinterpret_cast<intptr_t>(&set))}});
    // Without a value the parameter is left out altogether, which is the case that must give the
    // select limited by ID.
    if (all) params->Set_Value("AllDescr", *all);
    Ucontrollersitf::CreateController(TLayerDescriptionBuildQueryController::RegisteredName)
        ->Perform(params);
  };
  Ref<TStaticSet> some = MakeRef<TStaticSet>();
  some->SetQueryManager(Ref<IInterface>(Database));
  prepare(*some, std::nullopt);
  EXPECT_NE(some->GetSQLScript().find("from Layers where ID in (@pID)"), std::string::npos);
  // The reference book of layers gives the IDs and reads the rows.
  some->SetParam("pID", description_->ID());
  some->Open();
  ASSERT_EQ(some->RecordCount(), 1);
  EXPECT_EQ(some->FieldByName("ID")->AsInteger(), description_->ID());

  Ref<TStaticSet> all = MakeRef<TStaticSet>();
  all->SetQueryManager(Ref<IInterface>(Database));
  prepare(*all, true);
  EXPECT_EQ(all->GetSQLScript().find("where"), std::string::npos);
  all->Open();
  // More than one layer must exist, otherwise this select could not be told from the one limited
  // to a single ID.
  EXPECT_GT(all->RecordCount(), 1);
  TSqlParams none;
  Ref<TStaticSet> count = Database->OpenQuery("select count(*) from Layers", none);
  count->First();
  EXPECT_EQ(all->RecordCount(), count->Fields(0)->AsInteger()) << "every layer";
}

}  // namespace

namespace {

//! Setting a field's description by name on a layer whose data set is open.
class SetFieldDescriptionTest : public LayerDescriptionEditingTest {
 protected:
  void SetUp() override {
    LayerDescriptionEditingTest::SetUp();
    // Opens the layer's data set without needing stored rows, so that tests can compare its field
    // objects with the description.
    layer_->OpenEmpty();
    fields_ = description_->GetFieldsDescription();
  }
  // Runs the controller and returns its error text, empty on success. Tests compare the result
  // with "", so an unexpected error appears with its message.
  std::string Set(std::vector<std::pair<std::string, Variant>> items) {
    return Utesting::ErrorMessage(
        [&] { Run(TSetFieldDescrForLayerField::RegisteredName, Params(std::move(items))); });
  }
  //! Positions on a field of the description.
  ILayerFieldsDescription& Field(const std::string& name) {
    EXPECT_TRUE(fields_->Find(name)) << name;
    // This is the shared fields_ object and not a copy of the record: a reference kept from here
    // shows another field once the position moves.
    return *fields_;
  }
  //! Stores a raw column value of a field.
  void Store(const std::string& name, const char* column, const Variant& value) {
    Field(name).Edit();
    fields_->FieldByName(column)->SetValue(value);
    fields_->Post();
  }

  Ref<ILayerFieldsDescription> fields_;
};

TEST_F(SetFieldDescriptionTest, AFieldIsShownUnlessShowSaysOtherwise) {
  struct TCase {
    bool hiddenBefore;
    std::optional<bool> show;
    bool hiddenAfter;
  };
  // The first case is the telling one: a hidden field becomes visible although "Показать" is not
  // given. Only an explicit false hides a field.
  for (const TCase& c : {TCase{true, std::nullopt, false}, TCase{false, std::nullopt, false},
                         TCase{false, false, true}, TCase{true, true, false}}) {
    SCOPED_TRACE(testing::Message() << c.hiddenBefore << "/" << c.show.value_or(-1));
    Field("Sum").Edit();
    fields_->SetHidden(c.hiddenBefore);
    fields_->Post();
    std::vector<std::pair<std::string, Variant>> items = {{"Имя", "Sum"}};
    if (c.show) items.push_back({"Показать", *c.show});
    EXPECT_EQ(Set(items), "");
    EXPECT_EQ(Field("Sum").Hidden(), c.hiddenAfter);
    EXPECT_NE(fields_->FieldFlags() & 8, 0) << "marked changed at run time";
  }
}

TEST_F(SetFieldDescriptionTest, ANameThatDiffersOnlyInCaseAppliesNothing) {
  const std::string label = Field("Name").DisplayLabel();
  // Clears the flags first, so bit 8 found later could only have been set by the failed call.
  // Hidden is set for the same reason: an applied "Показать" would clear it.
  Store("Name", "FieldFlags", Variant::Null());
  Store("Name", "Hidden", 1);
  EXPECT_EQ(Set({{"Имя", "NAME"}, {"Заголовок", "Другой"}, {"Показать", true}, {"Ширина", 77}}),
            "Не удалость найти поле NAME");
  EXPECT_EQ(Field("Name").DisplayLabel(), label);
  // Reads the record that Field("Name") has just selected; the checks below rely on that position
  // too.
  EXPECT_TRUE(fields_->Hidden());
  EXPECT_NE(fields_->Width(), 77);
  EXPECT_EQ(fields_->FieldFlags() & 8, 0);
  // The refused call must not leave an edit open, or later changes would land in a record still
  // being edited.
  EXPECT_EQ(fields_->Data()->State(), dsBrowse);
  // A name no field has: the description's own message.
  EXPECT_NE(Set({{"Имя", "НетТакого"}}).find("описание поля с именем НетТакого не найдено"),
            std::string::npos);
}

TEST_F(SetFieldDescriptionTest, TheDescriptionAndTheDataSetFieldFollowTheParameters) {
  EXPECT_EQ(Set({{"Имя", "Sum"},
                 {"Заголовок", "Сумма, руб."},
                 {"Редактируемость", false},
                 {"Обязательность", true},
                 {"Ширина", 120},
                 {"ЗначениеПоУмолчанию", "5"},
                 {"АгрегирующаяФункция", "max"},
                 {"Маска", "#0.00"},
                 {"РазмерПоля", 18},
                 {"ТипВключения", 3},
                 {"ТипРазыменовки", "Связь"},
                 {"Формула", "[Name]+1"}}),
            "");
  // The getters below read the current record, so nothing between them may move the position.
  ILayerFieldsDescription& sum = Field("Sum");
  EXPECT_EQ(sum.DisplayLabel(), "Сумма, руб.");
  EXPECT_TRUE(sum.IsReadOnlyField());
  EXPECT_NE(sum.Required(), 0);
  EXPECT_EQ(sum.Width(), 120);
  EXPECT_EQ(sum.DefaultValue(), "5");
  EXPECT_EQ(sum.AggregateFunc(), "max");
  EXPECT_EQ(sum.Mask(), "#0.00");
  EXPECT_EQ(sum.FieldSize(), 18);
  EXPECT_EQ(sum.AggregationType(), 3);
  EXPECT_EQ(sum.LinkedName(), "Связь");
  EXPECT_EQ(sum.Formula(), "[Name]+1");
  // The pointer is used again after the next call, so a call that does not ask for the layer to be
  // reconfigured must keep the data set's field objects.
  TField* field = layer_->GetData()->FieldByName("Sum");
  EXPECT_EQ(field->DisplayLabel(), "Сумма, руб.");
  EXPECT_TRUE(field->ReadOnly());
  EXPECT_TRUE(field->Required());

  // Editable again; a calculated field (role 4) takes typed values only with manual input.
  EXPECT_EQ(Set({{"Имя", "Sum"}, {"Редактируемость", true}, {"Обязательность", false}}), "");
  EXPECT_FALSE(Field("Sum").IsReadOnlyField());
  EXPECT_FALSE(field->ReadOnly());
  EXPECT_FALSE(field->Required());
  // Only the role changes here, yet the field becomes read-only. Manual input then lifts that and,
  // once withdrawn, brings it back, without "Редактируемость" being given.
  EXPECT_EQ(Set({{"Имя", "Sum"}, {"РольПоля", 4}}), "");
  EXPECT_TRUE(Field("Sum").IsReadOnlyField());
  EXPECT_EQ(Set({{"Имя", "Sum"}, {"РучнойВвод", true}}), "");
  EXPECT_TRUE(Field("Sum").ManualInput());
  EXPECT_FALSE(fields_->IsReadOnlyField());
  EXPECT_EQ(Set({{"Имя", "Sum"}, {"РучнойВвод", false}}), "");
  EXPECT_FALSE(Field("Sum").ManualInput());
  EXPECT_TRUE(fields_->IsReadOnlyField());
}

TEST_F(SetFieldDescriptionTest, MainFieldAndNaturalKeyNumber) {
  // Read before the Store calls because the link holds the main field's ID, not its name.
  const int32_t nameID = Field("Name").ID();
  // Numbers 1 and 3 are taken, leaving a gap, so the next free number is 2; counting on from the
  // highest would give 4.
  Store("ID", "NaturalKey", 1);
  Store("Name", "NaturalKey", 3);
  // "НатуральныйКлюч" false still takes the next free number.
  EXPECT_EQ(Set({{"Имя", "Sum"}, {"ГлавноеПоле", "Name"}, {"НатуральныйКлюч", false}}), "");
  EXPECT_EQ(Field("Sum").LinkedField().AsInteger(), nameID);
  EXPECT_EQ(fields_->NaturalKey(), 2);
  // An empty main field clears the link.
  EXPECT_EQ(Set({{"Имя", "Sum"}, {"ГлавноеПоле", ""}}), "");
  EXPECT_TRUE(Field("Sum").LinkedField().IsNull());
  EXPECT_EQ(fields_->NaturalKey(), 2) << "kept without the parameter";
  // An unknown main field stops before the field is touched.
  EXPECT_EQ(Set({{"Имя", "Sum"}, {"ГлавноеПоле", "name"}, {"Ширина", 9}}),
            "Не удалость найти главное поле с именем name");
  EXPECT_NE(Field("Sum").Width(), 9);
}

// Roles 0, 1 and 2 give a field that is saved into the database; 3, 4 and -1 give one that is not.
TEST_F(SetFieldDescriptionTest, AnInsertedFieldIsMarkedAndStoredByItsRole) {
  struct TCase {
    int role;
    bool saved;
  };
  int n = 0;
  for (const TCase& c : {TCase{0, true}, TCase{1, true}, TCase{2, true}, TCase{3, false},
                         TCase{4, false}, TCase{-1, false}}) {
    SCOPED_TRACE(c.role);
    // The counter makes a new name for each case, "Новое1" to "Новое6", since the inserted fields
    // stay in the same description.
    const std::string name = "Новое" + std::to_string(++n);
    EXPECT_EQ(Set({{"Имя", name}, {"Вставить", true}, {"РольПоля", c.role}, {"ТипПоля", 3}}), "");
    ASSERT_TRUE(fields_->Find(name));
    EXPECT_EQ(fields_->FieldName(), name);
    // Compares the whole value: an inserted field carries 4 alone, without the 8 that changing an
    // existing field sets.
    EXPECT_EQ(fields_->FieldFlags(), 4);
    EXPECT_EQ(fields_->SaveIntoDB(), c.saved);
    EXPECT_EQ(fields_->FieldType(), 3);
  }
  EXPECT_EQ(fields_->Data()->State(), dsBrowse);
}

TEST_F(SetFieldDescriptionTest, AppliedTypesNeedAKnownNameAndOtherTypesDropTheAppliedMark) {
  // Starts from 1 | 8 = 9; the change to type 2 clears bit 1 and leaves 8.
  Store("Sum", "FieldFlags", 1 | 8);
  EXPECT_EQ(Set({{"Имя", "Sum"}, {"ТипПоля", 2}}), "");
  EXPECT_EQ(Field("Sum").FieldFlags(), 8);
  EXPECT_EQ(Set({{"Имя", "Sum"}, {"ТипПоля", 21}, {"Ширина", 33}}),
            "Не задано имя прикладного типа при задании описания поля!");
  // The width follows the type in the call and is still applied before the type fails, so the
  // steps run in the controller's own order and not in that of the parameters.
  EXPECT_EQ(Field("Sum").Width(), 33) << "the steps before stay";
  EXPECT_EQ(fields_->Data()->State(), dsBrowse);
  EXPECT_EQ(Set({{"Имя", "Sum"}, {"ТипПоля", 21}, {"ИмяПрикладногоТипа", "Тест.НетТакогоТипа"}}),
            "Не найден прикладной тип с именем Тест.НетТакогоТипа");
}

TEST_F(SetFieldDescriptionTest, FormulasAreRebuiltAndTheLayerConfiguredOnRequest) {
  TLayerSolver& solver = Manager->GetSolver();
  // Drops any solve info left for this layer, so that the one fetched next starts from a known
  // state.
  solver.RemoveSolveInfo(layer_->LayerID());
  // Holding this pointer keeps the old object alive. Its address cannot be reused, so a different
  // pointer later really means a rebuilt object.
  std::shared_ptr<TLayerSolveInfo> before = solver.GetSolveInfo(Ref<ILayer>(layer_));
  ASSERT_TRUE(before);
  EXPECT_EQ(Set({{"Имя", "Sum"}, {"Формула", "1"}}), "");
  EXPECT_EQ(solver.FindSolveInfo(layer_->LayerID()), before) << "not rebuilt unasked";
  EXPECT_EQ(Set({{"Имя", "Sum"}, {"ВыполнитьПерекомпиляциюФормул", true}}), "");
  std::shared_ptr<TLayerSolveInfo> after = solver.FindSolveInfo(layer_->LayerID());
  ASSERT_TRUE(after);
  EXPECT_NE(after, before);

  int configured = 0;
  layer_->ConnectController("ПослеНастройкиСлоя",
                            Fn([&](const Ref<IParamValues>&) { ++configured; }));
  // Inserting changes the description only: the handler is not called and the open data set does
  // not get the field yet.
  EXPECT_EQ(Set({{"Имя", "Добавка"}, {"Вставить", true}, {"ТипПоля", 3}, {"РольПоля", 2}}), "");
  EXPECT_EQ(configured, 0);
  EXPECT_EQ(layer_->GetData()->FindField("Добавка"), nullptr);
  // The second call names the field already inserted and asks for the layer to be reconfigured;
  // this calls the handler once and brings the field into the data set.
  EXPECT_EQ(Set({{"Имя", "Добавка"}, {"ВыполнитьПеренастройкуСлоя", true}}), "");
  EXPECT_EQ(configured, 1);
  EXPECT_NE(layer_->GetData()->FindField("Добавка"), nullptr);
}

}  // namespace

namespace {

void Exec(TQueryManager& qm, const std::string& sql,
          const std::vector<std::pair<std::string, Variant>>& values) {
  TSqlParams p;
  // Names are given without the @ sign: "ID" fills @ID in the statement.
  for (const auto& [name, value] : values) p.SetParam(name, value);
  qm.ExecQuery(sql, p);
}

TEST_F(SetFieldDescriptionTest, EnumerationsAndAppliedTypesAreFoundByName) {
  // Static, so the layer of enumeration descriptions is declared once per process, even if this
  // test is run repeatedly.
  static bool declared = false;
  if (!declared) {
    declared = true;
    const int layer = Builder->AddSystemLayer("Платформа.Слои.ОписанияПеречислений",
                                              "Описания перечислений", "Enums");
    Builder->AddField(layer, FieldSpec("id", "ID", 1, 0));
    Builder->AddField(layer, FieldSpec("Имя", "Name", 3, 2));
  }
  Builder->AddEnum("Тест.ОписаниеПоля.Виды", {{1, "Первый"}});
  // The returned ID is what the field must refer to. Both enumerations contain "Первый", so that
  // value alone could not tell them apart.
  const int sorts = Builder->AddEnum("Тест.ОписаниеПоля.Сорта", {{1, "Высший"}, {2, "Первый"}});
  EXPECT_EQ(Set({{"Имя", "Sum"}, {"ИмяПеречисления", "Тест.ОписаниеПоля.Сорта"}}), "");
  EXPECT_EQ(Field("Sum").EnumRef(), sorts);
  EXPECT_EQ(Set({{"Имя", "Sum"}, {"ИмяПеречисления", "Тест.ОписаниеПоля.Нет"}, {"Ширина", 44}}),
            "Не найдено перечисление с именем Тест.ОписаниеПоля.Нет");
  // A name that is not found leaves the earlier reference in place, although the width from the
  // same call is applied.
  EXPECT_EQ(Field("Sum").EnumRef(), sorts);
  EXPECT_EQ(fields_->Width(), 44) << "the steps before stay";

  // An applied type replaces the field's type by its detail and marks the field.
  const int type = Builder->NewID();
  Exec(*Database, "insert into LayerFieldTypes (ID, Alias) values (@ID, @A)",
       {{"ID", type}, {"A", "Тест.ОписаниеПоля.Код"}});
  // The detail row is tied to its type through RecordIndex, which takes the ID inserted just
  // before.
  Exec(*Database,
       "insert into LayerFieldTypesDetail (ID, RecordIndex, Alias, Context, Mask, FieldSize, "
       "RegExp, MasterFieldType) values (@ID, @R, @A, @C, @M, @S, @E, @T)",
       {{"ID", Builder->NewID()},
        {"R", type},
        {"A", "обычный"},
        {"C", Variant::Null()},
        {"M", "9999"},
        {"S", 4},
        {"E", ""},
        {"T", 1}});
  // The type was inserted by plain SQL, past the manager, so what its applied types already hold
  // is cleared before the lookup by name.
  Manager->AppliedTypes().Clear();
  // Emptied so that the "9999" found later can only come from the applied type's detail.
  Store("Sum", "Mask", "");
  EXPECT_EQ(Set({{"Имя", "Sum"},
                 {"ТипПоля", 21},
                 {"ИмяПрикладногоТипа", "Тест.ОписаниеПоля.Код"},
                 {"Формула", "2"}}),
            "");
  ILayerFieldsDescription& sum = Field("Sum");
  EXPECT_EQ(sum.FieldTypeRef(), type);
  // The call asked for type 21, but the field ends with 1, the MasterFieldType of the detail row;
  // the applied type itself stays reachable through FieldTypeRef.
  EXPECT_EQ(sum.FieldType(), 1);
  EXPECT_EQ(sum.Mask(), "9999");
  EXPECT_NE(sum.FieldFlags() & 1, 0);
  EXPECT_EQ(sum.Formula(), "2") << "the steps after the replacement are applied too";
  EXPECT_EQ(fields_->Data()->State(), dsBrowse);
}

}  // namespace
