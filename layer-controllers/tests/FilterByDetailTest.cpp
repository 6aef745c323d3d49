// Filtering a layer by its detail fields on a test database, through the controllers the
// start-up registers: documents with lines and the lines' yearly sums (two detail levels), a
// master kept once for several matching lines, two paths that must both match, a classifier
// code up to the end of its range, the layer's own fields, values that hold quotes or "or",
// an unknown operation, a layer without the sign field, and caches handed over between calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controllers/ObjectCache.h"
#include "layer-controllers/FilterByDetail.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/Variables.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

using TVars = std::vector<std::pair<std::string, Variant>>;

// Packs name and value pairs into a fresh variables object. Each call makes a new one, so filters
// built for different checks share nothing.
Ref<IVariables> Vars(const TVars& items) {
  Ref<IVariables> vars = CoVariables::Create();
  for (const auto& [name, value] : items) vars->SetValue(name, value);
  return vars;
}

// Wraps a set of pairs as a Variant holding an interface, so it can stand as the value of another
// filter entry. One nesting goes with each detail level: "$Filter.Строки" holds a set whose
// "$Filter.Строки.Суммы" holds the next. The inner names repeat the whole path.
Variant Nested(const TVars& items) {
  return Variant(Ref<IInterface>(Vars(items)));
}

TEST(FilterConditionTest, ValuesEnterAsLiteralsAndOnlyKnownOperationsPass) {
  using Ufilterbydetail::FieldCondition;
  struct Case {
    const char* value;
    const char* operation;
    int type;
    bool numeric;
    std::string condition;
  };
  // Quoting depends on type, the numeric flag and the text together. "5" with type 1 stays bare,
  // "1 or 1=1" with the same type is not a number and becomes one quoted literal, and "7" with
  // type 3 is quoted although the flag is set. Inner quotes are doubled, and the comma in "2,5"
  // becomes a point. Under the mask "9.9.9" a code without an operation covers its trailing zeros:
  // 100 gives 100 to 199, 120 gives 120 to 129.
  const Case cases[] = {
      {"5", "", 1, true, "Год = 5"},
      {"abc", "", 3, false, "Год = \"abc\""},
      {"a\"b", "=", 3, false, "Год = \"a\"\"b\""},
      {"x\" or \"1\"=\"1", "", 3, false, "Год = \"x\"\" or \"\"1\"\"=\"\"1\""},
      {"1 or 1=1", "", 1, true, "Год = \"1 or 1=1\""},
      {"7", "", 3, true, "Год = \"7\""},
      {"2,5", ">=", 2, true, "Год >= 2.5"},
      {"5", "<>", 1, true, "Год <> 5"},
      {"x, \"y,z\", 3", "in", 3, false, "Год in (\"x\",\"y,z\",\"3\")"},
      {"1, 2", "IN", 1, true, "Год in (1,2)"},
      {"аб", "STARTING", 3, false, "Год like \"аб*\""},
      {"аб", "Containing", 3, false, "Год like \"*аб*\""},
      {"", "NULL", 1, true, "Год is null"},
      {"a?c", "like", 3, false, "Год like \"a?c\""},
      {"100", "", 6, true, "Год between 100 and 199"},
      {"120", "", 22, true, "Год between 120 and 129"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FieldCondition("Год", c.value, c.operation, "9.9.9", c.type, c.numeric), c.condition)
        << c.value << " " << c.operation;
  // "= 1 or" begins with a valid operation, so it passes only if the whole text is compared and
  // not just its start.
  for (const char* operation : {"DROP", "= 1 or", "or"}) {
    try {
      FieldCondition("Год", "1", operation, "", 1, true);
      // Reached only when no exception came; without it an accepted operation would pass the test
      // silently.
      ADD_FAILURE() << operation;
    } catch (const EBaseException& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("TSetLayerFilterByDetail: Ошибка фильтрации по полям детали: "
                            "неизвестная операция: \"") +
                    operation + "\"");
    }
  }
}

// The connection, the project and the stored rows live in statics and serve all tests of the
// fixture, while each check opens a layer of its own. Filtering one layer therefore does not
// disturb the next check.
class FilterByDetailTest : public ::testing::Test {
 protected:
  // Connects on the first call and returns the same connection afterwards, so the metadata, the
  // rows and the project's generators all work on one database.
  static Ref<TQueryManager>& Db() {
    static Ref<TQueryManager> db = SharedTestDatabase().Connect();
    return db;
  }

  void SetUp() override {
    // Googletest makes a new fixture object for each test, so Manager has to be set every time,
    // while the static project is built once and stays alive behind it.
    static Ref<TTestProject> project = [] {
      Ref<TTestProject> p = MakeRef<TTestProject>(Db());
      // The generators are offered while the project is being built, before the layers manager is
      // requested from it.
      p->Offer(IGEN::IID,
               Ref<IInterface>(static_cast<IGEN*>(MakeRef<TDatabaseGenerators>(Db()).get())));
      return p;
    }();
    Manager = GetLayersManager(Ref<IInterface>(static_cast<IInterfaceProvider*>(project.get())));
    ASSERT_TRUE(Manager);
    // Store adds layers and rows on every run, so a second run would double the data. The flag is
    // set only after Store returns.
    static bool stored = false;
    if (!stored) {
      Store();
      stored = true;
    }
  }

  // Returns a reference, so the same call both assigns and reads an alias. An unknown stem creates
  // an empty string instead of failing, hence Store fills the aliases before anything reads them.
  static std::string& Alias(const char* stem) {
    static std::map<std::string, std::string> aliases;
    return aliases[stem];
  }

  // Creates a layer that uses one text for both names and gives it the service fields shared by
  // all layers here. The returned id is what AddField and AddRow need.
  static int AddLayer(TMetadataBuilder& b, const std::string& alias) {
    const int id = b.AddLayer(alias, alias);
    for (const char* name :
         {"ID", "LayerRef", "RVersion", "BudgetRef", "LayerVersion", "UpdateGroupIndex"})
      b.AddField(id, FieldSpec(name, name, 1, 0));
    return id;
  }
  // Adds a detail field to a master layer, with the detail layer's alias in ClsName. The link
  // reads detail field first, master field second: "ЗагID=ID" ties ЗагID of a line to ID of its
  // document.
  static void AddDetail(TMetadataBuilder& b, int layer, const std::string& name,
                        const std::string& alias, const std::string& link, int type = 14) {
    TFieldSpec spec = FieldSpec(name, "", type, -1);
    spec.ClsName = alias;
    const int field = b.AddField(layer, spec);
    TSqlParams p;
    p.SetParam("v", link);
    p.SetParam("id", field);
    // The link is written by a separate update, which needs the id returned by AddField and so
    // must follow it.
    Db()->ExecQuery("update LayerFields set LinkedName = @v, AggregationType = 2 where ID = @id",
                    p);
  }

  //! Documents "Код" (natural key), "Номер"; lines "Статья", "КБК" (classifier code under
  //! "9.9.9"); the lines' sums "Год", "Значение".
  static void Store() {
    TMetadataBuilder b(*Db());
    Alias("docs") = "Фильтр.Документы";
    Alias("lines") = "Фильтр.Строки";
    Alias("sums") = "Фильтр.Суммы";
    Alias("plain") = "Фильтр.БезКлюча";
    const int sums = AddLayer(b, Alias("sums"));
    b.AddField(sums, FieldSpec("СтрокаID", "INTFIELD00", 1, 1));
    b.AddField(sums, FieldSpec("Год", "INTFIELD01", 1, 2));
    b.AddField(sums, FieldSpec("Значение", "FLOATFIELD00", 2, 2));
    const int lines = AddLayer(b, Alias("lines"));
    b.AddField(lines, FieldSpec("ЗагID", "INTFIELD00", 1, 1));
    TFieldSpec article = FieldSpec("Статья", "STRFIELD00", 3, 2);
    article.FieldSize = 100;
    b.AddField(lines, article);
    // The mask splits the code into three one-digit parts, which is what lets 100 stand for the
    // range 100 to 199 in the tests below.
    TFieldSpec code = FieldSpec("КБК", "INTFIELD01", 6, 2);
    code.Mask = "9.9.9";
    b.AddField(lines, code);
    AddDetail(b, lines, "Суммы", Alias("sums"), "СтрокаID=ID");
    // Has no link and a type of its own; it exists so that the failure test can reach a detail
    // that the filter refuses.
    AddDetail(b, lines, "Динамика", "КБК", "", 19);
    const int docs = AddLayer(b, Alias("docs"));
    TFieldSpec key = FieldSpec("Код", "STRFIELD00", 3, 1);
    // The natural key is what ties filtered details back to their documents: the cache test
    // expects the mapping "Код=Код" for this layer.
    key.NaturalKey = 1;
    key.FieldSize = 20;
    b.AddField(docs, key);
    b.AddField(docs, FieldSpec("Номер", "INTFIELD00", 1, 2));
    AddDetail(b, docs, "Строки", Alias("lines"), "ЗагID=ID");

    // A: two lines "x" (codes 150 and 160), sums of 2023 and 2024 on the first.
    // B: a line "y" with a sum of 2024 and a line "a\"b".
    // C: a line "x" with a sum of 2023 only (code 250).
    // D: no lines.
    struct Line {
      const char* article;
      int code;
      std::vector<int> years;
    };
    struct Doc {
      const char* key;
      int number;
      std::vector<Line> lines;
    };
    const std::vector<Doc> data = {
        {"A", 1, {{"x", 150, {2023, 2024}}, {"x", 160, {}}}},
        {"B", 2, {{"y", 110, {2024}}, {"a\"b", 300, {}}}},
        {"C", 3, {{"x", 250, {2023}}}},
        {"D", 4, {}},
    };
    for (const Doc& doc : data) {
      // Parents are inserted first because the returned id goes into the child's INTFIELD00:
      // document id into the line, line id into the sum.
      const int docId = b.AddRow(docs, {{"STRFIELD00", doc.key}, {"INTFIELD00", doc.number}});
      for (const Line& line : doc.lines) {
        const int lineId = b.AddRow(
            lines,
            {{"INTFIELD00", docId}, {"STRFIELD00", line.article}, {"INTFIELD01", line.code}});
        for (int year : line.years)
          b.AddRow(sums, {{"INTFIELD00", lineId}, {"INTFIELD01", year}, {"FLOATFIELD00", 1.5}});
      }
    }
  }

  //! The documents opened with the sign field (or without).
  Ref<ILayer> OpenDocuments(bool withSign = true) {
    Ref<ILayer> layer = Manager->CreateLayer(Variant(Alias("docs")));
    // The sign field must be added between creating and opening the layer, since the controller
    // leaves an open data set unchanged.
    if (withSign)
      Ucontrollersitf::CreateController(TAddFieldFilterSign::RegisteredName)
          ->Perform(TParamValues::Create({{"Слой", Variant(Ref<IInterface>(layer))}}));
    dynamic_cast<TLayer&>(*layer).Open();
    return layer;
  }

  //! The keys of the documents left after filtering with `filter`, in order.
  std::string Filtered(const TVars& filter, const Ref<IObjectCache>& cache = nullptr) {
    // A new layer for each call keeps the conditions of one call from adding to those of another,
    // even when both share a cache.
    Ref<ILayer> layer = OpenDocuments();
    Ref<IParamValues> params =
        TParamValues::Create({{"Слой", Variant(Ref<IInterface>(layer))},
                              {"ПараметрыФильтрации", Variant(Ref<IInterface>(Vars(filter)))}});
    // The cache parameter is left out entirely when none is given, so calls without it also cover
    // the controller working without a cache.
    if (cache) params->Set_AsItf("Кэш", Ref<IInterface>(cache));
    Ucontrollersitf::CreateController(TSetLayerFilterByDetail::RegisteredName)->Perform(params);
    return Keys(layer);
  }

  // Joins the one-letter keys of the visible records into a string such as "AC"; an empty string
  // means no record is left. Sorting by "Код" makes the result independent of the order in which
  // rows were loaded. The call changes the index and the current position of the layer's data.
  static std::string Keys(const Ref<ILayer>& layer) {
    Ref<TStaticSet> data = layer->GetData();
    std::string keys;
    data->SetIndexFieldNames("Код");
    for (data->First(); !data->Eof(); data->Next()) keys += data->FieldByName("Код")->AsString();
    return keys;
  }

  // An empty result means that filtering succeeded, so comparing with a message also catches a
  // missing exception. Exceptions of other types pass through and fail the test.
  std::string Error(const TVars& filter) {
    try {
      Filtered(filter);
    } catch (const EBaseException& e) {
      return e.what();
    }
    return "";
  }

  // Not owned here; SetUp assigns it before each test body runs.
  TLayersManager* Manager = nullptr;
};

TEST_F(FilterByDetailTest, AMasterStaysOnceWhenAnyOfItsDetailsMatch) {
  // A has two lines with "x", so a result of "AAC" would show a master repeated for each matching
  // line.
  EXPECT_EQ(Filtered({{"$Filter.Строки", Nested({{"$Filter.Строки.Статья", "x"}})}}), "AC");
  EXPECT_EQ(Filtered({{"$Filter.Строки", Nested({{"$Filter.Строки.Статья", "y"}})}}), "B");
  EXPECT_EQ(Filtered({{"$Filter.Строки", Nested({{"$Filter.Строки.Статья", "нет"}})}}), "");
  // Without any condition nothing is filtered.
  EXPECT_EQ(Filtered({}), "ABCD");
  // An empty nested set must not act as "has some line": D has no lines and still stays.
  EXPECT_EQ(Filtered({{"$Filter.Строки", Nested({})}}), "ABCD");
}

TEST_F(FilterByDetailTest, TwoPathsMustBothMatch) {
  // Only A has both "x" and a sum of 2024. B has that year under "y", and C has "x" with 2023
  // only.
  const Variant years = Nested({{"$Filter.Строки.Суммы.Год", 2024}});
  EXPECT_EQ(Filtered({{"$Filter.Строки",
                       Nested({{"$Filter.Строки.Статья", "x"}, {"$Filter.Строки.Суммы", years}})}}),
            "A");
  EXPECT_EQ(Filtered({{"$Filter.Строки", Nested({{"$Filter.Строки.Суммы", years}})}}), "AB");
  EXPECT_EQ(
      Filtered({{"$Filter.Строки", Nested({{"$Filter.Строки.Суммы",
                                            Nested({{"$Filter.Строки.Суммы.Год", 2023}})}})}}),
      "AC");
  // Conditions of one path hold together on one detail record: "y" has no line of code 150.
  EXPECT_EQ(Filtered({{"$Filter.Строки", Nested({{"$Filter.Строки.Статья", "y"},
                                                 {"$Filter.Строки.КБК", 150},
                                                 {"$Filter.Строки.КБК.Ограничение", "="}})}}),
            "");
}

TEST_F(FilterByDetailTest, OperationsCodesAndOwnFields) {
  struct Case {
    TVars lines;
    std::string keys;
  };
  // The suffix ".Ограничение" carries the operation for the field it follows. Code 100 covers 100
  // to 199 and finds 150 and 160 in A and 110 in B; 200 finds 250 in C. With ">" the value 150
  // matches through 160 in A, 300 in B and 250 in C.
  const Case cases[] = {
      // A classifier code without an operation: between the code and the end of its range.
      {{{"$Filter.Строки.КБК", 100}}, "AB"},
      {{{"$Filter.Строки.КБК", 200}}, "C"},
      {{{"$Filter.Строки.КБК", 150}, {"$Filter.Строки.КБК.Ограничение", ">"}}, "ABC"},
      {{{"$Filter.Строки.Статья", "x, y"}, {"$Filter.Строки.Статья.Ограничение", "IN"}}, "ABC"},
      {{{"$Filter.Строки.Статья", "a"}, {"$Filter.Строки.Статья.Ограничение", "starting"}}, "B"},
      {{{"$Filter.Строки.Статья", "\""}, {"$Filter.Строки.Статья.Ограничение", "CONTAINING"}}, "B"},
      // A value holding quotes, or "or", filters by that value only.
      {{{"$Filter.Строки.Статья", "a\"b"}}, "B"},
      {{{"$Filter.Строки.Статья", "x\" or \"1\"=\"1"}}, ""},
      {{{"$Filter.Строки.Статья", "x\" or Статья <> \""}}, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Filtered({{"$Filter.Строки", Nested(c.lines)}}), c.keys)
        << VarToStr(c.lines[0].second);
  // The layer's own fields, alone and with a detail path.
  EXPECT_EQ(Filtered({{"$Filter.Номер", 2}, {"$Filter.Номер.Ограничение", ">="}}), "BCD");
  // The number condition alone leaves B, C and D, the line condition alone A and C; only C meets
  // both.
  EXPECT_EQ(Filtered({{"$Filter.Номер", 2},
                      {"$Filter.Номер.Ограничение", ">="},
                      {"$Filter.Строки", Nested({{"$Filter.Строки.Статья", "x"}})}}),
            "C");
}

TEST_F(FilterByDetailTest, FailuresNameTheirCause) {
  const std::string lead = "TSetLayerFilterByDetail: ";
  EXPECT_EQ(Error({{"$Filter.Строки", Nested({{"$Filter.Строки.Статья", "x"},
                                              {"$Filter.Строки.Статья.Ограничение", "DROP"}})}}),
            lead + "Ошибка фильтрации по полям детали: неизвестная операция: \"DROP\"");
  // The message names only the last part of the path, the field looked for inside the detail.
  EXPECT_EQ(Error({{"$Filter.Строки", Nested({{"$Filter.Строки.Нет", "x"}})}}),
            lead + "Ошибка фильтрации по полям детали: поле \"Нет\" в детализации не найдено");
  EXPECT_EQ(Error({{"$Filter.Нет", Nested({{"$Filter.Нет.Статья", "x"}})}}),
            lead + "Ошибка фильтрации по полям детали: в слое \"" + Alias("docs") +
                "\" не найдено поле детализации \"Нет\"");
  // The refused detail lies on the second level, so the message must name the lines layer and not
  // the documents layer.
  EXPECT_EQ(Error({{"$Filter.Строки", Nested({{"$Filter.Строки.Динамика",
                                               Nested({{"$Filter.Строки.Динамика.Год", 1}})}})}}),
            lead +
                "Фильтрация по полям динамической детализации не поддерживается: имя детализации "
                "Динамика , слой " +
                Alias("lines"));
  // "Номер" exists but is an ordinary field, so the error differs from the one for a name that is
  // not in the layer at all.
  EXPECT_EQ(Error({{"$Filter.Номер", Nested({{"$Filter.Номер.Год", 1}})}}),
            lead + "Не удалось создать детализацию Номер слоя " + Alias("docs"));
}

TEST_F(FilterByDetailTest, ALayerWithoutTheSignFieldIsLeftAlone) {
  Ref<ILayer> layer = OpenDocuments(false);
  Ucontrollersitf::CreateController(TSetLayerFilterByDetail::RegisteredName)
      ->Perform(TParamValues::Create(
          {{"Слой", Variant(Ref<IInterface>(layer))},
           {"ПараметрыФильтрации", Variant(Ref<IInterface>(Vars({{"$Filter.Номер", 1}})))}}));
  // With a sign field the condition Номер = 1 would keep only A. All four keys show that the call
  // returned without filtering and without an exception.
  EXPECT_EQ(Keys(layer), "ABCD");
  EXPECT_FALSE(layer->GetData()->Filtered());
  // The sign field is added only to a closed data set.
  Ucontrollersitf::CreateController(TAddFieldFilterSign::RegisteredName)
      ->Perform(TParamValues::Create({{"Слой", Variant(Ref<IInterface>(layer))}}));
  EXPECT_FALSE(layer->GetData()->FindField("FilterSign"));
  // The filtered layer keeps no pending changes.
  Ref<ILayer> filtered = OpenDocuments();
  Ucontrollersitf::CreateController(TSetLayerFilterByDetail::RegisteredName)
      ->Perform(TParamValues::Create(
          {{"Слой", Variant(Ref<IInterface>(filtered))},
           {"ПараметрыФильтрации",
            Variant(Ref<IInterface>(
                Vars({{"$Filter.Строки", Nested({{"$Filter.Строки.Статья", "x"}})}})))}}));
  // Checked before the pending changes, so that the last expectation speaks of a layer that really
  // was filtered.
  EXPECT_EQ(Keys(filtered), "AC");
  EXPECT_FALSE(filtered->UpdatesPending());
}

TEST_F(FilterByDetailTest, CachesAreHandedOverThroughTheObjectCache) {
  Ref<IObjectCache> cache = MakeRef<TObjectCache>();
  const TVars byX = {{"$Filter.Строки", Nested({{"$Filter.Строки.Статья", "x"}})}};
  EXPECT_EQ(Filtered(byX, cache), "AC");
  // Supports yields null for an object of another interface, and the assertions below stop the
  // test before such a null is used.
  Ref<IParamValues> layers = Supports<IParamValues>(cache->Get("КэшСлоев").AsInterface());
  Ref<IVariables> mappings = Supports<IVariables>(cache->Get("КэшМаппинга").AsInterface());
  ASSERT_TRUE(layers);
  ASSERT_TRUE(mappings);
  EXPECT_TRUE(layers->Exists("Строки"));
  EXPECT_EQ(VarToStr(mappings->GetValue("Строки")), "Код=Код");
  // A later call finds the detail prepared already and filters anew.
  EXPECT_EQ(Filtered({{"$Filter.Строки", Nested({{"$Filter.Строки.Статья", "y"}})}}, cache), "B");
  // Comparing pointers shows that the second call went on using the same container instead of
  // putting a new one in its place.
  EXPECT_EQ(Supports<IParamValues>(cache->Get("КэшСлоев").AsInterface()).get(), layers.get());
  // A cache that brings the mappings without the detail layers: the details made anew are
  // prepared all the same.
  Ref<IObjectCache> mappingsOnly = MakeRef<TObjectCache>();
  // These mappings already know "Строки" from the calls above, while the cache has no layer for
  // it. Taking a known mapping as proof of a prepared detail would go wrong here.
  mappingsOnly->Put("КэшМаппинга", Variant(Ref<IInterface>(mappings)), false);
  EXPECT_EQ(
      Filtered({{"$Filter.Строки",
                 Nested({{"$Filter.Строки.Статья", "x"},
                         {"$Filter.Строки.Суммы", Nested({{"$Filter.Строки.Суммы.Год", 2024}})}})}},
               mappingsOnly),
      "A");
  EXPECT_TRUE(mappingsOnly->Contains("КэшСлоев"));
}

}  // namespace
