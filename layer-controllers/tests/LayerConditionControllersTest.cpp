// The condition controllers of restriction events: the conditions they give for the parameters
// of a layer's context, their refusals, and the split of long IN lists.
#include "layer-runtime/conditions/LayerConditionControllers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <set>

#include "layer-model/LayerDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/tests/LayerTestSupport.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

// The controllers are called directly instead of being connected to the layer. A test fills
// context_, passes a controller to Ask and studies the condition that comes back, mostly through
// its filter text.
class LayerConditionControllersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The static keeps the registration to one run per process, even when the suite is set up
    // again, as happens with repeated runs.
    static bool registered = [] {
      Ulayer::RegisterLayerDefs();
      return true;
    }();
    (void)registered;
  }
  void SetUp() override {
    if (!description_)
      description_ = MakeTestDescription("Тест.Условия", {{"ID", 1, 0, "", ""},
                                                          {"Name", 3, 2, "", ""},
                                                          {"Kind", 1, 2, "", ""},
                                                          {"Kinds", 8, 2, "", ""},
                                                          {"FacialAccCls", 1, 2, "", ""}});
    // Layer and context are new for each test, so a test may put another layer in layer_ or leave
    // values in the context without affecting the next one.
    layer_ = TLayer::Create(description_, 0, 1);
    context_ = CoVariables::Create();
  }
  //! The condition a controller answers for the context, through its Perform.
  Ref<IDocCondition> Ask(TConditionController& controller, uint8_t flag = 1,
                         bool withSender = true) {
    // The flag tells what the condition is for: 1 for the query sent to the server, 0 for
    // filtering rows in memory. Without a sender the event has no layer, which the refusal tests
    // rely on.
    auto event = MakeRef<TConditionEvent>(
        withSender ? Ref<IInterface>(static_cast<ILayer*>(layer_.get())) : nullptr, context_, flag);
    // The same parameters carry the event in and the answer out: Perform leaves the condition
    // under "Результат", and a controller with nothing to restrict yields a null reference there.
    Ref<IParamValues> params = TParamValues::Create(
        {{"ОписаниеОграничений", Ref<IInterface>(static_cast<IConditionEvent*>(event.get()))}});
    controller.Perform(params);
    return params->Get_AsItf<IDocCondition>("Результат");
  }
  // A dash stands for no condition, so that it cannot be confused with a condition whose text is
  // empty.
  static std::string Filter(const Ref<IDocCondition>& c) { return c ? c->GetFilterText() : "-"; }

  static inline Ref<ILayerDescription> description_;
  Ref<TLayer> layer_;
  Ref<IVariables> context_;
};

// Zero counts as a value, while spaces alone do not. Otherwise a restriction to 0 would be dropped
// and a blank input box would restrict the rows.
TEST_F(LayerConditionControllersTest, ParamIsSetIgnoresBlankNullAndEmpty) {
  context_->SetValue("blank", "   ");
  context_->SetValue("null", Variant::Null());
  context_->SetValue("zero", 0);
  context_->SetValue("text", " x ");
  EXPECT_FALSE(Ulayerhelpers::ParamIsSet(context_, "blank"));
  EXPECT_FALSE(Ulayerhelpers::ParamIsSet(context_, "null"));
  EXPECT_FALSE(Ulayerhelpers::ParamIsSet(context_, "absent"));
  EXPECT_TRUE(Ulayerhelpers::ParamIsSet(context_, "zero"));
  EXPECT_TRUE(Ulayerhelpers::ParamIsSet(context_, "text"));
  // The odd starting value shows that GetIntParam leaves its output alone when the parameter is
  // not set.
  int v = -5;
  EXPECT_FALSE(Ulayerhelpers::GetIntParam(context_, "blank", v));
  EXPECT_EQ(v, -5);
  // A value that is present but not a whole number is an error and not an unset parameter, so the
  // call throws instead of answering false.
  context_->SetValue("bad", "12a");
  EXPECT_THAT([&] { Ulayerhelpers::GetIntParam(context_, "bad", v); },
              testing::ThrowsMessage<std::exception>(
                  "uLayerHelpers.GetIntParam: bad = \"12a\" . Параметр должен быть целым числом"));
}

TEST_F(LayerConditionControllersTest, FieldConditionsFromLayerParameters) {
  struct Case {
    const char* Title;
    std::vector<std::pair<std::string, Variant>> Vars;
    uint8_t Flag;
    std::string Expected;  // the filter text, "-" for none
  };
  // A parameter "$Layer.Name" restricts the field Name, and "$Layer.Name.Ограничение" chooses the
  // operation; without the latter the field is compared for equality. Only the dash in Expected is
  // compared in the loop, and the other texts are examined after it.
  const std::vector<Case> cases = {
      {"blank value gives nothing", {{"$Layer.Name", "  "}}, 1, "-"},
      {"equality", {{"$Layer.Kind", 3}}, 1, ""},
      {"not like", {{"$Layer.Name", "12%"}, {"$Layer.Name.Ограничение", "not like"}}, 1, ""},
      {"starting in memory becomes like",
       {{"$Layer.Name", "ab"}, {"$Layer.Name.Ограничение", "starting"}},
       0,
       ""},
      {"two fields are joined by and", {{"$Layer.Kind", 3}, {"$Layer.Name", "x"}}, 1, ""},
  };
  TLayerFieldsConditionController controller;
  std::vector<std::string> texts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    // Without this, the operation left by one case would apply to the same field in the next.
    context_->Clear();
    for (const auto& [n, v] : c.Vars) context_->SetValue(n, v);
    Ref<IDocCondition> cond = Ask(controller, c.Flag);
    if (c.Expected == "-") {
      EXPECT_FALSE(cond);
      continue;
    }
    ASSERT_TRUE(cond);
    texts.push_back(Filter(cond));
  }
  // The blank case adds no text, so the indexes below are one less than in the table: 0 is the
  // equality, 1 "not like", 2 "starting" and 3 the two joined fields.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_NE(texts[0].find("Kind"), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find("3"), std::string::npos) << texts[0];
  // NOT(Name LIKE 12%)
  EXPECT_NE(Text::UpperCase(texts[1]).find("NOT"), std::string::npos) << texts[1];
  EXPECT_NE(Text::UpperCase(texts[1]).find("LIKE"), std::string::npos) << texts[1];
  EXPECT_NE(texts[1].find("12%"), std::string::npos) << texts[1];
  EXPECT_NE(Text::UpperCase(texts[2]).find("LIKE"), std::string::npos) << texts[2];
  // In memory the open end of a pattern is written as a star, so "starting" with "ab" becomes a
  // like on "ab*".
  EXPECT_NE(texts[2].find("ab*"), std::string::npos) << texts[2];
  EXPECT_NE(Text::UpperCase(texts[3]).find("AND"), std::string::npos) << texts[3];
}

TEST_F(LayerConditionControllersTest, LayerParametersRestrictTheirFieldsWhateverTheLetterCase) {
  TLayerFieldsConditionController controller;
  context_->SetValue("$Layer.Kind", 3);
  context_->SetValue("$Layer.Name", "x");
  // This text is the reference for the spellings below. Kind is set first in the context, yet Name
  // must come first, as it does in the description.
  const std::string asNamed = Filter(Ask(controller));
  // The parts follow the description's fields, not the context's order.
  ASSERT_NE(asNamed.find("Kind"), std::string::npos) << asNamed;
  EXPECT_LT(asNamed.find("Name"), asNamed.find("Kind")) << asNamed;
  context_->Clear();
  // Same values with other letter cases, plus two entries that must add nothing. "$Layer.Kin"
  // would restrict Kind if names were matched by their beginning, and the operation for Kinds has
  // no value to apply to.
  context_->SetValue("$layer.KIND", 3);
  context_->SetValue("$LAYER.name", "x");
  context_->SetValue("$Layer.Kin", 4);                   // no such field
  context_->SetValue("$Layer.Kinds.Ограничение", "in");  // an operation without a value
  EXPECT_EQ(Filter(Ask(controller)), asNamed);
  EXPECT_EQ(Filter(Ask(controller, 0)), asNamed);
}

// Asking for 7 must give an OR with a NULL test, so rows where the field is empty are kept beside
// those holding 7. Plain equality, as for the other fields, would lose them.
TEST_F(LayerConditionControllersTest, FacialAccountRestrictionLetsEmptyValuesThrough) {
  context_->SetValue("$Layer.FacialAccCls", 7);
  TLayerFieldsConditionController controller;
  const std::string text = Text::UpperCase(Filter(Ask(controller)));
  EXPECT_NE(text.find("OR"), std::string::npos) << text;
  EXPECT_NE(text.find("NULL"), std::string::npos) << text;
}

// Operation code 6 is the IN condition. For the server the list stays one condition with 3 items
// or with 3000, and its values take the field's kind: the digits are numbers for Kinds but texts
// for Name.
TEST_F(LayerConditionControllersTest, InListsAreOneListForTheServerWithTheFieldsKindOfValues) {
  TLayerFieldsConditionController controller;
  struct Case {
    const char* Field;
    int Items;
    bool Texts;  // the list's values are texts
  };
  for (const Case c : {Case{"Kinds", 600, false}, Case{"Kinds", 3, false}, Case{"Name", 3000, true},
                       Case{"Name", 2, true}}) {
    SCOPED_TRACE(std::string(c.Field) + " " + std::to_string(c.Items));
    std::string list;
    // Gives "1,2,3" for three items. The last item equals the count, which the search in the SQL
    // text below depends on.
    for (int i = 1; i <= c.Items; ++i) list += (i > 1 ? "," : "") + std::to_string(i);
    context_->Clear();
    context_->SetValue(std::string("$Layer.") + c.Field, list);
    context_->SetValue(std::string("$Layer.") + c.Field + ".Ограничение", "in");
    Ref<IDocCondition> cond = Ask(controller, 1);
    ASSERT_TRUE(cond);
    ASSERT_EQ(cond->Get_OperationCode(), 6);
    const Variant items = cond->Get_Operand(2)->Get_Value();
    ASSERT_EQ(items.ArrayCount(), c.Items);
    // The last item is examined, so a conversion that stopped partway through the list would show.
    EXPECT_EQ(items[items.ArrayHighBound()].IsString(), c.Texts);
    const TSQLCondition sql = cond->GetSQL(skInterBase);
    // For 600 items the text "600" must not occur in the SQL, since the values travel as
    // parameters beside it.
    EXPECT_EQ(sql.Text.find(std::to_string(c.Items)), std::string::npos) << "values are bound";
    // In memory a list of whole numbers is the server's list itself (one condition, the same
    // filter text as the select's); a list of texts is the items' equalities.
    const std::string inMemory = Filter(Ask(controller, 0));
    // Only the short list of texts is examined for having been split into equalities. For whole
    // numbers the in-memory text must equal the server condition's text at both lengths.
    if (c.Texts && c.Items < 10)
      EXPECT_EQ(Text::UpperCase(inMemory).find(" IN "), std::string::npos) << inMemory;
    if (!c.Texts) EXPECT_EQ(inMemory, Filter(cond));
  }
}

// A list in memory filters rows like the list itself, however long: the equalities of its items
// must not nest deeper than the filter's parser reads.
TEST_F(LayerConditionControllersTest, LongInListsInMemoryKeepTheRowsOfTheirItems) {
  TLayerFieldsConditionController controller;
  // Must exceed the highest row listed below, which is 1 + 1199 * 2 = 2399 for the case of 1200
  // items. A listed row that did not exist could never be kept, and the sets would differ.
  constexpr int kRows = 2600;
  auto rows = MakeRef<TStaticSet>();
  rows->CreateField("Kinds", ftInteger);
  rows->CreateField("Name", ftString, 20);
  rows->OpenEmpty();
  for (int i = 0; i < kRows; ++i) {
    rows->Append();
    // Kinds equals the row's number and Name is derived from it, so Kinds identifies the row
    // whichever field is filtered.
    rows->FieldByName("Kinds")->SetAsInteger(i);
    rows->FieldByName("Name")->SetAsString("n" + std::to_string(i));
    rows->Post();
  }
  struct Case {
    const char* Field;
    int Items;
    int Step;  // every Step-th row's value is listed, from row 1 on
  };
  for (const Case c : {Case{"Kinds", 1, 1}, Case{"Kinds", 255, 3}, Case{"Kinds", 257, 7},
                       Case{"Kinds", 1200, 2}, Case{"Name", 300, 8}, Case{"Name", 2, 1000}}) {
    SCOPED_TRACE(std::string(c.Field) + " " + std::to_string(c.Items));
    std::vector<std::string> items;
    std::set<int> listed;
    for (int i = 0; i < c.Items; ++i) {
      // With a step of 7 the listed rows are 1, 8, 15 and so on. The gaps matter: they hold rows
      // that the filter has to reject.
      const int row = 1 + i * c.Step;
      listed.insert(row);
      items.push_back(std::string(c.Field) == "Name" ? "n" + std::to_string(row)
                                                     : std::to_string(row));
    }
    context_->Clear();
    // The joined text is the same form of list a caller would put into the context, so splitting
    // it is covered as well.
    context_->SetValue(std::string("$Layer.") + c.Field, Text::CommaTextJoin(items));
    context_->SetValue(std::string("$Layer.") + c.Field + ".Ограничение", "in");
    Ref<IDocCondition> cond = Ask(controller, 0);
    ASSERT_TRUE(cond);
    // The text goes through the data set's own filter parser, so the test proves that the text can
    // be read and selects the right rows, not merely how it looks.
    rows->SetFilter(cond->GetFilterText());
    rows->SetFiltered(true);
    std::set<int> kept;
    // Kinds is collected even when Name is filtered, because the listed rows are remembered by
    // number.
    for (rows->First(); !rows->Eof(); rows->Next())
      kept.insert(rows->FieldByName("Kinds")->AsInteger());
    // Switched off before the comparison, so the next case starts from the whole set and puts its
    // own filter in place first.
    rows->SetFiltered(false);
    EXPECT_EQ(kept, listed);
  }
}

// For these two operations the value is plain text, so a percent sign or underscore in it must
// match itself. "a%" becomes 'a\%*' with an escape clause, and "ab", which holds neither sign,
// gets no such clause. With "like" the percent sign stays a wildcard.
TEST_F(LayerConditionControllersTest, StartingAndContainingInMemoryMatchTheValueItself) {
  TLayerFieldsConditionController controller;
  struct Case {
    const char* Operation;
    const char* Value;
    const char* Filter;
  };
  const Case cases[] = {
      {"starting", "ab", "Name like 'ab*'"},
      {"containing", "ab", "Name like '*ab*'"},
      {"starting", "a%", "Name like 'a\\%*' escape '\\'"},
      {"containing", "5_0", "Name like '*5\\_0*' escape '\\'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value);
    context_->Clear();
    context_->SetValue("$Layer.Name", c.Value);
    context_->SetValue("$Layer.Name.Ограничение", c.Operation);
    EXPECT_EQ(Filter(Ask(controller, 0)), c.Filter);
  }
}

TEST_F(LayerConditionControllersTest, ChunksOfLongInListsKeepQuotedItemsWhole) {
  TLayerFieldsConditionController controller;
  // Odd items such as a, "b" 1 contain a comma, quotes and spaces. Cutting the joined text at bare
  // commas would break them apart, so they show whether quoting is respected.
  std::vector<std::string> items;
  for (int i = 1; i <= 300; ++i)
    items.push_back(i % 2 ? "a, \"b\" " + std::to_string(i) : "x" + std::to_string(i));
  context_->SetValue("$Layer.Name", Text::CommaTextJoin(items));
  context_->SetValue("$Layer.Name.Ограничение", "in");
  Ref<IDocCondition> cond = Ask(controller, 1);
  ASSERT_TRUE(cond);
  // The items of the IN conditions, in order, are the items given.
  std::vector<std::string> seen;
  // Declared as std::function because the lambda calls itself. It accepts a single IN condition as
  // well as a tree of them, so the test does not depend on how the list was divided. Operands are
  // numbered from 1, the items of a list from 0.
  std::function<void(const Ref<IDocCondition>&)> walk = [&](const Ref<IDocCondition>& d) {
    if (d->Get_OperationCode() == 6) {
      const Variant list = d->Get_Operand(2)->Get_Value();
      for (int i = 0; i < list.ArrayCount(); ++i) seen.push_back(list[i].AsString());
      return;
    }
    for (int i = 1; i <= d->Get_OperandCount(); ++i)
      if (d->OperandIsGroup(i)) walk(d->Get_Operand(i)->Get_Condition());
  };
  walk(cond);
  // Comparing the whole sequence catches items that were lost, doubled or moved as well as broken
  // ones.
  EXPECT_EQ(seen, items);
}

TEST_F(LayerConditionControllersTest, FieldControllerErrors) {
  TLayerFieldsConditionController controller;
  context_->SetValue("$Layer.Name", "x");
  context_->SetValue("$Layer.Name.Ограничение", "approximately");
  EXPECT_THAT(
      [&] { Ask(controller); },
      testing::ThrowsMessage<std::exception>(
          "TLayerFieldsConditionController.GetFieldCondition: операция \"approximately\" не "
          "поддерживается"));
  // The unknown operation is still in the context, yet the message is about the sender, so the
  // sender is checked before the fields are looked at.
  EXPECT_THAT(
      [&] { Ask(controller, 1, false); },
      testing::ThrowsMessage<std::exception>(
          "TLayerFieldsConditionController.GetCondition: не задан вызывающий объект (Sender)"));
  // "between" needs two bounds, and the plain value "x" does not even supply the first, so the
  // error names the first value and the field.
  context_->SetValue("$Layer.Name.Ограничение", "between");
  EXPECT_THAT([&] { Ask(controller); },
              testing::ThrowsMessage<std::exception>(
                  "TLayerFieldsConditionController.GetFieldCondition: невозможно получить первое "
                  "значение для ограничения по диапазону для поля Name"));
  // This refusal comes from the common base, before the controller's own work starts, which is why
  // the message carries the base's name.
  Ref<IParamValues> empty = TParamValues::Create();
  EXPECT_THAT([&] { controller.Perform(empty); },
              testing::ThrowsMessage<std::exception>(
                  "TConditionController.Perform: Params[ОписаниеОграничений] = nil"));
}

// The controller answers for two independent inputs, a state and a period. With neither there is
// no condition; the state alone brings in the accept and reject dates without a BETWEEN.
TEST_F(LayerConditionControllersTest, StateConditions) {
  TStateConditionController controller;
  EXPECT_FALSE(Ask(controller));
  context_->SetValue("$Layer.Сотояние", 3);
  const std::string text = Text::UpperCase(Filter(Ask(controller)));
  EXPECT_NE(text.find("DOCSTATEREF"), std::string::npos) << text;
  EXPECT_NE(text.find("REJECTDATE"), std::string::npos) << text;
  EXPECT_NE(text.find("ACCEPTDATE"), std::string::npos) << text;
  EXPECT_EQ(text.find("BETWEEN"), std::string::npos) << text;
  // Clearing removes the state, so the range below comes from the two dates alone. They are given
  // as day, month and year and must appear as numbers: "01.02.2024" becomes 20240201.
  context_->Clear();
  context_->SetValue("НачальнаяДата", "01.02.2024");
  context_->SetValue("КонечнаяДата", "29.02.2024");
  const std::string range = Filter(Ask(controller));
  EXPECT_NE(range.find("20240201"), std::string::npos) << range;
  EXPECT_NE(range.find("20240229"), std::string::npos) << range;
}

TEST_F(LayerConditionControllersTest, StateCodesSkipNonIntegers) {
  TStatesGetTaskCondition controller;
  EXPECT_FALSE(Ask(controller));
  // With no usable code left the answer is no condition at all, and not an IN over an empty list,
  // which would select nothing.
  context_->SetValue("КодыСостояний", "x,y");
  EXPECT_FALSE(Ask(controller));
  // The unreadable item is dropped without an error, and the codes 3 and 5 around it stay.
  context_->SetValue("КодыСостояний", "3,x,5");
  const std::string text = Filter(Ask(controller));
  EXPECT_NE(text.find("3"), std::string::npos) << text;
  EXPECT_NE(text.find("5"), std::string::npos) << text;
  EXPECT_EQ(text.find("x"), std::string::npos) << text;
}

TEST_F(LayerConditionControllersTest, LogicalDeletionAndCallerConditions) {
  TDummyDeleteConditionController dummy;
  EXPECT_FALSE(Ask(dummy));
  // The restriction depends on this setting of the layer: the same controller gave nothing just
  // before. It also explains the refusal below, since without a sender there is no layer to ask.
  layer_->SetLogicalDelete(1);
  const std::string text = Filter(Ask(dummy));
  EXPECT_NE(text.find("IsDeleted"), std::string::npos) << text;
  EXPECT_THAT(
      [&] { Ask(dummy, 1, false); },
      testing::ThrowsMessage<std::exception>(
          "TDummyDeleteConditionController.GetCondition: не задан вызывающий объект (Sender)"));

  TUserConditionController user;
  EXPECT_FALSE(Ask(user));
  // The condition may be given as text, which is parsed, or as a ready condition object, tried
  // next.
  context_->SetValue("Condition", "Kind = 4");
  EXPECT_NE(Filter(Ask(user)).find("4"), std::string::npos);
  Ref<IDocCondition> given = Ulayerhelpers::ConditionConstructor()->ParseCondition("Kind = 5");
  context_->SetValue("Condition", Ref<IInterface>(given));
  Ref<IDocCondition> copy = Ask(user);
  ASSERT_TRUE(copy);
  // The answer must be another object with the same content, so changing it, for example by
  // joining more conditions to it, leaves the caller's condition as it was.
  EXPECT_NE(copy.get(), given.get());
  EXPECT_TRUE(Uconditions::SameCondition(copy, given));
  // An interface of the wrong kind and a value of the wrong type are told apart: this object is no
  // condition, and the number 12 below is neither text nor an object.
  context_->SetValue("Condition", Ref<IInterface>(CoVariables::Create()));
  EXPECT_THAT([&] { Ask(user); },
              testing::ThrowsMessage<std::exception>(
                  "TBaseConditionController.GetCondition: pnCondition <> IDocCondition"));
  context_->SetValue("Condition", 12);
  EXPECT_THAT([&] { Ask(user); },
              testing::ThrowsMessage<std::exception>(
                  "TBaseConditionController.GetCondition: pnCondition - неизвестный тип"));
}

TEST_F(LayerConditionControllersTest, ConstantRestrictionsOfTheLayerAndTheirSyntaxErrors) {
  Ref<ILayerDescription> other =
      MakeTestDescription("Тест.Условия.Другой", {{"ID", 1, 0, "", ""}, {"Kind", 1, 2, "", ""}});
  // These rows take the place of the system layer that holds the constant restrictions: the alias
  // of the restricted layer, the kind of filter and its text.
  Ref<TStaticSet> rows = MakeRef<TStaticSet>();
  rows->CreateField("АлиасСлоя", ftString, 200);
  rows->CreateField("ТипФильтра", ftInteger);
  rows->CreateField("Фильтр", ftString, 200);
  rows->Open();
  auto add = [&](const std::string& alias, int kind, const std::string& filter) {
    // The values are written straight into a raw record buffer through the fields' sectors, so the
    // current record and its events are not involved. EndAppendRaw completes the append.
    TRecordBuffer r = rows->AppendRecordRaw();
    rows->FieldByName("АлиасСлоя")->Sector()->SetBufVariant(r, Variant(alias));
    rows->FieldByName("ТипФильтра")->Sector()->SetBufVariant(r, Variant(kind));
    rows->FieldByName("Фильтр")->Sector()->SetBufVariant(r, Variant(filter));
    rows->EndAppendRaw();
  };
  // The alias in capitals must still match the layer. The five rows differ in one respect at a
  // time: kind 1 answers flag 1, kind 0 answers flag 0, a foreign alias answers neither, and the
  // broken text belongs to the other layer only.
  add(Text::UpperCase(description_->Alias()), 1, "Kind = 2");
  add(description_->Alias(), 1, "Name = 'x'");
  add(description_->Alias(), 0, "Kind = 9");
  add("Тест.Чужой", 1, "Kind = 7");
  add(other->Alias(), 1, "Kind = = (");
  // The opener gives these rows for one alias and a null reference for other aliases. Opener and
  // manager are global, so the former ones are kept and put back at the end.
  const TSystemLayerOpener previous = Uentitymanager::SetSystemLayerOpener(
      Uentitymanager::OpenerOverRows([&](const std::string& alias) {
        return Text::SameText(alias, "Платформа.Слои.ОписаниеПостоянныхОграничений")
                   ? rows
                   : Ref<TStaticSet>();
      }));
  const Ref<IInterface> previousManager = Uprojectutils::SystemEntityManager();
  Uprojectutils::SetSystemEntityManager(
      Ref<IInterface>(static_cast<IObject*>(MakeRef<TSystemLayersEntityManager>().get())));

  TConstantConditionController controller;
  // Both rows of kind 1 must be in the answer, joined into one condition, while 9 is of the other
  // kind and 7 belongs to another layer.
  const std::string text = Filter(Ask(controller, 1));
  EXPECT_NE(text.find("2"), std::string::npos) << text;
  EXPECT_NE(text.find("x"), std::string::npos) << text;
  EXPECT_EQ(text.find("9"), std::string::npos) << text;
  EXPECT_EQ(text.find("7"), std::string::npos) << text;
  EXPECT_NE(Filter(Ask(controller, 0)).find("9"), std::string::npos);
  EXPECT_THAT(
      [&] { Ask(controller, 1, false); },
      testing::ThrowsMessage<std::exception>(
          "TConstantConditionController.GetCondition: не задан вызывающий объект (Sender)"));
  // The same controller now meets the layer with the broken text. Until here that row caused no
  // error, so a syntax error affects only the layer that owns the restriction.
  layer_ = TLayer::Create(other, 0, 1);
  EXPECT_THAT(
      [&] { Ask(controller, 1); },
      testing::ThrowsMessage<std::exception>("Ошибка в строке постоянного ограничения для слоя " +
                                             other->Alias() + ": неверный синтаксис: Kind = = ("));

  // A failed EXPECT does not leave the test, so this is still reached and later tests get the
  // former manager and opener back.
  Uprojectutils::SetSystemEntityManager(previousManager);
  Uentitymanager::SetSystemLayerOpener(previous);
}

TEST_F(LayerConditionControllersTest, BudgetFiltersAndSingleBudgetLayers) {
  Uglobalvars::SystemProperties()->Set("Платформа.ТекущийБюджетВнешнийИД", "42");
  struct Case {
    Variant Budget;
    std::string Expected;
  };
  // The filter when no other budget is asked for: rows without a budget, rows of budget 0 and rows
  // of the current one, 42. Null, 0 and 42 itself all lead here, while 5 takes its own rows and
  // those of budget 0, and -1 means no filter.
  const std::string shared = "(BudgetRef is NULL) or (BudgetRef in (0,42))";
  for (const Case& c :
       {Case{Variant(-1), ""}, Case{Variant::Null(), shared}, Case{Variant(0), shared},
        Case{Variant(42), shared}, Case{Variant(5), "(BudgetRef=5) or (BudgetRef=0)"}}) {
    SCOPED_TRACE(VarToStr(c.Budget));
    EXPECT_EQ(Ulayerhelpers::BuildBudgetFilter(c.Budget), c.Expected);
  }
  // With the property reset, -1 takes the place of 42 in the list, so the text remains a valid
  // condition.
  Uglobalvars::SystemProperties()->Set("Платформа.ТекущийБюджетВнешнийИД", "");
  EXPECT_EQ(Ulayerhelpers::BuildBudgetFilter(Variant(0)),
            "(BudgetRef is NULL) or (BudgetRef in (0,-1))");

  // A layer that is not multi-budget has no budget and no budget restriction.
  context_->SetValue("$BudgetRef", 5);
  // The context names budget 5, but the layer's own setting decides, so the answer is -1. The
  // restriction and the initialisation below then have nothing to do, and the latter must not fail
  // for lack of the field.
  EXPECT_EQ(Ulayerhelpers::GetLayerBudget(Ref<ILayer>(layer_.get())), -1);
  TBudgetConditionController controller;
  EXPECT_FALSE(Ask(controller));
  TBudgetInitController init;
  EXPECT_NO_THROW(init.Perform(
      TParamValues::Create({{"Слой", Ref<IInterface>(static_cast<ILayer*>(layer_.get()))}})));
}

TEST_F(LayerConditionControllersTest, BudgetInitWritesTheLayersBudgetIntoTheNewRecord) {
  // A multi-budget layer (its metadata row says so, its fields name BudgetRef) with one new
  // record.
  Ref<ILayerDescription> plain = MakeTestDescription(
      "Тест.Условия.Бюджеты",
      {{"ID", 1, 0, "", ""}, {"BudgetRef", 1, 0, "", ""}, {"Name", 3, 2, "", ""}});
  TSqlParams p;
  p.SetParam("id", plain->ID());
  // The mark is written to the database before the description below is opened, because Open reads
  // it from there. The description made above serves only to create the rows and supply the ID.
  SharedTestDatabase().Connect()->ExecQuery("update Layers set IsMultiBudget = 1 where ID = @id",
                                            p);
  auto description = MakeRef<TLayerDescription>();
  description->SetQueryManager(SharedTestDatabase().Connect());
  description->Open(plain->ID());
  ASSERT_TRUE(description->IsMultiBudget());
  Ref<TLayer> layer = TLayer::Create(Ref<ILayerDescription>(description), 0, 1);
  layer->OpenEmpty();
  TStaticSet& data = *layer->GetData();
  // The record only holds the budget here: its other defaults (an ID from the host's
  // generators, which this test has no host for) are not made.
  data.DisableEvents({evRecordHooks});
  data.Append();
  data.EnableEvents({evRecordHooks});
  const Ref<IParamValues> params =
      TParamValues::Create({{"Слой", Ref<IInterface>(static_cast<ILayer*>(layer.get()))}});
  struct Case {
    const char* Name;
    Variant Context;      // "$BudgetRef" of the layer's context (Empty: not set)
    const char* Current;  // "Платформа.ТекущийБюджет"
    const char* Error;    // the message, or nullptr
    Variant Written;      // BudgetRef afterwards
  };
  // The layer's context comes first and the current budget is used when the context is unset or
  // blank. Zero counts as set, so it does not fall back to the current budget, and the field stays
  // null.
  const Case cases[] = {
      {"the context's budget", Variant(5), "", nullptr, Variant(5)},
      {"the current budget", Variant(), "17", nullptr, Variant(17)},
      {"a blank context takes the current budget", Variant(" "), "18", nullptr, Variant(18)},
      {"no budget chosen", Variant(), "2147483647", "Не выбран текущий бюджет!", Variant::Null()},
      {"the shared budget writes nothing", Variant(0), "", nullptr, Variant::Null()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // One record serves all the cases, so the budget written by the case before must go. Otherwise
    // the refusal after 18 would leave 18 in the field and look like a write.
    data.FieldByName("BudgetRef")->Clear();
    Ref<IVariables> context = layer->GetContextParams();
    ASSERT_TRUE(context);
    // Deleted and not merely blanked, because an unset parameter and a blank one are separate
    // cases in the table.
    context->Delete("$BudgetRef");
    if (!c.Context.IsEmpty()) context->SetValue("$BudgetRef", c.Context);
    Uglobalvars::SystemProperties()->Set("Платформа.ТекущийБюджет", c.Current);
    TBudgetInitController init;
    if (c.Error)
      EXPECT_THAT([&] { init.Perform(params); }, testing::ThrowsMessage<std::exception>(c.Error));
    else
      EXPECT_NO_THROW(init.Perform(params));
    // Compared as text, so the integer type of the stored value does not matter. The null state is
    // compared separately, since text alone may not tell null from blank.
    EXPECT_EQ(VarToStr(data.FieldByName("BudgetRef")->Value()), VarToStr(c.Written));
    EXPECT_EQ(data.FieldByName("BudgetRef")->IsNull(), c.Written.IsNull());
  }
  // The property is global and would otherwise hand the last case's budget to later tests.
  Uglobalvars::SystemProperties()->Set("Платформа.ТекущийБюджет", "");
  data.Cancel();
}

TEST_F(LayerConditionControllersTest, OpenTodayOnlyForTheQueryAndWhenAsked) {
  TDateOpenConditionController controller;
  EXPECT_FALSE(Ask(controller, 1));
  // A value of 1 asks for the restriction. It is still refused with flag 0, because it belongs to
  // the server's query only, and at the end a value of 2 does not count as asking.
  context_->SetValue("$Layer.ВыбратьНезакрытые", 1);
  EXPECT_FALSE(Ask(controller, 0));
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Local date as a yyyymmdd number. tm_year counts from 1900 and tm_mon from 0, so 5 March 2026
  // gives (126 + 1900) * 10000 + (2 + 1) * 100 + 5 = 20260305.
  const std::string today =
      std::to_string((local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday);
  const std::string text = Filter(Ask(controller, 1));
  EXPECT_NE(text.find("DateOpen"), std::string::npos) << text;
  EXPECT_NE(text.find("DateClose"), std::string::npos) << text;
  EXPECT_NE(text.find(today), std::string::npos) << text;
  context_->SetValue("$Layer.ВыбратьНезакрытые", 2);
  EXPECT_FALSE(Ask(controller, 1));
}

TEST_F(LayerConditionControllersTest, NestedReferenceWithoutLayerHasNoSender) {
  // Org refers to another layer by alias, and no layer has this one. The nested context below
  // holds the restrictions meant for the referenced layer's fields.
  Ref<ILayerDescription> withReference = MakeTestDescription(
      "Тест.Условия.Ссылка", {{"ID", 1, 0, "", ""}, {"Org", 13, 2, "", "Нет.Такого.Слоя"}});
  layer_ = TLayer::Create(withReference, 0, 1);
  Ref<IVariables> nested = CoVariables::Create();
  nested->SetValue("$Layer.Org.Name", "x");
  context_->SetValue("$Layer.Org", Ref<IInterface>(nested));
  TLayerFieldsConditionController controller;
  EXPECT_FALSE(Ask(controller, 0)) << "nested restrictions join the query only";
  // Ask does pass a sender here. The message concerns the nested conditions, whose sender would be
  // the referenced layer, and that layer cannot be found. With flag 0 the nested context is
  // skipped, so the missing layer goes unnoticed.
  EXPECT_THAT(
      [&] { Ask(controller, 1); },
      testing::ThrowsMessage<std::exception>(
          "TLayerFieldsConditionController.GetCondition: не задан вызывающий объект (Sender)"));
}

TEST_F(LayerConditionControllersTest, ClassifierCodeSelectsItsSubtreeOrAPattern) {
  Ref<TQueryManager> connection = SharedTestDatabase().Connect();
  // The field is built by hand to give it a mask, which the controller needs to tell a complete
  // classifier code from a pattern.
  TMetadataBuilder builder(*connection);
  const int id = builder.AddLayer("Тест.Условия.Классификатор", "Классификатор");
  TFieldSpec key;
  key.FieldName = "ID";
  key.DBName = "ID";
  key.FieldType = 1;
  key.FieldRole = 0;
  builder.AddField(id, key);
  TFieldSpec cls;
  cls.FieldName = "Cls";
  cls.DBName = "INTFIELD00";
  cls.FieldType = 6;
  cls.FieldRole = 2;
  cls.Mask = "999.99.999.9";
  builder.AddField(id, cls);
  auto description = MakeRef<TLayerDescription>();
  description->SetQueryManager(connection);
  // Opened after both fields are added, because the description loads them from the database at
  // this point.
  description->Open(id);
  layer_ = TLayer::Create(Ref<ILayerDescription>(description), 0, 1);

  TLayerFieldsConditionController controller;
  context_->SetValue("$Layer.Cls", "001.00.000.0");
  Ref<IDocCondition> range = Ask(controller, 1);
  ASSERT_TRUE(range);
  // Operation code 8 is a range whose bounds are operands 2 and 3. The code without its dots is
  // 001000000, or 1000000. The zero groups after 001 stand for the whole subtree, so the upper
  // bound fills them with nines: 001999999, or 1999999.
  EXPECT_EQ(range->Get_OperationCode(), 8);
  EXPECT_EQ(range->Get_Operand(2)->Get_Value().AsInt64(), 1000000);
  EXPECT_EQ(range->Get_Operand(3)->Get_Value().AsInt64(), 1999999);
  context_->SetValue("$Layer.Cls", "001.__");
  Ref<IDocCondition> pattern = Ask(controller, 1);
  ASSERT_TRUE(pattern);
  // Placeholders make the value a pattern instead of a code, so the operation is a like, code 7,
  // and the text is passed on unchanged with its dot.
  EXPECT_EQ(pattern->Get_OperationCode(), 7);
  EXPECT_EQ(pattern->Get_Operand(2)->Get_Value().AsString(), "001.__");
}

}  // namespace
