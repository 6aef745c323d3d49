/*
 * Decides whether a login holds a right on an object by matching the object's key against the rows
 * of two system layers. GetUserRights and GetGroupRights both go through SelectRights, which takes
 * the key from GetObjectKey and keeps the rows whose fields equal it. CheckRights passes those
 * rows to ReadRight, first the login's own and, when none of them decides, those of the login's
 * groups. Within either step one refusal outweighs the grants. The object stores just the aliases
 * and right kinds, so a check selects its rows anew, and Refresh has the two layers reloaded.
 */
#include "workflow/CommonRightSystemInfoProvider.h"

#include "layer-model/LayersEntityManager.h"
#include "platform/core/CoreBase.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/Text.h"
#include "platform/events/Logging.h"
#include "workflow/UserAndGroupsManager.h"

namespace {

constexpr const char* kLoginField = "ЛогинПользователя";
constexpr const char* kGroupField = "ИмяГруппы";

// The value a key entry holds.
Variant KeyValue(const Ref<IInterface>& value) {
  if (!value) return Variant::Null();
  // The first interface that matches fixes the type, so an entry that offers both text and a
  // number is read as text.
  if (Ref<IStringValue> text = Supports<IStringValue>(value)) return Variant(text->GetValue());
  if (Ref<IIntegerValue> number = Supports<IIntegerValue>(value))
    return Variant(static_cast<long long>(number->GetValue()));
  if (Ref<IFloatValue> number = Supports<IFloatValue>(value)) return Variant(number->GetValue());
  if (Ref<IVarValue> any = Supports<IVarValue>(value)) return any->GetValue();
  throw EIllegalArgumentException("TCommonRightSystemInfoProvider",
                                  "Значение ключа защищаемого объекта не является значением",
                                  "GetObjectKey");
}

// Whether a record's field value equals a key value: numbers as numbers, anything else as text
// ignoring letter case (null reads as an empty text).
bool SameValue(const Variant& field, const Variant& key) {
  // Both sides must be numeric for this test. Otherwise they are compared as text, so a null field
  // matches an empty key text but not a key of 0, which reads as "0".
  if (field.IsNumeric() && key.IsNumeric()) return field.AsDouble() == key.AsDouble();
  const std::string a = field.IsClear() ? std::string() : field.AsString();
  const std::string b = key.IsClear() ? std::string() : key.AsString();
  return Text::SameText(a, b);
}

// The record is dereferenced without a check, so callers must pass something that is an entity.
std::string TextField(const Ref<IEntity>& record, const char* name) {
  Variant value;
  record->GetFieldValue(name, value);
  return value.IsClear() ? std::string() : value.AsString();
}

}  // namespace

TCommonRightSystemInfoProvider::TCommonRightSystemInfoProvider(std::string userRightsAlias,
                                                               std::string groupRightsAlias,
                                                               std::vector<std::string> rightKinds)
    : userRightsAlias_(std::move(userRightsAlias)),
      groupRightsAlias_(std::move(groupRightsAlias)),
      rightKinds_(std::move(rightKinds)) {}

TRightValue TCommonRightSystemInfoProvider::ReadRight(const Ref<IInterface>& record,
                                                      const std::string& rightKind) {
  Ref<IEntity> entity = Supports<IEntity>(record);
  // A missing column is settled before any read and counts as a decision, not as "not set", so in
  // CheckRights it ends the search with a refusal.
  if (!entity || !entity->HasField(rightKind)) return TRightValue::Denied;
  Variant value;
  entity->GetFieldValue(rightKind, value);
  // The identifier serves the log message alone; a record without an ID field is read just the
  // same.
  std::string id;
  if (entity->HasField("ID")) {
    Variant stored;
    entity->GetFieldValue("ID", stored);
    if (!stored.IsClear()) id = stored.AsString();
  }
  return ReadRightValue(value, rightKind, id);
}

TRightValue TCommonRightSystemInfoProvider::ReadRightValue(const Variant& value,
                                                           const std::string& rightKind,
                                                           const std::string& recordId) {
  if (value.IsClear()) return TRightValue::Denied;
  if (value.IsBoolean()) return value.AsBoolean() ? TRightValue::Allowed : TRightValue::Denied;
  // Only 0, 1 and 2 are right values (a number written as text counts as that number); anything
  // else is a damaged record: it denies, and the log says which.
  double number = -1;
  // A failed conversion leaves the number at -1, which is none of the accepted values, so a text
  // such as "abc" reaches the log and the denial below instead of raising.
  try {
    number = value.AsDouble();
  } catch (const EBaseException&) {
  }
  if (number == 2) return TRightValue::NotSet;
  if (number == 1) return TRightValue::Allowed;
  // Zero and damaged values both end in Denied; the difference is that 0 is silent, while 7 or 0.5
  // is logged first.
  if (number != 0)
    Ulogging::Log("Право \"" + rightKind + "\" записи прав" +
                  (recordId.empty() ? std::string() : " ID=" + recordId) +
                  " имеет недопустимое значение \"" + value.AsString() +
                  "\" (допустимы 0, 1, 2 и пусто): право не дано");
  return TRightValue::Denied;
}

Ref<IList> TCommonRightSystemInfoProvider::SelectRights(const std::string& alias,
                                                        const Ref<IInterface>& object) {
  Ref<IStringKeyMap> key = GetObjectKey(object);
  // The key is converted once, before the rows are walked. A null or empty key leaves this list
  // empty, and the loop below then keeps every row.
  std::vector<std::pair<std::string, Variant>> wanted;
  for (int i = 0; key && i < key->Size(); ++i)
    wanted.emplace_back(key->KeyAt(i), KeyValue(key->ValueAt(i)));
  Ref<ILayersEntityManager> manager = Uentitymanager::SystemEntityManager();
  if (!manager)
    throw EBaseException(ClassName(), "Нет менеджера системных слоев для чтения прав", "GetRights");
  Ref<TLayerEntityList> list = manager->GetEntityList(alias);
  Ref<TStaticSet> data = list->GetData();
  // Key fields are checked against the layer's data set rather than row by row, so a wrongly
  // configured layer raises even when it has no rows.
  for (const auto& [field, value] : wanted)
    if (!data->FindField(field))
      throw EBaseException(ClassName(), "В слое прав " + alias + " нет ключевого поля " + field,
                           "GetRights");
  Ref<TArrayList> result = MakeRef<TArrayList>();
  for (int i = 0; i < list->Size(); ++i) {
    Ref<IInterface> record = list->Get(i);
    Ref<IEntity> entity = Supports<IEntity>(record);
    // A row must equal the key in all its fields. With the key A=1, B=2, a row holding 1 and 3
    // passes A, fails at B and is left out.
    bool matches = true;
    for (const auto& [field, value] : wanted) {
      Variant stored;
      entity->GetFieldValue(field, stored);
      if (!SameValue(stored, value)) {
        matches = false;
        break;
      }
    }
    if (matches) result->Add(record);
  }
  return result;
}

Ref<IList> TCommonRightSystemInfoProvider::GetUserRights(const Ref<IInterface>& object) {
  return SelectRights(userRightsAlias_, object);
}

Ref<IList> TCommonRightSystemInfoProvider::GetGroupRights(const Ref<IInterface>& object) {
  return SelectRights(groupRightsAlias_, object);
}

bool TCommonRightSystemInfoProvider::HasRights(const Ref<IInterface>& object) {
  // Only the presence of rows counts, not what they say: an object whose single row holds 0 still
  // answers true.
  return GetUserRights(object)->Size() > 0 || GetGroupRights(object)->Size() > 0;
}

bool TCommonRightSystemInfoProvider::CheckRights(const Ref<IInterface>& object,
                                                 const std::string& login,
                                                 const std::string& rightKind) {
  // Both selections are made up front, so an unreadable group layer raises here even if the user's
  // own rows would have decided.
  Ref<IList> userRights = GetUserRights(object);
  Ref<IList> groupRights = GetGroupRights(object);

  // The user's own records.
  bool allowed = true;
  // Stays false when the login has no rows or all of them read as not set; that is what sends the
  // check on to the groups.
  bool decided = false;
  // The loop stops at the first refusal. Values 2, 1, 0 in the login's rows are skipped, granted,
  // then refused, and the result is false; 2, 1 gives true.
  for (int i = 0; allowed && i < userRights->Size(); ++i) {
    Ref<IInterface> record = userRights->Get(i);
    if (!Text::SameText(TextField(Supports<IEntity>(record), kLoginField), login)) continue;
    // Inside this switch "continue" goes to the next row and so skips the assignment of decided,
    // while "break" leaves just the switch and reaches it.
    switch (ReadRight(record, rightKind)) {
      case TRightValue::NotSet:
        continue;
      case TRightValue::Denied:
        allowed = false;
        break;
      case TRightValue::Allowed:
        allowed = true;
        break;
    }
    decided = true;
  }
  if (decided) return allowed;

  // The records of the user's groups.
  Ref<IUserAndGroupsManager> users =
      Uglobalvars::ObjectFactory()->GetSingletonAs<IUserAndGroupsManager>(
          Uusers::kUserAndGroupsManagerName);
  if (!users)
    throw EBaseException(ClassName(),
                         "Менеджер пользователей и групп не зарегистрирован в фабрике как сервис",
                         "CheckRights");
  Ref<IList> groups = users->GetUserGroups(login);
  // A user without groups is refused here, before the group rows are looked at.
  if (groups->Size() == 0) return false;
  allowed = true;
  bool anySet = false;
  for (int g = 0; allowed && g < groups->Size(); ++g) {
    const std::string group = Supports<IStringValue>(groups->Get(g))->GetValue();
    for (int i = 0; allowed && i < groupRights->Size(); ++i) {
      Ref<IInterface> record = groupRights->Get(i);
      const TRightValue right = ReadRight(record, rightKind);
      // Counted before the group name is compared, so a row of a group the user is not in also
      // marks the right as set for this object.
      if (right != TRightValue::NotSet) anySet = true;
      if (!Text::SameText(TextField(Supports<IEntity>(record), kGroupField), group)) continue;
      if (right == TRightValue::NotSet) continue;
      decided = true;
      allowed = right == TRightValue::Allowed;
    }
  }
  // If some row sets the right, one of the user's groups must have granted it: with a single row
  // giving 1 to group A, a member of B alone gets false because decided is still false. If no row
  // sets it (no group rows, or all hold 2), allowed is still true and the right is granted.
  return anySet ? allowed && decided : allowed;
}

void TCommonRightSystemInfoProvider::Refresh() {
  Uentitymanager::ReloadSystemLayers({userRightsAlias_, groupRightsAlias_});
}
