/*
 * Checks the base class of descriptions kept in a data set: binding columns on open, generating
 * IDs, widening a column in the middle of an edit and merging rows from another set. A small
 * description with two columns counts its bindings and keeps one bound field, which lets the tests
 * see when binding happens. Its columns must exist before the set is opened, because opening looks
 * them up by name. The last test stands apart and covers functions that classify table names and
 * field type codes.
 */
#include "layer-model/GroupDataSet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layer-model/DescriptionSeams.h"

namespace {

//! A description over a data set with the columns ID and Name, binding Name.
class TNamesDescription : public TGroupDataSet {
 public:
  // Name is only five characters wide so that cutting and widening can be observed.
  explicit TNamesDescription(bool generated = false) : TGroupDataSet(generated) {
    data_->CreateField("ID", ftInteger);
    data_->CreateField("Name", ftString, 5);
  }
  TField* NameField() const { return name_; }
  int Binds() const { return binds_; }

 protected:
  // The lookup comes first: if the column is missing it throws, and neither the count nor the base
  // class step is reached.
  void BindFields() override {
    name_ = data_->FieldByName("Name");
    ++binds_;
    TGroupDataSet::BindFields();
  }

 private:
  TField* name_ = nullptr;
  int binds_ = 0;
};

void AddRow(TGroupDataSet& d, int id, const std::string& name) {
  d.Append();
  d.FieldByName("ID")->SetAsInteger(id);
  d.FieldByName("Name")->SetAsString(name);
  d.Post();
}

TEST(GroupDataSetTest, EveryOpenBindsTheColumnsAndCloseUnbindsThem) {
  auto d = MakeRef<TNamesDescription>();
  EXPECT_FALSE(d->Bound());
  d->OpenData();
  EXPECT_TRUE(d->Bound());
  EXPECT_EQ(d->Binds(), 1);
  d->CloseData();
  EXPECT_FALSE(d->Bound());
  // Opening the data set directly binds too.
  d->DataSet()->Open();
  EXPECT_TRUE(d->Bound());
  EXPECT_EQ(d->Binds(), 2);
  d->DataSet()->Close();
  EXPECT_FALSE(d->Bound());

  // A column gone from the data set makes the next open fail with the column-not-found error.
  d->DataSet()->ClearFields();
  // Only ID is created again, so the lookup of Name in BindFields() fails.
  d->DataSet()->CreateField("ID", ftInteger);
  EXPECT_THROW(d->OpenData(), EDataSetError);
  // A failed bind must not leave the data set open with its columns unbound.
  EXPECT_FALSE(d->DataSet()->Active());
  EXPECT_FALSE(d->Bound());
}

TEST(GroupDataSetTest, GeneratedIDsCountDownFromTheCounter) {
  auto d = MakeRef<TNamesDescription>(true);
  d->OpenData();
  // The cast holds only because the description was created with generated IDs on.
  auto& set = static_cast<TGenStaticSet&>(*d->DataSet());
  // The counter holds the last ID given out and is lowered before use, so the first new record
  // gets -2.
  set.SetGenID(-1);
  std::vector<int> ids;
  for (int i = 0; i < 3; ++i) {
    d->Append();
    // Read before Post(): the ID is already there once the record is appended.
    ids.push_back(d->FieldByName("ID")->AsInteger());
    d->Post();
  }
  EXPECT_EQ(ids, (std::vector<int>{-2, -3, -4}));
  // A record given its own ID keeps it.
  d->Append();
  d->FieldByName("ID")->SetAsInteger(50);
  d->Post();
  EXPECT_EQ(set.GenID(), -5);  // the counter moved for the new record, which then got 50
  EXPECT_EQ(d->FieldByName("ID")->AsInteger(), 50);
}

TEST(GroupDataSetTest, ResizeFieldKeepsRowsAndTheEditingRecord) {
  auto d = MakeRef<TNamesDescription>();
  d->OpenData();
  AddRow(*d, 1, "one");
  AddRow(*d, 2, "two");
  d->Append();
  d->FieldByName("ID")->SetAsInteger(3);
  d->FieldByName("Name")->SetAsString("three");
  // Called while the third record is still an unposted insertion, the case in which a rebuilt
  // column could lose it.
  d->ResizeField("Name", 20);
  // The insertion was posted and the record is being edited again.
  EXPECT_EQ(d->DataSet()->State(), dsEdit);
  EXPECT_EQ(d->FieldByName("ID")->AsInteger(), 3);
  d->FieldByName("Name")->SetAsString("a much longer name");
  d->Post();
  // NameField() returns the pointer kept by BindFields(), so this also shows that the pointer
  // serves the widened column.
  EXPECT_EQ(d->NameField()->AsString(), "a much longer name");
  EXPECT_EQ(d->RecordCount(), 3);
  ASSERT_TRUE(d->Locate("ID", 1, 0));
  EXPECT_EQ(d->NameField()->AsString(), "one");
  // Before the widening, the column kept five characters.
  auto narrow = MakeRef<TNamesDescription>();
  narrow->OpenData();
  AddRow(*narrow, 1, "a much longer name");
  EXPECT_EQ(narrow->NameField()->AsString(), "a muc");
}

TEST(GroupDataSetTest, GroupDataMergesBySpecification) {
  auto d = MakeRef<TNamesDescription>();
  d->OpenData();
  AddRow(*d, 1, "one");
  auto source = MakeRef<TStaticSet>();
  source->CreateField("ID", ftInteger);
  source->CreateField("Name", ftString, 5);
  source->Open();
  for (auto [id, name] : {std::pair<int, const char*>{1, "uno"}, {2, "dos"}}) {
    source->Append();
    source->FieldByName("ID")->SetAsInteger(id);
    source->FieldByName("Name")->SetAsString(name);
    source->Post();
  }
  // ID 1 exists, so its name is replaced; ID 2 is new and is added. That makes two records, not
  // three.
  d->GroupData(*source, "keys=ID;ID=ID;Name=Name");
  EXPECT_EQ(d->RecordCount(), 2);
  ASSERT_TRUE(d->Locate("ID", 1, 0));
  EXPECT_EQ(d->NameField()->AsString(), "uno");
}

TEST(GroupDataSetTest, LayerDataTablesAndStringTypes) {
  struct Case {
    const char* table;
    bool data;
  };
  // Case and a database prefix are ignored, but the rest must match in full, so "LayerData_Backup"
  // is not taken.
  for (const Case& c :
       {Case{"LayerData", true}, Case{"layerdata", true}, Case{"DB.LayerData", true},
        Case{"LayerData_Backup", false}, Case{"Other", false}, Case{"", false}})
    EXPECT_EQ(Ulayeritf::IsTableOfLayerDataClass(c.table), c.data) << c.table;
  for (int code : {3, 10, 12, 17, 20, 22}) EXPECT_TRUE(Ulayerconst::IsStringFieldType(code));
  for (int code : {1, 2, 6, 13, 21}) EXPECT_FALSE(Ulayerconst::IsStringFieldType(code));
  // Code 13 is known without being a string type. Code 21 is unknown although 20 and 22 are known,
  // so a plain range test would not do.
  for (int code : {1, 13, 20, 22, 23}) EXPECT_TRUE(Udescriptionseams::IsKnownFieldTypeCode(code));
  for (int code : {0, 21, 24, 99, -1}) EXPECT_FALSE(Udescriptionseams::IsKnownFieldTypeCode(code));
}

}  // namespace
