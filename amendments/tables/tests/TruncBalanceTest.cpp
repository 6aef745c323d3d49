// The balancing table's model over the demo metadata and the system started as quillon starts it:
// the basis cursor and the manager made through their named factories, as stored interfaces make
// them, walking the demo's chains and one written for the test; the unit's shared routines.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "amendments/ModificationModel.h"
#include "amendments/tables/TruncBalanceModel.h"
#include "amendments/tables/TruncBalanceRegistration.h"
#include "amendments/tables/TruncTable.h"
#include "controllers/ObjectCache.h"
#include "host/tests/StartedDemoHost.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/AbstractObjectsBind.h"
#include "platform/events/Controller.h"
#include "platform/host/CoolTree.h"
#include "platform/host/Variables.h"

using namespace Utruncbalancetable;

namespace balance {

// These aliases double as expected values: the tests read type 0 as expenses then measures, type 1
// as incomes alone, and the test's own type 9 as all three layers.
constexpr const char* kExpenses = "Демо.Поправки.Расходы";
constexpr const char* kMeasures = "Демо.Поправки.РасходыПоМероприятиям";
constexpr const char* kIncomes = "Демо.Поправки.Доходы";
//! The basis type of the chain of three the test writes.
constexpr int kTestType = 9;

// A null layer becomes the text "(нет)", so a test can compare "no basis" with the same string
// check it uses for a real alias.
std::string AliasOf(const Ref<ILayer>& layer) {
  return layer ? layer->GetDescription()->Alias() : std::string("(нет)");
}
// A value that holds no interface gives the same "(нет)" mark as a null layer, so property reads
// and direct getter calls can be compared alike.
std::string AliasOf(const Variant& value) {
  return value.IsInterface() ? AliasOf(Supports<ILayer>(value.AsInterface())) : "(нет)";
}

Ref<IObjectPropsAccessor> Props(const Ref<IInterface>& object) {
  return Supports<IObjectPropsAccessor>(object);
}

Ref<IBasisesCursor> MakeCursor(int type) {
  Ref<IBasisesCursor> cursor;
  // EXPECT_TRUE does not stop the test, so after a failed creation the caller may get a null
  // cursor; a test that dereferences the result can guard with ASSERT_TRUE first.
  EXPECT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<IBasisesCursor>(
      kCursorFactoryName, cursor, TParamValues::Create({{"ТипБазиса", Variant(type)}})));
  return cursor;
}

Ref<ITruncBalanceManItf> MakeManager() {
  Ref<ITruncBalanceManItf> manager;
  EXPECT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<ITruncBalanceManItf>(
      kManagerFactoryName, manager));
  return manager;
}

//! The request `id` of the register, positioned on it.
Ref<ILayer> Request(int id) {
  // The identifier goes in twice: as the variable "$Layer.ИД" before the layer is opened, and then
  // to Locate, because the manager is handed a layer already standing on the request's row.
  Ref<IVariables> vars = CoVariables::Create();
  vars->SetValue("$Layer.ИД", Variant(id));
  Ref<ILayer> requests = Umodificationmodel::OpenRequests(vars);
  EXPECT_TRUE(requests->GetData()->Locate("ИД", Variant(id)));
  return requests;
}

Ref<ILayer> Bindings() {
  // A new layer object is created and opened on each call, so a test that has saved bindings must
  // call this again to read them back instead of reusing its earlier layer.
  Ref<ILayer> bindings =
      GetLayersManager()->CreateLayer(Variant(std::string(Utrunctable::kBindingsAlias)));
  bindings->Open(nullptr, false);
  return bindings;
}

//! A manager as an interface sets it up: the request, the bindings, then the basis type.
Ref<ITruncBalanceManItf> Manager(int request, int type) {
  // The basis type goes last because writing it is what builds the chain: a type with no bases
  // fails on that very write. By then the request and the bindings have to be in place for the
  // operations of the first basis.
  Ref<ITruncBalanceManItf> manager = MakeManager();
  Ref<IObjectPropsAccessor> props = Props(manager);
  props->SetValue("Поправка", Variant(Ref<IInterface>(Request(request))));
  props->SetValue("ОперацииПоСлоям", Variant(Ref<IInterface>(Bindings())));
  props->SetValue("ТипБазиса", Variant(type));
  return manager;
}

//! The operation numbers ("ИД") the operations list shows, in its order.
std::vector<int> Shown(const Ref<ILayer>& operations) {
  // The numbers are sorted ascending before they are returned, so a comparison checks which
  // operations pass the list's filter and not the order of their rows. The walk leaves the list at
  // its end.
  std::vector<int> ids;
  TStaticSet& data = *operations->GetData();
  for (data.First(); !data.Eof(); data.Next()) ids.push_back(data.FieldByName("ИД")->AsInteger());
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The chain of type 9 is written once for the whole suite and saved, so the tests share it.
// Changing its rows, levels or mapping texts changes the expected values in the cursor tests and
// in the test of the mappings kept from init.
class TruncBalanceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StartedDemoHost();
    // A chain of three of its own type, each row with mappings of its own.
    Ref<ILayer> layer = GetLayersManager()->CreateLayer(Variant(std::string(kCursorLayerAlias)));
    // The layer is opened without rows, so the three appended below are the whole of what this
    // Save has to write.
    layer->OpenEmpty();
    TStaticSet& rows = *layer->GetData();
    int level = 0;
    for (const char* alias : {kExpenses, kMeasures, kIncomes}) {
      rows.Append();
      rows.FieldByName("ТипБазиса")->SetAsInteger(kTestType);
      // Expenses get level 2, measures 1 and incomes 0, so the chain reads incomes, measures,
      // expenses, the reverse of the writing order. A cursor that ignored the level and took rows
      // as stored would fail the walk test.
      rows.FieldByName("Уровень")->SetAsInteger(2 - level);  // written lowest level last
      rows.FieldByName("СлойАлиас")->SetAsString(alias);
      // The digit in the mappings follows the writing order, not the level: expenses carry К0, С0
      // and Скрыт0, measures the 1s, incomes the 2s. A mapping text therefore tells which row it
      // was read from.
      rows.FieldByName("МаппингКлючей")->SetAsString("К" + std::to_string(level) + "=К");
      rows.FieldByName("МаппингСумм")->SetAsString("С" + std::to_string(level) + "=С");
      rows.FieldByName("СкрытыеКлючи")->SetAsString("Скрыт" + std::to_string(level));
      rows.Post();
      ++level;
    }
    // The tests make their cursors from a type number alone, so the rows have to be saved here for
    // a cursor to find them.
    layer->Save(false);
  }
  void SetUp() override { StartedDemoHost(); }
};

// ---- The cursor ---------------------------------------------------------------------------------

TEST_F(TruncBalanceTest, TheCursorWalksItsChainInLevelOrderAndAnswersAtItsEnds) {
  struct TCase {
    int Type;
    std::vector<std::string> Chain;  // in level order
  };
  // The chains have two, one and three bases. With a single basis the cursor stands at both ends
  // at once, so neither neighbour may exist and reading them must leave it in place.
  for (const TCase& c : {TCase{0, {kExpenses, kMeasures}}, TCase{1, {kIncomes}},
                         TCase{kTestType, {kIncomes, kMeasures, kExpenses}}}) {
    SCOPED_TRACE(c.Type);
    Ref<IBasisesCursor> cursor = MakeCursor(c.Type);
    ASSERT_TRUE(cursor);
    Ref<IObjectPropsAccessor> props = Props(cursor);
    // At the first basis a read of "ПредыдущийБазис" gives nothing and must not move the cursor,
    // which the check of the current basis two lines down confirms.
    EXPECT_FALSE(props->GetValue("ЕстьПредыдущий").AsBoolean());
    EXPECT_EQ(AliasOf(props->GetValue("ПредыдущийБазис")), "(нет)");
    EXPECT_EQ(AliasOf(cursor->GetCurrent()), c.Chain[0]);
    // Reading "СледующийБазис" steps on each time it is read.
    for (size_t i = 1; i < c.Chain.size(); ++i) {
      // "ЕстьСледующий" has to be asked before "СледующийБазис": the second read moves the cursor,
      // and asking afterwards would tell about the basis after the one just reached.
      EXPECT_TRUE(props->GetValue("ЕстьСледующий").AsBoolean());
      EXPECT_EQ(AliasOf(props->GetValue("СледующийБазис")), c.Chain[i]);
      EXPECT_EQ(AliasOf(props->GetValue("ТекущийБазис")), c.Chain[i]);
    }
    // At the last basis: nothing further, and reading does not move.
    EXPECT_FALSE(props->GetValue("ЕстьСледующий").AsBoolean());
    EXPECT_EQ(AliasOf(props->GetValue("СледующийБазис")), "(нет)");
    EXPECT_EQ(AliasOf(cursor->GetCurrent()), c.Chain.back());
    EXPECT_EQ(props->GetValue("ЕстьПредыдущий").AsBoolean(), c.Chain.size() > 1);
    if (c.Chain.size() > 1) {
      // Reading "ПредыдущийБазис" moves the cursor back as well. For type 9 it goes from expenses,
      // the last, to measures, and GetCurrent then answers measures too.
      EXPECT_EQ(AliasOf(props->GetValue("ПредыдущийБазис")), c.Chain[c.Chain.size() - 2]);
      EXPECT_EQ(AliasOf(cursor->GetCurrent()), c.Chain[c.Chain.size() - 2]);
    }
  }
}

TEST_F(TruncBalanceTest, ListingTheCursorsPropertiesLeavesItWhereItWas) {
  Ref<IBasisesCursor> cursor = MakeCursor(kTestType);
  Ref<IObjectPropsAccessor> props = Props(cursor);
  // The reads are made for their side effect: from incomes the first steps to measures and the
  // second to expenses.
  props->GetValue("СледующийБазис");
  props->GetValue("СледующийБазис");
  ASSERT_EQ(AliasOf(cursor->GetCurrent()), kExpenses);  // the last of three
  // A second pass catches a listing that moves the cursor: had the first one stepped back while
  // reading the previous basis, the second would start from measures and show К1 instead of К0.
  for (int pass = 0; pass < 2; ++pass) {
    // The listing carries values along with names, including those of the properties that step
    // when read through GetValue. It has to look at the neighbours without stepping, or merely
    // displaying the properties would change the current basis.
    Ref<IList> listed = props->GetPropNames();
    std::map<std::string, std::string> values;
    for (int i = 0; i < listed->Size(); ++i) {
      Ref<IParamValues> record = Supports<IParamValues>(listed->Get(i));
      const Variant value = record->Get_Value("Object");
      // Bases are reduced to their aliases and other values to text, so one map of strings can
      // hold them all; a missing neighbour shows as "(нет)" only if it is listed as an empty
      // interface.
      values[record->Get_AsString("Name")] =
          value.IsInterface() ? AliasOf(value) : VarToStrDef(value, "");
    }
    EXPECT_EQ(values["ТекущийБазис"], kExpenses);
    EXPECT_EQ(values["СледующийБазис"], "(нет)");
    EXPECT_EQ(values["ПредыдущийБазис"], kMeasures);
    EXPECT_EQ(values["МаппингКлючей"], "К0=К");
    EXPECT_EQ(values["СкрытыеКлючи"], "Скрыт0");
    EXPECT_EQ(AliasOf(cursor->GetCurrent()), kExpenses);
  }
}

TEST_F(TruncBalanceTest, TheCursorsMappingsAreThoseOfTheCurrentRowAndEmptyWithoutOne) {
  Ref<IBasisesCursor> cursor = MakeCursor(kTestType);
  Ref<IObjectPropsAccessor> props = Props(cursor);
  // The chain of type 9 starts at incomes, the row written third, hence the digit 2; one step on,
  // measures give the digit 1.
  EXPECT_EQ(VarToStr(props->GetValue("МаппингСумм")), "С2=С");
  props->GetValue("СледующийБазис");
  EXPECT_EQ(VarToStr(props->GetValue("МаппингКлючей")), "К1=К");
  EXPECT_EQ(VarToStr(props->GetValue("СкрытыеКлючи")), "Скрыт1");
  // A basis no description row names.
  Ref<ILayer> stray = GetLayersManager()->CreateLayer(Variant(std::string(kIncomes)));
  // Built directly, bypassing the factory, because the description and the basis list must
  // disagree: the single description is for expenses while the single basis is the incomes layer.
  Ref<TBasisesCursorMan> bare = MakeRef<TBasisesCursorMan>(
      nullptr, std::vector<TBasisDescription>{{kExpenses, "a=b", "c=d", "e"}},
      std::vector<Ref<ILayer>>{stray});
  for (const char* name : {"МаппингКлючей", "МаппингСумм", "СкрытыеКлючи"}) {
    const Variant value = bare->GetValue(name);
    // The type is checked as well as the text, since a null value could also turn into an empty
    // string; without a matching description the property still has to be a string.
    EXPECT_TRUE(value.IsString()) << name;
    EXPECT_EQ(VarToStr(value), "") << name;
  }
}

TEST_F(TruncBalanceTest, EitherFactoryRefusesPlainCreationByName) {
  for (const char* name : {kCursorFactoryName, kManagerFactoryName}) {
    SCOPED_TRACE(name);
    // These names work through CreateObjectGetItf, as MakeCursor and MakeManager use them; asking
    // the factory for a plain object by the same name must raise instead of returning something
    // half made.
    EXPECT_THROW(Uglobalvars::ObjectFactory()->CreateObject(name), ECreateObjectNotSupported);
  }
  // A manager made empty: no request, no cursor, no basis; its options false.
  Ref<ITruncBalanceManItf> manager = MakeManager();
  ASSERT_TRUE(manager);
  EXPECT_FALSE(manager->GetCorrection());
  EXPECT_FALSE(manager->GetCurrentBasis());
  EXPECT_EQ(Props(manager)->GetValue("ТипБазиса").AsInteger(), 0);
  EXPECT_FALSE(Props(manager)->GetValue("ВыводитьПоправкиДоИПосле").AsBoolean());
  // Both managers are alive while the pointers are compared, so different addresses prove that the
  // factory makes a new manager per call and does not hand out a shared one.
  EXPECT_NE(MakeManager().get(), manager.get());
}

// ---- The manager --------------------------------------------------------------------------------

TEST_F(TruncBalanceTest, TheManagerWalksTheChainWithTheOperationsOfEachBasis) {
  Ref<ITruncBalanceManItf> manager = Manager(1, 0);
  Ref<IObjectPropsAccessor> props = Props(manager);
  // A manager made empty has this option false, so the true value here comes from the write of the
  // basis type in Manager().
  EXPECT_TRUE(props->GetValue("ВыводитьПоправкиДоИПосле").AsBoolean());
  EXPECT_EQ(AliasOf(props->GetValue("ТекущийБазис")), kExpenses);
  EXPECT_EQ(VarToStr(props->GetValue("МаппингКлючи")), "КБК=КБК");
  EXPECT_EQ(VarToStr(props->GetValue("МаппингПараметры")),
            "Сумма=Сумма,Сумма1=Сумма1,Сумма2=Сумма2");
  // Request 1: operations 1 and 6 on the expenses, 7 on the measures.
  EXPECT_EQ(Shown(manager->GetOpersList()), (std::vector<int>{1, 6}));
  // The read moves the manager and refilters the operations in one go: the list shows 1 and 6
  // before it and 7 after it. Stepping back further down has to bring 1 and 6 back.
  EXPECT_EQ(AliasOf(props->GetValue("СледующийБазис")), kMeasures);
  EXPECT_EQ(Shown(manager->GetOpersList()), (std::vector<int>{7}));
  // The basis keys are preferred for the key mapping; the hidden keys are the row's.
  EXPECT_EQ(manager->GetKeysMapping(), "КБК=КБК");
  EXPECT_EQ(manager->GetHiddenKeys(), "Мероприятие");
  // At the last basis: nil, and the basis stays.
  EXPECT_EQ(AliasOf(props->GetValue("СледующийБазис")), "(нет)");
  EXPECT_EQ(AliasOf(manager->GetCurrentBasis()), kMeasures);
  EXPECT_EQ(AliasOf(props->GetValue("ПредыдущийБазис")), kExpenses);
  EXPECT_EQ(Shown(manager->GetOpersList()), (std::vector<int>{1, 6}));
  EXPECT_EQ(AliasOf(props->GetValue("ПредыдущийБазис")), "(нет)");
  EXPECT_EQ(AliasOf(manager->GetCurrentBasis()), kExpenses);
  // Finalized, the operations are no longer filtered.
  Ref<ILayer> operations = manager->GetOpersList();
  Supports<IObject>(manager)->Finalize();
  EXPECT_FALSE(operations->GetData()->Filtered());
  EXPECT_EQ(Shown(operations), (std::vector<int>{1, 6, 7}));
}

TEST_F(TruncBalanceTest, TheBasisMappingsStayThoseOfInitWhileWalking) {
  Ref<ITruncBalanceManItf> manager = Manager(1, kTestType);
  // Init stands on incomes, the first basis of type 9, so the basis mappings are those with the
  // digit 2.
  EXPECT_EQ(manager->GetBasisKeysMapping(), "К2=К");
  EXPECT_EQ(manager->GetBasisSumsMapping(), "С2=С");
  // The chain's made-up basis mappings name no fields: loading a basis with a lower one fails
  // on them, and the walk goes on.
  for (int move = 0; move < 2; ++move) try {
      Props(manager)->GetValue("СледующийБазис");
    } catch (const EBaseException& e) {
      EXPECT_NE(std::string(e.what()).find("поле \"К2\" не найдено"), std::string::npos)
          << e.what();
    }
  // Both steps count although loading may have raised: the move from incomes through measures to
  // expenses is not undone by the error.
  EXPECT_EQ(AliasOf(manager->GetCurrentBasis()), kExpenses);
  EXPECT_EQ(manager->GetBasisKeysMapping(), "К2=К");
  EXPECT_EQ(manager->GetBasisSumsMapping(), "С2=С");
  // Unlike the basis mappings, the hidden keys follow the current row: expenses were written with
  // Скрыт0, while the mappings above still carry the digit 2 of incomes.
  EXPECT_EQ(manager->GetHiddenKeys(), "Скрыт0");
}

TEST_F(TruncBalanceTest, WritingTheBasisTypeAndTheOptions) {
  Ref<ITruncBalanceManItf> manager = Manager(1, 0);
  Ref<IObjectPropsAccessor> props = Props(manager);
  // The options accept text holding a whole number, blanks around it included: "0" reads back as
  // false and " 1 " as true.
  props->SetValue("ВыводитьПоправкиДоИПосле", Variant("0"));
  props->SetValue("ОграничитьПоЛС", Variant(" 1 "));
  EXPECT_FALSE(props->GetValue("ВыводитьПоправкиДоИПосле").AsBoolean());
  EXPECT_TRUE(manager->GetUseFacialAccClsCondition());
  // Writing the type sets the option back.
  props->SetValue("ТипБазиса", Variant("1"));
  EXPECT_TRUE(props->GetValue("ВыводитьПоправкиДоИПосле").AsBoolean());
  EXPECT_EQ(AliasOf(manager->GetCurrentBasis()), kIncomes);
  // A value that is not a whole number keeps the old one and raises the conversion error.
  struct TCase {
    const char* Name;
    const char* Text;
  };
  for (const TCase& c : {TCase{"ОграничитьПоЛС", "да"}, TCase{"ОбъединитьЗаявкиДоИПосле", "1.5"},
                         TCase{"ТипБазиса", "нуль"}}) {
    SCOPED_TRACE(c.Name);
    // The old value is read just before the failing write, so the comparison covers whatever the
    // property held at that moment: a bad text must be rejected before anything is assigned.
    const Variant before = props->GetValue(c.Name);
    EXPECT_THROW(props->SetValue(c.Name, Variant(c.Text)), EVariantConversion);
    EXPECT_EQ(VarToStr(props->GetValue(c.Name)), VarToStr(before));
  }
  // The rejected type "нуль" must not have rebuilt or cleared the chain either, so the manager
  // still stands on the basis of type 1.
  EXPECT_EQ(AliasOf(manager->GetCurrentBasis()), kIncomes);
}

TEST_F(TruncBalanceTest, InitRefusesTheTypeMinusOneAndAnEmptyChain) {
  // The manager gets neither a request nor bindings, so both refusals must come from the check of
  // the type and its chain, before those are needed.
  Ref<ITruncBalanceManItf> manager = MakeManager();
  try {
    Props(manager)->SetValue("ТипБазиса", Variant(-1));
    FAIL() << "no exception";
  } catch (const EIllegalArgumentException& e) {
    EXPECT_STREQ(e.what(), "не зажан тип базиса в слое описаний курсора");
  }
  try {
    // Type 5 is an acceptable number with no description rows, so it fails differently from -1:
    // with a general error whose text carries the type.
    Props(manager)->SetValue("ТипБазиса", Variant(5));
    FAIL() << "no exception";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "нет базисов для типа базиса 5");
  }
  EXPECT_FALSE(manager->GetCurrentBasis());
}

TEST_F(TruncBalanceTest, AnOpenLowerBasisIsBoundWithTheUpperOneWhenTheManagerMovesToIt) {
  Ref<ITruncBalanceManItf> manager = Manager(1, 0);
  // The cursor and the bind are reached through the concrete class, so the test casts the
  // interface down to it.
  auto* man = dynamic_cast<TTruncBalanceMan*>(manager.get());
  ASSERT_TRUE(man);
  // Loading the upper basis loads the lower one; moving to it binds it with the upper one.
  Ref<ILayer> lower = man->Cursor()->GetNext(false);
  Ref<ILayer> upper = manager->GetCurrentBasis();
  Props(manager)->GetValue("ТекущийБазис");
  Props(manager)->GetValue("СледующийБазис");
  EXPECT_TRUE(lower->GetData()->Active());
  Ref<IObjectsBind> bind = man->BasesBind();
  ASSERT_TRUE(bind);
  EXPECT_TRUE(bind->IsConnected());
  // Both sides are brought to IObject before the pointers are compared, because different
  // interfaces of one object may have different addresses.
  EXPECT_EQ(bind->Get_Obj("Базис").get(), Supports<IObject>(lower).get());
  EXPECT_EQ(bind->Get_Obj("ВерхнийБазис").get(), Supports<IObject>(upper).get());
  EXPECT_EQ(VarToStr(Supports<IParamValues>(bind->Get_Obj("МаппингКлючи"))->Get_Value("Value")),
            "КБК=КБК");
  // The test's own reference keeps the bind alive past Finalize, so it can see that the manager
  // disconnected it and did not merely drop it.
  Supports<IObject>(manager)->Finalize();
  EXPECT_FALSE(bind->IsConnected());
}

TEST_F(TruncBalanceTest, TheManagersEventsAndCache) {
  Ref<ITruncBalanceManItf> manager = MakeManager();
  Ref<IConnectionPoints> points = Supports<IConnectionPoints>(manager);
  std::vector<std::string> events;
  Ref<IList> listed = points->EnumConnectionPoints();
  for (int i = 0; i < listed->Size(); ++i)
    events.push_back(Supports<IParamValues>(listed->Get(i))->Get_AsString("Name"));
  // The comparison covers the order too, so adding an event or swapping the two fails here.
  EXPECT_EQ(events, (std::vector<std::string>{"ПолучитьСледБазис", "ПолучитьПредБазис"}));
  int fired = 0;
  // The handler counts through a reference to the local counter, so it must not be fired after
  // this test has returned. Events can be connected on a manager that has no basis type yet.
  points->ConnectController(
      "ПолучитьСледБазис",
      Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>&) { ++fired; })));
  points->FireEvent("ПолучитьСледБазис", TParamValues::Create({}));
  EXPECT_EQ(fired, 1);
  Ref<IObjectCache> cache = Supports<IObjectCache>(Props(manager)->GetValue("Кэш").AsInterface());
  ASSERT_TRUE(cache);
  // Something is put into the cache before the property is read again; the second read must give
  // the very same object, or entries stored by one user of the manager would be lost to the next.
  cache->Put("Редактируется", Variant(1), false);
  EXPECT_EQ(Supports<IObjectCache>(Props(manager)->GetValue("Кэш").AsInterface()).get(),
            cache.get());
}

// ---- Routines -----------------------------------------------------------------------------------

TEST_F(TruncBalanceTest, BuildUpdSumTemplateGivesOneItemPerAmount) {
  struct TCase {
    const char* Mapping;
    const char* Template;
  };
  // A name mapped to itself or standing alone becomes a sum of itself, while another right side is
  // taken as it is: "Сумма=X,Сумма1" gives "СуммаUpd=X;Сумма1Upd=Sum(Сумма1)". Commas and
  // semicolons both separate the input; the result uses semicolons.
  for (const TCase& c : {
           TCase{"Сумма=Сумма;Сумма1=Сумма1", "СуммаUpd=Sum(Сумма);Сумма1Upd=Sum(Сумма1)"},
           TCase{"Сумма1=Сумма1,Сумма=Сумма,ПСумма1=ПСумма1",
                 "Сумма1Upd=Sum(Сумма1);СуммаUpd=Sum(Сумма);ПСумма1Upd=Sum(ПСумма1)"},
           TCase{"Сумма=X,Сумма1", "СуммаUpd=X;Сумма1Upd=Sum(Сумма1)"},
           TCase{"", ""},
       }) {
    // The old text shows that the result replaces what the variable held, also for an empty
    // mapping, which must leave it empty.
    std::string templ = "прежнее";
    BuildUpdSumTemplate(c.Mapping, templ);
    EXPECT_EQ(templ, c.Template) << c.Mapping;
  }
}

TEST_F(TruncBalanceTest, MergeKeyMappingAndJoinMappingNames) {
  struct TMerge {
    const char* Mapping;
    const char* Overrides;
    const char* Result;
  };
  // The result starts with the names that have no override, then a semicolon, then the whole
  // mapping with the overrides put in. For "a=x,b=y" and "b=z" only "a" is left alone, giving
  // "a;a=x;b=z"; when both names are overridden the first part is empty and the text starts with
  // the semicolon.
  for (const TMerge& c : {TMerge{"a=x,b=y", "b=z", "a;a=x;b=z"}, TMerge{"a=x", "", "a;a=x"},
                          TMerge{"a=x,b=y", "a=1,b=2", ";a=1;b=2"}}) {
    std::string result;
    MergeKeyMapping(c.Mapping, c.Overrides, result);
    EXPECT_EQ(result, c.Result) << c.Mapping << " / " << c.Overrides;
  }
  struct TJoin {
    int Mode;
    const char* Separator;
    const char* Text;
  };
  // Mode 0 joins the bare names, mode 1 sums each name under itself, and mode 2 sums the right
  // side under the name: "a=x" gives "a", "a=Sum(a)" and "a=Sum(x)". The separator concerns the
  // output; the input here is split by commas.
  for (const TJoin& c : {TJoin{0, ";", "a;b"}, TJoin{1, ";", "a=Sum(a);b=Sum(b)"},
                         TJoin{2, ";", "a=Sum(x);b=Sum(y)"}, TJoin{0, ",", "a,b"}}) {
    std::string text;
    JoinMappingNames("a=x,b=y", c.Mode, c.Separator, text);
    EXPECT_EQ(text, c.Text) << c.Mode;
  }
  std::string empty = "прежнее";
  JoinMappingNames("", 2, ";", empty);
  EXPECT_EQ(empty, "");
}

TEST_F(TruncBalanceTest, SetFieldMappingPrefersTheBasisKeysAndNamesWhatIsMissing) {
  Ref<ILayer> bindings = Bindings();
  struct TCase {
    const char* Alias;
    const char* Param;
    int Type;
    const char* Value;  // nil: raises `Error`
    const char* Error;
  };
  // The operation type is part of the lookup: measures are bound for type 2 but not for 4, and
  // that fails with the same text as an unknown layer. Asking for "Другое" on an existing binding
  // is no error and clears the old value.
  for (const TCase& c : {
           TCase{kMeasures, "Маппинг.Ключи", 2, "КБК=КБК", nullptr},
           TCase{kMeasures, "Маппинг.Параметры", 2, "Сумма=Сумма,Сумма1=Сумма1,Сумма2=Сумма2",
                 nullptr},
           TCase{kExpenses, "Маппинг.Ключи", 2, "КБК=КБК", nullptr},
           TCase{kExpenses, "Маппинг.Параметры", 4, "Примечание=Примечание", nullptr},
           TCase{kExpenses, "Другое", 2, "", nullptr},
           TCase{kMeasures, "Маппинг.Ключи", 4, nullptr,
                 "TTruncBalanceMan.SetFieldMapping: не найдено описание операции для слоя"},
           TCase{"Нет.Такого.Слоя", "Маппинг.Ключи", 2, nullptr,
                 "TTruncBalanceMan.SetFieldMapping: не найдено описание операции для слоя"},
       }) {
    SCOPED_TRACE(std::string(c.Alias) + " " + c.Param);
    std::string value = "прежнее";
    if (c.Value) {
      SetFieldMapping(bindings, c.Alias, c.Param, value, c.Type);
      EXPECT_EQ(value, c.Value);
      continue;
    }
    try {
      SetFieldMapping(bindings, c.Alias, c.Param, value, c.Type);
      ADD_FAILURE() << "no exception";
    } catch (const EBaseException& e) {
      EXPECT_STREQ(e.what(), c.Error);
    }
  }
  // Without a bindings layer the routine must raise its own kind of error and not dereference the
  // null reference.
  EXPECT_THROW(
      {
        std::string value;
        SetFieldMapping(nullptr, kExpenses, "Маппинг.Ключи", value, 2);
      },
      EBaseException);
}

TEST_F(TruncBalanceTest, SetFieldMappingNamesAMissingParameter) {
  // A binding of the test's own layer with its keys only.
  Ref<ILayer> bindings = Bindings();
  TStaticSet& rows = *bindings->GetData();
  rows.Append();
  // The number, type and alias together identify the binding, and the parameter row below repeats
  // all three in its "Привязка_" fields. If one of them differed, the parameter would not belong
  // to this binding.
  rows.FieldByName("КодЗаписи")->SetAsInteger(9001);
  rows.FieldByName("ТипОперации")->SetAsInteger(2);
  rows.FieldByName("АлиасСлоя")->SetAsString("Тест.Базис");
  rows.Post();
  bindings->Save(false);
  Ref<ILayer> params = GetLayersManager()->CreateLayer(
      Variant(std::string("Платформа.Поправки.Операции.ПараметрыПоСлоям")));
  params->OpenEmpty();
  TStaticSet& p = *params->GetData();
  p.Append();
  p.FieldByName("Привязка_КодЗаписи")->SetAsInteger(9001);
  p.FieldByName("Привязка_ТипОперации")->SetAsInteger(2);
  p.FieldByName("Привязка_АлиасСлоя")->SetAsString("Тест.Базис");
  p.FieldByName("ИмяПараметра")->SetAsString("Маппинг.Ключи");
  p.FieldByName("ЗначениеПараметра")->SetAsString("К=К");
  p.Post();
  params->Save(false);
  std::string value;
  // The bindings are opened anew to pick up the saved row. The first lookup finds the keys, so the
  // failure of the second is due to the missing parameter and not to a missing binding.
  SetFieldMapping(Bindings(), "Тест.Базис", "Маппинг.Ключи", value, 2);
  EXPECT_EQ(value, "К=К");
  try {
    SetFieldMapping(Bindings(), "Тест.Базис", "Маппинг.Параметры", value, 2);
    FAIL() << "no exception";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(),
                 "В описании операции 2 для слоя \"Тест.Базис\" не задан параметр "
                 "\"Маппинг.Параметры\"");
  }
}

TEST_F(TruncBalanceTest, RestoreGroupNodesOpensTheLevelsAboveTheCurrentRow) {
  using Ucooltree::Get_Data;
  using Ucooltree::Set_Data;
  // Set_Data returns the packed number with one part replaced and leaves its argument as it was,
  // so each call has to be fed the result of the one before.
  auto header = [](int level) {
    int32_t value = Set_Data(0, Ucooltree::npLevel, level);
    value = Set_Data(value, Ucooltree::npFictive, 1);
    value = Set_Data(value, Ucooltree::npGrouped, 1);
    return Set_Data(value, Ucooltree::npState, 1);
  };
  const int32_t leaf = Set_Data(Set_Data(0, Ucooltree::npLevel, 2), Ucooltree::npState, 3);
  TStaticSet set;
  set.CreateField("N", ftInteger);
  set.CreateField(Ucooltree::kGroupDataField, ftInteger);
  set.Open();
  // Two groups; the current row is the second leaf of the second group's inner header.
  const std::vector<int32_t> rows = {header(0), header(1), leaf,      header(0),
                                     header(1), leaf,      header(1), leaf};
  for (size_t i = 0; i < rows.size(); ++i) {
    set.Append();
    set.FieldByName("N")->SetAsInteger(static_cast<int>(i));
    set.FieldByName(Ucooltree::kGroupDataField)->SetAsInteger(rows[i]);
    set.Post();
  }
  // The current row is the routine's input: it decides which headers are opened. It has to be set
  // before the call and must be the same afterwards.
  ASSERT_TRUE(set.Locate("N", Variant(7)));
  RestoreGroupNodes(set);
  EXPECT_EQ(set.FieldByName("N")->AsInteger(), 7);
  std::vector<int> states;
  for (set.First(); !set.Eof(); set.Next())
    states.push_back(
        Get_Data(set.FieldByName(Ucooltree::kGroupDataField)->AsInteger(), Ucooltree::npState));
  // Row 7 has level 2; the nearest header above it at level 1 is row 6 and at level 0 row 3, so
  // these two go from state 1 to 2. Row 4 is also a level 1 header of that group but does not lead
  // to row 7, so it keeps 1, as do the headers of the first group.
  EXPECT_EQ(states, (std::vector<int>{1, 1, 3, 2, 1, 3, 2, 3}));
  // Without grouping rows nothing happens.
  TStaticSet plain;
  plain.CreateField("N", ftInteger);
  plain.Open();
  // This set lacks the grouping field altogether, so the routine has to check for it before
  // reading rows.
  RestoreGroupNodes(plain);
  EXPECT_EQ(plain.RecordCount(), 0);
}

TEST_F(TruncBalanceTest, SmallRoutines) {
  // Null, an unassigned value and an empty string all count as zero, so amounts can be added up
  // without testing for them first.
  EXPECT_EQ(VarToFloatOrZero(Variant::Null()), 0);
  EXPECT_EQ(VarToFloatOrZero(Variant()), 0);
  EXPECT_EQ(VarToFloatOrZero(Variant("")), 0);
  EXPECT_EQ(VarToFloatOrZero(Variant(2.5)), 2.5);
  EXPECT_EQ(VarToFloatOrZero(Variant(7)), 7);
  int year = 0, year1 = 0, year2 = 0;
  GetPlanningYears(GetLayersManager()->CreateLayer(Variant(std::string(kExpenses))), year, year1,
                   year2);
  EXPECT_EQ(std::vector<int>({year, year1, year2}), std::vector<int>({2026, 2027, 2028}));
  // The column vocabulary: names, identifiers and positions of the second amount field.
  struct TCase {
    TBalanceColumn Column;
    const char* Name;
    int ID, Position;
  };
  // The identifiers are negative and the positions positive, but one is not the other with its
  // sign changed: EndBefore has -990103020 and 990102020. The positions grow down the table, which
  // gives the order of the columns.
  for (const TCase& c : {TCase{TBalanceColumn::UpdBefore, "Сумма1UpdBefore", -990101021, 990101020},
                         TCase{TBalanceColumn::EndBefore, "Сумма1EndBefore", -990103020, 990102020},
                         TCase{TBalanceColumn::Upd, "Сумма1Upd", -990201021, 990201020},
                         TCase{TBalanceColumn::End, "Сумма1End", -990203020, 990202020},
                         TCase{TBalanceColumn::UpdAfter, "Сумма1UpdAfter", -990301021, 990301020},
                         TCase{TBalanceColumn::EndAfter, "Сумма1EndAfter", -990303020, 990302020},
                         TCase{TBalanceColumn::Dist, "Сумма1Dist", -990304021, 990403020},
                         TCase{TBalanceColumn::NotDist, "Сумма1NotDist", -990305020, 990504020}}) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(BalanceColumnName(c.Column, "Сумма1"), c.Name);
    EXPECT_EQ(BalanceColumnID(c.Column, 1), c.ID);
    EXPECT_EQ(BalanceColumnPosition(c.Column, 1), c.Position);
  }
}

TEST_F(TruncBalanceTest, TheTableListsItsRowsAndRegistersTheFactories) {
  const auto& controllers = TruncBalanceControllerTable();
  ASSERT_EQ(controllers.size(), 48u);
  EXPECT_EQ(controllers[0].Name,
            "РеестрПоправок.ТаблицаБалансировкиПоправок.ПодготовитьПредаствление");
  EXPECT_EQ(controllers[47].Name,
            "РеестрПоправок.ТаблицаБалансировкиПоправок.ПринятьИзмененияБазиса");
  // The rows built so far: the preparation, the grouping and carrying of operation data and
  // the general balances.
  const std::set<int> built = {5, 9, 12, 15, 31};
  for (size_t i = 0; i < controllers.size(); ++i) {
    EXPECT_EQ(controllers[i].Number, static_cast<int>(i) + 1);
    EXPECT_EQ(controllers[i].Built(), built.count(controllers[i].Number) == 1)
        << controllers[i].Name;
  }
  const std::vector<TTruncBalanceRow> rows = TruncBalanceTable();
  ASSERT_EQ(rows.size(), 53u);
  EXPECT_EQ(rows[0].Name, "TTruncTableOperationForm");
  EXPECT_EQ(rows[52].Name, "МенеджерИнтерфейсаВводаИБалансировки");
  // The three views and the three controllers of the grids and buttons.
  EXPECT_EQ(TruncBalanceViewNames().size(), 6u);
  int controllersNamed = 0;
  // Names of the controllers' registry are tried by making the controller, the others by looking
  // them up in the object factory, so a name listed but not registered is caught in either place.
  for (const TRegisteredName& name : TruncBalanceTableNames()) {
    if (name.Registry == Ucontrollersitf::ControllersFactoryName) {
      ++controllersNamed;
      EXPECT_TRUE(Ucontrollersitf::CreateController(name.Name)) << name.Name;
      continue;
    }
    EXPECT_TRUE(Uglobalvars::ObjectFactory()->FindChild(name.Name)) << name.Name;
  }
  // Taken with the loop above, this ties registration to the table: the number of controllers
  // registered must match the number of rows built.
  EXPECT_EQ(controllersNamed, static_cast<int>(built.size()));
}

}  // namespace balance
