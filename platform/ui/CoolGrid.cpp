#include "platform/ui/CoolGrid.h"

#include <QGuiApplication>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <algorithm>
#include <optional>
#include <unordered_map>

#include "platform/controls/GridState.h"
#include "platform/core/ObjectHandles.h"
#include "platform/dataset/DataText.h"
#include "platform/dataset/Field.h"
#include "platform/events/Logging.h"
#include "platform/events/ViewInterfaces.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/DataControls.h"
#include "platform/ui/GridPickEdit.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdControls.h"

using Ucontrolclasses::FromUtf8;
using Ucontrolclasses::ToUtf8;

QColor ColorOf(TColor color) {
  const auto bits = static_cast<uint32_t>(color);
  if ((bits & 0xFF000000u) == 0x80000000u) {
    // System colours: the few the grids use, from the palette.
    QPalette palette = QApplication::palette();
    switch (bits & 0xFF) {
      case 0x0F:
        return palette.color(QPalette::Button);
      case 0x05:
        return palette.color(QPalette::Base);
      case 0x08:
        return palette.color(QPalette::Text);
      case 0x0D:
        return palette.color(QPalette::Highlight);
      default:
        return palette.color(QPalette::Window);
    }
  }
  return QColor(static_cast<int>(bits & 0xFF), static_cast<int>((bits >> 8) & 0xFF),
                static_cast<int>((bits >> 16) & 0xFF));
}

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
  // A new record entered into an empty set, or its entry ended, changes the rows shown.
  void DataSetStateChanged(TStaticSet&) override {
    if (model_ && model_->rows_ != model_->ShownRows()) model_->Reset();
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
      if (columns_->Items(i).Shown()) shown_.push_back(i);
  } else if (dataSet_) {
    for (int i = 0; i < dataSet_->FieldCount(); ++i)
      if (dataSet_->Fields(i)->Visible()) shown_.push_back(i);
  }
  rows_ = ShownRows();
  endResetModel();
}

bool TStaticSetModel::NewRowAlone() const {
  return dataSet_ && dataSet_->Active() && dataSet_->State() == dsInsert &&
         dataSet_->RecordCount() == 0;
}

int TStaticSetModel::ShownRows() const {
  if (!dataSet_ || !dataSet_->Active()) return 0;
  return dataSet_->RecordCount() + (NewRowAlone() ? 1 : 0);
}

void TStaticSetModel::DataSetEvent(int code) {
  int rows = ShownRows();
  // Rows a load in progress appended come in at the end, the view keeping its place: once the
  // window handles its events, however many batches arrived before (a view told of every batch
  // spent as long as the read).
  if (code == 11) {
    QMetaObject::invokeMethod(
        this,
        [this] {
          const int arrived = ShownRows();
          if (arrived <= rows_) return;
          beginInsertRows({}, rows_, arrived - 1);
          rows_ = arrived;
          endInsertRows();
        },
        Qt::QueuedConnection);
    return;
  }
  // A changed field list or row count changes the shape; anything else only the values.
  if (code == 9 || rows != rows_) {
    Reset();
    return;
  }
  Refresh();
}

void TStaticSetModel::Refresh() {
  if (rows_ > 0 && !shown_.empty())
    emit dataChanged(index(0, 0), index(rows_ - 1, static_cast<int>(shown_.size()) - 1));
  if (rows_ > 0) emit headerDataChanged(Qt::Vertical, 0, rows_ - 1);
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
  switch (role) {
    case Qt::DisplayRole:
    case Qt::CheckStateRole:
    case Qt::ToolTipRole:
    case Qt::EditRole:
    case Qt::TextAlignmentRole:
    case Qt::ForegroundRole:
    case Qt::BackgroundRole:
    case Qt::FontRole:
    case Qt::DecorationRole:
      break;
    default:
      return {};
  }
  TGridColumn* column = ColumnAt(index.column());
  // Only image columns show pictures in their cells.
  if (role == Qt::DecorationRole && !(column && column->Pictures())) return {};
  // What needs no row is answered before one is read: the alignment, and the colours and fonts
  // of a grid without a row painter or cell handler (the common case, asked for every cell).
  if (role == Qt::TextAlignmentRole) {
    int alignment = column ? column->Alignment() : gaLeftJustify;
    if (!column) {
      TField* field = FieldAt(index.column());
      if (field && field->Alignment() == taRightJustify) alignment = gaRightJustify;
    }
    Qt::Alignment a = alignment == gaRightJustify ? Qt::AlignRight
                      : alignment == gaCenter     ? Qt::AlignHCenter
                                                  : Qt::AlignLeft;
    return QVariant::fromValue(a | Qt::AlignVCenter);
  }
  if (IsStyleRole(role)) return CellStyle(index).Of(role);
  TRecordBuffer record = dataSet_->VisibleRecord(index.row());
  // A new record in an empty set has a row of its own, read through the cursor.
  const bool newRow = !record && index.row() == 0 && NewRowAlone();
  if (!record && !newRow) return {};
  // The row being edited shows its edit buffer: only the current record is read through the
  // cursor then.
  bool editing = newRow || (dataSet_->State() == dsEdit && dataSet_->CurrentRecord() == record);
  std::optional<TRecordReadScope> scope;
  if (!editing) scope.emplace(*dataSet_, record);
  if (role == Qt::EditRole) {
    TField* field = FieldAt(index.column());
    return field ? FromUtf8(field->Text()) : QVariant();
  }
  if (column && column->Pictures()) {
    // An image column shows the picture the record names, no text.
    if (role == Qt::DecorationRole) {
      TImageList* images = ColumnImages(*column);
      const int image = column->ImageIndex();
      return image >= 0 && image < images->Count() ? QVariant(images->Icon(image)) : QVariant();
    }
    if (role == Qt::DisplayRole) return QString();
  }
  if (column) {
    if (role == Qt::ToolTipRole) return FromUtf8(column->Hint());
    if (role == Qt::CheckStateRole) {
      if (!column->HasEditStyle(gesCheckBox)) return {};
      const int state = column->CheckState();
      return state == gcsChecked ? Qt::Checked
             : state == gcsMixed ? Qt::PartiallyChecked
                                 : Qt::Unchecked;
    }
    if (column->HasEditStyle(gesCheckBox)) return {};
    if (auto* node = dynamic_cast<TNodeColumn*>(column)) {
      // The node cell: indent by level, the expander of a node that has one, the node text.
      const int state = node->NodeState();
      const char* expander = state == nsCollapsed ? "⊞ " : state == nsExpanded ? "⊟ " : "";
      return QString(node->Level() * 3, QChar(' ')) + QString::fromUtf8(expander) +
             FromUtf8(node->NodeText());
    }
    return FromUtf8(column->DisplayText());
  }
  if (role == Qt::CheckStateRole) return {};
  TField* field = FieldAt(index.column());
  return field ? FromUtf8(field->DisplayText()) : QVariant();
}

void TStaticSetModel::multiData(const QModelIndex& index, QModelRoleDataSpan roleDataSpan) const {
  std::optional<TCellStyle> style;
  for (QModelRoleData& roleData : roleDataSpan) {
    const int role = roleData.role();
    if (!IsStyleRole(role)) {
      roleData.setData(data(index, role));
      continue;
    }
    if (!style) style = CellStyle(index);
    roleData.setData(style->Of(role));
  }
}

TStaticSetModel::TCellStyle TStaticSetModel::CellStyle(const QModelIndex& index) const {
  if (!index.isValid() || !dataSet_ || !dataSet_->Active()) return {};
  TGridColumn* column = ColumnAt(index.column());
  // The common case, asked for every cell: nothing paints the grid's cells.
  if (!(column && column->OnGetCellParams) && !(grid_ && grid_->OnDrawRow)) return {};
  TRecordBuffer record = dataSet_->VisibleRecord(index.row());
  const bool newRow = !record && index.row() == 0 && NewRowAlone();
  if (!record && !newRow) return {};
  // The row being edited shows its edit buffer: only the current record is read through the
  // cursor then.
  const bool editing =
      newRow || (dataSet_->State() == dsEdit && dataSet_->CurrentRecord() == record);
  std::optional<TRecordReadScope> scope;
  if (!editing) scope.emplace(*dataSet_, record);
  int state = 0;
  QFont font = grid_ ? grid_->font() : QFont();
  TColor color = clNone, panel = clNone;
  if (grid_ && grid_->OnDrawRow) grid_->RowStyle(index.row(), state, font, color, panel);
  const TGridCellParams params = column ? column->CellParams() : TGridCellParams{};
  TCellStyle style;
  if (params.Bold) font.setBold(true);
  if (params.StrikeOut) font.setStrikeOut(true);
  style.Font = font;
  if (params.FontColor != clNone) {
    style.Foreground = ColorOf(params.FontColor);
  } else {
    // The row's font colour, asked with the row's record current.
    TColor rowColor = clNone;
    if (grid_ && grid_->OnRowFontColor) grid_->OnRowFontColor(*grid_->Face(), rowColor);
    if (rowColor != clNone) style.Foreground = ColorOf(rowColor);
  }
  if (params.Background != clNone)
    style.Background = ColorOf(params.Background);
  else if (color != clNone)
    style.Background = ColorOf(color);
  return style;
}

TImageList* TStaticSetModel::ColumnImages(TGridColumn& column) const {
  for (auto& [pictures, images] : columnImages_)
    if (pictures == column.Pictures() && images) return images;
  auto* owner = const_cast<TStaticSetModel*>(this);
  TImageList* images = nullptr;
  try {
    images = TImageList::FromCollection(column.Pictures(), owner);
  } catch (const std::exception& error) {
    // Cells are painted: a collection whose pictures cannot be read shows none, once logged.
    Ulogging::Log(std::string("TCoolGrid: картинки колонки не прочитаны: ") + error.what());
    images = new TImageList(owner);
  }
  columnImages_.emplace_back(column.Pictures(), images);
  return images;
}

QVariant TStaticSetModel::IndicatorData(int row, int role) const {
  if (!dataSet_ || !dataSet_->Active()) return {};
  const bool current = dataSet_->RecNo() == row + 1 || (row == 0 && NewRowAlone());
  if (role == Qt::DisplayRole) {
    if (current && dataSet_->State() == dsInsert) return QString::fromUtf8("✱");
    if (current && dataSet_->State() == dsEdit) return QString::fromUtf8("✎");
    if (current) return QString::fromUtf8("▶");
    if (grid_ && grid_->selectionModel() && grid_->selectionModel()->isRowSelected(row, {}) &&
        (grid_->Options() & TCoolGrid::goMultiSelect))
      return QString::fromUtf8("✓");
    return QString();
  }
  if (!grid_ ||
      (role != Qt::DecorationRole && role != Qt::ToolTipRole && role != Qt::BackgroundRole))
    return {};
  if (role == Qt::BackgroundRole) {
    if (!grid_->OnDrawRow) return {};
    int state = 0;
    QFont font;
    TColor color = clNone, panel = clNone;
    grid_->RowStyle(row, state, font, color, panel);
    return panel != clNone ? QVariant(ColorOf(panel)) : QVariant();
  }
  if (!grid_->OnGetImageIndex) return {};
  std::vector<int> indexes;
  std::string hint;
  grid_->RecordImage(row, indexes, hint);
  if (role == Qt::ToolTipRole) return hint.empty() ? QVariant() : QVariant(FromUtf8(hint));
  TImageList* images = grid_->RecordImages();
  if (!images) return {};
  for (int i : indexes)
    if (i >= 0 && i < images->Count()) return images->Icon(i);
  return {};
}

QVariant TStaticSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Vertical) return IndicatorData(section, role);
  TGridColumn* column = ColumnAt(section);
  if (column && role == Qt::FontRole && (column->Fixed() || column->TitleFontStyle() != 0)) {
    QFont font = grid_ ? grid_->font() : QFont();
    const int style = column->TitleFontStyle();
    font.setBold(column->Fixed() || (style & gfsBold));
    font.setItalic(style & gfsItalic);
    font.setUnderline(style & gfsUnderline);
    font.setStrikeOut(style & gfsStrikeOut);
    return font;
  }
  if (column && role == Qt::ForegroundRole && column->TitleColor() != clNone)
    return ColorOf(column->TitleColor());
  if (role != Qt::DisplayRole) return {};
  // A node column's title is its caption alone (empty: no title over the tree).
  if (dynamic_cast<TNodeColumn*>(column)) return FromUtf8(column->TitleCaption());
  if (column && !column->TitleCaption().empty()) {
    // A title under other titles shows them above its own, one line each.
    QStringList lines;
    for (const std::string& caption : columns_->TitlePath(*column)) lines << FromUtf8(caption);
    return lines.join('\n');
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
  if (!readOnly_ && field && !field->ReadOnly() &&
      !(column && (column->ReadOnly() || column->HasOption(gcoReadOnly))))
    f |= Qt::ItemIsEditable;
  return f;
}

bool TStaticSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role == Qt::CheckStateRole) {
    // A click on a check box toggles it through its column, on the row clicked.
    TGridColumn* column = ColumnAt(index.column());
    if (!column || !column->HasEditStyle(gesCheckBox) || !column->OnToggle || readOnly_ ||
        column->ReadOnly() || column->HasOption(gcoReadOnly))
      return false;
    try {
      if (dataSet_->State() != dsInsert && dataSet_->RecNo() != index.row() + 1)
        dataSet_->SetRecNo(index.row() + 1);
      column->Toggle();
    } catch (const std::exception& error) {
      Ucontrolclasses::ShowException(error);
      return false;
    }
    emit dataChanged(index, index);
    return true;
  }
  TField* field = FieldAt(index.column());
  if (role != Qt::EditRole || !field || !(flags(index) & Qt::ItemIsEditable)) return false;
  try {
    // A record being inserted stands in the current row: moving the cursor would cancel it and
    // put the typed text into the record shown there.
    if (dataSet_->State() != dsInsert && dataSet_->RecNo() != index.row() + 1)
      dataSet_->SetRecNo(index.row() + 1);
    if (dataSet_->State() == dsBrowse) dataSet_->Edit();
    TGridColumn* column = ColumnAt(index.column());
    if (column && column->OnSetText)
      column->OnSetText(*column, ToUtf8(value.toString()));
    else
      field->SetText(ToUtf8(value.toString()));
    dataSet_->Post();
  } catch (const std::exception& error) {
    if (dataSet_->State() == dsEdit || dataSet_->State() == dsInsert) dataSet_->Cancel();
    Ucontrolclasses::ShowException(error);
    return false;
  }
  return true;
}

// ---- The lines under the data
// --------------------------------------------------------------------

namespace {

// The fixed rows and the bottom titles of the columns, drawn under the data in the columns'
// places (it follows sideways scrolling and column widths).
class TGridBottomStrip : public QWidget {
 public:
  explicit TGridBottomStrip(TCoolGrid* grid) : QWidget(grid), grid_(grid) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const int lines = grid_->BottomLines();
    if (lines == 0) return;
    const int height = this->height() / lines;
    const bool footer = grid_->Options() & kGridOptionFooter;
    const int fixedLines = lines - (footer ? 1 : 0);
    const QColor lineColor = palette().color(QPalette::Mid);
    // Each line says what it holds: its caption stands in the first shown cell left empty.
    std::vector<bool> captioned(static_cast<size_t>(lines), false);
    for (int c = 0; c < grid_->model()->columnCount(); ++c) {
      if (grid_->isColumnHidden(c)) continue;
      TGridColumn* column = grid_->ColumnAt(c);
      const int x = grid_->columnViewportPosition(c);
      const int width = grid_->columnWidth(c);
      for (int line = 0; line < lines; ++line) {
        const QRect cell(x, line * height, width, height);
        std::string text;
        int alignment = column ? column->Alignment() : gaLeftJustify;
        bool bold = false;
        TColor color = clNone, fontColor = clNone;
        if (line < fixedLines) {
          if (column && line < static_cast<int>(column->FixedRows().size())) {
            const TGridFixedRow& row = column->FixedRows()[static_cast<size_t>(line)];
            text = row.Text;
            alignment = row.Alignment;
            bold = row.Bold;
            color = row.Color;
            fontColor = row.FontColor;
          }
        } else if (column && column->BottomTitleVisible()) {
          text = column->BottomTitle();
          alignment = gaRightJustify;
        }
        if (text.empty() && !captioned[static_cast<size_t>(line)]) {
          text = grid_->BottomCaption(line);
          alignment = gaLeftJustify;
          bold = true;
        }
        if (!text.empty()) captioned[static_cast<size_t>(line)] = true;
        if (color != clNone) painter.fillRect(cell, ColorOf(color));
        painter.setPen(lineColor);
        painter.drawRect(cell.adjusted(0, 0, -1, -1));
        if (text.empty()) continue;
        QFont font = grid_->font();
        font.setBold(bold);
        painter.setFont(font);
        painter.setPen(fontColor != clNone ? ColorOf(fontColor)
                                           : palette().color(QPalette::ButtonText));
        const Qt::Alignment align = (alignment == gaRightJustify ? Qt::AlignRight
                                     : alignment == gaCenter     ? Qt::AlignHCenter
                                                                 : Qt::AlignLeft) |
                                    Qt::AlignVCenter;
        painter.drawText(cell.adjusted(3, 0, -3, 0), align, Ucontrolclasses::FromUtf8(text));
      }
    }
  }

 private:
  TCoolGrid* grid_;
};

// The legend of a grid's colours: a framed swatch of each colour and its meaning beside it, left
// to right in the order given, on the buttons' background.
class TGridLegendStrip : public QWidget {
 public:
  explicit TGridLegendStrip(TCoolGrid* grid) : QWidget(grid), grid_(grid) {
    setObjectName("GridLegend");
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setFont(grid_->font());
    const QFontMetrics metrics(grid_->font());
    const int side = std::max(6, height() - 8);
    int x = 4;
    for (const TGridLegendItem& item : grid_->Legend()) {
      const QRect swatch(x, (height() - side) / 2, side, side);
      if (item.Color != clNone) painter.fillRect(swatch, ColorOf(item.Color));
      painter.setPen(palette().color(QPalette::Mid));
      painter.drawRect(swatch.adjusted(0, 0, -1, -1));
      x += side + 4;
      const QString text = Ucontrolclasses::FromUtf8(item.Text);
      painter.setPen(palette().color(QPalette::ButtonText));
      painter.drawText(QRect(x, 0, metrics.horizontalAdvance(text) + 2, height()),
                       Qt::AlignLeft | Qt::AlignVCenter, text);
      x += metrics.horizontalAdvance(text) + 14;
    }
  }

 private:
  TCoolGrid* grid_;
};

}  // namespace

std::string TCoolGrid::BottomCaption(int line) const {
  const int lines = BottomLines();
  const bool footer = options_ & kGridOptionFooter;
  if (footer && line == lines - 1) return "Выделено";
  if (line >= 0 && line < static_cast<int>(bottomCaptions_.size()) &&
      !bottomCaptions_[static_cast<size_t>(line)].empty())
    return bottomCaptions_[static_cast<size_t>(line)];
  const int fixedLines = lines - (footer ? 1 : 0);
  return fixedLines == 1 ? "Итого" : "Итог " + std::to_string(line + 1);
}

void TCoolGrid::SetBottomCaptions(std::vector<std::string> captions) {
  bottomCaptions_ = std::move(captions);
  if (strip_) strip_->update();
}

int TCoolGrid::BottomLines() const {
  int lines = 0;
  if ((options_ & kGridOptionFixedRows) && Columns())
    for (int c = 0; c < model_->columnCount(); ++c)
      if (TGridColumn* column = ColumnAt(c); column && !isColumnHidden(c))
        lines = std::max(lines, static_cast<int>(column->FixedRows().size()));
  return lines + ((options_ & kGridOptionFooter) ? 1 : 0);
}

void TCoolGrid::UpdateBottomStrip() {
  const int lines = BottomLines();
  const int row = verticalHeader()->defaultSectionSize();
  const int height = lines * row;
  // The legend's line: a swatch and a word per colour, as high as a row.
  const int legendHeight = legend_.empty() ? 0 : row;
  const QMargins margins = viewportMargins();
  if (margins.bottom() != height + legendHeight)
    setViewportMargins(margins.left(), margins.top(), margins.right(), height + legendHeight);
  if (lines == 0 && strip_) strip_->hide();
  if (legendHeight == 0 && legendStrip_) legendStrip_->hide();
  if (lines == 0 && legendHeight == 0) return;
  // The table counted its rows before the room was made: the last ones must still scroll into
  // view above the lines.
  if (verticalScrollMode() == QAbstractItemView::ScrollPerItem) {
    const int fit = row > 0 ? viewport()->height() / row : 0;
    verticalScrollBar()->setRange(0, std::max(0, model_->rowCount() - fit));
  }
  const QRect area = viewport()->geometry();
  if (lines > 0) {
    if (!strip_) strip_ = new TGridBottomStrip(this);
    strip_->setGeometry(area.left(), area.bottom() + 1, area.width(), height);
    strip_->show();
    strip_->update();
  }
  if (legendHeight > 0) {
    if (!legendStrip_) legendStrip_ = new TGridLegendStrip(this);
    legendStrip_->setGeometry(area.left(), area.bottom() + 1 + height, area.width(), legendHeight);
    legendStrip_->show();
    legendStrip_->update();
  }
}

void TCoolGrid::SetLegend(std::vector<TGridLegendItem> items) {
  legend_ = std::move(items);
  UpdateBottomStrip();
}

// ---- The face and the cell editor ------------------------------------------------------------

namespace {

// The Qt-free face of a grid: follows the grid and raises once it has gone.
class TCoolGridFace : public TInterfacedObject, public ICoolGrid, public IViewControl {
 public:
  explicit TCoolGridFace(TCoolGrid* grid) : grid_(grid) {}
  //! The grid widget (nil once it has gone): the window libraries reach the grid of a face.
  QWidget* GetControl() override { return grid_; }
  Ref<TStaticSet> GetDataSet() override { return Get().DataSet(); }
  Ref<TGridColumns> GetColumns() override { return Get().Columns(); }
  void SetColumns(Ref<TGridColumns> columns) override { Get().SetColumns(std::move(columns)); }
  void ColumnsChanged() override { Get().ColumnsChanged(); }
  bool GetPlaneView() override { return Get().PlaneView(); }
  void SetPlaneView(bool plane) override { Get().SetPlaneView(plane); }
  bool GetReadOnly() override { return Get().ReadOnly(); }
  int GetOptions() override { return Get().Options(); }
  void SetOptions(int options) override { Get().SetOptions(options); }
  bool HasOnGroupingChanged() override { return static_cast<bool>(Get().OnGroupingChanged); }
  void SetOnGroupingChanged(TGridGroupingEvent handler) override {
    Get().OnGroupingChanged = std::move(handler);
  }
  bool HasOnSelectionRow() override { return static_cast<bool>(Get().OnSelectionRow); }
  void SetOnSelectionRow(TGridSelectionRowEvent handler) override {
    Get().OnSelectionRow = std::move(handler);
  }
  bool ForSelection(const std::function<bool()>& callback) override {
    return Get().ForSelection(callback);
  }
  void RefreshRows() override { Get().ColumnsChanged(); }
  void BottomLinesChanged() override { Get().BottomLinesChanged(); }
  void SetLegend(std::vector<TGridLegendItem> items) override { Get().SetLegend(std::move(items)); }
  TGridColumn* GetSelectedColumn() override { return Get().SelectedColumn(); }
  void SetSelectedColumn(TGridColumn* column) override { Get().SetSelectedColumn(column); }
  std::vector<int> GetSelectedRecNos() override { return Get().SelectedRecNos(); }
  int GetChosenCount() override {
    return static_cast<int>(Get().selectionModel()->selectedRows().size());
  }
  void SetOnRowFontColor(std::function<void(ICoolGrid&, TColor&)> handler) override {
    Get().OnRowFontColor = std::move(handler);
  }
  std::string GetKeyFields() override { return ToUtf8(Get().KeyFields()); }
  void SetKeyFields(const std::string& text) override { Get().SetKeyFields(FromUtf8(text)); }
  bool GetMultipleAssignment() override { return Get().MultipleAssignment(); }
  void SetOnEditButtonClick(TGridColumnEvent handler) override {
    Get().OnEditButtonClick = std::move(handler);
  }
  void SetOnCanAction(TGridActionQuery handler) override { Get().OnCanAction = std::move(handler); }
  bool HasOnNotify() override { return static_cast<bool>(Get().OnNotify); }
  void SetOnNotify(TGridNotifyEvent handler) override { Get().OnNotify = std::move(handler); }
  bool GetPasting() override { return Get().Pasting(); }
  bool CanAction(int action) override { return Get().CanAction(action); }
  Ref<IDBNavigator> FindNavigator() override {
    TDBNavigatorEx* navigator = Get().FindNavigator();
    return navigator ? navigator->Face() : nullptr;
  }
  intptr_t GetControlAddress() override { return reinterpret_cast<intptr_t>(&Get()); }
  bool HasPopupCommand(const std::string& caption) override {
    TPopupMenu* menu = Get().PopupMenu();
    return menu && menu->Items()->Find(FromUtf8(caption));
  }
  void AddPopupCommand(const std::string& caption, std::function<void()> action) override {
    TCoolGrid& grid = Get();
    TPopupMenu* menu = grid.PopupMenu();
    if (!menu) {
      menu = new TPopupMenu(&grid);
      grid.SetPopupMenu(menu);
    }
    TMenuItem* item = menu->Items()->Add(FromUtf8(caption));
    item->OnClick = [action = std::move(action)](QObject*) { action(); };
  }
  void SetPopupCommand(const std::string& caption, std::function<void()> action) override {
    TCoolGrid& grid = Get();
    TPopupMenu* menu = grid.PopupMenu();
    if (!menu) {
      menu = new TPopupMenu(&grid);
      grid.SetPopupMenu(menu);
    }
    menu->Face()->SetCommand(caption, std::move(action));
  }
  std::string ApplyColumnFilters() override {
    TCoolGrid& grid = Get();
    const std::string text = grid.Columns() ? ColumnFiltersText(*grid.Columns()) : std::string();
    if (const Ref<TStaticSet>& set = grid.DataSet()) {
      set->SetFilter(text);
      set->SetFiltered(!text.empty());
    }
    grid.SetColumnFilter(FromUtf8(text));
    return text;
  }
  void AddKeyCommand(int key, bool ctrl, std::function<void()> action) override {
    Get().AddKeyCommand(key, ctrl, std::move(action));
  }
  std::string SaveState() override { return Get().SaveState(); }
  void LoadState(const std::string& text) override { Get().LoadState(text); }
  void ResortColumns() override { Get().ResortColumns(); }
  std::vector<std::string> GetGroupedColumns() override { return Get().GroupedColumns(); }
  void SetGroupedColumns(const std::vector<std::string>& names) override {
    Get().SetGroupedColumns(names);
  }
  void SetToolImages(const Ref<IPictureCollection>& pictures) override {
    Get().SetToolImages(pictures);
  }
  int AppendRecordImages(const Ref<IPictureCollection>& pictures) override {
    TCoolGrid& grid = Get();
    TImageList* images = grid.RecordImages();
    if (!images) {
      images = new TImageList(&grid);
      grid.SetRecordImagesAddress(static_cast<qlonglong>(reinterpret_cast<intptr_t>(images)));
    }
    return images->AddCollection(pictures);
  }

 private:
  TCoolGrid& Get() {
    if (!grid_) throw EControlGone("TCoolGrid", "Грид уже закрыт", "Face");
    return *grid_;
  }
  QPointer<TCoolGrid> grid_;
};

//! What the size of a cell depends on, as the style measures it.
struct TCellSizeKey {
  QString Text;
  QFont Font;
  int Features = 0, Check = 0, DecorationWidth = 0, DecorationHeight = 0;
  qint64 Icon = 0;
  bool operator==(const TCellSizeKey& o) const {
    return Text == o.Text && Font == o.Font && Features == o.Features && Check == o.Check &&
           DecorationWidth == o.DecorationWidth && DecorationHeight == o.DecorationHeight &&
           Icon == o.Icon;
  }
};
size_t qHash(const TCellSizeKey& k, size_t seed = 0) {
  return qHashMulti(seed, k.Text, k.Font, k.Features, k.Check, k.DecorationWidth,
                    k.DecorationHeight, k.Icon);
}

// Cells of columns with an edit button or of fields with an edit mask are edited in a button
// edit: the mask takes the typed characters, the button asks the grid's edit-button handler.
class TGridCellDelegate : public QStyledItemDelegate {
 public:
  explicit TGridCellDelegate(TCoolGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

  //! While on (the grid fitting its columns to their contents), cells that look alike are
  //! measured once: a fit measures up to a thousand rows of a column, laying out each text,
  //! and a column of states or codes repeats a few texts.
  void RememberSizes(bool on) {
    remember_ = on;
    sizes_.clear();
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (!remember_ || index.data(Qt::SizeHintRole).isValid())
      return QStyledItemDelegate::sizeHint(option, index);
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const TCellSizeKey key{opt.text,
                           opt.font,
                           static_cast<int>(opt.features),
                           static_cast<int>(opt.checkState),
                           opt.decorationSize.width(),
                           opt.decorationSize.height(),
                           opt.icon.cacheKey()};
    if (auto it = sizes_.constFind(key); it != sizes_.constEnd()) return *it;
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QSize size = style->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), widget);
    sizes_.insert(key, size);
    return size;
  }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    TGridColumn* column = grid_->ColumnAt(index.column());
    TField* field = grid_->Model().FieldAt(index.column());
    bool button = column && column->HasEditStyle(gesEllipsis);
    if (column && column->HasEditStyle(gesPickList) && column->OnPick &&
        (column->OnDropDown || !column->PickList().empty()) && !column->HasOption(gcoReadOnly)) {
      // A pick list is a combo in the cell, with the edit button beside it when there is one.
      QPointer<TCoolGrid> grid = grid_;
      Ref<TGridColumn> clicked(column);
      std::function<void()> onButton;
      if (button)
        onButton = [grid, clicked] {
          if (grid) grid->EditButtonClick(*clicked);
        };
      auto* editor = new TGridPickEdit(parent, clicked, std::move(onButton));
      auto* self = const_cast<TGridCellDelegate*>(this);
      connect(editor, &TGridPickEdit::Confirmed, self, [self, editor] {
        emit self->commitData(editor);
        emit self->closeEditor(editor, QAbstractItemDelegate::NoHint);
      });
      connect(editor, &TGridPickEdit::Cancelled, self, [self, editor] {
        emit self->closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
      });
      return editor;
    }
    std::string mask = field ? field->EditMask() : std::string();
    if (!button && mask.empty()) return QStyledItemDelegate::createEditor(parent, option, index);
    auto* editor = new TButtonEdit(parent);
    editor->SetEditStyle(button ? TButtonEdit::esEllipsis : TButtonEdit::esSimple);
    editor->SetEditMask(FromUtf8(mask));
    if (button) {
      // The editor may outlive the column set (columns replaced while it is open): it holds both
      // weakly or counted.
      QPointer<TCoolGrid> grid = grid_;
      Ref<TGridColumn> clicked(column);
      editor->OnButtonClick = [grid, clicked](QObject*) {
        if (grid) grid->EditButtonClick(*clicked);
      };
    }
    return editor;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (auto* pick = dynamic_cast<TGridPickEdit*>(editor)) {
      if (!pick->Picked()) pick->SetText(index.data(Qt::EditRole).toString());
      return;
    }
    if (auto* edit = dynamic_cast<TButtonEdit*>(editor)) {
      edit->SetText(index.data(Qt::EditRole).toString());
      return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    if (auto* pick = dynamic_cast<TGridPickEdit*>(editor)) {
      // A chosen line went to the column through its pick hook already.
      if (!pick->Picked()) model->setData(index, pick->Text(), Qt::EditRole);
      return;
    }
    if (auto* edit = dynamic_cast<TButtonEdit*>(editor)) {
      model->setData(index, edit->Text(), Qt::EditRole);
      return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
  }

 private:
  TCoolGrid* grid_;
  bool remember_ = false;
  mutable QHash<TCellSizeKey, QSize> sizes_;
};

// ---- The title row ---------------------------------------------------------------------------

//! The lines of a title as drawn within `width` pixels: each line of the title path broken at
//! word boundaries where it does not fit (a word wider than the width keeps its line).
QString WrappedTitle(const QString& title, const QFont& font, const QPaintDevice* device,
                     int width) {
  QStringList lines;
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  for (const QString& line : title.split('\n')) {
    QTextLayout layout(line, font, device);
    layout.setTextOption(option);
    layout.beginLayout();
    const qsizetype before = lines.size();
    for (QTextLine part = layout.createLine(); part.isValid(); part = layout.createLine()) {
      part.setLineWidth(width);
      lines << line.mid(part.textStart(), part.textLength()).trimmed();
    }
    layout.endLayout();
    if (lines.size() == before) lines << QString();
  }
  return lines.join('\n');
}

//! The title row of a grid and of its frozen columns. A title whose column asks for word wrap
//! (gtoWordWrap) is drawn on as many lines as its column's width needs, and the row is as high
//! as the tallest title (unless the grid's title size fixes it); a title asking for an ellipsis
//! (gtoEllipsis) is cut with one. Titles that stand under others (title levels) are drawn in
//! bands: each title that holds others is one band, one line high, spanning the columns under it
//! with its caption centred over them, and a column's own caption sits under its bands. The
//! model's titles stay whole: what prints or reads them sees one caption per level.
class TGridTitles : public QHeaderView {
 public:
  explicit TGridTitles(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    // A band's caption is centred over all its columns: a column resized moves it.
    connect(this, &QHeaderView::sectionResized, this, [this] { viewport()->update(); });
  }

 protected:
  void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override {
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    // Under bands, a section shows its own caption: the bands draw the titles above it.
    if (Owners(logicalIndex).size() > 1) option->text = OwnCaption(logicalIndex);
    const int options = TitleOptions(logicalIndex);
    if (options & gtoWordWrap) {
      option->text =
          WrappedTitle(option->text, TitleFont(logicalIndex), this, TextWidth(logicalIndex));
    } else if (options & gtoEllipsis) {
      const QFontMetrics metrics(TitleFont(logicalIndex), this);
      QStringList lines = option->text.split('\n');
      for (QString& line : lines)
        line = metrics.elidedText(line, Qt::ElideRight, TextWidth(logicalIndex));
      option->text = lines.join('\n');
    }
  }

 public:
  //! The height the bands need over the shown columns with the own captions under them (0 when
  //! no title stands under another).
  int BandedHeight() const {
    int height = 0;
    for (int section = 0; section < count(); ++section) {
      if (isSectionHidden(section)) continue;
      const std::vector<const TGridColumn*> owners = Owners(section);
      if (owners.empty()) continue;
      const size_t own = owners.size() - 1;
      // A title holding others is a band with an empty cell under it.
      if (Span(section, own, owners[own]).second != section)
        height = std::max(height, static_cast<int>(owners.size() + 1) * BandHeight());
      else if (own > 0)
        height = std::max(height, sectionSizeFromContents(section).height());
    }
    return height;
  }

 protected:
  QSize sectionSizeFromContents(int logicalIndex) const override {
    const size_t bands = Owners(logicalIndex).size();
    QSize size;
    QString title;
    if (bands <= 1) {
      size = QHeaderView::sectionSizeFromContents(logicalIndex);
      title = model()->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString();
    } else {
      // The column's own caption decides its width; the bands above add a line each.
      title = OwnCaption(logicalIndex);
      QStyleOptionHeader option;
      initStyleOption(&option);
      option.section = logicalIndex;
      option.fontMetrics = QFontMetrics(TitleFont(logicalIndex), this);
      option.text = title;
      size = style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this);
    }
    if (TitleOptions(logicalIndex) & gtoWordWrap) {
      // The width stays the one-line title's (what fitting a column to its contents asks); the
      // height is the one of the lines drawn at the column's width.
      const QFont font = TitleFont(logicalIndex);
      const QString lines = WrappedTitle(title, font, this, TextWidth(logicalIndex));
      const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
      size.setHeight(
          std::max(size.height(), QFontMetrics(font, this).size(0, lines).height() + 2 * margin));
    }
    if (bands > 1) size.setHeight(size.height() + static_cast<int>(bands - 1) * BandHeight());
    return size;
  }

  void paintEvent(QPaintEvent* event) override {
    // The owners of every section are found once per paint: each band walks its neighbours.
    owners_.clear();
    painting_ = true;
    QHeaderView::paintEvent(event);
    painting_ = false;
    owners_.clear();
  }

  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
    const std::vector<const TGridColumn*> owners = Owners(logicalIndex);
    // A title under no other and holding none is drawn as it always was.
    if (owners.empty() ||
        (owners.size() == 1 && Span(logicalIndex, 0, owners[0]).second == logicalIndex)) {
      QHeaderView::paintSection(painter, rect, logicalIndex);
      return;
    }
    const int band = BandHeight();
    int top = rect.top();
    for (size_t level = 0; level < owners.size(); ++level) {
      const auto [first, last] = Span(logicalIndex, level, owners[level]);
      // The column's own title, holding no other: its cell reaches down to the bottom.
      if (level + 1 == owners.size() && first == last) break;
      const int left = sectionViewportPosition(first);
      const int right = sectionViewportPosition(last) + sectionSize(last);
      DrawCell(painter, QRect(left, top, right - left, band), rect,
               FromUtf8(owners[level]->TitleCaption()));
      top += band;
    }
    const QRect own(rect.left(), top, rect.width(), rect.bottom() + 1 - top);
    if (own.height() <= 0) return;
    if (top - rect.top() == static_cast<int>(owners.size()) * band)
      DrawCell(painter, own, rect, QString());  // under its own band: nothing more to say
    else
      QHeaderView::paintSection(painter, own, logicalIndex);
  }

 private:
  TGridColumn* ColumnOf(int logicalIndex) const {
    auto* titles = qobject_cast<TStaticSetModel*>(model());
    return titles ? titles->ColumnAt(logicalIndex) : nullptr;
  }
  //! The columns whose titles band over the section, from the top down, then its own.
  std::vector<const TGridColumn*> Owners(int logicalIndex) const {
    if (painting_)
      if (auto found = owners_.find(logicalIndex); found != owners_.end()) return found->second;
    std::vector<const TGridColumn*> owners;
    auto* titles = qobject_cast<TStaticSetModel*>(model());
    TGridColumn* column = ColumnOf(logicalIndex);
    // A node column's title is its caption alone.
    if (column && titles->Columns() && !dynamic_cast<TNodeColumn*>(column) &&
        !column->TitleCaption().empty())
      owners = titles->Columns()->TitleOwners(*column);
    if (painting_) owners_.emplace(logicalIndex, owners);
    return owners;
  }
  QString OwnCaption(int logicalIndex) const {
    TGridColumn* column = ColumnOf(logicalIndex);
    return column ? FromUtf8(column->TitleCaption()) : QString();
  }
  //! The first and last shown sections, around the section, that stand under the owner.
  std::pair<int, int> Span(int logicalIndex, size_t level, const TGridColumn* owner) const {
    auto under = [&](int section) {
      const std::vector<const TGridColumn*> owners = Owners(section);
      return owners.size() > level && owners[level] == owner;
    };
    int first = logicalIndex, last = logicalIndex;
    const int at = visualIndex(logicalIndex);
    for (int v = at - 1; v >= 0; --v) {
      const int section = this->logicalIndex(v);
      if (isSectionHidden(section)) continue;
      if (!under(section)) break;
      first = section;
    }
    for (int v = at + 1; v < count(); ++v) {
      const int section = this->logicalIndex(v);
      if (isSectionHidden(section)) continue;
      if (!under(section)) break;
      last = section;
    }
    return {first, last};
  }
  //! The height of one band: a one-line title.
  int BandHeight() const {
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.fontMetrics = fontMetrics();
    option.text = QStringLiteral("Ag");
    return style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this).height();
  }
  //! A title cell over `cell` (several sections for a band), drawn within the section's rect.
  void DrawCell(QPainter* painter, const QRect& cell, const QRect& section,
                const QString& caption) const {
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = cell;
    option.position = QStyleOptionHeader::OnlyOneSection;
    option.textAlignment = Qt::AlignCenter;
    painter->save();
    painter->setClipRect(cell.intersected(section));
    style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
    // The caption stands in the middle of the band's shown part: a band wider than the view
    // still names its columns (the grid's sideways scroll draws the titles again).
    const QRect shown = cell.intersected(viewport()->rect());
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
    option.rect = shown;
    option.text =
        fontMetrics().elidedText(caption, Qt::ElideRight, std::max(1, shown.width() - 2 * margin));
    style()->drawControl(QStyle::CE_HeaderLabel, &option, painter, this);
    painter->restore();
  }
  int TitleOptions(int logicalIndex) const {
    TGridColumn* column = ColumnOf(logicalIndex);
    return column ? column->TitleOptions() : 0;
  }
  QFont TitleFont(int logicalIndex) const {
    const QVariant font = model()->headerData(logicalIndex, Qt::Horizontal, Qt::FontRole);
    return font.canConvert<QFont>() ? font.value<QFont>() : this->font();
  }
  //! The width the style gives a title's text: the section less a margin at each side.
  int TextWidth(int logicalIndex) const {
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
    return std::max(1, sectionSize(logicalIndex) - 2 * margin);
  }

  mutable std::unordered_map<int, std::vector<const TGridColumn*>> owners_;
  bool painting_ = false;
};

}  // namespace

// ---- TCoolGrid ---------------------------------------------------------------------------------

TCoolGrid::TCoolGrid(QWidget* parent)
    : QTableView(parent),
      model_(new TStaticSetModel(this)),
      dimensions_(new TGridDimensions(this)) {
  model_->SetGrid(this);
  setHorizontalHeader(new TGridTitles(this));
  // A header of our own starts unclickable: a click on a title would never reach the sort.
  horizontalHeader()->setSectionsClickable(true);
  setModel(model_);
  setItemDelegate(new TGridCellDelegate(this));
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setHighlightSections(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  connect(dimensions_, &TGridDimensions::Changed, this, [this] { ApplyDimensions(); });
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current, const QModelIndex& previous) {
            CurrentChanged(current, previous);
          });
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (options_ & goMultiSelect) {
      model_->Refresh();
      Notify(gnRecordsSelected);
    }
  });
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int section) { TitleClicked(section); });
  // A right click on a title shows the column's menu (else the grid's).
  horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(horizontalHeader(), &QHeaderView::customContextMenuRequested, this,
          [this](const QPoint& at) {
            // A scroll area's context position is in its viewport's coordinates.
            ShowContextMenu(horizontalHeader()->logicalIndexAt(at),
                            horizontalHeader()->viewport()->mapToGlobal(at));
          });
  connect(horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int section, int, int size) {
            if (TGridColumn* c = ColumnAt(section)) c->SetWidth(size);
            if (frozen_ && section < fixedCols_) frozen_->setColumnWidth(section, size);
            UpdateFrozenGeometry();
            Notify(gnColumnResized);
          });
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    UpdateFrozen();
    FitAgain(true);
  });
  // Laid out before its rows came (a window shown before its data is read, a grid bound before
  // its layer is opened): the first rows fit the columns fitted to none.
  connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { FitAgain(true); });
  // A click on a node cell opens or closes its node (a frozen node column's clicks come from the
  // frozen columns' view, connected when it is made).
  connect(this, &QAbstractItemView::clicked, this,
          [this](const QModelIndex& index) { NodeCellClicked(index); });
  ApplyDimensions();
  ApplyOptions();
}

TCoolGrid::~TCoolGrid() {
  emit Ending();
  ObjectHandles::Release(dataSetHandle_);
  ObjectHandles::Release(columnsHandle_);
}

namespace {

//! The widest a column is fitted to its contents: one long text keeps the others in sight.
constexpr int kWidestFitted = 400;

//! The width the fixed rows of a view column need (their texts are drawn bold, 3 pixels in from
//! each side of the cell's lines); 0 while the grid shows no fixed rows.
int FixedRowsWidth(const TCoolGrid& grid, int section) {
  const TGridColumn* c = grid.ColumnAt(section);
  if (!c || !(grid.Options() & kGridOptionFixedRows)) return 0;
  QFont bold = grid.font();
  bold.setBold(true);
  const QFontMetrics metrics(bold);
  int width = 0;
  for (const TGridFixedRow& row : c->FixedRows())
    if (!row.Text.empty())
      width = std::max(width, metrics.horizontalAdvance(Ucontrolclasses::FromUtf8(row.Text)) + 8);
  return width;
}

}  // namespace

//! Columns of a given width take it; the others are fitted to their title, the values of the
//! rows and their totals, up to the widest fitted.
void TCoolGrid::FitColumnWidths() {
  // Alike cells measured once while fitting (the memory goes with the fit).
  struct TRemembered {
    TGridCellDelegate* Delegate;
    explicit TRemembered(TGridCellDelegate* d) : Delegate(d) {
      if (Delegate) Delegate->RememberSizes(true);
    }
    ~TRemembered() {
      if (Delegate) Delegate->RememberSizes(false);
    }
  } remembered(dynamic_cast<TGridCellDelegate*>(itemDelegate()));
  // A fit to rows ends what was fitted to none; fits to no rows add up (the columns of a
  // window are fitted again as its set-up goes on, each time keeping the widths given before).
  const bool noRows = model_->rowCount() == 0;
  if (!noRows)
    for (TFittedWidth& fitted : fitted_) fitted.NoRows = false;
  for (int i = 0; i < model_->columnCount(); ++i) {
    TGridColumn* c = ColumnAt(i);
    if (!c) continue;
    if (c->Width() > 0) {
      setColumnWidth(i, c->Width());
      continue;
    }
    resizeColumnToContents(i);
    if (const int totals = FixedRowsWidth(*this, i); totals > columnWidth(i))
      setColumnWidth(i, totals);
    if (columnWidth(i) > kWidestFitted) setColumnWidth(i, kWidestFitted);
    std::erase_if(fitted_, [&](const TFittedWidth& f) { return f.Field == c->FieldName(); });
    fitted_.push_back({c->FieldName(), columnWidth(i), noRows});
  }
}

void TCoolGrid::FitToFirstRows() {
  FitAgain(false);
}

void TCoolGrid::FitAgain(bool noRowsOnly) {
  if (model_->rowCount() == 0) return;
  // The width a fit gave stays the column's own once dragged; those still at it are fitted
  // again, now to what the grid shows.
  bool again = false;
  for (int i = 0; i < model_->columnCount(); ++i) {
    TGridColumn* c = ColumnAt(i);
    if (!c) continue;
    for (const TFittedWidth& fitted : fitted_)
      if (fitted.Field == c->FieldName() && (!noRowsOnly || fitted.NoRows) &&
          (c->Width() == fitted.Width || c->Width() == 0)) {
        c->SetWidth(0);
        again = true;
      }
  }
  if (!again) return;
  FitColumnWidths();
  UpdateFrozen();
}

void TCoolGrid::BottomLinesChanged() {
  // A total that outgrew its column widens it (up to the widest fitted); nothing narrows.
  for (int i = 0; i < model_->columnCount(); ++i)
    if (const int totals = std::min(FixedRowsWidth(*this, i), kWidestFitted);
        totals > columnWidth(i))
      setColumnWidth(i, totals);
  UpdateBottomStrip();
}

void TCoolGrid::SetDataSet(Ref<TStaticSet> dataSet) {
  ObjectHandles::Release(dataSetHandle_);
  dataSetHandle_ = 0;
  model_->SetDataSet(std::move(dataSet));
  if (model_->Columns()) {
    model_->Columns()->SetDataSet(model_->DataSet());
    FitColumnWidths();
  }
  SyncWithCursor();
}

void TCoolGrid::SetColumns(Ref<TGridColumns> columns) {
  // The sorted titles belong to the columns: new columns start from their own directions.
  sortFields_.clear();
  ObjectHandles::Release(columnsHandle_);
  columnsHandle_ = 0;
  if (columns && !columns->DataSet() && model_->DataSet()) columns->SetDataSet(model_->DataSet());
  model_->SetColumns(std::move(columns));
  ColumnsChanged();
}

void TCoolGrid::ColumnsChanged() {
  // The model's reset forgets the chosen rows, which a change of columns (a sum written under
  // them, a column hidden) leaves as they were.
  QModelIndexList chosen = selectionModel()->selectedRows();
  model_->Reset();
  if (!chosen.isEmpty()) {
    QItemSelection rows;
    const int lastColumn = model_->columnCount() - 1;
    for (const QModelIndex& index : chosen)
      if (index.row() < model_->rowCount() && lastColumn >= 0)
        rows.select(model_->index(index.row(), 0), model_->index(index.row(), lastColumn));
    // Not a new choice: no notification, whose handlers may change the columns again.
    const QSignalBlocker quiet(selectionModel());
    selectionModel()->select(rows, QItemSelectionModel::Select);
    viewport()->update();
  }
  FitColumnWidths();
  FitTitleHeight();
  UpdateFrozen();
  SyncWithCursor();
  updateGeometries();
}

TGridColumn* TCoolGrid::ColumnAt(int column) const {
  return model_->ColumnAt(column);
}

TGridColumn* TCoolGrid::SelectedColumn() const {
  return currentIndex().isValid() ? model_->ColumnAt(currentIndex().column()) : nullptr;
}

void TCoolGrid::SetSelectedColumn(const TGridColumn* column) {
  for (int i = 0; i < model_->columnCount(); ++i) {
    if (model_->ColumnAt(i) != column) continue;
    int row = currentIndex().isValid() ? currentIndex().row() : 0;
    const Ref<TStaticSet>& set = model_->DataSet();
    if (set && set->Active() && set->RecNo() > 0) row = set->RecNo() - 1;
    if (row < model_->rowCount()) setCurrentIndex(model_->index(row, i));
    return;
  }
}

std::vector<int> TCoolGrid::SelectedRecNos() const {
  std::vector<int> recNos;
  for (const QModelIndex& index : selectionModel()->selectedRows())
    recNos.push_back(index.row() + 1);
  std::sort(recNos.begin(), recNos.end());
  if (recNos.empty() && currentIndex().isValid()) recNos.push_back(currentIndex().row() + 1);
  return recNos;
}

void TCoolGrid::SetGroupedColumns(std::vector<std::string> names) {
  groupedColumns_ = std::move(names);
  if (OnGroupingChanged) OnGroupingChanged(*Face());
}

bool TCoolGrid::ForSelection(const std::function<bool()>& callback) {
  const Ref<TStaticSet>& set = model_->DataSet();
  if (!set || !set->Active()) return true;
  // The rows by their records: a hook may change the view while it walks.
  // The chosen rows, or the set's current record when none is chosen.
  std::vector<TRecordHandle> rows;
  if (selectionModel()->selectedRows().isEmpty()) {
    if (TRecordBuffer record = set->CurrentRecord())
      rows.push_back(set->Relation().HandleOf(record));
  } else {
    for (int recNo : SelectedRecNos())
      if (TRecordBuffer record = set->VisibleRecord(recNo - 1))
        rows.push_back(set->Relation().HandleOf(record));
  }
  const TRecordHandle current = set->GetBookmark();
  bool result = true;
  try {
    for (TRecordHandle row : rows) {
      if (!set->BookmarkValid(row)) continue;
      set->GotoBookmark(row);
      result = OnSelectionRow ? OnSelectionRow(*Face(), set->RecNo(), callback) : callback();
      if (!result) break;
    }
  } catch (...) {
    if (current && set->BookmarkValid(current)) set->GotoBookmark(current);
    throw;
  }
  if (current && set->BookmarkValid(current)) set->GotoBookmark(current);
  return result;
}

void TCoolGrid::NodeCellClicked(const QModelIndex& index) {
  auto* node = dynamic_cast<TNodeColumn*>(ColumnAt(index.column()));
  if (!node) return;
  const Ref<TStaticSet>& set = model_->DataSet();
  TRecordBuffer record = set ? set->VisibleRecord(index.row()) : nullptr;
  if (!record) return;
  int state;
  {
    TRecordReadScope scope(*set, record);
    state = node->NodeState();
  }
  if (state == nsCollapsed || state == nsExpanded)
    NodeAction(index.row(), *node, state == nsCollapsed ? naExpand : naCollapse);
}

bool TCoolGrid::NodeAction(int row, TNodeColumn& column, int action) {
  const Ref<TStaticSet>& set = model_->DataSet();
  if (!set || !set->Active() || !column.OnNodeAction) return false;
  if (row + 1 != set->RecNo()) set->SetRecNo(row + 1);
  column.NodeAction(action);
  ColumnsChanged();
  return true;
}

void TCoolGrid::SetReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  model_->SetReadOnly(readOnly);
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
  UpdateFrozenGeometry();
  updateGeometries();
}

int TCoolGrid::RowHeightForFont(const QFontMetrics& metrics) {
  return metrics.height() + 6;
}

int TCoolGrid::RowHeight() const {
  return dimensions_->RowHeight() > 0 ? dimensions_->RowHeight() : RowHeightForFont(fontMetrics());
}

void TCoolGrid::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  if (event->type() == QEvent::FontChange) ApplyDimensions();
}

void TCoolGrid::ApplyDimensions() {
  const int row = RowHeight();
  verticalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setDefaultSectionSize(row);
  // Record images stand beside the row's mark: the indicator is wide enough for both, whatever
  // width the grid was given.
  const TImageList* images = RecordImages();
  const int marked = images
                         ? images->Width() + fontMetrics().horizontalAdvance(QStringLiteral("▶")) +
                               2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this) + 4
                         : 0;
  verticalHeader()->setFixedWidth(std::max(dimensions_->IndicatorSize(), marked));
  FitTitleHeight();
  if (frozen_) frozen_->verticalHeader()->setDefaultSectionSize(row);
  UpdateFrozenGeometry();
}

void TCoolGrid::FitTitleHeight() {
  const int fixed = dimensions_->TitleSize();
  if (fixed <= 0) return;  // the title row follows its titles, bands included
  // A title size set for the grid holds, but never cuts the bands of titles under titles away.
  auto* titles = dynamic_cast<TGridTitles*>(horizontalHeader());
  horizontalHeader()->setFixedHeight(std::max(fixed, titles ? titles->BandedHeight() : 0));
}

int TCoolGrid::SelectionCount() const {
  int chosen = static_cast<int>(selectionModel()->selectedRows().size());
  if (chosen == 0 && currentIndex().isValid()) return 1;
  return chosen;
}

QString TCoolGrid::SelectedColumnName() const {
  if (!currentIndex().isValid()) return QString();
  TField* field = model_->FieldAt(currentIndex().column());
  if (TGridColumn* c = model_->ColumnAt(currentIndex().column())) return FromUtf8(c->FieldName());
  return field ? FromUtf8(field->FieldName()) : QString();
}

TImageList* TCoolGrid::RecordImages() const {
  return qobject_cast<TImageList*>(recordImages_.data());
}

qlonglong TCoolGrid::RecordImagesAddress() const {
  return static_cast<qlonglong>(reinterpret_cast<intptr_t>(RecordImages()));
}

void TCoolGrid::SetRecordImagesAddress(qlonglong address) {
  auto* object = reinterpret_cast<QObject*>(static_cast<intptr_t>(address));
  if (object && !qobject_cast<TImageList*>(object))
    throw EBaseException("TCoolGrid", "Нужен TImageList", "SetRecordImages");
  recordImages_ = object;
  ApplyDimensions();
  model_->Refresh();
}

qlonglong TCoolGrid::DataSetHandle() const {
  if (!dataSetHandle_ && model_->DataSet())
    dataSetHandle_ = ObjectHandles::Acquire(Ref<IInterface>(model_->DataSet()));
  return dataSetHandle_;
}

void TCoolGrid::SetDataSetHandle(qlonglong handle) {
  SetDataSet(handle ? ObjectHandles::ResolveAs<TStaticSet>(handle) : nullptr);
}

qlonglong TCoolGrid::ColumnsHandle() const {
  if (!columnsHandle_ && model_->Columns())
    columnsHandle_ = ObjectHandles::Acquire(Ref<IInterface>(model_->Columns()));
  return columnsHandle_;
}

void TCoolGrid::SetColumnsHandle(qlonglong handle) {
  SetColumns(handle ? ObjectHandles::ResolveAs<TGridColumns>(handle) : nullptr);
}

void TCoolGrid::SyncWithCursor() {
  const Ref<TStaticSet>& set = model_->DataSet();
  // A new record in an empty set stands in the grid's only row.
  const int row = model_->NewRowAlone() ? 0 : set && set->Active() ? set->RecNo() - 1 : -1;
  if (row < 0) return;
  syncing_ = true;
  int column = currentIndex().isValid() ? currentIndex().column() : 0;
  const QModelIndex current = model_->index(row, column);
  // The view's own move would choose the current row alone: a walk over the chosen rows (their
  // sums, an export) would leave only the last one chosen.
  if (options_ & goMultiSelect)
    selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
  else
    setCurrentIndex(current);
  syncing_ = false;
}

void TCoolGrid::CurrentChanged(const QModelIndex& current, const QModelIndex& previous) {
  if (current.column() != previous.column() || !current.isValid())
    Notify(current.isValid() ? gnColumnSelected : gnColumnUnselected);
  if (syncing_ || !current.isValid() || current.row() == previous.row()) return;
  const Ref<TStaticSet>& set = model_->DataSet();
  // The only row of an empty set being entered is the cursor's: no move ends the entry.
  if (!set || !set->Active() || model_->NewRowAlone()) return;
  if (set->RecNo() != current.row() + 1) set->SetRecNo(current.row() + 1);
  model_->Refresh();
  Notify(gnRecordChanged);
  if (OnRowChanged) OnRowChanged(this);
}

void TCoolGrid::Notify(int code) {
  if (!OnNotify) return;
  // Handlers run inside Qt's event handling: an error is shown, not thrown through it.
  try {
    OnNotify(*Face(), code);
  } catch (const std::exception& error) {
    Ucontrolclasses::ShowException(error);
  }
}

bool TCoolGrid::CanAction(int action) {
  bool allowed = true;
  if (OnCanAction) OnCanAction(*Face(), action, allowed);
  return allowed;
}

bool TCoolGrid::DoAction(int action) {
  const Ref<TStaticSet>& set = model_->DataSet();
  try {
    bool handled = false;
    if (OnGridAction) OnGridAction(this, action, handled);
    if (handled) return true;
    if (!CanAction(action) || !set || !set->Active()) return false;
    if ((action == gaInsert || action == gaDelete || action == gaInsertCopy) && readOnly_)
      return false;
    switch (action) {
      case gaInsert:
        Notify(gnBeforeInsert);
        set->Insert();
        Notify(gnAfterInsert);
        break;
      case gaDelete:
        if (set->IsEmpty()) return false;
        set->Delete();
        break;
      case gaEdit:
        if (!currentIndex().isValid()) return false;
        edit(currentIndex());
        break;
      case gaInsertCopy:
        if (set->IsEmpty()) return false;
        Notify(gnBeforeInsert);
        InsertCopy();
        Notify(gnAfterInsert);
        break;
      default:
        return false;
    }
    SyncWithCursor();
    return true;
  } catch (const std::exception& error) {
    if (set && (set->State() == dsEdit || set->State() == dsInsert)) set->Cancel();
    Ucontrolclasses::ShowException(error);
    return false;
  }
}

void TCoolGrid::InsertCopy() {
  const Ref<TStaticSet>& set = model_->DataSet();
  std::vector<Variant> values;
  for (int i = 0; i < set->FieldCount(); ++i) values.push_back(set->Fields(i)->Value());
  set->Insert();
  const Ref<TGridColumns>& columns = model_->Columns();
  for (int i = 0; i < set->FieldCount(); ++i) {
    TField* field = set->Fields(i);
    TGridColumn* column = columns ? columns->FindByFieldName(field->FieldName()) : nullptr;
    if (!field->ReadOnly() && !(column && column->HasOption(gcoNoCopy)))
      field->SetValue(values[static_cast<size_t>(i)]);
  }
}

int TCoolGrid::PasteRows(const std::string& text) {
  const Ref<TStaticSet>& set = model_->DataSet();
  if (!set || !set->Active() || readOnly_ || !CanAction(gaInsert)) return 0;
  std::vector<std::vector<std::string>> rows;
  for (const QString& line : FromUtf8(text).split('\n')) {
    QString trimmed = line;
    if (trimmed.endsWith('\r')) trimmed.chop(1);
    if (trimmed.isEmpty()) continue;
    std::vector<std::string> cells;
    for (const QString& cell : trimmed.split('\t')) cells.push_back(ToUtf8(cell));
    rows.push_back(std::move(cells));
  }
  if (rows.empty()) return 0;
  // The shown columns from the current one on take the cells in order.
  std::vector<TGridColumn*> targets;
  const int first = std::max(0, currentIndex().column());
  for (int c = first; c < model_->columnCount(); ++c)
    if (TGridColumn* column = model_->ColumnAt(c)) targets.push_back(column);
  int pasted = 0;
  pasting_ = true;
  Notify(gnBeforeInsert);
  try {
    for (const std::vector<std::string>& cells : rows) {
      set->Append();
      for (size_t i = 0; i < cells.size() && i < targets.size(); ++i) {
        TField* field = targets[i]->Field();
        if (!field || field->ReadOnly() || targets[i]->HasOption(gcoReadOnly)) continue;
        // An empty cell leaves the field empty (null), as a new record has it.
        if (cells[i].empty())
          field->Clear();
        else
          targets[i]->SetEditText(cells[i]);
      }
      set->Post();
      ++pasted;
    }
  } catch (const std::exception& error) {
    if (set->State() == dsEdit || set->State() == dsInsert) set->Cancel();
    Ucontrolclasses::ShowException(error);
  }
  Notify(gnAfterInsert);
  pasting_ = false;
  SyncWithCursor();
  return pasted;
}

void TCoolGrid::EditButtonClick(TGridColumn& column) {
  if (!OnEditButtonClick && !column.OnButtonClick) return;
  try {
    if (column.OnButtonClick)
      column.OnButtonClick(column);
    else
      OnEditButtonClick(*Face(), column);
  } catch (const std::exception& error) {
    Ucontrolclasses::ShowException(error);
  }
  model_->Refresh();
}

void TCoolGrid::SetColumnFixed(TGridColumn& column, bool fixed) {
  if (column.Fixed() == fixed) return;
  column.SetFixed(fixed);
  UpdateFrozen();
  emit model_->headerDataChanged(Qt::Horizontal, 0, std::max(0, model_->columnCount() - 1));
  Notify(gnColumnFixed);
}

void TCoolGrid::SetColumnFilter(const QString& text) {
  columnFilter_ = text;
  if (OnSetColumnFilter) OnSetColumnFilter(this, ToUtf8(text));
  Notify(gnColumnFilter);
}

TDBNavigatorEx* TCoolGrid::FindNavigator() const {
  const Ref<TStaticSet>& set = model_->DataSet();
  auto matches = [&set](TDBNavigatorEx* n) { return n && set && n->DataSet() == set; };
  if (QObject* owner = Ucontrolclasses::ControlOwner(this)) {
    // The owner's components: the controls it owns, wherever they are shown.
    for (TDBNavigatorEx* n : owner->findChildren<TDBNavigatorEx*>())
      if (matches(n) && Ucontrolclasses::ControlOwner(n) == owner) return n;
    for (TDBNavigatorEx* n : owner->findChildren<TDBNavigatorEx*>())
      if (matches(n)) return n;
    return nullptr;
  }
  if (!parentWidget()) return nullptr;
  for (TDBNavigatorEx* n : parentWidget()->findChildren<TDBNavigatorEx*>())
    if (matches(n)) return n;
  return nullptr;
}

Ref<ICoolGrid> TCoolGrid::Face() {
  if (!face_) face_ = MakeRef<TCoolGridFace>(this);
  return face_;
}

void TCoolGrid::RecordImage(int row, std::vector<int>& indexes, std::string& hint) {
  const Ref<TStaticSet>& set = model_->DataSet();
  if (!OnGetImageIndex || !set || !set->Active()) return;
  TRecordBuffer record = set->VisibleRecord(row);
  if (!record) return;
  std::optional<TRecordReadScope> scope;
  if (!(set->State() != dsBrowse && set->CurrentRecord() == record)) scope.emplace(*set, record);
  OnGetImageIndex(this, indexes, hint);
}

void TCoolGrid::RowStyle(int row, int& state, QFont& font, TColor& color, TColor& panelColor) {
  const Ref<TStaticSet>& set = model_->DataSet();
  if (!OnDrawRow || !set || !set->Active()) return;
  TRecordBuffer record = set->VisibleRecord(row);
  if (!record) return;
  const bool current = set->RecNo() == row + 1;
  state = (current ? rsCurrent : 0) | (selectionModel()->isRowSelected(row, {}) ? rsChosen : 0) |
          (current && set->State() != dsBrowse ? rsEditing : 0);
  std::optional<TRecordReadScope> scope;
  if (!(set->State() != dsBrowse && current)) scope.emplace(*set, record);
  OnDrawRow(this, state, font, color, panelColor);
}

int TCoolGrid::ShowFilterList(TGridColumn& column) {
  QStringList list;
  int chosen = -1;
  try {
    if (OnBuildFilterList) OnBuildFilterList(this, column.FieldName(), list);
    if (list.isEmpty()) return -1;
    std::vector<std::string> lines;
    // Menu lines are plain: a leading blank would read as a nesting level.
    for (const QString& line : list) lines.push_back(ToUtf8(line.trimmed()));
    int section = 0;
    for (int i = 0; i < model_->columnCount(); ++i)
      if (model_->ColumnAt(i) == &column) section = i;
    QPoint at = horizontalHeader()->mapToGlobal(
        QPoint(horizontalHeader()->sectionViewportPosition(section), horizontalHeader()->height()));
    chosen = Umodalhost::PopupMenu(lines, at.x(), at.y());
    if (OnFilterListClosed) OnFilterListClosed(this, column.FieldName(), list, chosen);
  } catch (const std::exception& error) {
    Ucontrolclasses::ShowException(error);
  }
  return chosen;
}

int TCoolGrid::ShowPickList(TGridColumn& column) {
  const Ref<TStaticSet>& set = model_->DataSet();
  int chosen = -1;
  try {
    if (!set || !set->Active() || readOnly_) return -1;
    column.DropDown();
    if (column.PickList().empty()) return -1;
    std::vector<std::string> lines;
    // Menu lines are plain: a leading blank would read as a nesting level.
    for (const TGridPickItem& item : column.PickList())
      lines.push_back(ToUtf8(FromUtf8(item.Text).trimmed()));
    QRect cell = visualRect(currentIndex());
    QPoint at = viewport()->mapToGlobal(cell.bottomLeft());
    chosen = Umodalhost::PopupMenu(lines, at.x(), at.y());
    if (chosen < 0) return chosen;
    column.Pick(chosen);
    if (set->State() == dsEdit || set->State() == dsInsert) set->Post();
  } catch (const std::exception& error) {
    if (set && (set->State() == dsEdit || set->State() == dsInsert)) set->Cancel();
    Ucontrolclasses::ShowException(error);
  }
  model_->Refresh();
  return chosen;
}

void TCoolGrid::TitleClicked(int section) {
  TGridColumn* column = model_->ColumnAt(section);
  if (column && (column->TitleOptions() & gtoFilterable) &&
      !(column->TitleOptions() & gtoSortable)) {
    ShowFilterList(*column);
    return;
  }
  if (!column || !(column->TitleOptions() & gtoSortable)) return;
  // A second click on the same title turns the order. A click on another title sorts by that
  // column alone; with Ctrl held it is added after the fields sorted before, in click order.
  auto it = std::find_if(sortFields_.begin(), sortFields_.end(),
                         [column](const auto& f) { return f.first == column->FieldName(); });
  const bool adding = QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
  if (it != sortFields_.end()) {
    it->second = !it->second;
    if (!adding) {
      const auto kept = *it;
      sortFields_.assign(1, kept);
    }
  } else {
    if (!adding) sortFields_.clear();
    sortFields_.emplace_back(column->FieldName(), false);
  }
  // The titles show (and the saved state keeps) each sorted field's direction.
  if (const Ref<TGridColumns>& columns = Columns())
    for (int i = 0; i < columns->Count(); ++i) {
      TGridColumn& c = columns->Items(i);
      auto sorted = std::find_if(sortFields_.begin(), sortFields_.end(),
                                 [&c](const auto& f) { return f.first == c.FieldName(); });
      c.SetTitleSortDirection(sorted == sortFields_.end() ? 0 : sorted->second ? 2 : 1);
    }
  SortBySortFields();
}

void TCoolGrid::SortBySortFields() {
  std::string index;
  for (const auto& [name, down] : sortFields_)
    index += (index.empty() ? "" : ";") + std::string(down ? "-" : "") + name;
  try {
    OrderValuesByPickTexts();
    if (OnSortByColumns)
      OnSortByColumns(this, index);
    else
      SortOwnData(index);
  } catch (const std::exception& error) {
    Ucontrolclasses::ShowException(error);
  }
  ShowSortIndicator();
}

void TCoolGrid::OrderValuesByPickTexts() {
  const Ref<TStaticSet>& set = DataSet();
  const Ref<TGridColumns>& columns = Columns();
  if (!set || !columns) return;
  for (int i = 0; i < columns->Count(); ++i) {
    const TGridColumn& c = columns->Items(i);
    if (!c.HasOption(gcoSortByPickText) || c.FieldName().empty() || !set->FindField(c.FieldName()))
      continue;
    // The values in the order of the names the cells show for them, compared as the set
    // compares texts.
    std::vector<const TGridPickItem*> items;
    for (const TGridPickItem& item : c.PickList())
      if (!item.Value.IsNull() && !item.Value.IsEmpty()) items.push_back(&item);
    std::stable_sort(items.begin(), items.end(), [&set](const auto* a, const auto* b) {
      return Datatext::CompareText(a->Text, b->Text, set->CaseSensitive()) < 0;
    });
    std::vector<int64_t> order;
    for (const TGridPickItem* item : items) order.push_back(item->Value.AsInt64());
    set->SetValueOrder(c.FieldName(), order);
  }
}

void TCoolGrid::SortOwnData(const std::string& index) {
  const Ref<TStaticSet>& set = DataSet();
  if (!set || !set->Active()) return;
  // An edit in progress is posted first: the current record keeps its place in the new order.
  if (set->State() == dsEdit || set->State() == dsInsert) set->Post();
  set->SetIndexFieldNames(index);
  model_->Reset();
  SyncWithCursor();
}

void TCoolGrid::ShowSortIndicator() {
  QHeaderView* titles = horizontalHeader();
  // The indicator stands on the title sorted last (the one the user clicked).
  const std::string last = sortFields_.empty() ? std::string() : sortFields_.back().first;
  for (int section = 0; !last.empty() && section < model_->columnCount(); ++section)
    if (TGridColumn* c = model_->ColumnAt(section); c && c->FieldName() == last) {
      titles->setSortIndicatorShown(true);
      titles->setSortIndicator(
          section, sortFields_.back().second ? Qt::DescendingOrder : Qt::AscendingOrder);
      return;
    }
  titles->setSortIndicatorShown(false);
}

void TCoolGrid::ResortColumns() {
  // A grid that was not sorted and stays unsorted leaves the data's own order alone.
  const bool wasSorted = !sortFields_.empty();
  sortFields_.clear();
  if (const Ref<TGridColumns>& columns = Columns())
    for (int i = 0; i < columns->Count(); ++i) {
      const TGridColumn& c = columns->Items(i);
      if (!c.FieldName().empty() && c.TitleSortDirection() != 0)
        sortFields_.emplace_back(c.FieldName(), c.TitleSortDirection() == 2);
    }
  if (wasSorted || !sortFields_.empty()) SortBySortFields();
}

std::string TCoolGrid::SaveState() const {
  if (!Columns())
    return Ugridstate::StateText(TGridColumns(), {dimensions_->TitleSize(), options_});
  return Ugridstate::StateText(*Columns(), {dimensions_->TitleSize(), options_});
}

void TCoolGrid::LoadState(const std::string& text) {
  if (text.empty()) return;
  Ugridstate::TGridStateSettings settings{dimensions_->TitleSize(), options_};
  TGridColumns none;
  const Ref<TGridColumns>& columns = Columns();
  for (const std::string& item :
       Ugridstate::ApplyStateText(columns ? *columns : none, text, settings))
    Ulogging::Log("TCoolGrid.LoadState: пропущен элемент состояния грида \"" + item + "\"");
  dimensions_->SetTitleSize(settings.TitleSize);
  SetOptions(settings.Options);
  ColumnsChanged();
}

TPopupMenu* TCoolGrid::PopupMenu() const {
  return qobject_cast<TPopupMenu*>(popupMenu_.data());
}

void TCoolGrid::SetPopupMenu(TPopupMenu* menu) {
  popupMenu_ = menu;
}

void TCoolGrid::AddKeyCommand(int key, bool ctrl, std::function<void()> action) {
  keyCommands_.push_back({key, ctrl, std::move(action)});
}

bool TCoolGrid::ShowContextMenu(int section, const QPoint& global) {
  TGridColumn* column = section >= 0 ? ColumnAt(section) : nullptr;
  const Ref<IPopupMenuFace> own = column ? column->PopupMenu() : nullptr;
  TPopupMenu* menu = PopupMenu();
  if (!(own && own->Alive()) && !menu) return false;
  try {
    if (own && own->Alive())
      own->Popup(global.x(), global.y());
    else
      menu->Popup(global.x(), global.y());
  } catch (const std::exception& error) {
    Ucontrolclasses::ShowException(error);
  }
  return true;
}

void TCoolGrid::contextMenuEvent(QContextMenuEvent* event) {
  // The event comes from the viewport, in its coordinates.
  if (!ShowContextMenu(columnAt(event->pos().x()), event->globalPos()))
    QTableView::contextMenuEvent(event);
}

void TCoolGrid::AddToolButton(QAbstractButton* button) {
  if (!button) return;
  if (button->parentWidget() != this) {
    const bool hidden = button->isHidden() && button->testAttribute(Qt::WA_WState_ExplicitShowHide);
    button->setParent(this);
    if (!hidden) button->show();
  }
  std::erase_if(toolButtons_,
                [button](const QPointer<QAbstractButton>& b) { return !b || b == button; });
  toolButtons_.emplace_back(button);
  button->installEventFilter(this);
  if (auto* tool = qobject_cast<TGridToolButton*>(button)) tool->ShowImage();
  PlaceToolButtons();
}

std::vector<QAbstractButton*> TCoolGrid::ToolButtons() const {
  std::vector<QAbstractButton*> buttons;
  for (const QPointer<QAbstractButton>& button : toolButtons_)
    if (button) buttons.push_back(button.data());
  return buttons;
}

TImageList* TCoolGrid::ToolImages() const {
  return qobject_cast<TImageList*>(toolImages_.data());
}

void TCoolGrid::SetToolImages(const Ref<IPictureCollection>& pictures) {
  QObject* old = toolImages_.data();
  toolImages_ = pictures ? TImageList::FromCollection(pictures, this) : nullptr;
  if (old && old->parent() == this) delete old;
  for (QAbstractButton* button : ToolButtons())
    if (auto* tool = qobject_cast<TGridToolButton*>(button)) tool->ShowImage();
}

void TCoolGrid::PlaceToolButtons() {
  const bool titles = !horizontalHeader()->isHidden();
  const int side = titles ? horizontalHeader()->height() : verticalHeader()->defaultSectionSize();
  const QRect area = viewport()->geometry();
  int right = area.right() + 1;
  const int top = titles ? area.top() - side : area.top();
  for (QAbstractButton* button : ToolButtons()) {
    if (button->isHidden()) continue;
    right -= side;
    button->setGeometry(right, top, side, side);
    button->raise();
  }
}

bool TCoolGrid::eventFilter(QObject* watched, QEvent* event) {
  // Told when a button is shown or hidden, whether or not the grid is on the screen.
  if ((event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) &&
      std::any_of(toolButtons_.begin(), toolButtons_.end(),
                  [watched](const QPointer<QAbstractButton>& b) { return b == watched; }))
    PlaceToolButtons();
  return QTableView::eventFilter(watched, event);
}

void TCoolGrid::keyPressEvent(QKeyEvent* event) {
  const bool withCtrl = event->modifiers() & Qt::ControlModifier;
  for (const TKeyCommand& command : keyCommands_) {
    if (command.Key != event->key() || command.Ctrl != withCtrl) continue;
    try {
      command.Action();
    } catch (const std::exception& error) {
      Ucontrolclasses::ShowException(error);
    }
    return;
  }
  int key = event->key();
  if (OnKeyDown) {
    try {
      OnKeyDown(this, key, event->modifiers());
    } catch (const std::exception&) {
      // A key handler's failure leaves the key not taken.
      key = event->key();
    }
    if (key == 0) return;
  }
  if (key == Qt::Key_Down && (event->modifiers() & Qt::AltModifier)) {
    // A cell's own drop-down list first, then the column's filter list.
    if (TGridColumn* column = SelectedColumn();
        column && column->HasEditStyle(gesPickList) &&
        (column->OnDropDown || !column->PickList().empty()) && column->OnPick &&
        !column->HasOption(gcoReadOnly)) {
      ShowPickList(*column);
      return;
    }
    if (TGridColumn* column = SelectedColumn();
        column && (column->TitleOptions() & gtoFilterable)) {
      ShowFilterList(*column);
      return;
    }
  }
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  if (key == Qt::Key_V && ctrl && (keyMissions_ & kmInsert)) {
    if (const QClipboard* clipboard = QGuiApplication::clipboard())
      PasteRows(ToUtf8(clipboard->text()));
    return;
  }
  int action = -1;
  if (key == Qt::Key_Insert) action = ctrl ? gaInsertCopy : gaInsert;
  if (key == Qt::Key_Delete && ctrl) action = gaDelete;
  if (key == Qt::Key_F2) action = gaEdit;
  const int mission = action == gaInsert       ? kmInsert
                      : action == gaDelete     ? kmDelete
                      : action == gaEdit       ? kmEdit
                      : action == gaInsertCopy ? kmInsertCopy
                                               : 0;
  if (mission && (keyMissions_ & mission)) {
    DoAction(action);
    return;
  }
  QTableView::keyPressEvent(event);
}

// ---- Frozen columns ----------------------------------------------------------------------------
// A second view over the same model and selection lies over the left part of the grid and shows
// only the frozen columns; it scrolls with the grid up and down, never sideways.

void TCoolGrid::UpdateFrozen() {
  int count = 0;
  while (count < model_->columnCount() && model_->ColumnAt(count) &&
         model_->ColumnAt(count)->Fixed())
    ++count;
  fixedCols_ = count;
  if (count == 0) {
    if (frozen_) frozen_->hide();
    return;
  }
  if (!frozen_) {
    frozen_ = new QTableView(this);
    frozen_->setHorizontalHeader(new TGridTitles(frozen_));
    frozen_->setModel(model_);
    frozen_->setSelectionModel(selectionModel());
    frozen_->setItemDelegate(itemDelegate());
    frozen_->setFocusPolicy(Qt::NoFocus);
    frozen_->verticalHeader()->hide();
    frozen_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    frozen_->horizontalHeader()->setHighlightSections(false);
    // The frozen columns' titles sort as the grid's own do.
    frozen_->horizontalHeader()->setSectionsClickable(true);
    connect(frozen_->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int section) { TitleClicked(section); });
    // A node column frozen at the left is clicked in this view.
    connect(frozen_, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { NodeCellClicked(index); });
    frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setVerticalScrollMode(verticalScrollMode());
    frozen_->setStyleSheet("QTableView { border: none; }");
    frozen_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Its rows are as high as the grid's, also below the header's own least height, which
    // follows the font differently: a row of another height would drift further at each row.
    frozen_->verticalHeader()->setMinimumSectionSize(1);
    connect(frozen_->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
            &QAbstractSlider::setValue);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, frozen_->verticalScrollBar(),
            &QAbstractSlider::setValue);
    viewport()->stackUnder(frozen_);
  }
  frozen_->setSelectionBehavior(selectionBehavior());
  frozen_->setSelectionMode(selectionMode());
  frozen_->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
  // isHidden, not isVisible: a grid set up before it is shown has no visible header yet.
  frozen_->horizontalHeader()->setVisible(!horizontalHeader()->isHidden());
  for (int c = 0; c < model_->columnCount(); ++c) {
    frozen_->setColumnHidden(c, c >= count);
    if (c < count) frozen_->setColumnWidth(c, columnWidth(c));
  }
  frozen_->show();
  UpdateFrozenGeometry();
}

void TCoolGrid::UpdateFrozenGeometry() {
  if (!frozen_ || fixedCols_ == 0) return;
  int width = 0;
  for (int c = 0; c < fixedCols_; ++c) width += columnWidth(c);
  int left = frameWidth() + (!verticalHeader()->isHidden() ? verticalHeader()->width() : 0);
  frozen_->horizontalHeader()->setVisible(!horizontalHeader()->isHidden());
  frozen_->horizontalHeader()->setFixedHeight(horizontalHeader()->height());
  frozen_->setGeometry(
      left, frameWidth(), width,
      viewport()->height() + (!horizontalHeader()->isHidden() ? horizontalHeader()->height() : 0));
}

void TCoolGrid::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  UpdateFrozenGeometry();
}

void TCoolGrid::scrollContentsBy(int dx, int dy) {
  QTableView::scrollContentsBy(dx, dy);
  UpdateFrozenGeometry();
  if (strip_ && dx) strip_->update();
  // A band's caption is centred in its shown part, which the scroll changed.
  if (dx) horizontalHeader()->viewport()->update();
}

void TCoolGrid::updateGeometries() {
  // Making room for the bottom lines resizes the viewport, which asks for the geometries again.
  if (placingStrip_) return;
  placingStrip_ = true;
  try {
    QTableView::updateGeometries();
    UpdateBottomStrip();
  } catch (...) {
    placingStrip_ = false;
    throw;
  }
  placingStrip_ = false;
  UpdateFrozenGeometry();
  PlaceToolButtons();
}
