/*
 * Hides the controls of a built form that the current user may not use. Perform first collects the
 * login, the user's groups and the id of the described interface, and raises when the interface
 * object, a needed service or the description is missing. It then goes through the group records,
 * which add to a count per control, and after them the user records, which overwrite that count.
 * Only when both passes are done are the controls with a count above zero hidden. The order
 * matters: with the passes swapped, group records would add to a count the user record had
 * settled.
 */
#include "workflow/OperationRights.h"

#include <algorithm>
#include <vector>

#include "controllers/ObjectPath.h"
#include "layer-model/LayerEntityList.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/RecordAdapter.h"
#include "platform/core/Collections.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "workflow/UserAndGroupsManager.h"

namespace {

constexpr const char* kMethod = "CheckOperationRights";

Variant FieldValue(const Ref<IEntity>& record, const char* name) {
  Variant value;
  if (record->HasField(name)) record->GetFieldValue(name, value);
  return value;
}

std::string FieldText(const Ref<IEntity>& record, const char* name) {
  const Variant value = FieldValue(record, name);
  return value.IsClear() ? std::string() : value.AsString();
}

//! Whether a field value equals a key: numbers as numbers, anything else as text ignoring case.
bool Same(const Variant& field, const Variant& key) {
  // An empty value equals nothing, not even another empty one, so a rights record without an
  // interface id is never taken for a match.
  if (field.IsClear() || key.IsClear()) return false;
  // Two numbers compare by value, so 5 and 5.0 are equal; a number against a text falls through to
  // the text comparison.
  if (field.IsNumeric() && key.IsNumeric()) return field.AsDouble() == key.AsDouble();
  return Text::SameText(field.AsString(), key.AsString());
}

//! The records of a system layer in its order.
std::vector<Ref<IEntity>> Records(const Ref<ILayersEntityManager>& manager,
                                  const std::string& alias) {
  Ref<TLayerEntityList> list = manager->GetEntityList(alias);
  std::vector<Ref<IEntity>> records;
  // A missing list gives no records rather than an error, and items that are not entities are left
  // out.
  for (int i = 0; list && i < list->Size(); ++i)
    if (Ref<IEntity> record = Supports<IEntity>(list->Get(i))) records.push_back(record);
  return records;
}

// Empty values and values whose conversion raises become 0, and fractions are cut off: 1.9 gives 1
// and 0.9 gives 0.
int IntValue(const Variant& value) {
  if (value.IsClear()) return 0;
  try {
    return static_cast<int>(value.AsDouble());
  } catch (const EBaseException&) {
    return 0;
  }
}

//! The element views of a composite view's "ChildViews" that are composite views themselves.
std::vector<Ref<ICompositeView>> ChildComposites(const Ref<ICompositeView>& view) {
  std::vector<Ref<ICompositeView>> children;
  Ref<IObjectPropsAccessor> accessor = Supports<IObjectPropsAccessor>(view);
  if (!accessor) return children;
  Variant list;
  try {
    list = accessor->GetValue("ChildViews");
  } catch (const EBaseException&) {
    // A view whose "ChildViews" cannot be read counts as having no children, so the search goes on
    // elsewhere.
    return children;
  }
  Ref<IList> items = list.IsInterface() ? Supports<IList>(list.AsInterface()) : nullptr;
  for (int i = 0; items && i < items->Size(); ++i)
    if (Ref<ICompositeView> child = Supports<ICompositeView>(items->Get(i)))
      children.push_back(child);
  return children;
}

Ref<IView> FindByName(const Ref<ICompositeView>& view, const std::string& name) {
  // The view's own elements come before those of nested views. Among the children the whole
  // subtree of the first is searched before the second, so a deep match in the first wins over a
  // direct one in the second.
  if (Ref<IView> found = view->GetElement(name)) return found;
  for (const Ref<ICompositeView>& child : ChildComposites(view))
    if (Ref<IView> found = FindByName(child, name)) return found;
  return nullptr;
}

//! The control's entry of the call: the control and its count.
struct TControlEntry {
  Ref<IView> Control;
  int Count = 0;
};

// Entries are keyed by the control object, so records that reach one control by different names
// share a count. The returned reference points into the vector and may dangle after the next call
// that adds an entry, so use it at once.
TControlEntry& EntryOf(std::vector<TControlEntry>& entries, const Ref<IView>& control) {
  for (TControlEntry& entry : entries)
    if (entry.Control.get() == control.get()) return entry;
  entries.push_back({control, 0});
  return entries.back();
}

}  // namespace

Ref<IView> TCheckOperationRights::FindControl(const Ref<ICompositeView>& form,
                                              const std::string& button) {
  // A dot anywhere in the text makes it an object path, so a control whose own name contains a dot
  // is not found by the name search.
  if (button.find('.') == std::string::npos) return FindByName(form, button);
  const Variant value = Uobjectpath::GetValueByPath(Variant(Ref<IInterface>(form)), button);
  if (!value.IsInterface() || !value.AsInterface()) return nullptr;
  return Supports<IView>(value.AsInterface());
}

void TCheckOperationRights::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Интерфейс", "Форма"});
  const Variant uiValue = params->Get_Value("Интерфейс");
  Ref<IObject> ui = uiValue.IsInterface() ? Supports<IObject>(uiValue.AsInterface()) : nullptr;
  const std::string kind = ui ? ui->GetClass()->ClassName() : std::string();
  // The class name must match exactly, so a derived class under another name is refused. A missing
  // object leaves the kind empty and is refused here too, which is why later code can use the
  // interface object.
  if (kind != "TDeclaredUserInterface" && kind != "TUserInterface")
    throw EBaseException(
        ClassName(), "Нельзя вызывать этот обработчик для данного вида объектов: " + kind, kMethod);
  Ref<ICompositeView> form = Supports<ICompositeView>(params->Get_Value("Форма").AsInterface());
  if (!form) throw EInvalidCast();
  Ref<IObjectPropsAccessor> uiProps = Supports<IObjectPropsAccessor>(ui);
  const std::string name = uiProps ? uiProps->GetValue("Name").AsString() : std::string();

  Ref<IUserAndGroupsManager> users =
      Uglobalvars::ObjectFactory()->GetSingletonAs<IUserAndGroupsManager>(
          Uusers::kUserAndGroupsManagerName);
  if (!users)
    throw EBaseException(ClassName(),
                         "Менеджер пользователей и групп не зарегистрирован в фабрике как сервис",
                         kMethod);
  std::string login;
  users->GetCurrentUserLogin(login);
  std::vector<std::string> groups;
  if (Ref<IList> list = users->GetUserGroups(login))
    for (int i = 0; i < list->Size(); ++i)
      if (Ref<IStringValue> group = Supports<IStringValue>(list->Get(i)))
        groups.push_back(group->GetValue());

  Ref<ILayersEntityManager> manager;
  try {
    manager = Supports<ILayersEntityManager>(
        Uglobalvars::ObjectFactory()->CreateObject("LayersEntityManager"));
  } catch (const EBaseException&) {
    // A failed creation and an object of the wrong type end in the same error below.
    manager = nullptr;
  }
  if (!manager) throw EBaseException(ClassName(), "Не могу получить EntityManager", kMethod);

  Variant interfaceId;
  for (const Ref<IEntity>& record : Records(manager, Uoperationrights::kInterfacesAlias))
    if (Text::SameText(FieldText(record, "Наименование"), name)) {
      interfaceId = FieldValue(record, "ИД");
      break;
    }
  // Reached with an empty id both when no description has the name and when the first one that has
  // it carries no id.
  if (interfaceId.IsClear())
    throw EBaseException(ClassName(), "Не найден предоставленный интерфейс " + name, kMethod);

  std::vector<TControlEntry> entries;
  const std::vector<Ref<IEntity>> groupNames = Records(manager, Uoperationrights::kGroupsAlias);
  for (const Ref<IEntity>& record : Records(manager, Uoperationrights::kGroupRightsAlias)) {
    if (!Same(FieldValue(record, "ИДИнтерфейс"), interfaceId)) continue;
    const std::string button = FieldText(record, "Кнопка");
    const Variant groupId = FieldValue(record, "ИДГруппы");
    std::string group;
    for (const Ref<IEntity>& g : groupNames)
      if (Same(FieldValue(g, "ID"), groupId)) {
        group = FieldText(g, "ИмяГруппы");
        break;
      }
    // Only values of 1 and above forbid; an empty field reads as 0 and the record is passed over.
    if (IntValue(FieldValue(record, "Запретить")) <= 0) continue;
    Ref<IView> control = FindControl(form, button);
    if (!control) continue;
    // One record adds at most 1, however many entries of the user's group list match its group
    // name.
    if (std::any_of(groups.begin(), groups.end(),
                    [&](const std::string& g) { return Text::SameText(g, group); }))
      ++EntryOf(entries, control).Count;
  }
  for (const Ref<IEntity>& record : Records(manager, Uoperationrights::kUserRightsAlias)) {
    if (!Text::SameText(FieldText(record, "ЛогинПользователя"), login) ||
        !Same(FieldValue(record, "ИДИнтерфейс"), interfaceId))
      continue;
    Ref<IView> control = FindControl(form, FieldText(record, "Кнопка"));
    if (!control) continue;
    // The entry is made even if the group pass never met this control, starting from 0.
    TControlEntry& entry = EntryOf(entries, control);
    const Variant forbid = FieldValue(record, "Запретить");
    // An empty field has to be caught before IntValue, which would turn it into 0, and 0 has a
    // meaning of its own below.
    if (forbid.IsClear()) continue;
    const int value = IntValue(forbid);
    // The count is replaced, not added to. For a user in three groups, two of which forbid the
    // control, the group pass leaves 2; a user record with 1 makes it 0 and one with 0 makes it 3.
    // Other numbers keep the 2, and a later user record overrides an earlier one.
    if (value == 0)
      entry.Count = static_cast<int>(groups.size());
    else if (value == 1)
      entry.Count = 0;
  }
  // Visibility is only ever switched off here, so a second call on the same form does not bring
  // back a control hidden earlier.
  for (const TControlEntry& entry : entries) {
    if (entry.Count <= 0) continue;
    Ref<IObjectPropsAccessor> control = Supports<IObjectPropsAccessor>(entry.Control);
    if (!control)
      throw EBaseException(
          ClassName(), "У элемента " + entry.Control->GetName() + " нет свойства Visible", kMethod);
    control->SetValue("Visible", false);
  }
}
