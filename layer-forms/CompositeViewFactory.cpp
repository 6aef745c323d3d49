#include "layer-forms/CompositeViewFactory.h"

#include "controllers/ComponentSetup.h"
#include "controllers/Pipeline.h"
#include "layer-forms/ViewDefLists.h"
#include "platform/core/Collections.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/events/Controller.h"
#include "platform/events/ControllerNames.h"
#include "platform/events/ViewInterfaces.h"
#include "views/ViewDefs.h"
#include "views/ViewRegistries.h"

namespace {

//! The controller that finalizes a view (the views library's).
constexpr const char* kFinalizeView = Ucontrollernames::kFinalizeView;

//! The described composite view of a name, or nil.
Ref<TCompositeViewDef> FindComposite(const std::string& name) {
  return Ref<TCompositeViewDef>(
      dynamic_cast<TCompositeViewDef*>(TViewsFactory::FindDescription(name).get()));
}

//! A builder the window libraries register by class name; raises naming the view when the
//! windows are not loaded.
template <class I>
Ref<I> Builder(const char* className, const std::string& view) {
  Ref<I> builder;
  if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<I>(className, builder) || !builder)
    throw EBaseException("TCompositeViewFactory",
                         "Представление " + view + " строится только с окнами: нет " + className,
                         "CreateObjectGetItf");
  return builder;
}

//! The hidden form's control as a "Parent" value.
Variant FictiveFormParent(const std::string& view) {
  Ref<IViewControl> form;
  if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<IViewControl>("FictiveForm", form) ||
      !form || !form->GetControl())
    throw EBaseException("TCompositeViewFactory",
                         "Представление " + view + " строится только с окнами: нет FictiveForm",
                         "CreateObjectGetItf");
  return Variant::FromPointer(reinterpret_cast<intptr_t>(form->GetControl()));
}

}  // namespace

Ref<IInterface> TCompositeViewFactory::CreateObject(const std::string& name,
                                                    const Ref<IParamValues>&) {
  throw ECreateObjectNotSupported(name);
}

bool TCompositeViewFactory::ClassSupported(const std::string& name) {
  try {
    return static_cast<bool>(FindComposite(name));
  } catch (const EBaseException&) {
    return false;
  }
}

bool TCompositeViewFactory::CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                                               Ref<IInterface>& object, const Ref<IParamValues>&) {
  object = nullptr;
  // 1. The description.
  Ref<TCompositeViewDef> def = FindComposite(name);
  if (!def) throw EClassNotSupported(name);
  Ref<ICompositeViewDef> description(def);
  // 2. A borderless panel and its composite view.
  const Variant hidden = FictiveFormParent(name);
  Ref<ICompositeView> view;
  if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<ICompositeView>("TPanel", view) || !view)
    throw EClassNotSupported(name);
  Ref<IObjectPropsAccessor> props = Supports<IObjectPropsAccessor>(view);
  props->SetValue("BevelOuter", Variant(0));
  props->SetValue("BevelInner", Variant(0));
  // 3–8: a failure finalizes the view and takes the panel off the hidden form, so nothing of a
  // half-built view stays behind (its components and their connections go with it).
  try {
    Builder<ICompositeViewConstructor>(Uviewregistries::kCompositeViewConstructorName, name)
        ->BuildCompositeView(description, view);
    props->SetValue("Parent", hidden);
    Ref<ILayoutDescription> layout = description->Get_Layout();
    if (!layout)
      throw EBaseException("TCompositeViewFactory", kNoLayout + name, "CreateObjectGetItf");
    Builder<IViewLayoutConstructor>(Uviewregistries::kViewLayoutConstructorName, name)
        ->SetViewLayout(layout, view);
    Ref<IViewStyleInstaller> installer =
        Builder<IViewStyleInstaller>(Uviewregistries::kViewStyleInstallerName, name);
    installer->ApplyDefaultValues(view, description);
    installer->ApplyStyleSheet(view, description, description->Get_StyleSheet());
    Ref<IList> steps = def->Get_StartPipeline();
    if (steps && steps->Size() > 0)
      MakeRef<TPipeline2>(steps, Ref<IInterface>(view))->Perform(MakeRef<TParamValues>());
    Ref<IList> connections;
    Ucomponentsetup::SetupComponentObject(nullptr, view, Ref<IComponentDef>(def), connections);
  } catch (...) {
    // The finalizing controller of the views library finalizes the view with its panel under
    // the hidden form and leaves the panel without a parent, also when finalizing fails.
    try {
      Ref<IParamValues> params = MakeRef<TParamValues>();
      params->Set_Value("Представление", Variant(view));
      params->Set_Value("Объект", Variant(view));
      Ucontrollersitf::CreateController(kFinalizeView)->Perform(params);
    } catch (...) {
      props->SetValue("Parent", Variant::FromPointer(0));
    }
    throw;
  }
  // 9. The caller places the view.
  props->SetValue("Parent", Variant::FromPointer(0));
  object = iid.Query(Ref<IInterface>(view));
  if (!object) throw EClassNotSupported(name);
  return true;
}
