/*
 * Checks modal forms under both the scripted host and the Qt host, then the Qt host's own menu,
 * text entry and file dialogs. Whichever host the scope holds decides how a modal call is
 * answered. The Qt host blocks inside the call, so each test sets a timer first, and the timer's
 * callback plays the user while the window is open.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "platform/ui/ControlClasses.h"
#include "platform/ui/QtModalHost.h"
#include "platform/ui/StdControls.h"

namespace {

// A form with an OK button that sets the modal result.
struct OkForm {
  // The form comes first because the button's initialiser takes it as parent. The form then owns
  // the button, and ok is just a pointer to it.
  std::unique_ptr<TForm> form = std::make_unique<TForm>();
  QPushButton* ok = new QPushButton("ОК", form.get());
  OkForm() {
    form->SetCaption("Подтверждение");
    // The handler captures this, so the object has to stay where it was built.
    QObject::connect(ok, &QPushButton::clicked, form.get(), [this] { form->SetModalResult(mrOK); });
  }
};

TEST(ModalForms, TheScriptedHostAnswersAFormByItsAction) {
  OkForm f;
  std::vector<std::string> failures;
  auto host = MakeRef<TScriptedModalHost>([&](const std::string& m) { failures.push_back(m); });
  TModalHostScope scope(host);
  // The action runs inside ShowModal, in place of the user, and must leave the form with a modal
  // result.
  host->ExpectFormAction("Подтверждение", [&](const Ref<IInterface>& form) {
    Ref<IModalForm> modal = Supports<IModalForm>(form);
    ASSERT_TRUE(modal);
    EXPECT_EQ(modal->GetCaption(), "Подтверждение");
    QTest::mouseClick(f.ok, Qt::LeftButton);
  });
  EXPECT_EQ(f.form->ShowModal(), mrOK);

  // An action that leaves the form open fails at once.
  host->ExpectFormAction("Подтверждение", [](const Ref<IInterface>&) {});
  EXPECT_THROW(f.form->ShowModal(), EUnexpectedModal);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], "Форма \"Подтверждение\" не получила ModalResult");
}

TEST(ModalForms, TheQtHostRunsAFormUntilItsModalResultOrItsClose) {
  auto host = MakeRef<TQtModalHost>();
  TModalHostScope scope(host);
  OkForm f;
  // The timer fires once ShowModal is running its event loop; a click made before the call would
  // come too early.
  QTimer::singleShot(0, f.ok, [&] { QTest::mouseClick(f.ok, Qt::LeftButton); });
  EXPECT_EQ(f.form->ShowModal(), mrOK);
  EXPECT_FALSE(f.form->isVisible());

  QTimer::singleShot(0, f.form.get(), [&] { f.form->close(); });
  EXPECT_EQ(f.form->ShowModal(), mrCancel) << "closing the window cancels";

  bool asked = false;
  f.form->OnCloseQuery = [&](QObject*, bool& canClose) {
    // The first close finds asked false and is refused, so the form stays open and ends with mrNo
    // from the inner timer. Had that close been accepted, the result would be mrCancel.
    canClose = asked;  // refuses the first close
    asked = true;
  };
  QTimer::singleShot(0, f.form.get(), [&] {
    f.form->close();
    QTimer::singleShot(0, f.form.get(), [&] { f.form->SetModalResult(mrNo); });
  });
  EXPECT_EQ(f.form->ShowModal(), mrNo);
  EXPECT_TRUE(asked);
}

TEST(QtModalHost, MenusTextEntryAndFileDialogsAreQtWindows) {
  TModalHostScope scope(MakeRef<TQtModalHost>());
  // The menu: a submenu holds its indented lines; a click on a line answers its position.
  std::vector<std::string> seen;
  // The delay gives the popup time to appear before the callback looks for it.
  QTimer::singleShot(50, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    for (QAction* a : menu->actions())
      seen.push_back(a->isSeparator() ? "-" : (a->menu() ? "+" : "") + a->text().toStdString());
    QAction* last = menu->actions().back();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(last).center());
  });
  // The answer counts lines of the flat list, the submenu's child included: the last action is 3
  // in the menu itself but 4 in the list.
  EXPECT_EQ(Umodalhost::PopupMenu({"Копировать", "-", "Отправить", "  Почтой", "Удалить"}, 5, 5),
            4);
  EXPECT_EQ(seen, (std::vector<std::string>{"Копировать", "-", "+Отправить", "Удалить"}));

  // Text entry: the edit keeps the limit in characters; OK answers the text.
  QTimer::singleShot(50, [] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    auto* edit = dialog->findChild<QLineEdit*>();
    edit->clear();
    for (QChar c : QString("Ёлкиииии"))
      QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), {});
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  std::string value = "было";
  EXPECT_TRUE(Umodalhost::InputQuery("Отчёт", "Имя", value, 5));
  // The limit of 5 keeps five letters, although they take ten bytes in UTF-8.
  EXPECT_EQ(value, "Ёлкии");
  QTimer::singleShot(50, [] { QApplication::activeModalWidget()->close(); });
  EXPECT_FALSE(Umodalhost::InputQuery("Отчёт", "Имя", value));
  EXPECT_EQ(value, "Ёлкии");

  // A file dialog answers the file chosen, and nothing when cancelled.
  QTimer::singleShot(50, [] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    // The part before the bar becomes the filter's name, and semicolons between patterns become
    // spaces.
    EXPECT_EQ(dialog->nameFilters().front(), "XML (*.xml *.txt)");
    dialog->selectFile("/tmp/выгрузка.xml");
    // accept is protected in QFileDialog but public in QDialog, hence the cast.
    static_cast<QDialog*>(dialog)->accept();
  });
  std::string file;
  EXPECT_TRUE(Umodalhost::FileDialog(TModalKind::SaveFile, "Сохранить", "XML|*.xml;*.txt", file));
  EXPECT_EQ(file, "/tmp/выгрузка.xml");
  QTimer::singleShot(50,
                     [] { static_cast<QDialog*>(QApplication::activeModalWidget())->reject(); });
  EXPECT_FALSE(Umodalhost::FileDialog(TModalKind::OpenFile, "Открыть", "", file));
}

}  // namespace
