// What a configured interface lets its user change, on the real form (offscreen) over the test
// database, with a project whose classifier service and document-state control are fakes that
// record their calls, and a form whose administrator check, record lock and closed dates the test
// sets: hidden pages, the rights of columns, lock bits, lock dates, the validation of fields, the
// colour and hint of cells, totals, actions, control results, the refusal of a locked change at
// posting, and enumeration columns edited in the grid.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QPointer>
#include <QSplitter>
#include <QTest>

#include "interface-forms/hierarchical/InterfaceErrors.h"
#include "interface-forms/hierarchical/tests/HierarchicalFormFixture.h"
#include "platform/core/Text.h"
#include "platform/host/ClsSelect.h"
#include "platform/ui/Menus.h"

using namespace Uhierarchicaltest;

namespace {

// The test of signatures writes the same number as a literal 77 in its SQL, so the two must change
// together.
constexpr int kDocType = 77;

// The detail query returns constants for the linked fields, so tests know their starting values:
// ACC 1000000 with SUBACC 1020000, and AMOUNT 10 as PCT 10 of BASE 100. NAMECOPY starts equal to
// NAME, and BITS is VAL under another name, so a value 3 is also the bit set 3. Modify writes only
// VAL and NAME to the database; changes to the other columns never reach it. LONGHINT is a marker
// that EditProject replaces with the long text.
const char* kEditValues = R"(<Interface>
<DataSet><Fields>
  <Field Name="ID" Type="Integer" Visible="False"/>
  <Field Name="ENUMREF" Type="Integer" Visible="False"/>
  <Field Name="VAL" Type="Integer" Label="Значение"/>
  <Field Name="NAME" Type="String" Size="255" Label="Название"/>
  <Field Name="NAMECOPY" Type="String" Size="255" Label="Копия"/>
  <Field Name="ACC" Type="Integer" ClsName="FacialAcc_Cls" Label="Счёт"/>
  <Field Name="SUBACC" Type="Integer" ClsName="FacialAcc_Cls" Label="Подсчёт"/>
  <Field Name="TENDER" Type="Integer" ClsName="tenderobjects"/>
  <Field Name="OKDP" Type="Integer" ClsName="okdp"/>
  <Field Name="KESR" Type="Integer" ClsName="KESR"/>
  <Field Name="OKPDCODE" Type="Integer" ClsName="OKPD"/>
  <Field Name="OKPDNAME" Type="String" Size="255"/>
  <Field Name="BITS" Type="Integer" Label="Биты"/>
  <Field Name="AMOUNT" Type="Float"/>
  <Field Name="BASE" Type="Float"/>
  <Field Name="PCT" Type="Float"/>
</Fields></DataSet>
<Grid><Column FieldName="VAL" Title="Значение" Width="80"/>
  <Column FieldName="NAME" Title="Название" Width="200"/>
  <Column FieldName="NAMECOPY" Title="Копия" Width="100"/>
  <Column FieldName="ACC" Title="Счёт" Width="100"/>
  <Column FieldName="SUBACC" Title="Подсчёт" Width="100"/>
  <Column FieldName="TENDER" Title="Закупка" Width="60"/>
  <Column FieldName="OKDP" Title="ОКДП" Width="60"/>
  <Column FieldName="KESR" Title="КЭСР" Width="60"/>
  <Column FieldName="OKPDCODE" Title="ОКПД" Width="60"/>
  <Column FieldName="OKPDNAME" Title="Продукция" Width="60"/>
  <Column FieldName="BITS" Title="Биты" Width="100"/></Grid>
<IndexFieldNames>VAL</IndexFieldNames>
<CalcTotalFieldNames>VAL,BITS</CalcTotalFieldNames>
<SQLScript>
<Modify>[ModifyData] {update ENUMVALUES set VAL=@VAL, NAME=@NAME where ID=@ID}</Modify>
<SelectDetail MainTableAlias="V">[PumpData] {select V.ID, V.ENUMREF, V.VAL, V.NAME, V.NAME as NAMECOPY, cast(1000000 as integer) as ACC, cast(1020000 as integer) as SUBACC, cast(null as integer) as TENDER, cast(null as integer) as OKDP, cast(null as integer) as KESR, cast(1050 as integer) as OKPDCODE, cast('Молоко' as varchar(255)) as OKPDNAME, V.VAL as BITS, cast(10 as double precision) as AMOUNT, cast(100 as double precision) as BASE, cast(10 as double precision) as PCT from ENUMVALUES V where V.ENUMREF = @_MasterField0}</SelectDetail>
</SQLScript>
<LinkedFields>
  <LinkedField Type="SimpleCopy" ParentName="NAME"><Link Kind="Copy" Name="NAMECOPY" Options="loShowDifference|loClearReadOnly"/></LinkedField>
  <LinkedField Type="SimpleCopy" ParentName="ACC"><Link Kind="Sub" Name="SUBACC" Options="loShowDifference"/></LinkedField>
  <LinkedField Type="PercentValue" ParentName="AMOUNT"><Link Kind="Value" Name="BASE"/><Link Kind="Percent" Name="PCT"/></LinkedField>
  <LinkedField Type="SimpleNullCopy" ParentName="OKPDNAME"><Link Kind="OKPDCODESourceCode" Name="OKPDCODE"/><Link Kind="OKPDCODEName" Name="OKPDNAME"/></LinkedField>
</LinkedFields>
<ExpandedColumns>
  <ExpandedColumn Name="VALTEXT" DisplayLabel="Значение с названием" ValueFormat="#VAL #NAME" HintFormat="Первая строка/nВторая строка" ExpandedDefault="True"><Column>VAL</Column><Column>NAME</Column></ExpandedColumn>
  <ExpandedColumn Name="BITSTEXT" DisplayLabel="Биты кратко" ValueFormat="#BITS" HintFormat="LONGHINT" ExpandedDefault="True"><Column>BITS</Column></ExpandedColumn>
</ExpandedColumns>
<Locks><Lock CauseField="Caption.NAME" CauseValue="Закрытое"><ExceptField>VAL</ExceptField></Lock></Locks>
<EnumColumns><EnumColumn ColName="BITS" EnumName="Тестовые буквы" Style="CheckPickList"/>
  <EnumColumn ColName="VAL" EnumName="Тестовые буквы"/></EnumColumns>
</Interface>)";

//! 250 characters of words.
std::string LongHint() {
  // "word " has 5 characters, so 50 repeats give exactly 250 and the text ends with a space. It is
  // plain ASCII, so its size in bytes is also its number of characters.
  std::string text;
  while (text.size() < 250) text += "word ";
  return text.substr(0, 250);
}

//! The classifier service: codes below 5000000 are valid, 7 the hint's; every call recorded.
class TFakeClsSelect : public TInterfacedObject, public IClsSelect {
 public:
  // 0 accepts the code and any other answer refuses it. The call is recorded before the answer, so
  // a test can also see that no question was asked.
  int CheckCode(int type, int64_t code) override {
    Calls.push_back("check " + std::to_string(type) + " " + std::to_string(code));
    return code < 5000000 ? 0 : 1;
  }
  int Choose(int type, int, const std::string&, int64_t& id) override {
    Calls.push_back("choose " + std::to_string(type));
    id = 1010000;
    return ChooseAnswer;
  }
  // The same hint is returned for any code. It is empty until a test sets it.
  std::string PrjCLSHint(int64_t code, int type) override {
    Calls.push_back("hint " + std::to_string(type) + " " + std::to_string(code));
    return Hint;
  }
  std::vector<std::string> Calls;
  std::string Hint;
  int ChooseAnswer = 1;
};

//! The document-state control: the initial state 1, fields refused by name.
class TFakeStateControl : public TInterfacedObject, public IDocStateControl {
 public:
  int BeginState() override { return Begin; }
  // Refused is empty by default and then matches no named column, so nothing is refused. The
  // detail number and the state are recorded so that a test can check what the form passed.
  bool CanModifyField(const std::string& field, int detail, int state) override {
    Calls.push_back(field + " " + std::to_string(detail) + " " + std::to_string(state));
    return field != Refused;
  }
  // State 1, which BeginState also returns by default, is of kind 0. Other states are of kind 2.
  int StateKind(int state) override { return state == 1 ? 0 : 2; }
  std::vector<std::string> Calls;
  std::string Refused;
  int Begin = 1;
};

//! The form with the administrator check, the record lock and the closed dates the test sets.
class TTestForm : public TaxHierarchical {
 public:
  bool IsAdmin() override { return Admin; }
  bool RecordLock(TStaticSet&) override { return Locked; }
  // Dates are integers in year, month, day order, so comparing numbers compares dates: 20250101 is
  // closed and 20270101 is open. Each question is recorded, which lets a test tell "asked and
  // open" from "not asked".
  bool IsLockedDate(const Variant& date) override {
    Dates.push_back(date.AsInteger());
    return date.AsInteger() < 20260101;
  }
  bool Admin = false;
  bool Locked = false;
  std::vector<int> Dates;
};

//! The project of the test interface (the caption with a lock date and a number field).
Ref<THostProject> EditProject(bool states) {
  // The configuration is changed as text in the registry of the project, before a form is given
  // that project.
  Ref<THostProject> project = Project();
  Ref<IRegistryNode> root = Supports<IRegistry>(project)->GetRootNode();
  Ref<IRegistryNode> node = root->GetNode(Uhierarchical::kInterfacesPath);
  std::string values = kEditValues;
  // The 8 is the length of the marker LONGHINT. If the marker were gone from the text, find would
  // return npos and replace would throw.
  values.replace(values.find("LONGHINT"), 8, LongHint());
  node->GetValue("Значения")->SetText(values);
  // The caption's texts are edited by searching for fragments of kCaption, and the lengths 9 and
  // 11 below are those of "</Fields>" and "E.NAME from". A change to those fragments in the
  // fixture makes the insert or replace throw instead of passing unnoticed.
  std::string caption = kCaption;
  caption.insert(caption.find("</Interface>"),
                 "<NumberField>NAME</NumberField><LockDateField>LOCKDATE</LockDateField>");
  caption.replace(caption.find("</Fields>"), 9,
                  "<Field Name=\"LOCKDATE\" Type=\"Integer\"/><Field Name=\"DocStateRef\" "
                  "Type=\"Integer\"/></Fields>");
  // The two new fields have to be both declared and selected. They are read as null, so a document
  // has no lock date and no state until a test writes one.
  caption.replace(caption.find("E.NAME from"), 11,
                  "E.NAME, cast(null as integer) as LOCKDATE, cast(null as integer) as "
                  "DocStateRef from");
  node->GetValue("Перечисления")->SetText(caption);
  // The document type is stored in the node {T} below the interfaces node, as an integer entry.
  // The form's DocumentType returns it.
  Ref<IRegistryEntry> type = node->GetNode("{T}")->GetValue("ТипДокумента");
  type->SetKind(rekInteger);
  type->SetInteger(kDocType);
  // The presence of a scheme text for this document type is what switches document states on. With
  // it, StateMode is 3 in the test of column rights.
  if (states)
    root->GetNode(kDocStateSchemesPath)->GetValue(std::to_string(kDocType))->SetText("Схема");
  return project;
}

class HierarchicalEditingTest : public testing::Test {
 protected:
  // Runs once, on the database the tests share. The enumeration gives the names A, B and C to the
  // values 1, 2 and 3. BITS shows them as a set in which value n is bit n - 1, while VAL shows the
  // one name of its value.
  static void SetUpTestSuite() {
    Ref<TQueryManager> db = Database();
    db->ExecQuery("insert into ENUMS (ID, NAME) values (1905, 'Тестовые буквы')");
    db->ExecQuery("insert into ENUMVALUES (ID, ENUMREF, VAL, NAME) values (1906, 1905, 1, 'A')");
    db->ExecQuery("insert into ENUMVALUES (ID, ENUMREF, VAL, NAME) values (1907, 1905, 2, 'B')");
    db->ExecQuery("insert into ENUMVALUES (ID, ENUMREF, VAL, NAME) values (1908, 1905, 3, 'C')");
  }
  // The fakes are offered to the project before the form receives it, and the query manager is set
  // before the actions that open the interface. The actions then run in the order of a host: name,
  // initialise, activate. The state control is offered only when states are wanted.
  void Open(bool states = false) {
    project_ = EditProject(states);
    cls_ = new TFakeClsSelect();
    state_ = new TFakeStateControl();
    project_->Offer<IClsSelect>(Ref<IClsSelect>(cls_));
    if (states) project_->Offer<IDocStateControl>(Ref<IDocStateControl>(state_));
    form_ = new TTestForm();
    guard_ = form_;
    form_->SetQueryManager(Database());
    face_ = TProjectSection::Face(form_);
    Variant result;
    face_->Set_Project(Ref<IInterface>(project_));
    face_->ExecAction(paInterfaceName, Variant(""), result);
    face_->ExecAction(paInit, Variant(0), result);
    face_->ExecAction(paActivate, Variant(0), result);
  }
  // The section is told it is done before its face is released. guard_ is a QPointer and turns
  // null when the form is destroyed, so the delete below does nothing if releasing the face
  // already destroyed the form. Deleting through form_ could free it twice.
  void TearDown() override {
    if (face_) {
      Variant result;
      face_->ExecAction(paDone, Variant(0), result);
    }
    face_ = nullptr;
    // The face may have taken the form with it.
    delete guard_.data();
  }
  // Details are counted from 1 here and in GetCoolGrid and CanModifyColumn, but from 0 in
  // DetailView. Detail 1 and view 0 are the same one.
  TStaticSet& Values() const { return *form_->ssDetail(1); }
  TStaticSet& Caption() const { return *form_->ssCaption(); }
  // The column must exist, since the result is dereferenced without a check. Tests that may ask
  // for a field without a column call FindByFieldName themselves.
  TGridColumn& Column(const char* field) const {
    return *form_->DetailView(0)->Columns().FindByFieldName(field);
  }
  //! The message a call raised ("" when none).
  template <class F>
  static std::string Raised(F call) {
    // The message is copied into the returned string before the exception object goes away. An
    // exception not derived from std::exception passes through and fails the test.
    try {
      call();
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }

  Ref<THostProject> project_;
  TFakeClsSelect* cls_ = nullptr;
  TFakeStateControl* state_ = nullptr;
  TTestForm* form_ = nullptr;
  // Unlike form_, this pointer becomes null by itself when the form is destroyed, which TearDown
  // depends on.
  QPointer<TTestForm> guard_;
  Ref<TProjectSectionItem> face_;
};

// Details 2 and 8 have hidden pages, while the caption and detail 1 are shown. The property name
// is matched without regard to case. An unknown property or a null set gives an empty Variant,
// which is different from false.
TEST_F(HierarchicalEditingTest, LocksIgnoreErrorsHoldsForHiddenPagesOnly) {
  Open();
  struct Case {
    TStaticSet* Set;
    const char* Name;
    Variant Expected;
  };
  const Case cases[] = {
      {form_->ssCaption().get(), "$LocksIgnoreErrors", Variant(false)},
      {form_->ssDetail(1).get(), "$LocksIgnoreErrors", Variant(false)},
      {form_->ssDetail(2).get(), "$LocksIgnoreErrors", Variant(true)},
      {form_->ssDetail(8).get(), "$locksignoreERRORS", Variant(true)},
      {form_->ssDetail(2).get(), "$Other", Variant()},
      {nullptr, "$LocksIgnoreErrors", Variant()},
  };
  for (const Case& c : cases) EXPECT_EQ(form_->GetObjProp(c.Set, c.Name), c.Expected) << c.Name;
}

TEST_F(HierarchicalEditingTest, ColumnsFollowLocksStatesAndAdminMode) {
  Open(true);
  ASSERT_EQ(form_->StateMode(), 3);
  Caption().Locate("ID", Variant(902));  // the rule locks every field but VAL
  // Moving the caption to 902 must have brought its single detail row along, since the rights
  // below are asked for that row.
  ASSERT_EQ(Values().RecordCount(), 1);
  // The document's state (the caption's record is being edited meanwhile).
  Caption().Edit();
  // The state is read from the caption's record, and this edit stays open through the whole table
  // of cases. State 2 differs from the initial state 1, so the recorded calls can show that the
  // field's value was used.
  Caption().FieldByName("DocStateRef")->SetAsInteger(2);
  // Admin is the right of the user and AdminItem the checked menu item. Admin mode needs both,
  // hence the separate flags. AddOption is added to the column's options for one case only.
  struct Case {
    const char* Title;
    bool Admin;
    bool AdminItem;
    bool ReadOnlyGrid;
    uint32_t AddOption;
    bool Locked;
    const char* RefusedByState;
    const char* Field;
    bool Expected;
  };
  const Case cases[] = {
      {"a field the rule locks", false, false, false, 0, false, "", "NAME", false},
      {"the rule's excepted field", false, false, false, 0, false, "", "VAL", true},
      {"admin mode edits the locked field", true, true, false, 0, false, "", "NAME", true},
      {"the item alone unlocks nothing", false, true, false, 0, false, "", "NAME", false},
      {"admin mode, read-only grid", true, true, true, 0, false, "", "NAME", false},
      {"admin mode, hidden column", true, true, false, gcoHidden, false, "", "NAME", false},
      {"the record lock", false, false, false, 0, true, "", "VAL", false},
      {"the state refuses", false, false, false, 0, false, "VAL", "VAL", false},
      {"admin mode over the state", true, true, false, 0, false, "VAL", "VAL", true},
      {"a field without a column", true, true, false, 0, false, "", "ENUMREF", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    form_->Admin = c.Admin;
    // The click toggles the item, so it is made only when the item differs from the wanted state.
    // The case "the item alone unlocks nothing" inherits its check from the case before it, where
    // the user was still an administrator.
    if (form_->miAdminMode()->Checked() != c.AdminItem) form_->miAdminModeClick();
    form_->GetCoolGrid(1)->SetReadOnly(c.ReadOnlyGrid);
    // ENUMREF has no grid column, so the pointer may be null and each use of the options is
    // guarded.
    TGridColumn* column = form_->DetailView(0)->Columns().FindByFieldName(c.Field);
    const uint32_t options = column ? column->Options() : 0;
    if (column) column->SetOptions(options | c.AddOption);
    form_->Locked = c.Locked;
    state_->Refused = c.RefusedByState;
    EXPECT_EQ(form_->CanModifyColumn(1, c.Field), c.Expected);
    // The options are put back at once, or the hidden flag of one case would make NAME read-only
    // in the cases after it.
    if (column) column->SetOptions(options);
  }
  // The control is asked with the detail counted from 0 and with the state 2 taken from the
  // caption. For CanModifyColumn the same detail is number 1.
  EXPECT_THAT(state_->Calls, testing::Contains("VAL 0 2"));
  // The remaining checks use the same form, so the caption's edit, the read-only grid, the refused
  // field and admin mode are all undone first.
  Caption().Cancel();
  form_->GetCoolGrid(1)->SetReadOnly(false);
  state_->Refused.clear();
  form_->Admin = false;
  if (form_->miAdminMode()->Checked()) form_->miAdminModeClick();
  // A detail while the caption inserts.
  Caption().Locate("ID", Variant(901));
  // The lock rule depends on the caption's NAME being "Закрытое", and 901 is another document, so
  // NAME is open here. While a new caption record is being inserted, the detail has no stored
  // document to belong to, and both the column and the modification as a whole are refused.
  EXPECT_TRUE(form_->CanModifyColumn(1, "NAME"));
  Caption().Append();
  EXPECT_FALSE(form_->CanModifyColumn(1, "VAL"));
  EXPECT_FALSE(form_->ModifyQuery(1, 0));
  Caption().Cancel();
}

// Document 902 is the one the lock rule closes. There a change of NAME (operation 0) is refused,
// the excepted VAL is not, and neither are operations 1 and 2, which are asked without a field.
// The same field is free in 901, and also in 902 in admin mode.
TEST_F(HierarchicalEditingTest, LockBitsAndLockDates) {
  Open();
  struct Case {
    int Id;
    const char* Field;
    int Operation;
    bool Admin;
    bool Refuses;
  };
  const Case cases[] = {
      {902, "NAME", 0, false, true}, {902, "VAL", 0, false, false}, {901, "NAME", 0, false, false},
      {902, "", 1, false, false},    {902, "", 2, false, false},    {902, "NAME", 0, true, false},
  };
  for (const Case& c : cases) {
    Caption().Locate("ID", Variant(c.Id));
    form_->Admin = c.Admin;
    if (form_->miAdminMode()->Checked() != c.Admin) form_->miAdminModeClick();
    // Locks returns a set of bits. Only the refusing bit is compared, so other bits in the answer
    // don't matter.
    EXPECT_EQ((form_->Locks(1, c.Field, c.Operation) & Tax_cgBased::kLockRefuses) != 0, c.Refuses)
        << c.Id << " " << c.Field << " " << c.Operation;
  }
  // The lock date of the caption.
  struct DateCase {
    // Asked is the number of dates that reached IsLockedDate. It separates an answer given early
    // from one that came out of the date check.
    const char* Title;
    bool Admin;
    Variant Date;
    bool Expected;
    size_t Asked;
  };
  // For an administrator even the early date 20200101 isn't looked up, and a null date counts as
  // open without a question. Of the two dates asked about, 20250101 lies before the limit 20260101
  // and locks the record, and 20270101 does not.
  const DateCase dates[] = {
      {"an administrator", true, Variant(20200101), false, 0},
      {"a null date", false, Variant::Null(), false, 0},
      {"a closed date", false, Variant(20250101), true, 1},
      {"an open date", false, Variant(20270101), false, 1},
  };
  for (const DateCase& c : dates) {
    SCOPED_TRACE(c.Title);
    form_->Admin = c.Admin;
    form_->Dates.clear();
    // The date is written into the caption although the question is put for the detail's set: a
    // detail row is locked by the date of its document. Cancel returns LOCKDATE to null for the
    // next case.
    Caption().Edit();
    Caption().FieldByName("LOCKDATE")->SetValue(c.Date);
    EXPECT_EQ(form_->RecordLockDate(&Values()), c.Expected);
    EXPECT_EQ(form_->Dates.size(), c.Asked);
    Caption().Cancel();
  }
  // A missing set raises an error instead of counting as unlocked.
  EXPECT_EQ(Raised([&] { form_->RecordLockDate(nullptr); }), "RecordLockDate. DataSet=nil");
}

TEST_F(HierarchicalEditingTest, FieldsAreValidatedByLinkedFieldsAndTheClassifierService) {
  Open();
  ASSERT_GT(Values().RecordCount(), 0);
  struct Case {
    const char* Field;
    Variant Value;
    const char* Raises;
    std::vector<std::string> Calls;
  };
  // TENDER and OKDP accept 9999999 without asking the service at all, though the fake would refuse
  // it. For KESR a null isn't asked about, while 1234 and 7777777 are asked with type 7 and only
  // the second is refused. The percent link limits PCT to 0 to 100 and refuses AMOUNT 120 because
  // BASE is 100.
  const Case cases[] = {
      {"TENDER", Variant(9999999), "", {}},
      {"OKDP", Variant(9999999), "", {}},
      {"KESR", Variant::Null(), "", {}},
      {"KESR", Variant(1234), "", {"check 7 1234"}},
      {"KESR", Variant(7777777), "Неверное значение классификатора.", {"check 7 7777777"}},
      {"NAME", Variant("новое"), "", {}},
      {"PCT", Variant(150.0), "Значение процента должно находиться в диапазоне [0 .. 100]", {}},
      {"PCT", Variant(50.0), "", {}},
      {"AMOUNT", Variant(120.0), "Процентная сумма не может превышать базовую сумму.", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Field);
    // Cleared before each case, so the comparison below sees only the calls this one value caused.
    cls_->Calls.clear();
    Values().Edit();
    // Validation happens when the value is set, not at posting, so the error comes out of
    // SetValue. Cancel then restores the starting values, which the percent cases rely on.
    EXPECT_EQ(Raised([&] { Values().FieldByName(c.Field)->SetValue(c.Value); }), c.Raises);
    EXPECT_EQ(cls_->Calls, c.Calls);
    Values().Cancel();
  }
}

TEST_F(HierarchicalEditingTest, PastedRowsAreNotValidated) {
  Open();
  Caption().Locate("ID", Variant(901));
  TCoolGrid& grid = *form_->GetCoolGrid(1);
  // The text is pasted at the current cell, so the cursor is first put into the KESR column.
  grid.setCurrentIndex(grid.Model().index(0, TOpenForm::Section(grid, "KESR")));
  const int before = Values().RecordCount();
  EXPECT_EQ(grid.PasteRows("7777777\n"), 1);
  EXPECT_EQ(Values().RecordCount(), before + 1);
  // The streamed front() is evaluated only if the check fails, that is when there is a call to
  // show. An empty list is not touched.
  EXPECT_TRUE(cls_->Calls.empty()) << cls_->Calls.front();
  // The code the service would refuse is now in the set, so the paste did go past validation
  // rather than drop the value.
  EXPECT_TRUE(Values().Locate("KESR", Variant(7777777)));
  // Typed into a cell, the same code is refused.
  Values().First();
  Values().Edit();
  EXPECT_EQ(Raised([&] { Values().FieldByName("KESR")->SetAsInteger(7777777); }),
            "Неверное значение классификатора.");
  Values().Cancel();
  // Removes the pasted row, which was never applied to the database.
  Values().CancelUpdates();
}

TEST_F(HierarchicalEditingTest, CellsThatDifferFromTheirLinkedFieldsAreBlue) {
  Open();
  Values().First();
  struct Case {
    const char* Title;
    const char* Field;
    // An empty Variant leaves the cell as it was read, while Variant::Null() writes a null. The
    // two give different cases below.
    Variant Value;  // Empty: as read
    TColor Expected;
  };
  // For SUBACC the link is a subordinate one, so equality isn't required: 1020000 falls in the
  // range that ACC 1000000 allows and 2000000 does not. A null cell isn't coloured, although its
  // source has a value. In a TColor the highest of the three bytes is blue, so 0xFF0000 is blue.
  const Case cases[] = {
      {"a copy equal to its source", "NAMECOPY", Variant(), clNone},
      {"a copy that differs", "NAMECOPY", Variant("другое"), 0xFF0000},
      {"a code inside the expected code's range", "SUBACC", Variant(1020000), clNone},
      {"a code outside it", "SUBACC", Variant(2000000), 0xFF0000},
      {"a null cell", "NAMECOPY", Variant::Null(), clNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    Values().Edit();
    if (!c.Value.IsEmpty()) {
      // Written as a program writes it, past the fields' handlers.
      TField* field = Values().FieldByName(c.Field);
      // The handler is kept and put back because later cases write to the same field object.
      const TFieldNotifyEvent validate = field->OnValidate;
      field->OnValidate = {};
      field->SetValue(c.Value);
      field->OnValidate = validate;
    }
    // The colour is computed for the current row while it is still being edited, so a difference
    // shows before anything is posted.
    EXPECT_EQ(Column(c.Field).CellParams().FontColor, c.Expected);
    Values().Cancel();
  }
}

TEST_F(HierarchicalEditingTest, ALinkThatClearsReadOnlyCellsOffersClear) {
  Open();
  Values().First();
  TGridColumn& copy = Column("NAMECOPY");
  // The option loClearReadOnly of the link gives the copy its one entry. The assertion also guards
  // the access to element 0.
  ASSERT_EQ(copy.PickList().size(), 1u);
  EXPECT_EQ(copy.PickList()[0].Text, "Очистить");
  EXPECT_TRUE(copy.HasEditStyle(gesPickList));
  EXPECT_FALSE(Values().FieldByName("NAMECOPY")->IsNull());
  // No Edit is called first, so picking the entry has to open the row for change by itself. The
  // Cancel at the end drops that change.
  copy.Pick(0);
  EXPECT_TRUE(Values().FieldByName("NAMECOPY")->IsNull());
  // The source of the link gets no such entry; only the linked field does.
  EXPECT_TRUE(Column("NAME").PickList().empty());
  Values().Cancel();
}

TEST_F(HierarchicalEditingTest, HintsOfExpandedColumnsClassifiersAndNames) {
  Open();
  Values().First();
  cls_->Hint = "Код расходов";
  struct Case {
    const char* Title;
    const char* Field;
    std::string Expected;
  };
  // The "/n" of HintFormat becomes a line break. ACC has a classifier and shows the service's
  // text. OKPDCODE has one too, but its hint is the value of OKPDNAME, the name field linked to
  // it, and not what the service answers. NAME has neither and gives an empty hint.
  const Case cases[] = {
      {"an expanded column's lines", "VALTEXT", "Первая строка\nВторая строка"},
      {"a classifier's hint", "ACC", "Код расходов"},
      {"the name of an OKPD code", "OKPDCODE", "Молоко"},
      {"a plain field", "NAME", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    TGridColumn* column = form_->DetailView(0)->Columns().FindByFieldName(c.Field);
    ASSERT_TRUE(column);
    EXPECT_EQ(form_->StdGridHint(1, *column), c.Expected);
  }
  // A long hint in lines of at most 100 characters, nothing lost.
  const std::string hint =
      form_->StdGridHint(1, *form_->DetailView(0)->Columns().FindByFieldName("BITSTEXT"));
  std::string joined;
  size_t start = 0;
  int lines = 0;
  // Splits the hint at its line breaks. After the last break find returns npos; substr then takes
  // the rest and the loop is left by the break below.
  for (size_t end = hint.find('\n'); start <= hint.size(); end = hint.find('\n', start)) {
    const std::string line = hint.substr(start, end == std::string::npos ? end : end - start);
    EXPECT_LE(line.size(), 100u) << line;
    // The pieces are joined with a space, because a line break in the hint stands in place of the
    // space between two words.
    joined += (joined.empty() ? "" : " ") + line;
    ++lines;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // Twenty words take 99 characters without their last space, so the 50 words go into lines of 20,
  // 20 and 10.
  EXPECT_EQ(lines, 3);
  EXPECT_EQ(Text::Trim(joined), Text::Trim(LongHint()));
}

TEST_F(HierarchicalEditingTest, TotalsOfTheChosenRowsOrOfAll) {
  Open();
  QFocusEvent focus(QEvent::FocusIn);
  // The totals belong to the detail that has the focus. The event is sent directly to the grid, so
  // the test does not depend on a window system giving it the focus. The active detail is then
  // number 0, counted from 0.
  QApplication::sendEvent(form_->GetCoolGrid(1), &focus);
  ASSERT_EQ(form_->ActiveDetailNumber(), 0);
  Caption().Locate("ID", Variant(901));  // values 1 and 2
  // With no row selected all rows are summed: 1 + 2 = 3. BITS is the same column of the database
  // as VAL, so its total is equal. The heading speaks of selected documents in both cases.
  EXPECT_EQ(form_->TotalsMessage(),
            "Сумма по выделенным документам:\n\r\n\rЗначение: 3.00 p.\nБиты: 3.00 p.\n");
  TCoolGrid& grid = *form_->GetCoolGrid(1);
  // Rows are ordered by VAL, so row 1 is the one with the value 2, and the totals shrink to it.
  grid.selectionModel()->select(grid.Model().index(1, 0),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
  ASSERT_EQ(grid.selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(form_->TotalsMessage(),
            "Сумма по выделенным документам:\n\r\n\rЗначение: 2.00 p.\nБиты: 2.00 p.\n");
  // Totals are refused while a row is being edited.
  Values().Edit();
  EXPECT_EQ(Raised([&] { form_->TotalsMessage(); }), "Операция невыполнима в настоящий момент");
  Values().Cancel();
}

TEST_F(HierarchicalEditingTest, TheDocumentTypeSaysWhetherASignatureIsNeeded) {
  Open();
  EXPECT_EQ(form_->DocumentType(), kDocType);
  // A document type without a row counts as needing no signature. The answers after the insert and
  // the update change without reopening the form, so the table is read at each question.
  EXPECT_FALSE(form_->NeedSignature());  // the type has no row
  Database()->ExecQuery("insert into DocumentTypes (ID, NeedEDS) values (77, 1)");
  EXPECT_TRUE(form_->NeedSignature());
  Database()->ExecQuery("update DocumentTypes set NeedEDS = 0 where ID = 77");
  EXPECT_FALSE(form_->NeedSignature());
  // The database is shared with the other tests, so the row is removed again.
  Database()->ExecQuery("delete from DocumentTypes where ID = 77");
}

TEST_F(HierarchicalEditingTest, ActionTwentyGoesToTheMainMenu) {
  Open();
  EXPECT_TRUE(form_->CanAction(20, Variant(0)));
  // CanAction says only that the action is known. Without a main menu, executing it returns false
  // and raises nothing.
  EXPECT_EQ(form_->ExecAction(20, Variant(1)), Variant(false));  // no main menu
  auto* menu = new TMainMenu(form_);
  int clicked = 0;
  TMenuItem* item = menu->Items()->Add("Пересчитать");
  item->OnClick = [&clicked](QObject*) { ++clicked; };
  // The item's command number is read only after the menu has been rebuilt.
  menu->Rebuild();
  EXPECT_EQ(form_->ExecAction(20, Variant(item->Command())), Variant(true));
  EXPECT_EQ(clicked, 1);
  // A command that belongs to no item returns false, and the count shows that nothing was clicked
  // by mistake.
  EXPECT_EQ(form_->ExecAction(20, Variant(item->Command() + 100000)), Variant(false));
  EXPECT_EQ(clicked, 1);
}

TEST_F(HierarchicalEditingTest, ControlResultsLeadBackToTheirDocuments) {
  Open();
  TStaticSet& results = *form_->ssControlResult();
  // The results go in against the order of the document IDs, so the first row leads away from 901,
  // where the caption stands.
  for (int id : {902, 901}) {
    results.Append();
    results.FieldByName("ID")->SetAsInteger(id);
    results.FieldByName("ControlMessage")->SetAsString("Превышен лимит");
    results.Post();
  }
  results.ApplyUpdates(true);
  // The test never writes Number. It is filled from the document's NAME, the field that
  // EditProject names as NumberField.
  std::vector<std::string> numbers;
  for (results.First(); !results.Eof(); results.Next())
    numbers.push_back(results.FieldByName("Number")->AsString());
  EXPECT_EQ(numbers, (std::vector<std::string>{"Закрытое", "Виды"}));
  // isVisibleTo tells whether the splitter would be seen if the form were shown, so the check
  // doesn't need a visible window.
  EXPECT_TRUE(form_->splitControlResult()->isVisibleTo(form_));
  // A double click on the first row moves the caption to its document.
  TCoolGrid& grid = *form_->cgControlResult();
  // Makes sure the caption isn't already on 902, or the double click below would prove nothing.
  ASSERT_EQ(Caption().FieldByName("ID")->AsInteger(), 901);
  // The signal is emitted directly instead of simulating the mouse. Row 0 holds the result for
  // 902.
  emit grid.doubleClicked(grid.Model().index(0, 0));
  EXPECT_EQ(Caption().FieldByName("ID")->AsInteger(), 902);
  // Reading the caption anew empties them.
  form_->OpenCaption();
  EXPECT_TRUE(results.IsEmpty());
}

TEST_F(HierarchicalEditingTest, PostingALockedChangeIsRefusedUntilAdminMode) {
  Open();
  Caption().Locate("ID", Variant(902));
  Values().Edit();
  Values().FieldByName("NAME")->SetAsString("шесть");
  // Setting the value is allowed; the lock is applied at Post. The message gives the field's label
  // "Название", not its name NAME.
  EXPECT_EQ(Raised([&] { Values().Post(); }), "Поле \"Название\" заблокировано для изменения");
  // The refused Post leaves the row in edit with the new value, which is why the same change can
  // be posted again once admin mode is on.
  ASSERT_EQ(Values().State(), dsEdit);
  form_->Admin = true;
  form_->miAdminModeClick();
  EXPECT_EQ(Raised([&] { Values().Post(); }), "");
  EXPECT_EQ(Values().FieldByName("NAME")->AsString(), "шесть");
  // The posted change stays in the set only, and is dropped here before it can reach the database.
  Values().CancelUpdates();
}

TEST_F(HierarchicalEditingTest, AnEnumerationColumnTakesNamesTypedIntoTheGrid) {
  Open();
  Caption().Locate("ID", Variant(901));  // values 1 and 2: bits A and B
  Values().First();
  TCoolGrid& grid = *form_->GetCoolGrid(1);
  // The position of the column in the grid, negative if there is none, hence the assertion.
  const int bits = TOpenForm::Section(grid, "BITS");
  ASSERT_GE(bits, 0);
  EXPECT_EQ(
      grid.Model().data(grid.Model().index(0, bits), Qt::DisplayRole).toString().toStdString(),
      "A");
  // The names are turned back into bits: A is value 1 and gives 1, C is value 3 and gives 4, so
  // "A; C" is stored as 5.
  EXPECT_TRUE(grid.Model().setData(grid.Model().index(0, bits), QString("A; C"), Qt::EditRole));
  // Writing through the model may leave the row in edit, so it is posted only if that is still
  // needed.
  if (Values().State() != dsBrowse) Values().Post();
  EXPECT_EQ(Values().FieldByName("BITS")->AsInteger(), 5);
  EXPECT_EQ(
      grid.Model().data(grid.Model().index(0, bits), Qt::DisplayRole).toString().toStdString(),
      "A; C");
  Values().CancelUpdates();

  // A value's name typed into the value column stores the value, and the database holds it.
  const int val = TOpenForm::Section(grid, "VAL");
  ASSERT_GE(val, 0);
  ASSERT_TRUE(Values().Locate("ID", Variant(912)));  // "Капитальные", 2
  // RecNo counts from 1 and the rows of the model from 0.
  const int row = Values().RecNo() - 1;
  EXPECT_EQ(grid.Model().data(grid.Model().index(row, val), Qt::DisplayRole).toString(), "B");
  // VAL is a plain enumeration column, so C is stored as its value 3, not as the bit 4 it stands
  // for in BITS.
  EXPECT_TRUE(grid.Model().setData(grid.Model().index(row, val), QString("C"), Qt::EditRole));
  ASSERT_TRUE(form_->ApplyAll());
  // Reads the database with a new query each time, so it sees only what ApplyAll has really
  // written.
  auto stored = [] {
    return Database()
        ->OpenQuery("select VAL from ENUMVALUES where ID = 912")
        ->Fields(0)
        ->AsInteger();
  };
  EXPECT_EQ(stored(), 3);
  // A name no value has changes nothing; the value goes back for the other tests.
  ASSERT_TRUE(Values().Locate("ID", Variant(912)));
  // The row is located again and RecNo read anew, because rows are ordered by VAL and the change
  // from 2 to 3 can move it. The result of setData isn't checked; what counts is that the value
  // stays 3.
  grid.Model().setData(grid.Model().index(Values().RecNo() - 1, val), QString("Z"), Qt::EditRole);
  EXPECT_EQ(Values().FieldByName("VAL")->AsInteger(), 3);
  // The unknown name may or may not have left the row in edit, so Edit is called only from the
  // browsing state.
  if (Values().State() == dsBrowse) Values().Edit();
  Values().FieldByName("VAL")->SetAsInteger(2);
  // The value was really written to the shared database above, so CancelUpdates would not be
  // enough; the old value has to be applied as well.
  ASSERT_TRUE(form_->ApplyAll());
  EXPECT_EQ(stored(), 2);
}

}  // namespace
