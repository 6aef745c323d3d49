/*
 * Answers whether a user holds a right on a layer and finds a login's user ID, with one select
 * each run through open_, and turns missing rows into a plain false or -1.
 */
#include "platform/host/TableRights.h"

#include "platform/dataset/StaticSet.h"

bool TTableRights::Holds(int rightKind, int32_t userID, int64_t layerID) const {
  const std::vector<std::pair<std::string, Variant>> values = {{"pUser", Variant(userID)},
                                                               {"pRight", Variant(rightKind)},
                                                               {"pKind", Variant(kLayerObjectKind)},
                                                               {"pObject", Variant(layerID)}};
  // Selecting three counts from RDB$DATABASE, Firebird's one-row table, gives a row even for a
  // user without any rights, with zeros in it.
  const Ref<TStaticSet> rows = open_(
      "select (select count(*) from UsersRights ur join DBRights r on (r.ID = ur.RightRef) where "
      "(ur.UserRef = @pUser) and (ur.ObjectKindRef = @pKind) and (ur.ObjRef = @pObject) and "
      "(r.RightKindRef = @pRight) and (r.ObjectKindRef = @pKind) and (coalesce(ur.IsReject, 0) = "
      "0)) Granted, "
      "(select count(*) from UsersRights ur join DBRights r on (r.ID = ur.RightRef) where "
      "(ur.UserRef = @pUser) and (ur.ObjectKindRef = @pKind) and (ur.ObjRef = @pObject) and "
      "(r.RightKindRef = @pRight) and (r.ObjectKindRef = @pKind) and (ur.IsReject = 1)) "
      "Rejected, (select count(*) from UsersInGroups uig join GroupsRights gr on (gr.GroupRef = "
      "uig.GroupRef) join DBRights r on (r.ID = gr.RightRef) where (uig.UserRef = @pUser) and "
      "(gr.ObjectKindRef = @pKind) and (gr.ObjRef = @pObject) and (r.RightKindRef = @pRight) and "
      "(r.ObjectKindRef = @pKind)) Inherited from RDB$DATABASE",
      values);
  if (!rows || rows->IsEmpty()) return false;
  const auto count = [&](const char* field) {
    TField* f = rows->FindField(field);
    // A missing or null field counts as 0.
    return f && !f->IsNull() ? f->AsLargeInt() : 0;
  };
  // A grant of the user's own outweighs a rejection, a group's does not: Granted 0, Inherited 2,
  // Rejected 1 gives false, while Granted 1, Rejected 1 gives true.
  return count("Granted") > 0 || (count("Inherited") > 0 && count("Rejected") == 0);
}

int32_t TTableRights::UserOfLogin(const std::string& login) const {
  // Logins that differ only in case match alike, and the lowest ID answers.
  const Ref<TStaticSet> rows =
      open_("select first 1 ID from DBUsers where upper(UserName) = upper(@pLogin) order by ID",
            {{"pLogin", Variant(login)}});
  if (!rows || rows->IsEmpty() || rows->Fields(0)->IsNull()) return -1;
  return rows->Fields(0)->AsInteger();
}
