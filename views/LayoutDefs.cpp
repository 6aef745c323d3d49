/*
 * Presents stored records as layout descriptions that can be walked like in-memory ones. A layout
 * selects its items by its own id, the item list picks the record class from the kind column, and
 * references to managers, constraint texts and nested layouts are followed by id when asked for.
 * Two results are kept between calls, a layout's items and a container's nested layout; both are
 * checked before reuse and released in DoFinalize. Cloning leaves storage behind and yields
 * in-memory items.
 */
#include "views/LayoutDefs.h"

#include "layer-model/LayersEntityManager.h"
#include "platform/core/GlobalVars.h"

using namespace Ulayoutdefs;

namespace {
// The record of `alias` whose "ИД" is the value of the owner's `field` (nil when the field is
// null or no record has it), looked up through the owner's entity manager.
Ref<IEntity> Referred(TRecordAdapter& owner, const char* alias, const char* field) {
  // The reference is followed anew on each call and nothing is kept, so a changed id takes effect
  // at the next read.
  Variant id;
  owner.GetFieldValue(field, id);
  if (id.IsNull() || id.IsEmpty()) return nullptr;
  return owner.EntityManager()->GetEntityList(alias)->FindByKey("ИД", id);
}

// A nil record and a null value both read as "", so the result of Referred can be passed in
// without a test.
std::string TextOf(const Ref<IEntity>& record, const char* field) {
  if (!record) return {};
  Variant value;
  record->GetFieldValue(field, value);
  return value.IsNull() || value.IsEmpty() ? std::string() : value.AsString();
}
}  // namespace

// ---- TKeptRelated ------------------------------------------------------------------------------

Ref<IList> TKeptRelated::Get(TRecordAdapter& owner, const std::string& alias,
                             const std::string& field) {
  Ref<TLayerEntityList> list = owner.EntityManager()->GetEntityList(alias);
  // The weak reference does not keep the list alive; once that list is gone, Lock gives nil and
  // the comparison fails. The clear count catches a list refreshed in place: a selection read at
  // count 3 is dropped when the count is 4. The field is not compared, so one instance must serve
  // a single field.
  if (!kept_ || source_.Lock() != list || list->GetClearCount() != clears_) {
    kept_ = owner.SelectRelated(alias, field, owner.FieldAsString("ИД"));
    source_ = list;
    clears_ = list->GetClearCount();
  }
  return kept_;
}

// ---- TLayoutDef --------------------------------------------------------------------------------

Ref<IList> TLayoutDef::Get_Items() {
  // Keeping the selection pays off in an area build, which reads the items once to search for
  // areas and again to fill the container.
  return items_.Get(*this, kLayoutItemsAlias, "ИДРаскладки");
}

std::string TLayoutDef::Get_LayoutManagerName() {
  return TextOf(Referred(*this, kLayoutManagersAlias, "ИДРаскладчика"), "Имя");
}

void TLayoutDef::Assign(const Ref<ILayoutDescription>&) {
  throw ENotImplemented(ClassName(), "Метод не реализован: Assign", "Assign");
}

void TLayoutDef::Set_LayoutManager(const std::string&) {
  throw ENotImplemented(ClassName(), "Метод не реализован: Set_LayoutManager", "Set_LayoutManager");
}

void TLayoutDef::Set_StyleVersion(int) {
  throw ENotImplemented(ClassName(), "Метод не реализован: Set_StyleVersion", "Set_StyleVersion");
}

void TLayoutDef::DoFinalize() {
  // The kept items are let go before the base class finalizes the record.
  items_.Clear();
  TRecordAdapter::DoFinalize();
}

// ---- TLayoutItemDef ----------------------------------------------------------------------------

void TLayoutItemDef::NotImplemented(const char* method) {
  throw ENotImplemented(ClassName(), std::string("Метод не реализован: ") + method, method);
}

// Only plain items end here, as the control, container and area kinds override it. No return is
// needed because NotImplemented is declared [[noreturn]].
Ref<IObject> TLayoutItemDef::Clone() {
  NotImplemented("Clone");
}

void TLayoutItemDef::Assign(const Ref<ILayoutDescriptionItem>&) {
  NotImplemented("Assign");
}

void TLayoutItemDef::Set_LayoutProperties(const std::string&) {
  NotImplemented("Set_LayoutProperties");
}

std::string TLayoutItemDef::Get_LayoutProperties() {
  return TextOf(Referred(*this, kLayoutPropertiesAlias, "ИДСвойстваРаскладки"), "ЗначениеСвойства");
}

int TLayoutItemDef::Size(const char* field) {
  // A size or an alignment is a stored number: a null one is -1, never a detail standing in for
  // the field, so the record's own value is read without asking the layer for one (most sizes
  // are null, and that question costs more than the read).
  Variant value;
  TBaseRecordAdapter::GetFieldValue(field, value);
  // The layout constructor skips negative sizes, so -1 leaves the control's own size, while a
  // stored 0 is applied.
  return value.IsNull() || value.IsEmpty() ? -1 : value.AsInteger();
}

void TLayoutItemDef::SetSize(const char* field, int value) {
  // Any negative value becomes null, so writing -5 reads back as -1.
  SetFieldValue(field, value < 0 ? Variant::Null() : Variant(value));
}

double TLayoutItemDef::Alignment(const char* field) {
  Variant value;
  TBaseRecordAdapter::GetFieldValue(field, value);
  return value.IsNull() || value.IsEmpty() ? -1 : value.AsDouble();
}

void TLayoutItemDef::SetAlignment(const char* field, double value) {
  // Fractions below zero count as negative too: -0.5 is stored as null and reads back as -1.
  SetFieldValue(field, value < 0 ? Variant::Null() : Variant(value));
}

Ref<IObject> TLayoutControlItemDef::Clone() {
  // The copy is an in-memory item, so cloning adds no record to the layer.
  Ref<ILayoutDescriptionItem> copy = MakeRef<TLayoutDescriptionControl>();
  copy->Assign(Ref<ILayoutDescriptionItem>(this));
  return Supports<IObject>(copy);
}

Ref<IObject> TLayoutContainerItemDef::Clone() {
  Ref<ILayoutDescriptionItem> copy = MakeRef<TLayoutDescriptionContainer>();
  copy->Assign(Ref<ILayoutDescriptionItem>(this));
  return Supports<IObject>(copy);
}

Ref<ILayoutDescription> TLayoutContainerItemDef::Get_Layout() {
  // The kept layout may be a record that has since been dropped from its list; such a reference is
  // discarded and looked up again.
  if (layout_ && !Urecordadapter::IsLiveReference(layout_)) layout_ = nullptr;
  if (!layout_) {
    Variant id;
    GetFieldValue("ИДРаскладкиКонтейнера", id);
    Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager();
    // The lookup goes through the system entity manager, not through the record's own one as in
    // Referred. Without a manager or an id it is skipped and layout_ stays nil.
    if (manager && !id.IsNull() && !id.IsEmpty())
      manager->GetEntityList(kLayoutsAlias)->FindByKey({id}, layout_);
  }
  // An empty layout stands in for a missing one, so callers get a description in every case and
  // need no nil test.
  if (!layout_) layout_ = MakeRef<TLayoutDescription>();
  return layout_;
}

void TLayoutContainerItemDef::DoFinalize() {
  layout_ = nullptr;
  TLayoutControlItemDef::DoFinalize();
}

Ref<IObject> TLayoutAreaItemDef::Clone() {
  Ref<ILayoutDescriptionItem> copy = MakeRef<TLayoutDescriptionArea>();
  copy->Assign(Ref<ILayoutDescriptionItem>(this));
  return Supports<IObject>(copy);
}

bool TLayoutAreaItemDef::Get_Multiple() {
  Variant value;
  GetFieldValue("МножественнаяОбласть", value);
  // Any stored number but 0 counts as true, so 2 reads as true; null reads as false.
  return !value.IsNull() && !value.IsEmpty() && value.AsInteger() != 0;
}

void TLayoutAreaItemDef::Set_Multiple(bool value) {
  SetFieldValue("МножественнаяОбласть", Variant(value ? 1 : 0));
}

// ---- Lists -------------------------------------------------------------------------------------

void TLayoutDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  // The base class binds its columns first; these are the further ones the layout records read by
  // name.
  for (const char* name : {"Имя", "ИДРаскладчика"}) RequiredColumn(name);
}

Ref<TRecordAdapter> TLayoutItemDefList::NewRecordAdapter(TRecordBuffer record) {
  // Without a buffer the record is made for the active row of the list's data.
  if (!record) record = GetData()->ActiveBuffer();
  // The kind is read straight from the buffer, because the adapter that would read fields cannot
  // be made until its class is known. BindColumns must have run, as kind_ is null before it.
  Variant kind = kind_->GetBufVariant(record);
  // A null kind maps to -1, not 0, since 0 would make it a control. Both null and an unlisted
  // value such as 7 give a plain item, which the layout constructor passes over because it is
  // neither control, container nor area.
  switch (kind.IsNull() || kind.IsEmpty() ? -1 : kind.AsInteger()) {
    case likControl:
      return MakeRef<TLayoutControlItemDef>(this, record);
    case likContainer:
      return MakeRef<TLayoutContainerItemDef>(this, record);
    case likArea:
      return MakeRef<TLayoutAreaItemDef>(this, record);
    default:
      return MakeRef<TLayoutItemDef>(this, record);
  }
}

void TLayoutItemDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* name :
       {"ИДРаскладки", "Имя", "КлассЭлемента", "Источник", "ИДРаскладкиКонтейнера",
        "ИДСвойстваРаскладки", "МинимальнаяШирина", "МинимальнаяВысота", "МаксимальнаяШирина",
        "МаксимальнаяВысота", "РекомендуемаяШирина", "РекомендуемаяВысота", "МножественнаяОбласть",
        "ВыравниваниеПоГоризонтали", "ВыравниваниеПоВертикали"})
    RequiredColumn(name);
  // Kept as a column, unlike the others, for NewRecordAdapter to read from raw buffers.
  kind_ = RequiredColumn("ТипЭлемента");
}

TLayoutDefFactory::TLayoutDefFactory()
    : TDescriptionLayerFactory("Раскладки", kLayoutsAlias, "Имя") {}

namespace Ulayoutdefs {

namespace {
// One table serves both registration and the list of names, so a row added here appears in both.
// Managers and constraint texts use the general list class, as only single fields of them are read
// by id.
const std::vector<Uentitymanager::TEntityListRow>& ListRows() {
  static const std::vector<Uentitymanager::TEntityListRow> rows = {
      Uentitymanager::ListRow<TLayoutDefList>(kLayoutsAlias),
      Uentitymanager::ListRow<TLayoutItemDefList>(kLayoutItemsAlias),
      Uentitymanager::ListRow<TIndexedLayerEntityList>(kLayoutManagersAlias),
      Uentitymanager::ListRow<TIndexedLayerEntityList>(kLayoutPropertiesAlias),
  };
  return rows;
}
}  // namespace

void RegisterLayoutDefs() {
  // The list classes go in first, so the factory is not reachable before the lists it reads from
  // are registered.
  Uentitymanager::RegisterEntityLists(ListRows());
  Uglobalvars::ObjectFactory()->RegisterChild(kLayoutsDefFactoryName,
                                              Ref<IObjectFactory>(MakeRef<TLayoutDefFactory>()));
}

TRegisteredNames LayoutDefsNames() {
  // The factory's name is written by hand here and must follow any change in RegisterLayoutDefs;
  // the list names come from the shared table.
  TRegisteredNames names{{"", kLayoutsDefFactoryName}};
  for (const TRegisteredName& name : Uentitymanager::NamesOf(ListRows())) names.push_back(name);
  return names;
}

}  // namespace Ulayoutdefs
