/*
 * Builds tool-panel models from metadata records: a group of panels, its panels and their buttons.
 * The group factory follows a group record to its panel records and asks the panel factory for
 * each panel by name; the panel factory turns button records into elements with a set of
 * properties. Both lists pass through Sorted before they enter the model. TNamedItemsModel exposes
 * the items of either model as properties by name, and SetupButton lets event handlers override
 * button properties afterwards. RegisterComponentsPanels has to run first, because the group
 * factory finds the panel factory through the root.
 */
#include "views/ComponentsPanels.h"

#include <algorithm>

#include "layer-model/LayersEntityManager.h"
#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"

using namespace Ucomponentspanels;

namespace {

//! The items of `items` sorted by Order × 1000 + the position key; equal keys keep their order.
template <class I>
Ref<IList> Sorted(const std::vector<Ref<I>>& items, int (I::*key)()) {
  // Keys are computed once per item, in long long so that the product cannot overflow an int.
  // Order 1 with position 5 gives 1005 and comes before Order 2 with position 0, which gives 2000.
  // Position keys have to stay below 1000 for Order to decide: Order 1 with 1500 gives 2500 and
  // lands after it. Items must not be nil.
  std::vector<std::pair<long long, Ref<I>>> keyed;
  for (const Ref<I>& item : items)
    keyed.push_back({static_cast<long long>(item->Get_Order()) * 1000 + ((*item).*key)(), item});
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Ref<IList> list = MakeRef<TArrayList>();
  for (const auto& entry : keyed) list->Add(entry.second);
  return list;
}

//! An identifier as a filter operand: only its integer value reaches the filter text.
std::string IdOperand(const Variant& id) {
  return std::to_string(id.AsInteger());
}

}  // namespace

// ---- Records -----------------------------------------------------------------------------------

std::string TComponentsPanelRecordBase::IdText() {
  // An id left clear gives an empty text, which both Get_Related methods read as a record without
  // relations.
  Variant id;
  GetFieldValue("ИД", id);
  return id.IsClear() ? std::string() : IdOperand(id);
}

// Groups and panels are tied through a third layer: the member records of the group give panel
// ids, and these are joined into one filter over the panels. For group 5 with panels 3 and 7,
// members are selected by "ИДГруппы=5" and panels by "ИД=3 or ИД=7". Nil when the group has no id
// or no member names a panel.
Ref<IList> TComponentsPanelsEntity::Get_Related() {
  const std::string id = IdText();
  if (id.empty()) return nullptr;
  Ref<ILayersEntityManager> manager = EntityManager();
  Ref<IList> members = manager->GetEntityList(kMembersAlias)->Select("ИДГруппы=" + id);
  std::string filter;
  for (int i = 0; members && i < members->Size(); ++i) {
    Ref<IEntity> member = Supports<IEntity>(members->Get(i));
    // Declared inside the loop so that each member starts with a clear value; a member that is no
    // entity or has no panel id is then skipped instead of repeating the previous id.
    Variant panel;
    if (member) member->GetFieldValue("ИдПанели", panel);
    if (panel.IsClear()) continue;
    if (!filter.empty()) filter += " or ";
    filter += "ИД=" + IdOperand(panel);
  }
  // With no panel ids there is no condition to select by, so the method stops before Select gets
  // an empty filter.
  if (filter.empty()) return nullptr;
  return manager->GetEntityList(kPanelsAlias)->Select(filter);
}

// A button record carries the id of its panel itself, so one selection is enough, without a member
// layer in between.
Ref<IList> TComponentsPanelEntity::Get_Related() {
  const std::string id = IdText();
  if (id.empty()) return nullptr;
  return SelectRelated(kButtonsAlias, "ИдПанели", id);
}

void TComponentsPanelsEntityList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* name : {"Name", "Note"}) RequiredColumn(name);
}

void TComponentsPanelEntityList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* name : {"Name", "Note"}) RequiredColumn(name);
}

// "ИдПанели" is the column TComponentsPanelEntity::Get_Related selects by, so its name has to be
// the same in both places.
void TComponentsPanelElementsEntityList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* name :
       {"ИдПанели", "Name", "Note", "Картинка", "Подсказка", "Стиль", "Нажата", "Индекс"})
    RequiredColumn(name);
}

// ---- Models ------------------------------------------------------------------------------------

TComponentsPanelElement::TComponentsPanelElement() : properties_(MakeRef<TParamValues>()) {}

// Goes through the items in order and compares names exactly, letter case included, so the first
// item of a name hides later ones of the same name. A missing list and a missing name both answer
// Null.
Variant TNamedItemsModel::Get_PropValue(const std::string& name) {
  Ref<IList> items = Items();
  for (int i = 0; items && i < items->Size(); ++i)
    if (ItemName(items->Get(i)) == name) return Variant(items->Get(i));
  return Variant::Null();
}

// `name` only picks the place: the item of that name is replaced where it stands, otherwise the
// new one goes to the end. The item is not renamed and is found later under its own name, so the
// two need to agree.
void TNamedItemsModel::Set_PropValue(const std::string& name, const Variant& value) {
  Ref<IInterface> item = value.IsInterface() ? value.AsInterface() : nullptr;
  // Checked before the list is touched, so a value of the wrong kind raises and changes nothing.
  if (!item || !IsItem(item))
    throw EBaseException(ClassName(), "Не верный тип свойства.", "Установка свойства");
  Ref<IList> items = Items();
  for (int i = 0; i < items->Size(); ++i)
    if (ItemName(items->Get(i)) == name) {
      items->Replace(i, item);
      // A replacement ends here without Appended, so only a real addition is announced.
      return;
    }
  items->Add(item);
  Appended(item);
}

// Adds one record per item behind the inherited properties, under the item's own name, which is
// also the name Get_PropValue compares with.
Ref<IList> TNamedItemsModel::EnumProps() {
  Ref<IList> props = TEventedObject::EnumProps();
  Ref<IList> items = Items();
  for (int i = 0; items && i < items->Size(); ++i)
    props->Add(TParamValues::Create({{Ucorecollection::accPropParams[0], ItemName(items->Get(i))},
                                     {Ucorecollection::accPropParams[1], int(ptObject)},
                                     {Ucorecollection::accPropParams[2], Variant(items->Get(i))}}));
  return props;
}

TComponentsPanel::TComponentsPanel() : elements_(MakeRef<TArrayList>()) {}

std::string TComponentsPanel::ItemName(const Ref<IInterface>& item) {
  Ref<IComponentsPanelElement> element = Supports<IComponentsPanelElement>(item);
  return element ? element->Get_Name() : std::string();
}

// Used by Set_PropValue to admit a value: whatever answers the element interface is accepted,
// whichever class implements it.
bool TComponentsPanel::IsItem(const Ref<IInterface>& value) {
  return static_cast<bool>(Supports<IComponentsPanelElement>(value));
}

void TComponentsPanel::DoFinalize() {
  // The list is swapped for a new one, not cleared: elements_ stays non-nil, and whoever still
  // holds the old list keeps its content. This happens before the base class finalizes.
  elements_ = MakeRef<TArrayList>();
  TNamedItemsModel::DoFinalize();
}

TComponentsPanels::TComponentsPanels() : panels_(MakeRef<TArrayList>()) {}

void TComponentsPanels::Set_Name(const std::string& value) {
  SetInternalObjectName(value);
}

Ref<IList> TComponentsPanels::EnumConnectionPoints() {
  Ref<IList> points = TNamedItemsModel::EnumConnectionPoints();
  // Listing the event goes together with CreateDelegateForEvent, which makes the delegate for the
  // same name; a further event of this class needs both.
  points->Add(ConnectionPointRecord(kSetupButtonEvent));
  return points;
}

Ref<IControllerDelegate> TComponentsPanels::CreateDelegateForEvent(const std::string& eventName) {
  // Only the button setup event gets its delegate here; other names go to the base class.
  if (eventName == kSetupButtonEvent) return MakeRef<TDirectControllerDelegate>(eventName, 1);
  return TNamedItemsModel::CreateDelegateForEvent(eventName);
}

std::string TComponentsPanels::ItemName(const Ref<IInterface>& item) {
  Ref<IComponentsPanel> panel = Supports<IComponentsPanel>(item);
  return panel ? panel->Get_Name() : std::string();
}

bool TComponentsPanels::IsItem(const Ref<IInterface>& value) {
  return static_cast<bool>(Supports<IComponentsPanel>(value));
}

void TComponentsPanels::Appended(const Ref<IInterface>& item) {
  // Set_PropValue calls this after the panel has joined the list, so a handler that looks into the
  // model finds it there.
  FireEvent(kAfterInsertEvent, TParamValues::Create({{"Модель", Variant(Ref<IObject>(this))},
                                                     {"Панель", Variant(item)}}));
}

// The event's parameters serve both ways: handlers get the button's name in them and put their
// answers into the same object, which is read as soon as FireEvent returns. `element` must not be
// nil.
void TComponentsPanels::SetupButton(const Ref<IComponentsPanelElement>& element) {
  Ref<IParamValues> answers = TParamValues::Create({{"Имя", Variant(element->Get_Name())}});
  FireEvent(kSetupButtonEvent, answers);
  static const std::pair<const char*, const char*> kAnswers[] = {
      {"Текст", "Caption"}, {"Нажата", "Down"},
      {"Хинт", "Hint"},     {"ИндексКартинки", "ImageIndex"},
      {"Стиль", "Style"},   {"Видимость", "Visible"}};
  Ref<IParamValues> properties = element->Get_Properties();
  // Only answers that were given are copied. If a handler sets just "Видимость", then "Visible"
  // changes while "Caption", "Down" and the rest keep their values.
  for (const auto& [answer, property] : kAnswers)
    if (answers->Exists(answer)) properties->Set_Value(property, answers->Get_Value(answer));
}

void TComponentsPanels::DoFinalize() {
  panels_ = MakeRef<TArrayList>();
  TNamedItemsModel::DoFinalize();
}

// ---- Factories ---------------------------------------------------------------------------------

namespace {

[[noreturn]] void RaiseNoDescription() {
  throw EBaseException(kNoDescriptionMessage);
}

//! The related records of a record of the tool-panel layers as a vector.
std::vector<Ref<IComponentsPanelRecord>> RelatedOf(const Ref<IEntity>& record) {
  // A record of another kind or one without relations gives an empty vector, so the factories
  // build a model with no items instead of failing. Related items that are not tool-panel records
  // are left out.
  std::vector<Ref<IComponentsPanelRecord>> related;
  Ref<IComponentsPanelRecord> owner = Supports<IComponentsPanelRecord>(record);
  Ref<IList> list = owner ? owner->Get_Related() : nullptr;
  for (int i = 0; list && i < list->Size(); ++i)
    if (Ref<IComponentsPanelRecord> item = Supports<IComponentsPanelRecord>(list->Get(i)))
      related.push_back(item);
  return related;
}

}  // namespace

TComponentsPanelsFactory::TComponentsPanelsFactory()
    : TDescriptionLayerFactory(kGroupsFactoryCaption, kGroupsAlias, "Name") {}

void TComponentsPanelsFactory::NoRecord(const std::string&) {
  // The same error as for an empty name in CreateObject, so both cases look alike to the caller.
  RaiseNoDescription();
}

Ref<IInterface> TComponentsPanelsFactory::CreateObject(const std::string& name,
                                                       const Ref<IParamValues>& params) {
  // An empty name is refused before it reaches the base class.
  if (name.empty()) RaiseNoDescription();
  return TDescriptionLayerFactory::CreateObject(name, params);
}

bool TComponentsPanelsFactory::CreateObjectGetItf(const std::string& name,
                                                  const TInterfaceQuery& iid,
                                                  Ref<IInterface>& object,
                                                  const Ref<IParamValues>& params) {
  // False means that the object was made but lacks the interface asked for, and `object` is then
  // nil. A missing description does not lead to false: the exception raised on the way passes
  // through to the caller.
  object = iid.Query(CreateObject(name, params));
  return static_cast<bool>(object);
}

Ref<IInterface> TComponentsPanelsFactory::MakeObject(const Ref<IEntity>& record) {
  Ref<TComponentsPanels> model = MakeRef<TComponentsPanels>();
  Ref<IComponentsPanelRecord> group = Supports<IComponentsPanelRecord>(record);
  model->Set_Name(group ? group->Get_Name() : std::string());
  // The panels are asked of their own factory, not of every registry the root routes to: a
  // panel name from metadata never reaches another kind of object.
  Ref<IObjectFactory> panelFactory = Uglobalvars::ObjectFactory()->GetChild(kPanelFactoryName);
  // Checked before the related panels are read, so a missing panel factory raises even for a group
  // that has no panels.
  if (!panelFactory) throw EClassNotSupported(kPanelFactoryName);
  std::vector<Ref<IComponentsPanel>> panels;
  int position = 0;
  // The inner `record` hides the parameter, yet RelatedOf still gets the group's record, because
  // the range is evaluated before the loop variable comes into being.
  for (const Ref<IComponentsPanelRecord>& record : RelatedOf(record)) {
    Ref<IComponentsPanel> panel =
        Supports<IComponentsPanel>(panelFactory->CreateObject(record->Get_Name()));
    // One panel that cannot be used as IComponentsPanel ends the whole creation; no model with
    // gaps is handed out.
    if (!panel) throw EInvalidCast();
    // Positions count from 0 in the order of the related records and decide in Sorted between
    // panels of equal Order.
    panel->Set_Position(position++);
    panels.push_back(panel);
  }
  model->Set_Panels(Sorted(panels, &IComponentsPanel::Get_Position));
  return Ref<IComponentsPanels>(model);
}

TComponentsPanelFactory::TComponentsPanelFactory()
    : TDescriptionLayerFactory(kPanelFactoryName, kPanelsAlias, "Name") {}

void TComponentsPanelFactory::NoRecord(const std::string&) {
  RaiseNoDescription();
}

Ref<IInterface> TComponentsPanelFactory::CreateObject(const std::string& name,
                                                      const Ref<IParamValues>& params) {
  // Panel names also arrive from the group factory's records, so a panel record with an empty name
  // raises here and stops the creation of its group.
  if (name.empty()) RaiseNoDescription();
  return TDescriptionLayerFactory::CreateObject(name, params);
}

bool TComponentsPanelFactory::CreateObjectGetItf(const std::string& name,
                                                 const TInterfaceQuery& iid,
                                                 Ref<IInterface>& object,
                                                 const Ref<IParamValues>& params) {
  object = iid.Query(CreateObject(name, params));
  return static_cast<bool>(object);
}

Ref<IInterface> TComponentsPanelFactory::MakeObject(const Ref<IEntity>& record) {
  Ref<TComponentsPanel> panel = MakeRef<TComponentsPanel>();
  Ref<IComponentsPanelRecord> description = Supports<IComponentsPanelRecord>(record);
  panel->Set_Name(description ? description->Get_Name() : std::string());
  std::vector<Ref<IComponentsPanelElement>> elements;
  for (const Ref<IComponentsPanelRecord>& item : RelatedOf(record)) {
    // The concrete button class is needed because the getters below are called on it; a related
    // record of another class is skipped. The pointer is borrowed from `item`, which holds the
    // record during the turn.
    auto* button = dynamic_cast<TComponentsPanelElementsEntity*>(item.get());
    if (!button) continue;
    Ref<TComponentsPanelElement> element = MakeRef<TComponentsPanelElement>();
    element->Set_Index(button->Get_Index());
    element->Set_Name(button->Get_Name());
    element->Set_ViewKind(kButtonViewKind);
    Ref<IParamValues> properties = element->Get_Properties();
    // The caption starts out as the button's name; SetupButton can replace it later, like the four
    // properties below. The property names have to match the right-hand names in its table.
    // "Visible" is not set here and comes only from an answer.
    properties->Set_Value("Caption", Variant(button->Get_Name()));
    properties->Set_Value("Down", Variant(button->Get_Down()));
    properties->Set_Value("Hint", Variant(button->Get_Hint()));
    properties->Set_Value("ImageIndex", Variant(button->Get_Image()));
    properties->Set_Value("Style", Variant(button->Get_Style()));
    elements.push_back(element);
  }
  // Elements of equal Order follow their Index: with Order 1, indexes 3 and 10 give the keys 1003
  // and 1010. Equal indexes keep the order of the records.
  panel->Set_Elements(Sorted(elements, &IComponentsPanelElement::Get_Index));
  return Ref<IComponentsPanel>(panel);
}

// ---- Registration ------------------------------------------------------------------------------

namespace Ucomponentspanels {

namespace {
// One table serves RegisterComponentsPanels and ComponentsPanelsNames, so the registered lists and
// the reported names cannot drift apart. The static is built on first use and does not depend on
// the order in which source files initialize their globals.
const std::vector<Uentitymanager::TEntityListRow>& ListRows() {
  static const std::vector<Uentitymanager::TEntityListRow> rows = {
      Uentitymanager::ListRow<TComponentsPanelsEntityList>(kGroupsAlias),
      Uentitymanager::ListRow<TComponentsPanelEntityList>(kPanelsAlias),
      Uentitymanager::ListRow<TComponentsPanelElementsEntityList>(kButtonsAlias),
  };
  return rows;
}
}  // namespace

void RegisterComponentsPanels() {
  Uentitymanager::RegisterEntityLists(ListRows());
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  root->RegisterChild(kGroupsFactoryName, Ref<IObjectFactory>(MakeRef<TComponentsPanelsFactory>()));
  root->SetChildCaption(kGroupsFactoryName, kGroupsFactoryCaption);
  // The panel factory goes in under kPanelFactoryName, the name by which
  // TComponentsPanelsFactory::MakeObject asks the root for it.
  root->RegisterChild(kPanelFactoryName, Ref<IObjectFactory>(MakeRef<TComponentsPanelFactory>()));
}

TRegisteredNames ComponentsPanelsNames() {
  TRegisteredNames names = Uentitymanager::NamesOf(ListRows());
  // The factory names are repeated by hand, so a RegisterChild call added above needs its line
  // here too.
  names.push_back({"", kGroupsFactoryName});
  names.push_back({"", kPanelFactoryName});
  return names;
}

}  // namespace Ucomponentspanels
