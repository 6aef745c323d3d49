// The controllers the layers manager connects to prototypes, the summing fields of generalized
// layers, the applied types of prototypes and the sender-check controller, over a test database.
#include <gtest/gtest.h>

#include "platform/events/Logging.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "controllers/ControllerDefLists.h"
#include "controllers/ControllerFactory.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerRegisterDef.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LayersFactory.h"
#include "layer-runtime/layer/DatabaseSystemLayerSource.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/manager/ProjectQueryManager.h"
#include "layer-runtime/manager/PrototypeConnector.h"
#include "layer-runtime/manager/SystemLayerSource.h"
#include "layer-runtime/save/LayerSavePipeline.h"
#include "layer-runtime/testing/TestProject.h"
#include "layer-runtime/tests/LayerTestSupport.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostProject.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

constexpr const char* kRestrictions = "ПолучениеОграниченийДляСлоя";
// Whether this layer exists in the database changes what other layers get, so the controller table
// test looks it up before it expects TConstantConditionController.
constexpr const char* kConstantLayer = "Платформа.Слои.ОписаниеПостоянныхОграничений";
constexpr const char* kChildLayers = "Платформа.Слои.ОписаниеПодключенияСлоевПотомков";

//! The class names of the controllers connected to an event, in order.
std::vector<std::string> Listeners(const Ref<ILayer>& layer, const std::string& event) {
  std::vector<std::string> names;
  Ref<IControllerDelegate> delegate = layer->Get_Delegate(event);
  // The delegate is tested in the loop condition, so an event without one gives an empty list. A
  // listener that is no TBaseObject still takes a place as "?", which keeps order and count right
  // for the exact comparisons below.
  for (int i = 0; delegate && i < delegate->Get_ListenerCount(); ++i) {
    Ref<IController> listener = delegate->Get_Listener(i);
    auto* object = dynamic_cast<TBaseObject*>(listener.get());
    names.push_back(object ? object->ClassName() : std::string("?"));
  }
  return names;
}

//! Whether a list of names holds a name.
bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

//! How many controllers an event has.
int ListenerCount(const Ref<ILayer>& layer, const std::string& event) {
  Ref<IControllerDelegate> delegate = layer->Get_Delegate(event);
  return delegate ? delegate->Get_ListenerCount() : 0;
}

//! Sets the system type (and its published name) for a scope.
class TSystemTypeScope {
 public:
  // old_ is read in the initialiser list, before Set changes the type, so the destructor can put
  // the earlier type back and scopes can be nested.
  explicit TSystemTypeScope(uint8_t type) : old_(Uprojectutils::GetSystemType()) { Set(type); }
  ~TSystemTypeScope() { Set(old_); }

 private:
  static void Set(uint8_t type) {
    // The type is held twice, as a number and as a name in the system properties. Both are set
    // together, here and on the way out, so code reading either one sees the same system.
    Uprojectutils::SetSystemType(type);
    Uglobalvars::SystemProperties()->Set("ТипСистемы", Uprojectutils::SystemTypeName(type));
  }
  uint8_t old_;
};

//! Switches multi-budget mode for a scope.
class TMultiBudgetScope {
 public:
  explicit TMultiBudgetScope(bool on) { Set(on ? "1" : ""); }
  // Ends by switching the mode off, not by returning to the value found, so a scope inside another
  // one would leave the outer one without its mode.
  ~TMultiBudgetScope() { Set(""); }

 private:
  static void Set(const char* value) {
    Uglobalvars::SystemProperties()->Set("Платформа.ВключитьМногобюджетность", value);
  }
};

//! The system layers of the database are visible for a scope: the layers manager sees them exist
//! and a fresh system entity manager reads their rows as they are now.
class TSystemLayersScope {
 public:
  explicit TSystemLayersScope(const Ref<TQueryManager>& db)
      : source_(MakeRef<TDatabaseSystemLayerSource>(db)) {
    previousSource_ = Ulayersmanager::SetSystemLayerSource(Ref<ISystemLayerSource>(source_));
    // The opener's lambda holds its own reference to the source, so the source lives as long as
    // anyone keeps the opener, and the lambda does not depend on this scope object.
    Ref<TDatabaseSystemLayerSource> source = source_;
    previousOpener_ = Uentitymanager::SetSystemLayerOpener(Uentitymanager::OpenerOverRows(
        [source](const std::string& alias) { return source->OpenLayerData(alias); }));
    // Cached rows belong to the source that was in force when they were read. The cache is dropped
    // on entry and again on exit, so neither side is served the other's rows.
    TLayer::ResetSystemLayerCache();
    previousManager_ = Uprojectutils::SystemEntityManager();
    manager_ = MakeRef<TSystemLayersEntityManager>();
    Uprojectutils::SetSystemEntityManager(Ref<IInterface>(static_cast<IObject*>(manager_.get())));
  }
  ~TSystemLayersScope() {
    // The earlier manager goes back in first, so that no lookup can return manager_ once it is
    // finalized. The opener and source follow, and the cache is dropped last, when the earlier
    // state is complete.
    Uprojectutils::SetSystemEntityManager(previousManager_);
    manager_->Finalize();
    Uentitymanager::SetSystemLayerOpener(previousOpener_);
    Ulayersmanager::SetSystemLayerSource(previousSource_);
    TLayer::ResetSystemLayerCache();
  }

 private:
  Ref<TDatabaseSystemLayerSource> source_;
  Ref<ISystemLayerSource> previousSource_;
  TSystemLayerOpener previousOpener_;
  Ref<IInterface> previousManager_;
  Ref<TSystemLayersEntityManager> manager_;
};

//! A system layer declared in the test database: its identifier and the column of each field.
struct TSystemLayer {
  int ID = 0;
  std::map<std::string, std::string> Columns;
};

//! Declares a system layer whose key field (role 0, column ID) is `key` and whose other fields
//! are texts or integers. Key fields are selected under their names, so `key` is a plain name.
TSystemLayer DeclareSystemLayer(TMetadataBuilder& builder, const std::string& alias,
                                const std::string& key,
                                const std::vector<std::pair<std::string, bool>>& fields) {
  TSystemLayer layer;
  layer.ID = builder.AddSystemLayer(alias, alias);
  TFieldSpec spec = FieldSpec(key, "ID", 1, 0);
  builder.AddField(layer.ID, spec);
  // The same spec is reused, so LayerRef keeps the type 1 and role 0 of the key field and differs
  // just in its names.
  spec.FieldName = spec.DBName = "LayerRef";
  builder.AddField(layer.ID, spec);
  int texts = 0, integers = 0;
  for (const auto& [name, text] : fields) {
    spec.FieldName = name;
    // Texts and integers are numbered apart, each from 0. For the fields ИД (integer),
    // Наименование (text), Вид (integer) the columns are INTFIELD00, STRFIELD00 and INTFIELD01.
    // The fixed "0" in the name gives two digits for up to ten fields of a kind.
    spec.DBName =
        text ? "STRFIELD0" + std::to_string(texts++) : "INTFIELD0" + std::to_string(integers++);
    spec.FieldType = text ? 3 : 1;
    spec.FieldRole = 2;
    builder.AddField(layer.ID, spec);
    layer.Columns[name] = spec.DBName;
  }
  return layer;
}

//! Adds a row of field values to a declared system layer; a field "ИД" gets a new identifier.
//! Answers that identifier, else the row's ID.
int AddSystemRow(TMetadataBuilder& builder, const TSystemLayer& layer,
                 const std::vector<std::pair<std::string, Variant>>& values) {
  std::vector<std::pair<std::string, Variant>> columns;
  // A layer that declares "ИД" has two identifiers per row: this one, which other rows refer to,
  // and the row's own ID. Callers leave "ИД" out of `values`, as it would otherwise be added to
  // the columns twice.
  const bool ownID = layer.Columns.count("ИД") > 0;
  const int id = ownID ? builder.NewID() : 0;
  if (ownID) columns.emplace_back(layer.Columns.at("ИД"), Variant(id));
  // at() throws std::out_of_range for a field the layer did not declare, so a misspelt name stops
  // the test at once.
  for (const auto& [field, value] : values) columns.emplace_back(layer.Columns.at(field), value);
  const int row = builder.AddRow(layer.ID, columns);
  return ownID ? id : row;
}

class StandardControllersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Database = SharedTestDatabase().Connect();
    Builder = std::make_unique<TMetadataBuilder>(*Database);
    static Ref<TSettingsRegistry> registry = MakeRef<TSettingsRegistry>();
    // Made once per process and shared by the tests that follow. The lambda uses `this` just
    // during that first call, so the project keeps the Database of whichever test ran first, and
    // the prototypes its manager holds outlive a single test.
    static Ref<THostProject> project = [this] {
      Ref<THostProject> p = THostProject::CreateStandard(Ref<IRegistry>(registry), "tester");
      p->SetQueryManager(Ref<IInterface>(MakeRef<TProjectQueryManager>(Database)));
      return p;
    }();
    Registry = registry;
    Manager = GetLayersManager(Ref<IInterface>(project));
  }

  //! A layer of its own for the case with the fields ID, LayerRef (system) and Name; answers its
  //! alias.
  std::string AddLayer(const std::string& table = "LayerData", int layerType = 1000000,
                       int* id = nullptr) {
    // Static, because the database and the manager are shared between tests: a repeated alias
    // would find an earlier test's layer or its prototype. The first two aliases are
    // "Тест.Стандартные.1" and "Тест.Стандартные.2".
    static int counter = 0;
    const std::string alias = "Тест.Стандартные." + std::to_string(++counter);
    const int layerId = Builder->AddLayer(alias, alias, table, layerType);
    Builder->AddField(layerId, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(layerId, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(layerId, FieldSpec("Name", "STRFIELD00", 3, 2));
    if (id) *id = layerId;
    return alias;
  }

  //! Stores a restriction script for a layer in the settings.
  void AddRestrictionScript(const std::string& alias) {
    // This entry is what makes the table test expect TABLConditionController. It has to be stored
    // before the prototype is made, since the listeners are compared right after that.
    Ref<IRegistryEntry> entry =
        Registry->GetRootNode()
            ->GetNode("Бюджет\\Ресурсы\\Макросы\\Слои\\" + alias + "\\ОбработкаОграничений")
            ->GetValue("1");
    entry->SetKind(rekScript);
    entry->SetText("result = None\n");
  }

  //! A copy of a stored layer's description under another identifier and alias.
  Ref<ILayerDescription> RunTimeDescription(const std::string& stored, int id,
                                            const std::string& alias) {
    // Works on a clone, so the edits below cannot reach the description that the manager loaded.
    Ref<ILayerDescription> description = Supports<ILayerDescription>(
        Manager->LoadLayerDescription(Manager->GetLayerIDByAlias(stored, true), false)->Clone());
    Ref<TStaticSet> row = description->GetDataSet();
    row->Edit();
    // The identifier decides where saved rows go. With the stored layer's own ID they land among
    // that layer's rows, as the run-time prototype test shows; tests that save nothing pass a
    // temporary ID.
    row->FieldByName("ID")->SetAsInteger(id);
    row->FieldByName("Alias")->SetAsString(alias);
    row->Post();
    return description;
  }

  Ref<TQueryManager> Database;
  std::unique_ptr<TMetadataBuilder> Builder;
  Ref<TSettingsRegistry> Registry;
  // A plain pointer that SetUp fetches anew for each test; the fixture does not delete it.
  TLayersManager* Manager = nullptr;
};

// ---- Standard controllers -----------------------------------------------------------------------

TEST_F(StandardControllersTest, ControllersFollowTheLayersTableAndTheSystem) {
  // Under the old versioning scheme (the default) every layer gets its version listeners.
  const std::vector<std::string> base = {
      "TLayerFieldsConditionController", "TDummyDeleteConditionController",
      "TUserConditionController", "TLayerOldVersionConditionListener"};
  const std::vector<std::string> data = {"TStateConditionController", "TStatesGetTaskCondition",
                                         "TGetFacialAccRightsConditionController",
                                         "TDateOpenConditionController"};
  // Joins the groups in the order given. Order matters, because the lists are compared as whole
  // vectors: in the several-budgets case the budget controller has to stand between `data` and
  // `base`.
  auto join = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const std::vector<std::string> budget = {"TBudgetConditionController"};
  const std::vector<std::string> script = {"TABLConditionController"};
  struct TCase {
    const char* Name;
    const char* Table;
    uint8_t SystemType;
    bool MultiBudget;
    std::vector<std::string> Restrictions;
    bool BudgetInit;
    bool SenderCheck;
    bool FacialAccCheck;
  };
  // A layer of layer data shows its base rows only unless its context asks for amendment rows.
  const std::vector<std::string> amendments = {"TModificationCommonLayerCondition"};
  // Each case changes one thing against a neighbour. "Ext.LayerData" must behave like "LayerData";
  // calculation data gets no budget controllers even with several budgets; system type 2 loses
  // just the sender check, while type 3 also loses the script and the facial account check.
  const std::vector<TCase> cases = {
      {"layer data in the budget system", "LayerData", 1, false,
       join({data, base, script, amendments}), false, true, true},
      {"layer data with several budgets", "LayerData", 1, true,
       join({data, budget, base, script, amendments}), true, true, true},
      {"prefixed layer data", "Ext.LayerData", 1, false, join({data, base, script, amendments}),
       false, true, true},
      {"calculation data with several budgets", "CalcData", 1, true, join({base, script}), false,
       true, false},
      {"another table", "Справочник", 1, true, join({budget, base, script}), true, true, false},
      {"layer data in the workplace", "LayerData", 2, false, join({data, base, script, amendments}),
       false, false, true},
      {"layer data in the workplace server", "LayerData", 3, false, join({data, base, amendments}),
       false, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both scopes begin before the prototype is made, because the system type and budget mode are
    // looked at while its controllers are connected.
    TSystemTypeScope systemType(c.SystemType);
    TMultiBudgetScope multiBudget(c.MultiBudget);
    // A fresh layer per case, so that GetPrototype has to build under this case's settings and
    // cannot return a prototype made under an earlier one.
    const std::string alias = AddLayer(c.Table);
    AddRestrictionScript(alias);
    // A copy, because c.Restrictions is needed unchanged further down. The rights controller and,
    // if its layer exists, the constant restrictions come last, in this order.
    std::vector<std::string> restrictions = c.Restrictions;
    // Every ordinary layer shows only the rows its user's rights allow.
    restrictions.push_back("TGetConditionsByRights");
    if (Manager->GetLayerIDByAlias(kConstantLayer, true) != -1)
      restrictions.push_back("TConstantConditionController");

    Ref<ILayer> prototype = Manager->GetPrototype(Variant(alias));
    EXPECT_EQ(Listeners(prototype, kRestrictions), restrictions);
    // The old versioning gives every layer with its version listeners the new-record one.
    std::vector<std::string> newRecord;
    if (c.BudgetInit) newRecord.push_back("TBudgetInitController");
    if (std::count(restrictions.begin(), restrictions.end(), "TLayerOldVersionConditionListener"))
      newRecord.push_back("TInitVersionController");
    EXPECT_EQ(Listeners(prototype, "НоваяЗапись"), newRecord);
    // Every ordinary layer's save checks the rights on the rows it writes; a layer of data outside
    // the workplace server also the facial accounts of its rows.
    std::vector<std::string> beforeSave;
    if (c.FacialAccCheck) beforeSave.push_back("TFacialAccRightsCheckController");
    beforeSave.push_back("TCheckRightsOnSave");
    if (c.SenderCheck) beforeSave.push_back("TUpdateSenderIDController");
    EXPECT_EQ(Listeners(prototype, "ДоСохраненияИзменений"), beforeSave);
    // Looks at the case's own list, not at `restrictions`, which by now ends with the rights or
    // constant controller. A list ending in the amendment controller marks the layer as one of
    // layer data, which brings two more listeners below.
    const bool layerData = c.Restrictions.back() == amendments.back();
    std::vector<std::string> passing = {"TLayerFieldsAssignParamsController",
                                        "TDateAssignParamsController",
                                        "TStateAssignParamsController",
                                        "TRejectDocAssignParamsController",
                                        "TTaskFacialAccClsAssignParamsController",
                                        "TUserAssignParamsController",
                                        "TStatesAssignParamsController",
                                        "TLayerOldVersionAssignParamsListener"};
    if (layerData) passing.push_back("TModificationAssignParamsCommonController");
    EXPECT_EQ(Listeners(prototype, "ПередачаПараметров"), passing);
    EXPECT_EQ(Listeners(prototype, "ПрисвоениеПараметровПриПолученииДанныхПоправок"),
              layerData ? std::vector<std::string>{"TModificationAssignParamsController"}
                        : std::vector<std::string>{});
    EXPECT_TRUE(Contains(Listeners(prototype, "ФормированиеЗапросовНаВставку"),
                         "TCreateInsertQueryForLayer"));
    EXPECT_TRUE(Contains(Listeners(prototype, "ФормированиеЗапросовНаУдаление"),
                         "TCreateDeleteQueryForLayer"));

    // A layer made of the prototype has the same controllers, and its fields at once.
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
    EXPECT_EQ(Listeners(layer, kRestrictions), restrictions);
    EXPECT_TRUE(layer->GetData()->FindField("Name"));
  }
}

TEST_F(StandardControllersTest, AManagerWithoutTheAmendmentHandlersRefusesToMakePrototypes) {
  // A process whose start-up did not install the handlers would read amendment rows as base
  // rows: the manager refuses, naming what is missing.
  const std::string alias = AddLayer();
  auto& installed = Uprototypeconnector::Installed();
  // extract takes the map entry out whole and keeps it alive in `kept`, so the very same handler
  // object can be put back without building a new one.
  auto kept = installed.extract(Uprototypeconnector::kModificationHandlers);
  // Without this check an entry that was never there would let the test pass for the wrong reason.
  // It returns before the restorer exists, when there is nothing to restore.
  ASSERT_FALSE(kept.empty());
  struct TRestore {
    std::map<std::string, Ref<IPrototypeConnector>>& Installed;
    decltype(kept)& Kept;
    // Runs on each way out of the test, exceptions included. The map is shared by the whole
    // process, so later tests could make no prototypes if the entry stayed out.
    ~TRestore() { Installed.insert(std::move(Kept)); }
  } restore{installed, kept};
  try {
    Manager->GetPrototype(Variant(alias));
    ADD_FAILURE() << "a prototype was made without the amendment handlers";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find(Uprototypeconnector::kModificationHandlers),
              std::string::npos)
        << e.what();
  }
}

TEST_F(StandardControllersTest, FixedLinesAndCascadesFollowTheFormulasAndTheSystem) {
  // The position in this list is the index into each case's Expected: the third text of a case
  // belongs to "МожноВставить", for instance.
  const std::vector<std::string> fixed = {"ПослеПринятияИзменений", "НоваяЗапись", "МожноВставить",
                                          "МожноУдалить", "ДоУдаленияЗаписи"};
  struct TCase {
    const char* Name;
    const char* Table;
    uint8_t SystemType;
    std::string Formula;
    std::vector<std::string> Expected;  // per event of `fixed`, "" for none
  };
  // The last argument decides: with "да" the layer gets the four fixed-line controllers, with
  // "нет" none. The third argument of ПозиционныйКод works in a similar way, where 2 brings the
  // cascade delete and -1 brings nothing.
  const std::string fetch = "ВзятьИз(\"Любой.Источник\",\"Сумма\",\"Код\",да)";
  const std::vector<TCase> cases = {
      {"layer data fetching with insertion",
       "LayerData",
       1,
       fetch,
       {"TLayerFixedLineLayerAfterPostController", "TInitLayerRecordController",
        "TLayerFixedLineCanInsertController", "TLayerFixedLineCanDeleteController", ""}},
      {"layer data fetching without insertion",
       "LayerData",
       1,
       "ВзятьИз(\"Любой.Источник\",\"Сумма\",\"Код\",нет)",
       {"", "", "", "", ""}},
      {"calculation data fetching with insertion", "CalcData", 1, fetch, {"", "", "", "", ""}},
      {"layer data in the workplace server", "LayerData", 3, fetch, {"", "", "", "", ""}},
      {"a positional code",
       "LayerData",
       1,
       "ПозиционныйКод(\"Родитель\",\"Код\",2)",
       {"", "", "", "", "TLayerCascadeDeleteRecords"}},
      {"a positional code that asks nothing",
       "LayerData",
       1,
       "ПозиционныйКод(\"Родитель\",\"Код\",-1)",
       {"", "", "", "", ""}},
      {"a formula the scan cannot read", "LayerData", 1, "ВзятьИз(", {"", "", "", "", ""}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSystemTypeScope systemType(c.SystemType);
    int id = 0;
    const std::string alias = AddLayer(c.Table, 1000000, &id);
    TFieldSpec field = FieldSpec("Сумма", "FLOATFIELD00", 2, 2);
    field.Formula = c.Formula;
    Builder->AddField(id, field);
    std::vector<std::string> logged;
    // The sink writes to the local `logged`, so the previous one must be back before this pass
    // ends. That is why the catch below restores it and rethrows, in addition to the normal path.
    Ulogitf::TLogSink previous =
        Ulogitf::SetLogSink([&](const std::string& line) { logged.push_back(line); });
    Ref<ILayer> prototype;
    try {
      prototype = Manager->GetPrototype(Variant(alias));
    } catch (...) {
      Ulogitf::SetLogSink(previous);
      throw;
    }
    Ulogitf::SetLogSink(previous);
    // A formula the scan cannot read is logged naming the layer and the field.
    const bool named = std::any_of(logged.begin(), logged.end(), [&](const std::string& line) {
      return line.find("ScanFixedLineFormulas: слой " + alias + ", поле Сумма") !=
             std::string::npos;
    });
    // Checks both directions: the broken formula must be logged with layer and field, and the
    // readable ones must not be.
    EXPECT_EQ(named, c.Formula == "ВзятьИз(");
    for (size_t e = 0; e < fixed.size(); ++e) {
      std::vector<std::string> listeners = Listeners(prototype, fixed[e]);
      // The multi-budget and version initialisations of new records are not looked at here.
      std::erase(listeners, "TBudgetInitController");
      std::erase(listeners, "TInitVersionController");
      // After the two erasures at most the one expected name may remain; any further controller on
      // the event fails the comparison too.
      EXPECT_EQ(listeners, c.Expected[e].empty() ? std::vector<std::string>{}
                                                 : std::vector<std::string>{c.Expected[e]})
          << fixed[e];
    }
    // Every layer describes its calculation pipeline through the standard builder.
    EXPECT_EQ(Listeners(prototype, "ФормированиеОписанияКонвейераДляВычисленияНаСлое"),
              std::vector<std::string>{"TFormCalcPipeDescription"});
  }
}

TEST_F(StandardControllersTest, SystemLayersAndDescriptionCopiesGetOnlyTheirRestrictions) {
  const std::string alias = AddLayer();
  // Neither way of making a layer here goes through the ordinary prototype set. The system layer
  // gets the field and budget restrictions although no budget mode is switched on, and the copy
  // made from it has just the field one.
  Ref<ILayer> system = Manager->CreateSystemLayer(Variant(alias));
  EXPECT_EQ(
      Listeners(system, kRestrictions),
      (std::vector<std::string>{"TLayerFieldsConditionController", "TBudgetConditionController"}));
  EXPECT_EQ(ListenerCount(system, "ПередачаПараметров"), 0);
  Ref<ILayer> copy = Manager->CreateLayerFromDescription(Ref<IInterface>(system));
  EXPECT_EQ(Listeners(copy, kRestrictions),
            std::vector<std::string>{"TLayerFieldsConditionController"});
  EXPECT_EQ(ListenerCount(copy, "ФормированиеЗапросовНаВставку"), 0);
}

TEST_F(StandardControllersTest, ASystemLayerWritesItsEditsAndTheNextOpenShowsThem) {
  static int counter = 0;
  const std::string alias = "Тест.Системный.Запись." + std::to_string(++counter);
  const TSystemLayer declared = DeclareSystemLayer(*Builder, alias, "ID", {{"Name", true}});
  // Two stored rows and one appended later cover the three kinds of write in a single Save: this
  // one is edited, the next deleted.
  const int kept = AddSystemRow(*Builder, declared, {{"Name", Variant("первая")}});
  const int dropped = AddSystemRow(*Builder, declared, {{"Name", Variant("удаляемая")}});
  TLayer::ResetSystemLayerCache();

  auto open = [&] {
    Ref<ILayer> layer = Manager->CreateSystemLayer(Variant(alias));
    // Takes a reference of its own on the object behind the interface, so the layer stays alive
    // after the local `layer` is gone.
    Ref<TLayer> system(dynamic_cast<TLayer*>(layer.get()));
    system->Open(nullptr, false);
    return system;
  };
  Ref<TLayer> system = open();
  // Makes sure the layer really opens from the cache. Without that the last check would pass even
  // if Save left old rows cached.
  ASSERT_EQ(system->UseSystemCache(), 1);
  TStaticSet& data = *system->GetData();
  ASSERT_TRUE(data.Locate("ID", kept));
  data.Edit();
  data.FieldByName("Name")->SetAsString("изменена");
  data.Post();
  ASSERT_TRUE(data.Locate("ID", dropped));
  data.Delete();
  data.Append();
  data.FieldByName("Name")->SetAsString("добавлена");
  data.Post();
  system->Save();
  EXPECT_FALSE(system->UpdatesPending());

  TSqlParams params;
  params.SetParam("L", declared.ID);
  // Reads the table directly, past any layer or cache, so this shows what was written and not what
  // the data set remembers.
  Ref<TStaticSet> rows = Database->OpenQuery(
      "select STRFIELD00 from LayerData where LayerRef = @L order by STRFIELD00", params);
  std::vector<std::string> stored;
  for (rows->First(); !rows->Eof(); rows->Next())
    stored.push_back(rows->FieldByName("STRFIELD00")->AsString());
  EXPECT_EQ(stored, (std::vector<std::string>{"добавлена", "изменена"}));
  // System layers open from a cache of their rows; the save drops it, so the next open reads
  // what was written.
  EXPECT_EQ(SortedNames(*open()), (std::vector<std::string>{"добавлена", "изменена"}));
}

TEST_F(StandardControllersTest, ADescriptionCopyRefusesToSaveWhatNoQueryWrites) {
  // A copy made straight from a description has no save queries: its edits are neither written
  // nor accepted as saved.
  static int counter = 0;
  const std::string alias = "Тест.Копия.Запись." + std::to_string(++counter);
  const TSystemLayer declared = DeclareSystemLayer(*Builder, alias, "ID", {{"Name", true}});
  const int row = AddSystemRow(*Builder, declared, {{"Name", Variant("первая")}});
  TLayer::ResetSystemLayerCache();
  Ref<ILayer> system = Manager->CreateSystemLayer(Variant(alias));
  Ref<ILayer> made = Manager->CreateLayerFromDescription(Ref<IInterface>(system));
  Ref<TLayer> copy(dynamic_cast<TLayer*>(made.get()));
  copy->Open(nullptr, false);
  TStaticSet& data = *copy->GetData();
  ASSERT_TRUE(data.Locate("ID", row));
  data.Edit();
  data.FieldByName("Name")->SetAsString("изменена");
  data.Post();
  try {
    copy->Save();
    ADD_FAILURE() << "accepted as saved, written nowhere";
  } catch (const EBaseException& e) {
    EXPECT_EQ(e.Message(), Ulayersavepipeline::NoSaveQueriesMessage(alias, 4));
  }
  // A refused save must lose nothing: the edit is still pending in the copy, while the stored row,
  // read directly below, keeps its old name.
  EXPECT_TRUE(copy->UpdatesPending());
  TSqlParams params;
  params.SetParam("ID", row);
  EXPECT_EQ(Database->OpenQuery("select STRFIELD00 from LayerData where ID = @ID", params)
                ->FieldByName("STRFIELD00")
                ->AsString(),
            "первая");
}

TEST_F(StandardControllersTest, LayersOfTheFactoryHaveTheirFieldsWhateverTheOptions) {
  const std::string alias = AddLayer();
  for (uint8_t options : {uint8_t(0), uint8_t(1), uint8_t(2)}) {
    SCOPED_TRACE(int(options));
    int customizations = 0;
    Ref<ILayer> prototype = Manager->GetPrototype(Variant(alias));
    // Connected to the prototype and not to the layer, because the event fires while the layer is
    // being made, before the test has anything to connect to. The count therefore covers what
    // CreateLayer does.
    Ref<IController> counter(MakeRef<TFunctionController>(
        [&customizations](const Ref<IParamValues>&) { ++customizations; }));
    prototype->ConnectController("ПослеНастройкиСлоя", counter);
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias), options);
    // The prototype is kept by the manager and used again in the next pass, so the counter is
    // taken off to leave one per pass.
    prototype->DisconnectController("ПослеНастройкиСлоя", counter);
    EXPECT_TRUE(layer->GetData()->FindField("Name"));
    EXPECT_EQ(layer->GetLayerOptions(), options);
    // The factory customizes a layer made of the prototype once, whichever bits differ.
    EXPECT_EQ(customizations, 1);
  }
  // Component customization makes the layer over a description of its own, with its fields,
  // and connects the standard controllers to the layer itself.
  Ref<ILayer> prototype = Manager->GetPrototype(Variant(alias));
  // 128 alone, then 128 with the lowest bit added, to show that the other bits do not undo the
  // component customization. The prototype is the one from above, which these layers must match in
  // listeners but not share a description with.
  for (uint8_t options : {uint8_t(128), uint8_t(129)}) {
    SCOPED_TRACE(int(options));
    Ref<ILayer> customized = Manager->CreateLayer(Variant(alias), options);
    EXPECT_TRUE(customized->GetData()->FindField("Name"));
    EXPECT_EQ(customized->GetLayerOptions(), options);
    EXPECT_NE(customized->GetDescription(), prototype->GetDescription());
    EXPECT_EQ(Listeners(customized, kRestrictions), Listeners(prototype, kRestrictions));
    EXPECT_EQ(Listeners(customized, "ДоСохраненияИзменений"),
              Listeners(prototype, "ДоСохраненияИзменений"));
  }
}

TEST_F(StandardControllersTest, TheConstantRestrictionsLayerNeverRestrictsItself) {
  // The layer is known to the alias table as a run-time prototype until the cache is reset.
  const std::string stored = AddLayer();
  // Registered in upper case, so the manager has to recognise the constant restrictions layer
  // whatever the case of its alias. Its ID is temporary, so no stored layer is touched.
  Ref<ILayer> constants = Manager->RegisterPrototype(
      RunTimeDescription(stored, NewTemporaryLayerID(), Text::UpperCase(kConstantLayer)), true,
      false);
  const std::string alias = AddLayer();
  // Has to be made while the registration above is in force, since that is what gives this
  // ordinary layer its constant restrictions.
  Ref<ILayer> other = Manager->GetPrototype(Variant(alias));
  // Comes before the checks, so that a failing one cannot leave the run-time layer known to the
  // shared manager. The two prototypes are held by reference and can still be examined.
  Manager->RefreshCache();

  std::vector<std::string> own = Listeners(constants, kRestrictions);
  EXPECT_EQ(std::count(own.begin(), own.end(), "TConstantConditionController"), 0);
  std::vector<std::string> others = Listeners(other, kRestrictions);
  EXPECT_EQ(std::count(others.begin(), others.end(), "TConstantConditionController"), 1);
  EXPECT_EQ(others.back(), "TConstantConditionController");
}

// ---- Run-time prototypes and applied types
// --------------------------------------------------------

TEST_F(StandardControllersTest, ARunTimePrototypeSavesThroughItsSaveQueries) {
  int id = 0;
  const std::string stored = AddLayer("LayerData", 1000000, &id);
  const std::string alias = "Тест.Стандартные.Времянка." + std::to_string(id);
  // The stored layer's own identifier: its rows go to the stored layer's table.
  Ref<ILayer> prototype =
      Manager->RegisterPrototype(RunTimeDescription(stored, id, alias), false, false);
  for (const char* event : {"ФормированиеЗапросовНаВставку", "ФормированиеЗапросовНаИзменение",
                            "ФормированиеЗапросовНаУдаление"})
    EXPECT_GT(ListenerCount(prototype, event), 0) << event;

  Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
  auto* working = dynamic_cast<TLayer*>(layer.get());
  ASSERT_TRUE(working);
  // Opens without reading, so the one row appended below is all that Save has to write.
  working->OpenEmpty();
  TStaticSet& data = *working->GetData();
  data.Append();
  data.FieldByName("Name")->SetAsString("записано");
  data.Post();
  working->Save();
  EXPECT_FALSE(working->UpdatesPending());

  TSqlParams params;
  params.SetParam("L", id);
  Ref<TStaticSet> rows =
      Database->OpenQuery("select STRFIELD00 from LayerData where LayerRef = @L", params);
  // Selecting by the stored layer's ID proves that the row was saved under that layer, though it
  // was entered through a layer of another alias.
  ASSERT_EQ(rows->RecordCount(), 1);
  EXPECT_EQ(rows->FieldByName("STRFIELD00")->AsString(), "записано");
}

TEST_F(StandardControllersTest, PrototypesGetTheAppliedTypesOfTheirFields) {
  const int type = Builder->NewID();
  TSqlParams p;
  p.SetParam("ID", type);
  p.SetParam("A", "Тест.ИНН." + std::to_string(type));
  Database->ExecQuery("insert into LayerFieldTypes (ID, Alias) values (@ID, @A)", p);
  TSqlParams d;
  // The detail row belongs to the type through RecordIndex, which holds the type's ID. Its values
  // are the ones expected at the end: mask, size 10 and, from MasterFieldType, the field type 3.
  d.SetParam("ID", Builder->NewID());
  d.SetParam("R", type);
  d.SetParam("M", "9999999999");
  d.SetParam("S", 10);
  d.SetParam("E", "^[0-9]{10}$");
  Database->ExecQuery(
      "insert into LayerFieldTypesDetail (ID, RecordIndex, Alias, Context, Mask, FieldSize, "
      "RegExp, MasterFieldType) values (@ID, @R, 'по умолчанию', null, @M, @S, @E, 3)",
      d);
  int id = 0;
  AddLayer("LayerData", 1000000, &id);
  const int field = Builder->AddField(id, FieldSpec("ИНН", "STRFIELD01", 21, 2));
  TSqlParams f;
  f.SetParam("T", type);
  f.SetParam("ID", field);
  Database->ExecQuery("update LayerFields set FieldTypeRef = @T where ID = @ID", f);
  // The manager outlives the tests and may hold applied types read earlier, so they are dropped to
  // make it read the rows inserted above.
  Manager->AppliedTypes().Clear();

  // Locate moves the cursor of the fields description, and the getters used afterwards read the
  // row it stands on. The result is valid as long as nobody moves that cursor.
  auto fieldOf = [](const Ref<ILayerDescription>& description) {
    Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
    EXPECT_TRUE(fields->Locate("FieldName", Variant("ИНН"), {}));
    return fields;
  };
  // The bare description still shows the stored type 21. The same field in the prototype shows 3,
  // so the applied type takes effect when the prototype is made and not when the description is
  // loaded.
  Ref<ILayerFieldsDescription> plain = fieldOf(Manager->LoadLayerDescription(id, false));
  EXPECT_EQ(plain->FieldType(), 21);

  Ref<ILayerFieldsDescription> typed =
      fieldOf(Manager->GetPrototype(Variant(id))->GetDescription());
  EXPECT_EQ(typed->FieldType(), 3);
  EXPECT_EQ(typed->Mask(), "9999999999");
  EXPECT_EQ(typed->FieldSize(), 10);
  EXPECT_NE(typed->FieldFlags() & 0x01, 0);
}

// ---- Component handlers -----------------------------------------------------------------------

//! A controller registry entry that runs a step whenever its controller is made.
class TMakingHook : public TClassFactory {
 public:
  TMakingHook(std::function<void()> hook, Ref<IController> controller)
      : hook_(std::move(hook)), controller_(std::move(controller)) {}
  Ref<IInterface> CreateObject(const std::string&, const Ref<IParamValues>&) override {
    // The hook runs before the controller is handed back, which places it in the middle of
    // whatever the caller is doing, here the connecting of handlers.
    hook_();
    return Ref<IInterface>(controller_);
  }
  bool CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                          Ref<IInterface>& object, const Ref<IParamValues>& params) override {
    // Goes through CreateObject, so the hook runs on this route as well. If the query does not
    // find the wanted interface, `object` is empty and the answer is false.
    Ref<IInterface> made = CreateObject(name, params);
    object = iid.Query ? iid.Query(made) : made;
    return static_cast<bool>(object);
  }

 private:
  std::function<void()> hook_;
  Ref<IController> controller_;
};

//! The system layers of component metadata, declared once in the test database.
struct TComponentLayers {
  TSystemLayer Controllers, Handlers, Descriptions, Aspects;
  int Handler = 0, Reentrant = 0;  // IDs of the controller definitions
};

const TComponentLayers& ComponentLayers(TMetadataBuilder& builder) {
  // Declared once per process, because the aliases are fixed and the database is shared. The
  // builder is used just during that first call; later callers get the same identifiers whatever
  // builder they pass.
  static const TComponentLayers layers = [&builder] {
    TComponentLayers l;
    l.Controllers = DeclareSystemLayer(
        builder, Ucontrollerdefs::kControllersAlias, "ID",
        {{"ИД", false}, {"Наименование", true}, {"Вид", false}, {"Отладка", false}});
    l.Handlers = DeclareSystemLayer(builder, Ulayerdefs::kHandlerConnectionsAlias, "ID",
                                    {{"ИД", false},
                                     {"ИмяОбъекта", true},
                                     {"ПутьКОбъекту", true},
                                     {"ИДЗаголовка", false},
                                     {"ИмяТочкиПодключения", true},
                                     {"ИДКонтроллера", false},
                                     {"Тип", false}});
    // No parameter mappings: the handlers get the event's parameters.
    DeclareSystemLayer(builder, Ucontrollerdefs::kConnectionParamsAlias, "ID",
                       {{"ИД", false},
                        {"ИДПодключения", false},
                        {"ИДПараметра", false},
                        {"ИмяИсточника", true},
                        {"СтрокаИсточника", true},
                        {"Направление", false},
                        {"ИмяКонвертера", true}});
    l.Descriptions = DeclareSystemLayer(builder, Ulayerdefs::kLayerDescriptionsAlias, "ID",
                                        {{"Наименование", true}, {"АлиасСлоя", true}});
    l.Aspects = DeclareSystemLayer(builder, Ulayerdefs::kAspectConnectionsAlias, "ID",
                                   {{"ИД", false}, {"ИДЗаголовка", false}});
    // AddSystemRow answers the row's "ИД" here, as the layer declares one. Handler rows name their
    // controller by that number in "ИДКонтроллера".
    l.Handler = AddSystemRow(builder, l.Controllers,
                             {{"Наименование", Variant("Тест.Обработчик")},
                              {"Вид", Variant(1)},
                              {"Отладка", Variant(0)}});
    l.Reentrant = AddSystemRow(
        builder, l.Controllers,
        {{"Наименование", Variant("Тест.Входящий")}, {"Вид", Variant(1)}, {"Отладка", Variant(0)}});
    return l;
  }();
  return layers;
}

class ComponentHandlersTest : public StandardControllersTest {
 protected:
  void SetUp() override {
    StandardControllersTest::SetUp();
    Layers_ = &ComponentLayers(*Builder);
    Ucontrollerfactory::RegisterControllersDefs();
    // The instance captures `this`, so it may not outlive the test. TearDown unregisters both
    // instances registered here.
    Ucontrollerfactory::ControllersRegistrator()->RegisterInstance(
        "Тест.Обработчик", Ref<IInterface>(Ref<IController>(MakeRef<TFunctionController>(
                               [this](const Ref<IParamValues>&) { ++Handled; }))));
    Ucontrollerfactory::ControllersRegistrator()->RegisterInstance(
        "Платформа.Компоненты.Соединения.ПодключитьАспекты",
        Ref<IInterface>(Ref<IController>(MakeRef<TFunctionController>(
            [this](const Ref<IParamValues>& params) { AspectCalls.push_back(params); }))));
  }
  void TearDown() override {
    Ucontrollerfactory::ControllersRegistrator()->UnregisterClass("Тест.Обработчик");
    Ucontrollerfactory::ControllersRegistrator()->UnregisterClass(
        "Платформа.Компоненты.Соединения.ПодключитьАспекты");
  }

  //! A handler connection of the object name and header to "ПослеОткрытияДанныхСлоя" of the
  //! object itself, performing the controller definition `controller`.
  void AddHandler(const std::string& object, int header, int controller) {
    // A connection finds its layer in one of two ways: by the object name "Слои:" plus the alias
    // with header 0, or by the header of the layer's description with an empty name. The tests use
    // one or the other.
    AddSystemRow(*Builder, Layers_->Handlers,
                 {{"ИмяОбъекта", Variant(object)},
                  {"ПутьКОбъекту", Variant("")},
                  {"ИДЗаголовка", Variant(header)},
                  {"ИмяТочкиПодключения", Variant("ПослеОткрытияДанныхСлоя")},
                  {"ИДКонтроллера", Variant(controller)},
                  {"Тип", Variant(0)}});
  }
  //! A stored layer description of an alias; answers its ID.
  int AddDescription(const std::string& alias) {
    return AddSystemRow(*Builder, Layers_->Descriptions,
                        {{"Наименование", Variant(alias)}, {"АлиасСлоя", Variant(alias)}});
  }
  //! An aspect connection of a header.
  void AddAspect(int header) {
    AddSystemRow(*Builder, Layers_->Aspects, {{"ИДЗаголовка", Variant(header)}});
  }
  //! How many handlers of the test a layer runs after opening its data.
  int RunHandlers(const Ref<ILayer>& layer) {
    // Reset first, so the answer counts the handlers run by this one event and not those of
    // earlier calls in the same test.
    Handled = 0;
    layer->FireEvent("ПослеОткрытияДанныхСлоя", TParamValues::Create({}));
    return Handled;
  }

  const TComponentLayers* Layers_ = nullptr;
  int Handled = 0;
  std::vector<Ref<IParamValues>> AspectCalls;
};

TEST_F(ComponentHandlersTest, HandlersOfTheObjectNameAndOfTheLayersDescriptionAreConnected) {
  const std::string alias = AddLayer();
  const std::string described = AddLayer();
  const int header = AddDescription(described);
  // The alias is stored in upper case here, so the match has to ignore case. The next row names
  // another object and must not add to the count.
  AddHandler("Слои:" + Text::UpperCase(alias), 0, Layers_->Handler);
  AddHandler("Слои:Другой", 0, Layers_->Handler);
  AddHandler("", header, Layers_->Handler);
  // The same connection a second time on purpose: two rows mean two runs, which is where the 2
  // expected below comes from.
  AddHandler("", header, Layers_->Handler);
  AddAspect(header);
  // Belongs to a header other than the described layer's, so the aspects list handed over must
  // have one element and not two.
  AddAspect(header + 100000);
  // Begins after the rows are stored, because the scope sets up a fresh entity manager to read
  // them.
  TSystemLayersScope scope(Database);

  Ref<ILayer> byName = Manager->GetPrototype(Variant(alias));
  EXPECT_EQ(RunHandlers(byName), 1);
  EXPECT_EQ(RunHandlers(Manager->CreateLayer(Variant(alias))), 1) << "copied to working layers";
  EXPECT_TRUE(AspectCalls.empty()) << "the layer has no description with aspects";

  Ref<ILayer> byDescription = Manager->GetPrototype(Variant(described));
  EXPECT_EQ(RunHandlers(byDescription), 2);
  // However many handlers a layer has, the aspects step is called once, with the prototype as both
  // object and owner.
  ASSERT_EQ(AspectCalls.size(), 1u);
  const Ref<IParamValues>& call = AspectCalls[0];
  EXPECT_EQ(call->Get_AsItf<IList>("Аспекты")->Size(), 1);
  EXPECT_EQ(call->Get_AsItf<ILayer>("Объект"), byDescription);
  EXPECT_EQ(call->Get_AsItf<ILayer>("Владелец"), byDescription);
  EXPECT_FALSE(Manager->ConnectingHandlers());
}

TEST_F(ComponentHandlersTest, LayersOfTheComponentMetadataGetNoHandlers) {
  struct TCase {
    int LayerType;
    bool Connected;
  };
  std::vector<std::pair<std::string, TCase>> layers;
  // Probes the edges of the range of layer types that get no handlers: 98999999 is just below it
  // and still connected, 99000000, 99019999 and 99020000 are inside, and 99030000 is connected
  // again.
  for (const TCase& c : {TCase{98999999, true}, TCase{99000000, false}, TCase{99019999, false},
                         TCase{99020000, false}, TCase{99030000, true}}) {
    // All layers and their handler rows are stored before the scope begins, and the prototypes are
    // made in a second loop inside it.
    const std::string alias = AddLayer("LayerData", c.LayerType);
    AddHandler("Слои:" + alias, 0, Layers_->Handler);
    layers.emplace_back(alias, c);
  }
  TSystemLayersScope scope(Database);
  for (const auto& [alias, c] : layers) {
    SCOPED_TRACE(c.LayerType);
    EXPECT_EQ(RunHandlers(Manager->GetPrototype(Variant(alias))), c.Connected ? 1 : 0);
  }
}

TEST_F(ComponentHandlersTest, APrototypeMadeWhileHandlersAreConnectedGetsNone) {
  const std::string outer = AddLayer();
  const std::string inner = AddLayer();
  AddHandler("Слои:" + outer, 0, Layers_->Reentrant);
  AddHandler("Слои:" + inner, 0, Layers_->Handler);
  Ref<ILayer> innerPrototype;
  bool connectingSeen = false;
  // Registered as a class with a factory, not as an instance, because the test needs code to run
  // at the moment the controller is made. That moment lies inside the connecting of the outer
  // prototype's handlers.
  Ucontrollerfactory::ControllersRegistrator()->RegisterClass(
      "Тест.Входящий",
      Ref<IObjectFactory>(MakeRef<TMakingHook>(
          [&] {
            connectingSeen = Manager->ConnectingHandlers();
            // The guard keeps the first prototype, the one made during the connecting, should the
            // factory be asked again.
            if (!innerPrototype) innerPrototype = Manager->GetPrototype(Variant(inner));
          },
          Ref<IController>(MakeRef<TFunctionController>([](const Ref<IParamValues>&) {})))));
  {
    TSystemLayersScope scope(Database);
    Manager->GetPrototype(Variant(outer));
  }
  // The hook refers to locals of this test, so it is removed before the checks, where ASSERT_TRUE
  // could leave the function early.
  Ucontrollerfactory::ControllersRegistrator()->UnregisterClass("Тест.Входящий");
  EXPECT_TRUE(connectingSeen);
  ASSERT_TRUE(innerPrototype);
  // The inner layer has a handler row of its own, so 0 is due to the moment it was made and not to
  // missing metadata. The flag must also be off again afterwards, or later prototypes would get no
  // handlers either.
  EXPECT_EQ(RunHandlers(innerPrototype), 0);
  EXPECT_FALSE(Manager->ConnectingHandlers());
}

TEST_F(ComponentHandlersTest, ARunTimePrototypeGetsHandlersOnlyWhenAsked) {
  const std::string stored = AddLayer();
  const std::string runTime = "Тест.Стандартные.СОбработчиками";
  AddHandler("Слои:" + runTime, 0, Layers_->Handler);
  TSystemLayersScope scope(Database);
  // The handler row matches this alias in both registrations. They differ in their temporary ID
  // and in the last argument, and the latter decides whether handlers are connected.
  Ref<ILayer> without = Manager->RegisterPrototype(
      RunTimeDescription(stored, NewTemporaryLayerID(), runTime), true, false);
  EXPECT_EQ(RunHandlers(without), 0);
  Ref<ILayer> with = Manager->RegisterPrototype(
      RunTimeDescription(stored, NewTemporaryLayerID(), runTime), true, true);
  EXPECT_EQ(RunHandlers(with), 1);
}

// ---- Child layers -------------------------------------------------------------------------------

TEST_F(StandardControllersTest, AGeneralizedLayerSumsItsChildLayers) {
  int parentId = 0, plainId = 0, keyedId = 0, mappedId = 0;
  const std::string parent = AddLayer("LayerData", 1000000, &parentId);
  const std::string plain = AddLayer("LayerData", 1000000, &plainId);
  const std::string keyed = AddLayer("LayerData", 1000000, &keyedId);
  const std::string mapped = AddLayer("LayerData", 1000000, &mappedId);
  TSqlParams p;
  p.SetParam("ID", parentId);
  // Marks the parent as generalized in the database before its description is first loaded; the
  // other three layers stay ordinary.
  Database->ExecQuery("update Layers set Version = 'Generalized' where ID = @ID", p);

  // Static because the alias is fixed while the database is shared, so the layer is declared once
  // per process.
  static const TSystemLayer childLayers = DeclareSystemLayer(*Builder, kChildLayers, "ID",
                                                             {{"АлиасСлоя", true},
                                                              {"АлиасСлояПотомка", true},
                                                              {"Ключи", true},
                                                              {"Маппинг", true},
                                                              {"Фильтр", true}});
  auto row = [&](const std::string& parentAlias, const std::string& child, const Variant& keys,
                 const Variant& mapping, const Variant& filter) {
    AddSystemRow(*Builder, childLayers,
                 {{"АлиасСлоя", Variant(parentAlias)},
                  {"АлиасСлояПотомка", Variant(child)},
                  {"Ключи", keys},
                  {"Маппинг", mapping},
                  {"Фильтр", filter}});
  };
  auto s = [](const char* text) { return Variant(std::string(text)); };
  // These rows cover the ways a child can be described: alias in another case, blank keys that
  // fall back to the defaults, values with spaces to trim, null and empty mappings, a row of
  // another parent, and a child alias that does not exist.
  row(Text::UpperCase(parent), plain, s("  "), Variant::Null(), s(" Name = 'x' "));
  row(parent, keyed, s(" ID,Name "), s(""), s(""));
  row(parent, mapped, s(""), s(" Sum=Name "), s(""));
  // Its parent is `plain`, so it must not add a field to `parent`. As `plain` is not generalized,
  // it must not get one from this row either, which the end of the test checks.
  row(plain, keyed, s(""), s(""), s(""));
  row(parent, "Нет.Такого", s("ID"), s(""), s(""));
  TSystemLayersScope layers(Database);
  // The keys used when a row names none: ID followed by the parent's field list. Taken from the
  // bare description, which does not yet contain the summing fields.
  const std::string defaultKeys =
      "ID," + Manager->LoadLayerDescription(parentId, false)->GetFieldList();

  Ref<ILayer> prototype = Manager->GetPrototype(Variant(parent));
  Ref<ILayerFieldsDescription> fields = prototype->GetDescription()->GetFieldsDescription();
  struct TCase {
    int Child;
    std::string Alias, Formula;
    bool ReadOnly;
  };
  auto n = [](int id) { return std::to_string(id); };
  // The second formula argument is the row's mapping, if any, followed by the child's own term:
  // for a mapped child with ID 12 it reads "Sum=Name;LayerRef_12=12". A missing child counts as
  // -1. Just the child with neither keys nor mapping of its own stays editable; a filter alone
  // does not make the field read-only.
  const std::vector<TCase> cases = {
      {plainId, plain,
       "ВзятьИзСингл(\"" + plain + "\",\"LayerRef_" + n(plainId) + "=" + n(plainId) + "\",\"" +
           defaultKeys + "\",1,\"Name = 'x'\",-1)",
       false},
      {keyedId, keyed,
       "ВзятьИзСингл(\"" + keyed + "\",\"LayerRef_" + n(keyedId) + "=" + n(keyedId) +
           "\",\"ID,Name\",1,\"\",-1)",
       true},
      {mappedId, mapped,
       "ВзятьИзСингл(\"" + mapped + "\",\"Sum=Name;LayerRef_" + n(mappedId) + "=" + n(mappedId) +
           "\",\"" + defaultKeys + "\",1,\"\",-1)",
       true},
      {-1, "Нет.Такого", "ВзятьИзСингл(\"Нет.Такого\",\"LayerRef_-1=-1\",\"ID\",1,\"\",-1)", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Alias);
    const std::string name = "LayerRef_" + n(c.Child);
    ASSERT_TRUE(fields->Locate("FieldName", Variant(name), {}));
    EXPECT_EQ(fields->DisplayLabel(), name);
    EXPECT_EQ(fields->FieldType(), 4);
    EXPECT_EQ(fields->FieldRole(), 3);
    EXPECT_EQ(fields->AggregateFunc(), "sum");
    EXPECT_EQ(fields->Formula(), c.Formula);
    EXPECT_EQ(fields->FieldPosition(), 990000000);
    EXPECT_EQ(fields->Width(), 90);
    EXPECT_EQ(fields->ReadOnly(), c.ReadOnly);
  }
  // The parent's own fields plus one per case, four in all. The fifth row, which has another
  // parent, would make the count one too high.
  EXPECT_EQ(fields->RecordCount(),
            Manager->LoadLayerDescription(parentId, false)->GetFieldsDescription()->RecordCount() +
                int(cases.size()))
      << "rows of other parents are skipped";
  // Working layers of the generalized layer carry the summing fields.
  EXPECT_TRUE(
      Manager->CreateLayer(Variant(parent))->GetData()->FindField("LayerRef_" + n(plainId)));
  // A layer that is not generalized reads no child rows.
  EXPECT_FALSE(Manager->GetPrototype(Variant(plain))
                   ->GetDescription()
                   ->GetFieldsDescription()
                   ->Locate("FieldName", Variant("LayerRef_" + n(keyedId)), {}));
}

// ---- Sender check before a header saves
// ----------------------------------------------------------

class UpdateSenderIDTest : public StandardControllersTest {
 protected:
  void SetUp() override {
    StandardControllersTest::SetUp();
    std::vector<TTestField> fields = StandardTestFields();
    // The standard test fields lack this one, and it is the field the controller works on.
    fields.push_back({"SenderID_forCheck", 3, 2, "", ""});
    Layer = TLayer::Create(MakeTestDescription("Тест.Отправитель", fields), 0, 1);
    TStaticSet& data = *Layer->GetData();
    data.OpenEmpty();
    // Rows as loaded: ID, name, sender check.
    for (const auto& [id, name, check] : std::vector<std::tuple<int, const char*, Variant>>{
             {1, "тот же", Variant("a")},
             {2, "изменена", Variant("b")},
             {3, "изменена без отметки", Variant::Null()},
             {5, "скрыта", Variant("e")},
             {6, "тот же", Variant("")}}) {
      // Raw appending fills the buffers like a load from the database, so these rows do not count
      // as changed. Only the edits that follow do.
      TRecordBuffer r = data.AppendRecordRaw();
      data.FieldByName("ID")->Sector()->SetBufVariant(r, Variant(id));
      data.FieldByName("Name")->Sector()->SetBufVariant(r, Variant(std::string(name)));
      data.FieldByName("SenderID_forCheck")->Sector()->SetBufVariant(r, check);
      data.EndAppendRaw();
    }
    // These three become changed rows, one with a check, one already null and one that the filter
    // will hide. Rows 1 and 6 stay untouched, and row 4 is appended as new.
    for (int id : {2, 3, 5}) Change(id);
    data.Append();
    data.FieldByName("ID")->SetAsInteger(4);
    data.FieldByName("SenderID_forCheck")->SetAsString("d");
    data.Post();
    // Hides row 5 although it has been changed, so the controller has to look past the filter and
    // put it back afterwards.
    data.SetFilter("Name <> 'скрыта'");
    data.SetFiltered(true);
    // Leaves the cursor on a known row, so a test can tell whether the controller returned to it.
    ASSERT_TRUE(data.Locate("ID", Variant(4)));
  }

  void Change(int id) {
    TStaticSet& data = *Layer->GetData();
    ASSERT_TRUE(data.Locate("ID", Variant(id)));
    data.Edit();
    data.FieldByName("Sum")->SetAsFloat(id);
    data.Post();
  }
  //! The sender check of every row by ID, unfiltered ("null" for null).
  std::map<int, std::string> Checks() {
    TStaticSet& data = *Layer->GetData();
    const std::string filter = data.Filter();
    // Drops the filter text so that the hidden row is counted too, and puts it back at the end.
    // The cursor does move, so callers check the position before they call this.
    data.SetFilter("");
    std::map<int, std::string> checks;
    for (data.First(); !data.Eof(); data.Next()) {
      TField* check = data.FieldByName("SenderID_forCheck");
      checks[data.FieldByName("ID")->AsInteger()] = check->IsNull() ? "null" : check->AsString();
    }
    data.SetFilter(filter);
    return checks;
  }
  void Perform() {
    // Runs the controller directly with the layer as its parameter; no save takes place, so the
    // rows are still marked as changed when a test looks at them.
    MakeRef<TUpdateSenderIDController>()->Perform(
        TParamValues::Create({{"Слой", Variant(Ref<IInterface>(Ref<ILayer>(Layer.get())))}}));
  }

  Ref<TLayer> Layer;
};

TEST_F(UpdateSenderIDTest, ChangedRowsLoseTheirSenderCheckAndTheViewIsKept) {
  int events = 0;
  Layer->ConnectController("ДоНачалаРедактированияЗаписи",
                           Ref<IController>(MakeRef<TFunctionController>(
                               [&events](const Ref<IParamValues>&) { ++events; })));
  Perform();
  TStaticSet& data = *Layer->GetData();
  EXPECT_EQ(data.FieldByName("ID")->AsInteger(), 4);
  EXPECT_EQ(data.Filter(), "Name <> 'скрыта'");
  EXPECT_TRUE(data.Filtered());
  // Rows 2 and 5 were changed and lose "b" and "e", the hidden one included; 3 was null already.
  // Rows 1 and 6 were not changed and keep theirs, an empty text staying distinct from null. Row 4
  // is new, not changed, and keeps "d".
  EXPECT_EQ(Checks(), (std::map<int, std::string>{
                          {1, "a"}, {2, "null"}, {3, "null"}, {4, "d"}, {5, "null"}, {6, ""}}));
  EXPECT_EQ(data.State(), dsBrowse);
  // Six rows less the one the filter hides, so the filter is in force again and not merely stored.
  EXPECT_EQ(data.RecordCount(), 5);
  EXPECT_EQ(events, 0) << "the data set's operations fire no layer events meanwhile";
  EXPECT_TRUE(data.EventsEnabled(evOperations));
  EXPECT_FALSE(data.ControlsDisabled());
  EXPECT_FALSE(data.Updating());
}

TEST_F(UpdateSenderIDTest, ARowBeingEditedIsPostedFirst) {
  TStaticSet& data = *Layer->GetData();
  ASSERT_TRUE(data.Locate("ID", Variant(1)));
  // Left in edit state on purpose. Row 1 was unchanged until now; once the controller posts it, it
  // counts as changed and loses its "a".
  data.Edit();
  data.FieldByName("Name")->SetAsString("правится");
  Perform();
  EXPECT_EQ(data.State(), dsBrowse);
  EXPECT_EQ(Checks()[1], "null");
}

TEST_F(UpdateSenderIDTest, DetailsClosedDataAndMissingLayersAreLeftAlone) {
  Ref<TLayer> header = TLayer::Create(Layer->GetDescription(), 0, 1);
  // Answering this event with a header is what makes the layer a detail. The lambda holds `header`
  // by value, which keeps it alive as long as the controller is connected.
  Layer->ConnectController(
      "ПолучитьСлойЗаголовка",
      Ref<IController>(MakeRef<TFunctionController>([header](const Ref<IParamValues>& p) {
        p->Set_Value("Заголовок", Variant(Ref<IInterface>(Ref<ILayer>(header.get()))));
      })));
  Perform();
  // Row 2 was changed and would lose its "b" in an ordinary layer, so it shows that the controller
  // did nothing.
  EXPECT_EQ(Checks()[2], "b") << "a detail's rows keep their check";

  // Created but never opened: the controller has to return quietly, while a call without any
  // layer, further down, is an error.
  Ref<TLayer> closed = TLayer::Create(Layer->GetDescription(), 0, 1);
  EXPECT_NO_THROW(MakeRef<TUpdateSenderIDController>()->Perform(
      TParamValues::Create({{"Слой", Variant(Ref<IInterface>(Ref<ILayer>(closed.get())))}})));

  try {
    MakeRef<TUpdateSenderIDController>()->Perform(TParamValues::Create({}));
    FAIL() << "a missing layer was accepted";
  } catch (const std::exception& e) {
    // The whole text is compared, so the message must name both the controller and the missing
    // parameter.
    EXPECT_STREQ(e.what(), "TUpdateSenderIDController: не задан обязательный параметр \"Слой\"");
  }
}

}  // namespace
