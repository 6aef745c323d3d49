/*
 * Checks the process-wide properties and the macro expansion that reads them: a store of names
 * that ignores case, a store that answers by context from several sources, and the substitution of
 * <name> in texts. TFixedSource feeds fixed rows to the contextual store, and ContextualTest adds
 * two such sources, whose order matters because the later one wins a tie. The macro test works on
 * the shared state of Uglobalvars, so it drops that state before and after itself.
 */
#include <gtest/gtest.h>

#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"

namespace {

//! A source over fixed rows {context key, name, value}; counts its reads.
class TFixedSource : public TInterfacedObject, public virtual IContextualPropertiesSource {
 public:
  struct Row {
    std::string context, name, value;
  };
  explicit TFixedSource(std::vector<Row> rows) : rows_(std::move(rows)) {}
  Ref<IStringKeyMap> GetProperties() override {
    ++reads;
    auto map = MakeRef<TStringKeyMap>();
    for (const Row& r : rows_) {
      // Rows with the same context key share one inner map. The two "" rows of the first source,
      // for example, put "Год" and "Только" side by side in the default map.
      Ref<IStringKeyMap> props = Supports<IStringKeyMap>(map->Get(r.context));
      if (!props) {
        props = MakeRef<TStringKeyMap>();
        map->Put(r.context, props);
      }
      props->Put(r.name, MakeRef<TStringValue>(r.value));
    }
    return map;
  }
  std::vector<Row> rows_;
  int reads = 0;
};

TEST(SystemPropertiesTest, NamesIgnoreCaseAndMissingNamesReadTheDefault) {
  auto props = MakeRef<TSystemProperties>();
  EXPECT_EQ(props->Get("ТипСистемы"), "");
  EXPECT_EQ(props->Get("ТипСистемы", "Бюджет"), "Бюджет");
  props->Set("ТипСистемы", "СерверУРМ");
  EXPECT_EQ(props->Get("типсистемы"), "СерверУРМ");
  props->Set("Платформа.МультиЭЦП", "");
  EXPECT_TRUE(props->Exists("платформа.мультиэцп"));
  EXPECT_EQ(props->Get("Платформа.МультиЭЦП", "0"), "");  // set empty keeps the name
  // The names come back in the order they were set, each in its first spelling; sorted,
  // "Платформа.МультиЭЦП" would stand first.
  EXPECT_EQ(props->Names(), (std::vector<std::string>{"ТипСистемы", "Платформа.МультиЭЦП"}));
  props->Clear();
  EXPECT_FALSE(props->Exists("ТипСистемы"));
}

class ContextualTest : public ::testing::Test {
 protected:
  Ref<TContextualProperties> props = MakeRef<TContextualProperties>();
  // A key is a comma-separated list of items that must all match the context. A bare name such as
  // "Бюджет.Слой" is a flag that needs a true value, "Режим=План" needs an equal value, and "" is
  // the default map.
  Ref<TFixedSource> first = MakeRef<TFixedSource>(std::vector<TFixedSource::Row>{
      {"", "Год", "2024"},
      {"Бюджет.Слой", "Год", "2025"},
      {"Бюджет.Слой,Режим=План", "Год", "2026"},
      {"Режим=План", "Округлять", "да"},
      {"", "Только", "по умолчанию"},
  });
  // Added after the first source, so it wins where the same number of items match. "ПЛАН" still
  // meets the context value "План" because case is ignored.
  Ref<TFixedSource> second = MakeRef<TFixedSource>(std::vector<TFixedSource::Row>{
      {"", "Только", "второй"},
      {"Режим=ПЛАН", "Округлять", "нет"},
  });
  void SetUp() override {
    props->AddSource(first);
    props->AddSource(second);
  }
};

TEST_F(ContextualTest, AnswersPerContextAndFallsBackToTheDefaultMap) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Variant>> context;
    const char* expected;
  } cases[] = {
      {"Год", {}, "2024"},
      {"Год", {{"Бюджет.Слой", "true"}}, "2025"},
      {"Год", {{"бюджет.слой", 1}, {"Режим", "план"}}, "2026"},  // most items win
      {"Год", {{"Бюджет.Слой", "false"}}, "2024"},               // a false flag does not apply
      // A flag-form key over an ordinary value simply does not apply.
      {"Год", {{"Бюджет.Слой", "Расходы"}}, "2024"},
      {"Год", {{"Бюджет.Слой", Variant(Ref<IInterface>(MakeRef<TParamValues>()))}}, "2024"},
      {"Год", {{"Бюджет.Слой", "ДА"}}, "2025"},
      {"Год", {{"Бюджет.Слой", "true"}, {"Режим", "Факт"}}, "2025"},
      {"Округлять", {{"Режим", "План"}}, "нет"},  // equal items: the later source
      {"Округлять", {}, "умолчание"},             // no default anywhere: the argument
      {"Только", {{"Режим", "План"}}, "второй"},  // default maps, the later source first
      {"Нет", {{"Режим", "План"}}, "умолчание"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.context.size()));
    auto context = MakeRef<TParamValues>();
    for (auto& [n, v] : c.context) context->Set_Value(n, v);
    EXPECT_EQ(props->GetPropertyInContext(c.name, context, "умолчание"), c.expected);
  }
  // A lookup without a context sees the default maps alone, so the flag row with 2025 does not
  // take part.
  EXPECT_EQ(props->GetProperty("Год"), "2024");
  EXPECT_EQ(first->reads, 1);  // the sources are read once
}

TEST_F(ContextualTest, SetValuesAndRefresh) {
  auto context = TParamValues::Create({{"Бюджет.Слой", "true"}});
  props->SetProperty("Классификаторы.СписокКлючейБК", "Null");
  EXPECT_EQ(props->GetProperty("Классификаторы.СписокКлючейБК"), "Null");
  // The context has the flag only, so the value competes with the source row "2025" on equal
  // terms, one item each, and wins as the latest.
  props->SetPropertyInContext("Год", context, "2030");
  EXPECT_EQ(props->GetPropertyInContext("Год", context), "2030");  // the latest source
  EXPECT_EQ(props->GetProperty("Год"), "2024");
  // Values set without a context come after the sources' default maps.
  props->SetProperty("Только", "установлено");
  EXPECT_EQ(props->GetProperty("Только"), "второй");
  Ref<IParamValues> all = props->GetPropertiesInContext(context);
  EXPECT_EQ(all->Get_AsString("Год"), "2030");
  EXPECT_EQ(all->Get_AsString("Только"), "второй");
  EXPECT_FALSE(all->Exists("Округлять"));  // only under "Режим=План"
  props->Refresh();
  // Refresh discards what was set by hand, with or without a context, and the answers come from
  // the sources again: 2030 falls back to 2025.
  EXPECT_EQ(props->GetProperty("Классификаторы.СписокКлючейБК", "нет"), "нет");
  EXPECT_EQ(props->GetPropertyInContext("Год", context), "2025");
  EXPECT_EQ(first->reads, 2);  // re-read after the refresh
}

TEST(ContextMacrosTest, ExpandsKnownNamesAndLeavesTheRest) {
  Uglobalvars::FreeGlobalVars();
  Uglobalvars::ContextualProperties()->SetProperty("Год", "2025");
  Uglobalvars::ContextualProperties()->SetProperty("Пусто", "");
  struct Case {
    const char* text;
    const char* expected;
    // The expected return value. It is true for each text that has a '<', even "a < b", which
    // stays as it was, so it does not tell whether something was replaced.
    bool seen;
  } cases[] = {
      {"Бюджет на <Год> год", "Бюджет на 2025 год", true},
      {"<Нет> и <Год>", "<Нет> и 2025", true},
      {"без макросов", "без макросов", false},
      {"a < b", "a < b", true},
      {"<Год", "<Год", true},
      {"[<Пусто>]", "[]", true},
      {"<Год><Год>", "20252025", true},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(Uglobalvars::ExpandContextMacros(text, nullptr), c.seen) << c.text;
    EXPECT_EQ(text, c.expected);
    std::string title = c.text;
    Uglobalvars::ExpandTitleMacros(title, nullptr);
    EXPECT_EQ(title, c.expected);
  }
  Uglobalvars::FreeGlobalVars();
}

}  // namespace
