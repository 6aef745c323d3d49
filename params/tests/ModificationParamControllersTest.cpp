// The bill parameter of a layer edited by amendments, over the test database with the demo
// metadata (its bill, three amendments: accepted; accepted, then rejected; pending) and the
// controllers of the real start-up: when it is added, the children a chosen bill gives, its
// result, the bill chosen by its exact caption and the assembly of a bill.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "layer-runtime/layer/DatabaseSystemLayerSource.h"
#include "layer-runtime/manager/SystemLayerSource.h"
#include "layer-runtime/testing/TestProject.h"
#include "layer-runtime/testing/VersionLayers.h"
#include "layer-model/LayersEntityManager.h"
#include "params/AddedParamControllers.h"
#include "layer-runtime/modifications/ModificationConditions.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"
#include "params/ConstraintParams.h"
#include "params/ModificationParamControllers.h"
#include "params/ParamValueControllers.h"
#include "params/tests/DemoDatabase.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/host/Variables.h"

namespace {

namespace M = Umodificationparams;

// The caption serves twice: as an item of the expected pick list and as the text typed into the
// row. It has to match the demo bill to the last character, including the year in brackets,
// because a bill is chosen by its exact caption.
constexpr const char* kBillCaption =
    "17-ПЗ - О бюджете района на 2026 год и на плановый период 2027 и 2028 годов(2026)";

// The collection and the layer parameter are members, so repeated calls of Add within one test
// work on the same pair, as repeated choices in a panel would. Tests reach the controllers through
// the helpers or by registered name.
class ModificationParamsTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    WriteDemoMetadataOnce();
    TLayersManagerFixture::SetUp();
    // The system layers come from the database, as the host's session reads them.
    previous_ = Ulayersmanager::SetSystemLayerSource(
        Ref<ISystemLayerSource>(MakeRef<TDatabaseSystemLayerSource>(Database)));
    // The layer parameter is made directly and not by kind, so it has no name until it gets one
    // here.
    layerParam_->SetName("$Layer");
  }
  void TearDown() override {
    // The source is a setting of the manager's unit and not of this fixture. It is put back before
    // the base TearDown, so that a source holding this test's database is not left in place for
    // the next test.
    Ulayersmanager::SetSystemLayerSource(previous_);
    TLayersManagerFixture::TearDown();
  }

  // Reads the identifier from the Layers table by alias, without going through the layers manager,
  // so the expected values do not depend on the code being tested.
  int LayerOf(const std::string& alias) {
    TSqlParams params;
    params.SetParam("A", Variant(alias));
    return Database->OpenQuery("select ID from Layers where Alias = @A", params)
        ->FieldByName("ID")
        ->AsInteger();
  }

  static Variant Itf(const Ref<IInterface>& object) { return Variant(object); }

  //! Row 1 as the collection's connection runs it, for the layer `alias` ("" : none chosen).
  Ref<IParamDescription> Add(const std::string& alias, const Variant& check = Variant::Null()) {
    // The layer parameter holds an identifier as text, or an empty text when no layer is chosen;
    // both go through the same controller call.
    layerParam_->SetValue(alias.empty() ? Variant("") : Variant(std::to_string(LayerOf(alias))));
    Ref<TParamValues> add = TParamValues::Create(
        {{"ПараметрСлой", Itf(Ref<IParamDescription>(layerParam_.get()))},
         {"КоллекцияПараметров", Itf(Ref<IConstraintParams>(collection_.get()))},
         {"Представление", Variant::Null()}});
    // A clear check is left out of the call and not passed as null, so that the call without
    // "ПроверятьДанные" is exercised too.
    if (!check.IsClear()) add->Set_Value("ПроверятьДанные", check);
    Ucontrollersitf::CreateController(TAddParamsController::RegisteredName)->Perform(add);
    // The outcome is read from the collection and not from the call's own parameters. If nothing
    // was added, the value is no interface and the helper returns null, which the tests use as
    // "not added".
    const Variant made = collection_->GetValue(M::kDocumentParam);
    return made.IsInterface() ? Supports<IParamDescription>(made.AsInterface()) : nullptr;
  }

  //! The text typed into the parameter's row, as the panel hands it over.
  static void Type(const Ref<IParamDescription>& param, const std::string& text) {
    Ucontrollersitf::CreateController(TSetValueParamController::RegisteredName)
        ->Perform(TParamValues::Create({{"Объект", Variant::Null()},
                                        {"Текст", Variant(text)},
                                        {"Параметр", Itf(param)}}));
  }

  static std::vector<std::string> ChildNames(const Ref<IParamDescription>& param) {
    std::vector<std::string> names;
    Ref<IList> children = param->GetChildList();
    for (int i = 0; i < children->Size(); ++i)
      names.push_back(Supports<IParamDescription>(children->Get(i))->GetName());
    return names;
  }

  static Ref<IParamDescription> ChildOf(const Ref<IParamDescription>& param,
                                        const std::string& name) {
    return Supports<IParamDescription>(param->GetChildMap()->Get(name));
  }

  //! Row 4 with the call's own parameters.
  static Ref<IVariables> Result(const Ref<IParamDescription>& param,
                                std::initializer_list<std::pair<std::string, Variant>> call) {
    Ref<TParamValues> params = TParamValues::Create(call);
    // The parameter is set after the call's own entries, so an entry named "Параметр" in the list
    // could not displace it.
    params->Set_Value("Параметр", Itf(param));
    Ucontrollersitf::CreateController(TGetParamsController::RegisteredName)->Perform(params);
    return params->Get_AsItf<IVariables>("Результат");
  }

  Ref<ISystemLayerSource> previous_;
  Ref<TConstraintParams> collection_ = MakeRef<TConstraintParams>();
  Ref<TParamDescription> layerParam_ = MakeRef<TParamDescription>();
};

TEST_F(ModificationParamsTest, TheBillParameterComesOnlyForALayerThatCanHaveAmendments) {
  struct {
    const char* Name;
    const char* Layer;
    Variant Check;
    bool Added;
  } cases[] = {
      {"no layer chosen", "", Variant::Null(), false},
      {"checked, a layer without amendment rows", "Демо.Бюджет.Расходы", Variant(true), false},
      {"not checked, a layer without amendment rows", "Демо.Бюджет.Расходы", Variant(false), true},
      {"checked, the amended expenses", "Демо.Поправки.Расходы", Variant(true), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Ref<IParamDescription> document = Add(c.Layer, c.Check);
    // The cases share one collection, so their order matters: the last two both add, and the
    // second of them runs while the parameter of the first is still there. The failure of one case
    // ends the rest, because ASSERT returns.
    ASSERT_EQ(static_cast<bool>(document), c.Added);
    if (!document) continue;
    EXPECT_EQ(document->GetCaption(), "Поправки к закону");
    EXPECT_TRUE(document->GetReadOnly());
    // The demo has a single bill, so the list is one quoted item with identifier 1 and a comma
    // after it.
    EXPECT_TRUE(document->GetHasSubParams());
    // The bills, quoted as comma text, the final comma kept.
    EXPECT_EQ(document->GetValueList(), "\"" + std::string(kBillCaption) + "=1\",");
    // Adding the parameter also leaves a link to it in the layer parameter's context. It must be
    // the same object as the one in the collection, or changes made through the link would be lost
    // on the panel.
    const Variant linked = layerParam_->GetContext()->GetValue("ПараметрДокумент");
    EXPECT_EQ(Supports<IParamDescription>(linked.AsInterface()).get(), document.get());
  }
  // Chosen again without a layer: the old parameter goes.
  EXPECT_FALSE(Add(""));
  // Add already returned null, which would also happen for a value of another type; this line
  // checks that the entry itself is empty.
  EXPECT_TRUE(collection_->GetValue(M::kDocumentParam).IsClear());
}

TEST_F(ModificationParamsTest, AChosenBillGivesItsAmendmentsAndTheResultTheCheckedOnes) {
  Ref<IParamDescription> document = Add("Демо.Поправки.Расходы");
  ASSERT_TRUE(document);
  // The amendments come before the four fixed children, in the order of their identifiers. The
  // same list is compared after both rounds, so children left over from the first choice would
  // show up as extra names.
  const std::vector<std::string> expected = {
      "$Modifications.List.1",        "$Modifications.List.2",         "$Modifications.List.3",
      M::kRequestContext,             M::kAccepted,                    M::kCollapse,
      M::kSourceData};
  // Chosen twice: the second choice clears the first one's children.
  for (int round = 0; round < 2; ++round) {
    Type(document, kBillCaption);
    // The typed text is the caption but the stored value is the bill's identifier: the item
    // "…(2026)=1" of the pick list gives "1".
    EXPECT_EQ(VarToStr(document->GetValue()), "1");
    EXPECT_EQ(ChildNames(document), expected);
  }
  EXPECT_EQ(ChildOf(document, "$Modifications.List.1")->GetCaption(), "1 - Весенняя");
  // Accepted; accepted, then rejected; pending.
  EXPECT_EQ(ChildOf(document, "$Modifications.List.1")->GetCheckState(), 1);
  // The second amendment was accepted and later rejected, and it starts unchecked, so its earlier
  // acceptance does not count.
  EXPECT_EQ(ChildOf(document, "$Modifications.List.2")->GetCheckState(), 0);
  EXPECT_EQ(ChildOf(document, "$Modifications.List.3")->GetCheckState(), 0);
  EXPECT_EQ(ChildOf(document, M::kCollapse)->GetCheckState(), 1);
  EXPECT_EQ(ChildOf(document, M::kSourceData)->GetCheckState(), 1);
  Ref<IParamDescription> context = ChildOf(document, M::kRequestContext);
  EXPECT_EQ(context->GetCaption(), "Ограничения по заявкам");
  EXPECT_EQ(context->GetLevel(), document->GetLevel() + 1);
  EXPECT_EQ(VarToStr(context->GetValue()),
            std::to_string(LayerOf("РеестрПоправок.ПоправкиКЗакону.Заявки")));
  // The child's value is the layer of requests, and its own switches say how that layer is to be
  // expanded: data fields are wanted and references are turned off explicitly.
  EXPECT_TRUE(VariantToBool(context->GetParamSet()->GetValue("ДобавитьНеКлючи")));
  EXPECT_FALSE(VariantToBool(context->GetParamSet()->GetValue("ДобавитьСсылки")));

  Ref<IVariables> result = Result(document, {});
  EXPECT_EQ(VarToStr(result->GetValue(M::kDocumentParam)), "1");
  // The list holds the identifiers of the checked amendments. At this point just the first is
  // checked, hence "1"; after the third is checked below, it becomes "1,3".
  EXPECT_EQ(VarToStr(result->GetValue(M::kList)), "1");
  EXPECT_EQ(VarToStr(result->GetValue("Поправки.СвернутьПоправки")), "1");
  EXPECT_EQ(VarToStr(result->GetValue("$Modifications.SourceData")), "1");
  EXPECT_EQ(VarToStr(result->GetValue("Поправки.ОтметитьИзменения")), "1");

  ChildOf(document, "$Modifications.List.3")->SetCheckState(1);
  // An entry of the call gives the name under which a result is returned. The list is asked for as
  // "Мои" and so is absent under its usual name, while the empty name given for the bill leaves
  // that one unchanged.
  result = Result(document, {{M::kList, Variant("Мои")}, {M::kDocumentParam, Variant("")}});
  EXPECT_EQ(VarToStr(result->GetValue("Мои")), "1,3");
  EXPECT_FALSE(result->Exists(M::kList));
  EXPECT_EQ(VarToStr(result->GetValue(M::kDocumentParam)), "1");

  for (const char* id : {"1", "3"})
    ChildOf(document, std::string(M::kListPrefix) + id)->SetCheckState(0);
  result = Result(document, {});
  // With the second amendment unchecked from the start and the other two unchecked now, there is
  // nothing to list. The entry is then left out altogether and not returned as an empty text.
  EXPECT_FALSE(result->Exists(M::kList));

  // No bill: the amendments go, the switches stay, the result is empty.
  Type(document, "");
  EXPECT_EQ(ChildNames(document),
            (std::vector<std::string>{M::kRequestContext, M::kAccepted, M::kCollapse,
                                      M::kSourceData}));
  // The switches are still among the children and some started checked, yet without a bill none of
  // them may reach the result.
  EXPECT_EQ(Result(document, {})->Count(), 0);
}

TEST_F(ModificationParamsTest, TheDataVersionFollowsTheChosenBillsAssembly) {
  // A versioned layer: version 1 in the bill's assembly (code 1), version 2 the current one.
  const Uversionlayers::TVersionLayers& ids =
      Uversionlayers::DeclareVersionLayers(*Builder, *Database);
  Uversionlayers::TVersionRows rows(*Builder, ids);
  const std::string alias = "Тест.Поправки.ВерсииСлоя";
  const int layer = Builder->AddLayer(alias, alias, "LayerData", 1000000, true);
  Builder->AddField(layer, FieldSpec("ID", "ID", 1, 0));
  Builder->AddField(layer, FieldSpec("LayerRef", "LayerRef", 1, 0));
  // The rows form a path from bill to version: assembly 1 has an entry that takes version 1 of
  // this layer, while version 2 is marked as the current one. Two different versions are needed,
  // or following the bill could not be seen.
  rows.Type(0, "Закон");
  rows.Assembly(0, 1);
  rows.Version(alias, 1);
  rows.Version(alias, 2, true);
  rows.Entry(1, alias, 1);
  // The version rows were written directly to the database, so the system layers are reloaded
  // before a controller reads them.
  Uentitymanager::ReloadSystemLayers(Uversionlayers::VersionAliases());

  layerParam_->SetValue(Variant(std::to_string(layer)));
  Ucontrollersitf::CreateController(TAddVersionParamController::RegisteredName)
      ->Perform(TParamValues::Create(
          {{"ПараметрСлой", Itf(Ref<IParamDescription>(layerParam_.get()))},
           {"КоллекцияПараметров", Itf(Ref<IConstraintParams>(collection_.get()))}}));
  const Variant made = collection_->GetValue(Uaddedparams::kVersionParam);
  ASSERT_TRUE(made.IsInterface());
  Ref<IParamDescription> version = Supports<IParamDescription>(made.AsInterface());
  // Before a bill is chosen the parameter starts at the current version, 2. The change to 1
  // further down can therefore come only from the synchronisation.
  EXPECT_EQ(VarToStr(version->GetValue()), "2");
  collection_->SetValue("Слой", Variant(std::to_string(layer)));

  Ref<TParamDescription> document = MakeRef<TParamDescription>();
  document->SetName(M::kDocumentParam);
  // The call that follows passes just the document, so the context has to lead from it to the
  // collection that holds the layer and the version parameter.
  document->GetContext()->SetValue("КоллекцияПараметров",
                                   Itf(Ref<IConstraintParams>(collection_.get())));
  auto sync = [&] {
    Ucontrollersitf::CreateController(TSyncVersionWithDocumentParamsController::RegisteredName)
        ->Perform(TParamValues::Create({{"Параметр", Itf(Ref<IParamDescription>(document.get()))}}));
  };
  document->SetValue(Variant("1"));
  sync();
  // Bill 1 gives assembly 1, and the entry of that assembly for this layer names version 1, so the
  // value goes from 2 to 1. An empty bill afterwards must not bring it back to 2.
  EXPECT_EQ(VarToStr(version->GetValue()), "1");
  // No bill: the version stays as it is.
  document->SetValue(Variant(""));
  sync();
  EXPECT_EQ(VarToStr(version->GetValue()), "1");
  document->SetValue(Variant("999"));
  try {
    sync();
    ADD_FAILURE() << "no error";
  } catch (const EBaseException& e) {
    EXPECT_EQ(e.Message(), "Не удалось найти код сборки проекта закона по ИД 999");
  }
}

TEST_F(ModificationParamsTest, AmendmentColumnsComeOnceAndNameTheRegisterRowsOfEachAmendmentRow) {
  Ref<ILayer> layer = Manager->CreateLayer(Variant("Демо.Поправки.Расходы"));
  // The base rows with the amendment rows of every operation, read for the bill.
  Ref<IVariables> vars = CoVariables::Create();
  vars->SetValue("Документ.ИД", Variant(1));
  // With this variable the base rows are read along with the amendment rows. The 7 records
  // expected below are 3 base rows, whose UpdateGroupIndex is null, and 4 amendment rows.
  vars->SetValue(Umodifications::kWithBaseVar, Variant(1));
  layer->Open(Ref<IInterface>(vars), false);
  TStaticSet& data = *layer->GetData();
  ASSERT_TRUE(data.FindField("UpdateGroupIndex"));
  ASSERT_EQ(data.RecordCount(), 7);
  ASSERT_TRUE(layer->GetContextParams()->Exists("Документ.ИД"));
  // One amendment row names an operation the register does not hold.
  for (data.First(); !data.Eof(); data.Next())
    if (data.FieldText("UpdateGroupIndex") == "2") {
      data.Edit();
      // No operation 999 exists, so this row tests the unmatched case while the three rows left
      // with 1 test the ordinary one. The change is made in the opened data, before the columns
      // are filled.
      data.FieldByName("UpdateGroupIndex")->SetAsInteger(999);
      data.Post();
    }
  auto fill = [&] {
    Ucontrollersitf::CreateController(TAddModificationFieldsController::RegisteredName)
        ->Perform(TParamValues::Create({{"Слой", Itf(layer)}}));
  };
  fill();
  // The second call must neither add the columns again nor describe them again, which the counts
  // of exactly 1 below confirm.
  fill();
  // Each field and description once.
  Ref<ILayerFieldsDescription> described = layer->GetDescription()->GetFieldsDescription();
  for (const char* name :
       {"UpdateGroup__Operation", "UpdateGroup__RequestNum", "UpdateGroup_Amendment"}) {
    SCOPED_TRACE(name);
    int fields = 0, descriptions = 0;
    for (int i = 0; i < data.FieldCount(); ++i) fields += data.Fields(i)->FieldName() == name;
    // The descriptions are walked with their own cursor and the fields by index. Both are counted,
    // since a column could be added once to the data and twice to the description.
    for (described->First(); !described->Eof(); described->Next())
      if (described->FieldName() == name) {
        ++descriptions;
        EXPECT_EQ(described->FieldRole(), -1);
        EXPECT_EQ(described->FieldType(), 3);
      }
    EXPECT_EQ(fields, 1);
    EXPECT_EQ(descriptions, 1);
  }
  // The kind's own description keeps its fields.
  Ref<ILayer> other = Manager->CreateLayer(Variant("Демо.Поправки.Расходы"));
  // The columns belong to the opened layer alone. A second layer of the same kind, created after
  // the first was extended, must not know them, or the description shared by the kind would have
  // been changed.
  EXPECT_FALSE(other->GetDescription()->GetFieldsDescription()->Find("UpdateGroup__RequestNum"));
  other->Finalize();
  // Every amendment row names its operation, request and amendment; the unknown operation says
  // so and leaves the later fields.
  std::vector<std::string> rows;
  // Base rows have a null UpdateGroupIndex and are skipped, so 4 of the 7 rows are collected. The
  // separators keep empty columns visible: the unknown operation ends in "||".
  for (data.First(); !data.Eof(); data.Next())
    if (!data.FieldByName("UpdateGroupIndex")->IsNull())
      rows.push_back(data.FieldText("UpdateGroupIndex") + "|" +
                     data.FieldText("UpdateGroup__Operation") + "|" +
                     data.FieldText("UpdateGroup__RequestNum") + "|" +
                     data.FieldText("UpdateGroup_Amendment"));
  // The texts are sorted so that the comparison does not depend on the order in which the layer
  // returns its rows. As text, "1|" comes before "999|".
  std::sort(rows.begin(), rows.end());
  // (The demo's requests hold no facial account.)
  EXPECT_EQ(rows, (std::vector<std::string>{"1|1|1 (ЛС )|1", "1|1|1 (ЛС )|1", "1|1|1 (ЛС )|1",
                                            "999|!Операция не найдена!||"}));
  layer->Finalize();
}

TEST(BillOfCaptionTest, TheCaptionIsMatchedAsAWholeItem) {
  // The longer caption stands first on purpose. A plain search for "1 - Закон" would find it
  // inside "11 - Закон=6" and return 6; matching whole items gives 5.
  const std::string list = "\"11 - Закон=6\",\"1 - Закон=5\",";
  struct {
    const char* Value;
    const char* Bill;
  } cases[] = {
      {"1 - Закон", "5"},   // contained in "11 - Закон", which comes first
      {"11 - Закон", "6"},
      {"5", "5"},           // an identifier stays itself
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    // A value that matches no caption comes back unchanged, as "5" shows, so a parameter that
    // already holds an identifier can go through the same function. An empty value stays empty.
    EXPECT_EQ(M::BillOfCaption(list, c.Value), c.Bill);
  }
}

TEST_F(ModificationParamsTest, ABillWithoutExactlyOneRowHasNoAssembly) {
  // Calls the lookup directly, without the version parameter around it: bill 1 belongs to assembly
  // 1. For 999 the error has to name the identifier asked for, with the same text that the
  // synchronisation passes on.
  EXPECT_EQ(M::GetAssemblyByProjectId("1"), 1);
  try {
    M::GetAssemblyByProjectId("999");
    ADD_FAILURE() << "no error";
  } catch (const EBaseException& e) {
    EXPECT_EQ(e.Message(), "Не удалось найти код сборки проекта закона по ИД 999");
  }
}

}  // namespace
