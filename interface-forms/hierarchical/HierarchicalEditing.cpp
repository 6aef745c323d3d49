// What a configured interface lets its user change, and how its cells behave: the rights of
// columns, rows and records under lock rules, document states, the lock date and admin mode;
// the fields' change and validation handlers; the cells' colour, hint and edit button; the
// totals, control results and actions of the form.
#include <QAbstractItemView>
#include <QApplication>
#include <QItemSelectionModel>
#include <QPointer>
#include <QSplitter>
#include <QTabWidget>
#include <cstdio>

#include "interface-forms/hierarchical/Hierarchical.h"
#include "interface-forms/hierarchical/InterfaceErrors.h"
#include "platform/controls/CoolGridFace.h"
#include "platform/core/Text.h"
#include "platform/dataset/ClsMasks.h"
#include "platform/dataset/FormatFields.h"
#include "platform/dataset/Hooks.h"
#include "platform/host/ClsSelect.h"
#include "platform/host/InterfaceServices.h"
#include "platform/host/ModalHost.h"
#include "platform/sql/QueryManager.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/DataControls.h"
#include "platform/ui/Menus.h"

namespace {

constexpr const char* kForm = "TaxHierarchical";
//! The blue of a cell that differs from what its linked field expects (0x00BBGGRR).
constexpr TColor kDifferenceColor = 0xFF0000;
//! The longest line of a hint.
constexpr size_t kHintLine = 100;
//! The action that hands a command to the form's main menu.
constexpr int kMenuCommand = 20;
//! The classifiers whose hint is the name their linked fields fill.
const char* const kNamedClassifiers[] = {"OKDP", "OKPD", "OKPD2", "OKPCLS"};

//! The classifier name of a field ("" for a field that is no classifier).
std::string ClsNameOf(const TField& field) {
  // The pointer form of dynamic_cast yields null for other field types, so a plain field gives ""
  // instead of an exception, and callers test for emptiness.
  if (const auto* cls = dynamic_cast<const Formatfields::TNamedClsField*>(&field))
    return cls->ClsName();
  return {};
}

// liblayers.so holds no copy of the layer model: of a linked field it calls the virtual operations
// and reads the members only.

//! Whether the field is the linked field's computed field.
bool ComputesField(const TLinkedFieldInfo& info, const std::string& field) {
  return Text::SameText(info.FieldName, field);
}

//! Whether a change of the field recomputes the linked field (its first link of the field is a
//! trigger).
bool TriggeredBy(const TLinkedFieldInfo& info, const std::string& field) {
  // The first link that names the field decides alone: if it lacks lfTrigger the answer is false,
  // even when a later link of the same field carries the flag.
  for (const auto& link : info.Links())
    if (Text::SameText(link->FieldName, field)) return (link->Flags & lfTrigger) != 0;
  return false;
}

//! A hint in lines of at most kHintLine characters, broken at the last blank where there is
//! one.
std::string WrapHint(const std::string& text) {
  // Existing line breaks are kept and each source line is wrapped separately. A line of 205
  // characters without blanks becomes pieces of 100, 100 and 5. Length is compared in characters,
  // but cuts need byte offsets, hence ByteOffset; a cut at a raw byte count could split a
  // multi-byte letter.
  std::string result;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (Text::Length(line) > kHintLine) {
      const size_t limit = Text::ByteOffset(line, kHintLine);
      // The search includes the limit itself, so with blanks at offsets 60 and 100 of single-byte
      // text the cut falls at 100 and the piece is full. A blank at offset 0 is not used, as it
      // would put out an empty line.
      size_t cut = line.rfind(' ', limit);
      if (cut == std::string::npos || cut == 0) cut = limit;
      result += line.substr(0, cut) + "\n";
      line = Text::TrimLeft(line.substr(cut));
    }
    result += line;
    // The loop ends here, after the last piece is appended. A text ending in a line break takes
    // one more round with an empty line, so its final break survives.
    if (end == text.size()) break;
    result += "\n";
    start = end + 1;
  }
  return result;
}

}  // namespace

// ---- Admin mode and state mode -----------------------------------------------------------------

bool TaxHierarchical::AdminMode() {
  // The switch alone gives nothing: IsAdmin() is asked again on each call, so adminMode_ may be
  // true while the mode has no effect.
  return adminMode_ && IsAdmin();
}

// The flag must change before ApplyAllLocks(), because the lock checks read it through
// AdminMode().
void TaxHierarchical::miAdminModeClick() {
  adminMode_ = !adminMode_;
  miAdminMode_->SetChecked(adminMode_);
  ApplyAllLocks();
}

// Returns 0 or 3, nothing else. 3 means the project has an IDocStateControl, which is why
// CanInsertRow uses that interface without a null check once it has seen 3.
int TaxHierarchical::StateMode() {
  if (!PrjNeedStateWork(Project(), docType_)) return 0;
  return Supports<IDocStateControl>(Project()) ? 3 : 0;
}

// Grid 0 is the caption and the details follow from 1, so the loop includes Details() itself. One
// pasting grid is enough to switch off StdValidate for fields of all the grids.
bool TaxHierarchical::Pasting() const {
  for (int number = 0; number <= Details(); ++number)
    if (TCoolGrid* grid = GetCoolGrid(number); grid && grid->Pasting()) return true;
  return false;
}

// ---- Rights of columns, rows and records -------------------------------------------------------

int TaxHierarchical::NumberOf(const TStaticSet* dataSet) const {
  // Compares data set addresses. -1 stands for null and for a set that belongs to no view in use.
  if (!dataSet) return -1;
  for (int number = 0; number <= UsedDetails(); ++number)
    if (TSingleViewInfo* view = ViewOf(number); view && view->DataSet().get() == dataSet)
      return number;
  return -1;
}

// A set without a view of its own falls back to the active detail or the caption, so the view
// returned may hold another data set. The field handlers therefore compare view->DataSet() with
// the field's set before they go on. The const_cast is there because the mode queries are not
// const.
TSingleViewInfo* TaxHierarchical::ViewOfSet(const TStaticSet* dataSet) const {
  if (const int number = NumberOf(dataSet); number >= 0) return ViewOf(number);
  auto* self = const_cast<TaxHierarchical*>(this);
  const int active = self->IsDetailMode() ? self->ActiveDetailNumber() : -1;
  return active >= 0 ? DetailView(active) : caption_.get();
}

// The order of the checks matters: a read-only grid, a column without gcoEditing and a hidden
// column refuse even in admin mode. Admin mode skips only what comes after it: the base class's
// rule, the wait for the caption record and the locks.
bool TaxHierarchical::CanModifyColumn(int number, const std::string& field) {
  TSingleViewInfo* view = ViewOf(number);
  TGridColumn* column = view ? view->Columns().FindByFieldName(field) : nullptr;
  if (!column) return false;
  if (TCoolGrid* grid = GetCoolGrid(number); grid && grid->ReadOnly()) return false;
  if (!column->HasOption(gcoEditing) || column->HasOption(gcoHidden)) return false;
  if (AdminMode()) return true;
  if (!TaxMaster8Detail::CanModifyColumn(number, field)) return false;
  if (number > 0 && ssCaption()->State() == dsInsert) return false;
  return !FieldLocked(number, field);
}

// Joins two independent sources of locks, the lock rules and the document state; either one is
// enough. CheckLockedChanges asks the same question before a post, so a rule added here works both
// on the cell and on the stored value.
bool TaxHierarchical::FieldLocked(int number, const std::string& field) {
  TSingleViewInfo* view = ViewOf(number);
  if (!view || AdminMode()) return false;
  TStaticSet& set = *view->DataSet();
  const bool current = set.Active() && !set.IsEmpty();
  // Lock rules speak about a record, so they are asked only when there is a current one. The
  // record lock comes first because it covers every field, and the field's own rule need not be
  // looked up then.
  if (!view->Locks().Rules().empty() && current) {
    if (RecordLock(set)) return true;
    if (view->Locks().IsFieldLocked(field)) return true;
  }
  return StateMode() == 3 && ColumnLockByState(number, field);
}

// Without a view, a state control or a DocStateRef field there is nothing to judge by, and the
// column counts as unlocked.
bool TaxHierarchical::ColumnLockByState(int number, const std::string& field) {
  TSingleViewInfo* view = ViewOf(number);
  Ref<IDocStateControl> control = Supports<IDocStateControl>(Project());
  TField* stateField = ssCaption()->Active() ? ssCaption()->FindField("DocStateRef") : nullptr;
  if (!view || !control || !stateField) return false;
  int state = 0;
  // With no state recorded yet, the begin state is assumed, but only while the view's own set is
  // empty. If the set has rows and the state is null, no state lock applies.
  if (stateField->IsNull() || ssCaption()->IsEmpty()) {
    if (!view->DataSet()->IsEmpty()) return false;
    state = control->BeginState();
  } else {
    state = stateField->AsInteger();
  }
  // The state control numbers the details in its own way, so it gets StateDetNumber() and not the
  // grid number.
  return !control->CanModifyField(field, view->StateDetNumber(), state);
}

// Three checks must all pass: the base class's, the document state's when StateMode() is 3, and
// the insert locks read through Locks() with operation 2.
bool TaxHierarchical::CanInsertRow(int number) {
  if (!TaxMaster8Detail::CanInsertRow(number)) return false;
  TSingleViewInfo* view = ViewOf(number);
  if (StateMode() == 3) {
    Ref<IDocStateControl> control = Supports<IDocStateControl>(Project());
    if (number == 0) {
      if (control->BeginState() == -1) return false;
    } else if (ssCaption()->Active() && !ssCaption()->IsEmpty()) {
      TField* state = ssCaption()->FindField("DocStateRef");
      // A missing or null state becomes kind -1 and refuses the row. Of the kinds, 0 and 4 let
      // detail rows in; kind 2, for example, does not.
      const int kind = state && !state->IsNull() ? control->StateKind(state->AsInteger()) : -1;
      if (kind != 0 && kind != 4) return false;
    }
  }
  return !(view && (Locks(number, {}, 2) & kLockRefuses));
}

bool TaxHierarchical::CanDeleteRow(int number) {
  if (!TaxMaster8Detail::CanDeleteRow(number)) return false;
  return !(Locks(number, {}, 1) & kLockRefuses);
}

// The operation is 0 for changing a field, 1 for deleting and 2 for inserting. Bits are only added
// to the base class's result, never removed, so callers test kLockRefuses with & rather than
// compare the whole value. In admin mode the base result comes back as it is.
int TaxHierarchical::Locks(int number, const std::string& field, int operation) {
  int result = TaxMaster8Detail::Locks(number);
  TSingleViewInfo* view = ViewOf(number);
  if (!view || AdminMode()) return result;
  TLocksControl& locks = view->Locks();
  if ((operation == 1 && locks.IsDeleteLocked()) || (operation == 2 && locks.IsInsertLocked()) ||
      (operation == 0 && !field.empty() && locks.IsFieldLocked(field)))
    result |= kLockRefuses;
  // A detail also obeys the lock its caption record puts on details. The operation is translated
  // to that rule's own flags: deleting (1) asks with 4, inserting (2) asks with 2, and a field
  // change asks with 0.
  if (number > 0 && caption_ && ssCaption()->Active() && !ssCaption()->IsEmpty()) {
    const int flags = operation == 1 ? 4 : operation == 2 ? 2 : 0;
    if (caption_->Locks().IsDetailLocked(flags)) result |= kLockRefuses;
  }
  return result;
}

// The date is read from the caption whichever set is passed, so detail rows are locked together
// with their document. A missing field or a null date means not locked. The exemption tests
// IsAdmin() and not AdminMode(), so an administrator has it without switching the mode on.
bool TaxHierarchical::RecordLockDate(TStaticSet* dataSet) {
  if (!dataSet) throw EInterfaceError(kForm, "RecordLockDate. DataSet=nil", "RecordLockDate");
  const std::string name = GetLockDateField();
  TField* field = name.empty() || !ssCaption()->Active() ? nullptr : ssCaption()->FindField(name);
  if (!field || IsAdmin() || field->IsNull()) return false;
  return IsLockedDate(Variant(field->AsInteger()));
}

bool TaxHierarchical::RecordLock(TStaticSet& dataSet) {
  return TaxMaster8Detail::RecordLock(dataSet) || RecordLockDate(&dataSet);
}

// Answers one property only; other names and a null set give an empty Variant. Tabs count from 0
// and data sets from 1, so the set of detail 3 belongs to tab 2. The test against UsedDetails()
// comes first so that tab visibility is not asked for a detail that is not in use.
Variant TaxHierarchical::GetObjProp(const TStaticSet* dataSet, const std::string& name) const {
  if (!dataSet || !Text::SameText(name, "$LocksIgnoreErrors")) return {};
  for (int i = 0; i < Details(); ++i)
    if (GetStaticSet(i + 1).get() == dataSet)
      return Variant(i >= UsedDetails() || !pcDetail()->isTabVisible(i));
  return Variant(false);
}

// The flag chooses the question: 0 may a row be inserted, 1 may it be deleted, 2 may the selected
// column be edited; other values go to cgModifyQuery(). True means allowed.
bool TaxHierarchical::ModifyQuery(int number, int flag) {
  TCoolGrid* grid = GetCoolGrid(number);
  if (!grid) return false;
  TDBNavigatorEx* navigator = GetNavigator(number);
  if (number > 0 && ssCaption()->State() == dsInsert) {
    // The details wait for their caption record.
    if (QWidget* editor = grid->indexWidget(grid->currentIndex())) editor->hide();
    grid->closePersistentEditor(grid->currentIndex());
    return false;
  }
  bool answer = false;
  switch (flag) {
    case 0:
    case 1: {
      // Both rights are computed whichever of the two was asked, because the navigator's buttons
      // are set as one mask. Leaving one out would drop its button on the other question.
      const bool insert = !grid->ReadOnly() && CanInsertRow(number);
      const bool remove = !grid->ReadOnly() && CanDeleteRow(number);
      int buttons = nbFirst | nbPrior | nbNext | nbLast | nbEdit | nbPost | nbCancel | nbRefresh;
      if (insert) buttons |= nbInsert;
      if (remove) buttons |= nbDelete;
      SetNavigatorButton(navigator, buttons);
      answer = flag == 0 ? insert : remove;
      break;
    }
    case 2: {
      TGridColumn* column = grid->SelectedColumn();
      answer = column && CanModifyColumn(number, column->FieldName());
      break;
    }
    default:
      answer = cgModifyQuery(number);
  }
  return answer;
}

// Compares the record with the values in editStart_ and throws on the first locked field that
// differs. Since it looks at values and not at keystrokes, it also catches changes that did not
// come through a cell. A value changed from 100 to 150 and back to 100 passes.
void TaxHierarchical::CheckLockedChanges(int number) {
  TSingleViewInfo* view = ViewOf(number);
  if (!view || AdminMode()) return;
  TStaticSet& set = *view->DataSet();
  // Only edits of existing records are compared. Without a snapshot for this view, or with one
  // whose length differs from the field count, the check is skipped, since values are matched by
  // field position.
  if (set.State() != dsEdit || editStart_.size() <= static_cast<size_t>(number)) return;
  const std::vector<Variant>& start = editStart_[static_cast<size_t>(number)];
  if (start.size() != static_cast<size_t>(set.FieldCount())) return;
  for (int i = 0; i < set.FieldCount(); ++i) {
    TField* field = set.Fields(i);
    if (field->FieldKind() != fkData || field->Value() == start[static_cast<size_t>(i)]) continue;
    if (FieldLocked(number, field->FieldName()))
      throw EInterfaceError(
          kForm, "Поле \"" + field->DisplayLabel() + "\" заблокировано для изменения", "Post");
  }
}

// ---- Fields ------------------------------------------------------------------------------------

void TaxHierarchical::HookFields(TSingleViewInfo& view) {
  // Handlers already set on a field are left in place, so a field that has its own gets no
  // standard one. The callbacks receive the form as a raw pointer, so the connections kept in
  // fieldHooks_ must not outlive it.
  TStaticSet& set = *view.DataSet();
  for (int i = 0; i < set.FieldCount(); ++i) {
    TField& field = *set.Fields(i);
    if (!field.OnChange)
      fieldHooks_.push_back(Udatasethooks::ConnectOnChange(
          field, {[](void* data, TField& sender) {
                    static_cast<TaxHierarchical*>(data)->StdFieldChange(sender);
                  },
                  this}));
    if (!field.OnValidate)
      fieldHooks_.push_back(Udatasethooks::ConnectOnValidate(
          field, {[](void* data, TField& sender) {
                    static_cast<TaxHierarchical*>(data)->StdValidate(sender);
                  },
                  this}));
    const std::string cls = ClsNameOf(field);
    if (!cls.empty())
      if (std::string mask = Clsmasks::GetEditMask(Uclsselect::ClsTypeByName(cls)); !mask.empty())
        field.SetEditMask(mask);
  }
}

// Works in two passes over the linked fields: first those computed into the changed field refresh
// their linked values, then those the field triggers are recomputed. Entries marked Busy or
// Disabled are left out of both passes. Calculated fields are ignored.
void TaxHierarchical::StdFieldChange(TField& field) {
  if (field.FieldKind() == fkCalculated) return;
  TSingleViewInfo* view = ViewOfSet(field.DataSet());
  if (!view || view->DataSet().get() != field.DataSet()) return;
  TStaticSet& set = *view->DataSet();
  for (const auto& [name, info] : view->LinkedFields())
    if (!info->Busy && !info->Disabled && ComputesField(*info, field.FieldName()))
      info->RefreshLinkedValues(set);
  for (const auto& [name, info] : view->LinkedFields())
    if (!info->Busy && !info->Disabled && TriggeredBy(*info, field.FieldName()))
      info->FieldChanged(set, field.FieldName());
}

// Linked fields are asked first, then the classifier code itself is checked; either refusal is
// thrown as an exception with the message for the user. Calculated fields are not checked, nor is
// anything while a grid is pasting.
void TaxHierarchical::StdValidate(TField& field) {
  if (Pasting() || field.FieldKind() == fkCalculated) return;
  TSingleViewInfo* view = ViewOfSet(field.DataSet());
  if (view && view->DataSet().get() == field.DataSet())
    for (const auto& [name, info] : view->LinkedFields()) {
      std::string message;
      if (!info->ValidateField(*view->DataSet(), field.FieldName(), message))
        throw EInterfaceError(kForm, message, "StdValidate");
    }
  // Null is accepted, and so are codes of the two classifiers named here, which are not looked up
  // in the service.
  const std::string cls = ClsNameOf(field);
  if (cls.empty() || Text::SameText(cls, "OKDP") || Text::SameText(cls, "TenderObjects") ||
      field.IsNull())
    return;
  // Zero is the one answer of CheckCode that passes. When the project offers no IClsSelect, the
  // value is refused as well, since it cannot be confirmed.
  Ref<IClsSelect> service = Supports<IClsSelect>(Project());
  if (!service || service->CheckCode(Uclsselect::ClsTypeByName(cls), field.AsLargeInt()) != 0)
    throw EInterfaceError(kForm, "Неверное значение классификатора.", field.FieldName());
}

// ---- Cells -------------------------------------------------------------------------------------

void TaxHierarchical::StdCheckDrawInfo(TGridColumn& column, TGridCellParams& params) {
  // The first link that both names this field and carries the difference flag decides the colour;
  // later links are not looked at. Null cells keep their normal colour.
  TField* field = column.Field();
  if (!field || field->IsNull()) return;
  TSingleViewInfo* view = ViewOfSet(field->DataSet());
  if (!view || view->DataSet().get() != field->DataSet()) return;
  constexpr uint8_t kShowDifference = 0x08;
  for (const auto& [name, info] : view->LinkedFields())
    for (const auto& link : info->Links()) {
      if (!(link->Flags & kShowDifference) || !Text::SameText(link->FieldName, field->FieldName()))
        continue;
      const std::string expected = info->GetExpectedText(*view->DataSet(), *link);
      bool differs = field->Text() != expected;
      // Classifier codes are compared by range and not as text: the expected code is the lower
      // end, and UpLastNullsClsVal gives the upper end. If the range ran from 100 to 199, a cell
      // with 150 would keep its colour and one with 200 would turn blue. The field's own mask goes
      // before the classifier's general one.
      if (const std::string cls = ClsNameOf(*field); !cls.empty()) {
        const std::string mask = field->EditMask().empty()
                                     ? Clsmasks::GetEditMask(Uclsselect::ClsTypeByName(cls))
                                     : field->EditMask();
        try {
          const int64_t low = Clsmasks::UnFormatCLS(expected, mask);
          const int64_t high = Uclsprocs::UpLastNullsClsVal(low, mask);
          const int64_t value = field->AsLargeInt();
          differs = value < low || value > high;
        } catch (const std::exception&) {
          // An expected text that cannot be turned into a code counts as a difference. Catching it
          // here keeps the exception out of the painting of the cell.
          differs = true;
        }
      }
      if (differs) params.FontColor = kDifferenceColor;
      return;
    }
}

// Sources are tried in order: the hint format of an expanded column, then the classifier of the
// field. An empty result means there is nothing to add, and the handler in HookColumns then leaves
// the grid's own hint as it was.
std::string TaxHierarchical::StdGridHint(int number, TGridColumn& column) {
  TSingleViewInfo* view = ViewOf(number);
  if (!view) return {};
  if (TExpandedColumnInfo* expanded = view->ExpandedColumns().Find(column.FieldName());
      expanded && !expanded->Settings().HintFormat.empty())
    return WrapHint(expanded->GetHintText(view->Columns()));
  TField* field = column.Field();
  if (!field || field->IsNull()) return {};
  const std::string cls = ClsNameOf(*field);
  if (cls.empty()) return {};
  bool named = false;
  for (const char* name : kNamedClassifiers) named = named || Text::SameText(cls, name);
  if (!named) {
    Ref<IClsSelect> service = Supports<IClsSelect>(Project());
    return service
               ? WrapHint(service->PrjCLSHint(field->AsLargeInt(), Uclsselect::ClsTypeByName(cls)))
               : std::string();
  }
  // The name the linked field that takes this code as its source fills.
  const std::string own = field->FieldName();
  // A linked field qualifies when one link ties the parameter "<field>SourceCode" to this very
  // field and another has the parameter "<field>Name". For a field "Code" these are
  // "CodeSourceCode" and "CodeName". The hint is read from the field of the second link; if the
  // set lacks that field, the search goes on.
  for (const auto& [parent, info] : view->LinkedFields()) {
    const TFieldLinkInfo* source = nullptr;
    const TFieldLinkInfo* nameLink = nullptr;
    for (const auto& link : info->Links()) {
      if (Text::SameText(link->ParamName, own + "SourceCode") &&
          Text::SameText(link->FieldName, own))
        source = link.get();
      if (Text::SameText(link->ParamName, own + "Name")) nameLink = link.get();
    }
    if (source && nameLink)
      if (TField* text = view->DataSet()->FindField(nameLink->FieldName))
        return WrapHint(text->AsString());
  }
  return {};
}

// Tries a linked field's button, then the column an expanded column inherits from, then the
// classifier choice. True means the click was handled, not that a value was chosen: it is also
// returned when the user leaves the choice without an answer.
bool TaxHierarchical::StdGridHandBookByCol(int number, TGridColumn& column) {
  TSingleViewInfo* view = ViewOf(number);
  if (!view) return false;
  TStaticSet& set = *view->DataSet();
  const std::string field = column.FieldName();
  for (const auto& [parent, info] : view->LinkedFields())
    if (info->HasEditButton(field)) {
      info->EditButtonClick(set, field, false);
      // A modal handbook: the form takes the focus back.
      if (info->GetReservedFlag()) activateWindow();
      return true;
    }
  // An expanded column need not have a data field of its own, so the click is passed on to the
  // column it names, which goes through the same three steps.
  if (TExpandedColumnInfo* expanded = view->ExpandedColumns().Find(field);
      expanded && !expanded->Settings().InheritColumn.empty())
    if (TGridColumn* inherit = view->Columns().FindByFieldName(expanded->Settings().InheritColumn))
      return StdGridHandBookByCol(number, *inherit);
  TField* target = set.FindField(field);
  const std::string cls = target ? ClsNameOf(*target) : std::string();
  if (cls.empty()) return false;
  Ref<IClsSelect> service = Supports<IClsSelect>(Project());
  if (!service) return false;
  // The choice can take the focus, so the focused widget is remembered and gets it back whatever
  // the answer.
  QWidget* focused = QApplication::focusWidget();
  int64_t id = 0;
  const int answer = service->Choose(Uclsselect::ClsTypeByName(cls), 0, {}, id);
  if (focused) focused->setFocus();
  // The record enters edit mode only after an accepted choice, so cancelling leaves it untouched.
  // A set already in edit or insert is not switched again.
  if (answer == 1) {
    if (set.State() == dsBrowse) set.Edit();
    target->SetAsLargeInt(id);
  }
  return true;
}

void TaxHierarchical::HookColumns(TSingleViewInfo& view, int number) {
  // The columns keep these callbacks, so they hold a QPointer, which turns null when the form is
  // destroyed, and test it before each use. As with the fields, handlers already present are not
  // replaced.
  QPointer<TaxHierarchical> self(this);
  TGridColumns& columns = view.Columns();
  for (int i = 0; i < columns.Count(); ++i) {
    TGridColumn& column = columns.Items(i);
    TField* field = column.Field();
    // Classifier cells open the classifier's choice.
    if (field && !ClsNameOf(*field).empty() && !column.HasEditStyle(gesPickList))
      column.SetEditStyle(column.EditStyle() | gesEllipsis);
    if (!column.OnGetCellParams)
      column.OnGetCellParams = [self](TGridColumn& c, TGridCellParams& params) {
        if (self) self->StdCheckDrawInfo(c, params);
      };
    if (!column.OnGetHint)
      column.OnGetHint = [self, number](TGridColumn& c, std::string& hint) {
        if (!self) return;
        const std::string own = self->StdGridHint(number, c);
        if (!own.empty()) hint = own;
      };
    // This test must come after the ellipsis style has been added to classifier columns above;
    // earlier, those cells would show a button without a handler.
    if (!column.OnButtonClick && column.HasEditStyle(gesEllipsis))
      column.OnButtonClick = [self, number](TGridColumn& c) {
        if (self) self->StdGridHandBookByCol(number, c);
      };
    // The callback keeps the number and looks the view up at each click, so it does not hold a
    // reference to a view object.
    if (!column.OnTitleMark)
      column.OnTitleMark = [self, number](TGridColumn& c) {
        if (!self) return;
        if (TSingleViewInfo* marked = self->ViewOf(number)) self->ColumnMarkHook(*marked, c.Name());
      };
    // Check boxes over integers: 1 checked, written 1 or 0.
    if (column.HasEditStyle(gesCheckBox) && field &&
        (field->DataType() == ftInteger || field->DataType() == ftSmallint)) {
      // Only exactly 1 is shown as checked; null, 0 and other numbers such as 2 appear unchecked.
      if (!column.OnGetChecked)
        column.OnGetChecked = [](TGridColumn& c, bool& checked) {
          TField* f = c.Field();
          checked = f && !f->IsNull() && f->AsInteger() == 1;
        };
      if (!column.OnToggle)
        column.OnToggle = [](TGridColumn& c, bool checked) {
          TField* f = c.Field();
          if (!f) return;
          if (f->DataSet()->State() == dsBrowse) f->DataSet()->Edit();
          f->SetAsInteger(checked ? 1 : 0);
        };
      // Clears the cell's text so that the number is not shown beside its check box.
      if (!column.OnGetText)
        column.OnGetText = [](TGridColumn&, std::string& text) { text.clear(); };
    }
  }
}

// ---- Buttons -----------------------------------------------------------------------------------

std::string TaxHierarchical::TotalsMessage() {
  // Builds the message without showing it; tbCalcTotalClick does that. The active detail counts
  // from 0 and views from 1, so active detail 1 means view 2. Outside detail mode, or when the
  // active detail is not in use, the caption is summed.
  const int active = IsDetailMode() ? ActiveDetailNumber() : -1;
  const int number = active >= 0 && active < UsedDetails() ? active + 1 : 0;
  TSingleViewInfo* view = ViewOf(number);
  TCoolGrid* grid = GetCoolGrid(number);
  const Ref<TStaticSet>& set = view ? view->DataSet() : ssCaption();
  // Summing moves the current record, so it is refused while a record is being edited or inserted.
  if (!grid || !set->Active() || set->State() != dsBrowse)
    throw EInterfaceError(kForm, "Операция невыполнима в настоящий момент", "tbCalcTotalClick");
  std::vector<std::pair<std::string, double>> sums;
  std::vector<TField*> fields;
  if (view)
    for (const std::string& name : view->TotalFieldNames())
      if (TField* field = set->FindField(name)) {
        fields.push_back(field);
        sums.emplace_back(field->DisplayLabel(), 0.0);
      }
  auto add = [&] {
    for (size_t i = 0; i < fields.size(); ++i)
      if (!fields[i]->IsNull()) sums[i].second += fields[i]->AsFloat();
    return true;
  };
  // Selected rows limit the sum to themselves; with no selection the whole data set is walked.
  if (!grid->selectionModel()->selectedRows().isEmpty()) {
    grid->ForSelection(add);
  } else {
    // The record number is remembered and the controls are disconnected so that the grid does not
    // scroll along with the walk. The position is restored before the controls are enabled again;
    // a number of 0 or less means there is no record to return to.
    const int keep = set->RecNo();
    set->DisableControls();
    for (set->First(); !set->Eof(); set->Next()) add();
    if (keep > 0) set->SetRecNo(keep);
    set->EnableControls();
  }
  std::string text;
  for (const auto& [title, sum] : sums) {
    char value[64];
    // A sum of 1234.5 under the title "Sum" gives "Sum: 1234.50" and, after the loop below, "Sum:
    // 1234.50 p.". The size argument cuts a very long number to 63 characters instead of writing
    // past the buffer.
    std::snprintf(value, sizeof value, "%.2f", sum);
    text += title + ": " + value + "\n";
  }
  // Every line of the sums ends in the currency's letter.
  std::string lines;
  for (char c : text) lines += c == '\n' ? std::string(" p.\n") : std::string(1, c);
  return "Сумма по выделенным документам:\n\r\n\r" + lines;
}

void TaxHierarchical::tbCalcTotalClick() {
  Umodalhost::ShowMessage(TotalsMessage());
}

void TaxHierarchical::tbEditCurrentClick() {
  // The list's caption grid works in detail mode, the record's grid on its own page.
  TaxMaster8Detail::tbEditCurrentClick();
  // The mode is read after the base call, so the grids follow the mode that call leaves behind.
  // Exactly one of the two caption grids is enabled at a time.
  if (TCoolGrid* grid = GetCoolGrid(0)) grid->setEnabled(IsDetailMode());
  cgCaption2()->setEnabled(!IsDetailMode());
}

// ---- Control results ---------------------------------------------------------------------------

void TaxHierarchical::OpenCaption() {
  // The control results belong to the list shown before, so they are emptied before the caption is
  // loaded. A pending edit is cancelled first so that it is not left open when the set closes.
  if (controlResult_->State() != dsBrowse) controlResult_->Cancel();
  controlResult_->Close();
  controlResult_->OpenEmpty();
  TaxMaster8Detail::OpenCaption();
  // Cleared after the caption has been reopened, so that lock answers cached for the old records
  // are not used for the new ones.
  if (caption_) caption_->Locks().ClearCache();
}

void TaxHierarchical::FillControlNumbers() {
  if (!caption_ || controlResult_->IsEmpty() || !ssCaption()->Active()) return;
  // The results are matched with the caption by ID. For a number field "DocNumber" the option
  // string ends in "Number=DocNumber". Without such a field this step is skipped, yet the panel is
  // still shown.
  const std::string number = caption_->NumberField();
  if (!number.empty() && ssCaption()->FindField(number))
    controlResult_->GroupData(*ssCaption(),
                              "Insert=false;Default=false;keys=ID;ID=ID;Number=" + number);
  // The panel shows the results.
  splitControlResult_->show();
  // A panel lower than its minimum hint plus 20 pixels is raised through its minimum height; a
  // taller one keeps the size the user gave it.
  const int least = splitControlResult_->minimumSizeHint().height() + 20;
  if (splitControlResult_->height() < least) splitControlResult_->setMinimumHeight(least);
}

void TaxHierarchical::GotoControlResult() {
  // The caption moves to the document whose ID the current result row holds; a row with a null ID
  // leaves it where it is.
  if (controlResult_->IsEmpty() || !ssCaption()->Active()) return;
  TField* id = controlResult_->FindField("ID");
  if (id && !id->IsNull()) ssCaption()->Locate("ID", id->Value());
}

// ---- Actions -----------------------------------------------------------------------------------

bool TaxHierarchical::CanAction(int code, const Variant& param) {
  // The menu command is allowed here without asking the base class. Whether it does anything is
  // known only from the result of ExecAction.
  if (code == kMenuCommand) return true;
  return TaxMaster8Detail::CanAction(code, param);
}

Variant TaxHierarchical::ExecAction(int code, const Variant& param) {
  // For the menu command the parameter is the command number. False comes back when the form has
  // no main menu or the menu does not take the command; other codes go to the base class.
  if (code != kMenuCommand) return TaxMaster8Detail::ExecAction(code, param);
  auto* menu = findChild<TMainMenu*>();
  return Variant(menu != nullptr && menu->DispatchCommand(param.AsInteger()));
}

// ---- Activation --------------------------------------------------------------------------------

bool TaxHierarchical::NeedSignature() {
  // True needs a row whose NeedEDS is exactly 1. An unknown document type, no query manager, no
  // row, a null value or a failed query all give false, so the activation of the form is not
  // broken by a database error.
  if (docType_ == 0 || !qmanCustom()) return false;
  try {
    TSqlParams params;
    params.SetParam("pType", Variant(docType_));
    Ref<TStaticSet> answer =
        qmanCustom()->OpenQuery("select NeedEDS from DocumentTypes where ID = @pType", params);
    return !answer->IsEmpty() && !answer->Fields(0)->IsNull() &&
           answer->Fields(0)->AsInteger() == 1;
  } catch (const std::exception&) {
    return false;
  }
}

// The columns are looked up by field name, so an interface without them is simply passed over.
// They are made read-only even for users who may reject. The grid is told last, once visibility
// and options are both settled.
void TaxHierarchical::FormActivateInterface() {
  TaxMaster8Detail::FormActivateInterface();
  if (!caption_) return;
  // The rejection columns only for those who may reject documents.
  const bool reject = CanAccess("Отклонение документов");
  for (const char* name : {"RejectCls", "RejectCause"})
    if (TGridColumn* column = caption_->Columns().FindByFieldName(name)) {
      column->SetVisible(reject);
      column->SetOptions(column->Options() | gcoReadOnly);
    }
  if (TCoolGrid* grid = GetCoolGrid(0)) grid->ColumnsChanged();
}
