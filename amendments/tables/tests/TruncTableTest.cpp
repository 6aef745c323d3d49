// The amendments table over the demo metadata and the system started as quillon starts it: the
// columns the preparation lays out for the requests of an amendment written into the register,
// the running sums against a model in exact decimal, the operation iterator and the operation
// info.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "amendments/ModificationModel.h"
#include "amendments/tables/TruncTable.h"
#include "amendments/tables/TruncTableApply.h"
#include "amendments/tables/TruncTableGroupHandlers.h"
#include "amendments/tables/TruncTableOperations.h"
#include "amendments/tables/TruncTableSave.h"
#include "amendments/tables/TruncTableShared.h"
#include "host/tests/StartedDemoHost.h"
#include "layer-forms/AutoGroupOnGrid.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/MoneyRounding.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Relation.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/host/Variables.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

constexpr const char* kExpenses = "Демо.Поправки.Расходы";
constexpr const char* kOtherLayer = "Демо.Поправки.Доходы";

//! An operation written into the register.
struct TOp {
  int ID;
  int Number;
  int Type;
  std::string Name;
  std::string Alias = kExpenses;
};
//! A request written into the register with its operations.
struct TRequest {
  int ID;
  int Number;
  int Priority;
  std::string Basis;
  bool Rejected = false;
  std::vector<TOp> Ops;
};

Ref<ILayer> OpenEmptyLayer(const std::string& alias) {
  Ref<ILayer> layer = GetLayersManager()->CreateLayer(Variant(alias));
  layer->OpenEmpty();
  return layer;
}

//! The name the register gives an amendment of the tests.
std::string AmendmentName(int amendment) {
  return "Поправка " + std::to_string(amendment);
}

//! Writes an amendment, its requests and their operations into the register, as the register's
//! layers save them.
void WriteRegister(int amendment, const std::vector<TRequest>& requests) {
  Ref<ILayer> amendmentLayer = OpenEmptyLayer(Umodificationmodel::kAmendmentsAlias);
  TStaticSet& a = *amendmentLayer->GetData();
  a.Append();
  a.FieldByName("ИД")->SetAsInteger(amendment);
  a.FieldByName("НомерПоправки")->SetAsInteger(amendment);
  a.FieldByName("ИмяПоправки")->SetAsString(AmendmentName(amendment));
  a.Post();
  amendmentLayer->Save(false);
  Ref<ILayer> requestLayer = OpenEmptyLayer(Umodificationmodel::kRequestsAlias);
  Ref<ILayer> operationLayer = OpenEmptyLayer(Umodificationmodel::kOperationsAlias);
  TStaticSet& r = *requestLayer->GetData();
  TStaticSet& o = *operationLayer->GetData();
  for (const TRequest& request : requests) {
    r.Append();
    r.FieldByName("ИД")->SetAsInteger(request.ID);
    r.FieldByName("Номер")->SetAsInteger(request.Number);
    r.FieldByName("Поправка_ИД")->SetAsInteger(amendment);
    r.FieldByName("Приоритет")->SetAsInteger(request.Priority);
    r.FieldByName("Основание")->SetAsString(request.Basis);
    if (request.Rejected) r.FieldByName("RejectDate")->SetAsInteger(20260320);
    r.Post();
    for (const TOp& op : request.Ops) {
      o.Append();
      o.FieldByName("ИД")->SetAsInteger(op.ID);
      o.FieldByName("Заявка_ИД")->SetAsInteger(request.ID);
      o.FieldByName("НомерОперации")->SetAsInteger(op.Number);
      o.FieldByName("ТипОперации")->SetAsInteger(op.Type);
      o.FieldByName("Слой_Алиас")->SetAsString(op.Alias);
      o.FieldByName("СлойОписания")->SetAsString("Демо.Поправки.ДанныеРасходов");
      o.FieldByName("ИмяОперации")->SetAsString(op.Name);
      o.Post();
    }
  }
  requestLayer->Save(false);
  operationLayer->Save(false);
}

//! The amendments whose requests a test reads: a detail does not keep its header alive.
std::vector<Ref<ILayer>>& OpenedAmendments() {
  static std::vector<Ref<ILayer>> opened;
  return opened;
}

//! The requests of an amendment as the table reads them (the amendment's detail, the amendment
//! their header), editable as for a user with the right.
Ref<ILayer> OpenRequests(int amendment) {
  OpenedAmendments().push_back(Umodificationmodel::OpenAmendment(amendment));
  Ref<ILayer> requests = OpenedAmendments().back()->GetDetail("Заявки");
  requests->GetCustomizer()->SetEditable(true);
  return requests;
}

Ref<ILayer> OpenTable() {
  Ref<ILayer> table = GetLayersManager()->CreateLayer(Variant(std::string(kExpenses)));
  dynamic_cast<TLayer&>(*table).Open(nullptr);
  return table;
}

Ref<ILayer> OpenBindings() {
  Ref<ILayer> bindings =
      GetLayersManager()->CreateLayer(Variant(std::string(Utrunctable::kBindingsAlias)));
  bindings->Open(nullptr, false);
  return bindings;
}

void Prepare(const Ref<ILayer>& requests, const Ref<ILayer>& table, const std::string& sums) {
  Ucontrollersitf::CreateController(TPrepareTruncTable::RegisteredName)
      ->Perform(TParamValues::Create({{"Поправки", Ref<IInterface>(requests)},
                                      {"Таблица", Ref<IInterface>(table)},
                                      {"ПолеСуммы", Variant(sums)},
                                      {"ПоляСумм", Variant("Сумма,Сумма1,Сумма2")}}));
}

void Recalc(const Ref<ILayer>& requests, const Ref<ILayer>& table, const std::string& sums) {
  Ucontrollersitf::CreateController(TRecalcSummsInTruncTable::RegisteredName)
      ->Perform(TParamValues::Create({{"Поправки", Ref<IInterface>(requests)},
                                      {"Таблица", Ref<IInterface>(table)},
                                      {"ОписанияОпераций", Ref<IInterface>(OpenBindings())},
                                      {"ПолеСуммы", Variant(sums)}}));
}

//! Every amendment column and every linked sum field, one line each, in position order.
std::vector<std::string> Layout(const Ref<ILayer>& table) {
  ILayerFieldsDescription& f = *table->GetDescription()->GetFieldsDescription();
  std::vector<std::pair<int, std::string>> lines;
  for (f.First(); !f.Eof(); f.Next()) {
    const Variant linked = f.LinkedField();
    if (f.FieldPosition() < Utrunctable::kBasePosition && linked.IsNull()) continue;
    const int hidden = f.HiddenInGrid() ? 2 : f.Hidden() ? 1 : 0;
    lines.emplace_back(
        f.FieldPosition(),
        Text::Format("%s|%d|%d|%d|%d|%s|ro%d%d|w%d|h%d|%s|%s|%s|%s",
                     {Variant(f.FieldName()), Variant(f.ID()), Variant(f.FieldPosition()),
                      Variant(f.FieldType()), Variant(f.FieldRole()), Variant(f.DisplayLabel()),
                      Variant(f.ReadOnly() ? 1 : 0), Variant(f.IsReadOnlyField() ? 1 : 0),
                      Variant(f.Width()), Variant(hidden), Variant(f.HandlerName()),
                      Variant(linked.IsNull() ? std::string() : linked.AsString()),
                      Variant(f.LinkedName()), Variant(f.AggregateFunc())}));
  }
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> result;
  for (auto& line : lines) result.push_back(line.second);
  return result;
}

//! A numbered register ID space per test, so that the tests share the demo database.
int NextAmendment() {
  static int next = 500;
  return ++next;
}

class TruncTableTest : public ::testing::Test {
 protected:
  void SetUp() override { StartedDemoHost(); }
  void TearDown() override { OpenedAmendments().clear(); }
};

// ---- Layout
// ---------------------------------------------------------------------------------------

const char* const kSum = "<Планирование.ПлановыйГод> год";
const char* const kSum1 = "<Планирование.ПлановыйГод1> год";

TEST_F(TruncTableTest, TwoRequestsTwoSumFieldsTwoOperationsGiveTheGoldenLayout) {
  const int amendment = NextAmendment();
  WriteRegister(
      amendment,
      {{1002, 2, 1, "Второе письмо", false, {{2003, 1, 2, "Плюс Б"}, {2004, 2, 1, "Индекс Б"}}},
       {1001, 1, 2, "Письмо", false, {{2002, 2, 1, "Индекс А"}, {2001, 1, 2, "Плюс А"}}}});
  Ref<ILayer> requests = OpenRequests(amendment);
  Ref<ILayer> table = OpenTable();
  Prepare(requests, table, "Сумма,Сумма1");
  const std::string s = kSum, s1 = kSum1;
  const std::vector<std::string> golden = {
      // The amendment's title column names it: the requests' header is the amendment.
      "_modifications_title|-990000000|990000000|1|5|" + AmendmentName(amendment) +
          "|ro11|w100|h0||||",
      "_mod1001|-990100000|990100000|1|5|Заявка №1; Основание: Письмо|ro00|w100|h0||||",
      "_oper_titleСумма_1001|-990102000|990101000|4|5|" + s + "|ro11|w100|h0||||",
      "Сумма_opd_2001|-990101011|990101010|4|4|Плюс А|ro00|w100|h0||-990101010|Value2|sum",
      "_op_sumСумма_2001|-990101010|990101011|4|4|" + s +
          "|ro00|w100|h2|ActiveSum|-990101020|Value|sum",
      "Сумма_opd_2002|-990101021|990101020|2|4|Индекс А|ro00|w100|h0||-990101020|Percent|",
      "_oper_titleСумма1_1001|-990103000|990102000|4|5|" + s1 + "|ro11|w100|h0||||",
      "Сумма1_opd_2001|-990102011|990102010|4|4|Плюс А|ro00|w100|h0||-990102010|Value2|sum",
      "_op_sumСумма1_2001|-990102010|990102011|4|4|" + s1 +
          "|ro00|w100|h2|ActiveSum|-990102020|Value|sum",
      "Сумма1_opd_2002|-990102021|990102020|2|4|Индекс А|ro00|w100|h0||-990102020|Percent|",
      // The request's result columns, moved behind its blocks and shown.
      "_op_sumСумма_2002|-990101020|990170000|4|4|" + s +
          "|ro00|w120|h0|PercentValueWithNull|-990201010|Value1|sum",
      "_op_sumСумма1_2002|-990102020|990171000|4|4|" + s1 +
          "|ro00|w120|h0|PercentValueWithNull|-990202010|Value1|sum",
      "_mod1002|-990200000|990200000|1|5|Заявка №2; Основание: Второе письмо|ro00|w100|h0||||",
      "_oper_titleСумма_1002|-990202000|990201000|4|5|" + s + "|ro11|w100|h0||||",
      "Сумма_opd_2003|-990201011|990201010|4|4|Плюс Б|ro00|w100|h0||-990201010|Value2|sum",
      "_op_sumСумма_2003|-990201010|990201011|4|4|" + s +
          "|ro00|w100|h2|ActiveSum|-990201020|Value|sum",
      "Сумма_opd_2004|-990201021|990201020|2|4|Индекс Б|ro00|w100|h0||-990201020|Percent|",
      "_oper_titleСумма1_1002|-990203000|990202000|4|5|" + s1 + "|ro11|w100|h0||||",
      "Сумма1_opd_2003|-990202011|990202010|4|4|Плюс Б|ro00|w100|h0||-990202010|Value2|sum",
      "_op_sumСумма1_2003|-990202010|990202011|4|4|" + s1 +
          "|ro00|w100|h2|ActiveSum|-990202020|Value|sum",
      "Сумма1_opd_2004|-990202021|990202020|2|4|Индекс Б|ro00|w100|h0||-990202020|Percent|",
      "_op_sumСумма_2004|-990201020|990270000|4|4|" + s +
          "|ro00|w120|h0|PercentValueWithNull|||sum",
      "_op_sumСумма1_2004|-990202020|990271000|4|4|" + s1 +
          "|ro00|w120|h0|PercentValueWithNull|||sum",
  };
  std::vector<std::string> layout = Layout(table);
  // The sum fields lead (their positions are the table's own), each linked to the first
  // operation of the first request.
  ASSERT_GE(layout.size(), 2u);
  std::vector<std::string> amendmentColumns(layout.begin() + 2, layout.end());
  EXPECT_EQ(amendmentColumns, golden);
  EXPECT_NE(layout[0].find("|-990101010|Value1|"), std::string::npos) << layout[0];
  EXPECT_NE(layout[1].find("|-990102010|Value1|"), std::string::npos) << layout[1];
  // The table's own data is read-only, the running columns are fields of its data set.
  ILayerFieldsDescription& f = *table->GetDescription()->GetFieldsDescription();
  ASSERT_TRUE(f.Find("Сумма"));
  EXPECT_TRUE(f.ReadOnly());
  EXPECT_TRUE(table->GetData()->FindField("_op_sumСумма1_2004"));
  EXPECT_EQ(table->GetData()->RecordCount(), 3);

  // Preparing again gives the same description.
  Prepare(requests, table, "Сумма,Сумма1");
  EXPECT_EQ(Layout(table), layout);
  // The column decoding.
  EXPECT_EQ(Utrunctable::ModificationIDByFieldName(f, "_op_sumСумма1_2004"), 1002);
  EXPECT_EQ(Utrunctable::ModificationIDByFieldName(f, "Сумма_opd_2001"), 1001);
  EXPECT_EQ(Utrunctable::ModificationIDByFieldName(f, "_modifications_title"), -1);
  EXPECT_EQ(Utrunctable::ModificationIDByFieldName(f, "Сумма"), -1);
  EXPECT_EQ(Utrunctable::ModificationIDByPosition(f, "_op_sumСумма_2002"), 1001);
  EXPECT_EQ(Utrunctable::OperationIDByFieldName(f, "Сумма1_opd_2004"), 2004);
  EXPECT_EQ(Utrunctable::OperationIDByFieldName(f, "_op_sumСумма1_2004"), -1);
}

//! The amendment columns of a table (positions from 990000000), by name.
std::vector<std::string> AmendmentColumns(const Ref<ILayer>& table) {
  std::vector<std::string> names;
  ILayerFieldsDescription& f = *table->GetDescription()->GetFieldsDescription();
  for (f.First(); !f.Eof(); f.Next())
    if (f.FieldPosition() >= Utrunctable::kBasePosition) names.push_back(f.FieldName());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(TruncTableTest, RejectedNotesUnboundAndOtherLayerRequestsGetNoColumnsAndDoNotCount) {
  const int amendment = NextAmendment();
  WriteRegister(amendment, {{1101, 1, 9, "Отклонена", true, {{2101, 1, 2, "а"}}},
                            {1102, 2, 8, "Пояснения", false, {{2102, 1, 4, "б"}}},
                            {1103, 3, 7, "Доходы", false, {{2103, 1, 2, "в", kOtherLayer}}},
                            {1104, 4, 1, "Расходы", false, {{2104, 1, 2, "г"}, {2105, 2, 4, "д"}}},
                            // Recorded edits: a type without a binding to the table.
                            {1105, 5, 6, "Правки", false, {{2106, 1, 3, "е"}}}});
  Ref<ILayer> requests = OpenRequests(amendment);
  Ref<ILayer> table = OpenTable();
  Prepare(requests, table, "Сумма");
  EXPECT_EQ(AmendmentColumns(table),
            (std::vector<std::string>{"_mod1104", "_modifications_title", "_op_sumСумма_2104",
                                      "_oper_titleСумма_1104", "Сумма_opd_2104"}));
  ILayerFieldsDescription& f = *table->GetDescription()->GetFieldsDescription();
  EXPECT_EQ(Utrunctable::FieldNameAtPosition(f, Utrunctable::RequestTitlePosition(1)), "_mod1104");
  // The requests' filter was only the preparation's.
  EXPECT_EQ(requests->GetInnerFilter(), "");

  // No sum field chosen: no columns, and the old ones went.
  Prepare(requests, table, "");
  EXPECT_TRUE(AmendmentColumns(table).empty());
  EXPECT_EQ(table->GetData()->RecordCount(), 3);
}

TEST_F(TruncTableTest, AnUnsupportedTypeAndAHundredthRequestStopBeforeAnythingChanges) {
  const int small = NextAmendment();
  WriteRegister(small, {{1201, 1, 1, "Одна", false, {{2201, 1, 2, "а"}}}});
  Ref<ILayer> table = OpenTable();
  Prepare(OpenRequests(small), table, "Сумма");
  const std::vector<std::string> before = Layout(table);

  // A type bound to the table that the table does not know.
  Ref<ILayer> bindings = OpenEmptyLayer(Utrunctable::kBindingsAlias);
  TStaticSet& binding = *bindings->GetData();
  binding.Append();
  binding.FieldByName("КодЗаписи")->SetAsInteger(900);
  binding.FieldByName("ТипОперации")->SetAsInteger(5);
  binding.FieldByName("АлиасСлоя")->SetAsString(kExpenses);
  binding.FieldByName("СлойОписания")->SetAsString("Демо.Поправки.ДанныеРасходов");
  binding.Post();
  bindings->Save(false);
  const int unsupported = NextAmendment();
  WriteRegister(unsupported, {{1202, 1, 1, "Правки", false, {{2202, 1, 5, "новый вид"}}}});
  try {
    Prepare(OpenRequests(unsupported), table, "Сумма");
    FAIL() << "the type was taken";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "В таблице резанья не поддерживается тип операции: 5");
  }
  EXPECT_EQ(Layout(table), before);

  const int many = NextAmendment();
  std::vector<TRequest> hundred;
  for (int r = 1; r <= 100; ++r)
    hundred.push_back({3000 + r, r, 1, "Заявка", false, {{5000 + r, 1, 2, "оп"}}});
  WriteRegister(many, hundred);
  try {
    Prepare(OpenRequests(many), table, "Сумма");
    FAIL() << "a hundredth request was laid out";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("не более 99 заявок"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("заявка №100 (ИД=3100)"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Layout(table), before);
  EXPECT_EQ(table->GetData()->RecordCount(), 3);
}

// ---- Running sums against a model in exact decimal
// ------------------------------------------------

//! An amount in millionths.
using TMicro = __int128;
constexpr int64_t kMicro = 1000000;

//! Half away from zero, to the kopeck (10^4 millionths), of num / den.
TMicro KopeckRound(TMicro num, TMicro den) {
  const bool negative = (num < 0) != (den < 0);
  TMicro n = num < 0 ? -num : num, d = den < 0 ? -den : den;
  // In millionths num / den is n / d; in kopecks n / (d * 10^4), half away from zero.
  const TMicro kopecks = (n * 2 + d * 10000) / (d * 20000);
  return (negative ? -kopecks : kopecks) * 10000;
}

//! One table: its sum field values per row, the operations of the chain with their values.
struct TModelStep {
  bool Percent;
  std::vector<std::optional<int64_t>> Values;  // per row, in kopecks (percent: hundredths)
};

//! The running sums of a chain per row, in millionths: additive steps exact, percent steps
//! rounded to the kopeck.
std::vector<std::vector<TMicro>> ModelChain(const std::vector<int64_t>& sums,
                                            const std::vector<TModelStep>& steps) {
  std::vector<std::vector<TMicro>> rows;
  for (size_t row = 0; row < sums.size(); ++row) {
    std::vector<TMicro> chain;
    TMicro value = static_cast<TMicro>(sums[row]) * 10000;
    for (const TModelStep& step : steps) {
      const std::optional<int64_t>& d = step.Values[row];
      if (step.Percent && d)
        value = KopeckRound(value * (*d * 10000), TMicro(100) * kMicro);
      else if (d)
        value += static_cast<TMicro>(*d) * 10000;
      chain.push_back(value);
    }
    rows.push_back(chain);
  }
  return rows;
}

int64_t Kopecks(double value) {
  return static_cast<int64_t>(std::llround(Umoney::RoundMoney(value) * 100));
}

//! A seeded random register: 1 to 4 requests of 1 to 6 operations of random types.
std::vector<TRequest> RandomRegister(std::mt19937_64& random, int seed) {
  std::vector<TRequest> requests;
  const int count = 1 + static_cast<int>(random() % 4);
  for (int r = 0; r < count; ++r) {
    TRequest request{20000 + seed * 10 + r, r + 1, static_cast<int>(random() % 3),
                     "Основание",           false, {}};
    const int ops = 1 + static_cast<int>(random() % 6);
    for (int o = 0; o < ops; ++o)
      request.Ops.push_back({400000 + seed * 100 + r * 10 + o, o + 1, random() % 2 ? 1 : 2,
                             "Операция " + std::to_string(o + 1)});
    requests.push_back(request);
  }
  return requests;
}

//! The chain of a sum field in table order: the operations' data and running columns.
struct TChainColumns {
  std::vector<std::string> Data, Running;
  std::vector<bool> Percent;
};
TChainColumns ChainOf(const Ref<ILayer>& table, const std::string& sumField) {
  TChainColumns chain;
  Ref<TTruncTableOperIterator> it = MakeRef<TTruncTableOperIterator>(table, nullptr, nullptr);
  ILayerFieldsDescription& f = *table->GetDescription()->GetFieldsDescription();
  while (it->HasNext()) {
    Ref<ITruncTableOperInfo> info = Supports<ITruncTableOperInfo>(it->Next());
    info->SetSumField(sumField);
    chain.Data.push_back(info->GetDataFieldName());
    chain.Running.push_back(info->GetSumFieldName());
    f.Find(info->GetSumFieldName());
    chain.Percent.push_back(f.HandlerName() == "PercentValueWithNull");
  }
  return chain;
}

//! Random values for a chain's data columns over the rows (about one in five empty).
std::vector<TModelStep> RandomSteps(std::mt19937_64& random, const TChainColumns& chain,
                                    size_t rows) {
  std::vector<TModelStep> steps;
  for (size_t k = 0; k < chain.Data.size(); ++k) {
    TModelStep step{chain.Percent[k], {}};
    for (size_t row = 0; row < rows; ++row) {
      if (random() % 5 == 0) {
        step.Values.push_back(std::nullopt);
        continue;
      }
      // Percentages 90.00 to 110.00; amounts up to 10^11 kopecks either way.
      const int64_t value = step.Percent
                                ? 9000 + static_cast<int64_t>(random() % 2001)
                                : static_cast<int64_t>(random() % 200000000001ULL) - 100000000000LL;
      step.Values.push_back(value);
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

constexpr const char* kSumFields[] = {"Сумма", "Сумма1", "Сумма2"};
//! The longest chain the edit path is tried on.
constexpr size_t kTypedChain = 8;

TEST_F(TruncTableTest, RunningSumsAgreeWithTheExactModelAndWithTheEditPath) {
  int typed = 0;
  for (int seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    const int amendment = NextAmendment();
    WriteRegister(amendment, RandomRegister(random, seed));
    const int fieldCount = 1 + static_cast<int>(random() % 3);
    std::string sums;
    for (int s = 0; s < fieldCount; ++s) sums += (s ? "," : "") + std::string(kSumFields[s]);
    Ref<ILayer> requests = OpenRequests(amendment);
    Ref<ILayer> table = OpenTable();
    Prepare(requests, table, sums);
    TStaticSet& data = *table->GetData();
    const std::vector<TRecordBuffer> records = data.RecordsInRange();
    for (int s = 0; s < fieldCount; ++s) {
      SCOPED_TRACE(kSumFields[s]);
      const TChainColumns chain = ChainOf(table, kSumFields[s]);
      ASSERT_FALSE(chain.Data.empty());
      std::vector<int64_t> base;
      for (size_t row = 0; row < records.size(); ++row)
        base.push_back(static_cast<int64_t>(random() % 200000000001ULL) - 100000000000LL);
      const std::vector<TModelStep> steps = RandomSteps(random, chain, records.size());
      const std::vector<std::vector<TMicro>> model = ModelChain(base, steps);

      // Loaded as the apply loads them (no events), then recalculated in full.
      for (size_t row = 0; row < records.size(); ++row) {
        data.FieldByName(kSumFields[s])->Sector()->SetBufFloat(records[row], base[row] / 100.0);
        for (size_t k = 0; k < steps.size(); ++k) {
          const TSector* column = data.FieldByName(chain.Data[k])->Sector();
          if (steps[k].Values[row])
            column->SetBufFloat(records[row], *steps[k].Values[row] / 100.0);
          else
            column->BufClear(records[row]);
        }
      }
      Recalc(requests, table, sums);
      std::vector<std::vector<int64_t>> full(records.size());
      for (size_t row = 0; row < records.size(); ++row)
        for (size_t k = 0; k < steps.size(); ++k) {
          const double value =
              data.FieldByName(chain.Running[k])->Sector()->GetBufFloat(records[row]);
          full[row].push_back(Kopecks(value));
          ASSERT_EQ(Kopecks(value), static_cast<int64_t>(model[row][k] / 10000))
              << "row " << row << " step " << k;
        }

      // Typed cell by cell as a user types them, over running sums spoilt beforehand: the
      // linked fields carry the chain (an empty cell is typed as 0 and then cleared). A typed
      // value reaches the end of the chain along both the validation and the change of every
      // field it passes, twice as often per step: the chains typed are kept short.
      if (steps.size() > kTypedChain) continue;
      for (size_t row = 0; row < records.size(); ++row)
        for (size_t k = 0; k < steps.size(); ++k) {
          data.FieldByName(chain.Data[k])->Sector()->BufClear(records[row]);
          data.FieldByName(chain.Running[k])->Sector()->SetBufFloat(records[row], -1.23);
        }
      size_t row = 0;
      for (data.First(); !data.Eof(); data.Next(), ++row)
        for (size_t k = 0; k < steps.size(); ++k) {
          TField* cell = data.FieldByName(chain.Data[k]);
          data.Edit();
          if (steps[k].Values[row]) {
            cell->SetAsFloat(*steps[k].Values[row] / 100.0);
          } else {
            cell->SetAsFloat(0);
            cell->Clear();
          }
          data.Post();
        }
      row = 0;
      for (data.First(); !data.Eof(); data.Next(), ++row)
        for (size_t k = 0; k < steps.size(); ++k)
          ASSERT_EQ(Kopecks(data.FieldByName(chain.Running[k])->AsFloat()), full[row][k])
              << "row " << row << " step " << k;
      ++typed;
    }
  }
  EXPECT_GE(typed, 4) << "the seeds typed too few chains";
}

// ---- Iterator and operation info
// ------------------------------------------------------------------

TEST_F(TruncTableTest, TheIteratorWalksTheOperationsWithColumnsInColumnOrder) {
  Ref<ILayer> plain = OpenTable();
  EXPECT_FALSE(MakeRef<TTruncTableOperIterator>(plain, nullptr, nullptr)->HasNext());

  const int amendment = NextAmendment();
  WriteRegister(amendment, {{1301, 1, 3, "Первая", false, {{2302, 2, 1, "б"}, {2301, 1, 2, "а"}}},
                            {1302, 2, 2, "Без операций", false, {}},
                            {1303, 3, 1, "Третья", false, {{2303, 1, 2, "в"}}}});
  Ref<ILayer> requests = OpenRequests(amendment);
  Ref<ILayer> table = OpenTable();
  Prepare(requests, table, "Сумма1");
  Ref<TTruncTableOperIterator> it =
      MakeRef<TTruncTableOperIterator>(table, OpenBindings(), requests);
  std::vector<std::string> walked;
  while (it->HasNext()) {
    // A second question skips nothing.
    ASSERT_TRUE(it->HasNext());
    Ref<ITruncTableOperInfo> info = Supports<ITruncTableOperInfo>(it->Next());
    walked.push_back(std::to_string(info->GetModificationID()) + ":" +
                     std::to_string(info->GetOperationID()));
  }
  EXPECT_EQ(walked, (std::vector<std::string>{"1301:2301", "1301:2302", "1303:2303"}));
  EXPECT_FALSE(it->HasNext());
  try {
    it->Next();
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "TTruncTableOperIterator.Next: внутренняя ошибка итератора");
  }
  EXPECT_THROW(it->Remove(), ENotImplemented);
}

TEST_F(TruncTableTest, TheOperationInfoFindsItsRowsAndSaysWhatIsMissing) {
  const int amendment = NextAmendment();
  WriteRegister(amendment, {{1401, 1, 1, "Одна", false, {{2401, 1, 2, "а"}, {2402, 2, 1, "б"}}}});
  Ref<ILayer> requests = OpenRequests(amendment);
  Ref<ILayer> table = OpenTable();
  Prepare(requests, table, "Сумма");
  // A binding whose alias differs from the table's in letter case only.
  Ref<ILayer> bindings = OpenBindings();
  TStaticSet& rows = *bindings->GetData();
  ASSERT_TRUE(
      rows.Locate("ТипОперации;АлиасСлоя", Variant::ArrayOf({Variant(2), Variant(kExpenses)})));
  rows.Edit();
  rows.FieldByName("АлиасСлоя")->SetAsString(Text::UpperCase(kExpenses));
  rows.Post();

  Ref<ITruncTableOperInfo> info =
      MakeRef<TTruncTableOperInfo>(table, requests, bindings, 1401, 2401);
  EXPECT_EQ(info->GetOperationDef()->GetData()->FieldByName("АлиасСлоя")->AsString(),
            Text::UpperCase(kExpenses));
  EXPECT_EQ(info->GetOperation()->GetData()->FieldByName("ИмяОперации")->AsString(), "а");
  ASSERT_TRUE(info->GetOperationType());
  EXPECT_EQ(info->GetOperationType()->GetTypeCode(), 2);
  info->SetSumField("Сумма");
  EXPECT_EQ(info->GetDataFieldName(), "Сумма_opd_2401");
  EXPECT_EQ(info->GetSummaCalculator()->FieldName, "_op_sumСумма_2401");
  // The calculator's first source is the previous column of the chain.
  EXPECT_EQ(info->GetSummaCalculator()->Links().front()->FieldName, "Сумма");

  auto message = [](const std::function<void()>& run) {
    try {
      run();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("(no error)");
  };
  EXPECT_EQ(message([&] {
              MakeRef<TTruncTableOperInfo>(table, nullptr, bindings, 1401, 2401)->GetModification();
            }),
            "TTruncTableOperInfo.GetModification: не задан слой поправок");
  EXPECT_EQ(message([&] {
              MakeRef<TTruncTableOperInfo>(table, requests, bindings, 9, 2401)->GetModification();
            }),
            "TTruncTableOperInfo.GetModification: не найдена поправка ИД=9");
  EXPECT_EQ(message([&] {
              MakeRef<TTruncTableOperInfo>(table, requests, bindings, 1401, 7)->GetOperation();
            }),
            "TTruncTableOperInfo.GetOperation: не найдена операция ИД=7");
  EXPECT_EQ(message([&] {
              MakeRef<TTruncTableOperInfo>(table, requests, nullptr, 1401, 2401)->GetOperationDef();
            }),
            "TTruncTableOperInfo.GetOperationDef: не задан слой описаний операций");
  Ref<ILayer> none = OpenEmptyLayer(Utrunctable::kBindingsAlias);
  EXPECT_EQ(message([&] {
              MakeRef<TTruncTableOperInfo>(table, requests, none, 1401, 2401)->GetOperationDef();
            }),
            "TTruncTableOperInfo.GetOperationDef: не найдено описание операции для слоя");
  EXPECT_EQ(message([&] {
              Ref<ITruncTableOperInfo> bare =
                  MakeRef<TTruncTableOperInfo>(nullptr, requests, bindings, 1401, 2401);
              bare->SetSumField("Сумма");
              bare->GetSummaCalculator();
            }),
            "TTruncTableOperInfo.GetSummaCalculator: не задан слой таблицы");
  std::string value;
  EXPECT_EQ(message([&] { info->GetParameter("Нет.Такого", value); }),
            std::string("В описании операции 2 для слоя \"") + kExpenses +
                "\" не задан параметр \"Нет.Такого\"");
  info->GetParameter("маппинг.ключи", value);
  EXPECT_EQ(value, "КБК=КБК");
}

//! A grouping manager that notes the handler given for each column.
class TNotingGroupingManager : public TBaseObject, public virtual IGroupingManager {
 public:
  QUILLON_CLASS(TNotingGroupingManager, TBaseObject)
  std::string GetGroupingColumns() override { return {}; }
  void SetGroupingColumns(const std::string&) override {}
  void SetColumnController(const std::string& fieldName,
                           const Ref<IController>& controller) override {
    std::string line = fieldName + " -> ";
    if (auto* balance = dynamic_cast<TBalanceSumInTruncTable*>(controller.get()))
      line += "по весам " + balance->WeightField();
    else if (dynamic_cast<TSetValueInFictiveRecord*>(controller.get()))
      line += "значение";
    else
      line += "?";
    Noted.push_back(line);
  }
  Ref<IController> ColumnController(const std::string&) override { return nullptr; }
  TGroupHelper& Engine() override { throw EBaseException("no engine"); }
  std::vector<std::string> Noted;
};

TEST_F(TruncTableTest, EveryOperationColumnGetsItsGroupHandler) {
  const int amendment = NextAmendment();
  WriteRegister(amendment,
                {{1501, 1, 1, "Одна", false, {{2501, 1, 2, "плюс"}, {2502, 2, 1, "процент"}}}});
  Ref<ILayer> requests = OpenRequests(amendment);
  Ref<ILayer> table = OpenTable();
  auto connect = [&](const Ref<ILayer>& shown) {
    Ref<TNotingGroupingManager> manager = MakeRef<TNotingGroupingManager>();
    Ucontrollersitf::CreateController(TConnectGroupHandlersForTruncTable::RegisteredName)
        ->Perform(TParamValues::Create(
            {{"Поправки", Ref<IInterface>(requests)},
             {"Таблица", Ref<IInterface>(shown)},
             {"ОписанияОпераций", Ref<IInterface>(OpenBindings())},
             {"МенеджерГруппировки", Ref<IInterface>(Ref<IGroupingManager>(manager))},
             {"ПоляСумм", Variant("Сумма,Сумма1")}}));
    return manager->Noted;
  };
  // A table without operation columns registers nothing.
  EXPECT_TRUE(connect(OpenTable()).empty());
  Prepare(requests, table, "Сумма,Сумма1");
  EXPECT_EQ(connect(table), (std::vector<std::string>{
                                "Сумма_opd_2501 -> по весам Сумма",
                                "_op_sumСумма_2501 -> по весам Сумма",
                                "Сумма1_opd_2501 -> по весам Сумма1",
                                "_op_sumСумма1_2501 -> по весам Сумма1",
                                "Сумма_opd_2502 -> значение",
                                "_op_sumСумма_2502 -> по весам _op_sumСумма_2501",
                                "Сумма1_opd_2502 -> значение",
                                "_op_sumСумма1_2502 -> по весам _op_sumСумма1_2501",
                            }));
}

// ---- Applying the operations' stored values
// ------------------------------------------------

TEST(TruncTableApplyTest, TheMergeTemplateOfAnOperation) {
  struct TCase {
    const char* what;
    const char* keys;
    const char* params;
    std::vector<std::string> sums, hidden;
    const char* expected;
  };
  const TCase cases[] = {
      {"keys and a sum field",
       "K1=A,K2=B",
       "Сумма=S",
       {"Сумма"},
       {},
       "insert=true;default=false;keys=K1,K2;K1=A;K2=B;Сумма_opd_17=Sum(S)"},
      {"a hidden key is copied, not merged on",
       "K1=A,K2=B",
       "Сумма=S",
       {"Сумма"},
       {"K2"},
       "insert=true;default=false;keys=K1;K1=A;K2=B;Сумма_opd_17=Sum(S)"},
      {"every key hidden",
       "K1=A",
       "Сумма=S",
       {"Сумма"},
       {"K1"},
       "insert=true;default=false;K1=A;Сумма_opd_17=Sum(S)"},
      {"a sum field the binding does not map gets nothing",
       "K1=A",
       "Сумма=S",
       {"Сумма1"},
       {},
       "insert=true;default=false;keys=K1;K1=A"},
      {"sum fields match as whole names, in the binding's order",
       "K1=A",
       "Сумма=S,Сумма1=T,Сумма2=U",
       {"Сумма2", "Сумма1"},
       {},
       "insert=true;default=false;keys=K1;K1=A;Сумма1_opd_17=Sum(T);Сумма2_opd_17=Sum(U)"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Utrunctable::OperationMergeTemplate(c.keys, c.params, c.sums, c.hidden, 17),
              c.expected)
        << c.what;
}

//! The "ID" of a budget classification code of the demo.
int64_t CodeID(const std::string& code) {
  Ref<ILayer> codes = GetLayersManager()->CreateLayer(Variant(std::string("Демо.Справочник.КБК")));
  codes->Open(nullptr, false);
  if (!codes->GetData()->Locate("Код", Variant(code))) throw EBaseException("нет кода " + code);
  return codes->GetData()->FieldByName("ID")->AsInteger();
}

//! A stored value of an operation: its key (a code's "ID"), the sum field, kopecks.
struct TStored {
  int Operation;
  int64_t Key;
  std::string Sum;
  int64_t Kopecks;
};

//! Writes the operations' values into their description layer, as the register keeps them (the
//! rows of the operation's update group).
void WriteValues(const std::vector<TStored>& values) {
  Ref<ILayer> layer = OpenEmptyLayer("Демо.Поправки.ДанныеРасходов");
  TStaticSet& data = *layer->GetData();
  for (const TStored& v : values) {
    data.Append();
    data.FieldByName("КБК")->SetAsInteger(v.Key);
    data.FieldByName(v.Sum)->SetAsFloat(static_cast<double>(v.Kopecks) / 100);
    data.FieldByName("UpdateGroupIndex")->SetAsInteger(v.Operation);
    data.Post();
  }
  layer->Save(false);
}

void Apply(const Ref<ILayer>& requests, const Ref<ILayer>& table, const std::string& sums) {
  Ucontrollersitf::CreateController(TApplyOperationsInTruncTable::RegisteredName)
      ->Perform(TParamValues::Create({{"Поправки", Ref<IInterface>(requests)},
                                      {"Таблица", Ref<IInterface>(table)},
                                      {"ОписанияОпераций", Ref<IInterface>(OpenBindings())},
                                      {"ПолеСуммы", Variant(sums)},
                                      {"СкрытыеПоля", Variant("")}}));
}

TEST_F(TruncTableTest, OperationValuesLandSummedPerKeyAndApplyingAgainDoesNotDoubleThem) {
  const int amendment = NextAmendment();
  WriteRegister(amendment,
                {{1701, 1, 1, "Письмо", false, {{2701, 1, 2, "Плюс"}, {2702, 2, 1, "Индекс"}}}});
  const int64_t schools = CodeID("0702 0210100590 611");
  const int64_t equipment = CodeID("0113 0110100190 242");
  const int64_t fresh = CodeID("0113 0110100190 244");  // a line the table does not have
  const std::vector<TStored> stored = {
      {2701, schools, "Сумма", 10025},   {2701, schools, "Сумма", 5010},
      {2701, schools, "Сумма1", 700},    {2701, fresh, "Сумма", 123456},
      {2701, fresh, "Сумма", -1},        {2702, equipment, "Сумма", 11000},
      {2702, equipment, "Сумма1", 9050},
  };
  WriteValues(stored);
  // The oracle: the stored kopecks summed per operation, key and sum field.
  std::map<std::tuple<int, int64_t, std::string>, int64_t> expected;
  for (const TStored& v : stored) expected[{v.Operation, v.Key, v.Sum}] += v.Kopecks;

  Ref<ILayer> requests = OpenRequests(amendment);
  Ref<ILayer> table = OpenTable();
  auto check = [&](const std::vector<std::string>& sums, const char* when) {
    SCOPED_TRACE(when);
    TStaticSet& data = *table->GetData();
    int freshRows = 0;
    for (data.First(); !data.Eof(); data.Next()) {
      const int64_t key = data.FieldByName("КБК")->AsInteger();
      if (key == fresh) {
        ++freshRows;
        EXPECT_TRUE(data.FieldByName("ID")->IsNull()) << "a row only an operation knows";
      }
      for (int operation : {2701, 2702})
        for (const std::string& sum : sums) {
          TField* column = data.FieldByName(Utrunctable::DataFieldName(sum, operation));
          const auto found = expected.find({operation, key, sum});
          if (found == expected.end()) {
            EXPECT_TRUE(column->IsNull() || column->AsFloat() == 0) << column->FieldName();
            continue;
          }
          EXPECT_EQ(std::llround(column->AsFloat() * 100), found->second)
              << column->FieldName() << " of " << key;
        }
      // The running sums carry the values: the additive step adds, the percent step scales.
      for (const std::string& sum : sums) {
        const double base = data.FieldByName(sum)->IsNull() ? 0 : data.FieldByName(sum)->AsFloat();
        const double plus = data.FieldByName(Utrunctable::DataFieldName(sum, 2701))->AsFloat();
        EXPECT_NEAR(data.FieldByName(Utrunctable::SumFieldName(sum, 2701))->AsFloat(), base + plus,
                    0.005);
      }
    }
    EXPECT_EQ(freshRows, 1);
  };
  Prepare(requests, table, "Сумма,Сумма1");
  Apply(requests, table, "Сумма,Сумма1");
  check({"Сумма", "Сумма1"}, "applied");
  // Another year chosen: the rows come back from the preparation's copy with their columns
  // filled (the row only an operation knows among them), and the values are applied again.
  Prepare(requests, table, "Сумма1");
  Apply(requests, table, "Сумма1");
  check({"Сумма1"}, "another year");

  // A table without operation columns: the apply only recomputes the running sums.
  Prepare(requests, table, "");
  Apply(requests, table, "");
  EXPECT_TRUE(AmendmentColumns(table).empty());
}

// ---- Saving the operations' values
// --------------------------------------------------------------

//! The rows of an operation's data by the database, grouped by key: "key|rows|S|S1" in kopecks
//! ("-" for none), in key order. A key the operation keeps twice shows a count of 2.
std::vector<std::string> StoredOperationRows(int operation) {
  static Ref<TQueryManager> sql = SharedTestDatabase().Connect();
  TSqlParams p;
  p.SetParam("op", operation);
  Ref<TStaticSet> rows = sql->OpenQuery(
      "SELECT INTFIELD00 AS KBK, COUNT(*) AS N, CAST(SUM(FLOATFIELD00) * 100 AS BIGINT) AS S0, "
      "CAST(SUM(FLOATFIELD01) * 100 AS BIGINT) AS S1 FROM LayerData "
      "WHERE LayerRef = (SELECT ID FROM Layers WHERE Alias = 'Демо.Поправки.ДанныеРасходов') "
      "AND UpdateGroupIndex = @op GROUP BY INTFIELD00 ORDER BY INTFIELD00",
      p);
  std::vector<std::string> lines;
  auto text = [&](const char* name) {
    TField* f = rows->FieldByName(name);
    return f->IsNull() ? std::string("-") : f->AsString();
  };
  for (rows->First(); !rows->Eof(); rows->Next())
    lines.push_back(text("KBK") + "|" + text("N") + "|" + text("S0") + "|" + text("S1"));
  return lines;
}

//! The table's own rows by the database, one line each.
std::vector<std::string> StoredTableRows() {
  static Ref<TQueryManager> sql = SharedTestDatabase().Connect();
  Ref<TStaticSet> rows = sql->OpenQuery(
      "SELECT * FROM LayerData WHERE LayerRef = (SELECT ID FROM Layers WHERE Alias = "
      "'Демо.Поправки.Расходы') "
      "ORDER BY ID");
  std::vector<std::string> lines;
  for (rows->First(); !rows->Eof(); rows->Next()) {
    std::string line;
    for (int i = 0; i < rows->FieldCount(); ++i)
      line += (rows->Fields(i)->IsNull() ? "-" : rows->Fields(i)->AsString()) + "|";
    lines.push_back(line);
  }
  return lines;
}

//! One stored row of an operation's data: its key and the kopecks of "Сумма" and "Сумма1".
struct TOperationRow {
  int Operation;
  int64_t Key;
  std::optional<int64_t> Sum, Sum1;
};

//! Writes the rows into the operations' description layer, one row per operation and key.
void WriteOperationRows(const std::vector<TOperationRow>& rows) {
  Ref<ILayer> layer = OpenEmptyLayer("Демо.Поправки.ДанныеРасходов");
  TStaticSet& data = *layer->GetData();
  for (const TOperationRow& row : rows) {
    data.Append();
    data.FieldByName("КБК")->SetAsInteger(row.Key);
    if (row.Sum) data.FieldByName("Сумма")->SetAsFloat(static_cast<double>(*row.Sum) / 100);
    if (row.Sum1) data.FieldByName("Сумма1")->SetAsFloat(static_cast<double>(*row.Sum1) / 100);
    data.FieldByName("UpdateGroupIndex")->SetAsInteger(row.Operation);
    data.Post();
  }
  layer->Save(false);
}

//! The test's own expectation of the operations' stored rows: operation → key → kopecks of the
//! two sums. The stored rows as written; a row of the table that was edited is saved with what
//! its operation columns show (an operation's column shows 0 for a sum its row lacks, the
//! merge's sum over nothing), and deleted when they show nothing.
class TOperationModel {
 public:
  explicit TOperationModel(const std::vector<TOperationRow>& rows) {
    for (const TOperationRow& row : rows) {
      stored_[row.Operation][row.Key] = {row.Sum, row.Sum1};
      shown_[row.Operation][row.Key] = {row.Sum.value_or(0), row.Sum1.value_or(0)};
    }
  }
  //! A value typed into a row: every operation's values of that row are saved.
  void Type(int operation, int64_t key, int sum, std::optional<int64_t> kopecks) {
    shown_[operation][key][sum] = kopecks;
    edited_.insert(key);
  }
  //! StoredOperationRows of an operation as expected.
  std::vector<std::string> Rows(int operation) const {
    std::map<int64_t, std::array<std::optional<int64_t>, 2>> rows;
    if (auto found = stored_.find(operation); found != stored_.end()) rows = found->second;
    for (int64_t key : edited_) {
      rows.erase(key);
      if (auto op = shown_.find(operation); op != shown_.end())
        if (auto row = op->second.find(key);
            row != op->second.end() && (row->second[0] || row->second[1]))
          rows[key] = row->second;
    }
    auto text = [](const std::optional<int64_t>& v) {
      return v ? std::to_string(*v) : std::string("-");
    };
    std::vector<std::string> lines;
    for (const auto& [key, sums] : rows)
      lines.push_back(std::to_string(key) + "|1|" + text(sums[0]) + "|" + text(sums[1]));
    return lines;
  }

 private:
  using TRows = std::map<int64_t, std::array<std::optional<int64_t>, 2>>;
  std::map<int, TRows> stored_, shown_;
  std::set<int64_t> edited_;
};

//! The table of an amendment with additive operations, prepared and applied for "Сумма" and
//! "Сумма1", its save connected as the table's stored interface connects it. What the save
//! collects is kept: the names of "Запросы" with "=нет" for an entry set to none.
struct TSavedTable {
  Ref<ILayer> Requests, Table, Bindings;
  std::vector<int> Operations;
  std::vector<std::string> Collected;
  TOperationModel Model;

  //! `mapping`, when given, is the additive binding's "Маппинг.Параметры" as the bindings the
  //! table reads hold it.
  TSavedTable(int request, std::vector<int> operations, const std::vector<TOperationRow>& stored,
              const std::string& mapping = {}, std::string sums = "Сумма,Сумма1")
      : Operations(std::move(operations)), Model(stored), Sums(std::move(sums)) {
    const int amendment = NextAmendment();
    std::vector<TOp> ops;
    for (size_t i = 0; i < Operations.size(); ++i)
      ops.push_back({Operations[i], static_cast<int>(i) + 1, 2, "Операция"});
    WriteRegister(amendment, {{request, 1, 1, "Письмо", false, ops}});
    WriteOperationRows(stored);
    Requests = OpenRequests(amendment);
    Bindings = OpenBindings();
    if (!mapping.empty()) {
      TStaticSet& bindings = *Bindings->GetData();
      EXPECT_TRUE(bindings.Locate("ТипОперации;АлиасСлоя",
                                  Variant::ArrayOf({Variant(2), Variant(std::string(kExpenses))})));
      Ref<ILayer> params = Bindings->GetDetail("Параметры", TDetailAccess::OwnObject);
      TStaticSet& rows = *params->GetData();
      EXPECT_TRUE(rows.Locate("ИмяПараметра", Variant("Маппинг.Параметры")));
      rows.Edit();
      rows.FieldByName("ЗначениеПараметра")->SetAsString(mapping);
      rows.Post();
    }
    Table = Applied();
    // By name, with the table's parameters, as the stored interface connects it.
    Ref<IController> former =
        Ucontrollersitf::CreateController(TCreateModifyQueryForTruncTable::RegisteredName);
    Ref<ILayer> requests = Requests, bindings = Bindings;
    std::vector<std::string>* collected = &Collected;
    const std::string shown = Sums;
    Table->ConnectController(
        "ФормированиеЗапросовНаИзменение",
        MakeRef<TFunctionController>([=](const Ref<IParamValues>& params) {
          params->Set_Value("Поправки", Variant(Ref<IInterface>(requests)));
          params->Set_Value("ОписанияОпераций", Variant(Ref<IInterface>(bindings)));
          params->Set_AsString("ПолеСуммы", shown);
          former->Perform(params);
          Ref<IParamValues> queries = params->Get_AsItf<IParamValues>("Запросы");
          collected->clear();
          for (int i = 0; i < queries->Count(); ++i) {
            const Variant value = queries->Get_ValueByIndex(i);
            const bool none = value.VarType() != varUnknown && value.VarType() != varDispatch;
            collected->push_back(queries->Get_Name(i) + (none ? "=нет" : ""));
          }
        }));
  }
  TSavedTable(const TSavedTable&) = delete;
  TSavedTable& operator=(const TSavedTable&) = delete;

  //! The sum fields shown.
  const std::string Sums;

  //! The table opened, prepared and applied anew.
  Ref<ILayer> Applied() {
    Ref<ILayer> table = OpenTable();
    Prepare(Requests, table, Sums);
    Ucontrollersitf::CreateController(TApplyOperationsInTruncTable::RegisteredName)
        ->Perform(TParamValues::Create({{"Поправки", Ref<IInterface>(Requests)},
                                        {"Таблица", Ref<IInterface>(table)},
                                        {"ОписанияОпераций", Ref<IInterface>(Bindings)},
                                        {"ПолеСуммы", Variant(Sums)},
                                        {"СкрытыеПоля", Variant("")}}));
    return table;
  }

  //! Types kopecks (none: clears) into the data column of an operation on the row of a key, as
  //! the grid writes a cell; the expectation follows.
  void Type(int64_t key, int operation, int sum, std::optional<int64_t> kopecks) {
    TStaticSet& data = *Table->GetData();
    ASSERT_TRUE(data.Locate("КБК", Variant(key))) << key;
    data.Edit();
    TField* column =
        data.FieldByName(Utrunctable::DataFieldName(sum == 0 ? "Сумма" : "Сумма1", operation));
    if (kopecks)
      column->SetAsFloat(static_cast<double>(*kopecks) / 100);
    else
      column->Clear();
    data.Post();
    Model.Type(operation, key, sum, kopecks);
  }
  //! The keys of the table's rows.
  std::vector<int64_t> Keys() {
    std::vector<int64_t> keys;
    TStaticSet& data = *Table->GetData();
    for (data.First(); !data.Eof(); data.Next())
      keys.push_back(data.FieldByName("КБК")->AsInteger());
    return keys;
  }
  void Save() { dynamic_cast<TLayer&>(*Table).Save(false); }
};

TEST_F(TruncTableTest, TypedValuesAreSavedIntoEachOperationAndTheTableRowsStayAsStored) {
  const int64_t schools = CodeID("0702 0210100590 611");
  const int64_t equipment = CodeID("0113 0110100190 242");
  const int64_t fresh = CodeID("0113 0110100190 244");
  TSavedTable saved(1811, {2811, 2812},
                    {{2811, schools, 10000, 2000},
                     {2811, equipment, std::nullopt, 5000},
                     {2812, schools, 300, std::nullopt},
                     {2812, fresh, 77700, std::nullopt}});
  const std::vector<std::string> tableRows = StoredTableRows();
  for (int operation : saved.Operations)
    ASSERT_EQ(StoredOperationRows(operation), saved.Model.Rows(operation)) << operation;
  const std::vector<int64_t> keys = saved.Keys();
  ASSERT_EQ(std::set<int64_t>(keys.begin(), keys.end()).size(), keys.size()) << "one row a key";
  ASSERT_GE(keys.size(), 4u);

  // Random edits: new values, changes and clearings; then every value of one row of an
  // operation cleared, which deletes the operation's row.
  std::mt19937 random(164);
  for (int i = 0; i < 12; ++i) {
    const int64_t key = keys[random() % keys.size()];
    const int operation = saved.Operations[random() % 2];
    const int sum = static_cast<int>(random() % 2);
    std::optional<int64_t> kopecks;
    if (random() % 4 != 0) kopecks = static_cast<int64_t>(random() % 2000000) - 1000000;
    saved.Type(key, operation, sum, kopecks);
  }
  for (int sum : {0, 1}) saved.Type(schools, 2811, sum, std::nullopt);

  saved.Save();
  EXPECT_FALSE(saved.Table->UpdatesPending());
  for (int operation : saved.Operations)
    EXPECT_EQ(StoredOperationRows(operation), saved.Model.Rows(operation)) << operation;
  // The table's own rows are not written (no column of them); the save collected one query per
  // operation, and the table's main query is none (the other queries of the layer stay).
  EXPECT_EQ(StoredTableRows(), tableRows);
  std::vector<std::string> collected;
  for (const std::string& name : saved.Collected)
    if (name.rfind("SaveOperation_", 0) == 0 || name.rfind("Основной", 0) == 0)
      collected.push_back(name);
  std::sort(collected.begin(), collected.end());
  EXPECT_EQ(collected,
            (std::vector<std::string>{"SaveOperation_2811", "SaveOperation_2812", "Основной=нет"}));
}

TEST_F(TruncTableTest, AValueIsSavedUnderTheNameItIsAppliedFrom) {
  // The binding swaps the years: the table's "Сумма" is the data's "Сумма1" and back.
  const int64_t schools = CodeID("0702 0210100590 611");
  const int64_t libraries = CodeID("0801 0810100590 611");
  TSavedTable saved(1831, {2831}, {{2831, schools, 100, 2000}}, "Сумма=Сумма1,Сумма1=Сумма");
  TStaticSet& data = *saved.Table->GetData();
  ASSERT_TRUE(data.Locate("КБК", Variant(schools)));
  EXPECT_EQ(data.FieldByName("Сумма_opd_2831")->AsFloat(), 20);
  EXPECT_EQ(data.FieldByName("Сумма1_opd_2831")->AsFloat(), 1);
  ASSERT_TRUE(data.Locate("КБК", Variant(libraries)));
  data.Edit();
  data.FieldByName("Сумма_opd_2831")->SetAsFloat(7.5);
  data.Post();
  saved.Save();
  // Stored in the data's "Сумма1", and back in the same column when applied again.
  EXPECT_EQ(StoredOperationRows(2831),
            (std::vector<std::string>{std::to_string(schools) + "|1|100|2000",
                                      std::to_string(libraries) + "|1|-|750"}));
  Ref<ILayer> again = saved.Applied();
  ASSERT_TRUE(again->GetData()->Locate("КБК", Variant(libraries)));
  EXPECT_EQ(again->GetData()->FieldByName("Сумма_opd_2831")->AsFloat(), 7.5);
}

TEST_F(TruncTableTest, ClearingTheShownYearKeepsAnOperationRowThatAYearNotShownStillHolds) {
  const int64_t schools = CodeID("0702 0210100590 611");
  const int64_t equipment = CodeID("0113 0110100190 242");
  TSavedTable saved(1841, {2841},
                    {{2841, schools, 100, 2000}, {2841, equipment, 300, std::nullopt}}, {},
                    "Сумма");
  // Only "Сумма" is shown: clearing it empties both rows as the table shows them.
  TStaticSet& data = *saved.Table->GetData();
  for (int64_t key : {schools, equipment}) {
    ASSERT_TRUE(data.Locate("КБК", Variant(key)));
    data.Edit();
    data.FieldByName("Сумма_opd_2841")->Clear();
    data.Post();
  }
  saved.Save();
  // The schools' row keeps its "Сумма1"; the equipment's row, holding nothing else, is deleted.
  EXPECT_EQ(StoredOperationRows(2841),
            (std::vector<std::string>{std::to_string(schools) + "|1|-|2000"}));
}

TEST_F(TruncTableTest, AFailingStatementOfTheSaveLeavesEveryOperationAsStoredAndTheEditsPending) {
  const int64_t schools = CodeID("0702 0210100590 611");
  const int64_t equipment = CodeID("0113 0110100190 242");
  const int64_t fresh = CodeID("0113 0110100190 244");
  TSavedTable saved(1821, {2821, 2822},
                    {{2821, schools, 10000, std::nullopt},
                     {2821, equipment, std::nullopt, 5000},
                     {2822, fresh, 77700, std::nullopt}});
  std::map<int, std::vector<std::string>> before;
  for (int operation : saved.Operations) before[operation] = StoredOperationRows(operation);
  // An update, an insert into each operation, and a deletion.
  saved.Type(equipment, 2821, 1, 123);
  saved.Type(equipment, 2822, 0, 456);
  saved.Type(schools, 2822, 1, 789);
  for (int sum : {0, 1}) saved.Type(schools, 2821, sum, std::nullopt);

  // Statement k of the save fails, for every k, until a save goes through.
  auto* customizer = dynamic_cast<TLayerCustomizer*>(saved.Table->GetCustomizer().get());
  ASSERT_TRUE(customizer);
  Ref<TQueryManager> db = customizer->GetQueryManager();
  int statements = 0, failAt = 0;
  db->SetStatementLog([&](const std::string&) {
    if (++statements == failAt) throw EBaseException("test", "оператор отклонён", "RunStatement");
  });
  bool savedOnce = false;
  int failures = 0;
  for (failAt = 1; failAt < 200 && !savedOnce; ++failAt) {
    SCOPED_TRACE(failAt);
    statements = 0;
    try {
      saved.Save();
      savedOnce = true;
    } catch (const std::exception&) {
      ++failures;
      EXPECT_TRUE(saved.Table->UpdatesPending());
      for (int operation : saved.Operations)
        EXPECT_EQ(StoredOperationRows(operation), before[operation]) << operation;
    }
  }
  db->SetStatementLog(nullptr);
  ASSERT_TRUE(savedOnce);
  // Writing the operations' rows takes several statements: each of them failed once.
  EXPECT_GE(failures, 4);
  EXPECT_FALSE(saved.Table->UpdatesPending());
  for (int operation : saved.Operations)
    EXPECT_EQ(StoredOperationRows(operation), saved.Model.Rows(operation)) << operation;
}

// ---- Shared routines
// ----------------------------------------------------------------------------

TEST(TruncTableSharedTest, GroupTemplatesOfNameValueLines) {
  const std::vector<std::string> lines = {"A=x", "B=y"};
  struct TCase {
    std::vector<std::string> items;
    int kind;
    const char* expected;
  };
  const TCase cases[] = {
      {lines, 0, "A,B"},
      {lines, 1, "A=Sum(A);B=Sum(B)"},
      {lines, 2, "A=Sum(x);B=Sum(y)"},
      {lines, 3, ""},
      {{}, 0, ""},
      {{}, 2, ""},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Utrunctable::BuildGroupTemplate(c.items, c.kind, ','), c.expected) << c.kind;
}

TEST_F(TruncTableTest, BindingParametersKeysHintsAndKeyEditing) {
  EXPECT_EQ(Utrunctable::GetBindingParameter(kExpenses, 2, "Маппинг.Ключи"), "КБК=КБК");
  // A parameter the binding lacks, or named in another letter case, is empty, not an error.
  EXPECT_EQ(Utrunctable::GetBindingParameter(kExpenses, 2, "Нет такого"), "");
  EXPECT_EQ(Utrunctable::GetBindingParameter(kExpenses, 2, "маппинг.ключи"), "");
  EXPECT_EQ(Utrunctable::GetBindingKeyNames(kExpenses, 2), std::vector<std::string>{"КБК"});
  try {
    Utrunctable::GetBindingParameter("Демо.\"нет\"", 2, "Маппинг.Ключи");
    FAIL() << "a binding was found";
  } catch (const EBaseException& e) {
    EXPECT_EQ(e.Message(),
              "Не найдена привязка операции к слою:\r\nКод операции = 2\r\nАлиас слоя = "
              "\"Демо.\"нет\"\"");
  }

  // The hint of a record: empty without authors and notes; the lines it has otherwise.
  TStaticSet record;
  for (const char* name : {"CreaterUser", "CreateDate", "UpdaterUser", "UpdateDate", "Примечание"})
    record.CreateField(name, ftString, 40);
  record.Open();
  record.Append();
  record.Post();
  EXPECT_EQ(Utrunctable::RecordHint(record), "");
  record.Edit();
  record.FieldByName("UpdaterUser")->SetAsString("петров");
  record.FieldByName("UpdateDate")->SetAsString("01.02.2026");
  record.FieldByName("Примечание")->SetAsString("уточнено");
  record.Post();
  EXPECT_EQ(Utrunctable::RecordHint(record),
            "Автор последних изменений: петров\r\nДата последнего изменения: 01.02.2026\r\n"
            "Примечание: уточнено");

  // Keys may be edited on a row inserted through an amendment, or while a row is inserted.
  Ref<ILayer> table = OpenTable();
  TStaticSet& data = *table->GetData();
  data.First();
  EXPECT_FALSE(Utrunctable::CanEditRowKeys(table));
  data.Edit();
  data.FieldByName("UpdateGroupIndex")->SetAsInteger(-1);
  data.Post();
  EXPECT_TRUE(Utrunctable::CanEditRowKeys(table));
  data.Next();
  EXPECT_FALSE(Utrunctable::CanEditRowKeys(table));
  data.Append();
  EXPECT_TRUE(Utrunctable::CanEditRowKeys(table));
  data.Cancel();
}

TEST(TruncTableTypesTest, TheTwoTypesAndNoOther) {
  EXPECT_FALSE(Utrunctableoperations::CreateOperationType(3));
  EXPECT_FALSE(Utrunctableoperations::CreateOperationType(4));
  Ref<ITruncTableOperationType> add = Utrunctableoperations::CreateOperationType(2);
  Ref<ITruncTableOperationType> percent = Utrunctableoperations::CreateOperationType(1);
  ASSERT_TRUE(add && percent);
  std::string a, b, c;
  add->GetValueFieldNames(a, b, c);
  EXPECT_EQ(add->GetSign() + "|" + std::to_string(add->GetDataFieldType()) + "|" +
                add->GetDataAggregate() + "|" + a + "|" + b + "|" + c,
            "-\\+|4|sum|Value1|Value2|ActiveSum");
  percent->GetValueFieldNames(a, b, c);
  EXPECT_EQ(percent->GetSign() + "|" + std::to_string(percent->GetDataFieldType()) + "|" +
                percent->GetDataAggregate() + "|" + a + "|" + b + "|" + c,
            "%|2||Value|Percent|PercentValueWithNull");
}

}  // namespace
