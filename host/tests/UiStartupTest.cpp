// The user interface as the windowed program starts it: the program's UI libraries are loaded
// with it, and their start-up rows have registered every control and dialog class before any
// code of the program runs. Nothing here registers a class: each name a row lists must already
// be made by name.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "host/GridCommand.h"
#include "platform/core/Text.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/StdControls.h"
#include "platform/ui/UiStartup.h"

namespace {

TEST(UiStartup, TheLoadedLibrariesRegisteredEveryClassTheirRowsName) {
  // The program's UI path is this one: the grid command lives beside the rows it relies on.
  ASSERT_NE(std::string(Ugridcommand::Usage()).find("grid"), std::string::npos);
  std::set<std::string> rows;
  for (const Uuistartup::TUiRegistration& row : Uuistartup::UiRegistrations()) {
    SCOPED_TRACE(row.Name);
    rows.insert(row.Name);
    ASSERT_TRUE(row.Names);
    std::vector<std::string> names = row.Names();
    EXPECT_FALSE(names.empty());
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(Ucontrolclasses::ControlClassRegistered(name));
      std::unique_ptr<QWidget> control{Ucontrolclasses::CreateControl(name, nullptr, nullptr)};
      ASSERT_TRUE(control);
      // A class made under another name would answer it here.
      EXPECT_TRUE(Text::SameText(Ucontrolclasses::ControlClassName(control.get()), name));
    }
  }
  // The platform's controls and the layer runtime's dialogs both come with the program.
  EXPECT_TRUE(rows.count("RegisterStdControlClasses"));
  EXPECT_TRUE(rows.count("Umultinumericform::Register"));
  // The workflow's windows too: the set-password form finds its window by class name.
  EXPECT_TRUE(rows.count("Usetuserpasswordwindow::Register"));
  EXPECT_TRUE(Umodalhost::DialogClassRegistered("TfSetUserPassword"));
}

TEST(UiStartup, ALibraryLoadedLaterRegistersAtOnceAndAFailingRowIsKept) {
  size_t before = Uuistartup::UiRegistrations().size();
  Uuistartup::AddUiRegistration({"Поздняя",
                                 [] {
                                   Ucontrolclasses::RegisterControlClass(
                                       "TLateForm", [](QObject* owner, QWidget* parent) {
                                         auto* form = new TForm(parent);
                                         Ucontrolclasses::InitControl(form, owner, parent);
                                         return static_cast<QWidget*>(form);
                                       });
                                 },
                                 [] { return std::vector<std::string>{"TLateForm"}; }});
  EXPECT_TRUE(Ucontrolclasses::ControlClassRegistered("TLateForm"));
  Uuistartup::AddUiRegistration({"Сбойная", [] { throw std::runtime_error("сбой"); }, nullptr});
  ASSERT_EQ(Uuistartup::UiRegistrations().size(), before + 2);
  EXPECT_EQ(Uuistartup::UiRegistrations().back().Name, "Сбойная");
}

}  // namespace
