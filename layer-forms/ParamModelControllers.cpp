/*
 * Controllers that build constraint parameters and join them to an interface's parameter panel.
 * The first makes a parameter from the caller's description and puts it into the interface's
 * model; for folders and files it also hangs one of the two dialog controllers on the parameter's
 * "ВызватьСправочник" event. The second takes the model and the panel from the interface and has
 * two further controllers initialize and connect them. The dialog controllers hand their choice
 * back in "Значение".
 */
#include "layer-forms/ParamModelControllers.h"

#include "controllers/ObjectPath.h"
#include "controllers/StdControllerCaller.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/HostObjectInterfaces.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Variant.h"
#include "platform/events/ControllerNames.h"
#include "platform/events/EventedObject.h"
#include "platform/events/ParamInterfaces.h"
#include "platform/events/ViewInterfaces.h"
#include "platform/host/ModalHost.h"

namespace {

// Prefix of the parameter class names: with "Флаг" appended it gives
// "Платформа.ПараметрыОграничений.Параметр.Флаг".
constexpr const char* kKinds = "Платформа.ПараметрыОграничений.Параметр.";

// A value that is present but clear counts as not given. Existence is tested first, so a missing
// name is never read.
bool Given(const Ref<IParamValues>& params, const char* name) {
  return params->Exists(name) && !params->Get_Value(name).IsClear();
}

std::string TextOr(const Ref<IParamValues>& params, const char* name) {
  return Given(params, name) ? params->Get_AsString(name) : std::string();
}

//! Hangs on the parameter's "ВызватьСправочник" a caller of `controller` over the model, which
//! it holds weakly (the model owns the parameter that holds the caller).
void ConnectHandbook(const Ref<IParamDescription>& param, const Ref<IConstraintParams>& model,
                     const char* controller, const char* mapping) {
  // The check comes before the controller is created, so a parameter without events raises with
  // nothing connected.
  Ref<IConnectionPoints> points = Supports<IConnectionPoints>(param);
  if (!points) throw EInvalidCast("TAddParamInModel: параметр не поддерживает события");
  points->ConnectController(
      "ВызватьСправочник",
      Ref<IController>(MakeRef<TStdControllerCaller>(
          Ref<IInterface>(Ref<IWeakContainer>(MakeRef<TWeakContainer>(Ref<IInterface>(model)))),
          mapping, Ucontrollersitf::CreateController(controller))));
}

}  // namespace

// Sets the parameter up completely before it joins the model or its owner, so an error in the
// earlier steps leaves the model without a half-made parameter.
void TAddParamInModel::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Представление", "Имя", "Идентификатор"});
  const Variant view = params->Get_Value("Представление");
  // The type is tested before the conversion, so a value that is no interface ends in the error
  // below, which names the parameter.
  Ref<IUserInterface> ui =
      view.IsInterface() ? Supports<IUserInterface>(view.AsInterface()) : nullptr;
  if (!ui) throw EInvalidCast(ClassName() + ": \"Представление\" не является интерфейсом");
  // 1.
  const Variant modelValue = ui->GetProperty("МодельПараметров");
  Ref<IConstraintParams> model =
      modelValue.IsInterface() ? Supports<IConstraintParams>(modelValue.AsInterface()) : nullptr;
  if (!model) throw EBaseException(ClassName(), "У интерфейса нет модели параметров", "Perform");
  // 2.
  const std::string type = TextOr(params, "Тип");
  // Only "Флаг" has a class of its own. Any other type, including a missing or unknown one, starts
  // as "ПустойПараметр" and is shaped by the properties set below.
  const std::string kind = std::string(kKinds) + (type == "Флаг" ? "Флаг" : "ПустойПараметр");
  const Variant made = Uobjectpath::GetValueByPath(
      Variant(Ref<IInterface>(Uglobalvars::ObjectFactory())), "Объект[" + kind + "]");
  Ref<IParamDescription> param =
      made.IsInterface() ? Supports<IParamDescription>(made.AsInterface()) : nullptr;
  if (!param) throw EBaseException(ClassName(), "Не удалось создать параметр " + kind, "Perform");
  // 3.
  param->SetProp("Имя", params->Get_Value("Идентификатор"));
  // The names shift on the way in: the caller's "Идентификатор" becomes the parameter's "Имя", and
  // the caller's "Имя" becomes its "Название".
  param->SetProp("Название", params->Get_Value("Имя"));
  if (Given(params, "Маска")) param->SetProp("Маска", params->Get_Value("Маска"));
  // Written even when the caller gives nothing, so the property does not depend on the default of
  // the created object.
  param->SetProp("ТолькоЧтение", Given(params, "ТолькоЧтение")
                                     ? Variant(params->Get_Value("ТолькоЧтение").AsBoolean())
                                     : Variant(false));
  // The starting code for types outside the table below: "Папка", "Файл" and "Список" keep 0,
  // while "Дата" goes on to 4.
  param->SetProp("ТипЗначения", Variant(0));
  // 4.
  static const std::pair<const char*, int> valueTypes[] = {
      {"Целое", 1}, {"Вещественное", 2}, {"Дата", 4}, {"Флаг", 5}};
  for (const auto& [name, code] : valueTypes)
    if (type == name) param->SetProp("ТипЗначения", Variant(code));
  // Independent of the table above: a "Дата" parameter gets its code there and its list flag and
  // mask here.
  if (type == "Папка") {
    param->SetProp("ЭтоСправочник", Variant(true));
    ConnectHandbook(param, model, TEditButtonClickFolderController::RegisteredName,
                    "Значение>Параметры:Значение");
  } else if (type == "Файл") {
    param->SetProp("ЭтоСправочник", Variant(true));
    // Kept in the parameter's own context, where TEditButtonClickFileController reads it when the
    // dialog opens. Without "Расширение" the filter is an empty string.
    param->GetContext()->SetValue("МаскаФайлов", Variant(TextOr(params, "Расширение")));
    // This mapping also names "Параметр", which the file controller requires in order to reach the
    // filter; the folder controller needs no input, so its mapping has "Значение" alone.
    ConnectHandbook(param, model, TEditButtonClickFileController::RegisteredName,
                    "Параметр<Параметры:Параметр,Значение>Параметры:Значение");
  } else if (type == "Дата") {
    param->SetProp("ЭтоСписок", Variant(true));
    // Set after the caller's "Маска", so for dates this mask replaces the given one.
    param->SetProp("Маска", Variant("99/99/9999"));
  } else if (type == "Список") {
    param->SetProp("ЭтоСписок", Variant(true));
    // The same "Расширение" that serves as the filter of a "Файл" parameter carries the list of
    // values here.
    param->SetProp("СписокЗначений", Variant(TextOr(params, "Расширение")));
  }
  // 5.
  if (Given(params, "Значение")) param->SetProp("Значение", params->Get_Value("Значение"));
  // 6.
  if (Given(params, "Владелец")) {
    // The owner must already be in the model, so callers add owners before their children.
    const Variant ownerValue = model->GetValue(params->Get_AsString("Владелец"));
    Ref<IParamDescription> owner =
        ownerValue.IsInterface() ? Supports<IParamDescription>(ownerValue.AsInterface()) : nullptr;
    if (!owner)
      throw EBaseException(ClassName(),
                           "Нет параметра-владельца \"" + params->Get_AsString("Владелец") + "\"",
                           "Perform");
    // A child is attached to its owner only; this method does not add it to the model a second
    // time.
    owner->AddChild(param);
  } else {
    model->AddParam(param);
  }
}

// Fills the panel while it sits under a temporary parent, then puts it back whether or not the
// filling succeeded.
void TInitConnectViewToModelParam::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Представление"});
  const Variant view = params->Get_Value("Представление");
  Ref<IUserInterface> ui =
      view.IsInterface() ? Supports<IUserInterface>(view.AsInterface()) : nullptr;
  if (!ui) throw EInvalidCast(ClassName() + ": \"Представление\" не является интерфейсом");
  const Variant model = ui->GetProperty("МодельПараметров");
  const Variant link = ui->GetProperty("СвязьПараметров");
  const Variant panel = Uobjectpath::GetValueByPath(Variant(Ref<IInterface>(ui)),
                                                    "Представление.Элемент[ПанельПараметров]",
                                                    Supports<IObjectPropsAccessor>(ui));
  Ref<IInterface> panelView = panel.IsInterface() ? panel.AsInterface() : nullptr;
  // The panel must be a view control and give access to its properties; lacking either leaves
  // props nil and ends in the error below.
  Ref<IObjectPropsAccessor> props =
      Supports<IViewControl>(panelView) ? Supports<IObjectPropsAccessor>(panelView) : nullptr;
  if (!props) throw EBaseException(ClassName(), "Нет панели параметров", "Perform");
  // Under the hidden form while it is filled: its rows need a window.
  const Variant parent = props->GetValue("Parent");
  // The hidden form is optional: if it cannot be made, the panel is filled under its present
  // parent. The reference is held to the end of the method, because the panel's "Parent" is set to
  // a raw pointer to this form's control.
  Ref<IViewControl> hidden;
  try {
    if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<IViewControl>("FictiveForm", hidden))
      hidden = nullptr;
  } catch (const EBaseException&) {
    hidden = nullptr;
  }
  if (hidden)
    props->SetValue("Parent",
                    Variant::FromPointer(reinterpret_cast<intptr_t>(hidden->GetControl())));
  try {
    // One parameter set serves both controllers, so whatever the first leaves in it is there for
    // the second. The model travels in it under two names, "ПараметрыОграничений" and "Модель".
    Ref<IParamValues> run = TParamValues::Create({{"ПараметрыОграничений", model}});
    Ucontrollersitf::CreateController("Платформа.ПараметрыОграничений.ИнициализацияПараметров")
        ->Perform(run);
    run->Set_Value("Связь", link);
    run->Set_Value("Модель", model);
    run->Set_Value("Представление", panel);
    Ucontrollersitf::CreateController(Ucontrollernames::kConnectViewToModel)->Perform(run);
  } catch (...) {
    // The panel must not stay under the hidden form, which goes when this method is left, so the
    // parent is restored before the exception travels on.
    props->SetValue("Parent", parent);
    throw;
  }
  // Without a hidden form this writes back the value the panel already had.
  props->SetValue("Parent", parent);
}

// Reads no input, hence no check of required parameters; the dialog is given an empty starting
// folder.
void TEditButtonClickFolderController::Perform(const Ref<IParamValues>& params) {
  std::string folder;
  // A cancelled dialog hands back nothing, whatever folder it showed.
  const bool chosen = Umodalhost::DirDialog("Выбор папки", folder);
  params->Set_Value("Значение", Variant(chosen ? folder : std::string()));
}

void TEditButtonClickFileController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Параметр"});
  const Variant value = params->Get_Value("Параметр");
  Ref<IParamDescription> param =
      value.IsInterface() ? Supports<IParamDescription>(value.AsInterface()) : nullptr;
  if (!param) throw EInvalidCast(ClassName() + ": \"Параметр\" не является параметром");
  Ref<IVariables> context = param->GetContext();
  // A parameter with no context or no stored mask opens the dialog with an empty filter.
  const std::string filter =
      context && context->Exists("МаскаФайлов") ? VarToStr(context->GetValue("МаскаФайлов")) : "";
  std::string fileName;
  const bool chosen = Umodalhost::FileDialog(TModalKind::OpenFile, "Выбор файла", filter, fileName);
  // "Значение" is written on cancel too, as an empty string, so a text left in fileName by the
  // dialog does not pass for a choice.
  params->Set_Value("Значение", Variant(chosen ? fileName : std::string()));
}

namespace Uparammodel {

// ConnectHandbook creates the folder and file controllers by their registered names at the moment
// a parameter is added, so those two rows must be registered before "Папка" or "Файл" parameters
// are made.
std::vector<Ucontrollerfactory::TControllerRow> ControllerRows() {
  using Ucontrollerfactory::Row;
  return {Row<TAddParamInModel>(), Row<TInitConnectViewToModelParam>(),
          Row<TEditButtonClickFolderController>(), Row<TEditButtonClickFileController>()};
}

}  // namespace Uparammodel
