// Menus, image lists, text entry and file dialogs through the modal host, and the controls whose
// handlers answer by reference (tabs, trees) or close a form (buttons).
#include <gtest/gtest.h>

#include <QBuffer>
#include <QTest>
#include <memory>

#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdControls.h"

using namespace Ucontrolclasses;

namespace {

// Runs menus and dialogs against a scripted host that answers in place of real windows, then
// drives tabs, trees, buttons, bands and bars made by class name and set through named properties.
// A test with the fixture first queues its answers with the Expect calls, then opens the windows
// in the same order. Complaints of the host collect in failures, and TearDown calls VerifyAllShown
// before reading that list, so what this last call reports still counts. The list is declared
// ahead of the host and the scope, so it outlives both and the host's callback has somewhere to
// write.
struct HostFixture : ::testing::Test {
  std::vector<std::string> failures;
  Ref<TScriptedModalHost> host =
      MakeRef<TScriptedModalHost>([this](const std::string& m) { failures.push_back(m); });
  TModalHostScope scope{host};
  void TearDown() override {
    host->VerifyAllShown();
    EXPECT_TRUE(failures.empty()) << failures.front();
  }
};

using MenusAndDialogs = HostFixture;

// The menu reaches the host as flat text lines: the ampersand is gone, a child is indented by two
// spaces under its parent, the disabled item is listed and the hidden one is left out.
TEST_F(MenusAndDialogs, APopupMenuShowsItsTreeAndClicksTheChosenItem) {
  TPopupMenu menu;
  std::vector<std::string> clicked;
  // One handler serves several items and tells them apart by the sender. The disabled item gets it
  // too, so running that item by mistake would show up in clicked.
  auto command = [&](TMenuItem* item) {
    item->OnClick = [&clicked](QObject* sender) {
      clicked.push_back(ToUtf8(static_cast<TMenuItem*>(sender)->Caption()));
    };
  };
  command(menu.Items()->Add("&Копировать"));
  menu.Items()->Add("-");
  TMenuItem* send = menu.Items()->Add("Отправить");
  command(send->Add("Почтой"));
  TMenuItem* off = send->Add("В архив");
  command(off);
  off->SetEnabled(false);
  menu.Items()->Add("Скрытый")->SetVisible(false);
  const std::vector<std::string> lines = {"Копировать", "-", "Отправить", "  Почтой", "  В архив"};
  // The number is the position in the flat list, counted from 0 with the separator and the
  // submenu's own line included: 3 is the first child of the submenu, 4 the disabled child, 2 the
  // submenu itself, and -1 means nothing was chosen.
  host->ExpectPopupMenu(lines, 3)
      .ExpectPopupMenu(lines, 4)
      .ExpectPopupMenu(lines, 2)
      .ExpectPopupMenu(lines, -1);
  EXPECT_EQ(menu.Popup(10, 20), send->Items(0));
  EXPECT_EQ(menu.Popup(10, 20), nullptr) << "a disabled item is not run";
  EXPECT_EQ(menu.Popup(10, 20), nullptr) << "a submenu is no command";
  EXPECT_EQ(menu.Popup(10, 20), nullptr);
  // Four popups leave one entry, since the other three answers returned null without calling a
  // handler.
  EXPECT_EQ(clicked, std::vector<std::string>{"Почтой"});
  EXPECT_EQ(host->Shown().front().X, 10);
  // Find matches the caption without its ampersand and without regard to case.
  EXPECT_EQ(menu.Items()->Find("копировать"), menu.Items()->Items(0));
  EXPECT_EQ(GetControlProperty(send, "Count"), Variant(2));
  SetControlProperty(send, "Break", TMenuItem::mbBarBreak);
  EXPECT_EQ(send->Break(), TMenuItem::mbBarBreak);
}

TEST_F(MenusAndDialogs, TextEntryAndFileDialogsAnswerThroughTheHost) {
  std::string value = "старое";
  // A false last argument cancels the entry even though the script carries a text, and an empty
  // path cancels a file dialog.
  host->ExpectTextEntry("Имя отчёта", "Отчёт за май")
      .ExpectTextEntry("Имя отчёта", "не то", false)
      .ExpectFileDialog(TModalKind::OpenFile, "Открыть", "/tmp/данные.xml")
      .ExpectFileDialog(TModalKind::SaveFile, "Сохранить", "");
  // The scripted answer has 12 characters, which fits the limit of 20. The next call passes no
  // limit.
  EXPECT_TRUE(Umodalhost::InputQuery("Отчёт", "Имя отчёта", value, 20));
  EXPECT_EQ(value, "Отчёт за май");
  EXPECT_FALSE(Umodalhost::InputQuery("Отчёт", "Имя отчёта", value));
  EXPECT_EQ(value, "Отчёт за май") << "a cancelled entry keeps the value";
  std::string file;
  EXPECT_TRUE(Umodalhost::FileDialog(TModalKind::OpenFile, "Открыть", "XML|*.xml", file));
  EXPECT_EQ(file, "/tmp/данные.xml");
  EXPECT_FALSE(Umodalhost::FileDialog(TModalKind::SaveFile, "Сохранить", "", file));
  EXPECT_EQ(file, "/tmp/данные.xml");
  // Shown keeps the windows in the order they were opened, so the two text entries are 0 and 1 and
  // the first file dialog is 2.
  EXPECT_EQ(host->Shown()[2].Filter, "XML|*.xml");

  // A scripted answer longer than the limit (in characters) fails the test at once.
  host->ExpectTextEntry("Код", "ЁЁЁЁ");
  EXPECT_THROW(Umodalhost::InputQuery("", "Код", value, 3), EUnexpectedModal);
  ASSERT_EQ(failures.size(), 1u);
  // The complaint was expected here. Left in the list, it would fail the test again in TearDown.
  failures.clear();
}

TEST_F(MenusAndDialogs, FileDialogOptionsAndFoldersAnswerInPlace) {
  TFileDialogOptions options;
  options.MultiSelect = true;
  options.InitialDir = "/tmp";
  // Several chosen files are scripted as one string with a line break between the paths; the
  // closing 2 is the filter the user picked.
  host->ExpectFileDialog(TModalKind::OpenFile, "Файлы", "/tmp/а.xml\n/tmp/б.xml", 2)
      .ExpectFileDialog(TModalKind::OpenFile, "Файлы", "")
      .ExpectDirDialog("Папка", "/tmp/выгрузки")
      .ExpectDirDialog("Папка", "/var", false);
  std::string file;
  EXPECT_TRUE(
      Umodalhost::FileDialog(TModalKind::OpenFile, "Файлы", "XML|*.xml|Все|*.*", file, &options));
  // With several files chosen, the plain result holds the first path and the options hold the
  // whole list.
  EXPECT_EQ(file, "/tmp/а.xml");
  EXPECT_EQ(options.Files, (std::vector<std::string>{"/tmp/а.xml", "/tmp/б.xml"}));
  EXPECT_EQ(options.FilterIndex, 2);
  // The host records the address of the caller's options, not a copy, so the entry may be read
  // just as long as that object lives.
  EXPECT_EQ(host->Shown()[0].FileOptions, &options);
  EXPECT_FALSE(Umodalhost::FileDialog(TModalKind::OpenFile, "Файлы", "", file, &options));
  // A cancelled dialog empties the list left by the previous call, so old paths can't pass for a
  // new choice.
  EXPECT_TRUE(options.Files.empty());
  std::string folder = "/tmp";
  EXPECT_TRUE(Umodalhost::DirDialog("Папка", folder));
  EXPECT_EQ(folder, "/tmp/выгрузки");
  EXPECT_FALSE(Umodalhost::DirDialog("Папка", folder));
  // Unlike text entry and file dialogs, a cancelled folder dialog still changes the caller's
  // variable. Callers have to test the result before they use the folder.
  EXPECT_EQ(folder, "/var") << "the folder the dialog held, though not confirmed";
}

TEST(ImageLists, PicturesAreReachedByIndexAndBytesThatAreNoPictureRaise) {
  TImageList images;
  QImage red(4, 4, QImage::Format_RGB32);
  red.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  // The image writer opens the buffer by itself, which is why there is no call to open it first.
  red.save(&buffer, "PNG");
  EXPECT_EQ(images.AddFromData(png.toStdString()), 0);
  EXPECT_EQ(images.Count(), 1);
  EXPECT_FALSE(images.Icon(0).isNull());
  // An index past the end gives a null icon and does not raise, while bad bytes do raise and leave
  // the count as it was.
  EXPECT_TRUE(images.Icon(5).isNull());
  EXPECT_THROW(images.AddFromData("не картинка"), EBaseException);
  EXPECT_EQ(images.Count(), 1);
}

TEST(ExtControls, TabsAndTreesAskTheirHandlersBeforeAChange) {
  std::unique_ptr<QWidget> form{CreateControl("TForm", nullptr, nullptr)};
  auto* tabs = static_cast<TTabControl*>(CreateControl("TTabControl", nullptr, form.get()));
  SetControlProperty(tabs, "Tabs", Variant::ArrayOf({"Доходы", "Расходы", "Итоги"}));
  SetControlProperty(tabs, "TabIndex", 0);
  int changes = 0;
  bool refuse = true;
  // The flag is captured by reference, so the test can turn refusal off later without setting a
  // new handler.
  tabs->OnChanging = [&](QObject*, bool& allow) { allow = !refuse; };
  tabs->OnChange = [&](QObject*) { ++changes; };
  tabs->TabBar()->setCurrentIndex(2);  // as a click does
  EXPECT_EQ(GetControlProperty(tabs, "TabIndex"), Variant(0));
  refuse = false;
  // QTabBar ignores a request for the index it already has. This second click therefore works
  // because the refusal put the bar itself back to 0, not just the property.
  tabs->TabBar()->setCurrentIndex(2);
  EXPECT_EQ(GetControlProperty(tabs, "TabIndex"), Variant(2));
  EXPECT_EQ(changes, 1);
  // Three tabs allow indexes up to 2, so 3 raises.
  EXPECT_THROW(SetControlProperty(tabs, "TabIndex", 3), EBaseException);
  SetControlProperty(tabs, "TabPosition", TTabControl::tpBottom);
  tabs->resize(300, 200);
  // A control 200 high has its bottom row at 199; the client area ends above that because the tabs
  // now sit at the bottom.
  EXPECT_LT(tabs->ClientRect().bottom(), 199);

  auto* tree = static_cast<TTreeView*>(CreateControl("TTreeView", nullptr, form.get()));
  // The last argument is the number that the Data property answers while the node is selected.
  QTreeWidgetItem* root = tree->AddNode(nullptr, "Бюджет", 100);
  tree->AddNode(root, "Расходы", 101);
  EXPECT_EQ(GetControlProperty(tree, "Data"), Variant(0LL)) << "no node selected";
  std::vector<std::string> calls;
  tree->OnExpanding = [&](QObject*, QTreeWidgetItem*, bool& allow) {
    calls.push_back("раскрыть?");
    // The call is recorded before it is counted: the first request sees a size of 1 and is
    // refused, the second sees 2 and is allowed.
    allow = calls.size() > 1;
  };
  tree->OnExpanded = [&](QObject*, QTreeWidgetItem*) { calls.push_back("раскрыт"); };
  tree->SetNodeExpanded(root, true);
  EXPECT_FALSE(root->isExpanded());
  tree->SetNodeExpanded(root, true);
  EXPECT_TRUE(root->isExpanded());
  // The refused attempt leaves a question with no "expanded" call after it.
  EXPECT_EQ(calls, (std::vector<std::string>{"раскрыть?", "раскрыть?", "раскрыт"}));
  tree->SelectNode(root->child(0));
  EXPECT_EQ(GetControlProperty(tree, "Data"), Variant(101LL));
  // The handler may rewrite the text through the reference, and the node takes what the handler
  // leaves there.
  tree->OnEdited = [](QObject*, QTreeWidgetItem*, QString& text) { text = text.trimmed(); };
  tree->EditNodeText(root, "  Бюджет 2027 ");
  EXPECT_EQ(root->text(0), "Бюджет 2027");
  SetControlProperty(tree, "DragMode", 1);
  EXPECT_EQ(GetControlProperty(tree, "DragMode"), Variant(1));
}

TEST(ExtControls, TabsInsertedAndRemovedKeepTheirValuesAndTheChosenTab) {
  std::unique_ptr<QWidget> form{CreateControl("TForm", nullptr, nullptr)};
  auto* tabs = static_cast<TTabControl*>(CreateControl("TTabControl", nullptr, form.get()));
  int changes = 0;
  tabs->OnChange = [&](QObject*) { ++changes; };
  EXPECT_EQ(tabs->InsertTab(0, "Расходы", 20), 0);
  EXPECT_EQ(tabs->InsertTab(5, "Итоги", 30), 1) << "an index past the end appends";
  SetControlProperty(tabs, "TabIndex", 1);
  // A tab put in front of the chosen one moves it from 1 to 2, and the index follows so that the
  // same tab stays chosen.
  EXPECT_EQ(tabs->InsertTab(0, "Доходы", 10), 0);
  EXPECT_EQ(tabs->Tabs(), (QStringList{"Доходы", "Расходы", "Итоги"}));
  EXPECT_EQ(tabs->TabIndex(), 2) << "the chosen tab stays chosen";
  EXPECT_EQ(tabs->TabValue(0), 10);
  EXPECT_EQ(tabs->TabValue(1), 20);
  EXPECT_EQ(tabs->TabValue(2), 30);
  EXPECT_EQ(tabs->TabImageIndex(2), 2) << "pictures follow the indexes";
  tabs->RemoveTab(1);
  // An index with no tab is ignored, as the unchanged list below shows.
  tabs->RemoveTab(7);
  EXPECT_EQ(tabs->Tabs(), (QStringList{"Доходы", "Итоги"}));
  EXPECT_EQ(tabs->TabValue(1), 30);
  // After the removal two tabs remain, so 2 is out of range and reads as 0.
  EXPECT_EQ(tabs->TabValue(2), 0);
  EXPECT_EQ(tabs->TabIndex(), 1);
  EXPECT_EQ(changes, 0) << "a program's change asks no handler";
  // A layout gives the control the height of its row of tabs.
  EXPECT_EQ(tabs->sizeHint().height(), tabs->TabBar()->sizeHint().height());
  EXPECT_GT(tabs->sizeHint().height(), 0);
}

TEST(ExtControls, ButtonsListsGroupsAndBands) {
  std::unique_ptr<QWidget> form{CreateControl("TForm", nullptr, nullptr)};
  auto* ok = static_cast<TButton*>(CreateControl("TButton", nullptr, form.get()));
  SetControlProperty(ok, "ModalResult", mrOK);
  QTest::mouseClick(ok, Qt::LeftButton);
  // The click writes the button's result into the form that holds it, even though the form is not
  // being shown modally.
  EXPECT_EQ(GetControlProperty(form.get(), "ModalResult"), Variant(mrOK));
  EXPECT_THROW(SetControlProperty(ok, "ModalResult", 8), EBaseException);

  auto* checks = static_cast<TCheckListBox*>(CreateControl("TCheckListBox", nullptr, form.get()));
  SetControlProperty(checks, "Items", Variant::ArrayOf({"а", "б", "в"}));
  std::vector<int> toggled;
  checks->OnClickCheck = [&](QObject*, int index) { toggled.push_back(index); };
  checks->SetChecked(2, true);
  EXPECT_EQ(GetControlProperty(checks, "CheckedCount"), Variant(1));
  // Checking an item from code does call the handler, in contrast to the tab control, where a
  // change made by the program stays silent.
  EXPECT_EQ(toggled, std::vector<int>{2});

  auto* radios = static_cast<TRadioGroup*>(CreateControl("TRadioGroup", nullptr, form.get()));
  SetControlProperty(radios, "Items", Variant::ArrayOf({"год", "квартал"}));
  EXPECT_EQ(GetControlProperty(radios, "ItemIndex"), Variant(-1));
  SetControlProperty(radios, "ItemIndex", 1);
  EXPECT_EQ(GetControlProperty(radios, "ItemIndex"), Variant(1));

  auto* group = static_cast<TSpeedButton*>(CreateControl("TSpeedButton", nullptr, form.get()));
  auto* other = static_cast<TSpeedButton*>(CreateControl("TSpeedButton", nullptr, form.get()));
  // Buttons with the same group index exclude each other, so pressing the second releases the
  // first.
  for (TSpeedButton* b : {group, other}) SetControlProperty(b, "GroupIndex", 1);
  QTest::mouseClick(group, Qt::LeftButton);
  QTest::mouseClick(other, Qt::LeftButton);
  EXPECT_FALSE(group->isChecked());
  EXPECT_TRUE(other->isChecked());

  // Bands lie side by side; a band with Break starts the next row.
  auto* bar = static_cast<TCoolBar*>(CreateControl("TCoolBar", nullptr, form.get()));
  QWidget* bands[3];
  // The loop variable is a reference to the pointer, so the assignment fills the array itself.
  for (QWidget*& band : bands) band = CreateControl("TCoolBand", nullptr, bar);
  // The third band is left as created and still lands on a new row, so a band breaks unless told
  // otherwise.
  SetControlProperty(bands[1], "Break", false);
  SetControlProperty(bands[0], "Text", "Поиск");
  QWidget* edit = CreateControl("TEdit", nullptr, form.get());
  // A control is passed through a property as its address in an integer; the band then becomes its
  // parent.
  SetControlProperty(bands[0], "Control", static_cast<long long>(reinterpret_cast<intptr_t>(edit)));
  EXPECT_EQ(edit->parentWidget(), bands[0]);
  EXPECT_EQ(GetControlProperty(bar, "BandCount"), Variant(3));
  EXPECT_EQ(bands[1]->y(), bands[0]->y());
  EXPECT_GE(bands[1]->x(), bands[0]->x() + bands[0]->width());
  EXPECT_GT(bands[2]->y(), bands[0]->y());
  // The bar grows to the lower edge of its last row plus the frame at top and bottom.
  EXPECT_EQ(bar->height(), bands[2]->y() + bands[2]->height() + 2 * bar->frameWidth());

  auto* pages = static_cast<TPageControl*>(CreateControl("TPageControl", nullptr, form.get()));
  QWidget* first = CreateControl("TTabSheet", nullptr, pages);
  QWidget* second = CreateControl("TTabSheet", nullptr, pages);
  SetControlProperty(second, "Caption", "Вторая");
  EXPECT_EQ(GetControlProperty(pages, "PageCount"), Variant(2));
  SetControlProperty(pages, "ActivePageIndex", 1);
  // The form is never shown, so isVisible would be false for both sheets. isVisibleTo asks what
  // would be seen if the page control were.
  EXPECT_TRUE(second->isVisibleTo(pages));
  EXPECT_FALSE(first->isVisibleTo(pages));
  // Destroying a sheet takes it out of the page control without a separate call.
  delete first;
  EXPECT_EQ(GetControlProperty(pages, "PageCount"), Variant(1));
}

TEST(ExtControls, ABlockTreeReportsTheClickedBlockAndSelectsByAddress) {
  std::unique_ptr<QWidget> tree{CreateControl("TBlockTree", nullptr, nullptr)};
  auto* blocks = static_cast<TBlockTree*>(tree.get());
  TBlock* plan = blocks->AddBlock(nullptr, "План", "План расходов");
  TBlock* fact = blocks->AddBlock(plan, "Факт", "Исполнение");
  SetControlProperty(blocks, "BlockHeight", 40);
  blocks->resize(300, 200);
  blocks->show();
  // The tree has to be on screen before its item rectangles and mouse positions can be relied on.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(blocks));
  std::string clicked;
  blocks->OnBlockClick = [&](QObject*, TBlock* block) { clicked = ToUtf8(block->BlockName()); };
  QRect at = blocks->visualItemRect(fact->Item());
  EXPECT_EQ(at.height(), 40);
  // visualItemRect answers in viewport coordinates, so the click goes to the viewport and not to
  // the tree widget.
  QTest::mouseClick(blocks->viewport(), Qt::LeftButton, {}, at.center());
  EXPECT_EQ(clicked, "Факт");
  EXPECT_EQ(GetControlProperty(blocks, "Selected"),
            Variant(static_cast<long long>(reinterpret_cast<intptr_t>(fact))));
  SetControlProperty(blocks, "Selected", static_cast<long long>(reinterpret_cast<intptr_t>(plan)));
  EXPECT_EQ(blocks->Selected(), plan);
  // The address given is that of the tree, not of one of its blocks, and is refused with an
  // exception.
  EXPECT_THROW(SetControlProperty(blocks, "Selected",
                                  static_cast<long long>(reinterpret_cast<intptr_t>(blocks))),
               EBaseException);
  blocks->ClearBlocks();
  EXPECT_EQ(GetControlProperty(blocks, "BlockCount"), Variant(0));
  EXPECT_EQ(GetControlProperty(blocks, "Selected"), Variant(0LL));
}

TEST(ExtControls, StatusPanelsAndToolBarEdges) {
  std::unique_ptr<QWidget> form{CreateControl("TForm", nullptr, nullptr)};
  auto* status = static_cast<TStatusBar*>(CreateControl("TStatusBar", nullptr, form.get()));
  SetControlProperty(status, "PanelsCount", 3);
  status->SetPanelText(1, "Записей: 5");
  status->SetPanelWidth(2, 120);
  EXPECT_EQ(status->PanelText(1), "Записей: 5");
  EXPECT_EQ(status->PanelWidth(2), 120);
  EXPECT_FALSE(status->SimplePanel());
  SetControlProperty(status, "PanelsCount", 1);
  EXPECT_EQ(GetControlProperty(status, "PanelsCount"), Variant(1));
  // Going from three panels to one leaves index 0 alone, so reading panel 1 raises.
  EXPECT_THROW(status->PanelText(1), EBaseException);
  EXPECT_THROW(SetControlProperty(status, "PanelsCount", -1), EBaseException);
  // A panel made by name joins the status bar.
  CreateControl("TStatusPanel", nullptr, status);
  EXPECT_EQ(status->PanelCount(), 2);

  auto* bar = static_cast<TToolBar*>(CreateControl("TToolBar", nullptr, form.get()));
  SetControlProperty(bar, "EdgeOuter", TToolBar::esNone);
  SetControlProperty(bar, "EdgeInner", TToolBar::esNone);
  EXPECT_TRUE(bar->styleSheet().isEmpty());
  // One lowered edge is enough to produce a style, while two edges of esNone leave the style sheet
  // empty.
  SetControlProperty(bar, "EdgeOuter", TToolBar::esLowered);
  EXPECT_TRUE(bar->styleSheet().contains("inset"));
  CreateControl("TToolButton", nullptr, bar);
  SetControlProperty(bar, "AutoSize", true);
  EXPECT_EQ(bar->height(), bar->sizeHint().height());
}

}  // namespace
