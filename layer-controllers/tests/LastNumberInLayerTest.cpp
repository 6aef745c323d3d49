// Numbering of records over a test database: the stored and the in-memory maximum of a group,
// the shifts of "Множитель", the every-record walk, bound group values, and two connections
// numbering one group (the later save never stores the same number).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include <chrono>
#include <optional>
#include <thread>

#include "controllers/ControllerFactory.h"
#include "layer-controllers/LastNumberInLayer.h"
#include "layer-data/LayerSaveQueries.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/testing/TestProject.h"
#include "layer-runtime/tests/LayerTestSupport.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/StatementBarrier.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

Ref<IInterface> AsItf(const Ref<TLayer>& layer) {
  return Ref<IInterface>(static_cast<ILayer*>(layer.get()));
}

class LastNumberTest : public TLayersManagerFixture {
 protected:
  //! A layer-data layer: "Номер" (integer), the groups "Год" (integer, key) and "Вид" (text,
  //! key), and "Примечание" (integer of role 3, which never restricts a group).
  int AddNumberedLayer() {
    static int counter = 0;
    alias_ = "Тест.Нумерация." + std::to_string(++counter);
    const int id = Builder->AddLayer(alias_, "Нумерация");
    Builder->AddField(id, FieldSpec("ID", "ID", 1, 0));
    Builder->AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
    Builder->AddField(id, FieldSpec("Номер", "INTFIELD00", 1, 2));
    Builder->AddField(id, FieldSpec("Год", "INTFIELD01", 1, 1));
    Builder->AddField(id, FieldSpec("Вид", "STRFIELD00", 3, 1));
    Builder->AddField(id, FieldSpec("Примечание", "INTFIELD02", 1, 3));
    return id;
  }
  //! A stored row of the layer.
  void Store(int layerId, int number, const Variant& year, const Variant& kind,
             const Variant& note = Variant::Null()) {
    Builder->AddRow(layerId, {{"INTFIELD00", Variant(number)},
                              {"INTFIELD01", year},
                              {"STRFIELD00", kind},
                              {"INTFIELD02", note}});
  }
  //! The layer opened empty on a connection (the fixture's own when none is given); new
  //! records take their identifiers from the database.
  Ref<TLayer> Open(int layerId, const Ref<TQueryManager>& connection = nullptr) {
    const Ref<TQueryManager> qm = connection ? connection : Database;
    Ref<TLayerDescription> description = MakeRef<TLayerDescription>();
    description->SetQueryManager(qm);
    description->Open(layerId);
    Ref<TLayer> layer = TLayer::Create(Ref<ILayerDescription>(description), 0, 0);
    layer->Customizer()->SetQueryManager(qm);
    layer->Customizer()->SetHostObject(
        Ref<IInterface>(Ref<IGEN>(MakeRef<TDatabaseGenerators>(qm))));
    Ulayersave::ConnectLayerSaveQueryControllers(Ref<IConnectionPoints>(layer),
                                                 Ref<ILayerDescription>(description));
    layer->OpenEmpty();
    // The save queries are formed here, before saves may run side by side.
    layer->GetQueries(2);
    return layer;
  }
  //! Appends a record of the layer and leaves it current.
  static void Add(TLayer& layer, const Variant& number, const Variant& year, const Variant& kind,
                  const Variant& note = Variant::Null()) {
    TStaticSet& data = *layer.GetData();
    data.Append();
    data.FieldByName("LayerRef")->SetAsInteger(layer.LayerID());
    data.FieldByName("Номер")->SetValue(number);
    data.FieldByName("Год")->SetValue(year);
    data.FieldByName("Вид")->SetValue(kind);
    data.FieldByName("Примечание")->SetValue(note);
    data.Post();
  }
  static Ref<IParamValues> Params(const Ref<TLayer>& layer, const std::string& groups,
                                  std::optional<int> multiplier = {}, bool everyRecord = false) {
    Ref<IParamValues> params = TParamValues::Create(
        {{"Слой", AsItf(layer)}, {"ИмяПоля", "Номер"}, {"ПоляОграничений", groups}});
    if (multiplier) params->Set_Value("Множитель", *multiplier);
    if (everyRecord) params->Set_Value("ПроверитьВсеЗаписи", true);
    return params;
  }
  static Variant Number(TLayer& layer) { return layer.GetData()->FieldByName("Номер")->Value(); }
  //! The stored numbers of the layer, in order.
  std::vector<int> StoredNumbers(int layerId) {
    TSqlParams p;
    p.SetParam("pLayer", layerId);
    Ref<TStaticSet> rows = Database->OpenQuery(
        "select INTFIELD00 from LayerData where LayerRef = @pLayer order by INTFIELD00", p);
    std::vector<int> numbers;
    for (rows->First(); !rows->Eof(); rows->Next()) numbers.push_back(rows->Fields(0)->AsInteger());
    return numbers;
  }

  std::string alias_;
};

struct TNumberCase {
  const char* Title;
  std::vector<std::tuple<int, Variant, Variant, Variant>> Stored;  // number, year, kind, note
  std::vector<std::tuple<Variant, Variant, Variant>> InMemory;     // number, year, kind
  std::tuple<Variant, Variant, Variant> Current;                   // year, kind, note
  std::string Groups;
  std::optional<int> Multiplier;
  int Expected;
};

const Variant kNull = Variant::Null();

const std::vector<TNumberCase> kNumberCases = {
    {"empty storage and data", {}, {}, {kNull, kNull, kNull}, "", {}, 1},
    {"empty, multiplier 1", {}, {}, {kNull, kNull, kNull}, "", 1, 1},
    {"empty, multiplier 100", {}, {}, {kNull, kNull, kNull}, "", 100, 100},
    {"stored 7, in memory 9",
     {{7, 2025, "А", kNull}},
     {{9, 2025, "А"}},
     {2025, "А", kNull},
     "Год",
     {},
     10},
    {"multiplier added to the last",
     {{7, 2025, "А", kNull}},
     {},
     {2025, "А", kNull},
     "Год",
     100,
     107},
    {"other groups do not count",
     {{3, 2025, "А", kNull}, {50, 2026, "А", kNull}, {40, 2025, "Б", kNull}},
     {{60, 2024, "А"}},
     {2025, "А", kNull},
     "Год,Вид",
     {},
     4},
    {"a null group field does not restrict",
     {{3, 2025, "А", kNull}, {6, 2026, "А", kNull}},
     {},
     {kNull, "А", kNull},
     "Год",
     {},
     7},
    {"a field of role 3 does not restrict",
     {{3, 2025, "А", 1}, {8, 2025, "А", 2}},
     {},
     {2025, "А", 1},
     "Примечание",
     {},
     9},
    {"text groups compare texts",
     {{2, 2025, "О'Брайен", kNull}, {9, 2025, "Другой", kNull}},
     {},
     {2025, "О'Брайен", kNull},
     "Вид",
     {},
     3},
};

class LastNumberTableTest : public LastNumberTest,
                            public ::testing::WithParamInterface<TNumberCase> {};

TEST_P(LastNumberTableTest, NumbersTheCurrentRecord) {
  const TNumberCase& c = GetParam();
  const int id = AddNumberedLayer();
  for (const auto& [number, year, kind, note] : c.Stored) Store(id, number, year, kind, note);
  Ref<TLayer> layer = Open(id);
  for (const auto& [number, year, kind] : c.InMemory) Add(*layer, number, year, kind);
  const auto& [year, kind, note] = c.Current;
  Add(*layer, kNull, year, kind, note);
  TSetLastNumberInLayer controller;
  controller.Perform(Params(layer, c.Groups, c.Multiplier));
  EXPECT_EQ(Number(*layer).AsInteger(), c.Expected);
  EXPECT_EQ(layer->GetData()->State(), dsBrowse);
}

INSTANTIATE_TEST_SUITE_P(Cases, LastNumberTableTest, ::testing::ValuesIn(kNumberCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(LastNumberTest, ARecordWithANumberKeepsIt) {
  const int id = AddNumberedLayer();
  Store(id, 7, 2025, "А");
  Ref<TLayer> layer = Open(id);
  Add(*layer, 3, 2025, "А");
  TSetLastNumberInLayer().Perform(Params(layer, "Год"));
  EXPECT_EQ(Number(*layer).AsInteger(), 3);
}

TEST_F(LastNumberTest, MissingFieldsRaiseWithTheLayersAlias) {
  const int id = AddNumberedLayer();
  Ref<TLayer> layer = Open(id);
  TSetLastNumberInLayer controller;
  // A closed or empty data set is left alone.
  controller.Perform(Params(layer, "Нет"));
  Add(*layer, kNull, 2025, "А");
  EXPECT_THAT([&] { controller.Perform(Params(layer, "Год,Нет")); },
              testing::ThrowsMessage<std::exception>("Поле \"Нет\" не найдено в слое " + alias_));
  Ref<IParamValues> params = Params(layer, "");
  params->Set_Value("ИмяПоля", "Номерок");
  EXPECT_THAT(
      [&] { controller.Perform(params); },
      testing::ThrowsMessage<std::exception>("Поле \"Номерок\" не найдено в слое " + alias_));
  EXPECT_TRUE(Number(*layer).IsNull());
  EXPECT_THAT(
      [&] {
        controller.Perform(TParamValues::Create({{"Слой", AsItf(layer)}}));
      },
      testing::ThrowsMessage<std::exception>(testing::HasSubstr("ИмяПоля")));
}

TEST_F(LastNumberTest, GroupValuesAreBoundNotPasted) {
  const int id = AddNumberedLayer();
  Store(id, 4, 2025, "О'Брайен");
  Ref<TLayer> layer = Open(id);
  Add(*layer, kNull, 2025, "О'Брайен");
  std::vector<std::string> statements;
  Ref<TQueryManager> qm = layer->Customizer()->GetQueryManager();
  qm->SetStatementLog([&](const std::string& sql) { statements.push_back(sql); });
  TSetLastNumberInLayer().Perform(Params(layer, "Год,Вид"));
  qm->SetStatementLog(nullptr);
  EXPECT_EQ(Number(*layer).AsInteger(), 5);
  ASSERT_FALSE(statements.empty());
  bool sawMaximum = false;
  for (const std::string& sql : statements) {
    EXPECT_EQ(sql.find("Брайен"), std::string::npos) << sql;
    EXPECT_EQ(sql.find("2025"), std::string::npos) << sql;
    if (sql.find("max(INTFIELD00)") != std::string::npos) sawMaximum = true;
  }
  EXPECT_TRUE(sawMaximum);
}

TEST_F(LastNumberTest, EveryRecordModeNumbersInWalkOrderPerGroup) {
  const int id = AddNumberedLayer();
  Store(id, 4, 2025, "А");
  Store(id, 20, 2026, "А");
  Ref<TLayer> layer = Open(id);
  TStaticSet& data = *layer->GetData();
  Add(*layer, kNull, 2025, "А");
  Add(*layer, kNull, 2026, "А");
  Add(*layer, kNull, 2025, "А");
  Add(*layer, 11, 2027, "А");
  Add(*layer, kNull, 2025, "А");
  // The layer's own filter hides a record: the walk numbers it too, and the filter comes back.
  data.SetFilter("Год <> 2026");
  data.SetFiltered(true);
  data.First();
  data.Next();
  const int position = data.RecNo();
  TSetLastNumberInLayer().Perform(Params(layer, "Год", {}, true));
  EXPECT_EQ(data.Filter(), "Год <> 2026");
  EXPECT_TRUE(data.Filtered());
  EXPECT_EQ(data.RecNo(), position);
  data.SetFiltered(false);
  std::vector<int> numbers;
  for (data.First(); !data.Eof(); data.Next()) numbers.push_back(Number(*layer).AsInteger());
  EXPECT_EQ(numbers, (std::vector<int>{5, 21, 6, 11, 7}));

  // With a multiplier the walk gives multiplier + number - 1.
  Ref<TLayer> other = Open(id);
  Add(*other, kNull, 2025, "А");
  Add(*other, kNull, 2025, "А");
  TSetLastNumberInLayer().Perform(Params(other, "Год", 100, true));
  std::vector<int> shifted;
  for (other->GetData()->First(); !other->GetData()->Eof(); other->GetData()->Next())
    shifted.push_back(Number(*other).AsInteger());
  EXPECT_EQ(shifted, (std::vector<int>{104, 105}));
}

TEST_F(LastNumberTest, StartUpRegistersTheController) {
  EXPECT_TRUE(Supports<TSetLastNumberInLayer>(
      Ucontrollersitf::CreateController(TSetLastNumberInLayer::RegisteredName)));
}

// Two users number one group on two connections, each when making the record: both see the
// stored 7 and take 8. The later save finds 8 stored by the other and stores the next free one.
TEST_F(LastNumberTest, ProvisionalNumbersAreConfirmedWhenSaved) {
  const int id = AddNumberedLayer();
  Store(id, 7, 2025, "А");
  Ref<TQueryManager> second = SharedTestDatabase().Connect();
  Ref<TLayer> first = Open(id);
  Ref<TLayer> other = Open(id, second);
  Add(*first, kNull, 2025, "А");
  TSetLastNumberInLayer().Perform(Params(first, "Год"));
  Add(*other, kNull, 2025, "А");
  TSetLastNumberInLayer().Perform(Params(other, "Год"));
  Add(*other, kNull, 2026, "А");
  TSetLastNumberInLayer().Perform(Params(other, "Год"));
  EXPECT_EQ(Number(*other).AsInteger(), 1) << "another group";
  other->GetData()->First();
  EXPECT_EQ(Number(*first).AsInteger(), 8);
  EXPECT_EQ(Number(*other).AsInteger(), 8);

  first->Save();
  other->Save();
  EXPECT_EQ(StoredNumbers(id), (std::vector<int>{1, 7, 8, 9}));
  other->GetData()->First();
  EXPECT_EQ(Number(*other).AsInteger(), 9) << "the layer holds what it stored";
  EXPECT_FALSE(other->UpdatesPending());

  // A number stored once is not taken again by a later save of the same record.
  other->GetData()->Edit();
  other->GetData()->FieldByName("Вид")->SetAsString("Б");
  other->GetData()->Post();
  other->Save();
  EXPECT_EQ(StoredNumbers(id), (std::vector<int>{1, 7, 8, 9}));
}

// Both numbering inside their saves at once: the second save waits for the first's guard and then
// reads the number the first stored.
TEST_F(LastNumberTest, TwoConnectionsNumberingInTheirSavesStoreDifferentNumbers) {
  const int id = AddNumberedLayer();
  Store(id, 7, 2025, "А");
  Ref<TQueryManager> second = SharedTestDatabase().Connect();
  Ref<TLayer> first = Open(id);
  Ref<TLayer> other = Open(id, second);
  for (const Ref<TLayer>& layer : {first, other}) {
    Add(*layer, kNull, 2025, "А");
    WeakRef<TLayer> weak = layer;
    layer->ConnectController("ДоСохраненияИзменений", Fn([weak](const Ref<IParamValues>&) {
                               Ref<TLayer> held = weak.Lock();
                               TSetLastNumberInLayer().Perform(Params(held, "Год"));
                             }));
  }
  std::optional<std::thread> racer;
  std::string racerError;
  std::atomic<bool> racerEnded{false}, racerWaited{false};
  const int64_t otherConnection = Ustatementbarrier::AttachmentOf(*second);
  first->ConnectController("ПередЗакрытиемТранзакции", Fn([&](const Ref<IParamValues>&) {
                             if (racer) return;
                             // The other user saves while this save has written but not committed;
                             // this save ends only once the other's numbering waits on this one's
                             // guard row (a numbering that does not wait ends on its own, and this
                             // save then ends too).
                             racer.emplace([&] {
                               try {
                                 other->Save();
                               } catch (const std::exception& e) {
                                 racerError = e.what();
                               }
                               racerEnded = true;
                             });
                             racerWaited = Ustatementbarrier::WaitForRunningStatement(
                                 otherConnection, "SaveGuards", [&] { return racerEnded.load(); });
                           }));
  first->Save();
  ASSERT_TRUE(racer);
  racer->join();
  EXPECT_TRUE(racerWaited) << "the other numbering did not wait on this save's guard row";
  EXPECT_EQ(racerError, "");
  EXPECT_EQ(Number(*first).AsInteger(), 8);
  EXPECT_EQ(Number(*other).AsInteger(), 9);
  EXPECT_EQ(StoredNumbers(id), (std::vector<int>{7, 8, 9}));
}

}  // namespace
