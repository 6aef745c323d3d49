// Positional codes of classifiers through the registered controller: a table of data sets
// (flat lists, trees, self-references, isolated and cyclic records, codes given already),
// references filled by the handlers of a layer's event, a layer whose self-reference the user
// is asked about, and the layer calculation, whose positional-code operation reaches the same
// controller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layer-controllers/GenPositionKey.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/DataSetAdapter.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/ModalHost.h"
#include "platform/host/Variables.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

//! Records the warnings shown.
class TWarnings : public TInterfacedObject, public virtual IController {
 public:
  void Perform(const Ref<IParamValues>& params) override {
    // SetUp registers this object under the name of the warning controller, so a warning ends here
    // as its text, kept in the order of the calls.
    Texts.push_back(params->Get_AsString("Текст"));
  }
  std::vector<std::string> Texts;
};

//! A classifier record: its code and its parent's code ("" for none).
struct TNode {
  std::string Code;
  std::string Parent;
  std::string Given = {};  //!< a positional code it has already
};

// Builds an in-memory set with the default field names, which Generate relies on since it passes
// no names. Without withRef the "ParentRef" column is missing altogether, not merely empty.
Ref<TStaticSet> Classifier(const std::vector<TNode>& nodes, bool withRef = true) {
  Ref<TStaticSet> data = MakeRef<TStaticSet>();
  data->CreateField("ID", ftInteger);
  data->CreateField("Код", ftString, 20);
  if (withRef) data->CreateField("ParentRef", ftString, 20);
  data->CreateField("__poskey__", ftString, 100);
  data->CreateField("ControlResult", ftInteger);
  data->CreateField("ControlMessage", ftString, 200);
  data->Open();
  // IDs run from 1 in the order of the nodes, so the record with ID n is nodes[n - 1]; the checks
  // on restored references count on this.
  int id = 0;
  for (const TNode& node : nodes) {
    data->Append();
    data->FieldByName("ID")->SetValue(Variant(++id));
    data->FieldByName("Код")->SetAsString(node.Code);
    // A root keeps NULL here. The withRef test has to come first, as the column does not exist
    // without it.
    if (withRef && !node.Parent.empty()) data->FieldByName("ParentRef")->SetAsString(node.Parent);
    if (!node.Given.empty()) data->FieldByName("__poskey__")->SetAsString(node.Given);
    data->Post();
  }
  return data;
}

//! "code:positional code[:ControlResult]" per record in ID order.
std::vector<std::string> Codes(TStaticSet& data) {
  // Switches the index to "ID" and leaves it so; whoever wants to see the order the controller
  // left must look before calling this.
  data.SetIndexFieldNames("ID");
  std::vector<std::string> out;
  for (data.First(); !data.Eof(); data.Next()) {
    std::string line =
        data.FieldByName("Код")->AsString() + ":" + data.FieldByName("__poskey__")->AsString();
    // The third part appears only for a record that was marked: "Б::3" is a record with no
    // positional code and a ControlResult of 3, while "А:10" has no mark.
    if (!data.FieldByName("ControlResult")->IsNull())
      line += ":" + data.FieldByName("ControlResult")->AsString();
    out.push_back(line);
  }
  return out;
}

// The connection and the project are static and serve all the tests, while the warning recorder
// belongs to one test. Layers are therefore stored under new aliases, and the recorder is
// registered before each test and removed after it.
class GenPositionKeyTest : public ::testing::Test {
 protected:
  static Ref<TQueryManager>& Db() {
    static Ref<TQueryManager> db = SharedTestDatabase().Connect();
    return db;
  }

  void SetUp() override {
    static Ref<TTestProject> project = [] {
      Ref<TTestProject> p = MakeRef<TTestProject>(Db());
      // The project hands out the generators by interface, so they are offered before the manager
      // is asked for.
      p->Offer(IGEN::IID,
               Ref<IInterface>(static_cast<IGEN*>(MakeRef<TDatabaseGenerators>(Db()).get())));
      return p;
    }();
    Manager = GetLayersManager(Ref<IInterface>(static_cast<IInterfaceProvider*>(project.get())));
    // A fatal failure in SetUp keeps the test body from running, so the tests use Manager without
    // checking it.
    ASSERT_TRUE(Manager);
    Controllers()->RegisterInstance("Платформа.Подсказки.ПоказатьПредупреждение",
                                    Ref<IInterface>(Ref<IController>(warnings_)));
  }
  void TearDown() override {
    // The registry outlives the fixture; without this the name would go on pointing at the
    // recorder of a finished test.
    Controllers()->UnregisterClass("Платформа.Подсказки.ПоказатьПредупреждение");
  }
  static Ref<IClassRegistrator> Controllers() {
    Ref<IDynamicObjectFactory> factory = Supports<IDynamicObjectFactory>(
        Uglobalvars::ObjectFactory()->GetChild(Ucontrollersitf::ControllersFactoryName));
    return factory->Registrator();
  }

  //! A layer of the classifier: "Код", "ParentRef", "__poskey__" (text), and optionally the
  //! positional code as a calculated field of the layer.
  std::string AddClassifier(const std::string& stem, const std::vector<TNode>& rows,
                            bool calculated = false) {
    // The database is shared by the tests, so the number keeps two layers of one stem apart, as in
    // "ПозКод.Сам.1" and "ПозКод.Сам.2".
    static int counter = 0;
    const std::string alias = "ПозКод." + stem + "." + std::to_string(++counter);
    TMetadataBuilder b(*Db());
    const int id = b.AddLayer(alias, alias);
    for (const char* name :
         {"ID", "LayerRef", "RVersion", "BudgetRef", "LayerVersion", "UpdateGroupIndex"})
      b.AddField(id, FieldSpec(name, name, 1, 0));
    for (auto [name, column] : {std::pair{"Код", "STRFIELD00"}, {"ParentRef", "STRFIELD01"}}) {
      TFieldSpec spec = FieldSpec(name, column, 3, 2);
      spec.FieldSize = 20;
      b.AddField(id, spec);
    }
    TFieldSpec code = FieldSpec("__poskey__", "STRFIELD02", 3, 2);
    code.FieldSize = 100;
    // With the formula the code is made while the layer is opened with calculation; without it the
    // column stays a plain text field that Generate fills.
    if (calculated) code.Formula = "ПозиционныйКод(\"ParentRef\",\"Код\",1)";
    b.AddField(id, code);
    // Only the code and the parent are stored; a node's Given is ignored here. A root's parent
    // goes in as NULL, not as an empty string.
    for (const TNode& node : rows)
      b.AddRow(id, {{"STRFIELD00", node.Code},
                    {"STRFIELD01", node.Parent.empty() ? Variant::Null() : Variant(node.Parent)}});
    return alias;
  }
  Ref<ILayer> Open(const std::string& alias, bool calculate = false) {
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
    // Each call creates and opens a layer of its own, so opening an alias again shows what is
    // stored and not the pending edits of another layer. The cast by reference throws if the
    // manager answers some other class.
    dynamic_cast<TLayer&>(*layer).Open(Ref<IInterface>(CoVariables::Create()), calculate);
    return layer;
  }
  //! Any layer, for the data-set mode.
  Ref<ILayer> AnyLayer() {
    // The definition is stored once, on the first call, but every call opens it anew.
    static std::string alias = AddClassifier("Любой", {});
    return Open(alias);
  }

  static void Generate(const Ref<ILayer>& layer, const Ref<IInterface>& data = nullptr) {
    Ref<IParamValues> params = TParamValues::Create({{"Слой", Variant(Ref<IInterface>(layer))}});
    // Without a data set the parameter stays absent, and the controller works on the layer's own
    // records.
    if (data) params->Set_AsItf("Данные", data);
    Ucontrollersitf::CreateController(TGenPositionKey::RegisteredName)->Perform(params);
  }

  // Answers the text of what the body throws and "" when it throws nothing, so comparing with ""
  // tells failure from success. Exceptions not derived from std::exception pass through.
  static std::string Error(const std::function<void()>& body) {
    try {
      body();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  TLayersManager* Manager = nullptr;
  Ref<TWarnings> warnings_ = MakeRef<TWarnings>();
};

TEST_F(GenPositionKeyTest, CodesOfDataSets) {
  std::vector<TNode> twelve;
  // Numbering from 101 makes text order equal to number order; plain "к1" to "к12" would sort
  // "к10" before "к2".
  for (int i = 1; i <= 12; ++i) twelve.push_back({"к" + std::to_string(100 + i), ""});
  struct Case {
    const char* name;
    std::vector<TNode> nodes;
    std::vector<std::string> codes;
    std::string mask;
    std::vector<std::string> warnings;
  };
  // Each level adds the record's ordinal among its siblings, and the rest is filled with zeros. In
  // the second case "А" and "Б" are 1 and 2 at the top and "В" is 1 under "А", hence 100, 200 and
  // 110. The codes have as many digits as the mask has letters "a".
  const Case cases[] = {
      {"nine flat records",
       {{"1", ""},
        {"2", ""},
        {"3", ""},
        {"4", ""},
        {"5", ""},
        {"6", ""},
        {"7", ""},
        {"8", ""},
        {"9", ""}},
       {"1:10", "2:20", "3:30", "4:40", "5:50", "6:60", "7:70", "8:80", "9:90"},
       "a.a",
       {}},
      {"two roots and a child",
       {{"А", ""}, {"Б", ""}, {"В", "А"}},
       {"А:100", "Б:200", "В:110"},
       "a.a.a",
       {}},
      {"ordinals follow the classifier order",
       {{"В", "Б"}, {"Б", ""}, {"А", ""}, {"Г", "Б"}},
       {"В:210", "Б:200", "А:100", "Г:220"},
       "a.a.a",
       {}},
      {"twelve records take two digits a level",
       twelve,
       {"к101:0100", "к102:0200", "к103:0300", "к104:0400", "к105:0500", "к106:0600", "к107:0700",
        "к108:0800", "к109:0900", "к110:1000", "к111:1100", "к112:1200"},
       "aa.aa",
       {}},
      {"a self-reference is coded as a root and comes back",
       {{"А", ""}, {"Б", "Б"}, {"В", "Б"}},
       {"А:100", "Б:200", "В:210"},
       "a.a.a",
       {}},
      {"an isolated record",
       {{"А", ""}, {"Б", "Нет"}, {"В", "Б"}},
       {"А:10", "Б::3", "В::3"},
       "a.a",
       {"Ошибка в настройке уровней классификатора! Код изолирован от корневой(-ых) записей: Б",
        "Ошибка в настройке уровней классификатора! Код изолирован от корневой(-ых) записей: В"}},
      {"a child reached twice",
       {{"А", ""}, {"А", ""}, {"В", "А"}},
       {"А:10", "А:20", "В:11:3"},
       "a.a",
       {"Рекурсия в настройке уровней классификатора! Код В"}},
      {"codes given already are kept", {{"А", "", "7"}, {"Б", "", "8"}}, {"А:7", "Б:8"}, "a", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One recorder serves the whole table, so the warnings of the previous case must go first.
    warnings_->Texts.clear();
    Ref<TStaticSet> data = Classifier(c.nodes);
    Ref<ILayer> layer = AnyLayer();
    Generate(layer, Ref<IInterface>(data));
    // Checked before Codes, which replaces this index with "ID".
    EXPECT_EQ(data->IndexFieldNames(), "__poskey__");
    EXPECT_EQ(Codes(*data), c.codes);
    EXPECT_EQ(warnings_->Texts, c.warnings);
    // The codes went into the separate set, yet the mask is set on the layer's field and in its
    // description.
    EXPECT_EQ(layer->GetData()->FieldByName("__poskey__")->EditMask(), c.mask);
    Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
    // Find also moves the description to the field, and Mask below reads the field it stands on.
    ASSERT_TRUE(fields->Find("__poskey__"));
    EXPECT_EQ(fields->Mask(), c.mask);
    // A self-reference comes back once the codes are made.
    data->SetIndexFieldNames("ID");
    for (data->First(); !data->Eof(); data->Next()) {
      const size_t i = static_cast<size_t>(data->FieldByName("ID")->AsInteger() - 1);
      EXPECT_EQ(data->FieldByName("ParentRef")->AsString(), c.nodes[i].Parent);
    }
  }
}

TEST_F(GenPositionKeyTest, FieldNamesAndTheDataSetGiven) {
  // Field names from the parameters; an empty name counts as absent.
  Ref<TStaticSet> data = MakeRef<TStaticSet>();
  data->CreateField("ID", ftInteger);
  data->CreateField("Шифр", ftString, 10);
  data->CreateField("Предок", ftString, 10);
  data->CreateField("Позиция", ftString, 20);
  data->Open();
  // Both members of the pair are C strings, so the test of *parent below looks at the first
  // character and is false for "".
  for (auto [code, parent] : {std::pair{"x", ""}, {"y", "x"}}) {
    data->Append();
    data->FieldByName("Шифр")->SetAsString(code);
    if (*parent) data->FieldByName("Предок")->SetAsString(parent);
    data->Post();
  }
  // Here the set goes in behind an adapter, whereas Generate hands over the TStaticSet itself; the
  // controller has to take both.
  Ucontrollersitf::CreateController(TGenPositionKey::RegisteredName)
      ->Perform(
          TParamValues::Create({{"Слой", Variant(Ref<IInterface>(AnyLayer()))},
                                {"Данные", Variant(Ref<IInterface>(Ref<IStaticSet>(
                                               MakeRef<TStaticSetAdapter>(nullptr, data, false))))},
                                {"ПолеКод", "Позиция"},
                                {"ПолеСсылка", "Предок"},
                                {"ПолеКлассификатор", "Шифр"}}));
  data->First();
  // "x" is the first root and "y" its first child, so with a tree two levels deep the codes are
  // 100 and 110.
  EXPECT_EQ(data->FieldByName("Позиция")->AsString(), "100");
  data->Next();
  EXPECT_EQ(data->FieldByName("Позиция")->AsString(), "110");
  // A "Данные" that is no data set, and a data set without the code field, fail.
  EXPECT_NE(Error([&] { Generate(AnyLayer(), Ref<IInterface>(CoVariables::Create())); }), "");
  Ref<TStaticSet> bare = MakeRef<TStaticSet>();
  bare->CreateField("Код", ftString, 10);
  bare->Open();
  EXPECT_NE(Error([&] { Generate(AnyLayer(), Ref<IInterface>(bare)); }), "");
  // Generate would fill in "Слой", so this call, which leaves it out, goes to the controller
  // directly. Only the throw is checked, not its text.
  EXPECT_NE(Error([&] {
              Ucontrollersitf::CreateController(TGenPositionKey::RegisteredName)
                  ->Perform(TParamValues::Create({{"Данные", Variant(Ref<IInterface>(bare))}}));
            }),
            "");
}

TEST_F(GenPositionKeyTest, ReferencesFromTheHandlersOfTheLayersEvent) {
  Ref<TStaticSet> data = Classifier({{"А", ""}, {"Б", ""}, {"АБ", ""}}, false);
  Ref<ILayer> layer = AnyLayer();
  // Without a handler every record is a root.
  Generate(layer, Ref<IInterface>(data));
  // The list is in ID order but the ordinals follow the text order "А", "АБ", "Б", which gives
  // "АБ" 20 and "Б" 30.
  EXPECT_EQ(Codes(*data), (std::vector<std::string>{"А:10", "Б:30", "АБ:20"}));

  // A new set is needed: the first one has its codes by now, and codes given already are kept.
  data = Classifier({{"А", ""}, {"Б", ""}, {"АБ", ""}}, false);
  std::vector<std::string> given;
  layer->ConnectController(
      "ГенерацияСсылкиНаПредка",
      Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>& params) {
        given = {params->Get_AsString("ПолеКод"), params->Get_AsString("ПолеСсылка")};
        Ref<IStaticSet> adapter = params->Get_AsItf<IStaticSet>("Данные");
        // A fatal assertion in a lambda leaves only the lambda; the test itself goes on.
        ASSERT_TRUE(adapter);
        TStaticSet& rows = *adapter->GetDataSet();
        // The size below counts bytes: a Cyrillic letter takes two in UTF-8, so "А" has 2 and "АБ"
        // has 4, and only "АБ" passes.
        for (rows.First(); !rows.Eof(); rows.Next())
          if (rows.FieldByName("Код")->AsString().size() > 2) {  // "АБ" under "А"
            rows.Edit();
            // The set was built without this column, so the controller must have added it before
            // calling the handler.
            rows.FieldByName("ParentRef")->SetAsString("А");
            rows.Post();
          }
      })));
  Generate(layer, Ref<IInterface>(data));
  EXPECT_EQ(given, (std::vector<std::string>{"__poskey__", "ParentRef"}));
  EXPECT_EQ(Codes(*data), (std::vector<std::string>{"А:100", "Б:200", "АБ:110"}));
  // The added column is taken away again once the codes are made.
  EXPECT_FALSE(data->FindField("ParentRef"));
}

TEST_F(GenPositionKeyTest, ASelfReferenceOfALayerIsAskedAbout) {
  const std::string text =
      "При генерации позиционного кода обнаружена ошибка.\n\rЗапись с кодом Б ссылается сама на "
      "себя [ID: %s]\n\rУдалить ссылку?";
  // "В" hangs on the self-referring "Б", so the data still has two levels after that reference is
  // cleared.
  const std::string alias = AddClassifier("Сам", {{"А", ""}, {"Б", "Б"}, {"В", "Б"}});
  {
    // The block ends the first modal host and its layer before the second run installs its own.
    Ref<ILayer> layer = Open(alias);
    ASSERT_TRUE(layer->GetData()->Locate("Код", Variant("Б")));
    const std::string id = layer->GetData()->FieldByName("ID")->AsString();
    auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
    TModalHostScope scope{Ref<IModalHost>(host)};
    host->Expect(TModalKind::MessageDialog, Text::Format(text, {id}), mrNo);
    // The answer No stops the generation with an exception, whose text is the middle line of the
    // question without the offer to delete.
    EXPECT_EQ(Error([&] { Generate(layer); }),
              "Запись с кодом Б ссылается сама на себя [ID: " + id + "]");
    EXPECT_TRUE(host->VerifyAllShown());
    EXPECT_FALSE(layer->UpdatesPending());
  }
  Ref<ILayer> layer = Open(alias);
  ASSERT_TRUE(layer->GetData()->Locate("Код", Variant("Б")));
  const std::string id = layer->GetData()->FieldByName("ID")->AsString();
  auto host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  TModalHostScope scope{Ref<IModalHost>(host)};
  host->Expect(TModalKind::MessageDialog, Text::Format(text, {id}), mrYes);
  Generate(layer);
  EXPECT_TRUE(host->VerifyAllShown());
  TStaticSet& data = *layer->GetData();
  // The generation may have moved the cursor, so the record is looked up again.
  ASSERT_TRUE(data.Locate("Код", Variant("Б")));
  EXPECT_TRUE(data.FieldByName("ParentRef")->IsNull());
  // With its reference gone "Б" is the second root, and "В" below it makes the code three digits
  // long: 200.
  EXPECT_EQ(data.FieldByName("__poskey__")->AsString(), "200");
  // The cleared reference is a pending edit of the layer: nothing was saved.
  EXPECT_TRUE(layer->UpdatesPending());
  Ref<ILayer> stored = Open(alias);
  ASSERT_TRUE(stored->GetData()->Locate("Код", Variant("Б")));
  EXPECT_EQ(stored->GetData()->FieldByName("ParentRef")->AsString(), "Б");
}

TEST_F(GenPositionKeyTest, TheLayerCalculationReachesTheController) {
  // "Г" lies under "В" and "В" under "А", three levels in all, so the codes have four digits.
  const std::string alias =
      AddClassifier("Расчёт", {{"А", ""}, {"Б", ""}, {"В", "А"}, {"Г", "В"}}, true);
  // Opening with calculation is all that is done here; Generate is not called, so the codes can
  // come only from the field's formula.
  Ref<ILayer> layer = Open(alias, true);
  TStaticSet& data = *layer->GetData();
  std::vector<std::string> codes;
  data.SetIndexFieldNames("Код");
  for (data.First(); !data.Eof(); data.Next())
    codes.push_back(data.FieldByName("Код")->AsString() + ":" +
                    data.FieldByName("__poskey__")->AsString());
  // Each step down fills one more digit: "А" 1000, its child "В" 1100, and that one's child "Г"
  // 1110.
  EXPECT_EQ(codes, (std::vector<std::string>{"А:1000", "Б:2000", "В:1100", "Г:1110"}));
  EXPECT_EQ(data.FieldByName("__poskey__")->EditMask(), "a.a.a.a");
}

}  // namespace
