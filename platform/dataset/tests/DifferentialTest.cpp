// The data set against SQLite: random filters, sorts and merges over one random table (fixed
// seed) must select, order and total exactly what the same question asked of SQLite answers.
//
// The filter language reads a null as the typed empty value (0, "") everywhere but `is null`,
// and compares texts without regard to case (Latin and Cyrillic letters, upper-case keys); the
// SQL side says the same with COALESCE and a collation of its own, written here from that rule.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"

namespace {

// --- The table --------------------------------------------------------------------------------

struct Row {
  // Ids run from 1 in load order and are not null, so ordering by ID in SQL restores the load
  // order and serves as the last sort key.
  int Id;
  std::optional<int> I, J;
  std::optional<double> F;
  std::optional<std::string> S;
};

// Case variants such as alpha, Alpha and ALPHA are equal under folding and so produce ties and
// shared groups. The empty text sits beside real nulls, "10" sorts before "9" as text, O'Brien
// needs its quote doubled, and 50%, 5_0 and a*b hold wildcard characters as plain data.
const char* const kWords[] = {"",    "alpha", "Alpha", "ALPHA",   "beta", "Beta2", "gamma", "a1",
                              "b",   "B",     "x y",   "O'Brien", "10",   "9",     "50%",   "5_0",
                              "a*b", "зима",  "Зима",  "ЗИМА",    "лето", "ёж",    "Ёж",    "Ёлка"};
// Words patterns are made of: Latin only, since SQL's LIKE folds only Latin letters.
const char* const kPatternWords[] = {"alpha", "beta", "Beta2", "gamma", "a1", "x y",
                                     "50%",   "5_0",  "a*b",   "b",     "10"};

// Every draw moves the shared generator on, and a value is drawn only when the column is not null.
// An added or reordered draw therefore changes all later rows, filters and sort keys. Plain
// remainders are used, so the numbers do not depend on how a standard library implements its
// distributions.
std::vector<Row> MakeRows(std::mt19937& rng, int count) {
  auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
  auto pick = [&](int low, int high) { return low + static_cast<int>(rng() % (high - low + 1)); };
  std::vector<Row> rows;
  for (int id = 1; id <= count; ++id) {
    Row r{id, {}, {}, {}, {}};
    if (!chance(15)) r.I = pick(-5, 5);
    if (!chance(15)) r.J = pick(0, 3);
    if (!chance(15)) r.F = pick(-20, 20) * 0.25;  // quarters: sums stay exact
    if (!chance(15)) r.S = kWords[rng() % std::size(kWords)];
    rows.push_back(r);
  }
  return rows;
}

// Rows are appended in Id order, which makes the natural order of the set the order of ID. A
// column without a value is not assigned at all, and the comparisons with SQLite count on it then
// being null.
Ref<TStaticSet> MakeSet(const std::vector<Row>& rows) {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("ID", ftInteger);
  set->CreateField("I", ftInteger);
  set->CreateField("J", ftInteger);
  set->CreateField("F", ftFloat);
  set->CreateField("S", ftString, 20);
  set->Open();
  for (const Row& r : rows) {
    set->Append();
    set->FieldByName("ID")->SetAsInteger(r.Id);
    if (r.I) set->FieldByName("I")->SetAsInteger(*r.I);
    if (r.J) set->FieldByName("J")->SetAsInteger(*r.J);
    if (r.F) set->FieldByName("F")->SetAsFloat(*r.F);
    if (r.S) set->FieldByName("S")->SetAsString(*r.S);
    set->Post();
  }
  return set;
}

// --- SQLite -----------------------------------------------------------------------------------

// Upper-case key of a code point: Latin a-z, Cyrillic а-я and ё fold to their capitals.
char32_t UpperKey(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  // The letter ё lies outside the а-я block, so its capital is not 32 below it. The key 0x401 is
  // smaller than that of А (0x410), and Ёж therefore sorts before Зима.
  if (c == 0x451) return 0x401;
  return c;
}

// Reads one code point at byte i and moves i past it; i must be below n. The lead byte tells how
// many bytes follow. For ё, the bytes D1 91, one byte follows, D1 leaves 0x11, and 0x11 * 64 +
// 0x11 gives 0x451.
char32_t NextUtf8(const unsigned char* s, int n, int& i) {
  const unsigned char b = s[i++];
  if (b < 0x80) return b;
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
  char32_t c = b & (0x3F >> extra);
  while (extra-- > 0 && i < n) c = (c << 6) | (s[i++] & 0x3F);
  return c;
}

// SQLite passes lengths in bytes and the texts need not end in a zero byte, so both loops stop at
// na and nb. The result must be a consistent order, since the same function serves comparisons,
// ORDER BY and GROUP BY.
int FoldCollation(void*, int na, const void* a, int nb, const void* b) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  int i = 0, j = 0;
  while (i < na && j < nb) {
    const char32_t cx = UpperKey(NextUtf8(x, na, i)), cy = UpperKey(NextUtf8(y, nb, j));
    if (cx != cy) return cx < cy ? -1 : 1;
  }
  // Reached when one text has run out with all keys equal so far. The shorter one comes first: for
  // "b" and "beta" this is 0 - 1. If both have ended the result is 0, a tie.
  return (i < na) - (j < nb);
}

// Holds the same rows in a database in memory, which lives as long as the connection. The object
// owns that connection, and copying is deleted because two owners would close it twice.
class Sqlite {
 public:
  explicit Sqlite(const std::vector<Row>& rows) {
    EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    // A collation belongs to its connection and has to be registered before a statement that names
    // FOLD is prepared.
    sqlite3_create_collation(db_, "FOLD", SQLITE_UTF8, nullptr, FoldCollation);
    Exec("create table t (ID integer, I integer, J integer, F real, S text)");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db_, "insert into t values (?, ?, ?, ?, ?)", -1, &insert, nullptr);
    for (const Row& r : rows) {
      // Resetting a statement keeps its bindings. That is why the lines below bind null
      // explicitly: without it a null column would repeat the value of the row before.
      sqlite3_reset(insert);
      sqlite3_bind_int(insert, 1, r.Id);
      r.I ? sqlite3_bind_int(insert, 2, *r.I) : sqlite3_bind_null(insert, 2);
      r.J ? sqlite3_bind_int(insert, 3, *r.J) : sqlite3_bind_null(insert, 3);
      r.F ? sqlite3_bind_double(insert, 4, *r.F) : sqlite3_bind_null(insert, 4);
      r.S ? sqlite3_bind_text(insert, 5, r.S->c_str(), -1, SQLITE_TRANSIENT)
          : sqlite3_bind_null(insert, 5);
      EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    }
    // The statement has to be finalized before the connection is closed, as sqlite3_close refuses
    // while one is still open.
    sqlite3_finalize(insert);
  }
  ~Sqlite() { sqlite3_close(db_); }
  Sqlite(const Sqlite&) = delete;
  Sqlite& operator=(const Sqlite&) = delete;

  void Exec(const std::string& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "") << "\n"
        << sql;
    // SQLite allocates the message and the caller frees it; after a success the pointer is null
    // and the call does nothing.
    sqlite3_free(error);
  }

  //! Every row of a select, each column as text ("-" for null).
  std::vector<std::vector<std::string>> Query(const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      // ADD_FAILURE is used since the fatal macros return without a value and cannot stand in a
      // function that returns rows. The caller gets an empty result and the test goes on as
      // failed.
      ADD_FAILURE() << sqlite3_errmsg(db_) << "\n" << sql;
      return rows;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const auto* text = sqlite3_column_text(st, c);
        // The text pointer is valid only until the next step, so it is copied into a string here.
        // The mark "-" cannot be mistaken for data, as none of the words in the table equals it.
        row.push_back(text ? reinterpret_cast<const char*>(text) : "-");
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    return rows;
  }

  std::vector<int> Ids(const std::string& sql) {
    std::vector<int> ids;
    // The first column must be a number that is not null; std::stoi throws on the "-" that stands
    // for null.
    for (const auto& row : Query(sql)) ids.push_back(std::stoi(row[0]));
    return ids;
  }

 private:
  sqlite3* db_ = nullptr;
};

// --- Random filters, each written in both languages ---------------------------------------------

struct Expr {
  std::string Filter;  // the data set's filter language
  std::string Sql;     // SQLite, nulls read as the typed empty value
};

class FilterMaker {
 public:
  explicit FilterMaker(std::mt19937& rng) : rng_(rng) {}

  // Builds both texts from the same draws, so they ask the same question. Depth limits the
  // nesting: at 0 only a predicate is possible, and above it one draw in three stops early. Each
  // part is put in parentheses, so the precedence of and, or and not in the two languages has no
  // say in the result.
  Expr Condition(int depth) {
    if (depth == 0 || Pick(0, 2) == 0) return Predicate();
    switch (Pick(0, 2)) {
      case 0: {
        // Declarators in one statement are evaluated from left to right, which fixes the order of
        // the draws. As arguments of one call the two could be evaluated in either order, and the
        // same seed could give different filters.
        Expr a = Condition(depth - 1), b = Condition(depth - 1);
        return {"(" + a.Filter + ") and (" + b.Filter + ")", "(" + a.Sql + ") and (" + b.Sql + ")"};
      }
      case 1: {
        Expr a = Condition(depth - 1), b = Condition(depth - 1);
        return {"(" + a.Filter + ") or (" + b.Filter + ")", "(" + a.Sql + ") or (" + b.Sql + ")"};
      }
      default: {
        Expr a = Condition(depth - 1);
        return {"not (" + a.Filter + ")", "not (" + a.Sql + ")"};
      }
    }
  }

 private:
  int Pick(int low, int high) { return low + static_cast<int>(rng_() % (high - low + 1)); }
  const char* Relation() {
    static const char* const ops[] = {"=", "<>", "<", ">", "<=", ">="};
    return ops[Pick(0, 5)];
  }
  static std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
  }
  std::string NumberLiteral() {
    if (Pick(0, 2) == 0) {
      // Gives quarters from -6.00 to 6.00, which two decimals print exactly. The range goes a
      // little past the values of column I, so some comparisons hold for all its rows or for none.
      const double d = Pick(-24, 24) * 0.25;
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.2f", d);
      return buf;
    }
    return std::to_string(Pick(-6, 6));
  }
  std::string TextLiteral() {
    if (Pick(0, 4) == 0) return Quote(std::string(1, static_cast<char>('a' + Pick(0, 25))));
    return Quote(kWords[Pick(0, static_cast<int>(std::size(kWords)) - 1)]);
  }
  // A number operand: a column (null reads 0) or arithmetic over columns.
  Expr Number() {
    static const char* const columns[] = {"I", "J", "F"};
    auto column = [&]() -> Expr {
      const std::string c = columns[Pick(0, 2)];
      return {c, "coalesce(" + c + ", 0)"};
    };
    switch (Pick(0, 5)) {
      case 0: {
        static const char* const ops[] = {"+", "-", "*"};
        const std::string op = ops[Pick(0, 2)];
        Expr a = column(), b = Pick(0, 1) ? column() : Expr{NumberLiteral(), ""};
        // An empty Sql marks a literal, which reads the same in both languages and needs no
        // coalesce.
        if (b.Sql.empty()) b.Sql = b.Filter;
        return {"(" + a.Filter + " " + op + " " + b.Filter + ")",
                "(" + a.Sql + " " + op + " " + b.Sql + ")"};
      }
      case 1: {
        const std::string op = Pick(0, 1) ? "&" : "|";
        const std::string mask = std::to_string(Pick(1, 7));
        return {"(I " + op + " " + mask + ")", "(coalesce(I, 0) " + op + " " + mask + ")"};
      }
      case 2: {
        // div and mod truncate both operands first, as SQLite's integer cast does.
        const bool mod = Pick(0, 1);
        // The divisor starts at 1, so division by zero does not arise. The sign follows the left
        // operand: -1.75 mod 2 is cut to -1 mod 2 and gives -1.
        const std::string by = std::to_string(Pick(1, 7));
        Expr a = column();
        return {"(" + a.Filter + (mod ? " mod " : " div ") + by + ")",
                "(cast(" + a.Sql + " as integer) " + (mod ? "% " : "/ ") + by + ")"};
      }
      default:
        return column();
    }
  }
  Expr Predicate() {
    // The coalesce expression carries no collation of its own, so FOLD is named here. Placed on
    // the left operand, it governs the relations, in and between alike.
    const std::string text = "coalesce(S, '') collate FOLD";
    switch (Pick(0, 9)) {
      case 0:
      case 1: {
        Expr a = Number();
        const std::string op = Relation(), lit = NumberLiteral();
        return {a.Filter + " " + op + " " + lit, a.Sql + " " + op + " " + lit};
      }
      case 2: {
        Expr a = Number(), b = Number();
        const std::string op = Relation();
        return {a.Filter + " " + op + " " + b.Filter, a.Sql + " " + op + " " + b.Sql};
      }
      case 3: {
        const std::string op = Relation(), lit = TextLiteral();
        return {"S " + op + " " + lit, text + " " + op + " " + lit};
      }
      case 4: {
        const std::string pattern = Pattern();
        std::string sqlPattern;  // "*" and "?" become "%" and "_" unless escaped
        for (size_t i = 0; i < pattern.size(); ++i) {
          const char c = pattern[i];
          if (c == '\\' && i + 1 < pattern.size()) {
            // Copies the backslash with the character after it, so an escaped star stays a star:
            // a\*b? becomes a\*b_. The i++ passes the backslash and the loop's own step passes the
            // second character.
            sqlPattern += pattern.substr(i++, 2);
            continue;
          }
          sqlPattern += c == '*' ? '%' : c == '?' ? '_' : c;
        }
        // The escape clause is written only when the pattern holds a backslash, so like is tried
        // both with the clause and without it.
        const bool escape = pattern.find('\\') != std::string::npos;
        const std::string negate = Pick(0, 3) == 0 ? "not " : "";
        return {"S " + negate + "like " + Quote(pattern) + (escape ? " escape '\\'" : ""),
                "coalesce(S, '') " + negate + "like " + Quote(sqlPattern) +
                    (escape ? " escape '\\'" : "")};
      }
      case 5: {
        const std::string negate = Pick(0, 3) == 0 ? "not " : "";
        if (Pick(0, 1)) {
          std::string list = NumberLiteral();
          for (int n = Pick(0, 3); n > 0; --n) list += ", " + NumberLiteral();
          Expr a = Number();
          return {a.Filter + " " + negate + "in (" + list + ")",
                  a.Sql + " " + negate + "in (" + list + ")"};
        }
        std::string list = TextLiteral();
        for (int n = Pick(0, 3); n > 0; --n) list += ", " + TextLiteral();
        return {"S " + negate + "in (" + list + ")", text + " " + negate + "in (" + list + ")"};
      }
      case 6: {
        const std::string negate = Pick(0, 3) == 0 ? "not " : "";
        if (Pick(0, 1)) {
          Expr a = Number();
          // The bounds are not put in order. Between 3 and -2 selects nothing and its negation
          // selects every row, and both sides have to agree on that as well.
          const std::string lo = NumberLiteral(), hi = NumberLiteral();
          return {a.Filter + " " + negate + "between " + lo + " and " + hi,
                  a.Sql + " " + negate + "between " + lo + " and " + hi};
        }
        const std::string lo = TextLiteral(), hi = TextLiteral();
        return {"S " + negate + "between " + lo + " and " + hi,
                text + " " + negate + "between " + lo + " and " + hi};
      }
      default: {
        static const char* const columns[] = {"I", "J", "F", "S"};
        const std::string c = columns[Pick(0, 3)];
        const std::string test = Pick(0, 1) ? " is null" : " is not null";
        // The bare column is tested without coalesce, since this is the one predicate that must
        // tell a null from 0 or an empty text.
        return {c + test, c + test};
      }
    }
  }
  // A like pattern over a Latin word: some characters become wildcards, and a "%" or "_" of the
  // word itself is escaped when it stays.
  std::string Pattern() {
    const std::string word = kPatternWords[Pick(0, static_cast<int>(std::size(kPatternWords)) - 1)];
    std::string pattern;
    // Each character has one chance in ten to become a wildcard for any run and one in ten to
    // become one for a single character. If 50% is kept whole it turns into 50\%, so its sign
    // matches only itself. Letters that stay are sometimes raised to capitals to test matching
    // without regard to case.
    for (char c : word) {
      const int roll = Pick(0, 9);
      if (roll == 0)
        pattern += Pick(0, 1) ? "*" : "%";
      else if (roll == 1)
        pattern += Pick(0, 1) ? "?" : "_";
      else if (c == '%' || c == '_' || c == '*')
        pattern += std::string("\\") + c;
      else
        pattern +=
            Pick(0, 3) == 0 ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    }
    if (Pick(0, 2) == 0) pattern += "*";
    if (Pick(0, 4) == 0) pattern = "%" + pattern;
    return pattern;
  }

  std::mt19937& rng_;
};

// Walks the set with its cursor, so the result shows the filter and the sort order together. The
// cursor is left at the end.
std::vector<int> VisibleIds(TStaticSet& set) {
  std::vector<int> ids;
  for (set.First(); !set.Eof(); set.Next()) ids.push_back(set.FieldByName("ID")->AsInteger());
  return ids;
}

class DataSetAgainstSqlite : public ::testing::Test {
 protected:
  DataSetAgainstSqlite() : rng_(20250125), rows_(MakeRows(rng_, 250)), sqlite_(rows_) {}

  // Members are built in the order of declaration: the generator makes the rows and the rows fill
  // the database, so these three must keep their places. GoogleTest builds a new fixture for each
  // test, and each one starts from the same seed and the same 250 rows.
  std::mt19937 rng_;
  std::vector<Row> rows_;
  Sqlite sqlite_;
};

TEST_F(DataSetAgainstSqlite, FiltersSelectTheSameRows) {
  auto set = MakeSet(rows_);
  // The maker keeps a reference to the generator, not a copy, so filters continue the stream that
  // produced the rows.
  FilterMaker maker(rng_);
  int nonTrivial = 0;
  for (int n = 0; n < 1000; ++n) {
    const Expr e = maker.Condition(3);
    const std::vector<int> expected =
        sqlite_.Ids("select ID from t where " + e.Sql + " order by ID");
    std::vector<int> got;
    // A filter that the set rejects is recorded as a failure and the loop goes on, while a wrong
    // selection stops the test at once. One set serves all rounds, so a filter must leave nothing
    // behind for the next.
    try {
      set->SetFilter(e.Filter);
      set->SetFiltered(true);
      got = VisibleIds(*set);
    } catch (const EBaseException& x) {
      ADD_FAILURE() << e.Filter << ": " << x.what();
      continue;
    }
    ASSERT_EQ(got, expected) << e.Filter << "\n" << e.Sql;
    // Counts filters that keep some rows but not all. Without the check below the loop, a maker
    // that gave only empty or full selections would pass while proving little.
    if (!expected.empty() && expected.size() < rows_.size()) ++nonTrivial;
  }
  EXPECT_GT(nonTrivial, 500) << "the filters must tell rows apart";
}

// One sort key: a column, its direction.
struct SortKey {
  std::string Column;
  bool Descending;
};

std::string IndexText(const std::vector<SortKey>& keys) {
  std::string text;
  for (const SortKey& k : keys)
    text += (text.empty() ? "" : ";") + std::string(k.Descending ? "-" : "") + k.Column;
  return text;
}

// SQLite by itself puts nulls first in ascending order and last in descending. A separate "is
// null" term, which is 0 or 1, goes before each column to undo that link: ascending puts nulls
// last, descending puts them first.
std::string OrderBy(const std::vector<SortKey>& keys, int nullOrder) {
  std::string sql;
  for (const SortKey& k : keys) {
    // Nulls last (or first) whatever the direction; texts by the folding collation.
    sql += k.Column + " is null " + (nullOrder == 0 ? "asc" : "desc") + ", ";
    sql += k.Column + (k.Column == "S" ? " collate FOLD" : "") + (k.Descending ? " desc" : " asc") +
           ", ";
  }
  return sql + "ID";  // equal keys keep the load order
}

// One to three random keys over the columns.
std::vector<SortKey> RandomKeys(std::mt19937& rng) {
  static const char* const columns[] = {"I", "J", "F", "S"};
  std::vector<SortKey> keys;
  // The same column may be drawn twice, as in "I;-I", where the second key can no longer decide
  // anything. Values in braces are evaluated from left to right, so the column is drawn before its
  // direction.
  for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n)
    keys.push_back({columns[rng() % 4], rng() % 2 == 0});
  return keys;
}

TEST_F(DataSetAgainstSqlite, SortsOrderTheSameWayWithTiesInLoadOrder) {
  auto set = MakeSet(rows_);
  FilterMaker maker(rng_);
  auto randomKeys = [&] { return RandomKeys(rng_); };
  for (int n = 0; n < 200; ++n) {
    // An index before the one compared: its order must leave no trace in the ties.
    set->SetIndexFieldNames(IndexText(randomKeys()));
    const std::vector<SortKey> keys = randomKeys();
    const int nullOrder = static_cast<int>(rng_() % 2);
    // Every third round sorts a filtered set. The others pass "1 = 1" to SQLite, so the where
    // clause can stay in the query.
    const Expr filter = n % 3 == 0 ? maker.Condition(2) : Expr{"", "1 = 1"};
    set->SetFilter(filter.Filter);
    set->SetFiltered(!filter.Filter.empty());
    set->SetNullOrder(nullOrder);
    set->SetIndexFieldNames(IndexText(keys));
    const std::vector<int> expected = sqlite_.Ids("select ID from t where " + filter.Sql +
                                                  " order by " + OrderBy(keys, nullOrder));
    ASSERT_EQ(VisibleIds(*set), expected)
        << IndexText(keys) << " null order " << nullOrder << " filter " << filter.Filter;
  }
  // No index at all: the natural order.
  set->SetFiltered(false);
  // Two sorts ran in each of the 200 rounds, and clearing the index must still bring back the load
  // order.
  set->SetIndexFieldNames("");
  EXPECT_EQ(VisibleIds(*set), sqlite_.Ids("select ID from t order by ID"));
}

TEST_F(DataSetAgainstSqlite, RowsAppendedToASortedSetTakeThePlacesASortGivesThem) {
  // A few rows appended to many find their places one by one, more are merged in: either way
  // the set stands in the order SQLite gives all the rows.
  for (int n = 0; n < 120; ++n) {
    // Odd rounds append 1 to 7 rows, even ones 8 to 67. At least 183 of the 250 rows are therefore
    // loaded before the index is set.
    const size_t appended = n % 2 ? 1 + rng_() % 7 : 8 + rng_() % 60;
    auto set = MakeSet(std::vector<Row>(rows_.begin(), rows_.end() - long(appended)));
    const std::vector<SortKey> keys = RandomKeys(rng_);
    const int nullOrder = static_cast<int>(rng_() % 2);
    set->SetNullOrder(nullOrder);
    set->SetIndexFieldNames(IndexText(keys));
    const TRelation& relation = set->Relation();
    for (auto row = rows_.end() - long(appended); row != rows_.end(); ++row) {
      // The values are written straight into the record buffer through the sectors of the
      // relation, without Append and Post. Columns without a value are left as the new buffer has
      // them and must read as null.
      TRecordBuffer r = set->AppendRecordRaw();
      relation.FindSector("ID")->SetBufInteger(r, row->Id);
      if (row->I) relation.FindSector("I")->SetBufInteger(r, *row->I);
      if (row->J) relation.FindSector("J")->SetBufInteger(r, *row->J);
      if (row->F) relation.FindSector("F")->SetBufFloat(r, *row->F);
      if (row->S) relation.FindSector("S")->SetBufString(r, *row->S);
    }
    // The raw append is ended after the last row and the order is checked before the set is read.
    // Appended rows have the highest ids, so among equal keys they must come after the rows loaded
    // earlier.
    set->EndAppendRaw();
    set->CheckDataOrder();
    ASSERT_EQ(VisibleIds(*set),
              sqlite_.Ids("select ID from t order by " + OrderBy(keys, nullOrder)))
        << IndexText(keys) << " null order " << nullOrder << ", " << appended << " appended";
  }
}

TEST_F(DataSetAgainstSqlite, MergesTotalLikeGroupBy) {
  auto source = MakeSet(rows_);
  FilterMaker maker(rng_);
  struct Keys {
    const char* Spec;   // the keys item
    const char* Group;  // GROUP BY of the same keys
    const char* Key;    // the key columns as selected
  };
  const Keys keySets[] = {
      {"keys=J", "J", "J"},
      {"keys=S", "S collate FOLD", "S"},
      {"keys=J,S", "J, S collate FOLD", "J, S"},
      {"keys=I", "I", "I"},
  };
  for (int n = 0; n < 80; ++n) {
    const Keys& k = keySets[n % std::size(keySets)];
    const Expr filter = n % 2 ? maker.Condition(2) : Expr{"", "1 = 1"};
    source->SetFilter(filter.Filter);
    source->SetFiltered(!filter.Filter.empty());

    auto dest = MakeRef<TStaticSet>();
    dest->CreateField("I", ftInteger);
    dest->CreateField("J", ftInteger);
    dest->CreateField("S", ftString, 20);
    dest->CreateField("N", ftFloat);
    dest->CreateField("C", ftInteger);
    dest->CreateField("R", ftInteger);
    dest->CreateField("Mx", ftFloat);
    dest->CreateField("Mn", ftInteger);
    dest->CreateField("A", ftFloat);
    dest->Open();
    dest->GroupData(*source, std::string(k.Spec) +
                                 ";default=false;N=sum(F);C=count(S);R=COUNT(*);Mx=max(F);"
                                 "Mn=min(I);A=avg(I)");

    // Both sides as "key → totals" lines; text keys compared by their upper-case keys.
    auto keyText = [](const std::string& column, const std::string& value) {
      // Rows that differ only in case share a group, and the two sides may show different
      // spellings of it. Turning the text into the numbers of its upper-case keys removes that
      // difference: a1 and A1 both give "65.49.". An empty text gives an empty key, which stays
      // apart from the "-" of a null.
      if (column != "S" || value == "-") return value;
      std::string out;
      int i = 0;
      const auto* s = reinterpret_cast<const unsigned char*>(value.data());
      while (i < static_cast<int>(value.size())) {
        char32_t c = UpperKey(NextUtf8(s, static_cast<int>(value.size()), i));
        out += std::to_string(static_cast<unsigned>(c)) + ".";
      }
      return out;
    };
    auto number = [](const std::string& text) {
      if (text == "-") return text;
      // Brings both sides to one notation: a decimal comma becomes a point, and 3 and 3.0 both end
      // as 3.000000.
      std::string t = text;
      for (char& c : t)
        if (c == ',') c = '.';
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.6f", std::stod(t));
      return std::string(buf);
    };
    std::vector<std::string> keyColumns;
    // Cuts "J, S" into J and S, the names used to read the key fields of the destination.
    for (std::string rest = k.Key; !rest.empty();) {
      const size_t comma = rest.find(", ");
      keyColumns.push_back(rest.substr(0, comma));
      rest = comma == std::string::npos ? "" : rest.substr(comma + 2);
    }
    // The maps sort by key, so the order in which the groups arrive does not matter. A multimap
    // keeps a group that appears twice, where a plain map would hide the second one.
    std::multimap<std::string, std::string> ours, theirs;
    for (dest->First(); !dest->Eof(); dest->Next()) {
      std::string key, totals;
      for (const std::string& c : keyColumns) {
        TField* f = dest->FieldByName(c);
        key += keyText(c, f->IsNull() ? "-" : f->AsString()) + "|";
      }
      // These names must stand in the order of the totals in the select below, because the two
      // lines are compared as text.
      for (const char* c : {"N", "C", "R", "Mx", "Mn", "A"}) {
        TField* f = dest->FieldByName(c);
        totals += number(f->IsNull() ? "-" : f->AsString()) + "|";
      }
      ours.emplace(key, totals);
    }
    // total() gives 0 for a group whose values are all null, where SQLite's sum() gives null. The
    // merge's sum must therefore be 0 as well, while max, min and avg of such a group stay null.
    const auto rows =
        sqlite_.Query("select " + std::string(k.Key) +
                      ", total(F), count(S), count(*), max(F), min(I), avg(I) from t where " +
                      filter.Sql + " group by " + k.Group);
    for (const auto& row : rows) {
      std::string key, totals;
      for (size_t i = 0; i < keyColumns.size(); ++i) key += keyText(keyColumns[i], row[i]) + "|";
      for (size_t i = keyColumns.size(); i < row.size(); ++i) totals += number(row[i]) + "|";
      theirs.emplace(key, totals);
    }
    ASSERT_EQ(ours, theirs) << k.Spec << " filter " << filter.Filter;
  }
}

TEST_F(DataSetAgainstSqlite, SumsOnlyMergesTotalLikeGroupByAndLikeTheGeneralPath) {
  // Plain sums of number columns by one integer or text key run the merge's direct loop; the
  // same sums written as expressions run the general one. Both must total like GROUP BY.
  auto source = MakeSet(rows_);
  FilterMaker maker(rng_);
  struct Keys {
    const char* Spec;
    const char* Group;
    const char* Key;
  };
  const Keys keySets[] = {
      {"keys=J", "J", "J"}, {"keys=S", "S collate FOLD", "S"}, {"keys=I", "I", "I"}};
  auto totals = [](TStaticSet& dest, const std::string& key) {
    std::map<std::string, std::string> out;
    for (dest.First(); !dest.Eof(); dest.Next()) {
      TField* k = dest.FieldByName(key);
      std::string line;
      for (const char* c : {"N", "M"}) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.6f|", dest.FieldByName(c)->AsFloat());
        line += buf;
      }
      std::string keyText = k->IsNull() ? "-" : k->AsString();
      // Both sides pass their text keys through the same folding, so it does not matter which
      // spelling of a key a group shows.
      if (key == "S" && !k->IsNull()) keyText = Text::FoldCase(keyText);
      out[keyText] = line;
    }
    return out;
  };
  for (int n = 0; n < 30; ++n) {
    // Three key sets against two filter states: 30 rounds run each pairing five times.
    const Keys& k = keySets[n % std::size(keySets)];
    const Expr filter = n % 2 ? maker.Condition(2) : Expr{"", "1 = 1"};
    source->SetFilter(filter.Filter);
    source->SetFiltered(!filter.Filter.empty());
    std::map<std::string, std::string> results[2];
    // Multiplying by 1 and adding 0 leave the sums unchanged, so only the way they are computed
    // differs.
    const char* const items[2] = {";default=false;N=sum(F);M=sum(I)",
                                  ";default=false;N=sum(F*1);M=sum(I+0)"};
    for (int way = 0; way < 2; ++way) {
      auto dest = MakeRef<TStaticSet>();
      dest->CreateField("I", ftInteger);
      dest->CreateField("J", ftInteger);
      dest->CreateField("S", ftString, 20);
      dest->CreateField("N", ftFloat);
      dest->CreateField("M", ftFloat);
      dest->Open();
      dest->GroupData(*source, std::string(k.Spec) + items[way]);
      results[way] = totals(*dest, k.Key);
    }
    // A mismatch here does not end the round, so the comparison with SQLite below still runs and
    // checks the direct loop by itself.
    EXPECT_EQ(results[0], results[1]) << k.Spec << " filter " << filter.Filter;
    std::map<std::string, std::string> theirs;
    for (const auto& row :
         sqlite_.Query("select " + std::string(k.Key) + ", total(F), total(I) from t where " +
                       filter.Sql + " group by " + k.Group)) {
      std::string line;
      // Column 0 is the single key and the totals start at 1. They can go to std::stod without a
      // test for "-", since total() does not return null.
      for (size_t i = 1; i < row.size(); ++i) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.6f|", std::stod(row[i]));
        line += buf;
      }
      std::string keyText = row[0];
      if (std::string(k.Key) == "S" && keyText != "-") keyText = Text::FoldCase(keyText);
      theirs[keyText] = line;
    }
    ASSERT_EQ(results[0], theirs) << k.Spec << " filter " << filter.Filter;
  }
}

}  // namespace
