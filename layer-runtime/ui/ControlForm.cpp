/*
 * Builds a modal form in code, with one layer grid docked above another, and wraps it in a Qt-free
 * interface that the modal host creates by class name. ShowResults binds both layers, blocks in
 * ShowModal and unbinds them on the normal and the throwing path alike. The toolbar's
 * recalculation button and an edit in the lower grid both end in Recalculate, which runs the
 * stored handler and then reapplies the record filter. Button and edit callbacks pass through
 * Guarded, so a standard exception becomes a message.
 */
#include "layer-runtime/ui/ControlForm.h"

#include <QApplication>
#include <QPointer>
#include <QStyle>

#include "layer-model/LayerDescription.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/ModalHost.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/UiStartup.h"

using Ucontrolclasses::FromUtf8;

namespace {

//! A control made by hand as the form resource would: name, owner, parent and docking.
template <class T>
T* Place(T* control, const char* name, QWidget* parent, int align) {
  control->setObjectName(name);
  Ucontrolclasses::InitControl(control, parent, parent);
  control->setProperty("Align", align);
  return control;
}

}  // namespace

TfControlForm::TfControlForm(QWidget* parent) : TForm(parent) {
  setObjectName("fControlForm");
  SetCaption("Контроль и согласование");
  SetBorderStyle(bsSizeable);
  // A client area of 688 × 446 on a 696 × 480 window.
  resize(688, 446);

  ilStandart = new TImageList(this);
  ilStandart->setObjectName("ilStandart");
  QStyle* style = QApplication::style();
  // The buttons below pick their pictures by position in this list, counted from 0: tbCancel
  // passes 5 and gets SP_DialogCancelButton. A picture inserted in the middle shifts every later
  // index.
  for (QStyle::StandardPixmap pixmap :
       {QStyle::SP_DialogOkButton, QStyle::SP_BrowserReload, QStyle::SP_FileDialogDetailedView,
        QStyle::SP_FileDialogContentsView, QStyle::SP_DialogApplyButton,
        QStyle::SP_DialogCancelButton, QStyle::SP_FileDialogListView})
    ilStandart->Add(style->standardIcon(pixmap));

  cbControlForm = Place(new TCoolBar(this), "cbControlForm", this, alTop);
  cbControlForm->SetAutoSize(true);
  auto* band = new TCoolBand(cbControlForm);
  tlbStandart = new TToolBar(band);
  tlbStandart->setObjectName("tlbStandart");
  tlbStandart->SetFlat(true);
  tlbStandart->SetList(true);
  tlbStandart->SetShowCaptions(true);
  tlbStandart->SetButtonWidth(111);
  // The list is handed over as an integer, so the compiler cannot check the type; the value has to
  // be a TImageList pointer.
  tlbStandart->SetImages(reinterpret_cast<qlonglong>(ilStandart));
  band->SetControl(tlbStandart);
  cbControlForm->AddBand(band);
  auto button = [this](const char* name, const char* caption, int image, int buttonStyle,
                       void (TfControlForm::*click)(QObject*)) {
    auto* b = new TToolButton(tlbStandart);
    b->setObjectName(name);
    b->setText(FromUtf8(caption));
    b->SetStyle(buttonStyle);
    b->SetImageIndex(image);
    b->setIcon(ilStandart->Icon(image));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tlbStandart->addWidget(b);
    // The member pointer is captured by value because the callback outlives this call of the
    // helper.
    b->OnClick = [this, click](QObject* sender) { Guarded([&] { (this->*click)(sender); }); };
    return b;
  };
  tbOK = button("tbOK", "OK", 0, TToolButton::tbsButton, &TfControlForm::tbOKClick);
  tbCancel = button("tbCancel", "Отмена", 5, TToolButton::tbsButton, &TfControlForm::tbCancelClick);
  // A check button keeps its own state, so its handler reads isChecked instead of toggling a flag.
  btnEdit =
      button("btnEdit", "Редактирование", 3, TToolButton::tbsCheck, &TfControlForm::btnEditClick);
  tbRefresh =
      button("tbRefresh", "Пересчитать", 1, TToolButton::tbsButton, &TfControlForm::tbRefreshClick);
  btnShowAll = button("btnShowAll", "Показать все", 6, TToolButton::tbsCheck,
                      &TfControlForm::btnShowAllClick);

  pClientPanel = Place(new TPanel(this), "pClientPanel", this, alClient);
  pClientPanel->SetBevelOuter(TPanel::bvNone);
  // Bottom first: the splitter docks above the source view it resizes.
  pSourceView = Place(new TPanel(pClientPanel), "pSourceView", pClientPanel, alBottom);
  pSourceView->SetHeight(200);
  pSourceView->setMinimumHeight(80);
  spltSourceSplitter =
      Place(new TSplitter(pClientPanel), "spltSourceSplitter", pClientPanel, alBottom);
  spltSourceSplitter->resize(spltSourceSplitter->width(), 4);
  // The same 80 as the source panel's minimum height above; change the two together.
  spltSourceSplitter->SetMinSize(80);
  pControlView = Place(new TPanel(pClientPanel), "pControlView", pClientPanel, alClient);
  pControlView->SetBevelOuter(TPanel::bvNone);
  // Has to come last, as it places the views on the panels made above.
  FormCreate();
}

TfControlForm::~TfControlForm() {
  // The views go while their panels still exist: Qt deletes child widgets only later, in the base
  // destructor.
  FormDestroy();
}

void TfControlForm::FormCreate() {
  ControlView = TLayerGridForm::Create();
  SourceView = TLayerGridForm::Create();
  ControlView->PlaceOn(pControlView);
  SourceView->PlaceOn(pSourceView);
  ControlView->ToolBar()->hide();
  // Docking is worked out again after the toolbar is hidden, so the order of these two steps
  // matters.
  Ucontrolclasses::RealignChildren(ControlView);
  SourceView->OnAfterEdit = [this](TLayerGridForm&) { Guarded([this] { GridAfterEdit(false); }); };
  Ucontrolclasses::RealignChildren(pClientPanel);
}

void TfControlForm::FormDestroy() {
  delete ControlView;
  // Cleared so that the layer getters answer null and a second FormDestroy deletes nothing.
  ControlView = nullptr;
  delete SourceView;
  SourceView = nullptr;
}

void TfControlForm::Guarded(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& error) {
    Ucontrolclasses::ShowException(error);
  }
}

void TfControlForm::tbOKClick(QObject*) {
  SetModalResult(mrOK);
}

void TfControlForm::tbCancelClick(QObject*) {
  SetModalResult(mrCancel);
}

void TfControlForm::btnEditClick(QObject*) {
  // Only the button's state is read, never the sender, which lets ShowResults call this directly
  // after changing the button.
  const bool down = btnEdit->isChecked();
  pSourceView->setVisible(down);
  spltSourceSplitter->setVisible(down);
  Ucontrolclasses::RealignChildren(pClientPanel);
}

void TfControlForm::ApplyShowAll() {
  if (Ref<ILayer> control = GetControlLayer()) {
    // With the button up, isChecked is false and the filter goes on; pressed, it goes off and all
    // records show.
    const bool flaggedOnly = !btnShowAll->isChecked();
    control->SetShowErrorRecords(flaggedOnly);
  }
  // Follows the filter change, since that can alter which records the grid has to show.
  ControlView->Grid()->SyncWithCursor();
  ControlView->UpdateStatusBar();
}

void TfControlForm::btnShowAllClick(QObject*) {
  ApplyShowAll();
}

void TfControlForm::tbRefreshClick(QObject*) {
  Recalculate();
}

void TfControlForm::Recalculate() {
  // The filter is applied after the handler because a recalculation may change which records are
  // flagged. If the handler throws, the steps below are skipped and the error goes to the caller.
  if (recalculate_) recalculate_();
  ApplyShowAll();
  SourceView->UpdateStatusBar();
}

void TfControlForm::GridAfterEdit(bool flag) {
  // Posting or recalculating may raise another after-edit call; the flag makes such a nested call
  // return at once instead of recursing.
  if (flag || inAfterEdit_) return;
  inAfterEdit_ = true;
  // Resets the flag on every way out. Without it, one exception from Post or the handler would
  // leave later edits ignored.
  struct TEnd {
    bool& Flag;
    ~TEnd() { Flag = false; }
  } end{inAfterEdit_};
  // Post is called only in the edit and insert states, and before Recalculate, so that the handler
  // works on the entered values.
  if (Ref<TStaticSet> data = SourceView->Grid()->DataSet())
    if (data->Active() && (data->State() == dsEdit || data->State() == dsInsert)) data->Post();
  Recalculate();
}

Ref<ILayer> TfControlForm::GetControlLayer() const {
  return ControlView ? ControlView->Layer() : nullptr;
}

Ref<ILayer> TfControlForm::GetSourceLayer() const {
  return SourceView ? SourceView->Layer() : nullptr;
}

int TfControlForm::ShowResults(const Ref<ILayer>& ControlLayer, const Ref<ILayer>& CheckedLayer) {
  // Holds its own reference to the control layer and turns the filter off first, so the caller's
  // layer does not stay filtered after the dialog closes.
  auto release = [this, ControlLayer] {
    if (ControlLayer) ControlLayer->SetShowErrorRecords(false);
    ControlView->SetLayer(nullptr, 0);
    SourceView->SetLayer(nullptr, 0);
  };
  try {
    ControlView->SetLayer(ControlLayer, TLayerGridForm::lvControlMessageColumn);
    SourceView->SetLayer(CheckedLayer, 243);
    // Each showing starts with both buttons up, whatever an earlier one left: the source view
    // hidden and the filter on, as set below.
    btnEdit->SetDown(false);
    btnEditClick(btnEdit);
    btnShowAll->SetDown(false);
    if (ControlLayer) ControlLayer->SetShowErrorRecords(true);
    ControlView->Grid()->SyncWithCursor();
    ControlView->UpdateStatusBar();
    Ref<ILayerDescription> description = ControlLayer ? ControlLayer->GetDescription() : nullptr;
    // Without a description the caption stays as it was.
    if (description) SetCaption(FromUtf8(description->Name()));
    const int result = ShowModal();
    release();
    return result;
  } catch (...) {
    // Unbinds before rethrowing, so the caller still receives the original error.
    release();
    throw;
  }
}

namespace {

// The Qt-free face of the dialog, made by class name for the checker: it owns its form.
class TControlFormDialog : public TInterfacedObject, public virtual IControlForm {
 public:
  // The QPointer turns null if the form is destroyed elsewhere; the methods test it, and deleting
  // null in the destructor does nothing.
  TControlFormDialog() : form_(new TfControlForm) {}
  ~TControlFormDialog() override { delete form_.data(); }
  void SetRecalculateHandler(TRecalculateHandler handler) override {
    if (!form_) return;
    // An empty handler is passed on as null. Wrapped in the lambda below it would count as set, so
    // HasRecalculation would answer true and calling it would throw.
    if (!handler) {
      form_->SetRecalculation(nullptr);
      return;
    }
    // The face owns the form, so it outlives the form's call.
    form_->SetRecalculation([this, handler = std::move(handler)] { handler(*this); });
  }
  bool HasRecalculateHandler() override { return form_ && form_->HasRecalculation(); }
  int ShowResults(const Ref<ILayer>& controlLayer, const Ref<ILayer>& checkedLayer) override {
    if (!form_) return mrCancel;
    return form_->ShowResults(controlLayer, checkedLayer);
  }
  Ref<ILayer> GetControlLayer() override { return form_ ? form_->GetControlLayer() : nullptr; }
  Ref<ILayer> GetSourceLayer() override { return form_ ? form_->GetSourceLayer() : nullptr; }
  //! The form (nullptr once it has gone).
  TfControlForm* Form() const { return form_.data(); }

 private:
  QPointer<TfControlForm> form_;
};

}  // namespace

void Ucontrolform::Register() {
  Ucontrolclasses::RegisterControlClass("TfControlForm",
                                        &Ucontrolclasses::MakeControl<TfControlForm>);
  Umodalhost::RegisterDialogClass("TfControlForm", []() -> Ref<IInterface> {
    // A process without a user interface gets no dialog.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    return Ref<IInterface>(Ref<IControlForm>(MakeRef<TControlFormDialog>()));
  });
}

std::vector<std::string> Ucontrolform::RegisteredNames() {
  // One entry covers both registrations in Register, which use the same name.
  return {"TfControlForm"};
}

namespace {
// The dialog is registered when the program loads this library.
const Uuistartup::TUiStartupRow kControlFormRow{
    {"Ucontrolform::Register", &Ucontrolform::Register, &Ucontrolform::RegisteredNames}};
}  // namespace
