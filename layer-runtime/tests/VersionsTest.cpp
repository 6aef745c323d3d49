// Versions and assemblies over the system layers of a test database, read and written through
// the running layers manager: the records and their lists, the versions service with its units
// of work and numbering locks, and the selection of a layer's data version on opening and when
// parameters are passed on.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <tuple>

#include "controllers/VariablesObject.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/conditions/LayerConditionControllers.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/testing/TestProject.h"
#include "layer-runtime/testing/VersionLayers.h"
#include "layer-runtime/versions/VersionControllers.h"
#include "layer-runtime/versions/VersionDefs.h"
#include "layer-runtime/versions/VersionLocker.h"
#include "layer-runtime/versions/VersionSelection.h"
#include "layer-runtime/versions/VersioningControllers.h"
#include "layer-runtime/versions/VersionsHelper.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/DataSetAdapter.h"
#include "platform/host/Variables.h"
#include "platform/sql/testing/StatementBarrier.h"
#include "platform/sql/testing/TestDatabase.h"

using namespace Uversionsdefs;

namespace {

using Uversionlayers::DeclareVersionLayers;
using Uversionlayers::TVersionLayers;
using Uversionlayers::VersionAliases;

Variant V(const std::string& text) {
  return Variant(text);
}

// Gives each case the system layers of versions in the test database and short ways to fill them.
// Aliases are kept apart by prefix_; assembly codes carry no prefix, so each case uses type
// numbers of its own, and a new case needs unused ones.
class VersionsTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    // The layers must be declared before any row is added, because the row helpers name their
    // layer by these identifiers.
    ids_ = DeclareVersionLayers(*Builder, *Database);
    // New records take their identifiers from the database's generators.
    auto* project = dynamic_cast<TTestProject*>(Manager->GetProject().get());
    // Stops here when the project is of another class; the next statement would dereference a null
    // pointer.
    ASSERT_NE(project, nullptr);
    // The cast picks the IGEN base before the reference is made. The temporary from MakeRef lives
    // to the end of the statement, so the raw pointer stays valid until the project holds its own
    // reference.
    project->Offer(
        IGEN::IID,
        Ref<IInterface>(static_cast<IGEN*>(MakeRef<TDatabaseGenerators>(Database).get())));
    // Counts the cases of this process, giving prefixes such as "Тест.Версии.1.". The closing dot
    // keeps case 1 from matching the aliases of case 10 when a test filters by prefix.
    static int counter = 0;
    prefix_ = "Тест.Версии." + std::to_string(++counter) + ".";
  }
  // The switch is a property of the whole process, so a case that turned the new scheme on must
  // not leave it on for the next one.
  void TearDown() override { Uglobalvars::SystemProperties()->Set(kNewVersioning, "нет"); }

  static constexpr const char* kNewVersioning = "Системные.Версии.ИспользоватьНовуюВерсионность";

  //! An alias of this case.
  std::string Alias(const std::string& name) const { return prefix_ + name; }

  void AddType(int code, const std::string& name) { Rows().Type(code, name); }
  // Takes type and number apart, whereas AddVersion, AddEntry and AddSub take the combined code,
  // type * 1000 + number: type 4, number 1 is named 4001 there.
  void AddAssembly(int type, int number, const std::string& note = "",
                   const std::string& context = "") {
    Rows().Assembly(type, number, note, context);
  }
  // The default assembly of -1 stands for a version made for no assembly. A later Reload is needed
  // before the cached lists show the row.
  void AddVersion(const std::string& alias, int number, bool current = false, int assembly = -1) {
    Rows().Version(alias, number, current, assembly);
  }
  // Puts version `number` of the layer into the assembly. The version itself need not exist, which
  // one case uses to get an unresolvable entry.
  void AddEntry(int assembly, const std::string& alias, int number) {
    Rows().Entry(assembly, alias, number);
  }
  void AddSub(int parent, int child) { Rows().Sub(parent, child); }
  Uversionlayers::TVersionRows Rows() { return {*Builder, ids_}; }
  //! The lists read the database again.
  void Reload() { Uentitymanager::ReloadSystemLayers(VersionAliases()); }

  // The manager registered at start-up under this name, and so the lists the running code uses,
  // not a private set.
  Ref<ILayersEntityManager> Entities() {
    Ref<ILayersEntityManager> manager;
    Uglobalvars::ObjectFactory()->GetNamedObject("LayersEntityManager", manager);
    return manager;
  }
  // A fresh helper for every use, so no answer rests on something an earlier helper remembered.
  Ref<TVersionsHelper> Helper() { return MakeRef<TVersionsHelper>(); }

  //! The stored rows of the system layers of versions, one text per row, in ID order.
  std::vector<std::string> StoredRows() {
    std::vector<std::string> rows;
    // These are the four layers that copying an assembly writes to. They are read with plain SQL,
    // past the cached lists, so the result shows what the database holds.
    for (int layer : {ids_.Assemblies, ids_.Versions, ids_.Entries, ids_.Tree}) {
      TSqlParams p;
      p.SetParam("pLayer", Variant(layer));
      Ref<TStaticSet> set = Database->OpenQuery(
          "select ID, INTFIELD00, INTFIELD01, INTFIELD02, STRFIELD00, STRFIELD01 from LayerData "
          "where LayerRef = @pLayer order by ID",
          p);
      for (set->First(); !set->Eof(); set->Next()) {
        std::string row = std::to_string(layer);
        // The first column is the ID, so a row deleted and stored anew counts as a difference even
        // when its values are the same. A null is written "-" to keep it apart from an empty text.
        for (int i = 0; i < set->FieldCount(); ++i)
          row += "|" + (set->Fields(i)->IsNull() ? std::string("-") : set->Fields(i)->AsString());
        rows.push_back(row);
      }
    }
    return rows;
  }
  //! The rows the cached lists hold, one text per row.
  std::vector<std::string> ListRows() {
    std::vector<std::string> rows;
    for (const char* alias :
         {kAssembliesAlias, kVersionsAlias, kVersionsInAssembliesAlias, kAssemblyTreeAlias}) {
      Ref<TStaticSet> data = Entities()->GetEntityList(alias)->GetData();
      // Walks the stored records and reads them by buffer, which leaves the cursor of the shared
      // list where it was.
      for (TRecordBuffer record : data->Relation().Records()) {
        std::string row = alias;
        for (int i = 0; i < data->FieldCount(); ++i) {
          // Columns whose names start with "$" are left out of the comparison.
          if (Text::StartsText("$", data->Fields(i)->FieldName())) continue;
          const Variant v = data->Fields(i)->Sector()->GetBufVariant(record);
          row += "|" + (v.IsClear() ? std::string("-") : v.AsString());
        }
        rows.push_back(row);
      }
      // Unsaved changes get a row of their own, so a list that looks right but still has something
      // to write does not compare equal.
      if (data->UpdatesPending()) rows.push_back(std::string(alias) + ": изменения не сохранены");
    }
    // Sorted, because undoing changes may bring the same records back in another order.
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  //! A layer of this case keeping versions, with rows (name, version); its prototype gets the
  //! listeners of the scheme in force when it is first made.
  int VersionedLayer(const std::string& alias, const std::vector<std::pair<std::string, int>>& rows,
                     const std::string& table = "LayerData") {
    const int id = Builder->AddLayer(alias, alias, table, 1000000, true);
    Builder->AddField(id, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(id, FieldSpec("Name", "STRFIELD00", 3, 2));
    // The version goes into the LayerVersion column, which this layer does not show as a field;
    // VersionedLayerWithVersions adds the field for tests that read it.
    for (const auto& [name, version] : rows)
      Builder->AddRow(id, {{"STRFIELD00", V(name)}, {"LayerVersion", Variant(version)}});
    return id;
  }
  //! A new layer of the alias opened with `vars` (copied by the layer).
  Ref<ILayer> Open(const std::string& alias, const Ref<IVariables>& vars = nullptr) {
    // Each call makes a new layer object, but the listeners come from the prototype of the alias,
    // so the first opening of an alias fixes its scheme.
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
    auto* object = dynamic_cast<TLayer*>(layer.get());
    object->Open(vars ? Ref<IInterface>(vars) : nullptr);
    return layer;
  }
  static Ref<IVariables> Vars(const std::vector<std::pair<std::string, Variant>>& values) {
    Ref<IVariables> vars = CoVariables::Create();
    for (const auto& [name, value] : values) vars->SetValue(name, value);
    return vars;
  }
  static std::string Text(const Ref<IVariables>& vars, const std::string& name) {
    // Three outcomes stay apart: a missing variable gives "(нет)", a cleared one "(пусто)", and an
    // empty text gives "". Inside the fixture the plain name Text means this function, while
    // Text:: still finds the namespace, since a name before "::" is looked up among namespaces and
    // types only.
    if (!vars->Exists(name)) return "(нет)";
    Variant value = vars->GetValue(name);
    return value.IsClear() ? "(пусто)" : value.AsString();
  }
  // Call it before the first Open of an alias; a prototype already made keeps the listeners of the
  // scheme it was made under.
  void NewVersioning(bool on) {
    Uglobalvars::SystemProperties()->Set(kNewVersioning, on ? "да" : "нет");
  }
  //! Passes the context of `layer` to a new receiver with `kind`; answers the receiver.
  static Ref<IVariables> Pass(const Ref<ILayer>& layer, int kind,
                              const Ref<IVariables>& receiver = CoVariables::Create()) {
    // The event carries the source layer, the kind, the receiver to fill and the source's context.
    // The default receiver is evaluated at each call, so calls do not share one.
    Ref<IAssignParamsEvent> event(MakeRef<TAssignParamsEvent>(Ref<IInterface>(layer), kind,
                                                              receiver, layer->GetContextParams()));
    // The work is done by whatever listeners the layer's prototype got, so the outcome shows both
    // that they were connected and what they do.
    layer->FireEvent("ПередачаПараметров",
                     TParamValues::Create({{"ОписаниеПередачи", Variant(event)}}));
    return receiver;
  }

  // The identifiers of the declared layers; rows written through Builder and the plain SQL below
  // name their layer by them.
  TVersionLayers ids_;
  std::string prefix_;
};

// ---- Records and lists -------------------------------------------------------------------------

TEST_F(VersionsTest, TheStartUpRegistersTheListClassesOfTheFiveLayers) {
  Ref<ILayersEntityManager> entities = Entities();
  // ASSERT, because the casts below call through the manager. Each cast then gives null if a list
  // is not of the class registered for its layer.
  ASSERT_TRUE(entities);
  EXPECT_TRUE(
      dynamic_cast<TAssemblyTypeDefList*>(entities->GetEntityList(kAssemblyTypesAlias).get()));
  EXPECT_TRUE(dynamic_cast<TAssemblyDefList*>(entities->GetEntityList(kAssembliesAlias).get()));
  EXPECT_TRUE(dynamic_cast<TVersionDefList*>(entities->GetEntityList(kVersionsAlias).get()));
  EXPECT_TRUE(dynamic_cast<TVersionInAssemblyDefList*>(
      entities->GetEntityList(kVersionsInAssembliesAlias).get()));
  EXPECT_TRUE(
      dynamic_cast<TAssemblyTreeDefList*>(entities->GetEntityList(kAssemblyTreeAlias).get()));
}

// A factory offers one child per described transition. The lookup ignores letter case, the created
// object is the stored record, and an unknown name raises an error that names it.
TEST_F(VersionsTest, PacketClassificationChangesAreFoundByNameInAnyLetterCase) {
  Builder->AddRow(ids_.Transitions, {{"STRFIELD00", V(Alias("Переход"))}});
  // The lists are cached, so the new row is invisible until they are read again.
  Reload();
  Ref<IDynamicObjectFactory> factory = Uglobalvars::ChildFactory(kPacketChangesFactoryName);
  ASSERT_TRUE(factory);
  EXPECT_EQ(Uglobalvars::ObjectFactory()->GetChildCaption(kPacketChangesFactoryName),
            "ПакетнаяЗаменаКлассификации");
  // The record is picked by the child's name; the "x" given to CreateObject has no influence on
  // which one comes back.
  Ref<IEntity> found =
      Supports<IEntity>(factory->GetChild(Text::UpperCase(Alias("Переход")))->CreateObject("x"));
  ASSERT_TRUE(found);
  Variant name;
  found->GetFieldValue("Имя", name);
  // The stored spelling is answered, not the upper-case one that was asked for.
  EXPECT_EQ(name.AsString(), Alias("Переход"));
  try {
    factory->GetChild(Alias("Нет"));
    FAIL() << "an unknown name must be refused";
  } catch (const EBaseException& e) {
    EXPECT_EQ(e.Message(), "Описание пакетной смены классификаторов под названием " + Alias("Нет") +
                               " отсутствует");
    EXPECT_EQ(e.Method(), "GetChild");
  }
}

// The code is derived, type * 1000 + number, and follows each change at once: type 2 with number 5
// gives 2005, and with the type removed the number stands alone.
TEST_F(VersionsTest, AssemblyCodesFollowTypeAndNumber) {
  AddType(2, "Тип два");
  AddAssembly(2, 5);
  Reload();
  Ref<IAssemblyDef> assembly;
  Helper()->GetAssembly(2005, assembly);
  ASSERT_TRUE(assembly);
  struct TCase {
    const char* Step;
    std::function<void()> Act;
    int Code;
  };
  // The steps run on one record and build on each other: 2005, then number 6 gives 2006, removing
  // the type gives 6, and number 999 gives 999.
  const std::vector<TCase> cases = {
      {"тип 2, номер 5", [] {}, 2005},
      {"номер 6", [&] { assembly->Set_Number(6); }, 2006},
      {"без типа", [&] { assembly->Set_AssemblyType(nullptr); }, 6},
      {"номер 999", [&] { assembly->Set_Number(999); }, 999},
  };
  for (const TCase& c : cases) {
    c.Act();
    EXPECT_EQ(assembly->Get_Code(), c.Code) << c.Step;
  }
  // Type 2 and number 1000 would take the code of type 3, number 0.
  EXPECT_THROW(assembly->Set_Number(1000), EBaseException);
  // Numbers run from 0 to 999. A negative one would fall into the code range of the type below.
  EXPECT_THROW(assembly->Set_Number(-1), EBaseException);
  // Neither refused number was taken over; the record still has the one from the last step.
  EXPECT_EQ(assembly->Get_Code(), 999);
  // An assembly without a type counts as type 0.
  EXPECT_EQ(assembly->Get_AssemblyType(), nullptr);
  EXPECT_EQ(TVersionsHelper::TypeCodeOf(assembly), 0);
  Reload();  // the changes stay in the cached record only
}

// A version is current only when its flag is exactly 1. A flag of 2, of 0 or no flag at all means
// not current.
TEST_F(VersionsTest, OnlyTheValueOneMarksTheCurrentVersion) {
  const std::string layer = Alias("Слой");
  for (auto [number, flag] : std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {3, 0}})
    Builder->AddRow(
        ids_.Versions,
        {{"STRFIELD00", V(layer)}, {"INTFIELD00", Variant(number)}, {"INTFIELD01", Variant(flag)}});
  // Version 4 gets no flag column, so its flag is null and not 0.
  Builder->AddRow(ids_.Versions, {{"STRFIELD00", V(layer)}, {"INTFIELD00", Variant(4)}});
  Reload();
  for (auto [number, current] :
       std::vector<std::pair<int, bool>>{{1, true}, {2, false}, {3, false}, {4, false}}) {
    Ref<IVersionDef> version;
    Helper()->GetVersion(layer, number, version);
    ASSERT_TRUE(version) << number;
    EXPECT_EQ(version->Get_IsCurrent(), current) << number;
  }
  // Would raise the error for two current versions if the flag 2 of version 2 counted.
  EXPECT_EQ(Helper()->GetCurrentVersion(layer), 1);
}

// The context column is optional. Without it, writing a context is silently ignored, and reading
// gives an empty text for an assembly and null for a version.
TEST_F(VersionsTest, ListsWithoutTheContextColumnReadEmptyAndIgnoreWrites) {
  // Lists over layers of plain data sets that lack the optional column.
  auto make = [](std::vector<std::pair<const char*, TFieldType>> fields) {
    Ref<TStaticSet> data = MakeRef<TStaticSet>();
    // Only text fields have a length; the others are created with size 0.
    for (auto [name, type] : fields) data->CreateField(name, type, type == ftString ? 50 : 0);
    data->CreateField(kEntityIndexField, ftInteger);
    data->Open();
    return data;
  };
  Ref<TStaticSet> assemblies = make({{"КодСборки", ftInteger},
                                     {"ТипСборки", ftInteger},
                                     {"НомерСборки", ftInteger},
                                     {"Примечание", ftString}});
  // One row with nothing but its key is enough, since the lists make one record object per row.
  assemblies->Append();
  assemblies->FieldByName("КодСборки")->SetAsInteger(7);
  assemblies->Post();
  Ref<TStaticSet> versions = make({{"АлиасСлоя", ftString},
                                   {"НомерВерсии", ftInteger},
                                   {"Название", ftString},
                                   {"ТекущаяВерсия", ftInteger},
                                   {"КодСборки", ftInteger}});
  versions->Append();
  versions->FieldByName("АлиасСлоя")->SetAsString("А");
  versions->Post();
  // The lists are built directly over plain data sets, not taken from the entity manager, whose
  // layers do have the column.
  auto assemblyList = TLayerEntityList::Create<TAssemblyDefList>(
      Ref<IEntityLayer>(MakeRef<TDataSetLayer>(kAssembliesAlias, assemblies)));
  auto versionList = TLayerEntityList::Create<TVersionDefList>(
      Ref<IEntityLayer>(MakeRef<TDataSetLayer>(kVersionsAlias, versions)));
  // Get answers a general interface, so each record is asked for the interface of its kind; the
  // ASSERT below catches a null.
  Ref<IAssemblyDef> assembly = Supports<IAssemblyDef>(assemblyList->Get(0));
  Ref<IVersionDef> version = Supports<IVersionDef>(versionList->Get(0));
  ASSERT_TRUE(assembly && version);
  assembly->Set_Context("Год=2025");
  version->Set_Context(V("Год=2025"));
  // The value written two lines above is gone, without an error.
  EXPECT_EQ(assembly->Get_Context(), "");
  EXPECT_TRUE(version->Get_Context().IsNull());
  // A version without an assembly code has no source assembly and needs no lookup.
  EXPECT_EQ(version->Get_SourceAssembly(), nullptr);
}

// An entry only names its version by layer and number, so the record is looked for when it is
// asked for. A missing one raises an error naming both, because an entry cannot do without its
// version.
TEST_F(VersionsTest, AnEntryWhoseVersionIsMissingNamesItWhenTheKeyIsRequired) {
  const std::string layer = Alias("Слой");
  AddType(14, "Тип четырнадцать");
  AddAssembly(14, 1);
  // Names version 9, which has no row yet.
  AddEntry(14001, layer, 9);
  Reload();
  Ref<IList> entries;
  Ref<IAssemblyDef> assembly;
  Helper()->GetAssembly(14001, assembly);
  ASSERT_TRUE(assembly);
  entries = assembly->Get_OwnVersions();
  ASSERT_EQ(entries->Size(), 1);
  Ref<IVersionInAssemblyDef> entry = Supports<IVersionInAssemblyDef>(entries->Get(0));
  try {
    entry->Get_Version();
    FAIL() << "the layer alias of an entry is required";
  } catch (const EUnresolvRef& e) {
    EXPECT_EQ(e.Message(), "Не найдена версия 9 объекта " + layer);
    EXPECT_EQ(e.Method(), "Get_Version");
  }
  // The assembly of the entry resolves and is the same record as the list's.
  EXPECT_EQ(entry->Get_Assembly()->Get_Code(), 14001);
  // A version without an assembly code has none; the code is not required.
  AddVersion(layer, 9);
  // The first reading did not contain the version, so the lists must be read again before it is
  // found.
  Reload();
  Ref<IVersionDef> version;
  Helper()->GetVersion(layer, 9, version);
  ASSERT_TRUE(version);
  EXPECT_EQ(version->Get_SourceAssembly(), nullptr);
}

// The new scheme keeps the version in "$Version.ВерсияДанных", the old one in "СлоиВерсия".
// Exactly one of them is written, and for version -1 neither, so 5 gives "5" in one variable and
// leaves the other absent.
TEST_F(VersionsTest, TheContextDataVersionGoesWhereTheSchemeReadsIt) {
  struct TCase {
    bool NewScheme;
    int Version;
    std::string Data, Old;
  };
  for (const TCase& c : std::vector<TCase>{
           {true, 5, "5", "(нет)"}, {false, 5, "(нет)", "5"}, {true, -1, "(нет)", "(нет)"}}) {
    NewVersioning(c.NewScheme);
    EXPECT_EQ(Uversionselection::UseNewVersioning(), c.NewScheme);
    // A fresh context each round, so a variable written in one round cannot pass for the result of
    // the next.
    Ref<IVariables> vars = CoVariables::Create();
    Uversionselection::SetContextDataVersion(vars, c.Version);
    EXPECT_EQ(Text(vars, "$Version.ВерсияДанных"), c.Data) << c.NewScheme << c.Version;
    EXPECT_EQ(Text(vars, "СлоиВерсия"), c.Old) << c.NewScheme << c.Version;
  }
  Uglobalvars::SystemProperties()->Set(kNewVersioning, "ДА");
  EXPECT_TRUE(Uversionselection::UseNewVersioning()) << "the value ignores letter case";
}

// ---- The versions service ----------------------------------------------------------------------

TEST_F(VersionsTest, NextVersionNumberFollowsTheHighestStoredOne) {
  const std::string layer = Alias("Слой"), empty = Alias("Пусто");
  // The gap between 2 and 5 stays open: numbering goes on from the highest number and gives 6, not
  // 3.
  for (int n : {1, 2, 5}) AddVersion(layer, n, n == 1);
  Reload();
  EXPECT_EQ(Helper()->NextVersionNumber(layer), 6);
  // A layer without versions starts at 0.
  EXPECT_EQ(Helper()->NextVersionNumber(empty), 0);
  // The alias is found in any letter case; the copy keeps the stored one.
  Ref<IVersionDef> copy;
  // Version 2 is copied, yet the number comes from the layer as a whole: the highest is 5, so the
  // copy gets 6.
  Helper()->CopyVersion(Text::LowerCase(layer), 2, "Копия", copy);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->Get_Number(), 6);
  EXPECT_EQ(copy->Get_LayerAlias(), layer);
  EXPECT_EQ(copy->Get_Name(), "Копия");
  EXPECT_FALSE(copy->Get_IsCurrent());
  // Stored: a fresh read finds it.
  Reload();
  Ref<IVersionDef> stored;
  Helper()->GetVersion(layer, 6, stored);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Get_Name(), "Копия");
}

// Two entity managers cache the versions separately. After one helper has written, dropping the
// caches must make both read the rows again.
TEST_F(VersionsTest, AWrittenVersionIsReadAgainAfterTheCachesAreDropped) {
  const std::string layer = Alias("Слой");
  AddVersion(layer, 1, true);
  Reload();
  // The system entity manager reads its system layers once for the process.
  Ref<TVersionsHelper> system = MakeRef<TVersionsHelper>(Uentitymanager::SystemEntityManager());
  // Asking now fills the system manager's list while version 1 is the only row; without this there
  // would be nothing stale to drop.
  EXPECT_EQ(system->NextVersionNumber(layer), 2);
  Ref<IVersionDef> copy;
  Helper()->CopyVersion(layer, 1, "", copy);
  ASSERT_TRUE(copy);
  // The entity managers forget their lists; the rows are read again, the new one included.
  Uentitymanager::DropEntityManagerCaches();
  for (const Ref<TVersionsHelper>& helper : {Helper(), system}) {
    Ref<IVersionDef> stored;
    helper->GetVersion(layer, 2, stored);
    EXPECT_TRUE(stored);
    // Versions 1 and 2 are stored, so a manager still holding its old list would answer 2 here and
    // not 3.
    EXPECT_EQ(helper->NextVersionNumber(layer), 3);
  }
}

// The current version must be exactly one: two marked ones and none marked raise different errors.
// The version of a layer in an assembly must be one as well, counted over the assembly and those
// below it.
TEST_F(VersionsTest, CurrentVersionAndVersionInAssemblyRaiseTheirMessages) {
  const std::string two = Alias("Два"), none = Alias("Нет"), layer = Alias("Слой");
  AddVersion(two, 1, true);
  AddVersion(two, 2, true);
  // The layer has a version, but it is not marked as current; that is a different situation from
  // having no versions.
  AddVersion(none, 1, false);
  AddVersion(layer, 3, true);
  AddVersion(layer, 4, false);
  AddType(11, "Сборка одиннадцать");
  AddAssembly(11, 1);
  AddAssembly(11, 2);
  AddAssembly(11, 3);
  // Assembly 11001 holds versions 3 and 4 of the layer and is ambiguous; 11002 holds version 3
  // itself and again through its subordinate 11003, which is not.
  AddEntry(11001, layer, 3);
  AddEntry(11001, layer, 4);
  AddEntry(11002, layer, 3);
  AddSub(11002, 11003);
  AddEntry(11003, layer, 3);
  Reload();
  Ref<TVersionsHelper> helper = Helper();
  // Answers the class of the exception actually thrown and its message, so a test pins both; an
  // empty text means that nothing was thrown.
  auto message = [](const std::function<void()>& act) -> std::string {
    try {
      act();
    } catch (const EBaseException& e) {
      return std::string(e.ClassName()) + ": " + e.Message();
    }
    return "";
  };
  EXPECT_EQ(message([&] { helper->GetCurrentVersion(two); }),
            "EDoubleCurrentVersion: Для слоя " + two +
                " не определена текущая версия данных: две или более версии помечены как текущие");
  EXPECT_EQ(message([&] { helper->GetCurrentVersion(none); }),
            "ECurrentVersionNotFound: Не определена текущая версия данных для слоя " + none);
  // The message names the type and the number within the type, which is 1, not the code 11001.
  EXPECT_EQ(message([&] { helper->GetLayerVersionInAssembly(layer, 11001); }),
            "EDoubleVersionInAssembly: Сборка \"Сборка одиннадцать\" с номером 1 включает две "
            "разные версии слоя " +
                layer);
  EXPECT_EQ(helper->GetLayerVersionInAssembly(layer, 11002), 3) << "version 3 twice is one";
  EXPECT_EQ(helper->GetLayerVersionInAssembly(layer, 99999), 3) << "no assembly: the current";
  // This lookup finds the layer in any letter case.
  EXPECT_EQ(helper->GetLayerVersionInAssembly(Text::UpperCase(layer), 11002), 3);
  // Unlike the lookup above, this question compares the alias exactly, so the upper-case form is
  // not found in an assembly that does hold the layer.
  EXPECT_FALSE(helper->IsVersionInAssembly(11002, Text::UpperCase(layer), 3));
  EXPECT_TRUE(helper->IsVersionInAssembly(11002, layer, 3));
}

// From a version of one layer to the matching versions of a linked one: each linked version leads
// to the assembly it was made for, and counts if that assembly holds the given version of the
// layer.
TEST_F(VersionsTest, AssembledVersionsAreTheLinkedLayersVersionsMadeWithTheLayersVersion) {
  const std::string linked = Alias("Связанный"), layer = Alias("Слой"), alone = Alias("Один");
  AddType(47, "Сборка сорок семь");
  for (int n = 1; n <= 3; ++n) AddAssembly(47, n);
  AddVersion(layer, 5, true);
  AddVersion(layer, 6);
  AddVersion(layer, 7);
  AddEntry(47001, layer, 5);
  AddEntry(47002, layer, 6);
  AddEntry(47003, layer, 5);
  AddEntry(47003, layer, 7);
  // Linked version 1 leads to 47001 and so to version 5 of the layer, linked version 2 to 47002
  // and version 6. Linked version 3 was made for no assembly and matches nothing.
  AddVersion(linked, 1, true, 47001);
  AddVersion(linked, 2, false, 47002);
  AddVersion(linked, 3, false);
  Reload();
  // Unpacks the answer, a list of boxed integers, into numbers that can be compared.
  auto numbers = [&](const std::string& alias, int version) {
    Ref<IList> list;
    Uversionshelper::GetAssembledVersions(alias, layer, version, list);
    std::vector<int64_t> result;
    for (int i = 0; i < list->Size(); ++i)
      result.push_back(Supports<IIntegerValue>(list->Get(i))->GetValue());
    return result;
  };
  EXPECT_EQ(numbers(linked, 5), std::vector<int64_t>{1});
  EXPECT_EQ(numbers(linked, 6), std::vector<int64_t>{2});
  // The layer has no version 8 in any assembly; that gives an empty list and not an error.
  EXPECT_TRUE(numbers(linked, 8).empty());
  EXPECT_TRUE(numbers(alone, 5).empty()) << "a linked layer without versions";
  // A linked version made in an assembly that holds two versions of the layer.
  AddVersion(linked, 4, false, 47003);
  Reload();
  try {
    // Assembly 47003 holds versions 5 and 7. Although 5 is one of them, the assembly no longer has
    // one definite version of the layer, so the question fails.
    numbers(linked, 5);
    ADD_FAILURE() << "no error";
  } catch (const EDoubleVersionInAssembly& e) {
    EXPECT_EQ(e.Message(),
              "Сборка \"Сборка сорок семь\" с номером 3 включает две разные версии слоя " + layer);
  }
}

// The copy continues from the highest number of the type, whichever assembly is copied. An empty
// note keeps the source's note, a given one replaces it, and the context is copied.
TEST_F(VersionsTest, CopyAssemblyTakesTheNextNumberOfItsType) {
  AddType(3, "Тип три");
  // The highest number is 7, so the copy of 3001 becomes number 8 with code 3 * 1000 + 8 = 3008.
  for (int n : {0, 1, 7}) AddAssembly(3, n, "Сборка " + std::to_string(n), "Год=2025");
  Reload();
  Ref<IAssemblyDef> copy;
  Helper()->CopyAssembly(3001, "", 0, copy);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->Get_Code(), 3008);
  EXPECT_EQ(copy->Get_Number(), 8);
  EXPECT_EQ(copy->Get_Note(), "Сборка 1");
  EXPECT_EQ(copy->Get_Context(), "Год=2025");
  // The first copy counts at once: number 9 follows although nothing was reloaded in between.
  Helper()->CopyAssembly(3000, "Вторая", 0, copy);
  EXPECT_EQ(copy->Get_Code(), 3009);
  EXPECT_EQ(copy->Get_Note(), "Вторая");
  // There is no assembly 3555. The variable still holds the second copy, so null shows that the
  // output is cleared and not just left alone.
  Helper()->CopyAssembly(3555, "", 0, copy);
  EXPECT_EQ(copy, nullptr);
  // A type code without its description numbers like any other.
  AddAssembly(15, 1);
  AddAssembly(15, 4);
  // The last number of a type: a copy would take the code of the next type's first assembly.
  AddType(16, "Тип шестнадцать");
  AddAssembly(16, 999);
  Reload();
  Helper()->CopyAssembly(15001, "", 0, copy);
  ASSERT_TRUE(copy);
  // Type 15 has assemblies but no description row; its highest number 4 still gives 5.
  EXPECT_EQ(copy->Get_Code(), 15005);
  // Taken just before the refused copy, to show that it wrote nothing, not even a part of its
  // rows.
  const std::vector<std::string> before = StoredRows();
  EXPECT_THROW(Helper()->CopyAssembly(16999, "", 0, copy), EBaseException);
  EXPECT_EQ(StoredRows(), before);
  Ref<IAssemblyDef> next;
  // Number 1000 of type 16 would have the code 17000. The check needs type 17 to stay unused by
  // the other cases.
  Helper()->GetAssembly(17000, next);
  EXPECT_EQ(next, nullptr);
}

// The options are two bits: 1 copies the subordinate assemblies, 2 copies the versions, and 3 does
// both. What is not copied is shared with the source.
TEST_F(VersionsTest, CopyAssemblyOptionsShareOrCopyVersionsAndSubordinates) {
  const std::string a = Alias("А"), b = Alias("Б");
  AddType(4, "Тип четыре");
  AddType(5, "Тип пять");
  AddAssembly(4, 1, "Главная");
  AddAssembly(5, 1, "Подчиненная");
  AddVersion(a, 1, true, 4001);  // made for an assembly of the main one's type
  AddVersion(b, 1, true, 5001);
  AddEntry(4001, a, 1);
  AddSub(4001, 5001);
  AddEntry(5001, b, 1);
  Reload();
  Ref<TVersionsHelper> helper = Helper();
  // Lists what an assembly holds, subordinates included, as alias without prefix, number, "@" and
  // the assembly the version was made for: "А1@4001".
  auto versions = [&](const Ref<IAssemblyDef>& assembly) {
    std::vector<std::string> held;
    Ref<IIterator> it = assembly->Get_Versions()->Iterator();
    while (it->HasNext()) {
      Ref<IVersionDef> v = Supports<IVersionInAssemblyDef>(it->Next())->Get_Version();
      Ref<IAssemblyDef> source = v->Get_SourceAssembly();
      held.push_back(v->Get_LayerAlias().substr(prefix_.size()) + std::to_string(v->Get_Number()) +
                     "@" + (source ? std::to_string(source->Get_Code()) : "-"));
    }
    return held;
  };
  struct TCase {
    uint8_t Options;
    int Code;
    std::vector<std::string> Held;
    int Child;
  };
  // The cases run in order on one database and each stores its copy. That is why the codes go
  // 4002, 4003, 4004, and why the copy of version А is 2 in the second case and 3 in the third.
  const std::vector<TCase> cases = {
      // 0: the copy shares the versions and the subordinate assembly.
      {0, 4002, {"А1@4001", "Б1@5001"}, 5001},
      // 2: every own version is copied; one made for the main type now belongs to the copy.
      {2, 4003, {"А2@4003", "Б1@5001"}, 5001},
      // 3: the subordinate assembly is copied too, with its versions.
      {3, 4004, {"А3@4004", "Б2@5002"}, 5002},
  };
  for (const TCase& c : cases) {
    Ref<IAssemblyDef> copy;
    helper->CopyAssembly(4001, "", c.Options, copy);
    ASSERT_TRUE(copy) << int(c.Options);
    EXPECT_EQ(copy->Get_Code(), c.Code) << int(c.Options);
    EXPECT_EQ(versions(copy), c.Held) << int(c.Options);
    Ref<IList> subs = copy->Get_SubAssemblies();
    // ASSERT, because the next line takes the first element.
    ASSERT_EQ(subs->Size(), 1);
    EXPECT_EQ(Supports<IAssemblyTreeEntity>(subs->Get(0))->Get_Child()->Get_Code(), c.Child);
  }
  // What was stored reads back the same.
  Reload();
  Ref<IAssemblyDef> stored;
  // Compares the stored form with the one the copy had in memory; a link kept only in the cached
  // records would be missing here.
  helper->GetAssembly(4004, stored);
  ASSERT_TRUE(stored);
  EXPECT_EQ(versions(stored), (std::vector<std::string>{"А3@4004", "Б2@5002"}));
}

// Assemblies 6001 and 6002 contain each other. Every walk over the tree, down, up and while
// copying, has to remember where it has been, or it would not end.
TEST_F(VersionsTest, ACycleOfSubordinateAssembliesEnds) {
  const std::string a = Alias("А");
  AddType(6, "Тип шесть");
  AddAssembly(6, 1);
  AddAssembly(6, 2);
  AddVersion(a, 1, true);
  AddEntry(6002, a, 1);
  AddSub(6001, 6002);
  AddSub(6002, 6001);
  Reload();
  Ref<TVersionsHelper> helper = Helper();
  Ref<IAssemblyDef> assembly;
  helper->GetAssembly(6001, assembly);
  int count = 0;
  // The one entry belongs to 6002 and is met once, although 6002 can be reached again through
  // 6001.
  for (Ref<IIterator> it = assembly->Get_Versions()->Iterator(); it->HasNext(); it->Next()) ++count;
  EXPECT_EQ(count, 1);
  // Upwards: 6002 includes 6001, and through it 6001 includes itself; the walk stops there.
  Ref<IList> mains;
  helper->FindMainAssemblies(6001, "", 0, true, mains);
  ASSERT_EQ(mains->Size(), 2);
  // Nearest first: the direct parent 6002, then 6001 itself, reached through it.
  EXPECT_EQ(Supports<IAssemblyDef>(mains->Get(0))->Get_Code(), 6002);
  EXPECT_EQ(Supports<IAssemblyDef>(mains->Get(1))->Get_Code(), 6001);
  Ref<IAssemblyDef> sub;
  // Looks downwards for an assembly of type 6; here only an end is required, not which of the two
  // it finds.
  helper->FindSubordinateAssemblyByType(6001, 6, true, sub);
  ASSERT_TRUE(sub);
  // Copying the cycle with its subordinates copies each assembly once.
  Ref<IAssemblyDef> copy;
  helper->CopyAssembly(6001, "", 1, copy);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->Get_Code(), 6003);
  Ref<IAssemblyDef> child =
      Supports<IAssemblyTreeEntity>(copy->Get_SubAssemblies()->Get(0))->Get_Child();
  // The copies are numbered as they are made: the main one 6003, its subordinate 6004. The link
  // back from 6004 leads to 6003, so the copied cycle is closed among the copies and does not
  // point at the originals.
  EXPECT_EQ(child->Get_Code(), 6004);
  EXPECT_EQ(
      Supports<IAssemblyTreeEntity>(child->Get_SubAssemblies()->Get(0))->Get_Child()->Get_Code(),
      6003);
}

// 7001 belongs to 8001 and 8002, and 8001 in turn to 7002. The key names say which values of the
// context must agree with those of 7001.
TEST_F(VersionsTest, FindMainAssembliesKeepsTheContextAndTypeFilters) {
  AddType(7, "Тип семь");
  AddType(8, "Тип восемь");
  AddAssembly(7, 1, "", "Год=2025,Район=1");
  AddAssembly(8, 1, "", "Год=2025");
  AddAssembly(8, 2, "", "Год=2024");
  AddAssembly(7, 2, "", "");
  AddSub(8001, 7001);
  AddSub(8002, 7001);
  AddSub(7002, 8001);
  Reload();
  Ref<TVersionsHelper> helper = Helper();
  // Empty keys and type 0 switch their filter off.
  auto codes = [&](const std::string& keys, int type, bool recursive) {
    Ref<IList> list;
    helper->FindMainAssemblies(7001, keys, type, recursive, list);
    std::vector<int> result;
    for (int i = 0; i < list->Size(); ++i)
      result.push_back(Supports<IAssemblyDef>(list->Get(i))->Get_Code());
    return result;
  };
  EXPECT_EQ(codes("", 0, false), (std::vector<int>{8001, 8002}));
  // 7001 has Год=2025, so 8002 with 2024 drops out.
  EXPECT_EQ(codes("Год", 0, false), (std::vector<int>{8001}));
  // Going further up through 8001 reaches 7002, which is listed although its context is empty and
  // names no year.
  EXPECT_EQ(codes("Год", 0, true), (std::vector<int>{8001, 7002}));
  // The type limits what is listed, not what is walked through: 8001 is of type 8 and left out,
  // yet 7002 is found above it.
  EXPECT_EQ(codes("", 7, true), (std::vector<int>{7002}));
  // The result follows the order of the filter, not of the context, and a name the context lacks
  // is dropped.
  EXPECT_EQ(TVersionsHelper::ResolveContextFilter("Район,Нет,Год", "Год=2025,Район=1"),
            (std::vector<std::string>{"Район=1", "Год=2025"}));
}

// The version number may name an existing version or be -1 for a fresh copy of the one held. The
// version put in comes back, and the entries of the tree are changed to it.
TEST_F(VersionsTest, ReplaceVersionInAssemblyAnswersTheVersionItPutIn) {
  const std::string a = Alias("А");
  AddType(9, "Тип девять");
  AddAssembly(9, 1, "Девятая");
  AddVersion(a, 1, true);
  AddVersion(a, 2, false);
  AddEntry(9001, a, 1);
  Reload();
  Ref<TVersionsHelper> helper = Helper();
  Ref<IInterface> result;
  // The answer is a general interface, so it is asked for IVersionDef before its number can be
  // read.
  helper->ReplaceVersionInAssembly(9001, a, 2, result);
  Ref<IVersionDef> put = Supports<IVersionDef>(result);
  ASSERT_TRUE(put);
  EXPECT_EQ(put->Get_Number(), 2);
  EXPECT_EQ(helper->GetLayerVersionInAssembly(a, 9001), 2);
  // -1: a new copy, made for the assembly's type? no: the version had no assembly.
  helper->ReplaceVersionInAssembly(9001, a, -1, result);
  put = Supports<IVersionDef>(result);
  ASSERT_TRUE(put);
  // The layer has versions 1 and 2, so the copy becomes 3.
  EXPECT_EQ(put->Get_Number(), 3);
  Reload();
  EXPECT_EQ(helper->GetLayerVersionInAssembly(a, 9001), 3);
  // There is no assembly 9555; here that is an error, whereas CopyAssembly answers null for an
  // unknown source.
  EXPECT_THROW(helper->ReplaceVersionInAssembly(9555, a, 2, result), EBaseException);

  // A copy made from a version of no assembly is given to the first assembly below whose own
  // version was made for it; every entry of the layer in the tree then holds the copy.
  const std::string b = Alias("Б");
  AddAssembly(9, 2, "Вложенная");
  AddSub(9001, 9002);
  AddVersion(b, 1, true);
  AddVersion(b, 5, false, 9002);
  AddEntry(9001, b, 1);
  AddEntry(9002, b, 5);
  Reload();
  // 9001 holds version 1, which was made for no assembly, and the highest number is 5, so the copy
  // becomes 6. It is assigned to 9002, whose own version 5 was made for 9002.
  helper->ReplaceVersionInAssembly(9001, b, -1, result);
  put = Supports<IVersionDef>(result);
  ASSERT_TRUE(put);
  EXPECT_EQ(put->Get_Number(), 6);
  Reload();
  Ref<IVersionDef> stored;
  helper->GetVersion(b, 6, stored);
  ASSERT_TRUE(stored);
  ASSERT_TRUE(stored->Get_SourceAssembly());
  EXPECT_EQ(stored->Get_SourceAssembly()->Get_Code(), 9002);
  // Both entries must have been changed: with 6 in one assembly and 5 in the other this question
  // would raise the error for two versions.
  EXPECT_EQ(helper->GetLayerVersionInAssembly(b, 9001), 6);
  EXPECT_TRUE(helper->IsVersionInAssembly(9002, b, 6));
  EXPECT_FALSE(helper->IsVersionInAssembly(9002, b, 5));
}

// Makes every save step of a copy fail in turn and requires that both the tables and the cached
// lists come back. Restoring only one of them would show up later as wrong numbers or stray
// records.
TEST_F(VersionsTest, AFailedCopyLeavesTablesAndListsAsTheyWere) {
  const std::string a = Alias("А"), b = Alias("Б");
  AddType(12, "Тип двенадцать");
  AddType(13, "Тип тринадцать");
  AddAssembly(12, 1, "Главная");
  AddAssembly(13, 1, "Подчиненная");
  AddVersion(a, 1, true, 12001);
  AddVersion(b, 1, true, 13001);
  AddEntry(12001, a, 1);
  AddSub(12001, 13001);
  AddEntry(13001, b, 1);
  Reload();
  // The saves of the four lists, before and after each one writes; the k-th one fails.
  const std::vector<const char*> events = {"ДоСохраненияИзменений", "ПередЗакрытиемТранзакции"};
  // `seen` counts the save steps of the current run and `failAt` names the one that throws. As
  // `seen` starts at 1, a value of -1 fails none.
  int seen = 0, failAt = 0;
  Ref<IController> failer(MakeRef<TFunctionController>([&](const Ref<IParamValues>&) {
    if (++seen == failAt) throw EBaseException("Сбой записи номер " + std::to_string(seen));
  }));
  // The very layers behind the manager's lists, since these are the ones a copy saves.
  std::vector<Ref<IEntityLayer>> layers;
  for (const char* alias :
       {kAssembliesAlias, kVersionsAlias, kVersionsInAssembliesAlias, kAssemblyTreeAlias})
    layers.push_back(Entities()->GetEntityList(alias)->GetLayer());
  // One controller sits on both events of all four layers, so the count runs through the whole
  // copy in the order of its saves.
  for (auto& layer : layers)
    for (const char* event : events) layer->ConnectController(event, failer);
  // A run that does not fail counts the steps and stores a first copy.
  failAt = -1;
  Ref<IAssemblyDef> first;
  Helper()->CopyAssembly(12001, "", 3, first);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Get_Code(), 12002);
  const int total = seen;
  // Four lists with two events each give at least eight steps; fewer would mean that some save was
  // not observed.
  ASSERT_GE(total, 8);
  // Taken after the successful copy, which is meant to stay; the failed ones are compared with
  // this state.
  const std::vector<std::string> storedAfter = StoredRows(), listedAfter = ListRows();
  for (int k = 1; k <= total; ++k) {
    // Counting starts anew, so step k means the same save in each round.
    seen = 0;
    failAt = k;
    Ref<IAssemblyDef> copy;
    EXPECT_THROW(Helper()->CopyAssembly(12001, "", 3, copy), EBaseException) << k;
    EXPECT_EQ(StoredRows(), storedAfter) << "failure at save step " << k;
    // The lists are compared too, pending changes included: a record left in the cache would
    // otherwise be written by the next save.
    EXPECT_EQ(ListRows(), listedAfter) << "failure at save step " << k;
  }
  // The layers live on in the entity manager, while the controller refers to local variables of
  // this test, so it must be taken off before they go.
  for (auto& layer : layers)
    for (const char* event : events) layer->DisconnectController(event, failer);
  // After the failures the next copy takes the next numbers as if they had not happened.
  Ref<IAssemblyDef> copy;
  Helper()->CopyAssembly(12001, "", 3, copy);
  ASSERT_TRUE(copy);
  // One after 12002: the failed copies used up no number, neither in the database nor in the
  // cached list.
  EXPECT_EQ(copy->Get_Code(), 12003);
}

// Two transactions that both read the highest number would store the same one twice. The numbering
// lock makes the second wait until the first has committed, and only then read.
TEST_F(VersionsTest, TwoConnectionsNumberingAtOnceGetDifferentNumbers) {
  const std::string a = Alias("А");
  AddVersion(a, 1, true);
  Reload();
  // Two units of work on two connections: the second waits for the first's numbering lock and
  // then reads the number the first stored.
  Ref<TQueryManager> first = SharedTestDatabase().Connect();
  Ref<TQueryManager> second = SharedTestDatabase().Connect();
  // The lock comes before the query. Read first, the highest number could be out of date by the
  // time the lock is granted.
  auto next = [&](TQueryManager& qm) {
    Uversionshelper::LockNumbering(qm, 1);
    TSqlParams q;
    q.SetParam("pLayer", Variant(ids_.Versions));
    q.SetParam("pAlias", V(a));
    Ref<TStaticSet> rows = qm.OpenQuery(
        "select max(INTFIELD00) as MaxNumber from LayerData where LayerRef = @pLayer and "
        "STRFIELD00 = @pAlias",
        q);
    rows->First();
    return rows->FieldByName("MaxNumber")->AsInteger() + 1;
  };
  // Stores through the given connection, so the row belongs to that connection's unit of work and
  // is committed with it.
  auto store = [&](TQueryManager& qm, int number) {
    TMetadataBuilder b(qm);
    b.AddRow(ids_.Versions, {{"STRFIELD00", V(a)}, {"INTFIELD00", Variant(number)}});
  };
  // The first takes its number, and with it the lock, before the thread exists, so it is sure to
  // be the one that holds it.
  first->BeginUpdates();
  const int one = next(*first);
  int two = -1;
  std::atomic<bool> otherEnded{false};
  // Asked before the thread starts, because from then on the second connection belongs to the
  // thread.
  const int64_t secondConnection = Ustatementbarrier::AttachmentOf(*second);
  std::thread other([&] {
    second->BeginUpdates();
    two = next(*second);
    store(*second, two);
    second->EndUpdates();
    // Lets the wait below give up when the second runs through without waiting, so a missing lock
    // fails the test and does not hang it.
    otherEnded = true;
  });
  // The first stores and commits only once the second waits on the numbering lock (a second
  // that does not wait ends on its own, with the number the first is about to take).
  EXPECT_TRUE(Ustatementbarrier::WaitForRunningStatement(secondConnection, "NumberingLocks", [&] {
    return otherEnded.load();
  })) << "the second did not wait on the numbering lock";
  // At this moment the second is waiting; the row becomes visible to it with the commit on the
  // next line.
  store(*first, one);
  first->EndUpdates();
  // Joined before `two` is read, since the thread writes that plain variable.
  other.join();
  EXPECT_EQ(one, 2);
  // The highest stored number was 1, the first stored 2, and the second saw it and took 3.
  EXPECT_EQ(two, 3);
  // The service reads the same way: the next copy follows both.
  Reload();
  Ref<IVersionDef> copy;
  Helper()->CopyVersion(a, 1, "", copy);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->Get_Number(), 4);
}

// ---- Data-version selection --------------------------------------------------------------------

TEST_F(VersionsTest, ALayerOpensWithTheVersionItsContextSelects) {
  // Has to precede the first opening of the layer, whose prototype takes the listeners of the
  // scheme then in force.
  NewVersioning(true);
  const std::string layer = Alias("Данные");
  // The digit in each name is the version of the row, so the names of the visible rows show which
  // version was chosen.
  VersionedLayer(layer, {{"a3", 3}, {"b3", 3}, {"a4", 4}, {"a5", 5}});
  AddVersion(layer, 3, true);
  AddVersion(layer, 4);
  AddVersion(layer, 5);
  AddType(21, "Тип двадцать один");
  AddAssembly(21, 5);
  AddAssembly(21, 6);
  AddAssembly(21, 7);
  // 21005 holds version 4, 21006 holds it only through its subordinate 21005, and 21007 holds
  // nothing. Code 21999 does not exist.
  AddEntry(21005, layer, 4);
  AddSub(21006, 21005);
  Reload();
  struct TCase {
    const char* Name;
    std::vector<std::pair<std::string, Variant>> Context;
    std::vector<std::string> Rows;
    std::string Version;
    std::string NotInAssembly;
  };
  // The order of choice: no restriction at all beats a named version; an assembly gives the
  // version it holds, itself or through subordinates, and otherwise the current version 3 applies.
  // With "only from the assembly" there is no such fallback, and subordinates count only with
  // their own switch: 21006 alone then gives version -1, no rows and the flag for "not found in
  // the assembly".
  const std::vector<TCase> cases = {
      {"текущая", {}, {"a3", "b3"}, "3", "(нет)"},
      {"названная", {{"$Version.ВерсияДанных", Variant(5)}}, {"a5"}, "5", "(нет)"},
      {"без ограничений",
       {{"$Version.ВерсияДанных", Variant(5)}, {"$Version.ВыбратьБезОграничений", Variant(1)}},
       {"a3", "a4", "a5", "b3"},
       "(нет)",
       "(нет)"},
      {"из сборки", {{"$Version.Сборка", Variant(21005)}}, {"a4"}, "4", "(нет)"},
      {"из подчиненной сборки", {{"$Version.Сборка", Variant(21006)}}, {"a4"}, "4", "(нет)"},
      {"сборка без слоя: текущая",
       {{"$Version.Сборка", Variant(21007)}},
       {"a3", "b3"},
       "3",
       "(нет)"},
      {"нет сборки: текущая", {{"$Version.Сборка", Variant(21999)}}, {"a3", "b3"}, "3", "(нет)"},
      {"только из сборки",
       {{"$Version.Сборка", Variant(21006)}, {"$Version.Сборка.ТолькоИзСборки", Variant(1)}},
       {},
       "-1",
       "1"},
      {"только из сборки с подчиненными",
       {{"$Version.Сборка", Variant(21006)},
        {"$Version.Сборка.ТолькоИзСборки", Variant(1)},
        {"$Version.Сборка.ВклПодчиненные", Variant(1)}},
       {"a4"},
       "4",
       "(нет)"},
  };
  for (const TCase& c : cases) {
    Ref<ILayer> opened = Open(layer, Vars(c.Context));
    // The layer copied the variables it was given, so the chosen version is read from the layer's
    // own context.
    Ref<IVariables> context = opened->GetContextParams();
    EXPECT_EQ(SortedNames(*opened), c.Rows) << c.Name;
    EXPECT_EQ(Text(context, "$Version.ВерсияДанных"), c.Version) << c.Name;
    EXPECT_EQ(Text(context, "$Version.Сборка.СлойНеНайденВСборке"), c.NotInAssembly) << c.Name;
  }
}

// Both layers have a version that is not marked current. The calculated one opens without a data
// version; the one with stored data refuses.
TEST_F(VersionsTest, OnlyACalculatedLayerOpensWithoutACurrentVersion) {
  NewVersioning(true);
  const std::string calc = Alias("Расчет"), data = Alias("Данные");
  // The table CalcData is what makes this layer a calculated one.
  VersionedLayer(calc, {}, "CalcData");
  VersionedLayer(data, {{"a1", 1}});
  AddVersion(calc, 1);
  AddVersion(data, 1);
  Reload();
  Ref<ILayer> opened = Open(calc);
  EXPECT_FALSE(opened->GetContextParams()->Exists("$Version.ВерсияДанных"));
  try {
    Open(data);
    FAIL() << "a layer without a current version must not open";
  } catch (const ECurrentVersionNotFound& e) {
    EXPECT_EQ(e.Message(), "Не определена текущая версия данных для слоя " + data);
  }
}

// A layer without declared versions opens or fails depending on its listeners, which makes visible
// what its prototype was given: listeners of the new scheme, of the old one, or none for an
// excluded alias.
TEST_F(VersionsTest, TheSchemeAndTheExcludedLayersDecideWhichListenersAPrototypeGets) {
  // No versions are declared: a layer with the version listeners cannot open.
  const std::string plain = Alias("Простой"), old = Alias("Старый");
  VersionedLayer(plain, {{"a1", 1}});
  VersionedLayer(old, {{"a1", 1}, {"a2", 2}, {"b2", 2}});
  // Written without the case's prefix, because the exclusion goes by this exact alias.
  VersionedLayer("Платформа.Свойства", {{"p1", 1}});
  NewVersioning(true);
  EXPECT_THROW(Open(plain), ECurrentVersionNotFound);
  // Opens under the new scheme although no version is declared for it, so it has no version
  // listeners.
  EXPECT_EQ(SortedNames(*Open("Платформа.Свойства")), (std::vector<std::string>{"p1"}));
  // The old scheme: "СлоиВерсия", else the highest version of the rows.
  NewVersioning(false);
  // The highest version among the rows is 2, so a2 and b2 remain. This alias is opened here for
  // the first time, after the switch, and so got the old listeners.
  EXPECT_EQ(SortedNames(*Open(old)), (std::vector<std::string>{"a2", "b2"}));
  EXPECT_EQ(SortedNames(*Open(old, Vars({{"СлоиВерсия", Variant(1)}}))),
            (std::vector<std::string>{"a1"}));
  // A task version lifts the restriction even though its value 1 would fit a row.
  EXPECT_EQ(SortedNames(*Open(old, Vars({{"ВерсияЗадачи", Variant(1)}}))),
            (std::vector<std::string>{"a1", "a2", "b2"}));
  EXPECT_EQ(SortedNames(*Open(old, Vars({{"НеОграничиватьПоВерсии", Variant(1)}}))),
            (std::vector<std::string>{"a1", "a2", "b2"}));
  // Passing on: "ВерсияЗадачи" becomes "СлоиВерсия", which is copied otherwise.
  Ref<ILayer> source = Open(old, Vars({{"ВерсияЗадачи", Variant(7)}}));
  // The receiver gets 7 under the other name, so what is opened next is restricted by the version
  // of the task.
  EXPECT_EQ(Text(Pass(source, 1), "СлоиВерсия"), "7");
  source = Open(old, Vars({{"СлоиВерсия", Variant(2)}, {"НеОграничиватьПоВерсии", Variant(1)}}));
  Ref<IVariables> passed = Pass(source, 3);
  EXPECT_EQ(Text(passed, "СлоиВерсия"), "2");
  EXPECT_EQ(Text(passed, "НеОграничиватьПоВерсии"), "1");
}

// The listener is asked directly for its condition, so that "no restriction" and "restricted to
// version 0" can be told apart, which the rows of an empty layer could not show.
TEST_F(VersionsTest, TheOldSchemeRestrictsToTheHighestVersionOnlyWhenThereIsOne) {
  NewVersioning(false);
  const std::string empty = Alias("Пустой"), filled = Alias("Заполненный");
  VersionedLayer(empty, {});
  VersionedLayer(filled, {{"a1", 1}, {"a2", 2}});
  auto condition = [&](const std::string& alias) -> std::string {
    Ref<ILayer> layer = Open(alias);
    Ref<IConditionEvent> event(
        MakeRef<TConditionEvent>(Ref<IInterface>(layer), layer->GetContextParams(), 1));
    Ref<IDocCondition> made;
    // `made` stays null when the listener has no condition to add.
    MakeRef<TLayerOldVersionConditionListener>()->GetCondition(event, made);
    return made ? made->Get_Text() : "(нет)";
  };
  // No row has a version: no restriction (not "version 0", which rows added later may carry).
  EXPECT_EQ(condition(empty), "(нет)");
  const std::string text = condition(filled);
  // The text is checked by its characters: it must name the column and the highest version, 2. Any
  // "1" in it would mean that the lower version is admitted too.
  EXPECT_NE(text.find("LayerVersion"), std::string::npos) << text;
  EXPECT_NE(text.find("2"), std::string::npos) << text;
  EXPECT_EQ(text.find("1"), std::string::npos) << text;
}

// How a layer hands its version to another depends on the kind of passing: as a restriction on the
// receiver's rows, as an assembly or as a data version.
TEST_F(VersionsTest, ParametersPassOnByTheirKind) {
  NewVersioning(true);
  const std::string source = Alias("Источник");
  VersionedLayer(source, {{"s1", 1}});
  AddType(22, "Тип двадцать два");
  AddAssembly(22, 1);
  AddAssembly(22, 2);
  AddEntry(22001, source, 1);
  AddEntry(22002, source, 1);
  // Version 1 of the source lies in both assemblies but was made for 22001, so the two possible
  // answers, "made for" and "held by", can be told apart.
  AddVersion(source, 1, true, 22001);
  // Control layers: versions 5 and 7 made for assemblies holding version 1 of the source; only
  // version 5; none.
  const std::string both = Alias("Обе"), one = Alias("Одна"), none = Alias("Ни одной");
  for (const std::string& control : {both, one, none}) VersionedLayer(control, {});
  AddVersion(both, 5, true, 22001);
  AddVersion(both, 7, false, 22002);
  AddVersion(one, 5, true, 22001);
  AddVersion(one, 6, false);
  AddVersion(none, 2, true);
  Reload();
  Ref<ILayer> layer = Open(source);
  ASSERT_EQ(Text(layer->GetContextParams(), "$Version.ВерсияДанных"), "1");
  struct TCase {
    std::string Control;
    std::string Versions;
    std::string Operation;
  };
  // Kind 7 looks for the versions of the control layer whose assemblies hold version 1 of the
  // source. Versions 5 and 7 give a list with the operation "in", a single 5 needs no operation,
  // and none gives -1, which stands for no version at all.
  for (const TCase& c :
       std::vector<TCase>{{both, "5,7", "in"}, {one, "5", "(нет)"}, {none, "-1", "(нет)"}}) {
    Ref<IVariables> receiver = Pass(layer, 7, Vars({{"$System.ControlLayerAlias", V(c.Control)}}));
    EXPECT_EQ(Text(receiver, "$Layer.LayerVersion"), c.Versions) << c.Control;
    EXPECT_EQ(Text(receiver, "$Layer.LayerVersion.Ограничение"), c.Operation) << c.Control;
    // The version restriction is lifted at the same time, since the row restriction now takes its
    // place.
    EXPECT_EQ(Text(receiver, "$Version.ВыбратьБезОграничений"), "1") << c.Control;
  }
  // These kinds hand on the assembly the version was made for, 22001, although the source was
  // opened without naming any.
  for (int kind : {1, 3, 5}) EXPECT_EQ(Text(Pass(layer, kind), "$Version.Сборка"), "22001") << kind;
  // These two kinds do not name an assembly.
  for (int kind : {0, 6}) EXPECT_EQ(Text(Pass(layer, kind), "$Version.Сборка"), "(нет)") << kind;
  // Kind 2 without a control layer made for the version: the version's own assembly.
  EXPECT_EQ(Text(Pass(layer, 2), "$Version.Сборка"), "22001");
  // The receiver names a control layer with versions 5 and 7 made for assemblies holding the
  // source's version; the choice falls on 5, the one marked current.
  Ref<IVariables> control = Pass(layer, 2, Vars({{"$System.ControlLayerAlias", V(both)}}));
  EXPECT_EQ(Text(control, "$Version.ВерсияДанных"), "5") << "two versions: the current one";
  // Kinds 6 and 8 pass the data version itself.
  EXPECT_EQ(Text(Pass(layer, 6), "$Version.ВерсияДанных"), "1");
  EXPECT_EQ(Text(Pass(layer, 8), "$Version.ВерсияДанных"), "1");
  // The source is not bound to a task yet, so its version does not become a row restriction; the
  // variable set below changes that.
  EXPECT_EQ(Text(Pass(layer, 8), "$Layer.LayerVersion"), "(нет)");
  // A task-bound source hands its version on as the receiver's row restriction.
  layer->GetContextParams()->SetValue("$Layer.TaskRef", Variant(5));
  EXPECT_EQ(Text(Pass(layer, 8), "$Layer.LayerVersion"), "1");
  EXPECT_EQ(Text(Pass(layer, 4), "$Layer.LayerVersion"), "1");
  layer->GetContextParams()->Delete("$Layer.TaskRef");
  // Kind 1 with "only from the assembly": the flags go on, not the version's assembly.
  Ref<ILayer> only = Open(source, Vars({{"$Version.Сборка", Variant(22002)},
                                        {"$Version.Сборка.ТолькоИзСборки", Variant(1)}}));
  Ref<IVariables> passed = Pass(only, 1);
  // The assembly the source was opened with goes on, not 22001, for which its version was made.
  EXPECT_EQ(Text(passed, "$Version.Сборка"), "22002");
  EXPECT_EQ(Text(passed, "$Version.Сборка.ТолькоИзСборки"), "1");
  // The strategy: the current version, else the highest.
  Ref<TArrayList> list = MakeRef<TArrayList>();
  Ref<IList> versions;
  Helper()->GetLayerVersions(one, versions);
  // Version 6 is higher, but 5 is marked current and wins.
  EXPECT_EQ(MakeRef<TDefaultSelectVersionStrategy>()->SelectVersion(versions), 5);
  Helper()->GetLayerVersions(both, versions);
  // The second version of that layer is 7, which is not current; alone in the list it is chosen as
  // the highest.
  list->Add(versions->Get(1));
  EXPECT_EQ(MakeRef<TDefaultSelectVersionStrategy>()->SelectVersion(Ref<IList>(list)), 7);
}

// Lists are cached by layer and version together. Keyed by the layer alone, the second context
// would be given the rows of the first.
TEST_F(VersionsTest, TheEntityManagerKeepsTheListsOfTwoVersionsApart) {
  NewVersioning(true);
  const std::string layer = Alias("Кэш");
  VersionedLayer(layer, {{"a3", 3}, {"a4", 4}});
  AddVersion(layer, 3, true);
  AddVersion(layer, 4);
  Reload();
  // Reads the names through the records' entity interface, in list order.
  auto names = [](const Ref<TLayerEntityList>& list) {
    std::vector<std::string> result;
    for (int i = 0; i < list->Size(); ++i) {
      Variant name;
      Supports<IEntity>(list->Get(i))->GetFieldValue("Name", name);
      result.push_back(name.AsString());
    }
    return result;
  };
  Ref<ILayersEntityManager> entities = Entities();
  // A context with an unrelated variable and no version; the manager has to find the current
  // version for its key.
  Ref<IVariables> caller = Vars({{"Прочее", Variant(1)}});
  Ref<TLayerEntityList> three =
      entities->GetEntityListInContext(layer, Vars({{"$Version.ВерсияДанных", Variant(3)}}));
  Ref<TLayerEntityList> four =
      entities->GetEntityListInContext(layer, Vars({{"$Version.ВерсияДанных", Variant(4)}}));
  Ref<TLayerEntityList> current = entities->GetEntityListInContext(layer, caller);
  EXPECT_EQ(names(three), (std::vector<std::string>{"a3"}));
  EXPECT_EQ(names(four), (std::vector<std::string>{"a4"}));
  // The same object and not just equal rows: version 3 is current, so the list made for version 3
  // is reused.
  EXPECT_EQ(current.get(), three.get()) << "a context without a version keys as the current one";
  // Finding the version for the key must work on a copy of the context, or the caller would go on
  // with a version it never chose.
  EXPECT_FALSE(caller->Exists("$Version.ВерсияДанных")) << "the caller's context is left alone";
}

// With a current budget set, the versions layer is restricted to that budget, but the versions of
// layers not kept per budget must stay visible. The controller therefore adds the aliases of such
// layers to its condition.
TEST_F(VersionsTest, TheVersionsLayerAlsoShowsTheVersionsOfLayersNotKeptPerBudget) {
  // Multi-version layers: kept per budget or not.
  const std::vector<std::tuple<std::string, Variant, Variant>> layers = {
      {Alias("Общий"), Variant(1), Variant(0)},
      {Alias("БезПризнака"), Variant(1), Variant::Null()},
      {Alias("Кавычка\"В,Имени"), Variant(1), Variant(0)},
      {Alias("Одноверсионный"), Variant(0), Variant(0)},
      {Alias("ПоБюджетам"), Variant(1), Variant(1)},
  };
  // The first number says whether a layer keeps several versions, the second whether it keeps them
  // per budget. A null in the second counts as "not per budget".
  for (const auto& [alias, multiVersion, multiBudget] : layers)
    Builder->AddRow(
        ids_.Descriptions,
        {{"STRFIELD00", V(alias)}, {"INTFIELD00", multiVersion}, {"INTFIELD01", multiBudget}});
  // Needed for there to be a condition at all; the aliases only matter next to a budget
  // restriction.
  Uglobalvars::SystemProperties()->Set("Платформа.ТекущийБюджет", "5");
  Ref<ILayer> versions = Manager->CreateLayer(Variant(kVersionsAlias));
  Ref<TBudgetConditionController> controller = MakeRef<TBudgetConditionController>();
  auto condition = [&]() {
    Ref<IConditionEvent> event(
        MakeRef<TConditionEvent>(Ref<IInterface>(versions), versions->GetContextParams(), 1));
    Ref<IDocCondition> made;
    controller->GetCondition(event, made);
    return made;
  };
  Ref<IDocCondition> made = condition();
  // Reset before the first check, so a failing ASSERT does not leave the budget set for the next
  // case.
  Uglobalvars::SystemProperties()->Set("Платформа.ТекущийБюджет", "");
  ASSERT_TRUE(made);
  std::vector<std::string> aliases = controller->GetMultiVersionLayerAliases(versions);
  std::vector<std::string> mine;
  // The list covers every layer described in the database, so only those of this case are
  // compared.
  for (const std::string& alias : aliases)
    if (Text::StartsText(prefix_, alias)) mine.push_back(alias);
  std::sort(mine.begin(), mine.end());
  // Left out are the layer with a single version and the one kept per budget.
  EXPECT_EQ(mine, (std::vector<std::string>{Alias("БезПризнака"), Alias("Кавычка\"В,Имени"),
                                            Alias("Общий")}));
  const std::string text = made->Get_Text();
  EXPECT_NE(text.find("BUDGETREF"), std::string::npos) << text;
  EXPECT_NE(text.find("АлиасСлоя"), std::string::npos) << text;
  // Every alias is one item of the list, the one with a quote and a comma included.
  EXPECT_NE(text.find(Alias("Общий")), std::string::npos) << text;
  // Read once: a layer described later is not seen by the same controller.
  Builder->AddRow(ids_.Descriptions, {{"STRFIELD00", V(Alias("Поздний"))},
                                      {"INTFIELD00", Variant(1)},
                                      {"INTFIELD01", Variant(0)}});
  // The description just added is not seen, because the controller remembers the aliases of its
  // first reading.
  EXPECT_EQ(controller->GetMultiVersionLayerAliases(versions).size(), aliases.size());
}

// ---- Version locks -----------------------------------------------------------------------------

class VersionLocksTest : public VersionsTest {
 protected:
  // A null alias stands for every layer and a null version or assembly for "not named". A `lock`
  // of 1 locks; 0 is a row that does not.
  void AddLock(const Variant& alias, const Variant& version, const Variant& assembly, int lock) {
    Rows().Lock(alias, version, assembly, lock);
  }
  //! The stored lock rows of `alias` (letter case ignored) as "version:lock", in ID order.
  std::vector<std::string> StoredLocks(const std::string& alias,
                                       const Ref<TQueryManager>& database = nullptr) {
    TSqlParams p;
    p.SetParam("pLayer", Variant(ids_.Locks));
    // Reads the whole lock layer and compares the alias in code, since the stored spelling may
    // differ in letter case.
    Ref<TStaticSet> set = (database ? database : Database)
                              ->OpenQuery(
                                  "select STRFIELD00, INTFIELD00, INTFIELD02 from LayerData "
                                  "where LayerRef = @pLayer order by ID",
                                  p);
    std::vector<std::string> rows;
    for (set->First(); !set->Eof(); set->Next())
      if (!set->Fields(0)->IsNull() && Text::SameText(set->Fields(0)->AsString(), alias))
        rows.push_back(set->Fields(1)->AsString() + ":" + set->Fields(2)->AsString());
    return rows;
  }
  static std::string Locked(const Ref<IVersionLocker>& locker, const std::string& alias) {
    // The starting text shows through if the locker leaves its output alone, so an empty answer
    // really means "nothing locked".
    std::string text = "(не задано)";
    locker->GetLockedVersions(alias, text);
    return text;
  }
};

// The locker is one shared object found by name. It must also be refreshable, and a layer without
// any lock rows must count as unlocked.
TEST_F(VersionLocksTest, TheStartUpRegistersTheLocker) {
  Ref<IVersionLocker> locker =
      Uglobalvars::ObjectFactory()->GetSingletonAs<IVersionLocker>("VersionLocker");
  ASSERT_TRUE(locker);
  EXPECT_TRUE(Supports<IRefreshable>(locker));
  EXPECT_FALSE(locker->IsLocked(Alias("Нигде"), 1));
}

// Whether a version is locked is decided by the assemblies that hold it: a lock counts if it names
// such an assembly and either this layer or no layer.
TEST_F(VersionLocksTest, AVersionIsLockedThroughTheAssembliesThatHoldIt) {
  const std::string layer = Alias("Слой"), other = Alias("Другой"), quoted = Alias("Ка\"вычка");
  AddEntry(31005, layer, 3);
  AddEntry(31006, layer, 4);
  AddEntry(31006, other, 4);
  AddEntry(31008, layer, 5);
  AddEntry(31007, layer, 6);
  AddEntry(31009, quoted, 7);
  AddEntry(31005, other, 3);
  AddLock(V(other), Variant::Null(), Variant(31005), 1);         // another layer's lock
  AddLock(Variant::Null(), Variant::Null(), Variant(31006), 1);  // every layer of the assembly
  AddLock(V(Text::UpperCase(layer)), Variant::Null(), Variant(31008), 1);
  AddLock(V(layer), Variant::Null(), Variant(31007), 0);  // not locking
  AddLock(V(layer), Variant(9), Variant::Null(), 1);      // a version lock: no assembly holds 9
  AddLock(V(quoted), Variant::Null(), Variant(31009), 1);
  struct TCase {
    std::string Alias;
    int Version;
    bool Locked;
  };
  // Made after the rows are in place, so its first reading already contains them.
  Ref<IVersionLocker> locker(MakeRef<TVersionLocker>());
  // Version 3 of both layers lies in 31005, but the lock there names only the other layer. In
  // 31006 the lock names no layer and catches both. The lock of 31008 is stored in upper case and
  // still matches. The alias with a quote must survive being put into a filter.
  for (const TCase& c : std::vector<TCase>{{layer, 3, false},
                                           {other, 3, true},
                                           {layer, 4, true},
                                           {other, 4, true},
                                           {layer, 5, true},
                                           {layer, 6, false},
                                           {layer, 9, false},
                                           {quoted, 7, true},
                                           {quoted, 8, false}})
    EXPECT_EQ(locker->IsLocked(c.Alias, c.Version), c.Locked) << c.Alias << " " << c.Version;
}

// The locked versions are listed as one text, and setting a lock changes the row of that layer and
// version if there is one instead of adding a second.
TEST_F(VersionLocksTest, LockedVersionsAreListedAndSetLockKeepsOneRow) {
  const std::string layer = Alias("Список"), none = Alias("Без блокировок");
  AddLock(V(layer), Variant(3), Variant::Null(), 1);
  AddLock(V(layer), Variant(4), Variant::Null(), 0);
  AddLock(V(layer), Variant(5), Variant::Null(), 1);
  Ref<IVersionLocker> locker(MakeRef<TVersionLocker>());
  // Version 4 has a row too, but with a lock value of 0.
  EXPECT_EQ(Locked(locker, layer), "3,5");
  EXPECT_EQ(Locked(locker, none), "");
  locker->SetLock(layer, 7, true);
  // The same lock once more must not add a row; the stored rows below show "7:1" a single time.
  locker->SetLock(layer, 7, true);
  EXPECT_EQ(StoredLocks(layer), (std::vector<std::string>{"3:1", "4:0", "5:1", "7:1"}));
  // Another spelling of the alias has to find the same row; otherwise a second row for version 7
  // would appear.
  locker->SetLock(Text::UpperCase(layer), 7, false);
  locker->SetLock(layer, 4, true);
  // The order by ID is unchanged, so versions 4 and 7 were updated in place and not deleted and
  // stored again.
  EXPECT_EQ(StoredLocks(layer), (std::vector<std::string>{"3:1", "4:1", "5:1", "7:0"}));
  EXPECT_EQ(Locked(locker, layer), "3,4,5");
}

// Both lockers believe there is no row yet, so without a guard each would insert its own. The
// guard row makes the second wait, then look again and change the row it finds.
TEST_F(VersionLocksTest, TwoAttachmentsLockingOneVersionLeaveOneRowWithTheLaterValue) {
  const std::string layer = Alias("Гонка");
  Ref<IVersionLocker> mine(MakeRef<TVersionLocker>());
  Ref<IVersionLocker> another(MakeRef<TVersionLocker>());
  // Both lockers have read the (empty) locks before either writes.
  EXPECT_EQ(Locked(mine, layer), "");
  EXPECT_EQ(Locked(another, layer), "");
  // Another attachment locks version 5 the way every locker does: guard row first, then its
  // row; it commits only after this process has started its own change.
  Ref<TQueryManager> other = SharedTestDatabase().Connect();
  // Shared between the two threads, hence atomic: the row is written, this locker is done, and
  // this locker was seen waiting.
  std::atomic<bool> inserted = false, mineEnded = false, mineWaited = false;
  // Asked for before the thread starts, while nobody else uses the manager's connection.
  const int64_t mineConnection = Ustatementbarrier::AttachmentOf(*Manager->GetQueryManager());
  std::thread writer([&] {
    other->BeginUpdates();
    // The guard is taken under the upper-case alias, so spellings of one layer that differ only in
    // letter case meet on the same guard row.
    Uversionlocker::TakeLockGuard(*other, ids_.Locks, Text::UpperCase(layer));
    TMetadataBuilder(*other).AddRow(
        ids_.Locks,
        {{"STRFIELD00", V(layer)}, {"INTFIELD00", Variant(5)}, {"INTFIELD02", Variant(1)}});
    // Set after the insert but before the commit, so the main thread starts its change while the
    // row is still invisible to it and the guard is held.
    inserted = true;
    // Commits only once this process's locker waits on the guard row (a locker that does not
    // wait ends on its own first).
    mineWaited = Ustatementbarrier::WaitForRunningStatement(mineConnection, "SaveGuards",
                                                            [&] { return mineEnded.load(); });
    other->EndUpdates();
  });
  while (!inserted) std::this_thread::yield();
  // This locker unlocks meanwhile: it waits for the other's guard and changes the other's row.
  mine->SetLock(layer, 5, false);
  // Ends the writer's wait in case this locker never stopped at the guard; the check below then
  // reports it.
  mineEnded = true;
  // Joined before the results are read; by then the writer has committed.
  writer.join();
  EXPECT_TRUE(mineWaited) << "the locker did not wait on the other's guard row";
  // One row, with the value of the later change: the waiting locker found the other's row after
  // the commit and set it to 0.
  EXPECT_EQ(StoredLocks(layer), (std::vector<std::string>{"5:0"}));
  // The other locker, which never saw a row, locks again: still one row, now locked.
  another->SetLock(layer, 5, true);
  // This locker last read the locks when there were none, yet it updates the existing row, so it
  // must look at the database again before writing.
  EXPECT_EQ(StoredLocks(layer), (std::vector<std::string>{"5:1"}));
  EXPECT_EQ(Locked(another, layer), "5");
  Supports<IRefreshable>(mine)->Refresh();
  EXPECT_EQ(Locked(mine, layer), "5");
}

// A locker may remember what it read, but not beyond a change committed by another connection: the
// next question must already give the new answer.
TEST_F(VersionLocksTest, ALockAnotherConnectionCommitsIsSeenByTheNextQuestion) {
  const std::string layer = Alias("Поздняя"), other = Alias("ПоздняяДругая");
  // Both layers have a version 2 but in different assemblies, so a lock on the first must not
  // spill over to the second.
  AddEntry(31011, layer, 2);
  AddEntry(31012, other, 2);
  Ref<IVersionLocker> locker(MakeRef<TVersionLocker>());
  // The locker has read the (unlocked) rows before the other connection writes.
  ASSERT_FALSE(locker->IsLocked(layer, 2));
  ASSERT_FALSE(locker->IsLocked(other, 2));
  ASSERT_EQ(Locked(locker, layer), "");
  // Another user's connection locks the assembly of the version and a version of the layer,
  // and commits.
  Ref<TQueryManager> another = SharedTestDatabase().Connect();
  TMetadataBuilder(*another).AddRow(
      ids_.Locks,
      {{"STRFIELD00", V(layer)}, {"INTFIELD01", Variant(31011)}, {"INTFIELD02", Variant(1)}});
  // The second row names version 8 directly. It shows in the list of locked versions, while the
  // row above, which names an assembly, does not.
  TMetadataBuilder(*another).AddRow(
      ids_.Locks,
      {{"STRFIELD00", V(layer)}, {"INTFIELD00", Variant(8)}, {"INTFIELD02", Variant(1)}});
  EXPECT_TRUE(locker->IsLocked(layer, 2)) << "no refresh, no cache reset";
  EXPECT_FALSE(locker->IsLocked(other, 2)) << "the lock names one layer of the assembly";
  EXPECT_EQ(Locked(locker, layer), "8");
  // An unlock committed by the other connection counts as soon, too.
  TSqlParams p;
  p.SetParam("pLayer", Variant(ids_.Locks));
  p.SetParam("pAlias", V(layer));
  // Both new rows carry the alias, so this one statement undoes the assembly lock and the version
  // lock together.
  another->ExecQuery(
      "update LayerData set INTFIELD02 = 0 where LayerRef = @pLayer and STRFIELD00 = @pAlias", p);
  EXPECT_FALSE(locker->IsLocked(layer, 2));
  EXPECT_EQ(Locked(locker, layer), "");
}

// ---- Version controllers -----------------------------------------------------------------------

class VersionControllersTest : public VersionsTest {
 protected:
  // Makes a controller by its registered name, so a test also fails when the registration is
  // missing.
  static Ref<IController> Named(const std::string& name) {
    Ref<IController> controller;
    Uglobalvars::ChildFactory("System.Controllers")
        ->CreateObjectGetItf<IController>(name, controller);
    return controller;
  }
  //! A versioned layer whose rows show their LayerVersion.
  int VersionedLayerWithVersions(const std::string& alias,
                                 const std::vector<std::pair<std::string, int>>& rows,
                                 const std::string& table = "LayerData") {
    const int id = VersionedLayer(alias, rows, table);
    // With the field in the description, the layer's data set shows the version of each row and it
    // can be changed.
    Builder->AddField(id, FieldSpec("LayerVersion", "LayerVersion", 1, 0));
    return id;
  }
  //! The change log of a layer's data set, one line per entry in log order:
  //! "kind:Name/LayerVersion old Name/LayerVersion".
  static std::string Pending(ILayer& layer) {
    // Each entry shows the kind, the present values and the values before the change. A changed
    // row reads "4:a7x/7 old a7/7", a deleted one has kind 8, and an inserted one has kind 2 with
    // "-/-" as its old values.
    TStaticSet& data = *layer.GetData();
    auto text = [&](TRecordBuffer record) {
      std::string t;
      for (const char* name : {"Name", "LayerVersion"}) {
        const Variant v = data.FieldByName(name)->Sector()->GetBufVariant(record);
        t += (t.empty() ? "" : "/") + (v.IsClear() ? std::string("-") : v.AsString());
      }
      return t;
    };
    std::string out;
    for (int i = 0; i < data.ChangeCount(); ++i) {
      TRecordBuffer record = data.ChangeRecord(i);
      out += std::to_string(data.ChangeKind(i)) + ":" + text(record) + " old " +
             text(data.OldImageOf(record)) + "\n";
    }
    return out;
  }
  static std::vector<std::string> Versions(ILayer& layer) {
    std::vector<std::string> result;
    Ref<TStaticSet> data = layer.GetData();
    // Moves the layer's cursor, so a test must not rely on its position afterwards.
    for (data->First(); !data->Eof(); data->Next()) {
      TField* field = data->FieldByName("LayerVersion");
      result.push_back(field->IsNull() ? "-" : field->AsString());
    }
    std::sort(result.begin(), result.end());
    return result;
  }
};

// A new record gets the version its layer was opened with, whether current, named or taken from an
// assembly. In the view of all versions there is no such version, so inserting and editing are
// refused.
TEST_F(VersionControllersTest, ANewRecordTakesTheVersionOfItsContext) {
  NewVersioning(true);
  const std::string layer = Alias("Новые");
  VersionedLayerWithVersions(layer, {{"a3", 3}, {"a5", 5}});
  AddType(32, "Тип");
  AddAssembly(32, 1);
  AddEntry(32001, layer, 5);
  AddVersion(layer, 3, true);
  AddVersion(layer, 5);
  Reload();
  struct TCase {
    const char* Name;
    std::vector<std::pair<std::string, Variant>> Context;
    std::string Version;
    bool Editable;
  };
  for (const TCase& c : std::vector<TCase>{
           {"текущая", {}, "3", true},
           {"названная", {{"$Version.ВерсияДанных", Variant(5)}}, "5", true},
           {"из сборки", {{"$Version.Сборка", Variant(32001)}}, "5", true},
           {"все версии", {{"$Version.ВыбратьБезОграничений", Variant(1)}}, "-", false},
       }) {
    Ref<ILayer> opened = Open(layer, Vars(c.Context));
    Ref<ILayerCustomizer> customizer = opened->GetCustomizer();
    EXPECT_EQ(customizer->CanInsert(), c.Editable) << c.Name;
    // The question goes out with the answer preset to false; a listener has to raise it to true.
    Ref<IParamValues> ask = TParamValues::Create(
        {{"Слой", Variant(Ref<IInterface>(opened))}, {"Результат", Variant(false)}});
    opened->FireEvent("МожноРедактироватьПоле", ask);
    EXPECT_EQ(ask->Get_Value("Результат").AsBoolean(), c.Editable) << c.Name;
    // With all versions shown there is no insert to try.
    if (!c.Editable) continue;
    Ref<TStaticSet> data = opened->GetData();
    data->Append();
    // The version is already there after Append, before anything is saved; Cancel then throws the
    // record away.
    EXPECT_EQ(data->FieldByName("LayerVersion")->AsString(), c.Version) << c.Name;
    data->Cancel();
  }
  // A new record of the "all versions" view keeps the version it was given.
  Ref<ILayer> all = Open(layer, Vars({{"$Version.ВыбратьБезОграничений", Variant(1)}}));
  Ref<IController> init(MakeRef<TInitVersionController>());
  Ref<TStaticSet> data = all->GetData();
  // The controller works on the current record, so an existing one, which has its version, is put
  // into edit mode.
  data->First();
  data->Edit();
  init->Perform(TParamValues::Create({{"Слой", Variant(Ref<IInterface>(all))}}));
  EXPECT_FALSE(data->FieldByName("LayerVersion")->IsNull());
  data->Cancel();
  // Neither version was overwritten by the call.
  EXPECT_EQ(Versions(*all), (std::vector<std::string>{"3", "5"}));
  // The checks need their layer.
  for (Ref<IController> check :
       {Ref<IController>(MakeRef<TCanModifyFldForSelectAllVerController>()),
        Ref<IController>(MakeRef<TCanInsertForSelectAllVerController>())})
    EXPECT_THROW(check->Perform(TParamValues::Create({})), EBaseException);
}

// Writes the version of the context into all rows of the layer, whatever version they had, unless
// the context carries the switch against it.
TEST_F(VersionControllersTest, TheContextVersionIsWrittenIntoEveryRowUnlessSwitchedOff) {
  NewVersioning(true);
  const std::string layer = Alias("Проставить");
  VersionedLayerWithVersions(layer, {{"a3", 3}, {"b3", 3}, {"a4", 4}});
  AddVersion(layer, 3, true);
  AddVersion(layer, 4);
  Reload();
  Ref<IController> stamp = Named("Платформа.Версионность.ПроставитьВерсиюВСлоеИзКонтекста");
  ASSERT_TRUE(stamp);
  Ref<ILayer> all = Open(layer, Vars({{"$Version.ВыбратьБезОграничений", Variant(1)}}));
  // Set after opening, so it does not influence which rows were loaded, only what is written into
  // them.
  all->GetContextParams()->SetValue("$Version.ВерсияДанных", Variant(7));
  all->GetContextParams()->SetValue("$Version.НеПроставлятьВерсию", Variant(1));
  stamp->Perform(TParamValues::Create({{"Layer", Variant(Ref<IInterface>(all))}}));
  EXPECT_EQ(Versions(*all), (std::vector<std::string>{"3", "3", "4"}));
  // With the switch on nothing was touched, not even to write the same value back.
  EXPECT_FALSE(all->UpdatesPending());
  all->GetContextParams()->Delete("$Version.НеПроставлятьВерсию");
  stamp->Perform(TParamValues::Create({{"Layer", Variant(Ref<IInterface>(all))}}));
  // The row of version 4 is changed as well, not just those of the current version.
  EXPECT_EQ(Versions(*all), (std::vector<std::string>{"7", "7", "7"}));
}

// The extended context adds the variables of the assembly the opened version was made for: the
// items of its context text and its code.
TEST_F(VersionControllersTest, TheExtendedContextCarriesTheAssemblyOfTheVersion) {
  NewVersioning(true);
  const std::string layer = Alias("Контекст"), calc = Alias("РасчетКонтекст"),
                    calcWithVersion = Alias("РасчетВерсия");
  VersionedLayerWithVersions(layer, {{"a3", 3}});
  VersionedLayerWithVersions(calc, {}, "CalcData");
  VersionedLayerWithVersions(calcWithVersion, {}, "CalcData");
  AddType(33, "Тип");
  // The second item is quoted, as a value with a comma would have to be, and must be read like the
  // plain one.
  AddAssembly(33, 1, "", "Бюджет=7,\"Год=2025\"");
  AddVersion(layer, 3, true, 33001);
  AddVersion(layer, 4, false);
  // Written directly, because AddVersion does not take a context for the version.
  Builder->AddRow(ids_.Versions, {{"STRFIELD00", V(calcWithVersion)},
                                  {"INTFIELD00", Variant(1)},
                                  {"INTFIELD01", Variant(1)},
                                  {"STRFIELD02", V("0")}});
  Reload();
  Ref<IVariables> extended = Open(layer)->GetExtendedContext();
  EXPECT_EQ(Text(extended, "Бюджет"), "7");
  EXPECT_EQ(Text(extended, "Год"), "2025");
  // The code comes from the version's source assembly; the layer was opened without naming one.
  EXPECT_EQ(Text(extended, "$Version.Сборка"), "33001");
  // A version made for no assembly adds nothing.
  extended = Open(layer, Vars({{"$Version.ВерсияДанных", Variant(4)}}))->GetExtendedContext();
  EXPECT_EQ(Text(extended, "Бюджет"), "(нет)");
  EXPECT_EQ(Text(extended, "$Version.Сборка"), "(нет)");
  // A calculated layer without versions, named by its assembly.
  extended = Open(calc, Vars({{"$Version.Сборка", Variant(33001)}}))->GetExtendedContext();
  EXPECT_EQ(Text(extended, "Бюджет"), "7");
  // The version's context: "0" reads as empty.
  Ref<ILayer> opened = Open(calcWithVersion);
  EXPECT_EQ(Text(opened->GetContextParams(), "$Version.Контекст"), "");
}

//! A layer calculation standing in for the solver's: it notes the context and the rows it sees
//! and changes the name of every row it sees; the call `failAt` (1-based) fails instead.
class TRecordingCalc : public TMultiVersionsCalcController {
 public:
  // One line per call, in call order. It holds what the calculation could see: the variables, the
  // filter and the rows.
  std::vector<std::string> Calls;
  int FailAt = 0;

 protected:
  // Replaces only the calculation of one group. The grouping, the context of each group and the
  // undoing after a failure remain those of the base class.
  void CalculateLayer(const Ref<ILayer>& layer, const Ref<ILayer>&, const Ref<IInterfaceMap>&,
                      bool) override {
    Ref<IVariables> vars = layer->GetContextParams();
    // A variable that is absent is written "-".
    auto text = [&](const char* name) {
      return vars->Exists(name) ? vars->GetValue(name).AsString() : std::string("-");
    };
    Ref<TStaticSet> data = layer->GetData();
    std::vector<std::string> names;
    // Rows deleted but not yet saved are shown by the layer; a calculation passes them by.
    for (data->First(); !data->Eof(); data->Next())
      if (data->UpdateStatus() != usDeleted) names.push_back(data->FieldByName("Name")->AsString());
    // Sorted so that the recorded line does not depend on the order of the rows.
    std::sort(names.begin(), names.end());
    std::string call = "сборка=" + text("$Version.Сборка") +
                       " не проставлять=" + text("$Version.НеПроставлятьВерсию") +
                       " все=" + text("$Version.ВыбратьБезОграничений") +
                       " фильтр=" + (data->Filtered() ? data->Filter() : std::string("-")) +
                       " строки=";
    for (const std::string& name : names) call += name + ";";
    Calls.push_back(call);
    // Changes a row before throwing, so the base class has something to undo in the failing group
    // as well.
    if (static_cast<int>(Calls.size()) == FailAt) {
      data->First();
      data->Edit();
      data->FieldByName("Name")->SetValue(Variant("испорчено"));
      data->Post();
      throw EBaseException("расчет не удался");
    }
    for (data->First(); !data->Eof(); data->Next()) {
      if (data->UpdateStatus() == usDeleted) continue;
      data->Edit();
      // Appends the assembly seen in the context: "a3" becomes "a3+34005", and "a7" without an
      // assembly becomes "a7+-". A row calculated twice would show two additions.
      data->FieldByName("Name")->SetValue(
          Variant(data->FieldByName("Name")->AsString() + "+" + text("$Version.Сборка")));
      data->Post();
    }
  }
};

// A layer opened with all versions may hold rows made for different assemblies. The controller
// groups the rows by the assembly of their version, calculates each group alone in the context of
// that assembly, and then puts rows and context together again; a failure undoes everything.
TEST_F(VersionControllersTest, RowsOfSeveralAssembliesAreCalculatedPerAssembly) {
  NewVersioning(true);
  // Two layers alike: one calculated with edits pending, one without.
  const std::string layer = Alias("ПоСборкам"), edited = Alias("ПоСборкамСПравками");
  AddType(34, "Тип");
  AddAssembly(34, 5);
  for (const std::string& alias : {layer, edited}) {
    const int id = VersionedLayerWithVersions(alias, {{"a3", 3}, {"b3", 3}, {"a7", 7}});
    // A row without a version; it belongs to the group without an assembly.
    Builder->AddRow(id, {{"STRFIELD00", V("n")}});
    // Versions 3 and 8 were made for 34005 and version 7 for none, so a3 and b3 form one group, a7
    // and n the other.
    AddVersion(alias, 3, true, 34005);
    AddVersion(alias, 7);
    AddVersion(alias, 8, false, 34005);
  }
  Reload();
  const Ref<IVariables> all = Vars({{"$Version.ВыбратьБезОграничений", Variant(1)}});
  auto params = [](const Ref<ILayer>& opened) {
    return TParamValues::Create(
        {{"Layer", Variant(Ref<IInterface>(opened))}, {"ConsistAnalizeMode", Variant(false)}});
  };
  // Opens the layer once more, so the names come from what is stored and not from the data set
  // just calculated.
  auto stored = [&](const std::string& alias) {
    Ref<ILayer> reopened = Open(alias, all);
    return SortedNames(*reopened);
  };
  // Success: two groups, each alone with its context; the results are pending and saved.
  {
    Ref<ILayer> opened = Open(layer, all);
    Ref<TRecordingCalc> calc = MakeRef<TRecordingCalc>();
    calc->Perform(params(opened));
    // The group without an assembly comes first. During each call the variable for all versions is
    // gone, stamping is switched off, and the other group's rows are absent without a filter being
    // set on the data set.
    EXPECT_EQ(calc->Calls, (std::vector<std::string>{
                               "сборка=- не проставлять=1 все=- фильтр=- строки=a7;n;",
                               "сборка=34005 не проставлять=1 все=- фильтр=- строки=a3;b3;"}));
    Ref<IVariables> context = opened->GetContextParams();
    // The variable taken away for the calculation is back, and those added for it, checked below,
    // are gone.
    EXPECT_EQ(Text(context, "$Version.ВыбратьБезОграничений"), "1");
    for (const char* name :
         {"$Version.Сборка", "$Version.НеПроставлятьВерсию", "$Version.ВерсияДанных"})
      EXPECT_EQ(Text(context, name), "(нет)") << name;
    EXPECT_EQ(SortedNames(*opened),
              (std::vector<std::string>{"a3+34005", "a7+-", "b3+34005", "n+-"}));
    // One change per row, so a row was not logged again for each step it went through.
    EXPECT_EQ(opened->GetData()->ChangeCount(), 4);
    dynamic_cast<TLayer&>(*opened).Save();
    EXPECT_EQ(stored(layer), (std::vector<std::string>{"a3+34005", "a7+-", "b3+34005", "n+-"}));
  }
  // Failure in the second group: context and rows come back, nothing is pending.
  {
    Ref<ILayer> opened = Open(layer, all);
    const std::vector<std::string> before = SortedNames(*opened);
    Ref<TRecordingCalc> calc = MakeRef<TRecordingCalc>();
    // By then the first group is finished and the second has a spoiled row, so both results have
    // to be undone.
    calc->FailAt = 2;
    EXPECT_THROW(calc->Perform(params(opened)), EBaseException);
    EXPECT_EQ(calc->Calls.size(), 2u);
    EXPECT_EQ(SortedNames(*opened), before);
    EXPECT_FALSE(opened->UpdatesPending());
    EXPECT_EQ(Text(opened->GetContextParams(), "$Version.ВыбратьБезОграничений"), "1");
    EXPECT_EQ(Text(opened->GetContextParams(), "$Version.Сборка"), "(нет)");
    EXPECT_FALSE(opened->GetData()->Filtered());
  }
  // Edits pending before the calculation, across both groups: "c3" inserted and "b3" deleted
  // in assembly 34005, "a7" changed in none.
  auto edit = [&](const Ref<ILayer>& opened) {
    Ref<TStaticSet> data = opened->GetData();
    // The three edits run in this order, which is the order of the change log compared later:
    // change, delete, insert.
    ASSERT_TRUE(data->Locate("Name", V("a7")));
    data->Edit();
    data->FieldByName("Name")->SetValue(V("a7x"));
    data->Post();
    ASSERT_TRUE(data->Locate("Name", V("b3")));
    data->Delete();
    data->Append();
    data->FieldByName("Name")->SetValue(V("c3"));
    data->FieldByName("LayerVersion")->SetValue(Variant(3));
    data->Post();
  };
  // Failure in either group: context, rows, statuses and old values are as before.
  for (int failAt : {1, 2}) {
    Ref<ILayer> opened = Open(edited, all);
    edit(opened);
    // The log contains kinds, order and old values, so comparing it later catches a restoration
    // that only brings the visible values back.
    const std::string before = Pending(*opened);
    const std::vector<std::string> names = SortedNames(*opened);
    Ref<TRecordingCalc> calc = MakeRef<TRecordingCalc>();
    calc->FailAt = failAt;
    EXPECT_THROW(calc->Perform(params(opened)), EBaseException);
    // The calculation stops at the failing group; a failure in the first never reaches the second.
    EXPECT_EQ(static_cast<int>(calc->Calls.size()), failAt);
    EXPECT_EQ(Pending(*opened), before) << failAt;
    EXPECT_EQ(SortedNames(*opened), names) << failAt;
    EXPECT_EQ(Text(opened->GetContextParams(), "$Version.ВыбратьБезОграничений"), "1");
    EXPECT_EQ(Text(opened->GetContextParams(), "$Version.Сборка"), "(нет)");
    EXPECT_EQ(Text(opened->GetContextParams(), "$Version.НеПроставлятьВерсию"), "(нет)");
    // The edits are still the layer's: cancelling them gives back the stored rows.
    opened->GetData()->CancelUpdates();
    EXPECT_EQ(SortedNames(*opened), stored(edited)) << failAt;
  }
  // Success: each group is calculated alone with its context and its rows' pending edits; one
  // save writes the earlier edits and the calculated values.
  {
    Ref<ILayer> opened = Open(edited, all);
    edit(opened);
    ASSERT_EQ(Pending(*opened), "4:a7x/7 old a7/7\n8:b3/3 old b3/3\n2:c3/3 old -/-\n");
    Ref<TRecordingCalc> calc = MakeRef<TRecordingCalc>();
    calc->Perform(params(opened));
    // The edits are part of what is calculated: a7x and the new c3 are seen, and the deleted b3 is
    // passed by.
    EXPECT_EQ(calc->Calls, (std::vector<std::string>{
                               "сборка=- не проставлять=1 все=- фильтр=- строки=a7x;n;",
                               "сборка=34005 не проставлять=1 все=- фильтр=- строки=a3;c3;"}));
    // The earlier edits keep their kind and their stored old values: c3 is still an insert, b3
    // still a delete, and the row a7x+- still has a7 as its old value. Calculated rows without an
    // earlier edit, a3 and n, are logged as changes.
    EXPECT_EQ(Pending(*opened),
              "8:b3/3 old b3/3\n2:c3+34005/3 old -/-\n4:a3+34005/3 old a3/3\n"
              "4:a7x+-/7 old a7/7\n4:n+-/- old n/-\n");
    // The deleted b3 is still shown, because a deletion disappears only with the save.
    EXPECT_EQ(SortedNames(*opened),
              (std::vector<std::string>{"a3+34005", "a7x+-", "b3", "c3+34005", "n+-"}));
    dynamic_cast<TLayer&>(*opened).Save();
    EXPECT_FALSE(opened->UpdatesPending());
    EXPECT_EQ(stored(edited), (std::vector<std::string>{"a3+34005", "a7x+-", "c3+34005", "n+-"}));
    // The rows a3 and c3 have version 3, a7x has 7, and n still has none: the calculation did not
    // stamp any version.
    EXPECT_EQ(Versions(*Open(edited, all)), (std::vector<std::string>{"-", "3", "3", "7"}));
  }
  // The registered controller runs the layer's own calculation: with no calculation steps the
  // rows come back as they were.
  {
    Ref<ILayer> opened = Open(layer, all);
    const std::vector<std::string> before = SortedNames(*opened);
    Ref<IController> named = Named("Платформа.Версионность.ВычислитьДанныеСлояДляНесколькихВерсий");
    ASSERT_TRUE(named);
    named->Perform(params(opened));
    EXPECT_EQ(SortedNames(*opened), before);
    EXPECT_FALSE(opened->UpdatesPending());
    EXPECT_EQ(Text(opened->GetContextParams(), "$Version.ВыбратьБезОграничений"), "1");
  }
  // The filter of a group: its versions, and the rows without a version.
  const std::vector<TMultiVersionsCalcController::TVersionRow> rows = {
      {false, 3, 34005}, {false, 8, 34005}, {false, 7, 0}, {true, 0, 0}};
  // Each row is given as "has no version", version and assembly. The group 34005 gathers versions
  // 3 and 8 into one list.
  EXPECT_EQ(TMultiVersionsCalcController::GroupFilter(rows, 34005), "(LayerVersion in [3,8])");
  // The group without an assembly needs two parts, since a null is not found by a list of values.
  // The texts are compared exactly, spaces included.
  EXPECT_EQ(TMultiVersionsCalcController::GroupFilter(rows, 0),
            "(LayerVersion in [7]) or  (LayerVersion is null)");
  EXPECT_EQ(TMultiVersionsCalcController::GroupFilter({{true, 0, 0}}, 0),
            " (LayerVersion is null)");
}

// When the rows all lead to one assembly, a single call covers them, with that assembly in the
// context and no splitting. A layer without rows causes no call.
TEST_F(VersionControllersTest, RowsOfOneAssemblyAreCalculatedOnceWithoutAFilter) {
  NewVersioning(true);
  const std::string layer = Alias("ОднаСборка"), none = Alias("БезСборки");
  VersionedLayerWithVersions(layer, {{"a3", 3}, {"a8", 8}});
  VersionedLayerWithVersions(none, {{"a1", 1}});
  AddType(35, "Тип");
  AddAssembly(35, 5);
  AddVersion(layer, 3, true, 35005);
  // Version 8 belongs to the same assembly as version 3, so a3 and a8 are calculated together.
  AddVersion(layer, 8, false, 35005);
  AddVersion(none, 1, true);
  Reload();
  struct TCase {
    std::string Alias;
    std::vector<std::pair<std::string, Variant>> Context;
    std::string Call;
  };
  // The switch against stamping is set in the view of all versions and for the layer without an
  // assembly, but not for the layer opened with one version of an assembly.
  for (const TCase& c : std::vector<TCase>{
           {layer,
            {{"$Version.ВыбратьБезОграничений", Variant(1)}},
            "сборка=35005 не проставлять=1 все=- фильтр=- строки=a3;a8;"},
           {layer, {}, "сборка=35005 не проставлять=- все=- фильтр=- строки=a3;"},
           {none, {}, "сборка=- не проставлять=1 все=- фильтр=- строки=a1;"},
       }) {
    Ref<ILayer> opened = Open(c.Alias, Vars(c.Context));
    Ref<TRecordingCalc> calc = MakeRef<TRecordingCalc>();
    calc->Perform(TParamValues::Create({{"Layer", Variant(Ref<IInterface>(opened))}}));
    EXPECT_EQ(calc->Calls, std::vector<std::string>{c.Call}) << c.Alias;
  }
  // No rows: nothing is calculated.
  Ref<ILayer> empty = Open(layer, Vars({{"$Version.ВерсияДанных", Variant(9)}}));
  Ref<TRecordingCalc> calc = MakeRef<TRecordingCalc>();
  calc->Perform(TParamValues::Create({{"Layer", Variant(Ref<IInterface>(empty))}}));
  // Version 9 has no rows, so there is no group to calculate.
  EXPECT_TRUE(calc->Calls.empty());
}

// ---- Transition controllers --------------------------------------------------------------------

//! Answers "ПолучитьСлойЗаголовка" with a given header layer.
class THeaderAnswer : public TBaseObject, public virtual IController {
 public:
  explicit THeaderAnswer(Ref<ILayer> header) : header_(std::move(header)) {}
  void Perform(const Ref<IParamValues>& params) override {
    // The answer is put into the parameters of the event, where the asking code reads it.
    params->Set_Value("Заголовок", Variant(Ref<IInterface>(header_)));
  }

 private:
  // Keeps the header alive as long as the listener; the headers in the test point upwards only, so
  // no cycle of references arises.
  Ref<ILayer> header_;
};

class VersioningControllersTest : public VersionControllersTest {
 protected:
  //! A plain layer with text fields (name → column); rows as column → text.
  int TextLayer(const std::string& alias,
                const std::vector<std::pair<std::string, std::string>>& fields,
                const std::vector<std::vector<std::pair<std::string, Variant>>>& rows) {
    const int id = Builder->AddLayer(alias, alias);
    Builder->AddField(id, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
    for (const auto& [name, column] : fields) Builder->AddField(id, FieldSpec(name, column, 3, 2));
    for (const auto& row : rows) Builder->AddRow(id, row);
    return id;
  }
  static int Listeners(const Ref<ILayer>& layer, const std::string& event) {
    Ref<IControllerDelegate> delegate = layer->Get_Delegate(event);
    // An event without a delegate counts as having no listeners.
    return delegate ? delegate->Get_ListenerCount() : 0;
  }
  static Ref<IParamValues> Connection(const char* objectName, const Ref<ILayer>& layer) {
    // Asks for a controller that does nothing to be connected to the event after saving, so a
    // connection shows only in the number of listeners. The two connecting controllers expect the
    // layer under different names, hence `objectName`.
    return TParamValues::Create({{objectName, Variant(Ref<IInterface>(layer))},
                                 {"МаппингПараметров", V("")},
                                 {"ТипКонтроллера", V("Платформа.КонтроллерБезДействия")},
                                 {"ИмяТочкиПодключения", V("ПослеСохраненияИзменений")}});
  }
};

// Two ways to pick the layer that gets a listener: by its alias in exact letter case, or by its
// depth, where the top layer is level 1 and each detail one more.
TEST_F(VersioningControllersTest, ControllersConnectByExactAliasAndByDetailLevel) {
  const std::string top = Alias("Верх"), middle = Alias("Середина"), bottom = Alias("Низ");
  for (const std::string& alias : {top, middle, bottom}) TextLayer(alias, {}, {});
  Ref<ILayer> a = Open(top), b = Open(middle), c = Open(bottom);
  // Builds the chain by answering the question for the header layer: b names a, c names b, and a
  // has no one above it, which gives the levels 1, 2 and 3.
  b->ConnectController("ПолучитьСлойЗаголовка", Ref<IController>(MakeRef<THeaderAnswer>(a)));
  c->ConnectController("ПолучитьСлойЗаголовка", Ref<IController>(MakeRef<THeaderAnswer>(b)));
  const char* kEvent = "ПослеСохраненияИзменений";
  // The layers may have listeners of their own, so the checks compare with these counts and not
  // with zero.
  const int baseA = Listeners(a, kEvent), baseB = Listeners(b, kEvent),
            baseC = Listeners(c, kEvent);
  EXPECT_EQ(TConnectControllerToDetailLevevNoController::DetailLevel(a), 1);
  EXPECT_EQ(TConnectControllerToDetailLevevNoController::DetailLevel(c), 3);
  Ref<IController> byAlias = Named("Платформа.Слои.ПодключитьКонтроллерКДетализацииПоАлиасуСлоя");
  Ref<IController> byLevel = Named("Платформа.Слои.ПодключитьКонтроллерКДетализацииУровняХ");
  ASSERT_TRUE(byAlias && byLevel);
  Ref<IParamValues> params = Connection("Слой", b);
  params->Set_Value("Алиас", V(Text::UpperCase(middle)));
  byAlias->Perform(params);
  EXPECT_EQ(Listeners(b, kEvent), baseB) << "another letter case connects nothing";
  params->Set_Value("Алиас", V(middle));
  byAlias->Perform(params);
  EXPECT_EQ(Listeners(b, kEvent), baseB + 1);
  // Level 2 reaches the detail of a top layer only.
  for (const Ref<ILayer>& layer : {a, b, c}) {
    Ref<IParamValues> level = Connection("Объект", layer);
    level->Set_Value("Уровень", Variant(2));
    byLevel->Perform(level);
  }
  EXPECT_EQ(Listeners(a, kEvent), baseA);
  // One connection came from the alias and one from level 2; the layers above and below got none.
  EXPECT_EQ(Listeners(b, kEvent), baseB + 2);
  EXPECT_EQ(Listeners(c, kEvent), baseC);
  Ref<IParamValues> first = Connection("Объект", a);
  first->Set_Value("Уровень", Variant(1));
  byLevel->Perform(first);
  EXPECT_EQ(Listeners(a, kEvent), baseA + 1);
  // The alias to compare with is missing, which is an error and not "no match".
  EXPECT_THROW(byAlias->Perform(TParamValues::Create({{"Слой", Variant(Ref<IInterface>(a))}})),
               EBaseException);
}

// Replaces old classifier codes by new ones in the listed fields, using a table of correspondences
// and metadata that tells which columns hold the old and the new code of each classifier. The
// lists are checked completely before the first field changes.
TEST_F(VersioningControllersTest, RecodingReplacesEveryListedFieldAndChecksBeforeChanging) {
  const std::string data = Alias("Приемник"), table = Alias("Соответствие"), meta = Alias("Мета");
  TextLayer(data, {{"Name", "STRFIELD00"}, {"КБК", "STRFIELD01"}, {"КОСГУ", "STRFIELD02"}},
            {{{"STRFIELD00", V("есть")}, {"STRFIELD01", V("100")}, {"STRFIELD02", V("211")}},
             {{"STRFIELD00", V("нет")}, {"STRFIELD01", V("101")}, {"STRFIELD02", V("211")}}});
  // One correspondence with two pairs: КБК 100 becomes 900 and КОСГУ 211 becomes 311.
  TextLayer(table,
            {{"СтарыйКБК", "STRFIELD00"},
             {"НовыйКБК", "STRFIELD01"},
             {"СтарыйКОСГУ", "STRFIELD02"},
             {"НовыйКОСГУ", "STRFIELD03"}},
            {{{"STRFIELD00", V("100")},
              {"STRFIELD01", V("900")},
              {"STRFIELD02", V("211")},
              {"STRFIELD03", V("311")}}});
  // For each classifier, the column with the old code and the column with the new one; "Кл.КБК"
  // leads from СтарыйКБК to НовыйКБК.
  TextLayer(
      meta,
      {{"Классификатор", "STRFIELD00"},
       {"ИмяПоляИсточника", "STRFIELD01"},
       {"ИмяПоляПриемника", "STRFIELD02"}},
      {{{"STRFIELD00", V("Кл.КБК")}, {"STRFIELD01", V("СтарыйКБК")}, {"STRFIELD02", V("НовыйКБК")}},
       {{"STRFIELD00", V("Кл.КОСГУ")},
        {"STRFIELD01", V("СтарыйКОСГУ")},
        {"STRFIELD02", V("НовыйКОСГУ")}}});
  Ref<ILayer> codes = Open(table), metadata = Open(meta);
  // The two lists belong together by index. `aliasesLow` shifts the lower bound of the second, so
  // that lists of equal length can still fail to match.
  auto recode = [&](const Ref<ILayer>& target, std::vector<Variant> fields,
                    std::vector<Variant> aliases, int aliasesLow = 0) {
    Ref<IController> controller =
        Named("Платформа.Версионность.Формирование.ПерекодироватьКлассификаторы");
    controller->Perform(TParamValues::Create(
        {{"СлойПриемник", Variant(Ref<IInterface>(target))},
         {"ТаблицаСоответствия", Variant(Ref<IInterface>(codes))},
         {"МетаданныеТаблицыСоответствия", Variant(metadata->GetDataSetAdapter())},
         {"СписокПолей", Variant::ArrayOf(std::move(fields))},
         {"СписокАлиасов", Variant::ArrayOf(std::move(aliases), aliasesLow)}}));
  };
  auto rows = [](const Ref<ILayer>& layer) {
    std::vector<std::string> result;
    Ref<TStaticSet> set = layer->GetData();
    for (set->First(); !set->Eof(); set->Next())
      result.push_back(set->FieldByName("Name")->AsString() + ":" +
                       set->FieldByName("КБК")->AsString() + "/" +
                       set->FieldByName("КОСГУ")->AsString());
    // The order of the rows is of no interest here.
    std::sort(result.begin(), result.end());
    return result;
  };
  const std::vector<std::string> original = {"есть:100/211", "нет:101/211"};
  // Lists that differ in bounds, or a classifier the metadata lacks, change nothing.
  struct TBad {
    const char* Name;
    std::vector<Variant> Fields, Aliases;
    int AliasesLow;
  };
  // In the first case both lists have two elements, but their bounds are 0 to 1 and 1 to 2. In the
  // second the first classifier is valid and only the last is unknown, so recoding field by field
  // would already have changed КБК.
  for (const TBad& c : std::vector<TBad>{
           {"другие границы", {V("КБК"), V("КОСГУ")}, {V("Кл.КБК"), V("Кл.КОСГУ")}, 1},
           {"нет классификатора", {V("КБК"), V("КОСГУ")}, {V("Кл.КБК"), V("Кл.Нет")}, 0},
       }) {
    // Opened anew for each case, so changes left by one cannot show in the next.
    Ref<ILayer> target = Open(data);
    EXPECT_THROW(recode(target, c.Fields, c.Aliases, c.AliasesLow), EBaseException) << c.Name;
    EXPECT_EQ(rows(target), original) << c.Name;
    EXPECT_FALSE(target->UpdatesPending()) << c.Name;
  }
  // Every listed field is recoded, the last one too; an empty last element is left out.
  for (const std::vector<Variant>& tail : {std::vector<Variant>{}, std::vector<Variant>{V("")}}) {
    std::vector<Variant> fields = {V("КБК"), V("КОСГУ")}, aliases = {V("Кл.КБК"), V("Кл.КОСГУ")};
    fields.insert(fields.end(), tail.begin(), tail.end());
    aliases.insert(aliases.end(), tail.begin(), tail.end());
    Ref<ILayer> target = Open(data);
    recode(target, fields, aliases);
    // The second row keeps 211 although the table knows that code: its КБК 101 has no match, and a
    // correspondence applies only when all its old codes agree.
    EXPECT_EQ(rows(target), (std::vector<std::string>{"есть:900/311", "нет:101/211"}));
  }
}

// The metadata describe the way from 2005 to 2006, the header asks for 2005 to 2007. The error
// must come before the table is made read-only or gets its listener, otherwise a failed call would
// leave it half prepared.
TEST_F(VersioningControllersTest, AnUndescribedTransitionFailsBeforeTheTableChanges) {
  const std::string meta = Alias("Переходы"), header = Alias("ЗаголовокТаблицы"),
                    table = Alias("ТаблицаКодов");
  TextLayer(meta, {{"SourceAssembly", "STRFIELD00"}, {"DestAssembly", "STRFIELD01"}},
            {{{"STRFIELD00", V("2005")}, {"STRFIELD01", V("2006")}}});
  TextLayer(header,
            {{"СтарыйКод", "STRFIELD00"}, {"НовыйКод", "STRFIELD01"}, {"Алиас", "STRFIELD02"}},
            {{{"STRFIELD00", V("2005")}, {"STRFIELD01", V("2007")}, {"STRFIELD02", V(table)}}});
  TextLayer(table, {{"Код", "STRFIELD00"}}, {});
  Ref<ILayer> codes = Open(table), transitions = Open(meta), caption = Open(header);
  // Counted beforehand, to show below that the failed call connected nothing.
  const int listeners = Listeners(codes, "ПередачаПараметров");
  Ref<IController> editor =
      Named("Платформа.Версионность.Формирование.ПоказатьТаблицуСоответствияВерсий");
  ASSERT_TRUE(editor);
  try {
    // The parameter names are the keys the controller reads, so their spelling has to stay exactly
    // as it is.
    editor->Perform(TParamValues::Create({{"ТаблицаСоответсвия", Variant(Ref<IInterface>(codes))},
                                          {"МетаДанные", Variant(Ref<IInterface>(transitions))},
                                          {"Заголовок", Variant(Ref<IInterface>(caption))}}));
    FAIL() << "no transition 2005 → 2007 is described";
  } catch (const EBaseException& e) {
    EXPECT_NE(e.Message().find("SourceAssembly = 2005, DestAssembly = 2007"), std::string::npos)
        << e.Message();
  }
  EXPECT_FALSE(codes->GetDescription()->ReadOnly());
  EXPECT_EQ(Listeners(codes, "ПередачаПараметров"), listeners);
}

// ---- Transitions over layers with details ------------------------------------------------------

class TransitionDetailsTest : public VersioningControllersTest {
 protected:
  //! A layer with an integer link field "ИДЗаголовка" and text fields (name → column).
  int DetailLayer(const std::string& alias,
                  const std::vector<std::pair<std::string, std::string>>& texts) {
    const int id = Builder->AddLayer(alias, alias);
    Builder->AddField(id, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
    // The link field is an integer, since it holds the ID of the header row that a detail row
    // belongs to.
    Builder->AddField(id, FieldSpec("ИДЗаголовка", "INTFIELD00", 1, 1));
    for (const auto& [name, column] : texts) Builder->AddField(id, FieldSpec(name, column, 3, 2));
    return id;
  }
  // The link reads "detail field = header field": "ИДЗаголовка=ID" shows those rows of the detail
  // whose ИДЗаголовка is the ID of the current header row.
  void AddDetail(int layer, const std::string& name, const std::string& alias,
                 const std::string& link) {
    Builder->AddDetailField(layer, name, alias, link);
  }
  //! Moves the cursor of `layer` to the row whose `field` holds `text`.
  static void Seek(const Ref<ILayer>& layer, const std::string& field, const std::string& text) {
    // Details and the editor work from the header's current row, so a seek that fails must stop
    // here and not go on with the wrong row.
    ASSERT_TRUE(layer->GetData()->Locate(field, V(text))) << field << " = " << text;
  }
};

// The editor looks up the transition by the two codes of the header row, then the group for the
// table's alias. The group decides whether the table is read-only, and its field pairs decide
// which assembly a reference book opened from a column gets.
TEST_F(TransitionDetailsTest, TheEditorLocksATableByItsGroupAndItsReferenceBooksTakeTheirAssembly) {
  const std::string tableA = Alias("ТаблицаА"), tableB = Alias("ТаблицаБ"),
                    header = Alias("Заголовки");
  for (const std::string& alias : {tableA, tableB})
    DetailLayer(
        alias, {{"СтарыйКБК", "STRFIELD00"}, {"НовыйКБК", "STRFIELD01"}, {"Прочее", "STRFIELD02"}});
  // The header of correspondence tables: the two codes, the table's alias, the tables.
  const int headerId = Builder->AddLayer(header, header);
  Builder->AddField(headerId, FieldSpec("ID", "ID", 1, 0));
  Builder->AddField(headerId, FieldSpec("LayerRef", "LayerRef", 1, 0));
  Builder->AddField(headerId, FieldSpec("СтарыйКод", "STRFIELD00", 3, 2));
  Builder->AddField(headerId, FieldSpec("НовыйКод", "STRFIELD01", 3, 2));
  Builder->AddField(headerId, FieldSpec("Алиас", "STRFIELD02", 3, 2));
  AddDetail(headerId, "ТаблицаА", tableA, "ИДЗаголовка=ID");
  AddDetail(headerId, "ТаблицаБ", tableB, "ИДЗаголовка=ID");
  // One header row per table, both for the same transition, so the two tables differ only in their
  // group.
  for (const std::string& alias : {tableA, tableB})
    Builder->AddRow(
        headerId, {{"STRFIELD00", V("3005")}, {"STRFIELD01", V("3006")}, {"STRFIELD02", V(alias)}});
  // The transition 3005 → 3006: table A editable with its field pair, table B locked without.
  const int transition = Builder->AddRow(
      ids_.Transitions,
      {{"STRFIELD00", V(Alias("Переход"))}, {"STRFIELD01", V("3005")}, {"STRFIELD02", V("3006")}});
  const int groupA = Builder->AddRow(
      ids_.Groups,
      {{"INTFIELD00", Variant(transition)}, {"STRFIELD00", V(tableA)}, {"INTFIELD01", Variant(0)}});
  Builder->AddRow(
      ids_.Groups,
      {{"INTFIELD00", Variant(transition)}, {"STRFIELD00", V(tableB)}, {"INTFIELD01", Variant(1)}});
  // Only table А gets a field pair; the group of table Б stays without any, which the refusals at
  // the end rely on.
  Builder->AddRow(ids_.Content, {{"INTFIELD00", Variant(groupA)},
                                 {"STRFIELD00", V("СтарыйКБК")},
                                 {"STRFIELD01", V("НовыйКБК")}});

  // The metadata are the real system layer of transitions with its details, not a plain layer made
  // for this case.
  Ref<ILayer> headers = Open(header), meta = Open(kTransitionsAlias);
  Ref<IController> editor =
      Named("Платформа.Версионность.Формирование.ПоказатьТаблицуСоответствияВерсий");
  ASSERT_TRUE(editor);
  auto edit = [&](const std::string& alias, const char* detail) {
    // Must come before GetDetail: the detail and the codes are taken from the current row of the
    // header.
    Seek(headers, "Алиас", alias);
    Ref<ILayer> table = headers->GetDetail(detail, 0, false);
    EXPECT_EQ(table->GetCaptionLayer().get(), headers.get());
    const int before = Listeners(table, "ПередачаПараметров");
    editor->Perform(TParamValues::Create({{"ТаблицаСоответсвия", Variant(Ref<IInterface>(table))},
                                          {"МетаДанные", Variant(Ref<IInterface>(meta))},
                                          {"Заголовок", Variant(Ref<IInterface>(headers))}}));
    // Exactly one listener is added; it is the one that answers the passing of parameters below.
    EXPECT_EQ(Listeners(table, "ПередачаПараметров"), before + 1) << alias;
    return table;
  };
  Ref<ILayer> a = edit(tableA, "ТаблицаА");
  EXPECT_TRUE(a->GetDescription()->ReadOnly()) << "Блокировка 0 makes the table read-only";
  Ref<ILayer> b = edit(tableB, "ТаблицаБ");
  EXPECT_FALSE(b->GetDescription()->ReadOnly()) << "Блокировка 1 leaves it editable";

  // A reference book opened from a field of the table takes the old assembly for a source field
  // of "Состав", the new one for a destination field; other kinds leave it alone.
  auto pass = [&](const Ref<ILayer>& table, int kind, const std::string& field) {
    Ref<IVariables> receiver = CoVariables::Create();
    Ref<IAssignParamsEvent> event(MakeRef<TAssignParamsEvent>(Ref<IInterface>(table), kind,
                                                              receiver, table->GetContextParams()));
    // The field name goes along with the event, since the choice between the two assemblies
    // depends on the column the reference book is opened from.
    table->FireEvent(
        "ПередачаПараметров",
        TParamValues::Create({{"ОписаниеПередачи", Variant(event)}, {"ИмяПоля", V(field)}}));
    return Text(receiver, "$Version.Сборка");
  };
  struct TCase {
    int Kind;
    const char* Field;
    const char* Assembly;
  };
  // Kinds 1, 3 and 5 lead to a reference book: the source column of the pair gives 3005, the
  // destination column 3006. Kinds 0 and 6 set no assembly, even for a column that has a pair.
  for (const TCase& c : std::vector<TCase>{{1, "СтарыйКБК", "3005"},
                                           {3, "НовыйКБК", "3006"},
                                           {5, "СтарыйКБК", "3005"},
                                           {0, "СтарыйКБК", "(нет)"},
                                           {6, "НовыйКБК", "(нет)"}})
    EXPECT_EQ(pass(a, c.Kind, c.Field), c.Assembly) << c.Kind << " " << c.Field;
  // A field in neither column of "Состав", and any field of a group without pairs, is refused.
  for (const auto& [table, field] :
       std::vector<std::pair<Ref<ILayer>, std::string>>{{a, "Прочее"}, {b, "СтарыйКБК"}}) {
    try {
      pass(table, 1, field);
      ADD_FAILURE() << field;
    } catch (const EParamNotFoundException& e) {
      EXPECT_EQ(e.Message(),
                std::string("Не верно описан слой метаданных для таблицы соответсвия: ") +
                    kTransitionsAlias + ", поле: " + field);
    }
  }
}

// The controller is tried on its own, without an editor that gave it a transition. That is enough
// for the kinds it refuses and for those where it does nothing.
TEST_F(VersioningControllersTest, TheHandbookControllerAnswersByAssignmentKind) {
  const std::string table = Alias("ТаблицаСправочника");
  TextLayer(table, {{"Код", "STRFIELD00"}}, {});
  Ref<ILayer> codes = Open(table);
  Ref<TLayerChangeHandBookVersionAssignParamsController> controller =
      MakeRef<TLayerChangeHandBookVersionAssignParamsController>();
  auto pass = [&](int kind, bool withField) {
    Ref<IVariables> receiver = CoVariables::Create();
    Ref<IAssignParamsEvent> event(MakeRef<TAssignParamsEvent>(Ref<IInterface>(codes), kind,
                                                              receiver, codes->GetContextParams()));
    Ref<IParamValues> params = TParamValues::Create({{"ОписаниеПередачи", Variant(event)}});
    // The field name is optional; one call leaves it out on purpose.
    if (withField) params->Set_Value("ИмяПоля", V("Код"));
    controller->Perform(params);
    return receiver;
  };
  // For these kinds the controller raises "not implemented", whatever the field.
  for (int kind : {2, 4}) {
    try {
      pass(kind, true);
      ADD_FAILURE() << kind;
    } catch (const ENotImplemented& e) {
      EXPECT_EQ(e.Method(), "AssignForSelf") << kind;
    }
  }
  // These kinds pass without an error and without an assembly.
  for (int kind : {0, 6}) EXPECT_FALSE(pass(kind, true)->Exists("$Version.Сборка")) << kind;
  // Without a field name the reference book keeps its versions.
  EXPECT_FALSE(pass(1, false)->Exists("$Version.Сборка"));
  EXPECT_FALSE(controller->Finalized()) << "it holds the transitions layer";
  // Finalize makes it let go of what it holds, and the state can be asked afterwards.
  controller->Finalize();
  EXPECT_TRUE(controller->Finalized());
}

}  // namespace
