// The links and records that refer to a layer, through the real start-up on a test database.
// Accounts A are referred to by postings B through two reference fields ("Дебет", "Кредит", both
// taking A's "Код"), by notes C through "Счет" (A's "Код", with the pair "@Вид=ВидСчета" of its
// formula) and by a calculated layer D on "CalcData", whose links never count.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "com-face/LayersMan.h"
#include "com-face/LayersTypeLibrary.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/manager/ProjectQueryManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComError.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/DataSetAdapter.h"
#include "platform/host/HostProject.h"
#include "platform/host/ScriptExecutor.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/host/Variables.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

// Both names are resolved through CreateController, so they have to match the names the
// controllers are registered under.
constexpr const char* kEnum = "Платформа.Слои.ПеречислитьСсылкиНаСлой";
constexpr const char* kFetch = "Платформа.Слои.ПолучитьСсылающиесяЗаписи";
// SetUp registers the shared TNotingHandler under this name. The "Обработчик" parameter accepts
// such a registered name as well as the path of a script like kScript.
constexpr const char* kHandlerName = "Тест.ОбработчикСсылок";
constexpr const char* kScriptFolder = "Бюджет\\Обработчики";
// StoreScript saves the text as "Обход" under kScriptFolder, and the controller finds it by this
// path. The two spellings have to lead to the same entry, with "%root%" taking the place of
// "Бюджет".
constexpr const char* kScript = "%root%\\Обработчики\\Обход";

Ref<IInterface> AsItf(const Ref<ILayer>& layer) {
  return Ref<IInterface>(static_cast<IInterface*>(layer.get()));
}

//! The layer a script handed back: the layer itself or its automation face.
Ref<ILayer> LayerOf(const Variant& value) {
  // A value that holds no interface, or an interface with no layer on or behind it, gives null, so
  // callers assert on the result before they use it.
  if (!value.IsInterface()) return nullptr;
  if (Ref<ILayer> layer = Supports<ILayer>(value.AsInterface())) return layer;
  // An automation face is no ILayer itself. The layer is then looked for on the inner object that
  // the face is linked to.
  Ref<IImplementatorLink> link = Supports<IImplementatorLink>(value.AsInterface());
  return link ? Supports<ILayer>(link->GetInnerObject()) : nullptr;
}

//! A registered handler that notes its calls ("ПоляСсылки|ПоляСлоя" and the referring layer).
class TNotingHandler : public TBaseObject, public virtual IController {
 public:
  // Appends one entry to each of the three lists per call, so the same index in Calls, Layers and
  // Handed describes the same call.
  void Perform(const Ref<IParamValues>& params) override {
    Calls.push_back(params->Get_AsString("ПоляСсылки") + "|" + params->Get_AsString("ПоляСлоя"));
    Layers.push_back(params->Get_AsItf<ILayer>("СлойСсылка"));
    Handed.push_back(params->Get_AsItf<IVariables>("ПараметрыОбработчика"));
  }
  std::vector<std::string> Calls;
  // Keeps references to the layers handed in, so a test can still inspect them after the walk has
  // ended.
  std::vector<Ref<ILayer>> Layers;
  std::vector<Ref<IVariables>> Handed;
};

// Fixture with two lifetimes. The connection, registry, project, layers-manager facade and
// registered handler are created once and shared by the tests in the process; the builder, the
// four layers and the statement log are renewed for each test. Whatever a test leaves in the
// shared part is visible to the next one unless SetUp resets it.
class LayerLinksTest : public ::testing::Test {
 protected:
  // The function-local static is created on first use, and every caller works on the same
  // connection. The statement log set in SetUp therefore sees what the project's query manager
  // runs as well as what the tests run.
  static Ref<TQueryManager>& Db() {
    static Ref<TQueryManager> db = SharedTestDatabase().Connect();
    return db;
  }
  // This instance also backs the project, so a script written here by StoreScript is found by
  // controllers that look it up through the project.
  static Ref<TSettingsRegistry>& Registry() {
    static Ref<TSettingsRegistry> registry = MakeRef<TSettingsRegistry>();
    return registry;
  }
  static Ref<TNotingHandler>& Handler() {
    static Ref<TNotingHandler> handler = MakeRef<TNotingHandler>();
    return handler;
  }

  // The order matters: the project exists before the manager is taken from it, the facade and
  // handler are in place before a walk can start, and the layers are declared last because that
  // needs both Builder and Manager.
  void SetUp() override {
    Builder = std::make_unique<TMetadataBuilder>(*Db());
    // The lambda runs once, in the first test. Later tests get the same project, already wired to
    // the shared connection for queries and for generated ids.
    static Ref<THostProject> project = [] {
      Ref<THostProject> p = THostProject::CreateStandard(Ref<IRegistry>(Registry()), "tester");
      p->SetQueryManager(Ref<IInterface>(MakeRef<TProjectQueryManager>(Db())));
      p->Offer(Ref<IGEN>(MakeRef<TDatabaseGenerators>(Db())));
      return p;
    }();
    Manager = GetLayersManager(Ref<IInterface>(project));
    // Layers handed to scripts go out through the layers-manager facade of the project.
    static bool facade = [] {
      // The class has to be registered before it can be created by its class id, and the facade
      // receives its project before it is told to initialise.
      Ulayersman::RegisterComServer();
      Ref<IInterface> object = Ucomobj::CreateComObject(Ulayerstlb::CLSID_LayersMan);
      Ref<IProjectItem> item = Supports<IProjectItem>(object);
      Ucomerr::OleCheck(item->Set_Project(Ref<IInterface>(project)));
      Variant initialised;
      Ucomerr::OleCheck(item->ExecAction(paInit, Variant(0), initialised));
      project->SetService(ILayersMan::IID, object);
      // The lambda captures the facade by value and so keeps it alive for as long as the source is
      // set.
      Uscriptengine::SetLayersManagerSource([object] { return Supports<IDispatch>(object); });
      return true;
    }();
    (void)facade;
    static bool registered = [] {
      // Registration happens once for the one shared handler object, which is why the handler's
      // lists have to be emptied before each test.
      Uglobalvars::ObjectFactory()->Registrator()->RegisterInstance(
          kHandlerName, Ref<IInterface>(Ref<IController>(Handler())));
      return true;
    }();
    (void)registered;
    // Without this, calls noted by an earlier test would show up in the comparisons of this one.
    Handler()->Calls.clear();
    Handler()->Layers.clear();
    Handler()->Handed.clear();
    Statements.clear();
    FailOnCheck = false;
    // The callback records a statement first and then, when FailOnCheck is set, throws for texts
    // containing lower-case "exists". To the code that issued the statement this looks like a
    // database error, so a test can make the reference check fail on demand.
    Db()->SetStatementLog([this](const std::string& sql) {
      Statements.push_back(sql);
      if (FailOnCheck && sql.find("exists") != std::string::npos)
        throw EBaseException("test", "оператор отклонён", "RunStatement");
    });
    // The log is already active here, so declaring the layers can leave entries in Statements.
    // Tests that use OnlySelects clear the list right before the call they examine.
    Declare();
  }
  // The log callback captures this fixture, while the connection outlives it. Left in place, it
  // would write into a destroyed object at the next statement.
  void TearDown() override { Db()->SetStatementLog(nullptr); }

  int AddLayer(const std::string& alias, const std::string& table = "LayerData") {
    const int id = Builder->AddLayer(alias, alias, table);
    // Gives each layer the same three base fields, named after their columns. Tests and
    // controllers find records by "ID".
    for (const char* field : {"ID", "LayerRef", "RVersion"})
      Builder->AddField(id, FieldSpec(field, field, 1, 0));
    return id;
  }

  //! A reference field `name` of `layer` to `target` with one linked field `linked` (column
  //! `column`) taking the target's `targetField`; `formula` is the reference field's formula.
  void AddReference(int layer, const std::string& name, const std::string& refColumn,
                    const std::string& target, const std::string& linked, const std::string& column,
                    const std::string& targetField, const std::string& formula = {}) {
    // The reference field itself goes in first because the linked field has to be tied to its id.
    TFieldSpec reference = FieldSpec(name, refColumn, 13, 2);
    reference.ClsName = target;
    reference.Formula = formula;
    const int referenceId = Builder->AddField(layer, reference);
    const int linkedId = Builder->AddField(layer, FieldSpec(linked, column, 1, 2));
    TSqlParams p;
    p.SetParam("M", Variant(referenceId));
    p.SetParam("N", Variant(targetField));
    p.SetParam("ID", Variant(linkedId));
    // This update makes the link. For "Дебет" the row of "КодДебета" gets the id of "Дебет" as
    // LinkedField and "Код" as LinkedName, meaning that "КодДебета" takes its value from the
    // account's "Код".
    Db()->ExecQuery("update LayerFields set LinkedField = @M, LinkedName = @N where ID = @ID", p);
  }

  // The counter gives each test its own aliases: the first gets "Тест.Счета.1", the second
  // "Тест.Счета.2". Layers of earlier tests in the shared database refer to their own accounts and
  // so do not appear among the links of this test's A.
  void Declare() {
    static int counter = 0;
    const std::string tag = std::to_string(++counter);
    A = "Тест.Счета." + tag;
    B = "Тест.Проводки." + tag;
    C = "Тест.Заметки." + tag;
    D = "Тест.Расчет." + tag;
    AId = AddLayer(A);
    Builder->AddField(AId, FieldSpec("Код", "INTFIELD00", 1, 1));
    Builder->AddField(AId, FieldSpec("Вид", "INTFIELD01", 1, 2));
    Builder->AddField(AId, FieldSpec("Имя", "STRFIELD00", 3, 2));
    BId = AddLayer(B);
    // Two links from one layer to the same target let the tests tell a result per link from a
    // result per referring layer.
    AddReference(BId, "Дебет", "INTFIELD00", A, "КодДебета", "INTFIELD01", "Код");
    AddReference(BId, "Кредит", "INTFIELD02", A, "КодКредита", "INTFIELD03", "Код");
    CId = AddLayer(C);
    // The formula adds a second condition to the code: a note belongs to an account when its
    // "КодСчета" equals "Код" and its "ВидСчета" equals "Вид".
    AddReference(CId, "Счет", "INTFIELD00", A, "КодСчета", "INTFIELD01", "Код", "@Вид=ВидСчета");
    Builder->AddField(CId, FieldSpec("ВидСчета", "INTFIELD02", 1, 2));
    // D declares the same reference as C except for the formula. It differs in its table, so its
    // absence from the results shows that calculated layers are left out.
    DId = AddLayer(D, "CalcData");
    AddReference(DId, "Счет", "INTFIELD00", A, "КодСчета", "INTFIELD01", "Код");
    // The layers were written straight to the metadata tables through Builder, past the manager,
    // so its cache has to be refreshed before they can be opened by alias.
    Manager->RefreshCache();
  }

  // Returns the record id, which is not the code: references are matched by code, while results
  // report ids.
  int AddAccount(int code, int kind) {
    return Builder->AddRow(AId, {{"INTFIELD00", Variant(code)},
                                 {"INTFIELD01", Variant(kind)},
                                 {"STRFIELD00", Variant("счёт")}});
  }
  // Takes variants so that a test can leave a side empty with Null. Only the linked code columns
  // are filled; the columns of the reference fields themselves stay unset, so records are matched
  // by code.
  int AddPosting(const Variant& debit, const Variant& credit) {
    return Builder->AddRow(BId, {{"INTFIELD01", debit}, {"INTFIELD03", credit}});
  }
  int AddNote(int code, int kind) {
    return Builder->AddRow(CId, {{"INTFIELD01", Variant(code)}, {"INTFIELD02", Variant(kind)}});
  }

  // Opening goes through the concrete TLayer, so this helper depends on the manager creating
  // objects of that class.
  Ref<ILayer> Open(const std::string& alias) {
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
    dynamic_cast<TLayer*>(layer.get())->Open();
    return layer;
  }

  //! The data set behind an adapter parameter.
  static Ref<TStaticSet> SetOf(const Ref<IParamValues>& params, const std::string& name) {
    // Gives null when the parameter holds no data set adapter; callers check this before they
    // read.
    Ref<IStaticSet> adapter = params->Get_AsItf<IStaticSet>(name);
    return adapter ? adapter->GetDataSet() : nullptr;
  }

  //! "Alias:FieldNameSrc<-LinkedName" of every visible link.
  std::vector<std::string> Links(const Ref<IParamValues>& params) {
    Ref<TStaticSet> set = SetOf(params, "Ссылки");
    // A fatal ASSERT cannot be used in a function that returns a value, so the failure is noted
    // here and an empty list is returned.
    EXPECT_TRUE(set);
    std::vector<std::string> rows;
    if (!set) return rows;
    // The loop leaves the set after its last row, so code that reads columns afterwards has to
    // position it again. A row reads like "Тест.Проводки.1:КодДебета<-Код".
    for (set->First(); !set->Eof(); set->Next())
      rows.push_back(set->FieldByName("Alias")->AsString() + ":" +
                     set->FieldByName("FieldNameSrc")->AsString() + "<-" +
                     set->FieldByName("LinkedName")->AsString());
    return rows;
  }

  //! "FieldName=FieldFlags" of every field of a layer's description.
  static std::vector<std::string> Flags(const Ref<ILayer>& layer) {
    // Moves the cursor of the layer's own field description to its end. Code that wants to edit a
    // field has to find it after this call, not before.
    Ref<ILayerFieldsDescription> fields = layer->GetDescription()->GetFieldsDescription();
    std::vector<std::string> rows;
    for (fields->First(); !fields->Eof(); fields->Next())
      rows.push_back(fields->FieldName() + "=" + std::to_string(fields->FieldFlags()));
    return rows;
  }

  //! Whether only selects reached the database since `from`.
  bool OnlySelects(size_t from = 0) const {
    // An empty range passes, so a test that relies on this should also make sure that something
    // was logged.
    for (size_t i = from; i < Statements.size(); ++i) {
      // Comments in front of the statement name what it is for.
      std::string text = Text::Trim(Statements[i]);
      while (text.rfind("/*", 0) == 0 && text.find("*/") != std::string::npos)
        text = Text::Trim(text.substr(text.find("*/") + 2));
      if (Text::UpperCase(text).rfind("SELECT", 0) != 0) {
        ADD_FAILURE() << "not a select: " << Statements[i];
        return false;
      }
    }
    return true;
  }

  // Replaces the text of one fixed entry. The registry is shared between tests, so a test that
  // uses kScript stores its own text first.
  void StoreScript(const std::string& text) {
    Ref<IRegistryEntry> entry =
        Registry()->GetRootNode()->GetNode(kScriptFolder)->GetValue("Обход");
    entry->SetKind(rekScript);
    entry->SetText(text);
  }

  std::unique_ptr<TMetadataBuilder> Builder;
  // Plain pointer obtained from the shared project in SetUp; the fixture does not release it.
  TLayersManager* Manager = nullptr;
  std::vector<std::string> Statements;
  // While true, statements that contain "exists" fail in the log callback.
  bool FailOnCheck = false;
  std::string A, B, C, D;
  int AId = 0, BId = 0, CId = 0, DId = 0;
};

// ---- Listing the links ------------------------------------------------------------------------

TEST_F(LayerLinksTest, TheLinksOfALayerComeFromItsReferringLayersAndNarrowByField) {
  // The lists are compared in order: the postings were declared before the notes, and "Дебет"
  // before "Кредит". The names shown are those of the linked fields, not of the reference fields.
  const std::vector<std::string> all = {B + ":КодДебета<-Код", B + ":КодКредита<-Код",
                                        C + ":КодСчета<-Код"};
  struct Case {
    const char* name;
    Variant fields;  // "Поля", or empty for none
    std::vector<std::string> expected;
  };
  // "Поля" is matched against the field of A that a link takes. "Вид" gives nothing here although
  // C's formula uses it, because no linked field takes its value from it.
  const Case cases[] = {
      {"every link, none from the calculated layer", Variant(), all},
      {"a field the links take", Variant("Код"), all},
      {"among other fields", Variant("Имя,Код"), all},
      {"a field no link takes its value from", Variant("Вид"), {}},
      {"a field of a referring layer is no field of the layer", Variant("КодДебета"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Perform writes its result into the parameters, so each case starts with a new set.
    Ref<IParamValues> params = TParamValues::Create({{"Алиас", A}});
    if (!c.fields.IsEmpty()) params->Set_Value("Поля", c.fields);
    Ucontrollersitf::CreateController(kEnum)->Perform(params);
    EXPECT_EQ(Links(params), c.expected);
  }
  // The same through an open layer; a layer nobody refers to has no links.
  Ref<IParamValues> byLayer = TParamValues::Create({{"Слой", AsItf(Open(A))}});
  Ucontrollersitf::CreateController(kEnum)->Perform(byLayer);
  EXPECT_EQ(Links(byLayer), all);
  Ref<IParamValues> nobody = TParamValues::Create({{"Алиас", B}});
  // B refers to others but is referred to by none, so the set has to exist and be empty.
  Ucontrollersitf::CreateController(kEnum)->Perform(nobody);
  EXPECT_EQ(Links(nobody), std::vector<std::string>{});
  // The columns the callers read.
  Ref<TStaticSet> set = SetOf(byLayer, "Ссылки");
  // Links has left the set at its end; Locate moves it to the one link of C before the columns are
  // read.
  ASSERT_TRUE(set && set->Locate("FieldNameSrc", Variant("КодСчета")));
  EXPECT_EQ(set->FieldByName("LayerID")->AsLargeInt(), CId);
  EXPECT_EQ(set->FieldByName("FieldName")->AsString(), "Счет");
  EXPECT_EQ(set->FieldByName("DBName")->AsString(), "INTFIELD01");
  EXPECT_EQ(set->FieldByName("TableName")->AsString(), "LayerData");
  EXPECT_EQ(Text::Trim(set->FieldByName("Formula1")->AsString()), "@Вид=ВидСчета");
}

TEST_F(LayerLinksTest, MissingAliasAndUnknownHandlerAreRefused) {
  //! The error of a call ("" when it went through).
  auto error = [](const char* controller, const Ref<IParamValues>& params) {
    // Turns the outcome into text so that one helper serves both refusals and successes; an empty
    // string means nothing was thrown.
    try {
      Ucontrollersitf::CreateController(controller)->Perform(params);
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  // The message is expected to name the controller that refused, which tells this refusal from an
  // error raised deeper down.
  EXPECT_NE(error(kEnum, TParamValues::Create({})).find("TEnumLayerLinksController"),
            std::string::npos);
  EXPECT_NE(error(kFetch, TParamValues::Create({})).find("TFetchLinkedRecords"), std::string::npos);
  EXPECT_NE(error(kEnum, TParamValues::Create(
                             {{"Алиас", A}, {"Обработчик", "Тест.НетТакогоОбработчика"}})),
            "");
  EXPECT_TRUE(Handler()->Calls.empty());
}

// ---- Walking the referring layers with a handler
// --------------------------------------------------

TEST_F(LayerLinksTest, AScriptHandlerIsCalledPerReferringLayerOpenedInTheCallersContext) {
  // Both postings refer to account 1, so without the restriction from the context the walk would
  // open a layer with two records.
  AddAccount(1, 10);
  const int posting = AddPosting(Variant(1), Variant(1));
  AddPosting(Variant(1), Variant::Null());
  AddNote(1, 10);
  // The script counts its calls in "Н" and stores what it was given under numbered names, such as
  // "Вызов1" and "Слой1". The results come back through the variables object that the test passed
  // as "ПараметрыОбработчика".
  StoreScript(
      "v = args[1]\n"
      "p = v['ПараметрыОбработчика']\n"
      "n = p['Н'] + 1 if 'Н' in p else 1\n"
      "p['Н'] = n\n"
      "p['Вызов' + str(n)] = v['ПоляСсылки'] + '|' + v['ПоляСлоя']\n"
      "p['Слой' + str(n)] = v['СлойСсылка']\n"
      "p['Главный' + str(n)] = v['Слой']\n");
  Ref<IVariables> context = CoVariables::Create();
  // The id is passed as text together with an "in" restriction. It is meant for the referring
  // layers, which are opened with this context.
  context->SetValue("$Layer.ID", Variant(std::to_string(posting)));
  context->SetValue("$Layer.ID.Ограничение", Variant("in"));
  Ref<IVariables> handed = CoVariables::Create();
  // Created but not opened on purpose: the check for an active data set below shows that the
  // controller opens it.
  Ref<ILayer> accounts = Manager->CreateLayer(Variant(A));
  Ref<IParamValues> params = TParamValues::Create({{"Слой", AsItf(accounts)},
                                                   {"Контекст", Variant(Ref<IInterface>(context))},
                                                   {"Обработчик", kScript},
                                                   {"ПараметрыОбработчика", Variant(handed)}});
  // Drops what the preparation logged, so that the final check covers the walk alone.
  Statements.clear();
  Ucontrollersitf::CreateController(kEnum)->Perform(params);
  // Three links give two calls, because the two links of B are joined into one. "Вызов1" lists
  // both source fields and then, in the same order, the fields they take, which is why "Код"
  // appears twice.
  ASSERT_EQ(handed->GetValue("Н"), Variant(2)) << "one call per referring layer";
  EXPECT_EQ(handed->GetValue("Вызов1"), Variant("КодДебета,КодКредита|Код,Код"));
  EXPECT_EQ(handed->GetValue("Вызов2"), Variant("КодСчета|Код"));
  EXPECT_TRUE(accounts->GetData()->Active()) << "the layer itself is opened for the walk";
  const std::string expectedAliases[] = {B, C};
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    const Variant value = handed->GetValue("Слой" + std::to_string(n));
    ASSERT_TRUE(value.IsInterface());
    Ref<ILayer> referring = LayerOf(value);
    ASSERT_TRUE(referring);
    EXPECT_EQ(referring->GetDescription()->Alias(), expectedAliases[n - 1]);
    EXPECT_TRUE(referring->GetData()->Active());
    EXPECT_EQ(referring->GetContextParams()->GetValue("$System.ControlLayerAlias"),
              Variant(expectedAliases[n - 1]));
    const Variant main = handed->GetValue("Главный" + std::to_string(n));
    // The script may have received the automation face, so the comparison is made on the layer
    // behind it.
    EXPECT_TRUE(main.IsInterface() && LayerOf(main) == accounts);
  }
  // The caller's context restricted the postings to one record.
  Ref<ILayer> postings = LayerOf(handed->GetValue("Слой1"));
  ASSERT_EQ(postings->GetData()->RecordCount(), 1);
  EXPECT_EQ(postings->GetData()->FieldByName("ID")->AsLargeInt(), posting);
  EXPECT_EQ(accounts->GetContextParams()->GetValue("$Layer.ID"), Variant(std::to_string(posting)))
      << "the context goes into the layer's own";
  EXPECT_EQ(Links(params).size(), 3u) << "after the walk every link is listed again";
  EXPECT_TRUE(OnlySelects());
}

TEST_F(LayerLinksTest, TheHandlerStopsOrRepeatsTheWalk) {
  // The script notes whether the repeat flag is present before it may set the flag itself. The
  // flags are compared with the call number, which keeps growing through repeats: with "Повторить"
  // = 1, the second call sees 2 and asks for no further repeat.
  StoreScript(
      "v = args[1]\n"
      "p = v['ПараметрыОбработчика']\n"
      "n = p['Н'] + 1 if 'Н' in p else 1\n"
      "p['Н'] = n\n"
      "p['Вызов' + str(n)] = v['ПоляСсылки']\n"
      "p['Слой' + str(n)] = v['СлойСсылка']\n"
      "p['ПовторБыл' + str(n)] = 'ПовторитьИтерацию' in p\n"
      "if p['Повторить'] == n:\n"
      "    p['ПовторитьИтерацию'] = 1\n"
      "if p['Прервать'] == n:\n"
      "    p['ПрерватьОбход'] = 1\n");
  struct Case {
    const char* name;
    int repeatAt, stopAt;  // the call that sets the flag (0: none)
    std::vector<std::string> calls;
  };
  // In the last case call 1 gets the postings, call 2 gets the notes and asks for a repeat, and
  // call 3 gets the notes again, after which the walk ends.
  const Case cases[] = {
      {"no flag: each layer once", 0, 0, {"КодДебета,КодКредита", "КодСчета"}},
      {"a repeat of the first layer",
       1,
       0,
       {"КодДебета,КодКредита", "КодДебета,КодКредита", "КодСчета"}},
      {"a stop after the first layer", 0, 1, {"КодДебета,КодКредита"}},
      {"the stop wins over the repeat", 1, 1, {"КодДебета,КодКредита"}},
      {"a repeat of the last layer", 2, 0, {"КодДебета,КодКредита", "КодСчета", "КодСчета"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IVariables> handed = CoVariables::Create();
    // Both values are set even when they are 0, since the script reads them in each call. The call
    // number starts at 1, so 0 matches no call.
    handed->SetValue("Повторить", Variant(c.repeatAt));
    handed->SetValue("Прервать", Variant(c.stopAt));
    Ref<IParamValues> params = TParamValues::Create(
        {{"Алиас", A}, {"Обработчик", kScript}, {"ПараметрыОбработчика", Variant(handed)}});
    Ucontrollersitf::CreateController(kEnum)->Perform(params);
    std::vector<std::string> calls;
    // The calls are numbered without gaps, so the first absent number ends the list.
    for (int n = 1; handed->Exists("Вызов" + std::to_string(n)); ++n) {
      calls.push_back(handed->GetValue("Вызов" + std::to_string(n)).AsString());
      EXPECT_EQ(handed->GetValue("ПовторБыл" + std::to_string(n)), Variant(false))
          << "the repeat flag is removed before the repeated call " << n;
    }
    EXPECT_EQ(calls, c.calls);
    // A stop in the same call suppresses the repeat, so there is a second layer to compare only
    // when no stop was asked for.
    if (c.repeatAt > 0 && c.stopAt == 0) {
      const Variant first = handed->GetValue("Слой" + std::to_string(c.repeatAt));
      const Variant again = handed->GetValue("Слой" + std::to_string(c.repeatAt + 1));
      ASSERT_TRUE(LayerOf(first) && LayerOf(again));
      // Both layers are still held by the handed variables, so different pointers do mean two
      // objects and not one address used twice.
      EXPECT_NE(LayerOf(first), LayerOf(again)) << "the repeat gets a freshly created layer";
      EXPECT_TRUE(LayerOf(again)->GetData()->Active());
    }
    EXPECT_EQ(Links(params).size(), 3u) << "every link is listed after the walk";
  }
}

TEST_F(LayerLinksTest, ARegisteredHandlerWithoutItsParametersWalksEveryLayerOnce) {
  Ref<IParamValues> params = TParamValues::Create({{"Алиас", A}, {"Обработчик", kHandlerName}});
  Ucontrollersitf::CreateController(kEnum)->Perform(params);
  // A registered handler receives the same grouped values as a script: one call for the postings
  // with both fields, one for the notes.
  EXPECT_EQ(Handler()->Calls,
            (std::vector<std::string>{"КодДебета,КодКредита|Код,Код", "КодСчета|Код"}));
  ASSERT_EQ(Handler()->Layers.size(), 2u);
  EXPECT_EQ(Handler()->Layers[0]->GetDescription()->Alias(), B);
  EXPECT_EQ(Handler()->Layers[1]->GetDescription()->Alias(), C);
  ASSERT_EQ(Handler()->Handed.size(), 2u);
  EXPECT_TRUE(Handler()->Handed[0]) << "the handler gets an empty set to answer in";
  EXPECT_EQ(Links(params).size(), 3u);
  // "Поля" narrows the walk as well: no link takes "Вид", so nothing is walked.
  Handler()->Calls.clear();
  // Both calls use the same handler object, so its list was emptied to make sure that an entry can
  // come only from the narrowed walk.
  Ref<IParamValues> narrowed =
      TParamValues::Create({{"Алиас", A}, {"Поля", "Вид"}, {"Обработчик", kHandlerName}});
  Ucontrollersitf::CreateController(kEnum)->Perform(narrowed);
  EXPECT_TRUE(Handler()->Calls.empty());
}

TEST_F(LayerLinksTest, VersionAssemblyValuesGoIntoTheContext) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Variant>> given;
    std::vector<std::string> expected;  // the "$Version.Сборка" names set, in order
  };
  // A zero code and a false flag leave no variable behind, while true is stored so that it reads
  // back as "1". In the third case three values are given and two variables result.
  const Case cases[] = {
      {"none", {}, {}},
      {"a zero assembly code writes nothing", {{"КодСборки", Variant(0)}}, {}},
      {"each value on its own",
       {{"КодСборки", Variant(7)},
        {"ТолькоИзСборки", Variant(true)},
        {"ВклПодчиненные", Variant(false)}},
       {"$Version.Сборка=7", "$Version.Сборка.ТолькоИзСборки=1"}},
      {"subordinates only",
       {{"ВклПодчиненные", Variant(true)}},
       {"$Version.Сборка.ВклПодчиненные=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IVariables> context = CoVariables::Create();
    // No handler is given, so this also shows that the context is filled when the links are merely
    // listed.
    Ref<IParamValues> params =
        TParamValues::Create({{"Алиас", A}, {"Контекст", Variant(Ref<IInterface>(context))}});
    for (const auto& [name, value] : c.given) params->Set_Value(name, value);
    Ucontrollersitf::CreateController(kEnum)->Perform(params);
    std::vector<std::string> set;
    // Reads back the very object that was passed in. Comparing the whole content also catches any
    // extra variable the controller might add.
    for (int i = 0; i < context->Count(); ++i)
      set.push_back(context->GetName(i) + "=" + context->GetValueByIndex(i).AsString());
    EXPECT_EQ(set, c.expected);
  }
}

// ---- Referring records --------------------------------------------------------------------------

TEST_F(LayerLinksTest, ReferringRecordsOfEveryOrTheCurrentRecord) {
  const int a1 = AddAccount(1, 10);
  const int a2 = AddAccount(2, 20);
  AddAccount(3, 30);  // nobody refers to it
  // The first posting refers to account 1 by debit and to account 2 by credit, the second to
  // account 1 by credit alone; its Null debit matches nothing. With the note of kind 10 this makes
  // three references to a1 and one to a2.
  const int b1 = AddPosting(Variant(1), Variant(2));
  const int b2 = AddPosting(Variant::Null(), Variant(1));
  const int c1 = AddNote(1, 10);
  AddNote(1, 99);  // another kind: the formula pair does not match
  // Builds one comparable text per reference: account id, referring record id, alias and layer id.
  // The table name is a fixed ending here and is checked on the result separately.
  auto row = [&](int record, int ref, const std::string& alias, int layerId) {
    return std::to_string(record) + ">" + std::to_string(ref) + "@" + alias + "#" +
           std::to_string(layerId) + ":LayerData";
  };
  struct Case {
    const char* name;
    Variant fields;
    bool currentOnly;
    std::set<std::string> expected;
  };
  // "вид" in lower case still selects the formula pair, so field names are matched without regard
  // to case. The link listing finds nothing for this field, but here the pair of C counts and
  // leaves the one matching note.
  const Case cases[] = {
      {"every record",
       Variant(),
       false,
       {row(a1, b1, B, BId), row(a1, b2, B, BId), row(a1, c1, C, CId), row(a2, b1, B, BId)}},
      {"an empty list is every field",
       Variant(""),
       false,
       {row(a1, b1, B, BId), row(a1, b2, B, BId), row(a1, c1, C, CId), row(a2, b1, B, BId)}},
      {"the field of the formula pair", Variant("вид"), false, {row(a1, c1, C, CId)}},
      {"the current record", Variant(), true, {row(a2, b1, B, BId)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<ILayer> accounts = Open(A);
    TStaticSet& data = *accounts->GetData();
    // The second account is neither the first nor the last, so a full run has to start from the
    // beginning by itself, and a run on the current record has to stay where it is.
    ASSERT_TRUE(data.Locate("ID", Variant(a2)));
    // Taken before the call, to be compared after it: the controller must leave the field flags of
    // the layer as it found them.
    const std::vector<std::string> flags = Flags(accounts);
    Ref<IParamValues> params =
        TParamValues::Create({{"Слой", AsItf(accounts)}, {"ТолькоТекущаяЗапись", c.currentOnly}});
    if (!c.fields.IsEmpty()) params->Set_Value("Поля", c.fields);
    Statements.clear();
    Ucontrollersitf::CreateController(kFetch)->Perform(params);
    Ref<TStaticSet> result = SetOf(params, "результат");
    ASSERT_TRUE(result);
    // A set, because the order of the result is not part of what is tested. It would hide repeated
    // rows, hence the separate comparison with the record count.
    std::set<std::string> rows;
    for (result->First(); !result->Eof(); result->Next())
      rows.insert(row(static_cast<int>(result->FieldByName("RecordID")->AsLargeInt()),
                      static_cast<int>(result->FieldByName("RefID")->AsLargeInt()),
                      result->FieldByName("RefLayerAlias")->AsString(),
                      static_cast<int>(result->FieldByName("RefLayer")->AsLargeInt())));
    for (result->First(); !result->Eof(); result->Next())
      EXPECT_EQ(result->FieldByName("RefLayerTable")->AsString(), "LayerData");
    EXPECT_EQ(rows, c.expected);
    EXPECT_EQ(result->RecordCount(), static_cast<int>(c.expected.size())) << "no duplicates";
    if (c.currentOnly)
      EXPECT_EQ(data.FieldByName("ID")->AsLargeInt(), a2) << "the position does not move";
    else
      EXPECT_TRUE(data.Eof()) << "the walk ends after the last record";
    EXPECT_EQ(Flags(accounts), flags);
    // Keeps the next check from passing on an empty log.
    EXPECT_FALSE(Statements.empty());
    EXPECT_TRUE(OnlySelects()) << "nothing but selects reaches the database";
    EXPECT_FALSE(data.UpdatesPending());
  }
}

TEST_F(LayerLinksTest, ALayerNobodyRefersToGetsNoResult) {
  AddPosting(Variant(1), Variant(2));
  Ref<IParamValues> params = TParamValues::Create({{"Слой", AsItf(Open(B))}});
  Ucontrollersitf::CreateController(kFetch)->Perform(params);
  // With no referring layer the parameter is not set at all, so callers have to test for it before
  // reading the result.
  EXPECT_FALSE(params->Exists("результат"));
}

TEST_F(LayerLinksTest, TheFieldFlagsAreRestoredAfterAFailedCheck) {
  // The one posting names account 1 on both sides, which later gives two result rows, one per
  // reference field, for a single referring record.
  AddAccount(1, 10);
  AddPosting(Variant(1), Variant(1));
  Ref<ILayer> accounts = Open(A);
  // Flags of the layer's own (cascade bits among them) must come back as they were.
  Ref<ILayerFieldsDescription> fields = accounts->GetDescription()->GetFieldsDescription();
  // Edit works on the current field, so "Имя" has to be found first, with no call to Flags in
  // between.
  ASSERT_TRUE(fields->Find("Имя"));
  fields->Edit();
  fields->SetFieldFlags(16 | 1);
  fields->Post();
  // Taken after the edit, so the comparisons below include the changed value and would notice a
  // reset to the declared flags.
  const std::vector<std::string> flags = Flags(accounts);
  // Switched on after the layer is open, so the failure hits the controller's check and not the
  // opening.
  FailOnCheck = true;
  EXPECT_THROW(Ucontrollersitf::CreateController(kFetch)->Perform(
                   TParamValues::Create({{"Слой", AsItf(accounts)}})),
               std::exception);
  FailOnCheck = false;
  EXPECT_EQ(Flags(accounts), flags);
  Ref<IParamValues> params = TParamValues::Create({{"Слой", AsItf(accounts)}});
  // Runs on the same layer object that went through the failure, which shows that it is still
  // usable and that the flags also survive a successful run.
  Ucontrollersitf::CreateController(kFetch)->Perform(params);
  EXPECT_EQ(SetOf(params, "результат")->RecordCount(), 2) << "both reference fields are found";
  EXPECT_EQ(Flags(accounts), flags);
}

}  // namespace
