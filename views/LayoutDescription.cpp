/*
 * Builds and copies layout descriptions held in memory. Copying a description clones its items one
 * by one; each clone is made by the virtual NewItem and filled by the virtual Assign, so it keeps
 * the class of its source. The Assign overrides run from the base down, and each level adds its
 * own fields only if the source offers the matching interface.
 */
#include "views/LayoutDescription.h"

// A null description resets this one to empty texts and no items. The copies gather in a new list
// that replaces items_ only at the end, so assigning a description to itself still reads the full
// old list, and a list handed out earlier stays unchanged. Entries that are not layout items are
// skipped.
void TLayoutDescription::Assign(const Ref<ILayoutDescription>& description) {
  manager_ = description ? description->Get_LayoutManagerName() : std::string();
  params_ = description ? description->Get_ManagerParams() : std::string();
  Ref<IList> items = MakeRef<TArrayList>();
  Ref<IList> source = description ? description->Get_Items() : nullptr;
  for (int i = 0; source && i < source->Size(); ++i)
    if (Ref<ILayoutDescriptionItem> item = Supports<ILayoutDescriptionItem>(source->Get(i)))
      items->Add(Ref<IInterface>(item->Clone()));
  items_ = items;
}

Ref<ILayoutDescriptionItem> TLayoutDescription::Add(const Ref<ILayoutDescriptionItem>& item) {
  items_->Add(Ref<IInterface>(item));
  return item;
}

Ref<ILayoutDescriptionItem> TLayoutDescriptionItem::NewItem() {
  return MakeRef<TLayoutDescriptionItem>();
}

// A subclass with its own fields must override both NewItem and Assign, or its clones lose the
// class or the values.
Ref<IObject> TLayoutDescriptionItem::Clone() {
  Ref<ILayoutDescriptionItem> copy = NewItem();
  copy->Assign(Ref<ILayoutDescriptionItem>(this));
  return Supports<IObject>(copy);
}

void TLayoutDescriptionItem::Assign(const Ref<ILayoutDescriptionItem>& item) {
  if (!item) return;
  name_ = item->Get_Name();
  properties_ = item->Get_LayoutProperties();
  minWidth_ = item->Get_MinWidth();
  minHeight_ = item->Get_MinHeight();
  maxWidth_ = item->Get_MaxWidth();
  maxHeight_ = item->Get_MaxHeight();
  preferredWidth_ = item->Get_PreferredWidth();
  preferredHeight_ = item->Get_PreferredHeight();
  alignmentX_ = item->Get_AlignmentX();
  alignmentY_ = item->Get_AlignmentY();
}

Ref<ILayoutDescriptionItem> TLayoutDescriptionControl::NewItem() {
  return MakeRef<TLayoutDescriptionControl>();
}

// A source that is not a control item leaves the present class and source untouched.
void TLayoutDescriptionControl::Assign(const Ref<ILayoutDescriptionItem>& item) {
  TLayoutDescriptionItem::Assign(item);
  if (Ref<ILayoutDescriptionControl> control = Supports<ILayoutDescriptionControl>(item)) {
    className_ = control->Get_ClassName();
    source_ = control->Get_Source();
  }
}

Ref<ILayoutDescriptionItem> TLayoutDescriptionContainer::NewItem() {
  return MakeRef<TLayoutDescriptionContainer>();
}

void TLayoutDescriptionContainer::Assign(const Ref<ILayoutDescriptionItem>& item) {
  TLayoutDescriptionControl::Assign(item);
  if (Ref<ILayoutDescriptionContainer> container = Supports<ILayoutDescriptionContainer>(item))
    Set_Layout(container->Get_Layout());
}

// Replacing null with a fresh description keeps layout_ non-null for callers of Get_Layout.
void TLayoutDescriptionContainer::Set_Layout(const Ref<ILayoutDescription>& layout) {
  layout_ = layout ? layout : Ref<ILayoutDescription>(MakeRef<TLayoutDescription>());
}

Ref<ILayoutDescriptionItem> TLayoutDescriptionArea::NewItem() {
  return MakeRef<TLayoutDescriptionArea>();
}

void TLayoutDescriptionArea::Assign(const Ref<ILayoutDescriptionItem>& item) {
  TLayoutDescriptionItem::Assign(item);
  if (Ref<ILayoutDescriptionArea> area = Supports<ILayoutDescriptionArea>(item))
    multiple_ = area->Get_Multiple();
}
