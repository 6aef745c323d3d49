/*
 * Follows the relations between stored workflow records by matching the text of an identifier in
 * one record against a column of another layer's records. Relations to a single record go through
 * FirstRelated, which raises when nothing is found; relations to many come back as lists, either
 * straight from SelectRelated or through link records by Through and LocksOf. The list classes
 * further down bind the columns that these lookups and the record getters read by name, so a
 * column name has to stay the same in both places. The table of lists at the end feeds both the
 * registration and the list of registered names.
 */
#include "workflow/WorkflowDefs.h"

#include "layer-model/LayerRegisterDef.h"
#include "workflow/LockMetaRec.h"

using namespace Uworkflowdefs;

namespace {

// The first record (in list order) of `alias` whose `column` equals the value of `field` of
// `record`, as I; raises `message` from `method` when there is none.
template <class I>
Ref<I> FirstRelated(TRecordAdapter& record, const char* alias, const char* column,
                    const char* field, const char* message, const char* method) {
  Ref<IList> found = record.SelectRelated(alias, column, record.FieldAsString(field));
  // Only the first match is tried. If it does not support I, the result is nil and the caller gets
  // the same error as for no match at all.
  Ref<I> result = found->Size() > 0 ? Supports<I>(found->Get(0)) : nullptr;
  if (!result) throw EBaseException(record.ClassName(), message, method);
  return result;
}

// For each row of `links`, the record its `get` reaches.
template <class L, class R>
Ref<IList> Through(const Ref<IList>& links, Ref<R> (L::*get)()) {
  // The result keeps the order of the links and has one entry per link, so two links to the same
  // record give that record twice.
  Ref<TArrayList> result = MakeRef<TArrayList>();
  for (int i = 0; i < links->Size(); ++i) {
    Ref<L> link = Supports<L>(links->Get(i));
    if (!link) throw EInvalidCast();
    // The getters passed in raise when their target is missing, so one link pointing to a deleted
    // record fails the whole list instead of shortening it.
    result->Add(Ref<IInterface>(((*link).*get)()));
  }
  return result;
}

// The lock links of a header (a jump or a layer jump), or the lock descriptions they reach.
Ref<IList> LocksOf(TRecordAdapter& header, bool asLinks) {
  // Jumps and layer jumps both keep their lock links under "ИДЗаголовка", which is why one
  // function serves both.
  Ref<IList> links =
      header.SelectRelated(kLocksForJumpAlias, "ИДЗаголовка", header.FieldAsString("ИД"));
  if (asLinks) return links;
  Ref<TArrayList> locks = MakeRef<TArrayList>();
  for (int i = 0; i < links->Size(); ++i) {
    Ref<ILocksForJumpDef> link = Supports<ILocksForJumpDef>(links->Get(i));
    if (!link) throw EInvalidCast();
    // A link without a lock description is skipped, unlike in Through. With three links, one of
    // them pointing nowhere, the caller gets three entries when asking for links and two when
    // asking for locks.
    if (Ref<ILockMetaRec> lock = link->GetLock()) locks->Add(Ref<IInterface>(lock));
  }
  return locks;
}

Ref<IList> HandlerConnectionsOf(TRecordAdapter& header) {
  return header.SelectRelated(Ulayerdefs::kHandlerConnectionsAlias, "ИДЗаголовка",
                              header.FieldAsString("ИД"));
}

}  // namespace

// ---- TJumpDef ----------------------------------------------------------------------------------

Ref<IStateDef> TJumpDef::GetFirstState() {
  return FirstRelated<IStateDef>(*this, kStatesAlias, "ИД", "ИДНачальногоСстояния",
                                 "Не удалось получить начальное состояние", "GetFirstState");
}

Ref<IStateDef> TJumpDef::GetSecondState() {
  return FirstRelated<IStateDef>(*this, kStatesAlias, "ИД", "ИДКонечногоСостояния",
                                 "Не удалось получить конечное состояние", "GetSecondState");
}

Ref<IList> TJumpDef::GetActions() {
  // Two steps: for a jump with "ИД" 7, the links whose "ИДПерехода" is 7 are selected, then each
  // link's "ИДДействия" leads to its action. The actions follow the order of the links, not the
  // button order that TActionDefList sets.
  return Through(SelectRelated(kActionsOfJumpAlias, "ИДПерехода", FieldAsString("ИД")),
                 &IActionOfJumpDef::GetAction);
}

Ref<IList> TJumpDef::GetHandlerConnections() {
  return HandlerConnectionsOf(*this);
}

Ref<IList> TJumpDef::GetDocClassJumps() {
  return SelectRelated(kJumpsInDocClassAlias, "ИДПерехода", FieldAsString("ИД"));
}

Ref<IList> TJumpDef::GetLocks(bool asLinks) {
  return LocksOf(*this, asLinks);
}

// ---- TWorkflowDef ------------------------------------------------------------------------------

Ref<IList> TWorkflowDef::GetStates() {
  return SelectRelated(kStatesAlias, "ИДСхемы", FieldAsString("ИД"));
}

Ref<IList> TWorkflowDef::GetActions() {
  return SelectRelated(kActionsAlias, "ИДСхемы", FieldAsString("ИД"));
}

Ref<IList> TWorkflowDef::GetJumps() {
  return SelectRelated(kJumpsAlias, "ИДСхемы", FieldAsString("ИД"));
}

Ref<IList> TWorkflowDef::GetDocClasses() {
  return SelectRelated(kWorkflowsInDocClassAlias, "ИДСхемы", FieldAsString("ИД"));
}

// ---- TWorkflowInDocClassDef --------------------------------------------------------------------

Ref<IWorkflowDef> TWorkflowInDocClassDef::GetWorkflow() {
  return FirstRelated<IWorkflowDef>(*this, kWorkflowsAlias, "ИД", "ИДСхемы",
                                    "Не удалось получить схему документооборота через связь типа "
                                    "документа со схемой документооборота",
                                    "GetWorkflow");
}

Ref<IList> TWorkflowInDocClassDef::GetDocClassJumps() {
  // A binding is referred to by its "ИДСвязи", not by "ИД". TJumpInDocClassDef::GetDocClassDef
  // goes the other way over the same pair of columns, so the two must change together.
  return SelectRelated(kJumpsInDocClassAlias, "ИДЗаписиОСлое", FieldAsString("ИДСвязи"));
}

// ---- TActionDef --------------------------------------------------------------------------------

Ref<IList> TActionDef::GetJumps() {
  // The mirror of TJumpDef::GetActions: the same link layer, entered by "ИДДействия" and left
  // through "ИДПерехода".
  return Through(SelectRelated(kActionsOfJumpAlias, "ИДДействия", FieldAsString("ИД")),
                 &IActionOfJumpDef::GetJump);
}

Ref<IList> TActionDef::GetHandlerConnections() {
  return HandlerConnectionsOf(*this);
}

// ---- TActionOfJumpDef --------------------------------------------------------------------------

Ref<IActionDef> TActionOfJumpDef::GetAction() {
  return FirstRelated<IActionDef>(*this, kActionsAlias, "ИД", "ИДДействия",
                                  "Не удалось получить действие через связь действия с переходом",
                                  "GetAction");
}

Ref<IJumpDef> TActionOfJumpDef::GetJump() {
  return FirstRelated<IJumpDef>(*this, kJumpsAlias, "ИД", "ИДПерехода",
                                "Не удалось получить переход через связь действия с переходом",
                                "GetJump");
}

// ---- TJumpInDocClassDef ------------------------------------------------------------------------

Ref<IWorkflowInDocClassDef> TJumpInDocClassDef::GetDocClassDef() {
  return FirstRelated<IWorkflowInDocClassDef>(
      *this, kWorkflowsInDocClassAlias, "ИДСвязи", "ИДЗаписиОСлое",
      "Не удалось получить связь схемы документооборота с типом документа через связь перехода "
      "с типом документа",
      "GetDocClassDef");
}

Ref<IJumpDef> TJumpInDocClassDef::GetJumpDef() {
  // The message is the system's own, spelling included.
  return FirstRelated<IJumpDef>(
      *this, kJumpsAlias, "ИД", "ИДПерехода",
      "Не удалось получить переход через связь перехода с тппом документа", "GetJumpDef");
}

Ref<IList> TJumpInDocClassDef::GetHandlerConnections() {
  return HandlerConnectionsOf(*this);
}

Ref<IList> TJumpInDocClassDef::GetLocks(bool asLinks) {
  return LocksOf(*this, asLinks);
}

// ---- TLocksForJumpDef --------------------------------------------------------------------------

Ref<ILockMetaRec> TLocksForJumpDef::GetLock() {
  Ref<IList> found = SelectRelated(Ulocks::kLocksAlias, "ИД", FieldAsString("ИДБлокировки"));
  // Answers nil instead of raising when the description is gone; LocksOf relies on this to leave
  // such links out.
  return found->Size() > 0 ? Supports<ILockMetaRec>(found->Get(0)) : nullptr;
}

// ---- The lists ---------------------------------------------------------------------------------

void TJumpDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* name : {"Название", "ИДНачальногоСстояния", "ИДКонечногоСостояния"})
    RequiredColumn(name);
}

void TStateDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  for (const char* name : {"Название", "ИДСхемы", "ИмяКартинки"}) RequiredColumn(name);
}

void TWorkflowDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  RequiredColumn("Название");
}

void TWorkflowInDocClassDefList::BindColumns(const std::string& alias) {
  TIndexedLayerEntityList::BindColumns(alias);
  // "ИДСвязи" is bound here by name because jumps per layer refer to a binding through it.
  for (const char* name : {"ИДСхемы", "АлиасСлоя", "ИмяПоляССостоянием", "ИДСвязи"})
    RequiredColumn(name);
}

// The index is set after the columns are bound. Actions with position and "ИД" of (2, 5), (1, 9)
// and (2, 3) come out as 9, 3, 5.
void TActionDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  // A column named here is required even if no getter of TActionDef reads it, as with "БезКнопки".
  for (const char* name :
       {"Название", "БезКнопки", "Примечание", "ИмяИконки", "ИмяМакроса", "Обратное",
        "ПринадлежитБюджету", "СобытиеНаФормированиеПараметров", "ПозицияКнопки", "ИДСхемы"})
    RequiredColumn(name);
  // Button order; "ИД" keeps actions of one position in a fixed order.
  GetData()->SetIndexFieldNames("ПозицияКнопки;ИД");
}

void TActionOfJumpDefList::BindColumns(const std::string& alias) {
  TIndexedLayerEntityList::BindColumns(alias);
  for (const char* name : {"ИДДействия", "ИДПерехода"}) RequiredColumn(name);
}

void TJumpInDocClassDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  // "ИДЗаписиОСлое" leads to the binding of the scheme to a layer and "ИДПерехода" to the general
  // jump.
  for (const char* name : {"ИДЗаписиОСлое", "ИДПерехода"}) RequiredColumn(name);
}

void TLocksForJumpDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  RequiredColumn("ИДБлокировки");
}

namespace Uworkflowdefs {

namespace {
// Registration and the name list share this one table, so they cannot drift apart. A new list
// class needs a row here to appear in either.
const std::vector<Uentitymanager::TEntityListRow>& Rows() {
  using Uentitymanager::ListRow;
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::vector<Uentitymanager::TEntityListRow> rows = {
      ListRow<TJumpDefList>(kJumpsAlias),
      ListRow<TStateDefList>(kStatesAlias),
      ListRow<TWorkflowDefList>(kWorkflowsAlias),
      ListRow<TWorkflowInDocClassDefList>(kWorkflowsInDocClassAlias),
      ListRow<TActionDefList>(kActionsAlias),
      ListRow<TActionOfJumpDefList>(kActionsOfJumpAlias),
      ListRow<TJumpInDocClassDefList>(kJumpsInDocClassAlias),
      ListRow<TLocksForJumpDefList>(kLocksForJumpAlias),
  };
  return rows;
}
}  // namespace

void RegisterWorkflowDefLists() {
  Uentitymanager::RegisterEntityLists(Rows());
}

TRegisteredNames WorkflowDefListNames() {
  return Uentitymanager::NamesOf(Rows());
}

}  // namespace Uworkflowdefs
