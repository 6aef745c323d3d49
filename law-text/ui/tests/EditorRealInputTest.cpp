// The editor of a bill on a real X server, put together from the controllers its stored interface
// runs (the document in its frame, the text built from the structure rows, the tree beside it,
// the cursor of the current element), used with real mouse and key events (xdotool sends them
// through the server): a click on a tree node opens that element's area and closes the previous
// one, keys typed after it land in the area, and the save writes only that element back into
// the database. A picture of the window is written for a person to look at
// (QUILLON_EDITOR_PICTURE). The ctest entry starts a private Xvfb (xvfb-run); the program answers
// 77 (skipped) when xdotool is missing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSplitter>
#include <QTest>
#include <fstream>

#include "law-text/ScrivelEditor.h"
#include "law-text/TextOutput.h"
#include "law-text/TextRangeControllers.h"
#include "law-text/WordDocuments.h"
#include "law-text/testing/StructureLayers.h"
#include "law-text/ui/DocumentCreation.h"
#include "law-text/ui/StructureTree.h"
#include "law-text/ui/TreeDragDrop.h"
#include "platform/core/testing/ScratchFolder.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/host/HostServices.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/FramerControl.h"
#include "platform/ui/testing/RealInput.h"
#include "views/ui/SlotEventWrappers.h"
#include "views/ui/TabViews.h"
#include "views/ui/TreeViews.h"

namespace {

using namespace Ulawtexttesting;

class EditorRealInputTest : public TStructureLayersFixture {};

TEST_F(EditorRealInputTest, AClickOnANodeOpensItsAreaAndTypedWordsAreSavedIntoItsRow) {
  const std::string ini = Utesting::ScratchPath("quillon.ini").string();
  std::ofstream(ini) << "[Layers]\nШаблоны=" << QUILLON_LAW_TEXT_TEMPLATES << "\n";
  setenv("QUILLON_INI", ini.c_str(), 1);
  auto* project = dynamic_cast<TTestProject*>(Manager->GetProject().get());
  project->Offer(IUnkConfigurator::IID,
                 Ref<IInterface>(Ref<IUnkConfigurator>(MakeRef<TConfigurator>())));
  const auto body = [](const char* text) { return BodyBytes({{{text, false}}}); };
  Stored({{"Статья", 1, body("Статья 1. Общие положения"), 0, "Общие положения"},
          {"Часть", 1, body("1. Утвердить основные характеристики бюджета."), 1},
          {"Пункт", 1, body("1) общий объём доходов;"), 2},
          {"Статья", 2, body("Статья 2. Вступление в силу"), 0, "Вступление в силу"}});
  Ref<TLayer> text = StoredText("Закон.ТекстыДокументов.ТаблицаСтилейЗакон");

  // The window: the tree on the left, the text on the right.
  QSplitter window;
  window.setWindowTitle("Редактор текста закона");
  auto tree = MakeRef<TStdTreeView>(new TTreeView(), false);
  auto frame = MakeRef<TFramerView>(new TFramerControl(), false);
  window.addWidget(tree->GetControl());
  window.addWidget(frame->GetControl());
  window.setSizes({260, 640});
  window.resize(900, 500);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  // The opening, as the stored interface runs it.
  Ref<IParamValues> params = Params(text, nullptr);
  params->Set_AsItf("Дерево", Ref<IInterface>(Ref<IViewControl>(tree)));
  params->Set_AsItf("Браузер", Ref<IInterface>(Ref<IViewControl>(frame)));
  TCreateWordDocument().Perform(params);
  Ref<IDocument> document = params->Get_AsItf<IDocument>("ДокументВорд");
  Ref<ILayer> structure = text->GetDetail("Структура", 0, false);
  structure->GetCustomizer()->SetEditable(true);  // the editor's layers may be edited
  Ref<IParamValues> onStructure = Params(dynamic_cast<TLayer*>(structure.get()), document);
  TCreateTextCursor().Perform(onStructure);
  Ref<ITextItemCursor> cursor = onStructure->Get_AsItf<ITextItemCursor>("Курсор");
  TDocTreeViewCreateElements().Perform(params);
  TBuildTextInFramer().Perform(onStructure);
  // The connections of the stored interface.
  auto& control = ControlAs<TTreeView>(tree->GetControl());
  control.OnChange = [&](QObject*, QTreeWidgetItem* node) {
    Ref<IParamValues> p = TParamValues::Create({{"Узел", AddressValue(node)}});
    p->Set_AsItf("Курсор", Ref<IInterface>(cursor));
    TSelectTreeItem().Perform(p);
  };
  auto follow = MakeRef<TFunctionController>([&](const Ref<IParamValues>& p) {
    Ref<IParamValues> q = Params(dynamic_cast<TLayer*>(structure.get()), document);
    q->Set_Value("ИДСтаройОбласти", p->Get_Value(Uscriveleditor::kOldValueParam));
    q->Set_Value("ИДНовойОбласти", p->Get_Value(Uscriveleditor::kNewValueParam));
    TSetCurrentTextRangeEditing().Perform(q);
  });
  Supports<IConnectionPoints>(cursor)->ConnectController(Uscriveleditor::kCursorChanged, follow);
  TInitTextCursor().Perform(onStructure);
  Ref<IRangeList> areas = document->GetRanges();
  ASSERT_EQ(areas->Count(), 4);
  EXPECT_TRUE(areas->Get(0)->IsEditing());

  // A click on the point's node.
  QTreeWidgetItem* point = control.topLevelItem(0)->child(0)->child(0);
  const QPoint at =
      control.viewport()->mapToGlobal(control.visualItemRect(point).center() + QPoint(10, 0));
  ASSERT_TRUE(Urealinput::Xdotool(
      {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return areas->Get(2)->IsEditing(); }, 10000));
  EXPECT_FALSE(areas->Get(0)->IsEditing());

  // Words typed at the end of its text.
  auto& words = ControlAs<TFramerControl>(frame->GetControl());
  const int64_t end = dynamic_cast<TWordRange&>(*areas->Get(2)).NativeRange().End() - 1;
  words.Document()->UserSelect(end, end);
  ASSERT_TRUE(Urealinput::Send(&window, {"type", "--delay", "30", " (new)"}));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return areas->Get(2)->GetText().find("(new)") != std::string::npos; }, 10000))
      << areas->Get(2)->GetText();
  window.grab().save(QString::fromStdString(std::getenv("QUILLON_EDITOR_PICTURE")
                                                ? std::getenv("QUILLON_EDITOR_PICTURE")
                                                : Utesting::ScratchPath("editor.png").string()));

  // The save: the point's row alone is written.
  onStructure->Set_Value("ИДТекущегоЭлемента", Variant(cursor->GetCurrentItemID()));
  TSaveTextToLayer().Perform(onStructure);
  EXPECT_EQ(onStructure->Get_Value("Записано").AsInteger(), 1);
  dynamic_cast<TLayer&>(*structure).Save();
  const std::map<int, std::string> stored = StoredBodies();
  EXPECT_NE(Uwordml::TextOfUtf16(stored.at(3), "", "").find("общий объём доходов; (new)"),
            std::string::npos);
  EXPECT_EQ(stored.at(2), BodyBytes({{{"1. Утвердить основные характеристики бюджета.", false}}}));
  Supports<IConnectionPoints>(cursor)->DisconnectController(Uscriveleditor::kCursorChanged, follow);
  project->Withdraw(IUnkConfigurator::IID);
}

// The main drag path with the real mouse: point 2 dragged onto point 1 of its part (no Ctrl)
// goes before it, as the drag-over and drop controllers say, through the tree view's drag events.
TEST_F(EditorRealInputTest, ADraggedPointGoesBeforeThePointItIsDroppedOn) {
  std::vector<TRowSpec> rows = {{"Статья", 1, "", 0, "Общие положения"},
                                {"Часть", 1, "", 1},
                                {"Пункт", 1, "", 2},
                                {"Пункт", 2, "", 2},
                                {"Статья", 2, "", 0, "Вступление в силу"}};
  const char* keys[] = {"f", "ff", "fff", "ffg", "g"};
  for (size_t i = 0; i < rows.size(); ++i) rows[i].Key = keys[i];
  Stored(rows);
  Ref<TLayer> text = StoredText("Закон.ТекстыДокументов.ТаблицаСтилейЗакон");
  Ref<ILayer> structure = text->GetDetail("Структура", 0, false);
  auto tree = MakeRef<TStdTreeView>(new TTreeView(), true);
  auto& control = ControlAs<TTreeView>(tree->GetControl());
  control.SetDragMode(1);
  control.setWindowTitle("Структура текста закона");
  control.resize(320, 300);
  control.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
  Udocumentcreation::FillStructureTree(control, *structure->GetData());

  // The connections the stored interface makes: the event's values to the controllers' names.
  int asked = 0, dropped = 0;
  auto params = [&](const Ref<IParamValues>& event) {
    Ref<IParamValues> p = Params(text, nullptr);
    p->Set_Value("ПаркуемыйОбъект", event->Get_Value("Источник"));
    p->Set_Value("ОбъектКудаПаркуем", Variant(0));
    p->Set_Value("СостояниеМыши", Variant(0));
    p->Set_Value("X", event->Get_Value("X"));
    p->Set_Value("Y", event->Get_Value("Y"));
    p->Set_Value("ВозможностьПарковки", Variant(false));
    return p;
  };
  tree->ConnectController("БуксировкаУзла",
                          MakeRef<TFunctionController>([&](const Ref<IParamValues>& event) {
                            Ref<IParamValues> p = params(event);
                            TOnDragOverEv().Perform(p);
                            ++asked;
                            event->Set_Value("Принять", p->Get_Value("ВозможностьПарковки"));
                          }));
  tree->ConnectController("ПарковкаУзла",
                          MakeRef<TFunctionController>([&](const Ref<IParamValues>& event) {
                            TOnDragDropEv().Perform(params(event));
                            ++dropped;
                          }));

  QTreeWidgetItem* part = control.topLevelItem(0)->child(0);
  ASSERT_EQ(part->childCount(), 2);
  QTreeWidgetItem* second = part->child(1);
  const auto global = [&](QTreeWidgetItem* node) {
    return control.viewport()->mapToGlobal(control.visualItemRect(node).center() + QPoint(10, 0));
  };
  const QPoint from = global(second), to = global(part->child(0));
  auto move = [](QPoint p) {
    return QStringList{"mousemove", QString::number(p.x()), QString::number(p.y()), "sleep",
                       "0.2"};
  };
  // One run of xdotool: the drag's own loop takes the later moves and the release while it runs.
  // Far enough for a drag to start, then over the first point, then the release.
  QStringList drag = move(from) << "mousedown" << "1";
  for (int dy : {-4, -8, -12}) drag << move(from + QPoint(0, dy));
  drag << move(to) << move(to + QPoint(1, 0)) << "mouseup" << "1";
  ASSERT_TRUE(Urealinput::Xdotool(drag));
  ASSERT_TRUE(QTest::qWaitFor([&] { return dropped == 1; }, 10000))
      << "drag-over asked " << asked << " times";
  EXPECT_GT(asked, 0);
  TStaticSet& data = *structure->GetData();
  ASSERT_TRUE(data.Locate("ИД", Variant(4), 0));
  EXPECT_EQ(data.FieldByName("ПорядокЭлемента")->AsString(), "ffe");
  EXPECT_EQ(data.FieldByName("ИДЗаглавногоЭлемента")->AsInteger(), 2);
  ASSERT_EQ(part->childCount(), 2);
  EXPECT_EQ(TTreeView::NodeData(part->child(0)), static_cast<qlonglong>(data.GetBookmark()));
  control.grab().save(Utesting::ScratchPath("drag.png").string().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (QProcess::execute("sh", {"-c", "command -v xdotool > /dev/null"}) != 0) {
    std::printf("пропущено: нет программы xdotool (scripts/install-deps.sh ставит её)\n");
    return 77;
  }
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
