#include "views/ui/ViewFactories.h"

#include <QApplication>
#include <set>

#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/UiStartup.h"
#include "views/ViewRegistries.h"
#include "views/ui/CompositeViewBuilders.h"
#include "views/ui/ControlFactory.h"
#include "views/ui/PlacementControllers.h"

// ---- TControlHolder ----------------------------------------------------------------------------

TControlHolder::~TControlHolder() {
  // A control placed into a parent since belongs to that parent.
  if (control_ && !control_->parent()) delete control_.data();
}

std::unique_ptr<QWidget> TControlHolder::Take() {
  std::unique_ptr<QWidget> control(control_.data());
  control_ = nullptr;
  return control;
}

// ---- TControlsFactory --------------------------------------------------------------------------

Ref<TControlsFactory> TControlsFactory::CreateFactoryFor(const std::string& controlClass) const {
  return MakeRef<TControlsFactory>(controlClass);
}

Ref<IInterface> TControlsFactory::CreateObject(const std::string& name, const Ref<IParamValues>&) {
  if (controlClass_.empty()) throw ECreateObjectNotSupported(name);
  std::unique_ptr<QWidget> control(TControlDefaultFactory().CreateControlInstance(controlClass_));
  return Ref<IInterface>(MakeRef<TControlHolder>(std::move(control)));
}

bool TControlsFactory::CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                                          Ref<IInterface>& object,
                                          const Ref<IParamValues>& params) {
  object = nullptr;
  Ref<IInterface> made = CreateObject(name, params);
  if ((object = iid.Query(made))) return true;
  const bool view = iid.IID == IView::IID;
  const bool composite = iid.IID == ICompositeView::IID;
  if (!view && !composite) return false;  // `made` frees the control
  auto* holder = dynamic_cast<TControlHolder*>(made.get());
  if (composite && !Ucontrolfactory::IsWindowedContainer(holder->GetControl())) return false;
  std::unique_ptr<QWidget> control = holder->Take();
  Ref<TControlView> adapter = Uviewkinds::MakeControlView(control.get(), true);
  control.release();  // the view owns it now
  object = iid.Query(Ref<IInterface>(adapter));
  return static_cast<bool>(object);
}

// ---- TControlViewsFactory ----------------------------------------------------------------------

Ref<TControlViewsFactory> TControlViewsFactory::CreateFactoryFor(
    Uviewkinds::TViewMaker maker) const {
  return MakeRef<TControlViewsFactory>(std::move(maker));
}

ClassRef TControlViewsFactory::BaseClass() const {
  return TControlView::StaticClass();
}

Ref<IInterface> TControlViewsFactory::CreateObject(const std::string&, const Ref<IParamValues>&) {
  throw ENotImplemented(ClassName(), "Метод не реализован: CreateObject", "CreateObject");
}

bool TControlViewsFactory::CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                                              Ref<IInterface>& object, const Ref<IParamValues>&) {
  object = nullptr;
  if (!maker_) return false;
  Ref<IInterface> made;
  if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf("_" + name,
                                                        TInterfaceQuery::Of<IInterface>(), made))
    return false;
  // Anything but a control is dropped with `made`.
  auto* holder = dynamic_cast<TControlHolder*>(made.get());
  if (!holder || !holder->GetControl()) return false;
  // One owner at a time: the holder, then this call, then the adapter. The QPointer tells
  // whether the adapter freed the control already.
  QPointer<QWidget> control = holder->Take().release();
  Ref<TControlView> adapter;
  try {
    adapter = maker_(control.data(), true);
  } catch (...) {
    delete control.data();
    throw;
  }
  if (adapter) object = iid.Query(Ref<IInterface>(adapter));
  if (object) return true;
  // Neither outlives a false answer: the control goes now, whenever the adapter ends.
  delete control.data();
  return false;
}

// ---- TFactoryControlSource ---------------------------------------------------------------------

QWidget* TFactoryControlSource::CreateControlInstance(const std::string& className) {
  Ref<IInterface> made = Uglobalvars::ObjectFactory()->CreateObject(className);
  auto* holder = dynamic_cast<TControlHolder*>(made.get());
  if (!holder || !holder->GetControl()) throw EInvalidCast();
  return holder->Take().release();
}

// ---- Registration ------------------------------------------------------------------------------

namespace Uviewfactories {

namespace {

//! The hidden form; made on first use, freed with the application.
QPointer<QWidget>& HiddenForm() {
  static QPointer<QWidget> form;
  return form;
}

//! The named object "FictiveForm": the hidden form as the control of a view.
class TFictiveForm : public TBaseObject, public virtual IViewControl {
 public:
  QUILLON_CLASS(TFictiveForm, TBaseObject)
  QWidget* GetControl() override {
    QPointer<QWidget>& form = HiddenForm();
    if (!form && qobject_cast<QApplication*>(QCoreApplication::instance())) {
      form = Ucontrolclasses::CreateControl("TForm", nullptr, nullptr);
      form->setObjectName(kFictiveFormName);
      static const bool freed = [] {
        qAddPostRoutine([] { delete HiddenForm().data(); });
        return true;
      }();
      (void)freed;
    }
    return form.data();
  }
};

using TEach = std::function<void(const std::string&, const Ref<IObjectFactory>&)>;

//! The templates of the per-class factories (control classes are not classes of the object
//! registry, so the per-class factories carry the class name).
const Ref<TControlsFactory>& ControlsTemplate() {
  static const Ref<TControlsFactory> controls = MakeRef<TControlsFactory>();
  return controls;
}

//! A kind's three names with the factory that serves each.
void ForEachKindName(const Uviewkinds::TViewKind& kind, const TEach& each) {
  static const Ref<TControlViewsFactory> adapters = MakeRef<TControlViewsFactory>();
  each("_" + kind.ViewName, ControlsTemplate()->CreateFactoryFor(kind.ControlClass));
  if (kind.ClassNameRow)
    each(kind.ControlClass, ControlsTemplate()->CreateFactoryFor(kind.ControlClass));
  each(kind.ViewName, adapters->CreateFactoryFor(kind.Maker));
}

//! The names of the classes the row serves, each once, with the factory that serves it.
void ForEachViewClass(const TEach& each) {
  std::set<std::string> done;  // folded names
  auto once = [&](const std::string& name, const Ref<IObjectFactory>& factory) {
    if (done.insert(Text::FoldCase(name)).second) each(name, factory);
  };
  for (const Uviewkinds::TViewKind& kind : Uviewkinds::ViewKinds()) ForEachKindName(kind, once);
  for (const std::string& cls : Ucontrolfactory::AllowedControlClassNames())
    once(cls, ControlsTemplate()->CreateFactoryFor(cls));
}

//! "System.Views", or nil before the start-up made it.
Ref<IDynamicObjectFactory> ViewsRegistry() {
  return Supports<IDynamicObjectFactory>(
      Uglobalvars::ObjectFactory()->GetChild(Uviewregistries::kViewsFactoryName));
}

//! Registers a name unless the registry holds it already.
TEach RegisterInto(const Ref<IDynamicObjectFactory>& views) {
  return [views](const std::string& name, const Ref<IObjectFactory>& factory) {
    if (!views->FindChild(name)) views->Registrator()->RegisterClass(name, factory);
  };
}

}  // namespace

//! The control classes the row serves by name (what the UI start-up test makes by name).
std::vector<std::string> ServedControlClasses() {
  std::vector<std::string> names;
  std::set<std::string> seen;
  auto add = [&](const std::string& cls) {
    if (seen.insert(Text::FoldCase(cls)).second) names.push_back(cls);
  };
  for (const Uviewkinds::TViewKind& kind : Uviewkinds::ViewKinds())
    if (kind.ClassNameRow) add(kind.ControlClass);
  for (const std::string& cls : Ucontrolfactory::AllowedControlClassNames()) add(cls);
  return names;
}

void RegisterViewKind(const Uviewkinds::TViewKind& kind, bool replace) {
  Ref<IDynamicObjectFactory> views = ViewsRegistry();
  if (!views) return;
  if (replace)
    ForEachKindName(kind, [&](const std::string& name, const Ref<IObjectFactory>&) {
      views->Registrator()->UnregisterClass(name);
    });
  ForEachKindName(kind, RegisterInto(views));
}

void RegisterViewClasses() {
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  Ref<IDynamicObjectFactory> views = ViewsRegistry();
  if (!views)
    throw EBaseException("Uviewfactories",
                         "Нет реестра " + std::string(Uviewregistries::kViewsFactoryName),
                         "RegisterViewClasses");
  ForEachViewClass(RegisterInto(views));
  root->Registrator()->RegisterObject(kFictiveFormName, Ref<IInterface>(MakeRef<TFictiveForm>()));
}

TRegisteredNames ViewClassNames() {
  TRegisteredNames names;
  ForEachViewClass([&](const std::string& name, const Ref<IObjectFactory>&) {
    names.push_back({Uviewregistries::kViewsFactoryName, name});
  });
  names.push_back({"", kFictiveFormName});
  return names;
}

QWidget* FictiveForm() {
  Ref<IViewControl> form;
  if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<IViewControl>(kFictiveFormName, form) ||
      !form->GetControl())
    throw EBaseException("Uviewfactories", "Нет скрытой формы " + std::string(kFictiveFormName),
                         "FictiveForm");
  return form->GetControl();
}

TFictiveParentScope::TFictiveParentScope(QWidget* control, bool always) {
  if (!control || (control->parentWidget() && !always)) return;
  control->setParent(FictiveForm());
  control_ = control;
}

TFictiveParentScope::~TFictiveParentScope() {
  if (control_) control_->setParent(nullptr);
}

}  // namespace Uviewfactories

namespace {
// When the program loads this library, its views and controls are registered by name into
// "System.Views", and its controllers into "System.Controllers", as soon as the registries of
// views exist (at once when the system is started already).
void RegisterViewsRow() {
  Uviewregistries::AddRegistryFiller("Uviewfactories::RegisterViewClasses",
                                     &Uviewfactories::RegisterViewClasses,
                                     &Uviewfactories::ViewClassNames);
  Uviewregistries::AddRegistryFiller("Uplacementcontrollers::RegisterPlacementControllers",
                                     &Uplacementcontrollers::RegisterPlacementControllers,
                                     &Uplacementcontrollers::PlacementControllerNames);
  Uviewregistries::AddRegistryFiller("Ucompositeviewbuilders::RegisterBuilders",
                                     &Ucompositeviewbuilders::RegisterBuilders,
                                     &Ucompositeviewbuilders::BuilderNames);
}

const Uuistartup::TUiStartupRow kViewClassesRow{{"Uviewfactories::RegisterViewClasses",
                                                 &RegisterViewsRow,
                                                 &Uviewfactories::ServedControlClasses}};
}  // namespace
