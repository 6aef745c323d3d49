// The handlers of operation types over the demo metadata and the system started as quillon starts
// it: the merge templates and mapping lists as tables, relative changes, indexing and notes over
// seeded random layers checked against the database's own GROUP BY and an exact decimal model,
// the percent work fields, and the extended grouping with the register's fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "amendments/ExtendedGrouping.h"
#include "amendments/ModificationModel.h"
#include "amendments/OperationControllers.h"
#include "host/tests/StartedDemoHost.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/OperationMetaRecords.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/host/Variables.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"

namespace operation_controllers_test {

using namespace Uoperationcontrollers;

// ---- Templates and mapping lists -------------------------------------------------------------

TEST(OperationTemplatesTest, TemplatesAndMappingListsAreBuiltAsTheHandlersUseThem) {
  // Each mapping item reads "target=source": the left name is a field of the layer, the right one
  // a field of the operation's data. In the relative template the parameters gain an aggregate, so
  // "Сумма=Дельта" comes out as "Сумма=sum(Дельта)", while the key "КБК=КБК" is copied as it
  // stands and its left name also goes into "keys=".
  const TBindParams params = {{"Маппинг.Ключи", "КБК=КБК"},
                              {"Маппинг.Параметры", "Сумма=Дельта,Сумма1=Дельта1"}};
  // Result is computed while the array is initialised, so every builder has run before the first
  // comparison. An exception from any of them ends the whole test without naming a case.
  struct TCase {
    const char* Name;
    std::string Result;
    std::string Expected;
  } cases[] = {
      {"relative changes", BuildModificationsTemplate(params, "", "", false, false, 2, "L"),
       "default=false;keys=КБК;КБК=КБК;Сумма=sum(Дельта);Сумма1=sum(Дельта1)"},
      {"relative changes with the budget and the mark",
       BuildModificationsTemplate(params, "", "", true, true, 2, "L"),
       "default=false;keys=КБК,BudgetRef;КБК=КБК;BudgetRef=BudgetRef;Сумма=sum(Дельта);"
       "Сумма1=sum(Дельта1);UpdateGroupIndex=UpdateGroupIndex"},
      {"relative changes with extra keys",
       BuildModificationsTemplate(params, "Раздел=Р", "", false, false, 2, "L"),
       "default=false;keys=КБК,Раздел;КБК=КБК;Раздел=Р;Сумма=sum(Дельта);Сумма1=sum(Дельта1)"},
      {"a note keeps its commas",
       BuildNoteTemplate({{"Маппинг.Ключи", "КБК=КБК"},
                          {"Маппинг.Параметры", "Примечание=Текст,Основание=Причина"}},
                         "", "", false, 4, "L"),
       "insert=false;default=false;keys=КБК;КБК=КБК;Примечание=Текст,Основание=Причина"},
      {"the last parameter of a name wins, the values fragment follows",
       BuildNoteTemplate({{"маппинг.ключи", "A=A"},
                          {"Маппинг.Ключи", "КБК=КБК"},
                          {"Маппинг.Параметры", "Примечание=Текст"},
                          {"Маппинг.Значения", "Флаг=1"}},
                         "", "", true, 4, "L"),
       "insert=false;default=false;keys=КБК,BudgetRef;КБК=КБК;BudgetRef=BudgetRef;"
       "Примечание=Текст; Флаг=1"},
      {"\"-*\" replaces the list by the extras", MergeMappingList("КБК=КБК,Раздел=Р", "-*,Код=Код"),
       "Код=Код"},
      {"\"-Код\" drops the item Код", MergeMappingList("КБК=КБК,Код=К", "-Код"), "КБК=КБК"},
      {"blank items vanish", MergeMappingList("КБК=КБК,,", ",Код=Код,"), "КБК=КБК,Код=Код"},
      {"an empty base takes the extras", MergeMappingList("", "Код=Код"), "Код=Код"},
      {"an identifier ends at a sign", ExtractIdentifier("A=Операция.ИмяОперации+1", 12),
       "ИмяОперации"},
      {"blanks before an identifier are skipped", ExtractIdentifier("x=  Заявка_ИД.Имя\\1,", 3),
       "Заявка_ИД.Имя\\1"},
      {"Ё is no identifier letter", ExtractIdentifier("ЁлкаЁ", 2), "лка"},
  };
  // A non-fatal check, so one wrong template does not hide the others; the case name is the only
  // thing that tells them apart in the output.
  for (const TCase& c : cases) EXPECT_EQ(c.Result, c.Expected) << c.Name;
}

// Starts from a complete pair of parameters and removes one of them in turn, then runs both
// builders on what is left. That makes four refusals, which must all carry the same wording
// whichever builder raised them.
TEST(OperationTemplatesTest, AMissingKeyOrValueMappingNamesTheParameterTheTypeAndTheLayer) {
  const char* const names[] = {"Маппинг.Ключи", "Маппинг.Параметры"};
  for (const char* missing : names) {
    TBindParams params = {{"Маппинг.Ключи", "КБК=КБК"}, {"Маппинг.Параметры", "Сумма=Дельта"}};
    // The list is rebuilt at the top of the loop, so just the parameter under test is absent here
    // and the message cannot be caused by the other one.
    params.erase(std::remove_if(params.begin(), params.end(),
                                [&](const TBindParam& p) { return p.Name == missing; }),
                 params.end());
    // The whole text is compared, not a part of it: for the first name it ends in "Маппинг.Ключи в
    // настройках операции 7 для слоя Слой.Х", where 7 and the alias are the values handed to the
    // builders below.
    const std::string expected = std::string("Не определен параметр ") + missing +
                                 " в настройках операции 7 для слоя Слой.Х";
    // 0 picks the template of relative changes and 1 the template of notes.
    for (int note = 0; note < 2; ++note) {
      try {
        if (note)
          BuildNoteTemplate(params, "", "", false, 7, "Слой.Х");
        else
          BuildModificationsTemplate(params, "", "", false, false, 7, "Слой.Х");
        // Reached only when the builder returned normally, that is, when it accepted the
        // incomplete list.
        ADD_FAILURE() << missing << " was not missed";
      } catch (const EBaseException& e) {
        EXPECT_EQ(e.what(), expected);
      }
    }
  }
}

// 600 identifiers give 255 + 255 + 90. The full batches are cut from the end of the list and run
// backwards, 600 down to 346 and then 345 down to 91; what remains at the front makes the last
// batch.
TEST(OperationTemplatesTest, OperationDataIsReadInBatchesOf255TakenFromTheEnd) {
  std::vector<std::string> ids;
  for (int i = 1; i <= 600; ++i) ids.push_back(std::to_string(i));
  const auto batches = OperationBatches(ids);
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0].size(), 255u);
  EXPECT_EQ(batches[0].front(), "600");
  EXPECT_EQ(batches[0].back(), "346");
  EXPECT_EQ(batches[1].front(), "345");
  EXPECT_EQ(batches[1].back(), "91");
  // Unlike the full batches, the remainder keeps the order of the input: 1, 2, … 90. Comparing the
  // whole vector pins that order as well as the size.
  EXPECT_EQ(batches[2], std::vector<std::string>(ids.begin(), ids.begin() + 90));
  // A list shorter than one batch is all remainder, so it comes back as a single batch.
  EXPECT_EQ(OperationBatches({"5"}), std::vector<std::vector<std::string>>{{"5"}});
}

//! A data set of integer fields and the given string fields, with its rows ("" is null).
Ref<TStaticSet> Rows(const std::vector<std::string>& integers,
                     const std::vector<std::string>& strings,
                     const std::vector<std::vector<std::string>>& rows) {
  // Fields are created with the integers first and the strings after them, and the values of a row
  // are matched to them by position. A row must follow that order and may not list more values
  // than there are fields; a shorter row leaves its last fields unset.
  auto set = MakeRef<TStaticSet>();
  for (const std::string& name : integers) set->CreateField(name, ftInteger);
  for (const std::string& name : strings) set->CreateField(name, ftString, 50);
  set->Open();
  for (const std::vector<std::string>& row : rows) {
    set->Append();
    // Integers are given as text too and stored through SetAsString, which lets one row type serve
    // both kinds of field.
    for (size_t i = 0; i < row.size(); ++i)
      if (!row[i].empty()) set->Fields(static_cast<int>(i))->SetAsString(row[i]);
    set->Post();
  }
  return set;
}

// The link goes in two steps. A data row with UpdateGroupIndex 1 finds the operation with ИД 1,
// whose Заявка_ИД is 11, and request 11 gives "письмо"; in the same way 2 leads through 12 to
// "закон".
TEST(OperationTemplatesTest, TheGroupingFillsRequestFieldsAndNeverHandsBackItsOwnLinks) {
  struct TCase {
    const char* Name;
    bool WithOperations;
    std::string Mapped;
    std::map<int, std::string> Values;  // "Основание" by operation
  } cases[] = {
      {"through the operations",
       true,
       "Основание=Основание,Сумма=Сумма",
       {{1, "письмо"}, {2, "закон"}}},
      // The request link comes from the operations: without them it stays empty, and its items
      // are no part of the mapping the controller merges with.
      {"without the operations", false, "Основание=Основание,Сумма=Сумма", {{1, ""}, {2, ""}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Ref<TStaticSet> data = Rows({"UpdateGroupIndex"}, {"Сумма"}, {{"1", "5"}, {"2", "6"}});
    // The target has no field "Основание" at the start, so the check further down proves that the
    // grouping created it there and not just in the operation data.
    Ref<TStaticSet> target = Rows({"ID"}, {"Сумма"}, {{"1", "7"}});
    TGroupingRegistry operations;
    // In the second case Rows keeps its default, which stands for operations that were not given.
    if (c.WithOperations)
      operations.Rows = Rows({"ИД", "Заявка_ИД"}, {}, {{"1", "11"}, {"2", "12"}});
    // Both requests leave Поправка_ИД empty, as nothing in this mapping asks for a field of an
    // amendment.
    const TGroupingRegistry requests{
        Rows({"ИД", "Поправка_ИД"}, {"Основание"}, {{"11", "", "письмо"}, {"12", "", "закон"}}),
        nullptr};
    // The string is read and rewritten: GroupingRegistries is evaluated on the original text
    // before the call begins, and the call then replaces "Заявка.Основание" by the plain field
    // name that the data now carries.
    std::string mapping = "Основание=Заявка.Основание,Сумма=Сумма";
    GroupRegistryFields(*data, *target, GroupingRegistries(mapping), operations, requests, {},
                        mapping);
    EXPECT_EQ(mapping, c.Mapped);
    // The link field must exist in both cases, even where no operations were there to fill it. The
    // mapping compared above shows that it is nevertheless not handed back as an item.
    ASSERT_TRUE(data->FindField(kRequestLink));
    EXPECT_TRUE(target->FindField("Основание"));
    // Keyed by operation number, which works because the two data rows belong to different
    // operations. An empty field reads as "", which is what the second case expects.
    std::map<int, std::string> values;
    for (data->First(); !data->Eof(); data->Next())
      values[static_cast<int>(data->FieldByName("UpdateGroupIndex")->AsInteger())] =
          data->FieldText("Основание");
    EXPECT_EQ(values, c.Values);
  }
}

// ---- Over the database -------------------------------------------------------------------------

//! A test layer: the keys "Раздел" and "Код", the sums "Сумма" and "Сумма1", the text
//! "Примечание" (default "новая строка") and "Признак" (default 7); and its operation data layer of
//! the same fields.
struct TTestLayers {
  // Both layers are addressed in two ways: by alias when they are opened or bound to an operation
  // type, and by identifier when rows are written or queried directly.
  std::string Alias, DataAlias;
  int ID = 0, DataID = 0;
};

// Codes of the operation types as the metadata stores them. They select the type in Type() and
// also form the last digit of the binding codes in MakeLayers, so they have to stay below 10.
constexpr int kRelative = 2, kPercent = 1, kNote = 4;

// Tests share a database, so they are kept apart by data: MakeLayers gives every call its own pair
// of layers, and each test marks its deltas with operation numbers of its own. A new test should
// do the same instead of relying on an empty table.
class OperationControllersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Host = &StartedDemoHost();
    Manager = GetLayersManager();
  }

  TQueryManager& Db() { return *Host->Database; }

  TTestLayers MakeLayers(bool withKeys = true) {
    // Static, so the number keeps growing across the tests of one run and no alias or binding code
    // is used twice.
    static int made = 0;
    TTestLayers layers;
    ++made;
    layers.Alias = "Тест.Операции.Слой." + std::to_string(made);
    layers.DataAlias = "Тест.Операции.Данные." + std::to_string(made);
    TMetadataBuilder builder(Db());
    // Pass 0 makes the layer itself and pass 1 the layer of operation data, with the same columns.
    // Only the first gets default values, so a default seen in a row after a handler ran can come
    // only from the description of the target layer.
    for (int data = 0; data < 2; ++data) {
      const int id = builder.AddLayer(data ? layers.DataAlias : layers.Alias, "Слой операций");
      // The columns are crossed over: the section lies in INTFIELD01 and the code in INTFIELD00.
      // AddRow and the SQL of the relative changes test name these columns directly and must be
      // changed together with this.
      builder.AddField(id, FieldSpec("Раздел", "INTFIELD01", 1, 1));
      builder.AddField(id, FieldSpec("Код", "INTFIELD00", 1, 1));
      builder.AddField(id, FieldSpec("Сумма", "FLOATFIELD00", 4, 2));
      builder.AddField(id, FieldSpec("Сумма1", "FLOATFIELD01", 4, 2));
      TFieldSpec note = FieldSpec("Примечание", "STRFIELD00", 3, 2);
      note.FieldSize = 100;
      if (!data) note.DefaultValue = "новая строка";
      builder.AddField(id, note);
      // "Признак" is in none of the mappings below. It therefore shows what a handler does with a
      // field that the operation says nothing about.
      TFieldSpec sign = FieldSpec("Признак", "INTFIELD02", 1, 2);
      if (!data) sign.DefaultValue = "7";
      builder.AddField(id, sign);
      (data ? layers.DataID : layers.ID) = id;
    }
    // The bindings of the three types to the layer, with the data layer and the mappings.
    const int bindings = builder.LayerIdOf(Uoperationmeta::kBindingsAlias);
    const int params = builder.LayerIdOf(Uoperationmeta::kParamsAlias);
    for (int type : {kPercent, kRelative, kNote}) {
      // For the third pair of layers and type 2 this gives 5000 + 30 + 2 = 5032. The step of 10
      // leaves room for the type, so the codes of different pairs do not meet.
      const int code = 5000 + made * 10 + type;
      builder.AddRow(bindings, {{"INTFIELD00", Variant(code)},
                                {"INTFIELD01", Variant(type)},
                                {"STRFIELD00", Variant(layers.Alias)},
                                {"STRFIELD01", Variant(layers.DataAlias)}});
      // A parameter row repeats the code, the type and the layer alias of its binding; those three
      // values tie the two tables together.
      auto param = [&](const std::string& name, const std::string& value) {
        builder.AddRow(params, {{"INTFIELD00", Variant(code)},
                                {"INTFIELD01", Variant(type)},
                                {"STRFIELD00", Variant(layers.Alias)},
                                {"STRFIELD01", Variant(name)},
                                {"STRFIELD02", Variant(value)}});
      };
      // Without keys the bindings still exist and still carry "Маппинг.Параметры", so a handler
      // gets as far as reading its settings and then misses exactly this parameter.
      if (withKeys) param("Маппинг.Ключи", "Раздел=Раздел,Код=Код");
      param("Маппинг.Параметры",
            type == kNote ? "Примечание=Примечание" : "Сумма=Сумма,Сумма1=Сумма1");
    }
    // The bindings were written as plain rows behind the back of the entity manager. Its lists of
    // these two system layers are reloaded so that the handlers find the new settings.
    Uentitymanager::ReloadSystemLayers(
        {Uoperationmeta::kBindingsAlias, Uoperationmeta::kParamsAlias});
    return layers;
  }

  void AddRow(int layer, int section, std::optional<int> code, const std::vector<Variant>& sums,
              int operation = 0, const std::string& note = {}) {
    // `sums` must hold two values, for "Сумма" and "Сумма1"; both are indexed without a check. A
    // missing code is written as an explicit null, which the indexing test uses to address a whole
    // section.
    std::vector<std::pair<std::string, Variant>> columns = {
        {"INTFIELD01", Variant(section)},
        {"INTFIELD00", code ? Variant(*code) : Variant::Null()},
        {"FLOATFIELD00", sums[0]},
        {"FLOATFIELD01", sums[1]}};
    if (!note.empty()) columns.emplace_back("STRFIELD00", Variant(note));
    // Operation 0 means a row of the layer itself: UpdateGroupIndex is then left out. Rows of
    // operation data need a number here, as the handlers select them by it.
    if (operation) columns.emplace_back("UpdateGroupIndex", Variant(operation));
    TMetadataBuilder(Db()).AddRow(layer, columns);
  }

  Ref<ILayer> Open(const std::string& alias, const Ref<IVariables>& context = nullptr) {
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
    // The cast is to a reference, so an object that is no TLayer raises std::bad_cast here instead
    // of giving a null pointer. The context is where a test puts the "Поправки.…" settings of the
    // run.
    dynamic_cast<TLayer&>(*layer).Open(Ref<IInterface>(context));
    return layer;
  }

  Ref<IOperationTypesMetaRec> Type(int code) {
    Ref<ILayersEntityManager> manager;
    Uglobalvars::ObjectFactory()->GetNamedObject<ILayersEntityManager>("LayersEntityManager",
                                                                       manager);
    Ref<TLayerEntityList> types = manager->GetEntityList(Uoperationmeta::kTypesAlias);
    // Entities that do not offer the interface are skipped. An unknown code falls through to
    // nullptr, which Run turns into a test failure.
    for (int i = 0; i < types->Size(); ++i)
      if (Ref<IOperationTypesMetaRec> type = Supports<IOperationTypesMetaRec>(types->Get(i)))
        if (type->Code() == code) return type;
    return nullptr;
  }

  //! Runs the handler of the type `code` over `layer` for `operation`.
  void Run(int code, const Ref<ILayer>& layer, const std::string& operations,
           bool dereference = true) {
    Ref<IOperationTypesMetaRec> type = Type(code);
    // A fatal check leaves only this function, not the test that called it; the caller goes on and
    // reads the layer unchanged.
    ASSERT_TRUE(type);
    Ref<IParamValues> params =
        TParamValues::Create({{"Операция.ИД", Variant(operations)},
                              {"Операция.ИсходныеДанные", Ref<IInterface>(layer)},
                              {"Операция.ТипОперации", Ref<IInterface>(type)}});
    // Set only to switch the option off. Otherwise the parameter stays absent, so the handler's
    // own default is what gets tested.
    if (!dereference) params->Set_Value("ВыполнитьРазыменовки", Variant(false));
    // The handler is found through the name stored in the operation type, not through a class
    // known to the test. It works on the layer passed in "Операция.ИсходныеДанные", so the caller
    // reads the result from the same reference.
    Ucontrollersitf::CreateController(type->Handler())->Perform(params);
  }

  Uhostsession::THost* Host = nullptr;
  TLayersManager* Manager = nullptr;
};

//! Micro-units of a value (integers of 10⁻⁶); nullopt for null.
using TMicro = std::optional<long long>;
// Sums are compared as integers because binary fractions do not hold kopecks exactly: 10.5 becomes
// 10500000, and llround absorbs the small error of the product. Null stays apart from 0 here;
// Money drops that difference where it does not matter.
TMicro Micro(TField* field) {
  if (!field || field->IsNull()) return std::nullopt;
  return std::llround(field->AsFloat() * 1e6);
}
TMicro MicroOf(const Variant& value) {
  if (value.IsClear()) return std::nullopt;
  return std::llround(value.AsDouble() * 1e6);
}
//! A sum as money reads it: an empty cell is nothing, as 0 is (a merge that adds only empty
//! deltas to an empty cell writes 0).
long long Money(const TMicro& value) {
  return value.value_or(0);
}

//! A row of a layer after a handler ran.
struct TRow {
  // Rows added by a handler carry a negative identifier until they are stored. A null is read as
  // 0, which satisfies neither the check for a new row nor the one for an old row.
  long long ID = 0;
  long long LayerRef = 0;
  TMicro Sum, Sum1;
  std::string Note, Sign;
};

// Moves the cursor of the layer's own data set and leaves it at the end. When two rows share a key
// the map keeps the later one, while `count` counts both, so comparing it with the expected number
// of keys reveals duplicated rows.
std::map<std::pair<int, int>, TRow> RowsByKey(const Ref<ILayer>& layer, size_t* count = nullptr) {
  std::map<std::pair<int, int>, TRow> rows;
  TStaticSet& data = *layer->GetData();
  if (count) *count = 0;
  for (data.First(); !data.Eof(); data.Next()) {
    if (count) ++*count;
    TRow row;
    row.ID = data.FieldByName("ID")->IsNull() ? 0 : data.FieldByName("ID")->AsInteger();
    row.LayerRef =
        data.FieldByName("LayerRef")->IsNull() ? 0 : data.FieldByName("LayerRef")->AsInteger();
    row.Sum = Micro(data.FieldByName("Сумма"));
    row.Sum1 = Micro(data.FieldByName("Сумма1"));
    row.Note = data.FieldText("Примечание");
    row.Sign = data.FieldText("Признак");
    rows[{static_cast<int>(data.FieldByName("Раздел")->AsInteger()),
          static_cast<int>(data.FieldByName("Код")->AsInteger())}] = row;
  }
  return rows;
}

//! A random sum in kopecks: null one time in six, else up to ±99 999,99.
std::optional<long long> RandomKopecks(std::mt19937& random) {
  if (random() % 6 == 0) return std::nullopt;
  // The remainder lies in 0…19999998, so the result lies in −9999999…9999999. The cast comes
  // before the subtraction because the generator returns an unsigned number, which would wrap
  // around instead of going below zero.
  return static_cast<long long>(random() % 19999999) - 9999999;
}
Variant AsVariant(const std::optional<long long>& kopecks) {
  return kopecks ? Variant(static_cast<double>(*kopecks) / 100.0) : Variant::Null();
}
TMicro KopecksToMicro(const std::optional<long long>& kopecks) {
  // One kopeck is 0,01, that is 10000 units of 10⁻⁶.
  return kopecks ? TMicro(*kopecks * 10000) : std::nullopt;
}

// Three results are compared for every key: the rows the handler produced, the sums the database
// computes from the stored rows, and an integer model kept while the rows are seeded. A mistake in
// the seeding thus shows up as a difference between the model and the database.
TEST_F(OperationControllersTest, RelativeChangesAddTheSummedDeltasAndInsertNewKeysAsTheOracleSays) {
  // The seed is fixed and numbers are drawn by remainder from the raw generator, whose sequence
  // the C++ standard defines, so a failure comes back with the same data. Adding or moving a draw
  // changes all data after it.
  std::mt19937 random(161);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const TTestLayers layers = MakeLayers();
    // The layer: 50 to 500 rows of distinct codes; the code's hundreds are its section.
    const int size = 50 + static_cast<int>(random() % 451);
    // The vector allows a random pick by index for the deltas; the set below keeps the codes
    // distinct, so the layer starts with one row per key.
    std::vector<int> codes;
    std::map<std::pair<int, int>, std::pair<TMicro, TMicro>> model;
    std::set<int> used;
    while (static_cast<int>(codes.size()) < size) {
      const int code = 1 + static_cast<int>(random() % 5000);
      if (!used.insert(code).second) continue;
      codes.push_back(code);
      const auto s0 = RandomKopecks(random), s1 = RandomKopecks(random);
      AddRow(layers.ID, code / 100, code, {AsVariant(s0), AsVariant(s1)});
      model[{code / 100, code}] = {KopecksToMicro(s0), KopecksToMicro(s1)};
    }
    // The operation: deltas on codes of the layer and on new ones, several per key.
    const int operation = 9100 + round;
    const int deltas = 20 + static_cast<int>(random() % 200);
    std::map<std::pair<int, int>, std::pair<TMicro, TMicro>> added;
    for (int i = 0; i < deltas; ++i) {
      // About two deltas in three hit a code of the layer. The others take 5001…5040, above the
      // largest seeded code of 5000, so they are certain to be new; with only 40 such codes some
      // of them collect several deltas.
      const int code =
          random() % 3 ? codes[random() % codes.size()] : 5001 + static_cast<int>(random() % 40);
      const auto d0 = RandomKopecks(random), d1 = RandomKopecks(random);
      AddRow(layers.DataID, code / 100, code, {AsVariant(d0), AsVariant(d1)}, operation);
      // An empty delta leaves the cell untouched, so a cell stays empty only if nothing but empty
      // values met in it. The first real delta turns an empty cell into a number, starting from 0.
      auto add = [](TMicro& into, const std::optional<long long>& delta) {
        if (delta) into = into.value_or(0) + *delta * 10000;
      };
      // Both branches are elements of a map, so `slot` refers to the stored element and the
      // additions below reach it. Indexing `added` also creates the entry when both deltas are
      // empty: such a key still counts as a new row.
      auto& slot =
          model.count({code / 100, code}) ? model[{code / 100, code}] : added[{code / 100, code}];
      add(slot.first, d0);
      add(slot.second, d1);
    }
    // The oracle: the database's own sums of the layer's rows and of the deltas.
    TSqlParams p;
    p.SetParam("L", Variant(layers.ID));
    p.SetParam("D", Variant(layers.DataID));
    p.SetParam("O", Variant(operation));
    // The constant b tells the origin of a row, 1 for the layer and 0 for the operation. After
    // grouping, max(b) is 0 just for keys that occur in the deltas alone, which are the ones that
    // must be inserted.
    Ref<TStaticSet> oracle = Db().OpenQuery(
        "select k1, k0, sum(s0) as s0, sum(s1) as s1, max(b) as b from ("
        " select INTFIELD01 as k1, INTFIELD00 as k0, FLOATFIELD00 as s0, FLOATFIELD01 as s1,"
        "  1 as b from LayerData where LayerRef = @L"
        " union all select INTFIELD01, INTFIELD00, FLOATFIELD00, FLOATFIELD01, 0 from LayerData"
        "  where LayerRef = @D and UpdateGroupIndex = @O) group by k1, k0",
        p);
    Ref<ILayer> layer = Open(layers.Alias);
    Run(kRelative, layer, std::to_string(operation), false);
    size_t count = 0;
    const auto rows = RowsByKey(layer, &count);
    // Every key, old or new, must have exactly one row; several deltas on a new key may not give
    // several rows.
    EXPECT_EQ(count, model.size() + added.size());
    size_t checked = 0;
    std::set<long long> newIDs;
    for (oracle->First(); !oracle->Eof(); oracle->Next(), ++checked) {
      const std::pair<int, int> key{static_cast<int>(oracle->FieldByName("k1")->AsInteger()),
                                    static_cast<int>(oracle->FieldByName("k0")->AsInteger())};
      SCOPED_TRACE(key.second);
      auto row = rows.find(key);
      ASSERT_NE(row, rows.end());
      const TMicro s0 = MicroOf(oracle->FieldByName("s0")->Value());
      const TMicro s1 = MicroOf(oracle->FieldByName("s1")->Value());
      EXPECT_EQ(Money(row->second.Sum), Money(s0));
      EXPECT_EQ(Money(row->second.Sum1), Money(s1));
      // Every oracle key is in one of the two maps, since each seeded row was recorded in one of
      // them; at() would throw if that ever ceased to hold.
      const auto& exact = model.count(key) ? model.at(key) : added.at(key);
      EXPECT_EQ(Money(exact.first), Money(s0));
      EXPECT_EQ(Money(exact.second), Money(s1));
      if (oracle->FieldByName("b")->AsInteger() == 0) {
        // A new key: a new row with a negative identifier, the layer and the defaults.
        EXPECT_LT(row->second.ID, 0);
        newIDs.insert(row->second.ID);
        EXPECT_EQ(row->second.LayerRef, layers.ID);
        EXPECT_EQ(row->second.Note, "новая строка");
        EXPECT_EQ(row->second.Sign, "7");
      } else {
        EXPECT_GT(row->second.ID, 0);
        // The default text belongs to inserted rows only. A row that was already there keeps its
        // empty note although its sums changed.
        EXPECT_EQ(row->second.Note, "");
      }
    }
    // Each oracle key was found among the rows; equal numbers then mean that the layer holds no
    // key beyond them.
    EXPECT_EQ(checked, count);
    // Each new row needs an identifier of its own; two rows sharing one would make the set smaller
    // than the number of new keys.
    EXPECT_EQ(newIDs.size(), added.size());
  }
}

// The expected value is worked out in integers: a seeded sum is a multiple of 10000 units, so
// multiplying by a percentage in hundredths and dividing by 10000 leaves no remainder. 200 at 110
// % is 200000000 × 11000 / 10000 = 220000000. The largest product is near 1,5·10¹⁵, far within
// long long.
TEST_F(OperationControllersTest, IndexingScalesByThePercentagesOfEachKeySetToTheExactQuotient) {
  std::mt19937 random(1610);
  const TTestLayers layers = MakeLayers();
  const int size = 50 + static_cast<int>(random() % 451);
  std::map<std::pair<int, int>, std::pair<TMicro, TMicro>> model;
  std::vector<int> codes;
  std::set<int> used;
  while (static_cast<int>(codes.size()) < size) {
    const int code = 1 + static_cast<int>(random() % 3000);
    if (!used.insert(code).second) continue;
    codes.push_back(code);
    const auto s0 = RandomKopecks(random), s1 = RandomKopecks(random);
    AddRow(layers.ID, code / 100, code, {AsVariant(s0), AsVariant(s1)});
    model[{code / 100, code}] = {KopecksToMicro(s0), KopecksToMicro(s1)};
  }
  // Percentages with kopecks on distinct codes of the layer and on new ones (which add nothing),
  // some empty; then a whole section raised by a row without a code, on its own key set.
  const int operation = 9200;
  std::set<int> named;
  auto scale = [](TMicro& value, const std::optional<long long>& percent) {
    // value (10⁻⁶) × percent (10⁻²) / 100 is exact in 10⁻⁶ when the value holds kopecks.
    if (value && percent) value = *value * *percent / 10000;
  };
  for (int i = 0; i < 60; ++i) {
    // Three picks in four name a code of the layer. The rest use 4001…4060, above the seeded
    // maximum of 3000, and must not produce rows.
    const int code = random() % 4 ? codes[random() % codes.size()] : 4001 + i;
    // Section 7 is left to the row without a code further down, so no sum is scaled twice. A code
    // is also named only once, which keeps the model to one factor per row.
    if (code / 100 == 7 || !named.insert(code).second) continue;
    // Percentages run from 50,00 to 149,99, and one in five is empty. An empty percentage leaves
    // the sum as it is; it does not count as 0 %.
    const auto p0 = random() % 5 ? std::optional<long long>(5000 + random() % 10000) : std::nullopt;
    const auto p1 = random() % 5 ? std::optional<long long>(5000 + random() % 10000) : std::nullopt;
    AddRow(layers.DataID, code / 100, code, {AsVariant(p0), AsVariant(p1)}, operation);
    if (model.count({code / 100, code})) {
      scale(model[{code / 100, code}].first, p0);
      scale(model[{code / 100, code}].second, p1);
    }
  }
  // With no code the row applies to all codes 700…799 of the section. Only "Сумма" has a
  // percentage here, so "Сумма1" of these rows has to stay as seeded.
  AddRow(layers.DataID, 7, std::nullopt, {Variant(110.0), Variant::Null()}, operation);
  for (auto& [key, sums] : model)
    if (key.first == 7) scale(sums.first, 11000);
  // A value of 200 at 110 becomes 220.
  AddRow(layers.ID, 99, 9999, {Variant(200.0), Variant(200.0)});
  AddRow(layers.DataID, 99, 9999, {Variant(110.0), Variant::Null()}, operation);
  model[{99, 9999}] = {TMicro(220000000), TMicro(200000000)};

  Ref<ILayer> layer = Open(layers.Alias);
  Run(kPercent, layer, std::to_string(operation));
  size_t count = 0;
  const auto rows = RowsByKey(layer, &count);
  // The codes from 4001 on are in the operation data but not in the model, so an inserted row
  // would show here.
  EXPECT_EQ(count, model.size());
  for (const auto& [key, sums] : model) {
    SCOPED_TRACE(key.second);
    auto row = rows.find(key);
    ASSERT_NE(row, rows.end());
    // Compared without Money: multiplying must keep an empty cell empty, and a 0 in its place is
    // an error.
    EXPECT_EQ(row->second.Sum, sums.first);
    EXPECT_EQ(row->second.Sum1, sums.second);
  }
  // The work fields never reach the layer, and its rows carry no pending change.
  EXPECT_FALSE(layer->GetData()->FindField("Сумма_Сумма"));
  EXPECT_FALSE(layer->UpdatesPending());
}

// Row 101 is matched by the operation and row 102 is not, while 555 exists only in the operation.
// With collapse just the note of 101 may change; without it both rows of the operation are added
// whatever their keys.
TEST_F(OperationControllersTest, NotesChangeTextsOnlyAndWithoutCollapseTheRowsAreAppended) {
  const TTestLayers layers = MakeLayers();
  AddRow(layers.ID, 1, 101, {Variant(10.5), Variant(1.0)});
  AddRow(layers.ID, 1, 102, {Variant(20.25), Variant(2.0)});
  // The sums of this row are empty on purpose: 101 must keep its 10,5. The comma in the text
  // checks that a value is not split the way a mapping list is.
  AddRow(layers.DataID, 1, 101, {Variant::Null(), Variant::Null()}, 9300, "первая, с запятой");
  AddRow(layers.DataID, 1, 555, {Variant(1.0), Variant(1.0)}, 9300, "нет такой строки");
  Ref<ILayer> layer = Open(layers.Alias);
  Run(kNote, layer, "9300");
  size_t count = 0;
  auto rows = RowsByKey(layer, &count);
  // Still two rows: a note for a key that the layer does not have inserts nothing.
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(rows[std::make_pair(1, 101)].Note, "первая, с запятой");
  EXPECT_EQ(rows[std::make_pair(1, 101)].Sum, TMicro(10500000));
  EXPECT_EQ(rows[std::make_pair(1, 102)].Note, "");

  // Without collapse every handler appends the operation's rows as they are.
  for (int code : {kRelative, kPercent, kNote}) {
    SCOPED_TRACE(code);
    Ref<IVariables> context = CoVariables::Create();
    // The setting travels in the context of the layer, not in the parameters of the handler, so
    // the layer has to be opened anew with it.
    context->SetValue("Поправки.СвернутьПоправки", Variant(false));
    Ref<ILayer> appended = Open(layers.Alias, context);
    Run(code, appended, "9300", false);
    rows = RowsByKey(appended, &count);
    // Two rows of the layer plus two of the operation. Key 101 now occurs twice and the map holds
    // one of them, so the checks below look at 555, which is there once.
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(rows[std::make_pair(1, 555)].Sum, TMicro(1000000));
    EXPECT_EQ(rows[std::make_pair(1, 555)].Note, "нет такой строки");
  }
}

// The message alone would not show when the refusal came. The layer is therefore read again after
// the exception: 10 must not have become 15, no row may be added and the note must still be empty.
TEST_F(OperationControllersTest, ABindingWithoutKeysIsRefusedBeforeTheLayerChanges) {
  const TTestLayers layers = MakeLayers(false);
  AddRow(layers.ID, 1, 101, {Variant(10.0), Variant(1.0)});
  AddRow(layers.DataID, 1, 101, {Variant(5.0), Variant(5.0)}, 9400, "текст");
  for (int code : {kRelative, kNote}) {
    // Each type gets a newly opened layer, so the second check does not depend on what the first
    // handler did.
    Ref<ILayer> layer = Open(layers.Alias);
    try {
      Run(code, layer, "9400");
      ADD_FAILURE() << code << ": no error";
    } catch (const EBaseException& e) {
      EXPECT_EQ(e.what(), "Не определен параметр Маппинг.Ключи в настройках операции " +
                              std::to_string(code) + " для слоя " + layers.Alias);
    }
    size_t count = 0;
    auto rows = RowsByKey(layer, &count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(rows[std::make_pair(1, 101)].Sum, TMicro(10000000));
    EXPECT_EQ(rows[std::make_pair(1, 101)].Note, "");
  }
}

// Both layers are given the same context, whose alias list names only the first one. The first
// must get empty extras and the second must get both strings unchanged, "-*" included, because
// merging them is a later step.
TEST_F(OperationControllersTest, TheExtrasAreLeftOutOnlyForTheLayersTheAliasListNames) {
  const TTestLayers first = MakeLayers(), second = MakeLayers();
  for (const TTestLayers* layers : {&first, &second}) {
    Ref<IVariables> context = CoVariables::Create();
    // The alias is the second item, which checks that the list is taken apart and not compared as
    // one string.
    context->SetValue("Поправки.ДопАлиасы", Variant("Прочее," + first.Alias));
    context->SetValue("Поправки.ДопКлючи", Variant("-*,Код=Код"));
    context->SetValue("Поправки.ДопМаппинг", Variant("Признак=Признак"));
    Ref<ILayer> layer = Open(layers->Alias, context);
    const TOperationParams p = ReadOperationParams(
        "Тест", TParamValues::Create({{"Операция.ИД", Variant("1")},
                                      {"Операция.ИсходныеДанные", Ref<IInterface>(layer)},
                                      {"Операция.ТипОперации", Ref<IInterface>(Type(kRelative))}}));
    EXPECT_EQ(p.DescriptionAlias, layers->DataAlias);
    EXPECT_EQ(p.TypeCode, kRelative);
    EXPECT_EQ(p.ExtraKeys, layers == &first ? "" : "-*,Код=Код");
    EXPECT_EQ(p.ExtraParams, layers == &first ? "" : "Признак=Признак");
    // The parameter is stored as "Маппинг.Ключи" and asked for in lower case, so the lookup must
    // ignore case for Cyrillic letters too.
    EXPECT_EQ(LastParam(p.Params, "маппинг.ключи"), "Раздел=Раздел,Код=Код");
  }
}

// The mapping of the percent type names two sums, so there are two work fields, each called after
// its field twice over: "Сумма" gives "Сумма_Сумма".
TEST_F(OperationControllersTest, ThePercentFieldControllerMakesEachWorkFieldOnce) {
  const TTestLayers layers = MakeLayers();
  Ref<ILayer> layer = Manager->CreateLayer(Variant(layers.Alias));
  // The layer is created without Open, and a set that is already active is closed, so that the
  // fields are added to a closed data set.
  if (layer->GetData()->Active()) layer->GetData()->Close();
  const int before = layer->GetData()->FieldCount();
  // The second run meets the fields of the first and must leave them alone: the count grows by 2,
  // not by 4.
  for (int run = 0; run < 2; ++run)
    Ucontrollersitf::CreateController(TCreatePercentFieldsController::RegisteredName)
        ->Perform(TParamValues::Create({{"Операция.ИсходныеДанные", Ref<IInterface>(layer)}}));
  TStaticSet& data = *layer->GetData();
  EXPECT_EQ(data.FieldCount(), before + 2);
  ASSERT_TRUE(data.FindField("Сумма_Сумма"));
  EXPECT_EQ(data.FieldByName("Сумма_Сумма")->DataType(), data.FieldByName("Сумма")->DataType());
  EXPECT_FALSE(data.FieldByName("Сумма1_Сумма1")->Required());
}

// ---- The extended grouping ---------------------------------------------------------------------

TEST_F(OperationControllersTest, TheExtendedGroupingBringsTheRegisterFieldsIntoTheOperationData) {
  // Operations are opened from the requests, so the two sets belong together and the links from
  // operation to request can be followed. All cases share them.
  Ref<ILayer> requests = Umodificationmodel::OpenRequests(nullptr);
  Ref<ILayer> operations = Umodificationmodel::OpenOperationsOfRequests(requests, nullptr);
  const Variant withOperations = Variant(Ref<IInterface>(operations));
  const Variant withRequests = Variant(Ref<IInterface>(requests));
  // An empty Field skips the check of values. Only when SourceFields is empty too is the case
  // taken as "nothing may change" and are the field counts compared; the last case has a source
  // field, although its mapping item stays unresolved.
  struct TCase {
    const char* Name;
    std::string Mapping;
    Variant Operations, Requests;
    std::string Mapped;                     // the mapping handed back
    std::string Field;                      // a field of the operation data
    std::map<int, std::string> Values;      // its value by operation
    std::vector<std::string> SourceFields;  // fields the source then has
  } cases[] = {
      {"no prefix: nothing happens",
       "Сумма=Сумма",
       withOperations,
       withRequests,
       "Сумма=Сумма",
       "",
       {},
       {}},
      {"an operation field, of the operations layer's type and size",
       "ИмяОп=Операция.ИмяОперации",
       withOperations,
       withRequests,
       "ИмяОп=ИмяОп",
       "ИмяОп",
       {{2, "Индексация оргтехники"}, {6, "Оргтехника по новому коду"}},
       {"ИмяОп"}},
      {"a request field through the request link",
       "Основание=Заявка.Основание",
       withOperations,
       withRequests,
       "Основание=Основание",
       "Основание",
       {{2, "Индексация закупок"}, {6, "Письмо управления образования"}},
       {"Основание"}},
      {"an amendment field needs both links",
       "ИмяП=Поправка.ИмяПоправки",
       withOperations,
       withRequests,
       "ИмяП=ИмяП",
       kAmendmentLink,
       {{2, "1"}, {6, "1"}},
       {"ИмяП"}},
      {"without the operations the operation item stays",
       "ИмяОп=Операция.ИмяОперации",
       Variant::Null(),
       withRequests,
       "ИмяОп=Операция.ИмяОперации",
       "",
       {},
       {"ИмяОп"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Data and source are opened anew for each case, because the grouping adds fields to both and
    // the next case would otherwise find them there.
    Ref<ILayer> data =
        Umodificationmodel::OpenLayerByUpdateGroups("Демо.Поправки.ДанныеРасходов", "2,6", nullptr);
    Ref<ILayer> source = Open("Демо.Поправки.Расходы");
    const int dataFields = data->GetData()->FieldCount();
    const int sourceFields = source->GetData()->FieldCount();
    std::string mapping = c.Mapping;
    ExtendedGrouping(data, source, c.Operations, c.Requests, mapping);
    // An item that was resolved now names the plain field on both sides; one whose registry was
    // not given keeps its prefix.
    EXPECT_EQ(mapping, c.Mapped);
    if (c.Field.empty() && c.SourceFields.empty()) {
      EXPECT_EQ(data->GetData()->FieldCount(), dataFields);
      EXPECT_EQ(source->GetData()->FieldCount(), sourceFields);
    }
    for (const std::string& name : c.SourceFields) EXPECT_TRUE(source->GetData()->FindField(name));
    if (c.Field.empty()) continue;
    TStaticSet& rows = *data->GetData();
    ASSERT_TRUE(rows.FindField(c.Field));
    std::map<int, std::string> values;
    for (rows.First(); !rows.Eof(); rows.Next())
      values[static_cast<int>(rows.FieldByName("UpdateGroupIndex")->AsInteger())] =
          rows.FieldText(c.Field);
    EXPECT_EQ(values, c.Values);
    // The width has to come from the field of the operations layer; a field made with a smaller
    // size could not hold its longest names.
    if (c.Field == "ИмяОп") EXPECT_EQ(rows.FieldByName("ИмяОп")->Size(), 250);
    // An amendment is reached from the operation through the request, so both link fields must be
    // in the data. Each row has to end at amendment 1, whose name is "Весенняя".
    if (c.Field == kAmendmentLink) {
      EXPECT_TRUE(rows.FindField(kRequestLink));
      for (rows.First(); !rows.Eof(); rows.Next()) EXPECT_EQ(rows.FieldText("ИмяП"), "Весенняя");
    }
  }
}

TEST_F(OperationControllersTest, AFailureOfTheExtendedGroupingCarriesItsPrefix) {
  Ref<ILayer> data =
      Umodificationmodel::OpenLayerByUpdateGroups("Демо.Поправки.ДанныеРасходов", "2", nullptr);
  Ref<ILayer> source = Open("Демо.Поправки.Расходы");
  Ref<ILayer> operations = Umodificationmodel::OpenOperationsOfRequests(
      Umodificationmodel::OpenRequests(nullptr), nullptr);
  // The prefix is a known one and the operations are given, so the failure arises from the missing
  // field while the grouping is at work.
  std::string mapping = "Имя=Операция.НетТакогоПоля";
  try {
    ExtendedGrouping(data, source, Variant(Ref<IInterface>(operations)), Variant::Null(), mapping);
    ADD_FAILURE() << "no error";
  } catch (const EBaseException& e) {
    // rfind with position 0 finds the text only at the very start, so this checks the prefix, the
    // alias of the data layer and the line break, and leaves the wording of the cause after it
    // open.
    EXPECT_EQ(std::string(e.what()).rfind(
                  std::string(kGroupingError) + "Демо.Поправки.ДанныеРасходов: \r\n", 0),
              0u)
        << e.what();
  }
}

// ---- The register's stored controllers over the demo
// ---------------------------------------------

//! The rows of a demo budget layer as "code|sum|sum1|sum2|note|status", sorted.
std::vector<std::string> DemoRows(TQueryManager& db, const Ref<ILayer>& layer) {
  // The field "КБК" of a budget layer holds the identifier of a reference-book row. The codes are
  // read once so that the expected rows can show the readable code; an identifier missing from the
  // book would give a row that starts with "|".
  std::map<long long, std::string> codes;
  Ref<TStaticSet> book = db.OpenQuery(
      "select ID, STRFIELD00 from LayerData where LayerRef = "
      "(select ID from Layers where Alias = 'Демо.Справочник.КБК')",
      TSqlParams());
  for (book->First(); !book->Eof(); book->Next())
    codes[book->Fields(0)->AsInteger()] = book->Fields(1)->AsString();
  std::vector<std::string> rows;
  TStaticSet& data = *layer->GetData();
  // Null becomes "-" so that it differs from 0: the deletion mark without source rows reads
  // "-|-|-", while an inserted line with empty later years reads "15000|0|0".
  auto money = [&](const char* name) {
    TField* field = data.FieldByName(name);
    return field->IsNull() ? std::string("-") : Text::FloatToStrPoint(field->AsFloat());
  };
  for (data.First(); !data.Eof(); data.Next())
    rows.push_back(codes[data.FieldByName("КБК")->AsInteger()] + "|" + money("Сумма") + "|" +
                   money("Сумма1") + "|" + money("Сумма2") + "|" + data.FieldText("Примечание") +
                   "|" + data.FieldText("UpdateStatus"));
  // The order of rows in the layer is not part of the result. Expected lists must be written in
  // the sorted order of these strings.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The last part of a row is UpdateStatus. Recorded edits leave 1 on a changed line, 2 on an
// inserted one and 3 on one marked deleted, which stays in the layer. The line added by relative
// changes, 0113 …244, has no status. The schools' 127500.75 is the recorded 127 000 plus 500,75,
// so both operations must have run, in that order.
TEST_F(OperationControllersTest, TheStoredControllersApplyAmendmentsAndRequestsOfTheDemo) {
  constexpr const char* kAmendments = "РеестрПоправок.ПоправкиКЗакону.ПрименитьПоправки";
  constexpr const char* kRequests = "РеестрПоправок.ПоправкиКЗакону.ПрименитьЗаявки";
  struct TCase {
    const char* Name;
    const char* Controller;
    const char* Alias;  // the layer opened and given as "Слой" (nullptr: none given)
    std::vector<std::pair<std::string, Variant>> Params;
    std::vector<std::string> Rows;
  } cases[] = {
      // Request 1 (priority 2) first: operation 1 of recorded edits changes the schools' line to
      // 127 000, inserts the roads' line and marks the libraries' line deleted; operation 6 adds
      // 500,75 to the schools and the new line 0113 …244. Then request 2: operation 2 raises the
      // equipment line by 10 % (27 500 → 30 250, 28 000 → 30 800), operation 3 gives it a note.
      {"the accepted amendment, by hand",
       kAmendments,
       "Демо.Поправки.Расходы",
       {{"Документ.ИД", Variant(1)}, {"Поправки.Список", Variant("1")}},
       {"0113 0110100190 242|30250|30250|30800|Закупка по новому коду|",
        "0113 0110100190 244|12000.5|12500.25|13000||", "0409 1210100010 244|15000|0|0||2",
        "0702 0210100590 611|127500.75|132000|136500||1",
        "0801 0810100590 611|48200|49000|50300||3"}},
      {"the rejected request is never applied",
       kAmendments,
       "Демо.Поправки.Доходы",
       {{"Документ.ИД", Variant(1)}, {"Поправки.Список", Variant("1,2")}},
       {"0702 0210100590 611|90000|92000|95000||", "0801 0810100590 611|40000|41000|42000||"}},
      {"an amendment of another bill is left alone",
       kAmendments,
       "Демо.Поправки.Расходы",
       {{"Документ.ИД", Variant(2)}, {"Поправки.Список", Variant("1")}},
       {"0113 0110100190 242|27500|27500|28000||", "0702 0210100590 611|125000|130000|134500||",
        "0801 0810100590 611|48200|49000|50300||"}},
      {"the panel form changes the layer in place",
       kRequests,
       "Демо.Поправки.Расходы",
       {{"Заявка.ИД", Variant(2)}, {"Поправка.ИД", Variant(1)}, {"Документ.ИД", Variant(1)}},
       {"0113 0110100190 242|30250|30250|30800|Закупка по новому коду|",
        "0702 0210100590 611|125000|130000|134500||", "0801 0810100590 611|48200|49000|50300||"}},
      // No source rows: the deletion mark carries its key alone.
      {"the balancing form hands back a layer of the listed requests only",
       kRequests,
       nullptr,
       {{"Поправка.ИД", Variant(1)},
        {"Заявки.Список", Variant("1")},
        {"Слой.Алиас", Variant("Демо.Поправки.Расходы")},
        {"ВыбратьТолькоЗаявки", Variant(true)}},
       {"0113 0110100190 244|12000.5|12500.25|13000||", "0409 1210100010 244|15000|0|0||2",
        "0702 0210100590 611|127500.75|132000|136500||1", "0801 0810100590 611|-|-|-||3"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Ref<IParamValues> params = TParamValues::Create();
    for (const auto& [name, value] : c.Params) params->Set_Value(name, value);
    Ref<ILayer> layer;
    // A layer given in "Слой" must be changed in place: the rows are read through the test's own
    // reference, so a result placed in another object would go unseen and fail the comparison.
    if (c.Alias) {
      layer = Open(c.Alias);
      params->Set_Value("Слой", Variant(Ref<IInterface>(layer)));
    }
    Ucontrollersitf::CreateController(c.Controller)->Perform(params);
    // With no layer given, the controller has to make one from "Слой.Алиас" and put it into the
    // same parameter "Слой", from which it is taken here.
    if (!layer) layer = params->Get_AsItf<ILayer>("Слой");
    ASSERT_TRUE(layer);
    EXPECT_EQ(DemoRows(Db(), layer), c.Rows);
  }
}

}  // namespace operation_controllers_test
