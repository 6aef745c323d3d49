#include "layer-runtime/ui/LayerGridDialog.h"

#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/ui/ControlClasses.h"
#include "platform/ui/UiStartup.h"

using Ucontrolclasses::FromUtf8;

namespace {
constexpr int kButtonWidth = 75, kButtonHeight = 25, kGap = 8;

// The grid fills the client area left of the buttons; the buttons keep their place from the
// right edge when the dialog is resized.
void Arrange(TfLayerGridDialog& dialog) {
  const int buttonsLeft = std::max(0, dialog.width() - TfLayerGridDialog::kButtonsFromRight);
  dialog.pLayerView->setGeometry(0, 0, std::max(0, buttonsLeft - kGap), dialog.height());
  dialog.btnOK->setGeometry(buttonsLeft, 40, kButtonWidth, kButtonHeight);
  dialog.btnCancel->setGeometry(buttonsLeft, 70, kButtonWidth, kButtonHeight);
}

// Arranges the dialog's controls on every resize.
class TArrangeOnResize : public QObject {
 public:
  explicit TArrangeOnResize(TfLayerGridDialog* dialog) : QObject(dialog), dialog_(dialog) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == dialog_ && event->type() == QEvent::Resize) Arrange(*dialog_);
    return false;
  }

 private:
  TfLayerGridDialog* dialog_;
};
}  // namespace

TfLayerGridDialog::TfLayerGridDialog(QWidget* parent) : TForm(parent) {
  setObjectName("fLayerGridDialog");
  SetBorderStyle(bsDialog);
  pLayerView = new TPanel(this);
  pLayerView->setObjectName("pLayerView");
  pLayerView->SetBevelOuter(TPanel::bvNone);
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  connect(btnOK, &QPushButton::clicked, this, [this] { SetModalResult(mrOK); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  LayerView = TLayerGridForm::Create();
  LayerView->PlaceOn(pLayerView);
  // The panel's layout keeps the view on its whole area.
  auto* viewLayout = new QVBoxLayout(pLayerView);
  viewLayout->setContentsMargins(0, 0, 0, 0);
  viewLayout->addWidget(LayerView);
  installEventFilter(new TArrangeOnResize(this));
  resize(386, 275);
  Arrange(*this);
}

TfLayerGridDialog::~TfLayerGridDialog() {
  // The view lets go of its layer before the caller's layer can end.
  if (LayerView) LayerView->SetLayer(nullptr, 0);
}

int TfLayerGridDialog::Execute(const Ref<ILayer>& layer, const std::string& caption,
                               const TDialogPlace& place) {
  SetCaption(FromUtf8(caption));
  if (place.ClientWidth > 0 && place.ClientHeight > 0)
    resize(place.ClientWidth, place.ClientHeight);
  move(place.Left, place.Top);
  Arrange(*this);
  try {
    LayerView->SetLayer(layer, 0);
    LayerView->Grid()->SyncWithCursor();
    const int result = ShowModal();
    LayerView->SetLayer(nullptr, 0);
    return result;
  } catch (...) {
    LayerView->SetLayer(nullptr, 0);
    throw;
  }
}

namespace {
// The Qt-free face of the dialog, made by class name: it owns its form.
class TLayerGridDialogFace : public TInterfacedObject, public ILayerGridDialog {
 public:
  TLayerGridDialogFace() : form_(new TfLayerGridDialog) {}
  ~TLayerGridDialogFace() override { delete form_.data(); }
  int Execute(const Ref<ILayer>& layer, const std::string& caption,
              const TDialogPlace& place) override {
    if (!form_) return mrCancel;
    return form_->Execute(layer, caption, place);
  }

 private:
  QPointer<TfLayerGridDialog> form_;
};
}  // namespace

void Ulayergriddialog::Register() {
  Ucontrolclasses::RegisterControlClass(ILayerGridDialog::DialogClass,
                                        &Ucontrolclasses::MakeControl<TfLayerGridDialog>);
  Umodalhost::RegisterDialogClass(ILayerGridDialog::DialogClass, [] {
    return Ref<IInterface>(Ref<ILayerGridDialog>(MakeRef<TLayerGridDialogFace>()));
  });
}

std::vector<std::string> Ulayergriddialog::RegisteredNames() {
  return {ILayerGridDialog::DialogClass};
}

namespace {
// The dialog is registered when the program loads this library.
const Uuistartup::TUiStartupRow kLayerGridDialogRow{{"Ulayergriddialog::Register",
                                                     &Ulayergriddialog::Register,
                                                     &Ulayergriddialog::RegisteredNames}};
}  // namespace
