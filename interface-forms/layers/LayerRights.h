// The rights pages of the layer-description editor: an administrator grants, withdraws and
// rejects two rights on the current layer — managing its tasks and changing its data — for every
// database user (held directly, inherited from a group, or a group's right rejected for him) and
// for every group. The rows live in UsersRights and GroupsRights; what the pages write is what
// the host's rights information answers (platform/host/TableRights.h).
#pragma once

#include <string>

#include "platform/dataset/Field.h"

class TStaticSet;

namespace Ulayerrights {

//! The two rights on a layer and the object kind of layers.
inline constexpr int kExecTaskRight = 6;
inline constexpr int kModifyDataRight = 7;
inline constexpr int kLayerObjectKind = 14000000;

//! The note of a right a user holds through a group.
inline constexpr const char* kInherited = "Унаследовано из группы";

//! The scripts of the users' and the groups' page.
std::string UsersScript();
std::string GroupsScript();
//! The merges that compute the check states of the rows as loaded (the right kinds put in from
//! kExecTaskRight and kModifyDataRight).
std::string UsersStateSpec();
std::string GroupsStateSpec();

//! One right of a row of the users' page as the statements judge it: the check and rejection
//! states now and at load, whether only the rejection is to be written, and whether the user
//! has a row of the right (its ID).
struct TUserRight {
  int Check = 0;
  int CheckBefore = 0;
  int Reject = 0;
  int RejectBefore = 0;
  bool OnlyUpdate = false;
  bool HasRow = false;
};
//! Which statement of a right runs for a changed row: 0 insert, 1 delete, 2 update of the
//! rejection (the users' page numbers them 0/2/4 for tasks and 1/3/5 for data).
bool UserStatementRuns(int kind, const TUserRight& right);
//! For the groups' page: 0 insert, 1 delete.
bool GroupStatementRuns(int kind, int check, int checkBefore);

//! The text of a collapsed title: "<title> - Да" or "<title> - Нет" — held through a group
//! unless rejected, else as checked.
std::string CollapsedText(const std::string& title, int inherited, int reject, int check);
//! The text of the whole group: the two texts joined by "%s и %s".
std::string CollapsedAllText(const std::string& execTask, const std::string& modifyData);

//! Declares the fields of the users' and of the groups' page (before it is opened): the shown
//! ones in the grid's order, with their titles.
void DeclareUsersFields(TStaticSet& dataSet);
void DeclareGroupsFields(TStaticSet& dataSet);
//! Computes the check states of the rows as loaded: they are copied out, the set is cleared and
//! they are merged back by `spec` (UsersStateSpec or GroupsStateSpec, keyed by the user or group).
void MergeStates(TStaticSet& dataSet, const std::string& spec);

//! The integer of a field of a record (0 for a null or a missing field).
int IntAt(const TStaticSet& dataSet, TRecordBuffer record, const char* field);

}  // namespace Ulayerrights
