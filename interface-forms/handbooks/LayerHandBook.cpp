/*
 * Shows layer types and their layers without letting either be edited. Both bottom pages share the
 * detail data set of layers: the tree page narrows it by a filter on the current type, the linear
 * page drops the filter. OpenCaption reads the types, has the tree maker build their tree, reads
 * the layers once and ends in OpenDetail, which sets the filter. A page change calls OpenDetail
 * again without a new query. The tree maker needs the node column that PrepareGrid creates, so the
 * grids have to be prepared before OpenCaption can build a tree.
 */
#include "interface-forms/handbooks/LayerHandBook.h"

#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "layer-forms/TreeMaker.h"
#include "platform/controls/GridColumns.h"
#include "platform/core/Exceptions.h"
#include "platform/dataset/StaticSet.h"
#include "platform/ui/CoolGrid.h"

namespace {

//! The mask of the layer types' classifier codes, and the tree maker's code template made of it.
constexpr const char* kTypeMask = "99.99.99.99";
std::string CodeTemplate() {
  std::string code = kTypeMask;
  for (char& c : code)
    if (c == '9') c = '0';
  return code;
}

//! A column of a field with its title.
TGridColumn& AddColumn(TGridColumns& columns, TStaticSet& data, const char* field) {
  TGridColumn& column = columns.Add();
  column.SetFieldName(field);
  // A name the data set lacks still gets its column, just without a title caption from a field.
  if (TField* f = data.FindField(field)) column.SetTitleCaption(f->DisplayLabel());
  column.SetReadOnly(true);
  return column;
}

}  // namespace

TaxLayerHandBook::TaxLayerHandBook(QWidget* parent) : TaxMasterDetail(parent) {
  setObjectName("axLayerHandBook");
  SetCaption(QString::fromUtf8("Справочник слоёв"));
  pcDetail()->setTabText(0, QString::fromUtf8("Слои"));
  // The bottom pages: the tree of types with their layers, and every layer in one list.
  tsMain_ = new QTabWidget(this);
  tsMain_->setObjectName("tsMain");
  tsMain_->setTabPosition(QTabWidget::South);
  // The tab widget must take over the place in the layout before addTab makes the page control its
  // own child; after that the layout would no longer hold the page control to replace.
  layout()->replaceWidget(pcDoc(), tsMain_);
  tsMain_->addTab(pcDoc(), QString::fromUtf8("Дерево"));
  cgLinear_ = new TCoolGrid;
  cgLinear_->setObjectName("cgLinear");
  // The linear grid has no data set of its own, so a filter, a sort order or a reopening reaches
  // both pages.
  cgLinear_->SetDataSet(ssDetail());
  cgLinear_->OnSortByColumns = [this](QObject*, const std::string& index) {
    cgLinearSortByColumns(index);
  };
  tsMain_->addTab(cgLinear_, QString::fromUtf8("Линейно"));
  tsMain_->tabBar()->hide();
  // Connected after both pages are in, because adding the first tab already emits currentChanged
  // and would run tsMainChange during construction.
  connect(tsMain_, &QTabWidget::currentChanged, this, [this] { tsMainChange(); });
}

TaxLayerHandBook::~TaxLayerHandBook() {
  // The tree maker was built over the node column and the Data field, so it goes while both still
  // exist. The linear grid is a child widget that Qt deletes later, after this body, and is
  // therefore detached from the data set here.
  treeMaker_.reset();
  cgLinear_->SetDataSet(nullptr);
}

TAxInfo TaxLayerHandBook::GetAxInfo() {
  return {ClassID, "TaxLayerHandBook", "Справочник слоёв"};
}

bool TaxLayerHandBook::cgModifyQuery(int) {
  return false;
}

bool TaxLayerHandBook::CanModifyColumn(int, const std::string&) {
  return false;
}

bool TaxLayerHandBook::LinearPage() const {
  return tsMain_->currentIndex() == 1;
}

int TaxLayerHandBook::ActiveDetailNumber() {
  return LinearPage() ? 0 : TaxMasterDetail::ActiveDetailNumber();
}

void TaxLayerHandBook::GetDetailGrid(int index, Ref<TStaticSet>& dataSet, TCoolGrid*& grid) {
  const int count = CountDetail();
  if (index < -1 || (index >= count && !(index == 0 && count == 0)))
    throw EBaseException(AxInfo().ClassName, Uaxforms::DetailIndexMessage(index), "GetDetailGrid");
  // The shift by one maps -1 to number 0, the types, and 0 to number 1, the layers.
  dataSet = GetStaticSet(index + 1);
  grid = GetCoolGrid(index + 1);
}

void TaxLayerHandBook::PrepareDataSet(TStaticSet& dataSet, int number) {
  if (number == 0) {
    // The query does not select Data: the field is handed to the tree maker in OpenCaption and
    // shown by the node column.
    Uaxforms::DeclareFields(dataSet, {{"ID", ftInteger, 0, "Идентификатор слоя"},
                                      {"NAME", ftString, 255, "Имя"},
                                      {"TABLENAME", ftString, 255, "Имя таблицы"},
                                      {"READONLY", ftInteger, 0, "Только чтение"},
                                      {"USEVERSIONS", ftInteger, 0, "Многоверсионный слой"},
                                      {"Data", ftInteger, 0, "Уровень", false, false}});
    dataSet.FieldByName("ID")->SetEditMask(kTypeMask);
    dataSet.SetSQL(
        "[PumpData]{select lt.ID, lt.NAME, lt.TABLENAME, lt.READONLY, lt.USEVERSIONS, "
        "lt.CREATEDATE, lt.CREATERUSER, lt.UPDATEDATE, lt.UPDATERUSER from LAYERTYPES lt}");
    // Types stand in the order of their codes; Data decides between rows with equal IDs.
    dataSet.SetIndexFieldNames("ID;Data");
    return;
  }
  Uaxforms::DeclareFields(
      dataSet, {{"ID", ftInteger, 0, "Идентификатор записи"},
                {"NAME", ftString, 255, "Имя слоя"},
                {"LAYERTYPE", ftInteger, 0, "Тип слоя", false, true, kTypeMask},
                {"TABLENAME", ftString, 255, "Имя таблицы"},
                {"READONLY", ftInteger, 0, "Только чтение"},
                {"USEVERSIONS", ftInteger, 0, "Многоверсионный слой"},
                {"MACROSNAME", ftString, 255, "Имя макроса"},
                {"FACIALACCCLS", ftInteger, 0, "Л/с владельца", false, true, "999.99.999.9"},
                {"ALIAS", ftString, 255, "Алиас"},
                {"SENDERID", ftInteger, 0, "Код удаленного клиента"},
                {"SENDERRECORDID", ftInteger, 0, "Ид записи у удаленного клиента"},
                {"RVERSION", ftInteger, 0, "Версия записи"},
                {"CRYPTOSTATUS", ftInteger, 0, "Статус цифровой записи"}});
  // Sorted as the database orders the aliases (by code point, letter case apart).
  dataSet.SetCaseSensitive(true);
  dataSet.SetSQL(
      "[PumpData]{select l.ID, l.NAME, l.LAYERTYPE, l.TABLENAME, l.READONLY, l.USEVERSIONS, "
      "l.MACROSNAME, l.FACIALACCCLS, l.Alias, l.SENDERID, l.SENDERRECORDID, l.RVERSION, "
      "l.CRYPTOSTATUS, l.CREATEDATE, l.CREATERUSER, l.UPDATEDATE, l.UPDATERUSER from LAYERS l}");
}

void TaxLayerHandBook::PrepareGrid(TCoolGrid& grid, int number) {
  TStaticSet& data = *grid.DataSet();
  auto columns = MakeRef<TGridColumns>(grid.DataSet());
  // Another grid prepared under number 0 does not get the tree's columns and goes to the base, so
  // node_ keeps pointing at the column of the form's own grid.
  if (number == 0 && &grid == GetCoolGrid(0)) {
    // The tree of types: the node column over Data, the code and the name.
    node_ = Ref<TNodeColumn>(&columns->AddNode());
    node_->SetFieldName("Data");
    node_->SetTitleCaption("Уровень");
    node_->SetReadOnly(true);
    AddColumn(*columns, data, "ID").SetWidth(150);
    AddColumn(*columns, data, "NAME").SetWidth(260);
  } else if (number == 1) {
    AddColumn(*columns, data, "NAME").SetWidth(360);
  } else {
    TaxMasterDetail::PrepareGrid(grid, number);
    return;
  }
  grid.SetColumns(columns);
  grid.SetReadOnly(true);
}

void TaxLayerHandBook::FormInitializeItf() {
  // The linear page: type, name and alias, every title sorting the list.
  auto columns = MakeRef<TGridColumns>(ssDetail());
  for (const auto& [field, width] :
       {std::pair<const char*, int>{"LAYERTYPE", 100}, {"NAME", 300}, {"ALIAS", 360}}) {
    TGridColumn& column = AddColumn(*columns, *ssDetail(), field);
    column.SetTitleOptions(gtoSortable);
    column.SetWidth(width);
  }
  cgLinear_->SetColumns(columns);
  cgLinear_->SetReadOnly(true);
  TaxMasterDetail::FormInitializeItf();
  cgLinear_->ColumnsChanged();
  // The tab bar hidden in the constructor appears only when the base initialisation has returned;
  // if that throws, the pages cannot be switched by tab.
  tsMain_->tabBar()->show();
}

void TaxLayerHandBook::CloseConnections() {
  // Dropped before the base closes its connections; the next OpenCaption makes a new tree maker.
  treeMaker_.reset();
  TaxMasterDetail::CloseConnections();
}

void TaxLayerHandBook::OpenCaption() {
  TStaticSet& types = *ssCaption();
  // One tree maker serves repeated openings until CloseConnections drops it. Without a node column
  // none is made and the types stay a plain list.
  if (!treeMaker_ && node_) {
    treeMaker_ = std::make_unique<TTreeMaker>(node_, CodeTemplate(), types.FieldByName("Data"));
    treeMaker_->CodeFieldName = "ID";
    treeMaker_->NameFieldName = "NAME";
  }
  types.DisableControls();
  try {
    // The old tree is reset while the types are still open, before the base reads them again.
    if (types.Active() && treeMaker_) treeMaker_->ResetTree(false);
    TaxMasterDetail::OpenCaption();
    if (treeMaker_) {
      treeMaker_->MakeTree(true);
      // The first type the database holds is current, not the root or a parent the tree
      // inserted (their codes are no layer type).
      TField* tree = types.FieldByName("Data");
      TField* id = types.FieldByName("ID");
      // A null or zero ID and a row the tree marks as inserted are passed over; a row with null
      // Data counts as stored. If no row qualifies, the first one becomes current.
      while (!types.Eof() && (id->IsNull() || id->AsLargeInt() == 0 ||
                              (!tree->IsNull() && Utreemaker::TreeFictive(tree->AsLargeInt()))))
        types.Next();
      if (types.Eof()) types.First();
    }
  } catch (...) {
    // The failure path enables the controls too, so that each DisableControls is matched by one
    // EnableControls.
    types.EnableControls();
    throw;
  }
  types.EnableControls();
  // Every layer is read once; the pages filter what they show.
  TStaticSet& layers = *ssDetail();
  // Closing first forces a fresh read even when the layers are already open.
  layers.Close();
  layers.Open();
  OpenDetail(0);
}

void TaxLayerHandBook::OpenDetail(int index) {
  if (index != 0)
    throw EBaseException(AxInfo().ClassName, Uaxforms::DetailIndexMessage(index), "OpenDetail");
  TStaticSet& layers = *ssDetail();
  // A page can be changed before the layers are open; nothing is lost, since OpenCaption calls
  // this method after opening them.
  if (!layers.Active()) return;
  std::string filter;
  if (!LinearPage()) {
    TStaticSet& types = *ssCaption();
    // With no current type the filter becomes "LayerType=0" instead of an empty text, which would
    // switch filtering off and show every layer.
    TField* id = types.Active() && !types.IsEmpty() ? types.FindField("ID") : nullptr;
    filter = "LayerType=" + (id && !id->IsNull() ? id->AsString() : std::string("0"));
  }
  // A filter is on exactly when its text is not empty.
  layers.SetFilter(filter);
  layers.SetFiltered(!filter.empty());
}

// The parameter is ignored, and true means that OpenCaption returned; its exceptions pass through.
Variant TaxLayerHandBook::FormDoPrimary(const Variant&) {
  OpenCaption();
  return true;
}

void TaxLayerHandBook::tbEditCurrentClick() {
  TaxMasterDetail::tbEditCurrentClick();
  // The tree's filter of the types stays on; the layers follow the current type.
  if (treeMaker_) ssCaption()->SetFiltered(true);
  OpenDetail(0);
}

void TaxLayerHandBook::tsMainChange() {
  OpenDetail(0);
}

void TaxLayerHandBook::cgLinearSortByColumns(const std::string& indexFields) {
  // The order is set on the shared data set, so it also holds on the tree page afterwards.
  ssDetail()->SetIndexFieldNames(indexFields);
}
