#include "platform/ui/CoolGrid.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <optional>

#include "platform/core/ObjectHandles.h"
#include "platform/ui/ControlClasses.h"

using Ucontrolclasses::FromUtf8;
using Ucontrolclasses::ToUtf8;

// ---- TGridDimensions ---------------------------------------------------------------------------

void TGridDimensions::SetIndicatorSize(int size) {
  indicatorSize_ = size;
  emit Changed();
}

void TGridDimensions::SetTitleSize(int size) {
  titleSize_ = size;
  emit Changed();
}

void TGridDimensions::SetRowHeight(int height) {
  rowHeight_ = height;
  emit Changed();
}

// ---- TStaticSetModel ---------------------------------------------------------------------------

//! The model's data link: the set calls it; it forwards to the model while the model lives.
class TStaticSetModel::TLink : public TInterfacedObject, public IDataLink {
 public:
  explicit TLink(TStaticSetModel* model) : model_(model) {}
  void DataSetEvent(TStaticSet&, int code) override {
    if (model_) model_->DataSetEvent(code);
  }
  QPointer<TStaticSetModel> model_;
};

TStaticSetModel::TStaticSetModel(QObject* parent) : QAbstractTableModel(parent) {}

TStaticSetModel::~TStaticSetModel() {
  Detach();
}

void TStaticSetModel::Detach() {
  if (dataSet_ && link_) dataSet_->DetachLink(link_.get());
  link_ = nullptr;
}

void TStaticSetModel::SetDataSet(Ref<TStaticSet> dataSet) {
  Detach();
  dataSet_ = std::move(dataSet);
  if (dataSet_) {
    link_ = MakeRef<TLink>(this);
    dataSet_->AttachLink(link_.get());
  }
  Reset();
}

void TStaticSetModel::SetColumns(Ref<TGridColumns> columns) {
  columns_ = std::move(columns);
  Reset();
}

void TStaticSetModel::Reset() {
  beginResetModel();
  shown_.clear();
  if (columns_ && columns_->Count() > 0) {
    for (int i = 0; i < columns_->Count(); ++i)
      if (!columns_->Items(i).HasOption(gcoHidden)) shown_.push_back(i);
  } else if (dataSet_) {
    for (int i = 0; i < dataSet_->FieldCount(); ++i)
      if (dataSet_->Fields(i)->Visible()) shown_.push_back(i);
  }
  rows_ = dataSet_ && dataSet_->Active() ? dataSet_->RecordCount() : 0;
  endResetModel();
}

void TStaticSetModel::DataSetEvent(int code) {
  int rows = dataSet_ && dataSet_->Active() ? dataSet_->RecordCount() : 0;
  // A changed field list or row count changes the shape; anything else only the values.
  if (code == 9 || rows != rows_) {
    Reset();
    return;
  }
  if (rows_ > 0 && !shown_.empty())
    emit dataChanged(index(0, 0), index(rows_ - 1, static_cast<int>(shown_.size()) - 1));
}

TGridColumn* TStaticSetModel::ColumnAt(int column) const {
  if (!columns_ || columns_->Count() == 0 || column < 0 ||
      column >= static_cast<int>(shown_.size()))
    return nullptr;
  return &columns_->Items(shown_[static_cast<size_t>(column)]);
}

TField* TStaticSetModel::FieldAt(int column) const {
  if (column < 0 || column >= static_cast<int>(shown_.size()) || !dataSet_) return nullptr;
  if (TGridColumn* c = ColumnAt(column)) return dataSet_->FindField(c->FieldName());
  return dataSet_->Fields(shown_[static_cast<size_t>(column)]);
}

int TStaticSetModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

int TStaticSetModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

QVariant TStaticSetModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !dataSet_ || !dataSet_->Active()) return {};
  if (role != Qt::DisplayRole && role != Qt::CheckStateRole && role != Qt::ToolTipRole &&
      role != Qt::EditRole)
    return {};
  TRecordBuffer record = dataSet_->VisibleRecord(index.row());
  if (!record) return {};
  // The row being edited shows its edit buffer: only the current record is read through the
  // cursor then.
  bool editing = dataSet_->State() == dsEdit && dataSet_->CurrentRecord() == record;
  std::optional<TRecordReadScope> scope;
  if (!editing) scope.emplace(*dataSet_, record);
  if (role == Qt::EditRole) {
    TField* field = FieldAt(index.column());
    return field ? FromUtf8(field->Text()) : QVariant();
  }
  if (TGridColumn* column = ColumnAt(index.column())) {
    if (role == Qt::CheckStateRole) {
      if (!column->HasEditStyle(gesCheckBox)) return {};
      return column->Checked() ? Qt::Checked : Qt::Unchecked;
    }
    if (column->HasEditStyle(gesCheckBox)) return {};
    return FromUtf8(column->DisplayText());
  }
  if (role == Qt::CheckStateRole) return {};
  TField* field = FieldAt(index.column());
  return field ? FromUtf8(field->DisplayText()) : QVariant();
}

QVariant TStaticSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return QVariant();
  if (TGridColumn* column = ColumnAt(section)) {
    if (!column->TitleCaption().empty()) return FromUtf8(column->TitleCaption());
  }
  TField* field = FieldAt(section);
  return field ? FromUtf8(field->DisplayLabel()) : QVariant();
}

Qt::ItemFlags TStaticSetModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  TGridColumn* column = ColumnAt(index.column());
  if (column && column->HasEditStyle(gesCheckBox)) return f | Qt::ItemIsUserCheckable;
  TField* field = FieldAt(index.column());
  if (!readOnly_ && field && !field->ReadOnly() && !(column && column->ReadOnly()))
    f |= Qt::ItemIsEditable;
  return f;
}

bool TStaticSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  TField* field = FieldAt(index.column());
  if (role != Qt::EditRole || !field || !(flags(index) & Qt::ItemIsEditable)) return false;
  try {
    if (dataSet_->RecNo() != index.row() + 1) dataSet_->SetRecNo(index.row() + 1);
    if (dataSet_->State() == dsBrowse) dataSet_->Edit();
    field->SetText(ToUtf8(value.toString()));
    dataSet_->Post();
  } catch (const std::exception& error) {
    if (dataSet_->State() == dsEdit || dataSet_->State() == dsInsert) dataSet_->Cancel();
    Ucontrolclasses::ShowException(error);
    return false;
  }
  return true;
}

// ---- TCoolGrid ---------------------------------------------------------------------------------

TCoolGrid::TCoolGrid(QWidget* parent)
    : QTableView(parent),
      model_(new TStaticSetModel(this)),
      dimensions_(new TGridDimensions(this)) {
  setModel(model_);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setHighlightSections(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  connect(dimensions_, &TGridDimensions::Changed, this, [this] { ApplyDimensions(); });
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { CurrentChanged(current); });
  ApplyDimensions();
  ApplyOptions();
}

TCoolGrid::~TCoolGrid() {
  ObjectHandles::Release(dataSetHandle_);
  ObjectHandles::Release(columnsHandle_);
}

void TCoolGrid::SetDataSet(Ref<TStaticSet> dataSet) {
  ObjectHandles::Release(dataSetHandle_);
  dataSetHandle_ = 0;
  model_->SetDataSet(std::move(dataSet));
  if (model_->Columns()) model_->Columns()->SetDataSet(model_->DataSet());
  SyncWithCursor();
}

void TCoolGrid::SetColumns(Ref<TGridColumns> columns) {
  ObjectHandles::Release(columnsHandle_);
  columnsHandle_ = 0;
  if (columns && !columns->DataSet() && model_->DataSet()) columns->SetDataSet(model_->DataSet());
  model_->SetColumns(std::move(columns));
  for (int i = 0; i < model_->columnCount(); ++i)
    if (TGridColumn* c = model_->ColumnAt(i); c && c->Width() > 0) setColumnWidth(i, c->Width());
}

void TCoolGrid::SetReadOnly(bool readOnly) {
  readOnly_ = readOnly;
}

void TCoolGrid::SetPlaneView(bool plane) {
  planeView_ = plane;
  ApplyOptions();
}

void TCoolGrid::SetOptions(int options) {
  options_ = options;
  ApplyOptions();
}

void TCoolGrid::ApplyOptions() {
  verticalHeader()->setVisible((options_ & goIndicator) && !planeView_);
  horizontalHeader()->setVisible(options_ & goTitles);
  setShowGrid(!planeView_ && (options_ & (goColLines | goRowLines)));
  setSelectionMode((options_ & goMultiSelect) ? QAbstractItemView::ExtendedSelection
                                              : QAbstractItemView::SingleSelection);
  setSelectionBehavior((options_ & goRowSelect) ? QAbstractItemView::SelectRows
                                                : QAbstractItemView::SelectItems);
}

void TCoolGrid::ApplyDimensions() {
  int row = dimensions_->RowHeight() > 0 ? dimensions_->RowHeight() : fontMetrics().height() + 4;
  verticalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setDefaultSectionSize(row);
  verticalHeader()->setFixedWidth(dimensions_->IndicatorSize());
  if (dimensions_->TitleSize() > 0) horizontalHeader()->setFixedHeight(dimensions_->TitleSize());
}

int TCoolGrid::SelectionCount() const {
  int chosen = static_cast<int>(selectionModel()->selectedRows().size());
  if (chosen == 0 && currentIndex().isValid()) return 1;
  return chosen;
}

QString TCoolGrid::SelectedColumnName() const {
  TField* field = model_->FieldAt(currentIndex().column());
  if (TGridColumn* c = model_->ColumnAt(currentIndex().column())) return FromUtf8(c->FieldName());
  return field ? FromUtf8(field->FieldName()) : QString();
}

qlonglong TCoolGrid::DataSetHandle() const {
  if (!dataSetHandle_ && model_->DataSet())
    dataSetHandle_ = ObjectHandles::Acquire(Ref<IInterface>(model_->DataSet()));
  return dataSetHandle_;
}

void TCoolGrid::SetDataSetHandle(qlonglong handle) {
  SetDataSet(ObjectHandles::ResolveAs<TStaticSet>(handle));
}

qlonglong TCoolGrid::ColumnsHandle() const {
  if (!columnsHandle_ && model_->Columns())
    columnsHandle_ = ObjectHandles::Acquire(Ref<IInterface>(model_->Columns()));
  return columnsHandle_;
}

void TCoolGrid::SetColumnsHandle(qlonglong handle) {
  SetColumns(ObjectHandles::ResolveAs<TGridColumns>(handle));
}

void TCoolGrid::SyncWithCursor() {
  const Ref<TStaticSet>& set = model_->DataSet();
  if (!set || !set->Active() || set->RecNo() == 0) return;
  syncing_ = true;
  int column = currentIndex().isValid() ? currentIndex().column() : 0;
  setCurrentIndex(model_->index(set->RecNo() - 1, column));
  syncing_ = false;
}

void TCoolGrid::CurrentChanged(const QModelIndex& current) {
  if (syncing_ || !current.isValid()) return;
  const Ref<TStaticSet>& set = model_->DataSet();
  if (!set || !set->Active()) return;
  if (set->RecNo() != current.row() + 1) set->SetRecNo(current.row() + 1);
  if (OnRowChanged) OnRowChanged(this);
}
