/*
 * Puts views into laid-out containers and takes them out, ties them to models through a bind, and
 * finalizes them, clearing the cache entry that held them. The controllers keep no state: each
 * reads its parameters, turns them into interfaces and acts at once. ItfOf separates "no value",
 * which usually ends a call quietly, from a value of the wrong kind, which throws. Placing and
 * removing both resolve their backing through ContainerOf, then work with the container, its
 * layout manager and a composite view.
 */
#include "views/ui/PlacementControllers.h"

#include "controllers/ObjectPath.h"
#include "platform/events/AbstractObjectsBind.h"
#include "platform/events/ViewInterfaces.h"
#include "views/LayoutInterfaces.h"
#include "views/ui/ControlViewsRegistration.h"
#include "views/ui/LayoutControl.h"
#include "views/ui/PanelControllers.h"
#include "views/ui/ViewFactories.h"

namespace {

//! Null, empty or a nil interface: what the controllers take as "no value".
bool IsNullValue(const Variant& value) {
  // The last test catches a variant that is typed as an interface but holds nil; AsInterface is
  // read only once IsInterface has confirmed the type.
  return value.IsNull() || value.IsEmpty() || (value.IsInterface() && !value.AsInterface());
}

//! A parameter's value; Null when the set lacks the name.
Variant ValueOf(const Ref<IParamValues>& params, const char* name) {
  return params->Exists(name) ? params->Get_Value(name) : Variant::Null();
}

//! A value as interface I: nil for no value; the platform's cast error for anything else that
//! does not offer I.
template <class I>
Ref<I> ItfOf(const Variant& value) {
  if (IsNullValue(value)) return nullptr;
  if (!value.IsInterface()) throw EInvalidCast();
  Ref<I> itf = Supports<I>(value.AsInterface());
  if (!itf) throw EInvalidCast();
  return itf;
}

//! Finalizes a view with its control under the hidden form, whatever parent it had; the control
//! has no parent afterwards, also when Finalize fails.
void FinalizeView(const Ref<IView>& view) {
  Ref<IViewControl> viewControl = Supports<IViewControl>(view);
  // The scope must stand before Finalize and outlive it, so it is a local of the whole function; a
  // view without IViewControl passes a null control.
  Uviewfactories::TFictiveParentScope scope(viewControl ? viewControl->GetControl() : nullptr,
                                            true);
  if (Ref<IObject> object = Supports<IObject>(view)) object->Finalize();
}

}  // namespace

using Uplacementcontrollers::ContainerOf;

void TPlaceViewToCompositeView::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(RegisteredName, params, {"Представление", "Подложка"});
  Ref<IView> view = ItfOf<IView>(params->Get_Value("Представление"));
  Ref<IInterface> backing = ItfOf<IInterface>(params->Get_Value("Подложка"));
  if (!view || !backing) return;
  Ref<ILayoutControl> item = Supports<ILayoutControl>(view);
  if (!item) throw EInvalidCast();
  // This cast and the one above come before the first change, so an unsuitable view or backing
  // throws while the view's name, size and place are still untouched.
  Ref<ILayoutContainer> container = ContainerOf(backing);
  const std::string constraint = params->Get_AsString("СвойстваРаскладки");
  if (params->Exists("ИмяПредставления")) view->SetName(params->Get_AsString("ИмяПредставления"));
  item->SetSize(0, 0);
  // An area manager puts the item into its area's container itself.
  Ref<ILayoutManager> manager = container->GetLayout();
  if (!Supports<IAreaLayoutManager>(manager)) container->Add(item);
  // The constraint goes to the manager alone; in a container without one it has no effect.
  if (manager) manager->AddLayoutComponent(item, constraint);
  if (Ref<ICompositeView> composite = Supports<ICompositeView>(backing))
    composite->AddElement(view);
}

void TRemoveViewFromCompositeView::Perform(const Ref<IParamValues>& params) {
  // Read through ValueOf because the view may be missing; a call without one ends before
  // "Подложка" is demanded.
  Ref<IView> view = ItfOf<IView>(ValueOf(params, "Представление"));
  if (!view) return;
  Ucontrollersitf::CheckRequiredParams(RegisteredName, params, {"Подложка"});
  Ref<IInterface> backing = ItfOf<IInterface>(params->Get_Value("Подложка"));
  Ref<ILayoutControl> item = Supports<ILayoutControl>(view);
  if (!backing || !item) return;
  Ref<ILayoutContainer> container = ContainerOf(backing);
  Ref<ILayoutManager> manager = container->GetLayout();
  QWidget* control = container->GetControl();
  if (control && !control->parent()) {
    // A container without a parent is under the hidden form while its item goes.
    Uviewfactories::TFictiveParentScope scope(control);
    container->Remove(item);
    if (manager) manager->RemoveLayoutComponent(item);
    return;
  }
  // A composite backing is asked to drop the view itself; the container's own Remove is called
  // only for other backings. The manager lets go of the item last in both cases.
  if (Ref<ICompositeView> composite = Supports<ICompositeView>(backing))
    composite->RemoveElement(view);
  else
    container->Remove(item);
  if (manager) manager->RemoveLayoutComponent(item);
}

void TConnectViewToModel::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(RegisteredName, params,
                                       {"Представление", "Модель", "Связь"});
  Ref<IObjectsBind> bind = ItfOf<IObjectsBind>(params->Get_Value("Связь"));
  Ref<IObject> view = ItfOf<IObject>(params->Get_Value("Представление"));
  Ref<IObject> model = ItfOf<IObject>(params->Get_Value("Модель"));
  // All three values are converted first, so one of the wrong kind throws even when the bind is
  // nil. A nil view or model is still handed to the bind.
  if (!bind) return;
  bind->Set_Obj("Представление", view);
  bind->Set_Obj("Модель", model);
  bind->Connect();
}

void TFinalizeViewController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(RegisteredName, params, {"Представление"});
  // A missing "Объект" counts as null here and ends the call before the cache is touched, so the
  // entry at "ПутьВКэше" stays.
  if (IsNullValue(ValueOf(params, "Объект"))) return;
  // A null view skips only the finalizing; the cache entry below is still cleared.
  if (Ref<IView> view = ItfOf<IView>(params->Get_Value("Представление"))) FinalizeView(view);
  if (params->Exists("Кэш") && params->Exists("ПутьВКэше"))
    Uobjectpath::SetValueByPath(params->Get_Value("Кэш"), params->Get_AsString("ПутьВКэше"),
                                Variant::Null());
}

void TDestroyViewInCacheController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(RegisteredName, params, {"Кэш", "ПутьВКэше"});
  const Variant cache = params->Get_Value("Кэш");
  if (IsNullValue(cache)) return;
  const std::string path = params->Get_AsString("ПутьВКэше");
  const Variant value = Uobjectpath::GetValueByPath(cache, path);
  if (IsNullValue(value) || !value.IsInterface()) return;
  // Supports is used instead of ItfOf so that another kind of object at the path is left alone
  // without a cast error.
  Ref<IView> view = Supports<IView>(value.AsInterface());
  if (!view) return;
  FinalizeView(view);
  // Cleared only after finalizing has succeeded: if Finalize throws, the entry still holds the
  // view.
  Uobjectpath::SetValueByPath(cache, path, Variant::Null());
}

namespace Uplacementcontrollers {

Ref<ILayoutContainer> ContainerOf(const Ref<IInterface>& backing) {
  if (Ref<ILayoutContainer> container = Supports<ILayoutContainer>(backing)) return container;
  // Each step may fail (no view control, no widget, an item that holds no others), and all
  // failures fall through to the throw. The result is therefore never nil, and callers use it
  // unchecked.
  if (Ref<IViewControl> view = Supports<IViewControl>(backing))
    if (QWidget* control = view->GetControl())
      if (Ref<ILayoutContainer> container =
              Supports<ILayoutContainer>(Ulayoutcontrol::LayoutItemOf(control, true)))
        return container;
  throw EInvalidCast();
}

std::vector<Ucontrollerfactory::TControllerRow> ControllerRows() {
  using Ucontrollerfactory::Row;
  std::vector<Ucontrollerfactory::TControllerRow> rows = {
      Row<TPlaceViewToCompositeView>(), Row<TRemoveViewFromCompositeView>(),
      Row<TConnectViewToModel>(), Row<TFinalizeViewController>(),
      Row<TDestroyViewInCacheController>()};
  // The returned table is a temporary that lives until the loop ends, so its rows can be moved
  // out.
  for (auto& row : Ucontrolviews::ControllerRows()) rows.push_back(std::move(row));
  for (auto& row : Upanelcontrollers::ControllerRows()) rows.push_back(std::move(row));
  return rows;
}

void RegisterPlacementControllers() {
  Ucontrollerfactory::RegisterRows(ControllerRows());
}

// Names come from the same table that is registered, so a row added to ControllerRows appears in
// both.
TRegisteredNames PlacementControllerNames() {
  return Ucontrollerfactory::NamesOf(ControllerRows());
}

}  // namespace Uplacementcontrollers
