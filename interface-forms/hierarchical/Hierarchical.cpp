/*
 * Builds a master-detail form from a stored structure. The constructor makes just the parts that
 * need no settings; PrepareDataSet for number 0 then loads the root's view and one view per child,
 * and later numbers attach callbacks to views already loaded. ViewOf maps a data set's number to
 * its view, 0 the caption and n the detail at index n - 1, and most hooks of the base form start
 * from it. PrepareGrid stores the read-only flags the descriptions gave, and ApplyFieldLocks
 * combines them with the locks of the current record after each scroll or opening. Number 0
 * therefore has to be prepared before the other numbers and the grids.
 */
#include "interface-forms/hierarchical/Hierarchical.h"

#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include "interface-forms/hierarchical/InterfaceErrors.h"
#include "interface-forms/hierarchical/SqlParameters.h"
#include "platform/core/Text.h"
#include "platform/dataset/Hooks.h"
#include "platform/host/InterfaceServices.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/Menus.h"

using namespace Uhierarchical;

namespace {

//! Record operation codes of the data sets.
constexpr int kEdit = 4;
// Handled after the operation alone, whereas kEdit is handled before it and kPost on both sides.
constexpr int kDelete = 5;
constexpr int kPost = 7;
constexpr int kApplied = 10;

}  // namespace

// No view exists when this ends, so ViewOf answers null for every number until PrepareDataSet has
// run for number 0.
TaxHierarchical::TaxHierarchical(QWidget* parent) : TaxMaster8Detail(parent) {
  setWindowTitle(QString::fromUtf8("Настраиваемый интерфейс"));
  pmCaptionGrid_ = new TPopupMenu(this);
  pmCaptionGrid_->setObjectName("pmCaptionGrid");
  miAdminMode_ = pmCaptionGrid_->Items()->Add(QString::fromUtf8("Режим администратора"));
  miAdminMode_->setObjectName("miAdminMode");
  miAdminMode_->OnClick = [this](QObject*) { miAdminModeClick(); };

  // The results of budget control, below the pages (hidden until a control reports).
  controlResult_ = MakeRef<TStaticSet>();
  controlResult_->SetName("ssControlResult");
  controlResult_->SetCachedUpdates(true);
  // "ID" ties a result to a caption record; it gets no column in the grid below.
  Uaxforms::DeclareFields(*controlResult_,
                          {{"ID", ftInteger, 0, "ID", false, false},
                           {"Number", ftString, 255, "Номер"},
                           {"ControlMessage", ftString, 255, "Результат бюджетного контроля"}});
  controlResult_->OpenEmpty();
  // The callback captures nothing, so the form travels as the untyped data pointer and is cast
  // back inside.
  controlHook_ = Udatasethooks::ConnectAfterOperation(
      *controlResult_, {[](void* data, TStaticSet&, int code) {
                          if (code == kApplied)
                            static_cast<TaxHierarchical*>(data)->FillControlNumbers();
                        },
                        this});
  splitControlResult_ = new QSplitter(Qt::Vertical, this);
  splitControlResult_->setObjectName("splitControlResult");
  cgControlResult_ = new TCoolGrid(splitControlResult_);
  cgControlResult_->setObjectName("cgControlResult");
  cgControlResult_->SetDataSet(controlResult_);
  {
    // Titles come from the display labels of the fields, so the fields must be declared before
    // these columns are made.
    auto columns = MakeRef<TGridColumns>(controlResult_);
    for (const auto& [name, width] : {std::pair{"Number", 100}, std::pair{"ControlMessage", 500}}) {
      TGridColumn& column = columns->Add();
      column.SetFieldName(name);
      column.SetTitleCaption(controlResult_->FieldByName(name)->DisplayLabel());
      column.SetWidth(width);
      column.SetReadOnly(true);
    }
    cgControlResult_->SetColumns(columns);
  }
  connect(cgControlResult_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& at) {
    // Rows count from 0 and records from 1: a double click on row 2 needs record 3. The set is
    // moved first because GotoControlResult works from its current record.
    if (at.isValid() && controlResult_->RecNo() != at.row() + 1)
      controlResult_->SetRecNo(at.row() + 1);
    GotoControlResult();
  });
  splitControlResult_->addWidget(cgControlResult_);
  splitControlResult_->hide();
  // Under any other kind of layout the panel stays a child of the form but is not placed by it.
  if (auto* box = qobject_cast<QVBoxLayout*>(layout())) box->addWidget(splitControlResult_);
}

// Members are destroyed before the child widgets, which the QWidget base deletes last. The grids
// are detached here so that they do not outlive the data set reference or the menu they point to.
TaxHierarchical::~TaxHierarchical() {
  cgControlResult_->SetDataSet(nullptr);
  if (TCoolGrid* grid = GetCoolGrid(0)) grid->SetPopupMenu(nullptr);
}

TAxInfo TaxHierarchical::GetAxInfo() {
  return {ClassID, "TaxHierarchical", "Настраиваемый интерфейс"};
}

// An index out of range gives null instead of failing, so callers can pass any number and test the
// answer.
TSingleViewInfo* TaxHierarchical::DetailView(int index) const {
  return index >= 0 && index < UsedDetails() ? details_[static_cast<size_t>(index)].get() : nullptr;
}

// Number 3 is details_[2]. Number 0 can give null too, as long as the caption is not loaded, and a
// negative number ends as null in DetailView.
TSingleViewInfo* TaxHierarchical::ViewOf(int number) const {
  return number == 0 ? caption_.get() : DetailView(number - 1);
}

std::unique_ptr<TInterfaceStruct> TaxHierarchical::InterfaceStructClass(Ref<TStaticSet> dataSet) {
  return std::make_unique<TInterfaceStruct>(Project(), std::move(dataSet));
}

// The event is fired first, so its handlers run before the pick lists and the control-result
// columns are added. PrepareDataSet calls this before it stores a detail in details_, so
// DetailView does not yet find that detail from a handler.
void TaxHierarchical::InitViewInfo(TSingleViewInfo& view) {
  Variant arguments = Variant::ArrayOf(
      {Variant(view.DetailNumber() + 1), Variant(view.InterfaceName()), Variant(1)});
  try {
    FireEvent("НаИнициализациюПредставления", arguments);
  } catch (const std::exception&) {
    // A handler that fails leaves the view as described.
  }
  AddClearPickLists(view);
  AddControlResultColumns(view);
  // The caption's sources reach the single-record grid once its columns are made (PrepareGrid).
  view.CreateEnums(nullptr);
  if (view.IsRoot()) {
    TGridColumns& columns = view.Columns();
    TGridColumn* result = columns.FindByFieldName("ControlResult");
    TGridColumn* image = columns.FindByFieldName("DocStateImage");
    if (result && image) {
      // The target index is read before the move: with the image at 2 and the result at 5 the call
      // is Move(5, 2). If either column is missing, the order stays as it was.
      const int at = columns.IndexOf(image);
      columns.Move(columns.IndexOf(result), at);
    }
  }
}

void TaxHierarchical::AddClearPickLists(TSingleViewInfo& view) {
  // A link that clears read-only cells: its column, and every expanded column that edits through
  // it, offers "Очистить", which empties the link's field.
  constexpr uint8_t kClearReadOnly = 0x40;
  TGridColumns& columns = view.Columns();
  auto offer = [](TGridColumn& column, const std::string& field) {
    // This replaces whatever pick list the column had; the single entry has index 0, the one index
    // OnPick accepts.
    column.PickList() = {{"Очистить", Variant()}};
    column.SetEditStyle(column.EditStyle() | gesPickList);
    // The field name is captured by value because the handler outlives this loop. The data set is
    // looked up at the moment of the pick, through the column's collection, and a column without
    // one ignores the pick.
    column.OnPick = [field](TGridColumn& picked, int index) {
      const Ref<TStaticSet>& set =
          picked.Collection() ? picked.Collection()->DataSet() : Ref<TStaticSet>();
      TField* target = set ? set->FindField(field) : nullptr;
      if (index != 0 || !target) return;
      // A browsing set has to enter edit state before a field can be cleared; a set already
      // editing or inserting is left in its state.
      if (set->State() == dsBrowse) set->Edit();
      target->Clear();
    };
  };
  for (const auto& [parent, info] : view.LinkedFields())
    for (const auto& link : info->Links()) {
      if (!(link->Flags & kClearReadOnly)) continue;
      if (TGridColumn* column = columns.FindByFieldName(link->FieldName))
        offer(*column, link->FieldName);
      // Picking in an expanded column clears the field named by the link, not the expanded column
      // itself. With InheritColumn "X", the pick empties "X".
      for (const auto& expanded : view.ExpandedColumns().Items())
        if (Text::SameText(expanded->Settings().InheritColumn, link->FieldName))
          if (TGridColumn* column = columns.FindByFieldName(expanded->Name()))
            offer(*column, link->FieldName);
    }
}

// A project without the maker stops the form here, before the structure is read or any view is
// built.
Ref<ILinkedFieldMaker> TaxHierarchical::CreateLinkedFieldFactory() {
  Ref<ILinkedFieldMaker> maker = Supports<ILinkedFieldMaker>(Project());
  if (!maker)
    throw EInterfaceError("TaxHierarchical", "Проект не создаёт связанные поля",
                          "CreateLinkedFieldFactory");
  return maker;
}

// A detail number without a view leaves text and resolved as the caller passed them.
void TaxHierarchical::ResolveSQLParameter(int detail, const std::string& name, std::string& text,
                                          int kind, bool& resolved) {
  TSingleViewInfo* view = detail < 0 ? caption_.get() : DetailView(detail);
  if (!view) return;
  ResolveSqlParameter(detail, *view, ssCaption().get(), audit_, name, text, kind, resolved);
}

void TaxHierarchical::AskParameter(void* data, TStaticSet& set, const std::string& name,
                                   std::string& text, int kind, bool& resolved) {
  auto* form = static_cast<TaxHierarchical*>(data);
  // The search starts at -1, so a set that belongs to no detail, the caption's among them, is
  // resolved through the caption's view.
  int detail = -1;
  for (int i = 0; i < form->UsedDetails(); ++i)
    if (form->details_[static_cast<size_t>(i)]->DataSet().get() == &set) detail = i;
  form->ResolveSQLParameter(detail, name, text, kind, resolved);
}

void TaxHierarchical::CalcExpandedFields(TSingleViewInfo& view) {
  view.ExpandedColumns().CalcFields(view.Columns(), *view.DataSet());
}

void TaxHierarchical::CalcRecord(void* data, TStaticSet& set) {
  auto* form = static_cast<TaxHierarchical*>(data);
  // The upper bound is inclusive because 0 is the caption: two details give the numbers 0, 1 and
  // 2.
  for (int number = 0; number <= form->UsedDetails(); ++number)
    if (TSingleViewInfo* view = form->ViewOf(number); view && view->DataSet().get() == &set)
      form->CalcExpandedFields(*view);
}

std::string TaxHierarchical::GetLockDateField() const {
  return caption_ ? caption_->LockDateField() : std::string();
}

// Until the structure is loaded guid_ is empty and the path is that of all interfaces; afterwards
// path P and identifier G give P\G.
std::string TaxHierarchical::GetRemouteRegBasePath() const {
  return GetInterfacesRegPath() + (guid_.empty() ? std::string() : "\\" + guid_);
}

void TaxHierarchical::PrepareDataSet(TStaticSet& dataSet, int number) {
  // Details were loaded together with number 0, so here they just get their callbacks. A number
  // without a view gets neither.
  if (number != 0) {
    if (ViewOf(number)) {
      dataSet.OnGetSQLParameter = {&TaxHierarchical::AskParameter, this};
      dataSet.OnCalcFields = {&TaxHierarchical::CalcRecord, this};
    }
    return;
  }
  // The structure, the caption and the details of the root, as the settings describe them.
  hostService_ = Supports<IFormHostService>(Project());
  audit_ = GetIsAudit();
  maker_ = CreateLinkedFieldFactory();
  Ref<TStaticSet> structureSet = MakeRef<TStaticSet>();
  LoadStructure(Project(), GetInterfacesRegPath(), GetStructValueName(), *structureSet);
  structure_ = InterfaceStructClass(structureSet);
  const int root = structure_->GetRootId();
  // The order matters: guid_ selects the settings the document type is read from, and docType_
  // then decides which system fields the caption receives.
  guid_ = structure_->GetGUID(root);
  docType_ = Uhierarchical::DocumentType(Project(), GetInterfacesRegPath(), guid_);
  const std::string captionName = structure_->GetInterface(root);
  caption_ = std::make_unique<TCaptionViewInfo>(Project(), ssCaption(), GetCoolGrid(0)->Face(),
                                                "cgCaption");
  caption_->Load(root, structure_->GetStateDetNumber(root), captionName,
                 ReadDescription(Project(), GetInterfacesRegPath(), captionName), 0, *maker_,
                 qmanCustom());
  // The root gives its master field for both sides of the link; a detail below gives its master
  // field and its detail field.
  caption_->SetLinkFields(structure_->GetMasterField(root), structure_->GetMasterField(root));
  AddCaptionSystemFields(*caption_, PrjNeedStateWork(Project(), docType_));
  InitViewInfo(*caption_);
  caption_->ExpandedColumns().BuildColumns(caption_->Columns(), dataSet, "cgCaption");
  dataSet.OnGetSQLParameter = {&TaxHierarchical::AskParameter, this};
  dataSet.OnCalcFields = {&TaxHierarchical::CalcRecord, this};

  BeforeLoadDetails();
  const std::vector<int> ids = structure_->DetailIds(root);
  // The loop takes one data set and one grid of the form for each id, and the form has a fixed
  // number of them, so the count is checked before any detail is touched.
  CheckDetailCount(captionName, static_cast<int>(ids.size()));
  details_.clear();
  for (size_t i = 0; i < ids.size(); ++i) {
    const int id = ids[i];
    // Data sets and grids count from 1 because 0 is the caption, while tabs and details_ count
    // from 0: the second child has i = 1, number 2 and tab 1.
    const int number = static_cast<int>(i) + 1;
    const std::string name = structure_->GetInterface(id);
    auto view = std::make_unique<TDetailViewInfo>(static_cast<int>(i), Project(),
                                                  GetStaticSet(number), GetCoolGrid(number)->Face(),
                                                  GetCoolGrid(number)->objectName().toStdString());
    view->AddMaster(ssCaption());
    // An interface error is raised again with a prefix telling that a detail failed; other
    // exceptions pass unchanged. The half-loaded view is still owned by the local pointer and goes
    // with it.
    try {
      view->Load(id, structure_->GetStateDetNumber(id), name,
                 ReadDescription(Project(), GetInterfacesRegPath(), name), 1, *maker_,
                 qmanCustom());
    } catch (const EInterfaceError& e) {
      throw EInterfaceError(
          "TaxHierarchical",
          std::string("TcpHierarchical.LoadDetails: Ошибка подготовки ДатаСета. ") + e.what(),
          "LoadDetails");
    }
    view->SetLinkFields(structure_->GetMasterField(id), structure_->GetDetailField(id));
    AddAuditFields(*view);
    InitViewInfo(*view);
    view->ExpandedColumns().BuildColumns(view->Columns(), *GetStaticSet(number), view->GridName());
    pcDetail()->setTabText(static_cast<int>(i), QString::fromStdString(structure_->GetName(id)));
    // Stored last, so UsedDetails counts fully prepared views.
    details_.push_back(std::move(view));
  }
  // The pages the interface does not use go; without details the detail area goes.
  for (int i = Details() - 1; i >= UsedDetails(); --i) pcDetail()->setTabVisible(i, false);
  pcDetail()->setVisible(UsedDetails() > 0);
  AfterLoadDetails();
  // Fields are hooked after AfterLoadDetails, when a derived form has had its chance to change the
  // views.
  HookFields(*caption_);
  for (const auto& detail : details_) HookFields(*detail);
  // From here on DataScrolled reacts; scrolls raised while the views were loading are ignored.
  initialised_ = true;
  LoadUserOptions();
}

void TaxHierarchical::PrepareGrid(TCoolGrid& grid, int number) {
  // The single-record grid is recognised by its address, whatever its number, so it does not take
  // over the columns of the caption's list.
  TSingleViewInfo* view = &grid == cgCaption2() ? nullptr : ViewOf(number);
  if (!view) {
    // The single-record page: the caption's shown columns, each plainly.
    if (&grid == cgCaption2() && caption_) {
      auto columns = MakeRef<TGridColumns>(ssCaption());
      const TGridColumns& described = caption_->Columns();
      for (int i = 0; i < described.Count(); ++i) {
        const TGridColumn& source = described.Items(i);
        if (!source.Visible() || source.FieldName().empty()) continue;
        TGridColumn& column = columns->Add();
        column.SetFieldName(source.FieldName());
        column.SetTitleCaption(source.TitleCaption());
        column.SetWidth(source.Width());
        column.SetReadOnly(source.ReadOnly());
      }
      // A source whose column was skipped above finds no counterpart here and stays unattached.
      for (const auto& source : caption_->EnumSources())
        if (TGridColumn* own = columns->FindByFieldName(source->Column().FieldName()))
          source->AttachColumn(*own);
      grid.SetColumns(columns);
    }
    return;
  }
  view->ApplyColumns();
  HookColumns(*view, number);
  // The authorship column is as wide as the names and dates it shows (the grid fits it to the
  // rows it reads).
  if (TGridColumn* authors = view->Columns().FindByFieldName("AUTO_AUTORIZATION"))
    authors->SetWidth(0);
  // Taken before any lock is applied, since ApplyFieldLocks overwrites the same property. Read
  // later, a lock of one record would pass for part of the description and stay on for the others.
  std::vector<bool> readOnly;
  for (int i = 0; i < view->Columns().Count(); ++i)
    readOnly.push_back(view->Columns().Items(i).ReadOnly());
  // Grids may come in any order: if number 3 comes first, the vector grows to 4 and slots 0 to 2
  // stay empty, which ApplyFieldLocks treats as nothing to change.
  if (describedReadOnly_.size() <= static_cast<size_t>(number))
    describedReadOnly_.resize(static_cast<size_t>(number) + 1);
  describedReadOnly_[static_cast<size_t>(number)] = std::move(readOnly);
  // An administrator's caption grid offers admin mode; admin mode starts off.
  if (number == 0) {
    adminMode_ = false;
    miAdminMode_->SetChecked(false);
    grid.SetPopupMenu(IsAdmin() ? pmCaptionGrid_ : nullptr);
  }
}

void TaxHierarchical::OpenDetail(int index) {
  if (index >= UsedDetails()) return;  // a page the interface does not use stays closed
  TStaticSet& detail = *GetStaticSet(index + 1);
  const Ref<TStaticSet>& caption = ssCaption();
  // A detail with pending or unfinished changes is left alone, and the early return then skips the
  // refresh of its locks and handbook fields as well.
  if (!caption->Active() || caption->IsEmpty()) {
    // No caption record: the detail is empty (its select would take its parameters from none).
    if (detail.Active() && (detail.UpdatesPending() || detail.State() != dsBrowse)) return;
    detail.Close();
    detail.OpenEmpty();
  } else {
    TaxMaster8Detail::OpenDetail(index);
  }
  if (TSingleViewInfo* view = DetailView(index)) {
    // Lock answers cached for the previous rows are dropped first, because ApplyFieldLocks asks
    // for them anew.
    view->Locks().ClearCache();
    view->RefreshHandbookFields(false);
    ApplyFieldLocks(*view);
  }
}

// Outside detail mode the base form is told there are no details, even though their views are
// loaded.
int TaxHierarchical::CountDetail() {
  return IsDetailMode() ? UsedDetails() : 0;
}

void TaxHierarchical::InitPKDetail(int index) {
  TaxMaster8Detail::InitPKDetail(index);
  if (TSingleViewInfo* view = DetailView(index)) InitNewRecord(*view, ssCaption().get(), Pasting());
}

// The check for locked changes comes before the base's own work, so a refused post stops early.
// BeforePost follows the base and sees the record as the base left it.
void TaxHierarchical::BeforeOperation(int number, int code) {
  TSingleViewInfo* view = ViewOf(number);
  if (view && code == kEdit) {
    // The record as it was: posting compares with it.
    if (editStart_.size() <= static_cast<size_t>(number))
      editStart_.resize(static_cast<size_t>(number) + 1);
    std::vector<Variant>& start = editStart_[static_cast<size_t>(number)];
    start.clear();
    TStaticSet& set = *view->DataSet();
    // Values are stored by field index, so the snapshot can be compared only while the set keeps
    // the same fields in the same order.
    for (int i = 0; i < set.FieldCount(); ++i) start.push_back(set.Fields(i)->Value());
  }
  if (view && code == kPost) CheckLockedChanges(number);
  TaxMaster8Detail::BeforeOperation(number, code);
  if (view && code == kPost) {
    const bool inserting = view->DataSet()->State() == dsInsert;
    BeforePost(*view, ssCaption().get(), Pasting(), inserting);
  }
}

void TaxHierarchical::AfterOperation(int number, int code) {
  TSingleViewInfo* view = ViewOf(number);
  if (!view) return;
  if (code == kPost || code == kDelete) {
    // The two events take different arguments. Posting in data set 2 sends [1, 1, 7, interface
    // name, Null], the second 1 being the 0-based detail; posting in the caption sends [7,
    // interface name].
    Variant arguments = number == 0
                            ? Variant::ArrayOf({Variant(code), Variant(view->InterfaceName())})
                            : Variant::ArrayOf({Variant(1), Variant(number - 1), Variant(code),
                                                Variant(view->InterfaceName()), Variant::Null()});
    FireEvent(number == 0 ? "НаОперациюСТаблице" : "НаОперациюСТаблицейПредставления", arguments);
    // Handbook fields and locks are refreshed after the event, so they take account of what its
    // handlers changed.
    view->RefreshHandbookFields(true);
    view->Locks().RefreshCurrent();
  }
}

void TaxHierarchical::DataScrolled(int number) {
  if (!initialised_) return;
  if (TSingleViewInfo* view = ViewOf(number)) {
    ApplyFieldLocks(*view);
    // Asked for its effect on the insert button; the answer itself is not needed.
    ModifyQuery(number, 0);
  }
}

void TaxHierarchical::ApplyAllLocks() {
  for (int number = 0; number <= UsedDetails(); ++number)
    if (TSingleViewInfo* view = ViewOf(number)) {
      ApplyFieldLocks(*view);
      if (TCoolGrid* grid = GetCoolGrid(number)) grid->viewport()->update();
    }
}

void TaxHierarchical::ApplyFieldLocks(TSingleViewInfo& view) {
  const int number = view.IsRoot() ? 0 : view.DetailNumber() + 1;
  // A grid that has not been prepared has no stored flags, and its columns are left as they are.
  if (static_cast<size_t>(number) >= describedReadOnly_.size()) return;
  const std::vector<bool>& described = describedReadOnly_[static_cast<size_t>(number)];
  TGridColumns& columns = view.Columns();
  // Both sizes bound the loop, so a column added after the flags were stored is not touched.
  for (int i = 0; i < columns.Count() && i < static_cast<int>(described.size()); ++i) {
    TGridColumn& column = columns.Items(i);
    const bool locked = !column.FieldName().empty() && FieldLocked(number, column.FieldName());
    // A column described as read-only stays so on every record. One described as editable becomes
    // read-only on a locked record and editable again on the next unlocked one.
    column.SetReadOnly(described[static_cast<size_t>(i)] || locked);
  }
}

void TaxHierarchical::CloseConnections() {
  // The base closes its connections first, while the field handlers are still attached; the hook
  // of the control results is kept.
  TaxMaster8Detail::CloseConnections();
  fieldHooks_.clear();
  hostService_ = nullptr;
}

namespace Uhierarchical {

// The factory makes the form without a parent, so whoever calls it takes over the new object.
void RegisterHierarchicalForm(const Ref<TaxComServerObject>& server) {
  TaxBaseForm::RegisterControlClass(
      TaxHierarchical::GetAxInfo(), [] { return static_cast<TaxBaseForm*>(new TaxHierarchical()); },
      server);
}

}  // namespace Uhierarchical
