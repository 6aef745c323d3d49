/*
 * Exercises the controls the way a script or form loader would: made by class name through
 * CreateControl, then read and written by property name with Variant values. The fixture supplies
 * a form as parent, and the tests check the result both through the named properties and through
 * the Qt widget underneath. Typed keys, mouse clicks and grabbed pixels cover what properties
 * cannot show. Handlers are mostly hooked after the set-up steps, so that the counts hold only the
 * events under test.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <memory>

#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/StdControls.h"

using namespace Ucontrolclasses;

namespace {

// Every control of a test hangs under one form, freed with it.
struct ControlsFixture : ::testing::Test {
  // Made without owner or parent, so this pointer alone frees the form. GoogleTest builds a new
  // fixture for each test, so no control survives into the next one.
  std::unique_ptr<QWidget> form{CreateControl("TForm", nullptr, nullptr)};
  // The raw pointer is not to be deleted by the caller: the form is the Qt parent and frees the
  // control.
  QWidget* Make(const char* className) { return CreateControl(className, nullptr, form.get()); }
};

using Controls = ControlsFixture;

// Types text key by key (letters outside ASCII too).
void TypeText(QWidget* widget, const QString& text) {
  // The letter travels as the event's text under Key_unknown, so it needs no key code of its own.
  // A QChar is one UTF-16 unit, so a character beyond U+FFFF would arrive as two separate events.
  for (QChar c : text) QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), {});
}

TEST_F(Controls, AreCreatedByClassNameWithTheSharedProperties) {
  for (const char* className :
       {"TForm", "TEdit", "TMemo", "TComboBox", "TListBox", "TToolBar", "TToolButton", "TSplitter",
        "TStatusBar", "TCoolGrid", "TButtonEdit"}) {
    SCOPED_TRACE(className);
    // The lower-cased name shows that the class lookup ignores case, while the class name read
    // back has its registered spelling.
    QWidget* control = CreateControl(Text::LowerCase(className), nullptr, form.get());
    EXPECT_EQ(ControlClassName(control), className);
    EXPECT_EQ(GetControlProperty(control, "Tag"), Variant(0));
    EXPECT_EQ(GetControlProperty(control, "Align"), Variant(alNone));
    // No owner was passed, yet Owner answers the form: the parent stands in for a missing owner.
    // Object references travel in a Variant as integers, hence the cast.
    EXPECT_EQ(GetControlProperty(control, "Owner").AsPointer(),
              reinterpret_cast<intptr_t>(form.get()));
    // Written as "name" and "TAG" but read as "Name" and "Tag": property names ignore case too.
    SetControlProperty(control, "name", std::string("Контрол"));
    SetControlProperty(control, "TAG", 7);
    EXPECT_EQ(GetControlProperty(control, "Name"), Variant("Контрол"));
    EXPECT_EQ(GetControlProperty(control, "Tag"), Variant(7));
  }
  // A plain try block rather than EXPECT_THROW, because the message is compared as well;
  // ADD_FAILURE covers the case where nothing is thrown.
  try {
    CreateControl("TNoSuchControl", nullptr, nullptr);
    ADD_FAILURE() << "an unknown class was created";
  } catch (const EClassNotSupported& e) {
    EXPECT_STREQ(e.what(), "Класс не зарегистрирован: TNoSuchControl");
  }
}

TEST_F(Controls, PublishedPropertiesAreReadAndWrittenByName) {
  struct Row {
    const char* className;
    const char* property;
    Variant written;
    Variant read;
  };
  // The written and the read value are kept apart because a property may convert what it is given:
  // ButtonWidth takes the text "40" and answers the number 40.
  const Row rows[] = {
      {"TForm", "Caption", "Ввод чисел", "Ввод чисел"},
      {"TForm", "ModalResult", 6, 6},
      {"TForm", "BorderStyle", 3, 3},
      {"TEdit", "Text", "сумма", "сумма"},
      {"TEdit", "MaxLength", 5, 5},
      {"TMemo", "Text", "две\nстроки", "две\nстроки"},
      {"TMemo", "WordWrap", false, false},
      {"TMemo", "ScrollBars", 3, 3},
      {"TComboBox", "Items", Variant::ArrayOf({"один", "два"}), Variant::ArrayOf({"один", "два"})},
      {"TToolBar", "ShowCaptions", true, true},
      {"TToolBar", "ButtonWidth", "40", 40},  // text converts to the property's type
      {"TToolBar", "EdgeBorders", 15, 15},
      {"TToolButton", "Style", 1, 1},
      {"TToolButton", "Down", true, true},
      {"TToolButton", "ImageIndex", 4, 4},
      {"TStatusBar", "SimpleText", "Готово", "Готово"},
      {"TSplitter", "MinSize", 50, 50},
      {"TButtonEdit", "EditStyle", 2, 2},
      {"TButtonEdit", "Text", "12", "12"},
      {"TCoolGrid", "ReadOnly", true, true},
      {"TCoolGrid", "PlaneView", true, true},
      {"TCoolGrid", "Dimensions.RowHeight", 25, 25},
      {"TCoolGrid", "dimensions.indicatorsize", 20, 20},
      // Shared by every widget, published by the control or not.
      {"TCoolGrid", "Enabled", false, false},
      {"TCoolGrid", "Hint", "строки слоя", "строки слоя"},
      {"TToolButton", "Hint", "сохранить", "сохранить"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.className) + "." + row.property);
    // A fresh control for each row, so that no row depends on what an earlier one wrote.
    QWidget* control = Make(row.className);
    SetControlProperty(control, row.property, row.written);
    EXPECT_EQ(GetControlProperty(control, row.property), row.read);
  }
}

TEST_F(Controls, UnknownAndReadOnlyNamesFail) {
  QWidget* grid = Make("TCoolGrid");
  struct Row {
    const char* name;
    bool write;
  };
  // SelectionCount and Owner can be read, so only writing them must fail. "ReadOnly.Nope" asks for
  // a part of a property that has none. objectName and toolTip are Qt's own property names: they
  // are refused, so the lookup does not fall through to Qt's meta-object.
  for (Row row : {Row{"Nope", false}, Row{"Nope", true}, Row{"Dimensions.Nope", false},
                  Row{"ReadOnly.Nope", false}, Row{"SelectionCount", true}, Row{"Owner", true},
                  Row{"objectName", false}, Row{"toolTip", true}}) {
    SCOPED_TRACE(row.name);
    try {
      if (row.write)
        SetControlProperty(grid, row.name, 1);
      else
        GetControlProperty(grid, row.name);
      ADD_FAILURE() << "accepted";
    } catch (const EBaseException& e) {
      // The message repeats the whole name as it was asked for, dotted path included.
      EXPECT_EQ(e.Message(), std::string("Свойство не поддерживается: ") + row.name);
    }
  }
  QWidget* f = Make("TForm");
  // The property exists here, but the value 8 is refused, where the table above has 6 accepted.
  // The next line fails earlier still, since "много" does not convert to a number as "40" does.
  EXPECT_THROW(SetControlProperty(f, "ModalResult", 8), EIllegalArgumentException);
  EXPECT_THROW(SetControlProperty(Make("TEdit"), "MaxLength", "много"), EVariantConversion);
}

TEST_F(Controls, TheOwnerFreesWhatItOwnsAndTheParentShowsIt) {
  auto owner = std::make_unique<QObject>();
  // Owner and parent are different objects here, so the two ways of being freed can be told apart.
  // The QPointer turns null when the edit is destroyed.
  QPointer<QWidget> edit = CreateControl("TEdit", owner.get(), form.get());
  EXPECT_EQ(edit->parentWidget(), form.get());
  EXPECT_EQ(GetControlProperty(edit, "Parent").AsPointer(), reinterpret_cast<intptr_t>(form.get()));
  owner.reset();
  EXPECT_TRUE(edit.isNull()) << "the owner freed the edit";

  // A parent that goes first frees the control; the owner's later end touches nothing.
  auto owner2 = std::make_unique<QObject>();
  auto parent = std::make_unique<QWidget>();
  QPointer<QWidget> memo = CreateControl("TMemo", owner2.get(), parent.get());
  parent.reset();
  EXPECT_TRUE(memo.isNull());
  // An owner still holding the memo's address would delete it a second time here.
  owner2.reset();
}

TEST_F(Controls, AlignDocksInCreationOrderAndTheSplitterResizesItsNeighbour) {
  form->resize(400, 300);
  QWidget* bar = Make("TToolBar");
  QWidget* status = Make("TStatusBar");
  QWidget* list = Make("TListBox");
  QWidget* splitter = Make("TSplitter");
  QWidget* memo = Make("TMemo");
  bar->resize(400, 30);
  status->resize(400, 20);
  // Only the width matters for a left-aligned control; the height of 10 is replaced by the
  // docking.
  list->resize(100, 10);
  // The top and bottom bars come first and take the full width; the left-aligned controls share
  // what remains between them, and the client control fills the rest.
  SetControlProperty(bar, "Align", alTop);
  SetControlProperty(status, "Align", alBottom);
  SetControlProperty(list, "Align", alLeft);
  SetControlProperty(splitter, "Align", alLeft);
  SetControlProperty(memo, "Align", alClient);
  const int low = status->height();  // a status bar keeps its minimum height
  const int middle = 300 - 30 - low;
  EXPECT_EQ(bar->geometry(), QRect(0, 0, 400, 30));
  EXPECT_EQ(status->geometry(), QRect(0, 300 - low, 400, low));
  EXPECT_EQ(list->geometry(), QRect(0, 30, 100, middle));
  EXPECT_EQ(splitter->geometry(), QRect(100, 30, 3, middle));
  // The memo starts after the list and the splitter, 100 + 3 = 103, and is 400 - 103 = 297 wide.
  EXPECT_EQ(memo->geometry(), QRect(103, 30, 297, middle));

  auto* s = static_cast<TSplitter*>(splitter);
  EXPECT_EQ(s->ResizedControl(), list);
  // The list grows from 100 to 150, so the memo moves to 150 + 3 = 153 and shrinks to 400 - 153 =
  // 247.
  s->MoveBy(50);
  EXPECT_EQ(list->width(), 150);
  EXPECT_EQ(memo->geometry(), QRect(153, 30, 247, middle));
  // 150 - 500 would be negative, so the move is cut off at the splitter's MinSize.
  s->MoveBy(-500);
  EXPECT_EQ(list->width(), s->MinSize()) << "the neighbour keeps its minimum";
}

TEST_F(Controls, EditLengthsCountCharactersAndKeyPressMayRefuseOrReplace) {
  auto* edit = static_cast<TEdit*>(Make("TEdit"));
  SetControlProperty(edit, "MaxLength", 300);
  // One letter more than MaxLength allows. Counted in bytes, a limit of 300 would already stop at
  // 150 letters.
  QString letters(301, QChar(0x0416));  // "Ж", two bytes in UTF-8
  TypeText(edit, letters);
  EXPECT_EQ(edit->text().size(), 300);
  EXPECT_EQ(Text::Length(GetControlProperty(edit, "Text").AsString()), 300u);

  edit->clear();
  int changes = 0;
  // Hooked after clear(), so that emptying the edit is not counted.
  edit->OnChange = [&](QObject*) { ++changes; };
  // The key comes by reference: setting it to 0 drops the character, and another value is inserted
  // in its place.
  edit->OnKeyPress = [](QObject*, char32_t& key) {
    if (key == U'x') key = 0;
    if (key == U',') key = U'.';
  };
  QTest::keyClicks(edit, "1x,5");
  EXPECT_EQ(edit->text(), "1.5");
  // Three changes for "1", "." and "5"; the refused "x" changes no text and raises nothing.
  EXPECT_EQ(changes, 3);
}

TEST_F(Controls, ListsAndButtonsAnswerThroughTheirHandlers) {
  auto* combo = static_cast<TComboBox*>(Make("TComboBox"));
  SetControlProperty(combo, "Items", Variant::ArrayOf({"первый", "второй"}));
  // Filling the list chooses no item: the index stays -1 and the selected text is empty.
  EXPECT_EQ(GetControlProperty(combo, "ItemIndex"), Variant(-1));
  EXPECT_EQ(GetControlProperty(combo, "SelectedString"), Variant(""));
  int changes = 0;
  combo->OnChange = [&](QObject* sender) {
    EXPECT_EQ(sender, combo);
    ++changes;
  };
  // Setting the index from code raises OnChange as well, not only a choice made by the user.
  SetControlProperty(combo, "ItemIndex", 1);
  EXPECT_EQ(GetControlProperty(combo, "SelectedString"), Variant("второй"));
  EXPECT_EQ(changes, 1);

  QWidget* bar = Make("TToolBar");
  auto* button = static_cast<TToolButton*>(CreateControl("TToolButton", nullptr, bar));
  SetControlProperty(button, "Style", TToolButton::tbsCheck);
  SetControlProperty(button, "Caption", "Итоги");
  form->show();
  int clicks = 0;
  button->OnClick = [&](QObject*) { ++clicks; };
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(GetControlProperty(button, "Down"), Variant(true)) << "a check button stays down";
  SetControlProperty(button, "Visible", false);
  EXPECT_EQ(GetControlProperty(button, "Visible"), Variant(false));
  // The property answers at once, while the widget gets up to a second of event processing to
  // disappear.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !button->isVisible(); }, 1000));
}

TEST_F(Controls, ToolBarButtonsShowingTheirCaptionsAreDrawnInAFrame) {
  QWidget* bar = Make("TToolBar");
  SetControlProperty(bar, "Flat", true);
  SetControlProperty(bar, "ShowCaptions", true);
  auto make = [&](const char* caption, int style) {
    auto* button = static_cast<TToolButton*>(CreateControl("TToolButton", nullptr, bar));
    SetControlProperty(button, "Style", style);
    SetControlProperty(button, "Caption", caption);
    // A common minimum size gives the buttons without a caption enough edge to sample in the
    // grabbed picture.
    button->setMinimumSize(60, 24);
    return button;
  };
  TToolButton* ok = make("OK", TToolButton::tbsButton);
  TToolButton* tree = make("Дерево", TToolButton::tbsCheck);
  TToolButton* divider = make("", TToolButton::tbsDivider);
  TToolButton* picture = make("", TToolButton::tbsButton);
  SetControlProperty(tree, "Down", true);
  form->resize(400, 60);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  // A frame is a line darker than the bar along the button's left edge; a flat button leaves the
  // edge as the bar's background.
  auto framed = [](QWidget* button) {
    const QImage picture = button->grab().toImage();
    const int background = button->palette().color(QPalette::Window).lightness();
    int darkest = 255;
    // Samples the three leftmost pixel columns over the middle half of the height, away from the
    // corners. A button 24 pixels high is read in rows 6 to 17.
    for (int y = picture.height() / 4; y < picture.height() * 3 / 4; ++y)
      for (int x = 0; x < 3; ++x)
        darkest = std::min(darkest, QColor(picture.pixel(x, y)).lightness());
    // The margin of 40 keeps slight shading from passing as a frame: on a background of lightness
    // 240 the darkest pixel must be below 200.
    return darkest < background - 40;
  };
  // Framed() is what the button decides and framed() is what was painted; both are checked so that
  // they cannot drift apart.
  EXPECT_TRUE(ok->Framed());
  EXPECT_TRUE(framed(ok));
  EXPECT_TRUE(framed(tree)) << "a check button down keeps its frame";
  EXPECT_FALSE(divider->Framed());
  EXPECT_FALSE(framed(divider));
  EXPECT_FALSE(picture->Framed()) << "a button of a picture alone stays flat";
  EXPECT_FALSE(framed(picture));
  // Without captions the bar shows pictures only: no frames.
  SetControlProperty(bar, "ShowCaptions", false);
  ok->setToolButtonStyle(Qt::ToolButtonIconOnly);
  EXPECT_FALSE(ok->Framed());
}

}  // namespace
