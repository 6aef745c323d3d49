// The parameters a configured interface's form answers for its SQL: a table of names without a
// database, and a caption value with a quote bound into a detail's select on the test database.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "interface-forms/hierarchical/InterfaceErrors.h"
#include "interface-forms/hierarchical/SqlParameters.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

// Runs the parameter resolver against one caption record and a detail view linked to it by three
// field pairs, first directly and then from inside a real select. SetUp builds the record and the
// links, Resolve turns each outcome into one string that a table can compare, and Answer makes the
// same call for the hook raised while a query opens. The database test moves the caption to
// another ID, loads a description and sets the link fields again before it opens the query.
class SqlParametersTest : public testing::Test {
 protected:
  void SetUp() override {
    caption_ = new TStaticSet();
    caption_->CreateField("ID", ftInteger);
    caption_->CreateField("NAME", ftString, 40);
    caption_->CreateField("KIND", ftInteger);
    caption_->OpenEmpty();
    caption_->Append();
    caption_->FieldByName("ID")->SetAsInteger(101);
    caption_->FieldByName("NAME")->SetAsString("O'Neil");
    caption_->FieldByName("KIND")->SetAsInteger(3);
    caption_->Post();
    detail_ = new TStaticSet();
    view_ = std::make_unique<TDetailViewInfo>(2, nullptr, detail_, nullptr, "cgDetail3");
    view_->AddMaster(caption_);
    // The lists pair by position and must have equal counts. _MasterFieldN counts in the first
    // list from 0, so _MasterField2 is "_CaptionA_CaptionBNAME", which without its prefixes is
    // NAME and answers O'Neil.
    view_->SetLinkFields("ID,_CaptionXKIND,_CaptionA_CaptionBNAME", "ENUMREF,KIND,NAME");
  }
  // The answer, or the message it raised.
  std::string Resolve(int detail, const std::string& name, int kind = 0, bool audit = false) {
    // The preset shows whether the resolver wrote to the text: "unresolved unchanged" means that
    // it left the caller's value alone.
    std::string text = "unchanged";
    // Starting pURM as resolved makes its case meaningful: the expected "unresolved" can then come
    // only from the resolver resetting the flag.
    bool resolved = name == "pURM";  // an unresolved list is cleared
    try {
      Uhierarchical::ResolveSqlParameter(detail, *view_, caption_.get(), audit, name, text, kind,
                                         resolved);
    } catch (const EInterfaceError& e) {
      return e.what();
    }
    return (resolved ? "= " : "unresolved ") + text;
  }

 public:
  // Public because the hook reaches the fixture through a base class pointer, which gives no
  // access to protected members.
  void Answer(const std::string& name, std::string& text, int kind, bool& resolved) {
    Uhierarchical::ResolveSqlParameter(2, *view_, caption_.get(), false, name, text, kind,
                                       resolved);
  }

 protected:
  Ref<TStaticSet> caption_;
  Ref<TStaticSet> detail_;
  // Declared last, so it is destroyed before the sets it was built on.
  std::unique_ptr<TDetailViewInfo> view_;
};

// A leading underscore asks for a caption field, and a name left over for detail 2 raises an
// error, while for -1 it stays unresolved. _MasterField3 fails because the three links end at
// index 2, and _MasterFieldX because it carries no number.
TEST_F(SqlParametersTest, NamesResolveByTheirRules) {
  struct Case {
    int Detail;
    const char* Name;
    int Kind;
    bool Audit;
    const char* Answer;
  } cases[] = {
      {2, "pBudget", 0, false, "= 1"},
      {-1, "PBUDGET", 0, false, "= 1"},
      {2, "pURM", 0, false, "unresolved unchanged"},
      {2, "pParamList", 0, false, "unresolved unchanged"},
      {2, "_MasterField0", 0, false, "= 101"},
      {2, "_masterfield1", 0, false, "= 3"},       // "_CaptionX" taken off "KIND"
      {2, "_MasterField2", 0, false, "= O'Neil"},  // two prefixes taken off
      {2, "_NAME", 0, false, "= O'Neil"},
      {2, "_NAME", 0, true, "= 101"},  // audit mode: the caption's ID
      {2, "_MasterField1", 0, true, "= 101"},
      {2, "IsAudit", 0, false, "unresolved unchanged"},
      {2, "_NAME", 1, false, "unresolved unchanged"},     // not kind 0
      {-1, "Unknown", 0, false, "unresolved unchanged"},  // the caption leaves it
      {-1, "_NAME", 0, false, "unresolved unchanged"},
      {2, "Unknown", 0, false,
       "В SQL-запросе для детализации 2 остался необработанный параметр \"Unknown\""},
      {2, "_NOFIELD", 0, false,
       "В SQL-запросе для детализации 2 остался необработанный параметр \"_NOFIELD\""},
      {2, "_MasterField3", 0, false,
       "В SQL-запросе для детализации 2 остался необработанный параметр \"_MasterField3\""},
      {2, "_MasterFieldX", 0, false,
       "В SQL-запросе для детализации 2 остался необработанный параметр \"_MasterFieldX\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Resolve(c.Detail, c.Name, c.Kind, c.Audit), c.Answer)
        << c.Detail << " " << c.Name << " " << c.Kind << " " << c.Audit;
}

// A caption value with a quote reaches the detail's select as a bound value: the statement text
// holds a placeholder, and the select finds the row.
TEST_F(SqlParametersTest, ACaptionValueIsBoundIntoTheDetailSelect) {
  Ref<TQueryManager> db = SharedTestDatabase().Connect();
  // The doubled quote is SQL escaping; the stored name is O'Neil, equal to the caption's.
  db->ExecQuery("insert into ENUMS (ID, NAME) values (901, 'O''Neil')");
  db->ExecQuery("insert into ENUMVALUES (ID, ENUMREF, VAL, NAME) values (911, 901, 1, 'один')");
  // Only the ID changes, from 101 to 901, to meet E.ID = @_ID; NAME keeps its value from SetUp.
  caption_->Edit();
  caption_->FieldByName("ID")->SetAsInteger(901);
  caption_->Post();
  Ref<TLinkedFieldMaker> maker(new TLinkedFieldMaker(TLinkedFieldInfoFactory()));
  view_->Load(5, 0, "Значения",
              "<I><DataSet><Fields><Field Name='ID' Type='Integer'/><Field Name='NAME' "
              "Type='String' Size='40'/></Fields></DataSet><SQLScript><SelectDetail>[PumpData] "
              "{select V.ID, V.NAME from ENUMVALUES V join ENUMS E on E.ID = V.ENUMREF where "
              "E.NAME = @_MasterField2 and E.ID = @_ID}</SelectDetail></SQLScript></I>",
              1, *maker, nullptr);
  view_->SetLinkFields("ID,_CaptionXKIND,_CaptionA_CaptionBNAME", "ENUMREF,KIND,NAME");
  // The event takes a plain function and a data pointer, so the fixture travels as data and is
  // cast back.
  struct Hook {
    static void Ask(void* data, TStaticSet&, const std::string& name, std::string& text, int kind,
                    bool& resolved) {
      auto* test = static_cast<SqlParametersTest*>(data);
      test->Answer(name, text, kind, resolved);
    }
  };
  detail_->OnGetSQLParameter = {&Hook::Ask, this};
  std::vector<std::string> statements;
  db->SetStatementLog([&](const std::string& sql) { statements.push_back(sql); });
  db->OpenQuery(*detail_, detail_->GetSQLScript());
  // The log's lambda refers to the local vector and must not outlive it.
  db->SetStatementLog(nullptr);
  ASSERT_EQ(detail_->RecordCount(), 1);
  EXPECT_EQ(detail_->FieldByName("NAME")->AsString(), "один");
  // Calling back() on an empty vector is undefined, so the test stops here first.
  ASSERT_FALSE(statements.empty());
  EXPECT_THAT(statements.back(), testing::HasSubstr("E.NAME = ?"));
  EXPECT_THAT(statements.back(), testing::Not(testing::HasSubstr("Neil")));
}

}  // namespace
