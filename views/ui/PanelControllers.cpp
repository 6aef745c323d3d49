#include "views/ui/PanelControllers.h"

#include <QWidget>
#include <optional>
#include <string>

#include "controllers/ObjectCache.h"
#include "controllers/StdControllerCaller.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/events/EventedObject.h"
#include "platform/events/Logging.h"
#include "platform/events/ViewInterfaces.h"
#include "views/ComponentsPanels.h"
#include "views/LayoutInterfaces.h"
#include "views/ui/PlacementControllers.h"
#include "views/ui/ViewFactories.h"

namespace {

using Ucomponentspanels::kButtonViewKind;

constexpr const char* kPlaceViewName = TPlaceViewToCompositeView::RegisteredName;

//! A required parameter as interface I; the platform's cast error for a value that lacks it.
template <class I>
Ref<I> Required(const Ref<IParamValues>& params, const char* name) {
  const Variant value = params->Get_Value(name);
  Ref<I> itf = value.IsInterface() ? Supports<I>(value.AsInterface()) : nullptr;
  if (!itf) throw EInvalidCast();
  return itf;
}

//! An optional parameter as interface I: nil when absent or empty.
template <class I>
Ref<I> Optional(const Ref<IParamValues>& params, const char* name) {
  if (!params->Exists(name)) return nullptr;
  const Variant value = params->Get_Value(name);
  if (value.IsClear() || (value.IsInterface() && !value.AsInterface())) return nullptr;
  return Required<I>(params, name);
}

//! The items of a list as interface I, in order.
template <class I>
std::vector<Ref<I>> ItemsOf(const Ref<IList>& list) {
  std::vector<Ref<I>> items;
  for (int i = 0; list && i < list->Size(); ++i)
    if (Ref<I> item = Supports<I>(list->Get(i))) items.push_back(item);
  return items;
}

QWidget* ControlOf(const Ref<IInterface>& view) {
  Ref<IViewControl> viewControl = Supports<IViewControl>(view);
  return viewControl ? viewControl->GetControl() : nullptr;
}

//! The view the cache holds under `key`, or nil.
Ref<IView> Cached(const Ref<IObjectCache>& cache, const std::string& key) {
  if (!cache || !cache->Contains(key)) return nullptr;
  const Variant value = cache->Get(key);
  return value.IsInterface() ? Supports<IView>(value.AsInterface()) : nullptr;
}

//! A new view of a kind through the object factory; the view that cannot be made stops the
//! operation.
Ref<IView> NewView(const std::string& kind) {
  Ref<IView> view;
  if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<IView>(kind, view) || !view)
    throw EClassNotSupported(kind);
  return view;
}

//! A button's failure is logged with the button and panel names; the button stays.
void LogButtonError(const std::string& what, const std::string& button, const std::string& panel,
                    const std::exception& e) {
  Ulogging::Log("Кнопка " + button + " компонентной панели " + panel + ": " + what + ": " +
                e.what());
}

//! Adjusts a new button: the set-up handlers of the group, then every property of the element
//! written to the view. A failing handler or property is logged and the rest still applies, so a
//! handler that raises leaves the button as the metadata describes it.
void SetUpButton(TComponentsPanels* model, const Ref<IComponentsPanelElement>& element,
                 const Ref<IView>& view, const std::string& panel) {
  const std::string name = element->Get_Name();
  if (model) {
    try {
      model->SetupButton(element);
    } catch (const std::exception& e) {
      LogButtonError(Ucomponentspanels::kSetupButtonEvent, name, panel, e);
    }
  }
  Ref<IObjectPropsAccessor> props = Supports<IObjectPropsAccessor>(view);
  Ref<IParamValues> properties = element->Get_Properties();
  for (int i = 0; props && properties && i < properties->Count(); ++i) {
    const std::string property = properties->Get_Name(i);
    try {
      props->SetValue(property, properties->Get_ValueByIndex(i));
    } catch (const std::exception& e) {
      LogButtonError("свойство " + property, name, panel, e);
    }
  }
  view->SetName(name);
}

}  // namespace

void TComponentPanelsInjectController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(RegisteredName, params, {"Модель", "Подложка"});
  Ref<ICompositeView> backing = Required<ICompositeView>(params, "Подложка");
  if (auto* object = dynamic_cast<TBaseObject*>(backing.get()); object && object->Finalized())
    return;
  QWidget* control = ControlOf(backing);
  if (!control || !control->parentWidget()) return;
  Ref<ILayoutContainer> container = Uplacementcontrollers::ContainerOf(backing);
  if (!container->GetLayout()) return;
  Ref<IComponentsPanels> model = Required<IComponentsPanels>(params, "Модель");
  auto* setup = dynamic_cast<TComponentsPanels*>(model.get());
  Ref<IObjectCache> cache = Optional<IObjectCache>(params, "Кэш");

  // A container outside any form is under the hidden form while its buttons are made.
  QWidget* top = control;
  while (top->parentWidget()) top = top->parentWidget();
  std::optional<Uviewfactories::TFictiveParentScope> fictive;
  if (!top->inherits("TForm")) fictive.emplace(top);

  Ref<IController> placer = Ucontrollersitf::CreateController(kPlaceViewName);
  if (!placer) throw EClassNotSupported(kPlaceViewName);
  Ref<IParamValues> place = MakeRef<TParamValues>();
  int separators = 0;
  for (const Ref<IComponentsPanel>& panel : ItemsOf<IComponentsPanel>(model->Get_Panels())) {
    place->Set_Value("Подложка", Variant(Ref<IInterface>(backing)));
    const std::string panelName = panel->Get_Name();
    for (const Ref<IComponentsPanelElement>& element :
         ItemsOf<IComponentsPanelElement>(panel->Get_Elements())) {
      const std::string key = panelName + "." + element->Get_Name();
      Ref<IView> view = Cached(cache, key);
      if (!view) {
        view = NewView(element->Get_ViewKind());
        view->SetName(element->Get_Name());
        Ulogitf::LogEvent("Создание представления " + element->Get_Name() + "(" +
                              element->Get_ViewKind() + ") в компонентной панели " + panelName,
                          2, 2);
        // Controllers connected to the element's events serve the same events of the button.
        Ref<IConnectionPoints> source = Supports<IConnectionPoints>(element);
        Ref<IConnectionPoints> target = Supports<IConnectionPoints>(view);
        if (source && target) {
          Ref<IStringKeyMap> delegates = source->Get_ConnectionPoints();
          for (int i = 0; i < delegates->Size(); ++i) {
            const std::string event = delegates->KeyAt(i);
            target->Get_ConnectionPoints()->Put(event, delegates->Get(event));
          }
        }
        if (cache) cache->Put(key, Variant(Ref<IInterface>(view)), true);
        SetUpButton(setup, element, view, panelName);
      }
      place->Set_Value("Представление", Variant(Ref<IInterface>(view)));
      placer->Perform(place);
    }
    const std::string key = "separator" + std::to_string(separators);
    Ref<IView> separator = Cached(cache, key);
    if (!separator) {
      separator = NewView(kButtonViewKind);
      if (Ref<IObjectPropsAccessor> props = Supports<IObjectPropsAccessor>(separator))
        props->SetValue("Enabled", Variant(false));
      separator->SetName(key);
      if (cache) cache->Put(key, Variant(Ref<IInterface>(separator)), true);
    }
    ++separators;
    place->Set_Value("Представление", Variant(Ref<IInterface>(separator)));
    placer->Perform(place);
  }
  // A container already shown places its new buttons at once, not at its next resize.
  if (separators > 0) container->DoLayout();
}

void TComponentPanelsReInjectController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(RegisteredName, params, {"Модель", "Подложка"});
  Ref<ICompositeView> backing = Required<ICompositeView>(params, "Подложка");
  Ref<ILayoutContainer> container = Uplacementcontrollers::ContainerOf(backing);
  Ref<IComponentsPanels> model = Required<IComponentsPanels>(params, "Модель");
  // Without a cache there are no buttons to find.
  Ref<IObjectCache> cache = Optional<IObjectCache>(params, "Кэш");
  const std::vector<Ref<IComponentsPanel>> panels = ItemsOf<IComponentsPanel>(model->Get_Panels());
  if (panels.empty() || !cache) return;
  QWidget* control = ControlOf(backing);
  std::optional<Uviewfactories::TFictiveParentScope> fictive;
  if (control && !control->parentWidget()) fictive.emplace(control);
  Ref<ILayoutManager> manager = container->GetLayout();
  auto takeOut = [&](const std::string& key) {
    Ref<IView> view = Cached(cache, key);
    Ref<ILayoutControl> item = Supports<ILayoutControl>(view);
    if (!item) return;
    container->Remove(item);
    if (manager) manager->RemoveLayoutComponent(item);
    // The composite no longer lists a view that is out of its container.
    backing->RemoveElement(view);
  };
  for (size_t i = 0; i < panels.size(); ++i) {
    for (const Ref<IComponentsPanelElement>& element :
         ItemsOf<IComponentsPanelElement>(panels[i]->Get_Elements()))
      takeOut(panels[i]->Get_Name() + "." + element->Get_Name());
    takeOut("separator" + std::to_string(i));
  }
}

void TComponentPanelsReplaceController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Панель", "Представление", "Кнопка", "НовыйОбработчик"});
  const std::string mapping =
      params->Exists("МаппингПараметров") ? params->Get_AsString("МаппингПараметров") : "";
  Ref<IComponentsPanels> model = Required<IComponentsPanels>(params, "Панель");
  Ref<IObject> container = Required<IObject>(params, "Представление");
  const std::string button = params->Get_AsString("Кнопка");
  const std::string handler = params->Get_AsString("НовыйОбработчик");
  for (const Ref<IComponentsPanel>& panel : ItemsOf<IComponentsPanel>(model->Get_Panels()))
    for (const Ref<IComponentsPanelElement>& element :
         ItemsOf<IComponentsPanelElement>(panel->Get_Elements())) {
      if (element->Get_Name() != button) continue;
      Ref<IConnectionPoints> points = Supports<IConnectionPoints>(element);
      Ref<IControllerDelegate> click =
          points ? Supports<IControllerDelegate>(points->Get_ConnectionPoints()->Get("Клик"))
                 : nullptr;
      if (!click) continue;
      std::vector<Ref<IController>> listeners;
      int replaced = -1;
      for (int i = 0; i < click->Get_ListenerCount(); ++i) {
        listeners.push_back(click->Get_Listener(i));
        auto* object = dynamic_cast<TBaseObject*>(listeners.back().get());
        if (replaced < 0 && object && object->ClassName() == "TStdControllerCaller") replaced = i;
      }
      if (replaced < 0) continue;
      // The new caller takes the old one's place: the listeners keep their order.
      listeners[replaced] = MakeRef<TStdControllerCaller>(
          Ref<IInterface>(container), mapping, Ucontrollersitf::CreateController(handler));
      while (click->Get_ListenerCount() > 0) click->RemoveListener(click->Get_Listener(0));
      for (const Ref<IController>& listener : listeners) click->AddListener(listener);
    }
}

namespace Upanelcontrollers {

std::vector<Ucontrollerfactory::TControllerRow> ControllerRows() {
  using Ucontrollerfactory::Row;
  return {Row<TComponentPanelsInjectController>(), Row<TComponentPanelsReInjectController>(),
          Row<TComponentPanelsReplaceController>()};
}

}  // namespace Upanelcontrollers
