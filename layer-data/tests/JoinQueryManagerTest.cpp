// Joins for dotted condition fields: one join per path prefix, operands rebound to the alias and
// column of the last joined table, the joined layer's rows restricted by LayerRef.
#include <gtest/gtest.h>

#include <map>

#include "layer-data/JoinQueryManager.h"
#include "layer-data/LayerDataAccess.h"
#include "layer-data/tests/LayerDataTestSupport.h"
#include "platform/core/Text.h"

namespace {

//! Reference books by (layer ID, field name).
class TResolver : public TInterfacedObject, public IJoinLayerResolver {
 public:
  // Answers from `targets` alone: the field name is folded first, so the case of a path step does
  // not matter. A pair without an entry gives an empty TJoinTarget, which BuildJoins turns into an
  // EJoinBuildError.
  TJoinTarget ResolveJoin(const Ref<ILayerDescription>& layer,
                          const std::string& fieldName) override {
    // Counted before the lookup, so a miss counts too; the tests use it to tell whether a shared
    // prefix was resolved once or per field.
    ++calls;
    auto it = targets.find({layer->ID(), Text::FoldCase(fieldName)});
    return it == targets.end() ? TJoinTarget{} : it->second;
  }
  // Keys hold the name already folded with Text::FoldCase. An entry stored with an unfolded name
  // is missed, because the lookup folds just the name it is asked for.
  std::map<std::pair<int, std::string>, TJoinTarget> targets;
  int calls = 0;
};

class JoinQueryManagerTest : public TLayerDataTest {
 protected:
  void SetUp() override {
    TLayerDataTest::SetUp();
    // The running number gives the three layers aliases of their own in each test of the process.
    static int fixture = 0;
    const std::string n = std::to_string(++fixture);
    region = Builder->AddLayer("Справочник.Регионы" + n, "Регионы");
    Builder->AddField(region, Spec("Код", "INTFIELD00", 1, 1));
    Builder->AddField(region, Spec("Name", "STRFIELD00", 3, 2, 100));
    org = Builder->AddLayer("Справочник.Организации" + n, "Организации");
    Builder->AddField(org, Spec("Код", "INTFIELD00", 1, 1));
    Builder->AddField(org, Spec("Name", "STRFIELD00", 3, 2, 100));
    Builder->AddField(org, Spec("Code", "STRFIELD01", 3, 2, 20));
    Builder->AddField(org, Spec("Region", "INTFIELD01", 13, 2));
    doc = Builder->AddLayer("Документы.Платежи" + n, "Платежи");
    Builder->AddField(doc, Spec("Org", "INTFIELD02", 13, 2));
    Builder->AddField(doc, Spec("Сумма", "FLOATFIELD00", 2, 2));
    dRegion = Describe(region);
    dOrg = Describe(org);
    dDoc = Describe(doc);
    resolver = MakeRef<TResolver>();
    // The pair {"Org", "Код"} is the join's equality by field names: the source field Org
    // (INTFIELD02) against the target field Код (INTFIELD00). It comes out as ld.INTFIELD02 =
    // alias.INTFIELD00.
    resolver->targets[{doc, Text::FoldCase("Org")}] = {dOrg, {{"Org", "Код"}}};
    resolver->targets[{org, Text::FoldCase("Region")}] = {dRegion, {{"Region", "Код"}}};
  }
  int region = 0, org = 0, doc = 0;
  Ref<TLayerDescription> dRegion, dOrg, dDoc;
  Ref<TResolver> resolver;
};

Ref<IDocCondition> Equal(const std::string& field, const Variant& value) {
  return TDocCondition::Create(coEqual,
                               {TConditionOperand::Field(field), TConditionOperand::Value(value)});
}
// Each side becomes a group, so the SQL text puts both in parentheses: "(a) and (b)".
Ref<IDocCondition> And(const Ref<IDocCondition>& a, const Ref<IDocCondition>& b) {
  return TDocCondition::Create(coAnd, {TConditionOperand::Group(a), TConditionOperand::Group(b)});
}

// Both fields have the path prefix "Org", so the second one must reuse the alias of the first: one
// join, one bound parameter and one call of the resolver.
TEST_F(JoinQueryManagerTest, TwoFieldsOfOneReferenceBookShareOneJoin) {
  Ref<IDocCondition> condition = And(Equal("Org.Name", "Альфа"), Equal("Org.Code", "A1"));
  TJoinQueryManager joins(resolver);
  TSQLCondition text;
  EXPECT_FALSE(joins.BuildJoins(dDoc, condition, text));
  const std::string alias = TJoinQueryManager::AliasOf("Org");
  EXPECT_EQ(text.Text, "Left join LayerData " + alias + " on ((ld.INTFIELD02 = " + alias +
                           ".INTFIELD00) and (" + alias + ".LayerRef = ?))\r\n");
  ASSERT_EQ(text.Params.size(), 1u);
  // LayerData holds the rows of many layers, so the join binds the target layer's ID. Without it a
  // row of another layer with an equal INTFIELD00 would match as well.
  EXPECT_EQ(text.Params[0].AsInteger(), org);
  EXPECT_EQ(resolver->calls, 1);
  // BuildJoins changes the condition in place: the same object that held Org.Name and Org.Code now
  // gives columns of the joined table.
  const TSQLCondition where = condition->GetSQL(skInterBase);
  EXPECT_EQ(where.Text, "(" + alias + ".STRFIELD00 = ?) and (" + alias + ".STRFIELD01 = ?)");
}

TEST_F(JoinQueryManagerTest, PathThroughTwoReferenceBooksChainsTwoJoins) {
  Ref<IDocCondition> condition = Equal("Org.Region.Name", "Север");
  TJoinQueryManager joins(resolver);
  TSQLCondition text;
  joins.BuildJoins(dDoc, condition, text);
  const std::string a1 = TJoinQueryManager::AliasOf("Org");
  const std::string a2 = TJoinQueryManager::AliasOf("Org.Region");
  EXPECT_NE(a1, a2);
  // The second join starts from the alias of the first (a1.INTFIELD01), so the joins must stand in
  // path order; the first one starts from the main table, ld.
  EXPECT_EQ(text.Text, "Left join LayerData " + a1 + " on ((ld.INTFIELD02 = " + a1 +
                           ".INTFIELD00) and (" + a1 + ".LayerRef = ?))\r\nLeft join LayerData " +
                           a2 + " on ((" + a1 + ".INTFIELD01 = " + a2 + ".INTFIELD00) and (" + a2 +
                           ".LayerRef = ?))\r\n");
  // The operand takes the alias of the last step: Name is looked up in the regions layer, not in
  // the organizations it passes through.
  EXPECT_EQ(condition->GetSQL(skInterBase).Text, a2 + ".STRFIELD00 = ?");
  // The alias code is a fixed hash of the path: the same text on every run, a minus as "_".
  EXPECT_EQ(Ulayerdata::AliasCode("Org"), "_22509575");
  EXPECT_EQ(Ulayerdata::AliasCode("Org.Region"), "1402247533");
  // An alias is "ld" followed by the path's code, here "ld" + "_22509575".
  EXPECT_EQ(a1, "ld_22509575");
}

TEST_F(JoinQueryManagerTest, JoinedRestrictionSelectsFromTheDatabase) {
  const int north = Builder->AddRow(region, {{"INTFIELD00", 1}, {"STRFIELD00", "Север"}});
  Builder->AddRow(region, {{"INTFIELD00", 2}, {"STRFIELD00", "Юг"}});
  (void)north;
  // Organization 10 lies in region 1 (Север) and 20 in region 2 (Юг). The payments of 1 and 3
  // point at 10 and must be found; the payment of 2 points at 20 and must not.
  Builder->AddRow(org, {{"INTFIELD00", 10}, {"STRFIELD00", "Альфа"}, {"INTFIELD01", 1}});
  Builder->AddRow(org, {{"INTFIELD00", 20}, {"STRFIELD00", "Бета"}, {"INTFIELD01", 2}});
  Builder->AddRow(doc, {{"INTFIELD02", 10}, {"FLOATFIELD00", 1.0}});
  Builder->AddRow(doc, {{"INTFIELD02", 20}, {"FLOATFIELD00", 2.0}});
  Builder->AddRow(doc, {{"INTFIELD02", 10}, {"FLOATFIELD00", 3.0}});

  Ref<IDocCondition> condition = And(Equal("Org.Region.Name", "Север"), Equal("LayerRef", doc));
  TJoinQueryManager joins(resolver);
  TLayerSelectRequest request;
  joins.BuildJoins(dDoc, condition, request.Joins);
  // BuildJoins has rebound the dotted name; this call binds the plain one, LayerRef, to the main
  // table. The text is taken after both, when the operands are columns.
  Ulayerdata::BindConditionToLayer(dDoc, condition);
  request.Filter = condition->GetSQL(skInterBase);
  Ref<TStaticSet> data = LayerDataSet(dDoc);
  // The index fixes the order of the rows, so the texts can be compared as a list.
  data->SetIndexFieldNames("Сумма");
  LogStatements();
  TLayerDataAccess(QueryManager.get()).OpenData(dDoc, *data, request);
  EXPECT_EQ(ColumnTexts(*data, "Сумма"), (std::vector<std::string>{"1", "3"}));
  ASSERT_EQ(Statements.size(), 1u);
  // A join can repeat a row of the main table, hence the distinct.
  EXPECT_NE(Statements[0].find("select distinct"), std::string::npos);
  EXPECT_EQ(Statements[0].find("Север"), std::string::npos);
}

TEST_F(JoinQueryManagerTest, StepsThatLeadNowhereOrNameNoFieldFail) {
  TJoinQueryManager joins(resolver);
  TSQLCondition text;
  // Сумма has no entry in the resolver, so the path cannot go on from it.
  EXPECT_THROW(joins.BuildJoins(dDoc, Equal("Сумма.Name", 1), text), EJoinBuildError);
  try {
    // Here the join itself resolves and the last name fails. The message must name the layer that
    // was searched, the organizations, and not the payments the path started from.
    joins.BuildJoins(dDoc, Equal("Org.Нет", 1), text);
    FAIL() << "no exception";
  } catch (const EJoinBuildError& e) {
    EXPECT_STREQ(e.what(),
                 ("Построение джойна: не могу найти поле Нет в слое" + dOrg->Alias()).c_str());
  }
}

TEST_F(JoinQueryManagerTest, UndottedNamesAreColumnsOfTheLayersOwnTable) {
  // A field of the layer gives its column; another plain name is a column of the table itself
  // (the state and date columns every layer-data table has); anything else is no field at all.
  Ref<IDocCondition> condition = And(Equal("Сумма", 1), Equal("INTFIELD09", 2));
  Ulayerdata::BindConditionToLayer(dDoc, condition);
  // INTFIELD09 is not described as a field of the layer, yet it passes as a column of the table
  // and gets the prefix ld.
  EXPECT_EQ(condition->GetSQL(skInterBase).Text, "(ld.FLOATFIELD00 = ?) and (ld.INTFIELD09 = ?)");
  // A name that is no column, a column name with SQL after it, and a name with a space: each must
  // raise before it can reach a statement, and the message quotes it unchanged.
  for (const char* name : {"Нет", "DocStateRef; drop table Layers", "a b"}) {
    SCOPED_TRACE(name);
    try {
      Ulayerdata::BindConditionToLayer(dDoc, Equal(name, 1));
      FAIL() << "no exception";
    } catch (const EJoinBuildError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Построение джойна: не могу найти поле ") +
                                           name + " в слое" + dDoc->Alias());
    }
  }
}

}  // namespace
