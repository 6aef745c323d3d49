/*
 * Builds a container by walking a description recursively: FillContainer sets the manager and
 * passes the items one by one to AddItem, which leads back to FillContainer for nested containers.
 * The path_ member holds the descriptions open at the moment, so a layout nested in itself is
 * caught before the walk goes deeper. The area variant first searches the whole tree for areas;
 * only when it finds one does it put an area manager on the outer container and hold it in
 * current_ while the inherited walk runs. Wrappers for bare widgets come from one shared maker,
 * which has to be installed before a build that needs them.
 */
#include "views/LayoutConstructor.h"

#include <algorithm>

#include "platform/core/Text.h"
#include "views/AreaLayoutManager.h"

namespace {
// The name a layout is known by in messages: a stored layout's name, else `fallback`.
std::string NameOf(const Ref<ILayoutDescription>& description, const std::string& fallback) {
  if (Ref<ILayoutDef> def = Supports<ILayoutDef>(description)) return def->Get_Name();
  return fallback;
}

// The items of a description as item interfaces (nil entries dropped).
std::vector<Ref<ILayoutDescriptionItem>> ItemsOf(const Ref<ILayoutDescription>& description) {
  // Collected up front in list order, which becomes the order of adding to the container. A nil
  // description or a nil list gives an empty result, so callers can loop without a test.
  std::vector<Ref<ILayoutDescriptionItem>> items;
  Ref<IList> list = description ? description->Get_Items() : nullptr;
  for (int i = 0; list && i < list->Size(); ++i)
    if (Ref<ILayoutDescriptionItem> item = Supports<ILayoutDescriptionItem>(list->Get(i)))
      items.push_back(item);
  return items;
}

// Depth-first search that stops at the first area. Answering false for a description already seen
// loses nothing: had its earlier visit found an area, the whole search would have ended there. The
// same test ends the recursion when layouts contain each other.
bool HasAreasIn(const Ref<ILayoutDescription>& description,
                std::vector<Ref<ILayoutDescription>>& seen) {
  if (!description || std::find(seen.begin(), seen.end(), description) != seen.end()) return false;
  seen.push_back(description);
  for (const Ref<ILayoutDescriptionItem>& item : ItemsOf(description)) {
    if (Supports<ILayoutDescriptionArea>(item)) return true;
    if (Ref<ILayoutDescriptionContainer> container = Supports<ILayoutDescriptionContainer>(item))
      if (HasAreasIn(container->Get_Layout(), seen)) return true;
  }
  return false;
}

Ulayoutconstructor::TLayoutItemMaker& Maker() {
  // A local static is built on first use, so a library may install its maker during its own
  // start-up, whatever the order of static initialisation.
  static Ulayoutconstructor::TLayoutItemMaker maker;
  return maker;
}
}  // namespace

namespace Ulayoutconstructor {
TLayoutItemMaker SetLayoutItemMaker(TLayoutItemMaker maker) {
  return std::exchange(Maker(), std::move(maker));
}
// The reference is to the shared slot itself, so it also shows a maker installed later.
const TLayoutItemMaker& LayoutItemMaker() {
  return Maker();
}
}  // namespace Ulayoutconstructor

// ---- TLayoutControlsManager --------------------------------------------------------------------

void TLayoutControlsManager::SetControlSource(const std::string& name,
                                              const Ref<IControlSource>& source) {
  auto it = std::find_if(sources_.begin(), sources_.end(),
                         [&](const auto& entry) { return Text::SameText(entry.first, name); });
  // The old entry goes first in either case, so a nil source just leaves the name out. With at
  // most one entry per name, ignoring case, the order of the vector has no effect on lookups.
  if (it != sources_.end()) sources_.erase(it);
  if (source) sources_.emplace_back(name, source);
}

Ref<IControlSource> TLayoutControlsManager::GetControlSource(const std::string& name) {
  for (const auto& [known, source] : sources_)
    if (Text::SameText(known, name)) return source;
  return nullptr;
}

// ---- TLayoutConstructor ------------------------------------------------------------------------

TLayoutConstructor::TLayoutConstructor(Ref<ILayoutFactory> layoutFactory,
                                       Ref<ILayoutControlsManager> controlsManager)
    : factory_(std::move(layoutFactory)), controls_(std::move(controlsManager)) {}

void TLayoutConstructor::BuildLayout(const Ref<ILayoutContainer>& container,
                                     const Ref<ILayoutDescription>& description,
                                     bool createManager) {
  // Only this entry point empties the path; nested fills extend it.
  path_.clear();
  FillContainer(container, description, createManager);
}

void TLayoutConstructor::ApplyItemSizes(const Ref<ILayoutControl>& control,
                                        const Ref<ILayoutDescriptionItem>& item) {
  // A negative size means "not given" and leaves the control's own value, while 0 is a given size.
  // For example, minimum height 0 with minimum width -1 sets the height to 0 and does not touch
  // the width.
  if (int v = item->Get_MinHeight(); v >= 0) control->GetMinimumSize()->Set_Height(v);
  if (int v = item->Get_MinWidth(); v >= 0) control->GetMinimumSize()->Set_Width(v);
  if (int v = item->Get_MaxHeight(); v >= 0) control->GetMaximumSize()->Set_Height(v);
  if (int v = item->Get_MaxWidth(); v >= 0) control->GetMaximumSize()->Set_Width(v);
  if (int v = item->Get_PreferredHeight(); v >= 0) control->GetPreferredSize()->Set_Height(v);
  if (int v = item->Get_PreferredWidth(); v >= 0) control->GetPreferredSize()->Set_Width(v);
  // Alignments are compared with -1, not 0: both 0 and -0.5 are written, -1 is skipped.
  if (double v = item->Get_AlignmentX(); v > -1) control->SetAlignmentX(v);
  if (double v = item->Get_AlignmentY(); v > -1) control->SetAlignmentY(v);
}

Ref<ILayoutManager> TLayoutConstructor::CreateLayoutManager(const std::string& name) {
  return factory_ ? factory_->GetLayoutManager(name) : nullptr;
}

void TLayoutConstructor::AddToContainer(const Ref<ILayoutContainer>& container,
                                        const Ref<ILayoutControl>& control,
                                        const std::string& constraint) {
  // The control joins the container before the manager hears of it. Without a manager the
  // constraint text is dropped and the control is merely added.
  container->Add(control);
  if (Ref<ILayoutManager> manager = container->GetLayout())
    manager->AddLayoutComponent(control, constraint);
}

void TLayoutConstructor::GetControlFormSource(const Ref<ILayoutDescriptionControl>& item,
                                              QWidget*& control,
                                              Ref<ILayoutControl>& layoutControl) {
  const std::string sourceName = item->Get_Source();
  Ref<IControlSource> source = controls_ ? controls_->GetControlSource(sourceName) : nullptr;
  if (!source)
    throw EBaseException(
        ClassName(),
        "TLayoutConstructor.GetControlFormSource: неизвестный источник элементов управления: " +
            sourceName,
        "GetControlFormSource");
  control = source->CreateControl(item->Get_Name(), item->Get_ClassName());
  if (!control)
    throw EBaseException(ClassName(),
                         Text::Format("TLayoutConstructor.GetControlFormSource: не удалось "
                                      "получить элемент управления %s из источника %s",
                                      {Variant(item->Get_Name()), Variant(sourceName)}),
                         "GetControlFormSource");
  // Cleared so that a source which leaves the parameter untouched reads as giving no layout item;
  // the callers then wrap the bare control themselves.
  layoutControl = nullptr;
  source->CreateLayoutItem(item->Get_Name(), item->Get_ClassName(), layoutControl);
}

void TLayoutConstructor::AddItem(const Ref<ILayoutContainer>& container,
                                 const Ref<ILayoutDescriptionItem>& item) {
  // Containers have to be tested first: a container item is a control item as well, so the other
  // order would add it as a plain control and never fill its nested layout.
  if (Ref<ILayoutDescriptionContainer> nested = Supports<ILayoutDescriptionContainer>(item))
    FillContainerItem(container, nested);
  else if (Ref<ILayoutDescriptionControl> control = Supports<ILayoutDescriptionControl>(item))
    FillControlItem(container, control);
}

void TLayoutConstructor::FillControlItem(const Ref<ILayoutContainer>& container,
                                         const Ref<ILayoutDescriptionControl>& item) {
  QWidget* control = nullptr;
  Ref<ILayoutControl> layoutControl;
  GetControlFormSource(item, control, layoutControl);
  // The source's own layout item wins; the maker is asked only when there is none. With no maker
  // installed this stays nil and the item is refused below.
  if (!layoutControl) layoutControl = MakeLayoutControl(control, false);
  if (!layoutControl)
    throw EBaseException(ClassName(),
                         "TLayoutConstructor.FillControlItem: нет оболочки раскладки для "
                         "элемента управления " +
                             item->Get_Name(),
                         "FillControlItem");
  ApplyItemSizes(layoutControl, item);
  AddToContainer(container, layoutControl, item->Get_LayoutProperties());
}

void TLayoutConstructor::FillContainerItem(const Ref<ILayoutContainer>& container,
                                           const Ref<ILayoutDescriptionContainer>& item) {
  QWidget* control = nullptr;
  Ref<ILayoutControl> layoutControl;
  GetControlFormSource(item, control, layoutControl);
  // A layout item given by the source must itself be a container; the maker is not tried as a
  // second chance when it is not.
  Ref<ILayoutContainer> nested = layoutControl
                                     ? Supports<ILayoutContainer>(layoutControl)
                                     : Supports<ILayoutContainer>(MakeLayoutControl(control, true));
  if (!nested)
    throw EBaseException(ClassName(),
                         Text::Format("TLayoutConstructor.FillContainerItem: класс %s не может "
                                      "являться контейнером",
                                      {Variant(item->Get_ClassName())}),
                         "FillContainerItem");
  // A layout already being filled on this path would fill itself without end.
  Ref<ILayoutDescription> layout = item->Get_Layout();
  // For example, layout A holds a container filled by B, and B holds one filled by A: at the inner
  // container the path is A, B, so A is found and the build stops. Two sibling containers may
  // share B, since B has left the path before the second is reached.
  if (layout && std::find(path_.begin(), path_.end(), layout) != path_.end())
    throw EBaseException(ClassName(),
                         "Раскладка содержит сама себя: " + NameOf(layout, item->Get_Name()),
                         "FillContainerItem");
  // The nested container is placed in its parent before it is filled, but after the checks above,
  // so a refused container is never added.
  ApplyItemSizes(nested, item);
  AddToContainer(container, nested, item->Get_LayoutProperties());
  FillContainer(nested, layout, true);
}

void TLayoutConstructor::FillContainer(const Ref<ILayoutContainer>& container,
                                       const Ref<ILayoutDescription>& description,
                                       bool createManager) {
  // A nil description leaves the container as it is, its manager included.
  if (!description) return;
  // If the registry does not serve the name, the container keeps whatever manager it had, possibly
  // none, and the items are still added.
  if (createManager || !container->GetLayout())
    if (Ref<ILayoutManager> manager = CreateLayoutManager(description->Get_LayoutManagerName())) {
      manager->SetContextParams(description->Get_ManagerParams());
      container->SetLayout(manager);
    }
  path_.push_back(description);
  // Popping in a destructor restores the path even when an item throws.
  struct TPop {
    std::vector<Ref<ILayoutDescription>>& Path;
    ~TPop() { Path.pop_back(); }
  } pop{path_};
  for (const Ref<ILayoutDescriptionItem>& item : ItemsOf(description)) AddItem(container, item);
}

Ref<ILayoutControl> TLayoutConstructor::MakeLayoutControl(QWidget* control, bool container) {
  const Ulayoutconstructor::TLayoutItemMaker& maker = Ulayoutconstructor::LayoutItemMaker();
  // Calling an empty std::function would throw, so a missing maker gives nil, as does a missing
  // control; the callers turn nil into their own errors.
  return maker && control ? maker(control, container) : nullptr;
}

// ---- TAreaLayoutConstructor --------------------------------------------------------------------

bool TAreaLayoutConstructor::HasAreas(const Ref<ILayoutDescription>& description) {
  std::vector<Ref<ILayoutDescription>> seen;
  return HasAreasIn(description, seen);
}

void TAreaLayoutConstructor::BuildLayout(const Ref<ILayoutContainer>& container,
                                         const Ref<ILayoutDescription>& description,
                                         bool createManager) {
  // A nil description has no areas and leaves here too, so the code below can use it without a
  // test.
  if (!HasAreas(description)) {
    TLayoutConstructor::BuildLayout(container, description, createManager);
    return;
  }
  // current_ has a meaning only during a build; the destructor clears it on exceptions too, so a
  // later build cannot pick up an old manager.
  struct TClear {
    Ref<IAreaLayoutManager>& Current;
    ~TClear() { Current = nullptr; }
  } clear{current_};
  // Only an area manager can be kept; a manager of another kind is replaced even when
  // createManager is false.
  Ref<IAreaLayoutManager> kept =
      createManager ? nullptr : Supports<IAreaLayoutManager>(container->GetLayout());
  if (kept) {
    current_ = kept;
  } else {
    Ref<ILayoutManager> real = CreateLayoutManager(description->Get_LayoutManagerName());
    // The parameters go to the named manager, not to the area manager over it. A name that is not
    // served leaves the area manager without a parent, which AddToContainer allows for.
    if (real) real->SetContextParams(description->Get_ManagerParams());
    current_ = MakeRef<TAreaLayoutManager>(real);
    container->SetLayout(current_);
  }
  // False protects the manager set above: with true, FillContainer would put the named manager in
  // its place and AddToContainer would no longer recognise the container.
  TLayoutConstructor::BuildLayout(container, description, false);
}

void TAreaLayoutConstructor::AddItem(const Ref<ILayoutContainer>& container,
                                     const Ref<ILayoutDescriptionItem>& item) {
  if (Ref<ILayoutDescriptionArea> area = Supports<ILayoutDescriptionArea>(item))
    AddAreaItem(container, area);
  else
    TLayoutConstructor::AddItem(container, item);
}

void TAreaLayoutConstructor::AddToContainer(const Ref<ILayoutContainer>& container,
                                            const Ref<ILayoutControl>& control,
                                            const std::string& constraint) {
  Ref<ILayoutManager> manager = container->GetLayout();
  // Tells the outer container from nested ones, which get managers of their own in FillContainer
  // and take the inherited way.
  if (!current_ || !manager || manager != Ref<ILayoutManager>(current_)) {
    TLayoutConstructor::AddToContainer(container, control, constraint);
    return;
  }
  container->Add(control);
  if (Ref<ILayoutManager> real = current_->GetParentManager())
    real->AddLayoutComponent(control, constraint);
}

// Areas of nested containers also land in the outer container's area manager; the container
// argument records where each one lies.
void TAreaLayoutConstructor::AddAreaItem(const Ref<ILayoutContainer>& container,
                                         const Ref<ILayoutDescriptionArea>& item) {
  // Outside an area build nothing can hold the area, so the item is passed over.
  if (!current_) return;
  current_->AddArea(item->Get_Name(), item->Get_Multiple(), item->Get_LayoutProperties(), container,
                    item->Get_AlignmentX(), item->Get_AlignmentY());
}
