// The structure of a configured interface, stored as the data-set XML the settings hold: records
// by ID, the details of a caption in their order, and the refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "interface-forms/hierarchical/InterfaceErrors.h"
#include "interface-forms/hierarchical/InterfaceFormats.h"
#include "interface-forms/hierarchical/InterfaceStruct.h"
#include "platform/dataset/Hooks.h"
#include "platform/host/HostProject.h"

namespace {

// Field names in other letter cases than the form's: they are bound without regard to case.
const char* kStructure = R"(<DataSet><Fields>
  <Field Name="ID" Type="Integer"/><Field Name="guid" Type="String" Size="50"/>
  <Field Name="NAME" Type="String" Size="255"/><Field Name="DetailCount" Type="Integer"/>
  <Field Name="Interface" Type="String" Size="255"/><Field Name="DetailPosition" Type="Integer"/>
  <Field Name="CaptionID" Type="Integer"/><Field Name="MasterField" Type="String" Size="255"/>
  <Field Name="DetailField" Type="String" Size="255"/><Field Name="State_DetNumber" Type="Integer"/>
</Fields><Rows>
  <Row ID="0" guid="{ROOT}" NAME="Перечисления" DetailCount="3" Interface="Enums" CaptionID="-1"
       MasterField="ID" State_DetNumber="-1"/>
  <Row ID="7" NAME="Вторая" DetailCount="0" Interface="Second" DetailPosition="2" CaptionID="0"
       MasterField="ID" DetailField="OWNER" State_DetNumber="1"/>
  <Row ID="5" NAME="Первая" DetailCount="0" Interface="First" DetailPosition="1" CaptionID="0"
       MasterField="ID" DetailField="ENUMREF" State_DetNumber="0"/>
  <Row ID="9" NAME="Внучка" DetailCount="0" Interface="Third" DetailPosition="1" CaptionID="5"/>
</Rows></DataSet>)";

// Counts the set's cursor moves (its after-scroll hook).
struct Navigations {
  int Count = 0;
  // The hook is a plain function with a data pointer, so the counter arrives as void and is cast
  // back. It has to outlive the connection.
  static void Hook(void* data, TStaticSet&) { ++static_cast<Navigations*>(data)->Count; }
};

class InterfaceStructTest : public testing::Test {
 protected:
  void SetUp() override {
    project_ = new THostProject();
    // TInterfaceStruct refuses to be created without this service, as the last test shows.
    project_->Offer<IHandBookCollection>(Ref<IHandBookCollection>(new THandBookCollection()));
    set_ = new TStaticSet();
    Interfaceformats::DataSetFromXmlText(kStructure, *set_);
  }
  Ref<THostProject> project_;
  Ref<TStaticSet> set_;
};

TEST_F(InterfaceStructTest, RecordsAnswerByIdAndAskingTwiceDoesNotMoveTheSet) {
  TInterfaceStruct structure(project_, set_);
  // Creating the structure sorts the set by caption and then position, so the rows stored as 0, 7,
  // 5, 9 now stand as 0, 5, 7, 9.
  EXPECT_EQ(set_->IndexFieldNames(), "CaptionId;DetailPosition");
  // This lookup puts the set on record 7 before the hook is connected, so the next two questions
  // about 7 need no move.
  EXPECT_EQ(structure.GetName(7), "Вторая");
  Navigations moves;
  THookHandle hook =
      Udatasethooks::ConnectAfterScroll(*set_, TDataSetNotifyEvent{&Navigations::Hook, &moves});
  const int recNo = set_->RecNo();
  EXPECT_EQ(structure.GetInterface(7), "Second");
  EXPECT_EQ(structure.GetDetailField(7), "OWNER");
  EXPECT_EQ(moves.Count, 0);
  EXPECT_EQ(set_->RecNo(), recNo);
  // Another ID moves the set once; a search that stepped from row to row would be counted more
  // often.
  EXPECT_EQ(structure.GetGUID(0), "{ROOT}");
  EXPECT_EQ(moves.Count, 1);
  // Lets go of the hook before the remaining lookups, which move the set freely.
  hook = THookHandle();
  EXPECT_EQ(structure.GetCaptionId(5), 0);
  EXPECT_EQ(structure.GetMasterField(5), "ID");
  EXPECT_EQ(structure.GetStateDetNumber(7), 1);
  EXPECT_EQ(structure.GetDetailCount(0), 3);
  EXPECT_EQ(structure.GetRootId(), 0);
  // The stored fields say nothing about visibility, and a detail then counts as visible.
  EXPECT_TRUE(structure.IsDetailVisible(9));
}

TEST_F(InterfaceStructTest, AMissingIdRaisesWithIt) {
  TInterfaceStruct structure(project_, set_);
  try {
    structure.GetName(42);
    ADD_FAILURE();
  } catch (const EInterfaceError& e) {
    EXPECT_STREQ(e.what(), "Не удалось найти детализацию с Id = 42");
    // The error names the inner step that looks for the record, not the getter that was called.
    EXPECT_EQ(e.Method(), "GotoId");
  }
}

TEST_F(InterfaceStructTest, DetailsStandInTheirOrderAndTheLastFillsTheCount) {
  TInterfaceStruct structure(project_, set_);
  // "DetailCount" 3 and two details: the last repeats.
  EXPECT_EQ(structure.GetDetails(0), (std::vector<int>{5, 7, 7}));
  // Counts the rows whose CaptionID is 0, records 5 and 7, whatever DetailCount says.
  EXPECT_EQ(structure.GetSubDetailCount(0), 2);
  // "DetailCount" 0: none, although record 9 names 5 as its caption.
  EXPECT_TRUE(structure.GetDetails(5).empty());
  // Record 9 is counted here although GetDetails leaves it out.
  EXPECT_EQ(structure.GetSubDetailCount(5), 1);
  EXPECT_EQ(structure.GetSubDetailCount(9), 0);
}

TEST_F(InterfaceStructTest, AProjectWithoutHandbooksIsRefusedAtCreate) {
  // SetUp offered the service; taking it back makes the constructor itself throw.
  project_->Withhold<IHandBookCollection>();
  try {
    TInterfaceStruct structure(project_, set_);
    ADD_FAILURE();
  } catch (const EInterfaceMissing& e) {
    // The expected name is spelled with a small "b", unlike the C++ type, and the comparison is
    // exact.
    EXPECT_EQ(e.InterfaceName(), "IHandbookCollection");
    EXPECT_EQ(e.Method(), "Create");
  }
}

}  // namespace
