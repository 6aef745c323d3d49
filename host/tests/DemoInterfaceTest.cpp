// The demo's configured interface as `quillon demo` stores it: it loads through the structure and
// the view infos, and on a database its caption shows the rows of ENUMS and each caption record
// the values of its enumeration, with the expanded column, the lock rule, the "Init" default and
// the limit settings of its document type.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "host/DemoInterface.h"
#include "interface-forms/hierarchical/HierarchicalViews.h"
#include "interface-forms/hierarchical/InterfaceStruct.h"
#include "interface-forms/hierarchical/LimitUtils.h"
#include "interface-forms/hierarchical/SqlParameters.h"
#include "platform/host/HostProject.h"
#include "platform/host/InterfaceServices.h"
#include "platform/sql/testing/TestDatabase.h"

using namespace Uhierarchical;

namespace {

// Builds the configured interface anew for each test: the settings go into a fresh registry, are
// read back through the project, and end up in a caption view and a detail view over two static
// sets. No database is needed for that; the second test opens the sets itself by running the SQL
// scripts they hold.
class DemoInterfaceTest : public testing::Test {
 protected:
  // A failed ASSERT here ends the set-up, and googletest then skips the test body, so the tests
  // may use the pointers without checking them.
  void SetUp() override {
    registry_ = new TSettingsRegistry();
    project_ = THostProject::CreateStandard(registry_, "user");
    project_->Offer<IHandBookCollection>(Ref<IHandBookCollection>(new THandBookCollection()));
    ASSERT_TRUE(Udemointerface::StoreDemoInterface(*registry_));
    structureSet_ = new TStaticSet();
    LoadStructure(project_, kInterfacesPath, kStructValueName, *structureSet_);
    structure_ = std::make_unique<TInterfaceStruct>(project_, structureSet_);
    captionSet_ = new TStaticSet();
    detailSet_ = new TStaticSet();
    caption_ = std::make_unique<TCaptionViewInfo>(project_, captionSet_, nullptr, "cgCaption");
    detail_ = std::make_unique<TDetailViewInfo>(0, project_, detailSet_, nullptr, "cgDetail");
    // The caption's set becomes the master of the detail's set, so the position in the caption
    // decides which values the detail shows.
    detail_->AddMaster(captionSet_);
    // The caption and the details of the root, as the form loads them.
    const std::string captionName = structure_->GetInterface(0);
    caption_->Load(0, structure_->GetStateDetNumber(0), captionName,
                   ReadDescription(project_, kInterfacesPath, captionName), 0, *maker_, nullptr);
    // The root gives its own master field for both arguments; the detail further down pairs its
    // master field with a separate detail field.
    caption_->SetLinkFields(structure_->GetMasterField(0), structure_->GetMasterField(0));
    // Both views go through the same order: load, link the fields, add the system or audit fields,
    // build the expanded columns, and apply the columns last.
    AddCaptionSystemFields(*caption_, false);
    caption_->ExpandedColumns().BuildColumns(caption_->Columns(), *captionSet_, "cgCaption");
    caption_->ApplyColumns();
    const std::vector<int> details = structure_->GetDetails(0);
    // The lines below address the detail by the fixed number 1, so the root must have exactly that
    // one detail.
    ASSERT_EQ(details, std::vector<int>{1});
    const std::string detailName = structure_->GetInterface(1);
    detail_->Load(1, structure_->GetStateDetNumber(1), detailName,
                  ReadDescription(project_, kInterfacesPath, detailName), 1, *maker_, nullptr);
    detail_->SetLinkFields(structure_->GetMasterField(1), structure_->GetDetailField(1));
    AddAuditFields(*detail_);
    detail_->ExpandedColumns().BuildColumns(detail_->Columns(), *detailSet_, "cgDetail");
    detail_->ApplyColumns();
    // The callback carries a plain pointer to this fixture and has to be in place before the
    // detail's script is first opened.
    detailSet_->OnGetSQLParameter = {&DemoInterfaceTest::Ask, this};
  }
  // Static because the callback is a function pointer plus a data pointer; the fixture comes back
  // through the latter. The set that asks is ignored, as the detail view and the caption's set are
  // taken from the fixture.
  static void Ask(void* data, TStaticSet&, const std::string& name, std::string& text, int kind,
                  bool& resolved) {
    auto* test = static_cast<DemoInterfaceTest*>(data);
    ResolveSqlParameter(0, *test->detail_, test->captionSet_.get(), false, name, text, kind,
                        resolved);
  }
  // Turns two fields of each record into one string, such as "801|Вид расходов". The result is a
  // std::set, so record order does not matter and equal pairs count once. The cursor is left at
  // the end, and callers must position the set again before reading a record.
  static std::set<std::string> Rows(TStaticSet& set, const char* a, const char* b) {
    std::set<std::string> rows;
    for (set.First(); !set.Eof(); set.Next())
      rows.insert(set.FieldByName(a)->AsString() + "|" + set.FieldByName(b)->AsString());
    return rows;
  }
  // Gives the column titles in order, with two spaces before a title of any non-zero level:
  // "Авторизация" stays as it is and "Автор" under it becomes "  Автор".
  static std::vector<std::string> Titles(const TGridColumns& columns) {
    std::vector<std::string> titles;
    for (int i = 0; i < columns.Count(); ++i)
      titles.push_back(std::string(columns.Items(i).TitleLevel() ? "  " : "") +
                       columns.Items(i).TitleCaption());
    return titles;
  }

  // Members are destroyed in reverse order, so the view infos go before the data sets, the project
  // and the registry they were built with.
  Ref<TSettingsRegistry> registry_;
  Ref<THostProject> project_;
  Ref<TLinkedFieldMaker> maker_{new TLinkedFieldMaker(TLinkedFieldInfoFactory())};
  Ref<TStaticSet> structureSet_;
  std::unique_ptr<TInterfaceStruct> structure_;
  Ref<TStaticSet> captionSet_;
  Ref<TStaticSet> detailSet_;
  std::unique_ptr<TCaptionViewInfo> caption_;
  std::unique_ptr<TDetailViewInfo> detail_;
};

TEST_F(DemoInterfaceTest, TheStoredInterfaceLoadsWithItsPagesAndColumns) {
  EXPECT_FALSE(Udemointerface::StoreDemoInterface(*registry_));  // stored once
  EXPECT_EQ(structure_->GetName(1), "Значения");
  EXPECT_EQ(DocumentType(project_, kInterfacesPath, structure_->GetGUID(0)),
            Udemointerface::kDocumentType);
  EXPECT_THAT(Titles(caption_->Columns()),
              testing::ElementsAre("Имя перечисления", "Счёт владельца", "RejectCls", "RejectCause",
                                   "Авторизация", "  Автор", "  Дата создания", "  Изменил",
                                   "  Дата изменения"));
  EXPECT_THAT(Titles(detail_->Columns()),
              testing::ElementsAre("Значение", "Значение перечисления", "  Число",
                                   "  Название значения", "Биты значения", "Авторизация", "  Автор",
                                   "  Дата создания", "  Изменил", "  Дата изменения"));
  // Column 1 is "Значение перечисления", the group title above "Число" and "Название значения"; it
  // starts collapsed.
  EXPECT_TRUE(detail_->Columns().Items(1).TitleCollapsed());
  // The enumeration columns and the lock rule of the owner account.
  EXPECT_THAT(detail_->EnumColumns(),
              testing::ElementsAre(testing::Pair("VAL", "Базовые числа"),
                                   testing::Pair("VALBITS", "Биты значения")));
  EXPECT_EQ(detail_->EnumStyleOf("VALBITS"), "CheckPickList");
  // An ASSERT, because the lines below index rule 1 and must not run on a shorter list.
  ASSERT_EQ(detail_->Locks().Rules().size(), 2u);
  EXPECT_EQ(detail_->Locks().Rules()[1]->CauseField(), "FACIALACCCLS");
  EXPECT_THAT(detail_->Locks().Rules()[1]->FieldList(), testing::ElementsAre("VAL"));
  // The limit settings of its document type.
  project_->Offer<IAxAccess>(Ref<IAxAccess>(new TAxAccess()));
  project_->Offer<IClsLocate>(Ref<IClsLocate>(new TClsLocate(project_)));
  project_->Offer<IAppServer>(Ref<IAppServer>(new TAppServer("demo.fdb")));
  TLimitInfo limits(project_, Udemointerface::kDocumentType, "Перечисления",
                    Ref<IInterface>(new TInterfacedObject()));
  EXPECT_EQ(limits.Params()->RecordCount(), 2);
}

// Compares the sets opened from the stored scripts with plain queries on the same tables, not with
// fixed lists, so other rows in the database do not disturb the result.
TEST_F(DemoInterfaceTest, OnTheDatabaseTheCaptionShowsEnumsAndEachRecordItsValues) {
  Ref<TQueryManager> db = SharedTestDatabase().Connect();
  db->ExecQuery("insert into ENUMS (ID, NAME) values (801, 'Вид расходов')");
  db->ExecQuery("insert into ENUMS (ID, NAME) values (802, 'Закрытое перечисление')");
  // The doubled quote is SQL escaping, so the stored name is O'Neil. No values are inserted for
  // 803, which also puts an enumeration without values through the loop.
  db->ExecQuery("insert into ENUMS (ID, NAME) values (803, 'O''Neil')");
  db->ExecQuery("insert into ENUMVALUES (ID, ENUMREF, VAL, NAME) values (811, 801, 1, 'Текущие')");
  db->ExecQuery(
      "insert into ENUMVALUES (ID, ENUMREF, VAL, NAME) values (812, 801, 2, 'Капитальные')");
  db->ExecQuery("insert into ENUMVALUES (ID, ENUMREF, VAL, NAME) values (821, 802, 5, 'пять')");
  db->OpenQuery(*captionSet_, captionSet_->GetSQLScript());
  Ref<TStaticSet> raw = db->OpenQuery("select ID, NAME from ENUMS");
  EXPECT_EQ(Rows(*captionSet_, "ID", "NAME"), Rows(*raw, "ID", "NAME"));
  // Starts from First again because Rows has left the caption at its end. Each step changes the
  // current caption record, which the detail's parameters are resolved against.
  for (captionSet_->First(); !captionSet_->Eof(); captionSet_->Next()) {
    const std::string id = captionSet_->FieldByName("ID")->AsString();
    detailSet_->Close();  // read anew for the caption's current record
    db->OpenQuery(*detailSet_, detailSet_->GetSQLScript());
    Ref<TStaticSet> values = db->OpenQuery("select ID, NAME from ENUMVALUES where ENUMREF = " + id);
    EXPECT_EQ(Rows(*detailSet_, "ID", "NAME"), Rows(*values, "ID", "NAME")) << id;
    if (id == "801") {
      // Rows has run through the detail as well, so it goes back to the first record, the one with
      // VAL 1.
      detailSet_->First();  // indexed on VAL
      // The expanded column joins two fields of the current record: VAL 1 and NAME "Текущие" give
      // "1 — Текущие".
      EXPECT_EQ(detail_->ExpandedColumns().Find("VALUE_TEXT")->GetValueText(detail_->Columns()),
                "1 — Текущие");
      EXPECT_FALSE(detail_->Locks().IsInsertLocked());
      // A new value: its enumeration and the "Init" default.
      detailSet_->Append();
      // Fills the record just appended: ENUMREF takes 801 from the caption's current record, and
      // VAL takes 1 from the default.
      InitNewRecord(*detail_, captionSet_.get(), false);
      EXPECT_EQ(detailSet_->FieldByName("ENUMREF")->AsInteger(), 801);
      EXPECT_EQ(detailSet_->FieldByName("VAL")->AsInteger(), 1);
      // Drops the unposted record, so nothing is written and the set is not left in the middle of
      // an insert when the loop closes it.
      detailSet_->Cancel();
    }
    // The same rules left 801 open for inserting, so the lock depends on the current caption
    // record and not on the view as a whole.
    if (id == "802") {
      EXPECT_TRUE(detail_->Locks().IsInsertLocked());  // the lock rule of the closed one
      EXPECT_TRUE(detail_->Locks().IsDeleteLocked());
    }
  }
}

}  // namespace
