// Accounting registers over the test database, made through the real start-up: the register
// aliases the layer factory serves, the parameters an open passes to the storage layer, the
// delta rows a save appends (checked against sums computed in SQL), the all-or-nothing rule of a
// save under failing statements and commits, two connections numbering new combinations, and
// the collapse and index repair of the stored rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <thread>

#include "layer-model/LayerDescription.h"
#include "layer-model/LayerRegisterDef.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LayersFactory.h"
#include "layer-runtime/registers/LayerRegister.h"
#include "layer-runtime/save/LayerSaveEnds.h"
#include "layer-runtime/testing/ShrinkSteps.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/core/testing/ErrorMessage.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/host/ModalHost.h"
#include "platform/host/Variables.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/StatementBarrier.h"
#include "platform/sql/testing/TestDatabase.h"

using namespace Ulayerdefs;

namespace {

//! Each row of a query's result as its column texts joined by "|" (a null as `nullText`).
std::vector<std::string> RowTexts(TStaticSet& rows, const std::string& nullText = "") {
  std::vector<std::string> texts;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    std::string text;
    for (int i = 0; i < rows.FieldCount(); ++i) {
      const Variant v = rows.Fields(i)->Value();
      text += (i ? "|" : "") + (v.IsClear() ? nullText : v.AsString());
    }
    texts.push_back(text);
  }
  return texts;
}

Variant S(const std::string& text) {
  return Variant(text);
}

//! The system layers that describe registers, declared once for the program.
struct TRegisterLayers {
  int Registers = 0;
  int Dimensions = 0;
  int States = 0;
};

TRegisterLayers& DeclareRegisterLayers(TMetadataBuilder& b) {
  static TRegisterLayers ids;
  static bool declared = false;
  if (declared) return ids;
  declared = true;
  auto layer = [&](const char* alias, const std::vector<TFieldSpec>& fields) {
    const int id = b.AddSystemLayer(alias, alias);
    b.AddField(id, FieldSpec("ID", "ID", 1, 0));
    b.AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
    for (const TFieldSpec& f : fields) b.AddField(id, f);
    return id;
  };
  ids.Registers = layer(
      kRegistersAlias,
      {FieldSpec("ИД", "INTFIELD00", 1, 2), FieldSpec("Алиас", "STRFIELD00", 3, 2),
       FieldSpec("СлойХранения", "STRFIELD01", 3, 2), FieldSpec("ПоляСумм", "STRFIELD02", 3, 2)});
  ids.Dimensions =
      layer(kDimensionsAlias,
            {FieldSpec("ИД", "INTFIELD05", 1, 2), FieldSpec("Регистр", "INTFIELD00", 1, 2),
             FieldSpec("Имя", "STRFIELD00", 3, 2), FieldSpec("ПолеИндекса", "STRFIELD01", 3, 2),
             FieldSpec("ПоУмолчанию", "INTFIELD01", 1, 2), FieldSpec("Поля", "STRFIELD02", 3, 2)});
  ids.States =
      layer(kStatesAlias,
            {FieldSpec("ИД", "INTFIELD05", 1, 2), FieldSpec("Регистр", "INTFIELD00", 1, 2),
             FieldSpec("Код", "INTFIELD01", 1, 2), FieldSpec("Название", "STRFIELD00", 3, 2)});
  layer(kHandlerConnectionsAlias,
        {FieldSpec("ИД", "INTFIELD05", 1, 2), FieldSpec("ПутьКОбъекту", "STRFIELD00", 3, 2),
         FieldSpec("ИДЗаголовка", "INTFIELD00", 1, 2),
         FieldSpec("ИмяТочкиПодключения", "STRFIELD01", 3, 2),
         FieldSpec("ИДКонтроллера", "INTFIELD01", 1, 2), FieldSpec("Тип", "INTFIELD02", 1, 2)});
  return ids;
}

//! One stored delta row: КБК, Вид, index, Сумма, Сумма2, state, budget, date.
struct TStored {
  std::string Kbk;
  int Kind;
  Variant Index;
  double Sum;
  double Sum2;
  int State;
  int Budget;
  int Date;
};

class LayerRegisterTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    Ids = &DeclareRegisterLayers(*Builder);
    Project = dynamic_cast<TTestProject*>(Manager->GetProject().get());
    ASSERT_NE(Project, nullptr);
    Project->Offer(IGEN::IID, Ref<IInterface>(Ref<IGEN>(MakeRef<TDatabaseGenerators>(Database))));
  }

  //! A storage layer and a register over it: dimensions "КБК" (index "ИндексКБК", default) and
  //! "Вид" (default, no index), sums "Сумма,Сумма2", states 1 "Черновик" and 2 "Утверждён".
  //! `registerAlias` empty: a fresh one.
  void MakeRegister(const std::string& registerAlias = {}, bool sameAlias = false,
                    const std::string& sums = "Сумма,Сумма2") {
    static int counter = 0;
    ++counter;
    StorageAlias = "Тест.Регистр.Хранение." + std::to_string(counter);
    Alias = !registerAlias.empty() ? registerAlias
            : sameAlias            ? StorageAlias
                                   : "Тест.Регистр." + std::to_string(counter);
    StorageId = Builder->AddLayer(StorageAlias, "Хранение");
    Builder->AddField(StorageId, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(StorageId, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(StorageId, FieldSpec("КБК", "STRFIELD00", 3, 1));
    Builder->AddField(StorageId, FieldSpec("Вид", "INTFIELD00", 1, 1));
    Builder->AddField(StorageId, FieldSpec("ИндексКБК", "INTFIELD01", 1, 2));
    Builder->AddField(StorageId, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
    Builder->AddField(StorageId, FieldSpec("Сумма2", "FLOATFIELD01", 2, 2));
    Builder->AddField(StorageId, FieldSpec("DocStateRef", "DocStateRef", 1, 2));
    Builder->AddField(StorageId, FieldSpec("BudgetRef", "BudgetRef", 1, 2));
    Builder->AddField(StorageId, FieldSpec("REG_DATE", "REG_DATE", 1, 2));
    RegisterId = Builder->NewID();
    Builder->AddRow(Ids->Registers, {{"INTFIELD00", Variant(RegisterId)},
                                     {"STRFIELD00", S(Alias)},
                                     {"STRFIELD01", S(StorageAlias)},
                                     {"STRFIELD02", S(sums)}});
    Builder->AddRow(Ids->Dimensions, {{"INTFIELD05", Variant(Builder->NewID())},
                                      {"INTFIELD00", Variant(RegisterId)},
                                      {"STRFIELD00", S("КБК")},
                                      {"STRFIELD01", S("ИндексКБК")},
                                      {"INTFIELD01", Variant(1)},
                                      {"STRFIELD02", S("КБК")}});
    Builder->AddRow(Ids->Dimensions, {{"INTFIELD05", Variant(Builder->NewID())},
                                      {"INTFIELD00", Variant(RegisterId)},
                                      {"STRFIELD00", S("Вид")},
                                      {"STRFIELD01", Variant::Null()},
                                      {"INTFIELD01", Variant(1)},
                                      {"STRFIELD02", S("Вид")}});
    Builder->AddRow(Ids->States, {{"INTFIELD05", Variant(Builder->NewID())},
                                  {"INTFIELD00", Variant(RegisterId)},
                                  {"INTFIELD01", Variant(1)},
                                  {"STRFIELD00", S("Черновик")}});
    Builder->AddRow(Ids->States, {{"INTFIELD05", Variant(Builder->NewID())},
                                  {"INTFIELD00", Variant(RegisterId)},
                                  {"INTFIELD01", Variant(2)},
                                  {"STRFIELD00", S("Утверждён")}});
    Reload();
  }
  void Reload() {
    Uentitymanager::ReloadSystemLayers({kRegistersAlias, kDimensionsAlias, kStatesAlias});
    ASSERT_NE(Manager->GetLayerIDByAlias(StorageAlias, true), -1);
  }
  void Store(const TStored& row) {
    Builder->AddRow(StorageId, {{"STRFIELD00", S(row.Kbk)},
                                {"INTFIELD00", Variant(row.Kind)},
                                {"INTFIELD01", row.Index},
                                {"FLOATFIELD00", Variant(row.Sum)},
                                {"FLOATFIELD01", Variant(row.Sum2)},
                                {"DocStateRef", Variant(row.State)},
                                {"BudgetRef", Variant(row.Budget)},
                                {"REG_DATE", Variant(row.Date)}});
  }
  //! The register of the alias through the layer factory.
  Ref<TLayer_Register> Register(const std::string& alias = {}) {
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias.empty() ? Alias : alias));
    auto* reg = dynamic_cast<TLayer_Register*>(layer.get());
    EXPECT_NE(reg, nullptr);
    return Ref<TLayer_Register>(reg);
  }
  static Ref<IVariables> Vars(const std::vector<std::pair<std::string, Variant>>& values) {
    Ref<IVariables> vars = CoVariables::Create();
    for (const auto& [name, value] : values) vars->SetValue(name, value);
    return vars;
  }
  //! Rows of a query, one text per row, fields joined by "|".
  std::vector<std::string> Query(const std::string& sql) {
    TSqlParams p;
    p.SetParam("pLayer", StorageId);
    return RowTexts(*Database->OpenQuery(sql, p), "null");
  }
  //! The stored totals by КБК, Вид, state and budget, summed in SQL.
  std::vector<std::string> StoredTotals() {
    return Query(
        "select STRFIELD00, INTFIELD00, DocStateRef, BudgetRef, sum(FLOATFIELD00) S0, "
        "sum(FLOATFIELD01) S1 from LayerData where LayerRef = @pLayer "
        "group by STRFIELD00, INTFIELD00, DocStateRef, BudgetRef "
        "having sum(FLOATFIELD00) <> 0 or sum(FLOATFIELD01) <> 0 "
        "order by 1, 2, 3, 4");
  }
  //! Every stored row: КБК, Вид, index, sums, state, budget, date.
  std::vector<std::string> StoredRows() {
    return Query(
        "select STRFIELD00, INTFIELD00, INTFIELD01, FLOATFIELD00, FLOATFIELD01, DocStateRef, "
        "BudgetRef, REG_DATE from LayerData where LayerRef = @pLayer order by ID");
  }
  int StoredCount() { return static_cast<int>(StoredRows().size()); }
  //! The register's rows: the named fields joined by "|", sorted.
  static std::vector<std::string> Rows(TLayer_Register& reg,
                                       const std::vector<std::string>& fields) {
    TStaticSet& data = *reg.GetData();
    std::vector<std::string> rows;
    for (data.First(); !data.Eof(); data.Next()) {
      std::string text;
      for (size_t i = 0; i < fields.size(); ++i) {
        const Variant v = data.FieldByName(fields[i])->Value();
        text += (i ? "|" : "") + (v.IsClear() ? std::string("null") : v.AsString());
      }
      rows.push_back(text);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  //! Moves to the register row of a КБК and Вид.
  static void Locate(TLayer_Register& reg, const std::string& kbk, int kind) {
    ASSERT_TRUE(reg.GetData()->Locate("КБК;Вид", Variant::ArrayOf({S(kbk), Variant(kind)})))
        << kbk << " " << kind;
  }
  static void AddToSum(TLayer_Register& reg, const std::string& kbk, int kind, double amount) {
    Locate(reg, kbk, kind);
    TStaticSet& data = *reg.GetData();
    data.Edit();
    data.FieldByName("Сумма")->SetAsFloat(data.FieldByName("Сумма")->AsFloat() + amount);
    data.Post();
  }

  TRegisterLayers* Ids = nullptr;
  TTestProject* Project = nullptr;
  std::string Alias, StorageAlias;
  int StorageId = 0;
  int RegisterId = 0;
};

// ---- The factory
// ----------------------------------------------------------------------------------

TEST_F(LayerRegisterTest, TheFactoryServesARegisterAliasAsARegister) {
  MakeRegister();
  Ref<IObjectFactory> factory = Uglobalvars::ObjectFactory()->FindChild(kLayersFactoryName);
  ASSERT_TRUE(factory);
  EXPECT_TRUE(factory->ClassSupported(Alias));
  bool listed = false;
  Ref<ISet> names = Supports<IExtendedObjectFactory>(factory)->GetSupportedClassNames();
  for (Ref<IIterator> it = names->Iterator(); it->HasNext();)
    listed = listed || Ucorebase::UnpackValue(it->Next()).AsString() == Alias;
  EXPECT_TRUE(listed);

  Ref<TLayer_Register> reg = Register();
  ASSERT_TRUE(reg);
  EXPECT_TRUE(Supports<ILayerRegister>(Ref<IInterface>(static_cast<ILayer*>(reg.get()))));
  EXPECT_EQ(reg->GetInternalObjectName(), Alias);
  EXPECT_EQ(reg->GetDescription()->Alias(), Alias);
  EXPECT_EQ(reg->GetDescription()->ID(), RegisterId);
  EXPECT_EQ(reg->GetDefinition()->StorageLayer(), StorageAlias);
  // The customised description: dimension fields read-only, the hidden delta flag, ID no key.
  TStaticSet& data = *reg->GetData();
  ASSERT_NE(data.FindField("_Register_Delta"), nullptr);
  Ref<ILayerFieldsDescription> fields = reg->GetDescription()->GetFieldsDescription();
  std::map<std::string, std::pair<bool, int>> seen;
  for (fields->First(); !fields->Eof(); fields->Next())
    seen[fields->FieldName()] = {fields->ReadOnly(), fields->FieldRole()};
  EXPECT_TRUE(seen.at("КБК").first);
  EXPECT_TRUE(seen.at("Вид").first);
  EXPECT_FALSE(seen.at("Сумма").first);
  EXPECT_EQ(seen.at("ID").second, -1);
  EXPECT_EQ(seen.at("_Register_Delta").second, 3);
  // The storage layer keeps its own description.
  EXPECT_EQ(reg->StorageLayer()->GetDescription()->Alias(), StorageAlias);
  // Properties and events.
  EXPECT_EQ(reg->Get_PropValue(reg->MapPropName("КоличествоДетализаций")).AsInteger(), 0);
  EXPECT_EQ(reg->EnumConnectionPoints()->Size(), 35);
  EXPECT_THAT(
      [&] {
        reg->ConnectController(
            "НетТакого",
            Ref<IController>(MakeRef<TFunctionController>([](const Ref<IParamValues>&) {})));
      },
      testing::ThrowsMessage<std::exception>("Событие не поддерживается: НетТакого"));
}

TEST_F(LayerRegisterTest, ARegisterAliasedLikeItsStorageOrAmbiguousIsRefused) {
  MakeRegister({}, true);
  EXPECT_THAT([&] { Manager->CreateLayer(Variant(Alias)); },
              testing::ThrowsMessage<std::exception>(
                  "Регистр " + Alias + " имеет такой же алиас, как и его слой хранения данных!"));
  // Two register rows of one alias: the alias names no register, and no layer either.
  MakeRegister("Тест.Регистр.Двойной");
  MakeRegister("Тест.Регистр.Двойной");
  EXPECT_EQ(Ulayerregister::FindRegisterDefinition("Тест.Регистр.Двойной"), nullptr);
  EXPECT_THAT(
      [&] { Manager->CreateLayer(Variant(std::string("Тест.Регистр.Двойной"))); },
      testing::ThrowsMessage<std::exception>("Не удалось создать слой: Тест.Регистр.Двойной"));
}

TEST_F(LayerRegisterTest, ADirectSaveOfTheStorageLayerFails) {
  MakeRegister();
  Ref<TLayer_Register> reg = Register();
  auto* storage = dynamic_cast<TLayer*>(reg->StorageLayer().get());
  ASSERT_NE(storage, nullptr);
  storage->OpenEmpty();
  TStaticSet& rows = *storage->GetData();
  rows.Append();
  rows.FieldByName("КБК")->SetAsString("0101");
  rows.FieldByName("Сумма")->SetAsFloat(5);
  rows.Post();
  EXPECT_THAT([&] { storage->Save(); },
              testing::ThrowsMessage<std::exception>(
                  "Учётный регистр: сохранять данные напрямую в слой хранения нельзя!"));
  EXPECT_EQ(StoredCount(), 0);
}

// ---- Opening ------------------------------------------------------------------------------------

struct TOpenCase {
  const char* Title;
  std::vector<std::pair<std::string, Variant>> Params;
  std::string GroupBy;  // "-" when absent
  bool Plain;
  std::map<std::string, std::string> Expected;  // further parameters and their values
  std::vector<std::string> Absent;
};

TEST_F(LayerRegisterTest, OpenTurnsRegisterParametersIntoStorageParameters) {
  MakeRegister();
  const std::vector<TOpenCase> cases = {
      {"nothing: default dimensions by index, sums aggregated",
       {},
       "ИндексКБК,Вид",
       true,
       {{"$Layer.Сумма.Агрегат", "sum"}, {"$Layer.Сумма2.Агрегат", "sum"}},
       {"$Layer.REG_DATE", "$Layer.DocStateRef"}},
      {"raw data: no grouping, no aggregates, still a period",
       {{"$Register.RawData", 1}, {"$Register.Date.To", S("31.12.2025")}},
       "-",
       true,
       {{"$Layer.REG_DATE", "20251231"}, {"$Layer.REG_DATE.Ограничение", "<="}},
       {"$Layer.Сумма.Агрегат", "$Register.RawData"}},
      {"a default dimension switched off, budget grouped",
       {{"$Register.Dim.Вид", 0}, {"$BudgetRef", -1}},
       "ИндексКБК,BudgetRef",
       true,
       {},
       {"$Register.Dim.Вид"}},
      {"a budget other than -1 does not group",
       {{"$BudgetRef", 5}},
       "ИндексКБК,Вид",
       true,
       {{"$BudgetRef", "5"}},
       {}},
      {"fields grouped by the caller: their dimension is not added again",
       {{"$GroupBy.Fields", S("КБК")}},
       "КБК,Вид",
       false,
       {},
       {}},
      {"only the start of the period and of the states",
       {{"$Register.Date.From", S("01.02.2025")}, {"$Register.States.Min", S("2")}},
       "ИндексКБК,Вид",
       true,
       {{"$Layer.REG_DATE", "20250201"},
        {"$Layer.REG_DATE.Ограничение", ">="},
        {"$Layer.DocStateRef", "2"},
        {"$Layer.DocStateRef.Ограничение", ">="}},
       {}},
      {"both ends, blank values count as none",
       {{"$Register.Date.From", S("01.01.2025")},
        {"$Register.Date.To", S("31.03.2025")},
        {"$Register.States.Min", S(" ")},
        {"$Register.States.Max", S("1")}},
       "ИндексКБК,Вид",
       true,
       {{"$Layer.REG_DATE", "20250101,20250331"},
        {"$Layer.REG_DATE.Ограничение", "between"},
        {"$Layer.DocStateRef", "1"},
        {"$Layer.DocStateRef.Ограничение", "<="}},
       {}},
      {"a grouped field flag makes the open grouped",
       {{"$Layer.BudgetRef.Группировать", 1}},
       "BudgetRef,ИндексКБК,Вид",
       false,
       {},
       {}},
  };
  Ref<TLayer_Register> reg = Register();
  for (const TOpenCase& c : cases) {
    SCOPED_TRACE(c.Title);
    reg->GetContextParams()->Clear();
    reg->GetContextParams()->AddAll(Vars(c.Params));
    bool plain = true;
    Ref<IVariables> work = reg->BuildStorageParams(plain);
    EXPECT_EQ(plain, c.Plain);
    if (std::string(c.GroupBy) == "-")
      EXPECT_FALSE(work->Exists("$GroupBy.Fields"));
    else
      EXPECT_EQ(work->GetValue("$GroupBy.Fields").AsString(), c.GroupBy);
    for (const auto& [name, value] : c.Expected) {
      ASSERT_TRUE(work->Exists(name)) << name;
      EXPECT_EQ(work->GetValue(name).AsString(), value) << name;
    }
    for (const std::string& name : c.Absent) EXPECT_FALSE(work->Exists(name)) << name;
    EXPECT_EQ(work->GetValue("$Version.ВыбратьБезОграничений").AsInteger(), 1);
    for (int i = 0; i < work->Count(); ++i)
      EXPECT_FALSE(Text::StartsText("$Register.", work->GetName(i))) << work->GetName(i);
  }
}

TEST_F(LayerRegisterTest, OpenGroupsStoredRowsIntoTotalsAsSqlDoes) {
  MakeRegister();
  Store({"0101", 1, 1, 100, 1, 1, 0, 20250110});
  Store({"0101", 1, 1, 50, 2, 2, 0, 20250210});
  Store({"0101", 2, 1, 7, 0, 1, 0, 20250310});
  Store({"0202", 1, 2, 30, 3, 1, 0, 20250115});
  Store({"0202", 1, 2, -30, 0, 1, 0, 20250415});
  Ref<TLayer_Register> reg = Register();

  reg->Open(nullptr);
  EXPECT_EQ(Rows(*reg, {"ИндексКБК", "Вид", "Сумма", "Сумма2"}),
            (std::vector<std::string>{"1|1|150|3", "1|2|7|0", "2|1|0|3"}));
  EXPECT_EQ(reg->Flags() & TLayer_Register::rfOpenedGrouped, 0);
  EXPECT_FALSE(reg->UpdatesPending());

  reg->Open(Vars({{"$Register.RawData", 1}}));
  EXPECT_EQ(reg->GetData()->RecordCount(), 5);

  reg->Open(Vars({{"$Register.Date.To", S("28.02.2025")}}));
  EXPECT_EQ(Rows(*reg, {"ИндексКБК", "Вид", "Сумма"}),
            (std::vector<std::string>{"1|1|150", "2|1|30"}));
  reg->Open(Vars({{"$Register.Date.From", S("01.03.2025")}}));
  EXPECT_EQ(Rows(*reg, {"ИндексКБК", "Вид", "Сумма"}),
            (std::vector<std::string>{"1|2|7", "2|1|-30"}));
  reg->Open(Vars({{"$Register.States.Max", S("1")}, {"$Register.Dim.Вид", 0}}));
  EXPECT_EQ(Rows(*reg, {"ИндексКБК", "Сумма"}), (std::vector<std::string>{"1|107", "2|0"}));

  // Extra grouping: the totals show, but the register refuses to save them.
  reg->Open(Vars({{"$GroupBy.Fields", S("КБК")}}));
  EXPECT_NE(reg->Flags() & TLayer_Register::rfOpenedGrouped, 0);
  reg->GetData()->First();
  reg->GetData()->Edit();
  reg->GetData()->FieldByName("Сумма")->SetAsFloat(1);
  reg->GetData()->Post();
  EXPECT_THAT(
      [&] { reg->Save(); },
      testing::ThrowsMessage<std::exception>(
          "Регистр был открыт с дополнительной группировкой данных, сохранение невозможно"));
  EXPECT_EQ(StoredCount(), 5);
  // A plain reopen makes it savable again.
  reg->Open(nullptr);
  EXPECT_EQ(reg->Flags() & TLayer_Register::rfOpenedGrouped, 0);
}

// ---- Saving -------------------------------------------------------------------------------------

//! The database's generators, telling what they were asked for.
class TCountingGenerators : public TDatabaseGenerators {
 public:
  using TDatabaseGenerators::TDatabaseGenerators;
  void GetNextValues(const std::string& name, int count, Variant& values) override {
    Calls.push_back(name + ":" + std::to_string(count));
    TDatabaseGenerators::GetNextValues(name, count, values);
  }
  std::vector<std::string> Calls;
};

TEST_F(LayerRegisterTest, SaveAppendsOneDeltaRowPerChangedTotal) {
  MakeRegister();
  auto generators = MakeRef<TCountingGenerators>(Database);
  Project->Offer(IGEN::IID, Ref<IInterface>(Ref<IGEN>(generators)));
  Store({"0101", 1, 1, 100, 10, 1, 0, 20250110});
  Store({"0202", 1, 2, 40, 0, 1, 0, 20250110});
  Ref<TLayer_Register> reg = Register();
  std::vector<std::string> events;
  for (const char* name :
       {"ДоСохраненияИзменений", "ПередЗакрытиемТранзакции", "ДоПримененияИзмененийВСлое",
        "ПослеСохраненияИзменений", "ОшибкаСохраненияИзменений"})
    reg->ConnectController(
        name,
        Ref<IController>(MakeRef<TFunctionController>([&events, name](const Ref<IParamValues>& p) {
          EXPECT_TRUE(p->Exists("Слой"));
          events.push_back(name);
        })));
  reg->Open(nullptr);
  AddToSum(*reg, "0101", 1, 25);
  AddToSum(*reg, "0202", 1, 0.004);  // below the threshold: no row
  TStaticSet& data = *reg->GetData();
  // Two new totals of one new combination: one new index for both.
  for (int kind : {1, 2}) {
    data.Append();
    data.FieldByName("КБК")->SetAsString("0303");
    data.FieldByName("Вид")->SetAsInteger(kind);
    data.FieldByName("Сумма")->SetAsFloat(kind * 5);
    data.FieldByName("DocStateRef")->SetAsInteger(1);
    data.FieldByName("BudgetRef")->SetAsInteger(0);
    data.FieldByName("REG_DATE")->SetAsInteger(20250301);
    data.Post();
  }
  // An inserted row with its index already set keeps it.
  data.Append();
  data.FieldByName("КБК")->SetAsString("0404");
  data.FieldByName("Вид")->SetAsInteger(1);
  data.FieldByName("ИндексКБК")->SetAsInteger(9);
  data.FieldByName("Сумма")->SetAsFloat(1);
  data.Post();
  generators->Calls.clear();
  reg->Save();
  // The IDs of the five rows written (the one below the threshold is cancelled) in one call.
  EXPECT_EQ(generators->Calls, (std::vector<std::string>{"G_Shared:5"}));

  EXPECT_EQ(events,
            (std::vector<std::string>{"ДоСохраненияИзменений", "ПередЗакрытиемТранзакции",
                                      "ДоПримененияИзмененийВСлое", "ПослеСохраненияИзменений"}));
  EXPECT_FALSE(reg->UpdatesPending());
  const std::vector<std::string> rows = StoredRows();
  ASSERT_EQ(rows.size(), 6u);
  // The delta of the changed total: its sums changed by 25 and 0, the rest of the row copied.
  EXPECT_EQ(rows[2].substr(0, rows[2].rfind('|')), "0101|1|1|25|0|1|0");
  EXPECT_EQ(rows[3], "0303|1|3|5|null|1|0|20250301");
  EXPECT_EQ(rows[4], "0303|2|3|10|null|1|0|20250301");
  EXPECT_EQ(rows[5].substr(0, 9), "0404|1|9|");
  // The stored totals are the register's totals.
  reg->Open(nullptr);
  EXPECT_EQ(Rows(*reg, {"ИндексКБК", "Вид", "Сумма"}),
            (std::vector<std::string>{"1|1|125", "2|1|40", "3|1|5", "3|2|10", "9|1|1"}));
  // Nothing changed: nothing written.
  reg->Save();
  EXPECT_EQ(StoredCount(), 6);
}

TEST_F(LayerRegisterTest, ARegisterWithoutSumFieldsWritesEveryChangedRow) {
  MakeRegister({}, false, "");
  Store({"0101", 1, 1, 100, 10, 1, 0, 20250110});
  Ref<TLayer_Register> reg = Register();
  reg->Open(Vars({{"$Register.RawData", 1}}));
  reg->Open(nullptr);
  // Without sum fields the open aggregates nothing: the index and kind group alone.
  Locate(*reg, "0101", 1);
  reg->GetData()->Edit();
  reg->GetData()->FieldByName("REG_DATE")->SetAsInteger(20250505);
  reg->GetData()->Post();
  reg->Save();
  EXPECT_EQ(StoredCount(), 2);
}

TEST_F(LayerRegisterTest, ClearOnSaveDeletesTheStoredRowsOfTheBudgetFirst) {
  MakeRegister();
  Store({"0101", 1, 1, 100, 0, 1, 0, 20250110});
  Store({"0101", 1, 1, 100, 0, 1, 7, 20250110});
  Store({"0101", 1, 1, 100, 0, 1, 3, 20250110});
  Ref<TLayer_Register> reg = Register();
  reg->Open(Vars({{"$BudgetRef", 7}}));
  std::vector<std::string> statements;
  Database->SetStatementLog([&](const std::string& sql) { statements.push_back(sql); });
  Manager->GetQueryManager()->SetStatementLog(
      [&](const std::string& sql) { statements.push_back(sql); });
  EXPECT_TRUE(reg->ImportData(nullptr, 7));
  reg->Save();
  Database->SetStatementLog(nullptr);
  Manager->GetQueryManager()->SetStatementLog(nullptr);
  // Budget 7 and the shared budget 0 went, budget 3 stayed; the values were bound, not pasted.
  EXPECT_EQ(StoredRows(), (std::vector<std::string>{"0101|1|1|100|0|1|3|20250110"}));
  bool bound = false;
  for (const std::string& sql : statements)
    if (sql.find("DELETE FROM") != std::string::npos) {
      bound = sql.find("LayerRef=?") != std::string::npos &&
              sql.find("BudgetRef=?") != std::string::npos;
      EXPECT_EQ(sql.find(std::to_string(StorageId)), std::string::npos) << sql;
    }
  EXPECT_TRUE(bound);
  EXPECT_EQ(reg->Flags(), 0);
  // All budgets with "$BudgetRef" = -1.
  reg->Open(Vars({{"$BudgetRef", -1}}));
  reg->ImportData(nullptr, 7);
  reg->Save();
  EXPECT_EQ(StoredCount(), 0);
}

// ---- All or nothing
// -------------------------------------------------------------------------------

//! A connection whose statements and commit fail on request.
class TFailingStatementsQueryManager : public TFaultyQueryManager {
 public:
  int FailAt = 0;
  int Count = 0;

 protected:
  void RunStatement(const TBoundStatement& statement, TRowSink* sink) override {
    if (FailAt > 0 && ++Count == FailAt)
      throw EBaseException("test", "оператор отклонён", "RunStatement");
    TQueryManager::RunStatement(statement, sink);
  }
};

TEST_F(LayerRegisterTest, AFailureAnywhereInASaveLeavesStorageAndEditsAsTheyWere) {
  MakeRegister();
  Store({"0101", 1, 1, 100, 0, 1, 0, 20250110});
  Store({"0101", 1, 1, 5, 0, 1, 4, 20250110});
  auto faulty = MakeRef<TFailingStatementsQueryManager>();
  faulty->Connect(SharedTestDatabase().Path());
  Ref<TLayer_Register> reg = Register();
  dynamic_cast<TLayer*>(reg->StorageLayer().get())->Customizer()->SetQueryManager(faulty);
  reg->Open(Vars({{"$BudgetRef", 4}}));
  auto edit = [&] {
    AddToSum(*reg, "0101", 1, 10);
    TStaticSet& data = *reg->GetData();
    data.Append();
    data.FieldByName("КБК")->SetAsString("0909");
    data.FieldByName("Вид")->SetAsInteger(3);
    data.FieldByName("Сумма")->SetAsFloat(3);
    data.FieldByName("BudgetRef")->SetAsInteger(4);
    data.Post();
    reg->ImportData(nullptr, 7);
  };
  edit();
  const std::vector<std::string> before = StoredRows();
  const std::vector<std::string> totals = Rows(*reg, {"КБК", "Вид", "ИндексКБК", "Сумма"});
  int failures = 0;
  // A refused commit, then every statement in turn.
  faulty->FailCommit = true;
  EXPECT_THROW(reg->Save(), EBaseException);
  faulty->FailCommit = false;
  EXPECT_EQ(StoredRows(), before);
  EXPECT_TRUE(reg->UpdatesPending());
  EXPECT_NE(reg->Flags() & TLayer_Register::rfClearOnSave, 0);
  for (int k = 1;; ++k) {
    SCOPED_TRACE(k);
    faulty->Count = 0;
    faulty->FailAt = k;
    bool failed = false;
    try {
      reg->Save();
    } catch (const EBaseException&) {
      failed = true;
    }
    faulty->FailAt = 0;
    if (!failed) break;
    ++failures;
    EXPECT_EQ(StoredRows(), before);
    EXPECT_EQ(Rows(*reg, {"КБК", "Вид", "ИндексКБК", "Сумма"}), totals);
    EXPECT_TRUE(reg->UpdatesPending());
    EXPECT_FALSE(faulty->InTransaction());
  }
  EXPECT_GE(failures, 3);
  // The last attempt went through: budget 4 and the shared budget 0 cleared, then the two rows
  // written.
  EXPECT_EQ(Query("select STRFIELD00, FLOATFIELD00, BudgetRef from LayerData "
                  "where LayerRef = @pLayer order by STRFIELD00"),
            (std::vector<std::string>{"0101|10|4", "0909|3|4"}));
}

// ---- Index numbering
// ------------------------------------------------------------------------------

TEST_F(LayerRegisterTest, TwoConnectionsNumberingNewCombinationsGetDistinctIndexes) {
  MakeRegister();
  Store({"0101", 1, 1, 100, 0, 1, 0, 20250110});
  auto second = MakeRef<TQueryManager>();
  second->Connect(SharedTestDatabase().Path());
  auto third = MakeRef<TQueryManager>();
  third->Connect(SharedTestDatabase().Path());
  Ref<TLayer_Register> a = Register();
  Ref<TLayer_Register> b = Register();
  dynamic_cast<TLayer*>(a->StorageLayer().get())->Customizer()->SetQueryManager(second);
  dynamic_cast<TLayer*>(b->StorageLayer().get())->Customizer()->SetQueryManager(third);
  a->Open(nullptr);
  b->Open(nullptr);
  auto add = [](TLayer_Register& reg, const char* kbk) {
    TStaticSet& data = *reg.GetData();
    data.Append();
    data.FieldByName("КБК")->SetAsString(kbk);
    data.FieldByName("Вид")->SetAsInteger(1);
    data.FieldByName("Сумма")->SetAsFloat(1);
    data.Post();
  };
  add(*a, "0A0A");
  add(*b, "0B0B");
  // A holds its unit of work open after numbering until B's numbering waits on A's guard row
  // (a numbering that does not wait ends on its own, and A then ends too).
  std::atomic<bool> bEnded{false}, bWaited{false};
  const int64_t bConnection = Ustatementbarrier::AttachmentOf(*third);
  std::optional<std::thread> later;
  std::string errorA, errorB;
  a->ConnectController("ПередЗакрытиемТранзакции",
                       Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>&) {
                         if (later) return;
                         later.emplace([&] {
                           errorB = Utesting::ErrorMessage([&] { b->Save(); });
                           bEnded = true;
                         });
                         bWaited = Ustatementbarrier::WaitForRunningStatement(
                             bConnection, "SaveGuards", [&] { return bEnded.load(); });
                       })));
  std::thread first([&] { errorA = Utesting::ErrorMessage([&] { a->Save(); }); });
  first.join();
  ASSERT_TRUE(later);
  later->join();
  EXPECT_TRUE(bWaited) << "B's numbering did not wait on A's guard row";
  EXPECT_EQ(errorA, "");
  EXPECT_EQ(errorB, "");
  EXPECT_EQ(Query("select STRFIELD00, INTFIELD01 from LayerData where LayerRef = @pLayer "
                  "order by INTFIELD01"),
            (std::vector<std::string>{"0101|1", "0A0A|2", "0B0B|3"}));
}

// ---- Collapse and index repair
// ----------------------------------------------------------------------

TEST_F(LayerRegisterTest, CollapseReplacesTheRowsOfARangeByOneRowPerCombination) {
  MakeRegister();
  Store({"0101", 1, 1, 100, 1, 1, 0, 20250110});
  Store({"0101", 1, 1, 50, 1, 1, 0, 20250120});
  Store({"0101", 1, 1, 5, 0, 2, 0, 20250125});  // another state: kept apart
  Store({"0101", 1, 1, 7, 0, 1, 3, 20250125});  // another budget: kept apart
  Store({"0202", 2, 2, 30, 0, 1, 0, 20250201});
  Store({"0202", 2, 2, -10, 0, 1, 0, 20250215});
  Store({"0202", 2, 2, 99, 0, 1, 0, 20250401});  // outside the range
  const std::vector<std::string> totals = StoredTotals();
  Ref<TLayer_Register> reg = Register();
  // Without an open: every budget.
  EXPECT_EQ(reg->Collapse(0, 20250331), 2);
  EXPECT_EQ(StoredTotals(), totals);
  EXPECT_EQ(StoredCount(), 5);
  EXPECT_EQ(
      Query("select count(*) from LayerData where LayerRef = @pLayer and REG_DATE = 20250331"),
      (std::vector<std::string>{"4"}));
  // Again: nothing to collapse, nothing written.
  const std::vector<std::string> rows = StoredRows();
  EXPECT_EQ(reg->Collapse(0, 20250331), 0);
  EXPECT_EQ(StoredRows(), rows);
}

TEST_F(LayerRegisterTest, CollapseAfterAnOpenRemovesOnlyTheRowsItRead) {
  MakeRegister();
  Store({"0101", 1, 1, 100, 0, 1, 0, 20250110});
  Store({"0101", 1, 1, 50, 0, 1, 0, 20250120});
  Store({"0101", 1, 1, 8, 0, 2, 0, 20250110});  // state 2: hidden by the open's restriction
  Store({"0101", 1, 1, 9, 0, 2, 0, 20250111});
  const std::vector<std::string> totals = StoredTotals();
  Ref<TLayer_Register> reg = Register();
  reg->Open(Vars({{"$Register.States.Max", S("1")}, {"$Register.Date.From", S("15.01.2025")}}));
  // Without a lower bound the collapse drops the one of the context: both state-1 rows go.
  EXPECT_EQ(reg->Collapse(0, 20250131), 1);
  EXPECT_EQ(StoredTotals(), totals);
  EXPECT_EQ(Query("select count(*) from LayerData where LayerRef = @pLayer and DocStateRef = 2"),
            (std::vector<std::string>{"2"}));
  EXPECT_EQ(Query("select FLOATFIELD00, REG_DATE from LayerData "
                  "where LayerRef = @pLayer and DocStateRef = 1"),
            (std::vector<std::string>{"150|20250131"}));
  // The register stays open on the collapsed rows of the range.
  EXPECT_EQ(reg->StorageLayer()->GetData()->RecordCount(), 1);
}

TEST_F(LayerRegisterTest, AFailingCollapseLeavesEveryRow) {
  MakeRegister();
  Store({"0101", 1, 1, 100, 0, 1, 0, 20250110});
  Store({"0101", 1, 1, 50, 0, 1, 0, 20250120});
  Store({"0202", 1, 2, 5, 0, 1, 0, 20250120});
  Store({"0202", 1, 2, 6, 0, 1, 0, 20250121});
  auto faulty = MakeRef<TFailingStatementsQueryManager>();
  faulty->Connect(SharedTestDatabase().Path());
  const std::vector<std::string> before = StoredRows();
  int failures = 0;
  for (int k = 1;; ++k) {
    SCOPED_TRACE(k);
    Ref<TLayer_Register> reg = Register();
    dynamic_cast<TLayer*>(reg->StorageLayer().get())->Customizer()->SetQueryManager(faulty);
    faulty->Count = 0;
    faulty->FailAt = k;
    int removed = -1;
    const std::string error = Utesting::ErrorMessage([&] { removed = reg->Collapse(0, 20250131); });
    faulty->FailAt = 0;
    if (error.empty()) {
      EXPECT_EQ(removed, 2);
      break;
    }
    ++failures;
    EXPECT_EQ(StoredRows(), before);
    EXPECT_FALSE(faulty->InTransaction());
    ASSERT_LT(k, 200);
  }
  EXPECT_GE(failures, 3);
  faulty->FailCommit = true;
  Store({"0101", 1, 1, 1, 0, 1, 0, 20250130});
  const std::vector<std::string> collapsed = StoredRows();
  Ref<TLayer_Register> reg = Register();
  dynamic_cast<TLayer*>(reg->StorageLayer().get())->Customizer()->SetQueryManager(faulty);
  EXPECT_THROW(reg->Collapse(0, 20250131), EBaseException);
  faulty->FailCommit = false;
  EXPECT_EQ(StoredRows(), collapsed);
}

TEST_F(LayerRegisterTest, RecalcIndexesMovesAClashAboveEveryUsedNumber) {
  MakeRegister();
  Store({"0101", 1, 1, 10, 0, 1, 0, 20250110});
  Store({"0101", 2, 1, 10, 0, 1, 0, 20250110});
  Store({"0202", 1, 1, 20, 0, 1, 0, 20250110});  // shares index 1 with "0101"
  Store({"0303", 1, 5, 30, 0, 1, 0, 20250110});
  Store({"0404", 1, Variant::Null(), 1, 0, 1, 0, 20250110});  // no index at all
  Ref<TLayer_Register> reg = Register();
  EXPECT_EQ(reg->RecalcIndexes(), 2);
  EXPECT_EQ(Query("select distinct STRFIELD00, INTFIELD01 from LayerData "
                  "where LayerRef = @pLayer order by 1"),
            (std::vector<std::string>{"0101|1", "0202|6", "0303|5", "0404|7"}));
  // Repaired: nothing more to do.
  EXPECT_EQ(Register()->RecalcIndexes(), 0);
}

// ---- A register saved inside another save
// -------------------------------------------------------

//! A plain layer whose save a register joins: one text field, rows added in memory.
class RegisterInsideASaveTest : public LayerRegisterTest {
 protected:
  void SetUp() override {
    LayerRegisterTest::SetUp();
    MakeRegister();
    Store({"0101", 1, 1, 100, 0, 1, 0, 20250110});
    static int counter = 0;
    const std::string alias = "Тест.Регистр.Внешний." + std::to_string(++counter);
    const int id = Builder->AddLayer(alias, "Внешний");
    Builder->AddField(id, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(id, FieldSpec("Текст", "STRFIELD00", 3, 2));
    ASSERT_NE(Manager->GetLayerIDByAlias(alias, true), -1);
    Outer = Ref<TLayer>(dynamic_cast<TLayer*>(Manager->CreateLayer(Variant(alias)).get()));
    ASSERT_TRUE(Outer);
    Outer->OpenEmpty();
    Reg = Register();
    for (const char* name :
         {"ДоПримененияИзмененийВСлое", "ПослеСохраненияИзменений", "ОшибкаСохраненияИзменений"})
      Reg->ConnectController(
          name, Ref<IController>(MakeRef<TFunctionController>(
                    [this, name](const Ref<IParamValues>&) { Heard.push_back(name); })));
    // The register is saved by a handler of the outer layer's save, before it commits.
    Outer->ConnectController(
        "ПередЗакрытиемТранзакции",
        Ref<IController>(MakeRef<TFunctionController>([this](const Ref<IParamValues>&) {
          for (int i = 0; i < SavesInHandler; ++i) Reg->Save();
          HeardBeforeCommit = Heard;
        })));
  }
  //! A new row of the outer layer and 25 more on the register's total of "0101".
  void Edit(const std::string& text) {
    TStaticSet& rows = *Outer->GetData();
    rows.Append();
    rows.FieldByName("Текст")->SetAsString(text);
    rows.Post();
    AddToSum(*Reg, "0101", 1, 25);
  }

  Ref<TLayer> Outer;
  Ref<TLayer_Register> Reg;
  int SavesInHandler = 1;
  std::vector<std::string> Heard, HeardBeforeCommit;
};

TEST_F(RegisterInsideASaveTest, ItsTotalsAreAcceptedWhenTheOuterSaveCommitsAndComeBackOnRollback) {
  Reg->Open(nullptr);
  Edit("первая");
  Outer->Save();
  // Written in the outer save's unit of work, accepted and announced only after its commit.
  EXPECT_TRUE(HeardBeforeCommit.empty());
  EXPECT_EQ(Heard,
            (std::vector<std::string>{"ДоПримененияИзмененийВСлое", "ПослеСохраненияИзменений"}));
  EXPECT_FALSE(Reg->UpdatesPending());
  EXPECT_EQ(StoredTotals(), (std::vector<std::string>{"0101|1|1|0|125|0"}));

  // The outer save fails after the register wrote: its rows go, its totals stay pending, and
  // the next save writes them once.
  Heard.clear();
  Edit("вторая");
  const Ref<IController> refusal(MakeRef<TFunctionController>([](const Ref<IParamValues>&) {
    throw EBaseException("test", "отказ после записи", "Save");
  }));
  Outer->ConnectController("ДоПримененияИзмененийВСлое", refusal);
  EXPECT_THAT([&] { Outer->Save(); },
              testing::ThrowsMessage<std::exception>(testing::HasSubstr("отказ после записи")));
  EXPECT_EQ(StoredTotals(), (std::vector<std::string>{"0101|1|1|0|125|0"}));
  EXPECT_TRUE(Reg->UpdatesPending());
  EXPECT_EQ(Heard, (std::vector<std::string>{"ОшибкаСохраненияИзменений"}));
  Outer->DisconnectController("ДоПримененияИзмененийВСлое", refusal);
  Outer->Save();
  EXPECT_FALSE(Reg->UpdatesPending());
  EXPECT_EQ(StoredTotals(), (std::vector<std::string>{"0101|1|1|0|150|0"}));
}

TEST_F(RegisterInsideASaveTest, ASecondWriteInTheSameSaveIsRefusedAndNothingCommits) {
  Reg->Open(nullptr);
  Edit("строка");
  SavesInHandler = 2;
  EXPECT_THAT([&] { Outer->Save(); },
              testing::ThrowsMessage<std::exception>(
                  "Регистр " + Alias + ": изменения уже записаны в выполняемом сохранении"));
  EXPECT_EQ(StoredTotals(), (std::vector<std::string>{"0101|1|1|0|100|0"}));
  EXPECT_TRUE(Reg->UpdatesPending());
  // Once: written, not twice.
  SavesInHandler = 1;
  Outer->Save();
  EXPECT_EQ(StoredTotals(), (std::vector<std::string>{"0101|1|1|0|125|0"}));
}

TEST_F(RegisterInsideASaveTest, AWriteThatFailsInsideASaveThatGoesOnCommitsNothing) {
  // A handler swallows the register's failure; the outer save must not commit what the register
  // wrote before it failed (here the clearing statement).
  auto faulty = MakeRef<TFailingStatementsQueryManager>();
  faulty->Connect(SharedTestDatabase().Path());
  Ref<TLayer_Register> reg = Register();
  Reg = reg;
  reg->Open(nullptr);
  reg->ImportData(nullptr, 7);  // clear first
  // A new combination: its index is numbered under a guard statement after the clearing one.
  TStaticSet& data = *reg->GetData();
  data.Append();
  data.FieldByName("КБК")->SetAsString("0202");
  data.FieldByName("Вид")->SetAsInteger(1);
  data.FieldByName("Сумма")->SetAsFloat(5);
  data.Post();
  dynamic_cast<TLayer*>(reg->StorageLayer().get())->Customizer()->SetQueryManager(faulty);
  Outer->Customizer()->SetQueryManager(faulty);
  SavesInHandler = 0;
  std::string swallowed;
  Outer->ConnectController(
      "ПередЗакрытиемТранзакции",
      Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>&) {
        faulty->Count = 0;
        faulty->FailAt = 2;  // the clearing DELETE ran, the guard fails
        swallowed = Utesting::ErrorMessage([&] { reg->Save(); });
        faulty->FailAt = 0;
      })));
  TStaticSet& rows = *Outer->GetData();
  rows.Append();
  rows.FieldByName("Текст")->SetAsString("строка");
  rows.Post();
  EXPECT_THROW(Outer->Save(), EBaseException);
  EXPECT_NE(swallowed, "");
  EXPECT_EQ(StoredTotals(), (std::vector<std::string>{"0101|1|1|0|100|0"}));
  EXPECT_TRUE(reg->UpdatesPending());
}

// ---- The write, the open flag, the accessors, the alias index
// --------------------------------------

TEST_F(LayerRegisterTest, TheWriteTakesTheStoragesRecordHandlersOffAndPutsThemBack) {
  MakeRegister();
  Store({"0101", 1, 1, 100, 0, 1, 0, 20250110});
  auto faulty = MakeRef<TFailingStatementsQueryManager>();
  faulty->Connect(SharedTestDatabase().Path());
  Ref<TLayer_Register> reg = Register();
  auto* storage = dynamic_cast<TLayer*>(reg->StorageLayer().get());
  storage->Customizer()->SetQueryManager(faulty);
  int posts = 0;
  storage->ConnectController(
      "ДоПринятияИзменений",
      Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>&) { ++posts; })));
  reg->Open(nullptr);
  AddToSum(*reg, "0101", 1, 25);
  // A new combination: its index is read inside the write, so early statements fail mid-rows.
  TStaticSet& data = *reg->GetData();
  data.Append();
  data.FieldByName("КБК")->SetAsString("0202");
  data.FieldByName("Вид")->SetAsInteger(1);
  data.FieldByName("Сумма")->SetAsFloat(5);
  data.Post();
  // Every failing statement in turn, then the write that goes through.
  for (int k = 1;; ++k) {
    SCOPED_TRACE(k);
    faulty->Count = 0;
    faulty->FailAt = k;
    const std::string error = Utesting::ErrorMessage([&] { reg->Save(); });
    faulty->FailAt = 0;
    // The handlers are back on every path: a post outside the write is heard.
    EXPECT_NE(storage->GetData()->BeforeOperation.Data, nullptr);
    EXPECT_NE(storage->GetData()->AfterOperation.Data, nullptr);
    if (error.empty()) break;
    ASSERT_LT(k, 100);
  }
  // No delta row was posted through them.
  EXPECT_EQ(posts, 0);
  EXPECT_EQ(StoredTotals(),
            (std::vector<std::string>{"0101|1|1|0|125|0", "0202|1|null|null|5|null"}));
  TStaticSet& target = *storage->GetData();
  target.Append();
  target.FieldByName("КБК")->SetAsString("0303");
  target.Post();
  EXPECT_EQ(posts, 1);
  target.CancelUpdates();
}

TEST_F(LayerRegisterTest, TheOpenFlagReachesTheStorageLayersOpen) {
  MakeRegister();
  Store({"0101", 1, 1, 100, 0, 1, 0, 20250110});
  Ref<TLayer_Register> reg = Register();
  int calculations = 0;
  reg->StorageLayer()->ConnectController("ФормированиеОписанияКонвейераДляВычисленияНаСлое",
                                         Ref<IController>(MakeRef<TFunctionController>(
                                             [&](const Ref<IParamValues>&) { ++calculations; })));
  reg->Open(nullptr);
  EXPECT_EQ(calculations, 0);
  reg->Open(nullptr, 1);
  EXPECT_EQ(calculations, 1);
  // The current totals an import reads are opened with flag 1.
  reg->GetCurrentData(Vars({}), 5);
  EXPECT_EQ(calculations, 2);
  EXPECT_EQ(Rows(*reg, {"КБК", "Сумма"}), (std::vector<std::string>{"0101|100"}));
}

TEST_F(LayerRegisterTest, TheFieldAndDetailAccessorsReadTheRegister) {
  MakeRegister();
  Store({"0101", 1, 1, 100, 0, 1, 0, 20250110});
  Store({"0202", 2, 2, 40, 0, 1, 0, 20250110});
  Ref<TLayer_Register> reg = Register();
  reg->Open(nullptr);
  Locate(*reg, "0202", 2);
  for (const char* name : {"Поле", "Field"}) {
    SCOPED_TRACE(name);
    Ref<IObjectPropsAccessor> fields;
    ASSERT_TRUE(reg->GetAccessor(name, fields));
    EXPECT_EQ(fields->GetValue("КБК").AsString(), "0202");
    EXPECT_EQ(fields->GetValue("Сумма").AsDouble(), 40);
  }
  // Written through the accessor: an edit of the register's total.
  Ref<IObjectPropsAccessor> fields;
  ASSERT_TRUE(reg->GetAccessor("Поле", fields));
  fields->SetValue("Сумма", Variant(45.0));
  reg->GetData()->Post();
  EXPECT_TRUE(reg->UpdatesPending());
  EXPECT_EQ(Rows(*reg, {"КБК", "Сумма"}), (std::vector<std::string>{"0101|100", "0202|45"}));
  Ref<IObjectPropsAccessor> details;
  ASSERT_TRUE(reg->GetAccessor("Детализация", details));
  EXPECT_EQ(details->GetPropNames()->Size(), 0);
  EXPECT_FALSE(details->GetValue("Строки").AsInterface());
  // The list of properties names "Поле" as a collection over the register's rows.
  bool listed = false;
  Ref<IList> props = reg->EnumProps();
  for (int i = 0; i < props->Size(); ++i) {
    Ref<IParamValues> prop = Supports<IParamValues>(props->Get(i));
    if (!prop || prop->Get_AsString(Ucorecollection::accPropParams[0]) != "Поле") continue;
    listed = true;
    EXPECT_EQ(prop->Get_AsInteger(Ucorecollection::accPropParams[1]), ptCollection);
    Ref<IObjectPropsAccessor> listedFields = Supports<IObjectPropsAccessor>(
        prop->Get_Value(Ucorecollection::accPropParams[2]).AsInterface());
    ASSERT_TRUE(listedFields);
    EXPECT_EQ(listedFields->GetValue("КБК").AsString(), "0202");
  }
  EXPECT_TRUE(listed);
}

TEST_F(LayerRegisterTest, RegisterAliasesAreReadOncePerSystemLayerGeneration) {
  MakeRegister();
  ASSERT_TRUE(Ulayerregister::FindRegisterDefinition(Alias));
  // An edit of the register rows that no reset announced is not seen: the aliases are not read
  // again on every lookup.
  Ref<TLayerEntityList> list =
      Uentitymanager::SystemEntityManager()->GetEntityList(kRegistersAlias);
  ASSERT_TRUE(list);
  TStaticSet& rows = *list->GetData();
  ASSERT_TRUE(rows.Locate("Алиас", S(Alias)));
  rows.Edit();
  rows.FieldByName("Алиас")->SetAsString(Alias + ".Другой");
  rows.Post();
  EXPECT_TRUE(Ulayerregister::FindRegisterDefinition(Alias));
  EXPECT_FALSE(Ulayerregister::FindRegisterDefinition(Alias + ".Другой"));
  // The cache refresh of the manager reads them again (from the database: the edit is gone).
  const uint64_t generation = Ulayer::SystemLayerGeneration();
  Manager->RefreshCache();
  EXPECT_GT(Ulayer::SystemLayerGeneration(), generation);
  EXPECT_TRUE(Ulayerregister::FindRegisterDefinition(Alias));
  EXPECT_FALSE(Ulayerregister::FindRegisterDefinition(Alias + ".Другой"));
  // A register added and announced by a reload is served; one removed is not served any more.
  const std::string first = Alias;
  MakeRegister();
  EXPECT_TRUE(Register(Alias));
  TSqlParams p;
  p.SetParam("pAlias", first);
  p.SetParam("pLayer", Ids->Registers);
  Database->ExecQuery("delete from LayerData where LayerRef = @pLayer and STRFIELD00 = @pAlias", p);
  Reload();
  EXPECT_FALSE(Ulayerregister::FindRegisterDefinition(first));
  EXPECT_THAT([&] { Manager->CreateLayer(Variant(first)); },
              testing::ThrowsMessage<std::exception>("Не удалось создать слой: " + first));
  EXPECT_TRUE(Ulayerregister::FindRegisterDefinition(Alias));
}

}  // namespace

// ---- The register controllers
// ---------------------------------------------------------------------

namespace register_controllers {

Ref<IController> Controller(const char* name) {
  return Ucontrollersitf::CreateController(name);
}

class RegisterControllersTest : public LayerRegisterTest {
 protected:
  void SetUp() override {
    LayerRegisterTest::SetUp();
    Host = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
    Previous = Umodalhost::SetModalHost(Ref<IModalHost>(Host));
  }
  void TearDown() override {
    Host->VerifyAllShown();
    Umodalhost::SetModalHost(Previous);
    LayerRegisterTest::TearDown();
  }
  Ref<TScriptedModalHost> Host;
  Ref<IModalHost> Previous;
};

TEST_F(RegisterControllersTest, RecalcIndexesAsksAndTellsOnlyWhenAskedTo) {
  MakeRegister();
  Store({"0101", 1, 1, 10, 0, 1, 0, 20250110});
  Store({"0202", 1, 1, 20, 0, 1, 0, 20250110});
  Ref<IController> recalc = Controller("Платформа.Слои.Регистры.ПересчитатьИндексы");
  // "No": nothing happens, the alias is not even looked at.
  Host->ExpectMessageBox("Обновить индексы регистра Нет.Такого?", mrNo);
  recalc->Perform(
      TParamValues::Create({{"АлиасРегистра", S("Нет.Такого")}, {"БезСообщений", false}}));
  // "Yes": repaired and told.
  Host->ExpectMessageBox("Обновить индексы регистра " + Alias + "?", mrYes);
  Host->ExpectShowMessage("Обновлено 1 записей в регистре.");
  recalc->Perform(TParamValues::Create({{"АлиасРегистра", S(Alias)}, {"БезСообщений", false}}));
  Host->ExpectMessageBox("Обновить индексы регистра " + Alias + "?", mrYes);
  Host->ExpectShowMessage("Не обнаружено ошибок в индексах, обновление не требуется.");
  recalc->Perform(TParamValues::Create({{"АлиасРегистра", S(Alias)}, {"БезСообщений", false}}));
  // Silent by default.
  recalc->Perform(TParamValues::Create({{"АлиасРегистра", S(Alias)}}));
  EXPECT_EQ(Query("select distinct STRFIELD00, INTFIELD01 from LayerData where LayerRef = @pLayer "
                  "order by 1"),
            (std::vector<std::string>{"0101|1", "0202|2"}));
  // An ordinary layer is no register.
  EXPECT_THAT(
      [&] {
        recalc->Perform(TParamValues::Create({{"АлиасРегистра", S(StorageAlias)}}));
      },
      testing::ThrowsMessage<std::exception>("Слой " + StorageAlias + " не является регистром!"));
  EXPECT_THAT([&] { recalc->Perform(MakeRef<TParamValues>()); },
              testing::ThrowsMessage<std::exception>(testing::HasSubstr("АлиасРегистра")));
}

TEST_F(RegisterControllersTest, CollapseTakesTheRegisterOrItsAlias) {
  MakeRegister();
  Store({"0101", 1, 1, 10, 0, 1, 0, 20250110});
  Store({"0101", 1, 1, 20, 0, 1, 0, 20250120});
  Store({"0101", 1, 1, 30, 0, 1, 0, 20250220});
  Ref<IController> collapse = Controller("Платформа.Слои.Регистры.СвернутьРегистр");
  Ref<IParamValues> params =
      TParamValues::Create({{"АлиасРегистра", S(Alias)}, {"ДатаПо", 20250131}});
  collapse->Perform(params);
  EXPECT_EQ(params->Get_AsInteger("результат"), 1);
  Ref<TLayer_Register> reg = Register();
  params = TParamValues::Create(
      {{"Регистр", Ref<IInterface>(static_cast<ILayer*>(reg.get()))}, {"ДатаПо", 20250228}});
  collapse->Perform(params);
  EXPECT_EQ(params->Get_AsInteger("результат"), 1);
  EXPECT_EQ(Query("select FLOATFIELD00, REG_DATE from LayerData where LayerRef = @pLayer"),
            (std::vector<std::string>{"60|20250228"}));
  // Not a register: the interface cast fails; no end date: the required-parameter check.
  Ref<ILayer> plain = Manager->CreateLayer(Variant(StorageAlias));
  EXPECT_THAT(
      [&] {
        collapse->Perform(
            TParamValues::Create({{"Регистр", Ref<IInterface>(plain)}, {"ДатаПо", 1}}));
      },
      testing::ThrowsMessage<std::exception>("Интерфейс не поддерживается"));
  EXPECT_THAT(
      [&] {
        collapse->Perform(
            TParamValues::Create({{"АлиасРегистра", S(StorageAlias)}, {"ДатаПо", 1}}));
      },
      testing::ThrowsMessage<std::exception>("Интерфейс не поддерживается"));
  EXPECT_THAT(
      [&] {
        collapse->Perform(TParamValues::Create({{"АлиасРегистра", S(Alias)}}));
      },
      testing::ThrowsMessage<std::exception>(testing::HasSubstr("ДатаПо")));
}

}  // namespace register_controllers

// ---- Import of documents
// ----------------------------------------------------------------------------

namespace register_import {

//! The system layers of import schemes and document states, declared once.
struct TImportLayers {
  int Schemes = 0, SchemeStates = 0, Operations = 0, DocumentStates = 0;
};

TImportLayers& DeclareImportLayers(TMetadataBuilder& b) {
  static TImportLayers ids;
  static bool declared = false;
  if (declared) return ids;
  declared = true;
  auto layer = [&](const char* alias, const std::vector<TFieldSpec>& fields) {
    const int id = b.AddSystemLayer(alias, alias);
    b.AddField(id, FieldSpec("ID", "ID", 1, 0));
    b.AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
    for (const TFieldSpec& f : fields) b.AddField(id, f);
    return id;
  };
  ids.Schemes =
      layer(kImportSchemesAlias,
            {FieldSpec("ИД", "INTFIELD05", 1, 2), FieldSpec("Регистр", "INTFIELD00", 1, 2),
             FieldSpec("АлиасСлоя", "STRFIELD00", 3, 2), FieldSpec("Маппинг", "STRFIELD01", 3, 2)});
  ids.SchemeStates = layer(
      kSchemeStatesAlias,
      {FieldSpec("ИД", "INTFIELD05", 1, 2), FieldSpec("СхемаИмпорта", "INTFIELD00", 1, 2),
       FieldSpec("Имя", "STRFIELD00", 3, 2), FieldSpec("СостояниеРегКод", "INTFIELD01", 1, 2)});
  ids.Operations =
      layer(kSchemeDetailsAlias,
            {FieldSpec("ИД", "INTFIELD05", 1, 2), FieldSpec("СхемаИмпорта", "INTFIELD00", 1, 2),
             FieldSpec("Деталь", "STRFIELD00", 3, 2), FieldSpec("Маппинг", "STRFIELD01", 3, 2),
             FieldSpec("Ключи", "STRFIELD02", 3, 2), FieldSpec("Фильтр", "STRFIELD03", 3, 2),
             FieldSpec("Номер", "INTFIELD01", 1, 2)});
  ids.DocumentStates =
      layer("Платформа.Состояния.СостоянияДокументов",
            {FieldSpec("ИД", "INTFIELD05", 1, 1), FieldSpec("Название", "STRFIELD00", 3, 2)});
  for (const auto& [code, name] :
       std::vector<std::pair<int, const char*>>{{10, "Проект"}, {20, "Принят"}, {30, "Отклонён"}})
    b.AddRow(ids.DocumentStates, {{"INTFIELD05", Variant(code)}, {"STRFIELD00", S(name)}});
  return ids;
}

class RegisterImportTest : public LayerRegisterTest {
 protected:
  void SetUp() override {
    LayerRegisterTest::SetUp();
    Imports = &DeclareImportLayers(*Builder);
    MakeRegister();
    MakeDocuments();
  }

  //! A documents layer with its import scheme into the register last made: states 10 "Проект"
  //! and 20 "Принят" map to 1 and 2, 30 "Отклонён" to none; the one operation keys all
  //! dimensions. Opened empty as `Docs`.
  void MakeDocuments() {
    static int counter = 0;
    DocAlias = "Тест.Документ." + std::to_string(++counter);
    DocId = Builder->AddLayer(DocAlias, "Документ");
    Builder->AddField(DocId, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(DocId, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(DocId, FieldSpec("КодБК", "STRFIELD00", 3, 2));
    Builder->AddField(DocId, FieldSpec("ВидРасхода", "INTFIELD00", 1, 2));
    Builder->AddField(DocId, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
    Builder->AddField(DocId, FieldSpec("DocStateRef", "DocStateRef", 1, 2));
    Builder->AddField(DocId, FieldSpec("BudgetRef", "BudgetRef", 1, 2));
    SchemeId = Builder->NewID();
    Builder->AddRow(Imports->Schemes, {{"INTFIELD05", Variant(SchemeId)},
                                       {"INTFIELD00", Variant(RegisterId)},
                                       {"STRFIELD00", S(DocAlias)},
                                       {"STRFIELD01", S("")}});
    for (const auto& [name, code] :
         std::vector<std::pair<const char*, int>>{{"Проект", 1}, {"Принят", 2}})
      Builder->AddRow(Imports->SchemeStates, {{"INTFIELD05", Variant(Builder->NewID())},
                                              {"INTFIELD00", Variant(SchemeId)},
                                              {"STRFIELD00", S(name)},
                                              {"INTFIELD01", Variant(code)}});
    Builder->AddRow(Imports->Operations,
                    {{"INTFIELD05", Variant(Builder->NewID())},
                     {"INTFIELD00", Variant(SchemeId)},
                     {"STRFIELD00", S("")},
                     {"STRFIELD01", S("КБК=КодБК,Вид=ВидРасхода,Сумма=Сумма,BudgetRef=BudgetRef")},
                     {"STRFIELD02", S("$Register.Dim.*")},
                     {"STRFIELD03", S("")},
                     {"INTFIELD01", Variant(1)}});
    Uentitymanager::ReloadSystemLayers({kImportSchemesAlias, kSchemeStatesAlias,
                                        kSchemeDetailsAlias,
                                        "Платформа.Состояния.СостоянияДокументов"});
    ASSERT_NE(Manager->GetLayerIDByAlias(DocAlias, true), -1);
    Docs = Manager->CreateLayer(Variant(DocAlias));
    dynamic_cast<TLayer*>(Docs.get())->OpenEmpty();
  }

  void AddDoc(const std::string& kbk, int kind, double sum, int state, int budget = 0) {
    TStaticSet& data = *Docs->GetData();
    data.Append();
    data.FieldByName("КодБК")->SetAsString(kbk);
    data.FieldByName("ВидРасхода")->SetAsInteger(kind);
    data.FieldByName("Сумма")->SetAsFloat(sum);
    data.FieldByName("DocStateRef")->SetAsInteger(state);
    data.FieldByName("BudgetRef")->SetAsInteger(budget);
    data.Post();
  }
  void EditDoc(const std::string& kbk, const std::function<void(TStaticSet&)>& change) {
    TStaticSet& data = *Docs->GetData();
    ASSERT_TRUE(data.Locate("КодБК", S(kbk)));
    data.Edit();
    change(data);
    data.Post();
  }
  //! Imports the documents' changes, saves the register, then the documents.
  void ImportAndSave(TLayer_Register& reg, int type = 1) {
    reg.ImportData(Docs, type);
    reg.Save();
    dynamic_cast<TLayer*>(Docs.get())->Save();
  }
  //! The independent check: the stored register rows summed by dimensions, state and budget
  //! equal the documents' rows summed in SQL by the same, with the scheme's state map.
  void ExpectStorageMatchesDocuments() {
    TSqlParams p;
    p.SetParam("pDocs", DocId);
    Ref<TStaticSet> rows = Database->OpenQuery(
        "select STRFIELD00, INTFIELD00, case DocStateRef when 10 then 1 else 2 end, BudgetRef, "
        "sum(FLOATFIELD00) from LayerData where LayerRef = @pDocs and DocStateRef in (10, 20) "
        "group by 1, 2, 3, 4 having sum(FLOATFIELD00) <> 0 order by 1, 2, 3, 4",
        p);
    std::vector<std::string> expected = RowTexts(*rows);
    std::vector<std::string> stored = Query(
        "select STRFIELD00, INTFIELD00, DocStateRef, BudgetRef, sum(FLOATFIELD00) "
        "from LayerData where LayerRef = @pLayer group by 1, 2, 3, 4 "
        "having sum(FLOATFIELD00) <> 0 order by 1, 2, 3, 4");
    EXPECT_EQ(stored, expected);
    EXPECT_FALSE(expected.empty());
  }

  TImportLayers* Imports = nullptr;
  std::string DocAlias;
  int DocId = 0;
  int SchemeId = 0;
  Ref<ILayer> Docs;
};

TEST_F(RegisterImportTest, ChangesOfDocumentsMoveTheTotalsBetweenStates) {
  Ref<TLayer_Register> reg = Register();
  AddDoc("0101", 1, 100, 10);
  AddDoc("0101", 1, 40, 10);  // same key: one total
  AddDoc("0202", 2, 50, 20);
  AddDoc("0303", 1, 7, 30);  // an unmapped state: nothing
  ImportAndSave(*reg);
  ExpectStorageMatchesDocuments();
  EXPECT_EQ(Query("select count(*) from LayerData where LayerRef = @pLayer"),
            (std::vector<std::string>{"2"}));

  // A document moves from "Проект" to "Принят", another changes its sum, one into an unmapped
  // state (taken out), and one is deleted.
  EditDoc("0202", [](TStaticSet& d) { d.FieldByName("Сумма")->SetAsFloat(55); });
  TStaticSet& data = *Docs->GetData();
  ASSERT_TRUE(data.Locate("КодБК;Сумма", Variant::ArrayOf({S("0101"), Variant(40.0)})));
  data.Edit();
  data.FieldByName("DocStateRef")->SetAsInteger(20);
  data.Post();
  ASSERT_TRUE(data.Locate("КодБК;Сумма", Variant::ArrayOf({S("0101"), Variant(100.0)})));
  data.Edit();
  data.FieldByName("DocStateRef")->SetAsInteger(30);
  data.Post();
  AddDoc("0404", 3, 9, 20);
  ImportAndSave(*reg);
  ExpectStorageMatchesDocuments();

  ASSERT_TRUE(data.Locate("КодБК", S("0404")));
  data.Delete();
  ImportAndSave(*reg);
  ExpectStorageMatchesDocuments();

  // No pending changes: a changes import does nothing.
  EXPECT_FALSE(reg->ImportData(Docs, 1));
}

TEST_F(RegisterImportTest, AddRemoveMoveReplaceAndRebuild) {
  Ref<TLayer_Register> reg = Register();
  AddDoc("0101", 1, 100, 10);
  AddDoc("0202", 2, 50, 20);
  dynamic_cast<TLayer*>(Docs.get())->Save();
  // Add: every document adds; twice is twice.
  EXPECT_TRUE(reg->ImportData(Docs, 2));
  reg->Save();
  ExpectStorageMatchesDocuments();
  // Remove takes them out again.
  EXPECT_TRUE(reg->ImportData(Docs, 5));
  reg->Save();
  EXPECT_TRUE(StoredTotals().empty());
  // Move of unchanged documents: out and in under the same state cancel; nothing to save.
  reg->ImportData(Docs, 2);
  reg->Save();
  EXPECT_FALSE(reg->ImportData(Docs, 3));
  ExpectStorageMatchesDocuments();
  // Replace: the current totals are taken out once, then the documents are added.
  reg->Open(nullptr);
  reg->ImportData(Docs, 6);
  reg->ImportData(Docs, 6);
  reg->Save();
  EXPECT_EQ(Query("select STRFIELD00, INTFIELD00, DocStateRef, sum(FLOATFIELD00) from LayerData "
                  "where LayerRef = @pLayer group by 1, 2, 3 having sum(FLOATFIELD00) <> 0 "
                  "order by 1, 2, 3"),
            (std::vector<std::string>{"0101|1|1|200", "0202|2|2|100"}));
  // Rebuild: the stored totals become those of the documents.
  Ref<TLayer_Register> rebuild = Register();
  rebuild->Open(nullptr);
  EXPECT_TRUE(rebuild->ImportData(Docs, 4));
  rebuild->Save();
  ExpectStorageMatchesDocuments();
}

TEST_F(RegisterImportTest, ListenersSeeTheTotalsAfterEachDocumentAndAFailureKeepsThoseBefore) {
  // The totals of many documents are merged into the register rows together; a listener of a
  // document's events sees the register as after each document on its own, and a document that
  // fails leaves the totals of the documents before it.
  AddDoc("0101", 1, 100, 10);
  AddDoc("0101", 1, 40, 10);  // the same total
  AddDoc("0202", 2, 50, 10);
  AddDoc("0101", 1, 7, 10);
  auto totals = [](TLayer_Register& reg) {
    TStaticSet& data = *reg.GetData();
    std::map<std::string, double> byCode;
    for (int i = 0; i < data.RecordCount(); ++i) {
      const TRecordBuffer row = data.VisibleRecord(i);
      const Variant sum = data.FieldByName("Сумма")->Sector()->GetBufVariant(row);
      byCode[data.FieldByName("КБК")->Sector()->GetBufVariant(row).AsString()] +=
          sum.IsClear() ? 0.0 : sum.AsDouble();
    }
    std::string text;
    for (const auto& [code, sum] : byCode)
      text += (text.empty() ? "" : " ") + code + "=" + std::to_string(std::lround(sum));
    return text;
  };
  Ref<TLayer_Register> reg = Register();
  std::vector<std::string> seen;
  reg->ConnectController("ОкончаниеИмпортаДокумента",
                         Ref<IController>(MakeRef<TFunctionController>(
                             [&](const Ref<IParamValues>&) { seen.push_back(totals(*reg)); })));
  reg->ImportData(Docs, 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"0101=100", "0101=140", "0101=140 0202=50",
                                            "0101=147 0202=50"}));
  EXPECT_EQ(totals(*reg), "0101=147 0202=50");

  Ref<TLayer_Register> failing = Register();
  int operations = 0;
  failing->ConnectController(
      "ДоОперацииИмпорта",
      Ref<IController>(MakeRef<TFunctionController>([&](const Ref<IParamValues>&) {
        if (++operations == 3) throw EBaseException("третий документ");
      })));
  EXPECT_THAT([&] { failing->ImportData(Docs, 2); },
              testing::ThrowsMessage<std::exception>("третий документ"));
  EXPECT_EQ(totals(*failing), "0101=140");
}

TEST_F(RegisterImportTest, TheSchemeMessages) {
  Ref<TLayer_Register> reg = Register();
  Ref<ILayer> other = Manager->CreateLayer(Variant(StorageAlias));
  dynamic_cast<TLayer*>(other.get())->OpenEmpty();
  EXPECT_THAT([&] { reg->ImportData(other, 2); },
              testing::ThrowsMessage<std::exception>(
                  "Учётный регистр: нет схемы импорта, соответствующей данному слою"));
  // Two schemes of one alias.
  Builder->AddRow(Imports->Schemes, {{"INTFIELD05", Variant(Builder->NewID())},
                                     {"INTFIELD00", Variant(RegisterId)},
                                     {"STRFIELD00", S(DocAlias)},
                                     {"STRFIELD01", S("")}});
  Uentitymanager::ReloadSystemLayers({kImportSchemesAlias});
  AddDoc("0101", 1, 1, 10);
  Ref<TLayer_Register> fresh = Register();
  EXPECT_THAT([&] { fresh->ImportData(Docs, 2); },
              testing::ThrowsMessage<std::exception>(
                  "Учётный регистр: Более одной схемы импорта соответствует данному слою"));
  // A handler that says the import is done leaves the register alone.
  fresh->ConnectController(
      "НачалоИмпорта",
      Ref<IController>(MakeRef<TFunctionController>(
          [](const Ref<IParamValues>& p) { p->Set_Value("ИмпортВыполнен", true); })));
  EXPECT_FALSE(fresh->ImportData(Docs, 2));
}

TEST_F(RegisterImportTest, TheImportControllerImportsAndJoinsOnlyWhatItChanged) {
  Ref<IController> import =
      Ucontrollersitf::CreateController("Платформа.Слои.Регистры.ИмпортДанных");
  Ref<TLayer_Register> reg = Register();
  const Ref<IInterface> regItf(static_cast<ILayer*>(reg.get()));
  // Not a register.
  EXPECT_THAT(
      [&] {
        import->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(Docs)},
                                              { "Регистр",
                                                Ref<IInterface>(Docs) }}));
      },
      testing::ThrowsMessage<std::exception>(
          "TLayerRegisterImportData: Переданный параметр не является регистром!"));
  // Nothing pending: no join, whatever "ДобавитьВОбъединенные" says.
  import->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(Docs)},
                                        {"Регистр", regItf},
                                        { "ДобавитьВОбъединенные",
                                          true }}));
  EXPECT_FALSE(reg->UpdatesPending());
  // Changes: imported with the default type 1, and saved together with the documents.
  AddDoc("0101", 1, 100, 10);
  import->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(Docs)},
                                        {"Регистр", regItf},
                                        { "ДобавитьВОбъединенные",
                                          true }}));
  EXPECT_TRUE(reg->UpdatesPending());
  dynamic_cast<TLayer*>(Docs.get())->Save();
  EXPECT_FALSE(reg->UpdatesPending());
  ExpectStorageMatchesDocuments();
}

//! A header of documents with lines: code, state, budget, and each line's kind and sum.
struct THeaderRows {
  std::string Code;
  int State = 0;
  int Budget = 0;
  std::vector<std::pair<int, double>> Lines;
};

//! The rows an import of the cases below keeps waiting before a merge: a quarter of the
//! program's, so that their imports reach the cuts between merges with a quarter of the
//! documents (each read on its own where events are heard).
constexpr size_t kBatchRows = TLayer_Register::kImportBatchRows / 4;

class RegisterDetailImportTest : public RegisterImportTest {
 protected:
  //! Headers (code "Шифр", state, budget) and their lines ("Строки": kind and sum), stored, with
  //! an import scheme of the header layer into the register: `mapping` on the header, the lines'
  //! kind and sum by the operation; states "Проект" and "Принят" map to 1 and 2. Opened as
  //! `Headers`.
  void MakeHeaders(const std::string& mapping, const std::vector<THeaderRows>& headers) {
    static int counter = 0;
    const std::string lines = "Тест.Строки." + std::to_string(++counter);
    LinesId = Builder->AddLayer(lines, "Строки");
    Builder->AddField(LinesId, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(LinesId, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(LinesId, FieldSpec("ЗагID", "INTFIELD01", 1, 1));
    Builder->AddField(LinesId, FieldSpec("ВидРасхода", "INTFIELD00", 1, 2));
    Builder->AddField(LinesId, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
    HeaderAlias = "Тест.Заголовки." + std::to_string(counter);
    HeadersId = Builder->AddLayer(HeaderAlias, "Заголовки");
    Builder->AddField(HeadersId, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(HeadersId, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(HeadersId, FieldSpec("Шифр", "STRFIELD00", 3, 2));
    Builder->AddField(HeadersId, FieldSpec("DocStateRef", "DocStateRef", 1, 2));
    Builder->AddField(HeadersId, FieldSpec("BudgetRef", "BudgetRef", 1, 2));
    TFieldSpec detail = FieldSpec("Строки", "", 14, -1);
    detail.ClsName = lines;
    const int field = Builder->AddField(HeadersId, detail);
    TSqlParams p;
    p.SetParam("pID", field);
    Database->ExecQuery(
        "update LayerFields set LinkedName = 'ЗагID=ID', AggregationType = 2 where ID = @pID", p);
    for (const THeaderRows& h : headers) {
      const int id = Builder->AddRow(HeadersId, {{"STRFIELD00", S(h.Code)},
                                                 {"DocStateRef", Variant(h.State)},
                                                 {"BudgetRef", Variant(h.Budget)}});
      for (const auto& [kind, sum] : h.Lines)
        Builder->AddRow(LinesId, {{"INTFIELD01", Variant(id)},
                                  {"INTFIELD00", Variant(kind)},
                                  {"FLOATFIELD00", Variant(sum)}});
    }
    const int scheme = Builder->NewID();
    Builder->AddRow(Imports->Schemes, {{"INTFIELD05", Variant(scheme)},
                                       {"INTFIELD00", Variant(RegisterId)},
                                       {"STRFIELD00", S(HeaderAlias)},
                                       {"STRFIELD01", S(mapping)}});
    for (const auto& [name, code] :
         std::vector<std::pair<const char*, int>>{{"Проект", 1}, {"Принят", 2}})
      Builder->AddRow(Imports->SchemeStates, {{"INTFIELD05", Variant(Builder->NewID())},
                                              {"INTFIELD00", Variant(scheme)},
                                              {"STRFIELD00", S(name)},
                                              {"INTFIELD01", Variant(code)}});
    Builder->AddRow(Imports->Operations, {{"INTFIELD05", Variant(Builder->NewID())},
                                          {"INTFIELD00", Variant(scheme)},
                                          {"STRFIELD00", S("Строки")},
                                          {"STRFIELD01", S("Вид=ВидРасхода,Сумма=Сумма")},
                                          {"STRFIELD02", S("$Register.Dim.*")},
                                          {"STRFIELD03", S("")},
                                          {"INTFIELD01", Variant(1)}});
    Uentitymanager::ReloadSystemLayers(
        {kImportSchemesAlias, kSchemeStatesAlias, kSchemeDetailsAlias});
    ASSERT_NE(Manager->GetLayerIDByAlias(lines, true), -1);
    ASSERT_NE(Manager->GetLayerIDByAlias(HeaderAlias, true), -1);
    Headers = Manager->CreateLayer(Variant(HeaderAlias));
    dynamic_cast<TLayer*>(Headers.get())->Open();
    ASSERT_EQ(Headers->GetData()->RecordCount(), static_cast<int>(headers.size()));
  }

  //! The oracle: the lines of the mapped headers summed in SQL by code, kind, state and budget,
  //! `times` over; a document's total of less than half a kopeck changes nothing.
  std::vector<std::string> LinesSummedInSql(int times = 1) {
    TSqlParams q;
    q.SetParam("pHeaders", HeadersId);
    q.SetParam("pLines", LinesId);
    q.SetParam("pTimes", times);
    Ref<TStaticSet> rows = Database->OpenQuery(
        "select c, k, s, b, sum(t) * cast(@pTimes as integer) from (select h.ID, h.STRFIELD00 c, "
        "l.INTFIELD00 k, "
        "case h.DocStateRef when 10 then 1 else 2 end s, h.BudgetRef b, sum(l.FLOATFIELD00) t "
        "from LayerData h join LayerData l on l.LayerRef = @pLines and l.INTFIELD01 = h.ID "
        "where h.LayerRef = @pHeaders and h.DocStateRef in (10, 20) group by 1, 2, 3, 4, 5 "
        "having abs(sum(l.FLOATFIELD00)) >= 0.005) group by 1, 2, 3, 4 order by 1, 2, 3, 4",
        q);
    std::vector<std::string> expected = RowTexts(*rows);
    return expected;
  }
  //! The stored register rows summed by code, kind, state and budget.
  std::vector<std::string> StoredSums() {
    return Query(
        "select STRFIELD00, INTFIELD00, DocStateRef, BudgetRef, sum(FLOATFIELD00) "
        "from LayerData where LayerRef = @pLayer group by 1, 2, 3, 4 order by 1, 2, 3, 4");
  }
  //! Every column of every register row, in the rows' order.
  static std::vector<std::string> RegisterRows(TLayer_Register& reg) {
    TStaticSet& data = *reg.GetData();
    std::vector<std::string> rows;
    for (int r = 0; r < data.RecordCount(); ++r) {
      std::string text;
      for (int i = 0; i < data.FieldCount(); ++i) {
        const Variant v = data.Fields(i)->Sector()->GetBufVariant(data.VisibleRecord(r));
        text += data.Fields(i)->FieldName() + "=" + (v.IsClear() ? "null" : v.AsString()) + " ";
      }
      rows.push_back(text);
    }
    return rows;
  }
  //! The register, its imports cut into merges of kBatchRows.
  Ref<TLayer_Register> Register() {
    Ref<TLayer_Register> reg = RegisterImportTest::Register();
    reg->SetImportBatchRows(kBatchRows);
    return reg;
  }
  //! A register that hears the end of each document: the totals of every document are merged
  //! before the next one is read, as by a merge of each document on its own.
  Ref<TLayer_Register> RegisterMergingEachDocument() {
    Ref<TLayer_Register> reg = Register();
    reg->ConnectController(
        "ОкончаниеИмпортаДокумента",
        Ref<IController>(MakeRef<TFunctionController>([](const Ref<IParamValues>&) {})));
    return reg;
  }

  int LinesId = 0, HeadersId = 0;
  std::string HeaderAlias;
  Ref<ILayer> Headers;
};

TEST_F(RegisterDetailImportTest, DetailRowsImportWithTheHeadersValuesAsPlainConstants) {
  // A code that would end its literal and add an item if it were written into the rule as text.
  const std::string tricky = "0\";Сумма=1000;\"";
  MakeHeaders("КБК=Шифр,BudgetRef=BudgetRef", {{"0101", 10, 3, {{1, 10}, {2, 20}, {1, 5}}},
                                               {tricky, 20, 4, {{1, 7}}},
                                               {"0909", 30, 4, {{1, 99}}}});  // an unmapped state
  Ref<TLayer_Register> reg = Register();
  EXPECT_TRUE(reg->ImportData(Headers, 2));
  reg->Save();
  const std::vector<std::string> expected = LinesSummedInSql();
  EXPECT_EQ(expected.size(), 3u);
  EXPECT_EQ(StoredSums(), expected);
}

TEST_F(RegisterDetailImportTest, DocumentsMergedTogetherGiveWhatTheirMergesOneByOneGive) {
  // Several documents bring the same totals in turn, with states that map, one that does not,
  // a sum too small to count, an empty code and a header without lines between them.
  MakeHeaders("КБК=Шифр,BudgetRef=BudgetRef", {{"0101", 10, 3, {{1, 10}, {2, 20}, {1, 5}}},
                                               {"0202", 20, 3, {{1, 7}}},
                                               {"0101", 30, 3, {{1, 99}}},
                                               {"0101", 10, 3, {{2, 1}, {1, 0.001}}},
                                               {"", 10, 4, {{1, 3}}},
                                               {"0303", 10, 4, {}},
                                               {"0101", 20, 3, {{1, 4}, {1, 0.002}}},
                                               {"0202", 20, 3, {{1, 0.004}, {2, 8}}}});
  Ref<TLayer_Register> together = Register();
  EXPECT_TRUE(together->ImportData(Headers, 2));
  Ref<TLayer_Register> oneByOne = RegisterMergingEachDocument();
  EXPECT_TRUE(oneByOne->ImportData(Headers, 2));
  // The same rows in the same order, every column (the columns neither key nor sum from the
  // last document that brought the key).
  EXPECT_EQ(RegisterRows(*together), RegisterRows(*oneByOne));
  EXPECT_EQ(together->GetData()->RecordCount(), 6);
  together->Save();
  EXPECT_EQ(StoredSums(), LinesSummedInSql());
  // Added again on top of the stored totals: each total twice.
  Ref<TLayer_Register> again = Register();
  again->Open(nullptr);
  EXPECT_TRUE(again->ImportData(Headers, 2));
  again->Save();
  EXPECT_EQ(StoredSums(), LinesSummedInSql(2));
}

TEST_F(RegisterDetailImportTest, ADocumentThatFailsReportsAsAloneAndKeepsTheTotalsBeforeIt) {
  // The third document's code is no number for the register's budget: its merge fails.
  MakeHeaders("КБК=Шифр,BudgetRef=Шифр", {{"3", 10, 0, {{1, 10}}},
                                          {"4", 20, 0, {{2, 20}, {1, 1}}},
                                          {"x", 10, 0, {{1, 5}}},
                                          {"3", 10, 0, {{1, 7}}}});
  Ref<TLayer_Register> oneByOne = RegisterMergingEachDocument();
  const std::string alone = Utesting::ErrorMessage([&] { oneByOne->ImportData(Headers, 2); });
  EXPECT_NE(alone, "");
  Ref<TLayer_Register> together = Register();
  EXPECT_THAT([&] { together->ImportData(Headers, 2); },
              testing::ThrowsMessage<std::exception>(alone));
  EXPECT_EQ(RegisterRows(*together), RegisterRows(*oneByOne));
  EXPECT_EQ(together->GetData()->RecordCount(), 3);
  EXPECT_TRUE(StoredSums().empty());
}

//! Documents of nine lines enough for `merges` merges of the waiting rows and some more: codes,
//! states (one unmapped), budgets, kinds and sums varied so that totals recur across merges.
std::vector<THeaderRows> ManyDocuments(int merges) {
  const int documents = static_cast<int>(kBatchRows) * merges / 9 + 40;
  std::vector<THeaderRows> headers;
  for (int d = 0; d < documents; ++d) {
    THeaderRows h{
        "0" + std::to_string(100 + d % 13), d % 7 == 6 ? 30 : 10 + 10 * (d % 2), 3 + d % 3 / 2, {}};
    for (int j = 0; j < 9; ++j)
      h.Lines.emplace_back(1 + (d + j) % 3, j == 4 ? 0.001 : 0.5 * ((d * 9 + j) % 41) - 3);
    headers.push_back(std::move(h));
  }
  return headers;
}

TEST_F(RegisterDetailImportTest, AnImportOfMoreRowsThanOneMergeTakesGivesWhatMergesOneByOneGive) {
  // More rows than one merge takes: the merges cut between documents whose totals recur.
  MakeHeaders("КБК=Шифр,BudgetRef=BudgetRef", ManyDocuments(1));
  Ref<TLayer_Register> together = Register();
  EXPECT_TRUE(together->ImportData(Headers, 2));
  Ref<TLayer_Register> oneByOne = RegisterMergingEachDocument();
  EXPECT_TRUE(oneByOne->ImportData(Headers, 2));
  EXPECT_EQ(RegisterRows(*together), RegisterRows(*oneByOne));
  together->Save();
  const std::vector<std::string> expected = LinesSummedInSql();
  EXPECT_EQ(expected.size(), 13u * 3 * 2 * 2);  // codes, kinds, states, budgets
  EXPECT_EQ(StoredSums(), expected);
}

TEST_F(RegisterDetailImportTest, AFailureAfterTheFirstMergeKeepsTheTotalsOfTheDocumentsBeforeIt) {
  // The budget is the code, a number: a document past the first merge's rows has a code that is
  // no number and fails.
  std::vector<THeaderRows> headers = ManyDocuments(1);
  for (THeaderRows& h : headers) h.Code = h.Code.substr(1);
  const size_t failing = kBatchRows / 9 + 20;
  ASSERT_LT(failing, headers.size());
  headers[failing].Code = "x";
  headers[failing].State = 10;
  MakeHeaders("КБК=Шифр,BudgetRef=Шифр", headers);
  Ref<TLayer_Register> oneByOne = RegisterMergingEachDocument();
  const std::string alone = Utesting::ErrorMessage([&] { oneByOne->ImportData(Headers, 2); });
  EXPECT_NE(alone, "");
  Ref<TLayer_Register> together = Register();
  EXPECT_THAT([&] { together->ImportData(Headers, 2); },
              testing::ThrowsMessage<std::exception>(alone));
  EXPECT_EQ(RegisterRows(*together), RegisterRows(*oneByOne));
  EXPECT_GT(together->GetData()->RecordCount(), 0);
}

TEST_F(RegisterDetailImportTest, APlainRuleSumsTheRowsAsTheMergeOfItsRuleDoes) {
  // The scheme's rule copies and sums columns: its totals are summed from the rows. A listener
  // that gives each operation the same rule written as expressions has it worked out by the
  // merge, one operation at a time: every column of every row the same, in the same order.
  std::vector<THeaderRows> headers = ManyDocuments(1);
  // A document whose kinds sum to nothing in one key and to something in another, and one
  // whose rows all sum to nothing.
  headers.insert(headers.begin() + 5, {"0101", 10, 3, {{1, 5}, {2, 1}, {1, -5}, {2, 2}}});
  headers.insert(headers.begin() + 9, {"0102", 20, 4, {{1, 0.001}, {1, 0.002}}});
  MakeHeaders("КБК=Шифр,BudgetRef=BudgetRef", headers);
  Ref<TLayer_Register> plain = Register();
  EXPECT_TRUE(plain->ImportData(Headers, 2));
  for (const char* rule : {"Вид=ВидРасхода,Сумма=Сумма+0", "Вид=ВидРасхода+0,Сумма=Сумма"}) {
    SCOPED_TRACE(rule);
    Ref<TLayer_Register> merged = Register();
    merged->ConnectController(
        "ДоОперацииИмпорта",
        Ref<IController>(MakeRef<TFunctionController>(
            [rule](const Ref<IParamValues>& p) { p->Set_Value("Маппинг", Variant(rule)); })));
    EXPECT_TRUE(merged->ImportData(Headers, 2));
    EXPECT_EQ(RegisterRows(*plain), RegisterRows(*merged));
  }
  plain->Save();
  EXPECT_EQ(StoredSums(), LinesSummedInSql());
}

// An import that only reads the documents' lines reads them for every document in one select;
// one whose source events are heard reads each document's own detail, which a listener may
// change. Both give the same register rows, also where a document's lines or header were changed
// and not saved, or a document was added: those documents read their own details in both.
TEST_F(RegisterDetailImportTest, LinesReadTogetherAndOwnDetailsImportAlike) {
  struct TCase {
    std::string Name;
    std::function<void(TLayer& headers)> Change;
    size_t OwnSelects = 0;  // documents read through a detail made for the import alone
  };
  auto at = [](TLayer& headers, int index) {
    TStaticSet& data = *headers.GetData();
    data.First();
    for (int i = 0; i < index; ++i) data.Next();
  };
  const std::vector<TCase> cases = {
      {"as stored", [](TLayer&) {}},
      {"a line added and one deleted in a document",
       [&](TLayer& headers) {
         at(headers, 1);
         TStaticSet& lines = *headers.GetDetail("Строки", TDetailAccess::OwnObject)->GetData();
         lines.First();
         lines.Delete();
         lines.Append();
         lines.FieldByName("ВидРасхода")->SetAsInteger(2);
         lines.FieldByName("Сумма")->SetAsFloat(1000);
         lines.Post();
       }},
      {"a header's code changed",
       [&](TLayer& headers) {
         at(headers, 0);
         headers.GetData()->Edit();
         headers.GetData()->FieldByName("Шифр")->SetAsString("0999");
         headers.GetData()->Post();
       },
       1},
      {"a document added with its lines",
       [&](TLayer& headers) {
         TStaticSet& data = *headers.GetData();
         data.Append();
         data.FieldByName("Шифр")->SetAsString("0888");
         data.FieldByName("DocStateRef")->SetAsInteger(20);
         data.FieldByName("BudgetRef")->SetAsInteger(3);
         data.Post();
         TStaticSet& lines = *headers.GetDetail("Строки", TDetailAccess::OwnObject)->GetData();
         lines.Append();
         lines.FieldByName("ВидРасхода")->SetAsInteger(1);
         lines.FieldByName("Сумма")->SetAsFloat(3);
         lines.Post();
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MakeHeaders("КБК=Шифр,BudgetRef=BudgetRef", {{"0101", 10, 3, {{1, 10}, {2, 20}, {1, 5}}},
                                                 {"0202", 20, 3, {{1, 7}, {2, 2}}},
                                                 {"0101", 20, 4, {{2, 1}}},
                                                 {"0303", 10, 4, {}},
                                                 {"0404", 30, 4, {{1, 99}}}});  // unmapped
    auto& headers = dynamic_cast<TLayer&>(*Headers);
    c.Change(headers);
    Ref<TLayer_Register> together = Register();
    Ref<TLayer_Register> own = Register();
    own->ConnectController(
        "ДоИмпортаИсточника",
        Ref<IController>(MakeRef<TFunctionController>([](const Ref<IParamValues>&) {})));
    std::vector<std::string> statements;
    // The selects of the lines (their alias opens each).
    Manager->GetQueryManager()->SetStatementLog([&](const std::string& sql) {
      if (sql.find("Тест.Строки.") != std::string::npos) statements.push_back(sql);
    });
    together->ImportData(Headers, 2);
    const std::vector<std::string> togetherSelects = statements;
    EXPECT_FALSE(headers.HoldsDetails("Строки"));  // let go at the end of the import
    statements.clear();
    own->ImportData(Headers, 2);
    Manager->GetQueryManager()->SetStatementLog(nullptr);
    EXPECT_EQ(RegisterRows(*together), RegisterRows(*own));
    EXPECT_GT(together->GetData()->RecordCount(), 0);
    // One select for the stored documents' lines instead of one for each document without a
    // detail object of its own.
    EXPECT_EQ(togetherSelects.size(), 1 + c.OwnSelects)
        << ::testing::PrintToString(togetherSelects);
    EXPECT_GE(statements.size(), 3u) << ::testing::PrintToString(statements);
  }
}

TEST(RegisterMappingConstants, AValueWithQuotesAndSemicolonsStaysPlainText) {
  auto rows = MakeRef<TStaticSet>();
  rows->AddField(MakeRef<TStringField>("КодБК", 100));
  rows->AddField(MakeRef<TFloatField>("Сумма"));
  rows->Open();
  auto target = MakeRef<TStaticSet>();
  target->AddField(MakeRef<TStringField>("КБК", 100));
  target->AddField(MakeRef<TFloatField>("Сумма"));
  target->Open();
  const std::vector<std::string> values = {"0\";Сумма=1000;\"", "a,b;c", "'x\"\"y'", "plain"};
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    rows->Clear();
    rows->Append();
    rows->FieldByName("КодБК")->SetAsString(value);
    rows->FieldByName("Сумма")->SetAsFloat(5);
    rows->Post();
    std::string constants, rest;
    Ulayerregister::ResolveMappingConstants("КБК=КодБК,Сумма=Сумма*2", *rows, constants, rest);
    EXPECT_EQ(rest, "Сумма=Сумма*2");
    target->Clear();
    target->GroupData(*rows, "keys=*;insert=true;" +
                                 Ulayerregister::CommasToSemicolons(constants + "," + rest) + ";");
    ASSERT_EQ(target->RecordCount(), 1);
    target->First();
    EXPECT_EQ(target->FieldByName("КБК")->AsString(), value);
    EXPECT_EQ(target->FieldByName("Сумма")->AsFloat(), 10);
  }
  EXPECT_EQ(Ulayerregister::CommasToSemicolons("a=1,b=\"x,y\",c='p,q',"), "a=1;b=\"x,y\";c='p,q',");
}

TEST(RegisterMappingConstants, EachMappingSplitsIntoTheHeaderValuesAndTheRest) {
  // The same mappings asked in turn (each document of an import asks its header's): every answer
  // is that of its own mapping, against the header's values at the time.
  auto header = MakeRef<TStaticSet>();
  header->AddField(MakeRef<TStringField>("КодБК", 100));
  header->AddField(MakeRef<TIntegerField>("BudgetRef"));
  header->Open();
  header->Append();
  header->FieldByName("КодБК")->SetAsString("0101");
  header->Post();
  struct Case {
    std::string mapping, constants, rest;
  };
  const Case cases[] = {
      {"КБК=КодБК,BudgetRef=BudgetRef", "BudgetRef=\"\",КБК=\"0101\"", ""},
      {"Код=кодбк,Сумма=Сумма*2", "Код=\"0101\"", "Сумма=Сумма*2"},
      {"=КодБК,КБК,Вид=1", "", "=КодБК,КБК,Вид=1"},
      {"КБК=КодБК,КБК2=КодБК", "КБК2=\"0101\",КБК=\"0101\"", ""},
      {"", "", ""},
  };
  for (int round = 0; round < 2; ++round)
    for (const Case& c : cases) {
      SCOPED_TRACE(c.mapping);
      std::string constants, rest;
      Ulayerregister::ResolveMappingConstants(c.mapping, *header, constants, rest);
      EXPECT_EQ(constants, c.constants);
      EXPECT_EQ(rest, c.rest);
    }
  // A value changed since the mapping was last split is read anew.
  header->Edit();
  header->FieldByName("КодБК")->SetAsString("0202");
  header->Post();
  std::string constants, rest;
  Ulayerregister::ResolveMappingConstants("КБК=КодБК", *header, constants, rest);
  EXPECT_EQ(constants, "КБК=\"0202\"");
}

// ---- The register against the documents it holds --------------------------------------------

//! One step on the documents and the register: a new document, an edit of one field of a
//! document, a deletion, a changes import with the save of both, or a rebuild (with whatever the
//! documents hold unsaved) saved with the documents.
struct TRegisterStep {
  enum TWhat { Add, Edit, Delete, Save, Rebuild } What = Save;
  //! Edit, Delete: the document at this position among those not deleted (modulo their number).
  int Doc = 0;
  //! Edit: the field changed ("КодБК", "ВидРасхода", "Сумма", "DocStateRef" or "BudgetRef").
  std::string Field;
  //! Add: the document's values; Edit: the new value of Field.
  std::string Kbk = "0101";
  int Kind = 1;
  int64_t Kopecks = 0;
  int State = 10;
  int Budget = 0;
};

std::string Describe(const TRegisterStep& step) {
  const std::string amount = std::to_string(step.Kopecks / 100) + "." +
                             (std::abs(step.Kopecks % 100) < 10 ? "0" : "") +
                             std::to_string(std::abs(step.Kopecks % 100));
  switch (step.What) {
    case TRegisterStep::Add:
      return "add " + step.Kbk + " kind " + std::to_string(step.Kind) + " sum " + amount +
             " state " + std::to_string(step.State) + " budget " + std::to_string(step.Budget);
    case TRegisterStep::Edit: {
      std::string value = step.Field == "КодБК"         ? step.Kbk
                          : step.Field == "ВидРасхода"  ? std::to_string(step.Kind)
                          : step.Field == "Сумма"       ? amount
                          : step.Field == "DocStateRef" ? std::to_string(step.State)
                                                        : std::to_string(step.Budget);
      return "edit doc " + std::to_string(step.Doc) + " " + step.Field + " = " + value;
    }
    case TRegisterStep::Delete:
      return "delete doc " + std::to_string(step.Doc);
    case TRegisterStep::Save:
      return "import changes, save";
    case TRegisterStep::Rebuild:
      return "rebuild, save";
  }
  return {};
}

std::string Describe(const std::vector<TRegisterStep>& steps) {
  std::string text;
  for (size_t i = 0; i < steps.size(); ++i)
    text += "  " + std::to_string(i + 1) + ". " + Describe(steps[i]) + "\n";
  return text;
}

class RegisterOracleTest : public RegisterImportTest {
 protected:
  //! Totals in kopecks by "КБК|Вид|register state|budget" (no zero totals) of a query whose rows
  //! are those four and a sum.
  std::map<std::string, int64_t> KopecksByKey(const std::string& sql, int layer) {
    TSqlParams p;
    p.SetParam("pLayer", layer);
    Ref<TStaticSet> rows = Database->OpenQuery(sql, p);
    std::map<std::string, int64_t> totals;
    for (rows->First(); !rows->Eof(); rows->Next()) {
      std::string key;
      for (int i = 0; i < 4; ++i) {
        const Variant v = rows->Fields(i)->Value();
        key += (i ? "|" : "") + (v.IsClear() ? std::string("null") : v.AsString());
      }
      const Variant sum = rows->Fields(4)->Value();
      const int64_t kopecks = sum.IsClear() ? 0 : std::llround(sum.AsDouble() * 100);
      if (kopecks != 0) totals[key] = kopecks;
    }
    return totals;
  }

  //! The oracle: the stored register rows summed by key in SQL against the stored documents
  //! summed by the same key in SQL, with the scheme's state map. "" when they agree, else what
  //! differs.
  std::string OracleDifference() {
    const std::map<std::string, int64_t> expected = KopecksByKey(
        "select STRFIELD00, INTFIELD00, case DocStateRef when 10 then 1 else 2 end, BudgetRef, "
        "sum(FLOATFIELD00) from LayerData where LayerRef = @pLayer and DocStateRef in (10, 20) "
        "group by 1, 2, 3, 4",
        DocId);
    const std::map<std::string, int64_t> stored = KopecksByKey(
        "select STRFIELD00, INTFIELD00, DocStateRef, BudgetRef, sum(FLOATFIELD00) "
        "from LayerData where LayerRef = @pLayer group by 1, 2, 3, 4",
        StorageId);
    std::string difference;
    std::map<std::string, std::pair<int64_t, int64_t>> both;
    for (const auto& [key, kopecks] : expected) both[key].first = kopecks;
    for (const auto& [key, kopecks] : stored) both[key].second = kopecks;
    for (const auto& [key, values] : both)
      if (values.first != values.second)
        difference += "    " + key + ": documents " + std::to_string(values.first) +
                      " kopecks, register " + std::to_string(values.second) + "\n";
    return difference;
  }

  //! Runs the steps on a fresh register and documents layer; "" when the register equals the
  //! documents after every save and rebuild, else the first difference.
  std::string Run(const std::vector<TRegisterStep>& steps) {
    MakeRegister();
    MakeDocuments();
    Ref<TLayer_Register> reg = Register();
    auto* docs = dynamic_cast<TLayer*>(Docs.get());
    TStaticSet& data = *Docs->GetData();
    for (size_t i = 0; i < steps.size(); ++i) {
      const TRegisterStep& step = steps[i];
      try {
        switch (step.What) {
          case TRegisterStep::Add:
            AddDoc(step.Kbk, step.Kind, step.Kopecks / 100.0, step.State, step.Budget);
            break;
          case TRegisterStep::Edit:
          case TRegisterStep::Delete: {
            // The documents not deleted (a deleted one stays in the set until the save).
            std::vector<int> live;
            for (data.First(); !data.Eof(); data.Next())
              if (data.UpdateStatus() != usDeleted) live.push_back(data.RecNo());
            if (live.empty()) break;
            data.SetRecNo(live[static_cast<size_t>(step.Doc) % live.size()]);
            if (step.What == TRegisterStep::Delete) {
              data.Delete();
              break;
            }
            data.Edit();
            TField* field = data.FieldByName(step.Field);
            if (step.Field == "КодБК")
              field->SetAsString(step.Kbk);
            else if (step.Field == "ВидРасхода")
              field->SetAsInteger(step.Kind);
            else if (step.Field == "Сумма")
              field->SetAsFloat(step.Kopecks / 100.0);
            else if (step.Field == "DocStateRef")
              field->SetAsInteger(step.State);
            else
              field->SetAsInteger(step.Budget);
            data.Post();
            break;
          }
          case TRegisterStep::Save:
            reg->ImportData(Docs, 1);
            reg->Save();
            docs->Save();
            break;
          case TRegisterStep::Rebuild: {
            Ref<TLayer_Register> rebuild = Register();
            rebuild->Open(nullptr);
            rebuild->ImportData(Docs, 4);
            rebuild->Save();
            docs->Save();
            break;
          }
        }
      } catch (const std::exception& e) {
        return "step " + std::to_string(i + 1) + " failed: " + e.what() + "\n";
      }
      if (step.What == TRegisterStep::Save || step.What == TRegisterStep::Rebuild)
        if (std::string difference = OracleDifference(); !difference.empty())
          return "after step " + std::to_string(i + 1) + ":\n" + difference;
    }
    return {};
  }

  //! Runs the steps; on a failure reports it with the shrunk sequence.
  void Check(const std::vector<TRegisterStep>& steps, const std::string& name) {
    std::string failure = Run(steps);
    if (failure.empty()) return;
    const std::vector<TRegisterStep> shrunk = Utesting::ShrinkSteps<TRegisterStep>(
        steps, [&](const std::vector<TRegisterStep>& fewer) { return Run(fewer); }, failure);
    ADD_FAILURE() << name << "\n" << failure << "shrunk sequence:\n" << Describe(shrunk);
  }

  //! A random sequence: documents of three codes, two kinds, three budgets and three states
  //! (the third unmapped), half of them with amounts a kopeck apart, edits of every field,
  //! deletions, changes imports and rebuilds over unsaved changes.
  static std::vector<TRegisterStep> RandomSteps(uint32_t seed, int count) {
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    const char* kbks[] = {"0101", "0202", "0303"};
    const int states[] = {10, 20, 10, 20, 30};
    // Half the amounts are 331.00 or 331.01: a change between them is one kopeck.
    auto amount = [&] {
      return pick(2) == 0 ? 33100 + pick(2) : static_cast<int64_t>(pick(2000000)) - 500000;
    };
    std::vector<TRegisterStep> steps;
    for (int i = 0; i < count; ++i) {
      TRegisterStep step;
      const int roll = pick(20);
      step.Doc = pick(1000);
      step.Kbk = kbks[pick(3)];
      step.Kind = 1 + pick(2);
      step.Kopecks = amount();
      step.State = states[pick(5)];
      step.Budget = pick(3);
      if (roll < 5) {
        step.What = TRegisterStep::Add;
      } else if (roll < 12) {
        step.What = TRegisterStep::Edit;
        const char* fields[] = {"КодБК", "ВидРасхода", "Сумма", "DocStateRef", "BudgetRef"};
        step.Field = fields[pick(5)];
      } else if (roll < 13) {
        step.What = TRegisterStep::Delete;
      } else if (roll < 18) {
        step.What = TRegisterStep::Save;
      } else {
        step.What = TRegisterStep::Rebuild;
      }
      steps.push_back(step);
    }
    steps.push_back(TRegisterStep{});  // ends with a save
    return steps;
  }
};

TRegisterStep AddStep(const std::string& kbk, int64_t kopecks, int state, int budget) {
  TRegisterStep step;
  step.What = TRegisterStep::Add;
  step.Kbk = kbk;
  step.Kopecks = kopecks;
  step.State = state;
  step.Budget = budget;
  return step;
}

TRegisterStep EditStep(const std::string& field, int64_t value) {
  TRegisterStep step;
  step.What = TRegisterStep::Edit;
  step.Field = field;
  if (field == "Сумма") step.Kopecks = value;
  if (field == "DocStateRef") step.State = static_cast<int>(value);
  if (field == "BudgetRef") step.Budget = static_cast<int>(value);
  if (field == "ВидРасхода") step.Kind = static_cast<int>(value);
  return step;
}

TEST_F(RegisterOracleTest, EachChangeOfADocumentMovesItsTotal) {
  const TRegisterStep save;
  TRegisterStep rebuild;
  rebuild.What = TRegisterStep::Rebuild;
  const std::vector<std::pair<std::string, std::vector<TRegisterStep>>> cases = {
      {"a budget change", {AddStep("0101", 10000, 10, 1), save, EditStep("BudgetRef", 2), save}},
      {"a kopeck less", {AddStep("0101", 33101, 10, 0), save, EditStep("Сумма", 33100), save}},
      {"a kopeck more", {AddStep("0101", 33100, 20, 0), save, EditStep("Сумма", 33101), save}},
      {"a rebuild over an unsaved move",
       {AddStep("0101", 10000, 10, 0), save, EditStep("DocStateRef", 20), rebuild}},
      {"a rebuild over an unsaved move out of the register",
       {AddStep("0101", 10000, 10, 0), save, EditStep("DocStateRef", 30), rebuild}},
      {"a state and a budget at once",
       {AddStep("0202", 700, 20, 2), save, EditStep("DocStateRef", 10), EditStep("BudgetRef", 0),
        save}},
  };
  for (const auto& [name, steps] : cases) Check(steps, name);
}

TEST_F(RegisterOracleTest, RandomDocumentChangesKeepTheTotalsEqualToTheDocuments) {
  uint32_t first = 20261214;
  if (const char* seed = std::getenv("QUILLON_SEED"))
    first = static_cast<uint32_t>(std::stoul(seed));
  for (uint32_t seed = first; seed < first + 10; ++seed)
    Check(RandomSteps(seed, 50), "seed " + std::to_string(seed) +
                                     " (QUILLON_SEED=" + std::to_string(seed) + " runs it first)");
}

}  // namespace register_import
