// The start-up rows of UI libraries: a library loaded after the program started adds its row and
// registers at once; a row whose procedure fails is kept.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/ui/ControlClasses.h"
#include "platform/ui/StdControls.h"
#include "platform/ui/UiStartup.h"

namespace {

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
