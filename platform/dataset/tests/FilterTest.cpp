// Filter texts as the system writes them, run against one fixture: each case lists the IDs of
// the rows it must select.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "platform/dataset/Parsers.h"
#include "platform/dataset/StaticSet.h"

namespace {

// One column of the shared fixture. MakeFixture passes the name and type straight to CreateField,
// so the order of the entries in kColumns is the order in which the fields are created. The names
// point at string literals, which live as long as the program, so the struct owns nothing.
struct Column {
  const char* Name;
  TFieldType Type;
};

// Columns named as the filters name them.
const Column kColumns[] = {
    {"ID", ftInteger},
    {"Hidden", ftInteger},
    {"FieldPosition", ftInteger},
    {"FieldName", ftString},
    {"Mask", ftString},
    {"FieldType", ftInteger},
    {"RECORDINDEX", ftInteger},
    {"NaturalKey", ftString},
    {"ИД", ftInteger},
    {"Имя", ftString},
    {"Многоверсионный", ftInteger},
    {"Многобюдж", ftInteger},
    {"Алиас", ftString},
    {"Alias", ftString},
    {"ИмяОбъекта", ftString},
    {"АлиасСлоя", ftString},
    {"AGGREGATIONTYPE", ftInteger},
    {"_CalcRecordID", ftInteger},
    {"DetailPath", ftString},
    {"КодСборки", ftInteger},
    {"НомерВерсии", ftInteger},
    {"Блокировать", ftInteger},
    {"LayerVersion", ftInteger},
    {"HandlerName", ftString},
    {"UpdateGroupIndex", ftInteger},
    {"ClsName", ftString},
    {"ClsStoredName", ftString},
    {"TableName", ftString},
    {"FieldRole", ftInteger},
    {"LinkedField", ftInteger},
    {"FieldFlags", ftInteger},
    {"Formula1", ftString},
    {"LayerID", ftInteger},
    {"_Register_Delta", ftInteger},
    {"G", ftString},
    {"H", ftInteger},
    {"ИмяСубТипа", ftString},
    {"РольПоля", ftInteger},
    {"СлойИД", ftInteger},
    {"Captions", ftString},
    {"Objects", ftString},
    {"Наименование", ftString},
    {"ИмяКомпонента", ftString},
    {"Ref", ftString},
    {"Code", ftString},
    {"FilterSign", ftInteger},
    {"Name", ftString},
    {"ЛогинПользователя", ftString},
    {"ИДИнтерфейс", ftString},
    {"ИДГруппы", ftInteger},
    {"Sum", ftFloat},
    {"Date", ftInteger},
    {"_Tree", ftInteger},
    {"FACIALACCCLS", ftInteger},
    {"DateOpen", ftInteger},
    {"A", ftString},
    {"B", ftString},
    {"FUID", ftInteger},
    {"UpdateStatus", ftInteger},
    {"КоличествоИзмененныхЗаписейДетали", ftInteger},
    {"_AutoGroupData", ftString},
    {"ТипИзменений", ftInteger},
    {"ИДЗаголовка", ftInteger},
    {"Тип", ftInteger},
    {"СтатусИД", ftInteger},
    {"IDзаголовка", ftInteger},
    {"BudgetRef", ftInteger},
    {"ТипОперации", ftInteger},
    {"Слой_Алиас", ftString},
    {"RejectDate", ftFloat},
    {"ReadOnly", ftInteger},
    {"Поле_Видимость", ftString},
    {"Код", ftString},
    {"Год", ftString},
    {"Группа", ftInteger},
    {"Статус_в_группе", ftInteger},
    {"Показать_Скрыть", ftInteger},
    {"Count", ftInteger},
    {"CntRecFromNextBasis", ftInteger},
    {"M", ftString},
    {"Extensions_Отключено", ftInteger},
    {"ИмяКонтроллера", ftString},
    {"DBName", ftString},
    {"ГлавноеПолеИД", ftInteger},
    {"FIELDTYPEREF", ftInteger},
    {"Extensions_RecordModified", ftInteger},
    {"Backup_СтатусИД", ftInteger},
    {"Backup_Selected", ftInteger},
    {"LayerType", ftInteger},
    {"AcceptDate", ftFloat},
    {"Проект_ИД", ftInteger},
    {"Поправка_ИД", ftInteger},
    {"ТипОперации_Имя", ftString},
};

using Row = std::vector<std::pair<const char*, Variant>>;

// Five rows; a column a row does not name is null.
const std::vector<Row>& Rows() {
  // Built once, on the first call, and then shared by every MakeFixture call, so it must stay
  // constant. Each name has to appear in kColumns as well, because the values are stored through
  // FieldByName. The difference between an absent column and an empty string is deliberate test
  // data: row 1 has no Code and row 2 has an empty one, and cases such as Code="" and Code IS NULL
  // depend on it. Changing a value here can change the expected IDs of several cases at once.
  static const std::vector<Row> rows = {{{"ID", 1},
                                         {"Hidden", 0},
                                         {"FieldPosition", 990000000},
                                         {"FieldName", "A"},
                                         {"Mask", "99.99"},
                                         {"FieldType", 6},
                                         {"RECORDINDEX", 12},
                                         {"NaturalKey", "5"},
                                         {"ИД", 5},
                                         {"Имя", "3"},
                                         {"Многоверсионный", 1},
                                         {"Многобюдж", 0},
                                         {"Alias", "Слои"},
                                         {"ИмяОбъекта", "Слои:Proj"},
                                         {"АлиасСлоя", "Платформа.Слои"},
                                         {"AGGREGATIONTYPE", 2},
                                         {"_CalcRecordID", 7},
                                         {"DetailPath", "a/b"},
                                         {"КодСборки", 2005},
                                         {"НомерВерсии", 3},
                                         {"Блокировать", 1},
                                         {"LayerVersion", 3},
                                         {"HandlerName", ""},
                                         {"UpdateGroupIndex", 7},
                                         {"ClsName", "a"},
                                         {"ClsStoredName", "x"},
                                         {"TableName", "T1"},
                                         {"FieldRole", 1},
                                         {"LinkedField", 5},
                                         {"FieldFlags", 4},
                                         {"Formula1", "@x"},
                                         {"LayerID", 17},
                                         {"_Register_Delta", 11},
                                         {"G", "v"},
                                         {"H", 5},
                                         {"ИмяСубТипа", "Sub"},
                                         {"РольПоля", 5},
                                         {"СлойИД", 12},
                                         {"Captions", "X,A,"},
                                         {"Наименование", "Платформа.Слои.ЗадатьОписаниеСлоя"},
                                         {"ИмяКомпонента", "Comp"},
                                         {"Ref", "K"},
                                         {"FilterSign", 1},
                                         {"Name", "xabcx"},
                                         {"ЛогинПользователя", "u"},
                                         {"ИДИнтерфейс", "i"},
                                         {"ИДГруппы", 3},
                                         {"Sum", 10.001},
                                         {"Date", 45123},
                                         {"_Tree", 21},
                                         {"FACIALACCCLS", 1000000},
                                         {"DateOpen", 20230101},
                                         {"A", "1"},
                                         {"FUID", -1},
                                         {"UpdateStatus", 0},
                                         {"КоличествоИзмененныхЗаписейДетали", 0},
                                         {"_AutoGroupData", "1"},
                                         {"ТипИзменений", 1},
                                         {"ИДЗаголовка", 7},
                                         {"Тип", 0},
                                         {"СтатусИД", 0},
                                         {"IDзаголовка", 9},
                                         {"BudgetRef", 3},
                                         {"ТипОперации", 1},
                                         {"Слой_Алиас", "a"},
                                         {"RejectDate", 1.5},
                                         {"ReadOnly", 1},
                                         {"Поле_Видимость", "1"},
                                         {"Код", "0102"},
                                         {"Группа", 5},
                                         {"Статус_в_группе", 3},
                                         {"Показать_Скрыть", 1},
                                         {"Count", 5},
                                         {"CntRecFromNextBasis", 2},
                                         {"M", "x"},
                                         {"Extensions_Отключено", 0},
                                         {"ИмяКонтроллера", "Ctl"},
                                         {"DBName", "C"},
                                         {"ГлавноеПолеИД", 1},
                                         {"FIELDTYPEREF", 7},
                                         {"Extensions_RecordModified", 1},
                                         {"Backup_СтатусИД", 1},
                                         {"Backup_Selected", 1},
                                         {"LayerType", 4},
                                         {"AcceptDate", 1.0},
                                         {"Проект_ИД", 5},
                                         {"Поправка_ИД", 5},
                                         {"ТипОперации_Имя", "Исправления к тексту закона"}},
                                        {{"ID", 2},
                                         {"Hidden", 1},
                                         {"FieldPosition", 20},
                                         {"FieldName", "kvsr"},
                                         {"Mask", "999"},
                                         {"FieldType", 14},
                                         {"RECORDINDEX", 12},
                                         {"NaturalKey", "0"},
                                         {"ИД", 6},
                                         {"Имя", "3"},
                                         {"Многоверсионный", 0},
                                         {"Алиас", "Проект"},
                                         {"АлиасСлоя", "ПланированиеБА.ФормыВвода.СводнаяФорма"},
                                         {"AGGREGATIONTYPE", 2},
                                         {"DetailPath", "c"},
                                         {"КодСборки", 3001},
                                         {"НомерВерсии", 3},
                                         {"Блокировать", 1},
                                         {"HandlerName", "h"},
                                         {"ClsName", "b"},
                                         {"ClsStoredName", "a"},
                                         {"TableName", "calcdata"},
                                         {"FieldRole", 2},
                                         {"LinkedField", 0},
                                         {"FieldFlags", 1024},
                                         {"LayerID", 18},
                                         {"_Register_Delta", 1},
                                         {"G", "V"},
                                         {"H", 5},
                                         {"ИмяСубТипа", "sub"},
                                         {"РольПоля", 5},
                                         {"СлойИД", 11},
                                         {"Captions", "B,"},
                                         {"Objects", "Y,A,"},
                                         {"ИмяКомпонента", "comp"},
                                         {"Ref", "K"},
                                         {"Code", ""},
                                         {"FilterSign", 0},
                                         {"Name", "abc"},
                                         {"ЛогинПользователя", "u"},
                                         {"ИДИнтерфейс", "j"},
                                         {"Sum", 10.01},
                                         {"Date", 1},
                                         {"_Tree", 11},
                                         {"FACIALACCCLS", 2000000},
                                         {"DateOpen", 20250101},
                                         {"FUID", 0},
                                         {"UpdateStatus", 1},
                                         {"КоличествоИзмененныхЗаписейДетали", 0},
                                         {"_AutoGroupData", "0"},
                                         {"ИДЗаголовка", 7},
                                         {"Тип", 1},
                                         {"BudgetRef", 1},
                                         {"ТипОперации", 2},
                                         {"Слой_Алиас", "A"},
                                         {"ReadOnly", 1},
                                         {"Поле_Видимость", "0"},
                                         {"Код", "102"},
                                         {"Год", ""},
                                         {"Группа", 5},
                                         {"Статус_в_группе", 2},
                                         {"Показать_Скрыть", 0},
                                         {"Count", 1},
                                         {"CntRecFromNextBasis", 1},
                                         {"M", "X"},
                                         {"DBName", "A,C"},
                                         {"FIELDTYPEREF", 7},
                                         {"Backup_СтатусИД", 0},
                                         {"Backup_Selected", 1},
                                         {"Проект_ИД", 5},
                                         {"Поправка_ИД", 5},
                                         {"ТипОперации_Имя", "x"}},
                                        {{"ID", 3},
                                         {"Hidden", 0},
                                         {"FieldPosition", 30},
                                         {"FieldName", "Abc.Уровень01"},
                                         {"FieldType", 19},
                                         {"Имя", "xabcx"},
                                         {"Многоверсионный", 1},
                                         {"Многобюдж", 1},
                                         {"Алиас", "проект"},
                                         {"Alias", "слои"},
                                         {"ИмяОбъекта", "Слои:proj"},
                                         {"АлиасСлоя", "Закон"},
                                         {"AGGREGATIONTYPE", 3},
                                         {"КодСборки", 2005},
                                         {"НомерВерсии", 2},
                                         {"Блокировать", 0},
                                         {"LayerVersion", 2},
                                         {"UpdateGroupIndex", 7},
                                         {"ClsName", "A"},
                                         {"TableName", "T"},
                                         {"FieldRole", -2},
                                         {"FieldFlags", 12},
                                         {"Formula1", "y"},
                                         {"G", "w"},
                                         {"H", 5},
                                         {"РольПоля", 2},
                                         {"Наименование", "Платформа.Слои.ИзменитьПараметрыСлоя"},
                                         {"Ref", "123"},
                                         {"Code", "102500"},
                                         {"FilterSign", 1},
                                         {"ИДГруппы", 3},
                                         {"Sum", 9.996},
                                         {"_Tree", 1},
                                         {"B", "b"},
                                         {"UpdateStatus", 4},
                                         {"КоличествоИзмененныхЗаписейДетали", 0},
                                         {"СтатусИД", 1},
                                         {"ТипОперации", 3},
                                         {"Слой_Алиас", "Закон.ТекстыДокументов.Структура"},
                                         {"ReadOnly", 0},
                                         {"Код", "0102"},
                                         {"Год", "2024"},
                                         {"Показать_Скрыть", 1},
                                         {"CntRecFromNextBasis", 1},
                                         {"DBName", "C,B"},
                                         {"FIELDTYPEREF", 7},
                                         {"Backup_СтатусИД", 2},
                                         {"Backup_Selected", 0},
                                         {"AcceptDate", 2.0},
                                         {"Проект_ИД", 4}},
                                        {{"ID", 4},
                                         {"Hidden", 0},
                                         {"FieldPosition", 20000000},
                                         {"FieldName", "a"},
                                         {"Mask", "9.9"},
                                         {"FieldType", 3},
                                         {"RECORDINDEX", 12},
                                         {"NaturalKey", "7"},
                                         {"ИД", 1},
                                         {"Имя", "ABC"},
                                         {"Многоверсионный", 1},
                                         {"Alias", "Other"},
                                         {"ИмяОбъекта", "Слои:Other"},
                                         {"АлиасСлоя", "платформа.x"},
                                         {"_CalcRecordID", 1},
                                         {"КодСборки", 1},
                                         {"Блокировать", 1},
                                         {"LayerVersion", 3},
                                         {"UpdateGroupIndex", 1},
                                         {"ClsStoredName", "a"},
                                         {"TableName", "T"},
                                         {"LinkedField", 5},
                                         {"Formula1", "@"},
                                         {"G", "it's"},
                                         {"H", 5},
                                         {"Captions", "a"},
                                         {"Наименование", "Other"},
                                         {"Ref", "L"},
                                         {"Code", "010245"},
                                         {"Name", "Q"},
                                         {"_Tree", 110},
                                         {"FACIALACCCLS", 1999999},
                                         {"DateOpen", 20240101},
                                         {"A", "x"},
                                         {"UpdateStatus", 6},
                                         {"BudgetRef", 0},
                                         {"ТипОперации", 4},
                                         {"Слой_Алиас", "a"},
                                         {"Count", 3},
                                         {"CntRecFromNextBasis", 4},
                                         {"Extensions_Отключено", 1},
                                         {"DBName", "X"},
                                         {"FIELDTYPEREF", 7}},
                                        {{"ID", 5},
                                         {"FieldPosition", 990000001},
                                         {"FieldName", "B"},
                                         {"Mask", "a.b"},
                                         {"FieldType", 13},
                                         {"RECORDINDEX", 1},
                                         {"NaturalKey", "12"},
                                         {"ИД", 2},
                                         {"Алиас", "X"},
                                         {"Alias", "x"},
                                         {"AGGREGATIONTYPE", 4},
                                         {"КодСборки", 2005},
                                         {"НомерВерсии", 3},
                                         {"HandlerName", ""},
                                         {"ClsName", "a"},
                                         {"ClsStoredName", "y"},
                                         {"TableName", "T"},
                                         {"FieldRole", 5},
                                         {"LinkedField", 2},
                                         {"FieldFlags", 1},
                                         {"Formula1", "@f"},
                                         {"G", "v"},
                                         {"H", 4},
                                         {"Objects", "A"},
                                         {"Ref", "K"},
                                         {"Code", "0103"},
                                         {"FilterSign", 1},
                                         {"Name", "ab"},
                                         {"Sum", 10.0},
                                         {"FACIALACCCLS", 500},
                                         {"DateOpen", 20240102},
                                         {"UpdateStatus", 0},
                                         {"КоличествоИзмененныхЗаписейДетали", 1},
                                         {"BudgetRef", 2},
                                         {"ТипОперации", 2},
                                         {"ReadOnly", 1}}};
  return rows;
}

// Builds a new set on each call, so a test may change the filter, the callback or the case mode
// without affecting another test. The order matters: the fields are created first, then the set is
// opened, then rows are appended and posted one by one. The set is returned open and not filtered,
// holding five records.
Ref<TStaticSet> MakeFixture() {
  auto set = MakeRef<TStaticSet>();
  set->SetName("Fixture");
  // Text columns get a size of 80 and the numeric ones pass 0. A fixture value longer than the
  // text size would need this number raised.
  for (const Column& c : kColumns) set->CreateField(c.Name, c.Type, c.Type == ftString ? 80 : 0);
  set->Open();
  for (const Row& row : Rows()) {
    set->Append();
    // Writes just the pairs the row lists; the remaining fields of the appended record are left
    // unassigned, which is how the nulls of the fixture arise.
    for (const auto& [name, value] : row) set->FieldByName(name)->SetValue(value);
    set->Post();
  }
  // Loading finishes at the last posted row, so the cursor is put back at the start before the set
  // is handed to a test.
  set->First();
  return set;
}

// Returns the IDs of the records the set currently shows, in the order of the view, so a
// comparison with an expected list checks the order as well as the membership. It walks the set's
// own cursor and leaves it at the end: a test that cares about the current record must take a
// bookmark before calling this.
std::vector<int> VisibleIds(TStaticSet& set) {
  std::vector<int> ids;
  for (set.First(); !set.Eof(); set.Next()) ids.push_back(set.FieldByName("ID")->AsInteger());
  return ids;
}

// One accepted filter text and the IDs it must leave visible. The IDs are listed in the order the
// rows were appended, since the vectors are compared element by element. An empty list is a valid
// expectation: ID < 0 is a correct filter that selects no row.
struct FilterCase {
  // The text is passed to SetFilter exactly as written, including doubled spaces, trailing blanks
  // and mixed letter case in keywords and column names: FIELDNAME and AggregationType must find
  // the columns declared as FieldName and AGGREGATIONTYPE.
  const char* Text;
  // Nulls explain many of these lists. In a comparison a null number counts as 0: СтатусИД=0
  // selects rows 1, 2, 4 and 5, though row 1 alone stores a zero. A null text counts as empty:
  // Code="" selects row 1, which has no Code, along with row 2. It also differs from a non-empty
  // text, so Name <> Q keeps row 3, which has no Name.
  std::vector<int> Ids;
};

// Carries the parameter type and nothing else. The set is built inside the test body, so no state
// passes from one case to the next.
class FilterTexts : public ::testing::TestWithParam<FilterCase> {};

// Applies one text to a fresh fixture, checks the visible rows in two ways, then switches
// filtering off again.
TEST_P(FilterTexts, SelectsTheRows) {
  const FilterCase& c = GetParam();
  auto set = MakeFixture();
  set->SetFilter(c.Text);
  // The text is set while filtering is still off and takes effect with this switch. The opposite
  // order, a new text on a set that is already filtered, is covered by the later tests.
  set->SetFiltered(true);
  // The filter text is added to the failure output because the generated test name shows just an
  // index.
  EXPECT_EQ(VisibleIds(*set), c.Ids) << c.Text;
  // The count must follow the filter too, so it is compared with the size of the expected list and
  // not with the five stored rows.
  EXPECT_EQ(set->RecordCount(), static_cast<int>(c.Ids.size()));
  set->SetFiltered(false);
  // The full count has to come back, which shows that filtering hides records and does not remove
  // them.
  EXPECT_EQ(set->RecordCount(), 5);
}

// Some results need working out. ((_Tree : 10) ^ 10) = 1 divides to a whole number and takes a
// remainder: 110 gives 11, then 1, and matches; 21 gives 2 and does not. Код=0102 keeps its
// leading zero against a text column, so row 2 with 102 is out. Code mod 6 between text bounds is
// not a numeric remainder: 010245 would give 3, yet row 4 is selected. "abc" in Name looks for a
// substring. Numbers may use a decimal comma, and a conditional expression accepts a row when its
// result is not zero.
const FilterCase kFilterCases[] = {
    {"(Hidden = 0) and (FieldPosition between 15 and 30)", {3}},
    {"FieldName=\"A\"", {1, 4}},
    {"(Mask like \"*.*\") and (FieldType in [6,3,1])", {1, 4}},
    {"(RECORDINDEX=12) AND (NaturalKey>0)", {1, 4}},
    {"ИД=5", {1}},
    {"ИД is null", {3}},
    {"Имя=3", {1, 2}},
    {"(Многоверсионный<>0) AND ((Многобюдж=0) or (Многобюдж IS NULL))", {1, 4}},
    {"ID < 0", {}},
    {"Алиас=\"Проект\"", {2, 3}},
    {"Alias=\"Слои\"", {1, 3}},
    {"ИмяОбъекта=\"Слои:Proj\"", {1, 3}},
    {"АлиасСлоя = \"Платформа.Слои\"", {1}},
    {"(FieldType in (14,19)) and (AGGREGATIONTYPE = 2)", {2}},
    {"_CalcRecordID is not null", {1, 4}},
    {"(FieldType in [14,19]) AND (FieldName LIKE \"%.%\")", {3}},
    {"DetailPath=\"a/b\"", {1}},
    {"(FieldType in [14,19])", {2, 3}},
    {"КодСборки=2005", {1, 3, 5}},
    {"(АлиасСлоя=\"Платформа.Слои\") and (НомерВерсии=3)", {1}},
    {"(Блокировать=1)and((КодСборки=3001)or(КодСборки=2005)) and (Алиас is null)", {1}},
    {"Алиас = \"X\"", {5}},
    {"(LayerVersion in [3]) or  (LayerVersion is null)", {1, 2, 4, 5}},
    {"FieldType = 13 or HandlerName <> ''", {2, 5}},
    {"UpdateGroupIndex is null", {2, 5}},
    {"UpdateGroupIndex = 7", {1, 3}},
    {"(UpdateGroupIndex = 7) AND (ID is NOT NULL)", {1, 3}},
    {"FieldType = 13 and NaturalKey <> ''", {5}},
    {"((UPPER(ClsName)=Upper('A')) or (UPPER(ClsStoredName)=Upper('A'))) and  "
     "(UPPER(TableName)<>'CALCDATA') and  ((AggregationType <> 3) and (AggregationType is NOT "
     "NULL)) and  (FieldRole in [1,2])",
     {1}},
    {"(LinkedField<>0) and (LinkedField is NOT NULL)", {1, 4, 5}},
    {"(FieldFlags & 6128)<>0", {2}},
    {"(FieldType=13) AND (Formula1 LIKE '@%')", {5}},
    {"FieldName = 'A' OR FieldName ='B'", {1, 4, 5}},
    {"LayerID=17", {1}},
    {"_Register_Delta=11", {1}},
    {"not (FieldType = 13)", {1, 2, 3, 4}},
    {"FieldName like \"*.Уровень*\"", {3}},
    {"(1)", {1, 2, 3, 4, 5}},
    {"(G = 'v') AND (H = 5)", {1, 2}},
    {"(ИмяСубТипа=\"Sub\") and (РольПоля=5) and (СлойИД=12)", {1}},
    {"(G='it''s') and (H=5)", {4}},
    {"LINKEDFIELD=5", {1, 4}},
    {"FieldType = 19", {3}},
    {"(FieldType=13) and (FieldRole=5)", {5}},
    {"(Captions LIKE '%A,') OR (Objects LIKE '%A,')", {1, 2}},
    {"(Наименование=\"Платформа.Слои.ЗадатьОписаниеСлоя\") OR "
     "(Наименование=\"Платформа.Слои.ИзменитьПараметрыСлоя\")",
     {1, 3}},
    {"(FieldFlags & 12)<>0", {1, 3}},
    {"ИмяКомпонента='Comp'", {1, 2}},
    {"(Ref is NOT NULL) AND (Code IS NULL)", {1}},
    {"(Ref=\"K\") AND (Ref is NOT NULL)", {1, 2, 5}},
    {"Code=\"\"", {1, 2}},
    {"Ref=123", {3}},
    {"FieldName in (\"A\",\"B\")", {1, 4, 5}},
    {"FilterSign=1", {1, 3, 5}},
    {"(FieldName in (\"A\",\"B\")) and (FilterSign=1)", {1, 5}},
    {"Name in (xabcx)", {1}},
    {"Name like \"ab*\"", {2, 5}},
    {"Name like \"*b*\"", {1, 2, 5}},
    {"Name is null", {3}},
    {"Name between ab and az", {2, 5}},
    {"Name <> Q", {1, 2, 3, 5}},
    {"АлиасСлоя='Закон'", {3}},
    {"ЛогинПользователя=\"u\" AND ИДИнтерфейс=\"i\"", {1}},
    {"ИДГруппы=3", {1, 3}},
    {"ИД=1 or ИД=2", {4, 5}},
    {"(Имя like \"*abc*\")", {3, 4}},
    {"ID in [5,7]", {5}},
    {"(1=1)", {1, 2, 3, 4, 5}},
    {"\"abc\" in Name", {1, 2}},
    {"((Sum - 10,00) > -0,005) and ((Sum - 10,00) < 0,005)", {1, 3, 5}},
    {"Date=45123", {1}},
    {"(FieldType=6)and(FieldName=\"a\")", {1}},
    {"((_Tree : 10) ^ 10) = 1", {2, 4}},
    {"(Code mod 10000000) between 102000 and 102999", {3}},
    {"(Code mod 6) between \"010200\" and \"0102ЯЯ\"", {4}},
    {"true", {1, 2, 3, 4, 5}},
    {"(FieldType=6) AND (true)", {1}},
    {"FieldPosition div 10000000=2", {4}},
    {"(FieldType=6)?1:((FieldType=14)?1:0)", {1, 2}},
    {"(H = 5) ? ID : 0", {1, 2, 3, 4}},
    {"UpdateGroupIndex is NOT NULL", {1, 3, 4}},
    {"ID=0", {}},
    {"(G=\"v\") and (Alias=\"Слои\")", {1}},
    {"not ((FACIALACCCLS is NULL) or (FACIALACCCLS between 1000000 and 1999999))", {2, 5}},
    {"ID = 2 or ID = 5 ", {2, 5}},
    {"((DateOpen is null) or (DateOpen <= '20240101'))", {1, 3, 4}},
    {"not ((A is null) and (B is null))", {1, 3, 4}},
    {"(H=5)and(not(G='v'))", {3, 4}},
    {"ID in [1,2]", {1, 2}},
    {"FUID in [-1]", {1}},
    {"((АлиасСлоя=\"Закон\") or (АлиасСлоя=\"Платформа.Слои\"))", {1, 3}},
    {"(UpdateStatus=0)and(КоличествоИзмененныхЗаписейДетали=0)", {1}},
    {"_AutoGroupData='1'", {1}},
    {"LINKEDFIELD=5 AND FIELDROLE in (0,1,2)", {1, 4}},
    {"AGGREGATIONTYPE=4", {5}},
    {"(1=UpdateStatus)or(4=UpdateStatus)or(6=UpdateStatus)", {2, 3, 4}},
    {"ТипИзменений = 1", {1}},
    {"(ИДЗаголовка=7)and(Тип=0)", {1}},
    {"СтатусИД=0", {1, 2, 4, 5}},
    {"(UpdateStatus<>0) and (UpdateStatus<>6)", {2, 3}},
    {"IDзаголовка=9", {1}},
    {"(ID>0) AND ((BudgetRef=3) or (BudgetRef=0))", {1, 3, 4}},
    {"(AGGREGATIONTYPE = 2) and (FIELDTYPE in [14,19])", {2}},
    {"ТипОперации=1 and АлиасСлоя=\"Платформа.Слои\"", {1}},
    {"РольПоля = 2", {3}},
    {"(A='1') and (B is null) ", {1}},
    {"RejectDate is null", {2, 3, 4, 5}},
    {"((FieldType <> 13) and (FieldType <> 14)) and (FieldPosition >=990000000)", {1}},
    {"(Слой_Алиас = \"a\") and (ТипОперации <> 4)", {1, 2}},
    {"(ТипОперации=2)and(АлиасСлоя=\"ПланированиеБА.ФормыВвода.СводнаяФорма\")", {2}},
    {"ID is null", {}},
    {"NaturalKey is null", {3}},
    {"(ReadOnly=1) and (FieldPosition<990000000)", {2}},
    {"Поле_Видимость='1'", {1}},
    {"(Код=0102)and(Год='')", {1}},
    {"(Группа=5)and(Статус_в_группе=3)", {1}},
    {"(H=5) and (Показать_Скрыть = 1)", {1, 3}},
    {"(Count > CntRecFromNextBasis)", {1}},
    {" (Код=0102) and (Имя=\"3\") and (Год is null) ", {1}},
    {"FieldRole=-2", {3}},
    {"M = 'x'", {1, 2}},
    {"M is not null", {1, 2}},
    {"(M = 'x')and(FieldRole=1)", {1}},
    {"FieldName LIKE 'KVSR'", {2}},
    {"Upper(FIELDNAME) LIKE UPPER(\"a\") AND ((Extensions_Отключено=0) or (Extensions_Отключено "
     "is NULL))",
     {1}},
    {"ИмяКонтроллера=\"Ctl\"", {1}},
    {"FieldRole in (0,-1)", {4}},
    {"ID is NULL", {}},
    {"(DBName=\"C\" or DBName LIKE \"%,C%\" or  DBName LIKE \"%C,%\") and (FieldRole in (2,1))",
     {1, 2}},
    {"ГлавноеПолеИД IS NOT NULL", {1}},
    {"АлиасСлоя LIKE \"Платформа.%\"", {1, 4}},
    {"(FieldRole in (1,2,0)) and (FIELDTYPEREF=7)", {1, 2, 4}},
    {"FieldRole in [2,1]", {1, 2}},
    {"Extensions_RecordModified=1", {1}},
    {"ID is NOT NULL", {1, 2, 3, 4, 5}},
    {"(H=5) AND Backup_СтатусИД>0", {1, 3}},
    {"(Backup_Selected>0) AND (Backup_СтатусИД>0)", {1}},
    {"LayerType=4", {1}},
    {"AcceptDate is not Null", {1, 3}},
    {"(AcceptDate is not null) and (Проект_ИД=5)", {1}},
    {"(ТипОперации = 3) and (Слой_Алиас = \"Закон.ТекстыДокументов.Структура\")", {3}},
    {"(Поправка_ИД=5) and (ТипОперации_Имя=\"Исправления к тексту закона\")", {1}},
};

// Makes one test per table entry. With the default naming the tests are numbered by position, so
// inserting an entry in the middle renumbers those after it; adding at the end keeps the existing
// names stable.
INSTANTIATE_TEST_SUITE_P(Dataset, FilterTexts, ::testing::ValuesIn(kFilterCases));

// One text that SetFilter must refuse, with the place and token the error has to report. When the
// text ends too early, the position is one past its last character and the token is empty: (ID = 1
// has seven characters and is reported at 8.
struct BadFilter {
  const char* Text;
  int Position;       // 1-based character of the offending token (0: not positional)
  const char* Token;  // the token (or name) the message names
};

// Like FilterTexts, this holds the parameter type alone; the set and its starting filter are made
// in the test body.
class BadFilters : public ::testing::TestWithParam<BadFilter> {};

// Checks two promises of SetFilter when it raises: the exception describes the fault precisely,
// and the set keeps its former text, its switched-on state, its visible rows and its bookmarks.
// The new text therefore has to be parsed and checked before anything of the old filter is
// replaced.
TEST_P(BadFilters, RaiseAndLeaveTheViewAsItWas) {
  const BadFilter& c = GetParam();
  auto set = MakeFixture();
  // Starts from a working filter, so that a failed change has something to damage. H=5 shows rows
  // 1 to 4 and hides row 5, which makes a lost filter visible as a fifth row.
  set->SetFilter("H=5");
  set->SetFiltered(true);
  set->Next();
  // The bookmark must be taken before the failing call; it is tested at the end to show that the
  // records were not rebuilt under new handles.
  TRecordHandle current = set->GetBookmark();
  try {
    set->SetFilter(c.Text);
    // FAIL returns from the test function, so if a bad text is accepted the checks below, which
    // assume an exception, do not run.
    FAIL() << "accepted: " << c.Text;
  } catch (const Parsers::EExpressionError& e) {
    // Position and token are compared as separate values, and the checks that follow look for the
    // same facts in the message a user would read.
    EXPECT_EQ(e.Position(), c.Position) << e.what();
    EXPECT_EQ(e.Token(), c.Token) << e.what();
    if (c.Position > 0) {
      EXPECT_NE(std::string(e.what()).find(std::to_string(c.Position)), std::string::npos);
    }
    // For entries with an empty token this search succeeds at offset 0, so it adds a check just
    // for those that name a token.
    EXPECT_NE(std::string(e.what()).find(c.Token), std::string::npos) << e.what();
  }
  EXPECT_EQ(set->Filter(), "H=5");
  EXPECT_TRUE(set->Filtered());
  // VisibleIds moves the cursor to the end of the set. That is why the next line asks whether the
  // handle is still valid and does not compare it with the current record.
  EXPECT_EQ(VisibleIds(*set), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_TRUE(set->BookmarkValid(current));
}

// The entries cover broken syntax, unknown names and constants of the wrong type. The text x) or
// (1=1 would balance if it were wrapped in a pair of parentheses, so it must be parsed as it
// stands and fail at its first closing one, character 2. In ID between 1 or 2 the error falls on
// the word found where "and" was needed, at character 14. For a quoted constant that is not a
// number, the token is its content without the quotes.
const BadFilter kBadFilters[] = {
    {"x) or (1=1", 2, ")"},
    {"FieldName = \"abc", 13, "\"abc"},
    {"(ID = 1", 8, ""},
    {"ID = = 1", 6, "="},
    {"ID in [1,2", 11, ""},
    {"Nonexistent is null", 1, "Nonexistent"},
    {"(H=5) and Несуществующее", 11, "Несуществующее"},
    {"FieldName like", 15, ""},
    {"ID # 2", 4, "#"},
    {"sum(ID) > 1", 1, "sum"},
    {"ID between 1 or 2", 14, "or"},
    {"(F in (1,2))", 2, "F"},
    {"ID = 'abc'", 6, "abc"},
    {"(H=5) and (Sum > 'x1')", 18, "x1"},
};

INSTANTIATE_TEST_SUITE_P(Dataset, BadFilters, ::testing::ValuesIn(kBadFilters));

// Nesting and length are limited differently. Parentheses that nest too deeply must raise an
// ordinary expression error and leave the old filter working, while very long flat chains of
// operators must be parsed and evaluated without meeting the depth limit.
TEST(FilterLimits, DeepNestingRaisesAndLongChainsFilter) {
  auto set = MakeFixture();
  set->SetFilter("H=5");
  set->SetFiltered(true);
  const int deep = 10000;
  // The text is well formed, with as many closing parentheses as opening ones, so depth is the one
  // reason to refuse it.
  std::string nested = std::string(deep, '(') + "ID=1" + std::string(deep, ')');
  try {
    set->SetFilter(nested);
    FAIL() << "accepted";
  } catch (const Parsers::EExpressionError& e) {
    // The text begins with the parentheses and positions count from 1, so position 257 is the
    // 257th opening one: 256 levels are accepted and the next is refused, long before the 10000th
    // is reached.
    EXPECT_EQ(e.Position(), 257);
    EXPECT_EQ(e.Token(), "(");
  }
  EXPECT_EQ(set->Filter(), "H=5");
  EXPECT_EQ(VisibleIds(*set), (std::vector<int>{1, 2, 3, 4}));

  std::string chain;
  // Each link is the constant 0, which is false, so the chain adds 20000 operators without
  // selecting a row. The condition appended after it decides the result alone.
  for (int i = 0; i < 20000; ++i) chain += "0 or ";
  set->SetFilter(chain + "ID=3");
  EXPECT_EQ(VisibleIds(*set), std::vector<int>{3});
  std::string sum = "H";
  for (int i = 0; i < 20000; ++i) sum += "+0";
  // Joins both long chains in one text. The first part selects rows 3 and 5; the sum adds zeros to
  // H and so equals H, which is 5 in row 3 and 4 in row 5. Row 3 alone passes both parts. Losing
  // either part would change the answer.
  set->SetFilter("(" + chain + "ID=3 or ID=5) and (" + sum + " = 5)");
  EXPECT_EQ(VisibleIds(*set), std::vector<int>{3});
}

// A word without quotes that is no column is taken as a text constant. Compared with an integer
// column it has to convert to a number, and since a constant can be tried without reading a
// record, the error comes from SetFilter itself.
TEST(FilterErrors, TextThatDoesNotConvertAgainstANumberRaisesAndKeepsTheView) {
  auto set = MakeFixture();
  set->SetFilter("ID=5");
  set->SetFiltered(true);
  // The general base class is expected here, so the test fixes that the call raises but not the
  // position or token.
  EXPECT_THROW(set->SetFilter("(Группа=пять)"), EBaseException);
  // The former text and its single visible row must survive the refused change.
  EXPECT_EQ(set->Filter(), "ID=5");
  EXPECT_EQ(VisibleIds(*set), std::vector<int>{5});
}

// Covers the failure that parsing cannot foresee: the text is valid, but a value stored in a
// record does not convert.
TEST(FilterErrors, EvaluationFailureOnSwitchingOnKeepsTheView) {
  auto set = MakeFixture();
  // Arithmetic on a text column: "xabcx" does not convert to a number.
  set->SetFilter("Имя - 0 = 3");
  // SetFilter has accepted the text; the rows are tested when filtering is switched on. Rows 1 and
  // 2 hold "3" and would match, and row 3 holds "xabcx", which raises. A partly built view must
  // not be left behind.
  EXPECT_THROW(set->SetFiltered(true), EBaseException);
  // The switch has to stay off after the failure, so that the five rows remain visible and the
  // caller can correct the text and try again.
  EXPECT_FALSE(set->Filtered());
  EXPECT_EQ(set->RecordCount(), 5);
}

// Follows one callback through four states: set but not filtering, alone, combined with a text,
// and removed. A record is shown when both the text and the callback accept it.
TEST(FilterCallback, CombinesWithTheTextAndSeesTheTestedRecord) {
  auto set = MakeFixture();
  // The callback keeps its state here, reached through the data pointer stored in the event. The
  // set holds that pointer, so this object has to exist for as long as the callback is installed.
  struct Seen {
    std::vector<int> Ids;
  } seen;
  // The lambda captures nothing; what it needs arrives through its arguments. It reads ID from the
  // set it is given, which gives the right answer only if that set stands on the record being
  // tested during the call.
  TFilterRecordEvent onlyOdd{[](void* data, TStaticSet& ds, bool& accept) {
                               int id = ds.FieldByName("ID")->AsInteger();
                               static_cast<Seen*>(data)->Ids.push_back(id);
                               accept = id % 2 == 1;
                             },
                             &seen};
  set->SetOnFilterRecord(onlyOdd);
  EXPECT_EQ(set->RecordCount(), 5) << "callback applies only while Filtered";
  // An empty text restricts nothing, so the callback alone decides and the odd IDs 1, 3 and 5
  // remain.
  set->SetFilter("");
  set->SetFiltered(true);
  EXPECT_EQ(VisibleIds(*set), (std::vector<int>{1, 3, 5}));
  // The text keeps rows 1 to 4 and the callback keeps odd IDs, which leaves 1 and 3. Filtering is
  // already on, so the new text must rebuild the view at once.
  set->SetFilter("H=5");
  EXPECT_EQ(VisibleIds(*set), (std::vector<int>{1, 3}));
  // The getter must return an event equal to the one that was set.
  EXPECT_TRUE(set->OnFilterRecord() == onlyOdd);
  // An empty event removes the callback. The text filter stays in force, so rows 2 and 4 come back
  // while row 5, with H equal to 4, remains hidden. This also drops the set's pointer to seen,
  // which is destroyed before the set because it was declared later.
  set->SetOnFilterRecord({});
  EXPECT_EQ(VisibleIds(*set), (std::vector<int>{1, 2, 3, 4}));
}

// Row 1 stores "A" and row 4 stores "a". The default comparison treats them as equal; the
// case-sensitive one keeps row 1 alone.
TEST(FilterCase, CaseSensitiveSetComparesExactly) {
  auto set = MakeFixture();
  set->SetFilter("FieldName=\"A\"");
  set->SetFiltered(true);
  EXPECT_EQ(VisibleIds(*set), (std::vector<int>{1, 4}));
  // The mode is changed while the filter is on and its text is not set again, so this call itself
  // has to refresh the view.
  set->SetCaseSensitive(true);
  EXPECT_EQ(VisibleIds(*set), std::vector<int>{1});
}

// A set that is not open has no records, but its fields are defined, and that is enough to check a
// filter's syntax and column names. Both the text and the switch are remembered and take effect
// once the set is open.
TEST(FilterClosed, TextIsCheckedAgainstFieldsAndAppliedAtOpen) {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("ID", ftInteger);
  EXPECT_THROW(set->SetFilter("ID = = 2"), Parsers::EExpressionError);
  // The column must have been created before a filter may name it, even on a closed set; otherwise
  // the text is refused at once and not later at opening.
  EXPECT_THROW(set->SetFilter("Missing is null"), Parsers::EExpressionError);
  set->SetFilter("ID > 1");
  set->SetFiltered(true);
  set->Open();
  // The records are posted while the filter is already on. The one with ID 1 is accepted by Post
  // but does not appear in the view, which shows that each posted record is tested against the
  // filter.
  for (int i = 1; i <= 3; ++i) {
    set->Append();
    set->FieldByName("ID")->SetAsInteger(i);
    set->Post();
  }
  EXPECT_EQ(VisibleIds(*set), (std::vector<int>{2, 3}));
}

}  // namespace

namespace {

// A date column can be compared with a date written as text or with a plain day number. A text
// without a time means midnight of that day.
TEST(FilterDates, DateTimeColumnsCompareWithDateTextsAndDayNumbers) {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("ID", ftInteger);
  set->CreateField("Created", ftDateTime);
  set->Open();
  // Rows 1 and 3 share the same day, but row 3 is at noon. That separates a comparison of whole
  // moments from one of calendar days.
  const TDateTime dates[] = {EncodeDate(2024, 1, 5), EncodeDate(2024, 3, 1),
                             EncodeDateTime(2024, 1, 5, 12, 0, 0)};
  for (int i = 0; i < 3; ++i) {
    set->Append();
    set->FieldByName("ID")->SetAsInteger(i + 1);
    set->FieldByName("Created")->SetAsDateTime(dates[i]);
    set->Post();
  }
  struct Case {
    const char* Text;
    std::vector<int> Ids;
  };
  // The text order is day, month, year: '05.01.2024' is the fifth of January and equals row 1. Row
  // 3 is half a day later, so it is greater and not equal. The upper bound of the between case
  // carries a time, so that it reaches into the last day of the month. As TDateTime day numbers,
  // rows 1 and 3 are 45296 and 45296.5 and row 2 is 45352, so 45300 separates them.
  const Case cases[] = {
      {"Created = '05.01.2024'", {1}},
      {"Created > '05.01.2024'", {2, 3}},
      {"Created between '01.01.2024' and '31.01.2024 23:59'", {1, 3}},
      {"Created < 45300", {1, 3}},
  };
  for (const Case& c : cases) {
    set->SetFilter(c.Text);
    set->SetFiltered(true);
    EXPECT_EQ(VisibleIds(*set), c.Ids) << c.Text;
  }
}

// An integer column, or its remainder by a literal, between two literals (the range filter of a
// typed classifier code) is read straight from the records: it keeps the rows it keeps written
// by hand and the rows of the general comparison, here the same condition with "+ 0" added,
// over nulls (read as 0), negatives, values beyond 2^53 and bounds that are not whole.
TEST(FilterRanges, AnIntegerColumnOrItsRemainderBetweenLiteralsKeepsTheRowsOfTheGeneralOne) {
  // From 2^53 upwards a double can no longer hold every whole number: 2^53 + 1 rounds to 2^53 and
  // 2^53 + 3 rounds to 2^53 + 4. The values built from this constant show where integer and
  // floating-point comparison could disagree.
  constexpr int64_t kBeyond = int64_t{1} << 53;
  // The IDs are the positions in this list, counted from 1: the null is 1, 102003 is 5, and the
  // smallest 64-bit value is 15. The expected lists below depend on that order, so new values
  // belong at the end.
  const std::optional<int64_t> values[] = {std::nullopt,
                                           0,
                                           7,
                                           -7,
                                           102003,
                                           20102999,
                                           10102000,
                                           -102500,
                                           2147483647,
                                           kBeyond,
                                           kBeyond + 1,
                                           kBeyond + 3,
                                           -kBeyond - 1,
                                           std::numeric_limits<int64_t>::max(),
                                           std::numeric_limits<int64_t>::min()};
  auto set = MakeRef<TStaticSet>();
  set->CreateField("ID", ftInteger);
  set->CreateField("I", ftInteger);
  set->CreateField("L", ftLargeint);
  set->Open();
  int id = 0;
  for (const std::optional<int64_t>& v : values) {
    set->Append();
    set->FieldByName("ID")->SetAsInteger(++id);
    // The 32-bit column takes just the values that fit it. For the larger ones it stays null and
    // is read as 0, so rows 10 to 15 act like row 1 in the conditions on I.
    if (v && *v >= std::numeric_limits<int32_t>::min() && *v <= std::numeric_limits<int32_t>::max())
      set->FieldByName("I")->SetAsInteger(static_cast<int>(*v));
    if (v) set->FieldByName("L")->SetAsLargeInt(*v);
    set->Post();
  }
  struct Case {
    const char* Text;
    const char* General;
    std::vector<int> Ids;
  };
  // A remainder takes the sign of the dividend: -102500 mod 1000 is -500, so row 8 lies between
  // -999 and -1, and 20102999 mod 10000000 is 102999, the inclusive upper bound. Reversed bounds
  // select nothing. The last case follows floating-point rounding: the largest 64-bit value has
  // the exact remainder 2^53 - 1, but as a double it becomes 2^63, whose remainder is 0, so row 14
  // is listed. Reading the records directly has to reproduce that rounding.
  const Case cases[] = {
      {"(L mod 10000000) between 102000 and 102999",
       "((L mod 10000000) + 0) between 102000 and 102999",
       {5, 6, 7}},
      {"(I mod 10000000) between 102000 and 102999",
       "((I mod 10000000) + 0) between 102000 and 102999",
       {5, 6, 7}},
      {"(L mod 1000) between 3 and 3", "((L mod 1000) + 0) between 3 and 3", {5}},
      {"(L mod 1000) between -999 and -1",
       "((L mod 1000) + 0) between -999 and -1",
       {4, 8, 13, 15}},
      {"(L mod -1000) between 0 and 0", "((L mod -1000) + 0) between 0 and 0", {1, 2, 7}},
      {"(L mod 10) not between 1 and 9",
       "((L mod 10) + 0) not between 1 and 9",
       {1, 2, 4, 7, 8, 13, 15}},
      {"L between -7 and 7", "(L + 0) between -7 and 7", {1, 2, 3, 4}},
      {"I not between -7 and 7", "(I + 0) not between -7 and 7", {5, 6, 7, 8, 9}},
      {"L between 2,5 and 7,5", "(L + 0) between 2,5 and 7,5", {3}},
      {"L between 7 and -7", "(L + 0) between 7 and -7", {}},
      {"L between 9007199254740992 and 9007199254740993",
       "(L + 0) between 9007199254740992 and 9007199254740993",
       {10, 11}},
      {"L between -9007199254740993 and -9007199254740992",
       "(L + 0) between -9007199254740993 and -9007199254740992",
       {13}},
      {"(L mod 9007199254740992) between 0 and 4",
       "((L mod 9007199254740992) + 0) between 0 and 4",
       {1, 2, 10, 11, 12, 13, 14, 15}},
  };
  for (const Case& c : cases) {
    set->SetFilter(c.General);
    set->SetFiltered(true);
    // The general form is evaluated first and its rows are copied, because the next SetFilter
    // replaces the view on the same set.
    const std::vector<int> general = VisibleIds(*set);
    set->SetFilter(c.Text);
    EXPECT_EQ(VisibleIds(*set), general) << c.Text;
    // Comparing the two forms alone would miss an error they share, so the result is also checked
    // against the list written by hand.
    EXPECT_EQ(VisibleIds(*set), c.Ids) << c.Text;
  }
}

// A set (ID, N, S) with the rows given as (N, S).
Ref<TStaticSet> MakeTextNumbers(const std::vector<std::pair<int, const char*>>& rows) {
  // Builds a small unfiltered set whose IDs count the rows from 1. S is a text column that may or
  // may not hold a number, which lets a caller choose the record on which a numeric comparison
  // fails. The cursor is not rewound, so callers move it themselves.
  auto set = MakeRef<TStaticSet>();
  set->CreateField("ID", ftInteger);
  set->CreateField("N", ftInteger);
  set->CreateField("S", ftString, 20);
  set->Open();
  int id = 0;
  for (const auto& [n, text] : rows) {
    set->Append();
    set->FieldByName("ID")->SetAsInteger(++id);
    set->FieldByName("N")->SetAsInteger(n);
    set->FieldByName("S")->SetAsString(text);
    set->Post();
  }
  return set;
}

// When a stored value stops an evaluation, the error must tell the user which filter failed, where
// in its text, and on what value.
TEST(FilterErrors, ConversionDuringEvaluationNamesTheFilterAndThePosition) {
  struct Case {
    const char* Text;
    int Position;  // the operation that needed a number
  };
  // The position is that of the operation that needed the number, not of the column that supplied
  // the text: in ID <= S it is the operator at character 4, and in -S = 1 the sign at character 1.
  const Case cases[] = {
      {"ID <= S", 4}, {"S - 0 = 3", 3}, {"ID in (S, 7)", 4}, {"ID between S and 9", 4},
      {"-S = 1", 1},
  };
  for (const Case& c : cases) {
    // A new set for each case, so that it starts unfiltered. Its first record converts and its
    // second does not, so success on the first must not hide the failure.
    auto set = MakeTextNumbers({{1, "5"}, {2, "abc"}});
    set->SetFilter(c.Text);
    try {
      set->SetFiltered(true);
      // ADD_FAILURE records the problem and goes on, so the remaining cases still run; FAIL would
      // leave the whole test at the first accepted text.
      ADD_FAILURE() << "accepted: " << c.Text;
    } catch (const Parsers::EExpressionError& e) {
      const std::string message = e.what();
      EXPECT_EQ(e.Position(), c.Position) << message;
      EXPECT_NE(message.find("\"" + std::string(c.Text) + "\""), std::string::npos) << message;
      // The message gives the position after the Russian word for it, so a bare number elsewhere
      // in the text does not satisfy the check.
      EXPECT_NE(message.find("позиции " + std::to_string(c.Position)), std::string::npos)
          << message;
      EXPECT_NE(message.find("abc"), std::string::npos) << message;
    }
    EXPECT_FALSE(set->Filtered()) << c.Text;
  }
}

// Posting tests the record against the active filter, and that test can raise. It must come before
// anything is stored or logged: a failed Post leaves the record in editing, from where the caller
// can correct the value and post again, or cancel.
TEST(FilterErrors, FilterFailingOnAPostedRecordFailsThePostAndStoresNothing) {
  auto set = MakeTextNumbers({{1, "5"}, {9, "7"}});
  // Turned on after the two starting rows are in place, so they do not count as pending changes
  // and the counts below cover just what this test does.
  set->SetCachedUpdates(true);
  set->SetFilter("N <= S");
  set->SetFiltered(true);
  // With N <= S the first record passes, 1 against 5, and the second fails, 9 against 7. ASSERT
  // stops here if that is not so, since the later steps build on this view.
  ASSERT_EQ(VisibleIds(*set), std::vector<int>{1});

  // A new record the filter cannot judge stays new, and the set holds nothing more.
  set->Append();
  set->FieldByName("ID")->SetAsInteger(3);
  set->FieldByName("N")->SetAsInteger(1);
  set->FieldByName("S")->SetAsString("abc");
  // The value "abc" has no numeric form, so the filter can neither accept nor reject the record
  // and the error passes out of Post.
  EXPECT_THROW(set->Post(), Parsers::EExpressionError);
  EXPECT_EQ(set->State(), dsInsert);
  // Relation counts the stored records whether or not the filter shows them: two here, although
  // one is visible. A half-finished insert would raise it to three.
  EXPECT_EQ(set->Relation().RecordCount(), 2);
  EXPECT_FALSE(set->UpdatesPending());
  // The same pending record is corrected and posted again, without another Append, which works
  // only if the failed Post kept the insert state and the values already entered.
  set->FieldByName("S")->SetAsString("3");
  set->Post();
  EXPECT_EQ(VisibleIds(*set), (std::vector<int>{1, 3}));
  // One insert gives one logged change; the earlier failed attempt must not have left an entry of
  // its own.
  EXPECT_EQ(set->ChangeCount(), 1);

  // An edit the filter cannot judge stays pending: no change is logged, Cancel restores it.
  set->First();
  set->Edit();
  set->FieldByName("S")->SetAsString("x");
  EXPECT_THROW(set->Post(), Parsers::EExpressionError);
  EXPECT_EQ(set->State(), dsEdit);
  // The count is still the one from the insert, so the refused edit was not logged.
  EXPECT_EQ(set->ChangeCount(), 1);
  // Cancel has to restore both the value and the update status; a record left marked as modified
  // would later be treated as a change to apply.
  set->Cancel();
  EXPECT_EQ(set->FieldByName("S")->AsString(), "5");
  EXPECT_EQ(set->UpdateStatus(), usUnmodified);
  EXPECT_EQ(VisibleIds(*set), (std::vector<int>{1, 3}));

  // The same for a record-filter callback that raises on the record.
  set->SetFilter("");
  // The text filter is cleared first, so the callback is the only possible source of an error. It
  // raises the base exception type, not an expression error, and Post must undo its work for that
  // as well.
  set->SetOnFilterRecord({[](void*, TStaticSet& ds, bool& accept) {
                            if (ds.FieldByName("S")->AsString() == "boom")
                              throw EBaseException("отказ фильтра");
                            accept = true;
                          },
                          nullptr});
  set->Append();
  set->FieldByName("ID")->SetAsInteger(4);
  set->FieldByName("S")->SetAsString("boom");
  EXPECT_THROW(set->Post(), EBaseException);
  EXPECT_EQ(set->State(), dsInsert);
  // Three are stored: the two starting rows and the insert that succeeded. The record still being
  // entered is not among them.
  EXPECT_EQ(set->Relation().RecordCount(), 3);
  set->Cancel();
  // Record 2 is visible again because the text that hid it is gone and the callback accepts
  // whatever it does not raise on.
  EXPECT_EQ(VisibleIds(*set), (std::vector<int>{1, 2, 3}));
}

// Without an escape clause both * and % are wildcards. The clause names one character that makes
// the following wildcard, or the escape character itself, stand for itself.
TEST(FilterLike, EscapeCharacterMakesWildcardsMatchThemselves) {
  auto set = MakeRef<TStaticSet>();
  set->CreateField("ID", ftInteger);
  set->CreateField("Name", ftString, 20);
  set->Open();
  // The names come in near pairs, so that an escape that is ignored selects an extra row: "500"
  // differs from "50%", and "axb" from "a*b", in just the character that a wildcard would cover.
  const char* const names[] = {"50%", "500", "5_0", "a*b", "axb", "a\\b", "Ж%ж"};
  int id = 0;
  for (const char* name : names) {
    set->Append();
    set->FieldByName("ID")->SetAsInteger(++id);
    set->FieldByName("Name")->SetAsString(name);
    set->Post();
  }
  struct Case {
    const char* Text;
    std::vector<int> Ids;
  };
  // Backslashes are doubled for C++, so the filter text of the fifth case holds two of them, which
  // match the single one in name 6. '50%*' finds names 1 and 2, while escaping the percent sign
  // leaves name 1. The escaped pattern still ignores letter case, Cyrillic included, so 'ж\%Ж'
  // finds name 7. A pattern that ends in a lone escape character is accepted and matches nothing.
  const Case cases[] = {
      {"Name like '50%*'", {1, 2}},
      {"Name like '50\\%*' escape '\\'", {1}},
      {"Name like '5\\_0' escape '\\'", {3}},
      {"Name like 'a!*b' escape '!'", {4}},
      {"Name like 'a\\\\b' escape '\\'", {6}},
      {"Name not like '*\\%*' escape '\\'", {2, 3, 4, 5, 6}},
      {"Name like 'ж\\%Ж' escape '\\'", {7}},
      {"Name like 'a\\' escape '\\'", {}},
  };
  for (const Case& c : cases) {
    set->SetFilter(c.Text);
    set->SetFiltered(true);
    EXPECT_EQ(VisibleIds(*set), c.Ids) << c.Text;
  }
  // The escape must be exactly one character, and the word must be followed by it. Both mistakes
  // are found when the text is set, before a record is tested.
  EXPECT_THROW(set->SetFilter("Name like 'a' escape 'ab'"), Parsers::EExpressionError);
  EXPECT_THROW(set->SetFilter("Name like 'a' escape"), Parsers::EExpressionError);
}

}  // namespace
