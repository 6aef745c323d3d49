// The conversion template of the value check: parsed, applied in memory, and as the SQL that
// rebuilds a column, compared on the test database (embedded) with the values made in memory
// for seeded random values and templates; the cleaning of a value.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "controllers/ControllerFactory.h"
#include "designer/checks/AppliedTypeCheck.h"
#include "designer/checks/DeveloperInterfaceRegistration.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/DataSetAdapter.h"
#include "platform/sql/Database.h"
#include "platform/sql/FbClient.h"
#include "platform/sql/testing/DatabaseTest.h"

namespace {

using namespace Uappliedtypecheck;

// Catches EBaseException only, so an exception of another type fails the calling test; a template
// that parses shows as a mismatch.
std::string MessageOf(const std::string& text) {
  try {
    ParseMaskTemplate(text);
  } catch (const EBaseException& e) {
    return e.Message();
  }
  return "<no error>";
}

// Positions count from the right and start at 1: in "12345" position 1 is "5" and position 3 is
// "3", so "3,2,1" gives "345". A position beyond the value's length yields "0", which is why
// "9,8,7" over "12" gives "000".
TEST(MaskTemplateTest, RebuildsValuesByTheirCharactersFromTheRight) {
  struct Case {
    const char* text;
    const char* value;
    const char* expected;
  };
  // The pad cases read the filled value. "LPAD2,LPAD4,4,3" over "12" takes the width 4, fills to
  // "0012" and reads positions 2, 4, 4 and 3, which gives "1000". "RPAD4 *" over "ab" fills to
  // "ab**", and positions 4, 4, 3, 2 and 1 read "aab**".
  const std::vector<Case> cases = {
      {"3,2,1", "12345", "345"},
      {"9,8,7", "12", "000"},
      {"\"LPAD5 '0'\",4,'.',3,2,1", "123", "00.123"},
      {"\"LPAD5 \"\"0\"\"\",4,'.',3,2,1", "123", "00.123"},
      {"0,1", "7", "07"},                      // the element 0 is the literal "0"
      {"1 . 2", "ab", "b.a"},                  // blanks separate elements too
      {"'5,1", "xy", "5y"},                    // a quoted digit is a literal
      {"\"RPAD4 *\",4,3,2,1", "ab", "aab**"},  // the pad element is a position too
      {"LPAD3,3,2,1", "12345", "3345"},        // a longer value is not filled, nor cut
      {"LPAD3,3,2,1", "", "0000"},
      {"\"LPAD4 я\",4,3,2,1", "ёж", "яяяёж"},
      {"2,'',1", "аб", "а'б"},            // a quote as the literal
      {"LPAD2,LPAD4,4,3", "12", "1000"},  // the pad width is the largest pad position
      {"12,-,1", "абвгдежзийкл", "а-л"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ApplyMaskTemplate(ParseMaskTemplate(c.text), c.value), c.expected);
  }
  // The pad element stays in the list as position 5, so the template has six elements: the pad, 4,
  // the dot, 3, 2 and 1. PadChar comes without its quotes.
  const TMaskTemplate padded = ParseMaskTemplate("\"LPAD5 '0'\",4,'.',3,2,1");
  EXPECT_EQ(padded.PadKind, 1);
  EXPECT_EQ(padded.PadWidth, 5);
  EXPECT_EQ(padded.PadChar, "0");
  ASSERT_EQ(padded.Elements.size(), 6u);
  EXPECT_EQ(padded.Elements[0].Position, 5);
}

// An empty element, or a lone quote with nothing behind it, is a missing symbol and is reported by
// its place from 1: ",3" names 1 and "3,2," names 3. A bad position is quoted whole, as "5x", but
// after LPAD only its digits are.
TEST(MaskTemplateTest, RaisesItsMessagesForFaultyTemplates) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {",3", "Не задан 1 символ в строке форматирования маски"},
      {"3,'", "Не задан 2 символ в строке форматирования маски"},
      {"3,2,", "Не задан 3 символ в строке форматирования маски"},
      // The pad element's number is counted from 0, unlike the message above.
      {"3,LPADx", "Не определён номер разряда для дополнения значения. Элемент маски формата #1"},
      {"\"RPAD  '0'\"",
       "Не определён номер разряда для дополнения значения. Элемент маски формата #0"},
      {"\"LPAD5 '\"", "В маске формата задан нулевой символ для дополнения значения"},
      {"5x", "Неверный номер разряда в строке форматирования маски: 5x"},
      {"LPAD99999", "Неверный номер разряда в строке форматирования маски: 99999"},
      {"99999999999999999999999",
       "Неверный номер разряда в строке форматирования маски: "
       "99999999999999999999999"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(MessageOf(text), message);
  }
  EXPECT_TRUE(ParseMaskTemplate("").Elements.empty());
}

// What is kept stays in its order: "Аб-в.12 Ёё" loses the hyphen, the dot and the blank and
// becomes "Абв12Ёё". Ё and ё need cases of their own because they lie outside the А to я run of
// code points.
TEST(MaskTemplateTest, CleansValuesToDigitsAndCyrillicLetters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"01.02", "0102"},  {"Аб-в.12 Ёё", "Абв12Ёё"}, {"АЯаяЁё", "АЯаяЁё"},
      {"abc,Ѣ—ї 7", "7"},  // Latin and the letters outside code page 1251 go
      {"", ""},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(CleanValue(value), expected) << value;
}

TEST(MaskTemplateTest, WritesTheDatabaseDialects) {
  // In dialect 1 a position p starts at length-(p-1), so position 2 is written as length-1 and
  // position 1 as length-0. COALESCE supplies the "0" for a character that comes back as NULL.
  const TMaskTemplate plain = ParseMaskTemplate("2,'.',1");
  EXPECT_EQ(MaskTemplateSQL(plain, "STRFIELD01", 1),
            "STRFIELD01 = COALESCE(SUBSTR(STRFIELD01,length(STRFIELD01)-1,1),'0') || '.' || "
            "COALESCE(SUBSTR(STRFIELD01,length(STRFIELD01)-0,1),'0')");
  // The padding wraps the column in the length as well as in the substring; with the bare column's
  // length the positions would be off for short values. The quote literal is doubled to be valid
  // inside an SQL string.
  EXPECT_EQ(MaskTemplateSQL(ParseMaskTemplate("RPAD3,\"''\",1"), "C", 1),
            "C = COALESCE(SUBSTR(RPAD(C,3,'0'),length(RPAD(C,3,'0'))-2,1),'0') || '''' || "
            "COALESCE(SUBSTR(RPAD(C,3,'0'),length(RPAD(C,3,'0'))-0,1),'0')");
  // Dialect 0 tests char_length for each position instead: SUBSTRING past the end yields an empty
  // string in standard SQL, which COALESCE would not replace with "0".
  EXPECT_EQ(MaskTemplateSQL(plain, "C", 0),
            "C = (CASE WHEN char_length(C)>=2 THEN SUBSTRING(C FROM char_length(C)-1 FOR 1) "
            "ELSE '0' END) || '.' || (CASE WHEN char_length(C)>=1 THEN SUBSTRING(C FROM "
            "char_length(C)-0 FOR 1) ELSE '0' END)");
  // The column name goes into the statement as text, so it has to be a plain name: "C=1,D" would
  // turn one assignment into two.
  EXPECT_THROW(MaskTemplateSQL(plain, "C=1,D", 0), EBaseException);
}

//! A random template: up to 12 elements, positions up to 14, literals among digits, letters, a
//! blank, quotes and the comma, and at times a first pad element with its own pad character.
std::string RandomTemplate(std::mt19937& random) {
  const std::vector<std::string> literals = {"0",  "7", ".", "-", " ", "'",
                                             "\"", ",", "я", "Ё", "x"};
  // Gives 0 to n-1, so n must be above zero. The remainder of the raw engine output, unlike a
  // standard distribution, does not depend on the standard library in use.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::vector<std::string> elements;
  if (pick(3) == 0) {
    std::string pad = pick(2) ? "LPAD" : "RPAD";
    pad += std::to_string(1 + pick(14));
    if (pick(2))
      pad += " '" + literals[static_cast<size_t>(pick(static_cast<int>(literals.size())))];
    elements.push_back(pad);
  }
  const int count = 1 + pick(12);
  for (int i = 0; i < count; ++i) {
    // The leading quote marks a literal; without it "7" would be read as position 7. Positions go
    // up to 14 while values have 0 to 15 characters, so both missing and surplus characters can
    // occur.
    if (pick(3) == 0)
      elements.push_back("'" +
                         literals[static_cast<size_t>(pick(static_cast<int>(literals.size())))]);
    else
      elements.push_back(std::to_string(1 + pick(14)));
  }
  // Elements may hold a comma, a blank or a quote, which the parser would take as separators or
  // quoting, so the text has to come from the comma-text writer and not from plain joining.
  return Text::CommaTextJoin(elements);
}

// The length is 0 to 15 characters, not bytes: the Cyrillic entries take two bytes each in UTF-8,
// which exposes byte counting on either side of the comparison.
std::string RandomValue(std::mt19937& random) {
  const std::vector<std::string> chars = {"0", "1", "5", "9", "а", "Я",
                                          "ё", "b", ".", " ", "'", "\""};
  std::string value;
  const unsigned length = random() % 16;
  for (unsigned i = 0; i < length; ++i) value += chars[random() % chars.size()];
  return value;
}

class MaskTemplateSqlTest : public TDatabaseTest {};

// 100 templates over 50 values each: the column rebuilt by the SQL of each template equals the
// values rebuilt in memory, value by value.
TEST_F(MaskTemplateSqlTest, RebuildsAColumnAsTheTemplateDoesInMemory) {
  {
    TFbAttachment db = TFbAttachment::Attach(SharedTestDatabase().Path());
    Udatabase::RunScript(db, "CREATE TABLE MaskProbe (ID INTEGER, GRP INTEGER, V VARCHAR(60))");
    db.Detach();
  }
  // The fixed seed gives the same templates and values on each run, so a failing row can be
  // reproduced by its number.
  std::mt19937 random(20261218);
  std::vector<TMaskTemplate> templates;
  std::map<int, std::string> expected;
  int id = 0;
  TUpdateBlock inserts(*QueryManager);
  for (int group = 0; group < 100; ++group) {
    const std::string text = RandomTemplate(random);
    templates.push_back(ParseMaskTemplate(text));
    for (int i = 0; i < 50; ++i, ++id) {
      const std::string value = RandomValue(random);
      TSqlParams params;
      params.SetParam("pID", Variant(id));
      params.SetParam("pGrp", Variant(group));
      params.SetParam("pV", Variant(value));
      QueryManager->ExecQuery("INSERT INTO MaskProbe (ID, GRP, V) VALUES (@pID, @pGrp, @pV)",
                              params);
      expected[id] = ApplyMaskTemplate(templates.back(), value);
    }
  }
  ASSERT_TRUE(inserts.Commit());
  const int dbType = QueryManager->GetDBType();
  ASSERT_NE(dbType, 1);
  for (int group = 0; group < 100; ++group) {
    TSqlParams params;
    params.SetParam("pGrp", Variant(group));
    // One statement per group, because the update reads the column it writes: a second pass would
    // rebuild values already rebuilt. The group condition keeps each template to its own 50 rows.
    QueryManager->ExecQuery(
        "UPDATE MaskProbe SET " +
            MaskTemplateSQL(templates[static_cast<size_t>(group)], "V", dbType) +
            " WHERE GRP=@pGrp",
        params);
  }
  Ref<TStaticSet> rows = QueryManager->OpenQuery("[PumpData]{SELECT ID, GRP, V FROM MaskProbe}");
  int compared = 0;
  for (rows->First(); !rows->Eof(); rows->Next(), ++compared) {
    const int row = rows->Fields(0)->AsInteger();
    // Joining with || gives NULL as soon as one part is NULL, so a NULL here would mean that some
    // position lacks its "0" fallback.
    ASSERT_FALSE(rows->Fields(2)->IsNull()) << row;
    EXPECT_EQ(rows->Fields(2)->AsString(), expected[row])
        << "row " << row << ", group " << rows->Fields(1)->AsInteger();
  }
  // Without this count an empty result would pass, as the loop would compare nothing.
  EXPECT_EQ(compared, 5000);
}

TEST(ValueRulesTest, FindsAndCorrectsFaultyValuesInMemory) {
  struct Case {
    const char* name;
    TValueRules rules;
    const char* value;
    int faults;
    const char* corrected;
  };
  // The members are given in the order minimum, maximum, kind, fill mask, template, and 0 leaves a
  // limit off. The sign of the maximum picks the end that is kept: -3 keeps the first three
  // characters, 3 the last three.
  TValueRules shortCode{5, 0, 0, FillMaskOf(5), {}};
  TValueRules appended{5, 0, 1, {}, {}};
  TValueRules appended6{6, 0, 1, {}, {}};
  TValueRules firstThree{0, -3, 3, {}, {}};
  TValueRules lastThree{0, 3, 3, {}, {}};
  TValueRules templated{4, 6, 2, {}, ParseMaskTemplate("\"LPAD5 '0'\",4,'.',3,2,1")};
  TValueRules lastDigits{0, 0, 2, {}, ParseMaskTemplate("3,2,1")};
  // Length is judged before cleaning. "01.02" has five characters, so with a minimum of 5 it has
  // only the dot fault and ends as "0102", four characters long; with 6 it is also short, is
  // cleaned first and then filled to "010200". A value outside the limits is not put through the
  // template: "123" stays and "1234567" is only cut.
  const std::vector<Case> cases = {
      {"mask fill", shortCode, "12", vfTooShort, "12000"},
      {"mask fill, Cyrillic", shortCode, "аб", vfTooShort, "аб000"},
      {"long enough", shortCode, "12345", 0, "12345"},
      {"zeros appended", appended, "12", vfTooShort, "12000"},
      {"dot only", appended, "01.02", vfDot, "0102"},
      {"dot cleaned first", appended6, "01.02", vfTooShort | vfDot, "010200"},
      {"first three", firstThree, "ABCDE", vfTooLong, "ABC"},
      {"last three", lastThree, "ABCDE", vfTooLong, "CDE"},
      {"not long", lastThree, "ABC", 0, "ABC"},
      {"template", templated, "1234", vfTemplate, "01.234"},
      {"template gives the value", lastDigits, "345", 0, "345"},
      {"template changes the value", lastDigits, "12345", vfTemplate, "345"},
      {"template after cleaning", templated, "00.123", vfTemplate | vfDot, "00.123"},
      {"template: too short", templated, "123", vfTooShort, "123"},
      {"template: too long", templated, "1234567", vfTooLong, "234567"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ValueFaults(c.rules, c.value), c.faults);
    EXPECT_EQ(CorrectValue(c.rules, c.value, ValueFaults(c.rules, c.value)), c.corrected);
  }
}

// A maximum of -3 takes three characters from the first one on, while 3 starts at length-2.
// Without a layer version its condition is left out of the WHERE; with 12 the condition appears,
// and a second bound value follows the layer's.
TEST(ValueRulesTest, WritesTheCutForTheOracleLikeDatabase) {
  const auto first =
      ValueCorrectionStatements({0, -3, 3, {}, {}}, "LayerData", "STRFIELD01", 7, std::nullopt, 1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].Sql,
            "UPDATE LayerData SET STRFIELD01=SUBSTR(STRFIELD01,1,3) WHERE (STRFIELD01 IS NOT NULL) "
            "AND (LayerRef=@pLayer) AND (length(STRFIELD01)>3)");
  const auto last =
      ValueCorrectionStatements({0, 3, 3, {}, {}}, "LayerData", "STRFIELD01", 7, 12, 1);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].Sql,
            "UPDATE LayerData SET STRFIELD01=SUBSTR(STRFIELD01,length(STRFIELD01)-2,3) WHERE "
            "(STRFIELD01 IS NOT NULL) AND (LayerRef=@pLayer) AND (LayerVersion=@pVersion) AND "
            "(length(STRFIELD01)>3)");
  ASSERT_EQ(last[0].Values.size(), 2u);
  EXPECT_EQ(last[0].Values[1].second.AsInteger(), 12);
  EXPECT_THROW(ValueCorrectionStatements({}, "LayerData;--", "STRFIELD01", 7, {}, 0),
               EBaseException);
  EXPECT_THROW(ValueCorrectionStatements({}, "LayerData", "A B", 7, {}, 0), EBaseException);
}

class ValueCorrectionSqlTest : public TDatabaseTest {};

// Each rule set over one layer's rows of the table: the statements correct the column as the
// values are corrected in memory (dots apart: cleaning is done in memory only), and the rows of
// another layer stay.
TEST_F(ValueCorrectionSqlTest, CorrectsAColumnAsTheValuesAreCorrectedInMemory) {
  const std::vector<std::string> values = {"",      "1",      "12",        "123", "1234",
                                           "12345", "123456", "1234567",   "аб",  "ABCDE",
                                           "  1 ",  "00.123", "абвгдеёжз", "'",   "9 9"};
  const std::vector<std::pair<const char*, TValueRules>> ruleSets = {
      {"mask fill", {5, 0, 0, FillMaskOf(5), {}}},
      {"zeros appended", {4, 6, 1, {}, {}}},
      {"first three", {0, -3, 3, {}, {}}},
      {"last three", {0, 3, 3, {}, {}}},
      {"template", {4, 6, 2, {}, ParseMaskTemplate("\"LPAD5 '0'\",4,'.',3,2,1")}},
      {"template without limits", {0, 0, 2, {}, ParseMaskTemplate("RPAD3,3,-,2,1")}},
  };
  const int other = Builder->AddLayer("Тест.Маска.Чужой", "Чужой");
  Builder->AddRow(other, {{"STRFIELD00", Variant("12")}});
  int n = 0;
  for (const auto& [name, rules] : ruleSets) {
    SCOPED_TRACE(name);
    const int layer = Builder->AddLayer("Тест.Маска.Слой" + std::to_string(n++), name);
    std::map<int64_t, std::string> expected;
    for (const std::string& value : values) {
      const int64_t id = Builder->AddRow(layer, {{"STRFIELD00", Variant(value)}});
      // The dot bit is masked out because the statements do not clean. Under the first rule set
      // "00.123" has only that fault, so it is expected back unchanged.
      const int faults = ValueFaults(rules, value) & ~vfDot;
      expected[id] = CorrectValue(rules, value, faults);
    }
    Builder->AddRow(layer, {{"STRFIELD00", Variant::Null()}});
    for (const auto& statement : ValueCorrectionStatements(
             rules, "LayerData", "STRFIELD00", layer, std::nullopt, QueryManager->GetDBType())) {
      TSqlParams params;
      for (const auto& [param, value] : statement.Values) params.SetParam(param, value);
      QueryManager->ExecQuery(statement.Sql, params);
    }
    TSqlParams params;
    params.SetParam("pLayer", Variant(layer));
    Ref<TStaticSet> rows = QueryManager->OpenQuery(
        "[PumpData]{SELECT ID, STRFIELD00 FROM LayerData WHERE LayerRef=@pLayer}", params);
    size_t seen = 0;
    for (rows->First(); !rows->Eof(); rows->Next()) {
      const int64_t id = rows->Fields(0)->AsLargeInt();
      // Only the row with NULL is absent from the map, and it has to stay NULL. Testing first also
      // keeps expected[id] from adding an entry for it.
      if (!expected.count(id)) {
        EXPECT_TRUE(rows->Fields(1)->IsNull());
        continue;
      }
      ++seen;
      EXPECT_EQ(rows->Fields(1)->AsString(), expected[id]) << "row " << id;
    }
    EXPECT_EQ(seen, values.size());
  }
  TSqlParams params;
  params.SetParam("pLayer", Variant(other));
  EXPECT_EQ(QueryManager
                ->OpenQuery("[PumpData]{SELECT STRFIELD00 FROM LayerData WHERE "
                            "LayerRef=@pLayer}",
                            params)
                ->Fields(0)
                ->AsString(),
            "12");
}

// The minimum is compared with the size of the maximum, whatever its sign: 5 against -3 is refused
// like 5 against 3. For a template the number of elements is the length of the result, so "3,2,1"
// fits neither a minimum of 4 nor a maximum of 2.
TEST(ValueRulesTest, RefusesLimitsAndTemplatesThatDoNotFit) {
  struct Case {
    int min, max, type;
    const char* text;
    const char* message;
  };
  const std::vector<Case> cases = {
      {5, 3, 0, "",
       "Минимальная (или рассчитанная по контексту) длина маски больше максимальной "
       "заданной"},
      {5, -3, 1, "",
       "Минимальная (или рассчитанная по контексту) длина маски больше максимальной "
       "заданной"},
      {0, 0, 2, " ", "Не задана строка форматирования маски"},
      {0, 0, 2, "\"\"", "Не задан 1 символ в строке форматирования маски"},
      {4, 0, 2, "3,2,1", "Строка форматирования меньше минимальной длины маски"},
      {0, 2, 2, "3,2,1", "Строка форматирования больше максимальной длины маски"},
      {40000, 0, 1, "", "Длина маски больше 32765 символов"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      MakeValueRules(c.min, c.max, c.type, c.text);
      ADD_FAILURE() << "no error";
    } catch (const EBaseException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // Type 3 takes no minimum: nothing is short.
  EXPECT_EQ(ValueFaults(MakeValueRules(5, 0, 3, ""), "1"), 0);
  // The mask has one "a" for each character of the minimum, after the ">".
  EXPECT_EQ(MakeValueRules(5, 0, 0, "").FillMask, ">aaaaa");
}

//! A data set of the host with the fields Код and Имя, and its rows.
Ref<TStaticSet> HostData(const std::vector<std::pair<const char*, const char*>>& rows) {
  Ref<TStaticSet> data = MakeRef<TStaticSet>();
  data->CreateField("Код", ftString, 50);
  data->CreateField("Имя", ftString, 50);
  data->Open();
  for (const auto& [code, name] : rows) {
    data->Append();
    // A null pointer leaves the field unset, so the row holds NULL and not an empty string.
    if (code) data->FieldByName("Код")->SetAsString(code);
    if (name) data->FieldByName("Имя")->SetAsString(name);
    data->Post();
  }
  return data;
}

// The adapter refers to the caller's set, so what a controller corrects through it is seen in that
// set afterwards.
Variant Adapter(const Ref<TStaticSet>& data) {
  return Variant(
      Ref<IInterface>(Ref<IStaticSet>(MakeRef<TStaticSetAdapter>(nullptr, data, false))));
}

std::string Column(TStaticSet& data, const char* field) {
  std::string text;
  for (data.First(); !data.Eof(); data.Next()) {
    TField* f = data.FieldByName(field);
    text += (text.empty() ? "" : "|") + (f->IsNull() ? std::string("<NULL>") : f->AsString());
  }
  return text;
}

//! The controller as the start-up registers it.
Ref<IController> FieldMaskController() {
  // The static initialiser registers once per process, whichever test asks first, so the tests can
  // run singly or in another order.
  static const bool registered = [] {
    Ucontrollerfactory::RegisterControllersDefs();
    Udeveloperinterface::RegisterDeveloperInterfaceControllers();
    return true;
  }();
  EXPECT_TRUE(registered);
  return Ucontrollersitf::CreateController(TCheckFieldMaskInDataController::RegisteredName);
}

// The controller over a data set the host hands in: the fields named are corrected in memory,
// the others and the empty values stay.
TEST(FieldMaskInDataTest, CorrectsTheNamedFieldsOfTheHostsData) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Variant>> options;
    const char* fields;
    const char* codes;
    const char* names;
  };
  // The sign of the minimum picks the filling: -5, here given as text, appends zeros, and 5 fills
  // by mask. In the template case "01.02" is cleaned to "0102" before positions 3, 2 and 1 give
  // "102". With an empty minimum nothing is asked, so even the dot stays.
  const std::vector<Case> cases = {
      {"zeros appended",
       {{"МинДлинаМаски", Variant("-5")}},
       "Код",
       "12000|<NULL>|12345|0102",
       "12|аб|ABCDE|01.02"},
      {"mask fill",
       {{"МинДлинаМаски", Variant(5)}},
       "Код",
       "12000|<NULL>|12345|0102",
       "12|аб|ABCDE|01.02"},
      {"two fields",
       {{"МинДлинаМаски", Variant(5)}},
       "Код, Имя",
       "12000|<NULL>|12345|0102",
       "12000|аб000|ABCDE|0102"},
      {"first three",
       {{"МаксДлинаМаски", Variant(-3)}},
       "Имя",
       "12|<NULL>|12345|01.02",
       "12|аб|ABC|010"},
      {"last three",
       {{"МаксДлинаМаски", Variant(3)}},
       "Имя",
       "12|<NULL>|12345|01.02",
       "12|аб|CDE|102"},
      {"template",
       {{"ФорматПреобразованияМаски", Variant(" 3,2,1 ")}},
       "Код",
       "012|<NULL>|345|102",
       "12|аб|ABCDE|01.02"},
      {"nothing asked",
       {{"МинДлинаМаски", Variant("")}},
       "Код",
       "12|<NULL>|12345|01.02",
       "12|аб|ABCDE|01.02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<TStaticSet> data =
        HostData({{"12", "12"}, {nullptr, "аб"}, {"12345", "ABCDE"}, {"01.02", "01.02"}});
    Ref<IParamValues> params =
        TParamValues::Create({{"Данные", Adapter(data)}, {"Поле", Variant(c.fields)}});
    for (const auto& [name, value] : c.options) params->Set_Value(name, value);
    FieldMaskController()->Perform(params);
    EXPECT_EQ(Column(*data, "Код"), c.codes);
    EXPECT_EQ(Column(*data, "Имя"), c.names);
  }
}

TEST(FieldMaskInDataTest, RefusesMissingFieldsAndData) {
  Ref<TStaticSet> data = HostData({{"1", "1"}});
  auto error = [&](const Variant& given, const char* fields) {
    try {
      FieldMaskController()->Perform(TParamValues::Create(
          {{"Данные", given}, {"Поле", Variant(fields)}, {"МинДлинаМаски", Variant(3)}}));
    } catch (const EBaseException& e) {
      return e.Message();
    }
    return std::string("<no error>");
  };
  EXPECT_EQ(error(Adapter(data), "  "),
            "TCheckFieldMaskInDataController: Не заданы поля для преобразования");
  EXPECT_EQ(error(Variant(Ref<IInterface>(TParamValues::Create({}))), "Код"),
            "TCheckFieldMaskInDataController: Не заданы данные для преобразования");
  EXPECT_EQ(error(Variant("текст"), "Код"),
            "TCheckFieldMaskInDataController: Не заданы данные для преобразования");
  EXPECT_NE(error(Adapter(data), "Нет"), "<no error>");
  // A minimum of 3 would turn "1" into "100"; the unchanged value shows that none of the refused
  // calls wrote to the set.
  EXPECT_EQ(Column(*data, "Код"), "1");
}

}  // namespace
