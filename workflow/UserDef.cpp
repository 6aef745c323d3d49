/*
 * Reads users, groups and memberships as records and resolves the links between them on each call.
 * A user's groups and a group's users take the same path: the membership rows that carry the
 * owner's ID are selected, and each row is followed to the record on its other side through its
 * reference field. The list classes check the columns these steps rely on when they bind, and the
 * registration ties each list class to the alias the lookups use.
 */
#include "workflow/UserDef.h"

using namespace Uuserdefs;

namespace {

// The records a membership list selects by `field` = `id`, each turned by `follow` into the
// record on the other side.
template <class F>
Ref<IList> FollowMemberships(TRecordAdapter& owner, const char* field, F follow) {
  Ref<IList> memberships = owner.SelectRelated(kMembershipsAlias, field, owner.FieldAsString("ID"));
  Ref<TArrayList> result = MakeRef<TArrayList>();
  for (int i = 0; i < memberships->Size(); ++i) {
    Ref<IUserAndGroupDef> membership = Supports<IUserAndGroupDef>(memberships->Get(i));
    // One row that is no membership fails the whole call, so a caller gets no partial list.
    if (!membership) throw EInvalidCast();
    // Get_Group and Get_User raise on a broken reference, so a membership pointing at a deleted
    // record fails the call instead of being skipped.
    result->Add(Ref<IInterface>(follow(*membership)));
  }
  return result;
}

// The entity of `alias` whose "ID" equals the value of `field` of `record`, as I; nil when the
// field is null or no record has that ID.
template <class I>
Ref<I> FindByID(TRecordAdapter& record, const char* alias, const char* field) {
  if (record.IsFieldNull(field)) return nullptr;
  Variant id;
  record.GetFieldValue(field, id);
  Ref<I> found;
  // Without a match `found` keeps its initial nil, the same answer as for a null reference; the
  // callers turn both into their error.
  record.EntityManager()->GetEntityList(alias)->FindByKey("ID", id, found);
  return found;
}

}  // namespace

Ref<IList> TUserDef::Get_Groups() {
  return FollowMemberships(*this, "СсылкаНаПользователя",
                           [](IUserAndGroupDef& m) { return m.Get_Group(); });
}

Ref<IList> TUserGroupDef::Get_Users() {
  return FollowMemberships(*this, "СсылкаНаГруппу",
                           [](IUserAndGroupDef& m) { return m.Get_User(); });
}

Ref<IUserGroupDef> TUserAndGroupDef::Get_Group() {
  Ref<IUserGroupDef> group = FindByID<IUserGroupDef>(*this, kGroupsAlias, "СсылкаНаГруппу");
  if (!group) throw EBaseException(ClassName(), "Не найдена группа по ссылке", "Get_Group");
  return group;
}

Ref<IUserDef> TUserAndGroupDef::Get_User() {
  Ref<IUserDef> user = FindByID<IUserDef>(*this, kUsersAlias, "СсылкаНаПользователя");
  if (!user) throw EBaseException(ClassName(), "Не найден пользователь по ссылке", "Get_User");
  return user;
}

void TUserDefList::BindColumns(const std::string& alias) {
  TLayerEntityList::BindColumns(alias);
  for (const char* name : {"ID", "ИмяПользователя", "ЛогинПользователя"}) RequiredColumn(name);
  // Has to follow the column check above, as the index is built on that column.
  GetData()->SetIndexFieldNames("ЛогинПользователя");
}

void TUserGroupDefList::BindColumns(const std::string& alias) {
  TLayerEntityList::BindColumns(alias);
  for (const char* name : {"ID", "ИмяГруппы"}) RequiredColumn(name);
}

void TUserAndGroupDefList::BindColumns(const std::string& alias) {
  TLayerEntityList::BindColumns(alias);
  for (const char* name : {"СсылкаНаПользователя", "СсылкаНаГруппу"}) RequiredColumn(name);
}

namespace Uuserdefs {

void RegisterUserDefLists() {
  Uentitymanager::RegisterEntityListClass<TUserDefList>(kUsersAlias);
  Uentitymanager::RegisterEntityListClass<TUserGroupDefList>(kGroupsAlias);
  Uentitymanager::RegisterEntityListClass<TUserAndGroupDefList>(kMembershipsAlias);
}

}  // namespace Uuserdefs
