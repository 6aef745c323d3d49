#include "layer-forms/ui/LayerView.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <algorithm>
#include <memory>

#include "exchange/controllers/DocumentFiles.h"
#include "exchange/controllers/FieldListControllers.h"
#include "exchange/controllers/ImportFromInterface.h"
#include "exchange/sync/SynchronizationItf.h"
#include "layer-forms/AutoGroupOnGrid.h"
#include "layer-forms/GridTotalsControllers.h"
#include "layer-forms/RefreshColumnTitles.h"
#include "layer-forms/ui/LayerRemoteReg.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/solver/LayerCalculator.h"
#include "platform/controls/GridColumns.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Hooks.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Logging.h"
#include "platform/host/ModalHost.h"
#include "platform/host/Variables.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/FillingRead.h"
#include "platform/ui/UiStartup.h"

using Ucontrolclasses::FromUtf8;

namespace {

constexpr const char* kAfterOpen = "ПослеОткрытияДанныхСлоя";
constexpr const char* kImportConfig = "Платформа.Слои.ЭкспортИмпорт.КонфигурацияИмпорта";
constexpr const char* kExportConfig = "Платформа.Слои.ЭкспортИмпорт.КонфигурацияЭкспорта";
//! The money field type: a layer with one gets the sums button.
constexpr int kMoneyFieldType = 4;
// The exchange's registered names the paste of documents runs (the window reaches them through
// the registries, as metadata does).
constexpr const char* kClipboardText = TGetToClipboardController::RegisteredName;
constexpr const char* kSyncManager = Usynchronization::kSynchronizationManagerName;
constexpr const char* kFieldList = TGetLayerRecordProperty::RegisteredName;
constexpr const char* kPasteDocuments = TImportFromInterfaceController::RegisteredName;

//! A tool button made as the form resource would.
TToolButton* MakeButton(QWidget* parent, const char* name, int style, const char* hint,
                        TImageList* images, int image) {
  auto* b = new TToolButton(parent);
  b->setObjectName(name);
  b->SetStyle(style);
  if (hint) b->setToolTip(FromUtf8(hint));
  if (image >= 0) {
    b->SetImageIndex(image);
    b->setIcon(images->Icon(image));
  }
  return b;
}

TGridToolButton* MakeGridButton(QWidget* parent, const char* name, int kind, const char* hint) {
  auto* b = new TGridToolButton(parent);
  b->setObjectName(name);
  b->SetToolKind(kind);
  if (hint) b->setToolTip(FromUtf8(hint));
  return b;
}

}  // namespace

template <class T>
T* TfLayerView::AddToToolBar(T* control) {
  actions_[control] = tbLayerView->addWidget(control);
  return control;
}

TfLayerView::TfLayerView(QWidget* parent) : TLayerGridForm(parent) {
  setObjectName("fLayerView");
  SetBorderStyle(bsNone);
  resize(656, 326);

  // Placeholder pictures at the indexes the buttons and the record images use.
  QStyle* style = QApplication::style();
  ilToolbar = new TImageList(this);
  ilToolbar->setObjectName("ilToolbar");
  for (QStyle::StandardPixmap pixmap :
       {QStyle::SP_FileDialogInfoView, QStyle::SP_DialogApplyButton, QStyle::SP_ArrowUp,
        QStyle::SP_ArrowDown, QStyle::SP_DialogSaveButton})
    ilToolbar->Add(style->standardIcon(pixmap));
  ilRecordImages = new TImageList(this);
  ilRecordImages->setObjectName("ilRecordImages");
  for (QStyle::StandardPixmap pixmap :
       {QStyle::SP_DialogApplyButton, QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical})
    ilRecordImages->Add(style->standardIcon(pixmap));

  pmExportData = new TPopupMenu(this);
  pmExportData->setObjectName("pmExportData");
  pmImportData = new TPopupMenu(this);
  pmImportData->setObjectName("pmImportData");
  pumReg = new TPopupMenu(this);
  pumReg->setObjectName("pumReg");
  pumReg->SetImagesAddress(reinterpret_cast<qlonglong>(ilToolbar));
  miSaveReg = pumReg->Items()->Add(FromUtf8("Сохранить настройки текущей страницы"));
  miSaveReg->setObjectName("miSaveReg");
  miSaveReg->SetImageIndex(4);
  miSaveReg->OnClick = [this](QObject*) { Guarded([this] { miSaveRegClick(); }); };
  miLine1Reg = pumReg->Items()->Add("-");
  miLine1Reg->setObjectName("miLine1Reg");
  miDelReg = pumReg->Items()->Add(FromUtf8("Удалить настройки текущей страницы"));
  miDelReg->setObjectName("miDelReg");
  miDelReg->OnClick = [this](QObject*) { Guarded([this] { miDelRegClick(); }); };

  tbLayerView = new TToolBar(this);
  tbLayerView->setObjectName("tbLayerView");
  Ucontrolclasses::InitControl(tbLayerView, this, this);
  tbLayerView->setProperty("Align", static_cast<int>(alTop));
  tbLayerView->SetImages(reinterpret_cast<qlonglong>(ilToolbar));
  tbLayerView->SetEdgeBorders(0);
  tbLayerView->SetEdgeOuter(TToolBar::esNone);
  tbLayerView->SetEdgeInner(TToolBar::esNone);

  cgLayerView = new TCoolGrid(this);
  cgLayerView->setObjectName("cgLayerView");

  gtbApply =
      AddToToolBar(MakeGridButton(tbLayerView, "gtbApply", TGridToolButton::tkApply, nullptr));
  gtbApply->SetCoolGrid(cgLayerView);
  tbDivider0 = AddToToolBar(
      MakeButton(tbLayerView, "tbDivider0", TToolButton::tbsDivider, nullptr, ilToolbar, -1));
  gtbBookMarks = AddToToolBar(
      MakeGridButton(tbLayerView, "gtbBookMarks", TGridToolButton::tkBookmarks, "Закладки"));
  gtbRotation =
      AddToToolBar(MakeGridButton(tbLayerView, "gtbRotation", TGridToolButton::tkRotation, "Вид"));
  gtbRotation->setCheckable(true);
  gtbColumns = AddToToolBar(
      MakeGridButton(tbLayerView, "gtbColumns", TGridToolButton::tkColumns, "Столбцы"));
  gtbEditing =
      AddToToolBar(MakeGridButton(tbLayerView, "gtbEditing", TGridToolButton::tkEditing, nullptr));
  for (TGridToolButton* b : {gtbBookMarks, gtbRotation, gtbColumns, gtbEditing}) {
    b->SetCoolGrid(cgLayerView);
    b->setText(QString());
  }
  gtbBookMarks->setIcon(style->standardIcon(QStyle::SP_DirHomeIcon));
  gtbRotation->setIcon(style->standardIcon(QStyle::SP_BrowserReload));
  gtbColumns->setIcon(style->standardIcon(QStyle::SP_FileDialogDetailedView));
  gtbEditing->setIcon(style->standardIcon(QStyle::SP_FileDialogContentsView));
  tbDivider1 = AddToToolBar(
      MakeButton(tbLayerView, "tbDivider1", TToolButton::tbsDivider, nullptr, ilToolbar, -1));
  DBNavigator = AddToToolBar(new TDBNavigatorEx(tbLayerView));
  DBNavigator->setObjectName("DBNavigator");
  DBNavigator->SetFlat(true);
  DBNavigator->setFixedWidth(240);
  tbDivider2 = AddToToolBar(
      MakeButton(tbLayerView, "tbDivider2", TToolButton::tbsDivider, nullptr, ilToolbar, -1));
  btnCalc = AddToToolBar(MakeButton(tbLayerView, "btnCalc", TToolButton::tbsButton,
                                    "Вычислить сумму по записям", ilToolbar, 0));
  btnCheckLayer =
      AddToToolBar(MakeButton(tbLayerView, "btnCheckLayer", TToolButton::tbsButton,
                              "Проверить данные по контрольным соотношениям", ilToolbar, 1));
  tbDivider3 = AddToToolBar(
      MakeButton(tbLayerView, "tbDivider3", TToolButton::tbsSeparator, nullptr, ilToolbar, -1));
  btnExportData = AddToToolBar(MakeButton(tbLayerView, "btnExportData", TToolButton::tbsDropDown,
                                          "Экспорт данных", ilToolbar, 2));
  btnImportData = AddToToolBar(MakeButton(tbLayerView, "btnImportData", TToolButton::tbsDropDown,
                                          "Импорт данных", ilToolbar, 3));
  btnPasteDocuments =
      AddToToolBar(MakeButton(tbLayerView, "btnPasteDocuments", TToolButton::tbsButton,
                              "Вставить документы из буфера обмена", ilToolbar, 3));
  tbDivider4 = AddToToolBar(
      MakeButton(tbLayerView, "tbDivider4", TToolButton::tbsSeparator, nullptr, ilToolbar, -1));
  btnLayerRemoteReg =
      AddToToolBar(MakeButton(tbLayerView, "btnLayerRemoteReg", TToolButton::tbsDropDown,
                              "Сохранить настройки интерфейса", ilToolbar, 4));
  tbLayerView->SetFlat(true);
  // The apply button and its divider show only when a user of the form asks for them.
  actions_[gtbApply]->setVisible(false);
  actions_[tbDivider0]->setVisible(false);

  btnCalc->OnClick = [this](QObject*) { Guarded([this] { btnCalcClick(); }); };
  btnCheckLayer->OnClick = [this](QObject*) { Guarded([this] { btnCheckLayerClick(); }); };
  btnPasteDocuments->OnClick = [this](QObject*) { Guarded([this] { btnPasteDocumentsClick(); }); };
  btnLayerRemoteReg->OnClick = [this](QObject*) { Guarded([this] { miSaveRegClick(); }); };
  // The drop-down buttons show their menus; a click on the exchange buttons shows them too.
  auto attach = [this](TToolButton* button, TPopupMenu* menu) {
    auto* shown = new QMenu(button);
    connect(shown, &QMenu::aboutToShow, this, [shown, menu] {
      shown->clear();
      Umenus::FillQMenu(shown, menu->Items(), menu->Images());
    });
    connect(shown, &QMenu::triggered, this, [this, menu](QAction* action) {
      std::vector<TMenuItem*> items;
      Umenus::MenuLines(menu->Items(), items);
      const int line = action->data().toInt();
      if (line >= 0 && line < static_cast<int>(items.size()))
        Guarded([&] { items[static_cast<size_t>(line)]->Click(); });
    });
    button->setMenu(shown);
  };
  attach(btnExportData, pmExportData);
  attach(btnImportData, pmImportData);
  attach(btnLayerRemoteReg, pumReg);
  btnExportData->OnClick = [this](QObject*) { btnExportData->showMenu(); };
  btnImportData->OnClick = [this](QObject*) { btnImportData->showMenu(); };

  gtbApply->OnBeforeApply = [this](QObject*) {
    // The value being typed is part of what is saved.
    if (data_ && (data_->State() == dsEdit || data_->State() == dsInsert)) data_->Post();
    if (OnKeyMission && OnKeyMission(*this, false)) return;
    if (auto* layer = dynamic_cast<TLayer*>(layer_.get())) layer->Save(false);
  };
  gtbApply->OnAfterSave = [this](QObject*, bool) { UpdateStatusBar(); };
  gtbApply->OnBeforeCancel = [this](QObject*) {
    if (auto* layer = dynamic_cast<TLayer*>(layer_.get())) layer->Cancel(false);
  };

  sbLayer = new TStatusBar(this);
  sbLayer->setObjectName("sbLayer");
  Ucontrolclasses::InitControl(sbLayer, this, this);
  sbLayer->setProperty("Align", static_cast<int>(alBottom));
  sbLayer->SetPanelCount(5);
  const std::pair<const char*, int> panels[] = {
      {"Число записей", 87}, {"---", 60}, {"Выделено", 70}, {"---", 60}, {"", 50}};
  for (int i = 0; i < 5; ++i) {
    sbLayer->SetPanelText(i, FromUtf8(panels[i].first));
    // The panel takes its width, or its caption's when the application font is wider.
    const int caption = sbLayer->fontMetrics().horizontalAdvance(FromUtf8(panels[i].first)) + 12;
    sbLayer->SetPanelWidth(i, std::max(panels[i].second, caption));
  }
  sbLayer->SetSimplePanel(false);

  Ucontrolclasses::InitControl(cgLayerView, this, this);
  cgLayerView->setProperty("Align", static_cast<int>(alClient));
  cgLayerView->SetRecordImagesAddress(reinterpret_cast<qlonglong>(ilRecordImages));
  if (auto* dimensions = qobject_cast<TGridDimensions*>(cgLayerView->Dimensions())) {
    dimensions->SetIndicatorSize(47);
    dimensions->SetTitleSize(40);
    // Rows follow the font (0): a fixed height would clip larger fonts.
    dimensions->SetRowHeight(0);
  }
  // Several rows can be chosen: the sums and the export take the chosen records.
  cgLayerView->SetOptions(cgLayerView->Options() | TCoolGrid::goTitles | TCoolGrid::goIndicator |
                          TCoolGrid::goMultiSelect);
  cgLayerView->OnRowChanged = [this](QObject*) { RowChanged(); };
  cgLayerView->OnGetImageIndex = [this](QObject*, std::vector<int>& indexes, std::string& hint) {
    cgLayerViewGetImageIndex(indexes, hint);
  };
  cgLayerView->OnSortByColumns = [this](QObject*, const std::string& fields) {
    cgLayerViewSortByColumns(fields);
  };
  cgLayerView->OnNotify = [this](ICoolGrid& grid, int code) { cgLayerViewNotify(grid, code); };
  UpdateStatusBar();
}

TfLayerView::~TfLayerView() {
  // The title controller leaves the layer, the grid and the hook let go of the data before the
  // layer can end.
  DisconnectTitles();
  cgLayerView->SetDataSet(nullptr);
  DBNavigator->SetDataSet(nullptr);
  ReleaseData();
}

void TfLayerView::Guarded(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& error) {
    Ucontrolclasses::ShowException(error);
  }
}

void TfLayerView::ReleaseData() {
  dataEventHook_.Remove();
  data_ = nullptr;
  edited_ = false;
}

void TfLayerView::DataEventHook(void* view, TStaticSet&, int code) {
  if (code == 5) static_cast<TfLayerView*>(view)->edited_ = true;
}

void TfLayerView::DisconnectTitles() {
  if (titleController_ && layer_) layer_->DisconnectController(kAfterOpen, titleController_);
}

void TfLayerView::TakeOff(QWidget* control) {
  if (QAction* action = actions_[control]; action && OnToolBar(control))
    tbLayerView->removeAction(action);
}

void TfLayerView::ShowSaveButton() {
  gtbApply->setText(FromUtf8("Сохранить"));
  gtbApply->setToolTip(FromUtf8("Сохранить изменения слоя"));
  gtbApply->setIcon(QApplication::style()->standardIcon(QStyle::SP_DialogSaveButton));
  gtbApply->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // A caption on a flat bar reads as a label: the save button is drawn framed, as a button.
  gtbApply->setAutoRaise(false);
  actions_[gtbApply]->setVisible(true);
  actions_[tbDivider0]->setVisible(true);
}

void TfLayerView::PutBack(QWidget* control) {
  if (QAction* action = actions_[control]) tbLayerView->addAction(action);
}

bool TfLayerView::OnToolBar(QWidget* control) const {
  auto it = actions_.find(control);
  return it != actions_.end() && it->second && tbLayerView->actions().contains(it->second.data());
}

std::vector<std::string> TfLayerView::ShownToolBarControls() const {
  std::vector<std::string> names;
  for (QAction* action : tbLayerView->actions())
    if (action->isVisible())
      if (QWidget* w = tbLayerView->widgetForAction(action))
        names.push_back(w->objectName().toStdString());
  return names;
}

void TfLayerView::SetLayer(const Ref<ILayer>& layer, int options) {
  // 1. The grid forgets the previous layer's set-up.
  selectedIDs_.clear();
  cgLayerView->SetPlaneView(false);
  cgLayerView->SetColumns(nullptr);
  cgLayerView->SetDataSet(nullptr);
  DBNavigator->SetDataSet(nullptr);
  cgLayerView->OnEditButtonClick = nullptr;
  cgLayerView->OnCanAction = nullptr;
  ReleaseData();
  // 2. The title controller leaves the previous layer.
  DisconnectTitles();
  // 3. The new layer.
  layer_ = layer;
  options_ = options;
  if (layer_) {
    // 4. Its data, set up by its customizer, with the system columns the options keep.
    data_ = layer_->GetData();
    dataEventHook_ =
        Udatasethooks::ConnectDataEventHook(*data_, {&TfLayerView::DataEventHook, this});
    cgLayerView->SetDataSet(data_);
    DBNavigator->SetDataSet(data_);
    if (Ref<ILayerCustomizer> customizer = layer_->GetCustomizer())
      customizer->CustomizeGrid(Ref<IInterface>(cgLayerView->Face()));
    if (const Ref<TGridColumns>& columns = cgLayerView->Columns()) {
      const std::pair<const char*, int> kept[] = {{"ControlMessage", lvControlMessageColumn},
                                                  {"Author", lvAuthorColumn},
                                                  {"LayerVersion", lvLayerVersionColumn}};
      std::vector<const TGridColumn*> hidden;
      for (const auto& [field, bit] : kept)
        if (TGridColumn* column = columns->FindByFieldName(field)) {
          column->SetVisible((options & bit) != 0);
          if (!column->Visible()) hidden.push_back(column);
        }
      // A hidden system column takes the columns under its title with it: the authorship
      // group its author, creation and change columns. (A field the layer's description shows
      // has a column of its own among the described ones.)
      for (int i = 0; i < columns->Count(); ++i) {
        TGridColumn& column = columns->Items(i);
        for (const TGridColumn* up = columns->TitleParent(column); up;
             up = columns->TitleParent(*up))
          if (std::find(hidden.begin(), hidden.end(), up) != hidden.end()) column.SetVisible(false);
      }
      cgLayerView->ColumnsChanged();
    }
    // 5. The titles follow the layer's context at every opening of its data, and at once.
    if (!titleController_)
      titleController_ = MakeRef<TRefreshColumnTitlesController>(cgLayerView->Face());
    layer_->ConnectController(kAfterOpen, titleController_);
    titleController_->Perform(TParamValues::Create({{"Слой", Variant(Ref<IInterface>(layer_))}}));
    RefreshColumnSettings();
    // The totals row the layer's metadata asks for, under its money columns.
    Ugridtotals::ShowLayerTotals(cgLayerView->Face(), layer_);
  }
  // 6. The exchange menus.
  if (options_ & lvImportMenu)
    FillMenuForExchange(layer_, pmImportData, kImportConfig);
  else
    pmImportData->Items()->Clear();
  if (options_ & lvExportMenu)
    FillMenuForExchange(layer_, pmExportData, kExportConfig);
  else
    pmExportData->Items()->Clear();
  // 7. The buttons that depend on the layer leave the tool bar (the settings button and its
  // divider too: they come back after the others).
  for (QWidget* control : std::initializer_list<QWidget*>{
           btnImportData, btnPasteDocuments, btnExportData, tbDivider3, btnCheckLayer, btnCalc,
           tbDivider2, tbDivider4, btnLayerRemoteReg})
    TakeOff(control);
  // 8. What the layer offers: a money field, control rules.
  bool money = false, controlRules = false;
  if (layer_) {
    if (Ref<ILayerDescription> description = layer_->GetDescription())
      if (Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription())
        for (fields->First(); !fields->Eof() && !money; fields->Next())
          money = fields->FieldType() == kMoneyFieldType;
    if (data_ && data_->Active() && data_->RecordCount() == 0) btnCalc->setEnabled(false);
    controlRules = layer_->HasControlRules();
  }
  // 9. Back on the tool bar in this order, each when it applies.
  const bool exportItems = pmExportData->Items()->Count() > 0;
  const bool importItems = pmImportData->Items()->Count() > 0;
  // Documents are pasted only into a layer whose records the user may edit.
  bool paste = false;
  if (layer_ && (options_ & lvPasteDocuments))
    if (Ref<ILayerCustomizer> customizer = layer_->GetCustomizer())
      paste = customizer->GetEditable();
  if (options_ & (lvCalcButton | lvControlButton)) PutBack(tbDivider2);
  if ((options_ & lvCalcButton) && money) PutBack(btnCalc);
  if ((options_ & lvControlButton) && controlRules) PutBack(btnCheckLayer);
  if (exportItems || importItems || paste) PutBack(tbDivider3);
  if (exportItems) PutBack(btnExportData);
  if (importItems) PutBack(btnImportData);
  if (paste) PutBack(btnPasteDocuments);
  if ((options_ & lvRemoteSettings) && (exportItems || importItems || paste)) PutBack(tbDivider4);
  if (options_ & lvRemoteSettings) PutBack(btnLayerRemoteReg);
  // 10. The status bar, then the user's saved layout and sort of this layer.
  UpdateStatusBar();
  if (layer_) TLayerRemoteReg().LoadViewSettings(*this);
  cgLayerView->SyncWithCursor();
}

void TfLayerView::PlaceOn(QWidget* host) {
  setWindowFlags(Qt::Widget);
  setParent(host);
  setProperty("Align", static_cast<int>(alClient));
  Ucontrolclasses::RealignChildren(host);
  show();
}

void TfLayerView::RefreshColumnSettings() {
  // The customizer of this system installs no state-query callback on the grid.
  UpdateStatusBar();
}

namespace {

// The header rows of a grouped grid are no records of the layer: the count leaves them out.
int OrdinaryRecordCount(const TStaticSet& set) {
  if (!Uautogroup::HasGroupingRows(set)) return set.RecordCount();
  int count = 0;
  for (int i = 0; i < set.RecordCount(); ++i)
    if (!Uautogroup::IsHeaderRecord(set, set.VisibleRecord(i))) ++count;
  return count;
}

}  // namespace

void TfLayerView::UpdateStatusBar() {
  const bool active = layer_ && data_ && data_->Active();
  btnCalc->setEnabled(active && data_->RecordCount() > 0);
  sbLayer->SetPanelText(1, active ? QString::number(OrdinaryRecordCount(*data_)) : QString("---"));
  const int chosen = active && cgLayerView->selectionModel()
                         ? static_cast<int>(cgLayerView->selectionModel()->selectedRows().size())
                         : 0;
  sbLayer->SetPanelText(3, chosen > 0 ? QString::number(chosen) : QString("---"));
}

bool TfLayerView::ReadFilling(QWidget* window, const std::function<void()>& read,
                              const std::function<void(int rows)>& afterBatch) {
  if (!data_) {
    read();
    return true;
  }
  TFillingRead filling(window ? window : this, cgLayerView, data_);
  filling.AfterBatch = afterBatch;
  // The window's title says so too, where a task bar shows it.
  const QPointer<QWidget> titled = window ? window : this;
  const QString title = titled->windowTitle();
  filling.OnStatus = [this, titled, title](int, bool ended, bool partial) {
    UpdateStatusBar();
    if (titled) titled->setWindowTitle(ended ? title : title + QString::fromUtf8(" — чтение…"));
    const QString text = !ended    ? QString::fromUtf8("чтение…")
                         : partial ? QString::fromUtf8(PartialReadText())
                                   : QString();
    sbLayer->SetPanelText(4, text);
    if (!text.isEmpty())
      sbLayer->SetPanelWidth(4, std::max(50, sbLayer->fontMetrics().horizontalAdvance(text) + 12));
  };
  tbLayerView->setEnabled(false);
  const bool readOnly = cgLayerView->Model().ReadOnly();
  cgLayerView->Model().SetReadOnly(true);
  struct TRestore {
    TfLayerView* view;
    bool readOnly;
    ~TRestore() {
      view->tbLayerView->setEnabled(true);
      view->cgLayerView->Model().SetReadOnly(readOnly);
    }
  } restore{this, readOnly};
  // The window was laid out before its rows came: the grid fits its columns to the first rows.
  filling.Run(read);
  cgLayerView->SyncWithCursor();
  return !filling.WindowClosed();
}

void TfLayerView::FillMenuForExchange(const Ref<ILayer>& layer, TPopupMenu* menu,
                                      const std::string& configAlias) {
  menu->Items()->Clear();
  if (!layer) return;
  Ref<ILayer> config;
  try {
    if (!Uglobalvars::ObjectFactory()->CreateObjectGetItf<ILayer>(configAlias, config)) return;
  } catch (const std::exception& error) {
    Ulogging::Log("TfLayerView.FillMenuForExchange: " + configAlias + ": " + error.what());
    return;
  }
  if (!config) return;
  auto* runtime = dynamic_cast<TLayer*>(config.get());
  Ref<TStaticSet> data = config->GetData();
  if (!runtime || !data)
    throw EBaseException("TfLayerView.FillMenuForExchange: в Config.Data требуется TStaticSet");
  Ref<IVariables> context = CoVariables::Create();
  Ref<ILayerDescription> description = layer->GetDescription();
  // The rows of this layer and those of no layer: two bound values, whatever the alias holds.
  context->SetValue("$Layer.СлойДанных",
                    Variant(Text::CommaTextJoin(
                        {description ? description->Alias() : std::string(), std::string()})));
  context->SetValue("$Layer.СлойДанных.Ограничение", Variant("in"));
  context->SetValue("$Layer.Разрешить", Variant("1"));
  runtime->Open(Ref<IInterface>(context));
  data->SetIndexFieldNames("Код");
  for (data->First(); !data->Eof(); data->Next()) {
    TMenuItem* item = menu->Items()->Add(FromUtf8(data->FieldByName("Наименование")->AsString()));
    item->SetTag(data->FieldByName("Код")->AsInteger());
    item->OnClick = [this, item](QObject*) { Guarded([this, item] { ExchangeClick(item); }); };
  }
}

void TfLayerView::btnPasteDocumentsClick() {
  Ref<IParamValues> clipboard = TParamValues::Create({{"ТипОбъекта", Variant(1)}});
  Ucontrollersitf::CreateController(kClipboardText)->Perform(clipboard);
  PasteDocuments(clipboard->Get_AsString("Объект"));
}

int TfLayerView::PasteDocuments(const std::string& text) {
  if (!layer_) return 0;
  Ref<ILayerCustomizer> customizer = layer_->GetCustomizer();
  if (!customizer || !customizer->GetEditable()) throw EBaseException("Вставка запрещена");
  // The value being typed stays the user's: it is posted before the records come.
  if (data_ && (data_->State() == dsEdit || data_->State() == dsInsert)) data_->Post();
  Ref<IObject> manager;
  Uglobalvars::ObjectFactory()->CreateObjectGetItf<IObject>(kSyncManager, manager);
  auto* evented = dynamic_cast<IConnectionPoints*>(manager.get());
  if (!evented) throw EBaseException("Менеджер синхронизации не зарегистрирован");
  evented->ConnectController("ПолучитьСписокПолей", Ucontrollersitf::CreateController(kFieldList));
  Ref<IParamValues> params = TParamValues::Create({{"Объект", Variant(text)},
                                                   {"Менеджер", Variant(Ref<IInterface>(manager))},
                                                   {"Слой", Variant(Ref<IInterface>(layer_))}});
  // A layer keyed by one field: the user is asked once per key already loaded whether to
  // overwrite its records, and a record confirmed replaces the record of its natural key.
  std::vector<std::string> keys;
  if (Ref<ILayerDescription> description = layer_->GetDescription())
    if (Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription())
      for (fields->First(); !fields->Eof(); fields->Next())
        if (fields->NaturalKey() > 0) keys.push_back(fields->FieldName());
  if (keys.size() == 1) {
    params->Set_AsString("ПроверкаВставляемыхДанныхПоСпискуПолей", keys.front());
    params->Set_AsBoolean("ЗаменятьДублированыеЗаписиНовойВерсией", true);
  }
  Ucontrollersitf::CreateController(kPasteDocuments)->Perform(params);
  UpdateStatusBar();
  cgLayerView->SyncWithCursor();
  if (const std::string log = params->Get_AsString("ТекстЛога"); !log.empty())
    Umodalhost::ShowMessage(log);
  return params->Get_AsInteger("ВставленоЗаписей");
}

void TfLayerView::CollectSelectedIDs() {
  selectedIDs_.clear();
  if (!data_ || !cgLayerView->selectionModel() ||
      cgLayerView->selectionModel()->selectedRows().isEmpty())
    return;
  TField* id = data_->FindField("ID");
  if (!id) return;
  // The grid's walk over its choice: a chosen group header stands for the rows of its group and
  // is no record itself.
  TStaticSet& data = *data_;
  cgLayerView->ForSelection([&] {
    if (!Uautogroup::IsHeaderRecord(data, data.CurrentRecord()))
      selectedIDs_ += (selectedIDs_.empty() ? "" : ",") + id->AsString();
    return true;
  });
}

void TfLayerView::ExchangeClick(TMenuItem* item) {
  if (!layer_ || !item) return;
  if (item->parent() && item->ParentItem() == pmImportData->Items()) {
    Ref<ILayerCustomizer> customizer = layer_->GetCustomizer();
    if (!customizer || !customizer->GetEditable()) throw EBaseException("Вставка запрещена");
    layer_->RunImportMacro(item->Tag());
    return;
  }
  TStaticSet& data = *layer_->GetData();
  const std::string filter = data.Filter();
  const bool filtered = data.Filtered();
  struct TRestore {
    TStaticSet& Data;
    std::string Filter;
    bool Filtered;
    ~TRestore() {
      try {
        Data.SetFiltered(false);
        Data.SetFilter(Filter);
        Data.SetFiltered(Filtered);
      } catch (const std::exception& error) {
        Ulogging::Log(std::string("TfLayerView.ExchangeClick: ") + error.what());
      }
    }
  } restore{data, filter, filtered};
  CollectSelectedIDs();
  data.SetFilter(selectedIDs_.empty() ? "(1=1)" : "ID in [" + selectedIDs_ + "]");
  data.SetFiltered(true);
  // Group headers carry their first row's ID: they are kept out of what is exported.
  Uautogroup::TGroupingFilterScope ordinaryRows(data);
  layer_->RunExportMacro(item->Tag());
}

void TfLayerView::btnCalcClick() {
  if (!layer_ || !data_ || !data_->Active() || data_->RecordCount() == 0) return;
  selectedIDs_.clear();
  TLayerCalculator calculator{layer_};
  const int at = data_->RecNo();
  struct TRestore {
    TfLayerView& View;
    TStaticSet& Data;
    int At;
    ~TRestore() {
      if (At > 0 && At <= Data.RecordCount()) Data.SetRecNo(At);
      Data.EnableControls();
      View.cgLayerView->SyncWithCursor();
    }
  };
  CollectSelectedIDs();
  data_->DisableControls();
  TRestore restore{*this, *data_, at};
  {
    // Group headers hold totals of their rows: only the rows are summed.
    Uautogroup::TGroupingFilterScope ordinaryRows(*data_);
    calculator.Calculate(selectedIDs_);
  }
  calculator.ShowResults("Суммы");
}

void TfLayerView::btnCheckLayerClick() {
  if (layer_) layer_->RunControl();
}

void TfLayerView::miSaveRegClick() {
  TLayerRemoteReg reg;
  reg.ShowMessages = true;
  reg.SaveViewSettings(*this);
}

void TfLayerView::miDelRegClick() {
  TLayerRemoteReg reg;
  reg.ShowMessages = true;
  reg.DeleteLayerSettings(layer_);
}

void TfLayerView::cgLayerViewGetImageIndex(std::vector<int>& indexes, std::string& hint) {
  if (!layer_ || !cgLayerView->DataSet() || !cgLayerView->DataSet()->Active()) return;
  TField* result = cgLayerView->DataSet()->FindField("ControlResult");
  if (!result || result->IsNull()) return;
  static const char* const kHints[] = {"Запись успешно прошла контроль",
                                       "Запись не прошла предупреждающий контроль",
                                       "Запись не прошла контроль"};
  const int value = result->AsInteger();
  if (value < 1 || value > 3) return;
  indexes.push_back(value - 1);
  hint = kHints[value - 1];
}

void TfLayerView::cgLayerViewSortByColumns(const std::string& indexFieldNames) {
  if (!layer_) return;
  Ref<TStaticSet> data = layer_->GetData();
  if (!data)
    throw EBaseException(
        "TfLayerView.cgLayerViewSortByColumns: в fLayer.Data требуется TStaticSet");
  data->SetIndexFieldNames(indexFieldNames);
  cgLayerView->Model().Reset();
  cgLayerView->SyncWithCursor();
}

void TfLayerView::cgLayerViewNotify(ICoolGrid& grid, int code) {
  if (code == gnRecordsSelected) UpdateStatusBar();
  // The navigator's delete button follows the current record's permission, as the customizer's
  // own notification handler does when the form has none.
  if (code == gnRecordChanged) grid.CanAction(gaDelete);
}

void TfLayerView::RowChanged() {
  if (!edited_ || !OnAfterEdit) return;
  edited_ = false;
  OnAfterEdit(*this);
}

// ---- Registration --------------------------------------------------------------------------

namespace Ulayerview {
void Register() {
  Ucontrolclasses::RegisterControlClass("TfLayerView", &Ucontrolclasses::MakeControl<TfLayerView>);
}
std::vector<std::string> RegisteredNames() {
  return {"TfLayerView"};
}
}  // namespace Ulayerview

namespace {
// The form is registered when the program loads this library.
const Uuistartup::TUiStartupRow kLayerViewRow{
    {"Ulayerview::Register", &Ulayerview::Register, &Ulayerview::RegisteredNames}};
}  // namespace
