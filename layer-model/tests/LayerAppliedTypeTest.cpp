/*
 * Checks applied types and their details, and the check of a value by a regular expression, which
 * can take its error message from such a detail. The tests follow the data: types are opened from
 * the database, one type is copied out, the detail for a context is picked, and a detail is handed
 * to the value check through a provider. The connection is filled once with three types and four
 * details, and the expected counts rest on those rows. The last test covers the parameters the
 * controller requires.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layer-model/LayerAppliedType.h"
#include "platform/core/ParamValues.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

// One row to insert. The type goes into RecordIndex, which ties the detail to its applied type.
struct Detail {
  int id;
  int type;
  const char* context;
  const char* mask;
  int size;
  const char* regExp;
  int fieldType;
  const char* message;
};

// Types 10 (three details: default, "A", default), 20 (only context "X"), 30 (no detail).
const Detail kDetails[] = {
    {101, 10, "", "999", 3, "^[0-9]+$", 3, "  Только цифры  "},
    {102, 10, "A", "99.99", 5, "", 6, ""},
    {103, 10, "", "9999", 4, "", 1, ""},
    {201, 20, "X", "", 0, "", 3, ""},
};

Ref<TQueryManager> Connection() {
  // The initializer runs once per process, so the rows are inserted a single time however many
  // tests ask for the connection.
  static Ref<TQueryManager> connection = [] {
    Ref<TQueryManager> qm = SharedTestDatabase().Connect();
    for (auto [id, alias] :
         std::vector<std::pair<int, const char*>>{{10, "Код"}, {20, "Счет"}, {30, "Пустой"}}) {
      TSqlParams p;
      p.SetParam("ID", id);
      p.SetParam("A", alias);
      qm->ExecQuery("insert into LayerFieldTypes (ID, Alias) values (@ID, @A)", p);
    }
    for (const Detail& d : kDetails) {
      TSqlParams p;
      p.SetParam("ID", d.id);
      p.SetParam("R", d.type);
      // An empty context is stored as null, which marks a default detail; the other empty texts
      // are passed on as they are.
      p.SetParam("C", *d.context ? Variant(d.context) : Variant::Null());
      p.SetParam("M", d.mask);
      p.SetParam("S", d.size);
      p.SetParam("E", d.regExp);
      p.SetParam("T", d.fieldType);
      p.SetParam("EM", d.message);
      qm->ExecQuery(
          "insert into LayerFieldTypesDetail (ID, RecordIndex, Alias, Context, Mask, FieldSize, "
          "RegExp, MasterFieldType, ErrorMessage) values (@ID, @R, 'd', @C, @M, @S, @E, @T, @EM)",
          p);
    }
    return qm;
  }();
  return connection;
}

// Takes a type ID, or -1 for all types. The query manager must be set before Open(), which raises
// without one.
Ref<TLayerAppliedType> OpenTypes(int typeID) {
  auto types = MakeRef<TLayerAppliedType>();
  types->Data()->SetQueryManager(Connection());
  types->Open(typeID);
  return types;
}

TEST(LayerAppliedType, OpeningOneTypeLoadsTheDetailsOfEveryType) {
  auto one = OpenTypes(10);
  EXPECT_EQ(one->RecordCount(), 1);
  EXPECT_EQ(one->ID(), 10);
  EXPECT_EQ(one->ContextAlias(), "Код");
  // Only the types are narrowed by the ID: one type is open, yet all four details are there,
  // including the one of type 20.
  EXPECT_EQ(one->Detail()->RecordCount(), 4);
  // The detail set was lent the query manager only for its load.
  EXPECT_FALSE(one->Detail()->Data()->QueryManager());

  auto all = OpenTypes(-1);
  EXPECT_EQ(all->RecordCount(), 3);
}

TEST(LayerAppliedType, OpeningWithoutADatabaseRaises) {
  // No query manager is set on this object or on the details below, so each Open() must raise its
  // own message.
  TLayerAppliedType types;
  try {
    types.Open(-1);
    ADD_FAILURE();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "TLayerAppliedType.Open: объект не соединенен с базой данных");
  }
  TLayerAppliedTypeDetail details;
  try {
    details.Open(-1);
    ADD_FAILURE();
  } catch (const EBaseException& e) {
    EXPECT_STREQ(e.what(), "TLayerFieldType.Open: объект не соединенен с базой данных");
  }
}

TEST(LayerAppliedType, CopiesOfOneTypeAndItsDetails) {
  auto all = OpenTypes(-1);
  auto copy = TLayerAppliedType::CreateFrom(*all, 10);
  EXPECT_EQ(copy->RecordCount(), 1);
  EXPECT_EQ(copy->ContextAlias(), "Код");
  // Details 101, 102 and 103 belong to type 10; 201 belongs to type 20 and stays behind.
  EXPECT_EQ(copy->Detail()->RecordCount(), 3);
  EXPECT_EQ(all->RecordCount(), 3);  // the narrowing is taken off again
  EXPECT_EQ(all->Detail()->RecordCount(), 4);

  // Type 99 does not exist at all, and both cases give the same message.
  for (int missing : {30, 99}) {
    try {
      TLayerAppliedType::CreateFrom(*all, missing);  // 30 has a row but no detail
      ADD_FAILURE() << missing;
    } catch (const EBaseException& e) {
      EXPECT_STREQ(e.what(), "Не удалось определить прикладной тип");
    }
    // The source must be whole again after a failed copy too, or later reads would see only the
    // narrowed rows.
    EXPECT_EQ(all->RecordCount(), 3);
    EXPECT_EQ(all->Detail()->RecordCount(), 4);
  }
}

TEST(LayerAppliedType, DetailOfAContext) {
  auto all = OpenTypes(-1);
  auto code = TLayerAppliedType::CreateFrom(*all, 10);
  struct Case {
    const char* context;
    int id;  // 0: none
  };
  // "A" finds its own detail 102. "B" has none and falls back to the last default, 103, while the
  // empty context gives the first default, 101. "a" also ends at 103, because contexts are
  // compared with regard to case.
  const Case cases[] = {{"A", 102}, {"B", 103}, {"", 101}, {"a", 103}};
  for (const Case& c : cases) {
    Ref<ILayerAppliedTypeDetail> detail;
    code->GetDetailForContext(c.context, detail);
    ASSERT_TRUE(detail) << c.context;
    // The answer is a set with just the chosen record, so its getters need no positioning.
    EXPECT_EQ(detail->RecordCount(), 1);
    EXPECT_EQ(detail->ID(), c.id) << c.context;
  }
  Ref<ILayerAppliedTypeDetail> a;
  code->GetDetailForContext("A", a);
  EXPECT_EQ(a->Mask(), "99.99");
  EXPECT_EQ(a->FieldSize(), 5);
  EXPECT_EQ(a->FieldType(), 6);
  EXPECT_EQ(a->Context(), "A");
  EXPECT_EQ(a->RecordIndex(), 10);

  // Type 20 has a detail for "X" only and no default to fall back on, so the reference stays
  // empty.
  auto account = TLayerAppliedType::CreateFrom(*all, 20);
  Ref<ILayerAppliedTypeDetail> none;
  account->GetDetailForContext("Y", none);
  EXPECT_FALSE(none);
}

TEST(LayerAppliedType, ATypeOpenedAloneAnswersOnlyItsOwnDetails) {
  // Opening one type brings the details of every type along; the others must not answer.
  struct Case {
    int type;
    const char* context;
    int id;  // 0: none
  };
  // Context "X" exists only in type 20, so type 10 must answer with its own default 103 and not
  // with 201. Type 20 has no default and must not borrow one from type 10; type 30 has no details
  // at all.
  const Case cases[] = {{10, "X", 103}, {10, "A", 102}, {20, "", 0},
                        {20, "X", 201}, {30, "", 0},    {30, "A", 0}};
  for (const Case& c : cases) {
    auto one = OpenTypes(c.type);
    ASSERT_EQ(one->Detail()->RecordCount(), 4) << "every type's details are loaded";
    Ref<ILayerAppliedTypeDetail> detail;
    one->GetDetailForContext(c.context, detail);
    SCOPED_TRACE(std::to_string(c.type) + " \"" + c.context + "\"");
    if (c.id == 0) {
      EXPECT_FALSE(detail);
      continue;
    }
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->ID(), c.id);
    // RecordIndex holds the ID of the owning type, which proves the detail is not a neighbour's.
    EXPECT_EQ(detail->RecordIndex(), c.type);
  }
}

// --- The value check ---

class StubDetailProvider {
 public:
  // Installs a global provider that returns the given detail and records each type ID asked for.
  // The function keeps a pointer to this object, so it must not stay installed after the object is
  // gone.
  explicit StubDetailProvider(Ref<ILayerAppliedTypeDetail> detail) {
    Uappliedtypes::SetAppliedTypeDetailProvider(
        [detail, this](int32_t typeID) -> Ref<ILayerAppliedTypeDetail> {
          asked.push_back(typeID);
          return detail;
        });
  }
  // Takes the provider out again, which ends the use of the pointer and leaves later checks
  // without one.
  ~StubDetailProvider() { Uappliedtypes::SetAppliedTypeDetailProvider(nullptr); }
  std::vector<int32_t> asked;
};

// Turns the outcome into text so that passing and failing can be compared alike. Exceptions of
// other types go through to the test.
std::string CheckMessage(const std::string& regExp, const std::string& value, int flags,
                         int typeRef) {
  try {
    Uappliedtypes::CheckValueByRegExp(regExp, value, flags, typeRef);
    return "passed";
  } catch (const EBaseException& e) {
    return e.what();
  }
}

TEST(LayerAppliedType, ValuesAreCheckedByTheExpression) {
  const std::string generic =
      "TValidateFieldByRegExp.Perform: Введенные данные не соответствуют регулярному "
      "выражению ";
  struct Case {
    const char* regExp;
    const char* value;
    const char* expected;  // "passed" or the message tail after the generic text
  };
  // An empty value passes even where a digit is demanded, and an empty expression accepts
  // anything. "[0-9]" passes "ab1c" because a match anywhere is enough; only the anchors demand
  // the whole value. The last case shows that letter case counts.
  const Case cases[] = {{"^[0-9]+$", "", "passed"},      {"", "abc", "passed"},
                        {"^[0-9]+$", "123", "passed"},   {"[0-9]", "ab1c", "passed"},
                        {"^[0-9]+$", "12a", "^[0-9]+$"}, {"^Код$", "код", "^Код$"}};
  for (const Case& c : cases) {
    // The generic message ends with the expression itself, so the tail in the table is the
    // expression again.
    std::string expected = std::string(c.expected) == "passed" ? "passed" : generic + c.expected;
    EXPECT_EQ(CheckMessage(c.regExp, c.value, 0, 0), expected) << c.regExp << " " << c.value;
  }
}

TEST(LayerAppliedType, AFailedCheckTakesTheAppliedTypeMessageWhenFlagged) {
  auto all = OpenTypes(-1);
  Ref<ILayerAppliedTypeDetail> detail;
  TLayerAppliedType::CreateFrom(*all, 10)->GetDetailForContext("", detail);
  Ref<ILayerAppliedTypeDetail> withMessage;
  TLayerAppliedType::CreateFrom(*all, 10)->GetDetailForContext("B", withMessage);
  ASSERT_TRUE(withMessage);
  // 103 is the last default detail (no message); 101 holds the message.
  auto first = TLayerAppliedTypeDetail::CreateFrom(
      dynamic_cast<TLayerAppliedTypeDetail&>(*all->Detail()), 10);
  // The case below expects the message of detail 101, so the copy must stand on that record.
  ASSERT_EQ(first->ID(), 101);
  {
    StubDetailProvider provider(first);
    // The stored message has blanks at both ends; they are trimmed before the expression is added
    // on its own line.
    EXPECT_EQ(CheckMessage("^[0-9]+$", "x", 0x01, 10), "Только цифры\n\rВыражение: ^[0-9]+$");
    EXPECT_EQ(provider.asked, std::vector<int32_t>{10});
    // rfind() with position 0 tests the beginning of the text: the generic message is used because
    // flag 0x02 does not ask for the applied type's own.
    EXPECT_EQ(CheckMessage("^[0-9]+$", "x", 0x02, 10).rfind("TValidateFieldByRegExp", 0), 0u);
    EXPECT_EQ(provider.asked.size(), 1u);  // without the flag nobody is asked
  }
  {
    StubDetailProvider provider(withMessage);  // detail with a blank message
    // With the flag set but no message in the detail, the generic text must appear instead of an
    // empty error.
    EXPECT_EQ(CheckMessage("^[0-9]+$", "x", 0x01, 10).rfind("TValidateFieldByRegExp", 0), 0u);
  }
  {
    // A provider that finds no detail leads to the generic text too.
    StubDetailProvider provider(nullptr);
    EXPECT_EQ(CheckMessage("^[0-9]+$", "x", 0x01, 10).rfind("TValidateFieldByRegExp", 0), 0u);
  }
}

}  // namespace

namespace {

TEST(LayerAppliedType, TheControllerNeedsTheLayerAndTheField) {
  auto controller = MakeRef<TValidateFieldByRegExp>();
  auto params = MakeRef<TParamValues>();
  // The layer is checked before the field, so with no parameters at all the error names "Слой".
  try {
    controller->Perform(Ref<IParamValues>(params));
    ADD_FAILURE();
  } catch (const EParamNotFoundException& e) {
    EXPECT_STREQ(e.what(), "TValidateFieldByRegExp: не задан обязательный параметр \"Слой\"");
  }
  // A null value counts as given: the check asks whether the parameter is present, and the error
  // moves on to "Поле".
  params->Set_Value("Слой", Variant::Null());
  try {
    controller->Perform(Ref<IParamValues>(params));
    ADD_FAILURE();
  } catch (const EParamNotFoundException& e) {
    EXPECT_STREQ(e.what(), "TValidateFieldByRegExp: не задан обязательный параметр \"Поле\"");
  }
}

}  // namespace
