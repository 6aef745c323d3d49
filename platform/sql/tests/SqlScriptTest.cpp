// Scripts of data sets: sections, macros, blocks and the identifier pattern.
#include "platform/sql/SqlScript.h"

#include <gtest/gtest.h>

#include "platform/sql/DatabaseError.h"

namespace {

// Text without a section header is taken as one PumpData statement, and a blank script gives no
// sections at all. Statements keep their inner comments and quotes exactly as written, without the
// enclosing braces.
TEST(SqlScriptParse, SectionsAndPlainText) {
  struct Case {
    const char* script;
    std::vector<TSqlSection> expected;
  };
  const std::vector<Case> cases = {
      {"select ID from Layers", {{"PumpData", {"select ID from Layers"}}}},
      {"  [PumpData] {select 1 from Single}", {{"PumpData", {"select 1 from Single"}}}},
      {"[PumpData]{select 1 from Single}", {{"PumpData", {"select 1 from Single"}}}},
      {"[PumpData]\n{/*load*/ select a from t}\n{select b from t}[GroupData]{keys=UserRef}",
       {{"PumpData", {"/*load*/ select a from t", "select b from t"}},
        {"GroupData", {"keys=UserRef"}}}},
      // Braces inside literals and comments do not end a statement.
      {"[Insertdata] {insert into t values ('}{') /* } */}",
       {{"Insertdata", {"insert into t values ('}{') /* } */"}}}},
      {"   ", {}},
  };
  for (const auto& c : cases) {
    const auto got = Usqlscript::ParseScript(c.script);
    // The sizes must agree before the loop below, since it indexes both lists by the same i.
    ASSERT_EQ(got.size(), c.expected.size()) << c.script;
    for (size_t i = 0; i < got.size(); ++i) {
      // The comparison is case-sensitive: the parser keeps a section's name as the script spells
      // it, so "Insertdata" stays "Insertdata". Ignoring case is left to SectionStatements.
      EXPECT_EQ(got[i].Name, c.expected[i].Name) << c.script;
      EXPECT_EQ(got[i].Statements, c.expected[i].Statements) << c.script;
    }
  }
}

TEST(SqlScriptParse, SectionStatementsIgnoreCase) {
  const std::string script = "[pumpdata]{select 1 from Single}[ModifyData]{update t set a=1}";
  // The lookup ignores case on both sides: here the script has the lower-case name, in the next
  // check the caller asks in capitals.
  EXPECT_EQ(Usqlscript::SectionStatements(script, "PumpData"),
            std::vector<std::string>{"select 1 from Single"});
  EXPECT_EQ(Usqlscript::SectionStatements(script, "MODIFYDATA"),
            std::vector<std::string>{"update t set a=1"});
  // A section the script does not have answers an empty list, not an error.
  EXPECT_TRUE(Usqlscript::SectionStatements(script, "DeleteData").empty());
}

TEST(SqlScriptParse, UnclosedStatementIsRefused) {
  // The closing brace is missing, so the statement has no end.
  EXPECT_THROW(Usqlscript::ParseScript("[PumpData] {select 1 from Single"), EBaseException);
  // The statement is closed, but the text after it is neither another statement nor a section
  // header.
  EXPECT_THROW(Usqlscript::ParseScript("[PumpData] {select 1} trailing"), EBaseException);
}

// Expand turns each bound macro into a "?" and appends its value in order of appearance, so a name
// used twice gives two values. Parameters set with SetParamSQL and SetParamIdent go into the text
// instead and add no value of their own.
TEST(SqlScriptExpand, MacrosBecomeBoundParameters) {
  TSqlParams params;
  params.SetParam("pID", 7);
  params.SetParam("pAlias", "Слой'; drop table Layers; --");
  // An array gives one "?" per element, so this one becomes "?, ?, ?" with the values 1, 2 and 3.
  params.SetParam("pList", Variant::ArrayOf({1, 2, 3}));
  // An empty array becomes the word NULL with no value: "in ()" would not be valid SQL, while "in
  // (NULL)" is and matches no row.
  params.SetParam("pEmpty", Variant::ArrayOf({}));
  params.SetParamSQL("pFilter", "and (ld.ID > 0)");
  params.SetParamIdent("pTable", "LayerData");
  struct Case {
    std::string statement;
    std::string text;
    std::vector<Variant> values;
  };
  // In the block case pID is set, so its block keeps " and ID = ?", while pURM is not, so its
  // whole block goes. The spaces around the blocks stay, which is why the expected text has two
  // after "1=1" and one at the end.
  const std::vector<Case> cases = {
      {"select * from Layers where ID = @pID", "select * from Layers where ID = ?", {7}},
      {"select * from Layers where ID = @PID or ID = ~pid",
       "select * from Layers where ID = ? or ID = ?",
       {7, 7}},
      // A literal that is exactly a macro is one bound text.
      {"select ID from Layers where Upper(Alias) = upper('@pAlias')",
       "select ID from Layers where Upper(Alias) = upper(?)",
       {"Слой'; drop table Layers; --"}},
      {"select ID from DBUsers where Upper(UserName) = \"@pAlias\"",
       "select ID from DBUsers where Upper(UserName) = ?",
       {"Слой'; drop table Layers; --"}},
      // Other literals and comments are sent as written.
      {"select '@pID x', 'it''s' /* @pID */ from Single -- @pID\n",
       "select '@pID x', 'it''s' /* @pID */ from Single -- @pID\n",
       {}},
      {"select * from t where ID in (@pList)", "select * from t where ID in (?, ?, ?)", {1, 2, 3}},
      {"select * from t where ID in (@pEmpty)", "select * from t where ID in (NULL)", {}},
      {"select * from @pTable ld where 1=1 @pFilter",
       "select * from LayerData ld where 1=1 and (ld.ID > 0)",
       {}},
      // Unknown names are bound as null.
      {"select * from t where a = @pUnknown", "select * from t where a = ?", {Variant::Null()}},
      {"select * from t where 1=1 [$pID and ID = @pID] [$pURM and URM = 1]",
       "select * from t where 1=1  and ID = ? ",
       {7}},
      {"select * from t where a = @pID|| 'x'", "select * from t where a = ?|| 'x'", {7}},
      // Characters that begin a comment, macro or block only in some places are text elsewhere.
      {"select a - b / c, d@ e, [x] from t where f = -@pID-1",
       "select a - b / c, d@ e, [x] from t where f = -?-1",
       {7}},
      {"select 1 from t -", "select 1 from t -", {}},
      {"select 1 from t /", "select 1 from t /", {}},
      {"select 1 from t @", "select 1 from t @", {}},
      {"select 1 from t [", "select 1 from t [", {}},
      {"select 1 from t /* open", "select 1 from t /* open", {}},
  };
  for (const auto& c : cases) {
    const TBoundStatement got = Usqlscript::Expand(c.statement, params);
    EXPECT_EQ(got.Text, c.text) << c.statement;
    ASSERT_EQ(got.Values.size(), c.values.size()) << c.statement;
    for (size_t i = 0; i < got.Values.size(); ++i) {
      // Nullness is compared first and the values only where one is expected, so the pUnknown case
      // does not depend on how Variant compares nulls.
      EXPECT_EQ(got.Values[i].IsNull(), c.values[i].IsNull()) << c.statement;
      if (!c.values[i].IsNull()) {
        EXPECT_TRUE(got.Values[i] == c.values[i]) << c.statement;
      }
    }
  }
}

TEST(SqlScriptExpand, AFragmentsOwnMacrosAreBoundNotSpliced) {
  // A filter the system writes around values a user typed: the values stay bound.
  TSqlParams params;
  // The fragment is put into the text and then expanded in its turn, so pName and pType are bound
  // in the order the fragment names them.
  params.SetParamSQL("pWhere", "(1=1) and (l.Name CONTAINING @pName) and (l.LayerType = @pType)");
  params.SetParam("pName", "it's 50%");
  params.SetParam("pType", 3);
  const TBoundStatement got = Usqlscript::Expand("select ID from LAYERS l where @pWhere", params);
  EXPECT_EQ(got.Text,
            "select ID from LAYERS l where (1=1) and (l.Name CONTAINING ?) and (l.LayerType = ?)");
  ASSERT_EQ(got.Values.size(), 2u);
  EXPECT_EQ(got.Values[0].AsString(), "it's 50%");
  EXPECT_EQ(got.Values[1].AsInteger(), 3);
  // A fragment that reaches itself again is refused, never expanded without end.
  TSqlParams loop;
  // @pA leads to pB, whose text is @pA again.
  loop.SetParamSQL("pA", "x = 1 or @pB");
  loop.SetParamSQL("pB", "@pA");
  EXPECT_THROW(Usqlscript::Expand("where @pA", loop), EBaseException);
}

TEST(SqlScriptExpand, ResolverAnswersMissingNames) {
  TSqlParams params;
  int asked = 0;
  std::vector<int> kinds;
  // The resolver fills p and answers true for a name it knows. On false the name stays unknown, so
  // @x is bound as null.
  const auto resolver = [&](const std::string& name, int kind, TSqlParam& p) {
    ++asked;
    kinds.push_back(kind);
    if (name != "pBudget") return false;
    p.Value = 5;
    return true;
  };
  const auto got =
      Usqlscript::Expand("where b = @pBudget [$pBudget and c = 1] and d = @x", params, resolver);
  // The block only tests pBudget and adds no value, so two values remain for three macros.
  EXPECT_EQ(got.Text, "where b = ?  and c = 1 and d = ?");
  ASSERT_EQ(got.Values.size(), 2u);
  EXPECT_EQ(got.Values[0].AsInteger(), 5);
  EXPECT_TRUE(got.Values[1].IsNull());
  // The resolver is asked at each occurrence: pBudget twice, once as a value and once as a block's
  // condition, then x.
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(kinds, (std::vector<int>{Usqlscript::mkAt, Usqlscript::mkBlock, Usqlscript::mkAt}));
}

TEST(SqlScriptIdentifier, Pattern) {
  struct Case {
    std::string name;
    bool valid;
  };
  // The whole name must fit the pattern: a valid beginning such as "G_Shared" does not save what
  // follows it. The length limit lies between 31 characters, accepted, and 32, refused.
  const std::vector<Case> cases = {
      {"G_Shared", true},
      {"LayerData_Backup", true},
      {"_x$1", true},
      {std::string(31, 'A'), true},
      {std::string(32, 'A'), false},
      {"", false},
      {"1abc", false},
      {"G_Shared; drop table Layers", false},
      {"G_Shared, 1) Gen from Single; --", false},
      {"\"Quoted\"", false},
      {"Слои", false},
      {"a.b", false},
      {"a b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Usqlscript::IsValidIdentifier(c.name), c.valid) << c.name;
    if (c.valid) {
      // CheckIdentifier hands a valid name back unchanged, so a call can stand where the name is
      // used.
      EXPECT_EQ(Usqlscript::CheckIdentifier(c.name), c.name);
    } else {
      EXPECT_THROW(Usqlscript::CheckIdentifier(c.name), EInvalidIdentifier) << c.name;
    }
  }
}

TEST(SqlScriptIdentifier, RefusedIdentifierNamesItself) {
  try {
    Usqlscript::CheckIdentifier("x; drop");
    // Without this the test would pass when nothing is thrown.
    FAIL() << "no error";
  } catch (const EInvalidIdentifier& e) {
    EXPECT_STREQ(e.what(), "Недопустимое имя объекта базы данных: \"x; drop\"");
  }
  TSqlParams params;
  // An identifier becomes part of the statement's text and cannot be bound, so it is checked when
  // it is set, before any Expand.
  EXPECT_THROW(params.SetParamIdent("pTable", "LayerData ld; delete from Layers"),
               EInvalidIdentifier);
  // The refused call leaves no parameter behind.
  EXPECT_FALSE(params.Contains("pTable"));
}

}  // namespace
