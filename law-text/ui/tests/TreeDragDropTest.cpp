// Moving an element of a bill by dragging its node in the structure tree, offscreen on the real
// tree over a structure layer in a test database: where a drop is allowed (tables of cases: the
// amendment mode, drops that change nothing, the automatic first paragraph, the nesting rules),
// and what a drop does to the keys and parents of the moved subtree, to the tree, and to the
// layer's change notifications, including a subtree with a malformed key, which moves nothing.
#include <gtest/gtest.h>

#include <QTreeWidgetItemIterator>

#include "law-text/ScrivelEditor.h"
#include "law-text/testing/StructureLayers.h"
#include "law-text/ui/DocumentCreation.h"
#include "law-text/ui/TreeDragDrop.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/host/KeyState.h"
#include "platform/ui/ExtControls.h"
#include "views/ui/SlotEventWrappers.h"
#include "views/ui/TreeViews.h"

namespace {

using namespace Ulawtexttesting;

//! Article 1 with its automatic paragraph, part 1 (points 1, with a paragraph, and 2) and part 2;
//! article 2 with a part. Keys: each child's begins with its parent's.
std::vector<TRowSpec> BillRows() {
  std::vector<TRowSpec> rows = {{"Статья", 1},       {"Абзац", 0, "", 1}, {"Часть", 1, "", 1},
                                {"Пункт", 1, "", 3}, {"Абзац", 0, "", 4}, {"Пункт", 2, "", 3},
                                {"Часть", 2, "", 1}, {"Статья", 2},       {"Часть", 1, "", 8}};
  const char* keys[] = {"f", "ff", "fg", "fgf", "fgff", "fgg", "fh", "g", "gf"};
  for (size_t i = 0; i < rows.size(); ++i) rows[i].Key = keys[i];
  return rows;
}

class TreeDragDropTest : public TStructureLayersFixture {
 protected:
  void SetUp() override {
    TStructureLayersFixture::SetUp();
    Tree = MakeRef<TStdTreeView>(new TTreeView(), true);
    Stored(BillRows());
    Text = StoredText("Закон.ТекстыДокументов.ТаблицаСтилейЗакон");
    Structure = Text->GetDetail("Структура", 0, false);
    Udocumentcreation::FillStructureTree(Control(), *Structure->GetData());
    Control().resize(300, 600);
    Control().show();
  }
  TTreeView& Control() { return ControlAs<TTreeView>(Tree->GetControl()); }

  //! The node of the row "ИД".
  QTreeWidgetItem* Node(int id) {
    TStaticSet& data = *Structure->GetData();
    for (QTreeWidgetItemIterator it(&Control()); *it; ++it) {
      data.GotoBookmark(static_cast<TRecordHandle>(TTreeView::NodeData(*it)));
      if (data.FieldByName("ИД")->AsInteger() == id) return *it;
    }
    return nullptr;
  }

  //! The event's parameters: `dragged` selected, the mouse over `target` (0: below every node).
  Ref<IParamValues> Drag(int dragged, int target) {
    Control().setCurrentItem(Node(dragged));
    QPoint at(10, Control().viewport()->height() - 2);
    if (target) at = Control().visualItemRect(Node(target)).center();
    at = Control().viewport()->mapTo(&Control(), at);
    Ref<IParamValues> params = Params(Text, nullptr);
    params->Set_AsItf("ПаркуемыйОбъект", Ref<IInterface>(Ref<IViewControl>(Tree)));
    params->Set_Value("ОбъектКудаПаркуем", Variant(0));
    params->Set_Value("СостояниеМыши", Variant(0));
    params->Set_Value("X", Variant(at.x()));
    params->Set_Value("Y", Variant(at.y()));
    params->Set_Value("ВозможностьПарковки", Variant(false));
    return params;
  }

  //! "ИД" → (key, parent "ИД" or 0) of every row.
  std::map<int, std::pair<std::string, int>> Rows(TStaticSet& data) {
    std::map<int, std::pair<std::string, int>> rows;
    for (data.First(); !data.Eof(); data.Next()) {
      TField* parent = data.FieldByName("ИДЗаглавногоЭлемента");
      rows[static_cast<int>(data.FieldByName("ИД")->AsInteger())] = {
          data.FieldByName("ПорядокЭлемента")->AsString(),
          parent->IsNull() ? 0 : static_cast<int>(parent->AsInteger())};
    }
    return rows;
  }

  //! The "ИД"s under a node (0: the top level), in tree order.
  std::vector<int> Children(int id) {
    TStaticSet& data = *Structure->GetData();
    std::vector<int> ids;
    QTreeWidgetItem* node = id ? Node(id) : nullptr;
    const int count = node ? node->childCount() : Control().topLevelItemCount();
    for (int i = 0; i < count; ++i) {
      QTreeWidgetItem* child = node ? node->child(i) : Control().topLevelItem(i);
      data.GotoBookmark(static_cast<TRecordHandle>(TTreeView::NodeData(child)));
      ids.push_back(static_cast<int>(data.FieldByName("ИД")->AsInteger()));
    }
    return ids;
  }

  Ref<TStdTreeView> Tree;
  Ref<TLayer> Text;
  Ref<ILayer> Structure;
};

TEST_F(TreeDragDropTest, ADropIsAllowedOnlyWhereItChangesSomethingAndTheNestingRulesAllowIt) {
  struct Case {
    const char* what;
    int dragged, target;  // target 0: below every node
    bool ctrl, amendment, allowed;
  };
  const Case cases[] = {
      {"a point before a point of its part", 6, 4, false, false, true},
      {"the same while an amendment is edited", 6, 4, false, true, false},
      {"a point onto its next sibling", 4, 6, false, false, false},
      {"a point onto its parent with Ctrl (it is the last child)", 6, 3, true, false, false},
      {"a point as the last child of another part", 4, 9, true, false, true},
      {"a point under an article", 4, 8, true, false, false},
      {"a point before an article, at the top level", 4, 1, false, false, false},
      {"an article before an article (the rule without head)", 8, 1, false, false, true},
      {"the automatic first paragraph dragged", 2, 7, false, false, false},
      {"a part dropped before the automatic first paragraph", 7, 2, false, false, false},
      {"a part as the last child of an article after it", 3, 8, true, false, true},
      {"a part below every node (the top level)", 3, 0, false, false, false},
      {"an article below every node", 1, 0, false, false, true},
      {"the last article below every node (it is there)", 8, 0, false, false, false},
      {"a node onto itself", 4, 4, false, false, false},
  };
  auto keys = MakeRef<THeadlessKeyState>();
  TKeyStateScope scope{Ref<IKeyState>(keys)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    keys->ReleaseAll();
    if (c.ctrl) keys->PressKey(vkLControl);
    Ref<IParamValues> params = Drag(c.dragged, c.target);
    if (c.amendment) params->Set_Value("ЭтоПоправка", Variant(1));
    TOnDragOverEv().Perform(params);
    EXPECT_EQ(params->Get_Value("ВозможностьПарковки").AsBoolean(), c.allowed);
  }
  // Types are compared without regard to letter case; a null "ЭтоПоправка" is no amendment.
  TStaticSet& data = *Structure->GetData();
  ASSERT_TRUE(data.Locate("ИД", Variant(6), 0));
  data.Edit();
  data.FieldByName("ИмяТипаЭлемента")->SetAsString("ПУНКТ");
  data.Post();
  keys->PressKey(vkLControl);
  Ref<IParamValues> params = Drag(6, 9);
  params->Set_Value("ЭтоПоправка", Variant::Null());
  TOnDragOverEv().Perform(params);
  EXPECT_TRUE(params->Get_Value("ВозможностьПарковки").AsBoolean());
}

TEST_F(TreeDragDropTest, AMovedSubtreeIsReKeyedUnderItsNewParentAndItsNodeFollows) {
  TStaticSet& data = *Structure->GetData();
  int begun = 0, ended = 0;
  Structure->ConnectController(
      "НачалоИзменений", MakeRef<TFunctionController>([&](const Ref<IParamValues>&) { ++begun; }));
  Structure->ConnectController(
      "ОкончаниеИзменений",
      MakeRef<TFunctionController>([&](const Ref<IParamValues>&) { ++ended; }));
  const uint8_t kinds = data.GetUpdateRecordTypes();
  auto keys = MakeRef<THeadlessKeyState>();
  TKeyStateScope scope{Ref<IKeyState>(keys)};

  // Point 1 with its paragraph becomes the last child of part 2 (Ctrl).
  keys->PressKey(vkLControl);
  TOnDragDropEv().Perform(Drag(4, 7));
  std::map<int, std::pair<std::string, int>> rows = Rows(data);
  EXPECT_EQ(rows[4], (std::pair<std::string, int>{"fhf", 7}));
  EXPECT_EQ(rows[5], (std::pair<std::string, int>{"fhff", 4})) << "the old prefix replaced once";
  EXPECT_EQ(rows[6], (std::pair<std::string, int>{"fgg", 3}));
  EXPECT_EQ(Children(7), std::vector<int>{4});
  EXPECT_EQ(Children(4), std::vector<int>{5});
  EXPECT_EQ(Children(3), std::vector<int>{6});
  EXPECT_EQ((std::vector<int>{begun, ended}), (std::vector<int>{1, 1}));
  EXPECT_EQ(data.GetUpdateRecordTypes(), kinds);

  // Point 2 before point 1, without Ctrl: between the part's key and the point's.
  keys->ReleaseAll();
  TOnDragDropEv().Perform(Drag(6, 4));
  rows = Rows(data);
  EXPECT_EQ(rows[6], (std::pair<std::string, int>{"fhe", 7}));
  EXPECT_EQ(Children(7), (std::vector<int>{6, 4}));

  // Article 1 below every node: the end of the top level, with a null parent.
  TOnDragDropEv().Perform(Drag(1, 0));
  rows = Rows(data);
  EXPECT_EQ(rows[1].second, 0);
  EXPECT_TRUE(Uscriveleditor::KeyLess(rows[9].first, rows[1].first)) << rows[1].first;
  EXPECT_EQ(Children(0), (std::vector<int>{8, 1}));
  ASSERT_TRUE(data.Locate("ИД", Variant(1), 0));
  EXPECT_TRUE(data.FieldByName("ИДЗаглавногоЭлемента")->IsNull());

  // The moves are stored: the rows read again are the same.
  dynamic_cast<TLayer&>(*Structure).Save();
  EXPECT_EQ(Rows(*TStructureLayersFixture::Open()->GetData()), rows);
}

TEST_F(TreeDragDropTest, AMalformedKeyInTheSubtreeMovesNothing) {
  TStaticSet& data = *Structure->GetData();
  ASSERT_TRUE(data.Locate("ИД", Variant(5), 0));
  data.Edit();
  data.FieldByName("ПорядокЭлемента")->SetAsString("xx");
  data.Post();
  const std::map<int, std::pair<std::string, int>> before = Rows(data);
  int begun = 0, ended = 0;
  Structure->ConnectController(
      "НачалоИзменений", MakeRef<TFunctionController>([&](const Ref<IParamValues>&) { ++begun; }));
  Structure->ConnectController(
      "ОкончаниеИзменений",
      MakeRef<TFunctionController>([&](const Ref<IParamValues>&) { ++ended; }));
  auto keys = MakeRef<THeadlessKeyState>();
  TKeyStateScope scope{Ref<IKeyState>(keys)};
  keys->PressKey(vkLControl);
  try {
    TOnDragDropEv().Perform(Drag(4, 7));
    ADD_FAILURE() << "moved";
  } catch (const EBaseException& e) {
    EXPECT_EQ(e.Message(),
              "TOnDragDropEv: неверная позиция подчиненного элемента [Владелец: fgf; "
              "Подчиненный: xx]");
  }
  EXPECT_EQ(Rows(data), before);
  EXPECT_EQ(Children(3), (std::vector<int>{4, 6}));
  EXPECT_EQ((std::vector<int>{begun, ended}), (std::vector<int>{1, 1}));
}

}  // namespace
