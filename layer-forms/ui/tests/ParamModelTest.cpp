// The parameter model of a user interface filled from metadata: parameters of each type added to
// the demo collection made by name, and their folder and file buttons answered by script.
#include <gtest/gtest.h>

#include <string>

#include <QWidget>

#include "controllers/ObjectBinds.h"
#include "layer-forms/ParamModelControllers.h"
#include "layer-forms/UserInterfaces.h"
#include "layer-runtime/tests/ControlTestFixture.h"
#include "params/ConstraintParamsDefs.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/HostObjectInterfaces.h"
#include "platform/core/ParamValues.h"
#include "platform/events/AbstractObjectsBind.h"
#include "platform/events/ParamInterfaces.h"
#include "platform/host/ModalHost.h"

namespace Uparammodeltest {

using namespace Ucontroltest;

// Parameters are made through Add, which runs the registered controller and then looks for the
// result in the model, so a case checks what the model holds and not what the controller returns.
// Dialogs are answered by the scripted host from Scripted.
class ParamModelTest : public LayerControlTest {
 protected:
  //! A user interface whose "МодельПараметров" is the demo collection, as its structure puts it.
  static Ref<TStdUserInterface> Interface(Ref<IConstraintParams>& model) {
    Ref<IObjectFactory> collections =
        Uglobalvars::ObjectFactory()->GetChild(Uconstraintparamsdefs::kCollectionsFactoryName);
    // EXPECT and not ASSERT, because an ASSERT can't be used in a function that returns a value. A
    // failure here is recorded but the helper goes on, so each case asserts the model itself after
    // the call. The && keeps a missing factory from being dereferenced.
    EXPECT_TRUE(collections && collections->CreateObjectGetItf<IConstraintParams>(
                                   "Демо.Параметры.Расходы", model));
    Ref<IView> view;
    EXPECT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<IView>("TPanel", view));
    return MakeRef<TStdUserInterface>(
        view, TParamValues::Create({{"МодельПараметров", Variant(Ref<IInterface>(model))}}), true);
  }

  static Ref<IParamDescription> Add(const Ref<TStdUserInterface>& ui,
                                    const Ref<IConstraintParams>& model,
                                    std::initializer_list<std::pair<const char*, Variant>> given) {
    Ref<IParamValues> params = TParamValues::Create(
        {{"Представление", Variant(Ref<IInterface>(Ref<IUserInterface>(ui)))}});
    for (const auto& [name, value] : given) params->Set_Value(name, value);
    Ucontrollersitf::CreateController(TAddParamInModel::RegisteredName)->Perform(params);
    // The lookup covers the model's own entries. A parameter made under an owner isn't among them,
    // and the result is then null although the controller did its work.
    const Variant made = model->GetValue(params->Get_AsString("Идентификатор"));
    return made.IsInterface() ? Supports<IParamDescription>(made.AsInterface()) : nullptr;
  }

  static Ref<TScriptedModalHost> Scripted() {
    return MakeRef<TScriptedModalHost>([](const std::string& m) { ADD_FAILURE() << m; });
  }
};

// The parts share one model: the loop adds a parameter for each type, and what follows uses
// "П.Файл", "П.Папка" and "П.Дата" from it, so these rows can't be dropped or renamed alone.
TEST_F(ParamModelTest, EachTypeSetsItsValueTypeFlagsAndButtons) {
  Ref<IConstraintParams> model;
  Ref<TStdUserInterface> ui = Interface(model);
  ASSERT_TRUE(model);
  struct Case {
    const char* type;  // "" : none given
    int valueType;
    bool isList, isHandbook, handler;
    const char* mask;
  };
  // Every row is given the mask "00". The date comes out with "99/99/9999" all the same, so its
  // own mask wins over the given one, while the others keep "00". The unknown type "Нечто" is no
  // error: it gets value type 0 and no flags.
  for (const Case& c :
       {Case{"Дата", 4, true, false, false, "99/99/9999"},
        Case{"Целое", 1, false, false, false, "00"}, Case{"Флаг", 5, false, false, false, "00"},
        Case{"Нечто", 0, false, false, false, "00"}, Case{"Файл", 0, false, true, true, "00"},
        Case{"Папка", 0, false, true, true, "00"}}) {
    SCOPED_TRACE(c.type);
    const std::string id = std::string("П.") + c.type;
    Ref<IParamDescription> param = Add(ui, model,
                                       {{"Идентификатор", Variant(id)},
                                        {"Имя", Variant(std::string("Параметр ") + c.type)},
                                        {"Тип", Variant(c.type)},
                                        {"Маска", Variant("00")},
                                        {"Расширение", Variant("*.xml")}});
    ASSERT_TRUE(param);
    EXPECT_EQ(param->GetName(), id);
    EXPECT_EQ(param->GetCaption(), std::string("Параметр ") + c.type);
    EXPECT_EQ(param->GetValueType(), c.valueType);
    EXPECT_EQ(param->GetIsList(), c.isList);
    EXPECT_EQ(param->GetIsHandbook(), c.isHandbook);
    EXPECT_EQ(param->GetMask(), c.mask);
    EXPECT_FALSE(param->GetReadOnly());
    // The handler behind the button is there exactly for the rows that are handbooks, the file and
    // the folder.
    EXPECT_EQ(Supports<IConnectionPoints>(param)->HasHandlers("ВызватьСправочник"), c.handler);
  }
  // The file button offers the parameter's mask; cancelled dialogs give "" (also the folder one,
  // whatever folder it showed); a chosen folder is the value.
  Ref<IParamDescription> file =
      Supports<IParamDescription>(model->GetValue("П.Файл").AsInterface());
  EXPECT_EQ(VarToStr(file->GetContext()->GetValue("МаскаФайлов")), "*.xml");
  Ref<IParamDescription> folder =
      Supports<IParamDescription>(model->GetValue("П.Папка").AsInterface());
  Ref<TScriptedModalHost> script = Scripted();
  script->ExpectFileDialog(TModalKind::OpenFile, "Выбор файла", "");
  // The last argument tells whether the dialog is accepted. With false the folder "/tmp" is
  // dropped and the value becomes ""; with true "/srv" is taken.
  script->ExpectDirDialog("Выбор папки", "/tmp", false);
  script->ExpectDirDialog("Выбор папки", "/srv", true);
  TModalHostScope scope{Ref<IModalHost>(script)};
  // The value starts as "старое", so the "" expected below can come only from the handler writing
  // it and not from a value left untouched.
  Ref<IParamValues> asked = TParamValues::Create(
      {{"Параметр", Variant(Ref<IInterface>(file))}, {"Значение", Variant("старое")}});
  Supports<IConnectionPoints>(file)->FireEvent("ВызватьСправочник", asked);
  EXPECT_EQ(asked->Get_AsString("Значение"), "");
  // The expected values follow the order of the two scripted folder dialogs: the cancelled one
  // first, then "/srv".
  for (const char* expected : {"", "/srv"}) {
    Ref<IParamValues> pick = TParamValues::Create({{"Значение", Variant("старое")}});
    Supports<IConnectionPoints>(folder)->FireEvent("ВызватьСправочник", pick);
    EXPECT_EQ(pick->Get_AsString("Значение"), expected);
  }
  // One file dialog and two folder dialogs: each scripted answer was used once.
  EXPECT_EQ(script->Shown().size(), 3u);
  // A parameter under an owner is its child, not the model's.
  Ref<IParamDescription> child = Add(ui, model,
                                     {{"Идентификатор", Variant("П.Дочерний")},
                                      {"Имя", Variant("Дочерний")},
                                      {"Владелец", Variant("П.Дата")}});
  // Null because Add searches the model itself; the child is found in the child map of "П.Дата"
  // below.
  EXPECT_FALSE(child);
  Ref<IParamDescription> owner =
      Supports<IParamDescription>(model->GetValue("П.Дата").AsInterface());
  EXPECT_TRUE(owner->GetChildMap()->ContainsKey("П.Дочерний"));
  ui->Finalize();
}

// One view tree and one bind serve both runs, first with a text in place of the model and then
// with the model, so the second run also shows that a failed one leaves them usable.
TEST_F(ParamModelTest, TheModelIsTiedToItsPanelWhichGetsItsParentBack) {
  Ref<IConstraintParams> model;
  // Just the model is wanted here. The interface around it is finalized at once, and the case's
  // own Ref keeps hold of the model.
  Interface(model)->Finalize();
  ASSERT_TRUE(model);
  Ref<ICompositeView> frame;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<ICompositeView>("TPanel", frame));
  Ref<IView> panel;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<IView>(
      "Платформа.Представления.ПанельПараметров", panel));
  panel->SetName("ПанельПараметров");
  // The interfaces below are given the frame, not the panel. The panel stands in it under its
  // name, and the bind must end up with this panel as its "Представление".
  frame->AddElement(panel);
  QWidget holder;
  QWidget* control = Supports<IViewControl>(panel)->GetControl();
  control->setParent(&holder);
  Ref<IObjectsBind> bind =
      Uglobalvars::ObjectFactory()
          ->GetChild(Uobjectbinds::kFactoryName)
          ->CreateObjectAs<IObjectsBind>("Платформа.ПанельПараметров.Панель.СвязьСМоделью");
  ASSERT_TRUE(bind);
  struct Case {
    Variant model;
    bool raises;
  };
  for (const Case& c :
       {Case{Variant("не модель"), true}, Case{Variant(Ref<IInterface>(model)), false}}) {
    SCOPED_TRACE(c.raises ? "no model" : "the model");
    auto ui = MakeRef<TStdUserInterface>(
        Ref<IView>(frame),
        TParamValues::Create(
            {{"МодельПараметров", c.model}, {"СвязьПараметров", Variant(Ref<IInterface>(bind))}}),
        false);
    Ref<IParamValues> params = TParamValues::Create(
        {{"Представление", Variant(Ref<IInterface>(Ref<IUserInterface>(ui)))}});
    if (c.raises)
      EXPECT_ANY_THROW(
          Ucontrollersitf::CreateController(TInitConnectViewToModelParam::RegisteredName)
              ->Perform(params));
    else
      Ucontrollersitf::CreateController(TInitConnectViewToModelParam::RegisteredName)
          ->Perform(params);
    // Checked after the raising run too: the control must be under its first parent again even
    // when connecting fails.
    EXPECT_EQ(control->parentWidget(), &holder);
  }
  EXPECT_TRUE(Ref<IInterface>(bind->Get_Obj("Модель")) == Ref<IInterface>(model));
  EXPECT_TRUE(Ref<IInterface>(bind->Get_Obj("Представление")) == Ref<IInterface>(panel));
  bind->Disconnect();
  Supports<IObject>(bind)->Finalize();
  // A QWidget deletes its children when it is destroyed, and holder goes before panel and frame
  // because it was declared after them. Without this line it would delete a control that belongs
  // to the panel's view.
  control->setParent(nullptr);
}

}  // namespace Uparammodeltest
