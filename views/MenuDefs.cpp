/*
 * Gives access to menu and menu item records, and serves popup menu views built from them.
 * Registration hands the two entity lists to the entity manager and the popup factory to the root
 * object factory. The factory then turns a menu record into a view and keeps it under the menu's
 * name, while the look-ups find a menu by name and put its items in order.
 */
#include "views/MenuDefs.h"

#include "layer-model/LayersEntityManager.h"
#include "platform/core/GlobalVars.h"

using namespace Umenudefs;

// ---- Records -----------------------------------------------------------------------------------

Ref<IList> TMenuDef::Get_Items() {
  return items_.Get(*this, kMenuItemsAlias, "ИДМеню");
}

Variant TMenuDef::Get_ID() {
  Variant id;
  GetFieldValue("ИД", id);
  return id;
}

// The items go first, while the record base they were fetched through is not yet finalized.
void TMenuDef::DoFinalize() {
  items_.Clear();
  TRecordAdapter::DoFinalize();
}

Variant TMenuItemDef::Field(const char* name) {
  Variant value;
  GetFieldValue(name, value);
  return value;
}

// A missing position counts as 0, so such an item sorts ahead of those with positive positions.
int TMenuItemDef::Get_Position() {
  const Variant position = Field("Позиция");
  return position.IsNull() || position.IsEmpty() ? 0 : position.AsInteger();
}

// Null means no submenu id, no entity manager, or no menu found under that id. The look-up goes
// through the record's own manager, unlike FindMenu, which asks the system one.
Ref<IMenuDef> TMenuItemDef::Get_SubMenu() {
  const Variant id = Field("ИДПодменю");
  if (id.IsNull() || id.IsEmpty()) return nullptr;
  Ref<ILayersEntityManager> manager = EntityManager();
  if (!manager) return nullptr;
  return Supports<IMenuDef>(manager->GetEntityList(kMenusAlias)->FindByKey("ИД", id));
}

// ---- Lists -------------------------------------------------------------------------------------

void TMenuDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  RequiredColumn("Название");
}

// Field reads columns by these same texts, so a renamed column must change in both places.
void TMenuItemDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* name :
       {"Позиция", "Имя", "ИмяМеню", "ИмяПодменю", "Текст", "ИДМеню", "ИДПодменю"})
    RequiredColumn(name);
}

// ---- "System.PopupMenu" ------------------------------------------------------------------------

TPopupMenuFactory::TPopupMenuFactory()
    : TDescriptionLayerFactory("КонтекстноеМеню", kMenusAlias, "Название") {}

void TPopupMenuFactory::NoRecord(const std::string&) {
  throw EBaseException(kPopupMenuViewName, kNoMenuMessage, "Set_PropValue");
}

Ref<IInterface> TPopupMenuFactory::MakeObject(const Ref<IEntity>& record) {
  Ref<IMenuDef> menu = Supports<IMenuDef>(record);
  const std::string name = menu ? menu->Get_Name() : std::string();
  // A reference into the map: the entry exists from here on, but stays null until the view is
  // complete. If creation or SetValue throws, the next request for that name tries again.
  Ref<IInterface>& kept = views_[name];
  if (kept) return kept;
  Ref<IObjectPropsAccessor> view;
  if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<IObjectPropsAccessor>(kPopupMenuViewName,
                                                                              view))
    throw EClassNotSupported(kPopupMenuViewName);
  view->SetValue("Имя", Variant(name));
  kept = view;
  return kept;
}

// ---- Look-ups ----------------------------------------------------------------------------------

namespace Umenudefs {

// Names are compared exactly, and the first match in list order wins when several menus share a
// name.
Ref<IMenuDef> FindMenu(const std::string& name) {
  Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager();
  if (!manager) return nullptr;
  Ref<TLayerEntityList> list = manager->GetEntityList(kMenusAlias);
  for (int i = 0; i < list->Size(); ++i)
    if (Ref<IMenuDef> menu = Supports<IMenuDef>(list->Get(i)))
      if (menu->Get_Name() == name) return menu;
  return nullptr;
}

// Needs a non-null menu; a null item list gives an empty result. Rows with positions 2, 1, 2 come
// out as 1, 2, 2: the second row stops before the first, and the third passes both.
std::vector<Ref<IMenuItemDef>> SortedItems(const Ref<IMenuDef>& menu) {
  std::vector<Ref<IMenuItemDef>> sorted;
  Ref<IList> items = menu->Get_Items();
  for (int i = 0; items && i < items->Size(); ++i) {
    Ref<IMenuItemDef> item = Supports<IMenuItemDef>(items->Get(i));
    if (!item) continue;
    // After every placed item whose position is not greater: equal positions keep row order.
    const int position = item->Get_Position();
    auto at = sorted.begin();
    while (at != sorted.end() && (*at)->Get_Position() <= position) ++at;
    sorted.insert(at, item);
  }
  return sorted;
}

namespace {
// One table serves both registration and MenuDefsNames, so a list added here appears in both.
const std::vector<Uentitymanager::TEntityListRow>& ListRows() {
  static const std::vector<Uentitymanager::TEntityListRow> rows = {
      Uentitymanager::ListRow<TMenuDefList>(kMenusAlias),
      Uentitymanager::ListRow<TMenuItemDefList>(kMenuItemsAlias),
  };
  return rows;
}
}  // namespace

void RegisterMenuDefs() {
  Uentitymanager::RegisterEntityLists(ListRows());
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  // The child is registered before its caption, which is set through the same name.
  root->RegisterChild(kPopupMenuFactoryName, Ref<IObjectFactory>(MakeRef<TPopupMenuFactory>()));
  root->SetChildCaption(kPopupMenuFactoryName, "КонтекстноеМеню");
}

TRegisteredNames MenuDefsNames() {
  TRegisteredNames names{{"", kPopupMenuFactoryName}};
  for (const TRegisteredName& name : Uentitymanager::NamesOf(ListRows())) names.push_back(name);
  return names;
}

// The cast gives null when no child has that name or it is of another class, and the call then
// does nothing.
void ReleasePopupMenuViews() {
  Ref<IObjectFactory> child = Uglobalvars::ObjectFactory()->FindChild(kPopupMenuFactoryName);
  if (auto* factory = dynamic_cast<TPopupMenuFactory*>(child.get())) factory->ReleaseViews();
}

}  // namespace Umenudefs
