// Statements read as the server's lexer splits them: tokens, and what the query manager asks of a
// statement before sending it (a select, one that locks rows, one of the monitoring tables, the
// table a write goes into).
#include "platform/sql/SqlText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

//! The tokens of a text as "<kind letter>:<text>" (W word, N quoted name, S literal, Y symbol).
std::vector<std::string> Tokens(std::string_view text) {
  std::vector<std::string> out;
  TSqlTokenizer tokens(text);
  TSqlToken token;
  while (tokens.Next(token)) {
    const char* kind = "Y:";
    switch (token.Kind) {
      case TSqlTokenKind::Word:
        kind = "W:";
        break;
      case TSqlTokenKind::QuotedName:
        kind = "N:";
        break;
      case TSqlTokenKind::String:
        kind = "S:";
        break;
      case TSqlTokenKind::Symbol:
        break;
    }
    out.push_back(kind + std::string(token.Text));
  }
  return out;
}

TEST(SqlTokenizer, SplitsTextAsTheServerReadsIt) {
  struct Case {
    const char* text;
    std::vector<std::string> tokens;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {" \t\r\n ", {}},
      {"select ID from T", {"W:select", "W:ID", "W:from", "W:T"}},
      {"a.b=?", {"W:a", "Y:.", "W:b", "Y:=", "Y:?"}},
      {"MON$DATABASE x_1 12", {"W:MON$DATABASE", "W:x_1", "W:12"}},
      // Comments are passed over wherever they stand; an unterminated one ends the text.
      {"/* c */select--x\n1", {"W:select", "W:1"}},
      {"a/*b*/c", {"W:a", "W:c"}},
      {"a -- rest of line", {"W:a"}},
      {"a /* never closed", {"W:a"}},
      {"a - b / c", {"W:a", "Y:-", "W:b", "Y:/", "W:c"}},
      // Literals and quoted names keep their quotes; a doubled quote stays inside.
      {"'it''s' x", {"S:'it''s'", "W:x"}},
      {"\"a\"\"b\".c", {"N:\"a\"\"b\"", "Y:.", "W:c"}},
      {"'/* no comment */' '--'", {"S:'/* no comment */'", "S:'--'"}},
      {"'never closed", {"S:'never closed"}},
      {"\"never closed", {"N:\"never closed"}},
      // Alternative quoting: the bracket closes with its pair, any other mark with itself.
      {"q'{it's}' x", {"S:q'{it's}'", "W:x"}},
      {"Q'(a)'b)' x", {"S:Q'(a)'", "W:b", "Y:)", "S:' x"}},
      {"q'!a'b!' y", {"S:q'!a'b!'", "W:y"}},
      {"q'", {"S:q'"}},
      {"q'<a", {"S:q'<a"}},
      {"q x'0A'", {"W:q", "W:x", "S:'0A'"}},
      // Characters outside ASCII are symbols, one a token.
      {"\xD0\x96", {"Y:\xD0", "Y:\x96"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

TEST(SqlText, WhatAStatementIs) {
  struct Case {
    const char* text;
    bool select, locks, monitoring;
  };
  const std::vector<Case> cases = {
      {"select ID from LayerData", true, false, false},
      {"  SELECT\n1 from Single", true, false, false},
      {"with x as (select 1 a from Single) select a from x", true, false, false},
      {"/* first */ -- second\n select 1 from Single", true, false, false},
      {"/*$T-*/ select 1 DBType from Single /*$T=*/", true, false, false},
      {"/* never closed select", false, false, false},
      {"selected from t", false, false, false},
      {"select_x", false, false, false},
      {"(select 1 from Single)", false, false, false},
      {"insert into T (A) select A from U", false, false, false},
      {"execute procedure P", false, false, false},
      {"select ID from T where ID = 1 with lock", true, true, false},
      {"select ID from T for update of A", true, true, false},
      {"SELECT ID FROM T WITH\n/* x */ LOCK", true, true, false},
      {"select ID from T for update", true, true, false},
      // Words inside literals, quoted names and comments are no keywords.
      {"select 'with lock' from Single", true, false, false},
      {"select \"for\" update from T", true, false, false},
      {"select ID from T /* for update */", true, false, false},
      {"select ID from T -- with lock", true, false, false},
      {"select q'{x' with lock}' from Single", true, false, false},
      {"select 1 from Single where 'x''with' = 'lock'", true, false, false},
      {"select with_lock from T", true, false, false},
      // Monitoring tables, however written and qualified.
      {"select MON$OLDEST_ACTIVE from MON$DATABASE", true, false, true},
      {"select cast(mon$next_transaction as bigint) N from mon$database", true, false, true},
      {"select a.x from \"MON$ATTACHMENTS\" a", true, false, true},
      {"select 1 from Single where x = m.Mon$State", true, false, true},
      {"select 'MON$DATABASE' from Single", true, false, false},
      {"select 1 from Single /* MON$DATABASE */", true, false, false},
      {"select XMON$A, MON from T", true, false, false},
      {"select 1 from \"mon$database\"", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Usqltext::StartsWithSelect(c.text), c.select);
    EXPECT_EQ(Usqltext::LocksRows(c.text), c.locks);
    EXPECT_EQ(Usqltext::NamesMonitoringTable(c.text), c.monitoring);
  }
}

TEST(SqlText, TheTableAWriteGoesInto) {
  const std::pair<const char*, const char*> cases[] = {
      {"insert into LayerData(ID) values (1)", "LAYERDATA"},
      {"  INSERT\r\n INTO layerdata (ID) values (1)", "LAYERDATA"},
      {"update LayerData set STRFIELD00 = ?", "LAYERDATA"},
      {"update or insert into SaveGuards (Scope) values (1) matching (Scope)", "SAVEGUARDS"},
      {"delete from \"LayerData\" where ID = 1", "LAYERDATA"},
      {"delete from \"A\"\"B\" where ID = 1", "A\"B"},
      {"merge into Layers l using Single s on 1 = 1", "LAYERS"},
      {"update ordered set A = 1", "ORDERED"},
      {"/* a comment */ delete from LayerData", "LAYERDATA"},
      {"/* a comment */ delete -- here\n from LayerData", "LAYERDATA"},
      {"insert /* into */ into T$1 values (1)", "T$1"},
      {"execute block as begin delete from LayerData; end", ""},
      {"execute procedure P", ""},
      {"select ID from LayerData", ""},
      {"updated LayerData", ""},
      {"update", ""},
      {"insert into", ""},
      {"insert into (", ""},
      {"delete from \"never closed", ""},
      {"update or delete T", ""},
  };
  for (const auto& [text, table] : cases) EXPECT_EQ(Usqltext::WrittenTable(text), table) << text;
}

}  // namespace
