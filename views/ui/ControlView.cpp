/*
 * Gives scripts access to one control through property and event names. Property calls pass the
 * name through the virtual MapPropName and then read or write the control's published property, so
 * an adapter usually needs to supply only a table. Events work likewise: a table row makes the
 * delegate, and the same table feeds the list of connection points. Most paths reach the widget
 * through Control(), which raises once the widget has gone. The composite view adds a list of
 * element views, found by name and finalized together with it.
 */
#include "views/ui/ControlView.h"

#include <algorithm>

#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/ui/ControlClasses.h"
#include "views/ViewTypes.h"
#include "views/ui/ControlFactory.h"
#include "views/ui/LayoutControl.h"

namespace {

//! The type codes of the base properties, in the order of BaseProperties.
constexpr int kBaseTypes[] = {ptString, ptInteger, ptBoolean, ptBoolean, ptString, ptInteger};

//! Properties a view never lists: the owner and the visual parent are the view's business.
bool Unlisted(const std::string& name) {
  return Text::SameText(name, "Owner") || Text::SameText(name, "Parent");
}

}  // namespace

const std::vector<std::string>& TControlView::BaseProperties() {
  // The order is tied to kBaseTypes: entry i here has type i there, so "Tag" at index 5 is
  // ptInteger. EnumProps indexes both by the size of this list, so a name added here needs a type
  // code there as well.
  static const std::vector<std::string> names{"Name", "Align", "Visible", "Enabled", "Hint", "Tag"};
  return names;
}

// Ownership is settled here: asking to own a control that already has a parent leaves owns_ false.
// A null control is accepted, and Control() raises when it is first needed.
TControlView::TControlView(QWidget* control, bool owns)
    : control_(control), owns_(owns && control && !control->parent()) {
  if (control) name_ = Ucontrolclasses::ToUtf8(control->objectName());
}

TControlView::~TControlView() {
  // Exactly once: a control deleted elsewhere left a null pointer behind. A control placed into a
  // parent since belongs to that parent, which frees it.
  if (owns_ && control_ && !control_->parent()) delete control_.data();
}

QWidget* TControlView::Control() const {
  if (!control_) throw EBaseException(ClassName(), kControlGone, "GetControl");
  return control_.data();
}

std::string TControlView::MapPropName(const std::string& name) {
  return name;
}

// Since MapPropName is virtual, a subclass that maps its names there needs no getter of its own
// for them.
Variant TControlView::Get_PropValue(const std::string& name) {
  return Ucontrolclasses::GetControlProperty(Control(), MapPropName(name));
}

void TControlView::Set_PropValue(const std::string& name, const Variant& value) {
  Ucontrolclasses::SetControlProperty(Control(), MapPropName(name), value);
}

// A failure while reading a base property leaves the method as an exception; only the remaining
// properties are guarded one by one.
Ref<IList> TControlView::EnumProps() {
  QWidget* control = Control();
  auto list = MakeRef<TArrayList>();
  auto add = [&](const std::string& name, int type, const Variant& value) {
    list->Add(Ref<IInterface>(Uviewtypes::PropRecord(name, type, value)));
  };
  const std::vector<std::string>& base = BaseProperties();
  for (size_t i = 0; i < base.size(); ++i)
    add(base[i], kBaseTypes[i], Ucontrolclasses::GetControlProperty(control, base[i]));
  for (const std::string& name : Ucontrolclasses::ControlPropertyNames(control)) {
    // The base names were added above with fixed type codes, so they are skipped here to avoid a
    // second record.
    if (Unlisted(name) || Ucorebase::IndexOfString(name, base) >= 0) continue;
    try {
      const Variant value = Ucontrolclasses::GetControlProperty(control, name);
      add(name, Uviewtypes::TypeCodeOf(value), value);
    } catch (const std::exception& e) {
      // A property that cannot be read as a value is still listed, with its error as text.
      add(name, ptString, std::string(e.what()));
    }
  }
  return list;
}

Ref<IControllerDelegate> TControlView::CreateDelegateForEvent(const std::string& eventName) {
  return TEventedObject::CreateDelegateForEvent(eventName);
}

Ref<IList> TControlView::EnumConnectionPoints() {
  return TEventedObject::EnumConnectionPoints();
}

std::string TControlView::GetName() {
  // An empty stored name falls back to the object name the widget has now; with the widget gone as
  // well the result is empty, and nothing is raised.
  return name_.empty() && control_ ? Ucontrolclasses::ToUtf8(control_->objectName()) : name_;
}

void TControlView::SetName(const std::string& name) {
  // Changes only the view's name. The widget keeps its object name, so lookups by object name are
  // not affected.
  name_ = name;
}

void TControlView::Refresh() {
  // Qt's update() schedules a repaint for the event loop rather than painting at once.
  Control()->update();
}

// The first matching row wins, letter case ignored. An empty result means "no such row", which
// callers test with empty(), so a row must not have an empty Internal.
std::string TControlView::MapFromTable(const std::vector<TViewPropRow>& table,
                                       const std::string& name) {
  for (const TViewPropRow& row : table)
    if (Text::SameText(row.Name, name)) return row.Internal;
  return {};
}

Ref<IControllerDelegate> TControlView::CreateFromTable(const std::vector<TViewEventRow>& table,
                                                       const std::string& eventName) {
  // The names are copied in row order, so the index found in this list is also the index of the
  // row in the table.
  std::vector<std::string> names;
  names.reserve(table.size());
  for (const TViewEventRow& row : table) names.emplace_back(row.Name);
  const int index = Ucorebase::IndexOfString(eventName, names);
  if (index < 0) return nullptr;
  const TViewEventRow& row = table[static_cast<size_t>(index)];
  // A row without a Make function is a known event that needs no wiring to the control, so it gets
  // a plain delegate. An unknown event has already returned nil above, which lets the caller try
  // its base class.
  if (!row.Make) return MakeRef<TControllerDelegate>(eventName, 1);
  return row.Make(*this, eventName);
}

void TControlView::AppendEvents(const Ref<IList>& list, const std::vector<TViewEventRow>& table) {
  for (const TViewEventRow& row : table) list->Add(ConnectionPointRecord(row.Name));
}

Ref<ILayoutControl> TControlView::Layout() {
  QWidget* control = Control();
  // The item is kept between calls and made again only when there is none yet or when it no longer
  // refers to the current control.
  if (!layout_ || layout_->GetControl() != control)
    layout_ = control ? Ulayoutcontrol::LayoutItemOf(control)
                      : Ref<ILayoutControl>(MakeRef<TLayoutControl>(nullptr, false));
  return layout_;
}

Ref<IInterface> TControlView::ProvideInterface(const TGUID& iid) {
  // Testing ControlOrNil() first makes a vanished control answer nil here, where Control() would
  // raise.
  if (!(iid == ILayoutContainer::IID) || !ControlOrNil()) return nullptr;
  return Ref<IInterface>(Supports<ILayoutContainer>(Ulayoutcontrol::LayoutItemOf(Control(), true)));
}

// ---- TControlCompositeView -------------------------------------------------------------------

namespace {
//! The element views of a composite view as properties, by name (letter case ignored).
class TElementsAccessor : public TInterfacedObject, public virtual IObjectPropsAccessor {
 public:
  // Holds a counted reference, so the composite view lives at least as long as an accessor a
  // script still keeps.
  explicit TElementsAccessor(Ref<ICompositeView> view) : view_(std::move(view)) {}
  Variant GetValue(const std::string& name) override {
    Ref<IView> element = view_->GetElement(name);
    // An unknown element gives an empty Variant rather than an error.
    return element ? Variant(Ref<IInterface>(element)) : Variant();
  }
  void SetValue(const std::string& name, const Variant&) override {
    throw EBaseException("TControlCompositeView", "Элемент " + name + " только для чтения",
                         "SetValue");
  }
  bool GetAccessor(const std::string&, Ref<IObjectPropsAccessor>&) override { return false; }
  // The element names are not listed; an element has to be asked for by name.
  Ref<IList> GetPropNames() override { return MakeRef<TArrayList>(); }

 private:
  Ref<ICompositeView> view_;
};
}  // namespace

Variant TControlCompositeView::Get_PropValue(const std::string& name) {
  // Tested before the base class, so this name never reaches the control's own properties. Each
  // read makes a new accessor over the same view.
  if (Text::SameText(name, "Элемент"))
    return Variant(Ref<IInterface>(MakeRef<TElementsAccessor>(Ref<ICompositeView>(this))));
  return TControlView::Get_PropValue(name);
}

Ref<IView> TControlCompositeView::GetElement(const std::string& name) {
  // Names are asked for at the time of the search, so a renamed element is found under its new
  // name. If two share a name, the one added first is returned.
  for (const Ref<IView>& element : elements_)
    if (Text::SameText(element->GetName(), name)) return element;
  return nullptr;
}

void TControlCompositeView::AddElement(const Ref<IView>& element) {
  if (!element) throw EIllegalArgumentException(ClassName(), "Пустое представление", "AddView");
  // Adding the same view again changes nothing; it keeps its first position. Two different views
  // with equal names are both kept.
  if (std::find(elements_.begin(), elements_.end(), element) == elements_.end())
    elements_.push_back(element);
}

void TControlCompositeView::RemoveElement(const Ref<IView>& element) {
  // Removing a view that is not in the list does nothing. The removed view is not finalized here,
  // unlike in DoFinalize.
  elements_.erase(std::remove(elements_.begin(), elements_.end(), element), elements_.end());
}

void TControlCompositeView::DoFinalize() {
  // The elements end with their composite: a component whose events call controllers holds
  // itself (and its owner) through them until it is finalized, so dropping it alone would keep
  // the whole view and its controls alive.
  const std::vector<Ref<IView>> elements = std::move(elements_);
  elements_.clear();
  for (const Ref<IView>& element : elements)
    if (Ref<IObject> object = Supports<IObject>(element)) object->Finalize();
  TControlView::DoFinalize();
}
