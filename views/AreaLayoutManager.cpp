/*
 * Puts controls into named areas laid over another layout manager. A control added to
 * TAreaLayoutManager names its area in the constraint; that TLayoutArea joins it to a container,
 * registers it with the area's manager under the area's own constraint and runs a layout. Removal
 * undoes those steps and lays out again. Size and alignment questions go to the target in the base
 * class, but to the parent manager in the classes above it. Areas hold their controls strongly and
 * their container weakly, so the container may be gone at any step.
 */
#include "views/AreaLayoutManager.h"

#include <algorithm>

#include "platform/core/Text.h"

// ---- TLayoutManager ----------------------------------------------------------------------------

double TLayoutManager::GetLayoutAlignmentX(const Ref<ILayoutContainer>& target) {
  return target->GetAlignmentX();
}

double TLayoutManager::GetLayoutAlignmentY(const Ref<ILayoutContainer>& target) {
  return target->GetAlignmentY();
}

Ref<TDimension> TLayoutManager::MinimumLayoutSize(const Ref<ILayoutContainer>& target) {
  return target->GetMinimumSize();
}

Ref<TDimension> TLayoutManager::PreferredLayoutSize(const Ref<ILayoutContainer>& target) {
  return target->GetPreferredSize();
}

Ref<TDimension> TLayoutManager::MaximumLayoutSize(const Ref<ILayoutContainer>& target) {
  return target->GetMaximumSize();
}

std::string TLayoutManager::ContextParam(const std::string& name) {
  return Text::ValueOfName(params_, name);
}

void TLayoutManager::SetContextParams(const std::string& text) {
  // Replaces all earlier parameters. The text `A=1,"B=x, y"` becomes two items, after which
  // ContextParam("b") returns `x, y`.
  params_ = Text::CommaTextSplit(text);
}

// ---- TParentLayoutManager ----------------------------------------------------------------------

double TParentLayoutManager::GetLayoutAlignmentX(const Ref<ILayoutContainer>& target) {
  // Without a parent the target's own alignment is not consulted, unlike in TLayoutManager.
  return parent_ ? parent_->GetLayoutAlignmentX(target) : 0.5;
}

double TParentLayoutManager::GetLayoutAlignmentY(const Ref<ILayoutContainer>& target) {
  return parent_ ? parent_->GetLayoutAlignmentY(target) : 0.5;
}

void TParentLayoutManager::InvalidateLayout(const Ref<ILayoutContainer>& target) {
  if (parent_) parent_->InvalidateLayout(target);
}

Ref<TDimension> TParentLayoutManager::MinimumLayoutSize(const Ref<ILayoutContainer>& target) {
  // There is no fallback to the target's own limits, so callers must be ready for a null dimension
  // while no parent is set.
  return parent_ ? parent_->MinimumLayoutSize(target) : nullptr;
}

Ref<TDimension> TParentLayoutManager::PreferredLayoutSize(const Ref<ILayoutContainer>& target) {
  return parent_ ? parent_->PreferredLayoutSize(target) : nullptr;
}

Ref<TDimension> TParentLayoutManager::MaximumLayoutSize(const Ref<ILayoutContainer>& target) {
  return parent_ ? parent_->MaximumLayoutSize(target) : nullptr;
}

void TParentLayoutManager::LayoutContainer(const Ref<ILayoutContainer>& target) {
  if (parent_) parent_->LayoutContainer(target);
}

// ---- TLayoutArea -------------------------------------------------------------------------------

TLayoutArea::TLayoutArea(std::string name, bool multiple, std::string constraint,
                         const Ref<ILayoutContainer>& container, Ref<ILayoutManager> manager,
                         double alignmentXOffset, double alignmentYOffset)
    : name_(std::move(name)),
      multiple_(multiple),
      constraint_(std::move(constraint)),
      container_(container),
      manager_(std::move(manager)),
      alignmentXOffset_(alignmentXOffset),
      alignmentYOffset_(alignmentYOffset) {}

// An exception leaving a destructor would end the program, so a failed removal stops here and the
// controls still listed are merely released with the vector.
TLayoutArea::~TLayoutArea() {
  try {
    RemoveAllControls();
  } catch (...) {
    // A control whose widget has gone cannot be laid out any more: the area goes regardless.
  }
}

void TLayoutArea::AddControl(const Ref<ILayoutControl>& control) {
  // In a single area the old control is fully out, layout pass included, before the new one joins.
  if (!multiple_) RemoveAllControls();
  // Set before joining, so that the container and the manager see the final alignment: 0.5 with an
  // offset of 0.25 becomes 0.75. Zero and negative offsets change nothing.
  if (alignmentXOffset_ > 0) control->SetAlignmentX(control->GetAlignmentX() + alignmentXOffset_);
  if (alignmentYOffset_ > 0) control->SetAlignmentY(control->GetAlignmentY() + alignmentYOffset_);
  // Locking once keeps the container alive for the whole method; when it has gone, the control is
  // still given to the manager and recorded.
  Ref<ILayoutContainer> container = Container();
  if (container) container->Add(control);
  // This is the area's placement text for its manager, not the area name by which the caller chose
  // the area.
  if (manager_) manager_->AddLayoutComponent(control, constraint_);
  controls_.push_back(control);
  if (container) container->DoLayout();
}

void TLayoutArea::RemoveControl(const Ref<ILayoutControl>& control) {
  Ref<ILayoutControl> held = control;  // the area's own reference may be the last one
  Ref<ILayoutContainer> container = Container();
  if (container) container->Remove(held);
  if (manager_) manager_->RemoveLayoutComponent(held);
  // Drops every entry equal to the control, so one added twice leaves the list in a single call.
  controls_.erase(std::remove(controls_.begin(), controls_.end(), held), controls_.end());
  if (container) container->DoLayout();
}

// The loop ends because each RemoveControl call erases at least the last entry; it costs one
// layout pass per control.
void TLayoutArea::RemoveAllControls() {
  while (!controls_.empty()) RemoveControl(controls_.back());
}

bool TLayoutArea::Holds(const Ref<ILayoutControl>& control) const {
  return std::find(controls_.begin(), controls_.end(), control) != controls_.end();
}

// ---- TAreaLayoutManager ------------------------------------------------------------------------

TAreaLayoutManager::~TAreaLayoutManager() {
  areas_.clear();
}

void TAreaLayoutManager::DoFinalize() {
  // The areas let their controls go before the base class finalizes. The destructor clears the
  // list too, which does nothing if it is already empty.
  areas_.clear();
  TParentLayoutManager::DoFinalize();
}

// Gives the position that RemoveArea needs for erasing, where FindArea gives a plain pointer.
std::vector<std::unique_ptr<TLayoutArea>>::iterator TAreaLayoutManager::Find(
    const std::string& name) {
  return std::find_if(areas_.begin(), areas_.end(),
                      [&](const auto& area) { return Text::SameText(area->Name(), name); });
}

// The pointer stays valid while other areas come and go, since the list holds areas by unique_ptr;
// it dies with RemoveArea or a replacing AddArea.
TLayoutArea* TAreaLayoutManager::FindArea(const std::string& name) const {
  for (const auto& area : areas_)
    if (Text::SameText(area->Name(), name)) return area.get();
  return nullptr;
}

void TAreaLayoutManager::AddLayoutComponent(const Ref<ILayoutControl>& control,
                                            const std::string& constraint) {
  TLayoutArea* area = FindArea(constraint);
  if (!area)
    throw EBaseException(
        ClassName(),
        "TAreaLayoutManager.AddLayoutControl: не найдена область с именем: " + constraint,
        "AddLayoutComponent");
  area->AddControl(control);
}

void TAreaLayoutManager::InvalidateLayout(const Ref<ILayoutContainer>& target) {
  TParentLayoutManager::InvalidateLayout(target);
  for (const auto& area : areas_) area->RemoveAllControls();
}

void TAreaLayoutManager::RemoveLayoutComponent(const Ref<ILayoutControl>& control) {
  for (const auto& area : areas_)
    if (area->Holds(control)) {
      area->RemoveControl(control);
      return;
    }
}

Ref<ILayoutManager> TAreaLayoutManager::NewInstance() {
  // The parent is not carried over: until SetParentManager is called, the new manager gives the
  // answers of a manager without a parent.
  return MakeRef<TAreaLayoutManager>();
}

void TAreaLayoutManager::AddArea(const std::string& name, bool multiple,
                                 const std::string& constraint,
                                 const Ref<ILayoutContainer>& container, double alignmentX,
                                 double alignmentY) {
  // Removing first keeps names unique regardless of letter case, so adding "Left" replaces "left".
  RemoveArea(name);
  // An area in the container this manager lays out is placed by the parent (never by this
  // manager itself); an area in a nested container by that container's own manager.
  Ref<ILayoutManager> current = container ? container->GetLayout() : nullptr;
  // Were this manager used for its own container, the area's AddControl would come back to
  // AddLayoutComponent, which would take the placement text for an area name. Without a container
  // the manager is null as well, and the area only records its controls.
  Ref<ILayoutManager> manager = current == Ref<ILayoutManager>(this) ? GetParentManager() : current;
  areas_.push_back(std::make_unique<TLayoutArea>(name, multiple, constraint, container, manager,
                                                 alignmentX, alignmentY));
}

void TAreaLayoutManager::RemoveArea(const std::string& name) {
  auto it = Find(name);
  if (it == areas_.end()) return;
  // The area leaves the list before it goes, so that its controls' removal meets a consistent
  // manager.
  std::unique_ptr<TLayoutArea> area = std::move(*it);
  areas_.erase(it);
  area.reset();
}
