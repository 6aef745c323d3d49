/*
 * Builds the master-detail data forms: one caption data set leads up to eight detail data sets,
 * shown in grids whose edits are cached until they are applied. Initialization lets the virtual
 * hooks shape the sets and grids, then opens the caption, which in turn opens the details with the
 * caption's ID as a parameter. Later scrolling of the caption reopens the details through data set
 * hooks. The sets, grids, navigators and master IDs lie in parallel vectors where number 0 is the
 * caption and n is detail n, while many calls take a 0-based detail index, hence the frequent + 1
 * and - 1.
 */
#include "platform/ui/axforms/AxMasterDetail.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <iomanip>
#include <sstream>

#include "platform/controls/CoolGridFace.h"
#include "platform/controls/GridColumns.h"
#include "platform/core/Exceptions.h"
#include "platform/dataset/Hooks.h"
#include "platform/host/ModalFormX.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/DataControls.h"

// ---- Helpers -----------------------------------------------------------------------------------

namespace Uaxforms {

// Creates the fields in list order, which is also the order in which Tax_cgBased::PrepareGrid
// later makes the columns. Label and Mask are dereferenced to test for an empty string, so they
// must not be null pointers.
void DeclareFields(TStaticSet& dataSet, std::initializer_list<TAxField> fields) {
  for (const TAxField& declared : fields) {
    TField* field = dataSet.CreateField(declared.Name, declared.Type, declared.Size);
    if (*declared.Label) field->SetDisplayLabel(declared.Label);
    field->SetRequired(declared.Required);
    field->SetVisible(declared.Visible);
    if (*declared.Mask) field->SetEditMask(declared.Mask);
  }
}

// Walks the columns in model order and skips hidden ones, so a position in the result is not a
// model column number once a column is hidden.
std::vector<std::string> VisibleColumnTitles(TCoolGrid& grid) {
  std::vector<std::string> titles;
  const QAbstractItemModel* model = grid.model();
  for (int column = 0; column < model->columnCount(); ++column) {
    if (grid.isColumnHidden(column)) continue;
    titles.push_back(model->headerData(column, Qt::Horizontal).toString().toStdString());
  }
  return titles;
}

// The index is 0-based, so callers that count details from 1 subtract one first: ssDetail(0)
// reports (-1).
std::string DetailIndexMessage(int index) {
  return "GetDetailGrid: Выход индекса за диапазон значений! (" + std::to_string(index) + ")";
}

}  // namespace Uaxforms

// ---- TCalcData ---------------------------------------------------------------------------------

TCalcData::TCalcData(TCoolGrid& grid) {
  // Without an open data set the result stays empty: no sums and a row count of 0.
  const Ref<TStaticSet>& data = grid.DataSet();
  if (!data || !data->Active()) return;
  std::vector<TField*> fields;
  for (int column = 0; column < grid.model()->columnCount(); ++column) {
    if (grid.isColumnHidden(column)) continue;
    TGridColumn* shown = grid.ColumnAt(column);
    // A shown column without a matching field in the data set gets no sum.
    TField* field = shown ? data->FindField(shown->FieldName()) : nullptr;
    if (!field) continue;
    const TFieldType type = field->DataType();
    // Only numeric types are summed; text, dates and the like are left out even when their column
    // is shown.
    if (type != ftSmallint && type != ftInteger && type != ftWord && type != ftFloat &&
        type != ftCurrency && type != ftBCD && type != ftLargeint)
      continue;
    fields.push_back(field);
    // Pushed together with the field, so fields[i] and sums_[i] belong to the same column; the row
    // loop below relies on that pairing.
    sums_.push_back({grid.model()->headerData(column, Qt::Horizontal).toString().toStdString()});
  }
  grid.ForSelection([&] {
    ++rows_;
    // A null value adds nothing, but its row still counts: values 10, null and 5 give 3 rows and a
    // sum of 15.
    for (size_t i = 0; i < fields.size(); ++i)
      if (!fields[i]->IsNull()) sums_[i].Value += fields[i]->AsFloat();
    return true;
  });
}

std::string TCalcData::SumText() const {
  std::string text = "Строк: " + std::to_string(rows_);
  for (const TSum& sum : sums_) {
    std::ostringstream value;
    // Fifteen significant digits hide binary rounding noise, so 0.1 + 0.2 prints as 0.3. This is
    // the default floating format, not a fixed one: trailing zeros are dropped and sums from 1e15
    // upward appear with an exponent.
    value << std::setprecision(15) << sum.Value;
    text += "\n" + sum.Title + ": " + value.str();
  }
  return text;
}

// ---- Tax_cgBased -------------------------------------------------------------------------------

Tax_cgBased::Tax_cgBased(QWidget* parent) : TaxTemplateDB(parent) {}

// Does nothing by default; a form overrides it to declare its fields and script while the set is
// still closed.
void Tax_cgBased::PrepareDataSet(TStaticSet&, int) {}

// Builds the columns from the data set's fields, so it must run after PrepareDataSet has declared
// them. An override that wants these default columns calls this one first and then adjusts the
// grid.
void Tax_cgBased::PrepareGrid(TCoolGrid& grid, int number) {
  // One column per visible field, titled by its label; a column refused its changes is
  // read-only.
  if (const Ref<TStaticSet>& data = grid.DataSet()) {
    auto columns = MakeRef<TGridColumns>(data);
    for (int i = 0; i < data->FieldCount(); ++i) {
      TField* field = data->Fields(i);
      if (!field->Visible()) continue;
      TGridColumn& column = columns->Add();
      column.SetFieldName(field->FieldName());
      column.SetTitleCaption(field->DisplayLabel());
      column.SetReadOnly(!CanModifyColumn(number, field->FieldName()));
    }
    grid.SetColumns(columns);
  }
  // Several rows may be chosen (the sums button totals them).
  grid.SetOptions(grid.Options() | TCoolGrid::goMultiSelect);
  // The grid as a whole follows cgModifyQuery, while single columns were already decided by
  // CanModifyColumn above.
  grid.SetReadOnly(!cgModifyQuery(number));
}

// The root of the permission hooks: the insert, delete and column checks below ask it by default,
// so overriding this one alone makes a data set read-only throughout.
bool Tax_cgBased::cgModifyQuery(int) {
  return true;
}

bool Tax_cgBased::CanInsertRow(int number) {
  return cgModifyQuery(number);
}

bool Tax_cgBased::CanDeleteRow(int number) {
  return cgModifyQuery(number);
}

bool Tax_cgBased::CanModifyColumn(int number, const std::string&) {
  return cgModifyQuery(number);
}

// No lock bits by default. TaxMasterNDetail::BeforeOperation tests only kLockRefuses, so 0x8001
// refuses an edit while 0x0001 does not.
int Tax_cgBased::Locks(int) {
  return 0;
}

Ref<IInterface> Tax_cgBased::GetModalFormEx() const {
  return Ref<IInterface>(Supports<IModalFormX>(Project()));
}

void Tax_cgBased::SetNavigatorButton(TDBNavigatorEx* navigator, int buttons) {
  if (navigator) navigator->SetVisibleButtons(buttons);
}

// ---- The data sets a host reads ----------------------------------------------------------------

namespace {

//! The option bit of a data set that checks required fields on post.
constexpr uint32_t kRequiredCheck = 0x20;

// Adapter through which a host reads the form's data sets. It holds the form by QPointer, so a
// reference kept after the form is destroyed answers 0 or nil instead of reaching a dead object.
class TFormDataSets : public TInterfacedObject, public virtual IFormDataSets {
 public:
  explicit TFormDataSets(TaxMasterNDetail* form) : form_(form) {}
  // Shifts the 0-based detail number to the form's data set numbering: -1 (the caption) becomes 0,
  // and the first detail becomes 1.
  int ActiveDataSet() override { return form_ ? form_->ActiveDetailNumber() + 1 : 0; }
  // Counts with Details() and not CountDetail(), so the number stays the same while the
  // single-record page is shown.
  int DataSetCount() override { return form_ ? form_->Details() + 1 : 0; }
  Ref<TStaticSet> DataSet(int index) override {
    return form_ ? form_->GetStaticSet(index) : nullptr;
  }

 private:
  QPointer<TaxMasterNDetail> form_;
};

//! The number of a data set among the form's (-1: none).
int NumberOf(const std::vector<Ref<TStaticSet>>& sets, const TStaticSet& dataSet) {
  // Compares identity, not names: the hooks receive only the data set and need its number to call
  // the form's numbered methods.
  for (size_t i = 0; i < sets.size(); ++i)
    if (sets[i].get() == &dataSet) return static_cast<int>(i);
  return -1;
}

}  // namespace

// ---- TaxMasterNDetail --------------------------------------------------------------------------

TaxMasterNDetail::TaxMasterNDetail(int details, QWidget* parent)
    : Tax_cgBased(parent),
      detailCount_(details < 1   ? 1
                   : details > 8 ? 8
                                 : details) {
  // The detail count was clamped to 1 to 8 in the initializer list, so 0 gives one detail and 9
  // gives eight. Everything below is sized by the clamped value.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  gtbAll_ = new QToolBar(this);
  gtbAll_->setObjectName("gtbAll");
  tbApply_ = gtbAll_->addAction("Сохранить");
  tbApply_->setObjectName("tbApply");
  tbCancel_ = gtbAll_->addAction("Отменить");
  tbCancel_->setObjectName("tbCancel");
  gtbAll_->addSeparator();
  tbEditCurrent_ = gtbAll_->addAction("Запись");
  tbEditCurrent_->setObjectName("tbEditCurrent");
  tbEditCurrent_->setCheckable(true);
  tbCalcTotal_ = gtbAll_->addAction("Итоги");
  tbCalcTotal_->setObjectName("tbCalcTotal");
  tbFormSave_ = gtbAll_->addAction("Сохранить вид");
  tbFormSave_->setObjectName("tbFormSave");
  miDelReg_ = new QAction("Сбросить настройки", this);
  miDelReg_->setObjectName("miDelReg");
  layout->addWidget(gtbAll_);

  pcDoc_ = new QTabWidget(this);
  pcDoc_->setObjectName("pcDoc");
  // The tab bar is hidden, so the user changes between list and record only through tbEditCurrent,
  // which keeps detailMode_ in step with the page.
  pcDoc_->tabBar()->hide();
  auto* splitter = new QSplitter(Qt::Vertical);
  splitter->setObjectName("pnList");
  pcDoc_->addTab(splitter, "Список");

  // Appends to grids_ and navigators_, so the calls must come in data set order, caption first;
  // otherwise a number would pick the grid of another set. The widgets are owned by their Qt
  // parent and the vectors hold plain pointers.
  auto addGrid = [this](QWidget* into, const std::string& name, const Ref<TStaticSet>& set) {
    auto* box = new QVBoxLayout(into);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    auto* navigator = new TDBNavigatorEx(into);
    navigator->setObjectName(QString::fromStdString("nav" + name));
    navigator->SetDataSet(set);
    auto* grid = new TCoolGrid(into);
    grid->setObjectName(QString::fromStdString("cg" + name));
    grid->SetDataSet(set);
    // Lets eventFilter see focus entering the grid, which is how the form learns which data set
    // the user works in.
    grid->installEventFilter(this);
    box->addWidget(navigator);
    box->addWidget(grid, 1);
    grids_.push_back(grid);
    navigators_.push_back(navigator);
  };

  // Makes one set more than there are details. With two details the names are ssCaption, ssDetail
  // and ssDetail2.
  for (int i = 0; i <= detailCount_; ++i) {
    auto set = MakeRef<TStaticSet>();
    const std::string name = i == 0 ? "Caption" : i == 1 ? "Detail" : "Detail" + std::to_string(i);
    set->SetName("ss" + name);
    // Posted records stay in the set's cache until ApplyAll writes them, which is what lets
    // CancelAll drop them.
    set->SetCachedUpdates(true);
    // Required fields are checked when a record is posted.
    set->SetOptions(set->Options() | kRequiredCheck);
    sets_.push_back(set);
    // Null until OpenDetail reads the detail; slot 0, the caption's, only keeps the numbering
    // aligned with sets_.
    masterIDs_.push_back(Variant::Null());
  }
  auto* captionPanel = new QWidget;
  addGrid(captionPanel, "Caption", sets_[0]);
  splitter->addWidget(captionPanel);
  pcDetail_ = new QTabWidget;
  pcDetail_->setObjectName("pcDetail");
  for (int i = 1; i <= detailCount_; ++i) {
    auto* page = new QWidget;
    addGrid(page, i == 1 ? "Detail" : "Detail" + std::to_string(i), sets_[i]);
    pcDetail_->addTab(page, QString::fromStdString(sets_[i]->Name()));
  }
  splitter->addWidget(pcDetail_);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 1);

  cgCaption2_ = new TCoolGrid;
  cgCaption2_->setObjectName("cgCaption2");
  // The single-record grid shares the caption's data set, so both grids show the same current
  // record and the same pending edits.
  cgCaption2_->SetDataSet(sets_[0]);
  pcDoc_->addTab(cgCaption2_, "Запись");
  pcDoc_->setTabEnabled(1, false);
  layout->addWidget(pcDoc_, 1);

  // The choice bar of a modal showing: the current records are the choice.
  pnModal_ = new QWidget(this);
  pnModal_->setObjectName("pnModal");
  auto* modalBox = new QHBoxLayout(pnModal_);
  modalBox->addStretch(1);
  auto* choose = new QPushButton(QString::fromUtf8("Выбрать"), pnModal_);
  choose->setObjectName("btModalOk");
  auto* cancel = new QPushButton(QString::fromUtf8("Отмена"), pnModal_);
  cancel->setObjectName("btModalCancel");
  modalBox->addWidget(choose);
  modalBox->addWidget(cancel);
  pnModal_->hide();
  layout->addWidget(pnModal_);
  connect(choose, &QPushButton::clicked, this, [this] { SetModalResult(mrOK); });
  connect(cancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });

  // Exceptions are caught inside the slot and shown, because Qt does not support exceptions
  // leaving a slot into its event loop.
  connect(tbApply_, &QAction::triggered, this, [this] {
    try {
      ApplyAll();
    } catch (const std::exception& e) {
      Ucontrolclasses::ShowException(e);
    }
  });
  connect(tbCancel_, &QAction::triggered, this, [this] {
    try {
      CancelAll();
    } catch (const std::exception& e) {
      Ucontrolclasses::ShowException(e);
    }
  });
  connect(tbEditCurrent_, &QAction::triggered, this, [this] { tbEditCurrentClick(); });
  connect(tbCalcTotal_, &QAction::triggered, this, [this] {
    try {
      tbCalcTotalClick();
    } catch (const std::exception& e) {
      Ucontrolclasses::ShowException(e);
    }
  });
  // Turning a detail page moves the active number only if a detail was already active. While the
  // user is on the caption (active_ is -1) a page turn leaves the caption active.
  connect(pcDetail_, &QTabWidget::currentChanged, this, [this](int index) {
    if (index >= 0 && active_ >= 0) active_ = index;
  });

  // The caption's current record leads the details; new records get their IDs; the record
  // operations go to the form's hooks.
  hooks_.push_back(Udatasethooks::ConnectAfterScroll(
      *sets_[0], {[](void* data, TStaticSet&) {
                    auto* form = static_cast<TaxMasterNDetail*>(data);
                    // Before the form is prepared the details have no fields or script yet, so
                    // scrolls are ignored until FormInitializeItf sets prepared_.
                    if (!form->prepared_) return;
                    // The details are reread before DataScrolled(0), so an override already finds
                    // them matching the new caption record, except those kept back for pending
                    // changes.
                    for (int i = 0; i < form->Details(); ++i) form->OpenDetail(i);
                    form->DataScrolled(0);
                  },
                  this}));
  for (int i = 1; i <= detailCount_; ++i)
    hooks_.push_back(Udatasethooks::ConnectAfterScroll(
        *sets_[i], {[](void* data, TStaticSet& dataSet) {
                      auto* form = static_cast<TaxMasterNDetail*>(data);
                      if (form->prepared_) form->DataScrolled(NumberOf(form->sets_, dataSet));
                    },
                    this}));
  for (int i = 0; i <= detailCount_; ++i) {
    hooks_.push_back(Udatasethooks::ConnectNewRecord(
        *sets_[i], {[](void* data, TStaticSet& dataSet) {
                      auto* form = static_cast<TaxMasterNDetail*>(data);
                      // Number 0 is the caption; InitPKDetail takes a 0-based detail index, so
                      // number 2 becomes index 1.
                      const int number = NumberOf(form->sets_, dataSet);
                      if (number == 0)
                        form->InitPKCaption();
                      else if (number > 0)
                        form->InitPKDetail(number - 1);
                    },
                    this}));
    hooks_.push_back(Udatasethooks::ConnectBeforeOperation(
        *sets_[i], {[](void* data, TStaticSet& dataSet, int code) {
                      auto* form = static_cast<TaxMasterNDetail*>(data);
                      // An exception raised here refuses the operation.
                      form->BeforeOperation(NumberOf(form->sets_, dataSet), code);
                    },
                    this}));
    hooks_.push_back(Udatasethooks::ConnectAfterOperation(
        *sets_[i], {[](void* data, TStaticSet& dataSet, int code) {
                      auto* form = static_cast<TaxMasterNDetail*>(data);
                      form->AfterOperation(NumberOf(form->sets_, dataSet), code);
                    },
                    this}));
    // Data events can change what is pending, so the apply and cancel buttons are recomputed on
    // them.
    hooks_.push_back(Udatasethooks::ConnectDataEventHook(
        *sets_[i], {[](void* data, TStaticSet&, int) {
                      static_cast<TaxMasterNDetail*>(data)->UpdateButtons();
                    },
                    this}));
  }
  UpdateButtons();
}

TaxMasterNDetail::~TaxMasterNDetail() {
  // The hooks carry a plain pointer to this form, so they go first; detaching the grids below
  // could otherwise call into a form being destroyed.
  hooks_.clear();
  // The grids detach from the sets before the sets go.
  for (TCoolGrid* grid : grids_) grid->SetDataSet(nullptr);
  cgCaption2_->SetDataSet(nullptr);
  for (TDBNavigatorEx* navigator : navigators_) navigator->SetDataSet(nullptr);
}

// Counts from 1 and raises outside that range; 0 does not mean the caption here, unlike in
// GetStaticSet.
const Ref<TStaticSet>& TaxMasterNDetail::ssDetail(int n) const {
  if (n < 1 || n >= static_cast<int>(sets_.size()))
    throw EBaseException(AxInfo().ClassName, Uaxforms::DetailIndexMessage(n - 1), "ssDetail");
  return sets_[n];
}

// The first call prepares and reads; further calls only read again, so fields and columns are not
// declared twice. CloseConnections resets prepared_, after which the next call prepares anew.
void TaxMasterNDetail::FormInitializeItf() {
  if (!prepared_) {
    for (size_t i = 0; i < sets_.size(); ++i) {
      sets_[i]->SetQueryManager(qmanCustom());
      // The data set comes before its grid, since PrepareGrid builds the columns from the declared
      // fields.
      PrepareDataSet(*sets_[i], static_cast<int>(i));
      PrepareGrid(*grids_[i], static_cast<int>(i));
      // A set that may not be changed keeps only the movement buttons on its navigator.
      if (!cgModifyQuery(static_cast<int>(i)))
        SetNavigatorButton(navigators_[i], nbFirst | nbPrior | nbNext | nbLast);
    }
    PrepareGrid(*cgCaption2_, 0);
    // Set before the first read, so that scroll hooks fired by it are no longer ignored.
    prepared_ = true;
    OpenCaption();
    // The columns fit what was read first; later reads leave the widths the user sees.
    for (TCoolGrid* grid : grids_) grid->ColumnsChanged();
    cgCaption2_->ColumnsChanged();
    return;
  }
  OpenCaption();
}

// The parameter is not used, and the answer is true unless reading raises.
Variant TaxMasterNDetail::FormDoPrimary(const Variant&) {
  OpenCaption();
  return true;
}

void TaxMasterNDetail::CloseConnections() {
  hooks_.clear();
  prepared_ = false;
  for (const Ref<TStaticSet>& set : sets_) set->Close();
}

// Closes and opens the caption with its controls disabled, so the grids do not follow the
// intermediate states, then rereads the details for the record it lands on.
void TaxMasterNDetail::OpenCaption() {
  TStaticSet& caption = *sets_[0];
  caption.DisableControls();
  try {
    caption.Close();
    caption.Open();
  } catch (...) {
    // DisableControls must be balanced on failure too, or the caption's grids would stay frozen.
    // The details are left as they were.
    caption.EnableControls();
    throw;
  }
  caption.EnableControls();
  // Columns fitted before the rows came (the grids are set up on closed data sets) fit them now.
  grids_[0]->FitToFirstRows();
  cgCaption2_->FitToFirstRows();
  for (int i = 0; i < Details(); ++i) OpenDetail(i);
}

void TaxMasterNDetail::OpenDetail(int index) {
  if (index < 0 || index >= Details())
    throw EBaseException(AxInfo().ClassName, Uaxforms::DetailIndexMessage(index), "OpenDetail");
  TStaticSet& detail = *sets_[index + 1];
  // Pending changes of a detail stay: it is read anew once they are written or dropped.
  if (detail.Active() && (detail.UpdatesPending() || detail.State() != dsBrowse)) return;
  TStaticSet& caption = *sets_[0];
  TField* id = caption.Active() ? caption.FindField("ID") : nullptr;
  // An empty or closed caption, or one without an ID field, gives Null, and the detail is then
  // opened with Null as its master.
  const Variant master = id && !caption.IsEmpty() ? id->Value() : Variant::Null();
  masterIDs_[index + 1] = master;
  // The parameter is set between closing and opening, so the script runs with the new master ID.
  detail.Close();
  detail.SetParam("Masterid", master);
  detail.Open();
  grids_[index + 1]->FitToFirstRows();
}

// Answers 0 on the single-record page, which makes GetDetailGrid accept only -1 there. Code that
// must reach the details in both modes uses Details() instead.
int TaxMasterNDetail::CountDetail() {
  return detailMode_ ? detailCount_ : 0;
}

int TaxMasterNDetail::ActiveDetailNumber() {
  return active_;
}

TCoolGrid* TaxMasterNDetail::GetCoolGrid(int number) const {
  return number >= 0 && number < static_cast<int>(grids_.size()) ? grids_[number] : nullptr;
}

Ref<TStaticSet> TaxMasterNDetail::GetStaticSet(int number) const {
  return number >= 0 && number < static_cast<int>(sets_.size()) ? sets_[number] : nullptr;
}

TDBNavigatorEx* TaxMasterNDetail::GetNavigator(int number) const {
  return number >= 0 && number < static_cast<int>(navigators_.size()) ? navigators_[number]
                                                                      : nullptr;
}

int TaxMasterNDetail::IndexOfCoolGrid(const TCoolGrid* grid) const {
  for (size_t i = 0; i < grids_.size(); ++i)
    if (grids_[i] == grid) return static_cast<int>(i);
  // The single-record grid counts as the caption. The null test matters because eventFilter passes
  // null for a watched object that is not a grid.
  return grid && grid == cgCaption2_ ? 0 : -1;
}

// Index -1 gives the caption and 0 the first detail. On an error the exception leaves both output
// arguments untouched.
void TaxMasterNDetail::GetDetailGrid(int index, Ref<TStaticSet>& dataSet, TCoolGrid*& grid) {
  if (index < -1 || index >= CountDetail())
    throw EBaseException(AxInfo().ClassName, Uaxforms::DetailIndexMessage(index), "GetDetailGrid");
  dataSet = sets_[index + 1];
  grid = grids_[index + 1];
}

Variant TaxMasterNDetail::DetailMasterID(int index) const {
  return index >= 0 && index < Details() ? masterIDs_[index + 1] : Variant::Null();
}

void TaxMasterNDetail::InitPKCaption() {
  TField* id = sets_[0]->FindField("ID");
  // An ID that is already set is kept, so a preset value survives and no generator value is spent
  // on it.
  if (id && id->IsNull()) id->SetValue(Variant(Database().GetGenValue(GeneratorName())));
}

// Takes its ID from the same generator as the caption, unless GeneratorName or this method is
// overridden.
void TaxMasterNDetail::InitPKDetail(int index) {
  TField* id = sets_[index + 1]->FindField("ID");
  if (id && id->IsNull()) id->SetValue(Variant(Database().GetGenValue(GeneratorName())));
}

std::vector<Ref<TStaticSet>> TaxMasterNDetail::SaveList() const {
  return sets_;
}

bool TaxMasterNDetail::HasPendingUpdates() const {
  // A record being inserted counts even while still blank, but one in edit state counts only once
  // something in it was modified.
  for (const Ref<TStaticSet>& set : SaveList())
    if (set->Active() && (set->UpdatesPending() || set->State() == dsInsert ||
                          (set->State() == dsEdit && set->Modified())))
      return true;
  return false;
}

// Works in three steps: post open records into the caches, write the caches between BeginUpdates
// and EndUpdates, then mark them as written. The last step comes only after EndUpdates succeeds,
// so a failed write leaves the changes pending for another try.
bool TaxMasterNDetail::ApplyAll() {
  const std::vector<Ref<TStaticSet>> sets = SaveList();
  // Posting comes before the unit of work begins, so a missing required field raises here with
  // nothing to roll back.
  for (const Ref<TStaticSet>& set : sets)
    if (set->Active() && set->State() != dsBrowse) set->Post();
  bool error = false;
  BeforeApply(error);
  // A refusal returns false without raising. Records posted above stay posted in the cache, still
  // pending.
  if (error) return false;
  TQueryManager& database = Database();
  database.BeginUpdates();
  try {
    // The caption goes first, so a new master row is written before the detail rows that refer to
    // it. Sets that cgModifyQuery refuses are skipped.
    for (size_t i = 0; i < sets.size(); ++i)
      if (sets[i]->Active() && sets[i]->UpdatesPending() && cgModifyQuery(static_cast<int>(i)))
        sets[i]->ApplyUpdates(false);
  } catch (...) {
    // The error must be marked before EndUpdates, which then ends the unit of work as failed.
    // AfterApply hears of the failure before the exception goes on to the caller.
    database.SetUpdateError(true);
    database.EndUpdates();
    AfterApply(true);
    throw;
  }
  // Ending the unit of work can itself fail; that is reported like a failed write, and the caches
  // are not committed.
  if (!database.EndUpdates()) {
    AfterApply(true);
    throw EBaseException(AxInfo().ClassName, "Изменения не сохранены", "ApplyAll");
  }
  for (const Ref<TStaticSet>& set : sets)
    if (set->Active()) set->CommitUpdates();
  AfterApply(false);
  UpdateButtons();
  return true;
}

void TaxMasterNDetail::CancelAll() {
  BeforeCancel();
  for (const Ref<TStaticSet>& set : SaveList()) {
    if (!set->Active()) continue;
    // The open record is given up first, then the posted changes in the cache.
    if (set->State() != dsBrowse) set->Cancel();
    set->CancelUpdates();
  }
  // OpenDetail skips a detail with pending changes, so this works only after the loop above has
  // cleared them. It brings back in step details that had stayed on an earlier caption record.
  for (int i = 0; i < Details(); ++i) OpenDetail(i);
  UpdateButtons();
}

std::string TaxMasterNDetail::CanCloseText() {
  return HasPendingUpdates() ? "Есть несохранённые изменения" : std::string();
}

void TaxMasterNDetail::tbCalcTotalClick() {
  // ActiveDetailNumber is -1 on the caption, so the + 1 gives grid 0; an active first detail gives
  // grid 1.
  TCoolGrid* grid = GetCoolGrid(ActiveDetailNumber() + 1);
  if (grid) Umodalhost::ShowMessage(TCalcData(*grid).SumText());
}

void TaxMasterNDetail::BeforeOperation(int number, int code) {
  constexpr int kInsert = 3, kEdit = 4, kDelete = 5;
  // Other operation codes, such as 7 for post, pass unchecked; the change was already allowed when
  // its insert or edit began.
  if (code != kInsert && code != kEdit && code != kDelete) return;
  const std::string& form = AxInfo().ClassName;
  // The general permission is tested first, so its message wins over the narrower insert and
  // delete ones.
  if (!cgModifyQuery(number))
    throw EBaseException(form, "Изменение данных запрещено", "BeforeOperation");
  if (code == kInsert && !CanInsertRow(number))
    throw EBaseException(form, "Добавление записей запрещено", "BeforeOperation");
  if (code == kDelete && !CanDeleteRow(number))
    throw EBaseException(form, "Удаление записей запрещено", "BeforeOperation");
  // Locks describe the current record, which an insert does not change, so inserting next to a
  // locked record is allowed.
  if (code != kInsert && (Locks(number) & kLockRefuses))
    throw EBaseException(form, "Запись заблокирована", "BeforeOperation");
}

// Flips between the list and the single-record page and brings the page, the tab's enabled state
// and the button into line with detailMode_. setChecked does not emit triggered, so the slot does
// not call itself again.
void TaxMasterNDetail::tbEditCurrentClick() {
  detailMode_ = !detailMode_;
  pcDoc_->setTabEnabled(1, !detailMode_);
  pcDoc_->setCurrentIndex(detailMode_ ? 0 : 1);
  tbEditCurrent_->setChecked(!detailMode_);
  // Only the caption is edited on that page, so it becomes the active set. Returning to the list
  // leaves it active until a detail grid takes the focus.
  if (!detailMode_) active_ = -1;
}

Ref<IInterface> TaxMasterNDetail::ProvideInterface(const TGUID& iid) {
  // A new adapter is made per request; it keeps no state of its own beyond the guarded form
  // pointer.
  if (iid == IFormDataSets::IID) return Ref<IInterface>(MakeRef<TFormDataSets>(this));
  return Tax_cgBased::ProvideInterface(iid);
}

bool TaxMasterNDetail::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    const int number = IndexOfCoolGrid(qobject_cast<TCoolGrid*>(watched));
    // Turns the grid number into a detail index: the caption's 0 becomes -1. Focus on other
    // widgets leaves the last active set in place, so pressing a toolbar button still acts on the
    // grid used before it.
    if (number >= 0) active_ = number - 1;
  }
  return Tax_cgBased::eventFilter(watched, event);
}

void TaxMasterNDetail::showEvent(QShowEvent* event) {
  // Decided anew at each showing, so the same form has the bar as a window of its own and lacks it
  // when embedded in another widget.
  pnModal_->setVisible(isWindow());
  Tax_cgBased::showEvent(event);
}

// Both buttons follow HasPendingUpdates, so they are enabled exactly when there is something to
// write or drop.
void TaxMasterNDetail::UpdateButtons() {
  const bool pending = HasPendingUpdates();
  tbApply_->setEnabled(pending);
  tbCancel_->setEnabled(pending);
}
