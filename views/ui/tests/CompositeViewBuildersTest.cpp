// The builders of declared composite views on real widgets, offscreen, with "System.Views" and
// "System.Layouts" as the start-up makes them: component views made by name and kept when a
// later one fails, a view holding itself, styles of a sheet in their order and through nested
// composites, default values, the hidden form that parents a control while it is styled, and
// stored layouts over the view's components and the object factory's controls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <memory>

#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/testing/ErrorMessage.h"
#include "platform/events/Logging.h"
#include "platform/ui/ControlClasses.h"
#include "views/ViewRegistries.h"
#include "views/ui/CompositeViewBuilders.h"
#include "views/ui/LayoutControl.h"
#include "views/ui/LayoutManagersRegistration.h"
#include "views/ui/PlacementControllers.h"
#include "views/ui/ViewFactories.h"

namespace {

//! One value the installer wrote: view, property, text, whether a context came, the parent the
//! view's control had meanwhile.
struct TWrite {
  std::string View, Property, Text;
  bool Context = false;
  std::string Parent;
  bool operator==(const TWrite&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TWrite& w) {
  return out << "{" << w.View << ", " << w.Property << ", '" << w.Text << "', " << w.Context << ", "
             << w.Parent << "}";
}

//! The installer, noting every value on its way to the view.
class TRecordingInstaller : public TViewStyleInstaller {
 public:
  void SetPropertyValue(const Ref<IView>& view, const std::string& name,
                        const std::string& valueText, const Ref<IInterface>& context) override {
    QWidget* control = Supports<IViewControl>(view)->GetControl();
    QWidget* parent = control ? control->parentWidget() : nullptr;
    Writes.push_back({view->GetName(), name, valueText, static_cast<bool>(context),
                      parent ? Ucontrolclasses::ToUtf8(parent->objectName()) : ""});
    TViewStyleInstaller::SetPropertyValue(view, name, valueText, context);
  }
  std::vector<TWrite> Writes;
};

Ref<TViewDefImpl> Kind(const char* name) {
  return MakeRef<TViewDefImpl>(name);
}

struct CompositeViewBuilders : ::testing::Test {
  static void SetUpTestSuite() {
    // The two rows of the start-up; the views library's row fills them.
    if (!Uviewregistries::RegistriesExist()) {
      Uviewregistries::RegisterViewDefs();
      Uviewregistries::RegisterLayerViews();
    }
  }
  //! A composite view over a new panel, as "System.Views" makes it.
  static Ref<ICompositeView> Panel(const std::string& name = "Форма") {
    Ref<ICompositeView> view;
    EXPECT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<ICompositeView>("TPanel", view));
    view->SetName(name);
    return view;
  }
  static QWidget* ControlOf(const Ref<IInterface>& view) {
    Ref<IViewControl> control = Supports<IViewControl>(view);
    return control ? control->GetControl() : nullptr;
  }
  static Variant Prop(const Ref<IView>& view, const char* name) {
    return Supports<IObjectPropsAccessor>(view)->GetValue(name);
  }
  Ref<TCompositeViewConstructor> builder = MakeRef<TCompositeViewConstructor>();
};

TEST_F(CompositeViewBuilders, ComponentsAreMadeByNameAndThoseBeforeAFailureStay) {
  Ref<ICompositeView> owner = Panel();
  // No components: nothing is built, nothing raised.
  const auto widgets = QApplication::allWidgets().size();
  builder->BuildCompositeView(MakeRef<TCompositeViewDefImpl>("Тест.Пустая"), owner);
  EXPECT_EQ(QApplication::allWidgets().size(), widgets);

  std::vector<std::string> log;
  const int level = Ulogitf::LayerLogLevel();
  Ulogitf::SetLayerLogLevel(2);
  Ulogitf::TLogSink sink =
      Ulogitf::SetLogSink([&](const std::string& line) { log.push_back(line); });
  auto def = MakeRef<TCompositeViewDefImpl>("Тест.Форма");
  def->AddComponent("Кнопка", Kind("TButton"));
  def->AddComponent("Метка", Kind("TLabel"));
  def->AddComponent("Лишняя", Kind("Нет"));
  def->AddComponent("После", Kind("TEdit"));
  const std::string message =
      Utesting::ErrorMessage([&] { builder->BuildCompositeView(def, owner); });
  Ulogitf::SetLogSink(sink);
  Ulogitf::SetLayerLogLevel(level);

  EXPECT_EQ(message, "Представление не найдено: Нет");
  Ref<IView> button = owner->GetElement("кнопка");
  ASSERT_TRUE(button);
  EXPECT_EQ(button->GetName(), "Кнопка");
  EXPECT_EQ(Ucontrolclasses::ControlClassName(ControlOf(button)), "TButton");
  // The owner holds the view; its control is placed by the layout later.
  EXPECT_FALSE(ControlOf(button)->parentWidget());
  EXPECT_TRUE(owner->GetElement("Метка"));
  EXPECT_FALSE(owner->GetElement("Лишняя"));
  EXPECT_FALSE(owner->GetElement("После"));
  ASSERT_EQ(log.size(), 3u);
  EXPECT_NE(log[0].find("Создание представления Кнопка(TButton)"), std::string::npos) << log[0];
  EXPECT_NE(log[2].find("Создание представления Лишняя(Нет)"), std::string::npos) << log[2];

  EXPECT_THAT([&] { builder->BuildCompositeView(nullptr, owner); },
              testing::ThrowsMessage<EBaseException>("Def = nil"));
  EXPECT_THAT([&] { builder->BuildCompositeView(def, nullptr); },
              testing::ThrowsMessage<EBaseException>("Owner = nil"));
}

TEST_F(CompositeViewBuilders, AViewHoldingItselfStopsWithItsName) {
  // A component whose type is the view being built, directly or as a nested build of the same
  // definition (the declared-view factory builds nested views while the outer build runs).
  Ref<ICompositeView> owner = Panel();
  auto self = MakeRef<TCompositeViewDefImpl>("Тест.Сам");
  self->AddComponent("Кнопка", Kind("TButton"));
  self->AddComponent("Я", Ref<IViewDef>(self));
  EXPECT_THAT([&] { builder->BuildCompositeView(self, owner); },
              testing::ThrowsMessage<EBaseException>("Представление содержит само себя: Тест.Сам"));
  EXPECT_TRUE(owner->GetElement("Кнопка"));
  // After the failure the definition is no longer being built: a sound one of the same name
  // builds.
  auto outer = MakeRef<TCompositeViewDefImpl>("Тест.Сам");
  outer->AddComponent("Внешний", Kind("TPanel"));
  builder->BuildCompositeView(outer, owner);
  EXPECT_TRUE(owner->GetElement("Внешний"));
}

TEST_F(CompositeViewBuilders, HandlersAreConnectedFromTheNewView) {
  Ref<ICompositeView> owner = Panel();
  auto def = MakeRef<TCompositeViewDefImpl>("Тест.Обработчики");
  def->AddComponent("Кнопка", Kind("TButton"))
      ->AddHandler(MakeRef<TControllerConnectionDefImpl>("", "Нажатие", "Тест.НетТакого"));
  // The handler's controller is asked for after the view joined its owner.
  EXPECT_THROW(builder->BuildCompositeView(def, owner), EBaseException);
  EXPECT_TRUE(owner->GetElement("Кнопка"));
  // The path is resolved from the new view: a path to nothing is refused naming it.
  auto paths = MakeRef<TCompositeViewDefImpl>("Тест.Пути");
  paths->AddComponent("Метка", Kind("TLabel"))
      ->AddHandler(MakeRef<TControllerConnectionDefImpl>("Нет", "Нажатие", "Тест.НетТакого"));
  EXPECT_THAT([&] { builder->BuildCompositeView(paths, owner); },
              testing::ThrowsMessage<EBaseException>("Свойство не поддерживается: Нет"));
}

TEST_F(CompositeViewBuilders, FinalizingTheOwnerEndsItsComponentsAndFreesTheirControls) {
  // A component whose click calls a controller holds itself and its owner through that
  // connection until it is finalized: the owner's end ends its components, and every control
  // goes with the last reference.
  QPointer<QWidget> panel, button, label;
  Ref<IObject> element;
  {
    Ref<ICompositeView> owner = Panel();
    auto def = MakeRef<TCompositeViewDefImpl>("Тест.Конец");
    def->AddComponent("Кнопка", Kind("TButton"))
        ->AddHandler(MakeRef<TControllerConnectionDefImpl>(
            "", "Клик", TFinalizeViewController::RegisteredName));
    def->AddComponent("Метка", Kind("TLabel"));
    builder->BuildCompositeView(def, owner);
    panel = ControlOf(owner);
    element = Supports<IObject>(owner->GetElement("Кнопка"));
    button = ControlOf(element);
    label = ControlOf(owner->GetElement("Метка"));
    button->setParent(panel);
    label->setParent(panel);
    ASSERT_TRUE(element && panel && button && label);
    Supports<IObject>(owner)->Finalize();
  }
  EXPECT_TRUE(dynamic_cast<TBaseObject&>(*element).Finalized());
  element = nullptr;
  EXPECT_FALSE(panel) << "the owner's control is freed";
  EXPECT_FALSE(button);
  EXPECT_FALSE(label);
}

TEST_F(CompositeViewBuilders, StylesComeTypeFirstThenOwnThenSettingsWithTheViewAsContext) {
  Ref<ICompositeView> form = Panel();
  auto nested = MakeRef<TCompositeViewDefImpl>("TPanel");
  nested->AddComponent("Вложенная", Kind("TLabel"));
  auto def = MakeRef<TCompositeViewDefImpl>("Тест.Стили");
  Ref<TViewComponentDefImpl> button = def->AddComponent("Кнопка", Kind("TButton"), " Жирный ");
  button->AddSetting("Caption", "Своя");
  def->AddComponent("Панель", Ref<IViewDef>(nested));
  def->AddComponent("Метка", Kind("TLabel"), "Нет такого");
  builder->BuildCompositeView(def, form);
  // The nested composite is built into its view as the declared-view factory does.
  builder->BuildCompositeView(nested, Supports<ICompositeView>(form->GetElement("Панель")));
  // A component that has no view is passed over.
  def->AddComponent("Без", Kind("TEdit"), "Жирный");

  auto sheet = MakeRef<TViewStyleSheetDefImpl>("Тест.Таблица");
  auto typeStyle = MakeRef<TViewStyleDefImpl>("tbutton");
  typeStyle->AddSetting("Caption", "Тип");
  typeStyle->AddSetting("Hint", "Тип");
  auto own = MakeRef<TViewStyleDefImpl>("ЖИРНЫЙ");
  own->AddSetting("Hint", "Свой");
  auto panelStyle = MakeRef<TViewStyleDefImpl>("TPanel");
  panelStyle->AddSetting("Hint", "Панель");
  sheet->AddStyle(typeStyle);
  sheet->AddStyle(own);
  sheet->AddStyle(panelStyle);
  sheet->AddStyle(MakeRef<TViewStyleDefImpl>("жирный"));  // a later namesake is not found

  Ref<TRecordingInstaller> installer = MakeRef<TRecordingInstaller>();
  installer->ApplyStyleSheet(form, def, sheet);
  // The components are not laid out: each is under the hidden form while a style reaches it,
  // and has no parent for its settings.
  const std::string hidden = Uviewfactories::kFictiveFormName;
  const std::vector<TWrite> expected{
      {"Кнопка", "Caption", "Тип", false, hidden}, {"Кнопка", "Hint", "Тип", false, hidden},
      {"Кнопка", "Hint", "Свой", false, hidden},   {"Кнопка", "Caption", "Своя", true, ""},
      {"Панель", "Hint", "Панель", false, hidden}, {"Вложенная", "Hint", "Панель", false, hidden},
  };
  EXPECT_EQ(installer->Writes, expected);
  Ref<IView> made = form->GetElement("Кнопка");
  EXPECT_EQ(VarToStr(Prop(made, "Caption")), "Своя");
  EXPECT_EQ(VarToStr(Prop(made, "Hint")), "Свой");

  // Without a sheet the settings still come.
  installer->Writes.clear();
  installer->ApplyStyleSheet(form, def, nullptr);
  EXPECT_EQ(installer->Writes, (std::vector<TWrite>{{"Кнопка", "Caption", "Своя", true, ""}}));
  EXPECT_EQ(TViewStyleInstaller::FindStyle("Нет", sheet), nullptr);
  EXPECT_EQ(TViewStyleInstaller::FindStyle("жИрНыЙ", sheet), Ref<IViewStyleDef>(own));
}

TEST_F(CompositeViewBuilders, BlankDefaultsAreSkippedOthersPassAsStored) {
  Ref<IView> label;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<IView>("TLabel", label));
  label->SetName("Метка");
  auto def = Kind("TLabel");
  def->AddProperty("Hint", "   ");
  def->AddProperty("Caption", "");
  def->AddProperty("Tag", " 5");
  Ref<TRecordingInstaller> installer = MakeRef<TRecordingInstaller>();
  installer->ApplyDefaultValues(label, def);
  EXPECT_EQ(installer->Writes, (std::vector<TWrite>{{"Метка", "Tag", " 5", false, ""}}));
  EXPECT_EQ(Prop(label, "Tag").AsInteger(), 5);
}

TEST_F(CompositeViewBuilders, AParentlessControlIsUnderTheHiddenFormOnlyWhileStyled) {
  Ref<IView> button;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<IView>("TButton", button));
  button->SetName("Кнопка");
  auto style = MakeRef<TViewStyleDefImpl>("Стиль");
  style->AddSetting("Caption", "Да");
  Ref<TRecordingInstaller> installer = MakeRef<TRecordingInstaller>();
  installer->ApplyStyle(button, Kind("TButton"), style);
  ASSERT_EQ(installer->Writes.size(), 1u);
  EXPECT_EQ(installer->Writes[0].Parent, Uviewfactories::kFictiveFormName);
  EXPECT_FALSE(ControlOf(button)->parentWidget());
  // A failing setting: the error passes, the control has no parent afterwards.
  style->AddSetting("НетТакогоСвойства", "1");
  EXPECT_THROW(installer->ApplyStyle(button, Kind("TButton"), style), EBaseException);
  EXPECT_FALSE(ControlOf(button)->parentWidget());
  EXPECT_TRUE(Uviewfactories::FictiveForm()->findChildren<QWidget*>().isEmpty());
  // A control with a parent keeps it.
  std::unique_ptr<QWidget> form{Ucontrolclasses::CreateControl("TPanel", nullptr, nullptr)};
  form->setObjectName("Forma");
  ControlOf(button)->setParent(form.get());
  installer->Writes.clear();
  auto sound = MakeRef<TViewStyleDefImpl>("Стиль");
  sound->AddSetting("Caption", "Да");
  installer->ApplyStyle(button, Kind("TButton"), sound);
  EXPECT_EQ(installer->Writes.at(0).Parent, "Forma");
  EXPECT_EQ(ControlOf(button)->parentWidget(), form.get());

  EXPECT_THROW(installer->Perform(MakeRef<TParamValues>()), ENotImplemented);
}

TEST_F(CompositeViewBuilders, AStoredLayoutPlacesTheViewsComponentsAndFactoryControls) {
  Ref<ICompositeView> form = Panel();
  auto def = MakeRef<TCompositeViewDefImpl>("Тест.Раскладка");
  def->AddComponent("Кнопка", Kind("TButton"));
  // Built through Perform, as a pipeline step would.
  Ref<IParamValues> params = MakeRef<TParamValues>();
  params->Set_Value("Описание", Variant(Ref<IInterface>(static_cast<IViewDef*>(def.get()))));
  params->Set_Value("Владелец", Variant(Ref<IInterface>(form)));
  builder->Perform(params);
  QWidget* panel = ControlOf(form);
  Ref<ILayoutContainer> container =
      Supports<ILayoutContainer>(Ulayoutcontrol::LayoutItemOf(panel, true));
  // An entry of a control that has gone since.
  {
    std::unique_ptr<QWidget> gone{Ucontrolclasses::CreateControl("TEdit", nullptr, nullptr)};
    container->Add(Ulayoutcontrol::LayoutItemOf(gone.get()));
  }
  auto* items = dynamic_cast<TLayoutContainer*>(container.get());
  ASSERT_TRUE(items);
  ASSERT_EQ(items->Controls().size(), 1u);

  auto layout = MakeRef<TLayoutDescription>(Ulayoutmanagers::kBorderLayoutName);
  layout->Add(MakeRef<TLayoutDescriptionControl>("Кнопка", "", "Представление", "NORTH"));
  layout->Add(MakeRef<TLayoutDescriptionControl>(
      "Разделитель", std::string("_") + Ulayoutmanagers::kSplitPaneViewName, "Фабрика", "CENTER"));
  Ref<TViewLayoutConstructor> layouts = MakeRef<TViewLayoutConstructor>();
  layouts->SetViewLayout(layout, form);
  Ref<ILayoutManager> manager = container->GetLayout();
  ASSERT_TRUE(manager);
  EXPECT_EQ(Supports<IObject>(manager)->GetClass()->ClassName(), "TBorderLayout");
  ASSERT_EQ(items->Controls().size(), 2u);  // the gone control's entry was forgotten
  EXPECT_EQ(items->Controls()[0]->GetControl(), ControlOf(form->GetElement("Кнопка")));
  EXPECT_EQ(ControlOf(form->GetElement("Кнопка"))->parentWidget(), panel);
  QWidget* split = items->Controls()[1]->GetControl();
  EXPECT_EQ(Ucontrolclasses::ControlClassName(split), "TSplitPane");
  EXPECT_EQ(split->parentWidget(), panel);

  // A second layout replaces the manager with a new one.
  layouts->SetViewLayout(layout, form);
  EXPECT_NE(container->GetLayout(), manager);

  // A view whose control holds no others has no layout.
  std::unique_ptr<QWidget> label{Ucontrolclasses::CreateControl("TLabel", nullptr, nullptr)};
  Ref<ICompositeView> flat = MakeRef<TControlCompositeView>(label.get(), false);
  EXPECT_THAT([&] { layouts->SetViewLayout(layout, flat); },
              testing::ThrowsMessage<EBaseException>("Представление не поддерживает раскладки"));
  // Parameters of the wrong kind fail with the cast error.
  Ref<IParamValues> wrong = MakeRef<TParamValues>();
  wrong->Set_Value("Представление", Variant(Ref<IInterface>(layout)));
  EXPECT_THROW(layouts->Perform(wrong), EInvalidCast);
}

}  // namespace
