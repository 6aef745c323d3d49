// The balancing table's load over the demo database and its stored scripts: an amendment of the
// demo bill with a request before and one after the current one, a rejected one and a hidden
// operation, each with stored operation data. The loaded columns are compared with sums the
// database computes from the stored rows, to the kopeck; the carrying of edited operation-data
// records is compared with a model over seeded random edits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "amendments/ModificationModel.h"
#include "amendments/tables/TruncBalanceLoad.h"
#include "amendments/tables/TruncBalanceModel.h"
#include "amendments/tables/TruncTable.h"
#include "controllers/ObjectCache.h"
#include "host/tests/StartedDemoHost.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/host/Variables.h"
#include "platform/sql/QueryManager.h"

using namespace Utruncbalancetable;

namespace balanceload {

// The fixture writes this alias into its operations and AmendedBase opens the same layer, so the
// expected base and the stored operations have to keep referring to one alias.
constexpr const char* kExpenses = "Демо.Поправки.Расходы";
//! The test's amendment of the demo bill and its requests: 41 the current one, 42 before it
//! (priority 1), 43 after it (priority 3), 44 rejected (priority 1); operation 41 of request 41
//! shown, 45 of request 41 hidden, 42, 43 and 44 of their requests.
constexpr int kAmendment = 4;
// Each of these requests owns an operation with the same number, so 41 can mean a request or an
// operation. StoredSums filters by request, while the stored data rows carry the operation's
// number in UpdateGroupIndex.
constexpr int kCurrent = 41, kBefore = 42, kAfter = 43, kRejected = 44;
constexpr int kHiddenOperation = 45;
//! The only request of the only amendment of another bill.
constexpr int kAlone = 51;

//! The amounts in kopecks.
using TKopecks = int64_t;
// Rounding to the nearest whole number removes the binary error of a floating amount, so sums can
// be compared exactly as integers: -48.20 becomes -4820. Truncation could lose a kopeck when the
// product falls just under the whole number.
TKopecks Kopecks(const Variant& value) {
  return static_cast<TKopecks>(std::llround(VarToFloatOrZero(value) * 100));
}

// Stores everything the tests load: amendments first, then their requests, the operations of those
// requests and the data rows of those operations. The rows refer to each other by the numbers
// written here, not by the generated ID, so a number changed in one insert must be changed in the
// others and in the constants above. Each run inserts new rows, so it must happen once per
// database.
void WriteFixture() {
  Ref<TQueryManager> sql = SharedTestDatabase().Connect();
  auto exec = [&sql](const std::string& text) { ASSERT_TRUE(sql->ExecQuery(text)) << text; };
  const std::string layer = "(SELECT ID FROM Layers WHERE Alias = '%s')";
  // Puts the alias into a subselect, so that every insert finds the layer's ID in the database and
  // no test depends on a fixed layer number.
  auto of = [&layer](const char* alias) { return Text::StringReplace(layer, "%s", alias); };
  exec(
      "INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, INTFIELD03, "
      "STRFIELD00) VALUES (GEN_ID(G_Shared, 1), " +
      of("РеестрПоправок.ПоправкиКЗакону.Поправки") + ", 4, 4, 1, 1, 'Балансовая')");
  // A second bill's only amendment, with one request: no other amendment, no other request.
  exec(
      "INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, INTFIELD03, "
      "STRFIELD00) VALUES (GEN_ID(G_Shared, 1), " +
      of("РеестрПоправок.ПоправкиКЗакону.Поправки") + ", 5, 1, 2, 1, 'Единственная')");
  exec(
      "INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, INTFIELD03, "
      "INTFIELD04, INTFIELD05, STRFIELD03) VALUES (GEN_ID(G_Shared, 1), " +
      of("РеестрПоправок.ПоправкиКЗакону.Заявки") + ", 51, 1, 5, 1, 1, 1, 'Единственная')");
  struct TRequest {
    int ID, Number, Priority;
    bool Rejected;
  };
  // Requests 42 and 44 share priority 1 and differ in the rejection date. If the load ignored that
  // date, the data of request 44 would land in the columns of the requests before the current one.
  for (const TRequest& r : {TRequest{kCurrent, 1, 2, false}, TRequest{kBefore, 2, 1, false},
                            TRequest{kAfter, 3, 3, false}, TRequest{kRejected, 4, 1, true}})
    exec(
        "INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, INTFIELD03, "
        "INTFIELD04, INTFIELD05, STRFIELD02, STRFIELD03, RejectDate) VALUES (GEN_ID(G_Shared, "
        "1), " +
        of("РеестрПоправок.ПоправкиКЗакону.Заявки") + ", " + std::to_string(r.ID) + ", " +
        std::to_string(r.Number) + ", 4, 4, 1, " + std::to_string(r.Priority) +
        ", 'Балансовая заявка', 'Балансовая', " + (r.Rejected ? "20260401" : "NULL") + ")");
  struct TOperation {
    int ID, Request, Shown;
  };
  // The shown mark goes into INTFIELD04 and the request into INTFIELD08, the two fields StoredSums
  // filters on. Operation 45 differs from 41 in its number, name and mark, so it tests the mark
  // alone.
  for (const TOperation& o :
       {TOperation{41, kCurrent, 1}, TOperation{kHiddenOperation, kCurrent, 0},
        TOperation{42, kBefore, 1}, TOperation{43, kAfter, 1}, TOperation{44, kRejected, 1}})
    exec(
        "INSERT INTO LayerData (ID, LayerRef, INTFIELD00, INTFIELD01, INTFIELD02, INTFIELD03, "
        "INTFIELD04, INTFIELD08, STRFIELD00, STRFIELD01, STRFIELD03) VALUES (GEN_ID(G_Shared, "
        "1), " +
        of("РеестрПоправок.ПоправкиКЗакону.Операции") + ", " + std::to_string(o.ID) + ", 2, " +
        std::to_string(o.ID) + ", 1, " + std::to_string(o.Shown) + ", " +
        std::to_string(o.Request) + ", 'Операция " + std::to_string(o.ID) + "', '" + kExpenses +
        "', 'Демо.Поправки.ДанныеРасходов')");
  // The operations' data: changes of stored lines and of a line the basis lacks, in kopecks.
  struct TData {
    int Operation;
    const char* Code;
    const char* S0;
    const char* S1;
    const char* S2;
  };
  // The amounts of the hidden and the rejected operation are huge, so a leak of either into a sum
  // cannot go unnoticed. The line "0702 0210100590 611" occurs in all five operations; its first
  // amount should add 5050 kopecks before, 100010 in the current request and 7 after. The NULL
  // amounts check that an empty value counts as zero. The row is inserted through a select on the
  // code, so a code the handbook lacks would store nothing.
  for (const TData& d : {TData{41, "0702 0210100590 611", "1000.10", "-200.05", "NULL"},
                         TData{41, "0505 0910100190 244", "333.33", "0.01", "7"},
                         TData{kHiddenOperation, "0702 0210100590 611", "999999", "1", "1"},
                         TData{42, "0702 0210100590 611", "50.50", "60.60", "70.70"},
                         TData{42, "0801 0810100590 611", "-48.20", "NULL", "1.01"},
                         TData{43, "0113 0110100190 242", "12.34", "56.78", "-0.99"},
                         TData{43, "0702 0210100590 611", "0.07", "0.08", "0.09"},
                         TData{44, "0702 0210100590 611", "777777", "7", "7"}})
    exec(std::string("INSERT INTO LayerData (ID, LayerRef, INTFIELD00, FLOATFIELD00, "
                     "FLOATFIELD01, FLOATFIELD02, UpdateGroupIndex, UpdateStatus) SELECT "
                     "GEN_ID(G_Shared, 1), ") +
         of("Демо.Поправки.ДанныеРасходов") + ", k.ID, " + d.S0 + ", " + d.S1 + ", " + d.S2 + ", " +
         std::to_string(d.Operation) + ", 2 FROM LayerData k WHERE k.LayerRef = " +
         of("Демо.Справочник.КБК") + " AND k.STRFIELD00 = '" + d.Code + "'");
}

//! Per KBK identifier, the kopecks of the three amounts.
using TSums = std::map<int64_t, std::vector<TKopecks>>;

//! The oracle: the stored operation data of the operations of the listed requests that are
//! shown, summed per line by the database.
TSums StoredSums(const std::string& requests) {
  // The list goes into the IN clause as text, so it must hold at least one request number, with
  // commas between several. The sums are formed by the database from the stored rows,
  // independently of the load under test, and every amount is turned into whole kopecks before it
  // is added.
  Ref<TQueryManager> sql = SharedTestDatabase().Connect();
  Ref<TStaticSet> rows = sql->OpenQuery(
      "SELECT d.INTFIELD00 AS KBK, SUM(CAST(COALESCE(d.FLOATFIELD00, 0) * 100 AS BIGINT)) AS S0, "
      "SUM(CAST(COALESCE(d.FLOATFIELD01, 0) * 100 AS BIGINT)) AS S1, "
      "SUM(CAST(COALESCE(d.FLOATFIELD02, 0) * 100 AS BIGINT)) AS S2 "
      "FROM LayerData d JOIN LayerData o ON o.LayerRef = (SELECT ID FROM Layers WHERE Alias = "
      "'РеестрПоправок.ПоправкиКЗакону.Операции') AND o.INTFIELD00 = d.UpdateGroupIndex "
      "AND o.INTFIELD04 = 1 "
      "WHERE d.LayerRef = (SELECT ID FROM Layers WHERE Alias = 'Демо.Поправки.ДанныеРасходов') "
      "AND o.INTFIELD08 IN (" +
      requests + ") GROUP BY d.INTFIELD00");
  TSums sums;
  // The query groups by KBK, so each key comes once and the assignment overwrites nothing.
  for (rows->First(); !rows->Eof(); rows->Next())
    sums[rows->FieldByName("KBK")->AsLargeInt()] = {rows->FieldByName("S0")->AsLargeInt(),
                                                    rows->FieldByName("S1")->AsLargeInt(),
                                                    rows->FieldByName("S2")->AsLargeInt()};
  return sums;
}

//! The lower basis's stored lines per KBK: what its final amounts distribute.
TSums StoredMeasures() {
  // Only rows without an update group are summed, which keeps rows that belong to an operation out
  // of the expected distribution.
  Ref<TQueryManager> sql = SharedTestDatabase().Connect();
  Ref<TStaticSet> rows = sql->OpenQuery(
      "SELECT INTFIELD00 AS KBK, SUM(CAST(COALESCE(FLOATFIELD00, 0) * 100 AS BIGINT)) AS S0, "
      "SUM(CAST(COALESCE(FLOATFIELD01, 0) * 100 AS BIGINT)) AS S1, "
      "SUM(CAST(COALESCE(FLOATFIELD02, 0) * 100 AS BIGINT)) AS S2 FROM LayerData WHERE "
      "LayerRef = (SELECT ID FROM Layers WHERE Alias = 'Демо.Поправки.РасходыПоМероприятиям') "
      "AND UpdateGroupIndex IS NULL GROUP BY INTFIELD00");
  TSums sums;
  for (rows->First(); !rows->Eof(); rows->Next())
    sums[rows->FieldByName("KBK")->AsLargeInt()] = {rows->FieldByName("S0")->AsLargeInt(),
                                                    rows->FieldByName("S1")->AsLargeInt(),
                                                    rows->FieldByName("S2")->AsLargeInt()};
  return sums;
}

//! The expense layer with the bill's other approved amendments laid over it by the stored
//! script, per line: the loaded amount F the basis starts from.
TSums AmendedBase() {
  // The layer is opened with assembly 1 and the stored script is run with amendments "1,2". The
  // first test expects the same assembly and the same list in the manager's cache; if the
  // fixture's amendments change, both places have to follow.
  Ref<ILayer> layer = GetLayersManager()->CreateLayer(Variant(std::string(kExpenses)));
  Ref<IVariables> vars = CoVariables::Create();
  vars->SetValue("$Version.Сборка", Variant(1));
  layer->Open(Ref<IInterface>(vars), false);
  Ucontrollersitf::CreateController(kApplyAmendmentsScript)
      ->Perform(TParamValues::Create({{"Документ.ИД", Variant(1)},
                                      {"Слой", Variant(Ref<IInterface>(layer))},
                                      {"Поправки.Список", Variant("1,2")}}));
  TSums sums;
  TStaticSet& data = *layer->GetData();
  for (data.First(); !data.Eof(); data.Next()) {
    // Several rows may share one KBK, so amounts are added up. The resize fills a new entry with
    // three zeros and changes nothing on later visits.
    std::vector<TKopecks>& line = sums[data.FieldByName("КБК")->AsLargeInt()];
    line.resize(3);
    const char* amounts[] = {"Сумма", "Сумма1", "Сумма2"};
    for (int a = 0; a < 3; ++a) line[a] += Kopecks(data.FieldByName(amounts[a])->Value());
  }
  return sums;
}

// Opens the requests with the identifier as a variable and also locates the row, because the
// manager receives the layer as its request and the test needs it to stand on the right record.
Ref<ILayer> Request(int id) {
  Ref<IVariables> vars = CoVariables::Create();
  vars->SetValue("$Layer.ИД", Variant(id));
  Ref<ILayer> requests = Umodificationmodel::OpenRequests(vars);
  EXPECT_TRUE(requests->GetData()->Locate("ИД", Variant(id)));
  return requests;
}

//! A manager over the request and the expense chain, as an interface sets it up.
Ref<ITruncBalanceManItf> Manager(int request, bool combine = false) {
  // Only sets properties and loads nothing itself. The basis is loaded when "ТекущийБазис" is
  // first read, so a test that needs another basis type must set it between Manager and Loaded.
  // The default type 0 is the expense basis.
  Ref<ITruncBalanceManItf> manager;
  EXPECT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<ITruncBalanceManItf>(
      kManagerFactoryName, manager));
  Ref<IObjectPropsAccessor> props = Supports<IObjectPropsAccessor>(manager);
  Ref<ILayer> bindings =
      GetLayersManager()->CreateLayer(Variant(std::string(Utrunctable::kBindingsAlias)));
  bindings->Open(nullptr, false);
  props->SetValue("Поправка", Variant(Ref<IInterface>(Request(request))));
  props->SetValue("ОперацииПоСлоям", Variant(Ref<IInterface>(bindings)));
  props->SetValue("ОбъединитьЗаявкиДоИПосле", Variant(combine ? 1 : 0));
  props->SetValue("ТипБазиса", Variant(0));
  return manager;
}

// Find positions the fields description on the named field and Hidden then answers for that
// position, so the two calls must stay in this order. A missing field is reported as a failure,
// since the answer would then belong to another field.
bool basisFieldHidden(const Ref<ILayer>& basis, const char* name) {
  ILayerFieldsDescription& fields = *basis->GetDescription()->GetFieldsDescription();
  EXPECT_TRUE(fields.Find(name)) << name;
  return fields.Hidden();
}

// Reading this property is what triggers the load. A second read returns the same layer object,
// which a later test checks.
Ref<ILayer> Loaded(const Ref<ITruncBalanceManItf>& manager) {
  const Variant basis = Supports<IObjectPropsAccessor>(manager)->GetValue("ТекущийБазис");
  return Supports<ILayer>(basis.AsInterface());
}

// Returns the three planning years of one balance column in a fixed order, the same order as
// Amounts and the S0, S1 and S2 sums, so vectors can be compared directly. For Upd the first field
// read is "СуммаUpd".
std::vector<TKopecks> Column(TStaticSet& data, TBalanceColumn column) {
  std::vector<TKopecks> values;
  for (const char* amount : {"Сумма", "Сумма1", "Сумма2"})
    values.push_back(Kopecks(data.FieldByName(BalanceColumnName(column, amount))->Value()));
  return values;
}

std::vector<TKopecks> Amounts(TStaticSet& data) {
  std::vector<TKopecks> values;
  for (const char* amount : {"Сумма", "Сумма1", "Сумма2"})
    values.push_back(Kopecks(data.FieldByName(amount)->Value()));
  return values;
}

// A line that a source lacks counts as three zeros, so every basis row can be compared with every
// source without a separate case.
std::vector<TKopecks> Or0(const TSums& sums, int64_t key) {
  auto found = sums.find(key);
  return found == sums.end() ? std::vector<TKopecks>{0, 0, 0} : found->second;
}

// The first vector is a copy, so the caller's values stay unchanged. Its length drives the loop,
// and the second must be at least as long. A sign of -1 subtracts.
std::vector<TKopecks> Plus(std::vector<TKopecks> a, const std::vector<TKopecks>& b, int sign = 1) {
  for (size_t i = 0; i < a.size(); ++i) a[i] += sign * b[i];
  return a;
}

class TruncBalanceLoadTest : public ::testing::Test {
 protected:
  // The host must be started before the fixture can reach the database. The static initializer
  // runs once per process, so repeating the suite does not insert the rows a second time and
  // double every sum.
  static void SetUpTestSuite() {
    StartedDemoHost();
    static const bool written = [] {
      WriteFixture();
      return true;
    }();
    (void)written;
  }
};

TEST_F(TruncBalanceLoadTest, TheLoadedColumnsEqualTheStoredOperationDataToTheKopeck) {
  Ref<ITruncBalanceManItf> manager = Manager(kCurrent);
  Ref<ILayer> basis = Loaded(manager);
  ASSERT_TRUE(basis && basis->GetData()->Active());
  TStaticSet& data = *basis->GetData();
  const TSums base = AmendedBase(), before = StoredSums(std::to_string(kBefore)),
              current = StoredSums(std::to_string(kCurrent)),
              after = StoredSums(std::to_string(kAfter)), measures = StoredMeasures();
  // Every line of any source is a row of the basis, and no other.
  std::map<int64_t, int> lines;
  // Collects the union of the keys of all sources with a zero counter. The equal record count here
  // and the counter of exactly one after the loop together prove that each expected line has one
  // row and that no other row exists.
  for (const TSums* sums : {&base, &before, &current, &after, &measures})
    for (const auto& [key, values] : *sums) lines[key] = 0;
  ASSERT_EQ(data.RecordCount(), static_cast<int>(lines.size()));
  for (data.First(); !data.Eof(); data.Next()) {
    const int64_t key = data.FieldByName("КБК")->AsLargeInt();
    SCOPED_TRACE("КБК " + std::to_string(key));
    ASSERT_TRUE(lines.count(key));
    ++lines[key];
    EXPECT_EQ(Amounts(data), Or0(base, key));
    EXPECT_EQ(Column(data, TBalanceColumn::UpdBefore), Or0(before, key));
    EXPECT_EQ(Column(data, TBalanceColumn::Upd), Or0(current, key));
    EXPECT_EQ(Column(data, TBalanceColumn::UpdAfter), Or0(after, key));
    EXPECT_EQ(Column(data, TBalanceColumn::Dist), Or0(measures, key));
    // The expected totals are built up in steps: the base plus the requests before, then the
    // current request, then those after, and finally minus the distributed amount. For "0702
    // 0210100590 611" the first amount grows by 5050, 100010 and 7 kopecks, so its final amount is
    // the base plus 105067.
    const std::vector<TKopecks> endBefore = Plus(Or0(base, key), Or0(before, key));
    EXPECT_EQ(Column(data, TBalanceColumn::EndBefore), endBefore);
    const std::vector<TKopecks> end = Plus(endBefore, Or0(current, key));
    EXPECT_EQ(Column(data, TBalanceColumn::End), end);
    const std::vector<TKopecks> endAfter = Plus(end, Or0(after, key));
    EXPECT_EQ(Column(data, TBalanceColumn::EndAfter), endAfter);
    EXPECT_EQ(Column(data, TBalanceColumn::NotDist), Plus(endAfter, Or0(measures, key), -1));
  }
  for (const auto& [key, seen] : lines) EXPECT_EQ(seen, 1) << key;
  // The cache holds what the detail of a sum reads.
  Ref<IObjectCache> cache = Supports<IObjectCache>(
      Supports<IObjectPropsAccessor>(manager)->GetValue("Кэш").AsInterface());
  EXPECT_EQ(cache->Get(kCacheRequest).AsInteger(), kCurrent);
  EXPECT_EQ(cache->Get(kCacheAmendment).AsInteger(), kAmendment);
  EXPECT_EQ(cache->Get(kCacheAssembly).AsInteger(), 1);
  EXPECT_EQ(VarToStr(cache->Get(kCacheAmendments)), "1,2");
}

}  // namespace balanceload

namespace balanceload {

//! Per basis line: the kopecks of "%sUpd" of the three amounts and "Count".
struct TLine {
  // The three zeros matter: Plus loops over the length of its first argument, so a line the model
  // creates with an empty vector would silently stay empty when values are added.
  std::vector<TKopecks> Upd{0, 0, 0};
  int Count = 0;
  bool Stored = false;
};

std::map<int64_t, TLine> BasisLines(TStaticSet& data) {
  std::map<int64_t, TLine> lines;
  // The filter is switched off so that rows it hides are counted too, and it is switched on at the
  // end whatever its state was before. The loop moves the basis cursor, so callers cannot rely on
  // the current row afterwards.
  data.SetFiltered(false);
  for (data.First(); !data.Eof(); data.Next()) {
    TLine& line = lines[data.FieldByName("КБК")->AsLargeInt()];
    line.Upd = Column(data, TBalanceColumn::Upd);
    line.Count = static_cast<int>(VarToFloatOrZero(data.FieldByName(kCountField)->Value()));
    TField* inserted = data.FieldByName(kInsertedField);
    // A line counts as stored when it has an ID and is not marked as inserted. The null check
    // comes first, so an empty mark reads as not inserted.
    line.Stored =
        !data.FieldByName("ID")->IsNull() && !(!inserted->IsNull() && inserted->AsInteger() == 1);
  }
  data.SetFiltered(true);
  return lines;
}

// Runs forty random edits through the carrying controller and, in parallel, through a simple model
// of sums and counts, and compares the whole basis after each step. An error is therefore reported
// at the step that caused it, with the step number in the trace.
TEST_F(TruncBalanceLoadTest, CarryingEditedOperationDataMatchesAModelOfSumsAndCounts) {
  Ref<ITruncBalanceManItf> manager = Manager(kCurrent);
  Ref<ILayer> basis = Loaded(manager);
  ASSERT_TRUE(basis);
  // The codes a record may take: every line of the handbook.
  std::vector<int64_t> codes;
  {
    Ref<TStaticSet> rows = SharedTestDatabase().Connect()->OpenQuery(
        "SELECT ID FROM LayerData WHERE LayerRef = (SELECT ID FROM Layers WHERE Alias = "
        "'Демо.Справочник.КБК') ORDER BY ID");
    for (rows->First(); !rows->Eof(); rows->Next()) codes.push_back(rows->Fields(0)->AsLargeInt());
  }
  // The random code is picked from the first four entries, so fewer would read past the end of the
  // vector.
  ASSERT_GE(codes.size(), 4u);
  // The model starts from what the load produced and is changed with each step, while the
  // untouched copy remembers which lines existed before any edit.
  std::map<int64_t, TLine> model = BasisLines(*basis->GetData());
  const std::map<int64_t, TLine> loaded = model;

  Ref<ILayer> operationData =
      Umodificationmodel::OpenLayerByUpdateGroups("Демо.Поправки.ДанныеРасходов", "41", nullptr);
  TStaticSet& records = *operationData->GetData();
  Ref<IController> carry =
      Ucontrollersitf::CreateController(TGroupDataOperToBasisController::RegisteredName);
  Ref<IParamValues> params =
      TParamValues::Create({{"Базис", Variant(Ref<IInterface>(basis))},
                            {"ДанныеОперации", Variant(Ref<IInterface>(operationData))},
                            {"МенеджерТаблицы", Variant(Ref<IInterface>(manager))}});
  const char* amounts[] = {"Сумма", "Сумма1", "Сумма2"};
  // The fixed seed makes the generator give the same numbers on every run, so a failing step can
  // be repeated.
  std::mt19937 random(169);
  auto kopecks = [&random] {
    // The range is -500.00 to 500.00, so sums also cross zero and a line may have contributions
    // that cancel each other.
    return static_cast<TKopecks>(std::uniform_int_distribution<int>(-50000, 50000)(random));
  };
  // Drawing from only four codes makes records share lines often, which tests lines with several
  // contributions as well as lines that lose their last one.
  auto code = [&] { return codes[std::uniform_int_distribution<size_t>(0, 3)(random)]; };
  // A contribution is removed by the same function with sign -1, which takes back both the amounts
  // and the count. A key seen for the first time starts from a zero line.
  auto addToModel = [&model](int64_t key, const std::vector<TKopecks>& values, int sign) {
    TLine& line = model[key];
    line.Upd = Plus(line.Upd, values, sign);
    line.Count += sign;
  };
  for (int step = 0; step < 40; ++step) {
    SCOPED_TRACE("шаг " + std::to_string(step));
    // The first six steps only append, so the later edits have enough records to choose from.
    // After that, action 0 appends and 1 to 3 edit.
    const int action = step < 6 ? 0 : std::uniform_int_distribution<int>(0, 3)(random);
    if (action == 0 || records.RecordCount() == 0) {
      records.Append();
      const int64_t key = code();
      records.FieldByName("КБК")->SetAsLargeInt(key);
      std::vector<TKopecks> values;
      for (const char* amount : amounts) {
        values.push_back(kopecks());
        records.FieldByName(amount)->SetAsFloat(static_cast<double>(values.back()) / 100);
      }
      // The carry runs while the new record is still being inserted, before Post. The test keeps
      // this order for edits too, since the controller is meant to work on an unposted record.
      carry->Perform(params);
      records.Post();
      addToModel(key, values, 1);
    } else {
      records.First();
      records.MoveBy(std::uniform_int_distribution<int>(0, records.RecordCount() - 1)(random));
      // The old key and amounts are read before Edit and before any assignment, because the model
      // needs them to take the former contribution away.
      const int64_t oldKey = records.FieldByName("КБК")->AsLargeInt();
      const std::vector<TKopecks> oldValues = Amounts(records);
      records.Edit();
      // 1: amounts, 2: the key, 3: both.
      const int64_t newKey = action == 1 ? oldKey : code();
      records.FieldByName("КБК")->SetAsLargeInt(newKey);
      std::vector<TKopecks> values = oldValues;
      if (action != 2)
        for (int a = 0; a < 3; ++a) {
          values[a] = kopecks();
          records.FieldByName(amounts[a])->SetAsFloat(static_cast<double>(values[a]) / 100);
        }
      carry->Perform(params);
      records.Post();
      // An edit is modelled as the removal of the old contribution and the addition of the new
      // one. If an amount goes from 100 to 250 kopecks on the same line, the sum rises by 150 and
      // the count stays as it was; with a new key, one line loses a contribution and the other
      // gains it.
      addToModel(oldKey, oldValues, -1);
      addToModel(newKey, values, 1);
    }
    const std::map<int64_t, TLine> lines = BasisLines(*basis->GetData());
    for (const auto& [key, expected] : model) {
      SCOPED_TRACE("КБК " + std::to_string(key));
      // A line with no contributions left has two correct outcomes: a line stored before the edits
      // must remain with its count of 0, and one that only operations made must be gone.
      const bool stored = loaded.count(key) && loaded.at(key).Stored;
      if (expected.Count == 0 && !stored) {
        // A line only operations made goes with its last contribution.
        EXPECT_EQ(lines.count(key), 0u);
        continue;
      }
      ASSERT_EQ(lines.count(key), 1u);
      EXPECT_EQ(lines.at(key).Upd, expected.Upd);
      EXPECT_EQ(lines.at(key).Count, expected.Count);
    }
    // The loop above looks only for lines the model knows; this one finds rows the carrying added
    // without any reason in the model.
    for (const auto& [key, line] : lines) EXPECT_TRUE(model.count(key)) << key;
  }
  // A run while another carries returns at once.
  Ref<IObjectCache> cache = Supports<IObjectCache>(
      Supports<IObjectPropsAccessor>(manager)->GetValue("Кэш").AsInterface());
  // Sets the mark of a running carry by hand, then fills a record that would change the basis if
  // it were carried. Lines and counts must be the same before and after.
  cache->Put(kCacheEditing, Variant(true), false);
  records.Append();
  records.FieldByName("КБК")->SetAsLargeInt(codes[0]);
  records.FieldByName("Сумма")->SetAsFloat(1);
  const std::map<int64_t, TLine> beforeNested = BasisLines(*basis->GetData());
  carry->Perform(params);
  // The record is dropped before the basis is read again, because it served only to give the carry
  // something to do.
  records.Cancel();
  const std::map<int64_t, TLine> afterNested = BasisLines(*basis->GetData());
  ASSERT_EQ(afterNested.size(), beforeNested.size());
  for (const auto& [key, line] : beforeNested) {
    EXPECT_EQ(afterNested.at(key).Upd, line.Upd);
    EXPECT_EQ(afterNested.at(key).Count, line.Count);
  }
  // The skipped run must leave the mark set, since it belongs to the run that placed it; clearing
  // it would let further runs in too early. The test then clears it itself.
  EXPECT_TRUE(cache->Get(kCacheEditing).AsBoolean());
  cache->Put(kCacheEditing, Variant(false), false);
}

}  // namespace balanceload

namespace balanceload {

// Checks three conditions of a load, each with a manager of its own, so that cached values and
// typed amounts of one case do not reach the next.
TEST_F(TruncBalanceLoadTest, WhatTheLoadAppliesAndWhatItLeaves) {
  const TSums before = StoredSums(std::to_string(kBefore)),
              after = StoredSums(std::to_string(kAfter));
  // Combining puts the later requests into the requests before.
  {
    Ref<ITruncBalanceManItf> manager = Manager(kCurrent, true);
    TStaticSet& data = *Loaded(manager)->GetData();
    for (data.First(); !data.Eof(); data.Next()) {
      const int64_t key = data.FieldByName("КБК")->AsLargeInt();
      // With combining on, the first amount of "0702 0210100590 611" is 5050 plus 7, so 5057
      // kopecks before the current request and 0 after it.
      EXPECT_EQ(Column(data, TBalanceColumn::UpdBefore), Plus(Or0(before, key), Or0(after, key)))
          << key;
      EXPECT_EQ(Column(data, TBalanceColumn::UpdAfter), (std::vector<TKopecks>{0, 0, 0})) << key;
    }
    // The emptied column must also be hidden, while the distribution column stays visible, which
    // shows that combining does not hide every column.
    EXPECT_TRUE(basisFieldHidden(Loaded(manager), "СуммаUpdAfter"));
    EXPECT_FALSE(basisFieldHidden(Loaded(manager), "СуммаDist"));
  }
  // The only request of the only amendment of its bill: no request and no amendment is applied,
  // and no list of amendments is kept.
  {
    Ref<ITruncBalanceManItf> manager = Manager(kAlone);
    TStaticSet& data = *Loaded(manager)->GetData();
    // Every row is a stored row with the lower basis's rows: no request merged into it.
    ASSERT_GT(data.RecordCount(), 0);
    for (data.First(); !data.Eof(); data.Next()) {
      EXPECT_EQ(Column(data, TBalanceColumn::UpdBefore), (std::vector<TKopecks>{0, 0, 0}));
      EXPECT_EQ(Column(data, TBalanceColumn::UpdAfter), (std::vector<TKopecks>{0, 0, 0}));
      // With no requests merged in, a row counts itself once plus the rows that came from the next
      // basis, so a row with two of those has the count 3. A larger number would mean that
      // something else was applied.
      EXPECT_EQ(VarToFloatOrZero(data.FieldByName(kCountField)->Value()),
                1 + VarToFloatOrZero(data.FieldByName(kRowsFromNextBasisField)->Value()));
    }
    Ref<IObjectCache> cache = Supports<IObjectCache>(
        Supports<IObjectPropsAccessor>(manager)->GetValue("Кэш").AsInterface());
    // The key must be absent and not merely empty, because a bill without other amendments has no
    // list to keep.
    EXPECT_FALSE(cache->Contains(kCacheAmendments));
    EXPECT_EQ(cache->Get(kCacheRequest).AsInteger(), kAlone);
  }
  // Reading the current basis again does not load it again: a value typed in stays.
  {
    Ref<ITruncBalanceManItf> manager = Manager(kCurrent);
    Ref<ILayer> basis = Loaded(manager);
    TStaticSet& data = *basis->GetData();
    data.First();
    const int rows = data.RecordCount();
    data.Edit();
    // The typed value serves as a marker: a new load would overwrite it. The test also compares
    // the layer pointer and the row count, so neither a replaced layer nor added rows would pass.
    data.FieldByName("СуммаUpd")->SetAsFloat(123.45);
    data.Post();
    EXPECT_EQ(Loaded(manager).get(), basis.get());
    data.First();
    EXPECT_EQ(Kopecks(data.FieldByName("СуммаUpd")->Value()), 12345);
    EXPECT_EQ(data.RecordCount(), rows);
  }
}

}  // namespace balanceload

namespace balanceload {

//! Per planning year, the kopecks of the final amounts of a loaded basis, summed over its rows.
std::vector<TKopecks> EndAfterTotals(const Ref<ILayer>& basis) {
  // Adds up all rows of the basis per year and leaves the cursor at the end, so it must not run
  // inside another loop over the same data.
  std::vector<TKopecks> totals{0, 0, 0};
  TStaticSet& data = *basis->GetData();
  for (data.First(); !data.Eof(); data.Next())
    totals = Plus(totals, Column(data, TBalanceColumn::EndAfter));
  return totals;
}

// Compares the general balances with totals computed directly from the three bases, first for
// three years and then for bases that have only the first one.
TEST_F(TruncBalanceLoadTest, TheGeneralBalancesAreTheFinalAmountsOfTheThreeBasesPerYear) {
  auto loaded = [](int type) {
    Ref<ITruncBalanceManItf> manager = Manager(kCurrent);
    // The type replaces the default set by Manager and must be set before the first read. The
    // result of Loaded is not needed: the call loads the basis that GetCurrentBasis hands to the
    // calculation later.
    Supports<IObjectPropsAccessor>(manager)->SetValue("ТипБазиса", Variant(type));
    Loaded(manager);
    return manager;
  };
  const Ref<ITruncBalanceManItf> expenses = loaded(0), incomes = loaded(1), sources = loaded(2);
  // The set created here is passed to both calculations. The second expects a single row, so rows
  // left by the first must not show up in its result.
  Ref<IParamValues> created =
      TParamValues::Create({{"ИмяСлоя", Variant("Демо.Поправки.ОбщиеОстатки")}});
  Ucontrollersitf::CreateController(TCreateDataSetForGeneralBalanceController::RegisteredName)
      ->Perform(created);
  auto calc = [&](const Ref<ILayer>& in, const Ref<ILayer>& out, const Ref<ILayer>& src) {
    Ref<IParamValues> params =
        TParamValues::Create({{"Доходы", Variant(Ref<IInterface>(in))},
                              {"Расходы", Variant(Ref<IInterface>(out))},
                              {"Источники", Variant(Ref<IInterface>(src))},
                              {"Результат", created->Get_Value("ОбщиеОстатки")}});
    Ucontrollersitf::CreateController(TCalcGeneralBalanceController::RegisteredName)
        ->Perform(params);
    return params->Get_AsItf<ILayer>("Результат");
  };
  Ref<ILayer> result =
      calc(incomes->GetCurrentBasis(), expenses->GetCurrentBasis(), sources->GetCurrentBasis());
  const std::vector<TKopecks> in = EndAfterTotals(incomes->GetCurrentBasis()),
                              out = EndAfterTotals(expenses->GetCurrentBasis()),
                              src = EndAfterTotals(sources->GetCurrentBasis());
  TStaticSet& rows = *result->GetData();
  // The row number serves as an index into vectors of three totals, so the test stops here if the
  // number of rows is different.
  ASSERT_EQ(rows.RecordCount(), 3);
  int y = 0;
  for (rows.First(); !rows.Eof(); rows.Next(), ++y) {
    SCOPED_TRACE(y);
    EXPECT_EQ(rows.FieldByName("Год")->AsString(), std::to_string(2026 + y));
    EXPECT_EQ(Kopecks(rows.FieldByName("Доходы")->Value()), in[y]);
    EXPECT_EQ(Kopecks(rows.FieldByName("Расходы")->Value()), out[y]);
    EXPECT_EQ(Kopecks(rows.FieldByName("Источники")->Value()), src[y]);
    // The balance is sources plus incomes minus expenses: with 10, 100 and 105 it would be 5.
    // Comparing in kopecks avoids a tolerance.
    EXPECT_EQ(Kopecks(rows.FieldByName("Остаток")->Value()), src[y] + in[y] - out[y]);
  }
  // Bases with only the first year prepared give one row, for the first planning year.
  auto onlyFirstYear = [](const char* alias, int type) {
    Ref<ILayer> layer = GetLayersManager()->CreateLayer(Variant(std::string(alias)));
    layer->Open(nullptr, false);
    Ref<IBasisesCursor> cursor;
    Uglobalvars::ObjectFactory()->CreateObjectGetItf<IBasisesCursor>(
        kCursorFactoryName, cursor, TParamValues::Create({{"ТипБазиса", Variant(type)}}));
    Ucontrollersitf::CreateController(TPrepareTruncBalanceTable::RegisteredName)
        ->Perform(TParamValues::Create({{"КурсорПоБазисам", Variant(Ref<IInterface>(cursor))},
                                        {"Таблица", Variant(Ref<IInterface>(layer))},
                                        {"ПоляСумм", Variant("Сумма=Сумма")}}));
    EXPECT_FALSE(layer->GetData()->FindField("Сумма1EndAfter"));
    return layer;
  };
  result = calc(onlyFirstYear("Демо.Поправки.Доходы", 1), onlyFirstYear("Демо.Поправки.Расходы", 0),
                onlyFirstYear("Демо.Поправки.Источники", 2));
  ASSERT_EQ(result->GetData()->RecordCount(), 1);
  result->GetData()->First();
  EXPECT_EQ(result->GetData()->FieldByName("Год")->AsString(), "2026");
  // The managers are finalized last, because the calculations and the totals above read the bases
  // they provided.
  for (const Ref<ITruncBalanceManItf>& manager : {expenses, incomes, sources})
    Supports<IObject>(manager)->Finalize();
}

}  // namespace balanceload
