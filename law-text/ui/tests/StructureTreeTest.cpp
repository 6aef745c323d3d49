// The editor's opening and its structure tree over the layers of a bill's text in a test
// database, offscreen on the real widgets: the document made from the style sheet's template
// that the configurator's folder holds, the tree filled from the text's structure detail, its
// levels expanded and collapsed, nodes chosen, captions drawn and edited, and a node deleted with
// its subtree (rows, nodes and their text) or, when the layer refuses one of them, not at all.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>
#include <fstream>

#include "law-text/ScrivelEditor.h"
#include "law-text/TextOutput.h"
#include "law-text/TextRangeControllers.h"
#include "law-text/WordDocuments.h"
#include "law-text/testing/StructureLayers.h"
#include "law-text/ui/DocumentCreation.h"
#include "law-text/ui/StructureTree.h"
#include "platform/core/testing/ScratchFolder.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/host/HostServices.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/FramerControl.h"
#include "views/ui/SlotEventWrappers.h"
#include "views/ui/TabViews.h"
#include "views/ui/TreeViews.h"

namespace {

using namespace Ulawtexttesting;

// One name in two roles: the tests store it as the text's style sheet, and the template file's
// path is built from it as "/ШаблоныВорда/" + name + ".xml".
const std::string kSheet = "Закон.ТекстыДокументов.ТаблицаСтилейЗакон";

//! Article 1 with a part, a point under it and a paragraph under that; article 2.
const std::vector<TRowSpec> kFourLevels = {{"Статья", 1, "", 0, "Общие положения"},
                                           {"Часть", 1, "", 1, ""},
                                           {"Пункт", 1, "", 2, "Цели"},
                                           {"Абзац", 1, "", 3, ""},
                                           {"Статья", 2, "", 0, ""}};

// Each test gets a fresh tree and frame, passed to the controllers as views through With().
// FilledTree() takes rows through the database into the tree; tests about the document alone open
// a text layer themselves. Controllers share their results through the same parameters object, so
// a test keeps it across calls.
class StructureTreeTest : public TStructureLayersFixture {
 protected:
  void SetUp() override {
    // The base fixture goes first: Project() below reaches the test project through Manager.
    TStructureLayersFixture::SetUp();
    // The program's configurator, told by the ini where the templates lie.
    static const std::string ini = [] {
      // The lambda initialises a local static, so the ini is written once per run, at the first
      // test's SetUp; later tests reuse its path.
      const std::string path = Utesting::ScratchPath("quillon.ini").string();
      // The temporary stream ends with this statement, so the file is flushed and closed before
      // its path is handed out.
      std::ofstream(path) << "[Layers]\nШаблоны=" << QUILLON_LAW_TEXT_TEMPLATES << "\n";
      return path;
    }();
    // The last argument 1 overwrites a value inherited from the shell, so the run does not depend
    // on the user's own ini. It is set before the configurator is made.
    setenv("QUILLON_INI", ini.c_str(), 1);
    Project()->Offer(IUnkConfigurator::IID,
                     Ref<IInterface>(Ref<IUnkConfigurator>(MakeRef<TConfigurator>())));
    // Both widgets are made without a parent and stay hidden; a test that needs geometry or a
    // mouse position shows the tree itself.
    Tree = MakeRef<TStdTreeView>(new TTreeView(), true);
    Frame = MakeRef<TFramerView>(new TFramerControl(), true);
  }
  void TearDown() override {
    // The reverse order of SetUp: the configurator is withdrawn first, then the base fixture ends.
    Project()->Withdraw(IUnkConfigurator::IID);
    TStructureLayersFixture::TearDown();
  }
  // The cast is needed for Offer and Withdraw, through which tests put the configurator into the
  // project or take it out.
  TTestProject* Project() { return dynamic_cast<TTestProject*>(Manager->GetProject().get()); }
  // The very widget the view in "Дерево" holds, so what a test does to it and what a controller
  // does through the view meet in one tree.
  TTreeView& TreeControl() { return ControlAs<TTreeView>(Tree->GetControl()); }

  //! The parameters of the controllers: the layer, the tree and the frame as views.
  Ref<IParamValues> With(const Ref<TLayer>& layer) {
    // The document is null here: TCreateWordDocument puts the one it makes into these parameters
    // under "ДокументВорд".
    Ref<IParamValues> params = Params(layer, nullptr);
    params->Set_AsItf("Дерево", Ref<IInterface>(Ref<IViewControl>(Tree)));
    params->Set_AsItf("Браузер", Ref<IInterface>(Ref<IViewControl>(Frame)));
    return params;
  }

  //! The nodes in the tree's flat order, with their levels.
  std::vector<std::pair<QTreeWidgetItem*, int>> Nodes() {
    std::vector<std::pair<QTreeWidgetItem*, int>> nodes;
    // The iterator visits parents before their children and goes into collapsed branches too, so
    // after a fill node i answers to row i of kFourLevels.
    for (QTreeWidgetItemIterator it(&TreeControl()); *it; ++it) {
      int level = 0;
      // The level is the number of ancestors: an article has 0, its part 1, the point under that
      // part 2.
      for (QTreeWidgetItem* up = (*it)->parent(); up; up = up->parent()) ++level;
      nodes.emplace_back(*it, level);
    }
    return nodes;
  }

  //! The tree of the text's structure, filled from the text layer's detail.
  Ref<ILayer> FilledTree(const std::vector<TRowSpec>& rows) {
    // The order matters: the rows must be in the database before the text layer is opened, and the
    // layer must be open before the tree is filled from its detail.
    Stored(rows);
    Text = StoredText(kSheet);
    TDocTreeViewCreateElements().Perform(With(Text));
    return Text->GetDetail("Структура", 0, false);
  }

  Ref<TStdTreeView> Tree;
  Ref<TFramerView> Frame;
  // Null until FilledTree() sets it; a test that opens its own text layer must not pass this one
  // to With(). Kept as a field so that the layer outlives the call that filled the tree.
  Ref<TLayer> Text;
};

TEST_F(StructureTreeTest, TheDocumentComesFromTheTemplateTheConfiguratorsFolderHolds) {
  Ref<TLayer> text = StoredText(kSheet);
  Ref<IParamValues> params = With(text);
  // The document comes back in the same parameters, and TSaveDocProperties below finds it there.
  TCreateWordDocument().Perform(params);
  Ref<IWordDocument> document = params->Get_AsItf<IWordDocument>("ДокументВорд");
  ASSERT_TRUE(document);
  auto& frame = ControlAs<TFramerControl>(Frame->GetControl());
  EXPECT_EQ(document->GetNativeDocument(), frame.Document());
  EXPECT_EQ(frame.Template().toStdString(),
            std::string(QUILLON_LAW_TEXT_TEMPLATES) + "/ШаблоныВорда/" + kSheet + ".xml");
  EXPECT_FALSE(document->HasHeader()) << "no stored prologue: the template alone";

  // Stored properties and prologue come with the document.
  document->GetProperties()->Add("НомерЗакона", "17-ПЗ");
  // The header must be taken from the document before the save; the reopened text then has one,
  // unlike the fresh document checked above.
  document->TakeHeaderFromDocument();
  TSaveDocProperties().Perform(params);
  text->Save();
  // A second layer is opened after the save, so the property and the header checked below come
  // from the database and not from the first layer's memory.
  Ref<TLayer> again = Open(TextLayerId);
  again->GetData()->First();
  Ref<IParamValues> reopened = With(again);
  TCreateWordDocument().Perform(reopened);
  Ref<IDocument> second = reopened->Get_AsItf<IDocument>("ДокументВорд");
  EXPECT_EQ(second->GetProperties()->GetValue("НомерЗакона"), "17-ПЗ");
  EXPECT_TRUE(second->HasHeader());
  EXPECT_EQ(second->GetHeader(), document->GetHeader());
}

TEST_F(StructureTreeTest, TemplateNamesFromTheDatabaseNeverLeaveTheTemplatesFolder) {
  // The expected messages tell two refusals apart. A name such as ".скрытый" or "a\\b" is refused
  // for its form; "Нет" is well formed, gets as far as the file lookup and fails there, with the
  // full path in the message.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"../../etc/passwd", "Недопустимое имя стилевой таблицы: ../../etc/passwd"},
      {".скрытый", "Недопустимое имя стилевой таблицы: .скрытый"},
      {"a\\b", "Недопустимое имя стилевой таблицы: a\\b"},
      {"", "Недопустимое имя стилевой таблицы: "},
      {"Нет", "Не найден файл шаблона: " + std::string(QUILLON_LAW_TEXT_TEMPLATES) +
                  "/ШаблоныВорда/Нет.xml"}};
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    Ref<TLayer> text = Open(TextLayerId);
    // The name is set in a newly appended row that is neither posted nor saved: the controller
    // reads the layer's current row.
    text->GetData()->Append();
    text->GetData()->FieldByName("ИмяСтилевойТаблицы")->SetAsString(name);
    Ref<IParamValues> params = With(text);
    try {
      TCreateWordDocument().Perform(params);
      // This records a failure without leaving the loop, so the remaining names are still tried.
      ADD_FAILURE() << "opened";
    } catch (const EBaseException& e) {
      EXPECT_EQ(e.Message(), message);
    }
    // A refused name must leave no document behind for a later controller to pick up.
    EXPECT_FALSE(params->Exists("ДокументВорд"));
  }
  // TearDown withdraws the configurator once more, so withdrawing one already gone has to be
  // harmless. The sheet's name used next is a good one, which leaves the absent configurator as
  // the only cause of the error.
  Project()->Withdraw(IUnkConfigurator::IID);
  try {
    Udocumentcreation::TemplatePath(kSheet);
    ADD_FAILURE() << "a path without the configurator";
  } catch (const EBaseException& e) {
    EXPECT_EQ(e.Message(), "GetTemplatesPath: Не могу получить интерфейс IUnkConfigurator!");
  }
}

TEST_F(StructureTreeTest, TheTreeHoldsOneNodePerRowNestedByParentAndFullyExpanded) {
  Ref<ILayer> structure = FilledTree(kFourLevels);
  const auto nodes = Nodes();
  ASSERT_EQ(nodes.size(), 5u);
  const std::vector<std::pair<std::string, int>> expected = {{"Статья 1: Общие положения", 0},
                                                             {"Часть 1", 1},
                                                             {"Пункт 1: Цели", 2},
                                                             {"Абзац 1", 3},
                                                             {"Статья 2", 0}};
  // Handles in row order. A node carries its row's handle as its data, and this is the link by
  // which a node leads back to its row.
  const std::vector<int64_t> handles = Handles(dynamic_cast<TLayer&>(*structure));
  for (size_t i = 0; i < nodes.size(); ++i) {
    EXPECT_EQ(nodes[i].first->text(0).toStdString(), expected[i].first);
    EXPECT_EQ(nodes[i].second, expected[i].second);
    EXPECT_EQ(TTreeView::NodeData(nodes[i].first), handles[i]);
    if (nodes[i].first->childCount() > 0) EXPECT_TRUE(nodes[i].first->isExpanded());
  }
  // A deleted row, not yet saved, is not shown; the data's update kinds come back.
  TStaticSet& data = *structure->GetData();
  data.GotoBookmark(static_cast<TRecordHandle>(handles[4]));
  data.Delete();
  // Read after the deletion and before the refill, so the comparison below concerns the fill
  // alone.
  const uint8_t kinds = data.GetUpdateRecordTypes();
  TDocTreeViewCreateElements().Perform(With(Text));
  EXPECT_EQ(Nodes().size(), 4u);
  EXPECT_EQ(data.GetUpdateRecordTypes(), kinds);
  EXPECT_NO_THROW(TDocTreeViewUpdate().Perform(With(Text)));
}

TEST_F(StructureTreeTest, LevelsAreExpandedUpToTheGivenOneAndCollapsed) {
  FilledTree(kFourLevels);
  Ref<IParamValues> params = With(Text);
  // The fill leaves everything expanded, so the tree is collapsed first; otherwise the limited
  // expansion below would prove nothing.
  TTreeViewUnExpand().Perform(params);
  for (const auto& [node, level] : Nodes()) EXPECT_FALSE(node->isExpanded()) << level;
  // The limit counts visible levels from one, while Nodes() counts from zero: with 2, article 1
  // (level 0) opens and shows its part (level 1), but the part and the point stay closed.
  params->Set_Value("МаксУровень", Variant(2));
  TTreeViewExpand().Perform(params);
  for (const auto& [node, level] : Nodes())
    if (node->childCount() > 0) EXPECT_EQ(node->isExpanded(), level == 0) << level;
  // Zero means no limit: every node that has children opens.
  params->Set_Value("МаксУровень", Variant(0));
  TTreeViewExpand().Perform(params);
  for (const auto& [node, level] : Nodes())
    if (node->childCount() > 0) EXPECT_TRUE(node->isExpanded()) << level;
}

//! Counts the cursor's changes.
class TCursorListener : public TBaseObject, public virtual IController {
 public:
  int Count = 0;
  // Only the latest change is kept; an earlier one is overwritten.
  int64_t Old = 0, New = 0;
  void Perform(const Ref<IParamValues>& params) override {
    ++Count;
    Old = params->Get_Value(Uscriveleditor::kOldValueParam).AsInt64();
    New = params->Get_Value(Uscriveleditor::kNewValueParam).AsInt64();
  }
};

TEST_F(StructureTreeTest, NodesAreChosenCaptionedAndTheirHeadingsEdited) {
  Ref<ILayer> structure = FilledTree(kFourLevels);
  TTreeView& tree = TreeControl();
  QTreeWidgetItem* point = Nodes()[2].first;
  auto cursor = MakeRef<TTextItemCursor>(-1);
  auto listener = MakeRef<TCursorListener>();
  // Connected before the first selection, so the counts below include every change from here on.
  cursor->ConnectController(Uscriveleditor::kCursorChanged, listener);
  // The layer passed is the structure detail, not the text: the headings being edited are in its
  // rows.
  Ref<IParamValues> params = Params(dynamic_cast<TLayer*>(structure.get()), nullptr);
  params->Set_AsItf("Курсор", Ref<IInterface>(Ref<ITextItemCursor>(cursor)));
  params->Set_Value("Узел", AddressValue(point));
  params->Set_Value("Объект", AddressValue(&tree));

  TSelectTreeItem().Perform(params);
  // The cursor's current item is the handle kept in the node, not the value of the row's "ИД".
  EXPECT_EQ(cursor->GetCurrentItemID(), TTreeView::NodeData(point));
  EXPECT_EQ(listener->Count, 1);

  // Editing is asked for: only the bare heading may be edited, letter case aside.
  TTreeEditingCheck().Perform(params);
  // The node still shows "Пункт 1: Цели", which is more than the bare heading, so editing is
  // refused.
  EXPECT_FALSE(params->Get_Value("РазрешитьДействие").AsBoolean());
  point->setText(0, "ЦЕЛИ");
  TTreeEditingCheck().Perform(params);
  EXPECT_TRUE(params->Get_Value("РазрешитьДействие").AsBoolean());

  // The edited heading goes into the row; the same text leaves the row alone; both refresh.
  TStaticSet& data = *structure->GetData();
  params->Set_Value("Текст", Variant("Задачи"));
  TTreeItemEditedSetCaption().Perform(params);
  EXPECT_EQ(data.FieldByName("ИмяЭлемента")->AsString(), "Задачи");
  EXPECT_EQ(data.UpdateStatus(), usModified);
  EXPECT_EQ(listener->Count, 2);
  // Equal old and new values mean a refresh: listeners are told to redraw although the cursor has
  // not moved.
  EXPECT_EQ(listener->Old, listener->New);
  // The controller's change is undone and the same heading entered directly, so the next call
  // meets a row that already holds "Задачи" and has nothing to write.
  data.RevertRecord();
  data.Edit();
  data.FieldByName("ИмяЭлемента")->SetAsString("Задачи");
  data.Post();
  const int changes = data.ChangeCount();
  TTreeItemEditedSetCaption().Perform(params);
  EXPECT_EQ(data.ChangeCount(), changes);
  EXPECT_EQ(listener->Count, 3);

  // The caption is rebuilt from the row as type, number and heading, replacing the "ЦЕЛИ" set by
  // hand above.
  TTreeItemDrawSetCaption().Perform(params);
  EXPECT_EQ(point->text(0).toStdString(), "Пункт 1: Задачи");

  // A number that is no node of a live tree is refused, not followed.
  params->Set_Value("Узел", Variant::FromPointer(reinterpret_cast<intptr_t>(&data)));
  EXPECT_THROW(TSelectTreeItem().Perform(params), EInvalidCast);
  // Zero stands for no node and is accepted quietly, unlike an address that belongs to something
  // else.
  params->Set_Value("Узел", Variant(0));
  EXPECT_NO_THROW(TSelectTreeItem().Perform(params));
  cursor->Finalize();
}

TEST_F(StructureTreeTest, APointOfTheTreeSelectsItsNodeAndEmptySpaceNothing) {
  FilledTree(kFourLevels);
  TTreeView& tree = TreeControl();
  tree.resize(300, 400);
  tree.show();
  QTreeWidgetItem* part = Nodes()[1].first;
  // Another node is made current first, so that finding the part current afterwards proves the
  // controller chose it.
  tree.setCurrentItem(Nodes()[0].first);
  Ref<IParamValues> params = With(Text);
  // visualItemRect answers in the viewport's coordinates, while "X" and "Y" are the tree's own,
  // hence the mapping.
  const QPoint inside = tree.viewport()->mapTo(&tree, tree.visualItemRect(part).center());
  params->Set_Value("X", Variant(inside.x()));
  params->Set_Value("Y", Variant(inside.y()));
  TSetTreePosition().Perform(params);
  EXPECT_EQ(tree.currentItem(), part);
  // Five rows end well above 390 in a tree 400 high, so this point is empty space and the part
  // must stay current.
  params->Set_Value("Y", Variant(390));
  TSetTreePosition().Perform(params);
  EXPECT_EQ(tree.currentItem(), part);
}

TEST_F(StructureTreeTest, ANodeGoesWithItsWholeSubtreeOrNotAtAll) {
  Ref<ILayer> structure = FilledTree(kFourLevels);
  auto* layer = dynamic_cast<TLayer*>(structure.get());
  TStaticSet& data = *structure->GetData();
  // The text of the rows in the document; a deleted row takes its area with it.
  Ref<TWordDocument> document = MakeRef<TWordDocument>(
      std::make_shared<THeadlessDocumentFrame>(),
      std::string(QUILLON_LAW_TEXT_TEMPLATES) + "/ШаблоныВорда/" + kSheet + ".xml");
  Ref<IParamValues> textParams = Params(layer, document);
  TBuildTextInFramer().Perform(textParams);
  structure->ConnectController("ДоУдаленияЗаписи",
                               MakeRef<TFunctionController>([&](const Ref<IParamValues>&) {
                                 // Runs before each row is deleted and removes the current row's
                                 // area, so the number of areas shows how many deletions were
                                 // really begun.
                                 TRemoveTextRange().Perform(textParams);
                               }));
  int begun = 0, ended = 0;
  structure->ConnectController(
      "НачалоИзменений", MakeRef<TFunctionController>([&](const Ref<IParamValues>&) { ++begun; }));
  structure->ConnectController(
      "ОкончаниеИзменений",
      MakeRef<TFunctionController>([&](const Ref<IParamValues>&) { ++ended; }));
  // The layer refuses to delete the point (a grandchild of article 1).
  bool refuse = true;
  structure->ConnectController(
      "МожноУдалить", MakeRef<TFunctionController>([&](const Ref<IParamValues>& p) {
        // The data must stand on the row being asked about when this event comes. The point lies
        // in the middle of the subtree, with the part above and the paragraph below, so deleting
        // rows while still asking would leave a partial result in either direction.
        if (refuse && data.FieldByName("ИмяТипаЭлемента")->AsString() == "Пункт")
          p->Set_Value("УдалениеРазрешено", Variant(false));
      }));
  TTreeView& tree = TreeControl();
  tree.setCurrentItem(Nodes()[0].first);
  Ref<IParamValues> params = Params(layer, nullptr);
  params->Set_AsItf("Дерево", Ref<IInterface>(Ref<IViewControl>(Tree)));
  const uint8_t kinds = data.GetUpdateRecordTypes();
  try {
    TDeleteTextNodeFromLayer().Perform(params);
    ADD_FAILURE() << "deleted";
  } catch (const EBaseException& e) {
    EXPECT_EQ(e.Message(), "Удаление узла заблокировано");
  }
  EXPECT_EQ(data.RecordCount(), 5);
  EXPECT_EQ(Nodes().size(), 5u);
  EXPECT_EQ(document->GetRanges()->Count(), 5);
  EXPECT_EQ(data.GetUpdateRecordTypes(), kinds);
  // The refused attempt ends in an exception, yet its begin and end events must still pair up.
  EXPECT_EQ(begun, 1);
  EXPECT_EQ(ended, 1);

  refuse = false;
  tree.setCurrentItem(Nodes()[0].first);
  TDeleteTextNodeFromLayer().Perform(params);
  EXPECT_EQ(begun, 2);
  EXPECT_EQ(ended, 2);
  EXPECT_EQ(data.GetUpdateRecordTypes(), kinds);
  // Article 1 takes its part, point and paragraph with it: 5 - 4 = 1.
  ASSERT_EQ(data.RecordCount(), 1);
  data.First();
  EXPECT_EQ(data.FieldByName("ИД")->AsInteger(), 5);
  ASSERT_EQ(Nodes().size(), 1u);
  EXPECT_EQ(Nodes()[0].first->text(0).toStdString(), "Статья 2");
  EXPECT_EQ(document->GetRanges()->Count(), 1);
  // Until this save the deletions exist only in the layer; the count of stored bodies after it
  // checks the database.
  layer->Save();
  EXPECT_EQ(StoredBodies().size(), 1u);
}

TEST_F(StructureTreeTest, ADoubleClickOnTheTextOfTheSelectedNodeEditsItsBareHeading) {
  FilledTree(kFourLevels);
  TTreeView& tree = TreeControl();
  tree.resize(300, 400);
  tree.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
  QTreeWidgetItem* point = Nodes()[2].first;
  tree.setCurrentItem(point);
  QString edited;
  // Takes the place of the editing controller, so only the text handed over is recorded and no row
  // changes.
  tree.OnEdited = [&](QObject*, QTreeWidgetItem*, QString& text) { edited = text; };
  Ref<IParamValues> params = With(Text);
  // With() gave the text layer as "Слой"; it is replaced by the structure detail, where the node's
  // heading is found.
  params->Set_AsItf("Слой", Ref<IInterface>(Text->GetDetail("Структура", 0, false)));
  const QRect rect = tree.visualItemRect(point);
  // Left of the text, over the expand button: nothing.
  QCursor::setPos(tree.viewport()->mapToGlobal(QPoint(rect.left() - 5, rect.center().y())));
  TTreeDblClickForEditCaption().Perform(params);
  EXPECT_EQ(point->text(0).toStdString(), "Пункт 1: Цели");
  // Qt opens the in-place editor as a QLineEdit inside the viewport. One that is hidden counts as
  // none, since a closed editor may linger until its deferred deletion.
  auto editing = [&] {
    auto* line = tree.viewport()->findChild<QLineEdit*>();
    return line && line->isVisible() ? line : nullptr;
  };
  EXPECT_FALSE(editing());
  // On the text: the bare heading, open for editing; what is typed goes through OnEdited.
  QCursor::setPos(tree.viewport()->mapToGlobal(rect.topLeft()));
  TTreeDblClickForEditCaption().Perform(params);
  EXPECT_EQ(point->text(0).toStdString(), "Цели");
  QLineEdit* editor = editing();
  ASSERT_NE(editor, nullptr);
  // Select all first, so that the typed letters replace the old heading instead of being added to
  // it.
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  for (const QChar c : QStringLiteral("Задачи"))  // key events that carry the letters
    QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QString(c), Qt::NoModifier);
  QTest::keyClick(editor, Qt::Key_Return);
  QCoreApplication::processEvents();  // the editor commits through a queued call
  EXPECT_EQ(edited.toStdString(), "Задачи");
  EXPECT_EQ(point->text(0).toStdString(), "Задачи");
}

}  // namespace
