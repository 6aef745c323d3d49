// The layer's extended context, the substitution of macros into templates and the solve context
// with its climb of control results.
#include <gtest/gtest.h>

#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/solver/LayerSolveContext.h"
#include "layer-runtime/tests/LayerTestSupport.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ControllerCaller.h"
#include "platform/host/HostInterfaces.h"

namespace {

//! Generator values for the identifiers of new records, and the user who owns them.
class TFakeGenerators : public TBaseObject, public virtual IGEN, public virtual IRightInfo {
 public:
  // Fills a zero-based array with consecutive numbers. The counter lives in the object, so a first
  // call with count 3 gives 1, 2, 3 and the next call goes on from 4.
  void GetNextValues(const std::string&, int count, Variant& values) override {
    values = Variant::CreateArray(0, count - 1);
    for (int i = 0; i < count; ++i) values[i] = Variant(++next_);
  }
  bool CheckRight(int, const Variant&, int64_t, int, int) override { return true; }
  int32_t GetCurrentUserID() override { return 7; }
  std::string GetCurrentUserLogin() override { return "tester"; }
  std::vector<int32_t> GetUserGroups() override { return {}; }

 private:
  int next_ = 0;
};

// The generators object is a function-level static, made on the first call and shared by every
// layer built here. Record numbers therefore run on from one layer and one test to the next, so a
// test should not expect a fixed identifier.
Ref<TLayer> NewLayer(const std::vector<TTestField>& fields = StandardTestFields()) {
  Ref<TLayer> layer = TLayer::Create(MakeTestDescription("Тест.Макро", fields), 0, 1);
  static Ref<TFakeGenerators> generators = MakeRef<TFakeGenerators>();
  layer->Customizer()->SetHostObject(Ref<IInterface>(static_cast<IGEN*>(generators.get())));
  return layer;
}

//! A call-condition compiler: "=ошибка" does not compile, "=сбой" fails to evaluate, any other
//! text evaluates to itself in brackets.
class TBracketCompiler : public TBaseObject,
                         public virtual IController,
                         public virtual IConditionCompiler {
 public:
  void Perform(const Ref<IParamValues>&) override {}
  // Keeps the whole text, leading "=" included, as the left side of a single operation. Evaluate
  // reads it back from there, so the two methods must agree on this layout.
  bool Compile(const std::string& text, TControllerCallerCondition& condition) override {
    if (text == "=ошибка") throw EBaseException("не компилируется");
    TControllerCallerOperation op;
    op.Left = Variant(text);
    condition.Count = 1;
    condition.Operations = {op};
    return true;
  }
  // Drops the first character, the "=", and puts brackets round the rest: "=Год > 1" gives "[Год >
  // 1]". The templates in the tests hold no "=", so the text must already have gained it by the
  // time it reaches the compiler.
  bool Evaluate(TAbstractControllerCaller&, const Ref<IParamValues>& params,
                TControllerCallerCondition& condition) override {
    const std::string text = condition.Operations.back().Left.AsString();
    if (text == "=сбой") throw EBaseException("не вычисляется");
    // These checks cover what the substitution passes along with a condition: a flag, the layer
    // itself and the template. They come after the throw, so the failing condition does not reach
    // them and does not change Seen.
    EXPECT_TRUE(params->Get_AsBoolean("ПодстановкаКонстант"));
    EXPECT_TRUE(params->Get_AsItf<ILayer>("Слой"));
    Seen = params->Get_AsString("Строка");
    condition.Operations.back().Result = Variant("[" + text.substr(1) + "]");
    return true;
  }
  // The template passed with the latest evaluation that did not throw.
  std::string Seen;
};

class LayerMacrosTest : public ::testing::Test {
 protected:
  // Puts exactly five variables into the context. The extended context test expects "д5", which is
  // built from that number, so adding or removing a variable here changes its result.
  void SetUp() override {
    layer_ = NewLayer();
    Ref<IVariables> context = layer_->GetContextParams();
    context->SetValue("Год", Variant(2024));
    context->SetValue("Пусто", Variant(""));
    context->SetValue("$Бюджет", Variant("Б1"));
    // The value contains a block that names the same variable. Substituting it must end with that
    // inner block's own default, "x", and not with endless expansion or with the default of the
    // outer block.
    context->SetValue("Петля", Variant("<!--Петля--x-->"));
    context->SetValue("Угол", Variant("<угол>"));
  }
  // The result starts with a marker text, so a call that leaves its output untouched shows up as a
  // mismatch even where the expected text is empty.
  std::string Substitute(const std::string& text) {
    std::string result = "не задан";
    layer_->SubstituteMacros(text, result);
    return result;
  }
  Ref<TLayer> layer_;
};

TEST_F(LayerMacrosTest, SubstitutesVariablesAndBlocks) {
  // Each row is substituted on its own against the variables from SetUp. The rows that expect the
  // default for a "%...%" block rely on no condition compiler being registered at that moment.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"без макросов", "без макросов"},
      {"a <Год> b <Год>", "a 2024 b 2024"},
      {"<гОД>", "2024"},               // any letter case
      {"<Пусто>", "''"},               // an empty variable gives two apostrophes
      {"<Нет>", "<Нет>"},              // not a variable: left
      {"<!--Год--0-->", "2024"},       // block with a value
      {"<!--Год-->", "2024"},          // block without default
      {"<!--Пусто--0-->", "0"},        // empty variable: the default
      {"<!--Нет--умолч-->", "умолч"},  // not a variable: the default
      {"x<!--комментарий-->y", "xy"},  // a left-over comment disappears
      {"x<!--Нет-->y", "xy"},          // no default: nothing
      {"a<!--Год--", "a2024"},         // no ">": the block runs to the end
      {"a<!--Год", "a"},               // no "--" after the name: a comment
      {"<$Бюджет>,<Бюджет>,<!--Бюджет--нет-->", "Б1,Б1,Б1"},  // "$N" also fills N
      {"<!--$Бюджет--нет-->", "Б1"},
      {"<!--Петля--y-->", "x"},      // the value holds its own block: not substituted again
      {"<Петля>|<Петля>", "x|x"},    // the same through angle brackets
      {"<Угол>", "<угол>"},          // a value that names itself in brackets
      {"<!--%Год%--нет-->", "нет"},  // no call-condition compiler: the default
      {"<!--%%--d-->", "d"},         // an empty condition is an ordinary comment
      {"<!--%Год--d-->", "d"},       // no "%--": an ordinary comment
  };
  // The template is added to the failure message because all rows share this one check.
  for (const auto& c : cases) EXPECT_EQ(Substitute(c.text), c.expected) << c.text;
}

TEST_F(LayerMacrosTest, CallConditionsUseTheRegisteredCompiler) {
  auto compiler = MakeRef<TBracketCompiler>();
  auto registrator = Uglobalvars::ObjectFactory()->Registrator();
  // The registration goes into the global object factory and not into the layer, so it is visible
  // to every layer until it is removed at the end of the test.
  registrator->RegisterInstance(TAbstractControllerCaller::ConditionCompilerName,
                                Ref<IInterface>(Ref<IController>(compiler)));
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"a<!--%Год > 1%--нет-->b", "a[Год > 1]b"},
      {"<!--%ошибка%--нет-->", "нет"},  // does not compile: the default
      {"<!--%сбой%--нет-->", "нет"},    // fails to evaluate: the default
      {"<!--%ошибка%-->", ""},          // no default: nothing
      {"<!--%x%--1--><!--%y%--2-->", "[x][y]"},
  };
  for (const auto& c : cases) EXPECT_EQ(Substitute(c.text), c.expected) << c.text;
  // Seen comes from the second block of the last row, "y". It still holds the first block
  // unreplaced, which shows that the compiler is given the original template and not the partly
  // substituted text.
  EXPECT_EQ(compiler->Seen, "<!--%x%--1--><!--%y%--2-->") << "the template as given";
  // Needed because the registry outlives the test: with the compiler left in place, the row
  // "<!--%Год%--нет-->" of the other macro test would give "[Год]" and not "нет".
  registrator->UnregisterClass(TAbstractControllerCaller::ConditionCompilerName);
}

TEST_F(LayerMacrosTest, ExtendedContextAddsWhatHandlersGive) {
  // The handler is attached by event name and adds to the variables it receives in the event's
  // parameters. An ASSERT inside the lambda leaves the lambda, not the test.
  layer_->ConnectController("ПолучитьРасширенныйКонтекстСлоя", Fn([](const Ref<IParamValues>& p) {
                              Ref<IVariables> vars = p->Get_AsItf<IVariables>("ПараметрыКонтекста");
                              ASSERT_TRUE(vars);
                              // The count is taken before the new variable is stored, as arguments
                              // are evaluated before the call. With the five variables of SetUp
                              // the value is "д5".
                              vars->SetValue("Добавлено",
                                             Variant("д" + std::to_string(vars->Count())));
                            }));
  Ref<IVariables> first = layer_->GetExtendedContext();
  EXPECT_EQ(first->GetValue("Год").AsString(), "2024");
  EXPECT_EQ(first->GetValue("Добавлено").AsString(), "д5");
  EXPECT_FALSE(layer_->GetContextParams()->Exists("Добавлено")) << "a new object, not the context";
  // Macros are resolved against the extended context, so a variable that exists there alone can be
  // used in a template. The value is again "д5" and not "д6", since the handler's earlier addition
  // did not reach the layer's own context.
  EXPECT_EQ(Substitute("<Добавлено>"), "д5");
  // The cached form is computed once.
  Ref<IVariables> cached = layer_->GetExtendedContextCached();
  // A variable set after the cached context was built is missing from the cached object but
  // present in a newly built one. Code that changes the context and needs to see the change must
  // use the uncached call.
  layer_->GetContextParams()->SetValue("Новое", Variant(1));
  EXPECT_EQ(layer_->GetExtendedContextCached().get(), cached.get());
  EXPECT_FALSE(cached->Exists("Новое"));
  EXPECT_TRUE(layer_->GetExtendedContext()->Exists("Новое"));
}

// ---- Solve context ------------------------------------------------------------------------------

std::vector<TTestField> ControlledFields() {
  // ControlledLayer and RowsOf look these fields up by name, so a renamed field has to be changed
  // in all three places.
  return {{"ID", 1, 0, "", ""},
          {"Код", 1, 2, "", ""},
          {"ControlResult", 1, 2, "", ""},
          {"ControlMessage", 3, 2, "", ""}};
}

//! A layer whose rows are (Код, ControlResult, ControlMessage).
Ref<TLayer> ControlledLayer(const std::vector<std::tuple<int, int, std::string>>& rows) {
  // Opens an empty data set and posts the rows one by one in the given order. ID is left unset;
  // the tests match rows by "Код".
  Ref<TLayer> layer = NewLayer(ControlledFields());
  Ref<TStaticSet> data = layer->GetData();
  data->OpenEmpty();
  for (const auto& [code, result, message] : rows) {
    data->Append();
    data->FieldByName("Код")->SetAsInteger(code);
    data->FieldByName("ControlResult")->SetAsInteger(result);
    data->FieldByName("ControlMessage")->SetAsString(message);
    data->Post();
  }
  return layer;
}

// Reads the rows in data set order, so comparisons with its result check order and number of rows
// as well as values. It moves the data set's cursor and leaves it at the end.
std::vector<std::tuple<int, int, std::string>> RowsOf(ILayer& layer) {
  std::vector<std::tuple<int, int, std::string>> rows;
  Ref<TStaticSet> data = layer.GetData();
  for (data->First(); !data->Eof(); data->Next())
    rows.emplace_back(data->FieldByName("Код")->AsInteger(),
                      data->FieldByName("ControlResult")->AsInteger(),
                      data->FieldByName("ControlMessage")->AsString());
  return rows;
}

using Rows = std::vector<std::tuple<int, int, std::string>>;

// Walks one context through its states: empty, filled, in control mode and cleared. The later
// steps use what the earlier ones put in.
TEST(LayerSolveContext, StartsEmptyAndKeepsTheFirstSourceOfAnAlias) {
  auto context = MakeRef<TLayerSolveContext>();
  EXPECT_EQ(context->GetSourceLayers()->Count(), 0);
  EXPECT_EQ(context->GetLayerList()->Count(), 0);
  EXPECT_EQ(context->GetControlSources()->Count(), 0);
  EXPECT_FALSE(context->GetControlMode());
  EXPECT_FALSE(context->GetControlResults()) << "outside control mode nothing is created";
  ASSERT_TRUE(context->GetWorkData());

  Ref<TLayer> a = NewLayer();
  Ref<TLayer> b = NewLayer();
  context->AddSourceLayer(Ref<ILayer>(a.get()), "Бюджет.План");
  // Both aliases become the same upper-case key, so the second call finds the key taken and layer
  // a stays.
  context->AddSourceLayer(Ref<ILayer>(b.get()), "бюджет.план");
  ASSERT_EQ(context->GetSourceLayers()->Count(), 1);
  EXPECT_EQ(context->GetSourceLayers()->Get_Key(0), "БЮДЖЕТ.ПЛАН");
  // The layer is cast to the interface before comparing, so that both sides point to the same base
  // part of the object.
  EXPECT_EQ(context->GetSourceLayer("БЮДЖЕТ.ПЛАН").get(), static_cast<ILayer*>(a.get()));
  // Adding changes the alias to upper case but looking up does not, so a caller must pass the
  // upper-case form itself.
  EXPECT_FALSE(context->GetSourceLayer("Бюджет.План")) << "looked up exactly";
  EXPECT_EQ(context->GetSourceLayerByIndex(0).get(), static_cast<ILayer*>(a.get()));

  // The layer list is separate from the source layers: b is found by ContainsLayer because it is
  // put in the list here, while a is a source layer and is not found.
  context->GetLayerList()->Add(Ref<IInterface>(static_cast<ILayer*>(b.get())));
  EXPECT_TRUE(context->ContainsLayer(Ref<ILayer>(b.get())));
  EXPECT_FALSE(context->ContainsLayer(Ref<ILayer>(a.get())));
  EXPECT_EQ(context->GetLayer(0).get(), static_cast<ILayer*>(b.get()));

  context->SetDepth(2);
  // DecDepth returns the value after the decrease, so a depth of 2 gives 1 and then 0.
  EXPECT_EQ(context->DecDepth(), 1);
  EXPECT_EQ(context->DecDepth(), 0);

  // Control mode has to be on before the results are asked for. The first request then creates the
  // data set, and the second returns the same object.
  context->SetControlMode(true);
  Ref<TStaticSet> results = context->GetControlResults();
  ASSERT_TRUE(results);
  EXPECT_EQ(context->GetControlResults().get(), results.get());
  for (const char* f : {"Source", "SourceRecordID", "CalcRecordID", "ControlRecordFlag"})
    EXPECT_TRUE(results->FindField(f)) << f;

  context->Clear();
  EXPECT_EQ(context->GetSourceLayers()->Count(), 0);
  EXPECT_EQ(context->GetLayerList()->Count(), 0);

  // The layer keeps the context it is given.
  a->SetSolveContext(Ref<ILayerSolveContext>(context.get()));
  EXPECT_EQ(a->GetSolveContext().get(), static_cast<ILayerSolveContext*>(context.get()));
}

// Follows results through two steps, from the calculated rows to source and from source to top. In
// source, code 1 gets the largest of 0, 2 and 3 and both messages in row order; code 2 keeps its 5
// against 1 but gains the message.
TEST(LayerSolveContext, ControlBackGroupCarriesTheResultsUpTheChain) {
  // The calculated rows: code 1 twice (results 2 and 3), code 2 once; code 9 has no source row.
  Ref<TLayer> calculated =
      ControlledLayer({{1, 2, "первое;"}, {1, 3, "второе;"}, {2, 1, "третье;"}, {9, 5, "лишнее;"}});
  Ref<TLayer> source = ControlledLayer({{1, 0, ""}, {2, 5, "старое;"}, {3, 4, "своё"}});
  Ref<TLayer> top = ControlledLayer({{1, 0, ""}, {3, 0, ""}});

  auto context = MakeRef<TLayerSolveContext>();
  // The key names the field by which calculated rows are matched with the rows of the control
  // source.
  context->GetControlSources()->Put("Код", Ref<IInterface>(static_cast<ILayer*>(source.get())));
  // The source was itself calculated from `top`.
  auto sourceContext = MakeRef<TLayerSolveContext>();
  sourceContext->GetControlSources()->Put("Код", Ref<IInterface>(static_cast<ILayer*>(top.get())));
  // This link is what lets the climb go on: after source is merged, its own solve context names
  // top as the next control source.
  source->SetSolveContext(Ref<ILayerSolveContext>(sourceContext.get()));
  // Sets key fields beforehand so that the check after the call can show they do not survive it:
  // they end up empty and are not restored.
  source->GetData()->SetKeyFields("Код");

  // The argument is the calculated data set, not the layer that holds it; passing a layer is an
  // error, as the edge case test shows.
  context->DoControlBackGroup(Ref<IInterface>(calculated->GetData().get()));
  EXPECT_EQ(RowsOf(*source),
            (Rows{{1, 3, "первое;второе;"}, {2, 5, "старое;третье;"}, {3, 4, "своё"}}))
      << "matched rows keep the largest result and gain every message; no row is added";
  EXPECT_EQ(source->GetData()->KeyFields(), "");
  // The second step carries all rows of source, not just those changed by the first one: code 3
  // had no calculated row, yet its 4 and "своё" arrive in top. Code 2 has no row in top and is
  // dropped there.
  EXPECT_EQ(RowsOf(*top), (Rows{{1, 3, "первое;второе;"}, {3, 4, "своё"}}));
}

TEST(LayerSolveContext, ControlBackGroupEdgeCases) {
  Ref<TLayer> calculated = ControlledLayer({{1, 2, "a"}});
  // No control sources: nothing changes.
  auto empty = MakeRef<TLayerSolveContext>();
  empty->DoControlBackGroup(Ref<IInterface>(calculated->GetData().get()));
  EXPECT_EQ(RowsOf(*calculated), (Rows{{1, 2, "a"}}));

  // Data that is no data set.
  auto context = MakeRef<TLayerSolveContext>();
  try {
    // A layer is passed in place of its data set, which must be refused with an exception and the
    // exact text checked below.
    context->DoControlBackGroup(Ref<IInterface>(static_cast<ILayer*>(calculated.get())));
    ADD_FAILURE() << "accepted";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "TLayerSolveContext.DoControlBackGroup: в Data требуется TStaticSet");
  }

  // A control source without data: entries before it stay merged.
  Ref<TLayer> first = ControlledLayer({{1, 0, ""}});
  context->GetControlSources()->Put("Код", Ref<IInterface>(static_cast<ILayer*>(first.get())));
  // A bare data set stands where a layer is expected, so no data can be taken from it. It is put
  // in second, so that the valid entry is handled before the failure.
  context->GetControlSources()->Put("ID=Код", Ref<IInterface>(MakeRef<TStaticSet>()));
  try {
    context->DoControlBackGroup(Ref<IInterface>(calculated->GetData().get()));
    ADD_FAILURE() << "accepted";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(
        e.what(),
        "TLayerSolveContext.DoControlBackGroup: в ControlSource.Data требуется TStaticSet");
  }
  // The exception does not roll back the first entry: its row went from 0 to 2 and received "a". A
  // caller that catches the error must reckon with partly merged sources.
  EXPECT_EQ(RowsOf(*first), (Rows{{1, 2, "a"}}));
}

// The contexts form a ring: contextA names b as its source, and contextB names a. The climb must
// visit each layer once and then stop.
TEST(LayerSolveContext, ControlBackGroupEndsOnContextsThatNameEachOther) {
  Ref<TLayer> a = ControlledLayer({{1, 0, ""}});
  Ref<TLayer> b = ControlledLayer({{1, 0, ""}});
  auto contextA = MakeRef<TLayerSolveContext>();
  auto contextB = MakeRef<TLayerSolveContext>();
  contextA->GetControlSources()->Put("Код", Ref<IInterface>(static_cast<ILayer*>(b.get())));
  contextB->GetControlSources()->Put("Код", Ref<IInterface>(static_cast<ILayer*>(a.get())));
  a->SetSolveContext(Ref<ILayerSolveContext>(contextA.get()));
  b->SetSolveContext(Ref<ILayerSolveContext>(contextB.get()));
  Ref<TLayer> calculated = ControlledLayer({{1, 7, "м"}});
  contextA->DoControlBackGroup(Ref<IInterface>(calculated->GetData().get()));
  // The message shows that b was merged once. Messages are appended, so a second pass round the
  // ring would leave "мм" here, while the result would still be 7.
  EXPECT_EQ(RowsOf(*b), (Rows{{1, 7, "м"}}));
  EXPECT_EQ(RowsOf(*a), (Rows{{1, 7, "м"}}));
  // The layers end: their contexts go with them.
  a->Finalize();
  // Each layer holds its context and each context holds the other layer, a ring of references that
  // counting alone would not release. Finalize makes the layer let go of its context, which breaks
  // the ring.
  b->Finalize();
  EXPECT_FALSE(a->GetSolveContext());
}

}  // namespace
