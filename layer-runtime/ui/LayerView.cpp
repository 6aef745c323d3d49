/*
 * Shows the rows of a layer's data set in a grid between a tool bar and a status bar, for
 * embedding in another form. SetLayer detaches the old data, hooks the new, lets the layer's
 * customizer set up the grid and then applies the option bits. The data event hook sets edited_,
 * and the next change of row clears it and reports the edit through OnAfterEdit.
 */
#include "layer-runtime/ui/LayerView.h"

#include "platform/controls/GridColumns.h"
#include "platform/dataset/StaticSet.h"
#include "platform/ui/ControlClasses.h"

using Ucontrolclasses::FromUtf8;

TfLayerView::TfLayerView(QWidget* parent) : TForm(parent) {
  setObjectName("fLayerView");
  resize(600, 300);
  tlbLayerView = new TToolBar(this);
  tlbLayerView->setObjectName("tlbLayerView");
  Ucontrolclasses::InitControl(tlbLayerView, this, this);
  tlbLayerView->setProperty("Align", static_cast<int>(alTop));
  sbLayerView = new TStatusBar(this);
  sbLayerView->setObjectName("sbLayerView");
  Ucontrolclasses::InitControl(sbLayerView, this, this);
  sbLayerView->setProperty("Align", static_cast<int>(alBottom));
  cgLayerView = new TCoolGrid(this);
  cgLayerView->setObjectName("cgLayerView");
  Ucontrolclasses::InitControl(cgLayerView, this, this);
  cgLayerView->setProperty("Align", static_cast<int>(alClient));
  cgLayerView->OnRowChanged = [this](QObject*) { RowChanged(); };
}

TfLayerView::~TfLayerView() {
  // The grid and the hook let go of the data before the layer can end.
  cgLayerView->SetDataSet(nullptr);
  ReleaseData();
}

void TfLayerView::ReleaseData() {
  // This is the pair SetLayer added; left in place, the data would go on calling a form that no
  // longer shows it.
  if (data_) data_->RemoveDataEventHook({&TfLayerView::DataEventHook, this});
  data_ = nullptr;
  edited_ = false;
}

void TfLayerView::DataEventHook(void* view, TStaticSet&, int code) {
  if (code == 5) static_cast<TfLayerView*>(view)->edited_ = true;
}

void TfLayerView::SetLayer(const Ref<ILayer>& layer, int options) {
  cgLayerView->SetDataSet(nullptr);
  ReleaseData();
  layer_ = layer;
  options_ = layer ? options : 0;
  if (!layer) {
    UpdateStatusBar();
    return;
  }
  data_ = layer->GetData();
  data_->AddDataEventHook({&TfLayerView::DataEventHook, this});
  cgLayerView->SetDataSet(data_);
  if (Ref<ILayerCustomizer> customizer = layer->GetCustomizer())
    customizer->CustomizeGrid(Ref<IInterface>(cgLayerView->Face()));
  if (const Ref<TGridColumns>& columns = cgLayerView->Columns()) {
    // The bits come after the customizer so that they decide: options 0x20 shows ControlMessage
    // and hides Author. A layer without the column is passed over.
    if (TGridColumn* message = columns->FindByFieldName("ControlMessage"))
      message->SetVisible((options_ & lvControlMessageColumn) != 0);
    if (TGridColumn* author = columns->FindByFieldName("Author"))
      author->SetVisible((options_ & lvAuthorColumn) != 0);
    cgLayerView->SetColumns(columns);
  }
  cgLayerView->SyncWithCursor();
  UpdateStatusBar();
}

void TfLayerView::PlaceOn(QWidget* host) {
  setWindowFlags(Qt::Widget);
  setParent(host);
  setProperty("Align", static_cast<int>(alClient));
  Ucontrolclasses::RealignChildren(host);
  // Qt hides a widget when its parent changes, so it has to be shown again.
  show();
}

void TfLayerView::UpdateStatusBar() {
  const bool active = data_ && data_->Active();
  sbLayerView->SetSimpleText(active ? FromUtf8("Записей: " + std::to_string(data_->RecordCount()))
                                    : QString());
}

void TfLayerView::RowChanged() {
  if (!edited_ || !OnAfterEdit) return;
  // Cleared before the call, so a row change caused by the handler does not report the same edit
  // twice.
  edited_ = false;
  OnAfterEdit(*this);
}
