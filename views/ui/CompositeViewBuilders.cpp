/*
 * Turns the stored definition of a composite view into a working one in separate passes: one
 * creates the component views and adds them to their owner, one builds a stored layout over them,
 * one writes property values and styles. The passes meet only in the composite view, where
 * components are found by the names the first pass gave them, so the creation pass has to run
 * before the other two. The builders can be called through their interfaces, and the first two
 * also as controllers that unpack their arguments from a parameter set. Definitions under
 * construction are recorded in a list shared by all constructors, while the style installer keeps
 * its read caches per instance and only for the length of one outermost call.
 */
#include "views/ui/CompositeViewBuilders.h"

#include <unordered_map>
#include <vector>

#include "controllers/ControllerConnections.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/events/Logging.h"
#include "views/LayoutConstructor.h"
#include "views/ViewRegistries.h"
#include "views/ui/ControlFactory.h"
#include "views/ui/LayoutControl.h"
#include "views/ui/ViewFactories.h"

namespace {

//! A parameter's interface when the set has the parameter (nil for no value); the platform's
//! cast error for a value that does not offer I.
template <class I>
Ref<I> ParamAs(const Ref<IParamValues>& params, const char* name) {
  if (!params || !params->Exists(name)) return nullptr;
  const Variant value = params->Get_Value(name);
  if (value.IsNull() || value.IsEmpty()) return nullptr;
  // The order of the two checks matters: a number or a string is a cast error, while an interface
  // value that holds nil counts as no value.
  if (!value.IsInterface()) throw EInvalidCast();
  if (!value.AsInterface()) return nullptr;
  Ref<I> itf = Supports<I>(value.AsInterface());
  if (!itf) throw EInvalidCast();
  return itf;
}

//! The elements of a list as interface I, in order (elements without it are skipped).
template <class I>
std::vector<Ref<I>> Items(const Ref<IList>& list) {
  std::vector<Ref<I>> items;
  // A nil list counts as empty, so the builders loop over a definition's lists without checking
  // them first.
  if (!list) return items;
  for (int i = 0; i < list->Size(); ++i)
    if (Ref<I> item = Supports<I>(list->Get(i))) items.push_back(item);
  return items;
}

//! The names of the composite definitions being built, outermost first. The builders run on
//! the UI thread only; a nested declared view is built through the object factory while its
//! owner's build is still on this list.
std::vector<std::string>& BuildsInProgress() {
  // The list is shared by all constructor objects because a nested build may run in another
  // constructor; a list held per object would miss the outer definitions.
  static std::vector<std::string> names;
  return names;
}

//! Keeps a definition's name on the list while it is built.
class TBuildScope {
 public:
  explicit TBuildScope(const std::string& name) { BuildsInProgress().push_back(name); }
  // Runs also when a component fails to build; a name left behind would make each later build of a
  // view holding that type fail as self-containing. Popping the last name is right because builds
  // end in the reverse order of their start.
  ~TBuildScope() { BuildsInProgress().pop_back(); }
  // A copy would pop a second name, one that belongs to an outer build.
  TBuildScope(const TBuildScope&) = delete;
  TBuildScope& operator=(const TBuildScope&) = delete;
};

bool BeingBuilt(const std::string& name) {
  for (const std::string& built : BuildsInProgress())
    if (Text::SameText(built, name)) return true;
  return false;
}

//! The element views of a composite by name (letter case ignored, the first of a name), read
//! once: a builder looks every component up, and the composite's own look-up compares the name
//! with each element in turn.
class TElementIndex {
 public:
  // The elements are read here once, so a component added to the view later is not found through
  // this index. The view must not be nil, since Find may call through it.
  explicit TElementIndex(Ref<ICompositeView> view) : view_(std::move(view)) {
    auto* composite = dynamic_cast<TControlCompositeView*>(view_.get());
    // Another implementation of ICompositeView leaves indexed_ false, and Find then asks the view
    // itself.
    if (!composite) return;
    indexed_ = true;
    for (const Ref<IView>& element : composite->Elements())
      if (element) elements_.emplace(Text::FoldCase(element->GetName()), element);
  }
  Ref<IView> Find(const std::string& name) const {
    if (!indexed_) return view_->GetElement(name);
    auto it = elements_.find(Text::FoldCase(name));
    return it == elements_.end() ? nullptr : it->second;
  }

 private:
  Ref<ICompositeView> view_;
  bool indexed_ = false;
  std::unordered_map<std::string, Ref<IView>> elements_;
};

//! The view's components as the layout's control source "Представление": an item names a
//! component view, whose control and layout item it gives.
class TViewControlSource : public TInterfacedObject, public virtual IControlSource {
 public:
  // The components must already be in the view when the source is made, because the index is
  // filled at this point.
  explicit TViewControlSource(const Ref<ICompositeView>& view) : elements_(view) {}
  QWidget* CreateControl(const std::string& name, const std::string&) override {
    Ref<IViewControl> element = Supports<IViewControl>(elements_.Find(name));
    return element ? element->GetControl() : nullptr;
  }
  void CreateLayoutItem(const std::string& name, const std::string&,
                        Ref<ILayoutControl>& item) override {
    // A component view is a layout item over its control.
    item = Supports<ILayoutControl>(elements_.Find(name));
    // A component view that is not a layout item itself is represented by the layout item of its
    // control.
    if (!item) item = Ulayoutcontrol::LayoutItemOf(CreateControl(name, {}));
  }
  // Nothing to store: this source hands out controls that component views already have and creates
  // none.
  void SetControlStorage(const Ref<IControlStorage>&) override {}

 private:
  TElementIndex elements_;
};

}  // namespace

// ---- TCompositeViewConstructor -----------------------------------------------------------------

void TCompositeViewConstructor::BuildCompositeView(const Ref<ICompositeViewDef>& def,
                                                   const Ref<ICompositeView>& owner) {
  if (!def) throw EIllegalArgumentException(ClassName(), "Def = nil", "BuildCompositeView");
  if (!owner) throw EIllegalArgumentException(ClassName(), "Owner = nil", "BuildCompositeView");
  // Entered before the loop, so a component of the definition's own type is caught at once.
  TBuildScope building(def->Get_Name());
  for (const Ref<IViewComponentDef>& component : Items<IViewComponentDef>(def->Get_Components())) {
    Ref<IViewDef> type = component->Get_ComponentType();
    // A component without a type gets an empty name here and ends in the "not found" error below.
    const std::string typeName = type ? type->Get_Name() : std::string();
    const std::string name = component->Get_Name();
    Ulogitf::LogEvent("Создание представления " + name + "(" + typeName + ")", 2, 2);
    // Checked before the object factory is called, because creating the view is what would start
    // the nested build. If A holds B and B holds A, the list is {A, B} when B's component of type
    // A is reached, and the build stops there.
    if (BeingBuilt(typeName)) throw EBaseException("Представление содержит само себя: " + typeName);
    Ref<IView> view;
    if (typeName.empty() ||
        !Uglobalvars::ObjectFactory()->CreateObjectGetItf<IView>(typeName, view) || !view)
      throw EBaseException("Представление не найдено: " + typeName);
    // The view is named before it is added and added before its handlers are connected, so each
    // later step meets a view that is already named and handed to its owner.
    view->SetName(name);
    owner->AddElement(view);
    Ref<IList> made;
    Ucontrollerconnections::ConnectControllers(Ref<IInterface>(view), Ref<IInterface>(owner),
                                               component->ControllerConnections(), false, "", made);
  }
}

void TCompositeViewConstructor::Perform(const Ref<IParamValues>& params) {
  // An absent parameter arrives as nil and is reported by BuildCompositeView as an illegal
  // argument.
  BuildCompositeView(ParamAs<ICompositeViewDef>(params, "Описание"),
                     ParamAs<ICompositeView>(params, "Владелец"));
}

// ---- TViewLayoutConstructor --------------------------------------------------------------------

void TViewLayoutConstructor::SetViewLayout(const Ref<ILayoutDescription>& layoutDef,
                                           const Ref<ICompositeView>& view) {
  Ref<ILayoutContainer> container = Supports<ILayoutContainer>(view);
  if (!container)
    if (Ref<IViewControl> control = Supports<IViewControl>(view))
      container =
          Supports<ILayoutContainer>(Ulayoutcontrol::LayoutItemOf(control->GetControl(), true));
  // Raised before the old layout is touched, so the container keeps its current layout when the
  // view cannot take one.
  if (!container)
    throw EIllegalArgumentException(ClassName(), "Представление не поддерживает раскладки",
                                    "SetViewLayout");
  if (Ref<ILayoutManager> old = container->GetLayout()) old->InvalidateLayout(container);
  // The entries of controls that have gone would otherwise be laid out with the new manager.
  container->ClearStorage();

  Ref<TLayoutControlsManager> sources = MakeRef<TLayoutControlsManager>();
  sources->SetControlSource("Представление", MakeRef<TViewControlSource>(view));
  Ref<TFactoryControlSource> factory = MakeRef<TFactoryControlSource>();
  // The container's own storage is preferred; a separate one over its control is made only when
  // the container offers none.
  Ref<IControlStorage> storage = Supports<IControlStorage>(container);
  if (!storage) storage = MakeRef<TContainerControlStorage>(container->GetControl());
  factory->SetControlStorage(storage);
  sources->SetControlSource("Фабрика", factory);

  Ref<ILayoutFactory> layouts = Supports<ILayoutFactory>(
      Uglobalvars::ObjectFactory()->GetChild(Uviewregistries::kLayoutsFactoryName));
  // Comes last because the constructor takes the controls from the two sources, which must be set
  // by then.
  MakeRef<TAreaLayoutConstructor>(layouts, sources)->BuildLayout(container, layoutDef, true);
}

void TViewLayoutConstructor::Perform(const Ref<IParamValues>& params) {
  SetViewLayout(ParamAs<ILayoutDescription>(params, "Описание"),
                ParamAs<ICompositeView>(params, "Представление"));
}

// ---- TViewStyleInstaller -----------------------------------------------------------------------

class TViewStyleInstaller::TReadScope {
 public:
  explicit TReadScope(TViewStyleInstaller& installer) : installer_(installer) {
    ++installer_.reading_;
  }
  ~TReadScope() {
    // A style sheet call raises the count to 1, ApplyStyle within it to 2 and its call for a
    // nested component to 3; the ends bring it back to 2, 1 and 0, and only at 0 are the maps
    // emptied. This holds on an exception too, so a failed call leaves no old readings for the
    // next one.
    if (--installer_.reading_ > 0) return;
    installer_.settings_.clear();
    installer_.styles_.clear();
  }
  TReadScope(const TReadScope&) = delete;
  TReadScope& operator=(const TReadScope&) = delete;

 private:
  TViewStyleInstaller& installer_;
};

void TViewStyleInstaller::SetPropertyValue(const Ref<IView>& view, const std::string& name,
                                           const std::string& valueText,
                                           const Ref<IInterface>& context) {
  // Made on first use and then kept for later values.
  if (!parser_) parser_ = MakeRef<TStdValueParser>();
  Variant value;
  parser_->Parse(valueText, context, value);
  Ref<IObjectPropsAccessor> props = Supports<IObjectPropsAccessor>(view);
  if (!props) throw EInvalidCast();
  props->SetValue(name, value);
}

void TViewStyleInstaller::ApplyDefaultValues(const Ref<IView>& view, const Ref<IViewDef>& viewDef) {
  if (!viewDef) return;
  for (const Ref<IViewPropertyDef>& property : Items<IViewPropertyDef>(viewDef->Get_Properties())) {
    const std::string value = property->Get_DefaultValue();
    // Trimming serves the test only: a default of two spaces is skipped and leaves the property as
    // it is, while " 5" goes to the parser with its space.
    if (Text::Trim(value).empty()) continue;
    SetPropertyValue(view, property->Get_Name(), value, nullptr);
  }
}

void TViewStyleInstaller::ApplyComponentSettings(const Ref<IView>& view,
                                                 const Ref<IViewComponentDef>& componentDef,
                                                 const Ref<IInterface>& context) {
  if (!componentDef) return;
  // Unlike a blank default, a blank setting is not skipped but goes through the parser and is
  // written.
  for (const Ref<IPropertyValueDef>& setting :
       Items<IPropertyValueDef>(componentDef->PropertySettings()))
    SetPropertyValue(view, setting->Get_Name(), VarToStr(setting->Get_Value()), context);
}

void TViewStyleInstaller::ApplyStyle(const Ref<IView>& view, const Ref<IViewDef>& viewDef,
                                     const Ref<IViewStyleDef>& style) {
  if (!view || !style) return;
  // Must precede SettingsOf: the scope keeps the cached settings alive while they are used below.
  const TReadScope reading(*this);
  Ref<IViewControl> control = Supports<IViewControl>(view);
  // Lasts until the function ends, so a composite's components are styled while its temporary
  // parent is still in place.
  Uviewfactories::TFictiveParentScope parent(control ? control->GetControl() : nullptr);
  // The loop walks a vector inside settings_. It stays valid because the map is not emptied during
  // this call and std::map does not move its entries when others are added.
  for (const auto& [name, text] : SettingsOf(style)) SetPropertyValue(view, name, text, nullptr);
  Ref<ICompositeView> composite = Supports<ICompositeView>(view);
  Ref<ICompositeViewDef> compositeDef = Supports<ICompositeViewDef>(viewDef);
  if (!composite || !compositeDef) return;
  // The same style goes down to the components, each with its type as the definition. The descent
  // stops at a component whose view or type is not composite, so a panel holding a button passes
  // the style to the button and ends there.
  const TElementIndex elements(composite);
  for (const Ref<IViewComponentDef>& component :
       Items<IViewComponentDef>(compositeDef->Get_Components()))
    if (Ref<IView> child = elements.Find(component->Get_Name()))
      ApplyStyle(child, component->Get_ComponentType(), style);
}

const std::vector<TViewStyleInstaller::TSetting>& TViewStyleInstaller::SettingsOf(
    const Ref<IViewStyleDef>& style) {
  // Call this only within a TReadScope: the returned reference is valid until the outermost scope
  // ends, and the entry is dropped with it.
  auto found = settings_.find(style.get());
  if (found != settings_.end()) return found->second.second;
  std::vector<TSetting> settings;
  for (const Ref<IPropertyValueDef>& setting :
       Items<IPropertyValueDef>(style->Get_EffectiveSettings()))
    settings.emplace_back(setting->Get_Name(), VarToStr(setting->Get_Value()));
  return settings_.emplace(style.get(), std::make_pair(style, std::move(settings)))
      .first->second.second;
}

Ref<IViewStyleDef> TViewStyleInstaller::StyleOf(const std::string& name,
                                                const Ref<IViewStyleSheetDef>& styleSheet) {
  // The key keeps the letter case of the name, so two spellings of one style take two entries,
  // though FindStyle gives both the same style.
  auto key = std::make_pair(styleSheet.get(), name);
  auto found = styles_.find(key);
  if (found != styles_.end()) return found->second.second;
  Ref<IViewStyleDef> style = FindStyle(name, styleSheet);
  // A nil result is stored as well, so a type without a style in the sheet is searched for once
  // and not again for each component of that type.
  styles_.emplace(std::move(key), std::make_pair(styleSheet, style));
  return style;
}

Ref<IViewStyleDef> TViewStyleInstaller::FindStyle(const std::string& name,
                                                  const Ref<IViewStyleSheetDef>& styleSheet) {
  if (!styleSheet) return nullptr;
  for (const Ref<IViewStyleDef>& style : Items<IViewStyleDef>(styleSheet->Get_Styles()))
    if (Text::SameTextLocale(style->Get_Name(), name)) return style;
  return nullptr;
}

void TViewStyleInstaller::ApplyStyleSheet(const Ref<ICompositeView>& view,
                                          const Ref<ICompositeViewDef>& def,
                                          const Ref<IViewStyleSheetDef>& styleSheet) {
  if (!view || !def) return;
  const TReadScope reading(*this);
  const TElementIndex elements(view);
  for (const Ref<IViewComponentDef>& component : Items<IViewComponentDef>(def->Get_Components())) {
    Ref<IView> child = elements.Find(component->Get_Name());
    if (!child) continue;
    // Without a sheet the styles are left out, but the components' own settings are still written.
    if (styleSheet) {
      Ref<IViewDef> type = component->Get_ComponentType();
      // Later writes win, so the order goes from general to specific: a width of 100 from the
      // type's style, 120 from the component's own style and 150 from its settings ends as 150.
      if (type)
        if (Ref<IViewStyleDef> typeStyle = StyleOf(type->Get_Name(), styleSheet))
          ApplyStyle(child, type, typeStyle);
      // A component without a type can still have its own style; ApplyStyle then gets a nil
      // definition and styles that view alone, without its components.
      const std::string own = Text::Trim(component->Get_StyleName());
      if (!own.empty())
        if (Ref<IViewStyleDef> ownStyle = StyleOf(own, styleSheet))
          ApplyStyle(child, type, ownStyle);
    }
    // Written after both styles so that a style cannot override them. Only the components listed
    // in this definition get their settings here; those nested deeper are reached by styles alone.
    ApplyComponentSettings(child, component, Ref<IInterface>(view));
  }
}

void TViewStyleInstaller::Perform(const Ref<IParamValues>&) {
  throw ENotImplemented(ClassName(), "Метод не реализован: Perform", "Perform");
}

namespace Ucompositeviewbuilders {

void RegisterBuilders() {
  Ref<IClassRegistrator> root = Uglobalvars::ObjectFactory()->Registrator();
  root->RegisterClass(Uviewregistries::kCompositeViewConstructorName,
                      TCompositeViewConstructor::StaticClass());
  root->RegisterClass(Uviewregistries::kViewLayoutConstructorName,
                      TViewLayoutConstructor::StaticClass());
  root->RegisterClass(Uviewregistries::kViewStyleInstallerName, TViewStyleInstaller::StaticClass());
}

TRegisteredNames BuilderNames() {
  // Written by hand beside RegisterBuilders: a builder added there needs its name here too, or the
  // two no longer agree.
  return {{"", Uviewregistries::kCompositeViewConstructorName},
          {"", Uviewregistries::kViewLayoutConstructorName},
          {"", Uviewregistries::kViewStyleInstallerName}};
}

}  // namespace Ucompositeviewbuilders
