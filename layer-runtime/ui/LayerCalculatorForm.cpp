#include "layer-runtime/ui/LayerCalculatorForm.h"

#include <QVBoxLayout>

#include "platform/dataset/StaticSet.h"

namespace {

//! The modal face of a results window that owns it: the window goes with the face.
class TOwnedResultsForm : public TFormModalAdapter {
 public:
  explicit TOwnedResultsForm(TForm* form) : TFormModalAdapter(form) {}
  ~TOwnedResultsForm() override { delete Form(); }
};

}  // namespace

TfLayerCalculatorResults::TfLayerCalculatorResults(const Ref<ILayerCalculatorView>& view,
                                                   QWidget* parent)
    : TForm(parent), view_(view) {
  SetCaption(QString::fromStdString(view_->GetCaption()));
  // Outer size 664 × 353 with a client area of 656 × 326, at 180, 195.
  move(180, 195);
  resize(656, 326);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  cgLayerView = new TCoolGrid(this);
  cgLayerView->setObjectName("cgLayerView");
  layout->addWidget(cgLayerView);
  cgLayerView->SetReadOnly(true);
  cgLayerView->SetDataSet(view_->GetLayer()->GetData());
  if (view_->GetPlaneView()) cgLayerView->SetPlaneView(true);
}

TfLayerCalculatorResults::~TfLayerCalculatorResults() {
  // The grid lets go of the data set before the layer can end.
  cgLayerView->SetDataSet(nullptr);
}

namespace Ulayercalculatorform {

void InstallLayerCalculatorForm() {
  TLayerCalculator::SetViewFormFactory([](const Ref<ILayerCalculatorView>& view) {
    return Ref<IInterface>(
        Ref<IModalForm>(MakeRef<TOwnedResultsForm>(new TfLayerCalculatorResults(view))));
  });
}

}  // namespace Ulayercalculatorform
