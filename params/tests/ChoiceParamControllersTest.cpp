// The controllers of chosen values over the test database with the demo metadata and the layers
// manager of the real start-up: a classifier code typed with and without Enter, stored codes
// shown through a mask, the classifier button over a layer's classifier field (the host's
// handbook collection answering as the user would), the facial-account choice within the user's
// rights, the reference-book choice of a layer's record, the scratch record of a reference book
// filled from single sibling values, and the current-user check box.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LayerHandbookDialog.h"
#include "layer-runtime/testing/TestProject.h"
#include "params/ChoiceParamControllers.h"
#include "params/ConstraintParams.h"
#include "params/ParamValueControllers.h"
#include "params/tests/DemoDatabase.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/ClsMasks.h"
#include "platform/dataset/Field.h"
#include "platform/events/AdvancedConditionConstructor.h"
#include "platform/events/DocCondition.h"
#include "platform/host/HandbookCollection.h"
#include "platform/host/HostServices.h"
#include "platform/host/KeyState.h"
#include "platform/host/ModalHost.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/host/Variables.h"
#include "workflow/FacialAccRights.h"

namespace {

using namespace Uchoiceparams;

// The controllers take their parameter from the value set as a Variant holding a plain IInterface,
// so the reference is widened to that base before it is wrapped.
Variant ItfVar(const Ref<IParamDescription>& param) {
  return Variant(Ref<IInterface>(param));
}

//! A registered controller performed on a new set of these entries; answers the set.
Ref<IParamValues> Perform(const std::string& name,
                          std::initializer_list<std::pair<std::string, Variant>> entries) {
  // The controller writes its answer into the same set it was given, so callers read "Текст",
  // "Значение" or "Результат" from the returned object. An entry that is absent there is an answer
  // too, as the cancelled reference-book choice below shows.
  Ref<IParamValues> params = TParamValues::Create(entries);
  Ucontrollersitf::CreateController(name)->Perform(params);
  return params;
}

// Builds a parameter with no owner and an empty context. A test that needs a layer behind it adds
// the context entries itself (see FieldParam), and whoever calls this also ends the parameter, by
// Finalize or through Ends.
Ref<TParamDescription> Plain(const std::string& name, int valueType = 0,
                             const std::string& mask = "") {
  Ref<TParamDescription> param = MakeRef<TParamDescription>();
  param->SetName(name);
  param->SetValueType(valueType);
  param->SetMask(mask);
  return param;
}

//! The host's handbook collection as a user answers its classifier choice: each call is recorded
//! (classifier and filter) and answered by the next scripted choice (nullopt: cancelled).
class TAnsweringHandbooks : public TBaseObject, public virtual IHandBookCollection {
 public:
  QUILLON_CLASS(TAnsweringHandbooks, TBaseObject)
  std::vector<std::optional<std::string>> Answers;
  // Classifier name and filter of each ChooseClassifierCodes call, in call order. Its length also
  // selects the answer, so clearing it in the middle of a test would replay Answers from the
  // start.
  std::vector<std::pair<std::string, std::string>> Calls;

  // Everything except ChooseClassifierCodes answers null or false and records nothing, so a
  // controller that took another way to choose would show up as a call absent from Calls.
  Ref<IHandbook> GetOrganizations() override { return nullptr; }
  Ref<IHandbook> GetAccounts() override { return nullptr; }
  Ref<IHandbook> GetBanks() override { return nullptr; }
  Ref<IHandbook> GetHandbook(const std::string&) override { return nullptr; }
  bool GetIntProperty(int, int&) override { return false; }
  bool ChooseClassifierCodes(const std::string& name, int, const std::string& filter,
                             const std::string&, std::string& codes) override {
    // Recording comes first, so the current call's answer is at Calls.size() - 1: the second call
    // makes the size 2 and takes Answers[1]. A call beyond the script throws instead of passing
    // for a cancel; with an empty Answers that is the very first call.
    Calls.emplace_back(name, filter);
    if (Calls.size() > Answers.size()) throw EBaseException("нет ответа на выбор");
    const std::optional<std::string>& answer = Answers[Calls.size() - 1];
    // On a cancel `codes` keeps whatever the caller put into it; just the return value tells the
    // two outcomes apart.
    if (!answer) return false;
    codes = *answer;
    return true;
  }
  bool ChooseClassifier(const std::string&, int64_t&) override { return false; }
  bool ChooseOrganization(const std::string&, int64_t&) override { return false; }
  bool ChooseAccount(const std::string&, int64_t&) override { return false; }
  bool ChooseOrganizationAccount(const std::string&, const std::string&, int64_t&,
                                 int64_t&) override {
    return false;
  }
};

//! The rights service of facial accounts as a test names them.
class TListedRights : public TBaseObject, public virtual IFacialAccsRightInfoProvider {
 public:
  QUILLON_CLASS(TListedRights, TBaseObject)
  std::optional<std::vector<int64_t>> Accounts;
  // The user name is ignored: both queries give the one list the test set.
  bool GetUserFacialAccounts(const std::string&, std::vector<int64_t>& accounts) override {
    return GetCurrentUserRightInfo(accounts);
  }
  bool GetCurrentUserRightInfo(std::vector<int64_t>& accounts) override {
    // An unset list means the service has no answer (false), which differs from a set but empty
    // list (true with no accounts).
    if (!Accounts) return false;
    accounts = *Accounts;
    return true;
  }
  void AddGeneralFacialAccounts(std::vector<int64_t>&, const std::string&) override {}
};

// Fixture for all tests of choices. SetUp puts a scripted handbook collection into the project,
// where the controllers find it, and TearDown takes it out again and ends the objects the test
// gathered in Ends.
class ChoiceParamsTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    WriteDemoMetadataOnce();
    TLayersManagerFixture::SetUp();
    // The pointer does not own the project; the manager does. If the cast fails, the assertion
    // leaves SetUp early, which is why TearDown tests the pointer before using it.
    Project = dynamic_cast<TTestProject*>(Manager->GetProject().get());
    ASSERT_TRUE(Project);
    DeclareLayers();
    // New records take their IDs from the host's generators, as in the program.
    Project->Offer(IGEN::IID, Ref<IInterface>(Ref<IGEN>(MakeRef<TDatabaseGenerators>(Database))));
    // A new collection for each test, so neither scripted answers nor recorded calls carry over
    // from the one before.
    Books = MakeRef<TAnsweringHandbooks>();
    Project->Offer(IHandBookCollection::IID, Ref<IInterface>(Ref<IHandBookCollection>(Books)));
  }
  void TearDown() override {
    if (Project) Project->Withdraw(IHandBookCollection::IID);
    // Layers and parameters are ended here and not at the end of each test body, so an assertion
    // that leaves the body early does not skip it.
    for (const Ref<IObject>& end : Ends) end->Finalize();
  }

  //! A classifier field "КБК" (mask "0.00.00.00") with its secondary field "КБКИмя", a secondary
  //! field "Сирота" whose main field is missing, and plain fields a scratch record is filled in.
  void DeclareLayers() {
    // The flag lives as long as the process: the first test declares the layer and the later ones
    // rely on finding it in the database. A field added below is therefore seen by every test of
    // this fixture.
    static bool declared = false;
    if (declared) return;
    declared = true;
    const int layer = Builder->AddLayer("Тест.Выбор.Слой", "Выбор", "LayerData");
    Builder->AddField(layer, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(layer, FieldSpec("LayerRef", "LayerRef", 1, 0));
    TFieldSpec code = FieldSpec("КБК", "INTFIELD00", 6, 1);
    code.ClsName = "ТестКлс";
    code.Mask = "0.00.00.00";
    const int cls = Builder->AddField(layer, code);
    // The handler name is written straight into the field's stored row, found by the ID that
    // AddField returned.
    Database->ExecQuery("update LayerFields set HandlerName = 'Cls' where ID = " +
                        std::to_string(cls));
    // The link is set to a field ID that no declared field has, so the field counts as linked
    // while its main field cannot be found. The broken-link test depends on this.
    const int orphan = Builder->AddField(layer, FieldSpec("Сирота", "STRFIELD00", 3, 2));
    Database->ExecQuery(
        "update LayerFields set LinkedField = 999999999, LinkedName = 'Name' "
        "where ID = " +
        std::to_string(orphan));
    Builder->AddField(layer, FieldSpec("Код", "STRFIELD01", 3, 2));
    Builder->AddField(layer, FieldSpec("Количество", "INTFIELD01", 1, 2));
    Builder->AddField(layer, FieldSpec("Дата", "DATEFIELD00", 5, 2));
    // The last number is 5 here and 2 for the three plain fields above. The scratch-record test
    // expects a value for this field to be left out.
    Builder->AddField(layer, FieldSpec("Расчет", "STRFIELD02", 3, 5));
  }

  // Creates the layer and hands its ending over to TearDown. The layer is not opened here; a test
  // that needs records calls OpenEmpty itself.
  Ref<ILayer> ChoiceLayer() {
    Ref<ILayer> layer = Manager->CreateLayer(Variant("Тест.Выбор.Слой"));
    Ends.push_back(Supports<IObject>(layer));
    // Customize runs only while the dataset has no fields, so a layer that already has them is
    // left as it is.
    if (layer->GetData()->FieldCount() == 0) layer->Customize(1);
    return layer;
  }

  //! A field parameter of the layer's field as the layer parameter grows it.
  Ref<TParamDescription> FieldParam(const Ref<ILayer>& layer, const std::string& field) {
    Ref<TParamDescription> param = Plain("$Layer." + field, 1, "9.99.99.99");
    Ends.push_back(Ref<IObject>(param));
    // These two context entries are how a controller gets from the parameter to the layer's field,
    // since the parameter has no owner to ask. Without them there would be no classifier or link
    // to look up.
    param->GetContext()->SetValue("Layer", Variant(Ref<IInterface>(layer)));
    param->GetContext()->SetValue("FieldName", Variant(field));
    return param;
  }

  TTestProject* Project = nullptr;
  Ref<TAnsweringHandbooks> Books;
  // Objects to finalize in TearDown, in the order they were added. Parameters that a test
  // finalizes itself are not put here.
  std::vector<Ref<IObject>> Ends;
};

// ---- Typed and shown codes ---------------------------------------------------------------------

TEST_F(ChoiceParamsTest, ATypedCodeIsCompletedWithZerosOnlyWhileEnterIsHeldWithoutShift) {
  // Dots are dropped and a blank becomes "_"; Enter without Shift then turns each "_" into "0". So
  // "1. 2._" becomes "1_2_", which is stored as such with Shift held and as "1020" with Enter
  // alone. Empty text stays empty even with Enter.
  struct {
    const char* Text;
    bool Enter, Shift;
    const char* Stored;
  } cases[] = {{"12._3", true, false, "1203"},  {"12 3", false, false, "12_3"},
               {"12._3", false, false, "12_3"}, {"1. 2._", true, false, "1020"},
               {"1. 2._", true, true, "1_2_"},  {"", true, false, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + (c.Enter ? " Enter" : "") + (c.Shift ? " Shift" : ""));
    Ref<THeadlessKeyState> keys = MakeRef<THeadlessKeyState>();
    if (c.Enter) keys->PressKey(vkReturn);
    if (c.Shift) keys->PressKey(vkShift);
    // The simulated keys are in force only while this object lives, so it has to span the Perform
    // call. Each case builds its own, and no key stays pressed for the next one.
    TKeyStateScope scope{Ref<IKeyState>(keys)};
    Ref<TParamDescription> param = Plain("$Layer.КБК", 1, "9.99.99.99");
    Ref<IParamValues> answer = Perform(TSetValueClsParamController::RegisteredName,
                                       {{"Параметр", ItfVar(param)}, {"Текст", Variant(c.Text)}});
    EXPECT_EQ(VarToStr(param->GetValue()), c.Stored);
    // The normalized code goes to two places, the parameter's value and the "Текст" entry, and
    // both must agree so that the row shows what was stored.
    EXPECT_EQ(answer->Get_AsString("Текст"), c.Stored);
    EXPECT_TRUE(answer->Get_AsBoolean("Результат"));
    param->Finalize();
  }
}

TEST_F(ChoiceParamsTest, StoredCodesAreShownThroughTheMaskAndRangesOfValueTypeFiveStay) {
  struct {
    const char* Value;
    const char* Mask;
    int Type;
    const char* Shown;
  } cases[] = {
      {"1020300", "9.99.99.99", 1, "1.02.03.00"},
      {"1020300,2000000", "9.99.99.99", 1, "1.02.03.00,2.00.00.00"},
      {"100-200", "9.99.99.99", 5, "100-200"},
      {"0102", "99.99", 0, "01.02"},
      {"1020300", "", 1, "1020300"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    Ref<TParamDescription> param = Plain("$Layer.КБК", c.Type, c.Mask);
    param->SetValue(Variant(c.Value));
    EXPECT_EQ(Perform(TGetValueClsParamController::RegisteredName, {{"Параметр", ItfVar(param)}})
                  ->Get_AsString("Текст"),
              c.Shown);
    param->Finalize();
  }
  // A partly typed code of a numeric parameter is placed into the mask as text.
  EXPECT_EQ(ShownClsCodes("12_", "9.99", 1), Clsmasks::FormatClsStr("12_", "9.99", true));
  // With value type 1 a letter inside the code is an error, not something to show as it stands;
  // compare the "_" of a partly typed code just above, which is accepted.
  Ref<TParamDescription> wrong = Plain("$Layer.КБК", 1, "9.99.99.99");
  wrong->SetValue(Variant("1x2"));
  EXPECT_ANY_THROW(
      Perform(TGetValueClsParamController::RegisteredName, {{"Параметр", ItfVar(wrong)}}));
  wrong->Finalize();
}

// ---- The classifier button ---------------------------------------------------------------------

TEST_F(ChoiceParamsTest, TheClassifierButtonAnswersTheChosenCodesFormattedWithTheirCheckState) {
  // One entry for each click below, in order: several codes, a single code, a cancel.
  Books->Answers = {std::string("1020300,2000000,3010000"), std::string("1020300"), std::nullopt};
  Ref<ILayer> layer = ChoiceLayer();
  Ref<TParamDescription> param = FieldParam(layer, "КБК");
  auto click = [&] {
    return Perform(TEditButtonClickClsParamController::RegisteredName,
                   {{"Параметр", ItfVar(param)}, {"Объект", Variant(0)}});
  };
  Ref<IParamValues> three = click();
  EXPECT_EQ(three->Get_AsString("Значение"), "1.02.03.00,2.00.00.00,3.01.00.00");
  // Several chosen codes set check state 4, and a single code or none sets 0. The value and the
  // state have to change together, as the state is what marks the value as a list.
  EXPECT_EQ(param->GetCheckState(), 4);
  Ref<IParamValues> one = click();
  EXPECT_EQ(one->Get_AsString("Значение"), "1.02.03.00");
  EXPECT_EQ(param->GetCheckState(), 0);
  // The previous click left 0, so the state is raised first; otherwise a cancel that did not touch
  // it would look the same as one that resets it.
  param->SetCheckState(4);
  Ref<IParamValues> cancelled = click();
  EXPECT_EQ(cancelled->Get_AsString("Значение"), "");
  EXPECT_EQ(param->GetCheckState(), 0);
  ASSERT_EQ(Books->Calls.size(), 3u);
  for (const auto& [name, filter] : Books->Calls) {
    // The name asked for is the field's ClsName from DeclareLayers, which the controller reached
    // through the parameter's context.
    EXPECT_EQ(name, "ТестКлс");
    EXPECT_EQ(filter, "") << "the field's classifier is offered whole";
  }
  // The layer was made a scratch: opened empty, nothing required.
  EXPECT_TRUE(layer->GetData()->Active());
  EXPECT_EQ(layer->GetData()->RecordCount(), 0);
}

TEST_F(ChoiceParamsTest, ASecondaryFieldWhoseMainFieldIsNotOneFieldBreaksTheLink) {
  Ref<ILayer> layer = ChoiceLayer();
  Ref<TParamDescription> param = FieldParam(layer, "Сирота");
  // A try block instead of a throw assertion, because the message matters too: an unscripted
  // handbook call would also throw EBaseException, only with another text.
  try {
    Perform(TEditButtonClickClsParamController::RegisteredName,
            {{"Параметр", ItfVar(param)}, {"Объект", Variant(0)}});
    ADD_FAILURE() << "no error";
  } catch (const EBaseException& e) {
    EXPECT_EQ(e.Message(), kBrokenLink);
  }
  // The link is checked before anything is offered to the user.
  EXPECT_TRUE(Books->Calls.empty());
}

TEST_F(ChoiceParamsTest, AFieldWithoutALinkChoosesNothing) {
  Ref<TParamDescription> param = FieldParam(ChoiceLayer(), "Код");
  // Raised beforehand so that the reset to 0 below is the controller's doing. The field "Код" has
  // neither a classifier nor a link, and that counts as an empty choice, not as an error.
  param->SetCheckState(4);
  Ref<IParamValues> answer = Perform(TEditButtonClickClsParamController::RegisteredName,
                                     {{"Параметр", ItfVar(param)}, {"Объект", Variant(0)}});
  EXPECT_EQ(answer->Get_AsString("Значение"), "");
  EXPECT_EQ(param->GetCheckState(), 0);
  // Answers is empty in this test, so a call to the handbook would already have thrown.
  EXPECT_TRUE(Books->Calls.empty());
}

TEST_F(ChoiceParamsTest, ChosenCodesAreFormattedSeveralAsAListAndOneByTheParametersKind) {
  EXPECT_EQ(ChosenCodes({"1020300", "2000000"}, "0.00.00.00", false).Text, "1.02.03.00,2.00.00.00");
  EXPECT_EQ(ChosenCodes({"1020300", "2000000"}, "0.00.00.00", true).CheckState, 4);
  EXPECT_EQ(ChosenCodes({"1020300"}, "0.00.00.00", true).Text, "1.02.03.00");
  EXPECT_EQ(ChosenCodes({"1020300"}, "0.00.00.00", false).Text, "1020300");
  EXPECT_EQ(ChosenCodes({"1020300"}, "0.00.00.00", false).CheckState, 0);
  // No codes give empty text and not an empty mask.
  EXPECT_EQ(ChosenCodes({}, "0.00.00.00", true).Text, "");
}

// ---- Facial accounts ---------------------------------------------------------------------------

//! The between-ranges of a filter text read back by the condition constructor, in their order.
std::vector<std::pair<int64_t, int64_t>> Ranges(const std::string& filter) {
  std::vector<std::pair<int64_t, int64_t>> ranges;
  Ref<IAdvancedConditionConstructor> c = MakeRef<TAdvancedConditionConstructor>();
  // A std::function, because the lambda calls itself through the captured name. Nested "or" nodes
  // are flattened, which keeps the ranges in the order they have in the filter text.
  std::function<void(const Ref<IDocCondition>&)> walk = [&](const Ref<IDocCondition>& node) {
    if (node->Get_OperationCode() == coOr) {
      // Operands are numbered from 1, so the loop includes the count itself.
      for (int i = 1; i <= node->Get_OperandCount(); ++i)
        walk(node->Get_Operand(i)->Get_Condition());
      return;
    }
    // The assertion leaves just this lambda: an unexpected node is reported and adds no range,
    // while its siblings are still read. Operand 1 is the field, operands 2 and 3 are the lower
    // and upper bound.
    ASSERT_EQ(node->Get_OperationCode(), coBetween) << node->GetFilterText();
    EXPECT_EQ(node->Get_Operand(1)->Get_FieldName(), "ID");
    ranges.emplace_back(node->Get_Operand(2)->Get_Value().AsInteger(),
                        node->Get_Operand(3)->Get_Value().AsInteger());
  };
  walk(c->ParseCondition(filter));
  return ranges;
}

// Adds a scripted rights service to the fixture. The service is a global singleton, not something
// offered by the project, so it is swapped in the object factory and the earlier one is put back
// afterwards.
class FacialAccountChoiceTest : public ChoiceParamsTest {
 protected:
  void SetUp() override {
    ChoiceParamsTest::SetUp();
    // Fetched before Register replaces it; in the opposite order the test's own service would be
    // taken for the earlier one.
    Previous = Uglobalvars::ObjectFactory()->GetSingleton(kFacialAccRightsService);
    // Accounts starts unset, so until a test names some the service answers that it has no rights
    // information.
    Rights = MakeRef<TListedRights>();
    Register(Ref<IInterface>(Ref<IFacialAccsRightInfoProvider>(Rights)));
  }
  void TearDown() override {
    if (Previous) Register(Previous);
    ChoiceParamsTest::TearDown();
  }
  static void Register(const Ref<IInterface>& service) {
    Uglobalvars::ObjectFactory()->RegisterSingleton(kFacialAccRightsService, service);
  }
  Ref<IParamValues> Click(const Ref<TParamDescription>& param) {
    return Perform(TEditButtonClickFacAccClsParamController::RegisteredName,
                   {{"Параметр", ItfVar(param)}, {"Объект", Variant(0)}});
  }

  Ref<IInterface> Previous;
  Ref<TListedRights> Rights;
};

TEST_F(FacialAccountChoiceTest, RightsNarrowTheChoiceToTheRangesOfTheUsersAccounts) {
  // Trailing zeros of an account stand for everything below it: 1000000 covers up to 1999999,
  // 250000 up to 259999, and 123, which has none, covers only itself. The zeros of the number
  // count and not the groups of the mask, by which the first range would end at 1009999.
  Rights->Accounts = std::vector<int64_t>{1000000, 250000, 123};
  Books->Answers = {std::string("1000005,250010,123"), std::string("1000005"),
                    std::string("1000000-1999999,250010"), std::nullopt};
  Ref<TParamDescription> param = Plain("$Layer.FacialAccCls", 1, "000.00.00");
  Ends.push_back(Ref<IObject>(param));
  Ref<IParamValues> three = Click(param);
  // Codes are padded with leading zeros to the seven digits of the mask before it is applied:
  // 250010 becomes 0250010 and then "025.00.10", and 123 becomes "000.01.23".
  EXPECT_EQ(three->Get_AsString("Значение"), "100.00.05,025.00.10,000.01.23");
  EXPECT_EQ(param->GetCheckState(), 4);
  ASSERT_EQ(Books->Calls.size(), 1u);
  EXPECT_EQ(Books->Calls[0].first, "FacialAcc_Cls");
  EXPECT_EQ(Ranges(Books->Calls[0].second), (std::vector<std::pair<int64_t, int64_t>>{
                                                {1000000, 1999999}, {250000, 259999}, {123, 123}}));
  EXPECT_EQ(Click(param)->Get_AsString("Значение"), "100.00.05");
  EXPECT_EQ(param->GetCheckState(), 0);
  // Items are handled one at a time: the range passes unchanged while the code beside it gets the
  // mask. Two items make a list, hence state 4, which the cancelled click after it has to bring
  // back to 0.
  EXPECT_EQ(Click(param)->Get_AsString("Значение"), "1000000-1999999,025.00.10")
      << "a range stays as chosen";
  EXPECT_EQ(param->GetCheckState(), 4);
  EXPECT_EQ(Click(param)->Get_AsString("Значение"), "");
  EXPECT_EQ(param->GetCheckState(), 0);
}

TEST_F(FacialAccountChoiceTest, AccountZeroOrNoRightsLeaveTheChoiceUnfiltered) {
  Ref<TParamDescription> param = Plain("$Layer.FacialAccCls", 1, "000.00.00");
  Ends.push_back(Ref<IObject>(param));
  // A single zero among the accounts lifts the restriction, even with a narrower account next to
  // it.
  Rights->Accounts = std::vector<int64_t>{1000000, 0};
  // Each click is cancelled, since this test looks only at the filter the handbook was given.
  Books->Answers = {std::nullopt, std::nullopt, std::nullopt};
  Click(param);
  Rights->Accounts = std::nullopt;
  Click(param);
  // A registry entry that is no rights service.
  Register(Ref<IInterface>(Ref<IVariables>(MakeRef<TVariables>())));
  Click(param);
  ASSERT_EQ(Books->Calls.size(), 3u);
  for (const auto& call : Books->Calls) EXPECT_EQ(call.second, "");
  // Called directly, the filter function treats a null list and an empty one alike: both give
  // empty text, that is, no condition.
  EXPECT_EQ(FacialAccountsFilter(nullptr), "");
  const std::vector<int64_t> none;
  EXPECT_EQ(FacialAccountsFilter(&none), "");
}

TEST_F(FacialAccountChoiceTest, AChosenItemThatIsNoNumberFailsTheConversion) {
  Rights->Accounts = std::nullopt;
  // One scripted answer is needed here: without it the handbook itself would throw, and the
  // expectation would hold without any conversion.
  Books->Answers = {std::string("12a")};
  Ref<TParamDescription> param = Plain("$Layer.FacialAccCls", 1, "000.00.00");
  Ends.push_back(Ref<IObject>(param));
  EXPECT_ANY_THROW(Click(param));
}

// ---- Reference books ---------------------------------------------------------------------------

TEST_F(ChoiceParamsTest, SingleSiblingValuesFillTheScratchRecordAndListsOrPartialCodesDoNot) {
  // Only a single complete value is taken. A comma makes it a list and "_" makes it partial, so
  // "101,102" and "10_" are left out, as are an empty value and the field "Расчет".
  struct {
    const char* Field;
    const char* Value;
    bool Filled;
  } cases[] = {{"Код", "101", true},       {"Код", "101,102", false}, {"Код", "10_", false},
               {"Код", "", false},         {"Количество", "7", true}, {"Дата", "05.02.2025", true},
               {"Расчет", "что-то", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Field) + " = " + c.Value);
    Ref<ILayer> layer = ChoiceLayer();
    layer->OpenEmpty();
    Ref<TParamDescription> owner = Plain("$Layer");
    Ends.push_back(Ref<IObject>(owner));
    // The sibling is found by its name, the owner's name and a dot before the layer's field name,
    // so the prefix here has to match the owner "$Layer".
    owner->AddChildByName(std::string("$Layer.") + c.Field)->SetValue(Variant(c.Value));
    layer->GetData()->Append();
    // The record must already be appended, as the values go into the current one. With one sibling
    // under the owner the answer is 1 when it was filled and 0 when it was not.
    EXPECT_EQ(PrefillScratchRecord(Ref<IParamDescription>(owner.get()), layer), c.Filled ? 1 : 0);
    TField* field = layer->GetData()->FieldByName(c.Field);
    if (!c.Filled) {
      EXPECT_TRUE(field->IsNull());
    } else if (std::string(c.Field) == "Дата") {
      // Dates are compared as parsed values, so the check does not depend on how the field writes
      // a date as text.
      TDateTime expected{};
      ASSERT_TRUE(TryStrToDateTime(c.Value, expected));
      EXPECT_EQ(field->AsDateTime(), expected);
    } else {
      EXPECT_EQ(field->AsString(), c.Value);
    }
    // Drops the appended record, so no case leaves a row in the layer.
    layer->GetData()->Cancel();
  }
}

//! The reference-book form as a user answers it: the record of a code is chosen (nullopt:
//! cancelled); the caption shown is kept.
class TAnsweringBookForm : public TBaseObject, public virtual ILayerHandbookDialog {
 public:
  QUILLON_CLASS(TAnsweringBookForm, TBaseObject)
  std::optional<std::string> Code;
  // Points at a string of the test and is written without a null test, so it has to be set before
  // the form is shown and the string has to outlive the form.
  std::string* Caption = nullptr;

  void SetControlMode(bool) override {}
  void SetMultiSelect(bool) override {}
  bool GetMultiSelect() override { return false; }
  void SetMultiSelectButtonVisible(bool) override {}
  void SetOwnerEvents(const Ref<IConnectionPoints>&, const std::string&) override {}
  void SetTreeFields(const std::string&, const std::string&, const std::string&) override {}
  void SetRefreshCallback(std::function<void(const Ref<ILayer>&)>) override {}
  int ShowHandbookWithCaption(const Ref<ILayer>& layer, const std::string& caption,
                              const Ref<IVariables>&) override {
    *Caption = caption;
    // The caption is kept before this line, so a cancelled choice records it as well.
    if (!Code) return mrCancel;
    // The form returns only a modal result; the chosen record is the one Locate makes current in
    // the layer. A code the book does not hold counts as a cancel.
    return layer->GetData()->Locate("Код", Variant(*Code)) ? mrOK : mrCancel;
  }
};

TEST_F(ChoiceParamsTest, ARecordChosenFromTheBookIsShownByItsCodeAndNameAndKeptByItsID) {
  std::string caption;
  std::optional<std::string> answer = "0801 0810100590 611";
  // The factory reads `answer` when a form is created, so changing the variable later in the test
  // changes what the next form does.
  Umodalhost::RegisterDialogClass(kLayerHandbookDialogClass, [&] {
    Ref<TAnsweringBookForm> form = MakeRef<TAnsweringBookForm>();
    form->Code = answer;
    form->Caption = &caption;
    return Ref<IInterface>(Ref<ILayerHandbookDialog>(form));
  });
  // The registered factory refers to local variables of this test. Removing it in a destructor
  // takes it away even if an assertion leaves the test early, before those variables are gone.
  struct TUnregister {
    ~TUnregister() { Umodalhost::RegisterDialogClass(kLayerHandbookDialogClass, nullptr); }
  } unregister;
  Ref<TParamDescription> param = Plain("$Layer.КБК", 1);
  Ends.push_back(Ref<IObject>(param));
  param->SetCaption("КБК");
  auto choose = [&] {
    return Perform(TEditButtonClickShowHandbookController::RegisteredName,
                   {{"Параметр", ItfVar(param)},
                    {"Алиас", Variant("Демо.Справочник.КБК")},
                    {"ИмяПоля", Variant("ID")}});
  };
  auto shown = [&] {
    return Perform("Платформа.ПараметрыОграничений.Параметр.ПолучитьЗначение",
                   {{"Параметр", ItfVar(param)}, {"Объект", Variant(0)}})
        ->Get_AsString("Текст");
  };
  // The ID is given by the database, so it is looked up by the code and not written down here.
  const std::string id = VarToStr(
      Database
          ->OpenQuery("select d.ID from LayerData d join Layers l on l.ID = d.LayerRef where "
                      "l.Alias = 'Демо.Справочник.КБК' and d.STRFIELD00 = '0801 0810100590 611'")
          ->Fields(0)
          ->Value());
  // The value is the record's ID (the filter compares it); the row shows the code and name.
  Ref<IParamValues> chosen = choose();
  EXPECT_EQ(caption, "Выбор «КБК» из справочника «Коды бюджетной классификации»");
  // Asserted because the entry's presence is itself the sign of a made choice.
  ASSERT_TRUE(chosen->Exists("Значение"));
  EXPECT_EQ(chosen->Get_AsString("Значение"), id);
  param->SetValue(Variant(id));  // as the row's edit hands the answer on
  EXPECT_EQ(shown(), "0801 0810100590 611 «Субсидии библиотекам»");
  // A value typed afterwards is shown as typed; a cancelled choice answers nothing.
  param->SetValue(Variant("12"));
  // The code and name kept from the choice belong to the chosen ID only; once the value differs,
  // they must no longer be shown.
  EXPECT_EQ(shown(), "12");
  answer.reset();
  // A cancel here leaves the entry out altogether, unlike the classifier buttons, which answer an
  // empty "Значение". The caller can so keep the value it has.
  EXPECT_FALSE(choose()->Exists("Значение"));
  EXPECT_EQ(shown(), "12");
}

// A parameter grown from a layer's reference field whose value was set without a choice (restored
// with the panel, handed over by a caller) names the record as its book does, not by its ID; a
// value the book does not hold, or no number at all, is shown as it stands.
TEST_F(ChoiceParamsTest, ARestoredReferenceValueIsShownByTheBooksCodeAndName) {
  Ref<ILayer> lines = Manager->CreateLayer(Variant("Демо.Бюджет.Расходы"));
  Ends.push_back(Supports<IObject>(lines));
  if (lines->GetData()->FieldCount() == 0) lines->Customize(1);
  Ref<TParamDescription> param = Plain("$Layer.КБК", 1);
  Ends.push_back(Ref<IObject>(param));
  // No choice is made in this test, so the layer and the field name are the only way to find the
  // book that names the record.
  param->GetContext()->SetValue("Layer", Variant(Ref<IInterface>(lines)));
  param->GetContext()->SetValue("FieldName", Variant("КБК"));
  const std::string id = VarToStr(
      Database
          ->OpenQuery("select d.ID from LayerData d join Layers l on l.ID = d.LayerRef where "
                      "l.Alias = 'Демо.Справочник.КБК' and d.STRFIELD00 = '0801 0810100590 611'")
          ->Fields(0)
          ->Value());
  const struct {
    std::string Value, Shown;
  } cases[] = {{id, "0801 0810100590 611 «Субсидии библиотекам»"},
               {"999999999", "999999999"},
               {"0801 0810100590", "0801 0810100590"}};
  // The same parameter serves all cases, so the second and third also show that the name found for
  // the first value does not stick.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    param->SetValue(Variant(c.Value));
    EXPECT_EQ(Perform("Платформа.ПараметрыОграничений.Параметр.ПолучитьЗначение",
                      {{"Параметр", ItfVar(param)}, {"Объект", Variant(0)}})
                  ->Get_AsString("Текст"),
              c.Shown);
  }
}

TEST_F(ChoiceParamsTest, TheReferenceBookChoiceNamesAFieldTheLayerLacks) {
  Ref<TParamDescription> param = Plain("$Layer.КБК");
  Ends.push_back(Ref<IObject>(param));
  try {
    // The layer exists and only the field is unknown. The message is compared whole, so its
    // wording, with the controller, the field and the layer's alias, has to stay in step with the
    // controller.
    Perform(TEditButtonClickShowHandbookController::RegisteredName,
            {{"Параметр", ItfVar(param)},
             {"Алиас", Variant("Тест.Выбор.Слой")},
             {"ИмяПоля", Variant("НетТакого")}});
    ADD_FAILURE() << "no error";
  } catch (const EBaseException& e) {
    EXPECT_EQ(e.Message(),
              "TEditButtonClickShowHandbookController: не найдено поле НетТакого в слое "
              "Тест.Выбор.Слой");
  }
}

// ---- Check boxes -------------------------------------------------------------------------------

TEST_F(ChoiceParamsTest, TheCurrentUserCheckBoxFindsTheUserInThePickListOrMinusOne) {
  auto rights = MakeRef<TRightInfo>(Ref<IRegistry>(MakeRef<TSettingsRegistry>()), "tester");
  // The pick list is searched by the shown name "Тестер", not by the login "tester" or the number
  // 7.
  rights->AddUser("tester", 7, "Тестер", {});
  Project->Offer(IHostUser::IID, Ref<IInterface>(Ref<IHostUser>(rights)));
  struct TWithdraw {
    TTestProject* Project;
    ~TWithdraw() { Project->Withdraw(IHostUser::IID); }
  } withdraw{Project};
  // The value is the position in the list counted from 0: "Тестер" is second, which gives "1", not
  // the 2 written beside the name. A user who is not listed gives "-1", and unticking gives an
  // empty value.
  struct {
    const char* List;
    int State;
    const char* Value;
  } cases[] = {{"\"Иванов=1\",\"Тестер=2\"", 1, "1"},
               {"\"Иванов=1\",\"Петров=2\"", 1, "-1"},
               {"\"Иванов=1\",\"Тестер=2\"", 0, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.List) + " " + std::to_string(c.State));
    Ref<TParamDescription> param = Plain("$Layer.Пользователь");
    Ends.push_back(Ref<IObject>(param));
    param->AddValueListItems(c.List);
    // An earlier value is set so that the unticked case shows it being cleared and not merely
    // never filled.
    param->SetValue(Variant("прежнее"));
    Perform(TSetCheckStateParamUserController::RegisteredName,
            {{"Параметр", ItfVar(param)}, {"Состояние", Variant(c.State)}});
    EXPECT_EQ(VarToStr(param->GetValue()), c.Value);
    EXPECT_EQ(param->GetCheckState(), c.State);
    // Ticking fixes the row to the current user, so it becomes read-only and stops being a list;
    // unticking gives both back.
    EXPECT_EQ(param->GetReadOnly(), c.State != 0);
    EXPECT_EQ(param->GetIsList(), c.State == 0);
  }
}

TEST_F(ChoiceParamsTest, ACheckBoxRowShowsNoText) {
  Ref<TParamDescription> param = Plain("$Layer.Флаг");
  // A value is set on purpose: the text has to be empty although the parameter holds "1".
  param->SetValue(Variant("1"));
  EXPECT_EQ(Perform(TGetValueFlagParamController::RegisteredName, {{"Параметр", ItfVar(param)}})
                ->Get_AsString("Текст"),
            "");
  param->Finalize();
}

}  // namespace
