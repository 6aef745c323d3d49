// The controllers around a layer's parameters and context, over layers described in a test
// database: layer parameters to a null-tolerant condition (judged by the rows it lets through,
// in memory and on the server), detail keys from the caption, the source filter of a
// reference-book link.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include "com-face/LayersMan.h"
#include "handbooks/LayerHandbookObject.h"
#include "layer-controllers/LayerCalcSources.h"
#include "layer-controllers/LayerContextControllers.h"
#include "layer-controllers/LayerFormulaFields.h"
#include "layer-controllers/LayerParamConditions.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/conditions/LayerConditionControllers.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/testing/TestProject.h"
#include "layer-runtime/tests/LayerTestSupport.h"
#include "platform/com/ComError.h"
#include "platform/core/Collections.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/DetailRefFieldInfo.h"
#include "platform/events/DocCondition.h"
#include "platform/host/DataSetAdapter.h"
#include "platform/host/Variables.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"

namespace {

// The cast through ILayer picks the base by which the layer becomes an IInterface, so controllers
// receive it as they would any ILayer.
Ref<IInterface> Itf(const Ref<TLayer>& layer) {
  return Ref<IInterface>(static_cast<ILayer*>(layer.get()));
}

// A name left out of the list is never set. The tests of required parameters rely on this to tell
// "not given" from "given but empty".
Ref<IParamValues> Params(const std::vector<std::pair<std::string, Variant>>& in) {
  Ref<IParamValues> params = TParamValues::Create({});
  for (const auto& [name, value] : in) params->Set_Value(name, value);
  return params;
}

// Fixture for the tests below. Layers are described through Builder in the test database and
// opened from that description. Their rows then come from AddRecord, which fills the open data set
// in memory, or from Builder->AddRow, which writes to the database and is seen only after the
// layer is opened for reading.
class LayerContextControllersTest : public TLayersManagerFixture {
 protected:
  // The counter is shared by all bases and lives as long as the process, so no two calls return
  // the same alias. Two first calls with bases "A" and "B" give "A.1" and "B.2".
  static std::string UniqueAlias(const std::string& base) {
    static int counter = 0;
    return base + "." + std::to_string(++counter);
  }

  // Builds the layer straight from its stored description, without going through Manager and its
  // prototypes. OpenEmpty leaves an open data set without rows, ready for AddRecord. The row must
  // already exist in the description tables, so fields have to be added before this call.
  Ref<TLayer> OpenDescribedLayer(int id) {
    Ref<TLayerDescription> description = MakeRef<TLayerDescription>();
    description->SetQueryManager(Database);
    description->Open(id);
    Ref<TLayer> layer = TLayer::Create(Ref<ILayerDescription>(description), 0, 0);
    // Created on the first call, with the Database of that moment, and then shared by the layers
    // of all later calls.
    static Ref<TDatabaseGenerators> generators = MakeRef<TDatabaseGenerators>(Database);
    layer->Customizer()->SetHostObject(Ref<IInterface>(static_cast<IGEN*>(generators.get())));
    layer->Customizer()->SetQueryManager(Database);
    layer->OpenEmpty();
    return layer;
  }

  //! A layer with ID, LayerRef, Сумма (integer), Name and Kind.
  Ref<TLayer> SumLayer(int* id = nullptr) {
    const int layerId = Builder->AddLayer(UniqueAlias("Тест.Параметры"), "Параметры");
    Builder->AddField(layerId, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(layerId, FieldSpec("LayerRef", "LayerRef", 1, 0));
    // The field name and the column name differ on purpose: records in memory are addressed as
    // "Сумма", while Builder->AddRow needs "INTFIELD00".
    Builder->AddField(layerId, FieldSpec("Сумма", "INTFIELD00", 1, 2));
    Builder->AddField(layerId, FieldSpec("Name", "STRFIELD00", 3, 2));
    Builder->AddField(layerId, FieldSpec("Kind", "INTFIELD01", 1, 2));
    // The identifier is needed by tests that write server rows with Builder->AddRow or restrict by
    // LayerRef; the others pass nothing.
    if (id) *id = layerId;
    return OpenDescribedLayer(layerId);
  }

  //! The names of the rows of `rows` (Name, Сумма, Kind) that a condition's filter text passes.
  static std::vector<std::string> Passing(TLayer& layer, const Ref<IDocCondition>& condition) {
    // The condition is judged by its effect and not by its text: the filter is applied to the
    // layer's own rows and the names still visible are collected.
    TStaticSet& data = *layer.GetData();
    data.SetFilter(condition->GetFilterText());
    data.SetFiltered(true);
    std::vector<std::string> names;
    for (data.First(); !data.Eof(); data.Next())
      names.push_back(data.FieldByName("Name")->AsString());
    // One layer serves all cases of a table, so the filter is taken off again and the next reader
    // sees all rows.
    data.SetFiltered(false);
    data.SetFilter("");
    // Sorting frees the expected lists from the row order. They must therefore be written in byte
    // order, e.g. "пусто" before "пусто-пусто" before "пять".
    std::sort(names.begin(), names.end());
    return names;
  }

  // A Null sum or kind leaves that field empty, which is what the null-tolerant conditions are
  // tried on.
  static void AddRecord(TLayer& layer, const std::string& name, const Variant& sum,
                        const Variant& kind) {
    TStaticSet& data = *layer.GetData();
    data.Append();
    data.FieldByName("Name")->SetAsString(name);
    data.FieldByName("Сумма")->SetValue(sum);
    data.FieldByName("Kind")->SetValue(kind);
    data.Post();
  }

  static Ref<IVariables> Vars(const std::vector<std::pair<std::string, Variant>>& items) {
    Ref<IVariables> vars = CoVariables::Create();
    for (const auto& [name, value] : items) vars->SetValue(name, value);
    return vars;
  }

  // Names are returned in the container's own order, unsorted, so a comparison with a list also
  // checks that order.
  static std::vector<std::string> NamesOf(const Ref<IVariables>& vars) {
    std::vector<std::string> names;
    for (int i = 0; i < vars->Count(); ++i) names.push_back(vars->GetName(i));
    return names;
  }

  // The outcome is read from `vars` itself: the controller takes the parameters it handles out of
  // this set and puts "Condition" into it. The parameter set built here is dropped afterwards.
  static void Convert(const Ref<TLayer>& layer, const Ref<IVariables>& vars) {
    TConvertLayerParamsToConditionWithNull controller;
    controller.Perform(Params({{"Слой", Itf(layer)}, {"ПараметрыСлоя", Ref<IInterface>(vars)}}));
  }

  // Null stands both for an absent variable and for a value that is no object, such as a condition
  // left as text.
  static Ref<IDocCondition> ConditionIn(const Ref<IVariables>& vars) {
    if (!vars->Exists("Condition")) return nullptr;
    const Variant value = vars->GetValue("Condition");
    return value.IsInterface() ? Supports<IDocCondition>(value.AsInterface()) : nullptr;
  }
};

// ---- Layer parameters to a null-tolerant condition --------------------------------------------

TEST_F(LayerContextControllersTest, LayerParametersBecomeConditionsThatLetEmptyFieldsPass) {
  Ref<TLayer> layer = SumLayer();
  // The pairs (Сумма, Kind) are (5,1), (6,1), (null,2), (5,2) and (null,null). Between them they
  // hold a match, a mismatch and an empty value for both fields.
  AddRecord(*layer, "пять", 5, 1);
  AddRecord(*layer, "шесть", 6, 1);
  AddRecord(*layer, "пусто", Variant::Null(), 2);
  AddRecord(*layer, "пять-2", 5, 2);
  AddRecord(*layer, "пусто-пусто", Variant::Null(), Variant::Null());

  struct TCase {
    const char* Title;
    std::vector<std::pair<std::string, Variant>> Vars;
    std::vector<std::string> Passing;  // empty: no condition is made
    std::vector<std::string> Left;     // the variables left in place
  };
  // With Сумма = 5 just "шесть" falls out, because empty sums pass. Adding Kind = 2 also drops
  // "пять", whose Kind is 1, while "пусто-пусто" passes both parts. In the replaced text case
  // "пусто" passes with Kind 2, which shows that "Kind = 1" no longer applies. The last case holds
  // near misses of the "$Layer." prefix followed by a known field.
  const std::vector<TCase> cases = {
      {"one field",
       {{"$Layer.Сумма", 5}},
       {"пусто", "пусто-пусто", "пять", "пять-2"},
       {"Condition"}},
      {"text value converted for the field",
       {{"$Layer.Сумма", "6"}},
       {"пусто", "пусто-пусто", "шесть"},
       {"Condition"}},
      {"two fields joined by and",
       {{"$Layer.Сумма", 5}, {"$Layer.Kind", 2}},
       {"пусто", "пусто-пусто", "пять-2"},
       {"Condition"}},
      {"an existing condition is kept and joined",
       {{"Condition", Variant()}, {"$Layer.Сумма", 5}, {"$Layer.Kind", 2}},
       {"пусто", "пять-2"},
       {"Condition"}},
      {"a text condition is replaced",
       {{"Condition", "Kind = 1"}, {"$Layer.Сумма", 6}},
       {"пусто", "пусто-пусто", "шесть"},
       {"Condition"}},
      {"restriction kinds, unknown fields and other names stay",
       {{"$Layer.Сумма.Ограничение", ">"},
        {"$Layer.Нет", 1},
        {"$LayersСумма", 5},
        {"$Layer.", 5},
        {"Layer.Сумма", 5}},
       {},
       {"$Layer.Сумма.Ограничение", "$Layer.Нет", "$LayersСумма", "$Layer.", "Layer.Сумма"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    Ref<IVariables> vars = Vars(c.Vars);
    Ref<IDocCondition> existing;
    // An empty Variant in the table is a mark for "put a condition object here". The text
    // condition of another case is not clear, so it stays as text.
    if (vars->Exists("Condition") && vars->GetValue("Condition").IsClear()) {
      // The existing condition object: records with a name, i.e. not "пусто-пусто".
      existing = Ulayerhelpers::ConditionConstructor()->ParseCondition("Kind is not null");
      vars->SetValue("Condition", Ref<IInterface>(existing));
    }
    Convert(layer, vars);
    // Checked before the early exit below, so the case without a condition also proves that its
    // variables were left alone and in order.
    EXPECT_EQ(NamesOf(vars), c.Left);
    Ref<IDocCondition> condition = ConditionIn(vars);
    // An empty list means that no condition was made, not that a condition passes no rows, so
    // there is nothing to filter with.
    if (c.Passing.empty()) {
      EXPECT_FALSE(vars->Exists("Condition"));
      continue;
    }
    ASSERT_TRUE(condition);
    // Joining must produce a new object, since the caller may still hold the old condition. Where
    // there was none, `existing` is null and this adds nothing to the check above.
    EXPECT_NE(condition, existing);
    EXPECT_EQ(Passing(*layer, condition), c.Passing);
  }
}

// The same conversion, judged this time by the rows the server returns and by the SQL text sent
// for them.
TEST_F(LayerContextControllersTest, ConvertedParametersSelectTheServerRowsWithTheValueBound) {
  int id = 0;
  Ref<TLayer> layer = SumLayer(&id);
  // These rows go to the database under column names. The third has no INTFIELD00, so its sum is
  // null and it has to pass together with the 4711 row.
  Builder->AddRow(id, {{"INTFIELD00", 4711}, {"STRFIELD00", "нужная"}});
  Builder->AddRow(id, {{"INTFIELD00", 12}, {"STRFIELD00", "чужая"}});
  Builder->AddRow(id, {{"STRFIELD00", "пустая"}});
  // The lambda answers the event with the restriction LayerRef = id. TUserConditionController is
  // connected to the same event after it, so both take part when the layer is opened.
  layer->ConnectController(
      "ПолучениеОграниченийДляСлоя", Fn([id](const Ref<IParamValues>& p) {
        Ref<IAdvancedConditionConstructor> c = Ulayerhelpers::ConditionConstructor();
        p->Set_Value("Результат", Ref<IInterface>(c->CreateCondition(
                                      1, {Ref<IInterface>(c->CreateFieldOperand("LayerRef")),
                                          Ref<IInterface>(c->CreateValueOperand(id))})));
      }));
  layer->ConnectController("ПолучениеОграниченийДляСлоя",
                           Ref<IController>(MakeRef<TUserConditionController>()));
  Ref<IVariables> vars = Vars({{"$Layer.Сумма", 4711}});
  Convert(layer, vars);
  std::vector<std::string> statements;
  // The log is switched on just for Open, so statements of the set-up are not collected. The
  // lambda holds a reference to the local `statements` and has to be removed before the test
  // returns.
  Database->SetStatementLog([&](const std::string& sql) { statements.push_back(sql); });
  layer->Open(Ref<IInterface>(vars), false);
  Database->SetStatementLog(nullptr);
  std::vector<std::string> names;
  TStaticSet& data = *layer->GetData();
  for (data.First(); !data.Eof(); data.Next())
    names.push_back(data.FieldByName("Name")->AsString());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"нужная", "пустая"}));
  // Without this check an empty log would let the loop below pass without testing anything.
  ASSERT_FALSE(statements.empty());
  // The value must travel as a bound parameter. If it were written into the statement, the digits
  // 4711 would be found in the text.
  for (const std::string& sql : statements) EXPECT_EQ(sql.find("4711"), std::string::npos) << sql;
}

TEST_F(LayerContextControllersTest, ConvertingNeedsTheLayerAndItsParameters) {
  Ref<TLayer> layer = SumLayer();
  // ThrowsMessage with a plain string compares the whole message, so both the class name and the
  // parameter name are fixed here.
  EXPECT_THAT(
      [&] {
        TConvertLayerParamsToConditionWithNull().Perform(Params({{"Слой", Itf(layer)}}));
      },
      testing::ThrowsMessage<std::exception>(
          "TConvertLayerParamsToConditionWithNull: не задан обязательный параметр "
          "\"ПараметрыСлоя\""));
}

// ---- Detail keys from the caption ------------------------------------------------------------

class LayerDetailKeysTest : public LayerContextControllersTest {
 protected:
  // The base SetUp runs first, because SumLayer works through the inherited Builder and Database.
  void SetUp() override {
    LayerContextControllersTest::SetUp();
    caption_ = SumLayer();
    // The caption has this single record, with a sum to hand down and an empty Kind.
    AddRecord(*caption_, "заголовок", 77, Variant::Null());
    detail_ = SumLayer();
    AddRecord(*detail_, "первая", Variant::Null(), 1);
    // This record already has the sum 3. The tests expect 77 here as well, so a filled field is
    // overwritten, not just an empty one.
    AddRecord(*detail_, "вторая", 3, 2);
    links_ = MakeRef<TArrayList>();
    Link("Сумма", rfsHeaderField, "Сумма");  // 77
    Link("Kind", rfsHeaderField, "Kind");    // null: left alone
    Link("Name", rfsConstant, "константа");
    Link("Сумма", static_cast<TRefFieldSource>(5), "x");  // another kind: nothing
  }
  void Link(const std::string& field, TRefFieldSource source, const std::string& value) {
    links_->Add(Ref<IInterface>(MakeRef<TDetailRefFieldInfo>(field, source, value, true)));
  }
  // Runs the controller on caption_ and detail_ and returns the detail's rows as text, ready to be
  // compared with Rows() taken earlier.
  std::string Run(const std::string& detailName, const Variant& processed) {
    std::vector<std::pair<std::string, Variant>> in = {{"Заголовок", Itf(caption_)},
                                                       {"Детализация", Itf(detail_)},
                                                       {"ИмяДетализации", detailName},
                                                       {"ОписаниеСвязи", Ref<IInterface>(links_)}};
    // An Empty variant means the parameter is not passed at all, whereas "" is passed as an empty
    // list. The two are different inputs and both are tested.
    if (!processed.IsEmpty()) in.push_back({"ИменаОбрабатываемыхДетализаций", processed});
    TFillNullKeysInDetailFromCaption().Perform(Params(in));
    return Rows();
  }
  // Writes a record as Name|Сумма|Kind; with a null field printed as nothing, e.g. "первая||1;".
  // The walk leaves the cursor behind the last record, so the controller cannot rely on being on
  // the first one when it is called after this.
  std::string Rows() {
    std::string text;
    TStaticSet& data = *detail_->GetData();
    for (data.First(); !data.Eof(); data.Next())
      text += data.FieldByName("Name")->AsString() + "|" + data.FieldByName("Сумма")->AsString() +
              "|" + data.FieldByName("Kind")->AsString() + ";";
    return text;
  }

  Ref<TLayer> caption_, detail_;
  Ref<TArrayList> links_;
};

TEST_F(LayerDetailKeysTest, CaptionValuesAndConstantsFillEveryRecord) {
  // Сумма becomes 77 from the caption and Name the constant in both records. The caption's Kind is
  // null, so the details keep their own 1 and 2.
  EXPECT_EQ(Run("Строки", Variant()), "константа|77|1;константа|77|2;");
}

TEST_F(LayerDetailKeysTest, OnlyTheNamedDetailsAreProcessed) {
  // At this point the text is "первая||1;вторая|3|2;", which the run with a name outside the list
  // must leave as it is.
  const std::string before = Rows();
  EXPECT_EQ(Run("ab", "a,b"), before) << "\"ab\" is not in the list a,b";
  EXPECT_EQ(Run("B", "a,b"), "константа|77|1;константа|77|2;") << "names compare without case";
  // The first detail has just been filled, and filling it again would give the same text. A new
  // one with empty fields shows that the run really did something.
  Ref<TLayer> fresh = SumLayer();
  detail_ = fresh;
  AddRecord(*detail_, "x", Variant::Null(), Variant::Null());
  EXPECT_EQ(Run("любая", ""), "константа|77|;") << "an empty list processes every detail";
}

// A link description that is given but nil means no work, while one that is not given at all is an
// error.
TEST_F(LayerDetailKeysTest, NilLinkDescriptionDoesNothing) {
  const std::string before = Rows();
  std::vector<std::pair<std::string, Variant>> in = {{"Заголовок", Itf(caption_)},
                                                     {"Детализация", Itf(detail_)},
                                                     {"ИмяДетализации", "Строки"},
                                                     {"ОписаниеСвязи", Ref<IInterface>()}};
  TFillNullKeysInDetailFromCaption().Perform(Params(in));
  EXPECT_EQ(Rows(), before);
  // Removes "ОписаниеСвязи", which therefore has to stay the last entry of the list.
  in.pop_back();
  EXPECT_THAT(
      [&] { TFillNullKeysInDetailFromCaption().Perform(Params(in)); },
      testing::ThrowsMessage<std::exception>(
          "TFillNullKeysInDetailFromCaption: не задан обязательный параметр \"ОписаниеСвязи\""));
}

// ---- The source filter of a reference-book link ---------------------------------------------

TEST_F(LayerContextControllersTest, SourceFilterGoesToTheLinkOfTheNamedField) {
  // The reference-book object is used alone, without a layer. Its FieldName is what the controller
  // compares with "ИмяПоля" before it hands over the filter.
  auto book = MakeRef<TLayerHandbookObject>();
  book->FieldName = "Организация";
  auto run = [&](const Ref<IInterface>& handler, const std::string& field) {
    TLayerLinkedFieldSetSourceFilter().Perform(
        Params({{"ОбработчикСправочника", handler}, {"ИмяПоля", field}, {"Фильтр", "Kind = 2"}}));
  };
  run(Ref<IInterface>(static_cast<ILayerHandbookObject*>(book.get())), "Другое");
  EXPECT_EQ(book->SourceFilter(), "");
  // The field name is matched without regard to case, for Cyrillic letters too: "организация"
  // finds "Организация".
  run(Ref<IInterface>(static_cast<ILayerHandbookObject*>(book.get())), "организация");
  EXPECT_EQ(book->SourceFilter(), "Kind = 2");

  // A linked field that is no reference book is left alone; anything else is refused.
  auto plain = MakeRef<TLinkedFieldInfo>();
  plain->FieldName = "Организация";
  // The name matches here, so it is the type of the object that makes the controller pass it by.
  // The call stands without an expectation because an exception would fail the test by itself.
  run(Ref<IInterface>(static_cast<IObject*>(plain.get())), "Организация");
  // A set of variables is an object but no linked field, and that is an error instead of a silent
  // skip.
  EXPECT_THAT([&] { run(Ref<IInterface>(CoVariables::Create()), "Организация"); },
              testing::Throws<std::exception>());
}

// ---- Calculation sources ----------------------------------------------------------------------

class LayerCalcSourcesTest : public LayerContextControllersTest {
 protected:
  // One field of a described layer. The last two members have defaults, so that a plain field is
  // written with four values.
  struct TSpec {
    std::string Name;
    int Type;
    int Role;
    std::string Formula;
    std::string ClsName = {};
    std::string Handler = {};
  };
  // Describes a layer with ID, LayerRef and the given fields, and assigns the storage columns
  // itself. Callers that need extra fields can add them to the returned identifier.
  int AddLayer(const std::string& alias, const std::vector<TSpec>& fields,
               const std::string& table = "LayerData") {
    const int id = Builder->AddLayer(alias, alias, table);
    Builder->AddField(id, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
    int ints = 0, floats = 0;
    for (const TSpec& f : fields) {
      // Type 2 takes the next FLOATFIELD0n and any other type the next INTFIELD0n, counted apart.
      // Код (1) and Сумма (2) thus get INTFIELD00 and FLOATFIELD00, names that SourceLayer relies
      // on for its rows. The pattern holds for up to ten fields of either kind.
      const std::string column = f.Type == 2 ? "FLOATFIELD0" + std::to_string(floats++)
                                             : "INTFIELD0" + std::to_string(ints++);
      TFieldSpec described = FieldSpec(f.Name, column, f.Type, f.Role);
      described.Formula = f.Formula;
      described.ClsName = f.ClsName;
      const int field = Builder->AddField(id, described);
      // The handler name is written by a separate update, which needs the field's identifier and
      // so can come only after AddField.
      if (!f.Handler.empty()) SetFieldColumn(field, "HandlerName", f.Handler);
    }
    return id;
  }
  // Changes the stored description directly, behind the back of the layers manager. A column name
  // cannot be a bound parameter, so it is joined into the statement; the value and the identifier
  // are bound.
  void SetFieldColumn(int field, const std::string& column, const Variant& value) {
    TSqlParams p;
    p.SetParam("v", value);
    p.SetParam("id", field);
    Database->ExecQuery("update LayerFields set " + column + " = @v where ID = @id", p);
  }
  //! Plain stored layers with a key and a sum.
  std::string Source(const std::string& stem) {
    const std::string alias = UniqueAlias("Тест.Источники." + stem);
    AddLayer(alias, {{"Код", 1, 1, ""}, {"Сумма", 2, 2, ""}});
    return alias;
  }
  // The controller gets just the alias and answers with one comma-separated text, empty when the
  // layer depends on nothing.
  static std::string Dependencies(const std::string& alias) {
    Ref<IParamValues> params = Params({{"АлиасСлоя", alias}});
    TGetDependenciesForLayer().Perform(params);
    return VarToStr(params->Get_Value("Результат"));
  }
};

TEST_F(LayerCalcSourcesTest, DependenciesListEachAliasOnceInTheOrderFirstMet) {
  const std::string referenced = Source("Справочник");
  const std::string read = Source("Чтение");
  const std::string whole = Source("Целиком");
  const std::string incomes = Source("Доходы");
  const std::string computed = UniqueAlias("Тест.Источники.Вычисляемый");
  // The sources are named in three ways: by a field's layer reference, by a read formula
  // "@alias:field" or "@alias", and by the first argument of ВзятьИз. The handler name "layerdata"
  // in lower case has to work like "LayerData".
  AddLayer(computed,
           {{"Код", 1, 1, ""},
            {"Ссылка1", 13, 2, "", referenced},
            {"Ссылка2", 13, 2, "", referenced},
            // A reference without a layer is still read as a "LayerData" field.
            {"Чтение", 13, 2, "@" + read + ":Сумма", "", "LayerData"},
            {"Целиком", 1, 2, "@" + whole, "", "layerdata"},
            {"Другое", 1, 2, "@" + incomes + ":Сумма", "", "Другой"},
            {"Доход", 2, 3, "ВзятьИз(\"" + incomes + "\",\"Сумма\",\"Код\",да)"},
            {"Расход", 2, 3, "ВзятьИз(\"" + referenced + "\",\"Сумма\",\"Код\",нет)"}},
           "CalcData");
  // `referenced` is met in Ссылка1, Ссылка2 and again in the last formula, yet it is listed once,
  // at the place of its first mention.
  EXPECT_EQ(Dependencies(computed), referenced + "," + read + "," + whole + "," + incomes);
  EXPECT_EQ(Dependencies(incomes), "");
  EXPECT_THAT([&] { Dependencies("Тест.Источники.Нет такого"); },
              testing::Throws<std::exception>());
  EXPECT_THAT([] { TGetDependenciesForLayer().Perform(Params({})); },
              testing::ThrowsMessage<std::exception>(
                  "TGetDependenciesForLayer: не задан обязательный параметр \"АлиасСлоя\""));
}

// Follows one computed layer through its life: before any calculation, after it, and after the
// manager's cache has been dropped.
TEST_F(LayerCalcSourcesTest, SourcesOfTheCalculationAndItsOperations) {
  const std::string incomes = Source("Доходы");
  const std::string computed = UniqueAlias("Тест.Источники.Вычисляемый");
  AddLayer(computed,
           {{"Код", 1, 1, ""},
            {"Доход", 2, 3, "ВзятьИз(\"" + incomes + "\",\"Сумма\",\"Код\",да)"},
            {"Двойной", 2, 3, "Сложить(Доход,Доход)"}},
           "CalcData");
  Ref<ILayer> layer = Manager->CreateLayer(Variant(computed));
  Ref<IParamValues> params = Params({{"Слой", Ref<IInterface>(layer)}});
  TGetLayerCalcSources().Perform(params);
  // The result is written even before a calculation, as a nil object. Callers have to test the
  // value and not just its presence.
  ASSERT_TRUE(params->Exists("Источники"));
  EXPECT_FALSE(params->Get_Value("Источники").AsInterface()) << "never calculated";

  // Open is called on the class. The cast to a reference throws if the manager hands out some
  // other implementation.
  dynamic_cast<TLayer&>(*layer).Open(nullptr, false);
  layer->CalculateAll();
  TGetLayerCalcSources().Perform(params);
  Ref<IInterfaceMap> sources = params->Get_AsItf<IInterfaceMap>("Источники");
  ASSERT_TRUE(sources);
  // The controller returns the very map of the solve context, not a copy of it.
  EXPECT_EQ(sources, layer->GetSolveContext()->GetSourceLayers());

  TGetLayerCalcSolveInfo().Perform(params);
  Ref<IStaticSet> algorithm = params->Get_AsItf<IStaticSet>("Алгоритм");
  ASSERT_TRUE(algorithm);
  // The answer has to own its rows. The last check of this test depends on that, since it reads
  // them after the cache is gone.
  EXPECT_TRUE(algorithm->OwnsDataSet());
  Ref<TStaticSet> operations = algorithm->GetDataSet();
  std::vector<std::string> fields;
  for (operations->First(); !operations->Eof(); operations->Next())
    fields.push_back(operations->FieldByName("FieldName")->AsString());
  std::sort(fields.begin(), fields.end());
  // One operation is listed for either formula field. The stored field Код is not calculated and
  // has none.
  EXPECT_EQ(fields, (std::vector<std::string>{"Двойной", "Доход"}));
  // The object keeps its rows when the solver's cache is dropped.
  Manager->RefreshCache();
  EXPECT_EQ(algorithm->GetDataSet()->RecordCount(), 2);
}

// ---- Cache reset --------------------------------------------------------------------------------

//! A layers-manager facade that answers RefreshCache, or fails it.
class TFakeFacade : public TInterfacedObject, public virtual ILayersMan {
 public:
  // Zero with S_OK tells a caller that no type information is offered, so it has to go by names.
  HRESULT GetTypeInfoCount(int& count) override {
    count = 0;
    return Ucomerr::S_OK;
  }
  HRESULT GetIDsOfNames(const std::string& name, TDispID& id) override {
    // RefreshCache is the one name this object knows, in any letter case; for others the
    // identifier is left untouched.
    if (!Text::SameText(name, "RefreshCache")) return Ucomerr::DISP_E_UNKNOWNNAME;
    // Invoke below does not look at the identifier, so the number has no meaning in this test.
    id = 10;
    return Ucomerr::S_OK;
  }
  HRESULT Invoke(TDispID, uint16_t, TDispParams&, Variant*) override {
    // Counted before the failure branch, so calls that fail are included.
    ++Calls;
    if (!Fail) return Ucomerr::S_OK;
    // SafeCall turns the exception into the returned HRESULT. The text still has to reach the
    // caller of the controller, which the test checks.
    return SafeCall([] { throw EBaseException("кэш фасада не сброшен"); });
  }
  // Not expected to be called here; a failure code would make such a call noticeable.
  HRESULT CreateNewAdapter(const Ref<ILayer>&, Variant&) override { return Ucomerr::E_FAIL; }
  int Calls = 0;
  bool Fail = false;
};

// A reset has to do two things: call RefreshCache on the facade found through the project, and
// drop the cached prototypes of Manager.
TEST_F(LayerCalcSourcesTest, CacheResetMakesTheNextLayerSeeTheChangedDescription) {
  const std::string alias = UniqueAlias("Тест.Сброс");
  const int id = Builder->AddLayer(alias, alias);
  Builder->AddField(id, FieldSpec("ID", "ID", 1, 0));
  const int field = Builder->AddField(id, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
  // A new layer is created on each call, so the label it shows comes from whatever description the
  // manager holds at that moment.
  auto label = [&] {
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
    return layer->GetDescription()->GetFieldsDescription()->FindByName("Сумма")->DisplayLabel();
  };
  EXPECT_EQ(label(), "Сумма");
  SetFieldColumn(field, "DisplayLabel", "Сумма, руб.");
  EXPECT_EQ(label(), "Сумма") << "the prototype is cached";

  auto* project = dynamic_cast<TTestProject*>(Manager->GetProject().get());
  ASSERT_TRUE(project);
  auto facade = MakeRef<TFakeFacade>();
  // The controller looks the facade up through the project, so offering the fake under this
  // interface identifier is enough to put it in place.
  project->Offer(ILayersMan::IID, Ref<IInterface>(static_cast<ILayersMan*>(facade.get())));
  // Withdraws the fake on any way out of the test, including a failed ASSERT or an exception, so
  // that it does not stay registered. After the explicit Withdraw further down, this one runs a
  // second time and finds nothing offered.
  struct TWithdraw {
    TTestProject* Project;
    ~TWithdraw() { Project->Withdraw(ILayersMan::IID); }
  } withdraw{project};
  // The class itself: where the exchange is built in, its own cache reset answers the name.
  Ref<IController> reset = MakeRef<TLayerManagerCacheThrowDownController>();
  reset->Perform(Params({}));
  EXPECT_EQ(facade->Calls, 1);
  // The fake does nothing but count, so the new label proves that the controller dropped the
  // manager's own cache as well.
  EXPECT_EQ(label(), "Сумма, руб.");

  facade->Fail = true;
  EXPECT_THAT([&] { reset->Perform(Params({})); },
              testing::ThrowsMessage<std::exception>("кэш фасада не сброшен"));
  // With no facade on offer the reset is refused with an error instead of being done in part
  // without a word.
  project->Withdraw(ILayersMan::IID);
  EXPECT_THAT([&] { reset->Perform(Params({})); },
              testing::ThrowsMessage<std::exception>(
                  "модуль TaxLayersLinear: не могу получить интерфейс ILayerMan"));
}

// ---- Creating a layer, context parameters, the record check ------------------------------------

TEST_F(LayerContextControllersTest, CreateLayerByAliasOrIdentifierWithTheOptionsByte) {
  int id = 0;
  Ref<TLayer> described = SumLayer(&id);
  const std::string alias = described->GetDescription()->Alias();
  // Made by its registered name, as a configured controller would be, so the test covers the
  // registration too.
  Ref<IController> create =
      Ucontrollersitf::CreateController(TLayerConstructorController::RegisteredName);
  ASSERT_TRUE(create);
  struct TCase {
    Variant Ident;
    Variant Options;  // Empty: not given
    int Expected;
  };
  // Only the low byte of the options reaches the layer: 256 is 0x100 and gives 0, 258 is 0x102 and
  // gives 2. An alias and an identifier lead to the same layer description.
  for (const TCase& c : std::vector<TCase>{{Variant(alias), Variant(), 0},
                                           {Variant(id), Variant(2), 2},
                                           {Variant(alias), Variant(256), 0},
                                           {Variant(id), Variant(258), 2}}) {
    SCOPED_TRACE(VarToStr(c.Ident) + " " + VarToStr(c.Options));
    std::vector<std::pair<std::string, Variant>> in = {{"Идентификатор", c.Ident}};
    if (!c.Options.IsEmpty()) in.push_back({"Опции", c.Options});
    Ref<IParamValues> params = Params(in);
    create->Perform(params);
    Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
    ASSERT_TRUE(layer);
    // The controller has to build a new layer, not hand back one that is already open on the same
    // description.
    EXPECT_NE(layer, Ref<ILayer>(described));
    EXPECT_EQ(layer->GetDescription()->Alias(), alias);
    EXPECT_EQ(layer->GetLayerOptions(), c.Expected);
  }
  EXPECT_THAT(
      [&] {
        create->Perform(Params({{"Опции", 1}}));
      },
      testing::ThrowsMessage<std::exception>(
          "TLayerConstructorController.Perform : Не задан идентификатор слоя"));
  EXPECT_THAT(
      [&] {
        create->Perform(Params({{"Идентификатор", "Тест.Нет.Такого"}}));
      },
      testing::Throws<std::exception>());
}

TEST_F(LayerContextControllersTest, ContextValuesFollowTheCommaTextRules) {
  Ref<TLayer> layer = SumLayer();
  // Taken before the call on purpose: the controller must write into the layer's existing set,
  // because the checks below read this same object.
  Ref<IVariables> context = layer->GetContextParams();
  context->SetValue("Год", 2020);
  TAddContextParamsController add;
  // The quotes enclose a whole "name=value" item, which protects the comma in "а, б" and the space
  // in "С пробелом".
  add.Perform(Params({{"Слой", Itf(layer)},
                      {"Значения", "Год=2025,\"Назначение=а, б\",Пусто=,\"С пробелом=x y\""}}));
  // The number 2020 gives way to the text "2025"; values read from the list are strings and are
  // not converted back.
  EXPECT_EQ(context->GetValue("Год"), Variant("2025")) << "a string value replaces the earlier";
  EXPECT_EQ(context->GetValue("Назначение"), Variant("а, б")) << "a quoted item is one variable";
  // Splitting at the inner comma would have produced a variable of this name.
  EXPECT_FALSE(context->Exists("б"));
  // A name with nothing after the equals sign still creates a variable, with an empty text.
  EXPECT_EQ(context->GetValue("Пусто"), Variant(""));
  EXPECT_EQ(context->GetValue("С пробелом"), Variant("x y"));
  EXPECT_THAT(
      [&] {
        add.Perform(Params({{"Слой", Itf(layer)}}));
      },
      testing::ThrowsMessage<std::exception>(
          "TAddContextParamsController: не задан обязательный параметр \"Значения\""));
}

// The check has three outcomes: true when there is nothing to check, no result at all when the
// record passes, and false or an exception when it does not.
TEST_F(LayerContextControllersTest, RecordCheckAgainstTheInnerFilter) {
  Ref<TLayer> layer = SumLayer();
  Ref<IController> check =
      Ucontrollersitf::CreateController(TLayerCheckRecordForFilterOnPost::RegisteredName);
  ASSERT_TRUE(check);
  // Returns "-" when the controller wrote no "Результат", which keeps that outcome apart from a
  // written true or false. `extra` is a copy, so putting the layer in front does not touch the
  // caller's list.
  auto run = [&](std::vector<std::pair<std::string, Variant>> extra = {}) {
    extra.insert(extra.begin(), {"Слой", Itf(layer)});
    Ref<IParamValues> params = Params(extra);
    check->Perform(params);
    return params->Exists("Результат") ? VarToStr(params->Get_Value("Результат")) : "-";
  };
  // Taken from VarToStr itself, so the comparisons do not depend on how it spells a boolean.
  const std::string yes = VarToStr(Variant(true)), no = VarToStr(Variant(false));
  EXPECT_EQ(run(), yes) << "no inner filter";
  layer->SetInnerFilter("Kind = 1 and Name <> 'запрет'");
  EXPECT_EQ(run(), yes) << "an empty layer";

  TStaticSet& data = *layer->GetData();
  // The record is deliberately not posted: the check has to read the values of the record still
  // being edited.
  data.Append();
  data.FieldByName("Kind")->SetAsInteger(1);
  data.FieldByName("Name")->SetAsString("можно");
  EXPECT_EQ(run(), "-") << "a passing record writes nothing";
  data.FieldByName("Kind")->SetAsInteger(2);
  // Kind = 2 fails the first part of the filter. Further down, Kind = 1 with the name "запрет"
  // fails the second.
  EXPECT_EQ(run(), no);
  // When a message is given, the same failing record raises it as an exception in place of the
  // false result.
  EXPECT_THAT(
      [&] {
        run({{"СообщениеОбОшибке", "Запись не проходит фильтр"}});
      },
      testing::ThrowsMessage<std::exception>("Запись не проходит фильтр"));
  data.FieldByName("Kind")->SetAsInteger(1);
  data.FieldByName("Name")->SetAsString("запрет");
  EXPECT_EQ(run(), no);
  data.Cancel();
  EXPECT_THAT([&] { check->Perform(Params({})); },
              testing::ThrowsMessage<std::exception>(
                  "TLayerCheckRecordForFilterOnPost: не задан обязательный параметр \"Слой\""));
}

// ---- The formula value of a record and the recalculation of formula fields ---------------------

class LayerFormulaFieldsTest : public LayerCalcSourcesTest {
 protected:
  //! A stored layer (Код, Сумма, NaturalKey) with the rows (code, sum, key), on its second row.
  Ref<ILayer> SourceLayer(const std::vector<std::tuple<int, double, std::string>>& rows) {
    // Kept in the fixture because Prototype() builds the alias of the calculated layer from it.
    alias_ = UniqueAlias("Тест.Формулы.Источник");
    const int id = AddLayer(alias_, {{"Код", 1, 1, ""}, {"Сумма", 2, 2, ""}});
    // Added apart from the others, since AddLayer above hands out no text columns.
    Builder->AddField(id, FieldSpec("NaturalKey", "STRFIELD00", 3, 2));
    for (const auto& [code, sum, key] : rows)
      Builder->AddRow(id, {{"INTFIELD00", code}, {"FLOATFIELD00", sum}, {"STRFIELD00", key}});
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias_));
    dynamic_cast<TLayer&>(*layer).Open(nullptr, false);
    // The index fixes the row order by Код, so "second row" does not depend on the order the
    // server returns. At least two rows are needed for the cursor to end up on it.
    layer->GetData()->SetIndexFieldNames("Код");
    layer->GetData()->First();
    layer->GetData()->Next();
    return layer;
  }
  std::string Evaluate(IController& controller, const Ref<ILayer>& source,
                       const std::string& formula, const std::string& fieldName = {}) {
    std::vector<std::pair<std::string, Variant>> in = {{"Значение", formula},
                                                       {"ИсходныйОбъект", Ref<IInterface>(source)}};
    // Without a name the parameter is not passed, and the controller goes on with the field name
    // it already holds.
    if (!fieldName.empty()) in.push_back({"ИмяПоляФормулы", fieldName});
    Ref<IParamValues> params = Params(in);
    controller.Perform(params);
    return VarToStr(params->Get_Value("Результат"));
  }
  // The controller registers its calculated layer with the manager under a prefix plus the
  // source's alias; this looks it up by that key.
  Ref<ILayer> Prototype() {
    return Manager->FindPrototype(Variant(TCalcFormulaCalcField::AliasPrefix + alias_));
  }
  std::string alias_;
};

TEST_F(LayerFormulaFieldsTest, FormulaOfTheCurrentRecordAnswersItsText) {
  // The cursor stands on the record (2, 20.5), so the first formula below gives 20.5 * 2 = 41.
  Ref<ILayer> source = SourceLayer({{1, 10, "a"}, {2, 20.5, "b"}, {3, 30, "c"}});
  Ref<IController> evaluate =
      Ucontrollersitf::CreateController(TCalcFormulaCalcField::RegisteredName);
  ASSERT_TRUE(evaluate);
  EXPECT_EQ(Evaluate(*evaluate, source, "Умножить(Сумма,2)"), "41");
  Ref<ILayer> first = Prototype();
  ASSERT_TRUE(first);
  const int firstID = first->LayerID();
  EXPECT_LT(firstID, 0);
  EXPECT_TRUE(first->GetDescription()->GetFieldsDescription()->Find("Result"));

  // A second call replaces the prototype of the same alias under a new temporary ID, and the
  // formula field named once stays named so.
  source->GetData()->Next();
  // Now on the third record: 30 + 3 = 33. The later formula Умножить(Код,3) gives 3 * 3 = 9 for
  // the same record.
  EXPECT_EQ(Evaluate(*evaluate, source, "Сложить(Сумма,Код)", "Поле1"), "33");
  Ref<ILayer> second = Prototype();
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_LT(second->LayerID(), 0);
  EXPECT_NE(second->LayerID(), firstID);
  EXPECT_EQ(Evaluate(*evaluate, source, "Умножить(Код,3)"), "9");
  Ref<ILayerFieldsDescription> fields = Prototype()->GetDescription()->GetFieldsDescription();
  EXPECT_TRUE(fields->Find("Поле1"));
  EXPECT_EQ(fields->Formula(), "Умножить(Код,3)");
  EXPECT_EQ(source->GetData()->FieldByName("Код")->AsInteger(), 3) << "the source stays put";

  // The registered instance's copies start from "Result".
  Ref<TCalcFormulaCalcField> copy(
      dynamic_cast<TCalcFormulaCalcField*>(Supports<IObject>(evaluate)->Clone().get()));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->FormulaFieldName, "Result");
  EXPECT_EQ(dynamic_cast<TCalcFormulaCalcField*>(evaluate.get())->FormulaFieldName, "Поле1");
  // The field name is state of the instance and outlives a call, so it is put back for whoever
  // gets this instance next.
  dynamic_cast<TCalcFormulaCalcField*>(evaluate.get())->FormulaFieldName = "Result";
}

TEST_F(LayerFormulaFieldsTest, RowsOfTheSameNaturalKeyAreLoadedTogether) {
  // The current record is code 2 with the key "b", shared with code 3. Codes 1 and 4 have the key
  // "a" and must not be loaded.
  Ref<ILayer> source = SourceLayer({{1, 10, "a"}, {2, 20, "b"}, {3, 30, "b"}, {4, 40, "a"}});
  Ref<ILayer> calculated;
  // The event on the source layer passes the layer used for the calculation in "Источник"; keeping
  // it lets the test look at the rows it was given.
  source->ConnectController("НастройкаСлояИсточника", Fn([&](const Ref<IParamValues>& p) {
                              calculated = Supports<ILayer>(p->Get_Value("Источник").AsInterface());
                            }));
  TCalcFormulaCalcField evaluate;
  // 20 * 10 = 200 is the value of the current record. Code 3 is loaded along with it but would
  // give 300.
  EXPECT_EQ(Evaluate(evaluate, source, "Умножить(Сумма,10)"), "200");
  ASSERT_TRUE(calculated);
  EXPECT_EQ(calculated->GetData()->RecordCount(), 2);
  std::vector<int> codes;
  TStaticSet& data = *calculated->GetData();
  for (data.First(); !data.Eof(); data.Next())
    codes.push_back(data.FieldByName("Код")->AsInteger());
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<int>{2, 3}));
}

// Separates a source that is not given from one that is given but is no layer; the two have
// different messages.
TEST_F(LayerFormulaFieldsTest, SourceMustBeALayer) {
  TCalcFormulaCalcField evaluate;
  EXPECT_THAT(
      [&] {
        evaluate.Perform(Params({{"Значение", "1"}}));
      },
      testing::ThrowsMessage<std::exception>(
          "TCalcFormulaCalcField.ParseValue: ИсходныйОбъект(SourceObject) должен иметь значение"));
  EXPECT_THAT(
      [&] {
        evaluate.Perform(Params(
            {{"Значение", "1"}, {"ИсходныйОбъект", Ref<IInterface>(CoVariables::Create())}}));
      },
      testing::ThrowsMessage<std::exception>(
          "TCalcFormulaCalcField.ParseValue: В параметрах должен быть задан слой"));
  // With neither parameter given, it is the value that is reported, so it is checked before the
  // source.
  EXPECT_THAT([&] { evaluate.Perform(Params({})); },
              testing::ThrowsMessage<std::exception>(
                  "TCalcFormulaCalcField: не задан обязательный параметр \"Значение\""));
  Variant value;
  // Called directly as a parser, a null source gives the same message as a parameter that was not
  // passed to Perform.
  IValueParser& parser = evaluate;
  EXPECT_THAT(
      [&] { parser.Parse("1", nullptr, value); },
      testing::ThrowsMessage<std::exception>(
          "TCalcFormulaCalcField.ParseValue: ИсходныйОбъект(SourceObject) должен иметь значение"));
}

TEST_F(LayerFormulaFieldsTest, RecalculationReachesEveryStoredRecord) {
  const std::string alias = UniqueAlias("Тест.Формулы.Пересчет");
  // Двойная is a stored field with a formula over Сумма, so its value stays out of date until
  // something recalculates it.
  const int id = AddLayer(
      alias, {{"Код", 1, 1, ""}, {"Сумма", 2, 2, ""}, {"Двойная", 2, 3, "Умножить(Сумма,2)"}});
  Ref<TLayer> layer = OpenDescribedLayer(id);
  Ref<IController> recalc =
      Ucontrollersitf::CreateController(TLayerRecalcFieldsController::RegisteredName);
  ASSERT_TRUE(recalc);
  recalc->Perform(Params({{"Слой", Itf(layer)}}));  // an empty layer: nothing to do
  EXPECT_TRUE(layer->GetData()->IsEmpty());

  // Rows written without field events: the formula field has not seen their sums.
  TStaticSet& data = *layer->GetData();
  for (int code : {1, 2, 3}) {
    // The row is built in a separate data set with the same fields and then pumped over as
    // unmodified. Appending to the layer's own data would have raised its field events and
    // calculated the formula at once.
    auto row = MakeRef<TStaticSet>();
    row->AssignFields(data);
    row->Open();
    row->Append();
    row->FieldByName("Код")->SetAsInteger(code);
    row->FieldByName("Сумма")->SetAsFloat(code * 1.5);
    row->Post();
    data.PumpData(*row, usUnmodified);
  }
  // The filter hides records 1 and 3 during the recalculation, and they still have to be updated.
  data.SetFilter("Код = 2");
  data.SetFiltered(true);
  recalc->Perform(Params({{"Слой", Itf(layer)}, {"ПересоздатьВычПоля", true}}));
  data.SetFiltered(false);
  std::vector<std::string> doubled;
  for (data.First(); !data.Eof(); data.Next())
    doubled.push_back(data.FieldByName("Двойная")->AsString());
  // The sums are 1.5, 3 and 4.5, so the doubled values are 3, 6 and 9. The list is not sorted,
  // which also shows that the rows kept their order.
  EXPECT_EQ(doubled, (std::vector<std::string>{"3", "6", "9"}));
  EXPECT_THAT([&] { recalc->Perform(Params({})); },
              testing::ThrowsMessage<std::exception>(
                  "TLayerRecalcFieldsController: не задан обязательный параметр \"Слой\""));
}

}  // namespace
