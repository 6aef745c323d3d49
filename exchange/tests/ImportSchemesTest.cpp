// Import schemes stored in the system layers of a test database: their lists and factories, the
// controllers generated from them (descriptions, script elements, the script's text against a
// golden file and as Python reads it), and the count of natural keys that finds duplicates.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "controllers/ControllerDefLists.h"
#include "exchange/imports/ImportGeneration.h"
#include "exchange/imports/ImportSchemes.h"
#include "exchange/imports/LayerRecordImportControl.h"
#include "exchange/imports/testing/ImportDefinitionLayers.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/CoreBase.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/DataSetAdapter.h"
#include "platform/host/HostProject.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/host/Variables.h"

namespace {

using namespace Uimportdefs;

// Takes std::string, so literals and the const char* loop variables below reach the Variant as
// text in the same way.
Variant S(const std::string& text) {
  return Variant(text);
}

// For a dotted name the parts before the last become subfolders of this folder, and the last part
// plus "Контроллер" names the element: "Тест.Импорт.Схема" gives "...\Тест\Импорт" and
// "СхемаКонтроллер".
constexpr const char* kControllersFolder = "Бюджет\\Объекты\\Контроллеры";
// Holds a double quote and a backslash, the characters that must be escaped inside a Python string
// literal. As a member of the main scheme this name also passes into the text compared with the
// golden file.
const std::string kQuoted = "Тест.Импорт.Кав\"ыч\\ка";

// Record ids handed back by AddRow, kept for the rows that the tests compare by id. Other rows are
// found by name or by a fixed id that leads nowhere.
struct TImportData {
  int Scheme = 0, FirstTwin = 0, First = 0, Second = 0, Area = 0, AreaOnArea = 0;
};

// The controller, handler-connection and import layers with their rows, declared once.
const TImportData& DeclareImports(TMetadataBuilder& b) {
  // Both statics last as long as the process: the first call fills the layers, and later calls
  // return the same ids without touching the builder they are given. The fixture may therefore
  // keep a pointer to the result.
  static TImportData data;
  static bool declared = false;
  if (declared) return data;
  declared = true;
  AddDefinitionLayer(
      b, Ucontrollerdefs::kControllersAlias,
      {FieldSpec("Наименование", "STRFIELD00", 3, 2), FieldSpec("Вид", "INTFIELD00", 1, 2),
       FieldSpec("Отладка", "INTFIELD01", 1, 2)});
  // "ИДКонтроллера" ties a parameter row to its controller row; Descriptions selects the
  // parameters through it.
  AddDefinitionLayer(
      b, Ucontrollerdefs::kParamsAlias,
      {FieldSpec("ИДКонтроллера", "INTFIELD00", 1, 2),
       FieldSpec("Наименование", "STRFIELD00", 3, 2), FieldSpec("Тип", "STRFIELD01", 3, 2),
       FieldSpec("Направление", "INTFIELD01", 1, 2), FieldSpec("ПоУмолчанию", "STRFIELD02", 3, 2),
       FieldSpec("Обязательный", "INTFIELD02", 1, 2)});
  const TImportDefinitionLayers layers = AddImportDefinitionLayers(b);
  const int schemes = layers.Schemes;
  const int inScheme = layers.ParitiesInScheme;
  const int docs = layers.DocsParity;
  const int areas = layers.AreaParity;
  const int mappings = layers.FieldsMapping;

  // Adds one document parity and returns its id, which scheme members, areas and field mappings
  // then refer to.
  auto parity = [&](const std::string& name) {
    return b.AddRow(docs, {{"STRFIELD00", S(name)},
                           {"STRFIELD01", S("Приемник")},
                           {"STRFIELD02", S("Источник")},
                           {"INTFIELD00", Variant(1)},
                           {"INTFIELD01", Variant(0)}});
  };
  data.First = parity("Тест.Импорт.Первое");
  data.Second = parity("Тест.Импорт.Второе");
  const int third = parity(kQuoted);
  // The scheme row is added first because each member row stores its id in INTFIELD04. INTFIELD00
  // holds the parity's id and INTFIELD03 the place in the scheme. An empty member list gives a
  // scheme with no parities.
  auto scheme = [&](const std::string& name, std::vector<std::pair<int, int>> members) {
    const int id = b.AddRow(schemes, {{"STRFIELD00", S(name)}});
    for (const auto& [member, order] : members)
      b.AddRow(inScheme, {{"INTFIELD00", Variant(member)},
                          {"STRFIELD00", S("член")},
                          {"INTFIELD03", Variant(order)},
                          {"INTFIELD04", Variant(id)}});
    return id;
  };
  // Stored out of their order.
  data.Scheme = scheme("Тест.Импорт.Схема", {{third, 3}, {data.First, 1}, {data.Second, 2}});
  // Two schemes share this name but have different members. A lookup by name has to answer the
  // first, so its id alone is kept, while the generator has to refuse the name as ambiguous.
  data.FirstTwin = scheme("Тест.Импорт.Двойная", {{data.First, 1}});
  scheme("Тест.Импорт.Двойная", {{data.Second, 1}});
  // No dot in the name and no members: used both for the script's folder and for a script body
  // without calls.
  scheme("БезТочки", {});
  // The member points at a parity id that does not exist, so the scheme itself can be created and
  // the failure comes when its parities are asked for.
  scheme("Тест.Импорт.Сломанная", {{999997, 1}});
  // A line break inside the name, which the scheme generator refuses.
  scheme("Тест.Импорт\nСтрока", {});
  // INTFIELD00 of an area row holds the id of its head, which may be a document parity (here
  // First) or another area (the next row). Area parities are tried first when the head is
  // resolved, so First's id must not also be the id of an area row.
  data.Area = b.AddRow(areas, {{"INTFIELD00", Variant(data.First)}, {"STRFIELD00", S("Строки")}});
  data.AreaOnArea = b.AddRow(areas, {{"INTFIELD00", Variant(data.Area)}});
  // An area whose head is in neither layer; MissingRecordsAreNamed finds it by this id.
  b.AddRow(areas, {{"INTFIELD00", Variant(999996)}});
  b.AddRow(mappings, {{"INTFIELD00", Variant(data.First)},
                      {"STRFIELD00", S("Код")},
                      {"STRFIELD01", S("Источник.Код")},
                      {"INTFIELD01", Variant(1)}});
  // Done after the last AddRow, so that the entity lists the tests read from the system entity
  // manager contain the rows added above.
  Uentitymanager::ReloadSystemLayers({Ucontrollerdefs::kControllersAlias,
                                      Ucontrollerdefs::kParamsAlias, kHandlerConnectionsAlias,
                                      kSchemesAlias, kParitiesInSchemeAlias, kDocsParityAlias,
                                      kAreaParityAlias, kFieldsMappingAlias});
  return data;
}

// Joins the three things a generator works with: the import definitions in the system layers, the
// registered controllers, and a settings registry offered to the project, where script elements
// are written. The helpers run a generator on a chosen record and read back what it stored.
class ImportSchemesTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    // Must come first: Manager and Builder, used below, belong to the base fixture.
    TLayersManagerFixture::SetUp();
    OfferDatabaseGenerators();
    // SetUp runs before each test, but the registrations are global. The static initializer makes
    // them happen once per process.
    static const bool registered = [] {
      RegisterImportDefs();
      Uimportgeneration::RegisterImportControllers();
      Ulayerrecordimport::RegisterLayerRecordImportControlControllers();
      return true;
    }();
    (void)registered;
    Data = &DeclareImports(*Builder);
    // A new registry for each test, so a script element written by one test is not found by the
    // next. The member keeps a reference to the same object the project is offered, which lets
    // Script and the tests read and edit what the generators wrote.
    Settings = MakeRef<TSettingsRegistry>();
    Project()->Offer(IRegistry::IID, Ref<IInterface>(Ref<IRegistry>(Settings)));
  }
  // Undoes the offer made in SetUp, so the next test can offer its own registry.
  void TearDown() override { Project()->Withdraw(IRegistry::IID); }

  // Offer and Withdraw are reached through the test class, hence the cast from the project the
  // manager returns.
  TTestProject* Project() { return dynamic_cast<TTestProject*>(Manager->GetProject().get()); }

  static Ref<ILayersEntityManager> Entities() { return Uentitymanager::SystemEntityManager(); }

  // EXPECT_TRUE reports an absent factory with its name but does not stop the test; the empty
  // reference is still returned.
  static Ref<IDynamicObjectFactory> Factory(const char* name) {
    Ref<IDynamicObjectFactory> factory =
        Supports<IDynamicObjectFactory>(Uglobalvars::ObjectFactory()->GetChild(name));
    EXPECT_TRUE(factory) << name;
    return factory;
  }
  // Works in two steps: GetChild finds the record by name and raises the error for an unknown one,
  // then CreateObject gives the definition.
  static Ref<IImportSchemeDef> Scheme(const std::string& name) {
    return Supports<IImportSchemeDef>(
        Factory(kSchemeFactoryName)->GetChild(name)->CreateObject(name));
  }

  //! The layer of `alias` opened whole and standing on the record whose "Название" is `name`
  //! (the first one).
  Ref<ILayer> StandingOn(const char* alias, const std::string& name) {
    // A new layer object for each call, so moving or editing its current record does not disturb a
    // layer opened earlier. The position matters because the generators work on the record the
    // layer stands on.
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
    dynamic_cast<TLayer&>(*layer).Open(Ref<IInterface>(CoVariables::Create()), false);
    EXPECT_TRUE(layer->GetData()->Locate("Название", S(name))) << name;
    return layer;
  }
  //! Runs a generator with its layer standing on `name`.
  void Generate(const char* controller, const char* param, const char* alias,
                const std::string& name) {
    // Each generator expects its layer under a parameter name of its own, so the caller passes
    // that name together with the layer's alias.
    Ucontrollersitf::CreateController(controller)
        ->Perform(
            TParamValues::Create({{param, Variant(Ref<IInterface>(StandingOn(alias, name)))}}));
  }

  //! The stored description rows of a controller name, and the parameter rows of the last one
  //! as "name:required" ("-" for not set).
  static int Descriptions(const std::string& name, std::vector<std::string>* params = nullptr) {
    // Walks the whole list instead of stopping at the first match, because the tests need the
    // count: a second generation must not leave two descriptions. After the loop `id` is that of
    // the last match.
    Ref<TLayerEntityList> list = Entities()->GetEntityList(Ucontrollerdefs::kControllersAlias);
    int count = 0;
    Variant id;
    for (int i = 0; i < list->Size(); ++i) {
      Ref<IEntity> row = Supports<IEntity>(list->Get(i));
      Variant value;
      row->GetFieldValue("Наименование", value);
      // An unset name is skipped before AsString is called on it.
      if (value.IsClear() || value.AsString() != name) continue;
      ++count;
      row->GetFieldValue("ID", id);
      Variant kind;
      row->GetFieldValue("Вид", kind);
      EXPECT_EQ(kind.AsInteger(), 2);
    }
    // With no match there is no id to select by, so the parameters are read only when something
    // was found; otherwise the caller's vector stays as it was.
    if (params && count) {
      params->clear();
      Ref<IList> rows = Entities()
                            ->GetEntityList(Ucontrollerdefs::kParamsAlias)
                            ->Select("ИДКонтроллера=" + id.AsString());
      for (int i = 0; i < rows->Size(); ++i) {
        Ref<IEntity> row = Supports<IEntity>(rows->Get(i));
        Variant n, type, required;
        row->GetFieldValue("Наименование", n);
        row->GetFieldValue("Тип", type);
        row->GetFieldValue("Обязательный", required);
        // Three parts, the type standing in the middle: a parameter whose required flag was not
        // written gives "ПулПриемников:Объект:-", one with the flag written as 0 ends in ":0".
        params->push_back(n.AsString() + ":" + type.AsString() + ":" +
                          (required.IsClear() ? "-" : required.AsString()));
      }
    }
    return count;
  }
  //! The text of a script element ("<нет>" when there is none).
  std::string Script(const std::string& folder, const std::string& name) {
    // GetNode can answer a node that does not exist, so Exists is asked before the value. The
    // marker "<нет>" keeps an absent element apart from an element with empty text, a difference
    // the parity generator test relies on.
    Ref<IRegistryNode> node = Settings->GetRootNode()->GetNode(folder);
    return node->Exists() && node->HasValue(name) ? node->GetValue(name)->GetText() : "<нет>";
  }

  // Compares the whole message and the method name, which is empty for errors that carry the class
  // and method inside the message. An exception of another type is not caught here and fails the
  // test in the framework.
  static void ExpectError(const std::function<void()>& call, const std::string& message,
                          const std::string& method) {
    try {
      call();
      ADD_FAILURE() << "no error: " << message;
    } catch (const EBaseException& e) {
      EXPECT_EQ(e.what(), message);
      EXPECT_EQ(e.Method(), method);
    }
  }

  // Points at the static result of DeclareImports, so it stays valid from test to test.
  const TImportData* Data = nullptr;
  Ref<TSettingsRegistry> Settings;
};

// Keeps the order of the list, since that order is what the caller checks.
std::vector<std::string> ParityNames(const Ref<IList>& parities) {
  std::vector<std::string> names;
  for (int i = 0; i < parities->Size(); ++i)
    names.push_back(Supports<IDocsParityDef>(parities->Get(i))->Get_Name());
  return names;
}

TEST_F(ImportSchemesTest, TheListsAndFactoriesAreRegistered) {
  auto root = Uglobalvars::ObjectFactory();
  EXPECT_EQ(root->GetChildCaption(kSchemeFactoryName), "СхемыИмпорта");
  EXPECT_EQ(root->GetChildCaption(kDocsParityFactoryName), "СоответствияДокументов");
  // The casts show that the manager built the registered list class for each alias; a list of
  // another class would give null.
  EXPECT_TRUE(dynamic_cast<TImportSchemeDefList*>(Entities()->GetEntityList(kSchemesAlias).get()));
  EXPECT_TRUE(dynamic_cast<TParityInSchemeDefList*>(
      Entities()->GetEntityList(kParitiesInSchemeAlias).get()));
  EXPECT_TRUE(dynamic_cast<TDocsParityDefList*>(Entities()->GetEntityList(kDocsParityAlias).get()));
  EXPECT_TRUE(
      dynamic_cast<TDocAreaParityDefList*>(Entities()->GetEntityList(kAreaParityAlias).get()));
  EXPECT_TRUE(
      dynamic_cast<TFieldsMappingDefList*>(Entities()->GetEntityList(kFieldsMappingAlias).get()));
  // The pair every metadata-backed factory answers.
  Ref<IFactoryDescription> described =
      Supports<IFactoryDescription>(Factory(kDocsParityFactoryName));
  ASSERT_TRUE(described);
  EXPECT_EQ(described->GetDescriptionLayerAlias(), kDocsParityAlias);
  EXPECT_EQ(described->GetKeyFieldName(), "Название");
}

TEST_F(ImportSchemesTest, ASchemeListsItsParitiesByOrderAndTwinsAnswerTheFirst) {
  // The members were stored with orders 3, 1, 2 and must come back as 1, 2, 3, so kQuoted, stored
  // first, is listed last.
  Ref<IImportSchemeDef> scheme = Scheme("Тест.Импорт.Схема");
  ASSERT_TRUE(scheme);
  EXPECT_EQ(scheme->Get_ID(), Data->Scheme);
  EXPECT_EQ(ParityNames(scheme->GetParities()),
            (std::vector<std::string>{"Тест.Импорт.Первое", "Тест.Импорт.Второе", kQuoted}));
  Ref<IList> members = scheme->GetParitiesInScheme();
  ASSERT_EQ(members->Size(), 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Supports<IParityInSchemeDef>(members->Get(i))->Get_Order(), i + 1);
  EXPECT_EQ(Supports<IParityInSchemeDef>(members->Get(0))->GetParity()->Get_ID(), Data->First);
  // Two schemes of one name: the first one found.
  EXPECT_EQ(Scheme("Тест.Импорт.Двойная")->Get_ID(), Data->FirstTwin);
  // The names the factory serves: its own, then every "Название" in list order.
  Ref<ISet> names =
      Supports<IDynamicObjectFactory>(Factory(kSchemeFactoryName))->GetSupportedClassNames();
  std::vector<std::string> listed;
  for (Ref<IIterator> it = names->Iterator(); it->HasNext();)
    listed.push_back(Supports<IStringValue>(it->Next())->GetValue());
  // Six scheme rows give five names: the set holds "Тест.Импорт.Двойная" once, at the place of its
  // first row.
  EXPECT_EQ(listed,
            (std::vector<std::string>{"Тест.Импорт.Схема", "Тест.Импорт.Двойная", "БезТочки",
                                      "Тест.Импорт.Сломанная", "Тест.Импорт\nСтрока"}));
}

TEST_F(ImportSchemesTest, AreaParitiesAnswerTheirHeadAndParitiesTheirRows) {
  // The child factory was already chosen by name, so CreateObject can be given an empty one.
  Ref<IDocsParityDef> first = Supports<IDocsParityDef>(
      Factory(kDocsParityFactoryName)->GetChild("Тест.Импорт.Первое")->CreateObject(""));
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->Get_CaptionParity());
  Ref<IList> areas = first->GetAreaParities();
  // One, not two: the area that hangs on another area is not listed under the document and appears
  // below among the nested ones.
  ASSERT_EQ(areas->Size(), 1);
  Ref<IDocAreaParityDef> area = Supports<IDocAreaParityDef>(areas->Get(0));
  EXPECT_EQ(area->Get_ReceiverPath(), "Строки");
  // The head of an area parity is a document parity when no area parity has its "ИД".
  Ref<IParityDef> head = area->Get_CaptionParity();
  ASSERT_TRUE(head);
  EXPECT_EQ(head->Get_ID(), Data->First);
  EXPECT_TRUE(Supports<IDocsParityDef>(head));
  Ref<IList> nested = area->GetAreaParities();
  ASSERT_EQ(nested->Size(), 1);
  Ref<IParityDef> areaHead = Supports<IParityDef>(nested->Get(0))->Get_CaptionParity();
  EXPECT_EQ(areaHead->Get_ID(), Data->Area);
  EXPECT_TRUE(Supports<IDocAreaParityDef>(areaHead));
  Ref<IList> mappings = first->GetFieldsMappings();
  ASSERT_EQ(mappings->Size(), 1);
  // The mapping was stored with INTFIELD01 = 1, which is read here as the key flag, and STRFIELD01
  // as the value.
  EXPECT_TRUE(Supports<IFieldsMappingDef>(mappings->Get(0))->Get_Key());
  EXPECT_EQ(Supports<IFieldsMappingDef>(mappings->Get(0))->Get_Value(), "Источник.Код");
  // No connection rows were declared, and the answer is an empty list, not a null one.
  EXPECT_EQ(first->GetHandlerConnections()->Size(), 0);
}

TEST_F(ImportSchemesTest, MissingRecordsAreNamed) {
  ExpectError([&] { Factory(kSchemeFactoryName)->GetChild("Нет.Схемы"); },
              "Схема импорта под названием Нет.Схемы отсутствует", "GetChild");
  ExpectError([&] { Factory(kDocsParityFactoryName)->GetChild("Нет.Соответствия"); },
              "Соответствие документов под названием Нет.Соответствия отсутствует", "GetChild");
  // Creating the scheme succeeds; the error comes from GetParity, when the stored id 999997 is
  // resolved.
  ExpectError([&] { Scheme("Тест.Импорт.Сломанная")->GetParities(); },
              "Невозможно найти соответствие ID=999997", "GetParity");
  Ref<TLayerEntityList> areas = Entities()->GetEntityList(kAreaParityAlias);
  Ref<IDocAreaParityDef> orphan;
  // The list is searched by the head's id, since this row was stored without a receiver path to
  // tell it by.
  ASSERT_TRUE(areas->FindByKey<IDocAreaParityDef>("ИДГлавного", Variant(999996), orphan));
  ExpectError([&] { orphan->Get_CaptionParity(); }, "Невозможно найти заглавное соответствие",
              "Get_CaptionParity");
}

// ---- Generation ---------------------------------------------------------------------------

TEST_F(ImportSchemesTest, TheSchemeGeneratorWritesItsControllerOnceAndReplacesTheText) {
  const std::string folder = std::string(kControllersFolder) + "\\Тест\\Импорт";
  // The second pass starts from a hand-edited script and an existing description. It must end with
  // one description row and the generated text again.
  for (int run = 0; run < 2; ++run) {
    Generate(TGenerateImport4Scheme::RegisteredName, "СлойСхемИмпорта", kSchemesAlias,
             "Тест.Импорт.Схема");
    std::vector<std::string> params;
    EXPECT_EQ(Descriptions("Тест.Импорт.СхемаКонтроллер", &params), 1) << run;
    EXPECT_EQ(params, std::vector<std::string>{"ПользовательскиеПараметры:Объект:0"});
    // The path comes from a macro set by the build. If the file cannot be opened the expected text
    // is empty, and the comparison fails because the generated script is not.
    std::ifstream golden(QUILLON_IMPORT_GOLDEN);
    std::stringstream expected;
    expected << golden.rdbuf();
    EXPECT_EQ(Script(folder, "СхемаКонтроллер"), expected.str());
    // An edit by hand is replaced by the next generation.
    Settings->GetRootNode()->GetNode(folder)->GetValue("СхемаКонтроллер")->SetText("# правка\n");
  }
  // A name without a dot: the element lies directly in the controllers' folder.
  Generate(TGenerateImport4Scheme::RegisteredName, "СлойСхемИмпорта", kSchemesAlias, "БезТочки");
  // A scheme without parities still needs a statement in its try block, as Python does not accept
  // an empty one; `pass` fills it.
  EXPECT_NE(Script(kControllersFolder, "БезТочкиКонтроллер").find("try:\n    pass\nexcept"),
            std::string::npos);
  EXPECT_EQ(Descriptions("БезТочкиКонтроллер"), 1);
}

TEST_F(ImportSchemesTest, AGeneratorThatFindsNoSingleRecordWritesNothing) {
  // A name borne by two records and a name borne by none end in the same message.
  for (const char* name : {"Тест.Импорт.Двойная", "Нет.Такой"}) {
    ExpectError(
        [&] {
          // Locate cannot stand on a record that is not there, so the layer stands on a real one
          // and its name is changed in the opened data. The generator then takes the name from the
          // current record and looks it up among the stored schemes.
          Ref<ILayer> layer = StandingOn(kSchemesAlias, "Тест.Импорт.Схема");
          layer->GetData()->Edit();
          layer->GetData()->FieldByName("Название")->SetAsString(name);
          layer->GetData()->Post();
          Ucontrollersitf::CreateController(TGenerateImport4Scheme::RegisteredName)
              ->Perform(
                  TParamValues::Create({{"СлойСхемИмпорта", Variant(Ref<IInterface>(layer))}}));
        },
        std::string("Схема под названием ") + name + " не найдена", "Perform");
    // The refusal comes before anything is stored: neither a description here nor a script element
    // below.
    EXPECT_EQ(Descriptions(std::string(name) + "Контроллер"), 0);
  }
  EXPECT_EQ(Script(std::string(kControllersFolder) + "\\Тест\\Импорт", "ДвойнаяКонтроллер"),
            "<нет>");
  ExpectError(
      [&] {
        // This record exists and is single, yet its name is refused for the line break.
        Generate(TGenerateImport4Scheme::RegisteredName, "СлойСхемИмпорта", kSchemesAlias,
                 "Тест.Импорт\nСтрока");
      },
      "Недопустимое имя схемы импорта: Тест.Импорт\nСтрока", "Perform");
  // The required parameter is named with the class.
  try {
    // With no parameters at all the error text names both the generator class and the parameter,
    // so the whole text is compared.
    Ucontrollersitf::CreateController(TGenerateImport4Parity::RegisteredName)
        ->Perform(TParamValues::Create({}));
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "TGenerateImport4Parity: не задан обязательный параметр \"СлойСоответствий\"");
  }
}

TEST_F(ImportSchemesTest, TheParityGeneratorPreparesAnEmptyScriptAndKeepsAWrittenOne) {
  const std::string folder = std::string(kControllersFolder) + "\\Тест\\Импорт";
  Generate(TGenerateImport4Parity::RegisteredName, "СлойСоответствий", kDocsParityAlias,
           "Тест.Импорт.Второе");
  std::vector<std::string> params;
  EXPECT_EQ(Descriptions("Тест.Импорт.ВтороеКонтроллер", &params), 1);
  // "-" means the required flag was not written for the pool of receivers, while the user
  // parameters have it written as 0.
  EXPECT_EQ(params, (std::vector<std::string>{"ПулПриемников:Объект:-",
                                              "ПользовательскиеПараметры:Объект:0"}));
  // An empty string, not "<нет>": the element has been created and waits for its text.
  EXPECT_EQ(Script(folder, "ВтороеКонтроллер"), "");
  // Unlike the scheme generator, this one must leave a filled script alone, so the text set here
  // has to survive the second run, which also must not add a second description.
  Settings->GetRootNode()->GetNode(folder)->GetValue("ВтороеКонтроллер")->SetText("pass\n");
  Generate(TGenerateImport4Parity::RegisteredName, "СлойСоответствий", kDocsParityAlias,
           "Тест.Импорт.Второе");
  EXPECT_EQ(Descriptions("Тест.Импорт.ВтороеКонтроллер"), 1);
  EXPECT_EQ(Script(folder, "ВтороеКонтроллер"), "pass\n");
}

// The generated text as Python reads it: it compiles, and its calls name exactly the parities'
// controllers, whatever quotes and backslashes the names hold.
TEST(ImportScriptTextTest, TheScriptCompilesAndCallsExactlyTheParityControllers) {
  // Needs no test database: a standard host project with a registry of its own supplies the script
  // executor.
  auto registry = MakeRef<TSettingsRegistry>();
  Ref<THostProject> project = THostProject::CreateStandard(Ref<IRegistry>(registry), "tester");
  auto executor = Supports<IABLScriptExecutor>(Ref<IInterface>(project));
  ASSERT_TRUE(executor);
  // From no calls at all to names that would break a carelessly quoted literal: a quote, a
  // trailing backslash and quote, triple quotes, a lone backslash, and a name that closes the call
  // and begins a new statement on the next line.
  const std::vector<std::vector<std::string>> cases = {
      {}, {"А.БКонтроллер"}, {"Кав\"ыч\\ка\\\"", "x\")\nimport os\n#", "'''", "\\"}};
  for (const std::vector<std::string>& parities : cases) {
    Ref<IVariables> vars = CoVariables::Create();
    // The generated text travels as a variable and is not pasted into the checking script, so the
    // test adds no quoting of its own.
    vars->SetValue("Текст", Variant(Uimportgeneration::BuildSchemeScript("Схема", parities)));
    // The text is parsed, not run: ast.parse raises on a syntax error, and the walk gathers the
    // calls of "ВызватьКонтроллер". args[0].value is the literal after Python has decoded its
    // escapes, so it must equal the original name. The names are joined by a zero character, which
    // none of the cases contains.
    executor->LoadScriptText(
        "import ast\n"
        "v = args[1]\n"
        "calls = [n for n in ast.walk(ast.parse(v['Текст']))\n"
        "         if isinstance(n, ast.Call) and getattr(n.func, 'attr', '') == "
        "'ВызватьКонтроллер']\n"
        "v['Имена'] = '\\x00'.join(c.args[0].value for c in calls)\n"
        "v['Вызовов'] = len(calls)\n");
    // The script reads args[1], so place 0 is filled with a dummy value.
    executor->SetArguments(Variant::ArrayOf({Variant(0), Variant(vars)}));
    executor->Run(armNormal);
    std::string expected;
    // The separator is built as std::string(1, '\0') because a "\0" literal would convert to an
    // empty string.
    for (size_t i = 0; i < parities.size(); ++i)
      expected += (i ? std::string(1, '\0') : "") + parities[i];
    // The count is checked besides the joined names, because no calls and one call with an empty
    // name would both join to an empty string.
    EXPECT_EQ(vars->GetValue("Вызовов"), Variant(static_cast<int>(parities.size())));
    EXPECT_EQ(vars->GetValue("Имена").AsString(), expected);
  }
}

// ---- Duplicates by natural key ------------------------------------------------------------

struct TKeyLayers {
  // Layer aliases, used both to declare the layers and to open them.
  std::string Header, Lines, Plain, Long;
};

const TKeyLayers& DeclareKeyLayers(TMetadataBuilder& b) {
  // A filled Header marks the layers as declared. The static keeps the aliases alive for the
  // pointer held by the fixture.
  static TKeyLayers layers;
  if (!layers.Header.empty()) return layers;
  layers = {"Тест.Дубли.Документ", "Тест.Дубли.Документ.Строки", "Тест.Дубли.БезКлюча",
            "Тест.Дубли.Длинный"};
  const int lines = b.AddLayer(layers.Lines, "Строки");
  b.AddField(lines, FieldSpec("ID", "ID", 1, 0));
  b.AddField(lines, FieldSpec("LayerRef", "LayerRef", 1, 0));
  // The line's reference to its document; the detail field added to the header below joins on it
  // through "Документ=ID".
  TFieldSpec link = FieldSpec("Документ", "INTFIELD00", 13, 1);
  link.ClsName = layers.Header;
  link.AggregationType = 3;
  b.AddField(lines, link);
  TFieldSpec line = FieldSpec("Строка", "STRFIELD00", 3, 1);
  // Marks the field as part of the natural key. The header's number is marked the same way, and
  // the key of a line is made of both.
  line.NaturalKey = 1;
  b.AddField(lines, line);
  const int header = b.AddLayer(layers.Header, "Документ");
  b.AddField(header, FieldSpec("ID", "ID", 1, 0));
  b.AddField(header, FieldSpec("LayerRef", "LayerRef", 1, 0));
  TFieldSpec number = FieldSpec("Номер", "STRFIELD00", 3, 1);
  number.NaturalKey = 1;
  b.AddField(header, number);
  b.AddDetailField(header, "Строки", layers.Lines, "Документ=ID");
  // Both documents get a line "1", so the lines' own keys are equal and only the header's part
  // tells them apart.
  for (const char* name : {"Д-1", "Д-2"}) {
    const int document = b.AddRow(header, {{"STRFIELD00", S(name)}});
    b.AddRow(lines, {{"INTFIELD00", Variant(document)}, {"STRFIELD00", S("1")}});
  }
  // No field here is marked as a natural key, so counting a record of this layer must fail.
  const int plain = b.AddLayer(layers.Plain, "Без ключа");
  b.AddField(plain, FieldSpec("ID", "ID", 1, 0));
  b.AddField(plain, FieldSpec("LayerRef", "LayerRef", 1, 0));
  b.AddField(plain, FieldSpec("Код", "STRFIELD00", 3, 2));
  b.AddRow(plain, {{"STRFIELD00", S("1")}});
  const int longKey = b.AddLayer(layers.Long, "Длинный ключ");
  b.AddField(longKey, FieldSpec("ID", "ID", 1, 0));
  b.AddField(longKey, FieldSpec("LayerRef", "LayerRef", 1, 0));
  TFieldSpec code = FieldSpec("Код", "STRFIELD00", 3, 1);
  code.NaturalKey = 1;
  // Leaves room for the 600-letter value of the long key test.
  code.FieldSize = 1024;
  b.AddField(longKey, code);
  b.AddRow(longKey, {{"STRFIELD00", S("1")}});
  return layers;
}

// The controllers share one table of counted keys through Cache: one creates it, one counts the
// layer's current record in it, one hands it out and one drops it. SetUp creates the table, so
// each test begins with an empty one.
class NatKeyCountTest : public ImportSchemesTest {
 protected:
  void SetUp() override {
    // The base SetUp registers the controllers and provides the builder, so it goes first; Cache
    // must exist before Run passes it on.
    ImportSchemesTest::SetUp();
    Layers = &DeclareKeyLayers(*Builder);
    Cache = CoVariables::Create();
    Run(TLayerRecordImportControlCreateNatKeys::RegisteredName, {});
  }
  Ref<ILayer> Opened(const std::string& alias) {
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
    dynamic_cast<TLayer&>(*layer).Open(Ref<IInterface>(CoVariables::Create()), false);
    return layer;
  }
  // Returns the parameters it passed in, because a controller puts its result into the same set;
  // Table reads "ДанныеНатКлючей" from there.
  Ref<IParamValues> Run(const char* controller, std::vector<std::pair<std::string, Variant>> more) {
    Ref<IParamValues> params = TParamValues::Create({{"Кэш", Variant(Ref<IInterface>(Cache))}});
    for (const auto& [name, value] : more) params->Set_Value(name, value);
    Ucontrollersitf::CreateController(controller)->Perform(params);
    return params;
  }
  // One call counts one record, the one the layer stands on. To count several, move or edit the
  // layer between calls.
  void Count(const Ref<ILayer>& layer) {
    Run(TLayerRecordImportControl::RegisteredName, {{"Слой", Variant(Ref<IInterface>(layer))}});
  }
  //! The table's rows as "key=count", in key order.
  std::vector<std::string> Table() {
    // More than a look: asking for the table through this controller puts it in key order. A test
    // that needs the order of arrival must read the table from Cache before calling this.
    Ref<IStaticSet> adapter = Supports<IStaticSet>(
        Run(TLayerRecordImportControlGetNatKeys::RegisteredName, {})->Get_AsItf("ДанныеНатКлючей"));
    EXPECT_TRUE(adapter);
    std::vector<std::string> rows;
    if (!adapter) return rows;
    TStaticSet& data = *adapter->GetDataSet();
    for (data.First(); !data.Eof(); data.Next())
      rows.push_back(data.FieldByName("NAT_KEY")->AsString() + "=" +
                     data.FieldByName("COUNT")->AsString());
    return rows;
  }

  const TKeyLayers* Layers = nullptr;
  Ref<IVariables> Cache;
};

TEST_F(NatKeyCountTest, KeysCountWithinTheirHeaders) {
  Ref<ILayer> header = Opened(Layers->Header);
  TStaticSet& documents = *header->GetData();
  // The header's position decides which document's lines GetDetail returns.
  ASSERT_TRUE(documents.Locate("Номер", S("Д-1")));
  Ref<ILayer> lines = header->GetDetail("Строки", TDetailAccess::OwnObject);
  ASSERT_TRUE(lines && lines->GetCaptionLayer());
  Count(lines);
  Count(lines);
  // The header's part comes first: "Д-1(Номер);" and then "1(Строка);". Two counts of the same
  // record give one row with 2.
  EXPECT_EQ(Table(), std::vector<std::string>{"Д-1(Номер);1(Строка);=2"});
  // The same own key under the other document is another record; the header is left where it
  // stood.
  ASSERT_TRUE(documents.Locate("Номер", S("Д-2")));
  // These lines are taken while the header stands on "Д-2", and the header is then moved to its
  // first row. The count must still use the lines' own document for the key and afterwards leave
  // the header at `before`.
  Ref<ILayer> other = header->GetDetail("Строки", TDetailAccess::OwnObject);
  documents.First();
  const int before = documents.RecNo();
  Count(other);
  EXPECT_EQ(documents.RecNo(), before);
  EXPECT_EQ(Table(),
            (std::vector<std::string>{"Д-1(Номер);1(Строка);=2", "Д-2(Номер);1(Строка);=1"}));
}

// Until it is handed out the table keeps its rows in the order their keys came and finds a
// counted key by its place; rows a script removed or added through the table in the meantime
// are seen by the next count.
TEST_F(NatKeyCountTest, RowsChangedThroughTheTableAreSeenByTheNextCount) {
  Ref<ILayer> layer = Opened(Layers->Long);
  TStaticSet& data = *layer->GetData();
  // The layer has a single row; rewriting its code before each count stands in for a run of
  // records.
  auto count = [&](const char* code) {
    data.Edit();
    data.FieldByName("Код")->SetAsString(code);
    data.Post();
    Count(layer);
  };
  // Gives three rows in the order В, А, Б, with А counted twice.
  for (const char* code : {"В", "А", "Б", "А"}) count(code);
  Ref<IStaticSet> held =
      Supports<IStaticSet>(Cache->GetValue(Ulayerrecordimport::kCachePath).AsInterface());
  ASSERT_TRUE(held);
  // This is the table the counter itself uses, so the delete and append below change what the next
  // count finds.
  TStaticSet& table = *held->GetDataSet();
  std::vector<std::string> arrived;
  for (table.First(); !table.Eof(); table.Next())
    arrived.push_back(table.FieldByName("NAT_KEY")->AsString());
  EXPECT_EQ(arrived, (std::vector<std::string>{"В(Код);", "А(Код);", "Б(Код);"}));
  // Removing the first row moves А and Б up by one place, so places noted earlier no longer fit;
  // the appended Г was never seen by the counter.
  ASSERT_TRUE(table.Locate("NAT_KEY", S("В(Код);")));
  table.Delete();
  table.Append();
  table.FieldByName("NAT_KEY")->SetAsString("Г(Код);");
  table.FieldByName("COUNT")->SetAsInteger(5);
  table.Post();
  for (const char* code : {"Б", "Г", "В"}) count(code);
  // Б goes from 1 to 2, Г from the 5 written by hand to 6, and В, deleted before, starts again at
  // 1. А keeps its 2.
  EXPECT_EQ(Table(),
            (std::vector<std::string>{"А(Код);=2", "Б(Код);=2", "В(Код);=1", "Г(Код);=6"}));
  // Handed out, the table is in key order and counts stay in it.
  count("АА");
  // The new key lands between its neighbours: "А(Код);" precedes "АА(Код);" because the bracket
  // sorts before the letter.
  EXPECT_EQ(Table(), (std::vector<std::string>{"А(Код);=2", "АА(Код);=1", "Б(Код);=2", "В(Код);=1",
                                               "Г(Код);=6"}));
}

TEST_F(NatKeyCountTest, DroppingCountingWithoutATableAndLayersWithoutKeys) {
  Run(TLayerRecordImportControlDeleteNatKeys::RegisteredName, {});
  // A dropped table may leave either no value or an empty interface in the cache; both are
  // accepted.
  EXPECT_TRUE(Cache->GetValue(Ulayerrecordimport::kCachePath).IsClear() ||
              !Cache->GetValue(Ulayerrecordimport::kCachePath).AsInterface());
  // Dropping again: nothing to drop.
  Run(TLayerRecordImportControlDeleteNatKeys::RegisteredName, {});
  // Asking for a dropped table gives an empty result without an error, whereas counting without
  // one raises an error, as the next check shows.
  EXPECT_FALSE(
      Run(TLayerRecordImportControlGetNatKeys::RegisteredName, {})->Get_AsItf("ДанныеНатКлючей"));
  ExpectError([&] { Count(Opened(Layers->Long)); },
              "TLayerRecordImportControl.Perform: В кэше отсутвуют данные натуральных ключей!", "");
  // The table is put back so that the next count fails for the lack of a natural key and not for
  // the lack of a table.
  Run(TLayerRecordImportControlCreateNatKeys::RegisteredName, {});
  ExpectError([&] { Count(Opened(Layers->Plain)); },
              "TLayerRecordImportControl.GetNatKey: в слое " + Layers->Plain +
                  " не указан натуральный ключ!",
              "");
}

TEST_F(NatKeyCountTest, LongKeysAreKeptWholeOrRefused) {
  Ref<ILayer> layer = Opened(Layers->Long);
  TStaticSet& data = *layer->GetData();
  auto set = [&](const std::string& value) {
    data.Edit();
    data.FieldByName("Код")->SetAsString(value);
    data.Post();
  };
  std::string code;
  // 600 Cyrillic letters take 1200 bytes in UTF-8, so the key fits a limit of 1024 only when
  // characters are counted, not bytes.
  for (int i = 0; i < 600; ++i) code += "я";
  set(code);
  Count(layer);
  std::string other = code;
  // Each letter is two bytes, so byte 1178 begins the letter with index 589. The two codes agree
  // in their first 589 letters, and a table that cut keys shorter than that would merge them into
  // one row.
  other.replace(589 * 2, 2, "ю");
  set(other);
  Count(layer);
  std::vector<std::string> rows = Table();
  ASSERT_EQ(rows.size(), 2u);
  // The changed code comes first because "ю" sorts before "я".
  EXPECT_EQ(rows[0], other + "(Код);=1");
  EXPECT_EQ(rows[1], code + "(Код);=1");
  // Longer than the table holds: refused, not cut.
  std::string tooLong;
  for (int i = 0; i < 1100; ++i) tooLong += "ж";
  set(tooLong);
  // The message quotes the first 100 characters of the key, again counted as letters and not as
  // bytes.
  std::string first100;
  for (int i = 0; i < 100; ++i) first100 += "ж";
  ExpectError([&] { Count(layer); }, "Натуральный ключ длиннее 1024 символов: " + first100,
              "Perform");
  // The refused key left no row behind; the two earlier ones remain.
  EXPECT_EQ(Table().size(), 2u);
}

}  // namespace
