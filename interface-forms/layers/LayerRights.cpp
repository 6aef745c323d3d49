/*
 * Puts the users' and groups' rights pages into the layer editor's form. PrepareRightsDataSet
 * gives a page its fields, script and hooks, and the parameter hook supplies the current layer and
 * the right kinds. Once rows are loaded, SetRightsStates computes their check states together with
 * copies that keep the state at load. Check boxes change the current states through the setters
 * below, and on saving RightsProcessSection compares the two sets of states to decide which
 * statements of the script run for a row. The column rules depend on the current user's inherited
 * rights, so they are worked out again whenever the cursor moves.
 */
#include "interface-forms/layers/LayerRights.h"

#include "interface-forms/layers/Layers.h"
#include "platform/controls/GridColumns.h"
#include "platform/core/Text.h"
#include "platform/dataset/Hooks.h"
#include "platform/dataset/Relation.h"
#include "platform/dataset/StaticSet.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/axforms/AxMasterDetail.h"

#include <functional>

namespace {

//! Data-set numbers of the two pages.
constexpr int kUsersPage = 4;
// These numbers must stay equal to kUserRights and kGroupRights in Layers.cpp, because both files
// pass them to the same ssDetail and GetCoolGrid.
constexpr int kGroupsPage = 5;

// Indexed by right: 0 for managing tasks, 1 for changing data. CollapsedText uses the same index
// to choose its field names, so the order is fixed.
const char* const kRightTitles[] = {"Управление задачами", "Изменение данных"};

}  // namespace

// ---- The pages of the editor -------------------------------------------------------------------

using namespace Ulayerrights;

// Reached from the default branch of PrepareDataSet, so a number other than kUsersPage is prepared
// as the groups' page. The fields have to be declared before the hooks, since FieldByName must
// find the two rejection fields. The hooks are kept in hooks_, which the form empties on closing
// its connections.
void TaxLayers::PrepareRightsDataSet(TStaticSet& dataSet, int number) {
  if (number == kUsersPage) {
    // Shown in this order: the user, then the collapsible groups of the two rights.
    DeclareUsersFields(dataSet);
    dataSet.SetSQL(UsersScript());
    // A change of either rejection field has to mark the row as one whose stored rejection is
    // updated. Without the mark UserStatementRuns would not choose the update.
    hooks_.push_back(Udatasethooks::ConnectOnChange(*dataSet.FieldByName("ExecTaskIsReject"),
                                                    {&IsRejectFieldsChange, this}));
    hooks_.push_back(Udatasethooks::ConnectOnChange(*dataSet.FieldByName("ModifyDataIsReject"),
                                                    {&IsRejectFieldsChange, this}));
  } else {
    DeclareGroupsFields(dataSet);
    dataSet.SetSQL(GroupsScript());
  }
  // Both pages share these two handlers; RightsProcessSection tells the pages apart by the fields
  // of the set it is given.
  hooks_.push_back(
      Udatasethooks::ConnectGetSQLParameter(dataSet, {&ssDetail5GetSQLParameter, this}));
  hooks_.push_back(Udatasethooks::ConnectProcessSection(dataSet, {&RightsProcessSection, this}));
}

// Answers the script's parameters by name, ignoring case. A name it does not know leaves both
// `text` and `resolved` as they came. MasterID selects the rows of the layer, while ObjRef is what
// the insert statements write.
void TaxLayers::ssDetail5GetSQLParameter(void* data, TStaticSet&, const std::string& name,
                                         std::string& text, int, bool& resolved) {
  auto* form = static_cast<TaxLayers*>(data);
  const auto is = [&](const char* parameter) { return Text::SameText(name, parameter); };
  if (is("MasterID") || is("ObjRef")) {
    // With no layer the text is empty, but the parameter still counts as answered.
    const Variant layer = form->RightsLayer();
    text = layer.IsNull() ? std::string() : VarToStr(layer);
  } else if (is("pObjectKindRef")) {
    text = std::to_string(kLayerObjectKind);
  } else if (is("pExecTask")) {
    text = std::to_string(kExecTaskRight);
  } else if (is("pModifyData")) {
    text = std::to_string(kModifyDataRight);
  } else {
    return;
  }
  resolved = true;
}

// Finds the layer whose rights are shown. Details are counted from zero and data sets from one,
// hence the minus one: data set 4 is detail 3. If that detail has no master ID, the ID of the
// caption's current row is taken, and Null is returned when the caption is closed or empty.
Variant TaxLayers::RightsLayer() const {
  const Variant read = DetailMasterID(kUsersPage - 1);
  if (!read.IsNull()) return read;
  const TStaticSet& caption = *ssCaption();
  TField* id = caption.Active() && !caption.IsEmpty() ? caption.FindField("ID") : nullptr;
  return id ? id->Value() : Variant::Null();
}

// Sets the flag that belongs to the changed rejection field. Everything it needs comes from the
// field's own data set, so the form pointer is not used. It also runs when SetRightCheckState
// writes the rejection, and the conversion of a rejection into a grant relies on that.
void TaxLayers::IsRejectFieldsChange(void*, TField& field) {
  TStaticSet* set = field.DataSet();
  if (!set) return;
  const bool exec = Text::SameText(field.FieldName(), "ExecTaskIsReject");
  set->FieldByName(exec ? "ExecTaskOnlyUpdateScript" : "ModifyDataOnlyUpDateScript")
      ->SetAsBoolean(true);
}

// Decides for one statement of the ModifyData section whether it runs for the row being saved.
// Other sections, and a call without a record, leave `run` untouched. Values are read from the
// applying record's buffer and not from the cursor's row.
void TaxLayers::RightsProcessSection(void*, TStaticSet& dataSet, const std::string& section,
                                     int index, bool& run) {
  if (!Text::SameText(section, "ModifyData")) return;
  const TRecordBuffer record = dataSet.ApplyingRecord();
  if (!record) return;
  const auto at = [&](const char* field) { return IntAt(dataSet, record, field); };
  // IntAt turns a null into 0, so a separate test is needed to see whether the row has an ID at
  // all.
  const auto isNull = [&](const char* field) {
    const TSector* sector = dataSet.Relation().FindSector(field);
    return !sector || sector->GetBufVariant(record).IsNull();
  };
  // The script alternates the two rights, so the parity gives the right and half the index gives
  // the kind. Index 3 is odd, hence the data right, and 3 / 2 = 1, hence its delete.
  const bool exec = index % 2 == 0;
  // UserRef is declared for the users' page and not for the groups' page, which makes it the mark
  // of the page.
  if (dataSet.FindField("UserRef")) {
    TUserRight right;
    right.Check = at(exec ? "CheckExecTask" : "CheckModifyData");
    right.CheckBefore = at(exec ? "OldCheckExecTask" : "OldCheckModifyData");
    right.Reject = at(exec ? "ExecTaskIsReject" : "ModifyDataIsReject");
    right.RejectBefore = at(exec ? "OLDNotCheckExecTask" : "OldNotCheckModifyData");
    right.OnlyUpdate = at(exec ? "ExecTaskOnlyUpdateScript" : "ModifyDataOnlyUpDateScript") != 0;
    right.HasRow = !isNull(exec ? "ExecTaskID" : "ModifyDataID");
    run = UserStatementRuns(index / 2, right);
  } else {
    // The groups' script has four statements, with indexes 0 to 3. The bound keeps a higher index
    // from being judged as a delete.
    run = index < 4 && GroupStatementRuns(index / 2, at(exec ? "CheckExecTask" : "CheckModifyData"),
                                          at(exec ? "OldCheckExecTask" : "OldCheckModifyData"));
  }
}

// Must run after each load, since the script itself returns no check states. AfterOperation calls
// it for both pages.
void TaxLayers::SetRightsStates(int number) {
  // The rows as read are merged back with their states computed; the layer's ID goes into
  // every row, so that a new right is written for it.
  TStaticSet& set = *ssDetail(number);
  std::string spec = number == kUsersPage ? UsersStateSpec() : GroupsStateSpec();
  const Variant layer = RightsLayer();
  // Neither select returns ObjRef, yet the insert statements write it. For layer 15 the text
  // ";ObjRef=15" is added to the merge.
  if (!layer.IsNull()) spec += ";ObjRef=" + VarToStr(layer);
  MergeStates(set, spec);
}

// Gives the text of a collapsed title column for the user under the cursor, and an empty text for
// another field. The inner call names its namespace because this member has the same name and
// would otherwise hide the free function.
std::string TaxLayers::CollapsedText(const std::string& field) const {
  const TStaticSet& set = *ssDetail(kUsersPage);
  const TRecordBuffer record = set.ActiveBuffer();
  const auto text = [&](int which) {
    const char* inherited = which == 0 ? "InheritedExecTaskRights" : "InheritedModifyDataRights";
    const char* reject = which == 0 ? "ExecTaskIsReject" : "ModifyDataIsReject";
    const char* check = which == 0 ? "CheckExecTask" : "CheckModifyData";
    return Ulayerrights::CollapsedText(kRightTitles[which], IntAt(set, record, inherited),
                                       IntAt(set, record, reject), IntAt(set, record, check));
  };
  if (Text::SameText(field, "CollapsExec")) return text(0);
  if (Text::SameText(field, "CollapsModify")) return text(1);
  if (Text::SameText(field, "CollapsAll")) return CollapsedAllText(text(0), text(1));
  return {};
}

// The check box and the rejection box of a right take turns. When the right comes from a group it
// can be rejected but not unchecked; otherwise it can be checked or unchecked but not rejected.
// Without a row nothing is locked here, and the administrator test is made by the caller,
// CanModifyColumn.
bool TaxLayers::CanModifyRightsColumn(const std::string& field) {
  const TStaticSet& users = *ssDetail(kUsersPage);
  if (!users.Active() || users.IsEmpty()) return true;
  const TRecordBuffer record = users.ActiveBuffer();
  const auto is = [&](const char* name) { return Text::SameText(field, name); };
  if (is("CheckExecTask")) return IntAt(users, record, "InheritedExecTaskRights") != 1;
  if (is("ExecTaskIsReject")) return IntAt(users, record, "InheritedExecTaskRights") == 1;
  if (is("CheckModifyData")) return IntAt(users, record, "InheritedModifyDataRights") != 1;
  if (is("ModifyDataIsReject")) return IntAt(users, record, "InheritedModifyDataRights") == 1;
  return true;
}

// Read-only is a property of the whole column while the rule belongs to a row, so this has to be
// repeated after a load and after each scroll.
void TaxLayers::UpdateRightsColumns() {
  TCoolGrid* grid = GetCoolGrid(kUsersPage);
  if (!grid || !grid->Columns()) return;
  for (const char* name :
       {"CheckExecTask", "ExecTaskIsReject", "CheckModifyData", "ModifyDataIsReject"})
    if (TGridColumn* column = grid->Columns()->FindByFieldName(name))
      column->SetReadOnly(!CanModifyColumn(kUsersPage, name));
}

// Stores a new check state of one right in the current user's row and brings the rejection into
// line with it. The column rule is asked again here, so a toggle on a right held through a group
// changes nothing.
void TaxLayers::SetRightCheckState(bool exec, int state) {
  TStaticSet& users = *ssDetail(kUsersPage);
  const char* check = exec ? "CheckExecTask" : "CheckModifyData";
  if (!users.Active() || users.IsEmpty() || !CanModifyColumn(kUsersPage, check)) return;
  if (users.State() == dsBrowse) users.Edit();
  users.FieldByName(check)->SetAsInteger(state);
  TField* reject = users.FieldByName(exec ? "ExecTaskIsReject" : "ModifyDataIsReject");
  TField* inherited =
      users.FieldByName(exec ? "InheritedExecTaskRights" : "InheritedModifyDataRights");
  // A direct rejection becomes a grant: its row is updated, not a second one written.
  if (state == 1 && IntOf0(reject) == 1 && IntOf0(inherited) == 0) {
    // Writing the field also sets the update flag through the change hook. The row then has Check
    // 1, Reject 0, RejectBefore 1 and an ID, which selects the update statement.
    reject->SetAsInteger(0);
    // With the old state raised to 1 the check no longer counts as newly set.
    users.FieldByName(exec ? "OldCheckExecTask" : "OldCheckModifyData")->SetAsInteger(1);
  } else if (state == 1 && reject->IsNull()) {
    // A new grant is written as one that rejects nothing.
    reject->SetAsInteger(0);
  }
}

void TaxLayers::cgDetail4CheckExecTaskSetCheckState(int state) {
  SetRightCheckState(true, state);
}

void TaxLayers::cgDetail4CheckModifyDataSetCheckState(int state) {
  SetRightCheckState(false, state);
}

// Changes the rejection alone. For an inherited right without a row of the user's own, going from
// 0 to 1 selects the insert with IsReject 1; if such a row exists, the change hook's flag selects
// the update.
void TaxLayers::SetRejectState(bool exec, int state) {
  TStaticSet& users = *ssDetail(kUsersPage);
  const char* reject = exec ? "ExecTaskIsReject" : "ModifyDataIsReject";
  if (!users.Active() || users.IsEmpty() || !CanModifyColumn(kUsersPage, reject)) return;
  if (users.State() == dsBrowse) users.Edit();
  users.FieldByName(reject)->SetAsInteger(state);
}

// A group has no inherited right and no rejection, so CanModifyColumn comes down to the
// administrator test here.
void TaxLayers::SetGroupCheckState(bool exec, int state) {
  TStaticSet& groups = *ssDetail(kGroupsPage);
  const char* check = exec ? "CheckExecTask" : "CheckModifyData";
  if (!groups.Active() || groups.IsEmpty() || !CanModifyColumn(kGroupsPage, check)) return;
  if (groups.State() == dsBrowse) groups.Edit();
  groups.FieldByName(check)->SetAsInteger(state);
}

// Null, a missing field and a value that is no integer all read as 0, which the comparisons with 1
// take as "not set".
int TaxLayers::IntOf0(TField* field) {
  if (!field || field->IsNull()) return 0;
  try {
    return field->AsInteger();
  } catch (const std::exception&) {
    return 0;
  }
}

void TaxLayers::PrepareRightsGrid(TCoolGrid& grid, int number) {
  const Ref<TGridColumns>& columns = grid.Columns();
  if (!columns) return;
  const auto column = [&](const char* field) { return columns->FindByFieldName(field); };
  const auto checkBox = [](TGridColumn* c, std::function<void(int)> set) {
    if (!c) return;
    c->SetEditStyle(c->EditStyle() | gesCheckBox);
    // Exactly 1 is checked; null and other numbers show as unchecked.
    c->OnGetCheckState = [](TGridColumn& col, int& state) {
      TField* field = col.Field();
      state = field && !field->IsNull() && field->AsInteger() == 1 ? gcsChecked : gcsUnchecked;
    };
    c->OnGetText = [](TGridColumn& col, std::string& text) {
      text = IntOf0(col.Field()) == 1 ? "Да" : "Нет";
    };
    // The toggle passes 1 or 0 to a setter and does not write the field itself, so the setter's
    // checks apply to every click.
    c->OnToggle = [set = std::move(set)](TGridColumn&, bool checked) { set(checked ? 1 : 0); };
  };
  if (number == kGroupsPage) {
    checkBox(column("CheckExecTask"), [this](int s) { SetGroupCheckState(true, s); });
    checkBox(column("CheckModifyData"), [this](int s) { SetGroupCheckState(false, s); });
    return;
  }
  checkBox(column("CheckExecTask"), [this](int s) { cgDetail4CheckExecTaskSetCheckState(s); });
  checkBox(column("CheckModifyData"), [this](int s) { cgDetail4CheckModifyDataSetCheckState(s); });
  checkBox(column("ExecTaskIsReject"), [this](int s) { SetRejectState(true, s); });
  checkBox(column("ModifyDataIsReject"), [this](int s) { SetRejectState(false, s); });
  for (const char* inherited : {"InheritedExecTaskRights", "InheritedModifyDataRights"})
    if (TGridColumn* c = column(inherited)) {
      c->PickList().clear();
      c->PickList().push_back({"", Variant(0)});
      c->PickList().push_back({kInherited, Variant(1)});
      c->SetReadOnly(true);
      c->OnGetText = [](TGridColumn& col, std::string& text) {
        text = IntOf0(col.Field()) == 1 ? kInherited : "";
      };
    }
  // The title columns: "Права " over the two groups, each group over its three columns.
  const struct {
    const char* Field;
    int Level;
  } titles[] = {{"CollapsAll", 0},
                {"CollapsExec", 1},
                {"CheckExecTask", 2},
                {"ExecTaskIsReject", 2},
                {"InheritedExecTaskRights", 2},
                {"CollapsModify", 1},
                {"CheckModifyData", 2},
                {"ModifyDataIsReject", 2},
                {"InheritedModifyDataRights", 2}};
  for (const auto& title : titles)
    if (TGridColumn* c = column(title.Field)) {
      c->SetTitleLevel(title.Level);
      // The three title columns are not returned by the script, so their text is computed from the
      // current row each time it is asked for.
      if (Text::StartsText("Collaps", title.Field)) {
        c->SetReadOnly(true);
        c->OnGetText = [this](TGridColumn& col, std::string& text) {
          text = CollapsedText(col.FieldName());
        };
      }
    }
  // The set has no insert or delete button, in keeping with CanInsertRow and CanDeleteRow, which
  // refuse both for the rights pages.
  SetNavigatorButton(GetNavigator(number),
                     nbFirst | nbPrior | nbNext | nbLast | nbEdit | nbPost | nbCancel);
}
