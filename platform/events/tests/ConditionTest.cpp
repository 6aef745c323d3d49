/*
 * Checks that conditions, built from operands or parsed from text, render correctly as filter
 * text, as display text and as SQL with bound values for two server kinds, and that the texts
 * parse back to the same condition. A typical test builds a condition, reads its filter text,
 * binds a table alias, and then compares the SQL text and the parameter list separately. The order
 * matters, because binding an alias changes the condition in place and with it the later texts.
 * Other tests cover refused names, malformed input, nesting limits and long value lists.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "platform/core/BoundValueList.h"
#include "platform/events/AdvancedConditionConstructor.h"
#include "platform/events/ConditionParser.h"

namespace {

// GoogleTest makes a new fixture object for each test, so no test sees a constructor that another
// one used. Operands and conditions both travel as plain interfaces, which lets C build
// comparisons and groups alike.
class ConditionTest : public ::testing::Test {
 protected:
  Ref<IAdvancedConditionConstructor> cc = MakeRef<TAdvancedConditionConstructor>();

  Ref<IInterface> F(const std::string& name) { return cc->CreateFieldOperand(name); }
  Ref<IInterface> V(const Variant& v) { return cc->CreateValueOperand(v); }
  // The constructor checks the number and kind of the operands for the code: coEqual takes two,
  // coBetween three, and the parts of coAnd must be conditions. A mismatch raises EConditionError
  // here, before anything is rendered.
  Ref<IDocCondition> C(int code, std::vector<Ref<IInterface>> ops) {
    return cc->CreateCondition(code, ops);
  }
};

// It has no content because the tests look at its identity alone: a query parameter must arrive
// among the SQL parameters as this very object.
struct QueryParam : TInterfacedObject {};

//! A condition of another implementation: it hands on the parts of one of ours.
class TDelegatingCondition : public TInterfacedObject, public IDocCondition {
 public:
  explicit TDelegatingCondition(Ref<IDocCondition> inner) : inner_(std::move(inner)) {}
  int Get_OperationCode() override { return inner_->Get_OperationCode(); }
  std::string Get_Text() override { return inner_->Get_Text(); }
  int Get_OperandCount() override { return inner_->Get_OperandCount(); }
  // Hands out the inner condition's own operands, so an alias bound through an outer group reaches
  // them. The row "another implementation's group" relies on this when it expects ld.A.
  Ref<IConditionOperand> Get_Operand(int index) override { return inner_->Get_Operand(index); }
  int Get_OperandKind(int index) override { return inner_->Get_OperandKind(index); }
  bool OperandIsGroup(int index) override { return inner_->OperandIsGroup(index); }
  std::string GetFilterText() override { return inner_->GetFilterText(); }
  TSQLCondition GetSQL(TSQLServerKind server) override { return inner_->GetSQL(server); }

 private:
  Ref<IDocCondition> inner_;
};

// One row per operation code: the condition, its filter text, its SQL for each server kind
// and the values bound to the placeholders.
struct RenderCase {
  const char* name;
  int code;
  std::vector<Variant> values;  // operands after the field (codes 0-12)
  const char* filter;
  const char* sqlInterBase;
  const char* sqlOracle;
  std::vector<Variant> params;  // the same for both servers unless paramsOracle is given
  // Left empty where both servers bind the same values. STARTING needs it: the InterBase kind
  // binds "ab" as it is, while the Oracle kind uses LIKE and binds "ab%".
  std::vector<Variant> paramsOracle = {};
};

}  // namespace

TEST_F(ConditionTest, EveryOperationCodeRendersFilterAndSqlWithBoundValues) {
  // Several rows show a conversion. The date 2024-03-09 becomes the number 20240309, and
  // TCurrency{12345} is 1.2345 because currency carries four decimals. The IN text splits into the
  // number 1 and the texts "b" and "007", the last staying a text because of its leading zeros. A
  // LIKE pattern keeps "*" and "?" in the filter but is bound with "%" and "_".
  const std::vector<RenderCase> cases = {
      {"ne", coNotEqual, {5}, "F <> 5", "ld.F <> ?", "ld.F <> ?", {5}},
      {"eq", coEqual, {"abc"}, "F = 'abc'", "ld.F = ?", "ld.F = ?", {"abc"}},
      {"gt", coGreater, {1.5}, "F > 1.5", "ld.F > ?", "ld.F > ?", {1.5}},
      {"ge", coGreaterOrEqual, {-3}, "F >= -3", "ld.F >= ?", "ld.F >= ?", {-3}},
      {"lt", coLess, {EncodeDate(2024, 3, 9)}, "F < 20240309", "ld.F < ?", "ld.F < ?", {20240309}},
      {"le",
       coLessOrEqual,
       {TCurrency{12345}},
       "F <= 1.2345",
       "ld.F <= ?",
       "ld.F <= ?",
       {TCurrency{12345}}},
      {"in",
       coIn,
       {"1, \"b\", 007"},
       "F in (1, 'b', '007')",
       "ld.F in (?, ?, ?)",
       "ld.F in (?, ?, ?)",
       {1, "b", "007"}},
      {"like", coLike, {"a*b?"}, "F like 'a*b?'", "ld.F like ?", "ld.F like ?", {"a%b_"}},
      {"between",
       coBetween,
       {20240101, 20241231},
       "F between 20240101 and 20241231",
       "ld.F between ? and ?",
       "ld.F between ? and ?",
       {20240101, 20241231}},
      {"starting",
       coStarting,
       {"ab"},
       "F like 'ab*'",
       "ld.F starting with ?",
       "ld.F like ?",
       {"ab"},
       {"ab%"}},
      {"containing",
       coContaining,
       {"ab"},
       "F like '*ab*'",
       "ld.F containing ?",
       "upper(ld.F) like upper(?)",
       {"ab"},
       {"%ab%"}},
      {"is null", coIsNull, {}, "F is null", "ld.F is null", "ld.F is null", {}},
      {"is not null", coIsNotNull, {}, "F is not null", "ld.F is not null", "ld.F is not null", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The field is operand 1 and the values follow it, as operand numbers start at 1. The two null
    // checks have no values and so pass the field alone.
    std::vector<Ref<IInterface>> ops{F("F")};
    for (const auto& v : c.values) ops.push_back(V(v));
    Ref<IDocCondition> cond = C(c.code, ops);
    EXPECT_EQ(cond->GetFilterText(), c.filter);
    EXPECT_EQ(cond->Get_Text(), c.filter);  // no alias: the text form is the filter form

    // Changes cond in place, so the texts without an alias have to be read before this call.
    Uconditions::SetTableAlias(cond, "ld");
    TSQLCondition ib = cond->GetSQL(skInterBase);
    EXPECT_EQ(ib.Text, c.sqlInterBase);
    EXPECT_EQ(ib.Params, c.params);
    TSQLCondition ora = cond->GetSQL(skOracle);
    EXPECT_EQ(ora.Text, c.sqlOracle);
    EXPECT_EQ(ora.Params, c.paramsOracle.empty() ? c.params : c.paramsOracle);
  }
}

// Wildcards inside the value must match literally, and each form has its own set of them. The
// value "a*b?" needs escapes in the filter, where "*" and "?" are wildcards, but none in Oracle
// SQL, where they are plain characters. A backslash is doubled only where an escape clause is
// written: "c:\x%" gets one, "c:\x" does not.
TEST_F(ConditionTest, StartingAndContainingMatchTheValueItselfInEveryForm) {
  struct Case {
    int code;
    const char* value;
    const char* filter;
    const char* oracle;
    // The C++ literal doubles its backslashes: "50\\%%" is the text 50\%%, in which the first
    // percent sign is the value's own and the second is the wildcard that STARTING adds.
    const char* oracleParam;
  };
  const Case cases[] = {
      {coStarting, "plain", "F like 'plain*'", "ld.F like ?", "plain%"},
      {coStarting, "50%", "F like '50\\%*' escape '\\'", "ld.F like ? escape '\\'", "50\\%%"},
      {coStarting, "a*b?", "F like 'a\\*b\\?*' escape '\\'", "ld.F like ?", "a*b?%"},
      {coContaining, "a_b", "F like '*a\\_b*' escape '\\'", "upper(ld.F) like upper(?) escape '\\'",
       "%a\\_b%"},
      {coContaining, "c:\\x%", "F like '*c:\\\\x\\%*' escape '\\'",
       "upper(ld.F) like upper(?) escape '\\'", "%c:\\\\x\\%%"},
      {coContaining, "c:\\x", "F like '*c:\\x*'", "upper(ld.F) like upper(?)", "%c:\\x%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Ref<IDocCondition> cond = C(c.code, {F("F"), V(c.value)});
    EXPECT_EQ(cond->GetFilterText(), c.filter);
    // With an escape clause the text reads back as the original STARTING or CONTAINING. Without
    // one it reads back as a plain LIKE, which is a different condition, so the comparison is made
    // for the escaped rows alone.
    if (std::string(c.filter).find("escape") != std::string::npos) {
      EXPECT_TRUE(Uconditions::SameCondition(cc->ParseCondition(c.filter), cond));
    }
    Uconditions::SetTableAlias(cond, "ld");
    TSQLCondition ora = cond->GetSQL(skOracle);
    EXPECT_EQ(ora.Text, c.oracle);
    EXPECT_EQ(ora.Params, std::vector<Variant>{Variant(c.oracleParam)});
    // The InterBase family takes the value as it is.
    TSQLCondition ib = cond->GetSQL(skInterBase);
    EXPECT_EQ(ib.Params, std::vector<Variant>{Variant(c.value)});
  }
  // Escaped patterns that no STARTING or CONTAINING writes are refused, not misread.
  for (const char* text :
       {"F like 'a*b' escape '\\'", "F like 'a?*' escape '\\'", "F like 'a*' escape 'xy'"})
    EXPECT_THROW(cc->ParseCondition(text), EConditionError) << text;
}

// Covers where a long IN list is cut, by 1500 numbers or 256 texts, and the longest list that is
// accepted. The values must stay in one flat parameter list in their first order, however many
// groups the text has.
TEST_F(ConditionTest, LongInListsSplitIntoGroupsByCountAndRoom) {
  // Gives the numbers 1 to count. With nullLast the last number is replaced, not followed, by a
  // null, so the length stays count; this needs at least one item.
  auto listOf = [](int count, bool nullLast = false) {
    std::vector<Variant> items;
    for (int i = 1; i <= count; ++i) items.emplace_back(i);
    if (nullLast) items.back() = Variant::Null();
    return Variant::ArrayOf(items);
  };
  auto textsOf = [](int count) {
    std::vector<Variant> items;
    for (int i = 1; i <= count; ++i) items.emplace_back("т" + std::to_string(i));
    return Variant::ArrayOf(items);
  };
  // For 3 this gives "(?, ?, ?)".
  auto placeholders = [](size_t count) {
    std::string text = "(";
    for (size_t i = 0; i < count; ++i) text += i ? ", ?" : "?";
    return text + ")";
  };
  // On the Oracle-like server every long list is split; on the InterBase family a list that
  // cannot go into the list table (a null among its values) is split the same way.
  struct Case {
    const char* name;
    Variant list;
    std::vector<TSQLServerKind> servers;
    // The sizes add up to the length of the list: 3001 is 1500 + 1500 + 1, and 300 texts are 256 +
    // 44.
    std::vector<size_t> groups;  // sizes of the IN groups, in order
  };
  const Case cases[] = {
      {"1500 numbers", listOf(1500), {skOracle}, {1500}},
      {"1501 numbers", listOf(1501), {skOracle}, {1500, 1}},
      {"3001 numbers", listOf(3001), {skOracle}, {1500, 1500, 1}},
      {"3001 with a null", listOf(3001, true), {skOracle, skInterBase}, {1500, 1500, 1}},
      // A text takes the room of the column it is compared with: 256 of them fill a statement.
      {"300 texts", textsOf(300), {skOracle}, {256, 44}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cond = C(coIn, {F("F"), V(c.list)});
    EXPECT_EQ(cond->GetFilterText().find(" or "), std::string::npos) << "one list in memory";
    Uconditions::SetTableAlias(cond, "ld");
    std::string expected;
    for (size_t size : c.groups)
      expected += (expected.empty() ? "" : " or ") + std::string("ld.F in ") + placeholders(size);
    // Several groups joined by "or" are bracketed together so that they still act as one predicate
    // inside a larger condition. A single group has no outer brackets.
    if (c.groups.size() > 1) expected = "(" + expected + ")";
    for (TSQLServerKind server : c.servers) {
      TSQLCondition sql = cond->GetSQL(server);
      EXPECT_EQ(sql.Text, expected);
      ASSERT_EQ(sql.Params.size(), static_cast<size_t>(c.list.ArrayCount()));
      // For the list that ends in a null this also shows that the null is bound in its place and
      // not dropped.
      EXPECT_EQ(sql.Params.back(), c.list[c.list.ArrayHighBound()])
          << "values stay in the list's order";
    }
  }
  // One value more than the limit. The error has to name both the actual count and the limit, so
  // that a user can see by how much the list is too long.
  auto tooLong = C(coIn, {F("F"), V(listOf(32768))});
  Uconditions::SetTableAlias(tooLong, "ld");
  try {
    tooLong->GetSQL(skOracle);
    FAIL() << "a list of 32768 values was rendered";
  } catch (const EConditionError& e) {
    EXPECT_NE(std::string(e.what()).find("32768"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("32767"), std::string::npos) << e.what();
  }
  // The limit itself still renders: 21 groups of 1500 make 31500, and a last group of 1267 brings
  // the total to 32767.
  auto longest = C(coIn, {F("F"), V(listOf(32767))});
  Uconditions::SetTableAlias(longest, "ld");
  EXPECT_EQ(longest->GetSQL(skOracle).Params.size(), 32767u);
}

// From 256 values on, this server kind reads the list from ListValues and the statement binds a
// single list object. Whole numbers and dates use IntValue, texts use TextValue, and a list that
// fits neither column goes back to one placeholder per value. The rows at 255 and 256 numbers fix
// the boundary.
TEST_F(ConditionTest, LongInListsGoToTheListTableOnTheInterBaseFamily) {
  auto numbers = [](int count) {
    std::vector<Variant> items;
    for (int i = 1; i <= count; ++i) items.emplace_back(i);
    return items;
  };
  // Appends the item's number to `length` letters, so the items are distinct and the later ones
  // longer. With 20000 items and length 1019 the longest has 1019 + 5 = 1024 characters, which
  // still fits the column; a length of 1030 goes past it from the first item.
  auto texts = [](int count, size_t length = 1) {
    std::vector<Variant> items;
    for (int i = 1; i <= count; ++i)
      items.emplace_back(std::string(length, 'a') + std::to_string(i));
    return items;
  };
  std::vector<Variant> mixed = numbers(300);
  // One text among 300 values turns the whole list into texts, so the first value, the number 1,
  // is expected back as "1".
  mixed[7] = Variant("восемь");
  std::vector<Variant> dates = numbers(300);
  dates[0] = Variant(EncodeDate(2025, 3, 1));
  std::vector<Variant> wide = numbers(301);
  // Lies beyond 32 bits, to show that IntValue takes 64-bit numbers. The cast comes before the
  // shift because shifting a 32-bit int by 40 is undefined.
  wide[0] = Variant(static_cast<long long>(1) << 40);
  struct Case {
    const char* name;
    std::vector<Variant> list;
    const char* column;  // "" when the list is bound value by value
    Variant first;       // the list's first value as the table gets it
  };
  const Case cases[] = {
      {"255 numbers are bound", numbers(255), "", Variant()},
      {"256 numbers", numbers(256), "IntValue", Variant(1)},
      {"40000 numbers", numbers(40000), "IntValue", Variant(1)},
      {"a date is its day number", dates, "IntValue", Variant(20250301)},
      {"wide numbers", wide, "IntValue", Variant(static_cast<long long>(1) << 40)},
      {"256 texts", texts(256), "TextValue", Variant("a1")},
      {"numbers among texts are texts", mixed, "TextValue", Variant("1")},
      {"20000 texts of 1024 characters", texts(20000, 1019), "TextValue",
       Variant(std::string(1019, 'a') + "1")},
      // Lists the table cannot hold keep their bound values.
      {"a text longer than the column", texts(300, 1030), "", Variant()},
      {"fractions", std::vector<Variant>(300, Variant(0.5)), "", Variant()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The "not" around the list shows that the form with a subselect stays one predicate that can
    // be negated.
    auto cond = C(coNot, {C(coIn, {F("F"), V(Variant::ArrayOf(c.list))})});
    Uconditions::SetTableAlias(cond, "ld");
    const TSQLCondition sql = cond->GetSQL(skInterBase);
    // These rows have no list object to look into. Their values are bound one by one, so the
    // parameter count equals the list's length, and `first` is not read.
    if (std::string(c.column).empty()) {
      EXPECT_EQ(sql.Params.size(), c.list.size());
      EXPECT_EQ(sql.Text.find("ListValues"), std::string::npos) << sql.Text;
      continue;
    }
    EXPECT_EQ(sql.Text, "not (ld.F in (select " + std::string(c.column) +
                            " from ListValues where ListNo = ?))");
    ASSERT_EQ(sql.Params.size(), 1u);
    // The one parameter is an interface that carries the values. Texts() has to agree with the
    // column named in the SQL, or the subselect would read the wrong one.
    Ref<IBoundValueList> list = Supports<IBoundValueList>(sql.Params[0].AsInterface());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->Texts(), std::string(c.column) == "TextValue");
    ASSERT_EQ(list->Values().size(), c.list.size());
    EXPECT_EQ(list->Values().front(), c.first);
  }
}

TEST_F(ConditionTest, ListsThatWouldTakeAStatementPastItsRoomGoToTheListTable) {
  // Two lists of 200 texts: the first is bound; the second would take the statement past the
  // room a server request has, so it is read from the list table.
  std::vector<Variant> first, second;
  // Each list has 200 texts, fewer than the 256 at which a list goes to the table by its own
  // length. What moves the second one is the room that the first has already taken in the same
  // statement.
  for (int i = 0; i < 200; ++i) {
    first.emplace_back("а" + std::to_string(i));
    second.emplace_back("б" + std::to_string(i));
  }
  auto cond = C(coAnd, {C(coIn, {F("A"), V(Variant::ArrayOf(first))}),
                        C(coIn, {F("B"), V(Variant::ArrayOf(second))})});
  Uconditions::SetTableAlias(cond, "ld");
  const TSQLCondition sql = cond->GetSQL(skInterBase);
  // The first list gives 200 parameters, at indexes 0 to 199, and the second gives one list object
  // at index 200.
  ASSERT_EQ(sql.Params.size(), 201u);
  EXPECT_EQ(sql.Params[0], Variant("а0"));
  EXPECT_TRUE(Supports<IBoundValueList>(sql.Params[200].AsInterface()));
  EXPECT_NE(sql.Text.find("ld.B in (select TextValue from ListValues"), std::string::npos)
      << sql.Text;
}

// Each part of a group gets its own brackets and the group as a whole gets none, so the text does
// not depend on the precedence of "and" and "or". "not" brackets its single part in the same way.
TEST_F(ConditionTest, GroupsRenderInParentheses) {
  auto a = C(coIsNull, {F("A")});
  auto b = C(coEqual, {F("B"), V(2)});
  EXPECT_EQ(C(coOr, {a, b})->GetFilterText(), "(A is null) or (B = 2)");
  EXPECT_EQ(C(coAnd, {a, b})->GetFilterText(), "(A is null) and (B = 2)");
  EXPECT_EQ(C(coNot, {b})->GetFilterText(), "not (B = 2)");
}

TEST_F(ConditionTest, StateConditionRendersAndParsesBackInBothForms) {
  // OR(DocStateRef IS NULL, AND(RejectDate IS NULL, AcceptDate BETWEEN start AND end))
  auto build = [&] {
    return C(coOr, {C(coIsNull, {F("DocStateRef")}),
                    C(coAnd, {C(coIsNull, {F("RejectDate")}),
                              C(coBetween, {F("AcceptDate"), V(20240101), V(20241231)})})});
  };
  // build makes a new tree on each call. That matters further down, where a tree without an alias
  // is compared with this one after its alias was bound.
  Ref<IDocCondition> cond = build();
  const std::string filter = cond->GetFilterText();
  EXPECT_EQ(filter,
            "(DocStateRef is null) or ((RejectDate is null) and (AcceptDate between 20240101 "
            "and 20241231))");
  EXPECT_TRUE(Uconditions::SameCondition(cc->ParseCondition(filter), cond));

  Uconditions::SetTableAlias(cond, "ld");
  TSQLCondition sql = cond->GetSQL(skInterBase);
  EXPECT_EQ(sql.Text,
            "(ld.DocStateRef is null) or ((ld.RejectDate is null) and (ld.AcceptDate between ? "
            "and ?))");
  EXPECT_EQ(sql.Params, (std::vector<Variant>{20240101, 20241231}));
  // The parser fills the placeholders from the parameter list in the order they stand in the text:
  // 20240101 becomes the lower bound and 20241231 the upper.
  Ref<IDocCondition> back = Uconditions::ParseSQLCondition(sql.Text, sql.Params);
  EXPECT_TRUE(Uconditions::SameCondition(back, cond));
  // Walks from the outer "or" to its first part, the check of DocStateRef, and on to that part's
  // field, to show that "ld." was read as an alias and not as part of the field name.
  EXPECT_EQ(back->Get_Operand(1)->Get_Condition()->Get_Operand(1)->Get_TableAlias(), "ld");
  EXPECT_FALSE(Uconditions::SameCondition(back, build()));  // the alias is part of it

  // The text form with an alias bound is the SQL form with literals, and parses back too.
  EXPECT_EQ(cond->Get_Text(),
            "(ld.DocStateRef is null) or ((ld.RejectDate is null) and (ld.AcceptDate between "
            "20240101 and 20241231))");
  // The values stand in this text as literals, so no parameter list is passed.
  EXPECT_TRUE(Uconditions::SameCondition(Uconditions::ParseSQLCondition(cond->Get_Text()), cond));
}

TEST_F(ConditionTest, TreesRenderTheSameTextsInEveryForm) {
  // Each tree in every form: the filter text ("refused" where the form cannot carry it), the
  // text form, then with the alias "ld" bound the text form, and SQL for either server kind with
  // the values bound to it (as VarToStr writes them, "|" between).
  auto P = [&](const char* text) { return [this, text] { return cc->ParseCondition(text); }; };
  // One object serves both comparisons of the "query parameter" row, which therefore expects it
  // twice among the bound values.
  auto param = MakeRef<QueryParam>();
  // The rows hold functions instead of finished conditions, so each tree is built inside the loop,
  // where a failure is reported under the name of its row.
  const std::vector<std::pair<const char*, std::function<Ref<IDocCondition>()>>> builds = {
      {"arithmetic", P("(A + 1) * 2 > B - C / 4")},
      {"negations", P("(F = -(2) * 2) and ((G = -(-2)) or (H = -(G + 1)) or (K = -G))")},
      {"functions", P("(UPPER(TableName) <> 'CALCDATA') and (lower(A || B) like 'x*?')")},
      {"lists and ranges", P("((name in (1, 'b', 2.5)) or (name between 3 and 4)) or (name = 5)")},
      {"not", P("not ((Code like '12%') or (Code is not null))")},
      {"patterns",
       P("(Name starting with 'a_b') and (Name containing '50%') and (N containing 'x')")},
      {"state", P("(DocStateRef is null) or ((RejectDate is null) and (AcceptDate between 20240101 "
                  "and 20241231))")},
      {"texts and numbers", P("(F = 'it''s') and (Sum > 10.5) and (Flag = true) and (Z = -0,0) and "
                              "(Big = 9000000000) and (Neg <= -7)")},
      {"constants", P("(1 = 0) or ((2 = 2) and (Region >= 1))")},
      {"bound kinds",
       [&] {
         // Each value is of a kind that changes when written: the date becomes 20240309, the
         // currency -1.2345 and false becomes 0.
         return C(coAnd, {C(coEqual, {F("D"), V(EncodeDate(2024, 3, 9))}),
                          C(coOr, {C(coLess, {F("M"), V(TCurrency{-12345})}),
                                   C(coNotEqual, {F("B"), V(false)})})});
       }},
      {"query parameter",
       [&] {
         // The parameter stands once on the right and once on the left. Beside it the number 0 is
         // written into the text, "? > 0", so the bound values are the two objects and nothing
         // else.
         return C(coAnd, {C(coEqual, {F("ID"), cc->CreateParamOperand(param)}),
                          C(coGreater, {cc->CreateParamOperand(param), V(0)})});
       }},
      {"columns",
       [&] {
         // Two columns joined by "||" take no alias and are refused in the filter and in the text
         // without an alias. A single column is prefixed with "ld." and renders in both.
         return C(coOr, {C(coEqual, {cc->CreateColumnOperand("STRFIELD01 || STRFIELD02"), V("k")}),
                         C(coIsNull, {cc->CreateColumnOperand("INTFIELD03")})});
       }},
      {"single column", [&] { return C(coIsNull, {cc->CreateColumnOperand("INTFIELD03")}); }},
      {"another implementation's group",
       [&] {
         return C(coAnd, {MakeRef<TDelegatingCondition>(C(coEqual, {F("A"), V(1)})),
                          C(coIsNull, {F("B")})});
       }},
      {"account ranges",
       P("((FacialAccCls is null) or (FacialAccCls between 1000005 and 1999999)) or "
         "(FacialAccCls between 2000015 and 2000015)")},
  };
  struct TreeForms {
    // The word "refused" stands for an EConditionError raised by the rendering.
    const char* filter;
    const char* text;
    const char* textWithAlias;
    const char* interBase;
    const char* interBaseParams;
    const char* oracle;
    const char* oracleParams;
  };
  // Some differences between the forms are easy to miss. A LIKE pattern is "x*?" until an alias is
  // bound and "x%_" afterwards, and STARTING is written as an escaped LIKE without an alias but
  // under its own name with one. A comparison of two whole numbers, such as 2 = 2, stays inline in
  // SQL and binds nothing. The value -0,0 is written as 0 in the texts yet bound as -0. Bound
  // fractions show a decimal comma, as in 2,5, because VarToStr writes them so.
  const std::map<std::string, TreeForms> expected = {
      {"arithmetic",
       {"(A + 1) * 2 > B - (C / 4)", "(A + 1) * 2 > B - (C / 4)",
        "(ld.A + 1) * 2 > ld.B - (ld.C / 4)", "(ld.A + ?) * ? > ld.B - (ld.C / ?)", "1|2|4",
        "(ld.A + ?) * ? > ld.B - (ld.C / ?)", "1|2|4"}},
      {"negations",
       {"(F = (-(2)) * 2) and (((G = -(-2)) or (H = -(G + 1))) or (K = -G))",
        "(F = (-(2)) * 2) and (((G = -(-2)) or (H = -(G + 1))) or (K = -G))",
        "(ld.F = (-(2)) * 2) and (((ld.G = -(-2)) or (ld.H = -(ld.G + 1))) or (ld.K = -ld.G))",
        "(ld.F = (-(?)) * ?) and (((ld.G = -(?)) or (ld.H = -(ld.G + ?))) or (ld.K = -ld.G))",
        "2|2|-2|1",
        "(ld.F = (-(?)) * ?) and (((ld.G = -(?)) or (ld.H = -(ld.G + ?))) or (ld.K = -ld.G))",
        "2|2|-2|1"}},
      {"functions",
       {"(upper(TableName) <> 'CALCDATA') and (lower(A || B) like 'x*?')",
        "(upper(TableName) <> 'CALCDATA') and (lower(A || B) like 'x*?')",
        "(upper(ld.TableName) <> 'CALCDATA') and (lower(ld.A || ld.B) like 'x%_')",
        "(upper(ld.TableName) <> ?) and (lower(ld.A || ld.B) like ?)", "CALCDATA|x%_",
        "(upper(ld.TableName) <> ?) and (lower(ld.A || ld.B) like ?)", "CALCDATA|x%_"}},
      {"lists and ranges",
       {"((name in (1, 'b', 2.5)) or (name between 3 and 4)) or (name = 5)",
        "((name in (1, 'b', 2.5)) or (name between 3 and 4)) or (name = 5)",
        "((ld.name in (1, 'b', 2.5)) or (ld.name between 3 and 4)) or (ld.name = 5)",
        "((ld.name in (?, ?, ?)) or (ld.name between ? and ?)) or (ld.name = ?)", "1|b|2,5|3|4|5",
        "((ld.name in (?, ?, ?)) or (ld.name between ? and ?)) or (ld.name = ?)", "1|b|2,5|3|4|5"}},
      {"not",
       {"not ((Code like '12%') or (Code is not null))",
        "not ((Code like '12%') or (Code is not null))",
        "not ((ld.Code like '12%') or (ld.Code is not null))",
        "not ((ld.Code like ?) or (ld.Code is not null))", "12%",
        "not ((ld.Code like ?) or (ld.Code is not null))", "12%"}},
      {"patterns",
       {"((Name like 'a\\_b*' escape '\\') and (Name like '*50\\%*' escape '\\')) and (N like "
        "'*x*')",
        "((Name like 'a\\_b*' escape '\\') and (Name like '*50\\%*' escape '\\')) and (N like "
        "'*x*')",
        "((ld.Name starting with 'a_b') and (ld.Name containing '50%')) and (ld.N containing 'x')",
        "((ld.Name starting with ?) and (ld.Name containing ?)) and (ld.N containing ?)",
        "a_b|50%|x",
        "((ld.Name like ? escape '\\') and (upper(ld.Name) like upper(?) escape '\\')) and "
        "(upper(ld.N) like upper(?))",
        "a\\_b%|%50\\%%|%x%"}},
      {"state",
       {"(DocStateRef is null) or ((RejectDate is null) and (AcceptDate between 20240101 and "
        "20241231))",
        "(DocStateRef is null) or ((RejectDate is null) and (AcceptDate between 20240101 and "
        "20241231))",
        "(ld.DocStateRef is null) or ((ld.RejectDate is null) and (ld.AcceptDate between 20240101 "
        "and 20241231))",
        "(ld.DocStateRef is null) or ((ld.RejectDate is null) and (ld.AcceptDate between ? and ?))",
        "20240101|20241231",
        "(ld.DocStateRef is null) or ((ld.RejectDate is null) and (ld.AcceptDate between ? and ?))",
        "20240101|20241231"}},
      {"texts and numbers",
       {"(((((F = 'it''s') and (Sum > 10.5)) and (Flag = 1)) and (Z = 0)) and (Big = 9000000000)) "
        "and (Neg <= -7)",
        "(((((F = 'it''s') and (Sum > 10.5)) and (Flag = 1)) and (Z = 0)) and (Big = 9000000000)) "
        "and (Neg <= -7)",
        "(((((ld.F = 'it''s') and (ld.Sum > 10.5)) and (ld.Flag = 1)) and (ld.Z = 0)) and (ld.Big "
        "= 9000000000)) and (ld.Neg <= -7)",
        "(((((ld.F = ?) and (ld.Sum > ?)) and (ld.Flag = ?)) and (ld.Z = ?)) and (ld.Big = ?)) and "
        "(ld.Neg <= ?)",
        "it's|10,5|1|-0|9000000000|-7",
        "(((((ld.F = ?) and (ld.Sum > ?)) and (ld.Flag = ?)) and (ld.Z = ?)) and (ld.Big = ?)) and "
        "(ld.Neg <= ?)",
        "it's|10,5|1|-0|9000000000|-7"}},
      {"constants",
       {"(1 = 0) or ((2 = 2) and (Region >= 1))", "(1 = 0) or ((2 = 2) and (Region >= 1))",
        "(1 = 0) or ((2 = 2) and (ld.Region >= 1))", "(1 = 0) or ((2 = 2) and (ld.Region >= ?))",
        "1", "(1 = 0) or ((2 = 2) and (ld.Region >= ?))", "1"}},
      {"bound kinds",
       {"(D = 20240309) and ((M < -1.2345) or (B <> 0))",
        "(D = 20240309) and ((M < -1.2345) or (B <> 0))",
        "(ld.D = 20240309) and ((ld.M < -1.2345) or (ld.B <> 0))",
        "(ld.D = ?) and ((ld.M < ?) or (ld.B <> ?))", "20240309|-1,2345|0",
        "(ld.D = ?) and ((ld.M < ?) or (ld.B <> ?))", "20240309|-1,2345|0"}},
      {"query parameter",
       {"refused", "(ID = ?) and (? > 0)", "(ld.ID = ?) and (? > 0)", "(ld.ID = ?) and (? > 0)",
        "object|object", "(ld.ID = ?) and (? > 0)", "object|object"}},
      {"columns",
       {"refused", "refused", "(STRFIELD01 || STRFIELD02 = 'k') or (ld.INTFIELD03 is null)",
        "(STRFIELD01 || STRFIELD02 = ?) or (ld.INTFIELD03 is null)", "k",
        "(STRFIELD01 || STRFIELD02 = ?) or (ld.INTFIELD03 is null)", "k"}},
      {"single column",
       {"INTFIELD03 is null", "INTFIELD03 is null", "ld.INTFIELD03 is null",
        "ld.INTFIELD03 is null", "", "ld.INTFIELD03 is null", ""}},
      {"another implementation's group",
       {"(A = 1) and (B is null)", "(A = 1) and (B is null)", "(ld.A = 1) and (ld.B is null)",
        "(ld.A = ?) and (ld.B is null)", "1", "(ld.A = ?) and (ld.B is null)", "1"}},
      {"account ranges",
       {"((FacialAccCls is null) or (FacialAccCls between 1000005 and 1999999)) or (FacialAccCls "
        "between 2000015 and 2000015)",
        "((FacialAccCls is null) or (FacialAccCls between 1000005 and 1999999)) or (FacialAccCls "
        "between 2000015 and 2000015)",
        "((ld.FacialAccCls is null) or (ld.FacialAccCls between 1000005 and 1999999)) or "
        "(ld.FacialAccCls between 2000015 and 2000015)",
        "((ld.FacialAccCls is null) or (ld.FacialAccCls between ? and ?)) or (ld.FacialAccCls "
        "between ? and ?)",
        "1000005|1999999|2000015|2000015",
        "((ld.FacialAccCls is null) or (ld.FacialAccCls between ? and ?)) or (ld.FacialAccCls "
        "between ? and ?)",
        "1000005|1999999|2000015|2000015"}},
  };
  // Turns just EConditionError into the word that the table uses; an exception of another type
  // goes through and fails the test.
  auto refusedOr = [](const std::function<std::string()>& render) -> std::string {
    try {
      return render();
    } catch (const EConditionError&) {
      return "refused";
    }
  };
  // An interface has no text to compare, so it is written as "object". A list of two parameters
  // and the number 5 would read "object|object|5".
  auto written = [](const std::vector<Variant>& params) {
    std::string text;
    for (const Variant& p : params)
      text += (text.empty() ? "" : "|") + (p.IsInterface() ? std::string("object") : VarToStr(p));
    return text;
  };
  // Together with the lookup by name in the loop, which throws on a missing row, this makes sure
  // that no expected row is left without a tree.
  ASSERT_EQ(builds.size(), expected.size());
  for (const auto& [name, build] : builds) {
    SCOPED_TRACE(name);
    const TreeForms& forms = expected.at(name);
    Ref<IDocCondition> cond = build();
    // This text and the next one must be read before the alias is bound: the "columns" tree
    // refuses both now but renders its text once it has an alias.
    EXPECT_EQ(refusedOr([&] { return cond->GetFilterText(); }), forms.filter);
    EXPECT_EQ(refusedOr([&] { return cond->Get_Text(); }), forms.text);
    Uconditions::SetTableAlias(cond, "ld");
    EXPECT_EQ(cond->Get_Text(), forms.textWithAlias);
    const TSQLCondition interBase = cond->GetSQL(skInterBase);
    EXPECT_EQ(interBase.Text, forms.interBase);
    EXPECT_EQ(written(interBase.Params), forms.interBaseParams);
    const TSQLCondition oracle = cond->GetSQL(skOracle);
    EXPECT_EQ(oracle.Text, forms.oracle);
    EXPECT_EQ(written(oracle.Params), forms.oracleParams);
  }
}

// 255 is the longest list of numbers that this server kind still binds one by one. The list is
// given as the text "1,2,...,255", and its items must come out as numbers, not texts.
TEST_F(ConditionTest, InListOf255ValuesRenders255Placeholders) {
  std::string list;
  for (int i = 1; i <= 255; ++i) list += (i > 1 ? "," : "") + std::to_string(i);
  auto cond = C(coIn, {F("ID"), V(list)});
  TSQLCondition sql = cond->GetSQL(skInterBase);
  EXPECT_EQ(std::count(sql.Text.begin(), sql.Text.end(), '?'), 255);
  ASSERT_EQ(sql.Params.size(), 255u);
  EXPECT_EQ(sql.Params.front(), Variant(1));
  EXPECT_EQ(sql.Params.back(), Variant(255));
  EXPECT_EQ(cond->Get_Operand(2)->Get_Kind(), okListValue);
  // Reading back works from both forms: the SQL text takes its 255 values from the parameters,
  // while the filter text holds them as literals.
  EXPECT_TRUE(
      Uconditions::SameCondition(Uconditions::ParseSQLCondition(sql.Text, sql.Params), cond));
  EXPECT_TRUE(Uconditions::SameCondition(cc->ParseCondition(cond->GetFilterText()), cond));
}

// Values full of quotes, brackets, separators and comment marks must stay a single value in every
// form. The filter is checked by parsing it back, the SQL by showing that the value is bound and
// leaves no trace in the text.
TEST_F(ConditionTest, HostileValuesStayOneValue) {
  const std::vector<std::string> hostile = {
      "x\") or (1=1", "'; drop table Layers; --", "a' or 'a'='a",
      "\"\"''\"'",    "line\nbreak ) or not (",   "?",
  };
  for (const auto& value : hostile) {
    SCOPED_TRACE(value);
    for (int code : {coEqual, coLike, coStarting, coContaining, coIn}) {
      SCOPED_TRACE(code);
      // Quote the IN item so that the whole text stays one item.
      std::string inText = "\"";
      // A double quote inside the item is written twice, so the value a"b becomes "a""b" and is
      // read as one item.
      for (char ch : value) inText += ch == '"' ? std::string("\"\"") : std::string(1, ch);
      inText += "\"";
      auto cond = C(code, {F("Name"), V(code == coIn ? Variant(inText) : Variant(value))});

      // Filter: the text parses back to the same single predicate with the value intact (a
      // STARTING or CONTAINING as a like, or as itself when its value holds wildcards).
      Ref<IDocCondition> back = cc->ParseCondition(cond->GetFilterText());
      Variant parsed = back->Get_Operand(2)->Get_Value();
      if (code == coIn) {
        ASSERT_EQ(back->Get_OperationCode(), coIn);
        ASSERT_EQ(parsed.ArrayCount(), 1);
        EXPECT_EQ(parsed[0], Variant(value));
      } else if (back->Get_OperationCode() == code) {
        EXPECT_EQ(parsed, Variant(value));
      } else {
        ASSERT_EQ(back->Get_OperationCode(), coLike);
        ASSERT_NE(code, coLike);
        // Without a wildcard in the value these two come back as a LIKE, whose pattern is the
        // value with a star after it, or with one on both sides for CONTAINING.
        const std::string expected = code == coStarting ? value + "*" : "*" + value + "*";
        EXPECT_EQ(parsed, Variant(expected));
      }

      // SQL: the value never enters the text; it is the one bound parameter.
      Uconditions::SetTableAlias(cond, "ld");
      TSQLCondition sql = cond->GetSQL(skInterBase);
      // For the value "?" a leak into the text would make the count 2.
      EXPECT_EQ(std::count(sql.Text.begin(), sql.Text.end(), '?'), 1) << sql.Text;
      EXPECT_EQ(sql.Text.find('\''), std::string::npos) << sql.Text;
      ASSERT_EQ(sql.Params.size(), 1u);
      std::string bound = value;
      // A LIKE value is a pattern, so its "?" is bound as "_". The other operations take the value
      // literally and bind it unchanged.
      if (code == coLike)
        for (char& ch : bound)
          if (ch == '?') ch = '_';
      EXPECT_EQ(sql.Params[0], Variant(bound));
    }
  }
}

TEST_F(ConditionTest, UnsafeNamesAreRefused) {
  const std::vector<std::string> badFields = {"x) or (1=1", "a b", "1abc", "a..b", "a'", ""};
  for (const auto& name : badFields) {
    SCOPED_TRACE(name);
    // An empty name is refused when the operand is created. The other bad names are accepted there
    // and refused only when the condition is rendered, so they need the checks below.
    if (name.empty()) {
      EXPECT_THROW(F(name), EConditionError);
      continue;
    }
    auto cond = C(coIsNull, {F(name)});
    EXPECT_THROW(cond->GetFilterText(), EConditionError);
    EXPECT_THROW(cond->GetSQL(skInterBase), EConditionError);
  }
  // A field named like a word of the language cannot be written in the filter form: the text
  // would read as the word.
  for (const char* word : {"IN", "or", "Null", "div", "Starting", "CONTAINING", "With", "mod"}) {
    SCOPED_TRACE(word);
    EXPECT_THROW(C(coEqual, {F(word), V(1)})->GetFilterText(), EConditionError);
  }
  // Quotes let the parser take the word as a field name, but the filter form still refuses to
  // write it.
  EXPECT_THROW(cc->ParseCondition("\"IN\" = 1")->GetFilterText(), EConditionError);
  // A word with more or fewer letters is a name like any other.
  for (const char* name : {"Index", "Nulls", "Withdrawn", "mo", "Betweens", "Isnull"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(C(coEqual, {F(name), V(1)})->GetFilterText(), std::string(name) + " = 1");
  }
  // Cyrillic field names are fine in the filter but never become SQL identifiers.
  auto cyr = C(coIsNull, {F("ДатаСоздания")});
  EXPECT_EQ(cyr->GetFilterText(), "ДатаСоздания is null");
  EXPECT_THROW(cyr->GetSQL(skInterBase), EConditionError);
  // Aliases and column names go into SQL as they are, so the setters check them at once and do not
  // wait for the rendering.
  auto op = cc->CreateFieldOperand("A");
  EXPECT_THROW(op->Set_TableAlias("ld; drop"), EConditionError);
  EXPECT_THROW(op->Set_ColumnName("A) or (1=1"), EConditionError);
  EXPECT_THROW(cc->CreateColumnOperand("A || 'x'"), EConditionError);
}

// The walk visits operands from left to right through nested groups and hands out the tree's own
// operands, so a change made in the callback shows in later SQL. This is how field names are bound
// to real columns without rebuilding the condition.
TEST_F(ConditionTest, OperandsCanBeWalkedAndRewrittenInPlace) {
  auto cond = cc->ParseCondition("(Сумма > 10) and ((Org.Region = 5) or (Code in (1, 2)))");
  std::vector<std::string> fields;
  Uconditions::WalkOperands(cond, [&](const Ref<IConditionOperand>& op) {
    if (op->Get_Kind() == okField) fields.push_back(op->Get_FieldName());
  });
  EXPECT_EQ(fields, (std::vector<std::string>{"Сумма", "Org.Region", "Code"}));

  Uconditions::WalkOperands(cond, [&](const Ref<IConditionOperand>& op) {
    if (op->Get_Kind() != okField) return;
    // A Cyrillic field name cannot become an SQL identifier, so this operand renders in SQL only
    // because it is given a column name here. Code gets just an alias and keeps its own name as
    // the column.
    if (op->Get_FieldName() == "Сумма") {
      op->Set_TableAlias("ld");
      op->Set_ColumnName("FLOATFIELD01");
    } else if (op->Get_FieldName() == "Org.Region") {
      op->Set_TableAlias("ld2");
      op->Set_ColumnName("Region");
    } else {
      op->Set_TableAlias("lt");
    }
  });
  TSQLCondition sql = cond->GetSQL(skInterBase);
  EXPECT_EQ(sql.Text, "(ld.FLOATFIELD01 > ?) and ((ld2.Region = ?) or (lt.Code in (?, ?)))");
  // The list adds its items one by one in the place where it stands, so 1 and 2 follow the 10 and
  // the 5.
  EXPECT_EQ(sql.Params, (std::vector<Variant>{10, 5, 1, 2}));
  // The filter form still names the fields.
  EXPECT_EQ(cond->GetFilterText(), "(Сумма > 10) and ((Org.Region = 5) or (Code in (1, 2)))");
}

// Operand numbers start at 1. The kind tells how to go on: okCondition leads to a nested condition
// through Get_Condition, while a list is reported as okListValue whether it was given as text or
// as an array.
TEST_F(ConditionTest, OperandKindsAndGroupsAreReported) {
  auto param = MakeRef<QueryParam>();
  auto cond =
      C(coAnd, {C(coEqual, {F("ID"), cc->CreateParamOperand(param)}), C(coIn, {F("K"), V("1,2")})});
  EXPECT_TRUE(cond->OperandIsGroup(1));
  EXPECT_EQ(cond->Get_OperandKind(2), okCondition);
  auto eq = cond->Get_Operand(1)->Get_Condition();
  EXPECT_EQ(eq->Get_OperandKind(1), okField);
  EXPECT_EQ(eq->Get_OperandKind(2), okObject);
  EXPECT_EQ(cond->Get_Operand(2)->Get_Condition()->Get_OperandKind(2), okListValue);
  EXPECT_EQ(C(coEqual, {F("A"), V(1)})->Get_OperandKind(2), okValue);
  // An array value is a list: its items keep their kinds.
  auto fromArray = C(coIn, {F("K"), V(Variant::ArrayOf({7, "7", 2.5}))});
  EXPECT_EQ(fromArray->Get_OperandKind(2), okListValue);
  EXPECT_EQ(fromArray->GetFilterText(), "K in (7, '7', 2.5)");
  EXPECT_EQ(cc->ParseExpression("A + 1")->Get_Kind(), okExpression);
  // The group has two operands, so 3 is the first number out of range.
  EXPECT_THROW(cond->Get_Operand(3), EIndexOutOfBoundsException);

  // A query parameter is bound as the object itself; the text form shows a placeholder and
  // the filter form refuses it.
  TSQLCondition sql = cond->GetSQL(skInterBase);
  EXPECT_EQ(sql.Text, "(ID = ?) and (K in (?, ?))");
  ASSERT_EQ(sql.Params.size(), 3u);
  // Both sides are brought to IInterface so that the comparison is between object identities: the
  // parameter must be the same object, not a copy.
  EXPECT_TRUE(sql.Params[0].AsInterface() == Ref<IInterface>(param));
  EXPECT_EQ(cond->Get_Text(), "(ID = ?) and (K in (1, 2))");
  EXPECT_THROW(cond->GetFilterText(), EConditionError);
}

TEST_F(ConditionTest, TwoConstantsCompareInline) {
  // "1 = 2" over two integer operands: servers cannot type "? = ?".
  auto cond = C(coEqual, {cc->CreateConstOperand(1), cc->CreateConstOperand(2)});
  TSQLCondition sql = cond->GetSQL(skInterBase);
  EXPECT_EQ(sql.Text, "1 = 2");
  EXPECT_TRUE(sql.Params.empty());
  // Texts are never inlined.
  sql = C(coEqual, {V("a"), V("b")})->GetSQL(skInterBase);
  EXPECT_EQ(sql.Text, "? = ?");
  // A query parameter compared with a number: the number is inlined, on either side; a text or
  // a null beside it is still bound.
  auto param = MakeRef<QueryParam>();
  struct TCase {
    Ref<IDocCondition> Condition;
    const char* Text;
    // Counts the bound values. In "? = 0" the number is inlined and the object alone is bound; the
    // text "0" is not inlined, which makes two.
    size_t Params;
  };
  const TCase cases[] = {
      {C(coEqual, {cc->CreateParamOperand(param), cc->CreateConstOperand(0)}), "? = 0", 1},
      {C(coNotEqual, {cc->CreateConstOperand(5), cc->CreateParamOperand(param)}), "5 <> ?", 1},
      {C(coEqual, {cc->CreateParamOperand(param), V("0")}), "? = ?", 2},
  };
  for (const TCase& c : cases) {
    sql = c.Condition->GetSQL(skInterBase);
    EXPECT_EQ(sql.Text, c.Text);
    EXPECT_EQ(sql.Params.size(), c.Params) << c.Text;
  }
}

TEST_F(ConditionTest, OnlyConditionsNoRowCanMeetNeverHold) {
  // A select under a condition that never holds is not sent: a condition that might hold for
  // some row must never be taken for one.
  auto never = [&] { return C(coEqual, {cc->CreateConstOperand(1), cc->CreateConstOperand(2)}); };
  auto field = [&] { return C(coEqual, {F("Код"), V(1)}); };
  // Converts the parts to plain interfaces, the operand type that C takes.
  auto group = [&](int code, std::vector<Ref<IDocCondition>> parts) {
    std::vector<Ref<IInterface>> ops;
    for (const Ref<IDocCondition>& part : parts) ops.push_back(Ref<IInterface>(part));
    return C(code, ops);
  };
  struct TCase {
    const char* Name;
    Ref<IDocCondition> Condition;
    bool Never;
  };
  // "and" never holds as soon as one part never does, "or" only when all its parts never do. In
  // the nested row the inner "and" has a never part, so both parts of the "or" never hold, and
  // with it the outer "and". A comparison with a null, or of two different texts, is answered with
  // false: it is left to the server instead of being decided here. The negation of a never
  // condition holds for any row, and nil is no condition at all, so both give false too.
  const TCase cases[] = {
      {"1 = 2", never(), true},
      {"2 = 1 (64-bit)", C(coEqual, {V(int64_t(2)), V(1)}), true},
      {"1 = 1", C(coEqual, {cc->CreateConstOperand(1), cc->CreateConstOperand(1)}), false},
      {"1 <> 2", C(coNotEqual, {cc->CreateConstOperand(1), cc->CreateConstOperand(2)}), false},
      {"texts", C(coEqual, {V("a"), V("b")}), false},
      {"a number and a text", C(coEqual, {V(1), V("2")}), false},
      {"a null", C(coEqual, {V(1), V(Variant::Null())}), false},
      {"a field", field(), false},
      {"and with a never part", group(coAnd, {field(), never()}), true},
      {"and of fields", group(coAnd, {field(), field()}), false},
      {"or of never parts", group(coOr, {never(), never()}), true},
      {"or with a field", group(coOr, {never(), field()}), false},
      {"nested", group(coAnd, {field(), group(coOr, {never(), group(coAnd, {never(), field()})})}),
       true},
      {"not", C(coNot, {Ref<IInterface>(never())}), false},
      {"nil", nullptr, false},
  };
  for (const TCase& c : cases) EXPECT_EQ(Uconditions::NeverHolds(c.Condition), c.Never) << c.Name;
}

TEST_F(ConditionTest, ColumnOperandsRenderTheirColumns) {
  // The alias is set on both operands alike, yet it appears only before the single column. The
  // joined pair is written exactly as it was given.
  auto op = cc->CreateColumnOperand("STRFIELD01 || STRFIELD02");
  op->Set_TableAlias("ld");
  EXPECT_EQ(C(coEqual, {op, V("k")})->GetSQL(skInterBase).Text, "STRFIELD01 || STRFIELD02 = ?");
  auto single = cc->CreateColumnOperand("INTFIELD03");
  single->Set_TableAlias("ld");
  EXPECT_EQ(C(coIsNull, {single})->GetSQL(skInterBase).Text, "ld.INTFIELD03 is null");
}

// Each text is accepted in a loose spelling and written back in one canonical form, so the
// right-hand column states the rules of the notation.
TEST_F(ConditionTest, TextsThatMustParse) {
  struct Case {
    const char* text;
    const char* filter;
  };
  // "and" binds tighter than "or", and chains group from the left. Double quotes mark a field name
  // on the left of a comparison and a text on the right. A list may stand in square brackets, and
  // a fraction may have a decimal comma, so "10,5" is 10.5. "NOT LIKE" becomes a "not" around the
  // LIKE, "!=" becomes "<>", and true becomes 1. Outer brackets that change nothing are dropped.
  const std::vector<Case> cases = {
      {"IsDeleted <> 1", "IsDeleted <> 1"},
      {"AcceptDate between 20240101 and 20241231", "AcceptDate between 20240101 and 20241231"},
      {"RejectDate >= 20240101", "RejectDate >= 20240101"},
      {"not(Alias like 'Платформа.%')", "not (Alias like 'Платформа.%')"},
      {"1=0", "1 = 0"},
      {"АлиасСлоя=\"Закон.Тексты\"", "АлиасСлоя = 'Закон.Тексты'"},
      {"name in [1,2] or (name between 3 and 4) or name=5",
       "((name in (1, 2)) or (name between 3 and 4)) or (name = 5)"},
      {"Code NOT LIKE '12%'", "not (Code like '12%')"},
      {"Code not in (1)", "not (Code in (1))"},
      {"F is NULL", "F is null"},
      {"F IS NOT null", "F is not null"},
      {"F != 'x'", "F <> 'x'"},
      {"\"Field\" = \"text\"", "Field = 'text'"},
      {"Name starting with 'ab'", "Name like 'ab*'"},
      {"Name containing 'ab'", "Name like '*ab*'"},
      {"(A + 1) * 2 > B", "(A + 1) * 2 > B"},
      {"Sum > 10,5", "Sum > 10.5"},
      {"F = -2.25", "F = -2.25"},
      {"A || B = 'xy'", "A || B = 'xy'"},
      {"((A = 1))", "A = 1"},
      {"F = 'it''s'", "F = 'it''s'"},
      {"A = 1 AND B = 2 OR C = 3", "((A = 1) and (B = 2)) or (C = 3)"},
      {"Flag = true", "Flag = 1"},
      {"UPPER(TableName) <> 'CALCDATA'", "upper(TableName) <> 'CALCDATA'"},
      {"lower(A || B) like 'x*'", "lower(A || B) like 'x*'"},
      {"F = -(2) * 2", "F = (-(2)) * 2"},
      {"F = -(-2)", "F = -(-2)"},
      {"F = -G", "F = -G"},
      {"F = -(G + 1)", "F = -(G + 1)"},
      {"F = -0,0", "F = 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Ref<IDocCondition> cond = cc->ParseCondition(c.text);
    EXPECT_EQ(cond->GetFilterText(), c.filter);
    // Its filter form reads back to a condition of the same filter form (STARTING and
    // CONTAINING come back as the LIKE they are written as).
    EXPECT_EQ(cc->ParseCondition(cond->GetFilterText())->GetFilterText(), c.filter);
  }
}

TEST_F(ConditionTest, BadInputRaisesNamingTheProblem) {
  // A call that raises nothing gives a fixed text that holds none of the expected parts, so a
  // missing exception fails the check like a wrong message does.
  auto message = [](const std::function<void()>& f) -> std::string {
    try {
      f();
    } catch (const EConditionError& e) {
      return e.what();
    }
    return "(no exception)";
  };
  auto contains = [](const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  };
  // The codes just outside the valid range come first, then wrong operand counts, then operands of
  // the wrong kind. The operand numbers in the messages start at 1.
  EXPECT_TRUE(contains(message([&] { C(16, {F("A")}); }), "Неизвестный код операции условия: 16"));
  EXPECT_TRUE(contains(message([&] { C(-1, {}); }), "-1"));
  EXPECT_TRUE(contains(message([&] { C(coEqual, {F("A")}); }), "требует операндов: 2"));
  EXPECT_TRUE(contains(message([&] { C(coBetween, {F("A"), V(1)}); }), "требует операндов: 3"));
  EXPECT_TRUE(contains(message([&] {
                         C(coAnd, {F("A"), C(coIsNull, {F("B")})});
                       }),
                       "операнд 1 должен быть условием"));
  EXPECT_TRUE(contains(message([&] {
                         C(coEqual, {F("A"), C(coIsNull, {F("B")})});
                       }),
                       "операнд 2 должен быть полем или значением"));
  EXPECT_TRUE(contains(message([&] { C(coEqual, {F("A"), nullptr}); }), "операнд 2 не задан"));
  EXPECT_TRUE(contains(message([&] {
                         // A bare object is refused as an operand; it has to be wrapped by
                         // CreateParamOperand first.
                         C(coEqual, {F("A"), MakeRef<QueryParam>()});
                       }),
                       "не является ни операндом, ни условием"));
  EXPECT_TRUE(contains(message([&] {
                         C(coLike, {F("A"), V(Variant::Null())});
                       }),
                       "образец не задан"));

  const std::vector<std::pair<const char*, const char*>> texts = {
      {"A = ", "неожиданный конец текста"},
      {"A = 'x", "незакрытая кавычка"},
      {"A", "ожидается операция сравнения"},
      {"A = 1)", "лишний текст"},
      {"A in 1", "ожидается список значений"},
      {"A between 1 or 2", "ожидается \"and\""},
      {"A is 1", "ожидается \"null\""},
      {"A = 1 and", "неожиданный конец текста"},
      {"A = 1; drop table x", "недопустимый символ \";\""},
      {"A = ?", "нет значения для знака"},
      {"(A = 1", "ожидается"},
  };
  for (const auto& [text, problem] : texts) {
    SCOPED_TRACE(text);
    // The loop's text is captured by an initialiser because C++17 does not let a lambda capture a
    // structured binding directly.
    std::string m = message([&, &text = text] { cc->ParseCondition(text); });
    EXPECT_TRUE(contains(m, problem)) << m;
    EXPECT_TRUE(contains(m, text)) << m;  // the text is quoted for the caller's message
  }
}

// Two minus signs in a row start a comment in SQL and would cut off the rest of the statement,
// here the check of G. The brackets in -(-2) keep them apart, and in SQL the inner -2 is bound,
// which leaves -(?).
TEST_F(ConditionTest, NegatedValuesRenderAsNegationsAndNeverAsSqlComments) {
  Ref<IDocCondition> c = cc->ParseCondition("(F = -(-2)) and (G = 1)");
  Uconditions::SetTableAlias(c, "ld");
  EXPECT_EQ(c->Get_Text(), "(ld.F = -(-2)) and (ld.G = 1)");
  EXPECT_EQ(c->GetSQL(skInterBase).Text, "(ld.F = -(?)) and (ld.G = ?)");
  EXPECT_TRUE(Uconditions::SameCondition(c, Uconditions::ParseSQLCondition(c->Get_Text())));
}

TEST_F(ConditionTest, NestingAndChainsBeyondTheLimitRaiseNamingThePosition) {
  auto repeat = [](const std::string& unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += unit;
    return out;
  };
  // Deeper than the stack of the recursive reader held, and chains longer than the trees that
  // are rendered, compared and freed recursively held (under AddressSanitizer). Each text gives
  // the position where the level beyond the limit begins.
  const int deep = 10000;
  // Positions count characters from 1. A thousand open brackets fit, so the 1001st is reported, at
  // 1001; the 1001st "not " starts at 4 * 1000 + 1 = 4001. After "A = " the thousandth minus is at
  // 4 + 1000 and the thousandth "upper(" at 5 + 6 * 999 = 5999. In the chains it is the thousandth
  // link that exceeds the limit: with nine characters a link, "A = 1 or " number 1000 starts at 9
  // * 999 + 1 = 8992.
  const std::vector<std::pair<std::string, int>> texts = {
      {repeat("(", deep) + "A = 1" + repeat(")", deep), 1001},
      {repeat("(", 2000) + "A" + repeat(")", 2000) + " = 1", 1000},
      {repeat("not ", deep) + "A = 1", 4 * 1000 + 1},
      {"A = " + repeat("-", deep) + "B", 4 + 1000},
      {"A = " + repeat("upper(", deep) + "B" + repeat(")", deep), 5 + 6 * 999},
      {repeat("A = 1 or ", 30000) + "A = 2", 9 * 999 + 1},
      {repeat("A = 1 and ", 30000) + "A = 2", 10 * 999 + 1},
      {"A = B" + repeat(" + B", 30000), 5 + 4 * 999},
      {"A = B" + repeat(" * B", 30000), 5 + 4 * 999},
  };
  for (const auto& [text, position] : texts) {
    // Only the start of the text goes into the trace, as the longest text has over 300,000
    // characters.
    SCOPED_TRACE(text.substr(0, 24));
    try {
      cc->ParseCondition(text);
      // Records the failure without leaving the test, so the remaining texts are still tried.
      ADD_FAILURE() << "accepted";
    } catch (const EConditionError& e) {
      const std::string m = e.what();
      EXPECT_NE(
          m.find("вложенность глубже 1000 уровней (позиция " + std::to_string(position) + ")"),
          std::string::npos)
          << m.substr(0, 160);
    }
  }
  // Below the limit a long chain reads, renders in both forms and reads back as it was; a
  // bracketed operand is told from a group by what follows it, without reading it twice.
  Ref<IDocCondition> chain = cc->ParseCondition(repeat("A = 1 or ", 900) + "A = 2");
  // 900 repeated links and the final one bind one value each, which makes 901.
  EXPECT_EQ(chain->GetSQL(skInterBase).Params.size(), 901u);
  EXPECT_TRUE(Uconditions::SameCondition(chain, cc->ParseCondition(chain->GetFilterText())));
  // The same 900 brackets stand once around an operand and once around a whole comparison. The
  // parser cannot know which it has until it reaches the end of them, and both must shrink to the
  // same plain text.
  EXPECT_EQ(cc->ParseCondition(repeat("(", 900) + "A" + repeat(")", 900) + " = 1")->GetFilterText(),
            "A = 1");
  EXPECT_EQ(cc->ParseCondition(repeat("(", 900) + "A = 1" + repeat(")", 900))->GetFilterText(),
            "A = 1");
}

TEST_F(ConditionTest, GeneratedValuesSurviveTheFilterRoundTrip) {
  // Texts built from the characters that could break out of a literal or a list.
  const std::vector<std::string> alphabet = {"'", "\"", "(", ")",  ",",  " ", "or", "1=1", "--",
                                             ";", "*",  "%", "\\", "\n", "ё", "[",  "]",   "?"};
  // The fixed seed gives the same 300 values on each run, so a failure can be repeated.
  uint32_t seed = 12345;
  auto next = [&seed] {
    // Unsigned arithmetic wraps by definition, which this generator relies on. The result is taken
    // from the upper bits because the low bits of such a sequence repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int round = 0; round < 300; ++round) {
    std::string value;
    // Joins 0 to 7 pieces, so the empty text may be among the values too.
    for (uint32_t k = next() % 8; k > 0; --k) value += alphabet[next() % alphabet.size()];
    SCOPED_TRACE(value);
    auto eq = C(coEqual, {F("F"), V(value)});
    Ref<IDocCondition> back = cc->ParseCondition(eq->GetFilterText());
    ASSERT_EQ(back->Get_OperationCode(), coEqual);
    EXPECT_EQ(back->Get_Operand(2)->Get_Value(), Variant(value));

    std::string quoted = "\"";
    for (char ch : value) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    quoted += "\"";
    // The second item guards the border of the first: if a comma or a quote in the value were read
    // as syntax, the count would not be 2 or the last item would not be the number 2.
    auto in = C(coIn, {F("F"), V(quoted + ",2")});
    back = cc->ParseCondition(in->GetFilterText());
    Variant items = back->Get_Operand(2)->Get_Value();
    ASSERT_EQ(items.ArrayCount(), 2);
    EXPECT_EQ(items[0], Variant(value));
    EXPECT_EQ(items[1], Variant(2));
  }
}
