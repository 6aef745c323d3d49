// The shared tree model over a small tree of nodes that count the questions asked of them: the
// index of a missing node, and the events "ИзменениеУзла" of changed nodes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/core/ParamValues.h"
#include "views/TreeModel.h"

namespace {

//! A node with fixed children; counts every question.
class TNode : public TBaseObject, public virtual ITreeNode {
 public:
  QUILLON_CLASS(TNode, TBaseObject)
  explicit TNode(std::string name) { SetInternalObjectName(std::move(name)); }
  Ref<INode> GetChildAt(int index) override {
    ++Asked;
    // An index outside the children throws std::out_of_range instead of reading past the vector.
    return children_.at(index);
  }
  int GetChildCount() override {
    ++Asked;
    return static_cast<int>(children_.size());
  }
  Ref<ITreeNode> GetParent() override {
    ++Asked;
    // The parent is held weakly because it holds its listed children strongly; strong references
    // both ways would keep the nodes alive forever. A node without a parent gives null.
    return parent_.Lock();
  }
  int GetIndex(const Ref<INode>& child) override {
    ++Asked;
    // Compares with Equals, not by address, and gives the first match. A child added with `listed`
    // false is not found and gives -1, even though it names this node as parent.
    for (size_t i = 0; i < children_.size(); ++i)
      if (children_[i]->Equals(child)) return static_cast<int>(i);
    return -1;
  }
  bool GetAllowsChildren() override { return true; }
  bool IsLeaf() override { return children_.empty(); }
  void SetUserObject(const Variant& value) override { User = value; }

  //! Adds a child that names this node as parent; `listed` false leaves it out of the children.
  Ref<TNode> Add(const std::string& name, bool listed = true) {
    Ref<TNode> child = MakeRef<TNode>(name);
    child->parent_ = WeakRef<ITreeNode>(Ref<ITreeNode>(this));
    // An unlisted child is owned only through the returned reference, so the caller must hold it
    // for as long as the node is needed.
    if (listed) children_.push_back(child);
    return child;
  }

  // Counts calls of GetChildAt, GetChildCount, GetParent and GetIndex. GetAllowsChildren, IsLeaf
  // and SetUserObject do not raise it.
  int Asked = 0;
  Variant User;

 private:
  std::vector<Ref<TNode>> children_;
  WeakRef<ITreeNode> parent_;
};

//! One fired event as it stood when fired: the names of the children (empty entries as "-"),
//! the path's size and the indices.
struct TFired {
  std::vector<std::string> Children;
  // Stays -1 when the event carries no path list, which sets that apart from an empty list with
  // size 0.
  int PathSize = -1;
  std::vector<int> Indices;
  bool FromModel = false;
};

// Copies the contents of each event during Perform instead of keeping the lists. NodesChanged
// fires with a child list that fills up step by step, and a kept reference could later show a
// fuller list than the one fired.
class TRecorder : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TRecorder, TBaseObject)
  explicit TRecorder(Ref<IObject> model) : model_(std::move(model)) {}
  void Perform(const Ref<IParamValues>& params) override {
    TFired fired;
    Ref<IList> children = params->Get_AsItf<IList>("ДочерниеУзлы");
    // A missing list is treated like an empty one, while an empty entry inside a list is recorded
    // as "-" to keep its position visible.
    for (int i = 0; children && i < children->Size(); ++i) {
      Ref<IObject> child = Supports<IObject>(children->Get(i));
      fired.Children.push_back(child ? child->GetInternalObjectName() : "-");
    }
    Ref<IList> path = params->Get_AsItf<IList>("Путь");
    fired.PathSize = path ? path->Size() : -1;
    Ref<IList> indices = params->Get_AsItf<IList>("ИдексыУзлов");
    for (int i = 0; indices && i < indices->Size(); ++i)
      fired.Indices.push_back(
          static_cast<int>(Supports<IIntegerValue>(indices->Get(i))->GetValue()));
    // Checks that the event names the model under test as its source.
    fired.FromModel = model_->Equals(params->Get_AsItf<IObject>("Источник"));
    Fired.push_back(fired);
  }
  std::vector<TFired> Fired;

 private:
  Ref<IObject> model_;
};

class TreeModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Model = MakeRef<TDefaultTreeModel>();
    Recorder = MakeRef<TRecorder>(Ref<IObject>(Model));
    // Connected before SetRoot, so a changed-node event fired while the root is set would be
    // recorded as well.
    Model->ConnectController(Utreemodel::kNodeChangedEvent, Recorder);
    Root = MakeRef<TNode>("корень");
    // The same nodes sit in `Children` and among the root's children, at the same indices 0 to 2.
    for (const char* name : {"а", "б", "в"}) Children.push_back(Root->Add(name));
    Model->SetRoot(Root);
  }
  Ref<TDefaultTreeModel> Model;
  Ref<TRecorder> Recorder;
  Ref<TNode> Root;
  std::vector<Ref<TNode>> Children;
};

TEST_F(TreeModelTest, AnswersThroughTheNodesAndAMissingNodeWithoutAskingThem) {
  EXPECT_EQ(Model->GetChildCount(Root), 3);
  EXPECT_EQ(Model->GetChild(Root, 1)->GetInternalObjectName(), "б");
  EXPECT_FALSE(Model->IsLeaf(Root));
  EXPECT_TRUE(Model->IsLeaf(Children[2]));
  EXPECT_EQ(Model->GetIndexOfChild(Root, Children[2]), 2);

  // The questions above have already raised the counters, so they are cleared before the null
  // cases.
  Root->Asked = 0;
  Children[0]->Asked = 0;
  // With either side null the answer is -1 at once; the zero counters below show that neither node
  // was consulted.
  EXPECT_EQ(Model->GetIndexOfChild(nullptr, Children[0]), -1);
  EXPECT_EQ(Model->GetIndexOfChild(Root, nullptr), -1);
  EXPECT_EQ(Root->Asked, 0);
  EXPECT_EQ(Children[0]->Asked, 0);
  EXPECT_TRUE(Recorder->Fired.empty()) << "questions fire nothing";
}

TEST_F(TreeModelTest, NodeChangedFiresThroughTheParentOrAsTheRoot) {
  struct TCase {
    const char* What;
    Ref<IObject> Node;
    std::vector<std::vector<std::string>> Children;  // per event
    std::vector<int> Indices;                        // of the last event
  };
  // Its parent is the root, but the root's GetIndex gives -1 for it, so no event can carry a valid
  // index.
  Ref<TNode> unlisted = Root->Add("не в списке", false);
  // The outer list holds one entry per expected event: {} means no event at all, while {{}} means
  // one event without children.
  const std::vector<TCase> cases = {
      {"a listed child: its parent's index", Children[1], {{"б"}}, {1}},
      {"a child its parent does not list", unlisted, {}, {}},
      {"the root without a parent: no children", Root, {{}}, {}},
      {"a parentless node that is not the root", MakeRef<TNode>("сам"), {}, {}},
  };
  for (const TCase& c : cases) {
    // Events add up in the recorder, so each case starts from an empty list.
    Recorder->Fired.clear();
    Model->NodeChanged(c.Node);
    // Stops the test on a different count, because the loop below indexes `Fired` by the expected
    // number.
    ASSERT_EQ(Recorder->Fired.size(), c.Children.size()) << c.What;
    for (size_t i = 0; i < c.Children.size(); ++i) {
      EXPECT_EQ(Recorder->Fired[i].Children, c.Children[i]) << c.What;
      EXPECT_EQ(Recorder->Fired[i].PathSize, 0) << c.What;
      EXPECT_TRUE(Recorder->Fired[i].FromModel) << c.What;
    }
    // Calling back() on an empty vector is undefined, so cases that expect no event skip this
    // check.
    if (!c.Children.empty()) {
      EXPECT_EQ(Recorder->Fired.back().Indices, c.Indices) << c.What;
    }
  }

  // The edit of a node through its path announces that node.
  Recorder->Fired.clear();
  // The path runs from the root down to the edited node; the last entry is the one that gets the
  // value.
  Ref<IList> path = MakeRef<TArrayList>();
  path->Add(Root);
  path->Add(Children[2]);
  Model->ValueForPathChanged(path, Variant("новое"));
  EXPECT_EQ(Children[2]->User.AsString(), "новое");
  // TNode's SetUserObject only stores the value, so this one event comes from the model.
  ASSERT_EQ(Recorder->Fired.size(), 1u);
  EXPECT_EQ(Recorder->Fired[0].Children, (std::vector<std::string>{"в"}));
}

TEST_F(TreeModelTest, NodesChangedFiresOncePerIndexGatheringTheChildren) {
  // One slot per index, filled in the order given: index 2 puts "в" in the first slot, then 0 adds
  // "а" and 1 adds "б". Each step fires, with the slots not yet reached still empty.
  Model->NodesChanged(Root, {2, 0, 1});
  ASSERT_EQ(Recorder->Fired.size(), 3u);
  EXPECT_EQ(Recorder->Fired[0].Children, (std::vector<std::string>{"в", "-", "-"}));
  EXPECT_EQ(Recorder->Fired[1].Children, (std::vector<std::string>{"в", "а", "-"}));
  EXPECT_EQ(Recorder->Fired[2].Children, (std::vector<std::string>{"в", "а", "б"}));
  for (const TFired& fired : Recorder->Fired) {
    EXPECT_EQ(fired.PathSize, 0);
    // Unlike the children, the indices are complete from the first event on.
    EXPECT_EQ(fired.Indices, (std::vector<int>{2, 0, 1}));
  }

  // No indices: only the root announces itself; a missing node nothing.
  Recorder->Fired.clear();
  Model->NodesChanged(Children[0], {});
  Model->NodesChanged(nullptr, {1});
  EXPECT_TRUE(Recorder->Fired.empty());

  // A clone is a new model without a root.
  Ref<ITreeModel> clone = Supports<ITreeModel>(Model->Clone());
  ASSERT_TRUE(clone);
  // The model being cloned does have a root, so a null here shows that the root was not carried
  // over.
  EXPECT_FALSE(clone->GetRoot());
}

}  // namespace
