// The data of the rights pages apart from the form: their scripts and fields, the check states
// computed after a load, which statements a changed row runs, and the texts of the titles.
#include "interface-forms/layers/LayerRights.h"

#include "platform/core/Text.h"
#include "platform/dataset/Relation.h"
#include "platform/dataset/StaticSet.h"

namespace {

//! The check state of a right as loaded: a direct rejection without a group's right is not
//! held; a direct, not rejected row or a group's right is.
std::string CheckExpression(const char* prefix, int kind) {
  // The prefix must match the field names, since the expression is put together from it. With
  // ExecTask and 6 it starts "((ExecTaskRightKindRef=6) and (ExecTaskIsReject=1) and
  // (InheritedExecTaskRights=0))?0:". A right that is inherited and also rejected gives 1: the box
  // stays checked, and the refusal is seen in the rejection column alone.
  const std::string p = prefix, k = std::to_string(kind);
  return "((" + p + "RightKindRef=" + k + ") and (" + p + "IsReject=1) and (Inherited" + p +
         "Rights=0))?0:((((" + p + "RightKindRef=" + k + ") and (" + p +
         "IsReject=0)) or (Inherited" + p + "Rights=1))?1:0)";
}

}  // namespace

namespace Ulayerrights {

// The first select gives a row for each database user, and the next two give a row for each group
// through which a user holds a right. The GroupData section folds these by UserRef with Max, so a
// user who gets a right from three groups still has the value 1. The order of the ModifyData
// statements is a contract with RightsProcessSection: inserts at 0 and 1, deletes at 2 and 3,
// updates at 4 and 5, with tasks before data in each pair.
std::string UsersScript() {
  // The left joins keep users who have no row of a right; their ExecTaskID or ModifyDataID and
  // their IsReject are then null, and HasRow depends on that. r1 and r2 find the right by its kind
  // alone, so an insert has its RightRef even when nothing is stored yet. rr1 and rr2 go through
  // the stored row, so the right kind is filled in only for a user who has one.
  return "[PumpData] {select ur1.ID ExecTaskID, ur2.ID ModifyDataID, rc.ClientID, o.Name OrgName, "
         "dbu.ID UserRef, dbu.USERNAME Name, ur1.IsReject ExecTaskIsReject, ur2.IsReject "
         "ModifyDataIsReject, r1.ObjectKindRef, r1.ID ExecTaskRightRef, r2.ID ModifyDataRightRef, "
         "rr1.RightKindRef ExecTaskRightKindRef, rr2.RightKindRef ModifyDataRightKindRef, 0 "
         "InheritedExecTaskRights, 0 InheritedModifyDataRights, 0 ExecTaskOnlyUpdateScript, 0 "
         "ModifyDataOnlyUpDateScript from DBUsers dbu left join RemoteClient rc on "
         "(dbu.REMOTECLIENTREF = rc.ID) left join DBRights r1 on ((r1.RightKindRef = @pExecTask) "
         "and (r1.ObjectKindRef=@pObjectKindRef)) left join DBRights r2 on ((r2.RightKindRef = "
         "@pModifyData) and (r2.ObjectKindRef=@pObjectKindRef)) left join UsersRights ur1 on "
         "((ur1.UserRef=dbu.ID) and (ur1.ObjectKindRef = @pObjectKindRef) and (ur1.ObjRef = "
         "@MasterID)and (ur1.RightRef = R1.ID)) left join UsersRights ur2 on ((ur2.UserRef=dbu.ID) "
         "and (ur2.ObjectKindRef = @pObjectKindRef) and (ur2.ObjRef = @MasterID)and (ur2.RightRef "
         "= R2.ID)) left join DBRights rr1 on (rr1.id = ur1.rightref) left join DBRights rr2 on "
         "(rr2.id = ur2.rightref) left join Organizations o on (o.ID = rc.Organization)}\n"
         "{select uig.UserRef, 1 InheritedExecTaskRights from UsersInGroups uig left join "
         "DBRights r1 on ((r1.RightKindRef = @pExecTask) and (r1.ObjectKindRef=@pObjectKindRef)) "
         "left join GroupsRights gr on (gr.GroupRef = uig.GroupRef) where (gr.ObjectKindRef = "
         "@pObjectKindRef)and (gr.ObjRef = @MasterID) and (r1.ID=gr.RightRef)}\n"
         "{select uig.UserRef, 1 InheritedModifyDataRights from UsersInGroups uig left join "
         "DBRights r1 on ((r1.RightKindRef = @pModifyData) and "
         "(r1.ObjectKindRef=@pObjectKindRef)) left join GroupsRights gr on (gr.GroupRef = "
         "uig.GroupRef) where (gr.ObjectKindRef = @pObjectKindRef)and (gr.ObjRef = @MasterID) and "
         "(r1.ID=gr.RightRef)}\n"
         "[GroupData] {keys=UserRef}\n"
         "{insert=false;default=false;keys=UserRef;UserRef=UserRef;"
         "InheritedExecTaskRights=Max(InheritedExecTaskRights)}\n"
         "{keys=UserRef}\n"
         "{insert=false;default=false;keys=UserRef;UserRef=UserRef;"
         "InheritedModifyDataRights=Max(InheritedModifyDataRights)}\n"
         "[ModifyData] {insert into UsersRights(UserRef, RightRef, ObjectKindRef, IsReject, "
         "ObjRef) "
         "values (@UserRef, @ExecTaskRightRef, @ObjectKindRef, @ExecTaskIsReject, @ObjRef)}\n"
         "{insert into UsersRights(UserRef, RightRef, ObjectKindRef, IsReject, ObjRef) values "
         "(@UserRef, @ModifyDataRightRef, @ObjectKindRef, @ModifyDataIsReject, @ObjRef)}\n"
         "{delete from UsersRights where (ID = @ExecTaskID)}\n"
         "{delete from UsersRights where (ID = @ModifyDataID)}\n"
         "{update UsersRights set IsReject = @ExecTaskIsReject where ID = @ExecTaskID}\n"
         "{update UsersRights set IsReject = @ModifyDataIsReject where ID = @ModifyDataID}";
}

// Follows the users' script without inheritance and rejection, so there is no GroupData section
// and no update. Its four statements keep the same alternation of tasks and data, inserts first
// and deletes after them.
std::string GroupsScript() {
  // As on the users' page, the ID of the right comes from its kind and the right kind from the
  // stored row. A group without the right still has what its insert needs.
  return "[PumpData] {select gr1.ID ExecTaskID, gr2.ID ModifyDataID, dbg.ID GroupRef, dbg.Name "
         "GroupName, r1.ObjectKindRef, r1.ID ExecTaskRightRef, r2.ID ModifyDataRightRef, "
         "rr1.RightKindRef ExecTaskRightKindRef, rr2.RightKindRef ModifyDataRightKindRef from "
         "DBGroups dbg left join DBRights r1 on ((r1.RightKindRef = @pExecTask) and "
         "(r1.ObjectKindRef=@pObjectKindRef)) left join DBRights r2 on ((r2.RightKindRef = "
         "@pModifyData) and (r2.ObjectKindRef=@pObjectKindRef)) left join GroupsRights gr1 on "
         "((gr1.GroupRef=dbg.ID) and (gr1.ObjectKindRef = @pObjectKindRef) and (gr1.ObjRef = "
         "@MasterID) and (gr1.RightRef = R1.ID)) left join GroupsRights gr2 on "
         "((gr2.GroupRef=dbg.ID) and (gr2.ObjectKindRef = @pObjectKindRef) and (gr2.ObjRef = "
         "@MasterID) and (gr2.RightRef = R2.ID)) left join DBRights rr1 on (rr1.id = gr1.rightref) "
         "left join DBRights rr2 on (rr2.id = gr2.rightref)}\n"
         "[ModifyData] {insert into GroupsRights(GroupRef, RightRef, ObjectKindRef, ObjRef) values "
         "(@GroupRef, @ExecTaskRightRef, @ObjectKindRef, @ObjRef)}\n"
         "{insert into GroupsRights(GroupRef, RightRef, ObjectKindRef, ObjRef) values (@GroupRef, "
         "@ModifyDataRightRef, @ObjectKindRef, @ObjRef)}\n"
         "{delete from GroupsRights where (ID = @ExecTaskID)}\n"
         "{delete from GroupsRights where (ID = @ModifyDataID)}";
}

// The same expression fills the current state and the old one, so a row that has just been loaded
// shows no difference and no statement runs for it. The rejection is copied in the same way into
// the OLDNotCheck fields. The inherited columns have to be filled before this merge, because the
// expressions read them.
std::string UsersStateSpec() {
  const std::string exec = CheckExpression("ExecTask", kExecTaskRight);
  const std::string modify = CheckExpression("ModifyData", kModifyDataRight);
  return "default=true;Keys=UserRef;CheckExecTask=" + exec + ";OLDCheckExecTask=" + exec +
         ";CheckModifyData=" + modify + ";OLDCheckModifyData=" + modify +
         ";OLDNotCheckExecTask=ExecTaskIsReject;OLDNotCheckModifyData=ModifyDataIsReject";
}

// A group holds a right when its stored row is of that kind; there is nothing to weigh against it.
// The old states repeat the expressions so that a later change can be seen.
std::string GroupsStateSpec() {
  const std::string exec = "(ExecTaskRightKindRef=" + std::to_string(kExecTaskRight) + ")?1:0";
  const std::string modify =
      "(ModifyDataRightKindRef=" + std::to_string(kModifyDataRight) + ")?1:0";
  return "default=true;Keys=GroupRef;CheckExecTask=" + exec + ";CheckModifyData=" + modify +
         ";OLDCheckExecTask=" + exec + ";OLDCheckModifyData=" + modify;
}

// Compares the states of one right now and at load. Insert and update exclude each other through
// HasRow, delete and update through OnlyUpdate. When nothing was changed, no kind runs.
bool UserStatementRuns(int kind, const TUserRight& r) {
  switch (kind) {
    case 0:  // insert
      // A new grant and a new rejection are both stored as a row, the difference being its
      // IsReject. A user who already has a row of the right gets no second one.
      return ((r.Check == 1 && r.CheckBefore != 1) || (r.Reject == 1 && r.RejectBefore != 1)) &&
             !r.HasRow;
    case 1:  // delete
      // Unchecking a direct grant gives Check 0 and CheckBefore 1 with the flag still off, so the
      // row is deleted. Once the rejection was touched the flag is on and the row is kept.
      return !r.OnlyUpdate &&
             ((r.Check != 1 && r.CheckBefore == 1) || (r.Reject != 1 && r.RejectBefore == 1));
    case 2:  // the rejection of the user's row (a user without a row has none to update)
      // Rejecting an inherited right that has its own row gives Check 1, Reject 1 and RejectBefore
      // 0, so IsReject is rewritten in place.
      return r.OnlyUpdate && r.Check == 1 && r.Reject != r.RejectBefore && r.HasRow;
    default:
      return false;
  }
}

// A kind other than 0 is judged as a delete, so the caller must pass 0 or 1. Going from 0 to 1
// inserts, going from 1 to 0 deletes, and an unchanged state runs neither.
bool GroupStatementRuns(int kind, int check, int checkBefore) {
  return kind == 0 ? check == 1 && checkBefore != 1 : check != 1 && checkBefore == 1;
}

// When the right is inherited the rejection alone decides and the check is ignored: inherited 1
// with reject 1 gives "Нет". When it is not inherited, check 1 gives "Да".
std::string CollapsedText(const std::string& title, int inherited, int reject, int check) {
  const bool held = inherited == 1 ? reject != 1 : check == 1;
  return title + (held ? " - Да" : " - Нет");
}

std::string CollapsedAllText(const std::string& execTask, const std::string& modifyData) {
  return Text::Format("%s и %s", {Variant(execTask), Variant(modifyData)});
}

// Reads from the given buffer, so it serves the cursor's row as well as a row being saved and
// moves no cursor. A value that cannot be turned into an integer also gives 0, so a caller that
// must tell 0 from null needs a test of its own.
int IntAt(const TStaticSet& dataSet, TRecordBuffer record, const char* field) {
  const TSector* sector = dataSet.Relation().FindSector(field);
  if (!sector || !record) return 0;
  const Variant value = sector->GetBufVariant(record);
  if (value.IsNull()) return 0;
  try {
    return value.AsInteger();
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace Ulayerrights

namespace {

// One declared field. An empty Label leaves the field's display label as created, and an entry
// that leaves out Visible is shown.
struct TRightsField {
  const char* Name;
  TFieldType Type;
  int Size;
  const char* Label;
  bool Visible = true;
};

// Creates the fields in the order of the list, so moving an entry moves its column.
void Declare(TStaticSet& dataSet, std::initializer_list<TRightsField> fields) {
  for (const TRightsField& declared : fields) {
    TField* field = dataSet.CreateField(declared.Name, declared.Type, declared.Size);
    if (*declared.Label) field->SetDisplayLabel(declared.Label);
    field->SetVisible(declared.Visible);
  }
}

}  // namespace

namespace Ulayerrights {

// The hidden fields after the titles are not spare: they hold the row IDs, the references the
// inserts write, the states at load and the update flags. The three Collaps fields are there for
// their columns, whose text the grid computes.
void DeclareUsersFields(TStaticSet& dataSet) {
  // Shown in this order: the user, then the collapsible groups of the two rights.
  Declare(dataSet, {{"Name", ftString, 30, "Имя пользователя"},
                    {"ClientID", ftInteger, 0, "Код клиента (УРМ)"},
                    {"OrgName", ftString, 255, "Организация (УРМ)"},
                    {"CollapsAll", ftString, 100, "Права "},
                    {"CollapsExec", ftString, 50, "Управление задачами"},
                    {"CheckExecTask", ftInteger, 0, "Управление задачами"},
                    {"ExecTaskIsReject", ftInteger, 0, "Искл. право"},
                    {"InheritedExecTaskRights", ftInteger, 0, "Примечание"},
                    {"CollapsModify", ftString, 50, "Изменение данных"},
                    {"CheckModifyData", ftInteger, 0, "Изменение данных"},
                    {"ModifyDataIsReject", ftInteger, 0, "Искл. право"},
                    {"InheritedModifyDataRights", ftInteger, 0, "Примечание"},
                    {"ExecTaskID", ftInteger, 0, "", false},
                    {"ModifyDataID", ftInteger, 0, "", false},
                    {"UserRef", ftInteger, 0, "", false},
                    {"ObjectKindRef", ftInteger, 0, "", false},
                    {"ExecTaskRightRef", ftInteger, 0, "", false},
                    {"ModifyDataRightRef", ftInteger, 0, "", false},
                    {"ExecTaskRightKindRef", ftInteger, 0, "", false},
                    {"ModifyDataRightKindRef", ftInteger, 0, "", false},
                    {"ObjRef", ftInteger, 0, "", false},
                    {"OldCheckExecTask", ftInteger, 0, "", false},
                    {"OldCheckModifyData", ftInteger, 0, "", false},
                    {"OLDNotCheckExecTask", ftInteger, 0, "", false},
                    {"OldNotCheckModifyData", ftInteger, 0, "", false},
                    {"ExecTaskOnlyUpdateScript", ftBoolean, 0, "", false},
                    {"ModifyDataOnlyUpDateScript", ftBoolean, 0, "", false}});
}

// The groups' page has no rejection, inheritance or title fields. The old states and the
// references are still needed, by the statement test and by the inserts.
void DeclareGroupsFields(TStaticSet& dataSet) {
  Declare(dataSet, {{"GroupName", ftString, 30, "Имя группы"},
                    {"CheckExecTask", ftInteger, 0, "Управление задачами"},
                    {"CheckModifyData", ftInteger, 0, "Изменение данных"},
                    {"ExecTaskID", ftInteger, 0, "", false},
                    {"ModifyDataID", ftInteger, 0, "", false},
                    {"GroupRef", ftInteger, 0, "", false},
                    {"ObjectKindRef", ftInteger, 0, "", false},
                    {"ObjRef", ftInteger, 0, "", false},
                    {"OldCheckExecTask", ftInteger, 0, "", false},
                    {"OldCheckModifyData", ftInteger, 0, "", false},
                    {"ExecTaskRightRef", ftInteger, 0, "", false},
                    {"ModifyDataRightRef", ftInteger, 0, "", false},
                    {"ExecTaskRightKindRef", ftInteger, 0, "", false},
                    {"ModifyDataRightKindRef", ftInteger, 0, "", false}});
}

// The set cannot be merged into itself while it is being cleared, so the rows go through a copy.
// Afterwards the cursor is on the first row, and the earlier position is not kept.
void MergeStates(TStaticSet& dataSet, const std::string& spec) {
  Ref<TStaticSet> read = MakeRef<TStaticSet>();
  read->Assign(dataSet);
  // Controls are off during the rebuild so that grids do not follow the set while it is empty.
  // Both ways out turn them on again.
  dataSet.DisableControls();
  try {
    dataSet.Clear();
    dataSet.GroupData(*read, spec);
    dataSet.First();
  } catch (...) {
    // The controls are turned on before the exception goes on; otherwise the grid would stay
    // disconnected after a failed merge.
    dataSet.EnableControls();
    throw;
  }
  dataSet.EnableControls();
}

}  // namespace Ulayerrights
