// Deleting a record of a hierarchy whose children name their parent by its classifier code:
// the controller the layers manager connects to layers with a positional-code calculation asks
// about the children and clears their references, deletes them, or clears them silently.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "layer-controllers/tests/ControllersTestProject.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/ModalHost.h"
#include "platform/host/Variables.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

namespace {

const char* const kQuestion =
    "Существуют записи ссылающиеся на удаляемую запись!\n\rУдалить ссылки на текущую запись?";
const char* const kRefused = "Существуют записи ссылающиеся на удаляемую запись!";

//! A classifier record: its code and its parent's code ("" for none).
struct TNode {
  std::string Code;
  std::string Parent;
};

//! Three levels under "010", and a root "10" whose code reads as the same number with its own
//! child: only text codes equal as they are written name a parent. A dotted code, and a code
//! that would read as a condition if it were pasted into a filter.
const std::vector<TNode> kTree = {
    {"010", ""},   {"011", "010"}, {"0111", "011"},      {"012", "010"},   {"10", ""},
    {"101", "10"}, {"01.02", ""},  {"01.02.1", "01.02"}, {"7 or 1=1", ""},
};

class LayerCascadeDeleteTest : public ::testing::Test {
 protected:
  static Ref<TQueryManager>& Db() { return Ucontrollerstesting::Db(); }

  void SetUp() override {
    Manager = Ucontrollerstesting::Manager();
    ASSERT_TRUE(Manager);
    host_ = MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
    scope_ = std::make_unique<TModalHostScope>(Ref<IModalHost>(host_));
  }
  void TearDown() override {
    EXPECT_TRUE(host_->VerifyAllShown());
    scope_.reset();
  }

  //! A classifier layer whose positional code is calculated with the cascade mode given.
  std::string AddClassifier(int mode) {
    static int counter = 0;
    const std::string alias = "Каскад." + std::to_string(++counter);
    TMetadataBuilder b(*Db());
    const int id = b.AddLayer(alias, alias);
    for (const char* name : {"ID", "LayerRef", "RVersion"})
      b.AddField(id, FieldSpec(name, name, 1, 0));
    for (auto [name, column] : {std::pair{"Код", "STRFIELD00"}, {"ParentRef", "STRFIELD01"}}) {
      TFieldSpec spec = FieldSpec(name, column, 3, 2);
      spec.FieldSize = 20;
      b.AddField(id, spec);
    }
    TFieldSpec code = FieldSpec("__poskey__", "STRFIELD02", 3, 2);
    code.FieldSize = 100;
    code.Formula = "ПозиционныйКод(\"ParentRef\",\"Код\"," + std::to_string(mode) + ")";
    b.AddField(id, code);
    for (const TNode& node : kTree)
      b.AddRow(id, {{"STRFIELD00", node.Code},
                    {"STRFIELD01", node.Parent.empty() ? Variant::Null() : Variant(node.Parent)}});
    return alias;
  }
  Ref<ILayer> Open(const std::string& alias) {
    Ref<ILayer> layer = Manager->CreateLayer(Variant(alias));
    dynamic_cast<TLayer&>(*layer).Open(Ref<IInterface>(CoVariables::Create()), false);
    return layer;
  }

  //! "code,parent" of every record not deleted, by code.
  static std::vector<std::string> Rows(TStaticSet& data) {
    std::vector<std::string> rows;
    for (TRecordBuffer record : data.AllRecords()) {
      if (data.UpdateStatusOf(record) == usDeleted) continue;
      rows.push_back(VarToStr(data.FieldByName("Код")->Sector()->GetBufVariant(record)) + "," +
                     VarToStr(data.FieldByName("ParentRef")->Sector()->GetBufVariant(record)));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  static void Delete(TStaticSet& data, const std::string& code) {
    ASSERT_TRUE(data.Locate("Код", Variant(code)));
    data.Delete();
  }

  TLayersManager* Manager = nullptr;
  Ref<TScriptedModalHost> host_;
  std::unique_ptr<TModalHostScope> scope_;
};

TEST_F(LayerCascadeDeleteTest, ModesOnAThreeLevelTree) {
  struct TCase {
    const char* Name;
    int Mode;
    std::string Deleted;
    std::vector<int> Answers;  // of the questions asked, in order
    std::string Error;
    std::vector<std::string> Rows;
  };
  // The rows of the first two roots; the others stay as they are unless a case names them all.
  const std::vector<std::string> others = {"01.02,", "01.02.1,01.02", "7 or 1=1,"};
  auto with = [&](std::vector<std::string> rows) {
    rows.insert(rows.end(), others.begin(), others.end());
    return rows;
  };
  const std::vector<std::string> tree = {"010,", "0111,011", "011,010", "012,010", "10,", "101,10"};
  const TCase cases[] = {
      {"asked, yes: the children's references are cleared",
       0,
       "010",
       {mrYes},
       "",
       with({"0111,011", "011,", "012,", "10,", "101,10"})},
      {"asked, no: nothing changes", 0, "010", {mrNo}, kRefused, with(tree)},
      {"asked, cancelled: nothing changes", 0, "010", {mrCancel}, kRefused, with(tree)},
      {"no children: nothing asked",
       0,
       "0111",
       {},
       "",
       with({"010,", "011,010", "012,010", "10,", "101,10"})},
      {"the whole branch is deleted", 1, "010", {}, "", with({"10,", "101,10"})},
      {"a branch one level down", 1, "011", {}, "", with({"010,", "012,010", "10,", "101,10"})},
      {"a record that reads as the same number keeps its children",
       1,
       "10",
       {},
       "",
       with({"010,", "0111,011", "011,010", "012,010"})},
      {"a dotted code",
       1,
       "01.02",
       {},
       "",
       {"010,", "0111,011", "011,010", "012,010", "10,", "101,10", "7 or 1=1,"}},
      {"a code that reads as a condition names no children",
       1,
       "7 or 1=1",
       {},
       "",
       {"01.02,", "01.02.1,01.02", "010,", "0111,011", "011,010", "012,010", "10,", "101,10"}},
      {"cleared silently", 2, "010", {}, "", with({"0111,011", "011,", "012,", "10,", "101,10"})},
      {"cleared silently, the other code",
       2,
       "10",
       {},
       "",
       with({"010,", "0111,011", "011,010", "012,010", "101,"})},
      {"cleared silently, a dotted code",
       2,
       "01.02",
       {},
       "",
       [&] {
         std::vector<std::string> rows = tree;
         rows.insert(rows.end(), {"01.02.1,", "7 or 1=1,"});
         return rows;
       }()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Ref<ILayer> layer = Open(AddClassifier(c.Mode));
    TStaticSet& data = *layer->GetData();
    for (int answer : c.Answers) host_->Expect(TModalKind::MessageDialog, kQuestion, answer);
    std::string error;
    try {
      Delete(data, c.Deleted);
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.Error);
    std::vector<std::string> expected = c.Rows;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Rows(data), expected);
    EXPECT_EQ(layer->UpdatesPending(), c.Error.empty());
    if (c.Error.empty()) {
      // The layer saves what the cascade did.
      dynamic_cast<TLayer&>(*layer).Save();
      Ref<ILayer> stored = Open(layer->GetDescription()->Alias());
      EXPECT_EQ(Rows(*stored->GetData()), expected);
    } else {
      // The record whose deletion was refused stays current.
      EXPECT_EQ(data.FieldByName("Код")->AsString(), c.Deleted);
    }
  }
}

TEST_F(LayerCascadeDeleteTest, ChildrenHiddenByTheFilterAndNewChildren) {
  Ref<ILayer> layer = Open(AddClassifier(1));
  TStaticSet& data = *layer->GetData();
  // A new child, not stored yet, and a grandchild the filter hides: both go with the branch.
  data.Append();
  data.FieldByName("Код")->SetAsString("013");
  data.FieldByName("ParentRef")->SetAsString("010");
  data.Post();
  data.SetFilter("Код <> '0111'");
  data.SetFiltered(true);
  Delete(data, "010");
  EXPECT_EQ(data.Filter(), "Код <> '0111'");
  EXPECT_TRUE(data.Filtered());
  EXPECT_EQ(Rows(data),
            (std::vector<std::string>{"01.02,", "01.02.1,01.02", "10,", "101,10", "7 or 1=1,"}));
  // The cursor is on a record the view shows.
  ASSERT_FALSE(data.Eof() && data.Bof());
  EXPECT_NE(data.FieldByName("Код")->AsString(), "0111");
}

TEST_F(LayerCascadeDeleteTest, ACycleOfReferencesIsDeletedOnce) {
  Ref<ILayer> layer = Open(AddClassifier(1));
  TStaticSet& data = *layer->GetData();
  // "010" names its own grandchild as parent: the chain comes back to it.
  ASSERT_TRUE(data.Locate("Код", Variant("010")));
  data.Edit();
  data.FieldByName("ParentRef")->SetAsString("0111");
  data.Post();
  Delete(data, "010");
  EXPECT_EQ(Rows(data),
            (std::vector<std::string>{"01.02,", "01.02.1,01.02", "10,", "101,10", "7 or 1=1,"}));
}

}  // namespace
