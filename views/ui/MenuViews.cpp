/*
 * Turns stored menu definitions into live menu items and routes their clicks to event listeners.
 * Setting the property "Имя" on a menu view runs Load, which clears the control's items, starts a
 * new event map and lets Build fill both together. Each item's click handler reaches its event
 * object through a weak reference, so the view's map is what keeps the events working. The
 * property "Элемент" exposes that map by dotted path. Register adds the controls and view kinds
 * directly and leaves the controllers to a registry filler.
 */
#include "views/ui/MenuViews.h"

#include <QCoreApplication>
#include <QCursor>
#include <QVBoxLayout>

#include "platform/core/Collections.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/UiStartup.h"
#include "views/ViewRegistries.h"
#include "views/ViewTypes.h"
#include "views/ui/PopupControllers.h"
#include "views/ui/ViewKinds.h"

using Ucontrolclasses::FromUtf8;

// ---- Controls ----------------------------------------------------------------------------------

TMainMenuControl::TMainMenuControl(QWidget* parent)
    : TMenuControl(parent), menu_(new TMainMenu(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(menu_);
  // The fixed vertical policy holds the control at its size hint, so a layout with spare height
  // does not stretch the bar.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

TPopupMenuControl::TPopupMenuControl(QWidget* parent)
    : TMenuControl(parent), menu_(new TPopupMenu(this)) {
  menu_->SetAutoPopup(false);
  setFixedSize(0, 0);
  setVisible(false);
  // The context-menu views "System.PopupMenu" keeps go while the application can still free
  // their controls.
  static const bool released = [] {
    // The initialiser of a function-local static runs once, at the first context-menu control
    // made, so the routine is added a single time however many controls follow. Qt calls it while
    // the application object is being destroyed.
    qAddPostRoutine(&Umenudefs::ReleasePopupMenuViews);
    return true;
  }();
  (void)released;
}

// ---- TMenuItemConnectionPoints -----------------------------------------------------------------

Ref<TMenuItemConnectionPoints> TMenuItemConnectionPoints::Create(TMenuItem* item) {
  auto points = MakeRef<TMenuItemConnectionPoints>();
  points->item_ = item;
  WeakRef<TMenuItemConnectionPoints> weak(points);
  // The item stores this handler, so a strong reference here would keep the event object alive for
  // as long as the item. With the weak one, dropping the object ends it, and the locked reference
  // keeps it alive while FireEvent runs.
  item->OnClick = [weak](QObject*) {
    if (Ref<TMenuItemConnectionPoints> self = weak.Lock())
      self->FireEvent(kClick, Ref<IParamValues>(MakeRef<TParamValues>()));
  };
  return points;
}

TMenuItemConnectionPoints::~TMenuItemConnectionPoints() {
  // The item may be freed first; the QPointer is then null and there is no handler to clear.
  if (item_) item_->OnClick = nullptr;
}

Ref<IList> TMenuItemConnectionPoints::EnumConnectionPoints() {
  Ref<IList> list = TEventedObject::EnumConnectionPoints();
  list->Add(ConnectionPointRecord(kClick));
  return list;
}

Ref<IControllerDelegate> TMenuItemConnectionPoints::CreateDelegateForEvent(
    const std::string& eventName) {
  if (Text::SameText(eventName, kClick)) return MakeRef<TControllerDelegate>(kClick, 1);
  return TEventedObject::CreateDelegateForEvent(eventName);
}

// ---- TMenuView ---------------------------------------------------------------------------------

namespace {
//! The item events of a menu view reached by path: "Элемент[A.B]".
class TItemEventsAccessor : public TBaseObject {
 public:
  QUILLON_CLASS(TItemEventsAccessor, TBaseObject)
  explicit TItemEventsAccessor(Ref<IInterfaceMap> map) : map_(std::move(map)) {}
  Variant Get_PropValue(const std::string& name) override {
    if (map_ && map_->ContainsKey(name)) return Variant(map_->Get(name));
    return Variant();
  }
  // Lets a property path go on into the event object itself; an unknown path, or a nil map before
  // the first load, gives nil.
  Ref<IObjectPropsAccessor> CheckOverridingAccessor(const std::string& name) override {
    if (map_ && map_->ContainsKey(name)) return Supports<IObjectPropsAccessor>(map_->Get(name));
    return nullptr;
  }

 private:
  Ref<IInterfaceMap> map_;
};
}  // namespace

TMenuView::TMenuView(QWidget* control, bool owns) : TControlView(control, owns) {
  // The cast also gives null for a null control, so a menu view cannot be made without a menu
  // control.
  if (!qobject_cast<TMenuControl*>(control)) throw EInvalidCast();
}

Ref<IInterface> TMenuView::ProvideInterface(const TGUID& iid) {
  if (!(iid == IPopupMenuFace::IID)) return TControlView::ProvideInterface(iid);
  auto* control = qobject_cast<TPopupMenuControl*>(GetControl());
  return control ? Ref<IInterface>(control->PopupMenu()->Face()) : nullptr;
}

TMenuControl* TMenuView::MenuControl() const {
  return qobject_cast<TMenuControl*>(Control());
}

Variant TMenuView::Get_PropValue(const std::string& name) {
  if (name == "Имя") return Variant(menuName_);
  // Before the first load this is an empty value, not an empty map.
  if (name == "Элемент") return itemEvents_ ? Variant(Ref<IInterface>(itemEvents_)) : Variant();
  return TControlView::Get_PropValue(name);
}

void TMenuView::Set_PropValue(const std::string& name, const Variant& value) {
  // Writing the name is an action, not a plain assignment: the menu is loaded again even when the
  // name is unchanged.
  if (name == "Имя") return Load(value.AsString());
  TControlView::Set_PropValue(name, value);
}

Ref<IList> TMenuView::EnumProps() {
  Ref<IList> list = TControlView::EnumProps();
  list->Add(Ref<IInterface>(Uviewtypes::PropRecord("Имя", ptString, Variant(menuName_))));
  list->Add(
      Ref<IInterface>(Uviewtypes::PropRecord("Элемент", ptCollection, Get_PropValue("Элемент"))));
  return list;
}

Ref<IObjectPropsAccessor> TMenuView::CheckOverridingAccessor(const std::string& name) {
  // The accessor holds the map current at this moment; one obtained before a reload goes on
  // reading the old map.
  if (name == "Элемент") return MakeRef<TItemEventsAccessor>(itemEvents_);
  return TControlView::CheckOverridingAccessor(name);
}

void TMenuView::Load(const std::string& name) {
  menuName_ = name;
  TMenuControl* control = MenuControl();
  Ref<IMenuDef> menu = Umenudefs::FindMenu(name);
  if (!menu) throw EBaseException(ClassName(), Umenudefs::kNoMenuMessage, "Set_PropValue");
  // A second load replaces the items: none keeps a handler of a dropped event object.
  control->Items()->Clear();
  // A new map rather than a cleared one, so paths of the previous menu do not survive and a holder
  // of the old map does not see it change.
  itemEvents_ = MakeRef<TInterfaceMap>();
  Build(menu, control->Items(), "", 0);
  // Must follow Build: a main menu rebuilds its bar from the finished items, while a context menu
  // inherits the empty version.
  control->ItemsChanged();
}

// Adds one level of items and calls itself for sub-menus. An item "A" at the top is stored under
// "A"; its sub-menu is built with the prefix "A.", so an item "B" there is stored under "A.B".
// Depth starts at 0 and the last nested call has depth 32, which allows 33 levels of items.
void TMenuView::Build(const Ref<IMenuDef>& menu, TMenuItem* parent, const std::string& prefix,
                      int depth) {
  // A menu that holds itself through its sub-menus would build without end: at this depth its
  // sub-menu items stay plain items.
  constexpr int kMaxDepth = 32;
  for (const Ref<IMenuItemDef>& def : Umenudefs::SortedItems(menu)) {
    TMenuItem* item = parent->Add(FromUtf8(def->Get_Text()));
    const std::string path = prefix + def->Get_Name();
    // Storing the event object matters beyond lookup: the item's handler holds it weakly, so
    // without the map it would end at once and clear the click handler.
    itemEvents_->Put(
        path, Ref<IInterface>(Ref<IConnectionPoints>(TMenuItemConnectionPoints::Create(item))));
    if (Ref<IMenuDef> sub = def->Get_SubMenu(); sub && depth < kMaxDepth)
      Build(sub, item, path + ".", depth + 1);
  }
}

// ---- TViewMenu ---------------------------------------------------------------------------------

void TViewMenu::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Меню"});
  const Variant value = params->Get_Value("Меню");
  Ref<IViewControl> view =
      value.IsInterface() ? Supports<IViewControl>(value.AsInterface()) : nullptr;
  // A value that is no interface, or an interface without a view control, ends here with the cast
  // error.
  if (!view) throw EInvalidCast();
  auto* control = qobject_cast<TPopupMenuControl*>(view->GetControl());
  // The view of a main menu is refused too, as its control has no pop-up menu.
  if (!control) throw EInvalidCast();
  const QPoint at = QCursor::pos();
  control->PopupMenu()->Popup(at.x(), at.y());
}

// ---- Registration ------------------------------------------------------------------------------

namespace Umenuviews {

namespace {
// Serves both menu kinds; TMenuView tells them apart by the control it is given.
Ref<TControlView> MakeMenuView(QWidget* control, bool owns) {
  return MakeRef<TMenuView>(control, owns);
}
}  // namespace

void Register() {
  Ucontrolclasses::RegisterControlClasses(
      {{"TMainMenuControl", &Ucontrolclasses::MakeControl<TMainMenuControl>},
       {"TPopupMenuControl", &Ucontrolclasses::MakeControl<TPopupMenuControl>}});
  Uviewkinds::AddViewKind({Umenudefs::kMainMenuViewName, "TMainMenuControl", &MakeMenuView});
  Uviewkinds::AddViewKind({Umenudefs::kPopupMenuViewName, "TPopupMenuControl", &MakeMenuView});
  // The rows are built when the filler runs, not when it is added.
  Uviewregistries::AddRegistryFiller("Umenuviews::RegisterControllers",
                                     [] { Ucontrollerfactory::RegisterRows(ControllerRows()); });
}

std::vector<Ucontrollerfactory::TControllerRow> ControllerRows() {
  using Ucontrollerfactory::Row;
  return {Row<TViewMenu>(), Row<TShowPopupMenuForStrings>(), Row<TShowPopupMenuEx>()};
}

std::vector<std::string> RegisteredClasses() {
  return {"TMainMenuControl", "TPopupMenuControl"};
}

TRegisteredNames MenuViewNames() {
  TRegisteredNames names;
  for (const char* view : {Umenudefs::kMainMenuViewName, Umenudefs::kPopupMenuViewName}) {
    // Each view kind is listed under two names, first with a leading underscore and then plain, so
    // the two kinds give four entries ahead of the controllers.
    names.push_back({Uviewregistries::kViewsFactoryName, std::string("_") + view});
    names.push_back({Uviewregistries::kViewsFactoryName, view});
  }
  for (const TRegisteredName& name : Ucontrollerfactory::NamesOf(ControllerRows()))
    names.push_back(name);
  return names;
}

}  // namespace Umenuviews

namespace {
// Built during static initialisation, this row holds the functions' addresses; constructing it
// does not itself need a running application.
const Uuistartup::TUiStartupRow kMenuViewsRow{
    {"Umenuviews::Register", &Umenuviews::Register, &Umenuviews::RegisteredClasses}};
}  // namespace
