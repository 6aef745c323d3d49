// The default control source over the classes the views library registers when it loads: names,
// the storage of a container, panels, refusals, layout items.
#include <gtest/gtest.h>

#include <memory>

#include "platform/core/Exceptions.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/StdControls.h"
#include "platform/ui/UiStartup.h"
#include "views/ui/ControlFactory.h"
#include "views/ui/LayoutControl.h"

namespace {

using Ucontrolclasses::ControlClassName;
using Ucontrolclasses::CreateControl;

TEST(ControlFactory, TheAllowedClassesAreRegisteredWhenTheLibraryLoads) {
  const std::vector<std::string> allowed = Ucontrolfactory::AllowedControlClassNames();
  // The size is pinned, so adding or dropping an allowed class means changing this number as well.
  ASSERT_EQ(allowed.size(), 34u);
  bool rowSeen = false;
  for (const Uuistartup::TUiRegistration& row : Uuistartup::UiRegistrations())
    if (row.Name == "Ucontrolfactory::RegisterAllowedControlClasses") rowSeen = true;
  EXPECT_TRUE(rowSeen);
  for (const std::string& name : allowed) {
    // No storage is set on this temporary factory, so the new control has no parent and the
    // unique_ptr is its owner.
    std::unique_ptr<QWidget> control{TControlDefaultFactory().CreateControlInstance(name)};
    EXPECT_EQ(ControlClassName(control.get()), name);
    EXPECT_EQ(control->parent(), nullptr) << name;
  }
  // A class the platform registered first keeps its own creator: a tool button made on a tool
  // bar joins the bar's buttons.
  std::unique_ptr<QWidget> bar{CreateControl("TToolBar", nullptr, nullptr)};
  QWidget* button = CreateControl("TToolButton", nullptr, bar.get());
  // A child that merely has the bar as its parent would add no action to it, so a count of at
  // least one shows that the button was really inserted.
  EXPECT_GE(static_cast<TToolBar*>(bar.get())->actions().size(), 1) << "the platform's creator";
  (void)button;
}

// The storage gets the container as a raw pointer. Members are destroyed in reverse order, so
// container must stay declared before factory to outlive it.
struct FactoryFixture : ::testing::Test {
  std::unique_ptr<QWidget> container{CreateControl("TPanel", nullptr, nullptr)};
  Ref<TControlDefaultFactory> factory = MakeRef<TControlDefaultFactory>();
  void SetUp() override {
    factory->SetControlStorage(MakeRef<TContainerControlStorage>(container.get()));
  }
  // Direct children are counted, so the inner widgets of a composite control do not change the
  // number.
  int Children() const {
    return static_cast<int>(
        container->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size());
  }
};

TEST_F(FactoryFixture, AControlOfTheStorageIsFoundByItsLatinName) {
  QWidget* held = CreateControl("TEdit", nullptr, container.get());
  // This is the Latin form of ГлавнаяПанель: lower case, with я giving ya, е giving ye and ь
  // giving tm.
  held->setObjectName("glavnayapanyeltm");
  const int before = Children();
  // The storage's control answers whatever class is asked.
  EXPECT_EQ(factory->CreateControl("ГлавнаяПанель", "TButton"), held);
  EXPECT_EQ(Children(), before);
}

TEST_F(FactoryFixture, ANewControlIsNamedAndStored) {
  const int before = Children();
  QWidget* made = factory->CreateControl("ГлавнаяПанель", "TButton");
  EXPECT_EQ(ControlClassName(made), "TButton");
  EXPECT_EQ(made->objectName(), "glavnayapanyeltm");
  EXPECT_EQ(made->parentWidget(), container.get());
  EXPECT_EQ(Children(), before + 1);
  // The name is looked up before the class is considered, so this returns the TButton made above.
  // A caller must not cast the result to the class it asked for.
  EXPECT_EQ(factory->CreateControl("ГлавнаяПанель", "TEdit"), made) << "found the second time";

  auto* panel = qobject_cast<TPanel*>(factory->CreateControl("Панель", "TPanel"));
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->objectName(), "panyeltm");
  EXPECT_EQ(panel->Caption(), "");
  EXPECT_EQ(panel->BevelInner(), TPanel::bvNone);
  EXPECT_EQ(panel->BevelOuter(), TPanel::bvNone);

  // Without a storage the control is the caller's.
  std::unique_ptr<QWidget> loose{TControlDefaultFactory().CreateControl("Кнопка", "TButton")};
  EXPECT_EQ(loose->objectName(), "knopka");
  EXPECT_EQ(loose->parent(), nullptr);
}

TEST_F(FactoryFixture, UnknownClassesAndDialogsAreRefusedAndNothingIsStored) {
  const int before = Children();
  const struct {
    const char* className;
    const char* message;
  } cases[] = {
      {"TNoSuch", "TControlDefaultFactory.CreateControlInstance: класс TNoSuch не найден."},
      // A dialog class of the modal host, registered by the layer runtime's windows.
      {"TfMultiNumericForm",
       "TControlDefaultFactory.CreateControlInstance: класс TfMultiNumericForm не является "
       "элементом управления."},
  };
  for (const auto& c : cases) {
    try {
      // A call that returns normally falls through to ADD_FAILURE; the exact text, class name
      // included, is compared in the handler.
      factory->CreateControl("Поле", c.className);
      ADD_FAILURE() << c.className;
    } catch (const EBaseException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  EXPECT_EQ(Children(), before);
}

TEST_F(FactoryFixture, LayoutItemsAreContainersForControlsThatHoldOthers) {
  const struct {
    const char* className;
    bool container;
  } cases[] = {{"TPanel", true},      {"TGroupBox", true},    {"TFrame", true},
               {"TCheckGroup", true}, {"TPageControl", true}, {"TStatusBar", true},
               {"TButton", false},    {"TEdit", false},       {"TLabel", false}};
  int i = 0;
  for (const auto& c : cases) {
    Ref<ILayoutControl> item;
    // The counter gives each case its own name, Элемент1 to Элемент9. With one shared name the
    // storage would return the first TPanel for the later classes, and the container column would
    // prove nothing.
    factory->CreateLayoutItem("Элемент" + std::to_string(++i), c.className, item);
    ASSERT_TRUE(item);
    // Supports gives an empty reference for an item without the container interface, and the cast
    // turns that into false.
    EXPECT_EQ(static_cast<bool>(Supports<ILayoutContainer>(item)), c.container) << c.className;
    EXPECT_EQ(item->GetControl()->parentWidget(), container.get());
  }
  // The sizes a layout item hands out write through to its control.
  Ref<ILayoutControl> item;
  factory->CreateLayoutItem("Размер", "TButton", item);
  item->GetMinimumSize()->Set_Width(40);
  EXPECT_EQ(item->GetControl()->minimumWidth(), 40);
  // The width of 90 lies above the minimum of 40 set just before, so the minimum does not clamp
  // it.
  item->SetSize(90, 25);
  EXPECT_EQ(item->GetWidth(), 90);
  EXPECT_EQ(item->GetHeight(), 25);
}

}  // namespace
