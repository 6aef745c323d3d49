/*
 * Keeps a view and its named objects together in one cache, from building through placement and
 * modal showing to finalization, and gives pipelines controllers for these operations. Create
 * makes the view by name, construction puts the interface, the view and the creation parameters
 * into the cache, and Build then adds the described objects, the handlers and the start steps in
 * that order. Property and path reads go to the same cache, which is how HasChanges reaches the
 * view, the sub-interfaces and the model. TStartScope fills a single shared runner slot and Build
 * empties it. DoFinalize drops the cache and the view, so an interface must be uninstalled before
 * it is finalized.
 */
#include "layer-forms/UserInterfaces.h"

#include <utility>

#include "controllers/ComponentSetup.h"
#include "controllers/ControllerConnections.h"
#include "controllers/ControllerFactory.h"
#include "controllers/ObjectPath.h"
#include "controllers/Pipeline.h"
#include "layer-forms/UserInterfaceDefs.h"
#include "platform/core/Collections.h"
#include "platform/core/Exceptions.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/host/ModalHost.h"
#include "views/LayoutInterfaces.h"
#include "views/ViewDefs.h"
#include "views/ViewTypes.h"

namespace {

constexpr const char* kClass = "TStdUserInterface";

//! The runner of the next interface to start (empty: it starts as it is); windows run in one
//! thread, and so do the interfaces they build.
Uuserinterfaces::TStartRunner& NextStartRunner() {
  // One slot for the whole process, made on first use and not guarded by a lock. TStartScope and
  // TDeclaredUserInterface::Build both swap its content, so they have to run in the same thread.
  static Uuserinterfaces::TStartRunner runner;
  return runner;
}
constexpr const char* kHasChanges = "ЕстьИзменения";

//! The control of a view as a "Parent" value (0 when none).
Variant ParentValue(const Ref<IInterface>& viewControl) {
  Ref<IViewControl> control = Supports<IViewControl>(viewControl);
  return Variant::FromPointer(
      reinterpret_cast<intptr_t>(control ? control->GetControl() : nullptr));
}

//! The hidden form as a "Parent" value (0 when the windows are not loaded).
Variant FictiveFormParent() {
  Ref<IViewControl> form;
  // A missing window library is no error here: a false answer and an exception both end as a
  // parent of 0, so building and finalizing go on without a hidden form.
  try {
    if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<IViewControl>("FictiveForm", form))
      form = nullptr;
  } catch (const EBaseException&) {
    form = nullptr;
  }
  return ParentValue(Ref<IInterface>(form));
}

//! The property accessor of a view over a control (nil for a view without one: it has no
//! parent to give or take).
Ref<IObjectPropsAccessor> ControlProps(const Ref<IView>& view) {
  // Both faces are needed: IViewControl shows that there is a control behind the view, and the
  // accessor is what reads and writes its "Parent". Callers test the result for nil before they
  // touch the parent.
  return Supports<IViewControl>(view) ? Supports<IObjectPropsAccessor>(view) : nullptr;
}

//! Whether the view's control has a parent.
bool HasParent(const Ref<IObjectPropsAccessor>& props) {
  if (!props) return false;
  const Variant parent = props->GetValue("Parent");
  return parent.IsNumeric() && parent.AsPointer() != 0;
}

//! The value at a path from the interface; an error reading it counts as Null.
Variant ReadPath(TStdUserInterface& ui, const std::string& path) {
  // HasChanges relies on the Null given for a failed read: it means "no answer here, ask the next
  // source", so a view without a save button or an interface without a model is an ordinary case.
  try {
    return Uobjectpath::GetValueByPath(Variant(Ref<IInterface>(Ref<IUserInterface>(&ui))), path,
                                       Ref<IObjectPropsAccessor>(&ui));
  } catch (const std::exception&) {
    return Variant::Null();
  }
}

template <class I>
Ref<I> ParamItf(const Ref<IParamValues>& params, const char* name) {
  if (!params->Exists(name)) return nullptr;
  const Variant value = params->Get_Value(name);
  return value.IsInterface() ? Supports<I>(value.AsInterface()) : nullptr;
}

//! A required parameter as the interface I; raises naming the controller and the parameter.
template <class I>
Ref<I> RequiredItf(const std::string& controller, const Ref<IParamValues>& params, const char* name,
                   const char* face) {
  Ref<I> value = ParamItf<I>(params, name);
  if (!value)
    throw EInvalidCast(controller + ": параметр \"" + name + "\" не поддерживает " + face);
  return value;
}

}  // namespace

// ---- TStdUserInterface -------------------------------------------------------------------------

const std::vector<std::string>& TStdUserInterface::EventNames() {
  static const std::vector<std::string> names = {
      "ОбновлениеИнтерфейса", "ДоУстановки",          "ПослеУстановки",          "ДоУдаления",
      "ПослеУдаления",        "ИзменениеСодержимого", "ПолучитьНаличиеИзменений"};
  return names;
}

// Only stores its arguments: the cache is filled in AfterConstruction, where references to the
// object itself are taken. Until then `initial_` holds the creation parameters.
TStdUserInterface::TStdUserInterface(Ref<IView> view, const Ref<IParamValues>& params,
                                     bool viewOwned)
    : view_(std::move(view)),
      cache_(MakeRef<TObjectCache>()),
      initial_(params),
      viewOwned_(viewOwned) {}

void TStdUserInterface::AfterConstruction() {
  TEventedObject::AfterConstruction();
  // The interface in its own cache is a cycle that Finalize breaks.
  cache_->Put("Интерфейс", Variant(Ref<IInterface>(Ref<IUserInterface>(this))), false);
  cache_->Put("Представление", Variant(Ref<IInterface>(view_)), viewOwned_);
  AddObjects(initial_);
  // The parameters are in the cache by now, so the interface need not keep the list they came in.
  initial_ = nullptr;
}

void TStdUserInterface::AddObjects(const Ref<IParamValues>& params) {
  // After finalization the cache is nil and the call is silently ignored, as is a nil `params`.
  if (params && cache_) cache_->PutAll(params);
}

void TStdUserInterface::Fire(const char* eventName) {
  FireEvent(eventName, TParamValues::Create(
                           {{"Интерфейс", Variant(Ref<IInterface>(Ref<IUserInterface>(this)))}}));
}

// Also serves as a precondition check: InstallToForm and ShowModal call it and drop the result,
// just to raise before they change or create anything.
Ref<ILayoutControl> TStdUserInterface::GetViewControl() {
  if (!view_)
    throw EBaseException(kClass,
                         "Попытка получить интерфейс ILayoutControl у неописанного представления",
                         "TStdUserInterface.GetViewControl");
  Ref<ILayoutControl> control = Supports<ILayoutControl>(view_);
  if (!control)
    throw EBaseException(kClass,
                         "TStdUserInterface.Install: представление не поддерживает интерфейс "
                         "ILayoutControl",
                         "TStdUserInterface.GetViewControl");
  return control;
}

void TStdUserInterface::Install(const Ref<IInterface>& container, const std::string& layoutProps) {
  // Fired before the view and the container are checked, so handlers of "ДоУстановки" also run for
  // an installation that then raises. "ПослеУстановки" is fired only when all the steps have
  // passed.
  Fire("ДоУстановки");
  Ref<ILayoutControl> control = GetViewControl();
  Ref<ILayoutContainer> host = Supports<ILayoutContainer>(container);
  if (!host) throw EInvalidCast("TStdUserInterface.Install: подложка не является контейнером");
  control->SetSize(0, 0);
  Ref<ILayoutManager> manager = host->GetLayout();
  // An area manager puts the control into its area itself.
  if (!Supports<IAreaLayoutManager>(manager)) host->Add(control);
  // The layout properties reach the control only through a manager. A container without one gets
  // the control by Add alone, and `layoutProps` is unused.
  if (manager) manager->AddLayoutComponent(control, layoutProps);
  // Done last, once the control has its place in the container, so that the view arranges its own
  // children after the outer placement.
  if (Ref<ILayoutContainer> own = Supports<ILayoutContainer>(view_)) own->DoLayout();
  Fire("ПослеУстановки");
}

void TStdUserInterface::InstallToForm(const Ref<IInterface>& form, int alignment) {
  Fire("ДоУстановки");
  GetViewControl();
  Ref<IObjectPropsAccessor> props = ControlProps(view_);
  if (!props)
    throw EInvalidCast("TStdUserInterface.InstallToForm: представление без элемента управления");
  props->SetValue("Align", Variant(alignment));
  // A `form` without IViewControl gives a parent of 0, which leaves the control unplaced without
  // raising.
  props->SetValue("Parent", ParentValue(form));
  // A control put on a form already shown shows at once (a new parent hides it until then).
  props->SetValue("Visible", Variant(true));
  if (Ref<ILayoutContainer> own = Supports<ILayoutContainer>(view_)) own->DoLayout();
  Fire("ПослеУстановки");
}

// There are two ways out. With a layout container the control leaves both the container and its
// manager; with anything else, nil included, its parent is cleared, which undoes InstallToForm.
// The view must support ILayoutControl in either case, or GetViewControl raises after "ДоУдаления"
// has been fired.
void TStdUserInterface::Uninstall(const Ref<IInterface>& container) {
  Fire("ДоУдаления");
  Ref<ILayoutControl> control = GetViewControl();
  if (Ref<ILayoutContainer> host = Supports<ILayoutContainer>(container)) {
    host->Remove(control);
    if (Ref<ILayoutManager> manager = host->GetLayout()) manager->RemoveLayoutComponent(control);
  } else if (Ref<IObjectPropsAccessor> props = ControlProps(view_)) {
    props->SetValue("Parent", Variant::FromPointer(0));
  }
  Fire("ПослеУдаления");
}

int TStdUserInterface::ShowModal(const std::string& caption) {
  // Checked before the dialog is created, so a view that cannot be placed costs no form.
  GetViewControl();
  Ref<IUserInterfaceForm> form =
      Supports<IUserInterfaceForm>(Umodalhost::CreateDialog(Uuserinterfaces::kInterfaceFormClass));
  if (!form)
    throw EInvalidCast(std::string("TStdUserInterface.ShowModal: ") +
                       Uuserinterfaces::kInterfaceFormClass + " не является формой интерфейса");
  return ShowModalOn(form, caption);
}

int TStdUserInterface::ShowModalOn(const Ref<IUserInterfaceForm>& form,
                                   const std::string& caption) {
  Ref<ILayoutControl> control = GetViewControl();
  // The control's current size is the fallback, and the preferred size of the view's own layout
  // manager replaces it. A control of 300 by 200 whose manager prefers 640 by 480 opens a form
  // given 640 by 480; with no manager, or a nil preference, 300 by 200 stays. The size is read
  // before InstallToForm, because client alignment ties the control to the form.
  int width = control->GetWidth(), height = control->GetHeight();
  if (Ref<ILayoutContainer> own = Supports<ILayoutContainer>(view_))
    if (Ref<ILayoutManager> manager = own->GetLayout())
      if (Ref<TDimension> preferred = manager->PreferredLayoutSize(own)) {
        width = preferred->Get_Width();
        height = preferred->Get_Height();
      }
  form->SetBounds(caption, 100, 100, width, height);
  InstallToForm(Ref<IInterface>(form), Uuserinterfaces::kAlignClient);
  int result = 0;
  try {
    result = form->ShowModal();
  } catch (...) {
    // A nil container takes the branch of Uninstall that clears the parent. It is done after a
    // failure as well as after a normal close, so the view does not stay a child of the finished
    // form and can be placed again.
    Uninstall(nullptr);
    throw;
  }
  Uninstall(nullptr);
  return result;
}

void TStdUserInterface::NotifyChanged() {
  Fire("ИзменениеСодержимого");
}

void TStdUserInterface::Refresh() {
  Fire("ОбновлениеИнтерфейса");
}

// Asks the sources in turn and lets Null mean "no answer". A true from the save button ends the
// search, while a false from it skips steps 2 and 3 and goes straight to the model. If the button
// reads false and the model true, the result is true; if the model cannot be read, the result
// stays false.
bool TStdUserInterface::HasChanges() {
  // 1. The save button of the view.
  Variant answer = ReadPath(*this, "Представление.Элемент[Кнопка_Сохранение].ЕстьИзменения");
  // 2. The interfaces of the sub-interface cache: the first that has changes.
  if (answer.IsNull()) {
    Ref<IObjectCache> subs;
    const Variant value = ReadPath(*this, "Связь.Кэш[КэшИнтерфейсов]");
    if (value.IsInterface()) subs = Supports<IObjectCache>(value.AsInterface());
    if (subs) {
      // Starts as false, so a sub-interface cache without interfaces answers false. For entries
      // answering false, true, false the loop stops at the second and the result is true. A
      // non-Null result returns at once, without the event or the model being asked.
      Variant last(false);
      Ref<IParamValues> entries = subs->GetValues();
      for (int i = 0; i < entries->Count(); ++i) {
        const Variant entry = entries->Get_ValueByIndex(i);
        Ref<IUserInterface> sub =
            entry.IsInterface() ? Supports<IUserInterface>(entry.AsInterface()) : nullptr;
        if (!sub) continue;
        // A sub-interface that fails to answer is passed over, and `last` keeps the answer of the
        // one before it.
        try {
          last = sub->GetProperty(kHasChanges);
        } catch (const std::exception&) {
          continue;
        }
        if (!last.IsNull() && last.AsBoolean()) break;
      }
      if (!last.IsNull()) return last.AsBoolean();
    }
  }
  // 3. A handler of the event.
  if (answer.IsNull()) {
    // The list starts empty, without the "Интерфейс" that Fire adds. A handler answers by writing
    // "Результат" into it; when none does, the answer is false, which then lets the model decide.
    Ref<IParamValues> params = MakeRef<TParamValues>();
    FireEvent("ПолучитьНаличиеИзменений", params);
    answer = Variant(params->Exists("Результат") && params->Get_Value("Результат").AsBoolean());
  }
  // 4–5. A false answer asks the model.
  if (!answer.AsBoolean()) {
    const Variant model = ReadPath(*this, "Модель.ЕстьИзменения");
    if (!model.IsNull()) return model.AsBoolean();
  }
  return answer.AsBoolean();
}

Variant TStdUserInterface::Get_PropValue(const std::string& name) {
  // The two computed names are tested before the cache and without regard to letter case, so an
  // object cached under either of them is not what this returns. "ЕстьИзменения" is worked out
  // anew on each read.
  if (Text::SameText(name, kHasChanges)) return Variant(HasChanges());
  if (Text::SameText(name, "Элемент")) return Variant(Ref<IInterface>(cache_));
  return cache_ ? cache_->Get(name) : Variant::Null();
}

void TStdUserInterface::Set_PropValue(const std::string& name, const Variant& value) {
  // The cache is told that it does not own the value, so whoever sets a property keeps the
  // responsibility for the object's lifetime. After finalization the value is dropped.
  if (cache_) cache_->Put(name, value, false);
}

bool TStdUserInterface::GetAccessor(const std::string& name, Ref<IObjectPropsAccessor>& accessor) {
  // Gives a path that goes through "Элемент" the cache's own accessor, so its next part is looked
  // up among the cached objects. Other names, and "Элемент" once the cache is gone, are left to
  // the base class.
  if (Text::SameText(name, "Элемент") && cache_) {
    accessor = Supports<IObjectPropsAccessor>(cache_);
    return static_cast<bool>(accessor);
  }
  return TEventedObject::GetAccessor(name, accessor);
}

Ref<IList> TStdUserInterface::EnumProps() {
  Ref<IList> list = TEventedObject::EnumProps();
  auto record = [](const char* name, int type, const Variant& value) {
    return Ref<IInterface>(Uviewtypes::PropRecord(name, type, value));
  };
  list->Add(record("Элемент", 13, Variant(Ref<IInterface>(cache_))));
  // Listing the properties is not passive: HasChanges runs here and may question the
  // sub-interfaces and fire "ПолучитьНаличиеИзменений".
  list->Add(record(kHasChanges, 4, Variant(HasChanges())));
  return list;
}

Ref<IList> TStdUserInterface::EnumConnectionPoints() {
  Ref<IList> list = TEventedObject::EnumConnectionPoints();
  // Taken from the same list as CreateDelegateForEvent uses, so an event added to EventNames is
  // both listed and connectable.
  for (const std::string& name : EventNames()) list->Add(ConnectionPointRecord(name));
  return list;
}

// The match ignores letter case, but the delegate gets the spelling from EventNames, not the
// caller's. Unknown names go to the base class, which may have events of its own.
Ref<IControllerDelegate> TStdUserInterface::CreateDelegateForEvent(const std::string& eventName) {
  for (const std::string& name : EventNames())
    if (Text::SameText(name, eventName)) return MakeRef<TControllerDelegate>(name, 1);
  return TEventedObject::CreateDelegateForEvent(eventName);
}

Ref<IList> TStdUserInterface::GetObjects() {
  auto list = MakeRef<TArrayList>();
  if (cache_)
    for (int i = cache_->GetOwnedCount() - 1; i >= 0; --i)
      list->Add(Ref<IInterface>(cache_->GetOwnedObject(i)));
  list->Add(Ref<IInterface>(Ref<IUserInterface>(this)));
  return list;
}

std::string TStdUserInterface::GetObjectNames() {
  return cache_ ? cache_->GetValues()->GetNames() : std::string();
}

void TStdUserInterface::DoFinalize() {
  // A control without a parent is finalized under the hidden form, so that controls that need
  // a window still have one; a placed control keeps its parent. The events and connection
  // points go in both cases: a placed interface's controllers must not stay connected.
  Ref<IObjectPropsAccessor> props = ControlProps(view_);
  // From here on a nil `props` means "leave the parent alone", so the later steps touch only a
  // control that was moved under the hidden form.
  if (props && HasParent(props)) props = nullptr;
  if (props) props->SetValue("Parent", FictiveFormParent());
  try {
    // Events and connection points go before the objects in the cache. Clear also drops the
    // cache's reference to this interface, which ends the cycle made in AfterConstruction.
    TEventedObject::DoFinalize();
    if (cache_) cache_->Clear();
  } catch (...) {
    // The control leaves the hidden form even when finalization fails. In that case `cache_` and
    // `view_` are kept, since the lines that reset them are not reached.
    if (props) props->SetValue("Parent", Variant::FromPointer(0));
    throw;
  }
  if (props) props->SetValue("Parent", Variant::FromPointer(0));
  cache_ = nullptr;
  view_ = nullptr;
}

// ---- TDeclaredUserInterface --------------------------------------------------------------------

TDeclaredUserInterface::TDeclaredUserInterface(Ref<IView> view, const Ref<IParamValues>& params,
                                               std::string name)
    : TStdUserInterface(std::move(view), params, true),
      name_(std::move(name)),
      connections_(MakeRef<TArrayList>()) {}

// Makes the view first, because the interface cannot exist without one, and hands it over as
// owned. The object is complete before Build runs, so Build can take references to it.
Ref<TDeclaredUserInterface> TDeclaredUserInterface::Create(const Ref<IUserInterfaceDef>& def,
                                                           const Ref<IParamValues>& params) {
  // 1. The view by its description's name.
  Ref<IViewDef> viewDef = def->Get_View();
  const std::string viewName = viewDef ? viewDef->Get_Name() : std::string();
  Ref<IView> view;
  bool made = false;
  try {
    // A nil view description, an empty name, a false answer, a nil view and EClassNotSupported all
    // lead to the one "не зарегистрировано" error. Other exceptions of the factory pass through
    // unchanged.
    made = !viewName.empty() &&
           Uglobalvars::ObjectFactory()->CreateObjectGetItf<IView>(viewName, view) && view;
  } catch (const EClassNotSupported&) {
    made = false;
  }
  if (!made)
    throw EBaseException(
        Text::Format("Представление с именем \"%s\" не зарегистрировано", {viewName}));
  // 2–3.
  Ref<TDeclaredUserInterface> ui = MakeRef<TDeclaredUserInterface>(view, params, def->Get_Name());
  ui->Build(def);
  return ui;
}

// Works in a fixed order: named objects, then the interface's own handlers and settings, then the
// start pipeline, whose steps thus find the objects and handlers in place. The connections made in
// the first two stages are gathered in `connections_`, which both the failure path and DoFinalize
// use to disconnect them.
void TDeclaredUserInterface::Build(const Ref<IUserInterfaceDef>& def) {
  Ref<IObjectPropsAccessor> props = ControlProps(view_);
  const Ref<IInterface> self(Ref<IUserInterface>(this));
  auto append = [this](const Ref<IList>& made) {
    for (int i = 0; made && i < made->Size(); ++i) connections_->Add(made->Get(i));
  };
  // 4. Under the hidden form while it is built.
  if (props) props->SetValue("Parent", FictiveFormParent());
  try {
    // 6. The named objects.
    Ref<IList> structure = def->Get_ComponentStructure();
    if (structure && structure->Size() > 0) {
      // Serves as input and output: the filler reads the cache and the descriptions from it and
      // leaves the connections it made under "ПодключенияОбработчиков". The creation parameters
      // are already in the cache at this point.
      Ref<IParamValues> filler =
          TParamValues::Create({{"Кэш", Variant(Ref<IInterface>(cache_))},
                                {"Описание", Variant(Ref<IInterface>(structure))},
                                {"ЗаменятьСуществующие", Variant(false)}});
      MakeRef<TObjectCacheFiller>()->Perform(filler);
      append(filler->Get_AsItf<IList>("ПодключенияОбработчиков"));
    }
    // 7. The interface's own description.
    Ref<IList> made;
    Ucomponentsetup::SetupComponentObject(self, self, def->Get_ComponentDef(), made);
    append(made);
    // 8. The start pipeline, through the runner of a window that shows it as it starts (taken:
    // the interfaces this one builds start as they are).
    Ref<IList> steps = def->Get_PipelineStructure();
    // Taken even when there are no steps, so the runner cannot pass to an interface built later.
    // The local copy keeps the callable alive while it runs.
    const Uuserinterfaces::TStartRunner runner = std::exchange(NextStartRunner(), {});
    // Does nothing without steps, yet a runner is still called, so a window can show an interface
    // that has no start pipeline. With a runner the steps run only if it calls `start`; Build does
    // not call it a second time.
    auto start = [&] {
      if (steps && steps->Size() > 0)
        MakeRef<TPipeline2>(steps, self)->Perform(MakeRef<TParamValues>());
    };
    if (runner)
      runner(Ref<IUserInterface>(this), start);
    else
      start();
  } catch (...) {
    // Nothing of a half-built interface stays connected: the handlers go, then the objects.
    try {
      // The inner catch swallows errors of the clean-up, so the `throw` below passes on the error
      // that stopped the build. Clearing the cache matters here because it holds a reference to
      // the interface, which would otherwise keep the half-built object alive.
      Ucontrollerconnections::DisconnectControllers(connections_, false, "");
      if (cache_) cache_->Clear();
    } catch (...) {
    }
    if (props) props->SetValue("Parent", Variant::FromPointer(0));
    throw;
  }
  // 9.
  if (props) props->SetValue("Parent", Variant::FromPointer(0));
}

void TDeclaredUserInterface::DoFinalize() {
  // Handlers are disconnected while the objects they are attached to are still in the cache; the
  // base class clears it next.
  if (connections_) Ucontrollerconnections::DisconnectControllers(connections_, false, "");
  TStdUserInterface::DoFinalize();
  connections_ = nullptr;
}

namespace Uuserinterfaces {

// Puts the new runner into the slot and keeps the old content. If scope A is open and unused when
// B opens, B keeps A's runner; if an interface has already taken it, B keeps an empty one.
TStartScope::TStartScope(TStartRunner runner)
    : previous_(std::exchange(NextStartRunner(), std::move(runner))) {}

TStartScope::~TStartScope() {
  // Restores what was there before, which also discards a runner that no interface took. Nested
  // scopes must therefore end in the reverse order of their opening, as local variables do.
  NextStartRunner() = std::move(previous_);
}

}  // namespace Uuserinterfaces

// ---- Controllers -------------------------------------------------------------------------------

void TCreateAndInstallInterface::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ИмяИнтерфейса", "Подложка"});
  Ref<IInterface> host =
      RequiredItf<IInterface>(ClassName(), params, "Подложка", "ILayoutContainer");
  const std::string name = params->Get_AsString("ИмяИнтерфейса");
  const std::string layoutProps =
      params->Exists("СвойстваРаскладки") ? params->Get_AsString("СвойстваРаскладки") : "";
  Ref<IObjectCache> cache = ParamItf<IObjectCache>(params, "Кэш");
  Ref<IUserInterface> ui;
  // A name already in the cache reuses that interface, and "ПараметрыИнициализации" is then not
  // looked at. A cached value that is no interface raises instead of being replaced.
  if (cache && cache->Contains(name)) {
    const Variant cached = cache->Get(name);
    ui = cached.IsInterface() ? Supports<IUserInterface>(cached.AsInterface()) : nullptr;
    if (!ui)
      throw EBaseException(
          Text::Format("Не могу получить интерфейс с именем \"%s\" из кэша", {name}));
  } else {
    bool made = false;
    try {
      made = Uglobalvars::ObjectFactory()->CreateObjectGetItf<IUserInterface>(
          name, ui, ParamItf<IParamValues>(params, "ПараметрыИнициализации"));
    } catch (const EClassNotSupported&) {
      made = false;
    }
    if (!made || !ui)
      throw EBaseException(Text::Format("Интерфейс с именем \"%s\" не зарегистрирован", {name}));
    // Stored as owned and before the installation, so an interface whose Install raises stays in
    // the cache and is found there by the next call with the same name.
    if (cache) cache->Put(name, Variant(Ref<IInterface>(ui)), true);
  }
  // Set before Install, so the caller can reach the interface even when the installation fails.
  params->Set_Value("Интерфейс", Variant(Ref<IInterface>(ui)));
  ui->Install(host, layoutProps);
}

void TUninstallAndFreeInterface::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params,
                                       {"Владелец", "Подложка", "ПутьКИнтерфейсу"});
  const Variant owner = params->Get_Value("Владелец");
  Ref<IInterface> host =
      RequiredItf<IInterface>(ClassName(), params, "Подложка", "ILayoutContainer");
  const std::string path = params->Get_AsString("ПутьКИнтерфейсу");
  const Variant value = Uobjectpath::GetValueByPath(owner, path);
  Ref<IUserInterface> ui =
      value.IsInterface() ? Supports<IUserInterface>(value.AsInterface()) : nullptr;
  // Nothing at the path counts as already removed, so a repeated call does no harm. An error while
  // reading the path is not caught here, unlike in ReadPath.
  if (!ui) return;
  // The order matters: finalization releases the view, and Uninstall raises without one. The path
  // is set to Null last, so the owner does not keep pointing at a finalized interface.
  ui->Uninstall(host);
  if (Ref<IObject> object = Supports<IObject>(ui)) object->Finalize();
  Uobjectpath::SetValueByPath(owner, path, Variant::Null());
}

void TInstallInterface::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Интерфейс", "Подложка"});
  Ref<IUserInterface> ui =
      RequiredItf<IUserInterface>(ClassName(), params, "Интерфейс", "IUserInterface");
  // A host that is no object arrives as nil, and Install raises for it after firing "ДоУстановки".
  ui->Install(ParamItf<IInterface>(params, "Подложка"),
              params->Exists("СвойстваРаскладки") ? params->Get_AsString("СвойстваРаскладки") : "");
}

void TUninstallInterface::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Подложка", "Интерфейс"});
  const Variant value = params->Get_Value("Интерфейс");
  // Tested before RequiredItf, which would raise for an empty value. A value that is neither empty
  // nor an interface, such as text, still raises.
  if (value.IsClear() || (value.IsInterface() && !value.AsInterface())) return;
  Ref<IUserInterface> ui =
      RequiredItf<IUserInterface>(ClassName(), params, "Интерфейс", "IUserInterface");
  ui->Uninstall(ParamItf<IInterface>(params, "Подложка"));
}

void TNotifyUserInterface::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Интерфейс"});
  RequiredItf<IUserInterface>(ClassName(), params, "Интерфейс", "IUserInterface")->NotifyChanged();
}

void TShowComponentsListController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Интерфейс"});
  const Variant value = params->Get_Value("Интерфейс");
  Ref<IInterface> object = value.IsInterface() ? value.AsInterface() : nullptr;
  // Returns before the dialog is created, so no form is made for an empty value.
  if (!object) return;
  Ref<IControlsListForm> form = Supports<IControlsListForm>(
      Umodalhost::CreateDialog(Uuserinterfaces::kControlsListFormClass));
  if (!form)
    throw EInvalidCast(ClassName() + ": форма структуры не поддерживает IControlsListForm");
  Ref<IList> objects;
  // An object without this face is shown as a list of one, so the form also works for things other
  // than user interfaces.
  if (Ref<IUserInterfaceObjects> ui = Supports<IUserInterfaceObjects>(object)) {
    objects = ui->GetObjects();
  } else {
    objects = MakeRef<TArrayList>();
    objects->Add(object);
  }
  form->SetObjects(objects);
  form->ShowModal();
}

void TShowPropertyTreeController::Perform(const Ref<IParamValues>& params) {
  // The type decides what is required: with 1, also used when "ТипВыбора" is absent, "Объект" must
  // be given; with other types the form may open with nothing selected.
  const int type = params->Exists("ТипВыбора") ? params->Get_AsInteger("ТипВыбора") : 1;
  if (type == 1) Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Объект"});
  Ref<IPropViewForm> form =
      Supports<IPropViewForm>(Umodalhost::CreateDialog(Uuserinterfaces::kPropViewFormClass));
  if (!form) throw EInvalidCast(ClassName() + ": форма свойств не поддерживает IPropViewForm");
  form->SetSelectionType(type);
  const Variant value = params->Exists("Объект") ? params->Get_Value("Объект") : Variant::Null();
  // Takes the object off the form on each way out, whether the form was closed or an exception was
  // raised, so the form does not go on holding it. Errors are swallowed because an exception
  // leaving a destructor would end the program.
  struct TRelease {
    Ref<IPropViewForm> Form;
    ~TRelease() {
      try {
        Form->SetObject(nullptr);
      } catch (...) {
      }
    }
  } release{form};
  // An object is shown as it is, an empty value leaves the form without one, and anything else is
  // read as text and used as a class name for the object factory.
  if (value.IsInterface()) {
    form->SetObject(value.AsInterface());
  } else if (!value.IsClear()) {
    const std::string name = value.AsString();
    Ref<IObject> made;
    bool ok = false;
    // A factory exception, a false answer and a nil object become one error that names the
    // requested class.
    try {
      ok = Uglobalvars::ObjectFactory()->CreateObjectGetItf<IObject>(name, made) && made;
    } catch (const EBaseException&) {
      ok = false;
    }
    if (!ok) throw EBaseException(Text::Format("Невозможно создать объект \"%s\"", {name}));
    form->SetObject(Ref<IInterface>(made));
  }
  form->ShowModal();
}

namespace Uuserinterfaces {

namespace {
// Registration and the list of names both read this table, so a new controller needs one row here
// to appear in both.
const std::vector<Ucontrollerfactory::TControllerRow>& Rows() {
  using Ucontrollerfactory::Row;
  static const std::vector<Ucontrollerfactory::TControllerRow> rows = {
      Row<TCreateAndInstallInterface>(),  Row<TUninstallAndFreeInterface>(),
      Row<TInstallInterface>(),           Row<TUninstallInterface>(),
      Row<TNotifyUserInterface>(),        Row<TShowComponentsListController>(),
      Row<TShowPropertyTreeController>(),
  };
  return rows;
}
}  // namespace

void RegisterUserInterfaceControllers() {
  Ucontrollerfactory::RegisterRows(Rows());
}

TRegisteredNames UserInterfaceControllersNames() {
  return Ucontrollerfactory::NamesOf(Rows());
}

}  // namespace Uuserinterfaces
