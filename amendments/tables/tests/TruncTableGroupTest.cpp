// Values typed into a group row of the amendments table's operation columns, offscreen on the real
// grid grouped by a key: a total spread over the group by the weights of the previous column to
// the kopeck, an even split when those weights total nothing, a cleared cell clearing the group,
// and the group row re-totalled after every edit.
#include <gtest/gtest.h>

#include <QApplication>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "amendments/tables/TruncTableGroupHandlers.h"
#include "layer-forms/AutoGroupOnGrid.h"
#include "layer-model/MoneyRounding.h"
#include "platform/dataset/Relation.h"
#include "platform/dataset/StaticSet.h"
#include "platform/ui/CoolGrid.h"

namespace {

using namespace Uautogroup;

//! A grid over "Ключ, Сумма (the previous column of the chain), Сумма_opd_1 (an additive
//! operation's values)", both money columns totalled, grouped by "Ключ", the operation column's
//! group edits handled by the amendments table's handler over "Сумма".
struct TTruncGrid {
  TTruncGrid(const std::vector<std::pair<std::string, double>>& rows) {
    Set = MakeRef<TStaticSet>();
    Set->CreateField("Ключ", ftString, 20);
    Set->CreateField("Сумма", ftFloat);
    Set->CreateField("Сумма_opd_1", ftFloat);
    Set->Open();
    for (const auto& [key, weight] : rows) {
      TRecordBuffer r = Set->AppendRecordRaw();
      Set->Relation().GetSector(0)->SetBufString(r, key);
      Set->Relation().GetSector(1)->SetBufFloat(r, weight);
    }
    Set->EndAppendRaw();
    auto columns = MakeRef<TGridColumns>(Set);
    for (const char* field : {"Ключ", "Сумма", "Сумма_opd_1"}) {
      TGridColumn& column = columns->Add();
      column.SetFieldName(field);
      column.SetTitleCaption(field);
      column.SetFooterKind(std::string(field) == "Ключ" ? TGridFooterKind::None
                                                        : TGridFooterKind::Sum);
    }
    Grid.SetDataSet(Set);
    Grid.SetColumns(columns);
    Grid.resize(500, 300);
    Manager = CreateGroupingManager(Grid.Face());
    Manager->SetColumnController("Сумма_opd_1", MakeRef<TBalanceSumInTruncTable>("Сумма"));
    Manager->SetGroupingColumns("Ключ");
  }
  ~TTruncGrid() {
    if (Manager) Manager->Finalize();
  }

  //! Types a text into the group row of a key, as the grid's editor hands it on.
  void Type(const std::string& key, const std::string& text) {
    bool found = false;
    for (Set->First(); !Set->Eof() && !found; Set->Next())
      found = IsHeaderRecord(*Set, Set->CurrentRecord()) &&
              Set->FieldByName(kGroupNoteField)->AsString() == "Ключ: " + key;
    ASSERT_TRUE(found) << key;
    Set->Prior();
    Grid.Columns()->FindByFieldName("Сумма_opd_1")->SetEditText(text);
    Set->Post();
  }

  //! The operation values of the group's rows in kopecks ("null" for none).
  std::vector<std::string> Shares(const std::string& key) {
    std::vector<std::string> values;
    const TSector* keys = Set->Relation().FindSector("Ключ");
    const TSector* value = Set->Relation().FindSector("Сумма_opd_1");
    for (TRecordBuffer r : Set->Relation().Records())
      if (!IsHeaderRecord(*Set, r) && keys->GetBufString(r) == key)
        values.push_back(value->BufIsNull(r)
                             ? "null"
                             : std::to_string(std::llround(value->GetBufFloat(r) * 100)));
    return values;
  }

  //! The group row's own value of the operation column.
  double HeaderTotal(const std::string& key) {
    const TSector* note = Set->Relation().FindSector(kGroupNoteField);
    for (TRecordBuffer r : Set->Relation().Records())
      if (IsHeaderRecord(*Set, r) && note->GetBufString(r) == "Ключ: " + key)
        return Set->Relation().FindSector("Сумма_opd_1")->GetBufFloat(r);
    return NAN;
  }

  Ref<TStaticSet> Set;
  TCoolGrid Grid;
  Ref<TGroupHelperEx> Manager;
};

int64_t Sum(const std::vector<std::string>& shares) {
  int64_t sum = 0;
  for (const std::string& share : shares) sum += share == "null" ? 0 : std::stoll(share);
  return sum;
}

TEST(TruncTableGroupTest, ATotalIsSpreadByTheWeightsOfThePreviousColumnToTheKopeck) {
  TTruncGrid g({{"A", 100}, {"B", 7}, {"A", 300}, {"A", 600}});
  g.Type("A", "1000");
  EXPECT_EQ(g.Shares("A"), (std::vector<std::string>{"10000", "30000", "60000"}));
  EXPECT_EQ(g.Shares("B"), (std::vector<std::string>{"null"}));
  // The group row was totalled again.
  EXPECT_DOUBLE_EQ(g.HeaderTotal("A"), 1000);
}

TEST(TruncTableGroupTest, SeededWeightsAndTotalsSumToTheTotalToTheKopeck) {
  std::mt19937_64 random(163);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::pair<std::string, double>> rows;
    const int count = 2 + static_cast<int>(random() % 6);
    std::vector<double> weights;
    for (int i = 0; i < count; ++i) {
      // Kopeck weights, some negative.
      const double weight = (static_cast<int64_t>(random() % 2000001) - 500000) / 100.0;
      weights.push_back(weight);
      rows.push_back({"A", weight});
    }
    const int64_t total = static_cast<int64_t>(random() % 20000000001ULL) - 10000000000LL;
    TTruncGrid g(rows);
    char text[40];
    snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(total / 100),
             static_cast<long long>(std::llabs(total % 100)));
    if (total < 0 && total > -100)
      snprintf(text, sizeof text, "-0.%02lld", static_cast<long long>(-total));
    g.Type("A", text);
    const std::vector<std::string> shares = g.Shares("A");
    ASSERT_EQ(shares.size(), weights.size());
    EXPECT_EQ(Sum(shares), total);
    // Each share is its weight's part of the total, moved by at most the corrections' kopecks.
    double w = 0;
    for (double weight : weights) w += weight;
    if (Umoney::RoundMoney(w) == 0) continue;
    for (size_t i = 0; i < weights.size(); ++i) {
      const double exact = total * (weights[i] / w);
      EXPECT_LE(std::fabs(std::stoll(shares[i]) - exact), static_cast<double>(weights.size()))
          << "share " << i;
    }
  }
}

TEST(TruncTableGroupTest, WeightsThatTotalNothingSplitEvenlyAndAClearedCellClearsTheGroup) {
  TTruncGrid g({{"A", 5}, {"A", -5}, {"A", 0.001}});
  g.Type("A", "100");
  EXPECT_EQ(g.Shares("A"), (std::vector<std::string>{"3334", "3333", "3333"}));
  g.Type("A", "");
  EXPECT_EQ(g.Shares("A"), (std::vector<std::string>{"null", "null", "null"}));
}

}  // namespace
