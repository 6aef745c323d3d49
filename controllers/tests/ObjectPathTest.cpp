/*
 * Checks how a path such as a.b[c] is split and then followed through nested objects for reading
 * and writing. The tests go from the splitting rules and their error messages to reads and writes
 * over parameter sets, a hand-made accessor, the registry and variables, and end with the
 * controllers that offer the same work by name. Two kinds of trouble are kept apart throughout: a
 * malformed path raises, while a missing step reads as Null and swallows a write. Registrations go
 * into global state, which the fixture frees after each test.
 */
#include "controllers/ObjectPath.h"
#include "controllers/StdControllers.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/host/Variables.h"

namespace {

using namespace Uobjectpath;

//! Shortcut: a parameter set as a Variant.
Variant Set(std::initializer_list<std::pair<std::string, Variant>> entries) {
  return Variant(Ref<IParamValues>(TParamValues::Create(entries)));
}

//! An accessor over a table of values that can offer ready accessors for some names and counts
//! the names it was asked for.
class TTableAccessor : public TInterfacedObject, public virtual IObjectPropsAccessor {
 public:
  // The name is recorded before the lookup, so names that are not in the table show up in the list
  // as well.
  Variant GetValue(const std::string& name) override {
    asked.push_back(name);
    auto it = values.find(name);
    return it == values.end() ? Variant::Null() : it->second;
  }
  void SetValue(const std::string& name, const Variant& value) override { values[name] = value; }
  // Always sets the output, to null when nothing is ready for the name, and leaves no mark in the
  // list of names asked.
  bool GetAccessor(const std::string& name, Ref<IObjectPropsAccessor>& accessor) override {
    auto it = ready.find(name);
    accessor = it == ready.end() ? nullptr : it->second;
    return static_cast<bool>(accessor);
  }
  Ref<IList> GetPropNames() override { return MakeRef<TArrayList>(); }

  std::map<std::string, Variant> values;
  std::map<std::string, Ref<IObjectPropsAccessor>> ready;
  std::vector<std::string> asked;
};

class ObjectPathTest : public testing::Test {
 protected:
  void TearDown() override { Uglobalvars::FreeGlobalVars(); }
};

// Dots inside quotes or brackets do not split, and nested brackets are matched: "a[b[c.d].e].f"
// gives "a[b[c.d].e]" and "f". A segment in quotes loses them, brackets stay in the head, and a
// lone "]" is an ordinary character.
TEST_F(ObjectPathTest, SplitsTheFirstSegmentByTheGrammar) {
  struct Case {
    const char* path;
    const char* head;
    const char* rest;
  } cases[] = {
      {"a.b.c", "a", "b.c"},
      {"  a.b.c  ", "a", "b.c"},
      {"a", "a", ""},
      {"\"a.b\".c", "a.b", "c"},
      {"\"a.b\"", "a.b", ""},
      {"a[b.c].d", "a[b.c]", "d"},
      {"a[b[c.d].e].f", "a[b[c.d].e]", "f"},
      {"a].b", "a]", "b"},
      {"\"x[y.z]\".w", "x[y.z]", "w"},
      {"Поле.Значение", "Поле", "Значение"},
  };
  for (const auto& c : cases) {
    std::string head, rest;
    // The rest comes before the head in the argument list. Both are strings, so swapping them
    // would still compile.
    SplitPathHead(c.path, rest, head);
    EXPECT_EQ(head, c.head) << c.path;
    EXPECT_EQ(rest, c.rest) << c.path;
  }
}

// Brackets are matched inside quotes too, which is why "a[b" in quotes raises while "x[y.z]" in
// quotes is accepted by the test above.
TEST_F(ObjectPathTest, MalformedPathsRaiseTheirMessages) {
  struct Case {
    const char* path;
    const char* message;
  } cases[] = {
      {"a[b", "Неверно задан путь к объекту [ожидается символ \"]\"]: a[b"},
      {"\"a.b", "Неверно задан путь к объекту [ожидается символ \"\"\"]: \"a.b"},
      {"\"a[b\".c", "Неверно задан путь к объекту [ожидается символ \"]\"]: \"a[b\".c"},
      {"\"a\"b.c",
       "Неверно задан путь к объекту [ожидается закрывающая кавычка в конце]: \"a\"b.c"},
      {"a[b]c.d", "Неверно задан путь к объекту [ожидается закрывающая скобка в конце]: a[b]c"},
  };
  const Variant source = Set({{"a", 1}});
  for (const auto& c : cases) {
    try {
      GetValueByPath(source, c.path);
      ADD_FAILURE() << c.path << " was accepted";
    } catch (const EBaseException& e) {
      // For "a[b]c.d" the message quotes only the segment "a[b]c", because the fault is found once
      // that segment has been cut off.
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST_F(ObjectPathTest, ReadsThroughNamesIndexesAndQuotedSegments) {
  // The same set is placed under "q" and under "b.c", so that one is reached by a plain index and
  // the other by an index with a dot in it.
  const Variant inner = Set({{"r", 5}, {"d", 7}});
  const Variant source = Set({
      {"a", Set({{"b", Set({{"c", 42}})}})},
      {"p", Set({{"q", inner}})},
      {"m", Set({{"b.c", inner}})},
      {"a.b", Set({{"c", 3}})},
      {"x]", 9},
  });
  struct Case {
    const char* path;
    Variant expected;
  } cases[] = {
      {"a.b.c", 42},
      {"  a.b.c  ", 42},
      {"p[q].r", 5},
      {"m[b.c].d", 7},
      {"\"a.b\".c", 3},
      {"x]", 9},
      {"a.нет.c", Variant::Null()},
      {"p[нет].r", Variant::Null()},
      {"нет", Variant::Null()},
      {"a.b.нет", Variant::Null()},
      {"p[нет]", Variant::Null()},
  };
  // An index is a property name taken whole: "m[b.c].d" reads the property "b.c" of "m" and then
  // "d", giving 7. A step that is missing at the start, middle or end gives Null.
  for (const auto& c : cases) EXPECT_EQ(GetValueByPath(source, c.path), c.expected) << c.path;
}

TEST_F(ObjectPathTest, EmptyPathsNilAndPlainSourcesFollowTheirRules) {
  EXPECT_EQ(GetValueByPath(Variant(17), ""), Variant(17)) << "an empty path gives the source";
  EXPECT_TRUE(GetValueByPath(Variant(17), "a").IsNull()) << "no object: Null";
  // An empty path normally returns its source, but a nil object comes back as Null.
  EXPECT_TRUE(GetValueByPath(Variant::NilInterface(), "").IsNull()) << "a nil object: Null";
  EXPECT_TRUE(GetValueByPath(Variant::Null(), "a").IsNull());
}

// When an accessor offers a ready one for a segment, the walk goes on with that one even though
// the segment's value is a plain number.
TEST_F(ObjectPathTest, AReadyAccessorServesTheRestOfThePath) {
  auto first = MakeRef<TTableAccessor>();
  auto sub = MakeRef<TTableAccessor>();
  first->values["x"] = 1;  // a plain value, no accessor of its own
  first->ready["x"] = Ref<IObjectPropsAccessor>(sub);
  sub->values["y"] = "через аксессор";
  EXPECT_EQ(GetValueByPath(Variant::Null(), "x.y", Ref<IObjectPropsAccessor>(first)),
            Variant("через аксессор"))
      << "the given accessor reads the first segment even for a Null source";
  // "y" was asked of the second accessor only, and "x" was read from the first just once.
  EXPECT_EQ(first->asked, std::vector<std::string>{"x"});
}

TEST_F(ObjectPathTest, WritesThroughPathsAndIgnoresUnreachableSteps) {
  // The test keeps its own references to all three sets, so it can check where a write landed
  // without using a path.
  Ref<IParamValues> leaf = TParamValues::Create({{"r", 1}});
  Ref<IParamValues> nested = TParamValues::Create({{"q", Variant(leaf)}});
  Ref<IParamValues> root =
      TParamValues::Create({{"p", Variant(nested)}, {"пусто", Variant::Null()}});
  SetValueByPath(Variant(root), "p.q.r", 10);
  EXPECT_EQ(leaf->Get_Value("r"), Variant(10));
  SetValueByPath(Variant(root), "p[q].s", 11);
  EXPECT_EQ(leaf->Get_Value("s"), Variant(11));
  // With an index at the end, the write goes to the object before the bracket: "новое" becomes a
  // property of "p".
  SetValueByPath(Variant(root), "p[новое]", 12);
  EXPECT_EQ(nested->Get_Value("новое"), Variant(12)) << "the index names the property written";
  // Outer spaces are trimmed for writes as they are for reads, so the property is "верх".
  SetValueByPath(Variant(root), " верх ", 13);
  EXPECT_EQ(root->Get_Value("верх"), Variant(13));

  // Taken after the successful writes, so the comparison shows that no missing step was created on
  // the way.
  const int before = root->Count();
  EXPECT_NO_THROW(SetValueByPath(Variant(root), "пусто.x", 1));
  EXPECT_NO_THROW(SetValueByPath(Variant(root), "нет.x.y", 1));
  EXPECT_NO_THROW(SetValueByPath(Variant(root), "пусто[x]", 1));
  EXPECT_NO_THROW(SetValueByPath(Variant(5), "x", 1));
  EXPECT_EQ(root->Count(), before) << "nothing is written through a missing object";
}

TEST_F(ObjectPathTest, LongPathsThroughACycleAreWalkedStepByStep) {
  // A path as long as a text can be, through an object that holds itself: each step neither
  // recurses nor copies the rest of the path.
  Ref<IVariables> root = CoVariables::Create();
  // The object now refers to itself, so any number of "self." steps leads back to it.
  root->SetValue("self", Variant(Ref<IInterface>(root)));
  root->SetValue("t", "конец");
  std::string path;
  // This makes a path of 250,000 characters. One nested call for each step could exhaust the
  // stack, and copying the rest each time would cost quadratic time.
  for (int i = 0; i < 50000; ++i) path += "self.";
  const Variant source{Ref<IInterface>(root)};
  EXPECT_EQ(GetValueByPath(source, "  " + path + "t  "), Variant("конец"));
  EXPECT_EQ(GetValueByPath(source, path + "self[t]"), Variant("конец"));
  // The walk breaks off one step before the end, after all the long part has been followed.
  EXPECT_TRUE(GetValueByPath(source, path + "нет.t").IsNull());
  SetValueByPath(source, path + "t", Variant("новое"));
  EXPECT_EQ(root->GetValue("t"), Variant("новое"));
  SetValueByPath(source, path + "self[t]", Variant("снова"));
  EXPECT_EQ(root->GetValue("t"), Variant("снова"));
  try {
    GetValueByPath(source, path + "a[b");
    ADD_FAILURE() << "an unclosed bracket was accepted";
  } catch (const EBaseException& e) {
    // The message quotes just the segment that failed and not the long path before it.
    EXPECT_STREQ(e.what(), "Неверно задан путь к объекту [ожидается символ \"]\"]: a[b");
  }
  // Without this the object's reference to itself would keep it alive for good, as the references
  // are counted.
  root->Clear();  // the cycle
}

TEST_F(ObjectPathTest, RegistryAndVariablesHaveAccessors) {
  Uglobalvars::ObjectFactory()->Registrator()->RegisterInstance(
      "Тест.Объект", Ref<IInterface>(TParamValues::Create({{"x", 5}})));
  // The registry name contains a dot, so it is quoted to count as one step before "x".
  EXPECT_EQ(GetValueByPath(Variant(Uglobalvars::ObjectFactory()), "\"Тест.Объект\".x"), Variant(5));

  Ref<IVariables> vars = CoVariables::Create();
  vars->SetValue("Сумма", 3);
  vars->SetValue("Вложенные", Variant(TParamValues::Create({{"a", "b"}})));
  EXPECT_EQ(GetValueByPath(Variant(vars), "Сумма"), Variant(3));
  EXPECT_EQ(GetValueByPath(Variant(vars), "Вложенные.a"), Variant("b"));
  SetValueByPath(Variant(vars), "Новая", 4);
  EXPECT_EQ(vars->GetValue("Новая"), Variant(4));

  auto accessor = MakeRef<TComVariablesAccessor>(vars);
  Ref<IList> names = accessor->GetPropNames();
  // These are the two variables set directly and "Новая", which was added through a path.
  ASSERT_EQ(names->Size(), 3);
  Ref<IParamValues> first = Supports<IParamValues>(names->Get(0));
  EXPECT_EQ(first->Get_AsString("Name"), "Сумма");
  EXPECT_EQ(first->Get_AsInteger("Type"), ptObject);
  Ref<IObjectPropsAccessor> ready;
  EXPECT_FALSE(accessor->GetAccessor("Сумма", ready));
  // A plain number and an object without property access both give no accessor, which is not an
  // error.
  EXPECT_FALSE(GetPropsAccessor(Variant(5)));
  EXPECT_FALSE(GetPropsAccessor(Variant(Ref<IInterface>(MakeRef<TInterfacedObject>()))));
}

TEST_F(ObjectPathTest, ControllersReadWriteAndCreate) {
  Ustdcontrollers::RegisterStdControllers();
  Ref<IParamValues> target = TParamValues::Create({{"a", Set({{"b", 1}})}});

  Ref<IController> reader = Ucontrollersitf::CreateController("Платформа.ПолучитьОбъект");
  // The controller writes its result back into this same set, under "Значение".
  auto params = TParamValues::Create({{"ИсходныйОбъект", Variant(target)}, {"Маршрут", "a.b"}});
  reader->Perform(params);
  EXPECT_EQ(params->Get_Value("Значение"), Variant(1));

  auto first = MakeRef<TTableAccessor>();
  first->values["k"] = "из аксессора";
  // The source is Null, so the value can come only from the accessor passed along with it.
  params = TParamValues::Create({{"ИсходныйОбъект", Variant::Null()},
                                 {"Маршрут", "k"},
                                 {"Аксессор", Variant(Ref<IObjectPropsAccessor>(first))}});
  reader->Perform(params);
  EXPECT_EQ(params->Get_Value("Значение"), Variant("из аксессора"));

  Variant parsed;
  // The same controller also works as a value parser, taking the path and the source directly and
  // returning the value through the last argument.
  Supports<IValueParser>(reader)->Parse("a.b", Ref<IInterface>(target), parsed);
  EXPECT_EQ(parsed, Variant(1));

  Ucontrollersitf::CreateController("Платформа.ЗаписатьОбъект")
      ->Perform(TParamValues::Create(
          {{"ИсходныйОбъект", Variant(target)}, {"Маршрут", "a.c"}, {"Значение", "новое"}}));
  EXPECT_EQ(GetValueByPath(Variant(target), "a.c"), Variant("новое"));

  struct Missing {
    const char* controller;
    std::vector<std::pair<std::string, Variant>> given;
    const char* message;
  } missing[] = {
      {"Платформа.ПолучитьОбъект",
       {{"ИсходныйОбъект", 1}},
       "TObjectSearcher: не задан обязательный параметр \"Маршрут\""},
      {"Платформа.ЗаписатьОбъект",
       {{"ИсходныйОбъект", 1}, {"Маршрут", "x"}},
       "TSetValueInObject: не задан обязательный параметр \"Значение\""},
  };
  for (const auto& m : missing) {
    // A new set for each case keeps the parameters of one from hiding what is missing in the next.
    auto p = MakeRef<TParamValues>();
    for (const auto& [name, value] : m.given) p->Set_Value(name, value);
    try {
      Ucontrollersitf::CreateController(m.controller)->Perform(p);
      ADD_FAILURE() << m.controller;
    } catch (const EParamNotFoundException& e) {
      EXPECT_STREQ(e.what(), m.message);
    }
  }

  Uglobalvars::ObjectFactory()->RegisterClass("Тест.Набор", TParamValues::StaticClass());
  Ref<IController> creator = Ucontrollersitf::CreateController("Платформа.СоздатьОбъект");
  params = TParamValues::Create({{"ИмяОбъекта", "Тест.Набор"}});
  creator->Perform(params);
  EXPECT_TRUE(params->Get_AsItf<IParamValues>("Объект"));
  params = TParamValues::Create({{"ИмяОбъекта", "Нет.Такого"}});
  creator->Perform(params);
  // The result is written even when nothing could be made, so a caller has to check the value and
  // not just that the parameter exists.
  EXPECT_TRUE(params->Exists("Объект"));
  EXPECT_FALSE(params->Get_AsItf("Объект")) << "nothing made: nil";
  // No name is required either: nothing is made, and an object left from before is dropped.
  for (const auto& given : {TParamValues::Create({}), TParamValues::Create({{"ИмяОбъекта", ""}})}) {
    // An object is placed there beforehand, so the nil found afterwards must have been written by
    // this call.
    given->Set_AsItf("Объект", Ref<IInterface>(MakeRef<TParamValues>()));
    EXPECT_NO_THROW(creator->Perform(given));
    EXPECT_TRUE(given->Exists("Объект"));
    EXPECT_FALSE(given->Get_AsItf("Объект"));
  }
}

}  // namespace
