// Operation rights on a form of the control platform: the controller of the catalogue, resolved
// through the running layers manager, hides the buttons of a real form that the rights of the
// current user and his groups forbid, reading the rights layers of a test database.
#include <gtest/gtest.h>

#include <QPointer>
#include <map>
#include <string>
#include <vector>

#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/core/Collections.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/host/HostServices.h"
#include "platform/host/SettingsRegistry.h"
#include "platform/sql/testing/TestDatabase.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/StdControls.h"
#include "workflow/OperationRights.h"
#include "workflow/RightSystemInfoManager.h"
#include "workflow/UserAndGroupsManager.h"
#include "workflow/UserDef.h"

namespace {

Variant S(const std::string& text) {
  return Variant(text);
}

//! A view over a widget of the control platform: its element views by name, its composite
//! children as "ChildViews", and the widget's published properties (Visible among them).
class TWidgetView : public TBaseObject, public virtual ICompositeView {
 public:
  QUILLON_CLASS(TWidgetView, TBaseObject)
  TWidgetView(QWidget* widget, std::string name) : widget_(widget), name_(std::move(name)) {}
  std::string GetName() override { return name_; }
  void SetName(const std::string& name) override { name_ = name; }
  void Refresh() override {}
  Ref<IView> GetElement(const std::string& name) override {
    for (const Ref<IView>& element : elements_)
      if (element->GetName() == name) return element;
    return nullptr;
  }
  void AddElement(const Ref<IView>& element) override { elements_.push_back(element); }
  void RemoveElement(const Ref<IView>&) override {}
  //! A composite child reached through "ChildViews" only.
  void AddChild(const Ref<ICompositeView>& child) { children_.push_back(child); }

  Variant Get_PropValue(const std::string& name) override {
    if (name == "ChildViews") {
      Ref<IList> list = MakeRef<TArrayList>();
      for (const Ref<ICompositeView>& child : children_) list->Add(Ref<IInterface>(child));
      return Variant(list);
    }
    if (Ref<IView> element = GetElement(name)) return Variant(Ref<IInterface>(element));
    for (const Ref<ICompositeView>& child : children_)
      if (child->GetName() == name) return Variant(Ref<IInterface>(child));
    return Ucontrolclasses::GetControlProperty(widget_.data(), name);
  }
  void Set_PropValue(const std::string& name, const Variant& value) override {
    Ucontrolclasses::SetControlProperty(widget_.data(), name, value);
  }

 private:
  QPointer<QWidget> widget_;
  std::string name_;
  std::vector<Ref<IView>> elements_;
  std::vector<Ref<ICompositeView>> children_;
};

//! A user interface described in metadata: its kind is its class name, its name "Name".
class TUserInterface : public TBaseObject {
 public:
  QUILLON_CLASS(TUserInterface, TBaseObject)
  explicit TUserInterface(std::string name) : name_(std::move(name)) {}
  Variant Get_PropValue(const std::string& name) override {
    return name == "Name" ? Variant(name_) : TBaseObject::Get_PropValue(name);
  }

 private:
  std::string name_;
};

//! Another kind of object with a name.
class TOtherObject : public TUserInterface {
 public:
  QUILLON_CLASS(TOtherObject, TUserInterface)
  using TUserInterface::TUserInterface;
};

//! The IDs of the program's rights data, declared once.
struct TOperationData {
  std::map<std::string, int> Users;
  int GroupRights = 0;
  int UserRights = 0;
  std::map<std::string, int> Groups;
  int Interface = 0;
};

TOperationData& Declare(TMetadataBuilder& b) {
  static TOperationData data;
  static bool declared = false;
  if (declared) return data;
  declared = true;
  const int users = b.AddSystemLayer(Uuserdefs::kUsersAlias, "Пользователи");
  b.AddField(users, FieldSpec("ID", "ID", 1, 0));
  b.AddField(users, FieldSpec("LayerRef", "LayerRef", 1, 0));
  b.AddField(users, FieldSpec("ЛогинПользователя", "STRFIELD00", 3, 1));
  b.AddField(users, FieldSpec("ИмяПользователя", "STRFIELD01", 3, 2));
  for (const char* login : {"ivanov", "petrov", "sidorov"})
    data.Users[login] = b.AddRow(users, {{"STRFIELD00", S(login)}, {"STRFIELD01", S(login)}});
  const int groups = b.AddSystemLayer(Uuserdefs::kGroupsAlias, "Группы");
  b.AddField(groups, FieldSpec("ID", "ID", 1, 0));
  b.AddField(groups, FieldSpec("LayerRef", "LayerRef", 1, 0));
  b.AddField(groups, FieldSpec("ИмяГруппы", "STRFIELD00", 3, 1));
  for (const char* name : {"Экономисты", "Юристы", "Аудиторы", "Чужие"})
    data.Groups[name] = b.AddRow(groups, {{"STRFIELD00", S(name)}});
  const int members = b.AddSystemLayer(Uuserdefs::kMembershipsAlias, "Членство");
  b.AddField(members, FieldSpec("ID", "ID", 1, 0));
  b.AddField(members, FieldSpec("LayerRef", "LayerRef", 1, 0));
  b.AddField(members, FieldSpec("СсылкаНаПользователя", "INTFIELD00", 1, 1));
  b.AddField(members, FieldSpec("СсылкаНаГруппу", "INTFIELD01", 1, 1));
  // ivanov is in three groups, petrov in one, sidorov in none.
  for (const char* group : {"Экономисты", "Юристы", "Аудиторы"})
    b.AddRow(members, {{"INTFIELD00", Variant(data.Users["ivanov"])},
                       {"INTFIELD01", Variant(data.Groups[group])}});
  b.AddRow(members, {{"INTFIELD00", Variant(data.Users["petrov"])},
                     {"INTFIELD01", Variant(data.Groups["Юристы"])}});

  const int interfaces = b.AddSystemLayer(Uoperationrights::kInterfacesAlias, "Интерфейсы");
  b.AddField(interfaces, FieldSpec("ID", "ID", 1, 0));
  b.AddField(interfaces, FieldSpec("LayerRef", "LayerRef", 1, 0));
  b.AddField(interfaces, FieldSpec("Наименование", "STRFIELD00", 3, 1));
  b.AddField(interfaces, FieldSpec("ИД", "INTFIELD00", 1, 2));
  // The interfaces layer as the running system describes it: each interface names its view.
  b.AddField(interfaces, FieldSpec("ИДПредставления", "INTFIELD01", 1, 2));
  b.AddRow(interfaces, {{"STRFIELD00", S("Прочее")}, {"INTFIELD00", Variant(7)}});
  b.AddRow(interfaces, {{"STRFIELD00", S("Бюджет.Форма")}, {"INTFIELD00", Variant(42)}});
  data.Interface = 42;

  data.GroupRights = b.AddSystemLayer(Uoperationrights::kGroupRightsAlias, "Права групп");
  b.AddField(data.GroupRights, FieldSpec("ID", "ID", 1, 0));
  b.AddField(data.GroupRights, FieldSpec("LayerRef", "LayerRef", 1, 0));
  b.AddField(data.GroupRights, FieldSpec("ИДИнтерфейс", "INTFIELD00", 1, 1));
  b.AddField(data.GroupRights, FieldSpec("Кнопка", "STRFIELD00", 3, 1));
  b.AddField(data.GroupRights, FieldSpec("ИДГруппы", "INTFIELD01", 1, 1));
  b.AddField(data.GroupRights, FieldSpec("Запретить", "INTFIELD02", 1, 2));
  data.UserRights = b.AddSystemLayer(Uoperationrights::kUserRightsAlias, "Права пользователей");
  b.AddField(data.UserRights, FieldSpec("ID", "ID", 1, 0));
  b.AddField(data.UserRights, FieldSpec("LayerRef", "LayerRef", 1, 0));
  b.AddField(data.UserRights, FieldSpec("ЛогинПользователя", "STRFIELD00", 3, 1));
  b.AddField(data.UserRights, FieldSpec("ИДИнтерфейс", "INTFIELD00", 1, 1));
  b.AddField(data.UserRights, FieldSpec("Кнопка", "STRFIELD01", 3, 1));
  b.AddField(data.UserRights, FieldSpec("Запретить", "INTFIELD01", 1, 2));

  auto group = [&](const char* button, const char* name, int forbid, int ui = 42) {
    b.AddRow(data.GroupRights, {{"INTFIELD00", Variant(ui)},
                                {"STRFIELD00", S(button)},
                                {"INTFIELD01", Variant(data.Groups[name])},
                                {"INTFIELD02", Variant(forbid)}});
  };
  auto user = [&](const char* login, const char* button, int forbid) {
    b.AddRow(data.UserRights, {{"STRFIELD00", S(login)},
                               {"INTFIELD00", Variant(42)},
                               {"STRFIELD01", S(button)},
                               {"INTFIELD01", Variant(forbid)}});
  };
  // Сохранить: forbidden to Юристы. Удалить: forbidden to Экономисты and Юристы, then
  // allowed to ivanov by his own record. Печать: not forbidden by any group, but ivanov's record
  // "Запретить" 0 counts his three groups. Экспорт: forbidden to a group nobody is in. Закрыть
  // on the panel (below the form's elements) and Панель.Найти by path: forbidden to Юристы.
  // Нет: no such control. Открыть: a rule of another interface.
  group("Сохранить", "Юристы", 1);
  group("Удалить", "Экономисты", 1);
  group("Удалить", "Юристы", 1);
  group("Экспорт", "Чужие", 1);
  group("Закрыть", "Юристы", 1);
  group("Панель.Найти", "Юристы", 2);
  group("Нет", "Юристы", 1);
  group("Открыть", "Юристы", 1, 7);
  group("Отмена", "Юристы", 0);
  user("ivanov", "Удалить", 1);
  user("ivanov", "Печать", 0);
  user("sidorov", "Печать", 0);
  user("ivanov", "Нет", 0);
  Uentitymanager::ReloadSystemLayers(
      {Uuserdefs::kUsersAlias, Uuserdefs::kGroupsAlias, Uuserdefs::kMembershipsAlias,
       Uoperationrights::kInterfacesAlias, Uoperationrights::kGroupRightsAlias,
       Uoperationrights::kUserRightsAlias});
  return data;
}

class OperationRightsTest : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    Data = &Declare(*Builder);
    Project = dynamic_cast<TTestProject*>(Manager->GetProject().get());
    ASSERT_NE(Project, nullptr);
    BuildForm();
  }
  void TearDown() override { delete Form.data(); }

  void LogIn(const std::string& login) {
    auto rights = MakeRef<TRightInfo>(Ref<IRegistry>(MakeRef<TSettingsRegistry>()), login);
    rights->AddUser(login, Data->Users.at(login), login, {});
    Project->Offer(IRightInfo::IID, Ref<IInterface>(Ref<IRightInfo>(rights)));
    Uglobalvars::ObjectFactory()
        ->GetSingletonAs<TRightSystemInfoManager>(Urightsystem::kRightSystemInfoManagerName)
        ->ResetCache();
  }

  //! A form with buttons, and a panel whose buttons the form reaches through "ChildViews".
  void BuildForm() {
    Form = new TForm();
    View = MakeRef<TWidgetView>(Form.data(), "Форма");
    for (const char* name : {"Сохранить", "Удалить", "Печать", "Экспорт", "Отмена"}) {
      auto* button = new TButton(Form.data());
      Buttons[name] = button;
      View->AddElement(Ref<IView>(MakeRef<TWidgetView>(button, name)));
    }
    auto* panel = new TPanel(Form.data());
    Ref<TWidgetView> panelView = MakeRef<TWidgetView>(panel, "Панель");
    for (const char* name : {"Закрыть", "Найти"}) {
      auto* button = new TButton(panel);
      Buttons[name] = button;
      panelView->AddElement(Ref<IView>(MakeRef<TWidgetView>(button, name)));
    }
    View->AddChild(Ref<ICompositeView>(panelView));
    Form->show();
  }

  //! Runs the controller of the catalogue on the form for the interface object.
  void Check(const Ref<IObject>& ui) {
    Ucontrollersitf::CreateController(TCheckOperationRights::RegisteredName)
        ->Perform(
            TParamValues::Create({{"Интерфейс", Variant(Ref<IInterface>(ui))},
                                  {"Форма", Variant(Ref<IInterface>(Ref<ICompositeView>(View)))}}));
  }

  //! The buttons left visible, by name.
  std::vector<std::string> Visible() {
    std::vector<std::string> names;
    for (const auto& [name, button] : Buttons)
      if (button->isVisible()) names.push_back(name);
    return names;
  }

  TOperationData* Data = nullptr;
  TTestProject* Project = nullptr;
  QPointer<TForm> Form;
  Ref<TWidgetView> View;
  std::map<std::string, QWidget*> Buttons;
};

TEST_F(OperationRightsTest, TheRightsOfTheUserAndHisGroupsHideTheirControls) {
  const Ref<IObject> ui(MakeRef<TUserInterface>("Бюджет.Форма"));
  struct TCase {
    const char* Login;
    std::vector<std::string> Visible;
  };
  const std::vector<TCase> cases = {
      // Three groups: Удалить counted twice, then set to 0 by his own record; Печать counted
      // 3 by his record "Запретить" 0; Сохранить and the panel's Закрыть forbidden to Юристы.
      // Панель.Найти by path is forbidden (any "Запретить" above 0) to Юристы as well.
      {"ivanov", {"Отмена", "Удалить", "Экспорт"}},
      // Юристы only: Удалить once, Сохранить, Закрыть, Найти.
      {"petrov", {"Отмена", "Печать", "Экспорт"}},
      // No group: his record "Запретить" 0 counts no group, so Печать stays.
      {"sidorov", {"Закрыть", "Найти", "Отмена", "Печать", "Сохранить", "Удалить", "Экспорт"}},
  };
  for (const TCase& c : cases) {
    TearDown();
    Buttons.clear();
    BuildForm();
    LogIn(c.Login);
    Check(ui);
    EXPECT_EQ(Visible(), c.Visible) << c.Login;
  }
}

TEST_F(OperationRightsTest, AControlIsFoundByPathAndTheLoginIsAskedAtEachCall) {
  const std::string path = "Панель.Найти";
  EXPECT_EQ(TCheckOperationRights::FindControl(Ref<ICompositeView>(View), path)->GetName(),
            "Найти");
  EXPECT_EQ(TCheckOperationRights::FindControl(Ref<ICompositeView>(View), "Закрыть")->GetName(),
            "Закрыть");
  EXPECT_FALSE(TCheckOperationRights::FindControl(Ref<ICompositeView>(View), "Нет"));
  // A path the form cannot follow is an error of the path reader.
  EXPECT_THROW(TCheckOperationRights::FindControl(Ref<ICompositeView>(View), "Панель.Нет"),
               EBaseException);

  // The first caller's login is not kept: the same instance then serves petrov as petrov.
  const Ref<IObject> ui(MakeRef<TUserInterface>("Бюджет.Форма"));
  LogIn("sidorov");
  Check(ui);
  EXPECT_TRUE(Buttons["Сохранить"]->isVisible());
  LogIn("petrov");
  Check(ui);
  EXPECT_FALSE(Buttons["Сохранить"]->isVisible());
}

TEST_F(OperationRightsTest, AnotherKindOfObjectOrAnUndescribedInterfaceRaises) {
  LogIn("petrov");
  try {
    Check(Ref<IObject>(MakeRef<TOtherObject>("Бюджет.Форма")));
    ADD_FAILURE() << "another kind was served";
  } catch (const EBaseException& e) {
    EXPECT_NE(std::string(e.what()).find(
                  "Нельзя вызывать этот обработчик для данного вида объектов: TOtherObject"),
              std::string::npos)
        << e.what();
  }
  try {
    Check(Ref<IObject>(MakeRef<TUserInterface>("Нет.Такого")));
    ADD_FAILURE() << "an undescribed interface was served";
  } catch (const EBaseException& e) {
    EXPECT_NE(std::string(e.what()).find("Не найден предоставленный интерфейс Нет.Такого"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(Visible().size(), Buttons.size()) << "nothing hidden";
}

}  // namespace
