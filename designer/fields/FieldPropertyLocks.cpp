/*
 * Decides which properties of a field description apply to its row, from the row's role
 * ("РольПоля") and type ("ТипПоля"), and enforces the answer in two ways. When a cell is about to
 * be edited, the permission listener maps its column to a lock controller, which reads the row
 * through the layer and answers locked or not. When the role or type changes, the clearing
 * controller empties the values that no longer apply. Both paths end in the same rule table, so a
 * cell's lock and its clearing follow one condition.
 */
#include "designer/fields/FieldPropertyLocks.h"

#include <algorithm>
#include <initializer_list>

#include "layer-model/LayerDescription.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/ControllerDelegate.h"
#include "platform/events/LayerInterfaces.h"

namespace Ufieldpropertylocks {

namespace {

bool In(int value, std::initializer_list<int> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

//! One property and when it applies; a property may stand over a column of another name.
struct TPropertyRule {
  // The name that is matched against each lock controller's PropertyText; Column is only a second
  // name for finding the same rule.
  const char* Name;
  bool (*Applies)(int role, int type);
  const char* Column = nullptr;  //!< the field layer's column of the property, when not Name
};

//! The rule, one row per property, in the order of the lock controllers.
const std::vector<TPropertyRule>& Rules() {
  // Conditions are pure functions of role and type. For example, "НатуральныйКлюч" applies to role
  // 1 with type 3 and to role 0 with type 13, but role 1 with type 15 fails on the last test.
  static const std::vector<TPropertyRule> rules = {
      {"Редактируемость",
       [](int r, int t) {
         return In(r, {1, 2, 4}) || In(t, {14, 19});
       }},
      {"Обязательное",
       [](int r, int) {
         return In(r, {1, 2});
       }},
      {"РазмерПоля",
       [](int, int t) {
         return In(t, {3, 10, 20, 21});
       }},
      {"Маска",
       [](int, int t) {
         return In(t, {1, 2, 3, 4, 6, 10, 20, 21, 22});
       }},
      // The field layer holds the enumeration in "ПеречислениеИД": a row that stops being an
      // enumeration loses it there.
      {"Перечисление",
       [](int, int t) {
         return In(t, {8, 18});
       },
       "ПеречислениеИД"},
      {"АгрегирующаяФункция",
       [](int r, int) {
         return In(r, {2, 3});
       }},
      {"ИмяСубТипа",
       [](int, int t) {
         return In(t, {6, 13, 14, 15, 19, 22});
       }},
      {"ИмяХранимогоСправочника", [](int, int t) { return t == 13; }},
      {"ТипВключения",
       [](int r, int t) {
         // Types 6, 13, 14, 19 and 22 qualify under any role; types 1, 3, 5, 10 and 12 need role 1
         // or 2 as well. So type 3 applies with role 1 and not with role 4.
         return In(t, {6, 13, 14, 19, 22}) || (In(r, {1, 2}) && In(t, {1, 3, 5, 6, 10, 12, 22}));
       }},
      {"НатуральныйКлюч",
       [](int r, int t) {
         return (In(r, {1, 2}) || In(t, {6, 13, 22})) && t != 15;
       }},
  };
  return rules;
}

// Accepts either name of a property, so "Перечисление" and "ПеречислениеИД" give the same rule.
// The pointer stays valid because the table is static and constant; null means the column is not
// governed here.
const TPropertyRule* FindRule(const std::string& property) {
  for (const TPropertyRule& rule : Rules())
    if (property == rule.Name || (rule.Column && property == rule.Column)) return &rule;
  return nullptr;
}

// An absent or null field reads as -1, which is in none of the rule sets, so a row with neither
// role nor type has every listed property locked.
int IntegerOf(TStaticSet& data, const char* column) {
  TField* field = data.FindField(column);
  return !field || field->IsNull() ? -1 : field->AsInteger();
}

}  // namespace

const std::vector<std::string>& LockedPropertyNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const TPropertyRule& rule : Rules()) list.emplace_back(rule.Name);
    return list;
  }();
  return names;
}

// A property without a rule applies to every row, which keeps unrelated columns editable and
// uncleared.
bool PropertyApplies(const std::string& property, int role, int type) {
  const TPropertyRule* rule = FindRule(property);
  return !rule || rule->Applies(role, type);
}

bool FieldPropertyApplies(const std::string& property, TStaticSet& data) {
  if (!FindRule(property)) return true;
  return PropertyApplies(property, IntegerOf(data, "РольПоля"), IntegerOf(data, "ТипПоля"));
}

// Gives the rules' own names in table order: a locked enumeration is reported as "Перечисление",
// even though its column is "ПеречислениеИД".
std::vector<std::string> LockedProperties(TStaticSet& data) {
  std::vector<std::string> locked;
  for (const std::string& name : LockedPropertyNames())
    if (!FieldPropertyApplies(name, data)) locked.push_back(name);
  return locked;
}

// Resolves the column to its rule first, then looks for the controller by the rule's main name, so
// an aliased column finds its lock too. A rule added to the table also needs a row here: without
// one the result is empty and CanModify allows the edit.
std::string LockControllerOfColumn(const std::string& column) {
  const TPropertyRule* rule = FindRule(column);
  if (!rule) return {};
  struct TLock {
    const char* Property;
    const char* Controller;
  };
  static const TLock kLocks[] = {
      {TLockFieldReadOnlyController::PropertyText, TLockFieldReadOnlyController::RegisteredName},
      {TLockFieldRequiredController::PropertyText, TLockFieldRequiredController::RegisteredName},
      {TLockFieldFieldSizeController::PropertyText, TLockFieldFieldSizeController::RegisteredName},
      {TLockFieldMaskController::PropertyText, TLockFieldMaskController::RegisteredName},
      {TLockFieldEnumController::PropertyText, TLockFieldEnumController::RegisteredName},
      {TLockFieldAggregateFuncController::PropertyText,
       TLockFieldAggregateFuncController::RegisteredName},
      {TLockFieldSubTypeNameController::PropertyText,
       TLockFieldSubTypeNameController::RegisteredName},
      {TLockFieldSubTypeStoredNameController::PropertyText,
       TLockFieldSubTypeStoredNameController::RegisteredName},
      {TLockFieldAggregationTypeController::PropertyText,
       TLockFieldAggregationTypeController::RegisteredName},
      {TLockFieldNaturalKeyController::PropertyText,
       TLockFieldNaturalKeyController::RegisteredName},
  };
  for (const TLock& lock : kLocks)
    if (std::string(rule->Name) == lock.Property) return lock.Controller;
  return {};
}

// Can be repeated on one layer: an existing TFieldLocksPermission among the event's listeners ends
// the call, so a second one is not connected.
void ConnectFieldLocks(const Ref<ILayer>& layer) {
  if (!layer) return;
  constexpr const char* kEvent = "МожноРедактироватьПоле";
  if (Ref<IControllerDelegate> delegate = layer->Get_Delegate(kEvent))
    for (int i = 0; i < delegate->Get_ListenerCount(); ++i)
      if (dynamic_cast<TFieldLocksPermission*>(delegate->Get_Listener(i).get())) return;
  layer->ConnectController(kEvent, Ref<IController>(MakeRef<TFieldLocksPermission>()));
}

}  // namespace Ufieldpropertylocks

void TFieldLocksPermission::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "ИмяПоля"});
  params->Set_AsBoolean("Результат", CanModify(params->Get_AsItf<ILayer>("Слой"),
                                               params->Get_AsString("ИмяПоля"), true));
}

// Runs the column's lock controller on a fresh parameter set holding just the layer, and inverts
// its "Результат": the controller answers "locked", this method "may edit".
bool TFieldLocksPermission::CanModify(const Ref<ILayer>& layer, const std::string& fieldName,
                                      bool) {
  const std::string lock = Ufieldpropertylocks::LockControllerOfColumn(fieldName);
  if (lock.empty()) return true;
  Ref<IParamValues> params = TParamValues::Create({{"Слой", Variant(Ref<IInterface>(layer))}});
  Ucontrollersitf::CreateController(lock)->Perform(params);
  return !params->Get_AsBoolean("Результат");
}

void TFieldLockController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  // Locked is the starting answer, so a null layer or a layer without data is refused; only a row
  // whose property applies unlocks it.
  bool locked = true;
  // Another layer answers locked without its rows being read.
  if (layer && Text::SameText(LayerAliasOf(layer), Ufieldpropertylocks::kFieldDescriptionsAlias))
    if (Ref<TStaticSet> data = layer->GetData())
      locked = !Ufieldpropertylocks::FieldPropertyApplies(Property(), *data);
  params->Set_AsBoolean("Результат", locked);
}

void TClearLockedFieldsController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой", "ИмяПоля"});
  const std::string changed = params->Get_AsString("ИмяПоля");
  // Only these two columns feed the rules. Neither has a rule of its own, so clearing never
  // touches them, and a change of any other column ends here.
  if (changed != "РольПоля" && changed != "ТипПоля") return;
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  Ref<TStaticSet> data = layer ? layer->GetData() : nullptr;
  if (!data || !data->Active()) return;
  // Collected before anything is cleared, so a row with nothing to empty is not put into edit.
  // With role 1, a type changed from 8 to 6 collects a filled "ПеречислениеИД" but keeps "Маска",
  // which type 6 allows.
  std::vector<TField*> cleared;
  for (int i = 0; i < data->FieldCount(); ++i) {
    TField* field = data->Fields(i);
    if (!field->IsNull() && !Ufieldpropertylocks::FieldPropertyApplies(field->FieldName(), *data))
      cleared.push_back(field);
  }
  if (cleared.empty()) return;
  // A row already being edited or inserted is left in that state for whoever began it to post;
  // only an edit started here is posted here.
  const bool started = data->State() == dsBrowse;
  if (started) data->Edit();
  for (TField* field : cleared) field->Clear();
  if (started) data->Post();
}
