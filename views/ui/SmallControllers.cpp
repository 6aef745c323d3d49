/*
 * Carries out four one-shot commands on live controls that arrive as views inside the parameters.
 * Each Perform has its required names checked, then lets ViewControlParam turn the view into a
 * control of the expected class, which raises EInvalidCast for anything else, and then works on
 * that control directly.
 */
#include "views/ui/SmallControllers.h"

#include "platform/controls/CoolGridFace.h"
#include "platform/core/GlobalVars.h"
#include "platform/events/Controller.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdControls.h"
#include "views/ui/SlotEventWrappers.h"

using Uviewsupport::ViewControlParam;

void TClearTreeView::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(RegisteredName, params, {"Дерево"});
  ViewControlParam<TTreeView>(params, "Дерево").clear();
}

void TToolButtonClick::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(RegisteredName, params, {"Кнопка"});
  // A parameter that is present but clear counts as not given: an empty "Нажать" still clicks, an
  // empty "Нажата" leaves the button's state alone.
  auto given = [&](const char* name) {
    return params->Exists(name) && !params->Get_Value(name).IsClear();
  };
  if (given("Нажать") && !params->Get_AsBoolean("Нажать")) return;
  auto& button = ViewControlParam<TToolButton>(params, "Кнопка");
  if (given("Нажата") && button.Style() == TToolButton::tbsCheck)
    button.SetDown(params->Get_AsBoolean("Нажата"));
  button.Click();
}

void TGridCheckModifyStatus::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(RegisteredName, params, {"Грид"});
  auto& grid = ViewControlParam<TCoolGrid>(params, "Грид");
  if (!grid.OnCanAction) return;
  // The answers are the callback's business: each kind gets a scratch flag.
  for (int kind : {0, 1}) {
    // Set anew for each kind, so a refusal for kind 0 does not carry over to kind 1.
    bool answer = true;
    grid.OnCanAction(*grid.Face(), kind, answer);
  }
}

void TLoadToolBarImagesController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(RegisteredName, params,
                                       {"ПутьВРеестре", "ПанельИнструментов"});
  auto& bar = ViewControlParam<TToolBar>(params, "ПанельИнструментов");
  Ref<IInterface> made = Uglobalvars::ObjectFactory()->CreateObject(
      "КоллекцииКартинок." + params->Get_AsString("ПутьВРеестре"));
  Ref<IPictureCollection> pictures = Supports<IPictureCollection>(made);
  // Raised before the bar is touched, so a failure leaves its present pictures in place.
  if (!pictures) throw EInvalidCast();
  // The bar owns the image list it was given here: a list made again replaces it.
  static const QString listName = "_КартинкиКоллекции";
  // Looked up before the new list takes the same name; null on the first load, which the delete
  // below accepts.
  TImageList* old = bar.findChild<TImageList*>(listName, Qt::FindDirectChildrenOnly);
  auto* images = new TImageList(&bar);
  images->setObjectName(listName);
  for (int i = 0; i < pictures->PictureCount(); ++i) images->AddFromData(pictures->PictureData(i));
  bar.SetImages(reinterpret_cast<qlonglong>(images));
  // Deleted last, when the bar already has the new list's address.
  delete old;
}
