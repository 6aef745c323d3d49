#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "platform/ui/ControlClasses.h"
#include "platform/ui/QtModalHost.h"
#include "platform/ui/StdControls.h"

namespace {

// A form with an OK button that sets the modal result.
struct OkForm {
  std::unique_ptr<TForm> form = std::make_unique<TForm>();
  QPushButton* ok = new QPushButton("ОК", form.get());
  OkForm() {
    form->SetCaption("Подтверждение");
    QObject::connect(ok, &QPushButton::clicked, form.get(), [this] { form->SetModalResult(mrOK); });
  }
};

TEST(ModalForms, TheScriptedHostAnswersAFormByItsAction) {
  OkForm f;
  std::vector<std::string> failures;
  auto host = MakeRef<TScriptedModalHost>([&](const std::string& m) { failures.push_back(m); });
  TModalHostScope scope(host);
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
  QTimer::singleShot(0, f.ok, [&] { QTest::mouseClick(f.ok, Qt::LeftButton); });
  EXPECT_EQ(f.form->ShowModal(), mrOK);
  EXPECT_FALSE(f.form->isVisible());

  QTimer::singleShot(0, f.form.get(), [&] { f.form->close(); });
  EXPECT_EQ(f.form->ShowModal(), mrCancel) << "closing the window cancels";

  bool asked = false;
  f.form->OnCloseQuery = [&](QObject*, bool& canClose) {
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

}  // namespace
