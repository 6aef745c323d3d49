// The synchronization manager's layer cache over layers of the test database: one layer per
// opening context, the variables an opening removes or resolves, what a cached layer gets before
// it opens, registration of layers opened elsewhere, and the lifetimes of the cache and of the
// controllers it hangs on its layers.
#include <gtest/gtest.h>

#include "exchange/sync/SynchronizationManager.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/testing/TestProject.h"
#include "layer-runtime/testing/VersionLayers.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"
#include "platform/sql/testing/MetadataBuilder.h"

using namespace Usynclayercache;

namespace {

// Each call makes a new variables object, so two contexts built from the same entries are
// different objects and can match in the cache only by their content.
Ref<IVariables> Vars(std::initializer_list<std::pair<std::string, Variant>> entries) {
  Ref<IVariables> variables = CoVariables::Create();
  for (const auto& [name, value] : entries) variables->SetValue(name, value);
  return variables;
}

// Gives each test a stored layer without versions and a manager of its own. Tests that need other
// layers derive their aliases from alias_, so those stay unique as well.
class SyncLayerCacheTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    OfferDatabaseGenerators();
    // A fatal assertion inside the base SetUp or the generators call only leaves that function,
    // not this one. Without the check the code below would go on with a Builder that may never
    // have been set.
    if (HasFatalFailure()) return;
    // The counter lives as long as the process, so no two tests share an alias: the first to run
    // gets "Тест.Синхронизация.Слой.1", the next one ends in 2.
    static int counter = 0;
    alias_ = "Тест.Синхронизация.Слой." + std::to_string(++counter);
    const int layer = Builder->AddLayer(alias_, "Слой синхронизации");
    Builder->AddField(layer, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(layer, FieldSpec("LayerRef", "LayerRef", 1, 0));
    TFieldSpec code = FieldSpec("Код", "STRFIELD00", 3, 1);
    // The metadata makes the field required on purpose:
    // ACachedLayerOpensWithTheImportFieldsAndOptions then checks that the cached layer has this
    // turned off.
    code.Required = 1;
    Builder->AddField(layer, code);
    Builder->AddField(layer, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
    // A new manager for every test means every test starts with an empty cache, which the exact
    // values expected of CachedLayerCount rely on.
    manager_ = MakeRef<TSynchronizationManager>();
  }
  // Opens the fixture's layer through the manager's cache. The parameters may be null, which
  // stands for a context without variables; the layer comes back through the out parameter and is
  // null if the manager sets none.
  Ref<ILayer> Open(const Ref<IVariables>& params) {
    Ref<ILayer> layer;
    manager_->OpenLayer(alias_, params, layer);
    return layer;
  }

  std::string alias_;
  Ref<TSynchronizationManager> manager_;
};

// The cache key is the context after it has been normalised, not the variables as passed. Every
// row is opened against the same manager, so a row that should match finds the layer of the first
// call, and a row that should not adds exactly one entry.
TEST_F(SyncLayerCacheTest, EqualContextsGiveOneLayerAndDifferentOnesGiveTwo) {
  Ref<ILayer> first = Open(Vars({{"$BudgetRef", Variant(1)}}));
  ASSERT_TRUE(first);
  struct TCase {
    const char* What;
    Ref<IVariables> Params;
    bool Same;
  };
  // Same tells whether the row must return the very object held in first. The seven rows with true
  // differ from the first context only in things that normalising removes or evens out: value
  // type, letter case, the unapproved switch, the alias and an assembly without meaning here. The
  // three with false change what is left after it.
  const std::vector<TCase> cases = {
      {"the same variables", Vars({{"$BudgetRef", Variant(1)}}), true},
      {"the value as text", Vars({{"$BudgetRef", Variant("1")}}), true},
      {"the name in other letter case", Vars({{"$budgetref", Variant(1)}}), true},
      {"the unapproved switch is removed",
       Vars({{"$BudgetRef", Variant(1)}, {kUnapprovedVariable, Variant(1)}}), true},
      {"the unapproved switch in other letter case",
       Vars({{"$BudgetRef", Variant(1)}, {Text::LowerCase(kUnapprovedVariable), Variant(1)}}),
       true},
      {"an alias variable naming another layer is replaced",
       Vars({{kAliasVariable, Variant("Другой.Слой")}, {"$BudgetRef", Variant(1)}}), true},
      {"an assembly on a layer without versions is removed",
       Vars({{"$BudgetRef", Variant(1)}, {kAssemblyVariable, Variant(5)}}), true},
      {"another budget", Vars({{"$BudgetRef", Variant(2)}}), false},
      {"one variable more", Vars({{"$BudgetRef", Variant(1)}, {"Год", Variant(2027)}}), false},
      {"no variables", nullptr, false},
  };
  for (const TCase& c : cases) {
    Ref<ILayer> layer = Open(c.Params);
    ASSERT_TRUE(layer) << c.What;
    EXPECT_EQ(layer.get() == first.get(), c.Same) << c.What;
    // The matching rows also show that nothing of the removed variables stays in the layer's own
    // context. As this layer has no versions, the assembly must not leave a data version behind
    // either.
    if (c.Same) {
      EXPECT_FALSE(layer->GetContextParams()->Exists(kAssemblyVariable)) << c.What;
      EXPECT_FALSE(layer->GetContextParams()->Exists(kDataVersionVariable)) << c.What;
    }
  }
  // One layer per distinct context: the first, another budget, one variable more, none.
  EXPECT_EQ(manager_->CachedLayerCount(), 4u);
  manager_->ClearLayerCache();
  EXPECT_EQ(manager_->CachedLayerCount(), 0u);
  // The local reference first still holds the old layer here, so the new one cannot be created at
  // the same address and the comparison really proves that a new object was made.
  EXPECT_NE(Open(Vars({{"$BudgetRef", Variant(1)}})).get(), first.get());
}

// An assembly is resolved before the cache is searched, so the assembly and the data version it
// stands for lead to the same entry. Two opens by different variables therefore have to return one
// layer.
TEST_F(SyncLayerCacheTest, AnAssemblyOfAVersionedLayerBecomesItsDataVersion) {
  const Uversionlayers::TVersionLayers& ids =
      Uversionlayers::DeclareVersionLayers(*Builder, *Database);
  const std::string versioned = alias_ + ".Версии";
  const int layer = Builder->AddLayer(versioned, "Слой с версиями", "LayerData", 1000000, true);
  for (const char* name : {"ID", "LayerRef", "LayerVersion"})
    Builder->AddField(layer, FieldSpec(name, name, 1, 0));
  Builder->AddField(layer, FieldSpec("Код", "STRFIELD00", 3, 1));
  Uversionlayers::TVersionRows rows(*Builder, ids);
  static int type = 47;
  // The number is raised before its first use, so the first run works with type 48 and assembly 48
  // * 1000 + 1 = 48001. A repeated run in the same process takes the next type and does not
  // collide with these rows.
  ++type;
  rows.Type(type, "Сборка обмена " + std::to_string(type));
  rows.Assembly(type, 1);
  rows.Version(versioned, 2, true);
  rows.Version(versioned, 3, false);
  // The entry ties the assembly to version 3. The layer has version 2 as well, so a 3 in the
  // opened context shows that the entry was followed and not merely the one version present taken.
  rows.Entry(type * 1000 + 1, versioned, 3);
  // The rows above went straight into the database. The reload has to follow the last of them, or
  // the loaded version layers would not contain the entry that the manager looks up.
  Uentitymanager::ReloadSystemLayers(Uversionlayers::VersionAliases());

  Ref<ILayer> byAssembly;
  manager_->OpenLayer(versioned, Vars({{kAssemblyVariable, Variant(type * 1000 + 1)}}), byAssembly);
  ASSERT_TRUE(byAssembly);
  EXPECT_FALSE(byAssembly->GetContextParams()->Exists(kAssemblyVariable));
  EXPECT_EQ(byAssembly->GetContextParams()->GetValue(kDataVersionVariable).AsInteger(), 3);
  Ref<ILayer> byVersion;
  manager_->OpenLayer(versioned, Vars({{kDataVersionVariable, Variant(3)}}), byVersion);
  // This context names version 3 directly and the earlier one named the assembly. After resolution
  // both hold only the data version 3 besides the alias, so the cached object is found.
  EXPECT_EQ(byVersion.get(), byAssembly.get());
  // A data version given with the assembly is kept as given.
  Ref<ILayer> given;
  manager_->OpenLayer(
      versioned,
      Vars({{kAssemblyVariable, Variant(type * 1000 + 1)}, {kDataVersionVariable, Variant(2)}}),
      given);
  // The same assembly is passed again, but the explicit 2 wins over the 3 it would resolve to. The
  // context is thus a different one and gets its own layer.
  EXPECT_NE(given.get(), byAssembly.get());
  EXPECT_EQ(given->GetContextParams()->GetValue(kDataVersionVariable).AsInteger(), 2);
}

// Objects are compared by identity and not by content: both parameter sets are empty and would
// count as equal if their contents were looked at. Both references live to the end of the test, so
// the two objects cannot share an address.
TEST_F(SyncLayerCacheTest, AnObjectInTheContextIsEqualOnlyToItself) {
  Ref<IInterface> one = Ref<IInterface>(Ref<IParamValues>(MakeRef<TParamValues>()));
  Ref<IInterface> other = Ref<IInterface>(Ref<IParamValues>(MakeRef<TParamValues>()));
  Ref<ILayer> first = Open(Vars({{"Объект", Variant(one)}}));
  EXPECT_EQ(Open(Vars({{"Объект", Variant(one)}})).get(), first.get());
  EXPECT_NE(Open(Vars({{"Объект", Variant(other)}})).get(), first.get());
}

TEST_F(SyncLayerCacheTest, ACachedLayerOpensWithTheImportFieldsAndOptions) {
  // The second pass covers the switch that turns the natural key control off; the expected options
  // differ between the passes, while the fields and handlers must be the same.
  for (const bool noNaturalKeyControl : {false, true}) {
    SCOPED_TRACE(noNaturalKeyControl);
    // Both passes open the same null context. Without clearing, the second would get the layer of
    // the first from the cache, still carrying the options it was opened with.
    manager_->ClearLayerCache();
    // The switch is set before the open because the expected options are those of a layer prepared
    // afterwards.
    manager_->SetNaturalKeyControlOff(noNaturalKeyControl);
    Ref<ILayer> layer = Open(nullptr);
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->GetLayerOptions(),
              noNaturalKeyControl ? kCachedLayerOptionsNoNaturalKey : kCachedLayerOptions);
    // The layer has to work with the manager's own entity manager and not with one of its own.
    EXPECT_EQ(layer->GetEntityManager().get(), manager_->EntityManager().get());
    TStaticSet& data = *layer->GetData();
    ASSERT_TRUE(data.Active());
    ASSERT_TRUE(data.FindField(kProcessedNumField));
    ASSERT_TRUE(data.FindField(kProcessedField));
    EXPECT_EQ(data.FindField(kProcessedNumField)->DataType(), ftInteger);
    // A flag of the layers is an integer field.
    EXPECT_EQ(data.FindField(kProcessedField)->DataType(), ftInteger);
    // The fixture declared this field as required. In a cached layer the demand is lifted, so a
    // record can be posted before the field has a value.
    EXPECT_FALSE(data.FieldByName("Код")->Required());
    // The import numbers a record in it, and a refresh keeps the fields.
    data.Append();
    data.FieldByName("Код")->SetAsString("A");
    data.FieldByName(kProcessedNumField)->SetValue(Variant(7));
    data.Post();
    EXPECT_EQ(data.FieldByName(kProcessedNumField)->AsInteger(), 7);
    // The layer's own context is passed back together with true, where the other tests pass false
    // for a first open. Only the data is read anew, and the two added fields have to survive that.
    dynamic_cast<TLayer*>(layer.get())->Open(Ref<IInterface>(layer->GetContextParams()), true);
    EXPECT_TRUE(data.FindField(kProcessedNumField));
    EXPECT_TRUE(data.FindField(kProcessedField));
    // Both detail events must already have a handler on a cached layer, since details are prepared
    // and stored through them: the first prepares a new detail, the second puts an opened one into
    // the cache.
    EXPECT_TRUE(layer->HasHandlers("СозданиеДетализации"));
    EXPECT_TRUE(layer->HasHandlers("ОткрытиеДанныхДетализации"));
  }
}

TEST_F(SyncLayerCacheTest, ALayerOpenedElsewhereIsFoundOnceRegistered) {
  // The layer comes from the fixture's Manager and not from manager_, so the cache knows nothing
  // of it until it is registered.
  Ref<ILayer> outside = Manager->CreateLayer(Variant(alias_));
  // The second variable is there to be ignored. If registration took over the whole context, the
  // lookup by budget alone further down would open a new layer instead of finding this one.
  dynamic_cast<TLayer*>(outside.get())
      ->Open(Ref<IInterface>(Vars({{"$BudgetRef", Variant(3)}, {"Прочее", Variant(1)}})), false);
  // Registering a null layer is allowed and adds no entry, which the count of 1 below confirms.
  manager_->RegisterLayerInCache(nullptr, nullptr);
  // Without parameters the layer's own budget is its context, nothing else.
  manager_->RegisterLayerInCache(outside, nullptr);
  EXPECT_EQ(Open(Vars({{"$BudgetRef", Variant(3)}})).get(), outside.get());
  // One entry means that the Open above found the registered layer and did not add another beside
  // it.
  EXPECT_EQ(manager_->CachedLayerCount(), 1u);
  // Given parameters, those are the context; an equal one replaces the entry.
  manager_->RegisterLayerInCache(outside, Vars({{"Год", Variant(2030)}}));
  EXPECT_EQ(Open(Vars({{"Год", Variant(2030)}})).get(), outside.get());
  // The count is of entries and not of distinct layers: the same object is now stored under the
  // budget 3 and under the year 2030.
  EXPECT_EQ(manager_->CachedLayerCount(), 2u);
}

// The manager holds its cache, the cache holds the layers, and the layers hold the manager's
// controllers. If a controller held the manager strongly in turn, this ring would never be
// released, so the test watches both ends through weak references.
TEST_F(SyncLayerCacheTest, AManagerReleasedByItsLastUserFreesItsLayers) {
  Ref<ILayer> layer = Open(Vars({{"$BudgetRef", Variant(1)}}));
  WeakRef<ILayer> watched(layer);
  WeakRef<TSynchronizationManager> manager(manager_);
  // Taking the listener out of the delegate keeps the controller alive after its layer and manager
  // are gone, which is needed for the last step of the test.
  Ref<IController> detailOpen = layer->Get_Delegate("ОткрытиеДанныхДетализации")->Get_Listener(0);
  layer = nullptr;
  ASSERT_FALSE(watched.Expired());  // the cache holds it
  // This was the last strong reference to the manager. detailOpen is still held at this point, so
  // the expiry below also shows that a living controller does not own the manager.
  manager_ = nullptr;
  EXPECT_TRUE(manager.Expired());  // its handlers on the layer did not keep it
  EXPECT_TRUE(watched.Expired());
  // A handler that outlived its manager does nothing.
  Ref<ILayer> detail = Manager->CreateLayer(Variant(alias_));
  // Both required parameters are given, so the call cannot end early over a missing one. That no
  // handler appears on the detail is then due to the manager being gone.
  detailOpen->Perform(TParamValues::Create(
      {{"Детализация", Variant(Ref<IInterface>(detail))},
       {"ИсходныйКонтекст", Variant(Ref<IInterface>(CoVariables::Create()))}}));
  EXPECT_FALSE(detail->HasHandlers("ОткрытиеДанныхДетализации"));
}

// Calls the controller directly instead of through a layer's event, to see what it does to the
// passed context, to the detail and to the cache.
TEST_F(SyncLayerCacheTest, TheDetailControllerStoresADetailUnderItsContext) {
  Ref<ILayer> detail = Manager->CreateLayer(Variant(alias_));
  dynamic_cast<TLayer*>(detail.get())->Open(Ref<IInterface>(CoVariables::Create()), false);
  Ref<TOnAfterOpenDetailController> controller = MakeRef<TOnAfterOpenDetailController>(manager_);
  // The fixture's layer has no versions, so the assembly has to drop out of the key while the
  // owner variable stays in it.
  Ref<IVariables> context =
      Vars({{"$Layer.Владелец", Variant(12)}, {kAssemblyVariable, Variant(4)}});
  controller->Perform(
      TParamValues::Create({{"Детализация", Variant(Ref<IInterface>(detail))},
                            {"ИсходныйКонтекст", Variant(Ref<IInterface>(context))}}));
  // The caller's context names the detail now; the assembly is resolved in the copy only.
  EXPECT_EQ(VarToStr(context->GetValue(kAliasVariable)), alias_);
  EXPECT_TRUE(context->Exists(kAssemblyVariable));
  EXPECT_TRUE(detail->HasHandlers("ОткрытиеДанныхДетализации"));
  // The lookup names only the owner. It finds the detail because the alias is filled in by the
  // manager for every open and the assembly was dropped, so neither makes a difference to the key.
  EXPECT_EQ(Open(Vars({{"$Layer.Владелец", Variant(12)}})).get(), detail.get());

  struct TCase {
    Ref<IParamValues> Params;
    std::string Missing;
  };
  // Each row leaves out one of the two required parameters and expects the error text to name
  // exactly that one.
  const std::vector<TCase> cases = {
      {TParamValues::Create({{"ИсходныйКонтекст", Variant(Ref<IInterface>(context))}}),
       "Детализация"},
      {TParamValues::Create({{"Детализация", Variant(Ref<IInterface>(detail))}}),
       "ИсходныйКонтекст"},
  };
  for (const TCase& c : cases) {
    try {
      controller->Perform(c.Params);
      ADD_FAILURE() << c.Missing;
    } catch (const EParamNotFoundException& e) {
      EXPECT_EQ(std::string(e.what()),
                "Создание детализации: не задан обязательный параметр \"" + c.Missing + "\"");
    }
  }
  // The manager is checked when the controller is constructed, so a missing one shows up there and
  // not at the first event. The exception also carries the name of the method that refused it.
  try {
    MakeRef<TOnAfterOpenDetailController>(nullptr);
    ADD_FAILURE() << "made without a manager";
  } catch (const EBaseException& e) {
    EXPECT_EQ(std::string(e.what()), "Объект не должен быть nil.");
    EXPECT_EQ(e.Method(), "Конструктор");
  }
}

// A calculated layer is made anew for each open so that it reflects the present state of its
// sources, while those sources are taken from the cache. The test changes a source between two
// opens and compares the sums.
TEST_F(SyncLayerCacheTest, ACalculatedLayerIsMadeEachTimeFromTheCachedSource) {
  const std::string stored = alias_ + ".Источник", calculated = alias_ + ".Расчёт";
  const int source = Builder->AddLayer(stored, "Источник");
  for (const char* name : {"ID", "LayerRef", "DocStateRef", "AcceptDate"})
    Builder->AddField(source, FieldSpec(name, name, 1, 0));
  Builder->AddField(source, FieldSpec("Код", "INTFIELD00", 1, 1));
  Builder->AddField(source, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
  // The stored rows are code 1 with 10.0 and code 2 with 20.0. No row is added to the calculated
  // layer, so its records come from this source.
  for (int code : {1, 2})
    Builder->AddRow(source, {{"INTFIELD00", code}, {"FLOATFIELD00", 10.0 * code}});
  const int calc = Builder->AddLayer(calculated, "Расчёт", "CalcData");
  for (const char* name : {"ID", "LayerRef"}) Builder->AddField(calc, FieldSpec(name, name, 1, 0));
  Builder->AddField(calc, FieldSpec("Код", "INTFIELD00", 1, 1));
  TFieldSpec sum = FieldSpec("Сумма", "FLOATFIELD00", 2, 3);
  // The formula takes "Сумма" from the stored layer by the matching "Код", so the calculated layer
  // should show 10.0 for code 1 and 20.0 for code 2.
  sum.Formula = "ВзятьИз(\"" + stored + "\",\"Сумма\",\"Код\",да)";
  Builder->AddField(calc, sum);

  // Collects the sums by code, so the order of the records does not matter to the comparison. It
  // leaves the layer's cursor at the end of the data.
  auto sums = [](const Ref<ILayer>& layer) {
    std::map<int, double> values;
    TStaticSet& data = *layer->GetData();
    for (data.First(); !data.Eof(); data.Next())
      values[data.FieldByName("Код")->AsInteger()] = data.FieldByName("Сумма")->AsFloat();
    return values;
  };
  Ref<ILayer> first;
  manager_->OpenLayer(calculated, nullptr, first);
  ASSERT_TRUE(first);
  EXPECT_EQ(sums(first), (std::map<int, double>{{1, 10.0}, {2, 20.0}}));
  // Not cached itself; its source is.
  const std::vector<Ref<ILayer>> cached = manager_->CachedLayers();
  ASSERT_EQ(cached.size(), 1u);
  EXPECT_EQ(LayerAliasOf(cached[0]), stored);

  // An import's unsaved change in the cached source is what the next calculation reads.
  TStaticSet& data = *cached[0]->GetData();
  // Edit works on the current record, so the record with code 2 has to be found first; if it is
  // missing, the test stops before it changes another one.
  ASSERT_TRUE(data.Locate("Код", Variant(2)));
  data.Edit();
  data.FieldByName("Сумма")->SetAsFloat(99.0);
  // The change is posted to the dataset in memory and not written to the database, where code 2
  // still has 20.0. The 99.0 expected below can therefore come only from the cached layer.
  data.Post();
  Ref<ILayer> second;
  manager_->OpenLayer(calculated, nullptr, second);
  EXPECT_NE(second.get(), first.get());
  EXPECT_EQ(sums(second), (std::map<int, double>{{1, 10.0}, {2, 99.0}}));
  EXPECT_EQ(manager_->CachedLayerCount(), 1u);
}

// The calculation handler has to pass itself on from one calculated source to the next, or the
// inner calculation would read the stored layer past the cache. The stored source is the only
// layer expected in the cache, however long the chain.
TEST_F(SyncLayerCacheTest, ACalculatedLayerOverACalculatedOneReadsTheCachedSource) {
  // Stored source ← calculated "Расчёт" ← calculated "Итог": the outer calculation's source is
  // made anew, and its own source comes from the cache.
  const std::string stored = alias_ + ".Источник", inner = alias_ + ".Расчёт",
                    outer = alias_ + ".Итог";
  const int source = Builder->AddLayer(stored, "Источник");
  for (const char* name : {"ID", "LayerRef", "DocStateRef", "AcceptDate"})
    Builder->AddField(source, FieldSpec(name, name, 1, 0));
  Builder->AddField(source, FieldSpec("Код", "INTFIELD00", 1, 1));
  Builder->AddField(source, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
  for (int code : {1, 2})
    Builder->AddRow(source, {{"INTFIELD00", code}, {"FLOATFIELD00", 10.0 * code}});
  // The first pass builds the inner layer over the stored one, the second the outer layer over the
  // inner. Only the alias and the source named in the formula differ.
  for (const auto& [alias, from] : {std::pair{inner, stored}, {outer, inner}}) {
    const int calc = Builder->AddLayer(alias, "Расчёт", "CalcData");
    for (const char* name : {"ID", "LayerRef"})
      Builder->AddField(calc, FieldSpec(name, name, 1, 0));
    Builder->AddField(calc, FieldSpec("Код", "INTFIELD00", 1, 1));
    TFieldSpec sum = FieldSpec("Сумма", "FLOATFIELD00", 2, 3);
    sum.Formula = "ВзятьИз(\"" + from + "\",\"Сумма\",\"Код\",да)";
    Builder->AddField(calc, sum);
  }
  auto sums = [](const Ref<ILayer>& layer) {
    std::map<int, double> values;
    TStaticSet& data = *layer->GetData();
    for (data.First(); !data.Eof(); data.Next())
      values[data.FieldByName("Код")->AsInteger()] = data.FieldByName("Сумма")->AsFloat();
    return values;
  };
  Ref<ILayer> first;
  manager_->OpenLayer(outer, nullptr, first);
  ASSERT_TRUE(first);
  EXPECT_EQ(sums(first), (std::map<int, double>{{1, 10.0}, {2, 20.0}}));
  const std::vector<Ref<ILayer>> cached = manager_->CachedLayers();
  // Opening the outer layer also made the inner one, yet just the stored source is kept; a cached
  // inner layer would go on showing old sums.
  ASSERT_EQ(cached.size(), 1u);
  EXPECT_EQ(LayerAliasOf(cached[0]), stored);

  TStaticSet& data = *cached[0]->GetData();
  ASSERT_TRUE(data.Locate("Код", Variant(1)));
  data.Edit();
  data.FieldByName("Сумма")->SetAsFloat(7.0);
  data.Post();
  Ref<ILayer> second;
  manager_->OpenLayer(outer, nullptr, second);
  EXPECT_NE(second.get(), first.get());
  // The 7.0 posted for code 1 passes through both calculations, while code 2 keeps its 20.0 from
  // the database.
  EXPECT_EQ(sums(second), (std::map<int, double>{{1, 7.0}, {2, 20.0}}));
  EXPECT_EQ(manager_->CachedLayerCount(), 1u);
}

// Follows a detail from its creation under a header record to its entry in the cache, using the
// handlers that the manager put on the header when opening it.
TEST_F(SyncLayerCacheTest, ADetailOpenedUnderACachedRecordIsFoundInTheCache) {
  const std::string header = alias_ + ".Заголовок", lines = alias_ + ".Строки";
  const int linesId = Builder->AddLayer(lines, "Строки");
  for (const char* name : {"ID", "LayerRef"})
    Builder->AddField(linesId, FieldSpec(name, name, 1, 0));
  Builder->AddField(linesId, FieldSpec("ЗагID", "INTFIELD00", 1, 1));
  Builder->AddField(linesId, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
  const int headerId = Builder->AddLayer(header, "Заголовок");
  for (const char* name : {"ID", "LayerRef"})
    Builder->AddField(headerId, FieldSpec(name, name, 1, 0));
  Builder->AddField(headerId, FieldSpec("Код", "STRFIELD00", 3, 1));
  TFieldSpec detailField = FieldSpec("Строки", "", 14, -1);
  detailField.ClsName = lines;
  // The field names the detail's layer by its alias, and the link ties "ЗагID" of the lines to
  // "ID" of the header record.
  detailField.LinkedName = "ЗагID=ID";
  detailField.AggregationType = 2;
  Builder->AddField(headerId, detailField);
  const int record = Builder->AddRow(headerId, {{"STRFIELD00", "A"}});

  Ref<ILayer> owner;
  manager_->OpenLayer(header, Vars({{"$BudgetRef", Variant(1)}}), owner);
  ASSERT_TRUE(owner);
  // The detail is opened for the current header record, so the cursor has to stand on that record
  // before GetDetail is called.
  ASSERT_TRUE(owner->GetData()->Locate("ID", Variant(record)));
  // The context the detail opens with, as the import's detail step sees it.
  Ref<IVariables> opened;
  // This listener is connected next to the manager's own on the same event. It copies the
  // variables into an object of its own, so the later lookup works with the context as it was when
  // the event fired.
  owner->ConnectController(
      "ОткрытиеДанныхДетализации",
      Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>& params) {
        opened = CoVariables::Create();
        opened->AddAll(params->Get_AsItf<IVariables>("ИсходныйКонтекст"));
      })));
  Ref<ILayer> detail = owner->GetDetail("Строки", TDetailAccess::OwnObject);
  ASSERT_TRUE(detail);
  // Prepared as the import needs it, and listening for its own details.
  EXPECT_TRUE(detail->GetData()->FindField(kProcessedNumField));
  EXPECT_TRUE(detail->GetData()->FindField(kProcessedField));
  EXPECT_TRUE(detail->HasHandlers("СозданиеДетализации"));
  EXPECT_TRUE(detail->HasHandlers("ОткрытиеДанныхДетализации"));
  // The two entries are the header and the detail, which was stored by the event and not by a call
  // of OpenLayer.
  EXPECT_EQ(manager_->CachedLayerCount(), 2u);
  Ref<ILayer> found;
  ASSERT_TRUE(opened);
  // The recorded context has to lead back to the same detail. The count stays at 2 below, so the
  // lookup found the entry and added none.
  manager_->OpenLayer(lines, opened, found);
  EXPECT_EQ(found.get(), detail.get());
  EXPECT_EQ(manager_->CachedLayerCount(), 2u);
}

// The controller answers a calculation's request for a source: for a stored one it supplies the
// cached layer, for a calculated one it only attaches itself. Both ways are tried by calling it
// directly.
TEST_F(SyncLayerCacheTest, TheCalculationSourceControllerAnswersFromTheCache) {
  const std::string calculated = alias_ + ".Расчёт";
  const int calc = Builder->AddLayer(calculated, "Расчёт", "CalcData");
  for (const char* name : {"ID", "LayerRef"}) Builder->AddField(calc, FieldSpec(name, name, 1, 0));
  Builder->AddField(calc, FieldSpec("Код", "INTFIELD00", 1, 1));
  Ref<TCachedLayersCalcSourceController> controller =
      MakeRef<TCachedLayersCalcSourceController>(manager_);

  // A stored source: the cached layer of its alias in the calculation's context, without the
  // state variable.
  Ref<IParamValues> ask = TParamValues::Create(
      {{"ТекущийИсточник", Variant(Ref<IInterface>(Manager->CreateLayer(Variant(alias_))))},
       {"Контекст", Variant(Ref<IInterface>(Vars({{"$BudgetRef", Variant(4)},
                                                  {"$Layer.Сотояние", Variant(2)},
                                                  {kAliasVariable, Variant(calculated)}})))}});
  // The answer is written into the same parameter set that carried the question. The offered
  // source was only created and never opened; the controller returns a layer of its alias from the
  // cache in its place.
  controller->Perform(ask);
  Ref<ILayer> answered = ask->Get_AsItf<ILayer>("Источник");
  ASSERT_TRUE(answered);
  // The lookup uses the budget alone, and finds the answered layer because the state variable was
  // left out and the calculation's alias was replaced by that of the source.
  EXPECT_EQ(Open(Vars({{"$BudgetRef", Variant(4)}})).get(), answered.get());
  EXPECT_EQ(manager_->CachedLayerCount(), 1u);

  // A calculated source: the controller follows it to its own sources and answers nothing.
  Ref<ILayer> inner = Manager->CreateLayer(Variant(calculated));
  ask = TParamValues::Create({{"ТекущийИсточник", Variant(Ref<IInterface>(inner))},
                              {"Контекст", Variant(Ref<IInterface>(CoVariables::Create()))}});
  controller->Perform(ask);
  EXPECT_FALSE(ask->Exists("Источник"));
  ASSERT_TRUE(inner->HasHandlers("ПолучениеИсточникаДляВычисления"));
  // The listener on the inner layer is this very controller and not a copy. When the inner layer
  // asks for its own sources, the request comes back to it, and so on down the chain.
  EXPECT_EQ(inner->Get_Delegate("ПолучениеИсточникаДляВычисления")->Get_Listener(0).get(),
            static_cast<IController*>(controller.get()));

  try {
    controller->Perform(TParamValues::Create({{"Контекст", Variant::Null()}}));
    ADD_FAILURE() << "performed without a source";
  } catch (const EParamNotFoundException& e) {
    EXPECT_EQ(std::string(e.what()),
              "TCachedLayersCalcSourceController: не задан обязательный параметр "
              "\"ТекущийИсточник\"");
  }
}

// The detail here is created but not opened: the import fields and handlers have to be in place
// before its data is read. The controller needs no manager for this.
TEST_F(SyncLayerCacheTest, TheDetailCreationControllerPreparesANewDetail) {
  Ref<ILayer> detail = Manager->CreateLayer(Variant(alias_));
  MakeRef<TOnCreateDetailController>()->Perform(
      TParamValues::Create({{"Детализация", Variant(Ref<IInterface>(detail))}}));
  EXPECT_TRUE(detail->GetData()->FindField(kProcessedNumField));
  EXPECT_TRUE(detail->GetData()->FindField(kProcessedField));
  EXPECT_TRUE(detail->HasHandlers("СозданиеДетализации"));
  EXPECT_THROW(MakeRef<TOnCreateDetailController>()->Perform(MakeRef<TParamValues>()),
               EParamNotFoundException);
}

}  // namespace
