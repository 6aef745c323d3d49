// The fetch dialog's work without its window, over in-memory fields descriptions with the
// designer's column names and with those of the layer-description editor: the rows it loads, the
// formulas it writes, the fields it adds from the source description and what it refuses.
#include <gtest/gtest.h>

#include "designer/formulas/FetchFormulaDialog.h"
#include "platform/core/Exceptions.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"

namespace fetch_formula_dialog_test {

using namespace Ufetchdialog;

//! A field of a description: name, role, type, formula, aggregate function.
struct TRow {
  std::string Name;
  int Role, Type;
  std::string Formula, Aggregate;
};

//! A fields description with the columns of `columns`' roles.
Ref<TStaticSet> Fields(const TFieldColumns& columns, const std::vector<TRow>& rows) {
  // A column is created once, under the first type asked for. The name, formula and role columns
  // come first, so a role that maps to one of them, or two roles that share a column, add nothing
  // more; a role without a column is skipped.
  auto set = MakeRef<TStaticSet>();
  std::vector<std::string> made;
  const auto add = [&](const std::string& name, TFieldType type) {
    if (name.empty() || std::find(made.begin(), made.end(), name) != made.end()) return;
    made.push_back(name);
    set->CreateField(name, type, type == ftString ? 1024 : 0);
  };
  add(columns.Name, ftString);
  add(columns.Formula, ftString);
  add(columns.Role, ftInteger);
  for (const auto& [role, column] : columns.Roles)
    add(column, role == "РольПоля" || role == "ТипПоля" || role == "FieldType" ||
                        role == "FieldRole" || role == "FieldSize" || role == "Width" ||
                        role == "FieldPosition"
                    ? ftInteger
                    : ftString);
  set->Open();
  for (const TRow& row : rows) {
    set->Append();
    set->FieldByName(columns.Name)->SetAsString(row.Name);
    set->FieldByName(columns.Role)->SetAsInteger(row.Role);
    set->FieldByName(columns.Of("ТипПоля"))->SetAsInteger(row.Type);
    // An empty formula or aggregate is not assigned at all, so the field keeps the value a newly
    // appended row has.
    if (!row.Formula.empty()) set->FieldByName(columns.Formula)->SetAsString(row.Formula);
    if (!row.Aggregate.empty())
      set->FieldByName(columns.Of("АгрегирующаяФункция"))->SetAsString(row.Aggregate);
    set->Post();
  }
  // The cursor ends on the first row, which is why a test may call Load at once when that row
  // holds the formula to open.
  set->First();
  return set;
}

// An absent column, a null and an empty string all read as "", so a comparison with "" cannot tell
// them apart.
std::string Text(TStaticSet& set, const std::string& column) {
  TField* field = set.FindField(column);
  return field && !field->IsNull() ? field->AsString() : std::string();
}

//! The rows of a table as "current|source|insert|aggregate" (keys: "current|source").
std::vector<std::string> Rows(TStaticSet& set) {
  // The two tables are told apart by the "Aggregate" column, which the key table lacks. The walk
  // leaves the cursor past the last row, so a caller that edits a row afterwards must position the
  // set again.
  std::vector<std::string> out;
  const bool dest = set.FindField("Aggregate") != nullptr;
  for (set.First(); !set.Eof(); set.Next())
    out.push_back(dest ? Text(set, "CurrentLayerFieldName") + "|" +
                             Text(set, "SourceLayerFieldName") + "|" +
                             Text(set, "CurrentCanInsert") + "|" + Text(set, "Aggregate")
                       : Text(set, "CurrentLayerField") + "|" + Text(set, "SourceLayerField"));
  return out;
}

// Stops on the first row with exactly this text, letter case included, and leaves the cursor there
// for the checks that follow. When no row matches, the set stays at its end.
bool Go(TStaticSet& set, const std::string& column, const std::string& name) {
  for (set.First(); !set.Eof(); set.Next())
    if (Text(set, column) == name) return true;
  return false;
}

//! The source layer's fields description.
class TFakeSource : public ISourceFields {
 public:
  std::map<std::string, std::map<std::string, Variant>> Fields;
  // Counts every Find, including those that find nothing, so a test can check how often Save turns
  // to the source description.
  int Asked = 0;
  std::vector<std::string> Names() override {
    std::vector<std::string> out;
    for (const auto& [name, params] : Fields) out.push_back(name);
    return out;
  }
  std::optional<std::map<std::string, Variant>> Find(const std::string& name) override {
    ++Asked;
    const auto at = Fields.find(name);
    if (at == Fields.end()) return std::nullopt;
    return at->second;
  }
};

const std::string kFetch = "ВзятьИз(\"Ист\",\"С1\",\"Код\",да)";

TEST(FetchFormulaDialogTest, OpeningListsTheSiblingsOfTheSameSourceWithTheirAggregates) {
  const TFieldColumns& c = DesignerColumns();
  // Opened on А, the load should take Б although its function, source and key differ in letter
  // case. В reads its flag 1 as "да" but gets no default aggregate, because type 3 is not a summed
  // type; Г keeps its stored MAX. Д differs by source, Е by filter, and З is a single-line
  // formula, so they stay out.
  Ref<TStaticSet> fields =
      Fields(c, {{"Код", 1, 1, "", ""},
                 {"А", 2, 4, kFetch, ""},
                 {"Б", 3, 1, "взятьиз(\"ист\",\"С2\",\"код\",нет)", ""},
                 {"В", 2, 3, "ВзятьИз(\"Ист\",\"С3\",\"Код\",1)", ""},
                 {"Г", 2, 4, "ВзятьИз(\"Ист\",\"С4\",\"Код\",да)", "MAX"},
                 {"Д", 2, 4, "ВзятьИз(\"Другой\",\"С5\",\"Код\",да)", ""},
                 {"Е", 2, 4, "ВзятьИзСФильтром(\"Ист\",\"С6\",\"Код\",да,\"X=1\")", ""},
                 // A priority that is no integer: read as another formula, the others still load.
                 {"Ж", 2, 4, "ВзятьИзСингл(\"Ист\",\"С7\",\"Код\",да,\"\",abc)", ""},
                 {"З", 2, 4, "ВзятьИзСингл(\"Ист\",\"З=С8\",\"Код\",да,\"\",-1)", ""}});
  ASSERT_TRUE(Go(*fields, "ИмяПоля", "А"));
  TFetchDialogModel model;
  model.Load(*fields, c);
  EXPECT_EQ(Rows(*model.DestFields()),
            (std::vector<std::string>{"А|С1|1|SUM", "Б|С2|0|SUM", "В|С3|1|", "Г|С4|1|MAX"}));
  // A key written without "=" names the same field on both sides.
  EXPECT_EQ(Rows(*model.Keys()), (std::vector<std::string>{"Код|Код"}));
  EXPECT_EQ(model.SourceLayer, "Ист");
  EXPECT_FALSE(model.SingleLine);
  EXPECT_EQ(model.Priority, "-1");
  EXPECT_EQ(Text(*fields, "ИмяПоля"), "А") << "the caller's row stays";

  // A new row is numbered by the count and gets "SUM"; another source empties both tables.
  model.DestFields()->Append();
  // Four rows were loaded, and the count taken for the new row does not include the row itself.
  EXPECT_EQ(model.DestFields()->FieldByName("Number")->AsInteger(), 4);
  EXPECT_EQ(Text(*model.DestFields(), "Aggregate"), "SUM");
  model.DestFields()->Cancel();
  model.ChooseSource("Новый", "Новый слой");
  EXPECT_TRUE(model.DestFields()->IsEmpty());
  EXPECT_TRUE(model.Keys()->IsEmpty());
  EXPECT_EQ(model.SourceLayer, "Новый");

  // Another formula, or none, opens empty.
  ASSERT_TRUE(Go(*fields, "ИмяПоля", "Код"));
  // The same model is loaded again while it still holds the source "Новый", so this also checks
  // that Load clears the earlier state.
  model.Load(*fields, c);
  EXPECT_TRUE(model.DestFields()->IsEmpty());
  EXPECT_EQ(model.SourceLayer, "");
}

TEST(FetchFormulaDialogTest, ASingleLineFormulaOpensItsMappingAndWritesOneFormula) {
  const TFieldColumns& c = DesignerColumns();
  // The mapping mixes ";" and "," as separators, writes its functions in lower case and gives Б
  // none. The rows expected below have upper-case names and SUM for Б, and each row takes the
  // formula's single flag "нет" as 0.
  Ref<TStaticSet> fields = Fields(
      c,
      {{"А", 2, 4, "ВзятьИзСингл(\"Ист\",\"А=max(С1);Б=С2,В=last(С3)\",\"К=Код\",нет,\"F\",7)", ""},
       {"Б", 2, 4, "", ""},
       {"В", 2, 4, "", ""}});
  TFetchDialogModel model;
  model.Load(*fields, c);
  EXPECT_TRUE(model.SingleLine);
  EXPECT_TRUE(model.OpenedSingleLine());
  EXPECT_EQ(model.Priority, "7");
  EXPECT_EQ(model.Filter, "F");
  EXPECT_EQ(Rows(*model.DestFields()),
            (std::vector<std::string>{"А|С1|0|MAX", "Б|С2|0|SUM", "В|С3|0|LAST"}));
  EXPECT_EQ(Rows(*model.Keys()), (std::vector<std::string>{"К|Код"}));
  // The first row allowed to insert makes the formula's flag.
  ASSERT_TRUE(Go(*model.DestFields(), "CurrentLayerFieldName", "Б"));
  model.DestFields()->Edit();
  model.DestFields()->FieldByName("CurrentCanInsert")->SetAsInteger(1);
  model.DestFields()->Post();
  // Save takes the current row as the one the dialog opened on, so the cursor must be on А for the
  // formula to land there.
  fields->First();
  // The source callback raises, so asking for it would fail the test. Every row already names its
  // current field, and the key's К counts as named even though this layer has no such field.
  model.Save(*fields, c, [&]() -> ISourceFields& { throw EBaseException("не спрашивать"); });
  EXPECT_EQ(Text(*fields, "ИмяПоля"), "А");
  // The written mapping is normalised: commas throughout, and an explicit SUM for С2. The flag
  // turns to "да" because of Б alone, while К=Код keeps both names because they differ.
  EXPECT_EQ(Text(*fields, "Формула"),
            "ВзятьИзСингл(\"Ист\",\"А=MAX(С1),Б=SUM(С2),В=LAST(С3)\",\"К=Код\",да,\"F\",7)");
  ASSERT_TRUE(Go(*fields, "ИмяПоля", "Б"));
  EXPECT_EQ(Text(*fields, "Формула"), "") << "one formula carries the line";
}

TEST(FetchFormulaDialogTest, ManyFormulasTurnIntoOneSingleLineFormula) {
  const TFieldColumns& c = DesignerColumns();
  Ref<TStaticSet> fields =
      Fields(c, {{"А", 2, 4, kFetch, ""}, {"Б", 2, 4, "ВзятьИз(\"Ист\",\"С2\",\"Код\",нет)", ""}});
  TFetchDialogModel model;
  model.Load(*fields, c);
  // The rows carry the flags "да" and "нет", which must merge into one "да". The combined formula
  // goes to the current row А, and Б, now covered by its mapping, loses its own.
  model.SingleLine = true;
  model.Priority = "5";
  model.Save(*fields, c, [&]() -> ISourceFields& { throw EBaseException("не спрашивать"); });
  EXPECT_EQ(Text(*fields, "ИмяПоля"), "А");
  EXPECT_EQ(Text(*fields, "Формула"),
            "ВзятьИзСингл(\"Ист\",\"А=SUM(С1),Б=SUM(С2)\",\"Код\",да,\"\",5)");
  ASSERT_TRUE(Go(*fields, "ИмяПоля", "Б"));
  EXPECT_EQ(Text(*fields, "Формула"), "");
}

TEST(FetchFormulaDialogTest, ASingleLineFormulaTurnedBackRefusesARowThatHasAFormula) {
  const TFieldColumns& c = DesignerColumns();
  Ref<TStaticSet> fields =
      Fields(c, {{"А", 2, 4, "ВзятьИзСингл(\"Ист\",\"А=С1,Б=С2\",\"Код\",да,\"\",-1)", ""},
                 {"Б", 2, 4, "Сложить(А, 1)", ""}});
  TFetchDialogModel model;
  model.Load(*fields, c);
  // Turning the single line back needs a separate formula in each mapped row. А can take one, but
  // Б holds a calculation that must not be overwritten, so Save raises on reaching it.
  model.SingleLine = false;
  try {
    model.Save(*fields, c, [&]() -> ISourceFields& { throw EBaseException("не спрашивать"); });
    FAIL() << "no refusal";
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(),
                 "Ошибка денормализации однострочного ВзятьИз: в поле Б уже задана формула "
                 "вычисления!");
  }
  ASSERT_TRUE(Go(*fields, "ИмяПоля", "А"));
  EXPECT_EQ(Text(*fields, "Формула"), "ВзятьИз(\"Ист\",\"С1\",\"Код\",да)")
      << "the row written before stays";
  ASSERT_TRUE(Go(*fields, "ИмяПоля", "Б"));
  EXPECT_EQ(Text(*fields, "Формула"), "Сложить(А, 1)");
  // The refusal must not leave the set in an edit state, since the caller goes on using it.
  EXPECT_EQ(fields->State(), dsBrowse);
}

// A source field the layer lacks is copied from the source description (a field of type 4 with
// role 3), over the designer's Russian columns and over the editor's English ones.
TEST(FetchFormulaDialogTest, AMissingFieldIsAddedFromTheSourceDescription) {
  for (const TFieldColumns* columns : {&DesignerColumns(), &LayerEditorColumns()}) {
    const TFieldColumns& c = *columns;
    SCOPED_TRACE(c.Name);
    Ref<TStaticSet> fields = Fields(c, {{"А", 2, 4, kFetch, ""}, {"Код", 1, 1, "", ""}});
    TFakeSource source;
    source.Fields["Сумма"] = {
        {"FieldName", Variant("Сумма")},     {"DisplayLabel", Variant("Итог")},
        {"DBName", Variant("FLOATFIELD03")}, {"FieldType", Variant(4)},
        {"FieldRole", Variant(2)},           {"DefaultValue", Variant("0")},
        {"FieldSize", Variant(8)},           {"Mask", Variant("#.00")},
        {"FieldPosition", Variant(70)},      {"Width", Variant(90)}};
    // This description gives only three parameters, so adding the field must also cope with roles
    // that have no value.
    source.Fields["Код2"] = {
        {"FieldName", Variant("Код2")}, {"FieldType", Variant(1)}, {"FieldRole", Variant(1)}};
    TFetchDialogModel model;
    model.Load(*fields, c);
    // The current field name is left blank in these rows, which is how a row asks for its source
    // field to be added. "Нет" is unknown to the source as well, so nothing can be created for it.
    for (const char* name : {"Сумма", "Нет"}) {
      model.DestFields()->Append();
      model.DestFields()->FieldByName("SourceLayerFieldName")->SetAsString(name);
      model.DestFields()->Post();
    }
    model.Keys()->Append();
    // A key row with only its source field filled asks for an addition in the same way.
    model.Keys()->FieldByName("SourceLayerField")->SetAsString("Код2");
    model.Keys()->Post();
    fields->First();
    model.Save(*fields, c, [&]() -> ISourceFields& { return source; });
    // The three questions are for Сумма, Нет and Код2; the failed search counts too. Код is
    // already in the layer and needs none.
    EXPECT_EQ(source.Asked, 3) << "the source asked once for each field the layer lacks";
    ASSERT_TRUE(Go(*fields, c.Name, "Сумма"));
    EXPECT_EQ(Text(*fields, c.Of("DisplayLabel")), "Итог");
    EXPECT_EQ(Text(*fields, c.Of("DBName")), "FLOATFIELD03");
    EXPECT_EQ(Text(*fields, c.Of("FieldType")), "4");
    // The source gives role 2, so this value shows that the role is changed on the way and not
    // copied like the other parameters.
    EXPECT_EQ(Text(*fields, c.Of("FieldRole")), "3") << "type 4 takes role 3";
    EXPECT_EQ(Text(*fields, c.Of("Mask")), "#.00");
    EXPECT_EQ(Text(*fields, c.Of("Width")), "90");
    // The insert flag of the new row was never set and is written as "нет". The added key gets the
    // same name on both sides, so it appears as plain Код2 after Код.
    EXPECT_EQ(Text(*fields, c.Formula), "ВзятьИз(\"Ист\",\"Сумма\",\"Код,Код2\",нет)");
    ASSERT_TRUE(Go(*fields, c.Name, "Код2"));
    // A field added for a key is only matched on and receives no formula of its own.
    EXPECT_EQ(Text(*fields, c.Formula), "");
    EXPECT_FALSE(Go(*fields, c.Name, "Нет"));
    ASSERT_TRUE(Go(*fields, c.Name, "А"));
    // The keys are common to all the rows, so the formula that was already there is rewritten with
    // the new key and keeps its flag "да".
    EXPECT_EQ(Text(*fields, c.Formula), "ВзятьИз(\"Ист\",\"С1\",\"Код,Код2\",да)");
    // Save also fills in the current name of the row whose field it added. The row for Нет keeps a
    // blank current name and yields no formula.
    EXPECT_EQ(Rows(*model.DestFields()),
              (std::vector<std::string>{"А|С1|1|SUM", "Сумма|Сумма||SUM", "|Нет||SUM"}));
  }
}

TEST(FetchFormulaDialogTest, AFilterThatWouldNotReadBackAndAPriorityThatIsNoNumberAreRefused) {
  const TFieldColumns& c = DesignerColumns();
  Ref<TStaticSet> fields = Fields(c, {{"А", 2, 4, kFetch, ""}});
  TFetchDialogModel model;
  model.Load(*fields, c);
  const auto save = [&] {
    model.Save(*fields, c, [&]() -> ISourceFields& { throw EBaseException("не спрашивать"); });
  };
  // Both texts have a quote directly before a comma or a closing parenthesis, where a reader would
  // take the filter argument as ended. The single-line option is still off here, so the filter
  // alone causes the refusal.
  for (const char* filter : {"Имя = \"а\", 1", "Имя = \"а\")"}) {
    model.Filter = filter;
    EXPECT_THROW(save(), EBaseException) << filter;
  }
  // This filter is acceptable because its last quote is followed by the argument's own closing
  // quote, not by a comma or parenthesis. The refusals in the next loop therefore come from the
  // priority.
  model.Filter = "Имя = \"а\"";
  model.SingleLine = true;
  for (const char* priority : {"", "ab", "1.5"}) {
    model.Priority = priority;
    EXPECT_THROW(save(), EBaseException) << priority;
  }
  // The checks run before the first write, so after five refused saves the formula is still the
  // one loaded.
  EXPECT_EQ(Text(*fields, "Формула"), kFetch) << "nothing written";
  // The priority is still "1.5" at this point; the save goes through because the priority is
  // checked only for a single-line formula.
  model.SingleLine = false;
  save();
  EXPECT_EQ(Text(*fields, "Формула"),
            "ВзятьИзСФильтром(\"Ист\",\"С1\",\"Код\",да,\"Имя = \"а\"\")");
  // Reading the result back proves the point of the filter check: the inner quotes survive without
  // any escaping.
  EXPECT_EQ(Ufetchformula::ReadFetchFormula(Text(*fields, "Формула"))->Filter, "Имя = \"а\"");
}

TEST(FetchFormulaDialogTest, TheCurrentFieldsOfferedLeaveOutRolesMinusOneAndZero) {
  const TFieldColumns& c = LayerEditorColumns();
  // ID has role 0 and Скрытое role -1, so one row stands for each excluded role.
  Ref<TStaticSet> fields = Fields(c, {{"ID", 0, 1, "", ""},
                                      {"А", 2, 4, "", ""},
                                      {"Скрытое", -1, 3, "", ""},
                                      {"Код", 1, 1, "", ""}});
  EXPECT_EQ(TFetchDialogModel::CurrentChoices(*fields, c), (std::vector<std::string>{"А", "Код"}));
}

}  // namespace fetch_formula_dialog_test
